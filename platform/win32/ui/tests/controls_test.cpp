/*
 * Drives standard Windows controls as a user and a program would, and checks what they show, what
 * they return and what they tell their owner. A test makes a control inside the host window,
 * queues input on the driver, and calls pump() so that the input and the messages it causes are
 * handled before results are read. Notifications reach the host, where a hook in the shared
 * recorder() turns them into short strings or copies them for the test. The recorder outlives a
 * test, so the fixture resets it first and unhooks it last. Tests that need another message than
 * WM_COMMAND replace the hook, and from then on the commands list no longer grows.
 */
#include <gtest/gtest.h>

#include "recorder.h"
#include "win32/msgbox.h"
#include "win32/ui/driver.h"

using uitest::recorder;
using uitest::pump;
using win32::ui::Target;

namespace {

// Gives each test its own host, driver and command log. The hook set here reaches into the fixture
// object, so it must not stay installed after the object is gone.
class ControlTest : public ::testing::Test {
 protected:
  win32::ui::Driver driver;
  // Null until CreateWindowExA returns, so the hook ignores messages that the host receives during
  // its own creation.
  HWND host = nullptr;
  // WM_COMMAND notifications in order of arrival, written "id,code". Tests clear it just before
  // the step they measure, so that setup noise does not count.
  std::vector<std::string> commands;

  // The order matters: the class must exist before the host is created, and the recorder is reset
  // before the hook goes in, since the assignment would wipe a hook set earlier.
  void SetUp() override {
    uitest::registerRecordedClass();
    recorder() = uitest::Recorder();
    driver.setStallGrace(20);
    recorder().answer = [this](HWND h, UINT m, WPARAM wp, LPARAM, LRESULT*) {
      // The low word is the control id and the high word the notification code, so EN_CHANGE
      // (0x300) from control 3 is logged as "3,768".
      if (h == host && m == WM_COMMAND) commands.push_back(std::to_string(LOWORD(wp)) + "," + std::to_string(HIWORD(wp)));
      // Returning false only listens: the message goes on as if no hook were there.
      return false;
    };
    host = CreateWindowExA(0, "Recorded", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 500, 400, nullptr,
                           nullptr, nullptr, nullptr);
  }
  // The lambda holds this fixture's address, and a message arriving after the test would otherwise
  // call into a destroyed object.
  void TearDown() override { recorder().answer = nullptr; }

