// The text form of the driver's scripts: what each line does to a dialog and
// its message boxes, and the lines that do not parse.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "win32/msgbox.h"
#include "win32/ui/all.h"
#include "win32/ui/driver.h"
#include "win32/ui/template.h"

using win32::ui::DialogItem;
using win32::ui::DialogTemplate;
using win32::ui::NameOrOrdinal;

namespace {

// What scriptProc saw during one dialog. It lives in the global g_script, so the tests can read it
// after the dialog has gone.
struct ScriptLog {
  std::vector<std::string> events;
  std::string edit;
  std::vector<int> listSelections;
  uint64_t clockAtClose = 0;
};
ScriptLog g_script;

DialogItem scriptItem(int id, WORD cls, const char* title, DWORD style, int16_t x, int16_t y) {
  DialogItem i;
  i.id = id;
  i.cls = NameOrOrdinal::number(cls);
  i.title = NameOrOrdinal::of(title);
  // Every item starts out visible and as a tab stop, the label included; the one hidden button has
  // its WS_VISIBLE taken off afterwards.
  i.style = style | WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  i.x = x;
  i.y = y;
  i.cx = 60;
  // Class 0x83 is the list box, which needs room for several rows; the other controls are one line
  // high.
  i.cy = cls == 0x83 ? 40 : 14;
  return i;
}

std::vector<uint8_t> scriptTemplate() {
  DialogTemplate t;
  t.style = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.cx = 200;
  t.cy = 120;
  t.title = "Script Target";
  t.pointSize = 8;
  t.face = "MS Sans Serif";
  // A hidden button of the same text before the one shown; the list box
  // after its label.
  DialogItem hidden = scriptItem(1004, 0x80, "Ask", BS_PUSHBUTTON, 10, 50);
  hidden.style &= ~static_cast<DWORD>(WS_VISIBLE);
  t.items = {scriptItem(1001, 0x81, "", ES_AUTOHSCROLL | WS_BORDER, 10, 10), hidden,
             scriptItem(1002, 0x80, "Ask", BS_PUSHBUTTON, 10, 30),
             scriptItem(1005, 0x82, "&Colours:", SS_LEFT, 80, 2),
             scriptItem(1003, 0x83, "", LBS_NOTIFY | WS_BORDER, 80, 12)};
  return win32::ui::writeDialogTemplate(t);
}

// Notes what the script's actions cause. No button ends this dialog: only WM_CLOSE does, with the
// result 5, so a script that does not close the window leaves the loop waiting.
INT_PTR CALLBACK scriptProc(HWND h, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      // The list is not sorted, so the indices follow this order: red 0, green 1, blue 2.
      for (const char* item : {"red", "green", "blue"}) SendDlgItemMessageA(h, 1003, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wp) == 1004 && HIWORD(wp) == BN_CLICKED) g_script.events.push_back("hidden button");
      if (LOWORD(wp) == 1002 && HIWORD(wp) == BN_CLICKED) {
        // The box runs its own loop inside the click's handling, and the script's next answer line
        // ends it. The event is recorded only after that.
        const int answer = MessageBoxA(h, "Go on?", "Question", MB_YESNO);
        g_script.events.push_back(answer == IDYES ? "yes" : answer == IDNO ? "no" : "other");
      }
      // The list box sends LBN_SELCHANGE because the template gives it LBS_NOTIFY.
      if (LOWORD(wp) == 1003 && HIWORD(wp) == LBN_SELCHANGE)
        g_script.listSelections.push_back(static_cast<int>(SendDlgItemMessageA(h, 1003, LB_GETCURSEL, 0, 0)));
      return TRUE;
    case WM_KEYDOWN:
      return FALSE;
    case WM_CLOSE: {
      char text[64] = {};
      // The text is read while the edit control still exists, and the clock is taken before the
      // dialog ends.
      GetDlgItemTextA(h, 1001, text, sizeof text);
      g_script.edit = text;
      g_script.clockAtClose = win32::ui::virtualNow();
      EndDialog(h, 5);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

INT_PTR runScriptDialog() {
  // The template bytes are held in a local so that they last through the whole modal call.
  const std::vector<uint8_t> tmpl = scriptTemplate();
  return DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(tmpl.data()), nullptr, scriptProc, 0);
}

// Checks only the eight signature bytes. A file that is missing or shorter than that answers
// false.
bool isPng(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char head[8] = {};
  const bool ok = std::fread(head, 1, 8, f) == 8 && png_sig_cmp(head, 0, 8) == 0;
  std::fclose(f);
  return ok;
}

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // g_script and the message box transcript belong to the process, so entries of an earlier test
    // would otherwise show up in this one.
    g_script = ScriptLog();
    win32::resetMessageBoxes();
    driver.setStallGrace(20);
  }
  win32::ui::Driver driver;
};

}  // namespace

