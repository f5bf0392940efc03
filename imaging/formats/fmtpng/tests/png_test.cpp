// The PNG library against libpng, pngcheck and ImageMagick: files libpng
// writes (every colour type and depth the library reads, Adam7, several
// IDAT chunks, pHYs, the one-bit palettes) give the page tags and libpng's
// rows in the raster layout; pages the library writes pass pngcheck and
// read back in libpng as the picture given; damaged files answer their
// errors.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <random>

#include "filetest.h"
#include "fmtlibtest.h"
#include "win32/resource.h"

namespace {

using namespace fmtlibtest;

// The mode that the fixture's open() passes. The tests expect the library's save entry to answer
// it and an opened document to hold it in TAG_DOCOPENMODE.
constexpr int32_t kPngMode = 0x130000;

// One picture for libpng to write. The default width of 33 does not fill whole bytes below 8 bits:
// at 1 bit a row takes 5 bytes, the last with one pixel and seven padding bits.
struct Spec {
  uint32_t width = 33, height = 17;
  int colourType = 0, depth = 8;
  bool interlaced = false;
  std::vector<std::array<uint8_t, 3>> palette;  // colour type 3
  int physUnit = -1;                             // -1: no pHYs
  uint32_t physX = 0, physY = 0;
  size_t idatSize = 8192;                        // libpng's IDAT size
  unsigned seed = 1;
};

int channels(int colourType) { return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1; }
// Bytes of a row without its filter byte, rounded up: 33 RGB pixels of 8 bits take 99 bytes, 33
// gray pixels of 4 bits take 17.
size_t storedRow(const Spec& s) { return (size_t{s.width} * s.depth * channels(s.colourType) + 7) / 8; }

// Rows as PNG stores them (16-bit samples most significant byte first).
std::vector<Bytes> pictureRows(const Spec& s) {
  // The generator is seeded from the spec, so the same spec gives the same rows in each run. A
  // slanting ramp is disturbed at about one byte in five.
  std::mt19937 random(s.seed);
  std::vector<Bytes> rows(s.height, Bytes(storedRow(s)));
  const unsigned entries = s.palette.empty() ? 256 : static_cast<unsigned>(s.palette.size());
  for (uint32_t y = 0; y < s.height; ++y)
    for (size_t i = 0; i < rows[y].size(); ++i) {
      uint8_t v = static_cast<uint8_t>((i * 5 + y * 3 + (random() % 5 == 0 ? random() : 0)) & 0xFF);
      if (s.colourType == 3 && s.depth == 8) v = static_cast<uint8_t>(v % entries);
      rows[y][i] = v;
    }
  if (s.colourType == 3 && s.depth < 8) {  // indices within the palette
    for (auto& r : rows)
      for (auto& b : r) {
        uint8_t out = 0;
        // Each index packed in the byte is reduced on its own, since the remainder of the whole
        // byte would not keep the single ones in range. With 4 bits and 10 entries, 0xB7 holds 7
        // and 11; 11 becomes 1 and the byte 0x17.
        for (int k = 0; k < 8; k += s.depth) {
          const unsigned idx = ((b >> k) & ((1u << s.depth) - 1)) % entries;
          out = static_cast<uint8_t>(out | idx << k);
        }
        b = out;
      }
  }
  const size_t bits = size_t{s.width} * s.depth * channels(s.colourType);
  if (bits % 8)  // padding bits 0, as libpng hands them out
    for (auto& r : rows) r.back() = static_cast<uint8_t>(r.back() & (0xFF << (8 - bits % 8)));
  return rows;
}

void libpngWrites(const std::string& path, const Spec& s, const std::vector<Bytes>& rows) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, so this branch has to release the structures and
  // the file itself. The failure is recorded and the test goes on with whatever reached the file.
  if (setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << "libpng failed to write";
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return;
  }
  png_init_io(png, f);
  // Sets how much compressed data libpng gathers for an IDAT chunk, so a small value splits the
  // stream over many chunks.
  png_set_compression_buffer_size(png, s.idatSize);
  png_set_IHDR(png, info, s.width, s.height, s.depth, s.colourType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> colours;
  for (const auto& c : s.palette) colours.push_back({c[0], c[1], c[2]});
  if (s.colourType == 3) png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  if (s.physUnit >= 0) png_set_pHYs(png, info, s.physX, s.physY, s.physUnit);
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  // png_write_image() takes pointers to non-const rows, hence the cast. For an interlaced picture
  // it goes through the Adam7 passes itself, so whole rows are handed over in both cases.
  for (const Bytes& r : rows) pointers.push_back(const_cast<png_bytep>(r.data()));
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  fclose(f);
}

// The file's rows as libpng decodes them without transformations, and its
// palette.
struct LibpngImage {
  // The reference side of the comparisons. Samples stay in PNG's own order and packing; rasterOf()
  // turns them into what the library should hand out.
  uint32_t width = 0, height = 0;
  int colourType = 0, depth = 0;
  std::vector<Bytes> rows;
  std::vector<png_color> palette;
};

LibpngImage libpngReads(const std::string& path) {
  LibpngImage out;
  FILE* f = fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr) << path;
  if (!f) return out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A failed read answers an empty image instead of the partly filled one, so that callers can
  // tell it by its empty rows.
  if (setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << "libpng failed to read " << path;
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return LibpngImage{};
  }
  png_init_io(png, f);
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.colourType = png_get_color_type(png, info);
  out.depth = png_get_bit_depth(png, info);
  png_colorp colours = nullptr;
  int n = 0;
  // The entries belong to libpng's info structure, which is destroyed below, so they are copied
  // out.
  if (png_get_PLTE(png, info, &colours, &n)) out.palette.assign(colours, colours + n);
  // Interlace handling has to be asked for before png_read_update_info(), and the row size is
  // taken after it, when it describes the rows as they will be delivered.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out.rows.assign(out.height, Bytes(png_get_rowbytes(png, info)));
  std::vector<png_bytep> pointers;
  for (Bytes& r : out.rows) pointers.push_back(r.data());
  png_read_image(png, pointers.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  fclose(f);
  return out;
}

// Stored rows in the raster layout the library hands out: 16-bit samples
// least significant byte first, gray with alpha without its alpha sample.
Bytes rasterOf(const std::vector<Bytes>& rows, int colourType, int depth) {
  Bytes out;
  for (const Bytes& r : rows) {
    if (colourType == 4) {
      // A pixel is a gray and an alpha sample of this many bytes each, so the step is twice that.
      // At 16 bits the pixel 12 34 FF FF gives 34 12; the alpha bytes are passed over.
      const size_t sample = depth == 16 ? 2 : 1;
      for (size_t at = 0; at + 2 * sample <= r.size(); at += 2 * sample) {
        if (sample == 2) out.insert(out.end(), {r[at + 1], r[at]});
        else out.push_back(r[at]);
      }
    } else if (depth == 16) {
      for (size_t at = 0; at + 1 < r.size(); at += 2) out.insert(out.end(), {r[at + 1], r[at]});
    } else {
      out.insert(out.end(), r.begin(), r.end());
    }
  }
  return out;
}

class PngLibrary : public ::testing::Test {
 protected:
  FormatLibrary lib{"fmtpng"};
  TempDir dir;
  // Opens for reading unless a test passes other flags; those that write pass 0x10002. The result
  // code is checked here, and the document is returned whatever the code is, so a test of a
  // failing open still has one to ask and to free.
  VyxIFDoc* open(const std::string& file, int32_t expect = 0, int32_t flags = 2) {
    int32_t r = 0;
    VyxIFDoc* doc = lib.open(file, flags, kPngMode, &r);
    EXPECT_EQ(r, expect) << file;
    return doc;
  }
};

// Walks the library's entries as a caller choosing a format would: the save entry gives the mode,
// the mode the colour kinds, a colour kind its compression, and all three together the tags to
// apply. Each answer goes into the query before the next question.
TEST_F(PngLibrary, SetUpGivesTheFormatIdTheEntryItsKindsAndTexts) {
  EXPECT_EQ(lib.id, 99);
  int32_t list = 0;
  ASSERT_EQ(VyxtListCreate(&list), 0);
  ASSERT_EQ(VyxtListFill(list, "FMTPNG"), 1);
  VyxtQuery q{};
  q.list = list;
  char text[64] = {};
  int32_t value = 0;
  ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_SAVE, 0, text, &value), 0);
  // Two strings stand in the buffer, each with its terminator: 33 characters and a NUL, then 5 and
  // a NUL, which makes 40. A plain string comparison would stop at the first NUL and miss the file
  // pattern.
  EXPECT_EQ(std::string(text, 40), std::string("Portable Network Graphics (*.PNG)\0*.png\0", 40));
  EXPECT_EQ(value, kPngMode);
  q.format = kPngMode;
  using Pairs = std::vector<std::pair<int32_t, int32_t>>;
  // The tag and value pairs that each colour kind applies, in the order in which the library lists
  // them. The comparison below is of whole vectors, so a changed order or an extra pair fails as
  // well.
  const struct {
    int32_t code;
    const char* name;
    Pairs list;
  } kinds[] = {
      {0, "Binary", {{259, 1}, {1687, 1}, {1688, 1}, {277, 1}, {258, 1}, {262, 1}}},
      {0x3000000, "4 bit Gray", {{259, 1}, {1687, 1}, {1688, 1}, {277, 1}, {258, 4}, {262, 1}}},
      {0x7000000, "8 bit Gray", {{259, 1}, {1687, 1}, {1688, 1}, {277, 1}, {258, 8}, {262, 1}}},
      {0x3200000, "4 bit Palette", {{259, 1}, {1687, 1}, {1688, 1}, {277, 1}, {258, 4}, {262, 3}}},
      {0x7200000, "8 bit Palette", {{259, 1}, {1687, 1}, {1688, 1}, {277, 1}, {258, 8}, {262, 3}}},
      {0x7300000, "24 bit Color", {{259, 1}, {1687, 1}, {1688, 1}, {277, 3}, {258, 8}, {262, 2}, {284, 1}}},
      {0x7600000, "32 bit Color", {{259, 1}, {1687, 1}, {1688, 1}, {277, 4}, {258, 8}, {262, 64}, {284, 1}}},
  };
  int16_t n = 0;
  ASSERT_EQ(VyxtKindCount(&q, VYXT_KIND_COLOUR, &n), 0);
  ASSERT_EQ(n, 7);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(kinds[i].name);
    ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_COLOUR, i, text, &value), 0);
    EXPECT_STREQ(text, kinds[i].name);
    EXPECT_EQ(value, kinds[i].code);
    q.colour = value;
    ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_COMPRESSION, 0, text, &value), 0);
    EXPECT_STREQ(text, "ZIP");
    EXPECT_EQ(value, 1);
    q.compression = 1;
    VyxTagList tags{};
    // For this kind the text argument receives a tag list instead of characters, hence the cast.
    ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_APPLY, 0, reinterpret_cast<char*>(&tags), &value), 0);
    Pairs got;
    for (int32_t j = 0; j < tags.count; ++j) got.emplace_back(tags.pairs[j].tag, tags.pairs[j].value);
    EXPECT_EQ(got, kinds[i].list);
  }
  EXPECT_EQ(VyxtListFree(list), 0);
  EXPECT_EQ(lib.f.GetName(text), 0);
  EXPECT_STREQ(text, "Portable Network Graphics Format (*.PNG)");
  // The number is the positive form of -15001, the code that the test of damaged files expects
  // from PageOpen for a depth the library does not support.
  EXPECT_GT(LoadStringA(lib.module, 15001, text, sizeof text), 0);
  EXPECT_STREQ(text, "Unsupported PNG bit depth.");
}

