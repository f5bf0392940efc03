// The preview image window's model: area geometry, storing areas, hit
// testing, the next area and the operations on areas.
#include "sdklib/previmg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "qorb/tagnames.h"
#include "sdklib/choice.h"
#include "sdklib/driverbase.h"
#include "sdklib/prevpaint.h"
#include "sdklib/ruler.h"
#include "sdklib/localize.h"
#include "sdklib/stdtags.h"
#include "sdklib/tag.h"
#include "win32/format.h"
#include "win32/msgbox.h"
#include "win32/ui/gdi.h"
#include "win32/system.h"
#include "win32/ui/controls.h"
#include "win32/ui/user.h"
#include "kitshared.h"

namespace {

using sdkkit::LongOf;
using sdkkit::kTagZoom;

// a / b rounded: (a + b / 2) / b.
int64_t Round(int64_t a, int64_t b) { return (a + b / 2) / b; }

// Left and top belong to the rectangle, right and bottom do not. An empty rectangle therefore
// holds no point, and two areas that touch never both claim the pixel at their common edge.
bool Inside(const RECT& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
bool InBox(int32_t x, int32_t y, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  return x >= x0 && x < x1 && y >= y0 && y < y1;
}

void ErrorBox(int code, const char* caption) {
  const std::string text = win32::format("VyxErr: Error %x", code);
  MessageBoxA(nullptr, text.c_str(), caption, MB_OK);
}

// A missing tag reads as 0/0. The zero denominator is the signal the geometry code tests for:
// GetAreaRect then reports no rectangle and StoreAreaRect declines to store.
SDKRatC RatOf(SDKTagBaseC* tag) { return tag ? tag->GetRational(0) : SDKRatC::Raw(0, 0); }

// The last choice of a tag (0 without the tag or its choices).
int32_t LastLong(SDKTagBaseC* tag) {
  if (!tag) return 0;
  ChoiceSetOwner choice(tag->GetChoice());
  // Without choices the limit is 0, so CanAddWindow and CanAddSubWindow, which compare a next
  // number of 1 or more with it, refuse to add anything.
  return choice ? choice->GetLong(SDK_POS_LAST) : 0;
}
SDKRatC LastRational(SDKTagBaseC* tag) {
  if (!tag) return SDKRatC();
  ChoiceSetOwner choice(tag->GetChoice());
  return choice ? choice->GetRational(SDK_POS_LAST) : SDKRatC();
}

// Window and SubWindow saved on their tags' stacks for a scope and put back
// at its end (nothing in single-area mode).
class SelectionScope {
 public:
  // With active false both pointers stay null, and neither the constructor nor the destructor
  // touches a tag. Scopes nest: PaintWindows holds one while GetAreaRect opens its own for each
  // area it measures, so every save must be matched by exactly one restore, in reverse order.
  SelectionScope(SDKDriverBaseC* d, bool active) : m_pWindow(active ? d->m_pWindowTag : nullptr),
                                                   m_pSub(active ? d->m_pSubWindowTag : nullptr) {
    if (m_pWindow) m_pWindow->SaveValue();
    if (m_pSub) m_pSub->SaveValue();
  }
  ~SelectionScope() {
    // Destructors are noexcept by default, so an exception that got out of here would end the
    // program. Tag code reports errors by throwing an int, and this may already run during the
    // unwinding of such a throw.
    try {
      if (m_pWindow) m_pWindow->RestoreValue();
      if (m_pSub) m_pSub->RestoreValue();
    } catch (...) {
      // A put-back that fails leaves the selection as it is.
    }
  }
  // A copy would restore the same saved value a second time and pop an entry that belongs to an
  // outer scope.
  SelectionScope(const SelectionScope&) = delete;
  SelectionScope& operator=(const SelectionScope&) = delete;

 private:
  SDKTagBaseC* m_pWindow;
  SDKTagBaseC* m_pSub;
};

}  // namespace

// Each handle is a box of 6 by 6 pixels that reaches 2 pixels outside the rectangle. These boxes
// must stay equal to the ones DrawHandles paints. Corners are tested before edge middles, so on an
// area so small that boxes overlap the corner wins. For 0, 0, 100, 50 the top handle covers x 47
// to 52 and y -2 to 3.
uint32_t SDKHitHandle(const RECT& r, int32_t x, int32_t y) {
  const int32_t l = r.left, t = r.top, rt = r.right, b = r.bottom;
  const int32_t mx = l + (rt - l) / 2, my = t + (b - t) / 2;
  if (InBox(x, y, l - 2, l + 4, t - 2, t + 4)) return SDK_HIT_TOPLEFT;
  if (InBox(x, y, rt - 4, rt + 2, t - 2, t + 4)) return SDK_HIT_TOPRIGHT;
  if (InBox(x, y, l - 2, l + 4, b - 4, b + 2)) return SDK_HIT_BOTTOMLEFT;
  if (InBox(x, y, rt - 4, rt + 2, b - 4, b + 2)) return SDK_HIT_BOTTOMRIGHT;
  if (InBox(x, y, mx - 3, mx + 3, t - 2, t + 4)) return SDK_HIT_TOP;
  if (InBox(x, y, mx - 3, mx + 3, b - 4, b + 2)) return SDK_HIT_BOTTOM;
  if (InBox(x, y, l - 2, l + 4, my - 3, my + 3)) return SDK_HIT_LEFT;
  if (InBox(x, y, rt - 4, rt + 2, my - 3, my + 3)) return SDK_HIT_RIGHT;
  return 0;
}

// The border is a strip 3 pixels wide just inside the rectangle, so points outside it never match.
// Strips overlap in the corners, and the order of the tests decides: the top left 3 by 3 pixels
// count as top, the bottom left ones as left.
uint32_t SDKHitBorder(const RECT& r, int32_t x, int32_t y) {
  if (InBox(x, y, r.left, r.right, r.top, r.top + 3)) return SDK_HIT_BORDER_TOP;
  if (InBox(x, y, r.left, r.left + 3, r.top, r.bottom)) return SDK_HIT_BORDER_LEFT;
  if (InBox(x, y, r.left, r.right, r.bottom - 3, r.bottom)) return SDK_HIT_BORDER_BOTTOM;
  if (InBox(x, y, r.right - 3, r.right, r.top, r.bottom)) return SDK_HIT_BORDER_RIGHT;
  return 0;
}

// --- Geometry ------------------------------------------------------------------------

void SDKPrevImgC::Select(int32_t area, int32_t sub) {
  // Moves only the selection on the tags, not m_lCurrentArea or m_lCurrentSub. A caller that means
  // a lasting change sets those as well; one that only wants to read or write another area's
  // values wraps the call in a SelectionScope. Front areas are positive, back areas negative, 0
  // stands for both sides, and sub 0 means the scan area itself.
  SDKDriverBaseC* d = Driver();
  if (d->m_pWindowTag) d->m_pWindowTag->SetLong(0, area);
  if (d->m_pSubWindowTag) d->m_pSubWindowTag->SetLong(0, sub);
}

void SDKPrevImgC::Refresh() { Driver()->UpdateControls(1); }

int32_t SDKPrevImgC::FrontCount() { return LongOf(Driver()->m_pWindowCountFrontTag); }
int32_t SDKPrevImgC::BackCount() { return LongOf(Driver()->m_pWindowCountBackTag); }
int32_t SDKPrevImgC::SubCount() { return LongOf(Driver()->m_pSubWindowCountTag); }

// With two front areas and one back area the list is 1, 2, -1. The order matters: HitTestAreas
// lets the first border found win, and InvalidateChangedAreas compares two snapshots entry by
// entry. Area 0 is never listed.
std::vector<int32_t> SDKPrevImgC::ScanAreas() {
  std::vector<int32_t> areas;
  for (int32_t a = 1; a <= FrontCount(); ++a) areas.push_back(a);
  for (int32_t a = 1; a <= BackCount(); ++a) areas.push_back(-a);
  return areas;
}

// Turns the inch tags of an area into page pixels: resolution times inches. The position is cut
// off but the size is rounded: at 100 dpi, 5/8 inch gives 62 as a position and 63 as a size. For a
// settings area the result is relative to its scan area. In single mode nothing is selected, so
// area and sub have no effect.
bool SDKPrevImgC::GetAreaRect(int32_t area, int32_t sub, RECT& rect) {
  SDKDriverBaseC* d = Driver();
  SelectionScope scope(d, !Single());
  if (!Single()) Select(area, sub);
  const SDKRatC x = RatOf(d->m_pXResolutionTag), y = RatOf(d->m_pYResolutionTag);
  const SDKRatC px = RatOf(d->m_pXPositionInchTag), py = RatOf(d->m_pYPositionInchTag);
  const SDKRatC w = RatOf(d->m_pImageWidthInchTag), l = RatOf(d->m_pImageLengthInchTag);
  const int64_t dpx = int64_t{x.den} * px.den, dpy = int64_t{y.den} * py.den;
  const int64_t dw = int64_t{x.den} * w.den, dl = int64_t{y.den} * l.den;
  // Any missing tag ends here, since RatOf gave it a zero denominator. The scope still puts the
  // selection back on this early return.
  if (dpx == 0 || dpy == 0 || dw == 0 || dl == 0) return false;
  const int64_t left = int64_t{x.num} * px.num / dpx, top = int64_t{y.num} * py.num / dpy;
  rect.left = static_cast<LONG>(left);
  rect.top = static_cast<LONG>(top);
  rect.right = static_cast<LONG>(left + Round(int64_t{x.num} * w.num, dw));
  rect.bottom = static_cast<LONG>(top + Round(int64_t{y.num} * l.num, dl));
  return true;
}

// Scales page pixels to the client size, rounding each edge by itself. A page 1700 wide shown in
// 400 pixels maps edge 426 to (400 * 426 + 850) / 1700 = 100. Because edges round separately, the
// same page width can differ by a pixel in the client from one position to the next.
bool SDKPrevImgC::PageToClient(const RECT& page, RECT& client) const {
  const int64_t pw = m_pHost->m_dwPageWidth, pl = m_pHost->m_dwPageLength;
  const int64_t cw = m_lClientWidth, ch = m_lClientHeight;
  if (pw == 0 || pl == 0 || cw <= 0 || ch <= 0) return false;
  client.left = static_cast<LONG>((cw * page.left + pw / 2) / pw);
  client.right = static_cast<LONG>((cw * page.right + pw / 2) / pw);
  client.top = static_cast<LONG>((ch * page.top + pl / 2) / pl);
  client.bottom = static_cast<LONG>((ch * page.bottom + pl / 2) / pl);
  return true;
}

// The way back from PageToClient, with the result kept on the page. With keepSize the size is
// taken from m_rcLastArea instead of from the client rectangle, so the caller must have filled
// that with GetAreaRect just before. A move then cannot make the area grow or shrink through
// repeated rounding.
bool SDKPrevImgC::ClientToPage(const RECT& client, bool keepSize, RECT& page) const {
  const int64_t pw = m_pHost->m_dwPageWidth, pl = m_pHost->m_dwPageLength;
  const int64_t cw = m_lClientWidth, ch = m_lClientHeight;
  if (pw == 0 || pl == 0 || cw <= 0 || ch <= 0) return false;
  int64_t width, height;
  if (keepSize) {
    width = m_rcLastArea.right - m_rcLastArea.left;
    height = m_rcLastArea.bottom - m_rcLastArea.top;
  } else {
    width = std::min(pw, ((client.right - client.left) * pw + cw / 2) / cw);
    height = std::min(pl, ((client.bottom - client.top) * pl + ch / 2) / ch);
  }
  int64_t left = std::max<int64_t>(0, (client.left * pw + cw / 2) / cw);
  // An area that would stick out is pushed back rather than cut: on a page 1000 wide, left 900
  // with width 200 becomes left 800. The max keeps left at 0 when the area is wider than the page.
  if (left + width > pw) left = std::max<int64_t>(0, pw - width);
  int64_t top = std::max<int64_t>(0, (client.top * pl + ch / 2) / ch);
  if (top + height > pl) top = std::max<int64_t>(0, pl - height);
  page.left = static_cast<LONG>(left);
  page.top = static_cast<LONG>(top);
  page.right = static_cast<LONG>(left + width);
  page.bottom = static_cast<LONG>(height >= pl ? pl : top + height);
  return true;
}

// Gives an area's rectangle in window coordinates. A settings area is stored relative to its scan
// area, so both are converted and the scan area's client origin is added. It returns false if
// either conversion fails, and client may already have been written by then.
bool SDKPrevImgC::GetClientRect(int32_t area, int32_t sub, RECT& client) {
  RECT page;
  if (!GetAreaRect(area, sub, page) || !PageToClient(page, client)) return false;
  if (sub == 0) return true;
  RECT scan;
  if (!GetAreaRect(area, 0, page) || !PageToClient(page, scan)) return false;
  client.left += scan.left;
  client.right += scan.left;
  client.top += scan.top;
  client.bottom += scan.top;
  return true;
}

// Writes position and size in inches to whichever area is selected on the tags, so the caller
// selects first. Pixels become inches as pixel * den / num of the resolution, which means the
// numerators must not be 0; StoreAreaRect checks that. With snap, Units chooses the grid: 1 for
// eighths of an inch, 2 for millimetres, 3 for 72nds of an inch.
void SDKPrevImgC::WriteRationals(const RECT& page, bool snap, int32_t units, uint32_t flags) {
  SDKDriverBaseC* d = Driver();
  const SDKRatC x = RatOf(d->m_pXResolutionTag), y = RatOf(d->m_pYResolutionTag);
  struct Axis {
    int64_t n, d, low, high;
  } axes[2] = {{x.num, x.den, page.left, page.right}, {y.num, y.den, page.top, page.bottom}};
  SDKRatC position[2], size[2];
  for (int i = 0; i < 2; ++i) {
    const Axis& a = axes[i];
    int64_t pn, pd, sn, sd;
    if (snap && units == 1) {
      // Both values go to the nearest eighth. At 300 dpi, pixel 100 gives (800 + 150) / 300 = 3,
      // so 3/8 inch, which is pixel 112.5.
      pn = Round(a.low * a.d * 8, a.n), sn = Round((a.high - a.low) * a.d * 8, a.n), pd = sd = 8;
    } else if (snap && units == 2) {
      // Ten 254ths of an inch are one millimetre, so values are kept as multiples of 10 over 254.
      // The position goes down and the size goes up to a whole millimetre: at 300 dpi, 100 pixels
      // are 85/254, stored as 80/254 for a position and 90/254 for a size.
      pn = Round(a.low * a.d * 254, a.n) / 10 * 10;
      sn = (Round((a.high - a.low) * a.d * 254, a.n) + 9) / 10 * 10;
      pd = sd = 254;
    } else if (snap && units == 3) {
      // The position is rounded down and the size up, the minus 1 and plus 1 making a ceiling for
      // sizes above 0. At 300 dpi, 101 pixels are 24.24 units: 24 as a position, 25 as a size.
      pn = a.low * a.d * 72 / a.n, sn = ((a.high - a.low) * a.d * 72 - 1) / a.n + 1, pd = sd = 72;
    } else {
      // Exact (also for Units 0 and values other than 1 to 3).
      pn = a.d * a.low, pd = a.n, sn = a.d * (a.high - a.low), sd = a.n;
    }
    position[i].AssignReduced(SDKRatC::Wide(pn, pd));
    if (!snap && i == 0 && (flags & 0xFF) == 0 && position[i].den != 0) {
      // The left edge moved: keep the right edge where it was.
      const int64_t back = a.n * position[i].num / (a.d * position[i].den);
      if (back != a.low) sn = a.d * (a.high - back);
    }
    size[i].AssignReduced(SDKRatC::Wide(sn, sd));
  }
  SDKTagBaseC* tags[4] = {d->m_pXPositionInchTag, d->m_pYPositionInchTag, d->m_pImageWidthInchTag,
                          d->m_pImageLengthInchTag};
  const SDKRatC values[4] = {position[0], position[1], size[0], size[1]};
  for (int i = 0; i < 4; ++i)
    if (tags[i]) tags[i]->SetRational(0, values[i].num, values[i].den);
}

// Stores a rectangle in page pixels, relative to the scan area when sub is not 0. It returns false
// and writes nothing if a resolution is missing or zero, because WriteRationals divides by it. In
// single mode the values go to the tags as they are currently selected.
bool SDKPrevImgC::StoreAreaRect(const RECT& page, int32_t area, int32_t sub, uint32_t flags) {
  SDKDriverBaseC* d = Driver();
  const SDKRatC x = RatOf(d->m_pXResolutionTag), y = RatOf(d->m_pYResolutionTag);
  if (x.num == 0 || y.num == 0 || x.den == 0 || y.den == 0) return false;
  // This scope also undoes the selections FitSettingsAreas makes for each settings area; that
  // method has no scope of its own.
  SelectionScope scope(d, !Single());
  if (!Single()) Select(area, sub);
  const int32_t units = LongOf(d->m_pUnitsTag);
  // Units 0 switches snapping off even when the SnapCoords tag is on.
  const bool snap = LongOf(d->m_pSnapCoordsTag) != 0 && units != 0;
  WriteRationals(page, snap, units, flags);
  // Settings areas must lie inside their scan area, so a changed scan area has them refitted. This
  // has to follow WriteRationals, because the fitting reads the new width and length back from the
  // tags.
  if (sub == 0 && !Single() && SubCount() >= 1) FitSettingsAreas(area, page, snap, units);
  return true;
}

// Pulls each settings area back inside its scan area. On entry the scan area itself must be
// selected, since its size and settings count are read before the loop; on return the last
// settings area is selected, and the caller's scope puts that right.
void SDKPrevImgC::FitSettingsAreas(int32_t area, const RECT& page, bool snap, int32_t units) {
  SDKDriverBaseC* d = Driver();
  const SDKRatC x = RatOf(d->m_pXResolutionTag), y = RatOf(d->m_pYResolutionTag);
  const SDKRatC areaW = RatOf(d->m_pImageWidthInchTag), areaL = RatOf(d->m_pImageLengthInchTag);
  const int32_t count = SubCount();
  for (int32_t s = 1; s <= count; ++s) {
    Select(area, s);
    SDKRatC px = RatOf(d->m_pXPositionInchTag), py = RatOf(d->m_pYPositionInchTag);
    SDKRatC w = RatOf(d->m_pImageWidthInchTag), l = RatOf(d->m_pImageLengthInchTag);
    if (snap) {
      const int64_t dpx = int64_t{x.den} * px.den, dpy = int64_t{y.den} * py.den;
      const int64_t dw = int64_t{x.den} * w.den, dl = int64_t{y.den} * l.den;
      if (dpx == 0 || dpy == 0 || dw == 0 || dl == 0) continue;
      // The snapped case works in absolute page pixels: the relative position is moved by the scan
      // area's origin, trimmed to its edges, and made relative again before it is written.
      int64_t left = page.left + int64_t{x.num} * px.num / dpx, top = page.top + int64_t{y.num} * py.num / dpy;
      int64_t right = left + int64_t{x.num} * w.num / dw, bottom = top + int64_t{y.num} * l.num / dl;
      right = std::min<int64_t>(right, page.right);
      bottom = std::min<int64_t>(bottom, page.bottom);
      left = std::max<int64_t>(left, page.left);
      top = std::max<int64_t>(top, page.top);
      // Trimming can leave nothing of a settings area that lay outside, so at least 20 pixels are
      // kept at the nearer edge. With a scan area from 100 to 500, a settings area starting at 600
      // ends up as 480 to 500.
      if (left + 20 > page.right) left = page.right - 20;
      if (top + 20 > page.bottom) top = page.bottom - 20;
      if (right - 20 < page.left) right = page.left + 20;
      if (bottom - 20 < page.top) bottom = page.top + 20;
      const RECT own{static_cast<LONG>(left - page.left), static_cast<LONG>(top - page.top),
                     static_cast<LONG>(right - page.left), static_cast<LONG>(bottom - page.top)};
      WriteRationals(own, true, units, 1);
    } else {
      // a/b > c/d by cross-multiplication in 64 bits.
      auto greater = [](const SDKRatC& a, const SDKRatC& b) { return int64_t{a.num} * b.den > int64_t{b.num} * a.den; };
      // The size is limited before the position, because the position limit uses the final size.
      // In a scan area 4 inches wide, a settings area 5 inches wide becomes 4 inches at position
      // 0, and one of 3 inches at position 2 moves to position 1.
      if (greater(w, areaW)) w = areaW;
      if (greater(l, areaL)) l = areaL;
      if (greater(px + w, areaW)) px = areaW - w;
      if (greater(py + l, areaL)) py = areaL - l;
      SDKTagBaseC* tags[4] = {d->m_pXPositionInchTag, d->m_pYPositionInchTag, d->m_pImageWidthInchTag,
                              d->m_pImageLengthInchTag};
      const SDKRatC values[4] = {px, py, w, l};
      for (int i = 0; i < 4; ++i)
        if (tags[i]) tags[i]->SetRational(0, values[i].num, values[i].den);
    }
  }
}

// --- Hit testing ------------------------------------------------------------------------

int32_t SDKPrevImgC::HitTest(int32_t x, int32_t y, uint32_t& flags, RECT& hit, int32_t& sub) {
  flags = 0;
  sub = -1;
  // Mode 7 is colour picking, when no areas are painted and so none can be hit.
  if (m_lMode == 7) return SDK_NO_AREA;
  try {
    return HitTestAreas(x, y, flags, hit, sub);
  } catch (int code) {
    flags = 0;
    ErrorBox(code, "hitTest");
    return SDK_NO_AREA;
  }
}

// The tests run from the most specific target to the least, and the first match wins. Handles of
// the current areas come first because they stick out over their neighbours and would otherwise be
// lost to another area's border or inside.
int32_t SDKPrevImgC::HitTestAreas(int32_t x, int32_t y, uint32_t& flags, RECT& hit, int32_t& sub) {
  const int32_t current = m_lCurrentArea;
  RECT scan{};
  // The current area is measured once and used by steps 1, 3 and 6. If it has no rectangle those
  // steps are skipped, but other areas can still be found.
  const bool haveScan = GetClientRect(current, 0, scan);
  // 1. Handles of the current scan area.
  if (haveScan) {
    if (uint32_t h = SDKHitHandle(scan, x, y)) {
      flags = h | SDK_HIT_AREA | SDK_HIT_CURRENT;
      hit = scan;
      return current;
    }
  }
  // 2. Handles of the current settings area.
  RECT own{};
  if (!Single() && m_lCurrentSub != 0 && GetClientRect(current, m_lCurrentSub, own)) {
    if (uint32_t h = SDKHitHandle(own, x, y)) {
      flags = h | SDK_HIT_CURRENT | SDK_HIT_SUBAREA | SDK_HIT_CURRENT_SUB;
      hit = own;
      sub = m_lCurrentSub;
      return current;
    }
  }
  // 3. Borders of the current scan area.
  if (haveScan) {
    if (uint32_t b = SDKHitBorder(scan, x, y)) {
      flags = b | SDK_HIT_AREA | SDK_HIT_CURRENT;
      hit = scan;
      return current;
    }
  }
  if (!Single()) {
    // 4. Borders of the front, then the back areas.
    const std::vector<int32_t> areas = ScanAreas();
    for (int32_t a : areas) {
      RECT r;
      if (!GetClientRect(a, 0, r)) continue;
      if (uint32_t b = SDKHitBorder(r, x, y)) {
        flags = b | SDK_HIT_AREA | (a == current ? SDK_HIT_CURRENT : 0u);
        hit = r;
        return a;
      }
    }
    // 5. Borders of the settings areas of the current scan area.
    if (HitTestSubWindowBorder(x, y, flags, hit, sub)) return current;
  }
  // 6. Inside the current scan area enlarged by one pixel.
  if (haveScan) {
    // The extra pixel makes the edge easier to catch. The rectangle handed back is the real one,
    // because a drag starts from it.
    RECT grown{scan.left - 1, scan.top - 1, scan.right + 1, scan.bottom + 1};
    if (Inside(grown, x, y)) {
      flags = SDKHitHandle(grown, x, y) | SDK_HIT_AREA | SDK_HIT_CURRENT;
      hit = scan;
      return current;
    }
  }
  // 7. The smallest other area that holds the point.
  if (!Single()) {
    int32_t best = SDK_NO_AREA;
    int64_t bestSize = 0;
    const std::vector<int32_t> areas = ScanAreas();
    for (int32_t a : areas) {
      RECT r;
      if (a == current || !GetClientRect(a, 0, r) || !Inside(r, x, y)) continue;
      // Size here means width plus height, not surface: 50 by 50 (100) beats 100 by 10 (110). On a
      // tie the earlier area in ScanAreas order stays.
      const int64_t size = int64_t{r.right - r.left} + (r.bottom - r.top);
      if (best == SDK_NO_AREA || size < bestSize) {
        best = a;
        bestSize = size;
        hit = r;
      }
    }
    if (best != SDK_NO_AREA) {
      // Leaving out SDK_HIT_CURRENT matters: a button press on such an area makes it the current
      // one instead of starting a move.
      flags = SDK_HIT_AREA;
      return best;
    }
  }
  return SDK_NO_AREA;
}

// SubCount answers for the scan area selected on the tags, so this relies on the Window tag
// agreeing with m_lCurrentArea. An error is shown here and counts as no hit, after which
// HitTestAreas goes on with its later steps.
bool SDKPrevImgC::HitTestSubWindowBorder(int32_t x, int32_t y, uint32_t& flags, RECT& hit, int32_t& sub) {
  const int32_t current = m_lCurrentArea;
  try {
    for (int32_t s = 1; s <= SubCount(); ++s) {
      RECT r;
      if (!GetClientRect(current, s, r)) continue;
      if (uint32_t b = SDKHitBorder(r, x, y)) {
        flags = b | SDK_HIT_CURRENT | SDK_HIT_SUBAREA | (s == m_lCurrentSub ? SDK_HIT_CURRENT_SUB : 0u);
        hit = r;
        sub = s;
        return true;
      }
    }
  } catch (int code) {
    ErrorBox(code, "hitTestSubWindowBorder");
  }
  return false;
}

// Finds a settings area of the current scan area by its inside as well, which HitTest does not do.
// It returns the number, or -1 for none, in single mode and while colours are picked. The current
// settings area has first claim, then any border, then the smallest area that holds the point.
int32_t SDKPrevImgC::HitTestSubWindow(int32_t x, int32_t y, uint32_t& flags, RECT& hit) {
  flags = 0;
  if (Single() || m_lMode == 7) return -1;
  const int32_t count = SubCount();
  RECT r;
  if (m_lCurrentSub != 0 && GetClientRect(m_lCurrentArea, m_lCurrentSub, r)) {
    const RECT grown{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
    if (Inside(grown, x, y)) {
      flags = SDKHitHandle(r, x, y) | SDK_HIT_CURRENT | SDK_HIT_SUBAREA | SDK_HIT_CURRENT_SUB;
      hit = r;
      if (flags & SDK_HIT_HANDLES) return m_lCurrentSub;
      // No handle: a border of another settings area may still be meant.
      for (int32_t s = 1; s <= count; ++s) {
        RECT other;
        if (s == m_lCurrentSub || !GetClientRect(m_lCurrentArea, s, other)) continue;
        if (uint32_t b = SDKHitBorder(other, x, y)) {
          flags = b | SDK_HIT_CURRENT | SDK_HIT_SUBAREA;
          hit = other;
          return s;
        }
      }
      return m_lCurrentSub;
    }
  }
  for (int32_t s = 1; s <= count; ++s) {
    if (!GetClientRect(m_lCurrentArea, s, r)) continue;
    if (uint32_t b = SDKHitBorder(r, x, y)) {
      flags = b | SDK_HIT_CURRENT | SDK_HIT_SUBAREA | (s == m_lCurrentSub ? SDK_HIT_CURRENT_SUB : 0u);
      hit = r;
      return s;
    }
  }
  int32_t best = -1;
  int64_t bestSize = 0;
  for (int32_t s = 1; s <= count; ++s) {
    if (!GetClientRect(m_lCurrentArea, s, r) || !Inside(r, x, y)) continue;
    const int64_t size = int64_t{r.right - r.left} + (r.bottom - r.top);
    if (best == -1 || size < bestSize) {
      best = s;
      bestSize = size;
      hit = r;
    }
  }
  // Of the areas found by their inside, only the current one gets SDK_HIT_CURRENT. WM_MOUSEMOVE
  // needs that bit to start a drag, so pointing into another settings area moves nothing.
  if (best != -1)
    flags = best == m_lCurrentSub ? SDKHitHandle(hit, x, y) | SDK_HIT_CURRENT | SDK_HIT_SUBAREA | SDK_HIT_CURRENT_SUB
                                  : SDK_HIT_SUBAREA;
  return best;
}

// --- The next area ------------------------------------------------------------------------

void SDKPrevImgC::SelectNextWindow(bool forward, int32_t kind) {
  if (m_lCurrentArea == 0) return;
  SDKDriverBaseC* d = Driver();
  // The count read next must belong to the current scan area, so the tags are brought in line with
  // the members first.
  Select(m_lCurrentArea, m_lCurrentSub);
  const int32_t c = SubCount();
  auto setSub = [&](int32_t s) {
    if (d->m_pSubWindowTag) d->m_pSubWindowTag->SetLong(0, s);
    m_lCurrentSub = s;
  };
  auto switchArea = [&](bool fwd) {
    // The areas form a ring: the front ones upwards, then the back ones. With two of each, forward
    // runs 1, 2, -1, -2, 1 and backward runs the same ring the other way. A side without back
    // areas is skipped.
    const int32_t f = FrontCount(), k = BackCount(), a = m_lCurrentArea;
    int32_t next;
    if (fwd) {
      if (a >= 1 && a < f) next = a + 1;
      else if (a >= 1) next = k > 0 ? -1 : 1;
      else if (-a < k) next = a - 1;
      else next = 1;
    } else {
      if (a > 1) next = a - 1;
      else if (a == 1) next = k > 0 ? -k : f;
      else if (a < -1) next = a + 1;
      else next = f;
    }
    // The new scan area starts with no settings area selected, in either direction.
    Select(next, 0);
    m_lCurrentArea = next;
    m_lCurrentSub = 0;
  };
  switch (kind) {
    case 0:
      // Forward from the scan area itself (0) enters settings area 1. Backward from 1 goes
      // straight to the previous scan area and does not stop at 0.
      if (forward && m_lCurrentSub < c) setSub(m_lCurrentSub + 1);
      else if (!forward && m_lCurrentSub > 1) setSub(m_lCurrentSub - 1);
      else switchArea(forward);
      break;
    case 1:
      // With three settings areas, forward goes from 3 to 1 and backward from 1, or from none, to
      // 3. Once inside the ring 0 is not reached again. A scan area without settings areas steps
      // to the next scan area instead.
      if (c == 0) switchArea(forward);
      else if (forward) setSub(m_lCurrentSub >= c ? 1 : m_lCurrentSub + 1);
      else setSub(m_lCurrentSub <= 1 ? c : m_lCurrentSub - 1);
      break;
    default:
      switchArea(forward);
      break;
  }
  Refresh();
}

// --- Adding and deleting areas -----------------------------------------------------------------

int32_t SDKPrevImgC::CanAddWindow(bool balance) {
  if (m_lCurrentArea == 0) return 0;
  SDKDriverBaseC* d = Driver();
  const int32_t f = FrontCount(), k = BackCount();
  bool back;
  // Balancing fills the back while it has fewer areas than the front, except when several front
  // areas exist and no back area does. One front and no back gives -1, two front and no back gives
  // 3, two front and one back gives -2.
  if (balance) back = k < f && !(f > 1 && k < 1);
  else back = m_lCurrentArea < 0;
  if (back) return k + 1 <= LastLong(d->m_pWindowCountBackTag) ? -(k + 1) : 0;
  return f + 1 <= LastLong(d->m_pWindowCountFrontTag) ? f + 1 : 0;
}

// The limit comes from the choices of the SubWindow tag itself, not from the count tag as it does
// for scan areas.
int32_t SDKPrevImgC::CanAddSubWindow() {
  const int32_t s = SubCount() + 1;
  return s <= LastLong(Driver()->m_pSubWindowTag) ? s : 0;
}

// Adds a scan area on the side of the current one, 20 pixels inside it on every edge, and makes it
// current. It returns 0 and changes nothing if no area may be added or the current one has no
// rectangle.
int32_t SDKPrevImgC::AddWindow() {
  SDKDriverBaseC* d = Driver();
  RECT r;
  const int32_t n = CanAddWindow(false);
  if (!n || !GetAreaRect(m_lCurrentArea, 0, r)) return 0;
  SDKTagBaseC* count = n > 0 ? d->m_pWindowCountFrontTag : d->m_pWindowCountBackTag;
  // The count is raised before the new number is selected, so that the number exists by then. Back
  // areas are numbered negatively but counted positively, hence the abs.
  if (count) count->SetLong(0, std::abs(n));
  Select(n, 0);
  // This follows the selection of the new area, so that it is the new area whose settings count
  // becomes 0.
  if (d->m_pSubWindowCountTag) d->m_pSubWindowCountTag->SetLong(0, 0);
  const RECT inner{r.left + 20, r.top + 20, r.right - 20, r.bottom - 20};
  StoreAreaRect(inner, n, 0, 1);
  m_lCurrentArea = n;
  m_lCurrentSub = 0;
  InvalidateAll();
  Refresh();
  return 1;
}

// Works like AddWindow for a settings area of the current scan area. Count and number are set with
// the scan area selected, before the rectangle is stored.
int32_t SDKPrevImgC::AddSubWindow() {
  SDKDriverBaseC* d = Driver();
  RECT r;
  const int32_t s = CanAddSubWindow();
  if (!s || !GetAreaRect(m_lCurrentArea, 0, r)) return 0;
  Select(m_lCurrentArea, 0);
  if (d->m_pSubWindowCountTag) d->m_pSubWindowCountTag->SetLong(0, s);
  if (d->m_pSubWindowTag) d->m_pSubWindowTag->SetLong(0, s);
  // The rectangle is relative to the scan area, so only its size matters: a scan area from 100 to
  // 500 gives 20 to 380.
  const RECT inner{20, 20, r.right - r.left - 20, r.bottom - r.top - 20};
  StoreAreaRect(inner, m_lCurrentArea, s, 1);
  if (!Single()) Select(m_lCurrentArea, s);
  m_lCurrentSub = s;
  InvalidateAll();
  Refresh();
  return 1;
}

// Stands in for deletion when an area is the last of its side and cannot go. The position becomes
// 0 and the size the last choice of the width and length tags. The area stays selected afterwards,
// as no scope is used.
void SDKPrevImgC::ResetToWholePage(int32_t area, int32_t sub) {
  SDKDriverBaseC* d = Driver();
  Select(area, sub);
  if (d->m_pXPositionInchTag) d->m_pXPositionInchTag->SetRational(0, 0, 1);
  if (d->m_pYPositionInchTag) d->m_pYPositionInchTag->SetRational(0, 0, 1);
  for (SDKTagBaseC* tag : {d->m_pImageWidthInchTag, d->m_pImageLengthInchTag}) {
    if (!tag) continue;
    const SDKRatC last = LastRational(tag);
    tag->SetRational(0, last.num, last.den);
  }
  InvalidateAll();
}

// Deleting means lowering a count, so only the highest numbered area of a side, or the highest
// settings area, can go; others get a beep and false. With fromKey the current selection is
// deleted, a settings area before its scan area; otherwise the area passed in.
bool SDKPrevImgC::DeleteWindow(int32_t area, bool fromKey) {
  SDKDriverBaseC* d = Driver();
  bool done = true;
  if (fromKey && m_lCurrentSub != 0) {
    // Select the scan area first, so that SubCount and the lowered count are those of the area
    // that owns the settings area.
    Select(m_lCurrentArea, 0);
    const int32_t c = SubCount();
    if (m_lCurrentSub == c) {
      if (d->m_pSubWindowCountTag) d->m_pSubWindowCountTag->SetLong(0, c - 1);
      if (d->m_pSubWindowTag) d->m_pSubWindowTag->SetLong(0, 0);
      m_lCurrentSub = 0;
      InvalidateAll();
    } else {
      Beep();
      done = false;
    }
    Refresh();
    return done;
  }
  const int32_t a = fromKey ? m_lCurrentArea : area;
  const int32_t f = FrontCount(), k = BackCount();
  auto select = [&](int32_t next) {
    Select(next, 0);
    m_lCurrentArea = next;
    m_lCurrentSub = 0;
    InvalidateAll();
  };
  // With both sides selected and one area on each, there is nothing to remove, so both are reset
  // together through area 0. With more areas on either side, area 0 fits none of the deleting
  // cases unless there is no back area.
  if (a == 0 && f == 1 && k == 1) {
    ResetToWholePage(0, 0);
  } else if (a == f && a != 0) {
    if (f < 2) ResetToWholePage(a, 0);
    else {
      if (d->m_pWindowCountFrontTag) d->m_pWindowCountFrontTag->SetLong(0, f - 1);
      select(f - 1);
    }
  } else if (a == -k) {
    // The last back area, or area 0 when there is no back area.
    if (k < 2) ResetToWholePage(a, 0);
    else {
      if (d->m_pWindowCountBackTag) d->m_pWindowCountBackTag->SetLong(0, k - 1);
      // Back numbers are negative, so adding 1 gives the new last one: deleting -3 selects -2.
      select(a + 1);
    }
  } else {
    Beep();
    done = false;
  }
  Refresh();
  return done;
}

// --- Painting ----------------------------------------------------------------------------

namespace {

// A COLORREF holds blue in the high byte and red in the low one, so 0xFF8000 is full blue with
// half green, not orange.
constexpr COLORREF kFrameColour = 0xC0C0C0, kSubFrameColour = 0xFF8000, kHandleColour = 0x404040;
constexpr COLORREF kCrossColour = 0xFF8000;

// A pen and a brush selected for a scope.
class PenBrush {
 public:
  // The pen is owned from here on and is deleted at the end. The brush is deleted only with
  // ownBrush, so stock brushes are passed with false and made ones with true.
  PenBrush(HDC dc, HPEN pen, HBRUSH brush, bool ownBrush)
      : m_dc(dc), m_pen(pen), m_brush(brush), m_own(ownBrush), m_oldPen(SelectObject(dc, pen)),
        m_oldBrush(SelectObject(dc, brush)) {}
  ~PenBrush() {
    // The old objects go back first, because GDI does not delete a pen or brush that is still
    // selected into a device context.
    SelectObject(m_dc, m_oldPen);
    SelectObject(m_dc, m_oldBrush);
    DeleteObject(m_pen);
    if (m_own) DeleteObject(m_brush);
  }
  PenBrush(const PenBrush&) = delete;
  PenBrush& operator=(const PenBrush&) = delete;

 private:
  HDC m_dc;
  HPEN m_pen;
  HBRUSH m_brush;
  bool m_own;
  HGDIOBJ m_oldPen, m_oldBrush;
};

}  // namespace

std::string SDKPrevImgC::AreaLabel(int32_t area) {
  SDKDriverBaseC* d = Driver();
  std::string text;
  {
    SelectionScope scope(d, true);
    Select(area, 0);
    if (d->m_pWindowTag) {
      const char* value = d->m_pWindowTag->GetValueText(0, 0);
      if (value) text = value;
    }
  }
  // The tag numbers from 1 but the fallback label counts from 0: area 2 becomes "F 1" and area -1
  // becomes "B 0".
  if (text.empty()) text = area > 0 ? win32::format("F %d", area - 1) : win32::format("B %d", -area - 1);
  return text;
}

void SDKPrevImgC::MarkRulers(const RECT* r) {
  if (!m_pHost->m_bRulers) return;
  if (m_pHost->m_pHRuler) m_pHost->m_pHRuler->MarkRange(r);
  if (m_pHost->m_pVRuler) m_pHost->m_pVRuler->MarkRange(r);
}

void SDKPrevImgC::PointRulers(int32_t x, int32_t y) {
  if (m_pHost->m_pHRuler) m_pHost->m_pHRuler->MovePointerMarker(x, y);
  if (m_pHost->m_pVRuler) m_pHost->m_pVRuler->MovePointerMarker(x, y);
}

// Bit 0x8000 of the dialog flags hides the areas. Paint then leaves them out, SetCursorFor shows
// the plain arrow, and a mouse move starts no drag.
bool SDKPrevImgC::AreasHidden() const {
  SDKDriverBaseC* d = Driver();
  return d && (static_cast<uint32_t>(d->m_lDialogFlags) & 0x8000u) != 0;
}

// Describes the window's font as "face/points" and passes that text through localisation, which
// may name another font. If the text comes back unchanged the window's own font is used and stays
// the window's; otherwise a font is created, and m_bOwnLabelFont records that this class must
// delete it.
void SDKPrevImgC::MakeLabelFont() {
  if (m_hLabelFont && m_bOwnLabelFont) DeleteObject(m_hLabelFont);
  m_hLabelFont = nullptr;
  m_bOwnLabelFont = false;
  HDC screen = GetDC(m_hWnd);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(m_hWnd, screen);
  HGDIOBJ own = m_hWnd ? reinterpret_cast<HGDIOBJ>(SendMessageA(m_hWnd, WM_GETFONT, 0, 0)) : nullptr;
  LOGFONTA font{};
  std::string text = "MS Sans Serif/8";
  if (own && GetObjectA(own, sizeof font, &font)) {
    // A negative lfHeight is a character height in pixels and is turned into points: -11 at 96 dpi
    // gives 8. A positive one is kept as it is. The creation below goes the other way, so 8 points
    // become -11 again.
    const int32_t points = font.lfHeight < 0 ? -MulDiv(font.lfHeight, 72, dpi) : font.lfHeight;
    text = win32::format("%s/%d", font.lfFaceName, points);
  } else {
    own = nullptr;
  }
  char localised[256] = {};
  {
    SDKLocaleScopeC scope(Driver());
    SDKLocalise(text.c_str(), localised, sizeof localised);
  }
  if (own && text == localised) {
    m_hLabelFont = own;
    return;
  }
  const char* slash = std::strchr(localised, '/');
  // Without a slash there is no size to read. m_hLabelFont stays null, and the painting code then
  // draws no labels.
  if (!slash) return;
  const std::string face(localised, static_cast<size_t>(slash - localised));
  const int32_t size = static_cast<int32_t>(std::strtol(slash + 1, nullptr, 10));
  const int32_t height = size >= 1 ? -MulDiv(size, dpi, 72) : size;
  m_hLabelFont = CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face.c_str());
  m_bOwnLabelFont = m_hLabelFont != nullptr;
}

// Paints the eight boxes SDKHitHandle tests, so a change to one needs the same change in the
// other. With mark set, the rulers also show this rectangle's extent.
void SDKPrevImgC::DrawHandles(HDC dc, const RECT& r, bool mark) {
  SetROP2(dc, R2_COPYPEN);
  PenBrush tools(dc, CreatePen(PS_SOLID, 1, kHandleColour), CreateSolidBrush(kHandleColour), true);
  const int32_t l = r.left, t = r.top, rt = r.right, b = r.bottom;
  const int32_t mx = l + (rt - l) / 2, my = t + (b - t) / 2;
  const RECT boxes[8] = {{l - 2, t - 2, l + 4, t + 4},   {rt - 4, t - 2, rt + 2, t + 4}, {l - 2, b - 4, l + 4, b + 2},
                         {rt - 4, b - 4, rt + 2, b + 2}, {mx - 3, t - 2, mx + 3, t + 4}, {mx - 3, b - 4, mx + 3, b + 2},
                         {l - 2, my - 3, l + 4, my + 3}, {rt - 4, my - 3, rt + 2, my + 3}};
  for (const RECT& box : boxes) Rectangle(dc, box.left, box.top, box.right, box.bottom);
  if (mark) MarkRulers(&r);
}

// Moves the dragged settings area one step while it is being painted. r comes in as its client
// rectangle and goes out as the new one, so the caller paints the frame at the new place in the
// same pass.
void SDKPrevImgC::MoveSubStep(int32_t area, int32_t sub, const RECT& scan, RECT& r) {
  // The first step after BeginDrag only notes how far inside the area the pointer took hold.
  // Setting the previous position then marks the grab as done.
  if (m_lPrevX == -1 && m_lPrevY == -1) {
    m_lGrabX = m_lCurX - r.left;
    m_lGrabY = m_lCurY - r.top;
    m_lPrevX = m_lCurX;
    m_lPrevY = m_lCurY;
    return;
  }
  // Placed at the pointer less the grab offset, inside the scan area.
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  // A settings area 80 wide in a scan area from 50 to 250 can start between 50 and 170. The inner
  // max keeps the upper bound from falling below the lower one, which std::clamp does not allow,
  // when the area is wider than its scan area.
  const int32_t left = std::clamp<int32_t>(m_lCurX - m_lGrabX, scan.left, std::max<int32_t>(scan.left, scan.right - w));
  const int32_t top = std::clamp<int32_t>(m_lCurY - m_lGrabY, scan.top, std::max<int32_t>(scan.top, scan.bottom - h));
  // ClientToPage takes the size from m_rcLastArea here, so it has to hold this settings area and
  // not the scan area.
  if (!GetAreaRect(area, sub, m_rcLastArea)) return;
  RECT page;
  if (!ClientToPage(RECT{left - scan.left, top - scan.top, left - scan.left + w, top - scan.top + h}, true, page))
    return;
  StoreAreaRect(page, area, sub, 1);
  Refresh();
  GetClientRect(area, sub, r);
}

void SDKPrevImgC::PaintSubWindows(HDC dc, int32_t area, const RECT& scan) {
  if (Single()) return;
  SDKDriverBaseC* d = Driver();
  try {
    SelectionScope scope(d, true);
    // The count is read with the scan area selected; the loop then moves the selection on, and the
    // outer scope restores it at the end.
    const int32_t count = [&] {
      Select(area, 0);
      return SubCount();
    }();
    for (int32_t s = 1; s <= count; ++s) {
      RECT r;
      if (!GetClientRect(area, s, r)) continue;
      const bool dragged = m_lMode == 4 && area == m_lCurrentArea && s == m_lDraggedSub;
      if (dragged) MoveSubStep(area, s, scan, r);
      SetROP2(dc, R2_COPYPEN);
      {
        PenBrush tools(dc, CreatePen(PS_SOLID, 3, kSubFrameColour), static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH)),
                       false);
        Rectangle(dc, r.left, r.top, r.right, r.bottom);
      }
      if (area == m_lCurrentArea && s == m_lCurrentSub) DrawHandles(dc, r, true);
      if (dragged) {
        if (m_bReleased) {
          m_lMode = 0;
          if (m_hWnd && GetCapture() == m_hWnd) ReleaseCapture();
          Refresh();
        } else {
          FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
          MarkRulers(&r);
        }
      }
      if (m_hLabelFont) {
        Select(area, 0);
        std::string window = d->m_pWindowTag ? d->m_pWindowTag->GetValueText(0, 0) : "";
        // The window part of the label is cut to 49 characters. A settings area without a text of
        // its own is labelled with its number.
        if (window.size() > 49) window.resize(49);
        Select(area, s);
        std::string own = d->m_pSubWindowTag ? d->m_pSubWindowTag->GetValueText(0, 0) : "";
        if (own.empty()) own = std::to_string(s);
        const std::string label = win32::format("%s, %s", window.c_str(), own.c_str());
        HGDIOBJ old = SelectObject(dc, m_hLabelFont);
        TEXTMETRICA tm{};
        GetTextMetricsA(dc, &tm);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, 0xFF0000);
        TextOutA(dc, r.left + 2 + tm.tmAveCharWidth / 2, r.top + tm.tmExternalLeading, label.c_str(),
                 static_cast<int>(label.size()));
        SelectObject(dc, old);
      }
    }
  } catch (int code) {
    ErrorBox(code, "paintSubWindows");
  }
}

