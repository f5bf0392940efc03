// The tab control and tooltips, driven as a user would.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recorder.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/driver.h"
#include "win32/ui/picture.h"

using uitest::recorder;
using uitest::pump;
using uitest::pixel;
using win32::ui::Target;

namespace {

// A host window that writes the notifications it hears, one line each:
// "notify <code> id=<idFrom>", and answers tab changes and tooltip texts.
class TabTipTest : public ::testing::Test {
 protected:
  win32::ui::Driver driver;
  // The hook in SetUp compares against this, so messages that arrive while CreateWindowExA is
  // still running find it null and are not taken for the host's.
  HWND host = nullptr;
  // Tests compare the whole list exactly, so they clear it before a step whose notifications they
  // count.
  std::vector<std::string> heard;
  // Also the result for TTN_POP, since the hook replaces it just for TTN_GETDISPINFOA and
  // TTN_SHOW. To TCN_SELCHANGING a nonzero value refuses the change of tab.
  LRESULT answer = 0;      // to every notification but the tooltip's
  std::string tipText;     // the answer to TTN_GETDISPINFOA
  // With TTF_DI_SETITEM the tooltip keeps the text it was given and does not ask for it a second
  // time.
  UINT tipFlags = 0;       // flags added to that answer
  // Nonzero says that the owner has placed the tip, which must then stay where it is.
  LRESULT showAnswer = 0;  // to TTN_SHOW

  // The order matters. The "Recorded" class has to exist before the host is created from it, and
  // the recorder is replaced before the hook is set, or the new Recorder would wipe the hook out.
  void SetUp() override {
    InitCommonControls();
    uitest::registerRecordedClass();
    recorder() = uitest::Recorder();
    driver.setStallGrace(20);
    // Returning false declines the message and leaves *r unset. The lambda captures this, so it
    // must not outlive the fixture; TearDown removes it.
    recorder().answer = [this](HWND h, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
      if (h != host || m != WM_NOTIFY) return false;
      auto* hdr = reinterpret_cast<NMHDR*>(lp);
      // Notification codes are negative numbers kept in an unsigned field. The cast to int brings
      // them back, so TCN_SELCHANGE reads "notify -551", the same form that code() gives the
      // expected lines.
      heard.push_back("notify " + std::to_string(static_cast<int>(hdr->code)) + " id=" + std::to_string(hdr->idFrom));
      // WM_NOTIFY carries the sender's id twice, in wParam and in the header, and the two must
      // agree.
      EXPECT_EQ(wp, hdr->idFrom);
      *r = answer;
      if (hdr->code == TTN_GETDISPINFOA) {
        auto* di = reinterpret_cast<NMTTDISPINFOA*>(lp);
        // szText is an array of 80 characters inside the structure, so sizeof gives its true size
        // and a longer tipText is cut to 79 characters and the terminator.
        std::snprintf(di->szText, sizeof di->szText, "%s", tipText.c_str());
        di->uFlags |= tipFlags;
        *r = 0;
      } else if (hdr->code == TTN_SHOW) {
        *r = showAnswer;
      }
      return true;
    };
    // A popup without a border has its client origin at its corner, so client point (10, 10) of
    // the host is screen point (60, 60).
    host = CreateWindowExA(0, "Recorded", "host", WS_POPUP | WS_VISIBLE, 50, 50, 400, 300, nullptr, nullptr, nullptr,
                           nullptr);
    // Tooltips without TTS_ALWAYSTIP depend on their owner being active, so each test starts with
    // the host active.
    SetActiveWindow(host);
  }
  // The hook goes first, so that notifications sent while the windows are being destroyed no
  // longer reach the fixture.
  void TearDown() override {
    recorder().answer = nullptr;
    DestroyWindow(host);
  }

