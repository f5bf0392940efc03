// The rendered bytes of every page kind, orientation, scale, tone and output
// form, whole, through an inner window and in bands, held to the bytes the
// renderer gave when these hashes were taken. A faster render must give the
// same bytes; a change that alters them on purpose updates the table (the
// failing test prints the new one).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pagemem_util.h"

using namespace pmtest;

namespace {

// A nonzero planar makes makeGoldenPage store three planes of one sample each, and a nonzero
// paletteBits makes it attach a colour map; the zero defaults leave both out. The name is also
// printed in the page's table row, so it has to match the golden row at the same position.
struct GoldenPage {
  const char* name;
  PageSpec spec;
  int32_t planar = 0;  // 284
  int32_t paletteBits = 0;
};

// Bytes of one stored line of a page.
size_t storedLine(const GoldenPage& p) {
  const size_t w = static_cast<size_t>(p.spec.width);
  // One byte a pixel holds because the only planar page here has 8-bit samples; makeGoldenPage
  // then counts three times as many lines.
  if (p.planar) return w;  // each plane line
  // Packed lines round up to whole bytes: 29 pixels of 4 bits are 116 bits and take 15 bytes.
  return (w * p.spec.bits * p.spec.samples + 7) / 8;
}

int32_t makeGoldenPage(const GoldenPage& p, uint32_t seed) {
  const size_t line = storedLine(p);
  const size_t lines = static_cast<size_t>(p.spec.length) * (p.planar ? 3 : 1);
  std::vector<uint8_t> data = pattern(line * lines, seed);
  if (p.spec.bits == 1) {
    // Text-like lines of runs between blank ones, and the bits behind the
    // last pixel left 0.
    for (size_t y = 0; y < lines; ++y) {
      uint8_t* l = data.data() + y * line;
      if (y % 5 == 2) std::fill(l, l + line, 0);
      if (y % 5 == 3) std::fill(l + line / 3, l + line / 2, 0xFF);
      const int32_t pad = static_cast<int32_t>(line * 8) - p.spec.width;
      // A page 29 wide has 4 bytes a line and 3 spare bits, so the mask is 0xF8; at 203 wide there
      // are 26 bytes and 5 spare bits, and the mask is 0xE0.
      l[line - 1] &= static_cast<uint8_t>(0xFF << pad);
    }
  }
  // The page starts empty and unfinished, so that the planar setting and the colour map are in
  // place before the data arrive and VyxpPageEnd completes it.
  int32_t page = makePage(p.spec, {}, false);
  if (p.planar) {
    EXPECT_EQ(VyxpPageSet(page, 284, p.planar), 0);
  }
  if (p.paletteBits) {
    // Three tables of 1 << paletteBits entries, 48 values for 4 bits. The cast to 16 bits scatters
    // them: entry 2 is 81006, kept as 15470.
    std::vector<uint16_t> map(3u << p.paletteBits);
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint16_t>(i * 40503u);
    EXPECT_EQ(VyxpPageSetArray(page, 320, static_cast<int32_t>(map.size()), map.data()), 0);
  }
  EXPECT_EQ(VyxpPageAppend(page, data.data(), static_cast<int32_t>(data.size())), 0);
  EXPECT_EQ(VyxpPageEnd(page), 0);
  return page;
}

// Each byte is XORed in before a multiplication, so the result depends on the order of the bytes
// as well as on their values.
struct Hash {
  uint64_t h = 1469598103934665603ull;
  void add(const void* bytes, size_t n) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  void add(int32_t v) { add(&v, sizeof v); }
};

size_t modeLineBytes(uint32_t mode, int32_t w) {
  const uint32_t bits = VyxpModeBits(mode), model = VyxpModeModel(mode);
  if (model == 3 || model == 7) return (mode & VYXP_MODE_PLANES) ? w : 3 * static_cast<size_t>(w);
  if (model == 6) return 4 * static_cast<size_t>(w);
  return (static_cast<size_t>(w) * bits + 7) / 8;
}

// Renders `rect` (and, when asked, the same rect in bands of 3 lines) into
// the hash: the answer and every byte of the caller's buffer.
void renderInto(Hash& hash, int32_t page, int32_t view, RECT rect, uint32_t mode, int32_t invert, bool bilevel) {
  const int32_t w = rect.right - rect.left;
  // Two bytes more than a line needs: they are hashed with the rest, so a render that starts
  // writing behind its lines changes the result. A planes mode counts one plane here, and the
  // factor below makes room for all three.
  const int32_t lineBytes = static_cast<int32_t>(modeLineBytes(bilevel ? 0 : mode, w)) + 2;
  const int32_t factor = (mode & VYXP_MODE_PLANES) ? 3 : 1;
  Rendered r = bilevel ? renderBilevel(page, view, rect, lineBytes)
                       : render(page, view, rect, lineBytes, mode, invert, factor);
  // The answer is hashed, not asserted, so a combination the renderer refuses is held to its error
  // code just as the others are held to their pixels.
  hash.add(r.result);
  hash.add(r.bytes.data(), r.bytes.size());
}

}  // namespace

