// Running out of memory in the filters: a page through each filter (alone,
// or behind the encoder that makes its input) with the runtime's allocations
// failing one at a time, the first, then the second, and so on until the
// page needs fewer allocations than the one set to fail. Each failure must
// end in an error answered to the caller (never a page that ends good),
// nothing may crash, and every runtime block must be freed again once the
// chain is closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "filterchain.h"
#include "qorb/rtdispatch.h"
#include "win32/ui/clipboard.h"
#include "win32/ui/user.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Tags = std::vector<std::pair<uint16_t, int32_t>>;

constexpr uint16_t kWidth = 256, kLength = 257, kBits = 258, kCompression = 259, kPhotometric = 262,
                   kOrientation = 274, kSamples = 277, kPlanar = 284, kXResolution = 282, kYResolution = 283, kColorMap = 320, kWindowTag = 1792, kToClipboard = 1793;

intptr_t ptr(const void* p) { return reinterpret_cast<intptr_t>(p); }

Bytes pattern(size_t n, unsigned seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i * 53 + seed * 29 + (i / 7) * (i / 7)) & 0xFF);
  return out;
}

// Smooth 8-bit samples, so that the coders have runs and repeats to find.
Bytes smooth(size_t n, unsigned seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i / 5 + seed) % 97 + (i % 3));
  return out;
}

Tags image(int32_t width, int32_t length, int32_t bits, int32_t samples, int32_t photometric) {
  return {{kWidth, width}, {kLength, length}, {kBits, bits}, {kSamples, samples}, {kPhotometric, photometric},
          {kCompression, 1}};
}

std::vector<uint16_t> colourMap(int entries) {
  std::vector<uint16_t> map(static_cast<size_t>(3 * entries));
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint16_t>((i * 2654435761u) >> 16);
  return map;
}

struct Case {
  const char* filter;  // the filter whose allocations the case is about
  const char* chain;
  Tags tags;
  Bytes data;                  // pushed in pieces of `piece` bytes; empty: the chain is a source, pulled
  std::vector<uint16_t> map = {};  // ColorMap set with the tags when not empty
  size_t piece = 1000;
  bool window = false;         // draws into a window (the display filter)
  std::function<void()> before = {};  // run before each page, its allocations not counted (what a source reads)
};

// What a page through the chain ended with: the first error any message
// answered (0: none), and what reached the end of the chain.
struct Outcome {
  int32_t error = 0;
  std::string data;
};

HWND testWindow() {
  static HWND hwnd = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "AllocFailTestWindow";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "AllocFailTestWindow", "allocfail", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr,
                           nullptr, nullptr, nullptr);
  }();
  return hwnd;
}

Outcome runPage(const Case& c) {
  Outcome out;
  auto note = [&](int32_t r) {
    if (r < 0 && out.error == 0) out.error = r;
    return r >= 0;
  };
  Sink sink;
  SinkScope scope(sink);
  {
    FilterChain chain(c.chain);
    if (!chain.ok()) {
      out.error = VYX_ERR_NOMEMORY;  // the chain could not be loaded
      return out;
    }
    if (c.window) note(chain.toDriver(VYX_TAG_SET_LONG, kWindowTag, static_cast<int32_t>(ptr(testWindow()))));
    if (note(chain.openZone())) {
      bool going = true;
      for (const auto& [tag, value] : c.tags) going = going && note(chain.setLong(tag, value));
      const int32_t resolution[2] = {300, 1};
      for (uint16_t tag : {kXResolution, kYResolution})
        going = going && note(chain.toZone(VYX_TAG_SET_RATIONAL, tag, ptr(resolution)));
      if (going && !c.map.empty()) {
        const auto n = static_cast<uint16_t>(c.map.size());
        going = note(chain.toZone(VYX_TAG_SET_LENGTH, kColorMap, n)) &&
                note(chain.toZone(VYX_TAG_SET_SHORT_ARRAY, VyxTagParam(kColorMap, n), ptr(c.map.data())));
      }
      // The data start as the runtime announces it: NDATA, then SDATA for a
      // page pushed in; NDATA alone for a source.
      going = going && note(chain.startData());
      if (!c.data.empty()) going = going && note(chain.toZone(VYX_DRV_SDATA, 0, 0));
      if (c.data.empty()) {
        // A source: requests until the end of the zone.
        Bytes buffer(4096);
        for (int i = 0; going && i < 100000; ++i) {
          const int32_t r = chain.toZone(VYX_DRV_DATA, static_cast<intptr_t>(buffer.size()), ptr(buffer.data()));
          if (r < 0) {
            if (VyxPlainError(r) != VYX_ERR_ENDZONE) note(r);
            going = false;
          }
        }
      } else {
        for (size_t at = 0; going && at < c.data.size(); at += c.piece)
          going = note(chain.data(c.data.data() + at, std::min(c.piece, c.data.size() - at)));
      }
    }
    note(chain.closeZone());
  }
  out.data = sink.data;
  return out;
}

