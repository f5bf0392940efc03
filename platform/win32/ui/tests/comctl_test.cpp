// The common controls: the "comctl32" module, mouse tracking, and the
// progress bar, up-down and trackbar classes driven as a user would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorder.h"
#include "win32/module.h"
#include "win32/resource.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/driver.h"
#include "win32/ui/gdi.h"
#include "win32/ui/picture.h"

using uitest::recorder;
using uitest::pump;
using uitest::pixel;
using win32::ui::Target;

namespace {

// What the host window heard from its controls, one line each:
// "notify <code> pos=<p> delta=<d>", "hscroll <code> <pos>", "vscroll <code> <pos>".
class CommonControlTest : public ::testing::Test {
 protected:
  // Feeds in the mouse and keyboard input; the tests call pump after it and before they check the
  // outcome.
  win32::ui::Driver driver;
  HWND host = nullptr;
  std::vector<std::string> heard;
  // While set, the host answers its notifications with 1, which for UDN_DELTAPOS refuses the step.
  bool refuseDelta = false;

  // The recorder is shared between tests, so it is replaced before this fixture installs its
  // answer. The class must be registered before the host window is created from it.
  void SetUp() override {
    InitCommonControls();
    uitest::registerRecordedClass();
    recorder() = uitest::Recorder();
    driver.setStallGrace(20);
    // Returning true means the message is handled and *r is its result; false leaves it alone.
    // Until CreateWindowExA has returned, host is still null, so messages sent during its creation
    // are not recorded.
    recorder().answer = [this](HWND h, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
      if (h != host) return false;
      if (m == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(lp);
        // The wParam of WM_NOTIFY is the id of the sending control, so each line also shows who
        // spoke.
        std::string line = "notify " + std::to_string(static_cast<int>(hdr->code)) + " id=" + std::to_string(wp);
        if (hdr->code == UDN_DELTAPOS) {
          auto* ud = reinterpret_cast<NMUPDOWN*>(lp);
          line += " pos=" + std::to_string(ud->iPos) + " delta=" + std::to_string(ud->iDelta);
        }
        heard.push_back(line);
        *r = refuseDelta ? 1 : 0;
        return true;
      }
      if (m == WM_HSCROLL || m == WM_VSCROLL) {
        // The low word is the scroll code and the high word the position. The cast to short keeps
        // the sign of a negative position.
        heard.push_back(std::string(m == WM_HSCROLL ? "hscroll " : "vscroll ") + std::to_string(LOWORD(wp)) + " " +
                        std::to_string(static_cast<short>(HIWORD(wp))));
        *r = 0;
        return true;
      }
      return false;
    };
    host = CreateWindowExA(0, "Recorded", "host", WS_POPUP | WS_VISIBLE, 50, 50, 400, 300, nullptr, nullptr, nullptr,
                           nullptr);
  }
  void TearDown() override {
    // The answer captures this fixture, so it is removed before the window goes: messages sent
    // during destruction no longer reach it, and the shared recorder keeps no pointer to a
    // finished test.
    recorder().answer = nullptr;
    DestroyWindow(host);
  }

