// The GIF library against giflib and ImageMagick: files they write open with
// their images as pages, the page tags from the tables and descriptors, and
// each page's data equal to the blocks giflib's DGifGetCode hands out; files
// the library writes read by giflib and giftext; damaged files; the rewrite
// of a page inside the file refused.
#include <gif_lib.h>

#include <algorithm>
#include <random>

#include "filetest.h"
#include "fmtlibtest.h"
#include "win32/resource.h"

namespace {

using namespace fmtlibtest;

// Repeats the value of kOpenMode from gif.h, which is not included here, so a change made on one
// side alone shows up as failing tests.
constexpr int32_t kGifMode = 0x80000;

// One image of a test file: its size, its local table (bits, 0 for none),
// interlacing and its position on the screen.
struct ImageSpec {
  // localBits also sets the range of the image's pixels: 4 gives a table of 16 colours and pixel
  // values 0 to 15. With 0 the global table's bits are used.
  int width, height, localBits;
  bool interlaced = false;
  int left = 0, top = 0;
};

enum class Palette { Colours, BlackWhite, WhiteBlack };

// The tests fill this by position, without member names, so a new member belongs at the end with a
// default, or the existing cases change their meaning.
struct FileSpec {
  const char* name;
  bool gif89;
  int globalBits;  // 0: no global table (the colour resolution is then 1)
  Palette palette;
  std::vector<ImageSpec> images;
  bool extensions;  // comment, graphic control and application extensions before each image
  bool stripGlobal = false;  // the global table taken out after giflib wrote it
};

// Gives 2^bits entries that differ from each other. The products wrap at 256: entry 7 has red 259,
// stored as 3. With Colours the first two entries are 0, 0, 255 and 37, 11, 254, so a one-bit
// table is neither black-white nor white-black and its photometric must come out as 3. The other
// two palettes replace entries 0 and 1, which needs at least one bit.
std::vector<GifColorType> paletteOf(int bits, Palette p) {
  std::vector<GifColorType> c(1u << bits);
  for (size_t i = 0; i < c.size(); ++i)
    c[i] = {static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 11), static_cast<uint8_t>(255 - i)};
  if (p == Palette::BlackWhite) c[0] = {0, 0, 0}, c[1] = {255, 255, 255};
  if (p == Palette::WhiteBlack) c[0] = {255, 255, 255}, c[1] = {0, 0, 0};
  return c;
}

// A diagonal pattern with some noise, one byte a pixel, reduced to values below 2^bits. In a
// picture 40 wide with 2 bits, byte 47 is x 7, y 1: 7 / 3 + 1 / 2 gives 2, and the noise may make
// it 3. The same seed gives the same picture again, so a test can build its expectation a second
// time.
Bytes picture(int width, int height, int bits, unsigned seed) {
  std::mt19937 random(seed);
  Bytes p(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < p.size(); ++i)
    p[i] = static_cast<uint8_t>(((i % width) / 3 + (i / width) / 2 + (random() % 7 == 0)) % (1u << bits));
  return p;
}

// Writes the file through giflib's sequential calls, which must come in file order: version,
// screen, then for each image its extensions, descriptor and lines. A failing ASSERT in here
// leaves this function only; the calling test runs on with whatever file is there.
void giflibWrites(const std::string& path, const FileSpec& spec) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  ASSERT_NE(gif, nullptr);
  // Has to come before EGifPutScreenDesc, which writes the signature with the version into the
  // file.
  EGifSetGifVersion(gif, spec.gif89);
  int width = 1, height = 1;
  // The screen must hold each image at its offset. The "three images" case needs widths of 20, 5 +
  // 30 and 1 + 8 and heights of 20, 7 + 10 and 1 + 8, which gives a screen of 35 x 20.
  for (const ImageSpec& i : spec.images) width = std::max(width, i.left + i.width), height = std::max(height, i.top + i.height);
  ColorMapObject* global = nullptr;
  if (spec.globalBits) {
    const std::vector<GifColorType> colours = paletteOf(spec.globalBits, spec.palette);
    global = GifMakeMapObject(1 << spec.globalBits, colours.data());
  }
  ASSERT_EQ(EGifPutScreenDesc(gif, width, height, spec.globalBits ? spec.globalBits : 1, 0, global), GIF_OK);
  unsigned seed = 1;
  for (const ImageSpec& i : spec.images) {
    // Three kinds of extension stand before each image, so the start of a page is not simply the
    // end of the image before it; the blocks between have to be stepped over.
    if (spec.extensions) {
      ASSERT_EQ(EGifPutComment(gif, "made by the test"), GIF_OK);
      GraphicsControlBlock gcb{};
      gcb.DelayTime = 10;
      gcb.TransparentColor = NO_TRANSPARENT_COLOR;
      GifByteType ext[4];
      const size_t n = EGifGCBToExtension(&gcb, ext);
      ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext), GIF_OK);
      ASSERT_EQ(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), GIF_OK);
      ASSERT_EQ(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"), GIF_OK);
      const GifByteType loop[3] = {1, 0, 0};
      ASSERT_EQ(EGifPutExtensionBlock(gif, 3, loop), GIF_OK);
      ASSERT_EQ(EGifPutExtensionTrailer(gif), GIF_OK);
    }
    ColorMapObject* local = nullptr;
    if (i.localBits) {
      const std::vector<GifColorType> colours = paletteOf(i.localBits, spec.palette);
      local = GifMakeMapObject(1 << i.localBits, colours.data());
    }
    ASSERT_EQ(EGifPutImageDesc(gif, i.left, i.top, i.width, i.height, i.interlaced, local), GIF_OK);
    // The pixel values must fit the table in force, so the local bits go before the global ones,
    // with 1 as the least. The rising seed makes the images of one file differ, so pages taken in
    // the wrong order are noticed.
    const Bytes pixels = picture(i.width, i.height, i.localBits ? i.localBits : std::max(spec.globalBits, 1), seed++);
    // Lines go out from top to bottom for interlaced images too, since giflib does not reorder
    // them on writing. The tests with interlaced files compare LZW bytes and not pixels, so the
    // order of the rows does not matter to them.
    for (int y = 0; y < i.height; ++y)
      ASSERT_EQ(EGifPutLine(gif, const_cast<GifPixelType*>(pixels.data() + static_cast<size_t>(y) * i.width), i.width),
                GIF_OK);
    // giflib made its own copy of the map in EGifPutImageDesc, so this one still belongs to the
    // test. The same holds for the global map below.
    if (local) GifFreeMapObject(local);
  }
  EGifCloseFile(gif, &error);
  if (global) GifFreeMapObject(global);
  if (spec.stripGlobal) {  // giflib writes no image without a table: the file without its global one
    Bytes b = slurp(path);
    // The low three bits hold the table's bits less one. A two-colour table has 0 there, so 3 << 1
    // = 6 bytes are taken out behind the 13 header bytes.
    const size_t table = 3u << ((b[10] & 7) + 1);
    // Keeps only the colour resolution in bits 4 to 6 and clears the table flag and the table
    // size. Without any table the library takes the bits of a page from this field.
    b[10] = static_cast<uint8_t>(b[10] & 0x70);
    b.erase(b.begin() + 13, b.begin() + 13 + static_cast<long>(table));
    spit(path, b);
  }
}

