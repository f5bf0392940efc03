// The software thresholding library, loaded as the drivers load it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "thr/thr.h"
#include "vyxtest/oracles.h"
#include "win32/module.h"

namespace {

// Checks a thresholding library purely through entry points looked up by name, so nothing here
// links against it. The fixture loads the library and binds the functions for each test, and most
// image tests go through one helper that opens, configures, writes, reads back and closes. Tests
// of refusals call the entry points directly, because there the order of calls is what is being
// checked. The library counts its initialisations, so every successful init is paired with a
// deInit; some tests rely on starting from a count of zero.
template <class F>
F Bind(HMODULE m, const char* name) {
  // The cast checks neither the name nor the signature: F must match the entry point. A missing
  // name gives null, which SetUp's last assertion catches before any test calls it.
  return reinterpret_cast<F>(GetProcAddress(m, name));
}

class Thr : public ::testing::Test {
 protected:
  void SetUp() override {
    lib = LoadLibraryA("THR.DLL");
    ASSERT_NE(lib, nullptr);
    init = Bind<SDKThrInitProc>(lib, "ThrInit");
    deInit = Bind<SDKThrDeInitProc>(lib, "ThrDeInit");
    enumerate = Bind<SDKThrEnumProc>(lib, "ThrEnum");
    propNum = Bind<SDKThrPropNumProc>(lib, "ThrPropNum");
    propHndl = Bind<SDKThrPropHndlProc>(lib, "ThrPropHndl");
    open = Bind<SDKThrOpenProc>(lib, "ThrOpen");
    close = Bind<SDKThrCloseProc>(lib, "ThrClose");
    setGeneric = Bind<SDKThrSetGenericProc>(lib, "ThrSetGeneric");
    write = Bind<SDKThrWriteProc>(lib, "ThrWrite");
    read = Bind<SDKThrReadProc>(lib, "ThrRead");
    verLen = Bind<SDKThrVerLenProc>(lib, "ThrVerLen");
    verCopy = Bind<SDKThrVerCopyProc>(lib, "ThrVerCopy");
    ASSERT_TRUE(init && deInit && enumerate && propNum && propHndl && open && close && setGeneric && write && read &&
                verLen && verCopy);
  }
  // GoogleTest runs this even after a fatal failure in SetUp, so lib may still be null here.
  void TearDown() override {
    if (lib) FreeLibrary(lib);
  }

