// Fuzzes the BMP library's reader: the input is a whole file, served from
// memory; its page is opened and its rows read to the end in pieces whose
// size the input's last byte chooses.
#include "formatfuzz.h"

namespace {
VyxIFFuncs gBmp{};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gBmp = formatfuzz::LoadFormat("fmtbmp");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (VyxIFDoc* doc = formatfuzz::OpenInput(gBmp, data, size, u"fuzz.bmp")) {
    formatfuzz::ReadPages(gBmp, doc, size > 0 ? data[size - 1] % 300 + 1 : 255);
    gBmp.Free(doc);
  }
  return 0;
}
