// The pan window: its class, opening, updating and closing it, dragging the
// view rectangle, keeping the page's aspect ratio while it is sized (live
// when the user's "DragFullWindows" is on), and palette realisation.
#include <algorithm>

#include "pan.h"
#include "win32/errors.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/registry.h"

#ifndef CS_BYTEALIGNCLIENT
// Carries one pan record through a window's life, shared between the exported calls and
// PanWndProc. VyxPanInitialize has to register the class before VyxPanOpen creates the window;
// WM_CREATE then stores the record in the window's extra bytes, where recordOf finds it for later
// messages. A left button press inside the view rectangle starts a drag, whose moves are sent to
// the view as scroll bar tracking, and a size command can start a live resize. Both modes are kept
// in the module-wide state and end when the button is released, and a press is ignored while
// either is on.
#define CS_BYTEALIGNCLIENT 0x1000u
#endif

namespace panview {
namespace {

// Looked up from this function's own address, so the class and its windows belong to the module
// holding this code and not to the program that loaded it.
HINSTANCE ownInstance() {
  return reinterpret_cast<HINSTANCE>(win32::moduleFromAddress(reinterpret_cast<const void*>(&ownInstance)));
}

// Null until WM_CREATE has stored the record, and again once WM_CLOSE or VyxPanFree has cleared
// it.
VyxPan* recordOf(HWND hwnd) { return reinterpret_cast<VyxPan*>(GetWindowLongPtrA(hwnd, 0)); }

// An empty rectangle is left out; otherwise a zeroed one would stretch the union to the origin.
RECT unionOf(const RECT& a, const RECT& b) {
  if (a.right <= a.left || a.bottom <= a.top) return b;
  if (b.right <= b.left || b.bottom <= b.top) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// The view's scroll range of a bar: the overrides when either is nonzero,
// else the view window's scroll bar (its maximum less the page).
void scrollRange(const VyxPan& pan, int bar, int32_t& low, int32_t& high) {
  const int32_t oMin = bar == SB_HORZ ? pan.hMin : pan.vMin, oMax = bar == SB_HORZ ? pan.hMax : pan.vMax;
  if (oMin || oMax) {
    low = oMin;
    high = oMax;
    return;
  }
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE;
  GetScrollInfo(hwndOf(pan.view), bar, &si);
  low = si.nMin;
  high = si.nMax;
  // The highest position that still shows a full page: a range of 0 to 3299 with a page of 300
  // ends at 3000. A page larger than the range gives the minimum.
  if (si.nPage > 1) high = std::max<int32_t>(si.nMax - static_cast<int32_t>(si.nPage) + 1, si.nMin);
}

// The thumb position of a drag: the range times the offset over the free
// room, in 32-bit signed arithmetic; the maximum beyond it.
int32_t thumbPosition(int32_t low, int32_t high, int32_t offset, int32_t room) {
  offset = std::max(0, offset);
  if (room == 0 || offset == 0) return 0;
  // The product is formed unsigned because signed overflow is undefined. With a range of 0 to 99
  // and a room of 60, an offset of 30 gives 100 x 30 / 60 = 50, and an offset of 60 gives 100, cut
  // to 99.
  const int32_t position = static_cast<int32_t>(
      static_cast<uint32_t>(high - low + 1) * static_cast<uint32_t>(offset)) / room;
  return position > high || position < 0 ? high : position;
}

void dragTo(VyxPan& pan, POINT mouse) {
  ModuleState& s = state();
  const SIZE client = clientSize(pan);
  RECT& r = pan.viewRect;
  const LONG w = r.right - r.left, h = r.bottom - r.top;
  // The grab offset keeps the same point of the rectangle under the mouse. In a client 155 wide a
  // rectangle of 24 stops at 131; one wider than the client stays at 0.
  LONG left = std::max<LONG>(0, std::min<LONG>(mouse.x - s.grab.x, client.cx - w));
  LONG top = std::max<LONG>(0, std::min<LONG>(mouse.y - s.grab.y, client.cy - h));
  left = std::max<LONG>(0, left);
  top = std::max<LONG>(0, top);
  if (left != r.left || top != r.top) {
    const RECT old = r;
    r = RECT{left, top, left + w, top + h};
    repaintArea(pan, unionOf(old, r));
  }
  int32_t hLow = 0, hHigh = 0, vLow = 0, vHigh = 0;
  scrollRange(pan, SB_HORZ, hLow, hHigh);
  scrollRange(pan, SB_VERT, vLow, vHigh);
  const int32_t hPos = thumbPosition(hLow, hHigh, mouse.x - s.grab.x, client.cx - w);
  const int32_t vPos = thumbPosition(vLow, vHigh, mouse.y - s.grab.y, client.cy - h);
  // If the view answers the scroll messages with VyxPanQuickUpdate, that call returns at once and
  // leaves the rectangle where the mouse put it. The release of the button switches updates on
  // again.
  pan.updatesOn = 0;
  pan.tracking = 1;
  HWND view = hwndOf(pan.view);
  pan.trackH = hPos;
  // The message has only 16 bits for the position, so 70000 arrives as 4464. The full value is put
  // in trackH beforehand, for VyxPanGetScrollInfo to give out while tracking is set.
  SendMessageA(view, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, static_cast<WORD>(hPos)), 0);
  pan.trackV = vPos;
  SendMessageA(view, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, static_cast<WORD>(vPos)), 0);
  pan.tracking = 0;
}

bool inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The part of the window a live resize grabs, from the mouse against the
// client rectangle on the screen.
int grabbedPart(HWND hwnd, POINT mouse) {
  RECT c;
  GetClientRect(hwnd, &c);
  POINT tl{c.left, c.top}, br{c.right, c.bottom};
  ClientToScreen(hwnd, &tl);
  ClientToScreen(hwnd, &br);
  const int cap = captionHeight();
  const bool nearLeft = mouse.x < tl.x + cap, nearRight = mouse.x >= br.x - cap;
  const bool nearTop = mouse.y < tl.y + cap, nearBottom = mouse.y >= br.y - cap;
  // Corners come before edges, since a point near a corner can also lie beyond an edge. With a
  // caption of 20 and a client starting at x = 100, each x below 120 counts as near the left.
  if (nearLeft && nearTop) return 1;
  if (nearRight && nearTop) return 2;
  if (nearRight && nearBottom) return 3;
  if (nearLeft && nearBottom) return 4;
  if (mouse.x < tl.x) return 5;
  if (mouse.x >= br.x) return 6;
  if (mouse.y < tl.y) return 7;
  if (mouse.y >= br.y) return 8;
  return 0;
}

// Read afresh at each size command, so a changed setting counts from the next resize. A missing
// key or value means no live resizing.
bool dragFullWindows() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char value[16] = {0};
  DWORD type = 0, size = sizeof value - 1;
  const LONG rc = RegQueryValueExA(key, "DragFullWindows", nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && value[0] == '1';
}

// A live resize step: the grabbed edge or corner follows the mouse, the
// opposite one stays.
void liveResize(HWND hwnd, VyxPan& pan, POINT mouse) {
  ModuleState& s = state();
  // Each step starts from the rectangle at the grab, not the current one, so the rounding of the
  // aspect fit does not add up.
  RECT r = s.startRect;
  const LONG dx = mouse.x - s.startMouse.x, dy = mouse.y - s.startMouse.y;
  const bool left = s.edge == 1 || s.edge == 4 || s.edge == 5, right = s.edge == 2 || s.edge == 3 || s.edge == 6;
  const bool top = s.edge == 1 || s.edge == 2 || s.edge == 7, bottom = s.edge == 3 || s.edge == 4 || s.edge == 8;
  if (left) r.left += dx;
  if (right) r.right += dx;
  if (top) r.top += dy;
  if (bottom) r.bottom += dy;
  pan.sizeAdjusted = 0;
  const SIZE size = adjustSize(pan, SIZE{r.right - r.left, r.bottom - r.top});
  // The opposite edges stay where the resize began.
  const LONG x = left ? s.startRect.right - size.cx : s.startRect.left;
  const LONG y = top ? s.startRect.bottom - size.cy : s.startRect.top;
  MoveWindow(hwnd, x, y, size.cx, size.cy, TRUE);
  if (s.edge >= 1 && s.edge <= 4 && size.cx > GetSystemMetrics(SM_CXMINTRACK) &&
      size.cy > GetSystemMetrics(SM_CYMINTRACK)) {
    // The cursor onto the adjusted corner, at the grab's offset from it.
    const POINT corner{left ? x : x + size.cx, top ? y : y + size.cy};
    const POINT startCorner{left ? s.startRect.left : s.startRect.right, top ? s.startRect.top : s.startRect.bottom};
    // For a start corner at 400, a grab at 403 and an adjusted corner at 380, the cursor goes to
    // 383.
    const POINT cursor{corner.x + s.startMouse.x - startCorner.x, corner.y + s.startMouse.y - startCorner.y};
    if (cursor.x != mouse.x || cursor.y != mouse.y) {
      // Moving the cursor brings a mouse move of its own; its place is noted so that WM_MOUSEMOVE
      // can drop it instead of resizing again.
      SetCursorPos(cursor.x, cursor.y);
      s.skipMove = true;
      s.skipAt = cursor;
    }
  }
}

LRESULT paletteMessage(HWND hwnd, VyxPan& pan, UINT message, WPARAM wp, LPARAM lp) {
  const Runtime* rt = runtime();
  if (!rt || !pan.paletteHandling) return 0;
  int32_t changed = 0;
  if (message == WM_QUERYNEWPALETTE)
    rt->realiseQuery(hwnd, pan.palette, &changed);
  else
    rt->realiseChange(hwnd, pan.palette, &changed);
  if (!changed) return 0;
  if ((pan.palette & VYXP_DISPLAY_MASK) == VYXP_DISPLAY_PARENT) {
    if (message == WM_QUERYNEWPALETTE)
      SetFocus(hwndOf(pan.parent));
    else
      SendMessageA(hwndOf(pan.parent), WM_PALETTECHANGED, wp, lp);
  } else {
    InvalidateRect(hwnd, nullptr, FALSE);
  }
  return changed;
}

}  // namespace

