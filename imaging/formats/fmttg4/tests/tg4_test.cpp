// The tiled Group 4 library on files built byte by byte: the page chain and
// its checks, the tiles (Group 4 coded by libtiff, or raw) handed out one
// after the other with a read of 0 bytes between them, each decoding with
// libtiff to its part of the page; the tiles through the file input filter;
// damaged files answering their errors; no writing.
#include <algorithm>

#include "faxchain.h"
#include "fmtlibtest.h"

namespace {

using namespace fmtlibtest;

// DocumentTags reports this value back as TAG_DOCOPENMODE after an open, and the format's entry
// must carry the same one, so every open in these tests passes it.
constexpr int32_t kTg4Mode = 0xF0000;

// Stores the low 16 bits, low byte first, so 0x8000 becomes 00 80 and higher bits are dropped. The
// bytes must already exist: callers resize the buffer first.
void put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
}

// A page of the fixture: its size, its tiles as stored and their kind.
struct PageFixture {
  // The four vectors run in step: index t is the same tile in each. Width is counted in bytes,
  // eight pixels each, while height is in rows.
  uint32_t widthBytes = 0, height = 0, dpi = 200;
  std::vector<Bytes> tiles;      // stored data
  std::vector<Bytes> rasters;    // each tile's 512 x 512 pixels
  std::vector<bool> raw;
  std::vector<uint16_t> numbers; // as recorded (default: 0, 1, ...)
};

// A page of `widthBytes` x `height` pixels with some structure, cut into
// tiles; the tiles in `rawTiles` are stored raw, the others coded by libtiff.
PageFixture makePage(uint32_t widthBytes, uint32_t height, const std::vector<size_t>& rawTiles, const TempDir& dir,
                     unsigned seed) {
  PageFixture p;
  p.widthBytes = widthBytes, p.height = height;
  // Both divisions round up, since a partly filled tile is still stored whole. A page of 318 bytes
  // by 3300 rows gives (318 + 63) / 64 = 5 across and (3300 + 511) / 512 = 7 down, 35 tiles.
  const uint32_t across = (widthBytes + 63) / 64, down = (height + 511) / 512;
  filetest::PageSpec spec;
  spec.width = widthBytes * 8, spec.rows = height, spec.seed = seed;
  const std::string page = filetest::pixels(spec);
  for (uint32_t ty = 0; ty < down; ++ty) {
    for (uint32_t tx = 0; tx < across; ++tx) {
      // 64 bytes by 512 rows. The zeros stay wherever the tile reaches past the page's right or
      // bottom edge, because the copy below stops at the page's own size.
      Bytes tile(32768, 0);
      for (uint32_t y = 0; y < 512 && ty * 512 + y < height; ++y)
        for (uint32_t x = 0; x < 64 && tx * 64 + x < widthBytes; ++x)
          tile[y * 64 + x] = static_cast<uint8_t>(page[(ty * 512 + y) * widthBytes + tx * 64 + x]);
      // The size before the push is the index of the tile being made, counted row by row, so this
      // test has to come before the tile is added.
      const bool raw = std::count(rawTiles.begin(), rawTiles.end(), p.tiles.size()) > 0;
      p.tiles.push_back(raw ? tile : faxchain::LibtiffFax(tile, 512, 512, 4, 1, dir.file("tile.tif")));
      p.rasters.push_back(tile);
      p.raw.push_back(raw);
      p.numbers.push_back(static_cast<uint16_t>(p.numbers.size()));
    }
  }
  return p;
}

// The file: each page's header, its tile table, the first tile's record
// again, the tiles' data; the next page after it. The header positions of
// the pages are returned in `positions`.
Bytes buildFile(const std::vector<PageFixture>& pages, std::vector<uint32_t>* positions = nullptr) {
  // With four tiles the header takes bytes 0 to 127, the table four records of 4 bytes, the
  // repeated record bytes 144 to 147, and the first tile's data starts at 148.
  Bytes out;
  size_t previous = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    const PageFixture& p = pages[i];
    const size_t at = out.size();
    if (positions) positions->push_back(static_cast<uint32_t>(at));
    // The link is written into the previous header only once the next page's place is known. The
    // last page keeps the 0 from the resize, which ends the chain.
    if (i > 0) put32(out, previous + 44, static_cast<uint32_t>(at));
    out.resize(at + 128, 0);
    put32(out, at, static_cast<uint32_t>(at + 128));
    put16(out, at + 4, p.height);
    put16(out, at + 6, p.widthBytes);
    put32(out, at + 20, static_cast<uint32_t>(at + 128));
    put16(out, at + 36, 4);
    put16(out, at + 38, p.dpi);
    // Runs one step past the last tile on purpose, to write the extra record. Changing numbers[0]
    // therefore changes both copies of tile 0's record.
    for (size_t t = 0; t <= p.tiles.size(); ++t) {
      const size_t k = t == p.tiles.size() ? 0 : t;  // the first record again after the table
      const size_t r = out.size();
      out.resize(r + 4);
      put16(out, r, p.numbers[k]);
      // 0x8000 marks a raw tile and is also its length, 32768 bytes. A coded tile records its own
      // length, which has to fit in 16 bits and differ from 0x8000 to be told apart.
      put16(out, r + 2, p.raw[k] ? 0x8000 : static_cast<uint32_t>(p.tiles[k].size()));
    }
    for (const Bytes& tile : p.tiles) out.insert(out.end(), tile.begin(), tile.end());
    previous = at;
  }
  return out;
}

