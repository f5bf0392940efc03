// Reading TIFF files that libtiff wrote: the page chain, the tags of each
// page and the stored strips, in both byte orders; damaged files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qorb/rttags.h"
#include "tifftest.h"
#include "win32/module.h"
#include "win32/utf.h"

using namespace tifftest;

namespace {

// Tests a TIFF reader against three kinds of input: files written by libtiff, files put together
// entry by entry, and good files damaged at chosen offsets. The first tests go through the
// manager's document and page calls; the fixture tests and those after them call the library's own
// functions through TiffLibrary. Pages are opened in mode 0, which completes and corrects tags, or
// in mode 8, which hands them out as stored. A test writes a file into a temporary folder, opens
// it, compares tags, data and error codes, and closes it; several then check that the file's bytes
// did not change.
const std::vector<PageSpec> kPages = {
    {100, 50, 16, 1, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, ORIENTATION_TOPLEFT},
    {640, 120, 40, 8, 1, COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, ORIENTATION_RIGHTTOP},
    {33, 70, 70, 8, 3, COMPRESSION_PACKBITS, PHOTOMETRIC_RGB, ORIENTATION_BOTLEFT},
};

// Writes the same three pages once in each byte order and compares each page with what the test
// asked libtiff to write. The data is compared in its stored, still compressed form, so no decoder
// takes part in the result.
TEST(TiffRead, PagesTagsAndStripsMatchLibtiffInBothByteOrders) {
  TempDir dir;
  for (const char* mode : {"wl", "wb"}) {
    SCOPED_TRACE(mode);
    const std::string file = dir.path + "/pages-" + mode + ".tif";
    // The three pages cover several strips and a single one: 50 rows at 16 a strip make 4 strips,
    // 120 at 40 make 3, and 70 at 70 make 1. The strips of a page must come out joined in order.
    writeTiff(file, kPages, mode);
    const std::vector<std::string> raw = rawPages(file);
    ASSERT_EQ(raw.size(), kPages.size());
    Manager m;
    ASSERT_EQ(m.open(file), 0);
    // The byte order mark is two equal letters, so its value is the same whichever way it is read:
    // 0x4949 for "II" from mode "wl", 0x4D4D for "MM" from "wb".
    EXPECT_EQ(tagValue(m.tags(), 2308), mode[1] == 'b' ? 0x4D4D : 0x4949);
    EXPECT_EQ(tagValue(m.tags(), 2309), 42);
    EXPECT_EQ(VyxtDocPageCount(m.doc), 3);
    // The system's orientation codes of TIFF 1, 6 and 4.
    const int64_t orientation[] = {1, 4, 7};
    for (size_t i = 0; i < kPages.size(); ++i) {
      SCOPED_TRACE(i + 1);
      const PageSpec& p = kPages[i];
      int32_t page = 0;
      ASSERT_EQ(VyxtPageOpen(m.doc, &page, static_cast<int32_t>(i + 1), 0), 0);
      VyxtTagSet* tags = VyxtPageTags(page);
      EXPECT_EQ(tagValue(tags, 256), p.width);
      EXPECT_EQ(tagValue(tags, 257), p.length);
      EXPECT_EQ(tagValue(tags, 258), p.bits);
      EXPECT_EQ(VyxtItemCount(VyxtSetFind(tags, 258)), 1) << "equal bits are kept as one value";
      EXPECT_EQ(tagValue(tags, 277), p.samples);
      EXPECT_EQ(tagValue(tags, 259), p.compression);
      EXPECT_EQ(tagValue(tags, 262), p.photometric);
      EXPECT_EQ(tagValue(tags, 278), p.rowsPerStrip);
      EXPECT_EQ(tagValue(tags, 274), orientation[i]);
      // One rational fills two values, numerator then denominator. They are compared as a quotient
      // because 200/1 and 2000/10 are the same resolution.
      uint32_t res[2] = {};
      ASSERT_EQ(VyxtItemRead(VyxtSetFind(tags, 283), 0, VYXT_RATIONAL, 1, res), 0);
      EXPECT_EQ(static_cast<double>(res[0]) / res[1], 200.0);
      EXPECT_EQ(VyxtItemFlags(VyxtSetFind(tags, 256)) & 7, 3) << "written, not changed";
      EXPECT_EQ(readPage(page), raw[i]);
      // Here res only serves as an 8-byte buffer. The manager's page read answers 0 at the end of
      // the data, while the library's own PageRead, used further down, answers -1 and leaves an
      // error code.
      EXPECT_EQ(VyxtPageRead(page, res, 8), 0) << "the end of the data";
      ASSERT_EQ(VyxtPageClose(page), 0);
    }
    int32_t beyond = 0;
    // Page numbers start at 1, so 4 is the first number past the three pages.
    EXPECT_EQ(VyxtPageOpen(m.doc, &beyond, 4, 0), VYX_ERR_PARAM);
    EXPECT_EQ(VyxtDocClose(m.doc), 0);
  }
}

// Damages one good file in its header or in its chain of IFDs. The whole chain is walked when the
// document opens, so a fault at the third page already refuses the document and not just that
// page.
TEST(TiffRead, DamagedChainsAndHeaders) {
  TempDir dir;
  const std::string good = dir.path + "/good.tif";
  writeTiff(good, kPages);
  const std::string bytes = slurp(good);
  // The layout gives, for each page, where its IFD begins (ifds) and where the 4-byte offset of
  // the following IFD is stored (nexts). Patching a nexts position redirects the chain without
  // moving other bytes.
  const Layout l = layout(bytes);
  ASSERT_EQ(l.ifds.size(), 3u);
  struct Case {
    const char* what;
    std::string bytes;
    int32_t open;
    int32_t pages;
  };
  std::string loop = bytes, beyond = bytes, toHeader = bytes, badFirst = bytes, pastEnd = bytes, magic = bytes;
  // The last page's next offset should be 0. Pointing it at the first IFD makes an endless chain,
  // which the reader has to notice instead of counting pages for ever.
  patch32(loop, l.nexts[2], l.ifds[0]);
  patch32(beyond, l.nexts[1], static_cast<uint32_t>(bytes.size()) + 100);
  // The header takes bytes 0 to 7, so no IFD can begin at 4, nor at 6 in the next line, where the
  // header's own first-IFD field at offset 4 is patched.
  patch32(toHeader, l.nexts[0], 4);
  patch32(badFirst, 4, 6);
  // An offset equal to the file's size is the smallest one that is out of range: the last byte
  // stands at size - 1.
  patch32(pastEnd, 4, static_cast<uint32_t>(bytes.size()));
  magic[2] = 41;
  std::string order = bytes;
  order[0] = order[1] = 'X';
  // The bare 8-byte header with a first-IFD offset of 0 is a document without pages. It opens with
  // success and counts 0 pages, unlike the header cut to 5 bytes, which ends in VYX_ERR_EOF.
  std::string empty = bytes.substr(0, 8);
  patch32(empty, 4, 0);
  const Case cases[] = {
      {"good", bytes, 0, 3},
      {"last IFD points back to the first", loop, VYX_ERR_BADFORMAT, 0},
      {"next IFD beyond the end", beyond, VYX_ERR_BADFORMAT, 0},
      {"next IFD inside the header", toHeader, VYX_ERR_BADFORMAT, 0},
      {"first IFD inside the header", badFirst, VYX_ERR_BADFORMAT, 0},
      {"first IFD at the end", pastEnd, VYX_ERR_BADFORMAT, 0},
      {"magic 41", magic, VYX_ERR_BADFORMAT, 0},
      {"unknown byte order", order, VYX_ERR_BADFORMAT, 0},
      {"short header", bytes.substr(0, 5), VYX_ERR_EOF, 0},
      {"no pages", empty, 0, 0},
      {"IFD cut off", bytes.substr(0, l.ifds[1] + 20), VYX_ERR_BADFORMAT, 0},
      {"cut inside the last next-IFD offset", bytes.substr(0, l.nexts[2] + 2), VYX_ERR_BADFORMAT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one file name, and spit replaces the content before each open. A fresh
    // Manager per case keeps the error of a refused document out of the next case.
    const std::string file = dir.path + "/case.tif";
    spit(file, c.bytes);
    Manager m;
    EXPECT_EQ(m.open(file), c.open);
    if (c.open == 0) {
      EXPECT_EQ(VyxtDocPageCount(m.doc), c.pages);
      EXPECT_EQ(VyxtDocClose(m.doc), 0);
    } else {
      EXPECT_EQ(VyxtDocError(m.doc), c.open);
    }
    // This also covers the file without pages: closing it must not remove or rewrite it, since the
    // document found it there and did not create it.
    EXPECT_EQ(slurp(file), c.bytes) << "reading leaves the file as it was";
  }
}

// A little-endian file of one page, built entry by entry.
std::string handMade(const std::vector<std::array<uint32_t, 4>>& entries, const std::string& data) {
  // The layout is the 8-byte header, the data from offset 8, then the IFD. An entry is {tag, type,
  // count, value}; the entries are written in the order given, so callers list them by ascending
  // tag.
  std::string out = "II*";
  out.push_back('\0');
  // Data of 300 bytes puts the IFD at 8 + 300 = 308. Callers rely on both numbers: 8 is the strip
  // offset they write into tag 273, and 308 is where a strip without a byte count has to end.
  const uint32_t ifd = 8 + static_cast<uint32_t>(data.size());
  out.append(reinterpret_cast<const char*>(&ifd), 4);
  out += data;
  const uint16_t n = static_cast<uint16_t>(entries.size());
  out.append(reinterpret_cast<const char*>(&n), 2);
  for (const auto& e : entries) {
    const uint16_t tag = static_cast<uint16_t>(e[0]), type = static_cast<uint16_t>(e[1]);
    out.append(reinterpret_cast<const char*>(&tag), 2);
    out.append(reinterpret_cast<const char*>(&type), 2);
    out.append(reinterpret_cast<const char*>(&e[2]), 4);
    // The value goes out as four little-endian bytes, so a SHORT stands in the first two and the
    // other two are zero, as TIFF wants a short value placed within its entry.
    out.append(reinterpret_cast<const char*>(&e[3]), 4);
  }
  // A next-IFD offset of 0 ends the chain after this page.
  out.append(4, '\0');
  return out;
}

// Opens pages that lack tags, first in mode 0, where the missing ones are derived, then in mode 8,
// where they stay absent. The later parts replace the file and reuse the same Manager, which is
// possible once the document has been closed.
TEST(TiffRead, CompletionsOfThePageTagsAndTheStoredForm) {
  TempDir dir;
  const std::string data(300, 'd');
  // No StripByteCounts, no samples, bits or compression; orientation 6.
  const std::string bytes = handMade({{256, 4, 1, 80}, {257, 4, 1, 30}, {262, 3, 1, 0}, {273, 4, 1, 8}, {274, 3, 1, 6}},
                                     data);
  const std::string file = dir.path + "/made.tif";
  spit(file, bytes);
  Manager m;
  ASSERT_EQ(m.open(file), 0);
  int32_t page = 0;
  ASSERT_EQ(VyxtPageOpen(m.doc, &page, 1, 0), 0);
  VyxtTagSet* tags = VyxtPageTags(page);
  EXPECT_EQ(tagValue(tags, 258), 1);
  EXPECT_EQ(tagValue(tags, 277), 1);
  EXPECT_EQ(tagValue(tags, 259), 1);
  // The stored orientation 6 is handed out as the system's code 4, the same translation as in the
  // libtiff test; mode 8 below gives back the 6.
  EXPECT_EQ(tagValue(tags, 274), 4);
  // A row is 10 bytes; 30 rows make the strip's byte count.
  EXPECT_EQ(tagValue(tags, 279), 300);
  EXPECT_EQ(readPage(page), data);
  ASSERT_EQ(VyxtPageClose(page), 0);
  // Mode 8: the tags as stored.
  ASSERT_EQ(VyxtPageOpen(m.doc, &page, 1, 8), 0);
  tags = VyxtPageTags(page);
  EXPECT_EQ(tagValue(tags, 274), 6);
  EXPECT_EQ(VyxtSetFind(tags, 277), nullptr);
  EXPECT_EQ(VyxtSetFind(tags, 279), nullptr);
  ASSERT_EQ(VyxtPageClose(page), 0);
  ASSERT_EQ(VyxtDocClose(m.doc), 0);
  EXPECT_TRUE(slurp(file) == bytes) << "pages read in either form leave the file as it was";
  // Without a row size (compression 4), the strip runs to the page's IFD.
  spit(file, handMade({{256, 4, 1, 80}, {259, 3, 1, 4}, {273, 4, 1, 8}}, data));
  ASSERT_EQ(m.open(file), 0);
  ASSERT_EQ(VyxtPageOpen(m.doc, &page, 1, 0), 0);
  EXPECT_EQ(tagValue(VyxtPageTags(page), 279), 300);
  EXPECT_EQ(readPage(page), data);
  // The page opened above is still open here; closing the document has to succeed all the same.
  ASSERT_EQ(VyxtDocClose(m.doc), 0);
  // No strips at all.
  spit(file, handMade({{256, 4, 1, 80}, {257, 4, 1, 30}}, data));
  ASSERT_EQ(m.open(file), 0);
  EXPECT_EQ(VyxtPageOpen(m.doc, &page, 1, 0), VYX_ERR_NOSTRIPS);
  EXPECT_EQ(VyxtPageOpen(m.doc, &page, 1, 8), 0) << "mode 8 does not check";
  ASSERT_EQ(VyxtDocClose(m.doc), 0);
  // Deflate with a predictor the library does not know.
  spit(file, handMade({{256, 4, 1, 80}, {259, 3, 1, 8}, {273, 4, 1, 8}, {279, 4, 1, 300}, {317, 3, 1, 3}}, data));
  ASSERT_EQ(m.open(file), 0);
  EXPECT_EQ(VyxtPageOpen(m.doc, &page, 1, 0), VYX_ERR_UNSUPPORTED);
  ASSERT_EQ(VyxtDocClose(m.doc), 0);
}

// Builds a file whose second page, in chain order, has the large IFD, although that IFD comes
// first in the file. The chain therefore leads backwards once, which is legal as long as it does
// not loop.
TEST(TiffRead, AnIfdOfManyEntriesReadsWhole) {
  // 130 entries (over 1.5 KB): more than one small read of the file takes,
  // in a file of two pages whose first IFD is small.
  TempDir dir;
  const std::string data(300, 'd');
  std::vector<std::array<uint32_t, 4>> entries = {{256, 4, 1, 80}, {257, 4, 1, 30}, {259, 3, 1, 1}, {273, 4, 1, 8},
                                                  {279, 4, 1, 300}};
  // With the five entries above this makes 130, or 130 x 12 = 1560 bytes of entries. Each private
  // tag has its own value, so an entry that was skipped or read twice would show up as a wrong
  // number.
  for (uint32_t i = 0; i < 125; ++i) entries.push_back({40000 + i, 3, 1, 1000 + i});
  std::string bytes = handMade(entries, data);
  // A first page of its own in front: the header leads to it, it to the big one.
  const uint32_t big = static_cast<uint32_t>(bytes.size() - 4 - 12 * entries.size() - 2);
  const std::string small = handMade({{256, 4, 1, 80}, {257, 4, 1, 30}, {273, 4, 1, 8}, {279, 4, 1, 300}}, data);
  const uint32_t first = static_cast<uint32_t>(bytes.size());
  // Cutting 8 + 300 bytes off the small file leaves only its IFD. Its strip offset of 8 stays
  // right, because the combined file holds the same data at the same place.
  bytes += small.substr(8 + data.size());  // its IFD, after the big one; its strip is the same data
  // Both links are patched after the IFD was appended, since the second one is written into the
  // last 4 bytes of the finished file. The large IFD keeps its next offset of 0 and so ends the
  // chain.
  std::memcpy(&bytes[4], &first, 4);
  std::memcpy(&bytes[bytes.size() - 4], &big, 4);
  const std::string file = dir.path + "/many.tif";
  spit(file, bytes);
  Manager m;
  ASSERT_EQ(m.open(file), 0);
  ASSERT_EQ(VyxtDocPageCount(m.doc), 2);
  // The second round opens both pages again in the same document, so going from the large IFD to
  // the small one and back must not leave anything behind that changes the result.
  for (int32_t round = 0; round < 2; ++round) {
    int32_t page = 0;
    ASSERT_EQ(VyxtPageOpen(m.doc, &page, 2, 0), 0);
    VyxtTagSet* tags = VyxtPageTags(page);
    for (uint32_t i = 0; i < 125; ++i) ASSERT_EQ(tagValue(tags, static_cast<int32_t>(40000 + i)), 1000 + i) << i;
    EXPECT_EQ(VyxtSetCount(tags), 130 + 2);  // with bits and samples completed
    EXPECT_EQ(readPage(page), data);
    ASSERT_EQ(VyxtPageClose(page), 0);
    ASSERT_EQ(VyxtPageOpen(m.doc, &page, 1, 0), 0);
    EXPECT_EQ(tagValue(VyxtPageTags(page), 279), 300);
    EXPECT_EQ(readPage(page), data);
    ASSERT_EQ(VyxtPageClose(page), 0);
  }
  ASSERT_EQ(VyxtDocClose(m.doc), 0);
}

// Opens names that do not exist yet, on disk and in memory. A file that could be created holds an
// empty TIFF header while the document is open and is gone after the close, because no page was
// written.
TEST(TiffRead, NewFilesAndTheOpenRules) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string name;
    int32_t openMode, flags, result;
  };
  const Case cases[] = {
      {"missing file: created", dir.path + "/new.tif", 0x30000, 0, 0},
      {"other format entry", dir.path + "/other.tif", 0x130000, 0, VYX_ERR_OPEN},
      {"missing folder", dir.path + "/no/such.tif", 0x30000, 0, VYX_ERR_OPEN},
      {"memory name", "mem:fmttiff/new.tif", 0x30000, 0, 0},
  };
  // Files whose names begin with "mem:" cannot be seen through the file system. The test loads the
  // module that keeps them and looks at them through its exported functions.
  HMODULE memfile = LoadLibraryA("memfile");
  ASSERT_NE(memfile, nullptr);
  typedef int32_t (*OpenW)(const char16_t*, int32_t, int32_t, intptr_t, int32_t);
  typedef int32_t (*ReadProc)(int32_t, void*, int32_t);
  typedef int32_t (*CloseProc)(int32_t);
  // GetProcAddress returns an untyped function pointer, so the typedefs above have to match the
  // exported functions exactly; the compiler cannot check them.
  auto memOpen = reinterpret_cast<OpenW>(GetProcAddress(memfile, "VyxRamOpenW"));
  auto memRead = reinterpret_cast<ReadProc>(GetProcAddress(memfile, "VyxRamRead"));
  auto memClose = reinterpret_cast<CloseProc>(GetProcAddress(memfile, "VyxRamClose"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Manager m;
    const std::u16string wide = win32::toUtf16(c.name);
    const bool memory = c.name.rfind("mem:", 0) == 0;
    // Name, flags and open mode are tags of the document and must be set before VyxtDocOpen, which
    // takes no other argument than the document.
    ASSERT_EQ(VyxtTagUnicodeSet(VyxtSetFind(m.tags(), TAG_DOCFILENAME), wide.c_str(), -1), 0);
    m.setLong(TAG_DOCFLAGS, c.flags);
    m.setLong(TAG_DOCOPENMODE, c.openMode);
    EXPECT_EQ(VyxtDocOpen(m.doc), c.result);
    // The new file holds the header alone while the document is open.
    std::string header;
    if (memory) {
      const int32_t h = memOpen(wide.c_str(), 0, 0, 0, 0);
      if (h > 0) {
        // The buffer is larger than the 8 bytes expected, so surplus data after the header would
        // make the comparison fail.
        char b[16];
        const int32_t n = memRead(h, b, sizeof b);
        // A failed read may answer a negative number, which would turn into a huge length when
        // cast to size_t; max makes it an empty string.
        header.assign(b, static_cast<size_t>(std::max(n, 0)));
        memClose(h);
      }
    } else {
      header = slurp(c.name);
    }
    // The length 8 is needed because the literal holds zero bytes: without it the string would end
    // after "II*". The last four zeros are the first-IFD offset of a file without pages. When the
    // open fails, nothing may have been created, and the text read is empty.
    EXPECT_EQ(header, c.result == 0 ? std::string("II*\0\0\0\0\0", 8) : std::string());
    if (c.result == 0) {
      EXPECT_EQ(VyxtDocPageCount(m.doc), 0);
      EXPECT_EQ(tagValue(m.tags(), TAG_DOCOPENMODE), 0x30000);
      EXPECT_EQ(VyxtDocClose(m.doc), 0);
    }
    // Closed without pages, a file the document created is removed.
    EXPECT_FALSE(std::filesystem::exists(c.name));
    if (memory) {
      // The file system check above says nothing about a memory name, so its removal is shown by a
      // failing open in the memory module.
      EXPECT_EQ(memOpen(wide.c_str(), 0, 0, 0, 0), -1);
    }
  }
  FreeLibrary(memfile);
}

// Asks the format list for the entries of its kinds, then has the callback turn a colour kind and
// a compression into the tags for saving. The same query is passed throughout, and the fields set
// on it decide what the next call answers.
TEST(TiffFormat, EntriesKindsAndTheKindCallback) {
  int32_t list = 0;
  ASSERT_EQ(VyxtListCreate(&list), 0);
  ASSERT_EQ(VyxtListFill(list, "FMTTIFF"), 1);
  VyxtQuery q{};
  q.list = list;
  int16_t n = 0;
  ASSERT_EQ(VyxtKindCount(&q, VYXT_KIND_SAVE, &n), 0);
  EXPECT_EQ(n, 2);
  char text[64];
  int32_t value = 0;
  ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_OPEN, 1, text, &value), 0);
  // The text is a description and a file pattern, each ended by a zero byte: 19 + 1 + 5 + 1 = 26
  // bytes. Both strings are built with that length, so the zero in the middle is compared too.
  EXPECT_EQ(std::string(text, 26), std::string("Varovi RAVE (*.TIF)\0*.tif\0", 26));
  EXPECT_EQ(value, 0x110000);
  q.format = 0x30000;
  ASSERT_EQ(VyxtKindCount(&q, VYXT_KIND_COLOUR, &n), 0);
  EXPECT_EQ(n, 8);
  ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_CAPS, 0, nullptr, &value), 0);
  EXPECT_EQ(value, 0x71);
  struct Case {
    int32_t kind, compression;
    int32_t count;
    std::vector<std::pair<int32_t, int32_t>> expected;  // (tag, value) checked
  };
  // The compression asked for is not necessarily the one that goes into tag 259: 50011 yields
  // 34661 and 50018 yields 7. The photometric tag depends on the compression as well: colour kind
  // 0x07300000 gives 120, 6 or 2.
  const Case cases[] = {
      {0x00800000, 4, 7, {{259, 4}, {262, 0}, {258, 1}}},
      {0x00800000, 34661, 9, {{259, 34661}, {262, 1}, {1824, 3}, {1826, 0}}},
      {0x03000000, 50011, 9, {{259, 34661}, {258, 4}, {1824, 3}, {1826, 1}}},
      {0x07000000, 7, 7, {{259, 7}, {258, 8}, {262, 1}}},
      {0x07000000, 1, 7, {{259, 1}, {258, 8}, {262, 50000}}},
      {0x03200000, 5, 7, {{258, 4}, {262, 3}}},
      {0x07300000, 6, 7, {{277, 3}, {258, 8}, {262, 120}, {259, 6}}},
      {0x07300000, 7, 7, {{262, 6}, {259, 7}}},
      {0x07300000, 50018, 7, {{262, 2}, {259, 7}}},
      {0x07300000, 32773, 7, {{262, 2}, {259, 32773}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.kind << " " << std::dec << c.compression);
    q.colour = c.kind;
    q.compression = c.compression;
    VyxTagList tags{};
    // For this kind the text argument points to a VyxTagList that the call fills, hence the cast.
    // The value returned is the number of pairs, the same as the list's own count.
    ASSERT_EQ(VyxtKindEntry(&q, VYXT_KIND_APPLY, 0, reinterpret_cast<char*>(&tags), &value), 0);
    EXPECT_EQ(value, c.count);
    EXPECT_EQ(tags.count, c.count);
    // Only the listed pairs are compared by value; the count checked above catches tags that are
    // missing or added elsewhere in the list.
    for (const auto& [tag, v] : c.expected) {
      bool found = false;
      for (int32_t i = 0; i < tags.count; ++i)
        if (tags.pairs[i].tag == tag) {
          found = true;
          EXPECT_EQ(tags.pairs[i].value, v) << tag;
        }
      EXPECT_TRUE(found) << tag;
    }
  }
  EXPECT_EQ(VyxtListFree(list), 0);
}

}  // namespace

