// The display filter in a chain, drawing into a window of the window system
// whose pixels the test reads back through the window's device context: each
// depth's pixels against the image, clipping to the client area, the data
// reaching the next module unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "directfilter.h"
#include "filterchain.h"
#include "win32/ui/gdi.h"
#include "win32/ui/picture.h"
#include "win32/ui/user.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Images of repeatable pseudo-random bytes go through the filter chain, and two results are
// compared: the bytes that arrive in the sink and the colours that appear in a window. makeWindow
// prepares a client area of known colour, show sends the window handle, the tags and then the
// data, and pixelsOf reads the result back. The expected colours are computed separately from the
// image bytes, so a depth's rule is stated once in the test and once in the filter. The window
// must exist before show runs and must be read before it is destroyed.
constexpr uint16_t kWidthTag = 256, kLengthTag = 257, kBitsTag = 258, kCompressionTag = 259, kPhotometricTag = 262,
                   kSamplesTag = 277, kWindowTag = 1792;
// Its three components differ, so a swap of red and blue would show, and no gray pixel can be
// mistaken for undrawn background.
constexpr COLORREF kBackground = RGB(10, 200, 30);

// A top-level window without a frame, its client area w x h, filled with the
// background colour.
HWND makeWindow(int w, int h) {
  // A class name can be registered only once per process, so the static initialiser runs the
  // registration on the first call and later calls reuse its result.
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "DibviewTestWindow";
    return RegisterClassA(&wc) != 0;
  }();
  // The function returns a value, so the fatal ASSERT macros can't be used here.
  EXPECT_TRUE(registered);
  HWND hwnd = CreateWindowExA(0, "DibviewTestWindow", "dibview", WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr, nullptr,
                              nullptr, nullptr);
  HDC dc = GetDC(hwnd);
  RECT all{0, 0, w, h};
  HBRUSH brush = CreateSolidBrush(kBackground);
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  ReleaseDC(hwnd, dc);
  return hwnd;
}

// The client area's pixels as red-green-blue values (0x00RRGGBB), rows from the top.
std::vector<uint32_t> pixelsOf(HWND hwnd, int w, int h) {
  std::vector<uint32_t> out;
  HDC dc = GetDC(hwnd);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const COLORREF c = GetPixel(dc, x, y);
      // A COLORREF holds red in its lowest byte, so the components are reassembled with red on
      // top. The background RGB(10, 200, 30) becomes 0x0AC81E.
      out.push_back(static_cast<uint32_t>(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c));
    }
  ReleaseDC(hwnd, dc);
  return out;
}

// Copies one level into all three components; g must not exceed 255, or it would spill into the
// next one.
uint32_t gray(uint32_t g) { return g << 16 | g << 8 | g; }

// Rows lie one after another without gaps beyond the padding that line() counts; bytes must hold
// length rows of that size.
struct Image {
  int samples, bits, photometric, compression, width, length;
  Bytes bytes;
  size_t line() const {
    const size_t n = (static_cast<size_t>(samples) * bits * width + 7) / 8;
    // Rounds up to whole bytes, then to an even count unless compression is 1. With 33 pixels of 8
    // bits, n is 33 and compression 32771 gives (33 + 1) & ~1 = 34.
    return compression == 1 ? n : (n + 1) & ~size_t{1};
  }
  const uint8_t* row(int y) const { return bytes.data() + line() * static_cast<size_t>(y); }
  // The v-bit value of pixel x of row y, MSB first.
  uint32_t value(int x, int y) const {
    const size_t v = static_cast<size_t>(samples) * bits, bit = v * static_cast<size_t>(x);
    uint32_t word = 0;
    // Collects up to four bytes from the one where the pixel starts, stopping at the row's end so
    // that the last pixels don't read into the next row; missing bytes stay zero.
    for (size_t b = 0; b < 4 && bit / 8 + b < line(); ++b) word |= static_cast<uint32_t>(row(y)[bit / 8 + b]) << (24 - 8 * b);
    // The left shift drops the bits of earlier pixels, the right shift those of later ones. For
    // 3-bit pixel 5, bit is 15: the word starts at byte 1, moves left by 7 and right by 29. A
    // pixel wider than 32 bits would make the shift count invalid, so the 48-bit case reads its
    // bytes directly.
    return (word << (bit % 8)) >> (32 - v);
  }
};

Image makeImage(int samples, int bits, int photometric, int width, int length, int compression = 1) {
  Image im{samples, bits, photometric, compression, width, length, {}};
  // The seed depends only on samples and bits, so a failure repeats with the same bytes. Padding
  // bytes are random too, which makes a filter that draws them as pixels visible.
  std::mt19937 random(static_cast<unsigned>(samples * 100 + bits));
  im.bytes.resize(im.line() * static_cast<size_t>(length));
  for (uint8_t& b : im.bytes) b = static_cast<uint8_t>(random());
  return im;
}

