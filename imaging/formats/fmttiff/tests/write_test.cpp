// Writing TIFF pages, inserting, replacing, deleting and moving them; libtiff
// reads what the library wrote.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "tifftest.h"

using namespace tifftest;

namespace {

// What a test asks the library to write, kept so that it can be compared with what comes back.
// `data` holds the bytes as they stand in the strip, so for a compressed page it is the already
// compressed form and not the pixels.
struct Written {
  uint32_t width;
  uint16_t compression;
  std::string data;
};

// Opens a page for writing, sets its tags and writes its data as one strip.
void writePage(Manager& m, int32_t index, int32_t mode, const Written& w) {
  // `mode` is passed straight to VyxtPageOpen: the tests use 1 to insert a page before position
  // `index` and 2 to replace the page there. A failing ASSERT leaves just this helper, so the
  // calling test runs on with the page still open.
  int32_t page = 0;
  ASSERT_EQ(VyxtPageOpen(m.doc, &page, index, mode), 0);
  VyxtTagSet* tags = VyxtPageTags(page);
  ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(tags, 256), static_cast<int32_t>(w.width)), 0);
  ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(tags, 259), w.compression), 0);
  // Uncompressed pages get no length, since the library works it out from the number of bytes
  // written. Compressed bytes say nothing about the number of rows, so length (257) and rows per
  // strip (278) are set here, both to 40, which makes the page one strip.
  if (w.compression != 1) {
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(tags, 257), 40), 0);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(tags, 278), 40), 0);
  }
  // Pieces of 100 bytes do not line up with rows or strips, so a page only comes out right if the
  // library joins successive writes. Each call must report the full piece as taken; the last piece
  // may be shorter.
  for (size_t at = 0; at < w.data.size(); at += 100) {
    const std::string piece = w.data.substr(at, 100);
    ASSERT_EQ(VyxtPageWrite(page, piece.data(), static_cast<int32_t>(piece.size())),
              static_cast<int32_t>(piece.size()));
  }
  ASSERT_EQ(VyxtPageClose(page), 0);
}

// An uncompressed page gets 30 whole rows, each rounded up to bytes: width 300 gives (300 + 7) / 8
// = 38 bytes a row and 1140 in all. Any other compression gets 77 bytes of filler that are not a
// real encoding, so such a page may be compared by its raw strips but not decoded.
Written page(uint32_t width, uint16_t compression, char fill) {
  const uint32_t row = (width + 7) / 8;
  return {width, compression, std::string(compression == 1 ? row * 30 : 77, fill)};
}

// The widths of the pages as libtiff reads them, and each page's raw data.
std::vector<uint32_t> widths(const std::string& file) {
  // The tests give the pages of a file different widths, so this list shows both which pages are
  // there and in what order. An unreadable file yields an empty list and a failed expectation.
  std::vector<uint32_t> out;
  const std::vector<oracle::TiffPage> pages = oracle::ReadTiff(file);
  EXPECT_FALSE(pages.empty());
  for (const oracle::TiffPage& page : pages) out.push_back(page.width);
  return out;
}

// Four small pages told apart by width alone; inserted and replacing pages use 200, so they cannot
// be mistaken for one of these. Tests that reorder pages write this set afresh for each case.
const std::vector<PageSpec> kFour = {
    {101, 8, 8, 1, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, ORIENTATION_TOPLEFT},
    {102, 8, 8, 1, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, ORIENTATION_TOPLEFT},
    {103, 8, 8, 1, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, ORIENTATION_TOPLEFT},
    {104, 8, 8, 1, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, ORIENTATION_TOPLEFT},
};

// Writes one uncompressed and one compressed page into a new file, then checks through libtiff
// what the library filled in by itself: length, rows per strip, resolution, software name and the
// place of the IFD.
TEST(TiffWrite, NewFileReadByLibtiff) {
  TempDir dir;
  const std::string file = dir.path + "/new.tif";
  const Written first = page(2544, 1, '\x5A');
  const Written second = page(1728, 4, '\x33');
  {
    Manager m;
    ASSERT_EQ(m.open(file), 0);
    writePage(m, 1, 1, first);
    writePage(m, 2, 1, second);
    EXPECT_EQ(VyxtDocPageCount(m.doc), 2);
    // The document is closed before libtiff opens the file, so the checks below see the finished
    // file. Manager's destructor then frees the document that is already closed.
    ASSERT_EQ(VyxtDocClose(m.doc), 0);
  }
  TIFF* t = TIFFOpen(file.c_str(), "rc");  // the strip as stored, not chopped
  ASSERT_NE(t, nullptr);
  uint32_t v32 = 0;
  uint16_t v16 = 0;
  ASSERT_TRUE(TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &v32));
  EXPECT_EQ(v32, 2544u);
  ASSERT_TRUE(TIFFGetField(t, TIFFTAG_IMAGELENGTH, &v32));
  // Page 1 was written without a length: 2544 pixels make 318 bytes a row, and 9540 bytes / 318 =
  // 30 rows.
  EXPECT_EQ(v32, 30u) << "rows from the bytes written";
  ASSERT_TRUE(TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &v32));
  EXPECT_EQ(v32, 30u);
  ASSERT_TRUE(TIFFGetField(t, TIFFTAG_COMPRESSION, &v16));
  EXPECT_EQ(v16, COMPRESSION_NONE);
  float res = 0;
  ASSERT_TRUE(TIFFGetField(t, TIFFTAG_XRESOLUTION, &res));
  // writePage sets no resolution, so this value is one the library side supplied.
  EXPECT_EQ(res, 300.0f);
  char* software = nullptr;
  ASSERT_TRUE(TIFFGetField(t, TIFFTAG_SOFTWARE, &software));
  EXPECT_NE(std::string(software).find("fmttiff"), std::string::npos);
  std::string lines;
  // One scanline is 318 bytes here; the 30 lines put together must equal the 9540 bytes handed to
  // writePage.
  std::vector<char> line(static_cast<size_t>(TIFFScanlineSize(t)));
  for (uint32_t y = 0; y < 30; ++y) {
    ASSERT_EQ(TIFFReadScanline(t, line.data(), y, 0), 1);
    lines.append(line.data(), line.size());
  }
  EXPECT_EQ(lines, first.data);
  // With IFD-before-data the IFD stands in the 512 bytes before the strip.
  uint64_t* offsets = nullptr;
  ASSERT_TRUE(TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets));
  // The offsets array belongs to libtiff and describes the current directory, so it is used before
  // TIFFReadDirectory moves on, and it is not freed here.
  EXPECT_EQ(TIFFCurrentDirOffset(t) + 512, offsets[0]);
  ASSERT_TRUE(TIFFReadDirectory(t));
  ASSERT_TRUE(TIFFGetField(t, TIFFTAG_COMPRESSION, &v16));
  EXPECT_EQ(v16, COMPRESSION_CCITTFAX4);
  ASSERT_TRUE(TIFFGetField(t, TIFFTAG_IMAGELENGTH, &v32));
  EXPECT_EQ(v32, 40u);
  // There is no third directory: the chain ends after the two pages written.
  EXPECT_FALSE(TIFFReadDirectory(t));
  TIFFClose(t);
  // Page 2 is compared as stored, because its bytes are filler that no fax decoder could turn into
  // an image.
  EXPECT_EQ(rawPages(file)[1], second.data);
}

