// drvfilters as a main driver uses it, through the kit's own calls: a main
// driver whose image-filter word (property 13100) has bit 0 loads the module
// by name through the runtime when it starts, names its scanner in it, asks
// it for the filter folder at scan time, tells it about its property sheet
// and its resets. Also the module's numbered defaults and its COM.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "drvfilters/filterfile.h"
#include "fixture.h"
#include "sdklib/propertylist.h"
#include "win32/com.h"
#include "win32/handle.h"
#include "win32/module.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/driver.h"

namespace {

namespace fs = std::filesystem;
using win32::ui::Target;

// The numbered defaults as the table of the driver gives them, row by row.
const char* const kDefaultRows[] = {
    "13200=0, 1001=1, 1004=1, 1002=0, 1003=1, 1008=0, 1007=0, 1000=1",
    "5004=300, 5002=600, 5001=100, 5010=200, 5003=1, 5000=0",
    "8004=200, 8002=600, 8001=100, 8010=200, 8003=10, 8000=2",
    "4005=1, 4001=148, 4003=108, 4000=256, 4002=128, 3303=0",
    "1205=0, 1201=1, 1204=1, 1202=1, 1203=0, 1206=1, 1208=0, 1207=0, 1200=0",
    "7004=300, 7002=600, 7001=100, 7010=200, 7003=1, 7000=0",
    "10004=200, 10002=1200, 10001=100, 10010=200, 10003=100, 10000=2, 4101=1, 4100=256",
    "12000=36, 12004=25000, 12003=1000, 12002=\"\", 12001=\"\", 1050=\"None\"",
    "11101=500, 11104=10, 11103=30, 11102=1, 3301=1",
    "1105=0, 1101=1, 1104=1, 1102=1, 1103=0, 1108=0, 1107=0, 1100=0",
    "6004=300, 6002=600, 6001=100, 6010=200, 6003=1, 6000=0",
    "9004=200, 9002=1200, 9001=100, 9010=200, 9003=100, 9000=2, 13100=0, 13500=0, 14000=7",
    "3106=\"14\", 3107=0, 3102=\"8 1/2\", 3103=0, 3104=\"\", 3105=1, 3100=\"\", 3101=1, 3300=4, 3302=1",
    "3001=\"A4 - 210 x 297 mm,21.0cm,29.7cm\"",
    "3002=\"Legal - 8.5 x 14 in,8.5in, 14in\"",
    "3003=\"Letter - 8.5 x 11 in,8.5in, 11in\"",
    "3000=\"Letter - 8.5 x 11 in,8.5in, 11in\"",
    "13300=0, 11100=45, 13002=0, 13000=1, 13001=1, 11002=0, 11001=2048, 11000=5, 3203=1, 3200=16, 3202=1, "
    "3201=16, 999=0",
};

TEST(DrvfiltersDefaults, TheSettingsTableInOrder) {
  SDK_DRIVERC driver;
  const SDKPropertyPairC* table = driver.GetSettingsTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0].id, -1) << "the section pair";
  EXPECT_EQ(table[0].value, 150);
  size_t at = 1;
  const std::regex pair(R"((\d+)=("[^"]*"|\d+))");
  for (const char* row : kDefaultRows) {
    const std::string text = row;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pair); it != std::sregex_iterator(); ++it) {
      const int32_t id = std::stoi((*it)[1]);
      const std::string value = (*it)[2];
      const SDKPropertyPairC& p = table[at++];
      if (value[0] == '"') {
        EXPECT_EQ(p.id, SDKTextProperty(id)) << id;
        EXPECT_STREQ(reinterpret_cast<const char*>(p.value), value.substr(1, value.size() - 2).c_str()) << id;
      } else {
        EXPECT_EQ(p.id, id) << id;
        EXPECT_EQ(p.value, std::stoi(value)) << id;
      }
    }
  }
  EXPECT_EQ(at, 111u) << "110 pairs";
  EXPECT_EQ(table[at].id, 0);
  EXPECT_EQ(table[at].value, 0);
  // As the kit reads them; an id the table lacks gives the caller's default.
  SDKPropertyListC list(table, 150);
  EXPECT_STREQ(list.GetString(3102, "x"), "8 1/2");
  EXPECT_STREQ(list.GetString(3001, "x"), "A4 - 210 x 297 mm,21.0cm,29.7cm");
  EXPECT_STREQ(list.GetString(1050, "x"), "None");
  EXPECT_EQ(list.GetLong(999, 5), 0);
  EXPECT_EQ(list.GetLong(11100, 0), 45);
  EXPECT_EQ(list.GetLong(14010, 77), 77);
  EXPECT_STREQ(list.GetString(14011, "default"), "default");
  EXPECT_EQ(SDKPropertyListC(table, 151).GetLong(999, 5), 5) << "another section";
}

