// The demo program against DEMODRV: its start, the dialog's start rules and
// settings view, its commands, the batch loop's modes and its end.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <filesystem>

#include "fixture.h"

namespace {

using Strings = std::vector<std::string>;

// Keeps the order in which the transcript lists the boxes, so comparing the result with a whole
// list also catches an extra, missing or misplaced box.
Strings captions() {
  Strings out;
  for (const auto& r : win32::messageBoxTranscript()) out.push_back(r.caption);
  return out;
}

// Gives the position of the first match, or of the last one when last is set, and codes.size()
// when there is none. A missing code therefore sorts after every real position: a test that needs
// the right-hand code of an EXPECT_LT to be present has to check it against codes.size() first.
size_t indexOf(const std::vector<uint32_t>& codes, uint32_t code, bool last = false) {
  if (last) {
    auto it = std::find(codes.rbegin(), codes.rend(), code);
    // Turns the reverse iterator back into a forward position. For codes {7, 9, 7} and code 7, it
    // equals rbegin(), so 3 - 0 - 1 gives 2, where the forward search below gives 0.
    return it == codes.rend() ? codes.size() : static_cast<size_t>(codes.rend() - it - 1);
  }
  return static_cast<size_t>(std::find(codes.begin(), codes.end(), code) - codes.begin());
}

}  // namespace

TEST_F(ScanDemoTest, TheWaitBoxChoosesBetweenContinuingSelectingAndLeaving) {
  // Yes opens the selected driver; No selects again (the same VYX_DRIVER)
  // and opens it; Cancel leaves without opening anything.
  const struct {
    const char* answer;
    bool opened;
  } cases[] = {{"Yes", true}, {"No", true}, {"Cancel", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The control block belongs to the driver module, which the fixture holds loaded for the whole
    // test, so messages of the previous case would be counted again without this.
    control->messages.clear();
    win32::resetMessageBoxes();
    std::string script = std::string("answer ") + c.answer + "\n";
    // After Cancel there is no dialog to close. The line would stay queued and the check of
    // pending() below would fail.
    if (c.opened) script += "close window active\n";
    EXPECT_EQ(run(script), 0);
    EXPECT_EQ(driver.pending(), 0u);
    const auto records = win32::messageBoxTranscript();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].caption, "Wait!");
    EXPECT_EQ(records[0].text, "Driver: 'DEMODRV' selected.  Continue=Yes, Select_Another_Scanner=No, Exit=Cancel");
    // The mask keeps just the button set, so an icon or default-button flag in the type does not
    // matter here.
    EXPECT_EQ(records[0].type & MB_TYPEMASK, MB_YESNOCANCEL);
    const auto codes = control->codes();
    // Exact counts: answering No passes through the selection a second time and must still lead to
    // one open and one close, not two.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), VYX_DRV_NDRIVER), c.opened ? 1 : 0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), VYX_DRV_EDRIVER), c.opened ? 1 : 0);
  }
}

