// The gamma manager and its graphs on a driver of this process: levels of
// graph points, curves from grabbers, the ramp page and the paintings of
// curves, glows and histograms at pixels, and the gamma table files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gammadriver.h"
#include "qorb/rtpagemem.h"
#include "sdklib/handleblock.h"
#include "sdklib/settings.h"
#include "testfiles.h"
#include "win32/keys.h"
#include "win32/msgbox.h"
#include "win32/ui/dialog.h"
#include "win32/ui/user.h"
#include "dibcanvas.h"

// The kit's entry, linked into this program, refers to the driver factory.
SDKDriverBaseC* CreateDriverObject() { return new SDKGammaDriverC; }

namespace {

// A memory device context of the window system, white.
struct Canvas : DibCanvas {
  Canvas(int w, int h) : DibCanvas(w, h, RGB(255, 255, 255)) {}
};

constexpr COLORREF kBlack = RGB(0, 0, 0), kGray = RGB(128, 128, 128), kWhite = RGB(255, 255, 255);

struct GammaTest : ::testing::Test {
  SDKGammaDriverC d;
  CGammaManager* m = d.GetGammaManager();
};

// --- Levels of graph points -------------------------------------------------------

TEST(GridPointToLevels, Table) {
  struct Case {
    int32_t x, y, w, h, input, output;
  } cases[] = {
      {2, 2, 260, 260, 0, 255},        // the top-left corner of the drawing
      {257, 257, 260, 260, 255, 0},    // the bottom-right corner
      {0, 0, 260, 260, 0, 255},        // left of and above the margin
      {-50, -50, 260, 260, 0, 255},
      {500, 500, 260, 260, 255, 0},    // beyond the right and bottom
      {129, 130, 260, 260, 127, 127},  // (127 x 255 / 255, 255 - 128)
      {100, 70, 105, 75, 249, 8},      // 98 x 255 / 100 and 255 - 68 x 255 / 70
      {3, 3, 5, 5, 0, 255},            // 5 pixels: no drawing area
      {1, 40, 4, 100, 0, 153},         // narrow graph: width 4
      {40, 1, 100, 0, 102, 255},       // flat graph: height 0
      {2000000000, -2000000000, 260, 260, 255, 255},  // no overflow
  };
  for (const Case& c : cases) {
    int32_t input = -7, output = -7;
    GridPointToLevels(c.x, c.y, c.w, c.h, &input, &output);
    EXPECT_EQ(input, c.input) << c.x << "," << c.y << " in " << c.w << "x" << c.h;
    EXPECT_EQ(output, c.output) << c.x << "," << c.y << " in " << c.w << "x" << c.h;
  }
}

// --- Curves -----------------------------------------------------------------------

// The cubic between grabbers, evaluated here on its own: tangents from the
// mean angles, the end ones softened below 45 degrees, rounded and held in
// 0 .. 255.
std::vector<int32_t> ExpectedCubic(const std::vector<std::pair<int, int>>& points, bool soften = true) {
  const size_t n = points.size();
  std::vector<double> a(n - 1), t(n);
  for (size_t k = 0; k + 1 < n; ++k)
    a[k] = std::atan(double(points[k + 1].second - points[k].second) / (points[k + 1].first - points[k].first));
  auto end = [&](double angle) {
    const double q = 0.7853975;
    if (soften && angle > 0 && angle < q) angle = angle * angle / q;
    if (soften && angle < 0 && angle > -q) angle = -angle * angle / q;
    return std::tan(angle);
  };
  t[0] = end(a[0]);
  t[n - 1] = end(a[n - 2]);
  for (size_t k = 1; k + 1 < n; ++k) t[k] = std::tan((a[k - 1] + a[k]) / 2);
  std::vector<int32_t> out(256, -1);
  for (size_t k = 0; k + 1 < n; ++k) {
    const double x0 = points[k].first, x1 = points[k + 1].first, y0 = points[k].second, y1 = points[k + 1].second;
    const double d = x1 - x0, c = (y1 - y0) / d, p = 3 * (c - t[k]) / d;
    const double M1 = (3 * (t[k + 1] - c) / d - p / 2) / 0.75, M0 = p - M1 / 2;
    for (int x = int(x0); x <= int(x1); ++x) {
      const double u = (x - x0) / d, v = (x1 - x) / d;
      const double y = ((u * u * u - u) * M1 + (v * v * v - v) * M0) * d * d / 6 + u * y1 + v * y0;
      out[x] = std::clamp(int(y + 0.5), 0, 255);
    }
  }
  return out;
}

TEST_F(GammaTest, TwoGrabbersGiveTheIdentityOrTheTruncatedLine) {
  d.selection.SetLong(0, SDK_GAMMA_GRAY);
  d.ClearGrabbers(0);
  d.grabbers[0].SetLong(0, 0);
  d.grabbers[0].SetLong(255, 255);
  m->RecomputeCurve();
  for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(d.curves[0].GetLong(i), i);
  // (0, 10) and (255, 100): 10 + i x 90 / 255, truncated.
  d.grabbers[0].SetLong(0, 10);
  d.grabbers[0].SetLong(255, 100);
  m->RecomputeCurve();
  for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(d.curves[0].GetLong(i), static_cast<int32_t>(10 + i * (90.0 / 255)));
  EXPECT_EQ(d.curves[0].GetLong(128), 55);  // 55.17
  // Other channels are left alone.
  for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(d.curves[1].GetLong(i), 0);
}

TEST_F(GammaTest, ThreeOrMoreGrabbersGiveTheCubic) {
  const std::vector<std::vector<std::pair<int, int>>> sets = {
      {{0, 0}, {100, 180}, {255, 255}},
      {{0, 30}, {60, 40}, {128, 200}, {200, 90}, {255, 250}},
      {{0, 255}, {128, 128}, {255, 0}},  // falling: the end tangents softened the other way
      {{20, 0}, {80, 255}, {130, 0}, {240, 255}},  // overshoots clamped; levels outside kept
  };
  d.selection.SetLong(0, SDK_GAMMA_GREEN);
  for (const auto& points : sets) {
    SCOPED_TRACE(points.size());
    d.SetCurve(SDK_GAMMA_GREEN, [](int32_t) { return 7; });
    d.ClearGrabbers(SDK_GAMMA_GREEN);
    for (auto [x, y] : points) d.grabbers[SDK_GAMMA_GREEN].SetLong(x, y);
    m->RecomputeCurve();
    const std::vector<int32_t> want = ExpectedCubic(points);
    for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(d.curves[SDK_GAMMA_GREEN].GetLong(i), want[i] < 0 ? 7 : want[i]) << i;
    for (auto [x, y] : points) EXPECT_EQ(d.curves[SDK_GAMMA_GREEN].GetLong(x), y);
  }
  // The softened end tangent differs from the plain one near the ends.
  const std::vector<std::pair<int, int>> gentle = {{0, 0}, {128, 100}, {255, 200}};
  EXPECT_NE(ExpectedCubic(gentle)[10], ExpectedCubic(gentle, false)[10]);
  d.ClearGrabbers(SDK_GAMMA_GREEN);
  for (auto [x, y] : gentle) d.grabbers[SDK_GAMMA_GREEN].SetLong(x, y);
  m->RecomputeCurve();
  EXPECT_EQ(d.curves[SDK_GAMMA_GREEN].GetLong(10), ExpectedCubic(gentle)[10]);
}

TEST_F(GammaTest, LinkedCurvesWriteRedGreenAndBlue) {
  d.link.SetLong(0, 1);
  d.selection.SetLong(0, SDK_GAMMA_BLUE);
  d.grabbers[SDK_GAMMA_BLUE].SetLong(0, 255);
  d.grabbers[SDK_GAMMA_BLUE].SetLong(255, 0);
  m->RecomputeCurve();
  for (int32_t c = SDK_GAMMA_RED; c <= SDK_GAMMA_BLUE; ++c)
    for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(d.curves[c].GetLong(i), 255 - i) << c;
  for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(d.curves[SDK_GAMMA_GRAY].GetLong(i), 0);
  // One grabber or none changes nothing.
  d.ClearGrabbers(SDK_GAMMA_BLUE);
  d.grabbers[SDK_GAMMA_BLUE].SetLong(40, 40);
  m->RecomputeCurve();
  EXPECT_EQ(d.curves[SDK_GAMMA_RED].GetLong(40), 215);
}

// A curve tag that runs the recomputation again while it is written.
struct NestingCurveTag : SDKTestLongTagC {
  using SDKTestLongTagC::SDKTestLongTagC;
  void SetLong(int32_t element, int32_t value) override {
    SDKTestLongTagC::SetLong(element, value);
    ++writes;
    if (manager && element == 0) manager->RecomputeCurve();
  }
  CGammaManager* manager = nullptr;
  int32_t writes = 0;
};

TEST_F(GammaTest, ANestedRecomputationReturnsAtOnce) {
  NestingCurveTag nesting(&d, "Nesting", 6299, [](SDKTestTagC<SDKTagLongC>* t) { return new SDKChoiceAnyLongC(t, 0, 256); });
  nesting.Initialize();
  nesting.SetDefault();
  nesting.writes = 0;
  nesting.manager = m;
  d.m_pSoftwareGammaGrayTag = &nesting;
  d.grabbers[0].SetLong(0, 0);
  d.grabbers[0].SetLong(255, 255);
  m->RecomputeCurve();
  const int32_t nested = nesting.writes;
  // Without the nested call: the same writes, so the call made from inside
  // the first write did nothing.
  nesting.manager = nullptr;
  m->RecomputeCurve();
  EXPECT_EQ(nesting.writes - nested, nested);
  EXPECT_GE(nested, 256);
  // The flag is down again afterwards: a later call writes again.
  nesting.manager = m;
  m->RecomputeCurve();
  EXPECT_EQ(nesting.writes, 3 * nested);
  nesting.manager = nullptr;
  d.m_pSoftwareGammaGrayTag = &d.curves[0];
}

TEST_F(GammaTest, FindNearestGrabberSearchesOutwardUpToNine) {
  CGammaControl* curve = d.Curve();
  d.selection.SetLong(0, SDK_GAMMA_RED);
  d.ClearGrabbers(SDK_GAMMA_RED);
  EXPECT_EQ(curve->FindNearestGrabber(-1), 0);
  EXPECT_EQ(curve->FindNearestGrabber(50), 50);  // none: the level itself
  d.grabbers[SDK_GAMMA_RED].SetLong(46, 9);
  d.grabbers[SDK_GAMMA_RED].SetLong(54, 9);
  EXPECT_EQ(curve->FindNearestGrabber(50), 46);  // equal distance: the lower first
  EXPECT_EQ(curve->FindNearestGrabber(52), 54);
  EXPECT_EQ(curve->FindNearestGrabber(54), 54);
  EXPECT_EQ(curve->FindNearestGrabber(63), 54);  // 9 away
  EXPECT_EQ(curve->FindNearestGrabber(64), 64);  // 10 away: not found
  d.grabbers[SDK_GAMMA_RED].SetLong(0, 0);
  d.grabbers[SDK_GAMMA_RED].SetLong(255, 255);
  EXPECT_EQ(curve->FindNearestGrabber(3), 0);    // below 0 skipped
  EXPECT_EQ(curve->FindNearestGrabber(250), 255);
  // Grabbers of another channel do not count.
  d.selection.SetLong(0, SDK_GAMMA_GRAY);
  EXPECT_EQ(curve->FindNearestGrabber(50), 50);
  // SetSelectedGrabber writes the selected channel.
  EXPECT_EQ(curve->SetSelectedGrabber(77, 88), 0);
  EXPECT_EQ(d.grabbers[SDK_GAMMA_GRAY].GetLong(77), 88);
  EXPECT_EQ(m->GetGrabber(4, 77), -1);
  EXPECT_EQ(curve->GetCurveValue(-1, 0), -1);
}

TEST_F(GammaTest, ResetGrabbersAndClearActiveGrabber) {
  for (int32_t c = 0; c < 4; ++c) {
    d.SetCurve(c, [](int32_t i) { return 255 - i / 2; });
    for (int32_t i = 0; i < 256; i += 17) d.grabbers[c].SetLong(i, 99);
  }
  m->GetHistogramRed()[3] = 12;
  m->ResetGrabbers();
  for (int32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(d.grabbers[c].GetLong(0), 255);
    EXPECT_EQ(d.grabbers[c].GetLong(255), 128);
    for (int32_t i = 1; i < 255; ++i) ASSERT_EQ(d.grabbers[c].GetLong(i), -1) << c << " " << i;
  }
  EXPECT_EQ(m->GetHistogramRed()[3], 0);
  d.activeIndex.SetLong(0, 40);
  d.activeValue.SetLong(0, 41);
  m->ClearActiveGrabber();
  EXPECT_EQ(d.activeIndex.GetLong(0), -1);
  EXPECT_EQ(d.activeValue.GetLong(0), -1);
}

// --- The ramp page and the paintings ------------------------------------------------

// A graph of 260 x 260 pixels: the inner rectangle is (2, 2) to (258, 258),
// one pixel per ramp pixel, and level i of a curve with value v lies at
// (i + 2, 257 - v).
const RECT kClient{0, 0, 260, 260};

COLORREF Ramp(int32_t level) { return RGB(level, level, level); }

// The pixel of a glow of colour and radius at distance squared d2 from its
// centre: each component x (1.8 d2 / r^2 + 0.5), at most 255.
COLORREF Glow(COLORREF colour, int32_t d2, int32_t radius) {
  const float f = static_cast<float>(d2) / static_cast<float>(radius * radius) * 1.8f + 0.5f;
  auto part = [&](int shift) { return std::min(255, static_cast<int>(static_cast<float>((colour >> shift) & 0xFF) * f)); };
  return RGB(part(0), part(8), part(16));
}

struct PaintTest : GammaTest {
  CGammaControl* curve = d.Curve();
  void SetUp() override {
    for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(m->GetControl(i)->CreateGridPage(), 0);
    d.SetImageClass(2);
    d.enable.SetLong(0, 1);
    d.selection.SetLong(0, SDK_GAMMA_RED);
    d.SetCurve(SDK_GAMMA_RED, [](int32_t i) { return i; });
    d.SetCurve(SDK_GAMMA_GREEN, [](int32_t) { return 64; });
    d.SetCurve(SDK_GAMMA_BLUE, [](int32_t) { return 192; });
    d.SetCurve(SDK_GAMMA_GRAY, [](int32_t i) { return 255 - i; });
  }
  void TearDown() override {
    for (int32_t i = 0; i < 3; ++i) m->GetControl(i)->FreeGridPage();
  }
};

TEST_F(PaintTest, TheRampInsideTheBlackAndTheGrayFrame) {
  d.SetImageClass(0);  // bitonal: no curves
  for (int32_t photometric : {1, 0}) {
    SCOPED_TRACE(photometric);
    d.photometric.SetLong(0, photometric);
    Canvas c(260, 260);
    ASSERT_EQ(curve->Paint(nullptr, c.dc, &kClient, &kClient), 0);
    EXPECT_EQ(curve->m_lOrientation, photometric == 1 ? 1 : 3);
    for (int i : {0, 100, 259}) {
      EXPECT_EQ(c.at(i, 0), kBlack);
      EXPECT_EQ(c.at(259, i), kBlack);
    }
    for (int i : {1, 100, 258}) {
      EXPECT_EQ(c.at(i, 1), kGray);
      EXPECT_EQ(c.at(1, i), kGray);
    }
    // Orientation 1: black at the top, white at the bottom; 3 the reverse.
    for (int x : {2, 130, 257}) {
      EXPECT_EQ(c.at(x, 2), photometric == 1 ? kBlack : kWhite);
      EXPECT_EQ(c.at(x, 257), photometric == 1 ? kWhite : kBlack);
      EXPECT_EQ(c.at(x, 102), photometric == 1 ? Ramp(100) : Ramp(155));
    }
  }
  // The clip box bounds the ramp (the frames are drawn whole).
  d.photometric.SetLong(0, 1);
  Canvas c(260, 260);
  const RECT clip{0, 0, 260, 100};
  ASSERT_EQ(curve->Paint(nullptr, c.dc, &kClient, &clip), 0);
  EXPECT_EQ(c.at(130, 99), Ramp(97));
  EXPECT_EQ(c.at(130, 100), kWhite);
  EXPECT_EQ(c.at(130, 259), kBlack);
  // The histogram's ramp runs across (orientation 2).
  Canvas h(260, 260);
  ASSERT_EQ(m->GetControl(2)->Paint(nullptr, h.dc, &kClient, &kClient), 0);
  EXPECT_EQ(h.at(2, 130), kWhite);
  EXPECT_EQ(h.at(257, 130), kBlack);
}

TEST_F(PaintTest, WithoutThePageOnlyTheFrames) {
  curve->FreeGridPage();
  Canvas c(260, 260);
  EXPECT_EQ(curve->Paint(nullptr, c.dc, &kClient, &kClient), -4433);
  EXPECT_EQ(c.at(0, 0), kBlack);
  EXPECT_EQ(c.at(1, 1), kGray);
  EXPECT_EQ(c.at(130, 130), kWhite);
  // A page without a display object is not drawn either.
  ASSERT_EQ(curve->CreateGridPage(), 0);
  VyxpViewFree(curve->m_lGridDisplay);
  curve->m_lGridDisplay = 0;
  EXPECT_EQ(curve->Paint(nullptr, c.dc, &kClient, &kClient), -4433);
}

TEST_F(PaintTest, CurvesInTheirColoursWithTheSelectedOneOnTop) {
  struct Case {
    int32_t selected;
    COLORREF red, green, blue, crossing;  // (x 50) on each curve, and where red meets green
  } cases[] = {
      {SDK_GAMMA_RED, 0x2020FF, 0x20C020, 0xC02020, 0x2020FF},
      {SDK_GAMMA_GREEN, 0x2020C0, 0x20FF20, 0xC02020, 0x20FF20},
      {SDK_GAMMA_BLUE, 0x2020C0, 0x20C020, 0xFF2020, 0x20C020},  // order red, green, blue
      {SDK_GAMMA_GRAY, 0x2020C0, 0x20C020, 0xC02020, 0x2020C0},  // order blue, green, red
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.selected);
    d.selection.SetLong(0, k.selected);
    Canvas c(260, 260);
    ASSERT_EQ(curve->Paint(nullptr, c.dc, &kClient, &kClient), 0);
    EXPECT_EQ(c.at(50 + 2, 257 - 50), k.red);
    EXPECT_EQ(c.at(150 + 2, 257 - 64), k.green);
    EXPECT_EQ(c.at(150 + 2, 257 - 192), k.blue);
    EXPECT_EQ(c.at(64 + 2, 257 - 64), k.crossing);
  }
}