// An image as giflib reads the file: its descriptor, its table and the LZW
// data of DGifGetCode's blocks.
struct GiflibImage {
  int width = 0, height = 0, left = 0, top = 0;
  bool interlaced = false;
  std::vector<GifColorType> table;  // the local table, else the global one
  int tableBits = 0;
  int codeSize = 0;
  Bytes lzw;
};

// Walks the records and collects the code blocks undecoded, so they can be compared byte for byte
// with what PageRead gives. It returns a value, so it cannot use ASSERT; when the file does not
// open it records a failure and returns an empty list.
std::vector<GiflibImage> giflibImages(const std::string& path, int* colourResolution = nullptr) {
  std::vector<GiflibImage> out;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  EXPECT_NE(gif, nullptr) << path;
  if (!gif) return out;
  // giflib has already added the 1 that the header field leaves out, so this is a number of bits
  // and can stand in directly for a table's bits.
  if (colourResolution) *colourResolution = gif->SColorResolution;
  GifRecordType type;
  while (DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
    // The sub-blocks of an extension have to be read to their end, or the next record type would
    // be taken from the middle of them.
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* ext;
      DGifGetExtension(gif, &code, &ext);
      while (ext) DGifGetExtensionNext(gif, &ext);
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
    GiflibImage image;
    const GifImageDesc& d = gif->Image;
    image.width = d.Width, image.height = d.Height, image.left = d.Left, image.top = d.Top;
    image.interlaced = d.Interlace;
    // Without a local or a global table the vector stays empty and tableBits stays 0; expectTags
    // relies on both.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (map) {
      image.table.assign(map->Colors, map->Colors + map->ColorCount);
      image.tableBits = map->BitsPerPixel;
    }
    GifByteType* block = nullptr;
    DGifGetCode(gif, &image.codeSize, &block);
    // Each block begins with its length byte, which is left out here just as GifPage::read leaves
    // it out. giflib gives a null block at the closing zero length, which ends the loop and leaves
    // the file at the next record.
    while (block) {
      image.lzw.insert(image.lzw.end(), block + 1, block + 1 + block[0]);
      DGifGetCodeNext(gif, &block);
    }
    out.push_back(image);
  }
  DGifCloseFile(gif, &error);
  return out;
}

// The pixels of every image, as giflib decodes them.
std::vector<Bytes> giflibPixels(const std::string& path) {
  std::vector<Bytes> out;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  EXPECT_NE(gif, nullptr) << path;
  if (!gif) return out;
  // Decodes the whole file in one go, unlike giflibImages. An error is recorded, and the images
  // giflib has counted by then are still gone through.
  EXPECT_EQ(DGifSlurp(gif), GIF_OK) << path;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& s = gif->SavedImages[i];
    // One byte a pixel, copied out because DGifCloseFile frees the saved images.
    out.emplace_back(s.RasterBits, s.RasterBits + s.ImageDesc.Width * s.ImageDesc.Height);
  }
  DGifCloseFile(gif, &error);
  return out;
}

// gtest builds a new fixture for each test, so each one has its own lib and dir. Within a test a
// file name is often used again, which is why each case frees its document before the next one
// writes the file.
class GifLibrary : public ::testing::Test {
 protected:
  FormatLibrary lib{"fmtgif"};
  TempDir dir;

  // Hands the document back for a refused file as well: the tests of damaged files read the error
  // from it, and must still free it.
  VyxIFDoc* open(const std::string& file, int32_t flags = 2, int32_t expect = 0) {
    int32_t r = 0;
    VyxIFDoc* doc = lib.open(file, flags, kGifMode, &r);
    EXPECT_EQ(r, expect) << file;
    return doc;
  }
  // Adds 0x10000 to the plain open flags; the file need not exist before.
  VyxIFDoc* create(const std::string& file) { return open(file, 0x10002); }
};

// Asks for the format's entries in the order a save dialog would: format, colour kind,
// compression, then the tags these choices apply. Each answer goes into the query before the next
// question.
TEST_F(GifLibrary, SetUpGivesTheFormatIdAndTheEntryItsKinds) {
  EXPECT_EQ(lib.id, 66);
  int32_t list = 0;
  ASSERT_EQ(VyxtListCreate(&list), 0);
  ASSERT_EQ(VyxtListFill(list, "FMTGIF"), 1);
  VyxtQuery q{};
  q.list = list;
  int16_t n = 0;
  ASSERT_EQ(VyxtKindCount(&q, VYXT_KIND_SAVE, &n), 0);
  EXPECT_EQ(n, 1);
  char text[64] = {};
  int32_t value = 0;
  ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_SAVE, 0, text, &value), 0);
  // Compared over 25 bytes because the text has a zero byte inside: 18 characters and a zero, then
  // 5 and a zero. A comparison of C strings would stop after the first part.
  EXPECT_EQ(std::string(text, 25), std::string("Compuserve (*.GIF)\0*.gif\0", 25));
  EXPECT_EQ(value, kGifMode);
  q.format = kGifMode;
  ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_CAPS, 0, nullptr, &value), 0);
  EXPECT_EQ(value, 1);
  struct Kind {
    int32_t code;
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> list;
  };
  // These are the lists gifKindCallback has to give, in its order, since pairs are compared by
  // position. The gray kind ends after 258, without a pair for 262.
  const Kind kinds[] = {
      {0, "Binary", {{259, 50005}, {1687, 1}, {1688, 1}, {1685, 1}, {277, 1}, {258, 1}, {262, 1}}},
      {0x3200000, "4 bit Palette", {{259, 50005}, {1687, 1}, {1688, 1}, {1685, 1}, {277, 1}, {258, 4}, {262, 3}}},
      {0x7200000, "8 bit Palette", {{259, 50005}, {1687, 1}, {1688, 1}, {1685, 1}, {277, 1}, {258, 8}, {262, 3}}},
      {0x7000000, "8 bit Gray", {{259, 50005}, {1687, 1}, {1688, 1}, {1685, 1}, {277, 1}, {258, 8}}},
  };
  ASSERT_EQ(VyxtKindCount(&q, VYXT_KIND_COLOUR, &n), 0);
  ASSERT_EQ(n, 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(kinds[i].name);
    ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_COLOUR, i, text, &value), 0);
    EXPECT_STREQ(text, kinds[i].name);
    EXPECT_EQ(value, kinds[i].code);
    // Narrows the questions that follow to this colour kind; the compression is set the same way
    // before the tags are asked for.
    q.colour = value;
    ASSERT_EQ(VyxtKindCount(&q, VYXT_KIND_COMPRESSION, &n), 0);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_COMPRESSION, 0, text, &value), 0);
    EXPECT_STREQ(text, "LZW");
    EXPECT_EQ(value, 50005);
    q.compression = value;
    VyxTagList tags{};
    // For this question the text argument takes the address of a tag list instead of a character
    // buffer, hence the cast.
    ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_APPLY, 0, reinterpret_cast<char*>(&tags), &value), 0);
    std::vector<std::pair<int32_t, int32_t>> got;
    for (int32_t k = 0; k < tags.count; ++k) got.emplace_back(tags.pairs[k].tag, tags.pairs[k].value);
    EXPECT_EQ(got, kinds[i].list);
  }
  EXPECT_EQ(VyxtListFree(list), 0);
  char name[64] = {};
  EXPECT_EQ(lib.f.GetName(name), 0);
  EXPECT_STREQ(name, "Compuserve (*.GIF)");
  // Reads a string from the library's own resources, so it fails when the module is built without
  // its string table.
  EXPECT_GT(LoadStringA(lib.module, 4700, name, sizeof name), 0);
  EXPECT_STREQ(name, "Interlaced GIF's are not supported");
}

