// The edit control in a dialog of the kit's test driver module, driven as a
// user drives it: its options, the commit rules, the up-down control and a
// multi-line edit's Tab.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogfixture.h"
#include "sdklib/editctrls.h"
#include "testctrltags.h"
#include "win32/ui/commctrl.h"

namespace {

using sdktest::MoreControlsDialog;
using win32::ui::Target;

// The tests run the TESTEDITS dialog and check its edit controls in two ways: through the fields
// of the SDKEditC objects and through the windows themselves. Steps of the user (typing, keys,
// clicks, moving the focus) go through ui, and checks that depend on them are handed to ui.run so
// that they take their turn after those steps. Tags such as Steps link the controls: 801, 805 and
// the slider of 808 work on that one tag, so a change made in one shows in another. Each test ends
// its script with Close.
class Edits : public MoreControlsDialog {
 protected:
  SDKEditC* Edit(int id) const { return static_cast<SDKEditC*>(Control(id)); }
  // Builds the notification an up-down control sends its parent before it moves and sends it to
  // the outer control, so the edit's handler runs without a real click. The up-down control itself
  // takes no part: position is what it would report as current, delta the change it proposes, and
  // the handler's answer is returned.
  LRESULT Step(int id, int position, int delta) {
    NMUPDOWN step{};
    step.hdr.hwndFrom = Edit(id)->m_hUpDown;
    step.hdr.idFrom = static_cast<UINT_PTR>(id);
    step.hdr.code = UDN_DELTAPOS;
    step.iPos = position;
    step.iDelta = delta;
    return SendMessageA(Item(id), WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&step));
  }
};

TEST_F(Edits, OptionsFromLegacyElementsAndProperties) {
  Run("TESTEDITS", [this] {
    struct Case {
      int id;
      bool spin;
      bool limitSet;
      LRESULT limit;
    } cases[] = {
        {801, true, true, 3},    // "<spin><limit:3>"
        {802, true, false, 0},   // "<spin>"
        {803, false, true, 5},   // limit -1 over a maximum of 65535
        {804, false, true, 80},  // limit -1 on a text tag
    };
    // The limit column counts only where limitSet is true; the 0 of control 802 is a filler that
    // is not compared. An up-down window must exist exactly where the spin option is on.
    for (const Case& c : cases) {
      EXPECT_EQ(Edit(c.id)->m_bSpin, c.spin) << c.id;
      EXPECT_EQ(Edit(c.id)->m_hUpDown != nullptr, c.spin) << c.id;
      EXPECT_EQ(Edit(c.id)->m_bLimitSet, c.limitSet) << c.id;
      if (c.limitSet) {
        EXPECT_EQ(SendMessageA(Inner(c.id), EM_GETLIMITTEXT, 0, 0), c.limit) << c.id;
      }
    }
    char name[64] = {};
    GetClassNameA(Edit(801)->m_hUpDown, name, sizeof name);
    EXPECT_STREQ(name, "msctls_updown32");
    EXPECT_EQ(Text(Inner(801)), "0");
    EXPECT_EQ(Text(Inner(802)), "Letter");
    Close();
  });
}

TEST_F(Edits, TypingReachesTheTagWhenTheFocusLeavesOrAtEveryKeyWithTheFirstTextOne) {
  Run("TESTEDITS", [this] {
    // Control 807 commits late: the tag still reads 50 while the edit shows 20, and the tag takes
    // 20 once the focus has moved to another edit.
    ui.type(Target::window(Inner(807)), "20");
    ui.run([this] {
      EXPECT_EQ(Long("Brightness"), 50);
      // A refresh keeps what the user is typing.
      driver()->UpdateControls(1);
      EXPECT_EQ(Text(Inner(807)), "20");
    });
    ui.setFocus(Target::window(Inner(801)));
    ui.run([this] { EXPECT_EQ(Long("Brightness"), 20); });
    // Control 805 commits while it still has the focus. Control 801 shows the same tag, so its
    // text must follow to 12 without being touched.
    ui.type(Target::window(Inner(805)), "12");
    ui.run([this] {
      EXPECT_EQ(GetFocus(), Inner(805));
      EXPECT_EQ(Long("Steps"), 12) << "every keystroke";
      EXPECT_EQ(Text(Inner(801)), "12");
    });
    Close();
  });
}