namespace {

// One file, the mode its page is opened in, and what must come of it. When open is an error, no
// page exists and values, data and end are not looked at. A whole read also ends in an error,
// VYX_ERR_ENDZONE, so only damaged data needs another value for end.
struct FixtureCase {
  const char* what;
  std::string bytes;
  int32_t mode;
  int32_t open;                                     // PageOpen's result
  std::vector<std::pair<int32_t, int64_t>> values;  // tag, element 0 (a rational's numerator; -1: absent)
  std::string data;                                 // what the page hands out
  int32_t end = VYX_ERR_ENDZONE;                    // the error that ends the reading
};

// The offset of the last 4 bytes of a fixture file whose IFD of n entries
// follows what `f` holds now: data there runs past the end of the file.
uint32_t lastFour(const Fixture& f, uint32_t n) {
  // Repeats the placing that Fixture uses: the IFD begins at an even offset, so 69 bytes would put
  // it at 70. The result is right only if n counts all the entries and nothing more is added to
  // the fixture before it is finished.
  const uint32_t ifd = static_cast<uint32_t>(f.bytes.size() + (f.bytes.size() & 1));
  return ifd + 2 + 12 * n;
}

// Each block adds strips and tables to a Fixture first, which yields their offsets, and then
// finishes the file with the IFD that refers to them. Entries are {tag, type, count, value}, and
// two SHORTs share one value, the first in the low half: 2 | 1 << 16 is the pair 2, 1.
std::vector<FixtureCase> fixtureCases() {
  std::vector<FixtureCase> cases;
  // Each piece has a letter of its own, so a wrong order or a wrong border between pieces shows in
  // the data.
  const std::string a(30, 'a'), b(30, 'b'), c(20, 'c'), jif(24, 'J');
  {
    // Old-style JPEG: the interchange stream, then the strips as restart intervals.
    Fixture f;
    const uint32_t j = f.add(jif), s0 = f.add(a), s1 = f.add(b), s2 = f.add(c);
    const uint32_t offsets = f.addLongs({s0, s1, s2}), counts = f.addLongs({30, 30, 20});
    // The page must come out as one JPEG stream: the interchange data, a restart interval segment
    // (FF DD), then the strips with the markers FF D0 and FF D1 between them and none after the
    // last. The segment holds zero bytes, so its string needs the explicit length 6.
    cases.push_back({"old JPEG in three strips, subsampled by 2",
                     f.finish({{256, 4, 1, 64}, {257, 4, 1, 40}, {259, 3, 1, 6}, {262, 3, 1, 6}, {273, 4, 3, offsets},
                               {277, 3, 1, 3}, {278, 4, 1, 16}, {279, 4, 3, counts}, {513, 4, 1, j}, {514, 4, 1, 24},
                               {530, 3, 2, 2 | 1 << 16}}),
                     0, 0, {{259, 6}},
                     // (16 / 8) x ceil(64 / 16) = 8 MCUs in each interval.
                     jif + std::string("\xFF\xDD\x00\x04\x00\x08", 6) + a + "\xFF\xD0" + b + "\xFF\xD1" + c});
  }
  {
    Fixture f;
    const uint32_t j = f.add(jif), s0 = f.add(a), s1 = f.add(b);
    const uint32_t offsets = f.addLongs({s0, s1}), counts = f.addLongs({30, 30});
    // Without tag 530 and with one sample, an MCU is 8 x 8 pixels. A width of 100 needs 13 of
    // them, and 24 rows make 3 lines of them: 3 x 13 = 39, which is 0x27 in the segment.
    cases.push_back({"progressive old JPEG, one sample, no subsampling tag",
                     f.finish({{256, 4, 1, 100}, {257, 4, 1, 48}, {259, 3, 1, 50015}, {273, 4, 2, offsets},
                               {278, 4, 1, 24}, {279, 4, 2, counts}, {513, 4, 1, j}, {514, 4, 1, 24}}),
                     0, 0, {{259, 50015}},
                     // (24 / 8) x ceil(100 / 8) = 39 MCUs.
                     jif + std::string("\xFF\xDD\x00\x04\x00\x27", 6) + a + "\xFF\xD0" + b});
  }
  {
    Fixture f;
    const uint32_t lead = f.add("LEADING-DATA"), s0 = f.add(a);
    cases.push_back({"data of tag 34750 comes first",
                     f.finish({{256, 4, 1, 80}, {259, 3, 1, 4}, {273, 4, 1, s0}, {279, 4, 1, 30}, {34750, 7, 12, lead}}),
                     0, 0, {{34750, 'L'}}, "LEADING-DATA" + a});
  }
  for (const auto& [compression, row] : {std::pair<uint32_t, uint32_t>{32771, 10}, {50001, 12}, {1, 10}}) {
    // 73 one-bit pixels: 10 bytes, rounded to 2 or 4 bytes by the compression.
    Fixture f;
    // The strip has more bytes than the image needs, so the count must come from the rows: 7 rows
    // of 10 or 12 bytes are 70 or 84 of the 200. The 1000 rows per strip are likewise brought down
    // to the image's 7.
    const uint32_t s0 = f.add(std::string(200, 'r'));
    cases.push_back({compression == 1 ? "no byte counts, plain rows" : "no byte counts, padded rows",
                     f.finish({{256, 4, 1, 73}, {257, 4, 1, 7}, {259, 3, 1, compression}, {273, 4, 1, s0}, {278, 4, 1, 1000}}),
                     0, 0, {{279, row * 7}, {278, 7}}, std::string(row * 7, 'r')});
  }
  {
    Fixture f;
    const uint32_t s0 = f.add(a), s1 = f.add(b);
    const uint32_t offsets = f.addLongs({s0, s1});
    // The finished bytes are kept in a variable because the expected data includes the IFD itself:
    // the last of several strips without counts is not cut at the IFD, unlike the single strip in
    // a later case.
    const std::string bytes = f.finish({{256, 4, 1, 80}, {259, 3, 1, 4}, {273, 4, 2, offsets}});
    // Without a row size each strip runs to the next; the last to the end of the file.
    cases.push_back({"no byte counts, several strips", bytes, 0, 0, {{279, 30}}, a + bytes.substr(s1)});
  }
  {
    Fixture f;
    const uint32_t s0 = f.add(a);
    // The zero denominator is replaced by a resolution of 200, and two LONGs are taken as the
    // rational 150/1. Photometric 3 becomes 1, as the missing bits tag means one bit. The next
    // case opens the same file in mode 8 and finds the stored values.
    cases.push_back({"resolutions: zero denominator, two LONGs; palette of one bit",
                     f.finish({{256, 4, 1, 80}, {257, 4, 1, 3}, {262, 3, 1, 3}, {273, 4, 1, s0}, {279, 4, 1, 30},
                               {282, 5, 1, f.addLongs({300, 0})}, {283, 4, 2, f.addLongs({150, 1})}}),
                     0, 0, {{262, 1}, {282, 200}, {283, 150}}, a});
  }
  {
    Fixture f;
    const uint32_t s0 = f.add(a);
    cases.push_back({"the same, as stored",
                     f.finish({{256, 4, 1, 80}, {257, 4, 1, 3}, {262, 3, 1, 3}, {273, 4, 1, s0}, {279, 4, 1, 30},
                               {282, 5, 1, f.addLongs({300, 0})}, {283, 4, 2, f.addLongs({150, 1})}}),
                     8, 0, {{262, 3}, {282, 300}, {283, 150}, {258, -1}}, a});
  }
  {
    Fixture f;
    const uint32_t s0 = f.add(a);
    // 0x40000001 values of 4 bytes are 0x100000004 bytes, which would wrap to 4 in 32 bits and
    // look harmless. A private tag with such a size is emptied and the page still opens; for the
    // standard tag 305 in the next case the page is refused.
    cases.push_back({"a private tag whose size overflows is taken empty",
                     f.finish({{256, 4, 1, 80}, {259, 3, 1, 4}, {273, 4, 1, s0}, {279, 4, 1, 30},
                               {40000, 4, 0x40000001, 8}}),
                     0, 0, {{256, 80}}, a});
  }
  {
    Fixture f;
    const uint32_t s0 = f.add(a);
    cases.push_back({"a standard tag whose size overflows",
                     f.finish({{256, 4, 1, 80}, {259, 3, 1, 4}, {273, 4, 1, s0}, {279, 4, 1, 30},
                               {305, 4, 0x40000001u, 8}}),
                     0, VYX_ERR_NOMEMORY, {}, ""});
  }
  {
    Fixture f;
    const uint32_t s0 = f.add(a);
    // The strip is followed directly by the IFD, so 30 bytes are left of the 5000 claimed. The
    // data up to there is handed out, but the reading ends in VYX_ERR_BADFORMAT; the case after
    // this one, without a count, is cut at the same place and ends normally.
    const std::string bytes = f.finish({{256, 4, 1, 80}, {259, 3, 1, 4}, {273, 4, 1, s0}, {279, 4, 1, 5000}});
    // Cut at the IFD, but past the file's end: the reading ends in an error.
    cases.push_back({"a strip over the page's IFD and past the end is cut at the IFD", bytes, 0, 0, {{279, 30}}, a,
                     VYX_ERR_BADFORMAT});
  }
  {
    // Without byte counts a strip runs to the end of the file, over the IFD.
    Fixture f;
    const uint32_t s0 = f.add(a);
    const std::string bytes = f.finish({{256, 4, 1, 80}, {259, 3, 1, 4}, {273, 4, 1, s0}});
    cases.push_back({"a strip without a count is cut at the IFD", bytes, 0, 0, {{279, 30}}, a});
  }
  {
    // The IFD first, the strip after it, its byte count past the end of the file.
    Fixture f;
    // The strip will stand right after the IFD of four entries, which takes 2 + 4 x 12 + 4 = 54
    // bytes. The offset must be known before finish, as it is itself a value in that IFD; the
    // strip is appended afterwards.
    const uint32_t s0 = static_cast<uint32_t>(f.bytes.size()) + 2 + 12 * 4 + 4;
    std::string bytes = f.finish({{256, 4, 1, 80}, {259, 3, 1, 4}, {273, 4, 1, s0}, {279, 4, 1, 5000}});
    bytes += a;
    cases.push_back({"a strip past the end of the file is cut there, the reading ends in an error", bytes, 0, 0,
                     {{279, 30}}, a, VYX_ERR_BADFORMAT});
    // Mode 8 shows the stored count of 5000, yet the reading still stops at the end of the file
    // and reports the error.
    cases.push_back({"the same, as stored", bytes, 8, 0, {{279, 5000}}, a, VYX_ERR_BADFORMAT});
  }
  {
    Fixture f;
    f.add(a);
    const std::string bytes = f.finish({{256, 4, 1, 80}, {259, 3, 1, 4}, {273, 4, 1, 90000}, {279, 4, 1, 30}});
    cases.push_back({"a strip that begins past the end", bytes, 0, VYX_ERR_BADFORMAT, {}, ""});
    cases.push_back({"the same, as stored", bytes, 8, VYX_ERR_BADFORMAT, {}, ""});
  }
  {
    Fixture f;
    const uint32_t s0 = f.add(a), s1 = f.add(b);
    // The second strip claims 400 bytes, more than the whole file holds. A first strip that runs
    // over is handed out as far as it goes, but a later one refuses the page when it is opened.
    const uint32_t offsets = f.addLongs({s0, s1}), counts = f.addLongs({30, 400});
    const std::string bytes = f.finish({{256, 4, 1, 80}, {259, 3, 1, 4}, {273, 4, 2, offsets}, {279, 4, 2, counts}});
    cases.push_back({"a later strip past the end of the file", bytes, 0, VYX_ERR_BADFORMAT, {}, ""});
  }
  {
    Fixture f;
    const uint32_t s0 = f.add(a);
    const double count = 30;
    // The eight bytes of the double are stored in the file and the entry holds their offset, since
    // a value over 4 bytes does not fit in an entry.
    const uint32_t d = f.add(std::string(reinterpret_cast<const char*>(&count), 8));
    // Not a count the library can take.
    cases.push_back({"byte counts stored as a double",
                     f.finish({{256, 4, 1, 80}, {259, 3, 1, 4}, {273, 4, 1, s0}, {279, 12, 1, d}}), 0,
                     VYX_ERR_BADFORMAT, {}, ""});
  }
  {
    Fixture f;
    const uint32_t s0 = f.add(a);
    // 0x10000000 offsets take 0x40000000 bytes. That still fits in 32 bits, so it is the size of
    // the file and not an overflow that shows the count to be impossible.
    cases.push_back({"offsets claiming more bytes than the file holds",
                     f.finish({{256, 4, 1, 80}, {259, 3, 1, 4}, {273, 4, 0x10000000, s0}, {279, 4, 1, 30}}), 0,
                     VYX_ERR_BADFORMAT, {}, ""});
  }
  {
    Fixture f;
    const uint32_t s0 = f.add(a);
    // Damaged text does not refuse the page: the strips do not depend on it, so the tag stays with
    // zeros as its content.
    cases.push_back({"text whose data lies past the end reads as zeros",
                     f.finish({{256, 4, 1, 80}, {259, 3, 1, 4}, {273, 4, 1, s0}, {279, 4, 1, 30}, {305, 2, 40, 70000}}),
                     0, 0, {{305, 0}}, a});
  }
  {
    // Tables and data the reader follows by offset, outside the file or
    // running past its end: the page is refused in both reading modes.
    struct Damage {
      const char* what;
      std::vector<std::array<uint32_t, 4>> entries;  // added to a page of two strips; kOut: past the end
    };
    // Stands for an offset that is only known once the number of entries is fixed. A value of 0
    // stands in the same way for the valid table of strip offsets, so no entry in the list below
    // can mean either number literally.
    constexpr uint32_t kOut = 0xFFFFFFFF;
    const Damage damages[] = {
        {"strip offsets outside the file", {{273, 4, 2, 90000}, {279, 3, 2, 30 | 30 << 16}}},
        {"strip offsets running past the end", {{273, 4, 2, kOut}, {279, 3, 2, 30 | 30 << 16}}},
        {"byte counts outside the file", {{273, 4, 2, 0}, {279, 4, 2, 90000}}},
        {"byte counts running past the end", {{273, 4, 2, 0}, {279, 4, 2, kOut}}},
        {"tile offsets outside the file", {{322, 4, 1, 16}, {323, 4, 1, 16}, {324, 4, 2, 90000}, {325, 3, 2, 30 | 30 << 16}}},
        {"tile byte counts outside the file", {{322, 4, 1, 16}, {323, 4, 1, 16}, {324, 4, 2, 0}, {325, 4, 2, 90000}}},
        {"a tile outside the file", {{322, 4, 1, 16}, {323, 4, 1, 16}, {324, 4, 2, 0}, {325, 3, 2, 30 | 3000 << 16}}},
        {"colour map outside the file", {{273, 4, 2, 0}, {279, 3, 2, 30 | 30 << 16}, {320, 3, 48, 90000}}},
        {"JPEG tables outside the file", {{273, 4, 2, 0}, {279, 3, 2, 30 | 30 << 16}, {347, 7, 100, 90000}}},
        {"sub-IFDs outside the file", {{273, 4, 2, 0}, {279, 3, 2, 30 | 30 << 16}, {330, 4, 2, 90000}}},
        {"old JPEG stream outside the file",
         {{259, 3, 1, 6}, {273, 4, 2, 0}, {279, 3, 2, 30 | 30 << 16}, {513, 4, 1, 90000}, {514, 4, 1, 24}}},
        {"leading data outside the file", {{273, 4, 2, 0}, {279, 3, 2, 30 | 30 << 16}, {34750, 7, 12, 90000}}},
    };
    for (const Damage& g : damages) {
      for (int32_t mode : {0, 8}) {
        Fixture f;
        // A braced list is evaluated from left to right, so strip a is stored before strip b, and
        // both before the table that holds their offsets.
        const uint32_t offsets = f.addLongs({f.add(a), f.add(b)});
        std::vector<std::array<uint32_t, 4>> entries = {{256, 4, 1, 80}, {257, 4, 1, 6}};
        // Compression 4 is the default; the old JPEG case brings its own tag 259, and a second one
        // would leave two entries with the same tag.
        if (std::none_of(g.entries.begin(), g.entries.end(), [](const auto& e) { return e[0] == 259; }))
          entries.push_back({259, 3, 1, 4});
        for (auto e : g.entries) {
          if (e[3] == 0) e[3] = offsets;
          entries.push_back(e);
        }
        // TIFF wants the entries in ascending order of their tags. Arrays compare by their first
        // element first, which is the tag.
        std::sort(entries.begin(), entries.end());
        // Taken after the last entry was added, because the offset depends on their number. Two
        // LONGs placed there need 8 bytes where the file has 4, so the table begins inside the
        // file and runs past its end.
        const uint32_t end = lastFour(f, static_cast<uint32_t>(entries.size()));
        for (auto& e : entries)
          if (e[3] == kOut) e[3] = end;
        cases.push_back({g.what, f.finish(entries), mode, VYX_ERR_BADFORMAT, {}, ""});
      }
    }
  }
  {
    // Tables of SHORT counts standing in the entry, strips in the file.
    Fixture f;
    const uint32_t s0 = f.add(a);
    // Both offsets name the same strip, so its data is expected twice. Two SHORT counts are 4
    // bytes and stand in the entry itself, which must not be taken for an offset. The offset table
    // is added while the argument is built, before finish appends the IFD.
    cases.push_back({"two strips, their counts in the entry", f.finish({{256, 4, 1, 80}, {259, 3, 1, 4},
                     {273, 4, 2, f.addLongs({s0, s0})}, {279, 3, 2, 30 | 30 << 16}}), 0, 0, {{279, 30}}, a + a});
  }
  return cases;
}

// Runs the fixture cases against the library's own functions, with one library object for all of
// them. A page that opens is read to its end, read again there, and reset; a refused page must
// leave its error in the document.
TEST(TiffRead, FixturesOfOtherCompressionsAndDamagedPages) {
  TempDir dir;
  TiffLibrary lib;
  for (const FixtureCase& c : fixtureCases()) {
    SCOPED_TRACE(c.what);
    const std::string file = dir.path + "/fixture.tif";
    spit(file, c.bytes);
    VyxIFDoc* doc = lib.open(file, 0);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(lib.f.DocPageCount(doc), 1);
    // Must start as null: the branch below decides by the pointer whether the page was opened, so
    // a refused open has to leave it untouched.
    VyxIFPage* page = nullptr;
    EXPECT_EQ(lib.f.PageOpen(doc, &page, 1, c.mode), c.open);
    if (page) {
      VyxtTagSet* tags = lib.f.PageTags(page);
      for (const auto& [tag, v] : c.values) {
        // An absent item also goes to the else branch, where tagValue gives the -1 that the case
        // lists use for it. For a rational only the numerator is compared.
        VyxtItem* item = VyxtSetFind(tags, tag);
        if (item && VyxtItemType(item) == VYXT_RATIONAL) {
          uint32_t r[2] = {};
          EXPECT_EQ(VyxtItemRead(item, 0, VYXT_RATIONAL, 1, r), 0);
          EXPECT_EQ(r[0], v) << "tag " << tag;
        } else {
          EXPECT_EQ(tagValue(tags, tag), v) << "tag " << tag;
        }
      }
      std::string data;
      char buffer[16];  // small reads cross the pieces' borders
      for (int32_t got; (got = lib.f.PageRead(page, buffer, sizeof buffer)) > 0;) data.append(buffer, static_cast<size_t>(got));
      EXPECT_TRUE(data == c.data) << "handed out: " << data.size() << " bytes";
      // The end is told by -1 from the read and by the error code in the document, ENDZONE for a
      // whole page. Reading again must give the same answer and not begin anew.
      EXPECT_EQ(lib.f.PageRead(page, buffer, sizeof buffer), -1);
      EXPECT_EQ(lib.f.Error(doc), c.end);
      EXPECT_EQ(lib.f.PageRead(page, buffer, sizeof buffer), -1) << "the end stays";
      ASSERT_EQ(lib.f.PageReset(page), 0);
      // After the reset the page starts again at its first byte, so four bytes are handed out, or
      // -1 if the page has no data.
      EXPECT_EQ(lib.f.PageRead(page, buffer, 4), c.data.empty() ? -1 : std::min<int32_t>(4, static_cast<int32_t>(c.data.size())));
      EXPECT_EQ(lib.f.PageClose(page), 0);
    } else {
      EXPECT_EQ(lib.f.Error(doc), c.open);
    }
    ASSERT_EQ(lib.f.Free(doc), 0);
    EXPECT_TRUE(slurp(file) == c.bytes);
  }
}

// libtiff's tiffinfo, the outside judge: it reads every directory and every
// strip of the file without an error.
bool tiffinfoReadsWhole(const std::string& file) {
  const auto [status, errors] = run("tiffinfo -D '" + file + "'");
  // Both signs are needed: the exit status and the messages. Searching for "rror" finds the word
  // with a capital or a small first letter.
  return status == 0 && errors.find("rror") == std::string::npos;
}

// A three-page file of libtiff cut at several points, with a directory or a
// byte count pointing past its end, or with a header claiming rows its
// uncompressed strips cannot hold: never a whole document or page. A cut
// chain refuses the document; a first strip that runs past the end hands out
// what the file holds and then answers its error; impossible rows refuse the
// page. tiffinfo fails on each of them but the byte count past the end,
// which libtiff reads no further than the rows it needs.
TEST(TiffRead, CutFilesAndImpossibleHeadersNeverReadAsWhole) {
  TempDir dir;
  const std::string good = dir.path + "/good.tif";
  // One strip a page: the first uncompressed.
  const std::vector<PageSpec> pages = {
      {300, 200, 200, 8, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, ORIENTATION_TOPLEFT},
      {640, 120, 120, 8, 1, COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, ORIENTATION_TOPLEFT},
      {33, 70, 70, 8, 3, COMPRESSION_PACKBITS, PHOTOMETRIC_RGB, ORIENTATION_TOPLEFT},
  };
  writeTiff(good, pages);
  const std::string bytes = slurp(good);
  ASSERT_TRUE(tiffinfoReadsWhole(good));
  const Layout l = layout(bytes);
  ASSERT_EQ(l.ifds.size(), 3u);
  const std::vector<std::string> raw = rawPages(good);
  // The entries of page 1: where a tag's value stands.
  auto entryValue = [&](uint16_t tag) -> uint32_t {
    uint16_t n;
    std::memcpy(&n, bytes.data() + l.ifds[0], 2);
    for (uint32_t i = 0; i < n; ++i) {
      // An entry is 12 bytes after the 2-byte count: tag 2, type 2, count 4, value 4. The value
      // therefore begins 8 bytes into the entry, which is the offset returned.
      const uint32_t at = l.ifds[0] + 2 + 12 * i;
      uint16_t t;
      std::memcpy(&t, bytes.data() + at, 2);
      if (t == tag) return at + 8;
    }
    ADD_FAILURE() << "no tag " << tag;
    return 0;
  };
  uint32_t strip0 = 0;
  // The page has a single strip, so the value field of tag 273 is the strip's offset itself and
  // not the offset of a table.
  std::memcpy(&strip0, bytes.data() + entryValue(273), 4);
  auto patched = [&](uint16_t tag, uint32_t v, bool asShort = false) {
    std::string b = bytes;
    // A SHORT fills only the first two bytes of the value field, low byte first; the two after it
    // stay as they were.
    if (asShort) b[entryValue(tag)] = static_cast<char>(v), b[entryValue(tag) + 1] = static_cast<char>(v >> 8);
    else patch32(b, entryValue(tag), v);
    return b;
  };
  std::string countPastEnd = bytes;  // the first page alone, its strip's count 0x7FFFFFF0
  // Setting the next offset to 0 makes page 1 the only page, so the count patched below is the one
  // thing wrong with the file.
  patch32(countPastEnd, l.nexts[0], 0);
  patch32(countPastEnd, entryValue(279), 0x7FFFFFF0);
  // The header cases rest on the strip's size of 300 x 200 = 60000 bytes. Width 65535 would need
  // 65535 x 200 = 13107000, and 255 bits a sample 9563 bytes a row, or 1912600 in all; without
  // compression neither can fit.
  const struct {
    const char* what;
    std::string bytes;
    int32_t open, page;  // DocOpen; PageOpen of page 1
    int32_t end;         // the error that ends page 1's data
    size_t handed;       // bytes of page 1 handed out
  } cases[] = {
      {"whole", bytes, 0, 0, VYX_ERR_ENDZONE, raw[0].size()},
      {"cut before the second directory", bytes.substr(0, l.ifds[1]), VYX_ERR_BADFORMAT, 0, 0, 0},
      {"cut inside the last directory", bytes.substr(0, l.ifds[2] + 30), VYX_ERR_BADFORMAT, 0, 0, 0},
      {"cut inside the first page's strip", bytes.substr(0, strip0 + 1000), VYX_ERR_BADFORMAT, 0, 0, 0},
      {"next directory past the end", [&] { std::string b = bytes; patch32(b, l.nexts[1], 0x10000000); return b; }(),
       VYX_ERR_BADFORMAT, 0, 0, 0},
      {"byte count 0x7FFFFFF0 in a small file", countPastEnd, 0, 0, VYX_ERR_BADFORMAT, raw[0].size()},
      {"width 65535 over the strip", patched(256, 65535, true), 0, VYX_ERR_BADFORMAT, 0, 0},
      {"255 bits over the strip", patched(258, 255, true), 0, VYX_ERR_BADFORMAT, 0, 0},
  };
  TiffLibrary lib;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir.path + "/damaged.tif";
    spit(file, c.bytes);
    if (c.bytes != countPastEnd) {
      // tiffinfo has to agree with the expected result: it reads the file whole exactly when
      // document and page open and the data ends at ENDZONE.
      EXPECT_EQ(tiffinfoReadsWhole(file), c.open == 0 && c.page == 0 && c.end == VYX_ERR_ENDZONE);
    }
    VyxIFDoc* doc = nullptr;
    // The document is set up step by step here, as the test needs the result of DocOpen itself,
    // which is an error in several cases.
    ASSERT_EQ(lib.f.New(&doc), 0);
    const std::u16string wide = win32::toUtf16(file);
    ASSERT_EQ(VyxtTagUnicodeSet(VyxtSetFind(lib.f.DocTags(doc), TAG_DOCFILENAME), wide.c_str(), -1), 0);
    EXPECT_EQ(lib.f.DocOpen(doc), c.open);
    if (c.open == 0) {
      VyxIFPage* page = nullptr;
      EXPECT_EQ(lib.f.PageOpen(doc, &page, 1, 0), c.page);
      if (page) {
        std::string data;
        char buffer[4096];
        for (int32_t got; (got = lib.f.PageRead(page, buffer, sizeof buffer)) > 0;) data.append(buffer, static_cast<size_t>(got));
        EXPECT_EQ(lib.f.Error(doc), c.end);
        EXPECT_EQ(data.size(), c.handed);
        // What was handed out before an error must still be the true beginning of the page's data,
        // not filler up to the expected size.
        EXPECT_TRUE(data == raw[0].substr(0, data.size()));
        EXPECT_EQ(lib.f.PageClose(page), 0);
      }
    }
    ASSERT_EQ(lib.f.Free(doc), 0);
  }
}

