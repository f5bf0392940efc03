// The preview image window's model on a driver of this process with the
// window and geometry tags: area rectangles, page and client pixels,
// storing with and without snapping, fitting settings areas, the zero
// divisors, hit zones, the next area and adding and deleting areas.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sdklib/driverbase.h"
#include "sdklib/previmg.h"
#include "sdklib/prevpaint.h"
#include "dibcanvas.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/ui/user.h"
#include "win32/ui/controls.h"
#include "win32/ui/picture.h"
#include "qorb/rtpagemem.h"
#include "sdklib/custctrl.h"
#include "prevdriver.h"
#include "testtags.h"

SDKDriverBaseC* CreateDriverObject() { return new SDKDriverBaseC; }

namespace {

using namespace prevtest;

// A model whose repaints and beeps are counted (the window's are passed on).
struct CountingPrevImgC : SDKPrevImgC {
  using SDKPrevImgC::SDKPrevImgC;
  void InvalidateAll() override {
    ++invalidated;
    SDKPrevImgC::InvalidateAll();
  }
  void Beep() override {
    ++beeps;
    SDKPrevImgC::Beep();
  }
  int invalidated = 0, beeps = 0;
};

struct PrevImgTest : ::testing::Test {
  AreaDriverC d;
  SDKPreviewDataC host;
  CountingPrevImgC img{&host, 425, 550};
  void SetUp() override {
    host.m_pDriver = &d;
    host.m_dwPageWidth = 850;  // Letter at 100 dots per inch
    host.m_dwPageLength = 1100;
  }
};

std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}
std::string Text(const std::vector<SDKRatC>& v) {
  std::string s;
  for (const SDKRatC& r : v) s += std::to_string(r.num) + "/" + std::to_string(r.den) + " ";
  return s;
}

