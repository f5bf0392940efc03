// Pages of the simulation driver scanned through VyxMain as the runtime scans
// them: 100 bitonal A4 pages at 300 dpi (2480 x 3508) in one scan-ahead
// stack, each read in 64 KB data requests.
#include <benchmark/benchmark.h>

#include <vector>

#include "qorb/vyx.h"
#include "simdriver.h"
#include "win32/module.h"

namespace {

int32_t SendCallback(intptr_t, uint32_t, intptr_t, intptr_t) { return 0; }

// Loading the module and looking up its two entry points happen once, outside the timed loop; each
// iteration then opens the driver, scans one whole stack and closes it again.
void ScanA4Pages(benchmark::State& state) {
  const int pages = 100;
  HMODULE module = LoadLibraryA("sdksimdrv");
  if (!module) {
    state.SkipWithError("the simulation driver module is missing");
    return;
  }
  auto main = reinterpret_cast<VyxMainProc>(GetProcAddress(module, VYX_MAIN_NAME));
  SDKSimDriverControl* control = reinterpret_cast<SDKSimDriverControlProc>(GetProcAddress(module, "SDKSimDriver"))();
  std::vector<unsigned char> buffer(0xFFFF);
  uint64_t bytes = 0;
  for (auto _ : state) {
    // Set again in each iteration, so that every stack starts from the same tags and page count.
    auto tags = SDKSimPageTags(1, 1, 2480, 3508);
    tags[1293] = 1;
    tags[1404] = pages;
    control->reset(tags);
    VyxModuleStruct record{&SendCallback, 0};
    main(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record));
    // The open call leaves its result in the record's value; every later call passes it as the
    // first argument.
    void* block = reinterpret_cast<void*>(record.value);
    main(block, VYX_DRV_SDRIVER, 0, 0);
    for (int page = 0; page < pages; page++) {
      // The break leaves only the page loop, so the stack and driver are still ended below.
      if (main(block, VYX_DRV_SPAGE, 0, 0) < 0 || main(block, VYX_DRV_FORWARD, 0, 0) < 0) {
        state.SkipWithError("a page did not start");
        break;
      }
      // A packed page is 310 * 3508 = 1087480 bytes, so 17 requests if each but the last is
      // filled.
      for (;;) {
        const int32_t n = main(block, VYX_DRV_DATA, 0xFFFF, reinterpret_cast<intptr_t>(buffer.data()));
        if (n <= 0) break;
        bytes += static_cast<uint64_t>(n);
      }
      main(block, VYX_DRV_EZONE, 0, 0);
    }
    main(block, VYX_DRV_ESTACK, 0, 0);
    main(block, VYX_DRV_EDRIVER, 0, 0);
  }
  // Ten iterations in 5 seconds give 1000 / 5 = 200 pages/s, by wall time because of UseRealTime.
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  FreeLibrary(module);
}
BENCHMARK(ScanA4Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
