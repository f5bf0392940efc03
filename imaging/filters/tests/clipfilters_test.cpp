// The clipboard filters loaded by name in chains: cliptoras reading DIBs that
// the test puts on the clipboard or hands in, pulled line by line into a
// recording sink; rastoclip building the DIB it puts on the clipboard,
// compared byte for byte with a DIB the test builds; and the two in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "filterchain.h"
#include "win32/dib.h"
#include "win32/memory.h"
#include "win32/ui/clipboard.h"
#include "win32/ui/gdi.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kColorMap = 320;
// The two modules use these numbers differently. cliptoras takes the address of a header in 1793
// and of the pixel bits in 1794; rastoclip takes in 1793 whether to use the clipboard, and a read
// of its 1794 hands over the DIB.
constexpr uint16_t kHeaderTag = 1793;
constexpr uint16_t kBitsTag = 1794;
constexpr uint16_t kHeldTag = 1795;
constexpr uint16_t kPackedTag = 1796;
constexpr uint16_t kHandleTag = 1792;

intptr_t ptr(const void* p) { return reinterpret_cast<intptr_t>(p); }

// ---------------------------------------------------------------------------
// DIBs built by the test.

struct Dib {
  int bits = 8;
  int width = 0;
  int height = 0;  // rows
  bool bottomUp = true;
  uint32_t compression = BI_RGB;
  std::vector<RGBQUAD> palette;
  std::vector<uint32_t> masks;  // written behind the header when not empty
  std::vector<Bytes> rows;      // stored form, top row first, unpadded
  int32_t perMetreX = 0, perMetreY = 0;
};

// DIB rows are padded to a multiple of 4 bytes: 7 pixels of 24 bits need 21 bytes and take 24, and
// 13 pixels of 1 bit need 2 and take 4.
size_t strideOf(int width, int bits) { return ((static_cast<size_t>(width) * bits + 31) / 32) * 4; }

// Writes the packed form: header, colour masks, palette and rows, with nothing between them. rows
// must hold at least height entries.
Bytes pack(const Dib& d) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = d.width;
  // A negative height is how a DIB marks its rows as stored from the top down.
  h.biHeight = d.bottomUp ? d.height : -d.height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(d.bits);
  h.biCompression = d.compression;
  h.biXPelsPerMeter = d.perMetreX;
  h.biYPelsPerMeter = d.perMetreY;
  h.biClrUsed = static_cast<DWORD>(d.palette.size());
  Bytes out(sizeof h);
  std::memcpy(out.data(), &h, sizeof h);
  for (uint32_t m : d.masks)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(m >> (8 * i)));
  for (const RGBQUAD& q : d.palette) out.insert(out.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved});
  const size_t stride = strideOf(d.width, d.bits);
  for (int y = 0; y < d.height; ++y) {
    // A bottom-up DIB begins with the last line: of 5 rows, rows[4] is written first.
    Bytes row = d.rows[static_cast<size_t>(d.bottomUp ? d.height - 1 - y : y)];
    // Fills the row with zeros up to the stride. Because whole blocks are compared, the module's
    // padding has to be 0 as well.
    row.resize(stride, 0);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// The caller owns the block and must free it or hand it to the clipboard. The bytes must not be
// empty, because a movable block of size 0 has no memory to lock.
HGLOBAL globalOf(const Bytes& bytes) {
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(g), bytes.data(), bytes.size());
  GlobalUnlock(g);
  return g;
}

// Copies as many bytes as GlobalSize reports, so the exact comparisons in the tests also check the
// size of the block.
Bytes bytesOf(HGLOBAL g) {
  const auto* p = static_cast<const uint8_t*>(GlobalLock(g));
  Bytes out(p, p + GlobalSize(g));
  GlobalUnlock(g);
  return out;
}

// Leaves either this DIB alone on the clipboard or, for an empty argument, nothing. The function
// returns void because ASSERT_TRUE can only be used in such functions.
void putOnClipboard(const Bytes& dib) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  // After a successful call the block belongs to the clipboard and must not be freed here.
  if (!dib.empty()) SetClipboardData(CF_DIB, globalOf(dib));
  CloseClipboard();
}

// With 256 entries each one equals its index. Smaller counts stop short of white, since 16 entries
// would end at 240.
std::vector<RGBQUAD> grayPalette(int count) {
  std::vector<RGBQUAD> p;
  for (int i = 0; i < count; ++i) {
    const auto v = static_cast<BYTE>(i * (256 / count));
    p.push_back({v, v, v, 0});
  }
  return p;
}

// The fields come in the order blue, green, red, and the casts wrap at 256. Entry 5 is blue 38,
// green 250, red 65, so no channel can be taken for another.
std::vector<RGBQUAD> colourPalette(int count) {
  std::vector<RGBQUAD> p;
  for (int i = 0; i < count; ++i)
    p.push_back({static_cast<BYTE>(i * 7 + 3), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 13), 0});
  return p;
}

// Index rows of a palette image: every byte a pattern of the row and column.
std::vector<Bytes> indexRows(int width, int height, int bits) {
  std::vector<Bytes> rows;
  // Bytes needed before padding: 13 pixels of 4 bits are 52 bits, or 7 bytes, of which the last
  // keeps only its upper 4 bits. At 1 bit it is 2 bytes, and the last keeps its upper 5.
  const size_t n = (static_cast<size_t>(width) * bits + 7) / 8;
  for (int y = 0; y < height; ++y) {
    Bytes row(n);
    for (size_t x = 0; x < n; ++x) row[x] = static_cast<uint8_t>(x * 37 + y * 11 + 5);
    // The unused bits of the last byte stay 0, as a DIB keeps them.
    if ((width * bits) % 8) row[n - 1] &= static_cast<uint8_t>(0xFF << (8 - (width * bits) % 8));
    rows.push_back(row);
  }
  return rows;
}

