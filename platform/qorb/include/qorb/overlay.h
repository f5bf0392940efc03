// The application's overlay and the page geometry it draws through.
//
// An application that wants its own drawing on the pages that the page-memory
// source bridge (module "BRIDGEFROM") delivers as raster lines puts the
// address of an object with the interface IVyxOverlay into the bridge's
// address tag TAG_OVERLAYOBJECT (4624, qorb/tagnames.h; TAG_DRAWNOTES, 4608,
// draws the page's annotations instead, qorb/rtnotes.h). For every band of
// lines it renders, the bridge
//   - makes a top-down DIB section of the band's size in the chain's bits per
//     pixel, whose colour table shows the lines' values as they look (1 bit:
//     by the PhotometricInterpretation; 2 to 8 bits of gray: a ramp, 0 black
//     unless PhotometricInterpretation is 0; a ColorMap: its colours), and
//     copies the lines in;
//   - creates a page-geometry object (class CLSID_VyxPageGeometry,
//     interface IVyxPageGeometry, asked for IVyxPageMapping), gives it the
//     page's size and resolutions, the orientation and scales of the view,
//     and the band's window;
//   - calls IVyxOverlay::Draw with a memory device context holding the
//     section, the mapping and the flags below, and copies the lines back.
// The object stays the application's: the bridge neither adds nor releases
// references to it, and calls it on the thread that pumps the stream.
#pragma once

#include <cstdint>

#include "qorb/tagnames.h"
#include "win32/com.h"

typedef struct HDC__* HDC;

namespace vyxoverlay {
#define COM_SERVER_CLASS(module, name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
  inline constexpr CLSID name = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};
#include "win32/comservers.def"
#undef COM_SERVER_CLASS
}  // namespace vyxoverlay

// The page-geometry object, served in process by the annotation library
// ("rtnotes"), which the class table loads on its first creation.
inline constexpr CLSID CLSID_VyxPageGeometry = vyxoverlay::VyxPageGeometry;
inline constexpr IID IID_IVyxPageGeometry = {0x5F099FA2, 0xC8AE, 0x43E0, {0x8B, 0x3A, 0x30, 0x69, 0x13, 0xA8, 0xEC, 0x8B}};
inline constexpr IID IID_IVyxPageMapping = {0x4810BE64, 0x7CD6, 0x4C86, {0xBF, 0x83, 0x18, 0xB3, 0x30, 0xCB, 0xE4, 0x10}};
// Ours: the application's overlay objects answer it.
inline constexpr IID IID_IVyxOverlay = {0x6A1D3C27, 0x52B4, 0x4F0E, {0x9C, 0x61, 0x2D, 0x85, 0x47, 0xB0, 0x1E, 0x93}};

// Flags of IVyxOverlay::Draw.
inline constexpr uint32_t VYX_OVERLAY_LINES = 0x10000;    // always: drawing into delivered lines
inline constexpr uint32_t VYX_OVERLAY_ONEBIT = 0x4000;    // the lines are 1-bit single-sample data
inline constexpr uint32_t VYX_OVERLAY_SETISWHITE = 0x8000;  // with ONEBIT: a set bit is white (PhotometricInterpretation 1)

// Setting up the page geometry (the bridge does this). Page coordinates are
// the page's pixels as page memory holds them; the window is in output
// pixels of the view, which the orientation turns and the scales size.
struct IVyxPageGeometry : IUnknown {
  // Width and length in pixels, resolutions in dots per inch; sizes and
  // resolutions below 1 answer E_INVALIDARG and change nothing.
  virtual HRESULT SetPage(int32_t width, int32_t length, int32_t xResolution, int32_t yResolution) = 0;
  // An orientation index 1 to 8 (qorb/rtpagemem.h, views); others: E_INVALIDARG.
  virtual HRESULT SetOrientation(int32_t index) = 0;
  // The scales of the output X and Y axis as packed rationals (0: 1/1), and
  // the output pixels the drawing surface shows (its left top pixel first).
  virtual HRESULT SetWindow(int32_t xScale, int32_t yScale, const RECT* window) = 0;

 protected:
  ~IVyxPageGeometry() = default;
};

// What an overlay reads of the page geometry.
struct IVyxPageMapping : IUnknown {
  virtual HRESULT GetPage(int32_t* width, int32_t* length, int32_t* xResolution, int32_t* yResolution) = 0;
  virtual HRESULT GetOrientation(int32_t* index) = 0;
  // Turns page pixels into pixels of the drawing surface, in place.
  virtual HRESULT PageToWindow(POINT* points, int32_t count) = 0;

 protected:
  ~IVyxPageMapping() = default;
};

// The application's overlay object.
struct IVyxOverlay : IUnknown {
  // Draws onto the device context (pixels of the band, (0, 0) its left top
  // pixel) through the mapping; flags as above. A failure leaves the lines
  // as they were drawn until then.
  virtual HRESULT Draw(HDC dc, IVyxPageMapping* mapping, uint32_t flags) = 0;

 protected:
  ~IVyxOverlay() = default;
};
