// The JBIG encoder `rtjbig`: its ordinal table, the run lists it takes, the
// header it writes and the output it hands out, checked with jbigkit's
// decoder.
#include <gtest/gtest.h>

extern "C" {
#include <jbig.h>
}

#include <vector>

#include "qorb/rtjbig.h"
#include "win32/module.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Owns one encoder. The destructor releases it even when a failed ASSERT leaves a test early.
// Tests fill the header through h and then call start, encode lines, end and fetch.
struct Encoder {
  VyxJbigEncoder* e = nullptr;
  VyxJbigHeader* h = nullptr;
  Encoder() { EXPECT_EQ(VyxJbigCreate(&e, &h), 0); }
  ~Encoder() { VyxJbigRelease(e); }
  Bytes fetchAll() {
    Bytes out;
    for (;;) {
      const uint8_t* data = nullptr;
      // Starting at -1 ends the loop if a failing fetch leaves the count untouched. Each piece is
      // copied before the next fetch.
      int32_t count = -1;
      EXPECT_EQ(VyxJbigFetch(e, &data, &count), 0);
      if (count <= 0) return out;
      EXPECT_LE(static_cast<size_t>(count), VYX_JBIG_PIECE);
      out.insert(out.end(), data, data + count);
    }
  }
};

void header(VyxJbigHeader& h, uint8_t planes, uint32_t width, uint32_t height, uint32_t l0) {
  // The whole header is reset here, so a test must set options or order after this call, not
  // before it.
  h = VyxJbigHeader{};
  h.P = planes;
  h.XD = width;
  h.YD = height;
  h.L0 = l0;
}

uint32_t be32(const Bytes& s, size_t at) {
  // Most significant byte first. The casts keep a top byte of 0x80 or more from shifting into a
  // sign bit.
  return static_cast<uint32_t>(s[at]) << 24 | static_cast<uint32_t>(s[at + 1]) << 16 |
         static_cast<uint32_t>(s[at + 2]) << 8 | s[at + 3];
}

void mergedOut(unsigned char* start, size_t len, void* file) {
  // jbigkit hands the pixels over in pieces and passes the caller's pointer through, here the
  // vector being filled.
  static_cast<Bytes*>(file)->insert(static_cast<Bytes*>(file)->end(), start, start + len);
}

// jbigkit's merged pixels (one byte each), or empty when it refuses the stream.
Bytes decodeMerged(Bytes stream, unsigned long* width = nullptr, unsigned long* height = nullptr) {
  jbg_dec_state d;
  jbg_dec_init(&d);
  size_t used = 0;
  Bytes out;
  if (jbg_dec_in(&d, stream.data(), stream.size(), &used) == JBG_EOK) {
    if (width) *width = jbg_dec_getwidth(&d);
    if (height) *height = jbg_dec_getheight(&d);
    jbg_dec_merge_planes(&d, 0, mergedOut, &out);
  }
  // The decoder state is freed whether or not the stream was accepted.
  jbg_dec_free(&d);
  return out;
}

TEST(RtJbig, OrdinalTableNamesTheOperations) {
  HMODULE m = LoadLibraryA("rtjbig");
  ASSERT_NE(m, nullptr);
  const struct {
    int ordinal;
    const char* name;
  } ops[] = {{2, "VyxJbigCreate"}, {3, "VyxJbigStart"}, {4, "VyxJbigEnd"}, {5, "VyxJbigRelease"},
             {6, "VyxJbigEncodeLine"}, {7, "VyxJbigFetch"}, {17, "VyxJbigSplitGray"}};
  for (const auto& op : ops) {
    const FARPROC byOrdinal = GetProcAddress(m, MAKEINTRESOURCEA(op.ordinal));
    EXPECT_NE(byOrdinal, nullptr) << op.ordinal;
    EXPECT_EQ(byOrdinal, GetProcAddress(m, op.name)) << op.name;
  }
  FreeLibrary(m);
}

