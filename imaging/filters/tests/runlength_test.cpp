// The run-length codec filters driven directly: PackBits against libtiff's
// codec, PCX and BMP run-length coding, 4-byte line padding; the zone-end
// ImageLength; lines split over messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "directfilter.h"
#include "vyxtest/oracles.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Spaces are left out, so a text may be grouped for reading without changing the bytes.
Bytes letters(const char* text) {
  Bytes out;
  for (const char* p = text; *p; ++p)
    if (*p != ' ') out.push_back(static_cast<uint8_t>(*p));
  return out;
}

// Random bytes with runs of every length mixed in.
Bytes mixed(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes out;
  while (out.size() < n) {
    const uint8_t b = static_cast<uint8_t>(gen());
    // Up to 300, which is more than one code can hold in any of the codings: 128 bytes in
    // PackBits, 63 in PCX and 255 in BMP run-length coding. Long runs therefore have to be split.
    const size_t run = gen() % 3 == 0 ? 1 + gen() % 300 : 1;
    out.insert(out.end(), run, b);
  }
  // The last run may reach past n.
  out.resize(n);
  return out;
}

// A part written {11} is one byte of value 11, not eleven zero bytes, since braces choose the
// vector's list constructor.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A filter opened with its geometry and its data started.
struct Coder {
  // The geometry is in place before the zone opens, and the start message comes after that. The
  // encoders here are started with VYX_DRV_NDATA, the decoders with VYX_DRV_SDATA. The zone stays
  // open for the caller, who must close it before reading the ImageLength or the full output.
  DirectFilter f;
  Coder(const char* module, std::map<uint16_t, int32_t> input, uint32_t start) : f(module) {
    EXPECT_TRUE(f.ok());
    f.input = std::move(input);
    EXPECT_EQ(f.open(), 0);
    EXPECT_EQ(f.toZone(start), 0);
  }
};

// Codes lines with packbitsenc; answers the PackBits data.
Bytes packBits(const Bytes& data, int32_t width, size_t piece, std::vector<int32_t>* length = nullptr,
               int32_t samples = 1) {
  Coder c("packbitsenc", {{256, width}, {258, 8}, {277, samples}}, VYX_DRV_NDATA);
  EXPECT_EQ(c.f.dataInPieces(data, piece), 0);
  EXPECT_EQ(c.f.closeZone(), 0);
  if (length) *length = c.f.announced(257);
  return c.f.bytes();
}

