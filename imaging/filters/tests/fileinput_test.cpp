// fileinput: pages of TIFF files written by libtiff, pulled through the
// chain into a recording sink and compared with what libtiff reads; the
// names of the chain entry, of list files and of the tags; the format
// selection and the dialog filter text; a tiled page of a test format
// library; tag messages answered from the page; address tags.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "memfile/memfile.h"
#include "qorb/rtdispatch.h"
#include "qorb/rtlocale.h"
#include "filetest.h"
#include "qorb/rttags.h"

namespace {

using namespace filetest;

// ---------------------------------------------------------------------------

class FileInput : public ::testing::Test {
 protected:
  // googletest builds a new fixture object for each test, so tests that use the same file name do
  // not share a folder object.
  TempFolder folder;
};

TEST_F(FileInput, PagesOfTwoFilesNamedInTheEntryArriveInOrderWithTheirStrips) {
  // The comma in the second name is deliberate: the entry below puts that name in quotes so that
  // it is not split into two names.
  const std::string a = folder.file("a.tif"), b = folder.file("b,c.tif");
  PageSpec g4;  // four strips of Group 4
  PageSpec gray;
  // Twelve rows at 4 per strip make the 3 strips asserted for expected[1].
  gray.bits = 8, gray.compression = 1, gray.width = 16, gray.rows = 12, gray.rowsPerStrip = 4, gray.photometric = 1;
  PageSpec palette = gray;
  palette.palette = true, palette.seed = 3;
  PageSpec g4b;
  // All 30 rows fit in one strip, so the last page covers the case without a strip boundary.
  g4b.width = 100, g4b.rows = 30, g4b.rowsPerStrip = 30, g4b.seed = 4;
  writeTiff(a, {g4, gray});
  writeTiff(b, {palette, g4b});
  std::vector<std::vector<std::string>> expected = rawStrips(a);
  // Appending the second file's pages makes the index in expected the running page number: 0 and 1
  // come from a, 2 and 3 from b.
  for (auto& page : rawStrips(b)) expected.push_back(page);
  ASSERT_EQ(expected.size(), 4u);
  ASSERT_EQ(expected[0].size(), 4u);
  ASSERT_EQ(expected[1].size(), 3u);

  Chain chain("FILEINPUT," + a + ",\"" + b + "\"");
  ASSERT_TRUE(chain.ok()) << chain.startResult();
  ASSERT_GE(chain.openStack(), 0);
  // Both arrays are indexed by the same running page number; in TIFF, compression 4 is Group 4 and
  // 1 is uncompressed.
  const uint16_t compressions[4] = {4, 1, 1, 4};
  const uint32_t widths[4] = {64, 16, 16, 100};
  for (int page = 0; page < 4; ++page) {
    SCOPED_TRACE(page);
    EXPECT_EQ(chain.stack(), VYX_DRV_STACKPAGE);
    // Cleared for each page, so that the zone count and the tag lookups below see this page's
    // messages and not an earlier page's.
    g_seen.clear();
    ASSERT_EQ(chain.page(700), 0);
    const std::vector<std::vector<std::string>> zones = zonePieces();
    ASSERT_EQ(zones.size(), 1u);
    if (compressions[page] == 4) {
      EXPECT_EQ(strips(zones[0]), expected[page]);  // a 0-byte DATA between strips
    } else {
      // Uncompressed data may be cut anywhere, so only the joined bytes are compared. An empty
      // DATA is accepted as the last piece but not between pieces, and writing the bound as i + 1
      // keeps an empty list from wrapping around.
      EXPECT_EQ(joined(zones[0]), joined(expected[page]));
      for (size_t i = 0; i + 1 < zones[0].size(); ++i) EXPECT_FALSE(zones[0][i].empty()) << i;
    }
    // FORWARD sent the page's tags downstream.
    const Message* width = findSet(g_seen, VYX_TAG_SET_LONG, 256);
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(VyxLong(width->value), static_cast<int32_t>(widths[page]));
    const Message* compression = findSet(g_seen, VYX_TAG_SET_LONG, 259);
    ASSERT_NE(compression, nullptr);
    EXPECT_EQ(VyxLong(compression->value), compressions[page]);
  }
  EXPECT_EQ(chain.stack(), VYX_DRV_STACKNOPAGE);
  const int32_t r = chain.openZone();
  // The error carries a base as well as a code, so the code is compared after VyxPlainError has
  // split it off.
  EXPECT_EQ(VyxPlainError(r), VYX_ERR_NOPAGE);
  EXPECT_NE(VyxErrorBase(r), 0);  // composed with the module's base
  chain.closeStack();
}

TEST_F(FileInput, ForwardSendsTheDocumentsAndThePagesTagsInTheirForms) {
  const std::string a = folder.file("f.tif");
  PageSpec g4;  // four strips
  writeTiff(a, {g4});
  Chain chain("FILEINPUT," + a);
  ASSERT_TRUE(chain.ok()) << chain.startResult();
  ASSERT_GE(chain.openStack(), 0);
  ASSERT_GE(chain.openZone(), 0);
  g_forwarded.clear();
  // FORWARD gets the address of this struct, so it has to stay alive until the call returns.
  const VyxModuleStruct target{forwardTarget, 77};
  ASSERT_GE(chain.toZone(VYX_DRV_FORWARD, reinterpret_cast<intptr_t>(&target), 0), 0);
  // A reference and not a copy: name and counts point into this one vector, which is what makes
  // the comparison of their positions at the end meaningful.
  const std::vector<Message>& f = g_forwarded;
  // Every tag starts with its length.
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(f[0].code, static_cast<uint32_t>(VYX_TAG_SET_LENGTH));
  // The document's file name as text and as wide text; the open mode and
  // the flags are not sent.
  const Message* name = findSet(f, VYX_TAG_SET_ASCII, TAG_DOCFILENAME);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text, a);
  const Message* wide = findSet(f, VYX_TAG_SET_UNICODE, TAG_DOCFILENAME);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->wide.size(), a.size());
  // Each tag that is sent starts with its length, so a missing SET_LENGTH is enough to show that
  // the tag was not sent at all.
  EXPECT_EQ(findSet(f, VYX_TAG_SET_LENGTH, TAG_DOCOPENMODE), nullptr);
  EXPECT_EQ(findSet(f, VYX_TAG_SET_LENGTH, TAG_DOCFLAGS), nullptr);
  // Single values as LONG, rationals one by one, four strips as an array.
  EXPECT_EQ(VyxLong(findSet(f, VYX_TAG_SET_LONG, 256)->value), 64);
  EXPECT_EQ(VyxLong(findSet(f, VYX_TAG_SET_LONG, 257)->value), 40);
  const Message* x = findSet(f, VYX_TAG_SET_RATIONAL, 282);
  ASSERT_NE(x, nullptr);
  // Only the quotient is fixed, so 200/1 and 2000/10 would both pass.
  EXPECT_EQ(x->nums[0] / x->nums[1], 200);
  const Message* counts = findSet(f, VYX_TAG_SET_LONG_ARRAY, 279);
  ASSERT_NE(counts, nullptr);
  EXPECT_EQ(counts->nums.size(), 4u);
  // The high word of lParam1 carries the number of values in the array, here one byte count for
  // each of the four strips.
  EXPECT_EQ(VyxHigh16(counts->lParam1), 4);
  const Message* length = findSet(f, VYX_TAG_SET_LENGTH, 279);
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(VyxLong(length->value), 4);
  // The document's tags come first.
  EXPECT_LT(name - f.data(), counts - f.data());
  ASSERT_GE(chain.toZone(VYX_DRV_EZONE, 0, 0), 0);
  chain.closeStack();
}

