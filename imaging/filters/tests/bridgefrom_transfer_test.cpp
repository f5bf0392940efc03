// bridgefrom's image transfer through the runtime: a page made in page
// memory, bridgefrom opened on it by name, bridgeto linked behind it with a
// page of its own and a recording module behind that; the runtime's pump
// drives the stream. The delivered bytes are checked against the transform
// computed here, against page memory's own render, and against libtiff's
// Group 4 decoder and libjpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "qorb/rtdispatch.h"
#include "qorb/rtpagemem.h"
#include "vyxtest/oracles.h"

namespace {

using Bytes = std::vector<uint8_t>;
intptr_t addr(const void* p) { return reinterpret_cast<intptr_t>(p); }

// Tag of the rational that the round trip test expects to end at h/h, the count of output lines on
// both sides.
constexpr uint16_t kProgress = 1808;

// ---------------------------------------------------------------------------
// The recording module at the end of the chain.

struct Seen {
  uint32_t code;
  // The high half of lParam1. For the array messages it is the element count, for single values
  // such as tag 530 it is an index, so a lookup must give it as well as the tag.
  uint16_t tag, high;
  // Widened to int64_t so that longs, shorts and bytes can all be compared in the same way.
  std::vector<int64_t> values;
};

struct Sink {
  Bytes data;
  std::vector<int32_t> blocks;  // the count of every DATA, 0 included
  std::vector<Seen> sets;

  // Searches from the back, so a tag sent more than once gives its latest value. The pointer goes
  // into sets and holds only until another message is recorded or the sink is reset.
  const Seen* last(uint32_t code, uint16_t tag, uint16_t high = 0) const {
    for (auto it = sets.rbegin(); it != sets.rend(); ++it)
      if (it->code == code && it->tag == tag && it->high == high) return &*it;
    return nullptr;
  }
  int zeroBlocks() const { return static_cast<int>(std::count(blocks.begin(), blocks.end(), 0)); }
};
// sinkEntry is a plain function with no link to the test's objects, so it finds the sink here.
// Chain sets the pointer and clears it again, which allows one live Chain per thread, and messages
// must arrive on the thread that built it.
thread_local Sink* t_sink = nullptr;

// Records the messages the tests ask about, then passes every message on to the default handler
// and returns its result. With no sink set it does nothing but that.
int32_t sinkEntry(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const uint32_t code = VyxMessageCode(message);
  if (Sink* s = t_sink) {
    const uint16_t n = VyxHigh16(lParam1);
    Seen seen{code, VyxLow16(lParam1), n, {}};
    switch (code) {
      case VYX_DRV_DATA: {
        // The count is the low 16 bits of lParam1. A count of 0 is recorded too and adds no bytes;
        // the strip test uses such blocks as strip ends.
        const int32_t count = VyxLow16(lParam1);
        s->blocks.push_back(count);
        const auto* p = reinterpret_cast<const uint8_t*>(lParam2);
        s->data.insert(s->data.end(), p, p + count);
        break;
      }
      case VYX_TAG_SET_LONG: case VYX_TAG_SET_LENGTH:
        // Here lParam2 is the value itself, while the rational and array messages below pass a
        // pointer to their elements.
        seen.values.push_back(VyxLong(lParam2));
        s->sets.push_back(seen);
        break;
      case VYX_TAG_SET_RATIONAL: {
        const auto* pair = reinterpret_cast<const int32_t*>(lParam2);
        // Numerator and denominator are kept as sent, without reducing them, so a test sees the
        // exact pair.
        seen.values = {pair[0], pair[1]};
        s->sets.push_back(seen);
        break;
      }
      case VYX_TAG_SET_LONG_ARRAY:
        // The three array messages differ only in element width. The width used to read lParam2
        // must match the message, or the values come out mixed.
        for (uint16_t i = 0; i < n; ++i) seen.values.push_back(reinterpret_cast<const int32_t*>(lParam2)[i]);
        s->sets.push_back(seen);
        break;
      case VYX_TAG_SET_SHORT_ARRAY:
        for (uint16_t i = 0; i < n; ++i) seen.values.push_back(reinterpret_cast<const uint16_t*>(lParam2)[i]);
        s->sets.push_back(seen);
        break;
      case VYX_TAG_SET_BYTE_ARRAY:
        for (uint16_t i = 0; i < n; ++i) seen.values.push_back(reinterpret_cast<const uint8_t*>(lParam2)[i]);
        s->sets.push_back(seen);
        break;
      default:
        break;
    }
  }
  return VyxdDefault(instance, message, lParam1, lParam2);
}

// ---------------------------------------------------------------------------
// Source pages: pixels kept here as samples (gray values, palette indexes or
// R, G, B), stored in the page as lines padded to whole bytes.

struct Source {
  int32_t width = 0, length = 0, bits = 8, samples = 1, photometric = 1;
  std::vector<uint8_t> pixels;  // samples per pixel each
  // All reds, then all greens, then all blues, 16 bits each. It stays empty for a page without a
  // palette, and storePage then sets no colour map.
  std::vector<uint16_t> colourMap;

