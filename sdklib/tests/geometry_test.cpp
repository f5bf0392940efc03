// Scan-area geometry of the driver base: size limits in inches, limits and
// steps in pixels, the image window and the window in the scanner's frame,
// over plain tags that hold the window, the resolutions and the
// orientations.
#include <gtest/gtest.h>

#include <vector>

#include "sdklib/capabilities.h"
#include "sdklib/driverbase.h"
#include "sdklib/propertylist.h"
#include "sdklib/stdtags.h"
#include "taghelpers.h"
#include "testtags.h"

namespace {

class PageSizeTagC : public SDKTagGateC<SDKTagPageSizeC> {
 public:
  using SDKTagGateC::SDKTagGateC;
  const char* GetName() override { return "PageSize"; }
  bool IsApplicable() override { return applicable; }
  bool applicable = true;
};

// A driver whose geometry tags are plain tags that hold what they are given.
class GeoDriverC : public SDKDriverBaseC {
 public:
  GeoDriverC() {
    m_pScanOrientationTag = &scan;
    m_pDataOrientationTag = &data;
    m_pBitsPerSampleTag = &bits;
    m_pImageWidthTag = &imageWidth;
    m_pXResolutionTag = &xres;
    m_pYResolutionTag = &yres;
    m_pXPositionInchTag = &xpos;
    m_pYPositionInchTag = &ypos;
    m_pImageWidthInchTag = &width;
    m_pImageLengthInchTag = &length;
    m_pPageSizeTag = &pageSize;
  }
  const SDKPropertyPairC* GetSettingsTable() override { return pages.data(); }

  // A page-size list of the named sizes (a text each), the first selected.
  void Pages(std::vector<const char*> entries) {
    pages = {{SDK_PROP_SECTION, 150}};
    for (size_t i = 0; i < entries.size(); ++i)
      pages.push_back({SDKTextProperty(3001 + static_cast<int32_t>(i)), reinterpret_cast<intptr_t>(entries[i])});
    pages.push_back({SDK_PROP_END, 0});
    BuildPageSizeList();
    // The list's own limits stay as the test sets them.
    m_ratMinWidth = minWidth;
    m_ratMaxWidth = maxWidth;
    m_ratMinLength = minLength;
    m_ratMaxLength = maxLength;
    pageSize.UserSetAscii(m_pPageSizes[0].GetText());
  }
  void Start() {
    m_bBypassRules = 1;
    for (int32_t i = 0; i < GetTagCount(); ++i) GetTagEntry(i).tag->Initialize();
    m_bBypassRules = 0;
    scan.UserSetLong(0, 1);
    data.UserSetLong(0, 1);
    bits.UserSetLong(0, 1);
    xres.UserSetRational(0, 100, 1);
    yres.UserSetRational(0, 100, 1);
  }
  void Window(int32_t axis, SDKRatC position, SDKRatC size) {
    (axis ? xpos : ypos).UserSetRational(0, position.num, position.den);
    (axis ? width : length).UserSetRational(0, size.num, size.den);
  }

