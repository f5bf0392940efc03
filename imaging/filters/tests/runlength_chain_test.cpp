// The run-length codec filters in chains loaded by the runtime: the tag sets
// that follow a module, round trips encoder | decoder, and bmptoras handing
// its lines on through the runtime's send-data operation.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "filterchain.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Members are built in this order and destroyed in reverse, so the chain goes before the scope and
// the sink that the scope refers to. Zone itself closes nothing: its user calls closeZone, since
// the answer and the ImageLength sent there are part of what the tests check.
struct Zone {
  Sink sink;
  SinkScope scope{sink};
  FilterChain chain;
  explicit Zone(const char* modules) : chain(modules) {
    // EXPECT, because the ASSERT macros return from the function and cannot stand in a
    // constructor.
    EXPECT_TRUE(chain.ok());
    EXPECT_EQ(chain.openZone(), 0);
  }
  Bytes bytes() const { return Bytes(sink.data.begin(), sink.data.end()); }
};

// A module puts its own output's value in place of the one it is sent. COMP4BYTE gets 1, 32771 and
// 4 for tag 259: the first two go on as 50001, the 4 goes on unchanged, and the zone start adds
// one more 50001 in front. PCXINVERT exchanges 0 and 1 of tag 262 and leaves 2 alone. Whole lists
// are compared, so a value sent twice or left out fails.
TEST(RunLengthChain, TagsThatFollowTheModules) {
  const struct {
    const char* chain;
    uint16_t tag;
    std::vector<std::pair<int32_t, int32_t>> sets;  // value set, answer expected
    std::vector<int32_t> seen;                      // values that reach what follows, zone start included
  } cases[] = {
      {"PACKBITSENC", 259, {{1, 0}}, {32773, 32773}},
      {"PACKTORAS", 259, {{32773, 0}}, {1, 1}},
      {"PCXNORMAL", 259, {{1, 0}}, {50000, 50000}},
      {"PCXNORMAL", 262, {{0, 0}, {1, 0}}, {0, 1}},
      {"PCXINVERT", 262, {{0, 0}, {1, 0}, {2, 0}}, {1, 0, 2}},
      {"PCXTORAS", 259, {{50000, 0}}, {1, 1}},
      {"BMPPACK", 259, {{1, 0}}, {50006, 50006}},
      {"BMPTORAS", 259, {{50006, 0}, {50001, 0}, {7, VYX_ERR_UNSUPPORTED}}, {1, 1}},
      {"COMP4BYTE", 259, {{1, 0}, {32771, 0}, {4, 0}}, {50001, 50001, 50001, 4}},
      {"COMP4BYTE", 258, {{16, 0}, {8, 0}, {1, 0}}, {1, 8, 8, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.chain) + " " + std::to_string(c.tag));
    Zone z(c.chain);
    for (const auto& [value, answer] : c.sets) EXPECT_EQ(z.chain.setLong(c.tag, value), answer) << value;
    // Read before the zone closes, so that tags sent at the zone end stay out of the list.
    EXPECT_EQ(z.sink.values(c.tag), c.seen);
    EXPECT_EQ(z.chain.closeZone(), 0);
  }
}

// Both halves of a byte are equal (5 * 17 = 0x55), so a run of bytes is also a run of 4-bit
// pixels. About a third of the draws give a run of 1 to 40 bytes; the last may overshoot n and is
// cut by the resize.
Bytes chainMixed(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes out;
  while (out.size() < n) {
    const uint8_t b = static_cast<uint8_t>(gen() % 16 * 17);
    out.insert(out.end(), gen() % 3 == 0 ? 1 + gen() % 40 : 1, b);
  }
  out.resize(n);
  return out;
}

// The decoders read their geometry from the chain's tag store; a runtime
// without one answers no tag read.
bool storeAnswersTagReads() {
  Zone z("PACKTORAS");
  EXPECT_EQ(z.chain.setLong(256, 5), 0);
  // Starts at a value other than the 5 just set, so a read that is accepted but leaves the
  // variable alone counts as no store.
  int32_t value = -1;
  z.chain.toZone(VYX_TAG_GET_LONG, 256, reinterpret_cast<intptr_t>(&value));
  z.chain.closeZone();
  return value == 5;
}

// Stops at the first negative answer. Answers above 0 are no error, as a decoder answers with the
// bytes it handed on, and they are folded into 0. The piece must not be 0, or the loop would stay
// where it is.
int32_t sendAll(FilterChain& chain, const Bytes& data, size_t piece) {
  for (size_t at = 0; at < data.size(); at += piece)
    if (int32_t r = chain.data(data.data() + at, std::min(piece, data.size() - at)); r < 0) return r;
  return 0;
}

