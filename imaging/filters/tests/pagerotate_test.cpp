// pagerotate loaded by name: pages of each form turned upright for every
// orientation (the upright page computed here from the orientation table),
// width and length exchanged for the quarter turns, Group 4 output checked
// with libtiff's decoder, Group 4 pages in, a failed append and a page form
// page memory cannot render reported at the zone end, and chains at once on
// one thread and on two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "filterchain.h"
#include "vyxtest/oracles.h"
#include "qorb/rtpagemem.h"
#include "win32/module.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kWidth = 256, kLength = 257, kBits = 258, kCompression = 259, kPhotometric = 262,
                   kOrientation = 274, kSamples = 277, kColorMap = 320;

struct Image {
  int32_t width, length, bits, samples, photometric;
  Bytes data;
  size_t line() const { return (static_cast<size_t>(width) * bits * samples + 7) / 8; }
  // Sample s of pixel (x, y).
  int at(int x, int y, int s) const {
    const uint8_t* l = data.data() + line() * static_cast<size_t>(y);
    if (bits == 1) return (l[x / 8] >> (7 - x % 8)) & 1;
    if (bits == 4) return x % 2 ? l[x / 2] & 15 : l[x / 2] >> 4;
    return l[samples * x + s];
  }
  void put(int x, int y, int s, int v) {
    uint8_t* l = data.data() + line() * static_cast<size_t>(y);
    if (bits == 1) l[x / 8] = static_cast<uint8_t>(l[x / 8] | (v & 1) << (7 - x % 8));
    else if (bits == 4) l[x / 2] = static_cast<uint8_t>(l[x / 2] | (x % 2 ? v & 15 : (v & 15) << 4));
    else l[samples * x + s] = static_cast<uint8_t>(v);
  }
};

Image page(int32_t width, int32_t length, int32_t bits, int32_t samples, int32_t photometric, unsigned seed) {
  Image im{width, length, bits, samples, photometric, {}};
  im.data.resize(im.line() * static_cast<size_t>(length));
  for (size_t i = 0; i < im.data.size(); ++i) im.data[i] = static_cast<uint8_t>((i * 151 + seed * 17 + i / 7) & 0xFF);
  return im;
}

// The orientation table: which stored axis each output axis runs along
// (true: the stored Y axis) and whether it runs reversed.
struct Axes {
  bool xAlongY, xReversed, yAlongY, yReversed;
};
constexpr Axes kTable[9] = {{},
                            {false, false, true, false},   // 1
                            {true, true, false, false},    // 2
                            {false, true, true, true},     // 3
                            {true, false, false, true},    // 4
                            {false, true, true, false},    // 5
                            {true, false, false, false},   // 6
                            {false, false, true, true},    // 7
                            {true, true, false, true}};    // 8

// The upright page of stored data that lie in orientation o; four samples
// come out as three and a zero.
Image upright(const Image& s, int o) {
  const Axes& a = kTable[o];
  const bool turn = a.xAlongY;
  Image u{turn ? s.length : s.width, turn ? s.width : s.length, s.bits, s.samples, s.photometric, {}};
  u.data.assign(u.line() * static_cast<size_t>(u.length), 0);
  for (int y = 0; y < u.length; ++y)
    for (int x = 0; x < u.width; ++x) {
      const int alongX = a.xReversed ? (a.xAlongY ? s.length : s.width) - 1 - x : x;
      const int alongY = a.yReversed ? (a.yAlongY ? s.length : s.width) - 1 - y : y;
      const int sx = a.xAlongY ? alongY : alongX, sy = a.xAlongY ? alongX : alongY;
      for (int k = 0; k < s.samples; ++k) u.put(x, y, k, k == 3 ? 0 : s.at(sx, sy, k));
    }
  return u;
}

int32_t last(const Sink& sink, uint16_t tag) {
  const auto v = sink.values(tag);
  return v.empty() ? -99 : v.back();
}

