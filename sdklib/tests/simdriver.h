// What the kit's simulation test driver module is given and saw, shared
// between the module and the tests that drive it through VyxMain.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class SDKDriverBaseC;

struct SDKSimDriverControl {
  std::mutex lock;
  // The driver object opened last (null once it is closed).
  SDKDriverBaseC* driver = nullptr;
  // The driver's long tags (the scan thread reads and sets them).
  std::map<uint16_t, int32_t> tags;
  // Sheets in the feeder: a page start beyond them answers no paper; -1 endless.
  int32_t sheets = -1;
  int32_t batchStarts = 0;
  int32_t pageStarts = 0;
  // Errors the page handlers reported to the driver.
  std::vector<int32_t> notified;
  // Pages (counted from 1 in each scan's page starts) marked blank with tag
  // 5925 = 1, and whether the driver deletes blank pages.
  std::vector<int32_t> blankPages;
  bool deleteBlankPages = false;
  // A page drawn by the test, scanned instead of the test pattern for every
  // page while it is not empty; its size must be that of the page tags.
  std::vector<unsigned char> page;
  // Whether the driver adds a filter group of each image-processing kind
  // (and the line-removal filter) to its manager.
  bool imageFilters = false;
  // The tag, choice and paint-callback messages the driver received through
  // its entry: the code, the first parameter, the value set (a long, or a
  // rational's numerator, 0 for a read) and how many module notices the
  // runtime had seen when it came.
  struct Received {
    uint32_t code;
    intptr_t lParam1;
    intptr_t lParam2;
    int32_t value;
    int32_t notices;
  };
  std::vector<Received> received;
  // The choices the driver offers for its long tags (a rational tag's
  // choices are whole numbers over 1); a tag without any offers its value.
  std::map<uint16_t, std::vector<int32_t>> choices;
  // The tags at each page start: 282, 286, 287, 256, 257, 259, 1293.
  std::vector<std::map<uint16_t, int32_t>> scanned;

  void reset(std::map<uint16_t, int32_t> given) {
    std::lock_guard<std::mutex> guard(lock);
    tags = std::move(given);
    sheets = -1;
    batchStarts = pageStarts = 0;
    notified.clear();
    blankPages.clear();
    deleteBlankPages = false;
    page.clear();
    imageFilters = false;
    received.clear();
    choices.clear();
    scanned.clear();
  }

  int32_t tag(uint16_t number) {
    std::lock_guard<std::mutex> guard(lock);
    return tags[number];
  }
};

typedef SDKSimDriverControl* (*SDKSimDriverControlProc)();
typedef int32_t (*SDKSimLoadPreviewProc)();
typedef int32_t (*SDKSimPreviewPagesProc)(int32_t* windows, int32_t* pages, int32_t max);
typedef int32_t (*SDKSimWindowPageProc)(int32_t window);
typedef int32_t (*SDKSimUpdatePreviewProc)();

// The tags of a page of the test pattern: bits per sample and samples per
// pixel, width and length in pixels, resolution in dots per inch.
inline std::map<uint16_t, int32_t> SDKSimPageTags(int32_t bits, int32_t samples, int32_t width, int32_t length,
                                                  int32_t dpi = 300) {
  return {{277, samples}, {258, bits}, {256, width}, {257, length}, {259, 1},
          {262, samples == 3 ? 2 : 0}, {266, 1}, {282, dpi}, {283, dpi}, {1300, 3},
          {1690, 0}, {1708, 1}, {1707, 1}};
}

// The test pattern of a page, built from its description: messages of whole
// lines up to 131072 bytes; bitonal messages alternate 0x00 and 0xFF, grey
// ones cycle through ten levels, colour ones start white and darken two
// components by 8 per message.
inline std::vector<unsigned char> SDKSimPattern(int32_t bits, int32_t samples, int32_t width, int32_t length) {
  const int32_t lineBytes = (bits * width + 7) / 8;
  const int32_t perMessage = 131072 - 131072 % (lineBytes * samples);
  int32_t remaining = lineBytes * samples * length;
  static const unsigned char greys[10] = {0x00, 0x11, 0x33, 0x55, 0x77, 0xFF, 0x77, 0x55, 0x33, 0x11};
  std::vector<unsigned char> all;
  for (int k = 0; remaining > 0; k++) {
    const int32_t n = std::min(remaining, perMessage);
    remaining -= n;
    if (bits * samples == 1) {
      all.insert(all.end(), static_cast<size_t>(n), (k & 1) ? 0xFF : 0x00);
    } else if (bits * samples == 8) {
      all.insert(all.end(), static_cast<size_t>(n), greys[k % 10]);
    } else {
      const unsigned char fall = static_cast<unsigned char>(255 - 8 * k);
      for (int32_t i = 0; i < n; i += 3) all.insert(all.end(), {0xFF, fall, fall});
    }
  }
  return all;
}
