// The choice of drvcore's settings dialog: the dialog name, the page lists
// with their conditions and panels, the sorting pages, the sheet's button
// order and the flags each configuration entry opens its dialog with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sdklib/dialogs.h"
#include "sdklib/panelregistry.h"
#include "tagfixture.h"

namespace {

// The separator is chosen before each append, so an empty vector gives an empty string and one
// page gives its bare name: two pages A and B become "A|B", with no leading or trailing bar.
std::string Join(const std::vector<const char*>& pages) {
  std::string list;
  for (const char* page : pages) list += (list.empty() ? "" : "|") + std::string(page);
  return list;
}

// The page lists of the tables, by group and by sequence.
const std::vector<const char*> kImage = {"PPG_MAIN",           "PPG_LAYOUT_TREMSY",   "PPG_SIZE",
                                         "PPG_IMAGEPROCESSING", "PPG_ACD",            "PPG_COLORDROPOUT",
                                         "PPG_COLORCONTROL",   "PPG_COLORBACKGROUND", "PPG_EDGEFILL",
                                         "PPG_BLANKIMAGEDETECT", "PPG_BARCODEREADING", "PPG_ABOUT"};
// Both this list and kImage end in PPG_ABOUT, so an expectation that joins the two contains that
// page twice.
const std::vector<const char*> kDevice = {"PPG_FEEDER",      "PPG_TRANSPORT",       "PPG_MULTIFEED_USMX",
                                          "PPG_IMGADDWITHINDEX", "PPG_PATCHONLY",   "PPG_LOG",
                                          "PPG_DEBUG",       "PPG_ABOUT"};

// The panels registered for the next sheet, as "name:kind" in order; the
// registry is emptied.
std::string TakePanels() {
  std::string panels;
  // The entries form a linked list, so the walk must finish before Clear() is called. A left panel
  // that rolls up comes out as "IDD_PANEL_LEFT:1025".
  for (SDKPanelEntryC* e = SDKPanelRegistryC::Instance().First(); e; e = e->next)
    panels += (panels.empty() ? "" : ",") + e->name + ":" + std::to_string(e->kind);
  SDKPanelRegistryC::Instance().Clear();
  return panels;
}

// The panel registry and s_lConfigGroup are shared by the whole process, so they are reset on both
// sides of a test. The base fixture is set up first and torn down last, which keeps its driver
// available around these resets.
class DialogChoiceTest : public DrvcoreTagFixture {
 protected:
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    SDKPanelRegistryC::Instance().Clear();
    SDK_DRIVERC::s_lConfigGroup = 0;
  }
  void TearDown() override {
    SDKPanelRegistryC::Instance().Clear();
    SDK_DRIVERC::s_lConfigGroup = 0;
    DrvcoreTagFixture::TearDown();
  }
};

// --- The dialog name ------------------------------------------------------------------------

struct NameRow {
  const char* what;
  // Written as the text "1" or "0" into the settings, and compared after the call with the
  // driver's m_bStandardUI.
  int standard = 0;
  bool started = true;
  // With kind 0 and presets on, the result depends on bit 0x80 in flags: without it SETDIALOG is
  // expected, with it a sheet. Kinds 1 and 2 expect a page list even without that bit.
  int32_t kind = 0;
  uint32_t flags = 0;
  uint8_t presets = 0;
  // The rows treat this as a bit mask: 1 for the image pages, 2 for the device pages, 4 for the
  // stamp pages. So 3 gives image then device, and 6 gives device then stamp. Both 0 and 7 give
  // the full sequence, but only 7 also sets 0x200 in the flags.
  uint32_t pages = 0;
  // Adds 1024 to the kind of the left panel, so 1 becomes 1025.
  uint8_t rollup = 0;
  bool basic = false;
  // Selects the page group of a preset sheet through s_lConfigGroup: 0 image, 1 device, 2 stamp.
  int32_t group = 0;
  bool print = false, imageAddress = false, bates = false, snap = false, sleeve = false, help = false;
  // Document indexing of multiple sheets: the image-address and index page
  // is offered while IAEnable applies, which needs document indexing or
  // image address. A scanner with image address and without document
  // indexing keeps the image-address page too.
  bool indexing = true;
  // Patch type 10 reported: the patch-only page is offered while Patch10
  // is shown, which needs it.
  bool patch10 = true;
  std::string name;
  bool sheet = true;
  // The flags argument is both input and output. A preset sheet, or a page mask with the image
  // bit, gains 0x200, so 0x80 becomes 0x280. HTML help adds 0x2000, giving 0x2080.
  uint32_t flagsOut = 0;
  // Compared with the text from TakePanels(), so the order of registration counts. The empty
  // default means that no panel may be registered.
  const char* panels = "";
};

