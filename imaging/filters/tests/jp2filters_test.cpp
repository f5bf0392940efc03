// The JPEG 2000 filters in chains loaded by the runtime, with the codec
// rtjp2k behind them; OpenJPEG's decoder and tools (opj_compress,
// opj_decompress) the reference for the codestreams.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "directfilter.h"
#include "filterchain.h"
#include "jp2ref.h"
#include "qorb/rtjp2k.h"
#include "tempdir.h"
#include "win32/module.h"

namespace {

using jp2ref::Bytes;
using jp2ref::Image;

constexpr int32_t kRatioTag = 5003;

struct Jp2Run {
  int32_t start = 0, end = 0;
  std::vector<int32_t> dataAnswers;
  Bytes output;
  Sink sink;
};

struct Jp2Options {
  std::vector<size_t> cuts = {1000};  // message sizes, in turn (the last repeats)
  std::vector<std::pair<uint16_t, int32_t>> longs;  // tags set before the data
  std::vector<std::tuple<uint16_t, int32_t, int32_t>> rationals;
  int32_t photometric = -1;  // the image's by default
  int32_t finalHeight = -1;  // 257 set again before the zone's end
  int32_t failData = 0;      // what the sink answers to DATA
};

// Sends bytes through a chain, tagged as the image, in messages of the
// sizes the options give.
Jp2Run runChain(const char* chain, const Image& im, const Bytes& bytes, const Jp2Options& o = {}) {
  Jp2Run run;
  SinkScope scope(run.sink);
  FilterChain c(chain);
  EXPECT_TRUE(c.ok());
  EXPECT_EQ(c.openZone(), 0);
  c.setLong(256, im.width);
  c.setLong(257, im.height);
  c.setLong(258, 8);
  c.setLong(277, im.samples);
  c.setLong(262, o.photometric >= 0 ? o.photometric : (im.samples == 3 ? 2 : 1));
  c.setLong(259, 1);
  for (const auto& [tag, value] : o.longs) c.setLong(tag, value);
  for (const auto& [tag, n, d] : o.rationals) {
    const int32_t pair[2] = {n, d};
    c.toZone(VYX_TAG_SET_RATIONAL, tag, reinterpret_cast<intptr_t>(pair));
  }
  run.sink.failData = o.failData;
  run.start = c.toZone(VYX_DRV_SDATA, 0, 0);
  size_t at = 0, turn = 0;
  while (at < bytes.size()) {
    const size_t n = std::min(o.cuts[std::min(turn, o.cuts.size() - 1)], bytes.size() - at);
    run.dataAnswers.push_back(c.data(bytes.data() + at, n));
    at += n;
    ++turn;
  }
  if (o.finalHeight >= 0) c.setLong(257, o.finalHeight);
  run.end = c.closeZone();
  run.output.assign(run.sink.data.begin(), run.sink.data.end());
  return run;
}

Jp2Run encodeChain(const Image& im, const Jp2Options& o = {}) { return runChain("RASTOJP2", im, im.pixels, o); }

bool allZero(const std::vector<int32_t>& answers) {
  return std::all_of(answers.begin(), answers.end(), [](int32_t r) { return r == 0; });
}

bool piecesWithin(const Sink& sink, size_t most) {
  return std::all_of(sink.pieces.begin(), sink.pieces.end(), [most](size_t n) { return n > 0 && n <= most; });
}

// --- rastojp2 --------------------------------------------------------------------

TEST(RasToJp2, LosslessCodestreamsDecodeToTheInput) {
  // Gray and colour, odd widths, input split across messages at several
  // sizes (cutting rows anywhere); OpenJPEG's decoder gives the input back.
  const struct {
    int32_t width, height, samples;
    std::vector<size_t> cuts;
  } cases[] = {{1, 1, 1, {1}},           {17, 9, 1, {1, 13, 700, 5}}, {301, 77, 1, {65535}},
               {33, 20, 3, {7}},         {255, 129, 3, {4096, 1}},    {640, 48, 3, {1920}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.samples));
    const Image im = jp2ref::makeImage(c.width, c.height, c.samples);
    Jp2Options o;
    o.cuts = c.cuts;
    const Jp2Run run = encodeChain(im, o);
    EXPECT_EQ(run.start, 0);
    EXPECT_TRUE(allZero(run.dataAnswers));
    EXPECT_EQ(run.end, 0);
    // Compression 50016 downstream; the codestream in pieces of 8192 bytes.
    EXPECT_EQ(run.sink.values(259), (std::vector<int32_t>{50016}));
    EXPECT_TRUE(piecesWithin(run.sink, 8192));
    for (size_t i = 0; i + 1 < run.sink.pieces.size(); ++i) EXPECT_EQ(run.sink.pieces[i], 8192u);
    EXPECT_EQ(jp2ref::openjpegDecode(run.output).pixels, im.pixels);
  }
}