  // Points at the first sample of a pixel. With width 13 and 3 samples, pixel (2, 1) starts at (13
  // + 2) * 3 = 45.
  const uint8_t* at(int32_t x, int32_t y) const {
    return &pixels[(static_cast<size_t>(y) * width + x) * static_cast<size_t>(samples)];
  }
};

// Fills the page from a small linear congruential generator, so the same seed gives the same
// pixels on every run.
Source makeSource(int32_t width, int32_t length, int32_t bits, int32_t samples, int32_t photometric, uint32_t seed) {
  Source s{width, length, bits, samples, photometric, {}, {}};
  s.pixels.resize(static_cast<size_t>(width) * length * samples);
  // A palette page uses only indexes 0 to 15, even at 8 bits. Otherwise the samples span the whole
  // depth, 0 to 255 for 8 bits.
  const int32_t values = photometric == 3 ? 16 : 1 << bits;
  for (auto& v : s.pixels) {
    seed = seed * 1103515245u + 12345u;
    // The upper bits are taken because the low bits of such a generator repeat after short
    // periods.
    v = static_cast<uint8_t>((seed >> 16) % static_cast<uint32_t>(values));
  }
  if (photometric == 3) {
    const int32_t n = 1 << bits;
    s.colourMap.assign(3 * static_cast<size_t>(n), 0);
    for (int32_t i = 0; i < n; ++i) {
      // Multiplying by 257 puts the byte in both halves of the 16-bit entry: index 1 gives 37,
      // stored as 0x2525. Shifting right by 8 gives the byte back, which is how the palette tests
      // compare colours.
      s.colourMap[i] = static_cast<uint16_t>(((i * 37) & 255) * 257);
      s.colourMap[n + i] = static_cast<uint16_t>(((i * 91 + 40) & 255) * 257);
      // The mask also wraps negative values: index 20 gives 255 - 260 = -5, which becomes 251.
      s.colourMap[2 * n + i] = static_cast<uint16_t>(((255 - i * 13) & 255) * 257);
    }
  }
  return s;
}

// Packs samples of one line: 1 and 4 bits from the high bits, bytes as they are.
void packLine(Bytes& out, const std::vector<uint8_t>& samples, int32_t bits, int32_t lineBytes) {
  // The line starts zeroed, so spare bits and padding bytes are 0 in the expected data. lineBytes
  // must be large enough for all the samples, since nothing here extends the line.
  Bytes line(static_cast<size_t>(lineBytes), 0);
  for (size_t i = 0; i < samples.size(); ++i) {
    if (bits == 1) {
      // The first pixel is the top bit: sample 9 sets 0x40 in byte 1.
      if (samples[i]) line[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    } else if (bits == 4) {
      // Even samples go to the high half of the byte, odd ones to the low half.
      line[i / 2] |= static_cast<uint8_t>(samples[i] << (i % 2 ? 0 : 4));
    } else {
      line[i] = samples[i];
    }
  }
  out.insert(out.end(), line.begin(), line.end());
}

// Rounds up to whole bytes. For 13 pixels that is 2 bytes at 1 bit, 7 at 4 bits and 39 for three
// 8-bit samples.
int32_t storedLine(int32_t width, int32_t bits, int32_t samples) { return (width * bits * samples + 7) / 8; }

// Makes a finished page from the source and returns its handle, which the caller must free. The
// checks are EXPECT because gtest's ASSERT macros need a function that returns void.
int32_t storePage(const Source& s, int32_t rowsPerStrip = 0) {
  int32_t page = 0;
  EXPECT_EQ(VyxpPageNew(&page), 0);
  for (auto [tag, value] : {std::pair<int32_t, int32_t>{256, s.width}, {257, s.length}, {258, s.bits},
                            {277, s.samples}, {262, s.photometric}, {259, 1}})
    EXPECT_EQ(VyxpPageSet(page, tag, value), 0);
  // Both resolutions are 300 here. A test that has to tell the axes apart changes one of them
  // afterwards.
  EXPECT_EQ(VyxpPageSet(page, 282, VyxpRational(300, 1, 1)), 0);
  EXPECT_EQ(VyxpPageSet(page, 283, VyxpRational(300, 1, 1)), 0);
  // With 0 the rows per strip are left unset on the page.
  if (rowsPerStrip) {
    EXPECT_EQ(VyxpPageSet(page, 278, rowsPerStrip), 0);
  }
  if (!s.colourMap.empty()) {
    EXPECT_EQ(VyxpPageSetArray(page, 320, static_cast<int32_t>(s.colourMap.size()), s.colourMap.data()), 0);
  }
  // The lines are joined without gaps, each padded only to a whole byte, and stored in one call
  // before the page is ended.
  Bytes data;
  for (int32_t y = 0; y < s.length; ++y)
    packLine(data, std::vector<uint8_t>(s.at(0, y), s.at(0, y) + static_cast<size_t>(s.width) * s.samples), s.bits,
             storedLine(s.width, s.bits, s.samples));
  EXPECT_EQ(VyxpPageStoreHuge(page, data.data(), static_cast<uint32_t>(data.size())), 0);
  EXPECT_EQ(VyxpPageEnd(page), 0);
  return page;
}

// Where output pixel (ox, oy) of orientation index o comes from.
struct Orient {
  // swap exchanges the axes; revX and revY reverse the source axis that output x or output y runs
  // along.
  bool swap, revX, revY;
};
// Indexed by orientation 1 to 8, with entry 0 a second identity. 2 is a quarter turn clockwise, 3
// a half turn, 4 a quarter turn the other way, 5 a left to right mirror and 7 a top to bottom one.
// TIFF numbers these differently: there 2 is the mirror.
constexpr Orient kOrient[9] = {{false, false, false}, {false, false, false}, {true, true, false},
                               {false, true, true},   {true, false, true},   {false, true, false},
                               {true, false, false},  {false, false, true},  {true, true, true}};

// w and h are the source's size, not the output's. On a 13 by 7 source, orientation 2 takes output
// (0, 0) from source (0, 6), the bottom left corner, and the output is 7 wide and 13 long.
std::pair<int32_t, int32_t> sourceOf(int o, int32_t ox, int32_t oy, int32_t w, int32_t h) {
  const Orient& r = kOrient[o];
  if (!r.swap) return {r.revX ? w - 1 - ox : ox, r.revY ? h - 1 - oy : oy};
  // With the axes exchanged, output x runs down the source's columns and is reversed against h,
  // while output y runs along its lines and is reversed against w.
  return {r.revY ? w - 1 - oy : oy, r.revX ? h - 1 - ox : ox};
}

// Form 32771 pads a line to an even number of bytes and 50001 to a multiple of four, so 5 bytes
// become 6 or 8. Other forms add nothing.
int32_t padTo(int32_t bytes, int32_t form) {
  if (form == 32771) return (bytes + 1) & ~1;
  if (form == 50001) return (bytes + 3) & ~3;
  return bytes;
}

// The lines of the source turned by orientation o, in form `form`: samples
// chunky, or each line's R, G and B planes one after another.
Bytes expectedLines(const Source& s, int o, int32_t form, bool planes = false) {
  // A quarter turn or a diagonal flip exchanges the page's sides, so the output size must be
  // settled before the loops.
  const bool swap = kOrient[o].swap;
  const int32_t w = swap ? s.length : s.width, h = swap ? s.width : s.length;
  Bytes out;
  for (int32_t oy = 0; oy < h; ++oy) {
    // In planes each colour is padded by itself: a 13 pixel line in form 50001 takes three times
    // 16, 48 bytes, where the chunky line of 39 bytes takes 40. This branch assumes three 8-bit
    // samples.
    if (planes) {
      for (int plane = 0; plane < 3; ++plane) {
        std::vector<uint8_t> samples;
        for (int32_t ox = 0; ox < w; ++ox) {
          auto [sx, sy] = sourceOf(o, ox, oy, s.width, s.length);
          samples.push_back(s.at(sx, sy)[plane]);
        }
        packLine(out, samples, 8, padTo(w, form));
      }
      continue;
    }
    std::vector<uint8_t> samples;
    for (int32_t ox = 0; ox < w; ++ox) {
      auto [sx, sy] = sourceOf(o, ox, oy, s.width, s.length);
      samples.insert(samples.end(), s.at(sx, sy), s.at(sx, sy) + s.samples);
    }
    // The line is first rounded up to whole bytes and then padded for the form, once for the whole
    // line.
    packLine(out, samples, s.bits, padTo(storedLine(w, s.bits, s.samples), form));
  }
  return out;
}

// ---------------------------------------------------------------------------
// The chain: bridgefrom on a page, bridgeto on a page of its own, the sink.

class Chain {
 public:
  // Loads and starts the modules before linking them. bridgeto is linked to the sink before
  // bridgefrom is linked to bridgeto, so the chain is complete once its head is connected. The
  // sink pointer is set first, so messages sent during the linking are recorded.
  explicit Chain(int32_t page, bool withBridgeto = true) : page_(page) {
    t_sink = &sink;
    EXPECT_EQ(VyxdLoadModule(nullptr, "BRIDGEFROM", &from_, 0), 0);
    EXPECT_EQ(VyxdStartModule(&from_, 0, page_), 0);
    // With VYX_LOAD_ENTRY the second argument is the entry function itself instead of a module
    // name.
    EXPECT_EQ(VyxdLoadModule(nullptr, reinterpret_cast<const void*>(&sinkEntry), &end_, VYX_LOAD_ENTRY), 0);
    EXPECT_EQ(VyxdStartModule(&end_, 0, 0), 0);
    if (withBridgeto) {
      EXPECT_EQ(VyxpPageNew(&out_), 0);
      EXPECT_EQ(VyxdLoadModule(nullptr, "BRIDGETO", &to_, 0), 0);
      EXPECT_EQ(VyxdStartModule(&to_, 0, out_), 0);
      EXPECT_EQ(VyxdSendMessage(&to_, VYX_DRV_SETNEXT, addr(&end_), 0), 0);
      EXPECT_EQ(send(VYX_DRV_SETNEXT, addr(&to_), 0), 0);
    } else {
      // Without bridgeto the sink follows bridgefrom directly and there is no output page.
      EXPECT_EQ(send(VYX_DRV_SETNEXT, addr(&end_), 0), 0);
    }
  }
  ~Chain() {
    // A record whose entry is still null was never filled by a load, so it is neither called nor
    // closed.
    if (from_.entry) {
      // The link is cut before bridgefrom closes, so it no longer points at modules that are about
      // to go. bridgeto then closes while the sink it is linked to is still open.
      send(VYX_DRV_SETNEXT, 0, 0);
      VyxdCloseModule(&from_);
    }
    if (to_.entry) VyxdCloseModule(&to_);
    if (end_.entry) VyxdCloseModule(&end_);
    // The output page is freed only after bridgeto, which was started on it, has closed. The
    // source page belongs to the test and is left alone.
    if (out_) VyxpPageFree(out_);
    // Cleared last, so messages sent while closing still find a live sink.
    t_sink = nullptr;
  }
  // The modules were given the addresses of the records in this object and t_sink points at its
  // sink, so a copy would share or lose those links.
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;

  int32_t send(uint32_t message, intptr_t lParam1 = 0, intptr_t lParam2 = 0) {
    return from_.entry(from_.value, message, lParam1, lParam2);
  }
  int32_t set(uint16_t tag, int32_t value) { return send(VYX_TAG_SET_LONG, VyxTagParam(tag), value); }
  int32_t setRational(uint16_t tag, int32_t n, int32_t d) {
    // The pair lives only for this call, so the receiver has to read it before returning.
    const int32_t pair[2] = {n, d};
    return send(VYX_TAG_SET_RATIONAL, VyxTagParam(tag), addr(pair));
  }
  int32_t get(uint16_t tag) {
    // The result code is dropped, so -1 comes back when the module writes no value.
    int32_t v = -1;
    send(VYX_TAG_GET_LONG, VyxTagParam(tag), addr(&v));
    return v;
  }
  // As the drivers do: the option word, then the pump.
  int32_t pump(int32_t bufferSize = 8192) {
    EXPECT_EQ(send(VYX_DRV_SET_PRIVATE, 0x3210, 0x8000), 0);
    // bufferSize limits one DATA block, not the page, so a small buffer means more blocks with the
    // same bytes.
    Bytes buffer(static_cast<size_t>(bufferSize));
    return VyxdPump(&from_, buffer.data(), bufferSize);
  }
  const VyxModuleStruct& record() const { return from_; }
  int32_t out() const { return out_; }

  Sink sink;

 private:
  int32_t page_, out_ = 0;
  VyxModuleStruct from_{}, to_{}, end_{};
};

// A page rendered whole by page memory through a view of orientation o and
// scale n/d (1/1: no scale), in a mode word.
Bytes pageRender(int32_t page, int o, int32_t n, int32_t d, int32_t width, int32_t length, int32_t lineBytes,
                 uint32_t mode, int32_t invert = 0) {
  // width and length are the size after turning and scaling, and lineBytes is the distance between
  // output lines. The render must report exactly length lines.
  int32_t view = 0;
  EXPECT_EQ(VyxpViewNew(&view, 1), 0);
  EXPECT_EQ(VyxpViewSet(view, 274, 0, 0, o), 0);
  EXPECT_EQ(VyxpViewSet(view, 4096, 0, 0, VyxpRational(n, d, 1)), 0);
  Bytes out(static_cast<size_t>(lineBytes) * length * ((mode & 0x40000000u) ? 3 : 1));
  const RECT rect{0, 0, width, length};
  EXPECT_EQ(VyxpRender(page, view, 0, &rect, out.data(), lineBytes, invert, mode), length);
  VyxpViewFree(view);
  return out;
}

struct Format {
  const char* name;
  int32_t bits, samples, photometric;
  bool planes;
  uint32_t mode;  // how the received page is rendered back
};
// The order matters: the test of pages with their own orientation picks entries 0, 2 and 4 by
// index.
const Format kFormats[] = {
    {"1-bit", 1, 1, 0, false, 0},
    {"4-bit gray", 4, 1, 1, false, 0x3000000},
    {"8-bit gray", 8, 1, 1, false, 0x7000000},
    {"8-bit gray with 0 as white (the render inverts)", 8, 1, 0, false, 0x7000000},
    {"24-bit RGB", 8, 3, 2, false, 0x7300000},
    {"24-bit RGB in planes", 8, 3, 2, true, 0x7300000},
};

// ---------------------------------------------------------------------------

TEST(BridgefromTransfer, RasterRoundTripsInEveryOrientation) {
  for (const Format& f : kFormats) {
    // 13 by 7 leaves spare bits at 1 bit and half a byte at 4 bits, and the unequal sides show up
    // any mistake in exchanging the axes.
    const Source src = makeSource(13, 7, f.bits, f.samples, f.photometric, 5 + f.bits);
    const int32_t page = storePage(src);
    for (int32_t form : {1, 32771, 50001}) {
      for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(testing::Message() << f.name << ", form " << form << ", orientation " << o);
        // A new chain for each case keeps settings from carrying over. The source page is shared
        // by all of them.
        Chain c(page);
        if (f.planes) {
          ASSERT_EQ(c.set(284, 5000), 0);
        }
        ASSERT_EQ(c.set(274, o), 0);
        ASSERT_EQ(c.set(259, form), 0);
        ASSERT_EQ(c.pump(), 0);
        EXPECT_EQ(c.sink.data, expectedLines(src, o, form, f.planes));
        // The page that bridgeto filled renders as the source through the view.
        const bool swap = kOrient[o].swap;
        // The size bridgeto should have been told: 13 by 7, or 7 by 13 when the axes are
        // exchanged.
        const int32_t w = swap ? src.length : src.width, h = swap ? src.width : src.length;
        int32_t value = 0;
        for (auto [tag, expected] : {std::pair<int32_t, int32_t>{256, w}, {257, h}, {259, form}, {258, f.bits},
                                     {277, f.samples}, {262, f.photometric}}) {
          EXPECT_EQ(VyxpPageGet(c.out(), tag, &value), 0) << tag;
          EXPECT_EQ(value, expected) << tag;
        }
        // (Page memory pads the three planes of a stored line together, where
        // the render pads each plane: planes are compared unpadded.)
        const int32_t line = f.mode == 0 ? (w + 7) / 8 : storedLine(w, f.bits, f.samples);
        if (!f.planes || form == 1) {
          // The received page is rendered unturned and the source page through orientation o.
          // Equal bytes mean the turn happened once, on the way.
          EXPECT_EQ(pageRender(c.out(), 1, 1, 1, w, h, line, f.mode), pageRender(page, o, 1, 1, w, h, line, f.mode));
        }
        // The progress reached the whole zone.
        const Seen* progress = c.sink.last(VYX_TAG_SET_RATIONAL, kProgress);
        ASSERT_NE(progress, nullptr);
        EXPECT_EQ(progress->values, (std::vector<int64_t>{h, h}));
      }
    }
    VyxpPageFree(page);
  }
}

// The source as page memory shows it when the page's own orientation (its
// tag 274) is o: the upright page.
Source upright(const Source& s, int o) {
  const bool swap = kOrient[o].swap;
  // The copy keeps depth, samples, photometric and colour map; only the size and the pixels are
  // replaced.
  Source u = s;
  u.width = swap ? s.length : s.width;
  u.length = swap ? s.width : s.length;
  u.pixels.clear();
  for (int32_t uy = 0; uy < u.length; ++uy)
    for (int32_t ux = 0; ux < u.width; ++ux) {
      auto [sx, sy] = sourceOf(o, ux, uy, s.width, s.length);
      u.pixels.insert(u.pixels.end(), s.at(sx, sy), s.at(sx, sy) + s.samples);
    }
  return u;
}

// A page that carries an orientation of its own (a scanner that turned it)
// is delivered as page memory renders it: upright, then turned as asked. Its
// size and resolutions are the upright page's, in each of the eight stored
// orientations and under the delivered orientations and a window.
TEST(BridgefromTransfer, APageWithItsOwnOrientationIsDeliveredUpright) {
  for (const Format& f : {kFormats[0], kFormats[2], kFormats[4]}) {
    const Source src = makeSource(13, 7, f.bits, f.samples, f.photometric, 3 + f.bits);
    for (int stored = 1; stored <= 8; ++stored) {
      const int32_t page = storePage(src);
      // Set after the page is finished: the stored pixels stay as they are and only the way they
      // are to be shown changes.
      ASSERT_EQ(VyxpPageSet(page, 274, stored), 0);
      // Now 200 along the stored lines against 300 across them, so resolutions on the wrong axis
      // can be noticed.
      ASSERT_EQ(VyxpPageSet(page, 282, VyxpRational(200, 1, 1)), 0);
      const Source up = upright(src, stored);
      for (int o : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << f.name << ", stored orientation " << stored << ", delivered " << o);
        Chain c(page);
        ASSERT_EQ(c.set(274, o), 0);
        const bool swap = kOrient[o].swap;
        const int32_t w = swap ? up.length : up.width, h = swap ? up.width : up.length;
        // Asked before the pump, so the size must already take both the page's own orientation and
        // the requested one into account.
        EXPECT_EQ(c.get(256), w);
        EXPECT_EQ(c.get(257), h);
        ASSERT_EQ(c.pump(), 0);
        EXPECT_EQ(c.sink.data, expectedLines(up, o, 1));
        // The resolutions follow the axes: 200 dpi along the stored lines,
        // 300 across them.
        const bool outputXAcrossStoredLines = kOrient[stored].swap != swap;
        const Seen* x = c.sink.last(VYX_TAG_SET_RATIONAL, 282);
        const Seen* y = c.sink.last(VYX_TAG_SET_RATIONAL, 283);
        ASSERT_TRUE(x && y);
        // Compared by multiplying, so any fraction equal to 200 passes, such as 200/1 or 400/2.
        EXPECT_EQ(x->values[0], (outputXAcrossStoredLines ? 300 : 200) * x->values[1]);
        EXPECT_EQ(y->values[0], (outputXAcrossStoredLines ? 200 : 300) * y->values[1]);
      }
      // A window cut from the upright page: its last 4 lines, columns 2 to 5.
      {
        SCOPED_TRACE(testing::Message() << f.name << ", stored orientation " << stored << ", window");
        Chain c(page);
        ASSERT_EQ(c.set(286, 2), 0);
        ASSERT_EQ(c.set(287, up.length - 4), 0);
        ASSERT_EQ(c.set(256, 4), 0);
        ASSERT_EQ(c.set(257, 4), 0);
        ASSERT_EQ(c.pump(), 0);
        Source cut = up;
        cut.width = cut.length = 4;
        cut.pixels.clear();
        // The range ends before column 6, which exists in every case because the upright page is 7
        // or 13 wide. at() counts in whole pixels, so this works for RGB as well.
        for (int32_t yy = up.length - 4; yy < up.length; ++yy)
          cut.pixels.insert(cut.pixels.end(), up.at(2, yy), up.at(6, yy));
        EXPECT_EQ(c.sink.data, expectedLines(cut, 1, 1));
      }
      VyxpPageFree(page);
    }
  }
}