  // Opens a thresholder in mode, with brightness and contrast, writes one
  // window in pieces of `piece` bytes and reads it back in reads of `chunk`
  // bytes.
  std::vector<uint8_t> Run(uint32_t mode, SDKThrIORecordC first, const std::vector<uint8_t>& data, int32_t brightness,
                           int32_t contrast, size_t piece = 1000, int32_t chunk = 8192, SDKThrIORecordC* last = nullptr) {
    std::vector<uint8_t> out;
    // The checks in this helper are EXPECT, not ASSERT, because a fatal assertion can only be used
    // in a function returning void.
    EXPECT_EQ(init(), 0);
    SDKThrRecordC record;
    EXPECT_EQ(open(&record, mode), 0);
    SDKThrGenericC generic;
    generic.brightness = brightness;
    generic.contrast = contrast;
    EXPECT_EQ(setGeneric(&record, &generic), 0);
    // One record serves the writes and the reads. Its srcLength has to stay filled in, since
    // ThrWrite takes the raw length again from every piece.
    SDKThrIORecordC io = first;
    io.kind = SDK_THR_IO_FIRST;
    // The test for at == 0 gives empty data one write of length 0, so that the window is started
    // and can be read. Thirty bytes in pieces of 7 become four writes of 7 and one of 2.
    for (size_t at = 0; at < data.size() || at == 0; at += piece) {
      io.data = data.data() + at;
      io.length = static_cast<int32_t>(std::min(piece, data.size() - at));
      EXPECT_EQ(write(&record, &io), 0);
      // Only the first piece may carry SDK_THR_IO_FIRST; repeating it would make ThrWrite discard
      // the window and begin a new one.
      io.kind = 0;
      if (data.empty()) break;
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
    // The bound keeps the test from hanging if no read ever comes back short.
    for (int guard = 0; guard < 100000; ++guard) {
      io.output = buffer.data();
      io.outputSize = chunk;
      EXPECT_EQ(read(&record, &io), 0);
      out.insert(out.end(), buffer.begin(), buffer.begin() + io.produced);
      // A short read marks the end. When the image is an exact multiple of chunk, one more read is
      // needed, which produces 0 bytes.
      if (io.produced < chunk) break;
    }
    if (last) *last = io;
    // Closing has to come before deInit: the deInit that brings the count to 0 deletes every open
    // thresholder, and close would then answer SDK_THR_ERR_STATE.
    EXPECT_EQ(close(&record), 0);
    EXPECT_EQ(deInit(), 0);
    return out;
  }

  static SDKThrIORecordC Raw(int32_t width, int32_t length, int32_t samples) {
    SDKThrIORecordC io;
    io.format = SDK_THR_FORMAT_RAW;
    io.srcWidth = width;
    io.srcLength = length;
    io.bitsPerSample = 8;
    io.samplesPerPixel = samples;
    io.photometric = samples == 3 ? 2 : 1;
    // The two resolutions differ so that a mix-up of x and y would show in the results.
    io.xResolution = 300;
    io.yResolution = 200;
    return io;
  }

  // Bit x of line y of a bitonal image (1 = black).
  static int Bit(const std::vector<uint8_t>& bits, int32_t width, int32_t x, int32_t y) {
    // Mirrors the packing in SetBlack. For width 11 the stride is 2 bytes, and x = 10 is found in
    // byte 1, shifted right by 5.
    const size_t stride = (static_cast<size_t>(width) + 7) / 8;
    return (bits[static_cast<size_t>(y) * stride + x / 8] >> (7 - x % 8)) & 1;
  }

  HMODULE lib = nullptr;
  SDKThrInitProc init;
  SDKThrDeInitProc deInit;
  SDKThrEnumProc enumerate;
  SDKThrPropNumProc propNum;
  SDKThrPropHndlProc propHndl;
  SDKThrOpenProc open;
  SDKThrCloseProc close;
  SDKThrSetGenericProc setGeneric;
  SDKThrWriteProc write;
  SDKThrReadProc read;
  SDKThrVerLenProc verLen;
  SDKThrVerCopyProc verCopy;
};

TEST_F(Thr, LoadsByAnyCaseAndOffersTheTwelveEntryPoints) {
  // The fixture holds its own handle to the library throughout, so each FreeLibrary here gives
  // back only the load made in this loop.
  for (const char* name : {"thr", "Thr.dll", "THR"}) {
    HMODULE m = LoadLibraryA(name);
    ASSERT_NE(m, nullptr) << name;
    for (const char* entry : SDK_THR_START_NAMES) EXPECT_NE(GetProcAddress(m, entry), nullptr) << entry;
    for (const char* entry : SDK_THR_SCAN_NAMES) EXPECT_NE(GetProcAddress(m, entry), nullptr) << entry;
    FreeLibrary(m);
  }
}

TEST_F(Thr, VersionAndProperties) {
  int32_t length = 0;
  ASSERT_EQ(verLen(&length), 0);
  ASSERT_GT(length, 1);
  // ThrVerCopy takes no buffer size, so the length must be asked for first; it includes the
  // terminator. The '#' filling proves that the final zero was written by the copy.
  std::string text(static_cast<size_t>(length), '#');
  ASSERT_EQ(verCopy(text.data()), 0);
  EXPECT_EQ(text.back(), '\0');
  EXPECT_EQ(std::strlen(text.c_str()) + 1, static_cast<size_t>(length));

  int32_t count = 0;
  EXPECT_EQ(enumerate(&count), SDK_THR_ERR_STATE) << "before ThrInit";
  ASSERT_EQ(init(), 0);
  ASSERT_EQ(enumerate(&count), 0);
  ASSERT_EQ(count, 3);
  const int32_t kinds[] = {SDK_THR_KIND_ADAPTIVE, SDK_THR_KIND_HIGHEST_SPEED, SDK_THR_KIND_ADAPTIVE_FINE};
  for (int32_t i = 0; i < count; ++i) {
    SDKThrPropertyC p;
    ASSERT_EQ(propNum(i, &p), 0);
    EXPECT_EQ(p.kind, kinds[i]);
  }
  // The header is valid here, so only the index can cause the refusal. With three properties, the
  // valid numbers are 0 to 2.
  SDKThrPropertyC outside;
  EXPECT_EQ(propNum(count, &outside), SDK_THR_ERR_PARAM);
  EXPECT_EQ(propNum(-1, &outside), SDK_THR_ERR_PARAM);
  SDKThrPropertyC badHeader;
  badHeader.fields = 30;
  EXPECT_EQ(propNum(0, &badHeader), SDK_THR_ERR_PARAM);
  EXPECT_EQ(deInit(), 0);
  EXPECT_EQ(deInit(), SDK_THR_ERR_STATE) << "one ThrDeInit per ThrInit";
}

TEST_F(Thr, OpenAndCloseGuardTheirRecords) {
  SDKThrRecordC record;
  EXPECT_EQ(open(&record, SDK_THR_MODE_HIGHEST_SPEED), SDK_THR_ERR_STATE) << "before ThrInit";
  ASSERT_EQ(init(), 0);
  EXPECT_EQ(open(&record, 0x1000000), SDK_THR_ERR_PARAM);
  SDKThrRecordC badHeader;
  badHeader.version = 2;
  EXPECT_EQ(open(&badHeader, SDK_THR_MODE_HIGHEST_SPEED), SDK_THR_ERR_PARAM);
  ASSERT_EQ(open(&record, SDK_THR_MODE_ADAPTIVE), 0);
  EXPECT_NE(record.handle, 0);
  SDKThrPropertyC p;
  ASSERT_EQ(propHndl(&record, &p), 0);
  EXPECT_EQ(p.kind, SDK_THR_KIND_ADAPTIVE);
  // A default record has a null output and size 0, which passes the parameter check, so the answer
  // comes from the window not being started.
  SDKThrIORecordC io;
  EXPECT_EQ(read(&record, &io), SDK_THR_ERR_STATE) << "read before any write";
  // ThrWrite checks the parameters before the window's state, hence a parameter error although no
  // window was started either.
  io.length = 1;
  EXPECT_EQ(write(&record, &io), SDK_THR_ERR_PARAM) << "a length without data";
  io.length = 0;
  EXPECT_EQ(write(&record, &io), SDK_THR_ERR_STATE) << "a later write without a first one";
  EXPECT_EQ(close(&record), 0);
  EXPECT_EQ(record.handle, 0);
  EXPECT_EQ(close(&record), SDK_THR_ERR_STATE) << "closed twice";
  // The header is good but the handle is not. The library looks the handle up among its open
  // thresholders before using it, so an arbitrary number is refused and not followed as a pointer.
  SDKThrRecordC forged;
  forged.handle = 12345;
  EXPECT_EQ(close(&forged), SDK_THR_ERR_STATE);
  // The record is checked before the parameters, so the null pointer does not turn this into
  // SDK_THR_ERR_PARAM.
  EXPECT_EQ(setGeneric(&forged, nullptr), SDK_THR_ERR_STATE);
  EXPECT_EQ(deInit(), 0);
}

TEST_F(Thr, FirstWriteRefusesInputItCannotRead) {
  ASSERT_EQ(init(), 0);
  SDKThrRecordC record;
  ASSERT_EQ(open(&record, SDK_THR_MODE_HIGHEST_SPEED), 0);
  struct Case {
    const char* what;
    void (*change)(SDKThrIORecordC&);
  } cases[] = {
      {"16 bits", [](SDKThrIORecordC& io) { io.bitsPerSample = 16; }},
      {"2 samples", [](SDKThrIORecordC& io) { io.samplesPerPixel = 2; }},
      {"no width", [](SDKThrIORecordC& io) { io.srcWidth = 0; }},
      {"planar", [](SDKThrIORecordC& io) { io.planar = 1; }},
      {"unknown format", [](SDKThrIORecordC& io) { io.format = 0x54494646; }},
  };
  for (const Case& c : cases) {
    // Each case starts from a description the library accepts and changes one thing, so the
    // refusal can only come from that change. One thresholder serves all cases because a first
    // write resets the window.
    SDKThrIORecordC io = Raw(8, 1, 1);
    c.change(io);
    io.kind = SDK_THR_IO_FIRST;
    const uint8_t data[8] = {};
    io.data = data;
    io.length = 8;
    EXPECT_EQ(write(&record, &io), SDK_THR_ERR_FORMAT) << c.what;
  }
  EXPECT_EQ(close(&record), 0);
  EXPECT_EQ(deInit(), 0);
}

// A fixed threshold: brightness b gives the threshold 255 - b * 255 / 100.
TEST_F(Thr, FixedThresholdFollowsTheBrightness) {
  const std::vector<uint8_t> greys = {0, 1, 63, 64, 127, 128, 129, 191, 192, 254, 255};
  const int32_t width = static_cast<int32_t>(greys.size());
  // Worked in whole numbers: brightness 75 gives 75 * 255 / 100 = 191, so the threshold is 64.
  // Brightness is clamped to 0 to 100, so -5 acts as 0 and 130 as 100. Threshold 0 leaves even
  // grey 0 white.
  struct Case {
    int32_t brightness;
    int threshold;
  } cases[] = {{50, 128}, {0, 255}, {100, 0}, {75, 64}, {25, 192}, {-5, 255}, {130, 0}};
  for (const Case& c : cases) {
    const auto bits = Run(SDK_THR_MODE_HIGHEST_SPEED, Raw(width, 1, 1), greys, c.brightness, 50);
    ASSERT_EQ(bits.size(), 2u) << c.brightness;
    for (int32_t x = 0; x < width; ++x)
      EXPECT_EQ(Bit(bits, width, x, 0), greys[static_cast<size_t>(x)] < c.threshold ? 1 : 0)
          << "brightness " << c.brightness << " grey " << int(greys[static_cast<size_t>(x)]);
    // Eleven pixels fill one byte and the top three bits of the second, which leaves five bits of
    // padding.
    EXPECT_EQ(bits[1] & 0x1F, 0) << "padding bits stay 0";
  }
}

TEST_F(Thr, ColourUsesTheLuminance) {
  // Pure colours and greys, with their luminance against threshold 128.
  struct Pixel {
    uint8_t r, g, b;
    int black;
  } pixels[] = {{255, 0, 0, 1}, {0, 255, 0, 0}, {0, 0, 255, 1}, {255, 255, 0, 0}, {0, 255, 255, 0},
                {255, 0, 255, 1}, {128, 128, 128, 0}, {127, 127, 127, 1}, {0, 0, 0, 1}, {255, 255, 255, 0}};
  std::vector<uint8_t> line;
  for (const Pixel& p : pixels) line.insert(line.end(), {p.r, p.g, p.b});
  const int32_t width = static_cast<int32_t>(sizeof pixels / sizeof pixels[0]);
  SDKThrIORecordC last;
  // Pieces of 7 bytes cut through the 3-byte pixels. That works because ThrWrite only collects
  // bytes, and the conversion waits for the first read.
  const auto bits = Run(SDK_THR_MODE_HIGHEST_SPEED, Raw(width, 1, 3), line, 50, 50, 7, 8192, &last);
  ASSERT_EQ(bits.size(), 2u);
  // Weighted 299, 587 and 114 per thousand and rounded, pure red becomes 76, green 150, blue 29
  // and magenta 105. Grey 128 stays white because only values below the threshold are black.
  for (int32_t x = 0; x < width; ++x) EXPECT_EQ(Bit(bits, width, x, 0), pixels[x].black) << x;
  EXPECT_EQ(last.dstWidth, width);
  EXPECT_EQ(last.dstLength, 1);
  EXPECT_EQ(last.dstXResolution, 300);
  EXPECT_EQ(last.dstYResolution, 200);
}

// A page lit unevenly: dark on the left (grey 60 paper), bright on the right
// (grey 230), with text strokes 40 levels darker than the paper around them.
std::vector<uint8_t> UnevenPage(int32_t width, int32_t length, std::vector<std::pair<int, int>>& strokes) {
  std::vector<uint8_t> page(static_cast<size_t>(width) * length);
  for (int32_t y = 0; y < length; ++y)
    for (int32_t x = 0; x < width; ++x) page[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(60 + 170 * x / (width - 1));
  // At width 100 this gives eight one-pixel columns, x = 4 to 88, of ten lines each. The darkest
  // paper under a stroke is 66, so taking off 40 cannot wrap below 0.
  for (int32_t x = 4; x < width - 4; x += 12)
    for (int32_t y = 10; y < 20; ++y) {
      page[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(page[static_cast<size_t>(y) * width + x] - 40);
      strokes.push_back({x, y});
    }
  return page;
}

TEST_F(Thr, AdaptiveKeepsTextOnUnevenLightWhereFixedFails) {
  const int32_t width = 100, length = 30;
  std::vector<std::pair<int, int>> strokes;
  const auto page = UnevenPage(width, length, strokes);
  const auto adaptive = Run(SDK_THR_MODE_ADAPTIVE, Raw(width, length, 1), page, 50, 50, 333);
  const auto fixed = Run(SDK_THR_MODE_HIGHEST_SPEED, Raw(width, length, 1), page, 50, 50, 333);
  ASSERT_EQ(adaptive.size(), static_cast<size_t>(13 * length));
  ASSERT_EQ(fixed.size(), adaptive.size());
  int adaptiveBlack = 0, fixedBlack = 0;
  for (int32_t y = 0; y < length; ++y)
    for (int32_t x = 0; x < width; ++x) {
      adaptiveBlack += Bit(adaptive, width, x, y);
      fixedBlack += Bit(fixed, width, x, y);
    }
  // Neutral settings give an offset of 10 levels. A stroke lies nearly 40 below its
  // neighbourhood's mean and turns black. Paper at the left edge is only about 6 below the mean,
  // because its square reaches just into brighter columns, and stays white.
  for (auto [x, y] : strokes) EXPECT_EQ(Bit(adaptive, width, x, y), 1) << "stroke at " << x << "," << y;
  EXPECT_EQ(adaptiveBlack, static_cast<int>(strokes.size())) << "only the strokes are black";
  // The fixed threshold blackens the dark half of the paper and loses the
  // strokes on the bright side.
  EXPECT_GT(fixedBlack, width * length / 3);
  // The paper at x = 88 is 211, so the stroke is 171, well above the fixed threshold of 128.
  EXPECT_EQ(Bit(fixed, width, 88, 15), 0);
}

TEST_F(Thr, ReadsInPiecesAndEndsWithAnEmptyRead) {
  const int32_t width = 64, length = 10;  // 8 bytes a line, 80 bytes in all
  std::vector<uint8_t> page(static_cast<size_t>(width) * length);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>((i * 37) % 256);
  const auto whole = Run(SDK_THR_MODE_HIGHEST_SPEED, Raw(width, length, 1), page, 50, 50);
  ASSERT_EQ(whole.size(), 80u);
  // Size 80 takes the whole image in one full read and needs a second, empty one to see the end;
  // 81 ends with its first read. With size 1, the last read must produce 0.
  for (int32_t chunk : {1, 7, 16, 80, 81}) {
    SDKThrIORecordC last;
    const auto pieces = Run(SDK_THR_MODE_HIGHEST_SPEED, Raw(width, length, 1), page, 50, 50, 13, chunk, &last);
    EXPECT_EQ(pieces, whole) << chunk;
    EXPECT_LT(last.produced, chunk);
  }
  // Lines that are announced but never arrive are not made up; a partial
  // last line is dropped; a length shorter than the data cuts it.
  SDKThrIORecordC last;
  auto partial = page;
  // 637 bytes at 64 a line make 9 whole lines, thus 72 bytes of output; the announced 100 lines
  // are only an upper limit.
  partial.resize(page.size() - 3);
  EXPECT_EQ(Run(SDK_THR_MODE_HIGHEST_SPEED, Raw(width, 100, 1), partial, 50, 50, 1000, 8192, &last).size(), 72u);
  EXPECT_EQ(last.dstLength, 9);
  EXPECT_EQ(Run(SDK_THR_MODE_HIGHEST_SPEED, Raw(width, 4, 1), page, 50, 50, 1000, 8192, &last).size(), 32u);
  EXPECT_EQ(last.dstLength, 4);
}

// JPEG input, encoded by libjpeg, thresholds as libjpeg's own decoding of it.
std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& pixels, int width, int length, int components) {
  return oracle::JpegEncode(pixels, width, length, components, {.quality = 90});
}

std::vector<uint8_t> DecodeGrey(const std::vector<uint8_t>& jpeg) {
  return oracle::JpegDecode(jpeg, {.out = oracle::JpegColour::Grey}).pixels;
}

TEST_F(Thr, JpegInputThresholdsAsItsDecodedPixels) {
  // Neither side is a multiple of 8, so the JPEG's edge blocks hold padding that must not reach
  // the image.
  const int width = 37, length = 21;
  for (int components : {1, 3}) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * length * components);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 53 + i / 7) % 256);
    const auto jpeg = EncodeJpeg(pixels, width, length, components);
    const auto grey = DecodeGrey(jpeg);
    // No width or length is given: for JPEG the library takes both from the data, which the checks
    // on last confirm.
    SDKThrIORecordC io;
    io.format = SDK_THR_FORMAT_JPEG;
    io.xResolution = io.yResolution = 150;
    for (uint32_t mode : {SDK_THR_MODE_HIGHEST_SPEED, SDK_THR_MODE_ADAPTIVE}) {
      SDKThrIORecordC last;
      const auto fromJpeg = Run(mode, io, jpeg, 40, 60, 100, 8192, &last);
      // JPEG is lossy, so the comparison uses the decoded greys and not the original pixels.
      // Brightness 40 and contrast 60 give a fixed threshold of 153 and an adaptive offset of 8 -
      // 25 = -17, so both settings take part.
      const auto fromRaw = Run(mode, Raw(width, length, 1), grey, 40, 60);
      EXPECT_EQ(fromJpeg, fromRaw) << components << " components, mode " << std::hex << mode;
      EXPECT_EQ(last.dstWidth, width);
      EXPECT_EQ(last.dstLength, length);
      EXPECT_EQ(last.dstXResolution, 150);
    }
  }
}

