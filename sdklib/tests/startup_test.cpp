// The driver base's start-up on a driver of this process whose device is a
// fake that records what the start does with it: NewDriver, ConnectDevice
// with the model walk, StartDriver with its tag caches and the software
// thresholder, EndDriver; and the resource, locale and control-class
// services.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/config1.h"
#include "sdklib/driverbase.h"
#include "startdrv.h"
#include "sdklib/gamma.h"
#include "sdklib/ipmanager.h"
#include "sdklib/propertylist.h"
#include "sdklib/settings.h"
#include "sdklib/tag.h"
#include "sdklib/testsupport.h"
#include "startfake.h"
#include "taghelpers.h"
#include "testfiles.h"
#include "testtags.h"
#include "win32/module.h"
#include "win32/resource.h"

namespace {

// The device the start connects: "Model B on usb0" with the model strings
// 150 "Model A" and 151 "Model B"; section 151 describes Model B.
class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    // Config_1 writes the settings "Model" and "Connection".
    UseOwnRoot();
    // The cache is dropped after the root is set up, so that settings held from an earlier test do
    // not answer for this one.
    SDKResetSettingsCache();
    // The model names the driver keeps for the module: this test's own.
    SDKTestForgetModelNames();
    // The number of a model's string is also the number of its section in the settings table: the
    // match of string 151 selects section 151 below.
    d.strings = {{150, "Model A"}, {151, "Model B"}};
    // The device check of Model B uses 12001, 12002 and 12000 of section 151, which the fake logs
    // as "Match:BEEF/1111/24". The timeouts 12003 and 12004 stand in section 150 only, yet the
    // start of Model B expects both in its log. Done hands out a pointer into the table's vector,
    // so nothing may be added to the table afterwards: a growing vector would move the pairs.
    d.table = table.Section(150)
                  .Add(12003, 2000)
                  .Add(12004, 30000)
                  .Add(12000, 36)
                  .Text(12001, "0A0B")
                  .Text(12002, "11")
                  .Section(151)
                  .Add(12000, 24)
                  .Text(12001, "BEEF")
                  .Text(12002, "1111")
                  .Add(13100, 2)
                  .Add(13200, 2)
                  .Add(13150, 3)
                  .Done();
  }
  // The names are kept for the module and so outlive this driver; they are forgotten here for the
  // tests outside this fixture.
  void TearDown() override { SDKTestForgetModelNames(); }
  // Brings the driver to the point just before StartDriver or ConnectDevice. Config_1 is set after
  // NewDriver, because NewDriver calls the tag's SetDefault. The log is cleared last, so that a
  // test sees only the entries of the step it runs itself.
  void NewAndConfigure(const char* config = "Model B on usb0") {
    d.NewDriver();
    d.config1->SetAscii(config);
    d.log.clear();
  }

  // Declared before the driver, which points into it: members are destroyed in reverse order, so
  // the pairs outlive the driver.
  TableC table;
  FakeDriverC d;
};

TEST_F(StartUp, NewDriverSetsUpTheDeviceSelectionTagsOnly) {
  d.NewDriver();
  // Each tag gets its Initialize and its SetDefault before the next tag's turn. StartDriver works
  // differently: it initialises all its tags first and sets defaults in a second pass.
  const Log expected = {"OnHelpReady",           "Initialize:ScannerID", "SetDefault:ScannerID",
                        "Initialize:Config_1",   "SetDefault:Config_1",  "Initialize:Rescan",
                        "SetDefault:Rescan"};
  EXPECT_EQ(d.log, expected);
  EXPECT_EQ(d.GetTagEntry(0).id, 1290);
  EXPECT_EQ(d.GetTagEntry(1).id, SDK_TAG_CONFIG_1);
  // Entry 3 is the first of the required tags, after ScannerID, Config_1 and Rescan.
  EXPECT_EQ(d.GetTagEntry(3).id, 0) << "other tags get their numbers at the start";
  EXPECT_EQ(d.m_pConfig1Tag, d.config1.get());
  EXPECT_EQ(d.m_pWiaHandleTag, nullptr);
  EXPECT_EQ(d.m_pWindowTag, nullptr) << "the start's tags are not looked up yet";
  EXPECT_STREQ(d.m_Thresholder.version, "Ruviriz Urazadur Thresholder Not Used");
  EXPECT_FALSE(d.m_Thresholder.Loaded());
  EXPECT_FALSE(d.m_bStarted);
  EXPECT_EQ(d.m_lLocaleCount, 0) << "the localisation scope ends with the open";
}

