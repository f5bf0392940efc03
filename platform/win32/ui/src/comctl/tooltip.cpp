// Tooltips: a pop-up window that shows a short text while the cursor rests
// on a tool. A tool is a window (TTF_IDISHWND, the id is its handle) or a
// rectangle of a window's client area. The owner feeds the mouse messages
// of its windows in with TTM_RELAYEVENT; when the cursor has rested on a
// tool for the initial delay the tip shows, and it goes after the automatic
// delay, when the cursor leaves the tool or when a button is pressed.
//
// A tool added with LPSTR_TEXTCALLBACKA asks its window for the text each
// time it shows (WM_NOTIFY TTN_GETDISPINFOA, idFrom = the tool's id); an
// answer flagged TTF_DI_SETITEM is kept and not asked again. An empty text
// shows nothing. Without TTS_ALWAYSTIP a tip shows only while the tool's
// top-level window is active.
#include <cstring>
#include <string>
#include <vector>

#include "comctl.h"
#include "win32/resource.h"

namespace win32::ui::comctl {
namespace {

constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kPopTimer = 2;
constexpr UINT kDefaultInitial = 500;
constexpr int kTipMargin = 3;
constexpr int kCursorHeight = 20;
// The size of the text buffer a TTM_GETTOOLINFOA caller provides.
constexpr size_t kInfoTextSize = 80;

struct Tool {
  UINT flags = 0;
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  RECT rect{};
  HINSTANCE instance = nullptr;
  bool callback = false;
  bool stringId = false;  // text is the string resource `id` of `instance`
  UINT textId = 0;
  std::string text;
  LPARAM param = 0;
};

struct TooltipState : ControlState {
  std::vector<Tool> tools;
  bool active = true;
  int maxWidth = -1;
  int current = -1;  // the tool under the cursor
  bool shown = false;
  UINT initial = kDefaultInitial;
  UINT autopop = kDefaultInitial * 10;
  UINT reshow = kDefaultInitial / 5;
  HFONT font = nullptr;
};

std::string loadString(HINSTANCE instance, UINT id) {
  char buf[1024] = {};
  int n = LoadStringA(instance, id, buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void setToolText(Tool& t, HINSTANCE instance, LPCSTR text) {
  t.callback = text == LPSTR_TEXTCALLBACKA;
  t.stringId = false;
  t.text.clear();
  if (t.callback || !text) return;
  if (IS_INTRESOURCE(text)) {
    t.stringId = true;
    t.textId = static_cast<UINT>(reinterpret_cast<uintptr_t>(text));
    t.instance = instance;
    return;
  }
  t.text = text;
}

int findTool(const TooltipState& s, HWND owner, UINT_PTR id) {
  for (size_t i = 0; i < s.tools.size(); ++i)
    if (s.tools[i].hwnd == owner && s.tools[i].id == id) return static_cast<int>(i);
  return -1;
}

// The tool a mouse message at a point of a window falls on, -1 for none.
int toolAt(const TooltipState& s, HWND hwnd, POINT client) {
  for (size_t i = 0; i < s.tools.size(); ++i) {
    const Tool& t = s.tools[i];
    if (t.flags & TTF_IDISHWND) {
      if (reinterpret_cast<HWND>(t.id) == hwnd) return static_cast<int>(i);
    } else if (t.hwnd == hwnd && PtInRect(&t.rect, client)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

LRESULT notifyOwner(HWND h, const Tool& t, UINT code, NMHDR* hdr) {
  hdr->hwndFrom = h;
  hdr->idFrom = t.id;
  hdr->code = code;
  return SendMessageA(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(hdr));
}

void pop(HWND h, TooltipState& s) {
  KillTimer(h, kShowTimer);
  KillTimer(h, kPopTimer);
  if (!s.shown) return;
  s.shown = false;
  ShowWindow(h, SW_HIDE);
  if (s.current >= 0 && s.current < static_cast<int>(s.tools.size())) {
    NMHDR hdr{};
    notifyOwner(h, s.tools[static_cast<size_t>(s.current)], TTN_POP, &hdr);
  }
}

bool mayShow(HWND h, const TooltipState& s, const Tool& t) {
  if (!s.active) return false;
  if (styleOf(h) & TTS_ALWAYSTIP) return true;
  return GetActiveWindow() == GetAncestor(t.hwnd, GA_ROOT);
}

// The text of a tool now, asking its window when the tool has none of its
// own. The owner may change the tool list while it answers: the tool is
// found again afterwards.
std::string tipText(HWND h, TooltipState& s, size_t index) {
  Tool t = s.tools[index];
  if (!t.callback) return t.stringId ? loadString(t.instance, t.textId) : t.text;
  NMTTDISPINFOA di{};
  di.uFlags = t.flags;
  di.lParam = t.param;
  notifyOwner(h, t, TTN_GETDISPINFOA, &di.hdr);
  std::string text;
  if (di.lpszText && di.lpszText != LPSTR_TEXTCALLBACKA) {
    if (IS_INTRESOURCE(di.lpszText)) {
      if (di.hinst) text = loadString(di.hinst, static_cast<UINT>(reinterpret_cast<uintptr_t>(di.lpszText)));
    } else {
      text = di.lpszText;
    }
  } else if (!di.lpszText) {
    text.assign(di.szText, strnlen(di.szText, sizeof di.szText));
  }
  int at = IsWindow(h) ? findTool(s, t.hwnd, t.id) : -1;
  if (at >= 0 && (di.uFlags & TTF_DI_SETITEM)) {
    Tool& kept = s.tools[static_cast<size_t>(at)];
    kept.callback = false;
    kept.stringId = false;
    kept.text = text;
  }
  return text;
}

bool cursorOnTool(const Tool& t) {
  POINT p{};
  GetCursorPos(&p);
  HWND under = WindowFromPoint(p);
  if (t.flags & TTF_IDISHWND) return under == reinterpret_cast<HWND>(t.id);
  if (under != t.hwnd) return false;
  ScreenToClient(t.hwnd, &p);
  return PtInRect(&t.rect, p) != FALSE;
}

void show(HWND h, TooltipState& s) {
  if (s.current < 0 || s.current >= static_cast<int>(s.tools.size())) return;
  {
    const Tool& t = s.tools[static_cast<size_t>(s.current)];
    if (!mayShow(h, s, t) || !cursorOnTool(t)) return;
  }
  HWND owner = s.tools[static_cast<size_t>(s.current)].hwnd;
  UINT_PTR id = s.tools[static_cast<size_t>(s.current)].id;
  std::string text = tipText(h, s, static_cast<size_t>(s.current));
  if (text.empty() || !IsWindow(h)) return;
  s.current = findTool(s, owner, id);
  if (s.current < 0) return;
  const Tool& t = s.tools[static_cast<size_t>(s.current)];
  SetWindowTextA(h, text.c_str());
  // The text's size, wrapped at the maximum width when one is set.
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, s.font ? s.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  RECT r{0, 0, s.maxWidth > 0 ? s.maxWidth : 0, 0};
  UINT format = DT_CALCRECT | DT_NOPREFIX | (s.maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE);
  DrawTextA(dc, text.c_str(), -1, &r, format);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  POINT at{};
  GetCursorPos(&at);
  int width = r.right - r.left + 2 * kTipMargin + 2;
  int height = r.bottom - r.top + 2 * kTipMargin + 2;
  s.shown = true;
  NMHDR hdr{};
  // A non-zero answer means the owner placed the tip itself.
  if (!notifyOwner(h, t, TTN_SHOW, &hdr))
    SetWindowPos(h, HWND_TOPMOST, at.x, at.y + kCursorHeight, width, height, SWP_NOACTIVATE);
  else
    SetWindowPos(h, HWND_TOPMOST, 0, 0, width, height, SWP_NOACTIVATE | SWP_NOMOVE);
  ShowWindow(h, SW_SHOWNOACTIVATE);
  InvalidateRect(h, nullptr, TRUE);
  SetTimer(h, kPopTimer, s.autopop, nullptr);
}

void relay(HWND h, TooltipState& s, const MSG& m) {
  switch (m.message) {
    case WM_MOUSEMOVE: {
      POINT c{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
      int at = toolAt(s, m.hwnd, c);
      if (at == s.current) return;
      bool wasShown = s.shown;
      pop(h, s);
      s.current = at;
      if (at >= 0 && s.active) SetTimer(h, kShowTimer, wasShown ? s.reshow : s.initial, nullptr);
      return;
    }
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP:
      // A press hides the tip until the cursor comes to a tool again.
      pop(h, s);
      return;
    default: return;
  }
}

void paint(HWND h, TooltipState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT c = clientOf(h);
  fillColor(dc, c, GetSysColor(COLOR_INFOBK));
  HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_INFOTEXT));
  FrameRect(dc, &c, frame);
  DeleteObject(frame);
  char text[1024] = {};
  GetWindowTextA(h, text, sizeof text);
  HGDIOBJ old = SelectObject(dc, s.font ? s.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  int mode = SetBkMode(dc, TRANSPARENT);
  COLORREF oldColor = SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
  RECT r = c;
  InflateRect(&r, -(kTipMargin + 1), -(kTipMargin + 1));
  DrawTextA(dc, text, -1, &r, DT_NOPREFIX | (s.maxWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
  SetTextColor(dc, oldColor);
  SetBkMode(dc, mode);
  SelectObject(dc, old);
  EndPaint(h, &ps);
}

LRESULT CALLBACK tooltipProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    // Always a bordered pop-up that never takes the activation.
    DWORD style = static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE));
    SetWindowLongA(h, GWL_STYLE, static_cast<LONG>((style & 0xFFFFu) | WS_POPUP));
    SetWindowLongA(h, GWL_EXSTYLE, GetWindowLongA(h, GWL_EXSTYLE) | static_cast<LONG>(WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
    return DefWindowProcA(h, msg, wp, lp);
  }
  TooltipState* s = stateOf<TooltipState>(h);
  if (!s) return 0;
  switch (msg) {
    case TTM_ADDTOOLA: {
      auto* in = reinterpret_cast<const TOOLINFOA*>(lp);
      if (!in || in->cbSize < TTTOOLINFOA_V1_SIZE) return FALSE;
      Tool t;
      t.flags = in->uFlags;
      t.hwnd = in->hwnd;
      t.id = in->uId;
      t.rect = in->rect;
      t.instance = in->hinst;
      setToolText(t, in->hinst, in->lpszText);
      if (in->cbSize >= TTTOOLINFOA_V2_SIZE) t.param = in->lParam;
      s->tools.push_back(std::move(t));
      return TRUE;
    }
    case TTM_DELTOOLA: {
      auto* in = reinterpret_cast<const TOOLINFOA*>(lp);
      if (!in || in->cbSize < TTTOOLINFOA_V1_SIZE) return 0;
      int at = findTool(*s, in->hwnd, in->uId);
      if (at < 0) return 0;
      if (at == s->current) {
        pop(h, *s);
        s->current = -1;
      } else if (at < s->current) {
        --s->current;
      }
      s->tools.erase(s->tools.begin() + at);
      return 0;
    }
    case TTM_GETTOOLINFOA: {
      auto* out = reinterpret_cast<TOOLINFOA*>(lp);
      if (!out || out->cbSize < TTTOOLINFOA_V1_SIZE) return FALSE;
      int at = findTool(*s, out->hwnd, out->uId);
      if (at < 0) return FALSE;
      const Tool& t = s->tools[static_cast<size_t>(at)];
      out->uFlags = t.flags;
      out->rect = t.rect;
      out->hinst = t.instance;
      if (t.callback) {
        out->lpszText = LPSTR_TEXTCALLBACKA;
      } else if (t.stringId) {
        out->lpszText = MAKEINTRESOURCEA(t.textId);
      } else if (out->lpszText && out->lpszText != LPSTR_TEXTCALLBACKA && !IS_INTRESOURCE(out->lpszText)) {
        // The caller's buffer holds the customary 80 characters; a longer text is cut.
        size_t n = std::min(t.text.size(), kInfoTextSize - 1);
        std::memcpy(out->lpszText, t.text.data(), n);
        out->lpszText[n] = '\0';
      }
      if (out->cbSize >= TTTOOLINFOA_V2_SIZE) out->lParam = t.param;
      return TRUE;
    }
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(s->tools.size());
    case TTM_RELAYEVENT:
      if (auto* m = reinterpret_cast<const MSG*>(lp)) relay(h, *s, *m);
      return 0;
    case TTM_ACTIVATE:
      s->active = wp != 0;
      if (!s->active) pop(h, *s);
      return 0;
    case TTM_POP: pop(h, *s); return 0;
    case TTM_SETMAXTIPWIDTH: {
      int old = s->maxWidth;
      s->maxWidth = static_cast<int>(lp);
      return old;
    }
    case TTM_GETMAXTIPWIDTH: return s->maxWidth;
    case TTM_SETDELAYTIME: {
      int ms = static_cast<short>(LOWORD(lp));
      UINT value = ms < 0 ? kDefaultInitial : static_cast<UINT>(ms);
      switch (wp) {
        case TTDT_AUTOMATIC:
          s->initial = value;
          s->autopop = value * 10;
          s->reshow = value / 5;
          break;
        case TTDT_INITIAL: s->initial = value; break;
        case TTDT_AUTOPOP: s->autopop = ms < 0 ? kDefaultInitial * 10 : value; break;
        case TTDT_RESHOW: s->reshow = ms < 0 ? kDefaultInitial / 5 : value; break;
        default: break;
      }
      return 0;
    }
    case WM_TIMER:
      if (wp == kShowTimer) {
        KillTimer(h, kShowTimer);
        show(h, *s);
      } else if (wp == kPopTimer) {
        pop(h, *s);
      }
      return 0;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wp);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_PAINT: paint(h, *s); return 0;
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

}  // namespace

void registerTooltipClass() {
  registerSystemClass(TOOLTIPS_CLASSA, kTooltipAtom, CS_DBLCLKS | CS_SAVEBITS, tooltipProc, 0,
                      LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

}  // namespace win32::ui::comctl
