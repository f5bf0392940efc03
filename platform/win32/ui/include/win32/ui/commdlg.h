// Common dialogs: the open and save file dialogs, the colour dialog and the
// extended error of the last one.
//
// The file dialogs are real dialogs of this window system in the old
// (non-Explorer) form, with the classic control ids below. A caller's
// template (OFN_ENABLETEMPLATE: hInstance + lpTemplateName,
// OFN_ENABLETEMPLATEHANDLE: hInstance is the template's address) replaces
// the built-in one; its hook (OFN_ENABLEHOOK) gets WM_INITDIALOG after the
// dialog has filled its controls, with the OPENFILENAMEA as lParam, and every
// other message before the dialog: a non-zero answer means handled.
//
// Nobody sits in front of a dialog: a dialog without hook or template takes
// the next queued FileDialogAnswer when there is one; else, under a test
// driver with actions queued, it shows as a window for the driver to fill in;
// else it is cancelled. A dialog with a hook or a template always shows as a
// window. The colour dialog shows no window: it takes the next queued
// ColorDialogAnswer, and is cancelled without one. Every call is written to
// a transcript tests read.
//
// OK in a file dialog: the file-name edit holds one name, or with
// OFN_ALLOWMULTISELECT several names separated by blanks (a name with blanks
// in double quotes); choosing files in the list writes them there. A text
// with '*' or '?' becomes the filter, a folder (or "..") is opened. Names
// without extension get lpstrDefExt. OFN_PATHMUSTEXIST, OFN_FILEMUSTEXIST,
// OFN_CREATEPROMPT and OFN_OVERWRITEPROMPT (save only) ask or refuse through
// message boxes captioned with the dialog's title; a refusal keeps the dialog
// open. Results: one file as its full name; several files as the folder and
// the names, separated by blanks in the old form, by zero characters and
// ended by two with OFN_EXPLORER. nFileOffset and nFileExtension are offsets
// into lpstrFile (nFileExtension 0 without extension). A buffer too small
// gives FNERR_BUFFERTOOSMALL and the size needed in its first two bytes.
//
// The dialog works in the process's current folder (it changes it as the
// user moves) and restores it at the end with OFN_NOCHANGEDIR. Paths are the
// kernel's host paths; typed Windows names go through win32::hostPath.
// A dialog ended by the hook (EndDialog, or the command IDABORT) answers
// FALSE with no extended error.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "win32/ui/user.h"