TEST_F(ScriptTest, EachLineIsOneActionOnTheDialogAndItsBoxes) {
  // The process id in the name keeps test runs that go on at the same time from writing the same
  // picture.
  const std::string picture = (std::filesystem::temp_directory_path() /
                               ("script_test_" + std::to_string(getpid()) + ".png")).string();
  // Inside a quoted text two quotes stand for one, so the first line types: scan "demo". A #
  // outside quotes and after a space starts a comment, while #1001 is a control id.
  const std::string script =
      "# a comment line, then a blank one\n"
      "\n"
      "type #1001 \"scan \"\"demo\"\"\"   # the text keeps its quotes\n"
      "key Home #1001\n"
      "key Delete\n"
      "type #1001 in \"Script Target\" \"hello\"\n"
      "select #1003 \"blue\"\n"
      "select \"Colours:\" \"green\"   # the list box its label names\n"
      "click \"Ask\"                     # the button shown, not the hidden one\n"
      "answer No\n"
      "click #1002 in active\n"
      "ANSWER yes\n"
      "save window \"Script Target\" \"" + picture + "\"\n"
      "advance 1500\n"
      "close window active\n";
  // Fifteen lines, less the comment and the blank one, make thirteen actions.
  EXPECT_EQ(win32::ui::queueScript(driver, script), 13u);
  const uint64_t start = win32::ui::virtualNow();
  EXPECT_EQ(runScriptDialog(), 5);
  EXPECT_EQ(driver.pending(), 0u);
  EXPECT_EQ(g_script.edit, "hellocan \"demo\"");  // Home, Delete, then typed at the start
  // "blue" is index 2 and "green" index 1, each recorded through its own selection notification.
  EXPECT_EQ(g_script.listSelections, (std::vector<int>{2, 1}));
  EXPECT_EQ(g_script.events, (std::vector<std::string>{"no", "yes"}));
  // A lower bound, since the advance line accounts for 1500 and the clock may move at other points
  // as well.
  EXPECT_GE(g_script.clockAtClose - start, 1500u);
  EXPECT_TRUE(isPng(picture));
  std::remove(picture.c_str());
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].answer, IDNO);
  EXPECT_EQ(boxes[1].answer, IDYES);
}

// The text is typed, but no line closes the window, so the loop finds the queue empty. The
// StallError comes out through the modal dialog call.
TEST_F(ScriptTest, AScriptThatEndsWhileTheDialogWaitsStalls) {
  win32::ui::queueScript(driver, "type #1001 \"x\"\n");
  EXPECT_THROW(runScriptDialog(), win32::ui::StallError);
}

// Code between the loop and the program may swallow the stall (a driver's
// entry turns every exception into an error code); the driver still tells
// the first one, and a stall after it (the error box that follows, say)
// does not replace it.
TEST_F(ScriptTest, TheFirstStallIsKnownAfterTheCodeAroundTheLoopSwallowedIt) {
  // Stands for the code around the loop: -1 means an exception was swallowed, 5 that the dialog
  // was closed normally.
  auto swallowed = [] {
    try {
      return runScriptDialog();
    } catch (...) {
      return INT_PTR{-1};
    }
  };
  const struct {
    const char* script;
    const char* first;  // the start of the first stall's text, or "" for none
  } cases[] = {
      {"click #9999\n", "no control 9999 in "},
      {"click #1002\nanswer Yes\n", "a message loop waits with nothing queued"},
      {"click \"Ask\"\nanswer Yes\nclose window active\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // Drops actions left from the case before and also forgets its first stall, as the next line
    // checks.
    driver.clearActions();
    EXPECT_EQ(driver.firstStall(), "");
    win32::ui::queueScript(driver, c.script);
    // An empty first text marks the case whose script runs to the end and closes the dialog.
    EXPECT_EQ(swallowed(), *c.first ? -1 : 5);
    if (!*c.first) {
      EXPECT_EQ(driver.firstStall(), "");
      continue;
    }
    // rfind from position 0 answers 0 only if the text starts with c.first.
    EXPECT_EQ(driver.firstStall().rfind(c.first, 0), 0u) << driver.firstStall();
    EXPECT_NE(driver.firstStall().find("Script Target"), std::string::npos) << driver.firstStall();
    // A second stall: the next dialog finds nothing queued.
    const std::string first = driver.firstStall();
    ASSERT_EQ(swallowed(), -1);
    EXPECT_EQ(driver.firstStall(), first);
  }
}

TEST_F(ScriptTest, ALineThatDoesNotParseNamesItsLineAndQueuesNothing) {
  const struct {
    const char* script;
    const char* error;
  } cases[] = {
      {"click #1002\njump #3\n", "line 2: unknown action \"jump\""},
      {"click Ask\n", "line 1: expected a control (#id or \"text\") or window, not \"Ask\""},
      {"type #1001 hello\n", "line 1: expected the text to type in double quotes"},
      {"type #1001 \"open\n", "line 1: a text without its closing quote"},
      {"key Hyper+A\n", "line 1: unknown modifier \"Hyper\""},
      {"key Banana\n", "line 1: unknown key \"Banana\""},
      {"answer Maybe\n", "line 1: unknown button \"Maybe\""},
      {"advance soon\n", "line 1: expected milliseconds, not \"soon\""},
      {"advance -5\n", "line 1: the clock cannot go back"},
      {"close window active now\n", "line 1: unexpected \"now\" at the end"},
      {"click #12x\n", "line 1: \"#12x\" is not a control id"},
      {"save window active\n", "line 1: expected the picture's file name in double quotes"},
      {"click \"OK\" in\n", "line 1: expected a window's caption or class, or active, in double quotes"},
      {"\"click\" #1\n", "line 1: a line starts with an action, not a text"},
      {"tab Layout\n", "line 1: expected a tab's text in double quotes"},
      {"tab \"Layout\" in\n", "line 1: expected a window's caption or class, or active, in double quotes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    try {
      win32::ui::queueScript(driver, c.script);
      ADD_FAILURE() << "no error";
    } catch (const win32::ui::ScriptError& e) {
      // The whole message is compared, so a change to the parser's wording has to be made in this
      // table too.
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_EQ(driver.pending(), 0u);
  }
  const std::string missing = "/nonexistent/script.txt";
  EXPECT_THROW(win32::ui::queueScriptFile(driver, missing), win32::ui::ScriptError);
}
