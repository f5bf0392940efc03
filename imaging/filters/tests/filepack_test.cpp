// filepack: zones written into TIFF files through the format manager and
// read back by libtiff (and its tiffinfo tool); write modes, the file name,
// the page-done callback, a copy through FILEINPUT, the document modes,
// format choices and the dialog filter text, files in memory.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "filetest.h"
#include "memfile/memfile.h"
#include "qorb/rtdispatch.h"
#include "qorb/rttags.h"

namespace {

using namespace filetest;

// A page as libtiff reads it back.
struct Read {
  // The zero defaults let a field that was never filled fail a comparison with a real page instead
  // of comparing garbage.
  uint32_t width = 0, rows = 0;
  uint16_t bits = 0, samples = 0, photometric = 0, compression = 0;
  float xres = 0, yres = 0;
  std::string software, artist;
  std::string raster;
  std::vector<std::string> strips;
  std::vector<uint16_t> map;
};

// Keeps both views of a page: `raster` holds the decoded pixels, `strips` the stored bytes without
// decoding, so a test can check picture and encoding apart. One test counts on an empty vector for
// a file that was never written.
std::vector<Read> readBack(const std::string& path) {
  std::vector<Read> out;
  for (const oracle::TiffPage& page : oracle::ReadTiff(path)) {
    Read r;
    r.width = page.width;
    r.rows = page.length;
    r.bits = page.bits;
    r.samples = page.samples;
    r.photometric = page.photometric;
    r.compression = page.compression;
    r.xres = page.xres;
    r.yres = page.yres;
    r.software = page.software;
    r.artist = page.artist;
    r.map = page.colourMap;
    const oracle::Bytes raster = page.Decoded();
    r.raster.assign(raster.begin(), raster.end());
    for (const oracle::Bytes& strip : page.rawStrips) r.strips.emplace_back(strip.begin(), strip.end());
    out.push_back(r);
  }
  return out;
}

// tiffinfo -D of a file: its output, warnings included.
std::string tiffinfo(const std::string& path) {
  std::string out;
  // libtiff's tools report warnings on stderr, so stderr is joined to the captured output. The
  // path stands in single quotes for the shell and must not contain one itself. If the pipe cannot
  // be opened the answer is empty text.
  FILE* p = popen(("tiffinfo -D '" + path + "' 2>&1").c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// An uncompressed page sent into a chain as a source would: the zone's
// tags at its start, the data in pieces, the zone's end.
int32_t writePage(Chain& chain, const PageSpec& p) {
  // If the stack and page levels do not open there is no zone to end, so the error goes straight
  // back.
  if (const int32_t r = chain.openStack(); r < 0) return r;
  int32_t r = chain.openZone();
  if (r < 0) {
    chain.closeStack();
    return r;
  }
  // Standard TIFF tags: width, rows, bits, samples, compression 1 (none), photometric, rows per
  // strip, planar 1 (contiguous). Rows per strip is the full page height whatever `rowsPerStrip`
  // says in the spec, so the page is announced as a single strip.
  const struct {
    uint16_t tag;
    int32_t value;
  } longs[] = {{256, static_cast<int32_t>(p.width)}, {257, static_cast<int32_t>(p.rows)}, {258, p.bits},
               {277, p.samples}, {259, 1}, {262, p.photometric}, {278, static_cast<int32_t>(p.rows)}, {284, 1}};
  // From here `r` keeps the first failure: each later send is skipped once it is negative, so the
  // caller gets the original error and not one that follows from it.
  for (const auto& t : longs)
    if (r >= 0) r = chain.toZone(VYX_TAG_SET_LONG, t.tag, t.value);
  // A rational goes out as the address of a numerator and denominator pair. 200/1 and 100/1 are
  // the resolutions `expectPage` looks for, and they differ so that swapped axes would show.
  const int32_t x[2] = {200, 1}, y[2] = {100, 1};
  if (r >= 0) r = chain.toZone(VYX_TAG_SET_RATIONAL, 282, reinterpret_cast<intptr_t>(x));
  if (r >= 0) r = chain.toZone(VYX_TAG_SET_RATIONAL, 283, reinterpret_cast<intptr_t>(y));
  if (r >= 0) r = chain.toZone(VYX_DRV_NDATA, 0, 0);
  if (r >= 0) r = chain.toZone(VYX_DRV_SDATA, 0, 0);
  const std::string data = pixels(p);
  // At most 1000 bytes go in one message: a page of 2500 bytes would be sent as 1000, 1000 and
  // 500, one of 24 x 10 gray pixels as a single piece of 240.
  for (size_t at = 0; r >= 0 && at < data.size(); at += 1000) {
    const size_t n = std::min<size_t>(1000, data.size() - at);
    r = chain.toZone(VYX_DRV_DATA, static_cast<intptr_t>(n), reinterpret_cast<intptr_t>(data.data() + at));
  }
  // The zone end is sent even after a failed step, because the zone was opened and has to be ended
  // before the page level closes. An earlier error still wins over the result of the end.
  const int32_t e = chain.toZone(VYX_DRV_EZONE, 0, 0);
  chain.closeStack();
  return r < 0 ? r : e;
}

// An uncompressed 8-bit page in one strip, with 0 as black. Give pages of one test different
// seeds, so that pages in the wrong order also differ in their pixels.
PageSpec grayPage(uint32_t width, uint32_t rows, unsigned seed) {
  PageSpec p;
  p.bits = 8, p.compression = 1, p.photometric = 1, p.width = width, p.rows = rows, p.rowsPerStrip = rows;
  p.seed = seed;
  return p;
}

// gtest builds a new fixture for each test, so the tests never share a folder, and it is deleted
// when the fixture goes.
class FilePack : public ::testing::Test {
 protected:
  TempFolder folder;
};

// The resolution is not part of PageSpec: 200 and 100 are fixed here and must stay equal to what
// `writePage` and the TIFF writers set. The expected pixels are generated again from the spec, not
// stored.
void expectPage(const Read& got, const PageSpec& want) {
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.rows, want.rows);
  EXPECT_EQ(got.bits, want.bits);
  EXPECT_EQ(got.photometric, want.photometric);
  EXPECT_EQ(got.xres, 200.0f);
  EXPECT_EQ(got.yres, 100.0f);
  EXPECT_EQ(got.raster, pixels(want));
}

TEST_F(FilePack, WriteModesAppendReplaceInsertAndReplaceAPage) {
  const std::string out = folder.file("out.tif");
  const PageSpec a = grayPage(24, 10, 1), b = grayPage(40, 6, 2), c = grayPage(8, 8, 3), d = grayPage(16, 4, 4);
  {
    Chain chain("FILEPACK");
    ASSERT_TRUE(chain.ok()) << chain.startResult();
    ASSERT_EQ(chain.setText(1664, out), 0);
    ASSERT_EQ(chain.setLong(4881, 1), 0);  // append, the document closed after each page
    ASSERT_EQ(writePage(chain, a), 0);
    // The chain is still alive here, so a complete file on disk shows that the document was closed
    // after the page and not by the chain's destructor.
    ASSERT_EQ(readBack(out).size(), 1u) << "closed after the first page";
    ASSERT_EQ(writePage(chain, b), 0);
  }
  const std::string info = tiffinfo(out);
  EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
  EXPECT_EQ(info.find("rror"), std::string::npos) << info;
  std::vector<Read> pages = readBack(out);
  ASSERT_EQ(pages.size(), 2u);
  expectPage(pages[0], a);
  expectPage(pages[1], b);

  // Mode 2 inserts at 4103, mode 3 replaces it.
  {
    Chain chain("FILEPACK");
    ASSERT_TRUE(chain.ok());
    ASSERT_EQ(chain.setText(1664, out), 0);
    ASSERT_EQ(chain.setLong(4881, 2), 0);
    // Page numbers count from 1. Inserting c at 1 turns a, b into c, a, b; replacing page 3
    // afterwards puts d in the place of b, which leaves c, a, d.
    ASSERT_EQ(chain.setLong(4103, 1), 0);
    ASSERT_EQ(writePage(chain, c), 0);
    ASSERT_EQ(chain.setLong(4881, 3), 0);
    ASSERT_EQ(chain.setLong(4103, 3), 0);
    ASSERT_EQ(writePage(chain, d), 0);
  }
  pages = readBack(out);
  ASSERT_EQ(pages.size(), 3u);
  expectPage(pages[0], c);
  expectPage(pages[1], a);
  expectPage(pages[2], d);

  // Mode 0 makes a new file.
  {
    // 4881 is not set on this chain, so the mode a chain starts with is the one tested. The three
    // pages already in the file must be gone afterwards.
    Chain chain("FILEPACK");
    ASSERT_TRUE(chain.ok());
    ASSERT_EQ(chain.setText(1664, out), 0);
    EXPECT_EQ(chain.getLong(1668), 0);
    ASSERT_EQ(writePage(chain, b), 0);
  }
  pages = readBack(out);
  ASSERT_EQ(pages.size(), 1u);
  expectPage(pages[0], b);
}

TEST_F(FilePack, ANewFileNameClosesTheDocumentAndTheNextPageStartsTheNewFile) {
  const std::string first = folder.file("first.tif"), second = folder.file("second.tif");
  const PageSpec a = grayPage(24, 10, 5), b = grayPage(32, 5, 6);
  {
    Chain chain("FILEPACK");
    ASSERT_TRUE(chain.ok());
    // With the document held open between pages, only the change of name can explain a finished
    // first file while the chain still exists.
    ASSERT_EQ(chain.setLong(4883, 1), 0);  // keep the document open
    ASSERT_EQ(chain.setText(1664, first), 0);
    ASSERT_EQ(writePage(chain, a), 0);
    ASSERT_EQ(chain.setText(1664, second), 0);
    EXPECT_EQ(readBack(first).size(), 1u) << "closed by the new name";
    ASSERT_EQ(writePage(chain, b), 0);
  }
  const std::vector<Read> one = readBack(first), two = readBack(second);
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(two.size(), 1u);
  expectPage(one[0], a);
  expectPage(two[0], b);
}

// The page-done callback: declares Software 305 through the inner module,
// sets it, and looks for it in the page before the page closes.
struct CallbackSeen {
  // `width` tells three cases apart: 0 if the callback never ran, -1 if its read failed, otherwise
  // the page's width.
  int calls = 0;
  int32_t width = 0;
  int32_t declareBadType = 0;
};

// `data` is the value the application stored in tag 4865, here the address of a CallbackSeen.
// Messages go to the module handed in, with its own `value` as the instance.
int32_t pageDone(const VyxModuleStruct* module, intptr_t data) {
  auto* seen = reinterpret_cast<CallbackSeen*>(data);
  ++seen->calls;
  auto send = [&](uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    return module->entry(module->value, message, lParam1, lParam2);
  };
  // VyxTagParam puts the tag in the low half and here the type in the high half; 2 is the TIFF
  // type for ASCII.
  send(VYX_TAG_DECLARE, 1, VyxTagParam(305, 2));
  // Artist 315 is not among a new page's tags: the declaration adds it, so
  // that the set reaches the page.
  send(VYX_TAG_DECLARE, 1, VyxTagParam(315, 2));
  // A declaration with type 9 is expected to fail. Its answer is stored rather than asserted here,
  // and the test compares it with VYX_ERR_PARAM once the chain is gone.
  seen->declareBadType = send(VYX_TAG_DECLARE, 1, VyxTagParam(306, 9));
  send(VYX_TAG_SET_ASCII, 305, reinterpret_cast<intptr_t>("written by the callback"));
  send(VYX_TAG_SET_ASCII, 315, reinterpret_cast<intptr_t>("the callback"));
  // Reads go to the packager: the page's width.
  int32_t width = 0;
  seen->width = send(VYX_TAG_GET_LONG, 256, reinterpret_cast<intptr_t>(&width)) < 0 ? -1 : width;
  return 0;
}

TEST_F(FilePack, APageDoneCallbackAddsATagThroughTheInnerModule) {
  const std::string out = folder.file("cb.tif");
  // Declared outside the chain's block because the chain is given only its address: it has to
  // outlive the chain, and it is examined after the chain has closed.
  CallbackSeen seen;
  {
    Chain chain("FILEPACK");
    ASSERT_TRUE(chain.ok());
    ASSERT_EQ(chain.setText(1664, out), 0);
    ASSERT_EQ(chain.setLong(4864, reinterpret_cast<intptr_t>(&pageDone)), 0);
    ASSERT_EQ(chain.setLong(4865, reinterpret_cast<intptr_t>(&seen)), 0);
    ASSERT_EQ(writePage(chain, grayPage(16, 4, 7)), 0);
  }
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.width, 16);
  EXPECT_EQ(VyxPlainError(seen.declareBadType), VYX_ERR_PARAM);
  const std::vector<Read> pages = readBack(out);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].software, "written by the callback");
  EXPECT_EQ(pages[0].artist, "the callback");
}