TEST_F(Thr, DamagedJpegFailsTheRead) {
  std::vector<uint8_t> pixels(64 * 8, 200);
  auto jpeg = EncodeJpeg(pixels, 64, 8, 1);
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  } cases[] = {{"not JPEG", std::vector<uint8_t>(100, 0x55)},
               {"cut in its header", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 20)},
               {"nothing", {}}};
  ASSERT_EQ(init(), 0);
  for (const Case& c : cases) {
    SDKThrRecordC record;
    ASSERT_EQ(open(&record, SDK_THR_MODE_HIGHEST_SPEED), 0);
    SDKThrIORecordC io;
    io.kind = SDK_THR_IO_FIRST;
    io.format = SDK_THR_FORMAT_JPEG;
    io.data = c.data.data();
    io.length = static_cast<int32_t>(c.data.size());
    // The write accepts even damaged or empty data, since decoding only happens at the first read,
    // where the error then appears.
    ASSERT_EQ(write(&record, &io), 0) << c.what;
    uint8_t out[64];
    io.output = out;
    io.outputSize = sizeof out;
    EXPECT_EQ(read(&record, &io), SDK_THR_ERR_FORMAT) << c.what;
    // A failed read leaves the thresholder open, so it still has to be closed, and closing must
    // succeed.
    EXPECT_EQ(close(&record), 0);
  }
  EXPECT_EQ(deInit(), 0);
}

}  // namespace
