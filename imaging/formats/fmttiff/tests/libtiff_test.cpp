// The library against libtiff: files libtiff wrote in every compression it
// knows, both byte orders, strips and tiles, read by the library; pages the
// library wrote checked by libtiff's tools and read back pixel by pixel.
#include "tifftest.h"

using namespace tifftest;

namespace {

// One row of the read tests' tables. writeKind turns a row into a file, and the test then checks
// what the library reports against both the row and libtiff's own reading of that file.
struct Kind {
  const char* what;
  uint16_t compression;
  uint16_t bits, samples, photometric;
  uint32_t width, length;
  uint32_t rows;  // rows per strip; 0: tiles of 16 x 16
  // Handed to TIFFOpen. The second letter must be the byte order, l or b, because the read test
  // looks at mode[1] to know which order to expect.
  const char* mode;
  // Page p, counted from 0, is 8 * p pixels wider than width, so a reader that mixes up pages
  // reports a wrong width.
  int pages;
};

// Pixels with runs of both colours and some noise, different on each page.
std::string pixels(size_t bytes, uint32_t rowBytes, int page, bool bilevel) {
  std::string out(bytes, '\0');
  // The seed depends on nothing but the page argument, so a failing run can be repeated with the
  // same bytes.
  uint32_t seed = 12345u + static_cast<uint32_t>(page) * 77u;
  for (size_t i = 0; i < bytes; ++i) {
    const size_t y = i / rowBytes, x = i % rowBytes;
    // A linear congruential step. The code below takes its noise from bit 16 upward, since the low
    // bits of such a generator repeat after a short period.
    seed = seed * 1103515245u + 12345u;
    // Bilevel rows alternate runs whose length changes with the row. On row 0 of page 0, x / 2 % 3
    // is 0 for bytes 0 and 1, which become 0xFF; bytes 2 to 5 are 0 or now and then 0x18; bytes 6
    // and 7 are 0xFF again. The other branch gives a slanted ramp modulo 256 with 0 to 3 added as
    // noise.
    if (bilevel)
      out[i] = static_cast<char>(((x / (2 + y % 5) + y / 7 + page) % 3 == 0) ? 0xFF : ((seed >> 16) % 9 == 0 ? 0x18 : 0));
    else
      out[i] = static_cast<char>((x * 3 + y * 7 + static_cast<size_t>(page) * 11 + ((seed >> 16) & 3)) & 0xFF);
  }
  return out;
}

// Stored values 1, 6, 8 and 3, taken in turn by page. Three of them are not the plain upright one,
// and 6 and 8 have different system codes, so a missing translation shows.
const uint16_t kOrientations[] = {ORIENTATION_TOPLEFT, ORIENTATION_RIGHTTOP, ORIENTATION_LEFTBOT, ORIENTATION_BOTRIGHT};

// Writes the pages of one kind through libtiff. The function returns void because the ASSERT
// macros need that; a failed one leaves this function but not the calling test.
void writeKind(const std::string& file, const Kind& k) {
  TIFF* t = TIFFOpen(file.c_str(), k.mode);
  ASSERT_NE(t, nullptr);
  for (int p = 0; p < k.pages; ++p) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, k.width + static_cast<uint32_t>(p) * 8);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, k.length);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, k.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, k.samples);
    // Must come before the JPEG quality below: libtiff knows that tag once the JPEG codec has been
    // chosen.
    TIFFSetField(t, TIFFTAG_COMPRESSION, k.compression);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, kOrientations[p % 4]);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 150.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (k.compression == COMPRESSION_JPEG) TIFFSetField(t, TIFFTAG_JPEGQUALITY, 80);
    const bool bilevel = k.bits == 1;
    if (k.rows == 0) {
      TIFFSetField(t, TIFFTAG_TILEWIDTH, 16u);
      TIFFSetField(t, TIFFTAG_TILELENGTH, 16u);
      // Worked out by libtiff from the tile dimensions, bits and samples, so those fields have to
      // be set first. TIFFScanlineSize in the strip branch depends on the width, bits and samples
      // in the same way.
      const tmsize_t size = TIFFTileSize(t);
      for (ttile_t i = 0; i < TIFFNumberOfTiles(t); ++i) {
        // A tile row is 16 pixels: 16 bytes for 8 bit gray, 48 for colour. Adding the tile index
        // to the page gives the tiles of one page different data, so tiles handed out in the wrong
        // order are noticed.
        const std::string data = pixels(static_cast<size_t>(size), 16 * k.bits * k.samples / 8, p + static_cast<int>(i), bilevel);
        ASSERT_EQ(TIFFWriteEncodedTile(t, i, const_cast<char*>(data.data()), size), size);
      }
    } else {
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, k.rows);
      const tmsize_t row = TIFFScanlineSize(t);
      for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
        // The last strip holds what is left: 50 rows in strips of 16 give 16, 16, 16 and 50 - 48 =
        // 2.
        const uint32_t rows = std::min(k.rows, k.length - s * k.rows);
        const std::string data = pixels(static_cast<size_t>(row) * rows, static_cast<uint32_t>(row), p + static_cast<int>(s), bilevel);
        ASSERT_EQ(TIFFWriteEncodedStrip(t, s, const_cast<char*>(data.data()), static_cast<tmsize_t>(data.size())),
                  static_cast<tmsize_t>(data.size()));
      }
    }
    // Ends the page and starts an empty directory, which is why every field is set again on each
    // turn of the loop.
    ASSERT_EQ(TIFFWriteDirectory(t), 1);
  }
  TIFFClose(t);
}

