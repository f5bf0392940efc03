// The line filters mirrorv, unpackline, padword and linedouble: mirrored
// images across block boundaries and with lines of more than 64000 bytes and
// of more than 4 MiB, RGB lines into planes, padded lines of each depth,
// doubled lines and resolutions; lines split across messages, unaccepted
// upstream values and zones of width 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "directfilter.h"
#include "filterchain.h"
#include "win32/module.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Tags = std::vector<std::pair<uint16_t, int32_t>>;

constexpr uint16_t kWidth = 256, kLength = 257, kBits = 258, kCompression = 259, kPhotometric = 262,
                   kOrientation = 274, kSamples = 277, kYResolution = 283, kPlanar = 284, kInputWidth = 1674,
                   kLineSize = 1792;

// The refusals at the data start are expected with 0x1234 composed into the code, so comparing
// with the bare VYX_ERR_ value would not match. A hook's own answer comes back bare, as the last
// test shows.
int32_t composed(int32_t code) { return VyxComposeError(code, 0x1234); }

// Repeatable bytes for a given seed. Since 131 is odd, i * 131 alone would repeat every 256 bytes;
// the i / 251 term breaks that, so lines or blocks taken from the wrong place show up. With seed
// 0, byte 0 is 0 and byte 256 is (33536 + 1) & 0xFF = 1.
Bytes pattern(size_t n, unsigned seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i * 131 + seed * 7 + i / 251) & 0xFF);
  return out;
}

// A module opened directly with upstream tags set and read.
struct Opened {
  DirectFilter f;
  // The tags are given twice: as the upstream answers in input before open(), then as set messages
  // afterwards. They go in list order, so a tag listed twice ends with its later value. The
  // results of setLong are not checked here; a refusal is looked for at the data start. ASSERT_
  // macros cannot be used in a constructor, so a failed open is recorded and the test carries on.
  Opened(const char* module, const Tags& tags) : f(module) {
    EXPECT_TRUE(f.ok());
    for (const auto& [tag, value] : tags) f.input[tag] = value;
    EXPECT_EQ(f.open(), 0);
    for (const auto& [tag, value] : tags) f.setLong(tag, value);
  }
};

// The expected mirror image: whole lines, last first, with an incomplete line at the end dropped.
// For 10 bytes and lines of 4, at starts at 8 and copies bytes 4 to 7, then 0 to 3; bytes 8 and 9
// are left out. The unsigned at stays a multiple of line and stops at 0, so it cannot wrap. The
// line length must not be 0.
Bytes reversedLines(const Bytes& image, size_t line) {
  Bytes out;
  for (size_t at = image.size() / line * line; at >= line; at -= line)
    out.insert(out.end(), image.begin() + static_cast<long>(at - line), image.begin() + static_cast<long>(at));
  return out;
}

TEST(LineFilters, PrivateBlockSizes) {
  // mirrorv, unpackline and pagerotate keep one block at every level;
  // padword and linedouble a zone block only.
  for (const auto& [module, everyLevel] : std::vector<std::pair<const char*, bool>>{
           {"mirrorv", true}, {"unpackline", true}, {"pagerotate", true}, {"padword", false}, {"linedouble", false}}) {
    SCOPED_TRACE(module);
    HMODULE library = LoadLibraryA(module);
    ASSERT_NE(library, nullptr);
    auto main = reinterpret_cast<VyxMainProc>(GetProcAddress(library, "VyxMain"));
    ASSERT_NE(main, nullptr);
    const int32_t zone = main(nullptr, VYX_DRV_EXTRAZONE, 0, 0);
    EXPECT_GT(zone, 0);
    // The comparison is with a bool: for padword and linedouble each of these answers has to
    // differ from the zone size, but it need not be 0.
    for (uint32_t query : {VYX_DRV_EXTRADRIVER, VYX_DRV_EXTRASTACK, VYX_DRV_EXTRAPAGE})
      EXPECT_EQ(main(nullptr, query, 0, 0) == zone, everyLevel);
    FreeLibrary(library);
  }
}

