// The sheet and error dialogs, driven as a user drives them by the window
// system's test driver on its virtual clock, against the scripted driver;
// each dialog is also saved as a picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "applib/dialogtest.h"
#include "batchscan/batchscan.h"
#include "fakedriver.h"
#include "win32/msgbox.h"
#include "win32/time.h"
#include "win32/ui/all.h"
#include "win32/ui/driver.h"
#include "win32/ui/shell.h"

namespace {

using win32::ui::Target;

// Runs the modal dialogs from one thread by queueing the user's steps first and then making the
// call that opens the dialog. The queued clicks, keys, clock advances and lambdas play while that
// call waits, and the lambdas copy control states into locals, since the window is gone once the
// call returns. Expectations then compare those locals, the job's fields, the values sent to the
// fake driver and the record of message boxes. The fixture gives each test a new job, parent
// window and fake driver. A step queued after the opening call would come too late for that
// dialog.
constexpr char kTitle[] = "Batch Scan";

// The lookup is by title, so it depends on SetUp giving the job this same title. The sheet and
// error dialogs are both found this way, and the handle is fetched anew for each query because
// dialogs come and go within a test.
HWND dialogWindow() { return win32::ui::findTopLevel(kTitle); }

std::string textOf(int id) {
  char text[512] = {};
  GetDlgItemTextA(dialogWindow(), id, text, sizeof text);
  return text;
}

bool enabled(int id) { return IsWindowEnabled(GetDlgItem(dialogWindow(), id)) != FALSE; }
bool visible(int id) { return IsWindowVisible(GetDlgItem(dialogWindow(), id)) != FALSE; }
bool checked(int id) { return IsDlgButtonChecked(dialogWindow(), id) == BST_CHECKED; }

std::vector<std::string> comboEntries(int id) { return applib::test::comboEntries(GetDlgItem(dialogWindow(), id)); }

// CB_GETCURSEL answers a negative index when nothing is selected. The marker text keeps that case
// apart from an entry whose text is empty.
std::string comboSelection(int id) {
  HWND combo = GetDlgItem(dialogWindow(), id);
  const int i = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
  if (i < 0) return "<none>";
  char text[256] = {};
  SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
  return text;
}

int windowHeight() {
  RECT r;
  GetWindowRect(dialogWindow(), &r);
  return r.bottom - r.top;
}

// The job is created on drv.record, so the fake driver is a member that lives until after TearDown
// has freed the job. Tests change drv directly, before a dialog or from a queued step, to decide
// what the next driver call answers.
class BatchDialogs : public ::testing::Test {
 protected:
  win32::ui::Driver driver;
  FakeDriver drv;
  HWND parent = nullptr;
  VyxslJob* job = nullptr;
  std::string folder;

