// The document open dialog, driven as a user drives it, over the document
// types that test format libraries announce.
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
#include "qorb/rttags.h"
#include "qorb/vyx.h"
#include "win32/file.h"
#include "win32/msgbox.h"
#include "win32/path.h"
#include "win32/ui/all.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/driver.h"
#include "win32/ui/shell.h"

namespace {

using win32::ui::Target;

constexpr char kDocTitle[] = "Open Documents";
constexpr int32_t kManyFirst = 0x500000;  // "Type X"; "Type A" is kManyFirst + 23

HWND docDialog() { return win32::ui::findTopLevel(kDocTitle); }

std::vector<std::string> docNames(VyxFileOpenDocRec& r) {
  std::vector<std::string> out;
  char name[MAX_PATH];
  VyxFileDocNameInit(&r);
  while (VyxFileDocNameNext(&r, name) == 0) out.emplace_back(name);
  return out;
}

void setEdit(const char* text) { SetDlgItemTextA(docDialog(), 1152, text); }

class OpenDocDialog : public ::testing::Test {
 protected:
  win32::ui::Driver driver;
  char directory[MAX_PATH + 1] = "C:\\docs";
  VyxFileOpenDocRec request{};
  int32_t list = 0;

  void SetUp() override {
    driver.setStallGrace(20);
    resetDialogRecords();
    ASSERT_EQ(mkdir(win32::hostPath("C:\\docs").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(win32::hostPath("C:\\docs\\sub").c_str(), 0777), 0);
    for (const char* name : {"a.tif", "b.tif", "sub\\c.tif"})
      std::ofstream(win32::hostPath(std::string("C:\\docs\\") + name)) << "x";
    // fmtmany announces 24 types, fmttest one more: 25 in all.
    ASSERT_EQ(VyxtListCreate(&list), 0);
    ASSERT_EQ(VyxtListFill(list, FILEDIALOGS_FORMATS_DIR "/fmtmany"), 1);
    ASSERT_EQ(VyxtListFill(list, FMTTEST_DIR "/fmttest"), 2);
    request.title = kDocTitle;
    request.directory = directory;
    request.formatHandle = list;
  }
  // The folders and their files go with the test, so that the next test of
  // the process makes them anew.
  void TearDown() override {
    EXPECT_EQ(VyxFileDocNameDone(&request), &request);
    EXPECT_EQ(request.nameList, nullptr);
    VyxtListFree(list);
    std::error_code ignored;
    std::filesystem::remove_all(win32::hostPath("C:\\docs"), ignored);
  }
};

TEST_F(OpenDocDialog, OffersTheFirstTwentyAnnouncedTypesSortedThenAllFiles) {
  request.formatId = kManyFirst + 13;  // "Type K"
  int preselected = -1;
  driver.run([&] { preselected = static_cast<int>(SendDlgItemMessageA(docDialog(), 1136, CB_GETCURSEL, 0, 0)); });
  applib::test::picture(driver, Target::topLevel(kDocTitle), picturePath("multifileopendoc"));
  driver.select(Target::item(1136), 20).pickFiles({"a.tif"}).click(Target::item(1179)).click(Target::item(1180));
  EXPECT_EQ(VyxFileOpenDocDialog(nullptr, &request), 0);
  // Announced: X, W, ... A of fmtmany, then fmttest's "Test Raw"; the first
  // twenty are X to E, offered as E to X.
  std::string expected;
  for (char letter = 'E'; letter <= 'X'; ++letter)
    expected += std::string("Type ") + letter + " (*.t" + static_cast<char>(letter + 32) + ")|*.t" +
                static_cast<char>(letter + 32) + "|";
  expected += "All Files (*.*)|*.*";
  const auto record = win32::ui::commonDialogTranscript();
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(record[0].filter, expected);
  EXPECT_EQ(preselected, 'K' - 'E');
  EXPECT_EQ(request.result, 0);
  EXPECT_EQ(request.typeIndex, 20);
  EXPECT_EQ(request.formatId, -1);
  EXPECT_EQ(docNames(request), std::vector<std::string>{"C:\\docs\\a.tif"});
  EXPECT_STREQ(directory, "C:\\docs");
}

TEST_F(OpenDocDialog, TypedNamesFoldersAndAddressesAndThePreselectedTypeComesBack) {
  request.formatId = kManyFirst;  // "Type X", the last row but All Files
  std::vector<win32::MessageBoxRecord> boxes;
  DWORD selection = 0;
  std::string folderAfterEnter, editAfterSelect;
  win32::queueMessageBoxAnswer(IDOK);
  // Select stays disabled while nothing is chosen in the file list: Enter
  // in the edit selects a typed name.
  driver.run([] { setEdit("missing.tif"); })
      .keyOn(Target::item(1152), VK_RETURN)
      .run([&] {
        boxes = win32::messageBoxTranscript();
        selection = static_cast<DWORD>(SendDlgItemMessageA(docDialog(), 1152, EM_GETSEL, 0, 0));
        setEdit("b.tif");
      })
      .keyOn(Target::item(1152), VK_RETURN)
      .run([&] {
        char text[MAX_PATH] = "unread";
        GetDlgItemTextA(docDialog(), 1152, text, sizeof text);
        editAfterSelect = text;
        setEdit("sub");
      })
      .keyOn(Target::item(1152), VK_RETURN)
      .run([&] {
        char folder[MAX_PATH] = {};
        GetCurrentDirectoryA(sizeof folder, folder);
        folderAfterEnter = folder;
        setEdit("c.tif");
      })
      .keyOn(Target::item(1152), VK_RETURN)
      .run([] { setEdit("..\\a.tif"); })
      .keyOn(Target::item(1152), VK_RETURN)
      .run([] { setEdit("HTTP://scans.example/page.tif"); })
      .keyOn(Target::item(1152), VK_RETURN)
      .click(Target::item(1180));
  EXPECT_EQ(VyxFileOpenDocDialog(nullptr, &request), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].text, "Can't find file missing.tif.");
  EXPECT_EQ(selection, MAKELONG(0, std::strlen("missing.tif")));  // the typed text is selected
  EXPECT_EQ(editAfterSelect, "");  // a name taken leaves the edit empty
  EXPECT_EQ(folderAfterEnter, "C:\\docs\\sub");
  EXPECT_EQ(docNames(request), (std::vector<std::string>{"C:\\docs\\b.tif", "C:\\docs\\sub\\c.tif",
                                                         "C:\\docs\\sub\\..\\a.tif", "HTTP://scans.example/page.tif"}));
  EXPECT_EQ(request.typeIndex, 19);
  EXPECT_EQ(request.formatId, kManyFirst);
  EXPECT_STREQ(directory, "C:\\docs\\sub");
  // The iterator ends with 1 and an empty text; Done frees the list.
  char name[MAX_PATH] = "x";
  EXPECT_EQ(VyxFileDocNameNext(&request, name), 1);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(VyxFileDocNameDone(&request), &request);
  EXPECT_EQ(request.nameList, nullptr);
  EXPECT_EQ(request.capacity, 0);
  EXPECT_EQ(VyxFileDocNameNext(&request, name), 1);
}

TEST_F(OpenDocDialog, SelectAllAndRemoveOfSeveralSelectedNames) {
  bool okEnabled = true;
  int left = -1;
  driver.select(Target::item(1136), "All Files (*.*)")
      .click(Target::item(1178))
      .run([&] {
        HWND selected = GetDlgItem(docDialog(), 1176);
        SendMessageA(selected, LB_SETSEL, TRUE, -1);
        SendMessageA(docDialog(), WM_COMMAND, MAKEWPARAM(1176, LBN_SELCHANGE), reinterpret_cast<LPARAM>(selected));
      })
      .click(Target::item(1177))
      .run([&] {
        okEnabled = IsWindowEnabled(GetDlgItem(docDialog(), 1180));
        left = static_cast<int>(SendDlgItemMessageA(docDialog(), 1176, LB_GETCOUNT, 0, 0));
      })
      .click(Target::item(IDCANCEL));
  EXPECT_EQ(VyxFileOpenDocDialog(nullptr, &request), 1);
  EXPECT_EQ(request.result, VYX_ERR_CANCEL);
  EXPECT_EQ(left, 0);
  EXPECT_FALSE(okEnabled);
  EXPECT_EQ(request.selectedCount, 0);
  EXPECT_EQ(request.nameList, nullptr);
}

// Types are offered while the filter text (rows of name, zero, pattern,
// zero, and a final zero) stays below 509 bytes: the first row that would
// reach 509 is left out with every row after it, and "All Files" comes only
// when it still fits.
TEST_F(OpenDocDialog, TheFilterTextStaysBelow509Bytes) {
  struct Case {
    const char* library;
    bool shortRow;  // the row that brings the text to 508 or 509 bytes
    bool allFiles;
    size_t bytes;
  } cases[] = {{"/fmtmany508", true, false, 508}, {"/fmtmany509", false, true, 501}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    resetDialogRecords();
    int32_t edge = 0;
    ASSERT_EQ(VyxtListCreate(&edge), 0);
    ASSERT_EQ(VyxtListFill(edge, (std::string(FILEDIALOGS_FORMATS_DIR) + c.library).c_str()), 1);
    request.formatHandle = edge;
    int offered = -1;
    driver.run([&] { offered = static_cast<int>(SendDlgItemMessageA(docDialog(), 1136, CB_GETCOUNT, 0, 0)); })
        .click(Target::item(IDCANCEL));
    EXPECT_EQ(VyxFileOpenDocDialog(nullptr, &request), 1);
    VyxtListFree(edge);
    std::vector<std::string> names;
    for (char digit = '1'; digit <= '6'; ++digit) {
      std::string name = std::string("Long Type ") + digit + " ";
      name.resize(73, 'x');
      names.push_back(name + "|*.lg" + digit);
    }
    if (c.shortRow) names.push_back(std::string("Short Type ").append(508 - 480 - 6 - 1 - 11, 's') + "|*.st");
    if (c.allFiles) names.push_back("All Files (*.*)|*.*");
    std::string expected;
    for (const std::string& row : names) expected += (expected.empty() ? "" : "|") + row;
    const auto record = win32::ui::commonDialogTranscript();
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].filter, expected);
    // The text as given: each '|' a zero, then the last row's zero and the final one.
    EXPECT_EQ(record[0].filter.size() + 2, c.bytes);
    EXPECT_EQ(offered, static_cast<int>(names.size()));
  }
  request.formatHandle = list;
}