TEST(BridgefromTransfer, APalettePageKeepsItsColours) {
  const Source src = makeSource(11, 6, 8, 1, 3, 3);
  const int32_t page = storePage(src);
  for (int o : {1, 2, 3, 6}) {
    SCOPED_TRACE(o);
    Chain c(page);
    ASSERT_EQ(c.get(262), 3);
    ASSERT_EQ(c.set(274, o), 0);
    ASSERT_EQ(c.pump(), 0);
    // 768 is three times 256 entries. The count is part of the lookup, so a map of another length
    // would not be found.
    const Seen* map = c.sink.last(VYX_TAG_SET_SHORT_ARRAY, 320, 768);
    ASSERT_NE(map, nullptr);
    const Bytes indexes = c.sink.data;
    const Bytes expected = expectedLines(src, o, 1);
    // Checked first, because the loop indexes both vectors up to this size.
    ASSERT_EQ(indexes.size(), expected.size());
    // Each pixel is looked up in its own map and the colours are compared, not the indexes, so the
    // delivered palette may be in another order. Only the high byte of each entry counts.
    for (size_t i = 0; i < indexes.size(); ++i)
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(map->values[static_cast<size_t>(k) * 256 + indexes[i]] >> 8,
                  src.colourMap[static_cast<size_t>(k) * 256 + expected[i]] >> 8)
            << i;
  }
  VyxpPageFree(page);
}