// The whole start in its order, with the fake device.
TEST_F(StartUp, StartDriverRunsItsStepsInOrder) {
  NewAndConfigure();
  d.StartDriver();
  // The walk compares the model strings from 150 upwards and stops at the match, so Model A is
  // asked before Model B. The text after " on " becomes the connection "usb0". The timeout of 2000
  // is in force for the open and the inquiry, and 30000 replaces it only when the device has been
  // accepted.
  Log expected = {"Model:Model A", "Model:Model B", "Initialize", "SetTimeout:2000", "Open:usb0",
                  "Match:BEEF/1111/24", "Supported:BEEF", "SetTimeout:30000"};
  // The suffix shows that the driver's bypass flag is set during the whole pass; it is expected to
  // be 0 again once the start is over.
  for (const SDKRequiredTag& r : kSDKRequiredTags) expected.push_back(std::string("Initialize:") + r.name + "+bypass");
  for (const char* name : {"rescan", "", "ScanType"}) expected.push_back(std::string("Initialize:") + name + "+bypass");
  // Every default but the scanner identity, Config_1 (1537), "Rescan" and
  // tag 32767.
  for (const SDKRequiredTag& r : kSDKRequiredTags) expected.push_back(std::string("SetDefault:") + r.name);
  // The lower-case "rescan" gets its default although "Rescan" does not: the exception holds for
  // the exact name only. The tag with the empty name is number 32767 and is missing here for that
  // reason.
  for (const char* name : {"rescan", "ScanType"}) expected.push_back(std::string("SetDefault:") + name);
  expected.insert(expected.end(), {"OnHelpReady", "LockDevice"});
  EXPECT_EQ(d.log, expected);

  EXPECT_STREQ(d.scannerId->GetAscii(), "Model B") << "ScannerID names the matched model string";
  EXPECT_EQ(d.m_lModelSection, 151);
  EXPECT_TRUE(d.m_bDeviceReady);
  EXPECT_TRUE(d.m_bStarted);
  EXPECT_EQ(d.m_bBypassRules, 0);
  // StartDriver returns with the device still locked, so the count stays at 1 until the Unlock at
  // the end of this test. Tests that go on to EndDriver call Unlock first too.
  EXPECT_EQ(d.GetLockCount(), 1);
  EXPECT_EQ(d.m_bDeviceReleasePending, 1) << "the entry releases the start's lock";
  // The fake's Window tag offers the choices -1, 0 and 1.
  EXPECT_TRUE(d.m_bSeveralWindows);
  ASSERT_NE(d.GetIPManager(), nullptr);
  EXPECT_TRUE(d.GetIPManager()->IsReducedEngine()) << "filter mode 1 with image filters";
  EXPECT_EQ(d.GetIPManager()->GetEngineGeneration(), 3);
  EXPECT_NE(d.GetGammaManager(), nullptr);
  // The pointers the start keeps must be the same tags that a lookup by number or by name finds.
  EXPECT_EQ(d.m_pXResolutionTag, d.FindTag(282));
  EXPECT_EQ(d.m_pUnitsTag, d.FindTagByName("Units"));
  EXPECT_EQ(d.m_pScanTypeTag, d.FindTag(1300));
  EXPECT_EQ(d.m_pSubWindowTag, nullptr) << "optional tags the driver lacks stay null";
  EXPECT_FALSE(d.m_Thresholder.Loaded()) << "no software thresholding asked for";
  // Every tag has its number now, the lower-case "rescan" too.
  for (int32_t i = 0; i < d.GetTagCount(); ++i)
    EXPECT_EQ(d.GetTagEntry(i).id, d.GetTagEntry(i).tag->GetTagId()) << d.GetTagEntry(i).tag->GetName();
  d.Unlock();
}

TEST_F(StartUp, AMissingRequiredTagFailsTheStart) {
  for (const char* name : {"Window", "Units", "XResolution", "ContrastManual", "ImageLengthInch"}) {
    // The constructor skips the required tag of this name, so that just one tag is lacking in each
    // round. Strings and table are borrowed from the fixture's driver.
    FakeDriverC lacking(name);
    lacking.strings = d.strings;
    lacking.table = d.table;
    lacking.NewDriver();
    lacking.config1->SetAscii("Model A on usb0");
    EXPECT_EQ(Thrown([&] { lacking.StartDriver(); }), VYX_ERR_BADTAG) << name;
    EXPECT_FALSE(lacking.m_bStarted) << name;
    // A failed start leaves no lock behind, so there is nothing to unlock here.
    EXPECT_EQ(lacking.GetLockCount(), 0) << name;
    // The log was not cleared after NewDriver and still holds its Initialize entries. Those carry
    // no "+bypass", so the suffix picks out the ones StartDriver would have made.
    EXPECT_EQ(std::count_if(lacking.log.begin(), lacking.log.end(),
                            [](const std::string& e) { return e.rfind("Initialize:", 0) == 0 && e.find("+bypass") != e.npos; }),
              0)
        << "no tag is initialised after the missing one is found missing";
  }
}

