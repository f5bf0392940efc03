// Dilation, erosion, smoothing and thinning of a one-bit page.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cleanup.h"

namespace ipengine {
namespace {

// Passes of dilation (grow) or erosion on the packed lines, eight pixels a
// byte: a pixel becomes black when any (dilation) or stays black only when
// all (erosion) of itself and the neighbours of the direction word are
// black (1 left and right, 2 above and below, 4 the four diagonal ones).
// Outside the page is white; the bits behind a line's last pixel stay 0.
// Past width + height passes nothing changes any more, so a larger count is
// cut to that.
void morph(Raster& raster, int32_t direction, int32_t passes, bool grow) {
  const bool across = direction & 1, upDown = direction & 2, diagonal = direction & 4;
  if (!(across || upDown || diagonal) || passes <= 0 || raster.data.empty()) return;
  passes = static_cast<int32_t>(std::min<int64_t>(passes, int64_t{raster.width} + raster.height));
  const int32_t n = raster.lineBytes;
  const auto tail = static_cast<uint8_t>(raster.width % 8 ? 0xFF00 >> (raster.width % 8) : 0xFF);
  const std::vector<uint8_t> white(static_cast<size_t>(n), 0);
  std::vector<uint8_t> from;
  // Eight bytes at a time as one big-endian word (the first pixel in the
  // top bit), the bytes after the last whole word one by one.
  auto load = [](const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
  };
  const int32_t words = n / 8;
  for (int32_t pass = 0; pass < passes; ++pass) {
    from = raster.data;
    auto line = [&](int32_t y) {
      return y < 0 || y >= raster.height ? white.data() : from.data() + static_cast<size_t>(y) * n;
    };
    for (int32_t y = 0; y < raster.height; ++y) {
      const uint8_t *up = line(y - 1), *at = line(y), *down = line(y + 1);
      uint8_t* out = raster.line(y);
      // each pixel's left neighbour, and its right one, for a word at byte i
      auto leftWord = [&](const uint8_t* r, int32_t i) {
        return load(r + i) >> 1 | (i ? uint64_t{r[i - 1]} << 63 : 0);
      };
      auto rightWord = [&](const uint8_t* r, int32_t i) {
        return load(r + i) << 1 | (i + 8 < n ? uint64_t{r[i + 8]} >> 7 : 0);
      };
      for (int32_t k = 0; k < words; ++k) {
        const int32_t i = 8 * k;
        uint64_t v = load(at + i);
        if (grow) {
          if (across) v |= leftWord(at, i) | rightWord(at, i);
          if (upDown) v |= load(up + i) | load(down + i);
          if (diagonal) v |= leftWord(up, i) | rightWord(up, i) | leftWord(down, i) | rightWord(down, i);
        } else {
          if (across) v &= leftWord(at, i) & rightWord(at, i);
          if (upDown) v &= load(up + i) & load(down + i);
          if (diagonal) v &= leftWord(up, i) & rightWord(up, i) & leftWord(down, i) & rightWord(down, i);
        }
        v = __builtin_bswap64(v);
        std::memcpy(out + i, &v, 8);
      }
      for (int32_t i = 8 * words; i < n; ++i) {
        auto left = [&](const uint8_t* r) { return static_cast<uint8_t>(r[i] >> 1 | (i ? r[i - 1] << 7 : 0)); };
        auto right = [&](const uint8_t* r) { return static_cast<uint8_t>(r[i] << 1 | (i + 1 < n ? r[i + 1] >> 7 : 0)); };
        uint8_t v = at[i];
        if (grow) {
          if (across) v |= left(at) | right(at);
          if (upDown) v |= up[i] | down[i];
          if (diagonal) v |= left(up) | right(up) | left(down) | right(down);
        } else {
          if (across) v &= left(at) & right(at);
          if (upDown) v &= up[i] & down[i];
          if (diagonal) v &= left(up) & right(up) & left(down) & right(down);
        }
        out[i] = v;
      }
      out[n - 1] &= tail;
    }
  }
}

// Single-pixel bumps (a black pixel with three or four white 4-neighbours)
// turn white and single-pixel notches (a white pixel with three or four
// black 4-neighbours) turn black, all at once.
void trimPass(Bitmap& bitmap) {
  const Framed from(bitmap);
  const ptrdiff_t down = from.stride;
  for (int32_t y = 0; y < bitmap.height; ++y) {
    const uint8_t* p = from.at(0, y);
    uint8_t* out = bitmap.px.data() + bitmap.index(0, y);
    for (int32_t x = 0; x < bitmap.width; ++x, ++p) {
      const int black = p[-down] + p[1] + p[down] + p[-1];
      if (*p && black <= 1) out[x] = 0;
      else if (!*p && black >= 3) out[x] = 1;
    }
  }
}

// Corners of one pixel, all at once: with fillBlack a white pixel in an
// inner corner (two 4-neighbours at a right angle black with the pixel
// between them, the other two white) turns black; with cutWhite a black
// pixel on an outer corner (the same with the colours changed) turns white.
void cornerPass(Bitmap& bitmap, bool fillBlack, bool cutWhite) {
  if (!fillBlack && !cutWhite) return;
  const Framed from(bitmap);
  const ptrdiff_t down = from.stride;
  // N, E, S, W and the corners between each and the next: NE, SE, SW, NW
  const ptrdiff_t side[4] = {-down, 1, down, -1};
  const ptrdiff_t corner[4] = {1 - down, 1 + down, down - 1, -1 - down};
  for (int32_t y = 0; y < bitmap.height; ++y) {
    const uint8_t* p = from.at(0, y);
    uint8_t* out = bitmap.px.data() + bitmap.index(0, y);
    for (int32_t x = 0; x < bitmap.width; ++x, ++p) {
      const uint8_t v = *p;
      if (v ? !cutWhite : !fillBlack) continue;
      const uint8_t other = v ? 0 : 1;  // the colour the corner's two sides have
      for (int i = 0; i < 4; ++i) {
        if (p[side[i]] == other && p[side[(i + 1) % 4]] == other && p[side[(i + 2) % 4]] == v &&
            p[side[(i + 3) % 4]] == v && p[corner[i]] == other) {
          out[x] = other;
          break;
        }
      }
    }
  }
}

// Whether the black pixel is removed in the step (0 or 1) of a thinning
// pass: it has two to six black neighbours, exactly one change from white
// to black around it, and the step's own condition on its 4-neighbours.
bool thinsAway(const Bitmap& b, int32_t x, int32_t y, int step) {
  // P2..P9: N, NE, E, SE, S, SW, W, NW
  const uint8_t p[8] = {b.get(x, y - 1),     b.get(x + 1, y - 1), b.get(x + 1, y), b.get(x + 1, y + 1),
                        b.get(x, y + 1),     b.get(x - 1, y + 1), b.get(x - 1, y), b.get(x - 1, y - 1)};
  int black = 0, changes = 0;
  for (int i = 0; i < 8; ++i) {
    black += p[i];
    changes += !p[i] && p[(i + 1) % 8];
  }
  if (black < 2 || black > 6 || changes != 1) return false;
  const uint8_t n = p[0], e = p[2], s = p[4], w = p[6];
  return step == 0 ? !(n && e && s) && !(e && s && w) : !(n && e && w) && !(n && s && w);
}

}  // namespace

void dilate(Raster& raster, int32_t direction, int32_t passes) { morph(raster, direction, passes, true); }
void erode(Raster& raster, int32_t direction, int32_t passes) { morph(raster, direction, passes, false); }

void smooth(Bitmap& bitmap, int32_t corners) {
  const bool fillBlack = corners & 2, cutWhite = corners & 4;
  if (corners & 1) {
    trimPass(bitmap);
    cornerPass(bitmap, fillBlack, cutWhite);
  } else {
    cornerPass(bitmap, fillBlack, cutWhite);
    trimPass(bitmap);
  }
}

// Two-step thinning (Zhang and Suen) until nothing changes. Only black
// pixels with a white neighbour can go, so each step looks at those alone:
// the ones left from the step before and the black neighbours of the
// pixels it removed.
void thin(Bitmap& bitmap) {
  const int32_t w = bitmap.width, h = bitmap.height;
  std::vector<uint8_t> listed(bitmap.px.size(), 0);
  std::vector<size_t> candidates, next, gone;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      if (!bitmap.get(x, y)) continue;
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge; ++dy)
        for (int dx = -1; dx <= 1; ++dx) edge = edge || !bitmap.get(x + dx, y + dy);
      if (edge) {
        listed[bitmap.index(x, y)] = 1;
        candidates.push_back(bitmap.index(x, y));
      }
    }
  bool changed = true;
  while (changed) {
    changed = false;
    for (int step = 0; step < 2; ++step) {
      gone.clear();
      for (size_t i : candidates)
        if (thinsAway(bitmap, static_cast<int32_t>(i % w), static_cast<int32_t>(i / w), step)) gone.push_back(i);
      for (size_t i : gone) bitmap.px[i] = 0;
      changed = changed || !gone.empty();
      next.clear();
      for (size_t i : candidates) {
        if (bitmap.px[i]) next.push_back(i);
        else listed[i] = 0;
      }
      for (size_t i : gone) listBlackNeighbours(bitmap, i, listed, next);
      std::swap(candidates, next);
    }
  }
}

}  // namespace ipengine
