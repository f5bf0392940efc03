// filedialogs: the file open and save dialogs of the scanning applications.
//
// Each dialog is the common file dialog in its old form with a template and
// a hook of this library. The application fills a request record and passes
// it to the dialog's export; the record carries the result back (0 OK,
// -4526 cancelled, -4508 the dialog could not be registered, -4500 out of
// memory). The exports answer 0 on OK and 1 otherwise.
//
// The records are this library's declarations: applications fill them by
// field name. They keep the field order of the original records; pointer
// fields are pointer-sized on this platform, so the offsets after them
// differ from the 32-bit ones, and byte fields stay bytes.
#pragma once

#include <cstdint>

#include "qorb/vyx.h"
#include "win32/types.h"

#ifndef VYX_HWND_DEFINED
#define VYX_HWND_DEFINED
typedef struct HWND__* HWND;
#endif

// The request of VyxFileOpenDialog.
struct VyxFileOpenRec {
  char* directory;        // in, out: initial directory; on OK the dialog's (261 bytes)
  char* pattern;          // in, out: the default pattern ("*.tif"); on return the chosen type's
  char* nameList;         // out: the chosen names, each ended by a zero, the list by a second zero
  int32_t capacity;       // out: the size of nameList (the caller frees the list with rtdispatch 4)
  int32_t position;       // internal: VyxFileGetNext's offset
  const char* title;      // in: the caption
  int32_t selectedCount;  // internal: names in "Selected Files"
  int32_t result;         // out
};

// The request of VyxFileOpenDocDialog.
struct VyxFileOpenDocRec {
  const char* title;      // in: the caption (and that of the out-of-memory message)
  char* directory;        // in, out: initial directory; on OK the dialog's (261 bytes)
  int32_t formatHandle;   // in: the format list of the file-format manager
  int32_t typeIndex;      // out: the chosen row of the type list
  int32_t formatId;       // in, out: the type to preselect; the chosen one (-1 "All Files")
  char* nameList;         // out: double-zero-terminated, freed by VyxFileDocNameDone
  int32_t capacity;       // out
  int32_t position;       // internal
  int32_t selectedCount;  // internal
  int32_t result;         // out
  const char* helpFile;   // in: help file of the Help button, or null
  int32_t helpContext;    // in
};

// The request of VyxFileSaveDialog.
struct VyxFileSaveRec {
  char* directory;               // in, out: initial directory; on OK the chosen one (261 bytes)
  void* reserved;
  char* root;                    // out: the root name
  int32_t rootSize;              // in: the size of root
  const char* title;             // in
  int32_t twoSided;              // in, out: 0 hides "Two Sided Scanning", else its state
  int32_t maxPages;              // in, out: 0 hides the page count; on OK at least 1
  const VyxModuleStruct* source; // in: the scanning chain, or null
  int32_t group4Input;           // in: non-zero when the pages arrive Group 4 compressed
  int32_t typeIndex;             // in, out: row of the type table
  int32_t typeCode;              // out: format number (high 16 bits) and compression (low 16)
  char extension[6];             // out: "TIF"
  char chain[62];                // out: the filter chain that writes the type
  const void* table;             // internal: the type table in use
  int32_t result;                // out
};

// One setting of the chosen document type, as the file-format manager
// writes it on OK: a tag and its value.
struct VyxFileTypeSetting {
  int32_t tag;
  int32_t value;
};
inline constexpr int VYX_FILE_TYPE_SETTINGS = 14;

// Flags of VyxFileSaveDocRec.
inline constexpr int32_t VYX_SAVEDOC_RANGE = 0x3;              // 0 all, 1 current, 2 page range, 3 selected pages
inline constexpr int32_t VYX_SAVEDOC_NO_CURRENT = 0x4;         // "Current Page" disabled
inline constexpr int32_t VYX_SAVEDOC_NO_RANGE = 0x8;           // "Page Range" disabled
inline constexpr int32_t VYX_SAVEDOC_MULTIPAGE = 0x10;         // multi-page file
inline constexpr int32_t VYX_SAVEDOC_ALT_SCHEMA = 0x20;        // use schemaAlternative
inline constexpr int32_t VYX_SAVEDOC_HIDE_ORIENTATION = 0x40;
inline constexpr int32_t VYX_SAVEDOC_USE_SCHEMA = 0x80;
inline constexpr int32_t VYX_SAVEDOC_NO_RANGE_SECTION = 0x100; // cut off above the range controls; shows the orientation
inline constexpr int32_t VYX_SAVEDOC_WARN_OVERWRITE = 0x200;
inline constexpr int32_t VYX_SAVEDOC_CURRENT_ORIENTATION = 0x400;
inline constexpr int32_t VYX_SAVEDOC_SINGLE_SIDED = 0x800;     // passed to the schema dialog
inline constexpr int32_t VYX_SAVEDOC_SELECTED_AREA = 0x1000;
inline constexpr int32_t VYX_SAVEDOC_NO_SCHEMA = 0x2000;       // template "ScanSaveNoSchema"
inline constexpr int32_t VYX_SAVEDOC_NO_EXTENDED_COLOUR = 0x4000;  // no colour formats with bits 0x700000
inline constexpr int32_t VYX_SAVEDOC_SELECTED_PAGES = 0x8000;  // template "ScanSaveSelectedPages"