// Which model strings the walk compares, and the section it ends with.
TEST_F(StartUp, ModelWalkOverTheStringResources) {
  // In the first case "c" finds "C", as case does not count, and section 152 has an inquiry but no
  // mask, hence "CAFE" and an empty mask. Section 131 is not in the table at all: inquiry and mask
  // are empty and the length is 36. String 131 is compared alone, without going on to 132, and
  // only when there is no string 150. In the last case "A" fails, 151 has no string, and the walk
  // ends with section 151. A null match means that the connection must fail.
  struct Case {
    const char* what;
    std::map<uint32_t, std::string> strings;
    const char* config;
    Log compared;
    int32_t section;
    const char* match;
  } cases[] = {
      {"third of three", {{150, "A"}, {151, "B"}, {152, "C"}}, "c on usb0", {"Model:A", "Model:B", "Model:C"}, 152,
       "Match:CAFE//36"},
      {"131 alone", {{131, "Solo"}, {132, "Other"}}, "solo on usb0", {"Model:Solo"}, 131, "Match://36"},
      {"131 alone, not matching", {{131, "Solo"}, {132, "Other"}}, "Other on usb0", {"Model:Solo"}, 131, nullptr},
      {"150 wins over 131", {{131, "Solo"}, {150, "A"}}, "Solo on usb0", {"Model:A"}, 151, nullptr},
  };
  for (const Case& c : cases) {
    // The table is declared before the driver that points into it and so is destroyed after it.
    TableC t;
    FakeDriverC f;
    f.strings = c.strings;
    f.table = t.Section(150).Add(12000, 36).Text(12001, "0A0B").Text(12002, "11").Section(152).Text(12001, "CAFE").Done();
    f.NewDriver();
    f.config1->SetAscii(c.config);
    f.log.clear();
    // The fake's dialog leaves Config_1 as it is, because configureSets is empty here, so a second
    // pass works on the same text as the first.
    const int32_t code = Thrown([&] { f.ConnectDevice(); });
    Log compared;
    for (const std::string& e : f.log)
      if (e.rfind("Model:", 0) == 0) compared.push_back(e);
    // A failing walk runs again after the configure dialog: the first pass
    // is what is compared here.
    compared.resize(std::min(compared.size(), c.compared.size()));
    // The log is cut to the expected length but never padded, so a walk that compares too few
    // strings still fails here.
    EXPECT_EQ(compared, c.compared) << c.what;
    EXPECT_EQ(f.m_lModelSection, c.section) << c.what;
    if (c.match) {
      EXPECT_EQ(code, 0) << c.what;
      EXPECT_NE(std::find(f.log.begin(), f.log.end(), c.match), f.log.end()) << c.what;
    } else {
      EXPECT_EQ(code, VYX_ERR_NODEVICE) << c.what;
    }
  }
}

TEST_F(StartUp, Config1TextSplitsAtOnAfterItsFirstCharacter) {
  UseOwnRoot();
  SDKResetSettingsCache();
  // The settings of the driver stand in a section named after the module.
  char section[81];
  SDKGetModuleBaseName(section, sizeof section);
  ASSERT_TRUE(SDKWriteSettingString(section, "Model", "Model A"));
  ASSERT_TRUE(SDKWriteSettingString(section, "Connection", "scsi3"));
  // The first " on " after the first character splits the text: "Model B on net on lan" gives the
  // connection "net on lan". In " on usb0" the separator starts at offset 0, so there is no model
  // before it and the text is not split; "usb0" is then ignored and the connection is the "scsi3"
  // of the settings.
  struct Case {
    const char* config;
    const char* scannerId;
    const char* open;
  } cases[] = {
      {"Model B on usb0", "", "Open:usb0"},
      {"Model B on net on lan", "", "Open:net on lan"},
      // Not split: the model is ScannerID's, the connection the settings'.
      {" on usb0", "Model B", "Open:scsi3"},
      {"", "", "Open:scsi3"},  // both from the settings
  };
  for (const Case& c : cases) {
    // Config_1 writes the settings when its text splits.
    ASSERT_TRUE(SDKWriteSettingString(section, "Model", "Model A"));
    // Both settings are written again in each round, as an earlier case has replaced them;
    // otherwise "scsi3" would no longer be there for the cases that fall back to it.
    ASSERT_TRUE(SDKWriteSettingString(section, "Connection", "scsi3"));
    FakeDriverC f;
    f.strings = d.strings;
    f.table = d.table;
    f.NewDriver();
    // Both tags are set after NewDriver, which gives them their defaults.
    f.config1->SetAscii(c.config);
    f.scannerId->SetAscii(c.scannerId);
    ASSERT_EQ(Thrown([&] { f.ConnectDevice(); }), 0) << c.config;
    EXPECT_NE(std::find(f.log.begin(), f.log.end(), c.open), f.log.end()) << c.config;
  }
  // A connection of 64 characters or more is no connection.
  FakeDriverC f;
  f.strings = d.strings;
  f.NewDriver();
  // The connection is exactly 64 characters, the shortest length that is refused.
  f.config1->SetAscii(("Model B on " + std::string(64, 'x')).c_str());
  // The last case of the loop left "scsi3" in the settings. It is emptied so that the refused
  // connection has nothing to fall back to.
  SDKWriteSettingString(section, "Connection", "");
  EXPECT_EQ(Thrown([&] { f.ConnectDevice(); }), VYX_ERR_NODEVICE);
  // The connection fails before the device is touched: no open is even tried.
  EXPECT_EQ(std::count_if(f.log.begin(), f.log.end(), [](const std::string& e) { return e.rfind("Open:", 0) == 0; }), 0);
  SDKWriteSettingString(section, "Model", "");
}

