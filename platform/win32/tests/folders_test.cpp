/*
 * Checks how Windows folder ids and directory calls map onto a directory tree on a POSIX file
 * system. Expected paths are spelled relative to a Scratch directory, so useAsRoot has to run
 * before the first lookup in the tests that resolve ids. The same folders are asked for through
 * the CSIDL calls, the known-folder ids and the win32 helpers, in narrow and wide form, and the
 * answers have to agree. Environment variables and the failure set by failFolderLookup outlast a
 * single call, so tests that change them also undo changes that would mislead later lookups.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "scratch.h"
#include "win32/folders.h"
#include "win32/system.h"
#include "win32/utf.h"

namespace {

// stat follows links, so a link to a folder counts as a folder here; a path that does not exist
// gives false.
bool isFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Expected profile paths use the name GetUserNameA reports, so the tests hold for whichever
// account runs them. A failed call gives an empty name.
std::string user() {
  char name[256];
  DWORD size = sizeof name;
  return GetUserNameA(name, &size) ? name : "";
}

TEST(Folders, SpecialFoldersMapUnderTheRoot) {
  Scratch dir;
  dir.useAsRoot();
  std::string profile = "users/" + user();
  struct Case {
    int csidl;
    std::string relative;
  } cases[] = {
      {CSIDL_WINDOWS, "windows"},
      {CSIDL_SYSTEM, "windows/system32"},
      {CSIDL_COMMON_APPDATA, "programdata"},
      {CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, "programdata"},
      {CSIDL_APPDATA, profile + "/appdata/roaming"},
      {CSIDL_LOCAL_APPDATA, profile + "/appdata/local"},
      {CSIDL_PERSONAL, profile + "/documents"},
      {CSIDL_DESKTOP, profile + "/desktop"},
      {CSIDL_PROFILE, profile},
      {CSIDL_PROGRAM_FILES, "program files"},
      {CSIDL_COMMON_DOCUMENTS, "users/public/documents"},
  };
  // One row drives three calls: the narrow lookup is compared with the table, then the BOOL
  // variant and the wide variant are compared with the narrow result. The row with
  // CSIDL_FLAG_CREATE expects the same path as the plain id, so the flag must not take part in
  // choosing the folder.
  for (const auto& c : cases) {
    char path[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathA(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, path), S_OK) << c.csidl;
    EXPECT_EQ(std::string(path), dir / c.relative) << c.csidl;
    // The path has to exist as a folder once the lookup has returned; a correct string alone is
    // not enough.
    EXPECT_TRUE(isFolder(path)) << path;
    char special[MAX_PATH];
    EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, special, c.csidl, FALSE));
    EXPECT_STREQ(special, path);
    char16_t wide[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathW(nullptr, c.csidl, nullptr, 0, wide), S_OK);
    EXPECT_EQ(win32::toUtf8(wide), std::string(path));
  }
  char path[MAX_PATH] = "x";
  // An id with no mapping fails in each API's own way: an HRESULT from one call, FALSE from the
  // other.
  EXPECT_EQ(SHGetFolderPathA(nullptr, 0x3F, nullptr, 0, path), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, 0x3F, FALSE));
}

TEST(Folders, ATestCanMakeOneFolderUnobtainable) {
  Scratch dir;
  dir.useAsRoot();
  // The failure is registered with the create flag but looked up without it below, so the two must
  // match on the folder id alone.
  win32::failFolderLookup(CSIDL_APPDATA | CSIDL_FLAG_CREATE);
  // The buffer starts as "x" so that the empty string expected below proves the failing call
  // cleared it.
  char path[MAX_PATH] = "x";
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, path), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_STREQ(path, "");
  EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_APPDATA, FALSE));
  EXPECT_EQ(win32::specialFolder(CSIDL_APPDATA), "");
  PWSTR known = nullptr;
  // Failing the CSIDL must also fail the known-folder id that names the same folder, otherwise
  // code using the newer call would escape the simulated error.
  EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(known, nullptr);
  // The other folders stay.
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, path), S_OK);
  EXPECT_EQ(std::string(path), dir / ("users/" + user() + "/appdata/local"));
  // Passing -1 ends the simulated failure, and the lookup that failed above works again. Without
  // this reset the failure would carry over into later tests.
  win32::failFolderLookup(-1);
  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, path), S_OK);
  EXPECT_EQ(std::string(path), dir / ("users/" + user() + "/appdata/roaming"));
}

TEST(Folders, KnownFolderIdsOfThePathExpander) {
  Scratch dir;
  dir.useAsRoot();
  std::string profile = "users/" + user();
  struct Case {
    const KNOWNFOLDERID* id;
    std::string relative;  // empty: no such folder here
  } cases[] = {
      {&FOLDERID_Desktop, profile + "/desktop"},
      {&FOLDERID_Documents, profile + "/documents"},
      {&FOLDERID_RoamingAppData, profile + "/appdata/roaming"},
      {&FOLDERID_LocalAppDataLow, profile + "/appdata/locallow"},
      {&FOLDERID_Programs, profile + "/appdata/roaming/microsoft/windows/start menu/programs"},
      {&FOLDERID_ProgramData, "programdata"},
      {&FOLDERID_Windows, "windows"},
      {&FOLDERID_System, "windows/system32"},
      {&FOLDERID_SystemX86, "windows/system32"},
      {&FOLDERID_ProgramFiles, "program files"},
      {&FOLDERID_ProgramFilesX86, "program files"},
      {&FOLDERID_ProgramFilesCommonX86, "program files/common files"},
      {&FOLDERID_UserProfiles, "users"},
      {&FOLDERID_PublicDownloads, "users/public/downloads"},
      {&FOLDERID_ResourceDir, "windows/resources"},
      {&FOLDERID_ProgramFilesX64, ""},
      {&FOLDERID_ProgramFilesCommonX64, ""},
  };
  for (const auto& c : cases) {
    // A non-null starting value makes the null check on the failing rows meaningful: the call
    // itself has to overwrite the pointer.
    PWSTR path = reinterpret_cast<PWSTR>(1);
    HRESULT hr = SHGetKnownFolderPath(*c.id, 0, nullptr, &path);
    if (c.relative.empty()) {
      EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
      EXPECT_EQ(path, nullptr);
      continue;
    }
    // A fatal check, because the lines below read the returned string and free it.
    ASSERT_EQ(hr, S_OK) << c.relative;
    EXPECT_EQ(win32::toUtf8(path), dir / c.relative);
    // The caller owns the string of a successful lookup and releases it with CoTaskMemFree; the
    // failing rows leave nothing to free.
    CoTaskMemFree(path);
  }
  // The runtime-folder marker of the path expander is no known folder.
  const KNOWNFOLDERID marker = {0xA112DBA8, 0x47ED, 0x41D4, {0xA0, 0x0C, 0x77, 0x9F, 0x0E, 0x8A, 0x9D, 0xF3}};
  PWSTR path = nullptr;
  EXPECT_EQ(SHGetKnownFolderPath(marker, 0, nullptr, &path), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(path, nullptr);
  // The ids are the Windows values (spot checks of the byte layout).
  EXPECT_EQ(FOLDERID_Windows.Data1, 0xF38BF404u);
  // Data1 is the first field of the id and Data4[7] its last byte, so the two checks touch both
  // ends of the structure.
  EXPECT_EQ(FOLDERID_ProgramData.Data4[7], 0x97);
}

TEST(Folders, WindowsAndSystemFoldersAnswerSizes) {
  Scratch dir;
  dir.useAsRoot();
  std::string windows = dir / "windows";
  char buffer[MAX_PATH];
  EXPECT_EQ(GetWindowsDirectoryA(buffer, MAX_PATH), windows.size());
  EXPECT_EQ(std::string(buffer), windows);
  // Success returns the length without the terminator, while a short buffer returns the length
  // with it. For a path of 20 characters that means 20 and 21, which lets a caller tell the two
  // apart.
  EXPECT_EQ(GetWindowsDirectoryA(buffer, 4), windows.size() + 1) << "too small: the size needed";
  // The boundary case: a buffer of exactly the path's length holds the characters but not the
  // terminator, so it still counts as too small.
  EXPECT_EQ(GetWindowsDirectoryA(buffer, static_cast<UINT>(windows.size())), windows.size() + 1);
  EXPECT_EQ(GetSystemDirectoryA(buffer, MAX_PATH), (dir / "windows/system32").size());
  char16_t wide[MAX_PATH];
  EXPECT_EQ(GetWindowsDirectoryW(wide, MAX_PATH), windows.size());
  EXPECT_EQ(win32::toUtf8(wide), windows);
}

TEST(Folders, RootComesFromTheEnvironment) {
  Scratch dir;
  dir.useAsRoot();
  EXPECT_EQ(win32::folderRoot(), dir.path());
  // Without VYX_ROOT: the XDG data folder, and roaming data under XDG_CONFIG_HOME.
  unsetenv("VYX_ROOT");
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  EXPECT_EQ(win32::folderRoot(), dir / "data/vyxscan");
  // This test does not set XDG_CONFIG_HOME itself, so the expectation relies on the variable
  // already pointing at the scratch config folder.
  EXPECT_EQ(win32::specialFolder(CSIDL_APPDATA), dir / "config/vyxscan");
  EXPECT_EQ(win32::specialFolder(CSIDL_COMMON_APPDATA), dir / "data/vyxscan/programdata");
  EXPECT_EQ(win32::tempFolder(), dir / "data/vyxscan/temp");
  // The environment belongs to the whole process; a leftover value would steer later lookups into
  // this test's directory.
  unsetenv("XDG_DATA_HOME");
}

}  // namespace

// A user without a home gets a private folder of their own under the
// temporary folder, never the shared folder itself, nor a folder or link
// another user placed at the name first.
TEST(Folders, AHomeOfOnesOwnWhenThereIsNone) {
  const std::string uid = std::to_string(geteuid());
  // The before text selects what is put at the name ahead of the call, and used says whether the
  // call should accept it or return an empty string.
  struct Case {
    const char* what;
    const char* before;  // "", "open folder", "link", "file"
    bool used;
  } cases[] = {
      {"nothing at the name", "", true},
      {"a folder of ours open to others", "open folder", true},
      {"a link to another folder", "link", false},
      {"a file", "file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each row keeps the folder, link or file of one row from being found by
    // the next.
    Scratch dir;
    const std::string name = dir.path() + "/vyx-home-" + uid;
    const std::string elsewhere = dir.path() + "/elsewhere";
    mkdir(elsewhere.c_str(), 0755);
    const std::string before = c.before;
    if (before == "open folder") {
      ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
      // mkdir filters its mode through the umask, which could already have removed the group and
      // other bits. chmod sets them regardless, so the row really starts from an open folder.
      chmod(name.c_str(), 0755);
    } else if (before == "link") {
      ASSERT_EQ(symlink(elsewhere.c_str(), name.c_str()), 0);
    } else if (before == "file") {
      Scratch::write(name, "x");
    }
    const std::string home = win32::privateHomeUnder(dir.path());
    struct stat st {};
    if (c.used) {
      EXPECT_EQ(home, name);
      // lstat looks at the name itself, so a link to a folder would fail the next check instead of
      // passing as one.
      ASSERT_EQ(lstat(name.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      // The folder that began as 0755 must come back as 0700: reusing an existing folder includes
      // closing it to others.
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    } else {
      EXPECT_EQ(home, "");
    }
    ASSERT_EQ(stat(elsewhere.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);  // a link's target is left alone
  }
}
