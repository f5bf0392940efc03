// `rtpagemem2`: the page operations of page memory by name, over the pages
// of `rtpagemem`.
#include "qorb/rtpagemem2.h"

// Offers the page operations under a second set of names. Each function passes its arguments on
// unchanged and returns the result it gets, so handles, result codes and the start count are
// shared, and a page made through one set can be used and freed through the other.
VYX_EXPORT int32_t VyxmInitialize() { return VyxpStart(); }
VYX_EXPORT int32_t VyxmDone() { return VyxpStop(); }
VYX_EXPORT int32_t VyxmPageNew(int32_t* page) { return VyxpPageNew(page); }
VYX_EXPORT int32_t VyxmPageFree(int32_t page) { return VyxpPageFree(page); }
VYX_EXPORT int32_t VyxmPageGet(int32_t page, int32_t tag, int32_t* value) { return VyxpPageGet(page, tag, value); }
VYX_EXPORT int32_t VyxmPageSet(int32_t page, int32_t tag, int32_t value) { return VyxpPageSet(page, tag, value); }
VYX_EXPORT int32_t VyxmPageStoreHuge(int32_t page, const void* data, uint32_t length) {
  return VyxpPageStoreHuge(page, data, length);
}
VYX_EXPORT int32_t VyxmPageEnd(int32_t page) { return VyxpPageEnd(page); }
VYX_EXPORT int32_t VyxmRational(int32_t numerator, int32_t denominator, int32_t exact) {
  return VyxpRational(numerator, denominator, exact);
}