  HWND make(const char* cls, const char* text, DWORD style, int id, int x, int y, int w, int h) {
    // For a child window the menu argument carries the control id, widened through intptr_t to the
    // size of a pointer.
    HWND c = CreateWindowExA(0, cls, text, style | WS_CHILD | WS_VISIBLE, x, y, w, h, host,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    EXPECT_NE(c, nullptr) << cls;
    return c;
  }
  static std::string text(HWND h) {
    char buf[64] = {};
    GetWindowTextA(h, buf, sizeof buf);
    return buf;
  }
  // Turns a COLORREF, which has red in its low byte, into the 0xRRGGBB order that pixel is
  // compared in: 0x00332211 becomes 0x112233.
  static uint32_t rgb(int index) {
    COLORREF c = GetSysColor(index);
    return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
  }
};

TEST(CommonControlsModule, ExportsByNameAndCarriesAVersionOfAtLeast471) {
  HMODULE m = LoadLibraryA("comctl32.dll");
  ASSERT_NE(m, nullptr);
  for (const char* name : {"InitCommonControls", "InitCommonControlsEx", "_TrackMouseEvent"})
    EXPECT_NE(GetProcAddress(m, name), nullptr) << name;
  EXPECT_EQ(GetProcAddress(m, "TrackMouseEvent"), nullptr);  // only the underscored name

  using InitEx = BOOL (*)(const INITCOMMONCONTROLSEX*);
  auto initEx = reinterpret_cast<InitEx>(GetProcAddress(m, "InitCommonControlsEx"));
  ASSERT_NE(initEx, nullptr);
  // The structure is two 4-byte fields. The second one differs only in its stated size, so its
  // refusal can come from nothing else.
  INITCOMMONCONTROLSEX good{8, ICC_TAB_CLASSES};
  INITCOMMONCONTROLSEX bad{12, ICC_TAB_CLASSES};
  EXPECT_EQ(sizeof good, 8u);
  EXPECT_EQ(initEx(&good), 1);
  EXPECT_EQ(initEx(&bad), 0);
  EXPECT_EQ(initEx(nullptr), 0);

  DWORD handle = 1;
  DWORD size = GetFileVersionInfoSizeA("comctl32.dll", &handle);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> block(size);
  ASSERT_TRUE(GetFileVersionInfoA("comctl32.dll", 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root path "\\" asks for the fixed version record. The pointer returned points into block,
  // which must therefore stay alive while fixed is read.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  // The major number is in the high half and the minor in the low one, so 4.71 is stored as
  // 0x00040047.
  DWORD major = HIWORD(fixed->dwFileVersionMS), minor = LOWORD(fixed->dwFileVersionMS);
  EXPECT_TRUE(major > 4 || (major == 4 && minor >= 71)) << major << "." << minor;
  FreeLibrary(m);
}

TEST_F(CommonControlTest, ProgressBarAnswersItsMessages) {
  HWND bar = make(PROGRESS_CLASSA, "", 0, 4734, 10, 10, 102, 12);
  // The rows run in order on one bar, so each depends on the state left by those above. Setters
  // answer the value they replace: the new step of 30 answers the default 10, then 50 + 30 gives
  // 80 and 80 + 20 gives 100. The last range, 10 to 20, pulls position 0 up to 10.
  struct Step {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT answer;
    int posAfter;
  } steps[] = {
      {PBM_GETPOS, 0, 0, 0, 0},
      {PBM_SETRANGE32, 0, 200, MAKELRESULT(0, 100), 0},  // answers the old range in halves
      {PBM_SETSTEP, 30, 0, 10, 0},
      {PBM_SETPOS, 50, 0, 0, 50},
      {PBM_STEPIT, 0, 0, 50, 80},
      {PBM_DELTAPOS, 20, 0, 80, 100},
      {PBM_SETPOS, 500, 0, 100, 200},                    // clamped to the range
      {PBM_STEPIT, 0, 0, 200, 30},                       // past the end it starts over
      {PBM_SETPOS, static_cast<WPARAM>(-5), 0, 30, 0},
      {PBM_SETRANGE, 0, MAKELPARAM(10, 20), MAKELRESULT(0, 200), 10},
      {PBM_GETRANGE, TRUE, 0, 10, 10},
      {PBM_GETRANGE, FALSE, 0, 20, 10},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.msg - WM_USER);
    EXPECT_EQ(SendMessageA(bar, s.msg, s.wp, s.lp), s.answer);
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), s.posAfter);
  }
  // Given a structure, PBM_GETRANGE fills in both limits; the -1 values prove that both were
  // written.
  PBRANGE range{-1, -1};
  SendMessageA(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iLow, 10);
  EXPECT_EQ(range.iHigh, 20);
}

TEST_F(CommonControlTest, ProgressBarFillsInProportionToItsPosition) {
  // A 102 x 12 bar: one pixel of sunken border around 100 x 10 pixels of bar.
  struct Case {
    DWORD style;
    int pos;
    // With the default range of 0 to 100 and 100 pixels inside the border, one position is one
    // pixel: 50 fills x from 1 to 50. Blocks repeat every 8 pixels, so the fourth starts at 25.
    std::vector<int> filledX, emptyX;  // client x of pixels on the middle row
  } cases[] = {
      {PBS_SMOOTH, 50, {1, 25, 50}, {51, 75, 100}},
      {PBS_SMOOTH, 0, {}, {1, 50, 100}},
      {PBS_SMOOTH, 100, {1, 50, 100}, {}},
      // Blocks of 6 pixels, 2 apart: 1-6, 9-14, 17-22, and 25 of the fourth.
      {0, 25, {1, 6, 9, 14, 17, 22, 25}, {7, 8, 15, 16, 23, 24, 26, 90}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.style << " at " << c.pos);
    HWND bar = make(PROGRESS_CLASSA, "", c.style, 1, 10, 10, 102, 12);
    SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(c.pos), 0);
    for (int x : c.filledX) EXPECT_EQ(pixel(bar, x, 6), rgb(COLOR_HIGHLIGHT)) << x;
    for (int x : c.emptyX) EXPECT_EQ(pixel(bar, x, 6), rgb(COLOR_3DFACE)) << x;
    // The next bar is created at the same place, so this one must be gone first.
    DestroyWindow(bar);
  }
}