TEST(RasToJp2, OpjDecompressReadsTheCodestream) {
  TempDir dir;
  for (int32_t samples : {1, 3}) {
    SCOPED_TRACE(samples);
    const Image im = jp2ref::makeImage(123, 45, samples);
    const Jp2Run run = encodeChain(im);
    ASSERT_EQ(run.end, 0);
    const std::string coded = dir.path + "/out.j2k", decoded = dir.path + "/out.pnm";
    ASSERT_TRUE(jp2ref::writeFile(coded, run.output));
    ASSERT_TRUE(jp2ref::run("opj_decompress -i " + coded + " -o " + decoded));
    EXPECT_EQ(jp2ref::readPnm(decoded).pixels, im.pixels);
  }
}

TEST(RasToJp2, QualityTagsChooseTheRatio) {
  // 5003 = 10/1: a smaller codestream within 30 dB; 5006 layers of 5004
  // and 5005 (with 5003 0/1): layered; an unusable 5003 (0/1 without
  // layers, or a negative one) becomes 1/1, told downstream, and lossless.
  const Image im = jp2ref::makeImage(256, 160, 3);
  const Jp2Run lossless = encodeChain(im);
  ASSERT_EQ(lossless.end, 0);
  EXPECT_EQ(jp2ref::openjpegDecode(lossless.output).pixels, im.pixels);
  EXPECT_NE(std::find(lossless.sink.rationals.begin(), lossless.sink.rationals.end(), std::make_tuple(uint16_t{5003}, 1, 1)),
            lossless.sink.rationals.end());

  Jp2Options tenth;
  tenth.rationals = {{kRatioTag, 10, 1}};
  Jp2Options layered;
  layered.rationals = {{kRatioTag, 0, 1}, {5004, 40, 1}, {5005, 10, 1}};
  layered.longs = {{5006, 3}};
  for (const Jp2Options& o : {tenth, layered}) {
    const Jp2Run lossy = encodeChain(im, o);
    ASSERT_EQ(lossy.end, 0);
    EXPECT_LE(lossy.output.size(), im.pixels.size() / 10 + 100);
    EXPECT_LT(lossy.output.size(), lossless.output.size());
    const Image back = jp2ref::openjpegDecode(lossy.output);
    EXPECT_GE(jp2ref::psnr(im.pixels, back.pixels), 30.0);
    const size_t cod = jp2ref::findSegment(lossy.output, 0x52);
    ASSERT_NE(cod, 0u);
    EXPECT_EQ(lossy.output[cod + 6] << 8 | lossy.output[cod + 7], o.longs.empty() ? 1 : 3);  // layers
  }

  Jp2Options negative;
  negative.rationals = {{kRatioTag, -5, 1}};
  const Jp2Run fixed = encodeChain(im, negative);
  ASSERT_EQ(fixed.end, 0);
  EXPECT_EQ(jp2ref::openjpegDecode(fixed.output).pixels, im.pixels);
}

TEST(RasToJp2, ProgressionLayersAndTilesReachTheCodec) {
  const Image im = jp2ref::makeImage(100, 70, 1);
  Jp2Options o;
  o.longs = {{4991, 4}, {5001, 2}, {5007, 32}};
  const Jp2Run run = encodeChain(im, o);
  ASSERT_EQ(run.end, 0);
  const size_t cod = jp2ref::findSegment(run.output, 0x52), siz = jp2ref::findSegment(run.output, 0x51);
  ASSERT_NE(cod, 0u);
  ASSERT_NE(siz, 0u);
  EXPECT_EQ(run.output[cod + 5], 4);                                  // CPRL
  EXPECT_EQ(run.output[cod + 6] << 8 | run.output[cod + 7], 2);       // layers
  EXPECT_EQ(jp2ref::be32(run.output, siz + 22), 32u);                 // tile width
  EXPECT_EQ(jp2ref::openjpegDecode(run.output).pixels, im.pixels);    // still lossless
}

