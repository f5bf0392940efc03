// DefWindowProc and painting: the update region, WM_PAINT, BeginPaint/EndPaint.
#include <cstring>

#include "internal.h"
#include "win32/errors.h"

namespace win32::ui {
HDC windowDC(HWND hwnd, bool whole);
void paintNonClient(HWND hwnd);
bool releaseDC(HDC dc);
HWND dcWindow(HDC dc);

namespace {
// Adds a rectangle to the window's pending update, clipped to the client area; a null rect means
// the entire client area. The pending area is one bounding box, not a list: (0,0,10,10) pending
// plus (50,50,60,60) becomes (0,0,60,60), including the gap between them.
void invalidate(HWND hwnd, const RECT* rect, bool erase, bool children) {
  auto w = find(hwnd);
  if (!w || !IsWindowVisible(hwnd)) return;
  RECT client;
  GetClientRect(hwnd, &client);
  RECT r = rect ? *rect : client;
  {
    std::lock_guard<std::recursive_mutex> g(lock());
    // An empty overlap ends the call here, before the thread is woken or the children are visited.
    if (!IntersectRect(&r, &r, &client)) return;
    if (w->invalid) UnionRect(&w->update, &w->update, &r); else w->update = r;
    w->invalid = true;
    // The erase request is sticky: a later call without erase does not cancel an earlier one. It
    // lasts until BeginPaint or ValidateRect clears it.
    w->erase = w->erase || erase;
  }
  wakeThread(w->thread);
  if (children)
    for (HWND c : childrenOf(hwnd)) invalidate(c, nullptr, erase, true);
}

// Depth-first search that reports a parent before its children. A window without WS_VISIBLE hides
// its entire subtree. The invalid flag is left set, so the same WM_PAINT is reported again until
// BeginPaint or ValidateRect clears it.
bool paintPendingIn(HWND hwnd, MSG* out) {
  auto w = find(hwnd);
  if (!w || !(w->style & WS_VISIBLE)) return false;
  // A window of another thread is passed over, but its children are still searched, since they may
  // belong to the calling thread.
  if (w->invalid && w->thread == std::this_thread::get_id()) {
    *out = MSG{hwnd, WM_PAINT, 0, 0, messageTime(), POINT{0, 0}};
    return true;
  }
  for (HWND c : childrenOf(hwnd))
    if (paintPendingIn(c, out)) return true;
  return false;
}
}  // namespace

// With a filter, the search covers that window and its descendants; otherwise it starts from each
// window that childrenOf(nullptr) lists.
bool anyPaintPending(std::thread::id, HWND filter, MSG* out) {
  if (filter) return paintPendingIn(filter, out);
  for (HWND t : childrenOf(nullptr))
    if (paintPendingIn(t, out)) return true;
  return false;
}

}  // namespace win32::ui

using namespace win32::ui;

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  if (!hwnd) return TRUE;
  auto w = check(hwnd);
  if (!w) return FALSE;
  // Children are included only when the entire window is invalidated and it does not clip them out
  // with WS_CLIPCHILDREN.
  invalidate(hwnd, rect, erase != FALSE, !(w->style & WS_CLIPCHILDREN) && !rect);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT*) {
  auto w = check(hwnd);
  if (!w) return FALSE;
  std::lock_guard<std::recursive_mutex> g(lock());
  // The old rectangle stays in update. It has meaning only while invalid is set, and the next
  // invalidate call overwrites it instead of merging with it.
  w->invalid = false;
  w->erase = false;
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  auto w = check(hwnd);
  if (!w) return FALSE;
  std::lock_guard<std::recursive_mutex> g(lock());
  if (rect) *rect = w->invalid ? w->update : RECT{0, 0, 0, 0};
  return w->invalid;
}

