// The preview's paint callback over page memory, PackRatio16 and the gray
// haze.
#include "sdklib/prevpaint.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "qorb/rtpagemem.h"
#include "qorb/tagnames.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "win32/module.h"
#include "win32/ui/gdi.h"

namespace {

// Draws a preview from page memory through one callback and lays a translucent gray over parts of
// it. The callback splits its code into a kind and a tag, and works on one process-wide display
// object, made on attach or on demand and freed on detach. The two haze classes share their base's
// gray bitmap and blend. The outer one saves the area, dims the window and puts the area back, so
// MakeClipWindow has to run before Do; the inner one dims the area itself, more strongly as its
// index grows. SetHazeSettings fills a record of the kind both read.
constexpr uint32_t kHalfMax = 0x7FFF;

// MulDiv: a x b / c rounded half away from zero.
uint32_t MulDivRound(uint32_t a, uint32_t b, uint32_t c) {
  // The product is taken in 64 bits, since 0x7FFF times a 32-bit value can pass 32 bits; c must
  // not be zero. Adding c / 2 rounds the quotient: 32767 x 50000 / 100001 is 16383.3 and gives
  // 16383.
  const uint64_t p = uint64_t{a} * b;
  return static_cast<uint32_t>((p + c / 2) / c);
}

// The one display object of the kit's paint callback, for every preview
// window of the process.
int32_t g_lDisplay = 0;

void FreeDisplay() {
  if (g_lDisplay) VyxpViewFree(g_lDisplay);
  g_lDisplay = 0;
}

// Overwrites g_lDisplay without freeing what it holds, so a caller frees first or tests for zero.
// On failure the old value stays.
bool CreateDisplay() {
  int32_t display = 0;
  if (VyxpViewNew(&display, 1) < 0) return false;
  g_lDisplay = display;
  return true;
}

}  // namespace

// Puts high in the upper and low in the lower 16 bits, each at most 0x7FFF. A pair that fits goes
// in unreduced; otherwise both are divided by their greatest common divisor, and only if that is
// not enough scaled with loss. 40000 and 60000 become 2 and 3, packed as 0x00030002.
uint32_t PackRatio16(uint32_t low, uint32_t high) {
  // With a zero there is no ratio to scale, so the other side is just capped: low 0 and high 70000
  // give 0 and 32767.
  if (low == 0 || high == 0) return std::min(high, kHalfMax) << 16 | std::min(low, kHalfMax);
  if (low <= kHalfMax && high <= kHalfMax) return high << 16 | low;
  const uint32_t g = std::gcd(low, high);
  low /= g;
  high /= g;
  if (low <= kHalfMax && high <= kHalfMax) return high << 16 | low;
  // The larger side becomes 0x7FFF and the other shrinks by the same factor: low 100001 and high
  // 50000 give 32767 and 16383.
  if (high < low) return MulDivRound(kHalfMax, high, low) << 16 | kHalfMax;
  uint32_t reduced = MulDivRound(kHalfMax, low, high);
  // The scaled low ends one lower, unless it is zero already, and so stays under the high of
  // 0x7FFF: 100000 and 100001 round to 32767 and end as 32766.
  if (reduced > 0) --reduced;
  return kHalfMax << 16 | reduced;
}

int32_t SDKPreviewDisplayObject() { return g_lDisplay; }