// A PackBits header below 128 announces header + 1 literal bytes; one above 128 repeats the next
// byte 257 - header times. So 0xFF is a run of 2, and 130 equal bytes become 0x81 (128) and 0xFF
// (2). A pair between literals stays inside the literal, as its own code would save nothing and
// cost a new header behind it. In "abccdd" another pair follows at once, so both become runs.
TEST(PackBitsEncoder, LiteralsAndRunsOfALine) {
  Bytes distinct;
  for (int i = 0; i < 200; ++i) distinct.push_back(static_cast<uint8_t>(i));
  const struct {
    const char* what;
    Bytes line;
    Bytes coded;
  } cases[] = {
      {"one literal of 12", letters("abccdeefghhi"), concat({{11}, letters("abccdeefghhi")})},
      {"run of 2, literal of 10", letters("aabcdefghijk"), concat({{0xFF, 'a', 9}, letters("bcdefghijk")})},
      {"literal of 10, run of 2", letters("abcdefghijkk"), concat({{9}, letters("abcdefghij"), {0xFF, 'k'}})},
      {"literals of 128 and 72", distinct,
       concat({{127}, Bytes(distinct.begin(), distinct.begin() + 128), {71}, Bytes(distinct.begin() + 128, distinct.end())})},
      {"run of 130", Bytes(130, 'x'), {0x81, 'x', 0xFF, 'x'}},
      {"pair ahead of a pair", letters("abccdd"), concat({{1, 'a', 'b', 0xFF, 'c', 0xFF, 'd'}})},
      {"single byte", {7}, {0, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> length;
    EXPECT_EQ(packBits(c.line, static_cast<int32_t>(c.line.size()), 65535, &length), c.coded);
    EXPECT_EQ(length, (std::vector<int32_t>{1}));
  }
}

TEST(PackBitsEncoder, LineSplitOverMessagesIsCodedAsTwoSegments) {
  // The messages hold 6 and 4 bytes, coded as 0xFB (257 - 251 = 6) and 0xFD (257 - 253 = 4). A run
  // is not carried over a message end, yet the data still decode to the same ten bytes.
  const Bytes line(10, 'z');
  EXPECT_EQ(packBits(line, 10, 6), (Bytes{0xFB, 'z', 0xFD, 'z'}));
}

TEST(PackBitsEncoder, ImageLengthIsLinesBySamplesPerPixel) {
  // 450 bytes at 50 to a line are 9 lines, and 9 / 3 samples gives the 3 expected below.
  const Bytes data = mixed(9 * 50, 1);
  std::vector<int32_t> length;
  packBits(data, 50, 1000, &length, 3);
  EXPECT_EQ(length, (std::vector<int32_t>{3}));
  // Without a SamplesPerPixel to divide by, 0 is announced.
  Coder c("packbitsenc", {{256, 50}, {258, 8}}, VYX_DRV_NDATA);
  EXPECT_EQ(c.f.dataInPieces(data, 1000), 0);
  EXPECT_EQ(c.f.closeZone(), 0);
  EXPECT_EQ(c.f.announced(257), (std::vector<int32_t>{0}));
}

TEST(PackBitsEncoder, OutputLeavesIn16KiBPieces) {
  std::mt19937 gen(2);
  // Random bytes hardly pack, so the coded data stay far above 16384 bytes and fill several
  // pieces.
  Bytes data(100000);
  for (auto& b : data) b = static_cast<uint8_t>(gen());
  Coder c("packbitsenc", {{256, 1000}, {258, 8}, {277, 1}}, VYX_DRV_NDATA);
  EXPECT_EQ(c.f.dataInPieces(data, 65535), 0);
  EXPECT_EQ(c.f.closeZone(), 0);
  // With a single piece the loop below would check nothing. It leaves out the last piece, which
  // holds whatever remains.
  ASSERT_GT(c.f.pieces.size(), 1u);
  for (size_t i = 0; i + 1 < c.f.pieces.size(); ++i) EXPECT_EQ(c.f.pieces[i], 16384u);
  EXPECT_EQ(c.f.announced(257), (std::vector<int32_t>{100}));
}

// A TIFF file in a folder of the test's own.
class TiffFile {
 public:
  TiffFile() {
    // An array and not a pointer to the literal, because mkdtemp writes the finished name over the
    // X's.
    char folder[] = "/tmp/vyxpackbitsXXXXXX";
    dir_ = mkdtemp(folder) ? folder : "";
    path_ = dir_ + "/packbits.tif";
  }
  ~TiffFile() {
    // The file goes first, as rmdir removes only an empty folder.
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  // Writes one strip: raw (already coded) or coded by libtiff.
  void write(const Bytes& strip, uint32_t width, uint32_t lines, bool raw) {
    oracle::TiffWritePage page;
    page.width = width;
    page.length = lines;
    page.bits = 8;
    page.samples = 1;
    page.photometric = oracle::kMinIsBlack;
    page.compression = oracle::kPackBits;
    // All lines go into one strip, which is why read can take strip 0 for the whole image.
    page.rowsPerStrip = lines;
    if (raw) page.rawStrips = {strip};
    else page.raster = strip;
    EXPECT_TRUE(oracle::WriteTiff(path_, {page}));
  }
  // Answers the first strip, as coded bytes when raw is set and decoded by libtiff otherwise.
  // Without a page the check above the return only marks the test failed, so the empty case needs
  // its own way out.
  Bytes read(bool raw) {
    const std::vector<oracle::TiffPage> pages = oracle::ReadTiff(path_);
    EXPECT_FALSE(pages.empty());
    if (pages.empty()) return {};
    const std::vector<oracle::Bytes>& strips = raw ? pages[0].rawStrips : pages[0].strips;
    return strips.empty() ? Bytes{} : Bytes(strips[0].begin(), strips[0].end());
  }

 private:
  std::string dir_, path_;
};

TEST(PackBits, OurCodingDecodesWithLibtiff) {
  // 333 cuts the lines of 777 bytes, so libtiff also meets lines coded in several segments; 65535
  // takes all 31080 bytes at once.
  for (size_t piece : {size_t{333}, size_t{65535}}) {
    const uint32_t width = 777, lines = 40;
    const Bytes image = mixed(width * lines, 3);
    const Bytes coded = packBits(image, static_cast<int32_t>(width), piece);
    TiffFile file;
    file.write(coded, width, lines, true);
    EXPECT_EQ(file.read(false), image) << piece;
  }
}

// The caller gets three results: the decoded bytes, what the data messages answered, and the
// ImageLength values. The end argument is the answer expected from the zone end, VYX_ERR_EOF for
// data that stop inside a line.
Bytes unpackBits(const Bytes& coded, int32_t width, int32_t bits, int32_t samples, size_t piece, int32_t* answered,
                 std::vector<int32_t>* length, int32_t end = 0) {
  Coder c("packtoras", {{256, width}, {258, bits}, {277, samples}}, VYX_DRV_SDATA);
  *answered = c.f.dataInPieces(coded, piece);
  EXPECT_EQ(c.f.closeZone(), end);
  *length = c.f.announced(257);
  for (size_t p : c.f.pieces) EXPECT_LE(p, 32767u);
  return c.f.bytes();
}

TEST(PackBits, LibtiffCodingDecodesWithOurs) {
  const uint32_t width = 1001, lines = 30;
  const Bytes image = mixed(width * lines, 4);
  TiffFile file;
  file.write(image, width, lines, false);
  const Bytes coded = file.read(true);
  // 129 is the size of the longest PackBits code, a header and 128 literals; 1 and 2 part headers
  // from their data.
  for (size_t piece : {size_t{1}, size_t{2}, size_t{129}, size_t{65535}}) {
    SCOPED_TRACE(piece);
    int32_t answered = 0;
    std::vector<int32_t> length;
    EXPECT_EQ(unpackBits(coded, width, 8, 1, piece, &answered, &length), image);
    // The data messages alone answer for the whole image, so no line is held back until the zone
    // end.
    EXPECT_EQ(answered, static_cast<int32_t>(image.size()));
    EXPECT_EQ(length, (std::vector<int32_t>{static_cast<int32_t>(lines)}));
  }
}

TEST(PackBitsDecoder, CodesAndLines) {
  // Codes need not end with a line: 0xF9 repeats its byte 257 - 249 = 8 times, which fills two
  // lines of 4. In the last case five literals at width 2 make two lines, and the fifth byte is
  // dropped.
  const struct {
    const char* what;
    Bytes coded;
    int32_t width;  // 8-bit samples, one per pixel
    Bytes lines;
    int32_t length;
    int32_t end = 0;  // the zone end's answer
  } cases[] = {
      {"no-operation header", {0x00, 'a', 0x80, 0xFF, 'b', 0x80}, 3, {'a', 'b', 'b'}, 1},
      {"repeat over two lines", {0xF9, 0xAA}, 4, Bytes(8, 0xAA), 2},
      {"literal over two lines", {0x05, 1, 2, 3, 4, 5, 6}, 3, {1, 2, 3, 4, 5, 6}, 2},
      {"trailing part line dropped, the end an error", {0x04, 1, 2, 3, 4, 5}, 2, {1, 2, 3, 4}, 2, VYX_ERR_EOF},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1}, size_t{100}}) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(piece));
      int32_t answered = 0;
      std::vector<int32_t> length;
      EXPECT_EQ(unpackBits(c.coded, c.width, 8, 1, piece, &answered, &length, c.end), c.lines);
      EXPECT_EQ(answered, static_cast<int32_t>(c.lines.size()));
      EXPECT_EQ(length, (std::vector<int32_t>{c.length}));
    }
  }
  // Lines longer than 32767 bytes leave in pieces; 24-bit pixels count in L.
  Bytes coded;
  // 0x81 stands for 128 copies, so 700 codes give the 89600 bytes, against a line of 29000 * 3 =
  // 87000. The 2600 left over are not handed on. The limit of 32767 bytes a piece is checked
  // inside unpackBits.
  for (int i = 0; i < 700; ++i) coded.insert(coded.end(), {0x81, static_cast<uint8_t>(i)});
  int32_t answered = 0;
  std::vector<int32_t> length;
  // (89600 bytes decoded: one line, and part of a second, which cuts the zone short.)
  const Bytes out = unpackBits(coded, 29000, 8, 3, 65535, &answered, &length, VYX_ERR_EOF);
  EXPECT_EQ(out.size(), 87000u);
  EXPECT_EQ(length, (std::vector<int32_t>{1}));
}

