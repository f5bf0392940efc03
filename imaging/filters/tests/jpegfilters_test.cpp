// rastojpg in chains loaded by the runtime, with the codec modules rtpic and
// rtpicx20 behind it; libjpeg decodes what it writes, libtiff writes and
// reads the TIFF-7 files made of its split streams.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "filterchain.h"
#include "vyxtest/oracles.h"
#include "win32/folders.h"
#include "win32/module.h"
#include "win32/path.h"

namespace {

using Bytes = std::vector<uint8_t>;

// --- images --------------------------------------------------------------------

struct Image {
  // Answers describe the raster as the chain is told it: the size goes out as tags 256 and 257,
  // and bits, samples and photometric as 258, 277 and 262, all by runJpeg.
  int32_t width = 0, height = 0;
  int32_t bits = 8, samples = 1, photometric = 1;
  Bytes lines;                // as the chain delivers them, packed
  std::vector<uint16_t> map;  // photometric 3: the TIFF colour map (red, green, blue thirds)
  // Bytes of one packed line, rounded up to a whole byte. A 4-bit palette line of 91 pixels takes
  // 364 bits, so (364 + 7) / 8 = 46 bytes, and the last half byte is padding.
  size_t lineBytes() const { return (static_cast<size_t>(width) * bits * samples + 7) / 8; }
  // The colour (or gray) samples the image stands for, samples() a pixel.
  int channels() const { return photometric == 3 || samples == 3 ? 3 : 1; }
  // Gives the samples a decoded stream is compared with. Gray and RGB lines are those samples
  // already; a palette image is expanded to three bytes a pixel through its map, because the
  // filter writes colour for it and the decoder hands back colour, not indexes.
  Bytes pixels() const {
    if (photometric != 3) return lines;
    Bytes out;
    const size_t third = map.size() / 3;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* line = lines.data() + static_cast<size_t>(y) * lineBytes();
        // With 4 bits the even pixel sits in the high half of the byte and the odd one in the low
        // half, the same packing paletteImage writes. For x = 5 the index is the low half of
        // line[2].
        const int index = bits == 8 ? line[x] : (x % 2 ? line[x / 2] & 0x0F : line[x / 2] >> 4);
        // The map holds all reds, then all greens, then all blues, so one colour's parts lie a
        // third apart: entry 5 of 16 is at 5, 21 and 37. Map values have 16 bits, and the high
        // byte is the 8-bit sample.
        for (size_t k = 0; k < 3; ++k) out.push_back(static_cast<uint8_t>(map[static_cast<size_t>(index) + k * third] >> 8));
      }
    return out;
  }
};

// Smooth pictures (gradients with a few soft shapes), as scanned pages are.
uint8_t smooth(int32_t x, int32_t y, int k) {
  // The waves give at most 60 either way and the ramp runs from -32 to 31, so for coordinates from
  // 0 up the value stays within 36 and 219. The waves shift with k, which makes the colour
  // channels of one pixel differ.
  const double v = 128 + 60 * std::sin((x + 7 * k) / 23.0) * std::cos((y + 3 * k) / 17.0) + (x + y * 2) % 64 - 32;
  return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

// One byte a pixel from smooth() with k = 0, so a line has no padding and pixels() returns the
// lines unchanged.
Image grayImage(int32_t w, int32_t h) {
  Image im{w, h, 8, 1, 1, {}, {}};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) im.lines.push_back(smooth(x, y, 0));
  return im;
}

// Interleaved red, green and blue, three bytes a pixel. The channels use k = 1 to 3, so swapped
// channels in a decoded stream would show as differences.
Image rgbImage(int32_t w, int32_t h) {
  Image im{w, h, 8, 3, 2, {}, {}};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) im.lines.push_back(smooth(x, y, k + 1));
  return im;
}

// A palette image whose map holds `entries` colours (16 for 4 bits: a map
// of 48 values), indexes in blocks so that colours change rarely.
Image paletteImage(int32_t w, int32_t h, int bits, int entries) {
  Image im{w, h, bits, 1, 3, {}, {}};
  im.map.resize(static_cast<size_t>(entries) * 3);
  for (int i = 0; i < entries; ++i) {
    // The 8-bit colour goes into the high byte because pixels() shifts it back down by 8. Entry 1
    // is red 37, green 255 - 11 = 244 and blue 90, so a mix-up of the map's thirds changes the
    // colour visibly.
    im.map[static_cast<size_t>(i)] = static_cast<uint16_t>((i * 37 % 256) << 8);
    im.map[static_cast<size_t>(i + entries)] = static_cast<uint16_t>((255 - i * 11 % 256) << 8);
    im.map[static_cast<size_t>(i + 2 * entries)] = static_cast<uint16_t>((i * 90 % 256) << 8);
  }
  const size_t stride = im.lineBytes();
  // The zero fill matters for 4-bit lines: two pixels share a byte and are put in with OR, which
  // needs clear bits to start from.
  im.lines.assign(stride * static_cast<size_t>(h), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // The index grows by 1 per block of 16 pixels to the right and by 3 per block down, wrapped
      // to the map's size. Pixel (40, 20) is in block 2 across and 1 down, so its index is 2 + 3 =
      // 5 when the map has more than 5 entries.
      const int index = ((x / 16) + (y / 16) * 3) % entries;
      uint8_t* line = im.lines.data() + static_cast<size_t>(y) * stride;
      if (bits == 8) line[x] = static_cast<uint8_t>(index);
      else line[x / 2] |= static_cast<uint8_t>(x % 2 ? index : index << 4);
    }
  return im;
}

// --- reading JPEG ------------------------------------------------------------

struct Decoded {
  // When this is false the other fields keep their zeros and the pixels are empty, so tests assert
  // it before they look at the samples.
  bool ok = false;
  int width = 0, height = 0, components = 0;
  Bytes pixels;
  uint8_t densityUnit = 0;
  uint16_t xDensity = 0, yDensity = 0;
};