// Red-green-blue lines of a colour image.
std::vector<Bytes> rgbLines(int width, int height) {
  // At 7 by 4, the largest size used here, every value fits a byte; red reaches 6 x 40 + 3 = 243.
  std::vector<Bytes> lines;
  for (int y = 0; y < height; ++y) {
    Bytes line;
    for (int x = 0; x < width; ++x)
      line.insert(line.end(), {static_cast<uint8_t>(x * 40 + y), static_cast<uint8_t>(200 - y * 30), static_cast<uint8_t>(x * 3 + 100)});
    lines.push_back(line);
  }
  return lines;
}

// The blue-green-red rows a DIB stores for red-green-blue lines.
std::vector<Bytes> bgr(const std::vector<Bytes>& lines) {
  // Swapping the first and third byte of each pixel undoes itself, so the same function would also
  // turn stored rows back into lines.
  std::vector<Bytes> rows = lines;
  for (Bytes& r : rows)
    for (size_t i = 0; i + 2 < r.size(); i += 3) std::swap(r[i], r[i + 2]);
  return rows;
}

// The boundaries between lines are lost here, so the number of pieces has to be checked
// separately.
std::string joined(const std::vector<Bytes>& lines) {
  std::string s;
  for (const Bytes& l : lines) s.append(l.begin(), l.end());
  return s;
}

// Takes the module's base off an error, so that a test can compare the code alone; whether the
// error was composed is checked apart from that.
int32_t plain(int32_t r) { return VyxPlainError(r); }

// ---------------------------------------------------------------------------
// cliptoras in a chain.

class Source {
 public:
  Source() : chain("CLIPTORAS"), scope(sink) { EXPECT_TRUE(chain.ok()); }
  // The stack's question; the answer written to the cell.
  int32_t stack(int32_t& cell) {
    // Cleared first, so that an answer left from an earlier question cannot pass for a new one.
    cell = 0;
    return chain.toZone(VYX_DRV_STACK, 0, ptr(&cell));
  }
  // Data requests of `size` bytes until one fails; that answer.
  int32_t pullAll(size_t size = 4096, int most = 10000) {
    // One buffer is used for every request, so the lines have to be collected by the sink and not
    // read from here. The limit of `most` requests keeps a source that never ends from hanging the
    // test; the last answer is then not negative, and the caller's check fails.
    Bytes buffer(size);
    int32_t r = 0;
    for (int i = 0; i < most && r >= 0; ++i) r = chain.toZone(VYX_DRV_DATA, static_cast<intptr_t>(size), ptr(buffer.data()));
    return r;
  }
  // Gives -1 when the length cannot be read, which differs from a map of length 0.
  int32_t mapLength() {
    int32_t n = 0;
    return chain.toZone(VYX_TAG_GET_LENGTH, kColorMap, ptr(&n)) < 0 ? -1 : n;
  }
  // A tag may be set more than once on the way to the data, and the last value is the one that
  // counts. -1 means that it was never recorded.
  int32_t last(uint16_t tag) {
    const std::vector<int32_t> v = sink.values(tag);
    return v.empty() ? -1 : v.back();
  }

  // Members are destroyed in reverse order: the scope first, then the chain, and the sink last, so
  // the sink is still there while the chain closes.
  Sink sink;
  FilterChain chain;
  SinkScope scope;
};

struct SourceCase {
  const char* name;
  Dib dib;
  std::vector<Bytes> lines;  // what the chain must deliver, top line first
  int32_t bits, samples, photometric;
};

// Pairs each stored form with the lines it must give: palette images at three depths, 24 bits and
// 16 bits, each bottom-up and top-down. The colour images also come with and without masks.
std::vector<SourceCase> sourceCases() {
  std::vector<SourceCase> cases;
  for (int bits : {1, 4, 8})
    for (bool bottomUp : {true, false}) {
      Dib d;
      d.bits = bits;
      d.width = 13;
      d.height = 5;
      d.bottomUp = bottomUp;
      d.palette = colourPalette(1 << bits);
      d.rows = indexRows(d.width, d.height, bits);
      // A 1-bit image has no colour map: black first reads BlackIsZero.
      const int32_t photometric = bits == 1 ? 1 : 3;
      // Replaces the colour palette so that index 0 is black and 1 is white, which is the order
      // the expected photometric value 1 stands for.
      if (bits == 1) d.palette = {{0, 0, 0, 0}, {255, 255, 255, 0}};
      // Palette images are delivered as stored, so the rows serve as the expected lines as well.
      cases.push_back({bits == 1 ? "1 bit" : bits == 4 ? "4 bits" : "8 bits", d, d.rows, bits, 1, photometric});
    }
  for (bool bottomUp : {true, false})
    for (uint32_t compression : {BI_RGB, BI_BITFIELDS}) {
      Dib d;
      d.bits = 24;
      d.width = 7;
      d.height = 4;
      d.bottomUp = bottomUp;
      d.compression = compression;
      // These masks describe the blue-green-red byte order that 24-bit pixels have anyway, so the
      // same lines are expected with and without them.
      if (compression == BI_BITFIELDS) d.masks = {0xFF0000, 0xFF00, 0xFF};
      const std::vector<Bytes> lines = rgbLines(d.width, d.height);
      d.rows = bgr(lines);
      cases.push_back({"24 bits", d, lines, 8, 3, 2});
    }
  // 16 bits: 5-5-5 for BI_RGB, 5-6-5 through the masks.
  for (bool bottomUp : {true, false})
    for (uint32_t compression : {BI_RGB, BI_BITFIELDS}) {
      Dib d;
      d.bits = 16;
      d.width = 6;
      d.height = 3;
      d.bottomUp = bottomUp;
      d.compression = compression;
      const bool wide = compression == BI_BITFIELDS;
      if (wide) d.masks = {0xF800, 0x07E0, 0x001F};
      std::vector<Bytes> lines;
      for (int y = 0; y < d.height; ++y) {
        Bytes row, line;
        for (int x = 0; x < d.width; ++x) {
          // Each channel stays within its field: x is at most 5, so blue runs from 31 down to 16,
          // and green has 6 bits only in the masked form.
          const uint32_t r = (x * 5 + y) % 32, g = wide ? (x * 9 + y * 7) % 64 : (x * 4 + y) % 32, b = (31 - x * 3) % 32;
          const uint32_t pixel = wide ? (r << 11 | g << 5 | b) : (r << 10 | g << 5 | b);
          // A 16-bit pixel is stored low byte first: pure blue, 31, becomes the bytes 0x1F and
          // 0x00.
          row.insert(row.end(), {static_cast<uint8_t>(pixel), static_cast<uint8_t>(pixel >> 8)});
          const uint32_t gMax = wide ? 63 : 31;
          // Widens a channel to 8 bits and rounds to the nearest value by adding half the divisor:
          // 16 of 31 gives 4095 / 31 = 132, and 31 gives 255. A plain shift to the left would give
          // 128 and 248 and fail the comparison.
          line.insert(line.end(), {static_cast<uint8_t>((r * 255 + 15) / 31), static_cast<uint8_t>((g * 255 + gMax / 2) / gMax),
                                   static_cast<uint8_t>((b * 255 + 15) / 31)});
        }
        d.rows.push_back(row);
        lines.push_back(line);
      }
      cases.push_back({"16 bits", d, lines, 8, 3, 2});
    }
  return cases;
}

