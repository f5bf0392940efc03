// Fuzzes the PDA library's reader: the input is a whole file, served from
// memory; its page is opened and its blocks read to the end.
#include "formatfuzz.h"

namespace {
VyxIFFuncs gPda{};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gPda = formatfuzz::LoadFormat("fmtpda");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return formatfuzz::FuzzReader(gPda, data, size, u"fuzz.pda");
}
