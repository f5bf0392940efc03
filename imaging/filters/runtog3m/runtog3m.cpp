// runtog3m: run lists in, Group 3 modified Huffman data out: Compression 2,
// lines each padded to a byte boundary, without EOLs.
#include "faxencoder.h"

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return FaxEncoderMain(FaxForm::kModifiedHuffman, inst, code, message, lParam1, lParam2);
}