typedef UINT_PTR (*LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR (*LPCCHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
} OPENFILENAMEA, *LPOPENFILENAMEA;
typedef OPENFILENAMEA OPENFILENAME;
typedef LPOPENFILENAMEA LPOPENFILENAME;
// The record without its last three fields, as older callers size it.
#define OPENFILENAME_SIZE_VERSION_400A offsetof(OPENFILENAMEA, pvReserved)
#define OPENFILENAME_SIZE_VERSION_400 OPENFILENAME_SIZE_VERSION_400A

#define OFN_READONLY 0x00000001u
#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_NOCHANGEDIR 0x00000008u
#define OFN_SHOWHELP 0x00000010u
#define OFN_ENABLEHOOK 0x00000020u
#define OFN_ENABLETEMPLATE 0x00000040u
#define OFN_ENABLETEMPLATEHANDLE 0x00000080u
#define OFN_NOVALIDATE 0x00000100u
#define OFN_ALLOWMULTISELECT 0x00000200u
#define OFN_EXTENSIONDIFFERENT 0x00000400u
#define OFN_PATHMUSTEXIST 0x00000800u
#define OFN_FILEMUSTEXIST 0x00001000u
#define OFN_CREATEPROMPT 0x00002000u
#define OFN_SHAREAWARE 0x00004000u
#define OFN_NOREADONLYRETURN 0x00008000u
#define OFN_NOTESTFILECREATE 0x00010000u
#define OFN_NONETWORKBUTTON 0x00020000u
#define OFN_NOLONGNAMES 0x00040000u
#define OFN_EXPLORER 0x00080000u
#define OFN_NODEREFERENCELINKS 0x00100000u
#define OFN_LONGNAMES 0x00200000u
#define OFN_ENABLEINCLUDENOTIFY 0x00400000u
#define OFN_ENABLESIZING 0x00800000u
#define OFN_DONTADDTORECENT 0x02000000u
#define OFN_FORCESHOWHIDDEN 0x10000000u

// Control ids of the file dialog (old form).
#define psh15 0x040E  // Help
#define pshHelp psh15
#define chx1 0x0410   // Read only
#define stc1 0x0440   // the current folder
#define stc2 0x0441   // "List files of type:"
#define stc3 0x0442   // "File name:"
#define stc4 0x0443   // "Drives:"
#define lst1 0x0460   // files
#define lst2 0x0461   // folders
#define cmb1 0x0470   // file types
#define cmb2 0x0471   // drives
#define edt1 0x0480   // file name

typedef struct tagCHOOSECOLORA {
  DWORD lStructSize;
  HWND hwndOwner;
  HWND hInstance;
  COLORREF rgbResult;
  COLORREF* lpCustColors;
  DWORD Flags;
  LPARAM lCustData;
  LPCCHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
} CHOOSECOLORA, *LPCHOOSECOLORA;
typedef CHOOSECOLORA CHOOSECOLOR;
typedef LPCHOOSECOLORA LPCHOOSECOLOR;

#define CC_RGBINIT 0x00000001u
#define CC_FULLOPEN 0x00000002u
#define CC_PREVENTFULLOPEN 0x00000004u
#define CC_SHOWHELP 0x00000008u
#define CC_ENABLEHOOK 0x00000010u
#define CC_ENABLETEMPLATE 0x00000020u
#define CC_ENABLETEMPLATEHANDLE 0x00000040u
#define CC_SOLIDCOLOR 0x00000080u
#define CC_ANYCOLOR 0x00000100u

// CommDlgExtendedError codes.
#define CDERR_DIALOGFAILURE 0xFFFFu
#define CDERR_GENERALCODES 0x0000u
#define CDERR_STRUCTSIZE 0x0001u
#define CDERR_INITIALIZATION 0x0002u
#define CDERR_NOTEMPLATE 0x0003u
#define CDERR_NOHINSTANCE 0x0004u
#define CDERR_LOADSTRFAILURE 0x0005u
#define CDERR_FINDRESFAILURE 0x0006u
#define CDERR_LOADRESFAILURE 0x0007u
#define CDERR_LOCKRESFAILURE 0x0008u
#define CDERR_MEMALLOCFAILURE 0x0009u
#define CDERR_MEMLOCKFAILURE 0x000Au
#define CDERR_NOHOOK 0x000Bu
#define CDERR_REGISTERMSGFAIL 0x000Cu
#define FNERR_FILENAMECODES 0x3000u
#define FNERR_SUBCLASSFAILURE 0x3001u
#define FNERR_INVALIDFILENAME 0x3002u
#define FNERR_BUFFERTOOSMALL 0x3003u
#define CCERR_CHOOSECOLORCODES 0x5000u

W32API BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn);
W32API BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn);
W32API BOOL ChooseColorA(LPCHOOSECOLORA cc);
// The error of the last common dialog of the calling thread (0 after a
// success or a cancel).
W32API DWORD CommDlgExtendedError();
#define GetOpenFileName GetOpenFileNameA
#define GetSaveFileName GetSaveFileNameA
#define ChooseColor ChooseColorA

namespace win32::ui {

// What a user does in a file dialog: optionally changes folder and file
// type, then types or picks names and presses OK, or presses Cancel.
struct FileDialogAnswer {
  bool cancel = false;
  std::string folder;             // "" = stay
  int filterIndex = 0;            // 1-based row of the type list; 0 = keep
  std::vector<std::string> names; // typed or picked, relative to the folder or full
  bool readOnly = false;          // the read-only box
  static FileDialogAnswer ok(std::vector<std::string> names) {
    FileDialogAnswer a;
    a.names = std::move(names);
    return a;
  }
  static FileDialogAnswer cancelled() {
    FileDialogAnswer a;
    a.cancel = true;
    return a;
  }
};

// What a user does in a colour dialog: OK with a colour (and, when given,
// the 16 custom colours as the user left them), or Cancel.
struct ColorDialogAnswer {
  bool cancel = false;
  COLORREF color = 0;
  std::vector<COLORREF> custom;  // empty = unchanged; else 16 entries
};

// Answers of dialogs that nobody fills in, taken in order by the calls.
W32API void queueFileDialogAnswer(const FileDialogAnswer& answer);
W32API void queueColorDialogAnswer(const ColorDialogAnswer& answer);

// One common dialog as it was asked and answered.
struct CommonDialogRecord {
  std::string kind;       // "open", "save", "color"
  HWND owner = nullptr;
  DWORD flags = 0;        // as the caller gave them
  std::string title;      // the caption shown
  std::string folder;     // the folder the dialog started in (file dialogs)
  std::string filter;     // the filter rows, "name|pattern|name|pattern"
  COLORREF color = 0;     // colour dialogs: the colour it started with
  std::vector<COLORREF> custom;  // colour dialogs: the custom colours it started with
  bool window = false;    // shown as a window
  BOOL result = FALSE;
  DWORD error = 0;        // CommDlgExtendedError after it
  std::string file;       // file dialogs: lpstrFile as text ('\0' as '|'); colour: "#rrggbb"
};
W32API std::vector<CommonDialogRecord> commonDialogTranscript();
// Empties the transcript and the answer queues.
W32API void resetCommonDialogs();

}  // namespace win32::ui
