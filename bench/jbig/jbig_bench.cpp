// An A4 page at 300 dpi (2480 x 3508), 8-bit gray, through "RAS8TOJBG" (three
// planes, three-line template, no histogram: the identity map) in a chain
// loaded by name, against jbigkit encoding the same three planes directly
// with the same header (interleaved planes, SMID, 128 lines a stripe), in the
// same run, the two interleaved and their streams checked equal (paired.h).
// Each round is one page on each side; bytes_out is the stream's size.
#include <benchmark/benchmark.h>

extern "C" {
#include <jbig.h>
}

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "../../imaging/filters/tests/filterchain.h"
#include "paired.h"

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

void collect(unsigned char* data, size_t len, void* file) {
  auto* out = static_cast<std::vector<uint8_t>*>(file);
  out->insert(out->end(), data, data + len);
}

// jbigkit encoding the page's three planes with the chain's header; the
// stream.
std::vector<uint8_t> jbigkitEncode(const std::vector<uint8_t>& page) {
  const size_t stride = (kWidth + 7) / 8;
  // The planes: the top three bits of each pixel, plane 0 the highest.
  std::vector<std::vector<uint8_t>> planes(kPlanes, std::vector<uint8_t>(stride * kLength, 0));
  for (int32_t y = 0; y < kLength; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint8_t v = page[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)];
      for (int p = 0; p < kPlanes; ++p)
        if (v >> (7 - p) & 1) planes[p][static_cast<size_t>(y) * stride + static_cast<size_t>(x) / 8] |= 0x80 >> (x % 8);
    }
  unsigned char* pointers[kPlanes] = {planes[0].data(), planes[1].data(), planes[2].data()};
  std::vector<uint8_t> out;
  jbg_enc_state s;
  jbg_enc_init(&s, kWidth, kLength, kPlanes, pointers, collect, &out);
  jbg_enc_options(&s, JBG_ILEAVE | JBG_SMID, 0, 128, 0, 0);
  jbg_enc_out(&s);
  jbg_enc_free(&s);
  return out;
}

// The chain and jbigkit on the same page in the same run (paired.h): the
// two streams must be the same bytes before a ratio is reported.
void BM_Ras8tojbg(benchmark::State& state) {
  const std::vector<uint8_t>& page = grayPage();
  Sink sink;
  SinkScope scope(sink);
  FilterChain chain("RAS8TOJBG,33");
  if (!chain.ok()) {
    state.SkipWithError("the chain does not load");
    return;
  }
  bool zoneFailed = false;
  std::vector<uint8_t> theirs;
  benchpair::run(
      state,
      [&] {
        sink.data.clear();
        sink.tags.clear();
        sink.pieces.clear();
        chain.openZone();
        chain.setLong(256, kWidth);
        chain.setLong(257, kLength);
        chain.startData();
        for (size_t at = 0; at < page.size(); at += 65535)
          chain.data(page.data() + at, std::min<size_t>(65535, page.size() - at));
        if (chain.closeZone() < 0) zoneFailed = true;
      },
      [&] { theirs = jbigkitEncode(page); },
      [&] { return !zoneFailed && std::vector<uint8_t>(sink.data.begin(), sink.data.end()) == theirs; });
  state.counters["bytes_out"] = static_cast<double>(theirs.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}

BENCHMARK(BM_Ras8tojbg)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
