// The pan window's geometry: the aspect fit of the client area when it is
// opened, and the view rectangle from the view's scale and scroll position
// (64-bit intermediates, truncated positions, sizes rounded half away from
// zero).
#include "pantest.h"

using namespace pantest;

namespace {

constexpr int32_t kOneToOne = 0x10001;

struct GeometryCase {
  const char* name;
  int32_t pageWidth, pageHeight;
  int32_t orientation;
  SIZE clientAsked;
  RECT viewArea;  // the view rectangle override [26]
  int32_t scaleX, scaleY;  // page memory's 4096 and 4097 (0x7FFFFFFF: not set)
  int32_t xPosition, yPosition;
  SIZE clientWanted;
  RECT viewRectWanted;
};

class Geometry : public PanTest {};

TEST_F(Geometry, ClientSizesAndViewRectangles) {
  const int32_t half = VyxpRational(50, 100, 1), quarter = VyxpRational(25, 100, 1);
  const GeometryCase cases[] = {
      // The larger client side becomes the page's longer side.
      {"portrait page at 100/100", 2560, 3300, 1, {200, 150}, {0, 0, 400, 300}, kOneToOne, 0x7FFFFFFF, 0, 0,
       {155, 200}, {0, 0, 24, 18}},
      {"fit to width", 2560, 3300, 1, {200, 150}, {0, 0, 400, 300}, 0, 0x7FFFFFFF, 0, 0, {155, 200}, {0, 0, 155, 116}},
      {"fit to height", 2560, 3300, 1, {200, 150}, {0, 0, 400, 300}, 3, 0x7FFFFFFF, 0, 0, {155, 200}, {0, 0, 266, 200}},
      // 300/3300 is smaller than 400/2560.
      {"fit to window", 2560, 3300, 1, {200, 150}, {0, 0, 400, 300}, 1, 0x7FFFFFFF, 0, 0, {155, 200}, {0, 0, 266, 200}},
      // Positions truncate: 155 x 1000 / 2560 = 60.5, 200 x 500 / 3300 = 30.3.
      {"scrolled at 1/1", 2560, 3300, 1, {200, 150}, {0, 0, 400, 300}, kOneToOne, 0x7FFFFFFF, 1000, 500, {155, 200},
       {60, 30, 84, 48}},
      // 400 x 100 / 50 = 800 -> 48.4; 300 x 100 / 25 = 1200 -> 72.7.
      {"stored scales", 2560, 3300, 1, {200, 150}, {0, 0, 400, 300}, half, quarter, 1000, 500, {155, 200},
       {121, 121, 169, 194}},
      // A quarter turn exchanges the page's sides.
      {"quarter turn", 2560, 3300, 2, {200, 150}, {0, 0, 400, 300}, kOneToOne, 0x7FFFFFFF, 0, 0, {200, 155},
       {0, 0, 24, 18}},
      // 405 x 200 / 2000 = 40.5 rounds away from zero; 15 x 200 / 2000 = 1.5 truncates.
      {"halves", 2000, 2000, 1, {150, 200}, {0, 0, 405, 300}, kOneToOne, 0x7FFFFFFF, 15, 0, {200, 200},
       {1, 0, 42, 30}},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!pan) {
      ASSERT_EQ(api.make(&pan), 0);
    }
    ASSERT_EQ(VyxpViewFree(memory), 0);
    ASSERT_EQ(VyxpViewNew(&memory, 1), 0);
    useSource(bilevelPage(c.pageWidth, c.pageHeight, nullptr));
    setting(274, c.orientation);
    setting(4096, c.scaleX);
    if (c.scaleY != 0x7FFFFFFF) {
      setting(4097, c.scaleY);
    }
    setting(286, c.xPosition);
    setting(287, c.yPosition);
    ASSERT_EQ(api.set(pan, 26, reinterpret_cast<intptr_t>(&c.viewArea)), 0);
    openInClientArea(c.clientAsked.cx, c.clientAsked.cy);
    EXPECT_EQ(pan->width, c.clientWanted.cx);
    EXPECT_EQ(pan->height, c.clientWanted.cy);
    const SIZE client = clientSize();
    EXPECT_EQ(client.cx, c.clientWanted.cx);
    EXPECT_EQ(client.cy, c.clientWanted.cy);
    EXPECT_EQ(pan->viewRect.left, c.viewRectWanted.left);
    EXPECT_EQ(pan->viewRect.top, c.viewRectWanted.top);
    EXPECT_EQ(pan->viewRect.right, c.viewRectWanted.right);
    EXPECT_EQ(pan->viewRect.bottom, c.viewRectWanted.bottom);
    api.release(pan);
    pan = nullptr;
  }
}

TEST_F(Geometry, TheViewsScrollPositionMovesTheRectangleOnAQuickUpdate) {
  useSource(bilevelPage(2560, 3300, nullptr));
  setting(4096, kOneToOne);
  const RECT area{0, 0, 400, 300};
  ASSERT_EQ(api.set(pan, 26, reinterpret_cast<intptr_t>(&area)), 0);
  openInClientArea(200, 150);
  EXPECT_EQ(pan->viewRect.left, 0);
  setting(286, 2560 - 400);
  setting(287, 3300 - 300);
  ASSERT_EQ(api.quickUpdate(pan), 0);
  // The rectangle reaches the client area's right and bottom edges.
  EXPECT_EQ(pan->viewRect.left, 155 * 2160 / 2560);
  EXPECT_EQ(pan->viewRect.top, 200 * 3000 / 3300);
  EXPECT_EQ(pan->viewRect.right - pan->viewRect.left, 24);
  EXPECT_EQ(pan->viewRect.bottom - pan->viewRect.top, 18);
  // The pixels follow: the old place white again, the new one inverted (black).
  EXPECT_EQ(clientPixel(5, 5), RGB(255, 255, 255));
  EXPECT_EQ(clientPixel(pan->viewRect.left + 2, pan->viewRect.top + 2), RGB(0, 0, 0));
}

TEST_F(Geometry, WithoutAUsablePageSourceTheWindowOpensSquareInTheWorkspaceColour) {
  // Parent, view and page memory but no page.
  useSource(0);
  EXPECT_EQ(api.open(pan), VYXPAN_ERR_SOURCE);
  ASSERT_EQ(api.isVisible(pan), 1);
  // 100 x 100 raised to the minimum (129 x 168 from the system's minimum
  // width of 112), then fitted to a page taken as 1000 x 1000.
  const SIZE client = clientSize();
  EXPECT_EQ(client.cx, 168);
  EXPECT_EQ(client.cy, 168);
  int w = 0, h = 0;
  const std::vector<uint32_t> px = clientPixels(&w, &h);
  const COLORREF workspace = GetSysColor(COLOR_APPWORKSPACE);
  int others = 0;
  for (uint32_t p : px)
    if (rgbOf(p) != workspace) ++others;
  EXPECT_EQ(others, 0);
  EXPECT_EQ(api.update(pan), VYXPAN_ERR_SOURCE);
  EXPECT_EQ(api.update(nullptr), VYXPAN_ERR_SOURCE);
  EXPECT_EQ(api.open(nullptr), VYXPAN_ERR_OPEN);
}

}  // namespace
