// The mapping from the JPEG factors and the subsampling value to tables and
// sampling factors (qorb/rtpic.h), with libjpeg's own table scaling as the
// reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "qorb/rtpic.h"
#include "vyxtest/oracles.h"
#include "win32/module.h"

namespace {

// libjpeg's standard table `which` (0 luminance, 1 chrominance) scaled
// linearly by `percent`, baseline.
std::vector<uint16_t> libjpegTable(int which, int percent) { return oracle::JpegStandardTable(which, percent); }

// Both tables are compared entry by entry with libjpeg's scaling at max(1, 2 x factor) percent, so
// factor 10 must give exactly the 20 percent table, rounding included.
TEST(RtPicFactors, TablesAreTheStandardTablesScaledByTwiceTheFactor) {
  // The range runs past 0 and 255 on purpose: -3 and 0 must both give the 1 percent table, and 260
  // the 520 percent one, so the factor itself is not capped at 255.
  for (int factor = -3; factor <= 260; ++factor)
    for (int which = 0; which < 2; ++which) {
      uint16_t table[64];
      VyxPicQuantTable(factor, which == 1, table);
      EXPECT_EQ(std::vector<uint16_t>(table, table + 64), libjpegTable(which, std::max(1, 2 * factor)))
          << "factor " << factor << " table " << which;
    }
}

// Each table is held against that of the factor before it, starting from factor 0. A step of one
// may leave an entry as it was, through rounding or the baseline limit of 255, so equal entries
// pass and only a smaller one fails.
TEST(RtPicFactors, LargerFactorNeverGivesFinerTables) {
  for (bool chrominance : {false, true}) {
    uint16_t before[64];
    VyxPicQuantTable(0, chrominance, before);
    for (int factor = 1; factor <= 255; ++factor) {
      uint16_t table[64];
      VyxPicQuantTable(factor, chrominance, table);
      for (int i = 0; i < 64; ++i) EXPECT_GE(table[i], before[i]) << factor << " " << i;
      std::copy(table, table + 64, before);
    }
  }
  // The default 26 is 52 percent: (16 x 52 + 50) / 100 = 8; 255 is 510
  // percent, baseline-clamped: (99 x 510 + 50) / 100 = 505 -> 255.
  uint16_t lum[64], chrom[64];
  VyxPicQuantTable(26, false, lum);
  EXPECT_EQ(lum[0], 8);
  VyxPicQuantTable(255, true, chrom);
  EXPECT_EQ(chrom[63], 255);
  EXPECT_EQ(chrom[0], 87);  // (17 x 510 + 50) / 100
}

// The values 0, 1 and 2 choose 1x1, 2x1 and 2x2; 3 and -1 stand for values outside that range and
// must fall back to 1x1. The outputs start at 0, which no case expects, so an output left
// unwritten shows.
TEST(RtPicFactors, SubsamplingValues) {
  const struct {
    int32_t value;
    int h, v;
  } cases[] = {{0, 1, 1}, {1, 2, 1}, {2, 2, 2}, {3, 1, 1}, {-1, 1, 1}};
  for (const auto& c : cases) {
    int h = 0, v = 0;
    VyxPicSampling(c.value, &h, &v);
    EXPECT_EQ(h, c.h) << c.value;
    EXPECT_EQ(v, c.v) << c.value;
  }
}

// Caller and codec module share this block as plain memory, so the offsets are pinned to the byte.
// The total size has only a lower bound. The colours take 1024 bytes for 256 entries, four bytes
// each, of which drive() fills three.
TEST(RtPicParams, BlockLayout) {
  VyxPicParams p{};
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&p.bitmap) - reinterpret_cast<uint8_t*>(&p), 20);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&p.input) - reinterpret_cast<uint8_t*>(&p), 1184);
  EXPECT_GE(sizeof p, 2108u);
  EXPECT_EQ(sizeof p.colours, 1024u);
}

// --- the codec modules --------------------------------------------------------

