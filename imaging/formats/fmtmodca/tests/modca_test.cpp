// The MO:DCA library: documents written through its entries equal the field
// sequence assembled here byte by byte, with fax data libtiff coded and
// JPEG data libjpeg made; pages read back as written, JPEG pages decoded
// through jpgend32 as libjpeg decodes them; fixtures of every image kind,
// blank pages, damaged fields and truncated files.
#include <array>
#include <atomic>
#include <filesystem>
#include <thread>

#include "modcatest.h"
#include "win32/resource.h"

namespace modcatest {
namespace {

using fmtlibtest::slurp;
using fmtlibtest::spit;
using fmtlibtest::TempDir;

// Opens the document, copies the values of tag 2306 out of its tags and frees it again. The tests
// treat these values as the byte offsets at which the pages begin. A document that can't be opened
// gives an empty list, so a comparison with expected offsets fails in the calling test rather than
// crashing here.
std::vector<uint32_t> directoryOf(const std::string& file) {
  int32_t r = 0;
  VyxIFDoc* doc = openDoc(file, &r, 2);
  std::vector<uint32_t> out;
  if (!doc) return out;
  for (int64_t v : fmtlibtest::tagValues(Modca().f.DocTags(doc), 2306)) out.push_back(static_cast<uint32_t>(v));
  // A document without pages holds the single value -1 in tag 2306, seen here as 0xFFFFFFFF. That
  // list has one element but must agree with a page count of 0; otherwise the number of values is
  // the page count.
  EXPECT_EQ(Modca().f.DocPageCount(doc), static_cast<int32_t>(out.size() == 1 && out[0] == 0xFFFFFFFFu ? 0 : out.size()));
  Modca().f.Free(doc);
  return out;
}

// --- writing -------------------------------------------------------------------

TEST(ModcaLibrary, FormatEntryItsKindsAndTheirTags) {
  // One query structure is narrowed step by step: the format chosen decides the colour kinds, the
  // colour kind decides the compressions, and all three decide the tags. Each answer therefore has
  // to be stored in q before the next question is asked.
  EXPECT_EQ(Modca().id, 1020);
  int32_t list = 0;
  ASSERT_EQ(VyxtListCreate(&list), 0);
  ASSERT_EQ(VyxtListFill(list, "FMTMODCA"), 1);
  VyxtQuery q{};
  q.list = list;
  char text[64] = {};
  int32_t value = 0;
  ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_SAVE, 0, text, &value), 0);
  // The filter text is two zero-ended strings closed by one more zero: 20 characters and a zero, 5
  // characters and a zero, then the last zero, 28 bytes in all. The length is given explicitly
  // because a plain string comparison would stop after the first part.
  EXPECT_EQ(std::string(text, 28), std::string("MO:DCA Files (*.MDA)\0*.mda\0", 28));
  EXPECT_EQ(value, kModcaMode);
  q.format = kModcaMode;
  using Pairs = std::vector<std::pair<int32_t, int32_t>>;
  // The compressions stand in the order in which the entries must be offered, so binary lists
  // Group 4 (4) before none (1). JPEG (6) is offered for the 8-bit and 24-bit kinds only.
  const struct {
    int32_t code;
    const char* name;
    std::vector<int32_t> compressions;
    int32_t spp, bps;
  } kinds[] = {{0x800000, "Binary", {4, 1}, 1, 1},
               {0x3000000, "4 bit Gray", {1}, 1, 4},
               {0x7000000, "8 bit Gray", {1, 6}, 1, 8},
               {0x7300000, "24 bit Color", {1, 6}, 3, 8}};
  int16_t n = 0;
  ASSERT_EQ(VyxtKindCount(&q, VYXT_KIND_COLOUR, &n), 0);
  ASSERT_EQ(n, 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(kinds[i].name);
    ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_COLOUR, i, text, &value), 0);
    EXPECT_STREQ(text, kinds[i].name);
    EXPECT_EQ(value, kinds[i].code);
    q.colour = value;
    ASSERT_EQ(VyxtKindCount(&q, VYXT_KIND_COMPRESSION, &n), 0);
    ASSERT_EQ(n, static_cast<int16_t>(kinds[i].compressions.size()));
    for (int k = 0; k < n; ++k) {
      ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_COMPRESSION, k, text, &value), 0);
      EXPECT_EQ(value, kinds[i].compressions[k]);
      EXPECT_STREQ(text, value == 1 ? "None" : value == 4 ? "CCITT Group 4" : "JPEG");
      q.compression = value;
      VyxTagList tags{};
      // For this kind of question the text argument carries a pointer to a tag list instead of a
      // character buffer, hence the cast.
      ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_APPLY, 0, reinterpret_cast<char*>(&tags), &value), 0);
      Pairs got;
      for (int32_t j = 0; j < tags.count; ++j) got.emplace_back(tags.pairs[j].tag, tags.pairs[j].value);
      // Three samples give 120 under JPEG and 2 otherwise; one-bit pages give 0 and both gray
      // kinds give 1. For example, 24 bit Color with compression 6 expects 120, and with
      // compression 1 it expects 2.
      const int32_t photometric = kinds[i].spp == 3 ? (q.compression == 6 ? 120 : 2) : kinds[i].bps == 1 ? 0 : 1;
      Pairs expected = {{259, q.compression}, {1687, 1}, {1688, 1}, {1685, 1},
                        {277, kinds[i].spp}, {258, kinds[i].bps}, {262, photometric}};
      if (kinds[i].spp == 3) expected.emplace_back(284, 1);
      // Comparing the vectors checks the order of the pairs as well as their values; tag 284 comes
      // last and is present for three samples only.
      EXPECT_EQ(got, expected);
    }
  }
  EXPECT_EQ(VyxtListFree(list), 0);
  char name[64] = {};
  EXPECT_EQ(Modca().f.GetName(name), 0);
  EXPECT_STREQ(name, "MO:DCA Files (*.MDA)");
  // The string numbered 15004 belongs to the error -15004 that writing a page of width 65536
  // leaves in the document.
  EXPECT_GT(LoadStringA(Modca().module, 15004, name, sizeof name), 0);
  EXPECT_STREQ(name, "The image is too wide for MO:DCA.");
}