// Draws the frames of the other scan areas first and the current one after them, so that its frame
// and handles lie on top. The rectangles of the others are collected on the way, because the haze
// at the end needs them.
void SDKPrevImgC::PaintWindows(HDC dc) {
  SDKDriverBaseC* d = Driver();
  std::vector<RECT> others;
  RECT current{};
  bool haveCurrent = false;
  try {
    SelectionScope scope(d, !Single());
    auto frame = [&](int32_t area, RECT& r) {
      if (!GetClientRect(area, 0, r)) return false;
      SetROP2(dc, R2_COPYPEN);
      PenBrush tools(dc, CreatePen(PS_SOLID, 3, kFrameColour), static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH)),
                     false);
      Rectangle(dc, r.left, r.top, r.right, r.bottom);
      return true;
    };
    if (!Single()) {
      // With both sides current (area 0) front area 1 is area 0 itself, and
      // back area -1 shows only where it differs from it.
      RECT both{}, back{};
      const bool haveBoth = m_lCurrentArea == 0 && GetClientRect(0, 0, both);
      const std::vector<int32_t> areas = ScanAreas();
      for (int32_t a : areas) {
        if (a == m_lCurrentArea) continue;
        if (m_lCurrentArea == 0 && a == 1) continue;
        if (m_lCurrentArea == 0 && a == -1 && haveBoth && GetClientRect(-1, 0, back) && back.left == both.left &&
            back.top == both.top && back.right == both.right && back.bottom == both.bottom)
          continue;
        RECT r;
        if (frame(a, r)) others.push_back(r);
      }
    }
    if (frame(m_lCurrentArea, current)) {
      haveCurrent = true;
      // The rulers mark one area at a time: the scan area here, or the current settings area when
      // PaintSubWindows draws its handles.
      DrawHandles(dc, current, m_lCurrentSub == 0);
      if (m_hLabelFont && !Single()) {
        const std::string label = AreaLabel(m_lCurrentArea);
        HGDIOBJ old = SelectObject(dc, m_hLabelFont);
        TEXTMETRICA tm{};
        GetTextMetricsA(dc, &tm);
        SIZE size{};
        GetTextExtentPoint32A(dc, label.c_str(), static_cast<int>(label.size()), &size);
        // The width only ever grows, so it covers the widest label painted so far, with one
        // average character of room on either side.
        m_lLabelWidth = std::max<int32_t>(m_lLabelWidth, size.cx + 2 * tm.tmAveCharWidth);
        SetBkMode(dc, TRANSPARENT);
        TextOutA(dc, current.left + 2 + tm.tmAveCharWidth / 2, current.top + tm.tmExternalLeading, label.c_str(),
                 static_cast<int>(label.size()));
        SelectObject(dc, old);
      }
      if (!Single()) PaintSubWindows(dc, m_lCurrentArea, current);
    }
  } catch (int code) {
    ErrorBox(code, "paintWindows");
  }
  if (!haveCurrent) return;
  // The haze: everything but the current area once, the other areas once more.
  const RECT client{0, 0, m_lClientWidth, m_lClientHeight};
  OutGrayHaze out(client, current, dc, d->m_pPreviewColors);
  out.MakeClipWindow();
  for (size_t i = 0; i < others.size(); ++i) {
    InGrayHaze in(client, others[i], dc, d->m_pPreviewColors, static_cast<int32_t>(i));
    in.CheckNeeds();
  }
  out.Do();
}

