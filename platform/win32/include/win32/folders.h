// Special folders of the Win32 stand-in.
//
// Every Windows folder lives under one root folder:
//   - the root is $VYX_ROOT when set, else $XDG_DATA_HOME/vyxscan
//     (XDG_DATA_HOME defaults to ~/.local/share);
//   - drive letters ("C:\...") and root-relative names ("\qorb.log") map to the
//     root itself (see win32::hostPath in win32/path.h).
//
// Folder map (paths relative to the root unless said otherwise):
//   Windows                      windows
//   System, SystemX86            windows/system32   (a 32-bit Windows 7 is
//                                                    answered, so both agree)
//   ResourceDir                  windows/resources
//   ProgramData (common app data) programdata
//   CommonPrograms               programdata/start menu/programs
//   CommonOEMLinks               programdata/oem links
//   ProgramFiles, ProgramFilesX86 program files
//   ProgramFilesCommon(X86)      program files/common files
//   UserProfiles                 users
//   Public                       users/public  (+ desktop, documents,
//                                pictures, downloads, libraries beneath it)
//   Profile                      users/<user name>
//   Desktop, Documents, Pictures, Downloads, Favorites
//                                users/<user>/<same name in lower case>
//   RoamingAppData               users/<user>/appdata/roaming; when VYX_ROOT
//                                is unset: $XDG_CONFIG_HOME/vyxscan
//                                (XDG_CONFIG_HOME defaults to ~/.config)
//   LocalAppData, LocalAppDataLow users/<user>/appdata/local, .../locallow
//   Programs, Recent, Templates, Libraries
//                                under appdata/roaming/microsoft/windows/..
//   UserProgramFiles(Common)     appdata/local/programs(/common)
//   temporary folder             temp (GetTempPath)
// The 64-bit program-files folders (ProgramFilesX64, ProgramFilesCommonX64)
// have no counterpart on the 32-bit system this layer answers for: asking for
// them fails, as does any folder id not listed here.
//
// Paths are answered in host form (forward slashes, no trailing slash); the
// folder is created when it is missing, so that callers can write into it.
#pragma once

#include <string>

#include "win32/com.h"
#include "win32/errors.h"
#include "win32/types.h"

// Folder ids of SHGetFolderPath / SHGetSpecialFolderPath.
#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYDOCUMENTS CSIDL_PERSONAL
#define CSIDL_FAVORITES 0x0006
#define CSIDL_RECENT 0x0008
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_TEMPLATES 0x0015
#define CSIDL_COMMON_PROGRAMS 0x0017
#define CSIDL_COMMON_DESKTOPDIRECTORY 0x0019
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_MYPICTURES 0x0027
#define CSIDL_PROFILE 0x0028
#define CSIDL_SYSTEMX86 0x0029
#define CSIDL_PROGRAM_FILESX86 0x002a
#define CSIDL_PROGRAM_FILES_COMMON 0x002b
#define CSIDL_PROGRAM_FILES_COMMONX86 0x002c
#define CSIDL_COMMON_DOCUMENTS 0x002e
#define CSIDL_RESOURCES 0x0038
#define CSIDL_COMMON_PICTURES 0x0036
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_DONT_VERIFY 0x4000
#define CSIDL_FLAG_MASK 0xFF00

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// Known-folder ids are GUIDs.
typedef GUID KNOWNFOLDERID;
typedef const KNOWNFOLDERID& REFKNOWNFOLDERID;