TEST(RunLengthChain, EncoderThenDecoder) {
  if (!storeAnswersTagReads()) GTEST_SKIP() << "the runtime keeps no tag store";
  const struct {
    const char* chain;
    int32_t width, bits, compression;
    size_t lineBytes;
  } cases[] = {
      {"PACKBITSENC|PACKTORAS", 301, 8, 1, 301},
      {"PCXNORMAL|PCXTORAS", 301, 8, 1, 301},
      {"BMPPACK|BMPTORAS", 301, 8, 1, 301},
      {"BMPPACK|BMPTORAS", 301, 4, 1, 151},
      {"COMP4BYTE|BMPTORAS", 301, 8, 1, 301},
      {"COMP4BYTE|BMPTORAS", 300, 8, 1, 300},
  };
  for (const auto& c : cases) {
    // 7 bytes cut every line into many messages; 65535 takes the whole image, 6020 bytes at most,
    // in one.
    for (size_t piece : {size_t{7}, size_t{65535}}) {
      SCOPED_TRACE(std::string(c.chain) + " " + std::to_string(c.bits) + " " + std::to_string(piece));
      Zone z(c.chain);
      ASSERT_EQ(z.chain.setLong(256, c.width), 0);
      ASSERT_EQ(z.chain.setLong(258, c.bits), 0);
      ASSERT_EQ(z.chain.setLong(277, 1), 0);
      ASSERT_EQ(z.chain.setLong(284, 1), 0);
      ASSERT_EQ(z.chain.setLong(1673, 0), 0);  // PCX lines of the computed length
      ASSERT_EQ(z.chain.setLong(259, c.compression), 0);
      EXPECT_EQ(z.sink.values(259).back(), 1);
      ASSERT_EQ(z.chain.startData(), 0);
      ASSERT_EQ(z.chain.toZone(VYX_DRV_SDATA, 0, 0), 0);
      Bytes image = chainMixed(c.lineBytes * 20, 3);
      // 301 pixels of 4 bits are 1204 bits, which leaves half of byte 151 unused. The mask 0xF0
      // fits just that remainder of 4 bits; a case with another remainder needs another mask.
      if (c.bits * c.width % 8 != 0)  // the unused bits behind each line are 0
        for (size_t end = c.lineBytes; end <= image.size(); end += c.lineBytes) image[end - 1] &= 0xF0;
      ASSERT_EQ(sendAll(z.chain, image, piece), 0);
      ASSERT_EQ(z.chain.closeZone(), 0);
      EXPECT_EQ(z.bytes(), image);
      ASSERT_FALSE(z.sink.values(257).empty());
      // The last value is the one to check, as an estimate can come first: comp4byte sends 3300
      // ahead of its count.
      EXPECT_EQ(z.sink.values(257).back(), 20);
    }
  }
}

TEST(RunLengthChain, BmpRle8LineSplitAnywhere) {
  if (!storeAnswersTagReads()) GTEST_SKIP() << "the runtime keeps no tag store";
  // Three times 0xAA, then an absolute run of three pixels with a padding byte to make it even,
  // then end of line. The cut goes from 0 to 10, so the first and last rounds send one empty
  // message and the others break each code at every place.
  const Bytes coded{0x03, 0xAA, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00};
  for (size_t cut = 0; cut <= coded.size(); ++cut) {
    SCOPED_TRACE(cut);
    Zone z("BMPTORAS");
    ASSERT_EQ(z.chain.setLong(256, 6), 0);
    ASSERT_EQ(z.chain.setLong(258, 8), 0);
    ASSERT_EQ(z.chain.setLong(277, 1), 0);
    ASSERT_EQ(z.chain.setLong(259, 50006), 0);
    ASSERT_EQ(z.chain.toZone(VYX_DRV_SDATA, 0, 0), 0);
    const int32_t a = z.chain.data(coded.data(), cut);
    const int32_t b = z.chain.data(coded.data() + cut, coded.size() - cut);
    // Where the 6 bytes are answered depends on the cut, so only the sum is fixed.
    EXPECT_EQ(a + b, 6);  // the bytes handed on
    ASSERT_EQ(z.chain.closeZone(), 0);
    EXPECT_EQ(z.bytes(), (Bytes{0xAA, 0xAA, 0xAA, 0x01, 0x02, 0x03}));
    EXPECT_EQ(z.sink.values(257).back(), 1);
  }
}

