// The device-selection tags over the recording driver: the Config_1 list from
// a scripted device enumeration, its text kept in the settings "Model" and
// "Connection", Rescan and NotUsingCitrix, and the identity tags.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sdklib/debug.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"
#include "sdklib/testsupport.h"
#include "startfake.h"
#include "taghelpers.h"
#include "testfiles.h"
#include "win32/folders.h"

namespace {

// Shorthand for building a tag on a driver under a chosen name, as in `rescan(&d, "Rescan2")`,
// without the driver's own setup having to create it.
template <class T>
using DeviceNamed = SDKNamedTagC<T>;

// Each test gets a fresh table, driver and settings section name. `table` is declared before `d`,
// so it is destroyed after the driver that was given it.
class DeviceList : public ::testing::Test {
 protected:
  // The model names the driver keeps for the module are an earlier test's
  // until forgotten: each test lists its own models.
  void SetUp() override {
    UseOwnRoot();
    SDKResetSettingsCache();
    SDKTestForgetModelNames();
    SDKGetModuleBaseName(section, sizeof section);
    // The two strings are the model names that end up in the list, and the table holds a section
    // for each. The sections differ in 12000 (24 against 8), so the 24 in the expected
    // "Match:BEEF/1111/24" shows that the inquiry came from section 150, even for Model B. The
    // 2500 returns in the log as "SetTimeout:2500".
    d.strings = {{150, "Model A"}, {151, "Model B"}};
    d.table = table.Section(150)
                  .Add(12003, 2500)
                  .Add(12000, 24)
                  .Text(12001, "BEEF")
                  .Text(12002, "1111")
                  .Section(151)
                  .Add(12000, 8)
                  .Done();
    // The order matters: the any-text flag is cleared after Initialize so that GetChoice builds a
    // real list, and the log is emptied last so that a test sees nothing the setup recorded.
    d.config1->Initialize();
    d.config1->m_bAnyText = 0;
    d.log.clear();
  }
  void TearDown() override { SDKTestForgetModelNames(); }
  // The list the tag offers, and the entries' sections.
  std::vector<std::string> Texts() {
    // GetChoice hands over an object the caller must delete. Asking for it is also what triggers
    // the enumeration when no list is built yet.
    std::unique_ptr<SDKChoiceBaseC> c(d.config1->GetChoice());
    std::vector<std::string> texts;
    for (int32_t i = 0; i < c->GetCount(); ++i) texts.push_back(c->GetAscii(i));
    return texts;
  }
  // Reads the tag's own entries in list order, so its result lines up index by index with Texts().
  // The tests call Texts() first, which builds those entries.
  std::vector<int32_t> Sections() const {
    std::vector<int32_t> sections;
    for (int32_t i = 0; i < d.config1->GetEntryCount(); ++i) sections.push_back(d.config1->GetEntry(i).GetValue());
    return sections;
  }
  // Keeps the inquiries and model name comparisons in the order they happened and drops the rest
  // of the log. `rfind(x, 0) == 0` is a starts-with test.
  Log Matches() const {
    Log m;
    for (const std::string& e : d.log)
      if (e.rfind("Match:", 0) == 0 || e.rfind("Model:", 0) == 0) m.push_back(e);
    return m;
  }
  // The fallback "(absent)" keeps a missing key apart from a key that was written as empty, which
  // NoDeviceFound depends on.
  std::string Setting(const char* key) {
    char value[256];
    SDKGetSettingString(section, key, "(absent)", value, sizeof value);
    return value;
  }
  // A failed ASSERT returns from this helper alone; the calling test is marked failed but runs on.
  void WriteSettings(const char* model, const char* connection) {
    ASSERT_TRUE(SDKWriteSettingString(section, "Model", model));
    ASSERT_TRUE(SDKWriteSettingString(section, "Connection", connection));
  }