// All rows run on one driver, one after another, so the loop has to write every input again for
// each row. A new column in NameRow needs a matching write there, or a row inherits the value of
// the row before it.
TEST_F(DialogChoiceTest, TheDialogNameFollowsTheSettingsTheTagsAndTheScanner) {
  // The full sequence for the default row, which can neither print nor report image address or
  // sleeve. PPG_STAMP_TEXT is still in it, although the stamp group of a preset sheet drops that
  // page when the scanner cannot print.
  const std::string full0 = Join({"PPG_MAIN", "PPG_LAYOUT_TREMSY", "PPG_IMAGEPROCESSING", "PPG_COLORDROPOUT",
                                  "PPG_COLORCONTROL", "PPG_COLORBACKGROUND", "PPG_EDGEFILL", "PPG_FEEDER",
                                  "PPG_TRANSPORT", "PPG_MULTIFEED", "PPG_ACD", "PPG_BLANKIMAGEDETECT",
                                  "PPG_BARCODEREADING", "PPG_LOG", "PPG_DEBUG", "PPG_STAMP_TEXT",
                                  "PPG_STAMP_GRAPHIC", "PPG_STAMP_LAYOUT", "PPG_IMGADDWITHINDEX", "PPG_PATCHONLY",
                                  "PPG_STACKING", "PPG_ABOUT"});
  // Four pages more than full0: PPG_SLEEVE, PPG_IMPRINTER, PPG_IMAGEADDRESS and PPG_PATCHBATCH.
  // Snap to size is on in this row but adds nothing, since PPG_SIZE belongs to the image group and
  // not to the full sequence.
  const std::string fullEverything =
      Join({"PPG_MAIN", "PPG_LAYOUT_TREMSY", "PPG_IMAGEPROCESSING", "PPG_COLORDROPOUT", "PPG_COLORCONTROL",
            "PPG_COLORBACKGROUND", "PPG_EDGEFILL", "PPG_FEEDER", "PPG_TRANSPORT", "PPG_SLEEVE", "PPG_MULTIFEED",
            "PPG_ACD", "PPG_BLANKIMAGEDETECT", "PPG_BARCODEREADING", "PPG_LOG", "PPG_DEBUG", "PPG_IMPRINTER",
            "PPG_STAMP_TEXT", "PPG_STAMP_GRAPHIC", "PPG_STAMP_LAYOUT", "PPG_IMAGEADDRESS", "PPG_IMGADDWITHINDEX",
            "PPG_PATCHBATCH", "PPG_PATCHONLY", "PPG_STACKING", "PPG_ABOUT"});
  // Differs from full0 at the front only: PPG_MAIN is gone and PPG_IMAGEPROCESSING_BIN stands in
  // for PPG_IMAGEPROCESSING.
  const std::string more = Join({"PPG_LAYOUT_TREMSY", "PPG_IMAGEPROCESSING_BIN", "PPG_COLORDROPOUT",
                                 "PPG_COLORCONTROL", "PPG_COLORBACKGROUND", "PPG_EDGEFILL", "PPG_FEEDER",
                                 "PPG_TRANSPORT", "PPG_MULTIFEED", "PPG_ACD", "PPG_BLANKIMAGEDETECT",
                                 "PPG_BARCODEREADING", "PPG_LOG", "PPG_DEBUG", "PPG_STAMP_TEXT",
                                 "PPG_STAMP_GRAPHIC", "PPG_STAMP_LAYOUT", "PPG_IMGADDWITHINDEX", "PPG_PATCHONLY",
                                 "PPG_STACKING", "PPG_ABOUT"});
  // A copy, because kImage itself is the expectation for the row with snap to size. The erase
  // works by position, so it depends on PPG_SIZE staying third in kImage.
  std::vector<const char*> image = kImage;
  image.erase(image.begin() + 2);  // PPG_SIZE: SnapToSizeEnabled hidden
  const std::string imageList = Join(image), deviceList = Join(kDevice);
  const std::string basic = "PPG_BASIC_MAIN|PPG_BASIC_IMAGEPROCESSING|PPG_BASIC_TRANSPORT|PPG_BASIC_LOG|PPG_ABOUT";

  // Members that a row leaves out keep the defaults of NameRow, so a row without further settings
  // is a started driver with document indexing and patch type 10. Designated initialisers must
  // follow the order in which the members are declared.
  const NameRow rows[] = {
      {.what = "the standard dialog whatever else", .standard = 1, .flags = 0x80, .presets = 1, .help = true,
       .name = "STANDARD_DLG", .sheet = false, .flagsOut = 0x80},
      {.what = "before the start, kind 0 without 0x80", .started = false, .name = "SETDIALOG", .sheet = false},
      {.what = "the preset dialog", .presets = 1, .name = "SETDIALOG", .sheet = false},
      {.what = "presets for another kind: a sheet", .kind = 1, .presets = 1, .name = more, .flagsOut = 0x200,
       .panels = "IDD_PANEL_LEFT:1"},
      {.what = "the preset sheet of the image group", .flags = 0x80, .presets = 1, .name = imageList,
       .flagsOut = 0x280, .panels = "IDD_PANEL_TOP:0,IDD_PANEL_LEFT:1"},
      {.what = "the image group with snap to size", .flags = 0x80, .presets = 1, .snap = true, .name = Join(kImage),
       .flagsOut = 0x280, .panels = "IDD_PANEL_TOP:0,IDD_PANEL_LEFT:1"},
      {.what = "the preset sheet of the device group", .flags = 0x80, .presets = 1, .group = 1, .name = deviceList,
       .flagsOut = 0x280, .panels = "IDD_PANEL_TOP:0"},
      {.what = "the device group of a scanner without patch type 10", .flags = 0x80, .presets = 1, .group = 1,
       .patch10 = false,
       .name = Join({"PPG_FEEDER", "PPG_TRANSPORT", "PPG_MULTIFEED_USMX", "PPG_IMGADDWITHINDEX", "PPG_LOG",
                     "PPG_DEBUG", "PPG_ABOUT"}),
       .flagsOut = 0x280, .panels = "IDD_PANEL_TOP:0"},
      {.what = "the device group of a printing, indexing scanner", .flags = 0x80, .presets = 1, .group = 1,
       .print = true, .imageAddress = true, .sleeve = true, .indexing = false,
       .name = Join({"PPG_FEEDER", "PPG_TRANSPORT", "PPG_SLEEVE", "PPG_MULTIFEED_USMX", "PPG_IMAGEADDRESS",
                     "PPG_IMGADDWITHINDEX", "PPG_IMPRINTER", "PPG_PATCHBATCH", "PPG_PATCHONLY", "PPG_LOG",
                     "PPG_DEBUG", "PPG_ABOUT"}),
       .flagsOut = 0x280, .panels = "IDD_PANEL_TOP:0"},
      {.what = "bates stamping leaves the image-address page out", .flags = 0x80, .presets = 1, .group = 1,
       .imageAddress = true, .bates = true,
       .name = Join({"PPG_FEEDER", "PPG_TRANSPORT", "PPG_MULTIFEED_USMX", "PPG_IMGADDWITHINDEX", "PPG_PATCHBATCH",
                     "PPG_PATCHONLY", "PPG_LOG", "PPG_DEBUG", "PPG_ABOUT"}),
       .flagsOut = 0x280, .panels = "IDD_PANEL_TOP:0"},
      {.what = "the stamp group of a scanner that cannot print", .flags = 0x80, .presets = 1, .group = 2,
       .name = "PPG_STAMP_GRAPHIC|PPG_STAMP_LAYOUT", .flagsOut = 0x280, .panels = "IDD_PANEL_TOP:0"},
      {.what = "the stamp group of a printing scanner", .flags = 0x80, .presets = 1, .group = 2, .print = true,
       .name = "PPG_STAMP_TEXT|PPG_STAMP_GRAPHIC|PPG_STAMP_LAYOUT", .flagsOut = 0x280,
       .panels = "IDD_PANEL_TOP:0"},
      {.what = "pages 3 without presets: PPG_ABOUT twice", .flags = 0x80, .pages = 3,
       .name = imageList + "|" + deviceList, .flagsOut = 0x280, .panels = "IDD_PANEL_LEFT:1"},
      {.what = "pages 3 rolling up", .flags = 0x80, .pages = 3, .rollup = 1, .name = imageList + "|" + deviceList,
       .flagsOut = 0x280, .panels = "IDD_PANEL_LEFT:1025"},
      {.what = "pages 6: no image panel, no Copy", .flags = 0x80, .pages = 6,
       .name = deviceList + "|PPG_STAMP_TEXT|PPG_STAMP_GRAPHIC|PPG_STAMP_LAYOUT", .flagsOut = 0x80},
      {.what = "pages 0: the full sequence", .flags = 0x80, .name = full0, .flagsOut = 0x80,
       .panels = "IDD_PANEL_LEFT:1"},
      {.what = "pages 7: the full sequence rolling up", .flags = 0x80, .pages = 7, .rollup = 1, .name = full0,
       .flagsOut = 0x280, .panels = "IDD_PANEL_LEFT:1025"},
      {.what = "the full sequence of a scanner that has it all", .flags = 0x80, .print = true, .imageAddress = true,
       .snap = true, .sleeve = true, .indexing = false, .name = fullEverything, .flagsOut = 0x80,
       .panels = "IDD_PANEL_LEFT:1"},
      {.what = "the more dialog", .kind = 1, .name = more, .flagsOut = 0, .panels = "IDD_PANEL_LEFT:1"},
      {.what = "the extended dialog", .kind = 2, .name = more, .flagsOut = 0, .panels = "IDD_PANEL_LEFT:1"},
      {.what = "the basic sheet", .flags = 0x80, .basic = true, .name = basic, .flagsOut = 0x80,
       .panels = "IDD_BASIC_PANEL_LEFT:1"},
      {.what = "help with an HTML help file", .flags = 0x80, .help = true, .name = full0, .flagsOut = 0x2080,
       .panels = "IDD_PANEL_LEFT:1"},
  };
  for (const NameRow& row : rows) {
    SCOPED_TRACE(row.what);
    WriteSetting("Scanner", "UseStandardQorbUI", row.standard ? "1" : "0");
    d.m_bDriverStarted = row.started ? 1 : 0;
    ConfigSettings& settings = d.GetConfigSettings();
    settings.presets = row.presets;
    settings.pages = row.pages;
    settings.rollup = row.rollup;
    SetSimplifiedUI(row.basic);
    // The basic sheet is expected with the simplified interface on and this word at 0. The word is
    // not put back, so the help row after it gets the full sequence through SetSimplifiedUI(false)
    // alone.
    if (row.basic) d.m_UseProperties = 0;
    SDK_DRIVERC::s_lConfigGroup = row.group;
    // Clearing comes first, so that a row has just the capabilities set below and none left over
    // from the row before.
    SetCapabilities(0);
    SetCapability(SDKCap::kImprinter, row.print);
    SetCapability(SDKCap::kIndexingImageAddress, row.imageAddress);
    SetCapability(SDKCap::kIndexingBatesStamp, row.bates);
    SetCapability(SDKCap::kIndexingMultiplePage, row.indexing);
    SetCapability(SDKCap::kSnapToSize, row.snap);
    SetCapability(SDKCap::kSleeveDocumentNone, row.sleeve);
    SetCapability(SDKCap::kPatchType10, row.patch10);
    d.m_Help.Enable(row.help);
    d.m_Help.SetFlags(row.help ? SDK_HELP_HTML : 0);
    // Neither of the values a page list sets, 0 and 1, so a marker that was not written can be
    // told apart.
    d.m_bMoreDialogPages = 7;

    // The filler shows up in the comparison if the call returns 0 without writing a name.
    char name[1024] = "untouched";
    uint8_t sheet = 0;
    // A local copy, since the call changes the flags and the row is const.
    uint32_t flags = row.flags;
    EXPECT_EQ(d.GetDialogName(row.kind, name, sizeof name, &sheet, &flags), 0);
    EXPECT_EQ(name, row.name);
    EXPECT_EQ(sheet != 0, row.sheet);
    EXPECT_EQ(flags, row.flagsOut);
    // Reading the panels also empties the registry, so the next row starts without them.
    EXPECT_EQ(TakePanels(), row.panels);
    EXPECT_EQ(d.m_bStandardUI, row.standard) << "the standard-interface word";
    // The marker is set by every page list built.
    const bool built = row.name.find("PPG_") == 0 && row.name != basic;
    // The marker is 1 after the list of the more and extended dialogs and 0 after any other page
    // list. It stays 7 for STANDARD_DLG, SETDIALOG and the basic sheet, whose name also begins
    // with PPG_ and so has to be excluded by hand.
    EXPECT_EQ(d.m_bMoreDialogPages, built ? (row.name == more ? 1 : 0) : 7);
  }
}

