// The driver's own dialogs run through its dialog messages: the settings,
// About, scan-area and configure dialogs with their tag transaction and
// templates, right-to-left templates, and the modeless dialogs and sheets
// with the application's record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogfixture.h"
#include "sdklib/config1.h"
#include "sdklib/dialogs.h"
#include "sdklib/modeless.h"
#include "testfiles.h"
#include "win32/keys.h"
#include "win32/msgbox.h"
#include "win32/ui/prsht.h"

namespace {

using sdktest::ControlDialog;
using win32::ui::Target;
using Calls = std::vector<std::string>;

// Signatures of the functions the test module exports. Through them a test can run a dialog by its
// template name, without a driver message.
typedef int32_t (*ModalProc)(SDKDriverBaseC*, HWND, const char*, uint32_t);
typedef int32_t (*ModelessProc)(SDKDriverBaseC*, HWND, const char*, SDKModelessRecordC*, uint32_t);
typedef int32_t (*ConfigureProc)(SDKDriverBaseC*, HWND);
typedef SDKTagConfig_1C* (*ConfigTagProc)(SDKDriverBaseC*, const char*);

// What the application's notifications answer and saw.
struct Notices {
  // The first two are the answers a test chooses and the list records the calls in order. It is a
  // global because the notifications are plain functions that get nothing but the record. An
  // answer of 0 lets the dialog go on.
  int32_t apply = 0;
  int32_t close = 0;
  Calls calls;
} notices;

int32_t OnApply(SDKModelessRecordC*) {
  // Recorded before the answer is given, so a refused call is in the list too.
  notices.calls.push_back("apply");
  return notices.apply;
}
int32_t OnClose(SDKModelessRecordC*) {
  notices.calls.push_back("close");
  return notices.close;
}

class DriverDialog : public ControlDialog {
 protected:
  void SetUp() override {
    UseOwnRoot();
    ControlDialog::SetUp();
    // The runners register the classes themselves.
    end(driver());
    modal = Export<ModalProc>("SDKTestModalDialog");
    modeless = Export<ModelessProc>("SDKTestModelessDialog");
    ASSERT_TRUE(modal && modeless);
    // The plain templates, unless a test asks for the model of string 150.
    driver()->m_lModelSection = 151;
    notices = Notices{};
    // The window field starts at 0, holds the dialog's handle while it is open and is 0 again once
    // it has closed.
    app = SDKModelessRecordC{0, 0, 0, OnApply, OnClose};
  }
  void TearDown() override {
    // Held keys outlive a test that stops at a failed assertion, and would change what the next
    // About dialog shows.
    win32::resetKeys();
    // Balances the end() of SetUp before the fixture's own TearDown runs.
    begin(driver());
    ControlDialog::TearDown();
  }
  // One class stands for the whole set here.
  bool ClassesRegistered() const {
    WNDCLASSA wc{};
    return GetClassInfoA(module, "SDKCheckBox", &wc);
  }
  // The record keeps the handle as a 32-bit number, which is widened before the cast. A closed
  // dialog gives a null handle.
  HWND Window() const { return reinterpret_cast<HWND>(static_cast<uintptr_t>(app.window)); }
  // SendMessage returns after the dialog has handled the click, so its effects can be checked on
  // the next line.
  static void Click(HWND window, int id) { SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  // The tag has no saved copy left (the transaction was closed).
  int32_t RestoreThrows(const char* name) {
    try {
      Tag(name)->RestoreValue();
    } catch (int code) {
      return code;
    }
    return 0;
  }

  ModalProc modal = nullptr;
  ModelessProc modeless = nullptr;
  SDKModelessRecordC app{};
};

// Each row starts with "Off" and clicks the check box to "On". OK keeps "On" and runs no handler;
// Cancel goes back to "Off" and runs the exitcancel handler. Flag 0x4 changes nothing but the
// answer: with it Cancel is reported as VYX_ERR_CANCEL, without it as 0.
TEST_F(DriverDialog, SettingsDialogCancelRestoresAndOkKeeps) {
  struct Case {
    uint32_t flags;
    int button;
    int32_t answer;
    const char* after;
    Calls handlers;
  } cases[] = {
      {0, IDOK, 0, "On", {}},
      {0, IDCANCEL, 0, "Off", {"SETDIALOG_exitcancel(none)"}},
      {0x4, IDCANCEL, VYX_ERR_CANCEL, "Off", {"SETDIALOG_exitcancel(none)"}},
      {0x4, IDOK, 0, "On", {}},
  };
  for (const Case& c : cases) {
    Tag("OnOff")->SetAscii("Off");
    // Set to 1 so that both steps show: the dialog switches the tag to 0 while it is open, and 1
    // is back afterwards, after OK as well as after Cancel.
    Tag("Window")->SetLong(0, 1);
    control->handlers.clear();
    const int32_t answer = Dialog(VYX_DRV_SET_DIALOG, c.flags, [this, c] {
      EXPECT_EQ(Text(dialog), "Settings");
      EXPECT_EQ(driver()->m_bDialogActive, 1);
      EXPECT_EQ(Long("Window"), 0) << "the dialog shows the front window";
      ui.click(Target::window(Inner(201)));
      // Queued behind the click, so the tag is read after the check box has handled it.
      ui.run([this] { EXPECT_EQ(Ascii("OnOff"), "On"); });
      Press(c.button);
    });
    EXPECT_EQ(answer, c.answer) << c.flags << "/" << c.button;
    EXPECT_EQ(Ascii("OnOff"), c.after) << c.flags << "/" << c.button;
    EXPECT_EQ(control->handlers, c.handlers) << c.flags << "/" << c.button;
    EXPECT_EQ(Long("Window"), 1);
    EXPECT_EQ(driver()->m_bDialogActive, 0);
    EXPECT_EQ(driver()->m_lDialogCount, 0);
    EXPECT_FALSE(ClassesRegistered());
    // Asked last, because a copy that was still there would overwrite the value checked above.
    EXPECT_EQ(RestoreThrows("OnOff"), VYX_ERR_PARAM) << "no saved copy is left behind";
  }
}

// The section number becomes part of the template's name: with 150 the handler is called for
// SETDIALOG_150, while 151, as SetUp leaves it, gets the plain SETDIALOG.
TEST_F(DriverDialog, TheModelsSettingsTemplate) {
  driver()->m_lModelSection = 150;
  const int32_t answer = Dialog(VYX_DRV_SET_DIALOG, 0x4, [this] {
    EXPECT_EQ(Text(dialog), "Settings of model 150");
    Press(IDCANCEL);
  });
  EXPECT_EQ(answer, VYX_ERR_CANCEL);
  EXPECT_EQ(control->handlers, (Calls{"SETDIALOG_150_exitcancel(none)"}));
}

TEST_F(DriverDialog, TheRunningDialogsFlags) {
  // The scan-area dialog runs with the dialog-running flag and the caller's
  // flags; the format and mode tags read them.
  const int32_t answer = Dialog(VYX_DRV_AREA_DIALOG, 0x11, [this] {
    EXPECT_EQ(Text(dialog), "Scan area");
    EXPECT_TRUE(driver()->DialogHasOption01());
    EXPECT_TRUE(driver()->DialogHasOption10());
    Press(IDOK);
  });
  EXPECT_EQ(answer, 0);
  EXPECT_FALSE(driver()->DialogHasOption01());
  // The more-settings dialog that is no sheet runs with no flags.
  Dialog(VYX_DRV_SET_MORE, 0, [this] {
    EXPECT_EQ(Text(dialog), "More settings");
    EXPECT_EQ(driver()->m_bDialogActive, 1);
    EXPECT_EQ(driver()->m_lDialogFlags, 0);
    Press(IDCANCEL);
  });
  EXPECT_EQ(driver()->m_bDialogActive, 0);
  // The Default button's flag is the page handlers' to clear.
  driver()->m_bDefaultEnabled = 1;
  driver()->DisableDefaultButton();
  EXPECT_EQ(driver()->m_bDefaultEnabled, 0);
}

TEST_F(DriverDialog, AMissingTemplateShowsTheDialogErrorBox) {
  Tag("OnOff")->SetAscii("On");
  // No dialog comes up, so the call returns by itself and nothing has to be pressed.
  const int32_t answer = modal(driver(), nullptr, "NOSUCHDIALOG", 0);
  EXPECT_EQ(answer, -1);
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Dialog Error");
  EXPECT_EQ(boxes[0].type & MB_ICONINFORMATION, static_cast<UINT>(MB_ICONINFORMATION));
  // rfind with position 0 gives 0 only if the text starts with this string. Error 1814 is the
  // system's code for a resource name that was not found; the wording after the bracket is left
  // open.
  EXPECT_EQ(boxes[0].text.rfind("The dialog \"NOSUCHDIALOG\" cannot be shown: DialogBoxParam failed with error 1814 (", 0),
            0u)
      << boxes[0].text;
  EXPECT_EQ(Ascii("OnOff"), "On");
  EXPECT_EQ(RestoreThrows("OnOff"), VYX_ERR_PARAM) << "the saved values were restored";
  // The count raised for the dialog is taken back on the failing path as well; otherwise the next
  // dialog would never bring it down to 0.
  EXPECT_EQ(driver()->m_lDialogCount, 0);
}

TEST_F(DriverDialog, RightToLeftTemplates) {
  // Arrays and not literals, because the function takes a pointer to characters that are not
  // const.
  char missing[] = "NOSUCHDIALOG";
  char present[] = "TESTDIALOG";
  EXPECT_EQ(driver()->PatchDialogTemplate(missing), -1);
  EXPECT_EQ(driver()->PatchDialogTemplate(present), 0);
  // Left-to-right runs first, and once more after the loop. Only that later run can show that
  // mirroring changed a copy and not the loaded resource.
  for (bool rightToLeft : {false, true}) {
    control->rightToLeft = rightToLeft;
    Modal("TESTDIALOG", 0, [this, rightToLeft] {
      EXPECT_EQ((GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0, rightToLeft);
      EXPECT_EQ(Text(dialog), "Test dialog");
      EXPECT_EQ(Ascii("OnOff"), "Off");
      Press(IDCANCEL);
    });
  }
  // The resource itself stays as it is.
  control->rightToLeft = false;
  Modal("TESTDIALOG", 0, [this] {
    EXPECT_EQ(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
    Press(IDCANCEL);
  });
  // Modeless dialogs are made from the copy too.
  control->rightToLeft = true;
  ASSERT_EQ(Send(VYX_DRV_WIA_DIALOG, 0, reinterpret_cast<intptr_t>(&app)), 0);
  EXPECT_NE(GetWindowLongA(Window(), GWL_EXSTYLE) & WS_EX_LAYOUTRTL, 0);
  Click(Window(), IDCANCEL);
  EXPECT_EQ(app.window, 0u);
}

// Shift and Control held at the About dialog switch m_bTagDisplay on, and controls then show their
// tag's number and value in place of the caption. Releasing the keys does not switch it off. The
// flag lives in the driver object, so it takes closing and opening the driver to clear it.
TEST_F(DriverDialog, ShiftAndControlAtTheAboutDialogLastUntilTheDriverIsReopened) {
  win32::setKeyDown(VK_SHIFT, true);
  win32::setKeyDown(VK_CONTROL, true);
  Dialog(VYX_DRV_ABOUT_DIALOG, 0, [this] {
    EXPECT_EQ(Text(Inner(201)), "Tag#5012  Val=On");
    Press(IDOK);
  });
  win32::resetKeys();
  Dialog(VYX_DRV_ABOUT_DIALOG, 0, [this] {
    EXPECT_EQ(Text(Inner(201)), "Tag#5012  Val=On") << "the keys are no longer held";
    Press(IDOK);
  });
  EXPECT_EQ(driver()->m_Controls.m_bTagDisplay, 1);
  // The driver opened anew shows the controls' captions again.
  main(block, VYX_DRV_EDRIVER, 0, 0);
  ASSERT_EQ(main(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record)), 0);
  // The old block ended with its driver, so the fixture has to go on with the one the record
  // received.
  block = reinterpret_cast<VyxHandleBlock*>(record.value);
  ASSERT_EQ(main(block, VYX_DRV_SDRIVER, 0, 0), 0);
  EXPECT_EQ(driver()->m_Controls.m_bTagDisplay, 0);
  // The section set in SetUp went with the old driver object.
  driver()->m_lModelSection = 151;
  Dialog(VYX_DRV_ABOUT_DIALOG, 0, [this] {
    EXPECT_EQ(Text(Inner(201)), "Lamp");
    Press(IDOK);
  });
}

// The tag's text is taken before the list is thrown away and is set again when the dialog closes,
// after OK and after Cancel alike. 511 characters come back whole and 512 come back as an empty
// text, so the limit is 512 bytes with the terminator.
TEST_F(DriverDialog, ConfigureDialogMakesTheDeviceListAnewAndSetsItsTextAgain) {
  auto use = Export<ConfigTagProc>("SDKTestUseConfigTag");
  auto configure = Export<ConfigureProc>("SDKTestKitConfigureDialog");
  ASSERT_TRUE(use && configure);
  // Each row puts another tag in this place, so the driver's own is kept here and put back at the
  // end, before TearDown.
  SDKTagBaseC* own = driver()->m_pConfig1Tag;
  struct Case {
    std::string text;
    int button;
    int32_t answer;
    std::string after;
  } cases[] = {
      {"Model on SCSI", IDOK, 0, "Config_1:Model on SCSI"},
      {"Model on SCSI", IDCANCEL, VYX_ERR_CANCEL, "Config_1:Model on SCSI"},
      {std::string(511, 'x'), IDOK, 0, "Config_1:" + std::string(511, 'x')},
      {std::string(512, 'x'), IDOK, 0, "Config_1:"},
  };
  for (const Case& c : cases) {
    SDKTagConfig_1C* tag = use(driver(), c.text.c_str());
    // Marked as built, so that the 0 seen inside the dialog must come from the configure call.
    tag->m_bListBuilt = 1;
    control->handlers.clear();
    Tag("OnOff")->SetAscii("Off");
    // Queued before the call below, which does not return until the dialog is closed. The steps
    // find the dialog as the active window because this call does not go through the fixture's
    // Dialog helper.
    ui.run([this, tag, c] {
      dialog = GetActiveWindow();
      EXPECT_EQ(Text(dialog), "Scanner");
      EXPECT_EQ(tag->m_bListBuilt, 0) << "the list is built anew for the dialog";
      EXPECT_EQ(tag->m_bAnyText, 0);
      Tag("OnOff")->SetAscii("On");
      Press(c.button);
    });
    EXPECT_EQ(configure(driver(), nullptr), c.answer);
    EXPECT_EQ(control->handlers, (Calls{c.after}));
    // Also true for the row that ends with Cancel, where the settings dialog would have gone back
    // to "Off".
    EXPECT_EQ(Ascii("OnOff"), "On") << "the configure dialog keeps no transaction";
  }
  driver()->m_pConfig1Tag = own;
}

// --- Modeless dialogs ------------------------------------------------------------

TEST_F(DriverDialog, AModelessDialogAndItsCloseNotification) {
  Tag("PaperSource")->SetAscii("Back");
  ASSERT_EQ(Send(VYX_DRV_WIA_DIALOG, 0, reinterpret_cast<intptr_t>(&app)), 0);
  ASSERT_TRUE(IsWindow(Window()));
  EXPECT_EQ(Text(Window()), "Back") << "a caption naming a tag shows its value";
  EXPECT_EQ(control->handlers, (Calls{"WIADIALOG_start"}));
  EXPECT_TRUE(ClassesRegistered());
  EXPECT_EQ(driver()->m_lDialogCount, 1);
  // The rows are three Cancel clicks on the same dialog. VYX_ERR_CANCEL keeps it open silently,
  // VYX_ERR_CREATE keeps it open and shows a box, and 0 lets it close. The boxes are counted from
  // the start of the test, so the last row still expects 1.
  struct Case {
    int32_t close;
    bool open;
    size_t boxes;
  } cases[] = {{VYX_ERR_CANCEL, true, 0}, {VYX_ERR_CREATE, true, 1}, {0, false, 1}};
  for (const Case& c : cases) {
    notices.close = c.close;
    Click(Window() ? Window() : nullptr, IDCANCEL);
    EXPECT_EQ(app.window != 0, c.open) << c.close;
    EXPECT_EQ(win32::messageBoxTranscript().size(), c.boxes) << c.close;
  }
  EXPECT_EQ(win32::messageBoxTranscript()[0].caption, "Dialog Error");
  // The refusal's box names the dialog and the refusal.
  const std::string refusal = win32::messageBoxTranscript()[0].text;
  EXPECT_EQ(refusal.rfind("The dialog \"WIADIALOG\" ended with an error: ", 0), 0u) << refusal;
  EXPECT_NE(refusal.find("(-4508)"), std::string::npos) << refusal;
  EXPECT_EQ(notices.calls, (Calls{"close", "close", "close"}));
  // Three clicks, but one exitcancel: the handler runs only for the Cancel that was let through.
  EXPECT_EQ(control->handlers, (Calls{"WIADIALOG_start", "WIADIALOG_exitcancel(none)"}));
  EXPECT_EQ(driver()->m_lDialogCount, 0);
  EXPECT_FALSE(ClassesRegistered());
  EXPECT_EQ(driver()->m_lLocaleCount, 0) << "the dialog's localisation scope ended once";
}

// The dialog opens with "Off" and 1. OK makes "On" and -1 the state to return to, so the Cancel
// after "Off" and 0 brings back "On" and -1 and not the values from the opening.
TEST_F(DriverDialog, ModelessOkKeepsTheDialogAndCancelReturnsToTheLastOk) {
  Tag("OnOff")->SetAscii("Off");
  Tag("Window")->SetLong(0, 1);
  ASSERT_EQ(Send(VYX_DRV_EXTENDED_DIALOG, 0, reinterpret_cast<intptr_t>(&app)), 0);
  // Kept apart from the record, whose window field is cleared when the dialog closes.
  HWND window = Window();
  ASSERT_TRUE(IsWindow(window));
  EXPECT_EQ(Text(window), "Extended");
  Tag("OnOff")->SetAscii("On");
  Tag("Window")->SetLong(0, -1);
  Click(window, IDOK);
  EXPECT_TRUE(IsWindow(window)) << "OK applies and the dialog stays";
  EXPECT_EQ(Ascii("OnOff"), "On");
  // Changes after the OK are undone by Cancel, those before it stay.
  Tag("OnOff")->SetAscii("Off");
  Tag("Window")->SetLong(0, 0);
  Click(window, IDCANCEL);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(app.window, 0u);
  EXPECT_EQ(Ascii("OnOff"), "On");
  EXPECT_EQ(Long("Window"), -1);
  EXPECT_EQ(notices.calls, (Calls{"apply", "close"}));
  EXPECT_EQ(RestoreThrows("OnOff"), VYX_ERR_PARAM) << "nothing stays saved";
  EXPECT_EQ(control->handlers, (Calls{"EXTENDEDDIALOG_start", "EXTENDEDDIALOG_exitcancel(none)"}));
  EXPECT_EQ(driver()->m_lDialogCount, 0);
  EXPECT_FALSE(ClassesRegistered()) << "the classes go with the dialog's controls";
}

// A refused OK takes the Cancel path for the tags, with the values restored and exitcancel run,
// but leaves the window open. The later Cancel must then find the transaction ended and still
// bring both counts to 0 once.
TEST_F(DriverDialog, ARefusedApplyUndoesTheChanges) {
  Tag("OnOff")->SetAscii("Off");
  ASSERT_EQ(Send(VYX_DRV_EXTENDED_DIALOG, 0, reinterpret_cast<intptr_t>(&app)), 0);
  HWND window = Window();
  Tag("OnOff")->SetAscii("On");
  notices.apply = -1;
  Click(window, IDOK);
  EXPECT_EQ(Ascii("OnOff"), "Off") << "the refused changes are restored";
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(control->handlers, (Calls{"EXTENDEDDIALOG_start", "EXTENDEDDIALOG_exitcancel(none)"}));
  // The dialog closes with its next Cancel, and restores nothing twice.
  Click(window, IDCANCEL);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(driver()->m_lDialogCount, 0);
  EXPECT_EQ(driver()->m_lLocaleCount, 0);
}

// The application is asked before anything is restored. If the tags went back first, a refused
// Cancel would leave an open dialog that has lost its changes.
TEST_F(DriverDialog, ARefusingCloseNotificationKeepsTheTransaction) {
  Tag("OnOff")->SetAscii("Off");
  ASSERT_EQ(Send(VYX_DRV_WIA_DIALOG, 0, reinterpret_cast<intptr_t>(&app)), 0);
  HWND window = Window();
  Tag("OnOff")->SetAscii("On");
  notices.close = VYX_ERR_CANCEL;
  Click(window, IDCANCEL);
  ASSERT_TRUE(IsWindow(window));
  EXPECT_EQ(Ascii("OnOff"), "On") << "a refused Cancel changes nothing";
  EXPECT_EQ(control->handlers, (Calls{"WIADIALOG_start"}));
  notices.close = 0;
  Click(window, IDCANCEL);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(Ascii("OnOff"), "Off") << "the Cancel that closes restores";
  EXPECT_EQ(control->handlers, (Calls{"WIADIALOG_start", "WIADIALOG_exitcancel(none)"}));
  EXPECT_EQ(driver()->m_lLocaleCount, 0);
  EXPECT_TRUE(win32::messageBoxTranscript().empty());
}

// The count goes from 1 to 2 with the inner dialog, back to 1 when the modal one ends and to 0
// with the last Cancel. The classes are dropped at 0 only; dropping them with the modal dialog
// would take them from controls still in use.
TEST_F(DriverDialog, AModelessDialogInsideAModalOneKeepsTheClasses) {
  HWND inner = nullptr;
  Modal("TESTDIALOG", 0, [&] {
    // No owner window is passed, so the end of the modal dialog does not destroy this one.
    EXPECT_EQ(modeless(driver(), nullptr, "WIADIALOG", &app, 0), 0);
    inner = Window();
    EXPECT_EQ(driver()->m_lDialogCount, 2);
    Press(IDOK);
  });
  ASSERT_TRUE(IsWindow(inner));
  EXPECT_EQ(driver()->m_lDialogCount, 1);
  EXPECT_TRUE(ClassesRegistered()) << "the modeless dialog still lives";
  Click(inner, IDCANCEL);
  EXPECT_EQ(driver()->m_lDialogCount, 0);
  EXPECT_FALSE(ClassesRegistered());
}

// A control made with a dialog finds the dialog's driver as it is created,
// before WM_INITDIALOG: with the modal and the modeless runner; a dialog the
// kit does not run names none.
TEST_F(DriverDialog, ControlsFindTheirDialogsDriverAsTheyAreCreated) {
  Modal("TESTPROBE", 0, [this] { Press(IDOK); });
  EXPECT_TRUE(control->probeCreated);
  EXPECT_EQ(control->probeDialogDriver, driver());

  // Both fields are cleared so that the next run has to set them itself.
  control->probeCreated = false;
  control->probeDialogDriver = nullptr;
  ASSERT_EQ(modeless(driver(), nullptr, "TESTPROBE", &app, 0), 0);
  EXPECT_TRUE(control->probeCreated);
  EXPECT_EQ(control->probeDialogDriver, driver());
  DestroyWindow(Window());

  control->probeCreated = false;
  // Set to the driver on purpose: the null expected below then proves that the probe asked and got
  // no driver, and is not just a leftover.
  control->probeDialogDriver = driver();
  Run("TESTPROBE", [this] { Close(); });
  EXPECT_TRUE(control->probeCreated);
  EXPECT_EQ(control->probeDialogDriver, nullptr);
}

// Destroying the window goes round the Cancel path. "On" stays where a Cancel would have brought
// back "Off", yet the record's window, the saved copies and both counts are cleared just the same.
TEST_F(DriverDialog, AModelessDialogDestroyedByItsOwnerUndoesAndLetsGo) {
  Tag("OnOff")->SetAscii("Off");
  ASSERT_EQ(Send(VYX_DRV_WIA_DIALOG, 0, reinterpret_cast<intptr_t>(&app)), 0);
  Tag("OnOff")->SetAscii("On");
  DestroyWindow(Window());
  EXPECT_EQ(app.window, 0u);
  // Without Cancel the changes are kept and the saved copies dropped.
  EXPECT_EQ(Ascii("OnOff"), "On");
  EXPECT_EQ(RestoreThrows("OnOff"), VYX_ERR_PARAM);
  EXPECT_EQ(driver()->m_lDialogCount, 0);
  EXPECT_EQ(driver()->m_lLocaleCount, 0);
}

TEST_F(DriverDialog, AModelessSheetWithItsRecord) {
  Tag("OnOff")->SetAscii("Off");
  // The name lists the pages with a bar between them, and the text after the comma becomes the
  // sheet's caption.
  ASSERT_EQ(modeless(driver(), nullptr, "PPG_GENERAL|PPG_LAYOUT,Sheet", &app, 0x80), 0);
  HWND sheet = Window();
  ASSERT_TRUE(IsWindow(sheet));
  EXPECT_EQ(Text(sheet), "Sheet");
  EXPECT_TRUE(ClassesRegistered());
  // Apply keeps the sheet.
  Tag("OnOff")->SetAscii("On");
  Click(sheet, IDOK);
  EXPECT_TRUE(IsWindow(sheet));
  // Compared as 32 bits, the width in which the record holds the handle.
  EXPECT_EQ(app.window, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sheet)));
  EXPECT_EQ(Ascii("OnOff"), "On");
  // A refused apply undoes what changed since the last one.
  Tag("OnOff")->SetAscii("Off");
  notices.apply = -1;
  Click(sheet, IDOK);
  EXPECT_TRUE(IsWindow(sheet));
  EXPECT_EQ(Ascii("OnOff"), "On");
  // Cancel destroys the sheet and clears the record's window.
  Click(sheet, IDCANCEL);
  EXPECT_FALSE(IsWindow(sheet));
  EXPECT_EQ(app.window, 0u);
  EXPECT_EQ(notices.calls, (Calls{"apply", "apply", "close"}));
  EXPECT_EQ(driver()->m_lDialogCount, 0);
  EXPECT_FALSE(ClassesRegistered());
}

}  // namespace
