// The driver's logs: module keys, state strings, the session log file and
// the trim of its folder, the scanner's log package, and the logging tags
// with the settings file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "handover.h"
#include "drvcore/driver.h"
#include "drvcore/logs.h"
#include "drvcore/testsupport.h"
#include "install.h"
#include "ownroot.h"
#include "sdklib/driverbase.h"
#include "sdklib/settings.h"
#include "trace.h"
#include "win32/handle.h"
#include "win32/module.h"
#include "win32/psapi.h"
#include "win32/time.h"

namespace {

// A driver whose modal dialogs answer what the test chooses.
class DialogDriver : public SDK_DRIVERC {
 public:
  int32_t DoModalDialog(HWND, const char* name, uint32_t flags) override {
    dialogs.push_back(std::string(name) + "/" + std::to_string(flags));
    return answer;
  }
  int32_t answer = 0;
  std::vector<std::string> dialogs;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LogsTest : public OwnRootTest {
 protected:
  void SetUp() override {
    OwnRootTest::SetUp();
    SDKResetSettingsCache();
    driver_ = std::make_unique<DialogDriver>();
    driver_->NewDriver();
    HandOver(*driver_);
    driver_->StartDriver();
    driver_->SetFolderName("drvcore");
    std::strcpy(driver_->m_szSenderSection, "Scanner1");
  }
  void TearDown() override {
    SDKDebugSetFile(nullptr);
    driver_.reset();
    SDKResetSettingsCache();
    OwnRootTest::TearDown();
  }
  std::unique_ptr<DialogDriver> driver_;
};

TEST_F(LogsTest, ModuleKeysNameTheDriverModule) {
  char module[64];
  SDKGetModuleBaseName(module, sizeof module);
  EXPECT_EQ(std::string(SDK_DRIVERC::ModuleKey("LogFolderSize")), std::string(module) + ".LogFolderSize");
  EXPECT_EQ(std::string(SDK_DRIVERC::ModuleKey("SyncPresets")), std::string(module) + ".SyncPresets");
}

TEST_F(LogsTest, FeatureCategories) {
  for (const SDKDebugCategoryC* c : {&DrvcoreDebugCategory::LIMITS, &DrvcoreDebugCategory::STATESTR,
                                     &DrvcoreDebugCategory::COPY_OP, &DrvcoreDebugCategory::DEM})
    EXPECT_EQ(c->mask, 0xFFFFFFFFu) << c->name;
  EXPECT_STREQ(DrvcoreDebugCategory::DEM.name, "DEM");
  EXPECT_STREQ(SDKDebugCategory::DRVR_EVNT.name, "DRVR_EVNT");
  EXPECT_EQ(SDKDebugCategory::DRIVER.mask, 0x10000u);
}

TEST_F(LogsTest, StateStringsOneLineAPiece) {
  TraceFile trace;
  driver_->LogStateString("alpha,beta");
  EXPECT_EQ(trace.count("alpha"), 0u) << "off without the setting";
  SDKWriteSettingString("SDKDebugFilters", "STATESTR", "1");
  SDKDebugFilterC::Load();
  driver_->LogStateString("red,green,blue");
  for (const char* word : {"red", "green", "blue"}) EXPECT_EQ(trace.count(word), 1u) << word;
  driver_->LogStateString("nocomma");
  EXPECT_EQ(trace.count("nocomma"), 0u);
  const size_t lines = trace.count("\n");
  driver_->LogStateString("lonely,");
  EXPECT_EQ(trace.count("lonely"), 1u);
  // The scope's start and end, the word and the empty line.
  EXPECT_EQ(trace.count("\n") - lines, 4u) << trace.text();
  // A piece of 1022 characters is a plain line, not a dump (the kit's
  // trace writes a line only while it fits its buffer with its line end).
  driver_->LogStateString((std::string(1022, 'p') + ",x").c_str());
  EXPECT_EQ(trace.count("70 70 70 70"), 0u) << "not a dump";
  driver_->LogStateString((std::string(1021, 'o') + ",x").c_str());
  EXPECT_EQ(trace.count(std::string(1021, 'o')), 1u) << "a plain line";
  driver_->LogStateString((std::string(1023, 'q') + ",x").c_str());
  EXPECT_EQ(trace.count(std::string(1023, 'q')), 0u) << "a dump, not a line";
  EXPECT_GE(trace.count("71 71 71 71"), 1u) << "the dump's bytes";
}

TEST_F(LogsTest, TheSessionLogNameHoldsTheLocalTime) {
  const char* zone = getenv("TZ");
  const std::string saved = zone ? zone : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // 2026-03-07 14:05:09 UTC
  win32::setSystemTimeSource([]() -> ULONGLONG { return 116444736000000000ull + 1772892309ull * 10000000ull; });
  const std::string name = driver_->GetSessionLogFileName();
  win32::setSystemTimeSource(nullptr);
  if (zone)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  EXPECT_EQ(name, driver_->GetWorkFolder() + "/Logs/Scanner1_20260307_140509.log");
  EXPECT_TRUE(std::filesystem::is_directory(driver_->GetWorkFolder() + "/Logs"));
  EXPECT_EQ(std::string(driver_->GetSessionLogFileName()), name) << "made once";
}

// The hand-over's section (sub-code 4) names the work folder under "QORB
// Drivers" as it names the sender's section: the first one given stays.
TEST_F(LogsTest, TheHandOversSectionNamesTheWorkFolder) {
  SDK_DRIVERC driver;
  driver.NewDriver();
  EXPECT_EQ(driver.GetWorkFolder(), "");
  char section[64] = "drvbase";
  driver.HandleMessage(nullptr, VYX_DRV_CORE_MSG, CORE_MSG_SECTION, reinterpret_cast<intptr_t>(section));
  driver.HandleMessage(nullptr, VYX_DRV_CORE_MSG, CORE_MSG_SECTION, reinterpret_cast<intptr_t>("other"));
  EXPECT_STREQ(driver.m_szSenderSection, "drvbase");
  EXPECT_STREQ(driver.GetFolderName(), "drvbase");
  const std::filesystem::path work = driver.GetWorkFolder();
  EXPECT_EQ(work.filename(), "drvbase");
  EXPECT_TRUE(std::filesystem::equivalent(work.parent_path(), SDKXmlDeviceC::GetDriversFolder()));
  EXPECT_EQ(std::filesystem::path(SDKXmlDeviceC::GetDriversFolder()).filename(), "QORB Drivers");
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(driver.GetSessionLogFileName()).parent_path(),
                                          work / "Logs"));
}

