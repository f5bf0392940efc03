// The run-list code on its own: lists of known raster lines, raster of known
// lists (clamped where the list is out of order), round trips with garbage
// padding bits, the line collector and the chunked sender.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "runlist.h"

// This test program links the skeleton but is no filter module.
int32_t FilterMain(VyxInstanceStruct*, uint32_t, uint32_t, intptr_t, intptr_t) { return kPassOn; }

namespace {

std::vector<int32_t> runs(const std::vector<uint8_t>& line, int32_t width) {
  std::vector<int32_t> out(RunListCapacity(width));
  out.resize(RasterToRuns(line.data(), width, out.data()));
  return out;
}

std::vector<uint8_t> bytesOf(const std::vector<int32_t>& elements) {
  std::vector<uint8_t> out(elements.size() * 4);
  for (size_t i = 0; i < elements.size(); ++i) {
    const auto v = static_cast<uint32_t>(elements[i]);
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<uint8_t>(v >> (8 * b));
  }
  return out;
}

std::vector<uint8_t> raster(const std::vector<int32_t>& elements, int32_t width, bool fromLeading) {
  const auto bytes = bytesOf(elements);
  std::vector<uint8_t> out((width + 7) / 8 + 4, 0xEE);
  RunsToRaster(bytes.data(), elements.size(), width, fromLeading, out.data());
  out.resize((width + 7) / 8);
  return out;
}

TEST(RunList, KnownLinesGiveTheirLists) {
  struct Case {
    int32_t width;
    std::vector<uint8_t> line;
    std::vector<int32_t> list;
  };
  const std::vector<Case> cases = {
      {8, {0x00}, {0, 8, -1}},
      {8, {0xFF}, {0, 0, 8, -1}},
      {8, {0x0F}, {0, 4, 8, -1}},
      {8, {0xF0}, {0, 0, 4, 8, -1}},
      {16, {0x80, 0x01}, {0, 0, 1, 15, 16, -1}},
      {8, {0xAA}, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, -1}},
      {12, {0xFF, 0xF5}, {0, 0, 12, -1}},        // padding 0101 dropped
      {12, {0x00, 0x0F}, {0, 12, -1}},
      {12, {0x0F, 0xF0}, {0, 4, 12, -1}},
      {1, {0x80}, {0, 0, 1, -1}},
      {1, {0x7F}, {0, 1, -1}},
      {9, {0x55, 0x55}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1}},  // the longest scan of its width
      {40, {0, 0, 0xFF, 0xFF, 0}, {0, 16, 32, 40, -1}},
  };
  for (const auto& c : cases) EXPECT_EQ(runs(c.line, c.width), c.list) << c.width;
}

// Long stretches without a change, passed over several bytes at a time,
// and lines that change at nearly every pixel, whatever the line's address
// and whatever the width (lines shorter than a word, and ends within a
// word): every change is still found where a bit by bit walk finds it, the
// line taken at each of eight offsets in a buffer.
TEST(RunList, LongStretchesAtAnyAddress) {
  auto walked = [](const uint8_t* line, int32_t width) {
    std::vector<int32_t> list{0};
    int previous = 0;
    for (int32_t x = 0; x < width; ++x) {
      const int bit = (line[x / 8] >> (7 - x % 8)) & 1;
      if (bit != previous) list.push_back(x);
      previous = bit;
    }
    list.push_back(width);
    list.push_back(-1);
    return list;
  };
  std::mt19937 random(7);
  for (int32_t width : {1, 13, 64, 100, 2480, 2483}) {
    const size_t bytes = static_cast<size_t>(width + 7) / 8;
    for (int round = 0; round < 24; ++round) {
      // Stretches of white and black of 1 to 40 bytes, some with a few bits
      // changed inside; every fourth round random bytes throughout.
      std::vector<uint8_t> line;
      uint8_t value = 0;
      if (round % 4 == 3)
        while (line.size() < bytes) line.push_back(static_cast<uint8_t>(random()));
      while (line.size() < bytes) {
        const size_t length = 1 + random() % 40;
        for (size_t k = 0; k < length && line.size() < bytes; ++k) line.push_back(value);
        if (random() % 3 == 0) line.back() ^= static_cast<uint8_t>(1u << (random() % 8));
        value = static_cast<uint8_t>(~value);
      }
      for (size_t offset = 0; offset < 8; ++offset) {
        std::vector<uint8_t> buffer(offset + bytes);
        std::memcpy(buffer.data() + offset, line.data(), bytes);
        std::vector<int32_t> out(RunListCapacity(width));
        out.resize(RasterToRuns(buffer.data() + offset, width, out.data()));
        EXPECT_EQ(out, walked(line.data(), width)) << "width " << width << " round " << round << " offset " << offset;
      }
    }
  }
}

