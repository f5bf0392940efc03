// bridgefrom drawing into the lines it delivers: the page's annotations
// (tag 34820, drawn by "rtnotes.dll") and an application's overlay object
// (TAG_OVERLAYOBJECT). Pages are made in page memory, bridgefrom is pumped
// into a recording module, and the delivered pixels are compared with the
// frames and lines worked out here from the annotation records (their
// corners and points, turned and scaled by this test's own table) and with
// the same page delivered without drawing.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qorb/overlay.h"
#include "qorb/rtdispatch.h"
#include "qorb/rtnotes.h"
#include "qorb/rtpagemem.h"
#include "qorb/tagnames.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/ui/gdi.h"

// bridgefrom loads page memory's library by name to find "VyxmPageGet"; in
// this program that library came in at start-up, and the loader's record
// that such a load adds lives in memory LeakSanitizer does not scan.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:_dl_map_object_deps\n";
}

namespace {

using Bytes = std::vector<uint8_t>;
using Points = std::set<std::pair<int, int>>;
intptr_t addr(const void* p) { return reinterpret_cast<intptr_t>(p); }

// ---------------------------------------------------------------------------
// The recording module at the end of the chain: the data and the colour map.

struct Sink {
  Bytes data;
  std::vector<uint16_t> colourMap;
};
thread_local Sink* t_sink = nullptr;

int32_t sinkEntry(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const uint32_t code = VyxMessageCode(message);
  if (Sink* s = t_sink) {
    if (code == VYX_DRV_DATA) {
      const auto* p = reinterpret_cast<const uint8_t*>(lParam2);
      s->data.insert(s->data.end(), p, p + VyxLow16(lParam1));
    } else if (code == VYX_TAG_SET_SHORT_ARRAY && VyxLow16(lParam1) == TAG_COLORMAP) {
      const auto* p = reinterpret_cast<const uint16_t*>(lParam2);
      s->colourMap.assign(p, p + VyxHigh16(lParam1));
    }
  }
  return VyxdDefault(instance, message, lParam1, lParam2);
}

class Chain {
 public:
  explicit Chain(int32_t page) {
    t_sink = &sink;
    EXPECT_EQ(VyxdLoadModule(nullptr, "BRIDGEFROM", &from_, 0), 0);
    EXPECT_EQ(VyxdStartModule(&from_, 0, page), 0);
    EXPECT_EQ(VyxdLoadModule(nullptr, reinterpret_cast<const void*>(&sinkEntry), &end_, VYX_LOAD_ENTRY), 0);
    EXPECT_EQ(VyxdStartModule(&end_, 0, 0), 0);
    EXPECT_EQ(send(VYX_DRV_SETNEXT, addr(&end_), 0), 0);
  }
  ~Chain() {
    send(VYX_DRV_SETNEXT, 0, 0);
    VyxdCloseModule(&from_);
    VyxdCloseModule(&end_);
    t_sink = nullptr;
  }
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
  int32_t send(uint32_t message, intptr_t lParam1 = 0, intptr_t lParam2 = 0) {
    return from_.entry(from_.value, message, lParam1, lParam2);
  }
  int32_t set(uint16_t tag, intptr_t value) { return send(VYX_TAG_SET_LONG, VyxTagParam(tag), value); }
  int32_t get(uint16_t tag) {
    int32_t v = -1;
    send(VYX_TAG_GET_LONG, VyxTagParam(tag), addr(&v));
    return v;
  }
  int32_t pump() {
    EXPECT_EQ(send(VYX_DRV_SET_PRIVATE, 0x3210, 0x8000), 0);
    Bytes buffer(8192);
    return VyxdPump(&from_, buffer.data(), static_cast<int32_t>(buffer.size()));
  }
  Sink sink;

