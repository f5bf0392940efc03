// A module that passes its image stream on unchanged: every message goes to
// default processing, and data is handed to what follows the module. It
// stands in for modules that chain strings and applications name but that
// are not part of this system ("VYXIP", "spyqorb").
#include "qorb/rtdispatch.h"
#include "qorb/vyx.h"

VYX_EXPORT int32_t VyxMain(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  auto* inst = static_cast<VyxInstanceStruct*>(instance);
  if (VyxMessageCode(message) == VYX_DRV_DATA && inst && inst->downstreamUser) {
    const int32_t r = inst->downstreamProc(inst->downstreamUser, VYX_DRV_DATA, lParam1, lParam2);
    if (r < 0) return r;
  }
  return VyxdDefault(instance, message, lParam1, lParam2);
}