TEST(Cliptoras, DeliversClipboardDibsTopLineFirst) {
  for (const SourceCase& c : sourceCases()) {
    SCOPED_TRACE(std::string(c.name) + (c.dib.bottomUp ? " bottom-up" : " top-down") +
                 (c.dib.compression == BI_BITFIELDS ? " bit fields" : ""));
    putOnClipboard(pack(c.dib));
    Source s;
    ASSERT_GE(s.chain.openZone(), 0);
    int32_t cell = 0;
    EXPECT_GE(s.stack(cell), 0);
    EXPECT_EQ(cell, VYX_DRV_STACKPAGE);
    ASSERT_GE(s.chain.startData(), 0);
    EXPECT_EQ(s.last(256), c.dib.width);
    EXPECT_EQ(s.last(257), c.dib.height);
    EXPECT_EQ(s.last(258), c.bits);
    EXPECT_EQ(s.last(277), c.samples);
    EXPECT_EQ(s.last(262), c.photometric);
    EXPECT_EQ(s.last(259), 1);
    // The source marks the end of its lines with an error code, so a complete read finishes with a
    // negative answer.
    const int32_t end = s.pullAll();
    EXPECT_EQ(plain(end), VYX_ERR_ENDZONE);
    EXPECT_TRUE(VyxIsComposedError(end));
    EXPECT_EQ(s.sink.data, joined(c.lines));
    // One piece for each line: a request brings a single row even though 4096 bytes would hold all
    // of them.
    EXPECT_EQ(s.sink.pieces.size(), c.lines.size());
    s.chain.closeZone();
  }
}

TEST(Cliptoras, GrayRampAndColourMap) {
  Dib d;
  d.width = 4;
  d.height = 2;
  d.palette = grayPalette(256);
  d.rows = indexRows(4, 2, 8);
  {
    putOnClipboard(pack(d));
    Source s;
    ASSERT_GE(s.chain.openZone(), 0);
    ASSERT_GE(s.chain.startData(), 0);
    EXPECT_EQ(s.last(258), 8);
    EXPECT_EQ(s.last(277), 1);
    EXPECT_EQ(s.last(262), 1);
    // Only the single 0 the module declared: no map was set.
    EXPECT_EQ(s.mapLength(), 1);
  }
  // One entry that differs from its index is enough to turn the gray image into a palette image.
  // The fields are blue, green, red, so entry 77 now has red 3, green 2 and blue 1.
  d.palette[77] = {1, 2, 3, 0};
  putOnClipboard(pack(d));
  Source s;
  ASSERT_GE(s.chain.openZone(), 0);
  ASSERT_GE(s.chain.startData(), 0);
  EXPECT_EQ(s.last(262), 3);
  // Three runs of 256 values, one for each channel.
  ASSERT_EQ(s.mapLength(), 768);
  // Reds, then greens, then blues, each x 257.
  for (auto [index, value] : std::vector<std::pair<int, int32_t>>{{0, 0}, {5, 5 * 257}, {77, 3 * 257}, {256 + 77, 2 * 257},
                                                                    {512 + 77, 1 * 257}, {767, 255 * 257}}) {
    // The index goes into the upper half of the parameter. Entry 77 is found at 77 for red, 333
    // for green and 589 for blue, and the factor 257 stretches 255 to the full 65535.
    int32_t v = -1;
    EXPECT_GE(s.chain.toZone(VYX_TAG_GET_LONG, VyxTagParam(kColorMap, static_cast<uint16_t>(index)), ptr(&v)), 0);
    EXPECT_EQ(v, value) << index;
  }
}

