// The JPEG 2000 codec `rtjp2k`: its ordinal table, the run protocol of both
// directions, the parameters as they show in the codestream, and its
// codestreams against OpenJPEG's own decoder and tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "jp2ref.h"
#include "qorb/rtjp2k.h"
#include "tempdir.h"
#include "win32/module.h"

namespace {

using jp2ref::Bytes;
using jp2ref::Image;

struct EncodeResult {
  int32_t result = 0;  // the first negative answer, or 0
  Bytes stream;
  std::vector<int32_t> runs;  // the run results after the end of input
};

// Encoder parameters as the filter hands them over; -1 leaves one unset.
struct Params {
  int32_t progression = -1, layers = -1, tile = -1;
  int32_t ratio[2] = {0, 0};
  int32_t layerCount = 0, first[2] = {0, 0}, second[2] = {0, 0};
  int32_t height = -1;  // the final height, when not the image's
};

// Encodes an image fed in pieces of `cut` bytes, its output taken through a
// buffer of `bufferSize` bytes.
EncodeResult encode(const Image& im, const Params& p = {}, size_t cut = 1000, int32_t bufferSize = 8192) {
  EncodeResult out;
  VyxJp2Encoder* e = nullptr;
  EXPECT_EQ(VyxJp2EncodeCreate(&e), 0);
  Bytes buffer(static_cast<size_t>(bufferSize));
  auto check = [&](int32_t r) {
    if (r < 0 && out.result == 0) out.result = r;
  };
  check(VyxJp2EncodeSetWidth(e, im.width));
  check(VyxJp2EncodeSetHeight(e, im.height));
  check(VyxJp2EncodeSetBitDepth(e, im.samples * 8));
  check(VyxJp2EncodeSetOutput(e, buffer.data(), bufferSize));
  if (p.progression >= 0) check(VyxJp2EncodeSetProgression(e, p.progression));
  if (p.layers >= 0) check(VyxJp2EncodeSetLayers(e, p.layers));
  if (p.ratio[1]) check(VyxJp2EncodeSetRatio(e, p.ratio));
  if (p.layerCount) check(VyxJp2EncodeSetLayerRatios(e, p.layerCount, p.first, p.second));
  if (p.tile >= 0) check(VyxJp2EncodeSetTileSize(e, p.tile));
  for (size_t at = 0; at < im.pixels.size() && out.result == 0; at += cut) {
    const size_t n = std::min(cut, im.pixels.size() - at);
    check(VyxJp2EncodeFeed(e, im.pixels.data() + at, static_cast<int32_t>(n)));
    EXPECT_EQ(VyxJp2EncodeRun(e), VYX_JP2_MORE_INPUT);
  }
  if (p.height >= 0) check(VyxJp2EncodeSetHeight(e, p.height));
  check(VyxJp2EncodeFeed(e, nullptr, 0));
  while (out.result == 0) {
    const int32_t r = VyxJp2EncodeRun(e);
    out.runs.push_back(r);
    if (r == VYX_JP2_OUTPUT || r == VYX_JP2_LAST_OUTPUT) {
      const int32_t n = VyxJp2EncodeOutputBytes(e);
      EXPECT_GT(n, 0);
      EXPECT_LE(n, bufferSize);
      out.stream.insert(out.stream.end(), buffer.begin(), buffer.begin() + n);
      EXPECT_EQ(VyxJp2EncodeSetOutput(e, buffer.data(), bufferSize), 0);
      if (r == VYX_JP2_LAST_OUTPUT) break;
    } else if (r != VYX_JP2_RUN_AGAIN) {
      check(r < 0 ? r : -1);
    }
  }
  EXPECT_EQ(VyxJp2EncodeFinish(e), 0);
  return out;
}

struct DecodeResult {
  int32_t result = 0;
  Bytes raster;
};

DecodeResult decode(const Bytes& stream, size_t cut = 1000, int32_t bufferSize = 8192) {
  DecodeResult out;
  VyxJp2Decoder* d = nullptr;
  EXPECT_EQ(VyxJp2DecodeCreate(&d), 0);
  Bytes buffer(static_cast<size_t>(bufferSize));
  EXPECT_EQ(VyxJp2DecodeSetOutput(d, buffer.data(), bufferSize), 0);
  for (size_t at = 0; at < stream.size(); at += cut) {
    const size_t n = std::min(cut, stream.size() - at);
    EXPECT_EQ(VyxJp2DecodeFeed(d, stream.data() + at, static_cast<int32_t>(n)), 0);
    EXPECT_EQ(VyxJp2DecodeRun(d), VYX_JP2_MORE_INPUT);
  }
  EXPECT_EQ(VyxJp2DecodeFeed(d, nullptr, 0), 0);
  for (;;) {
    const int32_t r = VyxJp2DecodeRun(d);
    if (r == VYX_JP2_OUTPUT || r == VYX_JP2_LAST_OUTPUT) {
      const int32_t n = VyxJp2DecodeOutputBytes(d);
      out.raster.insert(out.raster.end(), buffer.begin(), buffer.begin() + n);
      EXPECT_EQ(VyxJp2DecodeSetOutput(d, buffer.data(), bufferSize), 0);
      if (r == VYX_JP2_LAST_OUTPUT) break;
    } else if (r != VYX_JP2_RUN_AGAIN) {
      out.result = r < 0 ? r : -1;
      // A failed decoder keeps answering its error.
      EXPECT_EQ(VyxJp2DecodeRun(d), out.result);
      break;
    }
  }
  EXPECT_EQ(VyxJp2DecodeFinish(d), 0);
  return out;
}

TEST(RtJp2k, OrdinalsAndNamesFindTheSameEntries) {
  // The module is in the process as the test's dependency: found by its
  // Windows name without loading it again.
  HMODULE module = GetModuleHandleA("rtjp2k.dll");
  ASSERT_NE(module, nullptr);
  const struct {
    int ordinal;
    const char* name;
  } entries[] = {{5, "VyxJp2EncodeCreate"},  {6, "VyxJp2EncodeSetWidth"},   {7, "VyxJp2EncodeSetHeight"},
                 {8, "VyxJp2EncodeFeed"},    {9, "VyxJp2EncodeRun"},        {10, "VyxJp2EncodeSetOutput"},
                 {11, "VyxJp2EncodeFinish"}, {12, "VyxJp2EncodeOutputBytes"}, {13, "VyxJp2EncodeSetRatio"},
                 {14, "VyxJp2EncodeSetLayerRatios"}, {15, "VyxJp2EncodeSetResolution"},
                 {16, "VyxJp2EncodeSetTileSize"}, {17, "VyxJp2EncodeSetLayers"}, {18, "VyxJp2DecodeCreate"},
                 {19, "VyxJp2DecodeFeed"},   {20, "VyxJp2DecodeSetOutput"}, {21, "VyxJp2DecodeRun"},
                 {22, "VyxJp2DecodeFinish"}, {23, "VyxJp2DecodeOutputBytes"}, {26, "VyxJp2EncodeSetProgression"}};
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    const FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(e.ordinal));
    ASSERT_NE(byOrdinal, nullptr);
    EXPECT_EQ(byOrdinal, GetProcAddress(module, e.name));
  }
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, "VyxJp2EncodeSetBitDepth")),
            reinterpret_cast<void*>(&VyxJp2EncodeSetBitDepth));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(5))),
            reinterpret_cast<void*>(&VyxJp2EncodeCreate));
}