TEST_F(Edits, UpDownStepsThroughTheChoices) {
  Run("TESTEDITS", [this] {
    WNDPROC original = nullptr;
    // The replacement window procedure is a lambda turned into a plain function pointer, which
    // cannot capture. It therefore reaches the vector and the previous procedure through statics.
    static std::vector<UINT>* sent = nullptr;
    std::vector<UINT> ranges;
    sent = &ranges;
    static WNDPROC previous = nullptr;
    previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(Edit(801)->m_hUpDown, GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                            // Both range messages are recorded, so the comparison below fails if
                            // the 16-bit one is sent instead of, or besides, the 32-bit one. Every
                            // message still goes to the previous procedure, which keeps the
                            // control working.
                            if (m == UDM_SETRANGE32 || m == UDM_SETRANGE) sent->push_back(m);
                            return CallWindowProcA(previous, h, m, w, l);
                          })));
    original = previous;
    driver()->UpdateControls(1);
    // comctl32 carries a version record of 5.82: the 32-bit range.
    EXPECT_EQ(ranges, std::vector<UINT>{UDM_SETRANGE32});
    // Both start at -1, so a range message that went unanswered could not pass for a low end of 0.
    int low = -1, high = -1;
    SendMessageA(Edit(801)->m_hUpDown, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 255);
    // The old procedure goes back while the dialog is still open: sent points at a vector local to
    // this script, and the later steps use the same control.
    SetWindowLongPtrA(Edit(801)->m_hUpDown, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    // A user's step.
    ui.keyOn(Target::window(Inner(801)), VK_UP);
    ui.run([this] {
      EXPECT_EQ(Long("Steps"), 1);
      EXPECT_EQ(Text(Inner(801)), "1");
      // Past the last choice: a beep, nothing changes.
      SetFocus(GetDlgItem(dialog, IDOK));
      // An edit keeps uncommitted text across a refresh, so the focus goes to OK before the tag is
      // set to its last choice, 255.
      Tag("Steps")->SetLong(0, 255);
      driver()->UpdateControls(1);
      // The record is emptied first, so the one sound found below belongs to this step.
      win32::resetSoundRecord();
      EXPECT_EQ(Step(801, 255, 1), 0);
      EXPECT_EQ(Long("Steps"), 255);
      ASSERT_EQ(win32::soundRecord().size(), 1u);
      EXPECT_TRUE(win32::soundRecord()[0].beep);
      EXPECT_EQ(win32::soundRecord()[0].type, 0u);
    });
    // After typing, a step starts from the typed value.
    ui.type(Target::window(Inner(801)), "100");
    ui.run([this] {
      EXPECT_EQ(Long("Steps"), 255) << "not committed yet";
      // The notification claims position 255, but the typed 100 decides: 100 + 1 = 101. Had the
      // position been used, the step would have run past the last choice and left 255.
      Step(801, 255, 1);
      EXPECT_EQ(Long("Steps"), 101);
      EXPECT_EQ(Text(Inner(801)), "101") << "the up-down control's change is shown";
      // A text tag steps through its texts.
      Step(802, 0, 1);
      EXPECT_EQ(Ascii("Papers"), "Legal");
    });
    Close();
  });
}

TEST_F(Edits, TabInAMultiLineEditMovesTheFocus) {
  Run("TESTEDITS", [this] {
    // The Tab checks mean something just for a multi-line edit, where Tab could otherwise go into
    // the text.
    EXPECT_TRUE(Edit(806)->m_bMultiLine);
    ui.setFocus(Target::window(Inner(806)));
    ui.key(VK_TAB);
    ui.run([this] { EXPECT_EQ(GetFocus(), Inner(807)); });
    // The first Tab moved the focus on to 807, so it is put back before the way backwards is
    // tried.
    ui.setFocus(Target::window(Inner(806)));
    ui.key(VK_TAB, win32::ui::kShift);
    ui.run([this] { EXPECT_EQ(GetFocus(), Inner(805)); });
    Close();
  });
}

TEST_F(Edits, TheDropButtonOpensASliderUnderTheEdit) {
  Run("TESTEDITS", [this] {
    HWND button = Edit(808)->m_hDropButton;
    ASSERT_NE(button, nullptr);
    char name[64] = {};
    GetClassNameA(button, name, sizeof name);
    EXPECT_STREQ(name, "SDKEditSlider");
    EXPECT_TRUE(GetWindowLongA(Item(808), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    // The same 20 must come back below as the thumb length of the slider in the popup.
    EXPECT_EQ(static_cast<SDKEditSliderC*>(SDKCustCtrlC::FromWindow(button))->m_lThumbSize, 20);
    // A scan disables the edit and moves it one pixel out; it comes back.
    driver()->m_bScanning = true;
    // Setting the flag does not touch the windows by itself; each change of it is followed by an
    // update that applies it.
    driver()->UpdateControls(1);
    EXPECT_FALSE(IsWindowEnabled(Inner(808)));
    RECT during;
    GetWindowRect(Inner(808), &during);
    driver()->m_bScanning = false;
    driver()->UpdateControls(1);
    RECT after;
    GetWindowRect(Inner(808), &after);
    EXPECT_EQ(after.left, during.left + 1);
    EXPECT_EQ(after.top, during.top + 1);
    // Alt+Down in the edit.
    ui.keyOn(Target::window(Inner(808)), VK_MENU, win32::ui::kAlt);
    ui.keyOn(Target::window(Inner(808)), VK_DOWN, win32::ui::kAlt);
    ui.run([this, button] {
      HWND popup = static_cast<SDKEditSliderC*>(SDKCustCtrlC::FromWindow(button))->m_hPopup;
      // The assertions leave the script here if there is no popup, before its window handle and
      // its control object are used.
      ASSERT_NE(popup, nullptr);
      ASSERT_TRUE(IsWindow(popup));
      RECT edit, under;
      GetWindowRect(Item(808), &edit);
      GetWindowRect(popup, &under);
      // The popup hangs from the lower left corner of the outer control, not of the inner edit.
      EXPECT_EQ(under.left, edit.left);
      EXPECT_EQ(under.top, edit.bottom);
      auto* slider = static_cast<SDKHSliderC*>(SDKCustCtrlC::FromWindow(popup));
      EXPECT_EQ(SendMessageA(slider->m_hInner, TBM_GETTHUMBLENGTH, 0, 0), 20);
      EXPECT_EQ(slider->m_pTag, Tag("Steps"));
      DestroyWindow(popup);
      // Alt was pressed to open this popup; the flag is cleared by hand so that the click below
      // starts without it.
      SDKAltFlag() = false;
    });
    // A click on the button.
    ui.click(Target::window(GetWindow(button, GW_CHILD)));
    ui.run([this, button] {
      HWND popup = static_cast<SDKEditSliderC*>(SDKCustCtrlC::FromWindow(button))->m_hPopup;
      EXPECT_TRUE(IsWindow(popup));
      // The popup is destroyed before the dialog closes, and the test guards against a missing one
      // because the check above does not stop the script.
      if (IsWindow(popup)) DestroyWindow(popup);
    });
    Close();
  });
}

}  // namespace
