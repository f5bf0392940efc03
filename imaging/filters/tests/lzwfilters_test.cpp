// The LZW and GIF filters in chains loaded by the runtime, with libtiff and
// giflib (and ImageMagick's GIFs) as the references: TIFF LZW strips decoded
// for every split of the input, encoded strips read back by libtiff, GIF
// LZW both ways, the library's load count, and damaged data.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "directfilter.h"
#include "filterchain.h"
#include "vyxtest/oracles.h"
#include "win32/module.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Members are destroyed in reverse order, so the chain goes before the scope and the sink it
// delivers to. Keep the sink declared first and the chain last.
struct Zone {
  Sink sink;
  SinkScope scope{sink};
  FilterChain chain;
  explicit Zone(const char* modules) : chain(modules) {
    EXPECT_TRUE(chain.ok());
    EXPECT_EQ(chain.openZone(), 0);
  }
  Bytes bytes() const { return Bytes(sink.data.begin(), sink.data.end()); }
  // Takes the last height (tag 257) that reached the sink. -1 means none was announced, which
  // keeps that case apart from an announced height of 0.
  int32_t lastLength() const {
    const std::vector<int32_t> v = sink.values(257);
    return v.empty() ? -1 : v.back();
  }
};

// Files of this test process (ctest runs the tests in parallel processes).
std::string tempPath(const std::string& name) {
  return testing::TempDir() + "/lzwfilters-" + std::to_string(getpid()) + "-" + name;
}

// Sends the bytes in messages of `piece` bytes; the first error or 0.
int32_t sendAll(FilterChain& chain, const Bytes& data, size_t piece) {
  // The last message carries the remainder: 10 bytes in pieces of 4 go out as 4, 4 and 2. Empty
  // data sends no message and answers 0. A piece of 0 would not advance.
  for (size_t at = 0; at < data.size(); at += piece)
    if (int32_t r = chain.data(data.data() + at, std::min(piece, data.size() - at)); r < 0) return r;
  return 0;
}

// With smooth set, the bytes form a slow ramp with a little noise, at most 199 + 3 = 202, so
// nothing wraps and LZW finds repeats. Without it they are plain random bytes. The seed fixes the
// sequence, so a failure repeats.
Bytes picture(size_t n, unsigned seed, int smooth) {
  std::mt19937 random(seed);
  Bytes out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = smooth ? static_cast<uint8_t>((i / 3) % 200 + random() % 4) : static_cast<uint8_t>(random());
  return out;
}

// --- TIFF LZW --------------------------------------------------------------

struct TiffImage {
  uint32_t width, height;
  uint16_t bits, samples, predictor;
  uint32_t rowsPerStrip;  // 0: none written (one strip)
};

struct TiffStrips {
  std::vector<Bytes> raw;  // the LZW data of each strip
  Bytes expected;          // libtiff's raster, 16 bits to 8 and RGBA to RGB
};

// A little-endian TIFF written by libtiff with LZW; its raw strips and the
// raster libtiff reads, as lzwtoras hands it on.
TiffStrips libtiffStrips(const TiffImage& im, unsigned seed) {
  // Multiplied out before the division by 8, so the product must come to whole bytes: 19 pixels of
  // 3 samples at 16 bits make 912 bits, 114 bytes.
  const size_t line = static_cast<size_t>(im.width) * im.samples * im.bits / 8;
  oracle::TiffWritePage page;
  page.width = im.width;
  page.length = im.height;
  page.bits = im.bits;
  page.samples = im.samples;
  page.photometric = im.samples == 1 ? oracle::kMinIsBlack : oracle::kRgb;
  if (im.samples == 4) page.extraSamples = {2};  // unassociated alpha
  page.planar = 1;                               // contiguous
  page.compression = oracle::kLzw;
  page.predictor = im.predictor;
  // A 0 in the image still gives the file one strip of full height. It is the announcement to the
  // filter that leaves the tag out.
  page.rowsPerStrip = im.rowsPerStrip ? im.rowsPerStrip : im.height;
  page.raster = picture(line * im.height, seed, 1);
  const std::vector<oracle::TiffPage> read = oracle::ReadTiff(oracle::WriteTiffBytes({page}, "wl"));
  TiffStrips out;
  if (read.empty()) return out;
  out.raw = read[0].rawStrips;
  Bytes decoded = read[0].Decoded();
  // Forces the exact raster size, so the loop below can read byte i + 1 of a 16-bit sample without
  // passing the end.
  decoded.resize(line * im.height);
  // Steps one sample at a time, so the depth has to be 8 or 16; below 8 bits the step would be 0
  // and the loop would not end.
  for (size_t i = 0; i < decoded.size(); i += im.bits / 8) {
    // The sample index within the pixel can reach 3 just for 4 samples. At 16 bits, i = 6 gives 6
    // / 2 % 4 = 3, so bytes 6 and 7 are left out.
    if ((i / (im.bits / 8)) % im.samples == 3) continue;  // alpha dropped
    // The file is little-endian, so the high byte of a 16-bit sample comes second: 0x12AB is
    // stored as AB 12 and 12 is kept.
    out.expected.push_back(im.bits == 16 ? decoded[i + 1] : decoded[i]);
  }
  return out;
}