// The tags a page of the file must have, from giflib's view of the image.
void expectTags(VyxtTagSet* t, const GiflibImage& g, bool gif89, int colourResolution) {
  // Without any table the bits come from the colour resolution in the screen descriptor, as they
  // do in openForReading.
  const int bits = g.tableBits ? g.tableBits : colourResolution;
  EXPECT_EQ(tagValue(t, 256), g.width);
  EXPECT_EQ(tagValue(t, 257), g.height);
  EXPECT_EQ(tagValue(t, 258), bits);
  EXPECT_EQ(tagValue(t, 277), 1);
  EXPECT_EQ(tagValue(t, 259), g.interlaced ? 50012 : 50005);
  EXPECT_EQ(tagValue(t, 2315), gif89 ? 35082 : 34570);
  EXPECT_EQ(tagValues(t, 282), (std::vector<int64_t>{72, 1}));
  EXPECT_EQ(tagValues(t, 283), (std::vector<int64_t>{72, 1}));
  EXPECT_EQ(tagValue(t, 286), 0);
  EXPECT_EQ(tagValue(t, 287), 0);
  const size_t n = size_t{1} << bits;
  std::vector<int64_t> map(3 * n, 0);
  // The ColorMap tag holds first the reds, then the greens, then the blues, n of each. Multiplying
  // by 257 spreads 8 bits over 16, so that 255 becomes 65535 and 37 becomes 9509. Entries the
  // table does not have stay 0, so an image without a table expects a map of zeros.
  for (size_t i = 0; i < n && i < g.table.size(); ++i) {
    map[i] = g.table[i].Red * 257;
    map[n + i] = g.table[i].Green * 257;
    map[2 * n + i] = g.table[i].Blue * 257;
  }
  EXPECT_EQ(tagValues(t, 320), map);
  int64_t photometric = 3;
  if (bits == 1) {
    const auto is = [&](int i, int v) { return g.table[i].Red == v && g.table[i].Green == v && g.table[i].Blue == v; };
    // The check for an empty table must come first, because the lambda indexes the table without
    // looking at its size.
    if (g.table.empty() || (is(0, 0) && is(1, 255))) photometric = 1;
    else if (is(0, 255) && is(1, 0)) photometric = 0;
  }
  EXPECT_EQ(tagValue(t, 262), photometric);
}

// Takes giflib's reading of the same file as the expected result and checks page count, tags and
// data against it. The path must name the file the document has open, and gif89 must be its
// version, which is not taken from giflib.
void expectSameAsGiflib(FormatLibrary& lib, VyxIFDoc* doc, const std::string& path, bool gif89) {
  int resolution = 0;
  const std::vector<GiflibImage> images = giflibImages(path, &resolution);
  ASSERT_FALSE(images.empty());
  EXPECT_EQ(lib.f.DocPageCount(doc), static_cast<int32_t>(images.size()));
  int32_t complete = 0;
  EXPECT_EQ(lib.f.DocPageCheck(doc, 1, &complete), static_cast<int32_t>(images.size()));
  EXPECT_EQ(complete, 1);
  for (size_t p = 0; p < images.size(); ++p) {
    SCOPED_TRACE(testing::Message() << "page " << p + 1);
    VyxIFPage* page = nullptr;
    ASSERT_EQ(lib.f.PageOpen(doc, &page, static_cast<int32_t>(p + 1), 0), 0);
    VyxtTagSet* t = lib.f.PageTags(page);
    expectTags(t, images[p], gif89, resolution);
    // Opening a page for reading fills its tags and then clears their change marks, so a marked
    // tag here would look like an edit by the caller. The loop ends when there is no item at the
    // index.
    for (int32_t i = 0; VyxtItem* item = VyxtSetItem(t, i); ++i) EXPECT_EQ(VyxtItemFlags(item) & VYXT_CHANGED, 0);
    // The bytes must be the same however they are fetched. A size of 1 stops inside the
    // sub-blocks, 100 does not divide a full one, 255 matches a full one, and 70000 joins many in
    // a single call. PageReset returns to the first data byte before each round.
    for (int32_t piece : {1, 100, 255, 70000}) {
      EXPECT_EQ(lib.f.PageReset(page), 0);
      EXPECT_EQ(lib.readAll(page, piece), images[p].lzw) << "piece " << piece;
    }
    uint8_t byte;
    // With the data used up nothing can be copied, so the read fails with the end-of-zone error
    // instead of returning 0.
    EXPECT_EQ(lib.f.PageRead(page, &byte, 1), -1);
    EXPECT_EQ(lib.f.Error(doc), VYX_ERR_ENDZONE);
    EXPECT_EQ(lib.f.PageClose(page), 0);
  }
}

