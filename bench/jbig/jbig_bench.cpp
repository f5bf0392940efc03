// An A4 page at 300 dpi (2480 x 3508), 8-bit gray, through "RAS8TOJBG" (three
// planes, three-line template, no histogram: the identity map) in a chain
// loaded by name, against jbigkit encoding the same three planes directly
// with the same header (interleaved planes, SMID, 128 lines a stripe), in the
// same run. Each iteration is one page; bytes_out is the stream's size.
#include <benchmark/benchmark.h>

extern "C" {
#include <jbig.h>
}

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "../../imaging/filters/tests/filterchain.h"

namespace {

constexpr int32_t kWidth = 2480, kLength = 3508, kPlanes = 3;

// A scanned page: lines of text strokes on a light ground, with sensor noise.
const std::vector<uint8_t>& grayPage() {
  static const std::vector<uint8_t> page = [] {
    std::mt19937 gen(1);
    std::vector<uint8_t> b(static_cast<size_t>(kWidth) * kLength);
    for (size_t i = 0; i < b.size(); ++i) {
      const size_t x = i % kWidth, y = i / kWidth;
      const bool ink = (y / 40) % 2 == 0 && (x / 9 + y / 5) % 7 == 0 && gen() % 4 != 0;
      b[i] = static_cast<uint8_t>(ink ? 20 + gen() % 30 : 215 + gen() % 30);
    }
    return b;
  }();
  return page;
}

void BM_Ras8tojbgChain(benchmark::State& state) {
  const std::vector<uint8_t>& page = grayPage();
  Sink sink;
  SinkScope scope(sink);
  FilterChain chain("RAS8TOJBG,33");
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

void countOut(unsigned char*, size_t len, void* file) { *static_cast<size_t*>(file) += len; }

void BM_JbigkitDirect(benchmark::State& state) {
  const std::vector<uint8_t>& page = grayPage();
  const size_t stride = (kWidth + 7) / 8;
  size_t out = 0;
  for (auto _ : state) {
    // The planes: the top three bits of each pixel, plane 0 the highest.
    std::vector<std::vector<uint8_t>> planes(kPlanes, std::vector<uint8_t>(stride * kLength, 0));
    for (int32_t y = 0; y < kLength; ++y)
      for (int32_t x = 0; x < kWidth; ++x) {
        const uint8_t v = page[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)];
        for (int p = 0; p < kPlanes; ++p)
          if (v >> (7 - p) & 1) planes[p][static_cast<size_t>(y) * stride + static_cast<size_t>(x) / 8] |= 0x80 >> (x % 8);
      }
    unsigned char* pointers[kPlanes] = {planes[0].data(), planes[1].data(), planes[2].data()};
    out = 0;
    jbg_enc_state s;
    jbg_enc_init(&s, kWidth, kLength, kPlanes, pointers, countOut, &out);
    jbg_enc_options(&s, JBG_ILEAVE | JBG_SMID, 0, 128, 0, 0);
    jbg_enc_out(&s);
    jbg_enc_free(&s);
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes_out"] = static_cast<double>(out);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}

BENCHMARK(BM_Ras8tojbgChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JbigkitDirect)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
