// Fuzzes the GIF library's reader: the input is a whole file, served from
// memory; every image is opened as a page and its data read to the end in
// pieces whose size the input's first byte chooses.
#include "formatfuzz.h"

namespace {
VyxIFFuncs gGif{};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gGif = formatfuzz::LoadFormat("fmtgif");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (VyxIFDoc* doc = formatfuzz::OpenInput(gGif, data, size, u"fuzz.gif")) {
    formatfuzz::ReadPages(gGif, doc, size > 0 ? data[size - 1] % 300 + 1 : 255);
    gGif.Free(doc);
  }
  return 0;
}
