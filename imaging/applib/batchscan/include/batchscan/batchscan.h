// batchscan: runs a batch of paper sheets through an open driver for a
// scanning application.
//
// The application scans each page itself; before a page it asks
// VyxslPagePrepare whether to scan (1 scan, 2 the batch is over), after it
// passes the scan's status to VyxslPageCheck and reports the page with
// VyxslPageFinish. The library keeps the sheet numbering of the batch (page
// number n > 0 the front of sheet n, -n its back; a one-sided feeder scans
// the fronts of a stack and then, turned over, its backs in reverse order),
// asks the user through the sheet dialog when a stack has to be loaded or
// turned over, watches the feeder, switches scan-ahead off near the end of a
// counted run and back on later, handles the driver's batch separators and
// detects double feeds after a turnover. Everything lives in the job record;
// the library keeps no other state.
//
// Calling order: VyxslNewJob or VyxslCreateJob; options by VyxslTagSet (at
// least the driver record, option 7), or a saved state and options
// (VyxslPageLoadState, VyxslLoadOptions); VyxslStartJob; then per page
// VyxslPagePrepare, the scan, VyxslPageCheck, VyxslPageFinish, until
// VyxslPagePrepare answers 2 or an error; VyxslFreeJob.
//
// Status codes handed to the error function (job option 9): -1 a dialog
// could not be shown, -2 invalid parameter, -3 driver error (the driver's
// code in option 8), -4 extra pages after a turnover, -5 missing pages
// after a turnover, -6 out of memory, -7 the job is not running, -8 no
// parent window, -9 option outside the table, -10 INI write failed, -11
// INI key missing. The error function answers 4 retry (or rescan), 5
// ignore (or continue), or a negative code that ends the call in progress.
//
// 64-bit: the options holding the driver record (7), the parent window (12),
// the functions (10, 11, 16, 32) and the text buffer's address (18) are
// pointer-sized, and so are the values VyxslTagSet takes and VyxslTagGet
// gives; every other option holds a 32-bit value, stored from the low 32 bits
// of the value set and given back sign-extended.
#pragma once

#include <cstdint>

#include "qorb/vyx.h"
#include "win32/types.h"

#ifndef VYX_HWND_DEFINED
#define VYX_HWND_DEFINED
typedef struct HWND__* HWND;
#endif

struct VyxslJob;

// The sheet dialog function (option 10): 1 scan, 2 stop, or a negative status.
typedef int32_t (*VyxslSheetProc)(VyxslJob* job);
// The error function (option 11): 4 retry or rescan, 5 ignore or continue, or
// a negative code.
typedef int32_t (*VyxslErrorProc)(VyxslJob* job);
// The page-delete callbacks (options 16 and 32): step 1 begin, 2 delete, 3
// end, with a range of page numbers in the library's numbering; 0 succeeds.
typedef int32_t (*VyxslDeleteProc)(int32_t step, int32_t first, int32_t last);
typedef int32_t (*VyxslJobDeleteProc)(VyxslJob* job, int32_t step, int32_t first, int32_t last);

