// drvcore started as the device-selection driver starts it: the hand-over
// sub-codes, then the start message against the simulated scanner library,
// then the close; and the start-up steps with their settings.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drvcore/driver.h"
#include "drvcore/utilkitlib.h"
#include "freshdrvcore.h"
#include "handover.h"
#include "install.h"
#include "ownroot.h"
#include "qorb/vyx.h"
#include "sdklib/capabilities.h"
#include "sdklib/choice.h"
#include "sdklib/debug.h"
#include "sdklib/handleblock.h"
#include "sdklib/propertylist.h"
#include "sdklib/sax.h"
#include "sdklib/settings.h"
#include "sdklib/tooltips.h"
#include "sdkxml/drivermutex.h"
#include "tasktrace.h"
#include "trace.h"
#include "win32/com.h"
#include "win32/file.h"
#include "win32/folders.h"
#include "win32/handle.h"
#include "win32/module.h"
#include "win32/sync.h"
#include "win32/text.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/user.h"

namespace {

// The device XML as the device-selection driver writes it.
std::string DeviceXml(uintptr_t address, const char* connection) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "<host module=\"drvbase\" address=\"0x%08llx\" connection=\"%s\" scannerid=\"150\" "
                "simulate=\"false\">\n"
                "\t<devices>\n"
                "\t\t<resource id=\"197\" name=\"VARNU T6100 Scanner,VARNU T6260 Scanner\"/>\n"
                "\t\t<resource id=\"198\" name=\"t6100\"/>\n"
                "\t</devices>\n"
                "</host>\n",
                static_cast<unsigned long long>(address), connection);
  return text;
}

// The messages by which drvbase hands the sender's device over to a driver
// block through the runtime's entry: connection, device XML, device and
// settings section, and for a network client its notice. The XML text and the
// section stay alive with this object, as long as the driver may read them.
class RuntimeHandOver {
 public:
  RuntimeHandOver(uintptr_t address, const char* connection)
      : address_(address), xml_(DeviceXml(address, connection)) {}
  template <class Sender>
  void Send(Sender& send, bool networkClient) {
    send(VYX_DRV_CORE_MSG, CORE_MSG_CONNECTION, reinterpret_cast<intptr_t>("t6100"));
    send(VYX_DRV_CORE_MSG, CORE_MSG_DEVICEXML, reinterpret_cast<intptr_t>(xml_.c_str()));
    send(VYX_DRV_CORE_MSG, CORE_MSG_DEVICE, static_cast<intptr_t>(address_));
    send(VYX_DRV_CORE_MSG, CORE_MSG_SECTION, reinterpret_cast<intptr_t>(section_));
    if (networkClient) send(VYX_DRV_CORE_MSG, CORE_MSG_NETWORKCLIENT, 0);
  }

