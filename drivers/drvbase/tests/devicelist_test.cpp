// drvbase's device list and connection on driver objects of the test's own
// process: the Config_1 list (simulated while Shift and Ctrl are held,
// built once from the device iteration, filtered by the attached model,
// "No Devices Found"), the "Network" entry and its settings, the strings
// 150 to 154, the model-name matches, the inquiry test, Rescan, and the
// connection from Config_1's text with the errors that end it at once.
//
// The driver objects read their strings from the built drvbase module.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drvbase/driver.h"
#include "drvbase/testsupport.h"
#include "install.h"
#include "qorb/vyx.h"
#include "sdklib/choice.h"
#include "sdklib/settings.h"
#include "sti/control.h"
#include "thrown.h"
#include "win32/keys.h"
#include "win32/module.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kSeries = {"VARNU T6100 Scanner",  "VARNU T6260 Scanner",  "VARNU T6280 Scanner",
                                          "VARNU T6310 Scanner",  "VARNU T6100A Scanner", "VARNU T6100B Scanner",
                                          "VARNU T6100C Scanner"};

// A driver object whose strings are the module's. With devices set, the
// iteration yields those names and the attached model is the filter given;
// it counts the iterations begun.
class ListDriver : public SDK_DRIVERC {
 public:
  explicit ListDriver(HMODULE module) : m_hStrings(module) {}
  HMODULE GetResourceInstance() override { return m_hStrings; }
  void IterateBegin() override {
    ++m_nBegun;
    m_nNext = 0;
    SDK_DRIVERC::IterateBegin();
  }
  bool IterateNext(std::string& id, std::string& name) override {
    if (!m_bFake) return SDK_DRIVERC::IterateNext(id, name);
    if (m_nNext >= m_Devices.size()) return false;
    id.clear();
    name = m_Devices[m_nNext++];
    return true;
  }
  const char* GetModelName() override { return m_bFake ? m_Filter.c_str() : SDK_DRIVERC::GetModelName(); }
  void Fake(std::vector<std::string> devices, std::string filter = "") {
    m_bFake = true;
    m_Devices = std::move(devices);
    m_Filter = std::move(filter);
  }

  HMODULE m_hStrings;
  int m_nBegun = 0;
  size_t m_nNext = 0;
  bool m_bFake = false;
  std::vector<std::string> m_Devices;
  std::string m_Filter;
};

std::vector<std::string> Entries(SDK_DRIVERC& driver) {
  std::unique_ptr<SDKChoiceBaseC> choices(driver.m_Config_1.GetChoice());
  std::vector<std::string> texts;
  if (choices->GetFlags() != SDK_CHOICE_LIST) return {"<any text>"};
  for (int32_t i = 0; i < choices->GetCount(); ++i) texts.emplace_back(choices->GetAscii(i));
  return texts;
}

std::vector<std::string> OnEach(const std::vector<std::string>& models, const std::string& device) {
  std::vector<std::string> texts;
  for (const std::string& model : models) texts.push_back(model + " on " + device);
  return texts;
}

std::string String(SDK_DRIVERC& driver, uint32_t number, int32_t size = 256) {
  std::vector<char> text(static_cast<size_t>(size), '#');
  const int32_t length = driver.LoadString(number, text.data(), size);
  if (length <= 0) return "<none>";
  EXPECT_EQ(static_cast<size_t>(length), std::strlen(text.data()));
  return text.data();
}