// Checks the position an inserted or replacing page takes, by way of the manager. Inserting puts
// the page before the one now at that index, an index past the end appends (9 in a file of four
// becomes page 5), and replacing keeps the count at four.
TEST(TiffWrite, InsertReplaceDeleteAndMove) {
  TempDir dir;
  const std::string file = dir.path + "/pages.tif";
  struct Case {
    const char* what;
    std::function<void(Manager&)> change;
    std::vector<uint32_t> widths;
  };
  const Case cases[] = {
      {"insert at 1", [](Manager& m) { writePage(m, 1, 1, page(200, 1, 'a')); }, {200, 101, 102, 103, 104}},
      {"insert at 3", [](Manager& m) { writePage(m, 3, 1, page(200, 1, 'a')); }, {101, 102, 200, 103, 104}},
      {"append beyond the end", [](Manager& m) { writePage(m, 9, 1, page(200, 1, 'a')); }, {101, 102, 103, 104, 200}},
      {"replace 2", [](Manager& m) { writePage(m, 2, 2, page(200, 1, 'a')); }, {101, 200, 103, 104}},
      {"replace 4", [](Manager& m) { writePage(m, 4, 2, page(200, 1, 'a')); }, {101, 102, 103, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a newly written file of four pages, so no change carries over from the
    // case before.
    writeTiff(file, kFour);
    {
      Manager m;
      ASSERT_EQ(m.open(file), 0);
      c.change(m);
      ASSERT_EQ(VyxtDocClose(m.doc), 0);
    }
    EXPECT_EQ(widths(file), c.widths);
  }
}

// Moves and deletes blocks of pages through the library's function table, then reads the order
// back with libtiff. A refused call must leave both the page count and the file untouched.
TEST(TiffWrite, PageMovesAndDeletes) {
  TempDir dir;
  const std::string file = dir.path + "/moves.tif";
  // Through the library's own entries (the manager has none for these).
  HMODULE lib = LoadLibraryA("fmttiff");
  ASSERT_NE(lib, nullptr);
  VyxIFFuncs f{};
  int32_t id = 0;
  ASSERT_EQ(reinterpret_cast<VyxIFSetupExProc>(GetProcAddress(lib, "VyxIFSetupEx"))(&id, &f, VYX_IF_VERSION), 0);
  EXPECT_EQ(id, 55);
  struct Case {
    const char* what;
    int32_t first, last, destination;  // destination 0: delete
    int32_t result;
    std::vector<uint32_t> widths;
  };
  // The destination counts positions as they are before the move: moving 1 before 4 makes it the
  // third page, and 5 in a file of four means the end. A destination equal to the first page of
  // the block changes nothing and succeeds, whereas one further inside the block is refused. A
  // delete reaching past the last page is refused whole, so 3-5 does not remove 3 and 4.
  const Case cases[] = {
      {"move 3-4 before 1", 3, 4, 1, 0, {103, 104, 101, 102}},
      {"move 1 before 4", 1, 1, 4, 0, {102, 103, 101, 104}},
      {"move 1-2 to the end", 1, 2, 5, 0, {103, 104, 101, 102}},
      {"move onto itself", 2, 3, 2, 0, {101, 102, 103, 104}},
      {"destination inside the block", 1, 3, 2, VYX_ERR_PARAM, {101, 102, 103, 104}},
      {"delete 2-3", 2, 3, 0, 0, {101, 104}},
      {"delete 4", 4, 4, 0, 0, {101, 102, 103}},
      {"delete beyond the pages", 3, 5, 0, VYX_ERR_PARAM, {101, 102, 103, 104}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeTiff(file, kFour);
    VyxIFDoc* doc = nullptr;
    ASSERT_EQ(f.New(&doc), 0);
    const std::u16string wide = win32::toUtf16(file);
    ASSERT_EQ(VyxtTagUnicodeSet(VyxtSetFind(f.DocTags(doc), TAG_DOCFILENAME), wide.c_str(), -1), 0);
    ASSERT_EQ(f.DocOpen(doc), 0);
    const int32_t r = c.destination ? f.DocPageMove(doc, c.first, c.last, c.destination)
                                    : f.DocPageDelete(doc, c.first, c.last);
    EXPECT_EQ(r, c.result);
    // The expected widths also give the expected count, and for the refused calls that is still 4.
    EXPECT_EQ(f.DocPageCount(doc), static_cast<int32_t>(c.widths.size()));
    // Free is called without a DocClose before it, so the new order has to be in the file by the
    // time Free returns.
    ASSERT_EQ(f.Free(doc), 0);
    EXPECT_EQ(widths(file), c.widths);
  }
  FreeLibrary(lib);
}

// A page whose data breaks off is not filed: a write that fails in the
// middle of the page (the file may grow no further) or its source breaking
// off (the caller abandons it) leaves the file with its whole pages only,
// cut back to where the page began, the chain ending at the last whole page.
TEST(TiffWrite, APageThatBreaksOffIsCutOffTheFile) {
  struct Case {
    const char* what;
    int wholePages;         // written before, in an earlier session of the file
    bool limit;             // the file may grow 4000 bytes into the page
    bool abandon;           // the caller abandons the page after half its data
  };
  const Case cases[] = {
      {"the third page meets a file-size limit", 2, true, false},
      {"the third page's source breaks off", 2, false, true},
      {"the only page of a new file meets a file-size limit", 0, true, false},
  };
  // The page that breaks off is the third one, 318 x 30 = 9540 bytes, so a limit of 4000 further
  // bytes falls well inside it.
  const Written pages[] = {page(2544, 1, '\x5A'), page(1728, 4, '\x33'), page(2544, 1, '\x0F')};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string file = dir.path + "/cut.tif";
    if (c.wholePages > 0) {
      Manager m;
      ASSERT_EQ(m.open(file), 0);
      for (int i = 0; i < c.wholePages; ++i) writePage(m, i + 1, 1, pages[i]);
      ASSERT_EQ(VyxtDocClose(m.doc), 0);
    }
    // Taken after the first session has closed, so it is the exact size the file must be cut back
    // to. A new file has no size yet and counts as 0.
    const uintmax_t before = c.wholePages > 0 ? std::filesystem::file_size(file) : 0;
    const Written& next = pages[2];
    // By default SIGXFSZ ends the process when a write passes the file-size limit. With the signal
    // ignored, the write returns an error that the library can report.
    void (*signalBefore)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    {
      Manager m;
      ASSERT_EQ(m.open(file), 0);
      int32_t p = 0;
      ASSERT_EQ(VyxtPageOpen(m.doc, &p, c.wholePages + 1, 1), 0);
      VyxtTagSet* tags = VyxtPageTags(p);
      ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(tags, 256), static_cast<int32_t>(next.width)), 0);
      if (c.limit) {
        rlimit small = saved;
        // Only the soft limit is lowered, so it can be raised again without special rights. For a
        // new file `before` is 0 and the limit becomes 8 + 4000 = 4008 bytes.
        small.rlim_cur = static_cast<rlim_t>(std::max<uintmax_t>(before, 8) + 4000);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
      }
      int32_t failed = 0;
      size_t written = 0;
      // The step is added even after a failing piece, so `written` then stands just past the piece
      // that failed. When abandoning, the loop stops at the first multiple of 100 not below 9540 /
      // 2 = 4770, that is after 4800 bytes.
      for (; written < next.data.size() && failed == 0; written += 100) {
        if (c.abandon && written >= next.data.size() / 2) break;
        const std::string piece = next.data.substr(written, 100);
        const int32_t r = VyxtPageWrite(p, piece.data(), static_cast<int32_t>(piece.size()));
        if (r < 0) failed = r;
      }
      // The limit applies to the whole process, so it is lifted before the page and document are
      // closed; their own writes must not run into it.
      setrlimit(RLIMIT_FSIZE, &saved);
      if (c.limit) {
        EXPECT_TRUE(failed == VYX_ERR_WRITE || failed == VYX_ERR_DISKFULL) << failed << " at " << written;
        EXPECT_LT(written, next.data.size());
        // The failure was already reported by the write. Closing the page then succeeds, yet the
        // page is not counted below.
        EXPECT_EQ(VyxtPageClose(p), 0);
      } else {
        EXPECT_EQ(failed, 0);
        // An abandoned page is ended by this call in place of VyxtPageClose, which would file what
        // was written so far.
        EXPECT_EQ(VyxtPageAbandon(p), 0);
      }
      EXPECT_EQ(VyxtDocPageCount(m.doc), c.wholePages);
      ASSERT_EQ(VyxtDocClose(m.doc), 0);
    }
    std::signal(SIGXFSZ, signalBefore);
    if (c.wholePages == 0) {
      EXPECT_FALSE(std::filesystem::exists(file)) << "no page, no file";
      continue;
    }
    EXPECT_EQ(std::filesystem::file_size(file), before) << "cut back to the end of the last whole page";
    EXPECT_EQ(widths(file), (std::vector<uint32_t>{2544, 1728}));
    const std::vector<std::string> raw = rawPages(file);
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0], pages[0].data);
    EXPECT_EQ(raw[1], pages[1].data);
  }
}