TEST_F(DialogChoiceTest, TheBasicSheetSelectsBothSidesInARunningDialog) {
  SetSimplifiedUI(true);
  d.m_UseProperties = 0;
  // A value other than 0, so that the selection made by the second call is visible. The first
  // call, with no dialog running, must leave it at 2.
  d.m_Window = 2;
  char name[256];
  uint8_t sheet = 0;
  uint32_t flags = 0x80;
  d.GetDialogName(0, name, sizeof name, &sheet, &flags);
  EXPECT_EQ(d.m_Window.GetValue(), 2) << "no dialog runs";
  // Only the dialog state changes between the two calls, so the move of m_Window from 2 to 0 can
  // be put down to it.
  SetDialog(true, 0x84);
  d.GetDialogName(0, name, sizeof name, &sheet, &flags);
  EXPECT_EQ(d.m_Window.GetValue(), 0);
  SetDialog(false);
  // The result is dropped; the call is made to empty the registry.
  TakePanels();
}

TEST_F(DialogChoiceTest, AListThatDoesNotFitIsEmpty) {
  // Kind 0 with 0x80 asks for a sheet whose page list is far longer than the 15 characters that
  // fit here. The result must be an empty string rather than a list cut off inside a page name.
  char small[16] = "untouched";
  uint8_t sheet = 0;
  uint32_t flags = 0x80;
  d.GetDialogName(0, small, sizeof small, &sheet, &flags);
  EXPECT_STREQ(small, "");
  TakePanels();
}