  // For a child window the menu parameter of CreateWindowExA holds the control id, hence the cast.
  // A failure is reported with EXPECT, because ASSERT cannot be used in a function that returns a
  // value; the caller then gets null.
  HWND make(const char* cls, const char* text, DWORD style, int id, int x, int y, int w, int h) {
    HWND c = CreateWindowExA(0, cls, text, style | WS_CHILD | WS_VISIBLE, x, y, w, h, host,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    EXPECT_NE(c, nullptr) << cls;
    return c;
  }
  // Runs the queued actions (and the timers they let fire) to the end.
  void runQueued() {
    // The quit is queued behind whatever the test queued before it, so the loop ends after those
    // actions. Without it no WM_QUIT would come and GetMessageA would go on waiting.
    driver.run([] { PostQuitMessage(0); });
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  // A COLORREF keeps red in its lowest byte, while pixel() is compared with red in the highest of
  // three. The button face RGB(212, 208, 200) is 0xC8D0D4 as a COLORREF and becomes 0xD4D0C8 here.
  static uint32_t rgb(int index) {
    COLORREF c = GetSysColor(index);
    return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
  }
  // The buffer starts zeroed, so a window without text gives an empty string; a text over 127
  // bytes is cut.
  static std::string text(HWND h) {
    char buf[128] = {};
    GetWindowTextA(h, buf, sizeof buf);
    return buf;
  }
  static std::string code(UINT c) { return std::to_string(static_cast<int>(c)); }
};

// Inserts each name at its own index, which keeps the order of the list, and gives tab i the
// lParam 100 + i so that tests can tell which record came back. With three names, "Scanner" is tab
// 1 with lParam 101.
HWND addTabs(HWND tab, std::initializer_list<const char*> names) {
  int i = 0;
  for (const char* name : names) {
    TCITEMA item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    // The field is not const because the same structure also receives text in TCM_GETITEMA.
    item.pszText = const_cast<char*>(name);
    item.lParam = 100 + i;
    EXPECT_EQ(SendMessageA(tab, TCM_INSERTITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)), i);
    ++i;
  }
  return tab;
}

// Works on the item records by message alone. The selection belongs to a tab and not to an index,
// so insertions and deletions in front of it must change the number TCM_GETCURSEL gives.
TEST_F(TabTipTest, TabItemsAreReadWrittenAndCutToTheCallersBuffer) {
  HWND tab = addTabs(make(WC_TABCONTROLA, "", WS_TABSTOP, 12320, 10, 10, 300, 200), {"General", "Scanner", "Paper"});
  EXPECT_EQ(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 0);  // the first tab inserted is selected

  // Room for three characters and the terminator, so "Scanner" must come back as "Sca".
  char buf[4];
  TCITEMA got{};
  got.mask = TCIF_TEXT | TCIF_PARAM;
  got.pszText = buf;
  got.cchTextMax = sizeof buf;
  ASSERT_TRUE(SendMessageA(tab, TCM_GETITEMA, 1, reinterpret_cast<LPARAM>(&got)));
  EXPECT_STREQ(buf, "Sca");
  EXPECT_EQ(got.lParam, 101);
  EXPECT_FALSE(SendMessageA(tab, TCM_GETITEMA, 3, reinterpret_cast<LPARAM>(&got)));
  // The cast turns -1 into the largest WPARAM; the control must refuse it and not index its items
  // with it.
  EXPECT_FALSE(SendMessageA(tab, TCM_GETITEMA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&got)));

  TCITEMA rename{};
  rename.mask = TCIF_TEXT;
  rename.pszText = const_cast<char*>("Dev");
  EXPECT_TRUE(SendMessageA(tab, TCM_SETITEMA, 1, reinterpret_cast<LPARAM>(&rename)));
  EXPECT_FALSE(SendMessageA(tab, TCM_SETITEMA, 7, reinterpret_cast<LPARAM>(&rename)));
  char big[512];
  got.pszText = big;
  got.cchTextMax = sizeof big;
  SendMessageA(tab, TCM_GETITEMA, 1, reinterpret_cast<LPARAM>(&got));
  EXPECT_STREQ(big, "Dev");
  EXPECT_EQ(got.lParam, 101);  // untouched by a text-only change

  // An insertion before the selection moves it with its tab; a deletion too.
  SendMessageA(tab, TCM_SETCURSEL, 1, 0);
  // Traced from General, Dev, Paper with Dev selected: inserting at 0 makes Dev number 2, the
  // insertion at 99 lands at 4, and deleting number 0 brings Dev back to 1. Deleting Dev itself
  // then leaves -1, although three tabs remain.
  TCITEMA first{};
  first.mask = TCIF_TEXT;
  first.pszText = const_cast<char*>("Zero");
  EXPECT_EQ(SendMessageA(tab, TCM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&first)), 0);
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendMessageA(tab, TCM_INSERTITEMA, 99, reinterpret_cast<LPARAM>(&first)), 4);  // past the end: appended
  EXPECT_TRUE(SendMessageA(tab, TCM_DELETEITEM, 0, 0));
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(SendMessageA(tab, TCM_DELETEITEM, 1, 0));  // the selected one: nothing is selected
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), -1);
  EXPECT_TRUE(SendMessageA(tab, TCM_DELETEALLITEMS, 0, 0));
  EXPECT_EQ(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0), 0);
  EXPECT_TRUE(heard.empty());  // nothing here is a user's doing
}