// The zone's tags as a TIFF reader announces them, before the data.
void announceTiff(FilterChain& chain, const TiffImage& im, bool rowsPerStrip) {
  chain.setLong(256, static_cast<int32_t>(im.width));
  chain.setLong(257, static_cast<int32_t>(im.height));
  chain.setLong(258, im.bits);
  chain.setLong(277, im.samples);
  chain.setLong(259, 5);
  chain.setLong(317, im.predictor);
  if (rowsPerStrip) chain.setLong(278, static_cast<int32_t>(im.rowsPerStrip ? im.rowsPerStrip : im.height));
}

// Decodes the strips through LZWTORAS, a 0-byte DATA between strips.
Bytes lzwtoras(Zone& z, const TiffImage& im, const std::vector<Bytes>& strips, size_t piece) {
  // The tags have to be in place before the set-up message, and RowsPerStrip is sent just when the
  // image names one, so both ways of finding the strip height are exercised.
  announceTiff(z.chain, im, im.rowsPerStrip != 0);
  EXPECT_EQ(z.chain.startData(), 0);
  EXPECT_EQ(z.chain.toZone(VYX_DRV_SDATA, 0, 0), 0);
  for (size_t s = 0; s < strips.size(); ++s) {
    // The 0-byte message ends the strip before it, which lets the filter pad a short one to its
    // full rows. The last strip gets none and is ended by closeZone, so a cut last strip comes out
    // unpadded.
    if (s > 0) {
      EXPECT_EQ(z.chain.data(nullptr, 0), 0);
    }
    EXPECT_EQ(sendAll(z.chain, strips[s], piece), 0);
  }
  EXPECT_EQ(z.chain.closeZone(), 0);
  return z.bytes();
}

TEST(LzwFilters, LibtiffStripsDecodeThroughLzwtorasForEverySplit) {
  // The rows cover 8 and 16 bits, 1, 3 and 4 samples and both predictors. Several end in a shorter
  // strip: 13 rows at 5 per strip give strips of 5, 5 and 3.
  const TiffImage images[] = {
      {37, 13, 8, 1, 1, 5},  {37, 13, 8, 1, 2, 0},  {21, 9, 8, 3, 1, 4},  {21, 9, 8, 3, 2, 4},
      {17, 7, 8, 4, 2, 3},   {19, 8, 16, 3, 1, 3},  {19, 8, 16, 3, 2, 0}, {13, 9, 16, 4, 2, 4},
      {13, 9, 16, 4, 1, 0},  {15, 6, 16, 1, 2, 2},
  };
  for (const TiffImage& im : images) {
    const TiffStrips strips = libtiffStrips(im, im.width);
    // TIFF LZW codes are 9 to 12 bits wide, so with 1-byte messages no code arrives whole and the
    // decoder must carry its bits, and its place in the line, from one message to the next.
    for (size_t piece = 1; piece <= 64; ++piece) {
      SCOPED_TRACE(testing::Message() << im.width << "x" << im.height << " bits " << im.bits << " samples "
                                      << im.samples << " predictor " << im.predictor << " piece " << piece);
      Zone z("LZWTORAS");
      // Asserted rather than expected, so the first mismatch ends the test instead of repeating
      // through up to 640 combinations of image and piece.
      ASSERT_EQ(lzwtoras(z, im, strips.raw, piece), strips.expected);
      // The upstream tags are answered as 8 bits and 3 samples.
      if (im.bits == 16) {
        EXPECT_EQ(z.sink.values(258).back(), 8);
      }
      if (im.samples == 4) {
        EXPECT_EQ(z.sink.values(277).back(), 3);
      }
      EXPECT_EQ(z.sink.values(259).back(), 1);
      EXPECT_EQ(z.lastLength(), static_cast<int32_t>(im.height));
    }
  }
}

TEST(LzwFilters, LargePagesOfSeveralStrips) {
  // The strip heights do not divide the page heights: 90 rows at 16 give five full strips and one
  // of 10. In the third image a full strip of 51200 decoded bytes leaves as 640 * 3 * 10 = 19200,
  // after the drop to 8 bits and RGB.
  const TiffImage images[] = {{1700, 90, 8, 1, 2, 16}, {900, 70, 8, 3, 1, 8}, {640, 33, 16, 4, 2, 10}};
  for (const TiffImage& im : images) {
    const TiffStrips strips = libtiffStrips(im, 5);
    for (size_t piece : {4096u, 65535u, 997u}) {
      Zone z("LZWTORAS");
      EXPECT_EQ(lzwtoras(z, im, strips.raw, piece), strips.expected) << im.width << " piece " << piece;
      EXPECT_EQ(z.lastLength(), static_cast<int32_t>(im.height));
    }
  }
}