BOOL UpdateWindow(HWND hwnd) {
  auto w = check(hwnd);
  if (!w) return FALSE;
  // Sends WM_PAINT directly instead of waiting for the message loop to find it.
  if (w->invalid && IsWindowVisible(hwnd)) {
    send(hwnd, WM_PAINT, 0, 0);
    // The paint handler may have destroyed the window, hence the new lookup. Validating here keeps
    // a handler that never calls BeginPaint from leaving the window pending.
    if (find(hwnd)) ValidateRect(hwnd, nullptr);
  }
  // Children are visited even when this window had nothing to paint.
  for (HWND c : childrenOf(hwnd)) UpdateWindow(c);
  return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN, UINT flags) {
  if (!hwnd) hwnd = GetDesktopWindow();
  auto w = check(hwnd);
  if (!w) return FALSE;
  bool children = (flags & RDW_ALLCHILDREN) != 0;
  // Order matters: invalidation comes first, then validation, so with both flags the window ends
  // up valid. The update comes last so that it paints what this call has just invalidated.
  if (flags & RDW_INVALIDATE) invalidate(hwnd, rect, (flags & RDW_ERASE) != 0, children);
  if (flags & RDW_VALIDATE) {
    ValidateRect(hwnd, nullptr);
    if (children)
      for (HWND c : childrenOf(hwnd)) RedrawWindow(c, nullptr, nullptr, RDW_VALIDATE | RDW_ALLCHILDREN);
  }
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(hwnd);
  return TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
  auto w = check(hwnd);
  if (!w || !paint) return nullptr;
  std::memset(paint, 0, sizeof *paint);
  bool erase;
  {
    // The pending state is copied and cleared before any message goes out, so an invalidation made
    // while painting counts as a new request.
    std::lock_guard<std::recursive_mutex> g(lock());
    paint->rcPaint = w->invalid ? w->update : RECT{0, 0, 0, 0};
    erase = w->erase;
    w->invalid = false;
    w->erase = false;
  }
  // The DC must exist before the erase message, which carries it in wParam. A zero answer sets
  // fErase, telling the painter that the background is still to be drawn.
  paint->hdc = windowDC(hwnd, false);
  // WM_ERASEBKGND answers whether the background was erased.
  paint->fErase = erase ? (send(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) == 0) : FALSE;
  return paint->hdc;
}

// Only the DC is released here; BeginPaint has already cleared the update state.
BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  return releaseDC(paint->hdc);
}