void SDKPrevImgC::DrawCrosshair(HDC dc) {
  if (!m_bCrossVisible) return;
  // The clamped position is written back to the members, so arrow keys go on from the visible
  // place. The max keeps the bounds in order when the client is only a pixel or so wide.
  m_lCrossX = std::clamp(m_lCrossX, 1, std::max(1, m_lClientWidth - 1));
  m_lCrossY = std::clamp(m_lCrossY, 1, std::max(1, m_lClientHeight - 1));
  // The cross scales with the shorter side and leaves its centre open, so the picked pixel stays
  // visible: for 400 by 800 the four strokes run from 5 to 20 pixels away from the centre.
  const int32_t s = std::min(m_lClientWidth, m_lClientHeight), gap = s / 80, arm = s / 20;
  SetROP2(dc, R2_COPYPEN);
  HPEN pen = CreatePen(PS_SOLID, 0, kCrossColour);
  HGDIOBJ old = SelectObject(dc, pen);
  const int32_t x = m_lCrossX, y = m_lCrossY;
  const int32_t lines[4][4] = {{x - gap, y, x - arm, y}, {x + gap, y, x + arm, y}, {x, y - gap, x, y - arm},
                               {x, y + gap, x, y + arm}};
  for (const auto& l : lines) {
    MoveToEx(dc, l[0], l[1], nullptr);
    LineTo(dc, l[2], l[3]);
  }
  SelectObject(dc, old);
  DeleteObject(pen);
}