// Without a driver to open the run fails: the error box, its line on the
// standard error saying why, status 1.
TEST_F(ScanDemoTest, WithoutASelectedDriverTheSelectionFailsWithTheErrorBox) {
  // Each case overrides the VYX_DRIVER that SetUp set to DEMODRV. SetUp sets it anew for the next
  // test, so nothing is put back here.
  const struct {
    const char* driver;  // VYX_DRIVER, or null
    const char* line;
  } cases[] = {
      {nullptr, "scandemo: no driver is selected (VYX_DRIVER names none): Operation cancelled (-1)\n"},
      {"NOSUCHDRV", "scandemo: no driver named \"NOSUCHDRV\" was found: Not found (-1)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver ? c.driver : "unset");
    win32::resetMessageBoxes();
    if (c.driver) setenv("VYX_DRIVER", c.driver, 1);
    else unsetenv("VYX_DRIVER");
    ::testing::internal::CaptureStderr();
    // The single answer is for the error box. The program fails before it asks "Wait!", as the
    // list of captions below confirms.
    EXPECT_EQ(run("answer OK\n"), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    // Has to be an ASSERT, since the next line reads element 0 of the transcript.
    ASSERT_EQ(captions(), Strings{"ScanDemo"});
    EXPECT_NE(win32::messageBoxTranscript()[0].text.find("(-1)"), std::string::npos);
    EXPECT_TRUE(control->codes().empty());
  }
}

TEST_F(ScanDemoTest, TheDialogStartsFromTheDriversChoices) {
  // Enabled states of Group 4, Duplex, Feeder, Flatbed, ScanAhead and Clear.
  const struct {
    // The expected states follow from the two lists: compression 4 enables Group 4, and scan types
    // 2, 3 and 4 enable Flatbed, Feeder and Duplex. With scan types {0, 3} only Feeder is enabled;
    // when the count query fails, all three are disabled.
    const char* name;
    std::vector<int32_t> compression, scanTypes;
    bool countFails, scanAhead;
    bool group4, duplex, feeder, flatbed, ahead;
  } cases[] = {
      {"all choices", {1, 4}, {0, 2, 3, 4}, false, true, true, true, true, true, true},
      {"no Group 4", {1, 2}, {0, 2, 3, 4}, false, true, false, true, true, true, true},
      {"feeder only", {1, 4}, {0, 3}, false, true, true, false, true, false, true},
      {"scan types unknown", {1, 4}, {}, true, true, true, false, false, false, true},
      {"no scan-ahead", {1, 4}, {0, 2, 3, 4}, false, false, true, true, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    control->messages.clear();
    control->compressionChoices = c.compression;
    control->scanTypeChoices = c.scanTypes;
    control->scanTypeCountFails = c.countFails;
    control->hasScanAhead = c.scanAhead;
    // The ASSERT in the callback leaves only the callback, and a callback that never ran would
    // report nothing. This flag, set at its very end, makes both cases visible to the test body.
    bool checked = false;
    win32::ui::queueScript(driver, "answer Yes\n");
    // The dialog exists only while the program runs, so its state is read from a step queued
    // between the answer that opens it and the "close window" that run() adds.
    driver.run([&] {
      HWND dialog = win32::ui::findTopLevel("Scan Demo - DEMODRV");
      ASSERT_NE(dialog, nullptr);
      // Without an owner the dialog is centred on the screen, caption and all.
      RECT r{};
      GetWindowRect(dialog, &r);
      EXPECT_GE(r.top, 0);
      EXPECT_LE(r.bottom, GetSystemMetrics(SM_CYSCREEN));
      EXPECT_EQ(IsWindowEnabled(item(1021)) != 0, c.group4);
      EXPECT_EQ(IsWindowEnabled(item(1010)) != 0, c.duplex);
      EXPECT_EQ(IsWindowEnabled(item(1013)) != 0, c.feeder);
      EXPECT_EQ(IsWindowEnabled(item(1014)) != 0, c.flatbed);
      EXPECT_EQ(IsWindowEnabled(item(1002)) != 0, c.ahead);
      EXPECT_EQ(IsWindowEnabled(item(1006)) != 0, c.ahead);
      EXPECT_EQ(IsWindowEnabled(item(1007)) != 0, c.ahead);
      EXPECT_EQ(IsDlgButtonChecked(dialog, 1002), c.ahead ? BST_CHECKED : BST_UNCHECKED);
      EXPECT_EQ(IsDlgButtonChecked(dialog, 1020), BST_CHECKED);
      EXPECT_EQ(IsDlgButtonChecked(dialog, 1016), BST_CHECKED);
      checked = true;
    });
    EXPECT_EQ(run("close window active\n"), 0);
    EXPECT_TRUE(checked);
    // Opening the dialog sends each of these tags once. Compression starts at 1 and the scan type
    // at 0 whatever the driver offers; only the scan-ahead value follows the driver.
    EXPECT_EQ(control->setsOf(259), std::vector<int32_t>{1});
    EXPECT_EQ(control->setsOf(1300), std::vector<int32_t>{0});
    EXPECT_EQ(control->setsOf(1293), std::vector<int32_t>{c.scanAhead ? 1 : 0});
  }
}

TEST_F(ScanDemoTest, TheSettingsViewShowsTheDriversValues) {
  // The second pass makes just the page size query fail: one text changes and the other six must
  // stay as they were.
  for (bool pageSizeFails : {false, true}) {
    SCOPED_TRACE(pageSizeFails);
    control->pageSizeFails = pageSizeFails;
    control->messages.clear();
    Strings texts;
    win32::ui::queueScript(driver, "answer Yes\n");
    driver.run([&] {
      // The order of the ids is the order of the expected strings below; the fifth, 1033, is the
      // page size.
      for (int id : {1037, 1030, 1032, 999, 1033, 1034, 1035}) texts.push_back(textOf(id));
    });
    run("close window active\n");
    EXPECT_EQ(texts, (Strings{"1", "1", "\"Halftone 1\"", "300/1", pageSizeFails ? "[Not supported]" : "\"A4\"",
                              "128", "50"}));
    // The dither's text is asked with 50 in the high half of the tag parameter.
    bool dither = false;
    // The parameter packs two 16-bit values, here 0x320500: the low half 0x0500 is tag 1280 and
    // the high half 0x32 is 50. If several such messages arrive, the last one decides.
    for (const auto& m : control->messages)
      if (m.code == VYX_TAG_GET_ASCII && VyxLow16(m.lParam1) == 1280) dither = VyxHigh16(m.lParam1) == 50;
    EXPECT_TRUE(dither);
  }
}

TEST_F(ScanDemoTest, TheRadioButtonsAndTheScanAheadBoxSetTheirTags) {
  control->scanAheadChoices = {0, 1};
  run("answer Yes\n"
      "click \"Group 4\"\nclick \"None\"\n"
      "click \"Flatbed\"\nclick \"Feeder\"\nclick \"Duplex\"\nclick \"Automatic\"\n"
      "click \"ScanAhead\"\nclick \"ScanAhead\"\n"
      "close window active\n");
  // The first value in each list is the one the dialog sets on opening; the clicks follow in
  // script order. For 1300 that is 0 at the start, then Flatbed 2, Feeder 3, Duplex 4 and
  // Automatic 0. The two clicks on ScanAhead switch it off and on again.
  EXPECT_EQ(control->setsOf(259), (std::vector<int32_t>{1, 4, 1}));
  EXPECT_EQ(control->setsOf(1300), (std::vector<int32_t>{0, 2, 3, 4, 0}));
  EXPECT_EQ(control->setsOf(1293), (std::vector<int32_t>{1, 0, 1}));
}

TEST_F(ScanDemoTest, HwndParentNamesTheDialogBeforeTheDriversDialogsAndScans) {
  // A long HwndParent is set before each of the four commands; a tag of
  // another type is left alone.
  for (int type : {4, 2}) {
    SCOPED_TRACE(type);
    control->hwndParentType = type;
    control->messages.clear();
    win32::resetMessageBoxes();
    // Filled in while the dialog is open and used after it has closed, purely as a number to
    // compare with what the driver received.
    HWND dialog = nullptr;
    win32::ui::queueScript(driver, "answer Yes\n");
    driver.run([&] { dialog = win32::ui::findTopLevel("Scan Demo - DEMODRV"); });
    run("click \"Scanner Settings\"\nclick \"More Settings\"\nclick \"Scan Page\"\nanswer OK\n"
        "click \"Is Page Loaded?\"\nanswer OK\nclose window active\n");
    // Tag values are 32 bits wide, so the handle is cut to its low 32 bits before the comparison.
    const auto dialogValue = static_cast<int32_t>(reinterpret_cast<uintptr_t>(dialog));
    EXPECT_EQ(control->setsOf(5955), type == 4 ? std::vector<int32_t>(3, dialogValue) : std::vector<int32_t>{});
    // These two messages carry the dialog's handle themselves, so they are expected with either
    // tag type, even when the tag is not set at all.
    bool settings = false, more = false;
    for (const auto& m : control->messages) {
      if (m.code == VYX_DRV_SET_DIALOG) settings = VyxLong(m.lParam1) == dialogValue && m.lParam2 == 2;
      if (m.code == VYX_DRV_SET_MORE) more = VyxLong(m.lParam1) == dialogValue && m.lParam2 == 0;
    }
    EXPECT_TRUE(settings);
    EXPECT_TRUE(more);
    EXPECT_EQ(boxes(), (Strings{"Wait! | Driver: 'DEMODRV' selected.  Continue=Yes, Select_Another_Scanner=No, Exit=Cancel",
                                "Success! | Done!", "Scan Demo | Page detected in feeder."}));
  }
}

TEST_F(ScanDemoTest, IsPageLoadedShowsTheStateOrOnlyTheErrorBox) {
  const struct {
    int32_t state, error;
    const char* box;
  } cases[] = {{2, 0, "Scan Demo | Page detected in feeder."},
               {1, 0, "Scan Demo | No page detected in feeder."},
               {0, VYX_ERR_NODEVICE, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    win32::resetMessageBoxes();
    control->stackStates = {c.state};
    control->stackError = c.error;
    run("answer Yes\nclick \"Is Page Loaded?\"\nanswer OK\nclose window active\n");
    const Strings shown = boxes();
    // One box besides "Wait!" in each case: a failed query must give the error box in place of the
    // feeder message, not in addition to it.
    ASSERT_EQ(shown.size(), 2u);
    if (c.box) {
      EXPECT_EQ(shown[1], c.box);
    } else {
      EXPECT_EQ(captions(), (Strings{"Wait!", "ScanDemo"}));
    }
  }
}

TEST_F(ScanDemoTest, ClearingScanAheadShowsTheCountAndClosingClearsBeforeUnloading) {
  control->scanAheadCleared = 5;
  run("answer Yes\nclick \"Clear Scanahead Buffers\"\nanswer OK\nclose window active\n");
  EXPECT_EQ(boxes().back(), "Scan Demo | Pages cleared: 5");
  const auto codes = control->codes();
  // The button and the closing each send a clear, which makes two. Searching from the end picks
  // the one sent on closing, the one that must come before the unload.
  const size_t clear = indexOf(codes, VYX_DRV_SCANAHEADCLEAR, true);
  const size_t end = indexOf(codes, VYX_DRV_EDRIVER);
  ASSERT_LT(end, codes.size());
  EXPECT_LT(clear, end);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), VYX_DRV_SCANAHEADCLEAR), 2);
  for (const auto& m : control->messages) {
    if (m.code == VYX_DRV_SCANAHEADCLEAR) {
      EXPECT_EQ(m.lParam1, 0);
      EXPECT_EQ(m.lParam2, 0);
    }
  }
}

// The driver's settings outlive the program: right after the driver is
// opened it restores them from its own section of its settings file (null
// section and file: the driver's own), before the dialog's first message;
// at the end it saves them after the scan-ahead clear and before the unload.
TEST_F(ScanDemoTest, TheDriversSettingsAreRestoredAfterOpeningAndSavedBeforeUnloading) {
  run("answer Yes\nclose window active\n");
  const auto codes = control->codes();
  const size_t start = indexOf(codes, VYX_DRV_SDRIVER), restore = indexOf(codes, VYX_TAG_RESTORE_FILE);
  const size_t firstQuery = indexOf(codes, VYX_CHOICE_GET_COUNT);
  const size_t clear = indexOf(codes, VYX_DRV_SCANAHEADCLEAR, true), save = indexOf(codes, VYX_TAG_SAVE_FILE);
  const size_t end = indexOf(codes, VYX_DRV_EDRIVER);
  // indexOf answers codes.size() for a missing code, so these two are proved present before they
  // serve as upper bounds. A missing start or clear then fails its comparison below.
  ASSERT_LT(restore, codes.size());
  ASSERT_LT(save, codes.size());
  EXPECT_LT(start, restore);
  EXPECT_LT(restore, firstQuery);
  EXPECT_LT(clear, save);
  EXPECT_LT(save, end);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), VYX_TAG_RESTORE_FILE), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), VYX_TAG_SAVE_FILE), 1);
  for (const auto& m : control->messages)
    if (m.code == VYX_TAG_RESTORE_FILE || m.code == VYX_TAG_SAVE_FILE) {
      EXPECT_EQ(m.lParam1, 0);
      EXPECT_EQ(m.lParam2, 0);
    }

  // The program that leaves at "Wait!" never opened the driver: nothing to
  // restore or save.
  control->messages.clear();
  run("answer Cancel\n");
  EXPECT_TRUE(control->codes().empty());
}