// The expected file is put together from the same page descriptions, and its length is noted
// before each page is added. Those two lengths are what the directory must hold, so the test ties
// the bytes of the file to the offsets reported when it is opened again.
TEST(ModcaWrite, TwoGroup4PagesAreTheFieldSequenceAndReopenWithTwoEntries) {
  TempDir dir;
  const std::string file = dir.file("two.mda");
  PageSpec a, b;
  a.width = 1728, a.height = 300;
  const Bytes pixelsA = bilevel(a.width, a.height, 1);
  a.data = faxEncode(pixelsA, a.width, a.height, 4);
  b.width = 613, b.height = 77, b.xn = 200, b.yn = 200, b.fillOrder = 2;
  const Bytes pixelsB = bilevel(b.width, b.height, 2);
  b.data = faxEncode(pixelsB, b.width, b.height, 4);
  // Guards the test data itself: if the coded page came out at 12,288 bytes or fewer, the
  // splitting of a page over several data fields might no longer be exercised.
  ASSERT_GT(a.data.size(), 3 * 4096u);  // more than one image data field
  writePages(file, {a, b});

  Bytes expected = beginDocument();
  const size_t firstPage = expected.size();
  add(expected, writtenPage(a));
  const size_t secondPage = expected.size();
  add(expected, writtenPage(b));
  add(expected, endDocument());
  EXPECT_TRUE(slurp(file) == expected);
  EXPECT_EQ(directoryOf(file), (std::vector<uint32_t>{static_cast<uint32_t>(firstPage),
                                                      static_cast<uint32_t>(secondPage)}));

  const ReadPage ra = readPage(file, 1), rb = readPage(file, 2);
  EXPECT_EQ(ra.compression, 4);
  EXPECT_EQ(ra.width, 1728);
  EXPECT_EQ(ra.height, 300);
  EXPECT_EQ(ra.fillOrder, 1);
  EXPECT_EQ(ra.xres, (std::vector<int64_t>{300, 1}));
  EXPECT_EQ(ra.error, VYX_ERR_ENDZONE);
  // Group 4 data is handed out as stored, not decoded, so it must equal the bytes given to the
  // writer. Decoding it with libtiff then shows that these bytes still make the source's pixels.
  EXPECT_TRUE(ra.data == a.data);
  EXPECT_TRUE(faxDecode(ra.data, a.width, a.height, 4) == pixelsA);
  // The second page was described with fill order 2, which has to survive the round trip while the
  // data bytes come back unchanged.
  EXPECT_EQ(rb.fillOrder, 2);
  EXPECT_EQ(rb.yres, (std::vector<int64_t>{200, 1}));
  EXPECT_TRUE(rb.data == b.data);

  // A page added later goes where the end-document field stood, which then
  // ends the file again.
  PageSpec c = b;
  // Only the declared fill order changes; the coded bytes are still those of the second page.
  c.fillOrder = 1;
  writePages(file, {c});
  // The end-document field is 8 bytes long and is the last thing in the file. Taking it off gives
  // the position where the new page begins, and the earlier pages keep their bytes and so their
  // offsets.
  Bytes three(expected.begin(), expected.end() - 8);
  add(three, writtenPage(c));
  add(three, endDocument());
  EXPECT_TRUE(slurp(file) == three);
  EXPECT_EQ(directoryOf(file).size(), 3u);
}