// The page comes in user; what address means depends on the kind: room for the answer, the new
// value itself, or the paint record. Attach, both tag kinds and paint refuse a zero page with
// -5012.
int32_t SDKPreviewPaintCallback(int32_t code, intptr_t address, intptr_t user) {
  const int32_t page = static_cast<int32_t>(user);
  const int32_t kind = code & 0xFFFF;
  // The shift is done unsigned, so that a tag with its top bit set does not come out negative:
  // 0x80000000 gives tag 0x8000.
  const int32_t tag = static_cast<int32_t>(static_cast<uint32_t>(code) >> 16);
  switch (kind) {
    case SDK_PAINT_ATTACH: {
      if (!page) return -5012;
      // A repeated attach starts with a fresh display, so settings made through tags before it do
      // not carry over.
      FreeDisplay();
      if (!CreateDisplay()) return 0;
      // If one of the three settings is refused the display is dropped, yet attach still returns
      // 0; a later set or paint then makes a display without them.
      if (VyxpViewSet(g_lDisplay, VYXP_VIEW_SCALE_X, 0, 1, 0) < 0 ||
          VyxpViewSet(g_lDisplay, VYXP_VIEW_ONEBIT, 0, 1, VYXP_ONEBIT_GRAY) < 0 ||
          VyxpViewSet(g_lDisplay, 4099, 0, 1, 1) < 0)
        FreeDisplay();
      return 0;
    }
    case SDK_PAINT_DETACH:
      FreeDisplay();
      return 0;
    case SDK_PAINT_GETTAG: {
      if (!page) return -5012;
      // A resolution fills two 32-bit values, numerator first, so address must have room for both.
      auto* out = reinterpret_cast<int32_t*>(address);
      if (tag == TAG_IMAGEWIDTH || tag == TAG_IMAGELENGTH) return VyxpPageGet(page, tag, out);
      if (tag == TAG_XRESOLUTION || tag == TAG_YRESOLUTION) {
        // Page memory keeps a rational with its numerator in the low half.
        int32_t packed = 0;
        const int32_t rc = VyxpPageGet(page, tag, &packed);
        if (rc < 0) return rc;
        out[0] = VyxpRationalNumerator(packed);
        out[1] = VyxpRationalDenominator(packed);
        return 0;
      }
      return -4502;
    }
    case SDK_PAINT_SETTAG:
      if (!page) return -5012;
      if (!g_lDisplay && !CreateDisplay()) return VYXP_ERR_MEMORY;
      return VyxpViewSet(g_lDisplay, tag, 0, 1, static_cast<int32_t>(address));
    case SDK_PAINT_PAINT: {
      if (!page) return -5012;
      // Other than in the set case, a display that cannot be made is not reported: nothing is
      // drawn and 0 goes back.
      if (!g_lDisplay && !CreateDisplay()) return 0;
      const auto* record = reinterpret_cast<const SDKPaintRecordC*>(address);
      return VyxpDraw(nullptr, record->dc, page, g_lDisplay, record->client.left, record->client.top,
                      &record->client, &record->clip, 0, VYXP_DRAW_PREVIEW, 0, nullptr);
    }
    default:
      return -4602;
  }
}

// --- The gray haze ------------------------------------------------------------------------

GrayHaze::GrayHaze(const RECT& window, const RECT& area, HDC target, SDKPreviewColorsC* settings)
    : m_rcWindow(window), m_rcArea(area), m_hTarget(target), m_pSettings(settings) {
  SDKDebugTrace(" + Ivok: Default constructor to GrayHaze\n");
  // AlphaBlend is looked up at run time, and CheckNeeds and Do test the pointer before they draw.
  // The library stays loaded until the destructor, because the pointer leads into it.
  HMODULE library = LoadLibraryA("Msimg32.dll");
  if (library) {
    m_hMsimg32 = library;
    m_pAlphaBlend = reinterpret_cast<void*>(GetProcAddress(library, "AlphaBlend"));
  }
}

GrayHaze::~GrayHaze() {
  SDKDebugTrace(" + Ivok: Destructor to GrayHaze\n");
  // GDI does not delete a bitmap that is still selected into a device context, so the old objects
  // go back in before the bitmaps and then the contexts are deleted.
  if (m_hHazeDC && m_hHazeOld) SelectObject(m_hHazeDC, m_hHazeOld);
  if (m_hClipDC && m_hClipOld) SelectObject(m_hClipDC, m_hClipOld);
  if (m_hHazeBitmap) DeleteObject(m_hHazeBitmap);
  if (m_hClipBitmap) DeleteObject(m_hClipBitmap);
  if (m_hHazeDC) DeleteDC(m_hHazeDC);
  if (m_hClipDC) DeleteDC(m_hClipDC);
  if (m_hMsimg32) FreeLibrary(static_cast<HMODULE>(m_hMsimg32));
}

