// Fuzzes the JPEG library's reader: the input is a whole file, served from
// memory; the open walks its JFIF header, has the codec query and describe
// it (its Exif records included) or walks its markers, and its page is read
// to the end.
#include "formatfuzz.h"

namespace {
VyxIFFuncs gJpeg{};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gJpeg = formatfuzz::LoadFormat("fmtjpeg");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return formatfuzz::FuzzReader(gJpeg, data, size, u"fuzz.jpg");
}
