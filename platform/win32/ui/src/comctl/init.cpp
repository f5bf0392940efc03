// Registration of the common control classes, the shared helpers, and mouse
// tracking.
#include <mutex>
#include <vector>

#include "comctl.h"
#include "win32/errors.h"

namespace win32::ui::comctl {

// The sender fields are filled here, so a caller sets just its own fields and passes the NMHDR
// that opens its larger structure. The parent's answer is handed back, and for some codes the
// caller reads it as a refusal. Without a parent the answer is 0, which counts as consent.
LRESULT notifyParent(HWND h, UINT code, NMHDR* hdr) {
  HWND parent = GetParent(h);
  if (!parent) return 0;
  hdr->hwndFrom = h;
  hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(h));
  hdr->code = code;
  return send(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

// FillRect leaves out the right and bottom edges, so rectangles that share an edge do not overlap.
void fillColor(HDC dc, const RECT& r, COLORREF color) {
  HBRUSH b = CreateSolidBrush(color);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

namespace {

void registerAll() {
  static std::once_flag once;
  // Threads that arrive together wait here until the first has finished, so none returns before
  // the classes are registered.
  std::call_once(once, [] {
    ensureSystemClasses();
    registerProgressClass();
    registerUpDownClass();
    registerTrackbarClass();
    registerTabClass();
    registerTooltipClass();
    registerListViewClass();
    registerDateTimeClass();
  });
}

// ---- mouse tracking: one request per window, checked by a thread timer ----

struct Tracking {
  HWND hwnd = nullptr;
  // Kinds still to report; a bit goes once its hover is posted or cancelled, and TME_NONCLIENT
  // picks the area and the messages.
  DWORD flags = 0;
  DWORD hoverTime = 0;
  // The hover wait counts from restSince at this point; moving beyond the slack resets both.
  POINT restPoint{};
  uint64_t restSince = 0;
  // The thread that asked; trackTick passes over the entries of other threads.
  std::thread::id thread;
};

constexpr UINT kTrackPeriod = 50;
constexpr DWORD kDefaultHover = 400;
// The cursor may move this far (the SM_CXDOUBLECLK-sized hover rectangle) and still rest.
constexpr int kHoverSlack = 2;

// Guards g_tracks and g_timer, so ensureTimer expects it to be held.
std::mutex g_trackLock;
std::vector<Tracking> g_tracks;
UINT_PTR g_timer = 0;

// WindowFromPoint makes a spot covered by another window, or by a child of h, count as outside.
// The point is stored even when the answer is false.
bool cursorInside(HWND h, bool nonClient, POINT* at) {
  POINT p{};
  GetCursorPos(&p);
  if (at) *at = p;
  RECT r{};
  if (nonClient) {
    GetWindowRect(h, &r);
  } else {
    GetClientRect(h, &r);
    POINT o{0, 0};
    ClientToScreen(h, &o);
    OffsetRect(&r, o.x, o.y);
  }
  return PtInRect(&r, p) != FALSE && WindowFromPoint(p) == h;
}

void CALLBACK trackTick(HWND, UINT, UINT_PTR, DWORD);

void ensureTimer() {
  if (!g_timer) g_timer = SetTimer(nullptr, 0, kTrackPeriod, trackTick);
}

void CALLBACK trackTick(HWND, UINT, UINT_PTR, DWORD) {
  std::vector<std::pair<HWND, UINT>> posts;
  {
    std::lock_guard<std::mutex> g(g_trackLock);
    auto me = std::this_thread::get_id();
    uint64_t now = nowMs();
    for (auto it = g_tracks.begin(); it != g_tracks.end();) {
      if (it->thread != me) { ++it; continue; }
      bool nc = (it->flags & TME_NONCLIENT) != 0;
      POINT p{};
      if (!IsWindow(it->hwnd)) { it = g_tracks.erase(it); continue; }
      // Leaving ends the request even when just a hover was asked for; then no message is posted.
      if (!cursorInside(it->hwnd, nc, &p)) {
        if (it->flags & TME_LEAVE) posts.emplace_back(it->hwnd, nc ? WM_NCMOUSELEAVE : WM_MOUSELEAVE);
        it = g_tracks.erase(it);
        continue;
      }
      if (it->flags & TME_HOVER) {
        // From a rest at (100, 100), the cursor at (102, 98) still rests, while (103, 100)
        // restarts the wait.
        if (std::abs(p.x - it->restPoint.x) > kHoverSlack || std::abs(p.y - it->restPoint.y) > kHoverSlack) {
          it->restPoint = p;
          it->restSince = now;
        } else if (now - it->restSince >= it->hoverTime) {
          posts.emplace_back(it->hwnd, nc ? WM_NCMOUSEHOVER : WM_MOUSEHOVER);
          // One hover per request: resting on does not repeat it until the caller asks again.
          it->flags &= ~TME_HOVER;
        }
      }
      if (!(it->flags & (TME_HOVER | TME_LEAVE))) { it = g_tracks.erase(it); continue; }
      ++it;
    }
    bool any = false;
    for (auto& t : g_tracks) any = any || t.thread == me;
    if (!any && g_timer) {
      KillTimer(nullptr, g_timer);
      g_timer = 0;
    }
  }
  for (auto& [h, msg] : posts) {
    POINT c{};
    GetCursorPos(&c);
    // WM_MOUSEHOVER carries client coordinates and WM_NCMOUSEHOVER screen coordinates.
    if (msg == WM_MOUSEHOVER) ScreenToClient(h, &c);
    PostMessageA(h, msg, 0, msg == WM_MOUSELEAVE || msg == WM_NCMOUSELEAVE ? 0 : MAKELPARAM(c.x, c.y));
  }
}

}  // namespace

}  // namespace win32::ui::comctl

using namespace win32::ui;
using namespace win32::ui::comctl;

void InitCommonControls(void) { registerAll(); }

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) { return win32::ui::initCommonControls(icc); }

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT event) { return win32::ui::trackMouseEvent(event); }

