// The image storage filter: images stored as they pass through a chain and
// windows of them played back, compared with the same window cut from the
// source; planar input interleaved; lines longer than a block; the end of the
// stored lines; a failed allocation; two chains on two threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "directfilter.h"
#include "filterchain.h"
#include "qorb/rtdispatch.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kWidth = 256, kLength = 257, kBits = 258, kCompression = 259, kPhotometric = 262,
                   kSamples = 277, kXResolution = 282, kYResolution = 283, kPlanar = 284, kXPosition = 286,
                   kYPosition = 287;

struct Image {
  int bits = 8;
  int samples = 1;
  int width = 0;
  int length = 0;
  int compression = 1;
  Bytes bytes;

  size_t lineBytes(int pixels) const {
    const size_t n = (static_cast<size_t>(bits) * samples * pixels + 7) / 8;
    return compression == 1 ? n : (n + 1) & ~size_t{1};
  }
  size_t line() const { return lineBytes(width); }
};

Image makeImage(int bits, int samples, int width, int length, int compression = 1, unsigned seed = 1) {
  Image im{bits, samples, width, length, compression, {}};
  std::mt19937 random(seed);
  im.bytes.resize(im.line() * static_cast<size_t>(length));
  for (uint8_t& b : im.bytes) b = static_cast<uint8_t>(random());
  return im;
}

// The window (x, y, w, h) cut from the source, as storepage plays it back.
Bytes cut(const Image& im, int x, int y, int w, int h) {
  Bytes out;
  const size_t skip = static_cast<size_t>(x) * im.samples * im.bits / 8;
  const size_t n = std::min(im.lineBytes(w), im.line() - std::min(skip, im.line()));
  for (int row = y; row < std::min(y + h, im.length); ++row) {
    const auto at = im.bytes.begin() + static_cast<ptrdiff_t>(im.line() * static_cast<size_t>(row) + skip);
    out.insert(out.end(), at, at + static_cast<ptrdiff_t>(n));
  }
  return out;
}

// A storepage chain with a recording sink behind it, on the calling thread.
class StoreChain {
 public:
  StoreChain() : scope_(sink) {}
  bool ok() const { return chain.ok(); }

  // The first zone: the image's tags, the data start and its data in
  // messages of `piece` bytes; the answer of the last data message (or the
  // first error) goes to *answer.
  int32_t store(const Image& im, size_t piece, int32_t* answer = nullptr) {
    int32_t r = chain.openZone();
    for (auto [tag, value] : {std::pair{kWidth, im.width}, {kLength, im.length}, {kBits, im.bits},
                              {kSamples, im.samples}, {kCompression, im.compression}})
      if (r >= 0) r = chain.setLong(tag, value);
    if (r >= 0) r = chain.toZone(VYX_DRV_SDATA, 0, 0);
    int32_t last = 0;
    for (size_t at = 0; r >= 0 && last >= 0 && at < im.bytes.size(); at += piece)
      last = chain.data(im.bytes.data() + at, std::min(piece, im.bytes.size() - at));
    if (answer) *answer = last;
    const int32_t end = chain.closeZone();
    return r < 0 ? r : end;
  }

  // A later zone: the window's tags, the data start, then data requests of
  // `buffer` bytes until one is not a positive count (its answer in *end).
  // The bytes that reached the sink.
  Bytes play(int x, int y, int w, int h, size_t buffer, int32_t* end = nullptr) {
    sink.data.clear();
    EXPECT_GE(chain.openZone(), 0);
    for (auto [tag, value] : {std::pair{kXPosition, x}, {kYPosition, y}, {kWidth, w}, {kLength, h}})
      EXPECT_GE(chain.setLong(tag, value), 0);
    EXPECT_EQ(chain.toZone(VYX_DRV_SDATA, 0, 0), 0);
    Bytes room(buffer);
    int32_t r = 0;
    size_t answered = 0;
    for (int guard = 0; guard < 100000; ++guard) {
      r = chain.data(room.data(), room.size());
      if (r <= 0) break;
      answered += static_cast<size_t>(r);
    }
    EXPECT_EQ(answered, sink.data.size());
    if (end) *end = r;
    EXPECT_GE(chain.closeZone(), 0);
    return Bytes(sink.data.begin(), sink.data.end());
  }

  FilterChain chain{"STOREPAGE"};
  Sink sink;

 private:
  SinkScope scope_;
};

bool composedEndOfZone(int32_t r) { return VyxIsComposedError(r) && VyxPlainError(r) == VYX_ERR_ENDZONE; }

