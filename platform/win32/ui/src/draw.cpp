// Drawing into device contexts: pixels, lines, rectangles, edges, frame
// controls, raster operations between DCs and alpha blending.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gdiobj.h"
#include "internal.h"
#include "win32/errors.h"

using namespace win32::ui;

namespace win32::ui {

namespace {

// Takes picture coordinates, with the DC's origin already added. Clip rectangles leave out their
// right and bottom edges, and an empty clip list lets nothing through.
bool inClip(const Surface& s, int x, int y) {
  if (x < 0 || y < 0 || x >= s.pix->w || y >= s.pix->h) return false;
  for (const RECT& r : s.clip)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

// The binary raster operations: bit i of (rop - 1) is the result for pen
// bit P and destination bit D with i = 2P + D.
uint32_t rop2(int rop, uint32_t pen, uint32_t dst) {
  // R2_XORPEN is 7, so f is 6 and the two middle terms remain: ~pen & dst | pen & ~dst. R2_COPYPEN
  // is 13, f is 12, and the last two terms add up to the pen alone. The final mask drops the byte
  // above the 24 colour bits.
  unsigned f = static_cast<unsigned>(rop - 1) & 15u;
  uint32_t r = 0;
  if (f & 1) r |= ~pen & ~dst;
  if (f & 2) r |= ~pen & dst;
  if (f & 4) r |= pen & ~dst;
  if (f & 8) r |= pen & dst;
  return r & 0xFFFFFF;
}

// The ternary ones: bit i of the code is the result for i = 4P + 2S + D.
uint32_t rop3(DWORD rop, uint32_t pat, uint32_t src, uint32_t dst) {
  // The four commonest codes are answered directly; the loop would give the same results.
  unsigned code = (rop >> 16) & 0xFF;
  switch (code) {
    case 0xCC: return src;
    case 0xF0: return pat;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFF;
    default: break;
  }
  uint32_t r = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (!(code & (1u << i))) continue;
    // Each set bit of the code adds the pixels' bits where P, S and D have exactly that
    // combination. Code 0x66 has bits 1, 2, 5 and 6: the pattern cancels out and S ^ D is left.
    r |= ((i & 4) ? pat : ~pat) & ((i & 2) ? src : ~src) & ((i & 1) ? dst : ~dst);
  }
  return r & 0xFFFFFF;
}

// Checks the clip for each pixel, so callers may pass points anywhere. The colour must already be
// black or white for a monochrome surface, as no conversion happens here.
void plot(Surface& s, int x, int y, uint32_t color, int rop) {
  if (!inClip(s, x, y)) return;
  uint32_t& d = s.pix->at(x, y);
  d = rop == R2_COPYPEN ? color : rop2(rop, color, d & 0xFFFFFF);
}

// A brush's colour; false for the null brush.
bool brushColor(HBRUSH brush, uint32_t* out) {
  GdiObject* o = gdiLookup(brush);
  if (!o || o->kind != GdiKind::Brush) {
    // A system colour index + 1 stands for its brush.
    uintptr_t v = reinterpret_cast<uintptr_t>(brush);
    // Values 1 to 31 stand for colour indices 0 to 30, so COLOR_WINDOW + 1 = 6 reads index 5. Real
    // brush handles are looked up first. When the answer is false, the output is left unset.
    if (v >= 1 && v <= 31) {
      *out = rgbOf(GetSysColor(static_cast<int>(v - 1)));
      return true;
    }
    return false;
  }
  if (o->color == CLR_INVALID) return false;
  *out = rgbOf(o->color);
  return true;
}

// The defaults describe a solid black pen one pixel wide. penOf returns them unchanged when the
// DC's pen handle can't be found or isn't a pen.
struct PenInfo {
  bool none = false;
  int width = 1;
  UINT style = PS_SOLID;
  uint32_t color = 0;
};

PenInfo penOf(const DCData& d) {
  PenInfo p;
  GdiObject* o = gdiLookup(d.pen);
  if (!o || o->kind != GdiKind::Pen) return p;
  p.style = o->pen.lopnStyle & 0x0F;
  p.none = p.style == PS_NULL;
  // A width of 0 is drawn one pixel wide, so later code can count on at least 1.
  p.width = std::max<int>(1, o->pen.lopnWidth.x);
  p.color = rgbOf(o->pen.lopnColor);
  return p;
}

// Whether a pixel of a styled pen is drawn, by its index along the line.
bool penOn(UINT style, int i, int width) {
  if (width > 1) return true;  // wide pens are solid
  static const int dash[] = {18, 6}, dot[] = {3, 3}, dashdot[] = {9, 6, 3, 6}, dashdotdot[] = {9, 3, 3, 3, 3, 3};
  const int* p = nullptr;
  int n = 0;
  switch (style) {
    case PS_DASH: p = dash; n = 2; break;
    case PS_DOT: p = dot; n = 2; break;
    case PS_DASHDOT: p = dashdot; n = 4; break;
    case PS_DASHDOTDOT: p = dashdotdot; n = 6; break;
    default: return true;
  }
  int total = 0;
  for (int k = 0; k < n; ++k) total += p[k];
  // Even entries of a pattern are drawn and odd ones are gaps. For PS_DASH the cycle is 18 + 6 =
  // 24 pixels: index 20 lies 2 into the gap and is off, index 24 begins the next dash.
  int at = i % total;
  for (int k = 0; k < n; ++k) {
    if (at < p[k]) return k % 2 == 0;
    at -= p[k];
  }
  return true;
}

// A line from (x0, y0) to (x1, y1) in picture coordinates, the last point
// left out; each pixel is touched once, so XOR pens draw cleanly.
void line(Surface& s, const DCData& d, int x0, int y0, int x1, int y1) {
  PenInfo p = penOf(d);
  if (p.none) return;
  uint32_t color = s.mono ? nearestMono(p.color) : p.color;
  std::vector<POINT> points;
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  // Bresenham's method with dy kept negative, which lets one error value serve all directions.
  // From (0, 0) to (3, 1) err starts at 2 and the points are (0, 0), (1, 0) and (2, 1).
  int err = dx + dy;
  int x = x0, y = y0;
  // Stops before the end point is stored, so a line of no length draws nothing. Both tests in the
  // loop use the same e2, which allows a diagonal step.
  while (!(x == x1 && y == y1)) {
    points.push_back(POINT{x, y});
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  // The dash pattern starts at index 0 in each call, so it begins anew at each segment of a
  // Polyline.
  if (p.width <= 1) {
    for (size_t i = 0; i < points.size(); ++i)
      if (penOn(p.style, static_cast<int>(i), 1)) plot(s, points[i].x, points[i].y, color, d.rop2);
    return;
  }
  // A wide pen: a square of the pen's width around each point, each pixel once.
  int half = p.width / 2;
  RECT box{x0, y0, x0, y0};
  for (const POINT& q : points) {
    box.left = std::min(box.left, q.x);
    box.top = std::min(box.top, q.y);
    box.right = std::max(box.right, q.x);
    box.bottom = std::max(box.bottom, q.y);
  }
  // Room for the points' extent plus the pen's width. The largest column is (box.right - box.left)
  // + p.width - 1, which stays inside bw.
  int bw = box.right - box.left + p.width + 1, bh = box.bottom - box.top + p.width + 1;
  // The squares of neighbouring points overlap. Plotting them directly would apply an XOR pen
  // several times to one pixel, so they are first collected as marks.
  std::vector<uint8_t> mark(static_cast<size_t>(bw) * static_cast<size_t>(bh));
  for (const POINT& q : points)
    for (int yy = 0; yy < p.width; ++yy)
      for (int xx = 0; xx < p.width; ++xx) {
        // The two uses of half cancel, which makes the indices start at 0; half is taken off again
        // when the marks are plotted. With width 3, a point at x = 10 covers 9 to 11; with width 4
        // it covers 8 to 11.
        int mx = q.x - half + xx - box.left + half, my = q.y - half + yy - box.top + half;
        mark[static_cast<size_t>(my) * static_cast<size_t>(bw) + static_cast<size_t>(mx)] = 1;
      }
  for (int my = 0; my < bh; ++my)
    for (int mx = 0; mx < bw; ++mx)
      if (mark[static_cast<size_t>(my) * static_cast<size_t>(bw) + static_cast<size_t>(mx)])
        plot(s, mx + box.left - half, my + box.top - half, color, d.rop2);
}

// Calls f for the pixels of r that lie in both the clip and the bitmap, with a reference it may
// write through. XOR and inversion need one visit per pixel, which holds as long as the clip
// rectangles don't overlap. Empty or reversed rectangles give no calls.
template <typename F>
void eachPixel(Surface& s, RECT r, F f) {
  for (const RECT& c : s.clip) {
    RECT i{std::max(r.left, c.left), std::max(r.top, c.top), std::min(r.right, c.right), std::min(r.bottom, c.bottom)};
    i.left = std::max<LONG>(i.left, 0);
    i.top = std::max<LONG>(i.top, 0);
    i.right = std::min<LONG>(i.right, s.pix->w);
    i.bottom = std::min<LONG>(i.bottom, s.pix->h);
    for (int y = i.top; y < i.bottom; ++y)
      for (int x = i.left; x < i.right; ++x) f(x, y, s.pix->at(x, y));
  }
}

RECT normalized(RECT r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

// A locked DC and its surface for one drawing call.
struct Drawing {
  // Declared first, so the lock is taken before the DC is looked up and released after the
  // destructor has finished with the surface.
  std::lock_guard<std::recursive_mutex> guard{gdiLock()};
  DCData* d = nullptr;
  Surface s;
  bool ok = false;
  explicit Drawing(HDC dc) {
    d = dcOf(dc);
    // Callers must test ok before using d or s. On failure the last error is already set and the
    // destructor has no surface to finish.
    ok = d && surfaceOf(dc, &s);
    if (!ok) SetLastError(ERROR_INVALID_HANDLE);
  }
  ~Drawing() {
    if (ok) surfaceDone(s);
  }
  // Adds the surface's origin, turning DC coordinates into the picture coordinates that the
  // helpers above expect.
  RECT dev(const RECT& r) const { return RECT{r.left + s.ox, r.top + s.oy, r.right + s.ox, r.bottom + s.oy}; }
};

uint32_t sys(int index) { return rgbOf(GetSysColor(index)); }

void hline(Surface& s, int x0, int x1, int y, uint32_t c) { fillSurface(s, RECT{x0, y, x1, y + 1}, c); }
void vline(Surface& s, int x, int y0, int y1, uint32_t c) { fillSurface(s, RECT{x, y0, x + 1, y1}, c); }

// One ring of an edge: top-left colour and bottom-right colour.
void ring(Surface& s, RECT r, uint32_t tl, uint32_t br, UINT flags) {
  // The order decides the corners: bottom and right are drawn last, so the bottom-left and
  // top-right pixels take the br colour when those sides are asked for.
  if (flags & BF_TOP) hline(s, r.left, r.right, r.top, tl);
  if (flags & BF_LEFT) vline(s, r.left, r.top, r.bottom, tl);
  if (flags & BF_BOTTOM) hline(s, r.left, r.right, r.bottom - 1, br);
  if (flags & BF_RIGHT) vline(s, r.right - 1, r.top, r.bottom, br);
}

// Draws up to two rings, the outer one first, and shrinks r past the sides it drew. On return r is
// the space left inside, which DrawEdge and DrawFrameControl use. With both rings and all four
// sides it loses 2 pixels on each side.
void edge(Surface& s, RECT& r, UINT kind, UINT flags) {
  uint32_t outerTL = 0, outerBR = 0, innerTL = 0, innerBR = 0;
  bool outer = (kind & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) != 0;
  bool inner = (kind & (BDR_RAISEDINNER | BDR_SUNKENINNER)) != 0;
  // BF_MONO wins over BF_FLAT, and either one ignores the raised or sunken kind. The kind then
  // decides just which rings are drawn.
  if (flags & BF_MONO) {
    outerTL = outerBR = innerTL = innerBR = sys(COLOR_WINDOWFRAME);
  } else if (flags & BF_FLAT) {
    outerTL = outerBR = sys(COLOR_BTNSHADOW);
    innerTL = innerBR = sys(COLOR_BTNFACE);
  } else {
    if (kind & BDR_RAISEDOUTER) {
      outerTL = sys(COLOR_3DLIGHT);
      outerBR = sys(COLOR_3DDKSHADOW);
    } else {
      outerTL = sys(COLOR_BTNSHADOW);
      outerBR = sys(COLOR_BTNHIGHLIGHT);
    }
    if (kind & BDR_RAISEDINNER) {
      innerTL = sys(COLOR_BTNHIGHLIGHT);
      innerBR = sys(COLOR_BTNSHADOW);
    } else {
      innerTL = sys(COLOR_3DDKSHADOW);
      innerBR = sys(COLOR_3DLIGHT);
    }
  }
  if (outer) {
    ring(s, r, outerTL, outerBR, flags);
    // A side that isn't drawn doesn't move, so the inner ring and the middle reach right up to it.
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_RIGHT) --r.right;
    if (flags & BF_BOTTOM) --r.bottom;
  }
  if (inner) {
    ring(s, r, innerTL, innerBR, flags);
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_RIGHT) --r.right;
    if (flags & BF_BOTTOM) --r.bottom;
  }
  if (flags & BF_MIDDLE) fillSurface(s, r, sys(COLOR_BTNFACE));
}

// A small glyph of a frame control, centred in r.
void glyph(Surface& s, RECT r, const char* const* rows, int n, uint32_t color) {
  // The first row sets the width, so the other rows must be at least as long. A glyph 4 wide in a
  // box of 12 starts 4 pixels in. Cells other than '#' leave what is below them visible.
  int w = static_cast<int>(std::strlen(rows[0]));
  int x0 = r.left + (r.right - r.left - w) / 2, y0 = r.top + (r.bottom - r.top - n) / 2;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < w; ++x)
      if (rows[y][x] == '#') fillSurface(s, RECT{x0 + x, y0 + y, x0 + x + 1, y0 + y + 1}, color);
}

}  // namespace