// Reads the page's tags and rows and compares them with libpng's.
void expectReadsAsLibpng(FormatLibrary& lib, VyxIFDoc* doc, const std::string& path, int32_t photometric,
                         int32_t piece = 1000) {
  const LibpngImage ref = libpngReads(path);
  ASSERT_FALSE(ref.rows.empty());
  EXPECT_EQ(lib.f.DocPageCount(doc), 1);
  VyxIFPage* page = nullptr;
  ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
  VyxtTagSet* t = lib.f.PageTags(page);
  EXPECT_EQ(tagValue(t, 256), ref.width);
  EXPECT_EQ(tagValue(t, 257), ref.height);
  EXPECT_EQ(tagValue(t, 258), ref.depth);
  // Gray with alpha counts as one sample, since its alpha is not handed out; RGB gives 3 and RGBA
  // 4.
  EXPECT_EQ(tagValue(t, 277), ref.colourType == 2 ? 3 : ref.colourType == 6 ? 4 : 1);
  EXPECT_EQ(tagValue(t, 262), photometric);
  EXPECT_EQ(tagValue(t, 259), 1);
  EXPECT_EQ(tagValue(t, 274), 1);
  EXPECT_EQ(tagValue(t, 2319), 0);
  if (!ref.palette.empty()) {
    // The tag holds all reds, then greens, then blues, as 16-bit values. Times 257 spreads 8 bits
    // over 16 so that both ends fit: 0 stays 0, 89 becomes 22873 and 255 becomes 65535.
    std::vector<int64_t> map(3 * ref.palette.size());
    for (size_t i = 0; i < ref.palette.size(); ++i) {
      map[i] = ref.palette[i].red * 257;
      map[ref.palette.size() + i] = ref.palette[i].green * 257;
      map[2 * ref.palette.size() + i] = ref.palette[i].blue * 257;
    }
    EXPECT_EQ(tagValues(t, 320), map);
  }
  // Filling in the tags from the file must not look like an edit: no item may carry the changed
  // flag on a page that has just been opened. The loop ends at the first index without an item.
  for (int32_t i = 0; VyxtItem* item = VyxtSetItem(t, i); ++i) EXPECT_EQ(VyxtItemFlags(item) & VYXT_CHANGED, 0);
  const Bytes expected = rasterOf(ref.rows, ref.colourType, ref.depth);
  EXPECT_EQ(lib.readAll(page, piece), expected);
  // With all rows read, one more byte has to fail with the end-of-zone error instead of giving 0
  // or stale data.
  uint8_t byte = 0;
  EXPECT_EQ(lib.f.PageRead(page, &byte, 1), -1);
  EXPECT_EQ(lib.f.Error(doc), VYX_ERR_ENDZONE);
  // A reset has to start the picture over from its first row. Pieces of 7 bytes then end inside
  // rows, and at 16 bits inside samples, so the library must keep its place between reads.
  EXPECT_EQ(lib.f.PageReset(page), 0);
  EXPECT_EQ(lib.readAll(page, 7), expected);
  EXPECT_EQ(lib.f.PageClose(page), 0);
}