 private:
  uintptr_t address_;
  std::string xml_;
  char section_[64] = "drvbase";
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class HandOverTest : public OwnRootTest {
 protected:
  void SetUp() override {
    OwnRootTest::SetUp();
    SDKResetSettingsCache();
    SDKXmlDeviceC::ForgetKnownModels();
    sleeps_.clear();
    oldSleep_ = SDK_DRIVERC::s_pSleep;
    SDK_DRIVERC::s_pSleep = [](uint32_t ms) { sleeps_.push_back(ms); };
  }
  void TearDown() override {
    SDK_DRIVERC::s_pSleep = oldSleep_;
    unsetenv("LC_ALL");
    SDKXmlDeviceC::ForgetKnownModels();
    SDKResetSettingsCache();
    OwnRootTest::TearDown();
  }
  // A driver object opened and handed over (not started).
  std::unique_ptr<SDK_DRIVERC> Opened(const char* connection = "VARNU T6100 Scanner on None") {
    auto driver = std::unique_ptr<SDK_DRIVERC>(dynamic_cast<SDK_DRIVERC*>(CreateDriverObject()));
    driver->NewDriver();
    HandOver(*driver, connection);
    return driver;
  }
  static std::string Setting(const char* key) {
    char text[256] = {};
    SDKGetSettingString(Section().c_str(), key, "<none>", text, sizeof text);
    return text;
  }
  static std::string Section() {
    char name[81] = {};
    SDKGetModuleBaseName(name, sizeof name);
    return name;
  }
  static std::vector<uint32_t> sleeps_;
  void (*oldSleep_)(uint32_t) = nullptr;
};

std::vector<uint32_t> HandOverTest::sleeps_;

// The whole road through the runtime's entry of the loaded module, as
// drvbase drives it, against the simulated scanner library.
TEST_F(HandOverTest, TheHandOverStartsTheDriverOnTheScanner) {
  scannertest::installScanner("t6100", "driver", "");
  HMODULE module = LoadLibraryA("DRVCORE");
  ASSERT_NE(module, nullptr);
  auto main = reinterpret_cast<VyxMainProc>(GetProcAddress(module, VYX_MAIN_NAME));
  ASSERT_NE(main, nullptr);
  VyxModuleStruct record{nullptr, 0};
  ASSERT_EQ(main(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record)), 0);
  void* block = reinterpret_cast<void*>(record.value);
  auto send = [&](uint32_t message, intptr_t a, intptr_t b) { return main(block, message, a, b); };

  // The sender's device object: any address of the sender's process.
  int senderDevice = 0;
  const uintptr_t address = reinterpret_cast<uintptr_t>(&senderDevice);
  RuntimeHandOver handOver(address, "VARNU T6100 Scanner on Network");
  handOver.Send(send, true);
  ASSERT_EQ(send(VYX_DRV_SDRIVER, 0, 0), 0);

  auto* driver = dynamic_cast<SDK_DRIVERC*>(static_cast<VyxHandleBlock*>(block)->driver);
  ASSERT_NE(driver, nullptr);
  char id[64] = {};
  driver->TagGetAscii(1290, sizeof id, id);
  EXPECT_STREQ(id, "VARNU T6100 Scanner");
  EXPECT_TRUE(driver->IsEventThreadRunning());
  const std::string mutexName = SDKDriverMutexName("StartDriver", address);
  HANDLE probe = OpenMutexA(SYNCHRONIZE, FALSE, mutexName.c_str());
  EXPECT_NE(probe, nullptr) << mutexName;
  if (probe) CloseHandle(probe);

  // The scanner's session was begun, its capabilities read.
  EXPECT_TRUE(driver->IsLibraryLoaded());
  EXPECT_EQ(driver->m_lSessionCount, 1);
  EXPECT_EQ(driver->m_bCapabilitiesKnown, 1);
  EXPECT_EQ(driver->m_bDriverStarted, 1);

  // The user turns logging on: the module traces the close into the
  // session log file.
  ASSERT_EQ(send(VYX_TAG_SET_LONG, 5961, 1), 0);
  const std::string log = driver->m_SessionLogFileName;
  ASSERT_FALSE(log.empty());
  ASSERT_EQ(main(block, VYX_DRV_EDRIVER, 0, 0), 0);
  FreeLibrary(module);
  probe = OpenMutexA(SYNCHRONIZE, FALSE, mutexName.c_str());
  EXPECT_EQ(probe, nullptr) << "closed with the driver";
  if (probe) CloseHandle(probe);
  const std::string text = ReadText(log);
  const std::vector<std::string> tasks = Tasks(text);
  EXPECT_EQ(tasks, (std::vector<std::string>{"sessionend", "interfaceclose"})) << text;
  EXPECT_NE(text.find("</qorblog>"), std::string::npos);
  // A driver that never scanned: the batch never became idle, the pages
  // scanned ahead were drained.
  EXPECT_NE(text.find("ScanAheadClear returning"), std::string::npos);
}