TEST_F(CommonControlTest, UpDownRangesAndPositions) {
  HWND ud = make(UPDOWN_CLASSA, "", 0, 7, 10, 10, 16, 30);
  EXPECT_EQ(SendMessageA(ud, UDM_GETRANGE, 0, 0), MAKELRESULT(0, 100));  // the default runs from 100 down to 0
  // The packed form has the upper limit in the low word and the lower limit in the high word,
  // hence 20 before -10.
  SendMessageA(ud, UDM_SETRANGE, 0, MAKELPARAM(20, -10));
  int low = 0, high = 0;
  SendMessageA(ud, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
  EXPECT_EQ(low, -10);
  EXPECT_EQ(high, 20);
  struct Case {
    UINT msg;
    LPARAM value;
    LRESULT old;
    int now;
  } cases[] = {
      {UDM_SETPOS, MAKELPARAM(5, 0), 0, 5},
      {UDM_SETPOS, MAKELPARAM(-7, 0), 5, -7},
      {UDM_SETPOS, MAKELPARAM(300, 0), static_cast<WORD>(-7), 20},  // clamped; the old value comes as 16 bits
      {UDM_SETPOS32, -50, 20, -10},
  };
  // Each case starts from the position the one before it left. The 16-bit message answers the old
  // -7 as 65529, while the 32-bit one answers a full value.
  for (const Case& c : cases) {
    EXPECT_EQ(SendMessageA(ud, c.msg, 0, c.value), c.old);
    // Starts as TRUE so that the check below shows the control cleared it.
    BOOL error = TRUE;
    EXPECT_EQ(SendMessageA(ud, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)), c.now);
    EXPECT_FALSE(error);
  }
  // 70000 does not fit in 16 bits, so only the 32-bit messages can carry it.
  SendMessageA(ud, UDM_SETRANGE32, 0, 100000);
  SendMessageA(ud, UDM_SETPOS32, 0, 70000);
  EXPECT_EQ(SendMessageA(ud, UDM_GETPOS32, 0, 0), 70000);
  EXPECT_EQ(SendMessageA(ud, UDM_SETBASE, 8, 0), 0);  // only 10 and 16
  EXPECT_EQ(SendMessageA(ud, UDM_GETBASE, 0, 0), 10);
}

