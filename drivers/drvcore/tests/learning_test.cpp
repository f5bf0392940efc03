// The colour-detection learning of the "Auto Color Detect" page against S1,
// and the window copy of a page's button: the page made from the module's
// "PPG_ACD" template (the kit's control classes stand in as plain boxes),
// the exports called with the page's button, what they send, show and leave
// behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobfixture.h"
#include "qorb/rtdispatch.h"
#include "sdklib/handleblock.h"
#include "templatepage.h"
#include "win32/msgbox.h"
#include "win32/time.h"
#include "win32/ui/driver.h"

VYX_EXPORT int32_t ACDLearnProc(SDKDriverBaseC* base, HWND button);
VYX_EXPORT int32_t CopyWindow(SDKDriverBaseC* base, HWND button);
VYX_EXPORT int32_t ContentLearnFunc(SDKDriverBaseC* base, HWND button);

namespace {

// A virtual clock that only the learning's pauses move: each 5 ms pause of
// the no-image retry passes a quarter of a second, so that five seconds go
// by in twenty retries; other pauses pass no time.
uint64_t g_clock = 0;
int g_pauses = 0;
ULONGLONG LearnClock() { return g_clock; }
void LearnPause(DWORD milliseconds) {
  if (milliseconds != 5) return;
  ++g_pauses;
  g_clock += 250;
}

class LearningTest : public ModuleJobTest {
 protected:
  void SetUp() override {
    ModuleJobTest::SetUp();
    win32::resetMessageBoxes();
    g_clock = 100000;
    g_pauses = 0;
    oldTick_ = win32::setTickSource(LearnClock);
    oldSleep_ = win32::setSleepSource(LearnPause);
  }
  void TearDown() override {
    win32::setTickSource(oldTick_);
    win32::setSleepSource(oldSleep_);
    win32::resetMessageBoxes();
    ModuleJobTest::TearDown();
  }
  // The driver on S1 with custom detection on the front (whose amount and
  // threshold the learning sets), window 1 selected and known values in
  // both sides' sensitivity.
  SDK_DRIVERC& Learning(const std::string& config = "") {
    SDK_DRIVERC& d = Scanner(config);
    for (int32_t w : {1, -1}) {
      d.m_Window = w;
      d.m_DetectPageType = 1;
      d.m_ACDAmount = w > 0 ? 5 : 6;
      d.m_ACDThreshold = w > 0 ? 7 : 8;
    }
    d.m_Window = 1;
    d.m_ScanType = 4;
    return d;
  }
  static std::string Text(HWND page, int id) {
    char text[1024] = {};
    GetWindowTextA(GetDlgItem(page, id), text, sizeof text);
    return text;
  }
  static int32_t Run(SDK_DRIVERC& d, HWND button) {
    try {
      return ACDLearnProc(&d, button);
    } catch (int32_t code) {
      return code;
    }
  }
  std::pair<int32_t, int32_t> Sensitivity(SDK_DRIVERC& d, int32_t window) {
    const int32_t current = d.m_Window.GetValue();
    d.m_Window = window;
    const std::pair<int32_t, int32_t> values{d.m_ACDAmount.GetValue(), d.m_ACDThreshold.GetValue()};
    d.m_Window = current;
    return values;
  }
  // The state a run must leave as it was (besides the learnt values).
  void ExpectRestored(SDK_DRIVERC& d) {
    EXPECT_EQ(d.m_ScanType.GetValue(), 4);
    EXPECT_EQ(d.m_bColorLearning, 0);
    EXPECT_EQ(d.m_Window.GetValue(), 1);
  }
  win32::TickSource oldTick_ = nullptr;
  win32::SleepSource oldSleep_ = nullptr;
};

TEST_F(LearningTest, DecliningTheQuestionChangesNothingAndSendsNothing) {
  SDK_DRIVERC& d = Learning();
  TemplatePage page("PPG_ACD");
  ASSERT_NE(page.Page(), nullptr);
  win32::queueMessageBoxAnswer(IDCANCEL);
  TraceFile trace;
  EXPECT_EQ(Run(d, GetDlgItem(page.Page(), 1234)), 0);
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Auto Color Detect");
  EXPECT_EQ(boxes[0].type, MB_OKCANCEL | MB_ICONINFORMATION);
  EXPECT_EQ(boxes[0].text.rfind("Please insert a stack of at least five representative color documents", 0), 0u)
      << boxes[0].text;
  EXPECT_EQ(CountTasks(trace.text(), "autocolorlearn"), 0u);
  EXPECT_EQ(Sensitivity(d, 1), std::make_pair(5, 7));
  EXPECT_EQ(Sensitivity(d, -1), std::make_pair(6, 8));
  EXPECT_EQ(Text(page.Page(), 1118), "");
  ExpectRestored(d);
}

TEST_F(LearningTest, TheLearntValuesGoToTheRememberedWindowAndThePage) {
  SDK_DRIVERC& d = Learning();
  TemplatePage page("PPG_ACD");
  ASSERT_NE(page.Page(), nullptr);
  win32::queueMessageBoxAnswer(IDOK);
  TraceFile trace;
  EXPECT_EQ(Run(d, GetDlgItem(page.Page(), 1234)), 0);
  // S1 learns from the first sheet of its feeder: amount 30 + 1 % 17 and
  // threshold 15 + 1 % 11 (platform/scannerlib, onAutoColorLearn).
  EXPECT_EQ(Sensitivity(d, 1), std::make_pair(31, 16));
  EXPECT_EQ(Sensitivity(d, -1), std::make_pair(6, 8));
  EXPECT_EQ(Text(page.Page(), 1187), "31");
  EXPECT_EQ(Text(page.Page(), 1188), "16");
  EXPECT_EQ(Text(page.Page(), 1118),
            "Please use a 'Color Amount' value of 31 and a 'Color Threshold' value of 16 for your color documents.");
  // The configurations, the learning and the job's end, then the two reads.
  const std::vector<std::string> tasks = Tasks(trace.text());
  auto first = [&](const std::string& name) {
    for (size_t i = 0; i < tasks.size(); ++i)
      if (tasks[i].rfind(name, 0) == 0) return static_cast<int>(i);
    return -1;
  };
  // The transport configuration (its feeder time-out among the first), the
  // batch's (its window tags), the learning, the end of the job, the reads.
  const std::vector<std::string> order = {"set.adftimeout", "set.windowtag",       "autocolorlearn",
                                          "scanend",        "get.autocoloramount", "get.autocolorthreshold"};
  for (size_t i = 0; i < order.size(); ++i) {
    ASSERT_GE(first(order[i]), 0) << order[i] << "\n" << trace.text();
    if (i > 0) {
      EXPECT_LT(first(order[i - 1]), first(order[i])) << order[i];
    }
  }
  EXPECT_EQ(CountTasks(trace.text(), "autocolorlearn"), 1u);
  ExpectRestored(d);
  page.Picture("learnt");
}

TEST_F(LearningTest, AScannerWithoutAnImageIsAskedForFiveSecondsThenTheRunFails) {
  SDK_DRIVERC& d = Learning("fault = noimageready autocolorlearn 1 1000\n");
  TemplatePage page("PPG_ACD");
  win32::queueMessageBoxAnswer(IDOK);
  TraceFile trace;
  EXPECT_EQ(Run(d, GetDlgItem(page.Page(), 1234)), -4769);
  EXPECT_EQ(Text(page.Page(), 1118), "Command failed - check log");
  // Retried every pause until five seconds had passed since the start.
  EXPECT_EQ(g_pauses, 20);
  EXPECT_EQ(CountTasks(trace.text(), "autocolorlearn"), 21u);
  EXPECT_GE(CountTasks(trace.text(), "scanend"), 21u);
  EXPECT_EQ(Sensitivity(d, 1), std::make_pair(5, 7));
  ExpectRestored(d);
}

TEST_F(LearningTest, AnEmptyFeederThrowsNoPageWithTheTagsRestored) {
  SDK_DRIVERC& d = Learning("sheets = 0\n");
  TemplatePage page("PPG_ACD");
  win32::queueMessageBoxAnswer(IDOK);
  TraceFile trace;
  EXPECT_EQ(Run(d, GetDlgItem(page.Page(), 1234)), -4401);
  EXPECT_EQ(CountTasks(trace.text(), "autocolorlearn"), 0u);
  EXPECT_EQ(Sensitivity(d, 1), std::make_pair(5, 7));
  ExpectRestored(d);
}

TEST_F(LearningTest, ADeviceErrorIsShownInTheStatusWithTheTagsRestored) {
  SDK_DRIVERC& d = Learning("fault = paperjam autocolorlearn 1\n");
  TemplatePage page("PPG_ACD");
  win32::queueMessageBoxAnswer(IDOK);
  TraceFile trace;
  EXPECT_EQ(Run(d, GetDlgItem(page.Page(), 1234)), -4426);
  // The driver has no text of its own for a paper jam: the runtime's.
  EXPECT_EQ(Text(page.Page(), 1118), "Paper jam in the scanner");
  EXPECT_EQ(CountTasks(trace.text(), "autocolorlearn"), 1u);
  EXPECT_EQ(Sensitivity(d, 1), std::make_pair(5, 7));
  EXPECT_EQ(Text(page.Page(), 1187), "0");
  ExpectRestored(d);
}

// --- Content learning whose module does not open -------------------------------------------------

// A learning module that refuses to be opened.
int32_t RefusingEntry(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  if (VyxMessageCode(message) == VYX_DRV_NDRIVER) return -4500;
  return VyxdDefault(instance, message, lParam1, lParam2);
}

TEST_F(LearningTest, ALearningModuleThatDoesNotOpenIsReportedOnceAndChangesNothing) {
  SDK_DRIVERC& d = Learning();
  d.m_ImprinterEnable = 0;
  // The Learn button applies while the window detects blank pages by
  // content.
  d.m_BlankDetection = 2;
  d.m_BlankLearnEnabled = 1;
  ASSERT_EQ(d.m_BlankLearnEnabled.GetValue(), 1);
  const VyxMainProc entry = SDK_DRIVERC::s_pLearnModuleEntry;
  SDK_DRIVERC::s_pLearnModuleEntry = RefusingEntry;
  TraceFile trace;
  const int32_t result = ContentLearnFunc(&d, nullptr);
  SDK_DRIVERC::s_pLearnModuleEntry = entry;
  EXPECT_EQ(VyxPlainError(result), -4500);
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "QORB Error");
  EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONERROR);
  EXPECT_NE(boxes[0].text.find("(-4500)"), std::string::npos) << boxes[0].text;
  EXPECT_NE(trace.text().find("ContentLearnFunc - could not initialize ACDMiniDrivet: "), std::string::npos);
  EXPECT_EQ(d.m_ContentLearning.m_bLearning, 0);
  EXPECT_EQ(d.m_BlankLearnEnabled.GetValue(), 1);
  EXPECT_EQ(CountTasks(trace.text(), "getoutput"), 0u);
  ExpectRestored(d);
}