TEST(BridgefromTransfer, AnRgbPageBecomesAnEightBitPalette) {
  Source src = makeSource(9, 5, 8, 3, 2, 1);
  // Samples become 0, 85, 170 or 255. The page has 45 pixels, so its colours fit in 256 entries
  // and each can be required to come back exactly.
  for (auto& v : src.pixels) v = static_cast<uint8_t>((v & 3) * 85);  // 64 colours at most
  const int32_t page = storePage(src);
  Chain c(page);
  for (auto [tag, value] : {std::pair<uint16_t, int32_t>{277, 1}, {262, 3}, {258, 8}}) ASSERT_EQ(c.set(tag, value), 0);
  ASSERT_EQ(c.pump(), 0);
  const Seen* map = c.sink.last(VYX_TAG_SET_SHORT_ARRAY, 320, 768);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(c.sink.data.size(), 45u);
  for (size_t i = 0; i < 45; ++i)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(map->values[static_cast<size_t>(k) * 256 + c.sink.data[i]] >> 8, src.pixels[3 * i + k]) << i;
  VyxpPageFree(page);
}

// A bilevel page read out as 4-bit palette data: its own ColorMap is the
// palette, announced as it is, and each pixel takes the nearest entry.
TEST(BridgefromTransfer, ABilevelPageWithAColorMapAnnouncesIt) {
  Source src = makeSource(10, 3, 1, 1, 0, 2);
  // 48 is three times 16 entries, filled with a middle gray so that only entries 0 and 1 match the
  // page's white and black.
  src.colourMap.assign(48, 0x8000);
  for (int k = 0; k < 3; ++k) {
    src.colourMap[static_cast<size_t>(k) * 16] = 0xFFFF;  // entry 0 white
    src.colourMap[static_cast<size_t>(k) * 16 + 1] = 0;   // entry 1 black
  }
  const int32_t page = storePage(src);
  Chain c(page);
  ASSERT_EQ(c.set(262, 3), 0);
  ASSERT_EQ(c.set(258, 4), 0);
  ASSERT_EQ(c.pump(), 0);
  const Seen* map = c.sink.last(VYX_TAG_SET_SHORT_ARRAY, 320, 48);
  ASSERT_NE(map, nullptr);
  // The whole map is compared at 16 bits, fillers included: it must arrive unchanged.
  EXPECT_EQ(map->values, std::vector<int64_t>(src.colourMap.begin(), src.colourMap.end()));
  ASSERT_EQ(c.sink.data.size(), 15u);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      // Ten 4-bit pixels take 5 bytes a line, 15 for the page. Pixel 3 is the low half of byte 1.
      const uint8_t byte = c.sink.data[static_cast<size_t>(y) * 5 + x / 2];
      EXPECT_EQ((x % 2 ? byte : byte >> 4) & 15, *src.at(x, y)) << x << "," << y;  // 1 black, 0 white
    }
  VyxpPageFree(page);
}