// The entry count of the current directory, as stored.
uint16_t entryCount(TIFF* t, const std::string& bytes) {
  // A classic TIFF directory starts with a two-byte count in the file's byte order. The bytes must
  // be the whole file t was opened on, with t standing on the wanted directory. A count of 15 is
  // 00 0F in a big-endian file and 0F 00 in a little-endian one.
  const uint64_t at = TIFFCurrentDirOffset(t);
  const auto b = reinterpret_cast<const uint8_t*>(bytes.data() + at);
  return TIFFIsBigEndian(t) ? static_cast<uint16_t>(b[0] << 8 | b[1]) : static_cast<uint16_t>(b[1] << 8 | b[0]);
}

// All values of a tag, asked for as 32-bit numbers. A missing item or a count below zero gives an
// empty vector, which then fails the caller's comparison with libtiff's list instead of being read
// through.
std::vector<uint32_t> longs(VyxtTagSet* set, int32_t tag) {
  VyxtItem* item = VyxtSetFind(set, tag);
  std::vector<uint32_t> out(item ? static_cast<size_t>(std::max(VyxtItemCount(item), 0)) : 0);
  if (!out.empty()) {
    EXPECT_EQ(VyxtItemRead(item, 0, VYXT_LONG, static_cast<int32_t>(out.size()), out.data()), 0);
  }
  return out;
}

// The first rational of a tag as a quotient: 300 over 1 gives 300.0. A zero denominator, also what
// is left when the read stores nothing, gives -1, which no resolution in these tests equals.
double ratio(VyxtTagSet* set, int32_t tag) {
  uint32_t r[2] = {};
  EXPECT_EQ(VyxtItemRead(VyxtSetFind(set, tag), 0, VYXT_RATIONAL, 1, r), 0);
  return r[1] ? static_cast<double>(r[0]) / r[1] : -1;
}