  void SetUp() override {
    driver.setStallGrace(20);
    // The message box and help records are shared by the whole process, so they are cleared here
    // to let a test count only its own entries.
    win32::resetMessageBoxes();
    win32::ui::resetHelpShellRecord();
    // The position and size put the centre at (100 + 800 / 2, 100 + 600 / 2) = (500, 400), the
    // point the mouse test moves to.
    parent = CreateWindowExA(0, "STATIC", "Scan Application", WS_POPUP | WS_VISIBLE, 100, 100, 800, 600, nullptr,
                             nullptr, nullptr, nullptr);
    job = VyxslCreateJob(&drv.record, parent);
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(VyxslTagSet(job, VYXSL_TITLE, reinterpret_cast<intptr_t>(kTitle)), 0);
    // Seven detection values give the separator list its seven entries. Tests that need more paper
    // sources replace the scan type choices themselves.
    drv.choices[kDetectTag] = {0, 1, 2, 3, 4, 5, 6};
    drv.choices[kScanAheadTag] = {0, 1};
    const char* root = std::getenv("VYX_ROOT");
    folder = root ? root : ".";
  }
  void TearDown() override {
    // The job goes first because it was created with the parent's handle.
    VyxslFreeJob(job);
    DestroyWindow(parent);
    win32::resetMessageBoxes();
  }
  // A picture of the open dialog, checked to be a PNG file.
  void picture(const std::string& name) {
    // This too only queues a step, so it must be called before the dialog opens, at the point in
    // the sequence where the picture is wanted.
    applib::test::picture(driver, Target::topLevel(kTitle), folder + "/" + name + ".png");
  }
};

TEST_F(BatchDialogs, TheFirstStackShowsTheOptionsAndStartsWithAllSheets) {
  drv.paper = true;
  drv.values[kDetectTag] = 0;
  drv.values[kScanAheadTag] = 1;
  ASSERT_EQ(VyxslStartJob(job), 0);
  std::string name, front, start, batch;
  std::vector<std::string> sources, separators;
  // backEnabled and pagesEnabled start true because false is expected, and all, sourceEnabled and
  // ahead start false because true is expected. If the reading step did not run, these checks
  // would fail.
  bool all = false, backShown = true, backEnabled = true, pagesEnabled = true, sourceEnabled = false, ahead = false;
  std::string record;
  driver.run([&] {
    name = textOf(108);
    front = textOf(103);
    start = textOf(111);
    batch = textOf(121);
    sources = comboEntries(110);
    separators = comboEntries(115);
    all = checked(112);
    backShown = visible(104);
    backEnabled = enabled(104);
    pagesEnabled = enabled(119);
    sourceEnabled = enabled(110);
    ahead = checked(116);
    record = textOf(122);
  });
  picture("sheet_options");
  // The chosen text is entry 4 of the list, counted from 0, and the detection choices are 0 to 6
  // in order, so the driver must receive 4. The click on 111 comes last because it ends the
  // dialog.
  driver.select(Target::item(115), "Detect and Skip Separator, Stop Scanning").click(Target::item(111));
  // With the default sheet dialog: pages left -1 and auto start 0.
  EXPECT_EQ(VyxslPagePrepare(job), 1);
  EXPECT_EQ(name, "Vyx Test Scanner");
  EXPECT_EQ(front, "&Front of sheet 1");
  EXPECT_EQ(start, "&Start Scanning");
  EXPECT_EQ(batch, "1");
  EXPECT_EQ(sources, (std::vector<std::string>{"Feeder"}));
  EXPECT_EQ(separators.size(), 7u);
  EXPECT_EQ(separators[4], "Detect and Skip Separator, Stop Scanning");
  EXPECT_TRUE(all);
  EXPECT_TRUE(backShown);
  EXPECT_FALSE(backEnabled);  // the next front is the first sheet of the stack
  EXPECT_FALSE(pagesEnabled);
  EXPECT_TRUE(sourceEnabled);  // page 1: the options are open
  EXPECT_TRUE(ahead);
  EXPECT_FALSE(record.empty());
  // The record's value is not fixed, so only its form is checked: digits and minus signs.
  EXPECT_EQ(record.find_first_not_of("-0123456789"), std::string::npos);
  // Continue sent the choices: all sheets, the scan type, the separator kind.
  EXPECT_EQ(drv.values[kMaxPagesTag], 0);
  EXPECT_EQ(drv.values[kScanAheadTag], 1);
  EXPECT_EQ(drv.values[kDetectTag], 4);
  EXPECT_EQ(drv.values[kScanTypeTag], 3);
  EXPECT_EQ(job->pagesLeft, -1);
  EXPECT_EQ(job->pageNumber, 1);
}

TEST_F(BatchDialogs, APageCountOutsideTheRulesIsRefused) {
  struct Case {
    const char* source;  // paper source chosen
    const char* typed;   // into the number box ("" clears it)
    const char* message;
  };
  // The first two rows lie just outside the range 1 to 9999, the next two do not form a number,
  // and 3 is in range but odd, which double sided scanning refuses.
  const Case cases[] = {
      {"Feeder (single sided)", "0", "The number of pages must be between 1 and 9999."},
      {"Feeder (single sided)", "10000", "The number of pages must be between 1 and 9999."},
      {"Feeder (single sided)", "", "You must enter a number in the sheet count box before continuing."},
      {"Feeder (single sided)", "12x", "You must enter a number in the sheet count box before continuing."},
      {"Feeder (double sided)", "3", "Page count must be an even number when scanning in duplex mode."},
  };
  // With two scan types the sources carry their sides in the name: 3 is the single sided feeder
  // and 4 the double sided one.
  drv.choices[kScanTypeTag] = {3, 4};
  drv.paper = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    win32::resetMessageBoxes();
    // The refusal opens a message box inside the click on 111, so its answer has to be queued
    // beforehand.
    win32::queueMessageBoxAnswer(IDOK);
    bool stillOpen = false, focusInBox = false;
    // Item 113 selects scanning by count, so it is clicked before anything goes into the number
    // box 119.
    driver.select(Target::item(110), c.source).click(Target::item(113));
    if (*c.typed)
      driver.type(Target::item(119), c.typed);
    else
      driver.keyOn(Target::item(119), VK_DELETE);
    driver.click(Target::item(111)).run([&] {
      stillOpen = dialogWindow() != nullptr;
      focusInBox = GetFocus() == GetDlgItem(dialogWindow(), 119);
    });
    // The refused dialog is still open, and this click on Stop is what lets the call return, with
    // 2.
    driver.click(Target::item(117));
    EXPECT_EQ(VyxslSheetDlg(job), 2);
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(focusInBox);
    const auto boxes = win32::messageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Page Count Error");
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    // Stop set the scan type back to the one the dialog started with.
    EXPECT_EQ(drv.values[kScanTypeTag], 3);
  }
  // An even count in duplex goes through.
  driver.select(Target::item(110), "Feeder (double sided)").click(Target::item(113)).type(Target::item(119), "4");
  driver.click(Target::item(111));
  EXPECT_EQ(VyxslSheetDlg(job), 1);
  EXPECT_EQ(job->pagesLeft, 4);
  EXPECT_EQ(drv.values[kMaxPagesTag], 4);
  EXPECT_EQ(drv.values[kScanTypeTag], 4);
}

