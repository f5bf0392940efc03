// The display services of page memory: one page's settings copied into a
// settings object, display bands (1-bit and 4-bit gray, top-down and
// bottom-up) against Render, the overlay record of Draw with the annotation
// runtime, and display palettes.
#include <gtest/gtest.h>

#include <string>

#include "dibcanvas.h"
#include "pagemem_util.h"
#include "qorb/rtannot.h"
#include "win32/module.h"
#include "win32/ui/user.h"

using namespace pmtest;

namespace {

TEST(DisplaySettings, OnePageOfADocumentBecomesTheObjectsSettings) {
  int32_t document = makeView({{1282, 90}, {4096, 0x10001}});
  ASSERT_EQ(VyxpViewSet(document, 1282, 3, 1, 150), 0);
  ASSERT_EQ(VyxpViewSet(document, 274, 3, 1, 6), 0);
  int32_t object = makeView({{1281, 40}});
  ASSERT_EQ(VyxpViewCopy(object, 0, document, 3, 1), 0);
  int32_t value = 0;
  ASSERT_EQ(VyxpViewGet(object, 1282, 0, &value), 0);
  EXPECT_EQ(value, 150);  // page 3's own value over the document's
  ASSERT_EQ(VyxpViewGet(object, 274, 0, &value), 0);
  EXPECT_EQ(value, 6);
  ASSERT_EQ(VyxpViewGet(object, 4096, 0, &value), 0);
  EXPECT_EQ(value, 0x10001);
  EXPECT_EQ(VyxpViewGet(object, 1281, 0, &value), VYXP_ERR_TAG);  // its own values are gone
  ASSERT_EQ(VyxpViewGet(object, 1282, VYXP_ALL_PAGES, &value), 0);  // one page only
  // Page 1 holds nothing of its own: the document's values.
  ASSERT_EQ(VyxpViewCopy(object, 0, document, 1, 1), 0);
  ASSERT_EQ(VyxpViewGet(object, 1282, 0, &value), 0);
  EXPECT_EQ(value, 90);
  EXPECT_EQ(VyxpViewGet(object, 274, 0, &value), VYXP_ERR_TAG);
  // A page of itself, and a bad page index.
  ASSERT_EQ(VyxpViewCopy(document, 0, document, 3, 1), 0);
  ASSERT_EQ(VyxpViewGet(document, 1282, 0, &value), 0);
  EXPECT_EQ(value, 150);
  EXPECT_EQ(VyxpViewCopy(object, 0, document, VYXP_ALL_PAGES, 1), VYXP_ERR_VALUE);
  EXPECT_EQ(VyxpViewCopy(object, 0, document, -1, 1), VYXP_ERR_VALUE);
  for (int32_t h : {document, object}) EXPECT_EQ(VyxpViewFree(h), 0);
}

TEST(DisplayBands, BandsAreTheInvertedRenderTopDownOrBottomUp) {
  struct Case {
    const char* name;
    PageSpec spec;
    int32_t lineBytes;
    int32_t onebit;
    uint32_t mode;     // the Render form the band equals, inverted
    int32_t scale;     // 1/scale
  } cases[] = {
      {"1-bit page, 1 bit", {45, 20, 1, 1, 0}, 6, 0, 0, 1},
      {"1-bit page reduced, 4-bit gray", {64, 40, 1, 1, 0}, 8, 4, 0x3000000, 4},
      {"gray page, 4-bit gray", {30, 12, 8, 1, 1}, 30, 4, 0x3000000, 1},
      {"colour page, 1 bit", {21, 9, 8, 3, 2}, 63, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t page = makePage(c.spec, pattern(static_cast<size_t>(c.lineBytes) * c.spec.length, 11));
    const int32_t scale = VyxpRational(1, c.scale, 1);
    const int32_t view = makeView({{4096, scale}, {4097, scale}, {4098, c.onebit}, {1282, 140}, {286, 2}});
    const int32_t outW = c.spec.width / c.scale - 2, outH = c.spec.length / c.scale;
    const RECT band{0, 1, outW, outH - 1};
    const int32_t lines = band.bottom - band.top;
    const int32_t stride = (c.mode ? (outW + 1) / 2 : (outW + 15) / 16 * 2);
    const Rendered want = render(page, view, band, stride, c.mode, 1);
    ASSERT_EQ(want.result, lines);
    std::vector<uint8_t> top(static_cast<size_t>(stride * lines), 0xCD), bottom(top.size(), 0xCD);
    ASSERT_EQ(VyxpRenderBand(page, view, 0x8000, &band, top.data(), stride), lines);
    EXPECT_EQ(top, std::vector<uint8_t>(want.bytes.begin(), want.bytes.begin() + static_cast<long>(top.size())));
    ASSERT_EQ(VyxpRenderBand(page, view, 0x8000, &band, bottom.data(), -stride), lines);
    for (int32_t y = 0; y < lines; ++y)
      ASSERT_EQ(0, memcmp(&bottom[static_cast<size_t>((lines - 1 - y) * stride)], &top[static_cast<size_t>(y * stride)],
                          static_cast<size_t>(stride)))
          << "line " << y;
    EXPECT_EQ(VyxpViewFree(view), 0);
    EXPECT_EQ(VyxpPageFree(page), 0);
  }
}

TEST(DisplayBands, WhiteIsSetBitsAndGrayZero) {
  // A 16 x 1 page: eight black pixels, eight white (0 is white here).
  const int32_t page = makePage({16, 1, 1, 1, 0}, {0xFF, 0x00});
  const RECT band{0, 0, 16, 1};
  uint8_t bits[2] = {0, 0};
  ASSERT_EQ(VyxpRenderBand(page, 0, 0, &band, bits, 2), 1);
  EXPECT_EQ(bits[0], 0x00);
  EXPECT_EQ(bits[1], 0xFF);
  const int32_t gray = makeView({{4098, 4}});
  uint8_t nibbles[8] = {0};
  ASSERT_EQ(VyxpRenderBand(page, gray, 0, &band, nibbles, 8), 1);
  EXPECT_EQ(nibbles[0], 0xFF);  // black: 15
  EXPECT_EQ(nibbles[7], 0x00);  // white: 0
  // Errors: Render's, and a stride of 0 or no buffer.
  const RECT outside{0, 0, 17, 1};
  EXPECT_EQ(VyxpRenderBand(page, 0, 0, &outside, bits, 4), VYXP_ERR_RECT);
  EXPECT_EQ(VyxpRenderBand(page, 0, 0, &band, bits, 0), VYXP_ERR_VALUE);
  EXPECT_EQ(VyxpRenderBand(page, 0, 0, &band, nullptr, 2), VYXP_ERR_VALUE);
  EXPECT_EQ(VyxpRenderBand(page, page, 0, &band, bits, 2), VYXP_ERR_HANDLE);
  EXPECT_EQ(VyxpRenderBand(gray, 0, 0, &band, bits, 2), VYXP_ERR_HANDLE);
  EXPECT_EQ(VyxpViewFree(gray), 0);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

// An overlay function that records its call and draws a red pixel at the
// device point of page pixel (2, 1).
struct OverlaySeen {
  int calls = 0;
  intptr_t item = 0;
  int32_t mode = 0;
  VyxpOverlayPlace place{};
  int32_t answer = 0;
};
OverlaySeen overlaySeen;

int32_t recordOverlay(HDC dc, intptr_t item, int32_t mode, const VyxpOverlayPlace* place) {
  ++overlaySeen.calls;
  overlaySeen.item = item;
  overlaySeen.mode = mode;
  overlaySeen.place = *place;
  const POINT p = VyxpOverlayPoint(*place, 2, 1);
  SetPixel(dc, p.x, p.y, RGB(255, 0, 0));
  SetPixel(dc, 0, 0, RGB(255, 0, 0));  // outside the clip: not drawn
  return overlaySeen.answer;
}

TEST(DisplayDraw, TheOverlayFunctionDrawsWithinTheClipWhereThePageLies) {
  const int32_t page = makePage({20, 10, 8, 1, 1}, std::vector<uint8_t>(200, 0xC0));
  const int32_t view = makeView({{4096, VyxpRational(2, 1, 1)}, {286, 2}, {287, 0}});
  DibCanvas c(60, 30, RGB(0, 0, 255));
  int32_t item = 77;
  VyxpOverlay overlay{reinterpret_cast<intptr_t>(&recordOverlay), reinterpret_cast<intptr_t>(&item), 257};
  overlaySeen = OverlaySeen{};
  const RECT rect{2, 2, 50, 25};
  ASSERT_EQ(VyxpDraw(nullptr, c.dc, page, view, 10, 5, &rect, nullptr, 0, 7, 0, &overlay), 0);
  ASSERT_EQ(overlaySeen.calls, 1);
  EXPECT_EQ(overlaySeen.item, reinterpret_cast<intptr_t>(&item));
  EXPECT_EQ(overlaySeen.mode, 257);
  // Output pixel (2, 0) lands on (10, 5): the output origin lies at (8, 5).
  EXPECT_EQ(overlaySeen.place.x, 8);
  EXPECT_EQ(overlaySeen.place.y, 5);
  EXPECT_EQ(overlaySeen.place.scaleXNum, 2u);
  EXPECT_EQ(overlaySeen.place.scaleXDen, 1u);
  EXPECT_EQ(overlaySeen.place.scaleYNum, 2u);  // the Y axis takes the X scale
  EXPECT_EQ(overlaySeen.place.clip.left, 2);
  EXPECT_EQ(c.at(12, 7), RGB(255, 0, 0));
  EXPECT_EQ(c.at(13, 7), RGB(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(c.at(0, 0), RGB(0, 0, 255));
  // A failing overlay function is the answer; a record without a function
  // draws the page alone.
  overlaySeen.answer = -7;
  EXPECT_EQ(VyxpDraw(nullptr, c.dc, page, view, 10, 5, &rect, nullptr, 0, 7, 0, &overlay), -7);
  VyxpOverlay none{0, reinterpret_cast<intptr_t>(&item), 256};
  EXPECT_EQ(VyxpDraw(nullptr, c.dc, page, view, 10, 5, &rect, nullptr, 0, 7, 0, &none), 0);
  EXPECT_EQ(overlaySeen.calls, 2);
  EXPECT_EQ(VyxpViewFree(view), 0);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

TEST(DisplayDraw, AnnotationSetsDrawTheirRectanglesAndTexts) {
  HMODULE annot = LoadLibraryA("rtannot");
  ASSERT_NE(annot, nullptr);
  auto callback = reinterpret_cast<VyxAnnotCallbackProc>(GetProcAddress(annot, "VyxAnnotCallback"));
  auto make = reinterpret_cast<int32_t (*)(int32_t*)>(GetProcAddress(annot, "VyxAnnotNew"));
  auto addRect = reinterpret_cast<int32_t (*)(int32_t, const RECT*, uint32_t, int32_t)>(
      GetProcAddress(annot, "VyxAnnotAddRect"));
  auto addText = reinterpret_cast<int32_t (*)(int32_t, int32_t, int32_t, const char*, uint32_t)>(
      GetProcAddress(annot, "VyxAnnotAddText"));
  auto count = reinterpret_cast<int32_t (*)(int32_t)>(GetProcAddress(annot, "VyxAnnotCount"));
  auto release = reinterpret_cast<int32_t (*)(int32_t)>(GetProcAddress(annot, "VyxAnnotFree"));
  ASSERT_TRUE(callback && make && addRect && addText && count && release);

  int32_t set = 0;
  ASSERT_EQ(make(&set), 0);
  const RECT frame{1, 1, 5, 4}, block{6, 0, 8, 2};
  ASSERT_EQ(addRect(set, &frame, RGB(255, 0, 0), 0), 0);
  ASSERT_EQ(addRect(set, &block, RGB(0, 128, 0), 1), 0);
  ASSERT_EQ(addText(set, 0, 6, "Hi", RGB(0, 0, 0)), 0);
  EXPECT_EQ(count(set), 3);
  EXPECT_EQ(addRect(set, nullptr, 0, 0), VYXA_ERR_VALUE);
  EXPECT_EQ(addText(set + 100, 0, 0, "x", 0), VYXA_ERR_HANDLE);

  // A white 20 x 10 page at half size drawn at (4, 4).
  const int32_t page = makePage({20, 10, 8, 1, 1}, std::vector<uint8_t>(200, 0xFF));
  const int32_t view = makeView({{4096, VyxpRational(1, 2, 1)}});
  DibCanvas c(40, 40, RGB(0, 0, 255));
  const RECT rect{0, 0, 40, 40};
  VyxpOverlay overlay{reinterpret_cast<intptr_t>(callback), reinterpret_cast<intptr_t>(&set), 256};
  ASSERT_EQ(VyxpDraw(nullptr, c.dc, page, view, 4, 4, &rect, nullptr, 0, 7, 0, &overlay), 0);
  // The frame from page (1, 1) to (5, 4): device (4, 4) to (6, 6), one pixel wide.
  EXPECT_EQ(c.at(4, 4), RGB(255, 0, 0));
  EXPECT_EQ(c.at(5, 5), RGB(255, 0, 0));
  // The filled block from page (6, 0) to (8, 2): device (7, 4) to (8, 5).
  EXPECT_EQ(c.at(7, 4), RGB(0, 128, 0));
  EXPECT_EQ(c.at(8, 4), RGB(255, 255, 255));
  // The text from page (0, 6): device (4, 7) and below, some pixels dark.
  int dark = 0;
  for (int y = 7; y < 25; ++y)
    for (int x = 4; x < 30; ++x)
      if (c.at(x, y) != RGB(255, 255, 255) && c.at(x, y) != RGB(0, 0, 255)) ++dark;
  EXPECT_GT(dark, 5);
  // A cell holding 0 draws nothing; a set that is not live is an error.
  int32_t none = 0, gone = set + 100;
  VyxpOverlayPlace place{0, 0, 1, 1, 1, 1, rect, nullptr};
  EXPECT_EQ(callback(c.dc, reinterpret_cast<intptr_t>(&none), 256, &place), 0);
  EXPECT_EQ(callback(c.dc, reinterpret_cast<intptr_t>(&gone), 256, &place), VYXA_ERR_HANDLE);
  EXPECT_EQ(release(set), 0);
  EXPECT_EQ(release(set), VYXA_ERR_HANDLE);
  EXPECT_EQ(VyxpViewFree(view), 0);
  EXPECT_EQ(VyxpPageFree(page), 0);
  FreeLibrary(annot);
}

TEST(DisplayPalettes, APagesPaletteIsHeldRealisedCopiedAndReleased) {
  // A colour page of four colours.
  std::vector<uint8_t> data;
  const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {250, 250, 0}};
  for (int i = 0; i < 16; ++i) data.insert(data.end(), colours[i % 4], colours[i % 4] + 3);
  const int32_t page = makePage({4, 4, 8, 3, 2}, data);
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "DisplayPaletteTest";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND window = CreateWindowExA(0, "DisplayPaletteTest", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);

  int32_t value = 0;
  ASSERT_EQ(VyxpPaletteForPage(window, page, 1, &value), 0);
  EXPECT_NE(value & VYXP_DISPLAY_MASK, 0);
  EXPECT_NE(value & VYXP_DISPLAY_MASK, VYXP_DISPLAY_PARENT);
  EXPECT_EQ(value & 0xFF, 0);
  int32_t changed = -1;
  ASSERT_EQ(VyxpPaletteRealiseQuery(window, value, &changed), 0);
  EXPECT_EQ(changed, 1);
  ASSERT_EQ(VyxpPaletteRealiseChange(window, value, &changed), 0);
  EXPECT_EQ(changed, 1);

  // A copy from the value keeps its flags and has a slot of its own.
  int32_t copy = 0;
  ASSERT_EQ(VyxpPaletteFromValue(&copy, value | 0x20), 0);
  EXPECT_NE(copy & VYXP_DISPLAY_MASK, value & VYXP_DISPLAY_MASK);
  EXPECT_EQ(copy & 0xFF, 0x20);
  ASSERT_EQ(VyxpPaletteRelease(value), 0);
  EXPECT_EQ(VyxpPaletteRelease(value), VYXP_ERR_HANDLE);
  EXPECT_EQ(VyxpPaletteRealiseQuery(window, value, &changed), VYXP_ERR_HANDLE);
  ASSERT_EQ(VyxpPaletteRealiseQuery(window, copy, &changed), 0);
  EXPECT_EQ(changed, 1);
  int32_t again = 0;
  EXPECT_EQ(VyxpPaletteFromValue(&again, value), VYXP_ERR_HANDLE);
  EXPECT_EQ(again, 0);
  ASSERT_EQ(VyxpPaletteRelease(copy), 0);

  // The parent's palette and no palette: kept as they are, nothing held.
  struct Plain {
    int32_t value;
    int32_t changed;
  } plains[] = {{VYXP_DISPLAY_PARENT, 1}, {VYXP_DISPLAY_PARENT | 0x20, 1}, {0, 0}, {0x20, 0}};
  for (const Plain& p : plains) {
    int32_t cell = -1;
    ASSERT_EQ(VyxpPaletteFromValue(&cell, p.value), 0);
    EXPECT_EQ(cell, p.value);
    ASSERT_EQ(VyxpPaletteRealiseChange(window, p.value, &changed), 0);
    EXPECT_EQ(changed, p.changed);
    EXPECT_EQ(VyxpPaletteRelease(p.value), 0);
  }
  EXPECT_EQ(VyxpPaletteForPage(window, page, 1, nullptr), VYXP_ERR_VALUE);
  EXPECT_EQ(VyxpPaletteForPage(window, page + 1000, 1, &value), VYXP_ERR_HANDLE);
  DestroyWindow(window);
  UnregisterClassA("DisplayPaletteTest", nullptr);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

}  // namespace
