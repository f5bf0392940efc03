// The pan window's pixels: bitonal pages in bands in the text and background
// colours, the gray drawing of 16 levels with the view rectangle inverted
// nibble by nibble, colour pages through page memory's drawing, overlays and
// annotations through the overlay record, a failing band ending the paint.
// Each window is also saved as a PNG picture in the test's folder.
#include <fstream>

#include "pantest.h"
#include "qorb/rtannot.h"

using namespace pantest;

namespace {

bool pattern(int x, int y) { return (x / 7 + y / 5) % 3 == 0; }

bool inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

class PanPaint : public PanTest {
 protected:
  // Opens the pan at 1:1 over a page of width x height, the view showing
  // `view` (an override rectangle) from the scroll position (x, y).
  void openOneToOne(int32_t page, int32_t width, int32_t height, RECT viewArea, int32_t x, int32_t y) {
    area = viewArea;
    useSource(page);
    setting(4096, 0x10001);
    setting(286, x);
    setting(287, y);
    ASSERT_EQ(api.set(pan, 26, reinterpret_cast<intptr_t>(&area)), 0);
    ASSERT_EQ(api.set(pan, 8, width), 0);
    ASSERT_EQ(api.set(pan, 9, height), 0);
    ASSERT_EQ(api.open(pan), 0);
    const SIZE client = clientSize();
    ASSERT_EQ(client.cx, width);
    ASSERT_EQ(client.cy, height);
  }
  HWND window() const { return reinterpret_cast<HWND>(static_cast<uintptr_t>(pan->window)); }
  void savePicture(const std::string& name) {
    ASSERT_TRUE(win32::ui::saveWindowPicture(window(), name));
    std::ifstream file(name, std::ios::binary);
    char signature[8] = {0};
    file.read(signature, 8);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
  }
  // Counts the client pixels that differ from want(x, y).
  int mismatches(const std::function<COLORREF(int, int)>& want, int rows = -1) {
    int w = 0, h = 0;
    const std::vector<uint32_t> px = clientPixels(&w, &h);
    int bad = 0;
    for (int y = 0; y < (rows < 0 ? h : rows); ++y)
      for (int x = 0; x < w; ++x)
        if (rgbOf(px[static_cast<size_t>(y * w + x)]) != want(x, y)) {
          if (bad < 5) ADD_FAILURE() << "pixel " << x << "," << y;
          ++bad;
        }
    return bad;
  }
  RECT area{};
};

TEST_F(PanPaint, ABitonalPageIsDrawnInBandsWithTheViewRectangleInverted) {
  // 1000 pixels a row: 126 bytes, bands of 130 lines; the view rectangle
  // (100, 50)-(400, 450) crosses three band edges.
  const int32_t page = bilevelPage(1000, 800, pattern);
  ASSERT_EQ(api.set(pan, 11, RGB(200, 0, 0)), 0);
  ASSERT_EQ(api.set(pan, 12, RGB(255, 255, 0)), 0);
  openOneToOne(page, 1000, 800, RECT{0, 0, 300, 400}, 100, 50);
  const RECT vr = pan->viewRect;
  ASSERT_EQ(vr.left, 100);
  ASSERT_EQ(vr.top, 50);
  ASSERT_EQ(vr.right, 400);
  ASSERT_EQ(vr.bottom, 450);
  EXPECT_EQ(mismatches([&](int x, int y) {
              return pattern(x, y) != inside(vr, x, y) ? RGB(200, 0, 0) : RGB(255, 255, 0);
            }),
            0);
  savePicture("pan_bitonal.png");
}

TEST_F(PanPaint, TheGrayDrawingInvertsTheViewRectangleNibbleByNibble) {
  // The rectangle starts on an odd pixel (a low nibble alone) and ends after
  // an even one (a high nibble alone); brightness 200 of the page is not used.
  const int32_t page = bilevelPage(1000, 800, pattern);
  setting(1282, 200);
  ASSERT_EQ(api.set(pan, 10, 4), 0);
  openOneToOne(page, 1000, 800, RECT{0, 0, 250, 300}, 101, 51);
  const RECT vr = pan->viewRect;
  ASSERT_EQ(vr.left, 101);
  ASSERT_EQ(vr.right, 351);
  EXPECT_EQ(mismatches([&](int x, int y) {
              return pattern(x, y) != inside(vr, x, y) ? RGB(0, 0, 0) : RGB(255, 255, 255);
            }),
            0);
  savePicture("pan_gray.png");
}

TEST_F(PanPaint, AReducedPageIsDrawnInGrayLevels) {
  // A 2 x 2 checkerboard at half size: every pixel averages two black and two
  // white ones, a middle gray of the 16.
  const int32_t page = bilevelPage(600, 800, [](int x, int y) { return (x + y) % 2 == 0; });
  ASSERT_EQ(api.set(pan, 10, 4), 0);
  openOneToOne(page, 300, 400, RECT{0, 0, 0, 0}, 0, 0);
  const COLORREF mid = clientPixel(150, 200);
  EXPECT_EQ(GetRValue(mid), GetGValue(mid));
  EXPECT_EQ(GetRValue(mid) % 17, 0);
  EXPECT_GE(GetRValue(mid), 102);
  EXPECT_LE(GetRValue(mid), 153);
}

TEST_F(PanPaint, AColourPageIsDrawnThroughPageMemory) {
  auto colour = [](int x, int y) { return RGB(x % 256, y % 256, (x + y) % 256); };
  const int32_t page = colourPage(300, 200, colour);
  openOneToOne(page, 300, 200, RECT{0, 0, 100, 50}, 10, 20);
  const RECT vr = pan->viewRect;
  ASSERT_EQ(vr.left, 10);
  ASSERT_EQ(vr.bottom, 70);
  EXPECT_EQ(mismatches([&](int x, int y) {
              const COLORREF c = colour(x, y);
              return inside(vr, x, y) ? RGB(255 - GetRValue(c), 255 - GetGValue(c), 255 - GetBValue(c)) : c;
            }),
            0);
  savePicture("pan_colour.png");
}

struct OverlayCall {
  int calls = 0;
  int item = -1;
  int32_t mode = 0;
};
OverlayCall overlayCall;

int32_t drawOverlay(HDC dc, intptr_t item, int32_t mode, const VyxpOverlayPlace* place) {
  ++overlayCall.calls;
  overlayCall.item = *reinterpret_cast<const uint16_t*>(item);
  overlayCall.mode = mode;
  const POINT p = VyxpOverlayPoint(*place, 250, 150);
  const RECT dot{p.x, p.y, p.x + 3, p.y + 3};
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(dc, &dot, blue);
  DeleteObject(blue);
  return 0;
}

TEST_F(PanPaint, OverlaysAndAnnotationsAreDrawnThroughTheOverlayRecord) {
  HMODULE annot = LoadLibraryA("rtannot");
  ASSERT_NE(annot, nullptr);
  auto makeSet = reinterpret_cast<decltype(&VyxAnnotNew)>(GetProcAddress(annot, "VyxAnnotNew"));
  auto addRect = reinterpret_cast<decltype(&VyxAnnotAddRect)>(GetProcAddress(annot, "VyxAnnotAddRect"));
  auto freeSet = reinterpret_cast<decltype(&VyxAnnotFree)>(GetProcAddress(annot, "VyxAnnotFree"));
  ASSERT_TRUE(makeSet && addRect && freeSet);
  int32_t set = 0;
  ASSERT_EQ(makeSet(&set), 0);
  const RECT frame{200, 100, 260, 160};
  ASSERT_EQ(addRect(set, &frame, RGB(255, 0, 0), 0), 0);

  // The application's overlay: its item is the record's overlay item, its
  // mode the overlay mode with bit 0.
  const int32_t page = bilevelPage(300, 200, nullptr);
  VyxPanOverlayBlock block{{0, 0, 0, 0}, reinterpret_cast<intptr_t>(&drawOverlay), {0, 0, 0}};
  ASSERT_EQ(api.set(pan, 33, reinterpret_cast<intptr_t>(&block)), 0);
  ASSERT_EQ(api.set(pan, 31, 5), 0);
  overlayCall = OverlayCall{};
  openOneToOne(page, 300, 200, RECT{0, 0, 100, 50}, 10, 20);
  EXPECT_GE(overlayCall.calls, 1);
  EXPECT_EQ(overlayCall.item, 5);
  EXPECT_EQ(overlayCall.mode, 257);
  EXPECT_EQ(clientPixel(251, 151), RGB(0, 0, 255));
  EXPECT_EQ(clientPixel(20, 30), RGB(0, 0, 0));  // the view rectangle, inverted after the page
  EXPECT_EQ(clientPixel(5, 5), RGB(255, 255, 255));
  savePicture("pan_overlay.png");

  // An annotation item goes before the overlay item.
  ASSERT_EQ(api.set(pan, 34, set), 0);
  overlayCall = OverlayCall{};
  InvalidateRect(window(), nullptr, FALSE);
  UpdateWindow(window());
  EXPECT_EQ(overlayCall.calls, 0);
  EXPECT_EQ(clientPixel(200, 100), RGB(255, 0, 0));
  EXPECT_EQ(clientPixel(259, 130), RGB(255, 0, 0));
  EXPECT_EQ(clientPixel(230, 130), RGB(255, 255, 255));
  EXPECT_EQ(clientPixel(251, 151), RGB(255, 255, 255));
  savePicture("pan_annotation.png");

  // Without the annotation library annotations are not drawn, and the page
  // is drawn as one without overlay.
  unloadPanview();
  win32::hideModule("rtannot");
  loadPanview();
  win32::clearHidden();
  ASSERT_EQ(api.make(&pan), 0);
  ASSERT_EQ(api.set(pan, 34, set), 0);
  openOneToOne(page, 300, 200, RECT{0, 0, 100, 50}, 10, 20);
  EXPECT_EQ(clientPixel(200, 100), RGB(255, 255, 255));
  EXPECT_EQ(clientPixel(20, 30), RGB(0, 0, 0));
  EXPECT_EQ(freeSet(set), 0);
  FreeLibrary(annot);
}

TEST_F(PanPaint, ABandThatFailsToRenderEndsThePaint) {
  // Only 200 of 800 lines have arrived: the bands before line 200 are drawn,
  // the one that holds it fails and nothing below it is touched.
  for (int16_t method : {1, 4}) {
    SCOPED_TRACE(method);
    if (!pan) {
      ASSERT_EQ(api.make(&pan), 0);
    }
    const int32_t page = bilevelPage(1000, 800, pattern, false, 200);
    ASSERT_EQ(api.set(pan, 10, method), 0);
    openOneToOne(page, 1000, 800, RECT{0, 0, 0, 0}, 0, 0);
    HDC dc = GetDC(window());
    const RECT all{0, 0, 1000, 800};
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(dc, &all, green);
    DeleteObject(green);
    ReleaseDC(window(), dc);
    InvalidateRect(window(), nullptr, FALSE);
    UpdateWindow(window());
    // Bands of 130 one-bit lines of 126 bytes, or of 32 gray lines of 500
    // bytes: the band that holds line 200 fails.
    const int bandLines = method == 4 ? 16384 / 500 : 16384 / 126;
    const int drawn = 200 / bandLines * bandLines;
    EXPECT_EQ(mismatches([&](int x, int y) {
                if (y >= drawn) return RGB(0, 255, 0);
                return pattern(x, y) ? RGB(0, 0, 0) : RGB(255, 255, 255);
              }),
              0);
    api.release(pan);
    pan = nullptr;
  }
}

}  // namespace
