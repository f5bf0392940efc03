// The BMP library against ImageMagick and netpbm: bitmaps they write (and
// top-down ones made from them) open with the page tags of their headers,
// and their rows, through the file input filter and bmptoras, give
// ImageMagick's pixels; damaged and unsupported files answer their errors;
// bitmaps the library writes are read by ImageMagick and bmptopnm.
#include <algorithm>
#include <array>
#include <sstream>

#include "filetest.h"
#include "fmtlibtest.h"
#include "win32/resource.h"

namespace {

using namespace fmtlibtest;

// Drives the library through its exported functions and compares the outcome with what ImageMagick
// and netpbm make of the same files, so those programs must be installed. Input comes from their
// encoders, from topDown, or byte by byte from Fixture::make, and reaches the library through
// BmpLibrary::open. Reading goes from document to page 1 in mode 0, then tags and data. Writing
// opens page 1 in mode 1 and sets the tags before the first PageWrite, since that call builds the
// headers from them, and closes the page before it is counted and read back.
constexpr int32_t kBmpMode = 0x60000;
// A width of 37 leaves padding at each depth used here: a row takes 5 bytes padded to 8 at 1 bit,
// 19 to 20 at 4 bits, 37 to 40 at 8 bits and 111 to 112 at 24 bits.
constexpr int kWidth = 37, kHeight = 21;

// Bitmap fields are little-endian and often unaligned, so the value is put together from bytes: 36
// 00 00 00 (hex) gives 54. The casts keep a top byte of 0x80 or more from being shifted into the
// sign of an int. The caller makes sure that at + 3 lies inside the data.
uint32_t le32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
// The inverse of le32. It overwrites four bytes in place and never grows the buffer, so the room
// must exist beforehand.
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// ImageMagick's pixels of a file, 3 bytes a pixel, top row first.
Bytes magickPixels(const std::string& file) {
  // The rgb:- output is raw samples without a header, so its length is width * height * 3 and it
  // can be compared directly. A failing status is recorded but does not stop the test; the
  // comparison then works on whatever was printed.
  const auto [status, out] = run("/usr/bin/convert '" + file + "' -depth 8 rgb:-");
  EXPECT_EQ(status, 0) << file;
  return Bytes(out.begin(), out.end());
}

// The pixels of a page's lines as bmptoras hands them on (rows in the
// file's order), 3 bytes a pixel, top row first by Orientation.
Bytes linesToRgb(const std::string& lines, VyxtTagSet* tags) {
  const int64_t width = tagValue(tags, 256), height = tagValue(tags, 257);
  const int64_t bits = tagValue(tags, 258), samples = tagValue(tags, 277);
  const std::vector<int64_t> map = tagValues(tags, 320);
  // The colour map is stored as planes: n reds, then n greens, then n blues. With 16 colours, the
  // blue of index 5 is at 2 * 16 + 5 = 37.
  const size_t n = map.size() / 3;
  // These lines carry no padding to 32 bits, unlike the rows in the file: 37 pixels of 4 bits are
  // (148 + 7) / 8 = 19 bytes. With more than one sample, a sample is taken as one byte.
  const size_t line = samples == 1 ? static_cast<size_t>((width * bits + 7) / 8) : static_cast<size_t>(width * samples);
  Bytes out(static_cast<size_t>(width * height * 3));
  EXPECT_EQ(lines.size(), line * static_cast<size_t>(height));
  // EXPECT_EQ lets the function go on, so this return keeps the loop from reading past the end of
  // lines.
  if (lines.size() != line * static_cast<size_t>(height)) return {};
  for (int64_t k = 0; k < height; ++k) {
    const int64_t row = tagValue(tags, 274) == 7 ? height - 1 - k : k;
    const auto* in = reinterpret_cast<const uint8_t*>(lines.data()) + static_cast<size_t>(k) * line;
    for (int64_t x = 0; x < width; ++x) {
      uint8_t* px = &out[static_cast<size_t>((row * width + x) * 3)];
      if (samples == 1) {
        const int64_t bit = x * bits;
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 gives bit 12, so byte 1
        // shifted by 8 - 4 - 4 = 0, the low half; x = 2 is shifted by 4, the high half. This works
        // for depths that divide 8, where no pixel crosses a byte.
        const unsigned index = (in[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // Map values are 16-bit, made by multiplying by 257, and the shift gives the byte back:
        // 200 * 257 = 51400, and 51400 >> 8 = 200. Gray pages go through the map as well, so they
        // need one too.
        for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(map[c * n + index] >> 8);
      } else {
        // Samples are stored blue, green, red. With four samples the step is 4 bytes and the
        // fourth is left out of the comparison.
        for (int c = 0; c < 3; ++c) px[c] = in[x * samples + 2 - c];
      }
    }
  }
  return out;
}

// The lines of the file's page through "FILEINPUT,file|BMPTORAS".
std::string bmptorasLines(const std::string& file) {
  using namespace filetest;
  Chain chain("FILEINPUT," + file + "|BMPTORAS");
  EXPECT_TRUE(chain.ok()) << chain.startResult();
  // Without a started chain there is nothing to collect. The empty string makes linesToRgb report
  // a size mismatch.
  if (!chain.ok()) return {};
  EXPECT_GE(chain.openStack(), 0);
  EXPECT_EQ(chain.page(333), 0);
  chain.closeStack();
  const std::vector<std::vector<std::string>> zones = zonePieces();
  EXPECT_EQ(zones.size(), 1u);
  return zones.empty() ? std::string() : joined(zones[0]);
}

// A bottom-up uncompressed Windows bitmap made top-down: height negated,
// rows in the other order.
Bytes topDown(const Bytes& file) {
  // The rows are copied from file into b, so the source stays intact while its rows are laid down
  // in reverse; swapping within one buffer would need a spare row.
  Bytes b = file;
  const uint32_t offset = le32(b, 10);
  const int32_t height = static_cast<int32_t>(le32(b, 22));
  const uint32_t bits = b[28] | b[29] << 8;
  // A stored row is rounded up to 32 bits: 37 pixels of 24 bits are 888 bits, (888 + 31) / 32 = 28
  // words, 112 bytes. Reversal depends on rows of equal length, which run-length data does not
  // have.
  const size_t row = (static_cast<size_t>(le32(b, 18)) * bits + 31) / 32 * 4;
  // The negative height is kept in two's complement, so 21 becomes 0xFFFFFFEB. That sign is what
  // marks the rows as running from the top.
  put32(b, 22, static_cast<uint32_t>(-height));
  for (int32_t y = 0; y < height; ++y)
    std::copy_n(file.begin() + offset + static_cast<long>((height - 1 - y) * row), row, b.begin() + offset + static_cast<long>(y * row));
  return b;
}

// GoogleTest builds a new object for each test, so lib and dir are not shared between tests; the
// pictures are static and are. Tests must leave the pictures as they find them.
class BmpLibrary : public ::testing::Test {
 protected:
  FormatLibrary lib{"fmtbmp"};
  TempDir dir;
  // The pictures ImageMagick makes for the suite: colour, 16 grays, 256
  // grays (37 and 40 pixels wide), black and white. Made once, by the first
  // test that asks for them, and kept in a folder of their own until the
  // program ends.
  static const TempDir& pictures() {
    static const TempDir made;
    // The lambda runs once, after made exists, and its result is kept. A failure is therefore not
    // tried again: each later call reports it through EXPECT_TRUE.
    static const bool ready = [] {
      const std::pair<const char*, const char*> kinds[] = {
          {"-size 37x21 gradient:red-blue -fill green -draw 'line 3,2 30,18'", "colour.ppm"},
          {"-size 37x21 gradient:white-black -colors 16", "gray16.ppm"},
          {"-size 37x21 gradient:white-black", "gray256.pgm"},
          {"-size 40x21 gradient:white-black", "gray256w40.pgm"},
          {"-size 37x21 pattern:checkerboard -threshold 50%", "bw.pbm"},
      };
      bool all = true;
      for (const auto& [how, name] : kinds) {
        const int status = run(std::string("/usr/bin/convert ") + how + " " + made.file(name)).first;
        EXPECT_EQ(status, 0) << name;
        // The loop carries on after a failure, so one run names all the pictures that could not be
        // made.
        all = all && status == 0;
      }
      return all;
    }();
    EXPECT_TRUE(ready) << "ImageMagick made the suite's pictures";
    return made;
  }
  // Gives back the document even when the open is expected to fail, because the caller still asks
  // it for its error and must free it. The default flags, 2, open an existing file; tests that
  // create one pass 0x10002.
  VyxIFDoc* open(const std::string& file, int32_t expect = 0, int32_t flags = 2) {
    int32_t r = 0;
    VyxIFDoc* doc = lib.open(file, flags, kBmpMode, &r);
    EXPECT_EQ(r, expect) << file;
    return doc;
  }
};

TEST_F(BmpLibrary, SetUpGivesTheFormatIdAndTheEntryItsKinds) {
  EXPECT_EQ(lib.id, 77);
  int32_t list = 0;
  ASSERT_EQ(VyxtListCreate(&list), 0);
  ASSERT_EQ(VyxtListFill(list, "FMTBMP"), 1);
  VyxtQuery q{};
  q.list = list;
  char text[64] = {};
  int32_t value = 0;
  ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_SAVE, 0, text, &value), 0);
  // The text is two strings, each with its own terminator: 22 + 1 + 5 + 1 = 29 characters.
  // Comparing by length is needed, as a C string comparison would stop behind the first.
  EXPECT_EQ(std::string(text, 29), std::string("Windows Bitmap (*.BMP)\0*.bmp\0", 29));
  EXPECT_EQ(value, kBmpMode);
  // The query narrows step by step: the format has to be set before colour kinds are asked for,
  // the colour before its compressions, and both before the tag list. Each answer is put back into
  // q for the next question.
  q.format = kBmpMode;
  ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_CAPS, 0, nullptr, &value), 0);
  EXPECT_EQ(value, 0);
  using Pairs = std::vector<std::pair<int32_t, int32_t>>;
  // The pairs are compared as a sequence, so the callback's order counts as well as its values.
  // Compression comes first, and the three values that depend on the kind come last.
  auto list8 = [](int32_t c, int32_t spp, int32_t bps, int32_t ph) {
    return Pairs{{259, c}, {1687, 1}, {276, 7}, {1688, 1}, {1685, 1}, {277, spp}, {258, bps}, {262, ph}};
  };
  const struct {
    int32_t code;
    const char* name;
    std::vector<int32_t> compressions;
    int32_t spp, bps, photometric;
  } kinds[] = {{0, "Binary", {50001}, 1, 1, 1},
               {0x3000000, "4 bit Gray", {50001, 50006}, 1, 4, 1},
               {0x7000000, "8 bit Gray", {50001, 50006}, 1, 8, 1},
               {0x3200000, "4 bit Palette", {50001, 50006}, 1, 4, 3},
               {0x7200000, "8 bit Palette", {50001, 50006}, 1, 8, 3},
               {0x7300000, "24 bit Color", {50001}, 3, 8, 120}};
  int16_t n = 0;
  ASSERT_EQ(VyxtKindCount(&q, VYXT_KIND_COLOUR, &n), 0);
  ASSERT_EQ(n, 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(kinds[i].name);
    ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_COLOUR, i, text, &value), 0);
    EXPECT_STREQ(text, kinds[i].name);
    EXPECT_EQ(value, kinds[i].code);
    q.colour = value;
    ASSERT_EQ(VyxtKindCount(&q, VYXT_KIND_COMPRESSION, &n), 0);
    // An ASSERT, because the count bounds the index into compressions below.
    ASSERT_EQ(n, static_cast<int16_t>(kinds[i].compressions.size()));
    for (int k = 0; k < n; ++k) {
      ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_COMPRESSION, k, text, &value), 0);
      EXPECT_EQ(value, kinds[i].compressions[k]);
      EXPECT_STREQ(text, value == 50001 ? "None" : "RLE");
      q.compression = value;
      VyxTagList tags{};
      // For this kind of query the text argument carries a VyxTagList, hence the cast. It is
      // zeroed on each round so that no pairs remain from the one before.
      ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_APPLY, 0, reinterpret_cast<char*>(&tags), &value), 0);
      Pairs got;
      for (int32_t j = 0; j < tags.count; ++j) got.emplace_back(tags.pairs[j].tag, tags.pairs[j].value);
      EXPECT_EQ(got, list8(q.compression, kinds[i].spp, kinds[i].bps, kinds[i].photometric));
    }
  }
  EXPECT_EQ(VyxtListFree(list), 0);
  char name[64] = {};
  EXPECT_EQ(lib.f.GetName(name), 0);
  EXPECT_STREQ(name, "Windows Bitmap (*.BMP)");
  // The message numbers are the library's own error codes without the sign: -15001 for depths and
  // -15002 for colour formats.
  EXPECT_GT(LoadStringA(lib.module, 15001, name, sizeof name), 0);
  EXPECT_STREQ(name, "Unsupported bitmap bit depth.");
  EXPECT_GT(LoadStringA(lib.module, 15002, name, sizeof name), 0);
  EXPECT_STREQ(name, "Unsupported bitmap color format.");
}

