// Regions of a page connected to its edges: border and black-border
// removal.
#include <algorithm>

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
