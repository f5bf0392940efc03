// Fuzzes lzwtoras, and with it rtlzw's TIFF LZW decoder with and without
// prediction (modes 2 and 3): any data, any split into messages and strips,
// any depth, samples, predictor and strip size.
#include "fuzzchain.h"

namespace {

void RunLzwZone(FilterChain& chain, Sink& sink, const FuzzInput& in, uint8_t options) {
  static const int32_t kBits[] = {1, 4, 8, 16};
  static const int32_t kSamples[] = {1, 3, 4, 2};
  sink.data.clear();
  sink.pieces.clear();
  sink.tags.clear();
  if (chain.openZone() < 0) std::abort();
  const int32_t bits = kBits[options & 3];
  const int32_t samples = kSamples[(options >> 2) & 3];
  const int32_t rows = (options >> 5) & 7;
  chain.setLong(256, in.width % 700 + 1);
  chain.setLong(257, 1 + in.width % 40);
  chain.setLong(258, bits);
  chain.setLong(277, samples);
  chain.setLong(259, 5);
  chain.setLong(317, (options >> 4) & 1 ? 2 : 1);
  if (rows) chain.setLong(278, rows);
  chain.startData();
  chain.toZone(VYX_DRV_SDATA, 0, 0);
  for (const std::string& m : in.messages) chain.data(m.data(), m.size());
  chain.closeZone();
  // Lines go out whole: each piece is a line (or a part of a line longer
  // than a message holds).
  const int64_t line = ((in.width % 700 + 1) * int64_t{samples} * bits + 7) / 8;
  const int64_t reduced = bits == 16 ? line / 2 : line;
  const int64_t out = samples == 4 ? reduced - reduced / 4 : reduced;  // every fourth byte dropped
  for (size_t piece : sink.pieces)
    if (piece != 0 && static_cast<int64_t>(piece) > out && out <= 65535) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetModuleFolder();
  return 0;
}

// The sink's scope lives for the whole run and is never destroyed. A global
// of external linkage holds it: a static pointer that is never read may be
// optimised away, and the scope would then look leaked at exit.
SinkScope* lzwtorasScope = nullptr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Kept for the whole run and never destroyed: the runtime's own globals
  // may be gone when static destructors run.
  static Sink* sink = new Sink;
  if (!lzwtorasScope) lzwtorasScope = new SinkScope(*sink);
  static FilterChain* chain = new FilterChain("LZWTORAS");
  if (!chain->ok()) std::abort();
  if (size < 4) return 0;
  RunLzwZone(*chain, *sink, ParseInput(data, size), data[2]);
  return 0;
}
