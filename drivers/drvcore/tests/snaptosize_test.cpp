// Snap-to-size on S1 as a T6310: the paper list, its default selection by
// the user's language, and the "setmany" the batch start sends, read from
// the XML-stream trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "jobfixture.h"

namespace {

const char* const kAllSizes[] = {"a3",    "a4",    "a5",    "a6",    "a7",    "isob4",       "jisb4",      "isob5",
                                 "jisb5", "isob6", "jisb6", "isob7", "jisb7", "jisb8",       "c4",         "c5",
                                 "c6",    "c7",    "usledger", "usexecutive", "uslegal", "usletter", "usstatement"};

// The task's name in the trace: its element and its first id.
constexpr const char* kTask = "setmany.snaptosizeenabled";

class SnapToSizeTest : public T6310JobTest {
 protected:
  void SetUp() override {
    T6310JobTest::SetUp();
    const char* language = std::getenv("LC_ALL");
    hadLanguage_ = language != nullptr;
    if (language) language_ = language;
  }
  void TearDown() override {
    T6310JobTest::TearDown();
    if (hadLanguage_)
      setenv("LC_ALL", language_.c_str(), 1);
    else
      unsetenv("LC_ALL");
  }
  SDK_DRIVERC& Ready() {
    SDK_DRIVERC& d = T6310();
    EXPECT_TRUE(d.HasCapability(SDKCap::kSnapToSize));
    d.m_SnapToSizeEnabled = 1;
    EXPECT_EQ(d.m_SnapToSizeEnabled.GetValue(), 1);
    return d;
  }
  // The user language, as a locale name; the win32 layer reads it from the
  // environment.
  static void SetUserLanguage(const char* locale) { setenv("LC_ALL", locale, 1); }
  // Sends: its error (0 for none); the "setmany" task's text in task_.
  int32_t Run() {
    TraceFile trace;
    int32_t error = 0;
    try {
      driver_->SendSnapToSize(0);
    } catch (int32_t e) {
      error = e;
    }
    text_ = trace.text();
    task_ = TaskText(text_, kTask);
    return error;
  }
  // The enum's values in the order sent, with the numbers of their fields
  // (the value elements carry no number of their own: they come in order).
  std::vector<std::string> EnumValues() const {
    std::vector<std::string> values;
    const size_t open = task_.find("<enum");
    if (open == std::string::npos) return values;
    const std::string body = task_.substr(open, task_.find("</enum>", open) - open);
    static const std::regex value("<value>([^<]*)</value>");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), value); it != std::sregex_iterator(); ++it)
      values.push_back((*it)[1]);
    return values;
  }
  bool hadLanguage_ = false;
  std::string language_, text_, task_;
};

TEST_F(SnapToSizeTest, TheListAndItsDefaults) {
  SDK_DRIVERC& d = Ready();
  SnapSizeList& list = d.m_SnapSizes;
  ASSERT_EQ(list.GetCount(), 23);
  ASSERT_TRUE(list.ResetIterator());
  uint32_t bit = 1;
  int32_t n = 0;
  for (auto item = list.Next(); item; item = list.Next(), bit <<= 1, ++n) {
    EXPECT_EQ(item->GetMask(), bit) << item->GetName();
    EXPECT_STREQ(CDictionary::GetValue(static_cast<int32_t>(item->GetKeyword())), kAllSizes[n]) << item->GetName();
  }
  EXPECT_EQ(n, 23);
  EXPECT_EQ(list.Next(), nullptr) << "the end stays the end";
  struct Case {
    const char* locale;
    uint32_t mask;
  } cases[] = {{"en_US", 0x240000}, {"de_DE", 0x3}, {"en_GB", 0x3}, {"ja_JP", 0x3}};
  for (const Case& c : cases) {
    SetUserLanguage(c.locale);
    EXPECT_EQ(list.GetDefaultMask(), c.mask) << c.locale;
  }
}

