// The page flow of batchscan against a scripted driver: the sheet numbering,
// the driver conversation, the end rules, the separators and the
// page-delete protocol. The sheet dialog and error functions are the test's
// own, which record their calls.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "batchscan/batchscan.h"
#include "fakedriver.h"

namespace {

class BatchJob;
BatchJob* g_job = nullptr;

class BatchJob : public ::testing::Test {
 protected:
  FakeDriver drv;
  VyxslJob* job = nullptr;
  // The sheet dialog: what it saw, and what it answers (2 stop when empty).
  std::vector<int32_t> sheetPages;
  std::deque<std::function<int32_t(VyxslJob*)>> sheetAnswers;
  // The error function: the statuses it saw, and its answers (-1 when empty).
  std::vector<int32_t> errors;
  std::deque<int32_t> errorAnswers;
  // The delete callbacks: their calls, and the call number that fails.
  std::vector<std::string> deletes;
  int failAt = -1;

  static int32_t sheet(VyxslJob* j) {
    g_job->sheetPages.push_back(j->pageNumber);
    if (g_job->sheetAnswers.empty()) return 2;
    auto answer = g_job->sheetAnswers.front();
    g_job->sheetAnswers.pop_front();
    return answer(j);
  }
  static int32_t error(VyxslJob* j) {
    g_job->errors.push_back(j->status);
    if (g_job->errorAnswers.empty()) return -1;
    const int32_t a = g_job->errorAnswers.front();
    g_job->errorAnswers.pop_front();
    return a;
  }
  static int32_t recordDelete(const std::string& who, int32_t step, int32_t first, int32_t last) {
    const int n = static_cast<int>(g_job->deletes.size());
    g_job->deletes.push_back(who + std::to_string(step) + ":" + std::to_string(first) + ".." + std::to_string(last));
    return n == g_job->failAt ? -1 : 0;
  }
  static int32_t deleteProc(int32_t step, int32_t first, int32_t last) { return recordDelete("", step, first, last); }
  static int32_t jobDeleteProc(VyxslJob* j, int32_t step, int32_t first, int32_t last) {
    EXPECT_EQ(j, g_job->job);
    return recordDelete("job ", step, first, last);
  }