TEST(RasToJp2, FinalHeightIsTheOneSetAtTheEnd) {
  // The zone starts with a height it does not know yet (3200); the height
  // set before the zone's end is the image's.
  const Image im = jp2ref::makeImage(40, 30, 3);
  Image unknown = im;
  unknown.height = 3200;
  Jp2Options o;
  o.finalHeight = 30;
  const Jp2Run run = runChain("RASTOJP2", unknown, im.pixels, o);
  EXPECT_EQ(run.end, 0);
  EXPECT_EQ(jp2ref::openjpegDecode(run.output).pixels, im.pixels);
}

TEST(RasToJp2, BadParametersAreRefused) {
  const struct {
    uint16_t tag;
    int32_t value, answer;
  } cases[] = {{4991, 5, VYX_ERR_PARAM}, {4991, 4, 0},   {4991, -1, VYX_ERR_PARAM},
               {5006, -1, VYX_ERR_PARAM}, {5006, 0, 0}, {5001, 7, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tag) + " = " + std::to_string(c.value));
    Sink sink;
    SinkScope scope(sink);
    FilterChain chain("RASTOJP2");
    ASSERT_TRUE(chain.ok());
    ASSERT_EQ(chain.openZone(), 0);
    EXPECT_EQ(chain.setLong(c.tag, c.value), c.answer);
    chain.closeZone();
  }
}

TEST(RasToJp2, CodecErrorAtTheFlushEndsTheZone) {
  // A final height above the rows fed: the encoder refuses the image, the
  // zone's end answers its error at once and frees everything.
  const Image im = jp2ref::makeImage(30, 20, 1);
  Jp2Options o;
  o.finalHeight = 21;
  const Jp2Run run = encodeChain(im, o);
  EXPECT_TRUE(allZero(run.dataAnswers));
  EXPECT_EQ(run.end, VYX_JP2_ERR_COMPRESS);
  EXPECT_TRUE(run.output.empty());
  // A partial last row likewise.
  Image partial = im;
  partial.pixels.pop_back();
  EXPECT_EQ(runChain("RASTOJP2", im, partial.pixels).end, VYX_JP2_ERR_COMPRESS);
}

TEST(RasToJp2, DownstreamRefusalStopsTheFlush) {
  // -15003 from what follows during the flush: the flush stops at its first
  // piece, the encoder and buffer are freed (AddressSanitizer's leak check
  // sees them) and -15003 is the zone end's answer.
  const Image im = jp2ref::makeImage(300, 200, 3);
  Jp2Options o;
  o.failData = -15003;
  const Jp2Run run = encodeChain(im, o);
  EXPECT_TRUE(allZero(run.dataAnswers));
  EXPECT_EQ(run.end, -15003);
  EXPECT_TRUE(run.sink.pieces.empty());
}

TEST(RasToJp2, AnEmptyZoneIsAnError) {
  // Data started but no rows: there is no image to encode.
  const Image im = jp2ref::makeImage(10, 10, 1);
  const Jp2Run run = runChain("RASTOJP2", im, {});
  EXPECT_EQ(run.start, 0);
  EXPECT_EQ(run.end, VYX_JP2_ERR_COMPRESS);
}

TEST(RasToJp2, WithoutTheBitDepthEntryOnlyColourIsEncoded) {
  // The entry is looked up once per process: hidden before the first zone,
  // it stays missing. Gray fails at the data start with -4601; colour is
  // the codec's own default and goes through.
  win32::hideExport("rtjp2k", "VyxJp2EncodeSetBitDepth");
  const Image gray = jp2ref::makeImage(20, 10, 1), colour = jp2ref::makeImage(20, 10, 3);
  EXPECT_EQ(encodeChain(gray).start, -4601);
  const Jp2Run run = encodeChain(colour);
  EXPECT_EQ(run.start, 0);
  EXPECT_EQ(run.end, 0);
  EXPECT_EQ(jp2ref::openjpegDecode(run.output).pixels, colour.pixels);
  win32::clearHidden();
}