TEST(Storepage, DeclaresItsTagsAtEachChainsStart) {
  // Two chains of one process: each declares in its own tag store.
  for (int chain = 0; chain < 2; ++chain) {
    DirectFilter f("storepage");
    ASSERT_TRUE(f.ok());
    ASSERT_EQ(f.open(), 0);
    EXPECT_GT(f.toLevel(0, VYX_DRV_EXTRADRIVER), 0) << "the store lives in the driver block";
    std::vector<std::pair<uint32_t, uint16_t>> sent;
    for (const auto& m : f.sent) sent.emplace_back(m.code, m.tag);
    const std::vector<std::pair<uint32_t, uint16_t>> expected = {
        {VYX_TAG_DECLARE, kWidth},       {VYX_TAG_DECLARE, kLength},       {VYX_TAG_DECLARE, kXPosition},
        {VYX_TAG_DECLARE, kYPosition},   {VYX_TAG_DECLARE, kXResolution},  {VYX_TAG_DECLARE, kYResolution},
        {VYX_TAG_DECLARE, kSamples},     {VYX_TAG_DECLARE, kBits},         {VYX_TAG_DECLARE, kCompression},
        {VYX_TAG_SET_LONG, kCompression}, {VYX_TAG_DECLARE, kPlanar},      {VYX_TAG_DECLARE, kPhotometric},
        {VYX_TAG_SET_LONG, kPhotometric}};
    EXPECT_EQ(sent, expected) << "chain " << chain;
    EXPECT_EQ(f.announced(kCompression), std::vector<int32_t>{1});
    EXPECT_EQ(f.announced(kPhotometric), std::vector<int32_t>{0});
    EXPECT_EQ(f.sent[11].value, 4 << 16 | kPhotometric) << "262 is declared LONG";
    // PlanarConfiguration from before: hook called with the value as it came.
    EXPECT_EQ(f.setLong(kPlanar, 2), 0);
    ASSERT_EQ(f.hooked.size(), 1u);
    EXPECT_EQ(f.hooked[0].tag, kPlanar);
    EXPECT_EQ(f.hooked[0].value, 2);
  }
}

TEST(Storepage, DataPassesOnWhileStoredAndTheEndAnnouncesTheLines) {
  StoreChain s;
  ASSERT_TRUE(s.ok());
  const Image im = makeImage(8, 1, 300, 40);
  int32_t answer = 0;
  ASSERT_EQ(s.store(im, 1000, &answer), 0);
  EXPECT_EQ(answer, 1000) << "a stored message answers its count";
  EXPECT_EQ(Bytes(s.sink.data.begin(), s.sink.data.end()), im.bytes);
  EXPECT_EQ(s.sink.values(kLength).back(), 40);
  EXPECT_EQ(s.sink.values(kXPosition).back(), 0);
  EXPECT_EQ(s.sink.values(kYPosition).back(), 0);
}

TEST(Storepage, WindowsPlayedBackEqualTheWindowsOfTheSource) {
  struct Case {
    int bits, samples, width, length, compression;
    int x, y, w, h;
    size_t buffer;
  };
  const Case cases[] = {
      // 8-bit gray of width 1000: 16 lines per block, windows across blocks.
      {8, 1, 1000, 50, 1, 0, 0, 1000, 50, 8000},
      {8, 1, 1000, 50, 1, 123, 14, 300, 20, 4000},
      {8, 1, 1000, 50, 1, 999, 49, 1, 1, 1000},
      // 1-bit: XPosition 8 starts one byte into each stored line.
      {1, 1, 64, 30, 1, 8, 0, 16, 30, 64},
      {1, 1, 200, 100, 1, 40, 33, 120, 50, 250},
      // lines padded to 2 bytes (Compression 32771)
      {1, 1, 20, 9, 32771, 8, 2, 8, 5, 16},
      // 24-bit: whole lines, and lines that end in the middle of a request
      // (the rest of a line is delivered first by the next one).
      {8, 3, 300, 60, 1, 0, 0, 300, 60, 65535},
      {8, 3, 300, 60, 1, 10, 17, 70, 40, 2000},
      {8, 3, 300, 60, 1, 299, 5, 1, 3, 900},
      // windows past the image are cut to it
      {8, 1, 100, 10, 1, 90, 8, 50, 20, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << "x" << c.samples << " " << c.width << "x" << c.length
                                    << " window " << c.x << "," << c.y << " " << c.w << "x" << c.h);
    StoreChain s;
    ASSERT_TRUE(s.ok());
    const Image im = makeImage(c.bits, c.samples, c.width, c.length, c.compression, 7);
    ASSERT_EQ(s.store(im, 777), 0);
    int32_t end = 0;
    EXPECT_EQ(s.play(c.x, c.y, c.w, c.h, c.buffer, &end), cut(im, c.x, c.y, c.w, c.h));
    EXPECT_TRUE(composedEndOfZone(end)) << end;
    // A second window of the same store.
    EXPECT_EQ(s.play(0, 1, c.width, 2, c.buffer), cut(im, 0, 1, c.width, 2));
  }
}