HDC GetDC(HWND hwnd) {
  if (hwnd && !check(hwnd)) return nullptr;
  return windowDC(hwnd, false);
}
HDC GetWindowDC(HWND hwnd) {
  if (hwnd && !check(hwnd)) return nullptr;
  return windowDC(hwnd, true);
}
int ReleaseDC(HWND, HDC dc) { return releaseDC(dc) ? 1 : 0; }
HWND WindowFromDC(HDC dc) { return dcWindow(dc); }

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return proc ? proc(hwnd, msg, wp, lp) : 0;
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto w = find(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lp);
      // The name may be an integer resource id packed into the pointer, which must not be read as
      // a string.
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
        std::lock_guard<std::recursive_mutex> g(lock());
        w->text = cs->lpszName;
      }
      return TRUE;
    }
    case WM_SETTEXT: {
      std::lock_guard<std::recursive_mutex> g(lock());
      w->text = lp ? reinterpret_cast<const char*>(lp) : "";
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<char*>(lp);
      // A zero size must leave here, because wp - 1 below would wrap around to a huge count.
      if (!out || wp == 0) return 0;
      std::lock_guard<std::recursive_mutex> g(lock());
      // The size in wParam includes the terminator: for "Hello" and a size of 5, n is min(5, 4) =
      // 4, so "Hell" is stored and 4 returned.
      size_t n = std::min(w->text.size(), static_cast<size_t>(wp - 1));
      std::memcpy(out, w->text.data(), n);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::recursive_mutex> g(lock());
      return static_cast<LRESULT>(w->text.size());
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of wParam are used by the system, so they are masked off before the
      // comparison.
      if ((wp & 0xFFF0) == SC_CLOSE) send(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
      // Resizable and overlapped windows keep their tracking limits.
      if (pos && !(pos->flags & SWP_NOSIZE) &&
          ((w->style & WS_THICKFRAME) || !(w->style & (WS_POPUP | WS_CHILD)))) {
        MINMAXINFO mmi{};
        mmi.ptMaxSize = POINT{GetSystemMetrics(SM_CXMAXIMIZED), GetSystemMetrics(SM_CYMAXIMIZED)};
        mmi.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
        mmi.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
        // The system metrics are only starting values; the window's own procedure may change them
        // before they are applied.
        send(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
        // The minimum is applied last, so it wins if the limits conflict. With limits 120 and
        // 1000, a width of 50 becomes 120.
        pos->cx = std::max<int>(std::min<int>(pos->cx, mmi.ptMaxTrackSize.x), mmi.ptMinTrackSize.x);
        pos->cy = std::max<int>(std::min<int>(pos->cy, mmi.ptMaxTrackSize.y), mmi.ptMinTrackSize.y);
      }
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      auto* pos = reinterpret_cast<const WINDOWPOS*>(lp);
      if (!pos) return 0;
      if (!(pos->flags & 0x0800)) {
        POINT o = clientOrigin(hwnd);
        if (w->parent) {
          // A child's position is relative to its parent's client area: origin (130,90) under a
          // parent at (100,50) gives (30,40).
          POINT po = clientOrigin(w->parent);
          o.x -= po.x;
          o.y -= po.y;
        }
        send(hwnd, WM_MOVE, 0, MAKELPARAM(o.x, o.y));
      }
      if (!(pos->flags & 0x1000)) {
        RECT c;
        GetClientRect(hwnd, &c);
        send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
      }
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wp) != WA_INACTIVE) {
        HWND focus = GetFocus();
        // Focus already on a descendant is kept, so activation does not pull it away from a child
        // control.
        if (!focus || !isDescendant(hwnd, focus)) SetFocus(hwnd);
      }
      return 0;
    case WM_MOUSEACTIVATE:
      if (w->parent) {
        // The parent is asked first, and a nonzero answer from it is final.
        LRESULT r = send(w->parent, WM_MOUSEACTIVATE, wp, lp);
        if (r) return r;
      }
      return MA_ACTIVATE;
    case WM_SETCURSOR: {
      if (w->parent && send(w->parent, WM_SETCURSOR, wp, lp)) return TRUE;
      // The class cursor of the window under the cursor (wParam): a parent
      // asked for a child's point does not put up its own.
      auto under = reinterpret_cast<HWND>(wp) == hwnd ? w : find(reinterpret_cast<HWND>(wp));
      if (LOWORD(lp) == HTCLIENT && under && under->cls->cursor) {
        SetCursor(under->cls->cursor);
        return TRUE;
      }
      return FALSE;
    }
    case WM_KEYDOWN:
      if (wp == VK_F1) {
        HELPINFO info{};
        info.cbSize = sizeof info;
        info.iContextType = HELPINFO_WINDOW;
        info.iCtrlId = GetDlgCtrlID(hwnd);
        info.hItemHandle = reinterpret_cast<HANDLE>(hwnd);
        info.dwContextId = w->helpId;
        GetCursorPos(&info.MousePos);
        send(hwnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
      }
      return 0;
    case WM_HELP:
    case WM_CONTEXTMENU:
      // Help and context menus go up to the parent when a child does not answer.
      if (w->parent && (w->style & WS_CHILD)) return send(w->parent, msg, wp, lp);
      return 0;
    case WM_RBUTTONUP: {
      // The signed macros keep negative coordinates intact, which occur with mouse capture or on
      // monitors left of or above the primary one.
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ClientToScreen(hwnd, &p);
      send(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(p.x, p.y));
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The empty paint pair clears the update state; without it the message loop would keep
      // finding this window.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      // The class background: a brush, or a system colour index + 1.
      if (!w->cls->background) return 0;
      RECT c;
      GetClientRect(hwnd, &c);
      FillRect(reinterpret_cast<HDC>(wp), &c, w->cls->background);
      return 1;
    }
    case WM_NCPAINT:
      paintNonClient(hwnd);
      return 0;
    case WM_SETICON: {
      // The caption shows the small icon, else the big one.
      std::lock_guard<std::recursive_mutex> g(lock());
      // Any value other than ICON_SMALL selects the big slot. The previous icon is returned, not
      // destroyed.
      HICON& slot = w->icons[wp == ICON_SMALL ? 0 : 1];
      HICON old = slot;
      slot = reinterpret_cast<HICON>(lp);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
      std::lock_guard<std::recursive_mutex> g(lock());
      if (wp == ICON_BIG) return reinterpret_cast<LRESULT>(w->icons[1]);
      HICON small = w->icons[0];
      // Only ICON_SMALL2 falls back to the big icon; ICON_SMALL returns null when no small one is
      // set.
      if (!small && wp == ICON_SMALL2) small = w->icons[1];
      return reinterpret_cast<LRESULT>(small);
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      SetTextColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      SetTextColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case WM_CTLCOLORSCROLLBAR:
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_SCROLLBAR));
    case WM_NCHITTEST: {
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT wr;
      GetWindowRect(hwnd, &wr);
      if (!PtInRect(&wr, p)) return HTNOWHERE;
      ScreenToClient(hwnd, &p);
      RECT c;
      GetClientRect(hwnd, &c);
      if (PtInRect(&c, p)) return HTCLIENT;
      // WS_CAPTION combines two style bits, so both must be present; a plain border alone gives
      // HTNOWHERE.
      return (w->style & WS_CAPTION) == WS_CAPTION ? HTCAPTION : HTNOWHERE;
    }
    case WM_NCACTIVATE:
      return TRUE;
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
      // For a list box, -1 means the key was not handled and its default action should run.
      return -1;
    default:
      return 0;
  }
}