  char section[81] = {};
  TableC table;
  FakeDriverC d;
};

// usb0 and usb1 are asked with an inquiry, and usb1 is refused. The network, citrix and None names
// are listed without one. That leaves four devices times two models, eight entries, while the log
// shows four inquiries: two local devices times two models.
TEST_F(DeviceList, LocalDevicesAreAskedNetworkDevicesAreTaken) {
  d.devices = {"usb0", "Network - 10.0.0.9:2000", "usb1", "citrix scanners", "None"};
  d.refused = {"usb1"};
  const std::vector<std::string> expected = {
      "Model A on usb0",         "Model B on usb0",         "Model A on Network - 10.0.0.9:2000",
      "Model B on Network - 10.0.0.9:2000", "Model A on citrix scanners", "Model B on citrix scanners",
      "Model A on None",         "Model B on None"};
  EXPECT_EQ(Texts(), expected);
  EXPECT_EQ(Sections(), std::vector<int32_t>(8, 150));
  // The inquiry of section 150 for each local device and model; no model
  // name filters the list, so no model is compared.
  EXPECT_EQ(Matches(), (Log{"Match:BEEF/1111/24", "Match:BEEF/1111/24", "Match:BEEF/1111/24", "Match:BEEF/1111/24"}));
  // The timeout has to be set before the enumeration starts, because the inquiries already talk to
  // devices.
  EXPECT_EQ(d.Since("Initialize"), (Log{"Initialize", "SetTimeout:2500", "IterateBegin", "Match:BEEF/1111/24",
                                        "Match:BEEF/1111/24", "Match:BEEF/1111/24", "Match:BEEF/1111/24"}));
  EXPECT_TRUE(d.m_bDeviceReady);
  EXPECT_EQ(d.m_bListingDevices, 0);
  EXPECT_EQ(d.m_lModelSection, 150) << "the section is put back";
  EXPECT_EQ(d.config1->m_bListBuilt, 1);
  // Built once: a second read does not enumerate again.
  d.log.clear();
  EXPECT_EQ(Texts().size(), 8u);
  EXPECT_TRUE(d.log.empty());
}

TEST_F(DeviceList, TheModelNameFiltersAndAModelMatchingNothingListsAll) {
  d.devices = {"usb0", "Network - host"};
  // Each model name carries its own terminating zero, which has to be appended by hand because a
  // std::string built from a literal leaves it out.
  d.modelNames = std::string("model b") + '\0';
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Model B on usb0", "Model B on Network - host"}));
  // The name is compared before the device is asked: usb0 gives two comparisons but one inquiry,
  // as Model A has already dropped out. The network device gives two comparisons and no inquiry.
  // "model b" finding "Model B" also shows that case is ignored.
  EXPECT_EQ(Matches(), (Log{"Model:model b", "Model:model b", "Match:BEEF/1111/24", "Model:model b", "Model:model b"}))
      << "MatchModelName gets the model name as its candidate";

  // No model of the driver has that name: a second pass lists every model.
  d.config1->MarkForRebuild();
  d.modelNames = std::string("Model Z") + '\0';
  d.log.clear();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Model A on usb0", "Model B on usb0", "Model A on Network - host",
                                               "Model B on Network - host"}));
  // One pass filtered by "Model Z" that finds nothing, then one without the filter.
  EXPECT_EQ(std::count(d.log.begin(), d.log.end(), "IterateBegin"), 2);

  // Listing every model for every scanner ignores the name.
  d.config1->MarkForRebuild();
  // "Model Z" is still set here, so a single pass giving all four entries proves the name was not
  // consulted.
  d.config1->m_bNoModelFilter = 1;
  d.log.clear();
  EXPECT_EQ(Texts().size(), 4u);
  EXPECT_EQ(std::count(d.log.begin(), d.log.end(), "IterateBegin"), 1);

  // Two model names: each has its pass.
  d.config1->MarkForRebuild();
  d.config1->m_bNoModelFilter = 0;
  d.modelNames = std::string("Model A") + '\0' + "Model B" + '\0';
  d.devices = {"Network - host"};
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Model A on Network - host", "Model B on Network - host"}));
}

TEST_F(DeviceList, NoDeviceFound) {
  WriteSettings("Model A", "usb0");
  d.refused = {"usb0"};
  d.devices = {"usb0"};
  EXPECT_EQ(Texts(), std::vector<std::string>{"No Devices Found"});
  EXPECT_EQ(Sections(), std::vector<int32_t>{0});
  // Selecting it empties the connection and keeps the model.
  d.config1->SetAscii("No Devices Found");
  // This text has no " on " in it, yet it is treated differently from other texts without a
  // separator: Connection goes from "usb0" to empty instead of staying as it was.
  EXPECT_EQ(Setting("Connection"), "");
  EXPECT_EQ(Setting("Model"), "Model A");
}