struct Rotated {
  Sink sink;
  int32_t end = 0;          // the zone end's answer
  int32_t widthAs = 0;      // the tag the upstream width arrived as
};

// One page through the chain, the orientation set first.
Rotated rotate(const char* name, const Image& im, int orientation, int32_t compression = 1,
               const Bytes* data = nullptr, const std::vector<uint16_t>* map = nullptr) {
  Rotated out;
  SinkScope scope(out.sink);
  FilterChain chain(name);
  EXPECT_TRUE(chain.ok());
  EXPECT_EQ(chain.openZone(), 0);
  EXPECT_EQ(chain.setLong(kOrientation, orientation), 0);
  EXPECT_EQ(chain.setLong(kCompression, compression), 0);
  EXPECT_EQ(chain.setLong(kBits, im.bits), 0);
  EXPECT_EQ(chain.setLong(kSamples, im.samples), 0);
  EXPECT_EQ(chain.setLong(kPhotometric, im.photometric), 0);
  const size_t before = out.sink.tags.size();
  EXPECT_EQ(chain.setLong(kWidth, im.width), 0);
  if (out.sink.tags.size() > before) out.widthAs = out.sink.tags.back().tag;
  EXPECT_EQ(chain.setLong(kLength, im.length), 0);
  if (map) {
    EXPECT_EQ(chain.toZone(VYX_TAG_SET_SHORT_ARRAY, static_cast<intptr_t>(map->size() << 16 | kColorMap),
                           reinterpret_cast<intptr_t>(map->data())),
              0);
  }
  EXPECT_EQ(chain.startData(), 0);
  const Bytes& bytes = data ? *data : im.data;
  for (size_t at = 0; at < bytes.size(); at += 7000)
    EXPECT_EQ(chain.data(bytes.data() + at, std::min<size_t>(7000, bytes.size() - at)), 0);
  out.end = chain.closeZone();
  return out;
}

TEST(Pagerotate, PagesTurnedUprightForEveryOrientation) {
  std::vector<uint16_t> palette(48);
  for (int i = 0; i < 16; ++i) {
    palette[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 16 * 257);
    palette[static_cast<size_t>(16 + i)] = static_cast<uint16_t>((255 - i * 3) * 257);
    palette[static_cast<size_t>(32 + i)] = static_cast<uint16_t>((i * i) * 257);
  }
  struct Case {
    const char* name;
    Image image;
    const std::vector<uint16_t>* map;
  };
  const Case cases[] = {
      {"1 bit", page(13, 7, 1, 1, 0, 1), nullptr},
      {"8-bit gray, white is zero", page(5, 3, 8, 1, 0, 2), nullptr},
      {"8-bit gray", page(5, 3, 8, 1, 1, 3), nullptr},
      {"4-bit palette", page(5, 3, 4, 1, 3, 4), &palette},
      {"4-bit palette, no map", page(5, 3, 4, 1, 3, 4), nullptr},
      {"24-bit colour", page(4, 3, 8, 3, 2, 5), nullptr},
      {"four samples", page(3, 2, 8, 4, 2, 6), nullptr},
  };
  for (const Case& c : cases)
    for (int o = 1; o <= 8; ++o) {
      SCOPED_TRACE(std::string(c.name) + ", orientation " + std::to_string(o));
      const Rotated r = rotate("PAGEROTATE,1", c.image, o, 1, nullptr, c.map);
      ASSERT_EQ(r.end, 0);
      const Image want = upright(c.image, o);
      EXPECT_EQ(Bytes(r.sink.data.begin(), r.sink.data.end()), want.data);
      // The upstream width went on as the length for the quarter turns; the
      // upright size follows the data.
      EXPECT_EQ(r.widthAs, o % 2 == 0 ? kLength : kWidth);
      EXPECT_EQ(last(r.sink, kWidth), want.width);
      EXPECT_EQ(last(r.sink, kLength), want.length);
      EXPECT_EQ(last(r.sink, kCompression), 1);
      // The orientation ends in the module.
      EXPECT_TRUE(r.sink.values(kOrientation).empty());
    }
}