// Data that end inside a line or a code: the lines before the damage are
// handed on, ImageLength counts them, and the zone end answers VYX_ERR_EOF;
// complete data end well.
TEST(RunLengthChain, DataCutShortEndInAnError) {
  if (!storeAnswersTagReads()) GTEST_SKIP() << "the runtime keeps no tag store";
  // For the cut literal, 0x04 promises five bytes and three come: 1 and 2 fill a line, and the 3
  // is dropped. The cut padded line differs: its 4 and 5 are handed on although the line is not
  // complete.
  const struct {
    const char* what;
    const char* module;
    int32_t width, compression;
    Bytes coded, lines;
    int32_t end;
  } cases[] = {
      {"PackBits, complete, a no-operation last", "PACKTORAS", 2, 32773, {0x01, 1, 2, 0x80}, {1, 2}, 0},
      {"PackBits, literal cut", "PACKTORAS", 2, 32773, {0x04, 1, 2, 3}, {1, 2}, VYX_ERR_EOF},
      {"PackBits, repeat without its byte", "PACKTORAS", 3, 32773, {0x02, 1, 2, 3, 0xFE}, {1, 2, 3}, VYX_ERR_EOF},
      {"PackBits, part of a line", "PACKTORAS", 2, 32773, {0x02, 1, 2, 3}, {1, 2}, VYX_ERR_EOF},
      {"PCX, complete", "PCXTORAS", 2, 1, {0xC2, 7, 1, 2}, {7, 7, 1, 2}, 0},
      {"PCX, count without its byte", "PCXTORAS", 2, 1, {1, 2, 0xC3}, {1, 2}, VYX_ERR_EOF},
      {"PCX, part of a line", "PCXTORAS", 2, 1, {1, 2, 3}, {1, 2}, VYX_ERR_EOF},
      {"BMP RLE8, end-of-bitmap last", "BMPTORAS", 3, 50006, {0x03, 0xAA, 0x00, 0x00, 0x00, 0x01}, Bytes(3, 0xAA), 0},
      {"BMP RLE8, count without its pixel", "BMPTORAS", 3, 50006, {0x03, 0xAA, 0x00, 0x00, 0x02}, Bytes(3, 0xAA),
       VYX_ERR_EOF},
      {"BMP RLE8, escape without its second byte", "BMPTORAS", 3, 50006, {0x03, 0xAA, 0x00, 0x00, 0x00},
       Bytes(3, 0xAA), VYX_ERR_EOF},
      {"BMP RLE8, absolute run short of pixels", "BMPTORAS", 3, 50006, {0x03, 0xAA, 0x00, 0x00, 0x00, 0x03, 1},
       Bytes(3, 0xAA), VYX_ERR_EOF},
      {"padded lines, complete", "BMPTORAS", 3, 50001, {1, 2, 3, 0, 4, 5, 6, 0}, {1, 2, 3, 4, 5, 6}, 0},
      {"padded lines, the last one cut", "BMPTORAS", 3, 50001, {1, 2, 3, 0, 4, 5}, {1, 2, 3, 4, 5}, VYX_ERR_EOF},
  };
  for (const auto& c : cases) {
    // 100 is longer than any coded data here, so that round sends one message.
    for (size_t piece : {size_t{1}, size_t{100}}) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(piece));
      Zone z(c.module);
      ASSERT_EQ(z.chain.setLong(256, c.width), 0);
      ASSERT_EQ(z.chain.setLong(258, 8), 0);
      ASSERT_EQ(z.chain.setLong(277, 1), 0);
      ASSERT_EQ(z.chain.setLong(1673, 0), 0);
      ASSERT_EQ(z.chain.setLong(259, c.compression), 0);
      ASSERT_EQ(z.chain.toZone(VYX_DRV_SDATA, 0, 0), 0);
      for (size_t at = 0; at < c.coded.size(); at += piece)
        ASSERT_GE(z.chain.data(c.coded.data() + at, std::min(piece, c.coded.size() - at)), 0);
      EXPECT_EQ(z.chain.closeZone(), c.end);
      EXPECT_EQ(z.bytes(), c.lines);
      ASSERT_FALSE(z.sink.values(257).empty());
      // The division rounds down, which matters for the cut padded line: 5 bytes at width 3 count
      // as 1 line.
      EXPECT_EQ(z.sink.values(257).back(), static_cast<int32_t>(c.lines.size()) / c.width);
    }
  }
}

}  // namespace