// Thirty devices times two models would give 60 entries. The first 50 cover host0 to host24, and
// the ten for host25 to host29 are left out with a trace line.
TEST_F(DeviceList, TheListHoldsFiftyEntries) {
  for (int i = 0; i < 30; ++i) d.devices.push_back("Network - host" + std::to_string(i));
  const std::filesystem::path folder = std::filesystem::path(win32::tempFolder()) / "sdklib_devicelist_trace";
  std::filesystem::create_directories(folder);
  const std::string log = (folder / "trace.log").string();
  // A failed ASSERT further down skips the clean-up at the end, so a log from an earlier run may
  // still be here and would satisfy the searches.
  std::filesystem::remove(log);
  SDKDebugSetFile(log.c_str());
  const std::vector<std::string> texts = Texts();
  // Tracing is ended before the ASSERT, which may leave the test early, and before the log is
  // read.
  SDKDebugShutdown();
  ASSERT_EQ(texts.size(), 50u);
  EXPECT_EQ(texts.back(), "Model B on Network - host24");
  const std::string trace = ReadText(log);
  EXPECT_NE(trace.find("the device list is full (50 entries), \"Model A on Network - host25\" left out"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("\"Model B on Network - host29\" left out"), std::string::npos);
  std::filesystem::remove_all(folder);
}

TEST_F(DeviceList, AnEntryTooLongForItsBufferIsEmpty) {
  // "Model A on " is 11 characters and "Network - " is 10, so 106 more make 127 and 107 more make
  // 128. The text that does not fit keeps its place in the list and its section; it is blanked,
  // not cut short.
  d.devices = {"Network - " + std::string(106, 'x'), "Network - " + std::string(107, 'y')};
  const std::vector<std::string> texts = Texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].size(), 127u) << "127 characters fit the 128 bytes";
  EXPECT_EQ(texts[2], "") << "128 do not";
  EXPECT_EQ(Sections(), std::vector<int32_t>(4, 150));
}

// A failing enumeration leaves the driver as it found it and passes the
// error on.
TEST_F(DeviceList, AThrowingEnumerationPutsTheSimulationBack) {
  d.devices = {"usb0", "usb-broken"};
  d.throwAt = "usb-broken";
  // 151 differs from the 150 used while listing, so a section that was not restored would show.
  d.m_lModelSection = 151;
  d.SetSimulate(false);
  EXPECT_EQ(Thrown([&] { Texts(); }), -4405);
  EXPECT_FALSE(d.GetSimulate()) << "the enumeration switched it on";
  EXPECT_EQ(d.m_bListingDevices, 0);
  EXPECT_EQ(d.m_lModelSection, 151);
  EXPECT_EQ(d.config1->m_bListBuilt, 0);
  // And a simulated device stays simulated.
  d.SetSimulate(true);
  // With the error gone the same list is asked again without MarkForRebuild: the failed attempt
  // never marked it as built.
  d.throwAt.clear();
  EXPECT_EQ(Texts().size(), 4u);
  EXPECT_TRUE(d.GetSimulate());
}

TEST_F(DeviceList, AnyTextUntilTheListIsAsked) {
  d.devices = {"usb0"};
  // The open sets the device-selection tags up (and numbers them).
  d.NewDriver();
  // NewDriver undoes the fixture's clearing of this flag, so the tag is back in its state after an
  // open.
  EXPECT_EQ(d.config1->m_bAnyText, 1);
  EXPECT_EQ(d.config1->m_bListBuilt, 0);
  EXPECT_EQ(d.config1->m_bNoModelFilter, 0);
  {
    std::unique_ptr<SDKChoiceBaseC> c(d.config1->GetChoice());
    EXPECT_EQ(c->GetFlags(), SDK_CHOICE_ANY);
    EXPECT_STREQ(c->GetAsciiDefault(), "");
  }
  EXPECT_EQ(std::count(d.log.begin(), d.log.end(), "IterateBegin"), 0) << "no enumeration for any text";
  // The tag messages addressing 1537 switch the list on.
  uint16_t count = 0;
  ASSERT_EQ(d.TagMessage(VYX_CHOICE_GET_COUNT, SDK_TAG_CONFIG_1, reinterpret_cast<intptr_t>(&count)), 0);
  // One device times two models: the message itself ran the enumeration that GetChoice skipped
  // above.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(d.config1->m_bAnyText, 0);
}