TEST(LzwFilters, ShortStripIsPaddedWithZeros) {
  const TiffImage im{40, 12, 8, 3, 1, 4};  // three strips of 4 rows
  TiffStrips strips = libtiffStrips(im, 9);
  const size_t line = 40 * 3, strip = 4 * line;
  // The middle strip stops early: what it decodes, then zeros to its 4 rows.
  std::vector<Bytes> cut = strips.raw;
  // A third of the coded bytes, which may end inside a code. As another strip follows, lzwtoras
  // sends the 0-byte message that brings on the padding.
  cut[1].resize(cut[1].size() / 3);
  Zone z("LZWTORAS");
  const Bytes out = lzwtoras(z, im, cut, 7);
  ASSERT_EQ(out.size(), strips.expected.size());
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + strip, strips.expected.begin()));
  // The third strip has to land at its usual offset and decode in full, which shows that the
  // padding filled exactly 4 rows and that the decoder started afresh.
  EXPECT_TRUE(std::equal(out.begin() + 2 * strip, out.end(), strips.expected.begin() + 2 * strip));
  // Counts the leading bytes of the middle strip that agree with libtiff. The bounds below demand
  // that something was decoded and that the cut did cost data.
  size_t same = 0;
  while (same < strip && out[strip + same] == strips.expected[strip + same]) ++same;
  EXPECT_GT(same, 0u);
  EXPECT_LT(same, strip);
  // Zeros are checked from the line after the first difference. If 200 bytes agree, 200 / 120 + 1
  // = 2, so the check starts at byte 240 of the strip.
  EXPECT_TRUE(std::all_of(out.begin() + strip + (same / line + 1) * line, out.begin() + 2 * strip,
                          [](uint8_t b) { return b == 0; }));
  // The padding counts as rows, so the height stays 12 although the middle strip lost data.
  EXPECT_EQ(z.lastLength(), 12);
}

TEST(LzwFilters, HeightIsTheTotalOverTheLineRoundedDown) {
  // A last strip cut in its middle (no 0-byte DATA after it) hands on the
  // lines it holds; the height counts whole lines.
  const TiffImage im{50, 10, 8, 1, 1, 0};
  TiffStrips strips = libtiffStrips(im, 2);
  Bytes part = strips.raw[0];
  part.resize(part.size() / 2);
  Zone z("LZWTORAS");
  const Bytes out = lzwtoras(z, im, {part}, 64);
  // A line is 50 bytes here, so a remainder would mean that part of a line had been handed on.
  EXPECT_EQ(out.size() % 50, 0u);
  EXPECT_GT(out.size(), 0u);
  EXPECT_EQ(z.lastLength(), static_cast<int32_t>(out.size() / 50));
}

TEST(LzwFilters, WithoutRowsPerStripTheWholeImageIsOneStrip) {
  // Taller than the 32767 rows lzwtoras announces itself.
  const TiffImage im{1, 40000, 8, 1, 1, 0};
  const TiffStrips strips = libtiffStrips(im, 3);
  // A RowsPerStrip of 0 must act like a missing one. The chain is driven by hand because lzwtoras
  // does not send the tag at all when the image holds 0.
  for (bool zero : {false, true}) {
    Zone z("LZWTORAS");
    announceTiff(z.chain, im, false);
    if (zero) z.chain.setLong(278, 0);
    EXPECT_EQ(z.chain.toZone(VYX_DRV_SDATA, 0, 0), 0);
    EXPECT_EQ(sendAll(z.chain, strips.raw[0], 4096), 0);
    EXPECT_EQ(z.chain.closeZone(), 0);
    EXPECT_EQ(z.bytes(), strips.expected);
    EXPECT_EQ(z.lastLength(), 40000);
  }
}

TEST(LzwFilters, HeightIsZeroWhenThereIsNoLine) {
  // An encoder given no width codes what comes and announces 0 rows.
  Zone z("RASTOLZW");
  // With no width the line length is 0, so the height cannot come from dividing the total by the
  // line. The filter has to announce 0 and still deliver its coded bytes.
  z.chain.setLong(256, 0);
  z.chain.setLong(258, 8);
  z.chain.setLong(259, 1);
  EXPECT_EQ(z.chain.toZone(VYX_DRV_SDATA, 0, 0), 0);
  const Bytes raster = picture(100, 1, 1);
  EXPECT_EQ(sendAll(z.chain, raster, 100), 0);
  EXPECT_EQ(z.chain.closeZone(), 0);
  EXPECT_EQ(z.lastLength(), 0);
  EXPECT_FALSE(z.bytes().empty());
}