TEST_F(FileInput, PumpReadsEveryPageAndStopsWhenTheInputIsExhausted) {
  const std::string a = folder.file("p.tif");
  PageSpec p1, p2;
  p2.width = 24, p2.seed = 9;
  writeTiff(a, {p1, p2});
  Chain chain("FILEINPUT," + a);
  ASSERT_TRUE(chain.ok()) << chain.startResult();
  std::vector<uint8_t> buffer(512);
  // One call moves one page and needs no openStack or openZone from the test. With two pages in
  // the file, the third call is the first to find nothing, and its error is what ends a pump loop.
  EXPECT_EQ(VyxdPump(&chain.record(), buffer.data(), 512), 0);
  EXPECT_EQ(VyxdPump(&chain.record(), buffer.data(), 512), 0);
  const int32_t r = VyxdPump(&chain.record(), buffer.data(), 512);
  EXPECT_EQ(VyxPlainError(r), VYX_ERR_NOPAGE);
  const std::vector<std::vector<std::string>> zones = zonePieces();
  ASSERT_EQ(zones.size(), 2u);
  const auto expected = rawStrips(a);
  EXPECT_EQ(strips(zones[0]), expected[0]);
  EXPECT_EQ(strips(zones[1]), expected[1]);
}

// Multi-strip fax pages decoded by the chain give the raster libtiff decodes.
TEST_F(FileInput, MultiStripFaxPagesDecodeThroughTheChainAsLibtiffDecodesThem) {
  // Each case pairs a decoder module with the TIFF compression it reads; the file is written with
  // that compression and named after the decoder, so the two cases do not overwrite each other.
  struct Case {
    const char* decoder;
    uint16_t compression;
  } cases[] = {{"G4TORUN", 4}, {"G3TORUN", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decoder);
    const std::string file = folder.file(std::string(c.decoder) + ".tif");
    PageSpec p1, p2;
    p1.compression = p2.compression = c.compression;
    // Neither page divides evenly into strips: 45 rows at 7 give six full strips and one of 3
    // rows, and 20 rows at 3 give six full strips and one of 2. The short last strip is therefore
    // tested on both pages.
    p1.width = 120, p1.rows = 45, p1.rowsPerStrip = 7;
    // Width, rows and content differ from the first page, so state that a decoder kept from page
    // one would change the second raster.
    p2.width = 64, p2.rows = 20, p2.rowsPerStrip = 3, p2.seed = 5;
    writeTiff(file, {p1, p2});
    const std::vector<std::string> rasters = decoded(file);
    ASSERT_EQ(rasters.size(), 2u);
    // The entry lists the modules in the order the data passes them: the file reader, the fax
    // decoder that produces runs, then the step from runs to raster.
    Chain chain("FILEINPUT," + file + "|" + c.decoder + "|RUNTORAS");
    ASSERT_TRUE(chain.ok()) << chain.startResult();
    ASSERT_GE(chain.openStack(), 0);
    for (int page = 0; page < 2; ++page) {
      ASSERT_EQ(chain.page(), 0) << page;
    }
    chain.closeStack();
    // Both pages were pulled without clearing the log in between, so there is one zone for each
    // page, in page order.
    const std::vector<std::vector<std::string>> zones = zonePieces();
    ASSERT_EQ(zones.size(), 2u);
    for (int page = 0; page < 2; ++page) {
      // libtiff gives 0 for white in a min-is-white page; the raster of
      // the chain as well.
      EXPECT_EQ(joined(zones[page]), rasters[page]) << page;
    }
  }
}