TEST(BridgefromTransfer, AHalfScaleEqualsPageMemorysRender) {
  const Source src = makeSource(41, 23, 8, 1, 1, 9);
  const int32_t page = storePage(src);
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    Chain c(page);
    ASSERT_EQ(c.set(274, o), 0);
    ASSERT_EQ(c.setRational(4096, 1, 2), 0);
    // Odd sides do not halve evenly, so the size is taken from the chain instead of being worked
    // out here. Page memory's own render of that size is the reference for the scaled pixels.
    const int32_t w = c.get(256), h = c.get(257);
    ASSERT_EQ(c.pump(), 0);
    EXPECT_EQ(c.sink.data, pageRender(page, o, 1, 2, w, h, w, 0x7000000));
  }
  VyxpPageFree(page);
}

TEST(BridgefromTransfer, DataOrientationSevenDeliversTheLastLineFirst) {
  const Source src = makeSource(6, 5, 8, 1, 1, 4);
  const int32_t page = storePage(src);
  Chain c(page, false);
  ASSERT_EQ(c.set(276, 7), 0);
  ASSERT_EQ(c.pump(), 0);
  Bytes expected;
  // Runs y from 4 down to 0: the test sees y before the decrement and the body sees it after.
  for (int32_t y = src.length; y-- > 0;) expected.insert(expected.end(), src.at(0, y), src.at(0, y) + src.width);
  EXPECT_EQ(c.sink.data, expected);
  // The view is put back: a second page comes in order.
  c.sink = {};
  // The second pump runs on the same chain, so anything left over from the reversed order would
  // show in its data.
  ASSERT_EQ(c.set(276, 1), 0);
  ASSERT_EQ(c.pump(), 0);
  EXPECT_EQ(c.sink.data, src.pixels);
  VyxpPageFree(page);
}