TEST(Mirrorv, LinesComeLastFirstAcrossBlocks) {
  struct Case {
    const char* name;
    int32_t width, bits, samples, lines;
    // Bytes handed over per data message. 997 and 65535 are not multiples of their line lengths,
    // so lines are split between messages; 1 splits every line of more than a byte.
    size_t message;
  };
  const Case cases[] = {
      // 100-byte lines: 640 a block; the image ends in its second block.
      {"short lines", 100, 8, 1, 700, 997},
      {"one block, not full", 33, 1, 1, 9, 1},
      // 70000-byte lines: 59 to a 4 MiB block.
      {"lines above 64000 bytes", 70000, 8, 1, 62, 65535},
      // Lines above 4 MiB: one a block.
      {"lines above 4 MiB", 1400000, 8, 3, 3, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened run("mirrorv", {{kWidth, c.width}, {kBits, c.bits}, {kSamples, c.samples}, {kCompression, 1}});
    ASSERT_EQ(run.f.toZone(VYX_DRV_SDATA), 0);
    // Bytes per line, rounded up to a whole byte: 33 pixels of 1 bit give (33 + 7) / 8 = 5, and
    // 1400000 pixels of three 8-bit samples give 4200000, just over the 4194304 of 4 MiB.
    const size_t line = (static_cast<size_t>(c.width) * c.bits * c.samples + 7) / 8;
    Bytes image = pattern(line * static_cast<size_t>(c.lines) + line / 2, c.lines);  // half a line too many
    ASSERT_EQ(run.f.dataInPieces(image, c.message), 0);
    EXPECT_TRUE(run.f.output.empty());  // nothing before the zone end
    ASSERT_EQ(run.f.closeZone(), 0);
    EXPECT_TRUE(run.f.bytes() == reversedLines(image, line));
    // The last length announced counts whole lines only; the half line added to the image must
    // appear neither here nor in the output.
    EXPECT_EQ(run.f.announced(kLength).back(), c.lines);
    EXPECT_LE(*std::max_element(run.f.pieces.begin(), run.f.pieces.end()), 32000u);
  }
}

TEST(Mirrorv, OrientationSevenBecomesOneAndOthersPass) {
  Opened run("mirrorv", {});
  // Calls recorded while opening are cleared, so the count below belongs to the one setLong.
  run.f.hooked.clear();
  EXPECT_EQ(run.f.setLong(kOrientation, 7), 0);
  ASSERT_EQ(run.f.hooked.size(), 1u);
  // The hook sees the value as it was sent, 7. For 3 it is not called at all.
  EXPECT_EQ(run.f.hooked[0].value, 7);
  run.f.hooked.clear();
  EXPECT_EQ(run.f.setLong(kOrientation, 3), 0);
  EXPECT_TRUE(run.f.hooked.empty());
  // An orientation has no slot: nothing is refused for it.
  EXPECT_EQ(run.f.toZone(VYX_DRV_SDATA), 0);
}

TEST(LineFilters, UnacceptedValuesAreRefusedAtTheDataStart) {
  struct Case {
    const char* module;
    Tags tags;
    int32_t answer;
  };
  const Tags rgb = {{kWidth, 4}, {kCompression, 1}, {kPhotometric, 2}, {kBits, 8}, {kSamples, 3}};
  // The changed tag is appended rather than replaced: with(kBits, 16) lists kBits as 8 and then
  // 16, and the later entry wins in Opened. Being last, it is also the tag the trace below names.
  auto with = [&](uint16_t tag, int32_t value) {
    Tags t = rgb;
    t.emplace_back(tag, value);
    return t;
  };
  const int32_t param = composed(VYX_ERR_PARAM);
  const Case cases[] = {
      {"mirrorv", rgb, 0},
      {"mirrorv", with(kBits, 16), param},
      {"mirrorv", with(kBits, 2), param},
      {"mirrorv", with(kSamples, 4), param},
      {"mirrorv", with(kCompression, 4), param},
      {"unpackline", rgb, 0},
      {"unpackline", with(kPlanar, 1), 0},
      {"unpackline", with(kPlanar, 2), param},
      {"unpackline", with(kPhotometric, 1), param},
      {"unpackline", with(kBits, 16), param},
      {"unpackline", with(kSamples, 1), param},
      {"unpackline", with(kCompression, 5), param},
      {"unpackline", {{kWidth, 4}, {kSamples, 3}}, param},  // 8 bits not said
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " " + std::to_string(c.tags.back().first) + " = " +
                 std::to_string(c.tags.back().second));
    Opened run(c.module, c.tags);
    EXPECT_EQ(run.f.toZone(VYX_DRV_SDATA), c.answer);
  }
}

