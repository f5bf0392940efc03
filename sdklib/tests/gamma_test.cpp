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
#include "sdklib/settings.h"
#include "testfiles.h"
#include "win32/msgbox.h"
#include "win32/ui/gdi.h"

// The kit's entry, linked into this program, refers to the driver factory.
SDKDriverBaseC* CreateDriverObject() { return new SDKGammaDriverC; }

namespace {

// A 32-bit memory device context of the window system, white.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
  Canvas(int w, int h) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bmp);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  COLORREF at(int x, int y) const { return GetPixel(dc, x, y) & 0xFFFFFF; }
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

}  // namespace