TEST_F(PaintTest, LinkedCurvesOrCustomGammaOffDrawOneCurve) {
  // Linked: the selected channel alone, in the linked colour.
  d.link.SetLong(0, 1);
  Canvas linked(260, 260);
  ASSERT_EQ(curve->Paint(nullptr, linked.dc, &kClient, &kClient), 0);
  EXPECT_EQ(linked.at(52, 207), RGB(0x80, 0xFF, 0xFF));
  EXPECT_EQ(linked.at(152, 193), Ramp(191));  // no green curve
  EXPECT_EQ(linked.at(152, 65), Ramp(63));    // no blue curve
  // Custom gamma off: the first channel of the order (blue for red
  // selected), in the linked colour.
  d.link.SetLong(0, 0);
  d.enable.SetLong(0, 0);
  Canvas off(260, 260);
  ASSERT_EQ(curve->Paint(nullptr, off.dc, &kClient, &kClient), 0);
  EXPECT_EQ(off.at(152, 65), RGB(0x80, 0xFF, 0xFF));
  EXPECT_EQ(off.at(52, 207), Ramp(205));
  EXPECT_EQ(off.at(152, 193), Ramp(191));
}

TEST_F(PaintTest, GlowsOfTheActiveAndTheOtherGrabbers) {
  d.ClearGrabbers(SDK_GAMMA_RED);
  for (int32_t level : {0, 30, 100, 200, 255}) d.grabbers[SDK_GAMMA_RED].SetLong(level, level);
  d.activeIndex.SetLong(0, 30);
  curve->SetActiveGrabber(100);
  Canvas c(260, 260);
  ASSERT_EQ(curve->Paint(nullptr, c.dc, &kClient, &kClient), 0);
  // The active grabber: radius 5 in the red active-grabber colour.
  const COLORREF active = 0x40C0C0;
  EXPECT_EQ(c.at(102, 157), Glow(active, 0, 5));
  EXPECT_EQ(c.at(105, 157), Glow(active, 9, 5));
  EXPECT_EQ(c.at(104, 161), Glow(active, 20, 5));
  EXPECT_EQ(c.at(107, 157), Ramp(155));  // distance 5: outside the glow
  // Other grabbers: radius 4 in the red grabber colour, the one at
  // ActiveGrabberIndex in its own colour.
  EXPECT_EQ(c.at(202, 57), Glow(0x4040C0, 0, 4));
  EXPECT_EQ(c.at(204, 58), Glow(0x4040C0, 5, 4));
  EXPECT_EQ(c.at(32, 227), Glow(0x40C0C0, 0, 4));
  EXPECT_EQ(c.at(2, 257), Glow(0x4040C0, 0, 4));
  // The display-only graph draws the curves without glows.
  Canvas shown(260, 260);
  CGridControl* display = m->GetControl(1);
  static_cast<CGammaControl*>(display)->SetActiveGrabber(100);
  ASSERT_EQ(display->Paint(nullptr, shown.dc, &kClient, &kClient), 0);
  EXPECT_EQ(shown.at(102, 157), RGB(0xFF, 0x20, 0x20));
  EXPECT_EQ(shown.at(202, 57), RGB(0xFF, 0x20, 0x20));
  // Linked: the linked colours.
  d.link.SetLong(0, 1);
  Canvas linked(260, 260);
  ASSERT_EQ(curve->Paint(nullptr, linked.dc, &kClient, &kClient), 0);
  EXPECT_EQ(linked.at(102, 157), Glow(0x40C0C0, 0, 5));
  EXPECT_EQ(linked.at(202, 57), Glow(0xC0C040, 0, 4));
}

