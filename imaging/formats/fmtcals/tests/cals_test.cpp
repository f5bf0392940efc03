// The CALS and CMP libraries: CALS files that ImageMagick writes open with
// their size and orientation and decode through the fax filters to
// ImageMagick's pixels; pages written through the packaging filter open in
// ImageMagick as the source picture; the header records written from the
// page tags; CMP headers checked at the open, CMP pages written and decoded
// back (least significant bit first); damaged files answer their errors.
#include <algorithm>

#include "faxchain.h"
#include "fmtlibtest.h"
#include "win32/resource.h"

namespace {

using namespace fmtlibtest;
using faxchain::DecodedByChain;

// The tests pass these values to open and expect them back in TAG_DOCOPENMODE, so kCmpMode has to
// stay equal to kCmpOpenMode in fmtcmp.cpp.
constexpr int32_t kCalsMode = 0xC0000, kCmpMode = 0xD0000;

// ---------------------------------------------------------------------------
// Pictures and files.

// A bilevel picture, packed rows with 1 for black.
struct Raster {
  int width = 0, height = 0;
  Bytes bits;
  // Rounds up to whole bytes: a width of 517 gives 524 / 8 = 65 bytes, the last 3 bits being
  // padding.
  size_t line() const { return static_cast<size_t>(width + 7) / 8; }
};

// There is no bounds check, so n must not exceed the size of b.
Bytes prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ImageMagick's pixels of a file as a packed raster (1 for black), read
// from the PGM it writes.
Raster magickRaster(const std::string& file) {
  Raster r;
  // The path stands in single quotes for the shell and so must not contain one. A depth of 8 gives
  // one byte for each pixel, which the size check below relies on.
  const auto [status, pgm] = run("/usr/bin/convert '" + file + "' -depth 8 pgm:-");
  EXPECT_EQ(status, 0) << file;
  int header = 0, maxValue = 0;
  // The %n stores how many characters the header took and is not counted in the result, hence 3
  // and not 4.
  if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &r.width, &r.height, &maxValue, &header) != 3) {
    ADD_FAILURE() << "not a PGM: " << file;
    return r;
  }
  // Exactly one whitespace byte follows the maximum value. The pixels start after it, and skipping
  // more could swallow pixels whose value looks like a blank.
  const std::string gray = pgm.substr(static_cast<size_t>(header) + 1);
  EXPECT_EQ(gray.size(), static_cast<size_t>(r.width) * static_cast<size_t>(r.height));
  r.bits.assign(r.line() * static_cast<size_t>(r.height), 0);
  // Both bounds are needed: output longer than the stated size must not write past the raster, and
  // shorter output must not be read past its end.
  for (size_t i = 0; i < gray.size() && i < static_cast<size_t>(r.width) * static_cast<size_t>(r.height); ++i)
    if (static_cast<uint8_t>(gray[i]) < 128) {
      const size_t y = i / static_cast<size_t>(r.width), x = i % static_cast<size_t>(r.width);
      r.bits[y * r.line() + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  return r;
}

// A picture with runs of many lengths, also written as "picture.pbm".
Raster picture(const TempDir& dir, int width, int height) {
  filetest::PageSpec spec;
  spec.width = static_cast<uint32_t>(width), spec.rows = static_cast<uint32_t>(height), spec.seed = 11;
  const std::string bits = filetest::pixels(spec);
  Raster r{width, height, Bytes(bits.begin(), bits.end())};
  const std::string head = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  // A P4 body has the same layout as Raster, with rows padded to bytes and 1 for black, so the
  // bits are written unchanged. Each call replaces the picture.pbm of the one before.
  spit(dir.file("picture.pbm"), Bytes(head.begin(), head.end()) + r.bits);
  return r;
}

// A CALS header of the given records, each padded to 128 bytes.
Bytes calsHeader(const std::vector<std::string>& records) {
  // The header has 16 records of 128 bytes. Starting from blanks pads the short records and leaves
  // the unused ones blank.
  Bytes out(2048, ' ');
  // Record i starts at byte 128 * i, so rpelcnt, at index 8, starts at 1024. Lengths are not
  // checked: a text over 128 bytes would run into the next record.
  for (size_t i = 0; i < records.size(); ++i) std::copy(records[i].begin(), records[i].end(), out.begin() + static_cast<long>(128 * i));
  return out;
}

// The order matters, because tests replace records by index: 0 is the first record, 6 rtype, 7
// rorient and 8 rpelcnt.
const std::vector<std::string> kRecords = {"srcdocid: NONE", "dstdocid: NONE", "txtfilid: NONE", "figid: NONE",
                                           "srcgph: NONE",   "doccls: NONE",   "rtype: 1",       "rorient: 000,270",
                                           "rpelcnt: 000100,000050", "rdensty: 0200", "notes: NONE"};

// The Group 4 data of a white page of `lines` lines: one V0 code (the bit 1)
// a line, then the end-of-facsimile-block, first bit highest or (CMP) lowest
// in each byte.
Bytes whiteG4(size_t lines, bool lsbFirst = false) {
  // A white line equals the line above it, and the line before the first counts as white, so a
  // single V0 code covers each line whatever the width.
  std::vector<bool> bits(lines, true);
  // The end block is two end-of-line codes, each eleven 0 bits and a 1, which adds 24 bits to the
  // data.
  for (int eol = 0; eol < 2; ++eol) {
    bits.insert(bits.end(), 11, false);
    bits.push_back(true);
  }
  // Seven lines make 7 + 24 = 31 bits, so 4 bytes: FE 00 20 02 with the highest bit first, 7F 00
  // 04 40 with the lowest first.
  Bytes out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) out[i / 8] |= static_cast<uint8_t>(lsbFirst ? 1u << (i % 8) : 0x80u >> (i % 8));
  return out;
}