// Opening the driver sets the kit's XML code page to the system's ANSI
// code page, whatever it was.
TEST_F(HandOverTest, NewDriverSetsTheSystemCodePage) {
  const UINT before = sdk::SDKGetSAXCodePage();
  sdk::SDKSetSAXCodePage(CP_UTF8);
  auto driver = std::unique_ptr<SDK_DRIVERC>(dynamic_cast<SDK_DRIVERC*>(CreateDriverObject()));
  driver->NewDriver();
  EXPECT_EQ(sdk::SDKGetSAXCodePage(), static_cast<UINT>(CP_ACP));
  sdk::SDKSetSAXCodePage(before);
}

// With the trace switched on in the settings file, drvcore opened through
// the runtime after a hand-over traces to the file named there through the
// whole session: the start, the tag messages after it and the close.
TEST_F(HandOverTest, TheTraceOfTheSettingsFileRunsToTheEndOfTheSession) {
  const std::string file = root_ + "/drvcore-trace.log";
  SDKWriteSettingString("Scanner", "SDKDebug", "-1");
  SDKWriteSettingString("Scanner", "SDKDebugFile", file.c_str());
  SDKResetSettingsCache();
  {
    FreshDrvcore loaded;
    HMODULE module = loaded.get();
    ASSERT_NE(module, nullptr) << "the module or its test hook is missing";
    auto main = reinterpret_cast<VyxMainProc>(GetProcAddress(module, VYX_MAIN_NAME));
    ASSERT_NE(main, nullptr);
    VyxModuleStruct record{nullptr, 0};
    ASSERT_EQ(main(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record)), 0);
    void* block = reinterpret_cast<void*>(record.value);
    auto send = [&](uint32_t message, intptr_t a, intptr_t b) { return main(block, message, a, b); };
    int senderDevice = 0;
    const uintptr_t address = reinterpret_cast<uintptr_t>(&senderDevice);
    RuntimeHandOver handOver(address, "VARNU T6100 Scanner on None");
    handOver.Send(send, false);
    ASSERT_EQ(send(VYX_DRV_SDRIVER, 0, 0), 0);
    char id[64] = {};
    EXPECT_EQ(send(VYX_TAG_GET_ASCII, 1290, reinterpret_cast<intptr_t>(id)), 0);
    send(VYX_TAG_SET_LONG, 1300, 3);
    ASSERT_EQ(main(block, VYX_DRV_EDRIVER, 0, 0), 0);
  }
  const std::string text = ReadText(file);
  const size_t start = text.find("TagSetAscii(ScannerID");
  ASSERT_NE(start, std::string::npos) << text.substr(0, 2000);
  for (const char* line : {"TagGetAscii(   ScannerID Return=\"VARNU T6100 Scanner\")",
                           "TagSetLong(ScanType wTagID=0x514, wIndex=0, lValue=3 (0x3))", "</qorblog>"})
    EXPECT_NE(text.find(line, start), std::string::npos) << line << "\n" << text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
}

TEST_F(HandOverTest, AStartBeforeTheDeviceDoesNothing) {
  auto driver = std::unique_ptr<SDK_DRIVERC>(dynamic_cast<SDK_DRIVERC*>(CreateDriverObject()));
  driver->NewDriver();
  std::strcpy(driver->m_szConnection, "VARNU T6100 Scanner on None");
  {
    TraceFile trace;
    EXPECT_NO_THROW(driver->StartDriver());
    EXPECT_EQ(driver->m_bDriverStarted, 0);
    EXPECT_FALSE(driver->IsConnected());
    EXPECT_EQ(trace.count("CreateMutex("), 0u);
  }
  driver->HandleMessage(nullptr, VYX_DRV_CORE_MSG, CORE_MSG_DEVICE, 0x5000);
  {
    // (The kit's start sets the logging tag, which ends this trace.)
    TraceFile trace;
    driver->StartDriver();
    EXPECT_EQ(trace.count("CreateMutex(Local\\drvcore.SDKBaseClassC.StartDriver@0x00005000)"), 1u);
  }
  EXPECT_EQ(driver->m_bDriverStarted, 1);
  EXPECT_TRUE(driver->IsConnected());
  EXPECT_TRUE(driver->GetSimulate());
  EXPECT_EQ(driver->m_lSessionCount, 1);
  TraceFile trace;
  driver->EndDriver();
  EXPECT_EQ(driver->m_lSessionCount, 0);
  EXPECT_FALSE(driver->IsConnected());
  EXPECT_EQ(trace.count("</qorblog>"), 1u);
}