TEST_F(StartUp, NoScannerShowsTheConfigureDialogOnce) {
  // A device that does not match or does not open brings up the dialog once, and then one more
  // pass; if that fails too, its error goes to the caller. The network setup and handshake errors
  // skip both the dialog and the second pass.
  struct Case {
    const char* what;
    bool matches;
    int32_t openThrows;
    std::string configureSets;
    int32_t thrown;
    int configures;
  } cases[] = {
      {"no match", false, 0, "", VYX_ERR_NODEVICE, 1},
      {"open fails", true, VYX_ERR_OPEN, "", VYX_ERR_OPEN, 1},
      {"network setup fails at once", true, VYX_ERR_BADNETSETUP, "", VYX_ERR_BADNETSETUP, 0},
      {"handshake fails at once", true, VYX_ERR_HANDSHAKE, "", VYX_ERR_HANDSHAKE, 0},
      {"the dialog picks a scanner", true, 0, "Model A on usb9", 0, 1},
  };
  for (const Case& c : cases) {
    FakeDriverC f;
    f.strings = d.strings;
    f.table = d.table;
    f.matches = c.matches;
    f.openThrows = c.openThrows;
    f.configureSets = c.configureSets;
    f.NewDriver();
    // No model string is "Model C", so the first pass of the dialog case is bound to fail. The
    // dialog then puts "Model A on usb9" into Config_1, and the second pass connects.
    f.config1->SetAscii(c.configureSets.empty() ? "Model B on usb0" : "Model C on usb0");
    // These two marks pretend that a device list was built earlier and had an entry. The fake
    // enumerates no devices, so a list built afresh clears m_bAnyText, while a reused list would
    // leave it at 1.
    f.config1->m_bListBuilt = 1;
    f.config1->m_bAnyText = 1;
    EXPECT_EQ(Thrown([&] { f.ConnectDevice(); }), c.thrown) << c.what;
    // The fake adds "+all" only while m_bNoModelFilter is set, so a dialog shown with the model
    // filter on would not be counted. The flag must be back at 0 afterwards.
    const auto shown = std::count(f.log.begin(), f.log.end(), "Configure+all");
    EXPECT_EQ(shown, c.configures) << c.what << ": the dialog lists every model";
    EXPECT_EQ(f.config1->m_bNoModelFilter, 0) << c.what;
    if (c.configures) {
      // The second pass read Config_1 from a device list built afresh; a
      // failed pass leaves it to be built again.
      EXPECT_EQ(f.config1->m_bAnyText, 0) << c.what;
      EXPECT_EQ(f.config1->m_bListBuilt, c.thrown == 0 ? 1 : 0) << c.what;
      // Only the entries from the dialog on are counted, so the single enumeration belongs to the
      // second pass.
      const Log after = f.Since("Configure+all");
      EXPECT_EQ(std::count(after.begin(), after.end(), "IterateBegin"), 1) << c.what;
    }
  }
}

// The software thresholder, loaded from the module folder as "THR.DLL".
class Thresholding : public StartUp {
 protected:
  void SetUp() override {
    // The base goes first: it sets d.table, which is replaced below by a table with property 13400
    // in both sections. That property is what makes StartDriver load the thresholder; the base
    // fixture's table lacks it.
    StartUp::SetUp();
    d.table = thrTable.Section(150).Add(13400, 1).Section(151).Add(13400, 1).Done();
    // This is the test's own reference to the library. It keeps the module loaded after the driver
    // has let go of it, so that the count of ThrInit calls can still be asked after EndDriver.
    library = LoadLibraryA("thr");
    ASSERT_NE(library, nullptr);
    // Given the name of an operation, the function arranges for it to fail. Given null, its answer
    // is read as the number of ThrInit calls not yet matched by a ThrDeInit.
    failure = reinterpret_cast<int32_t (*)(const char*, int32_t)>(GetProcAddress(library, "ThrTestFailure"));
    ASSERT_NE(failure, nullptr);
  }
  void TearDown() override {
    // The call must come before FreeLibrary, since the pointer leads into that library.
    failure(nullptr, 0);
    FreeLibrary(library);
    StartUp::TearDown();
  }
  TableC thrTable;
  HMODULE library = nullptr;
  int32_t (*failure)(const char*, int32_t) = nullptr;
};

TEST_F(Thresholding, StartOpensTheLibraryAndEndClosesIt) {
  NewAndConfigure();
  d.StartDriver();
  ASSERT_TRUE(d.m_Thresholder.Loaded());
  EXPECT_EQ(d.m_Thresholder.modeCount, 3);
  // Properties are asked from the last down: kinds 3, 2, 1 give modes 4, 5, 3.
  EXPECT_EQ(std::vector<int32_t>(d.m_Thresholder.modes, d.m_Thresholder.modes + 3), (std::vector<int32_t>{4, 5, 3}));
  EXPECT_EQ(d.m_Thresholder.current, SDK_THR_VARIANT_HIGHEST_SPEED);
  EXPECT_NE(d.m_Thresholder.record.handle, 0);
  EXPECT_STREQ(d.m_Thresholder.version, "Vyx Software Thresholder 1.0");
  EXPECT_NE(d.m_Thresholder.setGeneric, nullptr);
  EXPECT_NE(d.m_Thresholder.write, nullptr);
  EXPECT_NE(d.m_Thresholder.read, nullptr);
  EXPECT_EQ(failure(nullptr, 0), 1) << "one ThrInit outstanding while started";
  // The start's lock is released before the driver is ended.
  d.Unlock();
  d.EndDriver();
  EXPECT_FALSE(d.m_Thresholder.Loaded());
  EXPECT_EQ(d.m_Thresholder.write, nullptr);
  EXPECT_EQ(failure(nullptr, 0), 0) << "EndDriver calls ThrDeInit";
}