TEST(RunList, KnownListsGiveTheirRaster) {
  struct Case {
    int32_t width;
    bool fromLeading;
    std::vector<int32_t> list;
    std::vector<uint8_t> line;
  };
  const std::vector<Case> cases = {
      {8, false, {0, 8, -1}, {0x00}},
      {8, true, {0, 8, -1}, {0xFF}},
      {12, false, {0, 4, 12, -1}, {0x0F, 0xF0}},
      {16, false, {0, 0, 1, 15, 16, -1}, {0x80, 0x01}},
      {8, false, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, -1}, {0xAA}},
      {8, true, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, -1}, {0x55}},
      {64, false, {0, 3, 61, 64, -1}, {0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8}},
      {8, false, {0, -1}, {0x00}},  // no position at all
      // Out-of-order and out-of-range positions are clamped to
      // [previous position, W].
      {8, false, {0, 4, 2, 6, 8, -1}, {0x03}},       // 2 -> 4: run 4..4 empty, then 6..8
      {8, false, {0, 2, 100, -1}, {0x3F}},           // 100 -> 8
      {8, false, {0, 2, 5, -7, 6, -1}, {0x3C}},      // -7 -> 5: pixel 5 joins the 1s
      {12, false, {0, 2, 20, 30, -1}, {0x3F, 0xF0}},
  };
  for (const auto& c : cases) EXPECT_EQ(raster(c.list, c.width, c.fromLeading), c.line) << c.width;
}

TEST(RunList, RandomLinesWithGarbagePaddingRoundTrip) {
  std::mt19937 gen(12345);
  for (int32_t width = 1; width <= 40; ++width) {
    const int32_t bytes = (width + 7) / 8;
    const uint8_t mask = static_cast<uint8_t>(0xFF << ((8 - width % 8) % 8));
    for (int trial = 0; trial < 50; ++trial) {
      std::vector<uint8_t> line(bytes);
      for (auto& b : line) b = static_cast<uint8_t>(gen());
      const auto list = runs(line, width);
      ASSERT_EQ(list.front(), 0);
      ASSERT_EQ(list.back(), -1);
      ASSERT_EQ(list[list.size() - 2], width);
      for (size_t i = 2; i + 1 < list.size(); ++i) ASSERT_LE(list[i - 1], list[i]);
      auto expected = line;
      expected.back() &= mask;
      ASSERT_EQ(raster(list, width, false), expected) << width;
      // Read as BlackIsZero the same list gives the inverted pixels.
      for (auto& b : expected) b = static_cast<uint8_t>(~b);
      expected.back() &= mask;
      ASSERT_EQ(raster(list, width, true), expected) << width;
    }
  }
}

