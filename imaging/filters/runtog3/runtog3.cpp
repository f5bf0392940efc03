// runtog3: run lists in, Group 3 data out: Compression 3 with T4Options 4,
// one-dimensional lines each after an EOL that ends on a byte boundary, and
// the return-to-control sequence after the last line.
#include "faxencoder.h"

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return FaxEncoderMain(FaxForm::kGroup3, inst, code, message, lParam1, lParam2);
}
