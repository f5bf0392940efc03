// The JPEG library against libjpeg-turbo's cjpeg and djpeg and ImageMagick:
// files they write open with their size, components, density and
// orientation and hand out their bytes; kinds the codec leaves aside and
// damaged files answer their errors; written streams get their number of
// lines however they are split; pages written through rastojpg and filepack
// decode in djpeg and ImageMagick.
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "filetest.h"
#include "fmtlibtest.h"
#include "win32/errors.h"
#include "win32/resource.h"

namespace {

using namespace fmtlibtest;

// Passed as the mode of the documents opened here. The library must also offer it in its format
// entry and keep it in TAG_DOCOPENMODE.
constexpr int32_t kJpegMode = 0xB0000;

// The high byte comes first, as JPEG stores lengths and dimensions: 0x00 0x11 gives 17. Nothing
// checks the range, so the caller must make sure that at + 1 lies inside the stream.
uint32_t jpegBe16(const Bytes& b, size_t at) { return uint32_t{b[at]} << 8 | b[at + 1]; }

// Where the first frame marker stands, and where the first scan's data begins.
size_t frameMarkerAt(const Bytes& s) {
  // Starts behind the 2-byte SOI and hops from marker to marker. A segment's length counts its own
  // two bytes but not the marker, hence 2 + length: a 16-byte JFIF header at 2 leads to 20. The
  // condition i + 4 <= size keeps the length readable.
  for (size_t i = 2; i + 4 <= s.size(); i += 2 + jpegBe16(s, i + 2)) {
    const int code = s[i + 1];
    // C4, C8 and CC lie in the range of the frame codes but start no frame: C4 defines Huffman
    // tables, C8 is reserved and CC sets arithmetic conditioning.
    if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) return i;
  }
  // 0 says that no frame was found. It can't be a real position, since the walk starts at 2.
  return 0;
}
size_t scanDataAt(const Bytes& s) {
  // The scan header has a length like other segments, so the entropy-coded data begins right
  // behind it. The walk must stop here, because that data has no lengths to hop by.
  for (size_t i = 2; i + 4 <= s.size(); i += 2 + jpegBe16(s, i + 2))
    if (s[i + 1] == 0xDA) return i + 2 + jpegBe16(s, i + 2);
  return 0;
}

// The stream with a segment inserted behind its first segment (the JFIF header).
Bytes withSegment(const Bytes& s, uint8_t code, const Bytes& contents) {
  // The first segment's marker is at 2 and its length at 4, so the segment ends at 4 + length.
  // With a 16-byte JFIF header the new segment goes in at 20.
  const size_t at = 4 + jpegBe16(s, 4);
  // The length field covers itself, hence the + 2. The 84 bytes of exifContents give 86, written
  // as 0x00 0x56.
  Bytes segment = {0xFF, code, static_cast<uint8_t>((contents.size() + 2) >> 8), static_cast<uint8_t>(contents.size() + 2)};
  segment.insert(segment.end(), contents.begin(), contents.end());
  Bytes out(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(at), s.end());
  return out;
}

// An Exif segment's contents, little-endian: Orientation, XResolution and
// YResolution (as rationals), ResolutionUnit.
Bytes exifContents(uint16_t orientation, uint32_t xn, uint32_t xd, uint32_t yn, uint32_t yd, uint16_t unit) {
  // Six bytes of Exif signature, then a TIFF header whose directory starts at 8. Offsets in the
  // directory count from the 'II' at byte 6 of the contents, not from byte 0.
  Bytes t = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto p16 = [&](uint32_t v) { t.insert(t.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); };
  const auto p32 = [&](uint32_t v) { p16(v & 0xFFFF), p16(v >> 16); };
  p16(4);
  // Where the rationals begin, counted from the 'II': 8 for the header, 2 for the entry count, 4
  // entries of 12 and 4 for the next-directory offset give 62. YResolution follows 8 bytes later
  // at 70.
  const uint32_t data = 8 + 2 + 4 * 12 + 4;
  // A SHORT fits into the entry's 4-byte value field, so it stands there directly and is padded
  // with two zero bytes. The 8-byte rationals don't fit, and their entries hold offsets instead.
  p16(274), p16(3), p32(1), p16(orientation), p16(0);
  p16(282), p16(5), p32(1), p32(data);
  p16(283), p16(5), p32(1), p32(data + 8);
  p16(296), p16(3), p32(1), p16(unit), p16(0);
  // No further directory follows. These 4 bytes are part of the 62 counted in data, so the
  // rationals must come straight after them.
  p32(0);
  p32(xn), p32(xd), p32(yn), p32(yd);
  return t;
}

