// Connected components of a one-bit page and the operations that remove
// whole components: noise, punch holes, halftone screens, regions at the
// page's edges.
#include <algorithm>
#include <cmath>
#include <memory>

#include "cleanup.h"

namespace ipengine {
namespace {

// Walks the 8-connected black region of mask from the seeds, calling
// visit(index) once for each of its pixels.
template <class Visit>
void floodFrom(const Bitmap& mask, std::vector<size_t>& stack, std::vector<uint8_t>& seen, Visit visit) {
  while (!stack.empty()) {
    const size_t i = stack.back();
    stack.pop_back();
    visit(i);
    listBlackNeighbours(mask, i, seen, stack);
  }
}

// Counts of black pixels over rectangles in constant time.
class BlackCounts {
 public:
  explicit BlackCounts(const Bitmap& b) : w_(b.width + 1), sums_(static_cast<size_t>(w_) * (b.height + 1), 0) {
    for (int32_t y = 0; y < b.height; ++y) {
      uint32_t row = 0;
      for (int32_t x = 0; x < b.width; ++x) {
        row += b.px[b.index(x, y)];
        sums_[at(x + 1, y + 1)] = sums_[at(x + 1, y)] + row;
      }
    }
    width_ = b.width;
    height_ = b.height;
  }
  // Black pixels in [left, right] x [top, bottom], clipped to the page.
  int64_t count(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width_ - 1);
    bottom = std::min(bottom, height_ - 1);
    if (left > right || top > bottom) return 0;
    return int64_t{sums_[at(right + 1, bottom + 1)]} - sums_[at(left, bottom + 1)] - sums_[at(right + 1, top)] +
           sums_[at(left, top)];
  }

 private:
  size_t at(int32_t x, int32_t y) const { return static_cast<size_t>(y) * static_cast<size_t>(w_) + x; }
  int32_t w_, width_ = 0, height_ = 0;
  std::vector<uint32_t> sums_;
};

// Separation boxes up to this many pixels are looked through; larger ones
// are counted in a table of sums over the page.
constexpr int64_t kMostLookedThrough = 1 << 16;

}  // namespace

void listBlackNeighbours(const Bitmap& bitmap, size_t i, std::vector<uint8_t>& listed, std::vector<size_t>& list) {
  const int32_t x = static_cast<int32_t>(i % bitmap.width), y = static_cast<int32_t>(i / bitmap.width);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      if (!bitmap.get(x + dx, y + dy)) continue;
      const size_t j = bitmap.index(x + dx, y + dy);
      if (!listed[j]) {
        listed[j] = 1;
        list.push_back(j);
      }
    }
}