TEST(ModcaWrite, GrayAndColourPagesCarryTheirIdeFieldsAndReadBackAsWritten) {
  struct Case {
    const char* name;
    int bits, samples, photometric;
    int64_t readPhotometric;
  };
  const Case cases[] = {{"4-bit gray", 4, 1, 1, 1}, {"8-bit gray", 8, 1, 1, 1}, {"24-bit", 8, 3, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.file("page.mda");
    PageSpec p;
    p.width = 101, p.height = 57, p.bits = c.bits, p.samples = c.samples, p.compression = 1;
    p.photometric = c.photometric;
    // Lines are padded to whole bytes before they are multiplied by the height: 101 pixels of 4
    // bits are 404 bits, so 51 bytes a line and 2,907 for 57 lines.
    p.data = samples(static_cast<size_t>((p.width * c.bits * c.samples + 7) / 8 * p.height), 3);
    writePages(file, {p});
    Bytes expected = beginDocument();
    add(expected, writtenPage(p));
    add(expected, endDocument());
    EXPECT_TRUE(slurp(file) == expected);
    // Reading 777 bytes at a time fits none of the line lengths here (51, 101 and 303 bytes), so
    // the pieces handed out end in the middle of lines.
    const ReadPage r = readPage(file, 1, 777);
    EXPECT_EQ(r.compression, 1);
    EXPECT_EQ(r.bits, c.bits);
    EXPECT_EQ(r.samples, c.samples);
    EXPECT_EQ(r.photometric, c.readPhotometric);
    EXPECT_TRUE(r.data == p.data);
  }
  // The gray structure is as long as its length says: 8 bytes, the size and
  // two zero sizes.
  PageSpec gray;
  // No pixel data is needed, because this page is only assembled in memory to look at its header
  // bytes and is not written to a file.
  gray.width = gray.height = 1, gray.bits = 8, gray.compression = 1;
  const Bytes page = writtenPage(gray);
  const Bytes ide = {0x96, 0x01, 0x08, 0x9B, 0x08, 0x00, 0x12, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00};
  EXPECT_NE(std::search(page.begin(), page.end(), ide.begin(), ide.end()), page.end());
}

TEST(ModcaWrite, ResolutionsInPixelsPerTenInches) {
  struct Case {
    uint32_t n, d;
    uint32_t ppt;
  };
  // The quotient is rounded to whole dots per inch first and multiplied by ten afterwards: 2001/10
  // is 200.1, becomes 200 and is stored as 2000, while 401/2 is 200.5, becomes 201 and is stored
  // as 2010. A zero numerator or denominator, or a quotient that rounds to 0 such as 1/3, falls
  // back to 300 dots per inch, stored as 3000.
  const Case cases[] = {{300, 1, 3000}, {0, 1, 3000}, {300, 0, 3000}, {200, 1, 2000},
                        {2001, 10, 2000}, {1, 3, 3000}, {401, 2, 2010}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + "/" + std::to_string(c.d));
    TempDir dir;
    const std::string file = dir.file("res.mda");
    PageSpec p;
    p.width = 40, p.height = 3, p.compression = 1, p.xn = c.n, p.xd = c.d, p.yn = c.n, p.yd = c.d;
    p.data = Bytes(15, 0);
    writePages(file, {p});
    const Bytes bytes = slurp(file);
    // The leading zero is the unit base for ten inches; the horizontal and vertical values follow
    // it, 16 bits each.
    Bytes idd = {0x00};
    add16(idd, c.ppt);
    add16(idd, c.ppt);
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), idd.begin(), idd.end()), bytes.end());
    Bytes expected = beginDocument();
    add(expected, writtenPage(p));
    add(expected, endDocument());
    EXPECT_TRUE(bytes == expected);
    EXPECT_EQ(readPage(file, 1).xres, (std::vector<int64_t>{c.ppt / 10, 1}));
  }
}

