// Inside the engine's clean-up operations: a one-bit page as one byte a
// pixel and the operations on it. What each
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

Bitmap unpackBits(const Raster& raster);
// Appends to list the black 8-neighbours of pixel i not yet listed, and
// marks them listed.
void listBlackNeighbours(const Bitmap& bitmap, size_t i, std::vector<uint8_t>& listed, std::vector<size_t>& list);
void packBits(const Bitmap& bitmap, Raster& raster);

// The black pixels of mask connected (8 neighbours) to the page's edges: 1 in
// the answer, 0 elsewhere.
Bitmap edgeConnected(const Bitmap& mask);

void dilate(Bitmap& bitmap, int32_t direction, int32_t passes);
void erode(Bitmap& bitmap, int32_t direction, int32_t passes);
void smooth(Bitmap& bitmap, int32_t corners);
void thin(Bitmap& bitmap);

// Deskew's direction values: which turns it makes.
inline constexpr int32_t kDeskewClockwise = 1;  // only clockwise ones
inline constexpr int32_t kDeskewBoth = 2;
inline constexpr int32_t kDeskewCounterClockwise = 3;  // only counter-clockwise ones

// Deskew and black-border removal, on every pixel format.
HRESULT deskewRaster(const OperationData& op, Raster& raster);
void removeBlackBorder(const OperationData& op, Raster& raster);

}  // namespace ipengine