// Group 4 data of a bilevel image (1 = black) through libtiff.
Bytes encodeGroup4(const Image& im) {
  const Bytes raster(im.data.begin(), im.data.begin() + static_cast<long>(im.line() * im.length));
  return oracle::FaxEncode(raster, static_cast<uint32_t>(im.width), static_cast<uint32_t>(im.length));
}

// The bilevel lines (1 = black) that Group 4 data decode to.
Bytes decodeGroup4(const Bytes& g4, int32_t width, int32_t length) {
  return oracle::FaxDecode(g4, static_cast<uint32_t>(width), static_cast<uint32_t>(length));
}

// Stored data with the padding bits of each line cleared, as libtiff
// gives them back.
Image clean(Image im) {
  const int rest = im.width % 8;
  if (rest)
    for (int y = 0; y < im.length; ++y) im.data[im.line() * static_cast<size_t>(y + 1) - 1] &= static_cast<uint8_t>(0xFF << (8 - rest));
  return im;
}

TEST(Pagerotate, Group4OutOfRawAndGroup4Pages) {
  const Image stored = clean(page(37, 11, 1, 1, 0, 9));
  const Bytes g4 = encodeGroup4(stored);
  ASSERT_FALSE(g4.empty());
  for (int o : {1, 2, 3, 6, 7, 8}) {
    SCOPED_TRACE(o);
    const Image want = upright(stored, o);
    {
      // Raw lines in, Group 4 out because the argument says 4.
      const Rotated r = rotate("PAGEROTATE,4", stored, o, 1);
      ASSERT_EQ(r.end, 0);
      EXPECT_EQ(last(r.sink, kCompression), 4);
      EXPECT_EQ(decodeGroup4(Bytes(r.sink.data.begin(), r.sink.data.end()), want.width, want.length), want.data);
    }
    {
      // A Group 4 page through the bare entry stays Group 4.
      const Rotated r = rotate("PAGEROTATE", stored, o, 4, &g4);
      ASSERT_EQ(r.end, 0);
      EXPECT_EQ(last(r.sink, kCompression), 4);
      EXPECT_EQ(decodeGroup4(Bytes(r.sink.data.begin(), r.sink.data.end()), want.width, want.length), want.data);
    }
    {
      // and becomes raw lines through "PAGEROTATE,1".
      const Rotated r = rotate("PAGEROTATE,1", stored, o, 4, &g4);
      ASSERT_EQ(r.end, 0);
      EXPECT_EQ(last(r.sink, kCompression), 1);
      EXPECT_EQ(Bytes(r.sink.data.begin(), r.sink.data.end()), want.data);
    }
  }
}

