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
#include "win32/module.h"
#include "win32/ui/user.h"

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
  // The list as the kit builds the device choices: with the driver's
  // device-listing flag raised (otherwise the pass-through's iteration makes
  // the device simulated).
  static std::vector<std::string> Iterate(SDK_DRIVERC& driver) {
    std::vector<std::string> names;
    driver.m_bListingDevices = 1;
    driver.IterateBegin();
    std::string id, name;
    while (driver.IterateNext(id, name) && names.size() < 10) names.push_back(name);
    driver.m_bListingDevices = 0;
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

// The scanner the model library serves ("Network") matches only the model
// the library reports: a library serving a T6310 matches no T6100 entry of
// the device list.
TEST_F(DeviceListTest, TheLibrarysScannerMatchesItsOwnModelOnly) {
  scannertest::installScanner("t6100", "driver", "model = T6310");
  SDKXmlDeviceC::ForgetKnownModels();
  SDKXmlDeviceC::AddKnownModels("VARNU T6100 Scanner,VARNU T6260 Scanner,VARNU T6310 Scanner");
  SDK_DRIVERC driver;
  driver.NewDriver();
  driver.SetConnectionString("t6100");
  EXPECT_EQ(Iterate(driver), std::vector<std::string>{"Network"});
  ASSERT_EQ(driver.GetModelCache(), "VARNU T6310");
  struct Case {
    const char* listed;
    bool matches;
  } cases[] = {{"VARNU T6310 Scanner", true}, {"varnu t6310", true},      {"VARNU T6100 Scanner", false},
               {"VARNU T6260 Scanner", false}, {"VARNU T6310A Scanner", false}, {"", false}};
  for (const Case& c : cases) {
    driver.m_pListedModel = c.listed;
    EXPECT_EQ(driver.Match("", "", 36), c.matches) << c.listed;
  }
  driver.m_pListedModel = nullptr;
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

// A started simulated driver with the given known models, and a window
// holding the configure dialog's device combo (1315), the edit field that
// may stand in for it (1118) and OK.
class ConfigureDialogTest : public DeviceListTest {
 protected:
  void Start(const char* models) {
    SDKXmlDeviceC::ForgetKnownModels();
    SDKXmlDeviceC::AddKnownModels(models);
    driver.NewDriver();
    HandOver(driver);
    driver.StartDriver();
    // As the kit's configure dialog does before it opens.
    driver.m_Config_1.MarkForRebuild();
    dialog = CreateWindowExA(0, "STATIC", "Configure", WS_POPUP | WS_VISIBLE, 100, 80, 400, 300, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(dialog, nullptr);
    combo = Child("COMBOBOX", 1315, 30, 40, 220, 120);
    edit = Child("EDIT", 1118, 0, 0, 50, 20, false);
    ok = Child("BUTTON", IDOK, 300, 250, 80, 24);
    other = Child("BUTTON", IDCANCEL, 200, 250, 80, 24);
    SetFocus(other);
  }
  void TearDown() override {
    if (dialog) DestroyWindow(dialog);
    driver.EndDriver();
    DeviceListTest::TearDown();
  }
  HWND Child(const char* cls, int id, int x, int y, int w, int h, bool visible = true) {
    return CreateWindowExA(0, cls, "", WS_CHILD | (visible ? WS_VISIBLE : 0), x, y, w, h, dialog,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
  static std::string Text(HWND window) {
    char text[128] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
  }
  static bool Shown(HWND window) { return (GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE) != 0; }

  SDK_DRIVERC driver;
  HWND dialog = nullptr, combo = nullptr, edit = nullptr, ok = nullptr, other = nullptr;
};

TEST_F(ConfigureDialogTest, ASingleDeviceShowsInTheEditOverTheComboWithOKFocused) {
  Start("VARNU T6100 Scanner");
  driver.m_Config_1.m_bNoModelFilter = 1;
  EXPECT_TRUE(driver.m_Config_1.IsVisible());
  EXPECT_EQ(CONFIGUREDIALOG_start(&driver, dialog), 0);
  RECT a{}, b{};
  GetWindowRect(combo, &a);
  GetWindowRect(edit, &b);
  EXPECT_EQ(b.left, a.left);
  EXPECT_EQ(b.top, a.top);
  EXPECT_EQ(b.right, a.right);
  EXPECT_EQ(b.bottom, a.bottom);
  EXPECT_EQ(a.left, 130);
  EXPECT_TRUE(Shown(edit));
  EXPECT_EQ(Text(edit), "VARNU T6100 Scanner on None");
  EXPECT_EQ(GetFocus(), ok);
  // The tag hides behind the edit field until the dialog ends; the model
  // filter is the tag's own again.
  EXPECT_EQ(driver.m_Config_1.m_bDialogState, 0);
  EXPECT_FALSE(driver.m_Config_1.IsVisible());
  EXPECT_EQ(driver.m_Config_1.m_bNoModelFilter, 1);
  EXPECT_EQ(CONFIGUREDIALOG_exit(&driver, dialog), 0);
  EXPECT_EQ(driver.m_Config_1.m_bDialogState, 1);
  driver.m_Config_1.SetDialogState(0);
  EXPECT_EQ(CONFIGUREDIALOG_exitcancel(&driver, dialog), 0);
  EXPECT_EQ(driver.m_Config_1.SetDialogState(1), 1);
}

TEST_F(ConfigureDialogTest, SeveralDevicesKeepTheComboAndTheFocus) {
  Start("VARNU T6100 Scanner,VARNU T6260 Scanner");
  EXPECT_EQ(CONFIGUREDIALOG_start(&driver, dialog), 0);
  EXPECT_FALSE(Shown(edit));
  // The edit field still lies over the combo with the first device.
  RECT a{}, b{};
  GetWindowRect(combo, &a);
  GetWindowRect(edit, &b);
  EXPECT_EQ(b.left, a.left);
  EXPECT_EQ(b.right - b.left, a.right - a.left);
  EXPECT_EQ(Text(edit), "VARNU T6100 Scanner on None");
  EXPECT_EQ(GetFocus(), other);
  EXPECT_EQ(driver.m_Config_1.m_bDialogState, 1);
  EXPECT_TRUE(driver.m_Config_1.IsVisible());
  // A dialog without the controls is left alone; no driver, nothing.
  HWND bare = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(CONFIGUREDIALOG_start(&driver, bare), 0);
  EXPECT_EQ(CONFIGUREDIALOG_start(nullptr, dialog), 0);
  EXPECT_EQ(CONFIGUREDIALOG_exit(nullptr, dialog), 0);
  DestroyWindow(bare);
}

TEST_F(ConfigureDialogTest, TheModuleExportsTheHandlersByName) {
  Start("VARNU T6100 Scanner");
  HMODULE module = LoadLibraryA("drvcore");
  ASSERT_NE(module, nullptr);
  for (const char* name : {"CONFIGUREDIALOG_start", "CONFIGUREDIALOG_exit", "CONFIGUREDIALOG_exitcancel"})
    EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
  FreeLibrary(module);
}

// The display text is kept for the value it was made from; " on " alone
// shows the value the device list answers for it (its first entry).
TEST_F(ConfigureDialogTest, TheValueTextIsKeptPerValue) {
  Start("VARNU T6100 Scanner,VARNU T6260 Scanner");
  SDKBypassScopeC bypass(&driver);
  driver.m_Config_1.UserSetAscii(" on ");
  driver.m_Config_1.m_bAnyText = 1;
  EXPECT_STREQ(driver.m_Config_1.GetValueText(0, 0), "VARNU T6100 Scanner on None");
  EXPECT_EQ(driver.m_Config_1.m_bAnyText, 1);
  EXPECT_STREQ(driver.m_Config_1.m_ValueText.get(), "VARNU T6100 Scanner on None");
  // Kept: the next read does not compute it again.
  driver.m_Config_1.m_ValueText.assign("cached");
  EXPECT_STREQ(driver.m_Config_1.GetValueText(0, 0), "cached");
  // A new value is shown as itself.
  driver.m_Config_1.SetAscii("VARNU T6260 Scanner on None");
  EXPECT_STREQ(driver.m_Config_1.GetValueText(0, 0), "VARNU T6260 Scanner on None");
}

}  // namespace
