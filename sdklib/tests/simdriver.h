// What the kit's simulation test driver module is given and saw, shared
// between the module and the tests that drive it through VyxMain.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

struct SDKSimDriverControl {
  std::mutex lock;
  // The driver's long tags (the scan thread reads and sets them).
  std::map<uint16_t, int32_t> tags;
  // Sheets in the feeder: a page start beyond them answers no paper; -1 endless.
  int32_t sheets = -1;
  int32_t batchStarts = 0;
  int32_t pageStarts = 0;
  // Errors the page handlers reported to the driver.
  std::vector<int32_t> notified;

  void reset(std::map<uint16_t, int32_t> given) {
    std::lock_guard<std::mutex> guard(lock);
    tags = std::move(given);
    sheets = -1;
    batchStarts = pageStarts = 0;
    notified.clear();
  }
  int32_t tag(uint16_t number) {
    std::lock_guard<std::mutex> guard(lock);
    return tags[number];
  }
};

typedef SDKSimDriverControl* (*SDKSimDriverControlProc)();

// The tags of a page of the test pattern: bits per sample and samples per
// pixel, width and length in pixels, resolution in dots per inch.
inline std::map<uint16_t, int32_t> SDKSimPageTags(int32_t bits, int32_t samples, int32_t width, int32_t length,
                                                  int32_t dpi = 300) {
  return {{277, samples}, {258, bits}, {256, width}, {257, length}, {259, 1},
          {262, samples == 3 ? 2 : 0}, {266, 1}, {282, dpi}, {283, dpi}, {1300, 3},
          {1690, 0}, {1708, 1}, {1707, 1}};
}