// A driver that was never given a work folder keeps its session logs in
// "QORB Drivers", not in the current folder.
TEST_F(LogsTest, WithoutAWorkFolderTheLogsStayOutOfTheCurrentFolder) {
  const std::filesystem::path current = std::filesystem::current_path();
  const std::filesystem::path here = std::filesystem::path(root_) / "current";
  std::filesystem::create_directories(here);
  std::filesystem::current_path(here);
  SDK_DRIVERC driver;
  driver.NewDriver();
  ASSERT_EQ(driver.GetWorkFolder(), "");
  const std::filesystem::path log = driver.GetSessionLogFileName();
  std::filesystem::current_path(current);
  EXPECT_FALSE(std::filesystem::exists(here / "Logs"));
  EXPECT_TRUE(log.is_absolute()) << log;
  EXPECT_TRUE(std::filesystem::equivalent(log.parent_path(),
                                          std::filesystem::path(SDKXmlDeviceC::GetDriversFolder()) / "Logs"));
}

// A log folder that cannot be made (a file stands in its place) is traced;
// the name is made all the same and the driver goes on logging.
TEST_F(LogsTest, ALogFolderThatCannotBeMade) {
  std::ofstream(driver_->GetWorkFolder() + "/Logs") << "not a folder";
  TraceFile trace;
  const std::string name = driver_->GetSessionLogFileName();
  EXPECT_EQ(trace.count("GetLogFilename: CreateDirectory(" + driver_->GetWorkFolder() + "/Logs, 0) failed: (183) "),
            1u)
      << trace.text();
  EXPECT_EQ(name, driver_->GetWorkFolder() + "/Logs/" + std::filesystem::path(name).filename().string());
  EXPECT_EQ(trace.count("SetFileAttributes failed: "), 0u) << "the name in the folder's place is there";
  driver_->m_TurnOnLogging.SetLong(0, 1);
  driver_->m_TurnOnLogging.SetLong(0, 0);
  EXPECT_EQ(driver_->GetConfigSettings().logging, 0);
}