// Overwrites the pixels and ignores the DC's raster operation. Monochrome surfaces get the nearest
// of their two colours, so callers may pass any colour.
void fillSurface(Surface& s, RECT r, uint32_t color) {
  if (s.mono) color = nearestMono(color);
  eachPixel(s, r, [&](int, int, uint32_t& p) { p = color; });
}

// Device-context drawing for the window system's own painting.
void drawEdgeOn(Surface& s, RECT r, UINT kind, UINT flags) { edge(s, r, kind, flags); }

}  // namespace win32::ui

COLORREF GetPixel(HDC dc, int x, int y) {
  Drawing w(dc);
  if (!w.ok) return CLR_INVALID;
  int px = x + w.s.ox, py = y + w.s.oy;
  if (!inClip(w.s, px, py)) return CLR_INVALID;
  return colorOf(w.s.pix->at(px, py) & 0xFFFFFF);
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  Drawing w(dc);
  if (!w.ok) return CLR_INVALID;
  int px = x + w.s.ox, py = y + w.s.oy;
  if (!inClip(w.s, px, py)) return CLR_INVALID;
  // The colour stored is also the one returned, so on a monochrome surface the caller learns what
  // was really drawn.
  uint32_t c = w.s.mono ? nearestMono(rgbOf(color)) : rgbOf(color);
  w.s.pix->at(px, py) = c;
  return colorOf(c);
}

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT old) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  if (!d) return FALSE;
  if (old) *old = d->pos;
  // The position is kept without the surface's origin; LineTo adds that when it draws. No pixels
  // are touched, so the lock and the DC are enough here.
  d->pos = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  Drawing w(dc);
  if (!w.ok) return FALSE;
  line(w.s, *w.d, w.d->pos.x + w.s.ox, w.d->pos.y + w.s.oy, x + w.s.ox, y + w.s.oy);
  // The end point becomes the new position although line() leaves it undrawn. The next LineTo
  // starts by drawing it, so joined lines touch their shared point once.
  w.d->pos = POINT{x, y};
  return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
  if (!points || count < 2) return FALSE;
  Drawing w(dc);
  if (!w.ok) return FALSE;
  // The DC's current position is neither read nor moved. As in LineTo, the very last point stays
  // undrawn.
  for (int i = 1; i < count; ++i)
    line(w.s, *w.d, points[i - 1].x + w.s.ox, points[i - 1].y + w.s.oy, points[i].x + w.s.ox,
         points[i].y + w.s.oy);
  return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  Drawing w(dc);
  if (!w.ok) return FALSE;
  // The corners may come in any order; they are sorted before the origin is added.
  RECT r = w.dev(normalized(RECT{left, top, right, bottom}));
  PenInfo p = penOf(*w.d);
  uint32_t fill;
  if (p.none) {
    // Without a pen the fill is one pixel smaller on the right and bottom.
    if (brushColor(w.d->brush, &fill)) fillSurface(w.s, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, fill);
    return TRUE;
  }
  int pw = p.width;
  // The brush fills just the part inside the frame and ignores the raster operation, which applies
  // to the pen. In a rectangle thinner than two pen widths this area is reversed and nothing is
  // filled.
  if (brushColor(w.d->brush, &fill))
    fillSurface(w.s, RECT{r.left + pw, r.top + pw, r.right - pw, r.bottom - pw}, fill);
  if (r.right - r.left < 1 || r.bottom - r.top < 1) return TRUE;
  uint32_t c = w.s.mono ? nearestMono(p.color) : p.color;
  // The frame lies inside the rectangle; each pixel once.
  RECT outer = r, inner{r.left + pw, r.top + pw, r.right - pw, r.bottom - pw};
  // The frame is the outer rectangle minus the inner one, cut into pieces that don't share pixels.
  // If the pen leaves no inside, nothing is taken away and the frame covers the whole rectangle.
  Rects frame = rectsDiff(Rects{outer}, inner.right > inner.left && inner.bottom > inner.top ? Rects{inner} : Rects{});
  for (const RECT& f : frame)
    eachPixel(w.s, f, [&](int, int, uint32_t& px) { px = w.d->rop2 == R2_COPYPEN ? c : rop2(w.d->rop2, c, px & 0xFFFFFF); });
  return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
  Drawing w(dc);
  if (!w.ok) return FALSE;
  RECT r = w.dev(normalized(RECT{left, top, right, bottom}));
  double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
  double a = (r.right - r.left) / 2.0, b = (r.bottom - r.top) / 2.0;
  if (a <= 0 || b <= 0) return TRUE;
  PenInfo p = penOf(*w.d);
  uint32_t fill = 0;
  bool hasFill = brushColor(w.d->brush, &fill);
  // Tests a point against the ellipse with both half-axes shortened by shrink. When shrink uses up
  // a half-axis nothing counts as inside, so a small ellipse with a thick pen is all outline.
  auto inside = [&](double x, double y, double shrink) {
    double aa = a - shrink, bb = b - shrink;
    if (aa <= 0 || bb <= 0) return false;
    double dx = (x - cx) / aa, dy = (y - cy) / bb;
    return dx * dx + dy * dy <= 1.0;
  };
  int pw = p.none ? 0 : p.width;
  eachPixel(w.s, r, [&](int x, int y, uint32_t& px) {
    // Pixels are judged by their centres, which keeps the shape symmetrical. In a rectangle from 0
    // to 10, pixels 0 and 9 lie at 0.5 and 9.5, equally far from the middle at 5.
    double fx = x + 0.5, fy = y + 0.5;
    if (!inside(fx, fy, 0)) return;
    // Inside the full ellipse but outside the shrunken one is the outline, drawn with the DC's
    // raster operation. The rest takes the brush directly. Without a pen pw is 0 and the fill
    // reaches the edge.
    if (pw && !inside(fx, fy, pw)) {
      uint32_t c = w.s.mono ? nearestMono(p.color) : p.color;
      px = w.d->rop2 == R2_COPYPEN ? c : rop2(w.d->rop2, c, px & 0xFFFFFF);
    } else if (hasFill) {
      px = w.s.mono ? nearestMono(fill) : fill;
    }
  });
  return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!rect) return 0;
  Drawing w(dc);
  if (!w.ok) return 0;
  uint32_t c;
  // The null brush, or a handle that isn't a brush, counts as failure. A reversed rectangle draws
  // nothing but still returns 1.
  if (!brushColor(brush, &c)) return 0;
  fillSurface(w.s, w.dev(*rect), c);
  return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!rect) return 0;
  Drawing w(dc);
  if (!w.ok) return 0;
  uint32_t c;
  if (!brushColor(brush, &c)) return 0;
  RECT r = w.dev(*rect);
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  // The frame is one pixel thick, lies inside the rectangle and uses the brush; the DC's pen plays
  // no part.
  Rects frame = rectsDiff(Rects{r}, Rects{RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}});
  for (const RECT& f : frame) fillSurface(w.s, f, c);
  return 1;
}

