// Patch codes: pages drawn from the shared table read as their types, the
// simulated scanner's patch sheet read as its type, the types option, and
// pages without a patch code.
#include "engine_fixture.h"
#include "pages.h"
#include "patchcode/patchcode.h"

namespace {

using namespace ipetest;

class Patches : public Engine {};

// Draws the patch of the pattern with its top left corner at (x, y) in
// 1/1200 inch, sampled at dpi.
void drawPatch(Picture& pic, const patchcode::Pattern& p, int32_t x, int32_t y, int dpi) {
  for (int32_t py = 0; py < pic.height; ++py)
    for (int32_t px = 0; px < pic.width; ++px)
      if (patchcode::ink(p, px * 1200 / dpi - x, py * 1200 / dpi - y)) pic.at(px, py) = 0;
}

TEST_F(Patches, EveryTypeOfTheTableIsReadAtEachResolutionAndDepth) {
  for (const patchcode::Pattern& p : patchcode::kPatterns) {
    for (int dpi : {200, 300}) {
      for (int bits : {1, 8}) {
        SCOPED_TRACE(std::string(1, p.type) + " at " + std::to_string(dpi) + " dpi, " + std::to_string(bits) + "-bit");
        Picture pic(dpi * 3, dpi * 2);
        drawPatch(pic, p, 600, 300, dpi);
        const int32_t page = makePage(pic, bits, dpi);
        const auto results = runText("Patchcode\n", page);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].name, "Patchcode");
        EXPECT_EQ(results[0].text, std::string(1, p.type));
        EXPECT_EQ(VyxpPageFree(page), 0);
      }
    }
  }
}

TEST_F(Patches, TwoPatchesTheTypesOptionAndPagesWithoutAPatch) {
  Picture pic(700, 800);
  drawPatch(pic, *patchcode::patternOf('T'), 300, 2400, 200);
  drawPatch(pic, *patchcode::patternOf('3'), 1800, 300, 200);
  const int32_t page = makePage(pic, 1, 200);
  std::vector<std::string> read;
  for (const Result& r : runText("Patchcode\n", page)) read.push_back(r.text);
  EXPECT_EQ(read, (std::vector<std::string>{"3", "T"}));  // top first
  read.clear();
  for (const Result& r : runText("Patchcode Types=T1\n", page)) read.push_back(r.text);
  EXPECT_EQ(read, (std::vector<std::string>{"T"}));
  EXPECT_EQ(VyxpPageFree(page), 0);

  // Bars too short, or five bars: no patch.
  Picture shortBars(700, 800);
  drawPatch(shortBars, *patchcode::patternOf('2'), 300, 300, 200);
  for (int32_t y = 60; y < 800; ++y)
    for (int32_t x = 0; x < 700; ++x) shortBars.at(x, y) = 255;  // keeps 1/10 inch of the bars
  Picture fiveBars(700, 800);
  drawPatch(fiveBars, *patchcode::patternOf('2'), 300, 300, 200);
  drawPatch(fiveBars, *patchcode::patternOf('2'), 300 + patchcode::kWidth, 300, 200);
  for (const Picture* p : {&shortBars, &fiveBars}) {
    const int32_t none = makePage(*p, 8, 200);
    EXPECT_TRUE(runText("Patchcode\nBarcode\n", none).empty());
    EXPECT_EQ(VyxpPageFree(none), 0);
  }
}

// The simulated scanner's pages: its patch sheet reads as its type, its
// other pages (text, rules, a bar code) give no patch.
TEST_F(Patches, TheSimulatedScannersPatchSheetReadsAsItsType) {
  for (bool patch : {true, false}) {
    SCOPED_TRACE(patch ? "patch sheet" : "plain sheet");
    scannerlib::SideContent side;
    side.sheet = 3;
    side.patch = patch;
    side.barcode = !patch;
    side.barcodeText = "0003";
    scannerlib::Window window;
    window.resolution = 200;
    const scannerlib::Raster r = scannerlib::renderSide(side, window.width, window.height, window, 1);
    Picture pic(r.width, r.height);
    pic.px = r.px;
    const int32_t page = makePage(pic, 1, 200);
    std::vector<std::string> read;
    for (const Result& res : runText("Patchcode\n", page)) read.push_back(res.text);
    EXPECT_EQ(read, patch ? std::vector<std::string>{"2"} : std::vector<std::string>{});
    EXPECT_EQ(VyxpPageFree(page), 0);
  }
}

}  // namespace