TEST_F(PngLibrary, LibpngFilesOfEveryColourTypeAndDepthReadAsLibpngsRows) {
  struct Case {
    int colourType, depth;
    int32_t photometric;
  };
  // Depth 2 is absent because the library refuses it, as the test of damaged files shows. Colour
  // types 2, 4 and 6 exist in PNG at 8 and 16 bits alone.
  const Case cases[] = {{0, 1, 1},  {0, 4, 1}, {0, 8, 1},  {0, 16, 1}, {2, 8, 2},  {2, 16, 2},
                        {3, 1, 3},  {3, 4, 3}, {3, 8, 3},  {4, 8, 1},  {4, 16, 1}, {6, 8, 64},
                        {6, 16, 64}};
  for (const Case& c : cases) {
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(testing::Message() << "type " << c.colourType << " depth " << c.depth << (interlaced ? " Adam7" : ""));
      Spec s;
      s.colourType = c.colourType, s.depth = c.depth, s.interlaced = interlaced;
      if (c.colourType == 3)
        for (unsigned i = 0; i < (1u << c.depth) && i < 200; ++i)
          s.palette.push_back({uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7)});
      const std::string path = dir.file("libpng.png");
      libpngWrites(path, s, pictureRows(s));
      VyxIFDoc* doc = open(path);
      ASSERT_NE(doc, nullptr);
      EXPECT_EQ(tagValue(lib.f.DocTags(doc), TAG_DOCOPENMODE), kPngMode);
      expectReadsAsLibpng(lib, doc, path, c.photometric);
      EXPECT_EQ(lib.f.Free(doc), 0);
    }
  }
}

// Small sizes leave some of the seven passes empty: the second pass starts at column 4, so widths
// up to 4 have nothing in it. Ten widths, seven heights and four formats make 280 files, read in
// pieces of 333 bytes.
TEST_F(PngLibrary, Adam7AtEverySmallSizeAndLarger) {
  for (uint32_t w : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 100u}) {
    for (uint32_t h : {1u, 2u, 3u, 5u, 8u, 9u, 61u}) {
      for (const auto& [type, depth] : {std::pair{0, 1}, std::pair{0, 4}, std::pair{2, 8}, std::pair{0, 16}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h << " type " << type << " depth " << depth);
        Spec s;
        s.width = w, s.height = h, s.colourType = type, s.depth = depth, s.interlaced = true, s.seed = w * 31 + h;
        const std::string path = dir.file("adam7.png");
        libpngWrites(path, s, pictureRows(s));
        VyxIFDoc* doc = open(path);
        ASSERT_NE(doc, nullptr);
        expectReadsAsLibpng(lib, doc, path, type == 2 ? 2 : 1, 333);
        EXPECT_EQ(lib.f.Free(doc), 0);
      }
    }
  }
}

TEST_F(PngLibrary, SeveralIdatChunksResolutionsAndTheOneBitPalettes) {
  using Palette = std::vector<std::array<uint8_t, 3>>;
  const std::array<uint8_t, 3> white{255, 255, 255}, black{0, 0, 0}, dark{89, 89, 89}, red{255, 0, 0};
  const struct {
    const char* name;
    Palette palette;
    // A one-bit palette may be reported as plain black and white. White first, alone or with black
    // or the dark gray, gives 0; black then white gives 1; red, or black alone, keeps 3. The
    // colour map is expected in each case.
    int32_t photometric;
  } palettes[] = {{"white", {white}, 0},
                  {"white black", {white, black}, 0},
                  {"white dark", {white, dark}, 0},
                  {"black white", {black, white}, 1},
                  {"white red", {white, red}, 3},
                  {"black", {black}, 3}};
  for (const auto& p : palettes) {
    SCOPED_TRACE(p.name);
    Spec s;
    s.colourType = 3, s.depth = 1, s.palette = p.palette;
    const std::string path = dir.file("palette.png");
    libpngWrites(path, s, pictureRows(s));
    VyxIFDoc* doc = open(path);
    expectReadsAsLibpng(lib, doc, path, p.photometric);
    EXPECT_EQ(lib.f.Free(doc), 0);
  }
  const struct {
    const char* name;
    int unit;
    uint32_t x, y;
    std::vector<int64_t> xres, yres;
    // Per-metre values come back as dots per inch: 11811 / 39.37 is 300 and 2835 / 39.37 about 72.
    // Without a unit the numbers are taken as they stand, cut to 16 bits, so 70000 gives 4464. If
    // one of the two is zero, neither tag has a value. The last column varies the IDAT size on the
    // way.
    size_t idat;
  } resolutions[] = {{"metres 72 dpi", 1, 2835, 2835, {72, 1}, {72, 1}, 8192},
                     {"metres 300 x 200 dpi", 1, 11811, 7874, {300, 1}, {200, 1}, 100},
                     {"unit 0", 0, 3, 70000, {3, 1}, {70000 & 0xFFFF, 1}, 1},
                     {"one zero", 1, 2835, 0, {}, {}, 64},
                     {"none", -1, 0, 0, {}, {}, 7}};
  for (const auto& r : resolutions) {
    SCOPED_TRACE(r.name);
    Spec s;
    s.width = 120, s.height = 40, s.physUnit = r.unit, s.physX = r.x, s.physY = r.y, s.idatSize = r.idat;
    const std::string path = dir.file("phys.png");
    libpngWrites(path, s, pictureRows(s));
    VyxIFDoc* doc = open(path);
    VyxIFPage* page = nullptr;
    // The page is opened and closed here for its resolution alone; expectReadsAsLibpng() opens it
    // again in the same document, which must give the whole picture.
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
    EXPECT_EQ(tagValues(lib.f.PageTags(page), 282), r.xres);
    EXPECT_EQ(tagValues(lib.f.PageTags(page), 283), r.yres);
    EXPECT_EQ(lib.f.PageClose(page), 0);
    expectReadsAsLibpng(lib, doc, path, 1);
    EXPECT_EQ(lib.f.Free(doc), 0);
  }
}