TEST_F(FilePack, AFileCopiedThroughFileInputKeepsPagesPixelsTagsAndStrips) {
  const std::string in = folder.file("in.tif"), out = folder.file("copy.tif");
  PageSpec g4;  // 1-bit Group 4 in four strips
  // 12 rows at 4 per strip make three strips, as do the 6 rows at 2 of the RGB page. The
  // uncompressed pages therefore start with several strips, and the check for one strip in the
  // copy sees a real change.
  PageSpec gray = grayPage(16, 12, 8);
  gray.rowsPerStrip = 4;
  PageSpec palette = gray;
  palette.palette = true, palette.photometric = 3, palette.seed = 9;
  PageSpec rgb = grayPage(10, 6, 10);
  rgb.samples = 3, rgb.photometric = 2, rgb.rowsPerStrip = 2;
  writeTiff(in, {g4, gray, palette, rgb});
  {
    // FILEPACK is already the last module of the text, so no recording sink is linked behind it.
    Chain chain("FILEINPUT," + in + "|FILEPACK", false);
    ASSERT_TRUE(chain.ok()) << chain.startResult();
    ASSERT_EQ(chain.setText(1664, out), 0);
    // The document stays open between pages, so the four pages end up in one file.
    ASSERT_EQ(chain.setLong(4883, 1), 0);
    ASSERT_GE(chain.openStack(), 0);
    // Each call starts the next zone of the same open page level, and the source delivers its next
    // file page with it.
    for (int page = 0; page < 4; ++page) ASSERT_EQ(chain.page(), 0) << page;
    chain.closeStack();
  }
  const std::vector<Read> source = readBack(in), copy = readBack(out);
  ASSERT_EQ(copy.size(), source.size());
  for (size_t i = 0; i < copy.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(copy[i].width, source[i].width);
    EXPECT_EQ(copy[i].rows, source[i].rows);
    EXPECT_EQ(copy[i].bits, source[i].bits);
    EXPECT_EQ(copy[i].samples, source[i].samples);
    EXPECT_EQ(copy[i].photometric, source[i].photometric);
    EXPECT_EQ(copy[i].compression, source[i].compression);
    EXPECT_EQ(copy[i].xres, source[i].xres);
    EXPECT_EQ(copy[i].yres, source[i].yres);
    EXPECT_EQ(copy[i].map, source[i].map);
    // Compressed strips arrive apart (a 0-byte DATA between them) and stay
    // apart; an uncompressed page arrives as one stream and is written as
    // one strip.
    if (source[i].compression != 1) EXPECT_EQ(copy[i].strips, source[i].strips);
    else EXPECT_EQ(copy[i].strips.size(), 1u);
    EXPECT_EQ(copy[i].raster, source[i].raster);
  }
  EXPECT_EQ(tiffinfo(out).find("Warning"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Document modes.

TEST_F(FilePack, ADocumentCreatedOnRequestIsOpenedAndGetsPagesAtZoneStarts) {
  const std::string out = folder.file("mode1.tif");
  Chain chain("FILEPACK");
  ASSERT_TRUE(chain.ok());
  ASSERT_EQ(chain.setText(1664, out), 0);
  int32_t doc = 0;
  // With 0 as the last parameter the module makes the document and stores its handle in `doc`. The
  // test of the caller's document passes 1 and hands in a handle of its own.
  ASSERT_GE(chain.send(1552, reinterpret_cast<intptr_t>(&doc), 0), 0);
  ASSERT_NE(doc, 0);
  // Without the open document a page cannot start.
  ASSERT_GE(chain.openStack(), 0);
  const int32_t refused = chain.openZone();
  // The result carries a base besides the error code, so it has to go through VyxPlainError before
  // it is compared with a constant.
  EXPECT_EQ(VyxPlainError(refused), VYX_ERR_BADHANDLE);
  EXPECT_NE(VyxErrorBase(refused), 0);
  chain.closeStack();

  // 1556 opens the document made above; the same page start that was just refused succeeds after
  // it.
  ASSERT_EQ(chain.send(1556, 0, 0), 0);
  // Drops what the refused attempt recorded, so that the count of 1672 messages below covers
  // exactly the two pages.
  g_seen.clear();
  ASSERT_EQ(writePage(chain, grayPage(16, 4, 11)), 0);
  ASSERT_EQ(writePage(chain, grayPage(8, 2, 12)), 0);
  // 1672 was announced with the page, then 0.
  std::vector<int32_t> pages;
  for (const Message& m : g_seen)
    if (m.code == VYX_TAG_SET_LONG && m.tag() == 1672) pages.push_back(VyxLong(m.value));
  // Two sets for each page, a non-zero value followed by 0, make four for the two pages.
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_NE(pages[0], 0);
  EXPECT_EQ(pages[1], 0);
  EXPECT_EQ(VyxtDocPageCount(doc), 2);
  // The document has to be finished by message here, because the chain lives to the end of the
  // test and libtiff reads the file before that.
  ASSERT_GE(chain.send(1554, 0, 0), 0);
  EXPECT_EQ(readBack(out).size(), 2u);
}

// A TIFF document of the application, opened (created) on a list of its own.
void openDocument(const std::string& path, int32_t* list, int32_t* doc) {
  // The order matters: the list is filled before the document is created on it, and name and flags
  // are set before the open. A failed ASSERT leaves only this helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_EQ(VyxtListCreate(list), 0);
  ASSERT_GT(VyxtListFill(*list, "*"), 0);
  ASSERT_EQ(VyxtDocCreate(doc, *list), 0);
  // Widens byte by byte, which is right for ASCII paths such as those of TempFolder.
  const std::u16string name(path.begin(), path.end());
  ASSERT_EQ(VyxtTagUnicodeSet(VyxtSetFind(VyxtDocTags(*doc), TAG_DOCFILENAME), name.c_str(), -1), 0);
  ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(VyxtDocTags(*doc), TAG_DOCFLAGS), 0x10002), 0);
  ASSERT_EQ(VyxtDocOpen(*doc), 0);
}

// Undoes `openDocument` in reverse: the document is closed and freed before the list it was
// created on. EXPECT lets the later steps run even if one fails.
void closeDocument(int32_t list, int32_t doc) {
  EXPECT_EQ(VyxtDocClose(doc), 0);
  EXPECT_EQ(VyxtDocFree(doc), 0);
  EXPECT_EQ(VyxtListFree(list), 0);
}

TEST_F(FilePack, TheCallersDocumentIsWrittenAndLeftOpen) {
  const std::string out = folder.file("mode2.tif");
  int32_t list = 0, doc = 0;
  ASSERT_NO_FATAL_FAILURE(openDocument(out, &list, &doc));
  {
    Chain chain("FILEPACK");
    ASSERT_TRUE(chain.ok());
    // The handle belongs to the test and is already open, so no open message follows. The page
    // count after the chain's block shows that closing the chain did not close it.
    ASSERT_GE(chain.send(1552, reinterpret_cast<intptr_t>(&doc), 1), 0);
    ASSERT_EQ(writePage(chain, grayPage(16, 4, 13)), 0);
  }
  EXPECT_EQ(VyxtDocPageCount(doc), 1) << "still open";
  closeDocument(list, doc);
  const std::vector<Read> pages = readBack(out);
  ASSERT_EQ(pages.size(), 1u);
  expectPage(pages[0], grayPage(16, 4, 13));
}

TEST_F(FilePack, ADocumentSetByTheApplicationIsUsedAsItIs) {
  const std::string out = folder.file("given.tif");
  int32_t list = 0, doc = 0;
  ASSERT_NO_FATAL_FAILURE(openDocument(out, &list, &doc));
  {
    Chain chain("FILEPACK");
    ASSERT_TRUE(chain.ok());
    // A file name is set as well, to show that the document given in 4882 takes precedence: the
    // last check finds no page under this name.
    ASSERT_EQ(chain.setText(1664, folder.file("unused.tif")), 0);
    ASSERT_EQ(chain.setLong(4882, doc), 0);
    ASSERT_EQ(writePage(chain, grayPage(16, 4, 14)), 0);
    ASSERT_EQ(writePage(chain, grayPage(16, 4, 15)), 0);
  }
  EXPECT_EQ(VyxtDocPageCount(doc), 2);
  closeDocument(list, doc);
  EXPECT_EQ(readBack(out).size(), 2u);
  EXPECT_EQ(readBack(folder.file("unused.tif")).size(), 0u);
}

// ---------------------------------------------------------------------------
// Formats.

struct Choice {
  int32_t value;
  std::string text;
};

// Asks for the count, then for value and text of each index, which travels in the high half of the
// parameter. A tag whose count is refused and a tag with no choices both give an empty vector.
std::vector<Choice> choices(Chain& chain, uint16_t tag) {
  std::vector<Choice> out;
  uint16_t count = 0;
  if (chain.send(VYX_CHOICE_GET_COUNT, tag, reinterpret_cast<intptr_t>(&count)) < 0) return out;
  for (uint16_t i = 0; i < count; ++i) {
    Choice c{};
    chain.send(VYX_CHOICE_GET_LONG, VyxTagParam(tag, i), reinterpret_cast<intptr_t>(&c.value));
    char text[512] = {};
    chain.send(VYX_CHOICE_GET_ASCII, VyxTagParam(tag, i), reinterpret_cast<intptr_t>(text));
    c.text = text;
    out.push_back(c);
  }
  return out;
}

TEST_F(FilePack, AFormatNotOfferedForWritingIsRefused) {
  Chain chain("FILEPACK");
  ASSERT_TRUE(chain.ok());
  ASSERT_EQ(chain.setText(1664, folder.file("x.tif")), 0);
  // Setting the mode succeeds; it is the attempt to write a page that is refused.
  ASSERT_EQ(chain.setLong(TAG_DOCOPENMODE, 0x123456), 0);
  const int32_t r = writePage(chain, grayPage(8, 2, 1));
  EXPECT_EQ(VyxPlainError(r), -4592);
  EXPECT_NE(VyxErrorBase(r), 0);
}

TEST_F(FilePack, TheImageTypeWordFollowsTheChosenKindAndItsBits) {
  Chain chain("FILEPACK");
  ASSERT_TRUE(chain.ok());
  const std::vector<Choice> formats = choices(chain, 4913);
  // The TIFF entry among the formats of every library of the modules folder.
  size_t tiff = formats.size();
  // `formats.size()` stands for "not found", so the second condition keeps the first match if
  // several libraries offer the same text.
  for (size_t i = 0; i < formats.size(); ++i)
    if (formats[i].text == "TIFF (*.TIF)" && tiff == formats.size()) tiff = i;
  ASSERT_LT(tiff, formats.size());
  uint32_t flags = 0;
  ASSERT_EQ(chain.send(VYX_CHOICE_GET_FLAGS, TAG_DOCOPENMODE, reinterpret_cast<intptr_t>(&flags)), 0);
  EXPECT_EQ(flags, 0x40000u);
  // 1586 selects a choice by its index, not by its value. The selections build on each other: the
  // format decides the kinds, the kind decides the bits, and kind and bits together decide the
  // compressions.
  ASSERT_EQ(chain.send(1586, 4913, static_cast<intptr_t>(tiff)), 0);
  const std::vector<Choice> kinds = choices(chain, 4914);
  ASSERT_EQ(kinds.size(), 8u);
  // Binary (option bits 0), 8 bit gray (1), 24 bit colour (2), 8 bit palette
  // (3): the word made from the kind's bits gives the kind's compressions.
  const struct {
    const char* kind;
    int32_t bits;
    size_t compressions;
  } cases[] = {{"Binary", 1, 9}, {"8 bit Gray", 8, 7}, {"24 bit Color", 8, 9}, {"8 bit Palette", 8, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    size_t index = kinds.size();
    for (size_t i = 0; i < kinds.size(); ++i)
      if (kinds[i].text == c.kind) index = i;
    ASSERT_LT(index, kinds.size());
    ASSERT_EQ(chain.send(1586, 4914, static_cast<intptr_t>(index)), 0);
    const std::vector<Choice> bits = choices(chain, 4916);
    // A chosen kind leaves a single bits value, so selecting index 0 afterwards cannot pick a
    // wrong one.
    ASSERT_EQ(bits.size(), 1u);
    EXPECT_EQ(bits[0].value, c.bits);
    ASSERT_EQ(chain.send(1586, 4916, 0), 0);
    EXPECT_EQ(choices(chain, 4915).size(), c.compressions);
  }
  EXPECT_TRUE(choices(chain, 4917).empty());
  EXPECT_TRUE(choices(chain, 4918).empty());
}

TEST_F(FilePack, TheFilterTextIsCutBackToTheLastWholeEntry) {
  Chain chain("FILEPACK");
  ASSERT_TRUE(chain.ok());
  int32_t length = 0;
  ASSERT_EQ(chain.send(VYX_TAG_GET_LENGTH, 4886, reinterpret_cast<intptr_t>(&length)), 0);
  std::string whole(static_cast<size_t>(length), 'x');
  // The call allows 4096 bytes but the buffer has only `length`, so the reported length must
  // already include the closing NUL. The comparison with `listed` plus one NUL confirms it.
  ASSERT_EQ(chain.send(VYX_TAG_GET_ASCII, VyxTagParam(4886, 4096), reinterpret_cast<intptr_t>(whole.data())), 0);
  const std::vector<Choice> patterns = choices(chain, 4897);
  std::string listed;
  const std::vector<Choice> descriptions = choices(chain, 4896);
  for (size_t i = 0; i < descriptions.size(); ++i)
    listed += descriptions[i].text + '\0' + patterns[i].text + '\0';
  EXPECT_EQ(whole, listed + '\0');
  ASSERT_GE(descriptions.size(), 2u);
  // A buffer under 2048 bytes gets whole entries, then the closing NUL.
  const size_t first = descriptions[0].text.size() + patterns[0].text.size() + 2;
  // The sizes sit on the edges: the whole text fits exactly, one byte less loses the last entry,
  // `first + 1` holds one entry and the closing NUL, and `first` holds only the NUL. With a first
  // entry of 19 bytes, room 20 keeps it and room 19 does not.
  for (size_t room : {size_t{100}, whole.size(), whole.size() - 1, first + 1, first}) {
    SCOPED_TRACE(room);
    std::string fits;
    for (size_t i = 0; i < descriptions.size(); ++i) {
      const std::string one = descriptions[i].text + '\0' + patterns[i].text + '\0';
      // The extra 1 reserves the closing NUL. The loop stops at the first entry that does not fit,
      // even if a shorter one follows.
      if (fits.size() + one.size() + 1 > room) break;
      fits += one;
    }
    // The filler makes a missing closing NUL visible. Bytes behind that NUL are not compared.
    std::string cut(room, 'y');
    ASSERT_EQ(chain.send(VYX_TAG_GET_ASCII, VyxTagParam(4886, static_cast<uint16_t>(room)),
                         reinterpret_cast<intptr_t>(cut.data())),
              0);
    EXPECT_EQ(cut.substr(0, fits.size() + 1), fits + '\0');
  }
}

// An I/O table over memfile that counts the files it creates.
int g_creats = 0;
// Static storage, because the chain receives the table's address and uses it when it creates the
// file.
VyxIOFuncs g_table{};
int32_t countingCreat(const void* name, int32_t openMode, int32_t typeCode, intptr_t location, int32_t flags) {
  ++g_creats;
  return VyxRamGetIOFuncsW()->Creat(name, openMode, typeCode, location, flags);
}

TEST_F(FilePack, TheDocumentUsesTheIOTableOfItsAddressTag) {
  // All functions are copied from memfile and only Creat is replaced, so the file behaves as an
  // ordinary memory file apart from the count.
  g_table = *VyxRamGetIOFuncsW();
  g_table.Creat = countingCreat;
  g_creats = 0;
  {
    Chain chain("FILEPACK");
    ASSERT_TRUE(chain.ok());
    ASSERT_EQ(chain.setLong(4866, reinterpret_cast<intptr_t>(&g_table)), 0);
    // Read into an intptr_t and not with `getLong`, whose 32-bit variable could not hold an
    // address on a 64-bit system.
    intptr_t back = 0;
    ASSERT_EQ(chain.send(VYX_TAG_GET_LONG, 4866, reinterpret_cast<intptr_t>(&back)), 0);
    EXPECT_EQ(back, reinterpret_cast<intptr_t>(&g_table));
    ASSERT_EQ(chain.setText(1664, "mem:table.tif"), 0);
    ASSERT_EQ(writePage(chain, grayPage(8, 2, 18)), 0);
  }
  // A "mem:" name also works without a table of one's own, as the next test shows, so only the
  // counter proves that this table was used.
  EXPECT_GT(g_creats, 0);
  const int32_t h = VyxRamOpen("mem:table.tif", 0, 0, 0, 0);
  EXPECT_GT(h, 0);
  if (h > 0) VyxRamClose(h);
  // The memory file outlives the chain that wrote it, so the test removes it by name.
  VyxRamUnlink("mem:table.tif", 0);
}

TEST_F(FilePack, PagesWrittenIntoMemoryAreReadBackThroughFileInput) {
  {
    Chain chain("FILEPACK");
    ASSERT_TRUE(chain.ok());
    ASSERT_EQ(chain.setText(1664, "mem:filepack.tif"), 0);
    ASSERT_EQ(chain.setLong(4883, 1), 0);
    ASSERT_EQ(writePage(chain, grayPage(24, 3, 16)), 0);
    ASSERT_EQ(writePage(chain, grayPage(32, 2, 17)), 0);
  }
  // The writer's block has ended, so its document is closed before the reader opens the same name.
  Chain reader("FILEINPUT");
  ASSERT_TRUE(reader.ok());
  ASSERT_EQ(reader.setText(TAG_DOCFILENAME, "mem:filepack.tif"), 0);
  EXPECT_EQ(reader.getLong(1669), 2);
  ASSERT_GE(reader.openStack(), 0);
  // Only the messages of the two pages may remain, since `zonePieces` splits everything in
  // `g_seen` into zones.
  g_seen.clear();
  ASSERT_EQ(reader.page(), 0);
  ASSERT_EQ(reader.page(), 0);
  reader.closeStack();
  const auto zones = zonePieces();
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(joined(zones[0]), pixels(grayPage(24, 3, 16)));
  EXPECT_EQ(joined(zones[1]), pixels(grayPage(32, 2, 17)));
  VyxRamUnlink("mem:filepack.tif", 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// A file page pumped through a chain by the runtime, as the drivers' file
// import does: the pump asks the source to forward its tags, so the page's
// resolution, description and annotation list reach the file written.

namespace pumped {

constexpr ttag_t kAnnotations = 34820;
// TIFF_VARIABLE2 with the count flag makes libtiff take and return a 32-bit count before the data
// pointer. That is why the calls below use uint32_t, and why a list of 70000 bytes can be stored.
const TIFFFieldInfo kAnnotationField[] = {
    {kAnnotations, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_BYTE, FIELD_CUSTOM, 1, 1, const_cast<char*>("Annotations")}};

// libtiff learns the annotation tag in every file it opens from here on.
void registerAnnotationField() {
  // The static initialiser runs once in the process, however often files are opened.
  static const bool once = [] {
    TIFFSetTagExtender([](TIFF* t) { TIFFMergeFieldInfo(t, kAnnotationField, 1); });
    return true;
  }();
  (void)once;
}

std::vector<uint8_t> annotationList(size_t n) {
  std::vector<uint8_t> out(n);
  // i * 7 alone would repeat every 256 bytes. Adding i / 251 breaks the repeat: byte 0 is 0 and
  // byte 256 is 1, so a lost or doubled block changes the comparison.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return out;
}

// One 8-bit gray page with a description and an annotation list of n bytes.
void writeAnnotatedTiff(const std::string& path, const PageSpec& p, const std::vector<uint8_t>& notes) {
  // The extender acts while a file is being opened, so it has to be registered before TIFFOpen.
  registerAnnotationField();
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.rows);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.rows);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 200.0);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 100.0);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, "invoice 4711, page 1");
  TIFFSetField(t, kAnnotations, static_cast<uint32_t>(notes.size()), notes.data());
  const std::string data = pixels(p);
  for (uint32_t y = 0; y < p.rows; ++y)
    ASSERT_GE(TIFFWriteScanline(t, const_cast<char*>(data.data()) + y * lineBytes(p), y, 0), 0);
  ASSERT_TRUE(TIFFWriteDirectory(t));
  TIFFClose(t);
}

