// The JPEG decoder jpgend32, found as "JPGEND32.DLL": streams that libjpeg
// made, fed in pieces of every size, decode to libjpeg's own decoding of
// them (components as stored exactly; after rgbToYCrCb within 1 of
// libjpeg's red, green and blue); the call order, the parameter table and
// damaged streams answer their statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "qorb/jpgend32.h"
#include "vyxtest/oracles.h"
#include "win32/module.h"

namespace {

using Bytes = std::vector<uint8_t>;
using oracle::JpegColour;

struct JpgModule : JpgEntries {
  HMODULE module = LoadLibraryA("JPGEND32.DLL");
  bool bound = module && JpgBindEntries([this](const char* name) { return GetProcAddress(module, name); }, this);
  ~JpgModule() {
    if (module) FreeLibrary(module);
  }
  bool complete() const { return bound && rgb; }
};

JpgModule& Module() {
  static JpgModule m;
  return m;
}

struct Picture {
  int width = 61, height = 43, components = 3;
  JpegColour stored = JpegColour::YCbCr;  // Grey, YCbCr or Rgb (Adobe, no transform)
  int hSampling = 2, vSampling = 2;
  bool progressive = false;
  int restart = 0;
};

// Smooth gradients with some edges, so that every block holds detail.
Bytes pixels(const Picture& p) {
  Bytes out(static_cast<size_t>(p.width * p.height * p.components));
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      for (int c = 0; c < p.components; ++c)
        out[static_cast<size_t>((y * p.width + x) * p.components + c)] =
            static_cast<uint8_t>((x * 5 + y * 3 * (c + 1) + ((x / 7 + y / 5) % 2) * 90 + c * 40) & 0xFF);
  return out;
}

Bytes encode(const Picture& p) {
  return oracle::JpegEncode(pixels(p), p.width, p.height, p.components,
                            {.quality = 80,
                             .stored = p.stored,
                             .hSampling = p.hSampling,
                             .vSampling = p.vSampling,
                             .progressive = p.progressive,
                             .restart = p.restart});
}

Bytes libjpegDecode(const Bytes& stream, JpegColour space) { return oracle::JpegDecode(stream, {.out = space}).pixels; }

struct Decoded {
  int32_t width = 0, height = 0, components = 0;
  int32_t ids[12] = {};
  Bytes lines;
  int32_t last = 0;  // the last status
};

// Drives the decoder as the MO:DCA library does: the first piece to
// JPEGInit, more pieces while the head or the lines want them, the table
// for a buffer of `bufferLines` lines, lines gathered until JPG_DONE.
Decoded decodeInPieces(const Bytes& stream, size_t piece, int32_t bufferLines = 3) {
  JpgModule& m = Module();
  Decoded out;
  size_t at = std::min(piece, stream.size());
  JpgDecoder* s = nullptr;
  int32_t r = m.init(&s, JPG_VERSION, stream.data(), static_cast<int32_t>(at), nullptr);
  int32_t lines = 0;
  while (r == JPG_NEED_DATA && at < stream.size()) {
    const size_t n = std::min(piece, stream.size() - at);
    r = m.run(s, stream.data() + at, static_cast<int32_t>(n), &lines);
    at += n;
  }
  EXPECT_EQ(r, JPG_HEADER);
  EXPECT_EQ(m.query(s, JPG_QUERY_WIDTH, &out.width, 1), JPG_OK);
  EXPECT_EQ(m.query(s, JPG_QUERY_COMPONENTS, &out.components, 1), JPG_OK);
  EXPECT_EQ(m.query(s, JPG_QUERY_HEIGHT, &out.height, 1), JPG_OK);
  EXPECT_EQ(m.query(s, JPG_QUERY_IDS, out.ids, 4), JPG_OK);
  const int32_t lineBytes = out.width * out.components;
  Bytes buffer(static_cast<size_t>(lineBytes * bufferLines));
  std::vector<JpgParm> table;
  for (int32_t k = 0; k < out.components; ++k)
    table.push_back({out.ids[3 * k], out.ids[3 * k + 1] * 16 + out.ids[3 * k + 2], lineBytes, bufferLines,
                     out.components, k, buffer.data()});
  EXPECT_EQ(m.setParms(s, JPG_PARMS_OUTPUT, table.data(), static_cast<int32_t>(sizeof(JpgParm) * table.size())),
            JPG_OK);
  for (int guard = 0; guard < 1000000; ++guard) {
    const size_t n = std::min(piece, stream.size() - at);
    r = m.run(s, n ? stream.data() + at : nullptr, static_cast<int32_t>(n), &lines);
    at += n;
    if (r == JPG_LINES) {
      EXPECT_GT(lines, 0);
      EXPECT_LE(lines, bufferLines);
      out.lines.insert(out.lines.end(), buffer.begin(), buffer.begin() + lines * lineBytes);
    } else if (r != JPG_NEED_DATA || n == 0) {
      break;  // done, failed, or wanting data that is not there
    }
  }
  out.last = r;
  EXPECT_EQ(m.free(s), JPG_OK);
  return out;
}

TEST(Jpgend32, FoundByItsWindowsNameWithEveryEntry) {
  ASSERT_NE(Module().module, nullptr);
  EXPECT_TRUE(Module().complete());
}

TEST(Jpgend32, DecodesComponentsAsStoredInPiecesOfAnySize) {
  ASSERT_TRUE(Module().complete());
  struct Case {
    const char* name;
    Picture p;
    JpegColour as;
  };
  const Case cases[] = {
      {"gray", {61, 43, 1, JpegColour::Grey, 1, 1}, JpegColour::Grey},
      {"YCbCr 2x2", {61, 43, 3, JpegColour::YCbCr, 2, 2}, JpegColour::YCbCr},
      {"YCbCr 2x1", {64, 17, 3, JpegColour::YCbCr, 2, 1}, JpegColour::YCbCr},
      {"YCbCr 1x1 restarts", {33, 40, 3, JpegColour::YCbCr, 1, 1, false, 2}, JpegColour::YCbCr},
      {"RGB, Adobe", {50, 21, 3, JpegColour::Rgb, 1, 1}, JpegColour::Rgb},
      {"progressive", {61, 43, 3, JpegColour::YCbCr, 2, 2, true}, JpegColour::YCbCr},
      {"one pixel", {1, 1, 3, JpegColour::YCbCr, 2, 2}, JpegColour::YCbCr},
  };
  for (const Case& c : cases) {
    const Bytes stream = encode(c.p);
    const Bytes expected = libjpegDecode(stream, c.as);
    for (size_t piece : {size_t{1}, size_t{7}, size_t{500}, stream.size()}) {
      SCOPED_TRACE(std::string(c.name) + " piece " + std::to_string(piece));
      const Decoded d = decodeInPieces(stream, piece);
      EXPECT_EQ(d.width, c.p.width);
      EXPECT_EQ(d.height, c.p.height);
      EXPECT_EQ(d.components, c.p.components);
      EXPECT_EQ(d.last, JPG_DONE);
      EXPECT_TRUE(d.lines == expected);
    }
  }
}

TEST(Jpgend32, ComponentIdentifiersAndSampling) {
  ASSERT_TRUE(Module().complete());
  const Decoded d = decodeInPieces(encode({61, 43, 3, JpegColour::YCbCr, 2, 1}), 1 << 20);
  // libjpeg numbers JFIF components 1, 2, 3; the luminance is sampled 2x1.
  const int32_t expected[9] = {1, 2, 1, 2, 1, 1, 3, 1, 1};
  EXPECT_TRUE(std::equal(expected, expected + 9, d.ids));
}

TEST(Jpgend32, RgbFromStoredLinesIsWithinOneOfLibjpeg) {
  ASSERT_TRUE(Module().complete());
  for (const Picture& p : {Picture{61, 43, 3, JpegColour::YCbCr, 2, 2}, Picture{40, 9, 3, JpegColour::YCbCr, 1, 1}}) {
    const Bytes stream = encode(p);
    Decoded d = decodeInPieces(stream, 300);
    Module().rgb(d.lines.data(), d.width * d.height);
    const Bytes expected = libjpegDecode(stream, JpegColour::Rgb);
    ASSERT_EQ(d.lines.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < expected.size(); ++i) worst = std::max(worst, std::abs(d.lines[i] - expected[i]));
    EXPECT_LE(worst, 1);
  }
  // The transform's corners: black, white and the saturated primaries clamp.
  uint8_t line[] = {0, 128, 128, 255, 128, 128, 76, 85, 255, 29, 255, 107};
  Module().rgb(line, 4);
  const uint8_t expected[] = {0, 0, 0, 255, 255, 255, 254, 0, 0, 0, 0, 254};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(line[i], expected[i], 1) << i;
}

TEST(Jpgend32, CallOrderAndArguments) {
  JpgModule& m = Module();
  ASSERT_TRUE(m.complete());
  const Bytes stream = encode({16, 16, 1, JpegColour::Grey, 1, 1});
  JpgDecoder* s = nullptr;
  const int32_t nonzero[9] = {0, 0, 1};
  EXPECT_EQ(m.init(&s, 36, stream.data(), 10, nullptr), JPG_FAILED | JPG_PARAM);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(m.init(&s, JPG_VERSION, stream.data(), 10, nonzero), JPG_FAILED | JPG_PARAM);
  EXPECT_EQ(m.init(nullptr, JPG_VERSION, stream.data(), 10, nullptr), JPG_FAILED | JPG_PARAM);

  // Two bytes are no head: queries wait, and so does a table.
  const int32_t zeros[9] = {};
  ASSERT_EQ(m.init(&s, JPG_VERSION, stream.data(), 2, zeros), JPG_NEED_DATA);
  int32_t v = -1, lines = -1;
  EXPECT_EQ(m.query(s, JPG_QUERY_WIDTH, &v, 1), JPG_NEED_DATA);
  EXPECT_EQ(m.run(s, stream.data() + 2, static_cast<int32_t>(stream.size() - 2), &lines), JPG_HEADER);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(m.query(s, 5, &v, 1), JPG_FAILED | JPG_PARAM);
  Bytes buffer(16 * 4);
  // The table's size is its records' size times the components.
  JpgParm p{1, 0, 16, 4, 1, 0, buffer.data()};
  EXPECT_EQ(m.setParms(s, JPG_PARMS_OUTPUT, &p, 16), JPG_FAILED | JPG_PARAM);
  EXPECT_EQ(m.getErr(s, nullptr), JPG_FAILED | JPG_PARAM);
  EXPECT_EQ(m.run(s, nullptr, 0, &lines), JPG_FAILED | JPG_PARAM);  // a failed state serves no more
  EXPECT_EQ(m.free(s), JPG_OK);

  // Records that do not describe the stream.
  const JpgParm bad[] = {
      {2, 0, 16, 4, 1, 0, buffer.data()},      // another component identifier
      {1, 0, 15, 4, 1, 0, buffer.data()},      // a line shorter than the image's
      {1, 0, 16, 0, 1, 0, buffer.data()},      // no line
      {1, 0, 16, 4, 1, 1, buffer.data()},      // a byte outside the pixel
      {1, 0x22, 16, 4, 1, 0, buffer.data()},   // other sampling
      {1, 0, 16, 4, 1, 0, nullptr},            // no buffer
  };
  for (const JpgParm& b : bad) {
    ASSERT_EQ(m.init(&s, JPG_VERSION, stream.data(), static_cast<int32_t>(stream.size()), nullptr), JPG_HEADER);
    EXPECT_EQ(m.setParms(s, JPG_PARMS_OUTPUT, &b, sizeof b), JPG_FAILED | JPG_PARAM) << (&b - bad);
    EXPECT_EQ(m.free(s), JPG_OK);
  }
  // Lines asked for before the table.
  ASSERT_EQ(m.init(&s, JPG_VERSION, stream.data(), static_cast<int32_t>(stream.size()), nullptr), JPG_HEADER);
  EXPECT_EQ(m.run(s, nullptr, 0, &lines), JPG_FAILED | JPG_PARAM);
  EXPECT_EQ(m.free(s), JPG_OK);
}

TEST(Jpgend32, DamagedStreamsFail) {
  JpgModule& m = Module();
  ASSERT_TRUE(m.complete());
  JpgDecoder* s = nullptr;
  const uint8_t notJpeg[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
  EXPECT_EQ(m.init(&s, JPG_VERSION, notJpeg, sizeof notJpeg, nullptr), JPG_FAILED);
  int32_t code = 0;
  EXPECT_EQ(m.getErr(s, &code), JPG_FAILED);
  EXPECT_EQ(code, oracle::kJpegErrorNoSoi);
  EXPECT_EQ(m.free(s), JPG_OK);

  // A stream cut inside its lines wants more data and never finishes.
  const Bytes stream = encode({61, 43, 3, JpegColour::YCbCr, 2, 2});
  const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2));
  const Decoded d = decodeInPieces(cut, 64);
  EXPECT_EQ(d.last, JPG_NEED_DATA);
  EXPECT_LT(d.lines.size(), size_t{61 * 43 * 3});
}

}  // namespace