class DeviceList : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryA("drvbase");
    ASSERT_NE(module_, nullptr);
    SDKXmlDeviceC::ForgetKnownModels();
    SDKTestForgetModelList();
    win32::resetKeys();
    SDKGetModuleBaseName(section_, sizeof section_);
    for (const char* section : {"drvcore", static_cast<const char*>(section_)})
      SDKWriteSettingString(section, "IterateNetwork", nullptr);
    driver_ = std::make_unique<ListDriver>(module_);
  }
  void TearDown() override {
    driver_.reset();
    win32::resetKeys();
    for (const char* section : {"drvcore", static_cast<const char*>(section_)})
      SDKWriteSettingString(section, "IterateNetwork", nullptr);
    if (!scanner_.empty()) {
      std::error_code ignored;
      fs::remove_all(fs::path(scanner_).parent_path().parent_path(), ignored);
    }
    if (module_) FreeLibrary(module_);
  }
  // The simulated scanner of the series where the model library of the
  // model folder "t6100" is looked for.
  void InstallScanner() { scanner_ = scannertest::installScanner("t6100", "driver", "sheets = 1\n"); }

  HMODULE module_ = nullptr;
  char section_[81] = {};
  std::string scanner_;
  std::unique_ptr<ListDriver> driver_;
};

TEST_F(DeviceList, ShiftAndControlListEveryModelOnNoneFromThenOn) {
  ListDriver& d = *driver_;
  d.m_Config_1.m_bAnyText = 0;
  EXPECT_EQ(Entries(d), std::vector<std::string>{"No Devices Found"}) << "nothing attached";
  EXPECT_FALSE(d.GetSimulate());

  win32::setKeyDown(VK_SHIFT, true);
  EXPECT_EQ(Entries(d), std::vector<std::string>{"No Devices Found"}) << "Shift alone";
  win32::setKeyDown(VK_CONTROL, true);
  EXPECT_EQ(Entries(d), OnEach(kSeries, "None"));
  EXPECT_TRUE(d.GetSimulate());
  win32::resetKeys();
  // The device stays simulated: the list is made the same way, even while
  // any text would be offered.
  d.m_Config_1.m_bAnyText = 1;
  EXPECT_EQ(Entries(d), OnEach(kSeries, "None"));
  EXPECT_EQ(d.m_nBegun, 1) << "only the first list iterated";
  // Every entry carries the model section 150.
  for (int32_t i = 0; i < d.m_Config_1.GetEntryCount(); ++i) EXPECT_EQ(d.m_Config_1.GetEntry(i).GetValue(), 150);
}

TEST_F(DeviceList, TheListIsBuiltOnceAndAnyTextWhileFreeTextIsSet) {
  ListDriver& d = *driver_;
  d.Fake({"Dev A"});
  // Free text: any text with an empty default, no iteration.
  {
    std::unique_ptr<SDKChoiceBaseC> choices(d.m_Config_1.GetChoice());
    EXPECT_EQ(choices->GetFlags(), SDK_CHOICE_ANY);
    EXPECT_STREQ(choices->GetAsciiDefault(), "");
  }
  EXPECT_EQ(d.m_nBegun, 0);
  d.m_Config_1.m_bAnyText = 0;
  EXPECT_EQ(Entries(d), OnEach(kSeries, "Dev A"));
  EXPECT_FALSE(d.m_bListingDevices) << "the iterating flag is down again";
  EXPECT_TRUE(d.m_bDeviceReady) << "the device was initialised for the list";
  d.Fake({"Dev B"});
  EXPECT_EQ(Entries(d), OnEach(kSeries, "Dev A")) << "the cached list";
  EXPECT_EQ(d.m_nBegun, 1);
  d.m_Config_1.m_bListBuilt = 0;
  EXPECT_EQ(Entries(d), OnEach(kSeries, "Dev B"));
  EXPECT_EQ(d.m_nBegun, 2);
}