// A work folder that has gone: neither the log folder nor its attributes can
// be set, both are traced, and the driver goes on.
TEST_F(LogsTest, ALogFolderWithoutItsWorkFolder) {
  const std::string work = driver_->GetWorkFolder();
  std::filesystem::remove_all(work);
  TraceFile trace;
  const std::string name = driver_->GetSessionLogFileName();
  EXPECT_EQ(trace.count("GetLogFilename: CreateDirectory(" + work + "/Logs, 0) failed: (3) "), 1u) << trace.text();
  EXPECT_EQ(trace.count("SetFileAttributes failed: (3) "), 1u) << trace.text();
  EXPECT_EQ(name.rfind(work + "/Logs/Scanner1_", 0), 0u) << name;
  driver_->m_TurnOnLogging.SetLong(0, 1);
  driver_->m_TurnOnLogging.SetLong(0, 0);
  EXPECT_EQ(driver_->m_TurnOnLogging.GetLong(0), 0);
}

// One line per module of the process, the version from the module's version
// record.
TEST_F(LogsTest, TheModulesOfTheProcess) {
  HMODULE tags = LoadLibraryA("rttags");
  ASSERT_NE(tags, nullptr);
  DWORD needed = 0;
  ASSERT_TRUE(EnumProcessModules(GetCurrentProcess(), nullptr, 0, &needed));
  TraceFile trace;
  driver_->LogProcessModules();
  EXPECT_EQ(trace.count("module: "), needed / sizeof(HMODULE)) << trace.text();
  char path[4096] = {};
  ASSERT_GT(GetModuleFileNameA(tags, path, sizeof path), 0u);
  EXPECT_EQ(trace.count(std::string("module: ") + path + ", version 51.180."), 1u) << trace.text();
  char program[4096] = {};
  ASSERT_GT(GetModuleFileNameA(nullptr, program, sizeof program), 0u);
  EXPECT_EQ(trace.count(std::string("module: ") + program + ", version none"), 1u);
  FreeLibrary(tags);
}

TEST_F(LogsTest, TheTrimKeepsTheFolderUnderItsLimitAndTheLogInUse) {
  const std::string current = driver_->GetSessionLogFileName();
  const std::string folder = std::filesystem::path(current).parent_path().string();
  const auto put = [&](const std::string& name, size_t bytes, int age) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'l');
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(age));
    return path;
  };
  const std::string old1 = put("Scanner1_20200101_000000.log", 700000, 300);
  const std::string old2 = put("Scanner1_20200102_000000.log", 700000, 200);
  put(std::filesystem::path(current).filename().string(), 700000, 400);  // the log in use, the oldest
  const std::string recent = put("Scanner1_20260101_000000.log", 100000, 1);

  // The general size 0 turns the trim off, whatever the module's key says.
  SDKWriteSettingString("Scanner", "SDKDebug.LogFolderSize", "0");
  SDKWriteSettingString("Scanner", SDK_DRIVERC::ModuleKey("LogFolderSize"), "1");
  driver_->TrimLogFolder();
  EXPECT_TRUE(std::filesystem::exists(old1));
  EXPECT_TRUE(std::filesystem::exists(old2));

  SDKWriteSettingString("Scanner", "SDKDebug.LogFolderSize", "10");
  driver_->TrimLogFolder();
  // The module's limit of 1 MB keeps the newest files that fit in it.
  EXPECT_FALSE(std::filesystem::exists(old1)) << "an old log goes";
  EXPECT_TRUE(std::filesystem::exists(old2));
  EXPECT_TRUE(std::filesystem::exists(current)) << "the log in use stays";
  EXPECT_TRUE(std::filesystem::exists(recent));
}

// A driver that never logged makes no log folder: neither its start nor
// its trim at the end leaves an empty "Logs" behind.
TEST_F(LogsTest, WithoutLoggingNoLogFolderIsMade) {
  const std::string logs = driver_->GetWorkFolder() + "/Logs";
  ASSERT_FALSE(std::filesystem::exists(logs)) << "the start made none";
  SDKWriteSettingString("Scanner", "SDKDebug.LogFolderSize", "10");
  driver_->TrimLogFolder();
  EXPECT_FALSE(std::filesystem::exists(logs));
  // Once logging is on, the folder is made for its log.
  driver_->m_TurnOnLogging.SetLong(0, 1);
  driver_->m_TurnOnLogging.SetLong(0, 0);
  EXPECT_TRUE(std::filesystem::is_directory(logs));
}