int32_t registerPanClass() {
  WNDCLASSA wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_BYTEALIGNCLIENT;
  wc.lpfnWndProc = PanWndProc;
  wc.cbWndExtra = sizeof(void*);
  wc.hInstance = ownInstance();
  wc.hIcon = LoadIconA(wc.hInstance, MAKEINTRESOURCEA(101));
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // There is no brush, and WM_ERASEBKGND answers 1, so nothing is erased before WM_PAINT draws.
  wc.hbrBackground = nullptr;
  wc.lpszClassName = "PanWindow";
  RegisterClassA(&wc);
  return 0;
}

}  // namespace panview

VYX_EXPORT int32_t VyxPanInitialize() { return panview::registerPanClass(); }

VYX_EXPORT int32_t VyxPanOpen(VyxPan* pan) {
  if (!pan) return VYXPAN_ERR_OPEN;
  if (panview::usableSource(*pan)) {
    int32_t pw = 0, ph = 0;
    panview::sourceDimensions(*pan, pw, ph);
    // Only when neither side is given does the view decide: a view 800 wide and a page of 2560 x
    // 3300 give 200 x 258.
    if (pan->width <= 0 && pan->height <= 0) {
      pan->width = panview::viewSize(*pan).cx / 4;
      pan->height = pw ? panview::mulDivRound(pan->width, ph, pw) : pan->width;
    }
  } else {
    pan->width = pan->height = 100;
  }
  pan->updatesOn = 1;
  const int32_t a = GetSystemMetrics(SM_CXMIN) * 15 / 10;
  pan->width = std::max(pan->width, a * 85 / 110);
  pan->height = std::max(pan->height, a);
  pan->x = std::max(pan->x, 0);
  pan->y = std::max(pan->y, 0);
  const int32_t screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
  const int32_t fitW = screenW - 2 * panview::frameWidth(), fitH = screenH - panview::captionHeight();
  // Fitted to the screen after the clamp to 0, so a window larger than the room gets a negative
  // position and keeps its far edge in view.
  if (pan->x + pan->width > fitW) pan->x = fitW - pan->width;
  if (pan->y + pan->height > fitH) pan->y = fitH - pan->height;
  if (!pan->window) {
    panview::state().sizeSeen = false;
    // The record travels as the creation parameter; WM_CREATE sets pan->window from it before this
    // call returns, and VyxPanUpdate needs that.
    HWND window = CreateWindowExA(0, "PanWindow", pan->title ? pan->title : "",
                                  WS_VISIBLE | WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU, pan->x,
                                  pan->y, pan->width + 2 * panview::frameWidth(), panview::outerHeight(pan->height),
                                  panview::hwndOf(pan->parent), nullptr, panview::ownInstance(), pan);
    if (!window) return VYXPAN_ERR_OPEN;
  }
  return VyxPanUpdate(pan);
}