TEST(Unpackline, RgbLinesBecomePlanesWhateverTheMessages) {
  const int32_t width = 7;
  const Bytes image = pattern(3 * width * 5, 3);
  Bytes want;
  // Within each line come all first samples, then all second, then all third. With lines of 21
  // bytes, y = 1, c = 2, x = 3 reads image byte 21 + 9 + 2 = 32, which lands at output byte 21 +
  // 14 + 3 = 38.
  for (int y = 0; y < 5; ++y)
    for (int c = 0; c < 3; ++c)
      for (int x = 0; x < width; ++x) want.push_back(image[static_cast<size_t>(3 * width * y + 3 * x + c)]);
  // Messages of 8 bytes end inside pixels as well as inside lines, since 8 is a multiple of
  // neither 3 nor 21.
  for (size_t message : {image.size(), size_t{1}, size_t{8}}) {
    SCOPED_TRACE(message);
    Opened run("unpackline", {{kWidth, width}, {kPhotometric, 2}, {kBits, 8}, {kSamples, 3}, {kPlanar, 1}});
    ASSERT_EQ(run.f.toZone(VYX_DRV_SDATA), 0);
    ASSERT_EQ(run.f.dataInPieces(image, message), 0);
    ASSERT_EQ(run.f.closeZone(), 0);
    EXPECT_EQ(run.f.bytes(), want);
    EXPECT_EQ(run.f.announced(kLength).back(), 5);
  }
}

TEST(LineFilters, ZoneOfWidthZeroAnnouncesNoLines) {
  for (const char* module : {"mirrorv", "unpackline"}) {
    SCOPED_TRACE(module);
    Opened run(module, {{kWidth, 0}, {kPhotometric, 2}, {kBits, 8}, {kSamples, 3}});
    ASSERT_EQ(run.f.toZone(VYX_DRV_SDATA), 0);
    const Bytes some = pattern(50, 1);
    // With lines of 0 bytes no line count can be had by dividing. The data is still accepted,
    // yields no output, and the length announced is 0.
    ASSERT_EQ(run.f.data(some.data(), some.size()), 0);
    ASSERT_EQ(run.f.closeZone(), 0);
    EXPECT_TRUE(run.f.output.empty());
    EXPECT_EQ(run.f.announced(kLength).back(), 0);
  }
}

// One zone through PADWORD: what comes out and the tags after it.
struct Padded {
  Sink sink;
  int32_t result = 0;
};
Padded pad(const Tags& tags, const Bytes& image, size_t message) {
  Padded out;
  // Declared before the chain, so the scope is still in place while the chain is destroyed.
  SinkScope scope(out.sink);
  FilterChain chain("PADWORD");
  EXPECT_TRUE(chain.ok());
  EXPECT_EQ(chain.openZone(), 0);
  for (const auto& [tag, value] : tags) EXPECT_EQ(chain.setLong(tag, value), 0);
  EXPECT_EQ(chain.startData(), 0);
  // A negative result stops the feeding and is kept for the caller, and the zone is closed all the
  // same. The last message is cut to what is left of the image.
  for (size_t at = 0; at < image.size() && out.result >= 0; at += message)
    out.result = chain.data(image.data() + at, std::min(message, image.size() - at));
  EXPECT_EQ(chain.closeZone(), 0);
  return out;
}