// Decodes a stream (after the tables stream, when one is given) as libjpeg
// gives it in RGB or gray.
Decoded decodeJpeg(const Bytes& stream, const Bytes& tables = {}) {
  // An empty tables argument is passed on as a null pointer, which means the stream has to carry
  // its own tables. The split streams of the 7 modes need the 347 bytes given here.
  const oracle::JpegImage image = oracle::JpegDecode(stream, {.tables = tables.empty() ? nullptr : &tables});
  Decoded out;
  out.ok = image.ok;
  if (!image.ok) return out;
  out.width = image.width;
  out.height = image.height;
  out.components = image.components;
  out.densityUnit = static_cast<uint8_t>(image.densityUnit);
  out.xDensity = static_cast<uint16_t>(image.xDensity);
  out.yDensity = static_cast<uint16_t>(image.yDensity);
  out.pixels = image.pixels;
  return out;
}

// The largest difference between two sample arrays (256 when sizes differ).
int maxDifference(const Bytes& a, const Bytes& b) { return oracle::MaxDifference(a, b); }

// The marker codes of a stream in order (entropy-coded data skipped).
std::vector<uint8_t> markers(const Bytes& s) {
  // Walks the stream from segment to segment and collects the byte behind 0xFF. It makes no check
  // that the segments are well formed: a length that runs past the end just ends the walk, with
  // that marker already in the list.
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i + 1 < s.size()) {
    // 0xFF 0x00 is a stuffed data byte and 0xFF 0xFF is fill before a marker, so neither pair
    // names a marker. Stepping by one byte lets the second 0xFF of a fill pair begin the real
    // marker.
    if (s[i] != 0xFF || s[i + 1] == 0x00 || s[i + 1] == 0xFF) {
      ++i;
      continue;
    }
    const uint8_t code = s[i + 1];
    out.push_back(code);
    i += 2;
    // SOI, EOI, TEM and the restart markers have no length field. Reading one for them would take
    // the following marker's bytes as a length and lose the place in the stream.
    const bool alone = code == 0xD8 || code == 0xD9 || code == 0x01 || (code >= 0xD0 && code <= 0xD7);
    if (alone || i + 1 >= s.size()) continue;
    // The length counts its own two bytes, and i stands on the first of them, so adding it lands
    // just behind the segment. FF DB 00 43 has length 67: two bytes of length and 65 of content.
    const size_t length = static_cast<size_t>(s[i] << 8 | s[i + 1]);
    i += length;
    if (code == 0xDA)  // the entropy-coded data up to the next marker
      while (i + 1 < s.size() && !(s[i] == 0xFF && s[i + 1] != 0x00 && (s[i + 1] < 0xD0 || s[i + 1] > 0xD7))) ++i;
  }
  return out;
}
// The segments that belong in tag 347: Huffman tables, arithmetic conditioning, quantization
// tables and also comments (0xFE). Other codes count as part of the image stream; the split tests
// use this as their rule for which side a segment goes to.
bool isTable(uint8_t code) { return code == 0xC4 || code == 0xCC || code == 0xDB || code == 0xFE; }
size_t countOf(const std::vector<uint8_t>& codes, uint8_t code) { return static_cast<size_t>(std::count(codes.begin(), codes.end(), code)); }

// --- running the filter ----------------------------------------------------------

struct JpegRun {
  // What the data start and the zone's end answered. The answers to the messages in between are
  // kept one by one in dataAnswers, so a test can tell at which step an error came up.
  int32_t start = 0, end = 0;
  std::vector<int32_t> dataAnswers;
  Bytes stream;
  Sink sink;
};

struct Options {
  int32_t lum = -1, chrom = -1;  // 4993, 4994 when not -1
  // Numerator and denominator, sent as the rationals 282 and 283. A denominator of 0 is allowed
  // here and is used by the density test.
  int32_t xres[2] = {300, 1}, yres[2] = {300, 1};
  std::vector<size_t> cuts = {1, 13, 700, 5};  // message sizes, in turn (the last repeats)
  // Sent as tag 259. With 1 the lines are raster data; the split test sets 6 and puts a finished
  // JPEG stream in place of the lines.
  int32_t inputCompression = 1;
};

// Sends the image through a chain in messages of the sizes the options give.
JpegRun runJpeg(const char* chain, const Image& im, const Options& o = {}) {
  JpegRun run;
  // Built before the chain and therefore destroyed after it, so the scope covers the chain's whole
  // life, its teardown included.
  SinkScope scope(run.sink);
  FilterChain c(chain);
  EXPECT_TRUE(c.ok());
  EXPECT_EQ(c.openZone(), 0);
  // The tags go in after the zone is open and before the data start, so the filter knows size,
  // depth, photometric and factors by the time the first line arrives.
  c.setLong(256, im.width);
  c.setLong(257, im.height);
  c.setLong(258, im.bits);
  c.setLong(277, im.samples);
  c.setLong(262, im.photometric);
  c.setLong(259, o.inputCompression);
  c.toZone(VYX_TAG_SET_RATIONAL, 282, reinterpret_cast<intptr_t>(o.xres));
  c.toZone(VYX_TAG_SET_RATIONAL, 283, reinterpret_cast<intptr_t>(o.yres));
  // The call packs the number of map values into the upper 16 bits and the tag into the lower
  // ones: 48 values for tag 320 make 0x00300140. Images without a map skip it.
  if (!im.map.empty())
    c.toZone(VYX_TAG_SET_SHORT_ARRAY, static_cast<intptr_t>(im.map.size() << 16 | 320),
             reinterpret_cast<intptr_t>(im.map.data()));
  // -1 sends nothing and leaves the chain's own factor in force. The value 0 is sent, since it is
  // a factor of its own.
  if (o.lum >= 0) c.setLong(4993, o.lum);
  if (o.chrom >= 0) c.setLong(4994, o.chrom);
  run.start = c.toZone(VYX_DRV_SDATA, 0, 0);
  size_t at = 0, turn = 0;
  while (at < im.lines.size()) {
    // A message takes the size for its turn, the last size from then on, and never more than what
    // is left. For the 153 bytes of a 17x9 gray image the default cuts give messages of 1, 13 and
    // 139 bytes. The cuts need at least one entry, and the last must not be 0 or the loop would
    // stand still.
    const size_t n = std::min(o.cuts[std::min(turn, o.cuts.size() - 1)], im.lines.size() - at);
    run.dataAnswers.push_back(c.data(im.lines.data() + at, n));
    at += n;
    ++turn;
  }
  // The zone is closed before the sink's bytes are copied, because the codec finishes the stream
  // at the zone's end and what it writes there belongs to the result.
  run.end = c.closeZone();
  run.stream.assign(run.sink.data.begin(), run.sink.data.end());
  return run;
}