// Opening a name that does not exist creates the file at once; closing the document with no page
// in it takes the file away again. Without this, a cancelled job would leave a file that is not a
// valid TIFF.
TEST(TiffWrite, ACreatedFileWithoutPagesIsRemoved) {
  TempDir dir;
  const std::string file = dir.path + "/empty.tif";
  Manager m;
  ASSERT_EQ(m.open(file), 0);
  EXPECT_TRUE(std::filesystem::exists(file));
  ASSERT_EQ(VyxtDocClose(m.doc), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace

namespace {

int64_t fileSize(const std::string& file) { return static_cast<int64_t>(std::filesystem::file_size(file)); }

// Replaces the middle page with and without compaction, and closes an unchanged document with
// compaction on. The outer pages must survive in both forms: equal raw strips show they were
// copied without recoding, equal images show that the tags still describe those strips.
TEST(TiffCompaction, ChangedFilesAreRewrittenOnClosing) {
  TempDir dir;
  const std::string file = dir.path + "/compact.tif";
  // Page 1 has 50 rows in strips of 16, so four strips, the last with 2 rows. Page 2 is the large
  // one that gets replaced, which makes the loss of its data visible in the file size. Page 3 has
  // several samples in one strip.
  const std::vector<PageSpec> pages = {
      {100, 50, 16, 1, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, ORIENTATION_RIGHTTOP},
      {640, 120, 40, 8, 1, COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, ORIENTATION_TOPLEFT},
      {33, 70, 70, 8, 3, COMPRESSION_PACKBITS, PHOTOMETRIC_RGB, ORIENTATION_TOPLEFT},
  };
  struct Case {
    const char* what;
    int32_t compact;
    bool replace;
  };
  for (const Case& c : {Case{"replace without compaction", 0, true}, Case{"replace with compaction", 1, true},
                        Case{"unchanged with compaction", 1, false}}) {
    SCOPED_TRACE(c.what);
    writeTiff(file, pages);
    const std::vector<std::string> before = rawPages(file);
    const std::vector<std::string> imagesBefore = decodedPages(file);
    const int64_t sizeBefore = fileSize(file);
    const Written replacement = page(300, 1, 'r');
    {
      Manager m;
      ASSERT_EQ(m.open(file), 0);
      // Tag 2336 turns compaction on or off. It is set here after opening, while TiffLibrary::open
      // sets it before; the tests rely on its value when the document closes.
      m.setLong(2336, c.compact);
      if (c.replace) writePage(m, 2, 2, replacement);
      ASSERT_EQ(VyxtDocClose(m.doc), 0);
    }
    EXPECT_EQ(widths(file), (c.replace ? std::vector<uint32_t>{100, 300, 33} : std::vector<uint32_t>{100, 640, 33}));
    const std::vector<std::string> after = rawPages(file);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], before[0]) << "the strips of a page of several strips stay whole";
    EXPECT_EQ(after[2], before[2]);
    const std::vector<std::string> images = decodedPages(file);
    ASSERT_EQ(images.size(), 3u);
    EXPECT_TRUE(images[0] == imagesBefore[0]) << "the page of several strips reads back with the same pixels";
    EXPECT_TRUE(images[2] == imagesBefore[2]);
    if (c.replace) {
      EXPECT_EQ(after[1], replacement.data);
    }
    // libtiff starts at the first directory, the page that was written with the unusual
    // orientation and was never touched by the test.
    TIFF* t = TIFFOpen(file.c_str(), "rc");
    ASSERT_NE(t, nullptr);
    uint16_t orientation = 0;
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation));
    EXPECT_EQ(orientation, ORIENTATION_RIGHTTOP) << "the orientation survives the copy";
    TIFFClose(t);
    if (c.replace && c.compact) {
      EXPECT_LT(fileSize(file), sizeBefore) << "the replaced page's data is gone";
    }
    if (!c.replace) {
      // Compaction alone is no reason to rewrite: without a change the file keeps its size.
      EXPECT_EQ(fileSize(file), sizeBefore) << "an unchanged file is not rewritten";
    }
  }
}