TEST(Cliptoras, TwoRowsThenEndAndShortBuffer) {
  Dib d;
  d.bits = 24;
  d.width = 3;
  d.height = 2;
  d.perMetreX = 11811;  // 300 dots per inch
  const std::vector<Bytes> lines = rgbLines(3, 2);
  d.rows = bgr(lines);
  putOnClipboard(pack(d));
  {
    Source s;
    ASSERT_GE(s.chain.openZone(), 0);
    ASSERT_GE(s.chain.startData(), 0);
    // Room for both rows of 9 bytes, yet each request must bring only one, so it takes two
    // requests to reach the end.
    Bytes buffer(64);
    EXPECT_GE(s.chain.toZone(VYX_DRV_DATA, 64, ptr(buffer.data())), 0);
    EXPECT_GE(s.chain.toZone(VYX_DRV_DATA, 64, ptr(buffer.data())), 0);
    const int32_t third = s.chain.toZone(VYX_DRV_DATA, 64, ptr(buffer.data()));
    EXPECT_EQ(plain(third), VYX_ERR_ENDZONE);
    EXPECT_TRUE(VyxIsComposedError(third));
    EXPECT_EQ(s.sink.data, joined(lines));
    // 11811 pixels per metre is 300 dots per inch; 0 gives 1.
    std::vector<std::tuple<uint16_t, int32_t, int32_t>> expected{{282, 300, 1}, {283, 1, 1}};
    std::vector<std::tuple<uint16_t, int32_t, int32_t>> got;
    for (const auto& r : s.sink.rationals)
      if (std::get<0>(r) == 282 || std::get<0>(r) == 283) got.push_back(r);
    ASSERT_GE(got.size(), 2u);
    // Earlier sets of these tags are allowed; only the last two are compared. 11811 x 254 / 10000
    // is 299.9994, which has to be rounded to 300 and not cut to 299.
    EXPECT_EQ(std::vector(got.end() - 2, got.end()), expected);
  }
  Source s;
  ASSERT_GE(s.chain.openZone(), 0);
  ASSERT_GE(s.chain.startData(), 0);
  Bytes buffer(8);
  const int32_t r = s.chain.toZone(VYX_DRV_DATA, 8, ptr(buffer.data()));  // a row is 9 bytes
  EXPECT_EQ(plain(r), -4707);
  EXPECT_TRUE(VyxIsComposedError(r));
  // The row is refused as a whole: no part of it may be delivered in the 8 bytes there are.
  EXPECT_TRUE(s.sink.data.empty());
}

TEST(Cliptoras, HandedInDibsLeaveTheClipboardAlone) {
  // Differs from the handed-in DIB in size and depth, so that reading the wrong one would show at
  // once.
  Dib onBoard;
  onBoard.width = 2;
  onBoard.height = 1;
  onBoard.palette = colourPalette(256);
  onBoard.rows = {{9, 9}};
  putOnClipboard(pack(onBoard));
  Dib d;
  d.bits = 4;
  d.width = 9;
  d.height = 3;
  d.palette = colourPalette(16);
  d.rows = indexRows(9, 3, 4);
  const Bytes packed = pack(d);
  // A packed block through 1796.
  {
    HGLOBAL block = globalOf(packed);
    Source s;
    // Set at the driver level before the zone opens, so that the stack question is already
    // answered from the block.
    ASSERT_GE(s.chain.toDriver(VYX_TAG_SET_LONG, kPackedTag, ptr(block)), 0);
    ASSERT_GE(s.chain.openZone(), 0);
    int32_t cell = 0;
    EXPECT_GE(s.stack(cell), 0);
    EXPECT_EQ(cell, VYX_DRV_STACKPAGE);
    ASSERT_GE(s.chain.startData(), 0);
    EXPECT_EQ(s.last(256), 9);
    EXPECT_EQ(plain(s.pullAll()), VYX_ERR_ENDZONE);
    EXPECT_EQ(s.sink.data, joined(d.rows));
    s.chain.closeZone();
    // The block stays the test's own: the module only reads it, and it is freed here once the zone
    // has ended.
    GlobalFree(block);
  }
  // Header and bits at addresses of their own.
  {
    // The header of 40 bytes and 16 palette entries of 4 bytes make 104. What follows is 3 rows of
    // 8 bytes, since 9 pixels of 4 bits are padded from 5 bytes to 8.
    const size_t header = sizeof(BITMAPINFOHEADER) + 16 * 4;
    // Holds no pixel bytes at all, so the rows can only come from the second address. Both vectors
    // are declared before the source and therefore outlive it.
    const Bytes head(packed.begin(), packed.begin() + static_cast<long>(header));
    const Bytes bits(packed.begin() + static_cast<long>(header), packed.end());
    Source s;
    ASSERT_GE(s.chain.toDriver(VYX_TAG_SET_LONG, kHeaderTag, ptr(head.data())), 0);
    ASSERT_GE(s.chain.toDriver(VYX_TAG_SET_LONG, kBitsTag, ptr(bits.data())), 0);
    ASSERT_GE(s.chain.openZone(), 0);
    ASSERT_GE(s.chain.startData(), 0);
    EXPECT_EQ(plain(s.pullAll()), VYX_ERR_ENDZONE);
    EXPECT_EQ(s.sink.data, joined(d.rows));
  }
  // The clipboard still holds its own DIB.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(bytesOf(GetClipboardData(CF_DIB)), pack(onBoard));
  CloseClipboard();
}

TEST(Cliptoras, ClipboardFailures) {
  // Empty: the stack hears "no page" and the read's error.
  {
    putOnClipboard({});
    Source s;
    ASSERT_GE(s.chain.openZone(), 0);
    int32_t cell = 0;
    const int32_t r = s.stack(cell);
    EXPECT_EQ(cell, VYX_DRV_STACKNOPAGE);
    EXPECT_EQ(plain(r), -4701);
    EXPECT_TRUE(VyxIsComposedError(r));
  }
  // A well-formed DIB of a format the module does not deliver.
  {
    Dib d;
    d.bits = 32;
    d.width = 2;
    d.height = 2;
    d.rows = {Bytes(8, 1), Bytes(8, 2)};
    putOnClipboard(pack(d));
    Source s;
    ASSERT_GE(s.chain.openZone(), 0);
    int32_t cell = 0;
    // Unlike an empty clipboard, this is not an error at the stack question. The answer is only
    // that there is no page, and the error comes when the data is started.
    EXPECT_GE(s.stack(cell), 0);
    EXPECT_EQ(cell, VYX_DRV_STACKNOPAGE);
    const int32_t r = s.chain.startData();
    EXPECT_EQ(plain(r), -4705);
    EXPECT_TRUE(VyxIsComposedError(r));
  }
  // Held open by another window.
  {
    Dib d;
    d.width = 1;
    d.height = 1;
    d.palette = grayPalette(256);
    d.rows = {{1}};
    putOnClipboard(pack(d));
    // Opened in the name of another window, so that the module's own attempt to open the clipboard
    // fails.
    ASSERT_TRUE(OpenClipboard(GetDesktopWindow()));
    Source s;
    ASSERT_GE(s.chain.openZone(), 0);
    int32_t cell = 0;
    const int32_t r = s.stack(cell);
    EXPECT_EQ(cell, VYX_DRV_STACKNOPAGE);
    EXPECT_EQ(plain(r), -4702);
    EXPECT_EQ(plain(s.chain.startData()), -4702);
    // The clipboard has to be released again, or the next test could not fill it.
    CloseClipboard();
  }
}