TEST_F(BatchDialogs, PollingContinuesOnTheSecondTickThatFindsPaper) {
  // The interval is in tenths of a second, so 5 means a tick every 500 ms.
  ASSERT_EQ(VyxslTagSet(job, VYXSL_STARTPOLL, 5), 0);
  std::vector<bool> open;
  auto note = [&] { open.push_back(dialogWindow() != nullptr); };
  driver.advance(500).run(note);                            // no paper
  driver.run([&] { drv.paper = true; }).advance(500).run(note);  // first tick with paper
  driver.advance(500);                                      // second: Continue is posted
  // The ticks fall at 500 ms without paper, 1000 ms with paper and 1500 ms with paper again. The
  // dialog is open after the first two and continues on the third.
  EXPECT_EQ(VyxslSheetDlg(job), 1);
  EXPECT_EQ(open, (std::vector<bool>{true, true}));
  EXPECT_EQ(job->pagesLeft, -1);
  EXPECT_EQ(job->feederInUse, 1);
  // A tick without paper between two with paper starts the count again.
  drv.stackAnswers = {2, 1};  // paper, none, then paper again (drv.paper)
  open.clear();
  driver.advance(500).run(note).advance(500).run(note).advance(500).run(note).advance(500);
  EXPECT_EQ(VyxslSheetDlg(job), 1);
  EXPECT_EQ(open, (std::vector<bool>{true, true, true}));
}

TEST_F(BatchDialogs, AutoDoneStopsAfterThirtyQuietSecondsAndInputRestartsTheCount) {
  // Also tenths of a second: 300 is 30 seconds.
  ASSERT_EQ(VyxslTagSet(job, VYXSL_AUTODONE, 300), 0);
  enum class Input { None, Key, Mouse };
  for (Input input : {Input::None, Input::Key, Input::Mouse}) {
    SCOPED_TRACE(static_cast<int>(input));
    bool openAt29 = false, openAt49 = false;
    // Without input the dialog ends at 20000 + 9000 + 1000 = 30000 ms. Input at 20000 ms moves the
    // end to 20000 + 30000 = 50000 ms, so the dialog must still be open at 29000 and at 49000 ms.
    driver.advance(20000);
    if (input == Input::Key) driver.key(VK_SHIFT);
    // The dialog is centred over the parent window, whose centre is (500, 400).
    if (input == Input::Mouse) driver.moveMouse(POINT{500, 400});
    driver.advance(9000).run([&] { openAt29 = dialogWindow() != nullptr; });
    if (input != Input::None) driver.advance(20000).run([&] { openAt49 = dialogWindow() != nullptr; });
    driver.advance(1000);
    // The advances above are only queued and run inside the dialog, so reading the clock here
    // gives the moment it opens.
    const uint64_t start = win32::ui::virtualNow();
    EXPECT_EQ(VyxslSheetDlg(job), 2);
    const uint64_t took = win32::ui::virtualNow() - start;
    EXPECT_TRUE(openAt29);
    // openAt49 is set only in the runs with input, so it is checked only there.
    if (input == Input::None) {
      EXPECT_EQ(took, 30000u);
    } else {
      EXPECT_TRUE(openAt49);
      EXPECT_EQ(took, 50000u);
    }
  }
}