std::vector<Case> cases() {
  const Tags rgb = image(23, 9, 8, 3, 2), gray = image(40, 12, 8, 1, 1);
  auto with = [](Tags tags, std::initializer_list<std::pair<uint16_t, int32_t>> more) {
    tags.insert(tags.end(), more);
    return tags;
  };
  std::vector<Case> all = {
      // Colour
      {"topalette", "TOPALETTE,4", rgb, pattern(23 * 9 * 3, 1)},
      {"grayconv", "GRAYCONV,1", rgb, pattern(23 * 9 * 3, 2), {}, 100},
      {"to24bit", "TOPALETTE,4|TO24BIT", rgb, pattern(23 * 9 * 3, 3)},
      {"to24bit of a colour map", "TO24BIT", image(16, 5, 8, 1, 3), pattern(16 * 5, 4), colourMap(256)},
      {"swaprgb", "SWAPRGB", rgb, pattern(23 * 9 * 3, 5), {}, 50},
      // Geometry
      {"mirrorv", "MIRRORV", gray, pattern(40 * 12, 6)},
      {"linedouble", "LINEDOUBLE", gray, pattern(40 * 12, 7), {}, 40},
      {"unpackline", "UNPACKLINE", with(rgb, {{kPlanar, 1}}), pattern(23 * 9 * 3, 9), {}, 23},
      {"pagerotate", "PAGEROTATE,1", with(image(40, 12, 1, 1, 0), {{kOrientation, 6}}), pattern(5 * 12, 10)},
      {"pagerotate of gray", "PAGEROTATE,1", with(gray, {{kOrientation, 3}}), pattern(40 * 12, 11)},
      // LZW and GIF
      {"rastolzw, lzwtoras", "RASTOLZW|LZWTORAS", gray, smooth(40 * 12, 12), {}, 100},
      {"rastogif, giftoras", "RASTOGIF|GIFTORAS", gray, smooth(40 * 12, 13), {}, 100},
      // JBIG
      {"ras8tojbg", "RAS8TOJBG,24", gray, smooth(40 * 12, 14)},
      {"runtojbg", "RASTORUN|RUNTOJBG", image(40, 12, 1, 1, 0), pattern(5 * 12, 15), {}, 5},
      // JPEG
      {"rastojpg of gray", "RASTOJPG", gray, smooth(40 * 12, 16)},
      {"rastojpg of colour", "RASTOJPG", rgb, smooth(23 * 9 * 3, 17)},
      // JPEG 2000
      {"rastojp2, jp2toras", "RASTOJP2|JP2TORAS", gray, smooth(40 * 12, 18)},
      // Clipboard: a palette image onto the clipboard and back.
      {"rastoclip", "RASTOCLIP", with(image(16, 5, 8, 1, 3), {{kToClipboard, 1}}), pattern(16 * 5, 19),
       colourMap(256), 16},
      // Display
      {"dibview", "DIBVIEW", gray, pattern(40 * 12, 21), {}, 80, true},
  };
  Case clip = all[all.size() - 2];  // what cliptoras reads: rastoclip's page, put there before each run
  all.push_back({"cliptoras", "CLIPTORAS", {}, {}, {}, 0, false, [clip] {
                   Case put = clip;
                   EXPECT_EQ(runPage(put).error, 0);
                 }});
  return all;
}

TEST(AllocationFailures, EachAllocationFailingEndsThePageInAnError) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.filter);
    // A run without failures first: it must succeed, and it makes whatever
    // the runtime keeps for the rest of the process.
    if (c.before) c.before();
    const Outcome clean = runPage(c);
    if (clean.error != 0) {
      ADD_FAILURE() << "a page without failures ends in " << VyxPlainError(clean.error);
      continue;
    }
    // Every page reaches the end of the chain, except rastoclip's, which the
    // clipboard takes.
    EXPECT_EQ(clean.data.empty(), std::string(c.chain) == "RASTOCLIP");
    const size_t live = VyxdTestLiveBlocks();
    uint32_t nth = 1;
    for (;; ++nth) {
      ASSERT_LT(nth, 1000u) << "the allocations do not end";
      if (c.before) c.before();
      VyxdTestFailAlloc(nth);
      const Outcome failed = runPage(c);
      const bool reached = VyxdTestFailAlloc(0) == 0;
      EXPECT_EQ(VyxdTestLiveBlocks(), live) << "blocks left behind when allocation " << nth << " failed";
      if (!reached) {
        // The page made fewer allocations than nth: it ran as the clean one.
        EXPECT_EQ(failed.error, 0);
        EXPECT_EQ(failed.data, clean.data);
        break;
      }
      EXPECT_LT(failed.error, 0) << "allocation " << nth << " failed and the page ended good";
    }
    EXPECT_GT(nth, 1u) << "the page made no runtime allocation";
  }
}

}  // namespace
