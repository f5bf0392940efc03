// Rendering an A4 page at 300 dpi (2480 x 3508 pixels) from page memory, as
// the page-memory source bridge does: in bands of at most 32000 bytes, at
// 1:1 and at a quarter of the size, for a bitonal and a 24-bit page. Each
// render is timed against memcpy of the bytes it reads, the stored page, in
// the same bands (the reference: ratio = memcpy time / render time, so 1/3
// means three times memcpy; a band of a quarter-scale render covers four
// times its lines of the page), and the quarter-scale renders also against
// the 1:1 render of the same page (the goal's comparison: within three
// times the 1:1 render). A 1:1 render must give the stored bytes and a quarter-scale
// render the box average of each 4 x 4 pixels (computed here pixel by
// pixel) before a ratio is reported; the label carries a hash of every
// render's bytes, to compare runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "paired.h"
#include "qorb/rtpagemem.h"

namespace {

constexpr int32_t kWidth = 2480, kLength = 3508;

struct A4 {
  int32_t page = 0;
  std::vector<uint8_t> data;
  size_t line = 0;
};

A4 makeA4(bool colour) {
  A4 a;
  VyxpPageNew(&a.page);
  VyxpPageSet(a.page, 256, kWidth);
  VyxpPageSet(a.page, 257, kLength);
  VyxpPageSet(a.page, 258, colour ? 8 : 1);
  VyxpPageSet(a.page, 277, colour ? 3 : 1);
  VyxpPageSet(a.page, 262, colour ? 2 : 0);
  a.line = colour ? kWidth * 3 : (kWidth + 7) / 8;
  a.data.resize(a.line * kLength);
  uint32_t seed = 1;
  for (int32_t y = 0; y < kLength; ++y)
    for (size_t x = 0; x < a.line; ++x) {
      seed = seed * 1103515245u + 12345u;
      // Text-like: mostly white lines with runs of marks.
      a.data[y * a.line + x] = colour ? static_cast<uint8_t>(x + y + (seed >> 28))
                                      : ((y / 12) % 3 == 0 ? static_cast<uint8_t>(seed >> 24) & 0x3C : 0);
    }
  VyxpPageAppend(a.page, a.data.data(), static_cast<int32_t>(a.data.size()));
  VyxpPageEnd(a.page);
  return a;
}

struct Renderer {
  const A4& a;
  bool colour;
  int32_t view = 0, w = 0, h = 0, lineBytes = 0, band = 0, denominator = 1;
  std::vector<uint8_t> buffer, copy, source, whole;
  bool failed = false;

  Renderer(const A4& page, bool isColour, int32_t scale) : a(page), colour(isColour), denominator(scale) {
    VyxpViewNew(&view, 1);
    VyxpViewSet(view, 4096, 0, 0, VyxpRational(1, denominator, 1));
    w = kWidth / denominator, h = kLength / denominator;
    lineBytes = colour ? 3 * w : (w + 7) / 8;
    band = std::max<int32_t>(1, 32000 / lineBytes);
    buffer.resize(static_cast<size_t>(lineBytes) * band);
    copy.resize(a.line * static_cast<size_t>(band) * static_cast<size_t>(denominator));
    source.resize(copy.size());
    whole.resize(static_cast<size_t>(lineBytes) * h);
  }
  ~Renderer() { VyxpViewFree(view); }