// Returns the first byte array announced for tag 347, or an empty one when none came, as with a
// plain stream or a zone without data.
Bytes tablesOf(const Sink& sink) {
  for (const auto& [tag, bytes] : sink.byteArrays)
    if (tag == 347) return bytes;
  return {};
}

// An empty list also gives true, so a test that depends on messages having been sent has to check
// that separately.
bool allZero(const std::vector<int32_t>& answers) {
  return std::all_of(answers.begin(), answers.end(), [](int32_t r) { return r == 0; });
}

// The start value -999 is one no test expects, so a chain that leaves the variable unwritten fails
// the comparison instead of passing by chance.
int32_t chainLong(FilterChain& c, uint16_t tag) {
  int32_t v = -999;
  c.toZone(VYX_TAG_GET_LONG, tag, reinterpret_cast<intptr_t>(&v));
  return v;
}

// --- plain streams ---------------------------------------------------------------

TEST(RasToJpeg, LibjpegDecodesEveryInputWithinTheBound) {
  // Fine tables (factors 1): every sample within 6 of the input; lines cut
  // into messages of 1, 13, 700 and 5 bytes, and of 3 lines and a bit.
  const struct {
    const char* name;
    Image image;
  } cases[] = {{"gray 17x9", grayImage(17, 9)},           {"gray 640x37", grayImage(640, 37)},
               {"rgb 33x20", rgbImage(33, 20)},            {"rgb 301x64", rgbImage(301, 64)},
               {"palette8 100x40", paletteImage(100, 40, 8, 256)}, {"palette8 small map", paletteImage(65, 33, 8, 20)},
               {"palette4 48 values", paletteImage(91, 30, 4, 16)}};
  for (const auto& c : cases)
    for (bool wholeLines : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (wholeLines ? " big messages" : " small messages"));
      Options o;
      o.lum = o.chrom = 1;
      // Three lines and one byte make the cuts drift through the lines. At 17 gray bytes a line
      // the messages are 52, 52 and 49 bytes, so the second starts one byte into the fourth line.
      if (wholeLines) o.cuts = {c.image.lineBytes() * 3 + 1};
      const JpegRun run = runJpeg("RASTOJPG", c.image, o);
      EXPECT_EQ(run.start, 0);
      EXPECT_TRUE(allZero(run.dataAnswers));
      EXPECT_EQ(run.end, 0);
      // The sink's list holds 6 alone although runJpeg sends 1 upstream, so the input's
      // Compression does not get through.
      EXPECT_EQ(run.sink.values(259), (std::vector<int32_t>{6}));
      const Decoded d = decodeJpeg(run.stream);
      ASSERT_TRUE(d.ok);
      EXPECT_EQ(d.width, c.image.width);
      EXPECT_EQ(d.height, c.image.height);
      EXPECT_EQ(d.components, c.image.channels());
      EXPECT_LE(maxDifference(d.pixels, c.image.pixels()), 6);
      // The JFIF density is the resolution in dots per inch.
      EXPECT_EQ(d.densityUnit, 1);
      EXPECT_EQ(d.xDensity, 300);
      EXPECT_EQ(d.yDensity, 300);
    }
}

// A PNM file's width, height and samples (P5 or P6, maxval 255).
struct Pnm {
  // A channel count of 0 stands for a file that could not be read. The callers compare it with the
  // image's 1 or 3, so a failed read fails the test without an error path of its own.
  int width = 0, height = 0, channels = 0;
  Bytes samples;
};
Pnm readPnm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Pnm pnm;
  in >> magic >> pnm.width >> pnm.height >> maxval;
  // Takes the single whitespace byte that ends the header. The samples begin right behind it;
  // skipping more could swallow samples whose values look like whitespace, skipping none would
  // shift them all by one.
  in.get();
  pnm.channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
  pnm.samples.resize(static_cast<size_t>(pnm.width) * pnm.height * pnm.channels);
  in.read(reinterpret_cast<char*>(pnm.samples.data()), static_cast<std::streamsize>(pnm.samples.size()));
  // A missing or short file leaves the stream in a failed state, which is caught here together
  // with any maxval other than 255.
  if (!in || maxval != 255) pnm.channels = 0;
  return pnm;
}

