// Fuzzes the run-length decoders packtoras, pcxtoras and bmptoras (RLE8,
// RLE4 and padded lines), each held open in a chain: any data, split
// anywhere, with any geometry. Whatever the data, only whole lines leave
// the PackBits and PCX decoders, and the zone end announces how many.
#include <algorithm>

#include "fuzzchain.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetModuleFolder();
  return 0;
}

// Bytes 0-1: width; byte 2: the decoder (low 2 bits: PackBits, PCX, BMP
// RLE, BMP padded lines), bits 2-3 the depth (1, 4, 8, 8), bits 4-5 the
// samples per pixel (1, 1, 3, 4), bit 6 a given PCX line length; byte 3:
// message size; the rest: the data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sink& sink = HeldSink();
  if (size < 4) return 0;
  const int32_t width = 1 + ((data[0] << 8 | data[1]) % 3000);
  const uint8_t options = data[2];
  const int kind = options & 3;
  static const int32_t kBits[] = {1, 4, 8, 8}, kSamples[] = {1, 1, 3, 4};
  const int32_t bits = kBits[(options >> 2) & 3], samples = kSamples[(options >> 4) & 3];
  const int32_t given = (options & 0x40) ? 1 + (data[0] % 64) : 0;
  const std::vector<std::pair<uint16_t, int32_t>> tags = {
      {256, width}, {258, bits}, {277, samples}, {1673, given},
      {259, kind == 0 ? 32773 : kind == 1 ? 1 : kind == 2 ? 50006 : 50001}};
  static const char* const kChains[] = {"PACKTORAS", "PCXTORAS", "BMPTORAS"};
  FilterChain& chain = HeldChain(kChains[kind < 2 ? kind : 2]);
  SendZone(chain, sink, tags, SplitMessages(data + 4, size - 4, 1 + size_t{data[3]} * 8));
  // PackBits lines: samples x width x bits, rounded up to bytes; PCX lines:
  // the first B = width x bits (rounded up) bytes of each decoded line of D
  // bytes (the line length given, or B x samples rounded up to even), at
  // most D + 1.
  const int64_t b = (int64_t{bits} * width + 7) / 8;
  const int64_t d = given != 0 ? given : (b * samples + 1) & ~int64_t{1};
  const int64_t line = kind == 0 ? (int64_t{bits} * samples * width + 7) / 8 : kind == 1 ? std::min(b, d + 1) : 0;
  if (line > 0) {
    if (sink.data.size() % line != 0) std::abort();
    const std::vector<int32_t> length = sink.values(257);
    if (length.empty() || length.back() != static_cast<int32_t>(sink.data.size() / line)) std::abort();
  }
  return 0;
}