TEST(RunList, CollectorGathersSplitLinesAndRefusesBadMessages) {
  LineCollector collector{};
  const auto first = bytesOf({0, 3, 5, 8, -1});
  const uint8_t* line = nullptr;
  size_t size = 0;
  // Whole line in one message: read straight from the message.
  ASSERT_EQ(CollectLine(collector, first.data(), first.size(), &line, &size), 1);
  EXPECT_EQ(line, first.data());
  EXPECT_EQ(size, first.size());
  // Split over three messages at element boundaries.
  for (size_t cut1 = 4; cut1 < first.size(); cut1 += 4)
    for (size_t cut2 = cut1 + 4; cut2 < first.size(); cut2 += 4) {
      const size_t parts[3][2] = {{0, cut1}, {cut1, cut2}, {cut2, first.size()}};
      for (int p = 0; p < 3; ++p) {
        const int32_t r = CollectLine(collector, first.data() + parts[p][0], parts[p][1] - parts[p][0], &line, &size);
        ASSERT_EQ(r, p == 2 ? 1 : 0);
      }
      ASSERT_EQ(size, first.size());
      EXPECT_EQ(std::memcmp(line, first.data(), size), 0);
    }
  // Messages that are not whole elements are refused and change nothing.
  const uint8_t junk[7] = {1, 2, 3, 4, 5, 6, 7};
  for (size_t n : {0u, 1u, 3u, 5u, 7u}) EXPECT_EQ(CollectLine(collector, junk, n, &line, &size), VYX_ERR_PARAM) << n;
  ASSERT_EQ(CollectLine(collector, first.data(), first.size(), &line, &size), 1);
  EXPECT_EQ(line, first.data());
  // A long line grows the buffer; the previous line stays readable.
  std::vector<int32_t> longList{0};
  for (int i = 1; i <= 20000; ++i) longList.push_back(i);
  longList.push_back(-1);
  const auto longBytes = bytesOf(longList);
  ASSERT_EQ(CollectLine(collector, longBytes.data(), 40000, &line, &size), 0);
  ASSERT_EQ(CollectLine(collector, longBytes.data() + 40000, longBytes.size() - 40000, &line, &size), 1);
  ASSERT_EQ(size, longBytes.size());
  const uint8_t* previous = line;
  EXPECT_EQ(std::memcmp(previous, longBytes.data(), size), 0);
  ASSERT_EQ(CollectLine(collector, first.data(), 8, &line, &size), 0);
  ASSERT_EQ(CollectLine(collector, first.data() + 8, first.size() - 8, &line, &size), 1);
  EXPECT_NE(line, previous);
  EXPECT_EQ(std::memcmp(previous, longBytes.data(), longBytes.size()), 0);
  ReleaseLines(collector);
  EXPECT_EQ(collector.buffer[0].start, nullptr);
}

TEST(RunList, ByteCollectorTakesMessagesCutAnywhere) {
  const auto first = bytesOf({0, 3, 5, 8, -1});
  const auto second = bytesOf({0, 16, -1});
  const uint8_t* line = nullptr;
  size_t size = 0;
  // Every cut into three messages (empty ones included), also inside
  // elements and inside the closing -1: the line ends with the message
  // that brings its last byte, and the next line arrives whole.
  for (size_t cut1 = 0; cut1 <= first.size(); ++cut1)
    for (size_t cut2 = cut1; cut2 <= first.size(); ++cut2) {
      SCOPED_TRACE(testing::Message() << cut1 << "/" << cut2);
      LineCollector collector{};
      const size_t parts[3][2] = {{0, cut1}, {cut1, cut2}, {cut2, first.size()}};
      bool ended = false;
      for (const auto& part : parts) {
        const size_t n = part[1] - part[0];
        const int32_t r = CollectLine(collector, first.data() + part[0], n, &line, &size, LineRule::kBytes);
        const bool closes = n > 0 && part[1] == first.size();
        ASSERT_EQ(r, closes ? 1 : 0);
        if (!closes) continue;
        ended = true;
        ASSERT_EQ(size, first.size());
        EXPECT_EQ(std::memcmp(line, first.data(), size), 0);
      }
      EXPECT_TRUE(ended);
      ASSERT_EQ(CollectLine(collector, second.data(), second.size(), &line, &size, LineRule::kBytes), 1);
      EXPECT_EQ(line, second.data());
      ReleaseLines(collector);
    }
  // A line that ends without being whole elements is refused and dropped;
  // the next message starts a new line.
  LineCollector collector{};
  const uint8_t stray[3] = {7, 7, 7};
  ASSERT_EQ(CollectLine(collector, stray, 3, &line, &size, LineRule::kBytes), 0);
  EXPECT_EQ(CollectLine(collector, first.data(), first.size(), &line, &size, LineRule::kBytes), VYX_ERR_PARAM);
  ASSERT_EQ(CollectLine(collector, first.data(), 6, &line, &size, LineRule::kBytes), 0);
  ASSERT_EQ(CollectLine(collector, first.data() + 6, first.size() - 6, &line, &size, LineRule::kBytes), 1);
  ASSERT_EQ(size, first.size());
  EXPECT_EQ(std::memcmp(line, first.data(), size), 0);
  // A message that is whole elements but misses the -1 is held, not refused.
  ASSERT_EQ(CollectLine(collector, second.data(), 8, &line, &size, LineRule::kBytes), 0);
  ASSERT_EQ(CollectLine(collector, second.data() + 8, 4, &line, &size, LineRule::kBytes), 1);
  EXPECT_EQ(std::memcmp(line, second.data(), second.size()), 0);
  ReleaseLines(collector);
}