struct Annotated {
  std::string description;
  std::vector<uint8_t> notes;
  bool found = false;
};

Annotated readAnnotated(const std::string& path) {
  registerAnnotationField();
  Annotated out;
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return out;
  out.found = true;
  char* text = nullptr;
  // The text and the list returned by TIFFGetField belong to libtiff and end with TIFFClose, so
  // both are copied before it.
  if (TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &text) && text) out.description = text;
  uint32_t count = 0;
  uint8_t* bytes = nullptr;
  if (TIFFGetField(t, kAnnotations, &count, &bytes) && bytes) out.notes.assign(bytes, bytes + count);
  TIFFClose(t);
  return out;
}

}  // namespace pumped

// An annotation list of up to 65535 bytes arrives whole; a longer one, more
// than a tag message carries, fails the page with an error naming the tag
// instead of being dropped or cut.
TEST_F(FilePack, APumpedFilePageKeepsItsTagsEndToEnd) {
  // 65535 is the largest count that fits the 16-bit half of a tag message's parameter. 70000 cut
  // to 16 bits would be 4464, and such a shortened list must not reach the file.
  const struct {
    size_t notes;
    bool whole;
  } cases[] = {{5000, true}, {65535, true}, {70000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.notes) + " annotation bytes");
    const std::string in = folder.file("notes" + std::to_string(c.notes) + ".tif");
    const std::string out = folder.file("pumped" + std::to_string(c.notes) + ".tif");
    const PageSpec page = grayPage(20, 6, 21);
    const std::vector<uint8_t> notes = pumped::annotationList(c.notes);
    pumped::writeAnnotatedTiff(in, page, notes);
    // Declared outside the block so that the result survives the chain, which has to close before
    // libtiff reads the file.
    int32_t pumpedResult = 0;
    {
      Chain chain("FILEINPUT," + in + "|FILEPACK", false);
      ASSERT_TRUE(chain.ok()) << chain.startResult();
      ASSERT_EQ(chain.setText(1664, out), 0);
      ASSERT_EQ(chain.setLong(4883, 1), 0);
      std::vector<uint8_t> buffer(8192);
      pumpedResult = VyxdPump(&chain.record(), buffer.data(), static_cast<int32_t>(buffer.size()));
    }
    if (!c.whole) {
      EXPECT_EQ(VyxPlainError(pumpedResult), VYX_ERR_TAGSIZE);
      char text[128] = {};
      // The text is requested after the chain is gone, from the result number alone.
      ASSERT_EQ(VyxdErrorText(0, nullptr, pumpedResult, text, sizeof text), 0);
      EXPECT_NE(std::string(text).find("tag 34820 of the page has 70000 values"), std::string::npos) << text;
      const pumped::Annotated got = pumped::readAnnotated(out);
      // Two outcomes are accepted: no file that opens, or a file whose page has no annotation
      // list.
      EXPECT_TRUE(!got.found || got.notes.empty()) << "no page carries part of the list";
      continue;
    }
    ASSERT_EQ(pumpedResult, 0);
    const std::vector<Read> written = readBack(out);
    ASSERT_EQ(written.size(), 1u);
    expectPage(written[0], page);
    const pumped::Annotated got = pumped::readAnnotated(out);
    ASSERT_TRUE(got.found);
    EXPECT_EQ(got.description, "invoice 4711, page 1");
    EXPECT_EQ(got.notes, notes);
  }
}