TEST(RtJbig, SplitGrayWritesOneRunListPerPlane) {
  // Width 6 through a map that halves: mapped 0x00, 0x80, 0xC0, 0x40, 0x7F, 0xFF.
  const uint8_t line[6] = {0x00, 0x01, 0x81, 0x80, 0xFE, 0xFF};
  uint8_t map[256];
  // Each value is halved and its lowest bit moves to the top: 0x81 becomes 0x40 plus 0x80, which
  // is 0xC0.
  for (int i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>(i >> 1 | (i & 1) << 7);
  std::vector<int32_t> p0(VyxJbigPlaneElements(6)), p1(VyxJbigPlaneElements(6)), p2(VyxJbigPlaneElements(6));
  int32_t* buffers[3] = {p0.data(), p1.data(), p2.data()};
  ASSERT_EQ(VyxJbigSplitGray(line, map, 6, 3, buffers), 0);
  // Mapped: 0x00 0x80 0xC0 0x40 0x7F 0xFF.
  EXPECT_EQ(std::vector<int32_t>(p0.begin(), p0.begin() + 6), (std::vector<int32_t>{0, 1, 3, 5, 6, -1}));
  // A list starts at 0, then gives the positions where the colour changes, white first, and closes
  // with the width and -1. The second highest bit of the mapped bytes is 0 0 1 1 1 1, so black
  // starts at 2 and runs to 6.
  EXPECT_EQ(std::vector<int32_t>(p1.begin(), p1.begin() + 4), (std::vector<int32_t>{0, 2, 6, -1}));
  EXPECT_EQ(std::vector<int32_t>(p2.begin(), p2.begin() + 4), (std::vector<int32_t>{0, 4, 6, -1}));
  // The plane count must lie between 1 and 8, the bits in a byte.
  EXPECT_EQ(VyxJbigSplitGray(line, map, 6, 0, buffers), VYX_JBIG_ERR_PARAM);
  EXPECT_EQ(VyxJbigSplitGray(line, map, 6, 9, buffers), VYX_JBIG_ERR_PARAM);
}

TEST(RtJbig, OutputIsHeldUntilTheImageEnds) {
  Encoder enc;
  header(*enc.h, 1, 20, 50, 0);
  enc.h->options = JBG_DPPRIV | JBG_DPLAST | JBG_LRLTWO;
  ASSERT_EQ(VyxJbigStart(enc.e), 0);
  // White to 3, black from 3 to 9, white to the width of 20. The count of 5 passed below includes
  // the closing -1.
  const int32_t line[] = {0, 3, 9, 20, -1};
  for (int i = 0; i < 7; ++i) {
    ASSERT_EQ(VyxJbigEncodeLine(enc.e, 0, line, 5), 0);
    EXPECT_TRUE(enc.fetchAll().empty());
  }
  EXPECT_EQ(VyxJbigEncodeLine(enc.e, 1, line, 5), VYX_JBIG_ERR_PARAM);
  ASSERT_EQ(VyxJbigEnd(enc.e), 0);
  EXPECT_EQ(VyxJbigEncodeLine(enc.e, 0, line, 5), VYX_JBIG_ERR_STATE);
  const Bytes stream = enc.fetchAll();
  // A JBIG header is 20 bytes long, so this must hold before the fields at offsets 8, 12 and 19
  // are read.
  ASSERT_GE(stream.size(), 20u);
  // YD is the lines encoded, not the 50 announced; L0 0 is written as 1; the
  // options that need tables of their own are left out.
  EXPECT_EQ(be32(stream, 8), 7u);
  EXPECT_EQ(be32(stream, 12), 1u);
  EXPECT_EQ(stream[19], JBG_LRLTWO);
  unsigned long w = 0, h = 0;
  const Bytes merged = decodeMerged(stream, &w, &h);
  EXPECT_EQ(w, 20u);
  EXPECT_EQ(h, 7u);
  ASSERT_EQ(merged.size(), 140u);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(merged[static_cast<size_t>(x)], x >= 3 && x < 9 ? 1 : 0) << x;
}

TEST(RtJbig, PlaneShortOfLinesIsWhiteBelow) {
  Encoder enc;
  header(*enc.h, 2, 16, 3, 3);
  enc.h->order = VYX_JBIG_ORDER_ILEAVE | VYX_JBIG_ORDER_SMID;
  ASSERT_EQ(VyxJbigStart(enc.e), 0);
  // The repeated 0 is a white run of no length, so the line is black from 0 to 16.
  const int32_t all[] = {0, 0, 16, -1};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(VyxJbigEncodeLine(enc.e, 0, all, 4), 0);
  ASSERT_EQ(VyxJbigEncodeLine(enc.e, 1, all, 4), 0);
  ASSERT_EQ(VyxJbigEnd(enc.e), 0);
  const Bytes merged = decodeMerged(enc.fetchAll());
  ASSERT_EQ(merged.size(), 48u);
  // Plane 0 is the high bit. The first 16 pixels are black in both planes, 2 + 1 = 3. The two
  // lines below were given for plane 0 only and read 2.
  for (size_t i = 0; i < 48; ++i) EXPECT_EQ(merged[i], i < 16 ? 3 : 2) << i;
}

TEST(RtJbig, BadHeadersAndEmptyImages) {
  for (const auto& [planes, width] : {std::pair{0, 16u}, std::pair{9, 16u}, std::pair{1, 0u}}) {
    // A new encoder for each bad header, so one refused start cannot influence the next.
    Encoder enc;
    header(*enc.h, static_cast<uint8_t>(planes), width, 4, 4);
    EXPECT_EQ(VyxJbigStart(enc.e), VYX_JBIG_ERR_PARAM);
  }
  Encoder enc;
  header(*enc.h, 1, 16, 4, 4);
  const int32_t line[] = {0, 16, -1};
  // A valid line is refused before the start, so the error comes from the order of calls and not
  // from the line.
  EXPECT_EQ(VyxJbigEncodeLine(enc.e, 0, line, 3), VYX_JBIG_ERR_STATE);
  ASSERT_EQ(VyxJbigStart(enc.e), 0);
  ASSERT_EQ(VyxJbigEnd(enc.e), 0);
  EXPECT_TRUE(enc.fetchAll().empty());  // no line, no stream
}

}  // namespace
