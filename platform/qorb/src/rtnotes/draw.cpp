// `rtnotes`: a page's annotations placed through a view and drawn into a
// device context (VyxNoteScale, VyxNoteDraw; rtnotes.h tells the contract).
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "notes.h"
#include "qorb/rtpagemem.h"
#include "qorb/tagnames.h"
#include "qorb/vyx.h"

namespace rtnotes {
namespace {

constexpr int32_t kPlainTwips = 240;  // the height of a font that gives none

// One item as it is drawn: points in the output pixels of the view.
struct Shape {
  int32_t kind = 0;
  std::vector<POINT> points;  // polyline: its points; rectangle: two corners; text: its position
  LOGFONTA font{};
  bool hasFont = false;
  POINT down{0, 1};           // the page's downward direction in the output, for the lines of a text
  std::vector<std::string> lines;
};

// The placement of stored page pixels in the output of a view: the page's
// own orientation turns them upright, the view's orientation turns the
// upright page, the view's scales size it and its position (286, 287) is
// the output origin.
struct Placement {
  int32_t pageOrientation = 1, width = 0, length = 0;
  int32_t viewOrientation = 1;
  int64_t xNum = 1, xDen = 1, yNum = 1, yDen = 1;
  int32_t posX = 0, posY = 0;
  int32_t yResolution = 0;  // dots per inch along the stored page's lines