TEST_F(SnapToSizeTest, TheEnabledSizesInListOrder) {
  SDK_DRIVERC& d = Ready();
  const std::vector<std::string> all(std::begin(kAllSizes), std::end(kAllSizes));
  struct Case {
    const char* locale;
    int32_t mask;
    std::vector<std::string> values;
  } cases[] = {
      {"de_DE", 0, {"a3", "a4"}},
      {"en_US", 0, {"usledger", "usletter"}},
      {"de_DE", 0x7FFFFF, all},
      {"de_DE", 0x400001, {"a3", "usstatement"}},
      // A mask stored beyond the 23 sizes reads as the largest of the
      // tag's range: every size.
      {"en_US", 0x800000, all},
      {"de_DE", 0x200020, {"isob4", "usletter"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.mask));
    SetUserLanguage(c.locale);
    d.m_SnapToSize.SetLong(0, c.mask);
    ASSERT_EQ(d.m_SnapToSize.GetValue(), std::min(c.mask, 0x7FFFFF));
    ASSERT_EQ(Run(), 0);
    ASSERT_FALSE(task_.empty()) << text_;
    EXPECT_EQ(EnumValues(), c.values);
    const Sets sets = SetsOf(task_);
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets[0], (std::pair<std::string, std::string>("snaptosizeenabled", "true")));
    // The second set: "snaptosize", its first size as its value; an enum
    // even when no size is enabled, and then no value.
    EXPECT_NE(task_.find("<id>snaptosize</id>"), std::string::npos);
    EXPECT_NE(task_.find("<enum"), std::string::npos);
    EXPECT_EQ(Value(sets, "snaptosize"), c.values.empty() ? "-" : c.values[0]);
    if (!c.values.empty()) {
      EXPECT_LT(task_.find("<valuecurrent>" + c.values[0]), task_.find("<enum")) << "the value, then the enum";
    }
    EXPECT_EQ(CountTasks(text_, kTask), 1u);
  }
}

TEST_F(SnapToSizeTest, SwitchedOffSendsTheSwitchAlone) {
  SDK_DRIVERC& d = Ready();
  d.m_SnapToSize = 0x7FFFFF;
  d.m_SnapToSizeEnabled = 0;
  ASSERT_EQ(d.m_SnapToSizeEnabled.GetValue(), 0);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(SetsOf(task_), (Sets{{"snaptosizeenabled", "false"}}));
  EXPECT_EQ(task_.find("snaptosize<"), std::string::npos);
  EXPECT_EQ(task_.find("<enum"), std::string::npos);
}

TEST_F(SnapToSizeTest, ASendErrorReachesTheCaller) {
  SDK_DRIVERC& d = Ready();
  d.m_SnapToSize = 0x3;
  ASSERT_EQ(Control("fault = invalidstate setmany 1"), "ok");
  EXPECT_EQ(Run(), -4770);
  EXPECT_FALSE(task_.empty()) << "sent, and refused";
  ASSERT_EQ(Run(), 0) << "the next one goes through";
}

TEST_F(SnapToSizeTest, TheBatchStartSendsItWithTheCapability) {
  SDK_DRIVERC& d = Ready();
  d.m_SnapToSize = 0x1;
  d.m_ScanType = 3;
  d.m_WindowCountFront = 1;
  for (bool capability : {true, false}) {
    SCOPED_TRACE(capability);
    d.SetCapability(SDKCap::kSnapToSize, capability);
    TraceFile trace;
    d.ScanBatchStart(0);
    d.ScanBatchFinish(0);
    const std::vector<std::string> tasks = Tasks(trace.text());
    const auto snap = std::find(tasks.begin(), tasks.end(), kTask);
    EXPECT_EQ(snap != tasks.end(), capability);
    if (snap == tasks.end()) continue;
    // After the batch configuration (its window list), before the begin.
    const auto list = std::find(tasks.begin(), tasks.end(), "set.windowenabledlist");
    const auto begin = std::find(tasks.begin(), tasks.end(), "scanbegin");
    EXPECT_LT(list, snap);
    EXPECT_LT(snap, begin);
  }
}

}  // namespace