using DrvfiltersOpen = FilterDriverTest;

TEST_F(DrvfiltersOpen, TheKitsLocalisationScopesNeverSwitchForThisDriver) {
  EXPECT_EQ(d->m_lLocaleCount, 1) << "set before the kit's open";
  {
    SDKLocaleScopeC scope(d);
    EXPECT_EQ(d->m_lLocaleCount, 2);
  }
  EXPECT_EQ(d->m_lLocaleCount, 1);
  EXPECT_FALSE(d->IsDialogActive());
  d->m_bDialogActive = 1;
  EXPECT_TRUE(d->IsDialogActive());
  d->m_bDialogActive = 0;
}

// A main driver of the test: a driver of the kit (drvfilters' own class
// serves, with all the tags a start needs) whose image-filter word has bit 0,
// with a one-page property sheet of the test program.
class MainDriverC : public SDK_DRIVERC {
 public:
  const SDKPropertyPairC* GetSettingsTable() override {
    static const SDKPropertyEntryC kEntries[] = {{13100, 1, nullptr}};
    static SDKPropertyPairC table[3];
    static const SDKPropertyPairC* const made = SDKFillPropertyTable(table, 150, kEntries, 1);
    return made;
  }
};

class DrvfiltersLifeCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    main.NewDriver();
    main.FindTagByName("ScannerID")->SetAscii("VARNU T6100");
    main.StartDriver();
    record = main.GetModuleRecord();
    ASSERT_NE(record->entry, nullptr) << "the main driver loaded drvfilters";
  }
  void TearDown() override { main.EndDriver(); }
  std::string Ascii(uint16_t tag) {
    char text[MAX_PATH + 1] = {};
    EXPECT_EQ(record->entry(record->value, VYX_TAG_GET_ASCII, VyxTagParam(tag, MAX_PATH), reinterpret_cast<intptr_t>(text)),
              0);
    return text;
  }
  std::string MainFile() { return Ascii(2324) + "/zqfilters.xml"; }
  // The property sheet of the main driver, with the user's doings.
  int32_t Sheet(std::function<void()> user, int button) {
    ui.run([user] {
      ASSERT_NE(GetActiveWindow(), nullptr);
      if (user) user();
    });
    ui.run([this, button] { ui.pressSheetButton(Target::window(GetActiveWindow()), button); });
    return main.DoPropertySheet(nullptr, "Test sheet", "TESTPAGE", 0, false, nullptr);
  }
  // What the filter dialog's OK leaves: the work file holding a list.
  void EditWorkFile(const char* filters) {
    std::ofstream(WorkFile(), std::ios::binary)
        << std::string("<zqfilters driver=\"drvfilters_tests\" model=\"VARNU T6100\">") + filters + "</zqfilters>";
  }
  // The module's work file: the one file of this process in the temporary
  // folder named after "zqfilters.xml" (a driver object's name stays once
  // made).
  std::string WorkFile() {
    const std::string prefix = ZQHexName("zqfilters.xml") + "." + std::to_string(GetCurrentProcessId()) + ".";
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(win32::tempFolder()))
      if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path().string());
    EXPECT_LE(found.size(), 1u);
    if (!found.empty()) m_Work = found.front();
    return m_Work;
  }
  std::string m_Work;

  win32::ui::Driver ui;
  MainDriverC main;
  VyxModuleStruct* record = nullptr;
};

TEST_F(DrvfiltersLifeCycle, TheMainDriverNamesItsScannerAndReadsTheFolder) {
  // The model text and the main driver's module name, which name the folder.
  EXPECT_EQ(Ascii(5981), "VARNU T6100");
  EXPECT_EQ(Ascii(1290), main.m_szModuleName);
  const fs::path folder = Ascii(2324);
  std::string id = main.m_szModuleName;
  for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(folder, fs::path(win32::specialFolder(CSIDL_APPDATA)) / "QORB Drivers" / "Filters" / id / "VARNU T6100");
  // At scan time the main driver reads the list of that folder.
  std::ofstream(folder / "zqfilters.xml")
      << "<zqfilters><zqfilter type=\"Skeleton\" displayname=\"Skeleton 1\"/></zqfilters>";
  main.AddCustomFilters();
  EXPECT_EQ(main.m_FilterManager.GetFilterCount(), 1);
  fs::remove(folder / "zqfilters.xml");
}