// A sheet dialog opened inside another shares the input hook of the thread:
// one hook while either runs, none once both are gone.
TEST_F(BatchDialogs, ASheetDialogInsideAnotherSharesTheInputHook) {
  ASSERT_EQ(win32::ui::hookCount(WH_GETMESSAGE), 0u);
  VyxslJob* inner = VyxslCreateJob(&drv.record, parent);
  ASSERT_NE(inner, nullptr);
  ASSERT_EQ(VyxslTagSet(inner, VYXSL_TITLE, reinterpret_cast<intptr_t>(kTitle)), 0);
  // The outer dialog waits 60 seconds and the inner one 30, so the inner one ends first and the
  // hook can be counted again while the outer one still runs.
  ASSERT_EQ(VyxslTagSet(job, VYXSL_AUTODONE, 600), 0);
  ASSERT_EQ(VyxslTagSet(inner, VYXSL_AUTODONE, 300), 0);
  int32_t innerResult = 0;
  size_t outerAlone = 0, both = 0, outerAgain = 0;
  // This step opens the second dialog and does not return until that dialog closes. The steps
  // queued after it therefore play inside the inner dialog, which is how the next lambda can count
  // the hooks while both are open.
  driver.advance(1000).run([&] {
    outerAlone = win32::ui::hookCount(WH_GETMESSAGE);
    innerResult = VyxslSheetDlg(inner);
    outerAgain = win32::ui::hookCount(WH_GETMESSAGE);
  });
  driver.advance(1000).run([&] { both = win32::ui::hookCount(WH_GETMESSAGE); });
  // Long enough for both limits: the inner dialog times out during this advance, the outer lambda
  // then finishes, and the outer dialog times out as well.
  driver.advance(70000);
  EXPECT_EQ(VyxslSheetDlg(job), 2);
  EXPECT_EQ(innerResult, 2);
  EXPECT_EQ(outerAlone, 1u);
  EXPECT_EQ(both, 1u);
  EXPECT_EQ(outerAgain, 1u) << "the outer dialog keeps its hook";
  EXPECT_EQ(win32::ui::hookCount(WH_GETMESSAGE), 0u) << "no hook outlives the dialogs";
  // The fixture frees only its own job.
  VyxslFreeJob(inner);
}

TEST_F(BatchDialogs, RatesAreImagesPerMinuteWithoutOverflow) {
  // 1000 pages in ten minutes overall, 1000 in five since the last stack.
  const uint32_t now = GetTickCount();
  // 1000 pages in 600000 ms is 100 a minute, and in 300000 ms it is 200. Scaled to hundredths in
  // whole numbers the product is 1000 * 60000 * 100 = 6000000000, more than 32 bits hold, so a
  // calculation of that width would show a wrong rate.
  job->pagesTotal = 1000;
  job->pagesSinceDialog = 1000;
  job->batchStartTime = now - 600000;
  job->dialogClosedTime = now - 300000;
  std::string overall, last;
  driver.run([&] {
    overall = textOf(128);
    last = textOf(126);
  }).click(Target::item(117));
  EXPECT_EQ(VyxslSheetDlg(job), 2);
  EXPECT_EQ(overall, "100.00");
  EXPECT_EQ(last, "200.00");
  // Closing the dialog starts a new count for the next stack, even when the answer was Stop.
  EXPECT_EQ(job->pagesSinceDialog, 0);
  // Seven pages in three minutes: two decimals.
  job->pagesTotal = 7;
  job->batchStartTime = GetTickCount() - 180000;
  driver.run([&] { overall = textOf(128); }).click(Target::item(117));
  EXPECT_EQ(VyxslSheetDlg(job), 2);
  EXPECT_EQ(overall, "2.33");
}

