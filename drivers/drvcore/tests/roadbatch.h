// A duplex batch scanned as an application scans it: drvcore loaded and
// handed over as the device-selection driver does it (onto the scanner
// library of the "t6100" folder), the tags a batch needs set by messages,
// then one page at a time through the runtime's scan-one-page operation,
// into a receiving module that keeps each page's bytes and the page tags
// passed on to it. Used by the tests and by the demo program drvcorebatch.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

struct RoadPage {
  std::vector<uint8_t> data;
  std::map<uint16_t, int64_t> longs;
  std::map<uint16_t, std::pair<int32_t, int32_t>> rationals;
  int64_t Long(uint16_t tag) const {
    auto it = longs.find(tag);
    return it == longs.end() ? -999999 : it->second;
  }
};

struct VyxModuleStruct;

struct RoadBatch {
  int32_t samples = 1, bits = 1, compression = 1, resolution = 300;
  // A module linked behind the driver in place of the receiving module
  // (a chain that codes and files the pages): the pages are then scanned
  // but not collected.
  const VyxModuleStruct* next = nullptr;
  // The module behind the driver is linked before the batch's tags are set
  // (they then pass on down a chain linked there), else after them.
  bool linkFirst = false;
  // At most this many pages are asked for.
  int maxPages = 100;
  // The page size by its name in the driver's page-size list ("A4 - 210 x
  // 297 mm"), and the longest document in inches; null and 0 keep the
  // driver's.
  const char* pageSize = nullptr;
  int32_t longestDocument = 0;
  // Scan ahead (ScanAhead 1): the driver scans the whole feeder as one batch
  // while the pages are taken one at a time; off, it scans a sheet a batch,
  // as the pages are asked for.
  bool scanAhead = false;
  // The windows the scan thread may scan ahead of the application
  // (ScanAheadPages); 0 keeps the driver's.
  int32_t scanAheadPages = 0;
  // Called after each page, with its number (1 on).
  std::function<void(const RoadPage&, int)> pageDone;
  // Called after each page with the driver's record, as an application that
  // changes settings between pages (page number 1 on).
  std::function<void(const VyxModuleStruct&, int)> betweenPages;
  // Called as a page's bytes arrive, with the bytes so far.
  std::function<void(uint64_t)> progress;
};

// drvcore loaded through the runtime (which must be started), handed over
// onto the scanner library of the "t6100" folder as the device-selection
// driver does it, and started: 0 or the error. The record stays filled when
// only the start failed (the caller closes it). With an entry, the driver
// is that in-process entry (the test program's own build of drvcore)
// instead of the module.
int32_t OpenRoadDriver(VyxModuleStruct& core, int32_t (*entry)(void*, uint32_t, intptr_t, intptr_t) = nullptr);

// Scans until the runtime answers an error; answers the pages, and the
// error (its plain code, VYX_ERR_NOPAGE at the end of the feeder) in error.
// A step of the set-up that fails answers no pages and its code.
std::vector<RoadPage> ScanRoadBatch(const RoadBatch& batch, int32_t& error);
