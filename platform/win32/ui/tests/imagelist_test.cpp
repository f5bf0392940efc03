// Image lists: images cut from bitmaps, masks from a colour or a mask
// bitmap, drawn into a memory DC and checked at pixels.
#include <gtest/gtest.h>

#include <vector>

#include "win32/module.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/gdi.h"

namespace {

// The pure primaries give each image of the strip a colour of its own, so a pixel read back tells
// which image was drawn.
const COLORREF kListRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);
// These differ from each other and from the image colours, so one pixel can tell a visible key, a
// painted background and an untouched target apart.
const COLORREF kKey = RGB(255, 0, 255), kGround = RGB(10, 20, 30), kBack = RGB(200, 100, 50);

// Each test draws into a 40 x 20 bitmap selected in a memory DC and reads the result back with
// at(). Tests that draw repeatedly call clear() first, so pixels left by one case cannot satisfy
// the next.
class ImageListTest : public ::testing::Test {
 protected:
  HDC dc = nullptr;
  HBITMAP target = nullptr;
  HGDIOBJ oldTarget = nullptr;

  void SetUp() override {
    dc = CreateCompatibleDC(nullptr);
    // A new memory DC holds only a 1 x 1 monochrome bitmap, so this one must be selected before
    // colours can be drawn or read.
    target = CreateBitmap(40, 20, 1, 32, nullptr);
    oldTarget = SelectObject(dc, target);
    clear();
  }
  void TearDown() override {
    // The original bitmap goes back in first, because a bitmap cannot be deleted while a DC still
    // has it selected.
    SelectObject(dc, oldTarget);
    DeleteObject(target);
    DeleteDC(dc);
  }
  void clear() {
    RECT all{0, 0, 40, 20};
    HBRUSH b = CreateSolidBrush(kGround);
    FillRect(dc, &all, b);
    DeleteObject(b);
  }
  // A 32-bit bitmap whose pixel (x, y) is colourAt(x, y).
  template <class F>
  static HBITMAP paint(int w, int h, F colourAt) {
    // The caller owns the returned bitmap and has to delete it.
    HBITMAP bmp = CreateBitmap(w, h, 1, 32, nullptr);
    HDC m = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(m, bmp);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) SetPixel(m, x, y, colourAt(x, y));
    // Deselecting matters beyond cleanup: a bitmap can be selected into only one DC at a time, and
    // callers go on to hand this one to an image list.
    SelectObject(m, old);
    DeleteDC(m);
    return bmp;
  }
  // Three 4 x 4 images side by side: red, green and blue, each with its
  // left column in the key colour.
  static HBITMAP strip() {
    // For example, x = 4 gives the key colour, 5 to 7 give green, and 8 starts the blue image with
    // its own key column.
    return paint(12, 4, [](int x, int) {
      if (x % 4 == 0) return kKey;
      return x < 4 ? kListRed : x < 8 ? kGreen : kBlue;
    });
  }
  // The coordinates must lie inside the 40 x 20 target; outside it GetPixel returns CLR_INVALID.
  COLORREF at(int x, int y) { return GetPixel(dc, x, y); }
};

TEST_F(ImageListTest, DrawsEachImageWithItsMaskAsTheFlagsSay) {
  struct Case {
    const char* what;
    UINT flags;
    COLORREF bk;
    UINT style;
    COLORREF keyPixel, imagePixel;  // where the key colour was, and inside the image
  } cases[] = {
      {"no mask: the key colour shows", ILC_COLOR24, CLR_NONE, ILD_NORMAL, kKey, kGreen},
      {"mask, no background: transparent", ILC_COLOR24 | ILC_MASK, CLR_NONE, ILD_NORMAL, kGround, kGreen},
      {"mask on a background colour", ILC_COLOR24 | ILC_MASK, kBack, ILD_NORMAL, kBack, kGreen},
      {"ILD_TRANSPARENT ignores the background", ILC_COLOR24 | ILC_MASK, kBack, ILD_TRANSPARENT, kGround, kGreen},
      {"the mask alone", ILC_COLOR24 | ILC_MASK, CLR_NONE, ILD_MASK, RGB(255, 255, 255), RGB(0, 0, 0)},
      {"the image alone: masked pixels are black", ILC_COLOR24 | ILC_MASK, CLR_NONE, ILD_IMAGE, RGB(0, 0, 0), kGreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    HIMAGELIST list = ImageList_Create(4, 4, c.flags, 3, 4);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ImageList_SetBkColor(list, c.bk), CLR_NONE);  // the first background is none
    HBITMAP bmp = strip();
    // The result is the index of the first image added, so three images going into an empty list
    // still give 0.
    EXPECT_EQ(ImageList_AddMasked(list, bmp, kKey), 0);
    // The source is gone before anything is drawn, so the list has to hold its own copy of the
    // pixels.
    DeleteObject(bmp);
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    // Image 1 is the green one. Drawn at (5, 6) it covers x 5 to 8 and y 6 to 9, with its key
    // column at x = 5.
    ASSERT_TRUE(ImageList_Draw(list, 1, dc, 5, 6, c.style));
    EXPECT_EQ(at(5, 6), c.keyPixel);
    EXPECT_EQ(at(5, 9), c.keyPixel);
    EXPECT_EQ(at(6, 6), c.imagePixel);
    EXPECT_EQ(at(8, 9), c.imagePixel);
    // Nothing outside the image's 4 x 4 pixels changes.
    for (POINT p : {POINT{4, 6}, POINT{9, 6}, POINT{5, 5}, POINT{5, 10}}) EXPECT_EQ(at(p.x, p.y), kGround) << p.x << "," << p.y;
    EXPECT_TRUE(ImageList_Destroy(list));
  }
}

