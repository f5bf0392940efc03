// `rtpagemem2`: the page operations of page memory by name, over the same
// pages as `rtpagemem` (a page made here can be rendered, read or freed there
// and the other way round). The image-processing manager loads it by name
// and binds the eight entries below; results are those of rtpagemem.h.
//
//   VyxmInitialize()                      Start of rtpagemem (a use by the thread)
//   VyxmDone()                            Stop
//   VyxmPageNew(cell)                     PageNew: the handle into the cell
//   VyxmPageFree(page)                    PageFree
//   VyxmPageGet(page, tag, cell)          PageGet
//   VyxmPageSet(page, tag, value)         PageSet; 282 and 283 hold rationals
//                                         packed as VyxmRational packs them
//   VyxmPageStoreHuge(page, data, length) PageAppend of any length
//   VyxmPageEnd(page)                     PageEnd
//   VyxmRational(n, d, exact)             ours: Rational of rtpagemem
//
// Later callers (drawing attributes, drawing into a device context and bands)
// add their entries here and to rtpagemem.def.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qorb/rtpagemem.h"

VYX_EXPORT int32_t VyxmInitialize();
VYX_EXPORT int32_t VyxmDone();
VYX_EXPORT int32_t VyxmPageNew(int32_t* page);
VYX_EXPORT int32_t VyxmPageFree(int32_t page);
VYX_EXPORT int32_t VyxmPageSet(int32_t page, int32_t tag, int32_t value);
VYX_EXPORT int32_t VyxmPageStoreHuge(int32_t page, const void* data, uint32_t length);
VYX_EXPORT int32_t VyxmPageEnd(int32_t page);
VYX_EXPORT int32_t VyxmRational(int32_t numerator, int32_t denominator, int32_t exact);
