// Help and shell: WinHelp, HTML help (the "hhctrl.ocx" module's HtmlHelpA,
// bound by ordinal 14), ShellExecute and the folder browser.
//
// Nothing is ever run or shown: every call is written to the help and shell
// record that tests read. ShellExecute answers 42 (success) for an address
// ("http:", "mailto:" ... anything with a scheme) or an existing file or
// folder, ERROR_FILE_NOT_FOUND (2) for a missing one and ERROR_PATH_NOT_FOUND
// (3) for a missing folder. WinHelp answers TRUE; HtmlHelp answers null (no
// help window exists). CreateProcess is the kernel's and really starts
// programs.
//
// The folder browser shows no window either: it takes the next queued
// answer (a folder, or Cancel), and is cancelled without one. With
// BIF_RETURNONLYFSDIRS an answer that is not an existing folder is refused
// as the dialog's disabled OK would refuse it: the call answers null and
// the record marks the script wrong. The browse callback is not called.
// The item list answered holds the folder's host path in one item; free it
// with CoTaskMemFree (or ILFree).
#pragma once

#include <string>
#include <vector>

#include "win32/ui/user.h"

// WinHelp commands.
#define HELP_CONTEXT 0x0001u
#define HELP_QUIT 0x0002u
#define HELP_INDEX 0x0003u
#define HELP_CONTENTS 0x0003u
#define HELP_HELPONHELP 0x0004u
#define HELP_SETINDEX 0x0005u
#define HELP_SETCONTENTS 0x0005u
#define HELP_CONTEXTPOPUP 0x0008u
#define HELP_FORCEFILE 0x0009u
#define HELP_CONTEXTMENU 0x000Au
#define HELP_FINDER 0x000Bu
#define HELP_WM_HELP 0x000Cu
#define HELP_SETPOPUP_POS 0x000Du
#define HELP_KEY 0x0101u
#define HELP_COMMAND 0x0102u
#define HELP_PARTIALKEY 0x0105u
#define HELP_MULTIKEY 0x0201u
#define HELP_SETWINPOS 0x0203u

// HtmlHelp commands.
#define HH_DISPLAY_TOPIC 0x0000u
#define HH_HELP_FINDER 0x0000u
#define HH_DISPLAY_TOC 0x0001u
#define HH_DISPLAY_INDEX 0x0002u
#define HH_DISPLAY_SEARCH 0x0003u
#define HH_KEYWORD_LOOKUP 0x000Du
#define HH_DISPLAY_TEXT_POPUP 0x000Eu
#define HH_HELP_CONTEXT 0x000Fu
#define HH_TP_HELP_CONTEXTMENU 0x0010u
#define HH_TP_HELP_WM_HELP 0x0011u
#define HH_CLOSE_ALL 0x0012u
#define HH_ALINK_LOOKUP 0x0013u

// HtmlHelpA as "hhctrl.ocx" exports it (ordinal 14; HtmlHelpW is 15).
typedef HWND (*HTMLHELPPROCA)(HWND caller, LPCSTR file, UINT command, DWORD_PTR data);

W32API BOOL WinHelpA(HWND hwnd, LPCSTR file, UINT command, ULONG_PTR data);
#define WinHelp WinHelpA

W32API HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder, INT show);
#define ShellExecute ShellExecuteA

// SHELLEXECUTEINFOA's fMask bits.
#define SEE_MASK_DEFAULT 0x00000000u
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
#define SEE_MASK_FLAG_NO_UI 0x00000400u
#define SEE_MASK_NOASYNC 0x00000100u

typedef struct _SHELLEXECUTEINFOA {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCSTR lpVerb;
  LPCSTR lpFile;
  LPCSTR lpParameters;
  LPCSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCSTR lpClass;
  HANDLE hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;
} SHELLEXECUTEINFOA, *LPSHELLEXECUTEINFOA;
typedef SHELLEXECUTEINFOA SHELLEXECUTEINFO;
typedef LPSHELLEXECUTEINFOA LPSHELLEXECUTEINFO;

W32API BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info);
#define ShellExecuteEx ShellExecuteExA