TEST_F(PaintTest, GrayImagesAndBitonalImages) {
  d.SetImageClass(1);
  d.selection.SetLong(0, SDK_GAMMA_GRAY);
  d.ClearGrabbers(SDK_GAMMA_GRAY);
  d.grabbers[SDK_GAMMA_GRAY].SetLong(0, 255);
  d.grabbers[SDK_GAMMA_GRAY].SetLong(255, 0);
  curve->SetActiveGrabber(50);
  Canvas c(260, 260);
  ASSERT_EQ(curve->Paint(nullptr, c.dc, &kClient, &kClient), 0);
  EXPECT_EQ(c.at(102, 102), RGB(0x80, 0xFF, 0xFF));      // the gray curve
  EXPECT_EQ(c.at(150 + 2, 257 - 192), Ramp(63));          // no colour curves
  EXPECT_EQ(c.at(52, 52), Glow(0x40C0C0, 0, 5));          // active: gray active colour
  EXPECT_EQ(c.at(257, 257), Glow(0xC0C040, 0, 4));        // grabber: gray grabber colour
  // Bitonal: the ramp alone.
  d.SetImageClass(0);
  Canvas b(260, 260);
  ASSERT_EQ(curve->Paint(nullptr, b.dc, &kClient, &kClient), 0);
  EXPECT_EQ(b.at(102, 102), Ramp(100));
  EXPECT_EQ(b.at(52, 52), Ramp(50));
}

