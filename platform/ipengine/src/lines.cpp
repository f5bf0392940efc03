// Line removal on a one-bit page: horizontal and vertical lines found,
// completed, removed, and the strokes that crossed them repaired. Vertical
// lines are found as the horizontal lines of the page turned over its
// diagonal.
#include <algorithm>

#include "cleanup.h"

namespace ipengine {
namespace {

Bitmap transposed(const Bitmap& b) {
  Bitmap out(b.height, b.width);
  for (int32_t y = 0; y < b.height; ++y)
    for (int32_t x = 0; x < b.width; ++x) out.at(y, x) = b.px[b.index(x, y)];
  return out;
}

// What findLines marks.
constexpr uint8_t kLinePixel = 1;  // a black pixel of a line
constexpr uint8_t kGapPixel = 2;   // a white pixel inside a line, which a reconstruction fills

// The horizontal lines of b, marked pixel by pixel. A line is a run of
// black along a row, its gaps at most maxGap long, of at least minLength,
// at most maxThick pixels thick. When lines need not be straight, a row's
// runs are read with the rows above and below it laid over it, so that a
// line may step by a pixel.
Bitmap findLines(const Bitmap& b, const LineLimits& limits) {
  Bitmap marks(b.width, b.height);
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
      uint8_t* mark = marks.px.data() + marks.index(0, y);
      for (int32_t i = start; i <= end; ++i) {
        if (row[i]) mark[i] = kLinePixel;
        else if (i > first && i < last) mark[i] = kGapPixel;
      }
    }
  }
  // Thickness: runs down a column of line and gap pixels longer than
  // maxThick belong to blocks. The rows are read in order, each column
  // keeping where its current run began.
  std::vector<int32_t> began(static_cast<size_t>(b.width), -1);
  for (int32_t y = 0; y <= b.height; ++y) {
    for (int32_t x = 0; x < b.width; ++x) {
      const bool on = y < b.height && marks.px[marks.index(x, y)];
      int32_t& top = began[static_cast<size_t>(x)];
      if (on && top < 0) top = y;
      if (on || top < 0) continue;
      if (y - top > limits.maxThick)
        for (int32_t i = top; i < y; ++i) marks.at(x, i) = 0;
      top = -1;
    }
  }
  return marks;
}

// Where removed line pixels ran across a stroke, the stroke is made whole:
// a run of removed pixels across the line (down a column for horizontal
// lines, along a row for vertical ones) with black just before and just
// after it turns black again. Rows are read in order; for runs down the
// columns each column keeps where its current run began.
void repairAcross(Bitmap& page, const Bitmap& removed, bool verticalLines) {
  auto mend = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t dx, int32_t dy) {
    // (x0, y0) the first removed pixel, (x1, y1) the first after the run
    if (!page.get(x0 - dx, y0 - dy) || !page.get(x1, y1)) return;
    for (int32_t x = x0, y = y0; x != x1 || y != y1; x += dx, y += dy) page.at(x, y) = 1;
  };
  if (verticalLines) {
    for (int32_t y = 0; y < page.height; ++y) {
      int32_t x = 0;
      while (x < page.width) {
        if (!removed.px[removed.index(x, y)]) {
          ++x;
          continue;
        }
        const int32_t first = x;
        while (x < page.width && removed.px[removed.index(x, y)]) ++x;
        mend(first, y, x, y, 1, 0);
      }
    }
    return;
  }
  std::vector<int32_t> began(static_cast<size_t>(page.width), -1);
  for (int32_t y = 0; y <= page.height; ++y)
    for (int32_t x = 0; x < page.width; ++x) {
      const bool on = y < page.height && removed.px[removed.index(x, y)];
      int32_t& top = began[static_cast<size_t>(x)];
      if (on && top < 0) top = y;
      if (on || top < 0) continue;
      mend(x, top, x, y, 0, 1);
      top = -1;
    }
}

// The lines that meet a line of the other direction: the pieces of a form's
// grid, which form-line removal takes; free lines (rules, underlines) stay.
void keepFormLines(Bitmap& horizontal, Bitmap& vertical) {
  Bitmap both(horizontal.width, horizontal.height);
  for (size_t i = 0; i < both.px.size(); ++i) both.px[i] = horizontal.px[i] | vertical.px[i];
  const Components grid = findComponents(both);
  std::vector<uint8_t> kinds(grid.list.size(), 0);  // 1 horizontal, 2 vertical pixels met
  for (const BlackRun& run : grid.runs)
    for (int32_t x = run.first; x <= run.last; ++x) {
      const size_t i = both.index(x, run.y);
      kinds[static_cast<size_t>(run.component)] |= static_cast<uint8_t>(horizontal.px[i] | vertical.px[i] << 1);
    }
  for (const BlackRun& run : grid.runs)
    if (kinds[static_cast<size_t>(run.component)] != 3)
      for (int32_t x = run.first; x <= run.last; ++x) horizontal.at(x, run.y) = vertical.at(x, run.y) = 0;
}

}  // namespace

void removeLines(Bitmap& bitmap, int32_t mode, const LineLimits& horizontal, const LineLimits& vertical) {
  // The lines of each direction, reduced to 1 for the pixels that go: the
  // line's black, and its gaps too once a reconstruction has filled them.
  Bitmap h = horizontal.enable ? findLines(bitmap, horizontal) : Bitmap(bitmap.width, bitmap.height);
  Bitmap v = vertical.enable ? transposed(findLines(transposed(bitmap), vertical)) : Bitmap(bitmap.width, bitmap.height);
  const bool reconstruct = mode & kLineReconstruct;
  for (size_t i = 0; i < bitmap.px.size(); ++i) {
    if (reconstruct && (h.px[i] == kGapPixel || v.px[i] == kGapPixel)) bitmap.px[i] = 1;
    h.px[i] = h.px[i] == kLinePixel || (reconstruct && h.px[i] == kGapPixel);
    v.px[i] = v.px[i] == kLinePixel || (reconstruct && v.px[i] == kGapPixel);
  }
  if (!(mode & (kLineRemove | kLineRemoveForm))) return;
  if (!(mode & kLineRemove)) keepFormLines(h, v);
  for (size_t i = 0; i < bitmap.px.size(); ++i)
    if (h.px[i] | v.px[i]) bitmap.px[i] = 0;
  if (mode & kLineRepair) {
    repairAcross(bitmap, h, false);
    repairAcross(bitmap, v, true);
  }
}

}  // namespace ipengine