// Only byte 0 and the two sizes are set, the sizes with their low byte first: a width of 611
// (0x0263) is stored as 63 02. The other bytes stay 0.
Bytes cmpHeader(uint16_t width, uint16_t height, uint8_t first = 16) {
  Bytes h(16, 0);
  h[0] = first;
  h[12] = static_cast<uint8_t>(width), h[13] = static_cast<uint8_t>(width >> 8);
  h[14] = static_cast<uint8_t>(height), h[15] = static_cast<uint8_t>(height >> 8);
  return h;
}

// A tag of a page set to one value (made when the set has none).
void setTag(VyxtTagSet* set, int32_t tag, int32_t type, uint32_t value, uint32_t denominator = 1) {
  // The assertions here end only this helper and not the calling test, which goes on with the tag
  // unset.
  VyxtItem* item = VyxtSetFind(set, tag);
  if (!item) {
    item = VyxtItemCreate(tag, type, 0);
    ASSERT_EQ(VyxtSetAdd(set, item), 0);
  }
  if (type == VYXT_RATIONAL) {
    // A rational is one value made of two 32-bit numbers, so the count passed is 1 although the
    // array holds two.
    const uint32_t pair[2] = {value, denominator};
    ASSERT_EQ(VyxtItemWrite(item, 0, VYXT_RATIONAL, 1, pair), 0);
  } else {
    ASSERT_EQ(VyxtItemSetLong(item, static_cast<int32_t>(value)), 0);
  }
}

// Writes through a recording table: the size of every write.
std::vector<int32_t> gWrites;
// Must hold the library's own write function before recordingWrite is installed, since each
// recorded write is passed on through it.
int32_t (*gPlainWrite)(int32_t, const void*, int32_t) = nullptr;
int32_t recordingWrite(int32_t handle, const void* buffer, int32_t count) {
  // The size is noted before the write is made, so the list shows what was asked for even if the
  // write fails.
  gWrites.push_back(count);
  return gPlainWrite(handle, buffer, count);
}

// GoogleTest builds the fixture anew for each test, so no test sees the files of another.
class RasterLibraries : public ::testing::Test {
 protected:
  FormatLibrary cals{"fmtcals"};
  FormatLibrary cmp{"fmtcmp"};
  TempDir dir;

  // A created document with a page opened for writing.
  VyxIFDoc* create(FormatLibrary& lib, const std::string& file, int32_t mode, VyxIFPage** page) {
    // Failures here do not stop the test, so callers with doubts check the page themselves. The
    // caller closes the page and frees the document.
    int32_t r = 0;
    VyxIFDoc* doc = lib.open(file, 0x10002, mode, &r);
    EXPECT_EQ(r, 0);
    // Opening a page to write does not count it. The tests expect a count of 1 only after data was
    // written and the page was closed.
    EXPECT_EQ(lib.f.DocPageCount(doc), 0);
    EXPECT_EQ(lib.f.PageOpen(doc, page, 1, 1), 0);
    return doc;
  }
};

// ---------------------------------------------------------------------------
// The libraries' descriptions.