class Tg4Library : public ::testing::Test {
 protected:
  FormatLibrary lib{"fmttg4"};
  TempDir dir;

  // Each call overwrites the same fixture.tg4, so a test must be done with one document before
  // opening the next. The document is handed back even when the open answers an error, and the
  // caller still has to free it.
  VyxIFDoc* open(const Bytes& bytes, int32_t expect = 0) {
    const std::string file = dir.file("fixture.tg4");
    spit(file, bytes);
    int32_t r = 0;
    VyxIFDoc* doc = lib.open(file, 0, kTg4Mode, &r);
    EXPECT_EQ(r, expect);
    return doc;
  }
  // The tiles of a page as its reads hand them out: the data between reads
  // of 0 bytes, with the page's tile tags at each tile.
  struct Read {
    std::vector<Bytes> tiles;
    std::vector<int64_t> compression, tileWidth;
    int32_t end = 0;  // the error after the last tile
  };
  // Gathers the tiles by calling PageRead with room for `piece` bytes until it answers a negative
  // number. The bytes of one tile may arrive over several reads; a read of 0 bytes closes the
  // tile.
  Read readTiles(VyxIFDoc* doc, VyxIFPage* page, int32_t piece) {
    Read out;
    std::vector<uint8_t> buffer(static_cast<size_t>(piece));
    bool inTile = false;
    // The bound keeps a reader that never reports an end from hanging the test. If it runs out,
    // `end` stays 0 and the comparison with the expected error fails.
    for (int guard = 0; guard < 100000; ++guard) {
      const int32_t got = lib.f.PageRead(page, buffer.data(), piece);
      if (got < 0) {
        // The error is taken from the document, not from the negative result of the read, so the
        // tests check what Error reports.
        out.end = lib.f.Error(doc);
        break;
      }
      if (got == 0) {
        inTile = false;
        continue;
      }
      // The tags are sampled at a tile's first bytes, because compression can change from one tile
      // to the next and a later look would show another tile's value.
      if (!inTile) {
        out.tiles.emplace_back();
        out.compression.push_back(tagValue(lib.f.PageTags(page), 259));
        out.tileWidth.push_back(tagValue(lib.f.PageTags(page), 322));
        inTile = true;
      }
      out.tiles.back().insert(out.tiles.back().end(), buffer.begin(), buffer.begin() + got);
    }
    return out;
  }
};

TEST_F(Tg4Library, SetUpGivesTheFormatIdEntryAndDocumentTags) {
  EXPECT_EQ(lib.id, 17);
  // The length is given because the text holds a zero byte between the description and the
  // pattern: 22 characters, a zero, 5 characters and a zero make 29. Without it the string would
  // end after the description.
  faxchain::ExpectBilevelEntry("FMTTG4", std::string("Tiled G4 Files (*.TG4)\0*.tg4\0", 29), kTg4Mode,
                               {{4, "CCITT Group 4"}});
  char name[64] = {};
  EXPECT_EQ(lib.f.GetName(name), 0);
  EXPECT_STREQ(name, "Tiled G4 Files (*.TG4)");
  VyxIFDoc* doc = nullptr;
  ASSERT_EQ(lib.f.New(&doc), 0);
  VyxtTagSet* tags = lib.f.DocTags(doc);
  EXPECT_EQ(tagValue(tags, TAG_DOCFLAGS), 0);
  EXPECT_EQ(tagValue(tags, 2308), 0x4949);
  EXPECT_NE(VyxtSetFind(tags, 2306), nullptr);
  EXPECT_EQ(lib.f.Free(doc), 0);
  // New2 adds the directory to the caller's set.
  VyxtTagSet* own = nullptr;
  // The set belongs to the test. The document made with it is freed first, and the set must still
  // be there to be freed afterwards.
  ASSERT_EQ(VyxtSetCreate(&own), 0);
  ASSERT_EQ(lib.f.New2(&doc, own), 0);
  EXPECT_NE(VyxtSetFind(own, 2306), nullptr);
  EXPECT_EQ(lib.f.Free(doc), 0);
  EXPECT_EQ(VyxtSetFree(own), 0);
}