TEST_F(DrvfiltersLifeCycle, TheSheetBracketsTheWorkFile) {
  std::ofstream(MainFile(), std::ios::binary)
      << "<zqfilters><zqfilter type=\"Skeleton\" displayname=\"Skeleton 1\"/></zqfilters>";
  // Accepted: the last work file becomes the main file.
  std::string work;
  EXPECT_EQ(Sheet([&] {
              work = WorkFile();
              ASSERT_FALSE(work.empty());
              EXPECT_EQ(ReadFile(work), ReadFile(MainFile())) << "opened: the main file copied";
              EditWorkFile("<zqfilter type=\"Dilation\" displayname=\"Dilation 1\"/>");
            },
            PSBTN_OK),
            0);
  ASSERT_FALSE(work.empty());
  EXPECT_EQ(ReadFile(MainFile()), ReadFile(work));
  EXPECT_NE(ReadFile(MainFile()).find("Dilation 1"), std::string::npos);
  // Cancelled: the main file stays as it was, the work file goes.
  const std::string saved = ReadFile(MainFile());
  EXPECT_EQ(Sheet([&] {
              EXPECT_EQ(ReadFile(work), saved) << "opened: the main file copied";
              EditWorkFile("<zqfilter type=\"Erosion\" displayname=\"Erosion 1\"/>");
            },
            PSBTN_CANCEL),
            0);
  EXPECT_EQ(ReadFile(MainFile()), saved);
  EXPECT_FALSE(fs::exists(work));
  // Another sub-code reaches the kit's handler unchanged: nothing of the
  // files moves.
  EXPECT_EQ(record->entry(record->value, VYX_DRV_CORE_MSG, CORE_MSG_CONNECTION, 0), 0);
  EXPECT_EQ(ReadFile(MainFile()), saved);
  // The main driver resets its tags: the saved list goes with them, and the
  // next scan finds none.
  main.TagSetDefault(0);
  EXPECT_FALSE(fs::exists(MainFile()));
  main.AddCustomFilters();
  EXPECT_EQ(main.m_FilterManager.GetFilterCount(), 0);
}

TEST_F(DrvfiltersLifeCycle, AResetBeforeAnySheetDeletesNothing) {
  const std::string list = MainFile();
  std::ofstream(list) << "<zqfilters/>";
  main.TagSetDefault(0);
  EXPECT_TRUE(fs::exists(list)) << "no file name is made yet";
  EXPECT_EQ(Ascii(5981), "") << "the tags are reset";
  fs::remove(list);
}

// The module's own start and close through its VyxMain.
using DrvfiltersModule = FilterModuleTest;

TEST_F(DrvfiltersModule, EachStartIsMatchedByOneUninitialisationOfCom) {
  for (bool initialised : {false, true}) {
    SCOPED_TRACE(initialised ? "COM initialised before" : "COM not initialised");
    if (initialised) {
      ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    const unsigned before = win32::comInitCount();
    VyxModuleStruct record{nullptr, 0};
    ASSERT_EQ(entry(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record)), 0);
    EXPECT_EQ(win32::comInitCount(), before);
    ASSERT_EQ(entry(reinterpret_cast<void*>(record.value), VYX_DRV_SDRIVER, 0, 0), 0);
    EXPECT_EQ(win32::comInitCount(), before + 1);
    ASSERT_EQ(entry(reinterpret_cast<void*>(record.value), VYX_DRV_EDRIVER, 0, 0), 0);
    EXPECT_EQ(win32::comInitCount(), before);
    if (initialised) CoUninitialize();
  }
}

TEST_F(DrvfiltersModule, TheKitsExportsByOrdinalAndName) {
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(1))),
            reinterpret_cast<void*>(GetProcAddress(module, VYX_MAIN_NAME)));
  EXPECT_NE(GetProcAddress(module, MAKEINTRESOURCEA(3)), nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(3))),
            reinterpret_cast<void*>(GetProcAddress(module, "SDKDialogFunc")));
  EXPECT_NE(GetProcAddress(module, "SDKDefaultFunc"), nullptr);
}

}  // namespace