VYX_EXPORT int32_t VyxPanUpdate(VyxPan* pan) {
  if (!pan || !pan->window) return VYXPAN_ERR_SOURCE;
  HWND window = panview::hwndOf(pan->window);
  if (!panview::usableSource(*pan)) {
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    return VYXPAN_ERR_SOURCE;
  }
  if (!pan->updatesOn) return 0;
  if (pan->title && pan->title[0]) SetWindowTextA(window, pan->title);
  int32_t pw = 0, ph = 0;
  panview::sourceDimensions(*pan, pw, ph);
  // The larger client side goes to the page's longer side: 200 x 150 with a page of 2560 x 3300
  // becomes 155 x 200.
  const int32_t m = std::max(pan->width, pan->height);
  int32_t w = m, h = m;
  if (ph > pw)
    w = panview::mulDivRound(pw, m, ph);
  else if (pw > 0)
    h = panview::mulDivRound(ph, m, pw);
  if (w != pan->width || h != pan->height) {
    pan->sizeAdjusted = 1;
    const int32_t outerW = std::max(w, GetSystemMetrics(SM_CXMIN)) + 2 * panview::frameWidth();
    const int32_t outerH = panview::outerHeight(std::max(h, GetSystemMetrics(SM_CYMIN)));
    SetWindowPos(window, nullptr, 0, 0, outerW, outerH,
                 SWP_NOMOVE | SWP_NOZORDER | (pan->paletteHandling ? SWP_NOACTIVATE : 0u));
    // SetWindowPos runs the window procedure before it returns, so a handler may have closed the
    // window meanwhile.
    if (!pan->window) return VYXPAN_ERR_SOURCE;
    pan->width = w;
    pan->height = h;
  }
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
  return 0;
}

