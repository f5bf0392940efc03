// The power-saving settings, read from the tasks the driver sends to the
// simulated scanner, and the driver version from the module's strings.
//
// The low-power time-out last sent is one per process, from 0 at load: the
// tests that send it run in a process of their own (ALONE in CMakeLists.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jobfixture.h"
#include "sdklib/choice.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class PowerTags : public JobTest {
 protected:
  // S1 with the low-power mode and the power-off time-out, started.
  SDK_DRIVERC& Started() {
    SDK_DRIVERC& d = Scanner();
    d.SetCapBit(65, 29, true);  // the low-power time-out range was answered
    d.SetCapBit(65, 27, true);  // the scanner can power itself off
    EXPECT_NE(d.m_bDriverStarted, 0);
    EXPECT_FALSE(d.m_bScanBusy);
    return d;
  }
  std::string ConfigFile() { return driver_->GetWorkFolder() + "/configsettings.xml"; }
};

// EnergySaver: which writes reach the scanner.
TEST_F(PowerTags, EnergySaverSentOnceStartedAndIdle) {
  SDK_DRIVERC& d = Started();
  struct Case {
    const char* what;
    bool started, busy, lowPower;
    int32_t value;
    const char* sent;  // the value sent, "-" for none
  } cases[] = {
      {"before the start-up", false, false, true, 15, "-"},
      {"during a scan", true, true, true, 15, "-"},
      {"started and idle", true, false, true, 15, "15"},
      {"the same value again", true, false, true, 15, "-"},
      {"another value", true, false, true, 20, "20"},
      {"no low-power mode", true, false, false, 25, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.m_bDriverStarted = c.started ? 1 : 0;
    d.m_bScanBusy = c.busy;
    d.SetCapBit(65, 29, c.lowPower);
    TraceFile trace;
    d.m_EnergySaver.SetLong(0, c.value);
    // Stored while it applies, with the low-power range; without it the
    // tag does not apply and a write through its gate stores nothing.
    EXPECT_EQ(d.m_EnergySaver.UserGetLong(0), c.lowPower ? c.value : 20);
    EXPECT_EQ(Value(SetsOf(trace.text()), "lowpowermodetimeout"), c.sent);
    EXPECT_EQ(d.m_EnergySaver.IsSaved(), c.lowPower);
  }
  d.m_bDriverStarted = 1;
  d.m_bScanBusy = false;
}

// PowerOffTimeoutEnabled reads and writes the configuration file's switch;
// PowerOffTimeout sends only while it is on.
TEST_F(PowerTags, PowerOffSwitchIsTheConfigurationFlag) {
  SDK_DRIVERC& d = Started();
  ConfigSettings& settings = d.GetConfigSettings();
  {
    SCOPED_TRACE("5 with the flag 1: the flag stays, the file is written, the set-up is sent");
    settings.poweroff = 1;
    std::remove(ConfigFile().c_str());
    d.m_PowerOffTimeout.SetLong(0, 30);
    TraceFile trace;
    d.m_PowerOffTimeoutEnabled.SetLong(0, 5);
    EXPECT_EQ(settings.poweroff, 1);
    EXPECT_NE(ReadFile(ConfigFile()).find("<poweroff>true</poweroff>"), std::string::npos) << ReadFile(ConfigFile());
    const Sets sets = SetsOf(trace.text());
    EXPECT_EQ(Value(sets, "powerofftimeoutenabled"), "true");
    EXPECT_EQ(Value(sets, "powerofftimeout"), "30");
    EXPECT_EQ(d.m_PowerOffTimeoutEnabled.GetValue(), 1);
  }
  {
    SCOPED_TRACE("0 after the start-up: the flag and the file follow");
    TraceFile trace;
    d.m_PowerOffTimeoutEnabled.SetLong(0, 0);
    EXPECT_EQ(settings.poweroff, 0);
    EXPECT_NE(ReadFile(ConfigFile()).find("<poweroff>false</poweroff>"), std::string::npos) << ReadFile(ConfigFile());
    EXPECT_EQ(Value(SetsOf(trace.text()), "powerofftimeoutenabled"), "false");
    EXPECT_EQ(Value(SetsOf(trace.text()), "powerofftimeout"), "-");
  }
  {
    SCOPED_TRACE("PowerOffTimeout while the switch reads 0: stored only");
    TraceFile trace;
    d.m_PowerOffTimeout.SetLong(0, 45);
    EXPECT_EQ(d.m_PowerOffTimeout.UserGetLong(0), 45);
    EXPECT_TRUE(Tasks(trace.text()).empty());
  }
  {
    SCOPED_TRACE("PowerOffTimeout while the switch reads 1: sent");
    settings.poweroff = 1;
    TraceFile trace;
    d.m_PowerOffTimeout.SetLong(0, 50);
    EXPECT_EQ(Value(SetsOf(trace.text()), "powerofftimeout"), "50");
  }
  {
    SCOPED_TRACE("0 before the start-up: stored, the read still answers the file's flag");
    d.m_bDriverStarted = 0;
    TraceFile trace;
    d.m_PowerOffTimeoutEnabled.SetLong(0, 0);
    d.m_PowerOffTimeout.SetLong(0, 60);
    EXPECT_EQ(settings.poweroff, 1);
    EXPECT_EQ(d.m_PowerOffTimeoutEnabled.GetValue(), 1);
    EXPECT_TRUE(Tasks(trace.text()).empty());
    d.m_bDriverStarted = 1;
  }
  {
    SCOPED_TRACE("during a scan: stored only");
    d.m_bScanBusy = true;
    TraceFile trace;
    d.m_PowerOffTimeoutEnabled.SetLong(0, 0);
    d.m_PowerOffTimeout.SetLong(0, 70);
    EXPECT_EQ(settings.poweroff, 1);
    EXPECT_TRUE(Tasks(trace.text()).empty());
    d.m_bScanBusy = false;
  }
}

// A reset takes the configuration file's flag into every element, through
// the write, so the set-up is sent once the driver has started.
TEST_F(PowerTags, PowerOffSwitchResetTakesTheFlag) {
  SDK_DRIVERC& d = Started();
  d.GetConfigSettings().poweroff = 1;
  d.m_PowerOffTimeoutEnabled.SetLength(3);
  for (int32_t i = 0; i < 3; ++i) d.m_PowerOffTimeoutEnabled.SDKTagLongC::SetLong(i, 0);
  TraceFile trace;
  d.m_PowerOffTimeoutEnabled.SetDefaultOne();
  const int32_t n = d.m_PowerOffTimeoutEnabled.GetLength();
  ASSERT_EQ(n, 1) << "the choice set's default length";
  EXPECT_EQ(d.m_PowerOffTimeoutEnabled.SDKTagLongC::GetLong(0), 1) << "the element itself holds the flag";
  EXPECT_EQ(d.m_PowerOffTimeoutEnabled.GetLong(0), 1);
  const Sets sets = SetsOf(trace.text());
  EXPECT_EQ(std::count(sets.begin(), sets.end(), std::make_pair(std::string("powerofftimeoutenabled"), std::string("true"))), 1)
      << "sent once";
}

// The switch offers off and on whatever the scanner can do.
TEST_F(PowerTags, PowerOffSwitchChoices) {
  SDK_DRIVERC& d = Scanner();
  for (const bool canPowerOff : {true, false}) {
    SCOPED_TRACE(canPowerOff);
    d.SetCapBit(65, 27, canPowerOff);
    ChoiceSetOwner choices(d.m_PowerOffTimeoutEnabled.GetChoice());
    ASSERT_EQ(choices->GetCount(), 2);
    EXPECT_EQ(choices->GetLong(0), 0);
    EXPECT_EQ(choices->GetLong(1), 1);
    EXPECT_EQ(choices->GetLongDefault(0), 0);
  }
}

TEST(DriverVersionWord, IsTheLastWord) {
  struct Case {
    const char* text;
    const char* word;
  } cases[] = {
      {"drvcore Version 1.5.12512.17001", "1.5.12512.17001"},
      {"1.5.12512.17001", "1.5.12512.17001"},
      {"drvcore Version ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char out[64] = "junk";
    const size_t n = DriverVersionWord(c.text, static_cast<int32_t>(std::strlen(c.text)), out, sizeof out);
    EXPECT_STREQ(out, c.word);
    EXPECT_EQ(n, std::strlen(c.word));
  }
  // A word longer than the buffer is cut and ended.
  char small[4];
  EXPECT_EQ(DriverVersionWord("v 1.5.12", 8, small, sizeof small), 3u);
  EXPECT_STREQ(small, "1.5");
}

class DriverVersionTest : public ModuleJobTest {};

TEST_F(DriverVersionTest, IsTheNumberOfTheStringTable) {
  SDK_DRIVERC& d = Simulated();
  ChoiceSetOwner choices(d.m_DriverVersion.GetChoice());
  ASSERT_EQ(choices->GetCount(), 1);
  EXPECT_STREQ(choices->GetAscii(0), "1.5.12512.17001");
  EXPECT_STREQ(choices->GetAsciiDefault(), "1.5.12512.17001");
}

}  // namespace