// The chunks of a file: type and data.
std::vector<std::pair<std::string, Bytes>> chunksOf(const Bytes& file) {
  std::vector<std::pair<std::string, Bytes>> out;
  // Starts behind the 8-byte signature. Each chunk takes 12 bytes besides its data: length, type
  // and CRC. The walk ends at a chunk whose data would run past the file; CRCs are passed over, as
  // pngcheck judges them.
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t n = uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 | uint32_t{file[at + 2]} << 8 | file[at + 3];
    if (at + 12 + n > file.size()) break;
    out.emplace_back(std::string(file.begin() + at + 4, file.begin() + at + 8),
                     Bytes(file.begin() + at + 8, file.begin() + at + 8 + n));
    at += 12 + n;
  }
  return out;
}

struct WriteCase {
  const char* name;
  int bits, samples, photometric;
  int colourType;  // written
};

// Each case is written once and then examined from several sides: by the library in the same
// document, by pngcheck, through the raw chunks and the inflated stream, by libpng, and by
// ImageMagick.
TEST_F(PngLibrary, WrittenPagesPassPngcheckAndReadBackInLibpngAsGiven) {
  const WriteCase cases[] = {
      {"1 bit black is zero", 1, 1, 1, 0},  {"1 bit white is zero", 1, 1, 0, 3}, {"4 bits gray", 4, 1, 1, 0},
      {"8 bits gray", 8, 1, 1, 0},          {"8 bits white is zero", 8, 1, 0, 3}, {"4 bits palette", 4, 1, 3, 3},
      {"8 bits palette", 8, 1, 3, 3},       {"24 bits", 8, 3, 2, 2},            {"32 bits RGBA", 8, 4, 64, 6},
      {"16 bits gray", 16, 1, 1, 0},        {"16 bits white is zero", 16, 1, 0, 0}, {"48 bits", 16, 3, 2, 2},
  };
  for (const WriteCase& k : cases) {
    SCOPED_TRACE(k.name);
    const uint32_t width = 45, height = 23;
    const size_t rowBytes = (size_t{width} * k.bits * k.samples + 7) / 8;
    Bytes raster(rowBytes * height);
    // The row number adds 5 per row to the pattern, so equal columns differ from row to row and a
    // misplaced row shows.
    for (size_t i = 0; i < raster.size(); ++i) raster[i] = static_cast<uint8_t>(i * 13 + i / rowBytes * 5);
    const size_t rowBits = size_t{width} * k.bits * k.samples;
    // At 1 bit the 45 pixels leave 5 bits in the last byte, so the mask keeps its upper five. At 4
    // bits half of the last byte is padding.
    if (rowBits % 8)  // padding bits 0, as libpng hands them out
      for (size_t y = 1; y <= height; ++y) raster[y * rowBytes - 1] &= static_cast<uint8_t>(0xFF << (8 - rowBits % 8));
    // White-is-zero at 16 bits is stored as inverted black-is-zero samples.
    const bool inverted = k.bits == 16 && k.photometric == 0;
    Bytes readBack = raster;
    if (inverted)
      for (uint8_t& b : readBack) b = static_cast<uint8_t>(~b);
    // Entries in a full palette for the depth, held to 256 so that the 16-bit cases, which do not
    // use the map, do not build a huge one.
    const size_t levels = size_t{1} << std::min(k.bits, 8);
    std::vector<uint16_t> map(3 * levels);
    for (size_t i = 0; i < levels; ++i) {
      // Multiples of 257 have equal high and low bytes, so the writer's shift by 8 gives the 8-bit
      // value back: for i = 3, 291 % 256 = 35, stored as 8995, and 8995 >> 8 = 35. Red, green and
      // blue follow different formulas, so swapped colours are noticed.
      map[i] = static_cast<uint16_t>(i * 97 % 256 * 257);
      map[levels + i] = static_cast<uint16_t>((255 - i) * 257);
      map[2 * levels + i] = static_cast<uint16_t>(i * 31 % 256 * 257);
    }
    const std::string path = dir.file("written.png");
    // The cases share one path, so the file of the case before has to go first; this one must be
    // created anew.
    std::filesystem::remove(path);
    VyxIFDoc* doc = open(path, 0, 0x10002);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(lib.f.DocPageCount(doc), 0);
    VyxIFPage* page = nullptr;
    // A new document has no page to read yet, and a second page may not be started. Page 1 opened
    // for writing is the one that works; the last argument is 1 for writing and 0 for reading.
    EXPECT_EQ(lib.f.PageOpen(doc, &page, 1, 0), VYX_ERR_NOPAGE);
    EXPECT_EQ(lib.f.PageOpen(doc, &page, 2, 1), VYX_ERR_PAGERANGE);
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 1), 0);
    VyxtTagSet* t = lib.f.PageTags(page);
    for (const auto& [tag, v] : {std::pair{256, int32_t(width)}, std::pair{257, int32_t(height)}, std::pair{258, k.bits},
                                 std::pair{277, k.samples}, std::pair{262, k.photometric}})
      ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, tag), v), 0);
    if (k.photometric == 3) {
      ASSERT_EQ(VyxtItemWrite(VyxtSetFind(t, 320), 0, VYXT_SHORT, static_cast<int32_t>(map.size()), map.data()), 0);
    }
    // 1000 bytes seldom end at a row: with 45-byte rows the first piece holds 22 rows and 10 bytes
    // more. A result of 0 is fine here, because it means that no compressed bytes have been
    // written out yet.
    for (size_t at = 0; at < raster.size(); at += 1000) {
      const int32_t n = static_cast<int32_t>(std::min<size_t>(1000, raster.size() - at));
      EXPECT_GE(lib.f.PageWrite(page, raster.data() + at, n), 0);
    }
    ASSERT_EQ(lib.f.PageClose(page), 0);
    EXPECT_EQ(lib.f.DocPageCount(doc), 1);
    // Read back in the same document: the rows as given (16-bit as given).
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
    EXPECT_EQ(tagValue(lib.f.PageTags(page), 258), k.bits);
    // Read back: 1-bit white-is-zero by the white, black palette; 8 bits as
    // the palette of falling grays; 16 bits as black-is-zero.
    const int32_t readPhotometric = inverted ? 1 : k.photometric == 0 && k.bits == 8 ? 3 : k.photometric;
    EXPECT_EQ(tagValue(lib.f.PageTags(page), 262), readPhotometric);
    EXPECT_EQ(lib.readAll(page), readBack);
    EXPECT_EQ(lib.f.PageClose(page), 0);
    EXPECT_EQ(lib.f.Free(doc), 0);

    const auto [status, report] = run("pngcheck -v " + path);
    EXPECT_EQ(status, 0) << report;
    const Bytes file = slurp(path);
    const auto chunks = chunksOf(file);
    int idats = 0;
    // Holds the data of the last IDAT seen, which is the whole stream because the count below must
    // be 1.
    Bytes zdata;
    for (const auto& [type, data] : chunks) {
      if (type == "IDAT") ++idats, zdata = data;
      if (type == "pHYs") {
        // No resolution was set, so the default of 72 / 1 applies: 72 * 3937 / 100 = 2834, or
        // 0x0B12. The closing 1 is the metre as unit.
        EXPECT_EQ(data, (Bytes{0, 0, 0x0B, 0x12, 0, 0, 0x0B, 0x12, 1}));  // 2834 per metre
      }
    }
    EXPECT_EQ(idats, 1);
    // IHDR, pHYs, IDAT and IEND at the least; palette pages add a PLTE.
    ASSERT_GE(chunks.size(), 4u);
    EXPECT_EQ(chunks.front().first, "IHDR");
    // Byte 9 of IHDR's data is the colour type, behind four bytes each of width and height and one
    // of depth.
    EXPECT_EQ(chunks.front().second[9], k.colourType);
    EXPECT_EQ(chunks.back().first, "IEND");
    // Every row's filter byte is 0.
    Bytes plain((rowBytes + 1) * height);
    uLongf plainSize = plain.size();
    ASSERT_EQ(uncompress(plain.data(), &plainSize, zdata.data(), zdata.size()), Z_OK);
    ASSERT_EQ(plainSize, plain.size());
    for (uint32_t y = 0; y < height; ++y) EXPECT_EQ(plain[y * (rowBytes + 1)], 0) << y;
    // libpng: the samples as given (16 bits most significant byte first,
    // white-is-zero shown as white for 0).
    const LibpngImage ref = libpngReads(path);
    ASSERT_EQ(ref.rows.size(), height);
    Bytes got;
    for (const Bytes& r : ref.rows) got.insert(got.end(), r.begin(), r.end());
    // Repeats the writer's changes on the raster given: samples swapped to most significant byte
    // first, then inverted for white-is-zero at 16 bits. The inversion works byte by byte, so it
    // could as well come first.
    Bytes expected = raster;
    if (k.bits == 16)
      for (size_t i = 0; i + 1 < expected.size(); i += 2) std::swap(expected[i], expected[i + 1]);
    if (k.bits == 16 && k.photometric == 0)
      for (uint8_t& b : expected) b = static_cast<uint8_t>(~b);
    EXPECT_EQ(got, expected);
    if (k.colourType == 3) {
      // libpng reports as many entries as PLTE holds. The map was given a full set for the depth,
      // so none may be lost or added.
      ASSERT_EQ(ref.palette.size(), levels);
      for (size_t i = 0; i < levels; ++i) {
        if (k.photometric == 0) {
          EXPECT_EQ(ref.palette[i].red, 255 - i * 255 / (levels - 1)) << i;
        } else {
          EXPECT_EQ(ref.palette[i].red, map[i] >> 8) << i;
          EXPECT_EQ(ref.palette[i].green, map[levels + i] >> 8) << i;
          EXPECT_EQ(ref.palette[i].blue, map[2 * levels + i] >> 8) << i;
        }
      }
    }
    // ImageMagick accepts the file at its size, and as the picture given.
    const auto [identifyStatus, identified] = run("identify -format '%w %h' " + path);
    EXPECT_EQ(identifyStatus, 0);
    EXPECT_EQ(identified, "45 23");
    // Of the cases, 8-bit gray with black as zero and 24-bit colour match PNM's raw layout byte
    // for byte, so a short text header before the raster makes the reference picture.
    if (k.bits == 8 && (k.samples == 3 || k.photometric == 1)) {
      const std::string pnm = dir.file("expected.pnm");
      const std::string head = std::string(k.samples == 3 ? "P6" : "P5") + "\n45 23\n255\n";
      Bytes p(head.begin(), head.end());
      p.insert(p.end(), raster.begin(), raster.end());
      spit(pnm, p);
      // The AE metric counts the pixels that differ. compare prints it on stderr, so it is led to
      // stdout for run() to catch.
      EXPECT_EQ(run("(compare -metric AE " + path + " " + pnm + " null: 2>&1)").second, "0");
    }
  }
}