TEST_F(Thresholding, EveryFailureUnloadsTheLibraryAndTheStartGoesOn) {
  // The operations follow the course of the opening, so that each case fails with more already
  // done and more to undo. ThrPropNum is asked for each property and is therefore made to fail at
  // two places, 0 and 2.
  struct Case {
    const char* operation;
    int32_t at;
  } cases[] = {{"ThrInit", 0}, {"ThrEnum", 0}, {"ThrPropNum", 0}, {"ThrPropNum", 2}, {"ThrOpen", 0}};
  for (const Case& c : cases) {
    FakeDriverC f;
    f.strings = d.strings;
    f.table = d.table;
    f.NewDriver();
    f.config1->SetAscii("Model B on usb0");
    // Arranged after NewDriver and before StartDriver, because it is the start that opens the
    // library.
    failure(c.operation, c.at);
    // A thresholder that fails is no error of the start: nothing is thrown and the driver counts
    // as started.
    EXPECT_EQ(Thrown([&] { f.StartDriver(); }), 0) << c.operation << " " << c.at;
    EXPECT_TRUE(f.m_bStarted);
    EXPECT_FALSE(f.m_Thresholder.Loaded()) << c.operation << " " << c.at;
    // Modes read before the failure are dropped with the library.
    EXPECT_EQ(f.m_Thresholder.modeCount, 0) << c.operation << " " << c.at;
    EXPECT_EQ(f.m_Thresholder.open, nullptr);
    EXPECT_EQ(failure(nullptr, 0), 0) << c.operation << " " << c.at << ": ThrDeInit matched every ThrInit";
    f.Unlock();
    f.EndDriver();
  }
}

TEST_F(Thresholding, BindingFailsForALibraryWithoutTheEntryPoints) {
  SDKThresholderC other;
  // A library that loads but has none of the thresholder's entry points. Bind works on the library
  // member, which is set by hand here.
  other.library = LoadLibraryA("rtlocale");
  ASSERT_NE(other.library, nullptr);
  EXPECT_FALSE(other.Bind());
  EXPECT_EQ(other.init, nullptr);
  // A failed Bind leaves no entry point set, and the library is then let go with Unload, as after
  // a successful one.
  other.Unload();
  EXPECT_FALSE(other.Loaded());
  SDKThresholderC thr;
  // The counterpart: the same steps with the real library bind every entry point asked about here.
  thr.library = LoadLibraryA(SDK_THR_LIBRARY);
  ASSERT_TRUE(thr.Bind());
  EXPECT_NE(thr.deInit, nullptr);
  EXPECT_NE(thr.read, nullptr);
  thr.Unload();
}

// What EndDriver does, and in which order.
TEST_F(StartUp, EndDriverOrder) {
  // The paint callback is a plain function pointer, and a lambda that captures cannot become one,
  // so it reaches the log through a static. The static is assigned apart from its declaration, so
  // that a repeated run of the test does not write to the log of a driver that is gone.
  static Log* seen;
  seen = &d.log;
  NewAndConfigure();
  d.StartDriver();
  d.Unlock();
  d.m_pPaintCallback = [](int32_t reason, intptr_t zero, intptr_t value) -> int32_t {
    seen->push_back("Paint:" + std::to_string(reason) + "," + std::to_string(zero) + "," + std::to_string(value));
    return 0;
  };
  // This value comes back as the third argument of the callback, giving "Paint:2,0,77".
  d.m_lPaintValue = 77;
  d.log.clear();
  d.EndDriver();
  // The callback is told first, while the driver still has its device; Terminate comes before
  // Close. Afterwards the callback is cleared and both managers are gone.
  EXPECT_EQ(d.log, (Log{"Paint:2,0,77", "DiscardScanAhead", "Terminate", "Close"}));
  EXPECT_EQ(d.m_pPaintCallback, nullptr);
  EXPECT_EQ(d.GetIPManager(), nullptr);
  EXPECT_EQ(d.GetGammaManager(), nullptr);

  // A device that was never made ready is only closed.
  FakeDriverC f;
  f.NewDriver();
  f.EndDriver();
  // Since returns everything from the first "Close" on, so this also shows that the device is
  // closed once and that nothing is logged after it.
  EXPECT_EQ(f.Since("Close"), (Log{"Close"}));
  EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "Terminate"), 0);
}

TEST_F(StartUp, UpdateInchGeometrySetsTheFourInchTagsToTheirDefaults) {
  // Neither NewDriver nor StartDriver has run, so the log holds the work of this call alone, in
  // its order.
  d.UpdateInchGeometry();
  EXPECT_EQ(d.log, (Log{"SetDefault:XPositionInch", "SetDefault:YPositionInch", "SetDefault:ImageWidthInch",
                        "SetDefault:ImageLengthInch"}));
}

// --- Resources, localisation, control classes ------------------------------------

TEST(DriverServices, LocaleScopesNestOnTheDriver) {
  FakeDriverC d;
  EXPECT_EQ(d.m_lLocaleCount, 0);
  {
    SDKLocaleScopeC outer(&d);
    EXPECT_EQ(d.m_lLocaleCount, 1);
    {
      SDKLocaleScopeC inner(&d);
      EXPECT_EQ(d.m_lLocaleCount, 2);
      // A scope without a driver is allowed and changes no count.
      SDKLocaleScopeC none(nullptr);
      EXPECT_EQ(d.m_lLocaleCount, 2);
    }
    EXPECT_EQ(d.m_lLocaleCount, 1);
  }
  EXPECT_EQ(d.m_lLocaleCount, 0);
}

