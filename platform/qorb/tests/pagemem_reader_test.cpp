// Readers and compressed pages against the reference libraries: our Group 4
// output decoded by libtiff, our JPEG output decoded by libjpeg, and pages
// holding libtiff's Group 4 and libjpeg's JPEG data rendered by us. Palette
// objects.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "largestblock.h"
#include "pagemem_util.h"
#include "tempdir.h"
#include "vyxtest/oracles.h"

using namespace pmtest;

namespace {

// ---------------------------------------------------------------------------
// Reference codecs.

// Raw CCITT data of one strip decoded by libtiff into lines of (w + 7) / 8
// bytes (1 for black).
std::vector<uint8_t> libtiffDecode(const std::vector<uint8_t>& raw, int32_t w, int32_t h, uint16_t compression) {
  bool ok = false;
  std::vector<uint8_t> out = oracle::FaxDecodeStrips({raw}, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                                     {.compression = compression}, &ok);
  EXPECT_TRUE(ok) << "libtiff decodes the data";
  // Fixes the size at whole lines, 6 * 23 = 138 bytes for 45 by 23, so callers that index by pixel
  // stay in range even after a failed decode.
  out.resize(static_cast<size_t>((w + 7) / 8) * h);
  return out;
}

// libtiff's CCITT coding of lines with 1 for black.
std::vector<uint8_t> libtiffEncode(const std::vector<uint8_t>& lines, int32_t w, int32_t h, uint16_t compression) {
  return oracle::FaxEncode(lines, static_cast<uint32_t>(w), static_cast<uint32_t>(h), {.compression = compression});
}

// The zeros and the empty pixels are what a refused stream leaves, so the size checks of the
// caller fail as well.
struct Decoded {
  int32_t width = 0, length = 0, components = 0, hSample = 0, vSample = 0;
  std::vector<uint8_t> pixels;
};

// libjpeg's decoding of a stream, with a tables-only stream before it when given.
Decoded libjpegDecode(const std::vector<uint8_t>& tables, const uint8_t* data, size_t size) {
  Decoded out;
  // No tables are passed as a null pointer, not as an empty stream.
  const oracle::JpegImage d = oracle::JpegDecode(data, size, {.tables = tables.empty() ? nullptr : &tables});
  if (!tables.empty()) {
    // The tables stream must hold tables and no picture of its own.
    EXPECT_TRUE(d.tablesOnly);
  }
  if (!d.ok) {
    ADD_FAILURE() << "libjpeg refused the stream";
    return out;
  }
  out.hSample = d.hSample;
  out.vSample = d.vSample;
  out.width = d.width;
  out.length = d.height;
  out.components = d.components;
  out.pixels = d.pixels;
  return out;
}

// The high quality keeps the loss of the coding itself small, which the mean bound of 3.0 in
// LibjpegDataRendersCloseToItsPicture relies on.
std::vector<uint8_t> libjpegEncode(const std::vector<uint8_t>& pixels, int32_t w, int32_t h, int32_t components) {
  return oracle::JpegEncode(pixels, w, h, components, {.quality = 95});
}

// A smooth colour picture with an edge: what JPEG is made for.
std::vector<uint8_t> picture(int32_t w, int32_t h, int32_t components) {
  // At x = 40, y = 10, c = 1 and w = 64 the value is 60 + 10 + 30 + 30 = 130. The largest picture
  // used, 64 by 48 in three components, peaks at 231, so the cast to a byte doesn't wrap and the
  // step in the middle is the only hard edge.
  std::vector<uint8_t> v(static_cast<size_t>(w) * h * components);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int32_t c = 0; c < components; ++c)
        v[(static_cast<size_t>(y) * w + x) * components + c] =
            static_cast<uint8_t>(x * 3 / 2 + y + c * 30 + (x > w / 2 ? 30 : 0));
  return v;
}

struct Error {
  double mean;
  int32_t max;
};
// Mean and largest absolute difference: {10, 20} against {12, 17} gives 2.5 and 3. Vectors of
// different sizes fail the test, and only their common part is then compared.
Error compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  EXPECT_EQ(a.size(), b.size());
  double sum = 0;
  int32_t max = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const int32_t d = std::abs(int32_t{a[i]} - int32_t{b[i]});
    sum += d;
    max = std::max(max, d);
  }
  return {a.empty() ? 0 : sum / a.size(), max};
}