// Geometry first, then the pixels that follow from it. The fixed coordinates rest on the 300 by
// 200 size given here.
TEST_F(TabTipTest, TabLayoutRectanglesAndPainting) {
  HWND tab = addTabs(make(WC_TABCONTROLA, "", WS_TABSTOP, 12320, 10, 10, 300, 200), {"General", "Scanner", "Paper"});
  RECT first{}, second{}, third{};
  ASSERT_TRUE(SendMessageA(tab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first)));
  ASSERT_TRUE(SendMessageA(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second)));
  ASSERT_TRUE(SendMessageA(tab, TCM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&third)));
  // The failed call must leave its rectangle alone, since third is still compared below.
  EXPECT_FALSE(SendMessageA(tab, TCM_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&third)));
  // One row, side by side from the left, each at least 42 pixels and wide enough for its text.
  EXPECT_EQ(first.left, 2);
  EXPECT_EQ(second.left, first.right);
  EXPECT_EQ(third.left, second.right);
  EXPECT_EQ(second.top, first.top);
  EXPECT_EQ(first.bottom - first.top, 18);
  for (const RECT& r : {first, second, third}) EXPECT_GE(r.right - r.left, 42);
  TCITEMA longer{};
  longer.mask = TCIF_TEXT;
  longer.pszText = const_cast<char*>("A much longer tab title");
  // Renaming alone must lay the row out again, so the rectangles read earlier are stale from here
  // on.
  SendMessageA(tab, TCM_SETITEMA, 0, reinterpret_cast<LPARAM>(&longer));
  RECT wide{};
  SendMessageA(tab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&wide));
  EXPECT_GT(wide.right - wide.left, first.right - first.left);

  // The display area and back: both directions of TCM_ADJUSTRECT.
  RECT area{0, 0, 300, 200};
  // FALSE goes from the window's rectangle to the display area: 4 pixels off the left, right and
  // bottom and 24 off the top, so 300 - 4 = 296 and 200 - 4 = 196. TRUE adds the same amounts
  // back.
  SendMessageA(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  EXPECT_EQ(area.left, 4);
  EXPECT_EQ(area.top, 24);
  EXPECT_EQ(area.right, 296);
  EXPECT_EQ(area.bottom, 196);
  SendMessageA(tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&area));
  EXPECT_EQ(area.left, 0);
  EXPECT_EQ(area.top, 0);
  EXPECT_EQ(area.right, 300);
  EXPECT_EQ(area.bottom, 200);

  TCHITTESTINFO hit{{wide.left + 5, wide.top + 5}, 0};
  EXPECT_EQ(SendMessageA(tab, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
  EXPECT_EQ(hit.flags, TCHT_ONITEMLABEL);
  // This point lies in the display area, well below the row of tabs, so it hits no tab and the
  // index is -1.
  hit.pt = POINT{150, 100};
  EXPECT_EQ(SendMessageA(tab, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
  EXPECT_EQ(hit.flags, TCHT_NOWHERE);

  // The selected tab is drawn over the panel's raised top edge: face colour
  // there, the edge's white inner line under the other tabs and beside them.
  SendMessageA(tab, TCM_SETCURSEL, 1, 0);
  // Read afresh, because the longer title of tab 0 has pushed tab 1 to the right since second was
  // filled.
  RECT sel{};
  SendMessageA(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&sel));
  EXPECT_EQ(pixel(tab, (sel.left + sel.right) / 2, 21), rgb(COLOR_3DFACE));
  // Column 290 must lie to the right of the last tab. Labels long enough to reach it would put a
  // tab there and spoil the check.
  EXPECT_EQ(pixel(tab, 290, 21), rgb(COLOR_3DHILIGHT));
  EXPECT_EQ(pixel(tab, (wide.left + wide.right) / 2, 21), rgb(COLOR_3DHILIGHT));
  // Each tab's raised top edge; the selected one's 2 pixels higher.
  EXPECT_EQ(pixel(tab, (wide.left + wide.right) / 2, 3), rgb(COLOR_3DHILIGHT));
  // Rows 1 and 3 tell the two heights apart: the light edge is in row 3 on an unselected tab and
  // in row 1 on the selected one, whose row 3 is already plain face.
  EXPECT_EQ(pixel(tab, (wide.left + wide.right) / 2, 1), rgb(COLOR_3DFACE));
  EXPECT_EQ(pixel(tab, (sel.left + sel.right) / 2, 1), rgb(COLOR_3DHILIGHT));
  EXPECT_EQ(pixel(tab, (sel.left + sel.right) / 2, 3), rgb(COLOR_3DFACE));
}

// A user's choice sends TCN_SELCHANGING while the old tab is still selected, and TCN_SELCHANGE
// only when the first was answered with zero. A key sends TCN_KEYDOWN ahead of both.
TEST_F(TabTipTest, ATabChosenByTheUserAsksThenTellsAndARefusalKeepsTheOldTab) {
  HWND tab = addTabs(make(WC_TABCONTROLA, "", WS_TABSTOP, 12320, 10, 10, 300, 200), {"General", "Scanner", "Paper"});
  const std::string changing = "notify " + code(TCN_SELCHANGING) + " id=12320";
  const std::string change = "notify " + code(TCN_SELCHANGE) + " id=12320";
  const std::string keydown = "notify " + code(TCN_KEYDOWN) + " id=12320";

  // The action is only queued here; pump() lets it happen, so nothing may be checked before that.
  driver.selectTab(Target::window(tab), 1);
  pump();
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(GetFocus(), tab);
  EXPECT_EQ(heard, (std::vector<std::string>{changing, change}));

  heard.clear();
  driver.keyOn(Target::window(tab), VK_RIGHT);
  pump();
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(heard, (std::vector<std::string>{keydown, changing, change}));

  heard.clear();
  answer = 1;  // refuse
  driver.keyOn(Target::window(tab), VK_LEFT);
  // Together with the key this gives three lines: the key is reported and asks, the click just
  // asks, and neither is followed by TCN_SELCHANGE because both were refused.
  driver.selectTab(Target::window(tab), "General");
  pump();
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(heard, (std::vector<std::string>{keydown, changing, changing}));

  // Past either end, on the selected tab, and by program: no notification.
  answer = 0;
  heard.clear();
  // Tab 2 is the last, so the key is reported but there is nowhere to go and no question is asked.
  // Choosing tab 2 again adds nothing.
  driver.keyOn(Target::window(tab), VK_RIGHT);
  driver.selectTab(Target::window(tab), 2);
  pump();
  EXPECT_EQ(heard, (std::vector<std::string>{keydown}));
  heard.clear();
  // TCM_SETCURSEL answers the previous selection, here 2. The index 5 in the next line is out of
  // range: it answers -1 and leaves tab 0 selected.
  EXPECT_EQ(SendMessageA(tab, TCM_SETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendMessageA(tab, TCM_SETCURSEL, 5, 0), -1);
  EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 0);
  EXPECT_TRUE(heard.empty());

  // A tab that does not exist is an error of the test.
  driver.selectTab(Target::window(tab), 9);
  EXPECT_THROW(pump(), win32::ui::StallError);
  // Empties the queue after the failed action, so that nothing is pending when the fixture is
  // taken down.
  driver.clearActions();
}

// ---- tooltips ----

HWND makeTooltip(HWND owner, DWORD style) {
  // The caller passes only tooltip styles; WS_POPUP is added by the tooltip itself, as
  // TooltipKeepsToolRecordsAsGiven checks.
  return CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, owner, nullptr, nullptr, nullptr);
}

// Describes a tool that is a whole control. TTF_IDISHWND makes uId the control's handle, so that
// number is also the id in the notifications, which go to owner. The lParam 7 is a mark to look
// for when the record is read back.
TOOLINFOA windowTool(HWND owner, HWND control, LPSTR text) {
  TOOLINFOA ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND;
  ti.hwnd = owner;
  ti.uId = reinterpret_cast<UINT_PTR>(control);
  ti.lpszText = text;
  ti.lParam = 7;
  return ti;
}

// Does what an owner's message loop does: passes a mouse message to the tooltip, which finds the
// tool from the window and the client point in it. The time and screen position in the message
// stay zero.
void relay(HWND tip, HWND over, UINT msg, int x, int y) {
  MSG m{};
  m.hwnd = over;
  m.message = msg;
  m.lParam = MAKELPARAM(x, y);
  SendMessageA(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
}

// The cursor moves over a point of a window's client area and the move is relayed.
void hover(HWND tip, HWND over, int x, int y) {
  // The cursor needs screen coordinates and the relayed message client ones, and both must mean
  // the same point, since the tip is placed by the cursor. For a button at (20, 20) in the host,
  // (10, 10) becomes 50 + 20 + 10 = 80 both ways.
  POINT p{x, y};
  ClientToScreen(over, &p);
  SetCursorPos(p.x, p.y);
  relay(tip, over, WM_MOUSEMOVE, x, y);
}

// A tool is found by its hwnd and uId together. Records are checked for a size the control knows
// before anything is stored, and come back as they were added.
TEST_F(TabTipTest, TooltipKeepsToolRecordsAsGiven) {
  HWND button = make("Button", "Scan", BS_PUSHBUTTON, 101, 20, 20, 80, 24);
  HWND tip = makeTooltip(host, TTS_ALWAYSTIP);
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(GetWindowLongA(tip, GWL_STYLE) & WS_POPUP);
  EXPECT_FALSE(IsWindowVisible(tip));
  EXPECT_EQ(GetWindow(tip, GW_OWNER), host);

  TOOLINFOA ti = windowTool(host, button, LPSTR_TEXTCALLBACKA);
  EXPECT_TRUE(SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)));
  TOOLINFOA bad = ti;
  bad.cbSize = 8;
  EXPECT_FALSE(SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&bad)));
  EXPECT_FALSE(SendMessageA(tip, TTM_ADDTOOLA, 0, 0));
  TOOLINFOA rectTool{};
  rectTool.cbSize = TTTOOLINFOA_V1_SIZE;  // the first form, without lParam
  rectTool.hwnd = host;
  rectTool.uId = 5;
  rectTool.rect = RECT{200, 100, 300, 150};
  rectTool.lpszText = const_cast<char*>("A rectangle with a text longer than any buffer of eighty characters should hold!!");
  EXPECT_TRUE(SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&rectTool)));
  EXPECT_EQ(SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 2);

  // Only the size and the key are filled in; the rest is the control's to answer.
  TOOLINFOA got{};
  got.cbSize = sizeof got;
  got.hwnd = host;
  got.uId = reinterpret_cast<UINT_PTR>(button);
  ASSERT_TRUE(SendMessageA(tip, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&got)));
  EXPECT_EQ(got.uFlags, TTF_IDISHWND);
  // The callback value comes back as it is, and the owner is not asked for the text.
  EXPECT_EQ(got.lpszText, LPSTR_TEXTCALLBACKA);
  EXPECT_EQ(got.lParam, 7);
  EXPECT_EQ(got.rect.right, 0);

  char buf[200];
  // The filler shows how far the control writes. The text has 81 characters; 79 and a terminator
  // may be copied, so the byte at index 80 must still be '#'.
  std::memset(buf, '#', sizeof buf);
  got.uId = 5;
  got.lpszText = buf;
  ASSERT_TRUE(SendMessageA(tip, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&got)));
  EXPECT_EQ(std::strlen(buf), 79u);  // the customary 80-character buffer, never more
  EXPECT_EQ(buf[80], '#');
  EXPECT_EQ(got.rect.right, 300);
  got.uId = 6;
  EXPECT_FALSE(SendMessageA(tip, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&got)));

  // A width of -1 means no limit. Setting one answers the width before it: first -1, then 300.
  EXPECT_EQ(SendMessageA(tip, TTM_GETMAXTIPWIDTH, 0, 0), -1);
  EXPECT_EQ(SendMessageA(tip, TTM_SETMAXTIPWIDTH, 0, 300), -1);
  EXPECT_EQ(SendMessageA(tip, TTM_SETMAXTIPWIDTH, 0, 120), 300);

  SendMessageA(tip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&rectTool));
  EXPECT_EQ(SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  got.uId = 5;
  EXPECT_FALSE(SendMessageA(tip, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&got)));
  DestroyWindow(tip);
}

