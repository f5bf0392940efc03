// invertbits: inverts every pixel bit of the data and exchanges the two
// bilevel PhotometricInterpretation values, so that the image looks the same
// to what follows. Keeps no state.
#include "filter.h"
#include "qorb/tagnames.h"

namespace {

void invert(uint8_t* bytes, int n) {
  for (int i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}
}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  switch (code) {
    case VYX_DRV_SZONE:
      if (!inst) break;
      Declare(inst, TAG_PHOTOMETRICINTERPRETATION, kTypeShort);
      Announce(inst, TAG_PHOTOMETRICINTERPRETATION, 0);
      break;
    case VYX_TAG_SET_LONG:
      if (VyxLow16(lParam1) != TAG_PHOTOMETRICINTERPRETATION) break;
      {
        const int32_t value = VyxLong(lParam2);
        if (value == 0 || value == 1) return Rewrite(inst, message, lParam1, lParam2, value ^ 1);
        CallHook(inst, message, lParam1, lParam2);
      }
      break;
    case VYX_DRV_DATA: {
      auto* bytes = reinterpret_cast<uint8_t*>(lParam2);
      const int n = bytes ? VyxLow16(lParam1) : 0;
      invert(bytes, n);
      const int32_t r = Deliver(inst, lParam1, bytes);
      invert(bytes, n);
      if (r < 0) return r;
      break;
    }
    default:
      break;
  }
  return kPassOn;
}