// The driver's localisation file, opened by NewDriver, answers while a scope
// of the driver is open; only the outermost scope switches.
TEST(DriverServices, LocaleScopesSelectTheDriversLocalisation) {
  UseOwnRoot();
  // VYX_ROOT must be set by now, as a string cannot be built from the null that getenv returns for
  // an absent variable; hence UseOwnRoot comes first.
  const std::string folder = std::string(std::getenv("VYX_ROOT")) + "/locale";
  std::filesystem::create_directories(folder);
  char base[256];
  SDKGetModuleBaseName(base, sizeof base);
  {
    // The file is named after the module with the ending ".loc". The block closes the stream, so
    // that the text is on disk before NewDriver opens the file.
    std::ofstream out(folder + "/" + base + ".loc", std::ios::binary);
    out << "\"Scanner Error\" = \"Scannerfehler\"\n";
  }
  // The folder must be known before NewDriver runs, because that is where the localisation file is
  // opened.
  setenv("VYX_LOCALE_DIR", folder.c_str(), 1);
  FakeDriverC d;
  d.NewDriver();
  // Asks with a new buffer each time, so that no answer can be left over from an earlier call.
  auto text = [] {
    char buffer[64];
    SDKLocalise("Scanner Error", buffer, sizeof buffer);
    return std::string(buffer);
  };
  EXPECT_EQ(text(), "Scanner Error") << "no scope, no localisation";
  {
    SDKLocaleScopeC outer(&d);
    EXPECT_EQ(text(), "Scannerfehler");
    {
      SDKLocaleScopeC inner(&d);
      EXPECT_EQ(text(), "Scannerfehler");
    }
    EXPECT_EQ(text(), "Scannerfehler") << "the inner scope's end does not switch";
  }
  EXPECT_EQ(text(), "Scanner Error");
  SDKLocaleScopeC none(nullptr);
  EXPECT_EQ(text(), "Scanner Error");
}

TEST(DriverServices, ModuleNameIsTheBaseNameInCapitals) {
  FakeDriverC d;
  char base[256];
  SDKGetModuleBaseName(base, sizeof base);
  std::string upper(base);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can have.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(std::string(d.m_szModuleName), upper);
  EXPECT_NE(upper.find("SDKLIB_TESTS"), std::string::npos);
  // These values are there right after construction, without NewDriver.
  EXPECT_EQ(d.m_lPreviewMarker, 654321);
  ASSERT_NE(d.m_pPreviewColors, nullptr);
  EXPECT_EQ(d.m_pPreviewColors->red, 128);
  EXPECT_EQ(d.m_pPreviewColors->green, 144);
  EXPECT_EQ(d.m_pPreviewColors->blue, 16);
  EXPECT_EQ(d.m_Thresholder.record.fields, 31);
}

TEST(DriverServices, ResourceModuleList) {
  FakeDriverC d;
  ASSERT_NE(d.m_hGlyphLib, nullptr) << "glyphlib is in the module folder";
  struct Entry {
    HMODULE module;
    std::string prefix;
  };
  // Walks the linked list and copies each entry, so that a result stays valid after the driver has
  // freed its modules. A null prefix becomes "(none)", since a string cannot be built from null.
  auto list = [&d] {
    std::vector<Entry> entries;
    for (SDKResourceModuleC* e = d.GetResourceModules(); e; e = e->next)
      entries.push_back({e->module, e->prefix ? e->prefix : "(none)"});
    return entries;
  };
  EXPECT_TRUE(list().empty());
  // The images the controls look up under the glyph prefix.
  struct Image {
    // The second name is in lower case on purpose: FindResourceA does not distinguish case.
    const char* name;
    int32_t width, height;
  } images[] = {{"ZQ_IDC_IMG_CHECKLIST", 96, 16}, {"zq_idc_img_panelbtn", 72, 18}};
  for (const Image& image : images) {
    HRSRC found = FindResourceA(d.m_hGlyphLib, image.name, RT_BITMAP);
    ASSERT_NE(found, nullptr) << image.name;
    // A bitmap resource begins directly with its BITMAPINFOHEADER of 40 bytes, without a file
    // header. The width stands at offset 4 and the height at offset 8, both as 32-bit values.
    ASSERT_GE(SizeofResource(d.m_hGlyphLib, found), 40u);
    const auto* header = static_cast<const uint8_t*>(LockResource(LoadResource(d.m_hGlyphLib, found)));
    ASSERT_NE(header, nullptr);
    int32_t width, height;
    std::memcpy(&width, header + 4, 4);
    std::memcpy(&height, header + 8, 4);
    EXPECT_EQ(width, image.width) << image.name;
    EXPECT_EQ(height, image.height) << image.name;
  }
  EXPECT_EQ(d.BuildResourceModuleList(false), 0);
  auto entries = list();
  ASSERT_EQ(entries.size(), 2u);
  // The glyph library comes first with its prefix, and the driver's own module follows without
  // one.
  EXPECT_EQ(entries[0].module, d.m_hGlyphLib);
  EXPECT_EQ(entries[0].prefix, "ZQ_");
  EXPECT_EQ(entries[1].module, d.GetResourceInstance());
  EXPECT_EQ(entries[1].prefix, "(none)");
  // The entry and its prefix are allocated with new and handed over to the driver's list; the test
  // does not delete them. The array of 3 holds "X_" and its terminator.
  auto* extra = new SDKResourceModuleC;
  extra->prefix = new char[3]{'X', '_', 0};
  d.AddResourceModule(extra);
  EXPECT_EQ(list().size(), 3u);
  EXPECT_EQ(list().back().prefix, "X_");
  EXPECT_EQ(d.BuildResourceModuleList(true), 0);
  EXPECT_EQ(list().size(), 2u) << "a rebuild starts from an empty list";
  // Two entries are in the list already and two more are appended, which makes 4.
  EXPECT_EQ(d.BuildResourceModuleList(false), 0);
  EXPECT_EQ(list().size(), 4u) << "without rebuild the entries are appended";
  EXPECT_EQ(d.FreeResourceModuleList(), 0);
  EXPECT_TRUE(list().empty());
}

