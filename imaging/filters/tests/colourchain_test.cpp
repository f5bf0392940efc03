// The colour conversion filters loaded by name in chains: the tags that
// leave the chain, the data that comes out, the ImageLength announced at the
// zone end (0 for a zone of width 0), the palette handed from topalette to
// to24bit through the chain's tags, and two chains of one module on two
// threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "colourtables.h"
#include "filterchain.h"

namespace {

std::string bytesOf(int count, unsigned seed) {
  std::string out;
  for (int i = 0; i < count; ++i) out += static_cast<char>((i * 53 + seed * 29 + i * i) & 0xFF);
  return out;
}

int32_t last(const Sink& sink, uint16_t tag) {
  const auto values = sink.values(tag);
  return values.empty() ? -99 : values.back();
}

// Sends the tags as an upstream module would, then the data a few bytes a
// message.
int32_t feed(FilterChain& chain, const std::vector<std::pair<uint16_t, int32_t>>& tags, const std::string& data) {
  for (const auto& [tag, value] : tags)
    if (int32_t r = chain.setLong(tag, value); r < 0) return r;
  if (int32_t r = chain.toZone(VYX_DRV_SDATA, 0, 0); r < 0) return r;
  for (size_t at = 0; at < data.size(); at += 7)
    if (int32_t r = chain.data(data.data() + at, std::min<size_t>(7, data.size() - at)); r < 0) return r;
  return 0;
}

const std::vector<std::pair<uint16_t, int32_t>> rgbTags(int32_t width, int32_t lines) {
  return {{kWidth, width}, {kLength, lines}, {kCompression, 1}, {kBits, 8},
          {kPhotometric, 2}, {kSamples, 3}, {kPlanar, 1}};
}

TEST(ColourChains, SixteenColoursBackToRgb) {
  Sink sink;
  SinkScope scope(sink);
  FilterChain chain("TOPALETTE,4|TO24BIT");
  ASSERT_TRUE(chain.ok());
  ASSERT_EQ(chain.openZone(), 0);
  const std::string rgb = bytesOf(3 * 5 * 3, 4);
  ASSERT_EQ(feed(chain, rgbTags(5, 3), rgb), 0);
  ASSERT_EQ(chain.closeZone(), 0);
  // Each pixel comes back as the colour of the 16 nearest it, read from the
  // map that topalette gave the chain.
  std::string want;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    const auto c = [&](size_t k) { return third(static_cast<uint8_t>(rgb[i + k])); };
    const int colour = kReduction[c(0) + 3 * c(1) + 9 * c(2)];
    for (int k = 0; k < 3; ++k) want += static_cast<char>(kColours16[colour][k]);
  }
  EXPECT_EQ(sink.data, want);
  EXPECT_EQ(last(sink, kPhotometric), 2);
  EXPECT_EQ(last(sink, kBits), 8);
  EXPECT_EQ(last(sink, kSamples), 3);
  EXPECT_EQ(last(sink, kPlanar), 1);
  EXPECT_EQ(last(sink, kLength), 3);
}

TEST(ColourChains, GrayOfOneBit) {
  for (int32_t width : {9, 0}) {
    SCOPED_TRACE(width);
    Sink sink;
    SinkScope scope(sink);
    FilterChain chain("GRAYCONV,1");
    ASSERT_TRUE(chain.ok());
    ASSERT_EQ(chain.openZone(), 0);
    const std::string rgb = bytesOf(3 * 9 * 2, 7);
    ASSERT_EQ(feed(chain, rgbTags(width, 2), rgb), 0);
    ASSERT_EQ(chain.closeZone(), 0);
    EXPECT_EQ(last(sink, kBits), 1);
    EXPECT_EQ(last(sink, kPhotometric), 1);
    EXPECT_EQ(last(sink, kSamples), 1);
    EXPECT_EQ(last(sink, kCompression), 1);
    if (width == 0) {
      // No line to make: nothing comes out, and the zone has no lines.
      EXPECT_TRUE(sink.data.empty());
      EXPECT_EQ(last(sink, kLength), 0);
      continue;
    }
    std::string want;
    for (int y = 0; y < 2; ++y) {
      uint8_t bytes[2] = {0, 0};
      for (int x = 0; x < 9; ++x) {
        const auto* p = reinterpret_cast<const uint8_t*>(rgb.data()) + 3 * (9 * y + x);
        if ((3 * p[0] + 6 * p[1] + p[2]) / 1280) bytes[x / 8] = static_cast<uint8_t>(bytes[x / 8] | 0x80 >> (x % 8));
      }
      want.append(reinterpret_cast<const char*>(bytes), 2);
    }
    EXPECT_EQ(sink.data, want);
    EXPECT_EQ(last(sink, kLength), 2);
  }
}

