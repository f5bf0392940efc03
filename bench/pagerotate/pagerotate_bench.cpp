// pagerotate turning an A4 page at 300 dpi (2480 x 3508 pixels) by a quarter
// turn (orientation 2) through a chain loaded by name: a bitonal page handed
// out as raw lines and as Group 4, and a 24-bit page as raw lines. Each
// iteration is one zone: the tags, the page's data in messages of 65535
// bytes, the zone end that turns and sends it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "../../imaging/filters/tests/filterchain.h"

namespace {

constexpr int32_t kWidth = 2480, kLength = 3508;

std::vector<uint8_t> a4(bool colour) {
  const size_t line = colour ? kWidth * 3 : (kWidth + 7) / 8;
  std::vector<uint8_t> data(line * kLength);
  uint32_t seed = 1;
  for (int32_t y = 0; y < kLength; ++y)
    for (size_t x = 0; x < line; ++x) {
      seed = seed * 1103515245u + 12345u;
      // Text-like: mostly white lines with runs of marks.
      data[y * line + x] = colour ? static_cast<uint8_t>(x + y + (seed >> 28))
                                  : ((y / 12) % 3 == 0 ? static_cast<uint8_t>(seed >> 24) & 0x3C : 0);
    }
  return data;
}

void turn(benchmark::State& state, const char* name, bool colour) {
  const std::vector<uint8_t> page = a4(colour);
  Sink sink;
  SinkScope scope(sink);
  FilterChain chain(name);
  if (!chain.ok()) {
    state.SkipWithError("the chain does not load");
    return;
  }
  size_t out = 0;
  for (auto _ : state) {
    sink.data.clear();
    sink.tags.clear();
    sink.pieces.clear();
    chain.openZone();
    chain.setLong(274, 2);
    chain.setLong(258, colour ? 8 : 1);
    chain.setLong(277, colour ? 3 : 1);
    chain.setLong(262, colour ? 2 : 0);
    chain.setLong(256, kWidth);
    chain.setLong(257, kLength);
    chain.startData();
    for (size_t at = 0; at < page.size(); at += 65535)
      chain.data(page.data() + at, std::min<size_t>(65535, page.size() - at));
    if (chain.closeZone() < 0) state.SkipWithError("the zone failed");
    out = sink.data.size();
  }
  state.counters["bytes_out"] = static_cast<double>(out);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}

void BM_BitonalRaw(benchmark::State& state) { turn(state, "PAGEROTATE,1", false); }
void BM_BitonalGroup4(benchmark::State& state) { turn(state, "PAGEROTATE,4", false); }
void BM_ColourRaw(benchmark::State& state) { turn(state, "PAGEROTATE,1", true); }

BENCHMARK(BM_BitonalRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitonalGroup4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourRaw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