// Blocks too short for what their headers promise, and headers no DIB has:
// refused without a read beyond the block (AddressSanitizer watches).
TEST(Cliptoras, MalformedDibsAreRefused) {
  // A row of 150 bytes is padded to 152, so the intact block has 40 + 40 x 152 = 6120 bytes. The
  // cases below each spoil one thing about it.
  Dib d;
  d.bits = 24;
  d.width = 50;
  d.height = 40;
  d.rows = std::vector<Bytes>(40, Bytes(150, 7));
  const Bytes whole = pack(d);
  // Changes the header in a copy, so every case starts from the same intact block.
  auto withHeader = [&](const std::function<void(BITMAPINFOHEADER&)>& change) {
    Bytes b = whole;
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(b.data());
    change(*h);
    return b;
  };
  // The blocks miss by little or by much: one byte short of the last row, or 100 of 1024 palette
  // bytes. The huge height and header size are there for the size arithmetic, since 152 x
  // 0x7FFFFFFF does not fit 32 bits and a wrapped product could look small enough.
  const std::vector<std::pair<const char*, Bytes>> cases{
      {"rows cut short", Bytes(whole.begin(), whole.end() - 1)},
      {"header only", Bytes(whole.begin(), whole.begin() + 40)},
      {"header cut short", Bytes(whole.begin(), whole.begin() + 20)},
      {"palette cut short", [&] {
         Dib p;
         p.width = 1;
         p.height = 1;
         p.palette = grayPalette(256);
         p.rows = {{0}};
         const Bytes b = pack(p);
         return Bytes(b.begin(), b.begin() + 40 + 100);
       }()},
      {"header size 12", withHeader([](BITMAPINFOHEADER& h) { h.biSize = 12; })},
      {"two planes", withHeader([](BITMAPINFOHEADER& h) { h.biPlanes = 2; })},
      {"width 0", withHeader([](BITMAPINFOHEADER& h) { h.biWidth = 0; })},
      {"negative width", withHeader([](BITMAPINFOHEADER& h) { h.biWidth = -50; })},
      {"height 0", withHeader([](BITMAPINFOHEADER& h) { h.biHeight = 0; })},
      {"huge height", withHeader([](BITMAPINFOHEADER& h) { h.biHeight = 0x7FFFFFFF; })},
      {"header size beyond the block", withHeader([](BITMAPINFOHEADER& h) { h.biSize = 0x7FFFFFF0; })},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    putOnClipboard(bytes);
    Source s;
    ASSERT_GE(s.chain.openZone(), 0);
    int32_t cell = 0;
    EXPECT_EQ(plain(s.stack(cell)), -4705);
    EXPECT_EQ(cell, VYX_DRV_STACKNOPAGE);
    EXPECT_EQ(plain(s.chain.startData()), -4705);
    // After a failed start a data request reports the end at once and delivers nothing.
    EXPECT_EQ(plain(s.pullAll()), VYX_ERR_ENDZONE);
    EXPECT_TRUE(s.sink.data.empty());
    // The same block handed in is refused alike.
    HGLOBAL block = globalOf(bytes);
    // Here the tag set itself already fails, before the block is used for a page.
    EXPECT_EQ(plain(s.chain.toDriver(VYX_TAG_SET_LONG, kPackedTag, ptr(block))), -4705);
    GlobalFree(block);
  }
}

// The driver-end callback of both modules, called with its value.
std::vector<intptr_t> g_doneValues;
void doneProc(intptr_t value) { g_doneValues.push_back(value); }

TEST(ClipFilters, DriverEndCallback) {
  for (const char* module : {"CLIPTORAS", "RASTOCLIP"}) {
    SCOPED_TRACE(module);
    g_doneValues.clear();
    // Needs more than 32 bits, so a module that kept the value in an int would return a different
    // one.
    const intptr_t value = static_cast<intptr_t>(0x123456789ABCLL);
    {
      FilterChain chain(module);
      ASSERT_TRUE(chain.ok());
      ASSERT_GE(chain.toDriver(VYX_TAG_SET_LONG, TAG_DONECALLBACK, ptr(reinterpret_cast<void*>(&doneProc))), 0);
      ASSERT_GE(chain.toDriver(VYX_TAG_SET_LONG, TAG_DONECALLBACKDATA, value), 0);
      EXPECT_TRUE(g_doneValues.empty());
    }
    // The chain is gone at the end of the block above, and the comparison with a list of one value
    // also rules out a second call.
    EXPECT_EQ(g_doneValues, std::vector<intptr_t>{value});
  }
}

// ---------------------------------------------------------------------------
// rastoclip in a chain.

struct SinkImage {
  int32_t width, height, bitsPerSample, samples, photometric;
  std::vector<uint16_t> colorMap;  // 3 x 2^bpp values when photometric is 3
  std::vector<Bytes> lines;        // incoming lines, top first
  // Numerator and denominator, used for both directions.
  int32_t resolution[2] = {300, 1};
};