int32_t last(const Sink& sink, uint16_t tag) {
  // An empty list has no back(), so -99 stands for a tag that never arrived; no test here expects
  // that value.
  const auto v = sink.values(tag);
  return v.empty() ? -99 : v.back();
}

TEST(Padword, LinesPaddedToWholeWords) {
  struct Case {
    const char* name;
    int32_t width, bits, samples;
    // The width passed on covers the padding: 17 pixels of 1 bit take 3 bytes, one zero byte makes
    // 4, and 4 bytes hold 32 pixels. lineSize is the length before padding, here 3. Three 8-bit
    // samples are expected unpadded even at 15 bytes.
    int32_t passedWidth, lineSize, pad;  // 1792 at the end: 0 without padding
  };
  const Case cases[] = {
      {"1 bit, 17 pixels", 17, 1, 1, 32, 3, 1},
      {"1 bit, 16 pixels", 16, 1, 1, 16, 2, 0},
      {"1 bit, 24 pixels", 24, 1, 1, 32, 3, 1},
      {"2 bits, 10 pixels", 10, 2, 1, 16, 3, 1},
      {"4 bits, 5 pixels", 5, 4, 1, 8, 3, 1},
      {"4 bits, 8 pixels", 8, 4, 1, 8, 4, 0},
      {"8 bits, 5 pixels", 5, 8, 1, 6, 5, 1},
      {"8 bits, three samples", 5, 8, 3, 5, 15, 0},
      {"16 bits", 5, 16, 1, 5, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t line = (static_cast<size_t>(c.width) * c.bits * c.samples + 7) / 8;
    const Bytes image = pattern(line * 4, 9);
    Bytes want;
    for (size_t at = 0; at < image.size(); at += line) {
      want.insert(want.end(), image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + line));
      want.insert(want.end(), static_cast<size_t>(c.pad), 0);
    }
    for (size_t message : {image.size(), size_t{1}, size_t{5}}) {
      SCOPED_TRACE(message);
      const Padded out =
          pad({{kBits, c.bits}, {kSamples, c.samples}, {kPlanar, 1}, {kWidth, c.width}}, image, message);
      EXPECT_EQ(out.result, 0);
      EXPECT_EQ(Bytes(out.sink.data.begin(), out.sink.data.end()), want);
      EXPECT_EQ(last(out.sink, kWidth), c.passedWidth);
      EXPECT_EQ(last(out.sink, kInputWidth), c.width);
      EXPECT_EQ(last(out.sink, kLineSize), c.pad ? c.lineSize : 0);
      EXPECT_LE(*std::max_element(out.sink.pieces.begin(), out.sink.pieces.end()), 2040u);
    }
  }
}

TEST(Padword, ALongImageLeavesInPiecesOfTheBuffer) {
  const Bytes image = pattern(3 * 1000, 2);  // 17-pixel 1-bit lines
  // The 3000 bytes go in as one message, so the split is the filter's own. 1000 lines grow from 3
  // to 4 bytes, 4000 in all: 2040 bytes are 510 whole lines, the remaining 1960 are 490.
  const Padded out = pad({{kBits, 1}, {kSamples, 1}, {kWidth, 17}}, image, 4000);
  ASSERT_EQ(out.sink.data.size(), 4000u);
  EXPECT_EQ(out.sink.pieces, (std::vector<size_t>{2040, 1960}));
}

