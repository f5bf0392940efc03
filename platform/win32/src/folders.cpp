/*
 * Translates Windows folder numbers (CSIDL) and known-folder ids into host folders below one root,
 * and creates each folder when it is asked for. Requests by number go through specialFolder and
 * requests by id through SHGetKnownFolderPath; both search the kFolders table and let pathOf build
 * the path. An empty string means that there is no such folder, and the exported functions turn it
 * into their own kind of failure. The environment is read again on each request, so a change of
 * VYX_ROOT takes effect at once. The one piece of shared state is g_FailedFolder, which makes a
 * chosen folder fail for the whole process.
 */
#include "win32/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fsutil.h"
#include "win32/errors.h"
#include "win32/utf.h"

// Known-folder ids (the values Windows gives them).
extern "C" {
// VYX_FOLDER(Desktop, ...) defines the constant FOLDERID_Desktop. A new id also needs a row in
// kFolders, otherwise SHGetKnownFolderPath answers that the folder was not found.
#define VYX_FOLDER(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  const KNOWNFOLDERID FOLDERID_##name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};
VYX_FOLDER(Desktop, 0xB4BFCC3A, 0xDB2C, 0x424C, 0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41)
VYX_FOLDER(Programs, 0xA77F5D77, 0x2E2B, 0x44C3, 0xA6, 0xA2, 0xAB, 0xA6, 0x01, 0x05, 0x4A, 0x51)
VYX_FOLDER(Recent, 0xAE50C081, 0xEBD2, 0x438A, 0x86, 0x55, 0x8A, 0x09, 0x2E, 0x34, 0x98, 0x7A)
VYX_FOLDER(Documents, 0xFDD39AD0, 0x238F, 0x46AF, 0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7)
VYX_FOLDER(Favorites, 0x1777F761, 0x68AD, 0x4D8A, 0x87, 0xBD, 0x30, 0xB7, 0x59, 0xFA, 0x33, 0xDD)
VYX_FOLDER(Templates, 0xA63293E8, 0x664E, 0x48DB, 0xA0, 0x79, 0xDF, 0x75, 0x9E, 0x05, 0x09, 0xF7)
VYX_FOLDER(CommonPrograms, 0x0139D44E, 0x6AFE, 0x49F2, 0x86, 0x90, 0x3D, 0xAF, 0xCA, 0xE6, 0xFF, 0xB8)
VYX_FOLDER(PublicDesktop, 0xC4AA340D, 0xF20F, 0x4863, 0xAF, 0xEF, 0xF8, 0x7E, 0xF2, 0xE6, 0xBA, 0x25)
VYX_FOLDER(ProgramData, 0x62AB5D82, 0xFDC1, 0x4DC3, 0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97)
VYX_FOLDER(PublicDocuments, 0xED4824AF, 0xDCE4, 0x45A8, 0x81, 0xE2, 0xFC, 0x79, 0x65, 0x08, 0x36, 0x34)
VYX_FOLDER(RoamingAppData, 0x3EB685DB, 0x65F9, 0x4CF6, 0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D)
VYX_FOLDER(LocalAppData, 0xF1B32785, 0x6FBA, 0x4FCF, 0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91)
VYX_FOLDER(LocalAppDataLow, 0xA520A1A4, 0x1780, 0x4FF6, 0xBD, 0x18, 0x16, 0x73, 0x43, 0xC5, 0xAF, 0x16)
VYX_FOLDER(System, 0x1AC14E77, 0x02E7, 0x4E5D, 0xB7, 0x44, 0x2E, 0xB1, 0xAE, 0x51, 0x98, 0xB7)
VYX_FOLDER(SystemX86, 0xD65231B0, 0xB2F1, 0x4857, 0xA4, 0xCE, 0xA8, 0xE7, 0xC6, 0xEA, 0x7D, 0x27)
VYX_FOLDER(Windows, 0xF38BF404, 0x1D43, 0x42F2, 0x93, 0x05, 0x67, 0xDE, 0x0B, 0x28, 0xFC, 0x23)
VYX_FOLDER(Profile, 0x5E6C858F, 0x0E22, 0x4760, 0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73)
VYX_FOLDER(Pictures, 0x33E28130, 0x4E1E, 0x4676, 0x83, 0x5A, 0x98, 0x39, 0x5C, 0x3B, 0xC3, 0xBB)
VYX_FOLDER(ProgramFilesX86, 0x7C5A40EF, 0xA0FB, 0x4BFC, 0x87, 0x4A, 0xC0, 0xF2, 0xE0, 0xB9, 0xFA, 0x8E)
VYX_FOLDER(ProgramFilesCommonX86, 0xDE974D24, 0xD9C6, 0x4D3E, 0xBF, 0x91, 0xF4, 0x45, 0x51, 0x20, 0xB9, 0x17)
VYX_FOLDER(ProgramFilesX64, 0x6D809377, 0x6AF0, 0x444B, 0x89, 0x57, 0xA3, 0x77, 0x3F, 0x02, 0x20, 0x0E)
VYX_FOLDER(ProgramFilesCommonX64, 0x6365D5A7, 0x0F0D, 0x45E5, 0x87, 0xF6, 0x0D, 0xA5, 0x6B, 0x6A, 0x4F, 0x7D)
VYX_FOLDER(ProgramFiles, 0x905E63B6, 0xC1BF, 0x494E, 0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A)
VYX_FOLDER(ProgramFilesCommon, 0xF7F1ED05, 0x9F6D, 0x47A2, 0xAA, 0xAE, 0x29, 0xD3, 0x17, 0xC6, 0xF0, 0x66)
VYX_FOLDER(UserProgramFiles, 0x5CD7AEE2, 0x2219, 0x4A67, 0xB8, 0x5D, 0x6C, 0x9C, 0xE1, 0x56, 0x60, 0xCB)
VYX_FOLDER(UserProgramFilesCommon, 0xBCBD3057, 0xCA5C, 0x4622, 0xB4, 0x2D, 0xBC, 0x56, 0xDB, 0x0A, 0xE5, 0x16)
VYX_FOLDER(PublicPictures, 0xB6EBFB86, 0x6907, 0x413C, 0x9A, 0xF7, 0x4F, 0xC2, 0xAB, 0xF0, 0x7C, 0xC5)
VYX_FOLDER(ResourceDir, 0x8AD10C31, 0x2ADB, 0x4296, 0xA8, 0xF7, 0xE4, 0x70, 0x12, 0x32, 0xC9, 0x72)
VYX_FOLDER(CommonOEMLinks, 0xC1BAE2D0, 0x10DF, 0x4334, 0xBE, 0xDD, 0x7A, 0xA2, 0x0B, 0x22, 0x7A, 0x9D)
VYX_FOLDER(UserProfiles, 0x0762D272, 0xC50A, 0x4BB0, 0xA3, 0x82, 0x69, 0x7D, 0xCD, 0x72, 0x9B, 0x80)
VYX_FOLDER(Public, 0xDFDF76A2, 0xC82A, 0x4D63, 0x90, 0x6A, 0x56, 0x44, 0xAC, 0x45, 0x73, 0x85)
VYX_FOLDER(Downloads, 0x374DE290, 0x123F, 0x4565, 0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B)
VYX_FOLDER(PublicDownloads, 0x3D644C9B, 0x1FB8, 0x4F30, 0x9B, 0x45, 0xF6, 0x70, 0x23, 0x5F, 0x79, 0xC0)
VYX_FOLDER(Libraries, 0x1B3EA5DC, 0xB587, 0x4786, 0xB4, 0xEF, 0xBD, 0x1D, 0xC3, 0x32, 0xAE, 0xAE)
VYX_FOLDER(PublicLibraries, 0x48DAF80B, 0xE6CF, 0x4F4E, 0xB8, 0x00, 0x0E, 0x69, 0xD8, 0x4E, 0xE3, 0x84)
#undef VYX_FOLDER
}