TEST_F(ImageListTest, ImagesKeepTheirOrderAcrossAdds) {
  // There is room for one image and growth by one, so reaching seven images makes the list grow
  // with earlier images already in it.
  HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR32 | ILC_MASK, 1, 1);
  HBITMAP three = strip();
  HBITMAP one = paint(5, 4, [](int, int) { return kBack; });  // 5 pixels make one image; the rest is dropped
  EXPECT_EQ(ImageList_AddMasked(list, three, kKey), 0);
  EXPECT_EQ(ImageList_AddMasked(list, one, kKey), 3);
  // The same strip is added again and must still show its key column, so the earlier AddMasked may
  // not have altered the source bitmap.
  EXPECT_EQ(ImageList_Add(list, three, nullptr), 4);
  EXPECT_EQ(ImageList_GetImageCount(list), 7);
  // Index 3 is the plain image cut from the 5-pixel bitmap. It has no key pixel, so its left
  // column shows kBack as well.
  const COLORREF middle[] = {kListRed, kGreen, kBlue, kBack, kListRed, kGreen, kBlue};
  const COLORREF left[] = {kGround, kGround, kGround, kBack, kKey, kKey, kKey};  // Add without a mask hides nothing
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    clear();
    ASSERT_TRUE(ImageList_Draw(list, i, dc, 0, 0, ILD_NORMAL));
    EXPECT_EQ(at(2, 2), middle[i]);
    EXPECT_EQ(at(0, 2), left[i]);
  }
  DeleteObject(three);
  DeleteObject(one);
  ImageList_Destroy(list);
}

TEST_F(ImageListTest, AMaskBitmapHidesItsWhitePixels) {
  HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR24 | ILC_MASK, 2, 0);
  HBITMAP image = paint(8, 4, [](int x, int) { return x < 4 ? kListRed : kBlue; });
  // Monochrome mask: a set bit (white) is transparent. Row bytes: pixels 0-7.
  const uint8_t rows[4][2] = {{0xF0, 0}, {0x0F, 0}, {0x81, 0}, {0x00, 0}};
  // Rows of a monochrome bitmap are padded to 16 bits, hence the second byte. The high bit is the
  // leftmost pixel: 0xF0 hides all of image 0's row and none of image 1's, while 0x81 hides pixels
  // 0 and 7.
  HBITMAP mask = CreateBitmap(8, 4, 1, 1, rows);
  ASSERT_EQ(ImageList_Add(list, image, mask), 0);
  ASSERT_TRUE(ImageList_Draw(list, 0, dc, 0, 0, ILD_TRANSPARENT));
  ASSERT_TRUE(ImageList_Draw(list, 1, dc, 10, 0, ILD_TRANSPARENT));
  // Each row shows image 0, a space, then image 1; g is the ground showing through a hidden pixel.
  const char* expect[4] = {"gggg bbbb", "rrrr gggg", "grrr bbbg", "rrrr bbbb"};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) {
      if (x == 4) continue;
      char want = expect[y][x];
      // Characters 5 to 8 belong to image 1, drawn at x = 10, so character 5 is checked at pixel
      // 10 and character 8 at pixel 13.
      int px = x < 4 ? x : 10 + x - 5;
      COLORREF c = at(px, y);
      char got = c == kListRed ? 'r' : c == kBlue ? 'b' : c == kGround ? 'g' : '?';
      EXPECT_EQ(got, want) << "pixel " << px << "," << y;
    }
  IMAGEINFO info{};
  ASSERT_TRUE(ImageList_GetImageInfo(list, 1, &info));
  // The rectangle is the image's place in the list's own bitmap, where images stand side by side:
  // image 1 of width 4 spans 4 to 8.
  EXPECT_EQ(info.rcImage.left, 4);
  EXPECT_EQ(info.rcImage.right, 8);
  EXPECT_EQ(info.rcImage.bottom, 4);
  ASSERT_NE(info.hbmImage, nullptr);
  ASSERT_NE(info.hbmMask, nullptr);
  HDC m = CreateCompatibleDC(nullptr);
  // Both bitmaps belong to the list. They are only borrowed here, and are deselected again before
  // the list is destroyed.
  HGDIOBJ old = SelectObject(m, info.hbmImage);
  // Coordinates are those of the whole strip: (5, 3) is pixel (1, 3) of image 1, in the row whose
  // mask byte is 0x00.
  EXPECT_EQ(GetPixel(m, 5, 3), kBlue);
  EXPECT_EQ(GetPixel(m, 4, 0), kBlue);
  EXPECT_EQ(GetPixel(m, 4, 1), RGB(0, 0, 0));  // hidden pixels are black in the image
  SelectObject(m, info.hbmMask);
  EXPECT_EQ(GetPixel(m, 4, 1), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(m, 7, 2), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(m, 5, 2), RGB(0, 0, 0));
  SelectObject(m, old);
  DeleteDC(m);
  DeleteObject(image);
  DeleteObject(mask);
  ImageList_Destroy(list);
}

