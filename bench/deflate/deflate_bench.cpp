// Our deflate codec against zlib on the same data in the same run: compression
// at zlib levels 1, 6 and 9 (ours has one level), decompression of each
// other's streams. Counters: bytes per second of input, and the size of the
// compressed stream (ratio = compressed / input).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "deflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Scanner-like data: 8-bit gray lines of a page with text strokes and noise.
const Bytes& sample(int kind) {
  static const Bytes page = [] {
    std::mt19937 gen(1);
    Bytes b(1 << 22);
    for (size_t i = 0; i < b.size(); ++i) {
      const bool ink = (i % 1700) / 9 % 7 == 0 && gen() % 4 != 0;
      b[i] = static_cast<uint8_t>(ink ? 20 + gen() % 30 : 235 + gen() % 8);
    }
    return b;
  }();
  static const Bytes text = [] {
    static const char* words[] = {"scanner ", "page ", "image ", "the ", "zone ", "driver ", "filter ", "of ",
                                  "compression\n", "data ", "and ", "run ", "length "};
    std::mt19937 gen(7);
    Bytes b;
    while (b.size() < (1u << 22)) {
      const char* w = words[gen() % 13];
      b.insert(b.end(), w, w + std::strlen(w));
    }
    return b;
  }();
  return kind == 0 ? page : text;
}

Bytes ours(const Bytes& in) {
  ZipDeflateStream s{};
  Bytes out(in.size() + in.size() / 8 + 1024);
  s.nextIn = in.data();
  s.availIn = static_cast<uint32_t>(in.size());
  s.nextOut = out.data();
  s.availOut = static_cast<uint32_t>(out.size());
  while (ZipDeflate(&s) == ZipInputUsed) {
  }
  out.resize(static_cast<size_t>(s.nextOut - out.data()));
  ZipDeflateRelease(&s);
  return out;
}

Bytes theirs(const Bytes& in, int level) {
  uLongf n = compressBound(in.size());
  Bytes out(n);
  compress2(out.data(), &n, in.data(), in.size(), level);
  out.resize(n);
  return out;
}

void BM_DeflateOurs(benchmark::State& state) {
  const Bytes& in = sample(static_cast<int>(state.range(0)));
  size_t size = 0;
  for (auto _ : state) size = ours(in).size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(in.size());
}

void BM_DeflateZlib(benchmark::State& state) {
  const Bytes& in = sample(static_cast<int>(state.range(0)));
  size_t size = 0;
  for (auto _ : state) size = theirs(in, static_cast<int>(state.range(1))).size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(in.size());
}

// Inflating a stream made by zlib at the given level (0: ours) with our
// decoder or zlib's.
void inflateBench(benchmark::State& state, bool withOurs) {
  const Bytes& in = sample(static_cast<int>(state.range(0)));
  const int level = static_cast<int>(state.range(1));
  const Bytes packed = level == 0 ? ours(in) : theirs(in, level);
  Bytes out(in.size());
  auto* s = new ZipInflateStream{};
  for (auto _ : state) {
    if (withOurs) {
      ZipInflateReset(s);
      s->nextIn = packed.data();
      s->availIn = static_cast<uint32_t>(packed.size());
      s->nextOut = out.data();
      s->availOut = static_cast<uint32_t>(out.size());
      if (ZipInflate(s) != ZipStreamEnd) state.SkipWithError("our inflate failed");
    } else {
      uLongf n = out.size();
      if (uncompress(out.data(), &n, packed.data(), packed.size()) != Z_OK) state.SkipWithError("zlib failed");
    }
  }
  ZipInflateRelease(s);
  delete s;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_InflateOurs(benchmark::State& state) { inflateBench(state, true); }
void BM_InflateZlib(benchmark::State& state) { inflateBench(state, false); }

}  // namespace

// Arguments: data kind (0 scanned page, 1 text), zlib level (0 = our stream).
BENCHMARK(BM_DeflateOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateZlib)->ArgsProduct({{0, 1}, {1, 6, 9}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateOurs)->ArgsProduct({{0, 1}, {0, 1, 6, 9}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateZlib)->ArgsProduct({{0, 1}, {0, 1, 6, 9}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