class Target {
 public:
  Target() : chain("RASTOCLIP"), scope(sink) { EXPECT_TRUE(chain.ok()); }
  // One zone: tags, data start, the lines, the zone end's answer.
  int32_t zone(const SinkImage& image, int32_t toClipboard = 1) {
    if (chain.openZone() < 0) return -1;
    chain.setLong(256, image.width);
    chain.setLong(257, image.height);
    chain.setLong(258, image.bitsPerSample);
    chain.setLong(277, image.samples);
    chain.setLong(262, image.photometric);
    chain.setLong(259, 1);
    // 1 puts the finished DIB on the clipboard; 0 leaves it held by the module until it is taken
    // over or the next zone starts.
    chain.setLong(1793, toClipboard);
    int32_t res[2] = {image.resolution[0], image.resolution[1]};
    chain.toZone(VYX_TAG_SET_RATIONAL, 282, ptr(res));
    chain.toZone(VYX_TAG_SET_RATIONAL, 283, ptr(res));
    if (!image.colorMap.empty()) {
      const auto n = static_cast<uint16_t>(image.colorMap.size());
      // The length is announced before the values, and the array set repeats the count in the
      // upper half of its parameter. The largest map, 3 x 256 = 768 values, fits there.
      chain.toZone(VYX_TAG_SET_LENGTH, kColorMap, n);
      chain.toZone(VYX_TAG_SET_SHORT_ARRAY, VyxTagParam(kColorMap, n), ptr(image.colorMap.data()));
    }
    if (int32_t r = chain.startData(); r < 0) return r;
    for (const Bytes& l : image.lines)
      if (int32_t r = chain.data(l.data(), l.size()); r < 0) return r;
    return chain.closeZone();
  }
  intptr_t driverAddress(uint16_t tag) {
    // Pointer-sized, because a handle is written into it. Reading 1795 leaves the DIB with the
    // module, while reading 1794 takes it away.
    intptr_t v = 0;
    chain.toDriver(VYX_TAG_GET_LONG, tag, ptr(&v));
    return v;
  }

  Sink sink;
  FilterChain chain;
  SinkScope scope;
};

// The DIB the test expects for an image.
Bytes expectedDib(const SinkImage& image) {
  Dib d;
  d.bits = image.bitsPerSample * image.samples;
  d.width = image.width;
  d.height = image.height;
  // Converts dots per inch to pixels per metre and cuts the fraction: 300/1 gives 3000000 / 254 =
  // 11811. A denominator of 0 gives 0 instead of a division.
  d.perMetreX = d.perMetreY = image.resolution[1] ? image.resolution[0] * 10000 / (image.resolution[1] * 254) : 0;
  d.rows = image.samples == 3 ? bgr(image.lines) : image.lines;
  if (d.bits <= 8) {
    const int n = 1 << d.bits;
    for (int i = 0; i < n; ++i) {
      if (image.photometric == 3) {
        // The map holds all reds, then all greens, then all blues, n of each, and only the high
        // byte of a value is kept.
        const auto c = [&](int k) { return static_cast<BYTE>(image.colorMap[static_cast<size_t>(i + k * n)] >> 8); };
        d.palette.push_back({c(2), c(1), c(0), 0});
      } else {
        // Spreads the grays evenly up to 255: with 4 bits the step is 255 / 15 = 17. Photometric 0
        // means that 0 is white, so the palette is turned round while the pixel bytes stay as they
        // are.
        const auto v = static_cast<BYTE>(image.photometric == 0 ? 255 - i * (255 / (n - 1)) : i * (255 / (n - 1)));
        d.palette.push_back({v, v, v, 0});
      }
    }
  }
  return pack(d);
}

struct Board {
  Bytes dib;
  std::vector<UINT> formats;
  BITMAP bitmap{};
};

// Copies everything while the clipboard is open, since the handles belong to it and are not freed
// here. When it cannot be opened the result is empty.
Board readBoard() {
  Board b;
  if (!OpenClipboard(nullptr)) return b;
  for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) b.formats.push_back(f);
  if (HANDLE h = GetClipboardData(CF_DIB)) b.dib = bytesOf(h);
  if (std::find(b.formats.begin(), b.formats.end(), static_cast<UINT>(CF_BITMAP)) != b.formats.end())
    GetObjectA(static_cast<HGDIOBJ>(GetClipboardData(CF_BITMAP)), sizeof b.bitmap, &b.bitmap);
  CloseClipboard();
  return b;
}

// scale 257 repeats the 8-bit value in both bytes, so 255 becomes 65535; scale 256 leaves the low
// byte 0. The three channels follow different formulas, so an exchange of two would be seen.
std::vector<uint16_t> mapOf(int n, int scale) {
  std::vector<uint16_t> map(static_cast<size_t>(3 * n));
  for (int i = 0; i < n; ++i) {
    map[static_cast<size_t>(i)] = static_cast<uint16_t>(((i * 5) % 256) * scale);
    map[static_cast<size_t>(n + i)] = static_cast<uint16_t>((255 - i % 256) * scale);
    map[static_cast<size_t>(2 * n + i)] = static_cast<uint16_t>(((i * 3 + 1) % 256) * scale);
  }
  return map;
}

// Each palette depth with white as zero, black as zero and a colour map, and one image of three
// samples. The unused bits at the end of a row are 0 in these lines, which the exact comparisons
// need.
std::vector<SinkImage> sinkImages() {
  std::vector<SinkImage> images;
  for (int bits : {1, 4, 8})
    for (int photometric : {0, 1, 3}) {
      SinkImage im{11, 5, bits, 1, photometric, {}, indexRows(11, 5, bits)};
      if (photometric == 3) im.colorMap = mapOf(1 << bits, 257);
      images.push_back(im);
    }
  images.push_back({7, 4, 8, 3, 2, {}, rgbLines(7, 4)});
  return images;
}