// Follows one tool through its whole life: the wait, the question, the showing, and the three ways
// the tip goes, by a press, by leaving and by time.
TEST_F(TabTipTest, TooltipAsksItsOwnerForTheTextWhenTheCursorRestsOnATool) {
  HWND button = make("Button", "Scan", BS_PUSHBUTTON, 101, 20, 20, 80, 24);
  HWND tip = makeTooltip(host, TTS_ALWAYSTIP);
  TOOLINFOA ti = windowTool(host, button, LPSTR_TEXTCALLBACKA);
  SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
  const std::string id = " id=" + std::to_string(reinterpret_cast<UINT_PTR>(button));
  tipText = "Starts a scan";

  hover(tip, button, 10, 10);
  // 400 must be too early and 400 + 200 = 600 late enough, so the initial delay lies between them.
  driver.advance(400);
  runQueued();
  EXPECT_TRUE(heard.empty()) << "shown before the initial delay";
  EXPECT_FALSE(IsWindowVisible(tip));
  driver.advance(200);
  runQueued();
  EXPECT_EQ(heard, (std::vector<std::string>{"notify " + code(TTN_GETDISPINFOA) + id, "notify " + code(TTN_SHOW) + id}));
  EXPECT_TRUE(IsWindowVisible(tip));
  EXPECT_EQ(text(tip), "Starts a scan");
  // Below the cursor, in the tooltip's colours.
  RECT r{};
  GetWindowRect(tip, &r);
  POINT cursor{};
  GetCursorPos(&cursor);
  EXPECT_EQ(r.left, cursor.x);
  EXPECT_GT(r.top, cursor.y);
  EXPECT_GT(r.right - r.left, 40);
  EXPECT_EQ(pixel(tip, 2, 2), rgb(COLOR_INFOBK));

  // Moving within the tool keeps it; a button press hides it.
  heard.clear();
  // This move must make no notification: heard was just cleared and later holds the TTN_POP of the
  // button press alone.
  hover(tip, button, 30, 12);
  EXPECT_TRUE(IsWindowVisible(tip));
  relay(tip, button, WM_LBUTTONDOWN, 30, 12);
  EXPECT_FALSE(IsWindowVisible(tip));
  EXPECT_EQ(heard, (std::vector<std::string>{"notify " + code(TTN_POP) + id}));

  // Leaving and coming back asks again; the answer kept with TTF_DI_SETITEM is not asked for again.
  heard.clear();
  tipText = "Kept";
  tipFlags = TTF_DI_SETITEM;
  // The host's own area is no tool, so going there makes the return to the button a new entry with
  // its own delay.
  hover(tip, host, 300, 250);
  hover(tip, button, 10, 10);
  driver.advance(600);
  runQueued();
  EXPECT_EQ(text(tip), "Kept");
  EXPECT_EQ(heard.size(), 2u);
  hover(tip, host, 300, 250);  // leaves: the tip goes
  EXPECT_FALSE(IsWindowVisible(tip));
  heard.clear();
  // A different answer shows at once if the tooltip asks again: the text would change and heard
  // would hold a TTN_GETDISPINFOA.
  tipText = "Asked again";
  hover(tip, button, 10, 10);
  driver.advance(600);
  runQueued();
  EXPECT_EQ(text(tip), "Kept");
  EXPECT_EQ(heard, (std::vector<std::string>{"notify " + code(TTN_SHOW) + id}));

  // It goes by itself after the automatic delay.
  heard.clear();
  driver.advance(5000);
  runQueued();
  EXPECT_FALSE(IsWindowVisible(tip));
  EXPECT_EQ(heard, (std::vector<std::string>{"notify " + code(TTN_POP) + id}));
  DestroyWindow(tip);
}

