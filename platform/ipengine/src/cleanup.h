// Inside the engine's clean-up operations: a one-bit page as one byte a
// pixel, its connected components, and the operations on it. What each
// operation does and what its options mean is told in ipengine.h.
#pragma once

#include <cstdint>
#include <vector>

#include "engine.h"

namespace ipengine {

// One byte a pixel, 1 black, 0 white, top row first. Pixels outside the
// page read as white.
struct Bitmap {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> px;
  Bitmap() = default;
  Bitmap(int32_t w, int32_t h) : width(w), height(h), px(static_cast<size_t>(w) * static_cast<size_t>(h), 0) {}
  size_t index(int32_t x, int32_t y) const { return static_cast<size_t>(y) * static_cast<size_t>(width) + x; }
  bool inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  uint8_t get(int32_t x, int32_t y) const { return inside(x, y) ? px[index(x, y)] : 0; }
  uint8_t& at(int32_t x, int32_t y) { return px[index(x, y)]; }
};

// A copy of a bitmap inside a white frame one pixel wide: the eight
// neighbours of any page pixel read without bounds checks, at the offsets
// dx + dy * stride from it.
struct Framed {
  int32_t stride;
  std::vector<uint8_t> px;
  explicit Framed(const Bitmap& b);
  const uint8_t* at(int32_t x, int32_t y) const {
    return px.data() + static_cast<size_t>(y + 1) * static_cast<size_t>(stride) + x + 1;
  }
};

Bitmap unpackBits(const Raster& raster);
// Appends to list the black 8-neighbours of pixel i not yet listed, and
// marks them listed.
void listBlackNeighbours(const Bitmap& bitmap, size_t i, std::vector<uint8_t>& listed, std::vector<size_t>& list);
void packBits(const Bitmap& bitmap, Raster& raster);

// A measurement in pixels at a resolution, rounded to the nearest pixel and
// kept within the page sizes the engine reads.
int32_t measurePixels(double inches, double dpi);

// The 8-connected black components of a bitmap, as the runs of black along
// its rows that make them up.
struct Component {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // bounding box, inclusive
  int64_t area = 0;                                  // black pixels
  int32_t width() const { return right - left + 1; }
  int32_t height() const { return bottom - top + 1; }
};
struct BlackRun {
  int32_t y, first, last;  // the pixels first to last (inclusive) of row y
  int32_t component;       // index in the list
};
struct Components {
  std::vector<Component> list;  // in the order of their first pixel, row by row
  std::vector<BlackRun> runs;    // row by row, left to right
  std::vector<size_t> rowStart;  // the runs of row y: rowStart[y] to rowStart[y + 1]
};
Components findComponents(const Bitmap& bitmap);
// Every pixel of the components whose keep flag is false turns white.
void clearComponents(Bitmap& bitmap, const Components& components, const std::vector<bool>& keep);
// The black pixels of mask connected (8 neighbours) to the page's edges: 1 in
// the answer, 0 elsewhere.
Bitmap edgeConnected(const Bitmap& mask);

// Dilation and erosion work on the packed lines of a one-bit raster.
void dilate(Raster& raster, int32_t direction, int32_t passes);
void erode(Raster& raster, int32_t direction, int32_t passes);
void smooth(Bitmap& bitmap, int32_t corners);
void thin(Bitmap& bitmap);

struct NoiseLimits {
  int32_t maxWidth = 0, maxHeight = 0, separationX = 0, separationY = 0, maxAreaPercent = 100;
};
void removeNoise(Bitmap& bitmap, const NoiseLimits& limits);
void removeHoles(Bitmap& bitmap, double dpiX, double dpiY);
void removeHalftone(Bitmap& bitmap, double dpiX, double dpiY);

// Line removal's mode bits.
inline constexpr int32_t kLineRemove = 1;
inline constexpr int32_t kLineRepair = 2;
inline constexpr int32_t kLineReconstruct = 4;
inline constexpr int32_t kLineRemoveForm = 8;

// The options of line removal for one direction, in pixels: minLength and
// maxGap along the line,
// maxThick across it.
struct LineLimits {
  bool enable = true, straight = true;
  int32_t minLength = 0, maxGap = 0, maxThick = 0;
};
void removeLines(Bitmap& bitmap, int32_t mode, const LineLimits& horizontal, const LineLimits& vertical);

// Deskew's direction values: which turns it makes.
inline constexpr int32_t kDeskewClockwise = 1;  // only clockwise ones
inline constexpr int32_t kDeskewBoth = 2;
inline constexpr int32_t kDeskewCounterClockwise = 3;  // only counter-clockwise ones

// Deskew and black-border removal, on every pixel format.
HRESULT deskewRaster(const OperationData& op, Raster& raster);
void removeBlackBorder(const OperationData& op, Raster& raster);

}  // namespace ipengine