TEST_F(ScanDemoTest, ScanPageWithTheExtraFilterLinksAndUnlinksSpyqorb) {
  bool loadedDuring = false;
  // The script is queued in two parts so that the callback runs after the click but before the OK
  // that closes the "Success!" box. At that moment the extra module must still be loaded; once
  // run() returns it must be gone.
  win32::ui::queueScript(driver, "answer Yes\nclick \"Scan Page (with DUR2IDOR)\"\n");
  driver.run([&] { loadedDuring = GetModuleHandleA("SPYQORB") != nullptr; });
  run("answer OK\nclose window active\n");
  EXPECT_TRUE(loadedDuring);
  EXPECT_EQ(GetModuleHandleA("SPYQORB"), nullptr);
  EXPECT_EQ(boxes().back(), "Success! | Done!");
  std::vector<intptr_t> links;
  for (const auto& m : control->messages)
    if (m.code == VYX_DRV_SETNEXT) links.push_back(m.lParam1);
  // The first message links with a nonzero value and the second unlinks with 0.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_NE(links[0], 0);
  EXPECT_EQ(links[1], 0);
  // The page went through: the driver served it between the two links.
  const auto codes = control->codes();
  const size_t data = indexOf(codes, VYX_DRV_DATA);
  EXPECT_LT(indexOf(codes, VYX_DRV_SETNEXT), data);
  EXPECT_LT(data, indexOf(codes, VYX_DRV_SETNEXT, true));
}

