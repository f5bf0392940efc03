// A page's annotations drawn by the annotation library: items made through
// its list entries, exported into the page's tag 34820 in page memory,
// placed through a view with VyxNoteScale and drawn with VyxNoteDraw into a
// 32-bit DIB section. The pixels are compared with the frames and lines
// worked out here from the items' coordinates, the page's size and the
// view's turn and scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "qorb/overlay.h"
#include "qorb/rtnotes.h"
#include "qorb/rtpagemem.h"
#include "qorb/tagnames.h"
#include "qorb/vyx.h"
#include "win32/module.h"
#include "win32/ui/gdi.h"

namespace {

struct Notes : VyxNoteEntries {
  HMODULE module = LoadLibraryA("rtnotes.dll");
  VyxNoteScaleProc Scale = nullptr;
  VyxNoteDrawProc Draw = nullptr;
  bool bound = false;
  Notes() {
    if (!module) return;
    bound = VyxNoteBindEntries([this](const char* e) { return GetProcAddress(module, e); }, this);
    Scale = reinterpret_cast<VyxNoteScaleProc>(GetProcAddress(module, "VyxNoteScale"));
    Draw = reinterpret_cast<VyxNoteDrawProc>(GetProcAddress(module, "VyxNoteDraw"));
  }
  bool complete() const { return bound && Scale && Draw; }
};
Notes& lib() {
  static Notes n;
  return n;
}

// A white 32-bit top-down section in a memory DC; (ox, oy) the window origin.
struct Canvas {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* bits = nullptr;
  int w, h;
  Canvas(int width, int height, int ox = 0, int oy = 0) : w(width), h(height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* p = nullptr;
    bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint32_t*>(p);
    std::fill(bits, bits + w * h, 0xFFFFFFu);
    old = SelectObject(dc, bmp);
    SetWindowOrgEx(dc, ox, oy, nullptr);
    SetWindowExtEx(dc, w, h, nullptr);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  bool black(int x, int y) const { return (bits[y * w + x] & 0xFFFFFF) == 0; }
  std::set<std::pair<int, int>> blacks() const {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (black(x, y)) s.insert({x, y});
    return s;
  }
};

using Points = std::set<std::pair<int, int>>;

// The pixels of a frame from (x0, y0) to (x1, y1), both included.
void frame(Points& p, int x0, int y0, int x1, int y1) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  for (int x = x0; x <= x1; ++x) p.insert({x, y0}), p.insert({x, y1});
  for (int y = y0; y <= y1; ++y) p.insert({x0, y}), p.insert({x1, y});
}

// A page of page memory, white, with resolution `dpi`.
int32_t newPage(int32_t width, int32_t length, int32_t dpi = 200) {
  int32_t page = 0;
  EXPECT_EQ(VyxpPageNew(&page), 0);
  for (auto [tag, v] : {std::pair<int32_t, int32_t>{256, width}, {257, length}, {258, 1}, {277, 1}, {262, 0}, {259, 1}})
    EXPECT_EQ(VyxpPageSet(page, tag, v), 0);
  EXPECT_EQ(VyxpPageSet(page, 282, VyxpRational(dpi, 1, 1)), 0);
  EXPECT_EQ(VyxpPageSet(page, 283, VyxpRational(dpi, 1, 1)), 0);
  std::vector<uint8_t> data(static_cast<size_t>((width + 7) / 8 * length), 0);
  EXPECT_EQ(VyxpPageStoreHuge(page, data.data(), static_cast<uint32_t>(data.size())), 0);
  EXPECT_EQ(VyxpPageEnd(page), 0);
  return page;
}

// The list's bytes (head, then items) in the page's tag 34820.
void storeNotes(int32_t page, VyxNoteList* list) {
  std::vector<uint8_t> block(0x7FFF, 0), out;
  for (uint16_t op : {VYX_NOTE_EXPORTHEAD, VYX_NOTE_EXPORT}) {
    std::fill(block.begin(), block.begin() + VYX_NOTE_BLOCKHEAD, 0);
    block[0] = static_cast<uint8_t>(op);
    block[2] = 0xFF;
    block[3] = 0x7F;
    ASSERT_EQ(lib().Attach(list, block.data()), 0);
    const size_t n = block[12] | block[13] << 8;
    out.insert(out.end(), block.begin() + VYX_NOTE_BLOCKHEAD, block.begin() + VYX_NOTE_BLOCKHEAD + n);
  }
  ASSERT_EQ(VyxpPageSetArray(page, TAG_ANNOTATIONS, static_cast<int32_t>(out.size()), out.data()), 0);
}

struct List {
  VyxNoteEnv* env = nullptr;
  VyxNoteList* list = nullptr;
  List() {
    EXPECT_EQ(lib().EnvNew(&env), 0);
    EXPECT_EQ(lib().New(env, &list), 0);
  }
  ~List() { lib().EnvFree(env); }
  VyxNoteItem* add(int32_t kind) {
    VyxNoteItem* item = nullptr;
    EXPECT_EQ(lib().ItemNew(list, kind, &item), 0);
    EXPECT_EQ(lib().ItemAdd(list, item, lib().ItemFirst(list)), 0);
    return item;
  }
  void rectangle(int x0, int y0, int x1, int y1) {
    VyxNoteItem* r = add(VYX_NOTE_RECTANGLE);
    EXPECT_EQ(lib().ItemSet(r, VYX_NOTE_CORNER2, VyxNotePoint(x0, y0), 0), 0);
    EXPECT_EQ(lib().ItemSet(r, VYX_NOTE_CORNER3, VyxNotePoint(x1, y1), 0), 0);
  }
  void polyline(std::initializer_list<std::pair<int, int>> points) {
    VyxNoteItem* p = add(VYX_NOTE_POLYLINE);
    for (auto [x, y] : points) EXPECT_EQ(lib().ItemSet(p, VYX_NOTE_ADDPOINT, VyxNotePoint(x, y), 0), 0);
  }
  void text(int x, int y, const char* s, int32_t twips) {
    VyxNoteItem* t = add(VYX_NOTE_TEXT);
    EXPECT_EQ(lib().ItemSet(t, VYX_NOTE_POSITION, VyxNotePoint(x, y), 0), 0);
    LOGFONTA f{};
    f.lfHeight = -twips;
    f.lfWeight = 700;
    std::strcpy(f.lfFaceName, "Courier New");
    EXPECT_EQ(lib().ItemSet(t, VYX_NOTE_FONT, reinterpret_cast<intptr_t>(&f), 0), 0);
    EXPECT_EQ(lib().ItemSet(t, VYX_NOTE_STRING, reinterpret_cast<intptr_t>(s), -1), 0);
  }
};

// Where page pixel (x, y) of a w x l page lands under orientation index o,
// from the view table: output X along page X or Y, forward or reversed.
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

// Lines and frames only (texts aside): the pixels they cover, from corner
// to corner and point to point, through the turn and a scale of n/d.
TEST(RtNotesDraw, LinesAndFramesLandWhereTheViewPutsThePage) {
  ASSERT_TRUE(lib().complete());
  constexpr int W = 60, L = 40;
  const int32_t page = newPage(W, L);
  List notes;
  notes.rectangle(4, 6, 20, 14);
  notes.polyline({{30, 2}, {30, 20}, {44, 20}});
  storeNotes(page, notes.list);
  struct Case {
    int orientation, n, d;
  } cases[] = {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {6, 1, 1}, {8, 1, 1}, {1, 2, 1}, {4, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << ", scale " << c.n << "/" << c.d);
    int32_t view = 0;
    ASSERT_EQ(VyxpViewNew(&view, 1), 0);
    ASSERT_EQ(VyxpViewSet(view, TAG_ORIENTATION, 0, 0, c.orientation), 0);
    ASSERT_EQ(VyxpViewSet(view, TAG_SCALE_X, 0, 0, VyxpRational(c.n, c.d, 1)), 0);
    auto at = [&](int x, int y) {
      auto [ox, oy] = turned(c.orientation, x, y, W, L);
      return std::pair<int, int>{ox * c.n / c.d, oy * c.n / c.d};
    };
    Points expected;
    auto [ax, ay] = at(4, 6);
    auto [bx, by] = at(20, 14);
    frame(expected, ax, ay, bx, by);
    // The polyline's segments are straight along an axis in every turn.
    const std::pair<int, int> line[] = {at(30, 2), at(30, 20), at(44, 20)};
    for (int i = 0; i + 1 < 3; ++i) frame(expected, line[i].first, line[i].second, line[i + 1].first, line[i + 1].second);
    const int side = 2 * std::max(W, L) * c.n / c.d;
    Canvas whole(side, side);
    EXPECT_EQ(lib().Scale(1, 0, whole.dc, page, view), 2);
    EXPECT_EQ(lib().Draw(1, whole.dc, 0x4000), 2);
    EXPECT_EQ(whole.blacks(), expected);
    // A band of 8 lines from line 10: the window origin shows its part.
    Canvas band(side, 8, 0, 10);
    EXPECT_EQ(lib().Scale(1, 0, band.dc, page, view), 2);
    EXPECT_EQ(lib().Draw(1, band.dc, 0x4000), 2);
    Points part;
    for (auto [x, y] : expected)
      if (y >= 10 && y < 18) part.insert({x, y - 10});
    EXPECT_EQ(band.blacks(), part);
    // The position of the view (286, 287) is the output's origin.
    ASSERT_EQ(VyxpViewSet(view, TAG_XPOSITION, 0, 0, 3), 0);
    ASSERT_EQ(VyxpViewSet(view, TAG_YPOSITION, 0, 0, 2), 0);
    Canvas moved(side, side);
    EXPECT_EQ(lib().Scale(1, 0, moved.dc, page, view), 2);
    EXPECT_EQ(lib().Draw(1, moved.dc, 0x4000), 2);
    Points shifted;
    for (auto [x, y] : expected)
      if (x >= 3 && y >= 2) shifted.insert({x - 3, y - 2});
    EXPECT_EQ(moved.blacks(), shifted);
    VyxpViewFree(view);
  }
  VyxpPageFree(page);
}

// The box of a text's black pixels: above its baseline at its position, as
// tall as the font's height in twips at the page's resolution; turned with
// the page and halved with it.
TEST(RtNotesDraw, TextsSitOnTheirBaselineAtTheFontsHeight) {
  ASSERT_TRUE(lib().complete());
  const int32_t page = newPage(400, 200, 200);
  List notes;
  notes.text(20, 100, "HEH", 216);  // 216 twips = 0.15 inch = 30 pixels at 200 dpi
  storeNotes(page, notes.list);
  auto box = [](const Canvas& c) {
    RECT b{c.w, c.h, -1, -1};
    for (auto [x, y] : c.blacks()) {
      b.left = std::min<LONG>(b.left, x);
      b.top = std::min<LONG>(b.top, y);
      b.right = std::max<LONG>(b.right, x);
      b.bottom = std::max<LONG>(b.bottom, y);
    }
    return b;
  };
  for (int n : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "scale 1/" << n);
    int32_t view = 0;
    ASSERT_EQ(VyxpViewNew(&view, 1), 0);
    ASSERT_EQ(VyxpViewSet(view, TAG_SCALE_X, 0, 0, VyxpRational(1, n, 1)), 0);
    Canvas c(400, 200);
    ASSERT_EQ(lib().Scale(1, 0, c.dc, page, view), 1);
    ASSERT_EQ(lib().Draw(1, c.dc, 0x4000), 1);
    const RECT b = box(c);
    // Capitals: from the baseline up to most of the height, starting at the
    // position (a little bearing allowed), three letters wide.
    const int px = 30 / n;
    EXPECT_LE(b.bottom, 100 / n);
    EXPECT_GE(b.bottom, 100 / n - 2);
    EXPECT_GE(b.top, 100 / n - px);
    EXPECT_LE(b.top, 100 / n - px / 2);
    EXPECT_GE(b.left, 20 / n);
    EXPECT_LE(b.left, 20 / n + px / 4);
    EXPECT_GT(b.right - b.left, px);
    VyxpViewFree(view);
  }
  // A quarter turn (index 4: output X along page Y, output Y along page X
  // reversed): the text runs up the output from (100, 379), its letters left
  // of the baseline.
  int32_t view = 0;
  ASSERT_EQ(VyxpViewNew(&view, 1), 0);
  ASSERT_EQ(VyxpViewSet(view, TAG_ORIENTATION, 0, 0, 4), 0);
  Canvas c(200, 400);
  ASSERT_EQ(lib().Scale(1, 0, c.dc, page, view), 1);
  ASSERT_EQ(lib().Draw(1, c.dc, 0x4000), 1);
  const RECT b = box(c);
  EXPECT_LE(b.right, 100);
  EXPECT_GE(b.right, 98);
  EXPECT_GE(b.left, 100 - 30);
  EXPECT_LE(b.left, 100 - 15);
  EXPECT_LE(b.bottom, 379);
  EXPECT_GE(b.bottom, 379 - 30 / 4);
  EXPECT_LT(b.top, 379 - 30);
  VyxpViewFree(view);
  VyxpPageFree(page);
}