TEST_F(CommonControlTest, UpDownClicksAskTheParentAndShowInTheBuddy) {
  HWND edit = make("Edit", "", WS_BORDER, 20, 10, 10, 80, 24);
  // UDS_AUTOBUDDY takes the window created just before as its buddy, so the edit has to come
  // first. The position and height given here do not matter, since the control is placed against
  // the edit.
  HWND ud = make(UPDOWN_CLASSA, "", UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 21, 0, 0, 16, 0);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(ud, UDM_GETBUDDY, 0, 0)), edit);
  // The control now sits against the edit's right edge, which gave up its width.
  RECT e, u;
  GetWindowRect(edit, &e);
  GetWindowRect(ud, &u);
  // The edit was 80 wide and gave 16 to the control.
  EXPECT_EQ(e.right - e.left, 64);
  EXPECT_EQ(u.left, e.right);
  EXPECT_EQ(u.top, e.top);
  EXPECT_EQ(u.bottom, e.bottom);

  SendMessageA(ud, UDM_SETRANGE32, 0, 5000);
  SendMessageA(ud, UDM_SETPOS32, 0, 999);
  EXPECT_EQ(text(edit), "999");
  // Screen points halfway across the 16-pixel control and 3 pixels inside its top and bottom
  // edges, so each lands on one arrow.
  POINT upper{u.left + 8, u.top + 3}, lower{u.left + 8, u.bottom - 3};
  driver.clickAt(upper);
  pump();
  EXPECT_EQ(text(edit), "1,000");  // thousands separated
  // The notification comes before the move and still has the old position, 999. Scroll code 4 then
  // brings the new position, and code 8 ends the action.
  EXPECT_EQ(heard, (std::vector<std::string>{"notify -722 id=21 pos=999 delta=1", "vscroll 4 1000", "vscroll 8 0"}));

  heard.clear();
  refuseDelta = true;  // the parent refuses the step: nothing moves
  driver.clickAt(lower);
  pump();
  EXPECT_EQ(SendMessageA(ud, UDM_GETPOS32, 0, 0), 1000);
  // After a refusal there is no position line, but the closing one is still sent.
  EXPECT_EQ(heard, (std::vector<std::string>{"notify -722 id=21 pos=1000 delta=-1", "vscroll 8 0"}));

  heard.clear();
  refuseDelta = false;
  // The control last stood at 1000, so reaching 40 after two steps down shows that it read 42 back
  // from the edit. UDS_ARROWKEYS lets keys sent to the edit move the control.
  SetWindowTextA(edit, "42");  // the user typed: the next step starts from the text
  driver.keyOn(Target::window(edit), VK_DOWN).keyOn(Target::window(edit), VK_DOWN);
  pump();
  EXPECT_EQ(SendMessageA(ud, UDM_GETPOS32, 0, 0), 40);
  EXPECT_EQ(text(edit), "40");

  // Text that is no number is reported in two ways: through the BOOL that UDM_GETPOS32 fills, and
  // as 1 in the high word of the UDM_GETPOS answer.
  SetWindowTextA(edit, "many");
  BOOL error = FALSE;
  SendMessageA(ud, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error));
  EXPECT_TRUE(error);
  EXPECT_EQ(HIWORD(SendMessageA(ud, UDM_GETPOS, 0, 0)), 1);
}

TEST_F(CommonControlTest, UpDownEndsAndWrapping) {
  struct Case {
    DWORD style;
    // A dir of 1 clicks the upper arrow and -1 the lower one. In the downward case the upper arrow
    // takes 5 to 4.
    int low, high, start, dir;
    int after;
  } cases[] = {
      {0, 0, 10, 10, 1, 10},           // stays at the top
      {UDS_WRAP, 0, 10, 10, 1, 0},     // wraps to the bottom
      {UDS_WRAP, 0, 10, 0, -1, 10},
      {0, 10, 0, 5, 1, 4},             // a downward range: the upper arrow goes toward 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.style << " " << c.low << ".." << c.high);
    HWND ud = make(UPDOWN_CLASSA, "", c.style, 9, 200, 10, 16, 30);
    // The range goes first because a position is clamped to the range in force when it is set.
    SendMessageA(ud, UDM_SETRANGE32, static_cast<WPARAM>(c.low), c.high);
    SendMessageA(ud, UDM_SETPOS32, 0, c.start);
    RECT r;
    GetWindowRect(ud, &r);
    driver.clickAt(POINT{r.left + 8, c.dir > 0 ? r.top + 3 : r.bottom - 3});
    pump();
    EXPECT_EQ(SendMessageA(ud, UDM_GETPOS32, 0, 0), c.after);
    DestroyWindow(ud);
  }
  HWND plain = make("Edit", "", 0, 30, 10, 100, 60, 20);
  // Without UDS_AUTOBUDDY the buddy has to be named by message. UDS_NOTHOUSANDS drops the comma
  // that the other test expects.
  HWND ud = make(UPDOWN_CLASSA, "", UDS_SETBUDDYINT | UDS_NOTHOUSANDS, 31, 80, 100, 16, 20);
  SendMessageA(ud, UDM_SETBUDDY, reinterpret_cast<WPARAM>(plain), 0);
  SendMessageA(ud, UDM_SETRANGE32, 0, 100000);
  SendMessageA(ud, UDM_SETPOS32, 0, 12345);
  EXPECT_EQ(text(plain), "12345");
  // Changing the base rewrites the buddy's text at once: 12345 is 0x3039.
  SendMessageA(ud, UDM_SETBASE, 16, 0);
  EXPECT_EQ(text(plain), "0x3039");
}

