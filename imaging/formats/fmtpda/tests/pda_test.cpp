// The PDA library: header lines and blocks written from the page tags and
// read back; lines of type 3 skipped; Group 3 and Group 4 data coded by
// libtiff written as PDA pages and decoded back through the file input
// filter and the fax filters; resolutions outside the divisor's range;
// damaged files answering their errors.
#include <algorithm>

#include "faxchain.h"
#include "fmtlibtest.h"

namespace {

using namespace fmtlibtest;
using faxchain::DecodedByChain;

// Checks the PDA library against files spelled out byte by byte, against its own output and
// against fax data from libtiff. The fixture's writePage drives the whole write path, from
// creation through page tags and pieces of data to the close, and hands back the close's answer;
// the tests then compare the file's bytes, the tags and data read again, or the error. Files for
// the reading tests are put together from text, block and kEnd without the library's writer. Sizes
// and positions in a header line count 1200 to the inch, and a divisor stands for the resolution.
constexpr int32_t kPdaMode = 0x20000;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// The left side is taken by copy, so kEnd and the other constants stay unchanged while a chain of
// additions builds a file.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// A block: its length as four digits, then its bytes.
Bytes block(const Bytes& data) {
  char length[8];
  // The format pads but does not cut, so the length keeps to four digits only up to 9999 bytes. A
  // block of 5 bytes starts with 0005, one of 904 bytes with 0904.
  std::snprintf(length, sizeof length, "%04zu", data.size());
  return text(length) + data;
}
// Marks the end of the data: without it the blocks are still read, but the read after them answers
// VYX_ERR_EOF instead of VYX_ERR_ENDZONE.
const Bytes kEnd = {0x0B, 0x0C};

// Packed rows (1 for black) of a picture with runs of many lengths.
Bytes raster(uint32_t width, uint32_t rows, unsigned seed) {
  filetest::PageSpec p;
  p.width = width, p.rows = rows, p.seed = seed;
  const std::string s = filetest::pixels(p);
  return Bytes(s.begin(), s.end());
}

// The item must already be in the set. A failed assertion leaves this helper alone, so the test is
// marked as failed while the caller goes on.
void setTag(VyxtTagSet* set, int32_t tag, uint32_t value, uint32_t denominator = 1) {
  VyxtItem* item = VyxtSetFind(set, tag);
  ASSERT_NE(item, nullptr) << tag;
  if (VyxtItemType(item) == VYXT_RATIONAL) {
    // A rational is a single value of two numbers, hence the count of 1 with a pair behind it.
    const uint32_t pair[2] = {value, denominator};
    ASSERT_EQ(VyxtItemWrite(item, 0, VYXT_RATIONAL, 1, pair), 0);
  } else {
    ASSERT_EQ(VyxtItemSetLong(item, static_cast<int32_t>(value)), 0);
  }
}

// A yres of 0 makes writePage use xres for both directions, so most cases can stop after the fifth
// value.
struct PageValues {
  uint32_t width, height, compression, fillOrder, xres, yres = 0, x = 0, y = 0;
};

class PdaLibrary : public ::testing::Test {
 protected:
  FormatLibrary lib{"fmtpda"};
  TempDir dir;

