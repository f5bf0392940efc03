// The preview's painting pieces on their own: PackRatio16, the kit's paint
// callback over a page of page memory, the driver's callback handler, the
// haze settings and the gray haze at pixels.
#include <gtest/gtest.h>

#include <vector>

#include "dibcanvas.h"
#include "qorb/rtpagemem.h"
#include "sdklib/driverbase.h"
#include "sdklib/prevpaint.h"
#include "win32/module.h"

SDKDriverBaseC* CreateDriverObject() { return new SDKDriverBaseC; }

namespace {

TEST(PackRatio16, Table) {
  struct Case {
    uint32_t low, high, packedHigh, packedLow;
  } cases[] = {
      {300, 200, 200, 300},         {0, 40000, 32767, 0},          {65534, 2, 1, 32767},
      {40000, 50000, 5, 4},         {40001, 70001, 32767, 18723},  {70001, 40001, 18724, 32767},
      {0, 0, 0, 0},                 {32767, 32767, 32767, 32767},  {5, 0, 0, 5},
  };
  for (const Case& c : cases) {
    const uint32_t packed = PackRatio16(c.low, c.high);
    EXPECT_EQ(packed >> 16, c.packedHigh) << c.low << "/" << c.high;
    EXPECT_EQ(packed & 0xFFFF, c.packedLow) << c.low << "/" << c.high;
  }
}

// A page of 8 x 6 gray pixels at 300/1 dots per inch.
int32_t MakePage() {
  int32_t page = 0;
  EXPECT_EQ(VyxpPageNew(&page), 0);
  for (auto [tag, value] : {std::pair{256, 8}, {257, 6}, {258, 8}, {277, 1}, {262, 1}, {259, 1}})
    VyxpPageSet(page, tag, value);
  VyxpPageSet(page, 282, VyxpRational(300, 1, 1));
  VyxpPageSet(page, 283, VyxpRational(600, 2, 1));
  std::vector<uint8_t> data(48);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 5);
  VyxpPageAppend(page, data.data(), 48);
  VyxpPageEnd(page);
  return page;
}