// ---------------------------------------------------------------------------
// Names.

class Names : public FileInput {
 protected:
  // The files get the widths 16, 24 and 32, so a width read back from the chain tells which file
  // is being read.
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      PageSpec p;
      p.width = 16 + 8 * i;
      p.rows = 8, p.rowsPerStrip = 8;
      files[i] = folder.file("n" + std::to_string(i) + ".tif");
      writeTiff(files[i], {p});
    }
  }
  // The widths of the pages the chain reads from now on.
  static std::vector<int32_t> widths(Chain& chain) {
    std::vector<int32_t> out;
    // The bound of 10 turns a chain that never runs out of pages into a failed comparison instead
    // of an endless loop.
    for (int guard = 0; guard < 10 && chain.stack() == VYX_DRV_STACKPAGE; ++guard) {
      // The width is read before the stack opens, so the page must already be current when stack
      // answers STACKPAGE. Pulling the page and closing the stack then moves the chain on to the
      // next one.
      out.push_back(chain.getLong(256));
      EXPECT_GE(chain.openStack(), 0);
      EXPECT_EQ(chain.page(), 0);
      chain.closeStack();
    }
    return out;
  }
  std::string files[3];
};

TEST_F(Names, ListFilesTakeLinesEndedByCrLfOrBothAndSkipEmptyLines) {
  const std::string list = folder.file("list.txt");
  // Binary mode keeps the line ends exactly as written. The list begins with an empty line, has
  // another after the first name and a bare LF pair after the second, and ends in a lone CR.
  std::ofstream(list, std::ios::binary) << "\r\n" << files[0] << "\r\n\r\n" << files[1] << "\n\n" << files[2] << "\r";
  {
    Chain chain("FILEINPUT,@" + list);
    ASSERT_TRUE(chain.ok()) << chain.startResult();
    EXPECT_EQ(widths(chain), (std::vector<int32_t>{16, 24, 32}));
  }
  {
    Chain chain("FILEINPUT");
    ASSERT_TRUE(chain.ok()) << chain.startResult();
    // The tag takes the plain path of the list; the @ is needed only in the chain entry, where it
    // tells a list from a document.
    ASSERT_EQ(chain.setText(5779, list), 0);
    EXPECT_EQ(widths(chain), (std::vector<int32_t>{16, 24, 32}));
  }
}