TEST(RasToJp2, DeclarationsAndRewrites) {
  DirectFilter f("RASTOJP2");
  ASSERT_TRUE(f.ok());
  ASSERT_EQ(f.open(), 0);
  // The driver start's and zone start's tags, in order.
  std::vector<uint16_t> declared;
  for (const auto& m : f.sent)
    if (m.code == VYX_TAG_DECLARE) declared.push_back(m.tag);
  EXPECT_EQ(declared, (std::vector<uint16_t>{259, 282, 283, 5003, 5004, 5005, 5006, 5007, 5001, 4991, 320, 256, 257,
                                             258, 277, 284, 262}));
  EXPECT_EQ(f.announced(259), (std::vector<int32_t>{50016}));
  EXPECT_EQ(f.announced(5001), (std::vector<int32_t>{1}));
  EXPECT_EQ(f.announced(262), (std::vector<int32_t>{2}));
  // 259 from upstream is rewritten without a hook call.
  EXPECT_EQ(f.setLong(259, 1), 0);
  EXPECT_TRUE(f.hooked.empty());
  f.closeZone();
}

// --- jp2toras ----------------------------------------------------------------------

Jp2Run decodeChain(const Image& tags, const Bytes& stream, const Jp2Options& o = {}) {
  return runChain("JP2TORAS", tags, stream, o);
}

TEST(Jp2ToRas, RoundTripsGiveTheInputBack) {
  // RASTOJP2|JP2TORAS: the raster is the input with rows padded to 4 bytes
  // and colour as blue-green-red; downstream Compression 50001, and 120 for
  // colour.
  const struct {
    int32_t width, height, samples;
    std::vector<size_t> cuts;
  } cases[] = {{1, 1, 1, {1}},       {5, 3, 1, {2}},          {97, 61, 1, {1, 13, 700, 5}}, {2, 2, 3, {5}},
               {33, 20, 3, {99}},    {201, 113, 3, {65535}},  {640, 40, 3, {3 * 640 * 7 + 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.samples));
    const Image im = jp2ref::makeImage(c.width, c.height, c.samples);
    Jp2Options o;
    o.cuts = c.cuts;
    const Jp2Run run = runChain("RASTOJP2|JP2TORAS", im, im.pixels, o);
    EXPECT_EQ(run.start, 0);
    EXPECT_TRUE(allZero(run.dataAnswers));
    EXPECT_EQ(run.end, 0);
    EXPECT_EQ(run.output, jp2ref::padded(im));
    EXPECT_EQ(jp2ref::unpadded(run.output, c.width, c.height, c.samples).pixels, im.pixels);
    EXPECT_TRUE(piecesWithin(run.sink, 8192));
    ASSERT_FALSE(run.sink.values(259).empty());
    EXPECT_EQ(run.sink.values(259).back(), 50001);
    ASSERT_FALSE(run.sink.values(262).empty());
    EXPECT_EQ(run.sink.values(262).back(), c.samples == 3 ? 120 : 1);
  }
}

TEST(Jp2ToRas, DecodesOpjCompressStreamsAsOpenJpegDoes) {
  // Codestreams of opj_compress (lossless, lossy with layers, tiled) decode
  // to the pixels opj_decompress gives.
  TempDir dir;
  const struct {
    const char* name;
    Image image;
    const char* options;
  } cases[] = {{"gray", jp2ref::makeImage(75, 41, 1, 2), ""},
               {"rgb", jp2ref::makeImage(64, 64, 3, 4), ""},
               {"lossy", jp2ref::makeImage(150, 100, 3, 6), "-r 30,10 -I"},
               {"tiled", jp2ref::makeImage(99, 77, 1, 8), "-t 40,40 -n 3 -p PCRL"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = dir.path + "/in.pnm", coded = dir.path + "/in.j2k", ref = dir.path + "/ref.pnm";
    ASSERT_TRUE(jp2ref::writePnm(input, c.image));
    ASSERT_TRUE(jp2ref::run("opj_compress -i " + input + " -o " + coded + " " + c.options));
    ASSERT_TRUE(jp2ref::run("opj_decompress -i " + coded + " -o " + ref));
    const Image expected = jp2ref::readPnm(ref);
    ASSERT_EQ(expected.width, c.image.width);
    Jp2Options o;
    o.cuts = {777};
    const Jp2Run run = decodeChain(c.image, jp2ref::readFile(coded), o);
    EXPECT_EQ(run.start, 0);
    EXPECT_TRUE(allZero(run.dataAnswers));
    EXPECT_EQ(run.end, 0);
    EXPECT_EQ(jp2ref::unpadded(run.output, expected.width, expected.height, expected.samples).pixels, expected.pixels);
  }
}

TEST(Jp2ToRas, DamagedCodestreamsEndTheZoneWithAnError) {
  // Truncated codestreams and random bytes: a negative answer at the zone's
  // end, nothing handed on, never a crash (AddressSanitizer).
  const Image im = jp2ref::makeImage(60, 40, 3);
  const Jp2Run good = encodeChain(im);
  ASSERT_EQ(good.end, 0);
  const Bytes& stream = good.output;
  std::vector<Bytes> bad;
  for (size_t keep : {size_t{1}, size_t{30}, stream.size() / 2, stream.size() - 2}) bad.emplace_back(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(keep));
  uint32_t x = 12345;
  for (size_t n : {size_t{1}, size_t{64}, size_t{5000}}) {
    Bytes noise(n);
    for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
    bad.push_back(noise);
  }
  Bytes header = stream;  // the codestream's start with noise behind it
  for (size_t i = 60; i < header.size(); ++i) header[i] = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  bad.push_back(header);
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    const Jp2Run run = decodeChain(im, bad[i]);
    EXPECT_TRUE(allZero(run.dataAnswers));
    EXPECT_LT(run.end, 0);
    EXPECT_TRUE(run.output.empty());
  }
}