// PCX coding of lines of `width` 8-bit samples.
Bytes pcx(const char* module, const Bytes& data, int32_t width, size_t piece, std::vector<int32_t>* length = nullptr,
          int32_t planar = 1) {
  Coder c(module, {{256, width}, {258, 8}, {284, planar}}, VYX_DRV_NDATA);
  EXPECT_EQ(c.f.dataInPieces(data, piece), 0);
  EXPECT_EQ(c.f.closeZone(), 0);
  if (length) *length = c.f.announced(257);
  return c.f.bytes();
}

// A byte of 0xC0 or more would read as a count, so even a single 0xC5 needs 0xC1 ahead of it. The
// low six bits hold the count, at most 63: 70 equal bytes become 0xFF (63) and 0xC7 (7). Lines of
// odd length get a 0x00 behind them, as the one-byte and three-byte lines show. pcxinvert codes
// 255 minus each byte, so 0x3A gives the same code as 0xC5 does in pcxnormal.
TEST(PcxEncoders, BytesOfALine) {
  const struct {
    const char* module;
    Bytes line;
    Bytes coded;
  } cases[] = {
      {"pcxnormal", {0xC5}, {0xC1, 0xC5, 0x00}},
      {"pcxinvert", {0x3A}, {0xC1, 0xC5, 0x00}},
      {"pcxnormal", {1, 1, 2, 0xC0}, {0xC2, 1, 2, 0xC1, 0xC0}},
      {"pcxnormal", Bytes(70, 0x11), {0xFF, 0x11, 0xC7, 0x11}},
      {"pcxinvert", {0xFF, 0xFF, 0x00}, {0xC2, 0x00, 0xC1, 0xFF, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    std::vector<int32_t> length;
    EXPECT_EQ(pcx(c.module, c.line, static_cast<int32_t>(c.line.size()), 65535, &length), c.coded);
    EXPECT_EQ(length, (std::vector<int32_t>{1}));
  }
}

// The same 7 lines of 10 bytes are announced as 2 with 5000 in tag 284 and as 7 with 1. Messages
// of 33 bytes end inside lines, so the count has to carry on from one to the next.
TEST(PcxEncoders, ImageLengthOfPlaneLines) {
  std::vector<int32_t> length;
  pcx("pcxnormal", mixed(7 * 10, 5), 10, 33, &length, 5000);
  EXPECT_EQ(length, (std::vector<int32_t>{2}));
  pcx("pcxnormal", mixed(7 * 10, 5), 10, 33, &length, 1);
  EXPECT_EQ(length, (std::vector<int32_t>{7}));
}

TEST(Pcx, RoundTrips) {
  const struct {
    const char* module;
    int32_t width;
    bool inverted;
  } cases[] = {{"pcxnormal", 101, false}, {"pcxnormal", 640, false}, {"pcxinvert", 333, true}};
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1}, size_t{97}, size_t{65535}}) {
      SCOPED_TRACE(std::string(c.module) + " " + std::to_string(c.width) + " " + std::to_string(piece));
      const int32_t lines = 25;
      const Bytes image = mixed(static_cast<size_t>(c.width * lines), 6);
      // For piece 1 only the decoder is fed byte by byte; the encoder gets the image in one
      // message.
      const Bytes coded = pcx(c.module, image, c.width, piece == 1 ? 65535 : piece);
      // With 0 in tag 1673 the decoder works out the line length itself. For the odd widths 101
      // and 333 that includes the padding byte, which must not appear in the output.
      Coder d("pcxtoras", {{256, c.width}, {258, 8}, {277, 1}, {1673, 0}}, VYX_DRV_SDATA);
      EXPECT_EQ(d.f.dataInPieces(coded, piece), static_cast<int32_t>(image.size()));
      EXPECT_EQ(d.f.closeZone(), 0);
      Bytes expected = image;
      // pcxtoras does not undo the inversion, so the inverted bytes are the right result.
      if (c.inverted)
        for (auto& b : expected) b = static_cast<uint8_t>(255 - b);
      EXPECT_EQ(d.f.bytes(), expected);
      EXPECT_EQ(d.f.announced(257), (std::vector<int32_t>{lines}));
    }
  }
}

