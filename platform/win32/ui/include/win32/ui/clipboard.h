// The clipboard, in process: formats with handles that the clipboard owns
// once set, delayed rendering through the owner window, and the standard
// formats converted into one another (text and Unicode text, DIB and bitmap).
#pragma once

#include "win32/ui/user.h"

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_DIB 8
#define CF_PALETTE 9
#define CF_UNICODETEXT 13
#define WM_DESTROYCLIPBOARD 0x0307

W32API BOOL OpenClipboard(HWND owner);
W32API BOOL CloseClipboard();
W32API BOOL EmptyClipboard();
// A null handle announces a format rendered later (WM_RENDERFORMAT).
W32API HANDLE SetClipboardData(UINT format, HANDLE data);
W32API HANDLE GetClipboardData(UINT format);
W32API BOOL IsClipboardFormatAvailable(UINT format);
W32API int CountClipboardFormats();
W32API UINT EnumClipboardFormats(UINT format);
W32API HWND GetClipboardOwner();
W32API HWND GetOpenClipboardWindow();
W32API UINT RegisterClipboardFormatA(LPCSTR name);
#define RegisterClipboardFormat RegisterClipboardFormatA