// The copy's name is taken by an exclusive creation: a link that another
// user placed at the first name is passed over and left alone, and what it
// points to is never written. A private document stays private.
TEST(TiffCompaction, TheCopyIsCreatedExclusivelyAndKeepsTheDocumentsAccess) {
  TempDir dir;
  const std::string file = dir.path + "/private.tif";
  const std::string victim = dir.path + "/victim";
  const std::vector<PageSpec> pages = {
      {100, 50, 16, 1, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, ORIENTATION_TOPLEFT},
      {64, 20, 20, 8, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, ORIENTATION_TOPLEFT},
  };
  // The two kinds of link fail differently if the copy were opened without exclusive creation:
  // through a dangling link a new file would appear, through the other an existing file would be
  // overwritten.
  for (bool dangling : {true, false}) {
    SCOPED_TRACE(dangling ? "a link to nothing" : "a link to a file");
    std::filesystem::remove(victim);
    // Removing a path acts on the link itself and not on its target, so the victim is removed
    // separately above. Both must be gone before symlink, which fails on an existing name.
    std::filesystem::remove(dir.path + "/rcp00000.tmp");
    if (!dangling) spit(victim, "keep me");
    ASSERT_EQ(symlink(victim.c_str(), (dir.path + "/rcp00000.tmp").c_str()), 0);
    writeTiff(file, pages);
    // Set explicitly, so that the umask of the test run has no say in the access the document
    // starts with.
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    {
      Manager m;
      ASSERT_EQ(m.open(file), 0);
      m.setLong(2336, 1);
      writePage(m, 2, 2, page(300, 1, 'r'));
      ASSERT_EQ(VyxtDocClose(m.doc), 0);
    }
    EXPECT_EQ(widths(file), (std::vector<uint32_t>{100, 300}));
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask keeps the permission bits and the set-id and sticky bits, and drops the file type.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the compacted document stays private";
    // lstat looks at the link; stat would follow it and fail outright when the target does not
    // exist.
    ASSERT_EQ(lstat((dir.path + "/rcp00000.tmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is left as it was";
    if (dangling) {
      EXPECT_FALSE(std::filesystem::exists(victim)) << "nothing created through the link";
    } else {
      EXPECT_EQ(slurp(victim), "keep me");
    }
    std::filesystem::remove(dir.path + "/rcp00000.tmp");
  }
}

// With compaction on, closing a document whose pages were all deleted removes the file, as no
// pages are left to copy. The document itself lives on after DocClose and still has to be freed.
TEST(TiffCompaction, DeletingEveryPageDeletesTheFile) {
  TempDir dir;
  const std::string file = dir.path + "/gone.tif";
  writeTiff(file, kFour);
  HMODULE lib = LoadLibraryA("fmttiff");
  ASSERT_NE(lib, nullptr);
  VyxIFFuncs f{};
  int32_t id = 0;
  ASSERT_EQ(reinterpret_cast<VyxIFSetupExProc>(GetProcAddress(lib, "VyxIFSetupEx"))(&id, &f, VYX_IF_VERSION), 0);
  VyxIFDoc* doc = nullptr;
  ASSERT_EQ(f.New(&doc), 0);
  const std::u16string wide = win32::toUtf16(file);
  ASSERT_EQ(VyxtTagUnicodeSet(VyxtSetFind(f.DocTags(doc), TAG_DOCFILENAME), wide.c_str(), -1), 0);
  ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(f.DocTags(doc), 2336), 1), 0);
  ASSERT_EQ(f.DocOpen(doc), 0);
  ASSERT_EQ(f.DocPageDelete(doc, 1, 4), 0);
  EXPECT_EQ(f.DocPageCount(doc), 0);
  ASSERT_EQ(f.DocClose(doc), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_EQ(f.Free(doc), 0);
  FreeLibrary(lib);
}

}  // namespace

namespace {

// A directory iterator gives names in no fixed order, so they are sorted to make the list
// comparable with an expected one.
std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A compaction that fails part-way leaves the document as it stood before
// closing and no copy beside it; the error comes back from the close.
TEST(TiffCompaction, TheCopyReplacesTheFileOnlyOnceComplete) {
  TempDir dir;
  TiffLibrary lib;
  const std::string file = dir.path + "/doc.tif";
  // Rows of 100 pixels take 13 bytes, so these are 40 rows; written in strips of 16 rows they
  // become strips of 208, 208 and 104 bytes.
  const std::string replacement(13 * 40, '\x6B');
  struct Case {
    const char* what;
    bool unreadablePage;  // page 3 loses its strip offsets: it cannot be copied
    bool folderInTheWay;  // the document's name is taken by a folder before closing
    bool fails;
  };
  const Case cases[] = {
      {"a page that cannot be copied", true, false, true},
      {"every page copied", false, false, false},
      {"the copy cannot take the name", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case can leave a folder under this name, so remove_all is used; it also accepts a name
    // that does not exist.
    std::filesystem::remove_all(file);
    writeTiff(file, {{100, 50, 16, 1, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, ORIENTATION_TOPLEFT},
                     {101, 30, 8, 1, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, ORIENTATION_TOPLEFT},
                     {102, 20, 20, 1, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, ORIENTATION_TOPLEFT}});
    if (c.unreadablePage) {
      std::string bytes = slurp(file);
      const Layout l = layout(bytes);
      // Pages count from 1 in the library but from 0 in the layout, so this is page 3. Its IFD is
      // a 2-byte entry count followed by entries of 12 bytes, each beginning with its tag.
      const uint32_t ifd = l.ifds[2];
      uint16_t n;
      std::memcpy(&n, &bytes[ifd], 2);
      for (uint16_t e = 0; e < n; ++e) {
        uint16_t tag;
        std::memcpy(&tag, &bytes[ifd + 2 + 12 * e], 2);
        // Tag 273 is 0x0111 and 272 is 0x0110, so in this little-endian file changing the first
        // byte of the entry is enough. The number of entries and the file size stay the same.
        if (tag == 273) bytes[ifd + 2 + 12 * e] = static_cast<char>(272);  // StripOffsets becomes Model
      }
      spit(file, bytes);
    }
    VyxIFDoc* doc = lib.open(file, 1);
    ASSERT_NE(doc, nullptr);
    lib.writeRaw(doc, 1, 2, 100, replacement, 16);  // page 1 replaced: the document changed
    // Taken after the replacement was written but before the close, so it already holds the new
    // page 1 along with the data of the old one. A failed compaction must fall back to exactly
    // these bytes.
    const std::string beforeClose = slurp(file);
    if (c.folderInTheWay) {
      // The open document keeps its handle when the name is removed, so the pages can still be
      // read. The folder then blocks the last step, in which the copy takes over the document's
      // name.
      std::filesystem::remove(file);
      std::filesystem::create_directory(file);
    }
    const int32_t closed = lib.f.DocClose(doc);
    if (c.fails) {
      EXPECT_LT(closed, 0);
      // The close returns the error and the document remembers the same code until it is freed.
      EXPECT_EQ(lib.f.Error(doc), closed);
    } else {
      EXPECT_EQ(closed, 0);
    }
    if (c.unreadablePage) {
      EXPECT_EQ(closed, VYX_ERR_NOSTRIPS);
    }
    // Where the name was taken by a folder, the one entry is that folder; the copy must be gone in
    // this case too.
    EXPECT_EQ(folderNames(dir.path), std::vector<std::string>{"doc.tif"}) << "no copy is left beside the document";
    ASSERT_EQ(lib.f.Free(doc), 0);
    // The name now belongs to a folder, so there is no file to read back.
    if (c.folderInTheWay) continue;
    const std::string after = slurp(file);
    if (c.fails) {
      EXPECT_TRUE(after == beforeClose) << "the document stays as it was before closing";
    } else {
      EXPECT_LT(after.size(), beforeClose.size()) << "the replaced page's data is gone";
      const std::vector<std::string> raw = rawPages(file);
      ASSERT_EQ(raw.size(), 3u);
      EXPECT_EQ(raw[0], replacement);
    }
    VyxIFDoc* again = lib.open(file, 0);
    ASSERT_NE(again, nullptr);
    // Opening and counting need only the chain of IFDs, so page 3 is still counted when it has
    // lost its strip offsets.
    EXPECT_EQ(lib.f.DocPageCount(again), 3);
    ASSERT_EQ(lib.f.Free(again), 0);
  }
}

// An application's table that opens and creates files with the built-in
// functions but closes them through its own.
VyxIOFuncs g_BuiltIn{};
// Behaves exactly like the built-in Close but has another address, so a table holding it differs
// from the built-in one in this entry alone. g_BuiltIn has to be filled before any document uses
// such a table, as its pointers start out null.
int32_t OwnClose(int32_t handle) { return g_BuiltIn.Close(handle); }

// Where the document cannot be replaced by a renamed copy ("mem:" names, an
// application's own table) a changed document stays as written, valid.
TEST(TiffCompaction, NoCompactionWithoutARename) {
  TempDir dir;
  TiffLibrary lib;
  HMODULE memfile = LoadLibraryA("memfile");
  ASSERT_NE(memfile, nullptr);
  typedef const VyxIOFuncs* (*Table)();
  const VyxIOFuncs* own = reinterpret_cast<Table>(GetProcAddress(memfile, "VyxRamGetIOFuncsW"))();
  ASSERT_NE(own, nullptr);
  VyxIOFuncs builtIn{};
  {
    // A document that was given no table reports the built-in one; the probe exists just to fetch
    // it and is never opened.
    VyxIFDoc* probe = nullptr;
    ASSERT_EQ(lib.f.New(&probe), 0);
    ASSERT_EQ(lib.f.GetIOFns(probe, &builtIn), 0);
    ASSERT_EQ(lib.f.Free(probe), 0);
  }
  g_BuiltIn = builtIn;
  VyxIOFuncs reusing = builtIn;
  reusing.Close = OwnClose;
  struct Case {
    const char* what;
    std::string name;
    const VyxIOFuncs* io;
    bool compacted;
  };
  // The last two rows belong together. Handing over a table does not rule out compaction when its
  // functions are the built-in ones, but a single foreign function does.
  const Case cases[] = {
      {"memory name", "mem:fmttiff/compact.tif", nullptr, false},
      {"application's table", "own/compact.tif", own, false},
      {"application's table with the built-in open and create", dir.path + "/reusing.tif", &reusing, false},
      {"built-in table handed back by the application", dir.path + "/plain.tif", &builtIn, true},
  };
  // Each page is 20 rows of 13 bytes. The replacement is 104 pixels wide, which still gives 13
  // bytes a row, so the width tells the new page from the old while the sizes are equal.
  const std::string first(13 * 20, '\x11'), second(13 * 20, '\x22'), third(13 * 20, '\x33');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VyxIFDoc* doc = lib.open(c.name, 0, c.io);
    ASSERT_NE(doc, nullptr);
    lib.writeRaw(doc, 1, 1, 100, first, 8);
    lib.writeRaw(doc, 2, 1, 100, second, 8);
    ASSERT_EQ(lib.f.Free(doc), 0);
    doc = lib.open(c.name, 1, c.io);
    ASSERT_NE(doc, nullptr);
    lib.writeRaw(doc, 1, 2, 104, third, 20);
    ASSERT_EQ(lib.f.DocClose(doc), 0);
    ASSERT_EQ(lib.f.Free(doc), 0);
    doc = lib.open(c.name, 0, c.io);
    ASSERT_NE(doc, nullptr);
    const auto pages = lib.pages(doc);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].first, 104u);
    EXPECT_EQ(pages[0].second, third);
    EXPECT_EQ(pages[1].second, second);
    // The replaced page's data stays in the file unless it was compacted.
    VyxIFPage* page = nullptr;
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
    // Tag 273 gives the file offset of the page's first strip. A copy writes page 1 first and so
    // puts it near the start; without compaction the replacement follows the data already in the
    // file and page 1 points far back.
    const int64_t firstStrip = tagValue(lib.f.PageTags(page), 273);
    ASSERT_EQ(lib.f.PageClose(page), 0);
    if (c.compacted) {
      EXPECT_LT(firstStrip, 1000) << "the copy holds the pages in order";
    } else {
      EXPECT_GT(firstStrip, 1000) << "the replacing page stands after the pages written first";
    }
    // Every page deleted, then closed with compaction on.
    ASSERT_EQ(lib.f.Free(doc), 0);
    doc = lib.open(c.name, 1, c.io);
    ASSERT_EQ(lib.f.DocPageDelete(doc, 1, 2), 0);
    ASSERT_EQ(lib.f.Free(doc), 0);
    // Unlink returning 0 shows that the emptied document still existed, and it also removes it
    // from memfile. The \"mem:\" document was opened without a table, yet it is found through
    // memfile's own functions as well.
    if (c.io == own || c.name.rfind("mem:", 0) == 0) {
      const std::u16string wide = win32::toUtf16(c.name);
      EXPECT_EQ(own->Unlink(wide.c_str(), 0), 0) << "the emptied document is still there";
    } else if (c.io == &reusing) {
      EXPECT_TRUE(std::filesystem::exists(c.name)) << "the emptied document is still there";
    } else {
      EXPECT_FALSE(std::filesystem::exists(c.name));
    }
  }
  // `own` points into this module, so it is unloaded only after the last document using the table
  // has been freed.
  FreeLibrary(memfile);
}

}  // namespace