TEST_F(Names, BadNamesAreRefused) {
  const std::string empty = folder.file("empty.txt");
  // The file exists but has only line ends, so it gives no name at all; the table expects a
  // different code for it than for a list that cannot be opened.
  std::ofstream(empty) << "\n\r\n";
  // The file name alone has 262 characters, so it is too long with or without the folder's path in
  // front of it.
  const std::string tooLong(262, 'a');
  struct Case {
    std::string entry;  // the chain entry, or "" for a set through a tag
    uint16_t tag;
    std::string value;
    int32_t code;
  } cases[] = {
      {"FILEINPUT," + tooLong, 0, "", -4451},
      {"FILEINPUT,", 0, "", -4700},
      {"FILEINPUT,@" + folder.file("missing.txt"), 0, "", VYX_ERR_OPEN},
      {"FILEINPUT,@" + empty, 0, "", VYX_ERR_SYSTEM},
      {"", TAG_DOCFILENAME, folder.file(tooLong), -4451},
      {"", TAG_DOCFILENAME, "", -4700},
      {"", 5779, folder.file("missing.txt"), VYX_ERR_OPEN},
      {"", 5779, empty, VYX_ERR_SYSTEM},
  };
  // A bad name in the entry makes the start of the chain fail, so the error is read from
  // startResult. A bad name set through a tag meets a chain that started well, and the set itself
  // returns the error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry + " " + std::to_string(c.tag) + " " + c.value);
    if (!c.entry.empty()) {
      Chain chain(c.entry);
      EXPECT_EQ(VyxPlainError(chain.startResult()), c.code);
      EXPECT_NE(VyxErrorBase(chain.startResult()), 0);
    } else {
      Chain chain("FILEINPUT");
      ASSERT_TRUE(chain.ok());
      const int32_t r = chain.setText(c.tag, c.value);
      EXPECT_EQ(VyxPlainError(r), c.code);
      EXPECT_NE(VyxErrorBase(r), 0);
    }
  }
}

TEST_F(Names, DocumentNameAsNarrowOrWideTextAndPageNumbers) {
  const std::string three = folder.file("three \xc3\xa9.tif");
  PageSpec p1, p2, p3;
  // One width for each page, so reading tag 256 shows which page is current.
  p1.width = 40, p2.width = 48, p3.width = 56;
  writeTiff(three, {p1, p2, p3});
  Chain chain("FILEINPUT");
  ASSERT_TRUE(chain.ok());
  // 4103 needs a document name.
  EXPECT_EQ(VyxPlainError(chain.setLong(4103, 2)), VYX_ERR_PARAM);
  ASSERT_EQ(chain.setText(TAG_DOCFILENAME, three), 0);
  EXPECT_EQ(chain.getLong(1669), 3);
  EXPECT_EQ(chain.getLong(256), 40);
  // Going to page 3 and then to page 2 shows that the current page can move backwards as well as
  // forwards.
  ASSERT_EQ(chain.setLong(4103, 3), 0);
  EXPECT_EQ(chain.getLong(4103), 3);
  EXPECT_EQ(chain.getLong(256), 56);
  ASSERT_EQ(chain.setLong(4103, 2), 0);
  EXPECT_EQ(chain.getLong(256), 48);
  // The wide form of the same name, read back from the document.
  const std::u16string wide = u"three \u00e9.tif";
  // The folder's path is widened character by character, which is right only for an ASCII path.
  // The accented letter is therefore written out in both forms: two bytes in the UTF-8 name, one
  // unit in the wide one.
  const std::u16string path = std::u16string(folder.path().begin(), folder.path().end()) + u"/" + wide;
  ASSERT_EQ(chain.send(VYX_TAG_SET_UNICODE, TAG_DOCFILENAME, reinterpret_cast<intptr_t>(path.c_str())), 0);
  // Page 2 was current before, so the 1 shows that setting a name starts the document again, even
  // when it is the same file.
  EXPECT_EQ(chain.getLong(4103), 1);
  char16_t back[300] = {};
  // The high word of the parameter is the room in the buffer, counted in char16_t units and not in
  // bytes.
  ASSERT_EQ(chain.send(VYX_TAG_GET_UNICODE, VyxTagParam(TAG_DOCFILENAME, 300), reinterpret_cast<intptr_t>(back)), 0);
  EXPECT_EQ(std::u16string(back), path);
  // Pages 1 to 3 from the start, then the input is exhausted.
  EXPECT_EQ(widths(chain), (std::vector<int32_t>{40, 48, 56}));
  EXPECT_EQ(chain.stack(), VYX_DRV_STACKNOPAGE);
  // A page past the end: nothing more to read.
  ASSERT_EQ(chain.setLong(4103, 4), 0);
  EXPECT_EQ(chain.stack(), VYX_DRV_STACKNOPAGE);
}

// ---------------------------------------------------------------------------
// Formats.

struct Format {
  // The value that tag 4898 takes to select this format.
  int32_t id;
  std::string description, pattern;
};

