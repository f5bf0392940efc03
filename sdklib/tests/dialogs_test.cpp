// Plain dialogs of the test driver module run by the driver's modal runner
// with SDKDialogFunc: handlers bound by exported name, the tag transaction,
// the template of the model, the captions, and the commands forwarded to
// the custom controls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogfixture.h"
#include "sdklib/dialogs.h"
#include "win32/keys.h"

namespace {

using sdktest::ControlDialog;
using win32::ui::Target;
using Calls = std::vector<std::string>;

// Opens dialog templates of the test module in the modal runner and checks the handler log, the
// tag values and the window state that result. A script given to Modal runs inside the dialog's
// modal loop once the window is known, and queues the clicks, keys and checks that follow; the
// last queued press has to end the dialog, or Modal does not return. Checks on the open dialog
// therefore stand inside the script, those on what it left behind after Modal. The tests share the
// module's control object, which logs the handlers called and supplies their answers.
typedef int32_t (*HandlerProc)(const char*, const char*, SDKDriverBaseC*, HWND, bool);

// The runner registers the classes itself.
using PlainDialog = sdktest::RunnerDialog;

TEST_F(PlainDialog, OkKeepsTheValuesAndCancelPutsThemBack) {
  // A row gives the runner's flags, the button pressed and what must be left. With flags 0, Cancel
  // answers 0 and "On" goes back to "Off"; 0x4 changes only the answer, to VYX_ERR_CANCEL; 0x20
  // changes only the tag, which stays "On".
  struct Case {
    uint32_t flags;
    int button;
    int32_t answer;
    const char* after;
    Calls handlers;
  } cases[] = {
      {0, IDOK, 0, "On", {"TESTDIALOG_start", "TESTDIALOG_exit"}},
      {0, IDCANCEL, 0, "Off", {"TESTDIALOG_start", "TESTDIALOG_OnCancel", "TESTDIALOG_exitcancel(none)"}},
      {0x4, IDCANCEL, VYX_ERR_CANCEL, "Off", {"TESTDIALOG_start", "TESTDIALOG_OnCancel", "TESTDIALOG_exitcancel(none)"}},
      // Without the transaction the dialog's changes stay.
      {0x20, IDCANCEL, 0, "On", {"TESTDIALOG_start", "TESTDIALOG_OnCancel", "TESTDIALOG_exitcancel(none)"}},
  };
  for (const Case& c : cases) {
    // The driver outlives the dialogs, so the tag and the log are reset for every row; the first
    // row already leaves the tag at "On".
    Tag("OnOff")->SetAscii("Off");
    control->handlers.clear();
    const int32_t answer = Modal("TESTDIALOG", c.flags, [this, c] {
      ui.click(Target::window(Inner(201)));
      // This check is queued behind the click; made directly in the script it would run before the
      // click had taken effect.
      ui.run([this] { EXPECT_EQ(Ascii("OnOff"), "On"); });
      Press(c.button);
    });
    EXPECT_EQ(answer, c.answer) << c.flags << "/" << c.button;
    EXPECT_EQ(Ascii("OnOff"), c.after) << c.flags << "/" << c.button;
    EXPECT_EQ(control->handlers, c.handlers) << c.flags << "/" << c.button;
    EXPECT_EQ(driver()->m_lDialogCount, 0);
    // The lookup must fail once the runner has returned: the classes it registered for the dialog
    // are gone again.
    WNDCLASSA wc{};
    EXPECT_FALSE(GetClassInfoA(module, "SDKCheckBox", &wc)) << "the classes live while a dialog does";
  }
}

// The first OK meets VYX_ERR_CANCEL and the Cancel meets 1, so neither closes the dialog. The last
// OK does, with _exit now answering 1, and Modal still answers 0. No exitcancel entry appears in
// the log because the refused Cancel went no further than _OnCancel.
TEST_F(PlainDialog, HandlersMayKeepTheDialogOpen) {
  control->answers["TESTDIALOG_exit"] = VYX_ERR_CANCEL;
  control->answers["TESTDIALOG_OnCancel"] = 1;
  const int32_t answer = Modal("TESTDIALOG", 0, [this] {
    Press(IDOK);
    Press(IDCANCEL);
    ui.run([this] {
      EXPECT_TRUE(IsWindow(dialog)) << "-4526 from _exit and non-zero from _OnCancel keep it";
      WNDCLASSA wc{};
      EXPECT_TRUE(GetClassInfoA(module, "SDKCheckBox", &wc));
      // Another non-zero answer of _exit closes it.
      control->answers["TESTDIALOG_exit"] = 1;
    });
    Press(IDOK);
  });
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(control->handlers,
            (Calls{"TESTDIALOG_start", "TESTDIALOG_exit", "TESTDIALOG_OnCancel", "TESTDIALOG_exit"}));
}

TEST_F(PlainDialog, OkCommitsWhatIsTypedIntoTheFocusedControl) {
  Modal("TESTDIALOG", 0, [this] {
    // The focus is still in the edit window when OK is pressed, so the typed 20 reaches the tag
    // only if OK itself commits it.
    ui.type(Target::window(Inner(202)), "20");
    Press(IDOK);
  });
  EXPECT_EQ(Long("Brightness"), 20);
}

TEST_F(PlainDialog, CommandsOfTheControlsAreClicksOnly) {
  Modal("TESTDIALOG", 0, [this] {
    // Sent rather than queued: SendMessageA returns after the dialog has handled the command, so
    // the next line can check the tag.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(201, BN_SETFOCUS), 0);
    EXPECT_EQ(Ascii("OnOff"), "Off") << "a focus notice is no click";
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(201, BN_CLICKED), 0);
    EXPECT_EQ(Ascii("OnOff"), "On");
    SDKCustCtrlC* found = nullptr;
    // The answer tells whether the control is a push control, and the last parameter receives the
    // control itself. The search for 999 starts with found still set from 201, which shows that a
    // miss writes null.
    EXPECT_EQ(driver()->FindDialogControl(201, dialog, &found), 0) << "a check box is no push control";
    EXPECT_EQ(found, Control(201));
    EXPECT_EQ(driver()->FindDialogControl(999, dialog, &found), 0);
    EXPECT_EQ(found, nullptr);
    // The dialog may grow, not shrink below its first height.
    RECT r;
    GetWindowRect(dialog, &r);
    MINMAXINFO info{};
    SendMessageA(dialog, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // The structure was zeroed, so a width still at 0 means the dialog limits its height alone.
    EXPECT_EQ(info.ptMinTrackSize.x, 0);
    EXPECT_EQ(info.ptMinTrackSize.y, r.bottom - r.top);
    Press(IDCANCEL);
  });
}

TEST_F(PlainDialog, EnterOnAPushControlPushesItAndTheDialogStays) {
  control->handlers.clear();
  const int32_t answer = Modal("TESTPUSHENTER", 0, [this] {
    SDKCustCtrlC* found = nullptr;
    EXPECT_EQ(driver()->FindDialogControl(451, dialog, &found), 1) << "a push-func button is a push control";
    EXPECT_EQ(found, Control(451));
    // Focus goes to the inner window of the control, where the Enter key arrives; the same key
    // elsewhere could stand for the default button.
    ui.setFocus(Target::window(Inner(451)));
    ui.key(VK_RETURN);
    ui.run([this] {
      EXPECT_EQ(control->handlers, Calls{"SDKTestPushFunc"});
      EXPECT_TRUE(IsWindow(dialog)) << "Enter pushed the control, not OK";
      control->handlers.clear();
    });
    Press(IDOK);
  });
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(control->handlers.empty());
}

// With model section 150 the request for TESTMODEL shows TESTMODEL_150, whose caption is "Model
// 150".
TEST_F(PlainDialog, TheModelsTemplateComesFirst) {
  ASSERT_EQ(driver()->m_lModelSection, 150);
  Modal("TESTMODEL", 0, [this] {
    char caption[64] = {};
    GetWindowTextA(dialog, caption, sizeof caption);
    EXPECT_STREQ(caption, "Model 150");
    Press(IDCANCEL);
  });
  // Handlers are named after the dialog as asked; the runner's exit-cancel
  // after the template shown.
  EXPECT_EQ(control->handlers, (Calls{"TESTMODEL_150_exitcancel(none)"}));
}

// Three kinds of caption in turn. With ",0" the window tag stays 1, and the -1 set inside survives
// OK. With ",1" the tag goes from 1 to 0 while the dialog is open and is 1 again afterwards,
// although OK was pressed. The last caption shows the value of a tag.
TEST_F(PlainDialog, CaptionsSelectWindowsOrNameATag) {
  Tag("Window")->SetLong(0, 1);
  Modal("DLG_CALIBRATE", 0, [this] {
    char caption[64] = {};
    GetWindowTextA(dialog, caption, sizeof caption);
    EXPECT_STREQ(caption, "Calibration");
    EXPECT_EQ(Long("Window"), 1) << "\",0\" leaves the window selection alone";
    Tag("Window")->SetLong(0, -1);
    Press(IDOK);
  });
  EXPECT_EQ(Long("Window"), -1);

  Tag("Window")->SetLong(0, 1);
  Modal("TESTWINDOWS", 0, [this] {
    EXPECT_EQ(Long("Window"), 0) << "\",1\" shows the front window";
    Press(IDOK);
  });
  EXPECT_EQ(Long("Window"), 1);

  Tag("PaperSource")->SetAscii("Back");
  Modal("TESTTAGCAPTION", 0, [this] {
    char caption[64] = {};
    GetWindowTextA(dialog, caption, sizeof caption);
    EXPECT_STREQ(caption, "Back");
    Press(IDOK);
  });
}

TEST_F(PlainDialog, ShiftAndControlOnTheAboutDialogShowTagIdentities) {
  // The simulated key state outlives the dialog, so both keys go down before it opens and are
  // released after it, or later tests would run with them held.
  win32::setKeyDown(VK_SHIFT, true);
  win32::setKeyDown(VK_CONTROL, true);
  Modal("ABOUTDIALOG", 0, [this] {
    EXPECT_EQ(Text(Inner(201)), "Tag#5012  Val=On");
    Press(IDOK);
  });
  win32::setKeyDown(VK_SHIFT, false);
  win32::setKeyDown(VK_CONTROL, false);
  EXPECT_EQ(driver()->m_Controls.m_bTagDisplay, 1);
}

TEST_F(PlainDialog, HandlersBoundByPlainThenDecoratedName) {
  // The dialog procedure is the module's export by name and as ordinal 3.
  EXPECT_NE(GetProcAddress(module, "SDKDialogFunc"), nullptr);
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(3)), GetProcAddress(module, "SDKDialogFunc"));
  // The decorated form reaches the plain export.
  EXPECT_EQ(GetProcAddress(module, "_TESTDIALOG_start@8"), GetProcAddress(module, "TESTDIALOG_start"));
  auto call = Export<HandlerProc>("SDKTestCallDialogHandler");
  ASSERT_NE(call, nullptr);
  control->answers["TESTDIALOG_exit"] = 7;
  // With true the call joins the two parts with an underscore; with false it takes them as they
  // stand, so "TESTDIALOG_" and "exit" reach the same handler. An unknown handler, an empty dialog
  // name, a null suffix and a name of 130 characters answer 0 and leave no entry in the log.
  EXPECT_EQ(call("TESTDIALOG", "exit", driver(), nullptr, true), 7);
  EXPECT_EQ(call("TESTDIALOG_", "exit", driver(), nullptr, false), 7);
  EXPECT_EQ(call("TESTDIALOG", "nothing", driver(), nullptr, true), 0);
  EXPECT_EQ(call("", "exit", driver(), nullptr, true), 0);
  EXPECT_EQ(call("TESTDIALOG", nullptr, driver(), nullptr, true), 0);
  EXPECT_EQ(call(std::string(130, 'X').c_str(), "exit", driver(), nullptr, true), 0);
  EXPECT_EQ(control->handlers, (Calls{"TESTDIALOG_exit(none)", "TESTDIALOG_exit(none)"}));
}

}  // namespace