struct ReadCase {
  const char* name;
  // The %o is replaced once per command, by the path of the bitmap to write.
  std::string command;  // writes the bitmap to %o from the pictures
  // The expected page tags. The tableClass is the rounded size, not the number of colours: a 1-bit
  // bitmap has 2 colours and gives 16. A dpi of 0 means that no resolution tags are expected.
  int bps, spp, photometric, compression, tableClass, dpi;
  // Set just for uncompressed bitmaps whose width and height are the 32-bit fields at 18 and 22,
  // as topDown reads and changes them there.
  bool makeTopDown;
  int width = 37;
};

TEST_F(BmpLibrary, BitmapsOfImageMagickAndNetpbmGiveTheirTagsAndImageMagicksPixels) {
  const TempDir& made = pictures();
  const std::string c = made.file("colour.ppm"), g16 = made.file("gray16.ppm"), g256 = made.file("gray256.pgm"),
                    bw = made.file("bw.pbm");
  const std::string im = "/usr/bin/convert ";
  const ReadCase cases[] = {
      {"BMP3 24 bits", im + c + " BMP3:%o", 8, 3, 120, 50001, 0, 0, true},
      {"BMP3 24 bits 72 dpi", im + c + " -density 72 -units PixelsPerInch BMP3:%o", 8, 3, 120, 50001, 0, 72, false},
      {"BMP2 OS/2 24 bits", im + c + " BMP2:%o", 8, 3, 120, 50001, 0, 0, false},
      {"BMP2 OS/2 4 bits", im + g16 + " -type Palette BMP2:%o", 4, 1, 3, 50001, 16, 0, false},
      {"default form, long header", im + c + " %o", 8, 3, 120, 50001, 0, 0, false},
      {"32 bits with alpha as bit fields", im + c + " -alpha set -channel A -evaluate set 50% +channel %o", 8, 4, 65,
       50001, 0, 0, false},
      {"BMP3 1 bit", im + bw + " -type Bilevel BMP3:%o", 1, 1, 1, 50001, 16, 0, true},
      {"BMP3 4 bits", im + g16 + " -type Palette BMP3:%o", 4, 1, 3, 50001, 16, 0, true},
      // ImageMagick's run-length rows run to a multiple of 4 pixels: a width of 40.
      {"BMP3 8 bits RLE", im + made.file("gray256w40.pgm") + " -type Palette -compress RLE BMP3:%o", 8, 1, 3, 50006, 256,
       0, false, 40},
      {"netpbm 1 bit", "ppmtobmp -windows -bpp 1 " + bw + " > %o", 1, 1, 1, 50001, 16, 0, true},
      {"netpbm 4 bits", "ppmtobmp -windows -bpp 4 " + g16 + " > %o", 4, 1, 3, 50001, 16, 0, true},
      {"netpbm 8 bits", "ppmtobmp -windows -bpp 8 " + g256 + " > %o", 8, 1, 3, 50001, 256, 0, true},
      {"netpbm 24 bits", "ppmtobmp -windows -bpp 24 " + c + " > %o", 8, 3, 120, 50001, 0, 0, true},
      {"netpbm OS/2 4 bits", "ppmtobmp -os2 -bpp 4 " + g16 + " > %o", 4, 1, 3, 50001, 16, 0, false},
  };
  for (const ReadCase& k : cases) {
    // The second round runs the command again and turns the result over into another file, so
    // expected tags differ in Orientation alone, and ImageMagick's pixels must still match.
    for (bool flipped : {false, true}) {
      if (flipped && !k.makeTopDown) continue;
      SCOPED_TRACE(testing::Message() << k.name << (flipped ? ", top-down" : ""));
      const std::string file = dir.file(flipped ? "topdown.bmp" : "read.bmp");
      std::string command = k.command;
      command.replace(command.find("%o"), 2, dir.file("read.bmp"));
      ASSERT_EQ(run(command).first, 0) << command;
      if (flipped) spit(file, topDown(slurp(dir.file("read.bmp"))));
      const Bytes bytes = slurp(file);
      VyxIFDoc* doc = open(file);
      ASSERT_NE(doc, nullptr);
      EXPECT_EQ(lib.f.DocPageCount(doc), 1);
      VyxIFPage* page = nullptr;
      ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
      VyxtTagSet* t = lib.f.PageTags(page);
      EXPECT_EQ(tagValue(t, 256), k.width);
      EXPECT_EQ(tagValue(t, 257), kHeight);
      EXPECT_EQ(tagValue(t, 258), k.bps);
      EXPECT_EQ(tagValue(t, 277), k.spp);
      EXPECT_EQ(tagValue(t, 262), k.photometric);
      EXPECT_EQ(tagValue(t, 259), k.compression);
      EXPECT_EQ(tagValue(t, 274), flipped ? 1 : 7);
      EXPECT_EQ(tagValue(t, 2319), k.tableClass);
      // The map has three values for each place in the rounded table, used or not: 48 for a 1-bit
      // bitmap. Without a table there is no map and the size is 0.
      EXPECT_EQ(tagValues(t, 320).size(), static_cast<size_t>(3 * k.tableClass));
      if (k.dpi) {
        EXPECT_EQ(tagValues(t, 282), (std::vector<int64_t>{k.dpi, 1}));
        EXPECT_EQ(tagValues(t, 283), (std::vector<int64_t>{k.dpi, 1}));
      } else {
        // A bitmap without resolutions gives no tag at all, which differs from a tag with a zero
        // or a default value.
        EXPECT_EQ(VyxtSetFind(t, 282), nullptr);
      }
      // The loop ends when VyxtSetItem gives null past the last tag. Opening for reading clears
      // the changed marks after filling the tags in, so a set mark can stand for a caller's own
      // change.
      for (int32_t i = 0; VyxtItem* item = VyxtSetItem(t, i); ++i) EXPECT_EQ(VyxtItemFlags(item) & VYXT_CHANGED, 0);
      // The data: the file from the data offset to its end.
      const Bytes stored(bytes.begin() + le32(bytes, 10), bytes.end());
      // Pieces of 100 bytes fall across the rows, and for run-length data may fall inside a code.
      // The second pass, with 4096, must give the same bytes.
      EXPECT_EQ(lib.readAll(page, 100), stored);
      uint8_t byte = 0;
      // The call after the last byte fails rather than giving 0, and its error tells a complete
      // file (VYX_ERR_ENDZONE) from a cut one (VYX_ERR_EOF).
      EXPECT_EQ(lib.f.PageRead(page, &byte, 1), -1);
      EXPECT_EQ(lib.f.Error(doc), VYX_ERR_ENDZONE);
      EXPECT_EQ(lib.f.PageReset(page), 0);
      EXPECT_EQ(lib.readAll(page, 4096), stored);
      // The lines through bmptoras, in the order Orientation gives.
      EXPECT_EQ(linesToRgb(bmptorasLines(file), t), magickPixels(file));
      EXPECT_EQ(lib.f.PageClose(page), 0);
      EXPECT_EQ(lib.f.Free(doc), 0);
    }
  }
}