// The batch ends with the first scan that fails, after three pages: the
// feeder running out is its normal end; any other error also fails the run
// (status 1) and its box's text goes to the standard error, naming the driver.
TEST_F(ScanDemoTest, AScanFailureAfterThreePagesEndsTheBatchWithThreePages) {
  const struct {
    int32_t error;
    int status;
    const char* line;
  } cases[] = {
      {VYX_ERR_NOPAGE, 0, "scandemo: driver DEMODRV: No page in the scanner"},
      {VYX_ERR_PAPERJAM, 1, "scandemo: driver DEMODRV: Paper jam in the scanner"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    win32::resetMessageBoxes();
    // The count of served pages carries over from the previous case; without the reset the second
    // case would not start from zero pages.
    control->pagesServed = 0;
    control->tags[1283] = 1;  // scan at once
    control->pagesBeforeFailure = 3;
    control->pageError = c.error;
    std::string counted;
    // This OK closes the error box. The page count is then read from the dialog before the OK
    // queued by run() answers "Info!".
    win32::ui::queueScript(driver, "answer Yes\nclick \"Scan Batch\"\nanswer OK\n");
    driver.run([&] { counted = textOf(1027); });
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run("answer OK\nclose window active\n"), c.status);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // rfind with position 0 tests for a prefix, so whatever follows the message on that line is
    // left open.
    EXPECT_EQ(err.rfind(c.line, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line";
    EXPECT_EQ(captions(), (Strings{"Wait!", "ScanDemo", "Info!"}));
    EXPECT_EQ(boxes().back(), "Info! | 3 pages scanned");
    EXPECT_EQ(counted, "Pages (RunZones) = 3");
    EXPECT_EQ(control->pagesServed, 3);
  }
}

TEST_F(ScanDemoTest, TheFeederBitsAndTheScanTypeChooseTheBatchMode) {
  // Every case scans one page; the second fails. The boxes show the mode:
  // at once (none before the first page), prompt ("Prepare ...", then
  // "Click OK ..."), paper check (the stack asked first; no paper at first).
  const Strings atOnce{"Wait!", "ScanDemo", "Info!"};
  // The first "Wait!" in each list is the question at the program's start, not part of the batch.
  const Strings prompt{"Wait!", "Wait!", "Wait!", "ScanDemo", "Info!"};
  const Strings paper{"Wait!", "Error!", "ScanDemo", "Info!"};
  // Reading the feeder value: 1 scans at once, 2 prompts, and 3 lets the scan type decide, where 3
  // and 4 scan at once and 0 and 2 prompt. 0x10000 adds the paper check but has no effect alone.
  // With 0x10003 and scan type 0 the stack is asked: state 2 (page detected) leads to the paper
  // check, state 1 to the prompt, and an error ends the batch with no pages and no error box.
  const struct {
    int32_t feeder, scanType;
    std::vector<int32_t> states;
    int32_t stackError;
    Strings expected;
    int pages;
  } cases[] = {
      {1, 0, {2}, 0, atOnce, 1},
      {2, 0, {2}, 0, prompt, 1},
      {0x10001, 0, {1, 2}, 0, paper, 1},
      {3, 2, {2}, 0, prompt, 1},
      {3, 3, {2}, 0, atOnce, 1},
      {3, 4, {2}, 0, atOnce, 1},
      {0x10003, 2, {2}, 0, prompt, 1},
      {0x10003, 3, {1, 2}, 0, paper, 1},
      {0x10003, 4, {1, 2}, 0, paper, 1},
      {0x10003, 0, {2, 1, 2}, 0, paper, 1},
      {0x10003, 0, {1}, 0, prompt, 1},
      {0x10003, 0, {2}, VYX_ERR_NODEVICE, {"Wait!", "Info!"}, 0},
      {3, 0, {2}, 0, prompt, 1},
      {0, 3, {2}, 0, prompt, 1},
      {0x10000, 3, {2}, 0, prompt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "feeder 0x" << std::hex << c.feeder << " scan type " << c.scanType);
    win32::resetMessageBoxes();
    control->pagesServed = 0;
    control->pagesBeforeFailure = 1;
    control->stackStates = c.states;
    control->stackError = c.stackError;
    control->tags[1283] = c.feeder;
    // The scan type as the batch reads it (the dialog starts with 0).
    const std::string choose = c.scanType == 2 ? "click \"Flatbed\"\n" : c.scanType == 3 ? "click \"Feeder\"\n"
                               : c.scanType == 4 ? "click \"Duplex\"\n" : "";
    win32::ui::queueScript(driver, "answer Yes\n" + choose);
    // The number of boxes differs between cases, so a surplus of answers is queued once the dialog
    // is open. The prompt mode needs the most, four after the opening question.
    driver.run([] {
      for (int i = 0; i < 8; ++i) win32::queueMessageBoxAnswer(IDOK);
    });
    run("click \"Scan Batch\"\nclose window active\n");
    EXPECT_EQ(captions(), c.expected);
    EXPECT_EQ(boxes().back(), "Info! | " + std::to_string(c.pages) + " pages scanned");
  }
}

TEST_F(ScanDemoTest, TheProgramRunsAScriptAndNeverWaitsPastItsEnd) {
  // The program as a user starts it: its exit status and its transcript.
  const std::string dir = std::string(SCANDEMO_TESTROOT) + "/program";
  std::filesystem::create_directories(dir);
  const struct {
    // The statuses told apart here: 0 for a script that runs through, 3 for one that ends too
    // early or leaves actions over, 2 for one that does not parse.
    const char* name;
    const char* script;
    int status;
    const char* output;
  } cases[] = {
      {"whole", "answer Yes\nclick \"Scan Page\"\nanswer OK\nclose window active\n", 0, "Success! | Done! | 0x0 | 1\n"},
      {"stalls in the dialog", "answer Yes\nclick \"Scan Page\"\nanswer OK\n", 3, "Success! | Done!"},
      {"stalls at the first box", "", 3, "scandemo: message boxes\n"},
      {"actions left over", "answer Cancel\nclick \"Scan Page\"\n", 3, "Wait! |"},
      {"does not parse", "answer Yes\nclick Scan Page\n", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = dir + "/script.txt";
    // The temporary stream is closed at the end of this statement, so the script is completely on
    // disk before the program starts.
    std::ofstream(script) << c.script;
    const std::string command = "VYX_DRIVER=DEMODRV " SCANDEMO_PROGRAM " " + script + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char chunk[4096];
    // Reads until the program closes its output. Calling pclose with output still unread could
    // break the program's writes and change its exit status.
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    const int status = pclose(pipe);
    // WEXITSTATUS has a meaning only after a normal exit; a program ended by a signal stops the
    // test here, with its output shown.
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << out;
    EXPECT_NE(out.find(c.output), std::string::npos) << out;
  }
}