  // Turned, before the scale.
  POINT turn(int32_t x, int32_t y) const {
    int32_t uw = 0, ul = 0;
    VyxpOrientPoint(pageOrientation, width, length, &x, &y, &uw, &ul);
    VyxpOrientPoint(viewOrientation, uw, ul, &x, &y);
    return POINT{x, y};
  }
  POINT map(int32_t x, int32_t y) const {
    const POINT t = turn(x, y);
    return POINT{static_cast<LONG>(t.x * xNum / xDen - posX), static_cast<LONG>(t.y * yNum / yDen - posY)};
  }
  // Whether the stored page's vertical runs along output X.
  bool verticalAlongX() const {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 1, uw = 0, ul = 0;
    VyxpOrientPoint(pageOrientation, width, length, &x0, &y0, &uw, &ul);
    VyxpOrientPoint(pageOrientation, width, length, &x1, &y1);
    VyxpOrientPoint(viewOrientation, uw, ul, &x0, &y0);
    VyxpOrientPoint(viewOrientation, uw, ul, &x1, &y1);
    return x0 != x1;
  }
};

int32_t pageValue(int32_t page, int32_t tag, int32_t missing) {
  int32_t v = missing;
  return VyxpPageGet(page, tag, &v) < 0 ? missing : v;
}

int32_t viewValue(int32_t view, int32_t tag, int32_t missing) {
  int32_t v = missing;
  return view == 0 || VyxpViewGet(view, tag, 0, &v) < 0 ? missing : v;
}

// A packed scale as page memory takes it: a numerator of 0 stands for 1/1,
// a denominator of 0 counts as 1.
void scaleTerms(int32_t packed, int64_t* num, int64_t* den) {
  const int64_t n = VyxpRationalNumerator(packed), d = VyxpRationalDenominator(packed);
  *num = n == 0 ? 1 : n;
  *den = n == 0 || d == 0 ? 1 : d;
}

Placement placementOf(int32_t page, int32_t view) {
  Placement p;
  p.pageOrientation = pageValue(page, TAG_ORIENTATION, 1);
  p.width = pageValue(page, TAG_IMAGEWIDTH, 0);
  p.length = pageValue(page, TAG_IMAGELENGTH, 0);
  p.viewOrientation = viewValue(view, TAG_ORIENTATION, 1);
  const int32_t sx = viewValue(view, TAG_SCALE_X, 0);
  const int32_t sy = viewValue(view, TAG_SCALE_Y, sx);
  scaleTerms(sx, &p.xNum, &p.xDen);
  scaleTerms(sy, &p.yNum, &p.yDen);
  p.posX = viewValue(view, TAG_XPOSITION, 0);
  p.posY = viewValue(view, TAG_YPOSITION, 0);
  const int32_t res = pageValue(page, TAG_YRESOLUTION, 0);
  const int32_t n = VyxpRationalNumerator(res), d = VyxpRationalDenominator(res);
  p.yResolution = n == 0 ? 0 : n / (d == 0 ? 1 : d);
  return p;
}

// The lines of a text: its line breaks ("\r", "\r\n" or "\n") end them; a
// break at the end adds no empty line.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

// The escapement (tenths of a degree, counter-clockwise on the screen) that
// runs a text along the direction (dx, dy) of the page's lines.
LONG escapementOf(LONG dx, LONG dy) {
  if (dx > 0) return 0;
  if (dy < 0) return 900;
  if (dx < 0) return 1800;
  return 2700;
}

Shape shapeOf(const VyxNoteItem& item, const Placement& p) {
  Shape s;
  s.kind = item.kind;
  auto at = [&](int32_t packed) { return p.map(VyxNoteX(packed), VyxNoteY(packed)); };
  if (item.kind == VYX_NOTE_POLYLINE) {
    for (int32_t point : item.points) s.points.push_back(at(point));
  } else if (item.kind == VYX_NOTE_RECTANGLE) {
    s.points = {at(item.corner2), at(item.corner3)};
  } else {
    s.points = {at(item.position)};
    s.lines = linesOf(item.text);
    s.hasFont = item.hasFont;
    s.font = item.font;
    // A font's height counts 1/1440 inch (the unit texts are laid out in);
    // on the page it takes the page's vertical resolution and the scale of
    // the output axis the page's vertical runs along. A font without a
    // height is 12 points high (240); on a page without a resolution the
    // font keeps its own height.
    const int32_t twips = s.font.lfHeight == 0 ? kPlainTwips : s.font.lfHeight < 0 ? -s.font.lfHeight : s.font.lfHeight;
    if (twips > 0 && p.yResolution > 0) {
      const bool alongX = p.verticalAlongX();
      const int64_t pixels = int64_t{twips} * p.yResolution / 1440 * (alongX ? p.xNum : p.yNum) / (alongX ? p.xDen : p.yDen);
      s.font.lfHeight = -static_cast<LONG>(std::max<int64_t>(1, std::min<int64_t>(pixels, 0x7FFF)));
    }
    // The page's rightward and downward directions in the output.
    const int32_t x0 = VyxNoteX(item.position), y0 = VyxNoteY(item.position);
    const POINT o = p.turn(x0, y0), right = p.turn(x0 + 1, y0), down = p.turn(x0, y0 + 1);
    auto sign = [](LONG v) { return static_cast<LONG>(v > 0 ? 1 : v < 0 ? -1 : 0); };
    s.font.lfEscapement = s.font.lfOrientation = escapementOf(sign(right.x - o.x), sign(right.y - o.y));
    s.down = POINT{sign(down.x - o.x), sign(down.y - o.y)};
  }
  return s;
}

std::mutex& placedLock() {
  static std::mutex m;
  return m;
}
// The items placed for each device context, waiting for VyxNoteDraw.
std::map<HDC, std::vector<Shape>>& placed() {
  static std::map<HDC, std::vector<Shape>> m;
  return m;
}

// The bytes of the page's tag 34820 read into a list of a private
// environment, and every item placed.
int32_t placeAll(int32_t page, int32_t view, std::vector<Shape>* out) {
  int32_t count = VyxpPageCount(page, TAG_ANNOTATIONS);
  if (count == VYXP_ERR_TAG) return 0;  // a page without annotations
  if (count < 0) return VyxpMapError(count);
  if (count == 0) return 0;
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  if (const int32_t r = VyxpPageGetArray(page, TAG_ANNOTATIONS, count, bytes.data()); r < 0) return VyxpMapError(r);
  VyxNoteEnv env;
  VyxNoteList list;
  list.env = &env;
  const int32_t r = ImportBytes(&list, bytes.data(), static_cast<uint32_t>(bytes.size()));
  const Placement p = placementOf(page, view);
  for (VyxNoteItem* item = list.first; r >= 0 && item; item = item->next) out->push_back(shapeOf(*item, p));
  // The list is private: its items go with it.
  for (VyxNoteItem* item = list.first; item;) {
    VyxNoteItem* next = item->next;
    delete item;
    item = next;
  }
  return r < 0 ? r : static_cast<int32_t>(out->size());
}

void drawShape(HDC dc, const Shape& s) {
  if (s.kind == VYX_NOTE_POLYLINE) {
    if (s.points.empty()) return;
    Polyline(dc, s.points.data(), static_cast<int>(s.points.size()));
    // A line leaves out its last point: the last point of the item is drawn too.
    SetPixel(dc, s.points.back().x, s.points.back().y, RGB(0, 0, 0));
    return;
  }
  if (s.kind == VYX_NOTE_RECTANGLE) {
    const POINT a = s.points[0], b = s.points[1];
    Rectangle(dc, std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1);
    return;
  }
  HFONT font = s.hasFont ? CreateFontIndirectA(&s.font) : nullptr;
  if (!font) {
    LOGFONTA plain{};
    plain.lfHeight = s.font.lfHeight;
    plain.lfEscapement = plain.lfOrientation = s.font.lfEscapement;
    font = CreateFontIndirectA(&plain);
  }
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  TEXTMETRICA m{};
  GetTextMetricsA(dc, &m);
  const LONG step = m.tmHeight > 0 ? m.tmHeight : 1;
  POINT at = s.points[0];
  for (const std::string& line : s.lines) {
    if (!line.empty()) TextOutA(dc, at.x, at.y, line.c_str(), static_cast<int>(line.size()));
    at.x += s.down.x * step;
    at.y += s.down.y * step;
  }
  if (old) SelectObject(dc, old);
  if (font) DeleteObject(font);
}

}  // namespace
}  // namespace rtnotes