TEST_F(LogsTest, TheLogPackage) {
  driver_->answer = -4526;
  EXPECT_EQ(driver_->SaveLogPackage(nullptr), -4526);
  ASSERT_EQ(driver_->dialogs.size(), 1u);
  EXPECT_EQ(driver_->dialogs[0], "SAVE_YVLOG/4");

  TraceFile trace;
  scannertest::installScanner("t6100", "driver", "");
  SDKXmlDeviceC::ForgetKnownModels();
  SDKXmlDeviceC::AddKnownModels("VARNU T6100 Scanner");
  driver_->SetConnectionString("t6100");
  driver_->Open("Network");
  const std::string package = root_ + "/scanner-logs.zip";
  driver_->m_LogFileNameStr.SetAscii(package.c_str());
  driver_->m_LogDescription.SetAscii("paper jam <twice>");
  driver_->m_LogSaveImages.SetLong(0, 1);
  driver_->answer = 0;
  EXPECT_EQ(driver_->SaveLogPackage(nullptr), 0);
  const std::string text = trace.text();
  EXPECT_NE(text.find("<xid name=\"export.yvlog\">"), std::string::npos) << text;
  EXPECT_NE(text.find("yvlog"), std::string::npos);
  EXPECT_NE(text.find(package), std::string::npos);
  EXPECT_NE(text.find("<![CDATA[paper jam <twice>]]>"), std::string::npos);
  EXPECT_NE(text.find("<saveimages>true</saveimages>"), std::string::npos);
  SDKXmlDeviceC::ForgetKnownModels();
}

TEST_F(LogsTest, TurningLoggingOnWritesTheSettingsFileOnce) {
  const std::string settings = driver_->ConfigSettingsPath();
  driver_->GetConfigSettings().logging = 0;
  driver_->m_TurnOnLogging.SetLong(0, 1);
  ASSERT_TRUE(std::filesystem::exists(settings));
  EXPECT_NE(ReadFile(settings).find("<logging>true</logging>"), std::string::npos);
  EXPECT_EQ(driver_->GetConfigSettings().logging, 1);
  const std::string log = driver_->GetSessionLogFileName();
  std::filesystem::remove(settings);
  driver_->m_TurnOnLogging.SetLong(0, 1);
  EXPECT_FALSE(std::filesystem::exists(settings)) << "the switch is equal: no write";
  SDKDebugSetFile(nullptr);
  const std::string text = ReadFile(log);
  size_t opened = 0;
  for (size_t at = text.find(" loaded on "); at != std::string::npos; at = text.find(" loaded on ", at + 1)) ++opened;
  EXPECT_EQ(opened, 2u) << "the session log opened each time";

  driver_->m_TurnOnLogging.SetLong(0, 0);
  EXPECT_EQ(driver_->GetConfigSettings().logging, 0);
  EXPECT_NE(ReadFile(settings).find("<logging>false</logging>"), std::string::npos);
}

TEST_F(LogsTest, TheImageLoggingSwitches) {
  const std::string settings = driver_->ConfigSettingsPath();
  // The switches apply while logging is on (stored past its setter, which
  // would start the session's trace).
  driver_->m_TurnOnLogging.SDKTagLongC::SetLong(0, 1);
  driver_->m_LogImageToApp.SetLong(0, 2);
  EXPECT_TRUE(std::filesystem::exists(settings)) << "2 differs from the switch";
  EXPECT_EQ(driver_->GetConfigSettings().logimagetoapp, 0);
  EXPECT_NE(ReadFile(settings).find("<logmagetoapp>false</logmagetoapp>"), std::string::npos);
  driver_->m_LogImageFromScanner.SetLong(0, 1);
  EXPECT_EQ(driver_->GetConfigSettings().logimagefromscanner, 1);
  EXPECT_NE(ReadFile(settings).find("<logimagefromscanner>true</logimagefromscanner>"), std::string::npos);
  std::filesystem::remove(settings);
  driver_->m_LogImageFromScanner.SetLong(0, 1);
  EXPECT_FALSE(std::filesystem::exists(settings)) << "unchanged: no write";
}

