// The JBIG library against jbigkit's pbmtojbg and jbgtopbm and ImageMagick:
// entities they write open with the tags of their header and the resolution
// their size tells, and hand out the whole file; headers out of bounds and
// short files are refused; written entities get the page's width and height
// into their header and decode to their source, also when written through
// runtojbg or ras8tojbg and filepack.
#include <cctype>
#include <filesystem>

#include "filetest.h"
#include "fmtlibtest.h"

namespace {

using namespace fmtlibtest;

constexpr int32_t kJbigMode = 0x120000;

void putBe32(Bytes& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

class JbigLibrary : public ::testing::Test {
 protected:
  FormatLibrary lib{"fmtjbig"};
  TempDir dir;
  // An entity pbmtojbg writes from a picture ImageMagick makes: `picture`
  // the size and the generator, `depth` 1 for PBM, else the PGM's bits.
  // A PBM's picture is one of black and white only (a pattern): netpbm's
  // pgmtopbm turns ImageMagick's grey map of it into the bits that
  // ImageMagick's own -monochrome writes, in a tenth of the time (its
  // quantising took two to five seconds a page).
  Bytes pbmtojbg(const std::string& picture, int depth) {
    const std::string in = dir.file(depth == 1 ? "in.pbm" : "in.pgm"), out = dir.file("in.jbg");
    const std::string make = depth == 1 ? "/usr/bin/convert " + picture + " pgm:- | pgmtopbm -threshold > " + in
                                        : "/usr/bin/convert " + picture + " -depth " + std::to_string(depth) + " " + in;
    EXPECT_EQ(run(make).first, 0) << picture;
    EXPECT_EQ(run("pbmtojbg " + in + " " + out).first, 0) << picture;
    return slurp(out);
  }
  // The answer of DocOpen for a file of these bytes.
  int32_t openAnswer(const Bytes& bytes) {
    spit(dir.file("probe.jbg"), bytes);
    int32_t r = 0;
    VyxIFDoc* doc = lib.open(dir.file("probe.jbg"), 2, kJbigMode, &r);
    EXPECT_EQ(lib.f.Free(doc), 0);
    return r;
  }
};

TEST_F(JbigLibrary, SetUpGivesTheFormatIdAndTheEntryItsKinds) {
  EXPECT_EQ(lib.id, 482);
  const OfferedFormat format = offeredFormat("FMTJBIG", 26);
  EXPECT_EQ(format.texts, std::string("JBIG Files (*.JBG)\0*.jbg\0\0", 26));
  EXPECT_EQ(format.openMode, kJbigMode);
  EXPECT_EQ(format.options, 0);
  const struct {
    int32_t code;
    const char* name;
    int32_t bits, photometric;
  } kinds[] = {{0x800000, "Binary", 1, 0}, {0x1000000, "2 bit Gray", 2, 1}, {0x2000000, "3 bit Gray", 3, 1}, {0x3000000, "4 bit Gray", 4, 1}};
  ASSERT_EQ(format.kinds.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(kinds[i].name);
    const OfferedKind& k = format.kinds[i];
    EXPECT_EQ(k.code, kinds[i].code);
    EXPECT_EQ(k.name, kinds[i].name);
    ASSERT_EQ(k.compressions.size(), 2u);
    EXPECT_EQ(k.compressions[0].code, 34661);
    EXPECT_EQ(k.compressions[0].name, "JBIG");
    EXPECT_EQ(k.compressions[1].code, 50011);
    EXPECT_EQ(k.compressions[1].name, "Enhanced JBIG");
    for (int c = 0; c < 2; ++c)
      EXPECT_EQ(k.compressions[c].tags, (TagPairs{{259, 34661}, {1687, 1}, {277, 1}, {258, kinds[i].bits},
                                                  {262, kinds[i].photometric}, {1824, 3}, {1826, c}, {1685, 1}}));
  }
  char name[64] = {};
  EXPECT_EQ(lib.f.GetName(name), 0);
  EXPECT_STREQ(name, "JBIG Files (*.JBG)");
}

TEST_F(JbigLibrary, EntitiesOfPbmtojbgOpenWithTheirTagsAndHandOutTheWholeFile) {
  const struct {
    const char* picture;
    int depth;
    uint32_t width, height;
    int64_t x, y;
  } cases[] = {
      {"-size 1728x1143 pattern:checkerboard", 1, 1728, 1143, 200, 100},
      {"-size 1728x2200 pattern:bricks", 1, 1728, 2200, 200, 200},
      {"-size 1700x1400 pattern:bricks", 1, 1700, 1400, 200, 100},
      {"-size 2550x60 pattern:gray50", 1, 2550, 60, 300, 300},
      {"-size 2000x60 pattern:gray50", 1, 2000, 60, 200, 200},
      {"-size 637x40 pattern:gray50", 1, 637, 40, 75, 75},
      {"-size 5132x20 pattern:gray50", 1, 5132, 20, 600, 600},
      {"-size 1728x1143 gradient:", 4, 1728, 1143, 200, 100},
      {"-size 850x30 gradient:", 2, 850, 30, 100, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    const Bytes file = pbmtojbg(c.picture, c.depth);
    ASSERT_GT(file.size(), 20u);
    int32_t r = 0;
    VyxIFDoc* doc = lib.open(dir.file("in.jbg"), 2, kJbigMode, &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(lib.f.DocPageCount(doc), 1);
    EXPECT_EQ(tagValue(lib.f.DocTags(doc), TAG_DOCOPENMODE), kJbigMode);
    VyxIFPage* page = nullptr;
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
    VyxtTagSet* tags = lib.f.PageTags(page);
    EXPECT_EQ(tagValue(tags, 256), c.width);
    EXPECT_EQ(tagValue(tags, 257), c.height);
    EXPECT_EQ(tagValue(tags, 258), c.depth);
    EXPECT_EQ(tagValue(tags, 262), c.depth == 1 ? 0 : 1);
    EXPECT_EQ(tagValue(tags, 277), 1);
    EXPECT_EQ(tagValue(tags, 274), 1);
    EXPECT_EQ(tagValue(tags, 259), 34661);
    EXPECT_EQ(tagValues(tags, 282), (std::vector<int64_t>{c.x, 1}));
    EXPECT_EQ(tagValues(tags, 283), (std::vector<int64_t>{c.y, 1}));
    EXPECT_EQ(lib.readAll(page, 777), file);
    EXPECT_EQ(lib.f.PageRead(page, &r, 4), -1);
    EXPECT_EQ(lib.f.Error(doc), VYX_ERR_ENDZONE);
    EXPECT_EQ(lib.f.PageReset(page), 0);
    EXPECT_EQ(lib.readAll(page), file);
    // A tag's data through PageGetData; one said to lie in the file is refused.
    VyxtItem* width = VyxtSetFind(tags, 256);
    int32_t value = 0;
    EXPECT_EQ(lib.f.PageGetData(page, width, 0, VYXT_LONG, 1, &value), 0);
    EXPECT_EQ(value, static_cast<int32_t>(c.width));
    ASSERT_EQ(VyxtItemSetFlags(width, static_cast<uint32_t>(VyxtItemFlags(width)) | VYXT_INFILE), 0);
    EXPECT_EQ(lib.f.PageGetData(page, width, 0, VYXT_LONG, 1, &value), -4433);
    EXPECT_EQ(lib.f.PageClose(page), 0);
    EXPECT_EQ(lib.f.PageOpen(doc, &page, 2, 0), VYX_ERR_PAGERANGE);
    EXPECT_EQ(lib.f.Free(doc), 0);
  }
}

TEST_F(JbigLibrary, HeadersOutOfBoundsAndShortFilesAreRefused) {
  const Bytes good = pbmtojbg("-size 64x40 pattern:gray50", 1);
  ASSERT_GT(good.size(), 20u);
  const auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
    Bytes b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  const auto be32 = [&](size_t at, uint32_t v) {
    Bytes b = good;
    putBe32(b, at, v);
    return b;
  };
  // The header that passes every check of the layout's table but is no image's.
  Bytes odd(good.size(), 0);
  odd[2] = 1;
  putBe32(odd, 4, 0x01002020);
  putBe32(odd, 8, 0x10000000);
  putBe32(odd, 12, 59394);
  const struct {
    const char* name;
    Bytes file;
    int32_t answer;
  } cases[] = {
      {"as written", good, 0},
      {"six layers, DL 0", patched(0, {0, 6}), 0},
      {"six layers, DL 6", patched(0, {6, 6}), 0},
      {"seven layers", patched(0, {0, 7}), VYX_ERR_BADFORMAT},
      {"DL above D", patched(0, {2, 1}), VYX_ERR_BADFORMAT},
      {"no planes", patched(2, {0}), VYX_ERR_BADFORMAT},
      {"eight planes", patched(2, {8}), 0},
      {"nine planes", patched(2, {9}), VYX_ERR_BADFORMAT},
      {"reserved byte", patched(3, {1}), VYX_ERR_BADFORMAT},
      {"width 16", be32(4, 16), 0},
      {"width 15", be32(4, 15), VYX_ERR_BADFORMAT},
      {"height below the stripe", be32(8, 1), VYX_ERR_BADFORMAT},
      {"MY", patched(17, {1}), VYX_ERR_BADFORMAT},
      {"width 2^24 - 1", be32(4, 0xFFFFFF), 0},
      {"width 2^24", be32(4, 0x1000000), VYX_ERR_BADFORMAT},
      {"height 2^24", be32(8, 0x1000000), VYX_ERR_BADFORMAT},
      {"the Part's header", odd, VYX_ERR_BADFORMAT},
      {"the header alone", Bytes(good.begin(), good.begin() + 20), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(openAnswer(c.file), c.answer);
  }
  for (size_t n = 0; n < 20; ++n) EXPECT_EQ(openAnswer(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n))), VYX_ERR_BADFORMAT) << n;
}

// jbgtopbm, the outside judge: it decodes the entity whole. Its picture goes
// to the standard output: given an output file, jbgtopbm removes that file
// when the entity is broken, and run as root it would remove /dev/null.
bool jbgtopbmDecodes(const std::string& file) { return run("jbgtopbm '" + file + "' > /dev/null").first == 0; }

// Entities of pbmtojbg (differential layers, several planes, comments, a
// height lowered by NEWLEN, SDRST stripe ends) hand out the whole file and
// end their data only once every stripe has ended; cut anywhere, with a
// marker segment longer than the file or with an ABORT marker, they end with
// -4415 or -4453 after what the file holds, and jbgtopbm refuses them too.
TEST_F(JbigLibrary, EntitiesThatStopEarlyNeverReadAsWhole) {
  const std::string picture = "-size 300x200 plasma:fractal -seed 3";
  const std::string pbm = dir.file("p.pbm"), pgm = dir.file("p.pgm");
  ASSERT_EQ(run("/usr/bin/convert " + picture + " -monochrome " + pbm).first, 0);
  ASSERT_EQ(run("/usr/bin/convert " + picture + " -depth 4 " + pgm).first, 0);
  const struct {
    const char* name;
    std::string options, source;
  } kinds[] = {
      {"sequential", "-q", pbm},
      {"three differential layers", "-d 3", pbm},
      {"four planes", "", pgm},
      {"a comment and stripes of 8 lines ending in SDRST", "-s 8 -r -C 'made for a test'", pbm},
      {"height lowered by NEWLEN", "-Y 260", pbm},
  };
  for (const auto& k : kinds) {
    const std::string whole = dir.file("whole.jbg");
    ASSERT_EQ(run("pbmtojbg " + k.options + " " + k.source + " " + whole).first, 0) << k.options;
    const Bytes good = slurp(whole);
    ASSERT_TRUE(jbgtopbmDecodes(whole)) << k.name;
    auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + static_cast<long>(n)); };
    // The end of the last stripe the entity needs: its last two bytes, or
    // those before a NEWLEN that lowered the height (a stripe after it is
    // more than the height needs).
    size_t lastEnd = good.size() - 2;
    for (size_t at = good.size() - 2; at > 20; --at)
      if (good[at] == 0xFF && good[at + 1] == 0x05 && good[at - 2] == 0xFF) lastEnd = at - 2;
    Bytes longComment = cut(20);  // a comment segment that claims more than the file holds
    longComment.insert(longComment.end(), {0xFF, 0x07, 0, 0, 0x10, 0});
    longComment.insert(longComment.end(), good.begin() + 20, good.end());
    Bytes aborted = cut(lastEnd);
    aborted.insert(aborted.end(), {0xFF, 0x04});
    const struct {
      const char* name;
      Bytes bytes;
      int32_t end;
    } cases[] = {
        {"whole", good, VYX_ERR_ENDZONE},
        {"the header alone", cut(20), VYX_ERR_EOF},
        {"cut at a third", cut(good.size() / 3), VYX_ERR_EOF},
        {"cut before the last stripe's end", cut(lastEnd), VYX_ERR_EOF},
        {"cut inside the last stripe's end", cut(lastEnd + 1), VYX_ERR_EOF},
        {"a comment longer than the file", longComment, VYX_ERR_EOF},
        {"aborted", aborted, VYX_ERR_BADFORMAT},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(k.name) + ": " + c.name);
      const std::string file = dir.file("damaged.jbg");
      spit(file, c.bytes);
      EXPECT_EQ(jbgtopbmDecodes(file), c.end == VYX_ERR_ENDZONE);
      int32_t r = -1;
      VyxIFDoc* doc = lib.open(file, 2, kJbigMode, &r);
      ASSERT_EQ(r, 0);
      VyxIFPage* page = nullptr;
      ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
      EXPECT_EQ(lib.readAll(page, 1000), c.bytes);
      uint8_t one = 0;
      EXPECT_EQ(lib.f.PageRead(page, &one, 1), -1);
      EXPECT_EQ(lib.f.Error(doc), c.end);
      // Read again from the start: the same end.
      EXPECT_EQ(lib.f.PageReset(page), 0);
      EXPECT_EQ(lib.readAll(page, 77), c.bytes);
      EXPECT_EQ(lib.f.Error(doc), c.end);
      EXPECT_EQ(lib.f.Free(doc), 0);
    }
  }
}