VYX_EXPORT int32_t VyxNoteScale(int16_t what, intptr_t reserved, HDC dc, int32_t page, int32_t view) {
  (void)reserved;
  if (!dc) return VYX_ERR_PARAM;
  std::vector<rtnotes::Shape> shapes;
  int32_t r = 0;
  try {
    if (what != 0) r = rtnotes::placeAll(page, view, &shapes);
    std::lock_guard<std::mutex> g(rtnotes::placedLock());
    if (r < 0 || shapes.empty())
      rtnotes::placed().erase(dc);
    else
      rtnotes::placed()[dc] = std::move(shapes);
  } catch (const std::bad_alloc&) {
    return VYX_ERR_NOMEMORY;
  }
  return r;
}

VYX_EXPORT int32_t VyxNoteDraw(int16_t what, HDC dc, uint32_t flags) {
  (void)flags;
  if (!dc) return VYX_ERR_PARAM;
  std::vector<rtnotes::Shape> shapes;
  {
    std::lock_guard<std::mutex> g(rtnotes::placedLock());
    auto it = rtnotes::placed().find(dc);
    if (it == rtnotes::placed().end()) return 0;
    shapes = std::move(it->second);
    rtnotes::placed().erase(it);
  }
  if (what == 0) return 0;
  // Items are drawn in black with a pen of one pixel; rectangles are frames
  // and texts leave what lies behind them.
  const int saved = SaveDC(dc);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_LEFT | TA_BASELINE);
  for (const rtnotes::Shape& s : shapes) rtnotes::drawShape(dc, s);
  RestoreDC(dc, saved);
  return static_cast<int32_t>(shapes.size());
}