// A bitmap of the test's own: a 4 x 2 one of `bits` bits behind a Windows
// header of `headerSize` bytes with its colour table.
struct Fixture {
  // Counts from the size field at offset 14, so 40 puts the end of the headers at 54 and 56 at 70.
  uint32_t headerSize = 40;
  // A negative height makes the bitmap top-down. The height is written as it stands and does not
  // affect how many rows make adds.
  int32_t width = 4, height = 2;
  uint16_t bits = 8;
  uint32_t compression = 0;
  int32_t xppm = 0, yppm = 0;
  uint32_t used = 0;
  std::vector<uint32_t> table;  // 0x00RRGGBB
  std::vector<uint32_t> masks;  // behind the 40 bytes
  Bytes make() const {
    // The file header is 14 bytes. Fields that are not set below stay zero.
    Bytes b(14 + headerSize, 0);
    b[0] = 'B', b[1] = 'M';
    put32(b, 14, headerSize);
    put32(b, 18, static_cast<uint32_t>(width));
    put32(b, 22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bits);
    b[29] = static_cast<uint8_t>(bits >> 8);
    put32(b, 30, compression);
    put32(b, 38, static_cast<uint32_t>(xppm));
    put32(b, 42, static_cast<uint32_t>(yppm));
    put32(b, 46, used);
    for (size_t i = 0; i < masks.size(); ++i) {
      // Behind a 40-byte header the masks lie past the end, at 54, and the buffer grows by 4 for
      // each. In a 56-byte header four masks take up 54 to 70, which is already there.
      if (54 + 4 * i + 4 > b.size()) b.resize(54 + 4 * i + 4);
      put32(b, 54 + 4 * i, masks[i]);
    }
    // A table entry is blue, green, red and a zero byte, the bytes of 0x00RRGGBB from the lowest
    // up.
    for (uint32_t c : table) b.insert(b.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0});
    // Set once the masks and the table are in place, because the size at this moment is where the
    // pixels start.
    put32(b, 10, static_cast<uint32_t>(b.size()));
    // Two padded rows are added whatever the height says: 4 pixels of 8 bits give 2 * 4 = 8 bytes.
    // This is why heights of -2 and 0 still have data behind the headers.
    b.resize(b.size() + 2 * ((static_cast<size_t>(width) * bits + 31) / 32 * 4), 0x11);
    put32(b, 2, static_cast<uint32_t>(b.size()));
    return b;
  }
};

