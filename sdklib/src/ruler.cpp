// The preview rulers: scale tables, the choice of level, ticks and numbers,
// and the XOR marker lines.
#include "sdklib/ruler.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "sdklib/driverbase.h"
#include "sdklib/handleblock.h"
#include "sdklib/previmg.h"
#include "sdklib/tag.h"
#include "win32/ui/gdi.h"

namespace {

// Coarse to fine, per unit.
const std::vector<SDKRulerLevelC> kInch = {
    {1, {1000, 500, 100}, {16, 6, 3}},
    {1, {100, 50, 5}, {16, 6, 3}},
    {1, {10, 5, 1}, {16, 6, 3}},
    {2, {20, 10, 2, 1}, {16, 6, 4, 2}},
    {4, {40, 20, 4, 2, 1}, {16, 9, 6, 4, 2}},
    {8, {8, 4, 2, 1}, {16, 6, 4, 2}},
    {16, {16, 8, 4, 2, 1}, {16, 8, 6, 4, 2}},
    {32, {32, 16, 8, 4, 2, 1}, {16, 10, 8, 6, 4, 2}},
    {64, {64, 32, 16, 8, 4, 1}, {16, 10, 8, 6, 4, 2}},
};
// A row reads: steps per unit, then divisors in steps from coarse to fine, then one tick length
// for each divisor, so the last two lists must be equally long. The row {2, {20, 10, 2, 1}} has
// steps of half a centimetre; its longest ticks come every 20 steps and are numbered 10, 20 and so
// on, because the number is steps divided by steps per unit.
const std::vector<SDKRulerLevelC> kCentimetre = {
    {1, {1000, 500, 100}, {16, 6, 3}},
    {1, {100, 50, 10, 5}, {16, 6, 4, 2}},
    {1, {10, 5, 1}, {16, 6, 3}},
    {2, {20, 10, 2, 1}, {16, 9, 6, 3}},
    {10, {10, 5, 1}, {16, 6, 3}},
    {20, {20, 10, 2, 1}, {16, 12, 6, 3}},
    {100, {100, 50, 10, 5, 1}, {16, 12, 9, 6, 3}},
};
// The numbers follow the same division: in the row with 12 steps per unit and a first divisor of
// 1728, the first numbered tick after zero reads 1728 / 12 = 144.
const std::vector<SDKRulerLevelC> kPoint = {
    {12, {110592, 13824, 1728}, {16, 6, 3}},
    {12, {13824, 1728, 432}, {16, 6, 3}},
    {144, {1728, 144, 72}, {16, 6, 3}},
    {12, {1728, 864, 144}, {16, 6, 3}},
    {24, {144, 24, 12}, {16, 6, 3}},
    {144, {144, 72, 24, 12}, {16, 9, 6, 3}},
};
// Each row has one step per unit, so divisors here are plain page pixels. Scale falls back to this
// table for unit codes outside 1 to 3.
const std::vector<SDKRulerLevelC> kPixel = {
    {1, {100000, 50000, 10000}, {16, 6, 3}},
    {1, {10000, 5000, 1000, 500}, {16, 12, 6, 3}},
    {1, {1000, 500, 100, 50}, {16, 12, 6, 3}},
    {1, {1000, 500, 100, 50}, {16, 12, 6, 3}},
    {1, {100, 50, 10}, {16, 6, 3}},
    {1, {10, 5, 1}, {16, 6, 3}},
};

// Centimetres and points per inch as the scales use them.
constexpr double kCentimetresPerInch = 2.540005;
constexpr double kPointsPerInch = 72.25433526;
// Where ticks end (they grow upward, or leftward, from here).
constexpr int kTickBase = 22;

// Counts decimal digits without the sign: 0 gives 1 and -120 gives 3.
int32_t Digits(int64_t value) {
  int32_t digits = 1;
  for (value = std::llabs(value); value >= 10; value /= 10) ++digits;
  return digits;
}

}  // namespace

// The window can outlive this object. Its back pointer is cleared so that WndProc finds null
// instead of a dead ruler, but only while it still points here.
SDKRulerC::~SDKRulerC() {
  if (m_hWnd && IsWindow(m_hWnd) &&
      reinterpret_cast<SDKRulerC*>(GetWindowLongPtrA(m_hWnd, GWLP_USERDATA)) == this)
    SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
}

const std::vector<SDKRulerLevelC>& SDKRulerC::Scale(int32_t units) {
  switch (units) {
    case 1: return kInch;
    case 2: return kCentimetre;
    case 3: return kPoint;
    default: return kPixel;
  }
}

