// Test support for the MO:DCA library: structured fields assembled byte by
// byte, the library's page writing and reading, and the reference coders
// (libtiff's fax coder, libjpeg).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "fmtlibtest.h"
#include "vyxtest/oracles.h"

namespace modcatest {

using fmtlibtest::Bytes;

inline constexpr int32_t kModcaMode = 0xE0000;
inline constexpr size_t kBlock = 5000;  // the bytes of one PageWrite in writePages

inline fmtlibtest::FormatLibrary& Modca() {
  static fmtlibtest::FormatLibrary library("fmtmodca");
  return library;
}

inline void add16(Bytes& b, uint32_t v) { b.insert(b.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}); }
inline void add24(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 16));
  add16(b, v);
}
inline void add(Bytes& b, std::initializer_list<uint8_t> bytes) { b.insert(b.end(), bytes); }
inline void add(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// A structured field: introducer (length 8 + data, class 0xD3, type,
// category, flags, two reserved bytes) and data.
inline Bytes sf(uint8_t category, uint8_t type, const Bytes& data = {}, uint8_t flags = 0) {
  Bytes f;
  add16(f, static_cast<uint32_t>(8 + data.size()));
  add(f, {0xD3, type, category, flags, 0, 0});
  add(f, data);
  return f;
}

// The begin-document field the library writes: 73 data bytes.
inline Bytes beginDocument() {
  Bytes d = {0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x00, 0x00, 0x06, 0x01, 0x03, 0xD4, 0x03, 0x52,
             0x05, 0x18, 0x01, 0x0C, 0x00, 0x34, 0x02, 0x01, 0x00};
  d.resize(73, 0);
  return sf(0xA8, 0xA8, d);
}
inline Bytes endDocument() { return sf(0xA8, 0xA9); }

struct PageSpec {
  int32_t width = 0, height = 0;
  int32_t bits = 1, samples = 1, compression = 4, photometric = 0, fillOrder = 1;
  uint32_t xn = 300, xd = 1, yn = 300, yd = 1;
  Bytes data;
};

// The fields of a page as the library writes it, assembled here from the
// field list: the page and its environment, the image with its descriptor,
// its head, its data in fields of at most 4,096 bytes, the closing fields.
inline Bytes writtenPage(const PageSpec& p) {
  auto ppt = [](uint32_t n, uint32_t d) {
    const uint32_t r = d ? (n + d / 2) / d : 0;
    return (r ? r : 300) * 10;
  };
  auto twips = [](uint32_t pixels, uint32_t n, uint32_t d) {
    return n && d ? static_cast<uint32_t>(uint64_t{pixels} * 14400 * d / n / 10) : pixels * 1440;
  };
  const uint32_t w = static_cast<uint32_t>(p.width), h = static_cast<uint32_t>(p.height);
  const uint32_t xppt = ppt(p.xn, p.xd), yppt = ppt(p.yn, p.yd);
  Bytes out;
  add(out, sf(0xAF, 0xA8));
  add(out, sf(0xC9, 0xA8));
  Bytes d = {0, 0, 0x38, 0x40, 0x38, 0x40};
  add24(d, twips(w, p.xn, p.xd));
  add24(d, twips(h, p.yn, p.yd));
  add(d, {0, 0, 0});
  add(out, sf(0xAF, 0xA6, d));
  add(out, sf(0xC9, 0xA9));
  add(out, sf(0xFB, 0xA8));
  add(out, sf(0xC7, 0xA8));
  d = {0x03, 0x43, 0x01, 0x08, 0x4B, 0x00, 0x00, 0x38, 0x40, 0x38, 0x40, 0x09, 0x4C, 0x02};
  add24(d, twips(w, p.xn, p.xd));
  add24(d, twips(h, p.yn, p.yd));
  add(out, sf(0x6B, 0xA6, d));
  add(out, sf(0x6B, 0xAC, {0x01, 0x17, 0, 0, 0, 0, 0, 0, 0, 0, 0x2D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2D, 0, 0x01}));
  d = {0x00};
  add16(d, xppt);
  add16(d, yppt);
  add16(d, w);
  add16(d, h);
  add(d, {0xF7, 0x02, 0x01, 0x0B});
  add(out, sf(0xFB, 0xA6, d));
  add(out, sf(0xC7, 0xA9));
  d = {0x70, 0x00, 0x91, 0x01, 0xFF, 0x94, 0x09, 0x00};
  add16(d, xppt);
  add16(d, yppt);
  add16(d, w);
  add16(d, h);
  const uint8_t id = p.compression == 1 ? 0x03 : p.compression == 4 ? 0x82 : 0x83;
  add(d, {0x95, 0x03, id, 0x01, static_cast<uint8_t>(p.fillOrder != 1 ? 1 : 0)});
  if (p.compression == 6) add(d, {0x9F, 0x0A, 0x10, 0x00, 0x83, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00});
  add(d, {0x96, 0x01, static_cast<uint8_t>(p.bits * p.samples)});
  if (p.bits != 1) {
    const auto b = static_cast<uint8_t>(p.bits);
    const uint8_t format = p.samples == 3 && p.compression == 1 ? 0x01 : 0x12;
    if (p.samples == 3)
      add(d, {0x9B, 0x08, 0x00, format, 0, 0, 0, b, b, b});
    else
      add(d, {0x9B, 0x08, 0x00, format, 0, 0, 0, b, 0, 0});
  }
  add(out, sf(0xFB, 0xEE, d));
  // Each block handed to PageWrite is cut into fields of at most 4,096 bytes.
  for (size_t at = 0; at < p.data.size();) {
    const size_t blockLeft = kBlock - at % kBlock;
    const size_t n = std::min({size_t{4096}, p.data.size() - at, blockLeft});
    Bytes piece = {0xFE, 0x92};
    add16(piece, static_cast<uint32_t>(n));
    piece.insert(piece.end(), p.data.begin() + static_cast<std::ptrdiff_t>(at),
                 p.data.begin() + static_cast<std::ptrdiff_t>(at + n));
    add(out, sf(0xFB, 0xEE, piece));
    at += n;
  }
  add(out, sf(0xFB, 0xEE, {0x93, 0x00, 0x71, 0x00}));
  add(out, sf(0xFB, 0xA9));
  add(out, sf(0xAF, 0xA9));
  return out;
}

// Fixtures of pages read by the tests.
inline Bytes imageDescriptor(int width, int height, uint8_t base = 0, uint32_t units = 3000) {
  Bytes d = {base};
  add16(d, units);
  add16(d, units);
  add16(d, static_cast<uint32_t>(width));
  add16(d, static_cast<uint32_t>(height));
  add(d, {0xF7, 0x02, 0x01, 0x0B});
  return d;
}

// An image's head: begin segment, image content, size, encoding, IDE size.
inline Bytes imageHead(int width, int height, std::initializer_list<uint8_t> encoding, uint8_t bits) {
  Bytes d = {0x70, 0x00, 0x91, 0x01, 0xFF, 0x94, 0x09, 0x00};
  add16(d, 3000);
  add16(d, 3000);
  add16(d, static_cast<uint32_t>(width));
  add16(d, static_cast<uint32_t>(height));
  d.push_back(0x95);
  d.push_back(static_cast<uint8_t>(encoding.size()));
  add(d, encoding);
  add(d, {0x96, 0x01, bits});
  return d;
}

inline Bytes imageData(const Bytes& data) {
  Bytes d = {0xFE, 0x92};
  add16(d, static_cast<uint32_t>(data.size()));
  add(d, data);
  return sf(0xFB, 0xEE, d);
}

// A page with one image: its descriptor, the head and the data fields given.
inline Bytes imagePage(const Bytes& descriptor, const Bytes& head, const Bytes& dataFields, bool closed = true) {
  Bytes out = sf(0xAF, 0xA8);
  add(out, sf(0xFB, 0xA8));
  add(out, sf(0xFB, 0xA6, descriptor));
  add(out, sf(0xFB, 0xEE, head));
  add(out, dataFields);
  if (closed) {
    add(out, sf(0xFB, 0xEE, {0x93, 0x00, 0x71, 0x00}));
    add(out, sf(0xFB, 0xA9));
  }
  add(out, sf(0xAF, 0xA9));
  return out;
}

inline Bytes document(const Bytes& pages) {
  Bytes out = beginDocument();
  add(out, pages);
  add(out, endDocument());
  return out;
}

// A page descriptor: unit bases, units per base, width and height.
inline Bytes pageDescriptor(uint8_t base, uint32_t units, uint32_t width, uint32_t height) {
  Bytes d = {base, base};
  add16(d, units);
  add16(d, units);
  add24(d, width);
  add24(d, height);
  add(d, {0, 0, 0});
  return sf(0xAF, 0xA6, d);
}

// A page tag set to a value, created when missing.
inline void setTag(VyxtTagSet* set, int32_t tag, int32_t type, int32_t value) {
  VyxtItem* item = VyxtSetFind(set, tag);
  if (!item) {
    item = VyxtItemCreate(tag, type, 0);
    ASSERT_EQ(VyxtSetAdd(set, item), 0);
  }
  ASSERT_EQ(VyxtItemSetLong(item, value), 0);
}
inline void setRational(VyxtTagSet* set, int32_t tag, uint32_t n, uint32_t d) {
  VyxtItem* item = VyxtSetFind(set, tag);
  if (!item) {
    item = VyxtItemCreate(tag, VYXT_RATIONAL, 0);
    ASSERT_EQ(VyxtSetAdd(set, item), 0);
  }
  const uint32_t pair[2] = {n, d};
  ASSERT_EQ(VyxtItemWrite(item, 0, VYXT_RATIONAL, 1, pair), 0);
}

// Sets a written page's tags (size, depth, samples, compression, ...) from
// the test page's description.
inline void describe(VyxtTagSet* tags, const PageSpec& p) {
  setTag(tags, 256, VYXT_LONG, p.width);
  setTag(tags, 257, VYXT_LONG, p.height);
  setTag(tags, 258, VYXT_SHORT, p.bits);
  setTag(tags, 277, VYXT_SHORT, p.samples);
  setTag(tags, 259, VYXT_SHORT, p.compression);
  setTag(tags, 262, VYXT_SHORT, p.photometric);
  setTag(tags, 266, VYXT_SHORT, p.fillOrder);
  setRational(tags, 282, p.xn, p.xd);
  setRational(tags, 283, p.yn, p.yd);
}

// A document on `file` (made when missing), or null with DocOpen's answer.
inline VyxIFDoc* openDoc(const std::string& file, int32_t* result, int32_t flags = 0x10002) {
  VyxIFDoc* doc = Modca().open(file, flags, kModcaMode, result);
  if (*result < 0 && doc) {
    Modca().f.Free(doc);
    return nullptr;
  }
  return doc;
}

// Appends the pages through the library's entries (data in blocks of
// kBlock bytes); each step's answer is checked.
inline void writePages(const std::string& file, const std::vector<PageSpec>& pages) {
  VyxIFFuncs& f = Modca().f;
  int32_t r = 0;
  VyxIFDoc* doc = openDoc(file, &r);
  ASSERT_NE(doc, nullptr) << r;
  const int32_t first = f.DocPageCount(doc) + 1;
  for (size_t i = 0; i < pages.size(); ++i) {
    VyxIFPage* page = nullptr;
    ASSERT_EQ(f.PageOpen(doc, &page, first + static_cast<int32_t>(i), 1), 0);
    describe(f.PageTags(page), pages[i]);
    const Bytes& data = pages[i].data;
    for (size_t at = 0; at < data.size(); at += kBlock) {
      const size_t n = std::min(kBlock, data.size() - at);
      ASSERT_EQ(f.PageWrite(page, data.data() + at, static_cast<int32_t>(n)), 0) << f.Error(doc);
    }
    ASSERT_EQ(f.PageClose(page), 0) << f.Error(doc);
  }
  EXPECT_EQ(f.DocClose(doc), 0);
  EXPECT_EQ(f.Free(doc), 0);
}

struct ReadPage {
  int32_t open = 0;   // PageOpen's answer
  int32_t error = 0;  // the last error after the reading
  int64_t width = -1, height = -1, bits = -1, samples = -1, compression = -1, photometric = -1, fillOrder = -1;
  std::vector<int64_t> xres, yres;
  Bytes data;
};

// Page `number` of the file read whole in pieces of `piece` bytes.
inline ReadPage readPage(const std::string& file, int32_t number, int32_t piece = 3000) {
  VyxIFFuncs& f = Modca().f;
  ReadPage out;
  int32_t r = 0;
  VyxIFDoc* doc = openDoc(file, &r, 2);
  if (!doc) {
    out.open = r;
    return out;
  }
  VyxIFPage* page = nullptr;
  out.open = f.PageOpen(doc, &page, number, 0);
  if (out.open == 0) {
    VyxtTagSet* t = f.PageTags(page);
    using fmtlibtest::tagValue;
    out.width = tagValue(t, 256);
    out.height = tagValue(t, 257);
    out.bits = tagValue(t, 258);
    out.samples = tagValue(t, 277);
    out.compression = tagValue(t, 259);
    out.photometric = tagValue(t, 262);
    out.fillOrder = tagValue(t, 266);
    out.xres = fmtlibtest::tagValues(t, 282);
    out.yres = fmtlibtest::tagValues(t, 283);
    out.data = Modca().readAll(page, piece);
    out.error = f.Error(doc);
    f.PageClose(page);
  }
  f.Free(doc);
  return out;
}

// Pixels with runs of varying length (bilevel: packed, 0 = white).
inline Bytes bilevel(int width, int height, unsigned seed) {
  const int line = (width + 7) / 8;
  Bytes out(static_cast<size_t>(line * height), 0);
  unsigned x = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    int at = 0;
    bool black = false;
    while (at < width) {
      x = x * 1103515245u + 12345u;
      const int run = 1 + static_cast<int>((x >> 16) % 40);
      for (int k = at; k < std::min(width, at + run); ++k)
        if (black) out[static_cast<size_t>(y * line + k / 8)] |= static_cast<uint8_t>(0x80 >> (k % 8));
      at += run;
      black = !black;
    }
  }
  return out;
}

