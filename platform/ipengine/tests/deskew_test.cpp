// vyx-unity: alone Leptonica's header (the skew search the exact-turn test repeats) defines TRUE, FALSE and other macros
// Deskew and black-border removal on one-bit, gray and colour pages drawn
// here: a page turned by 3 degrees comes back level with the fill colour in
// its uncovered corners; dark borders go, lighter ones stay.
#include <leptonica/allheaders.h>

#include <cmath>
#include <functional>

#include "engine_fixture.h"

namespace {

using namespace ipetest;

class Deskew : public Engine {};

constexpr int32_t kWidth = 1000, kHeight = 700;
constexpr double kCx = (kWidth - 1) / 2.0, kCy = (kHeight - 1) / 2.0;

// Lines of words and, through the middle, a rule 3 pixels thick from x 100
// to 900; upright coordinates.
bool inkAt(double x, double y) {
  if (x >= 100 && x < 900 && std::abs(y - kCy) < 1.5) return true;
  if (x < 80 || x >= 920 || y < 60 || y >= kHeight - 60 || std::abs(y - kCy) < 50) return false;
  const int32_t row = static_cast<int32_t>(y - 60) % 36, column = static_cast<int32_t>(x - 80) % 42;
  return row < 10 && column < 30;
}

// The page's ink turned counter-clockwise by degrees about its centre.
std::function<bool(int32_t, int32_t)> turnedInk(double degrees) {
  const double r = degrees * M_PI / 180, c = std::cos(r), s = std::sin(r);
  return [=](int32_t x, int32_t y) {
    const double dx = x - kCx, dy = y - kCy;  // turned back clockwise
    return inkAt(kCx + dx * c - dy * s, kCy + dx * s + dy * c);
  };
}

enum class Kind { Bilevel, Gray, Colour };
const char* nameOf(Kind k) { return k == Kind::Bilevel ? "1-bit" : k == Kind::Gray ? "gray" : "colour"; }

// A 200 dpi page of the kind: black ink on white (dark blue on white for
// colour).
int32_t pageOf(Kind kind, const std::function<bool(int32_t, int32_t)>& ink) {
  if (kind == Kind::Colour) {
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3, 255);
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x)
        if (ink(x, y)) {
          uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
          p[0] = 10, p[1] = 20, p[2] = 90;
        }
    return makeColourPage(kWidth, kHeight, rgb, 200);
  }
  Picture p(kWidth, kHeight);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      if (ink(x, y)) p.at(x, y) = 0;
  return makePage(p, kind == Kind::Bilevel ? 1 : 8, 200);
}

// The run's output page rendered gray, and, for colour, its first pixel.
struct Output {
  Picture gray{0, 0};
  uint8_t corner[3] = {0, 0, 0};
};

Output run(const std::string& text, int32_t page) {
  ComPtr<IIPImage> image;
  runText(text, page, &image);
  Output out;
  if (!image) return out;
  const int32_t result = outputPage(image.get());
  out.gray = pictureOf(result);
  const Picture rgb = pictureOf(result, true);
  int32_t samples = 0;
  VyxpPageGet(result, 277, &samples);
  for (int i = 0; i < 3; ++i) out.corner[i] = samples == 3 ? rgb.px[static_cast<size_t>(i)] : rgb.px[0];
  return out;
}

// The rule's centre down the column x, read within 40 pixels of the middle.
double ruleAt(const Picture& p, int32_t x) {
  double sum = 0, n = 0;
  for (int32_t y = static_cast<int32_t>(kCy) - 40; y <= static_cast<int32_t>(kCy) + 40; ++y)
    if (p.px[static_cast<size_t>(y) * p.width + x] < 128) {
      sum += y;
      ++n;
    }
  return n ? sum / n : -1000;
}

// The rule's angle in degrees, positive when it rises to the right.
double ruleAngle(const Picture& p) {
  return std::atan2(ruleAt(p, 150) - ruleAt(p, 850), 700.0) * 180 / M_PI;
}

// What the deskew tests hold to: a page comes back level within this many
// degrees.
constexpr double kLevel = 0.2;

