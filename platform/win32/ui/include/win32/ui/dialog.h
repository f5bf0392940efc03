// Dialogs from templates: the two binary template formats, modal and
// modeless dialogs, the dialog manager's keyboard navigation and the dialog
// helper calls.
//
// Dialog units become pixels with fixed base units: 6 pixels across per 4
// horizontal units and 13 pixels down per 8 vertical units (an 8-point
// "MS Sans Serif" at 96 dots per inch), whatever the template's font.
// GetDialogBaseUnits answers the system font's 8 x 16.
#pragma once

#include "win32/ui/user.h"

typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

#define DS_ABSALIGN 0x0001u
#define DS_SYSMODAL 0x0002u
#define DS_3DLOOK 0x0004u
#define DS_FIXEDSYS 0x0008u
#define DS_NOFAILCREATE 0x0010u
#define DS_LOCALEDIT 0x0020u
#define DS_SETFONT 0x0040u
#define DS_MODALFRAME 0x0080u
#define DS_NOIDLEMSG 0x0100u
#define DS_SETFOREGROUND 0x0200u
#define DS_CONTROL 0x0400u
#define DS_CENTER 0x0800u
#define DS_CENTERMOUSE 0x1000u
#define DS_CONTEXTHELP 0x2000u
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DM_REPOSITION (WM_USER + 2)
#define DC_HASDEFID 0x534B

#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// The dialog words: the result of the last message, the dialog procedure and
// a user word, each pointer-sized, in the window extra bytes of every dialog.
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16
#define DWL_MSGRESULT 0
#define DLGWINDOWEXTRA 48

// The class of dialogs, "#32770", as an atom.
#define WC_DIALOG MAKEINTRESOURCEA(0x8002)

#pragma pack(push, 2)
typedef struct {
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;
  short x;
  short y;
  short cx;
  short cy;
} DLGTEMPLATE, *LPDLGTEMPLATEA;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEA;
typedef LPCDLGTEMPLATEA LPCDLGTEMPLATE;

typedef struct {
  DWORD style;
  DWORD dwExtendedStyle;
  short x;
  short y;
  short cx;
  short cy;
  WORD id;
} DLGITEMTEMPLATE;
#pragma pack(pop)
static_assert(sizeof(DLGTEMPLATE) == 18 && sizeof(DLGITEMTEMPLATE) == 18, "template records are packed");

W32API INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param);
W32API HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param);
W32API INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog, HWND owner,
                                       DLGPROC proc, LPARAM param);
W32API HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog, HWND owner,
                                       DLGPROC proc, LPARAM param);
#define DialogBoxParam DialogBoxParamA
#define CreateDialogParam CreateDialogParamA
#define DialogBoxIndirectParam DialogBoxIndirectParamA
#define CreateDialogIndirectParam CreateDialogIndirectParamA
#define DialogBoxA(i, n, o, p) DialogBoxParamA(i, n, o, p, 0)
#define DialogBox DialogBoxA
#define CreateDialogA(i, n, o, p) CreateDialogParamA(i, n, o, p, 0)
#define CreateDialog CreateDialogA
W32API BOOL EndDialog(HWND dialog, INT_PTR result);
W32API LRESULT DefDlgProcA(HWND dialog, UINT msg, WPARAM wp, LPARAM lp);
#define DefDlgProc DefDlgProcA
W32API BOOL IsDialogMessageA(HWND dialog, LPMSG msg);
#define IsDialogMessage IsDialogMessageA
W32API HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
W32API HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
W32API BOOL MapDialogRect(HWND dialog, LPRECT rect);
W32API LONG GetDialogBaseUnits();
W32API LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wp, LPARAM lp);
#define SendDlgItemMessage SendDlgItemMessageA
W32API UINT GetDlgItemTextA(HWND dialog, int id, LPSTR out, int size);
W32API BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
#define GetDlgItemText GetDlgItemTextA
#define SetDlgItemText SetDlgItemTextA
W32API UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR out, int size);
W32API BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
W32API INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param);
W32API HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param);
W32API UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
W32API BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
W32API BOOL CheckDlgButton(HWND dialog, int id, UINT check);
W32API UINT IsDlgButtonChecked(HWND dialog, int id);
W32API BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
