// The "Scan and Save" dialog, driven as a user drives it, with a source
// chain that answers its tag questions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "applib/dialogtest.h"
#include "filedialogs/filedialogs.h"
#include "fixture.h"
#include "qorb/vyx.h"
#include "win32/path.h"
#include "win32/ui/all.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/driver.h"

namespace {

using win32::ui::Target;

constexpr char kSaveTitle[] = "Scan and Save";

// What the source chain reports: bits per sample (258) and compression
// (259); 0 means the tag is not answered.
struct Source {
  int32_t bits = 0;
  int32_t compression = 0;
  std::vector<int32_t> asked;
};

int32_t sourceEntry(intptr_t value, uint32_t message, intptr_t tag, intptr_t result) {
  auto* source = reinterpret_cast<Source*>(value);
  if (message != VYX_TAG_GET_LONG) return VYX_ERR_PARAM;
  source->asked.push_back(static_cast<int32_t>(tag));
  const int32_t answer = tag == 258 ? source->bits : tag == 259 ? source->compression : 0;
  if (!answer) return VYX_ERR_BADTAG;
  *reinterpret_cast<int32_t*>(result) = answer;
  return 0;
}

std::vector<std::string> typeRows() {
  return applib::test::comboEntries(GetDlgItem(win32::ui::findTopLevel(kSaveTitle), 1182));
}

void setText(int id, const char* text) { SetDlgItemTextA(win32::ui::findTopLevel(kSaveTitle), id, text); }

class SaveDialog : public ::testing::Test {
 protected:
  win32::ui::Driver driver;
  char directory[MAX_PATH + 1] = "C:\\scans";
  char root[32] = {};
  Source source;
  VyxModuleStruct chain{&sourceEntry, 0};
  VyxFileSaveRec request{};
  std::vector<std::string> rows;

  void SetUp() override {
    driver.setStallGrace(20);
    const std::string folder = win32::hostPath("C:\\scans");
    mkdir(folder.c_str(), 0777);  // made again when a test starts over
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    chain.value = reinterpret_cast<intptr_t>(&source);
    request.directory = directory;
    request.root = root;
    request.rootSize = sizeof root;
    request.title = kSaveTitle;
    request.maxPages = 10;
    request.twoSided = 1;
  }
  // The folder goes with the test: the open dialog's tests make it anew.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(win32::hostPath("C:\\scans"), ignored);
  }
  // Notes the rows offered, types a root and presses our OK.
  void accept(const char* rootText, int row = -1) {
    driver.run([this, rootText] {
      rows = typeRows();
      setText(1181, "");
    });
    driver.type(Target::item(1181), rootText);
    if (row >= 0) driver.select(Target::item(1182), row);
    driver.click(Target::item(1180));
  }
};

TEST_F(SaveDialog, ASourceWithMoreThanOneBitPerSampleOffersRawTiffAlone) {
  source.bits = 8;
  request.source = &chain;
  request.typeIndex = 5;  // out of this table: row 0
  accept("PAGE");
  EXPECT_EQ(VyxFileSaveDialog(nullptr, &request), 0);
  EXPECT_EQ(rows, std::vector<std::string>{"TIFF Raw     (*.TIF)"});
  EXPECT_EQ(request.typeIndex, 0);
  EXPECT_STREQ(request.chain, "TIFFPACK|VYXWRITE");
  EXPECT_STREQ(request.extension, "TIF");
  EXPECT_EQ(request.typeCode, 0x30001);
  EXPECT_STREQ(root, "PAGE");
  EXPECT_EQ(request.result, 0);
  EXPECT_EQ(source.asked, std::vector<int32_t>{258});
}

TEST_F(SaveDialog, Group4PagesOfferTheGroup4TableAndItsG4RowWritesWithoutReencoding) {
  source.bits = 1;
  source.compression = 4;
  request.source = &chain;
  accept("G4", 4);
  EXPECT_EQ(VyxFileSaveDialog(nullptr, &request), 0);
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[4], "TIFF G4      (*.TIF)");
  EXPECT_EQ(request.typeIndex, 4);
  EXPECT_STREQ(request.chain, "TIFFPACK|VYXWRITE");
  EXPECT_EQ(request.typeCode, 0x30004);
  // The request's own Group 4 field chooses the same table.
  SaveDialog::SetUp();
  request.group4Input = 1;
  accept("G4", 2);
  EXPECT_EQ(VyxFileSaveDialog(nullptr, &request), 0);
  EXPECT_STREQ(request.chain, "G4TORUN|RUNTORAS|PCXINVERT|PCXPACK|VYXWRITE");
}

TEST_F(SaveDialog, WithoutASourceTheRasterTable) {
  request.typeIndex = 1;
  accept("R", 4);
  EXPECT_EQ(VyxFileSaveDialog(nullptr, &request), 0);
  EXPECT_EQ(rows, (std::vector<std::string>{"FAX          (*.DCX)", "Compuserve   (*.GIF)", "Paintbrush   (*.PCX)",
                                            "Calera       (*.PDA)", "TIFF G4      (*.TIF)", "TIFF G3      (*.TIF)",
                                            "TIFF Mod. G3 (*.TIF)", "TIFF Packbits(*.TIF)", "TIFF Raw     (*.TIF)"}));
  EXPECT_STREQ(request.chain, "RASTORUN|RUNTOG4|TIFFPACK|VYXWRITE");
  EXPECT_STREQ(request.extension, "TIF");
}

TEST_F(SaveDialog, MaximumPagesOfNoneComeBackAsOneAndAFolderInFrontOfTheRootIsTheDirectory) {
  std::string shownRoot;
  bool twoSidedChecked = false;
  driver.run([&] {
    char text[64] = {};
    GetDlgItemTextA(win32::ui::findTopLevel(kSaveTitle), 1181, text, sizeof text);
    shownRoot = text;
    twoSidedChecked = IsDlgButtonChecked(win32::ui::findTopLevel(kSaveTitle), 1184) == BST_CHECKED;
    setText(1183, "");
  });
  applib::test::picture(driver, Target::topLevel(kSaveTitle), picturePath("savefileroot"));
  driver.type(Target::item(1183), "0").click(Target::item(1184));
  accept("C:\\AB");
  EXPECT_EQ(VyxFileSaveDialog(nullptr, &request), 0);
  EXPECT_EQ(shownRoot, "SCAN~DefaultFileRoot");
  EXPECT_TRUE(twoSidedChecked);
  EXPECT_EQ(request.twoSided, 0);  // the box toggled it
  EXPECT_EQ(request.maxPages, 1);
  EXPECT_STREQ(directory, "C:\\");
  EXPECT_STREQ(root, "C:\\AB");
}

TEST_F(SaveDialog, HiddenFieldsAndCancel) {
  request.maxPages = 0;
  request.twoSided = 0;
  bool pagesVisible = true, twoSidedVisible = true;
  driver.run([&] {
    HWND dialog = win32::ui::findTopLevel(kSaveTitle);
    pagesVisible = IsWindowVisible(GetDlgItem(dialog, 1183));
    twoSidedVisible = IsWindowVisible(GetDlgItem(dialog, 1184));
  });
  driver.click(Target::item(IDCANCEL));
  EXPECT_EQ(VyxFileSaveDialog(nullptr, &request), 1);
  EXPECT_EQ(request.result, VYX_ERR_CANCEL);
  EXPECT_FALSE(pagesVisible);
  EXPECT_FALSE(twoSidedVisible);
  EXPECT_EQ(VyxFileSaveDialog(nullptr, nullptr), 1);
}

}  // namespace