extern "C" {
W32API extern const KNOWNFOLDERID FOLDERID_Desktop;
W32API extern const KNOWNFOLDERID FOLDERID_Programs;
W32API extern const KNOWNFOLDERID FOLDERID_Recent;
W32API extern const KNOWNFOLDERID FOLDERID_Documents;
W32API extern const KNOWNFOLDERID FOLDERID_Favorites;
W32API extern const KNOWNFOLDERID FOLDERID_Templates;
W32API extern const KNOWNFOLDERID FOLDERID_CommonPrograms;
W32API extern const KNOWNFOLDERID FOLDERID_PublicDesktop;
W32API extern const KNOWNFOLDERID FOLDERID_ProgramData;
W32API extern const KNOWNFOLDERID FOLDERID_PublicDocuments;
W32API extern const KNOWNFOLDERID FOLDERID_RoamingAppData;
W32API extern const KNOWNFOLDERID FOLDERID_LocalAppData;
W32API extern const KNOWNFOLDERID FOLDERID_LocalAppDataLow;
W32API extern const KNOWNFOLDERID FOLDERID_System;
W32API extern const KNOWNFOLDERID FOLDERID_SystemX86;
W32API extern const KNOWNFOLDERID FOLDERID_Windows;
W32API extern const KNOWNFOLDERID FOLDERID_Profile;
W32API extern const KNOWNFOLDERID FOLDERID_Pictures;
W32API extern const KNOWNFOLDERID FOLDERID_ProgramFilesX86;
W32API extern const KNOWNFOLDERID FOLDERID_ProgramFilesCommonX86;
W32API extern const KNOWNFOLDERID FOLDERID_ProgramFilesX64;
W32API extern const KNOWNFOLDERID FOLDERID_ProgramFilesCommonX64;
W32API extern const KNOWNFOLDERID FOLDERID_ProgramFiles;
W32API extern const KNOWNFOLDERID FOLDERID_ProgramFilesCommon;
W32API extern const KNOWNFOLDERID FOLDERID_UserProgramFiles;
W32API extern const KNOWNFOLDERID FOLDERID_UserProgramFilesCommon;
W32API extern const KNOWNFOLDERID FOLDERID_PublicPictures;
W32API extern const KNOWNFOLDERID FOLDERID_ResourceDir;
W32API extern const KNOWNFOLDERID FOLDERID_CommonOEMLinks;
W32API extern const KNOWNFOLDERID FOLDERID_UserProfiles;
W32API extern const KNOWNFOLDERID FOLDERID_Public;
W32API extern const KNOWNFOLDERID FOLDERID_Downloads;
W32API extern const KNOWNFOLDERID FOLDERID_PublicDownloads;
W32API extern const KNOWNFOLDERID FOLDERID_Libraries;
W32API extern const KNOWNFOLDERID FOLDERID_PublicLibraries;
}

// SHGetFolderPath and SHGetKnownFolderPath answer S_OK, or
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a folder that has no
// counterpart here.
// path receives at least MAX_PATH characters.
W32API HRESULT SHGetFolderPathA(HANDLE owner, int folder, HANDLE token, DWORD flags, LPSTR path);
W32API HRESULT SHGetFolderPathW(HANDLE owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
W32API BOOL SHGetSpecialFolderPathA(HANDLE owner, LPSTR path, int folder, BOOL create);
W32API BOOL SHGetSpecialFolderPathW(HANDLE owner, LPWSTR path, int folder, BOOL create);
// The path comes from CoTaskMemAlloc: free it with CoTaskMemFree. *path is
// null on failure.
W32API HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path);

// Length without the terminator; when the buffer is too small, the size it
// needs with the terminator (and nothing copied).
W32API UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
W32API UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
W32API UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
W32API UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);

inline HRESULT SHGetFolderPath(HANDLE o, int f, HANDLE t, DWORD fl, LPSTR p) { return SHGetFolderPathA(o, f, t, fl, p); }
inline HRESULT SHGetFolderPath(HANDLE o, int f, HANDLE t, DWORD fl, LPWSTR p) { return SHGetFolderPathW(o, f, t, fl, p); }
inline BOOL SHGetSpecialFolderPath(HANDLE o, LPSTR p, int f, BOOL c) { return SHGetSpecialFolderPathA(o, p, f, c); }
inline BOOL SHGetSpecialFolderPath(HANDLE o, LPWSTR p, int f, BOOL c) { return SHGetSpecialFolderPathW(o, p, f, c); }
inline UINT GetWindowsDirectory(LPSTR b, UINT n) { return GetWindowsDirectoryA(b, n); }
inline UINT GetWindowsDirectory(LPWSTR b, UINT n) { return GetWindowsDirectoryW(b, n); }
inline UINT GetSystemDirectory(LPSTR b, UINT n) { return GetSystemDirectoryA(b, n); }
inline UINT GetSystemDirectory(LPWSTR b, UINT n) { return GetSystemDirectoryW(b, n); }

namespace win32 {

// The root folder that drive letters and special folders map to (created
// when missing). Read from the environment on every call.
W32API std::string folderRoot();
// A special folder by CSIDL id (flags bits ignored); empty when it has no
// counterpart. The folder is created when missing.
W32API std::string specialFolder(int csidl);
// The temporary folder, without a trailing slash.
W32API std::string tempFolder();
// A test switch: from now on the folder of one CSIDL id (the flag bits
// ignored) cannot be had, by its id or by its known-folder id, as on a
// system without it (as win32::comFailCreation does for a class); -1
// makes every folder obtainable again.
W32API void failFolderLookup(int csidl);
// What stands in for the home folder of a user who has none:
// "<under>/vyx-home-<uid>", made when missing, used only when it is a folder
// (not a link) of this user with no access for others (taken back from
// others when it had some); empty otherwise, never `under` itself.
W32API std::string privateHomeUnder(const std::string& under);

}  // namespace win32
