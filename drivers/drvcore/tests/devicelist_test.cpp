// The device list of drvcore: the device iteration in simulation and with
// the model library, the device strings of the list, and the connection of
// the chosen device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drvcore/driver.h"
#include "handover.h"
#include "install.h"
#include "ownroot.h"
#include "sdklib/driverbase.h"
#include "sdklib/choice.h"
#include "sdklib/settings.h"
#include "win32/keys.h"

namespace {

// A driver that records the devices it is asked to open.
class OpenDriver : public SDK_DRIVERC {
 public:
  void Open(const char* name) override { opened.push_back(name ? name : "<null>"); }
  std::vector<std::string> opened;
};

class DeviceListTest : public OwnRootTest {
 protected:
  void SetUp() override {
    OwnRootTest::SetUp();
    SDKResetSettingsCache();
    SDKXmlDeviceC::ForgetKnownModels();
    SDKXmlDeviceC::AddKnownModels("VARNU T6100 Scanner,VARNU T6260 Scanner");
  }
  void TearDown() override {
    SDKXmlDeviceC::ForgetKnownModels();
    SDKResetSettingsCache();
    OwnRootTest::TearDown();
  }
  static std::vector<std::string> Iterate(SDK_DRIVERC& driver) {
    std::vector<std::string> names;
    driver.IterateBegin();
    std::string id, name;
    while (driver.IterateNext(id, name) && names.size() < 10) names.push_back(name);
    return names;
  }
  static std::string Section() {
    char name[81] = {};
    SDKGetModuleBaseName(name, sizeof name);
    return name;
  }
};

TEST_F(DeviceListTest, TheSimulatedListYieldsNoneForEachModel) {
  SDK_DRIVERC driver;
  driver.NewDriver();
  driver.SetSimulate(true);
  // The model query reads the device list, which fills the device map.
  const char* list = driver.GetModelName();
  EXPECT_STREQ(list, "VARNU T6100 Scanner");
  EXPECT_STREQ(list + std::strlen(list) + 1, "VARNU T6260 Scanner");
  EXPECT_EQ(driver.GetDeviceMap().size(), 2u);
  EXPECT_EQ(Iterate(driver), (std::vector<std::string>{"None", "None"}));
  EXPECT_TRUE(driver.Match("", "", 36));
}

TEST_F(DeviceListTest, TheModelLibraryIsAskedOnlyWhileIterateNetworkIsOn) {
  scannertest::installScanner("t6100", "driver", "");
  {
    SDK_DRIVERC driver;
    driver.NewDriver();
    driver.SetConnectionString("t6100");
    SDKWriteSettingString("drvcore", "IterateNetwork", "0");
    EXPECT_TRUE(Iterate(driver).empty());
    EXPECT_FALSE(driver.Match("", "", 36));
    SDKWriteSettingString("drvcore", "IterateNetwork", "1");
    EXPECT_EQ(Iterate(driver), std::vector<std::string>{"Network"});
    EXPECT_TRUE(driver.Match("", "", 36));
  }
  // A model known already is listed without asking.
  SDK_DRIVERC driver;
  driver.NewDriver();
  driver.SetConnectionString("t6100");
  ASSERT_FALSE(driver.QueryModelName(true).empty());
  SDKWriteSettingString("drvcore", "IterateNetwork", "0");
  EXPECT_EQ(Iterate(driver), std::vector<std::string>{"Network"});
}

TEST_F(DeviceListTest, TheStringsOfTheListAreTheDevicesOfItsEntries) {
  SDK_DRIVERC driver;
  driver.NewDriver();
  HandOver(driver);
  driver.StartDriver();
  {
    SDKBypassScopeC bypass(&driver);
    driver.m_Config_1.MarkForRebuild();
    delete driver.m_Config_1.GetChoice();
  }
  // In simulation the list is every known model on "None".
  ASSERT_EQ(driver.m_Config_1.GetEntryCount(), 2);
  EXPECT_STREQ(driver.GetDeviceListEntry(0), "VARNU T6100 Scanner on None");
  EXPECT_STREQ(driver.GetDeviceListEntry(1), "VARNU T6260 Scanner on None");
  EXPECT_EQ(driver.GetDeviceListEntry(2), nullptr);
  EXPECT_EQ(driver.GetDeviceListEntry(-1), nullptr);
  char text[64];
  EXPECT_EQ(driver.LoadString(151, text, sizeof text), 8);
  EXPECT_STREQ(text, " on None");
  // A short buffer takes what fits.
  EXPECT_EQ(driver.LoadString(150, text, 4), 3);
  EXPECT_STREQ(text, " on");
  // The first entry's device matches the known models only.
  EXPECT_TRUE(driver.MatchModelName(" on None", "VARNU T6260 Scanner"));
  EXPECT_FALSE(driver.MatchModelName(" on None", "VARNU T9999 Scanner"));
  EXPECT_TRUE(driver.MatchModelName("varnu t6100 scanner", "VARNU T6100 Scanner"));
  EXPECT_FALSE(driver.MatchModelName("Network", "VARNU T6100 Scanner"));
  driver.EndDriver();
}

TEST_F(DeviceListTest, ShiftAndCtrlSwitchTheListToSimulation) {
  scannertest::installScanner("t6100", "driver", "");
  SDK_DRIVERC driver;
  driver.NewDriver();
  driver.SetConnectionString("t6100");
  driver.SetSimulate(false);
  win32::setKeyDown(VK_SHIFT, true);
  win32::setKeyDown(VK_CONTROL, true);
  driver.m_Config_1.MarkForRebuild();
  std::unique_ptr<SDKChoiceBaseC> choices(driver.m_Config_1.GetChoice());
  win32::setKeyDown(VK_SHIFT, false);
  win32::setKeyDown(VK_CONTROL, false);
  EXPECT_TRUE(driver.GetSimulate());
  ASSERT_NE(choices, nullptr);
  EXPECT_EQ(choices->GetCount(), 2);
  EXPECT_STREQ(driver.GetDeviceListEntry(0), "VARNU T6100 Scanner on None");
  EXPECT_EQ(driver.m_Config_1.GetEntry(0).GetValue(), 150);
}

TEST_F(DeviceListTest, TheConnectionTextNamesModelAndDevice) {
  SDKWriteSettingString(Section().c_str(), "Connection", "STI - Rear");
  struct Case {
    const char* connection;
    const char* model;
    const char* device;
  } cases[] = {{"T6100 on STI - Front", "T6100", "STI - Front"},
               {"VARNU T6260 Scanner", "VARNU T6260 Scanner", "STI - Rear"},
               {"X on Y on Z", "X", "Y on Z"}};
  for (const Case& c : cases) {
    OpenDriver driver;
    driver.NewDriver();
    HandOver(driver, c.connection);
    driver.ConnectDevice();
    char id[64] = {};
    driver.TagGetAscii(1290, sizeof id, id);
    EXPECT_STREQ(id, c.model) << c.connection;
    EXPECT_EQ(driver.opened, std::vector<std::string>{c.device}) << c.connection;
    const std::vector<std::string> models = driver.GetKnownModels();
    EXPECT_NE(std::find(models.begin(), models.end(), c.model), models.end()) << c.connection;
  }
}

}  // namespace