  // The page in bands; each band is kept in `whole`.
  void render() {
    const uint32_t mode = colour ? 0x7300000 : 0;
    for (int32_t y = 0; y < h; y += band) {
      RECT rect{0, y, w, std::min(h, y + band)};
      const int32_t rc = colour ? VyxpRender(a.page, view, 0x8000, &rect, buffer.data(), lineBytes, 0, mode)
                                : VyxpRenderBilevel(0, a.page, view, 0x8000, &rect, buffer.data(), lineBytes);
      if (rc < 0) failed = true;
      std::memcpy(whole.data() + static_cast<size_t>(y) * lineBytes, buffer.data(),
                  static_cast<size_t>(rect.bottom - rect.top) * lineBytes);
    }
  }
  // The reference: the bytes the render reads, the stored page, copied in
  // the same bands (the page's lines a band covers) into a band buffer and
  // on.
  void memcpyBands() {
    const int32_t pageBand = band * denominator;
    for (int32_t y = 0; y < kLength; y += pageBand) {
      const size_t n = static_cast<size_t>(std::min(kLength, y + pageBand) - y) * a.line;
      std::memcpy(source.data(), a.data.data() + static_cast<size_t>(y) * a.line, n);
      std::memcpy(copy.data(), source.data(), n);
      benchmark::DoNotOptimize(copy.data());
    }
  }
  uint64_t hash() const {
    uint64_t v = 1469598103934665603ull;
    for (uint8_t b : whole) v = (v ^ b) * 1099511628211ull;
    return v;
  }
};

const A4& page(bool colour) {
  static const A4 bitonal = makeA4(false), rgb = makeA4(true);
  return colour ? rgb : bitonal;
}

// The quarter-scale page as it must come out: each channel the rounded
// average of its 4 x 4 pixels; a bitonal page (1 black) to one bit as it
// stores them, black where the average gray is below 128.
const std::vector<uint8_t>& expectedQuarter(bool colour) {
  static std::vector<uint8_t> made[2];
  std::vector<uint8_t>& out = made[colour];
  if (!out.empty()) return out;
  const A4& a = page(colour);
  const int32_t w = kWidth / 4, h = kLength / 4, line = colour ? 3 * w : (w + 7) / 8;
  out.assign(static_cast<size_t>(line) * h, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint32_t sum[3] = {0, 0, 0};
      for (int32_t v = 4 * y; v < 4 * y + 4; ++v)
        for (int32_t u = 4 * x; u < 4 * x + 4; ++u) {
          const uint8_t* src = a.data.data() + static_cast<size_t>(v) * a.line;
          if (colour)
            for (int c = 0; c < 3; ++c) sum[c] += src[3 * u + c];
          else
            sum[0] += (src[u / 8] >> (7 - u % 8)) & 1 ? 0 : 255;
        }
      uint8_t* o = out.data() + static_cast<size_t>(y) * line;
      if (colour)
        for (int c = 0; c < 3; ++c) o[3 * x + c] = static_cast<uint8_t>((sum[c] + 8) / 16);
      else if ((sum[0] + 8) / 16 < 128)
        o[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  return out;
}

bool rendersRight(const Renderer& r, int32_t denominator) {
  return !r.failed && r.whole == (denominator == 1 ? r.a.data : expectedQuarter(r.colour));
}

void label(benchmark::State& state, const Renderer& r) {
  char text[64];
  std::snprintf(text, sizeof text, "rendered bytes %016llx", static_cast<unsigned long long>(r.hash()));
  state.SetLabel(text);
  if (r.failed) state.SkipWithError("render failed");
}

// A render against memcpy of the same bytes (ratio = memcpy / render).
void renderAgainstMemcpy(benchmark::State& state, bool colour, int32_t denominator) {
  Renderer r(page(colour), colour, denominator);
  benchpair::run(
      state, [&] { r.render(); }, [&] { r.memcpyBands(); }, [&] { return rendersRight(r, denominator); });
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kLength);
  label(state, r);
}

// A quarter-scale render against the 1:1 render of the same page (ratio =
// 1:1 time / quarter time, so 1/3 means three times the 1:1 render).
void quarterAgainstWhole(benchmark::State& state, bool colour) {
  Renderer quarter(page(colour), colour, 4), whole(page(colour), colour, 1);
  benchpair::run(
      state, [&] { quarter.render(); }, [&] { whole.render(); },
      [&] { return rendersRight(quarter, 4) && rendersRight(whole, 1); });
  label(state, quarter);
}

void BM_RenderBitonal1to1(benchmark::State& s) { renderAgainstMemcpy(s, false, 1); }
void BM_RenderBitonalQuarter(benchmark::State& s) { renderAgainstMemcpy(s, false, 4); }
void BM_RenderColour1to1(benchmark::State& s) { renderAgainstMemcpy(s, true, 1); }
void BM_RenderColourQuarter(benchmark::State& s) { renderAgainstMemcpy(s, true, 4); }
void BM_RenderBitonalQuarterVs1to1(benchmark::State& s) { quarterAgainstWhole(s, false); }
void BM_RenderColourQuarterVs1to1(benchmark::State& s) { quarterAgainstWhole(s, true); }
BENCHMARK(BM_RenderBitonal1to1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderBitonalQuarter)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderColour1to1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderColourQuarter)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderBitonalQuarterVs1to1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderColourQuarterVs1to1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