TEST(RtJp2k, LosslessRoundTripsOfGrayAndColourImages) {
  // Odd widths, a single pixel and a single row; input fed in pieces that
  // cut rows anywhere, output taken through buffers of several sizes.
  const struct {
    int32_t width, height, samples;
    size_t cut;
    int32_t buffer;
  } cases[] = {{1, 1, 1, 1, 8192},    {1, 1, 3, 2, 1},      {7, 5, 1, 3, 16},       {33, 17, 3, 100, 8192},
               {100, 1, 3, 7, 37},    {1, 64, 1, 64, 8192}, {257, 131, 1, 4096, 8192}, {301, 203, 3, 65535, 8192},
               {301, 203, 3, 1, 8192}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.samples) +
                 " cut " + std::to_string(c.cut) + " buffer " + std::to_string(c.buffer));
    const Image im = jp2ref::makeImage(c.width, c.height, c.samples);
    const EncodeResult enc = encode(im, {}, c.cut, c.buffer);
    ASSERT_EQ(enc.result, 0);
    // Every run after the end of input handed out a full buffer but the last.
    ASSERT_FALSE(enc.runs.empty());
    EXPECT_EQ(enc.runs.back(), VYX_JP2_LAST_OUTPUT);
    EXPECT_LE(enc.stream.size(), enc.runs.size() * static_cast<size_t>(c.buffer));
    EXPECT_GT(enc.stream.size(), (enc.runs.size() - 1) * static_cast<size_t>(c.buffer));
    // OpenJPEG's own decoder gives the input back.
    const Image ref = jp2ref::openjpegDecode(enc.stream);
    EXPECT_EQ(ref.width, c.width);
    EXPECT_EQ(ref.samples, c.samples);
    EXPECT_EQ(ref.pixels, im.pixels);
    // And so does ours, as padded rows with blue first.
    const DecodeResult dec = decode(enc.stream, c.cut, c.buffer);
    ASSERT_EQ(dec.result, 0);
    EXPECT_EQ(dec.raster, jp2ref::padded(im));
  }
}