// Reads until the reader answers 0, joining pieces of whatever size it returns. A negative answer
// is an error: it fails the test and ends the loop, which would otherwise go on for ever. Callers
// pass sizes such as 10 and 777 so that pieces end at arbitrary places in the coded data.
std::vector<uint8_t> readAll(int32_t reader, int32_t piece) {
  std::vector<uint8_t> out, buffer(piece);
  for (;;) {
    const int32_t n = VyxpReaderRead(reader, buffer.data(), piece);
    EXPECT_GE(n, 0);
    if (n <= 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  }
  return out;
}

// Text-like bilevel lines: runs of black of varying length.
std::vector<uint8_t> bilevelPicture(int32_t w, int32_t h) {
  // Blocks 3 pixels wide repeat every 12 pixels and move 3 to the left after every 5 lines; a
  // wider bar at columns 21 to 29 covers the first three of every seven lines. Only pixels below w
  // are set, so the spare bits of each line stay 0 and whole lines can be compared.
  const int32_t stride = (w + 7) / 8;
  std::vector<uint8_t> v(static_cast<size_t>(stride) * h, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (((x / 3 + y / 5) % 4 == 0) || (x > 20 && x < 30 && y % 7 < 3))
        v[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return v;
}

// ---------------------------------------------------------------------------

TEST(GroupFourReader, LibtiffDecodesItToTheStoredPage) {
  const int32_t w = 45, h = 23, stride = (w + 7) / 8;
  const std::vector<uint8_t> bits = bilevelPicture(w, h);
  std::vector<uint8_t> inverted(bits);
  for (auto& b : inverted) b = static_cast<uint8_t>(~b);
  // Inverting also set the 3 spare bits behind pixel 44 (48 - 45); they go back to 0.
  for (int32_t y = 0; y < h; ++y) inverted[y * stride + stride - 1] &= 0xF8;
  struct Case {
    const char* name;
    int32_t photometric, orientation;
    RECT rect;
  } cases[] = {
      {"black ones", 0, 1, {0, 0, w, h}},
      {"white ones", 1, 1, {0, 0, w, h}},  // black is coded as black either way
      {"a window", 0, 1, {3, 2, 40, 20}},
      {"quarter turn", 0, 2, {0, 0, h, w}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both photometric values describe the same picture, since the bits are inverted along with
    // the meaning of 1.
    int32_t page = makePage({w, h, 1, 1, c.photometric}, c.photometric == 0 ? bits : inverted);
    int32_t view = makeView({{274, c.orientation}});
    int32_t reader = 0;
    // No compression is set on the reader, so this also checks that Group 4 in a single strip is
    // what it makes by default.
    ASSERT_EQ(VyxpReaderOpen(page, view, 0, &c.rect, &reader), 0);
    int32_t strips = 0;
    EXPECT_EQ(VyxpReaderGet(reader, VYXP_READER_STRIPS, &strips), 0);
    EXPECT_EQ(strips, 1);
    const std::vector<uint8_t> coded = readAll(reader, 10);
    ASSERT_FALSE(coded.empty());
    const int32_t ow = c.rect.right - c.rect.left, oh = c.rect.bottom - c.rect.top;
    const std::vector<uint8_t> decoded = libtiffDecode(coded, ow, oh, oracle::kGroup4);
    // What the converting render gives for the window: 1 for black.
    Rendered expected = render(page, view, c.rect, (ow + 7) / 8, 0);
    ASSERT_EQ(expected.result, oh);
    EXPECT_EQ(decoded, expected.bytes);
    // For the whole upright page the stored bits are a second reference, independent of our own
    // render: a mistake the reader and the render share would pass the comparison above.
    if (c.orientation == 1 && c.rect.left == 0) {
      EXPECT_EQ(decoded, bits);
    }
    // Reading on after the end answers 0 again, and with no bytes asked for a null buffer is
    // accepted.
    EXPECT_EQ(VyxpReaderRead(reader, nullptr, 0), 0);
    EXPECT_EQ(VyxpReaderSet(reader, 259, 7), VYXP_ERR_STATE);  // made already
    EXPECT_EQ(VyxpReaderClose(reader), 0);
    EXPECT_EQ(VyxpViewFree(view), 0);
    EXPECT_EQ(VyxpPageFree(page), 0);
  }
}

TEST(GroupFourReader, GrayPagesAreCodedAtTheThreshold) {
  std::vector<uint8_t> gray = picture(40, 10, 1);
  int32_t page = makePage({40, 10, 8, 1, 1}, gray);
  int32_t reader = 0;
  RECT all{0, 0, 40, 10};
  // View 0 means no view, so output pixel (x, y) is page pixel (x, y) and the loop can compare
  // them directly.
  ASSERT_EQ(VyxpReaderOpen(page, 0, 0, &all, &reader), 0);
  const std::vector<uint8_t> decoded = libtiffDecode(readAll(reader, 4096), 40, 10, oracle::kGroup4);
  // Pixels below the threshold must come out black. The leftmost pixel is the highest bit: x = 10
  // is bit 5 of byte 1.
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 40; ++x)
      ASSERT_EQ((decoded[y * 5 + x / 8] >> (7 - x % 8)) & 1, gray[y * 40 + x] < VYXP_THRESHOLD ? 1 : 0);
  EXPECT_EQ(VyxpReaderClose(reader), 0);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

TEST(CompressedPages, LibtiffFaxDataRendersToItsLines) {
  const int32_t w = 61, h = 17;
  const std::vector<uint8_t> bits = bilevelPicture(w, h);
  for (uint16_t compression : {oracle::kGroup4, oracle::kGroup3, oracle::kHuffman}) {
    SCOPED_TRACE(compression);
    const std::vector<uint8_t> raw = libtiffEncode(bits, w, h, compression);
    // Left unfinished on purpose: the render has to refuse it first and accept it only after
    // VyxpPageEnd.
    int32_t page = makePage({w, h, 1, 1, 0, compression}, raw, false);
    RECT all{0, 0, w, h};
    EXPECT_EQ(renderBilevel(page, 0, all, 8).result, VYXP_ERR_STATE);  // not before the data is complete
    ASSERT_EQ(VyxpPageEnd(page), 0);
    Rendered r = renderBilevel(page, 0, all, 8);
    ASSERT_EQ(r.result, h);
    EXPECT_EQ(r.bytes, bits);
    EXPECT_EQ(VyxpPageFree(page), 0);
  }
  // Data that is no fax data is a clear failure.
  int32_t broken = makePage({w, h, 1, 1, 0, 4}, std::vector<uint8_t>(5, 0));
  // The broken page can be made and completed; it is the render, which has to decode the data,
  // that answers the error.
  EXPECT_EQ(renderBilevel(broken, 0, RECT{0, 0, w, h}, 8).result, VYXP_ERR_DATA);
  EXPECT_EQ(VyxpPageFree(broken), 0);
}

TEST(JpegReader, LibjpegDecodesTheStreamWithinTheUsualError) {
  const int32_t w = 64, h = 48;
  // The reader's photometric value decides the coding of colour: with 6 the first component is
  // sampled twice as densely across as the others (hSample 2), with 2 all are kept at full size.
  // The mean bound is looser where colour is subsampled and tightest for factor 0.
  struct Case {
    const char* name;
    int32_t samples, photometric, factor, readerPhotometric;
    int32_t components, hSample;
    double meanBound;
  } cases[] = {
      {"gray", 1, 1, 26, 0, 1, 1, 3.0},
      {"colour YCbCr", 3, 2, 26, 6, 3, 2, 6.0},
      {"colour RGB", 3, 2, 26, 2, 3, 1, 4.0},
      {"gray finest", 1, 1, 0, 0, 1, 1, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> pixels = picture(w, h, c.samples);
    int32_t page = makePage({w, h, 8, c.samples, c.photometric}, pixels);
    int32_t reader = 0;
    RECT all{0, 0, w, h};
    ASSERT_EQ(VyxpReaderOpen(page, 0, 0, &all, &reader), 0);
    // All settings come before the first read; once the output is made, VyxpReaderSet answers
    // VYXP_ERR_STATE, as the Group 4 test checks.
    EXPECT_EQ(VyxpReaderSet(reader, 259, 6), 0);
    EXPECT_EQ(VyxpReaderSet(reader, 262, c.readerPhotometric), 0);
    EXPECT_EQ(VyxpReaderSet(reader, VYXP_READER_FACTOR_LUM, c.factor), 0);
    EXPECT_EQ(VyxpReaderSet(reader, VYXP_READER_FACTOR_CHROM, c.factor), 0);
    const std::vector<uint8_t> coded = readAll(reader, 1000);
    Decoded d = libjpegDecode({}, coded.data(), coded.size());
    EXPECT_EQ(d.width, w);
    EXPECT_EQ(d.length, h);
    EXPECT_EQ(d.components, c.components);
    EXPECT_EQ(d.hSample, c.hSample);
    Error e = compare(d.pixels, pixels);
    EXPECT_LT(e.mean, c.meanBound);
    // The mean can hide a few bad pixels: one gray pixel off by 200 adds only about 0.07 to the
    // mean of 3072. The bound on the largest difference catches it.
    EXPECT_LT(e.max, 64);
    int32_t value = 0;
    // The sampling the reader reports must be the one libjpeg found in the stream.
    EXPECT_EQ(VyxpReaderGet(reader, VYXP_READER_SUBSAMPLE_H, &value), 0);
    EXPECT_EQ(value, c.hSample);
    EXPECT_EQ(VyxpReaderClose(reader), 0);
    EXPECT_EQ(VyxpPageFree(page), 0);
  }
}

TEST(JpegReader, StripsWithTheTablesApart) {
  const int32_t w = 40, h = 40;
  const std::vector<uint8_t> pixels = picture(w, h, 3);
  int32_t page = makePage({w, h, 8, 3, 2}, pixels);
  // Lines per strip are a setting of the page, which the reader follows when it divides its
  // output.
  ASSERT_EQ(VyxpPageSet(page, 278, 16), 0);
  int32_t reader = 0;
  RECT all{0, 0, w, h};
  ASSERT_EQ(VyxpReaderOpen(page, 0, 0, &all, &reader), 0);
  // With 259 set to 7 the coding tables are fetched through VyxpReaderGet and the strips are
  // decoded with their help; with 6, as in the test before, the stream decodes alone.
  EXPECT_EQ(VyxpReaderSet(reader, 259, 7), 0);
  EXPECT_EQ(VyxpReaderSet(reader, VYXP_READER_IMAGETYPE, 0x7300000), 0);
  EXPECT_EQ(VyxpReaderSet(reader, 262, 6), 0);
  int32_t strips = 0, tablesLength = 0, sub = 0;
  ASSERT_EQ(VyxpReaderGet(reader, VYXP_READER_STRIPS, &strips), 0);
  EXPECT_EQ(strips, 3);  // 16 + 16 + 8 lines
  ASSERT_EQ(VyxpReaderGet(reader, VYXP_READER_TABLES_LENGTH, &tablesLength), 0);
  EXPECT_GT(tablesLength, 0);
  // These two keys hand out pointers instead of numbers. Neither is freed here, and countsAt is
  // still used after the reading, so it must stay valid while the reader is open.
  const uint8_t* tablesAt = nullptr;
  const uint32_t* countsAt = nullptr;
  ASSERT_EQ(VyxpReaderGet(reader, VYXP_READER_TABLES, &tablesAt), 0);
  ASSERT_EQ(VyxpReaderGet(reader, VYXP_READER_STRIP_BYTES, &countsAt), 0);
  ASSERT_NE(tablesAt, nullptr);
  ASSERT_NE(countsAt, nullptr);
  const std::vector<uint8_t> tables(tablesAt, tablesAt + tablesLength);
  EXPECT_EQ(VyxpReaderGet(reader, VYXP_READER_SUBSAMPLE_V, &sub), 0);
  EXPECT_EQ(sub, 2);
  const std::vector<uint8_t> coded = readAll(reader, 777);
  // The strips lie one behind another in the output with no index between them, so each one's
  // start is the sum of the byte counts before it.
  size_t at = 0;
  int32_t line = 0;
  for (int32_t s = 0; s < strips; ++s) {
    SCOPED_TRACE("strip " + std::to_string(s));
    // Checked before libjpeg gets the pointer, so a wrong count fails the test instead of reading
    // past the buffer.
    ASSERT_LE(at + countsAt[s], coded.size());
    Decoded d = libjpegDecode(tables, coded.data() + at, countsAt[s]);
    EXPECT_EQ(d.length, s < 2 ? 16 : 8);
    std::vector<uint8_t> part(pixels.begin() + static_cast<ptrdiff_t>(line) * w * 3,
                              pixels.begin() + static_cast<ptrdiff_t>(line + d.length) * w * 3);
    EXPECT_LT(compare(d.pixels, part).mean, 6.0);
    at += countsAt[s];
    line += d.length;
  }
  EXPECT_EQ(at, coded.size());  // the strips are all the output
  int32_t value = 0;
  EXPECT_EQ(VyxpReaderGet(reader, 4321, &value), VYXP_ERR_TAG);
  EXPECT_EQ(VyxpReaderClose(reader), 0);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

TEST(JpegReader, RefusesWhatItCannotMake) {
  int32_t page = makePage({8, 8, 8, 1, 1}, std::vector<uint8_t>(64, 9));
  int32_t reader = 0;
  RECT all{0, 0, 8, 8};
  ASSERT_EQ(VyxpReaderOpen(page, 0, 0, &all, &reader), 0);
  // An unsupported value, a value out of range and an unknown key have different errors, and each
  // is reported when it is set, not at the read.
  EXPECT_EQ(VyxpReaderSet(reader, 259, 5), VYXP_ERR_UNSUPPORTED);
  EXPECT_EQ(VyxpReaderSet(reader, VYXP_READER_IMAGETYPE, 0x3000000), VYXP_ERR_UNSUPPORTED);
  EXPECT_EQ(VyxpReaderSet(reader, VYXP_READER_FACTOR_LUM, 256), VYXP_ERR_VALUE);
  EXPECT_EQ(VyxpReaderSet(reader, 4321, 1), VYXP_ERR_TAG);
  EXPECT_EQ(VyxpReaderClose(reader), 0);
  RECT outside{0, 0, 9, 8};
  // One column too many: the reader opens, and the window is first held against the page when data
  // are read. An inverted rectangle, below, is refused at the opening and leaves no reader to
  // close.
  ASSERT_EQ(VyxpReaderOpen(page, 0, 0, &outside, &reader), 0);
  uint8_t buffer[16];
  EXPECT_EQ(VyxpReaderRead(reader, buffer, 16), VYXP_ERR_RECT);
  EXPECT_EQ(VyxpReaderClose(reader), 0);
  RECT inverted{4, 0, 2, 8};
  EXPECT_EQ(VyxpReaderOpen(page, 0, 0, &inverted, &reader), VYXP_ERR_RECT);
  // A page's handle given as a view must be recognised as the wrong kind, though the handle itself
  // is valid.
  EXPECT_EQ(VyxpReaderOpen(page, page, 0, &all, &reader), VYXP_ERR_HANDLE);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

TEST(CompressedPages, LibjpegDataRendersCloseToItsPicture) {
  const int32_t w = 48, h = 32;
  for (int32_t samples : {1, 3}) {
    const std::vector<uint8_t> pixels = picture(w, h, samples);
    // Colour pages are declared YCbCr (6), and the render converts to RGB with red first, the
    // order picture() uses.
    int32_t page = makePage({w, h, 8, samples, samples == 1 ? 1 : 6, 6}, libjpegEncode(pixels, w, h, samples));
    Rendered r = render(page, 0, RECT{0, 0, w, h}, w * samples, samples == 1 ? 0x7000000 : 0x7300000);
    ASSERT_EQ(r.result, h);
    EXPECT_LT(compare(r.bytes, pixels).mean, 3.0);
    EXPECT_EQ(VyxpPageFree(page), 0);
  }
}

// Compressed pages whose data end early or declare more lines than they
// hold: the page's raster is refused, never rendered with made-up lines.
TEST(CompressedPages, DamagedDataIsRefused) {
  const int32_t w = 61, h = 17;
  const std::vector<uint8_t> bits = bilevelPicture(w, h);
  for (uint16_t compression : {oracle::kGroup4, oracle::kGroup3}) {
    SCOPED_TRACE(compression);
    const std::vector<uint8_t> raw = libtiffEncode(bits, w, h, compression);
    const struct {
      const char* what;
      std::vector<uint8_t> data;
      int32_t length;
    } cases[] = {
        {"first half", std::vector<uint8_t>(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(raw.size() / 2)), h},
        {"more lines declared than coded", raw, h + 40},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      int32_t page = makePage({w, c.length, 1, 1, 0, compression}, c.data);
      // The window asks only for the 17 lines that were coded, so in the second case everything it
      // needs is there; the page must be refused as a whole all the same.
      EXPECT_EQ(renderBilevel(page, 0, RECT{0, 0, w, h}, 8).result, VYXP_ERR_DATA);
      EXPECT_EQ(VyxpPageFree(page), 0);
    }
  }
  // A tiny damaged page that claims a huge size is refused before a raster
  // is made: more lines than its data can code, or a raster beyond the
  // 32-bit sizes of a page.
  for (uint16_t compression : {oracle::kGroup4, oracle::kGroup3}) {
    SCOPED_TRACE(compression);
    const std::vector<uint8_t> tiny(16, 0x5A), small(2000, 0x5A);
    // Sixteen bytes are 128 bits, far too few for a million lines even at one bit each. The third
    // claim passes that check, with 16000 bits for 1100 lines, but its raster of 2,097,152 * 1100
    // = 2,306,867,200 bytes is more than a signed 32-bit size can hold.
    const struct {
      const char* what;
      const std::vector<uint8_t>& data;
      int32_t width, length, result;
    } claims[] = {
        {"25 GB of lines in 16 bytes", tiny, 200000, 1000000, VYXP_ERR_DATA},
        {"the widest page with 16M lines", tiny, 0x1000000, 0x1000000, VYXP_ERR_DATA},
        {"2.2 GB in lines the data could hold", small, 0x1000000, 1100, VYXP_ERR_MEMORY},
    };
    for (const auto& c : claims) {
      SCOPED_TRACE(c.what);
      int32_t page = makePage({c.width, c.length, 1, 1, 0, compression}, c.data);
      // The window is only 8 by 8, so the refusal comes from the size the page claims, not from
      // the size of the output.
      EXPECT_EQ(renderBilevel(page, 0, RECT{0, 0, 8, 8}, 8).result, c.result);
      EXPECT_EQ(VyxpPageFree(page), 0);
    }
    // 512 damaged bytes (no code word in them) for 4000 lines of 4,194,304
    // pixels: lines the data could code, 2 GB as a raster. The raster grows
    // only by the lines that decode, and none does: no block near the size
    // claimed is ever asked for (libtiff's own buffers for lines this wide
    // take 64 MB).
    const std::vector<uint8_t> damaged(512, 0x00);
    // The claimed raster is 524,288 * 4000 = 2,097,152,000 bytes, just within a signed 32-bit
    // size, so the size check that stops the third claim lets this page through to the decoder.
    int32_t page = makePage({0x400000, 4000, 1, 1, 0, compression}, damaged);
    // Created after the page and right before the render, the only call whose allocations matter
    // here.
    const LargestBlock largest;
    EXPECT_EQ(renderBilevel(page, 0, RECT{0, 0, 8, 8}, 8).result, VYXP_ERR_DATA);
    EXPECT_LE(largest.bytes(), size_t{64} << 20);
    EXPECT_EQ(VyxpPageFree(page), 0);
  }
  const int32_t jw = 48, jh = 32;
  const std::vector<uint8_t> pixels = picture(jw, jh, 1);
  const std::vector<uint8_t> jpeg = libjpegEncode(pixels, jw, jh, 1);
  // Half the stream loses much of the picture. A cut of 40 bytes loses only its end, which is the
  // harder case to notice, and must be refused just the same.
  for (size_t keep : {jpeg.size() / 2, jpeg.size() - 40}) {
    SCOPED_TRACE(keep);
    int32_t page = makePage({jw, jh, 8, 1, 1, 6}, std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(keep)));
    EXPECT_EQ(render(page, 0, RECT{0, 0, jw, jh}, jw, 0x7000000).result, VYXP_ERR_DATA);
    EXPECT_EQ(VyxpPageFree(page), 0);
  }
}

// A JPEG stream whose frame header claims another size: the size fields of
// the first SOF0 marker replaced.
std::vector<uint8_t> claimingSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
  // Stopping 8 bytes before the end keeps every index written below inside the stream.
  for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      // Behind the marker come two length bytes and the sample precision, then height and width,
      // each with the high byte first: 65500 is stored as 0xFF, 0xDC.
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      return jpeg;
    }
  }
  // Without a match the stream comes back unchanged, and the failure recorded here explains why
  // the later checks go wrong.
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

// A small JPEG page whose header claims a huge picture: refused before the
// picture is made, or as soon as the data run out, never decoded line by
// line into gigabytes of made-up gray.
TEST(CompressedPages, JpegHeadersClaimingHugeSizesAreRefused) {
  const int32_t w = 48, h = 32;
  // The first two claims, 12,870,750,000 and 2,161,500,000 bytes, exceed a signed 32-bit size and
  // are refused for it. The third, 1,600,000,000, fits, so only the end of the data can stop it.
  const struct {
    const char* what;
    int32_t samples;
    uint16_t width, height;
    int32_t result;
  } cases[] = {
      {"12.8 GB of colour", 3, 65500, 65500, VYXP_ERR_MEMORY},
      {"2.1 GB of gray", 1, 65500, 33000, VYXP_ERR_MEMORY},
      {"1.6 GB of gray in a few hundred bytes", 1, 40000, 40000, VYXP_ERR_DATA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> jpeg = claimingSize(libjpegEncode(picture(w, h, c.samples), w, h, c.samples), c.width, c.height);
    // The page's tags repeat the header's size, so a mismatch between the two cannot be the reason
    // for the refusal.
    int32_t page = makePage({c.width, c.height, 8, c.samples, c.samples == 1 ? 1 : 6, 6}, jpeg);
    EXPECT_EQ(render(page, 0, RECT{0, 0, 8, 8}, 8 * c.samples, c.samples == 1 ? 0x7000000 : 0x7300000).result, c.result);
    EXPECT_EQ(VyxpPageFree(page), 0);
  }
}

// A reader makes its window's pixels whole before coding them: a page whose
// tags claim far more than its data hold is refused before that buffer is
// asked for (a window past the 32-bit sizes of an output, or lines that are
// not there), never with the allocation failing out of the call.
TEST(Readers, WindowsOfPagesClaimingMoreThanTheirDataAreRefused) {
  const std::vector<uint8_t> data(16, 0x5A);
  // The first two windows are too large for any 32-bit size. The last two give outputs that fit,
  // 200,000,000 bytes of bits and 900,000,000 of gray, so there the missing lines must be the
  // reason.
  const struct {
    const char* what;
    int32_t width, length, compression, result;
  } cases[] = {
      {"the widest, longest page to Group 4", 0x1000000, 0x1000000, 4, VYXP_ERR_MEMORY},
      {"the widest, longest page to JPEG", 0x1000000, 0x1000000, 6, VYXP_ERR_MEMORY},
      {"40000 square to Group 4, lines missing", 40000, 40000, 4, VYXP_ERR_END},
      {"30000 square to JPEG, lines missing", 30000, 30000, 6, VYXP_ERR_END},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t page = makePage({c.width, c.length, 8, 1, 1}, data);
    int32_t reader = 0;
    const RECT whole{0, 0, c.width, c.length};
    // Opening and setting succeed whatever the page claims; the size and the data are judged when
    // the first read has to make the output.
    ASSERT_EQ(VyxpReaderOpen(page, 0, 0, &whole, &reader), 0);
    ASSERT_EQ(VyxpReaderSet(reader, 259, c.compression), 0);
    uint8_t buffer[64];
    EXPECT_EQ(VyxpReaderRead(reader, buffer, sizeof buffer), c.result);
    EXPECT_EQ(VyxpReaderClose(reader), 0);
    EXPECT_EQ(VyxpPageFree(page), 0);
  }
  // A window whose width does not fit 32 bits.
  int32_t page = makePage({40, 10, 1, 1, 0}, std::vector<uint8_t>(50, 0x0F));
  int32_t reader = 0;
  // Each edge fits 32 bits, but the width is 4,294,967,294, which would wrap to -2 if it were kept
  // in a signed 32-bit value.
  const RECT overflowing{-0x7FFFFFFF, 0, 0x7FFFFFFF, 10};
  ASSERT_EQ(VyxpReaderOpen(page, 0, 0, &overflowing, &reader), 0);
  uint8_t buffer[64];
  EXPECT_EQ(VyxpReaderRead(reader, buffer, sizeof buffer), VYXP_ERR_RECT);
  EXPECT_EQ(VyxpReaderClose(reader), 0);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

// ---------------------------------------------------------------------------
// Palette objects.

TEST(PaletteObject, ComputesAtMostTheColoursAskedAndMapsWithBoundedError) {
  const int32_t w = 64, h = 32;
  const std::vector<uint8_t> pixels = picture(w, h, 3);
  int32_t page = makePage({w, h, 8, 3, 2}, pixels);
  for (int32_t colours : {2, 16, 64, 256}) {
    SCOPED_TRACE(colours);
    int32_t palette = 0;
    ASSERT_EQ(VyxpPaletteNew(0, &palette), 0);
    // The order matters: the number of colours and the options first, then the page as a source of
    // colours, then the computation, and only then the table.
    EXPECT_EQ(VyxpPaletteSetValue(palette, VYXP_PALETTE_COLOURS, colours), 0);
    EXPECT_EQ(VyxpPaletteSetValue(palette, VYXP_PALETTE_KEEP, 0), 0);
    EXPECT_EQ(VyxpPaletteSetValue(palette, VYXP_PALETTE_OPTIMISE, 1), 0);
    EXPECT_EQ(VyxpPaletteFeed(palette, page), 0);
    const int32_t made = VyxpPaletteCompute(palette);
    EXPECT_GE(made, 1);
    EXPECT_LE(made, colours);
    // The table holds all reds, then all greens, then all blues, spaced by the colours asked for
    // and not by those made. The filler is no multiple of 257, so an entry left unwritten fails
    // the check below.
    std::vector<uint16_t> table(3 * colours, 0xABCD);
    EXPECT_EQ(VyxpPaletteGet(palette, 0, colours, table.data()), made);
    // Render the page as palette indexes and look the colours up.
    Rendered r = render(page, 0, RECT{0, 0, w, h}, w, 0x7200000 | static_cast<uint32_t>(palette));
    ASSERT_EQ(r.result, h);
    std::vector<uint8_t> mapped(pixels.size());
    for (size_t i = 0; i < r.bytes.size(); ++i) {
      const int32_t index = r.bytes[i];
      // An index at or beyond the colours made would point at the filler in the table.
      ASSERT_LT(index, made);
      for (int32_t c = 0; c < 3; ++c) {
        const uint16_t v = table[c * colours + index];
        // An 8-bit value v is widened as v * 257, which repeats the byte: 0x80 becomes 0x8080, and
        // the high byte gives v back.
        EXPECT_EQ(v % 257, 0);  // 8-bit values widened
        mapped[3 * i + c] = static_cast<uint8_t>(v >> 8);
      }
    }
    const Error e = compare(mapped, pixels);
    // More colours, closer colours.
    const double bound = colours == 2 ? 80.0 : colours == 16 ? 20.0 : colours == 64 ? 10.0 : 6.0;
    // The mean error may be 80 for 2 colours, 20 for 16, 10 for 64 and 6 for 256.
    EXPECT_LT(e.mean, bound);
    EXPECT_EQ(VyxpPaletteFree(palette), 0);
  }
  EXPECT_EQ(VyxpPageFree(page), 0);
}

TEST(PaletteObject, FewColoursComeBackExactly) {
  // Six colours, eight asked for: each pixel maps to its own colour.
  const uint8_t colours[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}, {250, 250, 250}, {0, 0, 0}};
  std::vector<uint8_t> pixels;
  // Sixty pixels take the six colours in turn and fill the 12 by 5 page, ten pixels of each.
  for (int32_t i = 0; i < 60; ++i) pixels.insert(pixels.end(), colours[i % 6], colours[i % 6] + 3);
  int32_t page = makePage({12, 5, 8, 3, 2}, pixels);
  int32_t palette = 0;
  ASSERT_EQ(VyxpPaletteNew(0, &palette), 0);
  EXPECT_EQ(VyxpPaletteSetValue(palette, VYXP_PALETTE_COLOURS, 8), 0);
  EXPECT_EQ(VyxpPaletteSetValue(palette, VYXP_PALETTE_OPTIMISE, 1), 0);
  EXPECT_EQ(VyxpPaletteFeed(palette, page), 0);
  EXPECT_EQ(VyxpPaletteCompute(palette), 6);
  std::vector<uint16_t> table(24);
  // Room for eight is offered, and the answer is the six that exist. The greens still start at
  // entry 8 and the blues at entry 16.
  EXPECT_EQ(VyxpPaletteGet(palette, 0, 8, table.data()), 6);
  Rendered r = render(page, 0, RECT{0, 0, 12, 5}, 12, 0x7200000 | static_cast<uint32_t>(palette));
  for (size_t i = 0; i < r.bytes.size(); ++i)
    for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(table[c * 8 + r.bytes[i]] >> 8, pixels[3 * i + c]) << i;
  // Four-bit indexes pack two a byte.
  Rendered four = render(page, 0, RECT{0, 0, 2, 1}, 1, 0x3200000 | static_cast<uint32_t>(palette));
  // The left pixel goes into the high half: indexes 3 and 1 would give 0x31.
  EXPECT_EQ(four.bytes[0], (r.bytes[0] << 4) | r.bytes[1]);
  EXPECT_EQ(VyxpPaletteFree(palette), 0);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

TEST(PaletteObject, GivenPalettesGrayRampsAndErrors) {
  int32_t palette = 0;
  ASSERT_EQ(VyxpPaletteNew(0, &palette), 0);
  std::vector<uint16_t> table(12);
  EXPECT_EQ(VyxpPaletteGet(palette, 0, 4, table.data()), VYXP_ERR_STATE);  // nothing computed yet
  // A given palette is taken as it is.
  const std::vector<uint16_t> given = {0xFFFF, 0, 0x8080, 0, 0xFFFF, 0, 0, 0, 0x1111, 0, 0, 0};
  // Reds, greens and blues follow one another, four of each, so the first colour is 0xFFFF, 0,
  // 0x1111. Computing then needs no page to be fed.
  EXPECT_EQ(VyxpPaletteSet(palette, 4, given.data()), 0);
  EXPECT_EQ(VyxpPaletteSetValue(palette, VYXP_PALETTE_COLOURS, 4), 0);
  EXPECT_EQ(VyxpPaletteCompute(palette), 4);
  EXPECT_EQ(VyxpPaletteGet(palette, 0, 4, table.data()), 4);
  // Values come back as their high byte repeated. Those given here have two equal bytes already,
  // such as 0x1111, so they return unchanged.
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(table[i], (given[i] >> 8) * 257) << i;
  struct Case {
    int32_t key, value, result;
  } cases[] = {{1824, 0, VYXP_ERR_VALUE}, {1824, 257, VYXP_ERR_VALUE}, {1840, -1, VYXP_ERR_VALUE},
               {1856, 2, VYXP_ERR_VALUE}, {1000, 1, VYXP_ERR_TAG},     {1824, 256, 0}};
  // Key 1824 is tried on both sides of its upper limit: 256 is taken and 257 refused.
  for (const Case& c : cases) EXPECT_EQ(VyxpPaletteSetValue(palette, c.key, c.value), c.result) << c.key;
  EXPECT_EQ(VyxpPaletteSet(palette, 0, given.data()), VYXP_ERR_VALUE);
  // A palette's own handle in the place of the page is refused as the wrong kind.
  EXPECT_EQ(VyxpPaletteFeed(palette, palette), VYXP_ERR_HANDLE);
  EXPECT_EQ(VyxpPaletteFree(palette), 0);

  // A gray page's palette is made by an empty render: a gray ramp.
  int32_t page = makePage({4, 1, 8, 1, 1}, {0, 85, 170, 255});
  ASSERT_EQ(VyxpPaletteNew(0, &palette), 0);
  EXPECT_EQ(VyxpPaletteSetValue(palette, VYXP_PALETTE_COLOURS, 16), 0);
  RECT empty{0, 0, 0, 0};
  uint8_t none = 0;
  // With no lines to write, the call answers 0 and needs no real buffer; its use is the palette it
  // leaves behind.
  EXPECT_EQ(VyxpRender(page, 0, 0, &empty, &none, 0, 0, 0x3200000 | static_cast<uint32_t>(palette)), 0);
  std::vector<uint16_t> ramp(48);
  EXPECT_EQ(VyxpPaletteGet(palette, 0, 16, ramp.data()), 16);
  for (int32_t i = 0; i < 16; ++i) {
    // Sixteen steps of 17 span 0 to 255 exactly, widened by 257: entry 5 is 85 * 257 = 0x5555.
    EXPECT_EQ(ramp[i], i * 17 * 257);
    EXPECT_EQ(ramp[16 + i], ramp[i]);
    EXPECT_EQ(ramp[32 + i], ramp[i]);
  }
  Rendered r = render(page, 0, RECT{0, 0, 4, 1}, 2, 0x3200000 | static_cast<uint32_t>(palette));
  // The pixels 0, 85, 170 and 255 are entries 0, 5, 10 and 15 of the ramp, packed two to a byte.
  EXPECT_EQ(r.bytes, (std::vector<uint8_t>{0x05, 0xAF}));
  EXPECT_EQ(VyxpPaletteFree(palette), 0);
  EXPECT_EQ(VyxpPageFree(page), 0);
}

}  // namespace
