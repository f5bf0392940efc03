// Line removal on a one-bit page: horizontal and vertical lines found,
// completed, removed, and the strokes that crossed them repaired. Vertical
// lines are found as the horizontal lines of the page turned over its
// diagonal.
#include <algorithm>
#include <utility>

#include "cleanup.h"

namespace ipengine {
namespace {

Bitmap transposed(const Bitmap& b) {
  Bitmap out(b.height, b.width);
  for (int32_t y = 0; y < b.height; ++y)
    for (int32_t x = 0; x < b.width; ++x) out.at(y, x) = b.px[b.index(x, y)];
  return out;
}

// The horizontal lines of b: in line, their black pixels; in gaps, the
// white pixels inside them that a reconstruction fills. A line is a run of
// black along a row, its gaps at most maxGap long, of at least minLength,
// at most maxThick pixels thick. When lines need not be straight, a row's
// runs are read with the rows above and below it laid over it, so that a
// line may step by a pixel.
void findLines(const Bitmap& b, const LineLimits& limits, Bitmap& line, Bitmap& gaps) {
  line = Bitmap(b.width, b.height);
  gaps = Bitmap(b.width, b.height);
  std::vector<uint8_t> probe(static_cast<size_t>(b.width));
  for (int32_t y = 0; y < b.height; ++y) {
    const uint8_t* row = b.px.data() + b.index(0, y);
    for (int32_t x = 0; x < b.width; ++x)
      probe[x] = limits.straight ? row[x] : (b.get(x, y - 1) | row[x] | b.get(x, y + 1));
    int32_t x = 0;
    while (x < b.width) {
      if (!probe[x]) {
        ++x;
        continue;
      }
      // A segment: runs of the probe joined over gaps of at most maxGap.
      const int32_t start = x;
      int32_t end = x;  // last black of the segment
      while (x < b.width) {
        if (probe[x]) {
          end = x++;
          continue;
        }
        int32_t next = x;
        while (next < b.width && !probe[next]) ++next;
        if (next == b.width || next - x > limits.maxGap) break;
        x = next;
      }
      x = end + 1;
      if (end - start + 1 < limits.minLength) continue;
      // The row's own first and last black pixel in the segment bound its gaps.
      int32_t first = start, last = end;
      while (first <= end && !row[first]) ++first;
      while (last >= first && !row[last]) --last;
      for (int32_t i = start; i <= end; ++i) {
        if (row[i]) line.at(i, y) = 1;
        else if (i > first && i < last) gaps.at(i, y) = 1;
      }
    }
  }
  // Thickness: runs down a column of line and gap pixels longer than
  // maxThick belong to blocks.
  for (int32_t x = 0; x < b.width; ++x) {
    int32_t y = 0;
    while (y < b.height) {
      if (!line.at(x, y) && !gaps.at(x, y)) {
        ++y;
        continue;
      }
      const int32_t top = y;
      while (y < b.height && (line.at(x, y) || gaps.at(x, y))) ++y;
      if (y - top > limits.maxThick)
        for (int32_t i = top; i < y; ++i) line.at(x, i) = gaps.at(x, i) = 0;
    }
  }
}

// Where removed line pixels ran across a stroke, the stroke is made whole:
// a run of removed pixels across the line (down a column for horizontal
// lines, along a row for vertical ones) with black just before and just
// after it turns black again.
void repairAcross(Bitmap& page, const Bitmap& removed, bool verticalLines) {
  const int32_t lanes = verticalLines ? page.height : page.width;
  const int32_t length = verticalLines ? page.width : page.height;
  auto pixel = [&](int32_t lane, int32_t i) -> std::pair<int32_t, int32_t> {
    return verticalLines ? std::pair{i, lane} : std::pair{lane, i};
  };
  for (int32_t lane = 0; lane < lanes; ++lane) {
    int32_t i = 0;
    while (i < length) {
      auto [x, y] = pixel(lane, i);
      if (!removed.get(x, y)) {
        ++i;
        continue;
      }
      const int32_t first = i;
      for (; i < length; ++i) {
        auto [px, py] = pixel(lane, i);
        if (!removed.get(px, py)) break;
      }
      auto [bx, by] = pixel(lane, first - 1);
      auto [ax, ay] = pixel(lane, i);
      if (page.get(bx, by) && page.get(ax, ay))
        for (int32_t k = first; k < i; ++k) {
          auto [kx, ky] = pixel(lane, k);
          page.at(kx, ky) = 1;
        }
    }
  }
}

// The lines that meet a line of the other direction: the pieces of a form's
// grid, which form-line removal takes; free lines (rules, underlines) stay.
void keepFormLines(Bitmap& horizontal, Bitmap& vertical) {
  Bitmap both(horizontal.width, horizontal.height);
  for (size_t i = 0; i < both.px.size(); ++i) both.px[i] = horizontal.px[i] | vertical.px[i];
  const Components grid = findComponents(both);
  std::vector<uint8_t> kinds(grid.list.size() + 1, 0);  // 1 horizontal, 2 vertical pixels met
  for (size_t i = 0; i < both.px.size(); ++i)
    kinds[static_cast<size_t>(grid.labels[i])] |= static_cast<uint8_t>(horizontal.px[i] | vertical.px[i] << 1);
  for (size_t i = 0; i < both.px.size(); ++i)
    if (kinds[static_cast<size_t>(grid.labels[i])] != 3) horizontal.px[i] = vertical.px[i] = 0;
}

}  // namespace

void removeLines(Bitmap& bitmap, int32_t mode, const LineLimits& horizontal, const LineLimits& vertical) {
  Bitmap hLine(bitmap.width, bitmap.height), hGaps = hLine, vLine = hLine, vGaps = hLine;
  if (horizontal.enable) findLines(bitmap, horizontal, hLine, hGaps);
  if (vertical.enable) {
    Bitmap line, gaps;
    findLines(transposed(bitmap), vertical, line, gaps);
    vLine = transposed(line);
    vGaps = transposed(gaps);
  }
  if (mode & kLineReconstruct) {
    for (size_t i = 0; i < bitmap.px.size(); ++i) {
      hLine.px[i] |= hGaps.px[i];
      vLine.px[i] |= vGaps.px[i];
      bitmap.px[i] |= hGaps.px[i] | vGaps.px[i];
    }
  }
  if (!(mode & (kLineRemove | kLineRemoveForm))) return;
  if (!(mode & kLineRemove)) keepFormLines(hLine, vLine);
  for (size_t i = 0; i < bitmap.px.size(); ++i)
    if (hLine.px[i] | vLine.px[i]) bitmap.px[i] = 0;
  if (mode & kLineRepair) {
    repairAcross(bitmap, hLine, false);
    repairAcross(bitmap, vLine, true);
  }
}

}  // namespace ipengine
