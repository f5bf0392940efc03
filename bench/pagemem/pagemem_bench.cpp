// Rendering an A4 page at 300 dpi (2480 x 3508 pixels) from page memory, as
// the page-memory source bridge does: in bands of at most 32000 bytes, at
// 1:1 and at a quarter of the size, for a bitonal and a 24-bit page.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "qorb/rtpagemem.h"

namespace {

constexpr int32_t kWidth = 2480, kLength = 3508;

int32_t makeA4(bool colour) {
  int32_t page = 0;
  VyxpPageNew(&page);
  VyxpPageSet(page, 256, kWidth);
  VyxpPageSet(page, 257, kLength);
  VyxpPageSet(page, 258, colour ? 8 : 1);
  VyxpPageSet(page, 277, colour ? 3 : 1);
  VyxpPageSet(page, 262, colour ? 2 : 0);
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
  VyxpPageAppend(page, data.data(), static_cast<int32_t>(data.size()));
  VyxpPageEnd(page);
  return page;
}

void renderPage(benchmark::State& state, bool colour, int32_t denominator) {
  const int32_t page = makeA4(colour);
  int32_t view = 0;
  VyxpViewNew(&view, 1);
  VyxpViewSet(view, 4096, 0, 0, VyxpRational(1, denominator, 1));
  const int32_t w = kWidth / denominator, h = kLength / denominator;
  const uint32_t mode = colour ? 0x7300000 : 0;
  const int32_t lineBytes = colour ? 3 * w : (w + 7) / 8;
  const int32_t band = std::max<int32_t>(1, 32000 / lineBytes);
  std::vector<uint8_t> buffer(static_cast<size_t>(lineBytes) * band);
  for (auto _ : state) {
    for (int32_t y = 0; y < h; y += band) {
      RECT rect{0, y, w, std::min(h, y + band)};
      int32_t rc = colour ? VyxpRender(page, view, 0x8000, &rect, buffer.data(), lineBytes, 0, mode)
                          : VyxpRenderBilevel(0, page, view, 0x8000, &rect, buffer.data(), lineBytes);
      if (rc < 0) state.SkipWithError("render failed");
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kLength);
  VyxpViewFree(view);
  VyxpPageFree(page);
}

void BM_RenderBitonal1to1(benchmark::State& s) { renderPage(s, false, 1); }
void BM_RenderBitonalQuarter(benchmark::State& s) { renderPage(s, false, 4); }
void BM_RenderColour1to1(benchmark::State& s) { renderPage(s, true, 1); }
void BM_RenderColourQuarter(benchmark::State& s) { renderPage(s, true, 4); }
BENCHMARK(BM_RenderBitonal1to1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderBitonalQuarter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderColour1to1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderColourQuarter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