// --- The learning module's entry -----------------------------------------------------------------

TEST_F(LearningTest, TheLearningModuleKeepsTheLastPagesTagsInItsRecord) {
  SDK_DRIVERC::LearnRecordC record;
  record.window = 99;
  record.content = 99;
  SDK_DRIVERC::LearnModuleEntry(nullptr, VYX_DRV_SDRIVER, 0, reinterpret_cast<intptr_t>(&record));
  EXPECT_EQ(record.window, 0) << "cleared at the start";
  EXPECT_EQ(record.content, 0);
  const struct {
    uint16_t tag;
    int32_t value;
  } sets[] = {{1690, -2}, {5795, 7}, {5796, 41}, {5797, 19}, {30586, 35}, {1300, 4}};
  for (const auto& s : sets) SDK_DRIVERC::LearnModuleEntry(nullptr, VYX_TAG_SET_LONG, VyxTagParam(s.tag), s.value);
  EXPECT_EQ(record.window, -2);
  EXPECT_EQ(record.status, 1);
  EXPECT_EQ(record.amount, 41);
  EXPECT_EQ(record.threshold, 19);
  EXPECT_EQ(record.content, 35);
  static_assert(sizeof(SDK_DRIVERC::LearnRecordC) == 16);
  HMODULE instance = nullptr;
  EXPECT_EQ(SDK_DRIVERC::LearnModuleEntry(nullptr, VYX_DRV_GET_HINSTANCE, 0, reinterpret_cast<intptr_t>(&instance)), 0);
  EXPECT_EQ(instance, SDK_DRIVERC::s_hInstance);
  SDK_DRIVERC::LearnModuleEntry(nullptr, VYX_DRV_EDRIVER, 0, 0);
  // Ended: a later set changes nothing.
  SDK_DRIVERC::LearnModuleEntry(nullptr, VYX_TAG_SET_LONG, VyxTagParam(1690), 1);
  EXPECT_EQ(record.window, -2);
}