using Bytes = std::vector<uint8_t>;

// Holds one reference to a codec module for the length of a test. The entry pointer stays null
// when the load or the lookup fails, so tests assert it before the first call, and it must not be
// called once the Codec is gone.
struct Codec {
  HMODULE module = nullptr;
  VyxPicPegasusProc pegasus = nullptr;
  explicit Codec(const char* name) : module(LoadLibraryA(name)) {
    if (module) pegasus = reinterpret_cast<VyxPicPegasusProc>(GetProcAddress(module, "Pegasus"));
  }
  ~Codec() {
    if (module) FreeLibrary(module);
  }
};

struct Job {
  int32_t width = 0, height = 0;
  uint16_t bits = 8;
  // Setting topDown only tells the codec which order to expect; the lines must already be stored
  // in that order, which is why the stream test flips them itself.
  bool gray = true, keepRgb = false, topDown = true, multiScan = false;
  int32_t factor = 1;
  Bytes lines;
  size_t outputRoom = 8192;  // the output queue's size
  // Counted in lines, not bytes. SIZE_MAX means all of them; a smaller number ends the input early
  // while the height in the block still promises the full image.
  size_t linesGiven = SIZE_MAX;
};

// One answer is kept for each phase. A phase that was not reached leaves its 0, so init has to be
// looked at before start, and start before last.
struct Result {
  int32_t init = 0, start = 0, last = 0, status = 0;
  int fullAnswers = 0;  // responses 7 seen
  Bytes stream;
};

constexpr int32_t kScript[20] = {3, 0, 0, 0, 0, 0, 1, 63, 0, 0, 1, 1, 63, 0, 0, 2, 1, 63, 0, 1};