TEST_F(BatchDialogs, ALaterStackHidesTheOptionsUntilAsked) {
  // A page number other than 1 makes this a later stack, which opens the dialog short, with the
  // paper source disabled.
  job->pageNumber = 4;
  job->nextFront = 4;
  drv.paper = true;
  int fullHeight = 0, shortHeight = 0, openHeight = 0;
  bool sourceBefore = true, sourceAfter = false, optionsAfter = true;
  std::string start;
  driver.run([&] {
    shortHeight = windowHeight();
    sourceBefore = enabled(110);
    start = textOf(111);
  });
  picture("sheet_short");
  // Item 124 unfolds the options: the window grows, the source becomes available and the button
  // itself is disabled, as there is nothing left to unfold.
  driver.click(Target::item(124)).run([&] {
    openHeight = windowHeight();
    sourceAfter = enabled(110);
    optionsAfter = enabled(124);
  });
  driver.click(Target::item(117));
  EXPECT_EQ(VyxslSheetDlg(job), 2);
  // The template's full height.
  fullHeight = openHeight;
  // The margin of 100 pixels shows that a whole part of the dialog was folded away, without tying
  // the test to the exact layout.
  EXPECT_LT(shortHeight, fullHeight - 100);
  EXPECT_FALSE(sourceBefore);
  EXPECT_TRUE(sourceAfter);
  EXPECT_FALSE(optionsAfter);
  EXPECT_EQ(start, "Continue &Scanning");
}

TEST_F(BatchDialogs, TheBacksOfATurnedStackAreCountedAndKept) {
  // Fronts 1 to 5 scanned: the backs come next, from the back of sheet 5.
  job->pageNumber = -5;
  job->nextFront = 6;
  job->pagesLeft = 0;
  drv.paper = true;
  std::string backText, count;
  bool backChecked = false;
  driver.run([&] {
    backText = textOf(104);
    count = textOf(119);
    backChecked = checked(104);
  }).click(Target::item(111));
  EXPECT_EQ(VyxslSheetDlg(job), 1);
  EXPECT_EQ(backText, "&Back of sheet 5");
  EXPECT_EQ(count, "5");
  EXPECT_TRUE(backChecked);
  EXPECT_EQ(job->pageNumber, -5);
  EXPECT_EQ(job->pagesLeft, 5);
}

TEST_F(BatchDialogs, AnEmptyFeederAsksForPaperAndCancelReturnsToTheSettings) {
  drv.paper = false;
  // The answers are used in order: Cancel for the first click on 111, which returns to the dialog,
  // and OK for the second.
  win32::queueMessageBoxAnswer(IDCANCEL);
  win32::queueMessageBoxAnswer(IDOK);
  bool open = false, sourceEnabled = false;
  int focus = 0;
  driver.click(Target::item(111)).run([&] {
    open = dialogWindow() != nullptr;
    focus = GetDlgCtrlID(GetFocus());
    sourceEnabled = enabled(110);
  });
  // The answers are set from a step so that the first click does not use them up. On the second
  // click 1 reports an empty feeder and brings up the box; after OK the check is repeated, 2
  // reports paper and scanning starts.
  driver.run([&] { drv.stackAnswers = {1, 2}; }).click(Target::item(111));
  EXPECT_EQ(VyxslSheetDlg(job), 1);
  EXPECT_TRUE(open);
  EXPECT_EQ(focus, 110);  // the options, at the paper source
  EXPECT_TRUE(sourceEnabled);
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Paper Source Problem");
  EXPECT_EQ(boxes[0].text, "Add pages to the feeder and select 'OK' to begin scanning. Select 'Cancel' to change settings.");
  // The low four bits of the type hold the button set, so the mask leaves the icon out of the
  // comparison.
  EXPECT_EQ(boxes[0].type & 0xF, static_cast<UINT>(MB_OKCANCEL));
}