  void SetUp() override {
    g_job = this;
    job = VyxslCreateJob(&drv.record, nullptr);
    ASSERT_NE(job, nullptr);
    set(VYXSL_SHEETDLG, reinterpret_cast<intptr_t>(&sheet));
    set(VYXSL_ERRORDLG, reinterpret_cast<intptr_t>(&error));
  }
  void TearDown() override {
    EXPECT_EQ(VyxslFreeJob(job), 0);
    g_job = nullptr;
  }
  void set(int32_t option, intptr_t value) { ASSERT_EQ(VyxslTagSet(job, option, value), 0) << option; }
  intptr_t get(int32_t option) {
    intptr_t value = -12345;
    EXPECT_EQ(VyxslTagGet(job, option, &value), 0) << option;
    return value;
  }
  static std::function<int32_t(VyxslJob*)> answer(int32_t a) {
    return [a](VyxslJob*) { return a; };
  }
  // Prepares, "scans" and finishes pages while VyxslPagePrepare says scan;
  // answers the page numbers scanned and leaves the last prepare's answer.
  std::vector<int32_t> scanWhileAsked(int32_t* last, int limit = 50) {
    std::vector<int32_t> pages;
    for (int i = 0; i < limit; ++i) {
      *last = VyxslPagePrepare(job);
      if (*last != 1) break;
      pages.push_back(job->pageNumber);
      EXPECT_EQ(VyxslPageCheck(job, 0), 0);
      EXPECT_EQ(VyxslPageFinish(job), 0);
    }
    return pages;
  }
};

TEST_F(BatchJob, ANewJobHoldsTheDefaults) {
  EXPECT_EQ(get(VYXSL_STATE), 0);
  EXPECT_EQ(get(VYXSL_PAGESLEFT), -1);
  EXPECT_EQ(get(VYXSL_FEEDER), 1);
  EXPECT_EQ(get(VYXSL_PAGENUMBER), 1);
  EXPECT_EQ(get(VYXSL_STOPNUMBER), 0);
  EXPECT_EQ(get(VYXSL_NEXTFRONT), 1);
  EXPECT_EQ(get(VYXSL_BATCHNUMBER), 1);
  EXPECT_EQ(get(VYXSL_SAVEDSCANAHEAD), -1);
  EXPECT_EQ(get(VYXSL_BACKSIDES), 1);
  EXPECT_EQ(get(VYXSL_SEPARATORS), 1);
  EXPECT_EQ(get(VYXSL_DRIVER), reinterpret_cast<intptr_t>(&drv.record));
  EXPECT_EQ(get(VYXSL_TEXTBUFFER), reinterpret_cast<intptr_t>(job->textBuffer));
  VyxslJob* fresh = nullptr;
  ASSERT_EQ(VyxslNewJob(&fresh), 0);
  intptr_t value = 0;
  EXPECT_EQ(VyxslTagGet(fresh, VYXSL_SHEETDLG, &value), 0);
  EXPECT_EQ(value, reinterpret_cast<intptr_t>(&VyxslSheetDlg));
  EXPECT_EQ(VyxslTagGet(fresh, VYXSL_ERRORDLG, &value), 0);
  EXPECT_EQ(value, reinterpret_cast<intptr_t>(&VyxslErrorDlg));
  EXPECT_EQ(VyxslTagGet(fresh, VYXSL_DRIVER, &value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(VyxslFreeJob(fresh), 0);
}

TEST_F(BatchJob, OptionsAreStoredAndCheckedByNumber) {
  // Option 1 takes 0, 1 and 2 only.
  EXPECT_EQ(VyxslTagSet(job, VYXSL_STATE, 3), -2);
  EXPECT_EQ(get(VYXSL_STATE), 0);
  EXPECT_TRUE(errors.empty());
  set(VYXSL_STATE, 2);
  EXPECT_EQ(get(VYXSL_STATE), 2);
  // Outside the table (and the read-only 18): status -9 through the error function.
  errorAnswers = {5, 5, 5};
  EXPECT_EQ(VyxslTagSet(job, 40, 7), 5);
  EXPECT_EQ(VyxslTagSet(job, VYXSL_TEXTBUFFER, 7), 5);
  intptr_t value = 99;
  EXPECT_EQ(VyxslTagGet(job, 40, &value), 5);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(errors, (std::vector<int32_t>{-9, -9, -9}));
  // A 32-bit option keeps the low 32 bits and answers them sign-extended.
  set(VYXSL_APPVALUE, static_cast<intptr_t>(0x1FFFFFFFEll));
  EXPECT_EQ(get(VYXSL_APPVALUE), -2);
  // The texts are copies.
  std::string title = "Batch One";
  set(VYXSL_TITLE, reinterpret_cast<intptr_t>(title.c_str()));
  title[0] = 'X';
  char text[64] = {};
  EXPECT_EQ(VyxslTagGet(job, VYXSL_TITLE, text), 0);
  EXPECT_STREQ(text, "Batch One");
  EXPECT_EQ(VyxslTagGet(job, VYXSL_HELPFILE, text), 0);
  EXPECT_STREQ(text, "");
  set(VYXSL_HELPFILE, reinterpret_cast<intptr_t>("scan.hlp"));
  EXPECT_EQ(VyxslTagGet(job, VYXSL_HELPFILE, text), 0);
  EXPECT_STREQ(text, "scan.hlp");
  // The defaults again: the driver record has to be set anew.
  EXPECT_EQ(VyxslSetDefault(job), 0);
  EXPECT_EQ(get(VYXSL_DRIVER), 0);
  EXPECT_EQ(job->title, nullptr);
  EXPECT_EQ(VyxslTagGet(job, VYXSL_TITLE, text), 0);
  EXPECT_STREQ(text, "");
}

TEST_F(BatchJob, NotRunningUntilStartedThenTheSheetDialogWithTheDefaults) {
  drv.paper = true;
  EXPECT_EQ(VyxslPagePrepare(job), -7);
  EXPECT_EQ(VyxslPagePrepare(job), -7);
  EXPECT_TRUE(sheetPages.empty());
  ASSERT_EQ(VyxslStartJob(job), 0);
  sheetAnswers = {answer(2)};
  // Pages left -1 and auto start 0 (below every level): the sheet dialog.
  EXPECT_EQ(VyxslPagePrepare(job), 2);
  EXPECT_EQ(sheetPages, (std::vector<int32_t>{1}));
  EXPECT_EQ(get(VYXSL_STATE), 0);
  EXPECT_EQ(get(VYXSL_PAGESLEFT), -1);
  EXPECT_EQ(drv.callsStarting("stack").size(), 0u);  // no paper check before the dialog
}

TEST_F(BatchJob, AutoStartSevenOnADuplexScannerWithPaperScansWithoutADialog) {
  drv.choices[kScanTypeTag] = {2, 3, 4};
  drv.values[kFeederTag] = 0x10003;
  drv.paper = true;
  set(VYXSL_AUTOSTART, 7);
  ASSERT_EQ(VyxslStartJob(job), 0);
  EXPECT_EQ(VyxslPagePrepare(job), 1);
  EXPECT_TRUE(sheetPages.empty());
  EXPECT_EQ(get(VYXSL_SCANNING), 1);
  EXPECT_EQ(drv.values[kMaxPagesTag], 0);
  // Auto start 2 lies below the level 3 of a duplex scanner.
  VyxslJob* other = VyxslCreateJob(&drv.record, nullptr);
  ASSERT_EQ(VyxslTagSet(other, VYXSL_SHEETDLG, reinterpret_cast<intptr_t>(&sheet)), 0);
  ASSERT_EQ(VyxslTagSet(other, VYXSL_AUTOSTART, 0x102), 0);  // compared as its low byte
  ASSERT_EQ(VyxslStartJob(other), 0);
  EXPECT_EQ(VyxslPagePrepare(other), 2);
  EXPECT_EQ(sheetPages.size(), 1u);
  VyxslFreeJob(other);
}

TEST_F(BatchJob, ACountedRunOnAOneSidedFeederSwitchesScanAheadOffForItsLastPage) {
  drv.paper = true;
  drv.values[kScanAheadTag] = 4;
  set(VYXSL_PAGESLEFT, 3);
  ASSERT_EQ(VyxslStartJob(job), 0);
  int32_t last = 0;
  const auto pages = scanWhileAsked(&last);
  EXPECT_EQ(pages, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(last, 2);  // the fourth prepare showed the sheet dialog, which stopped
  EXPECT_EQ(sheetPages, (std::vector<int32_t>{4}));
  EXPECT_EQ(drv.callsStarting("set 1404"), (std::vector<std::string>{"set 1404=3", "set 1404=2", "set 1404=0"}));
  // Scan-ahead went off at the check with one page left, its value kept.
  EXPECT_EQ(drv.callsStarting("set 1293"), (std::vector<std::string>{"set 1293=0"}));
  EXPECT_EQ(get(VYXSL_SAVEDSCANAHEAD), 4);
  EXPECT_EQ(get(VYXSL_NEXTFRONT), 4);
  // The next run's first check puts it back.
  set(VYXSL_PAGESLEFT, 3);
  set(VYXSL_STATE, 1);
  EXPECT_EQ(VyxslPagePrepare(job), 1);
  EXPECT_EQ(drv.values[kScanAheadTag], 4);
  EXPECT_EQ(get(VYXSL_SAVEDSCANAHEAD), -1);
}

TEST_F(BatchJob, TurningAStackOverNumbersTheBacksAndRescanDeletesBothSides) {
  drv.paper = true;
  set(VYXSL_PAGESLEFT, 5);
  set(VYXSL_DELETEPROC, reinterpret_cast<intptr_t>(&deleteProc));
  // The sheet dialog turns the stack over: the backs of five sheets.
  sheetAnswers = {[](VyxslJob* j) {
    j->pageNumber = 1 - j->nextFront;
    j->pagesLeft = j->stopNumber - j->pageNumber;
    return 1;
  }};
  errorAnswers = {4};
  ASSERT_EQ(VyxslStartJob(job), 0);
  int32_t last = 0;
  std::vector<int32_t> pages = scanWhileAsked(&last, 5);
  const auto backs = scanWhileAsked(&last, 5);
  pages.insert(pages.end(), backs.begin(), backs.end());
  EXPECT_EQ(pages, (std::vector<int32_t>{1, 2, 3, 4, 5, -5, -4, -3, -2, -1}));
  // Paper left after the last back: extra pages, and the pages scanned ahead go.
  EXPECT_EQ(errors, (std::vector<int32_t>{-4}));
  EXPECT_EQ(drv.callsStarting("clear").size(), 1u);
  EXPECT_EQ(deletes, (std::vector<std::string>{"1:1..5", "1:-5..-1", "2:1..5", "2:-5..-1", "3:1..5", "3:-5..-1"}));
  EXPECT_EQ(get(VYXSL_PAGENUMBER), 1);
  EXPECT_EQ(get(VYXSL_NEXTFRONT), 1);
  EXPECT_EQ(get(VYXSL_PAGESLEFT), 0);
}

TEST_F(BatchJob, AScannerThatTurnsTheSheetItselfNumbersBothSidesOfEachSheet) {
  drv.choices[kScanTypeTag] = {3, 4};
  drv.values[kScanTypeTag] = 4;
  drv.paper = true;
  set(VYXSL_PAGESLEFT, 6);
  ASSERT_EQ(VyxslStartJob(job), 0);
  int32_t last = 0;
  EXPECT_EQ(scanWhileAsked(&last), (std::vector<int32_t>{1, -1, 2, -2, 3, -3}));
  EXPECT_EQ(get(VYXSL_NEXTFRONT), 4);
  // With back sides disabled the same scanner counts one side per sheet.
  set(VYXSL_BACKSIDES, 0);
  set(VYXSL_PAGESLEFT, 2);
  set(VYXSL_STATE, 1);
  EXPECT_EQ(scanWhileAsked(&last), (std::vector<int32_t>{4, 5}));
}

TEST_F(BatchJob, SeparatorsRaiseTheBatchAndRestartOrKeepTheNumbering) {
  struct Case {
    int32_t kind;
    int32_t numbering;
    int32_t page, pagesLeft;  // after the finish
  };
  const Case cases[] = {
      {4, 0, 1, 0},  // stop and eject: restart, nothing more to scan, page ended at once
      {1, 0, 1, 6},  // scan and continue: restart, the page ended at once
      {2, 0, 1, 5},  // skip and continue: restart, then the page ends as usual (one page less to scan)
      {4, 1, 4, 0},  // numbering kept: the page advances
      {0x10003, 0, 1, 0},  // only the low 16 bits count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    drv.calls.clear();
    drv.values[kDetectTag] = c.kind;
    drv.values[kDetectedTag] = 1;
    set(VYXSL_NUMBERING, c.numbering);
    set(VYXSL_PAGENUMBER, 3);
    set(VYXSL_NEXTFRONT, 3);
    set(VYXSL_BATCHNUMBER, 1);
    set(VYXSL_PAGESLEFT, 6);
    EXPECT_EQ(VyxslPageFinish(job), 0);
    EXPECT_EQ(get(VYXSL_BATCHNUMBER), 2);
    EXPECT_EQ(get(VYXSL_PAGENUMBER), c.page);
    EXPECT_EQ(get(VYXSL_PAGESLEFT), c.pagesLeft);
    EXPECT_EQ(drv.values[kDetectedTag], 0);
  }
  // A value outside 1 to 6 clears the flag and changes nothing else.
  drv.values[kDetectTag] = 9;
  drv.values[kDetectedTag] = 1;
  set(VYXSL_PAGENUMBER, 3);
  EXPECT_EQ(VyxslPageFinish(job), 0);
  EXPECT_EQ(get(VYXSL_BATCHNUMBER), 2);
  EXPECT_EQ(get(VYXSL_PAGENUMBER), 4);
  EXPECT_EQ(drv.values[kDetectedTag], 0);
  // Separator handling off: the flag is left alone.
  set(VYXSL_SEPARATORS, 0);
  drv.values[kDetectTag] = 4;
  drv.values[kDetectedTag] = 1;
  EXPECT_EQ(VyxslPageFinish(job), 0);
  EXPECT_EQ(get(VYXSL_PAGENUMBER), 5);
  EXPECT_EQ(drv.values[kDetectedTag], 1);
}

TEST_F(BatchJob, ABatchSeparatorStatusLeavesTheNumberingToTheNextFinish) {
  EXPECT_EQ(VyxslPageCheck(job, VYX_ERR_BATCHSEP), VYX_ERR_BATCHSEP);
  EXPECT_EQ(VyxslPageCheck(job, VYX_ERR_PAPERJAM), VYX_ERR_PAPERJAM);
  EXPECT_EQ(VyxslPageFinish(job), 0);
  EXPECT_EQ(get(VYXSL_PAGENUMBER), 1);
  EXPECT_EQ(job->pagesTotal, 1);
  EXPECT_EQ(VyxslPageFinish(job), 0);  // only the one page
  EXPECT_EQ(get(VYXSL_PAGENUMBER), 2);
  // The page counters are 16 bits wide.
  job->pagesTotal = 65535;
  EXPECT_EQ(VyxslPageFinish(job), 0);
  EXPECT_EQ(job->pagesTotal, 0);
}

TEST_F(BatchJob, TheTwoRangeDeleteStopsAtTheFirstFailingStepAndEndsWhatBegan) {
  const std::vector<std::string> all = {"1:1..5", "1:-5..-1", "2:1..5", "2:-5..-1", "3:1..5", "3:-5..-1"};
  struct Case {
    int failAt;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {0, {"1:1..5"}},
      {1, {"1:1..5", "1:-5..-1", "3:1..5"}},
      {2, {"1:1..5", "1:-5..-1", "2:1..5", "3:1..5", "3:-5..-1"}},
      {3, all},
      {4, all},
      {5, all},
  };
  set(VYXSL_DELETEPROC, reinterpret_cast<intptr_t>(&deleteProc));
  set(VYXSL_JOBDELETEPROC, reinterpret_cast<intptr_t>(&jobDeleteProc));
  drv.paper = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAt);
    deletes.clear();
    failAt = c.failAt;
    // The last back of a stack of five, with paper left in the feeder.
    set(VYXSL_PAGENUMBER, -1);
    set(VYXSL_STOPNUMBER, 0);
    set(VYXSL_NEXTFRONT, 6);
    errorAnswers = {4};
    EXPECT_EQ(VyxslPageFinish(job), 0);
    EXPECT_EQ(deletes, c.calls);  // the job callback never runs after a failure
    EXPECT_EQ(get(VYXSL_PAGENUMBER), 0);  // nothing deleted: the numbering stays
    EXPECT_EQ(get(VYXSL_NEXTFRONT), 6);
  }
  // Every step succeeds: first the delete callback, then the job's.
  deletes.clear();
  failAt = -1;
  set(VYXSL_PAGENUMBER, -1);
  errorAnswers = {4};
  EXPECT_EQ(VyxslPageFinish(job), 0);
  std::vector<std::string> both = all;
  for (const auto& c : all) both.push_back("job " + c);
  EXPECT_EQ(deletes, both);
  EXPECT_EQ(get(VYXSL_PAGENUMBER), 1);
  EXPECT_EQ(get(VYXSL_STOPNUMBER), 0);
}

TEST_F(BatchJob, MissingBacksAfterATurnoverDeleteTheBacksOnRescan) {
  set(VYXSL_DELETEPROC, reinterpret_cast<intptr_t>(&deleteProc));
  set(VYXSL_PAGENUMBER, -2);  // backs -5 to -3 scanned, two to go, the feeder empty
  set(VYXSL_NEXTFRONT, 6);
  set(VYXSL_PAGESLEFT, 2);
  set(VYXSL_SCANNING, 1);
  ASSERT_EQ(VyxslStartJob(job), 0);
  errorAnswers = {4};
  sheetAnswers = {answer(2)};
  EXPECT_EQ(VyxslPagePrepare(job), 2);
  EXPECT_EQ(errors, (std::vector<int32_t>{-5}));
  EXPECT_EQ(deletes, (std::vector<std::string>{"1:-5..-2", "2:-5..-2", "3:-5..-2"}));
  EXPECT_EQ(sheetPages, (std::vector<int32_t>{-5}));  // the backs again from the first
  // A failing delete step: the end step follows, nothing changes.
  deletes.clear();
  failAt = 1;
  set(VYXSL_PAGENUMBER, -2);
  set(VYXSL_PAGESLEFT, 2);
  set(VYXSL_SCANNING, 1);
  set(VYXSL_STATE, 1);
  errorAnswers = {4};
  sheetAnswers = {answer(2)};
  EXPECT_EQ(VyxslPagePrepare(job), 2);
  EXPECT_EQ(deletes, (std::vector<std::string>{"1:-5..-2", "2:-5..-2", "3:-5..-2"}));
  EXPECT_EQ(sheetPages.back(), -2);
  // Cancel answers its code.
  set(VYXSL_PAGENUMBER, -2);
  set(VYXSL_PAGESLEFT, 2);
  set(VYXSL_SCANNING, 1);
  set(VYXSL_STATE, 1);
  errorAnswers = {-5};
  EXPECT_EQ(VyxslPagePrepare(job), -5);
}

TEST_F(BatchJob, AFailedPaperCheckIsRetriedOrReturnedAsTheErrorFunctionSays) {
  drv.paper = true;
  set(VYXSL_PAGESLEFT, 2);
  ASSERT_EQ(VyxslStartJob(job), 0);
  drv.stackAnswers = {VYX_ERR_PAPERJAM, VYX_ERR_PAPERJAM};
  errorAnswers = {4, 4};
  EXPECT_EQ(VyxslPagePrepare(job), 1);
  EXPECT_EQ(errors, (std::vector<int32_t>{-3, -3}));
  EXPECT_EQ(get(VYXSL_DRIVERERROR), VYX_ERR_PAPERJAM);
  drv.stackAnswers = {VYX_ERR_COVEROPEN};
  errorAnswers = {-3};
  EXPECT_EQ(VyxslPagePrepare(job), -3);
  // The sheet dialog's failures go to the error function too.
  set(VYXSL_PAGESLEFT, 0);
  sheetAnswers = {answer(-8), answer(1)};
  errorAnswers = {5};
  EXPECT_EQ(VyxslPagePrepare(job), 1);
  EXPECT_EQ(errors.back(), -8);
}

TEST_F(BatchJob, AFailedExtraPagesCheckCountsAsNoPage) {
  // The last back of a stack of two; the check after it fails and the user
  // ignores it: the stack is complete.
  set(VYXSL_PAGENUMBER, -1);
  set(VYXSL_NEXTFRONT, 3);
  drv.stackAnswers = {VYX_ERR_PAPERJAM};
  errorAnswers = {5};
  EXPECT_EQ(VyxslPageFinish(job), 0);
  EXPECT_EQ(errors, (std::vector<int32_t>{-3}));
  EXPECT_EQ(get(VYXSL_PAGENUMBER), 3);
  EXPECT_EQ(get(VYXSL_STOPNUMBER), -2);
  // Cancelled: its code comes back and nothing moves.
  set(VYXSL_PAGENUMBER, -3);
  set(VYXSL_STOPNUMBER, -2);
  set(VYXSL_NEXTFRONT, 5);
  drv.stackAnswers = {VYX_ERR_PAPERJAM};
  errorAnswers = {-3};
  EXPECT_EQ(VyxslPageFinish(job), -3);
  EXPECT_EQ(get(VYXSL_PAGENUMBER), -2);
}

TEST_F(BatchJob, EndRulesStopTheBatchOrTurnItOver) {
  struct Case {
    int32_t mode, front, page, stop;
    int32_t answer;       // of VyxslPagePrepare
    int32_t pageAfter;    // page number after it
    bool sheet;           // the sheet dialog was shown
  };
  const Case cases[] = {
      {1, 4, 4, 0, 2, 4, false},
      {2, 0, -3, -3, 2, -3, false},
      {3, 4, 4, 0, 2, -3, true},   // turned over: the backs follow through the sheet dialog (which stops)
      {3, 1, 1, 0, 2, 1, false},   // the first front of the stack: the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    sheetPages.clear();
    set(VYXSL_MODE, c.mode);
    set(VYXSL_FRONTNUMBER, c.front);
    set(VYXSL_PAGENUMBER, c.page);
    set(VYXSL_STOPNUMBER, c.stop);
    set(VYXSL_STATE, 1);
    EXPECT_EQ(VyxslPagePrepare(job), c.answer);
    EXPECT_EQ(get(VYXSL_PAGENUMBER), c.pageAfter);
    EXPECT_EQ(!sheetPages.empty(), c.sheet);
    EXPECT_EQ(get(VYXSL_PAGESLEFT), -1);
    EXPECT_EQ(get(VYXSL_SCANNING), 0);
  }
}

TEST_F(BatchJob, PaperChecksFollowTheFeederBits) {
  struct Case {
    int32_t feeder, autoStart, askFirst;
    bool paper;
    int32_t result;
    bool asked;  // the scanner was asked
  };
  const Case cases[] = {
      {0x10001, 0, 1, true, 2, true},
      {0x10001, 0, 0, false, 1, true},
      {0x00001, 0, 1, true, 0, false},        // no paper sensor: cannot tell
      {0x50001, 0, 1, true, 1, false},        // bit 18 and ask-first: no page without asking
      {0x50001, 4, 1, true, 2, true},         // unless auto start has bit 2
      {0x50001, 0, 0, true, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feeder + c.autoStart + c.askFirst);
    drv.calls.clear();
    drv.values[kFeederTag] = c.feeder;
    drv.paper = c.paper;
    set(VYXSL_AUTOSTART, c.autoStart);
    EXPECT_EQ(VyxslCheckForPage(job, c.askFirst), c.result);
    EXPECT_EQ(drv.callsStarting("stack").size(), c.asked ? 1u : 0u);
  }
  EXPECT_EQ(get(VYXSL_PAGEPRESENTFLATBED), 1);
  // A failed feeder read is answered as it is.
  drv.failures["get 1283"] = VYX_ERR_TIMEOUT;
  EXPECT_EQ(VyxslCheckForPage(job, 0), VYX_ERR_TIMEOUT);
  drv.failures.clear();
  // Paper loaded while the flatbed is chosen switches to the feeder.
  drv.values[kFeederTag] = 0x10003;
  drv.values[kScanTypeTag] = 2;
  drv.paper = true;
  set(VYXSL_FLATBEDSWITCH, 1);
  EXPECT_EQ(VyxslCheckForPage(job, 0), 2);
  EXPECT_EQ(drv.values[kScanTypeTag], 3);
}

}  // namespace