namespace {

// A page opened for reading whose tags were changed gets its IFD written
// again when closed; the other pages and every page's data stay as they were.
TEST(TiffWrite, ChangedTagsOfAReadPageAreWrittenBack) {
  TempDir dir;
  TiffLibrary lib;
  const std::string file = dir.path + "/tags.tif";
  const std::vector<PageSpec> pages = {
      {100, 50, 16, 1, 1, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, ORIENTATION_TOPLEFT},
      {64, 40, 8, 8, 3, COMPRESSION_LZW, PHOTOMETRIC_RGB, ORIENTATION_RIGHTTOP},
      {33, 20, 20, 8, 1, COMPRESSION_PACKBITS, PHOTOMETRIC_MINISBLACK, ORIENTATION_TOPLEFT},
  };
  const std::string description = "a page whose tags were changed";
  struct Case {
    const char* what;
    int32_t mode;
    std::function<void(VyxtTagSet*)> change;
    bool moves;  // the IFD needs more room and goes to the end of the file
    float xres;
    uint16_t orientation;
    const char* description;
  };
  // A changed value that fits where the old one stood leaves the IFD in place; an added tag needs
  // 12 more bytes for its entry and moves it. Mode 8 passes the orientation as it is stored, while
  // mode 0 uses the system's codes, so 5 set in mode 0 must reach the file as
  // ORIENTATION_TOPRIGHT.
  const Case cases[] = {
      {"nothing changed", 0, [](VyxtTagSet*) {}, false, 300.0f, ORIENTATION_RIGHTTOP, nullptr},
      {"a resolution changed in place", 0,
       [](VyxtTagSet* tags) {
         const uint32_t r[2] = {600, 1};
         ASSERT_EQ(VyxtItemWrite(VyxtSetFind(tags, 282), 0, VYXT_RATIONAL, 1, r), 0);
       },
       false, 600.0f, ORIENTATION_RIGHTTOP, nullptr},
      {"a tag added", 0,
       [&](VyxtTagSet* tags) {
         VyxtItem* item = VyxtItemCreate(270, VYXT_ASCII, VYXT_WRITTEN);
         ASSERT_EQ(VyxtSetAdd(tags, item), 0);
         // The count includes the closing NUL, as TIFF's ASCII values require.
         ASSERT_EQ(VyxtItemWrite(item, 0, VYXT_ASCII, static_cast<int32_t>(description.size() + 1), description.c_str()), 0);
       },
       true, 300.0f, ORIENTATION_RIGHTTOP, description.c_str()},
      {"the orientation as stored", 8,
       [](VyxtTagSet* tags) { ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(tags, 274), ORIENTATION_BOTRIGHT), 0); }, false,
       300.0f, ORIENTATION_BOTRIGHT, nullptr},
      {"the orientation in the system's codes", 0,
       [](VyxtTagSet* tags) { ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(tags, 274), 5), 0); }, false, 300.0f,
       ORIENTATION_TOPRIGHT, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeTiff(file, pages);
    const std::string before = slurp(file);
    const std::vector<std::string> images = decodedPages(file);
    const Layout l = layout(before);
    VyxIFDoc* doc = lib.open(file, 0);
    ASSERT_NE(doc, nullptr);
    VyxIFPage* page = nullptr;
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 2, c.mode), 0);
    c.change(lib.f.PageTags(page));
    // What the page holds just before it closes, in the codes of the mode it was opened with; the
    // reopened page must give the same.
    const int64_t orientationLeft = tagValue(lib.f.PageTags(page), 274);
    uint32_t xresLeft[2] = {};
    ASSERT_EQ(VyxtItemRead(VyxtSetFind(lib.f.PageTags(page), 282), 0, VYXT_RATIONAL, 1, xresLeft), 0);
    ASSERT_EQ(lib.f.PageClose(page), 0);
    uint32_t ifd = 0;
    // Index 2 is page 2's IFD offset, whereas the layout counts from 0 and has the same page at
    // ifds[1].
    ASSERT_EQ(VyxtItemRead(VyxtSetFind(lib.f.DocTags(doc), 2306), 2, VYXT_LONG, 1, &ifd), 0);
    EXPECT_EQ(ifd != l.ifds[1], c.moves);
    // Opened again in the same document, the page reads as it was left
    // (the values written in its IFD, or beside it), not as first read.
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 2, c.mode), 0);
    EXPECT_EQ(tagValue(lib.f.PageTags(page), 274), orientationLeft);
    uint32_t xresAgain[2] = {};
    ASSERT_EQ(VyxtItemRead(VyxtSetFind(lib.f.PageTags(page), 282), 0, VYXT_RATIONAL, 1, xresAgain), 0);
    // The same resolution may come back as another fraction, so the two are cross-multiplied:
    // 6000/10 equals 600/1 because 6000 x 1 = 600 x 10. The 64-bit products cannot overflow.
    EXPECT_EQ(static_cast<uint64_t>(xresAgain[0]) * xresLeft[1], static_cast<uint64_t>(xresLeft[0]) * xresAgain[1]);
    EXPECT_EQ(VyxtSetFind(lib.f.PageTags(page), 270) != nullptr, c.description != nullptr);
    ASSERT_EQ(lib.f.PageClose(page), 0);
    EXPECT_EQ(lib.f.DocPageCount(doc), 3);
    ASSERT_EQ(lib.f.Free(doc), 0);
    if (std::string(c.what) == "nothing changed") {
      // Opening and closing a page without a change must not write a single byte.
      EXPECT_TRUE(slurp(file) == before);
    }
    // run drops the normal output and returns the error stream, where libtiff prints its warnings,
    // so an empty string means that it read the whole chain without remark.
    const auto [status, complaints] = run("tiffinfo '" + file + "'");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(complaints, "");
    // Follows the chain from the header: the offset the document reported must really be the
    // second link, also when the IFD has moved to the end.
    EXPECT_EQ(layout(slurp(file)).ifds[1], ifd);
    TIFF* t = TIFFOpen(file.c_str(), "r");
    ASSERT_NE(t, nullptr);
    // libtiff numbers directories from 0, so this is page 2.
    ASSERT_TRUE(TIFFSetDirectory(t, 1));
    float xres = 0;
    uint16_t orientation = 0;
    uint32_t width = 0;
    char* text = nullptr;
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres));
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation));
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width));
    EXPECT_EQ(xres, c.xres);
    EXPECT_EQ(orientation, c.orientation);
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &text) != 0, c.description != nullptr);
    // `text` points into libtiff's own storage and is valid only until TIFFClose.
    if (c.description) {
      EXPECT_STREQ(text, c.description);
    }
    TIFFClose(t);
    EXPECT_TRUE(decodedPages(file) == images) << "every page keeps its pixels";
  }
}

}  // namespace

