// Our deflate codec against zlib in the same run, on 4 MiB of scan-page, text
// and binary data: compression against zlib level 6 (whose search effort is
// closest to ours) and against the zlib level whose output size is closest
// to ours; inflation of the same streams (ours and zlib's level 6) by both.
// Each side's result is checked: every compressed stream inflates (with the
// other side's inflater) to the input, every inflated stream equals it.
// Counters: median milliseconds of each side, the median ratio peer / ours
// (above 1: ours is faster), and the compressed size of both.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "deflate.h"
#include "paired.h"
#include "sampledata.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kInputSize = size_t{1} << 22;
const char* const kKindNames[] = {"page", "text", "binary"};

const Bytes& sample(int kind) {
  static const Bytes page = zipsamples::scanPageData(kInputSize), text = zipsamples::textData(kInputSize),
                     binary = zipsamples::binaryData(kInputSize);
  return kind == 0 ? page : kind == 1 ? text : binary;
}

size_t ours(const Bytes& in, Bytes& out) {
  ZipDeflateStream s{};
  out.resize(in.size() + in.size() / 8 + 1024);
  s.nextIn = in.data();
  s.availIn = static_cast<uint32_t>(in.size());
  s.nextOut = out.data();
  s.availOut = static_cast<uint32_t>(out.size());
  while (ZipDeflate(&s) == ZipInputUsed) {
  }
  ZipDeflateRelease(&s);
  return static_cast<size_t>(s.nextOut - out.data());
}

size_t theirs(const Bytes& in, int level, Bytes& out) {
  uLongf n = compressBound(in.size());
  out.resize(n);
  compress2(out.data(), &n, in.data(), in.size(), level);
  return n;
}

bool ourInflate(ZipInflateStream* s, const uint8_t* packed, size_t n, Bytes& out) {
  ZipInflateReset(s);
  s->nextIn = packed;
  s->availIn = static_cast<uint32_t>(n);
  s->nextOut = out.data();
  s->availOut = static_cast<uint32_t>(out.size());
  const bool ok = ZipInflate(s) == ZipStreamEnd && s->availOut == 0;
  ZipInflateRelease(s);
  return ok;
}

bool zlibInflate(const uint8_t* packed, size_t n, Bytes& out) {
  uLongf size = out.size();
  return uncompress(out.data(), &size, packed, n) == Z_OK && size == out.size();
}

// The zlib level (1..9) whose stream size is closest to `size`.
int sameSizeLevel(const Bytes& in, size_t size) {
  static std::vector<std::vector<size_t>> sizes(3);
  const int kind = static_cast<int>(&in == &sample(0) ? 0 : &in == &sample(1) ? 1 : 2);
  if (sizes[kind].empty()) {
    Bytes out;
    for (int level = 1; level <= 9; ++level) sizes[kind].push_back(theirs(in, level, out));
  }
  int best = 1;
  for (int level = 2; level <= 9; ++level) {
    const auto diff = [&](int l) { return std::labs(static_cast<long>(sizes[kind][l - 1]) - static_cast<long>(size)); };
    if (diff(level) < diff(best)) best = level;
  }
  return best;
}

// Arguments: data kind (0 page, 1 text, 2 binary); zlib level, 0 for the
// level whose output size is closest to ours.
void BM_Deflate(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const Bytes& in = sample(kind);
  Bytes a, b, check(in.size());
  size_t sizeA = ours(in, a);
  const int level = state.range(1) ? static_cast<int>(state.range(1)) : sameSizeLevel(in, sizeA);
  size_t sizeB = theirs(in, level, b);
  auto* inflater = new ZipInflateStream{};
  if (!zlibInflate(a.data(), sizeA, check) || check != in) state.SkipWithError("our stream does not inflate to the input");
  if (!ourInflate(inflater, b.data(), sizeB, check) || check != in) state.SkipWithError("zlib's stream does not inflate");
  delete inflater;
  benchpair::run(state, [&] { sizeA = ours(in, a); }, [&] { sizeB = theirs(in, level, b); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.counters["ours_size"] = static_cast<double>(sizeA);
  state.counters["peer_size"] = static_cast<double>(sizeB);
  state.SetLabel(std::string(kKindNames[kind]) + " vs zlib level " + std::to_string(level));
}

// Arguments: data kind; the stream: 0 ours, 6 zlib level 6.
void BM_Inflate(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const Bytes& in = sample(kind);
  Bytes packed;
  const size_t n = state.range(1) ? theirs(in, static_cast<int>(state.range(1)), packed) : ours(in, packed);
  Bytes a(in.size()), b(in.size());
  auto* s = new ZipInflateStream{};
  bool okA = true, okB = true;
  benchpair::run(state, [&] { okA = okA && ourInflate(s, packed.data(), n, a); },
                 [&] { okB = okB && zlibInflate(packed.data(), n, b); });
  delete s;
  if (!okA || a != in) state.SkipWithError("our inflate did not give the input");
  if (!okB || b != in) state.SkipWithError("zlib's inflate did not give the input");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.SetLabel(std::string(kKindNames[kind]) + (state.range(1) ? " stream of zlib level 6" : " stream of ours"));
}

}  // namespace

BENCHMARK(BM_Deflate)->ArgsProduct({{0, 1, 2}, {6, 0}})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate)->ArgsProduct({{0, 1, 2}, {0, 6}})->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