TEST(RasToJpeg, DjpegAndImageMagickReadTheStream) {
  const Image gray = grayImage(123, 45), rgb = rgbImage(77, 51), palette = paletteImage(60, 30, 4, 16);
  int n = 0;
  for (const auto& [chain, im] : {std::pair{"RASTOJPG", &gray}, std::pair{"RASTOJPG", &rgb},
                                  std::pair{"RASTOJPG,P", &rgb}, std::pair{"RASTOJPG", &palette}}) {
    SCOPED_TRACE(testing::Message() << chain << " case " << n);
    Options o;
    o.lum = o.chrom = 1;
    const Bytes stream = runJpeg(chain, *im, o).stream;
    // The process id keeps test processes that run side by side apart, and n keeps the cases of
    // this test apart, as they share one temporary directory.
    const std::string base = testing::TempDir() + "/rastojpg-" + std::to_string(getpid()) + "-" + std::to_string(n++);
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the tools open it.
    std::ofstream(base + ".jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    // convert picks its output format by this extension, so colour has to be named .ppm and gray
    // .pgm for readPnm to meet P6 or P5.
    const std::string kind = im->channels() == 3 ? ".ppm" : ".pgm";
    for (const std::string& command : {"djpeg -pnm -outfile " + base + "-djpeg" + kind + " " + base + ".jpg",
                                       "/usr/bin/convert " + base + ".jpg " + base + "-magick" + kind}) {
      ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
    }
    for (const char* tool : {"-djpeg", "-magick"}) {
      const Pnm pnm = readPnm(base + tool + kind);
      EXPECT_EQ(pnm.width, im->width) << tool;
      EXPECT_EQ(pnm.height, im->height) << tool;
      EXPECT_EQ(pnm.channels, im->channels()) << tool;
      EXPECT_LE(maxDifference(pnm.samples, im->pixels()), 6) << tool;
      std::remove((base + tool + kind).c_str());
    }
    std::remove((base + ".jpg").c_str());
  }
}

TEST(RasToJpeg, DensityFollowsTheResolutionAndSkipsAZeroDenominator) {
  const Image im = grayImage(64, 64);
  Options o;
  // The density is the quotient of each pair: 600 / 2 = 300 across and 1200 / 5 = 240 down.
  // Different values for the two directions would reveal an exchange of them.
  o.xres[0] = 600;
  o.xres[1] = 2;
  o.yres[0] = 1200;
  o.yres[1] = 5;
  Decoded d = decodeJpeg(runJpeg("RASTOJPG", im, o).stream);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.densityUnit, 1);
  EXPECT_EQ(d.xDensity, 300);
  EXPECT_EQ(d.yDensity, 240);
  // 300/0: the codec's own APP0 stays (no unit, 1:1), and nothing fails.
  o.xres[0] = 300;
  o.xres[1] = 0;
  const JpegRun run = runJpeg("RASTOJPG", im, o);
  EXPECT_EQ(run.end, 0);
  EXPECT_TRUE(allZero(run.dataAnswers));
  d = decodeJpeg(run.stream);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.densityUnit, 0);
  EXPECT_EQ(d.xDensity, 1);
  EXPECT_EQ(d.yDensity, 1);
}

TEST(RasToJpeg, DefaultFactorsStayClose) {
  const Image gray = grayImage(200, 150), rgb = rgbImage(200, 150);
  for (const Image* im : {&gray, &rgb}) {
    // The default options send neither 4993 nor 4994, so the declared factors 26 and 32 apply.
    // They are coarser than the 1 used elsewhere, and the bound is on the mean difference rather
    // than on the single worst sample.
    const JpegRun run = runJpeg("RASTOJPG", *im);
    const Decoded d = decodeJpeg(run.stream);
    ASSERT_TRUE(d.ok);
    const Bytes expected = im->pixels();
    double sum = 0;
    for (size_t i = 0; i < expected.size(); ++i) sum += std::abs(d.pixels[i] - expected[i]);
    EXPECT_LT(sum / static_cast<double>(expected.size()), 3.0);
  }
}

TEST(RasToJpeg, LargerFactorsNeverGiveLargerOutput) {
  const Image im = rgbImage(256, 128);
  // The largest size_t lets the first factor pass whatever its size. After that a stream is
  // compared with the one of the next smaller factor, and equal sizes are accepted.
  size_t before = SIZE_MAX;
  for (int32_t factor : {1, 10, 26, 60, 120, 255}) {
    Options o;
    o.lum = o.chrom = factor;
    const size_t size = runJpeg("RASTOJPG", im, o).stream.size();
    EXPECT_LE(size, before) << factor;
    before = size;
  }
}

TEST(RasToJpeg, FactorRuleSetsLuminanceAndChrominance) {
  const struct {
    // The expected values fit 26 + 1.3 f and 32 + 1.6 f with the fraction of the product dropped
    // and the result held to 0..255. For f = -7 that is 26 - 9 = 17 and 32 - 11 = 21; for 150 it
    // is 221 and 304, cut to 255; for -30 both fall below 0 and become 0.
    int32_t f, lum, chrom;
  } cases[] = {{150, 221, 255}, {-30, 0, 0}, {0, 26, 32}, {10, 39, 48}, {-7, 17, 21}, {5, 32, 40}};
  for (const auto& c : cases) {
    Sink sink;
    SinkScope scope(sink);
    FilterChain chain("RASTOJPG");
    ASSERT_EQ(chain.openZone(), 0);
    chain.setLong(4992, c.f);
    EXPECT_EQ(sink.values(4993), (std::vector<int32_t>{c.lum})) << c.f;
    EXPECT_EQ(sink.values(4994), (std::vector<int32_t>{c.chrom})) << c.f;
    EXPECT_EQ(sink.values(4992), (std::vector<int32_t>{c.f}));  // passes unchanged
    EXPECT_EQ(chainLong(chain, 4993), c.lum);
    chain.closeZone();
  }
}

TEST(RasToJpeg, DeclarationsAndTheRangeOfTheCompressionFactor) {
  Sink sink;
  SinkScope scope(sink);
  FilterChain chain("RASTOJPG");
  ASSERT_EQ(chain.openZone(), 0);
  const struct {
    uint16_t tag;
    int32_t value;
  } values[] = {{259, 6}, {1793, 0}, {1794, 0}, {4992, 0}, {4993, 26}, {4994, 32}, {4995, 0},
                {256, 2560}, {257, 3200}, {258, 8}, {277, 3}, {284, 1}, {262, 120}};
  // Asked before anything is set from upstream, so the answers are the values the filter declares
  // when the zone opens.
  for (const auto& v : values) EXPECT_EQ(chainLong(chain, v.tag), v.value) << v.tag;
  int32_t resolution[2] = {0, 0};
  chain.toZone(VYX_TAG_GET_RATIONAL, 282, reinterpret_cast<intptr_t>(resolution));
  EXPECT_EQ(resolution[0], 300);
  EXPECT_EQ(resolution[1], 1);
  const struct {
    uint16_t position;
    int32_t value;
  } range[] = {{VYX_CHOICE_FIRST, -10}, {VYX_CHOICE_LAST, 10}, {VYX_CHOICE_STEP, 1}};
  for (const auto& r : range) {
    int32_t v = 0;
    EXPECT_GE(chain.toZone(VYX_CHOICE_GET_LONG, VyxTagParam(4992, r.position), reinterpret_cast<intptr_t>(&v)), 0);
    EXPECT_EQ(v, r.value);
  }
  uint16_t count = 0;
  chain.toZone(VYX_CHOICE_GET_COUNT, 4992, reinterpret_cast<intptr_t>(&count));
  // From -10 to 10 in steps of 1 there are 21 choices, 0 included.
  EXPECT_EQ(count, 21);
  // Starts at -1 so that a length of 0 can be told from no answer at all. The tables have no
  // length yet, since no data has been encoded.
  int32_t length = -1;
  chain.toZone(VYX_TAG_GET_LENGTH, 347, reinterpret_cast<intptr_t>(&length));
  EXPECT_EQ(length, 0);
  chain.closeZone();
}

