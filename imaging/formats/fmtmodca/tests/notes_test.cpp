// Text, graphics and overlays of MO:DCA pages as annotations: fixtures
// assembled byte by byte from the field layouts are read through the
// library with the annotation library loaded; the page's tag 34820 is
// imported into a list of our own and its items compared with the expected
// ones. Code page 850 and EBCDIC text is checked against iconv's IBM850 and
// IBM500; pages read without the annotation library carry no tag 34820.
#include <iconv.h>

#include <cstdlib>
#include <cstring>

#include "modcatest.h"
#include "qorb/rtnotes.h"
#include "win32/profile.h"
#include "win32/ui/gdi.h"

namespace modcatest {
namespace {

using fmtlibtest::spit;
using fmtlibtest::TempDir;

// --- fields ---------------------------------------------------------------------

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) add(out, p);
  return out;
}

// A control sequence: introducer, length, function and its value.
Bytes cs(uint8_t function, const Bytes& value = {}) {
  Bytes b = {0x2B, 0xD3, static_cast<uint8_t>(value.size() + 2), function};
  add(b, value);
  return b;
}
// A control sequence after a chained one: no introducer.
Bytes chainedCs(uint8_t function, const Bytes& value = {}) {
  Bytes b = {static_cast<uint8_t>(value.size() + 2), function};
  add(b, value);
  return b;
}
Bytes num(int v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
Bytes str(const char* s) { return Bytes(s, s + std::strlen(s)); }

Bytes beginText() { return sf(0x9B, 0xA8); }
Bytes textData(const Bytes& d) { return sf(0x9B, 0xEE, d); }
Bytes beginOverlay(const char* name) {
  Bytes n(8, 0x40);
  std::memcpy(n.data(), name, std::strlen(name));
  return sf(0xDF, 0xA8, n);
}
Bytes endOverlay() { return sf(0xDF, 0xA9); }
Bytes includeOverlay(const char* name, int dx, int dy, const Bytes& triplets = {}) {
  Bytes d(8, 0x40);
  std::memcpy(d.data(), name, std::strlen(name));
  add24(d, static_cast<uint32_t>(dx) & 0xFFFFFF);
  add24(d, static_cast<uint32_t>(dy) & 0xFFFFFF);
  add(d, {0, 0});
  add(d, triplets);
  return sf(0xD8, 0xAF, d);
}
// The name triplet of a global resource id: code page, typeface, width.
Bytes fontTriplet(int codePage, int typeface, int width) {
  Bytes t = {12, 0x02, 0x84, 0x00, 0x01, 0x51};
  add(t, num(codePage));
  add(t, num(typeface));
  add(t, num(width));
  return t;
}
// A coded-font map with one repeating group of the triplets given.
Bytes fontMap(const Bytes& triplets) {
  Bytes d = num(static_cast<int>(triplets.size() + 2));
  add(d, triplets);
  return sf(0x8A, 0xAB, d);
}
// A graphics segment: 14-byte header (flags2, data length) and orders.
Bytes segment(const Bytes& orders, uint8_t flags2 = 0) {
  Bytes s = {0x70, 0x0C, 'S', 'E', 'G', '1', 0x00, flags2};
  add(s, num(static_cast<int>(orders.size())));
  add(s, {0, 0, 0, 0});
  add(s, orders);
  return s;
}
Bytes lineOrder(std::initializer_list<std::pair<int, int>> points) {
  Bytes o = {0xC1, static_cast<uint8_t>(points.size() * 4)};
  for (auto [x, y] : points) {
    add(o, num(x));
    add(o, num(y));
  }
  return o;
}
Bytes graphics(const Bytes& segments) { return cat({sf(0xBB, 0xA6, {0, 0}), sf(0xBB, 0xEE, segments)}); }

// A page: its fields between begin and end page.
Bytes page(const Bytes& fields) { return cat({sf(0xAF, 0xA8), fields, sf(0xAF, 0xA9)}); }
// A blank page's descriptor at `dpi` (ten-inch base), its size in pixels.
Bytes blankSize(int dpi, int width, int height) {
  return pageDescriptor(0, static_cast<uint32_t>(dpi * 10), static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}
// An uncompressed bilevel image of width x height white pixels at `dpi`.
Bytes image(int width, int height, int dpi) {
  const uint32_t units = static_cast<uint32_t>(dpi * 10);
  Bytes head = {0x70, 0x00, 0x91, 0x01, 0xFF, 0x94, 0x09, 0x00};
  add16(head, units);
  add16(head, units);
  add16(head, static_cast<uint32_t>(width));
  add16(head, static_cast<uint32_t>(height));
  add(head, {0x95, 0x02, 0x03, 0x01, 0x96, 0x01, 0x01});
  Bytes pixels;
  const size_t bytes = static_cast<size_t>((width + 7) / 8 * height);
  for (size_t at = 0; at < bytes; at += 30000) add(pixels, imageData(Bytes(std::min<size_t>(30000, bytes - at), 0)));
  return cat({sf(0xFB, 0xA8), sf(0xFB, 0xA6, imageDescriptor(width, height, 0, units)), sf(0xFB, 0xEE, head), pixels,
              sf(0xFB, 0xEE, {0x93, 0x00, 0x71, 0x00}), sf(0xFB, 0xA9)});
}
// A begin-document field naming code page 500 (EBCDIC text).
Bytes ebcdicDocument(const Bytes& pages) {
  Bytes d = {0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x00, 0x00, 0x06, 0x01, 0x03, 0xD4, 0x01, 0xF4};
  return cat({sf(0xA8, 0xA8, d), pages, endDocument()});
}

// --- reading back ---------------------------------------------------------------

struct Note {
  int32_t kind = 0;
  int32_t position = 0, corner2 = 0, corner3 = 0;
  std::string text;
  std::vector<int32_t> points;
  bool operator==(const Note&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Note& n) {
  o << "{kind " << n.kind << " at " << VyxNoteX(n.position) << "," << VyxNoteY(n.position) << " c2 "
    << VyxNoteX(n.corner2) << "," << VyxNoteY(n.corner2) << " c3 " << VyxNoteX(n.corner3) << ","
    << VyxNoteY(n.corner3) << " \"";
  for (char c : n.text) o << (c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c));
  o << "\" points";
  for (int32_t p : n.points) o << " " << VyxNoteX(p) << "," << VyxNoteY(p);
  return o << "}";
}

Note textNote(int kind, int x, int y, const std::string& text) {
  return {kind, VyxNotePoint(x, y), VyxNotePoint(x, y), 0, text, {}};
}
Note boxNote(int x0, int y0, int x1, int y1) {
  return {VYX_NOTE_RECTANGLE, 0, VyxNotePoint(x0, y0), VyxNotePoint(x1, y1), "", {}};
}
Note polyNote(std::initializer_list<std::pair<int, int>> points) {
  Note n{VYX_NOTE_POLYLINE, 0, 0, 0, "", {}};
  for (auto [x, y] : points) n.points.push_back(VyxNotePoint(x, y));
  return n;
}

struct Font {
  std::string face;
  int32_t height = 0, weight = 0;
  int italic = 0, pitch = 0, quality = 0;
  bool operator==(const Font&) const = default;
};

struct Annotated {
  int32_t open = 0;
  bool hasTag = false;
  int32_t tagType = 0;
  int32_t changed = -1;  // the list's changed attribute after the import
  std::vector<Note> notes;  // in list order: the newest first
  std::vector<Font> fonts;  // of the text notes, in the same order
  std::vector<int32_t> flags, flags2;
  int64_t width = -1, height = -1;
  size_t dataBytes = 0;
};

// Page `number` read, its tag 34820 imported into a list of our own.
Annotated readNotes(const std::string& file, int32_t number = 1) {
  VyxIFFuncs& f = Modca().f;
  Annotated out;
  int32_t r = 0;
  VyxIFDoc* doc = openDoc(file, &r, 2);
  if (!doc) {
    out.open = r;
    return out;
  }
  VyxIFPage* pg = nullptr;
  out.open = f.PageOpen(doc, &pg, number, 0);
  if (out.open == 0) {
    VyxtTagSet* tags = f.PageTags(pg);
    out.width = fmtlibtest::tagValue(tags, 256);
    out.height = fmtlibtest::tagValue(tags, 257);
    out.dataBytes = Modca().readAll(pg, 4000).size();
    if (VyxtItem* item = VyxtSetFind(tags, 34820)) {
      out.hasTag = true;
      out.tagType = VyxtItemType(item);
      const int32_t count = VyxtItemCount(item);
      Bytes block(static_cast<size_t>(VYX_NOTE_BLOCKHEAD + count), 0);
      EXPECT_EQ(VyxtItemRead(item, 0, VYXT_BYTE, count, block.data() + VYX_NOTE_BLOCKHEAD), 0);
      block[0] = VYX_NOTE_IMPORT;
      block[10] = static_cast<uint8_t>(count >> 16);  // a tag may hold more than 65,535 bytes
      block[11] = static_cast<uint8_t>(count >> 24);
      block[12] = static_cast<uint8_t>(count);
      block[13] = static_cast<uint8_t>(count >> 8);
      VyxNoteEnv* env = nullptr;
      VyxNoteList* list = nullptr;
      EXPECT_EQ(VyxNoteEnvNew(&env), 0);
      EXPECT_EQ(VyxNoteNew(env, &list), 0);
      EXPECT_EQ(VyxNoteAttach(list, block.data()), 0);
      EXPECT_EQ(VyxNoteGet(list, VYX_NOTE_LIST_CHANGED, &out.changed), 0);
      for (VyxNoteItem* i = VyxNoteItemFirst(list); i; i = VyxNoteItemNext(i)) {
        Note n;
        int32_t v = 0;
        VyxNoteItemGet(i, VYX_NOTE_KIND, &n.kind, 0);
        VyxNoteItemGet(i, VYX_NOTE_POSITION, &n.position, 0);
        VyxNoteItemGet(i, VYX_NOTE_CORNER2, &n.corner2, 0);
        VyxNoteItemGet(i, VYX_NOTE_CORNER3, &n.corner3, 0);
        VyxNoteItemGet(i, VYX_NOTE_FLAG, &v, 0);
        out.flags.push_back(v);
        VyxNoteItemGet(i, VYX_NOTE_FLAG2, &v, 0);
        out.flags2.push_back(v);
        if (n.kind == VYX_NOTE_TEXT || n.kind == VYX_NOTE_TEXTCRLF) {
          const int32_t len = VyxNoteItemGet(i, VYX_NOTE_STRING, nullptr, 0);
          std::string s(static_cast<size_t>(len) + 1, 0);
          VyxNoteItemGet(i, VYX_NOTE_STRING, s.data(), len + 1);
          s.pop_back();
          n.text = s;
          LOGFONTA lf{};
          EXPECT_EQ(VyxNoteItemGet(i, VYX_NOTE_FONT, &lf, 0), 0);
          out.fonts.push_back({lf.lfFaceName, lf.lfHeight, lf.lfWeight, lf.lfItalic, lf.lfPitchAndFamily, lf.lfQuality});
        }
        if (n.kind == VYX_NOTE_POLYLINE) {
          VyxNoteItemGet(i, VYX_NOTE_POINTCOUNT, &v, 0);
          for (int32_t k = 0, p = 0; k < v; ++k) {
            VyxNoteItemGet(i, VYX_NOTE_POINT, &p, k);
            n.points.push_back(p);
          }
        }
        out.notes.push_back(n);
      }
      VyxNoteEnvFree(env);
    }
    f.PageClose(pg);
  }
  f.Free(doc);
  return out;
}

Annotated readBytes(const Bytes& file, int32_t number = 1) {
  TempDir dir;
  spit(dir.file("n.mda"), file);
  return readNotes(dir.file("n.mda"), number);
}

// A blank page of 1440 dots per inch (no scaling) and 5000 x 5000 pixels.
Bytes plainPage(const Bytes& fields) { return page(cat({blankSize(1440, 5000, 5000), fields})); }

// --- text -----------------------------------------------------------------------

TEST(ModcaNotes, BlankPageLinesOfText) {
  // 100 dpi: 1440 units are 100 pixels. Increment 240, baseline 480, inline
  // 144; "AB", a begin-line, "CDE".
  const Bytes text = cat({cs(0xD0, num(240)), cs(0xD2, num(480)), cs(0xC6, num(144)), cs(0xDA, str("AB")), cs(0xD8),
                          cs(0xDA, str("CDE"))});
  const Annotated a = readBytes(document(page(cat({blankSize(100, 850, 1100), beginText(), textData(text)}))));
  ASSERT_EQ(a.open, 0);
  EXPECT_EQ(a.dataBytes, 107u * 1100);  // the blank page's zero bytes
  ASSERT_TRUE(a.hasTag);
  EXPECT_EQ(a.tagType, VYXT_BYTE);
  EXPECT_EQ(a.changed, 0);
  // The second line at inline 0, one increment (240 -> 16.67 px) below.
  EXPECT_EQ(a.notes, (std::vector<Note>{textNote(VYX_NOTE_TEXT, 0, 720 * 100 / 1440, "CDE"),
                                        textNote(VYX_NOTE_TEXT, 144 * 100 / 1440, 480 * 100 / 1440, "AB\r")}));
  EXPECT_EQ(a.flags, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(a.flags2, (std::vector<int32_t>{0, 0}));
  const Font plain{"", 0, 400, 0, 49, 2};
  EXPECT_EQ(a.fonts, (std::vector<Font>{plain, plain}));
}

TEST(ModcaNotes, OverlayTextSwitchChoosesKindAndLineBreak) {
  struct Case {
    const char* value;
    int32_t kind;
    const char* first;
  };
  for (const Case& c : {Case{"1", VYX_NOTE_TEXT, "AB\r"}, Case{"0", VYX_NOTE_TEXTCRLF, "AB\r\n"}}) {
    ASSERT_TRUE(WritePrivateProfileStringA("VYXMODCA", "OverlayText", c.value, "VYXTOOLS.INI"));
    struct Restore {
      ~Restore() { WritePrivateProfileStringA("VYXMODCA", "OverlayText", nullptr, "VYXTOOLS.INI"); }
    } restore;
    const Bytes text = cat({cs(0xDA, str("AB")), cs(0xD8), cs(0xDA, str("C"))});
    const Annotated a = readBytes(document(plainPage(cat({beginText(), textData(text)}))));
    ASSERT_EQ(a.notes.size(), 2u) << c.value;
    EXPECT_EQ(a.notes[1].text, c.first) << c.value;
    EXPECT_EQ(a.notes[0].kind, c.kind);
    EXPECT_EQ(a.notes[1].kind, c.kind);
  }
}

TEST(ModcaNotes, ChainedSequencesLooseBytesAndCutSequences) {
  // Chained: inline 16, baseline 32, text; then loose bytes up to the next
  // 0x2B; a relative move; a sequence cut off by its field's end.
  const Bytes first = cat({cs(0xC7, num(16)), chainedCs(0xD3, num(32)), chainedCs(0xDA, str("XYZ")), str("HELLO"),
                           cs(0xC8, num(-6)), cs(0xD4, num(8)), cs(0xDA, str("Q")), Bytes{0x2B, 0xD3, 0x09, 0xDA, 'A'}});
  // Between the cut and the next text data a graphics field is skipped; the
  // next text data goes on.
  const Bytes fields = cat({beginText(), textData(first), graphics(segment(lineOrder({{1, 1}, {2, 2}}))),
                            beginText(), textData(cat({cs(0xDA, str("R")), Bytes{0x2B}}))});
  const Annotated a = readBytes(document(plainPage(fields)));
  ASSERT_EQ(a.open, 0);
  EXPECT_EQ(a.notes, (std::vector<Note>{textNote(VYX_NOTE_TEXT, 10, 40, "R"), textNote(VYX_NOTE_TEXT, 10, 40, "Q"),
                                        textNote(VYX_NOTE_TEXT, 16, 32, "HELLO"),
                                        textNote(VYX_NOTE_TEXT, 16, 32, "XYZ")}));
}

// Every byte of the code page through iconv, as UTF-8.
std::string iconvText(const char* codePage, const Bytes& bytes) {
  iconv_t cd = iconv_open("UTF-8", codePage);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(bytes.size() * 4, 0);
  char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes.data()));
  size_t inLeft = bytes.size(), outLeft = out.size();
  char* to = out.data();
  EXPECT_NE(iconv(cd, &in, &inLeft, &to, &outLeft), static_cast<size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

TEST(ModcaNotes, CodePage850AndEbcdicTextAsUtf8) {
  // Code page 850 (the begin-document field of the fixtures): 0x20-0xFF.
  Bytes oem;
  for (int b = 0x20; b <= 0xFF; ++b) oem.push_back(static_cast<uint8_t>(b));
  Annotated a = readBytes(document(plainPage(cat({beginText(), textData(cs(0xDA, oem))}))));
  ASSERT_EQ(a.notes.size(), 1u);
  EXPECT_EQ(a.notes[0].text, iconvText("IBM850", oem));
  EXPECT_NE(a.notes[0].text.find("\xC3\xA9"), std::string::npos);  // 0x82 is e acute
  // EBCDIC: 0x40-0xFE as code page 500, but 0x41 (no-break space) a plain
  // space; 0xFF ends the text.
  Bytes ebcdic;
  for (int b = 0x40; b <= 0xFE; ++b) ebcdic.push_back(static_cast<uint8_t>(b));
  Bytes withEnd = ebcdic;
  add(withEnd, {0xFF, 0xC1});
  a = readBytes(ebcdicDocument(plainPage(cat({beginText(), textData(cs(0xDA, withEnd))}))));
  ASSERT_EQ(a.notes.size(), 1u);
  std::string expected = iconvText("IBM500", ebcdic);
  expected.replace(1, 2, " ");  // U+00A0 is two bytes of UTF-8
  EXPECT_EQ(a.notes[0].text, expected);
  EXPECT_EQ(a.notes[0].text.substr(0, 4), "  \xC3\xA2");
  // "Café" in EBCDIC; a font map naming code page 850 switches the page's text.
  a = readBytes(ebcdicDocument(plainPage(cat({beginText(), textData(cs(0xDA, {0xC3, 0x81, 0x86, 0x51})),
                                              fontMap(fontTriplet(850, 0, 0)),
                                              textData(cs(0xDA, {'C', 'a', 'f', 0x82}))}))));
  ASSERT_EQ(a.notes.size(), 2u);
  EXPECT_EQ(a.notes[1].text, "Caf\xC3\xA9");
  EXPECT_EQ(a.notes[0].text, "Caf\xC3\xA9");
}

TEST(ModcaNotes, FontsOfEachTypefaceRange) {
  struct Case {
    int typeface, width;
    Font font;
  };
  const Case cases[] = {
      {104, 120, {"Courier New", -200, 400, 0, 49, 2}},
      {105, 60, {"Courier New", -100, 700, 0, 49, 2}},
      {106, 60, {"Courier New", -100, 400, 1, 49, 2}},
      {107, 61, {"Courier New", -101, 700, 1, 49, 2}},
      {416, 60, {"Courier New", -100, 400, 0, 49, 2}},  // 0x1A0: shifted right by 2
      {2304, 60, {"Helvetica", -100, 400, 0, 34, 2}},
      {2307, 60, {"Helvetica", -100, 700, 1, 34, 2}},
      {2308, 60, {"Times New Roman", -100, 400, 0, 18, 2}},
      {2309, 60, {"Times New Roman", -100, 700, 0, 18, 2}},
      {2311, 60, {"Times New Roman", -100, 700, 1, 18, 2}},
      {2312, 60, {"", -100, 400, 0, 49, 2}},
      {5000, 0, {"", 0, 400, 0, 49, 2}},
  };
  for (const Case& c : cases) {
    const Annotated a = readBytes(document(
        plainPage(cat({fontMap(fontTriplet(850, c.typeface, c.width)), beginText(), textData(cs(0xDA, str("t")))}))));
    ASSERT_EQ(a.fonts.size(), 1u) << c.typeface;
    EXPECT_EQ(a.fonts[0], c.font) << c.typeface;
  }
  // The triplets of an include field set the font too; a triplet or group
  // running past its field is not read.
  Bytes cutGroup = fontMap(fontTriplet(850, 2308, 60));
  cutGroup[9] += 4;  // the group's length beyond the field
  Bytes cutTriplet = fontMap(fontTriplet(850, 2308, 60));
  cutTriplet[10] = 40;  // the triplet's length beyond the group
  for (const Bytes& bad : {cutGroup, cutTriplet}) {
    const Annotated a = readBytes(document(plainPage(cat({bad, beginText(), textData(cs(0xDA, str("t")))}))));
    ASSERT_EQ(a.open, 0);
    ASSERT_EQ(a.fonts.size(), 1u);
    EXPECT_EQ(a.fonts[0], (Font{"", 0, 400, 0, 49, 2}));
  }
  const Annotated inc = readBytes(document(plainPage(
      cat({includeOverlay("NONE", 0, 0, fontTriplet(850, 2304, 60)), beginText(), textData(cs(0xDA, str("t")))}))));
  ASSERT_EQ(inc.fonts.size(), 1u);
  EXPECT_EQ(inc.fonts[0].face, "Helvetica");
}

// --- graphics -------------------------------------------------------------------

TEST(ModcaNotes, LinesAsRectanglesAndPolylines) {
  const Bytes first = cat({
      Bytes{0x00, 0x0A, 0x07, 0x21, 0x02, 0xAA, 0xBB},                           // one-byte, two-byte and long orders
      lineOrder({{100, 200}, {300, 200}, {300, 50}, {100, 50}, {100, 200}}),  // a closed box
      lineOrder({{10, 10}, {10, 20}, {40, 20}, {40, 10}}),                     // four corners
      lineOrder({{0, 0}, {50, 0}, {25, 40}}),                                  // a triangle
      lineOrder({{0, 0}, {50, 0}, {50, 50}, {0, 50}, {0, 1}}),                 // not closed
      lineOrder({{0, 0}, {50, 0}, {60, 0}, {50, 0}}),                          // all along one axis
      Bytes{0x60},
  });
  const Bytes segs = cat({segment(first), segment(lineOrder({{9, 9}, {1, 1}}), 0x80),  // skipped by its length
                          segment(cat({lineOrder({{-5, 3}, {30000, 3}}), Bytes{0x60}}))});
  const Annotated a = readBytes(document(plainPage(graphics(segs))));
  ASSERT_EQ(a.open, 0);
  EXPECT_EQ(a.notes, (std::vector<Note>{polyNote({{0, 3}, {30000, 3}}), polyNote({{0, 0}, {50, 0}, {60, 0}, {50, 0}}),
                                        polyNote({{0, 0}, {50, 0}, {50, 50}, {0, 50}, {0, 1}}),
                                        polyNote({{0, 0}, {50, 0}, {25, 40}}), boxNote(10, 10, 40, 20),
                                        boxNote(100, 50, 300, 200)}));
}

TEST(ModcaNotes, DamagedGraphicsAndTextAnswerTheirErrors) {
  struct Case {
    const char* what;
    Bytes segments;
    int32_t error;
  };
  const Bytes line = lineOrder({{1, 1}, {2, 2}});
  const Case cases[] = {
      {"a segment without 0x70", cat({segment(cat({line, Bytes{0x60}})), Bytes{0x71, 0x0C}}), VYX_ERR_BADFORMAT},
      {"a drawing order cut", segment(Bytes(line.begin(), line.end() - 3)), -4457},
      {"a two-byte order cut", segment(Bytes{0x08}), -4457},
      {"an order's length byte missing", segment(Bytes{0xC1}), -4457},
      {"a segment header cut", Bytes{0x70, 0x0C, 'S', 'E'}, -4457},
      {"a segment header of 6 bytes", Bytes{0x70, 0x04, 0, 0, 0, 0}, -4457},
      {"a skipped segment past its field", Bytes{0x70, 0x0C, 'S', 'E', 'G', '1', 0, 0x80, 0x01, 0x00, 0, 0, 0, 0},
       -4457},
  };
  for (const Case& c : cases) {
    const Annotated a = readBytes(document(plainPage(graphics(c.segments))));
    EXPECT_EQ(a.open, c.error) << c.what;
  }
  // Text never fails: a length byte below 2 and a lone 0x2B end the field.
  for (const Bytes& t : {Bytes{0x2B, 0xD3, 0x01, 0xDA}, Bytes{0x2B, 0xD3}, Bytes{0x2B}, Bytes{0x2B, 0xD3, 0x04, 0xC6, 1}}) {
    const Annotated a = readBytes(document(plainPage(cat({beginText(), textData(t)}))));
    EXPECT_EQ(a.open, 0);
    EXPECT_TRUE(a.notes.empty());
  }
}

// --- overlays -------------------------------------------------------------------

TEST(ModcaNotes, OverlaysOnAnImagePage) {
  // 1440 dpi: no scaling. The page's own text is not read; the overlay's
  // text reaches the tag although the overlay is never included.
  const Bytes ovl = cat({beginOverlay("OVL1"), beginText(), textData(cat({cs(0xC6, num(100)), cs(0xD2, num(200)),
                                                                          cs(0xDA, str("in overlay"))})),
                         graphics(segment(lineOrder({{10, 10}, {10, 20}, {40, 20}, {40, 10}}))), endOverlay()});
  const Bytes own = cat({beginText(), textData(cs(0xDA, str("page text")))});
  Annotated a = readBytes(document(page(cat({ovl, own, image(2000, 2500, 1440)}))));
  ASSERT_EQ(a.open, 0);
  EXPECT_EQ(a.width, 2000);
  EXPECT_EQ(a.dataBytes, 250u * 2500);
  EXPECT_EQ(a.notes, (std::vector<Note>{boxNote(10, 10, 40, 20), textNote(VYX_NOTE_TEXT, 100, 200, "in overlay")}));
  // Included with offsets 1000 and 2000: its text, its box move.
  a = readBytes(document(page(cat({ovl, includeOverlay("OVL1", 1000, 2000), image(2000, 2500, 1440)}))));
  EXPECT_EQ(a.notes,
            (std::vector<Note>{boxNote(1010, 2010, 1040, 2020), textNote(VYX_NOTE_TEXT, 1100, 2200, "in overlay")}));
  // An overlay that collected nothing leaves no list; a page without any
  // overlay item has no tag.
  a = readBytes(document(page(cat({beginOverlay("EMPTY"), endOverlay(), own, image(16, 8, 1440)}))));
  ASSERT_EQ(a.open, 0);
  EXPECT_FALSE(a.hasTag);
}

TEST(ModcaNotes, AnEleventhNestedOverlayAddsNoEntry) {
  Bytes fields;
  const char* names[] = {"O1", "O2", "O3", "O4", "O5", "O6", "O7", "O8", "O9", "O10", "O11"};
  for (int k = 0; k < 11; ++k) {
    add(fields, beginOverlay(names[k]));
    add(fields, textData(cs(0xDA, str(names[k]))));
  }
  for (int k = 0; k < 11; ++k) add(fields, endOverlay());
  // O11 is not on the stack: nothing moves; its text went to O10's list.
  add(fields, includeOverlay("O11", 500, 500));
  add(fields, includeOverlay("O10", 7, 0));
  const Annotated a = readBytes(document(page(cat({fields, image(16, 8, 1440)}))));
  ASSERT_EQ(a.open, 0);
  std::vector<Note> expected;
  for (int k = 0; k < 11; ++k) expected.push_back(textNote(VYX_NOTE_TEXT, k >= 9 ? 7 : 0, 0, names[k]));
  // Merged in stack order, each list newest first: O1 ... O9, then O10's.
  std::vector<Note> merged(expected.begin(), expected.begin() + 9);
  merged.push_back(expected[10]);
  merged.push_back(expected[9]);
  EXPECT_EQ(a.notes, merged);
}

TEST(ModcaNotes, BlankPageWithAnOverlayReadsOnlyTheOverlay) {
  const Bytes fields = cat({beginText(), textData(cs(0xDA, str("P"))), beginOverlay("X"),
                            textData(cs(0xDA, str("O"))), endOverlay()});
  const Annotated a = readBytes(document(plainPage(fields)));
  EXPECT_EQ(a.notes, (std::vector<Note>{textNote(VYX_NOTE_TEXT, 0, 0, "O")}));
  // Without overlay, a blank page without text still has its (empty) list.
  const Annotated empty = readBytes(document(plainPage({})));
  EXPECT_TRUE(empty.hasTag);
  EXPECT_TRUE(empty.notes.empty());
}

TEST(ModcaNotes, PositionsScaledToTheImageAndLimitedToIt) {
  struct Case {
    int dpi, width, height;
    int x, y;  // expected
  };
  // Text at 1440, 2880 (1 and 2 inches); a box from 144 to 288.
  const Case cases[] = {{200, 1000, 1000, 200, 400}, {300, 1000, 1000, 300, 600}, {200, 100, 50, 98, 48},
                        {300, 2, 2, 0, 0}};
  for (const Case& c : cases) {
    const Bytes ovl = cat({beginOverlay("S"), textData(cat({cs(0xC6, num(1440)), cs(0xD2, num(2880)),
                                                            cs(0xDA, str("s"))})),
                           graphics(segment(lineOrder({{144, 144}, {288, 144}, {288, 288}, {144, 288}}))), endOverlay()});
    const Annotated a = readBytes(document(page(cat({ovl, image(c.width, c.height, c.dpi)}))));
    ASSERT_EQ(a.notes.size(), 2u) << c.dpi;
    // The position is limited, the corners are scaled only.
    const Note text{VYX_NOTE_TEXT, VyxNotePoint(c.x, c.y), VyxNotePoint(1440 * c.dpi / 1440, 2880 * c.dpi / 1440), 0,
                    "s", {}};
    EXPECT_EQ(a.notes[1], text) << c.dpi << " " << c.width;
    EXPECT_EQ(a.notes[0], boxNote(144 * c.dpi / 1440, 144 * c.dpi / 1440, 288 * c.dpi / 1440, 288 * c.dpi / 1440));
  }
}

TEST(ModcaNotes, ListsLargerThanABlockAreStoredWhole) {
  // 400 text items of 100 bytes each: more than one 32,767-byte block, on
  // the page and in a second overlay merged into the first.
  Bytes text;
  for (int k = 0; k < 400; ++k) add(text, cs(0xDA, str("item")));
  struct Case {
    Bytes fields;
    size_t items;
  };
  const Case cases[] = {
      {cat({beginText(), textData(text)}), 400},
      {cat({beginOverlay("BIG1"), textData(text), endOverlay(), beginOverlay("BIG2"), textData(text), endOverlay()}),
       800},
  };
  for (const Case& c : cases) {
    const Annotated a = readBytes(document(plainPage(c.fields)));
    ASSERT_EQ(a.open, 0);
    EXPECT_EQ(a.notes.size(), c.items);
  }
}

TEST(ModcaNotes, WithoutTheAnnotationLibraryPagesReadAsBefore) {
  TempDir dir, modules;
  const Bytes ovl = cat({beginOverlay("OVL1"), textData(cs(0xDA, str("o"))), endOverlay()});
  spit(dir.file("a.mda"), document(cat({page(cat({ovl, image(16, 8, 300)})),
                                        plainPage(cat({beginText(), textData(cs(0xDA, str("t")))}))})));
  // With the annotation library the pages have their tags (and every
  // module the reading needs is loaded before the modules folder is left).
  EXPECT_TRUE(readNotes(dir.file("a.mda"), 1).hasTag);
  EXPECT_TRUE(readNotes(dir.file("a.mda"), 2).hasTag);
  // Without it, in an empty modules folder, they read as before.
  const std::string saved = std::getenv("VYX_MODULE_DIR") ? std::getenv("VYX_MODULE_DIR") : "";
  setenv("VYX_MODULE_DIR", modules.path.c_str(), 1);
  int32_t r = 0;
  VyxIFDoc* doc = openDoc(dir.file("a.mda"), &r, 2);
  setenv("VYX_MODULE_DIR", saved.c_str(), 1);
  ASSERT_NE(doc, nullptr) << r;
  VyxIFFuncs& f = Modca().f;
  for (int32_t number : {1, 2}) {
    VyxIFPage* pg = nullptr;
    ASSERT_EQ(f.PageOpen(doc, &pg, number, 0), 0);
    EXPECT_EQ(VyxtSetFind(f.PageTags(pg), 34820), nullptr);
    EXPECT_EQ(Modca().readAll(pg, 4000).size(), number == 1 ? 16u : 625u * 5000);
    f.PageClose(pg);
  }
  f.Free(doc);
}

}  // namespace
}  // namespace modcatest