 private:
  VyxModuleStruct from_{}, end_{};
};

// ---------------------------------------------------------------------------
// Pages and their annotations.

struct PageSpec {
  int32_t width, length, bits, samples, photometric;
};

// A page whose pixels are a pattern of the seed (seed 0: all 0, white for a
// 1-bit page of photometric 0), lines padded to bytes.
int32_t newPage(const PageSpec& p, uint32_t seed, const std::vector<uint16_t>& colourMap = {}) {
  int32_t page = 0;
  EXPECT_EQ(VyxpPageNew(&page), 0);
  for (auto [tag, v] : {std::pair<int32_t, int32_t>{256, p.width}, {257, p.length}, {258, p.bits}, {277, p.samples},
                        {262, p.photometric}, {259, 1}})
    EXPECT_EQ(VyxpPageSet(page, tag, v), 0);
  EXPECT_EQ(VyxpPageSet(page, 282, VyxpRational(200, 1, 1)), 0);
  EXPECT_EQ(VyxpPageSet(page, 283, VyxpRational(200, 1, 1)), 0);
  if (!colourMap.empty()) {
    EXPECT_EQ(VyxpPageSetArray(page, TAG_COLORMAP, static_cast<int32_t>(colourMap.size()), colourMap.data()), 0);
  }
  Bytes data(static_cast<size_t>((p.width * p.bits * p.samples + 7) / 8 * p.length), 0);
  for (auto& b : data) {
    if (seed == 0) break;
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  EXPECT_EQ(VyxpPageStoreHuge(page, data.data(), static_cast<uint32_t>(data.size())), 0);
  EXPECT_EQ(VyxpPageEnd(page), 0);
  return page;
}

struct NotesLib : VyxNoteEntries {
  HMODULE module = LoadLibraryA("rtnotes.dll");
  bool bound = module && VyxNoteBindEntries([this](const char* e) { return GetProcAddress(module, e); }, this);
};
NotesLib& notes() {
  static NotesLib n;
  return n;
}

// A rectangle from (4, 6) to (20, 14) and a polyline (30, 2), (30, 20),
// (44, 20), made through the list entries and exported into tag 34820.
constexpr int kRect[4] = {4, 6, 20, 14};
constexpr std::pair<int, int> kLine[3] = {{30, 2}, {30, 20}, {44, 20}};

void annotate(int32_t page) {
  ASSERT_TRUE(notes().bound);
  VyxNoteEnv* env = nullptr;
  VyxNoteList* list = nullptr;
  ASSERT_EQ(notes().EnvNew(&env), 0);
  ASSERT_EQ(notes().New(env, &list), 0);
  VyxNoteItem* r = nullptr;
  ASSERT_EQ(notes().ItemNew(list, VYX_NOTE_RECTANGLE, &r), 0);
  ASSERT_EQ(notes().ItemSet(r, VYX_NOTE_CORNER2, VyxNotePoint(kRect[0], kRect[1]), 0), 0);
  ASSERT_EQ(notes().ItemSet(r, VYX_NOTE_CORNER3, VyxNotePoint(kRect[2], kRect[3]), 0), 0);
  ASSERT_EQ(notes().ItemAdd(list, r, nullptr), 0);
  VyxNoteItem* l = nullptr;
  ASSERT_EQ(notes().ItemNew(list, VYX_NOTE_POLYLINE, &l), 0);
  for (auto [x, y] : kLine) ASSERT_EQ(notes().ItemSet(l, VYX_NOTE_ADDPOINT, VyxNotePoint(x, y), 0), 0);
  ASSERT_EQ(notes().ItemAdd(list, l, nullptr), 0);
  Bytes block(0x7FFF, 0), out;
  for (uint16_t op : {VYX_NOTE_EXPORTHEAD, VYX_NOTE_EXPORT}) {
    std::fill(block.begin(), block.begin() + VYX_NOTE_BLOCKHEAD, 0);
    block[0] = static_cast<uint8_t>(op);
    block[2] = 0xFF;
    block[3] = 0x7F;
    ASSERT_EQ(notes().Attach(list, block.data()), 0);
    const size_t n = block[12] | block[13] << 8;
    out.insert(out.end(), block.begin() + VYX_NOTE_BLOCKHEAD, block.begin() + VYX_NOTE_BLOCKHEAD + n);
  }
  ASSERT_EQ(notes().EnvFree(env), 0);
  ASSERT_EQ(VyxpPageSetArray(page, TAG_ANNOTATIONS, static_cast<int32_t>(out.size()), out.data()), 0);
}

// Where page pixel (x, y) of a w x l page lands under orientation index o
// (the view table: along which page axis each output axis runs, which way).
std::pair<int, int> turned(int o, int x, int y, int w, int l) {
  switch (o) {
    case 2: return {l - 1 - y, x};
    case 3: return {w - 1 - x, l - 1 - y};
    case 4: return {y, w - 1 - x};
    case 5: return {w - 1 - x, y};
    case 6: return {y, x};
    case 7: return {x, l - 1 - y};
    case 8: return {l - 1 - y, w - 1 - x};
    default: return {x, y};
  }
}

void frame(Points& p, std::pair<int, int> a, std::pair<int, int> b) {
  const int x0 = std::min(a.first, b.first), x1 = std::max(a.first, b.first);
  const int y0 = std::min(a.second, b.second), y1 = std::max(a.second, b.second);
  for (int x = x0; x <= x1; ++x) p.insert({x, y0}), p.insert({x, y1});
  for (int y = y0; y <= y1; ++y) p.insert({x0, y}), p.insert({x1, y});
}

// The output pixels of the annotations under orientation o and scale n/d.
Points annotationPixels(int o, int n, int d, int w, int l) {
  auto at = [&](int x, int y) {
    auto [ox, oy] = turned(o, x, y, w, l);
    return std::pair<int, int>{ox * n / d, oy * n / d};
  };
  Points p;
  frame(p, at(kRect[0], kRect[1]), at(kRect[2], kRect[3]));
  for (int i = 0; i < 2; ++i) frame(p, at(kLine[i].first, kLine[i].second), at(kLine[i + 1].first, kLine[i + 1].second));
  return p;
}

// Samples of delivered lines: pixel (x, y) of lines of `line` bytes, as
// bits-per-pixel values (24: 0xRRGGBB).
uint32_t sample(const Bytes& data, int line, int bpp, int x, int y) {
  const uint8_t* row = data.data() + static_cast<size_t>(y) * static_cast<size_t>(line);
  switch (bpp) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    case 8: return row[x];
    default: return uint32_t{row[3 * x]} << 16 | uint32_t{row[3 * x + 1]} << 8 | row[3 * x + 2];
  }
}

// Delivered lines against the same page delivered without drawing: the
// pixels of `drawn` hold `ink`, every other pixel is unchanged.
void expectDrawn(const Bytes& got, const Bytes& plain, int w, int h, int line, int bpp, const Points& drawn,
                 uint32_t ink) {
  ASSERT_EQ(got.size(), plain.size());
  ASSERT_EQ(got.size(), static_cast<size_t>(line) * static_cast<size_t>(h));
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t want = drawn.count({x, y}) ? ink : sample(plain, line, bpp, x, y);
      if (sample(got, line, bpp, x, y) != want && ++wrong <= 5)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << sample(got, line, bpp, x, y) << " not " << want;
    }
  EXPECT_EQ(wrong, 0);
  // The padding behind the last pixel stays as rendered.
  for (int y = 0; y < h; ++y)
    for (int i = (w * bpp + 7) / 8; i < line; ++i) EXPECT_EQ(got[static_cast<size_t>(y * line + i)], 0);
}

