// The check box, radio button and combo box in a dialog of the kit's test
// driver module, driven as a user drives them (win32::ui::Driver): the
// driver opened through VyxMain is made current, its control classes are
// registered, and the module's template is shown with DialogBoxParamA.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialogfixture.h"

namespace {

using sdktest::ControlDialog;
using win32::ui::Target;

TEST_F(ControlDialog, CheckBoxes) {
  Run("TESTCONTROLS", [this] {
    // A single choice, and a first text that is not a choice: disabled.
    EXPECT_FALSE(IsWindowEnabled(Item(102)));
    // Each control is a window of its own with a standard control inside it; Item gives the outer
    // one and Inner the other. Both have to be disabled or enabled together.
    EXPECT_FALSE(IsWindowEnabled(Inner(102)));
    EXPECT_FALSE(IsWindowEnabled(Item(103)));
    EXPECT_TRUE(IsWindowEnabled(Item(101)));
    EXPECT_EQ(Text(Inner(101)), "&Lamp on");
    EXPECT_EQ(Text(Item(101)), "&Lamp on");
    EXPECT_EQ(Ascii("OnOff"), "Off");
    EXPECT_FALSE(Checked(101));
    // Templates spell the class "SDKCheckbox" too; it is the class registered.
    char name[64] = {};
    GetClassNameA(Item(102), name, sizeof name);
    EXPECT_STREQ(name, "SDKCheckBox");
    // What a click does is checked in a step run after it, so that the checks see the state the
    // click has left.
    ui.click(Target::window(Inner(101)));
    ui.run([this] {
      EXPECT_EQ(Ascii("OnOff"), "On");
      EXPECT_TRUE(Checked(101));
    });
    // Checked: the first choice that differs from the first text ("On") is taken.
    ui.click(Target::window(Inner(101)));
    ui.run([this] {
      EXPECT_EQ(Ascii("OnOff"), "Off");
      EXPECT_FALSE(Checked(101));
      // The message switches the box as a click does and returns 1. Without a tag there is nothing
      // to switch, and the control answers -1 to it, as it does to a click notification.
      EXPECT_EQ(SendMessageA(Item(101), SDK_WM_CHECKBOX_CLICK, 0, 0), 1);
      EXPECT_EQ(Ascii("OnOff"), "On");
      EXPECT_EQ(SendMessageA(Item(101), BM_GETCHECK, 0, 0), BST_CHECKED) << "passed to the inner button";
      // A control without a tag.
      ASSERT_NE(Control(104), nullptr);
      // A control without a tag is still created and still shows its caption; code that goes
      // through the controls must expect a null m_pTag.
      EXPECT_EQ(Control(104)->m_pTag, nullptr);
      EXPECT_EQ(Text(Inner(104)), "&No tag");
      EXPECT_EQ(SendMessageA(Item(104), SDK_WM_CHECKBOX_CLICK, 0, 0), -1);
      EXPECT_EQ(SendMessageA(Item(104), WM_COMMAND, MAKEWPARAM(104, BN_CLICKED), 0), -1);
    });
    Close();
  });
}

TEST_F(ControlDialog, RadioButtonsOneCheckedAndOnlyItATabStop) {
  Run("TESTCONTROLS", [this] {
    // The tag's value decides which button is checked: "Feeder" belongs to 112. The tab stop goes
    // with the check mark, so the Tab key enters the group at the chosen button.
    EXPECT_EQ(Ascii("ScanSource"), "Feeder");
    EXPECT_EQ(Text(Item(111)), "&Flatbed");
    EXPECT_EQ(Text(Inner(111)), "&Flatbed");
    const int ids[] = {111, 112, 113};
    for (int id : ids) {
      EXPECT_EQ(Checked(id), id == 112) << id;
      EXPECT_EQ(TabStop(id), id == 112) << id;
    }
    ui.click(Target::window(Inner(111)));
    // The ids are captured by value, so the step does not depend on the local array still being
    // there.
    ui.run([this, ids] {
      EXPECT_EQ(Ascii("ScanSource"), "Flatbed");
      for (int id : ids) {
        EXPECT_EQ(Checked(id), id == 111) << id;
        EXPECT_EQ(TabStop(id), id == 111) << id;
      }
      EXPECT_EQ(GetFocus(), Inner(111));
    });
    Close();
  });
}

TEST_F(ControlDialog, ComboBoxesListTheirChoices) {
  Run("TESTCONTROLS", [this] {
    using List = std::vector<std::string>;
    // 50 (first), 96 (divides 9600), 150 (divides 9600, multiple of 25), 600 (last).
    EXPECT_EQ(Items(Inner(121)), (List{"50", "96", "150", "600"}));
    EXPECT_EQ(Text(Inner(121)), "150");
    // The index counts the items listed, not the tag's choices: 150 is the third of the four
    // shown, hence 2.
    EXPECT_EQ(SendMessageA(Inner(121), CB_GETCURSEL, 0, 0), 2);
    // A choice 0 under %a, a %b of 0, and 0 as a multiple of a %b.
    EXPECT_EQ(Items(Inner(125)), (List{"5", "4", "12"}));
    EXPECT_EQ(Items(Inner(126)), (List{"5", "12"}));
    EXPECT_EQ(Items(Inner(127)), (List{"5", "0", "4", "12"}));
    EXPECT_EQ(Items(Inner(122)), (List{"Front", "Back", "Both"}));
    EXPECT_EQ(Text(Item(122)), "Front");
    // '%' makes an editable box, none a drop-down list; a first text "1" a
    // read-only one.
    EXPECT_EQ(GetWindowLongA(Inner(121), GWL_STYLE) & 3, static_cast<LONG>(CBS_DROPDOWN));
    // The two lowest style bits hold the kind of combo box, so they are compared as one number and
    // not tested bit by bit.
    EXPECT_EQ(GetWindowLongA(Inner(122), GWL_STYLE) & 3, static_cast<LONG>(CBS_DROPDOWNLIST));
    EXPECT_EQ(GetDlgCtrlID(Inner(121)), 0);
    EXPECT_TRUE(IsWindowEnabled(Item(122)));
    EXPECT_FALSE(IsWindowEnabled(Item(123)));
    EXPECT_FALSE(IsWindowEnabled(Inner(123)));
    // The control is as high as the closed box; the dropped list is 150 high.
    RECT box, dropped;
    GetWindowRect(Item(121), &box);
    EXPECT_EQ(box.bottom - box.top, 21);
    // The question goes to the outer control, which has to pass it on to the box inside. The
    // rectangle includes the closed box: it starts at the same top, so the 150 covers the box and
    // its list.
    ASSERT_TRUE(SendMessageA(Item(121), CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped)));
    EXPECT_EQ(dropped.top, box.top);
    EXPECT_EQ(dropped.bottom - dropped.top, 150);
    ui.select(Target::window(Inner(121)), 3);
    ui.select(Target::window(Inner(122)), "Both");
    ui.run([this] {
      EXPECT_EQ(Long("Resolution"), 600);
      EXPECT_EQ(Text(Inner(121)), "600");
      EXPECT_EQ(Ascii("PaperSource"), "Both");
    });
    ui.savePicture(Target::window(dialog), (std::filesystem::current_path() / "sdkcontrols_dialog.png").string());
    Close();
  });
  // The picture is checked after the dialog has ended. file_size throws if the file is missing, so
  // that fails the test too.
  EXPECT_GT(std::filesystem::file_size(std::filesystem::current_path() / "sdkcontrols_dialog.png"), 0u);
}

