/*
 * Windows of one registered class pass their messages through recordedProc, which writes a line of
 * text for each message that is not ignored to the log of a single process-wide Recorder, then
 * takes the result from an optional answer callback or from DefWindowProcA. The class has to be
 * registered before such a window is created, and a window gets its log name at WM_NCCREATE. The
 * log, names, ignored set and answer outlive a test, so a test that needs a fresh state resets
 * them itself. The other helpers drain the thread's message queue and read back one painted pixel.
 */
#include "recorder.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "win32/ui/picture.h"

namespace uitest {

// A message outside the table comes back as its number in hex with at least four digits, so
// WM_USER + 1 reads "0x0401".
std::string messageName(UINT msg) {
  static const std::map<UINT, const char*> names = {
      {WM_CREATE, "WM_CREATE"}, {WM_DESTROY, "WM_DESTROY"}, {WM_MOVE, "WM_MOVE"}, {WM_SIZE, "WM_SIZE"},
      {WM_ACTIVATE, "WM_ACTIVATE"}, {WM_SETFOCUS, "WM_SETFOCUS"}, {WM_KILLFOCUS, "WM_KILLFOCUS"},
      {WM_ENABLE, "WM_ENABLE"}, {WM_SETTEXT, "WM_SETTEXT"}, {WM_CLOSE, "WM_CLOSE"}, {WM_QUIT, "WM_QUIT"},
      {WM_SHOWWINDOW, "WM_SHOWWINDOW"}, {WM_SETCURSOR, "WM_SETCURSOR"}, {WM_MOUSEACTIVATE, "WM_MOUSEACTIVATE"},
      {WM_GETMINMAXINFO, "WM_GETMINMAXINFO"}, {WM_NEXTDLGCTL, "WM_NEXTDLGCTL"}, {WM_DRAWITEM, "WM_DRAWITEM"},
      {WM_MEASUREITEM, "WM_MEASUREITEM"}, {WM_DELETEITEM, "WM_DELETEITEM"}, {WM_SETFONT, "WM_SETFONT"},
      {WM_GETFONT, "WM_GETFONT"}, {WM_WINDOWPOSCHANGING, "WM_WINDOWPOSCHANGING"},
      {WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED"}, {WM_NOTIFY, "WM_NOTIFY"}, {WM_HELP, "WM_HELP"},
      {WM_CONTEXTMENU, "WM_CONTEXTMENU"}, {WM_STYLECHANGING, "WM_STYLECHANGING"},
      {WM_STYLECHANGED, "WM_STYLECHANGED"}, {WM_NCCREATE, "WM_NCCREATE"}, {WM_NCDESTROY, "WM_NCDESTROY"},
      {WM_NCCALCSIZE, "WM_NCCALCSIZE"}, {WM_NCACTIVATE, "WM_NCACTIVATE"}, {WM_GETDLGCODE, "WM_GETDLGCODE"},
      {WM_KEYDOWN, "WM_KEYDOWN"}, {WM_KEYUP, "WM_KEYUP"}, {WM_CHAR, "WM_CHAR"}, {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"},
      {WM_SYSKEYUP, "WM_SYSKEYUP"}, {WM_INITDIALOG, "WM_INITDIALOG"}, {WM_COMMAND, "WM_COMMAND"},
      {WM_SYSCOMMAND, "WM_SYSCOMMAND"}, {WM_TIMER, "WM_TIMER"}, {WM_HSCROLL, "WM_HSCROLL"},
      {WM_VSCROLL, "WM_VSCROLL"}, {WM_MOUSEMOVE, "WM_MOUSEMOVE"}, {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
      {WM_LBUTTONUP, "WM_LBUTTONUP"}, {WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK"}, {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"},
      {WM_RBUTTONUP, "WM_RBUTTONUP"}, {WM_PARENTNOTIFY, "WM_PARENTNOTIFY"}, {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"},
      {WM_PAINT, "WM_PAINT"}, {WM_ERASEBKGND, "WM_ERASEBKGND"}, {WM_NULL, "WM_NULL"}, {DM_GETDEFID, "DM_GETDEFID"},
      {WM_CTLCOLORSTATIC, "WM_CTLCOLORSTATIC"}, {WM_CTLCOLOREDIT, "WM_CTLCOLOREDIT"},
      {WM_CTLCOLORBTN, "WM_CTLCOLORBTN"}, {WM_CTLCOLORDLG, "WM_CTLCOLORDLG"},
      {WM_INITMENUPOPUP, "WM_INITMENUPOPUP"}, {WM_QUERYNEWPALETTE, "WM_QUERYNEWPALETTE"},
      {WM_PALETTECHANGED, "WM_PALETTECHANGED"}};
  auto it = names.find(msg);
  if (it != names.end()) return it->second;
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04x", msg);
  return buf;
}

Recorder::Recorder() {
  ignored = {WM_PAINT, WM_ERASEBKGND, WM_GETTEXT, WM_GETTEXTLENGTH, WM_NCHITTEST, WM_CTLCOLORSTATIC,
             WM_CTLCOLOREDIT, WM_CTLCOLORBTN, WM_CTLCOLORDLG, WM_CTLCOLORLISTBOX, WM_CTLCOLORSCROLLBAR,
             WM_NULL, 0x0085 /* WM_NCPAINT */};
}

// "(new)" marks a window that has not reached WM_NCCREATE here, or is not of the recorded class; a
// recorded window created without text has an empty name instead.
std::string Recorder::nameOf(HWND h) const {
  auto it = names.find(h);
  return it == names.end() ? "(new)" : it->second;
}

void Recorder::note(HWND h, UINT msg, const std::string& detail) {
  if (!on || ignored.count(msg)) return;
  // A window named "a" that gets WM_COMMAND with id 7 and code 0 logs "a WM_COMMAND 7,0".
  log.push_back(nameOf(h) + " " + messageName(msg) + (detail.empty() ? "" : " " + detail));
}

Recorder& recorder() {
  static Recorder r;
  return r;
}

LRESULT recordedProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Recorder& r = recorder();
  // The name is stored before note runs, so WM_NCCREATE itself is logged under it. It is not
  // erased at WM_NCDESTROY, and a reused handle simply gets the new window's name.
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lp);
    r.names[h] = cs && cs->lpszName ? cs->lpszName : "";
  }
  std::string detail;
  if (msg == WM_COMMAND) detail = std::to_string(LOWORD(wp)) + "," + std::to_string(HIWORD(wp));
  if (msg == WM_PARENTNOTIFY) detail = messageName(LOWORD(wp));
  if (msg == WM_SETFOCUS || msg == WM_KILLFOCUS) detail = wp ? r.nameOf(reinterpret_cast<HWND>(wp)) : "null";
  r.note(h, msg, detail);
  LRESULT result;
  // The callback must fill result whenever it returns true, as nothing else sets it. The message
  // is already logged by then, so messages the callback sends come later in the log.
  if (r.answer && r.answer(h, msg, wp, lp, &result)) return result;
  return DefWindowProcA(h, msg, wp, lp);
}

void registerRecordedClass() {
  WNDCLASSA wc{};
  if (GetClassInfoA(nullptr, "Recorded", &wc)) return;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = recordedProc;
  wc.cbWndExtra = 16;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = "Recorded";
  RegisterClassA(&wc);
}

void pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

uint32_t pixel(HWND h, int x, int y) {
  EXPECT_TRUE(win32::ui::paintWindow(GetAncestor(h, GA_ROOT)));
  std::vector<uint32_t> px;
  int w = 0, ht = 0;
  EXPECT_TRUE(win32::ui::windowPixels(h, &px, &w, &ht));
  RECT wr;
  GetWindowRect(h, &wr);
  POINT o{0, 0};
  ClientToScreen(h, &o);
  // The pixels cover the whole window with its frame, so the client point is shifted by the client
  // area's offset: window left 100, client left 104 and x 5 give column 9.
  int px0 = o.x - wr.left + x, py0 = o.y - wr.top + y;
  // If w and ht stay 0, every point counts as outside and the empty vector is not indexed.
  if (px0 < 0 || py0 < 0 || px0 >= w || py0 >= ht) return 0xFFFFFFFFu;
  return px[static_cast<size_t>(py0) * static_cast<size_t>(w) + static_cast<size_t>(px0)];
}

}  // namespace uitest
