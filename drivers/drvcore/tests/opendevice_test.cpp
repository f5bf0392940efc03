// The driver object opening its device: the simulated device, the scanner
// of the simulated library as "Network" (model query, interface open, the
// driver-extension library), the errors of an open, the close, the device
// events during a batch, and the logging switches of the settings file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "handover.h"
#include "drvcore/driver.h"
#include "install.h"
#include "ownroot.h"
#include "sdklib/driverbase.h"
#include "sdklib/settings.h"
#include "sdkxml/configsettings.h"
#include "sdkxml/devicecommands.h"
#include "sti/control.h"
#include "taghelpers.h"
#include "tasktrace.h"
#include "trace.h"
#include "drvcore/commands.h"
#include "win32/module.h"

namespace {

// Creates the driver object through the library's factory and passes its ownership to the caller;
// no device is opened until the test calls Open. A factory object of another type makes the cast
// null, which EXPECT reports without stopping the test.
std::unique_ptr<SDK_DRIVERC> MakeOpenDriver() {
  auto* driver = dynamic_cast<SDK_DRIVERC*>(CreateDriverObject());
  EXPECT_NE(driver, nullptr);
  return std::unique_ptr<SDK_DRIVERC>(driver);
}


// Each test gets its own root folder and a known-model list of exactly two models. That list
// belongs to the class, not to a driver object, so it is emptied before and after each test;
// otherwise one test's models would decide which scanners the next test can open.
class OpenDeviceTest : public OwnRootTest {
 protected:
  void SetUp() override {
    OwnRootTest::SetUp();
    SDKResetSettingsCache();
    SDKXmlDeviceC::ForgetKnownModels();
    // The names are given as one comma-separated string. T6310 is left out on purpose: tests below
    // use it as the unknown model.
    SDKXmlDeviceC::AddKnownModels("VARNU T6100 Scanner,VARNU T6260 Scanner");
  }
  void TearDown() override {
    // Undoes hideModule here and not in the test that hides, so that a test ended early by an
    // ASSERT does not leave the module hidden for the next one.
    win32::clearHidden();
    SDKXmlDeviceC::ForgetKnownModels();
    OwnRootTest::TearDown();
  }
  // Puts a simulated scanner library in the folder "t6100", the name the tests then pass to
  // SetConnectionString. Must run before Open. A second call replaces library_, so Control then
  // addresses the library installed last.
  void Install(const char* library = "driver", const std::string& config = "sheets = 1\n") {
    library_ = scannertest::installScanner("t6100", library, config);
  }
  // Sends one control line to the scanner library inside this process. It only looks up a module
  // that is already loaded and does not load one, so it must come after a successful Open and
  // before Close. If the entry point is not found, the test fails and the answer is an empty
  // string.
  std::string Control(const std::string& line) {
    auto control = reinterpret_cast<const char* (*)(const char*)>(
        GetProcAddress(GetModuleHandleA(library_.c_str()), "VyxScannerControl"));
    EXPECT_NE(control, nullptr);
    return control ? control(line.c_str()) : "";
  }
  // The error number thrown by Open, or 0 when it throws nothing, so a test can check for success
  // and failure in the same way.
  static int32_t OpenError(SDK_DRIVERC& driver, const char* name) {
    return Thrown([&] { driver.Open(name); });
  }