// Drives the codec as the filter does: a ring of the size it asks for, the
// output queue sent and reset whenever it answers 7.
Result drive(VyxPicPegasusProc pegasus, const Job& job) {
  Result r;
  VyxPicParams p{};
  p.size = sizeof p;
  p.version = VYX_PIC_VERSION;
  p.operation = job.multiScan ? VYX_PIC_MULTISCAN : VYX_PIC_SEQUENTIAL;
  p.bitmap.size = 40;
  p.bitmap.width = job.width;
  p.bitmap.height = job.height;
  p.bitmap.bitCount = job.bits;
  p.topDown = job.topDown;
  p.flags = VYX_PIC_FLAGS | (job.gray ? VYX_PIC_FLAG_GRAY : 0);
  p.rgbFlag = job.keepRgb ? VYX_PIC_KEEP_RGB : 0;
  p.lumFactor = p.chromFactor = job.factor;
  if (job.multiScan) {
    // The block gets a pointer to the script, not a copy; kScript has static storage, so it
    // outlives the later calls. The count of 4 belongs to that script and changes with it.
    p.scanScript = kScript;
    p.scans = 4;
  }
  // The three ramps differ so that swapped channels show in the pixels. An entry is stored blue,
  // green, red: index 3 holds 3, 252, 21, and makeJob() expects red 21, green 252, blue 3.
  for (int i = 0; i < 256; ++i) {
    p.colours[i][0] = static_cast<uint8_t>(i);
    p.colours[i][1] = static_cast<uint8_t>(255 - i);
    p.colours[i][2] = static_cast<uint8_t>(i * 7);
  }
  Bytes out(job.outputRoom);
  p.output = VyxPicQueue{out.data(), out.data(), out.data(), out.data() + out.size()};
  // Moves what lies between front and rear to the stream, then sets both back to the start so the
  // whole queue is free again. Leaving out the reset would send the same bytes twice.
  auto send = [&] {
    r.stream.insert(r.stream.end(), p.output.front, p.output.rear);
    p.output.front = p.output.rear = p.output.start;
  };
  r.init = pegasus(&p, VYX_PIC_INIT);
  r.status = p.status;
  if (r.init != VYX_PIC_DONE) return r;
  // The ring can only be made after VYX_PIC_INIT, because that call writes the size the codec
  // wants into the block.
  Bytes ring(static_cast<size_t>(p.inputSize));
  p.input = VyxPicQueue{ring.data(), ring.data(), ring.data(), ring.data() + ring.size()};
  r.start = pegasus(&p, VYX_PIC_START);
  // A small queue can fill before the codec has asked for a single line. The start is then carried
  // on with VYX_PIC_CONTINUE, not repeated.
  while (r.start == VYX_PIC_OUTPUT_FULL) {
    ++r.fullAnswers;
    send();
    r.start = pegasus(&p, VYX_PIC_CONTINUE);
  }
  r.status = p.status;
  if (r.start != VYX_PIC_INPUT_EMPTY) {
    pegasus(&p, VYX_PIC_END);
    return r;
  }
  // A line is rounded up to whole bytes and not padded further: 37 pixels of 4 bits are 148 bits,
  // so 19 bytes. makeJob() uses the same formula, and the two must stay alike.
  const size_t lineBytes = (static_cast<size_t>(job.width) * job.bits + 7) / 8;
  // SIZE_MAX is kept out of the multiplication, which would wrap. With linesGiven 9 and 20-byte
  // lines the codec gets 180 of the 200 bytes.
  const size_t total = std::min(job.lines.size(), job.linesGiven == SIZE_MAX ? SIZE_MAX : job.linesGiven * lineBytes);
  size_t at = 0;
  bool ended = false;
  for (;;) {
    // Fill the ring again once the codec has taken all of it.
    if (!ended && p.input.front == p.input.rear) {
      p.input.front = p.input.rear = p.input.start;
      const size_t n = std::min(total - at, ring.size());
      std::copy(job.lines.begin() + static_cast<std::ptrdiff_t>(at), job.lines.begin() + static_cast<std::ptrdiff_t>(at + n),
                ring.begin());
      p.input.rear = ring.data() + n;
      at += n;
      if (at == total) {
        // The end is flagged together with the last bytes, before the codec is called for them, so
        // it never runs dry without knowing that nothing follows.
        p.inputFlags = 1;
        ended = true;
      }
    }
    r.last = pegasus(&p, VYX_PIC_CONTINUE);
    if (r.last == VYX_PIC_OUTPUT_FULL) {
      ++r.fullAnswers;
      send();
    } else if (r.last == VYX_PIC_DONE) {
      // The codec can be done with bytes still in the queue; without this last send the end of the
      // stream would be lost.
      send();
      break;
    } else if (r.last == VYX_PIC_ERROR) {
      break;
    } else if (r.last == VYX_PIC_INPUT_EMPTY && ended) {
      break;  // must not happen: the end was flagged
    }
  }
  r.status = p.status;
  pegasus(&p, VYX_PIC_END);
  EXPECT_EQ(p.codec, nullptr);
  return r;
}

// libjpeg's pixels of a stream (gray or RGB); empty when it fails.
Bytes decode(const Bytes& s, int* components, bool* progressive) {
  const oracle::JpegImage d = oracle::JpegDecode(s);
  // On failure the caller's components and progressive keep their earlier values, and the empty
  // pixels make maxDiff() answer 256.
  if (!d.ok) return {};
  *components = d.components;
  *progressive = d.progressive;
  return d.pixels;
}

// Gives values from 20 to 219, rising by 3 a column and 5 a row: x 10, y 4, channel 1 is 30 + 20 +
// 60 = 110, plus 20 makes 130.
uint8_t sample(int32_t x, int32_t y, int k) { return static_cast<uint8_t>((x * 3 + y * 5 + k * 60) % 200 + 20); }

