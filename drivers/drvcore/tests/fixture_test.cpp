// The drvcore tag test fixture's setters reach what the builders read.
#include "tagfixture.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "sdklib/stdtags.h"
#include "win32/system.h"

namespace {

class Fixture : public DrvcoreTagFixture {};

TEST_F(Fixture, CapabilitiesAndDriverState) {
  SetCapabilities(0);
  EXPECT_FALSE(d.CanStamp());
  SetCapability(SDKCap::kStamp, true);
  EXPECT_TRUE(d.CanStamp());
  EXPECT_EQ(d._capabilitydata[SDKCap::kStamp.word], 1u << SDKCap::kStamp.bit);
  SetCapabilityWord(SDKCap::kStamp.word, 0);
  EXPECT_FALSE(d.CanStamp());
  SetDialog(true, 0x800);
  EXPECT_TRUE(d.IsDialogActive());
  EXPECT_EQ(d.m_lDialogFlags, 0x800);
  SetStandardUI(true);
  EXPECT_TRUE(d.IsStandardUI());
  // Units does not apply with the standard dialog: its single disabled value.
  EXPECT_EQ(Longs(ChoicesOf(d.m_Units).get()), (std::vector<int32_t>{0}));
  SetBypass(true);
  EXPECT_EQ(Longs(ChoicesOf(d.m_Units).get()), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(Fixture, SettingsLanguageAndTranslations) {
  ASSERT_TRUE(WriteSetting("Scanner", "FixtureProbe", "5"));
  EXPECT_EQ(SDKGetSettingInt("Scanner", "FixtureProbe", 0), 5);
  EXPECT_EQ(win32::hostPath(SDKGetSettingsFile()).rfind(m_Root, 0), 0u) << SDKGetSettingsFile();
  SetUserLanguage("de_DE.UTF-8");
  EXPECT_EQ(GetUserDefaultLangID(), 0x0407);
  ASSERT_EQ(SetTranslations({{"None", "Keine"}}), 0);
  SDKLocaleScopeC scope(&d);
  EXPECT_STREQ(SDKLocalisedText("None"), "Keine");
  EXPECT_STREQ(SDKLocalisedText("Gray"), "Gray");
}

// A test of the process makes its root under the root the process had and
// gives that back at its end, also when the test moved VYX_ROOT itself, so
// that the settings a later test writes before its start land in its own.
TEST_F(Fixture, ARootOfItsOwnGivenBackAtTheEnd) {
  class Inner : public DrvcoreTagFixture {
   public:
    void TestBody() override {}
    std::string Run(const char* moveTo) {
      SetUp();
      const std::string root = m_Root;
      if (moveTo) setenv("VYX_ROOT", moveTo, 1);
      TearDown();
      return root;
    }
  };
  EXPECT_EQ(Inner().Run(nullptr), m_Root + "/" + TestName());
  EXPECT_STREQ(std::getenv("VYX_ROOT"), m_Root.c_str());
  EXPECT_EQ(Inner().Run((m_Root + "/elsewhere").c_str()), m_Root + "/" + TestName());
  EXPECT_STREQ(std::getenv("VYX_ROOT"), m_Root.c_str());
  // The settings file follows the root given back.
  SDKResetSettingsCache();
  EXPECT_EQ(win32::hostPath(SDKGetSettingsFile()).rfind(m_Root + "/", 0), 0u) << SDKGetSettingsFile();
  EXPECT_EQ(win32::hostPath(SDKGetSettingsFile()).find(TestName() + "/" + TestName()), std::string::npos)
      << SDKGetSettingsFile();
}

}  // namespace