// --- The window copy of a page's button ---------------------------------------------------------

TEST_F(LearningTest, CopyWindowAnswersZeroAndCopiesOnlyOnYes) {
  struct Case {
    const char* what;
    int32_t frontBits, backBits;
    int answer;  // 0: no question expected
    int32_t backBrightness;
  } cases[] = {
      {"yes", 1, 1, IDYES, 40},
      {"no", 1, 1, IDNO, 90},
      {"modes differ", 8, 1, 0, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    win32::resetMessageBoxes();
    SDK_DRIVERC& d = Simulated();
    for (int32_t w : {1, 2, -1, -2}) SetWindow(w, 1, w > 0 ? c.frontBits : c.backBits);
    SetWindow(-2, 1, 8 == c.frontBits ? 1 : 8);
    d.m_Window = -1;
    d.m_Brightness = 90;
    d.m_Window = 1;
    d.m_Brightness = 40;
    TemplatePage page("PPG_ACD");
    if (c.answer) win32::queueMessageBoxAnswer(c.answer);
    EXPECT_EQ(CopyWindow(&d, GetDlgItem(page.Page(), 1234)), 0);
    EXPECT_EQ(win32::messageBoxTranscript().size(), c.answer ? 1u : 0u);
    d.m_Window = -1;
    EXPECT_EQ(d.m_Brightness.GetValue(), c.backBrightness);
  }
}

}  // namespace