TEST(PcxDecoder, GivenLineLengthAndCountsOverLines) {
  // Decoded lines of 4 bytes (tag 1673), of which B = 3 are handed on; a
  // count reaching past the line end continues in the next line.
  Coder d("pcxtoras", {{256, 3}, {258, 8}, {277, 1}, {1673, 4}}, VYX_DRV_SDATA);
  // 0xC6 0x07 gives six 7s. Four fill the first line, of which three are handed on; two begin the
  // second, which becomes 7, 7, 1, 2 and loses its 2.
  const Bytes coded{0xC6, 0x07, 0x01, 0x02};
  EXPECT_EQ(d.f.dataInPieces(coded, 1), 6);
  EXPECT_EQ(d.f.closeZone(), 0);
  EXPECT_EQ(d.f.bytes(), (Bytes{7, 7, 7, 7, 7, 1}));
  EXPECT_EQ(d.f.announced(257), (std::vector<int32_t>{2}));
}

Bytes bmpPack(const Bytes& data, int32_t width, int32_t bits, size_t piece) {
  Coder c("bmppack", {{256, width}, {258, bits}}, VYX_DRV_NDATA);
  EXPECT_EQ(c.f.dataInPieces(data, piece), 0);
  EXPECT_EQ(c.f.closeZone(), 0);
  return c.f.bytes();
}

