// Fuzzes the JBIG library's reader: the input is a whole file, served from
// memory; its header is read and checked, and its page read to the end.
#include "formatfuzz.h"

namespace {
VyxIFFuncs gJbig{};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gJbig = formatfuzz::LoadFormat("fmtjbig");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return formatfuzz::FuzzReader(gJbig, data, size, u"fuzz.jbg");
}
