// Helpers of the page-memory tests: pages made from pixel arrays, renders
// into vectors, and a small deterministic pattern generator.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qorb/rtpagemem.h"

namespace pmtest {

// Compression defaults to 1, so most callers give only the first five values.
struct PageSpec {
  int32_t width, length, bits, samples, photometric;
  int32_t compression = 1;
};

// Returns a page the caller must free. With end false the page stays open, and the caller must
// append and end it. The checks are EXPECT because the ASSERT forms need a function returning
// void.
inline int32_t makePage(const PageSpec& s, const std::vector<uint8_t>& data, bool end = true) {
  int32_t page = 0;
  EXPECT_EQ(VyxpPageNew(&page), 0);
  EXPECT_EQ(VyxpPageSet(page, 256, s.width), 0);
  EXPECT_EQ(VyxpPageSet(page, 257, s.length), 0);
  EXPECT_EQ(VyxpPageSet(page, 258, s.bits), 0);
  EXPECT_EQ(VyxpPageSet(page, 277, s.samples), 0);
  EXPECT_EQ(VyxpPageSet(page, 262, s.photometric), 0);
  EXPECT_EQ(VyxpPageSet(page, 259, s.compression), 0);
  if (!data.empty()) {
    EXPECT_EQ(VyxpPageAppend(page, data.data(), static_cast<int32_t>(data.size())), 0);
  }
  if (end) {
    EXPECT_EQ(VyxpPageEnd(page), 0);
  }
  return page;
}

// A deterministic byte sequence (a linear congruential generator).
inline std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    // The unsigned arithmetic wraps modulo 2^32. The byte comes from bits 16 to 23, since the
    // lowest bits of such a generator repeat after short cycles.
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return v;
}

struct Rendered {
  int32_t result;
  std::vector<uint8_t> bytes;
};

inline Rendered render(int32_t page, int32_t view, RECT rect, int32_t lineBytes, uint32_t mode, int32_t invert = 0,
                       int32_t lineFactor = 1) {
  Rendered r;
  const int32_t lines = rect.bottom - rect.top;
  // An empty or upside-down rectangle still gets one line of buffer, so a refused render has valid
  // memory to point at. The 0xCD filler shows which bytes were not written.
  r.bytes.assign(static_cast<size_t>(lineBytes) * lineFactor * (lines > 0 ? lines : 1), 0xCD);
  r.result = VyxpRender(page, view, 0x8000, &rect, r.bytes.data(), lineBytes, invert, mode);
  return r;
}

inline Rendered renderBilevel(int32_t page, int32_t view, RECT rect, int32_t lineBytes) {
  Rendered r;
  const int32_t lines = rect.bottom - rect.top;
  r.bytes.assign(static_cast<size_t>(lineBytes) * (lines > 0 ? lines : 1), 0xCD);
  r.result = VyxpRenderBilevel(0, page, view, 0x8000, &rect, r.bytes.data(), lineBytes);
  return r;
}

// Index 0 with flag 0 sets each value for every page. The caller frees the view.
inline int32_t makeView(std::initializer_list<std::pair<int32_t, int32_t>> values) {
  int32_t view = 0;
  EXPECT_EQ(VyxpViewNew(&view, 1), 0);
  for (auto [tag, value] : values) EXPECT_EQ(VyxpViewSet(view, tag, 0, 0, value), 0) << tag;
  return view;
}

}  // namespace pmtest