TEST(RtNotesDraw, NothingIsDrawnWithoutAnnotationsOrWithTheValue0) {
  ASSERT_TRUE(lib().complete());
  const int32_t page = newPage(40, 40);
  Canvas c(40, 40);
  // No tag 34820: nothing placed.
  EXPECT_EQ(lib().Scale(1, 0, c.dc, page, 0), 0);
  EXPECT_EQ(lib().Draw(1, c.dc, 0x4000), 0);
  List notes;
  notes.rectangle(1, 1, 10, 10);
  storeNotes(page, notes.list);
  // The value 0 selects nothing.
  EXPECT_EQ(lib().Scale(0, 0, c.dc, page, 0), 0);
  EXPECT_EQ(lib().Draw(0, c.dc, 0x4000), 0);
  EXPECT_TRUE(c.blacks().empty());
  // Draw without a Scale before it draws nothing; a null dc is refused.
  EXPECT_EQ(lib().Draw(1, c.dc, 0x4000), 0);
  EXPECT_EQ(lib().Scale(1, 0, nullptr, page, 0), VYX_ERR_PARAM);
  EXPECT_TRUE(c.blacks().empty());
  // Bytes that are no list: refused, nothing drawn.
  const uint8_t junk[20] = {'V', 'X', 'N', 'L', 9};
  ASSERT_EQ(VyxpPageSetArray(page, TAG_ANNOTATIONS, 20, junk), 0);
  EXPECT_EQ(lib().Scale(1, 0, c.dc, page, 0), VYX_ERR_BADFORMAT);
  EXPECT_EQ(lib().Draw(1, c.dc, 0x4000), 0);
  EXPECT_TRUE(c.blacks().empty());
  VyxpPageFree(page);
}

}  // namespace

