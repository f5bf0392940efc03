// The annotation runtime `rtannot`: sets of annotation items (rectangles and
// texts placed in page pixels) and the overlay function that draws a set
// over a page that page memory draws (rtpagemem's Draw, 60). Applications
// load it by name and bind the exports by name.
//
// A set is a 32-bit handle (1 and up, not reused while the module is
// loaded). VyxAnnotNew makes an empty set; VyxAnnotAddRect adds the frame of
// a rectangle (left, top inclusive, right, bottom exclusive) in a colour
// (0x00BBGGRR), filled with it when `filled` is not 0; VyxAnnotAddText adds a
// text (UTF-8) whose cell's top-left corner lies on (x, y), in a colour, on
// a transparent background; VyxAnnotCount answers how many items a set
// holds; VyxAnnotFree frees a set. Errors: VYXA_ERR_HANDLE for a set that is
// not live, VYXA_ERR_VALUE for a missing rectangle or text.
//
// VyxAnnotCallback is a VyxpOverlayFunction: its item is the address of a
// 32-bit cell that holds the set (the annotation item of the caller's
// record), its mode is accepted whatever it holds (callers pass 256). It
// draws the set's items in the order they were added, their points carried
// to the device through the place Draw gives (VyxpOverlayPoint). A cell
// holding 0 draws nothing and answers 0; a set that is not live answers
// VYXA_ERR_HANDLE.
#pragma once

#include <cstdint>

#include "qorb/rtpagemem.h"

inline constexpr int32_t VYXA_ERR_HANDLE = -5101;
inline constexpr int32_t VYXA_ERR_VALUE = -5102;

VYX_EXPORT int32_t VyxAnnotNew(int32_t* set);
VYX_EXPORT int32_t VyxAnnotFree(int32_t set);
VYX_EXPORT int32_t VyxAnnotAddRect(int32_t set, const RECT* rect, uint32_t colour, int32_t filled);
VYX_EXPORT int32_t VyxAnnotAddText(int32_t set, int32_t x, int32_t y, const char* text, uint32_t colour);
VYX_EXPORT int32_t VyxAnnotCount(int32_t set);
VYX_EXPORT int32_t VyxAnnotCallback(HDC dc, intptr_t item, int32_t mode, const VyxpOverlayPlace* place);

using VyxAnnotCallbackProc = int32_t (*)(HDC dc, intptr_t item, int32_t mode, const VyxpOverlayPlace* place);