// The request of VyxFileSaveDocDialog.
struct VyxFileSaveDocRec {
  char* directory;               // in, out: initial directory; on OK the dialog's (261 bytes)
  char* pattern;                 // out: the chosen type's pattern (at least 80 bytes), or null
  char* fileName;                // in, out: the default name (none or empty: "SCAN~DefaultFileRoot"); the chosen one
  int32_t fileNameSize;          // in: the size of fileName
  const char* title;             // in: the caption
  int32_t formatId;              // in, out: the type to preselect; the chosen one
  int32_t colourId;              // in, out: the colour format (kind code) to preselect; the chosen one
  int32_t compressionId;         // in, out: the compression to preselect; the chosen one
  int32_t startingPage;          // in, out
  int32_t startingBatch;         // in, out
  char* schema;                  // in, out: the naming schema shown
  char* schemaAlternative;       // in, out: used instead with VYX_SAVEDOC_ALT_SCHEMA
  const char* schemaIniFile;     // in: passed to the schema dialog
  const char* schemaSection;     // in: passed to the schema dialog
  int32_t schemaSize;            // in: the size of each schema buffer
  int32_t result;                // out
  int32_t formatHandle;          // in: the format list of the file-format manager
  int32_t flags;                 // in, out: VYX_SAVEDOC_*
  int32_t rangeFrom;             // in, out
  int32_t rangeTo;               // in, out
  int32_t lowestPage;            // in: lower bound of the range
  int32_t highestPage;           // in: upper bound of the range
  int32_t typeIndex;             // out: the chosen row of the type list
  int32_t colourIndex;           // out
  int32_t compressionIndex;      // out
  uint8_t reserved1[6];
  uint8_t optionA;               // in: passed to the file-format manager
  uint8_t optionB;               // in: passed to the file-format manager
  uint8_t optionC;               // in: its low two bits are passed to the file-format manager
  uint8_t orientation;           // in, out: 1 "Portrait (0)" to 4 "270 degrees"
  uint8_t reserved2[2];
  // out: the settings of the chosen type, kind and compression that the
  // file-format manager wrote on OK: their number, then the settings (the
  // room up to the help file holds 14).
  int32_t typeSettings;
  VyxFileTypeSetting typeSettingList[VYX_FILE_TYPE_SETTINGS];
  const char* helpFile;          // in: help file of the Help button, or null
  int32_t helpContext;           // in
};

VYX_EXPORT int32_t VyxFileOpenDialog(HWND owner, VyxFileOpenRec* request);     // 2
VYX_EXPORT VyxFileOpenRec* VyxFileGetInit(VyxFileOpenRec* request);            // 4
VYX_EXPORT VyxFileOpenRec* VyxFileGetDone(VyxFileOpenRec* request);            // 5
// Copies the next name into buffer (MAX_PATH bytes): 0 while a name was
// delivered, 1 at the end (an empty text) or without request or list.
VYX_EXPORT int32_t VyxFileGetNext(VyxFileOpenRec* request, char* buffer);      // 6
VYX_EXPORT UINT_PTR FileOpenHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);  // 7
VYX_EXPORT int32_t VyxFileSaveDialog(HWND owner, VyxFileSaveRec* request);     // 3
VYX_EXPORT UINT_PTR FileSaveHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);  // 8
VYX_EXPORT int32_t VyxFileSaveDocDialog(HWND owner, VyxFileSaveDocRec* request);                 // 9
VYX_EXPORT UINT_PTR FileSaveDocHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);  // 10
VYX_EXPORT UINT_PTR FileOpenDocHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);  // 11
VYX_EXPORT int32_t VyxFileOpenDocDialog(HWND owner, VyxFileOpenDocRec* request);                 // 12
VYX_EXPORT VyxFileOpenDocRec* VyxFileDocNameInit(VyxFileOpenDocRec* request);                    // 13
// Starts the iteration over and frees the name list (the dispatch runtime's).
VYX_EXPORT VyxFileOpenDocRec* VyxFileDocNameDone(VyxFileOpenDocRec* request);                    // 14
// As VyxFileGetNext, over the document name list.
VYX_EXPORT int32_t VyxFileDocNameNext(VyxFileOpenDocRec* request, char* buffer);                 // 15