TEST_F(Tg4Library, APageOf35TilesHandsEachTileOnAndTheyDecodeToThePage) {
  // Tile 7 is the third of the second row and tile 34 the last of the page, so raw tiles are met
  // both between coded ones and right before the end.
  const PageFixture page = makePage(318, 3300, {7, 34}, dir, 4);
  ASSERT_EQ(page.tiles.size(), 35u);
  const Bytes bytes = buildFile({page});
  VyxIFDoc* doc = open(bytes);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(tagValue(lib.f.DocTags(doc), TAG_DOCOPENMODE), kTg4Mode);
  EXPECT_EQ(lib.f.DocPageCount(doc), 1);
  // Element 0 is not a page; page n has its header position in element n. The first page starts at
  // 0, hence two zeros for one page.
  EXPECT_EQ(tagValues(lib.f.DocTags(doc), 2306), (std::vector<int64_t>{0, 0}));
  VyxIFPage* p = nullptr;
  ASSERT_EQ(lib.f.PageOpen(doc, &p, 1, 0), 0);
  VyxtTagSet* tags = lib.f.PageTags(p);
  // The width covers whole tiles: 5 x 512 = 2560 pixels, not the 318 x 8 = 2544 of the page. The
  // height stays the recorded 3300.
  EXPECT_EQ(tagValue(tags, 256), 2560);
  EXPECT_EQ(tagValue(tags, 257), 3300);
  EXPECT_EQ(tagValue(tags, 322), 512);
  EXPECT_EQ(tagValue(tags, 323), 512);
  EXPECT_EQ(tagValue(tags, 259), 4);
  EXPECT_EQ(tagValue(tags, 262), 0);
  EXPECT_EQ(tagValues(tags, 282), (std::vector<int64_t>{200, 1}));
  // With 1000 bytes a raw tile needs 33 reads, the last one short. With 40000 the buffer is larger
  // than a raw tile, so a read that ran on into the next tile would show up as merged tiles.
  for (int32_t piece : {1000, 40000}) {
    SCOPED_TRACE(piece);
    const Read read = readTiles(doc, p, piece);
    EXPECT_EQ(read.end, VYX_ERR_ENDZONE);
    ASSERT_EQ(read.tiles, page.tiles);
    for (size_t t = 0; t < read.tiles.size(); ++t) {
      SCOPED_TRACE(t);
      EXPECT_EQ(read.compression[t], page.raw[t] ? 1 : 4);
      EXPECT_EQ(read.tileWidth[t], 512);
      const Bytes pixels =
          page.raw[t] ? read.tiles[t] : faxchain::LibtiffDecodeG4(read.tiles[t], 512, 512, dir.file("decode.tif"));
      EXPECT_EQ(pixels, page.rasters[t]);
    }
    // A reset page reads again from its first tile.
    EXPECT_EQ(lib.f.PageReset(p), 0);
  }
  // Writing answers 0 and changes nothing.
  const uint8_t junk[4] = {1, 2, 3, 4};
  EXPECT_EQ(lib.f.PageWrite(p, junk, 4), 0);
  EXPECT_EQ(lib.f.DocPageDelete(doc, 1, 1), 0);
  EXPECT_EQ(lib.f.DocPageMove(doc, 1, 1, 2), 0);
  EXPECT_EQ(lib.f.PageClose(p), 0);
  EXPECT_EQ(lib.f.Free(doc), 0);
  // Compared after the page is closed and the document freed, so that a write put off until then
  // would be noticed too.
  EXPECT_EQ(slurp(dir.file("fixture.tg4")), bytes);
}

