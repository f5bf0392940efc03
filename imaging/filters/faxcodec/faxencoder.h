// The filter side shared by the fax encoder modules runtog3m, runtog3 and
// runtog4: run lists in (gathered into lines by the line collector), fax
// data out through the module's downstream function, ImageLength announced
// at the end of the zone.
#pragma once

#include <cstdint>

#include "filter.h"

enum class FaxForm {
  kModifiedHuffman,  // runtog3m: Compression 2, lines padded to a byte
  kGroup3,           // runtog3: Compression 3, T4Options 4, byte-aligned EOLs, RTC
  kGroup4,           // runtog4: Compression 4, T.6 lines, EOFB
};

// The whole FilterMain of an encoder module.
int32_t FaxEncoderMain(FaxForm form, VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1,
                       intptr_t lParam2);