TEST_F(BatchDialogs, WithoutAParentOrWithAFailingDriverNoDialogIsShown) {
  ASSERT_EQ(VyxslTagSet(job, VYXSL_PARENT, 0), 0);
  // No steps are queued in this test, because each of these calls has to return without waiting
  // for a user.
  EXPECT_EQ(VyxslSheetDlg(job), -8);
  ASSERT_EQ(VyxslTagSet(job, VYXSL_PARENT, reinterpret_cast<intptr_t>(parent)), 0);
  drv.failures["get 1283"] = VYX_ERR_TIMEOUT;
  EXPECT_EQ(VyxslSheetDlg(job), -3);
  EXPECT_EQ(job->status, -3);
  EXPECT_EQ(job->driverError, VYX_ERR_TIMEOUT);
  // The driver's name cannot be read: the dialog ends at once.
  drv.failures.clear();
  // The failed call left -3 in the job, so the status is cleared before the next failure is tried.
  job->status = 0;
  drv.failures["name"] = VYX_ERR_NOTFOUND;
  EXPECT_EQ(VyxslSheetDlg(job), -3);
  EXPECT_EQ(job->driverError, VYX_ERR_NOTFOUND);
}

TEST_F(BatchDialogs, PaperSourcesListTheScannersSidesAndSwitchToTheFlatbed) {
  drv.values[kFeederTag] = 0x10003;
  // The list does not follow the order of the scan types: "Flatbed" stands first but sends 2,
  // while the feeder entries send 3 and 4.
  drv.choices[kScanTypeTag] = {1, 2, 3, 4};
  drv.paper = false;
  std::vector<std::string> sources;
  std::string selected;
  bool allAfter = true, pagesAfter = true;
  driver.run([&] {
    sources = comboEntries(110);
    selected = comboSelection(110);
  });
  // A flatbed holds one page, so choosing it disables both the "all sheets" choice and the number
  // box, and pagesLeft becomes 1.
  driver.select(Target::item(110), "Flatbed").run([&] {
    allAfter = enabled(112);
    pagesAfter = enabled(119);
  });
  driver.click(Target::item(111));
  EXPECT_EQ(VyxslSheetDlg(job), 1);
  EXPECT_EQ(sources, (std::vector<std::string>{"Flatbed", "Feeder (single sided)", "Feeder (double sided)",
                                               "Flatbed Transparency"}));
  EXPECT_EQ(selected, "Feeder (single sided)");
  EXPECT_FALSE(allAfter);
  EXPECT_FALSE(pagesAfter);
  // The flatbed among the choices: one check, no question about the feeder.
  EXPECT_TRUE(win32::messageBoxTranscript().empty());
  EXPECT_EQ(drv.values[kScanTypeTag], 2);
  EXPECT_EQ(job->feederInUse, 0);
  EXPECT_EQ(job->pagesLeft, 1);
  // A flatbed the driver does not list: paper in the feeder is in the way.
  drv.choices[kScanTypeTag] = {3};
  drv.values[kFeederTag] = 0x10003;
  // The first check finds paper (2) and brings up the request to remove it. After OK the second
  // check finds none (1), and the scan goes ahead.
  drv.stackAnswers = {2, 1};
  win32::queueMessageBoxAnswer(IDOK);
  driver.click(Target::item(111));
  EXPECT_EQ(VyxslSheetDlg(job), 1);
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "Remove pages in feeder to scan from the flatbed. Select 'OK' to continue or 'Cancel' to change settings.");
}

TEST_F(BatchDialogs, HelpOpensTheJobsHelpFileAtItsContext) {
  bool shown = false;
  ASSERT_EQ(VyxslTagSet(job, VYXSL_HELPFILE, reinterpret_cast<intptr_t>("batch.hlp")), 0);
  ASSERT_EQ(VyxslTagSet(job, VYXSL_HELPCONTEXT, 42), 0);
  // Help leaves the dialog open, so a click on Stop is still needed to end the call.
  driver.run([&] { shown = visible(120); }).click(Target::item(120)).click(Target::item(117));
  EXPECT_EQ(VyxslSheetDlg(job), 2);
  EXPECT_TRUE(shown);
  const auto calls = win32::ui::helpShellRecord();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].call, "WinHelp");
  EXPECT_EQ(calls[0].file, "batch.hlp");
  EXPECT_EQ(calls[0].command, static_cast<UINT>(HELP_CONTEXT));
  EXPECT_EQ(calls[0].data, 42u);
  // The help window is opened for the job's parent, not for the dialog.
  EXPECT_EQ(calls[0].hwnd, parent);
}