TEST_F(BmpLibrary, UnsupportedAndDamagedBitmapsAnswerTheirErrors) {
  std::vector<uint32_t> gray256(256);
  for (uint32_t i = 0; i < 256; ++i) gray256[i] = i * 0x010101;
  const Fixture base{40, 4, 2, 8, 0, 0, 0, 0, gray256, {}};
  // Changes the fields before the file is made, so offsets and sizes agree with the change and the
  // bitmap is unusual in that one respect.
  auto with = [&](auto change) {
    Fixture f = base;
    change(f);
    return f.make();
  };
  // Changes a finished file, leaving its other fields as they were. The cuts also move the data
  // offset inside what remains, since an offset at or past the end has an error of its own: at 600
  // bytes the offset becomes 590, and the table, which would end at 54 + 1024 = 1078, is what runs
  // out.
  auto bytesWith = [&](auto change) {
    Bytes b = base.make();
    change(b);
    return b;
  };
  const Bytes good = base.make();
  const struct {
    const char* name;
    Bytes bytes;
    int32_t result;
  } cases[] = {
      {"the fixture", good, 0},
      {"16 bits", with([](Fixture& f) { f.bits = 16, f.table.clear(); }), -15001},
      {"2 bits", with([](Fixture& f) { f.bits = 2, f.table.resize(4); }), -15001},
      {"1 bit red and white", with([](Fixture& f) { f.bits = 1, f.table = {0xFF0000, 0xFFFFFF}; }), -15002},
      {"1 bit gray and white", with([](Fixture& f) { f.bits = 1, f.table = {0x808080, 0xFFFFFF}; }), -15002},
      {"bit fields of another order",
       with([](Fixture& f) { f.bits = 32, f.compression = 3, f.table.clear(), f.masks = {0xFF, 0xFF00, 0xFF0000}; }),
       -15002},
      {"bit fields at 24 bits",
       with([](Fixture& f) {
         // The masks are in the accepted order here, so the depth is the reason for the refusal:
         // bit fields are taken at 32 bits.
         f.bits = 24, f.compression = 3, f.table.clear(), f.masks = {0xFF0000, 0xFF00, 0xFF};
       }),
       -15002},
      {"RLE4 at 8 bits", with([](Fixture& f) { f.compression = 2; }), -15002},
      {"JPEG", with([](Fixture& f) { f.compression = 4; }), -15002},
      {"300 colours", with([](Fixture& f) { f.used = 300; }), VYX_ERR_BADFORMAT},
      {"not BM", bytesWith([](Bytes& b) { b[1] = 'A'; }), VYX_ERR_BADFORMAT},
      {"data offset at the end", bytesWith([](Bytes& b) { put32(b, 10, static_cast<uint32_t>(b.size())); }),
       VYX_ERR_BADFORMAT},
      {"header of 20 bytes", bytesWith([](Bytes& b) { put32(b, 14, 20); }), VYX_ERR_BADFORMAT},
      {"header beyond the file", bytesWith([](Bytes& b) { put32(b, 14, 0x7FFFFFF0); }), VYX_ERR_BADFORMAT},
      {"no width", with([](Fixture& f) { f.width = 0; }), VYX_ERR_BADFORMAT},
      {"file header cut", Bytes(good.begin(), good.begin() + 10), VYX_ERR_EOF},
      {"information header cut", bytesWith([](Bytes& b) { b.resize(50); put32(b, 10, 30); }), VYX_ERR_EOF},
      {"table cut", bytesWith([](Bytes& b) { b.resize(600); put32(b, 10, 590); }), VYX_ERR_EOF},
      {"masks cut",
       with([](Fixture& f) { f.bits = 32, f.compression = 3, f.table.clear(), f.width = 1, f.height = 0; }),
       VYX_ERR_EOF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("damaged.bmp");
    spit(path, c.bytes);
    VyxIFDoc* doc = open(path, c.result);
    ASSERT_NE(doc, nullptr);
    if (c.result != 0) {
      EXPECT_EQ(lib.f.Error(doc), c.result);
    }
    EXPECT_EQ(lib.f.Free(doc), 0);
    // The file was opened for reading and writing, so this shows that neither a refused nor an
    // accepted open changes a byte.
    EXPECT_EQ(slurp(path), c.bytes);
  }
}

// The outside judges of whether a bitmap is whole: netpbm's bmptopnm and
// ImageMagick both decode it.
bool decodersAccept(const std::string& file) {
  // Only the exit statuses count. The second decoder is not started when the first refuses the
  // file.
  return run("bmptopnm '" + file + "' > /dev/null").first == 0 &&
         run("/usr/bin/convert '" + file + "' ppm:- > /dev/null").first == 0;
}

// Bitmaps of ImageMagick cut at several points, or whose header claims rows
// the file does not hold, end their data with -4415 after what the file
// holds (-4453 when run-length rows end before their last row); headers
// whose rows no bitmap can hold, or whose colour count reaches into the
// pixel data, are refused at the open. bmptopnm or ImageMagick refuse each
// of them too.
TEST_F(BmpLibrary, CutFilesAndImpossibleHeadersNeverReadAsWhole) {
  const TempDir& made = pictures();
  const std::string plain = dir.file("plain.bmp"), coded = dir.file("coded.bmp");
  ASSERT_EQ(run("/usr/bin/convert " + made.file("colour.ppm") + " BMP3:" + plain).first, 0);
  ASSERT_EQ(run("/usr/bin/convert " + made.file("gray256w40.pgm") + " -type Palette -compress RLE BMP3:" + coded).first, 0);
  for (const std::string& file : {plain, coded}) {
    const Bytes good = slurp(file);
    const uint32_t offset = le32(good, 10);
    // The cuts are measured from here, so they fall into the pixel data and leave the headers and
    // the table whole; the open then succeeds and the damage shows at the end of reading.
    const size_t data = good.size() - offset;
    auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + static_cast<long>(n)); };
    auto with = [&](size_t at, uint32_t v) {
      Bytes b = good;
      put32(b, at, v);
      return b;
    };
    const bool rle = file == coded;
    // Claiming 30 rows where 21 are stored ends in two ways. The plain file holds 21 * 112 = 2352
    // bytes of the 3360 claimed, so it counts as cut. The coded one reaches its end-of-bitmap
    // code, but with rows left out, which is a bad format. When the open is refused, end is not
    // used.
    const struct {
      const char* name;
      Bytes bytes;
      int32_t open, end;  // DocOpen, the error after the data
    } cases[] = {
        {"whole", good, 0, VYX_ERR_ENDZONE},
        {"cut after one byte of data", cut(offset + 1), 0, VYX_ERR_EOF},
        {"cut at a third", cut(offset + data / 3), 0, VYX_ERR_EOF},
        {"cut at the half", cut(offset + data / 2), 0, VYX_ERR_EOF},
        {"cut before the last bytes", cut(good.size() - 2), 0, VYX_ERR_EOF},
        {"more rows than the file holds", with(22, 30), 0, rle ? VYX_ERR_BADFORMAT : VYX_ERR_EOF},
        {"width 2^31-1", with(18, 0x7FFFFFFF), VYX_ERR_BADFORMAT, 0},
        {"height 2^31-1", with(22, 0x7FFFFFFF), VYX_ERR_BADFORMAT, 0},
        {"data offset past the end", with(10, static_cast<uint32_t>(good.size() + 100)), VYX_ERR_BADFORMAT, 0},
        {"colours used 2^30", with(46, 0x40000000), VYX_ERR_BADFORMAT, 0},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(file + ": " + c.name);
      const std::string path = dir.file("damaged.bmp");
      spit(path, c.bytes);
      // Keeps the table honest: the decoders must accept the whole file and refuse each damaged
      // one.
      EXPECT_EQ(decodersAccept(path), c.open == 0 && c.end == VYX_ERR_ENDZONE);
      VyxIFDoc* doc = open(path, c.open);
      ASSERT_NE(doc, nullptr);
      if (c.open == 0) {
        VyxIFPage* page = nullptr;
        ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
        const Bytes got = lib.readAll(page, 500);
        EXPECT_EQ(got, Bytes(c.bytes.begin() + offset, c.bytes.end()));  // what the file holds, as it is
        uint8_t one = 0;
        EXPECT_EQ(lib.f.PageRead(page, &one, 1), -1);
        EXPECT_EQ(lib.f.Error(doc), c.end);
        // Read again from the start, the end is the same.
        EXPECT_EQ(lib.f.PageReset(page), 0);
        // Pieces of 7 bytes split the two-byte run codes between calls, so the tracking must carry
        // its state from one read to the next.
        EXPECT_EQ(lib.readAll(page, 7), got);
        EXPECT_EQ(lib.f.Error(doc), c.end);
        EXPECT_EQ(lib.f.PageClose(page), 0);
      }
      EXPECT_EQ(lib.f.Free(doc), 0);
    }
  }
}