  std::string library_;
};

TEST_F(OpenDeviceTest, NoneIsTheSimulatedDevice) {
  TraceFile trace;
  Install();
  // Both spellings must choose the simulated device. The scanner library was installed beforehand,
  // so a driver that wrongly went looking for one would find it, and its tasks would show in the
  // trace.
  for (const char* name : {"None", "none"}) {
    auto driver = MakeOpenDriver();
    driver->SetConnectionString("t6100");
    driver->Open(name);
    EXPECT_TRUE(driver->GetSimulate()) << name;
    EXPECT_TRUE(driver->IsConnected()) << name;
    EXPECT_FALSE(driver->IsLibraryLoaded()) << name;
    EXPECT_FALSE(driver->GetLink().IsOpen()) << name;
  }
  EXPECT_TRUE(Tasks(trace.text()).empty()) << "no task sent";
}

// An open with no cached model takes two passes: one opens the interface and a session just to
// learn the model and closes both, the other opens the interface for use. The test follows the
// tasks through the trace, then a close, a second close and a new open.
TEST_F(OpenDeviceTest, NetworkAsksTheModelThenOpensTheInterface) {
  TraceFile trace;
  Install();
  auto driver = MakeOpenDriver();
  driver->SetConnectionString("t6100");
  driver->Open("Network");
  EXPECT_TRUE(driver->IsConnected());
  EXPECT_FALSE(driver->GetSimulate());
  EXPECT_TRUE(driver->IsLibraryLoaded());
  EXPECT_EQ(driver->GetModelCache(), "VARNU T6100");
  EXPECT_STREQ(driver->SDKXmlDeviceC::GetDeviceName(), "VARNU T6100 Scanner");
  EXPECT_STRNE(driver->GetEventName(), "") << "the interfaceopen reply names the event";
  EXPECT_EQ(driver->GetDriverExtPid(), 0) << "the plain library";
  ASSERT_NE(driver->GetStiIo(), nullptr);
  EXPECT_TRUE(driver->GetStiIo()->m_bOpen);

  const std::string text = trace.text();
  // The first four tasks are the model query, and only the last interfaceopen belongs to the
  // connection that stays open.
  const std::vector<std::string> expected = {"interfaceopen", "sessionbegin", "sessionend", "interfaceclose",
                                             "interfaceopen"};
  EXPECT_EQ(Tasks(text), expected);
  // The second interface open carries the debug element and the caller.
  const size_t second = text.rfind("<xid name=\"interfaceopen\">");
  // Cuts out the last interfaceopen task alone, since the query's own interfaceopen stands earlier
  // in the same trace.
  const std::string open = text.substr(second, text.find("</xid>", second) - second);
  EXPECT_NE(open.find("<debug>"), std::string::npos) << open;
  EXPECT_NE(open.find("<logginglevel>1</logginglevel>"), std::string::npos) << open;
  EXPECT_NE(open.find("<logging>off</logging>"), std::string::npos) << open;
  EXPECT_NE(open.find("<imagesfromscanner>off</imagesfromscanner>"), std::string::npos) << open;
  EXPECT_NE(open.find("<callername>qorb</callername>"), std::string::npos) << open;
  // The order of the elements matters too: the debug element ends before the caller's name begins.
  EXPECT_LT(open.find("</debug>"), open.find("<callername>"));
  EXPECT_NE(text.find("PROFILE: SessionBegin start"), std::string::npos);
  EXPECT_NE(text.find("PROFILE: SessionBegin finished in ["), std::string::npos);
  EXPECT_NE(text.find("<eventname>"), std::string::npos) << "the reply is traced in full";

  // Close sends interfaceclose and unloads.
  driver->Close();
  EXPECT_FALSE(driver->IsConnected());
  EXPECT_FALSE(driver->IsLibraryLoaded());
  EXPECT_FALSE(driver->GetLink().IsOpen());
  EXPECT_EQ(Tasks(trace.text()).back(), "interfaceclose");
  // The five tasks of the open plus this one interfaceclose.
  EXPECT_EQ(Tasks(trace.text()).size(), 6u);
  driver->Close();
  EXPECT_EQ(Tasks(trace.text()).size(), 6u) << "a closed device sends nothing";

  // A second open asks no model: it is cached.
  driver->Open("Network");
  // Only one task more, 6 to 7. With the model query repeated it would be five more, 11 in all.
  EXPECT_EQ(Tasks(trace.text()).size(), 7u);
  EXPECT_EQ(Tasks(trace.text()).back(), "interfaceopen");
}

// The simulated scanner's still-image entry: its "STI - " name chooses the
// entry by the last four characters of its internal name and opens the
// model its description names, without asking the library for a model.
TEST_F(OpenDeviceTest, AStillImageNameOpensTheSimulatedScannersEntry) {
  TraceFile trace;
  Install();
  sti::Control still;
  ASSERT_TRUE(still.Loaded());
  // The still-image entry exists only once the simulated scanner is switched on, so this comes
  // before any Open by an "STI - " name.
  ASSERT_EQ(still.Send("scanner = on"), "ok");
  auto driver = MakeOpenDriver();
  driver->SetConnectionString("t6100");
  EXPECT_EQ(OpenError(*driver, "STI - 0001"), -4405) << "no such entry";
  // The lower-case prefix works as well, so the case of "STI" does not matter. The failed open
  // just before leaves the driver fit for this one.
  ASSERT_EQ(OpenError(*driver, "sti - 0000"), 0);
  EXPECT_TRUE(driver->IsConnected());
  EXPECT_FALSE(driver->UsesAspi());
  EXPECT_STREQ(driver->SDKXmlDeviceC::GetDeviceName(), "VARNU T6100 Scanner");
  ASSERT_NE(driver->GetStiIo(), nullptr);
  EXPECT_TRUE(driver->GetStiIo()->m_bOpen);
  // The internal name ends in "0000", the four characters that the name given to Open was matched
  // against; "0001" above matched no entry.
  EXPECT_EQ(std::u16string(driver->GetStiIo()->GetSelectedName()), u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000");
  EXPECT_EQ(Tasks(trace.text()), std::vector<std::string>{"interfaceopen"});
  // The device list of the local command 10 holds the entry under its key.
  char list[256] = {};
  EXPECT_EQ(driver->GetDeviceList(list, sizeof list), 0);
  EXPECT_STREQ(list, "VARNU T6100 Scanner");
  EXPECT_EQ(driver->GetDeviceMap().count("0000"), 1u);
  driver->Close();
}

TEST_F(OpenDeviceTest, TheSettingsFileShapesTheInterfaceOpen) {
  TraceFile trace;
  Install();
  auto driver = MakeOpenDriver();
  driver->SetConnectionString("t6100");
  driver->SetFolderName("drvcore");
  // The file has to be in place before Open, which reads it and carries its switches into the
  // debug element of the interfaceopen task.
  std::ofstream(driver->GetWorkFolder() + "/configsettings.xml")
      << "<config><settings driver=\"drvcore\"><logging>true</logging>"
         "<logmagetoapp>true</logmagetoapp><setmanyblock>true</setmanyblock></settings></config>";
  driver->Open("Network");
  const std::string text = trace.text();
  const size_t second = text.rfind("<xid name=\"interfaceopen\">");
  const std::string open = text.substr(second, text.find("</xid>", second) - second);
  EXPECT_NE(open.find("<logging>on</logging>"), std::string::npos) << open;
  // The file's element is spelled "logmagetoapp", and the task's is "imagestoapp". The reader and
  // the writer of the file both use that spelling, so changing it on one side would lose the
  // switch.
  EXPECT_NE(open.find("<imagestoapp>on</imagestoapp>"), std::string::npos) << open;
  // A switch the file does not name stays off.
  EXPECT_NE(open.find("<imagesfromscanner>off</imagesfromscanner>"), std::string::npos) << open;
  EXPECT_EQ(driver->GetConfigSettings().setmanyblock, 1);
  EXPECT_TRUE(driver->SetUseSetMany(true)) << "setmanyblock applied";
}

TEST_F(OpenDeviceTest, TheDriverExtensionLibraryComesFirstWhileUsedemIsOn) {
  Install("driver");
  // Both libraries are now installed for the same scanner, so the driver has a real choice. No
  // settings file exists yet, which shows that the extension library is taken by default.
  Install("driverext");
  auto driver = MakeOpenDriver();
  driver->SetConnectionString("t6100");
  driver->Open("Network");
  EXPECT_NE(driver->GetDriverExtPid(), 0) << "the extension library reports its process";
  driver->Close();

  // usedem off: the plain library.
  auto plain = MakeOpenDriver();
  plain->SetConnectionString("t6100");
  plain->SetFolderName("drvcore");
  std::ofstream(plain->GetWorkFolder() + "/configsettings.xml")
      << "<config><settings driver=\"drvcore\"><usedem>false</usedem></settings></config>";
  plain->Open("Network");
  EXPECT_EQ(plain->GetDriverExtPid(), 0);
}

TEST_F(OpenDeviceTest, OpenErrors) {
  Install();
  {
    // The model is not asked: nothing is chosen.
    SDKWriteSettingString("drvcore", "IterateNetwork", "0");
    auto driver = MakeOpenDriver();
    driver->SetConnectionString("t6100");
    EXPECT_EQ(OpenError(*driver, "Network"), -4437);
    // The empty cache shows that the library was never asked. In the next block the error is the
    // same, but the model was read and then matched no known one.
    EXPECT_EQ(driver->GetModelCache(), "");
    EXPECT_FALSE(driver->IsConnected());
    EXPECT_FALSE(driver->IsLibraryLoaded());
    // Put back, or the blocks below would fail for this reason and not for their own.
    SDKWriteSettingString("drvcore", "IterateNetwork", "1");
  }
  {
    // The model the library reports is not a known one.
    SDKXmlDeviceC::ForgetKnownModels();
    // This list stays in force for the rest of the test; the blocks after it fail whatever models
    // are known.
    SDKXmlDeviceC::AddKnownModels("VARNU T6310 Scanner");
    auto driver = MakeOpenDriver();
    driver->SetConnectionString("t6100");
    EXPECT_EQ(OpenError(*driver, "Network"), -4437);
    EXPECT_EQ(driver->GetModelCache(), "VARNU T6100");
  }
  {
    // No library in the connection's folder.
    auto driver = MakeOpenDriver();
    driver->SetConnectionString("t9999");
    EXPECT_EQ(OpenError(*driver, "Network"), -4437);
  }
  {
    auto driver = MakeOpenDriver();
    EXPECT_EQ(OpenError(*driver, "STI - 0001"), -4405) << "no still-image device";
    // A network address without a port; remote-session connections, which
    // the driver does not allow before its start.
    EXPECT_EQ(OpenError(*driver, "Network - 10.0.0.1:0\\x"), -4646);
    EXPECT_EQ(OpenError(*driver, "Citrix"), -4651);
  }
}

TEST_F(OpenDeviceTest, WithoutTheKeywordDictionaryNoScannerOpens) {
  TraceFile trace;
  Install();
  // Hidden before the driver is created, because the dictionary is looked for during creation: the
  // trace already holds the message before any Open.
  win32::hideModule("keydict");
  auto driver = MakeOpenDriver();
  EXPECT_EQ(trace.count("Dictionary not found"), 1u);
  driver->SetConnectionString("t6100");
  EXPECT_EQ(OpenError(*driver, "Network"), -4405);
  EXPECT_EQ(trace.count("missing KEYDICT.DLL xml dictionary"), 1u);
  EXPECT_FALSE(driver->IsConnected());
}

TEST_F(OpenDeviceTest, AnErrorWhileClosingIsSwallowed) {
  TraceFile trace;
  Install();
  auto driver = MakeOpenDriver();
  driver->SetConnectionString("t6100");
  driver->Open("Network");
  // The library was loaded again after the model query: the close of the
  // device is the first interfaceclose of this load.
  EXPECT_EQ(Control("fault = invalidstate interfaceclose 1"), "ok");
  // Called without OpenError, so an error escaping from Close would fail the test by itself.
  driver->Close();
  EXPECT_GE(trace.count("invalidstate"), 1u) << "the close was refused";
  EXPECT_FALSE(driver->IsLibraryLoaded()) << "unloaded all the same";
  EXPECT_FALSE(driver->GetLink().IsOpen());
  EXPECT_EQ(Tasks(trace.text()).back(), "interfaceclose");
  driver->Open("Network");
  EXPECT_TRUE(driver->IsConnected()) << "the next open starts afresh";
}

TEST_F(OpenDeviceTest, ImageEventsOfABatchFromTheSimulatedScanner) {
  TraceFile trace;
  Install("driver", "sheets = 1\n");
  auto driver = MakeOpenDriver();
  driver->SetConnectionString("t6100");
  driver->Open("Network");
  // The event thread is started before the session and the scan, so that it is already running
  // when the first image is announced.
  driver->StartEventHandler(true);
  ASSERT_TRUE(driver->IsEventThreadRunning());
  CmdSessionBegin begin;
  begin.Set_e_language(252);
  begin.Set_e_ui(391);
  driver->Send(begin, EXEC_CMD_SESSIONBEGIN);
  driver->Send(CmdScanBegin(), 0);
  EXPECT_EQ(driver->WaitForAvailableImage(60000), 0u) << "the first image is announced";
  // Stopped before the trace is counted, so that no event arrives between the two counts compared
  // below.
  driver->StartEventHandler(false);
  const std::string text = trace.text();
  const size_t signals = trace.count("DriverEventHandler::Setting imageavailable event");
  EXPECT_GE(signals, 1u);
  EXPECT_EQ(signals, trace.count("<event>imageavailable")) << "one signal per image event";
  EXPECT_TRUE(driver->IsOnline());
}

// The model name of a session-begin reply, from a library that answers
// chosen replies: "VARNU " goes in front of a name that does not begin
// with "varnu" in any case.
TEST_F(OpenDeviceTest, TheModelNameOfTheSessionBegin) {
  const std::pair<const char*, const char*> cases[] = {
      {"T6100", "VARNU T6100"}, {"Varnu T6100", "Varnu T6100"}, {"varnuX", "varnuX"}};
  for (const auto& [reported, cached] : cases) {
    // The replies are taken in the order they are queued, one for each task of the model query:
    // interfaceopen, sessionbegin, sessionend, interfaceclose. An empty one stands where the
    // content does not matter.
    const std::string library = InstallTestLib("wmq_events", "driver.dll");
    auto driver = MakeOpenDriver();
    driver->SetConnectionString("test");
    // Loading the library here holds a reference of the test's own, so the queued replies survive
    // the driver's loading and unloading of the same module.
    auto queue = reinterpret_cast<void (*)(const char*)>(GetProcAddress(LoadLibraryA(library.c_str()), "TestQueueReply"));
    ASSERT_NE(queue, nullptr);
    queue("");  // interfaceopen
    queue((std::string("<task><reportstatus><status>success</status></reportstatus><string><id>model</id><value>") +
           reported + "</value></string></task>")
              .c_str());
    queue("");  // sessionend
    queue("");  // interfaceclose
    // Must not use up a reply: if it did, the query below would read the model from the wrong one.
    EXPECT_EQ(driver->QueryModelName(false), "") << "nothing asked without load";
    // "T6100" becomes "VARNU T6100". "varnuX" is kept as it is, since only the first five letters
    // count and no space has to follow them.
    EXPECT_EQ(driver->QueryModelName(true), cached) << reported;
    EXPECT_FALSE(driver->IsLibraryLoaded()) << "unloaded after the query";
    // GetModuleHandleA adds no reference, so this releases the one taken by LoadLibraryA above,
    // and the next case starts with a newly loaded library.
    FreeLibrary(GetModuleHandleA(library.c_str()));
  }
}

TEST_F(OpenDeviceTest, IsSupportedDeviceByKnownModel) {
  auto driver = MakeOpenDriver();
  EXPECT_TRUE(driver->IsSupportedDevice("VARNU T6100 Scanner"));
  // The bare model number is enough; the full name is not required.
  EXPECT_TRUE(driver->IsSupportedDevice("T6260"));
  EXPECT_FALSE(driver->IsSupportedDevice("VARNU T6310 Scanner"));
  EXPECT_FALSE(driver->IsSupportedDevice(""));
}

// --- The logging switches of the settings file -------------------------------------

// The tags' values are stored without their set operations (which update
// the file themselves), so that each test calls ConfigSettingsXml alone.
class ConfigXmlTest : public OpenDeviceTest {
 protected:
  void SetUp() override {
    OpenDeviceTest::SetUp();
    char module[64] = {};
    SDKGetModuleBaseName(module, sizeof module);
    module_ = module;
    driver_ = MakeOpenDriver();
    // The driver goes through its creation, hand-over and start in this order, but no device is
    // opened: these tests need only its tags and the path of its settings file.
    driver_->NewDriver();
    HandOver(*driver_);
    driver_->StartDriver();
    driver_->SetFolderName("drvcore");
    // Asked for only after the folder name is set, so that the tests and the driver work on the
    // same file.
    path_ = driver_->ConfigSettingsPath();
  }
  // The file's exact bytes: binary mode keeps line ends as written, for the comparison of the
  // layout. A missing file gives an empty string.
  std::string File() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Reads the file afresh into a record of its own, so the result shows what is on disk and not
  // what the driver holds in memory.
  ConfigSettings Read() const {
    ConfigSettings settings;
    ResetConfigSettingsForRead(settings);
    ConfigSettingsReader().Read(settings, path_.c_str());
    return settings;
  }
  // An opening tag is counted apart from its closing one: "<logging>true</logging>" holds
  // "<logging>" once, because the closing tag has a slash after the bracket.
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  // The name expected in the driver attribute of the settings element; an element with another
  // name is left alone.
  std::string module_;
  std::unique_ptr<SDK_DRIVERC> driver_;
  std::string path_;
};

TEST_F(ConfigXmlTest, AMissingFileIsMadeWithTheThreeLoggingSwitches) {
  // Naming the base class in the call bypasses the tag's own SetLong, and with it the set
  // operation.
  driver_->m_TurnOnLogging.SDKTagLongC::SetLong(0, 1);
  driver_->m_LogImageToApp.SDKTagLongC::SetLong(0, 2);
  driver_->ConfigSettingsXml(10);
  const std::string text = File();
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // file begins with the declaration.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << text;
  EXPECT_NE(text.find("<config>\n  <settings driver=\"" + module_ + "\">\n    <logging>true</logging>\n"
                      "    <logimagefromscanner>false</logimagefromscanner>\n"
                      "    <logmagetoapp>false</logmagetoapp>\n  </settings>\n</config>"),
            std::string::npos)
      << text;
  const ConfigSettings s = Read();
  EXPECT_EQ(s.logging, 1);
  EXPECT_EQ(s.logimagetoapp, 0) << "a value of 2 is written as false";
}

TEST_F(ConfigXmlTest, TheDriversSwitchIsUpdatedInPlace) {
  ConfigSettings record;
  // Zeroed first, so that the copy below, one byte shorter than the field, is always terminated.
  std::memset(&record, 0, sizeof record);
  std::strncpy(record.driver, module_.c_str(), sizeof record.driver - 1);
  // Not a logging switch: it is here to show that the update keeps the other elements.
  record.rollup = 1;
  record.logimagefromscanner = 0;
  ConfigSettingsWriter().Write(record, path_.c_str());
  driver_->m_LogImageFromScanner.SDKTagLongC::SetLong(0, 1);
  // Set in the driver but not chosen by the number 9, so the file must keep its 0.
  driver_->m_TurnOnLogging.SDKTagLongC::SetLong(0, 1);
  driver_->ConfigSettingsXml(9);
  const ConfigSettings s = Read();
  EXPECT_EQ(s.logimagefromscanner, 1);
  EXPECT_EQ(s.logging, 0) << "only the chosen switch";
  EXPECT_EQ(s.rollup, 1);
  // A second element would mean the switches were appended and not changed in place.
  EXPECT_EQ(Count(File(), "<logging>"), 1u);
}

TEST_F(ConfigXmlTest, AMissingSwitchAddsAllThree) {
  std::ofstream(path_) << "<config><settings driver=\"" << module_
                       << "\"><logging>false</logging><rollup>true</rollup></settings></config>";
  driver_->m_TurnOnLogging.SDKTagLongC::SetLong(0, 1);
  driver_->m_LogImageToApp.SDKTagLongC::SetLong(0, 1);
  driver_->ConfigSettingsXml(10);
  const std::string text = File();
  // The old element with false stays, and the added three bring another with true.
  EXPECT_EQ(Count(text, "<logging>"), 2u) << text;
  EXPECT_EQ(Count(text, "<logmagetoapp>true</logmagetoapp>"), 1u) << text;
  const ConfigSettings s = Read();
  EXPECT_EQ(s.logimagetoapp, 1);
  EXPECT_EQ(s.logging, 1) << "the later logging element wins";
  EXPECT_EQ(s.rollup, 1);
}

TEST_F(ConfigXmlTest, AFileWithoutTheDriversSettingsIsNotChanged) {
  std::ofstream(path_) << "<config><settings driver=\"other\"><logging>false</logging></settings></config>";
  driver_->m_TurnOnLogging.SDKTagLongC::SetLong(0, 1);
  driver_->ConfigSettingsXml(3);
  // No element was added to the other driver's settings either.
  EXPECT_EQ(Count(File(), "<logging>"), 1u);
  EXPECT_EQ(Read().logging, 0);
  driver_->ConfigSettingsXml(42);
  EXPECT_EQ(Read().logging, 0) << "no such switch";
}

}  // namespace
