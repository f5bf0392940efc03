// The INI profile functions of the Win32 stand-in.
//
// Files are UTF-8 text (a UTF-8 byte-order mark is skipped; a UTF-16LE file
// with its mark is read and written back as UTF-16LE). Lines may end in
// CR LF, LF or CR; files written here end every line with CR LF.
// Section and key names match without regard to case and surrounding blanks.
// A bare file name (no '\' or '/') means that file in the Windows folder;
// other names go through win32::hostPath.
//
// Reads follow the Windows answers:
//   - a missing file, section or key gives the default (null = empty text,
//     trailing blanks removed); a value in matching single or double quotes
//     loses them;
//   - a value or default that does not fit is cut to size-1 characters and
//     the answer is size-1;
//   - a null section lists the section names, a null key the key names of
//     the section, each ended by a zero and the list by a second zero; a list
//     that does not fit is cut and ends in two zeros, and the answer is
//     size-2; GetPrivateProfileSection lists "key=value" entries the same way.
// Writes change only the lines concerned and rewrite the file safely
// (temporary file, then rename): "key=value" replaces the key's line or is
// added after the section's last entry; a new section "[name]" goes at the
// end; a null value deletes the key; a null key deletes the section with all
// its lines. A read-only file is not changed (ERROR_ACCESS_DENIED).
#pragma once

#include "win32/types.h"

W32API DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR buffer,
                                      DWORD size, LPCSTR file);
W32API DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR fallback, LPWSTR buffer,
                                      DWORD size, LPCWSTR file);
W32API UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT fallback, LPCSTR file);
W32API UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT fallback, LPCWSTR file);
W32API DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR file);
W32API DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR file);
W32API DWORD GetPrivateProfileSectionNamesA(LPSTR buffer, DWORD size, LPCSTR file);
W32API DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR file);
W32API BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);
W32API BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file);
// entries: "key=value" texts each ended by a zero, the list by a second zero;
// they replace the whole section. Null entries delete the section.
W32API BOOL WritePrivateProfileSectionA(LPCSTR section, LPCSTR entries, LPCSTR file);
W32API BOOL WritePrivateProfileSectionW(LPCWSTR section, LPCWSTR entries, LPCWSTR file);

// The same on "win.ini" in the Windows folder.
W32API DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR buffer, DWORD size);
W32API DWORD GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR fallback, LPWSTR buffer, DWORD size);
W32API UINT GetProfileIntA(LPCSTR section, LPCSTR key, INT fallback);
W32API UINT GetProfileIntW(LPCWSTR section, LPCWSTR key, INT fallback);
W32API BOOL WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value);
W32API BOOL WriteProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value);

inline DWORD GetPrivateProfileString(LPCSTR s, LPCSTR k, LPCSTR d, LPSTR b, DWORD n, LPCSTR f) {
  return GetPrivateProfileStringA(s, k, d, b, n, f);
}
inline DWORD GetPrivateProfileString(LPCWSTR s, LPCWSTR k, LPCWSTR d, LPWSTR b, DWORD n, LPCWSTR f) {
  return GetPrivateProfileStringW(s, k, d, b, n, f);
}
inline UINT GetPrivateProfileInt(LPCSTR s, LPCSTR k, INT d, LPCSTR f) { return GetPrivateProfileIntA(s, k, d, f); }
inline UINT GetPrivateProfileInt(LPCWSTR s, LPCWSTR k, INT d, LPCWSTR f) { return GetPrivateProfileIntW(s, k, d, f); }
inline DWORD GetPrivateProfileSection(LPCSTR s, LPSTR b, DWORD n, LPCSTR f) {
  return GetPrivateProfileSectionA(s, b, n, f);
}
inline DWORD GetPrivateProfileSection(LPCWSTR s, LPWSTR b, DWORD n, LPCWSTR f) {
  return GetPrivateProfileSectionW(s, b, n, f);
}
inline DWORD GetPrivateProfileSectionNames(LPSTR b, DWORD n, LPCSTR f) { return GetPrivateProfileSectionNamesA(b, n, f); }
inline DWORD GetPrivateProfileSectionNames(LPWSTR b, DWORD n, LPCWSTR f) { return GetPrivateProfileSectionNamesW(b, n, f); }
inline BOOL WritePrivateProfileString(LPCSTR s, LPCSTR k, LPCSTR v, LPCSTR f) {
  return WritePrivateProfileStringA(s, k, v, f);
}
inline BOOL WritePrivateProfileString(LPCWSTR s, LPCWSTR k, LPCWSTR v, LPCWSTR f) {
  return WritePrivateProfileStringW(s, k, v, f);
}
inline BOOL WritePrivateProfileSection(LPCSTR s, LPCSTR e, LPCSTR f) { return WritePrivateProfileSectionA(s, e, f); }
inline BOOL WritePrivateProfileSection(LPCWSTR s, LPCWSTR e, LPCWSTR f) { return WritePrivateProfileSectionW(s, e, f); }
inline DWORD GetProfileString(LPCSTR s, LPCSTR k, LPCSTR d, LPSTR b, DWORD n) { return GetProfileStringA(s, k, d, b, n); }
inline DWORD GetProfileString(LPCWSTR s, LPCWSTR k, LPCWSTR d, LPWSTR b, DWORD n) {
  return GetProfileStringW(s, k, d, b, n);
}
inline UINT GetProfileInt(LPCSTR s, LPCSTR k, INT d) { return GetProfileIntA(s, k, d); }
inline UINT GetProfileInt(LPCWSTR s, LPCWSTR k, INT d) { return GetProfileIntW(s, k, d); }
inline BOOL WriteProfileString(LPCSTR s, LPCSTR k, LPCSTR v) { return WriteProfileStringA(s, k, v); }
inline BOOL WriteProfileString(LPCWSTR s, LPCWSTR k, LPCWSTR v) { return WriteProfileStringW(s, k, v); }