TEST(RtJp2k, ParametersShowInTheCodestream) {
  const Image im = jp2ref::makeImage(150, 90, 3);
  for (int32_t order = 0; order <= 4; ++order) {
    SCOPED_TRACE("progression " + std::to_string(order));
    Params p;
    p.progression = order;
    p.layers = 3;
    const EncodeResult enc = encode(im, p);
    ASSERT_EQ(enc.result, 0);
    const size_t cod = jp2ref::findSegment(enc.stream, 0x52);
    ASSERT_NE(cod, 0u);
    EXPECT_EQ(enc.stream[cod + 5], order);
    EXPECT_EQ(enc.stream[cod + 6] << 8 | enc.stream[cod + 7], 3);  // layers
    EXPECT_EQ(enc.stream[cod + 13], 1);                             // reversible 5/3: lossless
    EXPECT_EQ(jp2ref::openjpegDecode(enc.stream).pixels, im.pixels);
  }
  // Tiles of 64 pixels (the last ones partial), lossless still.
  Params tiled;
  tiled.tile = 64;
  const EncodeResult t = encode(im, tiled);
  ASSERT_EQ(t.result, 0);
  const size_t siz = jp2ref::findSegment(t.stream, 0x51);
  ASSERT_NE(siz, 0u);
  EXPECT_EQ(jp2ref::be32(t.stream, siz + 22), 64u);  // XTsiz
  EXPECT_EQ(jp2ref::be32(t.stream, siz + 26), 64u);  // YTsiz
  EXPECT_EQ(jp2ref::openjpegDecode(t.stream).pixels, im.pixels);
  const DecodeResult back = decode(t.stream);
  EXPECT_EQ(back.raster, jp2ref::padded(im));
}

TEST(RtJp2k, LossyRatiosGiveSmallerStreamsWithinTheBound) {
  // 10:1 on a 24-bit picture: a tenth of the raw size at most, and a peak
  // signal-to-noise ratio of 30 dB at least; layered ratios 40:1 to 10:1
  // likewise, in 4 layers.
  const Image im = jp2ref::makeImage(320, 240, 3);
  const EncodeResult lossless = encode(im);
  Params tenth;
  tenth.ratio[0] = 10;
  tenth.ratio[1] = 1;
  Params layered;
  layered.layerCount = 4;
  layered.first[0] = 10;
  layered.first[1] = 1;
  layered.second[0] = 40;
  layered.second[1] = 1;
  for (const Params& p : {tenth, layered}) {
    const EncodeResult lossy = encode(im, p);
    ASSERT_EQ(lossy.result, 0);
    EXPECT_LT(lossy.stream.size(), lossless.stream.size());
    EXPECT_LE(lossy.stream.size(), im.pixels.size() / 10 + 100);
    const size_t cod = jp2ref::findSegment(lossy.stream, 0x52);
    ASSERT_NE(cod, 0u);
    EXPECT_EQ(lossy.stream[cod + 13], 0);  // irreversible 9/7
    const DecodeResult dec = decode(lossy.stream);
    ASSERT_EQ(dec.result, 0);
    const Image back = jp2ref::unpadded(dec.raster, im.width, im.height, 3);
    EXPECT_NE(back.pixels, im.pixels);
    EXPECT_GE(jp2ref::psnr(im.pixels, back.pixels), 30.0);
  }
}