TEST_F(PrevImgTest, AreaRectanglesAtSeveralResolutions) {
  struct Case {
    SDKRatC res;
    SDKRatC px, py, pw, pl;
    std::string rect;
  } cases[] = {
      {{100, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, "100,200,400,600"},
      {{300, 1}, {1, 2}, {1, 4}, {17, 2}, {11, 1}, "150,75,2700,3375"},
      {{200, 3}, {1, 3}, {1, 1}, {1, 7}, {5, 3}, "22,66,32,177"},  // 200/9 truncated; 200/21 rounded
  };
  for (const Case& c : cases) {
    d.xres.SetRational(0, c.res.num, c.res.den);
    d.yres.SetRational(0, c.res.num, c.res.den);
    d.SetArea(1, 0, c.px, c.py, c.pw, c.pl);
    d.window.SetLong(0, -1);  // the selection is put back afterwards
    RECT r;
    ASSERT_TRUE(img.GetAreaRect(1, 0, r));
    EXPECT_EQ(Text(r), c.rect);
    EXPECT_EQ(d.window.GetLong(0), -1);
  }
  // A resolution of 0 gives no area.
  d.xres.SetRational(0, 100, 0);
  RECT r;
  EXPECT_FALSE(img.GetAreaRect(1, 0, r) && img.PageToClient(r, r) && r.right > r.left)
      << "a resolution of 100/0 gives no area";
  d.xres.SetRational(0, 0, 1);
  ASSERT_TRUE(img.GetAreaRect(1, 0, r));
  EXPECT_EQ(r.left, r.right);  // no width at a resolution of 0
}

TEST_F(PrevImgTest, PageToClientAndBack) {
  RECT client;
  ASSERT_TRUE(img.PageToClient(RECT{100, 200, 401, 600}, client));
  EXPECT_EQ(Text(client), "50,100,201,300");  // (425 x 401 + 425) / 850
  RECT page;
  ASSERT_TRUE(img.ClientToPage(RECT{50, 100, 201, 300}, false, page));
  EXPECT_EQ(Text(page), "100,200,402,600");
  // Kept size, moved back inside the page.
  img.m_rcLastArea = RECT{0, 0, 300, 400};
  ASSERT_TRUE(img.ClientToPage(RECT{400, 500, 420, 540}, true, page));
  EXPECT_EQ(Text(page), "550,700,850,1100");
  ASSERT_TRUE(img.ClientToPage(RECT{-30, -5, 0, 0}, true, page));
  EXPECT_EQ(Text(page), "0,0,300,400");
  // A size beyond the page is the page.
  ASSERT_TRUE(img.ClientToPage(RECT{10, 10, 500, 600}, false, page));
  EXPECT_EQ(Text(page), "0,0,850,1100");
  // Zero page extent or client size: no conversion.
  host.m_dwPageWidth = 0;
  EXPECT_FALSE(img.PageToClient(RECT{1, 1, 2, 2}, client));
  EXPECT_FALSE(img.ClientToPage(RECT{1, 1, 2, 2}, false, page));
  host.m_dwPageWidth = 850;
  img.m_lClientHeight = 0;
  EXPECT_FALSE(img.PageToClient(RECT{1, 1, 2, 2}, client));
  EXPECT_FALSE(img.GetClientRect(1, 0, client));
}

TEST_F(PrevImgTest, StoringWithAndWithoutSnapping) {
  struct Case {
    int32_t snap, units;
    RECT page;
    std::string stored;
  } cases[] = {
      // Exact: (Xd x left) / Xn, reduced.
      {0, 1, {105, 210, 405, 630}, "21/20 21/10 3/1 21/5 "},
      {1, 0, {105, 210, 405, 630}, "21/20 21/10 3/1 21/5 "},
      // Eighths of an inch: round(105 x 8 / 100) = 8 -> 1/1; round(300 x 8 / 100) = 24.
      {1, 1, {105, 210, 405, 630}, "1/1 17/8 3/1 17/4 "},
      // Millimetres over 254: 266.7 -> 267 -> 260, 533.4 -> 530; size 762 + 9 -> 770.
      {1, 2, {105, 210, 405, 630}, "130/127 265/127 385/127 535/127 "},
      // 72nds: 105 x 72 / 100 = 75 (truncated); sizes (300 x 72 - 1) / 100 + 1 = 216, 303.
      {1, 3, {105, 210, 405, 630}, "25/24 151/72 3/1 101/24 "},
      // Units 7 with snapping: exact.
      {1, 7, {105, 210, 405, 630}, "21/20 21/10 3/1 21/5 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.snap) + " units " + std::to_string(c.units));
    d.snap.SetLong(0, c.snap);
    d.units.SetLong(0, c.units);
    ASSERT_TRUE(img.StoreAreaRect(c.page, 1, 0, 1));
    EXPECT_EQ(Text(d.Area(1, 0)), c.stored);
  }
  // Nothing is stored with a zero resolution.
  d.xres.SetRational(0, 0, 1);
  d.snap.SetLong(0, 0);
  EXPECT_FALSE(img.StoreAreaRect(RECT{0, 0, 10, 10}, 1, 0, 1));
}

TEST_F(PrevImgTest, SettingsAreasFitIntoAShrunkScanArea) {
  d.SetArea(1, 0, {0, 1}, {0, 1}, {4, 1}, {4, 1});
  d.window.SetLong(0, 1);
  d.subCount.SetLong(0, 2);
  d.SetArea(1, 1, {1, 1}, {1, 1}, {2, 1}, {2, 1});
  d.SetArea(1, 2, {3, 1}, {0, 1}, {1, 1}, {1, 1});
  // Without snapping: sizes capped, positions moved back inside.
  ASSERT_TRUE(img.StoreAreaRect(RECT{0, 0, 250, 150}, 1, 0, 1));
  EXPECT_EQ(Text(d.Area(1, 0)), "0/1 0/1 5/2 3/2 ");
  EXPECT_EQ(Text(d.Area(1, 1)), "1/2 0/1 2/1 3/2 ");
  EXPECT_EQ(Text(d.Area(1, 2)), "3/2 0/1 1/1 1/1 ");
  // With snapping in eighths: clamped into the area, at least 20 pixels.
  d.SetArea(1, 1, {1, 1}, {1, 1}, {2, 1}, {2, 1});
  d.SetArea(1, 2, {3, 1}, {0, 1}, {1, 1}, {1, 1});
  d.snap.SetLong(0, 1);
  d.units.SetLong(0, 1);
  ASSERT_TRUE(img.StoreAreaRect(RECT{0, 0, 250, 150}, 1, 0, 1));
  EXPECT_EQ(Text(d.Area(1, 1)), "1/1 1/1 3/2 1/2 ");   // (100,100)-(250,150)
  EXPECT_EQ(Text(d.Area(1, 2)), "9/4 0/1 1/4 1/1 ");   // left 230 = 250 - 20, right 250
}

TEST(HitZones, HandlesAndBorders) {
  const RECT r{100, 100, 200, 160};  // mx 150, my 130
  struct Case {
    int32_t x, y;
    uint32_t handle, border;
  } cases[] = {
      {98, 98, SDK_HIT_TOPLEFT, 0},        {103, 102, SDK_HIT_TOPLEFT, SDK_HIT_BORDER_TOP},
      {104, 102, 0, SDK_HIT_BORDER_TOP},   {104, 103, 0, 0},   {201, 98, SDK_HIT_TOPRIGHT, 0},
      {196, 157, SDK_HIT_BOTTOMRIGHT, SDK_HIT_BORDER_BOTTOM},
      {99, 161, SDK_HIT_BOTTOMLEFT, 0},    {147, 99, SDK_HIT_TOP, 0},
      {152, 158, SDK_HIT_BOTTOM, SDK_HIT_BORDER_BOTTOM},
      {101, 127, SDK_HIT_LEFT, SDK_HIT_BORDER_LEFT}, {199, 132, SDK_HIT_RIGHT, SDK_HIT_BORDER_RIGHT},
      {102, 120, 0, SDK_HIT_BORDER_LEFT},  {197, 120, 0, SDK_HIT_BORDER_RIGHT},
      {150, 130, 0, 0},                    {153, 99, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SDKHitHandle(r, c.x, c.y), c.handle) << c.x << "," << c.y;
    EXPECT_EQ(SDKHitBorder(r, c.x, c.y), c.border) << c.x << "," << c.y;
  }
}

TEST_F(PrevImgTest, HitTestOrderAndTheSmallestArea) {
  // Front 1 (current) and 2, back -1; client = half the page pixels.
  d.front.SetLong(0, 2);
  d.back.SetLong(0, 1);
  d.SetArea(1, 0, {1, 1}, {1, 1}, {4, 1}, {4, 1});      // client (50,50)-(250,250)
  d.SetArea(2, 0, {2, 1}, {2, 1}, {1, 1}, {1, 1});      // (100,100)-(150,150), inside area 1
  d.SetArea(-1, 0, {6, 1}, {6, 1}, {2, 1}, {2, 1});     // (300,300)-(400,400)
  d.window.SetLong(0, 1);
  d.subCount.SetLong(0, 1);
  d.SetArea(1, 1, {1, 1}, {2, 1}, {1, 1}, {1, 1});      // (100,150)-(150,200) after the offset
  uint32_t flags;
  RECT hit;
  int32_t sub;
  EXPECT_EQ(img.HitTest(49, 49, flags, hit, sub), 1);
  EXPECT_EQ(flags, SDK_HIT_TOPLEFT | 0x3);
  EXPECT_EQ(img.HitTest(150, 51, flags, hit, sub), 1);
  EXPECT_EQ(flags, SDK_HIT_TOP | 0x3);
  EXPECT_EQ(img.HitTest(80, 51, flags, hit, sub), 1);
  EXPECT_EQ(flags, SDK_HIT_BORDER_TOP | 0x3);
  // Area 2's border, then the settings area's border, then inside.
  EXPECT_EQ(img.HitTest(120, 101, flags, hit, sub), 2);
  EXPECT_EQ(flags, SDK_HIT_BORDER_TOP | 0x1);
  EXPECT_EQ(Text(hit), "100,100,150,150");
  EXPECT_EQ(img.HitTest(120, 198, flags, hit, sub), 1);
  EXPECT_EQ(flags, SDK_HIT_BORDER_BOTTOM | 0xA);
  EXPECT_EQ(sub, 1);
  EXPECT_EQ(img.HitTest(200, 200, flags, hit, sub), 1);
  EXPECT_EQ(flags, 0x3u);
  // Outside the current area: the back area holding the point.
  EXPECT_EQ(img.HitTest(350, 350, flags, hit, sub), -1);
  EXPECT_EQ(flags, 0x1u);
  EXPECT_EQ(img.HitTest(420, 20, flags, hit, sub), SDK_NO_AREA);
  // With the settings area current, its handles come before the borders.
  img.m_lCurrentSub = 1;
  EXPECT_EQ(img.HitTest(148, 198, flags, hit, sub), 1);
  EXPECT_EQ(flags, SDK_HIT_BOTTOMRIGHT | 0x1A);
  // In single-area mode only the current area counts.
  host.m_bSingleArea = 1;
  img.m_lCurrentSub = 0;
  EXPECT_EQ(img.HitTest(350, 350, flags, hit, sub), SDK_NO_AREA);
}

TEST_F(PrevImgTest, SelectNextWindowOverTheTable) {
  d.front.SetLong(0, 1);
  d.back.SetLong(0, 1);
  img.m_lCurrentArea = 1;
  img.SelectNextWindow(true, 2);  // Down
  EXPECT_EQ(img.m_lCurrentArea, -1);
  EXPECT_EQ(d.window.GetLong(0), -1);
  img.SelectNextWindow(true, 2);
  EXPECT_EQ(img.m_lCurrentArea, 1);
  img.SelectNextWindow(false, 2);  // Up
  EXPECT_EQ(img.m_lCurrentArea, -1);
  img.SelectNextWindow(false, 2);
  EXPECT_EQ(img.m_lCurrentArea, 1);
  // Two front areas, two back areas: the whole cycle each way.
  d.front.SetLong(0, 2);
  d.back.SetLong(0, 2);
  std::vector<int32_t> seen;
  for (int i = 0; i < 4; ++i) {
    img.SelectNextWindow(true, 2);
    seen.push_back(img.m_lCurrentArea);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{2, -1, -2, 1}));
  seen.clear();
  for (int i = 0; i < 4; ++i) {
    img.SelectNextWindow(false, 2);
    seen.push_back(img.m_lCurrentArea);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{-2, -1, 2, 1}));
  // Settings areas: Left/Right wrap within 1 .. c; Tab passes to the next scan area.
  d.window.SetLong(0, 1);
  d.subCount.SetLong(0, 2);
  img.SelectNextWindow(true, 1);
  EXPECT_EQ(img.m_lCurrentSub, 1);
  img.SelectNextWindow(true, 1);
  EXPECT_EQ(img.m_lCurrentSub, 2);
  img.SelectNextWindow(true, 1);
  EXPECT_EQ(img.m_lCurrentSub, 1);
  img.SelectNextWindow(false, 1);
  EXPECT_EQ(img.m_lCurrentSub, 2);
  EXPECT_EQ(d.subWindow.GetLong(0), 2);
  img.SelectNextWindow(true, 0);  // past the last settings area
  EXPECT_EQ(img.m_lCurrentArea, 2);
  EXPECT_EQ(img.m_lCurrentSub, 0);
  // Nothing while both sides are current.
  img.m_lCurrentArea = 0;
  img.SelectNextWindow(true, 2);
  EXPECT_EQ(img.m_lCurrentArea, 0);
}