// Reads the module's list of formats through the choice messages: the count first, then for each
// index the id from 4889, the description from 4896 and the pattern from 4897. The three tags run
// in parallel, so one index means the same format in each.
std::vector<Format> offered(Chain& chain) {
  std::vector<Format> out;
  uint16_t count = 0;
  EXPECT_EQ(chain.send(VYX_CHOICE_GET_COUNT, 4889, reinterpret_cast<intptr_t>(&count)), 0);
  for (uint16_t i = 0; i < count; ++i) {
    Format f{};
    EXPECT_EQ(chain.send(VYX_CHOICE_GET_LONG, VyxTagParam(4889, i), reinterpret_cast<intptr_t>(&f.id)), 0);
    for (uint16_t tag : {4896, 4897}) {
      // The length includes the terminating zero: "*.tif" is reported as 6, the buffer takes 6
      // characters, and dropping the last leaves the 5 of the text. The fill of 'x' makes a
      // terminator that was not written show up.
      uint16_t length = 0;
      EXPECT_EQ(chain.send(VYX_CHOICE_GET_ASCII_LEN, VyxTagParam(tag, i), reinterpret_cast<intptr_t>(&length)), 0);
      std::string text(length, 'x');
      EXPECT_EQ(chain.send(VYX_CHOICE_GET_ASCII, VyxTagParam(tag, i), reinterpret_cast<intptr_t>(text.data())), 0);
      EXPECT_EQ(text.back(), '\0');
      text.pop_back();
      (tag == 4896 ? f.description : f.pattern) = text;
    }
    out.push_back(f);
  }
  return out;
}

// Returns the text at its full reported length, with the zeros left in. With the default separator
// the zeros stand between the parts, so treating the result as a C string would stop after the
// first description.
std::string filterText(Chain& chain) {
  int32_t length = 0;
  EXPECT_EQ(chain.send(VYX_TAG_GET_LENGTH, 4886, reinterpret_cast<intptr_t>(&length)), 0);
  std::string text(static_cast<size_t>(length), 'x');
  EXPECT_EQ(chain.send(VYX_TAG_GET_ASCII, VyxTagParam(4886, static_cast<uint16_t>(length)),
                       reinterpret_cast<intptr_t>(text.data())),
            0);
  return text;
}

TEST_F(FileInput, FormatListQueriesAndAnIndexWithoutEntry) {
  // The formats of a folder named in the chain entry: the tiled test format.
  Chain chain("FILEINPUT,*" + std::string(FMTTILE_DIR));
  ASSERT_TRUE(chain.ok()) << chain.startResult();
  const std::vector<Format> formats = offered(chain);
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(formats[0].description, "Test Tiles (*.TTI)");
  EXPECT_EQ(formats[0].pattern, "*.tti");
  EXPECT_EQ(formats[0].id, 0x340000);
  // 4898's length is the number of formats.
  int32_t length = 0;
  ASSERT_EQ(chain.send(VYX_TAG_GET_LENGTH, 4898, reinterpret_cast<intptr_t>(&length)), 0);
  EXPECT_EQ(length, 1);
  uint32_t flags = 0;
  ASSERT_EQ(chain.send(VYX_CHOICE_GET_FLAGS, 4896, reinterpret_cast<intptr_t>(&flags)), 0);
  EXPECT_EQ(flags, 0x40000u);
  int32_t id = 0;
  char text[256];
  for (uint32_t code : {VYX_CHOICE_GET_LONG, VYX_CHOICE_GET_ASCII, VYX_CHOICE_GET_ASCII_LEN}) {
    // Index 1 is one past the only format, which has index 0. Each query goes to a tag of its own
    // type, the number to 4889 and the text and its length to 4897.
    const uint16_t tag = code == VYX_CHOICE_GET_LONG ? 4889 : 4897;
    // The length query gets the text buffer too, which is more than large enough for a number.
    void* out = code == VYX_CHOICE_GET_LONG ? static_cast<void*>(&id) : static_cast<void*>(text);
    const int32_t r = chain.send(code, VyxTagParam(tag, 1), reinterpret_cast<intptr_t>(out));
    EXPECT_EQ(VyxPlainError(r), VYX_ERR_PARAM) << code;
    EXPECT_NE(VyxErrorBase(r), 0) << code;
  }
}