bool GrayHaze::CreateGrayHazeDC() {
  SDKDebugTrace(" + Ivok: CreateGrayHazeDC\n");
  m_hHazeDC = CreateCompatibleDC(m_hTarget);
  return m_hHazeDC != nullptr;
}

bool GrayHaze::CreateGrayHaze() {
  SDKDebugTrace(" + Ivok: CreateGrayHaze\n");
  const RECT& r = HazeRect();
  const int w = std::abs(r.right - r.left), h = std::abs(r.bottom - r.top);
  // Made compatible with the target and not with the memory context, which starts out monochrome
  // and would give a monochrome bitmap.
  m_hHazeBitmap = CreateCompatibleBitmap(m_hTarget, w, h);
  if (!m_hHazeBitmap) return false;
  m_hHazeOld = SelectObject(m_hHazeDC, m_hHazeBitmap);
  HBRUSH brush = CreateSolidBrush(0xC0C0C0);
  HGDIOBJ old = SelectObject(m_hHazeDC, brush);
  PatBlt(m_hHazeDC, 0, 0, w, h, PATCOPY);
  // The brush has to be out of the context before it can be deleted.
  SelectObject(m_hHazeDC, old);
  DeleteObject(brush);
  return true;
}

// Source and destination have the same size, so nothing is stretched, but onto must not be larger
// than the gray bitmap. One alpha holds for all pixels: at 128 the gray of 192 turns a black pixel
// into about 96. m_pAlphaBlend must be set.
bool GrayHaze::Blend(const RECT& onto, uint8_t alpha) {
  using AlphaBlendProc = BOOL (*)(HDC, int, int, int, int, HDC, int, int, int, int, BLENDFUNCTION);
  const int w = std::abs(onto.right - onto.left), h = std::abs(onto.bottom - onto.top);
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, alpha, 0};
  return reinterpret_cast<AlphaBlendProc>(m_pAlphaBlend)(m_hTarget, onto.left, onto.top, w, h, m_hHazeDC, 0, 0, w,
                                                         h, blend) != 0;
}

InGrayHaze::InGrayHaze(const RECT& window, const RECT& area, HDC target, SDKPreviewColorsC* settings, int32_t index)
    : GrayHaze(window, area, target, settings) {
  SDKDebugTrace(" + Ivok: Constructor to InGrayHaze\n");
  m_lAreaIndex = index;
}

InGrayHaze::~InGrayHaze() { SDKDebugTrace(" + Ivok: Destructor to InGrayHaze\n"); }

// Does the whole job of the inner haze, drawing included, and not just the test. The index moves
// on only after success, which includes the case where flag2 is off and nothing is blended.
bool InGrayHaze::CheckNeeds() {
  SDKDebugTrace(" + Ivok: CheckNeeds\n");
  if (!m_pAlphaBlend || !m_pSettings || !m_pSettings->flag1) return false;
  auto empty = [](const RECT& r) { return r.right <= r.left || r.bottom <= r.top; };
  if (empty(m_rcWindow) || empty(m_rcArea)) return false;
  // An area that fills the window exactly gets no inner haze.
  if (m_rcArea.left == m_rcWindow.left && m_rcArea.top == m_rcWindow.top && m_rcArea.right == m_rcWindow.right &&
      m_rcArea.bottom == m_rcWindow.bottom)
    return false;
  if (!CreateGrayHazeDC() || !CreateGrayHaze() || !ApplyGrayHaze()) return false;
  ++m_lAreaIndex;
  return true;
}

bool InGrayHaze::ApplyGrayHaze() {
  // The record's second flag switches the inner haze; its green and blue
  // fields hold the inner alpha and its step.
  SDKDebugTrace(" + Ivok: ApplyGrayHaze( blend value in clip = %d, step = %d )\n", static_cast<int>(m_pSettings->green),
                static_cast<int>(m_pSettings->blue));
  if (!m_pSettings->flag2) return true;
  // Summed in 64 bits and capped at 255 before the cut to a byte. With green 144 and blue 16,
  // index 0 gives 144, index 3 gives 192, and index 7 would give 256 and is capped.
  const int64_t alpha = int64_t{m_pSettings->green} + int64_t{m_pSettings->blue} * m_lAreaIndex;
  return Blend(m_rcArea, static_cast<uint8_t>(alpha > 254 ? 255 : alpha));
}

