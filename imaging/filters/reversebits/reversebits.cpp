// reversebits: reverses the bit order of every data byte and exchanges the
// two FillOrder values, so that the image means the same to what follows.
// Keeps no state.
#include "bitorder.h"
#include "filter.h"
#include "qorb/tagnames.h"

namespace {

void reverse(uint8_t* bytes, int n) { ReverseBitOrder(bytes, bytes, static_cast<size_t>(n > 0 ? n : 0)); }
}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  switch (code) {
    case VYX_DRV_SZONE:
      if (!inst) break;
      Declare(inst, TAG_FILLORDER, kTypeShort);
      Announce(inst, TAG_FILLORDER, 2);
      break;
    case VYX_TAG_SET_LONG:
      if (VyxLow16(lParam1) != TAG_FILLORDER) break;
      {
        const int32_t value = VyxLong(lParam2);
        if (value == 1 || value == 2) return Rewrite(inst, message, lParam1, lParam2, 3 - value);
        CallHook(inst, message, lParam1, lParam2);
      }
      break;
    case VYX_DRV_DATA: {
      auto* bytes = reinterpret_cast<uint8_t*>(lParam2);
      const int n = bytes ? VyxLow16(lParam1) : 0;
      reverse(bytes, n);
      const int32_t r = Deliver(inst, lParam1, bytes);
      reverse(bytes, n);
      if (r < 0) return r;
      break;
    }
    default:
      break;
  }
  return kPassOn;
}