TEST_F(HandOverTest, TheDefaultPageSizeIsWrittenOnlyWhenEmpty) {
  struct Case {
    const char* locale;
    const char* before;
    const char* after;
  } cases[] = {{"en_US.UTF-8", "", "Letter - 8.5 x 11 in"},
               {"de_DE.UTF-8", "", "A4 - 210 x 297 mm"},
               {"de_DE.UTF-8", "Legal - 8.5 x 14 in", "Legal - 8.5 x 14 in"}};
  for (const Case& c : cases) {
    setenv("LC_ALL", c.locale, 1);
    SDKWriteSettingString(Section().c_str(), "DefaultPageSize", c.before);
    auto driver = Opened();
    driver->StartDriver();
    EXPECT_EQ(Setting("DefaultPageSize"), c.after) << c.locale << " " << c.before;
  }
}

TEST_F(HandOverTest, ANetworkConnectionWaitsBeforeTheStart) {
  struct Case {
    const char* connection;
    const char* delay;
    std::vector<uint32_t> sleeps;
  } cases[] = {{"Network - 10.0.0.1:600\\T6100", nullptr, {1000}},
               {"Networkish", "250", {250}},
               {"STI - Front", "250", {}},
               {"", nullptr, {}}};
  for (const Case& c : cases) {
    SDKWriteSettingString(Section().c_str(), "Connection", c.connection);
    SDKWriteSettingString(Section().c_str(), "Network.StartDelayMS", c.delay);
    auto driver = Opened();
    sleeps_.clear();
    driver->StartDriver();
    EXPECT_EQ(sleeps_, c.sleeps) << c.connection;
    sleeps_.clear();
    driver->EndDriver();
    EXPECT_EQ(sleeps_, std::vector<uint32_t>{500}) << "the close's pause";
  }
}

TEST_F(HandOverTest, AWideScannerOffersTwelveInchPages) {
  auto driver = Opened();
  SDKPropertyListC table(driver->GetSettingsTable(), driver->m_lModelSection);
  // The table keeps the text pointers it is given: the old one goes back.
  const char* kept = table.GetString(3102, nullptr);
  struct Case {
    uint32_t width, flatbedWidth;
    bool flatbed;
    const char* setting;
    int32_t maxWidth;
  } cases[] = {{11040, 0, false, "10", 11040},
               {11041, 0, false, "12", 11041},
               {8500, 12000, true, "12", 12000},
               {8500, 12000, false, "10", 8500},
               {8500, 11040, true, "10", 8500}};
  for (const Case& c : cases) {
    table.SetString(3102, "10");
    driver->m_dwMaxScanWidth = c.width;
    driver->m_dwFlatbedWidth = c.flatbedWidth;
    driver->_capabilitydata[20] = c.flatbed ? 1u << 12 : 0;
    driver->ApplyScanWidths();
    EXPECT_STREQ(table.GetString(3102, ""), c.setting) << c.width << " " << c.flatbedWidth;
    EXPECT_EQ(driver->m_PageSizes.GetMaxWidth().num, c.maxWidth);
    EXPECT_EQ(driver->m_PageSizes.GetMaxWidth().den, 1200);
  }
  table.SetString(3102, kept);
}

