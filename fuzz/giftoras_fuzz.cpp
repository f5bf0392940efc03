// Fuzzes giftoras, and with it rtlzw's GIF LZW decoder (mode 1): any data,
// any split into messages and strips, any depth from 1 to 8 bits and width.
#include "fuzzchain.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetModuleFolder();
  return 0;
}

// The sink's scope lives for the whole run and is never destroyed. A global
// of external linkage holds it: a static pointer that is never read may be
// optimised away, and the scope would then look leaked at exit.
SinkScope* giftorasScope = nullptr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Sink* sink = new Sink;
  if (!giftorasScope) giftorasScope = new SinkScope(*sink);
  static FilterChain* chain = new FilterChain("GIFTORAS");
  if (!chain->ok()) std::abort();
  if (size < 4) return 0;
  const FuzzInput in = ParseInput(data, size);
  sink->data.clear();
  sink->pieces.clear();
  sink->tags.clear();
  if (chain->openZone() < 0) std::abort();
  chain->setLong(256, in.width);
  chain->setLong(258, 1 + data[2] % 8);
  chain->setLong(277, 1);
  chain->setLong(259, 50005);
  chain->toZone(VYX_DRV_SDATA, 0, 0);
  for (const std::string& m : in.messages) chain->data(m.data(), m.size());
  chain->closeZone();
  // Output goes out in pieces of at most the 4096-byte buffer.
  for (size_t piece : sink->pieces)
    if (piece > 4096) std::abort();
  return 0;
}