// Two pages are written into one open document, the second smaller than the first, so anything
// kept from the first would show in the width or the rows. Each is read back before the next is
// written.
TEST_F(PngLibrary, ASecondPageReplacesTheFileAndPagesAboveOneAreRefused) {
  const std::string path = dir.file("twice.png");
  VyxIFDoc* doc = open(path, 0, 0x10002);
  for (uint32_t width : {40u, 8u}) {
    VyxIFPage* page = nullptr;
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 1), 0);
    VyxtTagSet* t = lib.f.PageTags(page);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 256), static_cast<int32_t>(width)), 0);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 257), 3), 0);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 258), 8), 0);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 262), 1), 0);
    // The fill value is the width itself, 40 and then 8, so the two pages differ in content as
    // well as in size.
    const Bytes rows(width * 3, static_cast<uint8_t>(width));
    EXPECT_GE(lib.f.PageWrite(page, rows.data(), static_cast<int32_t>(rows.size())), 0);
    ASSERT_EQ(lib.f.PageClose(page), 0);
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
    EXPECT_EQ(tagValue(lib.f.PageTags(page), 256), width);
    EXPECT_EQ(lib.readAll(page), rows);
    EXPECT_EQ(lib.f.PageClose(page), 0);
  }
  VyxIFPage* page = nullptr;
  EXPECT_EQ(lib.f.PageOpen(doc, &page, 2, 0), VYX_ERR_PAGERANGE);
  EXPECT_EQ(lib.f.Free(doc), 0);
  // Read after the document is freed, so this judges what stayed on disk: the second page alone.
  const LibpngImage ref = libpngReads(path);
  EXPECT_EQ(ref.width, 8u);
  lib.expectCreationRules(dir.file("new.png"), kPngMode);
}