TEST_F(BmpLibrary, ResolutionsOrientationAndBitFieldsOfFixtures) {
  const struct {
    const char* name;
    Fixture f;
    // Dots per inch as a fraction, rounded from dots per metre: 11811 * 0.0254 is 299.9994 and
    // gives 300. Empty means that the tag is missing; with 2835 and 0 both are, because the
    // resolutions are written as a pair or not at all.
    std::vector<int64_t> x, y;
    // With two colours the photometric comes from the table, not the depth: black then white is 1
    // and white then black is 0, at 4 bits as at 1. With a single colour it is 1, whatever that
    // colour is.
    int64_t orientation, spp, photometric;
  } cases[] = {
      {"2835 per metre", {40, 4, 2, 24, 0, 2835, 2835, 0, {}, {}}, {72, 1}, {72, 1}, 7, 3, 120},
      {"11811 and 3937", {40, 4, 2, 24, 0, 11811, 3937, 0, {}, {}}, {300, 1}, {100, 1}, 7, 3, 120},
      {"only one resolution", {40, 4, 2, 24, 0, 2835, 0, 0, {}, {}}, {}, {}, 7, 3, 120},
      {"top-down", {40, 4, -2, 24, 0, 0, 0, 0, {}, {}}, {}, {}, 1, 3, 120},
      {"bit fields behind 40 bytes", {40, 4, 2, 32, 3, 0, 0, 0, {}, {0xFF0000, 0xFF00, 0xFF}}, {}, {}, 7, 4, 65},
      {"bit fields inside 56 bytes", {56, 4, 2, 32, 3, 0, 0, 0, {}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}, {}, {}, 7, 4, 65},
      {"1 bit white black", {40, 4, 2, 1, 0, 0, 0, 0, {0xFFFFFF, 0}, {}}, {}, {}, 7, 1, 0},
      {"1 bit one colour", {40, 4, 2, 1, 0, 0, 0, 1, {0xFF0000}, {}}, {}, {}, 7, 1, 1},
      {"4 bits two colours", {40, 4, 2, 4, 0, 0, 0, 2, {0, 0xFFFFFF}, {}}, {}, {}, 7, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("fixture.bmp");
    spit(path, c.f.make());
    VyxIFDoc* doc = open(path);
    VyxIFPage* page = nullptr;
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
    VyxtTagSet* t = lib.f.PageTags(page);
    EXPECT_EQ(tagValues(t, 282), c.x);
    EXPECT_EQ(tagValues(t, 283), c.y);
    EXPECT_EQ(tagValue(t, 274), c.orientation);
    // The height is 2 for -2 as well; its sign shows up in Orientation.
    EXPECT_EQ(tagValue(t, 257), 2);
    EXPECT_EQ(tagValue(t, 277), c.spp);
    EXPECT_EQ(tagValue(t, 262), c.photometric);
    EXPECT_EQ(tagValue(t, 259), 50001);
    EXPECT_EQ(lib.f.Free(doc), 0);
  }
}

// A picture of the test as a PNM file and the rows a bitmap stores of it.
struct WriteCase {
  const char* name;
  // The bits are per sample, so 24-bit colour is 8 bits with spp 3.
  int bits, spp, photometric;
  bool palette;
};

TEST_F(BmpLibrary, WrittenBitmapsOpenInImageMagickAndBmptopnmWithTheirPicture) {
  const WriteCase cases[] = {
      {"1 bit white is zero", 1, 1, 0, false}, {"1 bit black is zero", 1, 1, 1, false},
      {"4 bits gray", 4, 1, 1, false},         {"4 bits palette", 4, 1, 3, true},
      {"8 bits gray", 8, 1, 1, false},         {"8 bits palette", 8, 1, 3, true},
      {"24 bits", 8, 3, 120, false},
  };
  for (const WriteCase& k : cases) {
    SCOPED_TRACE(k.name);
    const int bits = k.bits * k.spp;
    const size_t levels = size_t{1} << k.bits;
    // The palette: colours of their own; gray: the ramp the photometric gives.
    std::vector<std::array<uint8_t, 3>> colours(levels);
    for (size_t i = 0; i < levels; ++i) {
      // The same ramp as writeHead builds: at 4 bits, index 5 gives 5 * 255 / 15 = 85. The two
      // have to agree, since the gray cases hand over no map.
      const uint8_t v = static_cast<uint8_t>(i * 255 / (levels - 1));
      // The products wrap at 256, so index 7 has red 259 - 256 = 3. As 37 is odd, the 256 reds are
      // still all different, and a wrong index shows up as a wrong colour.
      colours[i] = k.palette ? std::array<uint8_t, 3>{uint8_t(i * 37), uint8_t(255 - i * 5), uint8_t(i * 11)}
                             : std::array<uint8_t, 3>{v, v, v};
      if (k.photometric == 0) colours[i] = {uint8_t(255 - v), uint8_t(255 - v), uint8_t(255 - v)};
    }
    // The picture, 3 bytes a pixel, and the stored rows (bottom-up, padded).
    Bytes rgb(kWidth * kHeight * 3);
    const size_t row = (static_cast<size_t>(kWidth) * bits + 31) / 32 * 4;
    Bytes stored(row * kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
      // The top row of the picture, y = 0, is stored last, as row 20.
      uint8_t* line = &stored[(kHeight - 1 - y) * row];
      for (int x = 0; x < kWidth; ++x) {
        uint8_t* px = &rgb[(y * kWidth + x) * 3];
        if (k.spp == 3) {
          px[0] = uint8_t(x * 7), px[1] = uint8_t(y * 12), px[2] = uint8_t(x * y);
          for (int c = 0; c < 3; ++c) line[x * 3 + c] = px[2 - c];
          continue;
        }
        // Pairs of neighbouring pixels share an index, and each row starts one further on: at 4
        // bits, x = 36 and y = 20 give 38 % 16 = 6. A shifted or swapped row therefore does not
        // match.
        const unsigned index = static_cast<unsigned>((x / 2 + y) % levels);
        for (int c = 0; c < 3; ++c) px[c] = colours[index][c];
        // Several pixels can share a byte, so each is OR-ed into a buffer that starts as zeros. At
        // 1 bit, x = 10 goes to byte 1, shifted by 8 - 1 - 2 = 5.
        line[x * k.bits / 8] |= static_cast<uint8_t>(index << (8 - k.bits - (x * k.bits) % 8));
      }
    }
    const std::string path = dir.file("written.bmp");
    std::filesystem::remove(path);
    VyxIFDoc* doc = open(path, 0, 0x10002);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(lib.f.DocPageCount(doc), 0);
    VyxIFPage* page = nullptr;
    // A created document has no page to read until one has been written. A bitmap holds one page,
    // so index 2 is out of range for writing too.
    EXPECT_EQ(lib.f.PageOpen(doc, &page, 1, 0), VYX_ERR_NOPAGE);
    EXPECT_EQ(lib.f.PageOpen(doc, &page, 2, 1), VYX_ERR_PAGERANGE);
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 1), 0);
    // Opening for writing adds the describing tags with defaults, which is why VyxtSetFind has
    // something to return for each tag set below.
    VyxtTagSet* t = lib.f.PageTags(page);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 256), kWidth), 0);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 257), kHeight), 0);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 258), k.bits), 0);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 277), k.spp), 0);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 262), k.photometric), 0);
    const uint32_t dpi[2] = {300, 1};
    // The vertical resolution is left alone and keeps its default of 72, checked in the header
    // further down.
    ASSERT_EQ(VyxtItemWrite(VyxtSetFind(t, 282), 0, VYXT_RATIONAL, 1, dpi), 0);
    if (k.palette) {
      // The map is written as planes of 16-bit values, the layout in which writeHead reads it: all
      // reds, then greens, then blues, with 255 * 257 = 65535 as the full level.
      std::vector<uint16_t> map(3 * levels);
      for (size_t i = 0; i < levels; ++i)
        for (size_t c = 0; c < 3; ++c) map[c * levels + i] = static_cast<uint16_t>(colours[i][c] * 257);
      ASSERT_EQ(VyxtItemWrite(VyxtSetFind(t, 320), 0, VYXT_SHORT, static_cast<int32_t>(map.size()), map.data()), 0);
    }
    // The half need not end at a row: at 1 bit it is 84 bytes, ten and a half rows of 8. The
    // second write has to continue exactly there, without another header.
    const int32_t half = static_cast<int32_t>(stored.size() / 2);
    EXPECT_EQ(lib.f.PageWrite(page, stored.data(), half), half);
    EXPECT_EQ(lib.f.PageWrite(page, stored.data() + half, static_cast<int32_t>(stored.size()) - half),
              static_cast<int32_t>(stored.size()) - half);
    ASSERT_EQ(lib.f.PageClose(page), 0);
    EXPECT_EQ(lib.f.DocPageCount(doc), 1);
    // Read back in the same document.
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
    EXPECT_EQ(tagValue(lib.f.PageTags(page), 258), k.bits);
    EXPECT_EQ(lib.readAll(page), stored);
    EXPECT_EQ(lib.f.Free(doc), 0);

    const Bytes file = slurp(path);
    // Stops the test before le32 reads header fields that a short file would not have.
    ASSERT_GE(file.size(), 54u);
    // The first write cannot know the final length, so this field is right only once the page has
    // been finished. For 24 bits it is 54 + 2352 = 2406.
    EXPECT_EQ(le32(file, 2), file.size());
    // Four bytes for each colour follow the 54 header bytes: the data starts at 62, 118 or 1078
    // for 1, 4 or 8 bits, and at 54 for 24 bits, which has no table.
    EXPECT_EQ(le32(file, 10), 54 + (k.spp == 3 ? 0 : 4 * levels));
    EXPECT_EQ(le32(file, 38), 11811u);  // 300 dpi
    // The conversion drops the fraction: 72 * 3937 / 100 is 2834.64 and is stored as 2834. For 300
    // it comes out even, at 11811.
    EXPECT_EQ(le32(file, 42), 2834u);   // 72 dpi, the default
    EXPECT_EQ(Bytes(file.begin() + le32(file, 10), file.end()), stored);
    // ImageMagick: its size, depth and pixels.
    const auto [status, identified] = run("identify -format '%w %h' " + path);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(identified, "37 21");
    EXPECT_EQ(magickPixels(path), rgb);
    const std::string ppm = dir.file("expected.ppm");
    const std::string head = "P6\n37 21\n255\n";
    Bytes p(head.begin(), head.end());
    p.insert(p.end(), rgb.begin(), rgb.end());
    spit(ppm, p);
    // The AE metric is the number of pixels that differ. It is printed on the error stream, hence
    // the redirection, and null: discards the difference picture.
    EXPECT_EQ(run("(compare -metric AE " + path + " " + ppm + " null: 2>&1)").second, "0");
    // netpbm's bmptopnm, as a PPM.
    const auto [pnmStatus, pnm] = run("bmptopnm " + path + " | ppmtoppm");
    EXPECT_EQ(pnmStatus, 0);
    const size_t at = pnm.rfind("255\n");
    // The pixels start right behind this last header line, four characters on.
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(Bytes(pnm.begin() + static_cast<long>(at + 4), pnm.end()), rgb);
  }
}