TEST_F(BatchDialogs, PaperLoadedForANewStackContinuesWithoutTheDialog) {
  // Auto start 1 reaches the level of a one-sided feeder; the last check
  // found paper.
  drv.paper = true;
  job->autoStart = 1;
  job->pagePresent = 1;
  EXPECT_EQ(VyxslSheetDlg(job), 1);
  EXPECT_EQ(job->pagesLeft, -1);
  // Opening the dialog reads the driver's name, so no such call means that it was not opened.
  EXPECT_EQ(drv.callsStarting("name").size(), 0u);  // no dialog
  // The check fails: the driver's error comes back as status -3.
  drv.stackAnswers = {VYX_ERR_PAPERJAM};
  EXPECT_EQ(VyxslSheetDlg(job), -3);
  EXPECT_EQ(job->driverError, VYX_ERR_PAPERJAM);
}

// The delete callback is a plain function pointer passed as an integer and cannot capture a local,
// so its calls are collected in a global that the test clears first.
std::vector<std::string> g_deleted;
int32_t noteDeleted(int32_t step, int32_t first, int32_t last) {
  g_deleted.push_back(std::to_string(step) + ":" + std::to_string(first) + ".." + std::to_string(last));
  return 0;
}

TEST_F(BatchDialogs, AStackRunsThroughTheDefaultDialogsFrontsBacksAndARescan) {
  g_deleted.clear();
  ASSERT_EQ(VyxslTagSet(job, VYXSL_DELETEPROC, reinterpret_cast<intptr_t>(&noteDeleted)), 0);
  drv.paper = true;
  ASSERT_EQ(VyxslStartJob(job), 0);
  std::vector<int32_t> pages;
  // One page as the application handles it after VyxslPagePrepare. The number is noted first
  // because finishing the page moves the job on to the next one.
  auto scan = [&] {
    pages.push_back(job->pageNumber);
    EXPECT_EQ(VyxslPageCheck(job, 0), 0);
    EXPECT_EQ(VyxslPageFinish(job), 0);
  };
  // Two fronts.
  driver.click(Target::item(113)).type(Target::item(119), "2").click(Target::item(111));
  ASSERT_EQ(VyxslPagePrepare(job), 1);
  scan();
  ASSERT_EQ(VyxslPagePrepare(job), 1);
  scan();
  // The stack turned over: the backs of both sheets.
  std::string count;
  // Item 104 switches to the backs, and the count then comes from the fronts already scanned.
  // Backs run from the last sheet to the first: -2, then -1.
  driver.click(Target::item(104)).run([&] { count = textOf(119); }).click(Target::item(111));
  ASSERT_EQ(VyxslPagePrepare(job), 1);
  EXPECT_EQ(count, "2");
  scan();
  ASSERT_EQ(VyxslPagePrepare(job), 1);
  // After the last back the feeder still holds paper: the error dialog, Rescan.
  std::string message;
  // The error dialog opens inside VyxslPageFinish below, so its steps are queued before that call.
  // drv.paper has stayed true throughout, which is what makes the stack look too large.
  driver.run([&] { message = textOf(205); }).click(Target::item(202));
  pages.push_back(job->pageNumber);
  EXPECT_EQ(VyxslPageFinish(job), 0);
  EXPECT_EQ(pages, (std::vector<int32_t>{1, 2, -2, -1}));
  // rfind with position 0 can match only at the start, so this tests the beginning of the message
  // and allows more text after it.
  EXPECT_EQ(message.rfind("Extra pages found in stack after turnover.", 0), 0u);
  // Rescan runs the callback in three steps, each covering the fronts 1..2 and then the backs
  // -2..-1. Afterwards the job is back at page 1, ready for the same stack.
  EXPECT_EQ(g_deleted, (std::vector<std::string>{"1:1..2", "1:-2..-1", "2:1..2", "2:-2..-1", "3:1..2", "3:-2..-1"}));
  EXPECT_EQ(job->pageNumber, 1);
  EXPECT_EQ(job->nextFront, 1);
}