struct Piece {
  intptr_t count;
  const uint8_t* at;
};
std::vector<Piece> g_pieces;
int32_t g_failAt = -1;
int32_t takePiece(intptr_t, uint32_t message, intptr_t count, intptr_t at) {
  EXPECT_EQ(message, VYX_DRV_DATA);
  if (static_cast<int32_t>(g_pieces.size()) == g_failAt) return VyxComposeError(VYX_ERR_WRITE, 3);
  g_pieces.push_back({count, reinterpret_cast<const uint8_t*>(at)});
  return 0;
}

TEST(RunList, SenderHandsOnPiecesOfAtMost32000Bytes) {
  std::vector<uint8_t> buffer(100000);
  VyxInstanceStruct record{};
  record.downstreamProc = takePiece;
  record.downstreamUser = 1;
  struct Case {
    size_t n;
    std::vector<intptr_t> pieces;
  };
  const std::vector<Case> cases = {
      {12, {12}}, {32000, {32000}}, {32004, {32000, 4}}, {100000, {32000, 32000, 32000, 4000}}, {0, {}}};
  for (const auto& c : cases) {
    g_pieces.clear();
    RunSendRecord send{0, 0, &record};
    ASSERT_EQ(SendPieces(send, buffer.data(), c.n), 0);
    EXPECT_EQ(send.sent, static_cast<int32_t>(c.n));
    ASSERT_EQ(g_pieces.size(), c.pieces.size());
    size_t offset = 0;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      EXPECT_EQ(g_pieces[i].count, c.pieces[i]);
      EXPECT_EQ(g_pieces[i].at, buffer.data() + offset);
      offset += static_cast<size_t>(c.pieces[i]);
    }
  }
  // A failure ends the sending and is kept in the record.
  g_pieces.clear();
  g_failAt = 1;
  RunSendRecord send{0, 0, &record};
  EXPECT_EQ(SendPieces(send, buffer.data(), 100000), -1);
  EXPECT_EQ(send.error, VyxComposeError(VYX_ERR_WRITE, 3));
  EXPECT_EQ(send.sent, 0);
  EXPECT_EQ(g_pieces.size(), 1u);
  g_failAt = -1;
  // Nothing follows: no call, the bytes count as delivered.
  g_pieces.clear();
  record.downstreamUser = 0;
  RunSendRecord quiet{0, 0, &record};
  EXPECT_EQ(SendPieces(quiet, buffer.data(), 70000), 0);
  EXPECT_EQ(quiet.sent, 70000);
  EXPECT_TRUE(g_pieces.empty());
}

}  // namespace
