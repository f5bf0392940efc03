// The drawing objects behind GDI handles, shared by the drawing, text, image
// and picture sources (not installed).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win32/ui/gdi.h"
#include "win32/ui/user.h"

namespace win32::ui {

// Pixels of a bitmap or of a window picture: 0xAARRGGBB, rows from the top.
// The alpha byte is what a 32-bit DIB holds there; drawing leaves 0.
struct Pixels {
  int w = 0;
  int h = 0;
  std::vector<uint32_t> px;
  void resize(int width, int height) {
    w = width;
    h = height;
    px.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0x00FFFFFFu);
  }
  uint32_t& at(int x, int y) { return px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]; }
  uint32_t at(int x, int y) const {
    return px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
  }
};

// The most pixels a bitmap may hold (a gigabyte of them); larger sizes
// are refused as Windows refuses what it cannot allocate.
constexpr int64_t kMaxPixels = int64_t{1} << 28;
// Window pictures are cut to this size on each side.
constexpr int kMaxPictureSide = 8192;
inline bool sizeFits(int64_t width, int64_t height) {
  return width >= 0 && height >= 0 && width * height <= kMaxPixels;
}

inline uint32_t rgbOf(COLORREF c) {
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
inline COLORREF colorOf(uint32_t p) {
  return ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16);
}

// A set of rectangles that do not overlap.
using Rects = std::vector<RECT>;
Rects rectsAnd(const Rects& a, const Rects& b);
Rects rectsDiff(const Rects& a, const Rects& b);
Rects rectsOr(const Rects& a, const Rects& b);
RECT rectsBox(const Rects& a);

struct BitmapData {
  Pixels pix;
  int bits = 32;  // 1 for a monochrome bitmap
  // A DIB section: its bits in the caller's layout, synchronised with pix
  // before and after each drawing operation.
  bool dib = false;
  std::unique_ptr<uint8_t[]> dibBits;
  BITMAPINFOHEADER bih{};
  std::vector<RGBQUAD> colors;
  DWORD masks[3] = {0, 0, 0};
  int stride = 0;
  HDC selectedIn = nullptr;
};

struct IconData {
  Pixels color;
  Pixels mask;  // white where the screen shows through
  bool alpha = false;
  bool cursor = false;
  POINT hotspot{};
};

struct DCData {
  bool memory = false;
  HWND window = nullptr;
  HWND root = nullptr;
  POINT origin{};  // of the DC in the root's picture
  RECT area{};     // visible part of the window in the root's picture
  int rootW = 0, rootH = 0;
  HGDIOBJ bitmap = nullptr, pen = nullptr, brush = nullptr, font = nullptr, palette = nullptr;
  int bkMode = OPAQUE;
  COLORREF bk = RGB(255, 255, 255);
  COLORREF text = RGB(0, 0, 0);
  int rop2 = R2_COPYPEN;
  int mapMode = MM_TEXT;
  int graphicsMode = GM_COMPATIBLE;
  UINT textAlign = 0;
  POINT pos{};
  POINT viewport{};
  // The window origin and extent. The map mode kept is MM_TEXT, where one
  // logical unit is one device pixel: the window origin is the logical point
  // drawn at the viewport origin, and the extent is kept without scaling.
  POINT windowOrg{};
  SIZE windowExt{1, 1};
  // Device offset of logical (0, 0): viewport origin minus window origin.
  int offsetX() const { return viewport.x - windowOrg.x; }
  int offsetY() const { return viewport.y - windowOrg.y; }
  bool clipped = false;
  Rects clip;  // device coordinates of the DC (without its origin)
};

struct GdiObject {
  GdiKind kind = GdiKind::None;
  bool stock = false;
  LOGFONTA font{};
  LOGPEN pen{};
  COLORREF color = 0;  // brushes; CLR_INVALID for the null brush
  std::shared_ptr<BitmapData> bitmap;
  std::shared_ptr<IconData> icon;
  std::shared_ptr<DCData> dc;
  Rects region;
  std::vector<PALETTEENTRY> palette;
};

// One lock for every object and picture; never held while a window
// procedure runs.
std::recursive_mutex& gdiLock();
GdiObject* gdiLookup(const void* handle);
HGDIOBJ gdiAdd(GdiObject object);
void gdiRemove(const void* handle);

// DIB sections: their bits into the pixels, and back after drawing.
void importDib(BitmapData& b);
void exportDib(BitmapData& b);
// A DIB in memory (header, colour table, bits) decoded into pixels; false
// for a layout it cannot read. Colour tables of 8 bits or less are copied
// to colors when asked.
bool decodeDib(const BITMAPINFO* info, const void* bits, Pixels* out, std::vector<RGBQUAD>* colors = nullptr,
               int firstScan = 0, int scans = -1);
// Size of a colour table of a DIB header, in entries.
int colorTableEntries(const BITMAPINFOHEADER& h);
// Bytes of one row of a DIB.
inline int dibStride(int width, int bits) { return ((width * bits + 31) / 32) * 4; }
// The pixels of one DIB row encoded in a format (colour table for 8 bits or less).
void encodeRow(const uint32_t* row, int width, int bits, const std::vector<RGBQUAD>& colors, const DWORD* masks,
               uint8_t* out);

// A new bitmap handle holding these pixels.
HBITMAP newBitmap(Pixels pix, int bits);
// A DIB section handle for a header and colour table, with zeroed bits.
HBITMAP newDibSection(const BITMAPINFOHEADER& h, const std::vector<RGBQUAD>& colors, const DWORD* masks,
                      void** bits);
// A bitmap's pixels (imported when it is a DIB section); null for another handle.
BitmapData* bitmapOf(HGDIOBJ handle);
IconData* iconOf(HICON icon);

// The pixels a DC draws into, with its offset and clip, in picture coordinates.
struct Surface {
  Pixels* pix = nullptr;
  BitmapData* bitmap = nullptr;  // exported after writing
  int ox = 0, oy = 0;            // logical (0,0) in the picture
  Rects clip;                    // picture coordinates
  bool mono = false;
};
bool surfaceOf(HDC dc, Surface* out);
void surfaceDone(Surface& s);
DCData* dcOf(HDC dc);

// The picture of a top-level window, created or resized as needed.
Pixels& windowPicture(HWND root, int width, int height);
void dropWindowPicture(HWND root);

// Text drawing and measuring (text.cpp), under the GDI lock.
struct FontMetrics {
  int ascent = 0, descent = 0, height = 0, internalLeading = 0, aveWidth = 0, maxWidth = 0;
};
FontMetrics fontMetrics(const LOGFONTA& f);
int textWidth(const LOGFONTA& f, const std::string& utf8);
// Draws text with its cell's top-left corner at (x, y) of the surface,
// rotated by the font's escapement; the background is filled when opaque.
// underlineAt marks one character (a mnemonic) by its byte offset, or -1.
void drawTextRun(Surface& s, const DCData& dc, const LOGFONTA& f, int x, int y, const std::string& utf8,
                 int underlineAt);
const LOGFONTA& dcFont(const DCData& dc);

// Raster helpers (draw.cpp).
void fillSurface(Surface& s, RECT r, uint32_t color);
uint32_t nearestMono(uint32_t p);

}  // namespace win32::ui