TEST(Rastoclip, PutsTheDibOnTheClipboard) {
  for (const SinkImage& image : sinkImages()) {
    SCOPED_TRACE(std::to_string(image.bitsPerSample * image.samples) + " bits, photometric " +
                 std::to_string(image.photometric));
    putOnClipboard({});
    Target t;
    ASSERT_GE(t.zone(image), 0);
    const Board b = readBoard();
    EXPECT_EQ(b.dib, expectedDib(image));
    // Images of one sample are also offered as a bitmap with its palette; the 24-bit image comes
    // as a DIB alone.
    const bool small = image.samples == 1;
    auto has = [&](UINT f) { return std::find(b.formats.begin(), b.formats.end(), f) != b.formats.end(); };
    EXPECT_TRUE(has(CF_DIB));
    EXPECT_EQ(has(CF_BITMAP), small);
    EXPECT_EQ(has(CF_PALETTE), small);
    if (small) {
      EXPECT_EQ(b.bitmap.bmWidth, image.width);
      EXPECT_EQ(b.bitmap.bmHeight, image.height);
    }
    // The clipboard took the DIB: nothing is held.
    EXPECT_EQ(t.driverAddress(kHeldTag), 0);
  }
}

TEST(Rastoclip, ColourMapHighBytesAndResolutions) {
  // With a factor of 256 the low bytes are all 0, so a module that read them instead of the high
  // bytes would give a black palette.
  SinkImage image{6, 2, 8, 1, 3, mapOf(256, 256), indexRows(6, 2, 8)};
  image.resolution[1] = 0;  // 300/0
  putOnClipboard({});
  Target t;
  ASSERT_GE(t.zone(image), 0);
  const Board b = readBoard();
  // Makes sure that the header and 256 palette entries are there before they are read through
  // pointers.
  ASSERT_GE(b.dib.size(), 40u + 1024u);
  BITMAPINFOHEADER h;
  std::memcpy(&h, b.dib.data(), sizeof h);
  EXPECT_EQ(h.biXPelsPerMeter, 0);
  EXPECT_EQ(h.biYPelsPerMeter, 0);
  // Values v x 256 give the colours v.
  const auto* palette = reinterpret_cast<const RGBQUAD*>(b.dib.data() + 40);
  for (int i : {0, 1, 100, 255}) {
    EXPECT_EQ(palette[i].rgbRed, (i * 5) % 256) << i;
    EXPECT_EQ(palette[i].rgbGreen, 255 - i) << i;
    EXPECT_EQ(palette[i].rgbBlue, (i * 3 + 1) % 256) << i;
  }
  EXPECT_EQ(b.dib, expectedDib(image));
}

TEST(Rastoclip, KeptDibIsTakenOverThroughATagRead) {
  const SinkImage image{5, 3, 8, 1, 1, {}, indexRows(5, 3, 8)};
  putOnClipboard({});
  Target t;
  ASSERT_GE(t.zone(image, 0), 0);
  // The clipboard is untouched.
  EXPECT_TRUE(readBoard().formats.empty());
  const intptr_t held = t.driverAddress(kHeldTag);
  ASSERT_NE(held, 0);
  // This read takes the DIB over, which the read of 1795 before it did not. From here on both tags
  // answer 0 and the test has to free the block.
  EXPECT_EQ(t.driverAddress(kBitsTag), held);
  EXPECT_EQ(t.driverAddress(kHeldTag), 0);
  EXPECT_EQ(t.driverAddress(kBitsTag), 0);
  auto dib = reinterpret_cast<HGLOBAL>(held);
  EXPECT_EQ(bytesOf(dib), expectedDib(image));
  GlobalFree(dib);
}

TEST(Rastoclip, FirstZonesDibFreedAtTheSecondZone) {
  const SinkImage image{5, 3, 8, 1, 1, {}, indexRows(5, 3, 8)};
  Target t;
  ASSERT_GE(t.zone(image, 0), 0);
  const auto first = reinterpret_cast<HGLOBAL>(t.driverAddress(kHeldTag));
  ASSERT_NE(first, nullptr);
  EXPECT_NE(GlobalFlags(first), GMEM_INVALID_HANDLE);
  // Sent step by step instead of through zone(), because the old DIB has to be looked at between
  // the data start and the zone end.
  ASSERT_GE(t.chain.openZone(), 0);
  t.chain.setLong(256, 5);
  t.chain.setLong(257, 3);
  t.chain.setLong(258, 8);
  t.chain.setLong(277, 1);
  ASSERT_GE(t.chain.startData(), 0);
  // GlobalFlags answers this value for a handle that is no longer valid. The test only read 1795,
  // so the module still owned the first DIB and had to free it.
  EXPECT_EQ(GlobalFlags(first), GMEM_INVALID_HANDLE);
  EXPECT_EQ(t.driverAddress(kHeldTag), 0);
  t.chain.closeZone();
}

// The zone-end callback takes the DIB by setting 1792 to 0.
struct TakeOver {
  intptr_t data = 0;
  HGLOBAL dib = nullptr;
};
TakeOver g_taken;
// Runs inside the zone end and talks to the module through its send procedure. The handle has to
// be read before 1792 is set to 0, because that set gives the DIB away; the test must free it
// afterwards.
void takeDib(intptr_t instance, intptr_t data) {
  auto* inst = reinterpret_cast<VyxInstanceStruct*>(instance);
  g_taken.data = data;
  intptr_t handle = 0;
  inst->sendProc(inst->sendUser, VYX_TAG_GET_LONG, VyxTagParam(kHandleTag), ptr(&handle));
  g_taken.dib = reinterpret_cast<HGLOBAL>(handle);
  inst->sendProc(inst->sendUser, VYX_TAG_SET_LONG, VyxTagParam(kHandleTag), 0);
}

TEST(Rastoclip, ZoneEndCallbackTakesTheDib) {
  const SinkImage image{9, 2, 4, 1, 3, mapOf(16, 257), indexRows(9, 2, 4)};
  g_taken = {};
  Target t;
  const intptr_t value = static_cast<intptr_t>(0xABCDEF012345LL);
  // 1896 takes the function and 1895 the value it is called with.
  ASSERT_GE(t.chain.toDriver(VYX_TAG_SET_LONG, 1896, ptr(reinterpret_cast<void*>(&takeDib))), 0);
  ASSERT_GE(t.chain.toDriver(VYX_TAG_SET_LONG, 1895, value), 0);
  ASSERT_GE(t.zone(image, 0), 0);
  EXPECT_EQ(g_taken.data, value);
  ASSERT_NE(g_taken.dib, nullptr);
  EXPECT_EQ(bytesOf(g_taken.dib), expectedDib(image));
  // The module holds nothing now: neither a reader nor the next zone frees it.
  EXPECT_EQ(t.driverAddress(kHeldTag), 0);
  EXPECT_EQ(t.driverAddress(kBitsTag), 0);
  ASSERT_GE(t.zone(image, 0), 0);
  EXPECT_NE(GlobalFlags(g_taken.dib), GMEM_INVALID_HANDLE);
  GlobalFree(g_taken.dib);
}

