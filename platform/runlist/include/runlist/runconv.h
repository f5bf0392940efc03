// The converters between raster lines and run lists (the run-list format is
// described in imaging/filters/common/runlist.h). They need nothing but the
// C++ library, so that they sit on the ground floor (platform/runlist,
// library vyxrunconv) where both the runtime's JBIG codec and the filters
// link them.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kRunEnd = -1;

// Elements a run buffer needs for a raster line of width W before its
// padding positions are dropped: x0, up to 8B changes, 8B, the terminator.
size_t RunListCapacity(int32_t width);

// Converts one raster line (B = (W + 7) / 8 bytes, most significant bit
// first) into its run list; `out` holds RunListCapacity(W) elements. Answers
// the number of elements written, x0 and the terminator included.
size_t RasterToRuns(const uint8_t* line, int32_t width, int32_t* out);

// Draws the line whose list starts at `elements` (a count of whole
// elements, read up to the first -1) into B bytes at `out`. With
// `fromLeading` the leading element takes part (every pixel comes out
// inverted). Positions are clamped to [previous position, W]; bits behind
// W are 0.
void RunsToRaster(const uint8_t* elements, size_t count, int32_t width, bool fromLeading, uint8_t* out);

// Element `index` of a run list held as little-endian bytes at any address.
inline int32_t RunElement(const uint8_t* bytes, size_t index) {
  const uint8_t* p = bytes + index * 4;
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