TEST_F(PaintTest, HistogramGridAndBars) {
  d.SetImageClass(1);
  CGridControl* histogram = m->GetControl(2);
  int32_t* gray = m->GetHistogramGray();
  gray[100] = 50;
  gray[200] = 100;
  Canvas c(260, 260);
  ASSERT_EQ(histogram->Paint(nullptr, c.dc, &kClient, &kClient), 0);
  EXPECT_EQ(histogram->m_lOrientation, 2);
  const COLORREF grid = RGB(0x80, 0x80, 0xFF);
  // Grid lines at the top, the bottom and h - k x (m / 5) x h / m.
  for (int y : {0, 259, 208, 156, 104, 52}) EXPECT_EQ(c.at(30, y), grid) << y;
  EXPECT_NE(c.at(30, 180), grid);
  // Bars from the bottom up to the level of count x 255 / m.
  const COLORREF red = RGB(255, 0, 0);
  EXPECT_EQ(c.at(102, 240), red);
  EXPECT_EQ(c.at(102, 131), red);
  EXPECT_NE(c.at(102, 120), red);
  EXPECT_EQ(c.at(202, 5), red);
  EXPECT_NE(c.at(52, 240), red);  // a count of 0: no bar

  // Colour images: red, green and blue counts, the largest over all three.
  d.SetImageClass(2);
  m->GetHistogramRed()[10] = 40;
  m->GetHistogramGreen()[20] = 80;
  m->GetHistogramBlue()[30] = 20;
  Canvas k(260, 260);
  ASSERT_EQ(histogram->Paint(nullptr, k.dc, &kClient, &kClient), 0);
  EXPECT_EQ(k.at(12, 240), red);
  EXPECT_EQ(k.at(22, 5), RGB(0, 255, 0));
  EXPECT_EQ(k.at(32, 240), RGB(0, 0, 255));
  EXPECT_NE(k.at(102, 240), red);  // the gray counts are not drawn
}

TEST_F(PaintTest, AnAllZeroHistogramDrawsFrameAndRampOnly) {
  d.SetImageClass(2);
  CGridControl* histogram = m->GetControl(2);
  Canvas c(260, 260);
  ASSERT_EQ(histogram->Paint(nullptr, c.dc, &kClient, &kClient), 0);
  // The same pixels as the bare grid with the histogram's orientation.
  CGridControl grid(m);
  ASSERT_EQ(grid.CreateGridPage(), 0);
  grid.m_lOrientation = 2;
  Canvas g(260, 260);
  ASSERT_EQ(grid.Paint(nullptr, g.dc, &kClient, &kClient), 0);
  for (int y = 0; y < 260; ++y)
    for (int x = 0; x < 260; ++x) ASSERT_EQ(c.at(x, y), g.at(x, y)) << x << "," << y;
}

TEST_F(PaintTest, InvalidateGlowAndDrawGlowBounds) {
  // DrawGlow touches the disc of the radius and nothing else.
  Canvas c(20, 20);
  curve->DrawGlow(c.dc, 10, 10, 0x000080, 3);
  int set = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const int d2 = (x - 10) * (x - 10) + (y - 10) * (y - 10);
      if (d2 < 9) {
        EXPECT_EQ(c.at(x, y), Glow(0x000080, d2, 3)) << x << "," << y;
        ++set;
      } else {
        EXPECT_EQ(c.at(x, y), kWhite) << x << "," << y;
      }
    }
  EXPECT_EQ(set, 25);
  // A bright colour is held at 255 near the rim.
  EXPECT_EQ(Glow(0xF0F0F0, 8, 3), RGB(255, 255, 255));
}

// --- The graphs' window procedures ------------------------------------------------------

// A driver that counts its gamma edits and control refreshes.
struct GraphDriverC : SDKGammaDriverC {
  void SetGammaEdited(uint8_t value) override {
    ++edits;
    SDKGammaDriverC::SetGammaEdited(value);
  }
  int edits = 0;
};
GraphDriverC* g_graphDriver = nullptr;
// What the graph's parent received: WM_NEXTDLGCTL's wParam (as "next 0" or
// "next 1") and WM_COMMAND's ("command 2").
std::vector<std::string> g_parentGot;

