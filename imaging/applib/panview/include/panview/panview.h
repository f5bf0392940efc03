// panview: the pan window of image-viewing applications ("PanWindow"). It
// shows the whole current page reduced to the window with the part that the
// application's view window shows drawn inverted; dragging that rectangle
// scrolls the view window through thumb-track WM_HSCROLL and WM_VSCROLL. The
// application owns a VyxPan record (VyxPanNew), sets its options by number
// and opens, updates and closes the window.
//
// The record lives only inside the process: windows, the page memory, page
// images and palettes are the window system's and page memory's 32-bit
// handles; the callbacks ([13], [23], [24]), the view rectangle override
// [26] and the overlay function of the overlay block [33] are pointer-sized.
// VyxPanTagSet takes and VyxPanTagGet gives a pointer-sized value: 32-bit
// options travel sign-extended, option 10 is read back sign-extended from
// 16 bits and option 31 zero-extended; option 1 passes the address of a
// text (in: copied; out: the title copied into the caller's buffer, which
// must hold it and its terminator; an empty text when there is none), and
// option 33 the address of a VyxPanOverlayBlock (copied by its size).
#pragma once

#include <cstdint>

#include "qorb/rtpagemem.h"
#include "win32/ui/controls.h"

// The application's overlay block [33]: four words of its own, the overlay
// drawing function (a VyxpOverlayFunction, called by page memory's drawing
// with the address of the record's overlay item [31] and the overlay mode
// [32] with bit 0 set), and three more words.
struct VyxPanOverlayBlock {
  int32_t words[4];
  intptr_t function;
  int32_t more[3];
};

struct VyxPan;
// [13]: answers nonzero to let the window close.
typedef int32_t (*VyxPanCloseProc)(VyxPan* pan);
// [23]: (source value A, source value B, out page image) -> 0 on success.
typedef int32_t (*VyxPanFetchProc)(int32_t sourceA, int16_t sourceB, int32_t* page);
// [24]: (source value A, source value B, 0).
typedef int32_t (*VyxPanReleaseProc)(int32_t sourceA, int16_t sourceB, int32_t zero);

// The pan record, allocated (fixed, zero-filled) by VyxPanNew. Fields in the
// order of the record, with their options.
struct VyxPan {
  char* title;              // [1] the caption, an owned copy
  uint32_t parent;          // [2] owner; hears the window's keys
  uint32_t view;            // [3] the application's image window
  int32_t pageMemory;       // [4] page-memory settings of the document's pages
  int32_t pageImage;        // [5] the page (marks the palette for rebuilding)
  int32_t x, y;             // [6], [7] window position
  int32_t width, height;    // [8], [9] client size
  int16_t scaleMethod;      // [10] 4: bitonal pages drawn in gray
  int32_t textColour;       // [11]
  int32_t backColour;       // [12]
  intptr_t closeCallback;   // [13] VyxPanCloseProc
  int32_t hMin, hMax;       // [14], [15] the view's horizontal range, when either is nonzero
  int32_t vMin, vMax;       // [16], [17] the view's vertical range, when either is nonzero
  int32_t appValue;         // [18]
  uint32_t window;          // [20] the pan window; 0 when closed
  RECT viewRect;            // the view's visible part in pan client coordinates
  int16_t sizeAdjusted;     // the last aspect adjustment stands
  intptr_t fetch;           // [23] VyxPanFetchProc
  intptr_t release;         // [24] VyxPanReleaseProc
  int32_t sourceA, sourceB; // [21], [22] page source for the callbacks
  int32_t pageIndex;        // [29]
  int32_t updatesOn;        // off while closed and while the user drags
  intptr_t viewRectOverride;  // [26] const RECT*, in place of the view's client rectangle
  int16_t paletteRebuild;   // bit 0: build a palette at the next paint
  int32_t palette;          // [27] display palette value (0xFD00: the parent's)
  int32_t appValue2;        // [28]
  int32_t paletteHandling;  // [30]
  uint16_t overlayItem;     // [31]
  int32_t overlayMode;      // [32]
  VyxPanOverlayBlock overlayBlock;  // [33]
  int32_t annotItem;        // [34] an annotation set of rtannot
  int32_t tracking;         // set while thumb-track messages are sent
  int32_t trackH, trackV;   // the thumb positions answered while tracking
};

// Results.
inline constexpr int32_t VYXPAN_ERR_MEMORY = -2;
inline constexpr int32_t VYXPAN_ERR_OPTION = -4;
inline constexpr int32_t VYXPAN_ERR_OPEN = -5;
inline constexpr int32_t VYXPAN_ERR_SOURCE = -6;

VYX_EXPORT int32_t VyxPanInitialize();
VYX_EXPORT int32_t VyxPanNew(VyxPan** out);
VYX_EXPORT int32_t VyxPanFree(VyxPan* pan);
VYX_EXPORT int32_t VyxPanOpen(VyxPan* pan);
VYX_EXPORT int32_t VyxPanUpdate(VyxPan* pan);
VYX_EXPORT int32_t VyxPanQuickUpdate(VyxPan* pan);
VYX_EXPORT int32_t VyxPanClose(VyxPan* pan);
VYX_EXPORT int32_t VyxPanIsVisible(VyxPan* pan);
VYX_EXPORT int32_t VyxPanTagSet(VyxPan* pan, int32_t option, intptr_t value);
VYX_EXPORT int32_t VyxPanTagGet(VyxPan* pan, int32_t option, intptr_t* out);
VYX_EXPORT int32_t VyxPanGetScrollInfo(VyxPan* pan, int32_t bar, SCROLLINFO* info);
VYX_EXPORT LRESULT PanWndProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp);