// Gives a test the library, a temporary folder and two source pictures of 83x47. Neither side is a
// multiple of 8, so the coded images end in partly filled blocks.
class JpegLibrary : public ::testing::Test {
 protected:
  FormatLibrary lib{"fmtjpeg"};
  TempDir dir;
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a missing
    // picture.
    ASSERT_EQ(run("/usr/bin/convert -size 83x47 gradient:red-blue -fill green -draw 'line 3,2 70,40' " + dir.file("colour.ppm")).first, 0);
    ASSERT_EQ(run("/usr/bin/convert -size 83x47 gradient:white-black " + dir.file("gray.pgm")).first, 0);
  }
  // A file made by a shell command from the pictures (%d the folder).
  Bytes made(const std::string& name, std::string command) {
    // Works on its own copy of the command and replaces one %d at a time until none is left. It
    // ends only if the folder's path doesn't itself contain %d.
    for (size_t at; (at = command.find("%d")) != std::string::npos;) command.replace(at, 2, dir.path);
    // ASSERT can't be used in a function that returns a value. After a failed command the test is
    // marked as failed and still goes on to read the file.
    EXPECT_EQ(run(command).first, 0) << command;
    return slurp(dir.file(name));
  }
  VyxIFDoc* open(const std::string& file, int32_t* result, int32_t flags = 2) {
    return lib.open(file, flags, kJpegMode, result);
  }
  // The answer of DocOpen for a file of these bytes.
  int32_t openAnswer(const Bytes& bytes) {
    spit(dir.file("probe.jpg"), bytes);
    int32_t r = 0;
    VyxIFDoc* doc = open(dir.file("probe.jpg"), &r);
    // Free has to answer 0 after a refused open too, since most callers pass files that are meant
    // to fail.
    EXPECT_EQ(lib.f.Free(doc), 0);
    return r;
  }
};

TEST_F(JpegLibrary, SetUpGivesTheFormatIdAndTheEntryItsKinds) {
  EXPECT_EQ(lib.id, 33);
  const OfferedFormat format = offeredFormat("FMTJPEG", 19);
  // The text holds two NUL-terminated parts, 12 + 1 and 5 + 1 bytes, 19 in all. Without the
  // explicit length the string would end at the first NUL.
  EXPECT_EQ(format.texts, std::string("JPEG (*.JPG)\0*.jpg\0", 19));
  EXPECT_EQ(format.openMode, kJpegMode);
  EXPECT_EQ(format.options, 0x10);
  // The kind callback's list: Compression, 1687, 1688, 1685, SamplesPerPixel,
  // BitsPerSample, PhotometricInterpretation (colour adds PlanarConfiguration).
  const auto gray = [](int32_t c) { return TagPairs{{259, c}, {1687, 1}, {1688, 1}, {1685, 1}, {277, 1}, {258, 8}, {262, 1}}; };
  // The kind lists 262 as 120, while an opened colour page carries 2 there, as makeTags writes it.
  // The two must not be compared with each other.
  const auto colour = [](int32_t c) {
    return TagPairs{{259, c}, {1687, 1}, {1688, 1}, {1685, 1}, {277, 3}, {258, 8}, {262, 120}, {284, 1}};
  };
  // The counts are asserted, not just expected, because the lines below index the vectors and
  // would read past the end of shorter ones.
  ASSERT_EQ(format.kinds.size(), 2u);
  EXPECT_EQ(format.kinds[0].code, 0x7000000);
  EXPECT_EQ(format.kinds[0].name, "8 bit Gray");
  ASSERT_EQ(format.kinds[0].compressions.size(), 1u);
  EXPECT_EQ(format.kinds[0].compressions[0].code, 6);
  EXPECT_EQ(format.kinds[0].compressions[0].name, "Sequential JPEG");
  EXPECT_EQ(format.kinds[0].compressions[0].tags, gray(6));
  EXPECT_EQ(format.kinds[1].code, 0x7300000);
  EXPECT_EQ(format.kinds[1].name, "24 bit Color");
  ASSERT_EQ(format.kinds[1].compressions.size(), 2u);
  EXPECT_EQ(format.kinds[1].compressions[0].name, "Sequential JPEG");
  EXPECT_EQ(format.kinds[1].compressions[0].tags, colour(6));
  // Progressive is offered as a compression although opening such a file answers -15301. Written
  // progressive streams are stored like others.
  EXPECT_EQ(format.kinds[1].compressions[1].code, 50015);
  EXPECT_EQ(format.kinds[1].compressions[1].name, "Progressive JPEG");
  EXPECT_EQ(format.kinds[1].compressions[1].tags, colour(50015));
  char name[64] = {};
  EXPECT_EQ(lib.f.GetName(name), 0);
  EXPECT_STREQ(name, "JPEG (*.JPG)");
  // The string ids are the positive forms of the error codes -15300 and -15301 that opening a file
  // can answer.
  EXPECT_GT(LoadStringA(lib.module, 15300, name, sizeof name), 0);
  EXPECT_STREQ(name, "Unsupported JPEG format");
  EXPECT_GT(LoadStringA(lib.module, 15301, name, sizeof name), 0);
  EXPECT_STREQ(name, "Progressive JPEG format not supported");
  VyxIFDoc* doc = nullptr;
  ASSERT_EQ(lib.f.New(&doc), 0);
  EXPECT_EQ(tagValue(lib.f.DocTags(doc), 2308), 0x4949);
  EXPECT_EQ(tagValue(lib.f.DocTags(doc), TAG_DOCOPENMODE), kJpegMode);
  EXPECT_EQ(lib.f.Free(doc), 0);
}

