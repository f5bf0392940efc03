/*
 * Checks how bitmaps, icons and cursors are loaded, copied, stretched and drawn, by reading pixels
 * back through a memory DC and comparing them with known colours. The fixture opens a resource
 * module and a DC before each test and releases them after it, so tests share no handles. Images
 * come from the module's resources, from BMP files written to a temporary directory, or from
 * ImageMagick, and are compared with computed colours or the resource's raw bytes. Throughout, a
 * bitmap is selected out of the DC before it is deleted or handed to another call that needs it
 * free.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "win32/errors.h"
#include "win32/module.h"
#include "win32/resource.h"
#include "win32/ui/all.h"

namespace {

class ImageTest : public ::testing::Test {
 protected:
  // Both handles start null because TearDown runs even when the assertion in SetUp stops it early,
  // and it must not then see indeterminate values.
  HMODULE module = nullptr;
  HDC dc = nullptr;
  void SetUp() override {
    module = LoadLibraryA("UITESTDLG");
    ASSERT_NE(module, nullptr);
    dc = CreateCompatibleDC(nullptr);
  }
  void TearDown() override {
    DeleteDC(dc);
    FreeLibrary(module);
  }
  // A pixel of a bitmap, read through a memory DC.
  COLORREF pixel(HBITMAP bmp, int x, int y) {
    // The previous object goes back in before returning: a bitmap can be selected into one DC at a
    // time, and DeleteObject fails on one that is still selected. Callers can therefore delete the
    // bitmap straight after reading it.
    HGDIOBJ old = SelectObject(dc, bmp);
    COLORREF c = GetPixel(dc, x, y);
    SelectObject(dc, old);
    return c;
  }
  // The bytes of a resource.
  std::vector<uint8_t> resource(LPCSTR name, LPCSTR type) {
    // A resource that is not found gives an empty vector, which callers catch through their size
    // checks. Otherwise the bytes are copied out, so the result does not depend on the module
    // staying loaded.
    HRSRC r = FindResourceA(module, name, type);
    if (!r) return {};
    auto* p = static_cast<const uint8_t*>(LockResource(LoadResource(module, r)));
    return std::vector<uint8_t>(p, p + SizeofResource(module, r));
  }
};

const COLORREF kGrey = RGB(192, 192, 192);

// Runs one palette bitmap through several flag combinations, then checks raw DIB bits, a 24-bit
// bitmap, stretching, a failed lookup and copying.
TEST_F(ImageTest, BitmapsLoadWithTheirColourTableChanges) {
  // The expected colours are asked of the system rather than written as constants, since they
  // depend on the current colour scheme.
  const COLORREF face = GetSysColor(COLOR_3DFACE), window = GetSysColor(COLOR_WINDOW);
  const COLORREF light = GetSysColor(COLOR_3DLIGHT);
  struct Case {
    const char* what;
    UINT flags;
    COLORREF grey, lightGrey, red;  // pixels (0, 0), (2, 0), (3, 0)
  } cases[] = {
      {"as it is", 0, kGrey, RGB(223, 223, 223), RGB(255, 0, 0)},
      {"first pixel transparent", LR_LOADTRANSPARENT, window, RGB(223, 223, 223), RGB(255, 0, 0)},
      {"3-D colours", LR_LOADMAP3DCOLORS, face, light, RGB(255, 0, 0)},
      {"both", LR_LOADTRANSPARENT | LR_LOADMAP3DCOLORS, face, light, RGB(255, 0, 0)},
      {"both as a DIB section", LR_LOADTRANSPARENT | LR_LOADMAP3DCOLORS | LR_CREATEDIBSECTION | LR_VGACOLOR, face,
       light, RGB(255, 0, 0)},
  };
  // LR_LOADTRANSPARENT rewrites the colour-table entry used by the first pixel, not that pixel
  // alone, so (0, 3) changes along with (0, 0). Alone it puts in the window colour; together with
  // LR_LOADMAP3DCOLORS the entry becomes the 3-D face colour instead. Red at (3, 0) has to survive
  // every combination.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The name is in lower case here and in upper case further down; resource names match without
    // regard to case.
    HBITMAP bmp = static_cast<HBITMAP>(LoadImageA(module, "swatch", IMAGE_BITMAP, 0, 0, k.flags));
    ASSERT_NE(bmp, nullptr);
    BITMAP bm;
    ASSERT_EQ(GetObjectA(bmp, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 6);
    EXPECT_EQ(bm.bmHeight, 4);
    // GetObject reports a pointer to the bits for a DIB section and null for a device-dependent
    // bitmap, which tells the two kinds apart.
    EXPECT_EQ(bm.bmBits != nullptr, (k.flags & LR_CREATEDIBSECTION) != 0);
    EXPECT_EQ(pixel(bmp, 0, 0), k.grey);
    EXPECT_EQ(pixel(bmp, 0, 3), k.grey);  // the same colour-table entry
    EXPECT_EQ(pixel(bmp, 1, 0), RGB(128, 128, 128));
    EXPECT_EQ(pixel(bmp, 2, 0), k.lightGrey);
    EXPECT_EQ(pixel(bmp, 3, 0), k.red);
    EXPECT_EQ(pixel(bmp, 4, 1), RGB(255, 0, 0));
    EXPECT_EQ(pixel(bmp, 4, 2), RGB(0, 0, 255));
    EXPECT_TRUE(DeleteObject(bmp));
  }
  // A DIB section keeps the resource's own bits byte for byte.
  HBITMAP dib = static_cast<HBITMAP>(LoadImageA(module, "SWATCH", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  DIBSECTION ds;
  // The full DIBSECTION size comes back only for a DIB section; a plain bitmap would fill just the
  // BITMAP part and return a smaller count.
  ASSERT_EQ(GetObjectA(dib, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBmih.biBitCount, 8);
  std::vector<uint8_t> raw = resource("SWATCH", RT_BITMAP);
  // A 40-byte header, six colour-table entries of four bytes, then the pixels: six one-byte pixels
  // pad to a row of 8, and four rows make 32. The total is 96, with the bits starting at offset
  // 64.
  ASSERT_EQ(raw.size(), 40u + 6 * 4 + 32);
  const uint8_t* bits = raw.data() + 40 + 6 * 4;
  EXPECT_EQ(std::memcmp(ds.dsBm.bmBits, bits, 32), 0);
  DeleteObject(dib);
  // A 24-bit bitmap by number, LoadBitmap, and a missing one.
  HBITMAP rgb = LoadBitmapA(module, MAKEINTRESOURCEA(200));
  ASSERT_NE(rgb, nullptr);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(pixel(rgb, x, y), RGB(40 * x, 80 * y, 200)) << x << "," << y;
  // Stretched to a size asked for.
  HBITMAP big = static_cast<HBITMAP>(LoadImageA(module, MAKEINTRESOURCEA(200), IMAGE_BITMAP, 10, 6, 0));
  BITMAP bb;
  GetObjectA(big, sizeof bb, &bb);
  EXPECT_EQ(bb.bmWidth, 10);
  // Doubling both sides maps (9, 5) back to source pixel (4, 2), whose colour is (40 * 4, 80 * 2,
  // 200).
  EXPECT_EQ(pixel(big, 9, 5), RGB(160, 160, 200));
  // Clearing the last error first ensures that the code read below comes from the failed load and
  // not from an earlier call.
  SetLastError(0);
  EXPECT_EQ(LoadImageA(module, "NO_SUCH", IMAGE_BITMAP, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // A monochrome copy: light colours white, dark ones black.
  HBITMAP mono = static_cast<HBITMAP>(CopyImage(rgb, IMAGE_BITMAP, 0, 0, LR_MONOCHROME));
  BITMAP mb;
  GetObjectA(mono, sizeof mb, &mb);
  EXPECT_EQ(mb.bmBitsPixel, 1);
  EXPECT_EQ(pixel(mono, 0, 0), RGB(0, 0, 0));        // (0, 0, 200) is dark
  EXPECT_EQ(pixel(mono, 4, 2), RGB(255, 255, 255));  // (160, 160, 200) is light
  // LR_COPYDELETEORG destroys the source once it is copied, so the old handle no longer names an
  // object and is left out of the cleanup below.
  HBITMAP gone = static_cast<HBITMAP>(CopyImage(big, IMAGE_BITMAP, 0, 0, LR_COPYDELETEORG));
  EXPECT_NE(gone, nullptr);
  EXPECT_EQ(GetObjectType(big), 0u);
  for (HBITMAP b : {rgb, mono, gone}) DeleteObject(b);
}

// Draws onto one canvas that stays selected in the fixture's DC for the whole test, so pixels are
// read with GetPixel directly and not through the helper, which would swap the canvas out.
TEST_F(ImageTest, IconsAndCursorsDrawThroughTheirMasks) {
  // The canvas is made compatible with the screen because a new memory DC holds a 1 x 1 monochrome
  // bitmap, and a bitmap compatible with that would be monochrome too.
  HDC screen = GetDC(nullptr);
  HBITMAP canvas = CreateCompatibleBitmap(screen, 64, 64);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, canvas);
  RECT all{0, 0, 64, 64};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HICON icon = LoadIconA(module, "MAINICON");
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(GetPixel(dc, 16, 16), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 2, 2), RGB(255, 255, 255));  // see-through
  // The small image of the same icon, asked for by size.
  HICON small = static_cast<HICON>(LoadImageA(module, "MAINICON", IMAGE_ICON, 16, 16, 0));
  ASSERT_NE(small, nullptr);
  // Zero width and height without DI_DEFAULTSIZE mean the image's own size. The small icon covers
  // 40 to 55 in both directions, so (41, 41) lies inside it and (56, 56) is the first pixel past
  // its corner.
  EXPECT_TRUE(DrawIconEx(dc, 40, 40, small, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(GetPixel(dc, 41, 41), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 56, 56), RGB(255, 255, 255));
  ICONINFO ii;
  ASSERT_TRUE(GetIconInfo(small, &ii));
  EXPECT_TRUE(ii.fIcon);
  BITMAP bm;
  GetObjectA(ii.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 16);
  // GetIconInfo hands out new bitmaps that the caller owns, so they are deleted separately from
  // the icon.
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  // An icon from LoadImage without LR_SHARED belongs to the caller. Those from LoadIcon and
  // LoadCursor are shared and are not destroyed here.
  EXPECT_TRUE(DestroyIcon(small));
  // The dropper cursor: its hot spot, black line, white band, clear elsewhere.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  HCURSOR dropper = LoadCursorA(module, "ZQ_CURSOR_DROPPER");
  ASSERT_NE(dropper, nullptr);
  ASSERT_TRUE(GetIconInfo(dropper, &ii));
  EXPECT_FALSE(ii.fIcon);
  EXPECT_EQ(ii.xHotspot, 2u);
  EXPECT_EQ(ii.yHotspot, 29u);
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
  // DrawIcon places the image's top left corner at the given point and ignores the hot spot, so
  // canvas coordinates equal cursor coordinates.
  EXPECT_TRUE(DrawIcon(dc, 0, 0, dropper));
  EXPECT_EQ(GetPixel(dc, 15, 16), RGB(0, 0, 0));        // x + y == 31
  EXPECT_EQ(GetPixel(dc, 15, 18), RGB(255, 255, 255));  // in the band
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(128, 128, 128));    // outside
  // A cursor made from two masks, drawn with AND then XOR.
  const uint8_t andMask[4] = {0x0F, 0x00, 0x0F, 0x00};  // 16 x 2, rows of two bytes
  // The highest bit of a byte is the leftmost pixel. 0xC0 sets XOR for pixels 0 and 1 in the first
  // row, and 0x30 for pixels 2 and 3 in the second, so x = 2 is black in row 0 and white in row 1.
  const uint8_t xorMask[4] = {0xC0, 0x00, 0x30, 0x00};
  HCURSOR made = CreateCursor(nullptr, 1, 1, 16, 2, andMask, xorMask);
  ASSERT_NE(made, nullptr);
  // Repainting removes the dropper. Mid grey differs from both black and white, so an untouched
  // pixel cannot be mistaken for a drawn one.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  DrawIcon(dc, 0, 0, made);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));   // AND 0, XOR 1
  EXPECT_EQ(GetPixel(dc, 2, 0), RGB(0, 0, 0));         // AND 0, XOR 0
  EXPECT_EQ(GetPixel(dc, 5, 0), RGB(128, 128, 128));   // AND 1, XOR 0: the screen
  EXPECT_EQ(GetPixel(dc, 2, 1), RGB(255, 255, 255));
  EXPECT_TRUE(DestroyCursor(made));
  // The first call ended the handle, so a second one must report failure.
  EXPECT_FALSE(DestroyCursor(made));
  // The canvas has to leave the DC before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(canvas);
}

TEST_F(ImageTest, ImagesFromFilesAndBadData) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // files.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vyx_images_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // A BMP file: the resource's DIB behind a file header.
  std::vector<uint8_t> dib = resource(MAKEINTRESOURCEA(200), RT_BITMAP);
  ASSERT_FALSE(dib.empty());
  // 0x4D42 is stored low byte first, giving the letters BM. The pixels start at 14 + 40 because a
  // 24-bit DIB has no colour table between its header and its bits.
  BITMAPFILEHEADER fh{0x4D42, static_cast<DWORD>(14 + dib.size()), 0, 0, 14 + 40};
  std::string bmpPath = (dir / "rgb.bmp").string();
  {
    // The inner scope closes the stream, which flushes the file before LoadImage opens it.
    std::ofstream f(bmpPath, std::ios::binary);
    f.write(reinterpret_cast<const char*>(&fh), sizeof fh);
    f.write(reinterpret_cast<const char*>(dib.data()), static_cast<std::streamsize>(dib.size()));
  }
  HBITMAP fromFile = static_cast<HBITMAP>(LoadImageA(nullptr, bmpPath.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(fromFile, nullptr);
  EXPECT_EQ(pixel(fromFile, 4, 2), RGB(160, 160, 200));
  DeleteObject(fromFile);
  // Truncated or foreign data is refused, not read past its end.
  struct Bad {
    const char* what;
    std::vector<uint8_t> bytes;
  } bad[] = {
      {"empty", {}},
      {"not a BMP", {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"header only", std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&fh),
                                           reinterpret_cast<const uint8_t*>(&fh) + sizeof fh)},
      {"bits cut short", [&] {
         std::vector<uint8_t> v(reinterpret_cast<const uint8_t*>(&fh), reinterpret_cast<const uint8_t*>(&fh) + 14);
         // Both headers stay whole and describe the full image, but the last ten bytes are gone,
         // so the loader has to compare the size it needs with what the file holds.
         v.insert(v.end(), dib.begin(), dib.end() - 10);
         return v;
       }()},
  };
  for (const Bad& b : bad) {
    std::string p = (dir / "bad.bmp").string();
    // The temporary stream closes at the end of this statement, before the load. Opening it also
    // truncates the file, so nothing of the previous case remains.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.bytes.data()),
                                             static_cast<std::streamsize>(b.bytes.size()));
    EXPECT_EQ(LoadImageA(nullptr, p.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr) << b.what;
  }
  EXPECT_EQ(LoadImageA(nullptr, (dir / "missing.bmp").string().c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// ImageMagick, where it is installed, as the reference for BMP files: its
// files read by LoadImage, and the DIBs of GetDIBits read by it.
bool haveConvert() { return std::system("convert -version >/dev/null 2>&1") == 0; }

// Returns what the command writes to standard output. If the pipe cannot be opened the result is
// empty, and the exit status is not reported, so the caller judges success by the text.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Checks both directions: files written by ImageMagick are loaded here, and a file built from
// GetDIBits output is read back by ImageMagick.
TEST_F(ImageTest, BmpFilesAgreeWithImageMagick) {
  if (!haveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vyx_magick_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Its files, in three depths, read by us.
  struct Case {
    const char* what;
    const char* options;
  } cases[] = {
      {"24 bits", "-type TrueColor"},
      {"8-bit palette", "-type Palette -colors 16"},
      {"1 bit", "-type Bilevel"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::string file = (dir / "theirs.bmp").string();
    // Left half black, right half white, 6 x 3.
    std::string cmd = "convert -size 3x3 xc:black -size 3x3 xc:white +append " + std::string(k.options) + " BMP3:" + file;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    HBITMAP bmp = static_cast<HBITMAP>(LoadImageA(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(bmp, nullptr);
    BITMAP bm;
    GetObjectA(bmp, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 6);
    EXPECT_EQ(bm.bmHeight, 3);
    for (int y = 0; y < 3; ++y) {
      // Columns 0 and 5 are the outer edges of the two halves, so a mirrored row or a swapped
      // palette would show up here.
      EXPECT_EQ(pixel(bmp, 0, y), RGB(0, 0, 0));
      EXPECT_EQ(pixel(bmp, 5, y), RGB(255, 255, 255));
    }
    DeleteObject(bmp);
  }
  // Our DIB, drawn and answered by GetDIBits, read by it.
  HDC screen = GetDC(nullptr);
  HBITMAP ours = CreateCompatibleBitmap(screen, 5, 4);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, ours);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) SetPixel(dc, x, y, RGB(50 * x, 60 * y, 7));
  // GetDIBits requires that the bitmap is not selected into a DC, so it comes out before the call
  // below.
  SelectObject(dc, old);
  // Room for the header alone is enough, since at 24 bits GetDIBits has no colour table to write.
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER));
  auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
  bi->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 5, 4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  // Five pixels of three bytes make 15, padded to a row of 16. The positive height asks for
  // bottom-up rows, the order a BMP file uses, so the buffer can be written out unchanged.
  std::vector<uint8_t> bits(16 * 4);
  ASSERT_EQ(GetDIBits(dc, ours, 0, 4, bits.data(), bi, DIB_RGB_COLORS), 4);
  std::string file = (dir / "ours.bmp").string();
  BITMAPFILEHEADER fh{0x4D42, static_cast<DWORD>(14 + 40 + bits.size()), 0, 0, 14 + 40};
  {
    std::ofstream f(file, std::ios::binary);
    f.write(reinterpret_cast<const char*>(&fh), sizeof fh);
    f.write(reinterpret_cast<const char*>(&bi->bmiHeader), 40);
    f.write(reinterpret_cast<const char*>(bits.data()), static_cast<std::streamsize>(bits.size()));
  }
  // "x,y: (r,g,b)" lines of its text form.
  std::string text = run("convert " + file + " -depth 8 txt:-");
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      char want[64];
      // For x = 4 and y = 3 the text looked for is "4,3: (200,180,7)". If the command gave no
      // output, every one of these searches fails.
      std::snprintf(want, sizeof want, "%d,%d: (%d,%d,%d)", x, y, 50 * x, 60 * y, 7);
      EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    }
  DeleteObject(ours);
  std::filesystem::remove_all(dir);
}

}  // namespace
