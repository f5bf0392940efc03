// The multi-file open dialog, driven as a user drives it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "applib/dialogtest.h"
#include "filedialogs/filedialogs.h"
#include "fixture.h"
#include "qorb/rtdispatch.h"
#include "qorb/vyx.h"
#include "win32/file.h"
#include "win32/module.h"
#include "win32/path.h"
#include "win32/ui/all.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/driver.h"

namespace {

using win32::ui::Target;

constexpr char kTitle[] = "Import Pages";

HWND openDialog() { return win32::ui::findTopLevel(kTitle); }

std::string labelText(int id) {
  char text[MAX_PATH] = {};
  GetDlgItemTextA(openDialog(), id, text, sizeof text);
  return text;
}

// The names of a returned list, and whether it ends in two zeros within its
// capacity.
std::vector<std::string> names(const VyxFileOpenRec& r) {
  std::vector<std::string> out;
  if (!r.nameList) return out;
  int32_t at = 0;
  while (at < r.capacity && r.nameList[at]) {
    out.emplace_back(r.nameList + at);
    at += static_cast<int32_t>(out.back().size()) + 1;
  }
  return out;
}

class OpenDialog : public ::testing::Test {
 protected:
  win32::ui::Driver driver;
  char directory[MAX_PATH + 1] = "C:\\scans";
  char pattern[16] = "*.tif";
  VyxFileOpenRec request{};
  std::string folderLabel;