TEST(ColourChains, PaletteToBgr) {
  Sink sink;
  SinkScope scope(sink);
  FilterChain chain("TO24BIT|SWAPRGB");
  ASSERT_TRUE(chain.ok());
  ASSERT_EQ(chain.openZone(), 0);
  std::vector<uint16_t> map(768);
  for (int i = 0; i < 256; ++i) {
    map[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 257);
    map[static_cast<size_t>(256 + i)] = static_cast<uint16_t>((i / 2) * 257);
    map[static_cast<size_t>(512 + i)] = static_cast<uint16_t>((255 - i) * 257);
  }
  ASSERT_EQ(chain.toZone(VYX_TAG_SET_SHORT_ARRAY, static_cast<intptr_t>(768u << 16 | kColorMap),
                         reinterpret_cast<intptr_t>(map.data())),
            0);
  const std::string pixels = bytesOf(4 * 2, 3);
  ASSERT_EQ(feed(chain, {{kWidth, 4}, {kLength, 2}, {kBits, 8}, {kPhotometric, 3}, {kSamples, 1}}, pixels), 0);
  ASSERT_EQ(chain.closeZone(), 0);
  std::string want;
  for (char c : pixels) {
    const auto v = static_cast<uint8_t>(c);
    want += static_cast<char>(255 - v);  // blue first
    want += static_cast<char>(v / 2);
    want += static_cast<char>(v);
  }
  EXPECT_EQ(sink.data, want);
  EXPECT_EQ(last(sink, kPhotometric), 120);
  EXPECT_EQ(last(sink, kBits), 8);
  EXPECT_EQ(last(sink, kSamples), 3);
  EXPECT_EQ(last(sink, kLength), 2);
}

TEST(ColourChains, OwnAnnouncementsAreNotTakenForUpstreamValues) {
  // Nothing comes from upstream: the module's own zone-start values (8 bits,
  // photometric 3) are not its input, which is then 1-bit without a mode.
  for (const char* name : {"TOPALETTE", "TO24BIT"}) {
    SCOPED_TRACE(name);
    Sink sink;
    SinkScope scope(sink);
    FilterChain chain(name);
    ASSERT_TRUE(chain.ok());
    ASSERT_EQ(chain.openZone(), 0);
    const int32_t r = chain.toZone(VYX_DRV_SDATA, 0, 0);
    EXPECT_EQ(VyxPlainError(r), VYX_ERR_PARAM);
    EXPECT_NE(r, VYX_ERR_PARAM);  // composed with the module's error base
    chain.closeZone();
  }
}

// One zone of a dithered RGB image through TOPALETTE.
std::string dither(unsigned seed) {
  Sink sink;
  SinkScope scope(sink);
  FilterChain chain("TOPALETTE");
  EXPECT_TRUE(chain.ok());
  EXPECT_EQ(chain.openZone(), 0);
  EXPECT_EQ(feed(chain, rgbTags(31, 17), bytesOf(3 * 31 * 17, seed)), 0);
  EXPECT_EQ(chain.closeZone(), 0);
  return sink.data;
}

TEST(ColourChains, TwoChainsOnTwoThreadsGiveTheResultsOfOneAtATime) {
  struct Job {
    unsigned seed;
    std::string alone, together;
  };
  std::vector<Job> jobs = {{1, {}, {}}, {2, {}, {}}};
  for (auto& job : jobs) job.alone = dither(job.seed);
  ASSERT_NE(jobs[0].alone, jobs[1].alone);
  ASSERT_EQ(jobs[0].alone.size(), 31u * 17u);
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    for (auto& job : jobs) threads.emplace_back([&job] { job.together = dither(job.seed); });
    for (auto& t : threads) t.join();
    for (const auto& job : jobs) ASSERT_EQ(job.together, job.alone) << job.seed;
  }
}

}  // namespace