TEST(RasToJpeg, SettingsFileGivesTheFactors) {
  char folder[MAX_PATH] = {};
  GetWindowsDirectoryA(folder, sizeof folder);
  const std::string path = win32::hostPath(std::string(folder) + "\\VYXTOOLS.INI");
  std::ofstream(path) << "[RAS2JPG]\r\nCompressionFactor=10\r\nLumFactor=5\r\nChromFactor=6\r\nSubSampling=2\r\n";
  // Removed at the end: the module reads the file each time a chain loads it,
  // so a file left behind would set the factors of the tests after this one.
  struct Removed {
    std::string path;
    // Also runs when an ASSERT leaves the test early. The object is declared before the chain, so
    // the file goes away after the chain has been destroyed.
    ~Removed() { std::filesystem::remove(path); }
  } removed{path};
  Sink sink;
  SinkScope scope(sink);
  FilterChain chain("RASTOJPG");
  ASSERT_EQ(chain.openZone(), 0);
  // A compression factor replaces the two others by the factor rule.
  EXPECT_EQ(chainLong(chain, 4992), 10);
  // 39 and 48 are what factor 10 gives by the rule; the 5 and 6 the file names for the two factors
  // do not come through.
  EXPECT_EQ(chainLong(chain, 4993), 39);
  EXPECT_EQ(chainLong(chain, 4994), 48);
  EXPECT_EQ(chainLong(chain, 4995), 2);
  chain.closeZone();
}

TEST(RasToJpeg, MultiScanStreamHoldsTheScript) {
  // Colour: the DC scan of all components and the AC scan of each; gray: the
  // DC and the AC scan of its one component.
  const Image rgb = rgbImage(120, 90), gray = grayImage(70, 50);
  for (const auto& [im, scans] : {std::pair{&rgb, 4u}, std::pair{&gray, 2u}}) {
    Options o;
    o.lum = o.chrom = 1;
    const JpegRun run = runJpeg("RASTOJPG,P", *im, o);
    EXPECT_EQ(run.end, 0);
    EXPECT_EQ(run.sink.values(259), (std::vector<int32_t>{50015}));
    const auto codes = markers(run.stream);
    // Counting 0xDA works because markers() skips the entropy-coded data. Colour has one DC scan
    // and three AC scans, which makes 4; gray has one of each, which makes 2.
    EXPECT_EQ(countOf(codes, 0xDA), scans);
    EXPECT_EQ(countOf(codes, 0xC2), 1u);  // a progressive frame
    const Decoded d = decodeJpeg(run.stream);
    ASSERT_TRUE(d.ok);
    EXPECT_LE(maxDifference(d.pixels, im->pixels()), 6);
  }
}

TEST(RasToJpeg, ArgumentsGiveTheirCompression) {
  const struct {
    const char* chain;
    // W and P count only when they are the whole argument: WX and PP give 6 just like the unknown
    // Q. A leading 7 is enough for Compression 7, so 7R and 7X keep it. The flags are read back
    // through tags 1793 and 1794.
    int32_t compression, multiScan, wang;
  } cases[] = {{"RASTOJPG", 6, 0, 0},     {"RASTOJPG,W", 50014, 0, 1}, {"RASTOJPG,P", 50015, 1, 0},
               {"RASTOJPG,WX", 6, 0, 0},  {"RASTOJPG,PP", 6, 0, 0},    {"RASTOJPG,7", 7, 0, 0},
               {"RASTOJPG,7R", 7, 0, 0},  {"RASTOJPG,7X", 7, 0, 0},
               {"RASTOJPG,Q", 6, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chain);
    Sink sink;
    SinkScope scope(sink);
    FilterChain chain(c.chain);
    ASSERT_EQ(chain.openZone(), 0);
    EXPECT_EQ(chainLong(chain, 259), c.compression);
    EXPECT_EQ(chainLong(chain, 1793), c.multiScan);
    EXPECT_EQ(chainLong(chain, 1794), c.wang);
    // A Compression set from upstream is answered with the output code.
    chain.setLong(259, 1);
    EXPECT_EQ(sink.values(259), (std::vector<int32_t>{c.compression}));
    chain.closeZone();
  }
}

TEST(RasToJpeg, PhotometricRewrittenOnlyInStreamMode7) {
  const struct {
    const char* chain;
    // Mode 7 turns RGB (2) and palette (3) into YCbCr (6) and leaves the two gray values alone. 7R
    // keeps 2 because its stream stays RGB, and 7X behaves like plain 7.
    int32_t in, out;
  } cases[] = {{"RASTOJPG,7", 0, 0},  {"RASTOJPG,7", 1, 1},  {"RASTOJPG,7", 2, 6}, {"RASTOJPG,7", 3, 6},
               {"RASTOJPG,7R", 2, 2}, {"RASTOJPG,7R", 1, 1}, {"RASTOJPG", 2, 2},   {"RASTOJPG,W", 2, 2},
               {"RASTOJPG,7X", 2, 6}};
  for (const auto& c : cases) {
    Sink sink;
    SinkScope scope(sink);
    FilterChain chain(c.chain);
    ASSERT_EQ(chain.openZone(), 0);
    chain.setLong(262, c.in);
    // The leading 120 is the value declared when the zone opens; the second is the filter's answer
    // to the one set here.
    EXPECT_EQ(sink.values(262), (std::vector<int32_t>{120, c.out})) << c.chain << " " << c.in;
    chain.closeZone();
  }
}