BOOL InvertRect(HDC dc, const RECT* rect) {
  if (!rect) return FALSE;
  Drawing w(dc);
  if (!w.ok) return FALSE;
  // Flips the 24 colour bits, so inverting the same rectangle twice brings the colours back.
  eachPixel(w.s, w.dev(*rect), [](int, int, uint32_t& p) { p = ~p & 0xFFFFFF; });
  return TRUE;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
  if (!rect) return FALSE;
  Drawing w(dc);
  if (!w.ok) return FALSE;
  // A dotted frame drawn with XOR, so that drawing it twice takes it away.
  RECT r = w.dev(*rect);
  if (r.right <= r.left || r.bottom <= r.top) return TRUE;
  Rects frame = rectsDiff(Rects{r}, Rects{RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}});
  for (const RECT& f : frame)
    eachPixel(w.s, f, [&](int x, int y, uint32_t& p) {
      // The dots are counted from the rectangle's own corner and not from the screen's. A second
      // call with the same rectangle therefore hits the same pixels and undoes the first.
      if (((x - r.left) + (y - r.top)) % 2 == 0) p = ~p & 0xFFFFFF;
    });
  return TRUE;
}

BOOL DrawEdge(HDC dc, LPRECT rect, UINT kind, UINT flags) {
  if (!rect) return FALSE;
  Drawing w(dc);
  if (!w.ok) return FALSE;
  RECT r = w.dev(*rect);
  edge(w.s, r, kind, flags);
  // edge() has shrunk r to the space inside the border. The origin is taken off again, because the
  // caller works in DC coordinates.
  if (flags & BF_ADJUST) *rect = RECT{r.left - w.s.ox, r.top - w.s.oy, r.right - w.s.ox, r.bottom - w.s.oy};
  return TRUE;
}

