// runtog4: run lists in, Group 4 data out: Compression 4, each line coded
// against the line before (T.6), closed by the end-of-facsimile block. The
// output-tag table lives in the driver block, so that each chain keeps its
// own incoming width.
#include "faxencoder.h"

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return FaxEncoderMain(FaxForm::kGroup4, inst, code, message, lParam1, lParam2);
}