TEST_F(BmpLibrary, DepthsABitmapCannotHoldAreRefusedBeforeAnythingIsWritten) {
  // The product of bits and samples is not enough to judge by: two 8-bit samples make 16 bits and
  // are refused as a depth, while 24 bits are a valid depth and fail only when combined with
  // run-length coding.
  const struct {
    const char* name;
    int bits, spp, compression;
    int32_t error;
  } cases[] = {{"16 bits", 16, 1, 50001, -15001},
               {"two 8-bit samples", 8, 2, 50001, -15001},
               {"run-length at 1 bit", 1, 1, 50006, -15002},
               {"run-length at 24 bits", 8, 3, 50006, -15002}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("refused.bmp");
    std::filesystem::remove(path);
    VyxIFDoc* doc = open(path, 0, 0x10002);
    VyxIFPage* page = nullptr;
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 1), 0);
    VyxtTagSet* t = lib.f.PageTags(page);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 256), 8), 0);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 257), 1), 0);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 258), c.bits), 0);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 277), c.spp), 0);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 259), c.compression), 0);
    const uint8_t data[4] = {};
    // The tags are checked here and not when they are set, because the first write is what turns
    // them into a header.
    EXPECT_EQ(lib.f.PageWrite(page, data, 4), -1);
    EXPECT_EQ(lib.f.Error(doc), c.error);
    // Closing succeeds even though the write failed: without a header there is nothing to finish,
    // so the page is not counted either.
    EXPECT_EQ(lib.f.PageClose(page), 0);
    EXPECT_EQ(lib.f.DocPageCount(doc), 0);
    EXPECT_EQ(lib.f.Free(doc), 0);
    // The checks in writeHead come before its first output, so a refusal leaves no partial header
    // behind.
    EXPECT_TRUE(slurp(path).empty());
  }
}