TEST(RtJp2k, RefusesBadParametersAndUseOutOfOrder) {
  VyxJp2Encoder* e = nullptr;
  ASSERT_EQ(VyxJp2EncodeCreate(&e), 0);
  const int32_t zeroRatio[2] = {0, 1}, noDenominator[2] = {1, 0}, fine[2] = {2, 1};
  const struct {
    const char* what;
    int32_t result;
  } cases[] = {{"progression 5", VyxJp2EncodeSetProgression(e, 5)},
               {"progression -1", VyxJp2EncodeSetProgression(e, -1)},
               {"layers 0", VyxJp2EncodeSetLayers(e, 0)},
               {"ratio 0/1", VyxJp2EncodeSetRatio(e, zeroRatio)},
               {"ratio 1/0", VyxJp2EncodeSetRatio(e, noDenominator)},
               {"layered count 0", VyxJp2EncodeSetLayerRatios(e, 0, fine, fine)},
               {"layered 0/1", VyxJp2EncodeSetLayerRatios(e, 2, zeroRatio, fine)},
               {"tile -1", VyxJp2EncodeSetTileSize(e, -1)},
               {"bit depth 16", VyxJp2EncodeSetBitDepth(e, 16)},
               {"width 0", VyxJp2EncodeSetWidth(e, 0)},
               {"negative count", VyxJp2EncodeFeed(e, reinterpret_cast<const uint8_t*>(fine), -1)},
               {"bytes without a buffer", VyxJp2EncodeFeed(e, nullptr, 5)},
               {"buffer without bytes", VyxJp2EncodeSetOutput(e, nullptr, 10)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, VYX_JP2_ERR_PARAM);
  }
  // Before the end of input a run wants more; without an output buffer
  // there is nowhere to put the output.
  EXPECT_EQ(VyxJp2EncodeSetWidth(e, 2), 0);
  EXPECT_EQ(VyxJp2EncodeSetHeight(e, 1), 0);
  const uint8_t row[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(VyxJp2EncodeFeed(e, row, 6), 0);
  EXPECT_EQ(VyxJp2EncodeRun(e), VYX_JP2_MORE_INPUT);
  EXPECT_EQ(VyxJp2EncodeFeed(e, nullptr, 0), 0);
  EXPECT_EQ(VyxJp2EncodeFeed(e, row, 6), VYX_JP2_ERR_STATE);
  EXPECT_EQ(VyxJp2EncodeRun(e), VYX_JP2_ERR_STATE);
  uint8_t buffer[4096];
  EXPECT_EQ(VyxJp2EncodeSetOutput(e, buffer, sizeof buffer), 0);
  EXPECT_EQ(VyxJp2EncodeRun(e), VYX_JP2_LAST_OUTPUT);
  EXPECT_GT(VyxJp2EncodeOutputBytes(e), 0);
  EXPECT_EQ(VyxJp2EncodeRun(e), VYX_JP2_ERR_STATE);  // nothing after the last piece
  EXPECT_EQ(VyxJp2EncodeFinish(e), 0);
  EXPECT_EQ(VyxJp2EncodeFinish(nullptr), VYX_JP2_ERR_PARAM);
  EXPECT_EQ(VyxJp2EncodeCreate(nullptr), VYX_JP2_ERR_PARAM);
}

TEST(RtJp2k, TheFinalHeightMustMatchTheRowsFed) {
  // The height set last wins: a larger one than the rows fed, a smaller one
  // and 0 fail the image; the rows' count set at the end succeeds.
  const Image im = jp2ref::makeImage(20, 10, 1);
  const struct {
    int32_t height;
    int32_t result;
  } cases[] = {{11, VYX_JP2_ERR_COMPRESS}, {9, VYX_JP2_ERR_COMPRESS}, {0, VYX_JP2_ERR_COMPRESS}, {10, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    Params p;
    p.height = c.height;
    Image announced = im;
    announced.height = 3200;  // what the zone said at its start
    const EncodeResult enc = encode(announced, p);
    EXPECT_EQ(enc.result, c.result);
    if (c.result == 0) {
      EXPECT_EQ(jp2ref::openjpegDecode(enc.stream).pixels, im.pixels);
    }
  }
  // A partial last row fails too.
  Image partial = im;
  partial.pixels.pop_back();
  EXPECT_EQ(encode(partial).result, VYX_JP2_ERR_COMPRESS);
}

TEST(RtJp2k, DecodesOpenJpegToolsCodestreamsAsOpenJpegDoes) {
  // opj_compress writes codestreams and a JP2 file of our test images, also
  // lossy and tiled; we decode them to the pixels opj_decompress gives.
  TempDir dir;
  const struct {
    const char* name;
    Image image;
    const char* options;
  } cases[] = {{"gray.j2k", jp2ref::makeImage(61, 47, 1, 3), ""},
               {"rgb.j2k", jp2ref::makeImage(99, 40, 3, 5), ""},
               {"lossy.j2k", jp2ref::makeImage(128, 96, 3, 7), "-r 20,10 -p RPCL"},
               {"tiled.j2k", jp2ref::makeImage(130, 70, 1, 9), "-t 32,32 -n 3"},
               {"rgb.jp2", jp2ref::makeImage(45, 45, 3, 11), ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = dir.path + "/in.pnm", coded = dir.path + "/" + c.name, ref = dir.path + "/ref.pnm";
    ASSERT_TRUE(jp2ref::writePnm(input, c.image));
    ASSERT_TRUE(jp2ref::run("opj_compress -i " + input + " -o " + coded + " " + c.options));
    ASSERT_TRUE(jp2ref::run("opj_decompress -i " + coded + " -o " + ref));
    const Image expected = jp2ref::readPnm(ref);
    ASSERT_EQ(expected.width, c.image.width);
    const DecodeResult dec = decode(jp2ref::readFile(coded), 333);
    ASSERT_EQ(dec.result, 0);
    EXPECT_EQ(jp2ref::unpadded(dec.raster, expected.width, expected.height, expected.samples).pixels, expected.pixels);
  }
}

TEST(RtJp2k, OurCodestreamDecodesWithOpjDecompress) {
  TempDir dir;
  for (int32_t samples : {1, 3}) {
    SCOPED_TRACE(samples);
    const Image im = jp2ref::makeImage(77, 51, samples);
    const EncodeResult enc = encode(im);
    ASSERT_EQ(enc.result, 0);
    const std::string coded = dir.path + "/ours.j2k", out = dir.path + "/out.pnm";
    ASSERT_TRUE(jp2ref::writeFile(coded, enc.stream));
    ASSERT_TRUE(jp2ref::run("opj_decompress -i " + coded + " -o " + out));
    EXPECT_EQ(jp2ref::readPnm(out).pixels, im.pixels);
  }
}

TEST(RtJp2k, DamagedCodestreamsFailWithoutHarm) {
  const Image im = jp2ref::makeImage(90, 60, 3);
  const Bytes good = encode(im).stream;
  ASSERT_GT(good.size(), 100u);
  // Cut anywhere: an error, never a partial image.
  for (size_t keep : {size_t{0}, size_t{1}, size_t{2}, size_t{20}, size_t{60}, good.size() / 3, good.size() / 2,
                      good.size() - 10, good.size() - 2, good.size() - 1}) {
    SCOPED_TRACE(keep);
    const DecodeResult dec = decode(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep)));
    EXPECT_EQ(dec.result, VYX_JP2_ERR_DECOMPRESS);
    EXPECT_TRUE(dec.raster.empty());
  }
  // Random bytes, and the good stream with random bytes changed: an error
  // or an image, never a crash (AddressSanitizer).
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    Bytes bad = good;
    if (round < 10) {
      bad.resize(1 + random() % 400);
      for (uint8_t& b : bad) b = static_cast<uint8_t>(random());
    } else {
      for (int k = 0; k < 1 + round % 5; ++k) bad[random() % bad.size()] = static_cast<uint8_t>(random());
    }
    // (A changed byte may change the image's size.)
    const DecodeResult dec = decode(bad);
    if (dec.result == 0) {
      EXPECT_FALSE(dec.raster.empty());
    } else {
      EXPECT_LT(dec.result, 0);
    }
  }
}