// A name list that cannot grow: the box says so under the request's title,
// the result is -4500 with no list, and the dialog stays open for another
// try.
TEST_F(OpenDocDialog, ANameListThatCannotGrowReportsOutOfMemoryAndTheDialogStays) {
  // Six addresses of 200 characters: more than the list's first 1000 bytes.
  std::vector<std::string> addresses;
  for (char c = 'a'; c <= 'f'; ++c) addresses.push_back("http://scans.example/" + std::string(179, c));
  for (const std::string& address : addresses)
    driver.run([address] { setEdit(address.c_str()); }).keyOn(Target::item(1152), VK_RETURN);
  int32_t result = 1;
  bool open = false;
  char* names = reinterpret_cast<char*>(1);
  win32::queueMessageBoxAnswer(IDOK);
  // The list's first block is given; its growth fails.
  driver.run([] { VyxdTestFailAlloc(2); })
      .click(Target::item(1180))
      .run([&] {
        VyxdTestFailAlloc(0);
        result = request.result;
        names = request.nameList;
        open = docDialog() != nullptr;
      })
      .click(Target::item(1180));
  EXPECT_EQ(VyxFileOpenDocDialog(nullptr, &request), 0);
  EXPECT_EQ(result, VYX_ERR_NOMEMORY);
  EXPECT_EQ(names, nullptr);
  EXPECT_TRUE(open);
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kDocTitle);
  EXPECT_EQ(boxes[0].text, "Out of memory; file list may be too long (64K maximum).");
  // The second OK had memory: the whole list, grown once.
  EXPECT_EQ(request.result, 0);
  EXPECT_EQ(request.capacity, 2000);
  EXPECT_EQ(docNames(request), addresses);
}