  SDKTestLongTagC scan{this, "ScanOrientation", 275}, data{this, "DataOrientation", 276},
      bits{this, "BitsPerSample", 258}, imageWidth{this, "ImageWidth", 256};
  SDKTestRatTagC xres{this, "XResolution", 282}, yres{this, "YResolution", 283};
  SDKTestRatTagC xpos{this, "XPositionInch", 0}, ypos{this, "YPositionInch", 0}, width{this, "ImageWidthInch", 0},
      length{this, "ImageLengthInch", 0};
  PageSizeTagC pageSize{this};
  std::vector<SDKPropertyPairC> pages;
  SDKRatC minWidth{0, 1}, maxWidth{0, 1}, minLength{0, 1}, maxLength{0, 1};
};

class Geometry : public ::testing::Test {
 protected:
  void SetUp() override { d.Start(); }
  struct Limits {
    SDKRatC min, max;
  };
  Limits Inches(int32_t axis) {
    Limits l;
    d.GetSizeLimits(axis, &l.min, &l.max);
    return l;
  }
  struct Pixels {
    int32_t min = -1, max = -1, size = -1, offset = -1;
  };
  Pixels InPixels(int32_t axis) {
    Pixels p;
    d.GetImageGeometry(axis, &p.min, &p.max, &p.size, &p.offset);
    return p;
  }
  GeoDriverC d;
};

TEST_F(Geometry, WithoutOrientationTagsAxisOneIsTheWidth) {
  d.minWidth = SDKRatC(1, 1);
  d.minLength = SDKRatC(2, 1);
  d.Pages({"Letter,8.5in,11in"});
  struct Case {
    bool tags;
    int32_t scan, data, axis;
    SDKRatC min, max;
  } cases[] = {
      {false, 1, 1, 1, {1, 1}, {17, 2}},   {false, 1, 1, 0, {2, 1}, {11, 1}},
      {true, 1, 1, 1, {1, 1}, {17, 2}},    {true, 3, 1, 1, {1, 1}, {17, 2}},
      // A quarter turn of the scan takes the length's minimum for the width.
      {true, 2, 1, 1, {2, 1}, {17, 2}},    {true, 2, 1, 0, {1, 1}, {11, 1}},
      // A quarter turn of the data delivers the page's length across.
      {true, 2, 2, 1, {1, 1}, {11, 1}},    {true, 1, 2, 1, {2, 1}, {11, 1}},
  };
  for (const Case& c : cases) {
    d.m_pScanOrientationTag = c.tags ? &d.scan : nullptr;
    d.m_pDataOrientationTag = c.tags ? &d.data : nullptr;
    d.scan.UserSetLong(0, c.scan);
    d.data.UserSetLong(0, c.data);
    const Limits l = Inches(c.axis);
    EXPECT_TRUE(l.min.Same(c.min)) << c.scan << c.data << c.axis << ": " << l.min.num << "/" << l.min.den;
    EXPECT_TRUE(l.max.Same(c.max)) << c.scan << c.data << c.axis << ": " << l.max.num << "/" << l.max.den;
  }
  d.scan.UserSetLong(0, 3);
  d.m_pScanOrientationTag = nullptr;
  EXPECT_EQ(d.GetScanOrientation(), 1) << "no tag counts as 1";
  d.m_pScanOrientationTag = &d.scan;
  d.scan.UserSetLong(0, 1);
  d.data.UserSetLong(0, 1);
  // Axis 1 takes XResolution.
  d.xres.UserSetRational(0, 200, 1);
  EXPECT_EQ(InPixels(1).max, 1700);
  EXPECT_EQ(InPixels(0).max, 1100);
}

TEST_F(Geometry, MaximaOfZeroLeaveThePageAndTheResolution) {
  d.Pages({"Letter,8.5in,11in"});
  EXPECT_TRUE(Inches(1).max.Same(SDKRatC(17, 2))) << "no scanner maximum";
  d.m_ratMaxWidth = SDKRatC(8, 1);
  EXPECT_TRUE(Inches(1).max.Same(SDKRatC(8, 1)));
  d.m_ratMaxWidth = SDKRatC(9, 1);
  EXPECT_TRUE(Inches(1).max.Same(SDKRatC(17, 2))) << "a larger maximum leaves the page";
  d.m_ratMaxWidth = SDKRatC(0, 1);
  EXPECT_EQ(InPixels(1).max, 850) << "no pixel maximum";
  d.m_lMaxWidthPixels = 800;
  EXPECT_EQ(InPixels(1).max, 800);
  d.m_lMaxWidthPixels = 900;
  EXPECT_EQ(InPixels(1).max, 850);
}

TEST_F(Geometry, AMinimumAboveTheMaximumIsCutToIt) {
  d.minWidth = SDKRatC(10, 1);
  d.Pages({"Letter,8.5in,11in"});
  Limits l = Inches(1);
  EXPECT_TRUE(l.min.Same(SDKRatC(17, 2)));
  EXPECT_TRUE(l.max.Same(SDKRatC(17, 2)));
  // After rounding to a size step of 300: 900 up, 600 down.
  d.m_lSizeStep[0] = 300;
  Pixels p = InPixels(1);
  EXPECT_EQ(p.min, 600);
  EXPECT_EQ(p.max, 600);
  EXPECT_EQ(p.size, 300);
  // A pixel minimum above the maximum as well.
  d.m_ratMinWidth = SDKRatC(0, 1);
  d.m_lSizeStep[0] = 1;
  d.m_lMinWidthPixels = 1000;
  p = InPixels(1);
  EXPECT_EQ(p.min, 850);
  EXPECT_EQ(p.max, 850);
  // Before the cut the minimum is at least one pixel.
  d.m_lMinWidthPixels = 0;
  EXPECT_EQ(InPixels(1).min, 1);
}

TEST_F(Geometry, AnAlignedOffsetAddsWhatItDroppedToTheExtent) {
  d.Pages({"Letter,8.5in,11in"});
  d.Window(1, SDKRatC(103, 100), SDKRatC(2, 1));
  d.m_lOffsetStep[0] = 8;
  EXPECT_EQ(d.GetWindowPixels(1, false), 96);
  EXPECT_EQ(d.GetWindowPixels(1, true), 207);
  d.m_lSizeStep[0] = 4;
  EXPECT_EQ(d.GetWindowPixels(1, true), 208) << "rounded up to the size step";
  // An extent past the maximum ends at the maximum, on the size step.
  d.Window(1, SDKRatC(103, 100), SDKRatC(8, 1));
  EXPECT_EQ(d.GetWindowPixels(1, true), 752);
  // An extent below the minimum is raised to it.
  d.m_lMinWidthPixels = 300;
  d.Window(1, SDKRatC(0, 1), SDKRatC(1, 1));
  EXPECT_EQ(d.GetWindowPixels(1, true), 300);
}

// The extent alone, with a bound past the maximum: the far edge may pass the
// maximum up to the bound; past the bound the extent is cut back to the
// maximum itself, not to the bound.
TEST(WindowPixelsWithin, ExtentsAgainstTheMaximumAndTheBound) {
  struct Case {
    const char* what;
    int32_t position, size, minimum, maximum, sizeStep, offsetStep;
    int64_t limit;
    int32_t extent;
  } cases[] = {
      {"aligned offset 16 adds 4", 20, 1700, 16, 2400, 8, 8, 2400, 1704},
      {"rounded up to the size step", 20, 1701, 16, 2400, 8, 8, 2400, 1712},
      {"below the minimum", 0, 5, 16, 2400, 8, 8, 2400, 16},
      {"past the maximum: largest multiple that fits", 20, 2400, 16, 2400, 8, 8, 2400, 2384},
      {"past the maximum within the bound", 20, 2400, 16, 2400, 8, 8, 2440, 2408},
      {"past the bound: cut to the maximum", 20, 2440, 16, 2400, 8, 8, 2440, 2384},
      {"steps of 0 count as 1", 3, 10, 1, 100, 0, 0, 100, 10},
      {"far edge on the maximum", 0, 2400, 16, 2400, 8, 8, 2400, 2400},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SDKWindowPixelsWithin(c.position, c.size, c.minimum, c.maximum, c.sizeStep, c.offsetStep, c.limit),
              c.extent)
        << c.what;
}

TEST_F(Geometry, StepsInPixelsAndInBytes) {
  struct Case {
    int32_t step, bits, pixels;
  } cases[] = {{-1, 1, 8}, {-1, 8, 1}, {-1, 16, 1}, {-1, 12, 1}, {-1, 3, 2}, {-2, 4, 4}, {-4, 1, 32},
               {8, 16, 8},  {1, 8, 1},  {0, 8, 1},   {0, 1, 1},   {-1, 0, 8}};
  for (const Case& c : cases) {
    d.bits.UserSetLong(0, c.bits);
    d.m_lOffsetStep[0] = d.m_lSizeStep[1] = c.step;
    EXPECT_EQ(d.GetOffsetStep(0), c.pixels) << c.step << " at " << c.bits;
    EXPECT_EQ(d.GetSizeStep(1), c.pixels) << c.step << " at " << c.bits;
  }
  struct Rounded {
    int32_t bits, rounded;
  } depths[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 16}, {12, 16}, {16, 16}, {24, 16}};
  for (const Rounded& r : depths) {
    d.bits.UserSetLong(0, r.bits);
    EXPECT_EQ(d.GetRoundedBitsPerSample(), r.rounded) << r.bits;
  }
  // A step of 0 from the scanner: positions and sizes are not aligned.
  d.Pages({"Letter,8.5in,11in"});
  d.bits.UserSetLong(0, 1);
  d.m_lOffsetStep[0] = 0;
  d.m_lSizeStep[0] = 0;
  d.Window(1, SDKRatC(103, 100), SDKRatC(2, 1));
  EXPECT_EQ(d.GetWindowPixels(1, false), 103);
  EXPECT_EQ(d.GetWindowPixels(1, true), 200);
  d.imageWidth.UserSetLong(0, 1001);
  d.bits.UserSetLong(0, 3);
  EXPECT_EQ(d.GetBytesPerLine(), 501);
}