LRESULT CALLBACK CurveProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return g_graphDriver->GammaCurveWindowProc(0, hwnd, message, wParam, lParam);
}
LRESULT CALLBACK ShownCurveProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return g_graphDriver->GammaCurveWindowProc(1, hwnd, message, wParam, lParam);
}
LRESULT CALLBACK HistogramProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return g_graphDriver->HistogramWindowProc(2, hwnd, message, wParam, lParam);
}
LRESULT CALLBACK GraphParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NEXTDLGCTL) g_parentGot.push_back("next " + std::to_string(wParam));
  if (message == WM_COMMAND) g_parentGot.push_back("command " + std::to_string(LOWORD(wParam)));
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// A graph of 260 x 260 client pixels (level i at x = i + 2) in a parent
// window, the curve's grabbers of the gray channel at 0 -> 0, 3 -> 30,
// 128 -> 100 and 255 -> 255.
struct GraphTest : ::testing::Test {
  void SetUp() override {
    g_graphDriver = &d;
    g_parentGot.clear();
    win32::resetKeys();
    for (auto [name, proc] : {std::pair{"TestGraphParent", &GraphParentProc}, {"TestGammaCurve", &CurveProc},
                              {"TestShownCurve", &ShownCurveProc}, {"TestHistogram", &HistogramProc}}) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = proc;
      wc.lpszClassName = name;
      RegisterClassA(&wc);
    }
    parent = CreateWindowExA(0, "TestGraphParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 400, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    d.SetImageClass(1);
    d.enable.SetLong(0, 1);
    d.selection.SetLong(0, SDK_GAMMA_GRAY);
    d.ClearGrabbers(0);
    for (auto [level, value] : {std::pair{0, 0}, {3, 30}, {128, 100}, {255, 255}}) d.grabbers[0].SetLong(level, value);
    curve = Graph("TestGammaCurve");
    // The edit state is the process's: a paint clears what a test before left.
    Paint(curve);
  }
  void TearDown() override {
    DestroyWindow(parent);
    for (const char* name : {"TestGraphParent", "TestGammaCurve", "TestShownCurve", "TestHistogram"}) UnregisterClassA(name, nullptr);
    ReleaseCapture();
    win32::resetKeys();
    g_graphDriver = nullptr;
  }
  // A graph window; its class names its control (0 the curve, 1 the
  // display-only curve, 2 the histogram).
  HWND Graph(const char* cls) {
    return CreateWindowExA(0, cls, "", WS_CHILD | WS_VISIBLE, 10, 10, 260, 260, parent, nullptr, nullptr, nullptr);
  }
  std::vector<int32_t> Grabbers() {
    std::vector<int32_t> g;
    for (int32_t i = 0; i < 256; ++i)
      if (d.grabbers[0].GetLong(i) != -1) g.push_back(i), g.push_back(d.grabbers[0].GetLong(i));
    return g;
  }
  // Keys and the mouse as the window system delivers them.
  LRESULT Key(HWND w, WPARAM key, int repeat = 1) { return SendMessageA(w, WM_KEYDOWN, key, repeat); }
  void Mouse(HWND w, UINT message, int level, int value, WPARAM buttons) {
    // The point of a level and value in a 260 x 260 client: x = level + 2,
    // y = 257 - value (the inverse of GridPointToLevels there).
    SendMessageA(w, message, buttons, MAKELPARAM(level + 2, 257 - value));
  }
  int32_t Active() { return d.activeIndex.GetLong(0); }
  void Paint(HWND w) {
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);
  }
  RECT Dirty(HWND w) const {
    RECT r{};
    GetUpdateRect(w, &r, FALSE);
    return r;
  }

  GraphDriverC d;
  CGammaManager* m = d.GetGammaManager();
  HWND parent = nullptr;
  HWND curve = nullptr;
};

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(GraphTest, KeysMoveTheActiveGrabberWithTheirRepeatCounts) {
  // Left 5 times on the grabber at 3: to 0, taking the end grabber's place
  // with its value (the end grabber is not removed: it is set again).
  d.activeIndex.SetLong(0, 3);
  Key(curve, VK_LEFT, 5);
  EXPECT_EQ(Active(), 0);
  EXPECT_EQ(Grabbers(), (std::vector<int32_t>{0, 30, 128, 100, 255, 255}));
  // The curve follows the grabbers: three points, the cubic.
  EXPECT_EQ(d.curves[0].GetLong(0), 30);
  EXPECT_EQ(d.curves[0].GetLong(128), 100);
  EXPECT_EQ(d.curves[0].GetLong(255), 255);
  EXPECT_EQ(d.m_bGammaEdited, 1);
  // Up 300 on it: held at 255. Down 20: 235.
  Paint(curve);
  Key(curve, VK_UP, 300);
  EXPECT_EQ(d.grabbers[0].GetLong(0), 255);
  Key(curve, VK_DOWN, 20);
  EXPECT_EQ(d.grabbers[0].GetLong(0), 235);
  // Right 3 from an end grabber: a new grabber at 3, the end kept.
  Key(curve, VK_RIGHT, 3);
  EXPECT_EQ(Active(), 3);
  EXPECT_EQ(Grabbers(), (std::vector<int32_t>{0, 235, 3, 235, 128, 100, 255, 255}));
  // An inner grabber moves: 128 right by 200 is held at 255 and takes its
  // value; the nearest search starts from the active index.
  d.activeIndex.SetLong(0, 130);
  Key(curve, VK_RIGHT, 200);
  EXPECT_EQ(Active(), 255);
  EXPECT_EQ(Grabbers(), (std::vector<int32_t>{0, 235, 3, 235, 255, 100}));
  // Two grabbers left at 3 and 255: the line between them from level 0.
  d.ClearGrabbers(0);
  d.grabbers[0].SetLong(0, 0);
  d.grabbers[0].SetLong(255, 200);
  d.activeIndex.SetLong(0, 255);
  Key(curve, VK_DOWN, 45);
  for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(d.curves[0].GetLong(i), static_cast<int32_t>(i * (155.0 / 255))) << i;
}

TEST_F(GraphTest, HoldingAKeyRefreshesOncePerPaint) {
  Paint(curve);
  d.activeIndex.SetLong(0, 128);
  const int before = d.edits;
  Key(curve, VK_UP);
  Key(curve, VK_UP);
  Key(curve, VK_UP);
  // Every repeat edits the grabber and the curve; one refresh until painted.
  EXPECT_EQ(d.grabbers[0].GetLong(128), 103);
  EXPECT_EQ(d.edits, before + 1);
  Paint(curve);
  Key(curve, VK_UP);
  EXPECT_EQ(d.edits, before + 2);
  EXPECT_EQ(d.grabbers[0].GetLong(128), 104);
}

TEST_F(GraphTest, TabWalksTheGrabbersThenLeavesTheControl) {
  d.activeIndex.SetLong(0, 128);
  Key(curve, VK_TAB);
  EXPECT_EQ(Active(), 255);
  EXPECT_TRUE(g_parentGot.empty());
  // On the last grabber: the next control of the dialog.
  Key(curve, VK_TAB);
  EXPECT_EQ(Active(), 255);
  EXPECT_EQ(g_parentGot, std::vector<std::string>{"next 0"});
  // Shift+Tab back to the first, then the previous control.
  win32::setKeyDown(VK_SHIFT, true);
  for (int i = 0; i < 3; ++i) Key(curve, VK_TAB);
  EXPECT_EQ(Active(), 0);
  EXPECT_EQ(g_parentGot, std::vector<std::string>{"next 0"});
  Key(curve, VK_TAB);
  EXPECT_EQ(g_parentGot, (std::vector<std::string>{"next 0", "next 1"}));
  win32::setKeyDown(VK_SHIFT, false);
  // Without custom gamma Tab only moves the focus.
  d.enable.SetLong(0, 0);
  d.activeIndex.SetLong(0, 3);
  Key(curve, VK_TAB);
  EXPECT_EQ(Active(), 3);
  EXPECT_EQ(g_parentGot.back(), "next 0");
  // Escape cancels the dialog.
  Key(curve, VK_ESCAPE);
  EXPECT_EQ(g_parentGot.back(), "command 2");
  // The dialog code asks for the arrows and every key.
  EXPECT_EQ(SendMessageA(curve, WM_GETDLGCODE, 0, 0) & (DLGC_WANTARROWS | DLGC_WANTALLKEYS),
            DLGC_WANTARROWS | DLGC_WANTALLKEYS);
}