TEST_F(PrevImgTest, AddingAndDeletingAreas) {
  d.SetArea(1, 0, {1, 1}, {1, 1}, {4, 1}, {4, 1});  // page (100,100)-(500,500)
  img.m_lCurrentArea = 1;
  // Balance: a back area while the back side has fewer areas than the
  // front, but the front side while there is no back area and more than
  // one front area.
  EXPECT_EQ(img.CanAddWindow(true), -1);
  // Insert: a front area 20 pixels inside the current one.
  EXPECT_EQ(img.AddWindow(), 1);
  EXPECT_EQ(img.m_lCurrentArea, 2);
  EXPECT_EQ(d.front.GetLong(0), 2);
  EXPECT_EQ(Text(d.Area(2, 0)), "6/5 6/5 18/5 18/5 ");
  EXPECT_EQ(img.AddWindow(), 0);  // the front count's last choice is 2
  EXPECT_EQ(img.CanAddWindow(true), 0);  // front side, full
  // Shift+Insert: a settings area 20 pixels inside, relative to its scan area.
  EXPECT_EQ(img.AddSubWindow(), 1);
  EXPECT_EQ(img.m_lCurrentSub, 1);
  d.window.SetLong(0, 2);
  EXPECT_EQ(d.subCount.GetLong(0), 1);
  EXPECT_EQ(Text(d.Area(2, 1)), "1/5 1/5 16/5 16/5 ");
  // Delete from the key removes the last settings area.
  d.window.SetLong(0, 2);
  EXPECT_TRUE(img.DeleteWindow(0, true));
  EXPECT_EQ(img.m_lCurrentSub, 0);
  d.window.SetLong(0, 2);
  EXPECT_EQ(d.subCount.GetLong(0), 0);
  // Deleting front area 1 of two (not the last) beeps.
  EXPECT_FALSE(img.DeleteWindow(1, false));
  EXPECT_EQ(img.beeps, 1);
  // The last front area goes; the one before becomes current.
  EXPECT_TRUE(img.DeleteWindow(2, false));
  EXPECT_EQ(d.front.GetLong(0), 1);
  EXPECT_EQ(img.m_lCurrentArea, 1);
  // The only front area (no back area) is reset to the whole page.
  EXPECT_TRUE(img.DeleteWindow(1, true));
  EXPECT_EQ(d.front.GetLong(0), 1);
  EXPECT_EQ(Text(d.Area(1, 0)), "0/1 0/1 17/2 11/1 ");
}

// --- Painting ------------------------------------------------------------------------

COLORREF Blend(COLORREF d, COLORREF s, int a) {
  auto part = [&](int shift) {
    const int sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
    return (sc * a + dc * (255 - a) + 127) / 255;
  };
  return RGB(part(0), part(8), part(16));
}

int32_t g_paintAnswer = 0;
std::vector<RECT> g_painted;
int32_t Painter(int32_t code, intptr_t address, intptr_t) {
  if (code == SDK_PAINT_PAINT) g_painted.push_back(reinterpret_cast<SDKPaintRecordC*>(address)->client);
  return code == SDK_PAINT_PAINT ? g_paintAnswer : 0;
}