void SDKPrevImgC::PaintPage(HDC dc, const RECT& clip) {
  SDKDriverBaseC* d = Driver();
  const RECT client{0, 0, m_lClientWidth, m_lClientHeight};
  // The page image comes from the paint callback. A result other than 0 means it did not paint,
  // and the client is filled with grey; without a callback the workspace colour is used.
  if (d->m_pPaintCallback) {
    SDKPaintRecordC record;
    record.dc = dc;
    record.client = client;
    record.clip = clip;
    if (d->m_pPaintCallback(SDK_PAINT_PAINT, reinterpret_cast<intptr_t>(&record), m_pHost->m_lUserValue) != 0)
      FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  } else {
    HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_APPWORKSPACE));
    FillRect(dc, &client, brush);
    DeleteObject(brush);
  }
}

void SDKPrevImgC::ScrollByPage(WPARAM key) {
  if (key != VK_LEFT && key != VK_RIGHT && key != VK_UP && key != VK_DOWN) return;
  const int bar = key == VK_LEFT || key == VK_RIGHT ? SB_HORZ : SB_VERT;
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_PAGE | SIF_POS;
  GetScrollInfo(m_hWnd, bar, &info);
  // One key press moves by the bar's page size, which ShowView sets to the visible percentage of
  // the page. The limits are 0 and 100, and Windows keeps the position within the bar's range of 1
  // to 100.
  const int step = static_cast<int>(info.nPage);
  const int position =
      key == VK_LEFT || key == VK_UP ? std::max(0, info.nPos - step) : std::min(100, info.nPos + step);
  SetScrollPos(m_hWnd, bar, position, TRUE);
  // Set before Refresh, so that the update it triggers already sees the preview as changed.
  Driver()->m_lPreviewChanged = 1;
  Refresh();
}