std::string readAll(VyxIFFuncs& f, VyxIFPage* page) {
  std::string out;
  char buffer[7000];
  // Zero and negative results both end the loop, so an error looks like the end of the page here.
  // The caller notices it because the data comes out short.
  for (int32_t got; (got = f.PageRead(page, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(got));
  return out;
}

// Each kind is written by libtiff, then opened by libtiff and the library side by side. Tags and
// stored bytes are compared page by page, and each page is opened in two modes.
TEST(TiffLibtiff, FilesOfEveryCompressionReadAsLibtiffReadsThem) {
  TempDir dir;
  TiffLibrary lib;
  // Many lengths are no multiple of the rows per strip, so short last strips are covered. The JPEG
  // strips keep to 16 rows because libtiff wants whole blocks of 8 in them.
  const Kind kinds[] = {
      {"none, 1 bit, strips", COMPRESSION_NONE, 1, 1, PHOTOMETRIC_MINISWHITE, 200, 50, 16, "wl", 3},
      {"none, 8 bit, big-endian", COMPRESSION_NONE, 8, 1, PHOTOMETRIC_MINISBLACK, 64, 40, 12, "wb", 2},
      {"CCITT RLE", COMPRESSION_CCITTRLE, 1, 1, PHOTOMETRIC_MINISWHITE, 400, 60, 20, "wl", 2},
      {"Group 3, big-endian", COMPRESSION_CCITTFAX3, 1, 1, PHOTOMETRIC_MINISWHITE, 400, 60, 25, "wb", 2},
      {"Group 4", COMPRESSION_CCITTFAX4, 1, 1, PHOTOMETRIC_MINISWHITE, 1728, 80, 80, "wl", 4},
      {"Group 4, big-endian, strips", COMPRESSION_CCITTFAX4, 1, 1, PHOTOMETRIC_MINISWHITE, 1000, 90, 30, "wb", 2},
      {"LZW gray", COMPRESSION_LZW, 8, 1, PHOTOMETRIC_MINISBLACK, 120, 45, 10, "wl", 2},
      {"LZW colour, big-endian", COMPRESSION_LZW, 8, 3, PHOTOMETRIC_RGB, 50, 30, 7, "wb", 2},
      {"JPEG gray", COMPRESSION_JPEG, 8, 1, PHOTOMETRIC_MINISBLACK, 96, 48, 16, "wl", 2},
      {"JPEG colour, big-endian", COMPRESSION_JPEG, 8, 3, PHOTOMETRIC_RGB, 64, 32, 16, "wb", 2},
      {"Packbits colour", COMPRESSION_PACKBITS, 8, 3, PHOTOMETRIC_RGB, 40, 33, 11, "wl", 2},
      {"Packbits 1 bit, big-endian", COMPRESSION_PACKBITS, 1, 1, PHOTOMETRIC_MINISWHITE, 300, 40, 40, "wb", 3},
      {"JBIG", COMPRESSION_JBIG, 1, 1, PHOTOMETRIC_MINISWHITE, 500, 64, 64, "wl", 2},
      {"tiles, LZW gray", COMPRESSION_LZW, 8, 1, PHOTOMETRIC_MINISBLACK, 40, 40, 0, "wl", 2},
      {"tiles, none colour, big-endian", COMPRESSION_NONE, 8, 3, PHOTOMETRIC_RGB, 33, 20, 0, "wb", 2},
  };
  // The system's orientation codes of the TIFF values 1 to 8.
  const int64_t systemOrientation[9] = {0, 1, 5, 3, 7, 6, 4, 8, 2};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    // Codecs such as JBIG are optional in a libtiff build. A kind without its codec is reported
    // and passed over, so the test can succeed with fewer kinds.
    if (!TIFFIsCODECConfigured(k.compression)) {
      std::printf("libtiff has no codec %u: %s left out\n", k.compression, k.what);
      continue;
    }
    const std::string file = dir.path + "/kind.tif";
    writeKind(file, k);
    // Kept for two uses: entryCount reads directories from it, and the end of the loop compares
    // the file with it.
    const std::string bytes = slurp(file);
    // The c turns off strip chopping. Without it libtiff may present one uncompressed strip as
    // several smaller ones, and its offsets and counts would no longer be those stored in the
    // file.
    TIFF* t = TIFFOpen(file.c_str(), "rc");
    ASSERT_NE(t, nullptr);
    VyxIFDoc* doc = lib.open(file, 0);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(lib.f.DocPageCount(doc), static_cast<int32_t>(TIFFNumberOfDirectories(t)));
    EXPECT_EQ(lib.f.DocPageCount(doc), k.pages);
    // Tag 2308 of the document carries the byte order mark: 0x4949 is II, little-endian, and
    // 0x4D4D is MM, big-endian.
    EXPECT_EQ(tagValue(lib.f.DocTags(doc), 2308), k.mode[1] == 'b' ? 0x4D4D : 0x4949);
    for (int p = 1; p <= k.pages; ++p) {
      SCOPED_TRACE(p);
      // libtiff counts directories from 0, the library counts pages from 1.
      ASSERT_TRUE(TIFFSetDirectory(t, static_cast<tdir_t>(p - 1)));
      const bool tiled = TIFFIsTiled(t);
      EXPECT_EQ(tiled, k.rows == 0);
      // The stored data, strip by strip (or tile by tile).
      std::string raw;
      std::vector<uint32_t> offsets, counts;
      const uint32_t pieces = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
      for (uint32_t s = 0; s < pieces; ++s) {
        const uint64_t size = TIFFGetStrileByteCount(t, s);
        offsets.push_back(static_cast<uint32_t>(TIFFGetStrileOffset(t, s)));
        counts.push_back(static_cast<uint32_t>(size));
        std::string piece(static_cast<size_t>(size), '\0');
        // The raw calls skip decoding, so the comparison is about the compressed bytes as they lie
        // in the file.
        const tmsize_t got = tiled ? TIFFReadRawTile(t, s, piece.data(), static_cast<tmsize_t>(size))
                                   : TIFFReadRawStrip(t, s, piece.data(), static_cast<tmsize_t>(size));
        EXPECT_EQ(got, static_cast<tmsize_t>(size));
        raw += piece;
      }
      if (k.rows) {
        // Rounded up: 50 rows in strips of 16 make (50 + 15) / 16 = 4 strips.
        EXPECT_EQ(pieces, (k.length + k.rows - 1) / k.rows);
      }
      uint32_t width = 0, length = 0, rows = 0;
      uint16_t compression = 0, photometric = 0, bits = 0, samples = 0, orientation = 0;
      TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
      TIFFGetField(t, TIFFTAG_IMAGELENGTH, &length);
      TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
      TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
      TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
      TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
      TIFFGetField(t, TIFFTAG_ORIENTATION, &orientation);
      float xres = 0, yres = 0;
      TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
      TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres);
      // Mode 8 is expected to show the tags as stored, mode 0 to show the orientation in the
      // system's codes. The other tags and the data must be the same in both.
      for (int32_t mode : {8, 0}) {
        SCOPED_TRACE(mode);
        VyxIFPage* page = nullptr;
        ASSERT_EQ(lib.f.PageOpen(doc, &page, p, mode), 0);
        VyxtTagSet* tags = lib.f.PageTags(page);
        if (mode == 8) {
          EXPECT_EQ(VyxtSetCount(tags), entryCount(t, bytes)) << "one item for each stored entry";
          EXPECT_EQ(tagValue(tags, 274), orientation);
        } else {
          // A stored 6 must appear as 4 and a stored 8 as 2, while 1 and 3 stay as they are.
          EXPECT_EQ(tagValue(tags, 274), systemOrientation[orientation]);
        }
        EXPECT_EQ(tagValue(tags, 256), width);
        EXPECT_EQ(tagValue(tags, 257), length);
        EXPECT_EQ(tagValue(tags, 259), compression);
        EXPECT_EQ(tagValue(tags, 262), photometric);
        EXPECT_EQ(tagValue(tags, 258), bits);
        EXPECT_EQ(tagValue(tags, 277), samples);
        EXPECT_EQ(VyxtItemType(VyxtSetFind(tags, 282)), VYXT_RATIONAL);
        // An exact comparison is possible because 300 and 150 have no rounding error as float or
        // double.
        EXPECT_DOUBLE_EQ(ratio(tags, 282), xres);
        EXPECT_DOUBLE_EQ(ratio(tags, 283), yres);
        if (tiled) {
          uint32_t tw = 0, tl = 0;
          TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
          TIFFGetField(t, TIFFTAG_TILELENGTH, &tl);
          EXPECT_EQ(tagValue(tags, 322), tw);
          EXPECT_EQ(tagValue(tags, 323), tl);
          EXPECT_EQ(longs(tags, 324), offsets);
          EXPECT_EQ(longs(tags, 325), counts);
        } else {
          TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rows);
          EXPECT_EQ(tagValue(tags, 278), rows);
          EXPECT_EQ(longs(tags, 273), offsets);
          EXPECT_EQ(longs(tags, 279), counts);
        }
        // libtiff keeps the tables shared by the strips or tiles in tag 347, and the pieces cannot
        // be decoded without them. The count is asserted before the read so that the buffer is
        // known to fit.
        if (compression == COMPRESSION_JPEG) {
          uint32_t size = 0;
          const uint8_t* tables = nullptr;
          ASSERT_TRUE(TIFFGetField(t, TIFFTAG_JPEGTABLES, &size, &tables));
          std::string mine(size, '\0');
          ASSERT_EQ(VyxtItemCount(VyxtSetFind(tags, 347)), static_cast<int32_t>(size));
          ASSERT_EQ(VyxtItemRead(VyxtSetFind(tags, 347), 0, VYXT_BYTE, static_cast<int32_t>(size), mine.data()), 0);
          EXPECT_TRUE(mine == std::string(reinterpret_cast<const char*>(tables), size)) << "JPEG tables";
        }
        // Compared inside EXPECT_TRUE so that a failure does not print both binary strings.
        EXPECT_TRUE(readAll(lib.f, page) == raw) << "stored data as libtiff reads it";
        ASSERT_EQ(lib.f.PageClose(page), 0);
      }
    }
    TIFFClose(t);
    ASSERT_EQ(lib.f.Free(doc), 0);
    // Compared after Free, so that a write made while closing the document would be caught too.
    EXPECT_TRUE(slurp(file) == bytes) << "reading changes nothing";
  }
}