TEST_F(DeviceList, TheAttachedModelFiltersTheListUnlessItListsNothing) {
  const std::string longDevice(140, 'd');
  std::vector<std::string> everyModel = OnEach(kSeries, "A");
  for (const std::string& entry : OnEach(kSeries, "B")) everyModel.push_back(entry);
  struct Case {
    const char* what;
    std::string filter;
    bool unfiltered;
    std::vector<std::string> expected;
    int begun;
  } cases[] = {
      {"no filter", "", false, everyModel, 1},
      {"a model of the series", "varnu t6260 scanner", false,
       {"VARNU T6260 Scanner on A", "VARNU T6260 Scanner on B"}, 1},
      {"a model that lists nothing: a second pass without it", "VARNU T9999 Scanner", false, everyModel, 2},
      {"unfiltered while the configure dialog runs", "VARNU T6260 Scanner", true, everyModel, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListDriver d(module_);
    d.Fake({"A", "B"}, c.filter);
    d.m_Config_1.m_bAnyText = 0;
    d.m_Config_1.m_bNoModelFilter = c.unfiltered;
    EXPECT_EQ(Entries(d), c.expected);
    EXPECT_EQ(d.m_nBegun, c.begun);
  }
  // An entry is cut to 128 characters.
  ListDriver d(module_);
  d.Fake({longDevice}, "VARNU T6100 Scanner");
  d.m_Config_1.m_bAnyText = 0;
  const std::vector<std::string> entries = Entries(d);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], ("VARNU T6100 Scanner on " + longDevice).substr(0, 128));
}

TEST_F(DeviceList, RescanBuildsTheListAgainAtOnce) {
  ListDriver& d = *driver_;
  d.Fake({"A"});
  d.m_Config_1.m_bAnyText = 0;
  EXPECT_EQ(Entries(d).size(), kSeries.size());
  d.Fake({"A", "B"});
  // The tag's own write (the gate in front of it needs a started driver).
  auto rescan = [&](int32_t value) { d.m_Rescan.SDK_DRIVERC::RescanC::SetLong(0, value); };
  rescan(0);
  EXPECT_EQ(d.m_nBegun, 1) << "0 asks for nothing";
  rescan(1);
  EXPECT_EQ(d.m_nBegun, 2) << "the list was built by the rescan";
  EXPECT_EQ(d.m_Config_1.GetEntryCount(), static_cast<int32_t>(2 * kSeries.size()));
  EXPECT_EQ(Entries(d).size(), 2 * kSeries.size());
  EXPECT_EQ(d.m_nBegun, 2);
}

