// rastorun and runtoras loaded by name: raster -> run list -> raster round
// trips over lines split across messages, pieces of at most 32000 bytes,
// ImageLength at the end of the zone, the tags each announces and rewrites,
// bad run-list messages, values carried across the zones of one chain, and
// two chains of the same modules running on two threads at once.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "filterchain.h"

namespace {

constexpr uint16_t kWidth = 256, kLength = 257, kCompression = 259, kPhotometric = 262;

std::vector<int32_t> elements(const std::string& bytes) {
  std::vector<int32_t> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

std::string listBytes(const std::vector<int32_t>& list) {
  return std::string(reinterpret_cast<const char*>(list.data()), list.size() * 4);
}

// Random raster of `lines` lines; `clean` gets the same with padding bits 0.
std::string randomRaster(int32_t width, int lines, unsigned seed, std::string* clean) {
  std::mt19937 gen(seed);
  const int32_t bytes = (width + 7) / 8;
  const auto mask = static_cast<uint8_t>(0xFF << ((8 - width % 8) % 8));
  std::string out;
  clean->clear();
  for (int l = 0; l < lines; ++l)
    for (int32_t b = 0; b < bytes; ++b) {
      const auto v = static_cast<uint8_t>(gen());
      out += static_cast<char>(v);
      *clean += static_cast<char>(b == bytes - 1 ? (v & mask) : v);
    }
  return out;
}

// Feeds bytes in messages of random sizes (1 to maxPiece bytes).
int32_t feed(FilterChain& chain, const std::string& bytes, std::mt19937& gen, size_t maxPiece) {
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = std::min(bytes.size() - at, 1 + gen() % maxPiece);
    if (int32_t r = chain.data(bytes.data() + at, n); r < 0) return r;
    at += n;
  }
  return 0;
}

// One zone of `raster` through RASTORUN|RUNTORAS; answers what comes out.
std::string roundTrip(int32_t width, const std::string& raster, unsigned seed) {
  Sink sink;
  SinkScope scope(sink);
  FilterChain chain("RASTORUN|RUNTORAS");
  EXPECT_TRUE(chain.ok());
  EXPECT_EQ(chain.openZone(), 0);
  EXPECT_EQ(chain.setLong(kWidth, width), 0);
  EXPECT_EQ(chain.setLong(kPhotometric, 0), 0);
  EXPECT_EQ(chain.startData(), 0);
  std::mt19937 gen(seed);
  EXPECT_EQ(feed(chain, raster, gen, 13), 0);
  EXPECT_EQ(chain.closeZone(), 0);
  return sink.data;
}

TEST(RunListChain, RasterThroughRunListsComesBackForWidths1To40) {
  for (int32_t width = 1; width <= 40; ++width) {
    std::string clean;
    const std::string raster = randomRaster(width, 30, static_cast<unsigned>(width), &clean);
    ASSERT_EQ(roundTrip(width, raster, static_cast<unsigned>(width) * 7), clean) << width;
  }
}

TEST(RunListChain, RastorunSendsOneListPerLineAndTheLineCountAtZoneEnd) {
  Sink sink;
  SinkScope scope(sink);
  FilterChain chain("RASTORUN");
  ASSERT_TRUE(chain.ok());
  ASSERT_EQ(chain.openZone(), 0);
  // Declared LONG with flags 1 and announced: width 2560, run-list compression.
  ASSERT_GE(sink.tags.size(), 4u);
  EXPECT_EQ(sink.tags[0].value, (4 << 16) | kWidth);
  EXPECT_EQ(sink.tags[2].value, (4 << 16) | kCompression);
  EXPECT_EQ(sink.values(kWidth), std::vector<int32_t>{2560});
  EXPECT_EQ(sink.values(kCompression), std::vector<int32_t>{50002});
  // Compression from before is rewritten, ImageWidth passes unchanged.
  ASSERT_EQ(chain.setLong(kCompression, 1), 0);
  ASSERT_EQ(chain.setLong(kWidth, 12), 0);
  EXPECT_EQ(sink.values(kCompression), (std::vector<int32_t>{50002, 50002}));
  EXPECT_EQ(sink.values(kWidth), (std::vector<int32_t>{2560, 12}));
  ASSERT_EQ(chain.startData(), 0);
  // Line 1 split over three messages, then two whole lines in one message,
  // then half a line that never completes.
  const uint8_t a[] = {0xFF}, b[] = {0xF5}, c[] = {0x0F, 0xF0, 0x00, 0x00, 0x80};
  ASSERT_EQ(chain.data(a, 1), 0);
  EXPECT_TRUE(sink.data.empty());
  ASSERT_EQ(chain.data(b, 0), 0);
  ASSERT_EQ(chain.data(b, 1), 0);
  ASSERT_EQ(chain.data(c, 5), 0);
  ASSERT_EQ(chain.closeZone(), 0);
  EXPECT_EQ(elements(sink.data), (std::vector<int32_t>{0, 0, 12, -1, 0, 4, 12, -1, 0, 12, -1}));
  EXPECT_EQ(sink.pieces, (std::vector<size_t>{16, 16, 12}));
  EXPECT_EQ(sink.values(kLength), std::vector<int32_t>{3});
}

TEST(RunListChain, LongListsTravelInPiecesOfAtMost32000Bytes) {
  Sink sink;
  SinkScope scope(sink);
  FilterChain chain("RASTORUN");
  ASSERT_EQ(chain.openZone(), 0);
  const int32_t width = 40000;
  ASSERT_EQ(chain.setLong(kWidth, width), 0);
  ASSERT_EQ(chain.startData(), 0);
  const std::string line(width / 8, static_cast<char>(0xAA));  // a change at every pixel
  ASSERT_EQ(chain.data(line.data(), line.size()), 0);
  ASSERT_EQ(chain.closeZone(), 0);
  // x0, a position at every pixel, W, the terminator.
  ASSERT_EQ(sink.data.size(), (width + 3) * 4u);
  std::vector<size_t> expected;
  for (size_t left = sink.data.size(); left; left -= std::min<size_t>(left, 32000))
    expected.push_back(std::min<size_t>(left, 32000));
  EXPECT_EQ(sink.pieces, expected);
  const auto list = elements(sink.data);
  EXPECT_EQ(list[1], 0);
  EXPECT_EQ(list[width], width - 1);
  EXPECT_EQ(list[width + 1], width);
  EXPECT_EQ(list.back(), -1);

  // Through RUNTORAS the same line comes back, in pieces of at most 32000.
  Sink back;
  SinkScope scope2(back);
  FilterChain chain2("RUNTORAS");
  ASSERT_EQ(chain2.openZone(), 0);
  ASSERT_EQ(chain2.setLong(kWidth, width), 0);
  ASSERT_EQ(chain2.startData(), 0);
  std::mt19937 gen(5);
  for (size_t at = 0; at < sink.data.size();) {
    const size_t n = std::min(sink.data.size() - at, 4 * (1 + gen() % 16000));
    ASSERT_EQ(chain2.data(sink.data.data() + at, n), 0);
    at += n;
  }
  ASSERT_EQ(chain2.closeZone(), 0);
  EXPECT_EQ(back.data, line);
}

TEST(RunListChain, RuntorasAnnouncesRasterAndReadsBlackIsZeroListsInverted) {
  struct Case {
    int32_t width;
    int32_t photometric;
    std::vector<int32_t> list;
    std::string raster;
  };
  const std::vector<Case> cases = {
      {8, 1, {0, 8, -1}, "\xFF"},
      {8, 0, {0, 8, -1}, std::string(1, '\0')},
      {12, 0, {0, 4, 12, -1}, "\x0F\xF0"},
      {12, 1, {0, 4, 12, -1}, "\xF0\x00"},
  };
  for (const auto& c : cases) {
    Sink sink;
    SinkScope scope(sink);
    FilterChain chain("RUNTORAS");
    ASSERT_EQ(chain.openZone(), 0);
    EXPECT_EQ(sink.values(kCompression), std::vector<int32_t>{1});
    ASSERT_EQ(chain.setLong(kWidth, c.width), 0);
    ASSERT_EQ(chain.setLong(kPhotometric, c.photometric), 0);
    ASSERT_EQ(chain.setLong(kCompression, 50002), 0);
    EXPECT_EQ(sink.values(kPhotometric), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(sink.values(kCompression), (std::vector<int32_t>{1, 1}));
    ASSERT_EQ(chain.startData(), 0);
    const std::string bytes = listBytes(c.list);
    ASSERT_EQ(chain.data(bytes.data(), bytes.size()), 0);
    ASSERT_EQ(chain.closeZone(), 0);
    EXPECT_EQ(sink.data, std::string(c.raster.data(), (c.width + 7) / 8)) << c.width << " " << c.photometric;
    EXPECT_TRUE(sink.values(kLength).empty());
  }
}

// The widest line a zone can declare: its byte count is worked out without
// overflowing the 32-bit width (which the sanitizers report).
TEST(RunListChain, RuntorasTakesTheWidestWidth) {
  Sink sink;
  SinkScope scope(sink);
  FilterChain chain("RUNTORAS");
  ASSERT_EQ(chain.openZone(), 0);
  ASSERT_EQ(chain.setLong(kWidth, 0x7FFFFFFF), 0);
  ASSERT_EQ(chain.setLong(kCompression, 50002), 0);
  EXPECT_EQ(chain.startData(), 0);
  EXPECT_EQ(chain.closeZone(), 0);
  EXPECT_TRUE(sink.data.empty());
}

TEST(RunListChain, RuntorasRefusesMessagesThatAreNotWholeElements) {
  Sink sink;
  SinkScope scope(sink);
  FilterChain chain("RUNTORAS");
  ASSERT_EQ(chain.openZone(), 0);
  ASSERT_EQ(chain.setLong(kWidth, 16), 0);
  ASSERT_EQ(chain.startData(), 0);
  const std::string good = listBytes({0, 3, 9, 16, -1});
  for (size_t n : {0u, 2u, 6u, 19u}) {
    const int32_t r = chain.data(good.data(), n);
    EXPECT_TRUE(VyxIsComposedError(r)) << n;
    EXPECT_EQ(VyxPlainError(r), VYX_ERR_PARAM) << n;
  }
  ASSERT_EQ(chain.data(good.data(), good.size()), 0);
  ASSERT_EQ(chain.closeZone(), 0);
  EXPECT_EQ(sink.data, "\x1F\x80");
}

TEST(RunListChain, DownstreamErrorComesBackUnchanged) {
  for (const char* name : {"RASTORUN", "RUNTORAS"}) {
    Sink sink;
    SinkScope scope(sink);
    FilterChain chain(name);
    ASSERT_EQ(chain.openZone(), 0);
    ASSERT_EQ(chain.setLong(kWidth, 8), 0);
    ASSERT_EQ(chain.startData(), 0);
    sink.failData = VyxComposeError(VYX_ERR_DISKFULL, 99);
    const std::string bytes = listBytes({0, 8, -1});
    EXPECT_EQ(chain.data(bytes.data(), bytes.size()), sink.failData) << name;
    sink.failData = 0;
    ASSERT_EQ(chain.closeZone(), 0);
  }
}

TEST(RunListChain, AZoneWithoutAWidthUsesTheChainsLastOne) {
  Sink sink;
  SinkScope scope(sink);
  FilterChain chain("RASTORUN");
  ASSERT_EQ(chain.openZone(), 0);
  ASSERT_EQ(chain.setLong(kWidth, 16), 0);
  ASSERT_EQ(chain.startData(), 0);
  ASSERT_EQ(chain.closeZone(), 0);
  // A second chain of the same module with another width does not disturb it.
  {
    Sink other;
    SinkScope otherScope(other);
    FilterChain second("RASTORUN");
    ASSERT_EQ(second.openZone(), 0);
    ASSERT_EQ(second.setLong(kWidth, 8), 0);
    ASSERT_EQ(second.startData(), 0);
    ASSERT_EQ(second.closeZone(), 0);
  }
  sink.data.clear();
  ASSERT_EQ(chain.openZone(), 0);
  ASSERT_EQ(chain.startData(), 0);
  const uint8_t line[] = {0x00, 0x01};
  ASSERT_EQ(chain.data(line, 2), 0);
  ASSERT_EQ(chain.closeZone(), 0);
  EXPECT_EQ(elements(sink.data), (std::vector<int32_t>{0, 15, 16, -1}));
}

TEST(RunListChain, TwoChainsOnTwoThreadsMatchOneAtATime) {
  struct Job {
    int32_t width;
    std::string raster, clean, alone, together;
  };
  std::vector<Job> jobs(2);
  jobs[0].width = 37;
  jobs[1].width = 13;
  for (size_t i = 0; i < jobs.size(); ++i) {
    jobs[i].raster = randomRaster(jobs[i].width, 400, static_cast<unsigned>(100 + i), &jobs[i].clean);
    jobs[i].alone = roundTrip(jobs[i].width, jobs[i].raster, 1);
    ASSERT_EQ(jobs[i].alone, jobs[i].clean);
  }
  for (int round = 0; round < 5; ++round) {
    std::vector<std::thread> threads;
    for (auto& job : jobs)
      threads.emplace_back([&job] { job.together = roundTrip(job.width, job.raster, 1); });
    for (auto& t : threads) t.join();
    for (const auto& job : jobs) ASSERT_EQ(job.together, job.alone) << job.width;
  }
}

}  // namespace