// Strips larger than 64 KB, read with rooms smaller than a strip, a strip's
// size, more, and the whole page: every call hands out as much as the room
// takes of what is left, and the data is the strips as libtiff reads them.
TEST(TiffLibtiff, LargeStripsReadInAnyRoom) {
  TempDir dir;
  TiffLibrary lib;
  const std::string file = dir.path + "/large.tif";
  // At one byte a pixel the strips are 400 * 240 = 96000 and 400 * 160 = 64000 bytes, 160000
  // together. There must be more than one strip here, as the file is opened below with strip
  // chopping left on.
  const Kind k{"none, 8 bit, two large strips", COMPRESSION_NONE, 8, 1, PHOTOMETRIC_MINISBLACK, 400, 400, 240, "wl", 1};
  writeKind(file, k);
  TIFF* t = TIFFOpen(file.c_str(), "r");
  ASSERT_NE(t, nullptr);
  std::string raw;
  for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
    std::string piece(static_cast<size_t>(TIFFGetStrileByteCount(t, s)), '\0');
    ASSERT_EQ(TIFFReadRawStrip(t, s, piece.data(), static_cast<tmsize_t>(piece.size())), static_cast<tmsize_t>(piece.size()));
    raw += piece;
  }
  const size_t first = static_cast<size_t>(TIFFGetStrileByteCount(t, 0));
  TIFFClose(t);
  // Guards the premise of the test: if the table row is changed to smaller strips, this fails
  // instead of the test quietly losing its point.
  ASSERT_GT(first, 65536u);
  VyxIFDoc* doc = lib.open(file, 0);
  ASSERT_NE(doc, nullptr);
  for (const size_t room : {size_t{4096}, first - 1, first, first + 33, size_t{70000}, raw.size(), raw.size() + 100}) {
    SCOPED_TRACE(room);
    VyxIFPage* page = nullptr;
    // Opened anew for each room, so that reading starts again at the first byte.
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
    std::string data, buffer(room, '\0');
    for (;;) {
      const int32_t got = lib.f.PageRead(page, buffer.data(), static_cast<int32_t>(room));
      if (got <= 0) break;
      // A call must not stop at a strip's end. With a room of 95999 the first call gives 95999
      // bytes, and the second 64001: the last byte of strip one and the whole of strip two. With
      // 70000 the calls give 70000, 70000 and 20000.
      EXPECT_EQ(static_cast<size_t>(got), std::min(room, raw.size() - data.size()));
      data.append(buffer.data(), static_cast<size_t>(got));
    }
    EXPECT_TRUE(data == raw) << data.size() << " bytes handed out of " << raw.size();
    // The end of the data is told by this error code after the call that returned nothing; a
    // different code would mean that reading broke off for another reason.
    EXPECT_EQ(lib.f.Error(doc), VYX_ERR_ENDZONE);
    ASSERT_EQ(lib.f.PageClose(page), 0);
  }
  ASSERT_EQ(lib.f.Free(doc), 0);
}