BOOL win32::ui::initCommonControls(const INITCOMMONCONTROLSEX* icc) {
  // dwICC is not read: a valid call registers the whole set whatever it names.
  if (!icc || icc->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  registerAll();
  return TRUE;
}

BOOL win32::ui::trackMouseEvent(LPTRACKMOUSEEVENT event) {
  if (!event || event->cbSize != sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(g_trackLock);
  if (event->dwFlags & TME_QUERY) {
    // Cleared first, so a thread that tracks nothing gets zero flags and a null window.
    DWORD cb = event->cbSize;
    *event = TRACKMOUSEEVENT{cb, 0, nullptr, 0};
    for (auto& t : g_tracks) {
      if (t.thread != std::this_thread::get_id()) continue;
      event->dwFlags = t.flags;
      event->hwndTrack = t.hwnd;
      event->dwHoverTime = t.hoverTime;
      break;
    }
    return TRUE;
  }
  if (!IsWindow(event->hwndTrack)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  DWORD kinds = event->dwFlags & (TME_HOVER | TME_LEAVE);
  bool nc = (event->dwFlags & TME_NONCLIENT) != 0;
  auto it = std::find_if(g_tracks.begin(), g_tracks.end(), [&](const Tracking& t) { return t.hwnd == event->hwndTrack; });
  if (event->dwFlags & TME_CANCEL) {
    if (it != g_tracks.end()) {
      // Cancelling hover alone leaves a pending leave request running.
      it->flags &= ~kinds;
      if (!(it->flags & (TME_HOVER | TME_LEAVE))) g_tracks.erase(it);
    }
    return TRUE;
  }
  POINT p{};
  if (!cursorInside(event->hwndTrack, nc, &p)) {
    // Asked to watch for leaving a window the cursor is not in: it has left.
    if (kinds & TME_LEAVE) PostMessageA(event->hwndTrack, nc ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0);
    if (it != g_tracks.end()) g_tracks.erase(it);
    return TRUE;
  }
  // One window is tracked per thread at a time: a new window replaces the old.
  auto me = std::this_thread::get_id();
  g_tracks.erase(std::remove_if(g_tracks.begin(), g_tracks.end(),
                                [&](const Tracking& t) { return t.thread == me && t.hwnd != event->hwndTrack; }),
                 g_tracks.end());
  // The erase above invalidated the iterator, so the entry is looked up again.
  it = std::find_if(g_tracks.begin(), g_tracks.end(), [&](const Tracking& t) { return t.hwnd == event->hwndTrack; });
  if (it == g_tracks.end()) {
    g_tracks.push_back(Tracking{});
    it = g_tracks.end() - 1;
    it->hwnd = event->hwndTrack;
    it->thread = me;
  }
  // Kinds add up: a leave request followed by a hover request watches for both, while the area is
  // replaced.
  it->flags = (it->flags & ~TME_NONCLIENT) | kinds | (nc ? TME_NONCLIENT : 0);
  it->hoverTime = event->dwHoverTime == HOVER_DEFAULT || event->dwHoverTime == 0 ? kDefaultHover : event->dwHoverTime;
  // A repeated request starts the hover wait anew.
  it->restPoint = p;
  it->restSince = nowMs();
  ensureTimer();
  return TRUE;
}