// With BRIDGEFROM_DRAW_PNG set to a folder, delivered 1-bit or 8-bit gray
// lines are written there as a PNG picture (black ink), to be looked at.
void savePng(const char* name, const Bytes& data, int w, int h, int line, int bpp, bool setIsBlack) {
  const char* folder = std::getenv("BRIDGEFROM_DRAW_PNG");
  if (!folder) return;
  const std::string path = std::string(folder) + "/" + name + ".png";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  Bytes row(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t v = sample(data, line, bpp, x, y);
      row[static_cast<size_t>(x)] = bpp == 1 ? static_cast<uint8_t>((v != 0) == setIsBlack ? 0 : 255) : static_cast<uint8_t>(v);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

struct Delivered {
  Bytes data;
  std::vector<uint16_t> colourMap;
  int width = 0, length = 0;
};

// The page delivered with the settings (tag, value) in order.
Delivered deliver(int32_t page, std::initializer_list<std::pair<uint16_t, intptr_t>> settings) {
  Chain c(page);
  for (auto [tag, value] : settings) EXPECT_EQ(c.set(tag, value), 0) << tag;
  Delivered d{{}, {}, c.get(TAG_IMAGEWIDTH), c.get(TAG_IMAGELENGTH)};
  EXPECT_EQ(c.pump(), 0);
  d.data = std::move(c.sink.data);
  d.colourMap = std::move(c.sink.colourMap);
  return d;
}

// ---------------------------------------------------------------------------
// Annotations.

// A 1-bit page (a set bit black) with its annotations: at 1:1 in every
// orientation the items' pixels are set and all others are the page's; a
// blank page scaled by 1/2 and 2 shows them at their scaled places.
TEST(BridgefromDraw, AnnotationsOnOneBitLinesAtEveryTurnAndScale) {
  constexpr int W = 64, L = 40;
  const int32_t page = newPage({W, L, 1, 1, 0}, 7);
  annotate(page);
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(testing::Message() << "orientation " << o);
    const Delivered plain = deliver(page, {{TAG_ORIENTATION, o}});
    const Delivered drawn = deliver(page, {{TAG_ORIENTATION, o}, {TAG_DRAWNOTES, 1}});
    ASSERT_EQ(drawn.width, (o % 2) ? W : L);
    const int line = (drawn.width + 7) / 8;
    expectDrawn(drawn.data, plain.data, drawn.width, drawn.length, line, 1, annotationPixels(o, 1, 1, W, L), 1);
    if (o == 2) savePng("notes-1bit-turned", drawn.data, drawn.width, drawn.length, line, 1, true);
  }
  VyxpPageFree(page);
  const int32_t blank = newPage({W, L, 1, 1, 0}, 0);
  annotate(blank);
  for (auto [n, d] : {std::pair{1, 2}, std::pair{2, 1}}) {
    SCOPED_TRACE(testing::Message() << "scale " << n << "/" << d);
    Chain c(blank);
    const int32_t pair[2] = {n, d};
    ASSERT_EQ(c.send(VYX_TAG_SET_RATIONAL, VyxTagParam(TAG_SCALE_X), addr(pair)), 0);
    ASSERT_EQ(c.set(TAG_DRAWNOTES, 1), 0);
    const int w = c.get(TAG_IMAGEWIDTH), h = c.get(TAG_IMAGELENGTH);
    ASSERT_EQ(w, W * n / d);
    ASSERT_EQ(c.pump(), 0);
    const Bytes white(c.sink.data.size(), 0);
    expectDrawn(c.sink.data, white, w, h, (w + 7) / 8, 1, annotationPixels(1, n, d, W, L), 1);
    if (n == 2) savePng("notes-1bit-doubled", c.sink.data, w, h, (w + 7) / 8, 1, true);
  }
  VyxpPageFree(blank);
}

// Without TAG_DRAWNOTES, or without the library, the lines are the page's.
TEST(BridgefromDraw, NoAnnotationsWithTheValue0OrWithoutTheLibrary) {
  const int32_t page = newPage({48, 24, 1, 1, 0}, 3);
  annotate(page);
  const Delivered plain = deliver(page, {});
  const Delivered drawn = deliver(page, {{TAG_DRAWNOTES, 1}});
  EXPECT_NE(drawn.data, plain.data);
  EXPECT_EQ(deliver(page, {{TAG_DRAWNOTES, 0}}).data, plain.data);
  win32::hideModule("rtnotes.dll");
  EXPECT_EQ(deliver(page, {{TAG_DRAWNOTES, 1}}).data, plain.data);
  win32::clearHidden();
  win32::hideExport("rtnotes", "VyxNoteScale");
  EXPECT_EQ(deliver(page, {{TAG_DRAWNOTES, 1}}).data, plain.data);
  win32::clearHidden();
  EXPECT_EQ(deliver(page, {{TAG_DRAWNOTES, 1}}).data, drawn.data);
  VyxpPageFree(page);
}

// 8-bit gray output: the items black (0), every other pixel unchanged, in
// lines padded to 4 bytes and turned.
TEST(BridgefromDraw, AnnotationsOnGrayLinesLeaveTheOtherPixels) {
  constexpr int W = 50, L = 30;
  const int32_t page = newPage({W, L, 8, 1, 1}, 11);
  annotate(page);
  for (int o : {1, 4}) {
    SCOPED_TRACE(testing::Message() << "orientation " << o);
    const Delivered plain = deliver(page, {{TAG_ORIENTATION, o}, {TAG_COMPRESSION, 50001}});
    const Delivered drawn = deliver(page, {{TAG_ORIENTATION, o}, {TAG_COMPRESSION, 50001}, {TAG_DRAWNOTES, 1}});
    const int line = (drawn.width + 3) & ~3;
    expectDrawn(drawn.data, plain.data, drawn.width, drawn.length, line, 8, annotationPixels(o, 1, 1, W, L), 0);
    if (o == 1) savePng("notes-gray", drawn.data, drawn.width, drawn.length, line, 8, true);
  }
  VyxpPageFree(page);
}

// ---------------------------------------------------------------------------
// The overlay object.

// Draws a frame from page pixel (10, 10) to (width - 11, length - 11)
// through the page geometry, in black, and records what it was given.
struct FrameOverlay final : IVyxOverlay {
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = riid == IID_IUnknown || riid == IID_IVyxOverlay ? static_cast<IVyxOverlay*>(this) : nullptr;
    return *out ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Draw(HDC dc, IVyxPageMapping* mapping, uint32_t f) override {
    flags.push_back(f);
    if (!mapping || mapping->GetPage(&page[0], &page[1], &page[2], &page[3]) != S_OK) return E_FAIL;
    POINT p[2] = {{10, 10}, {page[0] - 11, page[1] - 11}};
    mapping->PageToWindow(p, 2);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), std::max(p[0].x, p[1].x) + 1,
              std::max(p[0].y, p[1].y) + 1);
    return S_OK;
  }
  std::vector<uint32_t> flags;
  int32_t page[4] = {};
};