TEST_F(Deskew, APageTurnedThreeDegreesComesBackLevelWithTheFillColour) {
  for (Kind kind : {Kind::Bilevel, Kind::Gray, Kind::Colour}) {
    SCOPED_TRACE(nameOf(kind));
    const int32_t page = pageOf(kind, turnedInk(3));
    const Output before = run("Deskew Enable=0\n", page);
    EXPECT_NEAR(ruleAngle(before.gray), 3, 0.1);
    const Output white = run("Deskew Enable=1 FillColor=0xFFFFFF Direction=2\n", page);
    EXPECT_NEAR(ruleAngle(white.gray), 0, kLevel);
    EXPECT_NEAR(ruleAt(white.gray, 500), kCy, 1.5);  // turned about the centre
    EXPECT_EQ(white.gray.px[0], 255);
    const Output black = run("Deskew Enable=1 FillColor=0\n", page);
    EXPECT_NEAR(ruleAngle(black.gray), 0, kLevel);
    EXPECT_EQ(black.gray.px[0], 0);
    EXPECT_EQ(black.gray.px.back(), 0);
    if (kind == Kind::Colour) {  // any fill colour, 0xBBGGRR
      const Output red = run("Deskew FillColor=0x0000FF\n", page);
      EXPECT_EQ(std::vector<uint8_t>(red.corner, red.corner + 3), (std::vector<uint8_t>{255, 0, 0}));
    }
    EXPECT_EQ(VyxpPageFree(page), 0);
  }
}

// A one-bit page takes the nearest pixel where a gray page interpolates:
// thresholded, the two turned pages differ only along the strokes' edges,
// at any width (the last byte of a line partly filled) and with a black
// fill that must reach every uncovered corner.
TEST_F(Deskew, TheOneBitTurnAgreesWithTheGrayTurnAtAnyWidth) {
  for (int32_t width : {1000, 1001, 1003, 1010}) {
    SCOPED_TRACE(width);
    Picture picture(width, kHeight);
    const auto ink = turnedInk(3);
    int64_t black = 0;
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < width; ++x)
        if (ink(x, y)) picture.at(x, y) = 0, ++black;
    const int32_t bilevel = makePage(picture, 1, 200), gray = makePage(picture, 8, 200);
    const Picture a = run("Deskew FillColor=0\n", bilevel).gray, b = run("Deskew FillColor=0\n", gray).gray;
    ASSERT_EQ(a.px.size(), b.px.size());
    ASSERT_EQ(a.width, width);
    EXPECT_NEAR(ruleAngle(a), 0, kLevel);
    int64_t differ = 0;
    for (size_t i = 0; i < a.px.size(); ++i) differ += (a.px[i] < 128) != (b.px[i] < 128);
    EXPECT_LT(differ, black / 100) << "of " << black << " black pixels";
    for (const auto& [x, y] : {std::pair{0, 0}, {width - 1, 0}, {0, kHeight - 1}, {width - 1, kHeight - 1}})
      EXPECT_EQ(a.px[static_cast<size_t>(y) * width + x], 0) << x << "," << y;
    EXPECT_EQ(VyxpPageFree(bilevel), 0);
    EXPECT_EQ(VyxpPageFree(gray), 0);
  }
}