// Item id lists: a list of items each led by its byte count (which counts
// itself), ended by a count of 0.
#pragma pack(push, 1)
typedef struct _SHITEMID {
  USHORT cb;
  BYTE abID[1];
} SHITEMID;
typedef struct _ITEMIDLIST {
  SHITEMID mkid;
} ITEMIDLIST;
#pragma pack(pop)
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef ITEMIDLIST* PIDLIST_ABSOLUTE;
typedef const ITEMIDLIST* PCIDLIST_ABSOLUTE;

typedef int (*BFFCALLBACK)(HWND hwnd, UINT msg, LPARAM lParam, LPARAM data);

typedef struct _browseinfoA {
  HWND hwndOwner;
  PCIDLIST_ABSOLUTE pidlRoot;
  LPSTR pszDisplayName;  // MAX_PATH characters
  LPCSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;
  int iImage;
} BROWSEINFOA, *LPBROWSEINFOA;
typedef BROWSEINFOA BROWSEINFO;
typedef LPBROWSEINFOA LPBROWSEINFO;

#define BIF_RETURNONLYFSDIRS 0x00000001u
#define BIF_DONTGOBELOWDOMAIN 0x00000002u
#define BIF_STATUSTEXT 0x00000004u
#define BIF_RETURNFSANCESTORS 0x00000008u
#define BIF_EDITBOX 0x00000010u
#define BIF_VALIDATE 0x00000020u
#define BIF_NEWDIALOGSTYLE 0x00000040u
#define BIF_USENEWUI (BIF_NEWDIALOGSTYLE | BIF_EDITBOX)
#define BIF_BROWSEINCLUDEURLS 0x00000080u
#define BIF_BROWSEFORCOMPUTER 0x00001000u
#define BIF_BROWSEFORPRINTER 0x00002000u
#define BIF_BROWSEINCLUDEFILES 0x00004000u
#define BIF_SHAREABLE 0x00008000u

#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2
// Sent by the callback to the browser: wParam TRUE and lParam a path
// selects that folder (the folder the browser starts in when sent on
// BFFM_INITIALIZED).
#define BFFM_SETSELECTIONA (0x0400 + 102)
#define BFFM_SETSELECTION BFFM_SETSELECTIONA

W32API PIDLIST_ABSOLUTE SHBrowseForFolderA(LPBROWSEINFOA info);
// The folder of an item list of the folder browser, in MAX_PATH characters;
// FALSE (and an empty text) for another list.
W32API BOOL SHGetPathFromIDListA(PCIDLIST_ABSOLUTE list, LPSTR path);
W32API void ILFree(PIDLIST_ABSOLUTE list);
#define SHBrowseForFolder SHBrowseForFolderA
#define SHGetPathFromIDList SHGetPathFromIDListA

namespace win32::ui {

// One help or shell call.
struct HelpShellRecord {
  std::string call;        // "WinHelp", "HtmlHelp", "ShellExecute", "ShellExecuteEx", "SHBrowseForFolder"
  HWND hwnd = nullptr;
  std::string file;        // help file, executed file or address, folder chosen
  UINT command = 0;        // help command; ShellExecute(Ex): the show command
  ULONG_PTR data = 0;      // help data as passed (context number, address ...); ShellExecuteEx: fMask
  std::string text;        // HtmlHelp data as text for HH_DISPLAY_TOPIC-like commands; title of a browser
  // HELP_WM_HELP / HELP_CONTEXTMENU: the pairs of control and context ids;
  // HH_TP_HELP_* likewise.
  std::vector<std::pair<DWORD, DWORD>> pairs;
  // ShellExecute, ShellExecuteEx; folder: the folder browser's start folder
  // (the path its callback selected on BFFM_INITIALIZED).
  std::string verb, parameters, folder;
  INT_PTR result = 0;
  bool badAnswer = false;  // folder browser: the queued answer was refused
};
W32API std::vector<HelpShellRecord> helpShellRecord();
W32API void resetHelpShellRecord();
// Records an HtmlHelp call (the "hhctrl" module's export calls it).
W32API HWND recordHtmlHelp(HWND caller, LPCSTR file, UINT command, DWORD_PTR data);

// Answers of the folder browser, taken in order by its calls: a folder, or
// Cancel.
W32API void queueFolderAnswer(const std::string& folder);
W32API void queueFolderCancel();

}  // namespace win32::ui