// One hash per page covers all its orientations, scales, tones, windows and forms, so a mismatch
// names the page but not the case. The loop order is part of the hash: adding, removing or
// reordering a case changes the rows of the pages it touches.
TEST(RenderGolden, EveryCaseRendersTheBytesItAlwaysHas) {
  constexpr uint32_t kGray8 = 0x7000000, kGray4 = 0x3000000, kRgb = 0x7300000, kBgr = 0x7700000;
  const GoldenPage pages[] = {
      {"bilevel black ones", {29, 13, 1, 1, 0}},
      {"bilevel white ones", {29, 13, 1, 1, 1}},
      {"bilevel wide", {203, 37, 1, 1, 0}},
      {"gray 4-bit", {29, 13, 4, 1, 1}},
      {"gray 8-bit white zero", {29, 13, 8, 1, 0}},
      {"gray 8-bit", {29, 13, 8, 1, 1}},
      {"gray 16-bit", {29, 13, 16, 1, 1}},
      {"palette 4-bit", {29, 13, 4, 1, 3}, 0, 4},
      {"palette 8-bit", {29, 13, 8, 1, 3}, 0, 8},
      {"RGB 8-bit", {29, 13, 8, 3, 2}},
      {"RGB wide", {83, 21, 8, 3, 2}},
      {"RGB 16-bit", {29, 13, 16, 3, 2}},
      {"BGR 8-bit", {29, 13, 8, 3, 120}},
      {"RGB planes", {29, 13, 8, 3, 2}, 5000},
  };
  struct Scale {
    int32_t xn, xd, yn, yd;
  };
  const Scale scales[] = {{1, 1, 1, 1}, {1, 4, 1, 4}, {1, 2, 1, 2}, {1, 3, 1, 2}, {2, 1, 2, 1}, {3, 2, 2, 3}, {1, 8, 1, 8}};
  struct Form {
    uint32_t mode;
    int32_t invert;
  };
  const Form forms[] = {{0, 0},           {0, 1},          {kGray4, 0},        {kGray8, 0},
                        {kGray8, 1},      {kRgb, 0},       {kBgr, 0},          {kRgb, 1},
                        {0x7600000, 0},   {0x7E00000, 0},  {kRgb | VYXP_MODE_PLANES, 0},
                        {kBgr | VYXP_MODE_PLANES, 1}};
  std::string table;
  uint32_t seed = 1;
  for (const GoldenPage& p : pages) {
    SCOPED_TRACE(p.name);
    // The seed follows the position in the list, so a page inserted before others gives them
    // different data and changes their hashes too.
    const int32_t page = makeGoldenPage(p, seed++);
    int32_t palette = 0;
    ASSERT_EQ(VyxpPaletteNew(0, &palette), 0);
    Hash hash;
    for (int32_t orientation = 1; orientation <= 8; ++orientation)
      for (const Scale& s : scales)
        for (int32_t tone = 0; tone < 2; ++tone) {
          int32_t view = makeView({{274, orientation},
                                   {VYXP_VIEW_SCALE_X, VyxpRational(s.xn, s.xd, 1)},
                                   {VYXP_VIEW_SCALE_Y, VyxpRational(s.yn, s.yd, 1)}});
          if (tone) {
            EXPECT_EQ(VyxpViewSet(view, VYXP_VIEW_BRIGHTNESS, 0, 0, 150), 0);
            EXPECT_EQ(VyxpViewSet(view, VYXP_VIEW_CONTRAST, 0, 0, 100), 0);
          }
          // Even orientations exchange width and length: a 29 by 13 page gives 13 by 29 before
          // scaling. Output sizes round down, so at 1/8 the upright page gives 3 by 1.
          const bool turned = orientation % 2 == 0;
          const int32_t sw = turned ? p.spec.length : p.spec.width, sh = turned ? p.spec.width : p.spec.length;
          const int32_t ow = sw * s.xn / s.xd, oh = sh * s.yn / s.yd;
          std::vector<RECT> rects = {RECT{0, 0, ow, oh}};
          // The limits keep both windows from being empty or leaving the image: an output 7 wide
          // and 4 high still leaves an inner window of 2 by 2.
          if (ow > 6 && oh > 3) rects.push_back(RECT{3, 1, ow - 2, oh - 1});
          if (ow > 13) rects.push_back(RECT{ow - 11, 0, ow, oh});
          std::vector<Form> all(std::begin(forms), std::end(forms));
          if (p.paletteBits || p.spec.samples == 3) {
            all.push_back({0x7200000u | static_cast<uint32_t>(palette), 0});
            all.push_back({0x3200000u | static_cast<uint32_t>(palette), 0});
          }
          for (const RECT& rect : rects) {
            for (const Form& f : all) renderInto(hash, page, view, rect, f.mode, f.invert, false);
            if (p.spec.bits == 1) renderInto(hash, page, view, rect, 0, 0, true);
            // The same window in bands of three lines.
            for (int32_t top = rect.top; top < rect.bottom; top += 3) {
              // The last band takes what is left: 13 lines make four bands of three and one of a
              // single line.
              const RECT band{rect.left, top, rect.right, std::min(rect.bottom, top + 3)};
              renderInto(hash, page, view, band, p.spec.bits == 1 ? 0 : kRgb, 0, p.spec.bits == 1);
            }
          }
          EXPECT_EQ(VyxpViewFree(view), 0);
        }
    EXPECT_EQ(VyxpPaletteFree(palette), 0);
    EXPECT_EQ(VyxpPageFree(page), 0);
    char line[96];
    std::snprintf(line, sizeof line, "{\"%s\", 0x%016llxull},\n", p.name, static_cast<unsigned long long>(hash.h));
    table += line;
  }
  static const struct {
    const char* name;
    uint64_t hash;
  } golden[] = {
      {"bilevel black ones", 0xaf848af1bd20b085ull},
      {"bilevel white ones", 0xfe8a142bef50789aull},
      {"bilevel wide", 0x485a3a6263087c51ull},
      {"gray 4-bit", 0xa200ffa3b1becaffull},
      {"gray 8-bit white zero", 0xe93c51d664aeabbdull},
      {"gray 8-bit", 0x636a8516105064d0ull},
      {"gray 16-bit", 0x483d417a395f533aull},
      {"palette 4-bit", 0xbf6c039b1fe8797aull},
      {"palette 8-bit", 0xd8426ba68eaee121ull},
      {"RGB 8-bit", 0x46f3ce14b9d3a620ull},
      {"RGB wide", 0xcdd42034d9bd6e89ull},
      {"RGB 16-bit", 0x41d1aa34b5e72aacull},
      {"BGR 8-bit", 0x78cacfce30658202ull},
      {"RGB planes", 0x8c9fd76ee7a290f3ull},
  };
  ASSERT_EQ(std::size(golden), std::size(pages));
  std::string want;
  for (const auto& g : golden) {
    char line[96];
    std::snprintf(line, sizeof line, "{\"%s\", 0x%016llxull},\n", g.name, static_cast<unsigned long long>(g.hash));
    want += line;
  }
  // Comparing the rows as text makes a failure show the whole new table in the form of the source
  // above.
  EXPECT_EQ(table, want);
}