// The outside judges of a PNG file: pngcheck for its structure and stream,
// libpng decoding every row (one at a time, so that a header that claims
// too much fails at the first row the data does not hold).
bool pngcheckAccepts(const std::string& file) { return run("pngcheck -q " + file).first == 0; }
bool libpngDecodesWhole(const std::string& file) {
  FILE* f = fopen(file.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes row;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return false;
  }
  // The message functions are replaced because a refusal is an expected answer here: errors jump
  // to the setjmp() above without printing and warnings are dropped. Unlike libpngReads(), this
  // records no test failure.
  png_set_error_fn(png, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
                   [](png_structp, png_const_charp) {});
  png_init_io(png, f);
  png_read_info(png, info);
  // Seven passes for Adam7 and one otherwise. Each pass calls for every row of the full height, as
  // libpng's row interface wants, and one row buffer serves them all.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  row.resize(png_get_rowbytes(png, info));
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y) png_read_row(png, row.data(), nullptr);
  // Reads on to IEND, so a file that is cut behind its last row is refused too.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  fclose(f);
  return true;
}

// A chunk's CRC-32 made anew after its type or data was changed.
void fixCrc(Bytes& file, size_t chunk) {
  // The argument is the offset of the chunk's length field. The CRC covers the type and n bytes of
  // data, n + 4 in all from offset 4, and is stored big-endian behind the data at 8 + n.
  const uint32_t n = uint32_t{file[chunk]} << 24 | uint32_t{file[chunk + 1]} << 16 | uint32_t{file[chunk + 2]} << 8 |
                     file[chunk + 3];
  const uint32_t c = static_cast<uint32_t>(crc32(0, file.data() + chunk + 4, n + 4));
  for (int k = 0; k < 4; ++k) file[chunk + 8 + n + static_cast<size_t>(k)] = static_cast<uint8_t>(c >> (24 - 8 * k));
}