TEST(Storepage, TheRuntimePumpsAWindowSetOnTheChain) {
  // As an application replays a stored page: the window set on the chain,
  // the runtime pulling the zone through the chain into its buffer.
  StoreChain s;
  ASSERT_TRUE(s.ok());
  const Image im = makeImage(8, 3, 120, 70, 1, 5);
  ASSERT_EQ(s.store(im, 2048), 0);
  s.sink.data.clear();
  for (auto [tag, value] : {std::pair{kXPosition, 20}, {kYPosition, 30}, {kWidth, 50}, {kLength, 25}})
    ASSERT_GE(s.chain.toDriver(VYX_TAG_SET_LONG, tag, value), 0);
  Bytes buffer(1000);
  EXPECT_EQ(s.chain.pump(buffer.data(), static_cast<int32_t>(buffer.size())), 0);
  EXPECT_EQ(Bytes(s.sink.data.begin(), s.sink.data.end()), cut(im, 20, 30, 50, 25));
}

TEST(Storepage, PlaybackPastTheStoredLinesEndsTheZone) {
  StoreChain s;
  ASSERT_TRUE(s.ok());
  const Image im = makeImage(8, 1, 100, 10);
  ASSERT_EQ(s.store(im, 4096), 0);
  // The last line, then the end of the zone, composed with the error base.
  int32_t end = 0;
  EXPECT_EQ(s.play(0, 9, 100, 5, 1000, &end), cut(im, 0, 9, 100, 1));
  EXPECT_TRUE(composedEndOfZone(end)) << end;
  // A window that starts below the stored lines has nothing to play.
  EXPECT_EQ(s.play(0, 10, 100, 1, 1000, &end), Bytes{});
  EXPECT_TRUE(composedEndOfZone(end)) << end;
}

TEST(Storepage, ALineLongerThanABlockIsStoredInABlockOfItsOwn) {
  StoreChain s;
  ASSERT_TRUE(s.ok());
  const Image im = makeImage(8, 1, 20000, 5);
  ASSERT_EQ(s.store(im, 4096), 0);
  EXPECT_EQ(Bytes(s.sink.data.begin(), s.sink.data.end()), im.bytes);
  EXPECT_EQ(s.sink.values(kLength).back(), 5);
  EXPECT_EQ(s.play(0, 0, 20000, 5, 60000), im.bytes);
  EXPECT_EQ(s.play(19990, 2, 10, 3, 20000), cut(im, 19990, 2, 10, 3));
}

TEST(Storepage, AFailedAllocationKeepsWhatWasStored) {
  // 8-bit gray of width 1000: lines of 1000 bytes, 16 lines to a block of
  // 16000 bytes. The table and the first block are the first two
  // allocations; the third, for the 16001st byte, fails.
  StoreChain s;
  ASSERT_TRUE(s.ok());
  const Image im = makeImage(8, 1, 1000, 40);
  ASSERT_GE(s.chain.openZone(), 0);
  for (auto [tag, value] : {std::pair{kWidth, 1000}, {kLength, 40}, {kBits, 8}, {kSamples, 1}, {kCompression, 1}})
    ASSERT_GE(s.chain.setLong(tag, value), 0);
  ASSERT_EQ(s.chain.toZone(VYX_DRV_SDATA, 0, 0), 0);
  VyxdTestFailAlloc(3);
  EXPECT_EQ(s.chain.data(im.bytes.data(), 16000), 16000);
  const int32_t failed = s.chain.data(im.bytes.data() + 16000, 500);
  VyxdTestFailAlloc(0);
  EXPECT_TRUE(VyxIsComposedError(failed)) << failed;
  EXPECT_EQ(VyxPlainError(failed), VYX_ERR_NOMEMORY);
  EXPECT_EQ(s.sink.data.size(), 16000u) << "the failed message is not handed on";
  ASSERT_GE(s.chain.closeZone(), 0);
  EXPECT_EQ(s.sink.values(kLength).back(), 16) << "one full block of 16 lines";
  EXPECT_EQ(s.play(0, 0, 1000, 40, 16000), cut(im, 0, 0, 1000, 16));
}