Points overlayFrame(int o, int w, int l) {
  Points p;
  frame(p, turned(o, 10, 10, w, l), turned(o, w - 11, l - 11, w, l));
  return p;
}

// A frame on 1-bit (photometric 0 and 1), 8-bit gray and 24-bit RGB lines:
// the frame's pixels black, the others unchanged; the flags of 1-bit data.
TEST(BridgefromDraw, TheOverlayDrawsAFrameThroughThePageGeometry) {
  struct Case {
    const char* name;
    PageSpec page;
    int orientation;
    int32_t chainPhotometric;  // -1: as the page
    int bpp;
    uint32_t ink;
    uint32_t flags;
  } cases[] = {
      {"1-bit, photometric 0", {64, 48, 1, 1, 0}, 1, 0, 1, 1, 0x14000},
      {"1-bit, photometric 0, turned", {64, 32, 1, 1, 0}, 2, 0, 1, 1, 0x14000},
      {"1-bit, photometric 1", {64, 48, 1, 1, 1}, 1, 1, 1, 0, 0x1C000},
      {"8-bit gray", {36, 30, 8, 1, 1}, 1, -1, 8, 0, 0x10000},
      {"8-bit gray, turned", {36, 32, 8, 1, 1}, 8, -1, 8, 0, 0x10000},
      {"24-bit RGB", {32, 20, 8, 3, 2}, 1, -1, 24, 0, 0x10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t page = newPage(c.page, 5);
    FrameOverlay overlay;
    std::vector<std::pair<uint16_t, intptr_t>> settings = {{TAG_ORIENTATION, c.orientation}};
    if (c.chainPhotometric >= 0) settings.push_back({TAG_PHOTOMETRICINTERPRETATION, c.chainPhotometric});
    Chain plainChain(page);
    for (auto [tag, v] : settings) ASSERT_EQ(plainChain.set(tag, v), 0);
    const int w = plainChain.get(TAG_IMAGEWIDTH), h = plainChain.get(TAG_IMAGELENGTH);
    ASSERT_EQ(plainChain.pump(), 0);
    Chain drawnChain(page);
    for (auto [tag, v] : settings) ASSERT_EQ(drawnChain.set(tag, v), 0);
    ASSERT_EQ(drawnChain.set(TAG_OVERLAYOBJECT, addr(static_cast<IVyxOverlay*>(&overlay))), 0);
    ASSERT_EQ(drawnChain.pump(), 0);
    ASSERT_FALSE(overlay.flags.empty());
    for (uint32_t f : overlay.flags) EXPECT_EQ(f, c.flags);
    EXPECT_EQ(std::vector<int32_t>(overlay.page, overlay.page + 4),
              (std::vector<int32_t>{c.page.width, c.page.length, 200, 200}));
    const int line = (w * c.bpp + 7) / 8;
    expectDrawn(drawnChain.sink.data, plainChain.sink.data, w, h, line, c.bpp,
                overlayFrame(c.orientation, c.page.width, c.page.length), c.ink);
    if (c.bpp == 8 && c.orientation == 1) savePng("overlay-gray", drawnChain.sink.data, w, h, line, 8, true);
    VyxpPageFree(page);
  }
}

// 4-bit palette output of a bilevel page with a ColorMap of 48 values: the
// overlay's black is the one entry whose red, green and blue (elements i,
// 16 + i and 32 + i) are all 0; entries 12 to 14 have red 0 and would be
// black if the table were read in triples.
TEST(BridgefromDraw, AFourBitPaletteIsReadInThreePlanesOfTheColorMap) {
  std::vector<uint16_t> map(48, 0xFFFF);
  for (int i = 0; i < 16; ++i) {
    map[static_cast<size_t>(i)] = static_cast<uint16_t>(0xFFFF - i * 0x0800);
    map[static_cast<size_t>(16 + i)] = static_cast<uint16_t>(0x8000 + i * 0x0400);
    map[static_cast<size_t>(32 + i)] = static_cast<uint16_t>(0x4000 + i * 0x0800);
  }
  map[9] = map[16 + 9] = map[32 + 9] = 0;  // entry 9 black
  map[12] = map[13] = map[14] = 0;         // entry 4 read as triples
  const int32_t page = newPage({64, 40, 1, 1, 0}, 9, map);
  FrameOverlay overlay;
  const Delivered plain = deliver(page, {{TAG_PHOTOMETRICINTERPRETATION, 3}, {TAG_BITSPERSAMPLE, 4}});
  const Delivered drawn = deliver(page, {{TAG_PHOTOMETRICINTERPRETATION, 3},
                                         {TAG_BITSPERSAMPLE, 4},
                                         {TAG_OVERLAYOBJECT, addr(static_cast<IVyxOverlay*>(&overlay))}});
  EXPECT_EQ(drawn.colourMap, map);
  ASSERT_EQ(overlay.flags, std::vector<uint32_t>{0x10000});
  expectDrawn(drawn.data, plain.data, 64, 40, 32, 4, overlayFrame(1, 64, 40), 9);
  VyxpPageFree(page);
}

// Without the page's entry "VyxmPageGet" the geometry is 1696 x 2196 at 200.
TEST(BridgefromDraw, WithoutVyxmPageGetThePageGeometryIsTheDefault) {
  const int32_t page = newPage({64, 48, 1, 1, 0}, 0);
  FrameOverlay overlay;
  win32::hideExport("rtpagemem", "VyxmPageGet");
  deliver(page, {{TAG_OVERLAYOBJECT, addr(static_cast<IVyxOverlay*>(&overlay))}});
  win32::clearHidden();
  EXPECT_EQ(std::vector<int32_t>(overlay.page, overlay.page + 4), (std::vector<int32_t>{1696, 2196, 200, 200}));
  VyxpPageFree(page);
}

// Form 1 at 1 bit with a width of 40: lines of 5 bytes where the section's
// have 8. The box says so once for the zone (its 7000 lines are rendered in
// two bands) and the lines stay as rendered; so do lines in planes.
TEST(BridgefromDraw, ALineLengthTheSectionCannotHoldShowsTheBox) {
  struct Case {
    PageSpec page;
    std::vector<std::pair<uint16_t, intptr_t>> settings;
  } cases[] = {
      {{40, 7000, 1, 1, 0}, {}},
      {{12, 10, 8, 3, 2}, {{TAG_PLANARCONFIGURATION, 5000}}},
  };
  for (const Case& c : cases) {
    const int32_t page = newPage(c.page, 4);
    FrameOverlay overlay;
    Chain plain(page);
    for (auto [tag, v] : c.settings) ASSERT_EQ(plain.set(tag, v), 0);
    ASSERT_EQ(plain.pump(), 0);
    win32::resetMessageBoxes();
    Chain drawn(page);
    for (auto [tag, v] : c.settings) ASSERT_EQ(drawn.set(tag, v), 0);
    ASSERT_EQ(drawn.set(TAG_OVERLAYOBJECT, addr(static_cast<IVyxOverlay*>(&overlay))), 0);
    ASSERT_EQ(drawn.pump(), 0);
    EXPECT_EQ(drawn.sink.data, plain.sink.data);
    EXPECT_TRUE(overlay.flags.empty());
    const auto boxes = win32::messageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "BRIDGEFROM error");
    EXPECT_EQ(boxes[0].text, "bmp BPL != Data BPL");
    VyxpPageFree(page);
  }
}

}  // namespace