// Checks the list twice for each sorter: directly from BuildSortingPageList(), and inside the name
// from GetSortingDialogName(), which appends a comma and a fixed text to it.
TEST_F(DialogChoiceTest, TheSortingPagesFollowTheSorterWord) {
  struct Row {
    bool patch, barcode, other;
    const char* list;
  } rows[] = {
      {false, false, false, "PPG_SORTINGGENERAL"},
      {true, false, false, "PPG_SORTINGGENERAL|PPG_SORTINGPATCH"},
      {false, true, false, "PPG_SORTINGGENERAL|PPG_SORTINGBARCODE"},
      {true, true, true, "PPG_SORTINGGENERAL|PPG_SORTINGPATCH|PPG_SORTINGBARCODE"},
      {false, false, true, "PPG_SORTINGGENERAL"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.list);
    SetCapabilities(0);
    SetCapability(SDKCap::kSortPatch, row.patch);
    SetCapability(SDKCap::kSortBarcode, row.barcode);
    // Size and multifeed sorting have no page of their own. The last row sets only these two and
    // still expects the general page alone.
    SetCapability(SDKCap::kSortSize, row.other);
    SetCapability(SDKCap::kSortMultifeed, row.other);
    EXPECT_STREQ(d.BuildSortingPageList(), row.list);
    char name[600];
    uint8_t sheet = 0;
    uint32_t flags = 0x80;
    d.GetConfigSettings().presets = 1;
    d.GetSortingDialogName(0, name, sizeof name, &sheet, &flags);
    EXPECT_EQ(std::string(name), std::string(row.list) + ",Properties for %1");
    EXPECT_EQ(sheet, 1);
    // Presets are on, so clearing 0x80 is what turns the answer for kind 0 into SETDIALOG. Kind 1
    // gives the page list again under the same presets.
    flags = 0;
    sheet = 0;
    d.GetSortingDialogName(0, name, sizeof name, &sheet, &flags);
    EXPECT_STREQ(name, "SETDIALOG") << "the preset dialog without 0x80";
    d.GetSortingDialogName(1, name, sizeof name, &sheet, &flags);
    EXPECT_EQ(std::string(name), std::string(row.list) + ",Properties for %1") << "another kind";
  }
}

