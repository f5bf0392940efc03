// The clean-up operations of one-bit pages, each on a page drawn here with
// the result it must give: dilation and erosion, smoothing, skeleton and
// border removal; pipelines of several of them, the measurement texts, and
// pages of other formats passing them unchanged.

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
      // Erosion: a black pixel stays only where its neighbours are black.
      {"Erosion Direction=1 Passes=1", {".......", ".#####.", ".#####.", ".#####.", ".......", ".......", "......."},
       {".......", "..###..", "..###..", "..###..", ".......", ".......", "......."}},
      {"Erosion Direction=3 Passes=1", {".......", ".#####.", ".#####.", ".#####.", ".......", ".......", "......."},
       {".......", ".......", "..###..", ".......", ".......", ".......", "......."}},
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
  // A dilation, then a skeleton of what it made.
  Picture page(60, 30);
  fill(page, 10, 14, 50, 15);
  const Picture out = cleaned("Dilation Direction=2 Passes=3\nSkeleton\n", page);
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