// Covers what the writer must turn down, and that turning it down costs nothing already on disk.
// The file's bytes are kept before the first attempt and compared again after each failed page.
TEST(ModcaWrite, RefusalsLeaveTheFileAsItWas) {
  TempDir dir;
  VyxIFFuncs& f = Modca().f;
  // A created document closed without pages leaves no file.
  const std::string none = dir.file("none.mda");
  int32_t r = 0;
  VyxIFDoc* doc = openDoc(none, &r);
  ASSERT_NE(doc, nullptr);
  // Opening creates the file at once, and closing without a page removes it. The document
  // structure outlives the close and still has to be freed.
  EXPECT_TRUE(std::filesystem::exists(none));
  EXPECT_EQ(fmtlibtest::tagValues(f.DocTags(doc), 2306), (std::vector<int64_t>{-1}));
  EXPECT_EQ(f.DocPageCount(doc), 0);
  EXPECT_EQ(fmtlibtest::tagValue(f.DocTags(doc), 2311), kModcaMode);
  EXPECT_EQ(fmtlibtest::tagValue(f.DocTags(doc), 2308), 0x4D4D);
  EXPECT_EQ(f.DocClose(doc), 0);
  EXPECT_FALSE(std::filesystem::exists(none));
  f.Free(doc);
  Modca().expectCreationRules(dir.file("missing.mda"), kModcaMode);

  const std::string file = dir.file("one.mda");
  PageSpec p;
  p.width = 64, p.height = 2, p.compression = 1, p.data = Bytes(16, 0x5A);
  writePages(file, {p});
  const Bytes before = slurp(file);
  doc = openDoc(file, &r);
  ASSERT_NE(doc, nullptr);
  // Pages can't be moved or deleted, nor can an existing page be opened for writing or replaced.
  // The loop further down shows what is allowed: page 2 of this one-page document, directly after
  // the last.
  EXPECT_EQ(f.DocPageMove(doc, 1, 1, 2), VYX_ERR_NOFUNCTION);
  EXPECT_EQ(f.DocPageDelete(doc, 1, 1), VYX_ERR_NOFUNCTION);
  VyxIFPage* page = nullptr;
  EXPECT_EQ(f.PageOpen(doc, &page, 1, 1), VYX_ERR_NOFUNCTION);  // page 1 exists
  EXPECT_EQ(f.PageOpen(doc, &page, 1, 2), VYX_ERR_NOFUNCTION);
  int32_t complete = 0;
  // The document has one page, yet asking about page 5 also answers 1 and reports it complete.
  EXPECT_EQ(f.DocPageCheck(doc, 5, &complete), 1);
  EXPECT_EQ(complete, 1);
  // Sizes beyond 16 bits and kinds MO:DCA pages do not hold.
  struct Bad {
    int width, height, compression, samples;
    int32_t error;
  };
  // 65536 is the first size that no longer fits into 16 bits, and width and height have errors of
  // their own. The other two cases have a valid size but use compression 5 or four samples.
  const Bad bad[] = {{65536, 10, 1, 1, -15004}, {10, 65536, 1, 1, -15005}, {10, 10, 5, 1, VYX_ERR_UNSUPPORTED},
                     {10, 10, 1, 4, VYX_ERR_UNSUPPORTED}};
  for (const Bad& b : bad) {
    // Opening the new page succeeds even for a bad description, because its tags are only set
    // afterwards. The refusal comes with the first write, which answers a plain -1; the reason has
    // to be fetched from the document.
    ASSERT_EQ(f.PageOpen(doc, &page, 2, 1), 0);
    PageSpec s;
    s.width = b.width, s.height = b.height, s.compression = b.compression, s.samples = b.samples;
    s.bits = b.samples == 1 ? 1 : 8;
    describe(f.PageTags(page), s);
    const uint8_t data[4] = {};
    EXPECT_EQ(f.PageWrite(page, data, 4), -1);
    EXPECT_EQ(f.Error(doc), b.error);
    f.PageClose(page);
    f.DocClose(doc);
    f.Free(doc);
    EXPECT_TRUE(slurp(file) == before);
    // Each case starts from a newly opened document, so an error left by the previous case can't
    // be mistaken for its own.
    doc = openDoc(file, &r);
    ASSERT_NE(doc, nullptr);
  }
  f.Free(doc);
}

// --- reading fixtures ----------------------------------------------------------