TEST_F(GifLibrary, GiflibFilesOpenWithTheirImagesTagsAndData) {
  // The one-bit cases cover each way to a photometric: coloured gives 3, black-white 1,
  // white-black 0 and no table 1. "local 2 16 256" has no global table, so its pages must take 1,
  // 4 and 8 bits from their own descriptors. The last case mixes global and local tables, offsets
  // and interlacing in one file.
  const FileSpec cases[] = {
      {"87a global 2", false, 1, Palette::Colours, {{40, 20, 0}}, false},
      {"87a black white", false, 1, Palette::BlackWhite, {{17, 9, 0}}, false},
      {"89a white black", true, 1, Palette::WhiteBlack, {{33, 5, 0}}, true},
      {"no table", true, 1, Palette::Colours, {{12, 12, 0}}, false, true},
      {"global 16", true, 4, Palette::Colours, {{100, 61, 0}}, true},
      {"global 256", true, 8, Palette::Colours, {{300, 200, 0}}, false},
      {"local 2 16 256", true, 0, Palette::Colours, {{10, 10, 1}, {64, 40, 4}, {200, 90, 8}}, true},
      {"interlaced", true, 8, Palette::Colours, {{90, 77, 0, true}}, false},
      {"three images", true, 2, Palette::Colours, {{20, 20, 0}, {30, 10, 0, true, 5, 7}, {8, 8, 3, false, 1, 1}}, true},
  };
  for (const FileSpec& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("giflib.gif");
    giflibWrites(path, c);
    VyxIFDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(tagValue(lib.f.DocTags(doc), TAG_DOCOPENMODE), kGifMode);
    expectSameAsGiflib(lib, doc, path, c.gif89);
    EXPECT_EQ(lib.f.Free(doc), 0);
  }
}

TEST_F(GifLibrary, ImageMagickFilesOpenWithTheirImagesTagsAndData) {
  const std::string a = dir.file("a.pgm"), b = dir.file("b.pgm"), c = dir.file("c.pgm");
  // Three gray pictures, each 20 rows high but of different widths, so that the frames made from
  // them can be told apart by their size.
  for (const auto& [file, width] : {std::pair{a, 50}, std::pair{b, 31}, std::pair{c, 7}}) {
    const std::string header = "P5\n" + std::to_string(width) + " 20\n255\n";
    Bytes bytes(header.begin(), header.end());
    const Bytes p = picture(width, 20, 8, static_cast<unsigned>(width));
    for (uint8_t v : p) bytes.push_back(static_cast<uint8_t>(v));
    spit(file, bytes);
  }
  struct Case {
    const char* name;
    std::string command;
    bool gif89;
  };
  const std::string out = dir.file("magick.gif");
  // Each command writes the same output file again. The GIF87: prefix forces the older version,
  // which the gif89 member then expects in the version tag.
  const Case cases[] = {
      {"89a", "/usr/bin/convert " + a + " " + out, true},
      {"87a", "/usr/bin/convert " + a + " GIF87:" + out, false},
      {"two colours", "/usr/bin/convert " + b + " -colors 2 " + out, true},
      {"three frames", "/usr/bin/convert " + a + " " + b + " " + c + " " + out, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(run(k.command).first, 0) << k.command;
    VyxIFDoc* doc = open(out);
    ASSERT_NE(doc, nullptr);
    expectSameAsGiflib(lib, doc, out, k.gif89);
    EXPECT_EQ(lib.f.Free(doc), 0);
  }
}

// A minimal valid file: header without a global table, one 2 x 1 image with
// a local table of two colours, its data, the trailer.
Bytes minimalGif() {
  // The damage test addresses these bytes by position: the comment starts at 13, the descriptor at
  // 20, its table at 30, the code size is at 36, the first length byte at 37, the closing zero at
  // 40 and the trailer at 41. Changing a length here shifts what its cuts hit.
  return {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x00, 0, 0,           // header
          0x21, 0xFE, 3, 'a', 'b', 'c', 0,                                // comment
          0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0x80, 0, 0, 0, 255, 255, 255,     // descriptor, local table
          2, 2, 0x4C, 0x01, 0,                                            // code size, data, end
          0x3B};
}

TEST_F(GifLibrary, DamagedFilesAnswerTheirErrors) {
  const Bytes good = minimalGif();
  auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + static_cast<long>(n)); };
  auto with = [&](size_t at, uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  // The cuts end inside the part they name: 17 after one letter of the comment, 24 within the
  // descriptor, 32 after two table bytes, 37 before the first length byte. For the global table,
  // 0x87 announces 768 bytes where only 87 follow the header. A file that ends in the header or
  // global table answers VYX_ERR_EOF, one that ends later VYX_ERR_READ.
  const struct {
    const char* name;
    Bytes bytes;
    int32_t result;
  } cases[] = {
      {"the minimal file", good, 0},
      {"trailer first", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}, VYX_ERR_BADFORMAT},
      {"GIF90a", with(4, '0'), VYX_ERR_BADFORMAT},
      {"GIF89b", with(5, 'b'), VYX_ERR_BADFORMAT},
      {"not GIF", with(0, 'J'), VYX_ERR_BADFORMAT},
      {"header cut", cut(10), VYX_ERR_EOF},
      {"global table cut", [&] { Bytes b = cut(13); b[10] = 0x87; b.resize(100); return b; }(), VYX_ERR_EOF},
      {"comment cut", cut(17), VYX_ERR_READ},
      {"descriptor cut", cut(24), VYX_ERR_READ},
      {"local table cut", cut(32), VYX_ERR_READ},
      {"data cut", cut(37), VYX_ERR_READ},
      {"no trailer", cut(good.size() - 1), VYX_ERR_READ},
      {"an unknown block", with(good.size() - 1, 0x00), VYX_ERR_BADFORMAT},
      {"an unknown extension passed over by its sub-blocks", with(14, 0x99), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("damaged.gif");
    spit(path, c.bytes);
    VyxIFDoc* doc = open(path, 2, c.result);
    ASSERT_NE(doc, nullptr);
    if (c.result == 0) {
      EXPECT_EQ(lib.f.DocPageCount(doc), 1);
      VyxIFPage* page = nullptr;
      // The file has one image, and for reading a page number above the count is refused. The page
      // pointer must stay null, as there is nothing to close.
      EXPECT_EQ(lib.f.PageOpen(doc, &page, 2, 0), VYX_ERR_PAGERANGE);
      EXPECT_EQ(page, nullptr);
      ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
      EXPECT_EQ(lib.readAll(page), (Bytes{0x4C, 0x01}));
      EXPECT_EQ(tagValue(lib.f.PageTags(page), 262), 1);  // black, white
    } else {
      EXPECT_EQ(lib.f.Error(doc), c.result);
    }
    EXPECT_EQ(lib.f.Free(doc), 0);
    EXPECT_EQ(slurp(path), c.bytes);  // nothing written
  }
}