// Our strip stored raw by libtiff, then read back decoded.
Bytes libtiffReads(const Bytes& strip, uint32_t width, uint32_t height, uint16_t samples, uint16_t predictor) {
  oracle::TiffWritePage page;
  page.width = width;
  page.length = height;
  page.bits = 8;
  page.samples = samples;
  page.photometric = samples == 1 ? oracle::kMinIsBlack : oracle::kRgb;
  page.planar = 1;  // contiguous
  page.compression = oracle::kLzw;
  page.predictor = predictor;
  // The strip goes into the file as it stands, so the decoding on the way back is libtiff's work
  // on our bytes.
  page.rawStrips = {strip};
  const std::vector<oracle::TiffPage> read = oracle::ReadTiff(oracle::WriteTiffBytes({page}));
  Bytes out = read.empty() || read[0].strips.empty() ? Bytes{} : read[0].strips[0];
  // A wrong size becomes an empty result, so the caller's comparison with the raster fails.
  if (out.size() != static_cast<size_t>(width) * height * samples) out.clear();
  return out;
}

TEST(LzwFilters, RastolzwStripsDecodeWithLibtiff) {
  // The 64 x 64 case is the one with random bytes. They hardly repeat, so the table gains about
  // one entry a byte and the codes grow to the 12 bits TIFF allows.
  const struct {
    uint32_t width, height;
    uint16_t samples, predictor;
    int smooth;
  } cases[] = {{300, 40, 1, 1, 1}, {300, 40, 1, 2, 1}, {123, 31, 3, 1, 1}, {123, 31, 3, 2, 1}, {64, 64, 1, 1, 0},
               {2480, 30, 1, 2, 1}};
  for (const auto& c : cases) {
    const Bytes raster = picture(static_cast<size_t>(c.width) * c.height * c.samples, c.width, c.smooth);
    // Predictor 2 stores each sample as the difference from the same sample of the pixel to its
    // left. With 1-byte messages that neighbour came in an earlier message, so the encoder has to
    // remember it.
    for (size_t piece : {1u, 61u, 4096u}) {
      SCOPED_TRACE(testing::Message() << c.width << " x " << c.samples << " predictor " << c.predictor << " piece "
                                      << piece);
      Zone z("RASTOLZW");
      z.chain.setLong(256, static_cast<int32_t>(c.width));
      z.chain.setLong(258, 8);
      z.chain.setLong(277, c.samples);
      z.chain.setLong(259, 1);
      z.chain.setLong(317, c.predictor);
      EXPECT_EQ(z.chain.toZone(VYX_DRV_SDATA, 0, 0), 0);
      EXPECT_EQ(sendAll(z.chain, raster, piece), 0);
      EXPECT_EQ(z.chain.closeZone(), 0);
      EXPECT_EQ(z.sink.values(259).back(), 5);
      // No height was set on the chain, so this value has to come from the amount of raster sent.
      EXPECT_EQ(z.lastLength(), static_cast<int32_t>(c.height));
      EXPECT_EQ(libtiffReads(z.bytes(), c.width, c.height, c.samples, c.predictor), raster);
    }
  }
}

// --- GIF -------------------------------------------------------------------

// Pixels of `bits` bits packed into lines of `width` pixels, each line ending
// on a byte.
Bytes pack(const Bytes& pixels, int bits, size_t width) {
  // The first pixel takes the highest bits. Pixels 1, 2, 3 at 4 bits and width 3 give 0x12, then
  // 0x30 with the low half as padding. The pixel count must be a multiple of the width, or the
  // last row reads past the end, and each pixel must fit its bits, or it spills into its
  // neighbour.
  Bytes out;
  for (size_t row = 0; row * width < pixels.size(); ++row) {
    uint32_t acc = 0;
    int n = 0;
    for (size_t x = 0; x < width; ++x) {
      acc = (acc << bits) | pixels[row * width + x];
      n += bits;
      if (n >= 8) {
        // Bits already written stay in acc, but the cast to a byte cuts them off. With at most 8
        // bits a pixel, no step completes more than one byte.
        out.push_back(static_cast<uint8_t>(acc >> (n - 8)));
        n -= 8;
      }
    }
    if (n > 0) out.push_back(static_cast<uint8_t>(acc << (8 - n)));
  }
  return out;
}