TEST_F(HandOverTest, PassportSizesNeedThePassportFlatbed) {
  auto driver = Opened();
  driver->_capabilitydata[39] = 0;
  EXPECT_FALSE(IsPassportSizeAllowed(driver.get(), "Passport - 125 x 88 mm"));
  EXPECT_TRUE(IsPassportSizeAllowed(driver.get(), "passport"));
  EXPECT_TRUE(IsPassportSizeAllowed(driver.get(), "A4 - 210 x 297 mm"));
  driver->_capabilitydata[39] = 1u << 5;
  EXPECT_TRUE(IsPassportSizeAllowed(driver.get(), "Passport - 125 x 88 mm"));
}

TEST_F(HandOverTest, WithoutTheDefaultPresetTheRebuildOnlyLogs) {
  auto driver = Opened();
  driver->StartDriver();
  char folder[260] = {};
  driver->GetPresetFolder(folder, sizeof folder);
  TraceFile trace;
  driver->RebuildDefaultPreset(false);
  EXPECT_EQ(trace.count("RebuildDefaultPreset errorcode(0x"), 1u) << trace.text();
  EXPECT_FALSE(std::filesystem::exists(std::string(folder) + "/[Default].QRP"));
}

// The default preset is rebuilt from the tags' defaults, which may select
// another scanner of the device list and with it another section of the
// settings table (DefaultPageSize's choices follow Config_1): the start
// puts the section the page sizes are read from back afterwards.
class SectionMovingDriver : public SDK_DRIVERC {
 public:
  int32_t SaveDefaultProfile(bool keep) override {
    ++saves;
    m_lModelSection = 0;
    return SDK_DRIVERC::SaveDefaultProfile(keep);
  }
  int saves = 0;
};

TEST_F(HandOverTest, TheDefaultPresetsRebuildKeepsThePageSizesSection) {
  int32_t section = 0;
  std::string folder;
  {
    auto driver = Opened();
    driver->StartDriver();
    section = driver->m_lModelSection;
    char text[260] = {};
    driver->GetPresetFolder(text, sizeof text);
    folder = text;
    driver->EndDriver();
  }
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/[Default].QRP") << "[Preset]\n";
  SectionMovingDriver driver;
  driver.NewDriver();
  HandOver(driver, "VARNU T6100 Scanner on None");
  driver.StartDriver();
  EXPECT_EQ(driver.saves, 1) << "rebuilt";
  EXPECT_EQ(driver.m_lModelSection, section);
  driver.EndDriver();
}

// The simulated device answers no range of its own: the time-out ranges
// keep the start-up's values, and the tags offer them.
TEST_F(HandOverTest, ASimulatedStartKeepsTheStartRanges) {
  auto driver = Opened();
  driver->StartDriver();
  ASSERT_TRUE(driver->GetSimulate());
  const uint32_t expected[] = {1 | 240u << 16, 1 | 15u << 16, 0 | 240u << 16, 1 | 60u << 16, 0 | 120u << 16, 1 | 5u << 16};
  for (int word = 48; word <= 53; ++word) EXPECT_EQ(driver->_capabilitydata[word], expected[word - 48]) << word;
  ChoiceSetOwner energy(driver->m_EnergySaver.SDK_DRIVERC::EnergySaverC::GetChoice());
  EXPECT_EQ(energy->GetLong(SDK_POS_FIRST), 1);
  EXPECT_EQ(energy->GetLong(SDK_POS_LAST), 240);
  EXPECT_EQ(energy->GetLongDefault(0), 15);
  ChoiceSetOwner timeout(driver->m_QorbADFTimeout.SDK_DRIVERC::QorbADFTimeoutC::GetChoice());
  EXPECT_EQ(timeout->GetLong(SDK_POS_LAST), 120);
  EXPECT_EQ(timeout->GetLongDefault(0), 5);
  driver->EndDriver();
}