// giflib, the outside judge: it reads every image of the file whole.
bool giflibReadsWhole(const std::string& path) {
  // Used in both directions: the undamaged file must pass, and the files that the library refuses
  // to open must fail here too.
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) return false;
  const bool whole = DGifSlurp(gif) == GIF_OK;
  DGifCloseFile(gif, &error);
  return whole;
}

// A three-image file of ImageMagick cut at several points, or with a data
// sub-block whose length runs past the end, does not open (giflib refuses it
// too); an image larger than its LZW data can code is refused when its page
// opens. The file itself reads whole beside them.
TEST_F(GifLibrary, CutFilesAndImagesTheirDataCannotHoldNeverReadAsWhole) {
  const std::string frames = dir.file("frames.gif");
  ASSERT_EQ(run("/usr/bin/convert -size 300x200 gradient:white-black -size 120x80 plasma:fractal -seed 4 "
                "-size 300x200 pattern:checkerboard " + frames).first, 0);
  const Bytes good = slurp(frames);
  ASSERT_TRUE(giflibReadsWhole(frames));
  // The blocks of the file: where its images begin and their first sub-block.
  std::vector<size_t> images, firstBlock;
  {
    // Finds the blocks without help from the library or giflib. The table size is 3 * (2 << bits
    // field), so a field of 7 gives 768 bytes behind the 13 of the header.
    size_t at = 13 + ((good[10] & 0x80) ? 3u * (2u << (good[10] & 7)) : 0);
    while (at < good.size() && good[at] != 0x3B) {
      // An extension is its introducer and label, then sub-blocks up to a zero length, which the
      // last step passes over.
      if (good[at] == 0x21) {
        at += 2;
        while (good[at]) at += 1 + good[at];
        ++at;
        continue;
      }
      images.push_back(at);
      const uint8_t flags = good[at + 9];
      // Ten descriptor bytes, the local table if there is one, and the code-size byte; what
      // follows is the first length byte.
      at += 10 + ((flags & 0x80) ? 3u * (2u << (flags & 7)) : 0) + 1;
      firstBlock.push_back(at);
      while (good[at]) at += 1 + good[at];
      ++at;
    }
  }
  ASSERT_EQ(images.size(), 3u);
  auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + static_cast<long>(n)); };
  // Changes only the size in an image's descriptor, low byte first, and leaves the data as it was.
  auto size = [&](size_t image, uint16_t width, uint16_t height) {
    Bytes b = good;
    b[image + 5] = static_cast<uint8_t>(width), b[image + 6] = static_cast<uint8_t>(width >> 8);
    b[image + 7] = static_cast<uint8_t>(height), b[image + 8] = static_cast<uint8_t>(height >> 8);
    return b;
  };
  Bytes longBlock = good;
  // The file is then shortened to 99 bytes behind this length byte, so the 255 it announces cannot
  // be read.
  longBlock[firstBlock[2]] = 255;  // runs past the trailer
  longBlock.resize(firstBlock[2] + 100);
  // The last case opens as a file because its blocks are in order; only its second page is
  // refused. 65535 x 65535 is 4294836225 pixels, and at 4 * 4096 pixels to a byte that would need
  // at least 262137 bytes of data, far more than an image made at 120 x 80 has.
  const struct {
    const char* name;
    Bytes bytes;
    int32_t open;
    int32_t page;  // the page that does not open, or 0
  } cases[] = {
      {"whole", good, 0, 0},
      {"cut in the first image's data", cut(firstBlock[0] + 40), VYX_ERR_READ, 0},
      {"cut at the half", cut(good.size() / 2), VYX_ERR_READ, 0},
      {"cut in the last image's data", cut(firstBlock[2] + 300), VYX_ERR_READ, 0},
      {"cut before the trailer", cut(good.size() - 1), VYX_ERR_READ, 0},
      {"a sub-block past the end", longBlock, VYX_ERR_READ, 0},
      {"an image of 65535 x 65535 on its 300 x 200 screen", size(images[1], 65535, 65535), 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("damaged.gif");
    spit(path, c.bytes);
    if (c.open) {
      EXPECT_FALSE(giflibReadsWhole(path));
    }
    VyxIFDoc* doc = open(path, 2, c.open);
    ASSERT_NE(doc, nullptr);
    if (c.open == 0) {
      EXPECT_EQ(lib.f.DocPageCount(doc), 3);
      // The neighbours of a refused page must still open and give their data, so damage to one
      // image does not spoil the others.
      for (int32_t n = 1; n <= 3; ++n) {
        VyxIFPage* page = nullptr;
        EXPECT_EQ(lib.f.PageOpen(doc, &page, n, 0), n == c.page ? VYX_ERR_BADFORMAT : 0);
        if (!page) continue;
        // The data sub-blocks without their length bytes.
        Bytes data;
        // The expected bytes come from the undamaged file. That is right for both cases that reach
        // this point, since they differ from it at most in a descriptor's size fields.
        for (size_t at = firstBlock[static_cast<size_t>(n - 1)]; good[at]; at += 1 + good[at])
          data.insert(data.end(), good.begin() + static_cast<long>(at) + 1, good.begin() + static_cast<long>(at) + 1 + good[at]);
        EXPECT_EQ(lib.readAll(page, 100), data);
        EXPECT_EQ(lib.f.Error(doc), VYX_ERR_ENDZONE);
        EXPECT_EQ(lib.f.PageClose(page), 0);
      }
    }
    EXPECT_EQ(lib.f.Free(doc), 0);
  }
}

