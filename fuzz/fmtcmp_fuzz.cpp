// Fuzzes the CMP library's reader: the input is a whole file, served from
// memory; its page is opened and its Group 4 data read to the end.
#include "formatfuzz.h"

namespace {
VyxIFFuncs gCmp{};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gCmp = formatfuzz::LoadFormat("fmtcmp");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return formatfuzz::FuzzReader(gCmp, data, size, u"fuzz.cmp");
}