TEST(RtJp2k, RefusesImagesItCannotHandOutAsRaster) {
  // Sixteen-bit samples, four components and subsampled components are no
  // raster of 8-bit gray or blue-green-red.
  TempDir dir;
  const std::string pgm16 = dir.path + "/deep.pgm", coded = dir.path + "/deep.j2k";
  {
    std::ofstream out(pgm16, std::ios::binary);
    out << "P5\n4 3\n65535\n";
    for (int i = 0; i < 12; ++i) out.put(static_cast<char>(i)).put(static_cast<char>(200));
  }
  ASSERT_TRUE(jp2ref::run("opj_compress -n 1 -i " + pgm16 + " -o " + coded));
  EXPECT_EQ(decode(jp2ref::readFile(coded)).result, VYX_JP2_ERR_DECOMPRESS);

  const std::string ppm = dir.path + "/sub.ppm", subsampled = dir.path + "/sub.j2k";
  ASSERT_TRUE(jp2ref::writePnm(ppm, jp2ref::makeImage(32, 32, 3)));
  ASSERT_TRUE(jp2ref::run("opj_compress -i " + ppm + " -o " + subsampled + " -s 2,2"));
  EXPECT_EQ(decode(jp2ref::readFile(subsampled)).result, VYX_JP2_ERR_DECOMPRESS);
}

}  // namespace