TEST(RasToJpeg, SizesAbove65535AreRefused) {
  Sink sink;
  SinkScope scope(sink);
  FilterChain chain("RASTOJPG");
  ASSERT_EQ(chain.openZone(), 0);
  EXPECT_EQ(chain.setLong(256, 65535), 0);
  EXPECT_EQ(chain.setLong(257, 65535), 0);
  for (const auto& [tag, code] : {std::pair{256, -4704}, std::pair{257, -4705}}) {
    // A JPEG frame header stores width and height in 16 bits, so 65535 is the last size that fits
    // and 65536 the first one refused, with a code of its own for each direction.
    const int32_t r = chain.setLong(static_cast<uint16_t>(tag), 65536);
    EXPECT_EQ(VyxPlainError(r), code);
    EXPECT_NE(VyxErrorBase(r), 0);
  }
  // The list shows the declared 2560 and the accepted 65535. The refused 65536 was not passed
  // downstream.
  EXPECT_EQ(sink.values(256), (std::vector<int32_t>{2560, 65535}));
  chain.closeZone();
}

TEST(RasToJpeg, EmptyZoneRunsNoFinishAndAnnouncesNothing) {
  Sink sink;
  SinkScope scope(sink);
  FilterChain chain("RASTOJPG,7");
  ASSERT_EQ(chain.openZone(), 0);
  chain.setLong(256, 40);
  chain.setLong(257, 40);
  EXPECT_EQ(chain.toZone(VYX_DRV_SDATA, 0, 0), 0);
  // A message of no bytes with a null pointer is accepted and does not count as image data, so the
  // zone's end has nothing to finish and answers 0.
  EXPECT_EQ(chain.data(nullptr, 0), 0);
  EXPECT_EQ(chain.closeZone(), 0);
  EXPECT_TRUE(sink.data.empty());
  EXPECT_TRUE(sink.byteArrays.empty());
  EXPECT_TRUE(std::none_of(sink.lengths.begin(), sink.lengths.end(), [](const auto& l) { return l.first == 347; }));
}

TEST(RasToJpeg, ColourMapOfAnyLengthFillsItsEntries) {
  // Small maps take green and blue from the map's thirds: every pixel's
  // colour is its entry's.
  for (const auto& [bits, entries] : {std::pair{4, 16}, std::pair{8, 3}, std::pair{8, 100}, std::pair{8, 256}}) {
    SCOPED_TRACE(entries);
    // The thirds move with the map's length: with 3 entries green starts at value 3 and blue at 6,
    // with 100 entries at 100 and 200. Offsets fixed for a full map of 256 would give wrong
    // colours for the small ones.
    const Image im = paletteImage(48, 32, bits, entries);
    Options o;
    o.lum = o.chrom = 1;
    const Decoded d = decodeJpeg(runJpeg("RASTOJPG", im, o).stream);
    ASSERT_TRUE(d.ok);
    EXPECT_LE(maxDifference(d.pixels, im.pixels()), 6);
  }
}

TEST(RasToJpeg, CodecRefusalsBecomeCompressionErrors) {
  // A depth the codec does not take fails the first data message (-4703).
  Image deep = grayImage(20, 10);
  deep.bits = 16;
  // At 16 bits a line of 20 pixels has 40 bytes, so the data grows from 200 to 400 bytes. The
  // message sizes then agree with the tags, and the depth is what gets refused.
  deep.lines.resize(deep.lineBytes() * 10);
  const JpegRun run = runJpeg("RASTOJPG", deep);
  ASSERT_FALSE(run.dataAnswers.empty());
  EXPECT_EQ(VyxPlainError(run.dataAnswers.front()), -4703);
  EXPECT_NE(VyxErrorBase(run.dataAnswers.front()), 0);
  // Fewer lines than the image's length: the zone's end fails (-4702) and
  // nothing of the broken stream is announced.
  Image short_ = grayImage(20, 10);
  // Seven of the ten announced lines. The data message itself still answers 0, because the
  // shortage can be known only when the zone ends.
  short_.lines.resize(short_.lineBytes() * 7);
  Sink sink;
  {
    SinkScope scope(sink);
    FilterChain c("RASTOJPG,7");
    ASSERT_EQ(c.openZone(), 0);
    c.setLong(256, 20);
    c.setLong(257, 10);
    c.setLong(262, 1);
    c.setLong(277, 1);
    ASSERT_EQ(c.toZone(VYX_DRV_SDATA, 0, 0), 0);
    EXPECT_EQ(c.data(short_.lines.data(), short_.lines.size()), 0);
    const int32_t end = c.closeZone();
    EXPECT_EQ(VyxPlainError(end), -4702);
  }
  EXPECT_TRUE(sink.byteArrays.empty());
}

// --- TIFF-7 ------------------------------------------------------------------------

struct TiffResult {
  // True only if libtiff returned exactly width x height x channels bytes.
  bool ok = false;
  Bytes pixels;
};