TEST_F(Tg4Library, PagesOfAChainOpenByTheirNumber) {
  const PageFixture first = makePage(100, 700, {}, dir, 5);   // 2 x 2 tiles
  const PageFixture single = makePage(64, 512, {}, dir, 6);   // one tile
  const PageFixture rawSingle = makePage(20, 30, {0}, dir, 7);  // one raw tile
  std::vector<uint32_t> positions;
  VyxIFDoc* doc = open(buildFile({first, single, rawSingle}, &positions));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(lib.f.DocPageCount(doc), 3);
  int32_t complete = 0;
  EXPECT_EQ(lib.f.DocPageCheck(doc, 1, &complete), 3);
  // Pages two and three stand at elements 2 and 3 with the positions buildFile gave them, after
  // the spare element and the first page's 0.
  EXPECT_EQ(tagValues(lib.f.DocTags(doc), 2306),
            (std::vector<int64_t>{0, 0, positions[1], positions[2]}));
  // The pages are opened as 3, 1, 2, so that opening one cannot depend on having opened those
  // before it. The two pages of a single tile expect 0 for the tile sizes, and 512 pixels of width
  // even where only 20 bytes are used.
  const struct {
    int32_t number;
    const PageFixture* page;
    int64_t width, side, compression;
  } cases[] = {{3, &rawSingle, 512, 0, 1}, {1, &first, 1024, 512, 4}, {2, &single, 512, 0, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    VyxIFPage* p = nullptr;
    ASSERT_EQ(lib.f.PageOpen(doc, &p, c.number, 0), 0);
    VyxtTagSet* tags = lib.f.PageTags(p);
    EXPECT_EQ(tagValue(tags, 256), c.width);
    EXPECT_EQ(tagValue(tags, 257), c.page->height);
    EXPECT_EQ(tagValue(tags, 322), c.side);
    EXPECT_EQ(tagValue(tags, 323), c.side);
    EXPECT_EQ(tagValue(tags, 259), c.compression);
    const Read read = readTiles(doc, p, 777);
    EXPECT_EQ(read.tiles, c.page->tiles);
    EXPECT_EQ(read.end, VYX_ERR_ENDZONE);
    EXPECT_EQ(lib.f.PageClose(p), 0);
  }
  VyxIFPage* p = nullptr;
  EXPECT_LT(lib.f.PageOpen(doc, &p, 4, 0), 0);
  // Page 1 exists, so it is the last argument, 1 or 2 in place of 0, that brings the refusal.
  EXPECT_EQ(lib.f.PageOpen(doc, &p, 1, 1), VYX_ERR_BADFORMAT);
  EXPECT_EQ(lib.f.PageOpen(doc, &p, 1, 2), VYX_ERR_BADFORMAT);
  EXPECT_EQ(lib.f.Free(doc), 0);
}

TEST_F(Tg4Library, TheFileInputHandsTheTilesOnWithTheirBoundaries) {
  // (150 + 63) / 64 = 3 across and (600 + 511) / 512 = 2 down; tile 1 is raw, so the boundaries
  // are checked between both kinds.
  const PageFixture page = makePage(150, 600, {1}, dir, 8);  // 3 x 2 tiles
  const std::string file = dir.file("chain.tg4");
  spit(file, buildFile({page}));
  filetest::Chain chain("FILEINPUT," + file);
  ASSERT_TRUE(chain.ok()) << chain.startResult();
  ASSERT_GE(chain.openStack(), 0);
  ASSERT_EQ(chain.page(5000), 0);
  chain.closeStack();
  const auto zones = filetest::zonePieces();
  ASSERT_EQ(zones.size(), 1u);
  const std::vector<std::string> strips = filetest::strips(zones[0]);
  std::vector<std::string> expected;
  // The strips come back as strings, so the stored tiles are turned into strings to compare
  // content, number and order in one step.
  for (const Bytes& t : page.tiles) expected.emplace_back(t.begin(), t.end());
  EXPECT_EQ(strips, expected);
  EXPECT_NE(filetest::findSet(filetest::g_seen, VYX_TAG_SET_LONG, 322), nullptr);
}

// ---------------------------------------------------------------------------
// Damaged files.

TEST_F(Tg4Library, DamagedFilesAnswerTheirErrors) {
  const PageFixture page = makePage(100, 600, {}, dir, 9);  // 2 x 2 tiles
  const Bytes good = buildFile({page});
  // The table follows the 128 byte header and holds four records of 4 bytes, so the repeated first
  // record lies at 128 + 16 = 144.
  const uint32_t table = 128, firstRecord = table + 16;
  // Works on a copy, so each case differs from the good file in one field of 2 or 4 bytes.
  auto patched = [&](size_t at, uint32_t value, int width) {
    Bytes b = good;
    if (width == 2) {
      put16(b, at, value);
    } else {
      put32(b, at, value);
    }
    return b;
  };
  // `page` is the answer of PageOpen and counts only where `open` is 0. A next page at the very
  // end is a bad format, but one with 100 bytes left is a header cut short and answers the end of
  // the file. Faults in the tile table show only when the page is opened.
  const struct {
    const char* name;
    Bytes file;
    int32_t open, page;
  } cases[] = {
      {"127 bytes", Bytes(good.begin(), good.begin() + 127), VYX_ERR_BADFORMAT, 0},
      {"table inside the header", patched(0, 127, 4), VYX_ERR_BADFORMAT, 0},
      {"table at the end", patched(0, static_cast<uint32_t>(good.size()), 4), VYX_ERR_BADFORMAT, 0},
      {"height 0", patched(4, 0, 2), VYX_ERR_BADFORMAT, 0},
      {"width 0", patched(6, 0, 2), VYX_ERR_BADFORMAT, 0},
      {"bytes 20-23 beyond the file", patched(20, 0x7FFFFFF0, 4), VYX_ERR_BADFORMAT, 0},
      {"word 36 not 4", patched(36, 5, 2), VYX_ERR_BADFORMAT, 0},
      {"next page at the end", patched(44, static_cast<uint32_t>(good.size()), 4), VYX_ERR_BADFORMAT, 0},
      {"next page beyond the end", patched(44, 0x10000000, 4), VYX_ERR_BADFORMAT, 0},
      {"next page a header cut short", patched(44, static_cast<uint32_t>(good.size() - 100), 4), VYX_ERR_EOF, 0},
      {"first record not tile 0", patched(firstRecord, 1, 2), 0, VYX_ERR_BADFORMAT},
      {"table cut off", Bytes(good.begin(), good.begin() + firstRecord + 2), 0, VYX_ERR_EOF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VyxIFDoc* doc = open(c.file, c.open);
    if (c.open == 0) {
      EXPECT_EQ(lib.f.DocPageCount(doc), 1);
      VyxIFPage* p = nullptr;
      EXPECT_EQ(lib.f.PageOpen(doc, &p, 1, 0), c.page);
      if (p) {
        EXPECT_EQ(lib.f.PageClose(p), 0);
      }
    }
    EXPECT_EQ(lib.f.Free(doc), 0);
  }
  // A chain that comes back to a page named before is refused, as is a
  // missing file.
  std::vector<uint32_t> positions;
  Bytes loop = buildFile({page, page}, &positions);
  // The second page names itself as its successor, the shortest loop that leaves the first link
  // intact.
  put32(loop, positions[1] + 44, positions[1]);
  EXPECT_EQ(lib.f.Free(open(loop, VYX_ERR_BADFORMAT)), 0);
  int32_t r = 0;
  EXPECT_EQ(lib.f.Free(lib.open(dir.file("missing.tg4"), 0x10000, kTg4Mode, &r)), 0);
  EXPECT_EQ(r, VYX_ERR_BADFORMAT);
  // The failed open must not leave an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.tg4")));
}

TEST_F(Tg4Library, TilesOutOfOrderOrCutShortEndTheReading) {
  const PageFixture page = makePage(100, 600, {}, dir, 10);  // 2 x 2 tiles
  // `tilesRead` counts a tile from its first byte, so the last tile cut short still makes 4, while
  // a wrong record stops the reading before any data of its tile.
  const struct {
    const char* name;
    size_t tile;   // the tile whose record is changed, or whose data is cut
    bool cut;
    int32_t error;
    size_t tilesRead;
  } cases[] = {{"tile 1 recorded as 2", 1, false, VYX_ERR_BADFORMAT, 1},
               {"tile 3 recorded as 0", 3, false, VYX_ERR_BADFORMAT, 3},
               {"the last tile cut short", 3, true, VYX_ERR_EOF, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageFixture changed = page;
    Bytes bytes;
    if (c.cut) {
      bytes = buildFile({changed});
      // The tiles' data comes last in the file, so the 10 bytes are lost from tile 3 and the
      // headers and table stay whole.
      bytes.resize(bytes.size() - 10);
    } else {
      // numbers[0] is left alone, so the page still opens and the fault is met only on reaching
      // the changed record.
      changed.numbers[c.tile] = static_cast<uint16_t>(c.tile == 3 ? 0 : 2);
      bytes = buildFile({changed});
    }
    VyxIFDoc* doc = open(bytes);
    VyxIFPage* p = nullptr;
    ASSERT_EQ(lib.f.PageOpen(doc, &p, 1, 0), 0);
    const Read read = readTiles(doc, p, 1000);
    EXPECT_EQ(read.end, c.error);
    ASSERT_EQ(read.tiles.size(), c.tilesRead);
    // Leaves out the last tile read, which in the cut case holds only part of its data.
    for (size_t t = 0; t + 1 < c.tilesRead; ++t) EXPECT_EQ(read.tiles[t], page.tiles[t]);
    EXPECT_EQ(lib.f.Free(doc), 0);
  }
}

}  // namespace
