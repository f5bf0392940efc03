// Drawing a page through a view into a device context of the window system:
// the covered part of the rectangle is rendered into a device-independent
// bitmap and handed to SetDIBitsToDevice; the rest of the rectangle takes the
// view's background colour.
#include <algorithm>
#include <new>
#include <vector>

#include "pagemem.h"
#include "win32/ui/gdi.h"

using namespace pagemem;

namespace {

constexpr uint32_t kGray8 = 0x7000000, kBgr = 0x7700000, kOneBit = 0;

RECT intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

bool empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The output form of a page: its render mode word and bits per DIB pixel.
struct Form {
  uint32_t mode;
  int bits;
};

Form formOf(const Format& f, int32_t onebit) {
  if (!f.gray()) return {kBgr, 24};
  if (f.bits > 1 || onebit == VYXP_ONEBIT_GRAY) return {kGray8, 8};
  return {kOneBit, 1};
}

// Fills the parts of area outside covered (covered lies inside area, or is
// empty) with the brush.
void fillAround(HDC dc, const RECT& area, const RECT& covered, HBRUSH brush) {
  if (empty(covered)) {
    FillRect(dc, &area, brush);
    return;
  }
  const RECT parts[4] = {{area.left, area.top, area.right, covered.top},
                         {area.left, covered.bottom, area.right, area.bottom},
                         {area.left, covered.top, covered.left, covered.bottom},
                         {covered.right, covered.top, area.right, covered.bottom}};
  for (const RECT& part : parts)
    if (!empty(part)) FillRect(dc, &part, brush);
}

int32_t drawPage(HDC dc, int32_t handle, int32_t view, int32_t x, int32_t y, const RECT& area,
                 VyxpOverlayPlace& place) {
  auto page = get<Page>(handle);
  if (!page) return VYXP_ERR_HANDLE;
  Adjust adjust;
  int32_t rc = adjustments(view, adjust);
  if (rc < 0) return rc;
  int32_t background = 0, onebit = 0;
  const bool hasBackground = view != 0 && VyxpViewGet(view, VYXP_VIEW_BACKGROUND, 0, &background) == 0;
  if (view != 0) VyxpViewGet(view, VYXP_VIEW_ONEBIT, 0, &onebit);

  Format format;
  int32_t outW = 0, outH = 0;
  {
    std::lock_guard<std::mutex> guard(page->lock);
    Raster r;
    rc = raster(*page, r);
    if (rc < 0) return rc;
    format = r.format;
    outputSize(format, adjust, outW, outH);
  }
  // Where the output image lies on the device, and the part of it to draw.
  const int64_t left = int64_t{x} - adjust.posX, top = int64_t{y} - adjust.posY;
  const RECT image{static_cast<LONG>(std::clamp<int64_t>(left, INT32_MIN, INT32_MAX)),
                   static_cast<LONG>(std::clamp<int64_t>(top, INT32_MIN, INT32_MAX)),
                   static_cast<LONG>(std::clamp<int64_t>(left + outW, INT32_MIN, INT32_MAX)),
                   static_cast<LONG>(std::clamp<int64_t>(top + outH, INT32_MIN, INT32_MAX))};
  place.x = image.left;
  place.y = image.top;
  place.scaleXNum = adjust.scaleXNum;
  place.scaleXDen = adjust.scaleXDen;
  place.scaleYNum = adjust.scaleYNum;
  place.scaleYDen = adjust.scaleYDen;
  place.clip = area;
  RECT covered = intersect(area, image);
  if (empty(covered)) covered = RECT{0, 0, 0, 0};

  if (hasBackground) {
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(background) & 0xFFFFFF);
    if (!brush) return VYXP_ERR_STATE;
    fillAround(dc, area, covered, brush);
    DeleteObject(brush);
  }
  if (empty(covered)) return 0;

  const Form form = formOf(format, onebit);
  const int32_t w = covered.right - covered.left, h = covered.bottom - covered.top;
  const int32_t stride = static_cast<int32_t>((int64_t{w} * form.bits + 31) / 32 * 4);
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * static_cast<size_t>(h));
  // The render window is relative to the view's position.
  const RECT window{covered.left - x, covered.top - y, covered.right - x, covered.bottom - y};
  rc = VyxpRender(handle, view, VYXP_DRAW_PREVIEW, &window, bits.data(), stride, 0, form.mode);
  if (rc < 0) return rc;

  // A top-down bitmap with a gray ramp (8 bits) or white and black (1 bit:
  // a set bit is black).
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  auto* header = reinterpret_cast<BITMAPINFO*>(info.data());
  header->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  header->bmiHeader.biWidth = w;
  header->bmiHeader.biHeight = -h;
  header->bmiHeader.biPlanes = 1;
  header->bmiHeader.biBitCount = static_cast<WORD>(form.bits);
  header->bmiHeader.biCompression = BI_RGB;
  auto* colours = reinterpret_cast<RGBQUAD*>(info.data() + sizeof(BITMAPINFOHEADER));
  if (form.bits == 8) {
    header->bmiHeader.biClrUsed = 256;
    for (int i = 0; i < 256; ++i) colours[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  } else if (form.bits == 1) {
    header->bmiHeader.biClrUsed = 2;
    colours[0] = RGBQUAD{255, 255, 255, 0};
    colours[1] = RGBQUAD{0, 0, 0, 0};
  }
  if (SetDIBitsToDevice(dc, covered.left, covered.top, static_cast<DWORD>(w), static_cast<DWORD>(h), 0, 0, 0,
                        static_cast<UINT>(h), bits.data(), header, DIB_RGB_COLORS) != h)
    return VYXP_ERR_STATE;
  return 0;
}

// Calls the overlay's function with the device context clipped to what the
// drawing touched.
int32_t drawOverlay(HDC dc, const VyxpOverlay& overlay, const VyxpOverlayPlace& place) {
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, place.clip.left, place.clip.top, place.clip.right, place.clip.bottom);
  auto function = reinterpret_cast<VyxpOverlayFunction>(overlay.function);
  const int32_t rc = function(dc, overlay.item, overlay.mode, &place);
  if (saved) RestoreDC(dc, saved);
  return rc < 0 ? rc : 0;
}

}  // namespace

VYX_EXPORT int32_t VyxpDraw(HWND window, HDC dc, int32_t page, int32_t view, int32_t x, int32_t y, const RECT* rect,
                            const RECT* clip, intptr_t, uint32_t, intptr_t, const VyxpOverlay* overlay) {
  if (!dc || !rect) return VYXP_ERR_VALUE;
  RECT area = clip ? intersect(*rect, *clip) : *rect;
  if (empty(area)) return get<Page>(page) ? 0 : VYXP_ERR_HANDLE;
  VyxpOverlayPlace place{};
  place.window = window;
  try {
    const int32_t rc = drawPage(dc, page, view, x, y, area, place);
    if (rc < 0) return rc;
  } catch (const std::bad_alloc&) {
    return VYXP_ERR_MEMORY;
  }
  return overlay && overlay->function ? drawOverlay(dc, *overlay, place) : 0;
}
