// The pan window's geometry: page dimensions, the pan and view scales, the
// view rectangle and the aspect adjustment of a proposed size.
#include <algorithm>

#include "pan.h"
#include "qorb/tagnames.h"

namespace panview {
namespace {

// Values of TAG_SCALE_X that viewScales picks out in its switch; any other value is used directly
// as a packed ratio.
constexpr int32_t kFitWidth = 0, kFitWindow = 1, kFitHeight = 3, kOneToOne = 0x10001;

// Held in 64 bits so that the products in viewRectangle are formed wide before they are divided.
struct Ratio {
  int64_t n, d;
};
Ratio unpack(int32_t packed) {
  Ratio r{VyxpRationalNumerator(packed), VyxpRationalDenominator(packed)};
  // A view scale of 0/x or x/0 would divide by zero: taken as 1/1.
  if (r.n == 0 || r.d == 0) r = Ratio{1, 1};
  return r;
}

// A page dimension that is not positive counts as 1000.
int32_t orThousand(int32_t v) { return v > 0 ? v : 1000; }

}  // namespace

// The page may come straight from pageImage or through the callbacks, but the callback route
// counts only when both fetch and release are set. Callers that get false carry on with a 1000 by
// 1000 page.
bool usableSource(const VyxPan& pan) {
  return pan.parent && pan.view && pan.pageMemory &&
         (pan.pageImage || (pan.sourceA && pan.fetch && pan.release));
}

// An image set by the application wins and no callback runs. Otherwise the fetched flag records
// that the page is borrowed, so each call must be paired with releasePage.
SourcePage fetchPage(const VyxPan& pan) {
  SourcePage s;
  s.page = pan.pageImage;
  if (!s.page && pan.sourceA && pan.fetch) {
    int32_t page = 0;
    auto fetch = reinterpret_cast<VyxPanFetchProc>(pan.fetch);
    // A result of 0 with no image still counts as failure, leaving page at 0 and nothing to
    // release.
    if (fetch(pan.sourceA, static_cast<int16_t>(pan.sourceB), &page) == 0 && page) {
      s.page = page;
      s.fetched = true;
    }
  }
  return s;
}

// Only a fetched page goes back through the callback; the application's own pageImage is left
// alone. Clearing the record makes a second call harmless.
void releasePage(const VyxPan& pan, SourcePage& page) {
  if (page.fetched && pan.release)
    reinterpret_cast<VyxPanReleaseProc>(pan.release)(pan.sourceA, static_cast<int16_t>(pan.sourceB), 0);
  page = SourcePage{};
}

// On failure the outputs stay untouched, so callers preset their defaults first.
bool pageDimensions(const VyxPan& pan, int32_t page, int32_t& width, int32_t& height) {
  const Runtime* rt = runtime();
  if (!rt || !page) return false;
  int32_t orientation = 1, w = 0, l = 0;
  if (pan.pageMemory) rt->viewGet(pan.pageMemory, TAG_ORIENTATION, pan.pageIndex, &orientation);
  if (rt->pageGet(page, TAG_IMAGEWIDTH, &w) != 0 || rt->pageGet(page, TAG_IMAGELENGTH, &l) != 0) return false;
  const bool turned = orientation == 2 || orientation == 4 || orientation == 6 || orientation == 8;
  // A turned page swaps its sides: stored as 2560 by 3300, it measures 3300 by 2560.
  width = turned ? l : w;
  height = turned ? w : l;
  return true;
}

// Fetches and releases the page within the call, so the application's callbacks can run at each
// measurement. The defaults stand when no page can be had.
void sourceDimensions(const VyxPan& pan, int32_t& width, int32_t& height) {
  width = 2560;
  height = 3300;
  SourcePage s = fetchPage(pan);
  int32_t w = 0, h = 0;
  if (s.page && pageDimensions(pan, s.page, w, h)) {
    width = w;
    height = h;
  }
  releasePage(pan, s);
}

// The override is read through its pointer at every call, so the application must keep that
// rectangle alive while it is set.
SIZE viewSize(const VyxPan& pan) {
  RECT r{0, 0, 0, 0};
  if (pan.viewRectOverride)
    r = *reinterpret_cast<const RECT*>(pan.viewRectOverride);
  else if (pan.view)
    GetClientRect(hwndOf(pan.view), &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// The stored size serves only until the window exists; after that the real client area counts.
SIZE clientSize(const VyxPan& pan) {
  RECT r{0, 0, pan.width, pan.height};
  if (pan.window) GetClientRect(hwndOf(pan.window), &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// A zero side borrows the other one, so neither ratio gets a zero denominator. A 256 by 330 client
// over a 2560 by 3300 page gives one tenth both ways.
void panScales(const Runtime& rt, SIZE client, int32_t pageWidth, int32_t pageHeight, int32_t& sx, int32_t& sy) {
  if (pageWidth == 0 && pageHeight == 0) pageWidth = pageHeight = 1000;
  if (pageWidth == 0) pageWidth = pageHeight;
  if (pageHeight == 0) pageHeight = pageWidth;
  sx = rt.rational(client.cx, pageWidth, 1);
  sy = rt.rational(client.cy, pageHeight, 1);
}

void viewScales(const Runtime& rt, const VyxPan& pan, SIZE view, int32_t pageWidth, int32_t pageHeight, int32_t& vx,
                int32_t& vy) {
  // A scale the page memory does not hold draws the page as it is (1/1).
  int32_t scale = kOneToOne;
  rt.viewGet(pan.pageMemory, TAG_SCALE_X, pan.pageIndex, &scale);
  const int32_t toWidth = rt.rational(view.cx, pageWidth, 1), toHeight = rt.rational(view.cy, pageHeight, 1);
  switch (scale) {
    case kFitWidth:
      vx = vy = toWidth;
      break;
    case kFitHeight:
      vx = vy = toHeight;
      break;
    // For an 800 by 600 view of a 2560 by 3300 page, 800 * 3300 exceeds 600 * 2560, so the height
    // ratio is the smaller and the whole page fits.
    case kFitWindow: {
      // The smaller of the two, compared by cross-multiplying.
      const uint64_t a = uint64_t{VyxpRationalNumerator(toWidth)} * VyxpRationalDenominator(toHeight);
      const uint64_t b = uint64_t{VyxpRationalNumerator(toHeight)} * VyxpRationalDenominator(toWidth);
      vx = vy = a <= b ? toWidth : toHeight;
      break;
    }
    case kOneToOne:
      vx = vy = rt.rational(100, 100, 1);
      break;
    default:
      vx = scale;
      // Preset so that the vertical scale follows the horizontal one if the next call stores
      // nothing.
      vy = scale;
      rt.viewGet(pan.pageMemory, TAG_SCALE_Y, pan.pageIndex, &vy);
      break;
  }
}

// Scroll positions are in view pixels, so they are divided by the view scale and then multiplied
// by the pan scale. At view scale 1/2 and pan scale 1/10, position 400 is page pixel 800 and pan
// pixel 80; a view 800 wide covers 1600 page pixels, or 160 in the pan window. The result is not
// clipped to the client area.
RECT viewRectangle(const Runtime& rt, const VyxPan& pan, int32_t sx, int32_t sy, int32_t pageWidth,
                   int32_t pageHeight) {
  const SIZE view = viewSize(pan);
  int32_t vxPacked = 0, vyPacked = 0;
  viewScales(rt, pan, view, pageWidth, pageHeight, vxPacked, vyPacked);
  const Ratio vx = unpack(vxPacked), vy = unpack(vyPacked), px = unpack(sx), py = unpack(sy);
  int32_t xpos = 0, ypos = 0;
  rt.viewGet(pan.pageMemory, TAG_XPOSITION, pan.pageIndex, &xpos);
  rt.viewGet(pan.pageMemory, TAG_YPOSITION, pan.pageIndex, &ypos);
  // Page pixels of the scroll position, then pan pixels; each division
  // truncates.
  const int64_t left = px.n * (int64_t{xpos} * vx.d / vx.n) / px.d;
  const int64_t top = py.n * (int64_t{ypos} * vy.d / vy.n) / py.d;
  // The view's size in page pixels, then in pan pixels, each rounded.
  const int32_t width = mulDivRound(mulDivRound(view.cx, vx.d, vx.n), px.n, px.d);
  const int32_t height = mulDivRound(mulDivRound(view.cy, vy.d, vy.n), py.n, py.d);
  RECT r;
  r.left = static_cast<LONG>(left);
  r.top = static_cast<LONG>(top);
  r.right = r.left + width;
  r.bottom = r.top + height;
  return r;
}

// Refreshes the rectangle without painting; paint does the same itself when full is set, from the
// page it has already fetched.
void updateViewRectangle(VyxPan& pan) {
  const Runtime* rt = runtime();
  if (!rt) return;
  int32_t pw = 1000, ph = 1000;
  if (usableSource(pan)) sourceDimensions(pan, pw, ph);
  int32_t sx = 0, sy = 0;
  panScales(*rt, clientSize(pan), pw, ph, sx, sy);
  pan.viewRect = viewRectangle(*rt, pan, sx, sy, pw, ph);
}

namespace {

// The client size of the page's aspect ratio for a proposal: following the
// side that changed alone, else enclosing the proposal.
SIZE fitAspect(SIZE proposal, bool widthChanged, bool heightChanged, int32_t pw, int32_t ph) {
  SIZE s = proposal;
  // With a 2560 by 3300 page, a proposal of 256 by 400 becomes 256 by 330 if only the width
  // changed. If both or neither changed, the height is the larger demand and the result is 310 by
  // 400.
  const bool heightBased = heightChanged && !widthChanged   ? true
                           : widthChanged && !heightChanged ? false
                           : int64_t{proposal.cy} * pw > int64_t{proposal.cx} * ph;
  if (heightBased)
    s.cx = mulDivRound(proposal.cy, pw, ph);
  else
    s.cy = mulDivRound(proposal.cx, ph, pw);
  return s;
}

}  // namespace

// Takes and returns an outer size but works on the client size, since only that must match the
// page. Once sizeAdjusted is set, proposals pass unchanged until it is cleared.
SIZE adjustSize(VyxPan& pan, SIZE outer) {
  if (pan.sizeAdjusted) return outer;
  const int fx = 2 * frameWidth();
  SIZE client{outer.cx - fx, clientHeight(outer.cy)};
  int32_t pw = 1000, ph = 1000;
  if (usableSource(pan)) sourceDimensions(pan, pw, ph);
  // Keeps zero or negative sides out of the divisions in fitAspect.
  pw = orThousand(pw);
  ph = orThousand(ph);
  // The size stored by the last adjustment tells which side has been changed.
  SIZE fitted = fitAspect(client, client.cx != pan.width, client.cy != pan.height, pw, ph);
  // At least the minimum tracking size: the proposal raised and enclosed.
  const int minW = GetSystemMetrics(SM_CXMINTRACK), minH = GetSystemMetrics(SM_CYMINTRACK);
  if (fitted.cx + fx < minW || outerHeight(fitted.cy) < minH) {
    const SIZE raised{std::max<LONG>(fitted.cx, minW - fx), std::max<LONG>(fitted.cy, clientHeight(minH))};
    fitted = fitAspect(raised, true, true, pw, ph);
  }
  // At most 90 % of the work area, the other side following.
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  const LONG maxW = (work.right - work.left) * 9 / 10, maxH = (work.bottom - work.top) * 9 / 10;
  // Applied after the minimum, so the upper limit wins. Width goes first; a later cut in height
  // only narrows the window further, so the width limit still holds.
  if (fitted.cx + fx > maxW) {
    fitted.cx = maxW - fx;
    fitted.cy = mulDivRound(fitted.cx, ph, pw);
  }
  if (outerHeight(fitted.cy) > maxH) {
    fitted.cy = clientHeight(maxH);
    fitted.cx = mulDivRound(fitted.cy, pw, ph);
  }
  pan.width = fitted.cx;
  pan.height = fitted.cy;
  pan.sizeAdjusted = 1;
  return SIZE{fitted.cx + fx, outerHeight(fitted.cy)};
}

}  // namespace panview