OutGrayHaze::OutGrayHaze(const RECT& window, const RECT& area, HDC target, SDKPreviewColorsC* settings)
    : GrayHaze(window, area, target, settings) {
  SDKDebugTrace(" + Ivok: Constructor to OutGrayHaze\n");
}

OutGrayHaze::~OutGrayHaze() { SDKDebugTrace(" + Ivok: Destructor to OutGrayHaze\n"); }

bool OutGrayHaze::CreateClipDC() {
  SDKDebugTrace(" + Ivok: CreateClipDC\n");
  m_hClipDC = CreateCompatibleDC(m_hTarget);
  return m_hClipDC != nullptr;
}

bool OutGrayHaze::CreateClip() {
  SDKDebugTrace(" + Ivok: CreateClip\n");
  const int w = std::abs(m_rcArea.right - m_rcArea.left), h = std::abs(m_rcArea.bottom - m_rcArea.top);
  m_hClipBitmap = CreateCompatibleBitmap(m_hTarget, w, h);
  if (!m_hClipBitmap) return false;
  m_hClipOld = SelectObject(m_hClipDC, m_hClipBitmap);
  // Copies the area as it looks now, so this has to run after the preview is painted and before
  // the window is dimmed.
  return BitBlt(m_hClipDC, 0, 0, w, h, m_hTarget, m_rcArea.left, m_rcArea.top, SRCCOPY) != 0;
}

bool OutGrayHaze::MakeClipWindow() {
  SDKDebugTrace(" + Ivok: MakeClipWindow\n");
  return CreateClipDC() && CreateClip();
}

bool OutGrayHaze::ApplyGrayHaze() {
  // The record's red field holds the outer alpha.
  SDKDebugTrace(" + Ivok: ApplyGrayHaze ( blend value on preview = %d )\n", static_cast<int>(m_pSettings->red));
  return Blend(m_rcWindow, static_cast<uint8_t>(m_pSettings->red & 0xFF));
}

bool OutGrayHaze::ApplyClip() {
  SDKDebugTrace(" + Ivok: ApplyClip\n");
  // Without an earlier MakeClipWindow there is nothing to put back, and Do returns false with the
  // area left dimmed.
  if (!m_hClipDC || !m_hClipBitmap) return false;
  const int w = std::abs(m_rcArea.right - m_rcArea.left), h = std::abs(m_rcArea.bottom - m_rcArea.top);
  return BitBlt(m_hTarget, m_rcArea.left, m_rcArea.top, w, h, m_hClipDC, 0, 0, SRCCOPY) != 0;
}

bool OutGrayHaze::Do() {
  SDKDebugTrace(" + Ivok: Do\n");
  // The haze switched off dims nothing (the inner haze has its own switch).
  if (!m_pAlphaBlend || !m_pSettings || !m_pSettings->flag1) return false;
  // The order matters: the context must exist before the bitmap is selected into it, and the saved
  // area goes back last, over the haze. A failed step skips the rest.
  return CreateGrayHazeDC() && CreateGrayHaze() && ApplyGrayHaze() && ApplyClip();
}

// --- The driver's hooks ----------------------------------------------------------------------

void SDKDriverBaseC::SetHazeSettings(uint8_t enabled, uint8_t inner, int32_t outerAlpha, int32_t innerAlpha,
                                     int32_t step) {
  if (!m_pPreviewColors) return;
  // A value outside 0 to 255 is replaced by the initial one and not moved to the nearest limit: an
  // outer alpha of 300 becomes 128.
  auto level = [](int32_t value, int32_t initial) { return value < 0 || value > 255 ? initial : value; };
  m_pPreviewColors->flag1 = enabled;
  m_pPreviewColors->flag2 = inner;
  m_pPreviewColors->red = level(outerAlpha, 128);
  m_pPreviewColors->green = level(innerAlpha, 144);
  m_pPreviewColors->blue = level(step, 16);
}