TEST(BridgefromTransfer, PumpsWithAnyBufferGiveTheSamePage) {
  const Source src = makeSource(300, 61, 8, 3, 2, 8);  // 900-byte lines
  const int32_t page = storePage(src);
  const Bytes expected = expectedLines(src, 1, 1);
  // The page is 61 lines of 900 bytes, 54900 in all. Sizes 1 and 7 split lines into many blocks,
  // 4095 ends in the middle of the fifth line and 8192 holds several lines.
  for (int32_t size : {1, 7, 4095, 8192}) {
    SCOPED_TRACE(size);
    Chain c(page);
    ASSERT_EQ(c.pump(size), 0);
    EXPECT_EQ(c.sink.data, expected);
    EXPECT_LE(*std::max_element(c.sink.blocks.begin(), c.sink.blocks.end()), size);
    EXPECT_EQ(pageRender(c.out(), 1, 1, 1, 300, 61, 900, 0x7300000), pageRender(page, 1, 1, 1, 300, 61, 900, 0x7300000));
  }
  VyxpPageFree(page);
}

TEST(BridgefromTransfer, AOneBitLineOfTenPixelsTakesFourBytesInForm50001) {
  const Source src = makeSource(10, 3, 1, 1, 0, 6);
  const int32_t page = storePage(src);
  Chain c(page);
  ASSERT_EQ(c.set(259, 50001), 0);
  ASSERT_EQ(c.pump(), 0);
  ASSERT_EQ(c.sink.data.size(), 12u);
  // Ten pixels need 2 bytes, so bytes 2 and 3 of each line are padding and must be 0.
  for (int y = 0; y < 3; ++y) EXPECT_EQ(c.sink.data[4 * y + 2] | c.sink.data[4 * y + 3], 0) << y;
  VyxpPageFree(page);
}

// ---------------------------------------------------------------------------
// The page handle, the histogram, the errors.

TEST(BridgefromTransfer, FormHandleDeliversThePageHandleInFourBytes) {
  const Source src = makeSource(4, 4, 8, 1, 1, 1);
  const int32_t page = storePage(src);
  {
    Chain c(page, false);
    ASSERT_EQ(c.set(259, 50004), 0);
    // Read by hand instead of pumped, to see how four bytes come out in requests of three: 3, then
    // 1, then the end error.
    const int32_t reader = VyxdBeginRead(&c.record());
    ASSERT_GT(reader, 0);
    uint8_t buffer[8] = {};
    EXPECT_EQ(VyxdRead(reader, buffer, 3, 0), 3);
    EXPECT_EQ(VyxdRead(reader, buffer + 3, 3, 0), 1);
    EXPECT_EQ(VyxPlainError(VyxdRead(reader, buffer + 4, 3, 0)), VYX_ERR_ENDZONE);
    EXPECT_EQ(VyxdEndRead(reader), 0);
    int32_t handle = 0;
    // Copied as raw bytes, so the handle is expected in the machine's own byte order.
    std::memcpy(&handle, buffer, 4);
    EXPECT_EQ(handle, page);
    EXPECT_EQ(c.sink.data, Bytes(buffer, buffer + 4));
    int32_t references = 0;
    // The count reads 1 and the page is then freed twice below, so delivering the handle added a
    // reference that the receiver has to free.
    EXPECT_EQ(VyxpPageGet(page, VYXP_TAG_REFCOUNT, &references), 0);
    EXPECT_EQ(references, 1);
  }
  EXPECT_EQ(VyxpPageFree(page), 0);  // the reference handed out
  EXPECT_EQ(VyxpPageFree(page), 0);
}

