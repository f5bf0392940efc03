// setdialogs: the "Page Settings" dialog of image-viewing applications.
//
// One modeless dialog edits the display settings that page memory keeps for
// each page of a document (a page-memory settings object, a view of
// qorb/rtpagemem.h): rotation and mirroring, inversion, scaling, scaling to
// gray, the line-preservation or brightness and contrast sliders, brightness
// and contrast per colour, the overscan colour, dithering and gray viewing.
// Changes go to the current page or, with All Pages, to every page; with
// Instant Update on every change calls the application back.
//
// The application keeps two 32-bit cells across dialogs: the flag word
// (VYXM_SET_* bits below) and the dialog position (x in the low 16 bits, y
// in the high 16 bits). The record belongs to the library: it is made by
// VyxmSetDlgCreate and freed when the dialog ends (Close, Cancel, the close
// box or VyxmSetDlgDestroy); the destroy callback tells the application.
//
// The host's message loop passes every message to VyxmSetDlgMessage for the
// dialog's keyboard navigation.
#pragma once

#include <cstdint>

#include "qorb/vyx.h"
#include "win32/types.h"

#ifndef VYX_HWND_DEFINED
#define VYX_HWND_DEFINED
typedef struct HWND__* HWND;
#endif
struct tagMSG;

// Called with the user value and the dialog window: the update callback
// after a change while Instant Update is on, the destroy callback when the
// dialog window is destroyed. The answer is not used.
typedef int32_t (*VyxmSetDlgCallback)(intptr_t user, HWND dialog);

// The dialog record, fields in this order.
struct VyxmSetDlg {
  HWND dialog;                 // the modeless dialog; null once destroyed (option 8192)
  HWND parent;                 // the owner; characters typed on the dialog itself go to it (8193)
  HWND view;                   // the image window, active while the update callback runs (8194)
  HINSTANCE module;            // this library, for its strings
  int32_t pageMemory;          // the page-memory settings object edited
  int32_t defaults;            // the settings object that Save As Defaults fills
  int32_t page;                // the current page, 0-based
  int32_t pageCount;           // the pages that All Pages spans
  intptr_t user;               // passed to both callbacks
  uint32_t* flags;             // the application's flag word
  VyxmSetDlgCallback update;   // Instant Update
  VyxmSetDlgCallback destroy;  // the dialog window is destroyed
  char title[96];              // the caption, at most 95 characters
  uint8_t moveAsGroup;         // the Move As Group box
  uint32_t* position;          // the application's position cell
  char* helpFile;              // option 8448 (a copy on the local heap)
  int32_t helpContext;         // option 8449
};

// Bits of the flag word.
inline constexpr uint32_t VYXM_SET_ALLPAGES = 1u << 0;
inline constexpr uint32_t VYXM_SET_INSTANT = 1u << 1;
inline constexpr uint32_t VYXM_SET_GRAY = 1u << 4;         // set by the application: a gray image
inline constexpr uint32_t VYXM_SET_TONECHANGE = 1u << 5;   // during the callback of Invert or a slider
inline constexpr uint32_t VYXM_SET_COLORPANEL = 1u << 6;   // the colour panel is open
inline constexpr uint32_t VYXM_SET_GRAYCHANGE = 1u << 7;   // during the callback of View as Gray
inline constexpr uint32_t VYXM_SET_NOCOLORBUTTON = 1u << 8;  // set by the application: hide "C&olor >>"

// Options of VyxmSetDlgTagGet and VyxmSetDlgTagSet.
inline constexpr int32_t VYXM_SET_OPT_DIALOG = 8192;       // HWND
inline constexpr int32_t VYXM_SET_OPT_PARENT = 8193;       // HWND
inline constexpr int32_t VYXM_SET_OPT_VIEW = 8194;         // HWND
inline constexpr int32_t VYXM_SET_OPT_HELPFILE = 8448;     // text
inline constexpr int32_t VYXM_SET_OPT_HELPCONTEXT = 8449;  // int32_t