// Absolute runs start at three pixels, because 0, 1 and 2 behind a zero byte are escapes; two
// singles are therefore coded as runs of one (1, 5, 1, 6) or, in RLE4, as one run of 2 that
// alternates both halves of 0x12. Absolute data are padded to an even number of bytes: three RLE8
// pixels need a 0, three RLE4 pixels already fill two bytes. Each result ends with end of line (0,
// 0) and end of bitmap (0, 1).
TEST(BmpEncoder, Rle8AndRle4Codes) {
  const struct {
    const char* what;
    Bytes line;
    int32_t width, bits;
    Bytes coded;
  } cases[] = {
      {"RLE8 run and absolute", {0xAA, 0xAA, 0xAA, 1, 2, 3}, 6, 8, {3, 0xAA, 0, 3, 1, 2, 3, 0, 0, 0, 0, 1}},
      {"RLE8 two singles", {5, 6, 7, 7}, 4, 8, {1, 5, 1, 6, 2, 7, 0, 0, 0, 1}},
      {"RLE8 one single", {9}, 1, 8, {1, 9, 0, 0, 0, 1}},
      {"RLE4 run and absolute", {0x11, 0x12, 0x34, 0x50}, 7, 4, {3, 0x11, 0, 4, 0x23, 0x45, 0, 0, 0, 1}},
      {"RLE4 two singles", {0x12}, 2, 4, {2, 0x12, 0, 0, 0, 1}},
      {"RLE4 odd absolute", {0x12, 0x30}, 3, 4, {0, 3, 0x12, 0x30, 0, 0, 0, 1}},
      {"RLE8 run of 300", Bytes(300, 4), 300, 8, {255, 4, 45, 4, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bmpPack(c.line, c.width, c.bits, 65535), c.coded);
  }
}

// 20 pixels of 1 bit take 3 bytes and are padded to 4. Under compression 32771 the incoming lines
// already have 4 bytes, so nothing is added.
TEST(Comp4Byte, PadsLinesToFourBytes) {
  const struct {
    const char* what;
    std::map<uint16_t, int32_t> input;
    int32_t compression;
    size_t inLine, outLine;
  } cases[] = {
      {"1-bit width 20", {{256, 20}, {258, 1}, {277, 1}, {284, 1}}, 1, 3, 4},
      {"word-padded 1-bit width 20", {{256, 20}, {258, 1}, {277, 1}, {284, 1}}, 32771, 4, 4},
      {"RGB width 5", {{256, 5}, {258, 8}, {277, 3}, {284, 1}}, 1, 15, 16},
      {"8-bit width 9", {{256, 9}, {258, 8}, {277, 1}, {284, 1}}, 1, 9, 12},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t{1}, size_t{5}, size_t{65535}}) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(piece));
      DirectFilter f("comp4byte");
      ASSERT_TRUE(f.ok());
      f.input = c.input;
      ASSERT_EQ(f.open(), 0);
      for (const auto& [tag, value] : c.input) ASSERT_EQ(f.setLong(tag, value), 0);
      // Has to come before the data start, as it decides how long an incoming line is: 3 bytes or
      // 4 for the same width of 20.
      ASSERT_EQ(f.setLong(259, c.compression), 0);
      ASSERT_EQ(f.toZone(VYX_DRV_SDATA), 0);
      const Bytes image = mixed(c.inLine * 3, 7);
      ASSERT_EQ(f.dataInPieces(image, piece), 0);
      ASSERT_EQ(f.closeZone(), 0);
      Bytes expected;
      for (size_t line = 0; line < 3; ++line) {
        expected.insert(expected.end(), image.begin() + static_cast<long>(line * c.inLine),
                        image.begin() + static_cast<long>((line + 1) * c.inLine));
        expected.insert(expected.end(), c.outLine - c.inLine, 0);
      }
      EXPECT_EQ(f.bytes(), expected);
      // 3300 is announced first and the counted lines last, so whoever reads ImageLength must take
      // the last value.
      EXPECT_EQ(f.announced(257), (std::vector<int32_t>{3300, 3}));
    }
  }
}