VYX_EXPORT int32_t VyxPanQuickUpdate(VyxPan* pan) {
  if (!pan || !pan->window || !pan->updatesOn || !panview::usableSource(*pan)) return 0;
  const RECT old = pan->viewRect;
  panview::updateViewRectangle(*pan);
  panview::repaintArea(*pan, panview::unionOf(old, pan->viewRect));
  return 0;
}

VYX_EXPORT int32_t VyxPanClose(VyxPan* pan) {
  if (pan && pan->window) SendMessageA(panview::hwndOf(pan->window), WM_CLOSE, 0, 0);
  return 0;
}

VYX_EXPORT int32_t VyxPanIsVisible(VyxPan* pan) { return pan && pan->window ? 1 : 0; }

VYX_EXPORT int32_t VyxPanGetScrollInfo(VyxPan* pan, int32_t bar, SCROLLINFO* info) {
  if (!pan || !info) return 0;
  const BOOL answer = GetScrollInfo(panview::hwndOf(pan->view), bar, info);
  // Gives the full 32-bit drag position, even when the system call failed, but only while dragTo
  // is sending and the tracking position is asked for.
  if (pan->tracking && (info->fMask & SIF_TRACKPOS) && (bar == SB_HORZ || bar == SB_VERT)) {
    info->nTrackPos = bar == SB_HORZ ? pan->trackH : pan->trackV;
    return 1;
  }
  return answer;
}