// Runs one zone of the image through "DIBVIEW" into the window (0: no
// window) in messages of `piece` bytes; the bytes that reached the sink.
Bytes show(const Image& im, HWND hwnd, size_t piece = 1000) {
  Sink sink;
  // Set up before the chain and, by reverse destruction order, taken down after it.
  SinkScope scope(sink);
  FilterChain chain("DIBVIEW");
  EXPECT_TRUE(chain.ok());
  // The tag carries a 32-bit value, so the handle is narrowed to its low half; a null window
  // becomes 0.
  const auto id = static_cast<int32_t>(reinterpret_cast<uintptr_t>(hwnd));
  EXPECT_GE(chain.toDriver(VYX_TAG_SET_LONG, kWindowTag, id), 0);
  EXPECT_GE(chain.openZone(), 0);
  for (auto [tag, value] : {std::pair{kWidthTag, im.width}, {kLengthTag, im.length}, {kBitsTag, im.bits},
                            {kSamplesTag, im.samples}, {kPhotometricTag, im.photometric},
                            {kCompressionTag, im.compression}})
    EXPECT_GE(chain.setLong(tag, value), 0);
  EXPECT_EQ(chain.toZone(VYX_DRV_SDATA, 0, 0), 0);
  // The last message holds whatever remains, and pieces need not end at a row or pixel boundary.
  for (size_t at = 0; at < im.bytes.size(); at += piece)
    EXPECT_EQ(chain.data(im.bytes.data() + at, std::min(piece, im.bytes.size() - at)), 0);
  EXPECT_GE(chain.closeZone(), 0);
  return Bytes(sink.data.begin(), sink.data.end());
}

// The pixels expected in a w x h client area: the image's top-left part,
// the background elsewhere.
std::vector<uint32_t> expected(const Image& im, int w, int h, const std::function<uint32_t(int, int)>& pixel) {
  std::vector<uint32_t> out;
  // Brought into the same red-on-top layout that pixelsOf returns, so the two vectors compare
  // directly.
  const uint32_t background = static_cast<uint32_t>(GetRValue(kBackground)) << 16 | GetGValue(kBackground) << 8 |
                              GetBValue(kBackground);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.push_back(x < im.width && y < im.length ? pixel(x, y) : background);
  return out;
}

TEST(Dibview, EachDepthIsDrawnWithItsColoursAndClippedToTheClientArea) {
  struct Case {
    const char* what;
    int samples, bits, photometric, compression, width, length;
    std::function<uint32_t(const Image&, int, int)> pixel;
  };
  // Wraps a rule on the packed pixel value as a rule on image and position. The levels use integer
  // division: 3-bit value 3 gives 3 * 15 / 7 = 6 and so gray 102, and 6-bit value 32 gives 32 *
  // 255 / 63 = 129.
  const auto fromValue = [](uint32_t (*f)(uint32_t)) {
    return [f](const Image& im, int x, int y) { return f(im.value(x, y)); };
  };
  const Case cases[] = {
      {"8-bit gray taller and wider than the window", 1, 8, 1, 1, 300, 150,
       fromValue([](uint32_t v) { return gray(v); })},
      {"1-bit white-is-zero: 0 white, 1 black", 1, 1, 0, 1, 300, 150,
       fromValue([](uint32_t v) { return v ? 0u : 0xFFFFFFu; })},
      {"1-bit black-is-zero", 1, 1, 1, 1, 77, 40, fromValue([](uint32_t v) { return v ? 0xFFFFFFu : 0u; })},
      {"2-bit in 16 levels: 0, 5, 10, 15", 1, 2, 1, 1, 123, 80, fromValue([](uint32_t v) { return gray(85 * v); })},
      {"3-bit in 16 levels", 1, 3, 1, 1, 101, 60, fromValue([](uint32_t v) { return gray(17 * (v * 15 / 7)); })},
      {"4-bit", 1, 4, 1, 1, 250, 120, fromValue([](uint32_t v) { return gray(17 * v); })},
      {"6-bit in 256 levels", 1, 6, 1, 1, 99, 30, fromValue([](uint32_t v) { return gray(v * 255 / 63); })},
      {"8-bit lines padded to 2 bytes", 1, 8, 1, 32771, 33, 50, fromValue([](uint32_t v) { return gray(v); })},
      {"24-bit: red, green, blue", 3, 8, 2, 1, 300, 150, fromValue([](uint32_t v) { return v; })},
      {"16-bit gray from the high bytes", 1, 16, 1, 1, 210, 110,
       [](const Image& im, int x, int y) { return gray(im.row(y)[2 * x + 1]); }},
      {"48-bit colour from the high bytes", 3, 16, 2, 1, 150, 90,
       [](const Image& im, int x, int y) {
         // Each sample is two bytes with the high one second, so offsets 1, 3 and 5 are taken.
         const uint8_t* p = im.row(y) + 6 * x;
         return static_cast<uint32_t>(p[1]) << 16 | p[3] << 8 | p[5];
       }},
      {"32-bit: the first three bytes red, green, blue", 4, 8, 5, 1, 260, 101,
       [](const Image& im, int x, int y) {
         // The fourth byte of the pixel has no influence on the expected colour.
         const uint8_t* p = im.row(y) + 4 * x;
         return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh window for each case keeps the previous image from standing in for background.
    HWND hwnd = makeWindow(200, 100);
    RECT client{};
    ASSERT_TRUE(GetClientRect(hwnd, &client));
    ASSERT_EQ(client.right, 200);
    ASSERT_EQ(client.bottom, 100);
    const Image im = makeImage(c.samples, c.bits, c.photometric, c.width, c.length, c.compression);
    // Pieces of 997 bytes cut through rows and pixels: with 900-byte rows of 24-bit data, the
    // first message ends 97 bytes into the second row, one byte into pixel 32.
    EXPECT_EQ(show(im, hwnd, 997), im.bytes) << "the data reaches the next module complete";
    const auto want = expected(im, 200, 100, [&](int x, int y) { return c.pixel(im, x, y); });
    const auto got = pixelsOf(hwnd, 200, 100);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], want[i]) << "pixel (" << i % 200 << ", " << i / 200 << ")";
    DestroyWindow(hwnd);
  }
}

