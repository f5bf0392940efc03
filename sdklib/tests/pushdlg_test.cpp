// The push-dialog button: its window text, captions and visibility, and the
// sub-dialog it opens with the tag transaction around it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogfixture.h"
#include "sdklib/pushdlg.h"
#include "win32/keys.h"
#include "win32/format.h"

namespace {

using sdktest::RunnerDialog;
using win32::ui::Target;
using Calls = std::vector<std::string>;

// Each text is cut at its commas into name, caption, hide, tag and shield, and missing pieces
// leave empty strings or 0. In "DLG,,1,,1x,more" the empty caption and tag still hold their
// places, so 1 is the hide piece, "1x" the shield, and "more" is ignored.
TEST(PushDialogText, Pieces) {
  struct Case {
    const char* text;
    const char* name;
    const char* caption;
    // Set only by a piece that is exactly "1": both "10" and "x" give 0.
    int hide;
    const char* tag;
    // Read more loosely than the hide piece, since "1x" gives 1 here.
    int shield;
  } cases[] = {
      {"DLG", "DLG", "", 0, "", 0},
      {"DLG,The caption", "DLG", "The caption", 0, "", 0},
      {"DLG,Caption,1", "DLG", "Caption", 1, "", 0},
      {"DLG,Caption,10", "DLG", "Caption", 0, "", 0},
      {"DLG,Caption,x", "DLG", "Caption", 0, "", 0},
      {"DLG,Caption,1,OnOff", "DLG", "Caption", 1, "OnOff", 0},
      {"DLG,Caption,0,OnOff,1", "DLG", "Caption", 0, "OnOff", 1},
      {"DLG,Caption,0,OnOff,0", "DLG", "Caption", 0, "OnOff", 0},
      {"DLG,,1,,1x,more", "DLG", "", 1, "", 1},
      {",Nothing", "", "Nothing", 0, "", 0},
  };
  for (const Case& c : cases) {
    // A fresh control for each case, so no piece parsed from an earlier text can satisfy a later
    // one.
    SDKPushDlgC control;
    control.ParseWindowText(c.text, 256);
    EXPECT_STREQ(control.m_pDialogName, c.name) << c.text;
    EXPECT_EQ(control.m_FirstText, c.caption) << c.text;
    EXPECT_EQ(control.m_bHideUnlessAllowed, c.hide) << c.text;
    EXPECT_EQ(control.m_TagName, c.tag) << c.text;
    EXPECT_EQ(control.m_bShield, c.shield) << c.text;
  }
}

class PushDialog : public RunnerDialog {
 protected:
  // The cast is unchecked, so the id must be that of a push-dialog button.
  SDKPushDlgC* Button(int id) const { return static_cast<SDKPushDlgC*>(Control(id)); }
  // A control is an outer window with the real button inside it, and both must agree.
  // IsWindowVisible also looks at the parents, so this holds only while the dialog itself is
  // visible.
  bool Shown(int id) const { return IsWindowVisible(Item(id)) && IsWindowVisible(Inner(id)); }
  bool Enabled(int id) const { return IsWindowEnabled(Item(id)) && IsWindowEnabled(Inner(id)); }
  // The dialog that is open now, closed with a button.
  void CloseActive(int button, const std::string& caption) {
    // The step runs after this method has returned, so the button and the caption are captured by
    // value; a reference to the caption would dangle.
    ui.run([this, button, caption] {
      HWND sub = GetActiveWindow();
      // If no sub-dialog opened, this stops the step before the command below could reach the
      // tested dialog and close it instead.
      ASSERT_NE(sub, dialog);
      EXPECT_EQ(Text(sub), caption);
      SendMessageA(sub, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    });
  }
};

TEST_F(PushDialog, CaptionsAndWhatIsShown) {
  // The dialog is built once for each flags value, because the same button 801 must be hidden with
  // 0 and shown with 0x2.
  for (uint32_t flags : {0u, 0x2u}) {
    Modal("TESTPUSHDLG", flags, [this, flags] {
      // The about box with the hide piece shows only when the flags allow it.
      SDKPushDlgC* about = Button(801);
      ASSERT_NE(about, nullptr);
      EXPECT_EQ(Text(Inner(801)), "About box");
      EXPECT_EQ(Shown(801), flags == 0x2) << flags;
      EXPECT_EQ(Enabled(801), flags == 0x2) << flags;
      EXPECT_EQ(about->m_bHidden, flags == 0x2 ? 0 : 1);
      driver()->UpdateControls(1);
      EXPECT_EQ(Shown(801), flags == 0x2) << "a hidden button stays hidden";
      EXPECT_TRUE(about->IsPushControl());
      // Without a caption the dialog name is shown; without a name the
      // button is disabled.
      EXPECT_EQ(Text(Inner(802)), "Sub dialog");
      EXPECT_EQ(Text(Item(802)), "Sub dialog");
      EXPECT_TRUE(Shown(802) && Enabled(802));
      EXPECT_EQ(Text(Inner(803)), "MISSINGDIALOG");
      // The two windows are checked one by one, as Enabled() would be false even if only one of
      // them were disabled.
      EXPECT_FALSE(IsWindowEnabled(Item(804)));
      EXPECT_FALSE(IsWindowEnabled(Inner(804)));
      // Bound to a tag: shown and enabled while the tag allows it; the shield.
      EXPECT_EQ(Button(805)->m_pTag, Tag("OnOff"));
      EXPECT_EQ(Button(805)->m_bShield, 1);
      EXPECT_EQ(Button(802)->m_bShield, 0);
      EXPECT_TRUE(Shown(805) && Enabled(805));
      // Both bits must be set in the inner button; without BS_NOTIFY a button does not tell its
      // parent about gaining or losing focus.
      EXPECT_EQ(GetWindowLongA(Inner(802), GWL_STYLE) & (WS_CHILD | BS_NOTIFY), static_cast<LONG>(WS_CHILD | BS_NOTIFY));
      Press(IDOK);
    });
  }
}

TEST_F(PushDialog, TagDisplayCaptions) {
  // Set before the dialog is created, so that the first captions already show the tags.
  driver()->m_Controls.m_bTagDisplay = 1;
  Modal("TESTPUSHDLG", 0x2, [this] {
    EXPECT_EQ(Text(Inner(805)), "Tag#5012");
    EXPECT_EQ(Text(Inner(806)), "Tag#5006");
    EXPECT_EQ(Text(Inner(807)), "tag[Hidden]") << "a tag without a number shows its name";
    EXPECT_EQ(Text(Inner(802)), "Sub dialog") << "no tag, the caption";
    Press(IDOK);
  });
  driver()->m_Controls.m_bTagDisplay = 0;
}

TEST_F(PushDialog, TheSubDialogRunsWithTheTagTransaction) {
  Tag("OnOff")->SetAscii("Off");
  control->handlers.clear();
  Modal("TESTPUSHDLG", 0x2, [this] {
    // No "SUBDIALOG_150": the plain template; Cancel undoes its changes.
    ui.click(Target::window(Inner(802)));
    // Runs while the sub-dialog is open, so the change falls inside its transaction: Cancel brings
    // the tag back from On to Off, OK leaves it On.
    ui.run([this] { Tag("OnOff")->SetAscii("On"); });
    CloseActive(IDCANCEL, "Sub dialog");
    ui.run([this] {
      EXPECT_EQ(Ascii("OnOff"), "Off");
      EXPECT_EQ(control->handlers, (Calls{"SUBDIALOG_start", "SUBDIALOG_exitcancel(none)"}));
      control->handlers.clear();
    });
    // OK keeps them.
    ui.click(Target::window(Inner(802)));
    ui.run([this] { Tag("OnOff")->SetAscii("On"); });
    CloseActive(IDOK, "Sub dialog");
    ui.run([this] {
      EXPECT_EQ(Ascii("OnOff"), "On");
      // The exact comparison also proves that OK does not run the exitcancel handler.
      EXPECT_EQ(control->handlers, (Calls{"SUBDIALOG_start"}));
    });
    // The model's template when the module has it.
    ui.click(Target::window(Inner(808)));
    // The caption tells which template was loaded, as the plain one is titled "Sub dialog".
    CloseActive(IDOK, "Model 150");
    Press(IDOK);
  });
  // Three sub-dialogs and their parent have closed by now, one of them by Cancel, so the count
  // must be balanced on both ways out.
  EXPECT_EQ(driver()->m_lDialogCount, 0);
}

TEST_F(PushDialog, ControlAndShiftShowTagsOnlyForTheAboutDialog) {
  Modal("TESTPUSHDLG", 0x2, [this] {
    // The keys stay down over both clicks, so the different results come from the dialog opened
    // and not from the keys.
    ui.run([] {
      win32::setKeyDown(VK_SHIFT, true);
      win32::setKeyDown(VK_CONTROL, true);
    });
    ui.click(Target::window(Inner(802)));
    CloseActive(IDOK, "Sub dialog");
    ui.run([this] { EXPECT_EQ(driver()->m_Controls.m_bTagDisplay, 0); });
    ui.click(Target::window(Inner(801)));
    // Checked while the about box is still open, before CloseActive ends it.
    ui.run([this] { EXPECT_EQ(driver()->m_Controls.m_bTagDisplay, 1); });
    CloseActive(IDOK, "About");
    ui.run([] { win32::resetKeys(); });
    Press(IDOK);
  });
  driver()->m_Controls.m_bTagDisplay = 0;
}

// The box names the missing template, the call that failed and its error
// code with the system's text.
TEST_F(PushDialog, AMissingDialogShowsTheSystemError) {
  Tag("OnOff")->SetAscii("Off");
  char system[512] = {};
  // The expected text is taken from the system, so the test does not depend on its wording or
  // language.
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 1814, 0, system,
                 sizeof system, nullptr);
  // Without this check an empty system text would only be compared as "()".
  ASSERT_NE(system[0], 0);
  std::string text = system;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const std::string expected =
      "The dialog \"MISSINGDIALOG\" cannot be shown: DialogBoxParam failed with error 1814 (" + text + ")";
  Modal("TESTPUSHDLG", 0x2, [this] {
    // The answer must be waiting before the click, because the box appears while the click is
    // handled.
    win32::queueMessageBoxAnswer(IDOK);
    ui.click(Target::window(Inner(803)));
    Press(IDOK);
  });
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Dialog Error");
  EXPECT_EQ(boxes[0].text, expected);
  // The failed opening leaves the tag as it was.
  EXPECT_EQ(Ascii("OnOff"), "Off");
}

// A dialog panel (here a window of the class's name) presses its buttons
// with BM_SETSTATE: a push-dialog button on it opens its dialog at the press.
TEST_F(PushDialog, PressedOnADialogPanelItOpensItsDialog) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "SDKDialogPanel";
  ASSERT_TRUE(RegisterClassA(&wc));
  control->handlers.clear();
  Modal("TESTPUSHDLG", 0x2, [this] {
    HWND panel = CreateWindowExA(0, "SDKDialogPanel", "", WS_CHILD | WS_VISIBLE, 0, 150, 200, 30, dialog,
                                 reinterpret_cast<HMENU>(11), nullptr, nullptr);
    ASSERT_NE(panel, nullptr);
    // The window text is parsed as in a template: SUBDIALOG is the dialog to open, "On panel" the
    // caption.
    HWND button = CreateWindowExA(0, "SDKPushDlg", "SUBDIALOG,On panel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 80,
                                  20, panel, reinterpret_cast<HMENU>(809), module, nullptr);
    ASSERT_NE(button, nullptr);
    // On the dialog itself the press only shows the button pressed.
    SendMessageA(Item(802), BM_SETSTATE, 1, 0);
    EXPECT_TRUE(control->handlers.empty());
    EXPECT_TRUE(SendMessageA(Inner(802), BM_GETSTATE, 0, 0) & BST_PUSHED);
    SendMessageA(Item(802), BM_SETSTATE, 0, 0);
    // Sent from a queued step because the press opens a modal dialog: a direct call here would
    // wait for it to close before CloseActive had been queued.
    ui.run([button] { SendMessageA(button, BM_SETSTATE, 1, 0); });
    CloseActive(IDOK, "Sub dialog");
    ui.run([this] { EXPECT_EQ(control->handlers, (Calls{"SUBDIALOG_start"})); });
    Press(IDOK);
  });
  // Done after the dialog has ended and taken the panel with it, since a class cannot be
  // unregistered while a window of it exists.
  UnregisterClassA("SDKDialogPanel", nullptr);
}

TEST_F(PushDialog, EnterOnAFocusedButtonOpensItsDialog) {
  control->handlers.clear();
  Modal("TESTPUSHDLG", 0x2, [this] {
    // Enter in a dialog normally goes to the default button, so the focus has to be on the inner
    // button for the key to mean this one.
    ui.setFocus(Target::window(Inner(802)));
    ui.key(VK_RETURN);
    CloseActive(IDOK, "Sub dialog");
    ui.run([this] {
      EXPECT_TRUE(IsWindow(dialog)) << "the dialog stays";
      EXPECT_EQ(control->handlers, (Calls{"SUBDIALOG_start"}));
    });
    Press(IDOK);
  });
}

}  // namespace
