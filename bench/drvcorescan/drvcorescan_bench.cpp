// 100 bitonal pages at 300 dpi (50 duplex sheets of S1's default sheet, US
// letter: 2550 x 3300 pixels) from the simulated scanner S1 through drvcore, handed over as the device-selection driver
// does it, one page at a time through the runtime's scan-one-page
// operation: as the scanner delivers them, raw and Group 4. Reported as
// pages per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "install.h"
#include "qorb/vyx.h"
#include "roadbatch.h"

namespace {

constexpr int kSheets = 50;

void ScanA4Pages(benchmark::State& state, int32_t compression) {
  setenv("VYX_MODULE_DIR", VYX_BENCH_MODULE_DIR, 0);
  char pattern[] = "/tmp/drvcorebenchXXXXXX";
  const std::string root = mkdtemp(pattern);
  setenv("VYX_ROOT", root.c_str(), 1);
  RoadBatch batch;
  batch.compression = compression;
  batch.maxPages = 2 * kSheets + 2;
  size_t pages = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A full feeder for every batch.
    const std::string library = scannertest::installScanner(
        "t6100", "driver", "sheets = " + std::to_string(kSheets) + "\n");
    std::filesystem::remove(std::filesystem::path(library).parent_path() / "scanner.state");
    state.ResumeTiming();
    int32_t error = 0;
    const auto scanned = ScanRoadBatch(batch, error);
    if (error != VYX_ERR_NOPAGE || scanned.size() != 2u * kSheets) {
      state.SkipWithError("the batch did not scan every page");
      break;
    }
    pages += scanned.size();
    for (const RoadPage& page : scanned) bytes += page.data.size();
  }
  state.counters["pages_per_second"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
  state.counters["bytes_per_page"] = pages ? static_cast<double>(bytes) / static_cast<double>(pages) : 0;
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

}  // namespace

BENCHMARK_CAPTURE(ScanA4Pages, raw, 1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(ScanA4Pages, group4, 4)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