TEST(ModcaRead, ImageKindsOfTheEncodingAndDataFields) {
  const int w = 203, h = 31;
  const Bytes pixels = bilevel(w, h, 9);
  const Bytes g3 = faxEncode(pixels, w, h, 3);
  const Bytes g3x2 = faxEncode(pixels, w, h, 3, oracle::kT4TwoD);
  // These 200 bytes are far fewer than the page size calls for: 203 x 31 pixels of 24 bits would
  // take 18,879. The cases using them pass only if the stored bytes are handed out without being
  // decoded or measured against the page.
  const Bytes raw = samples(200, 4);
  struct Case {
    const char* name;
    Bytes head;
    Bytes data;
    int64_t compression, fillOrder, bits, samples, photometric;
  };
  auto withIde = [&](Bytes head, std::initializer_list<uint8_t> ide) {
    add(head, ide);
    return head;
  };
  // The first byte of each list selects the compression, and a third byte of 1 gives fill order 2;
  // if it is absent the order is 1. With an IDE structure, the flag 0x80 turns gray from
  // photometric 1 to 0, and a structure that ends after its first size is still accepted. The last
  // case has sizes of 4, 8 and 4 bits, 16 together, but is reported as three samples of 8 bits.
  const Case cases[] = {
      {"Group 3, one-dimensional", imageHead(w, h, {0x80, 0x01}, 1), g3, 3, 1, 1, 1, 0},
      {"Group 3, two-dimensional", imageHead(w, h, {0x81, 0x01}, 1), g3x2, 3, 1, 1, 1, 0},
      {"MMR", imageHead(w, h, {0x01, 0x01}, 1), raw, 50008, 1, 1, 1, 0},
      {"bit order 1", imageHead(w, h, {0x82, 0x01, 0x01}, 1), raw, 4, 2, 1, 1, 0},
      {"bit order without its byte", imageHead(w, h, {0x82, 0x01}, 1), raw, 4, 1, 1, 1, 0},
      {"24 bits by IDE size", imageHead(w, h, {0x03, 0x01}, 24), raw, 1, 1, 8, 3, 2},
      {"gray, structure cut short", withIde(imageHead(w, h, {0x03, 0x01}, 8), {0x9B, 0x06, 0, 0x12, 0, 0, 0, 8}), raw,
       1, 1, 8, 1, 1},
      {"gray, subtractive", withIde(imageHead(w, h, {0x03, 0x01}, 4), {0x9B, 0x08, 0x80, 0x12, 0, 0, 0, 4, 0, 0}), raw,
       1, 1, 4, 1, 0},
      {"colour by structure", withIde(imageHead(w, h, {0x03, 0x01}, 16), {0x9B, 0x08, 0, 0x01, 0, 0, 0, 4, 8, 4}),
       raw, 1, 1, 8, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.file("kind.mda");
    // The data split over two fields.
    const size_t half = c.data.size() / 2;
    Bytes fields = imageData(Bytes(c.data.begin(), c.data.begin() + static_cast<std::ptrdiff_t>(half)));
    add(fields, imageData(Bytes(c.data.begin() + static_cast<std::ptrdiff_t>(half), c.data.end())));
    spit(file, document(imagePage(imageDescriptor(w, h), c.head, fields)));
    const ReadPage r = readPage(file, 1, 50);
    ASSERT_EQ(r.open, 0);
    EXPECT_EQ(r.compression, c.compression);
    EXPECT_EQ(r.fillOrder, c.fillOrder);
    EXPECT_EQ(r.bits, c.bits);
    EXPECT_EQ(r.samples, c.samples);
    EXPECT_EQ(r.photometric, c.photometric);
    EXPECT_EQ(r.width, w);
    EXPECT_TRUE(r.data == c.data);
    EXPECT_EQ(r.error, VYX_ERR_ENDZONE);
  }
  // libtiff's decoder reads the Group 3 data handed out.
  TempDir dir;
  spit(dir.file("g3.mda"), document(imagePage(imageDescriptor(w, h), imageHead(w, h, {0x80, 0x01}, 1), imageData(g3))));
  EXPECT_TRUE(faxDecode(readPage(dir.file("g3.mda"), 1).data, w, h, 3) == pixels);
}

TEST(ModcaRead, UnitBasesOfDescriptors) {
  struct Case {
    uint8_t base;
    uint32_t units;
    int64_t dpi;
  };
  // Base 0 counts units per ten inches, base 1 per ten centimetres, and the result is cut off
  // rather than rounded: 1181 x 2.54 / 10 is 299.97 and gives 299, and 787 gives 199.9 and so 199.
  const Case cases[] = {{0, 3000, 300}, {1, 1181, 299}, {1, 787, 199}, {0, 2000, 200}};
  for (const Case& c : cases) {
    TempDir dir;
    spit(dir.file("u.mda"), document(imagePage(imageDescriptor(16, 2, c.base, c.units),
                                                 Bytes{0x95, 0x02, 0x03, 0x01, 0x96, 0x01, 0x01}, imageData(Bytes(4, 1)))));
    const ReadPage r = readPage(dir.file("u.mda"), 1);
    EXPECT_EQ(r.xres, (std::vector<int64_t>{c.dpi, 1})) << c.units;
    EXPECT_EQ(r.yres, (std::vector<int64_t>{c.dpi, 1})) << c.units;
  }
}

TEST(ModcaRead, PagesWithoutImageAreBlank) {
  TempDir dir;
  // Text only, on a page of 850 x 30 units at 100 dpi (ten-inch base, 1000).
  Bytes text = sf(0xAF, 0xA8);
  add(text, pageDescriptor(0, 1000, 850, 30));
  add(text, sf(0x9B, 0xA8));
  add(text, sf(0x9B, 0xEE, {0x2B, 0xD3, 0x04, 0xDA, 'A', 'B'}));
  add(text, sf(0x9B, 0xA9));
  add(text, sf(0xAF, 0xA9));
  // An image inside an overlay is not the page's.
  Bytes overlay = sf(0xAF, 0xA8);
  add(overlay, sf(0xDF, 0xA8, Bytes(8, 0x40)));
  add(overlay, sf(0xFB, 0xA8));
  // Had this image been taken for the page's own, the page would come out 8 pixels wide and its
  // data would not be blank.
  add(overlay, sf(0xFB, 0xEE, imageHead(8, 8, {0x03, 0x01}, 1)));
  add(overlay, imageData(Bytes(8, 0xFF)));
  add(overlay, sf(0xFB, 0xA9));
  add(overlay, sf(0xDF, 0xA9));
  add(overlay, sf(0xAF, 0xA9));
  Bytes pages = text;
  add(pages, overlay);
  spit(dir.file("blank.mda"), document(pages));
  const ReadPage r = readPage(dir.file("blank.mda"), 1, 1000);
  ASSERT_EQ(r.open, 0);
  EXPECT_EQ(r.width, 850);
  EXPECT_EQ(r.height, 30);
  EXPECT_EQ(r.compression, 1);
  EXPECT_EQ(r.bits, 1);
  EXPECT_EQ(r.samples, 1);
  EXPECT_EQ(r.xres, (std::vector<int64_t>{100, 1}));
  EXPECT_EQ(r.data, Bytes(107 * 30, 0));  // (850 + 7) / 8 bytes a line
  EXPECT_EQ(r.error, VYX_ERR_ENDZONE);
  // A document without an end-document field is only read: it stays as it is.
  const Bytes both = slurp(dir.file("blank.mda"));
  const Bytes noEnd(both.begin(), both.end() - 8);
  spit(dir.file("noend.mda"), noEnd);
  EXPECT_EQ(readPage(dir.file("noend.mda"), 1).data.size(), 107u * 30);
  EXPECT_TRUE(slurp(dir.file("noend.mda")) == noEnd);
  // The overlay page carries no page descriptor, so its size comes from the reader's defaults: 848
  // x 1100 pixels at 100 dots per inch, which makes 106 bytes a line.
  const ReadPage o = readPage(dir.file("blank.mda"), 2, 1000);
  EXPECT_EQ(o.width, 848);
  EXPECT_EQ(o.height, 1100);
  EXPECT_EQ(o.xres, (std::vector<int64_t>{100, 1}));
  EXPECT_EQ(o.data.size(), 106u * 1100);
}

TEST(ModcaRead, ExtensionAndPaddingAroundTheData) {
  TempDir dir;
  const Bytes data = samples(50, 8);
  Bytes inner = {0xFE, 0x92};
  add16(inner, 50);
  add(inner, data);
  // An extension of 5 bytes (its length byte included) and 3 pad bytes.
  Bytes padded = {0x05, 0xEE, 0xEE, 0xEE, 0xEE};
  add(padded, inner);
  // The last byte is the pad count and includes itself, so 3 covers both 0xAA bytes and the count.
  add(padded, {0xAA, 0xAA, 0x03});
  // Padding counted in 16 bits: 0x0004 then 0.
  Bytes wide = inner;
  add(wide, {0xAA, 0x00, 0x04, 0x00});
  // The flag 0x80 announces an extension in front of the data and 0x08 padding behind it. The
  // first field has both, the second only padding.
  Bytes fields = sf(0xFB, 0xEE, padded, 0x88);
  add(fields, sf(0xFB, 0xEE, wide, 0x08));
  spit(dir.file("pad.mda"),
       document(imagePage(imageDescriptor(400, 2), Bytes{0x95, 0x02, 0x03, 0x01, 0x96, 0x01, 0x01}, fields)));
  Bytes both = data;
  add(both, data);
  // 400 x 2 pixels take 100 bytes, exactly the two runs of 50. Reading 7 bytes at a time crosses
  // from one field into the next inside a piece, where any extension or pad byte left in would
  // show.
  EXPECT_TRUE(readPage(dir.file("pad.mda"), 1, 7).data == both);
}

TEST(ModcaRead, DamagedFieldsAnswerTheirErrors) {
  const Bytes head = {0x95, 0x02, 0x03, 0x01, 0x96, 0x01, 0x01};
  const Bytes goodData = imageData(Bytes(40, 3));
  // Wraps a head and data fields into an otherwise valid document, so the damaged part is the sole
  // cause of the error. Passing false for closed is used for the page whose end is met early.
  auto page = [&](const Bytes& h, const Bytes& fields, bool closed = true) {
    return document(imagePage(imageDescriptor(160, 2), h, fields, closed));
  };
  auto withHead = [&](std::initializer_list<uint8_t> more) {
    Bytes h = head;
    add(h, more);
    return h;
  };
  Bytes badClass = goodData;
  // A structured field starts with a two-byte length, then the class byte 0xD3, the type and the
  // category. The copies spoil index 2, index 4 and the length in turn; a length of 7 is less than
  // the 8 bytes of the field's own introducer.
  badClass[2] = 0xD4;
  Bytes badCategory = goodData;
  badCategory[4] = 0x12;
  Bytes shortLength = goodData;
  shortLength[0] = 0, shortLength[1] = 7;
  Bytes overlong = sf(0xFB, 0xEE, Bytes(33000, 0));
  // Each of these declares more than is there: an extension of 9 bytes in 5 bytes of data, a pad
  // count of 9 in 5 bytes, and a self-defining field of 0x30 (48) bytes with 3 present.
  Bytes bigExtension = sf(0xFB, 0xEE, {0x09, 0xFE, 0x92, 0x00, 0x00}, 0x80);
  Bytes bigPad = sf(0xFB, 0xEE, {0xFE, 0x92, 0x00, 0x00, 0x09}, 0x08);
  Bytes pastField = sf(0xFB, 0xEE, {0xFE, 0x92, 0x00, 0x30, 1, 2, 3});
  struct Case {
    const char* name;
    Bytes file;
    int32_t error;  // the first error met: opening the document or the page, or reading
  };
  const Case cases[] = {
      {"band image", page(withHead({0x98, 0x01, 0x00}), goodData), -4457},
      {"band data", page(head, sf(0xFB, 0xEE, {0xFE, 0x9C, 0x00, 0x01, 0x00})), -4457},
      {"compression 0x42", page({0x95, 0x02, 0x42, 0x01}, goodData), VYX_ERR_UNSUPPORTED},
      {"end page met early", page(head, goodData, false), -4521},
      {"class byte", page(head, badClass), VYX_ERR_BADFORMAT},
      {"category", page(head, badCategory), VYX_ERR_BADFORMAT},
      {"length below 8", page(head, shortLength), VYX_ERR_BADFORMAT},
      {"data above the work buffer", page(head, overlong), -4454},
      {"extension longer than the data", page(head, bigExtension), VYX_ERR_BADFORMAT},
      {"pad count above the data", page(head, bigPad), VYX_ERR_BADFORMAT},
      {"self-defining field past its field", page(head, pastField), VYX_ERR_BADFORMAT},
      {"head field past its field", page({0x95, 0x09, 0x03, 0x01}, goodData), VYX_ERR_BADFORMAT},
      {"intact", page(head, goodData), VYX_ERR_ENDZONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    spit(dir.file("bad.mda"), c.file);
    const ReadPage r = readPage(dir.file("bad.mda"), 1, 16);
    // Some damage is already noticed on opening, some only while data is read; whichever comes
    // first counts. The intact page runs through the same path and must finish with the ordinary
    // end of data, which shows that the surrounding document is not what fails.
    EXPECT_EQ(r.open < 0 ? r.open : r.error, c.error);
  }
}

TEST(ModcaRead, TruncatedFilesFailWithinTheirBytes) {
  TempDir dir;
  PageSpec p;
  p.width = 300, p.height = 40, p.compression = 1, p.data = samples(38 * 40, 5);
  const std::string whole = dir.file("whole.mda");
  writePages(whole, {p});
  const Bytes bytes = slurp(whole);
  const std::string cut = dir.file("cut.mda");
  // Every length is tried up to 200 bytes, where the headers lie, and after that every 37th to
  // keep the number of files down.
  for (size_t n = 0; n < bytes.size(); n += n < 200 ? 1 : 37) {
    SCOPED_TRACE(n);
    spit(cut, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
    const ReadPage r = readPage(cut, 1, 500);
    const int32_t error = r.open < 0 ? r.open : r.error;
    if (n < 16) {
      EXPECT_EQ(error, VYX_ERR_BADFORMAT);
    } else if (n < beginDocument().size()) {
      EXPECT_EQ(error, -4454);  // the begin-document field runs past the end
    } else {
      // The cut decides which error appears, so several are allowed, but VYX_ERR_ENDZONE is not
      // among them: a shortened file must not look like one read to its end. Nor may more data
      // come out than was written.
      EXPECT_TRUE(error == -4454 || error == VYX_ERR_SEEK || error == -4457 || error == -4521) << error;
      EXPECT_LE(r.data.size(), p.data.size());
    }
  }
}

// --- JPEG through jpgend32 -------------------------------------------------------

int worstDifference(const Bytes& a, const Bytes& b) {
  // 256 is more than two bytes can differ by, so data of unequal length fails whatever limit the
  // caller sets.
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// Pages are stored as JPEG streams but read back as uncompressed samples: the reader reports
// compression 1, although the pages were described with 6.
TEST(ModcaJpeg, PagesDecodeThroughJpgend32AsLibjpegDecodes) {
  TempDir dir;
  const std::string file = dir.file("jpeg.mda");
  const int w = 131, h = 90;
  PageSpec gray;
  gray.width = w, gray.height = h, gray.bits = 8, gray.compression = 6, gray.photometric = 1;
  gray.data = jpegEncode(samples(static_cast<size_t>(w * h), 1), w, h, 1, JpegColour::Grey);
  PageSpec colour = gray;
  colour.samples = 3, colour.photometric = 2;
  colour.data = jpegEncode(samples(static_cast<size_t>(w * h * 3), 2), w, h, 3, JpegColour::YCbCr);
  writePages(file, {gray, colour});
  Bytes expected = beginDocument();
  add(expected, writtenPage(gray));
  add(expected, writtenPage(colour));
  add(expected, endDocument());
  EXPECT_TRUE(slurp(file) == expected);

  // 100 bytes is less than one line of either page (131 and 393 bytes), and 70,000 is more than
  // the whole colour page of 35,370, so both many partial reads and a single large one are
  // covered.
  for (int32_t piece : {100, 70000}) {
    SCOPED_TRACE(piece);
    const ReadPage g = readPage(file, 1, piece);
    EXPECT_EQ(g.compression, 1);
    EXPECT_EQ(g.bits, 8);
    EXPECT_EQ(g.samples, 1);
    EXPECT_EQ(g.photometric, 1);
    EXPECT_TRUE(g.data == jpegDecode(gray.data, JpegColour::Grey));
    EXPECT_EQ(g.error, VYX_ERR_ENDZONE);
    const ReadPage c = readPage(file, 2, piece);
    EXPECT_EQ(c.compression, 1);
    EXPECT_EQ(c.samples, 3);
    EXPECT_EQ(c.photometric, 2);
    // Gray has to match exactly, but colour passes through a conversion from YCbCr whose rounding
    // may differ by one step per sample.
    EXPECT_LE(worstDifference(c.data, jpegDecode(colour.data, JpegColour::Rgb)), 1);
    EXPECT_EQ(c.error, VYX_ERR_ENDZONE);
  }
}

TEST(ModcaJpeg, StoredRedGreenBlueAndFaults) {
  const int w = 64, h = 24;
  const Bytes rgb = jpegEncode(samples(static_cast<size_t>(w * h * 3), 6), w, h, 3, JpegColour::Rgb);
  // The width goes into the descriptor and head separately from the stream, so a page can be made
  // to contradict the JPEG data it carries. The format byte tells how the components are to be
  // read: 0x01 as red, green and blue, 0x12 as YCbCr.
  auto jpegPage = [&](int width, const Bytes& stream, uint8_t format) {
    Bytes head = imageHead(width, h, {0x83, 0x01}, 24);
    add(head, {0x9B, 0x08, 0x00, format, 0, 0, 0, 8, 8, 8});
    // The stream in fields of 1,000 bytes.
    Bytes fields;
    for (size_t at = 0; at < stream.size(); at += 1000)
      add(fields, imageData(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                  stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + 1000)))));
    return document(imagePage(imageDescriptor(width, h), head, fields));
  };
  TempDir dir;
  // IDE format 1: the components are red, green, blue as stored.
  spit(dir.file("rgb.mda"), jpegPage(w, rgb, 0x01));
  const ReadPage r = readPage(dir.file("rgb.mda"), 1, 333);
  EXPECT_EQ(r.compression, 1);
  EXPECT_TRUE(r.data == jpegDecode(rgb, JpegColour::Rgb));

  // Lines above 8,180 bytes; a stream cut short; a stream whose size is not
  // the page's.
  const int wide = 2800;
  // A line of 2,800 pixels takes 8,400 bytes decoded, above the limit of 8,180. The stream itself
  // is intact, so the line length alone causes the error.
  const Bytes wideStream = jpegEncode(samples(static_cast<size_t>(wide * h * 3), 6), wide, h, 3, JpegColour::YCbCr);
  const Bytes cut(rgb.begin(), rgb.begin() + static_cast<std::ptrdiff_t>(rgb.size() / 2));
  struct Case {
    const char* name;
    Bytes file;
    int32_t error;
  };
  // The too-wide page has an error of its own, while a stream cut in half, a page of 65 pixels
  // over a stream of 64, and bytes that are no JPEG at all share the unsupported one.
  const Case cases[] = {{"wide", jpegPage(wide, wideStream, 0x12), -4610},
                        {"cut", jpegPage(w, cut, 0x01), VYX_ERR_UNSUPPORTED},
                        {"other width", jpegPage(w + 1, rgb, 0x01), VYX_ERR_UNSUPPORTED},
                        {"not JPEG", jpegPage(w, Bytes(300, 0x55), 0x01), VYX_ERR_UNSUPPORTED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spit(dir.file("bad.mda"), c.file);
    EXPECT_EQ(readPage(dir.file("bad.mda"), 1).error, c.error);
  }
}

// Documents made and freed on several threads at once load, count and free
// the decoder under one lock: every page read meanwhile decodes whole.
TEST(ModcaJpeg, DocumentsOnSeveralThreads) {
  TempDir dir;
  const std::string file = dir.file("t.mda");
  PageSpec p;
  p.width = 48, p.height = 16, p.bits = 8, p.compression = 6, p.photometric = 1;
  p.data = jpegEncode(samples(48 * 16, 2), 48, 16, 1, JpegColour::Grey);
  writePages(file, {p});
  const Bytes expected = jpegDecode(p.data, JpegColour::Grey);
  // The threads only count their failures, 160 reads in all, and the test checks the sum once. The
  // count is atomic because all four may add to it at the same time.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int k = 0; k < 40; ++k) {
        const ReadPage r = readPage(file, 1);
        if (r.data != expected || r.compression != 1) ++wrong;
      }
    });
  // Joining comes before the check so that the count is final, and before the test returns because
  // the threads use its local variables by reference.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace modcatest