// --- The sheet's buttons ----------------------------------------------------------------------

TEST_F(DialogChoiceTest, TheButtonOrderPutsCopyLeftAndTheRestRight) {
  // Bit 0x200 puts 7 at the front, and 0x2000 with help enabled puts 9 before the closing 6. So
  // 0x2284, which is 0x2000 + 0x200 + 0x84, yields both.
  struct Row {
    uint32_t flags;
    bool help;
    std::vector<int32_t> order;
  } rows[] = {
      {0x84, false, {8466, 1, 2, 6}},
      {0x284, false, {7, 8466, 1, 2, 6}},
      {0x2084, true, {8466, 1, 2, 9, 6}},
      {0x2284, true, {7, 8466, 1, 2, 9, 6}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    d.m_lDialogFlags = static_cast<int32_t>(row.flags);
    d.m_Help.Enable(row.help);
    std::vector<int32_t> order;
    // The order is an array ended by 0, so 0 cannot be a button in it.
    for (const int32_t* b = d.GetPageList(); *b; ++b) order.push_back(*b);
    EXPECT_EQ(order, row.order);
  }
  d.m_lDialogFlags = 0;
}

// --- The configuration entries --------------------------------------------------------------

// A driver that records the dialogs it is asked to show, with the start
// page the framework would open them on.
class RecordingDriver : public SDK_DRIVERC {
 public:
  struct Shown {
    std::string name;
    uint32_t flags;
    int32_t startPage;
  };
  int32_t DoModalDialog(HWND, const char* name, uint32_t flags) override {
    // The start page is recorded before it is overwritten below, so the entry holds the page the
    // sheet opens on and not the one it is left on. A null name is stored as an empty string.
    shown.push_back({name ? name : "", flags, SDKSheetStartPage()});
    // The user leaves the sheet on another page.
    SDKSheetStartPage() = leaveOn;
    return answer;
  }
  std::vector<Shown> shown;
  int32_t leaveOn = 0;
  // Handed back as the result of the dialog. With 0 here, the configuration entries in the table
  // test are expected to return 0 as well.
  int32_t answer = 0;
};

class ConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const char* shared = std::getenv("VYX_ROOT");
    // Copied at once, because setenv below may invalidate the pointer from getenv. The optional
    // also keeps an unset variable apart from an empty one, so that TearDown can restore either.
    m_RootBefore = shared ? std::optional<std::string>(shared) : std::nullopt;
    // Each test gets a directory of its own, named after suite and test, so settings written by
    // one test do not reach another.
    m_Root = (shared ? std::string(shared) : std::string("/tmp/drvcore_tests")) + "/" + info->test_suite_name() + "." +
             info->name();
    std::filesystem::create_directories(m_Root);
    setenv("VYX_ROOT", m_Root.c_str(), 1);
    // The cache is dropped after the root changes and before the driver starts, so that no
    // settings cached under the former root are used.
    SDKResetSettingsCache();
    d.NewDriver();
    HandOver(d);
    d.StartDriver();
    SDKPanelRegistryC::Instance().Clear();
    // The remembered pages are static and outlive a driver. Without this reset the first sheet of
    // a test could open on a page left by an earlier one.
    for (int32_t& page : SDK_DRIVERC::s_lLastPage) page = 0;
    SDKSheetStartPage() = 0;
  }
  void TearDown() override {
    SDKPanelRegistryC::Instance().Clear();
    if (m_RootBefore)
      setenv("VYX_ROOT", m_RootBefore->c_str(), 1);
    else
      unsetenv("VYX_ROOT");
    // Comes after the variable is restored, so the next test does not see settings cached from
    // this test's directory.
    SDKResetSettingsCache();
  }
  std::string m_Root;
  std::optional<std::string> m_RootBefore;
  RecordingDriver d;
};