// Writes a TIFF with the split streams (347, the image stream as its one
// strip, the photometric and 530 as announced), reads it back with libtiff.
TiffResult tiffRoundTrip(const Image& im, const JpegRun& run, int32_t photometric, const std::string& name) {
  TiffResult out;
  const std::string path = testing::TempDir() + "/rastojpg-" + std::to_string(getpid()) + "-" + name + ".tif";
  oracle::TiffWritePage page;
  page.width = static_cast<uint32_t>(im.width);
  page.length = static_cast<uint32_t>(im.height);
  // The JPEG stream holds 8-bit samples even for a 4-bit palette image, and channels() gives 3 for
  // a palette, so the page describes the stream and not the raster that went in.
  page.bits = 8;
  page.samples = static_cast<uint16_t>(im.channels());
  page.planar = 1;  // contiguous
  page.compression = oracle::kJpeg;
  page.photometric = static_cast<uint16_t>(photometric);
  page.jpegTables = tablesOf(run.sink);
  std::vector<int32_t> ratios;
  // Gathers the two subsampling ratios from the separate settings of tag 530 in the order they
  // were sent, leaving out zeros. They are used only for a YCbCr page and only when there are
  // exactly two.
  for (const auto& tag : run.sink.tags)
    if (tag.code == VYX_TAG_SET_LONG && tag.tag == 530 && VyxLong(tag.value) != 0) ratios.push_back(VyxLong(tag.value));
  if (photometric == oracle::kYCbCr && ratios.size() == 2) {
    page.ycbcrSubsampling[0] = static_cast<uint16_t>(ratios[0]);
    page.ycbcrSubsampling[1] = static_cast<uint16_t>(ratios[1]);
  }
  page.rawStrips = {run.stream};
  if (!oracle::WriteTiff(path, {page})) return out;
  // With jpegAsRgb the samples of a YCbCr page come back as RGB, which lets the callers compare
  // them with pixels() directly.
  const std::vector<oracle::TiffPage> read = oracle::ReadTiff(path, {.jpegAsRgb = true});
  std::remove(path.c_str());
  if (read.empty()) return out;
  const size_t size = static_cast<size_t>(im.width) * im.height * im.channels();
  out.pixels = read[0].strips.empty() ? Bytes{} : read[0].strips[0];
  out.ok = out.pixels.size() == size;
  // Brings the buffer to the expected size even when ok is false, so indexing by that size stays
  // within it. A caller has to look at ok to know whether the samples are real.
  out.pixels.resize(size);
  return out;
}

TEST(RasToJpeg, Tiff7StreamsMakeATiffThatLibtiffReads) {
  const struct {
    const char* chain;
    Image image;
    int32_t photometric;
  } cases[] = {{"RASTOJPG,7", rgbImage(90, 70), 6},    {"RASTOJPG,7R", rgbImage(64, 33), 2},
               {"RASTOJPG,7", grayImage(100, 50), 1},  {"RASTOJPG,7", paletteImage(40, 40, 8, 30), 6},
               {"RASTOJPG,7R", paletteImage(33, 17, 4, 16), 2}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.chain << " case " << n);
    Options o;
    o.lum = o.chrom = 1;
    const JpegRun run = runJpeg(c.chain, c.image, o);
    EXPECT_EQ(run.end, 0);
    EXPECT_EQ(run.sink.values(259), (std::vector<int32_t>{7}));
    EXPECT_EQ(run.sink.values(262).back(), c.photometric);
    // 347: SOI, table segments only, EOI.
    const Bytes tables = tablesOf(run.sink);
    // SOI and EOI alone take 4 bytes, so 5 or more means there is something between them; the
    // marker count of at least 3 below then asks for a real segment.
    ASSERT_GE(tables.size(), 5u);
    const auto tableCodes = markers(tables);
    ASSERT_GE(tableCodes.size(), 3u);
    EXPECT_EQ(tableCodes.front(), 0xD8);
    EXPECT_EQ(tableCodes.back(), 0xD9);
    for (size_t i = 1; i + 1 < tableCodes.size(); ++i) EXPECT_TRUE(isTable(tableCodes[i])) << int(tableCodes[i]);
    // markers() would not notice bytes after the last marker, so the end of the array is checked
    // directly.
    EXPECT_EQ(tables[tables.size() - 2], 0xFF);
    EXPECT_EQ(tables.back(), 0xD9);
    // The image stream: SOI, no table segment.
    const auto imageCodes = markers(run.stream);
    ASSERT_FALSE(imageCodes.empty());
    EXPECT_EQ(imageCodes.front(), 0xD8);
    EXPECT_EQ(imageCodes.back(), 0xD9);
    EXPECT_TRUE(std::none_of(imageCodes.begin(), imageCodes.end(), isTable));
    // 530 only for the YCbCr stream: 1, 1 (no subsampling).
    std::vector<int32_t> ratios;
    for (const auto& tag : run.sink.tags)
      if (tag.code == VYX_TAG_SET_LONG && tag.tag == 530 && tag.index < 2 && VyxLong(tag.value)) ratios.push_back(VyxLong(tag.value));
    if (c.photometric == 6) {
      EXPECT_EQ(ratios, (std::vector<int32_t>{1, 1}));
    }
    const TiffResult t = tiffRoundTrip(c.image, run, c.photometric, std::to_string(n++));
    ASSERT_TRUE(t.ok);
    EXPECT_LE(maxDifference(t.pixels, c.image.pixels()), 6);
    // libjpeg reads the image stream after the tables too.
    const Decoded d = decodeJpeg(run.stream, tables);
    ASSERT_TRUE(d.ok);
  }
}

TEST(RasToJpeg, SubsampledStreamAnnouncesItsRatios) {
  Options o;
  o.lum = o.chrom = 1;
  Sink sink;
  SinkScope scope(sink);
  const Image im = rgbImage(64, 48);
  JpegRun run;
  {
    FilterChain c("RASTOJPG,7");
    ASSERT_EQ(c.openZone(), 0);
    for (const auto& [tag, v] : {std::pair{256, 64}, std::pair{257, 48}, std::pair{258, 8}, std::pair{277, 3},
                                 std::pair{262, 2}, std::pair{4995, 2}})
      c.setLong(static_cast<uint16_t>(tag), v);
    ASSERT_EQ(c.toZone(VYX_DRV_SDATA, 0, 0), 0);
    ASSERT_EQ(c.data(im.lines.data(), im.lines.size()), 0);
    ASSERT_EQ(c.closeZone(), 0);
  }
  std::vector<int32_t> ratios;
  for (const auto& tag : sink.tags)
    if (tag.code == VYX_TAG_SET_LONG && tag.tag == 530 && VyxLong(tag.value)) ratios.push_back(VyxLong(tag.value));
  EXPECT_EQ(ratios, (std::vector<int32_t>{2, 2}));
  // tiffRoundTrip takes the tables and the 530 values from run.sink and the strip from run.stream.
  // This test drives the chain itself, so it fills both by hand.
  run.sink = sink;
  run.stream.assign(sink.data.begin(), sink.data.end());
  const TiffResult t = tiffRoundTrip(im, run, 6, "sub");
  ASSERT_TRUE(t.ok);
  double sum = 0;
  const Bytes expected = im.pixels();
  for (size_t i = 0; i < expected.size(); ++i) sum += std::abs(t.pixels[i] - expected[i]);
  // One chroma sample now serves 2 x 2 pixels, so single samples may be further off than in the
  // other tests; the mean over the image is what is held below 4.
  EXPECT_LT(sum / static_cast<double>(expected.size()), 4.0);
}

