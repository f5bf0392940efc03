// 100 bitonal A4 pages at 300 dpi (50 duplex sheets, 2480 x 3507 pixels)
// from the simulated scanner S1 through drvcore, handed over as the
// device-selection driver does it, one page at a time through the runtime's
// scan-one-page operation: as the scanner delivers them, raw and Group 4
// (ScanSheets), and raw pages coded as Group 4 behind the driver and filed
// as one multi-page TIFF file, against libtiff coding the same pages
// (CodedRoadAgainstLibtiff). Reported as pages per second and CPU time a
// page.
//
// The application sets the page as it would: the longest document (17
// inches), the page size "A4 - 210 x 297 mm" (the cropping mode stays
// fixed to the transport), and scan-ahead on with no page limit, so that
// the driver scans the feeder as one batch while the pages are taken one
// by one (without scan-ahead it starts a batch for every sheet, and each
// batch start pauses 250 ms for the scanner to take its set-up).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <tiffio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "install.h"
#include "paired.h"
#include "qorb/rtdispatch2.h"
#include "qorb/vyx.h"
#include "roadbatch.h"

namespace {

constexpr int kSheets = 50;

// A fresh root with S1 and a full feeder; removed at the end.
struct BenchRoot {
  BenchRoot() {
    setenv("VYX_MODULE_DIR", VYX_BENCH_MODULE_DIR, 0);
    char pattern[] = "/tmp/drvcorebenchXXXXXX";
    path = mkdtemp(pattern);
    setenv("VYX_ROOT", path.c_str(), 1);
  }
  ~BenchRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  // Answers the installed library's path.
  std::string Fill() const {
    const std::string library =
        scannertest::installScanner("t6100", "driver", "sheets = " + std::to_string(kSheets) + "\n");
    std::filesystem::remove(std::filesystem::path(library).parent_path() / "scanner.state");
    return library;
  }
  std::string path;
};

constexpr int32_t kPageWidth = 2480, kPageLength = 3507;  // A4 at 300 dpi

RoadBatch PageBatch() {
  RoadBatch batch;
  batch.maxPages = 2 * kSheets + 2;
  batch.pageSize = "A4 - 210 x 297 mm";
  batch.longestDocument = 17;
  batch.scanAhead = true;
  return batch;
}

void ScanSheets(benchmark::State& state, int32_t compression) {
  BenchRoot root;
  RoadBatch batch = PageBatch();
  batch.compression = compression;
  size_t pages = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    root.Fill();
    state.ResumeTiming();
    int32_t error = 0;
    const auto scanned = ScanRoadBatch(batch, error);
    if (error != VYX_ERR_NOPAGE || scanned.size() != 2u * kSheets) {
      state.SkipWithError("the batch did not scan every page");
      break;
    }
    for (const RoadPage& page : scanned)
      if (page.Long(256) != kPageWidth || page.Long(257) != kPageLength) {
        state.SkipWithError("the pages are not A4 at 300 dpi");
        return;
      }
    pages += scanned.size();
    for (const RoadPage& page : scanned) bytes += page.data.size();
  }
  state.counters["pages_per_second"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
  state.counters["bytes_per_page"] = pages ? static_cast<double>(bytes) / static_cast<double>(pages) : 0;
}

// --- Coded on our side behind the driver, against libtiff ------------------------------------
//
// 100 raw bitonal A4 pages at 300 dpi from S1 through drvcore, coded as Group 4 behind the driver by the chain RASTORUN|RUNTOG4
// and written as one multi-page TIFF file by filepack through the format
// manager and fmttiff: the whole road. Beside it, in the same run, libtiff
// codes the same raw pages as Group 4 into one multi-page TIFF file of its
// own (COMPRESSION_CCITTFAX4): the coding alone. Both files are then read
// back by libtiff and each page checked against the raw page.
//
// The road's CPU time (all the process's threads) is split in two: the
// device's share, the time spent inside the simulated scanner's DriverEntry
// (rendering the sheet, writing the image file, answering the requests; the
// library counts it, "cputime"), and the rest: the driver, the runtime and
// the chain behind it. The rest a page is set against libtiff's CPU time a
// page for coding and writing the same page (ratio = libtiff / rest; the
// goal is at least 1); the pages-only wall rate is set against libtiff's
// wall rate (the goal is at least a half).
//
// Three rounds run the road and libtiff in turn, the order alternating from
// round to round; the figures reported are the rounds' medians, and the
// ratio the median of the rounds' ratios with the smallest and the largest.
// The road is timed twice: whole (loading and starting the driver, the batch
// start, the pages, the driver's end and the file's close; the simulated
// scanner's installation with a full feeder, the bench's set-up, is made
// before each round, as ScanSheets makes it outside its time), and from the
// first page handed over to the last (the pages alone, once the batch runs):
// the driver's start, its batch start (250 ms for the scanner to take the
// set-up) and its end (500 ms after the session end) are fixed costs of a
// batch, not of a page.

// filepack's tags (as the runtime's demo option sets them).
constexpr uint16_t kPackFileName = 1664, kDocOpenMode = 2311, kWriteMode = 4881, kKeepOpen = 4883,
                   kRowsPerStrip = 278;
constexpr int32_t kTiffEntry = 0x30000, kOneStrip = 0xFFFF;

// When the road handed over its first and its last page.
struct RoadTimes {
  std::chrono::steady_clock::time_point first, last;
};

// The CPU time of all the process's threads so far. Set beside the road's
// wall-clock time it shows how much of a slow run was spent waiting (for a
// processor on a loaded machine, for the disk) rather than working.
double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The CPU time of the calling thread.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The simulated scanner's CPU time so far, in seconds, or -1.
double DeviceCpuSeconds(scannertest::Library& device) {
  const std::string answer = device.control("cputime");
  char* end = nullptr;
  const double microseconds = std::strtod(answer.c_str(), &end);
  return end && end != answer.c_str() && *end == 0 ? microseconds * 1e-6 : -1;
}

// The whole road into file, from the scanner installed at `library` with a
// full feeder (the bench's set-up, made before the road is timed): answers
// the pages scanned, or -1. The device's CPU time in the road goes into
// deviceSeconds: the installed library is held loaded across the road (the
// driver's load finds this copy), so that its count can be read before and
// after.
int ScanCodedRoad(const std::string& library, const std::string& file, RoadTimes& times, double& deviceSeconds) {
  scannertest::Library device(library);
  // The library may stay loaded from the round before (the driver keeps
  // it): its feeder is filled again.
  if (device.loaded()) device.control("fill");
  const double deviceStart = device.loaded() ? DeviceCpuSeconds(device) : -1;
  std::filesystem::remove(file);
  VyxaStart();
  VyxModuleStruct coder{}, pack{};
  int32_t r = VyxaOpenModule(nullptr, "RASTORUN|RUNTOG4", &coder, 0);
  if (r >= 0) r = VyxaOpenModule(nullptr, "FILEPACK", &pack, 0);
  const struct {
    uint32_t message;
    uint16_t tag;
    intptr_t value;
  } sets[] = {{VYX_TAG_SET_ASCII, kPackFileName, reinterpret_cast<intptr_t>(file.c_str())},
              {VYX_TAG_SET_LONG, kDocOpenMode, kTiffEntry},
              {VYX_TAG_SET_LONG, kKeepOpen, 1},
              {VYX_TAG_SET_LONG, kRowsPerStrip, kOneStrip},
              {VYX_TAG_SET_LONG, kWriteMode, 0}};
  for (const auto& set : sets)
    if (r >= 0) r = VyxaSendMessage(&pack, set.message, set.tag, set.value);
  if (r >= 0) r = VyxaSendMessage(&coder, VYX_DRV_SETNEXT, reinterpret_cast<intptr_t>(&pack), 0);
  int pages = -1;
  if (r >= 0) {
    RoadBatch batch = PageBatch();
    batch.next = &coder;
    batch.pageDone = [&times](const RoadPage&, int number) {
      (number == 1 ? times.first : times.last) = std::chrono::steady_clock::now();
    };
    int32_t error = 0;
    const auto scanned = ScanRoadBatch(batch, error);
    if (error == VYX_ERR_NOPAGE) pages = static_cast<int>(scanned.size());
  }
  if (coder.entry) VyxaCloseModule(&coder);
  if (pack.entry) VyxaCloseModule(&pack);  // closes the document
  VyxaEnd();
  const double deviceEnd = deviceStart >= 0 ? DeviceCpuSeconds(device) : -1;
  deviceSeconds = deviceEnd >= deviceStart && deviceStart >= 0 ? deviceEnd - deviceStart : -1;
  return pages;
}

// libtiff codes the pages as Group 4 into one multi-page file.
bool LibtiffCode(const std::vector<RoadPage>& pages, const std::string& file) {
  TIFF* tif = TIFFOpen(file.c_str(), "w");
  if (!tif) return false;
  bool ok = true;
  for (const RoadPage& page : pages) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(kPageWidth));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(kPageLength));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(kPageLength));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    ok &= TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(page.data.data()),
                                static_cast<tmsize_t>(page.data.size())) >= 0;
    ok &= TIFFWriteDirectory(tif) == 1;
  }
  TIFFClose(tif);
  return ok;
}

