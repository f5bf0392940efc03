/*
 * Builds dialog templates in memory, runs them through the modal and modeless dialog calls, and
 * checks messages, focus, results and control text. The template bytes go to the create call
 * together with testDialogProc, which logs into the global g_dlg and then passes each message to
 * the handler the current test has stored there. A modal call does not return until the dialog
 * ends, so a test queues its keys, clicks and callbacks on the driver first, and reads what they
 * recorded after the call. Because g_dlg is shared, it has to be reset before each dialog whose
 * log or handler must start fresh.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "recorder.h"
#include "win32/errors.h"
#include "win32/ui/driver.h"
#include "win32/ui/template.h"

using uitest::messageName;
using win32::ui::DialogItem;
using win32::ui::DialogTemplate;
using win32::ui::NameOrOrdinal;
using win32::ui::Target;

namespace {

// The dialog procedure of these tests writes its messages to a log and
// answers as the current test says.
struct DialogLog {
  // Entries stand in order of arrival. A WM_COMMAND entry carries the low and high words of
  // wParam, so "WM_COMMAND 1001,256" is control 1001 with notification 256, EN_SETFOCUS.
  std::vector<std::string> log;
  // The handlers stored here often capture a test's locals by reference, so those locals must
  // outlive the dialog.
  std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> handle;
  LPARAM initParam = 0;
  LOGFONTA fontAtInit{};
  // Tells whether fontAtInit was filled, so that a test does not compare a zeroed record.
  bool fontKnown = false;
};
// A dialog procedure is a plain function pointer with no room for a context, so the log and the
// handler have to be reachable globally.
DialogLog g_dlg;

// Logs first and calls the handler afterwards. Messages that the handler itself causes therefore
// stand behind the message that led to them.
INT_PTR testDialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // These messages are left out so that tests can compare the whole log exactly. They still reach
  // the handler, which is how a test can watch WM_SHOWWINDOW. Adding a message here also removes
  // it from the expected logs below.
  static const std::set<UINT> quiet = {WM_PAINT, WM_ERASEBKGND, WM_CTLCOLORBTN, WM_CTLCOLORSTATIC, WM_CTLCOLOREDIT,
                                       WM_CTLCOLORDLG, WM_NCHITTEST, WM_GETTEXT, WM_GETTEXTLENGTH, WM_NULL,
                                       WM_SETCURSOR, WM_MOUSEACTIVATE, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED,
                                       WM_SIZE, WM_MOVE, WM_QUERYNEWPALETTE, WM_NCACTIVATE, WM_ACTIVATE, WM_SHOWWINDOW, WM_GETDLGCODE,
                                       WM_NCDESTROY, WM_DESTROY, WM_KILLFOCUS, WM_SETFOCUS, WM_STYLECHANGING,
                                       WM_STYLECHANGED, WM_CAPTURECHANGED, WM_NEXTDLGCTL, WM_ENABLE,
                                       WM_GETFONT};
  if (!quiet.count(msg)) {
    std::string entry = messageName(msg);
    if (msg == WM_COMMAND) entry += " " + std::to_string(LOWORD(wp)) + "," + std::to_string(HIWORD(wp));
    g_dlg.log.push_back(entry);
  }
  if (msg == WM_INITDIALOG) {
    g_dlg.initParam = lp;
    // Sending WM_GETFONT here comes back into this procedure before the handler has seen
    // WM_INITDIALOG. WM_GETFONT is in the quiet set, so the nested call leaves no entry.
    g_dlg.fontKnown = win32::ui::fontRecord(reinterpret_cast<HFONT>(SendMessageA(h, WM_GETFONT, 0, 0)),
                                            &g_dlg.fontAtInit);
  }
  // Calling an empty std::function would throw, so a test without a handler answers FALSE, which
  // leaves the message to the default dialog handling.
  return g_dlg.handle ? g_dlg.handle(h, msg, wp, lp) : FALSE;
}

// Ends the dialog on OK and Cancel with the button's id.
INT_PTR endOnButtons(HWND h, UINT msg, WPARAM wp, LPARAM) {
  // TRUE asks the system to put the focus on the first tab stop; the focus tests count on that
  // starting point.
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    // The results differ from the ids IDOK (1) and IDCANCEL (2), so a test can tell a value passed
    // on by EndDialog from a bare command id.
    EndDialog(h, LOWORD(wp) == IDOK ? 77 : 88);
    return TRUE;
  }
  return FALSE;
}

// Makes one template item. Position and size are in dialog units, not pixels, and the class is
// given by its predefined ordinal: 0x80 button, 0x81 edit, 0x82 static.
DialogItem control(int id, WORD cls, const char* title, DWORD style, int16_t x, int16_t y, int16_t cx = 50,
                   int16_t cy = 14) {
  DialogItem i;
  i.id = id;
  i.cls = NameOrOrdinal::number(cls);
  i.title = NameOrOrdinal::of(title);
  // Every item becomes a visible child here, so a hidden control has to have WS_VISIBLE cleared
  // after it is made.
  i.style = style | WS_CHILD | WS_VISIBLE;
  i.x = x;
  i.y = y;
  i.cx = cx;
  i.cy = cy;
  return i;
}

// A small settings dialog: an edit, a label, a check box, a disabled and a
// hidden button, OK and Cancel.
std::vector<uint8_t> settingsTemplate(bool extended = false, DWORD exStyle = 0) {
  DialogTemplate t;
  t.extended = extended;
  // WS_VISIBLE is missing on purpose for the callers: a modal dialog is shown by its own call,
  // while the modeless test sets the bit itself. DS_SETFONT makes the point size and face below
  // part of the template.
  t.style = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.exStyle = exStyle;
  t.x = 10;
  t.y = 10;
  t.cx = 200;
  t.cy = 100;
  t.title = "Settings";
  t.pointSize = 8;
  t.face = "MS Sans Serif";
  // The order is the tab order, and tests also reach items by index: 0 is the edit, 2 the check
  // box, 4 the hidden button. Inserting an item means adjusting those places.
  t.items = {
      control(1001, 0x81, "", ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER, 10, 10, 100, 12),
      control(-1, 0x82, "Name:", SS_LEFT, 115, 12),
      control(1002, 0x80, "&Duplex", BS_AUTOCHECKBOX | WS_TABSTOP, 10, 30),
      control(1003, 0x80, "Disabled", BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, 10, 50),
      control(1004, 0x80, "Hidden", BS_PUSHBUTTON | WS_TABSTOP, 70, 50),
      control(IDOK, 0x80, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 90, 80),
      control(IDCANCEL, 0x80, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 145, 80),
  };
  t.items[4].style &= ~WS_VISIBLE;
  return win32::ui::writeDialogTemplate(t);
}

class DialogTest : public ::testing::Test {
 protected:
  win32::ui::Driver driver;
  // A test may replace these bytes before it calls runModal. They stay alive for the whole modal
  // call because the fixture owns them.
  std::vector<uint8_t> tmpl = settingsTemplate();
  void SetUp() override {
    // Drops the log of the test before, and with it a handler whose captured locals are gone.
    g_dlg = DialogLog();
    driver.setStallGrace(20);
  }
  // Blocks until the dialog ends and returns the value given to EndDialog. The default parameter
  // arrives in the lParam of WM_INITDIALOG and so in g_dlg.initParam.
  INT_PTR runModal(HWND owner = nullptr, LPARAM param = 0x1234) {
    return DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(tmpl.data()), owner, testDialogProc,
                                   param);
  }
};

TEST_F(DialogTest, ModalDialogGetsItsFontThenInitDialogAndEnterEndsItWithOk) {
  g_dlg.handle = endOnButtons;
  // Queued before the dialog exists; the modal loop takes it up. Enter asks for the default id
  // with DM_GETDEFID, the handler declines, the default answer is OK, and the command 1,0 ends the
  // dialog with 77.
  driver.key(VK_RETURN);
  EXPECT_EQ(runModal(), 77);
  // The edit's focus notices come as they do: focus to the first control
  // after WM_INITDIALOG, lost when the dialog goes.
  std::vector<std::string> want = {"WM_SETFONT", "WM_INITDIALOG", "WM_COMMAND 1001,256", "DM_GETDEFID",
                                   "WM_COMMAND 1,0", "WM_COMMAND 1001,512"};
  EXPECT_EQ(g_dlg.log, want);
  EXPECT_EQ(g_dlg.initParam, 0x1234);
  ASSERT_TRUE(g_dlg.fontKnown);  // the template's font, answered by WM_GETFONT
  EXPECT_STREQ(g_dlg.fontAtInit.lfFaceName, "MS Sans Serif");
  // 8 * 96 / 72 is 10.67, rounded to 11; the minus sign marks a character height without internal
  // leading.
  EXPECT_EQ(g_dlg.fontAtInit.lfHeight, -11);  // 8 points at 96 dots per inch
}

TEST_F(DialogTest, EscapeGivesCancelAndTheDefaultIdComesFromDmGetDefId) {
  // With answerDefId the handler answers DM_GETDEFID itself, so Enter must give command 2 and
  // result 88 although the OK button has the default style.
  struct Case {
    int key;
    bool answerDefId;
    INT_PTR result;
    std::string command;
  } cases[] = {
      {VK_ESCAPE, false, 88, "WM_COMMAND 2,0"},
      {VK_RETURN, false, 77, "WM_COMMAND 1,0"},
      {VK_RETURN, true, 88, "WM_COMMAND 2,0"},  // the dialog names Cancel as its default
  };
  for (const Case& c : cases) {
    // SetUp runs once per test, not once per case, so the log is emptied here.
    g_dlg = DialogLog();
    g_dlg.handle = [&](HWND h, UINT m, WPARAM wp, LPARAM lp) -> INT_PTR {
      if (m == DM_GETDEFID && c.answerDefId) {
        // A dialog procedure's return value says just whether it handled the message. The real
        // answer goes into DWLP_MSGRESULT: the id in the low word and DC_HASDEFID in the high
        // word.
        SetWindowLongPtrA(h, DWLP_MSGRESULT, MAKELONG(IDCANCEL, DC_HASDEFID));
        return TRUE;
      }
      return endOnButtons(h, m, wp, lp);
    };
    driver.key(c.key);
    EXPECT_EQ(runModal(), c.result);
    // The command comes right after the key, before the focus leaves with the dialog.
    ASSERT_GE(g_dlg.log.size(), 2u);
    // The last entry is the edit losing the focus, 1001,512, so the command is the one before it.
    // The size check above keeps the unsigned subtraction from wrapping.
    EXPECT_EQ(g_dlg.log[g_dlg.log.size() - 2], c.command);
  }
}

TEST_F(DialogTest, TabMovesThroughEnabledVisibleTabStopsBothWays) {
  std::vector<int> visited;
  // Records the starting focus before a Tab is pressed, which gives the first 1001 in the expected
  // list.
  driver.run([&] { visited.push_back(GetDlgCtrlID(GetFocus())); });
  for (int i = 0; i < 4; ++i)
    driver.key(VK_TAB).run([&] { visited.push_back(GetDlgCtrlID(GetFocus())); });
  // From the edit, Shift+Tab wraps backwards to Cancel, the last tab stop.
  driver.key(VK_TAB, win32::ui::kShift).run([&] { visited.push_back(GetDlgCtrlID(GetFocus())); });
  driver.key(VK_ESCAPE);
  g_dlg.handle = endOnButtons;
  EXPECT_EQ(runModal(), 88);
  // The label, the disabled and the hidden button are skipped; the order wraps.
  EXPECT_EQ(visited, (std::vector<int>{1001, 1002, IDOK, IDCANCEL, 1001, IDCANCEL}));
}

TEST_F(DialogTest, AMultiLineEditTakesTheTabCharacter) {
  HWND edit = nullptr;
  g_dlg = DialogLog();
  g_dlg.handle = [&](HWND h, UINT m, WPARAM wp, LPARAM lp) -> INT_PTR {
    if (m == WM_INITDIALOG) {
      // The edit is created inside WM_INITDIALOG, after the template's controls. Answering FALSE
      // below keeps the focus set here; TRUE would move it to the first tab stop.
      edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE, 0, 0, 50, 30, h,
                             reinterpret_cast<HMENU>(1500), nullptr, nullptr);
      SetFocus(edit);
      return FALSE;
    }
    return endOnButtons(h, m, wp, lp);
  };
  // The callback runs after the Tab was handled. The focus must still be in the edit and its text
  // must be a single tab character.
  driver.key(VK_TAB).run([&] {
    EXPECT_EQ(GetFocus(), edit) << "the edit wants all keys";
    char text[8] = {};
    GetWindowTextA(edit, text, sizeof text);
    EXPECT_STREQ(text, "\t");
  });
  driver.key(VK_ESCAPE);
  EXPECT_EQ(runModal(), 88);
}

TEST_F(DialogTest, TheFocusMovesOnlyWhenInitDialogAnswersNonZero) {
  for (INT_PTR answer : {TRUE, FALSE}) {
    g_dlg = DialogLog();
    g_dlg.handle = [&](HWND h, UINT m, WPARAM wp, LPARAM lp) -> INT_PTR {
      if (m == WM_INITDIALOG) {
        // The wParam of WM_INITDIALOG is the control that will get the focus if the answer is
        // TRUE.
        EXPECT_EQ(GetDlgCtrlID(reinterpret_cast<HWND>(wp)), 1001);  // the first tab stop
        // On the FALSE pass the handler places the focus itself, and it must stay on Cancel. On
        // the TRUE pass the edit gets it.
        if (!answer) SetFocus(GetDlgItem(h, IDCANCEL));
        return answer;
      }
      return endOnButtons(h, m, wp, lp);
    };
    int focused = 0;
    driver.run([&] { focused = GetDlgCtrlID(GetFocus()); }).key(VK_ESCAPE);
    runModal();
    EXPECT_EQ(focused, answer ? 1001 : IDCANCEL);
  }
}

TEST_F(DialogTest, TheOwnerIsDisabledWhileTheModalDialogRuns) {
  uitest::registerRecordedClass();
  HWND owner = CreateWindowExA(0, "Recorded", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400, nullptr,
                               nullptr, nullptr, nullptr);
  // Starts as true, so the test also fails if the callback does not run.
  bool enabledDuring = true;
  HWND dialogOwner = nullptr;
  RECT client{};
  // Runs inside the modal loop, where the active window is the dialog; no handle is available
  // outside, since runModal has not returned yet.
  driver.run([&] {
    enabledDuring = IsWindowEnabled(owner);
    dialogOwner = GetWindow(GetActiveWindow(), GW_OWNER);
    GetClientRect(GetActiveWindow(), &client);
  }).key(VK_RETURN);
  g_dlg.handle = endOnButtons;
  EXPECT_EQ(runModal(owner), 77);
  EXPECT_FALSE(enabledDuring);
  EXPECT_EQ(dialogOwner, owner);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetActiveWindow(), owner);
  EXPECT_EQ(client.right, 300);  // 200 units at 6 pixels per 4
  // 100 * 13 / 8 is 162.5, which rounds up to 163.
  EXPECT_EQ(client.bottom, 163);  // 100 units at 13 pixels per 8
  DestroyWindow(owner);
}

TEST_F(DialogTest, AModalLoopWithNothingQueuedFailsTheTest) {
  uitest::registerRecordedClass();
  HWND owner = CreateWindowExA(0, "Recorded", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400, nullptr,
                               nullptr, nullptr, nullptr);
  // No key is queued, so nothing can end this dialog. The driver has to break the wait with a
  // StallError that names the dialog by its title.
  g_dlg.handle = endOnButtons;
  try {
    runModal(owner);
    FAIL() << "the modal loop came back";
  } catch (const win32::ui::StallError& e) {
    EXPECT_NE(std::string(e.what()).find("Settings"), std::string::npos) << e.what();
  }
  // "#32770" is the system's dialog class. The exception leaves through the modal call, which must
  // still destroy the dialog and enable the owner again on the way.
  EXPECT_EQ(FindWindowA("#32770", "Settings"), nullptr);  // cleaned up
  EXPECT_TRUE(IsWindowEnabled(owner));
  DestroyWindow(owner);
}

// Without a test driver nobody answers a modal dialog; with VYX_UNATTENDED
// (the test runs' setting) the loop gives up after that many seconds, naming
// the dialog, instead of waiting for ever.
TEST(UnattendedDialog, AModalLoopNobodyAttendsFailsAfterTheSetTime) {
  const char* old = std::getenv("VYX_UNATTENDED");
  // Copied at once, because the pointer from getenv may no longer be valid after setenv.
  const std::string saved = old ? old : "";
  setenv("VYX_UNATTENDED", "1", 1);
  g_dlg = DialogLog();
  g_dlg.handle = endOnButtons;
  uitest::registerRecordedClass();
  HWND owner = CreateWindowExA(0, "Recorded", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400, nullptr,
                               nullptr, nullptr, nullptr);
  const std::vector<uint8_t> tmpl = settingsTemplate();
  const auto began = std::chrono::steady_clock::now();
  std::string what;
  try {
    DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(tmpl.data()), owner, testDialogProc, 0);
  } catch (const win32::ui::StallError& e) {
    what = e.what();
  }
  const auto waited = std::chrono::steady_clock::now() - began;
  // The variable belongs to the whole process, so it is put back for later tests. Testing the
  // pointer keeps "was not set" apart from "was set to nothing".
  if (old)
    setenv("VYX_UNATTENDED", saved.c_str(), 1);
  else
    unsetenv("VYX_UNATTENDED");
  EXPECT_NE(what.find("nobody to attend it"), std::string::npos) << what;
  EXPECT_NE(what.find("Settings"), std::string::npos) << what;
  // Just a lower bound, so a slow machine does not fail the test.
  EXPECT_GE(waited, std::chrono::seconds(1));
  EXPECT_EQ(FindWindowA("#32770", "Settings"), nullptr);
  EXPECT_TRUE(IsWindowEnabled(owner));
  DestroyWindow(owner);
}

TEST_F(DialogTest, EndDialogDuringInitDialogNeverShowsIt) {
  bool shown = false;
  g_dlg.handle = [&](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
    // No input is queued here: the dialog has to return 5 without waiting in its message loop.
    if (m == WM_INITDIALOG) EndDialog(h, 5);
    if (m == WM_SHOWWINDOW) shown = true;
    return FALSE;
  };
  EXPECT_EQ(runModal(), 5);
  EXPECT_FALSE(shown);
}

TEST_F(DialogTest, MessageResultsTravelThroughDwlMsgResult) {
  g_dlg.handle = [](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
    if (m == WM_USER + 60) {
      SetWindowLongPtrA(h, DWLP_MSGRESULT, 1234);
      return TRUE;
    }
    if (m == WM_USER + 61) {
      // Reading the answer back as -1 rather than 4294967295 shows that the sign was extended.
      SetWindowLongA(h, DWL_MSGRESULT, -1);  // a 32-bit write fills the whole word
      return TRUE;
    }
    if (m == WM_USER + 62) {
      SetWindowLongPtrA(h, DWLP_MSGRESULT, 999);
      return FALSE;  // not handled: the default answer counts
    }
    return m == WM_INITDIALOG;
  };
  // The modeless call returns as soon as the dialog is created, so the test can send messages
  // directly. It has to destroy the window itself.
  HWND dlg = CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(tmpl.data()), nullptr,
                                        testDialogProc, 0);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(SendMessageA(dlg, WM_USER + 60, 0, 0), 1234);
  EXPECT_EQ(SendMessageA(dlg, WM_USER + 61, 0, 0), -1);
  EXPECT_EQ(SendMessageA(dlg, WM_USER + 62, 0, 0), 0);
  EXPECT_EQ(reinterpret_cast<DLGPROC>(GetWindowLongPtrA(dlg, DWLP_DLGPROC)), testDialogProc);
  SetWindowLongPtrA(dlg, DWLP_USER, 55);
  EXPECT_EQ(GetWindowLongPtrA(dlg, DWLP_USER), 55);
  // The handler leaves DM_GETDEFID alone, so the default id comes from the template's
  // BS_DEFPUSHBUTTON, which is OK.
  EXPECT_EQ(SendMessageA(dlg, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
  // Changing the default id must also move the default button style from OK to Cancel, as the
  // style checks show.
  SendMessageA(dlg, DM_SETDEFID, IDCANCEL, 0);
  EXPECT_EQ(SendMessageA(dlg, DM_GETDEFID, 0, 0), MAKELONG(IDCANCEL, DC_HASDEFID));
  EXPECT_EQ(GetWindowLongA(GetDlgItem(dlg, IDCANCEL), GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_DEFPUSHBUTTON));
  EXPECT_EQ(GetWindowLongA(GetDlgItem(dlg, IDOK), GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_PUSHBUTTON));
  DestroyWindow(dlg);
}

TEST_F(DialogTest, AModelessDialogDrivenThroughTheMessageLoop) {
  g_dlg.handle = [](HWND h, UINT m, WPARAM wp, LPARAM) -> INT_PTR {
    if (m == WM_INITDIALOG) return TRUE;
    if (m == WM_COMMAND && LOWORD(wp) == 1002 && HIWORD(wp) == BN_CLICKED) {
      // An automatic check box changes its state before it sends BN_CLICKED, so the query already
      // gives the new state: the first click yields "duplex".
      SetDlgItemTextA(h, 1001, IsDlgButtonChecked(h, 1002) ? "duplex" : "simplex");
      return TRUE;
    }
    if (m == WM_COMMAND && LOWORD(wp) == IDCANCEL) {
      // A modeless dialog is closed with DestroyWindow. PostQuitMessage then ends the loop below
      // with code 3.
      DestroyWindow(h);
      PostQuitMessage(3);
      return TRUE;
    }
    return FALSE;
  };
  std::vector<uint8_t> visible = tmpl;
  // A classic template starts with its style as a little-endian 32-bit value, so byte 3 is the top
  // one and 0x10 there is 0x10000000. An extended template keeps its style elsewhere.
  visible[3] |= 0x10;  // WS_VISIBLE in the template's style
  HWND dlg = CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(visible.data()), nullptr,
                                        testDialogProc, 0);
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(IsWindowVisible(dlg));
  std::string seen;
  driver.click(Target::item(1002, "Settings"))
      .run([&] {
        char text[32];
        GetDlgItemTextA(dlg, 1001, text, sizeof text);
        seen = text;
      })
      .key(VK_ESCAPE);
  MSG m;
  int code = -1;
  for (;;) {
    // GetMessageA answers 0 for WM_QUIT, whose wParam is the code given to PostQuitMessage.
    BOOL got = GetMessageA(&m, nullptr, 0, 0);
    if (!got) {
      code = static_cast<int>(m.wParam);
      break;
    }
    // The handler may already have destroyed the dialog, hence the IsWindow test first.
    // IsDialogMessageA turns Escape into the Cancel command; a message it has taken must not be
    // dispatched a second time.
    if (!IsWindow(dlg) || !IsDialogMessageA(dlg, &m)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  EXPECT_EQ(seen, "duplex");
  EXPECT_EQ(code, 3);
  EXPECT_FALSE(IsWindow(dlg));
}

// A dialog class with its own window procedure must pass messages to DefDlgProcA, which calls the
// dialog procedure.
LRESULT vyxmDlgProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefDlgProcA(h, m, w, l); }

TEST_F(DialogTest, DialogsOfARegisteredClassAndRightToLeftCopies) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = vyxmDlgProc;
  // DefDlgProcA keeps its per-dialog values in these extra bytes, so a dialog class has to reserve
  // them.
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.lpszClassName = "VyxmDlg";
  // Registering the same name twice in one process fails, so a repeated run uses the class that is
  // there.
  if (!GetClassInfoA(nullptr, "VyxmDlg", &wc)) {
    ASSERT_NE(RegisterClassA(&wc), 0);
  }
  DialogTemplate t = *win32::ui::readDialogTemplate(tmpl.data(), tmpl.size());
  // A help id for a control exists in the extended template form alone, so the form is switched
  // before the id is set.
  t.extended = true;
  t.cls = NameOrOrdinal::of("VyxmDlg");
  t.exStyle |= WS_EX_LAYOUTRTL;
  t.items[2].helpId = 0x20001;
  std::vector<uint8_t> bin = win32::ui::writeDialogTemplate(t);
  g_dlg.handle = [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_INITDIALOG; };
  HWND dlg = CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(bin.data()), nullptr,
                                        testDialogProc, 0);
  ASSERT_NE(dlg, nullptr);
  char name[32];
  GetClassNameA(dlg, name, sizeof name);
  EXPECT_STREQ(name, "VyxmDlg");
  EXPECT_EQ(g_dlg.log.front(), "WM_SETFONT");
  EXPECT_TRUE(GetWindowLongA(dlg, GWL_EXSTYLE) & static_cast<LONG>(WS_EX_LAYOUTRTL));
  EXPECT_EQ(GetWindowContextHelpId(GetDlgItem(dlg, 1002)), 0x20001u);
  // Nothing is mirrored: the edit stays at the left.
  RECT r{10, 10, 0, 0};
  // Turns the edit's template position into pixels: 10 units across give 15, and 10 down give
  // 16.25, rounded to 16.
  MapDialogRect(dlg, &r);
  RECT edit;
  GetWindowRect(GetDlgItem(dlg, 1001), &edit);
  POINT p{edit.left, edit.top};
  ScreenToClient(dlg, &p);
  EXPECT_EQ(p.x, r.left);
  EXPECT_EQ(p.y, r.top);
  DestroyWindow(dlg);
}

TEST_F(DialogTest, BadTemplatesAnswerMinusOne) {
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, nullptr, nullptr, testDialogProc, 0), -1);
  DialogTemplate t = *win32::ui::readDialogTemplate(tmpl.data(), tmpl.size());
  // The class of the first control does not exist. Creation must fail as a whole and leave no
  // half-built dialog behind.
  t.items[0].cls = NameOrOrdinal::of("NoSuchControl");
  std::vector<uint8_t> bin = win32::ui::writeDialogTemplate(t);
  EXPECT_EQ(CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(bin.data()), nullptr, testDialogProc, 0),
            nullptr);
  EXPECT_EQ(FindWindowA("#32770", "Settings"), nullptr);
}

TEST_F(DialogTest, DialogHelpersAndUnitConversions) {
  g_dlg.handle = [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_INITDIALOG; };
  HWND dlg = CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(tmpl.data()), nullptr,
                                        testDialogProc, 0);
  ASSERT_NE(dlg, nullptr);
  // Covers blanks around the number, a minus sign in an unsigned read, trailing letters, and both
  // range ends: 4294967295 fits unsigned, 2147483648 is one too many for signed.
  struct Case {
    const char* text;
    BOOL isSigned;
    UINT value;
    BOOL ok;
  } cases[] = {{"42", FALSE, 42, TRUE}, {" -7 ", TRUE, static_cast<UINT>(-7), TRUE}, {"-7", FALSE, 0, FALSE},
               {"12a", TRUE, 0, FALSE}, {"", TRUE, 0, FALSE}, {"4294967295", FALSE, 4294967295u, TRUE},
               {"2147483648", TRUE, 0, FALSE}};
  for (const Case& c : cases) {
    SetDlgItemTextA(dlg, 1001, c.text);
    // Neither TRUE nor FALSE, so the check shows that the call wrote the flag.
    BOOL ok = -1;
    EXPECT_EQ(GetDlgItemInt(dlg, 1001, &ok, c.isSigned), c.value) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
  SetDlgItemInt(dlg, 1001, static_cast<UINT>(-15), TRUE);
  char text[16];
  GetDlgItemTextA(dlg, 1001, text, sizeof text);
  EXPECT_STREQ(text, "-15");
  RECT r{3, 5, 7, 9};
  // 3 units across are 4.5 pixels, so 5, and 7 are 10.5, so 11. Down, 5 units are 8.125, so 8, and
  // 9 are 14.625, so 15.
  EXPECT_TRUE(MapDialogRect(dlg, &r));
  // 6 pixels per 4 units across and 13 per 8 down, rounded half away from zero.
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 8);
  EXPECT_EQ(r.right, 11);
  EXPECT_EQ(r.bottom, 15);
  CheckRadioButton(dlg, 1002, 1002, 1002);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1002), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(SendDlgItemMessageA(dlg, 1002, BM_GETCHECK, 0, 0), BST_CHECKED);
  // An unknown control id gives a length of 0.
  EXPECT_EQ(GetDlgItemTextA(dlg, 4242, text, sizeof text), 0u);
  DestroyWindow(dlg);
}

TEST_F(DialogTest, ArrowKeysMoveWithinAGroupAndCheckAutomaticRadioButtons) {
  DialogTemplate t;
  t.style = DS_SETFONT | WS_POPUP | WS_CAPTION;
  t.cx = 150;
  t.cy = 80;
  t.title = "Paper";
  t.pointSize = 8;
  t.face = "MS Sans Serif";
  // WS_GROUP on the first radio button and again on OK bounds the arrow keys to ids 11 to 13.
  t.items = {
      control(11, 0x80, "A4", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 5, 5),
      control(12, 0x80, "A5", BS_AUTORADIOBUTTON, 5, 20),
      control(13, 0x80, "Letter", BS_AUTORADIOBUTTON, 5, 35),
      control(IDOK, 0x80, "OK", BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP, 90, 60),
  };
  tmpl = win32::ui::writeDialogTemplate(t);
  std::vector<std::string> states;
  // Writes the focused id and one digit per radio button: "12:010" means that the focus is on 12
  // and that 12 alone is checked.
  auto snap = [&] {
    HWND d = GetActiveWindow();
    std::string s = std::to_string(GetDlgCtrlID(GetFocus())) + ":";
    for (int id : {11, 12, 13}) s += IsDlgButtonChecked(d, id) ? '1' : '0';
    states.push_back(s);
  };
  driver.run([&] { CheckRadioButton(GetActiveWindow(), 11, 13, 11); }).run(snap);
  driver.key(VK_DOWN).run(snap).key(VK_DOWN).run(snap).key(VK_DOWN).run(snap);  // wraps in the group
  // Up from the first button wraps to 13. Tab then leaves the group for OK without changing the
  // choice, and Enter ends the dialog.
  driver.key(VK_UP).run(snap).key(VK_TAB).run(snap).key(VK_RETURN);
  g_dlg.handle = endOnButtons;
  EXPECT_EQ(runModal(), 77);
  EXPECT_EQ(states, (std::vector<std::string>{"11:100", "12:010", "13:001", "11:100", "13:001", "1:001"}));
}

TEST_F(DialogTest, MnemonicsMoveTheFocusOrClickTheMarkedControl) {
  DialogTemplate t;
  t.style = DS_SETFONT | WS_POPUP | WS_CAPTION;
  t.cx = 200;
  t.cy = 90;
  t.title = "Scan";
  t.pointSize = 8;
  t.face = "MS Sans Serif";
  t.items = {
      control(-1, 0x82, "&Name:", SS_LEFT, 5, 5),
      control(21, 0x81, "", ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER, 50, 5, 80, 12),
      control(22, 0x80, "&Duplex", BS_AUTOCHECKBOX | WS_TABSTOP, 5, 25),
      control(-1, 0x82, "Fish && &Chips", SS_LEFT, 5, 40),
      control(23, 0x81, "", ES_AUTOHSCROLL | WS_TABSTOP | WS_BORDER, 50, 40, 80, 12),
      control(-1, 0x82, "&Plain", SS_LEFT | SS_NOPREFIX, 5, 55),
      control(12321, 0x80, "&Apply", BS_PUSHBUTTON | WS_TABSTOP, 90, 70),
      control(24, 0x80, "&Off", BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, 40, 70),
      control(IDOK, 0x80, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 145, 70),
  };
  tmpl = win32::ui::writeDialogTemplate(t);
  std::vector<std::string> states;
  // Writes the focused id, the check box state and both edit texts: "23:0:|n" is focus on 23, box
  // clear, first edit empty, "n" in the second.
  auto snap = [&] {
    HWND d = GetActiveWindow();
    char first[32] = {}, second[32] = {};
    GetDlgItemTextA(d, 21, first, sizeof first);
    GetDlgItemTextA(d, 23, second, sizeof second);
    states.push_back(std::to_string(GetDlgCtrlID(GetFocus())) + ":" + (IsDlgButtonChecked(d, 22) ? "1" : "0") +
                     ":" + first + "|" + second);
  };
  // The record is shared, so it is emptied to let the count at the end cover this test's beeps
  // alone.
  win32::resetSoundRecord();
  struct Step {
    int vk;
    int mods;
  } steps[] = {
      {'N', win32::ui::kAlt},  // the label passes the focus to the edit after it
      {'D', win32::ui::kAlt},  // the check box is focused and clicked
      {'D', 0},                // a plain letter on a button is a mnemonic too
      {'C', win32::ui::kAlt},  // "&&" is no mnemonic: "&Chips" marks C
      {'N', 0},                // an edit takes its letters
      {'P', win32::ui::kAlt},  // SS_NOPREFIX shows '&' as it is: no mnemonic, a beep
      {'O', win32::ui::kAlt},  // a disabled button is skipped: a beep
      {'A', win32::ui::kAlt},  // a push button is clicked, and takes the focus as a click does
  };
  // One snapshot follows each key, so the expected list has one entry per step in the same order.
  for (const Step& s : steps) driver.key(s.vk, s.mods).run(snap);
  driver.key(VK_ESCAPE);
  // endOnButtons is not used here: just Cancel ends the dialog, with 5, and the other commands are
  // merely logged.
  g_dlg.handle = [](HWND h, UINT msg, WPARAM wp, LPARAM) -> INT_PTR {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) EndDialog(h, 5);
    return FALSE;
  };
  EXPECT_EQ(runModal(), 5);
  EXPECT_EQ(states, (std::vector<std::string>{"21:0:|", "22:1:|", "22:0:|", "23:0:|", "23:0:|n", "23:0:|n",
                                              "23:0:|n", "12321:0:|n"}));
  // Counts clicks on the Apply button; one mnemonic must give exactly one command.
  int applied = 0;
  for (const std::string& e : g_dlg.log) applied += e == "WM_COMMAND 12321,0";
  EXPECT_EQ(applied, 1);
  // The two beeps are the steps with P and O.
  EXPECT_EQ(win32::soundRecord().size(), 2u);
}

}  // namespace