// Typed text reaches the tag only when the focus leaves the box. Here 30 is none of the listed
// items: the box shows it at once, the tag keeps 50, and moving the focus to another control
// stores 30.
TEST_F(ControlDialog, EditableComboCommitsOnLosingTheFocusOnly) {
  Run("TESTCONTROLS", [this] {
    EXPECT_EQ(Items(Inner(124)), (std::vector<std::string>{"0", "10", "20", "50", "100"}));
    EXPECT_EQ(Text(Inner(124)), "50");
    ui.type(Target::window(Inner(124)), "30");
    ui.run([this] {
      EXPECT_EQ(Text(Inner(124)), "30");
      EXPECT_EQ(Long("Brightness"), 50) << "nothing taken while typing";
    });
    ui.setFocus(Target::window(Inner(122)));
    ui.run([this] {
      EXPECT_EQ(Long("Brightness"), 30);
      EXPECT_EQ(Text(Inner(124)), "30");
    });
    // A drop-down list never reads typed text.
    ui.type(Target::window(Inner(122)), "Back");
    // The focus leaves the drop-down list just as it left the editable box before, yet the tag
    // keeps "Front".
    ui.setFocus(Target::window(Inner(124)));
    ui.run([this] { EXPECT_EQ(Ascii("PaperSource"), "Front"); });
    Close();
  });
}