struct PaintAreasTest : PrevImgTest {
  const COLORREF ws = GetSysColor(COLOR_APPWORKSPACE), haze = RGB(0xC0, 0xC0, 0xC0);
  void SetUp() override {
    PrevImgTest::SetUp();
    d.front.SetLong(0, 2);
    d.SetArea(1, 0, {1, 1}, {1, 1}, {4, 1}, {4, 1});  // client (50,50)-(250,250)
    d.SetArea(2, 0, {6, 1}, {1, 1}, {2, 1}, {2, 1});  // client (300,50)-(400,150)
    d.window.SetLong(0, 1);
    d.subCount.SetLong(0, 1);
    d.SetArea(1, 1, {1, 1}, {1, 1}, {1, 1}, {1, 1});  // client (100,100)-(150,150)
    d.window.SetLong(0, 1);
    d.subWindow.SetLong(0, 0);
    img.m_lCurrentArea = 1;
  }
  void TearDown() override { win32::clearHidden(); }
};

TEST_F(PaintAreasTest, FramesHandlesSettingsAreasAndTheHaze) {
  DibCanvas c(425, 550, RGB(1, 1, 1));
  const RECT all{0, 0, 425, 550};
  img.Paint(c.dc, all);
  EXPECT_EQ(c.at(150, 200), ws);                               // the current area
  EXPECT_EQ(c.at(10, 400), Blend(ws, haze, 128));              // outside: dimmed once
  EXPECT_EQ(c.at(350, 100), Blend(Blend(ws, haze, 144), haze, 128));  // another area: twice
  EXPECT_EQ(c.at(51, 200), RGB(0xC0, 0xC0, 0xC0));             // the current frame
  EXPECT_EQ(c.at(52, 52), RGB(0x40, 0x40, 0x40));              // a handle
  EXPECT_EQ(c.at(150, 248), RGB(0x40, 0x40, 0x40));            // the bottom middle handle
  EXPECT_EQ(c.at(101, 125), RGB(0x00, 0x80, 0xFF));            // the settings area's frame
  EXPECT_EQ(c.at(125, 125), ws);
  // The selection is as it was.
  EXPECT_EQ(d.window.GetLong(0), 1);
  EXPECT_EQ(d.subWindow.GetLong(0), 0);
}

TEST_F(PaintAreasTest, TheBackgroundThroughThePaintCallback) {
  d.m_pPaintCallback = &Painter;
  g_painted.clear();
  g_paintAnswer = 0;
  DibCanvas c(425, 550, RGB(1, 2, 3));
  img.Paint(c.dc, RECT{0, 0, 425, 550});
  ASSERT_EQ(g_painted.size(), 1u);
  EXPECT_EQ(g_painted[0].right, 425);
  EXPECT_EQ(c.at(150, 200), RGB(1, 2, 3));  // painted by the callback (here: left as it was)
  // A callback that painted nothing: gray.
  g_paintAnswer = 1;
  DibCanvas g(425, 550, RGB(1, 2, 3));
  img.Paint(g.dc, RECT{0, 0, 425, 550});
  EXPECT_EQ(g.at(150, 200), RGB(128, 128, 128));
  d.m_pPaintCallback = nullptr;
}

TEST_F(PaintAreasTest, NoHazeSwitchedOffOrWithoutAlphaBlend) {
  d.SetHazeSettings(1, 0, 128, 144, 16);  // inner haze off
  {
    DibCanvas c(425, 550, RGB(1, 1, 1));
    img.Paint(c.dc, RECT{0, 0, 425, 550});
    EXPECT_EQ(c.at(350, 100), Blend(ws, haze, 128));
  }
  d.SetHazeSettings(1, 1, 128, 144, 16);
  win32::hideModule("Msimg32.dll");
  {
    DibCanvas c(425, 550, RGB(1, 1, 1));
    img.Paint(c.dc, RECT{0, 0, 425, 550});
    EXPECT_EQ(c.at(10, 400), ws);
    EXPECT_EQ(c.at(350, 100), ws);
  }
}

TEST_F(PaintAreasTest, LabelsAndTheCrosshair) {
  EXPECT_EQ(img.AreaLabel(1), "F 0");
  EXPECT_EQ(img.AreaLabel(2), "Second");
  EXPECT_EQ(img.AreaLabel(-1), "B 0");
  EXPECT_EQ(img.AreaLabel(-2), "B 1");
  // Colour picking: the crosshair alone, held inside the window.
  img.m_lMode = 7;
  img.m_lCrossX = 1000;
  img.m_lCrossY = -5;
  DibCanvas c(425, 550, RGB(1, 1, 1));
  img.Paint(c.dc, RECT{0, 0, 425, 550});
  EXPECT_EQ(img.m_lCrossX, 424);
  EXPECT_EQ(img.m_lCrossY, 1);
  // s = 425: gap 5, arm 21.
  const COLORREF cross = RGB(0x00, 0x80, 0xFF);
  EXPECT_EQ(c.at(424 - 10, 1), cross);
  EXPECT_EQ(c.at(424 - 3, 1), ws);
  EXPECT_EQ(c.at(424, 1 + 10), cross);
  EXPECT_EQ(c.at(52, 52), ws);  // no areas
}