// Returns screen pixels per unit. A host 800 pixels wide showing a page of 2400 pixels at 300/1
// per inch gives 800 * 300 / 2400 = 100 for inches, and about 39.4 for centimetres.
double SDKRulerC::PixelsPerUnit(int32_t units, int32_t hostWidth, SDKRatC resolution, uint32_t pageWidth) {
  // Without a page extent (no page size or resolution yet) there is no
  // scale: the ruler draws no ticks.
  if (pageWidth == 0 || hostWidth <= 0) return 0;
  // Page pixels need no resolution: 800 / 2400 makes a third of a screen pixel for each.
  if (units < 1 || units > 3) return static_cast<double>(hostWidth) / pageWidth;
  if (resolution.den == 0) return 0;
  double c = static_cast<double>(hostWidth) * resolution.num / resolution.den / pageWidth;
  if (units == 2) c /= kCentimetresPerInch;
  if (units == 3) c /= kPointsPerInch;
  return c;
}

// Tries levels from the last to the first and takes the first that leaves room for its numbers and
// keeps the finest ticks two pixels apart. With inches, c = 100 and end = 800, the 64 level fails
// because 100 / 64 is under 2; the 32 level passes with 3.125 pixels a step and 100 pixels between
// numbers, where 11 are enough.
int32_t SDKRulerC::ChooseLevel(int32_t units, double c, int32_t end) {
  const std::vector<SDKRulerLevelC>& scale = Scale(units);
  if (c <= 0) return 0;
  // The widest number is taken to be the one at the end of the ruler. Each digit is allowed 9
  // pixels, plus 2 in all. The test for c <= 0 above has to come first because of this division.
  const int32_t e = Digits(static_cast<int64_t>(end / c));
  for (int32_t level = static_cast<int32_t>(scale.size()) - 1; level >= 0; --level) {
    const SDKRulerLevelC& l = scale[static_cast<size_t>(level)];
    const double step = c / l.g;
    if (static_cast<int64_t>(l.divisors.front() * step) >= e * 9 + 2 && step * l.divisors.back() >= 2) return level;
  }
  // When no level fits, the coarsest one is used; Ticks then decides whether it can be drawn at
  // all.
  return 0;
}

std::vector<SDKRulerTickC> SDKRulerC::Ticks(int32_t units, double c, int32_t start, int32_t end) {
  std::vector<SDKRulerTickC> ticks;
  // Written as a negation so that a NaN scale is turned away along with zero and negative ones.
  if (!(c > 0)) return ticks;
  const SDKRulerLevelC& l = Scale(units)[static_cast<size_t>(ChooseLevel(units, c, end))];
  const double step = c / l.g;
  const int64_t h = l.divisors.back();
  // Finest ticks under half a pixel apart (a scale far too small for even
  // its coarsest level) would only blacken the ruler.
  if (step * h < 0.5) return ticks;
  // Moves m to a multiple of h close to the start. With h = 5 and start / step = 7, m is 11 and
  // drops to 10. The double remainder keeps the correction non-negative when m is negative. A tick
  // that still lands before the start is skipped in the loop.
  int64_t m = h + static_cast<int64_t>(start / step) - 1;
  m -= ((m % h) + h) % h;
  // m counts steps and o is its pixel position, so both must advance together.
  for (double o = m * step; o <= end; m += h, o += h * step) {
    const int32_t t = static_cast<int32_t>(std::lround(o));
    if (t < start || t >= end) continue;
    // Looks for the coarsest divisor that divides m. On the inch level of 32 steps, m = 48 misses
    // 32 but fits 16, so it gets length 10; m = 64 fits 32 and is numbered 64 / 32 = 2.
    size_t divisor = 0;
    while (divisor + 1 < l.divisors.size() && m % l.divisors[divisor] != 0) ++divisor;
    if (m % l.divisors[divisor] != 0) continue;
    const int32_t p = t - start;
    // Only the coarsest divisor carries a number; -1 tells Paint to draw the tick alone. Positions
    // left of zero are numbered without a sign.
    const int32_t number = divisor == 0 ? static_cast<int32_t>(std::llabs(m) / l.g) : -1;
    // No tick at the very start of the ruler (its number still shows).
    const int32_t length = p == 0 ? 0 : l.lengths[divisor];
    if (length || number >= 0) ticks.push_back({p, length, number});
  }
  return ticks;
}

