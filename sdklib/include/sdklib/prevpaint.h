// Painting of the preview: the paint-callback protocol with its records,
// the kit's own paint callback over page memory, the packing of a view
// ratio into one display value, and the gray haze that dims everything but
// the current area.
//
// Paint-callback protocol (SDKPaintCallback: code, address or value, user
// value; the low 16 bits of the code say what is asked, the high 16 bits
// carry a tag number):
//   1            attach: the window starts using the callback (a negative
//                answer makes the driver forget the callback)
//   2            detach
//   tag << 16 | 3  read a tag of the preview page into the address: two
//                32-bit words (numerator, denominator) for XResolution and
//                YResolution, one for ImageWidth and ImageLength
//   tag << 16 | 4  set a display value of the page: XPosition, YPosition,
//                4096 (the view ratio, PackRatio16), 4098 (4), 4099 (1)
//   5            paint the page: the address of an SDKPaintRecordC; a
//                non-zero answer means nothing was painted
//   6            the colour at a point: the address of an SDKPickRecordC;
//                0 answers a valid colour
#pragma once

#include <cstdint>

#include "win32/types.h"

class SDKDriverBaseC;
struct SDKPreviewColorsC;
typedef struct HDC__* HDC;
typedef struct HGDIOBJ__* HGDIOBJ;

enum : int32_t {
  SDK_PAINT_ATTACH = 1,
  SDK_PAINT_DETACH = 2,
  SDK_PAINT_GETTAG = 3,
  SDK_PAINT_SETTAG = 4,
  SDK_PAINT_PAINT = 5,
  SDK_PAINT_PICK = 6,
};

// The paint record of code 5. The fields keep their order; the device
// context is pointer-sized here, and size says sizeof.
struct SDKPaintRecordC {
  uint32_t size = sizeof(SDKPaintRecordC);
  HDC dc = nullptr;
  RECT client = {};
  RECT clip = {};
};

// The pick record of code 6: 16 bytes.
struct SDKPickRecordC {
  uint32_t size = sizeof(SDKPickRecordC);
  int32_t x = 0, y = 0;       // page pixels
  uint32_t colour = 0;        // red in the low byte, then green, then blue
};
static_assert(sizeof(SDKPickRecordC) == 16, "the pick record is 16 bytes");

// Packs the ratio high / low into (high << 16) | low with both halves at
// most 0x7FFF: reduced by their greatest common divisor when they do not
// fit, else scaled so that the larger becomes 0x7FFF.
uint32_t PackRatio16(uint32_t low, uint32_t high);

// The kit's paint callback: the user value is the page-memory page of the
// preview image. One display object (a page-memory view) serves every
// preview window of the process. Answers 0, the page memory's result,
// -4502 for a tag it does not read, -5012 without a page and -4602 for
// another code.
int32_t SDKPreviewPaintCallback(int32_t code, intptr_t address, intptr_t user);
// The display object of the kit's paint callback (0 when none).
int32_t SDKPreviewDisplayObject();

// The gray haze: an OutGrayHaze dims the whole client rectangle except the
// current area; an InGrayHaze dims one other area once more, darker the
// later it comes. Nothing is drawn without "AlphaBlend" of "Msimg32.dll" or
// with the haze switched off. Every step writes a trace line.
class GrayHaze {
 public:
  GrayHaze(const RECT& window, const RECT& area, HDC target, SDKPreviewColorsC* settings);
  virtual ~GrayHaze();
  GrayHaze(const GrayHaze&) = delete;
  GrayHaze& operator=(const GrayHaze&) = delete;

  // InGrayHaze: CheckNeeds; OutGrayHaze: Do.
  virtual bool Run() = 0;
  virtual bool CreateGrayHaze();
  virtual bool ApplyGrayHaze() = 0;
  bool CreateGrayHazeDC();
  bool HasAlphaBlend() const { return m_pAlphaBlend != nullptr; }

 protected:
  // The rectangle the haze covers: the client rectangle or the area's.
  virtual const RECT& HazeRect() const = 0;
  bool Blend(const RECT& onto, uint8_t alpha);

  RECT m_rcWindow;
  RECT m_rcArea;
  HDC m_hTarget;
  HDC m_hHazeDC = nullptr;
  HDC m_hClipDC = nullptr;
  HGDIOBJ m_hHazeBitmap = nullptr;
  HGDIOBJ m_hHazeOld = nullptr;
  HGDIOBJ m_hClipBitmap = nullptr;
  HGDIOBJ m_hClipOld = nullptr;
  SDKPreviewColorsC* m_pSettings;
  void* m_pAlphaBlend = nullptr;
  void* m_hMsimg32 = nullptr;

 public:
  int32_t m_lAreaIndex = 0;  // position in the paint order: raises the inner alpha
};

class InGrayHaze : public GrayHaze {
 public:
  InGrayHaze(const RECT& window, const RECT& area, HDC target, SDKPreviewColorsC* settings, int32_t index);
  ~InGrayHaze() override;
  bool Run() override { return CheckNeeds(); }
  bool CheckNeeds();
  // Alpha = inner alpha + step x area index, 255 above 254.
  bool ApplyGrayHaze() override;

 protected:
  const RECT& HazeRect() const override { return m_rcArea; }
};

class OutGrayHaze : public GrayHaze {
 public:
  OutGrayHaze(const RECT& window, const RECT& area, HDC target, SDKPreviewColorsC* settings);
  ~OutGrayHaze() override;
  bool Run() override { return Do(); }
  bool Do();
  // Keeps a copy of the area's pixels (before anything dims them).
  bool MakeClipWindow();
  bool CreateClipDC();
  bool CreateClip();
  bool ApplyGrayHaze() override;
  bool ApplyClip();

 protected:
  const RECT& HazeRect() const override { return m_rcWindow; }
};
