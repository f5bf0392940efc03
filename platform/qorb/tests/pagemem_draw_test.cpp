// Drawing pages through views into memory device contexts of the window
// system: the pixels drawn equal the render of the same window, the clip box
// and the rectangle bound what is touched, the background colour fills what
// the page does not cover, and the errors.
#include <gtest/gtest.h>

#include <string>

#include "pagemem_util.h"
#include "dibcanvas.h"

using namespace pmtest;

namespace {

constexpr COLORREF kUntouched = RGB(10, 200, 30);

// A memory device context of the window system, filled with kUntouched.
struct Canvas : DibCanvas {
  Canvas(int width, int height) : DibCanvas(width, height, kUntouched) {}
};

bool inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The colour of output pixel (ox, oy) of a render of the whole output image
// in the form the drawing uses.
struct Expected {
  Rendered r;
  int32_t lineBytes;
  uint32_t mode;
  COLORREF at(int32_t ox, int32_t oy) const {
    const uint8_t* line = &r.bytes[static_cast<size_t>(oy) * lineBytes];
    if (mode == 0) return (line[ox >> 3] >> (7 - (ox & 7))) & 1 ? RGB(0, 0, 0) : RGB(255, 255, 255);
    if (mode == 0x7000000) return RGB(line[ox], line[ox], line[ox]);
    return RGB(line[3 * ox + 2], line[3 * ox + 1], line[3 * ox]);  // B, G, R
  }
};

TEST(Draw, PixelsEqualTheRenderInsideRectAndClip) {
  struct PageCase {
    const char* name;
    PageSpec spec;
    int32_t lineBytes;
  } pages[] = {
      {"1-bit", {37, 23, 1, 1, 0}, 5},
      {"8-bit gray", {31, 21, 8, 1, 1}, 31},
      {"24-bit RGB", {29, 19, 8, 3, 2}, 87},
  };
  for (const PageCase& p : pages) {
    const int32_t page = makePage(p.spec, pattern(static_cast<size_t>(p.lineBytes) * p.spec.length, 7));
    for (int32_t ratio : {1, 2}) {
      for (int32_t orientation : {1, 3}) {
        for (int32_t onebit : {0, 4}) {
          if (onebit == 0 && p.spec.bits != 1) continue;
          SCOPED_TRACE(std::string(p.name) + " 1/" + std::to_string(ratio) + " orientation " +
                       std::to_string(orientation) + " 4098=" + std::to_string(onebit));
          const int32_t scale = VyxpRational(1, ratio, 1);
          const int32_t view = makeView({{274, orientation}, {4096, scale}, {4097, scale}, {4098, onebit},
                                         {4099, 1}, {286, 3}, {287, 2}});
          const int32_t outW = p.spec.width / ratio, outH = p.spec.length / ratio;
          // The whole output image as the render gives it.
          Expected e;
          e.mode = p.spec.samples == 3 ? 0x7700000 : (p.spec.bits > 1 || onebit == 4) ? 0x7000000 : 0;
          e.lineBytes = e.mode == 0x7700000 ? 3 * outW : e.mode == 0 ? (outW + 7) / 8 : outW;
          e.r = render(page, view, RECT{-3, -2, outW - 3, outH - 2}, e.lineBytes, e.mode);
          ASSERT_EQ(e.r.result, outH);

          Canvas c(60, 50);
          const int32_t x = 9, y = 7;  // where output pixel (3, 2) lands
          const RECT rect{5, 4, 40, 30}, clip{8, 6, 60, 27};
          ASSERT_EQ(VyxpDraw(nullptr, c.dc, page, view, x, y, &rect, &clip, 0, 0x8000, 0, nullptr), 0);
          const RECT image{x - 3, y - 2, x - 3 + outW, y - 2 + outH};
          int drawn = 0;
          for (int py = 0; py < c.h; ++py)
            for (int px = 0; px < c.w; ++px) {
              if (inside(rect, px, py) && inside(clip, px, py) && inside(image, px, py)) {
                ASSERT_EQ(c.at(px, py), e.at(px - image.left, py - image.top)) << px << "," << py;
                ++drawn;
              } else {
                // Without a background colour nothing else is touched.
                ASSERT_EQ(c.at(px, py), kUntouched) << px << "," << py;
              }
            }
          EXPECT_GT(drawn, 50);
          EXPECT_EQ(VyxpViewFree(view), 0);
        }
      }
    }
    EXPECT_EQ(VyxpPageFree(page), 0);
  }
}

TEST(Draw, BackgroundColourFillsWhatThePageDoesNotCover) {
  const int32_t page = makePage({10, 8, 8, 1, 1}, std::vector<uint8_t>(80, 0x40));
  const COLORREF background = RGB(200, 100, 50);
  const int32_t view = makeView({{4148, static_cast<int32_t>(background)}, {4098, 4}});
  Canvas c(40, 30);
  const RECT rect{2, 3, 30, 25}, clip{0, 0, 25, 30};
  // The page's origin at (6, 5): it covers (6, 5) to (16, 13).
  ASSERT_EQ(VyxpDraw(nullptr, c.dc, page, view, 6, 5, &rect, &clip, 0, 2, 0, nullptr), 0);
  const RECT image{6, 5, 16, 13};
  for (int py = 0; py < c.h; ++py)
    for (int px = 0; px < c.w; ++px) {
      COLORREF want = kUntouched;
      if (inside(rect, px, py) && inside(clip, px, py)) want = inside(image, px, py) ? RGB(0x40, 0x40, 0x40) : background;
      ASSERT_EQ(c.at(px, py), want) << px << "," << py;
    }
  // A page wholly outside the rectangle: all of it takes the background.
  Canvas d(20, 20);
  const RECT small{0, 0, 5, 5};
  ASSERT_EQ(VyxpDraw(nullptr, d.dc, page, view, 10, 10, &small, nullptr, 0, 7, 0, nullptr), 0);
  EXPECT_EQ(d.at(0, 0), background);
  EXPECT_EQ(d.at(4, 4), background);
  EXPECT_EQ(d.at(5, 5), kUntouched);
  EXPECT_EQ(VyxpViewFree(view), 0);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

TEST(Draw, ViewPositionMovesThePageUnderTheOrigin) {
  // Output pixel (286, 287) lands on (x, y): with the view at (4, 0) the
  // fifth column of the page is drawn first.
  std::vector<uint8_t> data(8 * 2);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 10);
  const int32_t page = makePage({8, 2, 8, 1, 1}, data);
  const int32_t view = makeView({{286, 4}});
  Canvas c(10, 4);
  const RECT rect{0, 0, 10, 4};
  ASSERT_EQ(VyxpDraw(nullptr, c.dc, page, view, 0, 0, &rect, nullptr, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(c.at(0, 0), RGB(40, 40, 40));
  EXPECT_EQ(c.at(3, 1), RGB(150, 150, 150));
  EXPECT_EQ(c.at(4, 0), kUntouched);  // beyond the output image, no background
  EXPECT_EQ(VyxpViewFree(view), 0);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

TEST(Draw, Errors) {
  const int32_t page = makePage({4, 4, 8, 1, 1}, std::vector<uint8_t>(16, 1));
  Canvas c(8, 8);
  const RECT rect{0, 0, 4, 4};
  VyxpOverlay none{0, 0, 0};
  EXPECT_EQ(VyxpDraw(nullptr, nullptr, page, 0, 0, 0, &rect, nullptr, 0, 0, 0, nullptr), VYXP_ERR_VALUE);
  EXPECT_EQ(VyxpDraw(nullptr, c.dc, page, 0, 0, 0, nullptr, nullptr, 0, 0, 0, nullptr), VYXP_ERR_VALUE);
  EXPECT_EQ(VyxpDraw(nullptr, c.dc, page + 100, 0, 0, 0, &rect, nullptr, 0, 0, 0, nullptr), VYXP_ERR_HANDLE);
  EXPECT_EQ(VyxpDraw(nullptr, c.dc, page, page, 0, 0, &rect, nullptr, 0, 0, 0, nullptr), VYXP_ERR_HANDLE);
  EXPECT_EQ(c.at(0, 0), kUntouched);
  // A page whose data has not all arrived answers the render's error.
  const int32_t partial = makePage({4, 4, 8, 1, 1}, std::vector<uint8_t>(8, 1), false);
  EXPECT_EQ(VyxpDraw(nullptr, c.dc, partial, 0, 0, 0, &rect, nullptr, 0, 0, 0, nullptr), VYXP_ERR_END);
  // An empty overlay record and an empty rectangle are fine.
  EXPECT_EQ(VyxpDraw(nullptr, c.dc, page, 0, 0, 0, &rect, nullptr, 0, 7, 0, &none), 0);
  const RECT inverted{4, 4, 0, 0};
  EXPECT_EQ(VyxpDraw(nullptr, c.dc, page, 0, 0, 0, &inverted, nullptr, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(VyxpPageFree(page), 0);
  EXPECT_EQ(VyxpPageFree(partial), 0);
}

}  // namespace