// The pages of a multi-page bilevel TIFF file as libtiff reads them.
std::vector<std::vector<uint8_t>> ReadPages(const std::string& file) {
  std::vector<std::vector<uint8_t>> pages;
  TIFF* tif = TIFFOpen(file.c_str(), "r");
  if (!tif) return pages;
  do {
    uint32_t width = 0, length = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    const size_t stride = (width + 7) / 8;
    std::vector<uint8_t> rows(stride * length);
    for (uint32_t y = 0; y < length; ++y)
      if (TIFFReadScanline(tif, rows.data() + stride * y, y, 0) != 1) {
        rows.clear();
        break;
      }
    pages.push_back(std::move(rows));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}

void CodedRoadAgainstLibtiff(benchmark::State& state) {
  BenchRoot root;

  // The raw pages as the application receives them (0 for white).
  root.Fill();
  int32_t error = 0;
  const std::vector<RoadPage> raw = ScanRoadBatch(PageBatch(), error);
  if (error != VYX_ERR_NOPAGE || raw.size() != 2u * kSheets) {
    state.SkipWithError("the raw batch did not scan every page");
    return;
  }
  const size_t a4Bytes = static_cast<size_t>((kPageWidth + 7) / 8) * kPageLength;
  for (const RoadPage& page : raw)
    if (page.Long(256) != kPageWidth || page.Long(257) != kPageLength || page.data.size() != a4Bytes) {
      state.SkipWithError("the pages are not S1's sheet at 300 dpi");
      return;
    }
  const std::string ours = root.path + "/road.tif", theirs = root.path + "/libtiff.tif";
  // Round by round, a page's figures: the road's CPU time, the device's
  // share, the rest, libtiff's CPU time; the rates of the whole road, of its
  // pages alone and of libtiff. The two sides run in turn, the order
  // alternating from round to round.
  std::vector<double> cpuMs, deviceMs, restMs, libtiffMs, ratios, roadRates, pageRates, libtiffRates;
  bool roadFirst = true;
  for (auto _ : state) {
    double roadCpu = 0, deviceSeconds = -1, libtiffCpu = 0, roadWall = 0, libtiffWall = 0;
    RoadTimes times;
    int scanned = -1;
    bool coded = false;
    // The scanner installed with a full feeder, outside the road's time.
    const std::string library = root.Fill();
    for (int side = 0; side < 2; ++side) {
      const auto start = std::chrono::steady_clock::now();
      if ((side == 0) == roadFirst) {
        const double cpuStart = ProcessCpuSeconds();
        scanned = ScanCodedRoad(library, ours, times, deviceSeconds);
        roadCpu = ProcessCpuSeconds() - cpuStart;
        roadWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      } else {
        const double cpuStart = ThreadCpuSeconds();
        coded = LibtiffCode(raw, theirs);
        libtiffCpu = ThreadCpuSeconds() - cpuStart;
        libtiffWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
    }
    roadFirst = !roadFirst;
    if (scanned != static_cast<int>(raw.size()) || !coded) {
      state.SkipWithError("a side did not write every page");
      return;
    }
    if (deviceSeconds < 0) {
      state.SkipWithError("the simulated scanner's CPU time could not be read");
      return;
    }
    const double pages = static_cast<double>(raw.size()), perPage = 1000.0 / pages;
    cpuMs.push_back(roadCpu * perPage);
    deviceMs.push_back(deviceSeconds * perPage);
    restMs.push_back((roadCpu - deviceSeconds) * perPage);
    libtiffMs.push_back(libtiffCpu * perPage);
    ratios.push_back(libtiffMs.back() / restMs.back());
    roadRates.push_back(pages / roadWall);
    // Pages 2 to 100 came in the time from the first page to the last.
    pageRates.push_back((pages - 1) / std::chrono::duration<double>(times.last - times.first).count());
    libtiffRates.push_back(pages / libtiffWall);
  }
  // Both files hold the raw pages, in order (after the timed rounds).
  const auto road = ReadPages(ours), reference = ReadPages(theirs);
  if (road.size() != raw.size() || reference.size() != raw.size()) {
    state.SkipWithError("a file does not hold every page");
    return;
  }
  for (size_t i = 0; i < raw.size(); ++i)
    if (road[i] != raw[i].data || reference[i] != raw[i].data) {
      state.SkipWithError(("page " + std::to_string(i + 1) + " differs").c_str());
      return;
    }
  using benchpair::median;
  const double road_pps = median(roadRates), page_pps = median(pageRates), libtiff_pps = median(libtiffRates);
  std::vector<double> pagesOnly;
  for (size_t i = 0; i < pageRates.size(); ++i) pagesOnly.push_back(pageRates[i] / libtiffRates[i]);
  state.counters["road_pages_per_second"] = road_pps;
  state.counters["road_pages_only_per_second"] = page_pps;
  state.counters["libtiff_pages_per_second"] = libtiff_pps;
  state.counters["ratio_pages_only"] = median(pagesOnly);
  // CPU time a page: all threads' for the whole road, the device's share of
  // it, the rest (the driver, the runtime and the chain), libtiff's.
  const double cpu_ms = median(cpuMs), device_ms = median(deviceMs), rest_ms = median(restMs),
               libtiff_ms = median(libtiffMs);
  state.counters["road_cpu_ms_per_page"] = cpu_ms;
  state.counters["device_cpu_ms_per_page"] = device_ms;
  state.counters["rest_cpu_ms_per_page"] = rest_ms;
  state.counters["libtiff_cpu_ms_per_page"] = libtiff_ms;
  // What scripts/bench shows: the rest against libtiff, in CPU time, the
  // median of the rounds' ratios with the smallest and the largest.
  state.counters["ours_ms"] = rest_ms;
  state.counters["peer_ms"] = libtiff_ms;
  state.counters["ratio"] = median(ratios);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  std::printf("Group 4, CPU a page (median of %zu rounds): the road %.2f ms, of it the device %.2f ms and the rest "
              "(driver, runtime, chain) %.2f ms; libtiff's coding and writing %.2f ms; ratio libtiff / rest %.3f "
              "(%.3f to %.3f)\n",
              ratios.size(), cpu_ms, device_ms, rest_ms, libtiff_ms, median(ratios),
              *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
  std::printf("Group 4, wall: the road %.2f pages/s (its pages alone %.2f pages/s), libtiff %.2f pages/s; "
              "pages alone / libtiff %.3f (pages equal)\n",
              road_pps, page_pps, libtiff_pps, median(pagesOnly));
}

}  // namespace

BENCHMARK_CAPTURE(ScanSheets, raw, 1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(ScanSheets, group4, 4)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(CodedRoadAgainstLibtiff)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();