TEST_F(ConfigurationTest, EachEntryOpensWithItsFlagsGroupAndPage) {
  d.GetConfigSettings().presets = 1;
  d.m_Help.Enable(true);
  d.m_Help.SetFlags(SDK_HELP_WINHELP);
  // The driver's own bit is merged into what each entry passes on: image gives 0x4 + 0x80 + 0x200
  // = 0x284, and settings adds 0x100 for 0x384. The loop then checks that the member is back at
  // 0x4.
  d.m_lDialogFlags = 0x4;
  // The order of the rows matters, as each start page comes from an earlier row. Image and
  // settings share one remembered page (0, 3, 3, then 5), device and stamp share another (0, 2,
  // then 1). Sorting keeps its own although it runs in group 1 like device.
  struct Row {
    const char* what;
    int32_t (*entry)(SDKDriverBaseC*, HWND);
    int32_t group;
    uint32_t flags;
    int32_t startPage;  // the page it opens on
    int32_t leaveOn;    // the page the user leaves it on
  } rows[] = {
      {"image", ConfigureImage, 0, 0x284, 0, 3},
      {"image again, on its page", ConfigureImage, 0, 0x284, 3, 3},
      {"settings: no Default", ConfigureSettings, 0, 0x384, 3, 5},
      {"device: no Copy", ConfigureDevice, 1, 0x84, 0, 2},
      {"stamp: no Copy, the device's page", ConfigureDigitalStamp, 2, 0x808C, 2, 1},
      {"sorting, a page of its own", ConfigureSorting, 1, 0x84, 0, 1},
      {"device after the stamp", ConfigureDevice, 1, 0x84, 1, 0},
      {"image after the rest", ConfigureImage, 0, 0x284, 5, 0},
      {"sorting again", ConfigureSorting, 1, 0x84, 1, 0},
  };
  SDKSheetStartPage() = 7;  // the framework's own start page stays its own
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    d.shown.clear();
    d.leaveOn = row.leaveOn;
    EXPECT_EQ(row.entry(&d, nullptr), 0);
    // An ASSERT, because the lines below read shown[0], which does not exist if the entry opened
    // no dialog.
    ASSERT_EQ(d.shown.size(), 1u);
    EXPECT_EQ(d.shown[0].flags, row.flags);
    EXPECT_EQ(d.shown[0].startPage, row.startPage);
    EXPECT_EQ(SDK_DRIVERC::s_lConfigGroup, row.group);
    EXPECT_EQ(d.m_lDialogFlags, 0x4) << "the driver's flags as they were";
    EXPECT_EQ(SDKSheetStartPage(), 7);
    const bool sorting = row.entry == ConfigureSorting;
    if (sorting)
      EXPECT_EQ(d.shown[0].name, "PPG_SORTINGGENERAL,Properties for %1");
    else
      EXPECT_NE(d.shown[0].name.find("PPG_"), std::string::npos) << d.shown[0].name;
  }
  EXPECT_EQ(d.m_Help.GetFlags() & SDK_HELP_WINHELP, 0u) << "the image configuration clears 0x40";
}