  // Makes a visible child of the host. The defaults put controls on the same spot, so tests that
  // keep several at once pass a different y or x to stop them overlapping.
  HWND make(const char* cls, const char* text, DWORD style, int id, int x = 10, int y = 10, int w = 100,
            int h = 20) {
    // For a child window the menu argument carries the control id. Going through intptr_t keeps
    // the sign of an id such as -1 when it is widened to pointer size.
    HWND c = CreateWindowExA(0, cls, text, style | WS_CHILD | WS_VISIBLE, x, y, w, h, host,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    EXPECT_NE(c, nullptr) << cls;
    return c;
  }
  // Reads at most 255 characters plus the terminator; a longer text would be cut, so expected
  // texts must stay below that.
  std::string text(HWND h) {
    char buf[256];
    GetWindowTextA(h, buf, sizeof buf);
    return buf;
  }
};

// Runs one button of each style through three clicks and compares both the check state and the
// notifications. The id is 5, so "5,0" is BN_CLICKED; a three-state box steps 0, 1, 2, 0, while a
// radio button stays at 1 once clicked.
TEST_F(ControlTest, ButtonsOfEveryKindAnswerClicks) {
  struct Case {
    DWORD style;
    std::vector<LRESULT> checks;  // BM_GETCHECK after each of three clicks
    std::vector<std::string> commands;
  } cases[] = {
      {BS_PUSHBUTTON, {0, 0, 0}, {"5,0", "5,0", "5,0"}},
      {BS_PUSHBUTTON | BS_NOTIFY, {0, 0, 0}, {"5,6", "5,0", "5,0", "5,0"}},  // BN_SETFOCUS first
      {BS_AUTOCHECKBOX, {1, 0, 1}, {"5,0", "5,0", "5,0"}},
      {BS_CHECKBOX, {0, 0, 0}, {"5,0", "5,0", "5,0"}},  // the owner checks it
      {BS_AUTO3STATE, {1, 2, 0}, {"5,0", "5,0", "5,0"}},
      {BS_AUTORADIOBUTTON, {1, 1, 1}, {"5,0", "5,0", "5,0"}},
      {BS_OWNERDRAW, {0, 0, 0}, {"5,0", "5,0", "5,0"}},
      {BS_GROUPBOX, {0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    HWND b = make("Button", "&Scan", c.style | WS_TABSTOP, 5);
    pump();
    // Drops whatever creation and the first paint sent, so the list holds only the results of the
    // clicks.
    commands.clear();
    std::vector<LRESULT> checks;
    for (int i = 0; i < 3; ++i) {
      driver.click(Target::window(b));
      pump();
      // Read after each click and not just at the end, because an automatic check box reads 1, 0,
      // 1 and its end value alone would hide the middle step.
      checks.push_back(SendMessageA(b, BM_GETCHECK, 0, 0));
    }
    EXPECT_EQ(checks, c.checks);
    EXPECT_EQ(commands, c.commands);
    // A group box takes no part in input: it sends no command and is not expected to gain the
    // focus.
    if (c.style != BS_GROUPBOX) {
      EXPECT_EQ(GetFocus(), b);
      EXPECT_EQ(SendMessageA(b, BM_GETSTATE, 0, 0) & BST_FOCUS, BST_FOCUS);
    }
    // The next case uses the same place and id, so this button has to go first. It also makes the
    // next one start without the focus, which the BN_SETFOCUS case relies on.
    DestroyWindow(b);
  }
}

TEST_F(ControlTest, CheckStatesKeyboardAndDisabledButtons) {
  HWND three = make("Button", "Mixed", BS_AUTO3STATE, 1);
  HWND two = make("Button", "Plain", BS_AUTOCHECKBOX, 2, 10, 40);
  SendMessageA(three, BM_SETCHECK, BST_INDETERMINATE, 0);
  EXPECT_EQ(SendMessageA(three, BM_GETCHECK, 0, 0), BST_INDETERMINATE);
  SendMessageA(two, BM_SETCHECK, BST_INDETERMINATE, 0);  // a two-state box takes it as checked
  EXPECT_EQ(SendMessageA(two, BM_GETCHECK, 0, 0), BST_CHECKED);
  commands.clear();
  // Space toggles the focused box from checked to unchecked, and BM_CLICK below toggles it back
  // without the driver. Both ways send BN_CLICKED, hence two equal entries.
  driver.keyOn(Target::window(two), VK_SPACE);
  pump();
  EXPECT_EQ(SendMessageA(two, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  SendMessageA(two, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageA(two, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(commands, (std::vector<std::string>{"2,0", "2,0"}));
  EnableWindow(two, FALSE);
  driver.click(Target::window(two));
  pump();
  EXPECT_EQ(commands.size(), 2u);  // a disabled button hears no clicks
  HBITMAP bmp = CreateBitmap(16, 16, 1, 32, nullptr);
  // BM_SETIMAGE returns the image held before: none at first, then bmp when it is taken away with
  // a zero handle. The button does not own the bitmap, so the test deletes it, after detaching it.
  EXPECT_EQ(SendMessageA(two, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp)), 0);
  EXPECT_EQ(SendMessageA(two, BM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(bmp));
  EXPECT_EQ(SendMessageA(two, BM_SETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(bmp));
  DeleteObject(bmp);
}

// WS_GROUP starts a new group, so r1 to r3 form one and the fourth button begins another. Checking
// a button in the first group must leave the fourth one checked.
TEST_F(ControlTest, AutomaticRadioButtonsClearTheirGroupOnly) {
  HWND r1 = make("Button", "A4", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 11, 10, 10);
  HWND r2 = make("Button", "A5", BS_AUTORADIOBUTTON, 12, 10, 40);
  HWND r3 = make("Button", "Letter", BS_AUTORADIOBUTTON, 13, 10, 70);
  HWND other = make("Button", "Duplex", BS_AUTORADIOBUTTON | WS_GROUP, 14, 10, 100);
  SendMessageA(other, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageA(r1, BM_SETCHECK, BST_CHECKED, 0);
  // Gives one digit per button in creation order: "0101" means that r2 and the button of the
  // second group are checked.
  auto state = [&] {
    std::string s;
    for (HWND h : {r1, r2, r3, other}) s += SendMessageA(h, BM_GETCHECK, 0, 0) ? '1' : '0';
    return s;
  };
  driver.click(Target::window(r2));
  pump();
  EXPECT_EQ(state(), "0101");
  driver.click(Target::window(r3));
  pump();
  EXPECT_EQ(state(), "0011");
  // A radio button is a tab stop while it is checked.
  EXPECT_TRUE(GetWindowLongA(r3, GWL_STYLE) & static_cast<LONG>(WS_TABSTOP));
  // The tab stop follows the check mark: r2 had it after its click and loses it when r3 takes
  // over.
  EXPECT_FALSE(GetWindowLongA(r2, GWL_STYLE) & static_cast<LONG>(WS_TABSTOP));
}

TEST_F(ControlTest, OwnerDrawnButtonsAskTheirOwnerToDraw) {
  std::vector<DRAWITEMSTRUCT> draws;
  // Replaces the fixture's hook and captures locals by reference. That holds because TearDown
  // removes the hook before any later test can send messages.
  recorder().answer = [&](HWND h, UINT m, WPARAM, LPARAM lp, LRESULT* r) {
    if (h != host || m != WM_DRAWITEM) return false;
    // Copies the structure, since the pointer in lParam is good only while the message is being
    // handled. The device context in the copy is later compared with null, not drawn on.
    draws.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(lp));
    *r = TRUE;
    return true;
  };
  HWND b = make("Button", "", BS_OWNERDRAW, 77, 10, 10, 40, 30);
  // Drawing is asked for when the paint message is handled, so nothing is in the list before this
  // call.
  pump();
  // Stops the test on a wrong count, because the lines below index the first element.
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].CtlType, static_cast<UINT>(ODT_BUTTON));
  EXPECT_EQ(draws[0].CtlID, 77u);
  EXPECT_EQ(draws[0].hwndItem, b);
  // The item rectangle is in the button's own coordinates, starting at 0,0, so right and bottom
  // equal the width and height given to make().
  EXPECT_EQ(draws[0].rcItem.right, 40);
  EXPECT_EQ(draws[0].rcItem.bottom, 30);
  EXPECT_NE(draws[0].hDC, nullptr);
}

TEST_F(ControlTest, EditTypingNotificationsLimitsAndSelection) {
  HWND e = make("Edit", "", ES_AUTOHSCROLL | WS_TABSTOP, 3);
  driver.type(Target::window(e), "ab");
  pump();
  EXPECT_EQ(text(e), "ab");
  // EN_SETFOCUS, then EN_UPDATE and EN_CHANGE for each character.
  EXPECT_EQ(commands, (std::vector<std::string>{"3,256", "3,1024", "3,768", "3,1024", "3,768"}));
  EXPECT_TRUE(SendMessageA(e, EM_GETMODIFY, 0, 0));
  SendMessageA(e, EM_LIMITTEXT, 4, 0);
  EXPECT_EQ(SendMessageA(e, EM_GETLIMITTEXT, 0, 0), 4);
  commands.clear();
  // The limit is 4 and "ab" is already there: "c" and "d" fit, while "e" is refused and reported
  // as the last notification.
  driver.type(Target::window(e), "cde");
  pump();
  EXPECT_EQ(text(e), "abcd");
  EXPECT_EQ(commands.back(), "3,1281");  // EN_MAXTEXT
  SendMessageA(e, EM_SETSEL, 1, 3);
  DWORD a = 0, b = 0;
  // The selection comes back twice, packed in the result and through the two pointers. Start 1 and
  // end 3 cover "bc", as the end is exclusive.
  EXPECT_EQ(SendMessageA(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b)), MAKELONG(1, 3));
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 3u);
  // With a selection, backspace removes the selected "bc" and no further character, which leaves
  // "ad".
  driver.type(Target::window(e), "\b");
  pump();
  EXPECT_EQ(text(e), "ad");
  // From 0 to -1 selects the whole text, so the replacement leaves nothing of the old one.
  SendMessageA(e, EM_SETSEL, 0, -1);
  SendMessageA(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("xyz"));
  EXPECT_EQ(text(e), "xyz");
  commands.clear();
  SetWindowTextA(e, "new");  // a single-line edit reports a new text
  EXPECT_EQ(commands, (std::vector<std::string>{"3,1024", "3,768"}));
  // Setting the text from the program resets the modified flag that typing had set.
  EXPECT_FALSE(SendMessageA(e, EM_GETMODIFY, 0, 0));
  commands.clear();
  SetFocus(host);
  EXPECT_EQ(commands, (std::vector<std::string>{"3,512"}));  // EN_KILLFOCUS
}

TEST_F(ControlTest, EditStylesFilterWhatIsTyped) {
  struct Case {
    DWORD style;
    const char* typed;
    const char* result;
    // Sounds expected while typing. Only the letter refused by the number style makes one; a
    // read-only edit and a single-line edit given a line break drop the characters silently.
    size_t beeps;
  } cases[] = {
      {ES_NUMBER, "1a2", "12", 1},
      {ES_UPPERCASE, "Scan", "SCAN", 0},
      {ES_LOWERCASE, "Scan", "scan", 0},
      {ES_READONLY, "abc", "", 0},
      {ES_MULTILINE, "a\rb", "a\r\nb", 0},
      {0, "a\rb", "ab", 0},  // a single-line edit takes no line break
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The sound record is shared by the whole process, so without this reset a beep of an earlier
    // case would count again here.
    win32::resetSoundRecord();
    HWND e = make("Edit", "", c.style, 4);
    driver.type(Target::window(e), c.typed);
    pump();
    EXPECT_EQ(text(e), c.result);
    EXPECT_EQ(win32::soundRecord().size(), c.beeps);
    DestroyWindow(e);
  }
  HWND ml = make("Edit", "", ES_MULTILINE, 5);
  SetWindowTextA(ml, "one\r\ntwo\r\nthree");
  EXPECT_EQ(SendMessageA(ml, EM_GETLINECOUNT, 0, 0), 3);
  // Asking for all keys is what lets a multi-line edit inside a dialog receive Enter itself.
  EXPECT_EQ(SendMessageA(ml, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS, DLGC_WANTALLKEYS);
}

TEST_F(ControlTest, StaticsNotifyOnlyWithSsNotifyAndTakeTheirImage) {
  HWND quiet = make("Static", "Label", SS_LEFT, 20, 10, 10);
  HWND notify = make("Static", "Link", SS_LEFT | SS_NOTIFY, 21, 10, 40);
  // The three actions are queued and run in this order. The quiet label adds nothing, the click
  // adds "21,0", and the double click adds "21,0" for its first press and then "21,1".
  driver.click(Target::window(quiet)).click(Target::window(notify)).doubleClick(Target::window(notify));
  pump();
  EXPECT_EQ(commands, (std::vector<std::string>{"21,0", "21,0", "21,1"}));  // STN_CLICKED, STN_DBLCLK
  commands.clear();
  // EnableWindow sends its message directly, so the notification is there without a pump().
  EnableWindow(notify, FALSE);
  EXPECT_EQ(commands, (std::vector<std::string>{"21,3"}));  // STN_DISABLE
  HWND pic = make("Static", "", SS_BITMAP, 22, 10, 70, 5, 5);
  HBITMAP bmp = CreateBitmap(48, 32, 1, 24, nullptr);
  // As with buttons, the result is the previous image, here none. The bitmap is used by two static
  // controls and stays owned by the test, which deletes it at the end.
  EXPECT_EQ(SendMessageA(pic, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp)), 0);
  EXPECT_EQ(SendMessageA(pic, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(bmp));
  RECT r;
  GetClientRect(pic, &r);
  EXPECT_EQ(r.right, 48);  // the control takes the bitmap's size
  EXPECT_EQ(r.bottom, 32);
  HWND centred = make("Static", "", SS_BITMAP | SS_CENTERIMAGE, 23, 10, 120, 5, 5);
  SendMessageA(centred, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp));
  GetClientRect(centred, &r);
  EXPECT_EQ(r.right, 5);  // a centred image leaves the size alone
  HWND etched = make("Static", "", SS_ETCHEDHORZ, -1, 0, 150, 300, 1);
  EXPECT_EQ(SendMessageA(etched, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  DeleteObject(bmp);
}

// Shared by the two list box tests. The owner-drawn one compares these very addresses, not the
// letters, so it must pass the array's own pointers.
const char* kNames[] = {"Gamma", "alpha", "Beta"};

// Without LBS_HASSTRINGS an owner-drawn list stores the pointer given to LB_ADDSTRING as the
// item's data. Texts are therefore never copied, and the parent hears of each item that is
// removed.
TEST_F(ControlTest, OwnerDrawnListBoxKeepsItemDataPointers) {
  std::vector<UINT> measured;
  std::vector<ULONG_PTR> deleted;
  // Has to be in place before the list box is made: a fixed-height list asks for its item height
  // once, during creation.
  recorder().answer = [&](HWND h, UINT m, WPARAM, LPARAM lp, LRESULT* r) {
    if (h != host) return false;
    if (m == WM_MEASUREITEM) {
      auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
      measured.push_back(mis->CtlID);
      // The answer is written into the sender's structure; LB_GETITEMHEIGHT returns this 20 below.
      mis->itemHeight = 20;
    } else if (m == WM_DELETEITEM) {
      deleted.push_back(reinterpret_cast<DELETEITEMSTRUCT*>(lp)->itemData);
    } else {
      return false;
    }
    *r = TRUE;
    return true;
  };
  HWND lb = make("ListBox", "", LBS_OWNERDRAWFIXED | LBS_NOTIFY, 30, 10, 10, 150, 100);
  EXPECT_EQ(measured, (std::vector<UINT>{30}));
  EXPECT_EQ(SendMessageA(lb, LB_GETITEMHEIGHT, 0, 0), 20);
  for (const char* n : kNames) EXPECT_GE(SendMessageA(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n)), 0);
  EXPECT_EQ(SendMessageA(lb, LB_GETCOUNT, 0, 0), 3);
  const char* got = nullptr;
  // With no strings, LB_GETTEXT writes the item data and returns its size in bytes, so the buffer
  // must have room for a pointer.
  EXPECT_EQ(SendMessageA(lb, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(&got)), static_cast<LRESULT>(sizeof(void*)));
  EXPECT_EQ(got, kNames[1]);  // the item data itself, a pointer
  EXPECT_EQ(SendMessageA(lb, LB_GETTEXTLEN, 1, 0), static_cast<LRESULT>(sizeof(void*)));
  EXPECT_EQ(SendMessageA(lb, LB_GETITEMDATA, 2, 0), reinterpret_cast<LRESULT>(kNames[2]));
  // A start of -1 searches from the top. Here the pointer value is compared, which finds index 2.
  EXPECT_EQ(SendMessageA(lb, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(kNames[2])), 2);
  // Returns the number of items left, 2, and sends the deleted item's data to the parent.
  EXPECT_EQ(SendMessageA(lb, LB_DELETESTRING, 0, 0), 2);
  EXPECT_EQ(deleted, (std::vector<ULONG_PTR>{reinterpret_cast<ULONG_PTR>(kNames[0])}));
  EXPECT_EQ(SendMessageA(lb, LB_GETITEMDATA, 7, 0), LB_ERR);
  SendMessageA(lb, LB_RESETCONTENT, 0, 0);
  // One deletion before plus the two items cleared by the reset make three.
  EXPECT_EQ(deleted.size(), 3u);
  EXPECT_EQ(SendMessageA(lb, LB_GETCOUNT, 0, 0), 0);
}

TEST_F(ControlTest, ListBoxSelectionsSingleAndMultiple) {
  // With sorting the indexes become alpha 0, Beta 1, Gamma 2, whatever the order of adding; the
  // searches below depend on it.
  HWND single = make("ListBox", "", LBS_NOTIFY | LBS_SORT | LBS_HASSTRINGS, 31, 10, 10, 150, 100);
  for (const char* n : kNames) SendMessageA(single, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n));
  char buf[32];
  SendMessageA(single, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buf));
  EXPECT_STREQ(buf, "alpha");  // sorted, letter case ignored
  EXPECT_EQ(SendMessageA(single, LB_GETTEXTLEN, 2, 0), 5);
  // LB_FINDSTRING accepts a prefix, so "be" finds Beta, while the exact search needs the full text
  // but still ignores letter case.
  EXPECT_EQ(SendMessageA(single, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("be")), 1);
  EXPECT_EQ(SendMessageA(single, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("be")), LB_ERR);
  EXPECT_EQ(SendMessageA(single, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("GAMMA")), 2);
  EXPECT_EQ(SendMessageA(single, LB_GETCURSEL, 0, 0), LB_ERR);
  // Index 5 lies past the three items, so the call fails.
  EXPECT_EQ(SendMessageA(single, LB_SETCURSEL, 5, 0), LB_ERR);
  commands.clear();
  // Selects by text and then by index. The double click then lands on item 0, which is already
  // selected.
  driver.select(Target::window(single), "Gamma").select(Target::window(single), 0).doubleClick(Target::window(single));
  pump();
  EXPECT_EQ(SendMessageA(single, LB_GETCURSEL, 0, 0), 0);
  // LBN_SETFOCUS, LBN_SELCHANGE twice, then the double click (its first click changes nothing).
  EXPECT_EQ(commands, (std::vector<std::string>{"31,4", "31,1", "31,1", "31,2"}));
  EXPECT_EQ(SendMessageA(single, LB_GETSELCOUNT, 0, 0), LB_ERR);

  HWND multi = make("ListBox", "", LBS_MULTIPLESEL | LBS_HASSTRINGS, 32, 200, 10, 150, 100);
  for (const char* n : {"a", "b", "c", "d"}) SendMessageA(multi, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n));
  // LB_SETCURSEL belongs to single-selection lists and fails here; multiple lists use LB_SETSEL,
  // as LB_GETSELCOUNT conversely fails on the single list above.
  EXPECT_EQ(SendMessageA(multi, LB_SETCURSEL, 1, 0), LB_ERR);
  SendMessageA(multi, LB_SETSEL, TRUE, 1);
  SendMessageA(multi, LB_SETSEL, TRUE, 3);
  EXPECT_EQ(SendMessageA(multi, LB_GETSELCOUNT, 0, 0), 2);
  int items[4] = {-1, -1, -1, -1};
  EXPECT_EQ(SendMessageA(multi, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(items)), 2);
  EXPECT_EQ(items[0], 1);
  EXPECT_EQ(items[1], 3);
  // The first argument is the capacity of the array: two items are selected, but only one is
  // written and counted.
  EXPECT_EQ(SendMessageA(multi, LB_GETSELITEMS, 1, reinterpret_cast<LPARAM>(items)), 1);  // room for one
  driver.select(Target::window(multi), 3);  // a click on a selected item of a multiple list clears it
  pump();
  EXPECT_EQ(SendMessageA(multi, LB_GETSEL, 3, 0), 0);
  // Index -1 applies the change to the entire list, so four items are selected.
  SendMessageA(multi, LB_SETSEL, TRUE, static_cast<LPARAM>(-1));
  EXPECT_EQ(SendMessageA(multi, LB_GETSELCOUNT, 0, 0), 4);
}

TEST_F(ControlTest, DropDownComboBoxWithItsEditChild) {
  HWND cb = make("ComboBox", "", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_TABSTOP, 40, 10, 10, 150, 120);
  HWND edit = GetWindow(cb, GW_CHILD);
  ASSERT_NE(edit, nullptr);
  char name[16];
  GetClassNameA(edit, name, sizeof name);
  EXPECT_STREQ(name, "Edit");
  RECT r;
  GetWindowRect(cb, &r);
  EXPECT_EQ(r.bottom - r.top, 21);  // closed: as high as its edit field
  // The box does not sort, so Letter, A4 and Legal keep indexes 0, 1 and 2.
  for (const char* n : {"Letter", "A4", "Legal"}) SendMessageA(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n));
  EXPECT_EQ(SendMessageA(cb, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageA(cb, CB_SETCURSEL, 1, 0), 1);
  EXPECT_EQ(text(cb), "A4");
  EXPECT_EQ(SendMessageA(cb, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("legal")), 2);
  char buf[32];
  // Returns the length without the terminator, which is still written to the buffer.
  EXPECT_EQ(SendMessageA(cb, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(buf)), 5);
  EXPECT_STREQ(buf, "Legal");
  commands.clear();
  driver.select(Target::window(cb), "Legal");
  pump();
  EXPECT_EQ(text(cb), "Legal");
  // CBN_SETFOCUS, CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP
  EXPECT_EQ(commands, (std::vector<std::string>{"40,3", "40,7", "40,1", "40,9", "40,8"}));
  // The focus given to the combo box is passed on to its edit child, which is where typing
  // arrives.
  EXPECT_EQ(GetFocus(), edit);
  commands.clear();
  driver.type(Target::window(cb), "x");
  pump();
  EXPECT_EQ(text(cb), "x");  // typing replaced the selected text
  EXPECT_EQ(commands, (std::vector<std::string>{"40,6", "40,5"}));  // CBN_EDITUPDATE, CBN_EDITCHANGE
  SendMessageA(cb, CB_LIMITTEXT, 3, 0);
  // The limit set on the combo box is handed to its edit field, so it can be read back there.
  EXPECT_EQ(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0), 3);
  // Unlike EM_SETSEL, both ends travel in one argument, the start in its low word.
  SendMessageA(cb, CB_SETEDITSEL, 0, MAKELPARAM(0, 1));
  EXPECT_EQ(SendMessageA(cb, CB_GETEDITSEL, 0, 0), MAKELONG(0, 1));
  commands.clear();
  SetFocus(host);
  EXPECT_EQ(commands, (std::vector<std::string>{"40,4"}));  // CBN_KILLFOCUS once
}

TEST_F(ControlTest, DropDownListComboBoxAnswersItsSelectionAsText) {
  HWND cb = make("ComboBox", "", CBS_DROPDOWNLIST, 41, 10, 10, 150, 120);
  // This style has no edit child; its text is that of the selected item.
  EXPECT_EQ(GetWindow(cb, GW_CHILD), nullptr);
  for (const char* n : {"Simplex", "Duplex"}) SendMessageA(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n));
  SendMessageA(cb, CB_SETITEMDATA, 1, 0x55);
  EXPECT_EQ(SendMessageA(cb, CB_GETITEMDATA, 1, 0), 0x55);
  EXPECT_EQ(SendMessageA(cb, CB_GETCURSEL, 0, 0), CB_ERR);
  commands.clear();
  // From no selection the first Down picks item 0 and the second item 1. Each step reports
  // CBN_SELCHANGE, after a single CBN_SETFOCUS.
  driver.keyOn(Target::window(cb), VK_DOWN).keyOn(Target::window(cb), VK_DOWN);
  pump();
  EXPECT_EQ(SendMessageA(cb, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(text(cb), "Duplex");
  EXPECT_EQ(commands, (std::vector<std::string>{"41,3", "41,1", "41,1"}));
  // With no edit field, setting a text selects the item that matches it. For the same reason
  // CB_LIMITTEXT fails below.
  EXPECT_TRUE(SetWindowTextA(cb, "Simplex"));
  EXPECT_EQ(SendMessageA(cb, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(SendMessageA(cb, CB_LIMITTEXT, 3, 0), CB_ERR);
  SendMessageA(cb, CB_SHOWDROPDOWN, TRUE, 0);
  EXPECT_TRUE(SendMessageA(cb, CB_GETDROPPEDSTATE, 0, 0));
  // Emptying the list while it is dropped down also removes the selection, and with it the text.
  SendMessageA(cb, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(text(cb), "");
}

TEST_F(ControlTest, DropDownBoxesKeepTheirEditHeightAndMeasureTheirList) {
  // The height given is the height with the list dropped down; a scroll-bar
  // style belongs to the list, not to the closed box.
  HWND cb = make("ComboBox", "", CBS_DROPDOWNLIST | WS_VSCROLL, 42, 10, 10, 150, 120);
  RECT box, dropped;
  GetWindowRect(cb, &box);
  EXPECT_EQ(box.bottom - box.top, 21);
  RECT client;
  GetClientRect(cb, &client);
  EXPECT_EQ(client.right, 150) << "no window scroll bar";
  ASSERT_TRUE(SendMessageA(cb, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped)));
  EXPECT_EQ(dropped.left, box.left);
  EXPECT_EQ(dropped.top, box.top);
  EXPECT_EQ(dropped.right, box.right);
  // The dropped rectangle starts at the top of the closed box and includes it, so the 120 passed
  // at creation is the total height.
  EXPECT_EQ(dropped.bottom, box.top + 120);
  // Resizing sets the dropped height and leaves the box as high as before;
  // its own height changes nothing.
  SetWindowPos(cb, nullptr, 0, 0, 90, 200, SWP_NOMOVE | SWP_NOZORDER);
  GetWindowRect(cb, &box);
  EXPECT_EQ(box.right - box.left, 90);
  EXPECT_EQ(box.bottom - box.top, 21);
  // 21 is the height the closed box already has, so the dropped height stays at the 200 set
  // before.
  SetWindowPos(cb, nullptr, 0, 0, 90, 21, SWP_NOMOVE | SWP_NOZORDER);
  SendMessageA(cb, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  EXPECT_EQ(dropped.bottom - dropped.top, 200);
  EXPECT_EQ(SendMessageA(cb, CB_GETDROPPEDCONTROLRECT, 0, 0), CB_ERR);
}

TEST_F(ControlTest, ScrollBarControlsAndWindowScrollBars) {
  HWND sb = make("ScrollBar", "", SBS_VERT, 50, 10, 10, 17, 150);
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 95, 0};
  // The highest position is the maximum minus the page plus one: 99 - 10 + 1 = 90, so the 95 asked
  // for becomes 90.
  EXPECT_EQ(SetScrollInfo(sb, SB_CTL, &si, TRUE), 90);  // the position stops a page before the end
  std::vector<std::string> scrolls;
  recorder().answer = [&](HWND h, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
    if (h != host || (m != WM_VSCROLL && m != WM_HSCROLL)) return false;
    // Writes direction, code and position, then "c" if a scroll bar control sent it or "w" for a
    // window's own bar. Dragging to 42 gives "v5:42c".
    scrolls.push_back(std::string(m == WM_VSCROLL ? "v" : "h") + std::to_string(LOWORD(wp)) + ":" +
                      std::to_string(HIWORD(wp)) + (lp ? "c" : "w"));
    *r = 0;
    return true;
  };
  // A drag sends the track, the final thumb position and the end of scrolling; a line step sends
  // its code and the end. Only the thumb codes carry a position.
  driver.scroll(Target::window(sb), SB_CTL, SB_THUMBTRACK, 42).scroll(Target::window(sb), SB_CTL, SB_LINEDOWN);
  pump();
  EXPECT_EQ(scrolls, (std::vector<std::string>{"v5:42c", "v4:42c", "v8:0c", "v1:0c", "v8:0c"}));
  SCROLLINFO got{sizeof got, SIF_ALL, 0, 0, 0, 0, 0};
  EXPECT_TRUE(GetScrollInfo(sb, SB_CTL, &got));
  EXPECT_EQ(got.nTrackPos, 42);
  EXPECT_EQ(got.nPage, 10u);
  EXPECT_EQ(got.nMax, 99);
  // Returns the old position, still 90: a bar reports scrolling but leaves moving the thumb to its
  // owner, and this hook does not move it. The new -5 is raised to the minimum, 0.
  EXPECT_EQ(SetScrollPos(sb, SB_CTL, -5, TRUE), 90);
  EXPECT_EQ(GetScrollPos(sb, SB_CTL), 0);
  EXPECT_TRUE(EnableScrollBar(sb, SB_CTL, ESB_DISABLE_BOTH));
  EXPECT_FALSE(EnableScrollBar(sb, SB_CTL, ESB_DISABLE_BOTH));  // nothing changed

  // A window's own bar shows itself when there is something to scroll.
  HWND view = make("Recorded", "view", 0, 51, 200, 10, 200, 200);
  RECT before, after;
  GetClientRect(view, &before);
  // Clears earlier entries, so the WM_SIZE found below can only come from the bar taking its 17
  // pixels.
  recorder().clear();
  SCROLLINFO range{sizeof range, SIF_RANGE | SIF_PAGE, 0, 499, 200, 0, 0};
  SetScrollInfo(view, SB_VERT, &range, TRUE);
  GetClientRect(view, &after);
  EXPECT_TRUE(GetWindowLongA(view, GWL_STYLE) & static_cast<LONG>(WS_VSCROLL));
  EXPECT_EQ(after.right, before.right - 17);
  EXPECT_NE(std::find(recorder().log.begin(), recorder().log.end(), "view WM_SIZE"), recorder().log.end());
  int lo = -1, hi = -1;
  EXPECT_TRUE(GetScrollRange(view, SB_VERT, &lo, &hi));
  EXPECT_EQ(hi, 499);
  // A page of 600 covers the 500 positions from 0 to 499, so there is nothing to scroll and the
  // bar goes away.
  range.nPage = 600;
  SetScrollInfo(view, SB_VERT, &range, TRUE);
  EXPECT_FALSE(GetWindowLongA(view, GWL_STYLE) & static_cast<LONG>(WS_VSCROLL));
  ShowScrollBar(view, SB_HORZ, TRUE);
  GetClientRect(view, &after);
  EXPECT_EQ(after.bottom, before.bottom - 17);
}

TEST_F(ControlTest, WindowTreeAsText) {
  HWND b = make("Button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 1, 10, 20, 75, 23);
  make("Button", "Duplex", BS_AUTOCHECKBOX, 2, 10, 50, 75, 23);
  SendMessageA(GetDlgItem(host, 2), BM_SETCHECK, BST_CHECKED, 0);
  SetFocus(b);
  std::string tree = win32::ui::windowTree(host);
  EXPECT_NE(tree.find("\"Recorded\" id=0 \"host\""), std::string::npos) << tree;
  // The style is the sum of child, visible, tab stop and default push button. The rectangle is
  // relative to the host: 10 + 75 = 85 and 20 + 23 = 43.
  EXPECT_NE(tree.find("  \"Button\" id=1 \"OK\" style=0x50010001 ex=0x00000000 rect=(10,20)-(85,43) visible enabled focus\n"),
            std::string::npos)
      << tree;
  EXPECT_NE(tree.find("\"Duplex\" style=0x50000003 ex=0x00000000 rect=(10,50)-(85,73) visible enabled checked\n"),
            std::string::npos)
      << tree;
  // The class name is matched without regard to letter case.
  EXPECT_EQ(win32::ui::findDescendant(host, "button", "Duplex"), GetDlgItem(host, 2));
  EXPECT_EQ(win32::ui::findDescendant(host, "", "", 1, false), b);
  EXPECT_EQ(win32::ui::findTopLevel("host"), host);
  // No child has id 99, so resolving the target throws instead of returning a null window.
  EXPECT_THROW(Target::item(99, "host").resolve(), win32::ui::StallError);
}

}  // namespace