// Every damaged file ends in its error, never as a whole page: files cut
// anywhere (pngcheck says they are cut too), chunk lengths past the end, a
// stream that ends early, and headers the data cannot hold. What the rows
// before the damage hold is handed out first, as libpng decodes them.
TEST_F(PngLibrary, UnsupportedAndDamagedFilesAnswerTheirErrors) {
  Spec s;
  s.width = 64, s.height = 32, s.idatSize = 50;
  const std::string path = dir.file("good.png");
  libpngWrites(path, s, pictureRows(s));
  // The undamaged file has to satisfy both judges first; otherwise their refusals further down
  // would prove nothing about the damage.
  ASSERT_TRUE(pngcheckAccepts(path) && libpngDecodesWhole(path));
  const Bytes good = slurp(path);
  const Bytes raster = rasterOf(libpngReads(path).rows, s.colourType, s.depth);
  // Offsets: IHDR data at 16; the first IDAT after it; the last IDAT's data
  // ends 4 bytes before its CRC, IEND's 12 bytes close the file.
  size_t firstIdat = 8, lastIdat = 0;
  for (size_t at = 8; at < good.size();) {
    const uint32_t n = uint32_t{good[at]} << 24 | uint32_t{good[at + 1]} << 16 | uint32_t{good[at + 2]} << 8 | good[at + 3];
    const std::string type(good.begin() + static_cast<long>(at) + 4, good.begin() + static_cast<long>(at) + 8);
    if (type == "IDAT") {
      // lastIdat still being 0 marks the first IDAT, as no chunk can start at 0 inside the
      // signature.
      if (lastIdat == 0) firstIdat = at;
      lastIdat = at;
    }
    at += 12 + n;
  }
  const size_t dataEnd = good.size() - 12 - 4;  // behind the last IDAT's data
  // Overwrites bytes in place and leaves the CRC as it was. IHDR's data starts at 16, behind the
  // signature, length and type, so 24 is the depth, 25 the colour type and 27 the filter method.
  // The chunk after IHDR starts at 8 + 12 + 13 = 33.
  auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
    Bytes b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
    return b;
  };
  auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + static_cast<long>(n)); };
  // Replaces the start of IHDR's data and renews its CRC, so that what is wrong with the file is
  // the size it claims and not its checksum.
  auto header = [&](std::vector<uint8_t> bytes) {
    Bytes b = patched(16, bytes);
    fixCrc(b, 8);
    return b;
  };
  // Each case names the stage at which it fails: a stage after a failing one is never reached and
  // holds 0. Where damage is false, the outside tools are not asked. Empty bytes mark the case
  // that is built inside the loop.
  const struct {
    const char* name;
    Bytes bytes;
    int32_t open, page, read;  // DocOpen, PageOpen, the error after the rows read
    bool damage;               // pngcheck or libpng refuses the file too
  } cases[] = {
      {"good", good, 0, 0, VYX_ERR_ENDZONE, false},
      {"bad signature", patched(1, {'J'}), VYX_ERR_BADFORMAT, 0, 0, true},
      {"short signature", cut(6), VYX_ERR_EOF, 0, 0, true},
      {"IHDR cut", cut(20), 0, VYX_ERR_EOF, 0, true},
      {"IHDR length 12", patched(8, {0, 0, 0, 12}), 0, VYX_ERR_BADFORMAT, 0, true},
      {"2 bits", patched(24, {2}), 0, -15001, 0, false},
      {"depth 3", patched(24, {3}), 0, -15001, 0, true},
      {"colour type 5", patched(25, {5}), 0, VYX_ERR_BADFORMAT, 0, true},
      {"gray with alpha at 1 bit", patched(24, {1, 4}), 0, -15001, 0, true},
      {"colour at 4 bits", patched(24, {4, 2}), 0, -15001, 0, true},
      {"palette at 16 bits", patched(24, {16, 3}), 0, -15001, 0, true},
      {"filter method 1", patched(27, {1}), 0, VYX_ERR_BADFORMAT, 0, true},
      {"no IDAT", cut(firstIdat), 0, VYX_ERR_EOF, 0, true},
      {"chunk length above 0x7FFFFFFE", patched(33, {0x80, 0, 0, 0}), 0, VYX_ERR_BADFORMAT, 0, true},
      // Cut at several points of the image data, the checksum and the end.
      {"cut in the first IDAT", cut(firstIdat + 30), 0, 0, VYX_ERR_EOF, true},
      {"cut at a third", cut(firstIdat + (dataEnd - firstIdat) / 3), 0, 0, VYX_ERR_EOF, true},
      {"cut at the half", cut(firstIdat + (dataEnd - firstIdat) / 2), 0, 0, VYX_ERR_EOF, true},
      {"cut inside the Adler-32", cut(dataEnd - 2), 0, 0, VYX_ERR_EOF, true},
      {"cut before IEND", cut(good.size() - 12), 0, 0, VYX_ERR_EOF, true},
      {"last IDAT's length past the end", patched(lastIdat, {0x00, 0x10, 0x00, 0x00}), 0, 0, VYX_ERR_EOF, true},
      {"Adler-32 changed", patched(dataEnd - 1, {static_cast<uint8_t>(good[dataEnd - 1] ^ 1)}), 0, 0, -1, true},
      {"damaged stream", patched(firstIdat + 8, {0x78, 0x9C, 0xFF, 0xFF}), 0, 0, -1, true},
      {"bad filter byte", Bytes(), 0, 0, VYX_ERR_BADFORMAT, true},
      // Headers that claim more than the data holds.
      {"rows beyond the stream", header({0, 0, 0, 64, 0, 0, 0, 40}), 0, 0, VYX_ERR_BADFORMAT, true},
      {"100000 x 100000", header({0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0}), 0, VYX_ERR_BADFORMAT, 0, true},
      {"huge image", header({0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}), 0, VYX_ERR_BADFORMAT, 0, true},
      {"huge interlaced image", header({0, 0x10, 0, 0, 0, 0x10, 0, 0, 16, 2, 0, 0, 1}), 0, VYX_ERR_BADFORMAT, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = c.bytes;
    if (bytes.empty()) {
      // Rows whose first filter byte is 5, compressed whole into one IDAT.
      const size_t row = storedRow(s) + 1;
      Bytes plain(row * s.height, 0);
      plain[0] = 5;
      uLongf size = compressBound(plain.size());
      Bytes z(size);
      ASSERT_EQ(compress(z.data(), &size, plain.data(), plain.size()), Z_OK);
      // compress() sets size to the length it really used, below the bound reserved; the IDAT's
      // length must be that one.
      z.resize(size);
      bytes.assign(good.begin(), good.begin() + static_cast<long>(firstIdat));
      for (int k = 3; k >= 0; --k) bytes.push_back(static_cast<uint8_t>(size >> (8 * k)));
      bytes.insert(bytes.end(), {'I', 'D', 'A', 'T'});
      bytes.insert(bytes.end(), z.begin(), z.end());
      // Eight zeros: the IDAT's CRC field, left at 0, and IEND's length of 0. The type and IEND's
      // fixed CRC follow.
      bytes.insert(bytes.end(), {0, 0, 0, 0, 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
    }
    const std::string file = dir.file("damaged.png");
    spit(file, bytes);
    if (c.damage) {
      // It is enough that one of the two refuses the file, as each looks at different things.
      EXPECT_FALSE(pngcheckAccepts(file) && libpngDecodesWhole(file));
    }
    VyxIFDoc* doc = open(file, c.open);
    ASSERT_NE(doc, nullptr);
    if (c.open == 0) {
      VyxIFPage* page = nullptr;
      EXPECT_EQ(lib.f.PageOpen(doc, &page, 1, 0), c.page);
      if (page) {
        // Takes what the page hands out before the damage; the single read after it must then fail
        // and leave the expected error in the document.
        const Bytes got = lib.readAll(page, 100);
        uint8_t one;
        EXPECT_EQ(lib.f.PageRead(page, &one, 1), -1);
        EXPECT_EQ(lib.f.Error(doc), c.read);
        // Whole rows before the damage, as they are.
        if (c.read == VYX_ERR_ENDZONE) {
          EXPECT_EQ(got, raster);
        } else if (c.read == VYX_ERR_EOF) {
          EXPECT_TRUE(got.size() <= raster.size() && std::equal(got.begin(), got.end(), raster.begin()));
        }
        // It stays damaged after a reset.
        EXPECT_EQ(lib.f.PageReset(page), 0);
        // Larger pieces than the first time, so the error must not depend on how the reads are
        // divided.
        lib.readAll(page, 1000);
        EXPECT_EQ(lib.f.PageRead(page, &one, 1), -1);
        EXPECT_EQ(lib.f.Error(doc), c.read);
      }
    }
    EXPECT_EQ(lib.f.Free(doc), 0);
  }
}

TEST_F(PngLibrary, ImageMagickPngsReadAsImageMagicksPixels) {
  const std::string gray = dir.file("gray.png"), colour = dir.file("colour.png");
  ASSERT_EQ(run("/usr/bin/convert -size 50x30 gradient:white-black -depth 8 PNG8:" + gray).first, 0);
  ASSERT_EQ(run("/usr/bin/convert -size 50x30 gradient:white-black -type Grayscale -depth 8 " + gray).first, 0);
  ASSERT_EQ(run("/usr/bin/convert -size 50x30 plasma:fractal -seed 3 -depth 8 -type TrueColor PNG24:" + colour).first, 0);
  for (const auto& [file, spp, map] : {std::tuple{gray, 1, "gray"}, std::tuple{colour, 3, "rgb"}}) {
    SCOPED_TRACE(file);
    VyxIFDoc* doc = open(file);
    VyxIFPage* page = nullptr;
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
    EXPECT_EQ(tagValue(lib.f.PageTags(page), 277), spp);
    // ImageMagick writes bare samples to stdout, without a header, in the order that the map
    // names, which is the library's raster layout at 8 bits.
    const auto [status, pixels] = run("/usr/bin/convert " + file + " -depth 8 " + map + ":-");
    ASSERT_EQ(status, 0);
    EXPECT_EQ(lib.readAll(page), Bytes(pixels.begin(), pixels.end()));
    // The page is still open at this point; Free() has to answer 0 all the same.
    EXPECT_EQ(lib.f.Free(doc), 0);
  }
}

// ---------------------------------------------------------------------------
// Chains: TIFF pages turned into PNG files by the file input and file
// packaging filters, and PNG files read through the file input filter.

TEST_F(PngLibrary, TiffPagesCopiedThroughFilePackGiveLibtiffsPixelsInLibpng) {
  using filetest::PageSpec;
  PageSpec bilevel;  // white is zero
  bilevel.compression = 1, bilevel.width = 61, bilevel.rows = 20, bilevel.rowsPerStrip = 7;
  // Each spec starts as a copy of an earlier one, so a change to bilevel reaches all the others.
  PageSpec gray = bilevel;
  gray.bits = 8, gray.photometric = 1, gray.width = 30, gray.seed = 2;
  PageSpec palette = gray;
  palette.palette = true, palette.photometric = 3, palette.seed = 3;
  PageSpec rgb = gray;
  rgb.samples = 3, rgb.photometric = 2, rgb.seed = 4;
  const struct {
    const char* name;
    PageSpec page;
    int colourType;
  } cases[] = {{"1 bit white is zero", bilevel, 3}, {"8 bits gray", gray, 0}, {"palette", palette, 3}, {"RGB", rgb, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.file("in.tif"), out = dir.file("out.png");
    filetest::writeTiff(in, {c.page});
    {
      filetest::Chain chain("FILEINPUT," + in + "|FILEPACK", false);
      ASSERT_TRUE(chain.ok()) << chain.startResult();
      // The output path and the PNG mode are set before openStack(). The chain lives in a block of
      // its own, so it is gone before libpng opens the file.
      ASSERT_EQ(chain.setText(1664, out), 0);
      ASSERT_EQ(chain.setLong(TAG_DOCOPENMODE, kPngMode), 0);
      ASSERT_GE(chain.openStack(), 0);
      ASSERT_EQ(chain.page(), 0);
      chain.closeStack();
    }
    const LibpngImage png = libpngReads(out);
    EXPECT_EQ(png.colourType, c.colourType);
    EXPECT_EQ(png.width, c.page.width);
    Bytes rows;
    for (const Bytes& r : png.rows) rows.insert(rows.end(), r.begin(), r.end());
    const std::vector<std::string> tiff = filetest::decoded(in);
    ASSERT_EQ(tiff.size(), 1u);
    // No conversion is needed: at 8 bits and below both formats store the same bytes. The
    // white-is-zero page keeps its bits as well, because its palette has white at index 0.
    EXPECT_EQ(rows, Bytes(tiff[0].begin(), tiff[0].end()));
    if (c.page.palette) {
      const std::vector<uint16_t> map = filetest::colourMap(c.page);
      const size_t n = map.size() / 3;
      ASSERT_EQ(png.palette.size(), n);
      for (size_t i = 0; i < n; ++i) EXPECT_EQ(png.palette[i].green, map[n + i] >> 8) << i;
    } else if (c.colourType == 3) {
      ASSERT_EQ(png.palette.size(), 2u);
      EXPECT_EQ(png.palette[0].red, 255);  // white for 0
      EXPECT_EQ(png.palette[1].red, 0);
    }
    const auto chunks = chunksOf(slurp(out));
    for (const auto& [type, data] : chunks)
      if (type == "pHYs") {
        // The resolution comes through from the TIFF page: 7874 is 200 * 3937 / 100 and 3937 is
        // 100 * 3937 / 100.
        EXPECT_EQ(data, (Bytes{0, 0, 0x1E, 0xC2, 0, 0, 0x0F, 0x61, 1}));  // 7874 and 3937 per metre
      }
  }
}

// The reading direction: the filter passes the page on in pieces of up to 500 bytes as one zone,
// which joined must equal the raster. Type 4 shows that the alpha is dropped on this way too.
TEST_F(PngLibrary, FileInputDeliversLibpngsRows) {
  for (const auto& [type, depth] : {std::pair{0, 8}, std::pair{2, 8}, std::pair{0, 16}, std::pair{4, 8}}) {
    SCOPED_TRACE(testing::Message() << type << " " << depth);
    Spec s;
    s.colourType = type, s.depth = depth, s.width = 70, s.height = 30;
    const std::string path = dir.file("input.png");
    libpngWrites(path, s, pictureRows(s));
    filetest::Chain chain("FILEINPUT," + path);
    ASSERT_TRUE(chain.ok()) << chain.startResult();
    ASSERT_GE(chain.openStack(), 0);
    ASSERT_EQ(chain.page(500), 0);
    chain.closeStack();
    const auto zones = filetest::zonePieces();
    ASSERT_EQ(zones.size(), 1u);
    const std::string data = filetest::joined(zones[0]);
    const LibpngImage ref = libpngReads(path);
    EXPECT_EQ(Bytes(data.begin(), data.end()), rasterOf(ref.rows, type, depth));
  }
}

int32_t failingWrite(int32_t, const void*, int32_t) { return VYX_ERR_WRITE; }

TEST_F(PngLibrary, HeaderChunksThatCannotBeWrittenAndMissingColourMapsAreReported) {
  // Writes that fail: the page's first write answers -4512.
  const std::string path = dir.file("nowrite.png");
  VyxIFDoc* doc = nullptr;
  ASSERT_EQ(lib.f.New(&doc), 0);
  VyxIOFuncs table{};
  ASSERT_EQ(lib.f.GetIOFnsW(doc, &table), 0);
  // The table is fetched first, so that the other functions stay as they were and just writing
  // fails. It has to be in place before DocOpen().
  table.Write = failingWrite;
  ASSERT_EQ(lib.f.SetIOFns(doc, &table), 0);
  const std::u16string wide = win32::toUtf16(path);
  ASSERT_EQ(VyxtTagUnicodeSet(VyxtSetFind(lib.f.DocTags(doc), TAG_DOCFILENAME), wide.c_str(), -1), 0);
  ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(lib.f.DocTags(doc), TAG_DOCFLAGS), 0x10002), 0);
  ASSERT_EQ(lib.f.DocOpen(doc), 0);
  VyxIFPage* page = nullptr;
  ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 1), 0);
  ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(lib.f.PageTags(page), 256), 8), 0);
  ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(lib.f.PageTags(page), 257), 1), 0);
  // Depth and samples keep their defaults of 1, so 8 pixels fill a single byte. The first write
  // sends the header, whose error reaches the caller as it is, unlike a failure in
  // writeCompressed(), which turns into -1.
  const uint8_t row[1] = {0x55};
  EXPECT_EQ(lib.f.PageWrite(page, row, 1), -1);
  EXPECT_EQ(lib.f.Error(doc), VYX_ERR_NOWRITE);
  EXPECT_EQ(lib.f.Free(doc), 0);

  // A palette page without a colour map: -4453, nothing written.
  const std::string palette = dir.file("nomap.png");
  doc = open(palette, 0, 0x10002);
  ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 1), 0);
  VyxtTagSet* t = lib.f.PageTags(page);
  for (const auto& [tag, v] : {std::pair{256, 8}, std::pair{257, 1}, std::pair{258, 8}, std::pair{262, 3}})
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, tag), v), 0);
  const Bytes rowBytes(8, 1);
  EXPECT_EQ(lib.f.PageWrite(page, rowBytes.data(), 8), -1);
  // The colour map item exists but has no values, so writeHead() stops before its first output.
  // Since the page never counted as started, closing it answers 0, the page count stays 0 and the
  // file stays empty.
  EXPECT_EQ(lib.f.Error(doc), VYX_ERR_BADFORMAT);
  EXPECT_EQ(lib.f.PageClose(page), 0);
  EXPECT_EQ(lib.f.DocPageCount(doc), 0);
  EXPECT_EQ(lib.f.Free(doc), 0);
  EXPECT_TRUE(slurp(palette).empty());
  // Two samples a pixel cannot be written: -4453.
  doc = open(dir.file("twosamples.png"), 0, 0x10002);
  ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 1), 0);
  t = lib.f.PageTags(page);
  // writeHead() has a colour type for 1, 3 or 4 samples and refuses 2 before it looks at the
  // depth.
  for (const auto& [tag, v] : {std::pair{256, 8}, std::pair{257, 1}, std::pair{258, 8}, std::pair{277, 2}})
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, tag), v), 0);
  EXPECT_EQ(lib.f.PageWrite(page, rowBytes.data(), 8), -1);
  EXPECT_EQ(lib.f.Error(doc), VYX_ERR_BADFORMAT);
  EXPECT_EQ(lib.f.Free(doc), 0);
}

}  // namespace