TEST_F(ImageListTest, BadHandlesIndexesAndSizesFail) {
  HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR24, 1, 1);
  HBITMAP narrow = paint(3, 4, [](int, int) { return kListRed; });
  EXPECT_EQ(ImageList_Add(list, narrow, nullptr), -1);  // narrower than one image
  EXPECT_EQ(ImageList_AddMasked(list, nullptr, kKey), -1);
  // Neither failed add may leave a partial image behind.
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  EXPECT_FALSE(ImageList_Draw(list, 0, dc, 0, 0, ILD_NORMAL));
  HBITMAP one = paint(4, 4, [](int, int) { return kListRed; });
  EXPECT_EQ(ImageList_Add(list, one, nullptr), 0);
  EXPECT_FALSE(ImageList_Draw(list, 1, dc, 0, 0, ILD_NORMAL));
  // With one image in the list, 0 is the only valid index; both neighbours are refused.
  EXPECT_FALSE(ImageList_Draw(list, -1, dc, 0, 0, ILD_NORMAL));
  IMAGEINFO info{};
  EXPECT_FALSE(ImageList_GetImageInfo(list, 1, &info));
  EXPECT_FALSE(ImageList_GetImageInfo(list, 0, nullptr));
  EXPECT_TRUE(ImageList_Destroy(list));
  // A destroyed list is a bad handle from then on.
  EXPECT_FALSE(ImageList_Destroy(list));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  // The bitmap is still valid here, so only the dead handle can cause the failure.
  EXPECT_EQ(ImageList_Add(list, one, nullptr), -1);
  EXPECT_EQ(ImageList_SetBkColor(list, kListRed), CLR_NONE);
  EXPECT_FALSE(ImageList_Draw(list, 0, dc, 0, 0, ILD_NORMAL));
  for (auto size : {POINT{0, 4}, POINT{4, 0}, POINT{-1, 4}, POINT{100000, 100000}})
    EXPECT_EQ(ImageList_Create(size.x, size.y, ILC_COLOR24, 1, 1), nullptr) << size.x << " x " << size.y;
  DeleteObject(narrow);
  DeleteObject(one);
}

