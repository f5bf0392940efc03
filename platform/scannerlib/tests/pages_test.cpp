// The generated pages: what the 8-bit raster shows where, and the bitonal
// page drawn directly from the runs equals the raster thresholded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages.h"

namespace {

constexpr int32_t kLetterWidth = 10200, kLetterHeight = 13200;  // 1/1200 inch

// The colour of the raster at page position (x, y) in 1/1200 inch; the page
// is sampled at 300 dpi, every fourth position.
struct Sample {
  int32_t x, y;
  uint8_t r, g, b;
};

TEST(GeneratedPage, MarksLieWhereTheyAreDrawn) {
  scannerlib::SideContent front{7, false, true, true, "00000007"};
  scannerlib::Window whole{0, 0, kLetterWidth, kLetterHeight, 300};
  const scannerlib::Raster r = scannerlib::renderSide(front, kLetterWidth, kLetterHeight, whole, 3);
  ASSERT_EQ(r.width, 2550);
  ASSERT_EQ(r.height, 3300);
  auto at = [](const scannerlib::Raster& raster, int32_t x, int32_t y) {
    return raster.row(y / 4) + static_cast<size_t>(x / 4) * raster.channels;
  };
  const Sample samples[] = {
      {10, 10, 255, 255, 255},        // paper
      {700, 700, 30, 50, 140},        // the title bar
      {600 + 3000 + 7 * 400 - 1, 700, 30, 50, 140},  // its end grows with the sheet number
      {600 + 3000 + 7 * 400, 700, 255, 255, 255},
      {610, 1100, 24, 24, 24},        // the first of the sheet's squares
      {600 + 6 * 240 + 159, 1100, 24, 24, 24},  // the seventh
      {600 + 7 * 240, 1100, 255, 255, 255},     // no eighth
      {kLetterWidth - 2100 + 10, 1000, 24, 24, 24},     // the patch code lies over the logo,
      {kLetterWidth - 2100 + 160, 1000, 255, 255, 255},  // on white
      {kLetterWidth - 2100 + 10, 1500, 200, 30, 30},     // the logo below it
      {kLetterWidth - 2100 + 310, 300, 24, 24, 24},  // the patch code's second bar
      {kLetterWidth - 2100 + 160, 300, 255, 255, 255},
      {5000, kLetterHeight / 2, 60, 60, 60},    // the rule across the middle
      {410, 5000, 60, 60, 60},                  // the margin line
  };
  for (const Sample& s : samples) {
    SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
    const uint8_t* p = at(r, s.x, s.y);
    EXPECT_EQ(p[0], s.r);
    EXPECT_EQ(p[1], s.g);
    EXPECT_EQ(p[2], s.b);
  }
  // The bar code's start: narrow bar, narrow space, narrow bar.
  const auto place = scannerlib::barcodePlace(kLetterHeight);
  EXPECT_EQ(*at(r, place.x + 5, place.y + 10), 24);
  EXPECT_EQ(*at(r, place.x + 30, place.y + 10), 255);
  EXPECT_EQ(*at(r, place.x + 50, place.y + 10), 24);
  // A rear side has neither title nor logo.
  scannerlib::SideContent rear{7, true, false, false, ""};
  const scannerlib::Raster back = scannerlib::renderSide(rear, kLetterWidth, kLetterHeight, whole, 1);
  EXPECT_EQ(*at(back, 700, 700), 255);
  EXPECT_EQ(*at(back, kLetterWidth - 700, 1000), 255);
  EXPECT_EQ(*at(back, 610, 1100), 24) << "the squares are on both sides";
}

TEST(GeneratedPage, BitonalRunsEqualTheThresholdedRaster) {
  struct Case {
    const char* name;
    scannerlib::SideContent side;
    scannerlib::Window window;
  } cases[] = {
      {"letter at 300 dpi", {1, false, false, false, ""}, {0, 0, kLetterWidth, kLetterHeight, 300}},
      {"rear with bar and patch codes at 200 dpi", {12, true, true, true, "00000012"}, {0, 0, kLetterWidth, kLetterHeight, 200}},
      {"front with codes, odd width, offset", {33, false, true, true, "00000033"}, {1234, 777, 8001, 9003, 300}},
      {"window beyond the page", {5, false, false, true, ""}, {-600, -600, kLetterWidth + 1200, 4000, 150}},
      {"fine sampling of a corner", {9, false, false, true, ""}, {8000, 100, 2203, 2000, 600}},
      {"coarse, a few pixels", {2, false, false, false, ""}, {0, 0, 1250, 1250, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> direct(7, 0x00);  // what was there before is not kept
    scannerlib::renderBitonal(c.side, kLetterWidth, kLetterHeight, c.window, direct);
    const auto thresholded =
        scannerlib::toBitonal(scannerlib::renderSide(c.side, kLetterWidth, kLetterHeight, c.window, 1));
    ASSERT_EQ(direct.size(), thresholded.size());
    EXPECT_TRUE(direct == thresholded);
    size_t black = 0;
    for (uint8_t byte : direct) black += 8 - __builtin_popcount(byte);
    EXPECT_GT(black, 0u) << "the page holds marks";
  }
}

}  // namespace
