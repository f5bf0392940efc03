// The clean-up operations of one-bit pages, each on a page drawn here with
// the result it must give: dilation and erosion, smoothing, noise, punch
// holes, lines, halftone screens, skeleton and border removal; pipelines of
// several of them, their measurement texts, and pages of other formats
// passing them unchanged.
#include <array>

#include "engine_fixture.h"

namespace {

using namespace ipetest;

class Bilevel : public Engine {};

// A small picture from rows of '#' (black) and '.' (white), and back.
Picture fromArt(const std::vector<std::string>& rows) {
  Picture p(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()));
  for (int32_t y = 0; y < p.height; ++y)
    for (int32_t x = 0; x < p.width; ++x) p.at(x, y) = rows[y][x] == '#' ? 0 : 255;
  return p;
}

std::vector<std::string> artOf(const Picture& p) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < p.height; ++y) {
    std::string row;
    for (int32_t x = 0; x < p.width; ++x) row += p.px[static_cast<size_t>(y) * p.width + x] < 128 ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

// The picture as a one-bit page at dpi, run through the pipeline text; the
// output page as a picture.
Picture cleaned(const std::string& text, const Picture& in, int dpi = 300, int bits = 1) {
  const int32_t page = makePage(in, bits, dpi);
  ComPtr<IIPImage> output;
  runText(text, page, &output);
  EXPECT_EQ(VyxpPageFree(page), 0);
  if (!output) return Picture(0, 0);
  return pictureOf(outputPage(output.get()));
}

void fill(Picture& p, int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t value = 0) {
  for (int32_t y = top; y < bottom; ++y)
    for (int32_t x = left; x < right; ++x) p.at(x, y) = value;
}

int32_t blackIn(const Picture& p, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  int32_t n = 0;
  for (int32_t y = top; y < bottom; ++y)
    for (int32_t x = left; x < right; ++x) n += p.px[static_cast<size_t>(y) * p.width + x] < 128;
  return n;
}

// A letter-like mark: an L of strokes w wide and h tall at (x, y).
void letterL(Picture& p, int32_t x, int32_t y, int32_t w, int32_t h) {
  fill(p, x, y, x + w, y + h);
  fill(p, x, y + h - w, x + h / 2, y + h);
}

struct ArtCase {
  const char* text;
  std::vector<std::string> in, out;
};

TEST_F(Bilevel, DilationGrowsAPointByItsDirectionsAndPassesAndErosionTakesItBack) {
  const std::vector<std::string> point = {".......", ".......", ".......", "...#...", ".......", ".......", "......."};
  const ArtCase cases[] = {
      {"Dilation Direction=1 Passes=1", point,
       {".......", ".......", ".......", "..###..", ".......", ".......", "......."}},
      {"Dilation Direction=1 Passes=3", point,
       {".......", ".......", ".......", "#######", ".......", ".......", "......."}},
      {"Dilation Direction=2 Passes=2", point,
       {".......", "...#...", "...#...", "...#...", "...#...", "...#...", "......."}},
      {"Dilation Direction=4 Passes=1", point,
       {".......", ".......", "..#.#..", "...#...", "..#.#..", ".......", "......."}},
      {"Dilation Direction=3 Passes=2", point,
       {".......", "...#...", "..###..", ".#####.", "..###..", "...#...", "......."}},
      {"Dilation Direction=7 Passes=1", point,
       {".......", ".......", "..###..", "..###..", "..###..", ".......", "......."}},
      {"Dilation Direction=3 Passes=0", point, point},
      // Across the bytes of a line and up to its last pixel.
      {"Dilation Direction=1 Passes=2", {"....................", ".......#........#..#", "...................."},
       {"....................", ".....#####....######", "...................."}},
      {"Dilation Direction=4 Passes=1", {"....................", ".......##...........", "...................."},
       {"......####..........", ".......##...........", "......####.........."}},
      // Erosion: a black pixel stays only where its neighbours are black.
      {"Erosion Direction=1 Passes=1", {".......", ".#####.", ".#####.", ".#####.", ".......", ".......", "......."},
       {".......", "..###..", "..###..", "..###..", ".......", ".......", "......."}},
      {"Erosion Direction=3 Passes=1", {".......", ".#####.", ".#####.", ".#####.", ".......", ".......", "......."},
       {".......", ".......", "..###..", ".......", ".......", ".......", "......."}},
      {"Erosion Direction=1 Passes=1", {"....................", "..################..", "####################"},
       {"....................", "...##############...", ".##################."}},
  };
  for (const ArtCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(artOf(cleaned(std::string(c.text) + "\n", fromArt(c.in))), c.out);
  }
  // Each direction word and pass count, dilated then eroded the same way,
  // gives the point back.
  for (int direction = 1; direction <= 7; ++direction)
    for (int passes = 1; passes <= 3; ++passes) {
      const std::string word = "Direction=" + std::to_string(direction) + " Passes=" + std::to_string(passes);
      SCOPED_TRACE(word);
      EXPECT_EQ(artOf(cleaned("Dilation " + word + "\nErosion " + word + "\n", fromArt(point))), point);
    }
}

// Dilation and erosion of pages wider than a few bytes (lines of whole
// eight-byte words and bytes after them, widths that end inside a byte)
// against the definition, pixel by pixel: a pixel is black after a pass when
// any (dilation) or all (erosion) of itself and its neighbours of the
// direction word are black, outside the page white.
TEST_F(Bilevel, DilationAndErosionOfWidePagesFollowTheirDefinition) {
  auto pass = [](const Picture& in, int direction, bool grow) {
    Picture out = in;
    auto black = [&](int32_t x, int32_t y) {
      return x >= 0 && y >= 0 && x < in.width && y < in.height && in.px[static_cast<size_t>(y) * in.width + x] < 128;
    };
    std::vector<std::pair<int, int>> near = {{0, 0}};
    if (direction & 1) near.insert(near.end(), {{-1, 0}, {1, 0}});
    if (direction & 2) near.insert(near.end(), {{0, -1}, {0, 1}});
    if (direction & 4) near.insert(near.end(), {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}});
    for (int32_t y = 0; y < in.height; ++y)
      for (int32_t x = 0; x < in.width; ++x) {
        bool any = false, all = true;
        for (auto [dx, dy] : near) {
          any = any || black(x + dx, y + dy);
          all = all && black(x + dx, y + dy);
        }
        out.at(x, y) = (grow ? any : all) ? 0 : 255;
      }
    return out;
  };
  for (const int32_t width : {64, 131, 200}) {
    Picture page(width, 9);
    uint32_t seed = static_cast<uint32_t>(width);
    for (auto& px : page.px) {
      seed = seed * 1103515245u + 12345u;
      px = (seed >> 16) % 3 ? 0 : 255;  // mostly black, so that erosion keeps some
    }
    for (int direction = 1; direction <= 7; ++direction)
      for (const bool grow : {true, false}) {
        const int passes = direction == 7 ? 2 : 1;
        const std::string text = std::string(grow ? "Dilation" : "Erosion") + " Direction=" + std::to_string(direction) +
                                 " Passes=" + std::to_string(passes);
        SCOPED_TRACE(text + ", width " + std::to_string(width));
        Picture want = grow ? page : pass(page, 1, true);  // erosion of a page with more black
        const Picture in = want;
        for (int k = 0; k < passes; ++k) want = pass(want, direction, grow);
        EXPECT_EQ(artOf(cleaned(text + "\n", in)), artOf(want));
      }
  }
}