TEST_F(BmpLibrary, ResetRewindsReadingAndWriting) {
  const std::string path = dir.file("reset.bmp");
  VyxIFDoc* doc = open(path, 0, 0x10002);
  VyxIFPage* page = nullptr;
  ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 1), 0);
  VyxtTagSet* t = lib.f.PageTags(page);
  // At the default of 1 bit, 32 pixels fill 4 bytes, so 2 rows are the 8 bytes written below.
  ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 256), 32), 0);
  ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 257), 2), 0);
  const Bytes first(8, 0xAA), second(8, 0x55);
  ASSERT_EQ(lib.f.PageWrite(page, first.data(), 8), 8);
  ASSERT_EQ(lib.f.PageReset(page), 0);  // written again from the data offset
  ASSERT_EQ(lib.f.PageWrite(page, second.data(), 8), 8);
  ASSERT_EQ(lib.f.PageClose(page), 0);
  ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
  uint8_t some[3];
  ASSERT_EQ(lib.f.PageRead(page, some, 3), 3);
  // Three bytes in, the reset must bring reading back to the first byte; otherwise readAll would
  // return the last five.
  ASSERT_EQ(lib.f.PageReset(page), 0);
  EXPECT_EQ(lib.readAll(page), second);
  EXPECT_EQ(lib.f.Free(doc), 0);
  const Bytes file = slurp(path);
  // 54 header bytes, a table of 2 colours * 4 bytes and 8 bytes of pixels. The second write
  // replaced the first; appended data would have made it 8 bytes longer.
  EXPECT_EQ(file.size(), 54u + 8 + 8);
  EXPECT_EQ(le32(file, 2), file.size());
}

TEST_F(BmpLibrary, CreatingNeedsTheFlagAndTheLibrarysOpenMode) {
  const std::string path = dir.file("new.bmp");
  lib.expectCreationRules(path, kBmpMode);
  // A new document's own tags open an existing bitmap as they are.
  VyxIFDoc* plain = nullptr;
  // This document is made without the fixture's open, so its tags are the library's defaults. The
  // file name is the one tag set before DocOpen.
  ASSERT_EQ(lib.f.New(&plain), 0);
  EXPECT_EQ(tagValue(lib.f.DocTags(plain), TAG_DOCFLAGS), 2);
  spit(path, Fixture{40, 4, 2, 24, 0, 0, 0, 0, {}, {}}.make());
  const std::u16string wide = win32::toUtf16(path);
  ASSERT_EQ(VyxtTagUnicodeSet(VyxtSetFind(lib.f.DocTags(plain), TAG_DOCFILENAME), wide.c_str(), -1), 0);
  EXPECT_EQ(lib.f.DocOpen(plain), 0);
  EXPECT_EQ(lib.f.DocPageCount(plain), 1);
  EXPECT_EQ(lib.f.Free(plain), 0);
}

}  // namespace