// A minimal GIF around LZW data: header, gray colour table, descriptor, the
// code-size byte max(2, bits), 255-byte sub-blocks, the terminator, trailer.
Bytes wrapGif(const Bytes& lzw, int width, int height, int bits) {
  Bytes g = {'G', 'I', 'F', '8', '9', 'a'};
  // GIF stores its 16-bit numbers low byte first: 300 is written as 0x2C, 0x01.
  auto word = [&](int v) {
    g.push_back(static_cast<uint8_t>(v));
    g.push_back(static_cast<uint8_t>(v >> 8));
  };
  word(width);
  word(height);
  // The top bit announces a global colour table and the low three bits give its size as 2^(n+1)
  // entries. For 4 bits the byte is 0xB3, and the loop below must then write exactly 16 entries.
  g.push_back(static_cast<uint8_t>(0x80 | ((bits - 1) << 4) | (bits - 1)));
  g.push_back(0);
  g.push_back(0);
  // Spreads the entries evenly from black to white: 2 bits give 0, 85, 170 and 255.
  for (int i = 0; i < (1 << bits); ++i)
    for (int k = 0; k < 3; ++k) g.push_back(static_cast<uint8_t>(i * 255 / ((1 << bits) - 1)));
  g.push_back(0x2C);
  word(0);
  word(0);
  word(width);
  word(height);
  g.push_back(0);
  // GIF allows no code size below 2, so 1-bit pixels are coded with 2. The encoder's output does
  // not contain this byte, so it is added here.
  g.push_back(static_cast<uint8_t>(std::max(2, bits)));
  // A sub-block's length is one byte, hence the limit of 255: 600 bytes become blocks of 255, 255
  // and 90.
  for (size_t at = 0; at < lzw.size(); at += 255) {
    const size_t n = std::min<size_t>(255, lzw.size() - at);
    g.push_back(static_cast<uint8_t>(n));
    g.insert(g.end(), lzw.begin() + static_cast<long>(at), lzw.begin() + static_cast<long>(at + n));
  }
  g.push_back(0);
  g.push_back(0x3B);
  return g;
}

struct GifPixels {
  int width = 0, height = 0, bits = 0;
  Bytes pixels;  // one byte a pixel
  Bytes lzw;     // the blocks DGifGetCode hands out, without the code-size byte
  int codeSize = 0;
};

// The first image of a GIF file, as giflib reads it.
GifPixels giflibReads(const std::string& path) {
  GifPixels out;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) return out;
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
    const SavedImage& image = gif->SavedImages[0];
    out.width = image.ImageDesc.Width;
    out.height = image.ImageDesc.Height;
    // An image's own colour table takes precedence over the global one. With neither, 8 bits are
    // assumed.
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    out.bits = map ? map->BitsPerPixel : 8;
    // The raster belongs to the gif handle and goes with it, so it is copied out before the close.
    out.pixels.assign(image.RasterBits, image.RasterBits + out.width * out.height);
  }
  DGifCloseFile(gif, &error);
  gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) return out;
  GifRecordType type;
  while (DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
    // Extensions may stand before the image. Their blocks have to be read to the end before the
    // next record type can be asked for.
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* ext;
      DGifGetExtension(gif, &code, &ext);
      while (ext) DGifGetExtensionNext(gif, &ext);
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
    // Starts as null so that the loop below is skipped if no block is delivered.
    GifByteType* block = nullptr;
    DGifGetCode(gif, &out.codeSize, &block);
    while (block) {
      // The first byte of a block is its length. Leaving it out joins the sub-blocks into one
      // continuous code stream.
      out.lzw.insert(out.lzw.end(), block + 1, block + 1 + block[0]);
      DGifGetCodeNext(gif, &block);
    }
    break;
  }
  DGifCloseFile(gif, &error);
  return out;
}

void writeFile(const std::string& path, const Bytes& bytes) {
  // The stream is a temporary that flushes and closes at the end of this statement, so the file is
  // complete when the caller opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Draws diagonal steps 5 pixels wide and 3 rows high, with about one pixel in nine raised by 1. At
// 2 bits, x = 12 and y = 4 give 2 + 1 = 3, and a raised pixel wraps to 0, so each value fits the
// depth.
Bytes gifPixels(int width, int height, int bits, unsigned seed) {
  std::mt19937 random(seed);
  Bytes p(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < p.size(); ++i)
    p[i] = static_cast<uint8_t>(((i % width) / 5 + (i / width) / 3 + (random() % 9 == 0)) % (1 << bits));
  return p;
}

TEST(LzwFilters, RastogifOutputDecodesWithGiflib) {
  // Several widths leave padding at the end of a row: 77 pixels at 1 bit take 10 bytes with 3
  // spare bits. The encoder must not code those bits as pixels.
  const struct {
    int width, height, bits;
  } cases[] = {{77, 31, 1}, {40, 20, 2}, {33, 17, 4}, {200, 150, 8}, {9, 3, 1}, {300, 200, 4}};
  for (const auto& c : cases) {
    const Bytes pixels = gifPixels(c.width, c.height, c.bits, 3);
    for (size_t piece : {1u, 13u, 4096u}) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " bits " << c.bits << " piece " << piece);
      Zone z("RASTOGIF");
      z.chain.setLong(256, c.width);
      z.chain.setLong(258, c.bits);
      z.chain.setLong(277, 1);
      z.chain.setLong(259, 1);
      EXPECT_EQ(z.chain.toZone(VYX_DRV_SDATA, 0, 0), 0);
      // At 8 bits a pixel is already a whole byte, so the pixels go out unpacked.
      EXPECT_EQ(sendAll(z.chain, c.bits < 8 ? pack(pixels, c.bits, c.width) : pixels, piece), 0);
      EXPECT_EQ(z.chain.closeZone(), 0);
      EXPECT_EQ(z.sink.values(259).back(), 50005);
      EXPECT_EQ(z.lastLength(), c.height);
      const std::string path = tempPath("ours.gif");
      writeFile(path, wrapGif(z.bytes(), c.width, c.height, c.bits));
      const GifPixels read = giflibReads(path);
      ASSERT_EQ(read.pixels, pixels);
    }
  }
}