// Option numbers of VyxslTagSet and VyxslTagGet.
enum : int32_t {
  VYXSL_STATE = 1,                // 1 running, 0 stopped (2 accepted, behaves as stopped)
  VYXSL_PAGESLEFT = 2,            // pages to scan before the next sheet dialog; -1 all sheets
  VYXSL_FEEDER = 3,               // nonzero: pages come from the feeder
  VYXSL_PAGENUMBER = 4,           // next page: n front of sheet n, -n its back
  VYXSL_STOPNUMBER = 5,           // page number at which the backs of the stack are complete
  VYXSL_NEXTFRONT = 6,            // number of the next front sheet
  VYXSL_DRIVER = 7,               // VyxModuleStruct* of the open driver
  VYXSL_DRIVERERROR = 8,          // last error code of the driver
  VYXSL_STATUS = 9,               // reason code for the error function
  VYXSL_SHEETDLG = 10,            // VyxslSheetProc
  VYXSL_ERRORDLG = 11,            // VyxslErrorProc
  VYXSL_PARENT = 12,              // owner window of the dialogs
  VYXSL_AUTODONE = 13,            // sheet dialog stops by itself after this many tenths of a second; 0 off
  VYXSL_AUTOSTART = 14,           // auto-start threshold (low byte, unsigned)
  VYXSL_STARTPOLL = 15,           // feeder polling period of the sheet dialog in tenths of a second; 0 off
  VYXSL_DELETEPROC = 16,          // VyxslDeleteProc
  VYXSL_TITLE = 17,               // caption text of the dialogs
  VYXSL_TEXTBUFFER = 18,          // address of the 256-byte text buffer (read only)
  VYXSL_FRONTNUMBER = 19,         // page number at which modes 1 and 3 end the batch
  VYXSL_MODE = 20,                // end rule: 0 none, 1 front number, 2 stop number, 3 end or turn over
  VYXSL_HELPFILE = 21,            // help file of the sheet dialog's Help button
  VYXSL_HELPCONTEXT = 22,         // its help context
  VYXSL_BACKSIDES = 23,           // nonzero: sheets have backs
  VYXSL_PAGEPRESENTFLATBED = 24,  // last paper check: page present on a feeder with bit 0x40000
  VYXSL_SCANNING = 25,            // the library last told the application to scan
  VYXSL_SAVEDSCANAHEAD = 26,      // scan-ahead value switched off by the library, -1 none
  VYXSL_BATCHNUMBER = 27,         // current batch number, from 1
  VYXSL_PAGEPRESENT = 28,         // last paper check: page present
  VYXSL_NUMBERING = 29,           // bit 0: keep the numbering across job separators
  VYXSL_FLATBEDSWITCH = 30,       // bit 0: switch from flatbed to feeder when paper is loaded
  VYXSL_APPVALUE = 31,            // the application's own value
  VYXSL_JOBDELETEPROC = 32,       // VyxslJobDeleteProc
  VYXSL_SEPARATORS = 33,          // nonzero: act on the driver's job-separator flag
};

// The job record. Allocated from the local heap by VyxslNewJob or
// VyxslCreateJob; the fields keep the original order, with the pointers
// widened.
struct VyxslJob {
  int32_t state;                      // [1]
  int32_t pagesLeft;                  // [2]
  int32_t feederInUse;                // [3]
  int32_t pageNumber;                 // [4]
  int32_t stopNumber;                 // [5]
  int32_t nextFront;                  // [6]
  int32_t status;                     // [9]
  int32_t autoDone;                   // [13]
  int32_t autoStart;                  // [14]
  int32_t startPoll;                  // [15]
  int32_t frontNumber;                // [19]
  int32_t mode;                       // [20]
  int32_t batchNumber;                // [27]
  int32_t scanningStarted;            // [25]
  int32_t timingStarted;              // set by the first VyxslPagePrepare of a batch
  char* title;                        // [17] owned copy
  VyxModuleStruct* driver;            // [7]
  int32_t driverError;                // [8]
  VyxslSheetProc sheetDialog;         // [10]
  VyxslErrorProc errorFunction;       // [11]
  VyxslDeleteProc deleteCallback;     // [16]
  HWND parent;                        // [12]
  char textBuffer[256];               // [18]
  int32_t savedScanAhead;             // [26]
  char* helpFile;                     // [21] owned copy
  int32_t helpContext;                // [22]
  int32_t backSides;                  // [23]
  int32_t pagePresentFlatbed;         // [24]
  int32_t pagePresent;                // [28]
  int32_t separatorSeen;              // set by VyxslPageCheck for a batch separator
  uint32_t batchStartTime;            // tick count at the batch's first VyxslPagePrepare
  uint32_t dialogClosedTime;          // tick count when the sheet dialog last closed
  uint32_t lastStackTime;             // ms from the sheet dialog's last close to its next showing
  int32_t numberingOptions;           // [29]
  int32_t flatbedSwitchOptions;       // [30]
  uint16_t pagesTotal;                // pages finished since the defaults were set (wraps)
  uint16_t pagesSinceDialog;          // pages finished since the sheet dialog closed (wraps)
  VyxslJobDeleteProc jobDeleteCallback;  // [32]
  int32_t applicationValue;           // [31]
  int32_t scanTypeSeen;               // cached TAG_SCANTYPE, -1 not yet read
  int32_t separatorHandling;          // [33]
};