// A JPEG stream libjpeg writes of an image.
Bytes libjpegStream(const Image& im) {
  // Copies exactly height lines of lineBytes() each, so the image must hold at least that many
  // bytes.
  Bytes lines(im.lines.begin(), im.lines.begin() + static_cast<ptrdiff_t>(im.lineBytes() * im.height));
  return oracle::JpegEncode(lines, im.width, im.height, im.samples);
}

TEST(RasToJpeg, JpegInputIsOnlySplit) {
  const Image im = rgbImage(80, 60);
  const Bytes jpeg = libjpegStream(im);
  Image input = im;
  input.lines = jpeg;  // the stream itself goes in as data
  Options o;
  o.inputCompression = 6;
  o.cuts = {100, 7, 3000};
  const JpegRun run = runJpeg("RASTOJPG,7", input, o);
  EXPECT_EQ(run.end, 0);
  EXPECT_TRUE(allZero(run.dataAnswers));
  EXPECT_EQ(run.sink.values(259), (std::vector<int32_t>{7}));
  // The segments of the input, each to its side; after SOS the rest (the
  // entropy-coded data and EOI) as it was.
  const Bytes tables = tablesOf(run.sink);
  const auto in = markers(jpeg), image = markers(run.stream), table = markers(tables);
  std::vector<uint8_t> expectImage, expectTables{0xD8};
  // SOI and EOI of the input are not table codes and stay with the image, which is why the table
  // list is given its own pair. Input codes D8 E0 DB C0 C4 DA D9 would give D8 E0 C0 DA D9 for the
  // image and D8 DB C4 D9 for the tables.
  for (uint8_t code : in) (isTable(code) ? expectTables : expectImage).push_back(code);
  expectTables.push_back(0xD9);
  EXPECT_EQ(image, expectImage);
  EXPECT_EQ(table, expectTables);
  const Decoded split = decodeJpeg(run.stream, tables), whole = decodeJpeg(jpeg);
  ASSERT_TRUE(split.ok);
  ASSERT_TRUE(whole.ok);
  // The pixels have to be equal, not just close: the coefficients are moved and not encoded again,
  // so no loss can come in.
  EXPECT_EQ(split.pixels, whole.pixels);
}

// --- the codec library -------------------------------------------------------------

TEST(RasToJpeg, WithoutRtpicTheFilterUsesRtpicx20) {
  win32::hideModule("rtpic");
  Sink sink;
  SinkScope scope(sink);
  const Image im = grayImage(50, 30);
  {
    FilterChain c("RASTOJPG");
    ASSERT_EQ(c.openZone(), 0);
    c.setLong(256, im.width);
    c.setLong(257, im.height);
    c.setLong(258, 8);
    c.setLong(277, 1);
    c.setLong(262, 1);
    ASSERT_EQ(c.toZone(VYX_DRV_SDATA, 0, 0), 0);
    // The zone holds the codec from its data start to its end.
    EXPECT_NE(GetModuleHandleA("rtpicx20"), nullptr);
    EXPECT_EQ(GetModuleHandleA("rtpic"), nullptr);
    ASSERT_EQ(c.data(im.lines.data(), im.lines.size()), 0);
    ASSERT_EQ(c.closeZone(), 0);
    // The chain still exists at this point, so it is the zone's end and not the chain's
    // destruction that lets go of the codec.
    EXPECT_EQ(GetModuleHandleA("rtpicx20"), nullptr);
  }
  win32::clearHidden();
  const Decoded d = decodeJpeg(Bytes(sink.data.begin(), sink.data.end()));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, 50);
}

TEST(RasToJpeg, WithoutAnyCodecTheDataStartFails) {
  win32::hideModule("rtpic");
  win32::hideModule("rtpicx20");
  Sink sink;
  SinkScope scope(sink);
  FilterChain c("RASTOJPG");
  ASSERT_EQ(c.openZone(), 0);
  // The zone opens without a codec, since the library is looked for at the data start. With both
  // names hidden that step answers -4592.
  EXPECT_EQ(c.toZone(VYX_DRV_SDATA, 0, 0), -4592);
  c.closeZone();
  win32::clearHidden();
}

TEST(RasToJpeg, TwoChainsOnTwoThreadsEachEndTheirOwnZone) {
  const Image a = rgbImage(150, 80), b = grayImage(97, 61);
  // The reference streams are made one after the other with the default cuts. The threads use
  // other cuts, so the comparison also requires that message sizes have no effect on the output.
  const Bytes streamA = runJpeg("RASTOJPG", a).stream, streamB = runJpeg("RASTOJPG,7", b).stream;
  ASSERT_FALSE(streamA.empty());
  ASSERT_FALSE(streamB.empty());
  std::atomic<int> failures{0}, waiting{2};
  auto work = [&](bool first) {
    // A simple barrier: a thread lowers the count and spins until the other has done so too, so
    // the rounds of both chains start together and overlap.
    --waiting;
    while (waiting.load() > 0) std::this_thread::yield();
    for (int round = 0; round < 6; ++round) {
      Options o;
      // The sizes run from 97 to 252 in steps of 31, one size per round.
      o.cuts = {static_cast<size_t>(97 + round * 31)};
      const JpegRun run = first ? runJpeg("RASTOJPG", a, o) : runJpeg("RASTOJPG,7", b, o);
      // Bytes that ended up in the other thread's chain would change a stream and be counted here.
      // The counter is atomic because both threads may raise it at once.
      if (run.end != 0 || run.stream != (first ? streamA : streamB)) ++failures;
    }
  };
  std::thread t1(work, true), t2(work, false);
  // Both joins come before the count is read, and before the images and reference streams that the
  // threads use by reference go out of scope.
  t1.join();
  t2.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