TEST_F(HandOverTest, COMIsUninitialisedOnce) {
  // On a thread of its own, where nothing else initialised COM.
  std::thread([] {
    CoUninitializeOnce();
    ASSERT_EQ(win32::comInitCount(), 0u);
    ASSERT_EQ(CoInitializeOnce(), S_OK);
    EXPECT_EQ(win32::comInitCount(), 1u);
    EXPECT_EQ(CoInitializeOnce(), 0);
    EXPECT_EQ(win32::comInitCount(), 1u) << "initialised once";
    CoUninitializeOnce();
    EXPECT_EQ(win32::comInitCount(), 0u);
    // A second uninitialisation does nothing: another user's COM stays.
    CoInitialize(nullptr);
    CoUninitializeOnce();
    EXPECT_EQ(win32::comInitCount(), 1u);
    CoUninitialize();
  }).join();
}

// The start installs the driver's tooltip filter: a dialog's controls get
// tips only while their page is active (the preset buttons while presets
// are offered), a combo box over its client rectangle.
TEST_F(HandOverTest, TheToolTipFilterAddsTheActivePagesControls) {
  auto driver = Opened();
  driver->StartDriver();
  ASSERT_TRUE(SDKTooltips::Enabled());
  HWND dialog = CreateWindowExA(0, "STATIC", "Settings", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  auto child = [&](const char* cls, int id, int width, HWND parent = nullptr) {
    return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE, 10, 10, width, 24, parent ? parent : dialog,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  };
  HWND combo = child("ComboBox", 1085, 150);
  HWND button = child("BUTTON", 1183, 80);
  HWND logCopy = child("BUTTON", 1172, 80);
  HWND layout = child("BUTTON", 1175, 80);
  HWND preset = child("BUTTON", 1268, 80);
  child("BUTTON", 1300, 80);
  // A window without an id takes its parent's.
  HWND inner = child("EDIT", 0, 60, button);
  struct Case {
    uint8_t multifeed, log, layout, presets;
    std::vector<HWND> tools;
  } cases[] = {{1, 0, 0, 0, {combo, button, inner}},
               {0, 1, 0, 0, {logCopy}},
               {0, 0, 1, 0, {layout}},
               {0, 0, 0, 1, {preset}},
               {0, 0, 0, 0, {}}};
  for (const Case& c : cases) {
    driver->m_bMultifeedPageActive = c.multifeed;
    driver->m_bLogPageActive = c.log;
    driver->m_bLayoutPageActive = c.layout;
    driver->GetConfigSettings().presets = c.presets;
    ASSERT_GT(SDKTooltips::PushLevel(), 0);
    TraceFile trace;
    ASSERT_EQ(SDKTooltips::CreateForDialog(dialog, driver.get(), 1), 1);
    SDKTooltipLevelC* level = SDKTooltips::TopLevel();
    EXPECT_EQ(SendMessageA(level->tooltip, TTM_GETTOOLCOUNT, 0, 0), static_cast<LRESULT>(c.tools.size()));
    EXPECT_EQ(trace.count("Adding tooltip to hWnd [0x"), c.tools.size());
    for (HWND tool : c.tools) {
      TOOLINFOA info{};
      info.cbSize = sizeof info;
      info.hwnd = dialog;
      info.uId = reinterpret_cast<UINT_PTR>(tool);
      ASSERT_TRUE(SendMessageA(level->tooltip, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&info)));
      EXPECT_EQ(info.uFlags & TTF_IDISHWND, TTF_IDISHWND);
      EXPECT_EQ(info.lpszText, LPSTR_TEXTCALLBACKA);
      RECT client{};
      if (tool == combo) GetClientRect(combo, &client);
      EXPECT_EQ(info.rect.right, client.right);
      EXPECT_EQ(info.rect.bottom, client.bottom);
    }
    SDKTooltips::PopLevel();
  }
  EXPECT_EQ(SDK_DRIVERC::AddToolCallback(combo, nullptr), 1);
  DestroyWindow(dialog);
  driver->EndDriver();
}

