// Fuzzes g4torun: any data, any split into messages, any tags.
#include "fuzzchain.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetModuleFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sink& sink = HeldSink();
  FilterChain& chain = HeldChain("G4TORUN");
  if (size < 4) return 0;
  RunZone(chain, sink, ParseInput(data, size));
  return 0;
}