namespace {

// The page-geometry object, created through the COM class table (which
// finds its server, the annotation library, by the class's row): its set-up
// is checked, and page pixels land where the view's turn, scales and the
// band's window put them.
TEST(RtNotesGeometry, MapsPagePixelsIntoTheBandsWindow) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  {
    win32::ComPtr<IVyxPageGeometry> g;
    ASSERT_EQ(CoCreateInstance(CLSID_VyxPageGeometry, nullptr, CLSCTX_INPROC_SERVER, IID_IVyxPageGeometry, g.outVoid()),
              S_OK);
    win32::ComPtr<IVyxPageMapping> m;
    ASSERT_EQ(g->QueryInterface(IID_IVyxPageMapping, m.outVoid()), S_OK);
    win32::ComPtr<IVyxOverlay> none;
    EXPECT_EQ(g->QueryInterface(IID_IVyxOverlay, none.outVoid()), E_NOINTERFACE);
    // Refused values change nothing.
    EXPECT_EQ(g->SetPage(0, 10, 200, 200), E_INVALIDARG);
    EXPECT_EQ(g->SetOrientation(9), E_INVALIDARG);
    EXPECT_EQ(g->SetWindow(0, 0, nullptr), E_POINTER);
    ASSERT_EQ(g->SetPage(100, 60, 300, 150), S_OK);
    int32_t page[4] = {};
    ASSERT_EQ(m->GetPage(&page[0], &page[1], &page[2], &page[3]), S_OK);
    EXPECT_EQ(std::vector<int32_t>(page, page + 4), (std::vector<int32_t>{100, 60, 300, 150}));
    struct Case {
      int orientation, n, d;
      RECT window;
    } cases[] = {{1, 1, 1, {0, 0, 100, 60}}, {2, 1, 1, {0, 0, 60, 100}}, {3, 1, 2, {0, 10, 50, 30}},
                 {8, 2, 1, {5, 40, 120, 60}}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.orientation);
      ASSERT_EQ(g->SetOrientation(c.orientation), S_OK);
      ASSERT_EQ(g->SetWindow(VyxpRational(c.n, c.d, 1), 0, &c.window), S_OK);  // Y: 0 stands for 1/1
      int32_t o = 0;
      ASSERT_EQ(m->GetOrientation(&o), S_OK);
      EXPECT_EQ(o, c.orientation);
      POINT points[3] = {{0, 0}, {99, 0}, {20, 50}};
      ASSERT_EQ(m->PageToWindow(points, 3), S_OK);
      const std::pair<int, int> page3[3] = {{0, 0}, {99, 0}, {20, 50}};
      for (int i = 0; i < 3; ++i) {
        auto [x, y] = turned(c.orientation, page3[i].first, page3[i].second, 100, 60);
        EXPECT_EQ(points[i].x, x * c.n / c.d - c.window.left) << i;
        EXPECT_EQ(points[i].y, y - c.window.top) << i;
      }
    }
    EXPECT_EQ(m->PageToWindow(nullptr, 1), E_INVALIDARG);
  }
  CoUninitialize();
}

}  // namespace