TEST(Rastoclip, SixteenBitsFailAtTheZoneEnd) {
  putOnClipboard({});
  Target t;
  // Two rows of 4 pixels with 2 bytes each, so the line length agrees with the tags and the depth
  // is the only thing to refuse.
  SinkImage image{4, 2, 16, 1, 1, {}, {Bytes(8, 1), Bytes(8, 2)}};
  const int32_t r = t.zone(image);
  EXPECT_EQ(plain(r), -4704);
  EXPECT_TRUE(VyxIsComposedError(r));
  // The failure leaves nothing behind, neither on the clipboard nor held by the module.
  EXPECT_TRUE(readBoard().formats.empty());
  EXPECT_EQ(t.driverAddress(kHeldTag), 0);
}

// A clipboard held by another window: the zone-end callback still runs and
// the DIB stays held; the error comes last.
TEST(Rastoclip, BusyClipboardKeepsTheDib) {
  const SinkImage image{5, 3, 8, 1, 1, {}, indexRows(5, 3, 8)};
  g_taken = {};
  putOnClipboard({});
  Target t;
  ASSERT_GE(t.chain.toDriver(VYX_TAG_SET_LONG, 1896, ptr(reinterpret_cast<void*>(&takeDib))), 0);
  ASSERT_TRUE(OpenClipboard(GetDesktopWindow()));
  const int32_t r = t.zone(image);
  // Released before readBoard() is called, which has to open the clipboard itself.
  CloseClipboard();
  EXPECT_EQ(plain(r), -4702);
  EXPECT_TRUE(VyxIsComposedError(r));
  // The callback must have run although the clipboard could not be opened, and the DIB it took is
  // complete.
  ASSERT_NE(g_taken.dib, nullptr);
  EXPECT_EQ(bytesOf(g_taken.dib), expectedDib(image));
  EXPECT_TRUE(readBoard().formats.empty());
  GlobalFree(g_taken.dib);
}

// Lines longer than a row (1673 smaller than the line) are cut to the row;
// lines beyond the height are dropped.
TEST(Rastoclip, LongAndExtraLinesStayInsideTheDib) {
  putOnClipboard({});
  Target t;
  SinkImage image{10, 2, 8, 1, 1, {}, indexRows(10, 2, 8)};
  image.lines.push_back(Bytes(10, 0xEE));  // one line more than the height
  ASSERT_GE(t.zone(image), 0);
  SinkImage expected = image;
  // The expected DIB has only the two lines that fit the height; the third, filled with 0xEE, must
  // not show up in it.
  expected.lines.pop_back();
  EXPECT_EQ(readBoard().dib, expectedDib(expected));

  putOnClipboard({});
  ASSERT_GE(t.chain.openZone(), 0);
  for (auto [tag, value] : std::vector<std::pair<uint16_t, int32_t>>{{256, 10}, {257, 2}, {258, 8}, {277, 1}, {262, 1}, {1673, 4}})
    t.chain.setLong(tag, value);
  ASSERT_GE(t.chain.startData(), 0);
  // Each line has 10 bytes while a row holds 4, and the third line is still among them, so both
  // kinds of excess arrive in one zone.
  for (const Bytes& l : image.lines) ASSERT_GE(t.chain.data(l.data(), l.size()), 0);
  ASSERT_GE(t.chain.closeZone(), 0);
  const Board b = readBoard();
  // The header, 256 palette entries of 4 bytes and two rows of 4 bytes: no room was made for the
  // bytes cut off or for the third line.
  ASSERT_EQ(b.dib.size(), 40u + 1024u + 2u * 4u);
  BITMAPINFOHEADER h;
  std::memcpy(&h, b.dib.data(), sizeof h);
  EXPECT_EQ(h.biWidth, 4);  // the pixels a row holds
  // Rows of 4 bytes: the first 4 bytes of each line, the first line at the bottom.
  EXPECT_EQ(Bytes(b.dib.end() - 4, b.dib.end()), Bytes(image.lines[0].begin(), image.lines[0].begin() + 4));
  // Stored bottom-up, so the second line is the first row in the block.
  EXPECT_EQ(Bytes(b.dib.end() - 8, b.dib.end() - 4), Bytes(image.lines[1].begin(), image.lines[1].begin() + 4));
}

// ---------------------------------------------------------------------------
// RASTOCLIP, then CLIPTORAS: the lines come back.

TEST(ClipFilters, RoundTripThroughTheClipboard) {
  for (const SinkImage& image : sinkImages()) {
    SCOPED_TRACE(std::to_string(image.bitsPerSample * image.samples) + " bits, photometric " +
                 std::to_string(image.photometric));
    {
      // The module is closed at the end of this block, before the other one reads, so the DIB has
      // to outlive the module that built it.
      Target t;
      ASSERT_GE(t.zone(image), 0);
    }
    Source s;
    ASSERT_GE(s.chain.openZone(), 0);
    ASSERT_GE(s.chain.startData(), 0);
    EXPECT_EQ(plain(s.pullAll()), VYX_ERR_ENDZONE);
    // The pixel bytes return unchanged for every photometric value, because an inverted gray scale
    // or a colour map goes into the palette and not into the rows.
    EXPECT_EQ(s.sink.data, joined(image.lines));
    EXPECT_EQ(s.last(256), image.width);
    EXPECT_EQ(s.last(257), image.height);
  }
}

}  // namespace