TEST_F(DeviceList, SetAsciiWritesModelAndConnection) {
  struct Case {
    const char* text;
    const char* model;
    const char* connection;
  } cases[] = {
      {"Model B on usb0", "Model B", "usb0"},
      {"Model A on Network - 10.0.0.9:2000", "Model A", "Network - 10.0.0.9:2000"},
      {"Scan on demand on usb 2 on hub", "Scan on demand on usb 2", "hub"},  // the last " on "
      {"Model B on x", "Model B", "x"},
      // No separator: nothing is written.
      {"Model B on ", "old", "old"},
      {" on usb0", "old", "old"},
      {"Model B", "old", "old"},
      {"", "old", "old"},
      {" on", "old", "old"},
      {"a on", "old", "old"},
      {" o", "old", "old"},
      {"x", "old", "old"},
  };
  for (const Case& c : cases) {
    // Both settings are reset for every case so that a value written by the previous one cannot
    // pass for this one's result.
    WriteSettings("old", "old");
    d.config1->SetAscii(c.text);
    // The tag takes the text in all cases, including those where the settings stay untouched.
    // "Model B on " and " on usb0" do contain the separator, but with one side empty they write
    // nothing either.
    EXPECT_STREQ(d.config1->UserGetAscii(), c.text);
    EXPECT_EQ(Setting("Model"), c.model) << c.text;
    EXPECT_EQ(Setting("Connection"), c.connection) << c.text;
  }
  // Texts of 0 to 4 characters, each made of the separator's letters.
  for (std::string text = ""; text.size() <= 4; text += " on "[text.size()]) {
    // The loop runs through "", " ", " o", " on" and " on ". At length 4 the index reaches the
    // literal's terminating zero; appending it makes the length 5 and ends the loop.
    WriteSettings("old", "old");
    d.config1->SetAscii(text.c_str());
    EXPECT_EQ(Setting("Model"), "old") << "[" << text << "]";
    EXPECT_EQ(Setting("Connection"), "old");
  }
}

TEST_F(DeviceList, SetDefaultJoinsTheSettings) {
  WriteSettings("Model A", "usb3");
  d.config1->SetDefault();
  EXPECT_STREQ(d.config1->UserGetAscii(), "Model A on usb3");
  // 127 characters are kept, 128 are not.
  WriteSettings(std::string(100, 'm').c_str(), std::string(23, 'c').c_str());
  // 100 characters of model, 4 of separator and 23 of connection make 127. One more in the
  // connection makes 128, and the text becomes empty.
  d.config1->SetDefault();
  EXPECT_EQ(std::string(d.config1->UserGetAscii()).size(), 127u);
  WriteSettings(std::string(100, 'm').c_str(), std::string(24, 'c').c_str());
  d.config1->SetDefault();
  EXPECT_STREQ(d.config1->UserGetAscii(), "");
  EXPECT_EQ(Setting("Connection"), std::string(24, 'c')) << "an empty text writes nothing";
}

TEST_F(DeviceList, ChoiceTexts) {
  d.devices = {"usb0", "Network - a on b"};
  EXPECT_STREQ(d.config1->GetChoiceText(0, 0), "Model A on usb0");
  // Index 3 is the second model on the second device. The device name has an " on " of its own,
  // and the text still comes back whole.
  EXPECT_STREQ(d.config1->GetChoiceText(3, 0), "Model B on Network - a on b");
  EXPECT_EQ(Thrown([&] { d.config1->GetChoiceText(4, 0); }), VYX_ERR_PARAM);
  d.refused = {"usb0"};
  d.devices.clear();
  d.config1->MarkForRebuild();
  EXPECT_STREQ(d.config1->GetChoiceText(0, 0), "No Devices Found") << "a text without \" on \" as it is";
}

TEST_F(DeviceList, RescanRebuildsTheList) {
  DeviceNamed<SDKTagRescanC> rescan(&d, "Rescan2");
  d.devices = {"usb0"};
  EXPECT_EQ(Texts().size(), 2u);
  {
    std::unique_ptr<SDKChoiceBaseC> c(rescan.GetChoice());
    EXPECT_TRUE(c->IsRange());
    EXPECT_EQ(c->GetLong(SDK_POS_FIRST), 0);
    EXPECT_EQ(c->GetLong(SDK_POS_LAST), 1);
    EXPECT_EQ(c->GetLongDefault(0), 0);
  }
  d.log.clear();
  rescan.UserSetLong(0, 0);
  EXPECT_TRUE(d.log.empty()) << "0 does nothing";
  EXPECT_EQ(d.config1->m_bListBuilt, 1);
  // Set by hand so that the check below can tell that a rescan also ends any-text mode.
  d.config1->m_bAnyText = 1;
  rescan.UserSetLong(0, 1);
  rescan.UserSetLong(0, 1);
  // Writing 1 is an action, not a state: the second write rescans again although the value is the
  // same. Neither write enumerates; they mark the list as out of date, and the next read does the
  // work once for both.
  EXPECT_EQ(d.log, (Log{"RescanBus", "RescanBus"}));
  EXPECT_EQ(d.config1->m_bListBuilt, 0);
  EXPECT_EQ(d.config1->m_bAnyText, 0);
  d.devices = {"usb0", "usb1"};
  EXPECT_EQ(Texts().size(), 4u) << "the next choices are a fresh list";
  EXPECT_EQ(std::count(d.log.begin(), d.log.end(), "IterateBegin"), 1);
  EXPECT_EQ(std::count(d.log.begin(), d.log.end(), "Initialize"), 0) << "the device was made ready once";
}

