// System information of the Win32 stand-in: user language, computer and user
// names, and the version answered.
//
// Languages come from the environment: LC_ALL, then LC_MESSAGES, then LANG
// ("de_DE.UTF-8" -> 1031). "C", "POSIX", an empty or unknown value answer
// 1033 (English, United States). A language without a known region answers
// its primary language with the default sub-language.
//
// GetVersionEx answers Windows 7 Service Pack 1 (6.1.7601, NT platform), a
// 32-bit system: no Part needs another answer, and the known folders agree
// (no 64-bit program-files folders).
#pragma once

#include <string_view>

#include "win32/types.h"

#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_DEFAULT 0x01
#define SORT_DEFAULT 0x0
#define MAKELCID(lang, sort) ((DWORD)((((DWORD)((WORD)(sort))) << 16) | ((DWORD)((WORD)(lang)))))
#define LANGIDFROMLCID(lcid) ((WORD)(lcid))
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800

#define MAX_COMPUTERNAME_LENGTH 15
#define UNLEN 256

#define VER_PLATFORM_WIN32_NT 2

typedef struct _OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *LPOSVERSIONINFOA;

typedef struct _OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *LPOSVERSIONINFOW;

typedef struct _OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;

typedef struct _OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;

typedef OSVERSIONINFOA OSVERSIONINFO;
typedef OSVERSIONINFOEXA OSVERSIONINFOEX;

#define VER_NT_WORKSTATION 0x1

W32API LANGID GetUserDefaultLangID();
W32API LANGID GetUserDefaultUILanguage();
W32API LANGID GetSystemDefaultLangID();
W32API LANGID GetSystemDefaultUILanguage();
W32API LCID GetUserDefaultLCID();
W32API LCID GetSystemDefaultLCID();

// size: in, the buffer's characters; out, the name's length without the
// terminator (ERROR_BUFFER_OVERFLOW and the size needed when too small).
// The name is the host name cut at its first dot, in capitals, at most 15.
W32API BOOL GetComputerNameA(LPSTR buffer, LPDWORD size);
W32API BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);
// size: in, the buffer's characters; out, the characters copied with the
// terminator (ERROR_INSUFFICIENT_BUFFER and the size needed when too small).
W32API BOOL GetUserNameA(LPSTR buffer, LPDWORD size);
W32API BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);
// dwOSVersionInfoSize must be the size of one of the four records.
W32API BOOL GetVersionExA(LPOSVERSIONINFOA info);
W32API BOOL GetVersionExW(LPOSVERSIONINFOW info);

// a * b / c computed in 64 bits and rounded half away from zero; -1 when c
// is 0 or the result does not fit in 32 bits.
W32API int MulDiv(int number, int numerator, int denominator);

inline BOOL GetComputerName(LPSTR b, LPDWORD n) { return GetComputerNameA(b, n); }
inline BOOL GetComputerName(LPWSTR b, LPDWORD n) { return GetComputerNameW(b, n); }
inline BOOL GetUserName(LPSTR b, LPDWORD n) { return GetUserNameA(b, n); }
inline BOOL GetUserName(LPWSTR b, LPDWORD n) { return GetUserNameW(b, n); }
inline BOOL GetVersionEx(LPOSVERSIONINFOA i) { return GetVersionExA(i); }
inline BOOL GetVersionEx(LPOSVERSIONINFOW i) { return GetVersionExW(i); }

namespace win32 {

// The Windows language id of a POSIX locale name ("en_US.UTF-8" -> 1033).
W32API LANGID languageFromLocale(std::string_view locale);

}  // namespace win32
