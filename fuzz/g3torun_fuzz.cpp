// Fuzzes g3torun: any data, any split into messages, any tags.
#include "fuzzchain.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetModuleFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Kept for the whole run and never destroyed: the runtime's own globals
  // may be gone when static destructors run.
  static Sink* sink = new Sink;
  static SinkScope* scope = new SinkScope(*sink);
  static FilterChain* chain = new FilterChain("G3TORUN");
  (void)scope;
  if (!chain->ok()) std::abort();
  if (size < 4) return 0;
  RunZone(*chain, *sink, ParseInput(data, size));
  return 0;
}