// A page as the library is given it: its tags and its stored strips.
struct Source {
  const char* what;
  uint16_t compression, bits, samples, photometric;
  uint32_t width, length, rows;
  std::string pixels;               // the image, row after row
  std::vector<std::string> strips;  // stored form of each strip
};

// Group 4 strips of the pixels, coded by libtiff.
std::vector<std::string> group4(const std::string&, const Source& s) {
  const oracle::Bytes raster(s.pixels.begin(), s.pixels.end());
  std::vector<std::string> strips;
  for (const oracle::Bytes& strip : oracle::FaxEncodeStrips(raster, s.width, s.length, {.rowsPerStrip = s.rows}))
    strips.emplace_back(strip.begin(), strip.end());
  // 120 rows in strips of 50 must give 3 strips. This is an EXPECT because the function returns a
  // value, where ASSERT would not compile.
  EXPECT_EQ(strips.size(), (s.length + s.rows - 1) / s.rows) << "libtiff codes every strip";
  return strips;
}

// The library writes one file holding all sources, once in each byte order. tiffinfo and tiffcp
// must accept it, and then both the file and tiffcp's copy are checked for tags and pixels.
TEST(TiffLibtiff, PagesTheLibraryWritesPassLibtiffsTools) {
  TempDir dir;
  TiffLibrary lib;
  std::vector<Source> sources = {
      {"1 bit, none, strips", COMPRESSION_NONE, 1, 1, PHOTOMETRIC_MINISWHITE, 2544, 100, 40, {}, {}},
      {"1 bit, Group 4, strips", COMPRESSION_CCITTFAX4, 1, 1, PHOTOMETRIC_MINISWHITE, 1728, 120, 50, {}, {}},
      {"8 bit gray", COMPRESSION_NONE, 8, 1, PHOTOMETRIC_MINISBLACK, 300, 60, 60, {}, {}},
      {"8 bit gray, strips", COMPRESSION_NONE, 8, 1, PHOTOMETRIC_MINISBLACK, 100, 35, 10, {}, {}},
      {"24 bit colour", COMPRESSION_NONE, 8, 3, PHOTOMETRIC_RGB, 90, 40, 16, {}, {}},
      {"8 bit palette", COMPRESSION_NONE, 8, 1, PHOTOMETRIC_PALETTE, 128, 30, 30, {}, {}},
  };
  // Filled in place before the byte order loop, so both files are made from the same strips. The
  // pixels must be there before group4 is called, since it codes them.
  for (size_t i = 0; i < sources.size(); ++i) {
    Source& s = sources[i];
    // Rounded up to whole bytes: 2544 pixels of 1 bit take 318 bytes, 90 pixels of 24 bits take
    // 270.
    const size_t row = (s.width * s.bits * s.samples + 7) / 8;
    s.pixels = pixels(row * s.length, static_cast<uint32_t>(row), static_cast<int>(i), s.bits == 1);
    if (s.compression == COMPRESSION_CCITTFAX4) {
      s.strips = group4(dir.path, s);
    } else {
      // The last strip is cut to the rows left: 35 rows in strips of 10 end with 5 rows, 500 bytes
      // at a width of 100.
      for (uint32_t y = 0; y < s.length; y += s.rows) s.strips.push_back(s.pixels.substr(y * row, std::min(s.rows, s.length - y) * row));
    }
  }
  std::vector<uint16_t> palette(768);
  // Scatters the values over all 16 bits, so that swapped bytes or shifted entries show. Entry 1
  // is 0x9E37, which would read as 0x379E in the wrong order.
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint16_t>((i * 2654435761u) >> 16);
  for (int32_t order : {0x4949, 0x4D4D}) {
    SCOPED_TRACE(order == 0x4949 ? "little-endian" : "big-endian");
    const std::string file = dir.path + "/ours.tif";
    // Both rounds use the same name, and the second must not start on the file of the first.
    // Removing a file that does not exist is no error.
    std::filesystem::remove(file);
    VyxIFDoc* doc = nullptr;
    ASSERT_EQ(lib.f.New(&doc), 0);
    const std::u16string wide = win32::toUtf16(file);
    // The name and the byte order are given between New and DocOpen, while the document is not yet
    // open.
    ASSERT_EQ(VyxtTagUnicodeSet(VyxtSetFind(lib.f.DocTags(doc), TAG_DOCFILENAME), wide.c_str(), -1), 0);
    ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(lib.f.DocTags(doc), 2308), order), 0);
    ASSERT_EQ(lib.f.DocOpen(doc), 0);
    for (size_t i = 0; i < sources.size(); ++i) {
      const Source& s = sources[i];
      VyxIFPage* page = nullptr;
      ASSERT_EQ(lib.f.PageOpen(doc, &page, static_cast<int32_t>(i + 1), 1), 0);
      VyxtTagSet* tags = lib.f.PageTags(page);
      const std::pair<int32_t, uint32_t> values[] = {{256, s.width},       {257, s.length},  {278, s.rows},
                                                     {258, s.bits},        {277, s.samples}, {259, s.compression},
                                                     {262, s.photometric}};
      for (const auto& [tag, v] : values) ASSERT_EQ(VyxtItemSetLong(VyxtSetFind(tags, tag), static_cast<int32_t>(v)), 0);
      if (s.photometric == PHOTOMETRIC_PALETTE) {
        // 256 reds, then 256 greens, then 256 blues, the order of a TIFF colour map.
        ASSERT_EQ(VyxtItemWrite(VyxtSetFind(tags, 320), 0, VYXT_SHORT, 768, palette.data()), 0);
      }
      for (const std::string& strip : s.strips) {
        // Each strip must be taken whole in one call, and the empty write after it must return 0.
        // No tag set above tells the library the stored sizes, so these calls are where it learns
        // them.
        ASSERT_EQ(lib.f.PageWrite(page, strip.data(), static_cast<int32_t>(strip.size())), static_cast<int32_t>(strip.size()));
        ASSERT_EQ(lib.f.PageWrite(page, strip.data(), 0), 0);
      }
      ASSERT_EQ(lib.f.PageClose(page), 0);
    }
    // The document is released before the tools run, since they open the file by name and need it
    // complete.
    ASSERT_EQ(lib.f.Free(doc), 0);
    // With -D tiffinfo reads the image data too, so damaged strips are reported as well as bad
    // directories.
    const auto [status, complaints] = run("tiffinfo -D '" + file + "'");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(complaints, "") << "tiffinfo has nothing to say";
    const std::string copy = dir.path + "/copy.tif";
    const auto [copied, copyComplaints] = run("tiffcp '" + file + "' '" + copy + "'");
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(copyComplaints, "");
    for (const std::string& name : {file, copy}) {
      SCOPED_TRACE(name);
      TIFF* t = TIFFOpen(name.c_str(), "r");
      ASSERT_NE(t, nullptr);
      if (name == file) {
        EXPECT_EQ(TIFFIsBigEndian(t) != 0, order == 0x4D4D);
      }
      EXPECT_EQ(TIFFNumberOfDirectories(t), sources.size());
      for (size_t i = 0; i < sources.size(); ++i) {
        const Source& s = sources[i];
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(TIFFSetDirectory(t, static_cast<tdir_t>(i)));
        uint32_t width = 0, length = 0;
        uint16_t compression = 0, photometric = 0, bits = 0, samples = 0;
        float xres = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &length);
        TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
        EXPECT_EQ(width, s.width);
        EXPECT_EQ(length, s.length);
        // Compression and byte order are checked just for the library's own file; in the copy they
        // are tiffcp's choice.
        if (name == file) {
          EXPECT_EQ(compression, s.compression);
        }
        EXPECT_EQ(photometric, s.photometric);
        EXPECT_EQ(bits, s.bits);
        EXPECT_EQ(samples, s.samples);
        // The test sets no resolution on its pages, so 300 is what the library has to supply by
        // itself.
        EXPECT_EQ(xres, 300.0f);
        if (s.photometric == PHOTOMETRIC_PALETTE) {
          uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
          ASSERT_TRUE(TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b));
          // libtiff hands out three separate arrays that it owns, valid while this directory is
          // current; they match the three stretches of 256 in the palette.
          EXPECT_TRUE(std::equal(r, r + 256, palette.begin()));
          EXPECT_TRUE(std::equal(g, g + 256, palette.begin() + 256));
          EXPECT_TRUE(std::equal(b, b + 256, palette.begin() + 512));
        }
      }
      TIFFClose(t);
      const std::vector<std::string> images = decodedPages(name);
      // Asserted, not just expected, because the loop below indexes the images by source.
      ASSERT_EQ(images.size(), sources.size());
      // Neither compression used here loses data, so the Group 4 page must also match its pixels
      // exactly.
      for (size_t i = 0; i < sources.size(); ++i) EXPECT_TRUE(images[i] == sources[i].pixels) << "libtiff reads back the pixels of " << sources[i].what;
    }
  }
}

}  // namespace