TEST_F(LogsTest, TheLoggingValueTexts) {
  driver_->m_TurnOnLogging.SetLong(0, 1);
  EXPECT_STREQ(driver_->m_TurnOnLogging.GetValueText(0, 0), "On");
  driver_->m_TurnOnLogging.SetLong(0, 0);
  EXPECT_STREQ(driver_->m_TurnOnLogging.GetValueText(0, 0), "Off");
  driver_->m_TurnOnLogging.SetLong(0, 2);
  EXPECT_STREQ(driver_->m_TurnOnLogging.GetValueText(0, 0), "Off");
}

// TurnOnLogging's default is whether trace logging was on ("SDKDebug" of the
// scanner section) when its first set was built, and stays so for the
// module's life, whatever the switch becomes and whichever driver asks. Each
// case starts with the trace and that first default forgotten, as a fresh
// process would, so that its first build is the module's first.
class TraceLoggingTest : public LogsTest {
 protected:
  // The driver is created by each case, after its settings.
  void SetUp() override {
    OwnRootTest::SetUp();
    SDKResetSettingsCache();
    SDKDebugShutdown();
    DrvcoreTestForgetFirstReads();
  }
  void TearDown() override {
    LogsTest::TearDown();
    SDKDebugShutdown();
    DrvcoreTestForgetFirstReads();
  }
  void Start(const char* sdkDebug) {
    SDKWriteSettingString("scanner", "SDKDebug", sdkDebug);
    SDKResetSettingsCache();
    driver_ = std::make_unique<DialogDriver>();
    driver_->NewDriver();
    HandOver(*driver_);
    driver_->SetFolderName("drvcore");
    driver_->StartDriver();
  }
  int32_t ChoiceDefault(SDK_DRIVERC& driver) {
    ChoiceSetOwner set(driver.m_TurnOnLogging.TurnOnLoggingC::GetChoice());
    EXPECT_EQ(ChoiceValues(set.get()), (std::vector<int32_t>{0, 1}));
    return set->GetLongDefault(0);
  }
  static std::vector<int32_t> ChoiceValues(SDKChoiceBaseC* set) {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < set->GetCount(); ++i) values.push_back(set->GetLong(i));
    return values;
  }
};

TEST_F(TraceLoggingTest, WithSDKDebugTheTraceRunsOnAfterTheStart) {
  Start("1");
  EXPECT_EQ(driver_->m_bTraceLogging, 1);
  EXPECT_EQ(driver_->m_TurnOnLogging.GetLong(0), 1) << "the start's defaults keep the trace on";
  EXPECT_EQ(ChoiceDefault(*driver_), 1);
  SDKDebugTrace("after the start");
  const std::string log = driver_->GetSessionLogFileName();
  EXPECT_NE(ReadFile(log).find("after the start"), std::string::npos) << log;

  driver_->m_TurnOnLogging.SetLong(0, 0);
  EXPECT_EQ(driver_->m_bTraceLogging, 0);
  EXPECT_EQ(ChoiceDefault(*driver_), 1) << "the first build's default stays";
  SDKDebugTrace("after the switch");
  EXPECT_EQ(ReadFile(log).find("after the switch"), std::string::npos);

  // A second driver object, created while "SDKDebug" is 0, has the same default.
  SDKWriteSettingString("scanner", "SDKDebug", "0");
  SDKResetSettingsCache();
  DialogDriver second;
  second.NewDriver();
  EXPECT_EQ(second.m_bTraceLogging, 0);
  EXPECT_EQ(ChoiceDefault(second), 1);
}

TEST_F(TraceLoggingTest, WithoutSDKDebugTheDefaultIsOffAndStaysOff) {
  Start("0");
  EXPECT_EQ(driver_->m_bTraceLogging, 0);
  EXPECT_EQ(driver_->m_TurnOnLogging.GetLong(0), 0);
  EXPECT_EQ(ChoiceDefault(*driver_), 0);
  driver_->m_TurnOnLogging.SetLong(0, 1);
  EXPECT_EQ(driver_->m_bTraceLogging, 1);
  EXPECT_EQ(ChoiceDefault(*driver_), 0);
  driver_->m_TurnOnLogging.SetLong(0, 2);
  EXPECT_EQ(driver_->m_bTraceLogging, 0) << "only 1 turns the trace on";
}

}  // namespace