// Runs the same hover under different conditions and checks both whether the tip shows and how far
// it got, by the number of notifications.
TEST_F(TabTipTest, TooltipShowsOnlyWhenItMay) {
  HWND button = make("Button", "Scan", BS_PUSHBUTTON, 101, 20, 20, 80, 24);
  struct Case {
    const char* what;
    DWORD style;
    bool activateOther;
    bool deactivate;
    const char* answer;
    bool shows;
  } cases[] = {
      {"always", TTS_ALWAYSTIP, true, false, "Tip", true},
      {"owner active", 0, false, false, "Tip", true},
      {"owner inactive", 0, true, false, "Tip", false},
      {"deactivated", TTS_ALWAYSTIP, false, true, "Tip", false},
      {"empty answer", TTS_ALWAYSTIP, false, false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND other = nullptr;
    if (c.activateOther) {
      // Lies outside the host, which covers 50 to 450 across and 50 to 350 down, so the button
      // stays uncovered.
      other = CreateWindowExA(0, "Recorded", "other", WS_POPUP | WS_VISIBLE, 600, 400, 50, 50, nullptr, nullptr,
                              nullptr, nullptr);
      SetActiveWindow(other);
    } else {
      SetActiveWindow(host);
    }
    HWND tip = makeTooltip(host, c.style);
    TOOLINFOA ti = windowTool(host, button, LPSTR_TEXTCALLBACKA);
    SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
    if (c.deactivate) SendMessageA(tip, TTM_ACTIVATE, FALSE, 0);
    tipText = c.answer;
    heard.clear();
    hover(tip, button, 10, 10);
    driver.advance(600);
    runQueued();
    EXPECT_EQ(IsWindowVisible(tip) != FALSE, c.shows);
    // A tip that shows asks and then tells, which makes 2. An empty answer stops after the
    // question, which makes 1. With an inactive owner or a deactivated tooltip nothing is asked.
    // The "always" case has another window active too, so shows must be tested first.
    EXPECT_EQ(heard.size(), c.shows ? 2u : (c.activateOther || c.deactivate ? 0u : 1u));
    DestroyWindow(tip);
    if (other) DestroyWindow(other);
  }
}

// Without TTF_IDISHWND the tool is the rectangle in the host's client area and uId a plain number.
// Its text is given outright, so TTN_SHOW comes without a question before it.
TEST_F(TabTipTest, TooltipOfARectangleShowsItsOwnTextWrappedAtTheMaximumWidth) {
  HWND tip = makeTooltip(host, TTS_ALWAYSTIP);
  TOOLINFOA ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = host;
  ti.uId = 3;
  ti.rect = RECT{200, 100, 300, 150};
  ti.lpszText = const_cast<char*>("Words enough to need more than one line here");
  SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));

  hover(tip, host, 100, 100);  // outside the rectangle
  driver.advance(600);
  runQueued();
  EXPECT_FALSE(IsWindowVisible(tip));

  hover(tip, host, 250, 120);
  driver.advance(600);
  runQueued();
  ASSERT_TRUE(IsWindowVisible(tip));
  EXPECT_EQ(text(tip), "Words enough to need more than one line here");
  EXPECT_EQ(heard, (std::vector<std::string>{"notify " + code(TTN_SHOW) + " id=3"}));
  RECT one{};
  GetWindowRect(tip, &one);

  SendMessageA(tip, TTM_SETMAXTIPWIDTH, 0, 80);
  // The tip is still up from the last step; leaving and coming back shows it anew, and the new
  // width counts then.
  hover(tip, host, 100, 100);
  hover(tip, host, 250, 120);
  driver.advance(600);
  runQueued();
  RECT wrapped{};
  GetWindowRect(tip, &wrapped);
  // The limit of 80 is for the text; the window around it may be up to 10 pixels wider.
  EXPECT_LE(wrapped.right - wrapped.left, 80 + 10);
  EXPECT_GT(wrapped.bottom - wrapped.top, one.bottom - one.top);

  // An owner that answers TTN_SHOW has placed the tip itself.
  showAnswer = 1;
  // Without the owner's answer the next showing would put the tip's left edge at the cursor, 50 +
  // 250 = 300, so finding it at (5, 6) proves that it was not moved.
  SetWindowPos(tip, nullptr, 5, 6, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  hover(tip, host, 100, 100);
  hover(tip, host, 250, 120);
  driver.advance(600);
  runQueued();
  RECT placed{};
  GetWindowRect(tip, &placed);
  EXPECT_EQ(placed.left, 5);
  EXPECT_EQ(placed.top, 6);
  DestroyWindow(tip);
}

}  // namespace