TEST_F(PaintAreasTest, BothSidesHideFrontAreaOneAndFlag8000HidesAll) {
  // Both sides current: front area 1 is not drawn on its own, nor back area
  // -1 where it is area 0's rectangle. What is drawn shows in the inner
  // haze, darker by 16 for each other area drawn before.
  d.back.SetLong(0, 2);
  const std::vector<SDKRatC> both = d.Area(0, 0);
  d.SetArea(-1, 0, both[0], both[1], both[2], both[3]);
  d.SetArea(-2, 0, {1, 1}, {6, 1}, {2, 1}, {2, 1});  // client (50,300)-(150,400)
  d.window.SetLong(0, 0);
  d.subWindow.SetLong(0, 0);
  img.m_lCurrentArea = 0;
  img.m_lCurrentSub = 0;
  RECT zero{};
  ASSERT_TRUE(img.GetClientRect(0, 0, zero));
  const int zx = (zero.left + zero.right) / 2, zy = (zero.top + zero.bottom) / 2;
  {
    DibCanvas c(425, 550, RGB(1, 1, 1));
    img.Paint(c.dc, RECT{0, 0, 425, 550});
    EXPECT_EQ(c.at(zx, zy + 40), ws);                                    // area 0, current
    EXPECT_EQ(c.at(350, 100), Blend(Blend(ws, haze, 144), haze, 128));  // area 2: the first other
    EXPECT_EQ(c.at(100, 350), Blend(Blend(ws, haze, 160), haze, 128));  // area -2: the second
  }
  // Back area -1 apart from area 0 is drawn (before -2).
  d.SetArea(-1, 0, {6, 1}, {6, 1}, {2, 1}, {2, 1});  // client (300,300)-(400,400)
  d.window.SetLong(0, 0);
  {
    DibCanvas c(425, 550, RGB(1, 1, 1));
    img.Paint(c.dc, RECT{0, 0, 425, 550});
    EXPECT_EQ(c.at(350, 350), Blend(Blend(ws, haze, 160), haze, 128));
    EXPECT_EQ(c.at(100, 350), Blend(Blend(ws, haze, 176), haze, 128));
  }
  // Bit 0x8000 of the dialog flags: no frames, handles or haze at all, and
  // no sizing cursor.
  d.m_lDialogFlags = 0x8000;
  {
    DibCanvas c(425, 550, RGB(1, 1, 1));
    img.Paint(c.dc, RECT{0, 0, 425, 550});
    EXPECT_EQ(c.at(51, 200), ws);
    EXPECT_EQ(c.at(52, 52), ws);
    EXPECT_EQ(c.at(10, 400), ws);
  }
  img.SetCursorFor(SDK_HIT_TOPLEFT);
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));
  d.m_lDialogFlags = 0;
  img.SetCursorFor(SDK_HIT_TOPLEFT);
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_SIZENWSE));
}

TEST_F(PaintAreasTest, TagErrorsInHitTestsAndPaintingShowVyxErrBoxes) {
  win32::resetMessageBoxes();
  d.front.m_lThrow = -4402;
  uint32_t flags = 0;
  RECT hit{};
  int32_t sub = 0;
  EXPECT_EQ(img.HitTest(150, 200, flags, hit, sub), SDK_NO_AREA);
  DibCanvas c(425, 550, RGB(1, 1, 1));
  img.Paint(c.dc, RECT{0, 0, 425, 550});
  d.front.m_lThrow = 0;
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "VyxErr: Error ffffeece");
  EXPECT_EQ(boxes[0].caption, "hitTest");
  EXPECT_EQ(boxes[1].text, "VyxErr: Error ffffeece");
  EXPECT_EQ(boxes[1].caption, "paintWindows");
  // The selection is back as it was.
  EXPECT_EQ(d.window.GetLong(0), 1);
}

// An error of the settings areas' border test is shown with its own caption
// and counts as no hit there: the hit test goes on and finds the scan area.
TEST_F(PaintAreasTest, ASettingsAreaBorderErrorLetsTheHitTestGoOn) {
  win32::resetMessageBoxes();
  d.subCount.m_lThrow = -4402;
  uint32_t flags = 0;
  RECT hit{};
  int32_t sub = 0;
  const int32_t area = img.HitTest(150, 200, flags, hit, sub);
  d.subCount.m_lThrow = 0;
  EXPECT_EQ(area, 1);
  EXPECT_EQ(flags & (SDK_HIT_AREA | SDK_HIT_CURRENT), SDK_HIT_AREA | SDK_HIT_CURRENT);
  EXPECT_EQ(hit.left, 50);
  EXPECT_EQ(hit.bottom, 250);
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "VyxErr: Error ffffeece");
  EXPECT_EQ(boxes[0].caption, "hitTestSubWindowBorder");
  EXPECT_EQ(d.window.GetLong(0), 1);
}

// --- The window with scripted mouse input ------------------------------------------------


std::vector<int32_t> g_calls;
int32_t g_attach = 0;
int32_t Recording(int32_t code, intptr_t, intptr_t user) {
  EXPECT_EQ(user, 42);
  g_calls.push_back(code);
  return code == SDK_PAINT_ATTACH ? g_attach : 0;
}

struct WindowTest : PaintAreasTest {
  HWND window = nullptr;
  void SetUp() override {
    PaintAreasTest::SetUp();
    d.back.SetLong(0, 1);
    d.SetArea(-1, 0, {1, 1}, {6, 1}, {2, 1}, {2, 1});  // client (50,300)-(150,400)
    d.window.SetLong(0, 1);
    d.subCount.SetLong(0, 0);
    d.window.SetLong(0, 1);
    SDKRegisterControlClass("SDKPrevImg", true);
    window = CreateWindowExA(0, "SDKPrevImg", "", WS_POPUP | WS_VISIBLE, 0, 0, 425, 550, nullptr, nullptr, nullptr, &img);
    ASSERT_NE(window, nullptr);
    win32::resetSoundRecord();
  }
  void TearDown() override {
    if (window) DestroyWindow(window);
    SDKRegisterControlClass("SDKPrevImg", false);
    PaintAreasTest::TearDown();
  }
  void Send(UINT message, int x, int y, WPARAM keys) { SendMessageA(window, message, keys, MAKELPARAM(x, y)); }
  std::string Client(int32_t area) {
    RECT r{};
    img.GetClientRect(area, 0, r);
    return Text(r);
  }
};

TEST_F(WindowTest, APressSelectsAnotherAreaAndAMoveDragsIt) {
  EXPECT_EQ(img.m_lCurrentArea, 1);
  Send(WM_LBUTTONDOWN, 350, 100, MK_LBUTTON);  // inside front area 2
  EXPECT_EQ(img.m_lCurrentArea, 2);
  EXPECT_EQ(d.window.GetLong(0), 2);
  EXPECT_EQ(img.m_lMode, 0);  // no drag yet
  EXPECT_EQ(Client(2), "300,50,400,150");
  // A move with the button held begins the move, the next one moves.
  Send(WM_MOUSEMOVE, 352, 102, MK_LBUTTON);
  EXPECT_EQ(img.m_lMode, 1);
  Send(WM_MOUSEMOVE, 322, 132, MK_LBUTTON);
  EXPECT_EQ(Client(2), "270,80,370,180");
  // The area stays inside the window.
  Send(WM_MOUSEMOVE, 500, -40, MK_LBUTTON);
  EXPECT_EQ(Client(2), "325,0,425,100");
  Send(WM_LBUTTONUP, 500, -40, 0);
  UpdateWindow(window);  // the repaint ends the drag
  EXPECT_EQ(img.m_lMode, 0);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowTest, AResizeKeepsEightPixelsBetweenOppositeEdges) {
  // The bottom-right handle of area 1 (client (50,50)-(250,250)).
  Send(WM_LBUTTONDOWN, 248, 248, MK_LBUTTON);
  EXPECT_EQ(img.m_lMode, 2);
  Send(WM_MOUSEMOVE, 300, 280, MK_LBUTTON);
  EXPECT_EQ(Client(1), "50,50,300,280");
  Send(WM_MOUSEMOVE, 10, 10, MK_LBUTTON);
  EXPECT_EQ(Client(1), "50,50,58,58");
  Send(WM_LBUTTONUP, 10, 10, 0);
  UpdateWindow(window);
  EXPECT_EQ(img.m_lMode, 0);
  // The top-left handle: the right and bottom edges stay.
  Send(WM_LBUTTONDOWN, 49, 49, MK_LBUTTON);
  Send(WM_MOUSEMOVE, 100, 100, MK_LBUTTON);
  EXPECT_EQ(Client(1), "50,50,58,58");
  Send(WM_MOUSEMOVE, 20, 30, MK_LBUTTON);
  EXPECT_EQ(Client(1), "20,30,58,58");
  Send(WM_LBUTTONUP, 20, 30, 0);
  UpdateWindow(window);
}