TEST_F(FileInput, FilterTextWithSeparatorsAndLocalisedEntries) {
  Chain chain("FILEINPUT");
  ASSERT_TRUE(chain.ok()) << chain.startResult();
  const std::vector<Format> formats = offered(chain);
  ASSERT_GE(formats.size(), 2u);
  // Builds the text the module should give. Two formats A with *.a and B with *.b and the
  // separator | give A|*.a|B|*.b|Known Formats|*.a;*.b|All Files|*.* and then two zeros.
  auto expected = [&](char s, const std::string& known, const std::string& all) {
    std::string text, patterns;
    for (const Format& f : formats) {
      text += f.description + s + f.pattern + s;
      patterns += (patterns.empty() ? "" : ";") + f.pattern;
    }
    text += known + s + patterns + s + all + s + "*.*";
    // The zeros are added as a counted string, because a literal made of zeros would be taken as
    // empty.
    return text + std::string(2, '\0');
  };
  EXPECT_EQ(filterText(chain), expected('\0', "Known Formats", "All Files"));
  ASSERT_EQ(chain.setText(4885, "|"), 0);
  EXPECT_EQ(filterText(chain), expected('|', "Known Formats", "All Files"));

  // Translated through a localisation of rtlocale.
  const std::string loc = folder.file("fitest.loc");
  std::ofstream(loc) << "language = 1031\n\"Known Formats\" = \"Bekannte Formate\"\n\"All Files\" = \"Alle Dateien\"\n";
  ASSERT_EQ(VyxlOpenFile(loc.c_str()), 0);
  // The localisation is selected by the base name of its file. The entries are looked up when the
  // text is asked for, so the chain that is already running changes its language.
  ASSERT_EQ(VyxlSelect("fitest"), 0);
  EXPECT_EQ(filterText(chain), expected('|', "Bekannte Formate", "Alle Dateien"));
  // The selection is made without naming a chain, so it is taken back here to keep the texts of
  // later checks in English.
  VyxlSelect(nullptr);

  // Without the two entries; one selected format.
  ASSERT_EQ(chain.setLong(4887, 0), 0);
  // With 4887 and 4888 both at 0 the two extra entries are gone. The text then ends in a separator
  // and two zeros, while the full text has no separator after its last pattern.
  ASSERT_EQ(chain.setLong(4888, 0), 0);
  ASSERT_EQ(chain.setLong(4899, 1), 0);
  // The selection is made by the format's id, not by its position in the list.
  ASSERT_EQ(chain.setLong(4898, formats[1].id), 0);
  EXPECT_EQ(filterText(chain), formats[1].description + "|" + formats[1].pattern + "|" + std::string(2, '\0'));
}

TEST_F(FileInput, ASelectedFormatOtherThanTheFilesIsRefused) {
  const std::string a = folder.file("s.tif");
  writeTiff(a, {PageSpec{}});
  Chain chain("FILEINPUT");
  ASSERT_TRUE(chain.ok()) << chain.startResult();
  // The TIFF library offers two entries; a file opens as the first.
  int32_t tiff = 0, other = 0;
  // The ids are looked up by text and not written as numbers. Both entries have the pattern *.tif,
  // so the description tells them apart; a 0 left in either variable means that its entry was not
  // found.
  for (const Format& f : offered(chain)) {
    if (f.description == "TIFF (*.TIF)") tiff = f.id;
    else if (f.pattern == "*.tif") other = f.id;
  }
  ASSERT_NE(tiff, 0);
  ASSERT_NE(other, 0);
  ASSERT_EQ(chain.setLong(4899, 1), 0);
  ASSERT_EQ(chain.setLong(4898, other), 0);
  // The selected entry belongs to the same library and has the same pattern, so the refusal shows
  // that the format itself is compared and not just the file name's ending.
  const int32_t r = chain.setText(TAG_DOCFILENAME, a);
  EXPECT_EQ(VyxPlainError(r), -4601);
  EXPECT_NE(VyxErrorBase(r), 0);
  // The refused file leaves no document behind, so there is no page to read.
  EXPECT_EQ(chain.stack(), VYX_DRV_STACKNOPAGE);
  // With the file's own format selected it opens.
  ASSERT_EQ(chain.setLong(4898, tiff), 0);
  EXPECT_EQ(chain.setText(TAG_DOCFILENAME, a), 0);
  EXPECT_EQ(chain.stack(), VYX_DRV_STACKPAGE);
}

// ---------------------------------------------------------------------------
// Tiles.

std::string tileFile(const std::string& path, bool tileWidth, uint32_t tiles, uint32_t size) {
  std::string file = "TTI1";
  const uint32_t header[3] = {tileWidth ? 1u : 0u, tiles, size};
  file.append(reinterpret_cast<const char*>(header), sizeof header);
  for (uint32_t t = 0; t < tiles; ++t) {
    std::string tile(size, '\0');
    // Each tile starts 37 higher than the one before: the tiles begin with 0, 37 and 74 and count
    // up from there, modulo 256. A tile that is repeated, lost or out of order changes the joined
    // data.
    for (uint32_t i = 0; i < size; ++i) tile[i] = static_cast<char>(t * 37 + i);
    file += tile;
  }
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before a chain opens it.
  std::ofstream(path, std::ios::binary) << file;
  return file.substr(16);
}