TEST_F(GifLibrary, AOneBitWhiteIsZeroPageIsWrittenWithItsTableSubBlocksAndTrailer) {
  const std::string path = dir.file("written.gif");
  VyxIFDoc* doc = create(path);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(lib.f.DocPageCount(doc), 0);
  VyxIFPage* page = nullptr;
  ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 1), 0);
  VyxtTagSet* t = lib.f.PageTags(page);
  // A page opened for writing starts with photometric 0, which is white for 0. The test leaves it
  // so and gets the falling table, white then black.
  EXPECT_EQ(tagValue(t, 262), 0);
  EXPECT_EQ(tagValue(t, 286), 0);
  // The size must be set before the first PageWrite, because that call puts the header and
  // descriptor into the file.
  ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 256), 300), 0);
  ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 257), 16), 0);
  Bytes data(600);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(lib.f.PageWrite(page, data.data(), 400), 400);
  EXPECT_EQ(lib.f.PageWrite(page, data.data() + 400, 200), 200);
  EXPECT_EQ(lib.f.PageClose(page), 0);
  EXPECT_EQ(lib.f.DocPageCount(doc), 1);
  EXPECT_EQ(lib.f.DocClose(doc), 0);
  EXPECT_EQ(lib.f.Free(doc), 0);

  // 300 is stored as 44, 1, low byte first. The 0x80 announces a global table of two entries, and
  // as the first page uses that table its descriptor has no flags set. The code size is 2 although
  // the image has one bit, the least GIF allows.
  Bytes expected = {'G', 'I', 'F', '8', '7', 'a', 44, 1, 16, 0, 0x80, 0, 0, 255, 255, 255, 0, 0, 0,
                    0x2C, 0, 0, 0, 0, 44, 1, 16, 0, 0, 2};
  // The data as sub-blocks: 400 bytes then 200 give 255, 145, then 200.
  for (const auto& [from, n] : {std::pair{0, 255}, std::pair{255, 145}, std::pair{400, 200}}) {
    expected.push_back(static_cast<uint8_t>(n));
    expected.insert(expected.end(), data.begin() + from, data.begin() + from + n);
  }
  expected.insert(expected.end(), {0, 0x3B});
  EXPECT_EQ(slurp(path), expected);
}

TEST_F(GifLibrary, SixHundredBytesInOneWriteGiveTheSubBlocks255_255_90) {
  const std::string path = dir.file("six.gif");
  VyxIFDoc* doc = create(path);
  VyxIFPage* page = nullptr;
  ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 1), 0);
  ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(lib.f.PageTags(page), 262), 1), 0);
  const Bytes data(600, 0x55);
  EXPECT_EQ(lib.f.PageWrite(page, data.data(), 600), 600);
  EXPECT_EQ(lib.f.PageClose(page), 0);
  EXPECT_EQ(lib.f.Free(doc), 0);
  const Bytes file = slurp(path);
  // Header, two-colour table, descriptor, code size, three length bytes, the data, and the closing
  // zero with the trailer: 635 bytes.
  ASSERT_EQ(file.size(), 13u + 6 + 10 + 1 + 3 + 600 + 2);
  EXPECT_EQ(Bytes(file.begin() + 13, file.begin() + 19), (Bytes{0, 0, 0, 255, 255, 255}));  // rising: black, white
  // The first length byte, at 30. Each full sub-block takes 1 + 255 bytes, so the next ones stand
  // 256 and 512 further on.
  const size_t data0 = 13 + 6 + 10 + 1;
  EXPECT_EQ(file[data0], 255);
  EXPECT_EQ(file[data0 + 256], 255);
  EXPECT_EQ(file[data0 + 512], 90);
  EXPECT_EQ(file[file.size() - 2], 0);
  EXPECT_EQ(file[file.size() - 1], 0x3B);
}

// LZW data of giflib's files written as pages of a new document: giflib
// decodes the file to the original pixels and giftext lists the images.
TEST_F(GifLibrary, LzwDataFromGiflibWrittenAsPagesDecodesToTheOriginalPixels) {
  struct Source {
    int width, height, bits;
  };
  const Source sources[] = {{61, 20, 1}, {40, 33, 2}, {100, 50, 4}, {321, 200, 8}};
  std::vector<GiflibImage> images;
  std::vector<Bytes> pixels;
  for (const Source& s : sources) {
    const std::string path = dir.file("source.gif");
    giflibWrites(path, {"source", true, s.bits, Palette::Colours, {{s.width, s.height, 0}}, false});
    // The at(0) throws when giflib found no image, which ends the test as failed instead of
    // reading past the vector.
    images.push_back(giflibImages(path).at(0));
    pixels.push_back(giflibPixels(path).at(0));
  }
  const std::string path = dir.file("pages.gif");
  VyxIFDoc* doc = create(path);
  ASSERT_NE(doc, nullptr);
  for (size_t i = 0; i < images.size(); ++i) {
    VyxIFPage* page = nullptr;
    // Pages are written one after the other, each closed before the next is opened: closing
    // records where the data ends, and the next page starts there, over the trailer of the page
    // before.
    ASSERT_EQ(lib.f.PageOpen(doc, &page, static_cast<int32_t>(i + 1), 1), 0);
    VyxtTagSet* t = lib.f.PageTags(page);
    const GiflibImage& g = images[i];
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 256), g.width), 0);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 257), g.height), 0);
    // Must agree with the LZW data, because the code-size byte and the length of the colour table
    // are made from it.
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 258), sources[i].bits), 0);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 262), 3), 0);
    const size_t n = size_t{1} << sources[i].bits;
    std::vector<uint16_t> map(3 * n);
    for (size_t k = 0; k < n; ++k) {
      // The library keeps the high byte of each value, so multiplying by 257 brings back exactly
      // the colour giflib read: 37 becomes 9509, and 9509 >> 8 is 37.
      map[k] = static_cast<uint16_t>(g.table[k].Red * 257);
      map[n + k] = static_cast<uint16_t>(g.table[k].Green * 257);
      map[2 * n + k] = static_cast<uint16_t>(g.table[k].Blue * 257);
    }
    VyxtItem* colours = VyxtSetFind(t, 320);
    // Empties the map the page was opened with, so that it holds just the values written next: 6
    // for one bit, 768 for eight.
    ASSERT_EQ(VyxtItemSetCount(colours, 0), 0);
    ASSERT_EQ(VyxtItemWrite(colours, 0, VYXT_SHORT, static_cast<int32_t>(map.size()), map.data()), 0);
    // Each write is split on its own, 1000 bytes into 255, 255, 255 and 235. The sub-blocks
    // therefore fall differently than in giflib's file, but the joined LZW stream is the same, and
    // that is what a decoder sees.
    for (size_t at = 0; at < g.lzw.size(); at += 1000) {
      const int32_t k = static_cast<int32_t>(std::min<size_t>(1000, g.lzw.size() - at));
      ASSERT_EQ(lib.f.PageWrite(page, g.lzw.data() + at, k), k);
    }
    ASSERT_EQ(lib.f.PageClose(page), 0);
  }
  EXPECT_EQ(lib.f.DocPageCount(doc), 4);
  EXPECT_EQ(lib.f.Free(doc), 0);

  EXPECT_EQ(giflibPixels(path), pixels);
  const std::vector<GiflibImage> back = giflibImages(path);
  ASSERT_EQ(back.size(), 4u);
  // The first page's colours are in the global table and those of the others in local ones;
  // giflibImages hides the difference by falling back to the global table.
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].tableBits, sources[i].bits);
    ASSERT_EQ(back[i].table.size(), images[i].table.size());
    for (size_t k = 0; k < back[i].table.size(); ++k)
      EXPECT_EQ(std::memcmp(&back[i].table[k], &images[i].table[k], 3), 0) << i << " " << k;
  }
  const auto [status, text] = run("giftext " + path);
  EXPECT_EQ(status, 0);
  // The header starts with the first page's 61 x 20 and is raised as larger pages are closed, so
  // the screen ends up with the size of the last and largest.
  EXPECT_NE(text.find("Screen Size - Width = 321, Height = 200"), std::string::npos) << text;
  EXPECT_NE(text.find("Global Color Map"), std::string::npos) << text;
  for (int i = 1; i <= 4; ++i) EXPECT_NE(text.find("Image #" + std::to_string(i)), std::string::npos) << text;
  EXPECT_NE(text.find("Image Has Color Map"), std::string::npos) << text;

  // The library reads its own file back.
  VyxIFDoc* again = open(path);
  // A document created here is written as GIF87a, hence the false.
  expectSameAsGiflib(lib, again, path, false);
  EXPECT_EQ(lib.f.Free(again), 0);
}

