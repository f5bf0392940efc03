/*
 * Checks the Win32 file, folder, search and path calls against a POSIX file system. Tests that
 * touch the disk work in a Scratch folder, act through the Win32 names and then look at the host's
 * side with stat or the Scratch helpers, so a wrong answer and a wrong effect both show. Much of
 * it is tables of cases run by one loop. The last error is part of the contract and is read right
 * after the call it belongs to, before another call can replace it. Tests that use drive letters
 * or root names call useAsRoot() first.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scratch.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/handle.h"
#include "win32/path.h"

namespace {

// Grants other handles every kind of access, so that a refusal in a test using it comes from
// something other than this handle's share mode.
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open(const std::string& name, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0) {
  return CreateFileA(name.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

// Reads from the handle's current position, not from the start of the file. A successful read of 0
// bytes ends the loop, and so does a failed read, so the result alone does not tell the two apart.
std::string readAll(HANDLE h) {
  std::string out;
  char chunk[7];
  DWORD got = 0;
  while (ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got) out.append(chunk, got);
  return out;
}

// A link at the name whose target is missing: every creating open answers
// an error and creates nothing; a link that resolves opens its target.
TEST(File, LinksAtACreatedName) {
  Scratch dir;
  const std::string target = dir / "missing";
  const std::string link = dir / "link";
  // Made while the target is missing, so the link dangles. It stays so for the whole table,
  // because no case may create the target.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  struct Case {
    DWORD disposition;
    DWORD error;
  } cases[] = {
      {CREATE_NEW, ERROR_CANT_RESOLVE_FILENAME},
      {CREATE_ALWAYS, ERROR_CANT_RESOLVE_FILENAME},
      {OPEN_ALWAYS, ERROR_CANT_RESOLVE_FILENAME},
      {OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disposition);
    HANDLE h = open(link, GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    struct stat st;
    // stat goes by the target's own name, so a file created through the link would be found here
    // even though the open reported an error.
    EXPECT_NE(stat(target.c_str(), &st), 0) << "the link's target is not created";
  }
  // Once the target exists the link opens it, for reading and writing.
  Scratch::write(target, "old");
  HANDLE h = open(link, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // OPEN_ALWAYS succeeds and still sets this error to say that the file was there before. It is
  // checked before readAll(), whose calls may set the last error themselves.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(readAll(h), "old");
  EXPECT_TRUE(CloseHandle(h));
}

TEST(File, DispositionsCreateOpenAndTruncateAsWindows) {
  struct Case {
    DWORD disposition;
    bool existsBefore;
    bool opens;
    DWORD error;  // last error, also after a successful open
    std::string contentAfter;
  } cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, ""},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, ""},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  Scratch dir;
  int i = 0;
  for (const auto& c : cases) {
    // A fresh name for each case, so the file left by one disposition cannot decide the result of
    // the next.
    std::string name = dir / ("f" + std::to_string(i++));
    if (c.existsBefore) Scratch::write(name, "old");
    // A value that no case expects. Successful opens must replace it, with ERROR_SUCCESS or
    // ERROR_ALREADY_EXISTS, so a layer that sets the error just on failure would not pass.
    SetLastError(12345);
    HANDLE h = open(name, GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << "disposition " << c.disposition << " exists " << c.existsBefore;
    EXPECT_EQ(GetLastError(), c.error) << "disposition " << c.disposition << " exists " << c.existsBefore;
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    }
    // A refused open must neither create a missing file nor remove an existing one.
    EXPECT_EQ(Scratch::exists(name), c.opens || c.existsBefore);
    if (Scratch::exists(name)) {
      // An old file opened by CREATE_ALWAYS or TRUNCATE_EXISTING is empty here, while a refused
      // CREATE_NEW leaves "old" in place.
      EXPECT_EQ(Scratch::read(name), c.contentAfter);
    }
  }
  SetLastError(0);
  // A missing folder on the way gives a different error from a missing file at the end of the
  // path.
  EXPECT_EQ(open(dir / "missing/x", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // The path names a folder, which a plain open refuses even for reading and with full sharing.
  EXPECT_EQ(open(dir.path(), GENERIC_READ, kShareAll, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(File, ReadsWritesSeeksAndSizes) {
  Scratch dir;
  HANDLE h = open(dir / "data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(h, "hello world", 11, &done, nullptr));
  EXPECT_EQ(done, 11u);
  // Starts as 7 so that the check below proves the call stores the high half, even when it is 0.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 11u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
  EXPECT_EQ(readAll(h), "world");
  // Trace of the position: 5 back from the end of 11 bytes is 6, and 1 back from there is 5.
  // SetEndOfFile then cuts the file at 5, which leaves "hello".
  EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_CURRENT), 5u);
  EXPECT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 5u);
  // Reading at the end answers TRUE with 0 bytes.
  char byte;
  EXPECT_TRUE(ReadFile(h, &byte, 1, &done, nullptr));
  EXPECT_EQ(done, 0u);
  SetLastError(0);
  // A seek to before the start fails and reports its own error, not a general bad parameter.
  EXPECT_EQ(SetFilePointer(h, -10, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  LARGE_INTEGER far, pos;
  // 4 GiB, the first offset that does not fit in 32 bits. Moving there is allowed past the end and
  // does not grow the file, as the five bytes read back at the end show.
  far.QuadPart = 0x100000000LL;
  EXPECT_TRUE(SetFilePointerEx(h, far, &pos, FILE_BEGIN));
  EXPECT_EQ(pos.QuadPart, 0x100000000LL);
  // A write through an OVERLAPPED record goes to its offset.
  OVERLAPPED at = {};
  at.Offset = 1;
  // Overwrites bytes 1 and 2 although the file pointer stands at 4 GiB: "hello" becomes "hELlo".
  EXPECT_TRUE(WriteFile(h, "EL", 2, &done, &at));
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(Scratch::read(dir / "data.bin"), "hELlo");

  // Access is checked per handle.
  h = open(dir / "data.bin", GENERIC_READ, kShareAll, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WriteFile(h, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(CloseHandle(h));
  // The handle was closed on the line before, so this must fail as an invalid handle and not as a
  // refused access.
  EXPECT_FALSE(ReadFile(h, &byte, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(File, ShareModesAreCheckedBetweenHandles) {
  // An open passes when each side's access is covered by the other side's share mode. In the
  // second row the newcomer wants to write while the first handle shares reading alone, so it is
  // refused.
  struct Case {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
  } cases[] = {
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},  // second must share write
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {GENERIC_READ | GENERIC_WRITE, 0, GENERIC_READ, kShareAll, false},
      {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
  };
  Scratch dir;
  std::string name = dir / "shared.log";
  Scratch::write(name, "x");
  for (const auto& c : cases) {
    // Must succeed in every row, because both handles of the row before are closed by then. A
    // handle left open would make later rows fail for the wrong reason.
    HANDLE a = open(name, c.firstAccess, c.firstShare, OPEN_EXISTING);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    HANDLE b = open(name, c.secondAccess, c.secondShare, OPEN_EXISTING);
    EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.secondOpens);
    if (b == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    } else {
      CloseHandle(b);
    }
    CloseHandle(a);
  }
  // Deleting needs FILE_SHARE_DELETE from every open handle.
  HANDLE a = open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_FALSE(DeleteFileA(name.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(a);
  a = open(name, GENERIC_READ, kShareAll, OPEN_EXISTING);
  // The delete succeeds while the handle is still open, since that handle shares deletion.
  EXPECT_TRUE(DeleteFileA(name.c_str()));
  CloseHandle(a);
  // Delete on close.
  a = open(dir / "temp.tmp", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  // The file is there for as long as its handle is open; closing the handle is what removes it.
  EXPECT_TRUE(Scratch::exists(dir / "temp.tmp"));
  CloseHandle(a);
  EXPECT_FALSE(Scratch::exists(dir / "temp.tmp"));
}

// Runs for every user, root included: the layer enforces the attribute.
TEST(File, ReadOnlyAttributeIsEnforcedByTheLayer) {
  Scratch dir;
  std::string name = dir / "locked.qrp", other = dir / "other.qrp";
  Scratch::write(name, "keep");
  Scratch::write(other, "other");
  // FILE_ATTRIBUTE_NORMAL stands for the absence of other attributes, so it is answered alone.
  EXPECT_EQ(GetFileAttributesA(name.c_str()), FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA(name.c_str()), FILE_ATTRIBUTE_READONLY);
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  // 0222 covers the write bits of owner, group and others, and all three must be cleared.
  EXPECT_EQ(st.st_mode & 0222, 0u) << "kept as the file's write bits";

  // Cleared before each attempt, because the same error is expected five times and one left over
  // from the attempt before would hide a call that sets none.
  SetLastError(0);
  HANDLE w = open(name, GENERIC_WRITE, kShareAll, OPEN_EXISTING);
  EXPECT_EQ(w, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SetLastError(0);
  // Asks for reading alone, yet CREATE_ALWAYS would empty the file, so it counts as a change and
  // is refused.
  EXPECT_EQ(open(name, GENERIC_READ, kShareAll, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SetLastError(0);
  EXPECT_FALSE(DeleteFileA(name.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SetLastError(0);
  EXPECT_FALSE(CopyFileA(other.c_str(), name.c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  SetLastError(0);
  EXPECT_FALSE(MoveFileExA(other.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // None of the five refused calls, two opens, a delete, a copy and a move, may have touched the
  // content.
  EXPECT_EQ(Scratch::read(name), "keep");

  // Reading is allowed, and a copy keeps the attribute.
  HANDLE r = open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(r, INVALID_HANDLE_VALUE);
  EXPECT_EQ(readAll(r), "keep");
  CloseHandle(r);
  EXPECT_TRUE(CopyFileA(name.c_str(), (dir / "copy.qrp").c_str(), TRUE));
  EXPECT_EQ(GetFileAttributesA((dir / "copy.qrp").c_str()), FILE_ATTRIBUTE_READONLY);

  // Must come before the delete, which a read-only file refuses, as shown above.
  ASSERT_TRUE(SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA(name.c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(DeleteFileA(name.c_str()));
  EXPECT_EQ(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesA(dir.path().c_str()), FILE_ATTRIBUTE_DIRECTORY);
}

// The hidden attribute stays with the file, alone or with read-only, is
// seen by the find functions and cleared like any other.
TEST(File, HiddenAttribute) {
  Scratch dir;
  std::string name = dir / "secret.qrp";
  Scratch::write(name, "keep");
  ASSERT_TRUE(SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetFileAttributesA(name.c_str()), FILE_ATTRIBUTE_HIDDEN);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir / "*.qrp").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // The search has to report the same attribute as GetFileAttributesA, and a hidden file is still
  // listed.
  EXPECT_EQ(found.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN);
  FindClose(search);
  HANDLE w = open(name, GENERIC_WRITE, kShareAll, OPEN_EXISTING);
  EXPECT_NE(w, INVALID_HANDLE_VALUE) << "hidden is not read-only";
  CloseHandle(w);

  ASSERT_TRUE(SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA(name.c_str()), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  // Setting attributes replaces the whole set and does not add to it: hidden goes away here
  // because it is not named.
  ASSERT_TRUE(SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA(name.c_str()), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_HIDDEN));
  // Clears the attribute when hidden is the one that is set; the content read below must have
  // survived all the changes.
  ASSERT_TRUE(SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA(name.c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(Scratch::read(name), "keep");
}

TEST(File, FoldersCopiesAndMovesAnswerWindowsErrors) {
  Scratch dir;
  std::string sub = dir / "Sub";
  EXPECT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA(sub.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // The parent folder "a" does not exist. One call makes one level, so this is a path error.
  EXPECT_FALSE(CreateDirectoryA((dir / "a\\b").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  Scratch::write(sub + "/f.txt", "1");
  EXPECT_FALSE(RemoveDirectoryA(sub.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(RemoveDirectoryA((sub + "/f.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  // A folder is there under this name, but the file call refuses it with access denied instead of
  // saying that it was not found.
  EXPECT_FALSE(DeleteFileA(sub.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFileA((dir / "none").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA((dir / "none/x").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  std::string a = sub + "/f.txt", b = dir / "g.txt";
  EXPECT_TRUE(CopyFileA(a.c_str(), b.c_str(), TRUE));
  EXPECT_EQ(Scratch::read(b), "1");
  // Gives the source a new content, so that the checks below can tell a refused copy ("1" stays)
  // from one that replaced the file ("2").
  Scratch::write(a, "2");
  // The last argument TRUE means fail if the target exists.
  EXPECT_FALSE(CopyFileA(a.c_str(), b.c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(Scratch::read(b), "1");
  EXPECT_TRUE(CopyFileA(a.c_str(), b.c_str(), FALSE));
  EXPECT_EQ(Scratch::read(b), "2");
  EXPECT_FALSE(CopyFileA((dir / "none").c_str(), b.c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  std::string c = dir / "h.txt";
  EXPECT_TRUE(MoveFileA(b.c_str(), c.c_str()));
  EXPECT_FALSE(Scratch::exists(b));
  // A plain move does not replace an existing target; the next move needs
  // MOVEFILE_REPLACE_EXISTING to do it.
  EXPECT_FALSE(MoveFileA(a.c_str(), c.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileExA(a.c_str(), c.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Scratch::read(c), "2");
  // Works now because the move above took the last file out of the folder.
  EXPECT_TRUE(RemoveDirectoryA(sub.c_str()));
}

TEST(File, WindowsNamesFindHostFilesWithoutRegardToCase) {
  Scratch dir;
  // Made through the host, so the exact spelling on disk is known and any other spelling has to be
  // found by the layer.
  ASSERT_EQ(mkdir((dir / "QORB Drivers").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir / "QORB Drivers/Presets").c_str(), 0777), 0);
  Scratch::write(dir / "QORB Drivers/Presets/Default.QRP", "preset");
  struct Case {
    std::string name;
    std::string host;  // what hostPath answers
  } cases[] = {
      {dir.path() + "\\qorb drivers\\PRESETS\\default.qrp", dir / "QORB Drivers/Presets/Default.QRP"},
      {dir.path() + "/QORB DRIVERS//presets/DEFAULT.qrp", dir / "QORB Drivers/Presets/Default.QRP"},
      {dir.path() + "\\qorb drivers\\new.qrp", dir / "QORB Drivers/new.qrp"},  // new file, existing folder
      {dir.path() + "\\missing\\Sub\\X", dir / "missing/Sub/X"},
      // A missing file where every folder is written as it is; a missing
      // file below a folder written in another case; "." and ".." on the way.
      {dir.path() + "\\QORB Drivers\\Presets\\New.qrp", dir / "QORB Drivers/Presets/New.qrp"},
      {dir.path() + "\\QORB Drivers\\presets\\New.qrp", dir / "QORB Drivers/Presets/New.qrp"},
      {dir.path() + "/QORB Drivers/Presets/../presets/./default.QRP",
       dir / "QORB Drivers/Presets/../Presets/./Default.QRP"},
      {dir.path() + "/qorb drivers/gone/../Presets/default.qrp", dir / "QORB Drivers/gone/../Presets/default.qrp"},
      {"relative\\name.txt", "relative/name.txt"},
  };
  // Parts that exist get the spelling they have on disk, and the first missing part and what
  // follows it stay as written. So "qorb drivers" is corrected, but after "gone" the name
  // "default.qrp" keeps its small letters although a matching file exists.
  for (const auto& c : cases) EXPECT_EQ(win32::hostPath(c.name), c.host) << c.name;
  // The UTF-16 overload must answer the same kind of host path, with the separators turned.
  EXPECT_EQ(win32::hostPath(std::u16string(u"relative\\x")), "relative/x");

  HANDLE h = open(dir.path() + "\\QORB drivers\\presets\\DEFAULT.QRP", GENERIC_READ, kShareAll, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(readAll(h), "preset");
  CloseHandle(h);
  // A new file lands in the existing folder, not in a second one.
  h = open(dir.path() + "\\qorb DRIVERS\\presets\\New.QRP", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // Checked with the host's exact spelling, which fails if the open made a second folder named
  // "qorb DRIVERS".
  EXPECT_TRUE(Scratch::exists(dir / "QORB Drivers/Presets/New.QRP"));
  EXPECT_TRUE(PathFileExistsA((dir.path() + "\\qorb drivers\\presets\\new.qrp").c_str()));
  EXPECT_TRUE(PathIsDirectoryA((dir.path() + "\\Qorb Drivers").c_str()));
  // The name exists, as the check two lines up shows, but it is a file.
  EXPECT_FALSE(PathIsDirectoryA((dir.path() + "\\Qorb Drivers\\Presets\\new.qrp").c_str()));
}

TEST(File, DriveLettersAndRootNamesMapUnderTheFolderRoot) {
  Scratch dir;
  dir.useAsRoot();
  ASSERT_EQ(mkdir((dir / "ProgramData").c_str(), 0777), 0);
  // The drive letter is dropped: names on C: and d: lead to the same folder, and the parts below
  // it are still matched without regard to case.
  EXPECT_EQ(win32::hostPath("C:\\PROGRAMDATA\\x.xml"), dir / "ProgramData/x.xml");
  EXPECT_EQ(win32::hostPath("d:/programdata"), dir / "ProgramData");
  EXPECT_EQ(win32::hostPath("\\qorb.log"), dir / "qorb.log");
  // Server and share become ordinary folders below "unc", which keeps them apart from names on a
  // drive.
  EXPECT_EQ(win32::hostPath("\\\\host\\share\\vyxnets.ini"), dir / "unc/host/share/vyxnets.ini");
}

// The current folder, which the file dialogs move, in Windows form.
TEST(File, TheCurrentFolderInWindowsForm) {
  Scratch dir;
  dir.useAsRoot();
  char before[4096];
  // The current folder belongs to the whole process, so it is kept here and put back at the end
  // for the tests that follow.
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(mkdir((dir / "scans").c_str(), 0777), 0);
  // The share must exist as a host folder, because only an existing folder can become the current
  // one.
  ASSERT_EQ(mkdir((dir / "unc").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir / "unc/host").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir / "unc/host/share").c_str(), 0777), 0);
  struct Case {
    const char* set;
    const char* get;
  } cases[] = {
      {"C:\\scans", "C:\\scans"},
      {"C:\\", "C:\\"},
      {"\\\\host\\share", "\\\\host\\share"},
  };
  char folder[MAX_PATH];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    ASSERT_TRUE(SetCurrentDirectoryA(c.set));
    // On success the answer is the length without the terminator, unlike the answer for a short
    // buffer further down, which counts it.
    EXPECT_EQ(GetCurrentDirectoryA(sizeof folder, folder), std::strlen(c.get));
    EXPECT_STREQ(folder, c.get);
  }
  // A host folder outside the root, and a buffer too small.
  ASSERT_TRUE(SetCurrentDirectoryA("/"));
  // The root of the host has no Windows form below the mapped folder, so it comes back as the host
  // writes it.
  EXPECT_EQ(GetCurrentDirectoryA(sizeof folder, folder), 1u);
  EXPECT_STREQ(folder, "/");
  // Set by its host path this time; the size answered next is that of the Windows form all the
  // same.
  ASSERT_TRUE(SetCurrentDirectoryA((dir / "scans").c_str()));
  EXPECT_EQ(GetCurrentDirectoryA(3, folder), 9u);  // "C:\scans" and its terminator
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\missing"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(chdir(before), 0);
}

// "." and ".." of a Windows path resolve as Windows resolves them, never
// above the drive's root or the share: no Windows name leaves the folder it
// is mapped to.
TEST(File, DotNamesNeverClimbAboveTheMappedRoot) {
  Scratch dir;
  dir.useAsRoot();
  struct Case {
    const char* name;
    std::string host;
  } cases[] = {
      {"C:\\..\\..\\..\\etc\\hostname", dir / "etc/hostname"},
      {"c:/../etc/passwd", dir / "etc/passwd"},
      {"C:..\\..\\x", dir / "x"},
      {"C:\\a\\.\\b\\..\\c", dir / "a/c"},
      {"\\..\\..\\etc", dir / "etc"},
      {"\\\\host\\share\\..\\..\\..\\x", dir / "unc/host/share/x"},
      {"\\\\..\\..\\..\\x", dir / "unc/x"},
      {"\\\\?\\C:\\..\\x", dir / "x"},
      {"C:\\..", dir.path()},
  };
  // The scratch folder is still empty here, so the names are resolved from their text alone. In
  // "C:\a\.\b\..\c" the ".." removes "b" and leaves a/c, while extra ".." at a drive's root or a
  // share are dropped.
  for (const auto& c : cases) EXPECT_EQ(win32::hostPath(c.name), c.host) << c.name;
  // The host's own file is not reached through a drive letter.
  ASSERT_EQ(mkdir((dir / "etc").c_str(), 0777), 0);
  Scratch::write(dir / "etc/hostname", "mapped");
  HANDLE h = open("C:\\..\\..\\..\\..\\etc\\hostname", GENERIC_READ, kShareAll, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The content tells the mapped file from the one that the host may have under /etc.
  EXPECT_EQ(readAll(h), "mapped");
  CloseHandle(h);
}

TEST(File, WildcardsFollowTheWindowsRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*", "abc", true},           {"*", "a.b.c", true},          {"*.*", "abc", true},
      {"*.*", "a.b", true},         {"*.qrp", "Default.QRP", true}, {"*.qrp", "x.qrpx", false},
      {"*.qrp", "a.b.qrp", true},   {"*.qrp", "qrp", false},       {"*.", "abc", true},
      {"*.", "a.b", false},         {"a?c", "abc", true},          {"a?c", "ac", false},
      {"ab?", "ab", true},          {"ab?", "abcd", false},        {"a?.txt", "a.txt", true},
      {"a??.txt", "ab.txt", true},  {"x.*", "x", true},            {"x.*", "x.y", true},
      {"x.*", "xy", false},         {"dem*.tmp", "DEM1A.TMP", true}, {"*a*", "bab", true},
      {"*a*", "bbb", false},        {"file.txt", "FILE.TXT", true}, {"?", ".", false},
      {"*.txt", "a.txt.bak", false}, {"*", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(win32::matchesPattern(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
}

TEST(File, FindListsMatchesInNameOrder) {
  Scratch dir;
  // Five bytes in each file, which is the size checked further down. The mixed case of the names
  // tests both the matching and the order.
  for (const char* name : {"b.QRP", "A.qrp", "c.txt", "noext"}) Scratch::write(dir / name, "12345");
  ASSERT_EQ(mkdir((dir / "Sub.qrp").c_str(), 0777), 0);
  auto names = [&](const std::string& pattern) {
    std::vector<std::string> out;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return out;
    // FindFirstFileA has already delivered the first match, so it is stored before the next one is
    // asked for.
    do out.push_back(data.cFileName);
    while (FindNextFileA(h, &data));
    // The loop must end because the matches ran out, not because of some other failure.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return out;
  };
  // The order ignores case: sorting by bytes would put "Sub.qrp" before "b.QRP". The folder is
  // listed like a file.
  EXPECT_EQ(names(dir.path() + "\\*.qrp"), (std::vector<std::string>{"A.qrp", "b.QRP", "Sub.qrp"}));
  EXPECT_EQ(names(dir.path() + "/*.*"),
            (std::vector<std::string>{".", "..", "A.qrp", "b.QRP", "c.txt", "noext", "Sub.qrp"}));
  // "." and ".." are listed here too, although "*." otherwise stands for names without a dot.
  EXPECT_EQ(names(dir.path() + "\\*."), (std::vector<std::string>{".", "..", "noext"}));
  EXPECT_EQ(names(dir.path() + "\\C.TXT"), (std::vector<std::string>{"c.txt"}));

  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((dir.path() + "\\a.QRP").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  // One step of the high half is about 429 seconds, so any date of today makes it non-zero; 0
  // would mean that the time was not filled in.
  EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
  FindClose(h);
  h = FindFirstFileA((dir.path() + "\\sub.qrp").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);

  WIN32_FIND_DATAW wide;
  std::string pattern = dir.path() + "\\n*";
  // Widens the pattern one char at a time, which is right for ASCII alone.
  h = FindFirstFileW(std::u16string(pattern.begin(), pattern.end()).c_str(), &wide);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(wide.cFileName), u"noext");
  FindClose(h);

  // An existing folder without a match gives a file error, and a missing folder gives a path
  // error.
  EXPECT_EQ(FindFirstFileA((dir.path() + "\\*.none").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileA((dir.path() + "\\nodir\\*.*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // This handle was closed a few lines up, so closing it again must be refused.
  EXPECT_FALSE(FindClose(h));
}

TEST(File, TemporaryNamesAndFullPaths) {
  Scratch dir;
  dir.useAsRoot();
  char temp[MAX_PATH];
  DWORD n = GetTempPathA(MAX_PATH, temp);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(std::string(temp), dir / "temp/");
  // The first call answered n without the terminator, so the size needed is one more.
  EXPECT_EQ(GetTempPathA(3, temp), n + 1) << "too small: the size needed";

  char name[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  // A number of 0 asks the call to choose one and to create the file, which is why the file exists
  // below.
  UINT unique = GetTempFileNameA(temp, "demo", 0, name);
  ASSERT_NE(unique, 0u);
  char expected[32];
  // Three characters of the prefix are used, so "demo" gives "dem", followed by the number in
  // capital hex digits.
  snprintf(expected, sizeof expected, "dem%X.tmp", unique);
  EXPECT_EQ(std::string(name), std::string(temp) + expected);
  EXPECT_TRUE(Scratch::exists(name));
  // The file is the user's alone, whatever the process's mask lets through
  // (a scan's temporary copy must not be readable by others).
  const mode_t mask = umask(0);
  UINT third = GetTempFileNameA(temp, "prv", 0, name);
  umask(mask);
  ASSERT_NE(third, 0u);
  struct stat st {};
  ASSERT_EQ(stat(win32::hostPath(name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  UINT second = GetTempFileNameA(temp, "dem", 0, name);
  // The first file still exists under the same prefix, so its number may not be handed out again.
  EXPECT_NE(second, unique);
  // No file is made and the folder "x" is not needed, since a non-zero number skips the search for
  // a free name.
  EXPECT_EQ(GetTempFileNameA((dir / "x").c_str(), "VYX", 0x1a2b, name), 0x1a2bu)
      << "a given number only forms the name";
  EXPECT_EQ(std::string(name), dir / "x/VYX1A2B.tmp");
  EXPECT_FALSE(Scratch::exists(name));
  EXPECT_EQ(GetTempFileNameA((dir.path() + "/none").c_str(), "VYX", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);

  char full[MAX_PATH];
  char* file = nullptr;
  // Resolved by text: "." disappears, ".." removes "b", and a/c.txt remains although there is no
  // folder "a".
  std::string in = dir.path() + "\\a\\.\\b\\..\\c.txt";
  EXPECT_EQ(GetFullPathNameA(in.c_str(), MAX_PATH, full, &file), (dir / "a/c.txt").size());
  EXPECT_EQ(std::string(full), dir / "a/c.txt");
  ASSERT_NE(file, nullptr);
  // The pointer marks the last part of the path, so the file name can be read from it without a
  // search.
  EXPECT_STREQ(file, "c.txt");
}

TEST(File, OpenFileTellsWhetherAFileExists) {
  Scratch dir;
  Scratch::write(dir / "Ding.wav", "RIFF");
  OFSTRUCT info;
  EXPECT_EQ(OpenFile((dir.path() + "\\DING.WAV").c_str(), &info, OF_EXIST), 1);
  // The path reported has the spelling on disk, not the capitals that the caller used.
  EXPECT_EQ(std::string(info.szPathName), dir / "Ding.wav");
  EXPECT_EQ(OpenFile((dir.path() + "\\none.wav").c_str(), &info, OF_EXIST), HFILE_ERROR);
  // The reason for the failure is stored in the structure, so it can be read without
  // GetLastError().
  EXPECT_EQ(info.nErrCode, ERROR_FILE_NOT_FOUND);
}

}  // namespace