TEST_F(RasterLibraries, SetUpGivesTheFormatIdsEntriesAndTheBilevelKind) {
  const struct {
    FormatLibrary* lib;
    const char* pattern;
    int32_t id, mode;
    const char* name;
  } cases[] = {{&cals, "FMTCALS", 199, kCalsMode, "CALS Files (*.CAL)"},
               {&cmp, "FMTCMP", 188, kCmpMode, "DISCORP Files (*.CMP)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.lib->id, c.id);
    const std::string name(c.name);
    // Takes the three letters before the closing bracket: the last four characters of "CALS Files
    // (*.CAL)" are "CAL)", which gives "CAL".
    const std::string extension = name.substr(name.size() - 4, 3);
    std::string pattern = "*." + extension;
    std::transform(pattern.begin(), pattern.end(), pattern.begin(), ::tolower);
    // The filter is the name and the pattern, each ended by a zero byte, so the zeros are added as
    // characters and count in the string's length.
    faxchain::ExpectBilevelEntry(c.pattern, name + '\0' + pattern + '\0', c.mode, {{4, "CCITT Group 4"}});
    char long_name[64] = {};
    EXPECT_EQ(c.lib->f.GetName(long_name), 0);
    EXPECT_EQ(long_name, name);
    // The document tags: the byte order "II" beside the open tags.
    VyxIFDoc* doc = nullptr;
    ASSERT_EQ(c.lib->f.New(&doc), 0);
    EXPECT_EQ(tagValue(c.lib->f.DocTags(doc), 2308), 0x4949);
    EXPECT_EQ(tagValue(c.lib->f.DocTags(doc), TAG_DOCOPENMODE), c.mode);
    EXPECT_EQ(c.lib->f.Free(doc), 0);
    c.lib->expectCreationRules(dir.file(std::string("missing.") + extension), c.mode);
  }
  char text[96] = {};
  // These string numbers are the CMP size errors -15004 and -15005 without their sign, so both
  // errors have a text in the module.
  EXPECT_GT(LoadStringA(cmp.module, 15004, text, sizeof text), 0);
  EXPECT_GT(LoadStringA(cmp.module, 15005, text, sizeof text), 0);
}

// ---------------------------------------------------------------------------
// CALS against ImageMagick.

TEST_F(RasterLibraries, CalsFilesOfImageMagickOpenWithTheirSizeAndDecodeToItsPixels) {
  // A width of 517 leaves 3 padding bits in each line, while 1728 fills its 216 bytes exactly.
  const struct {
    int width, height;
  } sizes[] = {{517, 103}, {1728, 80}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.width);
    const Raster source = picture(dir, s.width, s.height);
    const std::string file = dir.file("im.cal");
    ASSERT_EQ(run("/usr/bin/convert " + dir.file("picture.pbm") + " CALS:" + file).first, 0);
    int32_t r = 0;
    VyxIFDoc* doc = cals.open(file, 2, kCalsMode, &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(cals.f.DocPageCount(doc), 1);
    int32_t complete = 0;
    EXPECT_EQ(cals.f.DocPageCheck(doc, 1, &complete), 1);
    EXPECT_EQ(complete, 1);
    VyxIFPage* page = nullptr;
    ASSERT_EQ(cals.f.PageOpen(doc, &page, 1, 0), 0);
    VyxtTagSet* tags = cals.f.PageTags(page);
    // The page tags use TIFF numbers: 256 width, 257 height, 259 compression (4 is Group 4), 262
    // photometric, 274 orientation and 282 horizontal resolution.
    EXPECT_EQ(tagValue(tags, 256), s.width);
    EXPECT_EQ(tagValue(tags, 257), s.height);
    EXPECT_EQ(tagValue(tags, 274), 1);
    EXPECT_EQ(tagValue(tags, 259), 4);
    EXPECT_EQ(tagValues(tags, 282), (std::vector<int64_t>{300, 1}));
    EXPECT_EQ(tagValue(tags, 262), 0);
    // The data as stored, in any piece size, then the end.
    const Bytes whole = slurp(file);
    // The page data starts right after the 2048 header bytes, and reads must return it still
    // compressed.
    const Bytes stored(whole.begin() + 2048, whole.end());
    EXPECT_EQ(cals.readAll(page, 333), stored);
    uint8_t one[1];
    // Past the last byte a read answers -1, not 0, and the document's error tells a regular end
    // from a damaged one.
    EXPECT_EQ(cals.f.PageRead(page, one, 1), -1);
    EXPECT_EQ(cals.f.Error(doc), VYX_ERR_ENDZONE);
    EXPECT_EQ(cals.f.PageReset(page), 0);
    // After the reset the same bytes must come again from the start, here in pieces of 8209 bytes,
    // a size that matches no power of two.
    EXPECT_EQ(cals.readAll(page, 8192 + 17), stored);
    EXPECT_EQ(cals.f.PageClose(page), 0);
    EXPECT_EQ(cals.f.Free(doc), 0);
    // The chain's raster is ImageMagick's picture.
    const Raster im = magickRaster(file);
    // Two comparisons tell the causes apart: the first fails if the chain decodes differently from
    // ImageMagick, the second if ImageMagick's own file lost the picture.
    EXPECT_EQ(DecodedByChain(file), im.bits);
    EXPECT_EQ(im.bits, source.bits);
  }
}

TEST_F(RasterLibraries, PagesPackedAsCalsOpenInImageMagickAsTheSource) {
  using filetest::PageSpec;
  // The first page has 120 rows in strips of 40, so three strips must become one Group 4 page. The
  // second has a single strip and a width that is not a multiple of 8.
  const struct {
    uint32_t width, rows, rowsPerStrip;
  } cases[] = {{1728, 120, 40}, {213, 77, 77}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    PageSpec p;
    p.width = c.width, p.rows = c.rows, p.rowsPerStrip = c.rowsPerStrip, p.compression = 1;
    const std::string in = dir.file("in.tif"), out = dir.file("out.cal");
    filetest::writeTiff(in, {p});
    faxchain::PackAsGroup4(in, out, kCalsMode);
    const Bytes file = slurp(out);
    // The test must stop here on a short file, because the next line copies the first 2048 bytes
    // unconditionally.
    ASSERT_GT(file.size(), 2048u);
    const std::string head(file.begin(), file.begin() + 2048);
    char rpelcnt[32];
    std::snprintf(rpelcnt, sizeof rpelcnt, "rpelcnt: %06u,%06u ", c.width, c.rows);
    // The 23 characters are the 9 of "rpelcnt: ", the 13 of the two numbers with their comma, and
    // one blank that shows the number ends there.
    EXPECT_EQ(head.substr(8 * 128, 23), rpelcnt);
    EXPECT_EQ(head.substr(9 * 128, 13), "rdensty: 0200");
    const Raster im = magickRaster(out);
    EXPECT_EQ(im.width, static_cast<int>(c.width));
    EXPECT_EQ(im.height, static_cast<int>(c.rows));
    const std::vector<std::string> source = filetest::decoded(in);
    ASSERT_EQ(source.size(), 1u);
    EXPECT_EQ(im.bits, Bytes(source[0].begin(), source[0].end()));
  }
}

// ---------------------------------------------------------------------------
// CALS headers written from the page tags.

TEST_F(RasterLibraries, CalsHeaderRecordsComeFromThePageTags) {
  // The resolution is the quotient rounded up, so 601 / 2 = 300.5 becomes 0301. Numbers too long
  // for their field keep their last digits: 1234567 becomes 234567 and 123456 becomes 3456.
  const struct {
    const char* name;
    uint32_t orientation, width, height, numerator, denominator;
    const char* rorient;
    const char* rpelcnt;
    const char* rdensty;
  } cases[] = {
      {"orientation 3 at 200 dpi", 3, 1728, 2200, 200, 1, "180,270", "001728,002200", "0200"},
      {"orientation 6, resolution rounded up", 6, 2544, 3300, 601, 2, "090,270", "002544,003300", "0301"},
      {"a denominator of 0 gives 300", 1, 100, 10, 200, 0, "000,270", "000100,000010", "0300"},
      {"the lowest digits of longer numbers", 4, 1234567, 7654321, 123456, 1, "270,270", "234567,654321", "3456"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file("tags.cal");
    // The cases share one file name, and create expects a document without pages, so the file of
    // the case before has to go.
    std::filesystem::remove(file);
    VyxIFPage* page = nullptr;
    VyxIFDoc* doc = create(cals, file, kCalsMode, &page);
    ASSERT_NE(page, nullptr);
    VyxtTagSet* tags = cals.f.PageTags(page);
    // The tags of a page to write, with their defaults.
    EXPECT_EQ(tagValue(tags, 256), 2544);
    EXPECT_EQ(tagValue(tags, 257), 0);
    EXPECT_EQ(tagValue(tags, 259), 4);
    EXPECT_NE(VyxtSetFind(tags, 320), nullptr);
    EXPECT_NE(VyxtSetFind(tags, 305), nullptr);
    // The tags must be set before the first PageWrite, because the header is written from them
    // ahead of the first data.
    setTag(tags, 274, VYXT_SHORT, c.orientation);
    setTag(tags, 256, VYXT_LONG, c.width);
    setTag(tags, 257, VYXT_LONG, c.height);
    setTag(tags, 282, VYXT_RATIONAL, c.numerator, c.denominator);
    const Bytes data = {0x12, 0x34, 0x56};
    EXPECT_EQ(cals.f.PageWrite(page, data.data(), 3), 3);
    EXPECT_EQ(cals.f.PageClose(page), 0);
    EXPECT_EQ(cals.f.DocPageCount(doc), 1);
    EXPECT_EQ(cals.f.Free(doc), 0);
    // The whole file is compared, 2048 + 3 bytes, so a stray character in the blank padding fails
    // the test as well.
    const Bytes expected =
        calsHeader({"srcdocid: NONE", "dstdocid: NONE", "txtfilid: NONE", "figid: NONE", "srcgph: NONE", "doccls: NONE",
                    "rtype: 1", std::string("rorient: ") + c.rorient, std::string("rpelcnt: ") + c.rpelcnt,
                    std::string("rdensty: ") + c.rdensty, "notes: NONE"}) +
        data;
    EXPECT_EQ(slurp(file), expected);
  }
}

TEST_F(RasterLibraries, DataIsWrittenInPiecesOfAtMost32768BytesAfterTheHeader) {
  const struct {
    FormatLibrary* lib;
    int32_t mode;
    size_t header;
  } cases[] = {{&cals, kCalsMode, 2048}, {&cmp, kCmpMode, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const std::string file = dir.file("pieces.raw");
    std::filesystem::remove(file);
    int32_t r = 0;
    VyxIFDoc* doc = c.lib->open(file, 0x10002, c.mode, &r);
    ASSERT_EQ(r, 0);
    VyxIOFuncs table{};
    ASSERT_EQ(c.lib->f.GetIOFnsW(doc, &table), 0);
    // The order matters: the library's function is saved before the entry is replaced, and the
    // table is set before the page opens, so that the header's write is recorded too.
    gPlainWrite = table.Write;
    table.Write = recordingWrite;
    ASSERT_EQ(c.lib->f.SetIOFns(doc, &table), 0);
    gWrites.clear();
    VyxIFPage* page = nullptr;
    ASSERT_EQ(c.lib->f.PageOpen(doc, &page, 1, 1), 0);
    // The height is set because a new CALS page starts with 0, and CMP refuses a height of 0 at
    // the first write.
    setTag(c.lib->f.PageTags(page), 257, VYXT_LONG, 99);
    Bytes data(70000);
    // The i / 256 term changes the pattern from block to block. Bytes 32768 apart differ by 128,
    // so swapping the first two pieces would show.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 256);
    EXPECT_EQ(c.lib->f.PageWrite(page, data.data(), 70000), 70000);
    EXPECT_EQ(c.lib->f.PageWrite(page, data.data(), 5), 5);
    // The header goes out alone and once. Then 70000 splits into 32768 + 32768 + 4464, and the
    // later 5 bytes are written at once, not held back.
    EXPECT_EQ(gWrites, (std::vector<int32_t>{static_cast<int32_t>(c.header), 32768, 32768, 4464, 5}));
    // A second page is refused on either side.
    VyxIFPage* second = nullptr;
    EXPECT_EQ(c.lib->f.PageOpen(doc, &second, 2, 1), VYX_ERR_PAGERANGE);
    EXPECT_EQ(c.lib->f.PageClose(page), 0);
    EXPECT_EQ(c.lib->f.PageOpen(doc, &second, 2, 0), VYX_ERR_PAGERANGE);
    EXPECT_EQ(c.lib->f.Error(doc), VYX_ERR_PAGERANGE);
    // The page written reads back in the same document.
    ASSERT_EQ(c.lib->f.PageOpen(doc, &page, 1, 0), 0);
    EXPECT_EQ(tagValue(c.lib->f.PageTags(page), 257), 99);
    Bytes back = c.lib->readAll(page, 4000);
    EXPECT_EQ(back.size(), 70005u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    // The page is still open here, and freeing the document must succeed all the same.
    EXPECT_EQ(c.lib->f.Free(doc), 0);
    EXPECT_EQ(slurp(file).size(), c.header + 70005);
  }
}

// ---------------------------------------------------------------------------
// CMP.

TEST_F(RasterLibraries, CmpHeadersAreCheckedAtTheOpen) {
  const Bytes g4 = whiteG4(7, true);
  // Both sizes must lie in 1 to 32000. The height 0x8000 would turn negative if it were read as a
  // signed 16-bit number.
  const struct {
    const char* name;
    Bytes file;
    int32_t open;
    int64_t width, height;
  } cases[] = {
      {"width 32,000", cmpHeader(32000, 7) + g4, 0, 32000, 7},
      {"height 32,000", cmpHeader(1, 32000) + whiteG4(32000, true), 0, 1, 32000},
      {"width 32,001", cmpHeader(32001, 7) + g4, VYX_ERR_BADFORMAT, 0, 0},
      {"height 32,001", cmpHeader(5, 32001) + g4, VYX_ERR_BADFORMAT, 0, 0},
      {"width 0", cmpHeader(0, 7) + g4, VYX_ERR_BADFORMAT, 0, 0},
      {"height 0x8000", cmpHeader(5, 0x8000) + g4, VYX_ERR_BADFORMAT, 0, 0},
      {"first byte not 16", cmpHeader(5, 5, 17) + g4, VYX_ERR_BADFORMAT, 0, 0},
      {"second byte not 0", [] { Bytes b = cmpHeader(5, 5); b[1] = 1; return b; }(), VYX_ERR_BADFORMAT, 0, 0},
      {"15 bytes", prefix(cmpHeader(5, 5), 15), VYX_ERR_BADFORMAT, 0, 0},
      {"empty", Bytes{}, VYX_ERR_BADFORMAT, 0, 0},
      {"a CALS file", calsHeader(kRecords) + g4, VYX_ERR_BADFORMAT, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file("fixture.cmp");
    spit(file, c.file);
    int32_t r = 0;
    VyxIFDoc* doc = cmp.open(file, 2, kCmpMode, &r);
    EXPECT_EQ(r, c.open);
    if (r == 0) {
      EXPECT_EQ(tagValue(cmp.f.DocTags(doc), TAG_DOCOPENMODE), kCmpMode);
      VyxIFPage* page = nullptr;
      ASSERT_EQ(cmp.f.PageOpen(doc, &page, 1, 0), 0);
      VyxtTagSet* tags = cmp.f.PageTags(page);
      EXPECT_EQ(tagValue(tags, 256), c.width);
      EXPECT_EQ(tagValue(tags, 257), c.height);
      // Fill order 2 tells the decoder that the first bit is the lowest one of each byte.
      EXPECT_EQ(tagValue(tags, 266), 2);
      EXPECT_EQ(tagValue(tags, 259), 4);
      EXPECT_EQ(cmp.readAll(page), Bytes(c.file.begin() + 16, c.file.end()));
      EXPECT_EQ(cmp.f.Error(doc), VYX_ERR_ENDZONE);
    }
    // A refused open still hands back a document, which holds the error and has to be freed like
    // any other.
    EXPECT_EQ(cmp.f.Free(doc), 0);
  }
}

TEST_F(RasterLibraries, CmpPagesWrittenLeastSignificantBitFirstDecodeToTheSource) {
  const Raster source = picture(dir, 611, 203);
  const Bytes g4 = faxchain::LibtiffFax(source.bits, 611, 203, oracle::kGroup4, oracle::kLsbFirst, dir.file("lsb.tif"));
  ASSERT_FALSE(g4.empty());
  const std::string file = dir.file("page.cmp");
  VyxIFPage* page = nullptr;
  VyxIFDoc* doc = create(cmp, file, kCmpMode, &page);
  setTag(cmp.f.PageTags(page), 256, VYXT_LONG, 611);
  setTag(cmp.f.PageTags(page), 257, VYXT_LONG, 203);
  // Pieces of 1000 bytes, the last one shorter, must join without gaps, as the comparison of the
  // whole file below shows.
  for (size_t at = 0; at < g4.size(); at += 1000) {
    const auto n = static_cast<int32_t>(std::min<size_t>(1000, g4.size() - at));
    ASSERT_EQ(cmp.f.PageWrite(page, g4.data() + at, n), n);
  }
  EXPECT_EQ(cmp.f.PageClose(page), 0);
  EXPECT_EQ(cmp.f.DocPageCount(doc), 1);
  EXPECT_EQ(cmp.f.Free(doc), 0);
  EXPECT_EQ(slurp(file), cmpHeader(611, 203) + g4);
  EXPECT_EQ(DecodedByChain(file), source.bits);
}

TEST_F(RasterLibraries, CmpSizesOutsideTheHeaderAreRefusedAtTheFirstWrite) {
  // A bad width answers -15004 and a bad height -15005. Zero is refused just like a size above the
  // limit.
  const struct {
    uint32_t width, height;
    int32_t error;
  } cases[] = {{32001, 10, -15004}, {0, 10, -15004}, {100, 0, -15005}, {100, 40000, -15005}};
  for (const auto& c : cases) {
    // Packs both sizes into one number for the trace: 32001 and 10 show as 3200100010, which still
    // fits 32 bits.
    SCOPED_TRACE(c.width * 100000 + c.height);
    const std::string file = dir.file("big.cmp");
    std::filesystem::remove(file);
    VyxIFPage* page = nullptr;
    VyxIFDoc* doc = create(cmp, file, kCmpMode, &page);
    setTag(cmp.f.PageTags(page), 256, VYXT_LONG, c.width);
    setTag(cmp.f.PageTags(page), 257, VYXT_LONG, c.height);
    const uint8_t byte = 0;
    EXPECT_EQ(cmp.f.PageWrite(page, &byte, 1), -1);
    EXPECT_EQ(cmp.f.Error(doc), c.error);
    EXPECT_EQ(cmp.f.PageClose(page), 0);
    EXPECT_EQ(cmp.f.DocPageCount(doc), 0);
    EXPECT_EQ(cmp.f.Free(doc), 0);
    // The sizes are checked before the header is written, so a refused page leaves no bytes in the
    // file.
    EXPECT_TRUE(slurp(file).empty());
  }
}

// ---------------------------------------------------------------------------
// Damaged and unusual CALS files.

TEST_F(RasterLibraries, CalsHeadersAreReadAsTheirRecordsSay) {
  // Works on a copy of kRecords, so each case differs from the good header in one record only.
  auto with = [](size_t index, const std::string& text) {
    std::vector<std::string> r = kRecords;
    r[index] = text;
    return calsHeader(r);
  };
  // The tallest case claims 456 lines. A page needs at least one bit for each line, so shorter
  // data would have that case refused for the wrong reason.
  const Bytes data = whiteG4(456);
  // The open looks at the first record only, so 127 bytes still open. Damage in the other records,
  // or missing data, shows at PageOpen. Blanks between digits are skipped ("1 2 3 , 4 5 6" is 123
  // by 456), and a rotation of 45 falls back to orientation 1.
  const struct {
    const char* name;
    Bytes file;
    int32_t open, page;
    int64_t width, height, orientation;
  } cases[] = {
      {"as written", calsHeader(kRecords) + data, 0, 0, 100, 50, 1},
      {"scrdocid", with(0, "scrdocid: NONE") + data, 0, 0, 100, 50, 1},
      {"rotation 90", with(7, "rorient: 090,270") + data, 0, 0, 100, 50, 2},
      {"rotation 180", with(7, "rorient: 180,270") + data, 0, 0, 100, 50, 3},
      {"rotation 270", with(7, "rorient: 270,000") + data, 0, 0, 100, 50, 4},
      {"rotation 45", with(7, "rorient: 45,270") + data, 0, 0, 100, 50, 1},
      {"digits among blanks", with(8, "rpelcnt: 1 2 3 , 4 5 6") + data, 0, 0, 123, 456, 1},
      {"header without data", calsHeader(kRecords), 0, VYX_ERR_BADFORMAT, 0, 0, 0},
      {"rtype 2", with(6, "rtype: 2") + data, 0, VYX_ERR_BADFORMAT, 0, 0, 0},
      {"width 0", with(8, "rpelcnt: 000000,000050") + data, 0, VYX_ERR_BADFORMAT, 0, 0, 0},
      {"no size", with(8, "notes: NONE") + data, 0, VYX_ERR_BADFORMAT, 0, 0, 0},
      {"fewer than 128 bytes", prefix(calsHeader(kRecords), 127), 0,
       VYX_ERR_BADFORMAT, 0, 0, 0},
      {"size record cut off", prefix(calsHeader(kRecords), 8 * 128 + 20), 0,
       VYX_ERR_BADFORMAT, 0, 0, 0},
      {"8 bytes", Bytes{'s', 'r', 'c', 'd', 'o', 'c', 'i', 'd'}, VYX_ERR_BADFORMAT, 0, 0, 0, 0},
      {"another first record", with(0, "dstdocid: NONE") + data, VYX_ERR_BADFORMAT, 0, 0, 0, 0},
      {"a CMP file", cmpHeader(100, 50) + data, VYX_ERR_BADFORMAT, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file("fixture.cal");
    spit(file, c.file);
    int32_t r = 0;
    VyxIFDoc* doc = cals.open(file, 2, kCalsMode, &r);
    EXPECT_EQ(r, c.open);
    if (r == 0) {
      EXPECT_EQ(tagValue(cals.f.DocTags(doc), TAG_DOCOPENMODE), kCalsMode);
      VyxIFPage* page = nullptr;
      EXPECT_EQ(cals.f.PageOpen(doc, &page, 1, 0), c.page);
      // Relies on a failed PageOpen leaving the pointer null.
      if (page) {
        VyxtTagSet* tags = cals.f.PageTags(page);
        EXPECT_EQ(tagValue(tags, 256), c.width);
        EXPECT_EQ(tagValue(tags, 257), c.height);
        EXPECT_EQ(tagValue(tags, 274), c.orientation);
        const Bytes stored = c.file.size() > 2048 ? Bytes(c.file.begin() + 2048, c.file.end()) : Bytes{};
        EXPECT_EQ(cals.readAll(page, 1), stored);
        EXPECT_EQ(cals.f.Error(doc), VYX_ERR_ENDZONE);
      } else {
        EXPECT_EQ(cals.f.Error(doc), c.page);
      }
    }
    EXPECT_EQ(cals.f.Free(doc), 0);
  }
}

}  // namespace

namespace {

// ImageMagick reads the file without a warning (a fax stream that ends
// before its lines is a warning).
bool magickReadsWhole(const std::string& file) {
  // With -regard-warnings a warning also makes the exit status nonzero, so the status alone
  // decides.
  return run("/usr/bin/convert -regard-warnings '" + file + "' pbm:- > /dev/null").first == 0;
}

// Group 4 data cut at several points, or whose end-of-facsimile-block is cut
// or missing, ends with -4415 after what the file holds; a header that claims
// more lines than its data has bits is refused when the page opens. For CMP
// too, its data least significant bit first. ImageMagick refuses the cuts
// inside the lines; libtiff, under it, takes data whose last lines are whole
// without its end code.
TEST_F(RasterLibraries, DataWithoutItsEndAndHeadersTheDataCannotHoldNeverReadAsWhole) {
  const std::string made = dir.file("made.cal");
  ASSERT_EQ(run("/usr/bin/convert -size 300x200 plasma:fractal -seed 2 -monochrome " + made).first, 0);
  const Bytes calsFile = slurp(made);
  // If the uncut file already gave a warning, the refusals expected below would prove nothing, so
  // the test stops here.
  ASSERT_TRUE(magickReadsWhole(made));
  // The same data in a CMP file: its bytes mirrored.
  Bytes mirrored(calsFile.begin() + 2048, calsFile.end());
  for (uint8_t& b : mirrored) {
    uint8_t r = 0;
    // Bit k moves to bit 7 - k, so 0x13 becomes 0xC8.
    for (int k = 0; k < 8; ++k) r = static_cast<uint8_t>(r | ((b >> k) & 1) << (7 - k));
    b = r;
  }
  const Bytes cmpFile = cmpHeader(300, 200) + mirrored;
  for (const bool isCmp : {false, true}) {
    FormatLibrary& lib = isCmp ? cmp : cals;
    const Bytes& good = isCmp ? cmpFile : calsFile;
    const size_t start = isCmp ? 16 : 2048;
    auto cut = [&](size_t n) { return prefix(good, n); };
    Bytes noEnd = good;  // the end code taken out: the last 3 bytes hold it and its padding
    noEnd.resize(noEnd.size() - 3);
    // The most lines each header holds, over the data of a white page of 200.
    Bytes tall = isCmp ? cmpHeader(300, 32000) : prefix(good, 2048);
    // Overwrites the 13 characters after "rpelcnt: ", from byte 1033 on. The data behind has 200 +
    // 24 = 224 bits, far fewer than the 999999 lines claimed, or the 32000 of CMP.
    if (!isCmp) std::copy_n("999999,999999", 13, tall.begin() + 8 * 128 + 9);
    tall = tall + whiteG4(200, isCmp);
    const struct {
      const char* name;
      Bytes bytes;
      int32_t page, end;
      bool magickRefuses;
    } cases[] = {
        {"whole", good, 0, VYX_ERR_ENDZONE, false},
        {"cut after the first lines", cut(start + 40), 0, VYX_ERR_EOF, true},
        {"cut at the half", cut(start + (good.size() - start) / 2), 0, VYX_ERR_EOF, true},
        {"cut inside the end code", cut(good.size() - 1), 0, VYX_ERR_EOF, false},
        {"without its end code", noEnd, 0, VYX_ERR_EOF, false},
        {"more lines than the data has bits", tall, VYX_ERR_BADFORMAT, 0, false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(isCmp ? "CMP: " : "CALS: ") + c.name);
      const std::string file = dir.file(isCmp ? "damaged.cmp" : "damaged.cal");
      spit(file, c.bytes);
      // Only the cuts inside the lines are put to ImageMagick. A false flag means that nothing is
      // checked, not that it accepts the file.
      if (!isCmp && c.magickRefuses) {
        EXPECT_FALSE(magickReadsWhole(file));
      }
      int32_t r = -1;
      VyxIFDoc* doc = lib.open(file, 2, isCmp ? kCmpMode : kCalsMode, &r);
      ASSERT_EQ(r, 0);
      VyxIFPage* page = nullptr;
      EXPECT_EQ(lib.f.PageOpen(doc, &page, 1, 0), c.page);
      if (page) {
        // Damage at the end must not hold back data: all stored bytes are delivered first, and the
        // error comes with the read after them.
        EXPECT_EQ(lib.readAll(page, 700), Bytes(c.bytes.begin() + static_cast<long>(start), c.bytes.end()));
        uint8_t one = 0;
        EXPECT_EQ(lib.f.PageRead(page, &one, 1), -1);
        EXPECT_EQ(lib.f.Error(doc), c.end);
        EXPECT_EQ(lib.f.PageReset(page), 0);
        lib.readAll(page, 4096);
        // The reset must not forget the damage, so a second pass ends with the same error as the
        // first.
        EXPECT_EQ(lib.f.Error(doc), c.end);
      }
      EXPECT_EQ(lib.f.Free(doc), 0);
    }
  }
}

}  // namespace