// An argument of 0 to UpdateControls spares the box that has the focus, and 1 refreshes it as
// well. An open list is left alone by both, because a refresh would change the items under the
// user's hand.
TEST_F(ControlDialog, NoRefreshWhileTheListIsOpenOrTheFocusIsIn) {
  Run("TESTCONTROLS", [this] {
    SendMessageA(Inner(121), CB_SHOWDROPDOWN, TRUE, 0);
    Tag("Resolution")->SetLong(0, 96);
    driver()->UpdateControls(0);
    EXPECT_EQ(Text(Inner(121)), "150");
    driver()->UpdateControls(1);
    EXPECT_EQ(Text(Inner(121)), "150") << "the list the user looks at stays";
    // Closing the list takes the item it shows.
    SendMessageA(Inner(121), CB_SHOWDROPDOWN, FALSE, 0);
    // The 96 set while the list was open is lost: closing the list writes the item still shown,
    // 150, back into the tag.
    EXPECT_EQ(Long("Resolution"), 150);

    SetFocus(Inner(124));
    Tag("Brightness")->SetLong(0, 70);
    driver()->UpdateControls(0);
    EXPECT_EQ(Text(Inner(124)), "50") << "what the user types in stays";
    driver()->UpdateControls(1);
    EXPECT_EQ(Text(Inner(124)), "70");
    Close();
  });
}

TEST_F(ControlDialog, ScanningDisablesAndAPageResetsItsTags) {
  Run("TESTCONTROLS", [this] {
    // The flag alone changes nothing on the screen; the controls take it up in the update that
    // follows, both when scanning starts and when it ends.
    driver()->m_bScanning = true;
    driver()->UpdateControls(0);
    for (int id : {101, 111, 121, 122}) EXPECT_FALSE(IsWindowEnabled(Item(id))) << id;
    driver()->m_bScanning = false;
    driver()->UpdateControls(0);
    for (int id : {101, 111, 121, 122}) EXPECT_TRUE(IsWindowEnabled(Item(id))) << id;

    Tag("OnOff")->SetAscii("On");
    Tag("Resolution")->SetLong(0, 600);
    // The call resets only tags whose controls sit in the given window. The desktop window holds
    // none of them, so the changed values stay; with the dialog itself "OnOff" goes back to "Off"
    // and "Resolution" to 150.
    driver()->UpdateDialogControls(GetDesktopWindow());
    EXPECT_EQ(Ascii("OnOff"), "On") << "controls of another window";
    driver()->UpdateDialogControls(dialog);
    EXPECT_EQ(Ascii("OnOff"), "Off");
    EXPECT_EQ(Long("Resolution"), 150);
    Close();
  });
}

TEST_F(ControlDialog, ControlListFollowsTheWindows) {
  Run("TESTCONTROLS", [this] {
    EXPECT_EQ(ListLength(), 16);
    // The list is a ring closed by m_Controls itself: going older from there gives the control
    // made last, and going newer gives the first one made.
    EXPECT_EQ(static_cast<SDKCustCtrlC*>(driver()->m_Controls.older)->m_hWnd, Item(128)) << "newest first";
    EXPECT_EQ(static_cast<SDKCustCtrlC*>(driver()->m_Controls.newer)->m_hWnd, Item(101));
    // The pointer is taken while the control still exists. After its window is destroyed it serves
    // only for comparing addresses and must not be followed.
    SDKCustCtrlC* gone = Control(104);
    DestroyWindow(Item(104));
    EXPECT_EQ(ListLength(), 15);
    for (SDKControlLinkC* link = driver()->m_Controls.older; link != &driver()->m_Controls; link = link->older)
      EXPECT_NE(link, gone);
    // An update goes through the controls, so it must work on the list as it is after the removal.
    driver()->UpdateControls(1);
    Close();
  });
  EXPECT_TRUE(driver()->m_Controls.IsEmpty());
}