void SDKPrevImgC::Paint(HDC dc, const RECT& clip) {
  PaintPage(dc, clip);
  // While colours are picked only the crosshair is drawn over the page, with no frames or haze.
  if (m_lMode == 7) {
    DrawCrosshair(dc);
    return;
  }
  if (!AreasHidden()) PaintWindows(dc);
}

// --- The window ---------------------------------------------------------------------------

void SDKPrevImgC::InvalidateAll() {
  // No background erase is requested: PaintPage handles the whole client on each paint, and
  // erasing first would flicker during a drag.
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
}

void SDKPrevImgC::Beep() { MessageBeep(0); }

// The geometry methods work with the cached client size. Handle calls this for each message and
// Update before it recomputes the view, so they do not scale with a size from before a resize.
void SDKPrevImgC::SyncClient() {
  if (!m_hWnd) return;
  RECT r;
  ::GetClientRect(m_hWnd, &r);
  m_lClientWidth = r.right - r.left;
  m_lClientHeight = r.bottom - r.top;
}

// Reads the pixel tags of whichever area is selected at the time; TakeSnapshot selects each area
// in turn.
RECT SDKPrevImgC::PixelRect() {
  SDKDriverBaseC* d = Driver();
  const int32_t x = LongOf(d->m_pXPositionTag), y = LongOf(d->m_pYPositionTag);
  return RECT{x, y, x + LongOf(d->m_pImageWidthTag), y + LongOf(d->m_pImageLengthTag)};
}

// Records what InvalidateChangedAreas compares against. Single mode keeps the selected numbers and
// one rectangle; otherwise it keeps both counts and each area's rectangle in ScanAreas order.
// After an error the part read so far is still stored.
void SDKPrevImgC::TakeSnapshot() {
  SDKDriverBaseC* d = Driver();
  AreaSnapshotC snap;
  try {
    if (Single()) {
      snap.window = LongOf(d->m_pWindowTag);
      snap.sub = LongOf(d->m_pSubWindowTag);
      snap.areas.push_back({m_lCurrentArea, PixelRect()});
    } else {
      SelectionScope scope(d, true);
      snap.front = FrontCount();
      snap.back = BackCount();
      for (int32_t a : ScanAreas()) {
        Select(a, 0);
        snap.areas.push_back({a, PixelRect()});
      }
    }
  } catch (int code) {
    SDKShowErrorBox(d, code);
  }
  m_Snapshot = std::move(snap);
}

