// Multifeed sorting as the sort manager of the simulated scanner (a T6310,
// which sorts) receives it: sent the moment it is set once the driver has
// started, never while settings are restored, never to the simulated
// device; a refused send does not reach the caller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobfixture.h"

namespace {

class SortSend : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    SDKXmlDeviceC::ForgetKnownModels();
    SDKXmlDeviceC::AddKnownModels("VARNU T6310 Scanner");
  }
  SDK_DRIVERC& Sorter() {
    SDK_DRIVERC& d = Scanner("model = T6310\n");
    EXPECT_TRUE(d.m_bStarted);
    EXPECT_FALSE(d.GetSimulate());
    return d;
  }
  // The request of the one "sortmgrsend" task of the trace ("" when there
  // is none; a failure when there are more).
  static std::string SortRequest(const std::string& trace) {
    EXPECT_LE(CountTasks(trace, "sortmgrsend"), 1u);
    return TaskText(trace, "sortmgrsend");
  }
};

TEST_F(SortSend, TheSwitchGoesOutOnceStartedAndOutsideARestore) {
  SDK_DRIVERC& d = Sorter();
  struct Case {
    const char* what;
    bool started, bypass;
    int32_t value;
    const char* sent;  // the switch sent, null for nothing
  } const cases[] = {
      {"before the start", false, false, 1, nullptr},
      {"started", true, false, 1, "true"},
      {"started, off", true, false, 0, "false"},
      {"started, any other value is on", true, false, 5, "true"},
      {"while settings are restored", true, true, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.m_bStarted = c.started;
    d.m_bBypassRules = c.bypass ? 1 : 0;
    TraceFile trace;
    d.m_SortingMultifeedEnable.SetLong(0, c.value);
    EXPECT_EQ(d.m_SortingMultifeedEnable.UserGetLong(0), c.value) << "stored first";
    const std::string request = SortRequest(trace.text());
    if (!c.sent) {
      EXPECT_EQ(request, "");
      continue;
    }
    EXPECT_NE(request.find(std::string("<sortmultifeedenable>") + c.sent + "</sortmultifeedenable>"),
              std::string::npos)
        << request;
    // The switch inside a setting-changed inside the send.
    const size_t send = request.find("<sortmgrsend>"), changed = request.find("<sortmgrsettingchanged>"),
                 config = request.find("<sortmultifeedconfig>");
    EXPECT_NE(send, std::string::npos) << request;
    EXPECT_LT(send, changed);
    EXPECT_LT(changed, config);
    EXPECT_NE(request.find("</sortmultifeedconfig>"), std::string::npos);
  }
  d.m_bStarted = true;
  d.m_bBypassRules = 0;
}

TEST_F(SortSend, TheDestinationGoesOutAsItsKeyword) {
  SDK_DRIVERC& d = Sorter();
  // The destination applies while multifeeds are sorted.
  d.m_SortingMultifeedEnable.SDKTagLongC::SetLong(0, 1);
  struct Case {
    int32_t destination;
    const char* keyword;  // null: the setting goes out empty
  } const cases[] = {{0, "lowertray"}, {1, "uppertray"}, {2, "rearexit"}, {3, nullptr}, {-1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    TraceFile trace;
    d.m_SortingMultifeedDestination.SetLong(0, c.destination);
    EXPECT_EQ(d.m_SortingMultifeedDestination.UserGetLong(0), c.destination);
    const std::string request = SortRequest(trace.text());
    ASSERT_NE(request, "");
    if (c.keyword) {
      EXPECT_NE(request.find(std::string("<sortmultifeedpaperdestination>") + c.keyword +
                             "</sortmultifeedpaperdestination>"),
                std::string::npos)
          << request;
    } else {
      EXPECT_EQ(request.find("sortmultifeedpaperdestination"), std::string::npos) << request;
      EXPECT_NE(request.find("sortmultifeedconfig"), std::string::npos) << request;
    }
  }
  // Not before the start.
  d.m_bStarted = false;
  TraceFile trace;
  d.m_SortingMultifeedDestination.SetLong(0, 2);
  EXPECT_EQ(CountTasks(trace.text(), "sortmgrsend"), 0u);
  d.m_bStarted = true;
}

TEST_F(SortSend, NothingGoesToTheSimulatedDevice) {
  SDK_DRIVERC& d = Simulated();
  ASSERT_TRUE(d.GetSimulate());
  ASSERT_TRUE(d.m_bStarted);
  TraceFile trace;
  d.m_SortingMultifeedEnable.SetLong(0, 1);
  d.SendSortMultifeedDestination(2);
  EXPECT_EQ(d.m_SortingMultifeedEnable.UserGetLong(0), 1);
  EXPECT_EQ(CountTasks(trace.text(), "sortmgrsend"), 0u);
}

TEST_F(SortSend, ARefusedSendDoesNotReachTheCaller) {
  SDK_DRIVERC& d = Sorter();
  EXPECT_EQ(Control("fault = fail sortmgrsend 1"), "ok");
  TraceFile trace;
  EXPECT_NO_THROW(d.m_SortingMultifeedEnable.SetLong(0, 1));
  EXPECT_EQ(d.m_SortingMultifeedEnable.UserGetLong(0), 1);
  EXPECT_EQ(CountTasks(trace.text(), "sortmgrsend"), 1u);
  EXPECT_NE(TaskText(trace.text(), "sortmgrsend").find("fail"), std::string::npos) << trace.text();
  // The next one is taken.
  EXPECT_NO_THROW(d.SendSortMultifeedEnable(0));
  EXPECT_EQ(CountTasks(trace.text(), "sortmgrsend"), 2u);
}

}  // namespace