namespace win32 {
namespace {

// A variable that is set but empty counts as unset. The fallback is an ordinary argument, so the
// caller has built it, with any side effects, even when the variable wins.
std::string envOr(const char* name, const std::string& fallback) {
  const char* v = getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

// Without a home of the user's own, a private folder of this user (not a
// link, no access for others) under the temporary folder stands in for it,
// never the shared temporary folder itself.
std::string homeFolder() {
  // HOME takes precedence over the account database, so a process can be given another home
  // through its environment.
  if (const char* home = getenv("HOME"); home && *home) return home;
  // getpwuid returns a pointer into storage that a later call may overwrite, so the folder is
  // copied into a string at once.
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return privateHomeUnder("/tmp");
}

// VYX_ROOT is used as it stands, while the other bases get "/vyxscan" appended: with HOME=/home/u
// and nothing else set, the root is /home/u/.local/share/vyxscan. Trailing slashes are cut so that
// callers can append "/windows", but a lone "/" is kept. The root folder itself is not created
// here; folderRoot and pathOf do that.
std::string rootNoCreate() {
  std::string root = envOr("VYX_ROOT", "");
  if (root.empty()) root = envOr("XDG_DATA_HOME", homeFolder() + "/.local/share") + "/vyxscan";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// Selects the base that pathOf puts in front of sub: no folder at all, the root, the user's folder
// under the root's "users", or the roaming folder, whose place depends on VYX_ROOT.
enum Where { kNone, kRootRel, kProfileRel, kRoaming };

// One folder under both of its names. Searches by number and by id go from top to bottom and stop
// at the first hit, so a number or id should appear in one row only.
struct FolderEntry {
  int csidl;  // -1: reached by known-folder id only
  // Null for a row that is reached by its CSIDL only; SHGetKnownFolderPath has to skip such a row
  // before comparing.
  const KNOWNFOLDERID* id;
  Where where;
  // An empty string stands for the base itself. Null is allowed only with kNone, because pathOf
  // reads the first character for the other kinds.
  const char* sub;
};

// One row per folder; rows without a CSIDL serve only known-folder ids.
const FolderEntry kFolders[] = {
    {CSIDL_WINDOWS, &FOLDERID_Windows, kRootRel, "windows"},
    {CSIDL_SYSTEM, &FOLDERID_System, kRootRel, "windows/system32"},
    {CSIDL_SYSTEMX86, &FOLDERID_SystemX86, kRootRel, "windows/system32"},
    {CSIDL_RESOURCES, &FOLDERID_ResourceDir, kRootRel, "windows/resources"},
    {CSIDL_COMMON_APPDATA, &FOLDERID_ProgramData, kRootRel, "programdata"},
    {CSIDL_COMMON_PROGRAMS, &FOLDERID_CommonPrograms, kRootRel, "programdata/start menu/programs"},
    {-1, &FOLDERID_CommonOEMLinks, kRootRel, "programdata/oem links"},
    {CSIDL_PROGRAM_FILES, &FOLDERID_ProgramFiles, kRootRel, "program files"},
    {CSIDL_PROGRAM_FILESX86, &FOLDERID_ProgramFilesX86, kRootRel, "program files"},
    {CSIDL_PROGRAM_FILES_COMMON, &FOLDERID_ProgramFilesCommon, kRootRel, "program files/common files"},
    {CSIDL_PROGRAM_FILES_COMMONX86, &FOLDERID_ProgramFilesCommonX86, kRootRel, "program files/common files"},
    {-1, &FOLDERID_UserProfiles, kRootRel, "users"},
    {-1, &FOLDERID_Public, kRootRel, "users/public"},
    {CSIDL_COMMON_DESKTOPDIRECTORY, &FOLDERID_PublicDesktop, kRootRel, "users/public/desktop"},
    {CSIDL_COMMON_DOCUMENTS, &FOLDERID_PublicDocuments, kRootRel, "users/public/documents"},
    {CSIDL_COMMON_PICTURES, &FOLDERID_PublicPictures, kRootRel, "users/public/pictures"},
    {-1, &FOLDERID_PublicDownloads, kRootRel, "users/public/downloads"},
    {-1, &FOLDERID_PublicLibraries, kRootRel, "users/public/libraries"},
    {CSIDL_PROFILE, &FOLDERID_Profile, kProfileRel, ""},
    {CSIDL_DESKTOP, &FOLDERID_Desktop, kProfileRel, "desktop"},
    {CSIDL_DESKTOPDIRECTORY, nullptr, kProfileRel, "desktop"},
    {CSIDL_PERSONAL, &FOLDERID_Documents, kProfileRel, "documents"},
    {CSIDL_MYPICTURES, &FOLDERID_Pictures, kProfileRel, "pictures"},
    {-1, &FOLDERID_Downloads, kProfileRel, "downloads"},
    {CSIDL_FAVORITES, &FOLDERID_Favorites, kProfileRel, "favorites"},
    {CSIDL_LOCAL_APPDATA, &FOLDERID_LocalAppData, kProfileRel, "appdata/local"},
    {-1, &FOLDERID_LocalAppDataLow, kProfileRel, "appdata/locallow"},
    {-1, &FOLDERID_UserProgramFiles, kProfileRel, "appdata/local/programs"},
    {-1, &FOLDERID_UserProgramFilesCommon, kProfileRel, "appdata/local/programs/common"},
    {CSIDL_APPDATA, &FOLDERID_RoamingAppData, kRoaming, ""},
    {CSIDL_PROGRAMS, &FOLDERID_Programs, kRoaming, "microsoft/windows/start menu/programs"},
    {CSIDL_RECENT, &FOLDERID_Recent, kRoaming, "microsoft/windows/recent"},
    {CSIDL_TEMPLATES, &FOLDERID_Templates, kRoaming, "microsoft/windows/templates"},
    {-1, &FOLDERID_Libraries, kRoaming, "microsoft/windows/libraries"},
    // The 64-bit program-files folders do not exist on the system answered.
    {-1, &FOLDERID_ProgramFilesX64, kNone, nullptr},
    {-1, &FOLDERID_ProgramFilesCommonX64, kNone, nullptr},
};

// The folder id that cannot be had (failFolderLookup), -1 for none.
std::atomic<int> g_FailedFolder{-1};

// Builds the path of a row and creates the folder, so even a plain query changes the disk. Both
// kinds of lookup end here, so a folder chosen with failFolderLookup also fails when it is asked
// for by its known-folder id.
std::string pathOf(const FolderEntry& e) {
  // The test for -1 is needed because g_FailedFolder is also -1 when nothing is to fail; without
  // it the rows that have no CSIDL would fail by default.
  if (e.csidl != -1 && e.csidl == g_FailedFolder.load()) return std::string();
  std::string base;
  switch (e.where) {
    // Must return before sub is read below, since sub is null in these rows.
    case kNone: return std::string();
    case kRootRel: base = rootNoCreate(); break;
    // With the root /data and a user name of u, the documents folder becomes
    // /data/users/u/documents.
    case kProfileRel: base = rootNoCreate() + "/users/" + userName(); break;
    case kRoaming:
      // With VYX_ROOT set, roaming data stays inside that root, so the whole tree is in one place.
      // Otherwise it follows the host's convention for settings: with HOME=/home/u and no
      // XDG_CONFIG_HOME, the base is /home/u/.config/vyxscan.
      if (getenv("VYX_ROOT") && *getenv("VYX_ROOT"))
        base = rootNoCreate() + "/users/" + userName() + "/appdata/roaming";
      else
        base = envOr("XDG_CONFIG_HOME", homeFolder() + "/.config") + "/vyxscan";
      break;
  }
  // The test on sub keeps a slash from being added at the end when the row stands for the base
  // itself, as the profile row does.
  std::string path = *e.sub ? base + "/" + e.sub : base;
  makeFolders(path);
  return path;
}

// The missing folder is checked before the missing buffer, so a null buffer gives "file not found"
// when the folder does not exist either. In each failure with a buffer the caller is left with an
// empty string.
HRESULT answerFolder(const std::string& path, LPSTR out) {
  if (path.empty()) {
    if (out) out[0] = 0;
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  if (!out) return E_INVALIDARG;
  // MAX_PATH is 260 and includes the terminator, so a path of 259 bytes still fits and one of 260
  // is refused.
  if (path.size() + 1 > MAX_PATH) {
    out[0] = 0;
    return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  }
  memcpy(out, path.c_str(), path.size() + 1);
  return S_OK;
}

// Runs the narrow version into a local buffer first and widens its result, so the length limit is
// counted in UTF-8 bytes here too. Unlike the narrow version, a null buffer gives E_INVALIDARG
// whether or not the folder exists.
HRESULT answerFolder(const std::string& path, LPWSTR out) {
  char narrow[MAX_PATH];
  HRESULT hr = answerFolder(path, narrow);
  if (!out) return E_INVALIDARG;
  // Cleared before the result is looked at, so that a failure leaves an empty string and not old
  // contents.
  out[0] = 0;
  if (hr != S_OK) return hr;
  std::u16string wide = toUtf16(narrow);
  if (wide.size() + 1 > MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  std::copy(wide.begin(), wide.end(), out);
  out[wide.size()] = 0;
  return S_OK;
}

}  // namespace

// Unlike rootNoCreate, makes sure that the root exists before returning it.
std::string folderRoot() {
  std::string root = rootNoCreate();
  makeFolders(root);
  return root;
}

// Returns an empty string for a number that is not in the table, the same answer as for a folder
// that is made to fail.
std::string specialFolder(int csidl) {
  // Callers may add flags such as CSIDL_FLAG_CREATE to the number, and the rows hold bare numbers.
  // Clearing the flag bits also changes a request for -1, so it cannot hit the rows marked -1.
  csidl &= ~CSIDL_FLAG_MASK;
  for (const auto& e : kFolders)
    if (e.csidl == csidl) return pathOf(e);
  return std::string();
}

// A negative number switches the failure off again. Flags are removed as in specialFolder, because
// pathOf compares the stored value with the bare numbers in the table.
void failFolderLookup(int csidl) { g_FailedFolder = csidl < 0 ? -1 : csidl & ~CSIDL_FLAG_MASK; }

// Lies under the same root as the other folders, not in the host's shared temporary folder.
std::string tempFolder() {
  std::string path = rootNoCreate() + "/temp";
  makeFolders(path);
  return path;
}


// Returns an empty string when the folder cannot be had on these terms. The user id in the name,
// as in /tmp/vyx-home-1000, keeps users apart.
std::string privateHomeUnder(const std::string& under) {
  const std::string own = under + "/vyx-home-" + std::to_string(geteuid());
  // The result is ignored because the folder may exist from an earlier run; the checks below
  // decide whether it can be used.
  mkdir(own.c_str(), 0700);
  struct stat st;
  // lstat does not follow a link, so a link placed under this name fails the folder test. The
  // owner is checked before the mode: a folder of mode 0755 has 055 left after the mask, and is
  // accepted only if chmod can close it to others.
  if (lstat(own.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
      ((st.st_mode & 077) == 0 || chmod(own.c_str(), 0700) == 0))
    return own;
  return std::string();
}

}  // namespace win32

// The window, token and flags arguments are ignored, so the answer is for the user running the
// process.
HRESULT SHGetFolderPathA(HANDLE, int folder, HANDLE, DWORD, LPSTR path) {
  return win32::answerFolder(win32::specialFolder(folder), path);
}

HRESULT SHGetFolderPathW(HANDLE, int folder, HANDLE, DWORD, LPWSTR path) {
  return win32::answerFolder(win32::specialFolder(folder), path);
}

// The last argument, which asks for creation, has no effect, because pathOf creates the folder in
// either case. The reason for a failure is reduced to FALSE.
BOOL SHGetSpecialFolderPathA(HANDLE, LPSTR path, int folder, BOOL) {
  return win32::answerFolder(win32::specialFolder(folder), path) == S_OK;
}

BOOL SHGetSpecialFolderPathW(HANDLE, LPWSTR path, int folder, BOOL) {
  return win32::answerFolder(win32::specialFolder(folder), path) == S_OK;
}

// Returns a string from CoTaskMemAlloc that the caller must release with CoTaskMemFree. It is
// allocated to fit, so the MAX_PATH limit of the other functions does not apply. The output is set
// to null first, so later failures leave null there.
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD, HANDLE, PWSTR* path) {
  if (!path) return E_INVALIDARG;
  *path = nullptr;
  for (const auto& e : win32::kFolders) {
    // Ids are compared by content, because the caller may pass its own copy of the constant.
    if (!e.id || memcmp(e.id, &id, sizeof id) != 0) continue;
    std::string folder = win32::pathOf(e);
    if (folder.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    std::u16string wide = win32::toUtf16(folder);
    // One unit more than the text, for the terminator that is written after the copy.
    auto* out = static_cast<char16_t*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(char16_t)));
    if (!out) return E_OUTOFMEMORY;
    std::copy(wide.begin(), wide.end(), out);
    out[wide.size()] = 0;
    *path = out;
    return S_OK;
  }
  return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

// Goes through the table like a request for CSIDL_WINDOWS, so the folder is created and
// failFolderLookup applies here as well.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  return win32::copyOut(win32::specialFolder(CSIDL_WINDOWS), buffer, size);
}
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
  return win32::copyOut(win32::specialFolder(CSIDL_WINDOWS), buffer, size);
}
// Answers with the folder "windows/system32" under the root, the same one that the CSIDL_SYSTEMX86
// row gives.
UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
  return win32::copyOut(win32::specialFolder(CSIDL_SYSTEM), buffer, size);
}
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
  return win32::copyOut(win32::specialFolder(CSIDL_SYSTEM), buffer, size);
}