BOOL DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state) {
  if (!rect) return FALSE;
  Drawing w(dc);
  if (!w.ok) return FALSE;
  RECT r = w.dev(*rect);
  uint32_t face = sys(COLOR_BTNFACE), text = sys((state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
  // Draws the button face and returns the space inside its border for the glyph. It works on a
  // copy, so r keeps the full control.
  auto frame = [&](bool pushed) {
    RECT e = r;
    if (state & (DFCS_FLAT | DFCS_MONO)) {
      edge(w.s, e, EDGE_SUNKEN, BF_RECT | BF_MONO | BF_MIDDLE);
    } else {
      edge(w.s, e, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE | (pushed ? BF_FLAT : 0));
    }
    return e;
  };
  switch (type) {
    case DFC_BUTTON: {
      if (state & DFCS_BUTTONPUSH) {
        frame((state & (DFCS_PUSHED | DFCS_CHECKED)) != 0);
      } else if (state & (DFCS_BUTTONRADIO | DFCS_BUTTONRADIOIMAGE)) {
        static const char* const ring12[] = {"....####....", "..##....##..", ".#........#.", ".#........#.",
                                             "#..........#", "#..........#", "#..........#", "#..........#",
                                             ".#........#.", ".#........#.", "..##....##..", "....####...."};
        static const char* const dot[] = {".##.", "####", "####", ".##."};
        // The 12-pixel circle sits at the left edge and is centred in height: in a control 20 high
        // it starts 4 pixels down.
        RECT box{r.left, r.top + (r.bottom - r.top - 12) / 2, r.left + 12, r.top + (r.bottom - r.top - 12) / 2 + 12};
        // The inside is filled first, two pixels in from the box, and the ring is drawn over it.
        // Filling later would wipe out the parts of the ring that reach into this square.
        fillSurface(w.s, RECT{box.left + 2, box.top + 2, box.right - 2, box.bottom - 2},
                    (state & (DFCS_PUSHED | DFCS_INACTIVE)) ? face : sys(COLOR_WINDOW));
        glyph(w.s, box, ring12, 12, sys(COLOR_BTNSHADOW));
        if (state & DFCS_CHECKED) glyph(w.s, box, dot, 4, text);
      } else {
        // A check box: a sunken square, white inside, with a tick.
        static const char* const tick[] = {"......#", ".....##", "#...###", "##.###.", "#####..", ".###...",
                                           "..#...."};
        // The box is at most 13 pixels and shrinks with a smaller control.
        int size = std::min<int>(13, std::min(r.right - r.left, r.bottom - r.top));
        RECT box{r.left, r.top + (r.bottom - r.top - size) / 2, r.left + size, r.top + (r.bottom - r.top - size) / 2 + size};
        RECT in = box;
        // Takes two pixels off each side of in, so a 13-pixel box leaves 9 and the 7-pixel tick is
        // centred with one pixel around it.
        edge(w.s, in, EDGE_SUNKEN, BF_RECT);
        bool grey = (state & (DFCS_PUSHED | DFCS_INACTIVE)) || (state & DFCS_BUTTON3STATE);
        fillSurface(w.s, in, grey ? face : sys(COLOR_WINDOW));
        if (state & DFCS_CHECKED) glyph(w.s, in, tick, 7, (state & DFCS_BUTTON3STATE) ? sys(COLOR_BTNSHADOW) : text);
      }
      return TRUE;
    }
    case DFC_SCROLL: {
      RECT in = frame((state & DFCS_PUSHED) != 0);
      static const char* const down[] = {"#######", ".#####.", "..###..", "...#..."};
      static const char* const up[] = {"...#...", "..###..", ".#####.", "#######"};
      static const char* const left[] = {"...#", "..##", ".###", "####", ".###", "..##", "...#"};
      static const char* const right[] = {"#...", "##..", "###.", "####", "###.", "##..", "#..."};
      // The low byte selects the arrow; the pushed and inactive flags lie above it. A value
      // without a case gets the button face with no arrow.
      switch (state & 0xFF) {
        case DFCS_SCROLLUP: glyph(w.s, in, up, 4, text); break;
        case DFCS_SCROLLDOWN: case DFCS_SCROLLCOMBOBOX: glyph(w.s, in, down, 4, text); break;
        case DFCS_SCROLLLEFT: glyph(w.s, in, left, 7, text); break;
        case DFCS_SCROLLRIGHT: glyph(w.s, in, right, 7, text); break;
        default: break;
      }
      return TRUE;
    }
    case DFC_CAPTION: {
      RECT in = frame((state & DFCS_PUSHED) != 0);
      static const char* const cross[] = {"##....##", ".##..##.", "..####..", "...##...", "..####..", ".##..##.",
                                          "##....##"};
      glyph(w.s, in, cross, 7, text);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

namespace {

// A source DC's pixel as the destination sees it: monochrome sources take
// the destination's text (0) and background (1) colours; colour sources
// into monochrome turn the source's background colour white.
struct SourceView {
  Surface s;
  DCData* d = nullptr;
  bool ok = false;
};

// Both colours are compared without the top byte. When the two surfaces are of the same kind, the
// pixel passes through unchanged.
uint32_t convert(const SourceView& src, const DCData& dst, bool dstMono, uint32_t p) {
  p &= 0xFFFFFF;
  if (src.s.mono && !dstMono) return p ? rgbOf(dst.bk) : rgbOf(dst.text);
  if (!src.s.mono && dstMono) return p == rgbOf(src.d->bk) ? 0xFFFFFFu : 0u;
  return p;
}

bool blit(HDC dc, int x, int y, int width, int height, HDC srcDC, int sx, int sy, int sw, int sh, DWORD rop) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  Surface s;
  if (!d || !surfaceOf(dc, &s)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // The source matters if flipping S changes a result, that is, if code bits i and i + 2 differ
  // for some i in 0, 1, 4, 5 (mask 0x33). For 0xCC the test leaves 0x33, so a source is needed;
  // for 0xF0 it leaves 0. This lets PatBlt pass a null source DC.
  bool usesSource = ((rop >> 2) ^ rop) & 0x330000;
  SourceView src;
  if (usesSource) {
    src.d = dcOf(srcDC);
    src.ok = src.d && surfaceOf(srcDC, &src.s);
    if (!src.ok) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    // The source is copied first, so that a DC may blit onto itself.
  }
  Pixels copy;
  if (usesSource) copy = *src.s.pix;
  uint32_t pat = 0;
  if (!brushColor(d->brush, &pat)) pat = 0;
  if (s.mono) pat = nearestMono(pat);
  bool mirrorX = width < 0, mirrorY = height < 0;
  int w = std::abs(width), h = std::abs(height);
  // A negative size extends to the left or upwards: x = 10 with width -4 covers columns 6 to 9.
  // The source index is reversed in the loop, so column 6 reads the last source column.
  if (mirrorX) x -= w;
  if (mirrorY) y -= h;
  RECT r{x + s.ox, y + s.oy, x + s.ox + w, y + s.oy + h};
  eachPixel(s, r, [&](int px, int py, uint32_t& dst) {
    uint32_t sp = 0;
    if (usesSource) {
      int i = px - r.left, j = py - r.top;
      if (mirrorX) i = w - 1 - i;
      if (mirrorY) j = h - 1 - j;
      // Nearest-pixel scaling, rounded down: a source 2 wide drawn 4 wide reads columns 0, 0, 1,
      // 1. The product is taken in 64 bits so that large sizes don't overflow. A width of 0 never
      // gets here, since eachPixel then has nothing to visit.
      int qx = sx + (sw == w ? i : static_cast<int>(static_cast<int64_t>(i) * sw / w)) + src.s.ox;
      int qy = sy + (sh == h ? j : static_cast<int>(static_cast<int64_t>(j) * sh / h)) + src.s.oy;
      // Destination pixels whose source would lie outside the bitmap keep their old value.
      if (qx < 0 || qy < 0 || qx >= copy.w || qy >= copy.h) return;
      sp = convert(src, *d, s.mono, copy.at(qx, qy));
    }
    uint32_t out = rop3(rop, pat, sp, dst & 0xFFFFFF);
    dst = s.mono ? nearestMono(out) : out;
  });
  surfaceDone(s);
  return true;
}

}  // namespace

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  // The pattern operations read no source, so the source size just has to match the destination.
  // For a rop that does use one, the null DC makes blit fail with ERROR_INVALID_HANDLE.
  return blit(dc, x, y, width, height, nullptr, 0, 0, std::abs(width), std::abs(height), rop) ? TRUE : FALSE;
}

BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
  return blit(dc, x, y, width, height, src, srcX, srcY, std::abs(width), std::abs(height), rop) ? TRUE : FALSE;
}

BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight,
                DWORD rop) {
  // Mirroring is asked for through the destination's size; a source size of zero or less is
  // refused here.
  if (srcWidth <= 0 || srcHeight <= 0) return FALSE;
  return blit(dc, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, rop) ? TRUE : FALSE;
}

BOOL AlphaBlend(HDC dc, int x, int y, int width, int height, HDC srcDC, int sx, int sy, int sw, int sh,
                BLENDFUNCTION blend) {
  if (width < 0 || height < 0 || sw < 0 || sh < 0 || blend.BlendOp != AC_SRC_OVER) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  DCData* sd = dcOf(srcDC);
  Surface s, src;
  if (!d || !sd || !surfaceOf(dc, &s) || !surfaceOf(srcDC, &src)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The source rectangle must lie inside the source's pixels.
  int qx0 = sx + src.ox, qy0 = sy + src.oy;
  // The loop below reads the source without a bounds test and relies on this one. Its largest
  // column is qx0 + (width - 1) * sw / width, which is at most qx0 + sw - 1.
  if (qx0 < 0 || qy0 < 0 || qx0 + sw > src.pix->w || qy0 + sh > src.pix->h) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (width == 0 || height == 0 || sw == 0 || sh == 0) return TRUE;
  // A copy, so that a DC can be blended onto itself without reading pixels that were already
  // changed.
  Pixels copy = *src.pix;
  bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
  uint32_t ca = blend.SourceConstantAlpha;
  RECT r{x + s.ox, y + s.oy, x + s.ox + width, y + s.oy + height};
  eachPixel(s, r, [&](int px, int py, uint32_t& dst) {
    int i = px - r.left, j = py - r.top;
    int qx = qx0 + static_cast<int>(static_cast<int64_t>(i) * sw / width);
    int qy = qy0 + static_cast<int>(static_cast<int64_t>(j) * sh / height);
    uint32_t sp = copy.at(qx, qy);
    uint32_t out = 0;
    if (perPixel) {
      // Premultiplied source: dst = src * ca + dst * (1 - srcAlpha * ca).
      uint32_t sa = (((sp >> 24) & 0xFF) * ca + 127) / 255;
      for (int k = 0; k < 24; k += 8) {
        uint32_t sc = (((sp >> k) & 0xFF) * ca + 127) / 255, dc2 = (dst >> k) & 0xFF;
        uint32_t v = sc + (dc2 * (255 - sa) + 127) / 255;
        // A source whose channels exceed its alpha can push the sum over 255. Without the limit it
        // would spill into the next channel.
        out |= std::min<uint32_t>(v, 255) << k;
      }
    } else {
      for (int k = 0; k < 24; k += 8) {
        uint32_t sc = (sp >> k) & 0xFF, dc2 = (dst >> k) & 0xFF;
        // The two weights add up to 255, so the result can't exceed 255 and needs no limit. With
        // ca = 128, white over black gives 128.
        out |= ((sc * ca + dc2 * (255 - ca) + 127) / 255) << k;
      }
    }
    dst = s.mono ? nearestMono(out) : out;
  });
  surfaceDone(s);
  return TRUE;
}

namespace {

// Pixels drawn into a DC: dst (x, y, width, height; negative sizes mirror)
// from a rectangle of src, through a raster operation.
void drawPixels(Surface& s, const DCData& d, int x, int y, int width, int height, const Pixels& src, int sx, int sy,
                int sw, int sh, DWORD rop, const std::vector<uint8_t>* rowsPresent) {
  bool mirrorX = width < 0, mirrorY = height < 0;
  int w = std::abs(width), h = std::abs(height);
  if (mirrorX) x -= w;
  if (mirrorY) y -= h;
  // Returns before the scaling below, so there is no division by a zero width or height. Negative
  // destination sizes are already mirrored by now; negative source sizes draw nothing.
  if (!w || !h || sw <= 0 || sh <= 0) return;
  uint32_t pat = 0;
  if (!brushColor(d.brush, &pat)) pat = 0;
  RECT r{x + s.ox, y + s.oy, x + s.ox + w, y + s.oy + h};
  eachPixel(s, r, [&](int px, int py, uint32_t& dst) {
    int i = px - r.left, j = py - r.top;
    if (mirrorX) i = w - 1 - i;
    if (mirrorY) j = h - 1 - j;
    int qx = sx + (sw == w ? i : static_cast<int>(static_cast<int64_t>(i) * sw / w));
    int qy = sy + (sh == h ? j : static_cast<int>(static_cast<int64_t>(j) * sh / h));
    if (qx < 0 || qy < 0 || qx >= src.w || qy >= src.h) return;
    // Rows are numbered from the top of the decoded picture. Rows whose flag is 0 were not
    // supplied, so the destination there stays as it was.
    if (rowsPresent && !(*rowsPresent)[static_cast<size_t>(qy)]) return;
    uint32_t out = rop3(rop, pat, src.at(qx, qy) & 0xFFFFFF, dst & 0xFFFFFF);
    dst = s.mono ? nearestMono(out) : out;
  });
}

}  // namespace

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT start, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT) {
  if (!bits || !info) return 0;
  Drawing w(dc);
  if (!w.ok) return 0;
  Pixels p;
  if (!decodeDib(info, bits, &p, nullptr, static_cast<int>(start), static_cast<int>(lines))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int total = p.h;
  bool topDown = info->bmiHeader.biHeight < 0;
  // Only the scan lines handed in are drawn; a bottom-up DIB counts its
  // source rows from the bottom.
  std::vector<uint8_t> present(static_cast<size_t>(total));
  for (UINT s = 0; s < lines; ++s) {
    int scan = static_cast<int>(start + s);
    if (scan >= total) break;
    // Marks by picture row: in a bottom-up DIB of 100 rows, scans 0 to 9 are rows 99 down to 90.
    // Scans past the end are ignored.
    present[static_cast<size_t>(topDown ? scan : total - 1 - scan)] = 1;
  }
  int h = static_cast<int>(height), wd = static_cast<int>(width);
  // For a bottom-up DIB srcY counts from the lower edge. With 100 rows, srcY = 0 and a height of
  // 20, the picture's rows start at 80.
  int top = topDown ? srcY : total - srcY - h;
  drawPixels(w.s, *w.d, x, y, wd, h, p, srcX, top, wd, h, SRCCOPY, &present);
  // Returns the scan lines that fall within the picture, not the rows drawn: 10 lines from scan 95
  // of 100 give 5.
  return static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(std::max(0, total - static_cast<int>(start)))));
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                  const void* bits, const BITMAPINFO* info, UINT, DWORD rop) {
  if (!bits || !info) return 0;
  Drawing w(dc);
  if (!w.ok) return 0;
  Pixels p;
  if (!decodeDib(info, bits, &p)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  bool topDown = info->bmiHeader.biHeight < 0;
  // The same turn from bottom-up to top-down counting as in SetDIBitsToDevice, here with the
  // source height, as the destination may be scaled.
  int top = topDown ? srcY : p.h - srcY - srcHeight;
  drawPixels(w.s, *w.d, x, y, width, height, p, srcX, top, srcWidth, srcHeight, rop, nullptr);
  // The answer is the height of the whole DIB, even if clipping or an empty source rectangle left
  // fewer rows drawn or none.
  return p.h;
}