TEST_F(WindowTest, ShiftDrawsANewAreaOrBeeps) {
  // Front 2, back 1: the balance gives the back side.
  d.front.SetLong(0, 2);
  Send(WM_LBUTTONDOWN, 300, 300, MK_LBUTTON | MK_SHIFT);
  EXPECT_EQ(img.m_lMode, 3);
  Send(WM_MOUSEMOVE, 360, 400, MK_LBUTTON | MK_SHIFT);
  Send(WM_LBUTTONUP, 360, 400, MK_SHIFT);
  UpdateWindow(window);
  EXPECT_EQ(img.m_lMode, 0);
  EXPECT_EQ(d.back.GetLong(0), 2);
  EXPECT_EQ(img.m_lCurrentArea, -2);
  EXPECT_EQ(Client(-2), "300,300,360,400");
  // Both sides full: a beep, no drag.
  Send(WM_LBUTTONDOWN, 20, 20, MK_LBUTTON | MK_SHIFT);
  EXPECT_EQ(img.m_lMode, 0);
  EXPECT_EQ(img.beeps, 1);
  const auto sounds = win32::soundRecord();
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_TRUE(sounds[0].beep);
}

TEST_F(WindowTest, ADragRepaintsOtherAreasThatTagsMoved) {
  d.m_pXPositionTag = &d.xpix;
  d.m_pYPositionTag = &d.ypix;
  d.m_pImageWidthTag = &d.wpix;
  d.m_pImageLengthTag = &d.lpix;
  // Area 2 in page pixels as its inches give it at 100 dots per inch.
  d.window.SetLong(0, 2);
  d.xpix.SetLong(0, 600);
  d.ypix.SetLong(0, 100);
  d.wpix.SetLong(0, 200);
  d.lpix.SetLong(0, 200);
  d.window.SetLong(0, 1);
  Send(WM_LBUTTONDOWN, 150, 200, MK_LBUTTON);  // inside the current area 1: a move begins
  ASSERT_EQ(img.m_lMode, 1);
  ValidateRect(window, nullptr);
  // A step that does not move area 1 repaints nothing ...
  Send(WM_MOUSEMOVE, 150, 200, MK_LBUTTON);
  EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE));
  // ... unless a tag moved another area meanwhile: that area's part is repainted.
  d.window.SetLong(0, 2);
  d.xpix.SetLong(0, 612);
  d.window.SetLong(0, 1);
  Send(WM_MOUSEMOVE, 150, 200, MK_LBUTTON);
  RECT r{};
  ASSERT_TRUE(GetUpdateRect(window, &r, FALSE));
  EXPECT_EQ(Text(r), "296,46,404,154");  // area 2, client (300,50)-(400,150), with its frame
  ValidateRect(window, nullptr);
  Send(WM_MOUSEMOVE, 150, 200, MK_LBUTTON);
  EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE));
  Send(WM_LBUTTONUP, 150, 200, 0);
  d.m_pXPositionTag = d.m_pYPositionTag = d.m_pImageWidthTag = d.m_pImageLengthTag = nullptr;
}

TEST_F(WindowTest, TheLabelFontIsMSSansSerif8WithoutAWindowFont) {
  ASSERT_NE(img.m_hLabelFont, nullptr);
  EXPECT_TRUE(img.m_bOwnLabelFont);
  LOGFONTA font{};
  ASSERT_TRUE(GetObjectA(img.m_hLabelFont, sizeof font, &font));
  EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
  EXPECT_EQ(font.lfHeight, -(8 * 96 + 36) / 72);  // 8 points at 96 dots per inch
  EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
}

TEST_F(WindowTest, CtrlOnTheOtherSidesFirstAreaSelectsBothSides) {
  Send(WM_LBUTTONDOWN, 100, 350, MK_LBUTTON | MK_CONTROL);  // back area -1
  EXPECT_EQ(img.m_lCurrentArea, 0);
  EXPECT_EQ(d.window.GetLong(0), 0);
  // From both sides Ctrl does nothing more.
  Send(WM_LBUTTONDOWN, 350, 100, MK_LBUTTON | MK_CONTROL);
  EXPECT_EQ(img.m_lCurrentArea, 0);
}

TEST_F(WindowTest, ThePaintCallbackIsAttachedAndDetached) {
  DestroyWindow(window);
  g_calls.clear();
  g_attach = 0;
  d.m_pPaintCallback = &Recording;
  host.m_lUserValue = 42;
  window = CreateWindowExA(0, "SDKPrevImg", "", WS_POPUP, 0, 0, 425, 550, nullptr, nullptr, nullptr, &img);
  ASSERT_NE(window, nullptr);
  DestroyWindow(window);
  window = nullptr;
  ASSERT_GE(g_calls.size(), 2u);
  EXPECT_EQ(g_calls.front(), 1);
  EXPECT_EQ(g_calls.back(), 2);
  // A negative answer to the attach: the driver forgets the callback.
  g_attach = -1;
  window = CreateWindowExA(0, "SDKPrevImg", "", WS_POPUP, 0, 0, 425, 550, nullptr, nullptr, nullptr, &img);
  EXPECT_EQ(d.m_pPaintCallback, nullptr);
}