TEST(Storepage, PlanarInputIsStoredInterleavedAndTeedPlaneByPlane) {
  for (int samples : {3, 4}) {
    SCOPED_TRACE(samples);
    const int width = 50, length = 400;  // 160 lines of 3 or 4 x 50 bytes: several blocks
    DirectFilter f("storepage");
    ASSERT_TRUE(f.ok());
    f.input = {{kWidth, width}, {kLength, length}, {kBits, 8}, {kSamples, samples}, {kCompression, 1}};
    ASSERT_EQ(f.open(), 0);
    ASSERT_EQ(f.setLong(kPlanar, 2), 0);
    ASSERT_EQ(f.toZone(VYX_DRV_SDATA), 0);
    // The planes one after the other; sample p of pixel i is p * 10 + i.
    const size_t pixels = static_cast<size_t>(width) * length;
    Bytes planes;
    for (int p = 0; p < samples; ++p)
      for (size_t i = 0; i < pixels; ++i) planes.push_back(static_cast<uint8_t>(p * 10 + i * 7));
    EXPECT_EQ(f.dataInPieces(planes, 3001), static_cast<int32_t>(planes.size()));
    // Downstream: each plane's pass over the interleaved image, a data start
    // between passes; pass p holds the planes up to p, the others 0.
    const size_t image = pixels * static_cast<size_t>(samples);
    ASSERT_EQ(f.output.size(), image * static_cast<size_t>(samples));
    EXPECT_EQ(std::count(f.downCodes.begin(), f.downCodes.end(), VYX_DRV_SDATA), samples - 1);
    for (int pass = 0; pass < samples; ++pass)
      for (size_t i = 0; i < pixels; ++i)
        for (int p = 0; p < samples; ++p) {
          const auto got = static_cast<uint8_t>(f.output[image * static_cast<size_t>(pass) + i * samples + p]);
          const auto want = p <= pass ? static_cast<uint8_t>(p * 10 + i * 7) : 0;
          ASSERT_EQ(got, want) << "pass " << pass << " pixel " << i << " sample " << p;
        }
    // Pieces stay within a block.
    for (size_t n : f.pieces) EXPECT_LE(n, 16384u);
    // The stored image is the interleaved one.
    ASSERT_EQ(f.toZone(VYX_DRV_EZONE), 0);
    EXPECT_EQ(f.announced(kLength).back(), length);
    ASSERT_EQ(f.toZone(VYX_DRV_SZONE), 0);
    f.input[kXPosition] = 0;
    f.input[kYPosition] = 0;
    f.output.clear();
    ASSERT_EQ(f.toZone(VYX_DRV_SDATA), 0);
    Bytes room(65535);
    while (f.data(room.data(), room.size()) > 0) {
    }
    ASSERT_EQ(f.output.size(), image);
    for (size_t i = 0; i < pixels; ++i)
      for (int p = 0; p < samples; ++p)
        ASSERT_EQ(static_cast<uint8_t>(f.output[i * samples + p]), static_cast<uint8_t>(p * 10 + i * 7));
  }
}

TEST(Storepage, TwoChainsOnTwoThreadsKeepTheirOwnImages) {
  // Chain A stores its image and starts playing it back; while its playback
  // is half done, chain B starts on another thread and stores an image of its
  // own; A's playback then goes on from A's store.
  const Image a = makeImage(8, 3, 200, 90, 1, 11);
  const Image b = makeImage(8, 1, 500, 70, 1, 12);
  std::promise<void> halfPlayed, bStored;
  Bytes playedA, playedB;
  bool signalled = false;
  auto signal = [&] {
    if (!std::exchange(signalled, true)) halfPlayed.set_value();
  };
  std::thread first([&] {
    [&] {
      StoreChain s;
      ASSERT_TRUE(s.ok());
      ASSERT_EQ(s.store(a, 5000), 0);
      s.sink.data.clear();
      ASSERT_GE(s.chain.openZone(), 0);
      for (auto [tag, value] : {std::pair{kXPosition, 0}, {kYPosition, 0}, {kWidth, 200}, {kLength, 90}})
        ASSERT_GE(s.chain.setLong(tag, value), 0);
      ASSERT_EQ(s.chain.toZone(VYX_DRV_SDATA, 0, 0), 0);
      Bytes room(6000);
      for (int i = 0; i < 4; ++i) ASSERT_GT(s.chain.data(room.data(), room.size()), 0);
      signal();
      bStored.get_future().wait();
      while (s.chain.data(room.data(), room.size()) > 0) {
      }
      ASSERT_GE(s.chain.closeZone(), 0);
      playedA.assign(s.sink.data.begin(), s.sink.data.end());
    }();
    signal();  // also when the chain failed, so that the other thread ends
  });
  std::thread second([&] {
    halfPlayed.get_future().wait();
    {
      StoreChain s;
      EXPECT_TRUE(s.ok());
      EXPECT_EQ(s.store(b, 3000), 0);
      playedB = s.play(0, 0, 500, 70, 10000);
    }
    bStored.set_value();
  });
  first.join();
  second.join();
  EXPECT_EQ(playedA, a.bytes);
  EXPECT_EQ(playedB, b.bytes);
}

}  // namespace