TEST_F(BatchDialogs, TheSystemMenuShowsTheAboutBox) {
  win32::queueMessageBoxAnswer(IDOK);
  driver.systemCommand(Target::topLevel(kTitle), 206).click(Target::item(117));
  EXPECT_EQ(VyxslSheetDlg(job), 2);
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "About");
  EXPECT_EQ(boxes[0].text.rfind("batchscan Version 2.1.0\n", 0), 0u);
  EXPECT_NE(boxes[0].text.find("Copyright (C) VARNU Imaging. All rights reserved."), std::string::npos);
  EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
}

TEST_F(BatchDialogs, TheErrorDialogFollowsItsTable) {
  struct Row {
    int32_t status;
    int32_t driverError;
    std::string message;  // the start of the message
    std::string retry;    // 202's text, "" hidden
    bool ignore;          // 203 shown
  };
  const Row rows[] = {
      {-11, 0, "Failed to retrieve Vyxsl tags from initialization file.", "", true},
      {-10, 0, "Failed to save Vyxsl tags in initialization file.", "", true},
      {-9, 0, "Unknown tag value.", "", false},
      {-8, 0, "No parent window handle given.", "", false},
      {-6, 0, "Not enough memory.", "Retry", false},
      {-5, 0, "Not enough pages found in stack after turnover.", "Rescan", true},
      {-4, 0, "Extra pages found in stack after turnover.", "Rescan", true},
      {-3, VYX_ERR_CANCEL, "QORB driver error occurred:\n", "", false},
      {-3, static_cast<int32_t>(0xEE520000u | 0x1234u), "QORB driver error occurred:\n", "", false},
      {-3, VYX_ERR_PAPERJAM, "QORB driver error occurred:\nPaper jam in the scanner", "", true},
      {-2, 0, "Invalid parameter detected.", "", false},
      {-1, 0, "Failed to display dialog box.", "Retry", false},
      {1, 0, "An unknown error has occurred.", "Retry", false},
      {-12, 0, "An unknown error has occurred.", "Retry", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    // Both fields are set for each row, because the dialog clears the status on closing and an
    // earlier row may have left a driver error.
    job->status = row.status;
    job->driverError = row.driverError;
    std::string message, retry, cancel;
    bool retryShown = true, ignoreShown = false;
    driver.run([&] {
      message = textOf(205);
      retryShown = visible(202);
      ignoreShown = visible(203);
      retry = textOf(202);
      cancel = textOf(204);
    });
    if (row.status == -4) picture("error_extra_pages");
    driver.click(Target::item(204));
    EXPECT_EQ(VyxslErrorDlg(job), row.status);  // Cancel answers the status
    EXPECT_EQ(job->status, 0);
    EXPECT_EQ(message.rfind(row.message, 0), 0u) << message;
    EXPECT_EQ(retryShown, !row.retry.empty());
    // The text of a hidden button is left unchecked; the table uses an empty string only to say
    // that it is hidden.
    if (retryShown) {
      EXPECT_EQ(retry, row.retry);
    }
    EXPECT_EQ(ignoreShown, row.ignore);
    EXPECT_EQ(cancel, "Cancel");
  }
  // The other answers.
  job->status = -4;
  driver.click(Target::item(202));
  // Rescan answers 4 and Ignore 5, both apart from the negative status that Cancel passes back.
  // The status is set again each time because closing the dialog reset it to 0.
  EXPECT_EQ(VyxslErrorDlg(job), 4);
  job->status = -4;
  driver.click(Target::item(203));
  EXPECT_EQ(VyxslErrorDlg(job), 5);
  // No dialog for these: continue at once.
  for (int32_t status : {-7, 0, 2}) {
    job->status = status;
    EXPECT_EQ(VyxslErrorDlg(job), 5) << status;
  }
}

}  // namespace