// Without a host, driver or units tag the answer is 0, which selects the pixel scale.
int32_t SDKRulerC::UnitsValue() const {
  SDKDriverBaseC* d = m_pHost ? m_pHost->m_pDriver : nullptr;
  return d && d->m_pUnitsTag ? d->m_pUnitsTag->GetLong(0) : 0;
}

// Zero when there is no image window; PixelsPerUnit then returns 0 and the ruler stays without
// ticks.
int32_t SDKRulerC::HostWidth() const {
  if (!m_pHost || !m_pHost->m_hImage) return 0;
  RECT r;
  GetClientRect(m_pHost->m_hImage, &r);
  return r.right - r.left;
}

// Compares the present size, units and page extent with the values Paint stored when it last drew.
// Nothing is stored here: the invalidated window gets its new values from the next Paint.
void SDKRulerC::Update() {
  if (!m_hWnd) return;
  try {
    const int32_t units = UnitsValue();
    RECT r;
    GetClientRect(m_hWnd, &r);
    const bool moved = m_bHorizontal ? (m_lEnd != r.right || m_lStart != r.left) : (m_lEnd != r.bottom || m_lStart != r.top);
    // Compared with the host's page extent: the ruler repaints only when its
    // scale changes.
    if (moved || units != m_lUnits || static_cast<uint32_t>(m_lPageWidth) != m_pHost->m_dwPageWidth ||
        static_cast<uint32_t>(m_lPageLength) != m_pHost->m_dwPageLength)
      InvalidateRect(m_hWnd, nullptr, TRUE);
  } catch (int code) {
    SDKShowErrorBox(m_pHost ? m_pHost->m_pDriver : nullptr, code);
  }
}