TEST(BridgefromTransfer, TheHistogramGoesWithEightBitGrayOnly) {
  // The histogram depends on both ends: the second case has the same gray page as the first, and
  // only the chain's depth of 1 bit turns it off.
  const struct {
    const char* name;
    int32_t bits, samples, photometric;
    std::vector<std::pair<uint16_t, int32_t>> chain;
    bool histogram;
  } cases[] = {
      {"8-bit gray page and chain", 8, 1, 1, {}, true},
      {"8-bit gray page, bilevel chain", 8, 1, 1, {{258, 1}}, false},
      {"bilevel page", 1, 1, 0, {}, false},
      {"RGB page", 8, 3, 2, {}, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const Source src = makeSource(16, 4, k.bits, k.samples, k.photometric, 7);
    const int32_t page = storePage(src);
    Chain c(page);
    for (auto [tag, value] : k.chain) ASSERT_EQ(c.set(tag, value), 0);
    ASSERT_EQ(c.pump(), 0);
    // The counts are looked up with 256 as the high half, while the length message that announces
    // them has 0 there.
    const Seen* h = c.sink.last(VYX_TAG_SET_LONG_ARRAY, VYXP_TAG_HISTOGRAM, 256);
    ASSERT_EQ(h != nullptr, k.histogram);
    const Seen* announced = c.sink.last(VYX_TAG_SET_LENGTH, VYXP_TAG_HISTOGRAM);
    ASSERT_EQ(announced != nullptr, k.histogram);
    if (h) {
      // Recounted from the source samples, 64 pixels in all; values that do not occur must be 0.
      std::vector<int64_t> counts(256, 0);
      for (uint8_t v : src.pixels) ++counts[v];
      EXPECT_EQ(h->values, counts);
    }
    VyxpPageFree(page);
  }
}

TEST(BridgefromTransfer, FormatsThatCannotBeDeliveredFail) {
  const Source src = makeSource(8, 2, 8, 3, 2, 1);
  const int32_t page = storePage(src);
  const struct {
    const char* name;
    std::vector<std::pair<uint16_t, int32_t>> chain;
    int32_t error;
  } cases[] = {
      {"RGB in 4 bits: no line", {{258, 4}}, -4457},
      {"a palette of 16 bits", {{262, 3}, {277, 1}, {258, 16}}, -4457},
      {"a palette of 40 bits", {{262, 3}, {277, 1}, {258, 40}}, -4457},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Chain c(page);
    // Setting the formats succeeds; the failure is expected only when the pump runs.
    for (auto [tag, value] : k.chain) ASSERT_EQ(c.set(tag, value), 0);
    const int32_t r = c.pump();
    // The pump returns a composed error, so the plain code is taken out before comparing. No data
    // may have reached the sink.
    EXPECT_TRUE(VyxIsComposedError(r)) << r;
    EXPECT_EQ(VyxPlainError(r), k.error);
    EXPECT_TRUE(c.sink.data.empty());
  }
  VyxpPageFree(page);
}

// Levels opened by hand, so that the zone's format can change after the
// data start sized the line buffer.
TEST(BridgefromTransfer, ALineLongerThanTheBufferFails) {
  // 12000 pixels at 1 bit make a line of 1500 bytes. The change to three 8-bit samples below makes
  // it 36000.
  const Source src = makeSource(12000, 1, 1, 1, 0, 1);
  const int32_t page = storePage(src);
  Chain c(page, false);
  VyxModuleStruct level[3]{};
  const VyxModuleStruct* at = &c.record();
  for (int i = 0; i < 3; ++i) {
    // Each level is opened from the record of the one before it, which is why at moves on after
    // each step.
    ASSERT_EQ(at->entry(at->value, VYX_DRV_NSTACK + i, 0, addr(&level[i])), 0);
    at = &level[i];
  }
  ASSERT_EQ(at->entry(at->value, VYX_DRV_NDATA, 0, 0), 0);
  for (auto [tag, value] : {std::pair<uint16_t, int32_t>{277, 3}, {262, 2}, {258, 8}})
    ASSERT_EQ(at->entry(at->value, VYX_TAG_SET_LONG, tag, value), 0);
  uint8_t buffer[64];
  // Only 64 bytes are asked for, yet the call must fail, because it is the line that no longer
  // fits the buffer sized at the data start.
  const int32_t r = at->entry(at->value, VYX_DRV_DATA, sizeof buffer, addr(buffer));
  EXPECT_TRUE(VyxIsComposedError(r));
  EXPECT_EQ(VyxPlainError(r), -4610);
  // Levels close from the innermost outwards, each with the message number matching the one that
  // opened it.
  for (int i = 3; i-- > 0;) EXPECT_EQ(level[i].entry(level[i].value, VYX_DRV_ESTACK + i, 0, 0), 0);
  VyxpPageFree(page);
}

// ---------------------------------------------------------------------------
// Compressed forms.

// Group 4 data decoded by libtiff (1 = black).
Bytes decodeGroup4(const Bytes& g4, int32_t width, int32_t length) {
  return oracle::FaxDecode(g4, static_cast<uint32_t>(width), static_cast<uint32_t>(length));
}

TEST(BridgefromTransfer, Group4DecodesToThePage) {
  const Source src = makeSource(70, 33, 1, 1, 0, 12);
  const int32_t page = storePage(src);
  for (int o : {1, 2, 3}) {
    SCOPED_TRACE(o);
    Chain c(page);
    ASSERT_EQ(c.set(274, o), 0);
    ASSERT_EQ(c.set(259, 4), 0);
    ASSERT_EQ(c.pump(), 0);
    const bool swap = kOrient[o].swap;
    // Raw Group 4 data does not carry its size, so the decoder must be given the turned width and
    // length. 70 pixels leave 2 spare bits a line, which have to be 0 here too.
    EXPECT_EQ(decodeGroup4(c.sink.data, swap ? 33 : 70, swap ? 70 : 33), expectedLines(src, o, 1));
  }
  VyxpPageFree(page);
}

// JPEG data decoded by libjpeg: the tables first when they come apart.
Bytes decodeJpeg(const std::vector<Bytes>& parts, int32_t& width, int32_t& length, int& components) {
  EXPECT_LE(parts.size(), 2u) << "a tables stream and an image stream at the most";
  // The last part is the image. A first part, if there are two, supplies tables that the image
  // stream leaves out.
  const oracle::JpegImage d = oracle::JpegDecode(parts.back(), {.tables = parts.size() > 1 ? &parts[0] : nullptr});
  width = d.width;
  length = d.height;
  components = d.components;
  return d.pixels;
}

int maxError(const Bytes& a, const Bytes& b) {
  int worst = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  // 999 is more than two bytes can differ by, so a wrong size fails whatever limit the caller
  // sets.
  return a.size() == b.size() ? worst : 999;
}

// A smooth picture, which JPEG keeps closely.
Source smooth(int32_t w, int32_t h, int32_t samples) {
  // Used for the size and format only; every random sample is overwritten below.
  Source s = makeSource(w, h, 8, samples, samples == 3 ? 2 : 1, 1);
  // The values must stay below 256, or they wrap and put a hard edge in the picture. The largest
  // used is 94 + 78 + 40 = 212, for 48 by 40 in RGB.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int32_t k = 0; k < samples; ++k)
        s.pixels[(static_cast<size_t>(y) * w + x) * samples + k] = static_cast<uint8_t>(x * 2 + y * 2 + k * 20);
  return s;
}

TEST(BridgefromTransfer, JpegDecodesWithinTheUsualError) {
  for (int32_t samples : {1, 3}) {
    SCOPED_TRACE(samples);
    const Source src = smooth(48, 40, samples);
    const int32_t page = storePage(src);
    Chain c(page);
    ASSERT_EQ(c.set(259, 6), 0);
    ASSERT_EQ(c.pump(), 0);
    int32_t w = 0, h = 0;
    int k = 0;
    // Passed as a single part, so in this form the stream has to contain its own tables.
    const Bytes decoded = decodeJpeg({c.sink.data}, w, h, k);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 40);
    EXPECT_EQ(k, samples);
    // JPEG is lossy, so each sample may be off by up to 24 instead of having to match.
    EXPECT_LE(maxError(decoded, src.pixels), 24);
    VyxpPageFree(page);
  }
}