  void SetUp() override {
    driver.setStallGrace(20);
    win32::ui::resetCommonDialogs();
    ASSERT_EQ(mkdir(win32::hostPath("C:\\scans").c_str(), 0777), 0);
    for (const char* name : {"a.tif", "b.tif", "c.gif", "d.bmp"}) std::ofstream(win32::hostPath(std::string("C:\\scans\\") + name)) << "x";
    request.directory = directory;
    request.pattern = pattern;
    request.title = kTitle;
  }
  // The folder and its files go with the test, so that the next test of the
  // process makes them anew.
  void TearDown() override {
    if (request.nameList) VyxdFree2(request.nameList);
    std::error_code ignored;
    std::filesystem::remove_all(win32::hostPath("C:\\scans"), ignored);
  }
  // Remembers the folder label, from which the full names are formed.
  win32::ui::Driver& noteFolder() {
    return driver.run([this] { folderLabel = labelText(1088); });
  }
  std::string full(const std::string& name) const {
    return folderLabel + (folderLabel.empty() || folderLabel.back() != '\\' ? "\\" : "") + name;
  }
};

TEST_F(OpenDialog, ThePatternPreselectsItsTypeAndTheChosenTypeComesBack) {
  std::strcpy(pattern, "*.bmp");
  int preselected = -1;
  std::string caption;
  bool selectEnabled = true, okVisible = true;
  noteFolder().run([&] {
    preselected = static_cast<int>(SendDlgItemMessageA(openDialog(), 1136, CB_GETCURSEL, 0, 0));
    caption.resize(64);
    GetWindowTextA(openDialog(), caption.data(), 64);
    selectEnabled = IsWindowEnabled(GetDlgItem(openDialog(), 1180));  // our OK, with nothing selected
    okVisible = IsWindowVisible(GetDlgItem(openDialog(), IDOK));
  });
  applib::test::picture(driver, Target::topLevel(kTitle), picturePath("multifileopen"));
  driver.select(Target::item(1136), 4).pickFiles({"c.gif"}).click(Target::item(1179)).click(Target::item(1180));
  EXPECT_EQ(VyxFileOpenDialog(nullptr, &request), 0);
  EXPECT_EQ(preselected, 5);
  EXPECT_EQ(caption.c_str(), std::string(kTitle));
  EXPECT_FALSE(selectEnabled);
  EXPECT_FALSE(okVisible);
  EXPECT_EQ(request.result, 0);
  EXPECT_STREQ(pattern, "*.gif");
  EXPECT_EQ(names(request), std::vector<std::string>{full("c.gif")});
  EXPECT_EQ(std::string(directory), folderLabel);
  // The filter rows carry the library's type names.
  const auto record = win32::ui::commonDialogTranscript();
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(record[0].filter.rfind("TIFF         (*.TIF)|*.tif|Calera       (*.PDA)|*.pda|", 0), 0u) << record[0].filter;
}

TEST_F(OpenDialog, TheSameFileSelectedTwiceIsListedTwiceAndRemoveTakesOneAway) {
  int countAfter = 0;
  noteFolder()
      .pickFiles({"a.tif"})
      .click(Target::item(1179))
      .pickFiles({"a.tif", "b.tif"})
      .click(Target::item(1179))
      .select(Target::item(1176), 2)
      .click(Target::item(1177))
      .run([&] { countAfter = static_cast<int>(SendDlgItemMessageA(openDialog(), 1176, LB_GETCOUNT, 0, 0)); })
      .click(Target::item(1180));
  EXPECT_EQ(VyxFileOpenDialog(nullptr, &request), 0);
  EXPECT_EQ(countAfter, 2);
  EXPECT_EQ(names(request), (std::vector<std::string>{full("a.tif"), full("a.tif")}));
  EXPECT_STREQ(pattern, "*.tif");
  // The iterator hands out the names, then an empty text with 1.
  char name[MAX_PATH];
  EXPECT_EQ(VyxFileGetInit(&request), &request);
  EXPECT_EQ(VyxFileGetNext(&request, name), 0);
  EXPECT_EQ(name, full("a.tif"));
  EXPECT_EQ(VyxFileGetNext(&request, name), 0);
  EXPECT_EQ(VyxFileGetNext(&request, name), 1);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(VyxFileGetNext(&request, name), 1);
  EXPECT_EQ(VyxFileGetDone(&request), &request);
  EXPECT_EQ(VyxFileGetNext(&request, name), 0);  // Done starts over; the list stays the caller's
  EXPECT_EQ(VyxFileGetNext(nullptr, name), 1);
  VyxFileOpenRec empty{};
  EXPECT_EQ(VyxFileGetNext(&empty, name), 1);
  EXPECT_STREQ(name, "");
}

TEST_F(OpenDialog, ALongListGrowsInStepsOf1000AndEndsInTwoZeros) {
  std::vector<std::string> made;
  for (int i = 0; i < 16; ++i) {
    std::string name = "page" + std::to_string(100 + i) + std::string(90, 'x') + ".tif";
    std::ofstream(win32::hostPath("C:\\scans\\" + name)) << "x";
    made.push_back(name);
  }
  noteFolder().click(Target::item(1178)).click(Target::item(1180));
  EXPECT_EQ(VyxFileOpenDialog(nullptr, &request), 0);
  const std::vector<std::string> got = names(request);
  ASSERT_EQ(got.size(), 18u);  // a.tif, b.tif and the sixteen
  size_t used = 0;
  for (const std::string& name : got) used += name.size() + 1;
  ASSERT_GT(used, 1000u);
  EXPECT_EQ(request.capacity % 1000, 0);
  EXPECT_GE(static_cast<size_t>(request.capacity), used + 1);
  EXPECT_LT(static_cast<size_t>(request.capacity), used + 2 + 1000);
  EXPECT_EQ(request.nameList[used], '\0');
  EXPECT_EQ(request.nameList[used - 1], '\0');
}

TEST_F(OpenDialog, CancelAnswers1WithTheResult4526) {
  driver.click(Target::item(IDCANCEL));
  EXPECT_EQ(VyxFileOpenDialog(nullptr, &request), 1);
  EXPECT_EQ(request.result, VYX_ERR_CANCEL);
  EXPECT_EQ(request.nameList, nullptr);
  EXPECT_STREQ(pattern, "*.tif");
  EXPECT_EQ(VyxFileOpenDialog(nullptr, nullptr), 1);
}

TEST(FiledialogsModule, PublishesItsExportsUnderTheirOrdinals) {
  HMODULE module = LoadLibraryA("filedialogs");
  ASSERT_NE(module, nullptr);
  const std::pair<int, const char*> table[] = {{2, "VyxFileOpenDialog"}, {3, "VyxFileSaveDialog"}, {4, "VyxFileGetInit"},
                                               {5, "VyxFileGetDone"},    {6, "VyxFileGetNext"},    {7, "FileOpenHookProc"},
                                               {8, "FileSaveHookProc"},  {9, "VyxFileSaveDocDialog"},
                                               {10, "FileSaveDocHookProc"}, {11, "FileOpenDocHookProc"},
                                               {12, "VyxFileOpenDocDialog"}, {13, "VyxFileDocNameInit"},
                                               {14, "VyxFileDocNameDone"}, {15, "VyxFileDocNameNext"}};
  for (const auto& [ordinal, name] : table) {
    FARPROC byName = GetProcAddress(module, name);
    ASSERT_NE(byName, nullptr) << name;
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(ordinal))), byName) << name;
  }
  FreeLibrary(module);
}

}  // namespace
