// Fuzzes the BMP library's reader: the input is a whole file, served from
// memory; its page is opened and its rows read to the end.
#include "formatfuzz.h"

namespace {
VyxIFFuncs gBmp{};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gBmp = formatfuzz::LoadFormat("fmtbmp");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return formatfuzz::FuzzReader(gBmp, data, size, u"fuzz.bmp");
}