// The page sizes offered: the master entries no wider than the scanner and
// no longer than its longest page, passports only with the passport
// flatbed; "Scanner's Maximum" always, with the longest page as its length.
TEST_F(HandOverTest, ThePageSizeListKeepsWhatTheScannerTakes) {
  auto driver = Opened();
  const SDKAsciiChoiceItemC kMaster[] = {
      {"Letter - 8.5 x 11 in", SDKPackSize(SDKRatC(17, 2)), SDKPackSize(SDKRatC(11, 1))},
      {"Legal - 8.5 x 14 in", SDKPackSize(SDKRatC(17, 2)), SDKPackSize(SDKRatC(14, 1))},
      {"A3 - 297 x 420 mm", SDKPackSize(SDKRatC(117, 10)), SDKPackSize(SDKRatC(33, 2))},
      {"Passport - 125 x 88 mm", SDKPackSize(SDKRatC(49, 10)), SDKPackSize(SDKRatC(7, 2))},
      {"Scanner's Maximum", SDKPackSize(SDKRatC(12, 1)), 0}};
  struct Case {
    uint32_t width, length;  // 1/1200 inch
    bool passport;
    std::vector<std::string> offered;
  } cases[] = {{10200, 16800, false, {"Letter - 8.5 x 11 in", "Legal - 8.5 x 14 in", "Scanner's Maximum"}},
               {10199, 16800, true, {"Passport - 125 x 88 mm", "Scanner's Maximum"}},
               {14400, 13200, true, {"Letter - 8.5 x 11 in", "Passport - 125 x 88 mm", "Scanner's Maximum"}},
               {14400, 19800, false, {"Letter - 8.5 x 11 in", "Legal - 8.5 x 14 in", "A3 - 297 x 420 mm",
                                      "Scanner's Maximum"}}};
  for (const Case& c : cases) {
    std::vector<SDKAsciiChoiceItemC> master(std::begin(kMaster), std::end(kMaster));
    PageSizeList list;
    list.Init(driver.get(), static_cast<int32_t>(master.size()), master.data());
    ASSERT_EQ(list.GetCount(), 5);
    EXPECT_STREQ(list.GetItems()[2].GetText(), "A3 - 297 x 420 mm");
    driver->_capabilitydata[39] = c.passport ? 1u << 5 : 0;
    list.SetMaxWidth(c.width);
    const int32_t count = list.Filter(master.data(), SDKRatC(static_cast<int32_t>(c.length), 1200), IsPassportSizeAllowed);
    ASSERT_EQ(count, list.GetCount());
    std::vector<std::string> offered;
    for (int32_t i = 0; i < count; ++i) offered.push_back(list.GetItems()[i].GetText());
    EXPECT_EQ(offered, c.offered) << c.width << " " << c.length;
    const SDKAsciiChoiceItemC& maximum = list.GetItems()[count - 1];
    EXPECT_TRUE(SDKUnpackSize(maximum.GetValue2()).Same(SDKRatC(static_cast<int32_t>(c.length), 1200)));
    EXPECT_EQ(master.back().GetValue2(), maximum.GetValue2()) << "the master entry takes the length";
    EXPECT_EQ(maximum.GetValue(), SDKPackSize(SDKRatC(12, 1)));
  }
  // Without the list made, nothing is offered; without a predicate every
  // entry that fits is.
  PageSizeList empty;
  std::vector<SDKAsciiChoiceItemC> master(std::begin(kMaster), std::end(kMaster));
  EXPECT_EQ(empty.Filter(master.data(), SDKRatC(20, 1), nullptr), 0);
  PageSizeList all;
  all.Init(driver.get(), static_cast<int32_t>(master.size()), master.data());
  all.SetMaxWidth(14400);
  driver->_capabilitydata[39] = 0;
  EXPECT_EQ(all.Filter(master.data(), SDKRatC(20, 1), nullptr), 5);
}

