/*
 * Checks the help and shell calls, which are recorded for inspection instead of opening a help
 * viewer, program or browser. Each test makes calls such as WinHelpA, ShellExecuteA or
 * SHBrowseForFolderA and then compares their return values with the entries in helpShellRecord,
 * which keep the order of the calls. That record outlives a single test, so the fixture clears it
 * before and after. Paths are checked against a real temporary folder, since the answers depend on
 * what exists on disk. Folder browser answers come from a driver and must be scripted before the
 * call.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "win32/com.h"
#include "win32/errors.h"
#include "win32/module.h"
#include "win32/ui/all.h"
#include "win32/ui/driver.h"
#include "win32/ui/shell.h"

namespace {

// Supplies a folder containing one subfolder, logs, and one file, readme.txt, as the things that
// exist; other names used below are missing on purpose.
class HelpShellTest : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    win32::ui::resetHelpShellRecord();
    std::string base = std::filesystem::temp_directory_path() / "vyxshellXXXXXX";
    ASSERT_NE(::mkdtemp(base.data()), nullptr);
    char real[PATH_MAX];
    ASSERT_NE(::realpath(base.c_str(), real), nullptr);
    dir = real;
    std::filesystem::create_directory(dir + "/logs");
    std::ofstream(dir + "/readme.txt") << "x";
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    win32::ui::resetHelpShellRecord();
  }
};

TEST_F(HelpShellTest, WinHelpCallsAreRecordedWithTheirContextPairs) {
  HWND owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
  // Control id and help id alternate, and a pair of zeros ends the array. The end marker itself is
  // not recorded.
  const DWORD pairs[] = {1001, 0x20001, 1002, 0x20002, 0, 0};
  EXPECT_TRUE(WinHelpA(owner, "C:\\vyxhome\\help\\DRV.HLP", HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(pairs)));
  // Starting two entries further on skips the first pair, so a single pair is recorded.
  EXPECT_TRUE(WinHelpA(owner, "DRV.HLP", HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(pairs + 2)));
  // For HELP_CONTEXT the last argument is a plain number and not an array, so it must be kept as
  // data and not followed as a pointer.
  EXPECT_TRUE(WinHelpA(nullptr, "VYXHOME.HLP", HELP_CONTEXT, 4711));
  auto r = win32::ui::helpShellRecord();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].call, "WinHelp");
  EXPECT_EQ(r[0].hwnd, owner);
  EXPECT_EQ(r[0].file, "C:\\vyxhome\\help\\DRV.HLP");
  EXPECT_EQ(r[0].command, static_cast<UINT>(HELP_WM_HELP));
  EXPECT_EQ(r[0].pairs, (std::vector<std::pair<DWORD, DWORD>>{{1001, 0x20001}, {1002, 0x20002}}));
  EXPECT_EQ(r[1].command, static_cast<UINT>(HELP_CONTEXTMENU));
  EXPECT_EQ(r[1].pairs, (std::vector<std::pair<DWORD, DWORD>>{{1002, 0x20002}}));
  EXPECT_EQ(r[2].command, static_cast<UINT>(HELP_CONTEXT));
  EXPECT_EQ(r[2].data, 4711u);
  EXPECT_TRUE(r[2].pairs.empty());
}

TEST_F(HelpShellTest, HtmlHelpIsReachedByOrdinal14OfHhctrlOcx) {
  HMODULE hh = LoadLibraryA("hhctrl.ocx");
  ASSERT_NE(hh, nullptr);
  // An ordinal is passed in place of the name pointer, which is what MAKEINTRESOURCEA does with
  // 14.
  auto html = reinterpret_cast<HTMLHELPPROCA>(GetProcAddress(hh, MAKEINTRESOURCEA(14)));
  ASSERT_NE(html, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(html), reinterpret_cast<void*>(GetProcAddress(hh, "HtmlHelpA")));
  HWND owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x77));
  // The return value would be a help window; none is opened, so each call yields null and the
  // record is what shows it arrived.
  EXPECT_EQ(html(owner, "C:\\help\\drv.chm::/General.htm", HH_DISPLAY_TOPIC, 0), nullptr);
  // Here the data argument points to a topic name, which is recorded as text, whereas
  // HH_HELP_CONTEXT below passes a number.
  EXPECT_EQ(html(owner, "C:\\help\\drv.chm", HH_DISPLAY_TOPIC, reinterpret_cast<DWORD_PTR>("Paper.htm")), nullptr);
  EXPECT_EQ(html(owner, "files.chm", HH_HELP_CONTEXT, 2160), nullptr);
  EXPECT_EQ(html(nullptr, nullptr, HH_CLOSE_ALL, 0), nullptr);
  auto r = win32::ui::helpShellRecord();
  ASSERT_EQ(r.size(), 4u);
  for (const auto& e : r) EXPECT_EQ(e.call, "HtmlHelp");
  EXPECT_EQ(r[0].hwnd, owner);
  EXPECT_EQ(r[0].file, "C:\\help\\drv.chm::/General.htm");
  EXPECT_EQ(r[0].command, static_cast<UINT>(HH_DISPLAY_TOPIC));
  EXPECT_EQ(r[1].text, "Paper.htm");
  EXPECT_EQ(r[2].command, static_cast<UINT>(HH_HELP_CONTEXT));
  EXPECT_EQ(r[2].data, 2160u);
  EXPECT_EQ(r[3].command, static_cast<UINT>(HH_CLOSE_ALL));
  EXPECT_EQ(r[3].file, "");
  FreeLibrary(hh);
}

TEST_F(HelpShellTest, ShellExecuteRecordsAndAnswersWithoutRunningAnything) {
  struct Case {
    const char* verb;
    std::string file;
    const char* folder;
    INT_PTR answer;
  };
  // By convention a ShellExecute result above 32 means success and smaller values are error codes.
  // The code depends on how much of the path exists: a missing file in a real folder is file not
  // found, while a missing folder is path not found. The bare readme.txt succeeds because it is
  // looked up in the folder passed with it.
  const Case cases[] = {
      {"open", "http://www.example.com/support", nullptr, 42},
      {"open", "mailto:help@example.com", nullptr, 42},
      {"open", dir + "/readme.txt", nullptr, 42},
      {"explore", dir + "/logs", nullptr, 42},
      {"open", "readme.txt", dir.c_str(), 42},
      {"open", dir + "/missing.txt", nullptr, ERROR_FILE_NOT_FOUND},
      {"open", dir + "/nofolder/missing.txt", nullptr, ERROR_PATH_NOT_FOUND},
      {"open", "", nullptr, ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    HINSTANCE h = ShellExecuteA(nullptr, c.verb, c.file.c_str(), "/x", c.folder, SW_SHOWNORMAL);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(h), c.answer);
    // The newest entry belongs to the call just made; failed calls are recorded too, as the count
    // after the loop confirms.
    auto r = win32::ui::helpShellRecord().back();
    EXPECT_EQ(r.call, "ShellExecute");
    EXPECT_EQ(r.verb, c.verb);
    EXPECT_EQ(r.file, c.file);
    EXPECT_EQ(r.parameters, "/x");
    EXPECT_EQ(r.folder, c.folder ? c.folder : "");
    EXPECT_EQ(r.command, static_cast<UINT>(SW_SHOWNORMAL));
    EXPECT_EQ(r.result, c.answer);
  }
  EXPECT_EQ(win32::ui::helpShellRecord().size(), std::size(cases));
}

TEST_F(HelpShellTest, ShellExecuteExStartsNoProcess) {
  struct Case {
    std::string file;
    BOOL answer;
    INT_PTR instance;
  };
  const Case cases[] = {
      {dir + "/readme.txt", TRUE, 42},
      {dir + "/vyxelev.exe", FALSE, ERROR_FILE_NOT_FOUND},
      {dir + "/nofolder/vyxelev.exe", FALSE, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    // Asks for a process handle, yet hProcess must come back null even on success, as no process
    // was started.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = "runas";
    info.lpFile = c.file.c_str();
    info.lpParameters = "S \"C:\\X\" \"SCAN1\" \"QORB Networking Share\"";
    info.nShow = SW_HIDE;
    // A nonzero start value, so the null found later must have been written by the call.
    info.hProcess = reinterpret_cast<HANDLE>(1);
    // Cleared so that the code read after a failure can be put down to this call.
    SetLastError(0);
    EXPECT_EQ(ShellExecuteExA(&info), c.answer);
    if (!c.answer) {
      // A failure reports the same code twice, through GetLastError and in hInstApp.
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.instance));
    }
    EXPECT_EQ(reinterpret_cast<INT_PTR>(info.hInstApp), c.instance);
    EXPECT_EQ(info.hProcess, nullptr);
    auto r = win32::ui::helpShellRecord().back();
    EXPECT_EQ(r.call, "ShellExecuteEx");
    EXPECT_EQ(r.verb, "runas");
    EXPECT_EQ(r.parameters, info.lpParameters);
    EXPECT_EQ(r.data, SEE_MASK_NOCLOSEPROCESS);
    EXPECT_EQ(r.command, static_cast<UINT>(SW_HIDE));
  }
  SHELLEXECUTEINFOA wrongSize{};
  // One byte short, because the call checks cbSize before it accepts the structure.
  wrongSize.cbSize = sizeof wrongSize - 1;
  EXPECT_FALSE(ShellExecuteExA(&wrongSize));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(ShellExecuteExA(nullptr));
}

TEST_F(HelpShellTest, TheFolderBrowserTakesTheScriptsAnswers) {
  win32::ui::Driver driver;
  // Each browser call takes one answer in turn. The trailing slash of the first is dropped in the
  // result, and readme.txt is given twice to try it both without and with permission to pick
  // files.
  driver.answerFolderBrowser(dir + "/logs/")
      .cancelFolderBrowser()
      .answerFolderBrowser(dir + "/readme.txt")
      .answerFolderBrowser(dir + "/readme.txt");
  char name[260] = "unchanged";
  BROWSEINFOA bi{};
  bi.lpszTitle = "Log folder";
  bi.pszDisplayName = name;
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN;

  // The caller owns the returned list and must free it. ILFree is used for this one and
  // CoTaskMemFree for the later one, and both have to work.
  PIDLIST_ABSOLUTE list = SHBrowseForFolderA(&bi);
  ASSERT_NE(list, nullptr);
  char path[260];
  ASSERT_TRUE(SHGetPathFromIDListA(list, path));
  EXPECT_EQ(std::string(path), dir + "/logs");
  EXPECT_STREQ(name, "logs");
  ILFree(list);

  EXPECT_EQ(SHBrowseForFolderA(&bi), nullptr);  // cancelled
  EXPECT_EQ(SHBrowseForFolderA(&bi), nullptr);  // a file is not a folder
  bi.ulFlags = BIF_BROWSEINCLUDEFILES;           // files allowed
  list = SHBrowseForFolderA(&bi);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(SHGetPathFromIDListA(list, path));
  EXPECT_EQ(std::string(path), dir + "/readme.txt");
  CoTaskMemFree(list);
  EXPECT_EQ(SHBrowseForFolderA(&bi), nullptr);  // no answer left

  auto r = win32::ui::helpShellRecord();
  // Five calls give five entries, including the cancelled one and the one that found no answer.
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].call, "SHBrowseForFolder");
  EXPECT_EQ(r[0].text, "Log folder");
  EXPECT_EQ(r[0].file, dir + "/logs");
  EXPECT_FALSE(r[1].badAnswer);
  EXPECT_EQ(r[1].result, 0);
  // badAnswer separates an answer that was refused from a plain cancel, since both return null to
  // the caller.
  EXPECT_TRUE(r[2].badAnswer);
  EXPECT_EQ(r[3].result, 1);
  EXPECT_FALSE(r[4].badAnswer);
}

// The browser's callback runs as it opens (BFFM_INITIALIZED, with the
// caller's data) and may select the folder it starts in; without a callback
// or a selection it starts nowhere in particular.
TEST_F(HelpShellTest, TheFolderBrowsersCallbackChoosesItsStartFolder) {
  struct Seen {
    HWND browser = nullptr;
    UINT msg = 0;
    LPARAM data = 0;
    int calls = 0;
  };
  // Static so that the callback, a lambda that must convert to a plain function pointer, can reach
  // it without a capture. It is reset below because statics survive a repeated run of the test.
  static Seen seen;
  seen = {};
  const std::string start = dir + "/logs";
  BROWSEINFOA bi{};
  bi.ulFlags = BIF_RETURNONLYFSDIRS;
  bi.lpfn = [](HWND browser, UINT msg, LPARAM, LPARAM data) {
    // The old count is read before the assignment replaces the structure, so calls keeps adding up
    // across browsers.
    seen = {browser, msg, data, seen.calls + 1};
    // TRUE says that the data is a path string and not an item list.
    if (data) SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, data);
    return 0;
  };
  bi.lParam = reinterpret_cast<LPARAM>(start.c_str());
  win32::ui::Driver driver;
  // This covers the first call; the next two find no answer and return null as well, which is
  // enough here because the record shows the start folder.
  driver.cancelFolderBrowser();
  EXPECT_EQ(SHBrowseForFolderA(&bi), nullptr);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.msg, static_cast<UINT>(BFFM_INITIALIZED));
  EXPECT_EQ(seen.data, bi.lParam);
  EXPECT_NE(seen.browser, nullptr);
  // The handle was saved during the callback and is tested after the call, when its window must
  // already be destroyed.
  EXPECT_FALSE(IsWindow(seen.browser)) << "the browser is gone once it answered";
  bi.lParam = 0;  // the callback selects nothing
  EXPECT_EQ(SHBrowseForFolderA(&bi), nullptr);
  // The callback ran again but selected nothing, so the second entry has no start folder.
  EXPECT_EQ(seen.calls, 2);
  bi.lpfn = nullptr;
  EXPECT_EQ(SHBrowseForFolderA(&bi), nullptr);
  EXPECT_EQ(seen.calls, 2);
  const auto r = win32::ui::helpShellRecord();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].folder, start);
  EXPECT_EQ(r[1].folder, "");
  EXPECT_EQ(r[2].folder, "");
}

TEST_F(HelpShellTest, AForeignItemListHasNoPath) {
  // A list of one item of another kind, and an empty list.
  const unsigned char other[] = {10, 0, 'A', 'B', 'C', 'D', 'x', 'y', 'z', 0, 0, 0};
  // A list ends with an item of size zero, so these two bytes alone form a valid list without
  // items.
  const unsigned char empty[] = {0, 0};
  char path[260] = "unchanged";
  EXPECT_FALSE(SHGetPathFromIDListA(reinterpret_cast<PCIDLIST_ABSOLUTE>(other), path));
  // A failed conversion still writes to the buffer, leaving an empty string and not the caller's
  // old text.
  EXPECT_STREQ(path, "");
  EXPECT_FALSE(SHGetPathFromIDListA(reinterpret_cast<PCIDLIST_ABSOLUTE>(empty), path));
  EXPECT_FALSE(SHGetPathFromIDListA(nullptr, path));
}

}  // namespace