TEST_F(JpegLibrary, FilesOfCjpegAndImageMagickOpenWithTheirTagsAndHandOutTheirBytes) {
  const struct {
    const char* name;
    std::string command;
    int width, height, samples;
    // Numbered as in TIFF, one above JFIF's density unit: none is 1 for JFIF's 0, per inch 2 for
    // its 1 and per centimetre 3 for its 2.
    int unit;           // ResolutionUnit
    // The density of 72 without units also expects no resolution tags, because makeTags writes
    // them only for a unit above 1.
    int xres, yres;     // 0: no tag
  } cases[] = {
      {"cjpeg gray", "cjpeg -outfile %d/a.jpg %d/gray.pgm", 83, 47, 1, 1, 0, 0},
      {"cjpeg colour", "cjpeg -outfile %d/a.jpg %d/colour.ppm", 83, 47, 3, 1, 0, 0},
      {"cjpeg colour 1x1", "convert -size 1x1 xc:red ppm:- | cjpeg -outfile %d/a.jpg", 1, 1, 3, 1, 0, 0},
      {"cjpeg gray 2000x9", "convert -size 2000x9 gradient: pgm:- | cjpeg -quality 50 -outfile %d/a.jpg", 2000, 9, 1, 1, 0, 0},
      {"cjpeg colour 700x900 restarts", "convert -size 700x900 plasma:fractal ppm:- | cjpeg -restart 2 -outfile %d/a.jpg",
       700, 900, 3, 1, 0, 0},
      {"ImageMagick per inch", "convert %d/colour.ppm -units PixelsPerInch -density 300 %d/a.jpg", 83, 47, 3, 2, 300, 300},
      {"ImageMagick per centimetre", "convert %d/gray.pgm -units PixelsPerCentimeter -density 118x59 %d/a.jpg", 83, 47,
       1, 3, 118, 59},
      {"ImageMagick without units", "convert %d/gray.pgm -units Undefined -density 72 %d/a.jpg", 83, 47, 1, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = made("a.jpg", c.command);
    // Keeps an empty or stunted file from passing the byte comparison below.
    ASSERT_GT(file.size(), 100u);
    int32_t r = 0;
    VyxIFDoc* doc = open(dir.file("a.jpg"), &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(lib.f.DocPageCount(doc), 1);
    int32_t complete = 0;
    EXPECT_EQ(lib.f.DocPageCheck(doc, 1, &complete), 1);
    EXPECT_EQ(complete, 1);
    VyxIFPage* page = nullptr;
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
    VyxtTagSet* tags = lib.f.PageTags(page);
    EXPECT_EQ(tagValue(tags, 256), c.width);
    EXPECT_EQ(tagValue(tags, 257), c.height);
    EXPECT_EQ(tagValue(tags, 277), c.samples);
    EXPECT_EQ(tagValue(tags, 258), 8);
    // Colour is reported as 2 (RGB) for 24 bits, although cjpeg codes colour as YCbCr by default.
    EXPECT_EQ(tagValue(tags, 262), c.samples == 3 ? 2 : 1);
    EXPECT_EQ(tagValue(tags, 259), 6);
    EXPECT_EQ(tagValue(tags, 274), 1);
    EXPECT_EQ(tagValue(tags, 296), c.unit);
    // makeTags writes a density as a rational over 1, so 300 reads back as {300, 1}. The empty
    // vector stands for a missing tag.
    const std::vector<int64_t> none, x = {c.xres, 1}, y = {c.yres, 1};
    EXPECT_EQ(tagValues(tags, 282), c.xres ? x : none);
    EXPECT_EQ(tagValues(tags, 283), c.yres ? y : none);
    EXPECT_EQ(lib.readAll(page, 1000), file);
    // Past the last byte the call answers -1 and the document holds the reason. It stays
    // VYX_ERR_ENDZONE because the page saw the end-of-image marker among the bytes it handed out.
    // Without that marker JpegPage::read would turn it into VYX_ERR_EOF.
    EXPECT_EQ(lib.f.PageRead(page, &r, 4), -1);
    EXPECT_EQ(lib.f.Error(doc), VYX_ERR_ENDZONE);
    EXPECT_EQ(lib.f.PageClose(page), 0);
    // The file holds a single page, and JpegPage::open refuses an index above 1 before it looks at
    // the mode.
    EXPECT_EQ(lib.f.PageOpen(doc, &page, 2, 0), VYX_ERR_PAGERANGE);
    EXPECT_EQ(tagValue(lib.f.DocTags(doc), TAG_DOCOPENMODE), kJpegMode);
    EXPECT_EQ(lib.f.Free(doc), 0);
  }
}

TEST_F(JpegLibrary, ExifGivesOrientationAndTheResolutionsJfifLacks) {
  // Written without a density unit, so that the resolutions of the inserted Exif segment can take
  // effect. The other file has 200 per inch in its JFIF header, which must win over Exif's 300.
  const Bytes plain = made("a.jpg", "convert %d/colour.ppm -units Undefined %d/a.jpg");
  const Bytes perInch = made("b.jpg", "convert %d/colour.ppm -units PixelsPerInch -density 200 %d/b.jpg");
  const struct {
    const char* name;
    Bytes file;
    // The orientation is the value after makeTags has mapped it, not the one in the Exif segment:
    // 6 becomes 4, 8 becomes 2, 2 becomes 5, 5 becomes 6, and 9 is out of range and becomes 1.
    int orientation, unit;
    // An empty vector means no tag. A zero denominator drops just its own axis, and the unit falls
    // back to 1 when both are dropped. Other fractions are divided out: 2400/20 and 1200/10 both
    // give {120, 1}.
    std::vector<int64_t> x, y;
  } cases[] = {
      {"orientation 6, 300 per inch", withSegment(plain, 0xE1, exifContents(6, 300, 1, 300, 1, 2)), 4, 2, {300, 1}, {300, 1}},
      {"a resolution over 0 ignored", withSegment(plain, 0xE1, exifContents(3, 300, 1, 300, 0, 2)), 3, 2, {300, 1}, {}},
      {"both over 0", withSegment(plain, 0xE1, exifContents(8, 300, 0, 300, 0, 2)), 2, 1, {}, {}},
      {"per centimetre, divided out", withSegment(plain, 0xE1, exifContents(2, 2400, 20, 1200, 10, 3)), 5, 3, {120, 1}, {120, 1}},
      {"orientation outside 1 to 8", withSegment(plain, 0xE1, exifContents(9, 72, 1, 72, 1, 2)), 1, 2, {72, 1}, {72, 1}},
      {"JFIF's density holds", withSegment(perInch, 0xE1, exifContents(5, 300, 1, 300, 1, 3)), 6, 2, {200, 1}, {200, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    spit(dir.file("exif.jpg"), c.file);
    int32_t r = 0;
    VyxIFDoc* doc = open(dir.file("exif.jpg"), &r);
    ASSERT_EQ(r, 0);
    VyxIFPage* page = nullptr;
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
    VyxtTagSet* tags = lib.f.PageTags(page);
    EXPECT_EQ(tagValue(tags, 274), c.orientation);
    EXPECT_EQ(tagValue(tags, 296), c.unit);
    EXPECT_EQ(tagValues(tags, 282), c.x);
    EXPECT_EQ(tagValues(tags, 283), c.y);
    EXPECT_EQ(lib.readAll(page), c.file);
    // The page is still open here, and Free must answer 0 all the same.
    EXPECT_EQ(lib.f.Free(doc), 0);
  }
  // ImageMagick reads the fixture's orientation as we do: 6 is RightTop.
  spit(dir.file("six.jpg"), withSegment(plain, 0xE1, exifContents(6, 300, 1, 300, 1, 2)));
  EXPECT_EQ(run("identify -format '%[orientation]' " + dir.file("six.jpg")).second, "RightTop");
}

TEST_F(JpegLibrary, KindsTheCodecLeavesAsideAndDamagedFilesAnswerTheirErrors) {
  const Bytes baseline = made("a.jpg", "cjpeg -outfile %d/a.jpg %d/colour.ppm");
  const Bytes progressive = made("p.jpg", "cjpeg -progressive -outfile %d/p.jpg %d/colour.ppm");
  const Bytes arithmetic = made("r.jpg", "cjpeg -arithmetic -outfile %d/r.jpg %d/colour.ppm");
  const Bytes lossless = [&] {
    Bytes b = baseline;
    // Only the frame's code changes, to that of a lossless frame. The rest stays baseline, so the
    // refusal has to come from the code alone.
    b[frameMarkerAt(b) + 1] = 0xC3;
    return b;
  }();
  Bytes noStart = baseline;
  noStart[1] = 0xD9;
  // The cuts are placed from these. frame + 8 keeps the marker, length, precision, number of lines
  // and the first byte of the width; data - 3 loses the last three bytes of the scan header; data
  // + 40 leaves the headers whole, so the file opens.
  const size_t frame = frameMarkerAt(baseline), data = scanDataAt(baseline);
  const struct {
    const char* name;
    Bytes file;
    // A stream that starts with FF D8 but has no whole frame header answers -15300. A wrong start,
    // or a whole frame without a whole scan header, answers VYX_ERR_BADFORMAT.
    int32_t answer;
  } cases[] = {
      {"progressive", progressive, -15301},
      {"arithmetic", arithmetic, -15300},
      {"lossless", lossless, -15300},
      {"not starting with FF D8", noStart, VYX_ERR_BADFORMAT},
      {"PNG", made("x.png", "convert %d/gray.pgm %d/x.png"), VYX_ERR_BADFORMAT},
      {"empty", {}, VYX_ERR_BADFORMAT},
      {"one byte", {0xFF}, VYX_ERR_BADFORMAT},
      {"SOI alone", {0xFF, 0xD8}, -15300},
      {"cut inside the frame header", Bytes(baseline.begin(), baseline.begin() + static_cast<std::ptrdiff_t>(frame + 8)), -15300},
      {"cut before the scan", Bytes(baseline.begin(), baseline.begin() + static_cast<std::ptrdiff_t>(data - 3)), VYX_ERR_BADFORMAT},
      {"cut inside the scan data", Bytes(baseline.begin(), baseline.begin() + static_cast<std::ptrdiff_t>(data + 40)), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(openAnswer(c.file), c.answer);
  }
  // Every cut of a file with an Exif segment answers one of the errors above
  // or opens, and nothing is read outside what the file holds.
  const Bytes exif = withSegment(baseline, 0xE1, exifContents(6, 300, 1, 300, 1, 2));
  // Runs from the empty file to 7 bytes into the scan data. -15301 isn't accepted, because no cut
  // of a baseline file may be taken for a progressive one.
  for (size_t n = 0; n < scanDataAt(exif) + 8; ++n) {
    const int32_t r = openAnswer(Bytes(exif.begin(), exif.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_TRUE(r == 0 || r == VYX_ERR_BADFORMAT || r == -15300) << n << ": " << r;
  }
  // A damaged Exif segment: its directory points far outside.
  Bytes wild = exifContents(6, 300, 1, 300, 1, 2);
  // Bytes 10 to 13 are the little-endian offset of the directory. With the top byte left at 0 it
  // becomes 0x00FFFFFF, about 16 million, far behind the 84 bytes of contents. The image must open
  // regardless.
  wild[10] = wild[11] = wild[12] = 0xFF;
  EXPECT_EQ(openAnswer(withSegment(baseline, 0xE1, wild)), 0);
}

// djpeg, the outside judge: it decodes the file without a warning (a
// stream that ends early is a warning, exit status 2).
bool djpegDecodesWhole(const std::string& file) { return run("djpeg '" + file + "' > /dev/null").first == 0; }

// A stream cut inside its scan data or before its end-of-image marker opens
// (its frame is whole), hands out what the file holds and then ends with
// -4415, never with the end of the data; djpeg warns about each of them.
TEST_F(JpegLibrary, StreamsWithoutTheirEndOfImageNeverReadAsWhole) {
  const Bytes plain = made("s.jpg", "convert -size 300x200 plasma:fractal ppm:- | cjpeg -outfile %d/s.jpg");
  // Restart markers stand inside the scan data here, one after each row of blocks. They must not
  // be taken for the end of the image.
  const Bytes restarts = made("r.jpg", "convert -size 300x200 plasma:fractal ppm:- | cjpeg -restart 1 -outfile %d/r.jpg");
  const Bytes progressive = made("p.jpg", "convert -size 300x200 plasma:fractal ppm:- | cjpeg -progressive -outfile %d/p.jpg");
  for (const Bytes* stream : {&plain, &restarts}) {
    const size_t data = scanDataAt(*stream);
    auto cut = [&](size_t n) { return Bytes(stream->begin(), stream->begin() + static_cast<long>(n)); };
    Bytes trailing = *stream;  // bytes after the end-of-image marker change nothing
    // These bytes are handed out too. Once the end-of-image marker has passed, JpegPage::read
    // stops following the stream, so they can't change how it ends.
    trailing.insert(trailing.end(), {0, 0, 0x12});
    const struct {
      const char* name;
      Bytes bytes;
      // The error expected once the bytes are used up. Cutting 2 bytes removes the whole FF D9,
      // and cutting 1 leaves a lone FF, which must not count as the marker.
      int32_t end;
    } cases[] = {
        {"whole", *stream, VYX_ERR_ENDZONE},
        {"with bytes behind its end", trailing, VYX_ERR_ENDZONE},
        {"cut in the first bytes of the scan", cut(data + 10), VYX_ERR_EOF},
        {"cut at the half", cut(stream->size() / 2), VYX_ERR_EOF},
        {"cut before the end-of-image marker", cut(stream->size() - 2), VYX_ERR_EOF},
        {"cut inside the end-of-image marker", cut(stream->size() - 1), VYX_ERR_EOF},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(stream == &plain ? "plain: " : "restart intervals: ") + c.name);
      const std::string file = dir.file("cut.jpg");
      spit(file, c.bytes);
      // Checks the table itself against djpeg: it has to accept exactly those streams that are
      // expected to end with VYX_ERR_ENDZONE.
      EXPECT_EQ(djpegDecodesWhole(file), c.end == VYX_ERR_ENDZONE);
      // Starts at a failing value, so that a result the library never sets can't pass for success.
      int32_t r = -1;
      VyxIFDoc* doc = open(file, &r);
      ASSERT_EQ(r, 0);
      VyxIFPage* page = nullptr;
      ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
      // A cut file first gives out what it holds without an error. Only the read after that
      // reports how the stream ended.
      EXPECT_EQ(lib.readAll(page, 333), c.bytes);
      uint8_t one = 0;
      EXPECT_EQ(lib.f.PageRead(page, &one, 1), -1);
      EXPECT_EQ(lib.f.Error(doc), c.end);
      EXPECT_EQ(lib.f.PageClose(page), 0);
      EXPECT_EQ(lib.f.Free(doc), 0);
    }
  }
  // The codec describes no progressive stream: it never reaches the read.
  EXPECT_EQ(openAnswer(Bytes(progressive.begin(), progressive.end() - 2)), -15301);
}

// --- writing ----------------------------------------------------------------------

class JpegWriting : public JpegLibrary {
 protected:
  // Writes a stream into a new file in pieces cut at `cuts`, with the page's
  // ImageLength set to `lines` (not set when negative); the file's bytes.
  Bytes write(const Bytes& stream, const std::vector<size_t>& cuts, int64_t lines, int32_t mode = 1) {
    const std::string file = dir.file("written.jpg");
    // The helper is called many times with the same name. A file left from the last call would
    // open with one page, and the page count of 0 below would fail.
    std::filesystem::remove(file);
    int32_t r = 0;
    VyxIFDoc* doc = lib.open(file, 0x10002, kJpegMode, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(lib.f.DocPageCount(doc), 0);
    VyxIFPage* page = nullptr;
    EXPECT_EQ(lib.f.PageOpen(doc, &page, 1, mode), 0);
    // The checks above don't stop the function, so it leaves here before a null page is used.
    if (!page) return {};
    VyxtTagSet* tags = lib.f.PageTags(page);
    // JpegPage::open sets these before any byte is written. The width of 2544 is only a preset:
    // closing the page patches the number of lines and leaves the stream's own width alone.
    EXPECT_EQ(tagValue(tags, 259), 6);
    EXPECT_EQ(tagValue(tags, 256), 2544);
    EXPECT_NE(VyxtSetFind(tags, 320), nullptr);
    EXPECT_NE(VyxtSetFind(tags, 305), nullptr);
    // When it isn't set, ImageLength keeps the 0 that JpegPage::open gave it, and finish then
    // leaves the frame's number of lines as it came.
    if (lines >= 0) {
      EXPECT_EQ(VyxtItemSetLong(VyxtSetFind(tags, 257), static_cast<int32_t>(lines)), 0);
    }
    size_t at = 0;
    // The cuts are offsets from the start of the stream, not piece lengths. They must rise and
    // stay within the stream, or cut - at would wrap around.
    for (size_t cut : cuts) {
      EXPECT_EQ(lib.f.PageWrite(page, stream.data() + at, static_cast<int32_t>(cut - at)), static_cast<int32_t>(cut - at));
      at = cut;
    }
    // The rest goes in one call, which is the whole stream when there are no cuts.
    EXPECT_EQ(lib.f.PageWrite(page, stream.data() + at, static_cast<int32_t>(stream.size() - at)),
              static_cast<int32_t>(stream.size() - at));
    EXPECT_EQ(lib.f.PageClose(page), 0);
    EXPECT_EQ(lib.f.DocPageCount(doc), 1);
    EXPECT_EQ(lib.f.DocClose(doc), 0);
    EXPECT_EQ(lib.f.Free(doc), 0);
    return slurp(file);
  }
};

// The stream with its frame's number of lines set to 0.
Bytes withoutLines(Bytes s) {
  // Behind the frame marker come the length (+2, +3), the precision (+4) and the number of lines
  // (+5, +6).
  const size_t at = frameMarkerAt(s);
  s[at + 5] = s[at + 6] = 0;
  return s;
}

TEST_F(JpegWriting, StreamsSplitAnywhereInTheirHeadGetTheirNumberOfLines) {
  const struct {
    const char* name;
    std::string command;
  } streams[] = {
      {"baseline", "cjpeg -outfile %d/s.jpg %d/colour.ppm"},
      {"progressive", "cjpeg -progressive -outfile %d/s.jpg %d/colour.ppm"},
      {"arithmetic", "cjpeg -arithmetic -outfile %d/s.jpg %d/gray.pgm"},
      {"restart intervals", "cjpeg -restart 1 -outfile %d/s.jpg %d/gray.pgm"},
  };
  for (const auto& s : streams) {
    SCOPED_TRACE(s.name);
    Bytes original = made("s.jpg", s.command);
    // A comment holding the bytes of a frame marker comes before the frame.
    original = withSegment(original, 0xFE, {0xFF, 0xC0, 0x00, 0x11, 0xFF, 0xD0, 0xFF});
    // This is the stream as a writer sends it before it knows the height. Writing it with an
    // ImageLength of 47 must give back the original byte for byte.
    const Bytes zero = withoutLines(original);
    // If the two were equal, the comparisons below would pass without any patching.
    ASSERT_NE(zero, original);
    // Found by segment lengths, so the false marker in the comment is stepped over. A cut at frame
    // + 6 then parts the two bytes of the number of lines.
    const size_t frame = frameMarkerAt(original);
    // Two calls split inside the frame header (the Part's case), then a cut
    // at every place up to the first scan, and every byte a call.
    EXPECT_EQ(write(zero, {frame + 6}, 47), original);
    // The scan must carry its state from one call to the next wherever the cut falls, even between
    // FF and its code or inside a length. ASSERT stops at the first failing place.
    for (size_t cut = 1; cut < scanDataAt(original) + 4; ++cut) ASSERT_EQ(write(zero, {cut}, 47), original) << cut;
    std::vector<size_t> each;
    for (size_t k = 1; k < scanDataAt(original) + 2; ++k) each.push_back(k);
    EXPECT_EQ(write(zero, each, 47), original);
    // Without an ImageLength the stream's own number stays.
    EXPECT_EQ(write(original, {frame + 3}, -1), original);
    // With no ImageLength to put in, the 0 in the frame stays 0.
    EXPECT_EQ(write(zero, {}, -1), zero);
    // djpeg decodes the patched file.
    spit(dir.file("patched.jpg"), write(zero, {frame + 7}, 47));
    EXPECT_EQ(run("djpeg -pnm -outfile " + dir.file("out.pnm") + " " + dir.file("patched.jpg")).first, 0);
  }
}

TEST_F(JpegWriting, AWrittenFileOpensAndAPageWrittenAgainReplacesIt) {
  // Must be longer than the small stream, so that bytes left over from it would show in the file.
  const Bytes big = made("big.jpg", "convert -size 300x200 plasma:fractal ppm:- | cjpeg -outfile %d/big.jpg");
  const Bytes small = made("small.jpg", "cjpeg -outfile %d/small.jpg %d/gray.pgm");
  const std::string file = dir.file("twice.jpg");
  spit(file, big);
  for (int32_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    // Puts the big file back, because the pass before left the small one in its place.
    spit(file, big);
    int32_t r = 0;
    VyxIFDoc* doc = lib.open(file, 0x10002, kJpegMode, &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(lib.f.DocPageCount(doc), 1);
    VyxIFPage* page = nullptr;
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, mode), 0);
    // No ImageLength is set, so the small stream keeps its own number of lines.
    EXPECT_EQ(lib.f.PageWrite(page, small.data(), static_cast<int32_t>(small.size())), static_cast<int32_t>(small.size()));
    EXPECT_EQ(lib.f.PageClose(page), 0);
    // Read back through the same document.
    ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
    // 83 comes from the stream, not from the preset 2544: finish clears the document's
    // description, and opening the page for reading takes it from the file again.
    EXPECT_EQ(tagValue(lib.f.PageTags(page), 256), 83);
    EXPECT_EQ(lib.readAll(page), small);
    EXPECT_EQ(lib.f.PageClose(page), 0);
    EXPECT_EQ(lib.f.Free(doc), 0);
    EXPECT_EQ(slurp(file), small);
  }
  lib.expectCreationRules(dir.file("none.jpg"), kJpegMode);
}

// TIFF pages through "FILEINPUT,in.tif|RASTOJPG[,P]|FILEPACK" into JPEG files.
TEST_F(JpegWriting, PagesThroughRastojpgAndFilepackDecodeInDjpegAndImageMagick) {
  using filetest::PageSpec;
  PageSpec gray;
  // 75 rows in strips of 16 make four full strips and a last one of 11 rows.
  gray.compression = 1, gray.bits = 8, gray.photometric = 1, gray.width = 121, gray.rows = 75, gray.rowsPerStrip = 16;
  PageSpec rgb = gray;
  rgb.samples = 3, rgb.photometric = 2, rgb.seed = 5;
  const struct {
    const char* name;
    PageSpec page;
    const char* argument;
    int components;
  } cases[] = {{"gray", gray, "", 1}, {"colour", rgb, "", 3}, {"colour progressive", rgb, ",P", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.file("in.tif"), out = dir.file("out.jpg");
    // Keeps the file of the case before from being checked in place of a new one.
    std::filesystem::remove(out);
    filetest::writeTiff(in, {c.page});
    {
      // The chain lives only in this block, so it is closed and destroyed before the file is read.
      filetest::Chain chain("FILEINPUT," + in + "|RASTOJPG" + c.argument + "|FILEPACK", false);
      ASSERT_TRUE(chain.ok()) << chain.startResult();
      ASSERT_EQ(chain.setText(1664, out), 0);
      ASSERT_EQ(chain.setLong(TAG_DOCOPENMODE, kJpegMode), 0);
      ASSERT_GE(chain.openStack(), 0);
      ASSERT_EQ(chain.page(), 0);
      chain.closeStack();
    }
    const Bytes file = slurp(out);
    ASSERT_GT(file.size(), 100u);
    // The frame must carry the page's 75 rows in its own header, since a decoder takes the height
    // from there.
    EXPECT_EQ(jpegBe16(file, frameMarkerAt(file) + 5), c.page.rows);
    // 0xC2 starts a progressive frame and 0xC0 a baseline one. An empty argument has the NUL as
    // its first character.
    EXPECT_EQ(file[frameMarkerAt(file) + 1], c.argument[0] ? 0xC2 : 0xC0);
    const auto [status, pnm] = run("djpeg -pnm " + out);
    EXPECT_EQ(status, 0);
    // Only the text header is read, such as "P6 121 75" for colour; the binary pixels behind it
    // are left alone.
    std::istringstream header(pnm);
    std::string magic;
    int w = 0, h = 0;
    header >> magic >> w >> h;
    EXPECT_EQ(magic, c.components == 1 ? "P5" : "P6");
    EXPECT_EQ(w, static_cast<int>(c.page.width));
    EXPECT_EQ(h, static_cast<int>(c.page.rows));
    EXPECT_EQ(run("identify -format '%w %h' " + out).second, "121 75");
    if (!c.argument[0]) {  // a baseline file opens in the library again
      int32_t r = 0;
      VyxIFDoc* doc = lib.open(out, 2, kJpegMode, &r);
      EXPECT_EQ(r, 0);
      VyxIFPage* page = nullptr;
      ASSERT_EQ(lib.f.PageOpen(doc, &page, 1, 0), 0);
      EXPECT_EQ(tagValue(lib.f.PageTags(page), 257), 75);
      EXPECT_EQ(tagValue(lib.f.PageTags(page), 277), c.components);
      EXPECT_EQ(lib.f.Free(doc), 0);
    }
  }
}

TEST(JpegLibraryLoading, FailsWithoutACodecLibrary) {
  TempDir alone;
  // Copied into a string because the setenv below may invalidate what getenv points to. The check
  // also keeps a null pointer out of the string when the variable isn't set.
  const std::string modules = getenv("VYX_MODULE_DIR") ? getenv("VYX_MODULE_DIR") : "";
  ASSERT_FALSE(modules.empty());
  // Only the library itself is copied, so the folder has no codec library for it to find.
  std::filesystem::copy_file(modules + "/fmtjpeg.so", alone.file("fmtjpeg.so"));
  ASSERT_EQ(setenv("VYX_MODULE_DIR", alone.path.c_str(), 1), 0);
  // Clears any older error, so that the code read after the load belongs to this load.
  SetLastError(0);
  HMODULE module = LoadLibraryA("fmtjpeg");
  // Read at once, before another call can replace it.
  const DWORD error = GetLastError();
  // Restored before anything else, as the second load below and later tests need the real folder.
  setenv("VYX_MODULE_DIR", modules.c_str(), 1);
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  // If the load succeeded against expectation, the module is released, so that the second load
  // doesn't just find it still in memory.
  if (module) FreeLibrary(module);
  // With the codecs beside it the library loads.
  module = LoadLibraryA("fmtjpeg");
  EXPECT_NE(module, nullptr);
  if (module) FreeLibrary(module);
}

}  // namespace
