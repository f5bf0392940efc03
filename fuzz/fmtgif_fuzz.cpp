// Fuzzes the GIF library's reader: the input is a whole file, served from
// memory; every image is opened as a page and its data read to the end.
#include "formatfuzz.h"

namespace {
VyxIFFuncs gGif{};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gGif = formatfuzz::LoadFormat("fmtgif");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return formatfuzz::FuzzReader(gGif, data, size, u"fuzz.gif");
}