TEST(Pagerotate, FailuresReportedAtTheZoneEnd) {
  {
    // A failed append: the zone end answers it, mapped and composed.
    VyxpTestFailNext(14, VYXP_ERR_MEMORY);
    const Rotated r = rotate("PAGEROTATE,1", page(16, 4, 8, 1, 1, 1), 1);
    EXPECT_EQ(VyxPlainError(r.end), VYX_ERR_NOMEMORY);
    EXPECT_NE(r.end, VYX_ERR_NOMEMORY);
    EXPECT_TRUE(r.sink.data.empty());
  }
  {
    // 2-bit samples, which page memory cannot render.
    const Rotated r = rotate("PAGEROTATE,1", page(16, 4, 2, 1, 1, 1), 2);
    EXPECT_EQ(VyxPlainError(r.end), VYX_ERR_UNSUPPORTED);
    EXPECT_NE(r.end, VYX_ERR_UNSUPPORTED);
  }
  {
    // Colour planes one after another (PlanarConfiguration 2).
    Sink sink;
    SinkScope scope(sink);
    FilterChain chain("PAGEROTATE,1");
    ASSERT_TRUE(chain.ok());
    ASSERT_EQ(chain.openZone(), 0);
    const Image im = page(4, 2, 8, 3, 2, 1);
    for (const auto& [tag, value] : std::vector<std::pair<uint16_t, int32_t>>{
             {kBits, 8}, {kSamples, 3}, {kPhotometric, 2}, {284, 2}, {kWidth, 4}, {kLength, 2}})
      chain.setLong(tag, value);
    chain.startData();
    chain.data(im.data.data(), im.data.size());
    const int32_t end = chain.closeZone();
    EXPECT_EQ(VyxPlainError(end), VYX_ERR_UNSUPPORTED);
    EXPECT_NE(end, VYX_ERR_UNSUPPORTED);
  }
  {
    // Without an instance record.
    HMODULE library = LoadLibraryA("pagerotate");
    ASSERT_NE(library, nullptr);
    auto main = reinterpret_cast<VyxMainProc>(GetProcAddress(library, "VyxMain"));
    EXPECT_EQ(main(nullptr, VYX_DRV_SDRIVER, 0, 0), VYX_ERR_SYSTEM);
    EXPECT_GT(main(nullptr, VYX_DRV_EXTRADRIVER, 0, 0), 0);
    FreeLibrary(library);
  }
}

TEST(Pagerotate, AZoneAfterAFailedOneWorks) {
  Sink sink;
  SinkScope scope(sink);
  FilterChain chain("PAGEROTATE,1");
  ASSERT_TRUE(chain.ok());
  const Image im = page(6, 4, 8, 1, 1, 3);
  for (int zone = 0; zone < 2; ++zone) {
    SCOPED_TRACE(zone);
    if (zone == 0) VyxpTestFailNext(14, VYXP_ERR_MEMORY);
    sink.data.clear();
    ASSERT_EQ(chain.openZone(), 0);
    chain.setLong(kOrientation, 3);
    chain.setLong(kBits, 8);
    chain.setLong(kPhotometric, 1);
    chain.setLong(kWidth, im.width);
    chain.setLong(kLength, im.length);
    chain.startData();
    chain.data(im.data.data(), im.data.size());
    const int32_t end = chain.closeZone();
    if (zone == 0) {
      EXPECT_EQ(VyxPlainError(end), VYX_ERR_NOMEMORY);
    } else {
      EXPECT_EQ(end, 0);
      EXPECT_EQ(Bytes(sink.data.begin(), sink.data.end()), upright(im, 3).data);
    }
  }
}

TEST(Pagerotate, ChainsAtOnceAndOneAfterAnother) {
  const Image a = page(40, 30, 8, 3, 2, 1), b = page(25, 50, 1, 1, 0, 2);
  const Bytes wantA = upright(a, 6).data, wantB = upright(b, 8).data;
  // One after the other, and again.
  for (int round = 0; round < 2; ++round) {
    const Rotated ra = rotate("PAGEROTATE,1", a, 6);
    EXPECT_EQ(Bytes(ra.sink.data.begin(), ra.sink.data.end()), wantA);
    const Rotated rb = rotate("PAGEROTATE,1", b, 8);
    EXPECT_EQ(Bytes(rb.sink.data.begin(), rb.sink.data.end()), wantB);
  }
  // On two threads at once.
  for (int round = 0; round < 3; ++round) {
    Bytes gotA, gotB;
    std::thread ta([&] {
      const Rotated r = rotate("PAGEROTATE,1", a, 6);
      gotA.assign(r.sink.data.begin(), r.sink.data.end());
    });
    std::thread tb([&] {
      const Rotated r = rotate("PAGEROTATE,1", b, 8);
      gotB.assign(r.sink.data.begin(), r.sink.data.end());
    });
    ta.join();
    tb.join();
    EXPECT_EQ(gotA, wantA);
    EXPECT_EQ(gotB, wantB);
  }
}

}  // namespace