TEST(Comp4Byte, RefusesCompressedInput) {
  DirectFilter f("comp4byte");
  ASSERT_TRUE(f.ok());
  f.input = {{256, 20}, {258, 1}};
  ASSERT_EQ(f.open(), 0);
  ASSERT_EQ(f.setLong(259, 4), 0);  // passes on unchanged
  // The compression is refused here and not when the tag is set.
  const int32_t r = f.toZone(VYX_DRV_SDATA);
  EXPECT_EQ(VyxPlainError(r), VYX_ERR_PARAM);
  // The filter's own error carries its base along with the plain code, so the two parts are
  // compared separately.
  EXPECT_EQ(VyxErrorBase(r), f.errorBase());
  // The refused start leaves the zone in a state that still closes without error, with 0 lines
  // counted.
  EXPECT_EQ(f.closeZone(), 0);
  EXPECT_EQ(f.announced(257), (std::vector<int32_t>{3300, 0}));
}

TEST(RunLengthFilters, DownstreamErrorIsReturned) {
  const Bytes image = mixed(4000, 8);
  for (const char* module : {"packbitsenc", "pcxnormal", "bmppack"}) {
    SCOPED_TRACE(module);
    Coder c(module, {{256, 2000}, {258, 8}, {277, 1}}, VYX_DRV_NDATA);
    c.f.failDownstream = VYX_ERR_WRITE;
    int32_t r = c.f.dataInPieces(image, 65535);
    // Output may be held back until the end: packbitsenc sends pieces of 16384 bytes, more than
    // 4000 bytes can fill, so the failure may show only at the close. The code must come back
    // exactly as downstream gave it, with no base of the filter added.
    if (r == 0) r = c.f.closeZone();
    EXPECT_EQ(r, VYX_ERR_WRITE);
  }
}

}  // namespace
