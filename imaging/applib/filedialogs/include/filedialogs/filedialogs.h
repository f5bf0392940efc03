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

// The request of VyxFileSaveDocDialog.
struct VyxFileSaveDocRec {
  char* directory;
  char* pattern;
  char* fileName;
  int32_t fileNameSize;
  const char* title;
  int32_t formatId;
  int32_t colourId;
  int32_t compressionId;
  int32_t startingPage;
  int32_t startingBatch;
  char* schema;
  char* schemaAlternative;
  const char* schemaIniFile;
  const char* schemaSection;
  int32_t schemaSize;
  int32_t result;
  int32_t formatHandle;
  int32_t flags;
  int32_t rangeFrom;
  int32_t rangeTo;
  int32_t lowestPage;
  int32_t highestPage;
  int32_t typeIndex;
  int32_t colourIndex;
  int32_t compressionIndex;
  uint8_t reserved1[6];
  uint8_t optionA;
  uint8_t optionB;
  uint8_t optionC;
  uint8_t orientation;
  uint8_t reserved2[2];
  int32_t typeSettings;
  uint8_t reserved3[112];
  const char* helpFile;
  int32_t helpContext;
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