// The one-bit turn takes for each output pixel the source pixel nearest to
// where it turns back to: along an output line that point starts where the
// line's first pixel turns back to and moves by (c, -s) a pixel, each sum
// rounded as the processor rounds it, and is rounded half up to a pixel
// (outside the page: the fill). The engine finds the runs of source pixels
// that make up a line without walking every pixel; its output must be
// exactly the walk's, for the skew that Leptonica's search finds in the
// page (asked here as the engine asks it), with either fill and lines that
// end inside a 64-pixel word.
TEST_F(Deskew, TheOneBitTurnIsExactlyThePixelWalk) {
  setMsgSeverity(L_SEVERITY_ERROR);
  struct Case {
    int32_t width;
    double degrees;
    uint32_t fill;
  };
  for (const Case& c : {Case{1000, 3, 0xFFFFFF}, Case{1001, -2.3, 0}, Case{1037, 5.5, 0xFFFFFF}, Case{1090, -4.7, 0}}) {
    SCOPED_TRACE(testing::Message() << c.width << " wide, " << c.degrees << " degrees");
    Picture picture(c.width, kHeight);
    const auto ink = turnedInk(c.degrees);
    PIX* pix = pixCreate(c.width, kHeight, 1);
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < c.width; ++x)
        if (ink(x, y)) {
          picture.at(x, y) = 0;
          pixSetPixel(pix, x, y, 1);
        }
    // The engine's search: reductions by the page's smaller side.
    const int32_t side = std::min(c.width, kHeight);
    const l_int32 sweep = side >= 2000 ? 4 : side >= 800 ? 2 : 1, search = sweep >= 2 ? sweep / 2 : 1;
    l_float32 found = 0, confidence = 0;
    ASSERT_EQ(pixFindSkewSweepAndSearch(pix, &found, &confidence, sweep, search, 7.0f, 1.0f, 0.01f), 0);
    pixDestroy(&pix);
    ASSERT_GE(confidence, 3.0f);
    ASSERT_GE(std::abs(found), 0.1f);
    // The walk, turning clockwise by the skew found about the page's centre.
    const double radians = static_cast<double>(found) * M_PI / 180, cs = std::cos(radians), sn = std::sin(radians);
    const double cx = (c.width - 1) / 2.0, cy = (kHeight - 1) / 2.0;
    const uint8_t fill = c.fill ? 255 : 0;
    Picture expect(c.width, kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
      double sx = cx - cx * cs + (y - cy) * sn, sy = cy + cx * sn + (y - cy) * cs;
      for (int32_t x = 0; x < c.width; ++x, sx += cs, sy -= sn) {
        const double fx = std::floor(sx + 0.5), fy = std::floor(sy + 0.5);
        const bool inside = fx >= 0 && fy >= 0 && fx < c.width && fy < kHeight;
        expect.at(x, y) = inside ? picture.at(static_cast<int32_t>(fx), static_cast<int32_t>(fy)) : fill;
      }
    }
    const int32_t page = makePage(picture, 1, 200);
    const Picture turned = run("Deskew FillColor=" + std::to_string(c.fill) + "\n", page).gray;
    ASSERT_EQ(turned.px.size(), expect.px.size());
    int64_t differ = 0;
    for (size_t i = 0; i < expect.px.size(); ++i) differ += turned.px[i] != expect.px[i];
    EXPECT_EQ(differ, 0);
    EXPECT_NEAR(ruleAngle(turned), 0, kLevel);
    EXPECT_EQ(VyxpPageFree(page), 0);
  }
}

TEST_F(Deskew, TheDirectionChoosesWhichTurnsAreMade) {
  for (double degrees : {3.0, -3.0}) {
    SCOPED_TRACE(degrees);
    const int32_t page = pageOf(Kind::Gray, turnedInk(degrees));
    const bool counterClockwise = degrees > 0;  // the page's content; levelled by a clockwise turn
    EXPECT_NEAR(ruleAngle(run("Deskew Direction=1\n", page).gray), counterClockwise ? 0 : degrees, kLevel);
    EXPECT_NEAR(ruleAngle(run("Deskew Direction=3\n", page).gray), counterClockwise ? degrees : 0, kLevel);
    EXPECT_NEAR(ruleAngle(run("Deskew Direction=2\n", page).gray), 0, kLevel);
    EXPECT_NEAR(ruleAngle(run("Deskew Direction=7\n", page).gray), 0, kLevel);  // any other value: both ways
    EXPECT_EQ(VyxpPageFree(page), 0);
  }
}

TEST_F(Deskew, ALevelOrEmptyPageIsLeftAsItIs) {
  for (Kind kind : {Kind::Bilevel, Kind::Gray, Kind::Colour}) {
    SCOPED_TRACE(nameOf(kind));
    for (const auto& ink : {std::function<bool(int32_t, int32_t)>(turnedInk(0)),
                            std::function<bool(int32_t, int32_t)>([](int32_t, int32_t) { return false; })}) {
      const int32_t page = pageOf(kind, ink);
      EXPECT_EQ(run("Deskew FillColor=0\n", page).gray.px, run("Deskew Enable=0\n", page).gray.px);
      EXPECT_EQ(VyxpPageFree(page), 0);
    }
  }
}

// A gray or colour page: paper with letters, a border of the given level on
// its left and top edges.
int32_t borderedPage(Kind kind, uint8_t paper, const uint8_t border[3]) {
  const int32_t w = 300, h = 200;
  auto levelAt = [&](int32_t x, int32_t y, int ch) -> uint8_t {
    if (x < 25 || y < 20) return border[ch];
    if (x >= 100 && x < 104 && y >= 80 && y < 120) return 20;  // a letter's stroke
    return paper;
  };
  if (kind == Kind::Colour) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        for (int ch = 0; ch < 3; ++ch) rgb[(static_cast<size_t>(y) * w + x) * 3 + ch] = levelAt(x, y, ch);
    return makeColourPage(w, h, rgb, 200);
  }
  Picture p(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) p.at(x, y) = levelAt(x, y, 0);
  return makePage(p, 8, 200);
}