// A GIF written by giflib from the pixels.
void giflibWrites(const std::string& path, const Bytes& pixels, int width, int height, int bits) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  // A failed assertion leaves just this function. The caller goes on and stops at its own check
  // that LZW data was read.
  ASSERT_NE(gif, nullptr);
  std::vector<GifColorType> colours(1u << bits);
  // The colours wrap at 256 and have no bearing on the result, because the tests compare palette
  // indices.
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = {uint8_t(i * 37), uint8_t(i * 11), uint8_t(255 - i)};
  ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
  EGifPutScreenDesc(gif, width, height, bits, 0, map);
  EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
  // The const_cast is there because EGifPutLine takes a pointer to non-const pixels.
  for (int y = 0; y < height; ++y)
    EGifPutLine(gif, const_cast<GifPixelType*>(pixels.data() + static_cast<size_t>(y) * width), width);
  EGifCloseFile(gif, &error);
  // The map made above remains ours after the close, so it is freed separately.
  GifFreeMapObject(map);
}

// Decodes a GIF's LZW data through GIFTORAS.
Bytes giftoras(const GifPixels& gif, int bits, size_t piece, int32_t* length) {
  Zone z("GIFTORAS");
  // Just the width is given. The height handed back in length has to follow from the decoded
  // bytes.
  z.chain.setLong(256, gif.width);
  z.chain.setLong(258, bits);
  z.chain.setLong(277, 1);
  z.chain.setLong(259, 50005);
  EXPECT_EQ(z.chain.toZone(VYX_DRV_SDATA, 0, 0), 0);
  EXPECT_EQ(sendAll(z.chain, gif.lzw, piece), 0);
  EXPECT_EQ(z.chain.closeZone(), 0);
  EXPECT_EQ(z.sink.values(259).back(), 1);
  *length = z.lastLength();
  return z.bytes();
}