TEST(DriverServices, ControlClassesRegisterInOrderAndUnregisterInReverse) {
  // Static because the hook is a lambda without captures. It is cleared at the start, as it keeps
  // its entries when the test is repeated in one process.
  static std::vector<std::pair<std::string, bool>> calls;
  calls.clear();
  SDKSetControlClassHook([](const char* name, bool registering) { calls.push_back({name, registering}); });
  int32_t count = 0;
  const char* const* names = SDKControlClassesC::Names(count);
  ASSERT_EQ(count, 35);
  EXPECT_STREQ(names[0], "SDKCheckBox");
  // SDKRuler stands in the list twice, at 6 and at 9, and both places count towards the 35. It is
  // registered and unregistered twice.
  EXPECT_STREQ(names[6], "SDKRuler");
  EXPECT_STREQ(names[9], "SDKRuler");
  EXPECT_STREQ(names[34], "SDKMultiListBox");
  {
    FakeDriverC d;
    // The constructor registers all classes at once, before the driver is used. The driver owns
    // the object from here on.
    d.m_pControlClasses = new SDKControlClassesC;
    ASSERT_EQ(calls.size(), 35u);
    for (int32_t i = 0; i < count; ++i) {
      EXPECT_EQ(calls[static_cast<size_t>(i)].first, names[i]);
      EXPECT_TRUE(calls[static_cast<size_t>(i)].second);
    }
  }  // the driver's destructor destroys the scope
  ASSERT_EQ(calls.size(), 70u);
  for (int32_t i = 0; i < count; ++i) {
    // The second half mirrors the first: call 35 is names[34], "SDKMultiListBox", and call 69 is
    // names[0], "SDKCheckBox".
    EXPECT_EQ(calls[static_cast<size_t>(35 + i)].first, names[count - 1 - i]);
    EXPECT_FALSE(calls[static_cast<size_t>(35 + i)].second);
  }
  // Without a hook the classes can still be created, but nothing is recorded, so the count stays
  // at 70.
  SDKSetControlClassHook(nullptr);
  SDKControlClassesC quiet;
  EXPECT_EQ(calls.size(), 70u);
}

// --- Property list -------------------------------------------------------------------

TEST(PropertyList, FindsValuesInItsSection) {
  TableC t;
  // The list changes the pairs in place, so the const that Done adds is cast away; the vector
  // underneath is not const. The 10010 ahead of the first section belongs to section -1.
  SDKPropertyPairC* pairs = const_cast<SDKPropertyPairC*>(
      t.Add(10010, 11).Section(150).Text(1050, "None").Add(10010, 200).Add(SDK_PROP_FREE, 0).Section(151)
          .Add(10010, 300).Add(SDK_PROP_FREE, 0).Done());
  SDKPropertyListC list(pairs, 150);
  // The same number 10010 has a value of its own in each section, and a section without it does
  // not borrow from another: section 152 gives the fallback 5. Asking 1050 as a long gives the
  // fallback 7, because it is a text property.
  struct Case {
    int32_t section;
    int32_t id;
    int32_t fallback;
    int32_t expected;
  } longs[] = {{150, 10010, 0, 200}, {151, 10010, 0, 300}, {-1, 10010, 0, 11}, {150, 1050, 7, 7},
               {152, 10010, 5, 5},   {150, 10020, 9, 9}};
  for (const Case& c : longs) {
    list.SetSection(c.section);
    EXPECT_EQ(list.GetLong(c.id, c.fallback), c.expected) << c.section << "/" << c.id;
  }
  list.SetSection(150);
  EXPECT_STREQ(list.GetString(1050, ""), "None");
  EXPECT_STREQ(list.GetString(10010, "dflt"), "dflt") << "a long property is not a text property";
  EXPECT_EQ(list.SetString(1051, "x"), nullptr) << "an absent text is not added";
  EXPECT_STREQ(list.GetString(1051, "absent"), "absent");
  // SetString answers the text that was there before, not the new one.
  EXPECT_STREQ(list.SetString(1050, "Halftone"), "None");
  EXPECT_STREQ(list.GetString(1050, ""), "Halftone");
  // The table keeps a copy of the text, not the caller's buffer, and one
  // copy of each text however often it is set.
  {
    std::string text = "Error Diffusion";
    list.SetString(1050, text.c_str());
    // Overwrites the caller's buffer, so that a list that had kept only the pointer would show it
    // below.
    text.assign(40, 'x');
  }
  EXPECT_STREQ(list.GetString(1050, ""), "Error Diffusion");
  const char* kept = list.GetString(1050, "");
  std::string again = "Error Diffusion";
  EXPECT_EQ(list.SetString(1050, again.c_str()), kept);
  EXPECT_EQ(list.GetString(1050, ""), kept) << "the same copy";

  // Removing turns the pair into a free one. Section 150 then has two: this one and the
  // SDK_PROP_FREE it was built with. 10020 and 10030 take them, and 10040 finds none.
  EXPECT_EQ(list.Remove(10010), 0);
  EXPECT_EQ(list.GetLong(10010, 5), 5);
  EXPECT_EQ(list.SetLong(10020, 9, false), 9);
  EXPECT_EQ(list.GetLong(10020, 0), 0) << "without reuse nothing is stored";
  EXPECT_EQ(list.SetLong(10020, 9, true), 9);
  EXPECT_EQ(list.GetLong(10020, 0), 9) << "the freed pair of the section took it";
  EXPECT_EQ(list.SetLong(10030, 4, true), 4);
  EXPECT_EQ(list.GetLong(10030, 0), 4) << "the section's second free pair";
  // The answer is the given value even though nothing was stored, so it does not tell whether the
  // property was kept; only GetLong shows that.
  EXPECT_EQ(list.SetLong(10040, 4, true), 4);
  EXPECT_EQ(list.GetLong(10040, -1), -1) << "no free pair left in section 150";
  // Section 151 has a free pair too, but a property of section 150 was not put there.
  list.SetSection(151);
  EXPECT_EQ(list.GetLong(10010, 0), 300) << "other sections are untouched";

  SDKPropertyPairC end[] = {{SDK_PROP_END, 0}};
  SDKPropertyListC empty(end, -1);
  EXPECT_EQ(empty.Find(-1, 10010, true), nullptr);
  EXPECT_EQ(empty.GetLong(10010, 3), 3);
}

}  // namespace