TEST_F(WindowTest, APictureOfTwoAreasASettingsAreaAndTheHaze) {
  // A page of 850 x 1100 gray pixels (a diagonal ramp) through the kit's
  // paint callback, halved to the window.
  const int32_t page =
      NewGrayPage([](int x, int y) { return static_cast<uint8_t>(((x + y) / 8) % 2 ? 230 : 200 - (x + y) / 16); });
  ASSERT_NE(page, 0);
  DestroyWindow(window);
  host.m_lUserValue = page;
  d.m_pPaintCallback = &SDKPreviewPaintCallback;
  d.window.SetLong(0, 1);
  d.subCount.SetLong(0, 1);
  d.SetArea(1, 1, {1, 1}, {1, 1}, {3, 2}, {1, 1});
  d.window.SetLong(0, 1);
  d.subWindow.SetLong(0, 0);
  window = CreateWindowExA(0, "SDKPrevImg", "", WS_POPUP | WS_VISIBLE, 0, 0, 425, 550, nullptr, nullptr, nullptr, &img);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(SDKPreviewPaintCallback(4096 << 16 | SDK_PAINT_SETTAG, VyxpRational(1, 2, 1), page), 0);
  img.m_lCurrentSub = 1;
  const auto path = std::filesystem::current_path() / "sdkpreview_window.png";
  ASSERT_TRUE(win32::ui::saveWindowPicture(window, path.string()));
  EXPECT_GT(std::filesystem::file_size(path), 0u);
  DestroyWindow(window);
  window = nullptr;
  d.m_pPaintCallback = nullptr;
  EXPECT_EQ(VyxpPageFree(page), 0);
}

// --- Colour picking and the magnified view ------------------------------------------------

// A paint callback of an application: resolution 100/1, the view ratio
// 2/1 (numerator high), view offsets 3 and 4, and the colour of a page
// pixel made from its position.
std::vector<std::pair<int32_t, intptr_t>> g_sets;
int32_t Picker(int32_t code, intptr_t address, intptr_t) {
  const int32_t kind = code & 0xFFFF, tag = static_cast<int32_t>(static_cast<uint32_t>(code) >> 16);
  auto* out = reinterpret_cast<int32_t*>(address);
  if (kind == SDK_PAINT_GETTAG) {
    switch (tag) {
      case 282: case 283: out[0] = 100; out[1] = 1; return 0;
      case 286: *out = 3; return 0;
      case 287: *out = 4; return 0;
      case 4096: *out = 2 << 16 | 1; return 0;
      case 256: *out = 850; return 0;
      case 257: *out = 1100; return 0;
      default: return -4502;
    }
  }
  if (kind == SDK_PAINT_SETTAG) g_sets.push_back({tag, address});
  if (kind == SDK_PAINT_PICK) {
    auto* record = reinterpret_cast<SDKPickRecordC*>(address);
    record->colour = static_cast<uint32_t>(record->x & 0xFF) | static_cast<uint32_t>(record->y & 0xFF) << 8 | 7u << 16;
  }
  return 0;
}

struct PickTest : WindowTest {
  void SetUp() override {
    WindowTest::SetUp();
    d.m_pPaintCallback = &Picker;
    host.m_lUserValue = 9;
    host.m_XResolution = SDKRatC(100, 1);
    host.m_bRulers = 1;
  }
  void TearDown() override {
    if (window) DestroyWindow(window);
    window = nullptr;
    d.m_pPaintCallback = nullptr;
    WindowTest::TearDown();
  }
  std::vector<int32_t> Picked() { return {d.red.GetLong(0), d.green.GetLong(0), d.blue.GetLong(0)}; }
};

TEST_F(PickTest, EnterPickLeaveKeepingOrRestoring) {
  d.picking.SetLong(0, 0);
  img.EnterColorPick();
  EXPECT_EQ(img.m_lMode, 7);
  EXPECT_EQ(d.picking.GetLong(0), 1);
  EXPECT_EQ(d.m_lPreviewMarker, 3);  // from 5814
  EXPECT_EQ(host.m_bRulers, 0);
  // A move picks: ((10 + 3) x 2, (20 + 4) x 2) = (26, 48).
  Send(WM_MOUSEMOVE, 10, 20, 0);
  EXPECT_EQ(Picked(), (std::vector<int32_t>{26, 48, 7}));
  EXPECT_EQ(img.m_lCrossX, 10);
  // The left button's release picks there and keeps it.
  d.zoom.SetLong(0, 5);
  Send(WM_LBUTTONUP, 30, 40, 0);
  EXPECT_EQ(Picked(), (std::vector<int32_t>{66, 88, 7}));
  EXPECT_EQ(img.m_lMode, 0);
  EXPECT_EQ(d.m_lPreviewMarker, SDK_PREVIEW_UNSET);
  EXPECT_EQ(d.zoom.GetLong(0), 0);
  EXPECT_EQ(host.m_bRulers, 1);
  EXPECT_EQ(d.picking.GetLong(0), 1);  // kept with the colour
  // Again; the right button's release restores 5856 to 5858 and 5813.
  d.picking.SetLong(0, 0);
  img.EnterColorPick();
  Send(WM_MOUSEMOVE, 1, 1, 0);
  EXPECT_EQ(Picked(), (std::vector<int32_t>{8, 10, 7}));
  d.zoom.SetLong(0, 5);
  Send(WM_RBUTTONUP, 1, 1, 0);
  EXPECT_EQ(Picked(), (std::vector<int32_t>{66, 88, 7}));
  EXPECT_EQ(d.picking.GetLong(0), 0);
  EXPECT_EQ(d.zoom.GetLong(0), 0);
  // Space keeps; an arrow moves the crosshair and picks.
  img.EnterColorPick();
  img.m_lCrossX = 5;
  img.m_lCrossY = 5;
  img.OnArrowKey(VK_RIGHT);
  EXPECT_EQ(Picked(), (std::vector<int32_t>{18, 18, 7}));
  img.OnSpaceKey();
  EXPECT_EQ(img.m_lMode, 0);
  EXPECT_EQ(Picked(), (std::vector<int32_t>{18, 18, 7}));
  // Entering twice does nothing the second time; leaving when not picking neither.
  img.EnterColorPick();
  d.pickLevel.SetLong(0, 8);
  img.EnterColorPick();
  EXPECT_EQ(d.m_lPreviewMarker, 3);
  img.LeaveColorPick(true);
  img.LeaveColorPick(false);
  EXPECT_EQ(Picked(), (std::vector<int32_t>{18, 18, 7}));
}