TEST_F(Geometry, LongPagesMayBeTurned) {
  d.Pages({"Short,8in,11.5in", "Long,8in,11.6in"});
  d.m_ratMaxWidth = SDKRatC(11, 1);
  d.pageSize.UserSetAscii("Short");
  EXPECT_TRUE(d.IsLongPage()) << "11.5 inches fit 11.55";
  d.pageSize.UserSetAscii("Long");
  EXPECT_FALSE(d.IsLongPage());
  d.pageSize.UserSetAscii("Short");
  d.pageSize.applicable = false;
  EXPECT_FALSE(d.IsLongPage()) << "no page size that applies";
}

// The window in the scanner's frame for every pair of orientations, with
// and without the other quarter-turn rule: a square page of 10 inches at
// 100 dpi, X from 1 inch for 2 inches, Y from 2 inches for 5.
TEST_F(Geometry, DeviceWindowForEveryPairOfOrientations) {
  d.Pages({"Square,10in,10in"});
  d.Window(1, SDKRatC(1, 1), SDKRatC(2, 1));
  d.Window(0, SDKRatC(2, 1), SDKRatC(5, 1));
  d.m_lDeviceAxisMode = 0;
  struct Case {
    int alt, scan, data;
    int32_t offset0, size0, offset1, size1;
  } cases[] = {
      {0, 1, 1, 200, 500, 100, 200}, {0, 1, 2, 700, 200, 200, 500}, {0, 1, 3, 300, 500, 700, 200},
      {0, 1, 4, 100, 200, 300, 500}, {0, 2, 1, 100, 200, 300, 500}, {0, 2, 2, 200, 500, 100, 200},
      {0, 2, 3, 700, 200, 200, 500}, {0, 2, 4, 300, 500, 700, 200}, {0, 3, 1, 300, 500, 700, 200},
      {0, 3, 2, 100, 200, 300, 500}, {0, 3, 3, 200, 500, 100, 200}, {0, 3, 4, 700, 200, 200, 500},
      {0, 4, 1, 700, 200, 200, 500}, {0, 4, 2, 300, 500, 700, 200}, {0, 4, 3, 100, 200, 300, 500},
      {0, 4, 4, 200, 500, 100, 200}, {1, 1, 1, 200, 500, 100, 200}, {1, 1, 2, 100, 200, 300, 500},
      {1, 1, 3, 300, 500, 700, 200}, {1, 1, 4, 100, 200, 300, 500}, {1, 2, 1, 700, 200, 200, 500},
      {1, 2, 2, 200, 500, 100, 200}, {1, 2, 3, 700, 200, 200, 500}, {1, 2, 4, 300, 500, 700, 200},
      {1, 3, 1, 300, 500, 700, 200}, {1, 3, 2, 700, 200, 200, 500}, {1, 3, 3, 200, 500, 100, 200},
      {1, 3, 4, 700, 200, 200, 500}, {1, 4, 1, 100, 200, 300, 500}, {1, 4, 2, 300, 500, 700, 200},
      {1, 4, 3, 100, 200, 300, 500}, {1, 4, 4, 200, 500, 100, 200},
  };
  for (const Case& c : cases) {
    d.m_bAltQuarterTurn = static_cast<uint8_t>(c.alt);
    d.scan.UserSetLong(0, c.scan);
    d.data.UserSetLong(0, c.data);
    EXPECT_EQ(d.GetDeviceWindowPixels(0, false), c.offset0) << c.alt << " " << c.scan << " " << c.data;
    EXPECT_EQ(d.GetDeviceWindowPixels(0, true), c.size0) << c.alt << " " << c.scan << " " << c.data;
    EXPECT_EQ(d.GetDeviceWindowPixels(1, false), c.offset1) << c.alt << " " << c.scan << " " << c.data;
    EXPECT_EQ(d.GetDeviceWindowPixels(1, true), c.size1) << c.alt << " " << c.scan << " " << c.data;
  }
  // A device that takes windows in the image frame gets the image window.
  d.m_lDeviceAxisMode = 1;
  d.scan.UserSetLong(0, 2);
  d.data.UserSetLong(0, 3);
  for (int32_t axis : {0, 1})
    for (bool size : {false, true})
      EXPECT_EQ(d.GetDeviceWindowPixels(axis, size), d.GetWindowPixels(axis, size)) << axis << size;
  EXPECT_EQ(d.GetWindowPixels(1, false), 100);
  EXPECT_EQ(d.GetWindowPixels(0, true), 500);
}

TEST_F(Geometry, AxisModesPickTheLimitSet) {
  d.Pages({"Letter,8.5in,11in"});
  d.m_lMaxWidthPixels = 500;
  d.m_lMaxLengthPixels = 700;
  d.scan.UserSetLong(0, 2);
  struct Case {
    int32_t mode, axis, max;
  } cases[] = {{0, 1, 500}, {0, 0, 700}, {1, 1, 700}, {1, 0, 500}, {2, 1, 700}, {2, 0, 700}};
  for (const Case& c : cases) {
    d.m_lAxisMode = c.mode;
    EXPECT_EQ(InPixels(c.axis).max, c.max) << c.mode << " " << c.axis;
  }
  SDKRatC w, l;
  d.m_ratMinWidth = SDKRatC(3, 2);
  d.m_ratMinLength = SDKRatC(5, 2);
  EXPECT_TRUE(d.GetMinimumWidth(&w)->Same(SDKRatC(3, 2)));
  EXPECT_TRUE(d.GetMinimumLength(&l)->Same(SDKRatC(5, 2)));
  EXPECT_TRUE(d.IsGeometryEnabled());
}

}  // namespace