namespace {

TEST(ImprinterCodes, NextCodeOfAText) {
  FakeDriverC d;
  // The first code from the left is taken, whichever kind it is: "#%D%" gives "#" and "x%D%#"
  // gives "%D%". A percent sign without a second one, as in "50% off", is no code. "%COUNT%" has 7
  // characters and needs a size of 8 with its terminator, so a size of 7 yields an empty code.
  struct Case {
    const char* text;
    int32_t size;
    const char* code;
    int32_t rest;  // offset of the answer in the text, -1 for null
  } cases[] = {
      {"abc#def", 16, "#", 4},
      {"#%D%", 16, "#", 1},
      {"x%D%#", 16, "%D%", 4},
      {"a%COUNT%b", 16, "%COUNT%", 8},
      {"a%%b", 16, "%%", 3},
      {"plain text", 16, "", -1},
      {"", 16, "", -1},
      {"50% off", 16, "", -1},
      {"a%COUNT%b", 7, "", 8},  // does not fit: an empty code, the position still follows it
      {"a%COUNT%b", 8, "%COUNT%", 8},
  };
  for (const Case& c : cases) {
    char code[16];
    // Filled with other characters, so that an empty answer must have been written by the call.
    std::memset(code, 'z', sizeof code);
    const char* next = d.GetNextCode(c.text, code, c.size);
    EXPECT_STREQ(code, c.code) << c.text;
    EXPECT_EQ(next ? static_cast<int32_t>(next - c.text) : -1, c.rest) << c.text;
  }
  char code[4] = "zzz";
  EXPECT_EQ(d.GetNextCode(nullptr, code, sizeof code), nullptr);
  EXPECT_STREQ(code, "");
}

TEST(ImprinterCodes, ReplaceCodeInPlace) {
  // Only the first occurrence is replaced, and the answer is the length of the replacement. An
  // answer of 0 can mean that the code was not found, that the result did not fit, or that the
  // replacement was empty: "#-#" does become "-#". "0001" needs 5 bytes with its terminator, so it
  // goes into a size of 5 and leaves the text alone at 4.
  struct Case {
    const char* text;
    int32_t size;
    const char* code;
    const char* replacement;
    int32_t answer;
    const char* result;
  } cases[] = {
      {"Page %P% of %P%", 32, "%P%", "12", 2, "Page 12 of %P%"},
      {"Page %P%", 32, "%Q%", "12", 0, "Page %P%"},
      {"#-#", 32, "#", "", 0, "-#"},
      {"#", 32, "#", "0001", 4, "0001"},
      {"#", 5, "#", "0001", 4, "0001"},
      {"#", 4, "#", "0001", 0, "#"},  // would not fit with its terminator
  };
  for (const Case& c : cases) {
    // The buffer holds 32 bytes in each case; c.size is only the limit that ReplaceCode is told.
    char text[32];
    std::strcpy(text, c.text);
    EXPECT_EQ(SDKDriverBaseC::ReplaceCode(text, c.size, c.code, c.replacement), c.answer) << c.text;
    EXPECT_STREQ(text, c.result) << c.text;
  }
}

TEST(ImprinterCodes, ExampleStringNeedsItsTags) {
  FakeDriverC d;
  // Gives the tags their numbers without a whole start.
  d.FixupTagIds();
  // The old text must be gone afterwards: the call empties the buffer even when it has no example
  // to give.
  char buffer[32] = "old";
  d.GetImprinterExampleString(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "");
}

}  // namespace