TEST_F(CommonControlTest, TrackbarRangeTicksAndGeometry) {
  HWND tb = make(TRACKBAR_CLASSA, "", TBS_AUTOTICKS, 40, 10, 10, 200, 30);
  EXPECT_EQ(SendMessageA(tb, TBM_GETRANGEMAX, 0, 0), 100);
  EXPECT_EQ(SendMessageA(tb, TBM_GETPAGESIZE, 0, 0), 20);
  SendMessageA(tb, TBM_SETRANGE, FALSE, MAKELPARAM(0, 10));
  EXPECT_EQ(SendMessageA(tb, TBM_GETRANGEMIN, 0, 0), 0);
  EXPECT_EQ(SendMessageA(tb, TBM_GETRANGEMAX, 0, 0), 10);
  EXPECT_EQ(SendMessageA(tb, TBM_GETPAGESIZE, 0, 0), 2);  // a fifth of the range
  EXPECT_EQ(SendMessageA(tb, TBM_GETNUMTICS, 0, 0), 11);  // both ends and every value between
  // Clearing removes the inner ticks only; the two at the ends remain and are still counted.
  SendMessageA(tb, TBM_CLEARTICS, FALSE, 0);
  EXPECT_EQ(SendMessageA(tb, TBM_GETNUMTICS, 0, 0), 2);
  SendMessageA(tb, TBM_SETTICFREQ, 4, 0);
  EXPECT_EQ(SendMessageA(tb, TBM_GETNUMTICS, 0, 0), 4);  // 0, 4, 8, 10
  // TBM_GETTIC counts inner ticks from 0 and leaves out the ends, so index 0 is 4, index 1 is 8
  // and index 2 does not exist.
  EXPECT_EQ(SendMessageA(tb, TBM_GETTIC, 1, 0), 8);
  EXPECT_EQ(SendMessageA(tb, TBM_GETTIC, 2, 0), -1);
  // 11 lies outside the range and is refused. 6 is accepted and sorted between 4 and 8, which
  // moves 8 to index 2.
  EXPECT_FALSE(SendMessageA(tb, TBM_SETTIC, 0, 11));
  EXPECT_TRUE(SendMessageA(tb, TBM_SETTIC, 0, 6));
  EXPECT_EQ(SendMessageA(tb, TBM_GETTIC, 1, 0), 6);

  RECT ch{};
  SendMessageA(tb, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&ch));
  EXPECT_EQ(ch.left, 8);  // half an 11-pixel thumb and 3 pixels
  EXPECT_EQ(ch.right, 192);
  EXPECT_EQ(ch.bottom - ch.top, 4);
  // Tick positions along the channel: left + value * (width - 1) / range.
  for (int i = 0; i < 3; ++i) {
    int value = static_cast<int>(SendMessageA(tb, TBM_GETTIC, static_cast<WPARAM>(i), 0));
    // The channel runs from 8 to 192, 184 wide. With integer division, ticks 4, 6 and 8 land at
    // 81, 117 and 154.
    EXPECT_EQ(SendMessageA(tb, TBM_GETTICPOS, static_cast<WPARAM>(i), 0), 8 + value * 183 / 10) << i;
  }
  EXPECT_EQ(SendMessageA(tb, TBM_GETTICPOS, 3, 0), -1);

  SendMessageA(tb, TBM_SETPOS, TRUE, 5);
  RECT thumb{};
  SendMessageA(tb, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  // 915 / 10 is 91, so the centre is 99 and the 11-pixel thumb starts at 94.
  int centre = 8 + 5 * 183 / 10;
  EXPECT_EQ(thumb.left, centre - 5);
  EXPECT_EQ(thumb.right - thumb.left, 11);
  EXPECT_EQ(thumb.bottom - thumb.top, 21);
  // The thumb is drawn there: face colour inside it, the channel's shadow beside it.
  EXPECT_EQ(pixel(tb, centre, thumb.top + 10), rgb(COLOR_3DFACE));
  EXPECT_EQ(pixel(tb, centre - 30, ch.top), rgb(COLOR_3DSHADOW));
  SendMessageA(tb, TBM_SETPOS, TRUE, 99);
  EXPECT_EQ(SendMessageA(tb, TBM_GETPOS, 0, 0), 10);

  HWND fixed = make(TRACKBAR_CLASSA, "", TBS_FIXEDLENGTH | TBS_NOTICKS | TBS_VERT, 41, 250, 10, 30, 150);
  // On a vertical bar the thumb's length runs across the control, so 15 shows up as its width.
  // TBS_NOTICKS removes the end ticks too, which is why the count is 0.
  SendMessageA(fixed, TBM_SETTHUMBLENGTH, 15, 0);
  EXPECT_EQ(SendMessageA(fixed, TBM_GETTHUMBLENGTH, 0, 0), 15);
  EXPECT_EQ(SendMessageA(fixed, TBM_GETNUMTICS, 0, 0), 0);
  SendMessageA(fixed, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  EXPECT_EQ(thumb.right - thumb.left, 15);
  EXPECT_EQ(thumb.bottom - thumb.top, 8);
}

TEST_F(CommonControlTest, TrackbarKeysClicksAndDragsTellTheParent) {
  HWND tb = make(TRACKBAR_CLASSA, "", 0, 50, 10, 10, 200, 30);
  SendMessageA(tb, TBM_SETRANGE, FALSE, MAKELPARAM(0, 10));
  SendMessageA(tb, TBM_SETPOS, FALSE, 5);
  // The rows share one trackbar, so each position follows from the last. Page keys move by 2, a
  // fifth of the range of 10: 5 goes to 7 and back.
  struct Key {
    int vk;
    int pos;
    std::string code;
  } keys[] = {
      {VK_RIGHT, 6, "hscroll 1 0"}, {VK_LEFT, 5, "hscroll 0 0"}, {VK_NEXT, 7, "hscroll 3 0"},
      {VK_PRIOR, 5, "hscroll 2 0"}, {VK_END, 10, "hscroll 7 0"}, {VK_HOME, 0, "hscroll 6 0"},
      {VK_LEFT, 0, "hscroll 0 0"},  // already at the end: still told
  };
  for (const Key& k : keys) {
    SCOPED_TRACE(k.vk);
    heard.clear();
    driver.keyOn(Target::window(tb), k.vk);
    pump();
    EXPECT_EQ(SendMessageA(tb, TBM_GETPOS, 0, 0), k.pos);
    EXPECT_EQ(heard, (std::vector<std::string>{k.code, "hscroll 8 0"}));
  }

  // A click to the right of the thumb moves it one page.
  heard.clear();
  driver.click(Target::window(tb));  // the centre: value 5, right of the thumb at 0
  pump();
  // One page from 0 is 2; the thumb does not jump to the value under the cursor.
  EXPECT_EQ(SendMessageA(tb, TBM_GETPOS, 0, 0), 2);
  EXPECT_EQ(heard, (std::vector<std::string>{"hscroll 3 0", "hscroll 8 0"}));

  // The thumb dragged from value 2 to value 9.
  heard.clear();
  // The tick formula again, turning a value into a client x: 2 is at 44 and 9 at 172.
  auto at = [](int v) { return 8 + v * 183 / 10; };
  driver.drag(Target::window(tb), POINT{at(2), 10}, POINT{at(9), 12});
  pump();
  EXPECT_EQ(SendMessageA(tb, TBM_GETPOS, 0, 0), 9);
  // Code 5 reports the thumb while it moves, with 5 passed on the way, and code 4 the place where
  // it was dropped. The mouse capture must be released afterwards.
  EXPECT_EQ(heard, (std::vector<std::string>{"hscroll 5 5", "hscroll 5 9", "hscroll 4 9", "hscroll 8 0"}));
  EXPECT_EQ(GetCapture(), nullptr);

  // A vertical bar sends the same kind of codes, but as WM_VSCROLL.
  HWND vert = make(TRACKBAR_CLASSA, "", TBS_VERT, 51, 250, 10, 30, 150);
  heard.clear();
  driver.keyOn(Target::window(vert), VK_DOWN);
  pump();
  EXPECT_EQ(heard, (std::vector<std::string>{"vscroll 1 0", "vscroll 8 0"}));
}

TEST_F(CommonControlTest, MouseTrackingReportsHoverAndLeave) {
  std::vector<std::string> seen;
  HWND w = CreateWindowExA(0, "Recorded", "tracked", WS_POPUP | WS_VISIBLE, 500, 500, 100, 100, nullptr, nullptr,
                           nullptr, nullptr);
  // Replaces the fixture's answer, so heard gets nothing in this test. It captures locals by
  // reference and must not run after the test body; TearDown clears it before destroying the host.
  recorder().answer = [&](HWND h, UINT m, WPARAM, LPARAM lp, LRESULT* r) {
    if (h != w || (m != WM_MOUSEHOVER && m != WM_MOUSELEAVE)) return false;
    seen.push_back((m == WM_MOUSEHOVER ? "hover " + std::to_string(GET_X_LPARAM(lp)) + "," +
                                             std::to_string(GET_Y_LPARAM(lp))
                                       : std::string("leave")) +
                   " at " + std::to_string(win32::ui::virtualNow()));
    *r = 0;
    return true;
  };
  driver.moveMouse(POINT{520, 530});
  pump();
  uint64_t start = win32::ui::virtualNow();
  TRACKMOUSEEVENT tme{sizeof tme, TME_HOVER | TME_LEAVE, w, 200};
  ASSERT_TRUE(TrackMouseEvent(&tme));
  // TME_QUERY starts nothing: it fills the structure with the tracking now in force, so the null
  // window and zero time given here must be overwritten.
  TRACKMOUSEEVENT query{sizeof query, TME_QUERY, nullptr, 0};
  ASSERT_TRUE(TrackMouseEvent(&query));
  EXPECT_EQ(query.hwndTrack, w);
  EXPECT_EQ(query.dwFlags, TME_HOVER | TME_LEAVE);
  EXPECT_EQ(query.dwHoverTime, 200u);

  // Waiting 300 lets the 200 hover time run out before the mouse leaves. The quit message comes
  // last and ends the loop below.
  driver.advance(300).moveMouse(POINT{700, 700}).advance(100).run([] { PostQuitMessage(0); });
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0)) DispatchMessageA(&m);
  ASSERT_EQ(seen.size(), 2u);
  // The window is at 500,500, so the cursor at 520,530 is 20,30 in client coordinates. The leave
  // is checked without its time.
  EXPECT_EQ(seen[0], "hover 20,30 at " + std::to_string(start + 200));
  EXPECT_EQ(seen[1].substr(0, 5), "leave");

  // Tracking a window the cursor is not in reports leaving at once; a bad size is refused.
  seen.clear();
  // The cursor is still at 700,700, outside the window.
  ASSERT_TRUE(TrackMouseEvent(&tme));
  pump();
  EXPECT_EQ(seen.size(), 1u);
  TRACKMOUSEEVENT bad{4, TME_LEAVE, w, 0};
  EXPECT_FALSE(TrackMouseEvent(&bad));
  DestroyWindow(w);
}

}  // namespace