TEST(Dibview, DeclaresItsTagsAndEndsItsStartsInTheFilter) {
  DirectFilter f("dibview");
  ASSERT_TRUE(f.ok());
  ASSERT_EQ(f.open(), 0);  // driver, stack, page and zone starts: 0 each
  std::vector<std::pair<uint16_t, int32_t>> declared;
  // The declared number is in the upper 16 bits of the message value. The comparison below covers
  // the order of the declarations as well.
  for (const auto& m : f.sent)
    if (m.code == VYX_TAG_DECLARE) declared.emplace_back(m.tag, m.value >> 16);
  const std::vector<std::pair<uint16_t, int32_t>> want = {
      {kWindowTag, 4}, {256, 4}, {257, 4}, {286, 4}, {287, 4}, {282, 5}, {283, 5},
      {277, 3},        {258, 3}, {259, 3}, {284, 3}, {1289, 3}, {262, 3}};
  EXPECT_EQ(declared, want);
  EXPECT_EQ(f.toZone(VYX_DRV_SDATA), 0);
  const Bytes line(8, 0x55);
  EXPECT_EQ(f.data(line.data(), line.size()), 0);
  EXPECT_EQ(f.bytes(), line) << "without tags nothing is drawn, and the data passes on";
  ASSERT_EQ(f.hooked.size(), 1u) << "the data goes to the input hook too";
  EXPECT_EQ(f.hooked[0].code, VYX_DRV_DATA);
}

TEST(Dibview, WithoutAWindowNothingIsDrawnAndTheDataPassesOn) {
  HWND hwnd = makeWindow(200, 100);
  // This window is never named to the filter; its snapshot shows whether drawing strays to a
  // window that wasn't asked for.
  const auto before = pixelsOf(hwnd, 200, 100);
  const Image im = makeImage(1, 8, 1, 300, 150);
  EXPECT_EQ(show(im, nullptr), im.bytes);
  // A handle of a window that is gone names no window either.
  HWND gone = makeWindow(50, 50);
  DestroyWindow(gone);
  EXPECT_EQ(show(im, gone), im.bytes);
  EXPECT_EQ(pixelsOf(hwnd, 200, 100), before);
  DestroyWindow(hwnd);
}

TEST(Dibview, AFailureDownstreamIsAnswered) {
  HWND hwnd = makeWindow(200, 100);
  Sink sink;
  // Set before the chain runs, so the first data message already meets the failure.
  sink.failData = VYX_ERR_PARAM;
  SinkScope scope(sink);
  FilterChain chain("DIBVIEW");
  ASSERT_TRUE(chain.ok());
  ASSERT_GE(chain.toDriver(VYX_TAG_SET_LONG, kWindowTag, static_cast<int32_t>(reinterpret_cast<uintptr_t>(hwnd))), 0);
  ASSERT_GE(chain.openZone(), 0);
  for (auto [tag, value] : {std::pair{kWidthTag, 10}, {kLengthTag, 2}, {kBitsTag, 8}, {kSamplesTag, 1}})
    ASSERT_GE(chain.setLong(tag, value), 0);
  // Just the first of the two declared rows is sent; its zero samples should appear black,
  // distinct from the background.
  const Bytes line(10, 0);
  EXPECT_EQ(chain.data(line.data(), line.size()), VYX_ERR_PARAM);
  EXPECT_GE(chain.closeZone(), 0);
  // The line was drawn before it was handed on.
  HDC dc = GetDC(hwnd);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
  // Column 10 is the first one past the 10-pixel image, so it must keep the background.
  EXPECT_EQ(GetPixel(dc, 10, 0), kBackground);
  ReleaseDC(hwnd, dc);
  DestroyWindow(hwnd);
}

}  // namespace