// The bytes VyxmSetDlgTagGet copies at most for the help file name, its
// terminator included: the caller's buffer holds at least this many.
inline constexpr int32_t VYXM_SET_HELPFILE_SIZE = 260;

// Makes the dialog: 0 and the record in *out, or -4500 (VYX_ERR_NOMEMORY)
// with *out null when the record (or the dialog) cannot be made.
VYX_EXPORT int32_t VyxmSetDlgCreate(VyxmSetDlg** out, HWND parent, HWND view, int32_t pageMemory, int32_t page,
                                    int32_t pageCount, const char* title, intptr_t user, uint32_t* flags,
                                    VyxmSetDlgCallback update, VyxmSetDlgCallback destroy, int32_t defaults,
                                    uint32_t* position);
// Shows another page or document: nothing unless the record, its dialog,
// the view window and the page memory are all given. Answers 0.
VYX_EXPORT int32_t VyxmSetDlgUpdate(VyxmSetDlg* record, HWND view, int32_t pageMemory, int32_t page,
                                    int32_t pageCount, const char* title, intptr_t user);
// The dialog manager's test of a message for the dialog (IsDialogMessage):
// non-zero when the dialog took it; 0 without a record or dialog.
VYX_EXPORT int32_t VyxmSetDlgMessage(VyxmSetDlg* record, tagMSG* message);
// Ends the dialog and frees the record: 0, or -1 while a typed scale is out
// of range (the warning shows and the dialog stays). A null record answers 0.
VYX_EXPORT int32_t VyxmSetDlgDestroy(VyxmSetDlg* record);
// Options: 0, or -5001 for another option; setting the help file answers
// -5000 when its copy cannot be made. Get: windows into an HWND cell, the
// help file into a buffer of at least VYXM_SET_HELPFILE_SIZE bytes (an empty
// text when none is set), the help context into an int32_t cell. Set: the
// value is the window, the address of the help file text (null clears it)
// or the context.
VYX_EXPORT int32_t VyxmSetDlgTagGet(VyxmSetDlg* record, int32_t option, void* out);
VYX_EXPORT int32_t VyxmSetDlgTagSet(VyxmSetDlg* record, int32_t option, intptr_t value);

// The window procedure of the class "VyxmDlg" that the dialogs of
// VyxmSetDlgCreate have.
VYX_EXPORT LRESULT VyxmSetWndProc(HWND window, UINT message, WPARAM wp, LPARAM lp);
// A dialog procedure for an application that makes the dialog itself from
// one of the templates: CreateDialogParamA(module of setdialogs,
// "VyxmPageSettingsDialog", parent, VyxmSetDlgProc, (LPARAM) record). The
// record comes as the creation parameter; the procedure writes its address
// into the hidden control 218 (sixteen hexadecimal digits in groups of four,
// the lowest 16 bits first) and finds it there for every later message. The
// record is the application's: it fills it as VyxmSetDlgCreate would
// (helpFile null or a LocalAlloc copy) and keeps it while the dialog lives;
// an ending destroys the dialog and frees nothing. The window procedure of
// "VyxmDlg" leaves such a dialog to its dialog procedure.
VYX_EXPORT INT_PTR VyxmSetDlgProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp);

// Writes the settings of a page to an INI file: tag 0 every setting in
// order (stopping at the first failure), else that setting alone (a tag
// that is not a setting writes nothing). 0, or -4512 (VYX_ERR_NOWRITE)
// when a key cannot be written.
VYX_EXPORT int32_t VyxmSettingsSaveFile(int32_t pageMemory, int32_t page, const char* section, const char* file,
                                        int32_t tag);
// Reads them back into the page (single-page sets). Answers 0.
VYX_EXPORT int32_t VyxmSettingsRestoreFile(int32_t pageMemory, int32_t page, const char* section,
                                           const char* file, int32_t tag);