TEST(Jp2ToRas, DownstreamRefusalEndsTheFlush) {
  const Image im = jp2ref::makeImage(200, 100, 3);
  const Jp2Run good = encodeChain(im);
  Jp2Options o;
  o.failData = -15003;
  const Jp2Run run = decodeChain(im, good.output, o);
  EXPECT_EQ(run.end, -15003);
  EXPECT_TRUE(run.sink.pieces.empty());
}

TEST(Jp2ToRas, DeclarationsAndRewrites) {
  DirectFilter f("JP2TORAS");
  ASSERT_TRUE(f.ok());
  ASSERT_EQ(f.open(), 0);
  std::vector<uint16_t> declared;
  for (const auto& m : f.sent)
    if (m.code == VYX_TAG_DECLARE) declared.push_back(m.tag);
  EXPECT_EQ(declared, (std::vector<uint16_t>{259, 320, 256, 257, 258, 277, 284, 262}));
  EXPECT_EQ(f.announced(259), (std::vector<int32_t>{1}));
  // 259 is rewritten without the hook; 262 through it, 2 as 120 and other
  // values as they came.
  EXPECT_EQ(f.setLong(259, 50016), 0);
  EXPECT_TRUE(f.hooked.empty());
  // (The chain's round trips show the values passed on.)
  for (int32_t in : {2, 1, 0}) {
    SCOPED_TRACE(in);
    f.hooked.clear();
    EXPECT_EQ(f.setLong(262, in), 0);
    ASSERT_EQ(f.hooked.size(), 1u);
    EXPECT_EQ(f.hooked[0].value, in);
  }
  f.closeZone();
}

TEST(Jp2Filters, WithoutARecordStartsAreRefusedAndSizesAnswered) {
  for (const char* name : {"rastojp2", "jp2toras"}) {
    SCOPED_TRACE(name);
    HMODULE module = LoadLibraryA(name);
    ASSERT_NE(module, nullptr);
    auto main = reinterpret_cast<VyxMainProc>(GetProcAddress(module, "VyxMain"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main(nullptr, VYX_DRV_SDRIVER, 0, 0), VYX_ERR_SYSTEM);
    EXPECT_EQ(main(nullptr, VYX_DRV_SZONE, 0, 0), VYX_ERR_SYSTEM);
    // One block size at every level; the codec's handle is pointer-sized in it.
    const int32_t size = main(nullptr, VYX_DRV_EXTRAZONE, 0, 0);
    EXPECT_GE(size, static_cast<int32_t>(2 * sizeof(void*) + 8));
    for (uint32_t query : {VYX_DRV_EXTRADRIVER, VYX_DRV_EXTRASTACK, VYX_DRV_EXTRAPAGE})
      EXPECT_EQ(main(nullptr, query, 0, 0), size);
    // The codec module is in the process and found by its Windows name.
    EXPECT_NE(GetModuleHandleA("rtjp2k.dll"), nullptr);
    FreeLibrary(module);
  }
}

}  // namespace
