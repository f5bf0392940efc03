// Scans a short duplex batch from the simulated scanner S1 through drvcore,
// handed over as the device-selection driver does it, through the runtime's
// scan-one-page operation, and reports what arrived: the pages, their sizes
// and a CRC-32 of each page's bytes, with progress.
//
//   drvcorebatch [sheets] [bits] [samples] [compression]
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "install.h"
#include "qorb/vyx.h"
#include "roadbatch.h"

namespace {

int Arg(int argc, char** argv, int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; }

}  // namespace

int main(int argc, char** argv) {
  const int sheets = Arg(argc, argv, 1, 3);
  RoadBatch batch;
  batch.bits = Arg(argc, argv, 2, 1);
  batch.samples = Arg(argc, argv, 3, 1);
  batch.compression = Arg(argc, argv, 4, 1);
  batch.maxPages = 2 * sheets + 2;
  // S1 with that many sheets in its feeder, where drvcore finds the t6100's
  // library.
  scannertest::installScanner("t6100", "driver", "sheets = " + std::to_string(sheets) + "\n");

  std::printf("drvcorebatch: %d duplex sheet%s from S1 through drvcore, %d bit%s x %d sample%s, compression %d, "
              "300 dpi\n",
              sheets, sheets == 1 ? "" : "s", batch.bits, batch.bits == 1 ? "" : "s", batch.samples,
              batch.samples == 1 ? "" : "s", batch.compression);
  int lastQuarter = -1;
  uint64_t expected = 0;
  batch.progress = [&](uint64_t bytes) {
    const int quarter = expected ? static_cast<int>(bytes * 4 / expected) : 0;
    if (quarter != lastQuarter && quarter < 4) {
      std::printf(" %d%%", quarter * 25);
      std::fflush(stdout);
      lastQuarter = quarter;
    }
  };
  std::printf("page 1:");
  std::fflush(stdout);
  batch.pageDone = [&](const RoadPage& page, int number) {
    const uLong crc = crc32(0, page.data.data(), static_cast<uInt>(page.data.size()));
    const int64_t reported = page.Long(1764);
    std::printf(" -- %s, %lld x %lld pixels, %zu bytes, crc32 %08lx%s\n", page.Long(1791) == 1 ? "back" : "front",
                static_cast<long long>(page.Long(256)), static_cast<long long>(page.Long(257)), page.data.size(), crc,
                reported == static_cast<int64_t>(page.data.size()) ? "" : " (size differs from the report's)");
    std::printf("page %d:", number + 1);
    std::fflush(stdout);
    lastQuarter = -1;
    // The size of the next page is not known before it comes: the last one
    // is a fair guess for a batch of one kind.
    expected = page.data.size();
  };
  int32_t error = 0;
  const std::vector<RoadPage> pages = ScanRoadBatch(batch, error);
  int status = 0;
  if (error == VYX_ERR_NOPAGE) {
    std::printf(" no more paper\n");
  } else {
    std::printf(" scan failed: %d\n", static_cast<int>(error));
    status = 1;
  }
  for (const RoadPage& page : pages)
    if (page.Long(1764) != static_cast<int64_t>(page.data.size())) status = 1;
  std::printf("drvcorebatch: %zu page%s received\n", pages.size(), pages.size() == 1 ? "" : "s");
  if (static_cast<int>(pages.size()) != 2 * sheets) status = 1;
  return status;
}