// The one page of a tiled file, in one zone, into g_seen; the chain is left
// after the zone's end.
void pullTiledPage(Chain& chain, const std::string& path) {
  // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
  // the test as well.
  ASSERT_TRUE(chain.ok()) << chain.startResult();
  ASSERT_EQ(chain.setText(TAG_DOCFILENAME, path), 0);
  ASSERT_GE(chain.openStack(), 0);
  ASSERT_GE(chain.openZone(), 0);
  // Cleared after the zone has opened, so that g_seen begins with what the pull sends and not with
  // messages from the start.
  g_seen.clear();
  EXPECT_EQ(chain.pull(1000), 0);
  ASSERT_GE(chain.toZone(VYX_DRV_EZONE, 0, 0), 0);
  chain.closeStack();
}

TEST_F(FileInput, EveryTileArrivesFollowedByItsWidthAndAnEmptyDataInOneZone) {
  const std::string path = folder.file("t.tti");
  const std::string bytes = tileFile(path, true, 3, 16 * 20);
  Chain chain("FILEINPUT,*" + std::string(FMTTILE_DIR));
  ASSERT_NO_FATAL_FAILURE(pullTiledPage(chain, path));
  // tile, 322, empty DATA, for each of the three tiles.
  std::vector<std::string> sequence;
  std::string data;
  // Data and width messages go into one list of labels, so their order relative to each other is
  // checked too. A tile cut into two DATA messages would give a second "tile" and fail; three
  // tiles give nine labels.
  for (const Message& m : g_seen) {
    if (m.code == VYX_DRV_DATA) sequence.push_back(m.data.empty() ? "end" : "tile");
    if (m.code == VYX_DRV_DATA) data += m.data;
    if (m.code == VYX_TAG_SET_LONG && m.tag() == 322) sequence.push_back("322=" + std::to_string(VyxLong(m.value)));
  }
  const std::vector<std::string> one = {"tile", "322=16", "end"};
  std::vector<std::string> want;
  for (int i = 0; i < 3; ++i) want.insert(want.end(), one.begin(), one.end());
  EXPECT_EQ(sequence, want);
  EXPECT_EQ(data, bytes);
  EXPECT_EQ(chain.stack(), VYX_DRV_STACKNOPAGE);
}

TEST_F(FileInput, WithoutTileWidthAPageEndsAtItsFirstEmptyRead) {
  const std::string path = folder.file("u.tti");
  // The first header field is 0 here, and that alone makes the difference from the test before:
  // the file still holds three tiles of 320 bytes.
  const std::string bytes = tileFile(path, false, 3, 16 * 20);
  Chain chain("FILEINPUT,*" + std::string(FMTTILE_DIR));
  ASSERT_NO_FATAL_FAILURE(pullTiledPage(chain, path));
  const std::vector<std::vector<std::string>> zones = zonePieces();
  ASSERT_EQ(zones.size(), 1u);
  // Only the first 320 bytes arrive, followed by the empty DATA that ends the strip; the other two
  // tiles are not read.
  EXPECT_EQ(zones[0], (std::vector<std::string>{bytes.substr(0, 16 * 20), ""}));
  EXPECT_EQ(findSet(g_seen, VYX_TAG_SET_LONG, 322), nullptr);
}

// ---------------------------------------------------------------------------
// Tag messages and address tags.

TEST_F(FileInput, TheColourMapOfAPalettePageIsReadAsAnArray) {
  const std::string path = folder.file("pal.tif");
  PageSpec p;
  p.palette = true, p.bits = 8, p.compression = 1, p.width = 8, p.rows = 4, p.rowsPerStrip = 4;
  writeTiff(path, {p});
  // For 8 bits a TIFF colour map has 256 values for each of three colours, 768 in all.
  const std::vector<uint16_t> map = colourMap(p);
  Chain chain("FILEINPUT," + path);
  ASSERT_TRUE(chain.ok()) << chain.startResult();
  // The module answers with a pointer to the values instead of filling a buffer, so the test
  // copies them for the comparison and does not free them.
  const uint16_t* values = nullptr;
  ASSERT_EQ(chain.send(VYX_TAG_GET_ARRAY, VyxTagParam(320, static_cast<uint16_t>(map.size())),
                       reinterpret_cast<intptr_t>(&values)),
            0);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(std::vector<uint16_t>(values, values + map.size()), map);
  // The high word of the parameter is the number of values wanted. The exact size was answered
  // above; one more is refused instead of being cut down to what there is.
  const int32_t r = chain.send(VYX_TAG_GET_ARRAY, VyxTagParam(320, static_cast<uint16_t>(map.size() + 1)),
                               reinterpret_cast<intptr_t>(&values));
  EXPECT_EQ(VyxPlainError(r), VYX_ERR_PARAM);
  EXPECT_NE(VyxErrorBase(r), 0);
  // Plain reads from the page: the photometric and a rational.
  EXPECT_EQ(chain.getLong(262), 3);
  // A rational comes back as numerator and denominator; only their quotient is compared.
  int32_t pair[2] = {};
  ASSERT_EQ(chain.send(VYX_TAG_GET_RATIONAL, 283, reinterpret_cast<intptr_t>(pair)), 0);
  EXPECT_EQ(pair[0] / pair[1], 100);
}

