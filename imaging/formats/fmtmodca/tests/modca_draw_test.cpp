// A MO:DCA page's text and graphics, read as annotations, drawn into the
// lines of the page: the document is read through fileinput, whose page tags
// (tag 34820 among them) reach bridgeto, which keeps the page and its tags
// in page memory; bridgefrom then delivers that page with the annotations
// drawn. The graphics are checked pixel by pixel against the corners and
// points of the fixture's drawing orders (scaled from 1/1440 inch to the
// page's 144 dots per inch here), the text by the box its pixels fall in.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "modcatest.h"
#include "qorb/rtdispatch.h"
#include "qorb/rtpagemem.h"
#include "qorb/tagnames.h"

// The modules look up libraries that this program loaded at start-up (page
// memory, the window system); the loader's record that opening such a
// library again adds lives in memory LeakSanitizer does not scan.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:_dl_map_object_deps\n";
}

namespace modcadraw {
namespace {

using modcatest::add;
using modcatest::Bytes;
using modcatest::sf;
using Points = std::set<std::pair<int, int>>;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) add(out, p);
  return out;
}
Bytes num(int v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

// Presentation text: a control sequence (introducer, length, function, value).
Bytes cs(uint8_t function, const Bytes& value = {}) {
  Bytes b = {0x2B, 0xD3, static_cast<uint8_t>(value.size() + 2), function};
  add(b, value);
  return b;
}
// A drawing order "line at given position" through the points.
Bytes lineOrder(std::initializer_list<std::pair<int, int>> points) {
  Bytes o = {0xC1, static_cast<uint8_t>(points.size() * 4)};
  for (auto [x, y] : points) add(o, cat({num(x), num(y)}));
  return o;
}
// A graphics segment of orders, in a graphics object.
Bytes graphics(const Bytes& orders) {
  Bytes s = {0x70, 0x0C, 'S', 'E', 'G', '1', 0x00, 0x00};
  add(s, num(static_cast<int>(orders.size())));
  add(s, {0, 0, 0, 0});
  add(s, orders);
  return cat({sf(0xBB, 0xA6, {0, 0}), sf(0xBB, 0xEE, s)});
}

// A blank page of 200 x 150 pixels at 144 dots per inch (1440 units are 144
// pixels: a coordinate of the drawing orders is a tenth of a pixel), with
// the text "HELLO" on the baseline at (200, 1000), a box drawn as a closed
// line from (100, 100) to (900, 500) and a line through (1200, 200),
// (1200, 1200) and (1800, 1200).
constexpr int W = 200, L = 150;
Bytes fixture() {
  const Bytes text = cat({cs(0xD2, num(1000)), cs(0xC6, num(200)), cs(0xDA, {'H', 'E', 'L', 'L', 'O'})});
  const Bytes orders = cat({lineOrder({{100, 100}, {900, 100}, {900, 500}, {100, 500}, {100, 100}}),
                            lineOrder({{1200, 200}, {1200, 1200}, {1800, 1200}})});
  const Bytes page = cat({sf(0xAF, 0xA8), modcatest::pageDescriptor(0, 1440, W, L), sf(0x9B, 0xA8),
                          sf(0x9B, 0xEE, text), graphics(orders), sf(0xAF, 0xA9)});
  return modcatest::document(page);
}

// Where page pixel (x, y) lands under orientation index o (the view table).
std::pair<int, int> turned(int o, int x, int y) {
  switch (o) {
    case 2: return {L - 1 - y, x};
    case 3: return {W - 1 - x, L - 1 - y};
    default: return {x, y};
  }
}

void frame(Points& p, std::pair<int, int> a, std::pair<int, int> b) {
  const int x0 = std::min(a.first, b.first), x1 = std::max(a.first, b.first);
  const int y0 = std::min(a.second, b.second), y1 = std::max(a.second, b.second);
  for (int x = x0; x <= x1; ++x) p.insert({x, y0}), p.insert({x, y1});
  for (int y = y0; y <= y1; ++y) p.insert({x0, y}), p.insert({x1, y});
}

// The graphics' pixels in the output of orientation o and scale n/d.
Points graphicsPixels(int o, int n, int d) {
  auto at = [&](int x, int y) {
    auto [ox, oy] = turned(o, x, y);
    return std::pair<int, int>{ox * n / d, oy * n / d};
  };
  Points p;
  frame(p, at(10, 10), at(90, 50));
  frame(p, at(120, 20), at(120, 120));
  frame(p, at(120, 120), at(180, 120));
  return p;
}

// The output box that the text's pixels must fall in: from its position on
// the baseline (20, 100) up by 30 pixels and to the right by 90 (its font
// has no height: 12 points, 24 pixels at 144 dots per inch).
RECT textBox(int o, int n, int d) {
  auto at = [&](int x, int y) {
    auto [ox, oy] = turned(o, x, y);
    return std::pair<int, int>{ox * n / d, oy * n / d};
  };
  const auto a = at(20, 101), b = at(110, 70);
  return RECT{std::min(a.first, b.first), std::min(a.second, b.second), std::max(a.first, b.first),
              std::max(a.second, b.second)};
}

thread_local Bytes* t_data = nullptr;
int32_t sinkEntry(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  if (VyxMessageCode(message) == VYX_DRV_DATA && t_data) {
    const auto* p = reinterpret_cast<const uint8_t*>(lParam2);
    t_data->insert(t_data->end(), p, p + VyxLow16(lParam1));
  }
  return VyxdDefault(instance, message, lParam1, lParam2);
}

// Modules linked one behind the other, the recording sink last; pumped
// from the first.
struct Stream {
  std::vector<VyxModuleStruct> modules;
  VyxModuleStruct sink{};
  Bytes data;
  Stream(std::initializer_list<std::pair<std::string, intptr_t>> chain) {
    modules.resize(chain.size());
    size_t i = 0;
    for (const auto& [name, start] : chain) {
      EXPECT_EQ(VyxdLoadModule(nullptr, name.c_str(), &modules[i], 0), 0) << name;
      EXPECT_EQ(VyxdStartModule(&modules[i], 0, start), 0) << name;
      ++i;
    }
    EXPECT_EQ(VyxdLoadModule(nullptr, reinterpret_cast<const void*>(&sinkEntry), &sink, VYX_LOAD_ENTRY), 0);
    EXPECT_EQ(VyxdStartModule(&sink, 0, 0), 0);
    for (size_t k = 0; k < modules.size(); ++k)
      EXPECT_EQ(send(k, VYX_DRV_SETNEXT, reinterpret_cast<intptr_t>(k + 1 < modules.size() ? &modules[k + 1] : &sink)),
                0);
  }
  ~Stream() {
    for (size_t k = 0; k < modules.size(); ++k) send(k, VYX_DRV_SETNEXT, 0);
    for (auto& m : modules) VyxdCloseModule(&m);
    VyxdCloseModule(&sink);
  }
  int32_t send(size_t k, uint32_t message, intptr_t lParam1 = 0, intptr_t lParam2 = 0) {
    return modules[k].entry(modules[k].value, message, lParam1, lParam2);
  }
  int32_t pump() {
    t_data = &data;
    Bytes buffer(4096);
    const int32_t r = VyxdPump(&modules[0], buffer.data(), static_cast<int32_t>(buffer.size()));
    t_data = nullptr;
    return r;
  }
};

void savePng(const char* name, const Bytes& data, int w, int h) {
  const char* folder = std::getenv("BRIDGEFROM_DRAW_PNG");
  if (!folder) return;
  FILE* f = std::fopen((std::string(folder) + "/" + name + ".png").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 1, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_invert_mono(png);  // a set bit is black
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, data.data() + static_cast<size_t>(y) * static_cast<size_t>((w + 7) / 8));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

TEST(ModcaDraw, TextAndGraphicsOfAPageAreDrawnIntoItsLines) {
  fmtlibtest::TempDir dir;
  const std::string file = dir.file("drawn.mda");
  fmtlibtest::spit(file, fixture());
  // Read into page memory: the page keeps tag 34820 as an array of bytes.
  int32_t page = 0;
  ASSERT_EQ(VyxpPageNew(&page), 0);
  {
    Stream read({{"FILEINPUT," + file, 0}, {"BRIDGETO", page}});
    ASSERT_EQ(read.pump(), 0);
  }
  int32_t v = 0;
  ASSERT_EQ(VyxpPageGet(page, TAG_IMAGEWIDTH, &v), 0);
  ASSERT_EQ(v, W);
  ASSERT_EQ(VyxpPageGet(page, TAG_IMAGELENGTH, &v), 0);
  ASSERT_EQ(v, L);
  const int32_t bytes = VyxpPageCount(page, TAG_ANNOTATIONS);
  ASSERT_GT(bytes, 12);
  Bytes notes(static_cast<size_t>(bytes));
  ASSERT_GE(VyxpPageGetArray(page, TAG_ANNOTATIONS, bytes, notes.data()), 0);
  EXPECT_EQ(std::string(notes.begin(), notes.begin() + 4), "VXNL");

  struct Case {
    const char* name;
    int orientation, n, d;
  } cases[] = {{"1:1", 1, 1, 1}, {"half", 1, 1, 2}, {"turned", 2, 1, 1}, {"half turn", 3, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream out({{"BRIDGEFROM", page}});
    ASSERT_EQ(out.send(0, VYX_TAG_SET_LONG, TAG_ORIENTATION, c.orientation), 0);
    const int32_t scale[2] = {c.n, c.d};
    ASSERT_EQ(out.send(0, VYX_TAG_SET_RATIONAL, TAG_SCALE_X, reinterpret_cast<intptr_t>(scale)), 0);
    ASSERT_EQ(out.send(0, VYX_TAG_SET_LONG, TAG_DRAWNOTES, 1), 0);
    int32_t w = 0, h = 0;
    out.send(0, VYX_TAG_GET_LONG, TAG_IMAGEWIDTH, reinterpret_cast<intptr_t>(&w));
    out.send(0, VYX_TAG_GET_LONG, TAG_IMAGELENGTH, reinterpret_cast<intptr_t>(&h));
    ASSERT_EQ(out.pump(), 0);
    const int line = (w + 7) / 8;
    ASSERT_EQ(out.data.size(), static_cast<size_t>(line * h));
    // The graphics' pixels all black; every other black pixel is the text's.
    const Points lines = graphicsPixels(c.orientation, c.n, c.d);
    const RECT box = textBox(c.orientation, c.n, c.d);
    int textPixels = 0, stray = 0;
    Points seen;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (!((out.data[static_cast<size_t>(y * line + x / 8)] >> (7 - x % 8)) & 1)) continue;
        seen.insert({x, y});
        if (lines.count({x, y})) continue;
        if (x >= box.left && x <= box.right && y >= box.top && y <= box.bottom)
          ++textPixels;
        else if (++stray <= 5)
          ADD_FAILURE() << "black at " << x << "," << y;
      }
    for (const auto& p : lines) EXPECT_TRUE(seen.count(p)) << p.first << "," << p.second;
    EXPECT_GT(textPixels, 20 * c.n / c.d);
    if (c.orientation == 1 && c.n == 1) savePng("modca-notes", out.data, w, h);
    if (c.orientation == 2) savePng("modca-notes-turned", out.data, w, h);
  }
  // Without TAG_DRAWNOTES the blank page stays blank.
  Stream plain({{"BRIDGEFROM", page}});
  ASSERT_EQ(plain.pump(), 0);
  EXPECT_EQ(plain.data, Bytes(plain.data.size(), 0));
  EXPECT_EQ(plain.data.size(), static_cast<size_t>((W + 7) / 8 * L));
  VyxpPageFree(page);
}

}  // namespace
}  // namespace modcadraw