// A PBM or PGM: its kind, size, largest value and samples.
struct Pnm {
  std::string kind;
  int64_t width = 0, height = 0, maxval = 1;
  Bytes samples;
  bool operator==(const Pnm&) const = default;
};
Pnm parsePnm(const Bytes& b) {
  Pnm p;
  size_t at = 0;
  const auto token = [&] {
    while (at < b.size() && std::isspace(b[at])) ++at;
    std::string t;
    while (at < b.size() && !std::isspace(b[at])) t += static_cast<char>(b[at++]);
    return t;
  };
  p.kind = token();
  p.width = std::stoll("0" + token());
  p.height = std::stoll("0" + token());
  if (p.kind == "P5") p.maxval = std::stoll("0" + token());
  p.samples.assign(b.begin() + static_cast<std::ptrdiff_t>(std::min(at + 1, b.size())), b.end());
  return p;
}

// The PBM or PGM that jbgtopbm (binary-coded planes) makes of a file.
Pnm jbgtopbm(const std::string& file, const TempDir& dir) {
  const std::string out = dir.file("decoded.pnm");
  EXPECT_EQ(run("jbgtopbm -b " + file + " " + out).first, 0) << file;
  return parsePnm(slurp(out));
}

TEST_F(JbigLibrary, WrittenEntitiesGetThePagesWidthAndHeight) {
  const Bytes original = pbmtojbg("-size 1728x300 pattern:bricks", 1);
  const Pnm pbm = parsePnm(slurp(dir.file("in.pbm")));
  Bytes other = original;  // a header holding other numbers
  putBe32(other, 4, 2544);
  putBe32(other, 8, 99999);
  const std::string file = dir.file("out.jbg");
  for (int32_t mode : {1, 2}) {
    for (size_t cut : {size_t{0}, size_t{6}, size_t{20}, original.size() / 2}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " cut " << cut);
      std::filesystem::remove(file);
      int32_t r = 0;
      VyxIFDoc* doc = lib.open(file, 0x10002, kJbigMode, &r);
      ASSERT_EQ(r, 0);
      EXPECT_EQ(lib.f.DocPageCount(doc), 0);
      VyxIFPage* page = nullptr;
      ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, mode), 0);
      VyxtTagSet* tags = lib.f.PageTags(page);
      EXPECT_EQ(tagValue(tags, 256), 1728);  // the defaults of a new page
      EXPECT_EQ(tagValue(tags, 257), 2200);
      EXPECT_EQ(tagValues(tags, 282), (std::vector<int64_t>{200, 1}));
      ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(tags, 257), 300), 0);
      if (cut) {
        EXPECT_EQ(lib.f.PageWrite(page, other.data(), static_cast<int32_t>(cut)), static_cast<int32_t>(cut));
      }
      EXPECT_EQ(lib.f.PageWrite(page, other.data() + cut, static_cast<int32_t>(other.size() - cut)),
                static_cast<int32_t>(other.size() - cut));
      EXPECT_EQ(lib.f.PageClose(page), 0);
      EXPECT_EQ(lib.f.DocPageCount(doc), 1);
      // Opened again, the page reads its header as it now stands.
      ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
      EXPECT_EQ(tagValue(lib.f.PageTags(page), 257), 300);
      EXPECT_EQ(lib.readAll(page), original);
      EXPECT_EQ(lib.f.Free(doc), 0);
      EXPECT_EQ(slurp(file), original);
    }
  }
  EXPECT_EQ(jbgtopbm(file, dir), pbm);
  // A page written again into the file replaces the entity whole.
  const Bytes small = pbmtojbg("-size 64x40 pattern:gray50", 1);
  int32_t r = 0;
  VyxIFDoc* doc = lib.open(file, 0x10002, kJbigMode, &r);
  ASSERT_EQ(r, 0);
  VyxIFPage* page = nullptr;
  ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 1), 0);
  ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(lib.f.PageTags(page), 256), 64), 0);
  ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(lib.f.PageTags(page), 257), 40), 0);
  EXPECT_EQ(lib.f.PageWrite(page, small.data(), static_cast<int32_t>(small.size())), static_cast<int32_t>(small.size()));
  EXPECT_EQ(lib.f.Free(doc), 0);
  EXPECT_EQ(slurp(file), small);
  lib.expectCreationRules(dir.file("none.jbg"), kJbigMode);
}