TEST_F(DeviceList, TheModelLibrarysScannerIsListedOnNetworkUnlessASettingSaysNo) {
  InstallScanner();
  struct Case {
    const char* common;
    const char* own;
    bool listed;
  } cases[] = {{nullptr, nullptr, true}, {"0", nullptr, false}, {nullptr, "0", false}, {"1", "1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.common ? c.common : "-") + " " + (c.own ? c.own : "-"));
    SDKWriteSettingString("drvcore", "IterateNetwork", c.common);
    SDKWriteSettingString(section_, "IterateNetwork", c.own);
    ListDriver d(module_);
    d.NewDriver();
    d.m_Config_1.m_bAnyText = 0;
    const std::vector<std::string> entries = Entries(d);
    if (c.listed) {
      // The model list is the model the library reported.
      EXPECT_EQ(entries, std::vector<std::string>{"VARNU T6100 on Network"});
    } else {
      EXPECT_EQ(entries, std::vector<std::string>{"No Devices Found"});
    }
    d.EndDriver();
  }
}

TEST_F(DeviceList, Strings150To154AnswerTheDevicePartOfTheEntries) {
  ListDriver& d = *driver_;
  EXPECT_EQ(String(d, 150), "VARNU T6100 Scanner") << "the module's string before any list";
  EXPECT_EQ(String(d, 151), "<none>");
  d.Fake({"Dev A", "Dev B"}, "VARNU T6100 Scanner");
  d.m_Config_1.m_bAnyText = 0;
  ASSERT_EQ(Entries(d), (std::vector<std::string>{"VARNU T6100 Scanner on Dev A", "VARNU T6100 Scanner on Dev B"}));
  EXPECT_EQ(String(d, 150), " on Dev A");
  EXPECT_EQ(String(d, 151), " on Dev B");
  EXPECT_EQ(String(d, 152), ".empty.") << "no third entry: the module's string";
  EXPECT_EQ(String(d, 151, 5), " on ") << "cut to the caller's buffer";
  EXPECT_EQ(String(d, 198), "t6100");
  // An entry without " on " leaves the module's string.
  ListDriver none(module_);
  none.Fake({});
  none.m_Config_1.m_bAnyText = 0;
  ASSERT_EQ(Entries(none), std::vector<std::string>{"No Devices Found"});
  EXPECT_EQ(String(none, 150), "VARNU T6100 Scanner");
  // Five entries at most are answered.
  win32::setKeyDown(VK_SHIFT, true);
  win32::setKeyDown(VK_CONTROL, true);
  ASSERT_EQ(Entries(none).size(), kSeries.size());
  EXPECT_EQ(String(none, 154), " on None");
  EXPECT_EQ(String(none, 155), ".empty.");
}

TEST_F(DeviceList, ModelNamesMatch) {
  ListDriver& d = *driver_;
  struct Case {
    const char* name;
    const char* model;
    bool matches;
  } cases[] = {
      // String 150's text: the model is part of a known model's name.
      {"VARNU T6100 Scanner", "VARNU T6100", true},
      {"VARNU T6100 Scanner", "T6310", true},
      {"VARNU T6100 Scanner", "VARNU T9999", false},
      {"VARNU T6100 Scanner", "varnu t6100", false},
      // Any other name: equal without regard to case.
      {"varnu t6260 scanner", "VARNU T6260 SCANNER", true},
      {"VARNU T6260 Scanner", "VARNU T6260", false},
  };
  for (const Case& c : cases) EXPECT_EQ(d.MatchModelName(c.name, c.model), c.matches) << c.name << " / " << c.model;
  std::vector<std::string> listed;
  for (const char* p = d.GetModelList(); *p; p += std::strlen(p) + 1) listed.emplace_back(p);
  EXPECT_EQ(listed, kSeries) << "from string 197";
}

TEST_F(DeviceList, ADialogIsActiveWhileTheKitsFlagIsRaised) {
  ListDriver& d = *driver_;
  EXPECT_FALSE(d.IsDialogActive());
  d.m_bDialogActive = 1;
  EXPECT_TRUE(d.IsDialogActive());
}

TEST_F(DeviceList, TheInquiryNamesAModelOfTheDeviceTable) {
  ListDriver& d = *driver_;
  const std::string header = "060002025B000030";
  struct Case {
    std::string inquiry;
    bool supported;
  } cases[] = {
      {header + "5641524E55205436313030", true},
      {"060002025b0000305641524e55205436313030", true},
      {header + "5641524E55205436313030" + std::string(80, '2'), true},
      // Another model, a cut name, a name with a broken digit, no header.
      {header + "5641524E55205436323630", false},
      {header + "5641524E552054363130", false},
      {header + "5641524E5520543631G030", false},
      {"5641524E55205436313030", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(d.IsSupportedModel(c.inquiry.c_str()), c.supported) << c.inquiry;
  // Bytes past 128 are not read.
  std::string longer = header + std::string(2 * 128, '0') + "5641524E55205436313030";
  EXPECT_FALSE(d.IsSupportedModel(longer.c_str()));
  d.SetSimulate(true);
  EXPECT_TRUE(d.IsSupportedModel(""));
}

// The scanner of the model library, opened as "Network", has no inquiry
// reply: it matches when the model the open chose is the model being
// connected.
TEST_F(DeviceList, TheNetworkScannerMatchesByTheModelTheOpenChose) {
  InstallScanner();
  ListDriver& d = *driver_;
  d.NewDriver();
  // (The series' models come from the module's strings.)
  ASSERT_EQ(d.KnownModels().size(), kSeries.size());
  ASSERT_EQ(Thrown([&] { d.Open("Network"); }), 0);
  ASSERT_TRUE(d.IsConnected());
  EXPECT_STREQ(d.GetDeviceName(), "VARNU T6100 Scanner");
  EXPECT_FALSE(d.GetSimulate());
  struct Case {
    const char* model;
    bool matches;
  } cases[] = {{"VARNU T6100 Scanner", true}, {"varnu t6100 scanner", true}, {"VARNU T6100", true},
               {"VARNU T6310 Scanner", false}, {"VARNU T6310", false}, {"", false}};
  for (const Case& c : cases) {
    SDKCopyString(d.m_szConnectModel, c.model, sizeof d.m_szConnectModel);
    EXPECT_EQ(d.Match("", "", 36), c.matches) << c.model;
  }
  // A device opened otherwise keeps the device layer's answer.
  d.Close();
  SDKCopyString(d.m_szConnectModel, "VARNU T6100 Scanner", sizeof d.m_szConnectModel);
  EXPECT_FALSE(d.Match("", "", 36)) << "closed";
  d.Open("None");
  EXPECT_TRUE(d.Match("", "", 36)) << "simulated";
  d.EndDriver();
}

// The simulated scanner's still-image entry: the list offers it as its
// "STI - " name (the device map of the attached scanners knows its key),
// and the connection opens it through the model library.
TEST_F(DeviceList, TheSimulatedScannersStillImageEntryIsListedAndConnected) {
  InstallScanner();
  sti::Control still;
  ASSERT_TRUE(still.Loaded());
  ASSERT_EQ(still.Send("scanner = on"), "ok");
  // Only the local devices: no "Network" entry.
  SDKWriteSettingString("drvcore", "IterateNetwork", "0");
  ListDriver& d = *driver_;
  d.NewDriver();
  d.m_Config_1.m_bAnyText = 0;
  EXPECT_EQ(Entries(d), std::vector<std::string>{"VARNU T6100 Scanner on STI - 0000"});
  EXPECT_FALSE(d.GetSimulate());
  d.m_Config_1.SDKTagAsciiC::SetAscii("VARNU T6100 Scanner on STI - 0000");
  ASSERT_EQ(Thrown([&] { d.ConnectDevice(); }), 0);
  EXPECT_TRUE(d.IsConnected());
  EXPECT_FALSE(d.GetSimulate());
  EXPECT_STREQ(d.GetDeviceName(), "VARNU T6100 Scanner");
  EXPECT_STREQ(d.m_ScannerID.GetAscii(), "VARNU T6100 Scanner");
  d.EndDriver();
}

// The connection takes the model and the device from Config_1's text when
// it holds " on " (the settings are not asked).
TEST_F(DeviceList, Config1GivesTheModelAndTheConnection) {
  ASSERT_TRUE(SDKWriteSettingString(section_, "Model", "VARNU T6310 Scanner"));
  ASSERT_TRUE(SDKWriteSettingString(section_, "Connection", "Nowhere"));
  ListDriver& d = *driver_;
  d.NewDriver();
  d.m_Config_1.SDKTagAsciiC::SetAscii("VARNU T6100 on None");
  ASSERT_EQ(Thrown([&] { d.ConnectDevice(); }), 0);
  EXPECT_STREQ(d.m_ScannerID.GetAscii(), "VARNU T6100");
  EXPECT_TRUE(d.GetSimulate()) << "opened as None";
  EXPECT_TRUE(d.IsConnected());
  EXPECT_EQ(d.m_lModelSection, 150);
  d.EndDriver();
}

// Errors of a network open end the connection at once, without the
// configure dialog (which would need a user here).
TEST_F(DeviceList, NetworkSetUpAndGreetingErrorsPassAtOnce) {
  ASSERT_TRUE(SDKWriteSettingString(section_, "Model", "VARNU T6100 Scanner"));
  ASSERT_TRUE(SDKWriteSettingString(section_, "Connection", "Network - far"));
  for (int32_t error : {VYX_ERR_BADNETSETUP, VYX_ERR_HANDSHAKE}) {
    static int32_t thrown;
    thrown = error;
    int opens = 0;
    static int* counter;
    counter = &opens;
    SDK_DRIVERC::s_pBeforeOpen = [](SDK_DRIVERC*, const char* name) {
      EXPECT_STREQ(name, "Network - far");
      ++*counter;
      throw thrown;
    };
    ListDriver d(module_);
    d.NewDriver();
    EXPECT_EQ(Thrown([&] { d.ConnectDevice(); }), error);
    EXPECT_EQ(opens, 1);
    SDK_DRIVERC::s_pBeforeOpen = nullptr;
    d.EndDriver();
  }
}

}  // namespace