// The job's image and the pixels libjpeg must give back (top line first).
Job makeJob(int32_t w, int32_t h, uint16_t bits, bool gray, Bytes* expected) {
  Job job;
  job.width = w;
  job.height = h;
  job.bits = bits;
  job.gray = gray;
  const size_t lineBytes = (static_cast<size_t>(w) * bits + 7) / 8;
  // The zero fill matters for 4-bit lines, where two pixels are joined into one byte with an or.
  job.lines.assign(lineBytes * static_cast<size_t>(h), 0);
  expected->clear();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* line = job.lines.data() + static_cast<size_t>(y) * lineBytes;
      // Direct pixels lie red first in the line, in the order libjpeg gives them back, unlike the
      // palette entries, which are blue first.
      if (bits == 24) {
        for (int k = 0; k < 3; ++k) expected->push_back(line[3 * x + k] = sample(x, y, k));
      } else if (gray) {
        expected->push_back(line[x] = sample(x, y, 0));
      } else {
        // Indexes change in squares of 4 by 4 pixels: x 9, y 5 gives 2 + 1 = 3.
        const int index = (x / 4 + y / 4) % (bits == 4 ? 16 : 256);
        if (bits == 8) line[x] = static_cast<uint8_t>(index);
        else line[x / 2] |= static_cast<uint8_t>(x % 2 ? index : index << 4);
        expected->push_back(static_cast<uint8_t>(index * 7));  // red
        expected->push_back(static_cast<uint8_t>(255 - index));
        expected->push_back(static_cast<uint8_t>(index));
      }
    }
  return job;
}

int maxDiff(const Bytes& a, const Bytes& b) {
  // A byte difference is at most 255, so 256 fails every tolerance when the sizes differ.
  if (a.size() != b.size()) return 256;
  int most = 0;
  for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
  return most;
}

TEST(RtPicCodec, StreamsDecodeForEveryInputKindAndQueueSize) {
  Codec codec("rtpic");
  ASSERT_NE(codec.pegasus, nullptr);
  const struct {
    int32_t w, h;
    uint16_t bits;
    bool gray, keepRgb, topDown, multiScan;
    size_t room;
  } cases[] = {{40, 30, 8, true, false, true, false, 8192},   {300, 200, 24, false, false, true, false, 100},
               {64, 64, 24, false, true, true, false, 8192},  {50, 41, 8, false, false, true, false, 8192},
               {37, 20, 4, false, false, true, false, 64},    {90, 70, 24, false, false, false, false, 8192},
               {90, 70, 8, true, false, true, true, 8192},    {120, 80, 24, false, false, true, true, 300},
               {1, 1, 8, true, false, true, false, 8192},     {2000, 300, 8, true, false, true, false, 8192}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " bits " << c.bits << (c.topDown ? "" : " bottom first")
                                    << (c.multiScan ? " multi-scan" : "") << " room " << c.room);
    Bytes expected;
    Job job = makeJob(c.w, c.h, c.bits, c.gray, &expected);
    job.keepRgb = c.keepRgb;
    job.topDown = c.topDown;
    job.multiScan = c.multiScan;
    job.outputRoom = c.room;
    // Only the input is turned over. The expected pixels stay top line first, since the decoded
    // picture must come out upright either way.
    if (!c.topDown) {  // the lines arrive bottom first
      const size_t stride = job.lines.size() / static_cast<size_t>(c.h);
      Bytes flipped;
      for (int32_t y = c.h; y-- > 0;)
        flipped.insert(flipped.end(), job.lines.begin() + static_cast<std::ptrdiff_t>(y * stride),
                       job.lines.begin() + static_cast<std::ptrdiff_t>((y + 1) * stride));
      job.lines = flipped;
    }
    const Result r = drive(codec.pegasus, job);
    ASSERT_EQ(r.init, VYX_PIC_DONE);
    ASSERT_EQ(r.start, VYX_PIC_INPUT_EMPTY);
    ASSERT_EQ(r.last, VYX_PIC_DONE) << r.status;
    if (c.room < 1000) {
      EXPECT_GT(r.fullAnswers, 0);
    }
    int components = 0;
    bool progressive = false;
    const Bytes pixels = decode(r.stream, &components, &progressive);
    EXPECT_EQ(components, c.gray ? 1 : 3);
    EXPECT_EQ(progressive, c.multiScan);
    // JPEG loses a little even at factor 1, hence a tolerance instead of equality.
    EXPECT_LE(maxDiff(pixels, expected), 6);
    // JFIF, or Adobe for the RGB kept as RGB.
    ASSERT_GT(r.stream.size(), 20u);
    // Byte 3 ends the first marker after the start of image: FF D8 FF, then E0 for JFIF or EE for
    // Adobe.
    EXPECT_EQ(r.stream[3], c.keepRgb ? 0xEE : 0xE0);
  }
}