TEST_F(GraphTest, DraggingMovesInnerGrabbersAndOnlyRaisesOrLowersTheEnds) {
  // The end grabber at 0: the pointer at level 6 takes it (the nearest
  // within nine levels) up to 50; it stays at 0.
  d.grabbers[0].SetLong(3, -1);
  d.activeIndex.SetLong(0, -1);
  Mouse(curve, WM_LBUTTONDOWN, 6, 50, MK_LBUTTON);
  EXPECT_EQ(GetCapture(), curve);
  EXPECT_EQ(Active(), 0);
  Mouse(curve, WM_MOUSEMOVE, 20, 70, MK_LBUTTON);
  EXPECT_EQ(Grabbers(), (std::vector<int32_t>{0, 70, 128, 100, 255, 255}));
  Mouse(curve, WM_LBUTTONUP, 20, 70, 0);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(Active(), -1);
  // An inner grabber follows the pointer to its level and value.
  Mouse(curve, WM_LBUTTONDOWN, 125, 110, MK_LBUTTON);
  EXPECT_EQ(Active(), 125);
  EXPECT_EQ(Grabbers(), (std::vector<int32_t>{0, 70, 125, 110, 255, 255}));
  Mouse(curve, WM_MOUSEMOVE, 90, 160, MK_LBUTTON);
  EXPECT_EQ(Grabbers(), (std::vector<int32_t>{0, 70, 90, 160, 255, 255}));
  EXPECT_EQ(d.curves[0].GetLong(90), 160);
  // A pointer above the graph gives 255.
  SendMessageA(curve, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(92, -30));
  EXPECT_EQ(Grabbers(), (std::vector<int32_t>{0, 70, 90, 255, 255, 255}));
  Mouse(curve, WM_LBUTTONUP, 90, 160, 0);
  // Without the button held a move edits nothing.
  Mouse(curve, WM_MOUSEMOVE, 40, 10, 0);
  EXPECT_EQ(Grabbers(), (std::vector<int32_t>{0, 70, 90, 255, 255, 255}));
  // With custom gamma off the mouse edits nothing.
  d.enable.SetLong(0, 0);
  Mouse(curve, WM_LBUTTONDOWN, 40, 10, MK_LBUTTON);
  Mouse(curve, WM_LBUTTONUP, 40, 10, 0);
  EXPECT_EQ(Grabbers(), (std::vector<int32_t>{0, 70, 90, 255, 255, 255}));
}

TEST_F(GraphTest, TheDisplayOnlyCurvePaintsButIgnoresKeysAndTheMouse) {
  HWND shown = Graph("TestShownCurve");
  d.activeIndex.SetLong(0, 128);
  const std::vector<int32_t> before = Grabbers();
  Key(shown, VK_LEFT, 4);
  Key(shown, VK_UP, 4);
  Key(shown, VK_ESCAPE);
  Mouse(shown, WM_LBUTTONDOWN, 40, 10, MK_LBUTTON);
  Mouse(shown, WM_MOUSEMOVE, 50, 10, MK_LBUTTON);
  Mouse(shown, WM_LBUTTONUP, 50, 10, 0);
  EXPECT_EQ(Grabbers(), before);
  EXPECT_EQ(d.edits, 0);
  EXPECT_TRUE(g_parentGot.empty());
  // It paints: its ramp page made at its creation, the curve over it.
  EXPECT_NE(m->GetControl(1)->m_lGridPage, 0);
  Paint(shown);
  EXPECT_FALSE(GetUpdateRect(shown, nullptr, FALSE));
  // The histogram answers create, paint and destroy.
  HWND histogram = Graph("TestHistogram");
  EXPECT_NE(m->GetControl(2)->m_lGridPage, 0);
  Paint(histogram);
  EXPECT_FALSE(GetUpdateRect(histogram, nullptr, FALSE));
  DestroyWindow(histogram);
  EXPECT_EQ(m->GetControl(2)->m_lGridPage, 0);
}

TEST_F(GraphTest, HoverInvalidatesTheOldAndTheNewSquare) {
  // The curve: value = level; a grabber at 60 too.
  d.SetCurve(0, [](int32_t i) { return i; });
  d.grabbers[0].SetLong(60, 60);
  Paint(curve);
  ValidateRect(curve, nullptr);
  // The first hover: only the new square, around level 128's curve point
  // (130, 129).
  Mouse(curve, WM_MOUSEMOVE, 126, 0, 0);
  EXPECT_EQ(d.Curve()->GetActiveGrabber(), 128);
  EXPECT_TRUE(SameRect(Dirty(curve), RECT{124, 123, 136, 135}));
  ValidateRect(curve, nullptr);
  // Then towards the grabber at 60 (curve point (62, 197)): the old square
  // and the new one.
  Mouse(curve, WM_MOUSEMOVE, 63, 0, 0);
  EXPECT_EQ(d.Curve()->GetActiveGrabber(), 60);
  EXPECT_TRUE(SameRect(Dirty(curve), RECT{56, 123, 136, 203}));
  // Far from any grabber the hot point is the pointer's level.
  ValidateRect(curve, nullptr);
  Mouse(curve, WM_MOUSEMOVE, 200, 0, 0);
  EXPECT_EQ(d.Curve()->GetActiveGrabber(), 200);
  // A button press clears it.
  Mouse(curve, WM_LBUTTONDOWN, 200, 200, MK_LBUTTON);
  Mouse(curve, WM_LBUTTONUP, 200, 200, 0);
  EXPECT_EQ(d.Curve()->GetActiveGrabber(), -1);
}

TEST_F(GraphTest, FocusTakesTheNearestGrabberAndADoubleClickInTheListClosesWithOK) {
  d.activeIndex.SetLong(0, 124);
  SendMessageA(curve, WM_SETFOCUS, 0, 0);
  EXPECT_EQ(Active(), 128);
  EXPECT_EQ(d.CloseDialogOK(curve), 0);
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, parent, WM_COMMAND, WM_COMMAND, PM_REMOVE));
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(IDOK));
}

// --- Gamma table files --------------------------------------------------------------

struct FileTest : GammaTest {
  CGammaControl* curve = d.Curve();
  std::string folder;
  void SetUp() override {
    UseOwnRoot();
    win32::resetMessageBoxes();
    char base[256];
    SDKGetModuleBaseName(base, sizeof base);
    d.model.SetAscii("X100");
    folder = std::string(std::getenv("VYX_ROOT")) + "/programdata/QORB Drivers/Gamma/" + base + "/X100";
    std::filesystem::remove_all(std::string(std::getenv("VYX_ROOT")) + "/programdata/QORB Drivers");
    d.SetImageClass(1);
    d.SetCurve(SDK_GAMMA_GRAY, [](int32_t i) { return 255 - i; });
  }
  void TearDown() override { win32::resetMessageBoxes(); }
  std::string File(const std::string& name) { return folder + "/" + name; }
  static std::string Text(const std::string& name, int32_t (*f)(int32_t)) {
    std::string text = name + "\r\n256\r\n";
    for (int32_t i = 0; i < 256; ++i) text += std::to_string(f(i)) + "\r\n";
    return text;
  }
};