TEST_F(DeviceList, RescanAndNotUsingCitrixApplicability) {
  DeviceNamed<SDKTagRescanC> rescan(&d, "Rescan2");
  EXPECT_TRUE(rescan.IsApplicable()) << "no NotUsingCitrix tag";
  DeviceNamed<SDKTagNotUsingCitrixC> citrix(&d, "NotUsingCitrix");
  DeviceNamed<SDKTagSupportsCitrixC> supports(&d, "SupportsCitrix");
  d.FixupTagIds();
  supports.Initialize();
  citrix.Initialize();
  // The support flag is raised to show that it alone does not turn NotUsingCitrix to 0.
  supports.UserSetLong(0, 1);
  // Outside a remote session the driver is not using one, whether it
  // supports them or not.
  EXPECT_TRUE(citrix.IsApplicable());
  EXPECT_EQ(citrix.GetDisabledValue(), 1);
  EXPECT_EQ(citrix.GetLong(0), 1);
  std::unique_ptr<SDKChoiceBaseC> c(citrix.GetChoice());
  EXPECT_EQ(c->GetCount(), 1);
  EXPECT_EQ(c->GetLong(0), 1);
  EXPECT_TRUE(rescan.IsApplicable());
  EXPECT_FALSE(citrix.IsSaved());
  EXPECT_EQ(citrix.GetTagId(), 0);
  // A NotUsingCitrix that reads 0 hides Rescan.
  class ZeroC : public DeviceNamed<SDKTagLongC> {
   public:
    using SDKNamedTagC::SDKNamedTagC;
    // Forces the value 0, so this case does not depend on the session the test runs in.
    int32_t GetLong(int32_t) override { return 0; }
  };
  // A second driver is needed because `d` already has a tag named NotUsingCitrix.
  FakeDriverC other;
  DeviceNamed<SDKTagRescanC> otherRescan(&other, "Rescan2");
  // Created after the Rescan tag that depends on it, which works because Rescan looks the tag up
  // when asked and not when constructed.
  ZeroC zero(&other, "NotUsingCitrix");
  EXPECT_FALSE(otherRescan.IsApplicable());
  EXPECT_EQ(otherRescan.GetDisabledValue(), 0);
}

TEST(DeviceSelectionTags, NumbersAndSaving) {
  FakeDriverC d;
  struct Case {
    // Borrowed pointers: the local tags live until the end of the test, and config1 stays owned by
    // the driver.
    SDKTagBaseC* tag;
    uint16_t id;
    int32_t type;
  };
  // The tags are given the driver's address and are declared after it, so they are destroyed
  // before it.
  DeviceNamed<SDKTagScannerIDC> scanner(&d, "ScannerID2");
  DeviceNamed<SDKTagNetworkConnectionInfoC> info(&d, "NetworkConnectionInfo");
  DeviceNamed<SDKTagNetworkSocketHandleC> socket(&d, "NetworkSocketHandle");
  DeviceNamed<SDKTagNetworkSocketTimeoutC> timeout(&d, "NetworkSocketTimeout");
  DeviceNamed<SDKTagRescanC> rescan(&d, "Rescan2");
  const Case cases[] = {{&scanner, 1290, SDK_TYPE_ASCII},   {&info, 5748, SDK_TYPE_ASCII},
                        {&socket, 5790, SDK_TYPE_LONG},     {&timeout, 5791, SDK_TYPE_LONG},
                        {d.config1.get(), 1537, SDK_TYPE_ASCII}, {&rescan, 0, SDK_TYPE_LONG}};
  for (const Case& c : cases) {
    // The numbers hold without a FixupTagIds call, so they belong to the tag classes. Rescan has
    // none of its own and reads 0.
    EXPECT_EQ(c.tag->GetTagId(), c.id) << c.tag->GetName();
    EXPECT_EQ(c.tag->GetType(), c.type) << c.tag->GetName();
    EXPECT_FALSE(c.tag->IsSaved()) << c.tag->GetName();
  }
}

}  // namespace