TEST_F(ControlDialog, TagDisplayModeShowsTagIdentities) {
  // The mode is set before the dialog is shown, so that the controls already have it when they are
  // filled.
  driver()->m_Controls.m_bTagDisplay = 1;
  Run("TESTCONTROLS", [this] {
    EXPECT_EQ(Text(Inner(101)), "Tag#5012  Val=On");
    EXPECT_EQ(Text(Item(101)), "Tag#5012  Val=On");
    EXPECT_EQ(Text(Inner(105)), "[Hidden]  Val=3");
    // The text names the button's own choice and not the value of the tag, which starts as
    // "Feeder" in this template.
    EXPECT_EQ(Text(Item(111)), "Tag#5014  Val=Flatbed");
    EXPECT_EQ(Items(Inner(121)), (std::vector<std::string>{"[tag#5015] 50", "[tag#5015] 96", "[tag#5015] 150",
                                                           "[tag#5015] 600"}));
    EXPECT_EQ(Text(Inner(121)), "[tag#5015] 150");
    // rfind with position 0 can match only at the very start, so this tests for the prefix
    // whatever value follows it.
    EXPECT_EQ(Text(Inner(128)).rfind("[tag<Hidden>] ", 0), 0u) << Text(Inner(128));
    // The prefix is for display only: choosing the item stores the plain 96.
    ui.select(Target::window(Inner(121)), "[tag#5015] 96");
    ui.run([this] { EXPECT_EQ(Long("Resolution"), 96); });
    Close();
  });
}

TEST_F(ControlDialog, UnknownTagShowsABoxAndMakesNoControl) {
  // Two controls of the template name tags that do not exist, and each shows one box, so an answer
  // for both is queued before the dialog is created.
  win32::queueMessageBoxAnswer(IDOK);
  win32::queueMessageBoxAnswer(IDOK);
  Run("TESTBADTAG", [this] {
    EXPECT_EQ(Item(141), nullptr);
    EXPECT_EQ(Item(143), nullptr);
    // A control that names no tag is no error: it is made with a null tag and an empty name, and
    // it is the only one in the list.
    ASSERT_NE(Control(142), nullptr);
    EXPECT_EQ(Control(142)->m_pTag, nullptr);
    EXPECT_TRUE(Control(142)->m_TagName.empty());
    EXPECT_EQ(ListLength(), 1);
    Close();
  });
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "QDDK Create Control");
  EXPECT_EQ(boxes[0].text, "Can't find tag (NoSuchTag)");
  EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONINFORMATION);
  EXPECT_EQ(boxes[0].owner, nullptr);
  // The second tag name is long: the message is cut at 99 characters, and its beginning stays
  // readable.
  EXPECT_EQ(boxes[1].text.size(), 99u);
  EXPECT_EQ(boxes[1].text.rfind("Can't find tag (ThisTagName", 0), 0u);
}

TEST_F(ControlDialog, RegistrationSetMakesTheClassesKnownWhileItLives) {
  WNDCLASSA wc{};
  ASSERT_TRUE(GetClassInfoA(module, "SDKComboBox", &wc));
  // In a window class a small number in place of a brush means a system colour plus one: 6 is
  // COLOR_WINDOW, which is 5, plus 1.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(wc.hbrBackground), 6u);
  EXPECT_EQ(wc.hInstance, module);
  end(driver());
  EXPECT_FALSE(GetClassInfoA(module, "SDKComboBox", &wc));
  EXPECT_FALSE(GetClassInfoA(module, "SDKCheckBox", &wc));
  // The classes are registered again so that the driver is left as the test found it.
  begin(driver());
  EXPECT_TRUE(GetClassInfoA(module, "SDKRadio", &wc));
}

}  // namespace