inline Bytes samples(size_t count, unsigned seed) {
  Bytes out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>((i * 7 + (i / 97) * 13 + seed * 31) & 0xFF);
  return out;
}

// libtiff's fax coding of packed bilevel lines (compression 3 or 4), and
// its decoding of such data back into lines (the lines of a strip that
// fails to decode 0).
inline Bytes faxEncode(const Bytes& lines, int width, int height, int compression, uint32_t group3 = 0) {
  return oracle::FaxEncode(lines, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                           {.compression = static_cast<uint16_t>(compression), .group3Options = group3});
}

inline Bytes faxDecode(const Bytes& data, int width, int height, int compression, uint32_t group3 = 0) {
  return oracle::FaxDecodeStrips({data}, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                 {.compression = static_cast<uint16_t>(compression), .group3Options = group3});
}

// libjpeg's stream of 8-bit lines (1 or 3 components), stored as the colour
// space given, and its decoding of a stream.
using oracle::JpegColour;
inline Bytes jpegEncode(const Bytes& lines, int width, int height, int components, JpegColour stored) {
  return oracle::JpegEncode(lines, width, height, components,
                            {.quality = 80, .stored = stored, .hSampling = 2, .vSampling = 2});
}
inline Bytes jpegDecode(const Bytes& stream, JpegColour space) { return oracle::JpegDecode(stream, {.out = space}).pixels; }

}  // namespace modcatest