  // Writes a page with the tags and the data (in pieces of `piece`); the
  // answer of the page's close.
  int32_t writePage(const std::string& file, const PageValues& v, const Bytes& data, size_t piece = 5000) {
    // The cases of a test reuse one file name; removing the old file means each open has to create
    // its own.
    std::filesystem::remove(file);
    int32_t r = 0;
    VyxIFDoc* doc = lib.open(file, 0x10002, kPdaMode, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(lib.f.DocPageCount(doc), 0);
    VyxIFPage* page = nullptr;
    // Before a page is written there is nothing to read, so mode 0 is refused; mode 1 on the next
    // line starts the page.
    EXPECT_EQ(lib.f.PageOpen(doc, &page, 1, 0), VYX_ERR_NOPAGE);
    EXPECT_EQ(lib.f.PageOpen(doc, &page, 1, 1), 0);
    if (!page) return -1;
    VyxtTagSet* tags = lib.f.PageTags(page);
    setTag(tags, 256, v.width);
    setTag(tags, 257, v.height);
    setTag(tags, 259, v.compression);
    setTag(tags, 266, v.fillOrder);
    setTag(tags, 282, v.xres);
    setTag(tags, 283, v.yres ? v.yres : v.xres);
    setTag(tags, 286, v.x);
    setTag(tags, 287, v.y);
    // The last piece may be shorter: 70000 bytes in pieces of 65535 make one full write and one of
    // 4465. Each write must answer the full count it was given.
    for (size_t at = 0; at < data.size(); at += piece) {
      const auto n = static_cast<int32_t>(std::min(piece, data.size() - at));
      EXPECT_EQ(lib.f.PageWrite(page, data.data() + at, n), n);
    }
    r = lib.f.PageClose(page);
    // A page counts once its close has succeeded; a refused close leaves the document at 0 pages.
    EXPECT_EQ(lib.f.DocPageCount(doc), r == 0 ? 1 : 0);
    EXPECT_EQ(lib.f.Free(doc), 0);
    return r;
  }
};

TEST_F(PdaLibrary, SetUpGivesTheFormatIdEntryAndItsCompressions) {
  // The filter string holds zero bytes, so its length is given: 14 characters and a zero, then 5
  // and a zero, 21 in all. Without the length the string would end at the first zero.
  EXPECT_EQ(lib.id, 44);
  faxchain::ExpectBilevelEntry("FMTPDA", std::string("Calera (*.PDA)\0*.pda\0", 21), kPdaMode,
                               {{4, "CCITT Group 4"}, {3, "CCITT Group 3"}, {1, "None"}});
  char name[64] = {};
  EXPECT_EQ(lib.f.GetName(name), 0);
  EXPECT_STREQ(name, "Calera (*.PDA)");
  lib.expectCreationRules(dir.file("missing.pda"), kPdaMode);
}

// ---------------------------------------------------------------------------
// Writing.

TEST_F(PdaLibrary, HeaderLinesAndBlocksAreWrittenFromThePageTags) {
  Bytes data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
  // The data goes in as one piece of 5000 bytes but is stored in blocks of at most 2048, here
  // 2048, 2048 and 904.
  const Bytes first(data.begin(), data.begin() + 2048), second(data.begin() + 2048, data.begin() + 4096),
      third(data.begin() + 4096, data.end());
  // A line is the type, then x, y, width and height in five digits each, the divisor in three and
  // the bit order in one. At 300 dpi the divisor is 1200 / 300 = 4, so position 10, 20 becomes
  // 00040 and 00080, and 2544 x 3300 becomes 10176 and 13200. Types 0, 1 and 2 stand for
  // compressions 1, 3 and 4. The divisor is held between 1 and 99: 1500 dpi gives 1, and 10 dpi
  // gives 99 instead of 120.
  const struct {
    const char* name;
    PageValues values;
    std::string line;
  } cases[] = {
      {"Group 4 at 200 dpi", {1700, 2200, 4, 1, 200}, "2000000000010200132000060\n"},
      {"Group 3, other bit order", {1728, 1100, 3, 2, 200}, "1000000000010368066000061\n"},
      {"uncompressed at 300 dpi, a position", {2544, 3300, 1, 1, 300, 300, 10, 20}, "0000400008010176132000040\n"},
      {"another compression is type 3", {100, 100, 2, 1, 300}, "3000000000000400004000040\n"},
      {"resolution 0 counts as 300", {2000, 100, 4, 1, 0}, "2000000000008000004000040\n"},
      {"resolution 1500: divisor 1", {3000, 100, 4, 1, 1500}, "2000000000003000001000010\n"},
      {"resolution 10: divisor 99", {1000, 10, 4, 1, 10}, "2000000000099000009900990\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file("page.pda");
    ASSERT_EQ(writePage(file, c.values, data), 0);
    EXPECT_EQ(slurp(file), text(c.line) + block(first) + block(second) + block(third) + kEnd);
  }
}

TEST_F(PdaLibrary, ValuesBeyondFiveDigitsAreRefusedAtTheClose) {
  // The limit applies to the value after multiplying by the divisor. At 300 dpi a width of 30000
  // becomes 120000 and an x of 25000 becomes 100000, both six digits; at 1200 dpi the divisor is 1
  // and 99999 still fits. Width and x share one error, height and y the other.
  const struct {
    PageValues values;
    int32_t error;
  } cases[] = {{{30000, 100, 4, 1, 300}, -15004},
               {{100, 30000, 4, 1, 300}, -15005},
               {{100, 100, 4, 1, 300, 300, 25000, 0}, -15004},
               {{100, 100, 4, 1, 300, 300, 0, 25000}, -15005},
               {{99999, 100, 4, 1, 1200}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(writePage(dir.file("big.pda"), c.values, {1, 2, 3}), c.error);
  }
}

// Pages written read back with their tags and data, whatever the piece size.
TEST_F(PdaLibrary, WrittenPagesReadBackWithTheirTagsAndData) {
  Bytes data(70000);
  // The added i / 1000 shifts the pattern every 1000 bytes, so a lost or repeated stretch is less
  // likely to go unnoticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 1000);
  // The resolution comes back as 1200 over the divisor, not as it was set: 0 is stored with
  // divisor 4 and reads as 300, and 1500 is stored with divisor 1 and reads as 1200.
  const struct {
    PageValues values;
    int64_t width, height, compression, fillOrder, resolution;
  } cases[] = {{{1700, 2200, 4, 1, 200}, 1700, 2200, 4, 1, 200},
               {{1728, 999, 3, 2, 0}, 1728, 999, 3, 2, 300},
               {{3000, 77, 1, 1, 1500}, 3000, 77, 1, 1, 1200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resolution);
    const std::string file = dir.file("back.pda");
    ASSERT_EQ(writePage(file, c.values, data, 65535), 0);
    int32_t r = 0;
    VyxIFDoc* doc = lib.open(file, 2, kPdaMode, &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(tagValue(lib.f.DocTags(doc), TAG_DOCOPENMODE), kPdaMode);
    int32_t complete = 0;
    EXPECT_EQ(lib.f.DocPageCheck(doc, 1, &complete), 1);
    EXPECT_EQ(complete, 1);
    VyxIFPage* page = nullptr;
    EXPECT_EQ(lib.f.PageOpen(doc, &page, 2, 0), VYX_ERR_PAGERANGE);
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
    VyxtTagSet* tags = lib.f.PageTags(page);
    EXPECT_EQ(tagValue(tags, 256), c.width);
    EXPECT_EQ(tagValue(tags, 257), c.height);
    EXPECT_EQ(tagValue(tags, 259), c.compression);
    EXPECT_EQ(tagValue(tags, 266), c.fillOrder);
    EXPECT_EQ(tagValues(tags, 282), (std::vector<int64_t>{c.resolution, 1}));
    EXPECT_EQ(tagValues(tags, 283), (std::vector<int64_t>{c.resolution, 1}));
    EXPECT_EQ(tagValue(tags, 258), 1);
    // Tags filled in by the open must not look like edits made by the caller.
    EXPECT_EQ(VyxtItemFlags(VyxtSetFind(tags, 256)) & VYXT_CHANGED, 0);
    // The sizes lie below a stored block, one byte above it and beyond the whole data. Even the
    // largest takes several reads, since one read gives at most 65535 of the 70000 bytes.
    for (int32_t piece : {1000, 2049, 100000}) {
      SCOPED_TRACE(piece);
      Bytes back;
      std::vector<uint8_t> buffer(static_cast<size_t>(piece));
      for (int32_t got; (got = lib.f.PageRead(page, buffer.data(), piece)) > 0;) {
        EXPECT_LE(got, 65535);
        back.insert(back.end(), buffer.begin(), buffer.begin() + got);
      }
      EXPECT_EQ(lib.f.Error(doc), VYX_ERR_ENDZONE);
      EXPECT_EQ(back, data);
      // The reset takes the page back to its first byte, which the next piece size relies on.
      EXPECT_EQ(lib.f.PageReset(page), 0);
    }
    EXPECT_EQ(lib.f.Free(doc), 0);
  }
}

// ---------------------------------------------------------------------------
// Fax data of libtiff.

TEST_F(PdaLibrary, FaxDataOfLibtiffWrittenAsPdaDecodesThroughTheFileInput) {
  const struct {
    const char* decoder;
    uint16_t compression;
    uint32_t width, rows;
  } cases[] = {{"G4TORUN", 4, 1700, 90}, {"G3TORUN", 3, 1728, 60}, {"G4TORUN", 4, 333, 41}};
  unsigned seed = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decoder);
    // Each case takes its own seed and so its own picture. The width of 333 is no multiple of 8,
    // which brings padding bits at the row ends into the comparison.
    const Bytes source = raster(c.width, c.rows, seed++);
    const Bytes coded = faxchain::LibtiffFax(source, c.width, c.rows, c.compression, oracle::kMsbFirst, dir.file("fax.tif"));
    ASSERT_FALSE(coded.empty());
    const std::string file = dir.file("fax.pda");
    // The fill order of 1 has to agree with the kMsbFirst coding above, or the decoder would get
    // each byte's bits reversed.
    ASSERT_EQ(writePage(file, {c.width, c.rows, c.compression, 1, 200}, coded, 3000), 0);
    EXPECT_EQ(DecodedByChain(file, c.decoder), source);
  }
}

TEST_F(PdaLibrary, TiffPagesPackedAsPdaDecodeToTheSource) {
  filetest::PageSpec p;
  // Strips of 50 rows split the 150 rows in three, while the PDA page carries them as one image.
  p.width = 1003, p.rows = 150, p.rowsPerStrip = 50, p.compression = 1;
  const std::string in = dir.file("in.tif"), out = dir.file("out.pda");
  filetest::writeTiff(in, {p});
  faxchain::PackAsGroup4(in, out, kPdaMode);
  const Bytes file = slurp(out);
  // Group 4, 1003 x 150 at 200 dots per inch (divisor 6), first bit highest.
  ASSERT_GT(file.size(), 26u);
  // With divisor 6 the width is 1003 * 6 = 6018 and the height 150 * 6 = 900. The 26 bytes are 25
  // digits and the line feed.
  EXPECT_EQ(std::string(file.begin(), file.begin() + 26), "2000000000006018009000060\n");
  const std::vector<std::string> source = filetest::decoded(in);
  ASSERT_EQ(source.size(), 1u);
  EXPECT_EQ(DecodedByChain(out, "G4TORUN"), Bytes(source[0].begin(), source[0].end()));
}

// ---------------------------------------------------------------------------
// Reading fixtures.

TEST_F(PdaLibrary, FilesAreReadAsTheirHeaderLinesAndBlocksSay) {
  const Bytes a = {1, 2, 3, 4, 5}, b = {6, 7}, skipped = {9, 9, 9};
  const std::string line = "2000000000010200132000060\n";
  // Where the open is expected to fail, the values after the error are fillers that are not
  // compared. The divisor is read next to the last digit, so a 26-digit line ending in 0061 still
  // gives divisor 6, bit order 1 and 200 dpi. A file that starts with a form feed has no line at
  // all and takes defaults: 2560 wide, 0 high, uncompressed, FillOrder 2, 300 dpi.
  const struct {
    const char* name;
    Bytes file;
    int32_t open;
    int64_t width, height, compression, fillOrder, resolution;
    Bytes data;
    int32_t readError = VYX_ERR_ENDZONE;
  } cases[] = {
      {"as written", text(line) + block(a) + block(b) + kEnd, 0, 1700, 2200, 4, 1, 200, a + b},
      {"a type 3 line and its blocks skipped", text("3000000000010200132000060\n") + block(skipped) + kEnd + text(line) +
                                                   block(a) + kEnd,
       0, 1700, 2200, 4, 1, 200, a},
      {"a record ZP makes a line of type 3",
       text("1000000000010200132000060,0002ZP\n") + block(skipped) + kEnd + text(line) + block(b) + kEnd, 0, 1700, 2200,
       4, 1, 200, b},
      {"records read past", text("1000000000010200132000061,0003abc,0000\n") + block(a) + kEnd, 0, 1700, 2200, 3, 2, 200,
       a},
      {"a 26th digit moves the divisor", text("00000000000102001320000061\n") + block(a) + kEnd, 0, 1700, 2200, 1, 2,
       200, a},
      {"divisor 0 counts as 4", text("2000000000010240004000000\n") + block(a) + kEnd, 0, 2560, 100, 4, 1, 300, a},
      {"bit order 7 is FillOrder 7", text("2000000000010200132000067\n") + block(a) + kEnd, 0, 1700, 2200, 4, 7, 200, a},
      {"a length not of digits is an empty block", text(line) + text("00x9") + block(a) + kEnd, 0, 1700, 2200, 4, 1,
       200, a},
      {"a form feed first", Bytes{0x0C} + block(a) + kEnd, 0, 2560, 0, 1, 2, 300, a},
      {"no data", text(line) + kEnd, 0, 1700, 2200, 4, 1, 200, {}},
      {"no end of data", text(line) + block(a), 0, 1700, 2200, 4, 1, 200, a, VYX_ERR_EOF},
      {"a block cut short", text(line) + text("0009") + a, 0, 1700, 2200, 4, 1, 200, a, VYX_ERR_EOF},
      {"type 4", text("4000000000010200132000060\n") + kEnd, VYX_ERR_BADFORMAT, 0, 0, 0, 0, 0, {}},
      {"a letter in the line", text("20000000000102001320000x0\n") + kEnd, VYX_ERR_BADFORMAT, 0, 0, 0, 0, 0, {}},
      {"fewer than 25 digits", text("2000000000010200132000\n") + kEnd, VYX_ERR_BADFORMAT, 0, 0, 0, 0, 0, {}},
      {"61 digits", text("2" + std::string(60, '0') + "\n") + kEnd, VYX_ERR_BADFORMAT, 0, 0, 0, 0, 0, {}},
      {"60 digits", text("2" + std::string(59, '0') + "\n") + kEnd, 0, 0, 0, 4, 1, 300, {}},
      {"a record length beyond the file", text("1000000000010200132000061,9999ab"), VYX_ERR_EOF, 0, 0, 0, 0, 0, {}},
      {"a record length of letters", text("1000000000010200132000061,00a2ab\n"), VYX_ERR_BADFORMAT, 0, 0, 0, 0, 0, {}},
      {"a line without its line feed", text("2000000000010200132000060"), VYX_ERR_EOF, 0, 0, 0, 0, 0, {}},
      {"skipped blocks beyond the file", text("3000000000010200132000060\n") + text("9999") + skipped, VYX_ERR_EOF, 0,
       0, 0, 0, 0, {}},
      {"nothing after a type 3 line", text("3000000000010200132000060\n") + kEnd, VYX_ERR_EOF, 0, 0, 0, 0, 0, {}},
      {"empty", Bytes{}, VYX_ERR_EOF, 0, 0, 0, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file("fixture.pda");
    spit(file, c.file);
    int32_t r = 0;
    VyxIFDoc* doc = lib.open(file, 2, kPdaMode, &r);
    EXPECT_EQ(r, c.open);
    if (r == 0) {
      EXPECT_EQ(lib.f.DocPageCount(doc), 1);
      VyxIFPage* page = nullptr;
      ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
      VyxtTagSet* tags = lib.f.PageTags(page);
      EXPECT_EQ(tagValue(tags, 256), c.width);
      EXPECT_EQ(tagValue(tags, 257), c.height);
      EXPECT_EQ(tagValue(tags, 259), c.compression);
      EXPECT_EQ(tagValue(tags, 266), c.fillOrder);
      EXPECT_EQ(tagValues(tags, 282), (std::vector<int64_t>{c.resolution, 1}));
      EXPECT_EQ(lib.readAll(page, 3), c.data);
      // Tells a proper end from a cut file: both give the bytes that are there, and just the error
      // differs.
      EXPECT_EQ(lib.f.Error(doc), c.readError);
      uint8_t more[4];
      EXPECT_EQ(lib.f.PageRead(page, more, 4), -1);
    }
    // Free has to answer 0 after a refused open too.
    EXPECT_EQ(lib.f.Free(doc), 0);
  }
}

}  // namespace