TEST_F(FileTest, SaveAndLoadRoundTripWithTheExactText) {
  ASSERT_EQ(curve->SaveGamma(nullptr, "Bright"), 0);
  EXPECT_EQ(ReadText(File("Bright_gray.yqg")), Text("Bright", [](int32_t i) { return 255 - i; }));
  EXPECT_TRUE(win32::messageBoxTranscript().empty());  // nothing to overwrite: no question
  d.SetCurve(SDK_GAMMA_GRAY, [](int32_t) { return 3; });
  ASSERT_EQ(curve->LoadGamma("Bright"), 0);
  for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(d.curves[SDK_GAMMA_GRAY].GetLong(i), 255 - i);
  // A file with line feeds alone reads as well.
  WriteText(File("Plain_gray.yqg"), [] {
    std::string t = "Plain\n256\n";
    for (int i = 0; i < 256; ++i) t += std::to_string(i / 2) + "\n";
    return t;
  }());
  ASSERT_EQ(curve->LoadGamma("Plain"), 0);
  EXPECT_EQ(d.curves[SDK_GAMMA_GRAY].GetLong(255), 127);
  // Colour images: red, green and blue, each its own file.
  d.SetImageClass(2);
  d.SetCurve(SDK_GAMMA_RED, [](int32_t i) { return i; });
  d.SetCurve(SDK_GAMMA_GREEN, [](int32_t i) { return i / 2; });
  d.SetCurve(SDK_GAMMA_BLUE, [](int32_t) { return 200; });
  ASSERT_EQ(curve->SaveGamma(nullptr, "Warm"), 0);
  EXPECT_EQ(ReadText(File("Warm_green.yqg")), Text("Warm", [](int32_t i) { return i / 2; }));
  EXPECT_EQ(ReadText(File("Warm_blue.yqg")), Text("Warm", [](int32_t) { return 200; }));
  EXPECT_FALSE(std::filesystem::exists(win32::hostPath(File("Warm_gray.yqg"))));
  for (int32_t c = SDK_GAMMA_RED; c <= SDK_GAMMA_BLUE; ++c) d.SetCurve(c, [](int32_t) { return 0; });
  ASSERT_EQ(curve->LoadGamma("Warm"), 0);
  EXPECT_EQ(d.curves[SDK_GAMMA_RED].GetLong(77), 77);
  EXPECT_EQ(d.curves[SDK_GAMMA_GREEN].GetLong(77), 38);
  EXPECT_EQ(d.curves[SDK_GAMMA_BLUE].GetLong(77), 200);
}