TEST_F(PickTest, PickingNeedsACallbackAndAPage) {
  EXPECT_EQ(img.PickColorAt(1, 1), 0);
  host.m_lUserValue = 0;
  EXPECT_EQ(img.PickColorAt(1, 1), -4433);
  host.m_lUserValue = 9;
  d.m_pPaintCallback = nullptr;
  EXPECT_EQ(img.PickColorAt(1, 1), -4433);
  // The kit's callback answers no pick.
  d.m_pPaintCallback = &SDKPreviewPaintCallback;
  EXPECT_EQ(img.PickColorAt(1, 1), -4433);
}

TEST_F(PickTest, TheViewFromTheZoomLevel) {
  // Client 425 wide, host and page at 100/1: base = 425.
  g_sets.clear();
  d.zoom.SetLong(0, 0);
  img.UpdateView();
  EXPECT_EQ(img.m_lMagnification, 425);
  auto value = [](int32_t tag) {
    intptr_t v = -99;
    for (auto [t, x] : g_sets)
      if (t == tag) v = x;
    return v;
  };
  // The whole page in view: offsets 0, both bars at 1.
  EXPECT_EQ(value(286), 0);
  EXPECT_EQ(value(287), 0);
  EXPECT_EQ(value(4098), 4);
  EXPECT_EQ(value(4099), 1);
  EXPECT_EQ(value(4096), static_cast<intptr_t>(PackRatio16(425, 850)));
  EXPECT_EQ(GetScrollPos(window, SB_HORZ), 1);
  // Zoom level 2: m = base + 2 x base / 2 = 850, page 50: the offsets follow the bars.
  d.zoom.SetLong(0, 2);
  SetScrollPos(window, SB_HORZ, 51, FALSE);
  img.UpdateView();
  EXPECT_EQ(img.m_lMagnification, 850);
  EXPECT_EQ(value(286), 425);  // (850 - 425) x 50 / 50 x 850 / 850
  // Beyond 32768 the magnification is held there; negative levels shrink.
  d.zoom.SetLong(0, 1000);
  img.UpdateView();
  EXPECT_EQ(img.m_lMagnification, 32768);
  d.zoom.SetLong(0, -2);
  img.UpdateView();
  // base / -2 / -2 (the scroll bars shown meanwhile narrowed the client area)
  EXPECT_EQ(img.m_lMagnification, img.m_lClientWidth / -2 / -2);
  EXPECT_LE(img.m_lClientWidth, 425);
}

TEST_F(WindowTest, UpdateScrollingAndCursors) {
  // Update takes the selection from the tags, except during a drag.
  d.window.SetLong(0, 2);
  img.Update();
  EXPECT_EQ(img.m_lCurrentArea, 2);
  img.m_lMode = 1;
  d.window.SetLong(0, -1);
  img.Update();
  EXPECT_EQ(img.m_lCurrentArea, 2);
  img.m_lMode = 0;
  // Scrolling sets the position and the driver's preview-changed flag.
  d.m_lPreviewChanged = 0;
  SendMessageA(window, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 40), 0);
  EXPECT_EQ(GetScrollPos(window, SB_HORZ), 40);
  EXPECT_EQ(d.m_lPreviewChanged, 1);
  SendMessageA(window, WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(GetScrollPos(window, SB_VERT), 100);
  SendMessageA(window, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(GetScrollPos(window, SB_VERT), 100);
  SendMessageA(window, WM_HSCROLL, SB_TOP, 0);
  SendMessageA(window, WM_HSCROLL, SB_LINEUP, 0);
  EXPECT_EQ(GetScrollPos(window, SB_HORZ), 1);  // the bar's range is 1 to 100
  // Cursors: a corner handle, a border, the inside, nothing.
  d.window.SetLong(0, 1);
  img.Update();
  Send(WM_MOUSEMOVE, 49, 49, 0);
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_SIZENWSE));
  Send(WM_MOUSEMOVE, 150, 51, 0);
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_SIZENS));
  Send(WM_MOUSEMOVE, 80, 51, 0);
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_UPARROW));
  Send(WM_MOUSEMOVE, 150, 150, 0);
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_SIZEALL));
  Send(WM_MOUSEMOVE, 410, 500, 0);
  EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));
}

TEST_F(WindowTest, MovingTheCurrentSettingsArea) {
  d.window.SetLong(0, 1);
  d.subCount.SetLong(0, 1);
  d.SetArea(1, 1, {1, 1}, {1, 1}, {1, 1}, {1, 1});  // client (100,100)-(150,150)
  d.window.SetLong(0, 1);
  d.subWindow.SetLong(0, 1);
  img.Update();
  EXPECT_EQ(img.m_lCurrentSub, 1);
  uint32_t flags;
  RECT hit;
  EXPECT_EQ(img.HitTestSubWindow(120, 120, flags, hit), 1);
  EXPECT_EQ(flags, 0x1Au);
  EXPECT_EQ(img.HitTestSubWindow(200, 200, flags, hit), -1);
  // A move with the button held over it moves it while it is painted.
  Send(WM_MOUSEMOVE, 120, 120, MK_LBUTTON);
  EXPECT_EQ(img.m_lMode, 4);
  UpdateWindow(window);  // the first step takes the grab offset
  Send(WM_MOUSEMOVE, 140, 110, MK_LBUTTON);
  UpdateWindow(window);
  RECT r;
  ASSERT_TRUE(img.GetClientRect(1, 1, r));
  EXPECT_EQ(Text(r), "120,90,170,140");
  // It stays inside its scan area (client (50,50)-(250,250)).
  Send(WM_MOUSEMOVE, 400, 0, MK_LBUTTON);
  UpdateWindow(window);
  ASSERT_TRUE(img.GetClientRect(1, 1, r));
  EXPECT_EQ(Text(r), "200,50,250,100");
  // A move without the button ends it.
  Send(WM_MOUSEMOVE, 10, 10, 0);
  EXPECT_EQ(img.m_lMode, 0);
}

}  // namespace
