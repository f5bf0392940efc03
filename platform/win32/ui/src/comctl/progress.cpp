// The progress bar: a range, a position and a step, painted as a sunken
// box filled from the left (from the bottom with PBS_VERTICAL) in blocks,
// or smoothly with PBS_SMOOTH.
#include "comctl.h"

namespace win32::ui::comctl {
namespace {

// What one bar keeps between messages. CLR_DEFAULT in either colour is resolved only in paint(),
// so such a bar takes the system colour current at each repaint.
struct ProgressState : ControlState {
  int low = 0, high = 100;
  int pos = 0;
  int step = 10;
  COLORREF bar = CLR_DEFAULT;
  COLORREF back = CLR_DEFAULT;
};

// An empty or inverted range has no valid span, so every position collapses to the low end.
int clampPos(const ProgressState& s, int pos) {
  if (s.high <= s.low) return s.low;
  return std::max(s.low, std::min(pos, s.high));
}

// The old range as two 16-bit halves, as PBM_SETRANGE answers.
LRESULT packedRange(const ProgressState& s) {
  // Limits set through PBM_SETRANGE32 keep only their low 16 bits here: 70000 is answered as 4464.
  return MAKELRESULT(static_cast<WORD>(s.low), static_cast<WORD>(s.high));
}

// Stores the clamped position and returns the previous one, which callers pass on as the message's
// answer.
LRESULT setPos(HWND h, ProgressState& s, int pos) {
  int old = s.pos;
  s.pos = clampPos(s, pos);
  if (s.pos != old) InvalidateRect(h, nullptr, FALSE);
  return old;
}

void paint(HWND h, ProgressState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r = clientOf(h);
  // BF_ADJUST shrinks r to the inside of the edge, so the lengths and fills below leave the border
  // alone.
  DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  fillColor(dc, r, s.back == CLR_DEFAULT ? GetSysColor(COLOR_3DFACE) : s.back);
  COLORREF barColor = s.bar == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : s.bar;
  bool vertical = (styleOf(h) & PBS_VERTICAL) != 0;
  int length = vertical ? r.bottom - r.top : r.right - r.left;
  int span = s.high - s.low;
  // Multiplying in 64 bits keeps a wide range from overflowing: position 30 of 0..100 over 200
  // pixels fills 60. An empty range would divide by zero.
  int filled = span > 0 ? static_cast<int>(static_cast<int64_t>(s.pos - s.low) * length / span) : 0;
  if (filled > 0) {
    if (styleOf(h) & PBS_SMOOTH) {
      RECT b = r;
      if (vertical) b.top = b.bottom - filled; else b.right = b.left + filled;
      fillColor(dc, b, barColor);
    } else {
      // Blocks two thirds of the bar's thickness long, two pixels apart;
      // the last one may be cut.
      int thick = vertical ? r.right - r.left : r.bottom - r.top;
      // A thickness of 15 gives blocks of 10 starting at 0, 12 and 24; with 30 filled the last is
      // cut to 6. The minimum of 1 covers a thickness of 1, which would round to 0.
      int block = std::max(1, thick * 2 / 3);
      for (int at = 0; at < filled; at += block + 2) {
        int end = std::min(at + block, filled);
        RECT b = r;
        if (vertical) {
          b.bottom = r.bottom - at;
          b.top = r.bottom - end;
        } else {
          b.left = r.left + at;
          b.right = r.left + end;
        }
        fillColor(dc, b, barColor);
      }
    }
  }
  EndPaint(h, &ps);
}

LRESULT CALLBACK progressProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  ProgressState* s = stateOf<ProgressState>(h);
  if (!s) return 0;
  switch (msg) {
    case PBM_SETRANGE: {
      LRESULT old = packedRange(*s);
      s->low = LOWORD(lp);
      s->high = HIWORD(lp);
      setPos(h, *s, s->pos);
      // The same position fills a different length in a new range, so repaint even when setPos saw
      // no change.
      InvalidateRect(h, nullptr, FALSE);
      return old;
    }
    case PBM_SETRANGE32: {
      LRESULT old = packedRange(*s);
      s->low = static_cast<int>(wp);
      s->high = static_cast<int>(lp);
      setPos(h, *s, s->pos);
      InvalidateRect(h, nullptr, FALSE);
      return old;
    }
    case PBM_GETRANGE: {
      if (auto* r = reinterpret_cast<PBRANGE*>(lp)) {
        r->iLow = s->low;
        r->iHigh = s->high;
      }
      return wp ? s->low : s->high;
    }
    case PBM_SETPOS: return setPos(h, *s, static_cast<int>(wp));
    case PBM_GETPOS: return s->pos;
    // Unlike PBM_STEPIT, a move past either end stops there.
    case PBM_DELTAPOS: return setPos(h, *s, s->pos + static_cast<int>(wp));
    case PBM_SETSTEP: {
      int old = s->step;
      s->step = static_cast<int>(wp);
      return old;
    }
    case PBM_STEPIT: {
      // Past the end the bar starts over from the beginning.
      int next = s->pos + s->step;
      int span = s->high - s->low;
      // In 0..100, 95 plus 10 becomes 5, while landing exactly on 100 stays. Adding span before
      // the second remainder handles negative steps: -5 becomes 95.
      if (span > 0 && (next > s->high || next < s->low)) next = s->low + ((next - s->low) % span + span) % span;
      return setPos(h, *s, next);
    }
    case PBM_SETBARCOLOR:
    case PBM_SETBKCOLOR: {
      COLORREF& c = msg == PBM_SETBARCOLOR ? s->bar : s->back;
      COLORREF old = c;
      c = static_cast<COLORREF>(lp);
      InvalidateRect(h, nullptr, FALSE);
      return old;
    }
    case WM_PAINT: paint(h, *s); return 0;
    // paint() covers the whole client area, so erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

}  // namespace

void registerProgressClass() {
  // The filled length depends on the window's size, so any resize must redraw it all.
  registerSystemClass(PROGRESS_CLASSA, kProgressAtom, CS_HREDRAW | CS_VREDRAW, progressProc, 0, LoadCursorA(nullptr, IDC_ARROW),
                      nullptr);
}

}  // namespace win32::ui::comctl
