// Fuzzes the MO:DCA library's reader: the input is a whole document, served
// from memory; every page is opened (its structured fields and the image's
// self-defining fields checked, its text, graphics and overlays read as
// annotations through rtnotes) and its data read to the end, JPEG pages
// through the decoder jpgend32.
#include "formatfuzz.h"

namespace {
VyxIFFuncs gModca{};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gModca = formatfuzz::LoadFormat("fmtmodca");
  // The libraries each document loads and the last one frees stay loaded
  // for the whole run: libFuzzer keeps the coverage counters of every
  // instrumented module it has seen and would clear those of one unloaded.
  LoadLibraryA("JPGEND32.DLL");
  LoadLibraryA("rtnotes.dll");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return formatfuzz::FuzzReader(gModca, data, size, u"fuzz.mda");
}