// The runs of each row; the runs of neighbouring rows that touch (8
// neighbours: their spans overlap once widened by a pixel) are joined in a
// union-find forest, whose roots become the components.
Components findComponents(const Bitmap& bitmap) {
  Components out;
  out.rowStart.reserve(static_cast<size_t>(bitmap.height) + 1);
  for (int32_t y = 0; y < bitmap.height; ++y) {
    out.rowStart.push_back(out.runs.size());
    const uint8_t* row = bitmap.px.data() + bitmap.index(0, y);
    for (int32_t x = 0; x < bitmap.width;) {
      if (!row[x]) {
        ++x;
        continue;
      }
      const int32_t first = x;
      while (x < bitmap.width && row[x]) ++x;
      out.runs.push_back({y, first, x - 1, -1});
    }
  }
  out.rowStart.push_back(out.runs.size());
  std::vector<size_t> parent(out.runs.size());
  for (size_t i = 0; i < parent.size(); ++i) parent[i] = i;
  auto root = [&](size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (int32_t y = 1; y < bitmap.height; ++y) {
    size_t a = out.rowStart[static_cast<size_t>(y) - 1], b = out.rowStart[static_cast<size_t>(y)];
    const size_t aEnd = b, bEnd = out.rowStart[static_cast<size_t>(y) + 1];
    while (a < aEnd && b < bEnd) {
      const BlackRun &above = out.runs[a], &below = out.runs[b];
      if (above.first <= below.last + 1 && below.first <= above.last + 1) {
        const size_t ra = root(a), rb = root(b);
        if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
      }
      if (above.last < below.last) ++a;
      else ++b;
    }
  }
  // Roots in run order: a component's first run is its root (the smaller
  // index wins every union), so the list follows the first pixels.
  for (size_t i = 0; i < out.runs.size(); ++i) {
    BlackRun& run = out.runs[i];
    const size_t r = root(i);
    if (r == i) {
      run.component = static_cast<int32_t>(out.list.size());
      out.list.push_back({run.first, run.y, run.last, run.y, 0});
    } else {
      run.component = out.runs[r].component;
    }
    Component& c = out.list[static_cast<size_t>(run.component)];
    c.left = std::min(c.left, run.first);
    c.right = std::max(c.right, run.last);
    c.bottom = run.y;
    c.area += run.last - run.first + 1;
  }
  return out;
}

void clearComponents(Bitmap& bitmap, const Components& components, const std::vector<bool>& keep) {
  for (const BlackRun& run : components.runs)
    if (!keep[static_cast<size_t>(run.component)])
      std::fill_n(bitmap.px.data() + bitmap.index(run.first, run.y), run.last - run.first + 1, 0);
}

Bitmap edgeConnected(const Bitmap& mask) {
  Bitmap out(mask.width, mask.height);
  std::vector<uint8_t> seen(mask.px.size(), 0);
  std::vector<size_t> stack;
  auto seed = [&](int32_t x, int32_t y) {
    const size_t i = mask.index(x, y);
    if (mask.px[i] && !seen[i]) {
      seen[i] = 1;
      stack.push_back(i);
    }
  };
  for (int32_t x = 0; x < mask.width; ++x) {
    seed(x, 0);
    seed(x, mask.height - 1);
  }
  for (int32_t y = 0; y < mask.height; ++y) {
    seed(0, y);
    seed(mask.width - 1, y);
  }
  floodFrom(mask, stack, seen, [&](size_t i) { out.px[i] = 1; });
  return out;
}

// A component goes when its box fits the maximum width and height, its
// black pixels are at most the area percent of maximum width x maximum
// height, and no black pixel of another component lies within the minimum
// separation of its box.
void removeNoise(Bitmap& bitmap, const NoiseLimits& limits) {
  const Components components = findComponents(bitmap);
  std::vector<bool> keep(components.list.size(), true);
  // (A component's pixels never fill more than its box: percents past 100
  // allow nothing more.)
  const int64_t allowed = int64_t{limits.maxWidth} * limits.maxHeight * std::clamp(limits.maxAreaPercent, 0, 100);
  std::unique_ptr<BlackCounts> counts;  // made once a box is too large to look through
  for (size_t i = 0; i < components.list.size(); ++i) {
    const Component& c = components.list[i];
    if (c.width() > limits.maxWidth || c.height() > limits.maxHeight || c.area * 100 > allowed) continue;
    const int32_t left = std::max(c.left - limits.separationX, 0), right = std::min(c.right + limits.separationX, bitmap.width - 1);
    const int32_t top = std::max(c.top - limits.separationY, 0), bottom = std::min(c.bottom + limits.separationY, bitmap.height - 1);
    bool alone = true;
    if (int64_t{right - left + 1} * (bottom - top + 1) > kMostLookedThrough) {
      // The component's own pixels all lie in its box; any more are another's.
      if (!counts) counts = std::make_unique<BlackCounts>(bitmap);
      alone = counts->count(left, top, right, bottom) == c.area;
    } else {  // the runs of each row that reach into the box
      for (int32_t y = top; y <= bottom && alone; ++y) {
        const auto begin = components.runs.begin() + static_cast<ptrdiff_t>(components.rowStart[static_cast<size_t>(y)]);
        const auto end = components.runs.begin() + static_cast<ptrdiff_t>(components.rowStart[static_cast<size_t>(y) + 1]);
        auto run = std::lower_bound(begin, end, left, [](const BlackRun& r, int32_t x) { return r.last < x; });
        for (; run != end && run->first <= right && alone; ++run) alone = run->component == static_cast<int32_t>(i);
      }
    }
    if (alone) keep[i] = false;
  }
  clearComponents(bitmap, components, keep);
}

// Punch holes: solid round components between 1/8 and 1/2 inch across
// (width and height within a fifth of each other), filling 65 to 90 percent
// of their box (a disc fills 78.5), lying wholly within an inch of an edge
// of the page.
void removeHoles(Bitmap& bitmap, double dpiX, double dpiY) {
  const Components components = findComponents(bitmap);
  std::vector<bool> keep(components.list.size(), true);
  const int32_t marginX = measurePixels(1, dpiX), marginY = measurePixels(1, dpiY);
  for (size_t i = 0; i < components.list.size(); ++i) {
    const Component& c = components.list[i];
    const double across = c.width() / dpiX, down = c.height() / dpiY;
    if (std::min(across, down) < 0.125 || std::max(across, down) > 0.5) continue;
    if (std::abs(across - down) > 0.2 * std::max(across, down)) continue;
    const double fill = static_cast<double>(c.area) / (double{1} * c.width() * c.height());
    if (fill < 0.65 || fill > 0.9) continue;
    const bool margin = c.right < marginX || c.left >= bitmap.width - marginX || c.bottom < marginY ||
                        c.top >= bitmap.height - marginY;
    if (margin) keep[i] = false;
  }
  clearComponents(bitmap, components, keep);
}

// Halftone screens: the page is cut into cells of 1/8 inch; a cell that
// holds the centres of at least ten dots (components at most 1/20 inch
// across, so a screen of 25 lines an inch or finer) is screen, and so are
// the cells around it, where the screen's edge and its darker parts (where
// dots run together) lie. Every component whose box lies wholly in screen
// cells goes; text beside the screen stays.
void removeHalftone(Bitmap& bitmap, double dpiX, double dpiY) {
  const Components components = findComponents(bitmap);
  const int32_t cellW = std::max(measurePixels(0.125, dpiX), 1), cellH = std::max(measurePixels(0.125, dpiY), 1);
  const int32_t dotW = measurePixels(0.05, dpiX), dotH = measurePixels(0.05, dpiY);
  const int32_t cols = (bitmap.width + cellW - 1) / cellW, rows = (bitmap.height + cellH - 1) / cellH;
  std::vector<int32_t> dots(static_cast<size_t>(cols) * rows, 0);
  for (const Component& c : components.list)
    if (c.width() <= dotW && c.height() <= dotH)
      ++dots[static_cast<size_t>((c.top + c.bottom) / 2 / cellH) * cols + (c.left + c.right) / 2 / cellW];
  std::vector<uint8_t> screen(dots.size(), 0);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t q = 0; q < cols; ++q) {
      if (dots[static_cast<size_t>(r) * cols + q] < 10) continue;
      for (int32_t dr = -1; dr <= 1; ++dr)
        for (int32_t dq = -1; dq <= 1; ++dq)
          if (r + dr >= 0 && r + dr < rows && q + dq >= 0 && q + dq < cols)
            screen[static_cast<size_t>(r + dr) * cols + q + dq] = 1;
    }
  std::vector<bool> keep(components.list.size(), true);
  for (size_t i = 0; i < components.list.size(); ++i) {
    const Component& c = components.list[i];
    bool inside = true;
    for (int32_t r = c.top / cellH; r <= c.bottom / cellH && inside; ++r)
      for (int32_t q = c.left / cellW; q <= c.right / cellW && inside; ++q)
        inside = screen[static_cast<size_t>(r) * cols + q] != 0;
    if (inside) keep[i] = false;
  }
  clearComponents(bitmap, components, keep);
}

