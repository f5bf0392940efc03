// Rendering windows of pages: round trips at 1:1, the eight orientations,
// scaling, the output forms of the render mode word, the one-bit threshold,
// brightness and contrast, and the errors.
#include <gtest/gtest.h>

#include <cstring>

#include "pagemem_util.h"

using namespace pmtest;

namespace {

constexpr uint32_t kGray8 = 0x7000000, kGray4 = 0x3000000, kRgb = 0x7300000, kBgr = 0x7700000;

TEST(RenderRoundTrip, StoredPagesComeBackByteExactAtOneToOne) {
  struct Case {
    const char* name;
    PageSpec spec;
    size_t lineBytes;
    uint32_t mode;
    bool bilevel;
  } cases[] = {
      {"1-bit", {37, 11, 1, 1, 0}, 5, 0, true},
      {"1-bit white ones", {37, 11, 1, 1, 1}, 5, 0, true},
      {"8-bit gray", {13, 7, 8, 1, 1}, 13, kGray8, false},
      {"24-bit RGB", {9, 5, 8, 3, 2}, 27, kRgb, false},
  };
  for (const Case& c : cases) {
    for (int32_t compression : {1, 32771, 50001}) {
      SCOPED_TRACE(std::string(c.name) + " compression " + std::to_string(compression));
      const size_t stored = compression == 1 ? c.lineBytes : compression == 32771 ? (c.lineBytes + 1) / 2 * 2
                                                                                   : (c.lineBytes + 3) / 4 * 4;
      std::vector<uint8_t> data = pattern(stored * c.spec.length, 42 + compression);
      if (c.bilevel)  // the bits behind the last pixel are padding
        for (int32_t y = 0; y < c.spec.length; ++y) data[y * stored + c.lineBytes - 1] &= 0xF8;
      PageSpec spec = c.spec;
      spec.compression = compression;
      int32_t page = makePage(spec, data);
      RECT all{0, 0, spec.width, spec.length};
      // The caller's line may be longer than the pixels; the rest is 0.
      const int32_t lineBytes = static_cast<int32_t>(c.lineBytes) + 3;
      Rendered r = c.bilevel ? renderBilevel(page, 0, all, lineBytes) : render(page, 0, all, lineBytes, c.mode);
      ASSERT_EQ(r.result, spec.length);
      for (int32_t y = 0; y < spec.length; ++y) {
        ASSERT_EQ(0, std::memcmp(&r.bytes[y * lineBytes], &data[y * stored], c.lineBytes)) << "line " << y;
        for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(r.bytes[y * lineBytes + c.lineBytes + k], 0);
      }
      if (c.bilevel && spec.photometric == 0) {
        // The converting render gives 1 for black: the same bits for this page.
        Rendered q = render(page, 0, all, lineBytes, 0);
        EXPECT_EQ(q.bytes, r.bytes);
      }
      EXPECT_EQ(VyxpPageFree(page), 0);
    }
  }
}

TEST(RenderRoundTrip, BilevelWindowsAtEveryBitOffset) {
  const int32_t w = 50, h = 4, stride = 7;
  const std::vector<uint8_t> bits = pattern(stride * h, 77);
  auto bit = [&](int32_t x, int32_t y) { return (bits[y * stride + x / 8] >> (7 - x % 8)) & 1; };
  for (int32_t photometric : {0, 1}) {
    int32_t page = makePage({w, h, 1, 1, photometric}, bits);
    for (int32_t left = 0; left < 10; ++left)
      for (int32_t width : {1, 7, 8, 9, 17, w - left}) {
        SCOPED_TRACE(std::to_string(photometric) + ": " + std::to_string(left) + "+" + std::to_string(width));
        RECT rect{left, 1, left + width, 3};
        const int32_t lineBytes = (width + 7) / 8 + 1;
        Rendered stored = renderBilevel(page, 0, rect, lineBytes);
        Rendered black = render(page, 0, rect, lineBytes, 0);
        Rendered white = render(page, 0, rect, lineBytes, 0, 1);
        ASSERT_EQ(stored.result, 2);
        for (int32_t y = 0; y < 2; ++y) {
          for (int32_t x = 0; x < lineBytes * 8; ++x) {
            const size_t at = static_cast<size_t>(y) * lineBytes + x / 8;
            auto got = [&](const Rendered& r) { return (r.bytes[at] >> (7 - x % 8)) & 1; };
            const int32_t want = x < width ? bit(left + x, 1 + y) : 0;
            const int32_t isBlack = x < width ? (want == (photometric == 0 ? 1 : 0)) : 0;
            ASSERT_EQ(got(stored), want) << x;
            ASSERT_EQ(got(black), isBlack) << x;
            ASSERT_EQ(got(white), x < width ? 1 - isBlack : 0) << x;
          }
        }
      }
    EXPECT_EQ(VyxpPageFree(page), 0);
  }
}

// The expected source pixel of each orientation index, written from its
// table: which page axis output X and Y follow and in which direction.
struct Axes {
  bool xAlongPageY, xReversed, yReversed;
};
constexpr Axes kTable[9] = {{}, {false, false, false}, {true, true, false}, {false, true, true}, {true, false, true},
                            {false, true, false},     {true, false, false}, {false, false, true}, {true, true, true}};

void expectedSource(int32_t index, int32_t ox, int32_t oy, int32_t w, int32_t h, int32_t& px, int32_t& py) {
  const Axes& a = kTable[index];
  if (!a.xAlongPageY) {
    px = a.xReversed ? w - 1 - ox : ox;
    py = a.yReversed ? h - 1 - oy : oy;
  } else {
    py = a.xReversed ? h - 1 - ox : ox;
    px = a.yReversed ? w - 1 - oy : oy;
  }
}

TEST(RenderOrientation, EachIndexRendersTheTransformedImage) {
  const int32_t w = 7, h = 4;
  std::vector<uint8_t> gray(w * h);
  for (int32_t i = 0; i < w * h; ++i) gray[i] = static_cast<uint8_t>(i * 9 + 1);
  int32_t page = makePage({w, h, 8, 1, 1}, gray);
  // A bilevel page: a pattern that tells every orientation apart.
  const int32_t bw = 11, bh = 6, bl = 2;
  std::vector<uint8_t> bits = pattern(bl * bh, 5);
  for (int32_t y = 0; y < bh; ++y) bits[y * bl + 1] &= 0xE0;
  int32_t bilevel = makePage({bw, bh, 1, 1, 0}, bits);
  auto bit = [&](int32_t x, int32_t y) { return (bits[y * bl + x / 8] >> (7 - x % 8)) & 1; };

  for (int32_t index = 1; index <= 8; ++index) {
    SCOPED_TRACE("orientation " + std::to_string(index));
    int32_t view = makeView({{274, index}});
    const bool turned = index % 2 == 0;
    const int32_t ow = turned ? h : w, oh = turned ? w : h;
    RECT all{0, 0, ow, oh};
    Rendered r = render(page, view, all, ow, kGray8);
    ASSERT_EQ(r.result, oh);
    for (int32_t oy = 0; oy < oh; ++oy)
      for (int32_t ox = 0; ox < ow; ++ox) {
        int32_t px, py;
        expectedSource(index, ox, oy, w, h, px, py);
        ASSERT_EQ(r.bytes[oy * ow + ox], gray[py * w + px]) << ox << "," << oy;
      }
    // The same through a window that is not at the origin.
    RECT inner{1, 1, ow - 1, oh - 1};
    Rendered part = render(page, view, inner, ow - 2, kGray8);
    ASSERT_EQ(part.result, oh - 2);
    for (int32_t oy = 1; oy < oh - 1; ++oy)
      for (int32_t ox = 1; ox < ow - 1; ++ox) EXPECT_EQ(part.bytes[(oy - 1) * (ow - 2) + ox - 1], r.bytes[oy * ow + ox]);

    const int32_t obw = turned ? bh : bw, obh = turned ? bw : bh, obl = (obw + 7) / 8;
    Rendered b = renderBilevel(bilevel, view, RECT{0, 0, obw, obh}, obl);
    ASSERT_EQ(b.result, obh);
    for (int32_t oy = 0; oy < obh; ++oy)
      for (int32_t ox = 0; ox < obw; ++ox) {
        int32_t px, py;
        expectedSource(index, ox, oy, bw, bh, px, py);
        ASSERT_EQ((b.bytes[oy * obl + ox / 8] >> (7 - ox % 8)) & 1, bit(px, py)) << ox << "," << oy;
      }
    EXPECT_EQ(VyxpViewFree(view), 0);
  }
  // A hand-checked case: a quarter turn (index 2) of a 2 x 2 page.
  int32_t small = makePage({2, 2, 8, 1, 1}, {1, 2, 3, 4});
  int32_t view = makeView({{274, 2}});
  Rendered r = render(small, view, RECT{0, 0, 2, 2}, 2, kGray8);
  EXPECT_EQ(r.bytes, (std::vector<uint8_t>{3, 1, 4, 2}));
  EXPECT_EQ(VyxpViewFree(view), 0);
  EXPECT_EQ(VyxpPageFree(small), 0);
  EXPECT_EQ(VyxpPageFree(page), 0);
  EXPECT_EQ(VyxpPageFree(bilevel), 0);
}

TEST(RenderOrientation, ThePageOwnOrientationComesFirst) {
  // A page stored upside down (274 = 3) reads upright through a plain view,
  // and a view of index 3 turns it back to the stored order.
  int32_t page = makePage({3, 2, 8, 1, 1}, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(VyxpPageSet(page, 274, 3), 0);
  EXPECT_EQ(render(page, 0, RECT{0, 0, 3, 2}, 3, kGray8).bytes, (std::vector<uint8_t>{6, 5, 4, 3, 2, 1}));
  int32_t view = makeView({{274, 3}});
  EXPECT_EQ(render(page, view, RECT{0, 0, 3, 2}, 3, kGray8).bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  // A quarter-turned page exchanges the output's width and length.
  EXPECT_EQ(VyxpPageSet(page, 274, 6), 0);
  EXPECT_EQ(render(page, view, RECT{0, 0, 3, 2}, 3, kGray8).result, VYXP_ERR_RECT);
  EXPECT_EQ(render(page, view, RECT{0, 0, 2, 3}, 2, kGray8).result, 3);
  EXPECT_EQ(VyxpViewFree(view), 0);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

TEST(RenderScale, ReductionsAverageAndEnlargementsRepeat) {
  const std::vector<uint8_t> gray = {0, 10, 20, 30,  //
                                     40, 50, 60, 70,  //
                                     80, 90, 100, 110,  //
                                     120, 130, 140, 150};
  int32_t page = makePage({4, 4, 8, 1, 1}, gray);
  int32_t half = makeView({{VYXP_VIEW_SCALE_X, VyxpRational(1, 2, 1)}});
  EXPECT_EQ(render(page, half, RECT{0, 0, 2, 2}, 2, kGray8).bytes, (std::vector<uint8_t>{25, 45, 105, 125}));
  EXPECT_EQ(render(page, half, RECT{0, 0, 3, 2}, 3, kGray8).result, VYXP_ERR_RECT);  // the output is 2 x 2
  // Y keeps its own scale when it has one.
  EXPECT_EQ(VyxpViewSet(half, VYXP_VIEW_SCALE_Y, 0, 0, VyxpRational(1, 1, 1)), 0);
  EXPECT_EQ(render(page, half, RECT{0, 0, 2, 1}, 2, kGray8).bytes, (std::vector<uint8_t>{5, 25}));
  int32_t twice = makeView({{VYXP_VIEW_SCALE_X, VyxpRational(2, 1, 1)}});
  Rendered big = render(page, twice, RECT{6, 6, 8, 8}, 2, kGray8);
  EXPECT_EQ(big.bytes, (std::vector<uint8_t>{150, 150, 150, 150}));
  // The view's position moves the window.
  int32_t moved = makeView({{286, 1}, {287, 2}});
  EXPECT_EQ(render(page, moved, RECT{0, 0, 2, 1}, 2, kGray8).bytes, (std::vector<uint8_t>{90, 100}));
  EXPECT_EQ(render(page, moved, RECT{0, 0, 4, 1}, 4, kGray8).result, VYXP_ERR_RECT);
  // A bilevel page reduced to gray averages black and white.
  int32_t bilevel = makePage({4, 2, 1, 1, 0}, {0xB0, 0xF0});
  int32_t both = makeView({{VYXP_VIEW_SCALE_X, VyxpRational(1, 2, 1)}});
  Rendered g = render(bilevel, both, RECT{0, 0, 2, 1}, 2, kGray8);
  EXPECT_EQ(g.bytes, (std::vector<uint8_t>{64, 0}));  // 1 of 4 white; all black
  g = render(bilevel, half, RECT{0, 0, 2, 1}, 2, kGray8);  // X halved only
  EXPECT_EQ(g.bytes, (std::vector<uint8_t>{128, 0}));
  EXPECT_EQ(VyxpViewFree(both), 0);
  for (int32_t v : {half, twice, moved}) EXPECT_EQ(VyxpViewFree(v), 0);
  EXPECT_EQ(VyxpPageFree(page), 0);
  EXPECT_EQ(VyxpPageFree(bilevel), 0);
}

// Reductions of bilevel, gray and 24-bit pages against a box average
// written here from the definition: output pixel (X, Y) of a scale n / d
// takes the source pixels from X * d / n up to (X + 1) * d / n (at least
// one), averaged per sample with rounding; a bilevel pixel is 0 or 255 (1
// is black where the page says so), gray output of colour is its luminance
// and the one-bit output is 1 below 128 (turned over by the invert flag,
// and as the page stores it for the bilevel entry).
struct BoxPage {
  PageSpec spec;
  std::vector<uint8_t> data;
  size_t stride() const { return (static_cast<size_t>(spec.width) * spec.bits * spec.samples + 7) / 8; }
  // Canonical samples (gray or R, G, B) of a source pixel.
  void sample(int32_t x, int32_t y, uint32_t* out) const {
    const uint8_t* line = data.data() + stride() * static_cast<size_t>(y);
    if (spec.samples == 3) {
      // Photometric 120 stores B, G, R.
      for (int c = 0; c < 3; ++c) out[spec.photometric == 120 ? 2 - c : c] = line[3 * x + c];
      return;
    }
    uint32_t v = spec.bits == 1 ? ((line[x / 8] >> (7 - x % 8)) & 1) * 255u : line[x];
    out[0] = spec.photometric == 0 ? 255 - v : v;
  }
};

// The expected bytes of a window of lines `lineBytes` long.
std::vector<uint8_t> boxRender(const BoxPage& p, uint32_t num, uint32_t den, RECT win, int32_t lineBytes, uint32_t mode,
                               bool invert, bool asStored) {
  const int32_t w = win.right - win.left, h = win.bottom - win.top;
  std::vector<uint8_t> out(static_cast<size_t>(lineBytes) * h, 0);
  auto from = [&](int64_t o, int32_t extent) { return std::min<int64_t>(o * den / num, extent - 1); };
  auto to = [&](int64_t o, int32_t extent) {
    return std::min<int64_t>(std::max<int64_t>((o + 1) * den / num, o * den / num + 1), extent);
  };
  const int samples = p.spec.samples == 3 ? 3 : 1;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int64_t ox = win.left + x, oy = win.top + y;
      uint32_t sum[3] = {0, 0, 0}, n = 0;
      for (int64_t v = from(oy, p.spec.length); v < to(oy, p.spec.length); ++v)
        for (int64_t u = from(ox, p.spec.width); u < to(ox, p.spec.width); ++u) {
          uint32_t s[3] = {0, 0, 0};
          p.sample(static_cast<int32_t>(u), static_cast<int32_t>(v), s);
          for (int c = 0; c < samples; ++c) sum[c] += s[c];
          ++n;
        }
      uint8_t avg[3];
      for (int c = 0; c < 3; ++c) avg[c] = static_cast<uint8_t>((sum[samples == 3 ? c : 0] + n / 2) / n);
      const uint8_t gray = samples == 3 ? static_cast<uint8_t>((77 * avg[0] + 150 * avg[1] + 29 * avg[2]) >> 8) : avg[0];
      uint8_t* line = out.data() + static_cast<size_t>(lineBytes) * y;
      if (mode == kRgb) {
        for (int c = 0; c < 3; ++c) line[3 * x + c] = invert ? 255 - avg[c] : avg[c];
      } else if (mode == kGray8) {
        line[x] = invert ? 255 - gray : gray;
      } else {
        bool set = gray < 128;
        if (asStored && p.spec.photometric == 1) set = !set;
        if (invert) set = !set;
        if (set) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  return out;
}

TEST(RenderScale, ReductionsAreTheBoxAverage) {
  // Bilevel lines of text-like runs; gray and colour of noise over ramps.
  auto bilevel = [](int32_t width, int32_t length, uint32_t seed) {
    const size_t stride = (static_cast<size_t>(width) + 7) / 8;
    std::vector<uint8_t> data = pattern(stride * length, seed);
    for (size_t i = 0; i < data.size(); ++i)
      if ((i / stride) % 5 == 4) data[i] = 0;  // white lines between the marks
    return data;
  };
  auto ramp = [](size_t n, uint32_t seed) {
    std::vector<uint8_t> data = pattern(n, seed);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>((data[i] & 0x3F) + (i * 7 % 192));
    return data;
  };
  const BoxPage pages[] = {
      {{133, 37, 1, 1, 0}, bilevel(133, 37, 5)},
      {{133, 37, 1, 1, 1}, bilevel(133, 37, 6)},
      {{64, 33, 1, 1, 0}, bilevel(64, 33, 7)},
      {{600, 21, 1, 1, 1}, bilevel(600, 21, 13)},  // lines of several 32-byte blocks
      {{45, 27, 8, 1, 1}, ramp(45 * 27, 8)},
      {{45, 27, 8, 1, 0}, ramp(45 * 27, 9)},
      {{47, 29, 8, 3, 2}, ramp(47 * 29 * 3, 10)},
      {{64, 32, 8, 3, 2}, ramp(64 * 32 * 3, 11)},
      {{64, 32, 8, 3, 120}, ramp(64 * 32 * 3, 12)},
      {{320, 300, 8, 1, 0}, ramp(320 * 300, 14)},  // at 1/300 more lines a pixel than 16-bit sums hold
  };
  const std::pair<uint32_t, uint32_t> scales[] = {{1, 2}, {1, 3}, {1, 4}, {1, 8}, {2, 5}, {1, 16}, {1, 300}};
  for (const BoxPage& p : pages) {
    const int32_t page = makePage(p.spec, p.data);
    for (auto [num, den] : scales) {
      const int32_t ow = static_cast<int32_t>(int64_t{p.spec.width} * num / den);
      const int32_t oh = static_cast<int32_t>(int64_t{p.spec.length} * num / den);
      if (ow == 0 || oh == 0) continue;  // a page smaller than one output pixel
      const int32_t view = makeView({{VYXP_VIEW_SCALE_X, VyxpRational(num, den, 1)}});
      std::vector<RECT> windows = {RECT{0, 0, ow, oh}};
      if (ow > 3 && oh > 2) windows.push_back(RECT{1, 1, ow - 1, oh});
      if (ow > 12) windows.push_back(RECT{9, 0, ow, std::min(oh, 2)});
      for (const RECT& win : windows) {
        const int32_t w = win.right - win.left;
        for (uint32_t mode : {kRgb, kGray8, 0u})
          for (int32_t invert : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << p.spec.width << "x" << p.spec.length << " bits " << p.spec.bits
                                              << " samples " << p.spec.samples << " photometric " << p.spec.photometric
                                              << ", scale " << num << "/" << den << ", window " << win.left << ","
                                              << win.top << " " << w << " wide, mode " << std::hex << mode
                                              << std::dec << ", invert " << invert);
            const int32_t lineBytes = (mode == kRgb ? 3 * w : mode == kGray8 ? w : (w + 7) / 8) + 2;
            const Rendered r = render(page, view, win, lineBytes, mode, invert);
            ASSERT_EQ(r.result, win.bottom - win.top);
            EXPECT_EQ(r.bytes, boxRender(p, num, den, win, lineBytes, mode, invert != 0, false));
          }
        if (p.spec.bits == 1) {
          const int32_t lineBytes = (w + 7) / 8 + 1;
          const Rendered r = renderBilevel(page, view, win, lineBytes);
          ASSERT_EQ(r.result, win.bottom - win.top);
          EXPECT_EQ(r.bytes, boxRender(p, num, den, win, lineBytes, 0, false, true)) << "as stored";
        }
      }
      EXPECT_EQ(VyxpViewFree(view), 0);
    }
    EXPECT_EQ(VyxpPageFree(page), 0);
  }
}

TEST(RenderForms, ModeWordsGiveTheirLayouts) {
  // Two pixels: red-ish (200, 100, 50) and (0, 255, 10).
  int32_t rgb = makePage({2, 1, 8, 3, 2}, {200, 100, 50, 0, 255, 10});
  const uint8_t y0 = (77 * 200 + 150 * 100 + 29 * 50) >> 8, y1 = (150 * 255 + 29 * 10) >> 8;
  struct Case {
    const char* name;
    uint32_t mode;
    int32_t lineBytes, invert, factor;
    std::vector<uint8_t> want;
  } cases[] = {
      {"RGB", kRgb, 6, 0, 1, {200, 100, 50, 0, 255, 10}},
      {"BGR", kBgr, 6, 0, 1, {50, 100, 200, 10, 255, 0}},
      {"RGB0", 0x7600000, 8, 0, 1, {200, 100, 50, 0, 0, 255, 10, 0}},
      {"BGR0", 0x7E00000, 8, 0, 1, {50, 100, 200, 0, 10, 255, 0, 0}},
      {"RGB planes", kRgb | VYXP_MODE_PLANES, 2, 0, 3, {200, 0, 100, 255, 50, 10}},
      {"BGR planes", kBgr | VYXP_MODE_PLANES, 3, 0, 3, {50, 10, 0, 100, 255, 0, 200, 0, 0}},
      {"gray", kGray8, 2, 0, 1, {y0, y1}},
      {"gray inverted", kGray8, 2, 1, 1, {static_cast<uint8_t>(255 - y0), static_cast<uint8_t>(255 - y1)}},
      {"gray 4-bit", kGray4, 1, 0, 1, {static_cast<uint8_t>((y0 >> 4) << 4 | y1 >> 4)}},
      {"RGB inverted", kRgb, 6, 1, 1, {55, 155, 205, 255, 0, 245}},
  };
  for (const Case& c : cases) {
    Rendered r = render(rgb, 0, RECT{0, 0, 2, 1}, c.lineBytes, c.mode, c.invert, c.factor);
    EXPECT_EQ(r.result, 1) << c.name;
    EXPECT_EQ(r.bytes, c.want) << c.name;
  }
  // Gray pages give colour forms with equal samples; BGR and palette pages
  // come out as their colours.
  int32_t gray = makePage({2, 1, 8, 1, 0}, {0, 200});  // 0 is white here
  EXPECT_EQ(render(gray, 0, RECT{0, 0, 2, 1}, 6, kRgb).bytes, (std::vector<uint8_t>{255, 255, 255, 55, 55, 55}));
  int32_t bgr = makePage({1, 1, 8, 3, 120}, {1, 2, 3});
  EXPECT_EQ(render(bgr, 0, RECT{0, 0, 1, 1}, 3, kRgb).bytes, (std::vector<uint8_t>{3, 2, 1}));
  int32_t palette = makePage({3, 1, 4, 1, 3}, {0x01, 0xF0});
  std::vector<uint16_t> map(48, 0);
  map[1] = 0x1100, map[16 + 1] = 0x2200, map[32 + 1] = 0x33FF, map[15] = 0xFFFF;
  ASSERT_EQ(VyxpPageSetArray(palette, 320, 48, map.data()), 0);
  EXPECT_EQ(render(palette, 0, RECT{0, 0, 3, 1}, 9, kRgb).bytes,
            (std::vector<uint8_t>{0, 0, 0, 0x11, 0x22, 0x33, 0xFF, 0, 0}));
  // 16-bit samples give their high byte (stored least significant byte first).
  int32_t deep = makePage({2, 1, 16, 1, 1}, {0x34, 0x12, 0xFF, 0xAB});
  EXPECT_EQ(render(deep, 0, RECT{0, 0, 2, 1}, 2, kGray8).bytes, (std::vector<uint8_t>{0x12, 0xAB}));
  // Planar stored lines (5000) read as their colours.
  int32_t planar = makePage({2, 1, 8, 3, 2}, {}, false);
  EXPECT_EQ(VyxpPageSet(planar, 284, 5000), 0);
  const uint8_t planes[] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(VyxpPageAppend(planar, planes, 6), 0);
  EXPECT_EQ(render(planar, 0, RECT{0, 0, 2, 1}, 6, kRgb).bytes, (std::vector<uint8_t>{1, 3, 5, 2, 4, 6}));
  for (int32_t p : {rgb, gray, bgr, palette, deep, planar}) EXPECT_EQ(VyxpPageFree(p), 0);
}

TEST(RenderThreshold, GrayBecomesOneBitBelowOneHundredTwentyEight) {
  // 10 pixels across the threshold, 0 as black.
  const std::vector<uint8_t> gray = {0, 1, 126, 127, 128, 129, 200, 255, 127, 128};
  int32_t page = makePage({10, 1, 8, 1, 1}, gray);
  Rendered r = render(page, 0, RECT{0, 0, 10, 1}, 2, 0);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.bytes, (std::vector<uint8_t>{0xF0, 0x80}));  // black for 0..127, padding 0
  Rendered inverted = render(page, 0, RECT{0, 0, 10, 1}, 2, 0, 1);
  EXPECT_EQ(inverted.bytes, (std::vector<uint8_t>{0x0F, 0x40}));
  // The bilevel entries refuse a page that is not bilevel.
  EXPECT_EQ(renderBilevel(page, 0, RECT{0, 0, 10, 1}, 2).result, VYXP_ERR_UNSUPPORTED);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

TEST(RenderTone, BrightnessAndContrastAdjustTheSamples) {
  int32_t gray = makePage({4, 1, 8, 1, 1}, {0, 100, 128, 250});
  int32_t rgb = makePage({1, 1, 8, 3, 2}, {100, 100, 100});
  struct Case {
    std::initializer_list<std::pair<int32_t, int32_t>> values;
    std::vector<uint8_t> gray, rgb;
  } cases[] = {
      {{{1282, 138}}, {10, 110, 138, 255}, {110, 110, 110}},
      {{{1281, 1}}, {127, 128, 128, 128}, {128, 128, 128}},  // the lowest contrast a view takes
      {{{1281, 255}}, {0, 73, 128, 255}, {73, 73, 73}},
      {{{1491, 148}, {1490, 64}}, {0, 100, 128, 250}, {120, 100, 114}},  // the colour ones leave gray alone
  };
  for (const Case& c : cases) {
    int32_t view = makeView(c.values);
    EXPECT_EQ(render(gray, view, RECT{0, 0, 4, 1}, 4, kGray8).bytes, c.gray);
    EXPECT_EQ(render(rgb, view, RECT{0, 0, 1, 1}, 3, kRgb).bytes, c.rgb);
    EXPECT_EQ(VyxpViewFree(view), 0);
  }
  EXPECT_EQ(VyxpPageFree(gray), 0);
  EXPECT_EQ(VyxpPageFree(rgb), 0);
}

TEST(RenderWindow, ReadsOnlyTheLinesOfItsWindow) {
  // A page announced with 100000 lines of 1000 pixels of which only 50 are
  // stored: windows inside them render, a window beyond them does not.
  const int32_t w = 1000;
  int32_t page = makePage({w, 100000, 8, 1, 1}, {}, false);
  std::vector<uint8_t> data = pattern(static_cast<size_t>(w) * 50, 9);
  ASSERT_EQ(VyxpPageAppend(page, data.data(), static_cast<int32_t>(data.size())), 0);
  Rendered r = render(page, 0, RECT{100, 10, 110, 20}, 10, kGray8);
  ASSERT_EQ(r.result, 10);
  for (int32_t y = 0; y < 10; ++y) EXPECT_EQ(0, std::memcmp(&r.bytes[y * 10], &data[(10 + y) * w + 100], 10));
  EXPECT_EQ(render(page, 0, RECT{0, 45, 10, 51}, 10, kGray8).result, VYXP_ERR_END);
  EXPECT_EQ(render(page, 0, RECT{0, 99990, 10, 100000}, 10, kGray8).result, VYXP_ERR_END);
  // Upside down, the stored lines are the last ones of the output.
  int32_t view = makeView({{274, 3}});
  EXPECT_EQ(render(page, view, RECT{0, 99950, 10, 100000}, 10, kGray8).result, 50);
  EXPECT_EQ(render(page, view, RECT{0, 0, 10, 1}, 10, kGray8).result, VYXP_ERR_END);
  EXPECT_EQ(VyxpViewFree(view), 0);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

TEST(RenderErrors, BadArgumentsAreRefusedClearly) {
  int32_t page = makePage({8, 2, 8, 1, 1}, std::vector<uint8_t>(16, 7));
  int32_t view = makeView({});
  std::vector<uint8_t> buffer(64);
  RECT ok{0, 0, 8, 2};
  struct Case {
    const char* name;
    int32_t page, view;
    RECT rect;
    int32_t lineBytes;
    uint32_t mode;
    int32_t result;
  } cases[] = {
      {"line too short", page, view, ok, 7, kGray8, VYXP_ERR_VALUE},
      {"RGB line too short", page, view, ok, 23, kRgb, VYXP_ERR_VALUE},
      {"unknown model", page, view, ok, 8, 0x7100000, VYXP_ERR_VALUE},
      {"two bits", page, view, ok, 8, 0x1000000, VYXP_ERR_VALUE},
      {"planes of gray", page, view, ok, 8, kGray8 | VYXP_MODE_PLANES, VYXP_ERR_VALUE},
      {"palette without object", page, view, ok, 8, 0x7200000, VYXP_ERR_VALUE},
      {"inverted window", page, view, RECT{4, 0, 2, 2}, 8, kGray8, VYXP_ERR_RECT},
      {"window too wide", page, view, RECT{0, 0, 9, 2}, 9, kGray8, VYXP_ERR_RECT},
      {"window left of the page", page, view, RECT{-1, 0, 3, 2}, 8, kGray8, VYXP_ERR_RECT},
      {"not a page", view, view, ok, 8, kGray8, VYXP_ERR_HANDLE},
      {"not a view", page, page, ok, 8, kGray8, VYXP_ERR_HANDLE},
      {"not a palette", page, view, ok, 8, 0x7200000 | static_cast<uint32_t>(view), VYXP_ERR_HANDLE},
      {"empty window", page, view, RECT{3, 1, 3, 1}, 0, kGray8, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VyxpRender(c.page, c.view, 0, &c.rect, buffer.data(), c.lineBytes, 0, c.mode), c.result) << c.name;
  EXPECT_EQ(VyxpRender(page, view, 0, nullptr, buffer.data(), 8, 0, kGray8), VYXP_ERR_VALUE);
  // Pages this runtime cannot read.
  int32_t odd = makePage({8, 2, 2, 1, 1}, std::vector<uint8_t>(4, 0));
  EXPECT_EQ(VyxpRender(odd, 0, 0, &ok, buffer.data(), 8, 0, kGray8), VYXP_ERR_UNSUPPORTED);
  int32_t noWidth = 0;
  ASSERT_EQ(VyxpPageNew(&noWidth), 0);
  EXPECT_EQ(VyxpRender(noWidth, 0, 0, &ok, buffer.data(), 8, 0, kGray8), VYXP_ERR_TAG);
  for (int32_t p : {page, odd, noWidth}) EXPECT_EQ(VyxpPageFree(p), 0);
  EXPECT_EQ(VyxpViewFree(view), 0);
}

}  // namespace
