// The start-up queries of the colour-dropout enumerations in the scanner's
// language and in "en_usa", the colour-dropout choices they feed, and the
// session end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "handover.h"
#include "drvcore/commands.h"
#include "drvcore/driver.h"
#include "drvcore/replies.h"
#include "install.h"
#include "ownroot.h"
#include "sdklib/choice.h"
#include "sdklib/driverbase.h"
#include "sdklib/settings.h"
#include "sdkxml/devicecommands.h"
#include "sdkxml/dictionary.h"
#include "tasktrace.h"
#include "trace.h"
#include "win32/module.h"

namespace {

// Runs the driver's SendStartupQueries and SendSessionEnd and compares the tasks they leave in a
// trace, and the state they leave in the driver, with what is expected. Started() brings a driver
// up without opening a connection, while Real() also installs a scanner and opens the driver on
// it. Control() finds that scanner's library through library_, which Real() fills, so Real() has
// to come first. The language helpers set and read the language at the scanner itself, so a test
// can tell it apart from the copy in m_lScannerLanguage.
class StartupTest : public OwnRootTest {
 protected:
  void SetUp() override {
    OwnRootTest::SetUp();
    SDKResetSettingsCache();
    // The list is static, so it is emptied first: the one model added next is then the only one,
    // whatever an earlier test left.
    SDKXmlDeviceC::ForgetKnownModels();
    SDKXmlDeviceC::AddKnownModels("VARNU T6100 Scanner");
  }
  void TearDown() override {
    SDKXmlDeviceC::ForgetKnownModels();
    OwnRootTest::TearDown();
  }
  std::unique_ptr<SDK_DRIVERC> Started() {
    auto driver = std::unique_ptr<SDK_DRIVERC>(dynamic_cast<SDK_DRIVERC*>(CreateDriverObject()));
    driver->NewDriver();
    HandOver(*driver);
    driver->StartDriver();
    return driver;
  }
  std::unique_ptr<SDK_DRIVERC> Real() {
    library_ = scannertest::installScanner("t6100", "driver", "");
    auto driver = Started();
    driver->SetConnectionString("t6100");
    driver->Open("Network");
    return driver;
  }
  // Sends one control line to the simulated scanner and returns its answer. GetModuleHandleA finds
  // a module that is already loaded and does not load one; a missing export gives "no library",
  // which fails a comparison with "ok" readably.
  std::string Control(const std::string& line) {
    auto control = reinterpret_cast<const char* (*)(const char*)>(
        GetProcAddress(GetModuleHandleA(library_.c_str()), "VyxScannerControl"));
    return control ? control(line.c_str()) : "no library";
  }
  // The scanner's language as it answers a get of "language".
  static int32_t ScannerLanguage(SDK_DRIVERC& driver) {
    // The handler writes the parsed answer into m_lScannerLanguage, so the driver's own value is
    // saved here and put back below. Asking therefore does not change what the driver believes.
    const int32_t before = driver.m_lScannerLanguage;
    driver.SendGetKey(184);
    CWmqLanguageHandler handler(&driver);
    handler.ParseString(driver.GetReply());
    const int32_t now = driver.m_lScannerLanguage;
    driver.m_lScannerLanguage = before;
    return now;
  }
  // Changes the scanner and then the driver's copy, so that both agree before the start-up queries
  // run.
  static void SetScannerLanguage(SDK_DRIVERC& driver, int32_t language) {
    CmdSetEnum set;
    set.Set_e_id(184);
    set.Set_e_valuecurrent(static_cast<uint32_t>(language));
    driver.Send(set, 0);
    driver.m_lScannerLanguage = language;
  }
  std::string library_;
};

// Keeps order and repeats, because the tests compare whole sequences; rfind with position 0 is a
// prefix test.
std::vector<std::string> QueryTasks(const std::string& trace) {
  std::vector<std::string> tasks;
  for (const std::string& t : Tasks(trace))
    if (t.rfind("set.", 0) == 0 || t.rfind("get.", 0) == 0) tasks.push_back(t);
  return tasks;
}

TEST_F(StartupTest, AScannerInAnotherLanguageIsReadTwice) {
  auto driver = Real();
  const int32_t french = CDictionary::GetKey("fr_fra");
  ASSERT_GT(french, 0);
  SetScannerLanguage(*driver, french);
  TraceFile trace;
  driver->SendStartupQueries();
  const std::vector<std::string> one = {"set.windowtag", "get.ecdoenum", "set.windowtag", "set.imageformat",
                                        "get.ecdoenum"};
  // One pass of five tasks, the switch to en_usa, the same five again, and the switch back: 12
  // tasks.
  std::vector<std::string> expected = one;
  expected.push_back("set.language");
  expected.insert(expected.end(), one.begin(), one.end());
  expected.push_back("set.language");
  EXPECT_EQ(QueryTasks(trace.text()), expected);
  const std::string text = trace.text();
  EXPECT_LT(text.find("<valuecurrent>en_usa</valuecurrent>"), text.rfind("<valuecurrent>fr_fra</valuecurrent>"));
  EXPECT_EQ(ScannerLanguage(*driver), french) << "back in its language";
  EXPECT_NE(driver->m_pColorDropoutList, nullptr) << "the en_usa pass fills the list";
}

TEST_F(StartupTest, AScannerInEnglishIsReadOnce) {
  auto driver = Real();
  SetScannerLanguage(*driver, 275);
  TraceFile trace;
  driver->SendStartupQueries();
  // One pass of five and a single set.language. The trace is opened after SetScannerLanguage, so
  // that helper's own set is not among the six.
  const std::vector<std::string> expected = {"set.windowtag", "get.ecdoenum",  "set.windowtag", "set.imageformat",
                                             "get.ecdoenum",  "set.language"};
  EXPECT_EQ(QueryTasks(trace.text()), expected);
  EXPECT_NE(trace.text().find("<valuecurrent>en_usa</valuecurrent>"), std::string::npos);
}

TEST_F(StartupTest, AnErrorInTheEnglishPassSetsTheScannerBack) {
  auto driver = Real();
  const int32_t french = CDictionary::GetKey("fr_fra");
  SetScannerLanguage(*driver, french);
  // The gets of this load: the two of the first pass, then the first of
  // the "en_usa" pass fails.
  ASSERT_EQ(Control("fault = invalidstate get 3"), "ok");
  TraceFile trace;
  driver->SendStartupQueries();
  const std::vector<std::string> tasks = QueryTasks(trace.text());
  ASSERT_FALSE(tasks.empty());
  EXPECT_EQ(tasks.back(), "set.language");
  // Two gets from the first pass and the failed third; the second get of the en_usa pass is never
  // sent, yet the language is still set back.
  EXPECT_EQ(std::count(tasks.begin(), tasks.end(), "get.ecdoenum"), 3);
  EXPECT_EQ(ScannerLanguage(*driver), french) << "not left in en_usa";
}

// A list of colour-dropout entries of the given ids, offered in the
// ordinary context (mask 1).
void Entries(SDK_DRIVERC& driver, std::initializer_list<int32_t> ids) {
  for (int32_t id : ids) {
    auto* node = new ColorDropoutNode{1, id, nullptr, nullptr};
    node->text = new char[16];
    // The two %c arguments of 0 end the text with two null characters, so id 5 gives "c5" and then
    // nulls.
    std::snprintf(node->text, 16, "c%d%c%c", id, 0, 0);
    driver.AddColorDropoutNode(node);
  }
}

TEST_F(StartupTest, MoreThanThreeColourDropoutChoicesSetTheirBit) {
  struct Case {
    std::initializer_list<int32_t> ids;
    int32_t choices;
    bool bit;
  };
  const Case cases[] = {
      {{0, 1, 2, 3}, 4, true},
      {{0, 1, 2}, 3, false},
      {{0, 5}, 2, false},
      {{0, 1, 2, 6}, 4, true},
      {{}, 1, false},
  };
  for (const Case& c : cases) {
    auto driver = Started();
    driver->Open("None");
    driver->m_BitsPerSample.SetLong(0, 1);
    Entries(*driver, c.ids);
    // Starts from the opposite of the expected value, so the check passes only if the queries
    // write the bit, whether setting or clearing it.
    driver->SetCapBit(65, 26, !c.bit);
    driver->SendStartupQueries();
    EXPECT_EQ(driver->TestCapBit(65, 26), c.bit) << c.choices;
    SDKChoiceBaseC* choices = driver->m_ColorDropout.GetChoice();
    ASSERT_NE(choices, nullptr);
    EXPECT_EQ(choices->GetCount(), c.choices);
    // Choice 0 comes first even for the empty list, which is why that case counts 1 and not 0.
    EXPECT_EQ(choices->GetLong(0), 0);
    delete choices;
  }
}

TEST_F(StartupTest, TheColourDropoutChoicesFollowTheBitDepth) {
  auto driver = Started();
  driver->AddColorDropoutNode(new ColorDropoutNode{1, 0, new char[3]{'n', 0, 0}, nullptr});
  driver->AddColorDropoutNode(new ColorDropoutNode{8, 1, new char[3]{'r', 0, 0}, nullptr});
  // Mask 9 is 8 + 1, so entry 4 is offered at both depths, while entry 1 (mask 8) and entry 3
  // (mask 1) each appear at one.
  driver->AddColorDropoutNode(new ColorDropoutNode{9, 4, new char[3]{'x', 0, 0}, nullptr});
  driver->AddColorDropoutNode(new ColorDropoutNode{1, 3, new char[3]{'b', 0, 0}, nullptr});
  EXPECT_STREQ(driver->FindColorDropoutText(1, 8), "r");
  EXPECT_EQ(driver->FindColorDropoutText(1, 1), nullptr);
  EXPECT_EQ(driver->FindColorDropoutText(2, 8), nullptr);
  const auto values = [&](int32_t bits) {
    driver->m_BitsPerSample.SetLong(0, bits);
    // Confirms the depth was taken; otherwise the choices read next would belong to another depth.
    EXPECT_EQ(driver->m_BitsPerSample.GetValue(), bits);
    SDKChoiceBaseC* choices = driver->m_ColorDropout.GetChoice();
    std::vector<int32_t> out;
    for (int32_t i = 0; i < choices->GetCount(); ++i) out.push_back(choices->GetLong(i));
    delete choices;
    return out;
  };
  // Choice 0 is listed although its entry has mask 1.
  EXPECT_EQ(values(8), (std::vector<int32_t>{0, 1, 4}));
  // The values ascend, though entry 4 was added before entry 3.
  EXPECT_EQ(values(1), (std::vector<int32_t>{0, 3, 4}));
}

TEST_F(StartupTest, TheSessionEnd) {
  auto driver = Real();
  {
    TraceFile trace;
    driver->m_lSessionCount = 0;
    driver->SendSessionEnd();
    EXPECT_TRUE(Tasks(trace.text()).empty()) << "nothing begun, nothing sent";
  }
  ASSERT_EQ(Control("fault = invalidstate sessionend 1"), "ok");
  // The count is raised by hand so that an end is sent at all; the fault refuses this first one.
  driver->m_lSessionCount = 1;
  driver->SendSessionEnd();
  EXPECT_EQ(driver->m_lSessionCount, 1) << "a refused end keeps the count";
  CmdSessionBegin begin;
  begin.Set_e_language(252);
  begin.Set_e_ui(391);
  driver->Send(begin, EXEC_CMD_SESSIONBEGIN);
  // The fault covered only the first end, so this one goes through and clears the count.
  driver->SendSessionEnd();
  EXPECT_EQ(driver->m_lSessionCount, 0);
}

}  // namespace