TEST(PreviewPaintCallback, CodesOnAPageOfPageMemory) {
  const int32_t page = MakePage();
  // Attach makes the process's display object with its values.
  EXPECT_EQ(SDKPreviewPaintCallback(SDK_PAINT_ATTACH, 0, page), 0);
  const int32_t display = SDKPreviewDisplayObject();
  ASSERT_NE(display, 0);
  int32_t value = -1;
  EXPECT_EQ(VyxpViewGet(display, 4098, 0, &value), 0);
  EXPECT_EQ(value, 4);
  EXPECT_EQ(VyxpViewGet(display, 4099, 0, &value), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(VyxpViewGet(display, 4096, 0, &value), 0);
  EXPECT_EQ(value, 0);
  // Reads: resolutions as (numerator, denominator), sizes as one word.
  int32_t pair[2] = {};
  EXPECT_EQ(SDKPreviewPaintCallback(282 << 16 | SDK_PAINT_GETTAG, reinterpret_cast<intptr_t>(pair), page), 0);
  EXPECT_EQ(pair[0], 300);
  EXPECT_EQ(pair[1], 1);
  EXPECT_EQ(SDKPreviewPaintCallback(283 << 16 | SDK_PAINT_GETTAG, reinterpret_cast<intptr_t>(pair), page), 0);
  EXPECT_EQ(pair[0], 600);
  EXPECT_EQ(pair[1], 2);
  EXPECT_EQ(SDKPreviewPaintCallback(257 << 16 | SDK_PAINT_GETTAG, reinterpret_cast<intptr_t>(&value), page), 0);
  EXPECT_EQ(value, 6);
  EXPECT_EQ(SDKPreviewPaintCallback(258 << 16 | SDK_PAINT_GETTAG, reinterpret_cast<intptr_t>(&value), page), -4502);
  // Display values: the position moves the page under the client origin.
  EXPECT_EQ(SDKPreviewPaintCallback(286 << 16 | SDK_PAINT_SETTAG, 2, page), 0);
  EXPECT_EQ(VyxpViewGet(display, 286, 0, &value), 0);
  EXPECT_EQ(value, 2);
  // Paint: the page drawn into the record's device context.
  DibCanvas c(20, 20, RGB(1, 2, 3));
  SDKPaintRecordC record;
  record.dc = c.dc;
  record.client = RECT{4, 4, 16, 16};
  record.clip = RECT{0, 0, 20, 9};
  EXPECT_EQ(SDKPreviewPaintCallback(SDK_PAINT_PAINT, reinterpret_cast<intptr_t>(&record), page), 0);
  EXPECT_EQ(c.at(4, 4), RGB(10, 10, 10));    // page pixel (2, 0)
  EXPECT_EQ(c.at(9, 8), RGB(195, 195, 195)); // page pixel (7, 4) = 39 x 5
  EXPECT_EQ(c.at(10, 8), RGB(1, 2, 3));      // beyond the page
  EXPECT_EQ(c.at(4, 9), RGB(1, 2, 3));       // beyond the clip box
  // Without a page; an unknown code.
  EXPECT_EQ(SDKPreviewPaintCallback(SDK_PAINT_PAINT, reinterpret_cast<intptr_t>(&record), 0), -5012);
  EXPECT_EQ(SDKPreviewPaintCallback(282 << 16 | SDK_PAINT_GETTAG, reinterpret_cast<intptr_t>(pair), 0), -5012);
  EXPECT_EQ(SDKPreviewPaintCallback(SDK_PAINT_ATTACH, 0, 0), -5012);
  EXPECT_EQ(SDKPreviewPaintCallback(SDK_PAINT_PICK, 0, page), -4602);
  EXPECT_EQ(SDKPreviewPaintCallback(9, 0, page), -4602);
  // Detach frees the display object; a later set makes a new one.
  EXPECT_EQ(SDKPreviewPaintCallback(SDK_PAINT_DETACH, 0, page), 0);
  EXPECT_EQ(SDKPreviewDisplayObject(), 0);
  EXPECT_EQ(VyxpViewGet(display, 4098, 0, &value), VYXP_ERR_HANDLE);
  EXPECT_EQ(SDKPreviewPaintCallback(287 << 16 | SDK_PAINT_SETTAG, 1, page), 0);
  EXPECT_NE(SDKPreviewDisplayObject(), 0);
  EXPECT_EQ(SDKPreviewPaintCallback(SDK_PAINT_DETACH, 0, 0), 0);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

// A paint callback that records its calls and answers the attach with a
// value of the test's choosing.
std::vector<std::vector<intptr_t>> g_calls;
int32_t g_attachAnswer = 0;
int32_t Recorder(int32_t code, intptr_t address, intptr_t user) {
  g_calls.push_back({code, address, user});
  return code == SDK_PAINT_ATTACH ? g_attachAnswer : 0;
}

// The handler of VYX_DRV_SET_PAINT_CALLBACK within reach.
struct PaintDriverC : SDKDriverBaseC {
  using SDKDriverBaseC::SetPaintCallback;
};

TEST(PreviewPaintCallback, TheDriverAttachesAndDetaches) {
  PaintDriverC d;
  g_calls.clear();
  g_attachAnswer = 0;
  d.SetPaintCallback(reinterpret_cast<intptr_t>(&Recorder), 77);
  EXPECT_EQ(g_calls, (std::vector<std::vector<intptr_t>>{{1, 0, 77}}));
  EXPECT_EQ(d.m_pPaintCallback, &Recorder);
  // Another callback: the first is detached.
  d.SetPaintCallback(reinterpret_cast<intptr_t>(&SDKPreviewPaintCallback), 0);
  EXPECT_EQ(g_calls.back(), (std::vector<intptr_t>{2, 0, 77}));
  // The kit's callback without a page answers the attach with -5012, and
  // the driver forgets it.
  EXPECT_EQ(d.m_pPaintCallback, nullptr);
  // A negative attach answer makes the driver forget the callback.
  g_attachAnswer = -1;
  d.SetPaintCallback(reinterpret_cast<intptr_t>(&Recorder), 5);
  EXPECT_EQ(g_calls.back(), (std::vector<intptr_t>{1, 0, 5}));
  EXPECT_EQ(d.m_pPaintCallback, nullptr);
  int32_t pick = 9;
  EXPECT_EQ(d.GetPreviewPickValue(&pick), -4401);
  EXPECT_EQ(pick, 9);
}

TEST(HazeSettings, OutOfRangeValuesTakeTheirInitialOnes) {
  SDKDriverBaseC d;
  SDKPreviewColorsC& record = *d.m_pPreviewColors;
  EXPECT_EQ(record.flag1, 1);
  EXPECT_EQ(record.red, 128);
  d.SetHazeSettings(0, 1, 300, 200, 20);
  EXPECT_EQ(record.flag1, 0);
  EXPECT_EQ(record.flag2, 1);
  EXPECT_EQ(record.red, 128);
  EXPECT_EQ(record.green, 200);
  EXPECT_EQ(record.blue, 20);
  d.SetHazeSettings(1, 0, 0, -1, 256);
  EXPECT_EQ(record.red, 0);
  EXPECT_EQ(record.green, 144);
  EXPECT_EQ(record.blue, 16);
}

// The blend of the window system: source over destination with a constant
// alpha, per component (s x a + d x (255 - a) + 127) / 255.
COLORREF Blend(COLORREF d, COLORREF s, int a) {
  auto part = [&](int shift) {
    const int sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
    return (sc * a + dc * (255 - a) + 127) / 255;
  };
  return RGB(part(0), part(8), part(16));
}

struct HazeTest : ::testing::Test {
  SDKPreviewColorsC settings;
  const COLORREF image = RGB(40, 90, 200), haze = RGB(0xC0, 0xC0, 0xC0);
  const RECT client{0, 0, 40, 30}, current{5, 5, 15, 15}, other{20, 10, 30, 20};
  void TearDown() override { win32::clearHidden(); }
};

TEST_F(HazeTest, OutsideDimmedOnceOtherAreasTwiceTheCurrentNot) {
  DibCanvas c(40, 30, image);
  OutGrayHaze out(client, current, c.dc, &settings);
  ASSERT_TRUE(out.MakeClipWindow());
  {
    InGrayHaze in(client, other, c.dc, &settings, 0);
    EXPECT_TRUE(in.CheckNeeds());
    EXPECT_EQ(in.m_lAreaIndex, 1);
  }
  EXPECT_TRUE(out.Do());
  const COLORREF once = Blend(image, haze, 128);
  EXPECT_EQ(c.at(0, 0), once);
  EXPECT_EQ(c.at(39, 29), once);
  EXPECT_EQ(c.at(5, 5), image);
  EXPECT_EQ(c.at(14, 14), image);
  EXPECT_EQ(c.at(15, 15), once);
  EXPECT_EQ(c.at(25, 15), Blend(Blend(image, haze, 144), haze, 128));
}

TEST_F(HazeTest, InnerAlphaRisesWithTheAreaIndexUpTo255) {
  struct Case {
    int32_t index, alpha;
  } cases[] = {{0, 144}, {1, 160}, {6, 240}, {7, 255}, {20, 255}};
  for (const Case& k : cases) {
    DibCanvas c(40, 30, image);
    InGrayHaze in(client, other, c.dc, &settings, k.index);
    EXPECT_TRUE(in.CheckNeeds());
    EXPECT_EQ(c.at(25, 15), Blend(image, haze, k.alpha)) << k.index;
    EXPECT_EQ(c.at(19, 15), image);
  }
}

TEST_F(HazeTest, NoHazeWhenSwitchedOffOrWithoutAlphaBlend) {
  // The inner haze off: the other areas are not dimmed a second time.
  SDKDriverBaseC d;
  SDKPreviewColorsC& settings = *d.m_pPreviewColors;
  d.SetHazeSettings(1, 0, 300, 144, 16);
  {
    DibCanvas c(40, 30, image);
    InGrayHaze in(client, other, c.dc, &settings, 0);
    EXPECT_TRUE(in.CheckNeeds());
    OutGrayHaze out(client, current, c.dc, &settings);
    ASSERT_TRUE(out.MakeClipWindow());
    EXPECT_TRUE(out.Do());
    EXPECT_EQ(c.at(25, 15), Blend(image, haze, 128));  // outer alpha 300 became 128
  }
  // An area equal to the window, or an empty one, is not dimmed.
  {
    DibCanvas c(40, 30, image);
    InGrayHaze whole(client, client, c.dc, &settings, 0);
    EXPECT_FALSE(whole.CheckNeeds());
    InGrayHaze inverted(client, RECT{30, 20, 20, 10}, c.dc, &settings, 0);
    EXPECT_FALSE(inverted.CheckNeeds());
    EXPECT_EQ(c.at(25, 15), image);
  }
  // The haze off: nothing at all.
  d.SetHazeSettings(0, 1, 128, 144, 16);
  {
    DibCanvas c(40, 30, image);
    InGrayHaze in(client, other, c.dc, &settings, 0);
    EXPECT_FALSE(in.CheckNeeds());
    OutGrayHaze out(client, current, c.dc, &settings);
    out.MakeClipWindow();
    EXPECT_FALSE(out.Do());
    EXPECT_EQ(c.at(0, 0), image);
    EXPECT_EQ(c.at(25, 15), image);
  }
  // Without "Msimg32.dll" (or its "AlphaBlend") no haze is drawn.
  for (bool module : {true, false}) {
    win32::clearHidden();
    if (module) win32::hideModule("Msimg32.dll");
    else win32::hideExport("Msimg32.dll", "AlphaBlend");
    DibCanvas c(40, 30, image);
    SDKPreviewColorsC on;
    InGrayHaze in(client, other, c.dc, &on, 0);
    EXPECT_FALSE(in.HasAlphaBlend());
    EXPECT_FALSE(in.CheckNeeds());
    OutGrayHaze out(client, current, c.dc, &on);
    out.MakeClipWindow();
    EXPECT_FALSE(out.Do());
    EXPECT_EQ(c.at(0, 0), image);
    EXPECT_EQ(c.at(25, 15), image);
  }
}

}  // namespace
