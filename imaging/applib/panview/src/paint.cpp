// Painting the pan window: the page reduced to the client area through page
// memory, the view rectangle inverted. Bitonal pages are drawn in bands of
// at most 16 KB through one module-wide buffer, in black and white or in 16
// grays; other pages and pages with overlays through page memory's Draw.
#include <algorithm>
#include <cstring>

#include "pan.h"
#include "qorb/tagnames.h"

namespace panview {
namespace {

constexpr uint32_t kBandOptions = 0x8000;

bool emptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT intersection(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

// The overlay record of this paint: the annotation library's, the
// application's or none.
const VyxpOverlay* buildOverlay(VyxPan& pan) {
  ModuleState& s = state();
  if (pan.annotItem && s.annotCallback) {
    s.overlay = VyxpOverlay{reinterpret_cast<intptr_t>(s.annotCallback), reinterpret_cast<intptr_t>(&pan.annotItem),
                            256};
    return &s.overlay;
  }
  if (pan.overlayItem) {
    s.overlay = VyxpOverlay{pan.overlayBlock.function, reinterpret_cast<intptr_t>(&pan.overlayItem),
                            pan.overlayMode | 1};
    return &s.overlay;
  }
  s.overlay = VyxpOverlay{};
  return nullptr;
}

// Fills what lies in area but outside the page's output image with the
// background colour (a window wider than the page's aspect, at its minimum
// size).
void fillOutside(HDC dc, const RECT& area, const RECT& image, COLORREF colour) {
  const RECT inside = intersection(area, image);
  HBRUSH brush = CreateSolidBrush(colour);
  if (!brush) return;
  if (emptyRect(inside)) {
    FillRect(dc, &area, brush);
  } else {
    const RECT parts[4] = {{area.left, area.top, area.right, inside.top},
                           {area.left, inside.bottom, area.right, area.bottom},
                           {area.left, inside.top, inside.left, inside.bottom},
                           {inside.right, inside.top, area.right, inside.bottom}};
    for (const RECT& part : parts)
      if (!emptyRect(part)) FillRect(dc, &part, brush);
  }
  DeleteObject(brush);
}

// One-bit bands: rendered into the buffer, copied into a one-bit bitmap,
// the view rectangle inverted in it, and copied to the window in the text
// and background colours.
void drawBitonalBands(const Runtime& rt, VyxPan& pan, HDC dc, int32_t page, int32_t object, const RECT& area) {
  const int32_t width = area.right - area.left;
  const int32_t rowBytes = 2 * ((width + 15) / 16);
  const int32_t bandLines = static_cast<int32_t>(kBandBytes) / rowBytes;
  if (bandLines < 1) return;
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateBitmap(width, bandLines, 1, 1, nullptr);
  if (!memory || !bitmap) {
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    return;
  }
  HGDIOBJ old = SelectObject(memory, bitmap);
  uint8_t* buffer = state().band;
  for (int32_t y = area.top; y < area.bottom; y += bandLines) {
    const int32_t lines = std::min(bandLines, area.bottom - y);
    const RECT band{area.left, y, area.right, y + lines};
    if (rt.renderBand(page, object, kBandOptions, &band, buffer, rowBytes) < 0) break;
    SetBitmapBits(bitmap, static_cast<DWORD>(rowBytes * lines), buffer);
    RECT invert = intersection(pan.viewRect, band);
    if (!emptyRect(invert)) {
      OffsetRect(&invert, -area.left, -y);
      InvertRect(memory, &invert);
    }
    BitBlt(dc, area.left, y, width, lines, memory, 0, 0, SRCCOPY);
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

// Turns the 4-bit pixels from..to (exclusive) of a row over: odd edge
// nibbles alone, whole bytes at once.
void invertNibbles(uint8_t* row, int32_t from, int32_t to) {
  int32_t x = from;
  if (x < to && (x & 1)) row[x++ / 2] ^= 0x0F;
  for (; x + 1 < to; x += 2) row[x / 2] ^= 0xFF;
  if (x < to) row[x / 2] ^= 0xF0;
}

// 16 grays: bands rendered bottom-up, the view rectangle inverted in them,
// copied to the window with a 4-bit bitmap header (entry 0 white).
int32_t drawGrayBands(const Runtime& rt, VyxPan& pan, HDC dc, int32_t page, int32_t object, const RECT& area) {
  const int32_t width = area.right - area.left;
  const int32_t rowBytes = ((width + 7) / 8) * 4;
  const int32_t bandLines = static_cast<int32_t>(kBandBytes) / rowBytes;
  if (bandLines < 1) return 0;
  const size_t headerBytes = sizeof(BITMAPINFOHEADER) + 16 * sizeof(RGBQUAD);
  auto* info = static_cast<BITMAPINFO*>(rt.alloc(headerBytes, 1));
  if (!info) return -4500;
  std::memset(info, 0, headerBytes);
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = 2 * rowBytes;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 4;
  info->bmiHeader.biCompression = BI_RGB;
  info->bmiHeader.biClrUsed = 16;
  for (int i = 0; i < 16; ++i) {
    const auto level = static_cast<BYTE>((15 - i) * 17);
    info->bmiColors[i] = RGBQUAD{level, level, level, 0};
  }
  uint8_t* buffer = state().band;
  int32_t result = 0;
  for (int32_t y = area.top; y < area.bottom; y += bandLines) {
    const int32_t lines = std::min(bandLines, area.bottom - y);
    const RECT band{area.left, y, area.right, y + lines};
    const int32_t rc = rt.renderBand(page, object, kBandOptions, &band, buffer, -rowBytes);
    if (static_cast<int16_t>(rc) < 0) {
      result = static_cast<int16_t>(rc);
      break;
    }
    const RECT invert = intersection(pan.viewRect, band);
    for (int32_t line = invert.top; line < invert.bottom && invert.left < invert.right; ++line) {
      uint8_t* row = buffer + static_cast<size_t>(lines - 1 - (line - y)) * static_cast<size_t>(rowBytes);
      invertNibbles(row, invert.left - area.left, invert.right - area.left);
    }
    info->bmiHeader.biHeight = lines;
    SetDIBitsToDevice(dc, area.left, y, static_cast<DWORD>(width), static_cast<DWORD>(lines), 0, 0, 0,
                      static_cast<UINT>(lines), buffer, info, DIB_RGB_COLORS);
  }
  rt.release(info);
  return result;
}

// A settings object with the page's settings, drawn at the pan scales from
// the page's origin.
int32_t settingsObject(const Runtime& rt, const VyxPan& pan, int32_t sx, int32_t sy, bool gray) {
  int32_t object = 0;
  if (rt.viewNew(&object, 1) < 0) return 0;
  rt.viewCopy(object, 0, pan.pageMemory, pan.pageIndex, 1);
  rt.viewSet(object, TAG_SCALE_X, 0, 1, sx);
  rt.viewSet(object, TAG_SCALE_Y, 0, 1, sy);
  rt.viewSet(object, TAG_XPOSITION, 0, 1, 0);
  rt.viewSet(object, TAG_YPOSITION, 0, 1, 0);
  if (gray) {
    rt.viewSet(object, TAG_SCALING, 0, 1, 4);
    rt.viewSet(object, TAG_BRIGHTNESS, 0, 1, 128);
    rt.viewSet(object, TAG_CONTRAST, 0, 1, 128);
  } else {
    rt.viewSet(object, 4128, 0, 1, 0);
    rt.viewSet(object, 4129, 0, 1, 0);
    rt.viewSet(object, TAG_SCALING, 0, 1, pan.scaleMethod);
  }
  return object;
}

}  // namespace

void paint(VyxPan& pan, HDC dc, const RECT& area, bool full) {
  const Runtime* rt = runtime();
  const VyxpOverlay* overlay = buildOverlay(pan);
  SourcePage source = fetchPage(pan);
  if (!rt || !pan.view || !pan.pageMemory || !source.page) {
    FillRect(dc, &area, GetSysColorBrush(COLOR_APPWORKSPACE));
    releasePage(pan, source);
    return;
  }
  HWND window = hwndOf(pan.window);
  const int32_t page = source.page;
  int32_t paintPalette = 0;
  if (pan.paletteRebuild & 1) {
    pan.paletteRebuild &= ~1;
    if (!pan.palette) rt->paletteForPage(window, page, 1, &paintPalette);
  }
  const COLORREF oldText = SetTextColor(dc, static_cast<COLORREF>(pan.textColour) & 0xFFFFFF);
  const COLORREF oldBack = SetBkColor(dc, static_cast<COLORREF>(pan.backColour) & 0xFFFFFF);

  int32_t samples = 0, bits = 0;
  const bool multiLevel = rt->pageGet(page, TAG_SAMPLESPERPIXEL, &samples) == 0 &&
                          rt->pageGet(page, TAG_BITSPERSAMPLE, &bits) == 0 && (samples > 1 || bits > 1);
  int32_t pw = 1000, ph = 1000;
  pageDimensions(pan, page, pw, ph);
  int32_t sx = 0, sy = 0;
  panScales(*rt, clientSize(pan), pw, ph, sx, sy);
  if (full) pan.viewRect = viewRectangle(*rt, pan, sx, sy, pw, ph);
  // The page's output image in the window.
  auto extent = [](int32_t side, int32_t scale) {
    return static_cast<LONG>(int64_t{side} * VyxpRationalNumerator(scale) /
                             std::max<int32_t>(1, VyxpRationalDenominator(scale)));
  };
  const RECT image{0, 0, extent(pw, sx), extent(ph, sy)};
  const RECT covered = intersection(area, image);

  const bool gray = pan.scaleMethod == 4 && !multiLevel && !pan.overlayItem && !pan.annotItem;
  const int32_t object = settingsObject(*rt, pan, sx, sy, gray);
  fillOutside(dc, area, image, static_cast<COLORREF>(pan.backColour) & 0xFFFFFF);
  if (!object) {
    MessageBeep(0);
  } else if (gray) {
    if (!emptyRect(covered)) drawGrayBands(*rt, pan, dc, page, object, covered);
  } else if (multiLevel || overlay) {
    const int32_t displayPalette = pan.palette ? pan.palette : paintPalette;
    if (multiLevel && (displayPalette & 0x20)) InvertRect(dc, &pan.viewRect);
    const uint32_t flags = multiLevel ? static_cast<uint32_t>(displayPalette) | 7u : 7u;
    if (rt->draw(window, dc, page, object, 0, 0, &area, nullptr, 0, flags, 0, overlay) != 0) MessageBeep(0);
    InvertRect(dc, &pan.viewRect);
  } else if (!emptyRect(covered)) {
    drawBitonalBands(*rt, pan, dc, page, object, covered);
  }

  releasePage(pan, source);
  if (object) rt->viewFree(object);
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBack);
  if (paintPalette) rt->paletteRelease(paintPalette);
}

void repaintArea(VyxPan& pan, const RECT& area) {
  if (!pan.window || emptyRect(area)) return;
  HWND window = hwndOf(pan.window);
  HDC dc = GetDC(window);
  if (!dc) return;
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  paint(pan, dc, area, false);
  RestoreDC(dc, saved);
  ReleaseDC(window, dc);
}

}  // namespace panview