VYX_EXPORT LRESULT PanWndProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  panview::ModuleState& s = panview::state();
  if (message == WM_CREATE) {
    auto* pan = static_cast<VyxPan*>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams);
    SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(pan));
    if (pan) {
      pan->window = panview::idOf(hwnd);
      pan->updatesOn = 1;
    }
    s.sizeSeen = false;
    return 0;
  }
  VyxPan* pan = panview::recordOf(hwnd);
  if (!pan) return DefWindowProcA(hwnd, message, wp, lp);
  switch (message) {
    case WM_MOVE:
      // The message gives the client origin, while the record keeps the outer corner: a client at
      // x = 104 with a frame of 4 is stored as 100.
      VyxPanTagSet(pan, 6, GET_X_LPARAM(lp) - panview::frameWidth());
      VyxPanTagSet(pan, 7, GET_Y_LPARAM(lp) - panview::frameHeight() - panview::captionHeight() +
                               (panview::kWindows95 ? 0 : 1));
      return 0;
    case WM_SIZE:
      if (!s.sizeSeen) {
        // Set before SetWindowPos, which can send another WM_SIZE; that one must not start the
        // adjustment again.
        s.sizeSeen = true;
        RECT r;
        GetWindowRect(hwnd, &r);
        const SIZE size = panview::adjustSize(*pan, SIZE{r.right - r.left, r.bottom - r.top});
        SetWindowPos(hwnd, nullptr, 0, 0, size.cx, size.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
      }
      return 0;
    case WM_WINDOWPOSCHANGING: {
      // During a live resize, liveResize has already adjusted the size it passes to MoveWindow.
      if (s.liveMode) return 0;
      pan->sizeAdjusted = 0;
      auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
      if (pos && !(pos->flags & SWP_NOSIZE)) {
        const SIZE size = panview::adjustSize(*pan, SIZE{pos->cx, pos->cy});
        pos->cx = size.cx;
        pos->cy = size.cy;
      }
      return 0;
    }
    case WM_PAINT: {
      pan->sizeAdjusted = 0;
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) {
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom);
        panview::paint(*pan, dc, ps.rcPaint, true);
        RestoreDC(dc, saved);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_CLOSE: {
      auto close = reinterpret_cast<VyxPanCloseProc>(pan->closeCallback);
      if (close && close(pan) == 0) return 0;
      pan->window = 0;
      pan->updatesOn = 0;
      SetWindowLongPtrA(hwnd, 0, 0);
      DestroyWindow(hwnd);
      return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
      return SendMessageA(panview::hwndOf(pan->parent), message, wp, lp);
    case WM_LBUTTONDOWN: {
      const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      if (s.dragging || s.resizing || !panview::inside(pan->viewRect, p)) return 0;
      s.dragging = true;
      s.grab = POINT{p.x - pan->viewRect.left, p.y - pan->viewRect.top};
      s.savedCursor = SetCursor(LoadCursorA(nullptr, IDC_CROSS));
      // Capture keeps the moves and the release coming when the mouse leaves the window; without
      // it a drag could stay on.
      SetCapture(hwnd);
      return 0;
    }
    case WM_MOUSEMOVE: {
      const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      if (s.dragging) {
        panview::dragTo(*pan, p);
      } else if (s.resizing) {
        POINT screen = p;
        ClientToScreen(hwnd, &screen);
        if (s.skipMove && screen.x == s.skipAt.x && screen.y == s.skipAt.y) {
          s.skipMove = false;
          return 0;
        }
        s.skipMove = false;
        panview::liveResize(hwnd, *pan, screen);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      if (s.dragging) {
        // A last step at the point of release, which can differ from the last move seen.
        panview::dragTo(*pan, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        s.dragging = false;
        SetCursor(s.savedCursor);
        ReleaseCapture();
        pan->updatesOn = 1;
      } else if (s.resizing) {
        s.resizing = false;
        ReleaseCapture();
      }
      return 0;
    }
    case WM_SYSCOMMAND:
      // The system uses the low four bits itself: a size command from the left edge comes as
      // 0xF001, so they are masked before comparing.
      if ((wp & 0xFFF0) == SC_SIZE) {
        if (panview::dragFullWindows()) {
          POINT mouse;
          GetCursorPos(&mouse);
          s.edge = panview::grabbedPart(hwnd, mouse);
          if (s.edge) {
            s.liveMode = true;
            s.resizing = true;
            s.skipMove = false;
            s.startMouse = mouse;
            GetWindowRect(hwnd, &s.startRect);
            SetCapture(hwnd);
            return 0;
          }
        }
        s.liveMode = false;
      }
      return DefWindowProcA(hwnd, message, wp, lp);
    case WM_QUERYNEWPALETTE:
      return panview::paletteMessage(hwnd, *pan, message, wp, lp);
    case WM_PALETTECHANGED:
      // This window's own realisation caused the message; answering it could set off another one
      // in turn.
      if (reinterpret_cast<HWND>(wp) == hwnd) return 0;
      return panview::paletteMessage(hwnd, *pan, message, wp, lp);
    default:
      return DefWindowProcA(hwnd, message, wp, lp);
  }
}
