// Fuzzes the PNG library's reader: the input is a whole file, served from
// memory; its page is opened and its rows (Adam7 images decoded whole) read
// to the end in pieces whose size the input's last byte chooses.
#include "formatfuzz.h"

namespace {
VyxIFFuncs gPng{};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gPng = formatfuzz::LoadFormat("fmtpng");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return formatfuzz::FuzzReader(gPng, data, size, u"fuzz.png");
}
