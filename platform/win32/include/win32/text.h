// Code-page conversions and the lstr/Char text helpers. The ANSI code page
// is UTF-8 here: CP_ACP, CP_OEMCP, CP_MACCP, CP_THREAD_ACP and CP_UTF8 all
// convert UTF-8; any other code page fails with ERROR_INVALID_PARAMETER.
// Narrow texts are UTF-8, wide texts UTF-16.
#pragma once

#include "win32/types.h"

#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_MACCP 2u
#define CP_THREAD_ACP 3u
#define CP_UTF8 65001u

#define MB_PRECOMPOSED 0x00000001u
#define MB_COMPOSITE 0x00000002u
#define MB_USEGLYPHCHARS 0x00000004u
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_COMPOSITECHECK 0x00000200u
#define WC_NO_BEST_FIT_CHARS 0x00000400u
#define WC_ERR_INVALID_CHARS 0x00000080u

// Windows results: a length of -1 converts up to and with the terminator
// (which then counts in the answer); a destination size of 0 answers the
// size needed; a destination too small receives what fits and the answer is
// 0 with ERROR_INSUFFICIENT_BUFFER; a source length of 0 fails with
// ERROR_INVALID_PARAMETER. With MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS
// an invalid sequence fails with ERROR_NO_UNICODE_TRANSLATION, else it
// becomes U+FFFD. CP_UTF8 takes no default character (ERROR_INVALID_PARAMETER
// when one is given); for the other code pages *usedDefault becomes FALSE.
W32API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength,
                               LPWSTR target, int targetSize);
W32API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength,
                               LPSTR target, int targetSize, LPCSTR defaultChar, LPBOOL usedDefault);

// Null pointers are tolerated as on Windows: lengths 0, copies answer null.
W32API int lstrlenA(LPCSTR text);
W32API int lstrlenW(LPCWSTR text);
W32API LPSTR lstrcpyA(LPSTR target, LPCSTR source);
W32API LPWSTR lstrcpyW(LPWSTR target, LPCWSTR source);
// Copies at most size-1 characters and terminates (size 0 writes nothing).
// The narrow form never cuts a UTF-8 sequence in two.
W32API LPSTR lstrcpynA(LPSTR target, LPCSTR source, int size);
W32API LPWSTR lstrcpynW(LPWSTR target, LPCWSTR source, int size);
W32API LPSTR lstrcatA(LPSTR target, LPCSTR source);
W32API LPWSTR lstrcatW(LPWSTR target, LPCWSTR source);
// -1, 0 or 1 in the order of the user's language: letters compare without
// regard to case first, then a lower-case letter sorts before its upper case.
W32API int lstrcmpA(LPCSTR a, LPCSTR b);
W32API int lstrcmpW(LPCWSTR a, LPCWSTR b);
W32API int lstrcmpiA(LPCSTR a, LPCSTR b);
W32API int lstrcmpiW(LPCWSTR a, LPCWSTR b);

// In place on a terminated text; a pointer value below 0x10000 is one
// character, converted and answered in the low word.
W32API LPSTR CharUpperA(LPSTR text);
W32API LPWSTR CharUpperW(LPWSTR text);
W32API LPSTR CharLowerA(LPSTR text);
W32API LPWSTR CharLowerW(LPWSTR text);
// In place on length characters (bytes for the narrow form); answers length.
W32API DWORD CharUpperBuffA(LPSTR text, DWORD length);
W32API DWORD CharUpperBuffW(LPWSTR text, DWORD length);
W32API DWORD CharLowerBuffA(LPSTR text, DWORD length);
W32API DWORD CharLowerBuffW(LPWSTR text, DWORD length);
// The next character (a whole UTF-8 sequence in the narrow form); at the
// terminator the same pointer.
W32API LPSTR CharNextA(LPCSTR text);
W32API LPWSTR CharNextW(LPCWSTR text);
W32API LPSTR CharPrevA(LPCSTR start, LPCSTR current);
W32API LPWSTR CharPrevW(LPCWSTR start, LPCWSTR current);

#define lstrlen lstrlenA
#define lstrcpy lstrcpyA
#define lstrcpyn lstrcpynA
#define lstrcat lstrcatA
#define lstrcmp lstrcmpA
#define lstrcmpi lstrcmpiA
#define CharUpper CharUpperA
#define CharLower CharLowerA
#define CharUpperBuff CharUpperBuffA
#define CharLowerBuff CharLowerBuffA
#define CharNext CharNextA
#define CharPrev CharPrevA
