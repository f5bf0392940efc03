// bridgefrom reading an A4 page at 300 dpi (2480 x 3508 pixels) out of page
// memory at 1:1, pumped by the runtime with 8192-byte buffers into a module
// that counts the bytes: a bitonal and a 24-bit page, as raw lines (form 1)
// and as Group 4 (form 4). Each iteration is one page; "pages" is the rate.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "qorb/rtdispatch.h"
#include "qorb/rtpagemem.h"

namespace {

constexpr int32_t kWidth = 2480, kLength = 3508;

int64_t g_bytes = 0;

int32_t counter(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  if (VyxMessageCode(message) == VYX_DRV_DATA) g_bytes += VyxLow16(lParam1);
  return VyxdDefault(instance, message, lParam1, lParam2);
}

// A text-like page: mostly white lines with runs of marks.
int32_t a4(bool colour) {
  const size_t line = colour ? kWidth * 3 : (kWidth + 7) / 8;
  std::vector<uint8_t> data(line * kLength);
  uint32_t seed = 1;
  for (int32_t y = 0; y < kLength; ++y)
    for (size_t x = 0; x < line; ++x) {
      seed = seed * 1103515245u + 12345u;
      data[y * line + x] = colour ? static_cast<uint8_t>(x + y + (seed >> 28))
                                  : ((y / 12) % 3 == 0 ? static_cast<uint8_t>(seed >> 24) & 0x3C : 0);
    }
  int32_t page = 0;
  VyxpPageNew(&page);
  for (auto [tag, value] : {std::pair<int32_t, int32_t>{256, kWidth}, {257, kLength}, {258, colour ? 8 : 1},
                            {277, colour ? 3 : 1}, {262, colour ? 2 : 0}, {259, 1}})
    VyxpPageSet(page, tag, value);
  VyxpPageSet(page, 282, VyxpRational(300, 1, 1));
  VyxpPageSet(page, 283, VyxpRational(300, 1, 1));
  VyxpPageStoreHuge(page, data.data(), static_cast<uint32_t>(data.size()));
  VyxpPageEnd(page);
  return page;
}

void read(benchmark::State& state, bool colour, int32_t form) {
  const int32_t page = a4(colour);
  VyxModuleStruct from{}, end{};
  if (VyxdLoadModule(nullptr, "BRIDGEFROM", &from, 0) < 0 || VyxdStartModule(&from, 0, page) < 0 ||
      VyxdLoadModule(nullptr, reinterpret_cast<const void*>(&counter), &end, VYX_LOAD_ENTRY) < 0 ||
      VyxdStartModule(&end, 0, 0) < 0) {
    state.SkipWithError("the modules do not load");
    return;
  }
  VyxdSendMessage(&from, VYX_TAG_SET_LONG, 259, form);
  VyxdSendMessage(&from, VYX_DRV_SETNEXT, reinterpret_cast<intptr_t>(&end), 0);
  VyxdSendMessage(&from, VYX_DRV_SET_PRIVATE, 0x3210, 0x8000);
  std::vector<uint8_t> buffer(8192);
  int64_t out = 0;
  for (auto _ : state) {
    g_bytes = 0;
    if (VyxdPump(&from, buffer.data(), static_cast<int32_t>(buffer.size())) < 0) state.SkipWithError("the pump failed");
    out = g_bytes;
  }
  VyxdSendMessage(&from, VYX_DRV_SETNEXT, 0, 0);
  VyxdCloseModule(&from);
  VyxdCloseModule(&end);
  VyxpPageFree(page);
  state.counters["bytes_out"] = static_cast<double>(out);
  state.counters["pages"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BitonalRaw(benchmark::State& state) { read(state, false, 1); }
void BM_BitonalGroup4(benchmark::State& state) { read(state, false, 4); }
void BM_ColourRaw(benchmark::State& state) { read(state, true, 1); }
void BM_ColourGroup4(benchmark::State& state) { read(state, true, 4); }

BENCHMARK(BM_BitonalRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitonalGroup4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourGroup4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