// The sheet dialog's record, one per showing, found by the dialog through
// its hidden control 122.
struct VyxslSheetState {
  VyxslJob* job;
  VyxModuleStruct* driver;
  int32_t pageNumber, nextFront, stopNumber, frontNumber, mode;  // working copies
  int32_t pageCount;           // shown in the number box
  int32_t scanType;            // working TAG_SCANTYPE value
  int32_t autoDoneTicks, period, countdown, pollHits;
  int32_t startScanType;       // the scan type the dialog started with
  int32_t batchIndexFlatbed, batchIndexFeeder;  // remembered batch-detection index, -1 none
  int32_t batchValue;          // chosen batch-detection value
  int32_t fullHeight;
  int32_t feederInUse, paperDetection, frontSide, allSheets, wasFrontBack, frontOnlyOffered, flatbedOffered,
      frontBackOffered, flatbedChoice, scanAheadTicked, polling, busy;
  uint32_t batchStartTime, lastStackTime;
  uint16_t pagesSinceDialog, pagesTotal;
  int32_t pollInProgress;
};

VYX_EXPORT int32_t VyxslNewJob(VyxslJob** job);
VYX_EXPORT VyxslJob* VyxslCreateJob(VyxModuleStruct* driver, HWND parent);
VYX_EXPORT int32_t VyxslFreeJob(VyxslJob* job);
VYX_EXPORT int32_t VyxslSetDefault(VyxslJob* job);
VYX_EXPORT int32_t VyxslStartJob(VyxslJob* job);
VYX_EXPORT int32_t VyxslPageAbort(VyxslJob* job);
// value: a number, a text (17, 21), a function (10, 11, 16, 32), the driver
// record (7) or the window (12), all carried pointer-sized.
VYX_EXPORT int32_t VyxslTagSet(VyxslJob* job, int32_t option, intptr_t value);
// out: a pointer-sized cell (intptr_t) for every option but 17 and 21, whose
// text is copied whole, with its terminating NUL, into the buffer out points
// to: that buffer must hold the text as it was set (VyxslTagSet keeps any
// length), since the call has no size to bound the copy by.
VYX_EXPORT int32_t VyxslTagGet(VyxslJob* job, int32_t option, void* out);
VYX_EXPORT int32_t VyxslPagePrepare(VyxslJob* job);
VYX_EXPORT int32_t VyxslPageFinish(VyxslJob* job);
VYX_EXPORT int32_t VyxslPageCheck(VyxslJob* job, int32_t status);
VYX_EXPORT int32_t VyxslCheckForPage(VyxslJob* job, int32_t askFirst);
VYX_EXPORT int32_t VyxslSheetDlg(VyxslJob* job);
VYX_EXPORT INT_PTR VyxslSheetDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
VYX_EXPORT int32_t VyxslErrorDlg(VyxslJob* job);
VYX_EXPORT INT_PTR VyxslErrorDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
VYX_EXPORT int32_t VyxslPageSaveState(VyxslJob* job, const char* file, const char* section);
VYX_EXPORT int32_t VyxslPageLoadState(VyxslJob* job, const char* file, const char* section);
VYX_EXPORT int32_t VyxslSaveOptions(VyxslJob* job, const char* file, const char* section);
VYX_EXPORT int32_t VyxslLoadOptions(VyxslJob* job, const char* file, const char* section);