// TIFF pages through the JBIG filters and filepack into JBIG files.
TEST_F(JbigLibrary, PagesThroughRuntojbgAndRas8tojbgDecodeToTheirSource) {
  using filetest::PageSpec;
  PageSpec bilevel;
  bilevel.compression = 1, bilevel.width = 200, bilevel.rows = 90, bilevel.rowsPerStrip = 30;
  PageSpec gray = bilevel;
  gray.bits = 8, gray.photometric = 1, gray.width = 120, gray.seed = 3;
  const std::string in = dir.file("in.tif"), out = dir.file("out.jbg");
  for (const bool isGray : {false, true}) {
    SCOPED_TRACE(isGray ? "ras8tojbg" : "runtojbg");
    const PageSpec& page = isGray ? gray : bilevel;
    filetest::writeTiff(in, {page});
    std::filesystem::remove(out);
    {
      filetest::Chain chain("FILEINPUT," + in + (isGray ? "|RAS8TOJBG" : "|RASTORUN|RUNTOJBG") + "|FILEPACK", false);
      ASSERT_TRUE(chain.ok()) << chain.startResult();
      ASSERT_EQ(chain.setText(1664, out), 0);
      ASSERT_EQ(chain.setLong(TAG_DOCOPENMODE, kJbigMode), 0);
      ASSERT_GE(chain.openStack(), 0);
      ASSERT_EQ(chain.page(), 0);
      chain.closeStack();
    }
    const Bytes file = slurp(out);
    ASSERT_GT(file.size(), 20u);
    EXPECT_EQ(uint32_t{file[4]} << 24 | file[5] << 16 | file[6] << 8 | file[7], page.width);
    EXPECT_EQ(uint32_t{file[8]} << 24 | file[9] << 16 | file[10] << 8 | file[11], page.rows);
    const std::vector<std::string> tiff = filetest::decoded(in);
    ASSERT_EQ(tiff.size(), 1u);
    Bytes expected(tiff[0].begin(), tiff[0].end());
    const Pnm pnm = jbgtopbm(out, dir);
    if (isGray)  // three planes, the gray values' top bits
      for (uint8_t& v : expected) v = static_cast<uint8_t>(v >> 5);
    EXPECT_EQ(pnm, (Pnm{isGray ? "P5" : "P4", page.width, page.rows, isGray ? 7 : 1, expected}));
    // ImageMagick reads the size and decodes the first (most significant)
    // plane as a bilevel picture, black for 1: the bilevel page itself, the
    // gray page's top bit.
    EXPECT_EQ(run("identify -format '%w %h' " + out).second, std::to_string(page.width) + " " + std::to_string(page.rows));
    const auto [status, gray8] = run("/usr/bin/convert " + out + " -depth 8 gray:-");
    EXPECT_EQ(status, 0);
    const Bytes pixels(gray8.begin(), gray8.end());
    ASSERT_EQ(pixels.size(), size_t{page.width} * page.rows);
    size_t wrong = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
      const size_t y = i / page.width, x = i % page.width;
      const bool black = isGray ? (expected[i] & 4) != 0 : (expected[y * ((page.width + 7) / 8) + x / 8] & (0x80 >> (x % 8))) != 0;
      wrong += (pixels[i] == 0) != black;
    }
    EXPECT_EQ(wrong, 0u);
  }
}

}  // namespace