TEST_F(FileTest, MalformedFilesAnswer4546AndLeaveTheCurve) {
  auto withValue = [](const std::string& second, const std::string& value) {
    std::string t = "Bad\r\n" + second + "\r\n";
    for (int i = 0; i < 256; ++i) t += (i == 100 ? value : std::string("9")) + "\r\n";
    return t;
  };
  const struct Case {
    const char* why;
    std::string text;
  } cases[] = {
      {"second line 255", withValue("255", "9")},
      {"second line empty", withValue("", "9")},
      {"second line 256x", withValue("256x", "9")},
      {"level 256", withValue("256", "256")},
      {"level -1", withValue("256", "-1")},
      {"not a number", withValue("256", "twelve")},
      {"trailing text", withValue("256", "12 b")},
      {"beyond 32 bits", withValue("256", "4294967297")},
      {"a line of 40 digits", withValue("256", std::string(40, '1'))},
      {"too few lines", "Bad\r\n256\r\n1\r\n2\r\n"},
      {"empty file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WriteText(File("Bad_gray.yqg"), c.text);
    EXPECT_EQ(curve->LoadGamma("Bad"), -4546);
    for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(d.curves[SDK_GAMMA_GRAY].GetLong(i), 255 - i);
  }
  // The edges of the levels are fine.
  WriteText(File("Edge_gray.yqg"), withValue("256", "255").replace(0, 0, ""));
  EXPECT_EQ(curve->LoadGamma("Edge"), 0);
  EXPECT_EQ(d.curves[SDK_GAMMA_GRAY].GetLong(100), 255);
  EXPECT_EQ(d.curves[SDK_GAMMA_GRAY].GetLong(0), 9);
  // A missing file, and a missing channel of a colour table.
  EXPECT_EQ(curve->LoadGamma("Missing"), -4546);
  d.SetImageClass(2);
  WriteText(File("Half_red.yqg"), withValue("256", "1"));
  EXPECT_EQ(curve->LoadGamma("Half"), -4546);
  // Without GammaSelection nothing is loaded or saved.
  d.m_pGammaSelectionTag = nullptr;
  EXPECT_EQ(curve->LoadGamma("Edge"), -4433);
  EXPECT_EQ(curve->SaveGamma(nullptr, "Edge"), -4433);
}

TEST_F(FileTest, RefusedNamesAndUnwritableFiles) {
  for (const char* name : {"None", "none", "NONE"}) EXPECT_EQ(curve->SaveGamma(nullptr, name), -4526) << name;
  // The translation of "None" is refused as well.
  const std::string loc = std::string(std::getenv("VYX_ROOT")) + "/gammatest.loc";
  WriteText(loc, "language = 1031\n\"None\" = \"Keine\"\n");
  std::strcpy(d.m_szModuleName, "GAMMATEST");
  ASSERT_EQ(SDKOpenLocaleFile(win32::hostPath(loc).c_str()), 0);
  {
    SDKLocaleScopeC scope(&d);
    EXPECT_EQ(curve->SaveGamma(nullptr, "keine"), -4526);
    EXPECT_EQ(curve->SaveGamma(nullptr, "None"), -4526);
  }
  EXPECT_FALSE(std::filesystem::exists(win32::hostPath(File("keine_gray.yqg"))));
  // A folder where the file should be: it cannot be written.
  std::filesystem::create_directories(win32::hostPath(File("Stuck_gray.yqg")));
  win32::queueMessageBoxAnswer(IDYES);  // something of that name exists
  EXPECT_EQ(curve->SaveGamma(nullptr, "Stuck"), -4512);
  EXPECT_EQ(curve->SaveChannel(SDK_GAMMA_GRAY, "Stuck"), -4512);
}

// A table's name is a file name in the gamma folder: names that would reach
// out of it (separators of either system, a drive, "..") are refused by
// saving, loading and deleting alike, before anything is asked or touched;
// a file of the folder that is a link is neither read nor written through.
TEST_F(FileTest, NamesThatAreNotFileNamesOfTheFolderAreRefused) {
  ASSERT_EQ(curve->SaveGamma(nullptr, "Plain"), 0);  // the folder exists
  const std::string outside = std::string(std::getenv("VYX_ROOT")) + "/outside";
  WriteText(outside + "_gray.yqg", Text("Outside", [](int32_t i) { return i; }));
  for (const char* name : {"..\\..\\..\\..\\..\\outside", "../../../../../outside", "sub/name", "sub\\name",
                           "C:name", "..", "a..b"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(curve->SaveGamma(nullptr, name), VYX_ERR_PARAM);
    EXPECT_EQ(curve->SaveChannel(SDK_GAMMA_GRAY, name), VYX_ERR_PARAM);
    EXPECT_EQ(curve->LoadGamma(name), VYX_ERR_PARAM);
    EXPECT_EQ(curve->DeleteGamma(nullptr, name), VYX_ERR_PARAM);
    char path[512] = "x";
    EXPECT_EQ(curve->GetGammaFilePath(path, sizeof path, SDK_GAMMA_GRAY, name), VYX_ERR_PARAM);
    EXPECT_STREQ(path, "");
  }
  EXPECT_TRUE(win32::messageBoxTranscript().empty());  // nothing was asked
  EXPECT_EQ(ReadText(outside + "_gray.yqg"), Text("Outside", [](int32_t i) { return i; }));
  for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(d.curves[SDK_GAMMA_GRAY].GetLong(i), 255 - i);
  // A link in the folder in place of a table's file.
  std::filesystem::create_symlink(win32::hostPath(outside + "_gray.yqg"), win32::hostPath(File("Linked_gray.yqg")));
  EXPECT_EQ(curve->LoadGamma("Linked"), -4546);
  EXPECT_EQ(curve->SaveChannel(SDK_GAMMA_GRAY, "Linked"), -4512);
  EXPECT_EQ(ReadText(outside + "_gray.yqg"), Text("Outside", [](int32_t i) { return i; }));
  for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(d.curves[SDK_GAMMA_GRAY].GetLong(i), 255 - i);
}

TEST_F(FileTest, OverwriteAndDeleteAskFirst) {
  ASSERT_EQ(curve->SaveGamma(nullptr, "Soft"), 0);
  EXPECT_TRUE(win32::messageBoxTranscript().empty());
  d.SetCurve(SDK_GAMMA_GRAY, [](int32_t i) { return i; });
  // The file exists: No keeps it.
  win32::queueMessageBoxAnswer(IDNO);
  EXPECT_EQ(curve->SaveGamma(nullptr, "Soft"), -4526);
  EXPECT_EQ(ReadText(File("Soft_gray.yqg")), Text("Soft", [](int32_t i) { return 255 - i; }));
  auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Do you want to overwrite this gamma table?");
  EXPECT_EQ(boxes[0].caption, "Custom Gamma");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
  // Yes overwrites.
  win32::queueMessageBoxAnswer(IDYES);
  EXPECT_EQ(curve->SaveGamma(nullptr, "Soft"), 0);
  EXPECT_EQ(ReadText(File("Soft_gray.yqg")), Text("Soft", [](int32_t i) { return i; }));
  // Deleting asks; No keeps the file, Yes deletes it, a second delete fails.
  win32::resetMessageBoxes();
  win32::queueMessageBoxAnswer(IDNO);
  EXPECT_EQ(curve->DeleteGamma(nullptr, "Soft"), -4526);
  EXPECT_TRUE(std::filesystem::exists(win32::hostPath(File("Soft_gray.yqg"))));
  boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Do you want to delete this gamma table?");
  EXPECT_EQ(boxes[0].caption, "Custom Gamma");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
  win32::queueMessageBoxAnswer(IDYES);
  EXPECT_EQ(curve->DeleteGamma(nullptr, "Soft"), 0);
  EXPECT_FALSE(std::filesystem::exists(win32::hostPath(File("Soft_gray.yqg"))));
  win32::queueMessageBoxAnswer(IDYES);
  EXPECT_EQ(curve->DeleteGamma(nullptr, "Soft"), -4505);
  // Colour tables: any of the three files asks; the first missing file ends a delete.
  d.SetImageClass(2);
  WriteText(File("Tri_green.yqg"), "x");
  win32::resetMessageBoxes();
  win32::queueMessageBoxAnswer(IDYES);
  EXPECT_EQ(curve->SaveGamma(nullptr, "Tri"), 0);
  EXPECT_EQ(win32::messageBoxTranscript().size(), 1u);
  std::filesystem::remove(win32::hostPath(File("Tri_red.yqg")));
  win32::queueMessageBoxAnswer(IDYES);
  EXPECT_EQ(curve->DeleteGamma(nullptr, "Tri"), -4505);
  EXPECT_TRUE(std::filesystem::exists(win32::hostPath(File("Tri_green.yqg"))));
}

TEST_F(FileTest, FolderAndPaths) {
  char path[1024];
  ASSERT_EQ(curve->GetGammaFolder(path, sizeof path), 0);
  EXPECT_EQ(win32::hostPath(path), win32::hostPath(folder));
  EXPECT_TRUE(std::filesystem::is_directory(win32::hostPath(folder)));
  // An empty model name: "Model %ld" with the driver's model string id.
  d.model.SetAscii("");
  d.m_lModelSection = 152;
  ASSERT_EQ(curve->GetGammaFolder(path, sizeof path), 0);
  EXPECT_EQ(std::filesystem::path(win32::hostPath(path)).filename(), "Model 152");
  EXPECT_TRUE(std::filesystem::is_directory(win32::hostPath(path)));
  const std::string modelFolder = path;
  // The file of a channel: the path cut to 230 characters, then the suffix.
  ASSERT_EQ(curve->GetGammaFilePath(path, sizeof path, SDK_GAMMA_BLUE, "Dark"), 0);
  EXPECT_EQ(std::string(path), modelFolder + "\\Dark_blue.yqg");
  ASSERT_EQ(curve->GetGammaFilePath(path, sizeof path, 7, "Dark"), 0);
  EXPECT_EQ(std::string(path), modelFolder + "\\Dark");
  const std::string longName(300, 'n');
  ASSERT_EQ(curve->GetGammaFilePath(path, sizeof path, SDK_GAMMA_RED, longName.c_str()), 0);
  EXPECT_EQ(std::string(path), (modelFolder + "\\" + longName).substr(0, 230) + "_red.yqg");
  ASSERT_EQ(curve->SaveChannel(SDK_GAMMA_RED, longName.c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(win32::hostPath(path)));
  // A small buffer takes what fits.
  char small[8];
  ASSERT_EQ(curve->GetGammaFilePath(small, sizeof small, SDK_GAMMA_RED, "Dark"), 0);
  EXPECT_EQ(std::string(small), modelFolder.substr(0, 7));
}

TEST(GammaReadLine, LinesCapacityAndEnd) {
  SDKGammaDriverC d;
  CGridControl* grid = d.GetGammaManager()->GetControl(0);
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fputs("first\nsecond line\nend", file);
  std::rewind(file);
  char buffer[16];
  EXPECT_EQ(grid->ReadLine(file, buffer, 10), 6);
  EXPECT_STREQ(buffer, "first\n");
  EXPECT_EQ(grid->ReadLine(file, buffer, 6), 6);  // the capacity ends the line
  EXPECT_STREQ(buffer, "second");
  EXPECT_EQ(grid->ReadLine(file, buffer, 15), 6);
  EXPECT_STREQ(buffer, " line\n");
  EXPECT_EQ(grid->ReadLine(file, buffer, 0), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(grid->ReadLine(file, buffer, 15), 3);  // the end of the file
  EXPECT_STREQ(buffer, "end");
  EXPECT_EQ(grid->ReadLine(file, buffer, 15), 0);
  EXPECT_STREQ(buffer, "");
  std::fclose(file);
}

}  // namespace
