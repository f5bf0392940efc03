// Fuzzes the ZIP filters: ziptoras on any data (zlib streams or not, split
// anywhere, zero-byte messages between them) with any geometry, and
// rastozip | ziptoras on any raster, which must come out as it went in with
// every message and the zone end answering 0.
#include "fuzzchain.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetModuleFolder();
  return 0;
}

// Bytes 0-1: width; byte 2: bit 0 the round trip, bits 1-2 samples per
// pixel (1, 3, 4), bit 3 16-bit samples, bit 4 Predictor 2; byte 3: message
// size in 64-byte steps; the rest: the data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sink& sink = HeldSink();
  FilterChain& decoder = HeldChain("ZIPTORAS");
  FilterChain& both = HeldChain("RASTOZIP|ZIPTORAS");
  if (size < 4) return 0;
  const int32_t width = 1 + ((data[0] << 8 | data[1]) % 5000);
  const uint8_t options = data[2];
  const std::vector<std::string> messages = SplitMessages(data + 4, size - 4, 1 + size_t{data[3]} * 64);
  if (options & 1) {
    const std::vector<int32_t> answers = SendZone(both, sink, {{256, width}, {258, 8}, {277, 1}, {317, 1}}, messages);
    for (int32_t a : answers)
      if (a < 0) std::abort();
    std::string raster;
    for (const std::string& m : messages) raster += m;
    if (sink.data != raster) std::abort();
    return 0;
  }
  static const int32_t kSamples[] = {1, 3, 4, 4};
  SendZone(decoder, sink,
           {{256, width}, {277, kSamples[(options >> 1) & 3]}, {258, (options & 8) ? 16 : 8}, {317, (options & 16) ? 2 : 1}},
           messages);
  return 0;
}