namespace {

// An application's table over the built-in one whose Write fails once, on a
// chosen call.
VyxIOFuncs gInner{};
int gWrites = 0, gFailAt = 0;
// Calls count from 1, so gFailAt = 0 never matches and lets everything through. Just the one
// chosen call fails; later writes succeed, which allows the library to put back pointers it had
// already changed.
int32_t failingWrite(int32_t handle, const void* buffer, int32_t count) {
  if (++gWrites == gFailAt) return VYX_ERR_WRITE;
  return gInner.Write(handle, buffer, count);
}

// Lets a pointer write fail at different points of a move or delete and expects the file to be
// byte for byte the same afterwards, even though earlier pointers of the same operation had been
// written.
TEST(TiffWrite, AFailedMoveOrDeleteLeavesTheChainAsItWas) {
  TempDir dir;
  TiffLibrary lib;
  const std::string file = dir.path + "/chain.tif";
  {
    VyxIFDoc* probe = nullptr;
    ASSERT_EQ(lib.f.New(&probe), 0);
    ASSERT_EQ(lib.f.GetIOFns(probe, &gInner), 0);
    ASSERT_EQ(lib.f.Free(probe), 0);
  }
  VyxIOFuncs failing = gInner;
  failing.Write = failingWrite;
  struct Case {
    const char* what;
    int32_t first, last, destination;  // destination 0: delete
    int failAt;
  };
  // A move changes three links. For 3-4 before 1 they are the header's link to the first IFD, the
  // one after page 4 and the one after page 2, so failing at 2 or 3 leaves some already written. A
  // delete changes a single link: for 2-3 the one after page 1, for 4 the one after page 3.
  const Case cases[] = {
      {"move 3-4 before 1, second pointer fails", 3, 4, 1, 2},
      {"move 3-4 before 1, third pointer fails", 3, 4, 1, 3},
      {"move 1 before 4, first pointer fails", 1, 1, 4, 1},
      {"delete 2-3", 2, 3, 0, 1},
      {"delete 4", 4, 4, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeTiff(file, kFour);
    const std::string before = slurp(file);
    // Compaction is on, so the test would also notice if a failed change were treated as a change
    // when the document closes.
    VyxIFDoc* doc = lib.open(file, 1, &failing);
    ASSERT_NE(doc, nullptr);
    // Counted from here, so that writes made while opening do not shift the chosen call.
    gWrites = 0;
    gFailAt = c.failAt;
    const int32_t r = c.destination ? lib.f.DocPageMove(doc, c.first, c.last, c.destination)
                                    : lib.f.DocPageDelete(doc, c.first, c.last);
    EXPECT_EQ(r, VYX_ERR_WRITE);
    EXPECT_GE(gWrites, c.failAt) << "the failing write was reached";
    // Disarmed before the document is freed, so that closing cannot hit the failure.
    gFailAt = 0;
    EXPECT_EQ(lib.f.DocPageCount(doc), 4);
    ASSERT_EQ(lib.f.Free(doc), 0);
    EXPECT_TRUE(slurp(file) == before) << "the file is as it was";
    EXPECT_EQ(widths(file), (std::vector<uint32_t>{101, 102, 103, 104}));
  }
}

}  // namespace

namespace {

// A JPEG stream of three components with its tables, in the form a scanner
// hands it over (the entropy-coded bytes are not decoded by the library).
struct JpegStream {
  // The complete stream, from the start marker to the end marker.
  std::string bytes;
  size_t quant[2], dc[2], ac[2];  // positions of the tables' values in the stream
};

// Builds a 32 x 16 baseline stream segment by segment and notes where each table's values begin.
// Table contents all differ, so an offset pointing at the wrong table shows up when the bytes are
// compared.
JpegStream jpegStream() {
  JpegStream j;
  std::string& s = j.bytes;
  // Appends marker, length and body, and returns the position of the body. The length field counts
  // its own two bytes, so a body of 130 bytes is announced as 132.
  auto segment = [&](uint8_t marker, const std::string& body) {
    s += '\xFF';
    s += static_cast<char>(marker);
    s += static_cast<char>((body.size() + 2) >> 8);
    s += static_cast<char>((body.size() + 2) & 0xFF);
    const size_t at = s.size();
    s += body;
    return at;
  };
  s = "\xFF\xD8";
  segment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
  std::string dqt;
  for (int t = 0; t < 2; ++t) {
    dqt += static_cast<char>(t);
    // Table 0 holds 1 to 64 and table 1 holds 51 to 114.
    for (int k = 0; k < 64; ++k) dqt += static_cast<char>(1 + k + 50 * t);
  }
  const size_t q = segment(0xDB, dqt);
  // Each table is one number byte and 64 values, so the values start at 1 and at 1 + 64 + 1 = 66
  // in the body.
  j.quant[0] = q + 1;
  j.quant[1] = q + 66;
  // 8 bits, height 16, width 32, three components: the first is sampled 2 x 2 and uses
  // quantization table 0, the others 1 x 1 with table 1. The length is given explicitly because
  // the bytes contain zeros.
  segment(0xC0, std::string("\x08\x00\x10\x00\x20\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 15));
  // Four tables: class and number, 16 counts, the values.
  std::string dht;
  size_t at[4];
  // The high four bits are the class, 0 for DC and 1 for AC, the low four the table number. DC and
  // AC alternate, which is why at[] is handed out crosswise below.
  const uint8_t ids[4] = {0x00, 0x10, 0x01, 0x11};
  for (int t = 0; t < 4; ++t) {
    // Points past the class byte to the 16 counts. The tables take 19, 20, 21 and 22 bytes, so the
    // positions are 1, 20, 40 and 61.
    at[t] = dht.size() + 1;
    dht += static_cast<char>(ids[t]);
    std::string counts(16, '\0');
    counts[1] = static_cast<char>(2 + t);
    dht += counts;
    for (int v = 0; v < 2 + t; ++v) dht += static_cast<char>(v + 10 * t);
  }
  const size_t h = segment(0xC4, dht);
  j.dc[0] = h + at[0];
  j.ac[0] = h + at[1];
  j.dc[1] = h + at[2];
  j.ac[1] = h + at[3];
  segment(0xDD, std::string("\x00\x02", 2));
  segment(0xDA, std::string("\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 10));
  // Chosen to trip a careless marker search: a stuffed FF 00, two restart markers, one of them
  // preceded by a fill byte FF, and the plain bytes C4 and DB, which would name table segments if
  // they followed an FF.
  s += std::string("\x12\x34\xFF\x00\x56\xFF\xD0\xC4\x78\xFF\xFF\xD1\x9A\xDB\xBC", 15);
  s += "\xFF\xD9";
  return j;
}

// Writes a JPEG stream as page data and checks that the library found the tables in it and noted
// their file offsets in the page's tags. The stream itself must be stored unchanged.
TEST(TiffWrite, JpegPagesNoteTheirStreamAndTables) {
  TempDir dir;
  TiffLibrary lib;
  const JpegStream j = jpegStream();
  // With pieces of 1 and 5 bytes, markers, lengths and tables are split between calls, so the
  // search has to keep its state from one write to the next.
  for (size_t piece : {size_t{1}, size_t{5}, j.bytes.size()}) {
    SCOPED_TRACE(piece);
    const std::string file = dir.path + "/jpeg.tif";
    std::filesystem::remove(file);
    VyxIFDoc* doc = lib.open(file, 0);
    ASSERT_NE(doc, nullptr);
    VyxIFPage* page = nullptr;
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 1), 0);
    VyxtTagSet* tags = lib.f.PageTags(page);
    // Compression is given as 50014, but the stored page must say 6. The photometric value, 262,
    // is not set at all and must also come out as 6.
    const std::pair<int32_t, int32_t> values[] = {{256, 32}, {257, 16}, {278, 16}, {277, 3}, {258, 8}, {259, 50014}};
    for (const auto& [tag, v] : values) ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(tags, tag), v), 0);
    for (size_t at = 0; at < j.bytes.size(); at += piece) {
      const std::string part = j.bytes.substr(at, piece);
      ASSERT_EQ(lib.f.PageWrite(page, part.data(), static_cast<int32_t>(part.size())), static_cast<int32_t>(part.size()));
    }
    ASSERT_EQ(lib.f.PageClose(page), 0);
    // Opened in mode 8 to see the tags as they are stored.
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 8), 0);
    tags = lib.f.PageTags(page);
    const int64_t start = tagValue(tags, 273);
    EXPECT_EQ(tagValue(tags, 259), 6);
    EXPECT_EQ(tagValue(tags, 262), 6);
    EXPECT_EQ(tagValue(tags, 512), 1);
    EXPECT_EQ(tagValue(tags, 513), start);
    EXPECT_EQ(tagValue(tags, 514), static_cast<int64_t>(j.bytes.size()));
    // One table offset per component: component 1 uses tables 0, the others tables 1.
    const std::pair<int32_t, const size_t*> lists[] = {{519, j.quant}, {520, j.dc}, {521, j.ac}};
    for (const auto& [tag, table] : lists) {
      SCOPED_TRACE(tag);
      ASSERT_EQ(VyxtItemCount(VyxtSetFind(tags, tag)), 3);
      // Tag values are file offsets, while the positions in JpegStream count from the start of the
      // stream, so the strip's offset is added: table 1 of the quantization values lies at start +
      // 90.
      for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(tagValue(tags, tag, c), start + static_cast<int64_t>(table[c == 0 ? 0 : 1]));
    }
    ASSERT_EQ(lib.f.PageClose(page), 0);
    const std::string bytes = slurp(file);
    EXPECT_EQ(bytes.substr(static_cast<size_t>(start) + j.quant[1], 64), j.bytes.substr(j.quant[1], 64));
    EXPECT_EQ(bytes.substr(static_cast<size_t>(start) + j.ac[1], 16), j.bytes.substr(j.ac[1], 16));
    // Read back, the stream comes once, whole.
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
    std::string back;
    // Smaller than the stream, so the page takes several reads.
    char buffer[64];
    for (int32_t got; (got = lib.f.PageRead(page, buffer, sizeof buffer)) > 0;) back.append(buffer, static_cast<size_t>(got));
    EXPECT_TRUE(back == j.bytes) << back.size() << " bytes";
    ASSERT_EQ(lib.f.PageClose(page), 0);
    ASSERT_EQ(lib.f.Free(doc), 0);
  }
}

}  // namespace

