// Path helpers of the Win32 stand-in, and the one rule that maps Windows
// names onto the Linux file system.
//
// win32::hostPath is used by every file function of this layer:
//   - backslashes become slashes;
//   - a drive letter ("C:\...", any letter) and a root-relative name
//     ("\qorb.log") map under the special-folder root (win32/folders.h);
//   - a UNC name ("\\host\share\...") maps to <root>/unc/host/share/...;
//   - names that start with '/' are host paths already; relative names stay
//     relative to the current folder;
//   - each component that does not exist with its exact spelling is looked up
//     case-insensitively in its folder; components that are missing either
//     way keep their spelling, so that new files can be created.
//
// The Path* functions below accept '\' and '/' alike. Where they add a
// separator they use '\' when the path already uses backslashes only, else
// '/', so that host paths stay host paths.
#pragma once

#include <string>
#include <string_view>

#include "win32/types.h"

namespace win32 {

W32API std::string hostPath(std::string_view name);
W32API std::string hostPath(std::u16string_view name);
// Case-insensitive comparison of names as the Windows file system does it
// (one-to-one case mapping of UTF-16 units).
W32API bool sameName(std::string_view a, std::string_view b);

}  // namespace win32

W32API BOOL PathAppendA(LPSTR path, LPCSTR more);
W32API BOOL PathAppendW(LPWSTR path, LPCWSTR more);
W32API LPSTR PathCombineA(LPSTR dest, LPCSTR dir, LPCSTR file);
W32API LPWSTR PathCombineW(LPWSTR dest, LPCWSTR dir, LPCWSTR file);
W32API BOOL PathFileExistsA(LPCSTR path);
W32API BOOL PathFileExistsW(LPCWSTR path);
W32API BOOL PathIsDirectoryA(LPCSTR path);
W32API BOOL PathIsDirectoryW(LPCWSTR path);
W32API BOOL PathRemoveFileSpecA(LPSTR path);
W32API BOOL PathRemoveFileSpecW(LPWSTR path);
W32API LPSTR PathFindFileNameA(LPCSTR path);
W32API LPWSTR PathFindFileNameW(LPCWSTR path);
W32API LPSTR PathFindExtensionA(LPCSTR path);
W32API LPWSTR PathFindExtensionW(LPCWSTR path);
W32API LPSTR PathAddBackslashA(LPSTR path);
W32API LPWSTR PathAddBackslashW(LPWSTR path);
W32API BOOL PathAddExtensionA(LPSTR path, LPCSTR ext);
W32API BOOL PathAddExtensionW(LPWSTR path, LPCWSTR ext);
W32API void PathRemoveExtensionA(LPSTR path);
W32API void PathRemoveExtensionW(LPWSTR path);
W32API BOOL PathRenameExtensionA(LPSTR path, LPCSTR ext);
W32API BOOL PathRenameExtensionW(LPWSTR path, LPCWSTR ext);
W32API void PathStripPathA(LPSTR path);
W32API void PathStripPathW(LPWSTR path);
W32API BOOL PathIsRelativeA(LPCSTR path);
W32API BOOL PathIsRelativeW(LPCWSTR path);
// Lower-cases a path that is all capitals; others stay as they are.
W32API BOOL PathMakePrettyA(LPSTR path);
W32API BOOL PathMakePrettyW(LPWSTR path);

// The bounded forms (size in characters with the terminator). Answers:
// S_OK (0), 0x8007007A when the result does not fit (PathCchCombine's buffer
// then holds an empty text, PathCchAppend's path is left as it was),
// 0x80070057 for bad arguments. PathCchCombine and PathCchAppend resolve "."
// and ".." components of the joined path, never above its root.
W32API HRESULT PathCchCombine(LPWSTR out, size_t size, LPCWSTR dir, LPCWSTR more);
W32API HRESULT PathCchAppend(LPWSTR path, size_t size, LPCWSTR more);
W32API HRESULT PathCchAddBackslash(LPWSTR path, size_t size);

inline BOOL PathAppend(LPSTR p, LPCSTR m) { return PathAppendA(p, m); }
inline BOOL PathAppend(LPWSTR p, LPCWSTR m) { return PathAppendW(p, m); }
inline LPSTR PathCombine(LPSTR d, LPCSTR a, LPCSTR b) { return PathCombineA(d, a, b); }
inline LPWSTR PathCombine(LPWSTR d, LPCWSTR a, LPCWSTR b) { return PathCombineW(d, a, b); }
inline BOOL PathFileExists(LPCSTR p) { return PathFileExistsA(p); }
inline BOOL PathFileExists(LPCWSTR p) { return PathFileExistsW(p); }
inline BOOL PathIsDirectory(LPCSTR p) { return PathIsDirectoryA(p); }
inline BOOL PathIsDirectory(LPCWSTR p) { return PathIsDirectoryW(p); }
inline BOOL PathRemoveFileSpec(LPSTR p) { return PathRemoveFileSpecA(p); }
inline BOOL PathRemoveFileSpec(LPWSTR p) { return PathRemoveFileSpecW(p); }
inline LPSTR PathFindFileName(LPCSTR p) { return PathFindFileNameA(p); }
inline LPWSTR PathFindFileName(LPCWSTR p) { return PathFindFileNameW(p); }
inline LPSTR PathFindExtension(LPCSTR p) { return PathFindExtensionA(p); }
inline LPWSTR PathFindExtension(LPCWSTR p) { return PathFindExtensionW(p); }
inline LPSTR PathAddBackslash(LPSTR p) { return PathAddBackslashA(p); }
inline LPWSTR PathAddBackslash(LPWSTR p) { return PathAddBackslashW(p); }
inline BOOL PathAddExtension(LPSTR p, LPCSTR e) { return PathAddExtensionA(p, e); }
inline BOOL PathAddExtension(LPWSTR p, LPCWSTR e) { return PathAddExtensionW(p, e); }
inline void PathRemoveExtension(LPSTR p) { PathRemoveExtensionA(p); }
inline void PathRemoveExtension(LPWSTR p) { PathRemoveExtensionW(p); }
inline BOOL PathRenameExtension(LPSTR p, LPCSTR e) { return PathRenameExtensionA(p, e); }
inline BOOL PathRenameExtension(LPWSTR p, LPCWSTR e) { return PathRenameExtensionW(p, e); }
inline void PathStripPath(LPSTR p) { PathStripPathA(p); }
inline void PathStripPath(LPWSTR p) { PathStripPathW(p); }
inline BOOL PathIsRelative(LPCSTR p) { return PathIsRelativeA(p); }
inline BOOL PathIsRelative(LPCWSTR p) { return PathIsRelativeW(p); }
inline BOOL PathMakePretty(LPSTR p) { return PathMakePrettyA(p); }
inline BOOL PathMakePretty(LPWSTR p) { return PathMakePrettyW(p); }