// Each case spoils one accepted job. Gray is switched off for 16 bits and 1 bit so that the depth
// alone is the reason, as gray with 4 bits is a refusal of its own.
TEST(RtPicCodec, RefusalsAnswerErrorWithAStatus) {
  Codec codec("rtpic");
  ASSERT_NE(codec.pegasus, nullptr);
  Bytes expected;
  const Job good = makeJob(20, 10, 8, true, &expected);
  const struct {
    const char* name;
    Job job;
    int32_t status;
  } cases[] = {{"16 bits", [&] { Job j = good; j.bits = 16; j.gray = false; return j; }(), VYX_PIC_STATUS_IMAGE},
               {"4-bit gray", [&] { Job j = good; j.bits = 4; return j; }(), VYX_PIC_STATUS_IMAGE},
               {"1 bit", [&] { Job j = good; j.bits = 1; j.gray = false; return j; }(), VYX_PIC_STATUS_IMAGE},
               {"no width", [&] { Job j = good; j.width = 0; return j; }(), VYX_PIC_STATUS_IMAGE},
               {"too few lines", [&] { Job j = good; j.linesGiven = 9; return j; }(), VYX_PIC_STATUS_SHORT}};
  for (const auto& c : cases) {
    const Result r = drive(codec.pegasus, c.job);
    // A bad image must be refused by VYX_PIC_INIT already, missing lines only while feeding. An
    // error at the start call would leave last at 0 and fail the check.
    const int32_t last = r.init != VYX_PIC_DONE ? r.init : r.last;
    EXPECT_EQ(last, VYX_PIC_ERROR) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
  // A block of another version, and a continue before any start.
  VyxPicParams p{};
  p.size = sizeof p;
  p.version = 275;
  EXPECT_EQ(codec.pegasus(&p, VYX_PIC_INIT), VYX_PIC_ERROR);
  EXPECT_EQ(p.status, VYX_PIC_STATUS_BLOCK);
  p = VyxPicParams{};
  // This block is all zero, without size or version, yet the answer is the order status and not
  // the block status. Ending it without a codec still succeeds.
  EXPECT_EQ(codec.pegasus(&p, VYX_PIC_CONTINUE), VYX_PIC_ERROR);
  EXPECT_EQ(p.status, VYX_PIC_STATUS_ORDER);
  EXPECT_EQ(codec.pegasus(&p, VYX_PIC_END), VYX_PIC_DONE);
}

TEST(RtPicCodec, BothModulesCarryTheCodecOnlyRtpicItsInitEntry) {
  Codec rtpic("rtpic.dll"), x20("RTPICX20.DLL");
  ASSERT_NE(rtpic.pegasus, nullptr);
  ASSERT_NE(x20.pegasus, nullptr);
  auto init = reinterpret_cast<VyxPicInitProc>(GetProcAddress(rtpic.module, "VyxPicInit"));
  ASSERT_NE(init, nullptr);
  EXPECT_GE(init(), 0);
  EXPECT_EQ(GetProcAddress(x20.module, "VyxPicInit"), nullptr);
  Bytes expected;
  const Job job = makeJob(33, 21, 24, false, &expected);
  // The streams must match byte for byte, not merely decode to the same pixels.
  EXPECT_EQ(drive(rtpic.pegasus, job).stream, drive(x20.pegasus, job).stream);
}

}  // namespace