namespace {

// An old-style JPEG page (its stream's head at JPEGInterchangeFormat, its
// strips restart intervals) keeps its stream through a compaction.
TEST(TiffCompaction, OldStyleJpegPagesKeepTheirStream) {
  TempDir dir;
  TiffLibrary lib;
  const JpegStream j = jpegStream();
  // Marker 2 bytes, length 2 bytes and body 10 bytes make the 14 that close the head; the
  // entropy-coded bytes of jpegStream are left out.
  const size_t scan = j.bytes.find("\xFF\xDA") + 14;  // the head ends after the scan header
  const std::string head = j.bytes.substr(0, scan), first("\x11\x22\xFF\x00\x33", 5), second("\x44\x55\x66\xFF\xD9", 5);
  Fixture f;
  // Each add first pads to an even offset. The head is 279 bytes from offset 8, so the strips land
  // at 288 and 294, and the two lists after them at 300 and 308.
  const uint32_t h = f.add(head), s0 = f.add(first), s1 = f.add(second);
  const uint32_t offsets = f.addLongs({s0, s1}), counts = f.addLongs({5, 5});
  // 16 rows at 8 rows a strip give the two strips. The last entry packs two 16-bit values into its
  // value field, 2 in the low half and 1 in the high half, which is the sampling used in the
  // calculation below.
  const std::string bytes =
      f.finish({{256, 4, 1, 32}, {257, 4, 1, 16}, {259, 3, 1, 6}, {262, 3, 1, 6}, {273, 4, 2, offsets}, {277, 3, 1, 3},
                {278, 4, 1, 8}, {279, 4, 2, counts}, {513, 4, 1, h}, {514, 4, 1, static_cast<uint32_t>(head.size())},
                {530, 3, 2, 2 | 1 << 16}});
  // (8 / 8) x ceil(32 / 16) = 2 MCUs in each interval.
  const std::string stream = head + std::string("\xFF\xDD\x00\x04\x00\x02", 6) + first + "\xFF\xD0" + second;
  const std::string file = dir.path + "/ojpeg.tif";
  spit(file, bytes);
  VyxIFDoc* doc = lib.open(file, 1);
  ASSERT_NE(doc, nullptr);
  // The joined stream is checked before the compaction too, so a later difference can be blamed on
  // the copy.
  auto pages = lib.pages(doc);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0].second == stream);
  // Adding a page of 4 rows of 2 bytes marks the document as changed; otherwise closing would skip
  // the rewrite.
  lib.writeRaw(doc, 2, 1, 16, std::string(2 * 4, 'x'), 4);
  ASSERT_EQ(lib.f.DocClose(doc), 0);
  ASSERT_EQ(lib.f.Free(doc), 0);
  doc = lib.open(file, 0);
  ASSERT_NE(doc, nullptr);
  pages = lib.pages(doc);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(pages[0].second == stream) << "the same stream after the compaction";
  VyxIFPage* page = nullptr;
  ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 8), 0);
  VyxtTagSet* tags = lib.f.PageTags(page);
  // The copy stores the page as one strip holding the joined stream: rows per strip is now the
  // full 16, and the interchange offset and length describe that same strip.
  EXPECT_EQ(VyxtItemCount(VyxtSetFind(tags, 273)), 1);
  EXPECT_EQ(tagValue(tags, 278), 16);
  EXPECT_EQ(tagValue(tags, 513), tagValue(tags, 273));
  EXPECT_EQ(tagValue(tags, 514), static_cast<int64_t>(stream.size()));
  const std::string after = slurp(file);
  // The tables lie in the head, which opens the stream unchanged, so their contents can be
  // compared with the original ones. Index 1 is the second component, which uses table 1; index 0
  // is the first, with table 0.
  EXPECT_EQ(after.substr(static_cast<size_t>(tagValue(tags, 519, 1)), 64), j.bytes.substr(j.quant[1], 64));
  EXPECT_EQ(after.substr(static_cast<size_t>(tagValue(tags, 520, 0)), 16), j.bytes.substr(j.dc[0], 16));
  ASSERT_EQ(lib.f.PageClose(page), 0);
  ASSERT_EQ(lib.f.Free(doc), 0);
}

}  // namespace