TEST(LzwFilters, GiflibAndImageMagickGifsDecodeThroughGiftoras) {
  struct Case {
    const char* name;
    int width, height, bits;
    bool magick;
  };
  const Case cases[] = {{"gl1", 61, 20, 1, false}, {"gl2", 40, 33, 2, false}, {"gl4", 100, 50, 4, false},
                        {"gl8", 321, 200, 8, false}, {"im1", 61, 20, 1, true}, {"im4", 100, 50, 4, true},
                        {"im8", 321, 200, 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes pixels = gifPixels(c.width, c.height, c.bits, 7);
    const std::string path = tempPath(std::string(c.name) + ".gif");
    if (c.magick) {
      // ImageMagick writes its own GIF from a gray picture of 2^bits levels.
      const std::string pgm = tempPath(std::string(c.name) + ".pgm");
      std::string header = "P5\n" + std::to_string(c.width) + " " + std::to_string(c.height) + "\n255\n";
      Bytes file(header.begin(), header.end());
      // Stretches the levels over the full gray range: at 4 bits each step is 17, at 1 bit the
      // values are 0 and 255.
      for (uint8_t p : pixels) file.push_back(static_cast<uint8_t>(p * 255 / ((1 << c.bits) - 1)));
      writeFile(pgm, file);
      const std::string command = "convert " + pgm + " " + path;
      ASSERT_EQ(std::system(command.c_str()), 0);
    } else {
      giflibWrites(path, pixels, c.width, c.height, c.bits);
    }
    const GifPixels gif = giflibReads(path);
    ASSERT_GT(gif.lzw.size(), 0u);
    // The pixels as codes: the code size names the literal width (at least 2).
    const int bits = gif.codeSize > 2 ? gif.codeSize : gif.bits;
    ASSERT_LE(gif.codeSize, std::max(2, bits));
    // Compared with the indices giflib reads from the file, not with the original pixels, because
    // ImageMagick may order its palette differently.
    const Bytes expected = bits < 8 ? pack(gif.pixels, bits, static_cast<size_t>(gif.width)) : gif.pixels;
    for (size_t piece : {1u, 64u, 255u}) {
      int32_t length = 0;
      EXPECT_EQ(giftoras(gif, bits, piece, &length), expected) << "piece " << piece;
      EXPECT_EQ(length, gif.height);
    }
  }
}

// VYX_DRV_LOADED to a module, which carries no record (DirectFilter's
// records are the module's in this process).
int32_t sendLoaded(const char* module) {
  HMODULE m = LoadLibraryA(module);
  // A module that cannot be loaded and one without the entry point both end in VYX_ERR_NOTFOUND.
  auto main = m ? reinterpret_cast<VyxMainProc>(GetProcAddress(m, "VyxMain")) : nullptr;
  const int32_t r = main ? main(nullptr, VYX_DRV_LOADED, 0, 0) : VYX_ERR_NOTFOUND;
  // Gives back the reference taken above. A module that a DirectFilter or a chain also holds stays
  // loaded, so what the LOADED call set up remains.
  if (m) FreeLibrary(m);
  return r;
}

TEST(LzwFilters, CompressionIsRewrittenDepthAndSamplesAnsweredWithoutHook) {
  for (const char* module : {"LZWTORAS", "GIFTORAS", "RASTOLZW", "RASTOGIF"}) {
    SCOPED_TRACE(module);
    DirectFilter d(module);
    ASSERT_TRUE(d.ok());
    // LOADED has to come before the zone is opened, since this is the call that reports whether
    // the LZW library could be loaded.
    EXPECT_EQ(sendLoaded(module), 0);
    ASSERT_EQ(d.open(), 0);
    d.setLong(259, 1234);
    d.setLong(258, 16);
    d.setLong(277, 4);
    // Only the Compression set reaches the hook, as it arrived.
    ASSERT_EQ(d.hooked.size(), 1u);
    EXPECT_EQ(d.hooked[0].tag, 259);
    EXPECT_EQ(d.hooked[0].value, 1234);
    EXPECT_EQ(d.closeZone(), 0);
  }
}

TEST(LzwFilters, BitsAreReadAgainBeforeEachDataMessage) {
  // 4-bit GIF data; the tags say 8 bits at the set-up and 4 before the data.
  const Bytes pixels = gifPixels(30, 10, 4, 1);
  Bytes lzw;
  {
    // The inner block ends the encoder's zone, its sink included, before the decoder is set up.
    Zone z("RASTOGIF");
    z.chain.setLong(256, 30);
    z.chain.setLong(258, 4);
    z.chain.toZone(VYX_DRV_SDATA, 0, 0);
    sendAll(z.chain, pack(pixels, 4, 30), 100);
    z.chain.closeZone();
    lzw = z.bytes();
  }
  DirectFilter d("GIFTORAS");
  EXPECT_EQ(sendLoaded("GIFTORAS"), 0);
  ASSERT_EQ(d.open(), 0);
  d.input = {{256, 30}, {258, 8}, {277, 1}};
  EXPECT_EQ(d.toZone(VYX_DRV_SDATA), 0);
  // Changed after the set-up on purpose. A filter that kept the 8 from the set-up would not give
  // the 15-byte lines of 30 pixels at 4 bits, nor the height of 10 checked below.
  d.input[258] = 4;
  EXPECT_EQ(d.dataInPieces(lzw, 7), 0);
  EXPECT_EQ(d.closeZone(), 0);
  EXPECT_EQ(d.bytes(), pack(pixels, 4, 30));
  EXPECT_EQ(d.announced(257).back(), 10);
}

// --- the library -----------------------------------------------------------

bool lzwLoaded() { return GetModuleHandleA("rtlzw") != nullptr; }

TEST(LzwFilters, TwoDriverInstancesKeepTheLibraryUntilTheSecondEnds) {
  // The load count must start at zero, so any earlier test in the same process has to have let go
  // of the library.
  ASSERT_FALSE(lzwLoaded());
  auto first = std::make_unique<FilterChain>("LZWTORAS");
  EXPECT_TRUE(lzwLoaded());
  {
    const TiffImage im{30, 5, 8, 1, 1, 0};
    const TiffStrips strips = libtiffStrips(im, 1);
    // Made while the first chain still lives, so two instances hold the library when the first one
    // ends.
    Zone second("LZWTORAS");
    first.reset();  // the first instance ends
    EXPECT_TRUE(lzwLoaded());
    EXPECT_EQ(lzwtoras(second, im, strips.raw, 10), strips.expected);
  }
  EXPECT_FALSE(lzwLoaded());
}

TEST(LzwFilters, MissingLibraryOrEntryAnswersLibraryError) {
  // An empty name hides the whole library, the others one entry each. Every filter must fail in
  // each round, so a decoder also refuses a library that lacks an encoder entry, and the reverse.
  for (const char* hidden : {"", "VyxLzwDecodeFlush", "VyxLzwEncodeSetSamplesPerPixel"}) {
    SCOPED_TRACE(hidden);
    if (*hidden) win32::hideExport("rtlzw", hidden);
    else win32::hideModule("rtlzw");
    for (const char* module : {"LZWTORAS", "RASTOLZW", "GIFTORAS", "RASTOGIF"}) {
      HMODULE m = LoadLibraryA(module);
      ASSERT_NE(m, nullptr);
      auto main = reinterpret_cast<VyxMainProc>(GetProcAddress(m, "VyxMain"));
      EXPECT_EQ(main(nullptr, VYX_DRV_LOADED, 0, 0), VYX_ERR_LIBRARY) << module;
      // A chain opened regardless refuses its data set-up.
      {
        // Zone itself expects the chain to load and open without error, so a missing library has
        // to show first at the data set-up.
        Zone z(module);
        EXPECT_EQ(VyxPlainError(z.chain.toZone(VYX_DRV_SDATA, 0, 0)), VYX_ERR_LIBRARY) << module;
        EXPECT_EQ(z.chain.closeZone(), 0);
      }
      main(nullptr, VYX_DRV_EDRIVER, 0, 0);
      FreeLibrary(m);
    }
    // Hidden names last until cleared, so without this they would carry over into the next round
    // and later tests.
    win32::clearHidden();
    // A load that failed on one missing entry must also have released the library again.
    EXPECT_FALSE(lzwLoaded());
  }
}

TEST(LzwFilters, TwoChainsOnTwoThreadsAtOnce) {
  const TiffImage a{64, 20, 8, 3, 2, 5}, b{50, 30, 16, 4, 1, 7};
  const TiffStrips sa = libtiffStrips(a, 1), sb = libtiffStrips(b, 2);
  std::atomic<int> failures{0};
  auto work = [&](const TiffImage& im, const TiffStrips& s) {
    // Each round builds and ends a whole chain, so the library's load count rises and falls on
    // both threads at once. The two images differ in depth, samples and predictor, so state shared
    // between chains would spoil the output.
    for (int i = 0; i < 30; ++i) {
      Zone z("LZWTORAS");
      if (lzwtoras(z, im, s.raw, 17 + i) != s.expected) ++failures;
    }
  };
  std::thread t1(work, std::cref(a), std::cref(sa)), t2(work, std::cref(b), std::cref(sb));
  t1.join();
  t2.join();
  EXPECT_EQ(failures.load(), 0);
  // With both threads joined, every reference must be gone; a lost or doubled count would show
  // here.
  EXPECT_FALSE(lzwLoaded());
}

// --- damaged data ----------------------------------------------------------

TEST(LzwFilters, DamagedDataAnswersErrorsWithinBounds) {
  std::mt19937 random(5);
  const TiffImage im{33, 12, 8, 3, 2, 4};
  const TiffStrips strips = libtiffStrips(im, 4);
  for (int round = 0; round < 40; ++round) {
    Bytes noise(1 + random() % 2000);
    for (auto& b : noise) b = static_cast<uint8_t>(random());
    // Codes are read from the high bit, and Clear is 256, binary 100000000. This byte supplies its
    // first eight bits, and the ninth comes from the noise that follows.
    if (round % 2) noise[0] = 0x80;  // TIFF Clear first
    {
      Zone z("LZWTORAS");
      announceTiff(z.chain, im, true);
      z.chain.toZone(VYX_DRV_SDATA, 0, 0);
      const int32_t r = sendAll(z.chain, noise, 1 + random() % 64);
      // Ends the strip whatever the data call answered, so the padding also runs after an error.
      z.chain.data(nullptr, 0);
      EXPECT_LE(r, 0);
      z.chain.closeZone();
      // Never more than the strip budget and its padding.
      EXPECT_LE(z.sink.data.size(), static_cast<size_t>(im.width * 3 * im.rowsPerStrip));
    }
    {
      Zone z("GIFTORAS");
      z.chain.setLong(256, 21);
      // Runs through the depths 1 to 8. At a width of 21, all but 8 bits leave a row that does not
      // fill its last byte.
      z.chain.setLong(258, 1 + round % 8);
      z.chain.toZone(VYX_DRV_SDATA, 0, 0);
      EXPECT_LE(sendAll(z.chain, noise, 1 + random() % 64), 0);
      z.chain.closeZone();
    }
  }
  // A truncated strip decodes what it holds.
  Bytes part = strips.raw[0];
  part.resize(part.size() / 2);
  Zone z("LZWTORAS");
  // A lone strip gets no 0-byte message, so no zeros are added and the output must be a plain
  // prefix of libtiff's raster.
  const Bytes out = lzwtoras(z, im, {part}, 5);
  ASSERT_FALSE(out.empty());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), strips.expected.begin()));
}

TEST(LzwFilters, PredictorAtOtherDepthsIsUnsupported) {
  // Predictor 2 with 4 bits per sample: the decoded line is refused.
  const Bytes data = {0x80, 0x00, 0x00, 0x08, 0x10};  // Clear, 0, 0, End (9 bits each)
  Zone z("LZWTORAS");
  z.chain.setLong(256, 4);
  z.chain.setLong(257, 1);
  z.chain.setLong(258, 4);
  z.chain.setLong(277, 1);
  z.chain.setLong(317, 2);
  z.chain.toZone(VYX_DRV_SDATA, 0, 0);
  EXPECT_EQ(VyxPlainError(z.chain.data(data.data(), data.size())), VYX_ERR_UNSUPPORTED);
  z.chain.closeZone();
}

}  // namespace