TEST_F(OpenDocDialog, HelpOpensWinHelpForHlpFilesAndHtmlHelpForOthers) {
  struct Case {
    const char* file;
    int32_t context;
    const char* call;
    const char* shown;
    UINT command;
    ULONG_PTR data;
  };
  const Case cases[] = {
      {"C:\\help\\scan.hlp", 42, "WinHelp", "C:\\help\\scan.hlp", HELP_CONTEXT, 42},
      {"C:\\help\\scan.HLP", 43, "HtmlHelp", "C:\\help\\scan.HLP", HH_HELP_CONTEXT, 43},  // ".hlp" exactly
      {"C:\\help\\scan.chm", 44, "HtmlHelp", "C:\\help\\scan.chm", HH_HELP_CONTEXT, 44},
      {nullptr, 45, "WinHelp", "VYXHOME.HLP", HELP_CONTEXT, 0},
  };
  for (const Case& c : cases) {
    win32::ui::resetHelpShellRecord();
    request.helpFile = c.file;
    request.helpContext = c.context;
    driver.click(Target::item(1038)).click(Target::item(IDCANCEL));
    EXPECT_EQ(VyxFileOpenDocDialog(nullptr, &request), 1);
    const auto calls = win32::ui::helpShellRecord();
    ASSERT_EQ(calls.size(), 1u) << c.shown;
    EXPECT_EQ(calls[0].call, c.call);
    EXPECT_EQ(calls[0].file, c.shown);
    EXPECT_EQ(calls[0].command, c.command);
    EXPECT_EQ(calls[0].data, c.data);
  }
}

}  // namespace