// An I/O table over memfile that counts its opens.
int g_opens = 0;
// The module is given the address of this table and not a copy, so the table is global and
// outlives the chain.
VyxIOFuncs g_table{};
// Counts the call and passes it on unchanged, so the document reads as it would from memfile
// directly, and a count above 0 shows that the module went through the table.
int32_t countingOpen(const void* name, int32_t openMode, int32_t typeCode, intptr_t location, int32_t mode) {
  ++g_opens;
  return VyxRamGetIOFuncsW()->Open(name, openMode, typeCode, location, mode);
}

TEST_F(FileInput, AnIOTableSetThroughTheAddressTagServesTheDocument) {
  const std::string disk = folder.file("m.tif");
  PageSpec p1, p2;
  p2.width = 32;
  writeTiff(disk, {p1, p2});
  std::ifstream in(disk, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int32_t h = VyxRamCreat("mem:fileinput.tif", 0, 0, 0, 0);
  ASSERT_GT(h, 0);
  ASSERT_GE(VyxRamWrite(h, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
  // Closing the handle does not remove the memory file: the module opens it again by name, and it
  // stays until the unlink at the end.
  VyxRamClose(h);
  // The whole table is copied first and then only Open is replaced, so reads and the other calls
  // go straight to memfile.
  g_table = *VyxRamGetIOFuncsW();
  g_table.Open = countingOpen;
  g_opens = 0;

  Chain chain("FILEINPUT|TAGPROBE");
  ASSERT_TRUE(chain.ok()) << chain.startResult();
  // The table has to be set before the name, because setting the name already opens the document,
  // as the count checked right after it shows.
  ASSERT_EQ(chain.setLong(4867, reinterpret_cast<intptr_t>(&g_table)), 0);
  ASSERT_EQ(chain.setText(TAG_DOCFILENAME, "mem:fileinput.tif"), 0);
  EXPECT_GT(g_opens, 0);
  EXPECT_EQ(chain.getLong(256), 64);

  // The whole address, from the application and through another module.
  intptr_t cell = -1;
  // For an address tag the answer is as wide as a pointer, so the cell is an intptr_t. It starts
  // as -1 so that an answer that filled only part of it would not compare equal.
  ASSERT_EQ(chain.send(VYX_TAG_GET_LONG, 4867, reinterpret_cast<intptr_t>(&cell)), 0);
  EXPECT_EQ(cell, reinterpret_cast<intptr_t>(&g_table));
  cell = -1;
  // The cell is reset first, so that the value from the direct read cannot pass for the answer
  // that comes through TAGPROBE.
  ASSERT_EQ(chain.send(VYX_DRV_SET_PRIVATE, 4867, reinterpret_cast<intptr_t>(&cell)), 0);
  EXPECT_EQ(cell, reinterpret_cast<intptr_t>(&g_table));

  // The document and the page: handles of the format manager.
  const int32_t doc = chain.getLong(4884);
  const int32_t page = chain.getLong(1672);
  EXPECT_EQ(VyxtDocPageCount(doc), 2);
  VyxtItem* width = VyxtSetFind(VyxtPageTags(page), 256);
  ASSERT_NE(width, nullptr);
  int32_t w = 0;
  ASSERT_EQ(VyxtItemGetLong(width, &w), 0);
  EXPECT_EQ(w, 64);

  // Both pages arrive through the table.
  ASSERT_GE(chain.openStack(), 0);
  g_seen.clear();
  ASSERT_EQ(chain.page(), 0);
  ASSERT_EQ(chain.page(), 0);
  chain.closeStack();
  // The expected strips come from the file on disk, whose bytes were copied into the memory file,
  // so libtiff does not have to read through the table.
  const auto expected = rawStrips(disk);
  const auto zones = zonePieces();
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(strips(zones[0]), expected[0]);
  EXPECT_EQ(strips(zones[1]), expected[1]);
  VyxRamUnlink("mem:fileinput.tif", 0);
}

}  // namespace