TEST_F(Deskew, BlackBordersDarkerThanTheThresholdsGoAndLighterOnesStay) {
  struct Case {
    const char* name;
    Kind kind;
    uint8_t paper, border[3];
    const char* options;
    bool removed;
  };
  const Case cases[] = {
      {"gray, dark border", Kind::Gray, 235, {30, 30, 30}, "", true},
      {"gray, lighter than the threshold", Kind::Gray, 235, {100, 100, 100}, "", false},
      {"gray, threshold raised", Kind::Gray, 235, {100, 100, 100}, " GreyThreshold=120", true},
      {"gray, dark paper: too little contrast", Kind::Gray, 110, {30, 30, 30}, "", false},
      {"gray, contrast lowered", Kind::Gray, 110, {30, 30, 30}, " GreyContrast=50", true},
      {"gray, the colour threshold does not count", Kind::Gray, 235, {100, 100, 100}, " ColorThreshold=200", false},
      {"colour, dark border", Kind::Colour, 235, {20, 30, 40}, "", true},
      {"colour, lighter than the threshold", Kind::Colour, 235, {120, 120, 120}, "", false},
      {"colour, one channel lighter", Kind::Colour, 235, {20, 20, 200}, "", false},
      {"colour, threshold raised", Kind::Colour, 235, {120, 120, 120}, " ColorThreshold=130", true},
      {"colour, dark paper", Kind::Colour, 120, {20, 30, 40}, "", false},
      {"colour, contrast lowered", Kind::Colour, 120, {20, 30, 40}, " ColorContrast=60", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t page = borderedPage(c.kind, c.paper, c.border);
    const Output out = run(std::string("BlackBorderRemoval Mode=0") + c.options + "\n", page);
    const Picture& g = out.gray;
    const auto at = [&](int32_t x, int32_t y) { return g.px[static_cast<size_t>(y) * g.width + x]; };
    if (c.removed) {
      EXPECT_EQ(at(0, 0), 255);
      EXPECT_EQ(at(10, 150), 255);
      EXPECT_EQ(at(150, 10), 255);
      EXPECT_EQ(std::vector<uint8_t>(out.corner, out.corner + 3), (std::vector<uint8_t>{255, 255, 255}));
    } else {
      EXPECT_LT(at(0, 0), 200);
      EXPECT_EQ(at(10, 150), at(0, 0));
    }
    EXPECT_LT(at(101, 100), 40);  // the letter stays
    EXPECT_GT(at(200, 150), 100);
    EXPECT_EQ(VyxpPageFree(page), 0);
  }
  // One-bit pages: black connected to the edges goes, as border removal does.
  Picture p(100, 80);
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 6; ++x) p.at(x, y) = 0;
  for (int32_t y = 30; y < 50; ++y) p.at(50, y) = 0;
  const int32_t page = makePage(p, 1, 200);
  const Picture out = run("BlackBorderRemoval\n", page).gray;
  int32_t black = 0;
  for (uint8_t v : out.px) black += v < 128;
  EXPECT_EQ(black, 20);
  EXPECT_EQ(out.px[static_cast<size_t>(40) * 100 + 50], 0);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

// The clean-up pipeline as the image-processing manager builds it: deskew,
// then black-border removal, on a turned page with a dark edge.
TEST_F(Deskew, DeskewThenBlackBorderRemovalInOnePipeline) {
  auto ink = turnedInk(3);
  const int32_t page = pageOf(Kind::Gray, [&](int32_t x, int32_t y) { return x < 15 || ink(x, y); });
  const Output out = run("Deskew Enable=1 FillColor=0 Direction=2\nBlackBorderRemoval Mode=0 GreyThreshold=70\n", page);
  EXPECT_NEAR(ruleAngle(out.gray), 0, kLevel);
  // The black fill of the corners and the dark edge were border: all white.
  EXPECT_EQ(out.gray.px[0], 255);
  EXPECT_EQ(out.gray.px.back(), 255);
  int32_t edge = 0;
  // (The turn's interpolation leaves a few edge pixels between dark and
  // paper: lighter than the threshold, they stay.)
  for (int32_t y = 100; y < 600; ++y) edge += out.gray.px[static_cast<size_t>(y) * kWidth + 5] < 70;
  EXPECT_EQ(edge, 0);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

}  // namespace