// Drawing the same marker again removes it, because the pen is XORed with the picture. Callers
// therefore have to keep track of which markers are on screen. Position -1 means no marker and
// draws nothing.
void SDKRulerC::DrawMarker(HDC dc, int32_t x) {
  if (x < 0 || x + m_lStart > m_lEnd || !m_hWnd) return;
  RECT r;
  GetClientRect(m_hWnd, &r);
  HPEN pen = CreatePen(PS_DASH, 1, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(dc, pen);
  const int rop = SetROP2(dc, R2_XORPEN);
  if (m_bHorizontal) {
    MoveToEx(dc, x, 0, nullptr);
    // LineTo leaves out its end point, so the line ends two pixels above the dark edge that Paint
    // draws.
    LineTo(dc, x, r.bottom - 2);
  } else {
    MoveToEx(dc, 0, x, nullptr);
    LineTo(dc, r.right - 2, x);
  }
  SetROP2(dc, rop);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// The old marker is drawn once more to erase it before m_lPointer changes; in the other order it
// would stay on the ruler.
void SDKRulerC::MovePointerMarker(int32_t x, int32_t y) {
  if (!m_hWnd) return;
  HDC dc = GetDC(m_hWnd);
  DrawMarker(dc, m_lPointer);
  m_lPointer = (m_bHorizontal ? x : y) - 1;
  DrawMarker(dc, m_lPointer);
  ReleaseDC(m_hWnd, dc);
}

// Null clears the range. Edges common to the old and new range are left alone, since drawing them
// would erase them: going from 10 to 50 to 10 to 70 erases 50 and draws 70 only.
void SDKRulerC::MarkRange(const RECT* range) {
  const RECT none{-1, -1, -1, -1};
  const RECT& next = range ? *range : none;
  const int32_t oldA = m_bHorizontal ? m_rcRange.left : m_rcRange.top;
  const int32_t oldB = m_bHorizontal ? m_rcRange.right : m_rcRange.bottom;
  const int32_t newA = m_bHorizontal ? next.left : next.top;
  const int32_t newB = m_bHorizontal ? next.right : next.bottom;
  if (m_hWnd) {
    HDC dc = GetDC(m_hWnd);
    for (int32_t edge : {oldA, oldB})
      if (edge != newA && edge != newB) DrawMarker(dc, edge);
    for (int32_t edge : {newA, newB})
      if (edge != oldA && edge != oldB) DrawMarker(dc, edge);
    ReleaseDC(m_hWnd, dc);
  }
  m_rcRange = next;
}

void SDKRulerC::Paint(HDC dc) {
  RECT r;
  GetClientRect(m_hWnd, &r);
  const int32_t width = r.right - r.left, height = r.bottom - r.top;
  HPEN light = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HPEN dark = CreatePen(PS_SOLID, 1, RGB(0x40, 0x40, 0x40));
  const int rop = SetROP2(dc, R2_COPYPEN);
  HGDIOBJ oldPen = SelectObject(dc, light);
  if (m_bHorizontal) {
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, width, 0);
    SelectObject(dc, dark);
    MoveToEx(dc, 0, height - 1, nullptr);
    LineTo(dc, width, height - 1);
    // Start and end must be set before Ticks and DrawMarker run, as both work from them.
    m_lStart = r.left;
    m_lEnd = width;
  } else {
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, 0, height);
    SelectObject(dc, dark);
    MoveToEx(dc, width - 1, 0, nullptr);
    LineTo(dc, width - 1, height);
    m_lStart = r.top;
    m_lEnd = height;
  }

  // Ticks and numbers.
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
  SelectObject(dc, GetStockObject(BLACK_PEN));
  const int mode = SetBkMode(dc, TRANSPARENT);
  // Units and page extent are stored as drawn, for Update to compare against later.
  m_lUnits = UnitsValue();
  m_lPageWidth = static_cast<int32_t>(m_pHost->m_dwPageWidth);
  m_lPageLength = static_cast<int32_t>(m_pHost->m_dwPageLength);
  const double c = PixelsPerUnit(m_lUnits, HostWidth(), m_pHost->m_XResolution, m_pHost->m_dwPageWidth);
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  for (const SDKRulerTickC& tick : Ticks(m_lUnits, c, m_lStart, m_lEnd)) {
    const int32_t p = tick.position;
    if (tick.length) {
      if (m_bHorizontal) {
        MoveToEx(dc, p, kTickBase, nullptr);
        LineTo(dc, p, kTickBase - tick.length);
      } else {
        MoveToEx(dc, kTickBase, p, nullptr);
        LineTo(dc, kTickBase - tick.length, p);
      }
    }
    if (tick.number < 0) continue;
    const std::string digits = std::to_string(tick.number);
    // Digits are placed one by one with tight spacing, a 1 taking 4 pixels and the others 6. For
    // "10" at p = 100 the 1 goes to 101 and the 0 to 106. On a vertical ruler they are stacked
    // downwards instead.
    int32_t q = p;
    for (size_t i = 0; i < digits.size(); ++i) {
      const bool one = digits[i] == '1';
      if (m_bHorizontal) {
        TextOutA(dc, q + (one ? 1 : 2), 0, &digits[i], 1);
        q += one ? 4 : 6;
      } else {
        TextOutA(dc, 3, p + static_cast<int32_t>(i) * (metrics.tmHeight - 3), &digits[i], 1);
      }
    }
  }
  SetBkMode(dc, mode);
  SelectObject(dc, oldFont);

  // The pointer line is gone with the old picture; the range comes back.
  m_lPointer = -1;
  const RECT range = m_rcRange;
  m_rcRange = RECT{-1, -1, -1, -1};
  if (range.left != -1 || range.top != -1 || range.right != -1 || range.bottom != -1) {
    const int32_t a = m_bHorizontal ? range.left : range.top, b = m_bHorizontal ? range.right : range.bottom;
    // Equal edges are drawn once, because a second XOR would wipe the line out again.
    DrawMarker(dc, a);
    if (b != a) DrawMarker(dc, b);
  }
  m_rcRange = range;
  // The created pens must be out of the DC before they are deleted.
  SelectObject(dc, oldPen);
  SetROP2(dc, rop);
  DeleteObject(light);
  DeleteObject(dark);
}

LRESULT CALLBACK SDKRulerC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<SDKRulerC*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  try {
    switch (message) {
      case WM_CREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        self = static_cast<SDKRulerC*>(cs->lpCreateParams);
        // Answering -1 to WM_CREATE makes the window creation fail, so a window without a ruler
        // object never comes up.
        if (!self) return -1;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->m_hWnd = hwnd;
        // The direction is settled here from the creation size and does not follow later resizing;
        // a square window counts as vertical.
        self->m_bHorizontal = cs->cx > cs->cy ? 1 : 0;
        return 0;
      }
      case WM_PAINT: {
        if (!self) break;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        self->Paint(dc);
        EndPaint(hwnd, &ps);
        return 0;
      }
      // Both links are cut, so the destructor leaves the dead window alone and later messages find
      // no ruler.
      case WM_DESTROY:
        if (self) self->m_hWnd = nullptr;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        break;
      default:
        break;
    }
  } catch (int code) {
    // Exceptions must not run through the window system's call into this procedure. After the
    // error box the message still goes to DefWindowProcA.
    SDKShowErrorBox(self && self->m_pHost ? self->m_pHost->m_pDriver : nullptr, code);
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}
