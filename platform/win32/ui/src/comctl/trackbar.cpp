// The trackbar: a thumb that slides along a channel through a range, with
// tick marks and an optional selection range.
//
// Layout (horizontal; a TBS_VERT bar is the same with the axes swapped, the
// minimum at the top): the thumb is L pixels across the channel (21, or the
// TBM_SETTHUMBLENGTH value with TBS_FIXEDLENGTH) and L/2 + 1 along it; it
// starts at the top, or 6 pixels down when tick marks are drawn on the top
// side (TBS_TOP / TBS_BOTH without TBS_NOTICKS). The channel is 4 pixels
// thick, centred on the thumb, and leaves half a thumb and 3 pixels at each
// end. A value v sits at channel.left + (v - min) * (width - 1) / (max - min).
//
// The bar moves itself, then tells the parent WM_HSCROLL (WM_VSCROLL when
// vertical) with the TB_* code; a key or click is closed by TB_ENDTRACK,
// a drag sends TB_THUMBTRACK while moving and TB_THUMBPOSITION at release.
#include <vector>

#include "comctl.h"

namespace win32::ui::comctl {
namespace {

// Maps an integer range onto a pixel channel and lets the user move a position along it by key,
// click or drag. channelRect and thumbRect derive the geometry from the window's size and style at
// each call, and pixelOf and valueAt convert between values and pixels on top of it. Position
// changes pass through moveTo or rangeChanged, which clamp to the range. Neither notifies the
// parent; the input handlers in trackbarProc call tell afterwards, so a position set by the
// program stays silent. A mouse press starts a drag or a page step that lasts until the button is
// released or the capture is lost.
constexpr int kDefaultThumb = 21;
constexpr int kTickZone = 6;
constexpr int kEndGap = 3;
constexpr int kChannelThickness = 4;
constexpr int kTickLength = 3;

// The state of one bar. Once rangeChanged has run, min <= max and pos lies between them; code that
// changes the range must call it to keep this so.
struct TrackbarState : ControlState {
  int min = 0, max = 100;
  int pos = 0;
  int line = 1;
  int page = 20;
  // Set by TBM_SETPAGESIZE. From then on a range change no longer recomputes the page as a fifth
  // of the range.
  bool pageSet = false;
  int freq = 1;
  // Holds signed values in DWORDs, since TBM_GETPTICS hands the array out directly. The ticks at
  // min and max are not kept here; paint and TBM_GETNUMTICS add them.
  std::vector<DWORD> tics;  // inner tick marks, ascending
  int selStart = 0, selEnd = 0;
  int thumbLength = kDefaultThumb;
  bool dragging = false;
  // A press beside the thumb is still held. It moves nothing further, but makes the release send
  // TB_ENDTRACK.
  bool paging = false;
  // Pixels from the thumb's centre to the point where it was grabbed.
  int dragOffset = 0;
};

bool vertical(HWND h) { return (styleOf(h) & TBS_VERT) != 0; }

bool ticksOnTop(DWORD style) { return !(style & TBS_NOTICKS) && (style & (TBS_TOP | TBS_BOTH)); }

// The length set by TBM_SETTHUMBLENGTH counts under TBS_FIXEDLENGTH alone; otherwise it is stored
// without effect.
int thumbAcross(HWND h, const TrackbarState& s) {
  return (styleOf(h) & TBS_FIXEDLENGTH) ? s.thumbLength : kDefaultThumb;
}
int thumbAlong(HWND h, const TrackbarState& s) { return thumbAcross(h, s) / 2 + 1; }

// The channel in client coordinates.
RECT channelRect(HWND h, const TrackbarState& s) {
  RECT c = clientOf(h);
  int across = thumbAcross(h, s);
  // Half a thumb keeps the thumb inside the window at both ends. For the default thumb, 21 across
  // and 11 along, the gap is 5 + 3 = 8, so a horizontal bar 200 wide has its channel from x = 8 to
  // 192.
  int gap = thumbAlong(h, s) / 2 + kEndGap;
  int start = ticksOnTop(styleOf(h)) ? kTickZone : 0;
  int mid = start + across / 2;
  if (vertical(h))
    return RECT{mid - kChannelThickness / 2, c.top + gap, mid + kChannelThickness / 2, std::max(c.top + gap + 1, c.bottom - gap)};
  // In a window too small for both gaps the channel stays one pixel long rather than turning
  // inside out.
  return RECT{c.left + gap, mid - kChannelThickness / 2, std::max(c.left + gap + 1, c.right - gap), mid + kChannelThickness / 2};
}

// The pixel of a value along the channel.
int pixelOf(HWND h, const TrackbarState& s, int value) {
  RECT ch = channelRect(h, s);
  int first = vertical(h) ? ch.top : ch.left;
  // The last pixel, not the exclusive edge, stands for max, hence the - 1.
  int length = (vertical(h) ? ch.bottom - ch.top : ch.right - ch.left) - 1;
  if (s.max <= s.min) return first;
  // The product is taken in 64 bits because value times length can exceed an int. In the 200-pixel
  // bar with range 0 to 100, value 50 gives 8 + 50 * 183 / 100 = 99.
  return first + static_cast<int>(static_cast<int64_t>(value - s.min) * length / (s.max - s.min));
}

// The value nearest a pixel along the channel.
int valueAt(HWND h, const TrackbarState& s, int pixel) {
  RECT ch = channelRect(h, s);
  int first = vertical(h) ? ch.top : ch.left;
  int length = (vertical(h) ? ch.bottom - ch.top : ch.right - ch.left) - 1;
  // Avoids dividing by zero on a one-pixel channel, and gives min for an empty range.
  if (length <= 0 || s.max <= s.min) return s.min;
  int64_t d = static_cast<int64_t>(pixel - first) * (s.max - s.min);
  // Adding half the length with the sign of d rounds to the nearest value instead of toward zero.
  // Pixel 99 in the same bar gives (9100 + 91) / 183 = 50. Pixels beyond the ends are clamped
  // below, so a drag may leave the window.
  int v = s.min + static_cast<int>((d + (d >= 0 ? length / 2 : -length / 2)) / length);
  return std::max(s.min, std::min(v, s.max));
}

RECT thumbRect(HWND h, const TrackbarState& s) {
  int across = thumbAcross(h, s);
  int along = thumbAlong(h, s);
  int start = ticksOnTop(styleOf(h)) ? kTickZone : 0;
  int c = pixelOf(h, s, s.pos);
  // Centred on the value's pixel: 11 pixels along around 99 cover 94 to 104.
  if (vertical(h)) return RECT{start, c - along / 2, start + across, c - along / 2 + along};
  return RECT{c - along / 2, start, c - along / 2 + along, start + across};
}

int clampPos(const TrackbarState& s, int v) { return std::max(s.min, std::min(v, s.max)); }

// Rebuilds the inner ticks under TBS_AUTOTICKS, dropping ticks added by TBM_SETTIC as well. A
// frequency of zero or less leaves none. Range 0 to 10 with frequency 4 gives 4 and 8.
void autoTicks(HWND h, TrackbarState& s) {
  if (!(styleOf(h) & TBS_AUTOTICKS)) return;
  s.tics.clear();
  if (s.freq <= 0) return;
  // A 64-bit counter cannot wrap when max is near the top of int, which would keep the loop from
  // ending.
  for (int64_t v = static_cast<int64_t>(s.min) + s.freq; v < s.max; v += s.freq) s.tics.push_back(static_cast<DWORD>(v));
}

void rangeChanged(HWND h, TrackbarState& s, BOOL redraw) {
  if (s.max < s.min) s.max = s.min;
  // At least 1, so that paging still moves in a small range: 0 to 3 would otherwise give 0.
  if (!s.pageSet) s.page = std::max(1, (s.max - s.min) / 5);
  s.pos = clampPos(s, s.pos);
  autoTicks(h, s);
  if (redraw) InvalidateRect(h, nullptr, TRUE);
}

void tell(HWND h, int code, int pos = 0) {
  HWND parent = GetParent(h);
  if (!parent) return;
  // The message has 16 bits for the position, so 70000 arrives as 4464; TBM_GETPOS gives the full
  // value. Other codes carry 0.
  WORD hi = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? static_cast<WORD>(pos) : 0;
  send(parent, vertical(h) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, hi), reinterpret_cast<LPARAM>(h));
}

void moveTo(HWND h, TrackbarState& s, int v) {
  v = clampPos(s, v);
  // An unchanged position causes no repaint.
  if (v == s.pos) return;
  s.pos = v;
  InvalidateRect(h, nullptr, TRUE);
}

void paintTick(HDC dc, HWND h, int at, int from, int to) {
  RECT r = vertical(h) ? RECT{from, at, to, at + 1} : RECT{at, from, at + 1, to};
  fillColor(dc, r, GetSysColor(COLOR_BTNTEXT));
}

void paint(HWND h, TrackbarState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT c = clientOf(h);
  HWND parent = GetParent(h);
  // The parent may supply the background brush, as for a static control. It stays the parent's and
  // is not deleted here; without one the 3D face colour is used.
  auto brush = parent ? reinterpret_cast<HBRUSH>(send(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                       reinterpret_cast<LPARAM>(h)))
                      : nullptr;
  if (brush) FillRect(dc, &c, brush); else fillColor(dc, c, GetSysColor(COLOR_3DFACE));
  DWORD style = styleOf(h);
  RECT ch = channelRect(h, s);
  DrawEdge(dc, &ch, EDGE_SUNKEN, BF_RECT);
  // An empty or reversed selection draws nothing. The + 1 on the end makes the pixel of selEnd
  // part of the bar.
  if ((style & TBS_ENABLESELRANGE) && s.selEnd > s.selStart) {
    int a = pixelOf(h, s, s.selStart), b = pixelOf(h, s, s.selEnd);
    RECT sel = vertical(h) ? RECT{ch.left + 1, a, ch.right - 1, b + 1} : RECT{a, ch.top + 1, b + 1, ch.bottom - 1};
    fillColor(dc, sel, GetSysColor(COLOR_HIGHLIGHT));
  }
  if (!(style & TBS_NOTICKS)) {
    int across = thumbAcross(h, s);
    int start = ticksOnTop(style) ? kTickZone : 0;
    std::vector<int> at{pixelOf(h, s, s.min)};
    for (DWORD t : s.tics) at.push_back(pixelOf(h, s, static_cast<int>(t)));
    at.push_back(pixelOf(h, s, s.max));
    for (int p : at) {
      // Top ticks take y = 1 to 4, inside the 6 pixels kept free above the thumb.
      if (style & (TBS_TOP | TBS_BOTH)) paintTick(dc, h, p, start - 2 - kTickLength, start - 2);
      if (!(style & TBS_TOP) || (style & TBS_BOTH))
        paintTick(dc, h, p, start + across + 2, start + across + 2 + kTickLength);
    }
  }
  // Drawn last, so that it covers the channel and the selection.
  if (!(style & TBS_NOTHUMB)) {
    RECT t = thumbRect(h, s);
    fillColor(dc, t, GetSysColor(s.dragging ? COLOR_3DHILIGHT : COLOR_3DFACE));
    DrawEdge(dc, &t, EDGE_RAISED, BF_RECT);
  }
  EndPaint(h, &ps);
}

int keyCode(WPARAM vk) {
  switch (vk) {
    case VK_LEFT: case VK_UP: return TB_LINEUP;
    case VK_RIGHT: case VK_DOWN: return TB_LINEDOWN;
    case VK_PRIOR: return TB_PAGEUP;
    case VK_NEXT: return TB_PAGEDOWN;
    case VK_HOME: return TB_TOP;
    case VK_END: return TB_BOTTOM;
    default: return -1;
  }
}

LRESULT CALLBACK trackbarProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  TrackbarState* s = stateOf<TrackbarState>(h);
  if (!s) return 0;
  switch (msg) {
    case TBM_GETPOS: return s->pos;
    case TBM_SETPOS:
      moveTo(h, *s, static_cast<int>(lp));
      return 0;
    case TBM_GETRANGEMIN: return s->min;
    case TBM_GETRANGEMAX: return s->max;
    case TBM_SETRANGE:
      s->min = LOWORD(lp);
      s->max = HIWORD(lp);
      rangeChanged(h, *s, static_cast<BOOL>(wp));
      return 0;
    case TBM_SETRANGEMIN:
      s->min = static_cast<int>(lp);
      // A minimum above max drags max along: 150 on a range of 0 to 100 gives 150 to 150.
      if (s->max < s->min) s->max = s->min;
      rangeChanged(h, *s, static_cast<BOOL>(wp));
      return 0;
    case TBM_SETRANGEMAX:
      s->max = static_cast<int>(lp);
      // Must precede rangeChanged, which would otherwise raise max back to min. A maximum of -10
      // on 0 to 100 gives -10 to -10.
      if (s->min > s->max) s->min = s->max;
      rangeChanged(h, *s, static_cast<BOOL>(wp));
      return 0;
    case TBM_SETTIC: {
      int v = static_cast<int>(lp);
      if (v < s->min || v > s->max) return FALSE;
      // Compares as signed, or a tick at -5, stored as a large DWORD, would sort after the
      // positive ones. A tick already present is not added twice, yet still answers TRUE.
      auto it = std::lower_bound(s->tics.begin(), s->tics.end(), static_cast<DWORD>(v),
                                 [](DWORD a, DWORD b) { return static_cast<int>(a) < static_cast<int>(b); });
      if (it == s->tics.end() || static_cast<int>(*it) != v) s->tics.insert(it, static_cast<DWORD>(v));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case TBM_GETTIC:
      return wp < s->tics.size() ? static_cast<LRESULT>(static_cast<int>(s->tics[wp])) : -1;
    case TBM_GETTICPOS:
      return wp < s->tics.size() ? pixelOf(h, *s, static_cast<int>(s->tics[wp])) : -1;
    // Points into the bar's own vector, so it holds only until the ticks next change. The caller
    // must not free it.
    case TBM_GETPTICS: return s->tics.empty() ? 0 : reinterpret_cast<LRESULT>(s->tics.data());
    case TBM_GETNUMTICS:
      // The 2 are the end ticks at min and max.
      return (styleOf(h) & TBS_NOTICKS) ? 0 : static_cast<LRESULT>(s->tics.size() + 2);
    case TBM_CLEARTICS:
      s->tics.clear();
      if (wp) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case TBM_SETTICFREQ:
      s->freq = static_cast<int>(wp);
      autoTicks(h, *s);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case TBM_SETPAGESIZE: {
      int old = s->page;
      s->page = static_cast<int>(lp);
      s->pageSet = true;
      return old;
    }
    case TBM_GETPAGESIZE: return s->page;
    case TBM_SETLINESIZE: {
      int old = s->line;
      s->line = static_cast<int>(lp);
      return old;
    }
    case TBM_GETLINESIZE: return s->line;
    case TBM_SETSEL:
      // The words are read as signed, so 0xFFFB means -5.
      s->selStart = static_cast<short>(LOWORD(lp));
      s->selEnd = static_cast<short>(HIWORD(lp));
      if (wp) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case TBM_SETSELSTART:
      s->selStart = static_cast<int>(lp);
      if (wp) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case TBM_SETSELEND:
      s->selEnd = static_cast<int>(lp);
      if (wp) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case TBM_GETSELSTART: return s->selStart;
    case TBM_GETSELEND: return s->selEnd;
    case TBM_CLEARSEL:
      s->selStart = s->selEnd = 0;
      if (wp) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case TBM_GETTHUMBRECT:
      if (lp) *reinterpret_cast<RECT*>(lp) = thumbRect(h, *s);
      return 0;
    case TBM_GETCHANNELRECT:
      // Answered in the horizontal form even for a vertical bar, as callers expect.
      if (lp) {
        // A vertical channel of (8, 8, 12, 192) is answered as (8, 8, 192, 12).
        RECT ch = channelRect(h, *s);
        *reinterpret_cast<RECT*>(lp) = vertical(h) ? RECT{ch.top, ch.left, ch.bottom, ch.right} : ch;
      }
      return 0;
    case TBM_SETTHUMBLENGTH:
      s->thumbLength = static_cast<int>(wp);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case TBM_GETTHUMBLENGTH: return thumbAcross(h, *s);
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_KEYDOWN: {
      int code = keyCode(wp);
      if (code < 0) return 0;
      int v = s->pos;
      switch (code) {
        case TB_LINEUP: v -= s->line; break;
        case TB_LINEDOWN: v += s->line; break;
        case TB_PAGEUP: v -= s->page; break;
        case TB_PAGEDOWN: v += s->page; break;
        case TB_TOP: v = s->min; break;
        default: v = s->max; break;
      }
      // Moves before telling, so the parent can read the new position while handling the message.
      // The message goes out even when the bar was already at its end.
      moveTo(h, *s, v);
      tell(h, code);
      return 0;
    }
    case WM_KEYUP:
      if (keyCode(wp) >= 0) tell(h, TB_ENDTRACK);
      return 0;
    case WM_LBUTTONDOWN: {
      SetFocus(h);
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT t = thumbRect(h, *s);
      int along = vertical(h) ? p.y : p.x;
      // Holds the mouse so that moves and the release arrive here even outside the window.
      SetCapture(h);
      if (PtInRect(&t, p) && !(styleOf(h) & TBS_NOTHUMB)) {
        s->dragging = true;
        // Keeps the thumb from jumping to the cursor. Grabbed at 102 with its centre at 99, the
        // offset is 3, so a move to 110 is read as pixel 107.
        s->dragOffset = along - pixelOf(h, *s, s->pos);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
      }
      // A click beside the thumb moves it a page toward the click.
      s->paging = true;
      bool before = along < pixelOf(h, *s, s->pos);
      moveTo(h, *s, s->pos + (before ? -s->page : s->page));
      tell(h, before ? TB_PAGEUP : TB_PAGEDOWN);
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (!s->dragging) return 0;
      int along = vertical(h) ? GET_Y_LPARAM(lp) : GET_X_LPARAM(lp);
      int v = valueAt(h, *s, along - s->dragOffset);
      // Moves within the pixels of one value send nothing.
      if (v != s->pos) {
        moveTo(h, *s, v);
        tell(h, TB_THUMBTRACK, s->pos);
      }
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED: {
      bool wasDragging = s->dragging, wasPaging = s->paging;
      // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back into this case. That
      // nested call then finds both flags false, so the closing messages go out once.
      s->dragging = s->paging = false;
      if (msg == WM_LBUTTONUP && GetCapture() == h) ReleaseCapture();
      if (wasDragging) {
        // Repaints the thumb without its drag colour.
        InvalidateRect(h, nullptr, TRUE);
        tell(h, TB_THUMBPOSITION, s->pos);
      }
      if (wasDragging || wasPaging) tell(h, TB_ENDTRACK);
      return 0;
    }
    case WM_PAINT: paint(h, *s); return 0;
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

}  // namespace

void registerTrackbarClass() {
  registerSystemClass(TRACKBAR_CLASSA, kTrackbarAtom, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, trackbarProc, 0,
                      LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

}  // namespace win32::ui::comctl
