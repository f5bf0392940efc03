// Message boxes as windows. Under the test driver, a box that no queued
// answer settles shows as a dialog ("#32770" with the box's caption, its text
// in a static control and one button per answer) and waits for the driver
// to press a button, as a user would; Escape answers Cancel where the box
// has it (OK alone: OK). Otherwise the kernel's rules answer it: the queued
// answer, else the default button.
#include "internal.h"
#include "win32/msgbox.h"
#include "win32/ui/template.h"

namespace win32::ui {

bool actionsPending();

namespace {

const char* buttonText(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "&Abort";
    case IDRETRY: return "&Retry";
    case IDIGNORE: return "&Ignore";
    case IDYES: return "&Yes";
    case IDNO: return "&No";
    case IDHELP: return "Help";
    case IDTRYAGAIN: return "&Try Again";
    case IDCONTINUE: return "&Continue";
    default: return "";
  }
}

struct BoxState {
  std::vector<int> buttons;
};

INT_PTR boxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrA(h, DWLP_USER, lp);
    return TRUE;
  }
  if (msg == WM_COMMAND) {
    auto* st = reinterpret_cast<BoxState*>(GetWindowLongPtrA(h, DWLP_USER));
    int id = LOWORD(wp);
    bool has = std::find(st->buttons.begin(), st->buttons.end(), id) != st->buttons.end();
    // Escape in a box with OK alone answers OK; in a box without Cancel it does nothing.
    if (id == IDCANCEL && !has && st->buttons.size() == 1 && st->buttons[0] == IDOK) {
      id = IDOK;
      has = true;
    }
    if (has && id != IDHELP) EndDialog(h, id);
    return TRUE;
  }
  return FALSE;
}

int showBoxWindow(const MessageBoxRecord& r) {
  BoxState st;
  st.buttons = messageBoxButtons(r.type);
  int def = messageBoxDefault(r.type);
  DialogTemplate t;
  t.style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
  t.title = r.caption;
  t.pointSize = 8;
  t.face = "MS Shell Dlg";
  int16_t width = static_cast<int16_t>(std::max<size_t>(60 * st.buttons.size() + 10, 180));
  t.cx = width;
  t.cy = 62;
  DialogItem text;
  text.cls = NameOrOrdinal::number(0x82);
  text.title = NameOrOrdinal::of(r.text);
  text.style = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
  text.id = -1;
  text.x = 10;
  text.y = 10;
  text.cx = static_cast<int16_t>(width - 20);
  text.cy = 24;
  t.items.push_back(text);
  int16_t x = static_cast<int16_t>(width - 60 * static_cast<int>(st.buttons.size()) - 5);
  for (int id : st.buttons) {
    DialogItem b;
    b.cls = NameOrOrdinal::number(0x80);
    b.title = NameOrOrdinal::of(buttonText(id));
    b.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (id == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    b.id = id;
    b.x = x;
    b.y = 40;
    b.cx = 55;
    b.cy = 14;
    x = static_cast<int16_t>(x + 60);
    t.items.push_back(b);
  }
  std::vector<uint8_t> bin = writeDialogTemplate(t);
  return static_cast<int>(DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(bin.data()), r.owner,
                                                  boxProc, reinterpret_cast<LPARAM>(&st)));
}

void presentBox(MessageBoxRecord& r) {
  if (r.answer || pendingMessageBoxAnswers() || !testMode() || !actionsPending()) return;
  int answer = showBoxWindow(r);
  if (answer > 0) r.answer = answer;
}

// The window system takes over the kernel's message-box presenter when it loads.
struct Install {
  Install() { setMessageBoxPresenter(presentBox); }
  ~Install() { setMessageBoxPresenter(nullptr); }
} g_install;

}  // namespace
}  // namespace win32::ui