// The stamp's and the printer's values share their cells while ImprinterIndex
// does not follow the method: the carry-over writes them back in every
// element, with the method as it was.
TEST_F(ConfigurationTest, AStampConfigurationCarriesItsOrientationAndOffsetToThePrinter) {
  // Sets every bit of the capability words, so that no missing capability stands in the way of the
  // stamp and printer values used below.
  for (uint32_t& w : d._capabilitydata) w = 0xFFFFFFFF;
  // The rules are bypassed only while the test itself writes and reads values. They are back on
  // while ConfigureDigitalStamp runs, so the carry-over is tested under them.
  d.m_bBypassRules = 1;
  d.m_ImprinterMethod = 1;
  d.m_ImprinterOrientation = 3;
  // 127 tenths of a millimetre are 12.7 mm, or half an inch, so 600 pixels correspond to 1200
  // pixels per inch.
  d.m_ImprinterYOffset = 127;  // tenths of a millimetre: 600 pixels, which read back as 127
  // The selected printer gives the method it reads.
  d.m_ImprinterMethod = 0;
  // Read back instead of assumed to be the 0 just written, since the value reported and the value
  // stored for element 0 may differ. Both are compared after the configuration.
  const int32_t method = d.m_ImprinterMethod.GetValue();
  const int32_t stored = d.m_ImprinterMethod.UserGetLong(0);
  d.m_bBypassRules = 0;
  d.answer = 0;
  ConfigureDigitalStamp(&d, nullptr);
  d.m_bBypassRules = 1;
  EXPECT_EQ(d.m_ImprinterMethod.GetValue(), method) << "the method as it was";
  EXPECT_EQ(d.m_ImprinterMethod.UserGetLong(0), stored) << "the method as it was";
  // Selects method 0 again before reading. Orientation 3 and offset 127 were written under method
  // 1, so finding them here shows that they hold for the other method too.
  d.m_ImprinterMethod = 0;
  EXPECT_EQ(d.m_ImprinterOrientation.GetValue(), 3);
  EXPECT_EQ(d.m_ImprinterYOffset.GetValue(), 127);
  d.m_bBypassRules = 0;
}

}  // namespace