// Black borders: the dark pixels connected to the page's edges turn white.
// Dark on a one-bit page is black; on a gray page a value below the grey
// threshold; on a colour page red, green and blue all below the colour
// threshold. On gray and colour pages the border goes only when the rest of
// the page is on average at least the contrast (grey or colour) lighter
// than the border, so that a dark photograph reaching the edges stays.
void removeBlackBorder(const OperationData& op, Raster& raster) {
  Bitmap dark(raster.width, raster.height);
  const bool colour = raster.format == kFormatColour;
  const int32_t threshold = optionNumber(op, colour ? "ColorThreshold" : "GreyThreshold", colour ? 97 : 70);
  const int32_t contrast = optionNumber(op, colour ? "ColorContrast" : "GreyContrast", 100);
  if (raster.format == kFormatBilevel) {
    dark = unpackBits(raster);
  } else {
    for (int32_t y = 0; y < raster.height; ++y) {
      const uint8_t* line = raster.line(y);
      for (int32_t x = 0; x < raster.width; ++x) {
        const uint8_t* p = colour ? line + 3 * x : line + x;
        dark.at(x, y) = colour ? (p[0] < threshold && p[1] < threshold && p[2] < threshold) : p[0] < threshold;
      }
    }
  }
  const Bitmap border = edgeConnected(dark);
  if (raster.format == kFormatBilevel) {
    for (size_t i = 0; i < dark.px.size(); ++i)
      if (border.px[i]) dark.px[i] = 0;
    packBits(dark, raster);
    return;
  }
  const int channels = colour ? 3 : 1;
  auto level = [&](int32_t x, int32_t y) -> int64_t {
    const uint8_t* p = raster.line(y) + x * channels;
    return colour ? (77 * p[0] + 150 * p[1] + 29 * p[2]) / 256 : p[0];
  };
  int64_t borderSum = 0, borderCount = 0, restSum = 0, restCount = 0;
  for (int32_t y = 0; y < raster.height; ++y)
    for (int32_t x = 0; x < raster.width; ++x) {
      if (border.px[border.index(x, y)]) {
        borderSum += level(x, y);
        ++borderCount;
      } else {
        restSum += level(x, y);
        ++restCount;
      }
    }
  if (borderCount == 0) return;
  // A page that is all border has no rest to compare: it stays.
  if (restCount == 0 || restSum * borderCount - borderSum * restCount < int64_t{contrast} * borderCount * restCount)
    return;
  for (int32_t y = 0; y < raster.height; ++y) {
    uint8_t* line = raster.line(y);
    for (int32_t x = 0; x < raster.width; ++x)
      if (border.px[border.index(x, y)]) std::fill(line + x * channels, line + (x + 1) * channels, 255);
  }
}

}  // namespace ipengine