// Repaints only what moved since the last snapshot and takes a new one. The old snapshot is copied
// first, because TakeSnapshot overwrites it.
void SDKPrevImgC::InvalidateChangedAreas() {
  const AreaSnapshotC before = m_Snapshot;
  TakeSnapshot();
  auto same = [](const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  auto repaint = [this](int32_t area) {
    RECT r;
    if (!m_hWnd || !GetClientRect(area, 0, r)) return;
    // The frame, its handles and label reach a few pixels beyond the area.
    InflateRect(&r, 4, 4);
    InvalidateRect(m_hWnd, &r, FALSE);
  };
  if (Single()) {
    if (before.window != m_Snapshot.window || before.sub != m_Snapshot.sub || before.areas.size() != 1 ||
        m_Snapshot.areas.size() != 1 || !same(before.areas[0].second, m_Snapshot.areas[0].second))
      repaint(m_lCurrentArea);
    return;
  }
  // After a count change the entries no longer pair up by index, so everything is repainted
  // instead of comparing.
  if (before.front != m_Snapshot.front || before.back != m_Snapshot.back) {
    InvalidateAll();
    return;
  }
  // With equal counts both lists name the same areas in the same order. The second bound covers a
  // snapshot that an error cut short. The current area is left out, as the drag steps repaint for
  // it themselves.
  for (size_t i = 0; i < m_Snapshot.areas.size() && i < before.areas.size(); ++i) {
    const int32_t area = m_Snapshot.areas[i].first;
    if (area != m_lCurrentArea && !same(before.areas[i].second, m_Snapshot.areas[i].second)) {
      // Where it was and where it is now.
      RECT old;
      if (m_hWnd && PageToClient(before.areas[i].second, old)) {
        InflateRect(&old, 4, 4);
        InvalidateRect(m_hWnd, &old, FALSE);
      }
      repaint(area);
    }
  }
}

// Starts a drag in one of four modes: 1 moves the scan area, 2 resizes it, 3 draws the band of a
// new one, 4 moves a settings area. The capture keeps mouse messages coming when the pointer
// leaves the window.
void SDKPrevImgC::BeginDrag(int32_t mode, const RECT& rect, uint32_t hit, int32_t x, int32_t y) {
  if (m_hWnd) SetCapture(m_hWnd);
  m_rcDrag = rect;
  m_dwDragHit = hit;
  // -1 in both marks a drag whose grab offset is not yet known. MoveStep and MoveSubStep look for
  // it on their first call.
  m_lPrevX = m_lPrevY = -1;
  m_lCurX = x;
  m_lCurY = y;
  m_bReleased = 0;
  m_lDraggedArea = mode == 3 ? 0 : m_lCurrentArea;
  m_lMode = mode;
}

// Places the current scan area under the pointer, keeping the spot where it was grabbed. With its
// left edge at 50 and a press at 60 the offset is 10, so a pointer at 100 puts the edge at 90. The
// first call only notes the offset.
void SDKPrevImgC::MoveStep() {
  RECT r;
  if (!GetClientRect(m_lCurrentArea, 0, r) || !GetAreaRect(m_lCurrentArea, 0, m_rcLastArea)) return;
  if (m_lPrevX == -1 && m_lPrevY == -1) {
    m_lGrabX = m_lCurX - r.left;
    m_lGrabY = m_lCurY - r.top;
    return;
  }
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  int32_t left = std::max(0, m_lCurX - m_lGrabX), top = std::max(0, m_lCurY - m_lGrabY);
  // The area stops at the client's edges with its size unchanged.
  if (left + w > m_lClientWidth) left = m_lClientWidth - w;
  if (top + h > m_lClientHeight) top = m_lClientHeight - h;
  RECT page;
  if (!ClientToPage(RECT{left, top, left + w, top + h}, true, page)) return;
  StoreAreaRect(page, m_lCurrentArea, 0, 1);
  // The rulers mark the area as stored (snapped when SnapCoords is on).
  RECT stored;
  if (GetClientRect(m_lCurrentArea, 0, stored)) MarkRulers(&stored);
  // Repaint and refresh only if the page rectangle differs from the one measured at the start, so
  // a pointer that moves without shifting the area costs little.
  if (page.left != m_rcLastArea.left || page.top != m_rcLastArea.top || page.right != m_rcLastArea.right ||
      page.bottom != m_rcLastArea.bottom) {
    m_rcLastArea = page;
    InvalidateAll();
    Refresh();
  }
}

void SDKPrevImgC::ResizeStep() {
  // A selection that changed during the drag must not have its area resized by a handle grabbed on
  // another one.
  if (m_lDraggedArea != m_lCurrentArea) return;
  RECT r;
  if (!GetClientRect(m_lCurrentArea, 0, r) || !GetAreaRect(m_lCurrentArea, 0, m_rcLastArea)) return;
  const int32_t x = std::clamp(m_lCurX, 0, m_lClientWidth), y = std::clamp(m_lCurY, 0, m_lClientHeight);
  const uint32_t handle = m_dwDragHit & SDK_HIT_HANDLES;
  // A corner handle matches one of the horizontal and one of the vertical tests and so moves two
  // edges. Each edge stops 8 pixels short of its opposite: with an area from 100 to 200, a pointer
  // at 197 puts the left edge at 192, so the area cannot turn inside out.
  if (handle & (SDK_HIT_TOPLEFT | SDK_HIT_BOTTOMLEFT | SDK_HIT_LEFT)) r.left = std::min<LONG>(x, r.right - 8);
  if (handle & (SDK_HIT_TOPRIGHT | SDK_HIT_BOTTOMRIGHT | SDK_HIT_RIGHT)) r.right = std::max<LONG>(x, r.left + 8);
  if (handle & (SDK_HIT_TOPLEFT | SDK_HIT_TOPRIGHT | SDK_HIT_TOP)) r.top = std::min<LONG>(y, r.bottom - 8);
  if (handle & (SDK_HIT_BOTTOMLEFT | SDK_HIT_BOTTOMRIGHT | SDK_HIT_BOTTOM)) r.bottom = std::max<LONG>(y, r.top + 8);
  RECT page;
  if (!ClientToPage(r, false, page)) return;
  const bool leftEdge = (handle & (SDK_HIT_TOPLEFT | SDK_HIT_BOTTOMLEFT | SDK_HIT_LEFT)) != 0;
  // The low bit tells WriteRationals to leave the width alone. It is left out when a left handle
  // is dragged, since then the right edge should stay where it is.
  StoreAreaRect(page, m_lCurrentArea, 0, handle | (leftEdge ? 0u : 1u));
  if (page.left != m_rcLastArea.left || page.top != m_rcLastArea.top || page.right != m_rcLastArea.right ||
      page.bottom != m_rcLastArea.bottom) {
    m_rcLastArea = page;
    InvalidateAll();
    Refresh();
  }
}

// Ends drags from within WM_PAINT: the button release only sets m_bReleased and invalidates, and
// the paint that follows finishes here. For a new area it also draws the band, so it needs the
// paint's device context.
void SDKPrevImgC::FinishDrags(HDC dc) {
  if ((m_lMode == 1 || m_lMode == 2) && m_lDraggedArea == m_lCurrentArea && m_bReleased) {
    // The mode is cleared before Refresh, because Update does nothing while the mode is 1 to 6.
    m_lMode = 0;
    if (m_hWnd && GetCapture() == m_hWnd) ReleaseCapture();
    Refresh();
    return;
  }
  if (m_lMode != 3) return;
  // The rubber band of a new scan area.
  const int32_t x = std::clamp(m_lCurX, 0, m_lClientWidth), y = std::clamp(m_lCurY, 0, m_lClientHeight);
  // m_rcDrag holds the press point as an empty rectangle. Taking the smaller and larger values
  // lets the band be drawn in any direction from it.
  const RECT band{std::min<LONG>(m_rcDrag.left, x), std::min<LONG>(m_rcDrag.top, y), std::max<LONG>(m_rcDrag.left, x),
                  std::max<LONG>(m_rcDrag.top, y)};
  FrameRect(dc, &band, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  MarkRulers(&band);
  if (!m_bReleased) return;
  SDKDriverBaseC* d = Driver();
  RECT page;
  const int32_t n = CanAddWindow(true);
  if (n && ClientToPage(band, false, page)) {
    // The same order as in AddWindow: raise the count, select the new number, clear its settings
    // count, then store the rectangle.
    SDKTagBaseC* count = n > 0 ? d->m_pWindowCountFrontTag : d->m_pWindowCountBackTag;
    if (count) count->SetLong(0, std::abs(n));
    Select(n, 0);
    if (d->m_pSubWindowCountTag) d->m_pSubWindowCountTag->SetLong(0, 0);
    StoreAreaRect(page, n, 0, 1);
    m_lCurrentArea = n;
    m_lCurrentSub = 0;
  }
  m_lMode = 0;
  if (m_hWnd && GetCapture() == m_hWnd) ReleaseCapture();
  InvalidateAll();
  if (n) Refresh();
}

LRESULT CALLBACK SDKPrevImgC::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  SDKPrevImgC* self = reinterpret_cast<SDKPrevImgC*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (message == WM_CREATE) {
    // The object travels in lpCreateParams and is kept in the window's user data. Messages that
    // arrive before WM_CREATE, or after WM_DESTROY has cleared it, find null and get default
    // handling.
    self = static_cast<SDKPrevImgC*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    // Returning -1 from WM_CREATE makes the creation of the window fail.
    if (!self) return -1;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->m_hWnd = window;
  }
  if (!self) return DefWindowProcA(window, message, wParam, lParam);
  try {
    // Error codes thrown as int are caught and shown here, because a C++ exception must not pass
    // through the system code that calls a window procedure.
    return self->Handle(message, wParam, lParam);
  } catch (int code) {
    SDKShowErrorBox(self->Driver(), code);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT SDKPrevImgC::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  SDKDriverBaseC* d = Driver();
  // A local copy, because WM_DESTROY clears m_hWnd during handling.
  const HWND window = m_hWnd;
  SyncClient();
  const int32_t x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  switch (message) {
    case WM_CREATE: {
      SetScrollRange(window, SB_HORZ, 1, 100, FALSE);
      SetScrollRange(window, SB_VERT, 1, 100, FALSE);
      ShowScrollBar(window, SB_BOTH, FALSE);
      MakeLabelFont();
      // A negative answer to the attach call removes the callback from the driver. PaintPage then
      // fills the client with a plain colour and UpdateView does nothing.
      if (d->m_pPaintCallback && d->m_pPaintCallback(SDK_PAINT_ATTACH, 0, m_pHost->m_lUserValue) < 0)
        d->m_pPaintCallback = nullptr;
      m_lCurrentArea = d->m_pWindowTag ? d->m_pWindowTag->GetLong(0) : 1;
      m_lCurrentSub = d->m_pSubWindowTag ? d->m_pSubWindowTag->GetLong(0) : 0;
      UpdateView();
      m_lMode = 0;
      m_lCrossX = m_lCrossY = 100;
      return 0;
    }
    case WM_DESTROY:
      // Colour picking ends first, while the window and its tags can still be used; without keep
      // the saved colour values are put back.
      LeaveColorPick(false);
      if (d->m_pPaintCallback) d->m_pPaintCallback(SDK_PAINT_DETACH, 0, m_pHost->m_lUserValue);
      if (m_hLabelFont && m_bOwnLabelFont) DeleteObject(m_hLabelFont);
      m_hLabelFont = nullptr;
      m_bOwnLabelFont = false;
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      m_hWnd = nullptr;
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      Paint(dc, ps.rcPaint);
      // Must come before EndPaint, which releases the device context the band is drawn with.
      FinishDrags(dc);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      if (m_pHost->m_hFocusWindow) SetFocus(m_pHost->m_hFocusWindow);
      if (m_lMode == 7) {
        SetCursorFor(0x100000);
        return 0;
      }
      uint32_t flags;
      RECT hit{};
      int32_t sub;
      const int32_t area = HitTest(x, y, flags, hit, sub);
      SetCursorFor(flags);
      if ((wParam & MK_CONTROL) && !Single()) {
        // Both sides: from front or back area 1 to the other side's area 1.
        if ((m_lCurrentArea == 1 || m_lCurrentArea == -1) && m_lCurrentSub == 0 && area == -m_lCurrentArea &&
            sub < 0 && !(flags & SDK_HIT_HANDLES)) {
          if (d->m_pWindowTag) d->m_pWindowTag->SetLong(0, 0);
          m_lCurrentArea = 0;
          m_lCurrentSub = 0;
          Refresh();
          InvalidateAll();
        }
        return 0;
      }
      if (m_lMode != 0) return 0;
      if ((wParam & MK_SHIFT) && !Single()) {
        // The limit is checked before the band starts, so no band is drawn for an area that could
        // not be added. FinishDrags asks again when the button is released.
        if (CanAddWindow(true)) {
          BeginDrag(3, RECT{x, y, x, y}, flags, x, y);
          InvalidateAll();
        } else {
          Beep();
        }
      } else if (flags & SDK_HIT_HANDLES) {
        BeginDrag(2, hit, flags & SDK_HIT_HANDLES, x, y);
        ResizeStep();
      } else if (area != SDK_NO_AREA && area != m_lCurrentArea) {
        // The SubWindow tag is read after Window has been set, so that it gives the settings area
        // belonging to the newly selected scan area.
        if (d->m_pWindowTag) d->m_pWindowTag->SetLong(0, area);
        m_lCurrentArea = area;
        m_lCurrentSub = d->m_pSubWindowTag ? d->m_pSubWindowTag->GetLong(0) : 0;
        Refresh();
        InvalidateAll();
      } else if (flags & SDK_HIT_CURRENT) {
        BeginDrag(1, hit, flags, x, y);
        // The snapshot is taken before the first step, so that later moves can tell which other
        // areas changed with this one.
        TakeSnapshot();
        MoveStep();
      }
      return 0;
    }
    case WM_KILLFOCUS:
      PointRulers(0, 0);
      break;
    case WM_MOUSEMOVE:
      if (m_pHost->m_bRulers) PointRulers(x, y);
      if (m_lMode == 7) {
        SetCursorFor(0x100000);
        m_lCrossX = x;
        m_lCrossY = y;
        PickColorAt(x, y);
        InvalidateAll();
        break;
      }
      if (wParam & MK_LBUTTON) {
        switch (m_lMode) {
          case 0: {
            // Mode 0 with the button down means the press only selected an area; dragging on from
            // there starts the move.
            if ((wParam & (MK_SHIFT | MK_CONTROL)) || AreasHidden()) break;
            uint32_t flags;
            RECT hit{};
            int32_t sub;
            HitTest(x, y, flags, hit, sub);
            // A handle or border found by HitTest stands. Only otherwise is the inside of the
            // settings areas tried, which HitTest does not report.
            if (!(flags & (SDK_HIT_HANDLES | SDK_HIT_BORDERS)) && !Single()) {
              uint32_t subFlags;
              RECT subHit{};
              const int32_t found = HitTestSubWindow(x, y, subFlags, subHit);
              if (found != -1) {
                flags = subFlags;
                hit = subHit;
                sub = found;
              }
            }
            if (flags & (SDK_HIT_AREA | SDK_HIT_SUBAREA)) MarkRulers(&hit);
            // Under the mask SDK_HIT_CURRENT must stand alone, so any further bit within 0xFF02
            // keeps the move from starting.
            if ((flags & 0xFF02) == SDK_HIT_CURRENT) {
              if (flags & SDK_HIT_CURRENT_SUB) {
                // The current settings area moves while it is painted.
                BeginDrag(4, hit, flags, x, y);
                TakeSnapshot();
                m_lDraggedSub = sub;
                InvalidateAll();
              } else {
                BeginDrag(1, hit, flags, x, y);
                TakeSnapshot();
                MoveStep();
              }
            }
            break;
          }
          case 4:
            // The step itself happens in PaintSubWindows, so here only the pointer is recorded and
            // a repaint requested.
            m_lPrevX = m_lCurX;
            m_lPrevY = m_lCurY;
            m_lCurX = x;
            m_lCurY = y;
            InvalidateAll();
            InvalidateChangedAreas();
            break;
          case 1:
          case 2:
            // Moving the last point into the previous one also replaces the -1 marker, so the step
            // below moves the area instead of noting the grab offset again.
            m_lPrevX = m_lCurX;
            m_lPrevY = m_lCurY;
            m_lCurX = x;
            m_lCurY = y;
            if (m_lMode == 1) MoveStep();
            else ResizeStep();
            if (m_lMode == 1) InvalidateChangedAreas();
            break;
          case 3:
            m_lPrevX = m_lCurX;
            m_lPrevY = m_lCurY;
            m_lCurX = x;
            m_lCurY = y;
            InvalidateAll();
            break;
          default:
            break;
        }
      } else {
        uint32_t flags;
        RECT hit{};
        int32_t sub;
        HitTest(x, y, flags, hit, sub);
        SetCursorFor(flags);
        // A move without the left button ends any drag still open, such as one whose release went
        // elsewhere. Mode 4 ends here as well, since WM_LBUTTONUP passes it over.
        m_lMode = 0;
        if (GetCapture() == window) ReleaseCapture();
      }
      break;
    case WM_HSCROLL:
    case WM_VSCROLL: {
      const int bar = message == WM_HSCROLL ? SB_HORZ : SB_VERT;
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_PAGE | SIF_POS;
      GetScrollInfo(window, bar, &info);
      int position = info.nPos;
      const int page = static_cast<int>(info.nPage);
      switch (LOWORD(wParam)) {
        case SB_LINEUP: position = std::max(0, position - 1); break;
        case SB_LINEDOWN: position = std::min(100, position + 1); break;
        case SB_PAGEUP: position = std::max(0, position - page); break;
        case SB_PAGEDOWN: position = std::min(100, position + page); break;
        case SB_TOP: position = 0; break;
        case SB_BOTTOM: position = 100; break;
        case SB_THUMBTRACK:
        // The thumb position arrives in the high 16 bits of wParam, which is enough for a range
        // that ends at 100.
        case SB_THUMBPOSITION: position = static_cast<int16_t>(HIWORD(wParam)); break;
        default: break;
      }
      SetScrollPos(window, bar, position, TRUE);
      d->m_lPreviewChanged = 1;
      Refresh();
      return 0;
    }
    case WM_KEYDOWN:
      ScrollByPage(wParam);
      break;
    case WM_RBUTTONUP:
      if (m_lMode == 7) LeaveColorPick(false);
      break;
    case WM_LBUTTONUP:
      if (m_lMode == 7) {
        if (d->m_pPaintCallback && m_pHost->m_lUserValue) PickColorAt(x, y);
        LeaveColorPick(true);
        break;
      }
      // The drag is only marked as released. The mode stays set until the next paint, where
      // FinishDrags needs it to complete the work.
      if (m_lMode >= 1 && m_lMode <= 3) {
        m_lPrevX = m_lCurX;
        m_lPrevY = m_lCurY;
        m_lCurX = x;
        m_lCurY = y;
        m_bReleased = 1;
        Refresh();
        InvalidateAll();
      }
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// --- Colour picking and the magnified view -----------------------------------------------------

namespace {

constexpr uint16_t kTagPicking = 5813, kTagPickLevel = 5814, kTagRed = 5856;

}  // namespace

void SDKPrevImgC::EnterColorPick() {
  SDKDriverBaseC* d = Driver();
  // The preview marker doubles as the sign that picking is on, so a second call must not overwrite
  // the saved values with those of a running pick.
  if (d->m_lPreviewMarker != SDK_PREVIEW_UNSET) return;
  m_lMode = 7;
  if (SDKTagBaseC* picking = d->FindTag(kTagPicking)) {
    m_lSaved5813 = picking->GetLong(0);
    picking->SetLong(0, 1);
  }
  d->m_lPreviewMarker = LongOf(d->FindTag(kTagPickLevel));
  m_bSavedRulers = m_pHost->m_bRulers;
  m_pHost->m_bRulers = 0;
  if (m_hWnd) {
    EnableScrollBar(m_hWnd, SB_BOTH, ESB_ENABLE_BOTH);
    ShowScrollBar(m_hWnd, SB_BOTH, TRUE);
  }
  // The three colour tags have consecutive numbers starting at kTagRed. Their values are saved so
  // that LeaveColorPick can put them back if the pick is dropped.
  for (int i = 0; i < 3; ++i)
    if (SDKTagBaseC* tag = d->FindTag(kTagRed + i)) m_lSavedColour[i] = tag->GetLong(0);
  d->m_lPreviewChanged = 1;
  Refresh();
}

void SDKPrevImgC::LeaveColorPick(bool keep) {
  SDKDriverBaseC* d = Driver();
  // WM_DESTROY calls this without checking the mode, so it has to do nothing when no pick is
  // running.
  if (d->m_lPreviewMarker == SDK_PREVIEW_UNSET) return;
  if (m_hWnd) ShowScrollBar(m_hWnd, SB_BOTH, FALSE);
  m_pHost->m_bRulers = m_bSavedRulers;
  if (SDKTagBaseC* zoom = d->FindTag(kTagZoom)) zoom->SetLong(0, 0);
  d->m_lPreviewMarker = SDK_PREVIEW_UNSET;
  m_lMode = 0;
  // A left click keeps the picked colour; a right click or closing the window restores the three
  // colour values and the picking tag.
  if (!keep) {
    for (int i = 0; i < 3; ++i)
      if (SDKTagBaseC* tag = d->FindTag(kTagRed + i)) tag->SetLong(0, m_lSavedColour[i]);
    if (SDKTagBaseC* picking = d->FindTag(kTagPicking)) picking->SetLong(0, m_lSaved5813);
  }
  d->m_lPreviewChanged = 1;
  Refresh();
}

// Asks the paint callback for the colour under a client point and writes it to the three colour
// tags. It returns 0 on success and -4433 if there is no callback, user value, resolution, page
// size or colour.
int32_t SDKPrevImgC::PickColorAt(int32_t x, int32_t y) {
  SDKDriverBaseC* d = Driver();
  SDKPaintCallback callback = d->m_pPaintCallback;
  const intptr_t user = m_pHost->m_lUserValue;
  if (!callback || !user) return -4433;
  // What the callback does not answer keeps its default.
  int32_t xres[2] = {0, 0}, yres[2] = {0, 0}, xpos = 0, ypos = 0, ratio = 0x10001;
  callback(TAG_XRESOLUTION << 16 | SDK_PAINT_GETTAG, reinterpret_cast<intptr_t>(xres), user);
  callback(TAG_YRESOLUTION << 16 | SDK_PAINT_GETTAG, reinterpret_cast<intptr_t>(yres), user);
  callback(TAG_XPOSITION << 16 | SDK_PAINT_GETTAG, reinterpret_cast<intptr_t>(&xpos), user);
  callback(TAG_YPOSITION << 16 | SDK_PAINT_GETTAG, reinterpret_cast<intptr_t>(&ypos), user);
  callback(4096 << 16 | SDK_PAINT_GETTAG, reinterpret_cast<intptr_t>(&ratio), user);
  if (m_lClientWidth <= 0 || m_lClientHeight <= 0) return -4433;
  if (!xres[0] || !xres[1] || !yres[0] || !yres[1]) return -4433;
  if (auto* size = dynamic_cast<SDKTagPageSizeC*>(d->m_pPageSizeTag)) {
    SDKRatC width, length;
    size->GetDimensions(&width, &length, false);
    if (width.AsLong() == 0 || length.AsLong() == 0) return -4433;
  }
  // The view ratio: numerator in the high half, denominator in the low half.
  const int64_t num = static_cast<uint32_t>(ratio) >> 16, den = static_cast<uint32_t>(ratio) & 0xFFFF;
  if (den == 0) return -4433;
  SDKPickRecordC record;
  record.x = static_cast<int32_t>((int64_t{x} + xpos) * num / den);
  record.y = static_cast<int32_t>((int64_t{y} + ypos) * num / den);
  if (callback(SDK_PAINT_PICK, reinterpret_cast<intptr_t>(&record), user) != 0) return -4433;
  bool changed = false;
  for (int i = 0; i < 3; ++i) {
    SDKTagBaseC* tag = d->FindTag(kTagRed + i);
    // The lowest byte goes to the first tag: 0x102030 gives 0x30, 0x20 and 0x10.
    const int32_t value = static_cast<int32_t>((record.colour >> (8 * i)) & 0xFF);
    if (tag && tag->GetLong(0) != value) {
      tag->SetLong(0, value);
      changed = true;
    }
  }
  // Mouse moves call this constantly, so controls are refreshed only when a colour value really
  // changed.
  if (changed) Refresh();
  return 0;
}

void SDKPrevImgC::UpdateView() {
  SDKDriverBaseC* d = Driver();
  SDKPaintCallback callback = d->m_pPaintCallback;
  if (!callback || m_lClientWidth < 1 || m_lClientHeight < 1) return;
  const intptr_t user = m_pHost->m_lUserValue;
  const int64_t hn = m_pHost->m_XResolution.num, hd = m_pHost->m_XResolution.den;
  int32_t xres[2] = {static_cast<int32_t>(hn), 1};
  // Until the callback answers, the page counts as 8.5 by 11 inches at the host's resolution: 850
  // by 1100 pixels at 100 dpi.
  int32_t width = static_cast<int32_t>(hn * 85 / 10), length = static_cast<int32_t>(hn * 11);
  callback(TAG_XRESOLUTION << 16 | SDK_PAINT_GETTAG, reinterpret_cast<intptr_t>(xres), user);
  callback(TAG_IMAGEWIDTH << 16 | SDK_PAINT_GETTAG, reinterpret_cast<intptr_t>(&width), user);
  callback(TAG_IMAGELENGTH << 16 | SDK_PAINT_GETTAG, reinterpret_cast<intptr_t>(&length), user);
  int64_t a = hd * xres[0];
  if (a == 0) a = 1;
  // base is the magnification that fits the page width to the client, rounded. With 100/1 on both
  // sides and a client 400 wide it is 400.
  const int64_t base = (a / 2 + hn * xres[1] * m_lClientWidth) / a;
  const int64_t z = LongOf(d->FindTag(kTagZoom));
  // Positive zoom steps each add half of base, negative ones divide by twice the step: from base
  // 400, zoom 2 gives 800, -1 gives 200 and -2 gives 100.
  int64_t m = z >= 0 ? base + z * base / 2 : base / z / -2;
  // The upper limit keeps the value within the 16 bits ShowView packs it into, and the lower one
  // keeps it from becoming a zero divisor there.
  m = std::clamp<int64_t>(m, 1, 32768);
  m_lMagnification = static_cast<int32_t>(m);
  const int64_t dw = m_pHost->m_dwPageWidth ? m_pHost->m_dwPageWidth : 1;
  ShowView(base, m, width, length, dw, nullptr);
}

// Passes the view ratio and the scroll offset to the paint callback and sets up the scroll bars.
// The caller checks that a callback exists and that m and dw are not 0, since both are divisors
// here.
void SDKPrevImgC::ShowView(int64_t base, int64_t m, int32_t width, int32_t length, int64_t dw,
                           const std::function<void()>& scrolled) {
  SDKPaintCallback callback = Driver()->m_pPaintCallback;
  const intptr_t user = m_pHost->m_lUserValue;
  callback(4096 << 16 | SDK_PAINT_SETTAG,
           static_cast<intptr_t>(PackRatio16(static_cast<uint32_t>(m) & 0xFFFF, static_cast<uint32_t>(dw) & 0xFFFF)),
           user);
  // The share of the page that is visible, in percent: base 400 at magnification 800 gives 50.
  // From 100 up the whole page fits, the offset stays 0 and the bars are disabled.
  const int64_t page = base * 100 / m;
  int32_t xpos = 0, ypos = 0;
  if (page < 100) {
    if (m_hWnd) {
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_PAGE;
      info.nPage = static_cast<UINT>(page);
      SetScrollInfo(m_hWnd, SB_HORZ, &info, TRUE);
      SetScrollInfo(m_hWnd, SB_VERT, &info, TRUE);
      EnableScrollBar(m_hWnd, SB_BOTH, ESB_ENABLE_BOTH);
    }
    // Runs between setting the page size and reading the positions, so a hook that moves the bars
    // takes effect in this same call.
    if (scrolled) scrolled();
    const int hpos = m_hWnd ? GetScrollPos(m_hWnd, SB_HORZ) : 1, vpos = m_hWnd ? GetScrollPos(m_hWnd, SB_VERT) : 1;
    // The hidden part of the page, times the scrolled fraction, scaled to the view. With width and
    // dw 850, base 400 and m 800, 425 pixels are hidden; position 51, the furthest one for a page
    // size of 50, gives 425 * 800 / 850 = 400, and position 1 gives 0.
    xpos = static_cast<int32_t>(static_cast<float>(width - width * base / m) * static_cast<float>(hpos - 1) /
                                static_cast<float>(100 - page) * static_cast<float>(m) / static_cast<float>(dw));
    ypos = static_cast<int32_t>(static_cast<float>(length - length * base / m) * static_cast<float>(vpos - 1) /
                                static_cast<float>(100 - page) * static_cast<float>(m) / static_cast<float>(dw));
  } else if (m_hWnd) {
    SetScrollPos(m_hWnd, SB_HORZ, 1, TRUE);
    SetScrollPos(m_hWnd, SB_VERT, 1, TRUE);
    EnableScrollBar(m_hWnd, SB_BOTH, ESB_DISABLE_BOTH);
  }
  callback(TAG_XPOSITION << 16 | SDK_PAINT_SETTAG, xpos, user);
  callback(TAG_YPOSITION << 16 | SDK_PAINT_SETTAG, ypos, user);
  callback(4098 << 16 | SDK_PAINT_SETTAG, 4, user);
  callback(4099 << 16 | SDK_PAINT_SETTAG, 1, user);
}

// While picking, the arrows move the crosshair by a pixel and read the colour there. Otherwise
// left and right go round the settings areas and up and down change the scan area.
void SDKPrevImgC::OnArrowKey(int32_t key) {
  if (m_lMode == 7) {
    if (key == VK_LEFT) --m_lCrossX;
    if (key == VK_UP) --m_lCrossY;
    if (key == VK_RIGHT) ++m_lCrossX;
    if (key == VK_DOWN) ++m_lCrossY;
    PickColorAt(m_lCrossX, m_lCrossY);
    InvalidateAll();
    return;
  }
  if (key == VK_LEFT || key == VK_RIGHT) SelectNextWindow(key == VK_RIGHT, 1);
  if (key == VK_UP || key == VK_DOWN) SelectNextWindow(key == VK_DOWN, 2);
}

// --- Refresh, cursors and scrolling -------------------------------------------------------------

void SDKPrevImgC::Update() {
  // During a drag the members, not the tags, decide the selection, and the drag steps call Refresh
  // themselves. Colour picking (7) is not held back, as it needs the view recomputed.
  if (m_lMode >= 1 && m_lMode <= 6) return;
  try {
    SDKDriverBaseC* d = Driver();
    if (!Single()) {
      m_lCurrentArea = LongOf(d->m_pWindowTag, m_lCurrentArea);
      m_lCurrentSub = LongOf(d->m_pSubWindowTag, m_lCurrentSub);
    }
    // UpdateView derives the magnification from the client width, so the size is read first.
    SyncClient();
    UpdateView();
    InvalidateAll();
  } catch (int code) {
    SDKShowErrorBox(Driver(), code);
  }
}

void SDKPrevImgC::RestoreSavedValues() {
  // The flag pairs each restore with one save, so a second call cannot restore again.
  if (!m_bValuesSaved) return;
  Driver()->TagRestoreValue(0);
  m_bValuesSaved = 0;
  Refresh();
}

void SDKPrevImgC::SetCursorFor(uint32_t flags) {
  // This bit asks for the colour dropper. If no module supplies one, the present cursor stays.
  if (flags & 0x100000) {
    // The dropper of the first resource module that has one.
    for (SDKResourceModuleC* entry = Driver()->GetResourceModules(); entry; entry = entry->next) {
      std::string name = std::string(entry->prefix ? entry->prefix : "") + "CURSOR_DROPPER";
      if (name.size() > 127) name.resize(127);
      if (HCURSOR cursor = LoadCursorA(entry->module, name.c_str())) {
        SetCursor(cursor);
        return;
      }
    }
    return;
  }
  LPCSTR shape = IDC_ARROW;
  if (AreasHidden()) flags = 0;
  // Handles are tested before borders, and borders before the inside, because a hit carries
  // SDK_HIT_CURRENT as well as its handle or border bit and would otherwise always get the move
  // cursor.
  if (flags & (SDK_HIT_TOPLEFT | SDK_HIT_BOTTOMRIGHT)) shape = IDC_SIZENWSE;
  else if (flags & (SDK_HIT_TOPRIGHT | SDK_HIT_BOTTOMLEFT)) shape = IDC_SIZENESW;
  else if (flags & (SDK_HIT_LEFT | SDK_HIT_RIGHT)) shape = IDC_SIZEWE;
  else if (flags & (SDK_HIT_TOP | SDK_HIT_BOTTOM)) shape = IDC_SIZENS;
  else if (flags & SDK_HIT_BORDERS) {
    if (flags & SDK_HIT_CURRENT_SUB) return;  // a border of the current settings area
    shape = IDC_UPARROW;
  } else if (flags & SDK_HIT_CURRENT) {
    shape = IDC_SIZEALL;
  }
  SetCursor(LoadCursorA(nullptr, shape));
}