namespace {

// Image length from the bytes written: a row of three samples in separate
// planes is three rows of one plane, each rounded as the compression wants.
TEST(TiffWrite, ImageLengthFromTheRowSize) {
  TempDir dir;
  TiffLibrary lib;
  struct Case {
    const char* what;
    int32_t compression, bits, samples, planar, width;
    size_t bytes;
    int64_t length;
  };
  // Five pixels of three 1-bit samples take 15 bits together, so 2 bytes a row, but in planes each
  // sample is rounded by itself and a row takes 3 x 1 bytes. Nine pixels take 2 bytes when rows
  // are padded to 2 and 4 bytes when they are padded to 4.
  const Case cases[] = {
      {"1 bit, one sample", 1, 1, 1, 1, 2544, 318 * 3300, 3300},
      {"1 bit, three samples together", 1, 1, 3, 1, 5, 2 * 10, 10},
      {"1 bit, three samples in planes", 1, 1, 3, 2, 5, 3 * 10, 10},
      {"8 bit, three samples in planes", 1, 8, 3, 2, 5, 15 * 4, 4},
      {"rows padded to 2 bytes", 32771, 1, 1, 1, 9, 2 * 7, 7},
      {"rows padded to 4 bytes", 50001, 1, 1, 1, 9, 4 * 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir.path + "/rows.tif";
    // The name is reused, and a file left from the case before would have the new page inserted in
    // front of its old one.
    std::filesystem::remove(file);
    VyxIFDoc* doc = lib.open(file, 0);
    ASSERT_NE(doc, nullptr);
    VyxIFPage* page = nullptr;
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 1), 0);
    VyxtTagSet* tags = lib.f.PageTags(page);
    // Length (257) is left out on purpose, since it is the value under test.
    const std::pair<int32_t, int32_t> values[] = {
        {256, c.width}, {258, c.bits}, {277, c.samples}, {284, c.planar}, {259, c.compression}};
    for (const auto& [tag, v] : values) ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(tags, tag), v), 0);
    const std::string data(c.bytes, '\x0F');
    ASSERT_EQ(lib.f.PageWrite(page, data.data(), static_cast<int32_t>(data.size())), static_cast<int32_t>(data.size()));
    ASSERT_EQ(lib.f.PageClose(page), 0);
    // Reopened so that the length is read from the page as it was filed, not from the tags of the
    // page being written.
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 8), 0);
    EXPECT_EQ(tagValue(lib.f.PageTags(page), 257), c.length);
    if (c.compression == 1) {
      EXPECT_EQ(tagValue(lib.f.PageTags(page), 278), c.length) << "one strip holds every row";
    }
    ASSERT_EQ(lib.f.PageClose(page), 0);
    ASSERT_EQ(lib.f.Free(doc), 0);
  }
}

}  // namespace