// Tag data larger than the document's limit stays in the file and is fetched on demand.
TEST(TiffRead, LargeTagDataStaysInTheFile) {
  TempDir dir;
  TiffLibrary lib;
  Fixture f;
  const std::string text = "a description longer than the limit";
  // The text has 35 bytes, over the limit of 16 set below. Tag 33432 points at the same bytes as
  // two doubles, exactly 16 bytes and so within the limit; it stays in the file because of its
  // type.
  const uint32_t s0 = f.add(std::string(30, 's')), t = f.add(text);
  const std::string bytes = f.finish({{256, 4, 1, 80}, {259, 3, 1, 4}, {270, 2, static_cast<uint32_t>(text.size()), t},
                                      {273, 4, 1, s0}, {279, 4, 1, 30}, {33432, 12, 2, t}});
  const std::string file = dir.path + "/large.tif";
  spit(file, bytes);
  VyxIFDoc* doc = lib.open(file, 0);
  ASSERT_NE(doc, nullptr);
  // The limit is a tag of the document and has to be set before PageOpen, which reads the page's
  // tags and decides what stays in the file.
  ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(lib.f.DocTags(doc), 2310), 16), 0);
  VyxIFPage* page = nullptr;
  ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
  struct Case {
    int32_t tag, first, count, result;
    std::string data;
  };
  const Case cases[] = {
      {270, 0, static_cast<int32_t>(text.size()), 0, text},
      {270, 2, 11, 0, text.substr(2, 11)},
      {33432, 0, 4, 0, text.substr(0, 4)},  // a type above 5 is never read in
      {270, 0, 5000, VYX_ERR_SEEK, ""},     // past the end of the file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    VyxtItem* item = VyxtSetFind(lib.f.PageTags(page), c.tag);
    ASSERT_NE(item, nullptr);
    EXPECT_NE(VyxtItemFlags(item) & VYXT_INFILE, 0);
    // The buffer has the size of the request, also in the last case, where 5000 bytes are asked
    // for and the call must fail with VYX_ERR_SEEK; its content is then not compared.
    std::string got(static_cast<size_t>(c.count), '\0');
    EXPECT_EQ(lib.f.PageGetData(page, item, c.first, VYXT_BYTE, c.count, got.data()), c.result);
    if (c.result == 0) {
      EXPECT_EQ(got, c.data);
    }
  }
  // The width stands in its entry and is far below the limit, so it is held in memory and not
  // marked.
  EXPECT_EQ(VyxtItemFlags(VyxtSetFind(lib.f.PageTags(page), 256)) & VYXT_INFILE, 0);
  ASSERT_EQ(lib.f.PageClose(page), 0);
  ASSERT_EQ(lib.f.Free(doc), 0);
}

}  // namespace
