// The up-down control: two arrow buttons that step a position through a
// range, optionally tied to a buddy window that shows the position.
//
// The upper (or, with UDS_HORZ, the right) arrow moves toward the range's
// upper end, whichever of the two ends is numerically larger. Each step
// first asks the parent with UDN_DELTAPOS (a non-zero answer refuses it),
// then tells it WM_VSCROLL / WM_HSCROLL with SB_THUMBPOSITION; releasing
// the button sends SB_ENDSCROLL.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "comctl.h"

namespace win32::ui::comctl {
namespace {

// State of one up-down window. Mouse presses and arrow keys both end in step, which reads the
// buddy's number back, asks the parent, moves pos and writes the buddy again, so with
// UDS_SETBUDDYINT a number in the buddy's text outranks pos. lower and upper keep the caller's
// order, because that order decides which way the upper arrow counts; lowEnd and highEnd give the
// sorted pair for clamping.
struct UpDownState : ControlState {
  int lower = 100, upper = 0;  // the control's default range runs downward
  int pos = 0;
  int base = 10;
  HWND buddy = nullptr;
  int pressed = 0;  // +1 upper arrow held, -1 lower arrow held
  // step takes its increment from the first entry, so the default {0, 1} moves by one.
  std::vector<UDACCEL> accel{{0, 1}};
};

// Buddies subclassed for UDS_ARROWKEYS: their old procedure and their up-down.
struct Subclass {
  WNDPROC old = nullptr;
  HWND updown = nullptr;
};
std::mutex g_subLock;
// Keyed by the buddy, so buddyProc can find the old procedure from its window handle alone.
// setBuddy adds and removes entries and buddyProc drops one at WM_NCDESTROY, all under g_subLock.
std::map<HWND, Subclass> g_subclassed;

int lowEnd(const UpDownState& s) { return std::min(s.lower, s.upper); }
int highEnd(const UpDownState& s) { return std::max(s.lower, s.upper); }
// Works for a downward range too: with lower 100 and upper 0 the sorted ends are 0 and 100, so 120
// becomes 100 and -5 becomes 0.
int clampTo(const UpDownState& s, int v) { return std::max(lowEnd(s), std::min(v, highEnd(s))); }

std::string formatPos(int value, int base, bool thousands) {
  char buf[32];
  if (base == 16) {
    // Only the low 16 bits are shown, padded to four digits: 255 gives 0x00FF.
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(value) & 0xffffu);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%d", value < 0 ? -value : value);
  std::string digits = buf, out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the count of digits from it to the end is a multiple of
    // three; testing i keeps one off the front. 1234567 gets commas at i = 1 (6 left) and i = 4 (3
    // left): 1,234,567.
    if (thousands && i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

bool isBuddyClass(HWND buddy, const char* name) {
  char cls[64] = {};
  GetClassNameA(buddy, cls, sizeof cls);
  return equalsNoCase(cls, name);
}

// The buddy's text as a number (thousands separators allowed in base 10);
// false when it is not one.
bool readBuddy(HWND buddy, int base, int* out) {
  int length = GetWindowTextLengthA(buddy);
  // One spare byte for the terminating null that GetWindowTextA writes; the resize below drops it
  // again.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  GetWindowTextA(buddy, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  std::string clean;
  for (char c : text)
    if (!(base == 10 && c == ',')) clean += c;
  // strtol turns an empty string into 0 with nothing left over, which would pass the check below
  // as a number.
  if (clean.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(clean.c_str(), &end, base == 16 ? 16 : 10);
  // Text left after the number, as in 12px, turns the whole text down, and *out stays as it was.
  if (!end || *end) return false;
  *out = static_cast<int>(v);
  return true;
}

void showInBuddy(HWND h, const UpDownState& s) {
  if (!s.buddy || !(styleOf(h) & UDS_SETBUDDYINT)) return;
  if (isBuddyClass(s.buddy, "ListBox")) {
    // For a list box the position is the index of the item to select, not a text to show.
    SendMessageA(s.buddy, LB_SETCURSEL, static_cast<WPARAM>(s.pos), 0);
    return;
  }
  SetWindowTextA(s.buddy, formatPos(s.pos, s.base, !(styleOf(h) & UDS_NOTHOUSANDS)).c_str());
}

// With UDS_SETBUDDYINT the position is what the buddy shows, when it shows a number.
void syncFromBuddy(HWND h, UpDownState& s) {
  int v;
  // The value is taken unclamped, so step counts from what the buddy shows. With lower 0, upper
  // 100 and 500 in the buddy, a step up asks for 501 and, without UDS_WRAP, lands on 100.
  if (s.buddy && (styleOf(h) & UDS_SETBUDDYINT) && !isBuddyClass(s.buddy, "ListBox") && readBuddy(s.buddy, s.base, &v))
    s.pos = v;
}

LRESULT CALLBACK buddyProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

// Detaches the present buddy, then attaches the new one; a null buddy only detaches, which is what
// WM_DESTROY needs. A subclass entry is undone only if it names this control, so another up-down's
// hold on the same window stays.
void setBuddy(HWND h, UpDownState& s, HWND buddy) {
  {
    std::lock_guard<std::mutex> g(g_subLock);
    auto it = g_subclassed.find(s.buddy);
    if (s.buddy && it != g_subclassed.end() && it->second.updown == h) {
      SetWindowLongPtrA(s.buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.old));
      g_subclassed.erase(it);
    }
  }
  s.buddy = buddy;
  if (!buddy) return;
  DWORD style = styleOf(h);
  if (style & UDS_ARROWKEYS) {
    std::lock_guard<std::mutex> g(g_subLock);
    // A buddy already in the map is not subclassed again: buddyProc would be saved as its own old
    // procedure and would call itself without end.
    if (!g_subclassed.count(buddy)) {
      auto old = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(buddy, GWLP_WNDPROC));
      // The entry goes in before the procedure is swapped, so buddyProc can find the old one from
      // its first message on.
      g_subclassed[buddy] = Subclass{old, h};
      SetWindowLongPtrA(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&buddyProc));
    }
  }
  // UDS_ALIGNRIGHT / UDS_ALIGNLEFT: the control sits against the buddy's
  // edge, as high as the buddy, and the buddy gives up the control's width.
  if (style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
    RECT b, me;
    GetWindowRect(buddy, &b);
    GetWindowRect(h, &me);
    HWND parent = GetParent(buddy);
    // GetWindowRect gives screen coordinates, but SetWindowPos places a child in its parent's
    // client coordinates. Both corners of the RECT are converted in one call.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&b), 2);
    int width = me.right - me.left;
    if (width <= 0) width = GetSystemMetrics(SM_CXVSCROLL);
    int x;
    if (style & UDS_ALIGNLEFT) {
      x = b.left;
      b.left += width;
    } else {
      // A buddy from x 10 to 110 with a control 16 wide shrinks to end at 94, and the control
      // starts there.
      b.right -= width;
      x = b.right;
    }
    SetWindowPos(buddy, nullptr, b.left, b.top, b.right - b.left, b.bottom - b.top, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(h, nullptr, x, b.top, width, b.bottom - b.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  showInBuddy(h, s);
}

// One step toward the upper end (dir +1) or the lower end (-1).
void step(HWND h, UpDownState& s, int dir) {
  syncFromBuddy(h, s);
  int inc = static_cast<int>(s.accel.empty() ? 1 : s.accel.front().nInc);
  // The direction of the range and that of the arrow multiply: with the default range of 100 down
  // to 0 the upper arrow gives -1 * 1 * 1, so pos falls toward upper.
  int delta = (s.upper >= s.lower ? 1 : -1) * dir * inc;
  NMUPDOWN nm{};
  nm.iPos = s.pos;
  nm.iDelta = delta;
  if (notifyParent(h, UDN_DELTAPOS, &nm.hdr)) return;
  // iDelta is read back after the parent has seen the structure, so a handler can change the size
  // of the step as well as refuse it.
  int next = s.pos + nm.iDelta;
  if (next < lowEnd(s) || next > highEnd(s)) {
    // Wrapping goes to the opposite end itself and does not carry the overshoot over: in a range
    // of 0 to 10, 9 plus 3 gives 0.
    if (!(styleOf(h) & UDS_WRAP)) next = clampTo(s, next);
    else next = next < lowEnd(s) ? highEnd(s) : lowEnd(s);
  }
  // At an end with nowhere to go, the parent gets no scroll message and nothing is repainted.
  if (next == s.pos) return;
  s.pos = next;
  showInBuddy(h, s);
  InvalidateRect(h, nullptr, FALSE);
  HWND parent = GetParent(h);
  if (parent)
    send(parent, (styleOf(h) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, s.pos),
         reinterpret_cast<LPARAM>(h));
}

void endScroll(HWND h) {
  HWND parent = GetParent(h);
  if (parent)
    send(parent, (styleOf(h) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0),
         reinterpret_cast<LPARAM>(h));
}

// Which arrow a client point is on: +1 toward the upper end, -1 the lower.
int arrowAt(HWND h, int x, int y) {
  RECT c = clientOf(h);
  // The split at the middle has to match the two halves that paint draws, or a click would work
  // the wrong arrow.
  if (styleOf(h) & UDS_HORZ) return x >= (c.right - c.left) / 2 ? 1 : -1;
  return y < (c.bottom - c.top) / 2 ? 1 : -1;
}

int dirOfKey(WPARAM vk) {
  switch (vk) {
    case VK_UP: case VK_RIGHT: return 1;
    case VK_DOWN: case VK_LEFT: return -1;
    default: return 0;
  }
}

LRESULT CALLBACK buddyProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Subclass sub;
  {
    std::lock_guard<std::mutex> g(g_subLock);
    auto it = g_subclassed.find(h);
    if (it == g_subclassed.end()) return DefWindowProcA(h, msg, wp, lp);
    // The entry is copied so the lock is gone before messages are sent on. The mutex is not
    // recursive, and a handler that reached setBuddy would lock it a second time.
    sub = it->second;
    // The last message a window gets: the entry goes now, so a later window with the same handle
    // finds no stale procedure, while the copy still passes this message on.
    if (msg == WM_NCDESTROY) g_subclassed.erase(it);
  }
  if (msg == WM_KEYDOWN && dirOfKey(wp) && IsWindow(sub.updown)) {
    // The arrow keys of the buddy drive its up-down control.
    SendMessageA(sub.updown, WM_KEYDOWN, wp, lp);
    return 0;
  }
  if (msg == WM_KEYUP && dirOfKey(wp) && IsWindow(sub.updown)) {
    SendMessageA(sub.updown, WM_KEYUP, wp, lp);
    return 0;
  }
  return CallWindowProcA(sub.old, h, msg, wp, lp);
}

void drawArrow(HDC dc, RECT r, bool horizontal, int dir, bool pushed, bool disabled) {
  UINT kind = horizontal ? (dir > 0 ? DFCS_SCROLLRIGHT : DFCS_SCROLLLEFT) : (dir > 0 ? DFCS_SCROLLUP : DFCS_SCROLLDOWN);
  DrawFrameControl(dc, &r, DFC_SCROLL, kind | (pushed ? DFCS_PUSHED : 0) | (disabled ? DFCS_INACTIVE : 0));
}

void paint(HWND h, UpDownState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT c = clientOf(h);
  bool horizontal = (styleOf(h) & UDS_HORZ) != 0;
  bool disabled = !IsWindowEnabled(h);
  RECT first = c, second = c;
  if (horizontal) {
    first.right = second.left = (c.right + c.left) / 2;
    drawArrow(dc, first, true, -1, s.pressed < 0, disabled);
    drawArrow(dc, second, true, 1, s.pressed > 0, disabled);
  } else {
    first.bottom = second.top = (c.bottom + c.top) / 2;
    drawArrow(dc, first, false, 1, s.pressed > 0, disabled);
    drawArrow(dc, second, false, -1, s.pressed < 0, disabled);
  }
  EndPaint(h, &ps);
}

LRESULT CALLBACK upDownProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  UpDownState* s = stateOf<UpDownState>(h);
  if (!s) return 0;
  switch (msg) {
    case WM_CREATE:
      if (styleOf(h) & UDS_AUTOBUDDY) setBuddy(h, *s, GetWindow(h, GW_HWNDPREV));
      return 0;
    // Gives the buddy its old procedure back while this window still exists.
    case WM_DESTROY: setBuddy(h, *s, nullptr); return 0;
    case UDM_SETRANGE:
      // The low word is the upper end and the high word the lower, both signed 16-bit numbers: a
      // word of 0xFFF6 is -10, which the cast to short preserves.
      s->upper = static_cast<short>(LOWORD(lp));
      s->lower = static_cast<short>(HIWORD(lp));
      s->pos = clampTo(*s, s->pos);
      return 0;
    case UDM_GETRANGE: return MAKELRESULT(static_cast<WORD>(s->upper), static_cast<WORD>(s->lower));
    case UDM_SETRANGE32:
      s->lower = static_cast<int>(wp);
      s->upper = static_cast<int>(lp);
      s->pos = clampTo(*s, s->pos);
      return 0;
    case UDM_GETRANGE32:
      if (wp) *reinterpret_cast<int*>(wp) = s->lower;
      if (lp) *reinterpret_cast<int*>(lp) = s->upper;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      syncFromBuddy(h, *s);
      // Taken after the sync, so the caller gets the position the buddy was showing.
      int old = s->pos;
      int v = msg == UDM_SETPOS ? static_cast<short>(LOWORD(lp)) : static_cast<int>(lp);
      s->pos = clampTo(*s, v);
      showInBuddy(h, *s);
      return msg == UDM_SETPOS ? static_cast<LRESULT>(static_cast<WORD>(old)) : old;
    }
    case UDM_GETPOS:
    case UDM_GETPOS32: {
      bool error = false;
      if (s->buddy && (styleOf(h) & UDS_SETBUDDYINT) && !isBuddyClass(s->buddy, "ListBox")) {
        int v;
        // A buddy that holds no number leaves pos alone and only raises the error flag; a number
        // outside the range is clamped.
        if (readBuddy(s->buddy, s->base, &v)) s->pos = clampTo(*s, v); else error = true;
      }
      if (msg == UDM_GETPOS32) {
        if (lp) *reinterpret_cast<BOOL*>(lp) = error;
        return s->pos;
      }
      return MAKELRESULT(static_cast<WORD>(s->pos), error ? 1 : 0);
    }
    case UDM_SETBUDDY: {
      HWND old = s->buddy;
      setBuddy(h, *s, reinterpret_cast<HWND>(wp));
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(s->buddy);
    case UDM_SETBASE: {
      if (wp != 10 && wp != 16) return 0;
      int old = s->base;
      s->base = static_cast<int>(wp);
      showInBuddy(h, *s);
      return old;
    }
    case UDM_GETBASE: return s->base;
    case UDM_SETACCEL: {
      auto* a = reinterpret_cast<const UDACCEL*>(lp);
      if (!a || !wp) return FALSE;
      s->accel.assign(a, a + wp);
      return TRUE;
    }
    case UDM_GETACCEL: {
      auto* a = reinterpret_cast<UDACCEL*>(lp);
      size_t n = std::min<size_t>(wp, s->accel.size());
      for (size_t i = 0; a && i < n; ++i) a[i] = s->accel[i];
      return static_cast<LRESULT>(s->accel.size());
    }
    case WM_LBUTTONDOWN: {
      if (!IsWindowEnabled(h)) return 0;
      s->pressed = arrowAt(h, GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      SetCapture(h);
      step(h, *s, s->pressed);
      // step repaints only when the position moved. This call shows the pressed arrow even if the
      // parent refused the step.
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    }
    case WM_LBUTTONUP:
      if (s->pressed) {
        s->pressed = 0;
        if (GetCapture() == h) ReleaseCapture();
        InvalidateRect(h, nullptr, FALSE);
        endScroll(h);
      }
      return 0;
    case WM_KEYDOWN: {
      int dir = dirOfKey(wp);
      if (!dir || !(styleOf(h) & UDS_ARROWKEYS)) return 0;
      // Up and Down drive a vertical control, Left and Right a horizontal one.
      bool horizontalKey = wp == VK_LEFT || wp == VK_RIGHT;
      if (horizontalKey != ((styleOf(h) & UDS_HORZ) != 0)) return 0;
      step(h, *s, dir);
      return 0;
    }
    case WM_KEYUP:
      if (dirOfKey(wp) && (styleOf(h) & UDS_ARROWKEYS)) endScroll(h);
      return 0;
    case WM_PAINT: paint(h, *s); return 0;
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

}  // namespace

void registerUpDownClass() {
  registerSystemClass(UPDOWN_CLASSA, kUpDownAtom, CS_HREDRAW | CS_VREDRAW, upDownProc, 0,
                      LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

}  // namespace win32::ui::comctl