// Start-up fills the list from the driver's page sizes and filters it by the
// scanner's limits; it makes the tools library's extended token parser,
// which the close gives back. The close asks to wait 3000 ms for the batch.
TEST_F(HandOverTest, StartUpMakesThePageSizesAndTheTokenParser) {
  auto driver = Opened();
  driver->m_bBootOnly = 1;
  driver->NewDriver();
  EXPECT_EQ(driver->m_bBootOnly, 0);
  driver->StartDriver();
  ASSERT_GT(driver->m_lPageSizeCount, 1);
  // The simulated device reports no page sizes: every size stays offered.
  ASSERT_EQ(driver->m_dwMaxScanWidth, 0u);
  EXPECT_EQ(driver->m_PageSizes.GetCount(), driver->m_lPageSizeCount);
  // A scanner 9 inches wide and 14 inches long.
  driver->m_dwMaxScanWidth = 10800;
  driver->m_dwMaxScanLength = 16800;
  driver->ApplyScanWidths();
  driver->FilterPageSizes(SDKRatC(16800, 1200));
  ASSERT_GT(driver->m_PageSizes.GetCount(), 0);
  EXPECT_LT(driver->m_PageSizes.GetCount(), driver->m_lPageSizeCount);
  EXPECT_LE(driver->m_PageSizes.GetCount(), driver->m_lPageSizeCount);
  const SDKAsciiChoiceItemC& last = driver->m_PageSizes.GetItems()[driver->m_PageSizes.GetCount() - 1];
  EXPECT_STREQ(last.GetText(), "Scanner's Maximum");
  EXPECT_TRUE(SDKUnpackSize(last.GetValue2()).Same(SDKRatC(static_cast<int32_t>(driver->m_dwMaxScanLength), 1200)));
  for (int32_t i = 0; i < driver->m_PageSizes.GetCount(); ++i) {
    const SDKAsciiChoiceItemC& item = driver->m_PageSizes.GetItems()[i];
    const SDKRatC width = SDKUnpackSize(item.GetValue());
    if (std::strcmp(item.GetText(), "Scanner's Maximum") == 0) continue;
    EXPECT_LE(static_cast<int64_t>(width.num) * 1200, static_cast<int64_t>(driver->m_dwMaxScanWidth) * width.den)
        << item.GetText();
  }
  ASSERT_TRUE(driver->m_pUtilkit && driver->m_pUtilkit->IsLoaded());
  ASSERT_NE(driver->m_pTokenParser, nullptr);
  std::string text;
  const int length = driver->m_pTokenParser->ParseFormat("plain", text, nullptr);
  EXPECT_EQ(length, static_cast<int>(text.size()));
  EXPECT_NE(text.find("plain"), std::string::npos) << text;
  g_BatchIdleWaitAsked = 0;
  driver->EndDriver();
  EXPECT_EQ(driver->m_pTokenParser, nullptr);
  EXPECT_EQ(g_BatchIdleWaitAsked, 3000u);
}

// A sound file is looked for in the media folder of the Windows folder.
TEST_F(HandOverTest, ASoundFileIsFoundInTheMediaFolder) {
  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, sizeof windows);
  const std::string media = std::string(windows) + "\\media";
  ASSERT_TRUE(CreateDirectoryA(media.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  HANDLE file = CreateFileA((media + "\\chime.wav").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  char name[256] = "chime.wav";
  EXPECT_TRUE(FindSoundFile(name));
  EXPECT_EQ(std::string(name), media + "\\chime.wav");
  EXPECT_TRUE(SDK_DRIVERC::IsExistingFile(name));
  char missing[256] = "ding.wav";
  EXPECT_FALSE(FindSoundFile(missing));
  EXPECT_STREQ(missing, "ding.wav");
  // A folder of that name is no sound file.
  ASSERT_TRUE(CreateDirectoryA((media + "\\folder.wav").c_str(), nullptr));
  char folder[256] = "folder.wav";
  EXPECT_FALSE(FindSoundFile(folder));
}

}  // namespace
