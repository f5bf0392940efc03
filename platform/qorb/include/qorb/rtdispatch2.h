// `rtdispatch2`: the dispatch runtime for applications. It offers every
// operation of `rtdispatch` (rtdispatch.def) under the same ordinals as
// Vyxa<name>, over the same state, and the application operations below.
//
// Scanning one page (35, VyxaScanPage(record, buffer, size), also
// VyxdScanPage of rtdispatch) sends to the
// module, in this order:
//   VYX_DRV_NSTACK (0, stack descriptor), VYX_DRV_NPAGE (0, page descriptor),
//   VYX_DRV_SPAGE (0, 0), VYX_DRV_NZONE (0, zone descriptor),
//   VYX_DRV_FORWARD (0, 0), VYX_DRV_NDATA (0, 0),
//   VYX_DRV_DATA (size, buffer) repeated while it answers a byte count,
//   VYX_DRV_EZONE, VYX_DRV_EPAGE, VYX_DRV_ESTACK (0, 0 each).
// Each message goes to the descriptor that the last N message filled in (a
// driver fills in its own; a chain fills in the new level's), the ends to the
// descriptor of their level. The data end with VYX_ERR_ENDZONE, plain or
// composed, or with an answer of 0. The first error stops the sequence; the
// levels opened so far are still ended, with that error as the end
// messages' lParam1 (a module behind the driver, such as the file packager,
// can so tell a page that broke off from a whole one), and the error is
// answered. Pumping a page (36) and reading a page block by block (37 to
// 39) end their levels the same way.
//
// The demo option: when the environment variable VYX_DEMO_DIR names a
// folder, scanning one page (35) keeps every page it scans in one
// multi-page TIFF file, <folder>/scandemo.tif (the folder is made when
// missing), through the system's own road for pages: before the page it
// opens the file packager "filepack" (OpenModule, 31) with
//   1664 (TAG_PACKFILENAME) = the file, 2311 = 0x30000 (the TIFF entry),
//   4883 = 0 (the document closes after each page: the file is whole after
//   every page), 4881 = 0 (a new file) for the first page kept after the
//   runtime started (73) and 1 (append) for every later one, and 278
//   (RowsPerStrip) = 65535 (the page is one strip, unless the driver
//   announces its own RowsPerStrip),
// links it behind the driver with VYX_DRV_SETNEXT, runs the page, unlinks it
// (VYX_DRV_SETNEXT 0) and closes it. When the application has linked the
// runtime's pass-through "spyqorb" behind the driver, the packager goes
// behind "spyqorb" instead; behind any other module of the application the
// page is not kept. A packager that does not open fails the page before it
// is scanned. After each page that succeeds, one progress line goes to the
// standard output:
//   page <n>: [sheet <s> front|back, ]<width> x <length>, <bits> bit(s) x
//   <samples> sample(s), compression <c>, <bytes> bytes, crc32 <CRC-32 of
//   the bytes, 8 hex digits>
// with n counted from the runtime's start, the image tags read from the
// driver after the page (256, 257, 258, 277, 259) and the bytes it delivered
// into the application's buffer; the sheet and side when the driver answers
// its side (1791, 0 front, 1 back; a front begins the next sheet). Each page
// of the file is marked as one page of a multi-page document
// (NewSubfileType 2) with its index in the file (PageNumber n - 1, 0). Without the variable, nothing is linked,
// written or printed.
// One process at a time keeps pages in a folder: from its first page to the
// runtime's end the option holds a lock on the folder, and a page scanned
// while another process holds it fails before it is scanned with
// VYX_ERR_LOCKED. A folder that cannot be made or written fails the page
// before it is scanned as well (VYX_ERR_CREATE, VYX_ERR_ACCESS). A page whose
// write into the file fails is not kept: the file is cut back to the pages
// before it and the scan answers the write's error. VyxaDemoFile (163) tells
// an application which file such an error concerns.
//
// The current driver: the name given to VyxaSelectDriverName, else the
// environment variable VYX_DRIVER. Selecting (161) with no window system
// takes VYX_DRIVER's name: VYX_ERR_NOTFOUND when it names no module,
// VYX_ERR_CANCEL when the variable is not set.
#pragma once

#include "qorb/rtdispatch.h"

#define VYXD_OP(ord, name, ret, params, args) VYX_EXPORT ret Vyxa##name params;
#include "qorb/rtdispatch.def"
#undef VYXD_OP

// 73: starts the runtime for the program; 74: ends it.
VYX_EXPORT int32_t VyxaStart();
VYX_EXPORT int32_t VyxaEnd();
// 40: the current driver's name into name (128 bytes); 0 when one is
// selected, VYX_ERR_NOTFOUND otherwise (name then empty).
VYX_EXPORT int32_t VyxaDriverName(intptr_t reserved, char* name);
// 161: lets the user select a driver; negative on failure or cancel.
VYX_EXPORT int32_t VyxaSelectDriver(intptr_t window, int32_t which, intptr_t reserved);
// 162 (ours): selects a driver by module name; VYX_ERR_NOTFOUND when no such
// module exists.
VYX_EXPORT int32_t VyxaSelectDriverName(const char* name);
// 163 (ours): when `code` is the error of the last page that the demo option
// could not keep, answers 1 with the option's file in name (size bytes,
// terminated); else 0.
VYX_EXPORT int32_t VyxaDemoFile(int32_t code, char* name, int32_t size);
// 71: loads a module by name and starts it (lParam 0).
VYX_EXPORT int32_t VyxaLoadOpen(intptr_t reserved, const char* name, VyxModuleStruct* record, uint32_t flags);