TEST(Linedouble, LengthAndResolutionDoubledDownstreamOnly) {
  Sink sink;
  SinkScope scope(sink);
  FilterChain chain("LINEDOUBLE");
  ASSERT_TRUE(chain.ok());
  ASSERT_EQ(chain.openZone(), 0);
  ASSERT_EQ(chain.setLong(kLength, 40), 0);
  // Numerator and denominator. The same array is sent again in the second zone, so a filter that
  // wrote 600 back into it would then send 1200.
  int32_t resolution[2] = {300, 1};
  ASSERT_EQ(chain.toZone(VYX_TAG_SET_RATIONAL, kYResolution, reinterpret_cast<intptr_t>(resolution)), 0);
  EXPECT_EQ(resolution[0], 300);  // the caller's record as it came
  EXPECT_EQ(resolution[1], 1);
  EXPECT_EQ(last(sink, kLength), 80);
  ASSERT_FALSE(sink.rationals.empty());
  EXPECT_EQ(sink.rationals.back(), std::make_tuple(kYResolution, 600, 1));
  // A second zone doubles what it is given, not what was doubled before.
  ASSERT_EQ(chain.closeZone(), 0);
  ASSERT_EQ(chain.openZone(), 0);
  ASSERT_EQ(chain.toZone(VYX_TAG_SET_RATIONAL, kYResolution, reinterpret_cast<intptr_t>(resolution)), 0);
  EXPECT_EQ(sink.rationals.back(), std::make_tuple(kYResolution, 600, 1));
  ASSERT_EQ(chain.closeZone(), 0);
}

TEST(Linedouble, EachLineSentTwice) {
  struct Case {
    const char* name;
    int32_t width, bits, samples;
  };
  const Case cases[] = {{"1 bit", 12, 1, 1}, {"1 bit, bits not set", 9, 0, 0}, {"8 bits", 3, 8, 1}, {"24 bits", 5, 8, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Bits and samples of 0 mean the tags are not sent, and the line is then expected to count as
    // 1 bit, one sample: 9 pixels take 2 bytes.
    const size_t line = (static_cast<size_t>(c.width) * std::max(c.bits, 1) * std::max(c.samples, 1) + 7) / 8;
    const Bytes image = pattern(line * 5, 4);
    Bytes want;
    for (size_t at = 0; at < image.size(); at += line)
      for (int twice = 0; twice < 2; ++twice)
        want.insert(want.end(), image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + line));
    // With line + 1 each message runs past a line end, one byte further every time.
    for (size_t message : {image.size(), size_t{1}, line + 1}) {
      SCOPED_TRACE(message);
      Tags tags = {{kWidth, c.width}};
      if (c.bits) tags.insert(tags.end(), {{kBits, c.bits}, {kSamples, c.samples}});
      Opened run("linedouble", tags);
      // Erased after opening and before the data start, so that input holds no entry for the bits
      // when the zone's data begins.
      if (!c.bits) run.f.input.erase(kBits);
      ASSERT_EQ(run.f.toZone(VYX_DRV_NDATA), 0);
      ASSERT_EQ(run.f.dataInPieces(image, message), 0);
      ASSERT_EQ(run.f.closeZone(), 0);
      EXPECT_EQ(run.f.bytes(), want);
    }
  }
}

TEST(Linedouble, DataMeetsTheHookFirstAndItsRefusalEndsTheMessage) {
  Opened run("linedouble", {{kWidth, 16}});
  ASSERT_EQ(run.f.toZone(VYX_DRV_NDATA), 0);
  run.f.hooked.clear();
  const Bytes line = {1, 2};
  ASSERT_EQ(run.f.data(line.data(), 2), 0);
  ASSERT_EQ(run.f.hooked.size(), 1u);
  EXPECT_EQ(VyxMessageCode(run.f.hooked[0].code), VYX_DRV_DATA);
  EXPECT_EQ(run.f.bytes(), (Bytes{1, 2, 1, 2}));
  // The hook's answer is returned unchanged, and the output stays at the four bytes of the
  // accepted message: the refused line is not sent even once.
  run.f.hookAnswer = VYX_ERR_WRITE;
  EXPECT_EQ(run.f.data(line.data(), 2), VYX_ERR_WRITE);
  EXPECT_EQ(run.f.output.size(), 4u);
}

}  // namespace