TEST_F(GifLibrary, APageBelowTheLastIsRefusedTheLastRewrittenAndOnesAppended) {
  const std::string path = dir.file("three.gif");
  giflibWrites(path, {"three", true, 4, Palette::Colours, {{30, 20, 0}, {30, 20, 0}, {30, 20, 0}}, false});
  // Kept to show that the refused attempts, and the closing after them, leave each byte of the
  // file as it was.
  const Bytes before = slurp(path);
  const GiflibImage first = giflibImages(path).at(0);
  const std::vector<Bytes> pixels = giflibPixels(path);
  VyxIFDoc* doc = open(path);
  ASSERT_NE(doc, nullptr);
  // Both values have bits in the part of the mode that selects writing. Pages 1 and 2 lie below
  // the last of three, and writing there would run over the images behind them.
  for (int32_t mode : {1, 2}) {
    for (int32_t number : {1, 2}) {
      VyxIFPage* page = nullptr;
      EXPECT_EQ(lib.f.PageOpen(doc, &page, number, mode), VYX_ERR_NOFUNCTION);
      EXPECT_EQ(page, nullptr);
    }
  }
  EXPECT_EQ(lib.f.DocClose(doc), 0);
  EXPECT_EQ(slurp(path), before);

  // Page 3 again, with the first image's data, then a fourth page.
  EXPECT_EQ(lib.f.DocOpen(doc), 0);
  // Page 3 starts where the old last image did, page 4 behind the closing zero of the new page 3.
  // The size and bits are set by hand because a page opened for writing takes them from the
  // screen, while the data is a 30 x 20 image of 16 colours.
  for (int32_t number : {3, 4}) {
    VyxIFPage* page = nullptr;
    ASSERT_EQ(lib.f.PageOpen(doc, &page, number, 2), 0);
    VyxtTagSet* t = lib.f.PageTags(page);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 256), 30), 0);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 257), 20), 0);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 258), 4), 0);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 262), 1), 0);
    ASSERT_EQ(lib.f.PageWrite(page, first.lzw.data(), static_cast<int32_t>(first.lzw.size())),
              static_cast<int32_t>(first.lzw.size()));
    ASSERT_EQ(lib.f.PageClose(page), 0);
    EXPECT_EQ(lib.f.DocPageCount(doc), number);
  }
  EXPECT_EQ(lib.f.Free(doc), 0);
  // The first two images are unchanged; the third has been replaced and the fourth added, both
  // decoding to the first.
  EXPECT_EQ(giflibPixels(path), (std::vector<Bytes>{pixels[0], pixels[1], pixels[0], pixels[0]}));
  // The pages written carry the rising gray table of photometric 1.
  const std::vector<GiflibImage> back = giflibImages(path);
  ASSERT_EQ(back.size(), 4u);
  // Sixteen levels spread over 0 to 255 rise in steps of 255 / 15 = 17.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(back[3].table[k].Red, k * 17);
}

TEST_F(GifLibrary, AColorMapNotInThreesIsRefusedBeforeAnythingIsWritten) {
  const std::string path = dir.file("map.gif");
  VyxIFDoc* doc = create(path);
  VyxIFPage* page = nullptr;
  ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 1), 0);
  VyxtTagSet* t = lib.f.PageTags(page);
  ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(t, 262), 3), 0);
  // Four values cannot be split into equal reds, greens and blues. The table is built before the
  // first byte goes to the file, so the refused write leaves nothing behind, and closing a page
  // that was not written adds nothing.
  ASSERT_EQ(VyxtItemSetCount(VyxtSetFind(t, 320), 4), 0);
  const uint8_t data[3] = {1, 2, 3};
  EXPECT_EQ(lib.f.PageWrite(page, data, 3), -1);
  EXPECT_EQ(lib.f.Error(doc), VYX_ERR_BADFORMAT);
  EXPECT_EQ(lib.f.PageClose(page), 0);
  EXPECT_EQ(lib.f.Free(doc), 0);
  EXPECT_TRUE(slurp(path).empty());
}

TEST_F(GifLibrary, CreatingNeedsTheFlagAndTheLibrarysOpenMode) {
  const std::string path = dir.file("new.gif");
  lib.expectCreationRules(path, kGifMode);
}