TEST(BridgefromTransfer, JpegInStripsEndsEachStripAndSendsTheTrailer) {
  const Source src = smooth(32, 48, 3);
  const int32_t page = storePage(src, 16);  // three strips
  Chain c(page);
  ASSERT_EQ(c.set(262, 6), 0);
  ASSERT_EQ(c.set(259, 7), 0);
  ASSERT_EQ(c.pump(), 0);
  // Each strip is closed by a DATA of count 0, so 48 lines in strips of 16 give three.
  EXPECT_EQ(c.sink.zeroBlocks(), 3);
  const Seen* length = c.sink.last(VYX_TAG_SET_LENGTH, 347);
  ASSERT_NE(length, nullptr);
  // The announced length is used as the high half in this lookup, so the tables are found only if
  // both messages agree on it.
  const Seen* tables = c.sink.last(VYX_TAG_SET_BYTE_ARRAY, 347, static_cast<uint16_t>(length->values[0]));
  ASSERT_NE(tables, nullptr);
  const Seen* rows = c.sink.last(VYX_TAG_SET_LONG, 278);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->values[0], 16);
  // Index 0 and index 1 of the same tag are the two subsampling factors, sent as separate
  // messages. With 2 by 2 a coding block covers 16 lines, just one strip.
  const Seen* h = c.sink.last(VYX_TAG_SET_LONG, 530, 0);
  const Seen* v = c.sink.last(VYX_TAG_SET_LONG, 530, 1);
  ASSERT_TRUE(h && v);
  EXPECT_EQ(h->values[0], 2);
  EXPECT_EQ(v->values[0], 2);
  // Each strip decodes with the tables to 16 lines of the page.
  Bytes table(tables->values.begin(), tables->values.end());
  size_t at = 0;
  int strip = 0;
  Bytes decoded;
  // Cuts the data at the empty blocks. With counts 100, 50, 0, 80, 0 the first strip is bytes 0 to
  // 149 and the second 150 to 229: end sums the counts so far and at keeps the previous end.
  for (size_t i = 0; i < c.sink.blocks.size(); ++i) {
    if (c.sink.blocks[i] != 0) continue;
    size_t end = 0;
    for (size_t j = 0; j < i; ++j) end += static_cast<size_t>(c.sink.blocks[j]);
    const Bytes part(c.sink.data.begin() + static_cast<long>(at), c.sink.data.begin() + static_cast<long>(end));
    at = end;
    int32_t w = 0, lines = 0;
    int k = 0;
    const Bytes pixels = decodeJpeg({table, part}, w, lines, k);
    EXPECT_EQ(w, 32) << strip;
    EXPECT_EQ(lines, 16) << strip;
    // The strips are joined in order of arrival, so the result can be compared with the whole page
    // at the end.
    decoded.insert(decoded.end(), pixels.begin(), pixels.end());
    ++strip;
  }
  EXPECT_EQ(strip, 3);
  EXPECT_LE(maxError(decoded, src.pixels), 24);
  VyxpPageFree(page);
}

}  // namespace
