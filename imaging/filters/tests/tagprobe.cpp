// A test module that reads a tag through its own sendProc when asked:
// VYX_DRV_SET_PRIVATE with the tag in lParam1 and a pointer-sized cell in
// lParam2 answers the read's result. Data is handed on unchanged; everything
// else passes on.
#include "qorb/rtdispatch.h"

VYX_EXPORT int32_t VyxMain(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  auto* inst = static_cast<VyxInstanceStruct*>(instance);
  if (inst && VyxMessageCode(message) == VYX_DRV_SET_PRIVATE)
    return inst->sendProc(inst->sendUser, VYX_TAG_GET_LONG, lParam1, lParam2);
  // Data goes on unchanged.
  if (inst && VyxMessageCode(message) == VYX_DRV_DATA && inst->downstreamUser) {
    const int32_t r = inst->downstreamProc(inst->downstreamUser, message, lParam1, lParam2);
    if (r < 0) return r;
  }
  return VyxdDefault(instance, message, lParam1, lParam2);
}