TEST_F(Bilevel, SmoothingRemovesBumpsAndNotchesAndTurnsCorners) {
  const ArtCase cases[] = {
      // A one-pixel bump on the top edge and a notch in the bottom edge.
      {"Smoothing Corners=1",
       {"..........", "....#.....", ".########.", ".########.", ".########.", ".####.###.", ".........."},
       {"..........", "..........", ".########.", ".########.", ".########.", ".########.", ".........."}},
      {"Smoothing Corners=0",
       {"..........", "....#.....", ".########.", ".########.", ".####.###.", ".........."},
       {"..........", "..........", ".########.", ".########.", ".########.", ".........."}},
      // Corner-white cuts the outer corners of a block.
      {"Smoothing Corners=4", {"......", ".####.", ".####.", ".####.", ".####.", "......"},
       {"......", "..##..", ".####.", ".####.", "..##..", "......"}},
      // Corner-black fills the inner corner of an L.
      {"Smoothing Corners=2", {"........", ".##.....", ".##.....", ".######.", ".######.", "........"},
       {"........", ".##.....", ".###....", ".######.", ".######.", "........"}},
  };
  for (const ArtCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(artOf(cleaned(std::string(c.text) + "\n", fromArt(c.in))), c.out);
  }
}

// A 300 dpi page with letters and specks: the specks within the limits go,
// the letters and the specks near them stay.
TEST_F(Bilevel, NoiseRemovalTakesSmallSeparateSpecksAndKeepsLetters) {
  Picture page(200, 120);
  letterL(page, 20, 20, 3, 30);
  letterL(page, 60, 20, 3, 30);
  fill(page, 100, 20, 103, 50);  // the stem of an i ...
  fill(page, 100, 15, 103, 18);  // ... and its dot, 2 pixels above
  fill(page, 150, 80, 151, 81);  // lone specks: 1 x 1, 2 x 2, 3 x 3, 5 x 5
  fill(page, 160, 80, 162, 82);
  fill(page, 170, 80, 173, 83);
  fill(page, 180, 80, 185, 85);
  struct Case {
    const char* text;
    bool one, two, three, five;
  };
  const Case cases[] = {
      {"NoiseRemoval", false, false, false, true},  // 1/100in: 3 pixels
      {"NoiseRemoval MaxWidth=0.01in MaxHeight=1/100in", false, false, false, true},
      {"NoiseRemoval MaxWidth=2/300in MaxHeight=2/300in", false, false, true, true},
      {"NoiseRemoval MaxWidth=0.02 MaxHeight=0.02", false, false, false, false},  // bare numbers: inches
      {"NoiseRemoval MaxWidth=1/100in MaxHeight=1/100in MaxAreaPercent=50", false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Picture out = cleaned(std::string(c.text) + " MinSeparation=0.01in\n", page);
    EXPECT_EQ(blackIn(out, 150, 80, 151, 81), c.one ? 1 : 0);
    EXPECT_EQ(blackIn(out, 160, 80, 162, 82), c.two ? 4 : 0);
    EXPECT_EQ(blackIn(out, 170, 80, 173, 83), c.three ? 9 : 0);
    EXPECT_EQ(blackIn(out, 180, 80, 185, 85), c.five ? 25 : 0);
    // The letters and the dot near its stem stay.
    EXPECT_EQ(blackIn(out, 0, 0, 140, 120), blackIn(page, 0, 0, 140, 120));
  }
  // A separation smaller than the dot's distance lets the dot go.
  const Picture out = cleaned("NoiseRemoval MinSeparation=1/300in\n", page);
  EXPECT_EQ(blackIn(out, 100, 15, 103, 18), 0);
  EXPECT_EQ(blackIn(out, 100, 20, 103, 50), 90);
}

TEST_F(Bilevel, MeasurementTextsThatDoNotReadFailTheirCall) {
  ComPtr<IIPNoiseRemoval> noise(create<IIPNoiseRemoval>(CLSID_IPNoiseRemoval, IID_IIPNoiseRemoval));
  ComPtr<IIPLineRemoval> lines(create<IIPLineRemoval>(CLSID_IPLineRemoval, IID_IIPLineRemoval));
  struct Case {
    const char* text;
    HRESULT hr;
  };
  const Case cases[] = {
      {"1/100in", S_OK}, {"0.02in", S_OK},     {"0.015625", S_OK}, {"2", S_OK},       {" 1 / 64 in ", S_OK},
      {"1/100IN", S_OK}, {"", S_OK},           {".5in", S_OK},     {"abc", E_INVALIDARG}, {"1/0in", E_INVALIDARG},
      {"-1/100in", E_INVALIDARG}, {"1/100cm", E_INVALIDARG}, {"1//2in", E_INVALIDARG}, {"in", E_INVALIDARG},
      {"1.2.3in", E_INVALIDARG},  {"1/100in x", E_INVALIDARG}, {".", E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = bstr(c.text);
    EXPECT_EQ(noise->put_MaxWidth(v), c.hr);
    EXPECT_EQ(lines->put_VMaxGap(v), c.hr);
    VariantClear(&v);
    ComPtr<IIPPipeline> pipeline(create<IIPPipeline>(CLSID_IPPipeline, IID_IIPPipeline));
    std::string escaped;
    for (char ch : std::string(c.text)) escaped += ch == ' ' ? std::string("%20") : std::string(1, ch);
    EXPECT_EQ(load(pipeline.get(), "NoiseRemoval MinSeparation=" + escaped + "\n"), c.hr);
  }
  // A refused text leaves the one held before.
  ComPtr<IIPPipeline> pipeline(create<IIPPipeline>(CLSID_IPPipeline, IID_IIPPipeline));
  ASSERT_EQ(pipeline->Insert(noise.get(), 1), S_OK);
  EXPECT_EQ(exported(pipeline.get()), "NoiseRemoval MaxWidth=.5in\n");
}

// Discs a quarter inch across (punch holes) in the margin go; the same disc
// in a line of text, a square in the margin and a disc too large stay.
TEST_F(Bilevel, HoleRemovalTakesRoundBlobsNearTheEdges) {
  const int dpi = 100;
  Picture page(850, 1100);
  auto disc = [&](int32_t cx, int32_t cy, int32_t r) {
    for (int32_t y = cy - r; y <= cy + r; ++y)
      for (int32_t x = cx - r; x <= cx + r; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) page.at(x, y) = 0;
  };
  disc(40, 200, 12);   // left margin
  disc(40, 550, 12);
  disc(425, 1060, 12);  // bottom margin
  disc(425, 550, 12);   // mid page, between letters
  letterL(page, 380, 530, 3, 40);
  letterL(page, 450, 530, 3, 40);
  fill(page, 30, 850, 55, 875);  // a square in the margin
  disc(810, 300, 30);            // too large
  const Picture out = cleaned("HoleRemoval\n", page, dpi);
  EXPECT_EQ(blackIn(out, 20, 180, 61, 221), 0);
  EXPECT_EQ(blackIn(out, 20, 530, 61, 571), 0);
  EXPECT_EQ(blackIn(out, 400, 1040, 451, 1081), 0);
  for (const auto& box : {std::array{370, 520, 480, 580}, {30, 850, 55, 875}, {770, 260, 850, 340}})
    EXPECT_EQ(blackIn(out, box[0], box[1], box[2], box[3]), blackIn(page, box[0], box[1], box[2], box[3]));
}

// A 200 dpi page: a horizontal and a vertical line, a short stroke crossing
// the horizontal one, a dashed line, a box of a form and a free rule.
struct LinePage {
  Picture page{400, 320};
  LinePage() {
    fill(page, 20, 100, 380, 102);  // horizontal line, 2 thick
    fill(page, 340, 20, 342, 300);  // vertical line
    fill(page, 100, 80, 103, 122);  // stroke across the horizontal line
    for (int32_t x = 20; x < 300; x += 13) fill(page, x, 200, x + 10, 202);  // dashes with 3-pixel gaps
  }
};

TEST_F(Bilevel, LineRemovalRemovesRepairsAndReconstructs) {
  const LinePage lp;
  const Picture& page = lp.page;
  // Mode 1: lines gone, the stroke cut where it crossed.
  Picture out = cleaned("LineRemoval Mode=1\n", page, 200);
  EXPECT_EQ(blackIn(out, 20, 100, 100, 102), 0);
  EXPECT_EQ(blackIn(out, 103, 100, 380, 102), 0);
  EXPECT_EQ(blackIn(out, 340, 20, 342, 300), 0);
  EXPECT_EQ(blackIn(out, 100, 100, 103, 102), 0);  // cut
  EXPECT_EQ(blackIn(out, 100, 80, 103, 100), 60);
  EXPECT_EQ(blackIn(out, 100, 102, 103, 122), 60);
  EXPECT_EQ(blackIn(out, 20, 200, 300, 202), blackIn(page, 20, 200, 300, 202));  // gaps too long for 1/100in
  // Mode 1 | 2: the stroke repaired.
  out = cleaned("LineRemoval Mode=3\n", page, 200);
  EXPECT_EQ(blackIn(out, 20, 100, 100, 102), 0);
  EXPECT_EQ(blackIn(out, 100, 80, 103, 122), 126);
  // Mode 4 with gaps of up to 0.02in: the dashed line made whole, and with
  // mode 1 removed whole.
  out = cleaned("LineRemoval Mode=4 HMaxGap=0.02in\n", page, 200);
  EXPECT_EQ(blackIn(out, 20, 200, 296, 202), 2 * 276);
  EXPECT_EQ(blackIn(out, 20, 100, 380, 102), blackIn(page, 20, 100, 380, 102));  // nothing removed
  out = cleaned("LineRemoval Mode=5 HMaxGap=0.02in\n", page, 200);
  EXPECT_EQ(blackIn(out, 0, 195, 400, 205), 0);
  // Disabled directions and lengths keep their lines.
  out = cleaned("LineRemoval Mode=1 VEnable=0\n", page, 200);
  EXPECT_EQ(blackIn(out, 340, 20, 342, 99), blackIn(page, 340, 20, 342, 99));
  out = cleaned("LineRemoval Mode=1 HMinLength=2in VMinLength=1in\n", page, 200);
  EXPECT_EQ(blackIn(out, 0, 0, 400, 320), blackIn(page, 0, 0, 400, 320) - 2 * 280);  // the vertical one only
}

TEST_F(Bilevel, FormLineRemovalTakesTheGridAndKeepsFreeRules) {
  Picture page(400, 300);
  fill(page, 20, 20, 300, 22);  // a box of a form
  fill(page, 20, 120, 300, 122);
  fill(page, 20, 20, 22, 122);
  fill(page, 298, 20, 300, 122);
  fill(page, 20, 200, 300, 202);  // an underline
  letterL(page, 40, 170, 3, 29);  // a letter sitting on it
  Picture out = cleaned("LineRemoval Mode=8\n", page, 200);
  EXPECT_EQ(blackIn(out, 0, 0, 400, 150), 0);
  EXPECT_EQ(blackIn(out, 0, 150, 400, 300), blackIn(page, 0, 150, 400, 300));
  // Not straight: a line that steps down by a pixel on its way is one line.
  Picture stepped(400, 100);
  fill(stepped, 20, 50, 200, 52);
  fill(stepped, 200, 51, 380, 53);
  EXPECT_EQ(blackIn(cleaned("LineRemoval Mode=1 HStraightLine=0 HMinLength=1.5in\n", stepped, 200), 0, 0, 400, 100), 0);
  EXPECT_GT(blackIn(cleaned("LineRemoval Mode=1 HStraightLine=1 HMinLength=1.5in\n", stepped, 200), 0, 0, 400, 100), 0);
}

// A screen of 60 lines an inch beside a few letters at 300 dpi.
TEST_F(Bilevel, HalftoneRemovalTakesTheScreenAndKeepsTheTextBeside) {
  Picture page(700, 400);
  for (int32_t y = 50; y < 350; y += 5)
    for (int32_t x = 50; x < 350; x += 5) fill(page, x, y, x + 2, y + 2);
  fill(page, 150, 150, 250, 250);  // a dark part where the dots run together
  for (int32_t x = 450; x < 650; x += 40) letterL(page, x, 150, 4, 36);
  fill(page, 470, 300, 473, 303);  // a full stop
  const Picture out = cleaned("HalftoneRemoval\n", page);
  EXPECT_EQ(blackIn(out, 0, 0, 400, 400), 0);
  EXPECT_EQ(blackIn(out, 400, 0, 700, 400), blackIn(page, 400, 0, 700, 400));
}

TEST_F(Bilevel, SkeletonThinsABarToOneLine) {
  Picture page(120, 40);
  fill(page, 10, 16, 110, 23);  // seven pixels thick, rows 16 to 22
  const Picture out = cleaned("Skeleton\n", page);
  for (int32_t x = 20; x < 100; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(blackIn(out, x, 0, x + 1, 40), 1);
    EXPECT_EQ(blackIn(out, x, 19, x + 1, 20), 1);  // the middle row
  }
  // An L's strokes thin to lines that still meet.
  Picture l(80, 80);
  letterL(l, 10, 10, 7, 60);
  const Picture thin = cleaned("Skeleton\n", l);
  EXPECT_EQ(blackIn(thin, 10, 20, 17, 21), 1);
  EXPECT_EQ(blackIn(thin, 20, 63, 21, 70), 1);
}

TEST_F(Bilevel, BorderRemovalWhitensTheBlackMarginAndKeepsTheText) {
  Picture page(300, 200);
  fill(page, 0, 0, 300, 12);  // a ragged black margin on three sides
  fill(page, 0, 0, 8, 200);
  fill(page, 290, 0, 300, 200);
  fill(page, 8, 12, 30, 14);  // running into the page from the margin
  letterL(page, 100, 80, 3, 30);
  letterL(page, 140, 80, 3, 30);
  const Picture out = cleaned("BorderRemoval\n", page);
  EXPECT_EQ(blackIn(out, 0, 0, 300, 200), blackIn(page, 90, 70, 200, 120));
  EXPECT_EQ(blackIn(out, 90, 70, 200, 120), blackIn(page, 90, 70, 200, 120));
}

TEST_F(Bilevel, APipelineRunsItsOperationsInItsOrder) {
  const std::vector<std::string> point = {".....", ".....", "..#..", ".....", "....."};
  EXPECT_EQ(artOf(cleaned("Dilation Direction=1\nErosion Direction=1\n", fromArt(point))), point);
  EXPECT_EQ(artOf(cleaned("Erosion Direction=1\nDilation Direction=1\n", fromArt(point))),
            (std::vector<std::string>{".....", ".....", ".....", ".....", "....."}));
  // Noise removal, then a dilation of what is left, then a skeleton.
  Picture page(60, 30);
  fill(page, 5, 5, 6, 6);
  fill(page, 10, 14, 50, 15);
  const Picture out = cleaned("NoiseRemoval\nDilation Direction=2 Passes=3\nSkeleton\n", page);
  EXPECT_EQ(blackIn(out, 0, 0, 60, 8), 0);
  EXPECT_EQ(blackIn(out, 20, 0, 21, 30), 1);
}

// The one-bit operations hand gray and colour pages on as they are.
TEST_F(Bilevel, OneBitOperationsLeaveOtherPagesUnchanged) {
  const std::string all =
      "Dilation\nErosion\nSmoothing\nNoiseRemoval\nLineRemoval Mode=15\nHoleRemoval\nHalftoneRemoval\nSkeleton\n"
      "BorderRemoval\n";
  Picture gray(90, 60);
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 90; ++x) gray.at(x, y) = static_cast<uint8_t>((x * 7 + y * 13) % 256);
  fill(gray, 0, 0, 90, 5, 0);
  const int32_t page = makePage(gray, 8, 300);
  ComPtr<IIPImage> output;
  runText(all, page, &output);
  ASSERT_TRUE(output);
  EXPECT_EQ(pictureOf(outputPage(output.get())).px, gray.px);
  EXPECT_EQ(VyxpPageFree(page), 0);
  std::vector<uint8_t> rgb(90 * 60 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 31 % 251);
  const int32_t colour = makeColourPage(90, 60, rgb, 300);
  runText(all, colour, &output);
  ASSERT_TRUE(output);
  EXPECT_EQ(pictureOf(outputPage(output.get()), true).px, rgb);
  EXPECT_EQ(VyxpPageFree(colour), 0);
}

}  // namespace