// The test module's "swatch" bitmap, 6 x 4: the top row is grey 192, grey
// 128, grey 223, red, blue, black; then a red row, a blue row, and a row of
// grey 192 ending in black.
TEST_F(ImageListTest, LoadsBitmapResourcesInBothForms) {
  HMODULE module = LoadLibraryA("UITESTDLG");
  ASSERT_NE(module, nullptr);
  // A mask colour and no load flags: red is transparent, in images 2 pixels wide.
  HIMAGELIST byColour = ImageList_LoadImageA(module, "swatch", 2, 4, kListRed, IMAGE_BITMAP, 0);
  ASSERT_NE(byColour, nullptr);
  // Six pixels cut into images 2 wide give three.
  EXPECT_EQ(ImageList_GetImageCount(byColour), 3);
  clear();
  // Image 1 covers the bitmap's columns 2 and 3, so its top row is grey 223 followed by red.
  ASSERT_TRUE(ImageList_Draw(byColour, 1, dc, 0, 0, ILD_NORMAL));
  EXPECT_EQ(at(0, 0), RGB(223, 223, 223));
  EXPECT_EQ(at(1, 0), kGround);  // red
  EXPECT_EQ(at(0, 1), kGround);  // red row
  EXPECT_EQ(at(0, 2), kBlue);
  ImageList_Destroy(byColour);

  // CLR_DEFAULT with the 3-D colour mapping: the top-left pixel's colour,
  // grey 192 become the face colour, is transparent.
  HIMAGELIST byCorner = ImageList_LoadImageA(module, "swatch", 3, 0, CLR_DEFAULT, IMAGE_BITMAP,
                                             LR_LOADTRANSPARENT | LR_LOADMAP3DCOLORS);
  ASSERT_NE(byCorner, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(byCorner), 2);
  clear();
  ASSERT_TRUE(ImageList_Draw(byCorner, 0, dc, 0, 0, ILD_NORMAL));
  ASSERT_TRUE(ImageList_Draw(byCorner, 1, dc, 10, 0, ILD_NORMAL));
  // Images are now 3 wide, so the second one, drawn at x = 10, starts at bitmap column 3. Its (12,
  // 3) is column 5 of the last row, the black pixel.
  EXPECT_EQ(at(0, 0), kGround);
  EXPECT_EQ(at(1, 0), GetSysColor(COLOR_3DSHADOW));
  EXPECT_EQ(at(0, 3), kGround);
  EXPECT_EQ(at(10, 0), kListRed);
  EXPECT_EQ(at(12, 3), RGB(0, 0, 0));
  EXPECT_EQ(at(10, 3), kGround);
  ImageList_Destroy(byCorner);

  // cx 0 makes square images; a missing name or a non-bitmap type loads nothing.
  HIMAGELIST square = ImageList_LoadImageA(module, "swatch", 0, 0, CLR_NONE, IMAGE_BITMAP, 0);
  ASSERT_NE(square, nullptr);
  // The width is taken from the height of 4. Six pixels hold one such image and the remaining two
  // columns are dropped.
  EXPECT_EQ(ImageList_GetImageCount(square), 1);
  ImageList_Destroy(square);
  EXPECT_EQ(ImageList_LoadImageA(module, "no such bitmap", 2, 0, CLR_NONE, IMAGE_BITMAP, 0), nullptr);
  EXPECT_EQ(ImageList_LoadImageA(module, "swatch", 2, 0, CLR_NONE, IMAGE_ICON, 0), nullptr);
  // Width 7 exceeds the bitmap's 6 pixels, so not even one image can be cut.
  EXPECT_EQ(ImageList_LoadImageA(module, "swatch", 7, 0, CLR_NONE, IMAGE_BITMAP, 0), nullptr);
  FreeLibrary(module);
}

TEST_F(ImageListTest, TheModuleExportsTheImageListFunctionsByName) {
  HMODULE m = LoadLibraryA("comctl32.dll");
  ASSERT_NE(m, nullptr);
  for (const char* name : {"ImageList_Create", "ImageList_Add", "ImageList_AddMasked", "ImageList_Draw",
                           "ImageList_GetImageCount", "ImageList_GetImageInfo", "ImageList_SetBkColor",
                           "ImageList_Destroy", "ImageList_LoadImageA"})
    EXPECT_NE(GetProcAddress(m, name), nullptr) << name;
  auto create = reinterpret_cast<HIMAGELIST (*)(int, int, UINT, int, int)>(GetProcAddress(m, "ImageList_Create"));
  auto addMasked = reinterpret_cast<int (*)(HIMAGELIST, HBITMAP, COLORREF)>(GetProcAddress(m, "ImageList_AddMasked"));
  auto draw = reinterpret_cast<BOOL (*)(HIMAGELIST, int, HDC, int, int, UINT)>(GetProcAddress(m, "ImageList_Draw"));
  auto destroy = reinterpret_cast<BOOL (*)(HIMAGELIST)>(GetProcAddress(m, "ImageList_Destroy"));
  // Stopping here keeps the test from calling through a null pointer.
  ASSERT_TRUE(create && addMasked && draw && destroy);
  HIMAGELIST list = create(4, 4, ILC_COLOR24 | ILC_MASK, 3, 0);
  HBITMAP bmp = strip();
  EXPECT_EQ(addMasked(list, bmp, kKey), 0);
  clear();
  // Image 2 is blue. Drawn at (1, 1), its key column falls on x = 1 and leaves the ground visible
  // there.
  EXPECT_TRUE(draw(list, 2, dc, 1, 1, ILD_TRANSPARENT));
  EXPECT_EQ(at(2, 2), kBlue);
  EXPECT_EQ(at(1, 2), kGround);
  EXPECT_TRUE(destroy(list));
  DeleteObject(bmp);
  // The library is released last, since the function pointers above point into it.
  FreeLibrary(m);
}

}  // namespace