// In a process of its own: the library loaded without its set-up export.
TEST(GifLibraryWithoutSetUp, OpensNothing) {
  // This style starts the test program anew for the child. A plain fork would take over a library
  // that earlier tests had already set up, and the refusal could not be seen.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child answers by its exit code: 0 when opening is refused with the expected error, 1 for
  // another result, 2 when no document could be made.
  EXPECT_EXIT(
      {
        HMODULE m = LoadLibraryA("fmtgif");
        auto make = reinterpret_cast<int32_t (*)(VyxIFDoc**)>(GetProcAddress(m, "VyxGifNew"));
        auto tags = reinterpret_cast<VyxtTagSet* (*)(VyxIFDoc*)>(GetProcAddress(m, "VyxGifDocTags"));
        auto openDoc = reinterpret_cast<int32_t (*)(VyxIFDoc*)>(GetProcAddress(m, "VyxGifDocOpen"));
        VyxIFDoc* doc = nullptr;
        if (!make || make(&doc) != 0) std::exit(2);
        VyxtTagUnicodeSet(VyxtSetFind(tags(doc), TAG_DOCFILENAME), u"/tmp/fmtgif-no-such-file.gif", -1);
        std::exit(openDoc(doc) == VYX_ERR_BADFORMAT ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Chains: GIF files read through the file input filter and giftoras, and
// pages written through rastogif and the file packaging filter.

namespace chains {

using namespace filetest;

// Pixels of `bits` bits, one a byte, packed into lines ending on a byte.
Bytes packed(const Bytes& pixels, int bits, int width) {
  // Gathers pixels from the top bit down. With 2 bits the pixels 1, 2, 3, 0 give 0x6C. Bits
  // already sent remain in the upper part of acc, where the cast to a byte drops them.
  Bytes out;
  for (size_t row = 0; row * width < pixels.size(); ++row) {
    uint32_t acc = 0;
    int n = 0;
    for (int x = 0; x < width; ++x) {
      acc = (acc << bits) | pixels[row * width + x];
      n += bits;
      if (n >= 8) {
        out.push_back(static_cast<uint8_t>(acc >> (n - 8)));
        n -= 8;
      }
    }
    // Fills the rest of a line's last byte with zero bits: 61 one-bit pixels give seven full bytes
    // and one with 5 pixels shifted up by 3. The next row starts with a fresh byte.
    if (n > 0) out.push_back(static_cast<uint8_t>(acc << (8 - n)));
  }
  return out;
}

// Adds nothing to the fixture; it gives the chain tests a suite name of their own, so they can be
// selected apart from the library tests.
class GifChains : public GifLibrary {};

TEST_F(GifChains, FileInputAndGiftorasGiveGiflibsPixels) {
  const struct {
    int width, height, bits;
  } cases[] = {{61, 20, 1}, {40, 33, 2}, {100, 50, 4}, {321, 200, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    const std::string path = dir.file("chain" + std::to_string(c.bits) + ".gif");
    giflibWrites(path, {"chain", true, c.bits, Palette::Colours, {{c.width, c.height, 0}}, c.bits == 4});
    const Bytes pixels = giflibPixels(path).at(0);
    Chain chain("FILEINPUT," + path + "|GIFTORAS");
    ASSERT_TRUE(chain.ok()) << chain.startResult();
    ASSERT_GE(chain.openStack(), 0);
    ASSERT_EQ(chain.page(777), 0);
    chain.closeStack();
    const std::vector<std::vector<std::string>> zones = zonePieces();
    // The file has one image, so the chain must deliver one zone; its pieces are joined before the
    // comparison, so how the data was divided does not matter.
    ASSERT_EQ(zones.size(), 1u);
    const std::string lines = joined(zones[0]);
    EXPECT_EQ(Bytes(lines.begin(), lines.end()), c.bits < 8 ? packed(pixels, c.bits, c.width) : pixels);
  }
}

TEST_F(GifChains, PagesWrittenThroughRastogifAndFilePackDecodeToTheSource) {
  const struct {
    int width, height, bits, photometric;
  } cases[] = {{77, 31, 1, 0}, {40, 20, 2, 1}, {33, 17, 4, 1}, {200, 150, 8, 1}};
  const std::string out = dir.file("packed.gif");
  std::vector<Bytes> sources;
  {
    // The chain lives in this inner block only, so it is gone before giflib and ImageMagick read
    // the file.
    Chain chain("RASTOGIF|FILEPACK");
    ASSERT_TRUE(chain.ok()) << chain.startResult();
    ASSERT_EQ(chain.setText(1664, out), 0);
    ASSERT_EQ(chain.setLong(TAG_DOCOPENMODE, kGifMode), 0);
    ASSERT_EQ(chain.setLong(4881, 1), 0);  // each page appended
    unsigned seed = 5;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.bits);
      const Bytes pixels = picture(c.width, c.height, c.bits, seed++);
      sources.push_back(pixels);
      ASSERT_GE(chain.openStack(), 0);
      // r keeps the first negative answer: the steps after it are skipped, and the check behind
      // the loop reports it. The end of the zone is sent in any case, so the stack is closed in
      // order after a failure as well.
      int32_t r = chain.openZone();
      // The data goes in uncompressed (259 is 1); making LZW of it is left to the chain.
      const std::pair<uint16_t, int32_t> longs[] = {{256, c.width}, {257, c.height}, {258, c.bits}, {277, 1},
                                                     {259, 1},       {262, c.photometric}};
      for (const auto& [tag, value] : longs)
        if (r >= 0) r = chain.toZone(VYX_TAG_SET_LONG, tag, value);
      if (r >= 0) r = chain.toZone(VYX_DRV_NDATA, 0, 0);
      if (r >= 0) r = chain.toZone(VYX_DRV_SDATA, 0, 0);
      const Bytes data = c.bits < 8 ? packed(pixels, c.bits, c.width) : pixels;
      // Pieces of 500 bytes pay no heed to line ends. The 200 x 150 picture goes in 60 pieces, the
      // one-bit picture with its 310 bytes in one.
      for (size_t at = 0; r >= 0 && at < data.size(); at += 500) {
        const size_t n = std::min<size_t>(500, data.size() - at);
        r = chain.toZone(VYX_DRV_DATA, static_cast<intptr_t>(n), reinterpret_cast<intptr_t>(data.data() + at));
      }
      const int32_t e = chain.toZone(VYX_DRV_EZONE, 0, 0);
      chain.closeStack();
      ASSERT_GE(r, 0);
      ASSERT_EQ(e, 0);
    }
  }
  // giflib: the pixels as written.
  EXPECT_EQ(giflibPixels(out), sources);
  // ImageMagick: each pixel the gray its photometric gives.
  for (size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(i);
    // The number in brackets picks one image of the file, and gray:- writes it to standard output
    // as bare bytes, one a pixel.
    const auto [status, rgb] = run("/usr/bin/convert '" + out + "[" + std::to_string(i) + "]' -depth 8 gray:-");
    ASSERT_EQ(status, 0);
    const uint32_t levels = (1u << cases[i].bits) - 1;
    Bytes expected;
    for (uint8_t p : sources[i]) {
      // The same ramp the library builds its table with: of 16 levels, pixel 5 is 5 * 255 / 15 =
      // 85. In the one-bit case with photometric 0, pixel 1 is black.
      const uint8_t v = static_cast<uint8_t>(p * 255 / levels);
      expected.push_back(cases[i].photometric == 0 ? static_cast<uint8_t>(255 - v) : v);
    }
    EXPECT_EQ(Bytes(rgb.begin(), rgb.end()), expected);
  }
}

}  // namespace chains

}  // namespace
