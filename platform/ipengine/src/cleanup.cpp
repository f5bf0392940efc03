// The clean-up operations of a run: each kind's options read and its work
// done on the raster, and the raster as detection reads it.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "cleanup.h"

namespace ipengine {
namespace {

// A measurement option in pixels; the fallback text when it is not set.
bool measureOption(const OperationData& op, std::string_view key, std::string_view fallback, double dpi,
                   int32_t& out) {
  // An option that is unset or set to empty text takes the fallback. Text that readMeasure rejects
  // gives false with out untouched, which runBilevel turns into E_INVALIDARG.
  std::string text = optionValue(op, key);
  double inches = 0;
  if (!readMeasure(text.empty() ? fallback : std::string_view(text), inches)) return false;
  out = measurePixels(inches, dpi);
  return true;
}

// Lines thicker than this part of an inch are blocks, not lines.
constexpr double kThickestLine = 1.0 / 16;

// One direction's line options: dpi along the line, across it the other.
bool lineLimits(const OperationData& op, char axis, double dpi, double dpiAcross, LineLimits& out) {
  // The axis letter is the prefix of the option names, so 'H' reads HEnable, HStraightLine,
  // HMinLength and HMaxGap.
  const std::string a(1, axis);
  // Thickness is measured across the line, hence the other axis's resolution. At 200 dpi by 100
  // dpi a vertical line may be 13 pixels thick (12.5 rounded up, from dpiX), while its default
  // minimum length is 50 pixels (from dpiY).
  out.maxThick = measurePixels(kThickestLine, dpiAcross);
  out.enable = optionNumber(op, a + "Enable", 1) != 0;
  out.straight = optionNumber(op, a + "StraightLine", 1) != 0;
  return measureOption(op, a + "MinLength", "1/2in", dpi, out.minLength) &&
         measureOption(op, a + "MaxGap", "1/100in", dpi, out.maxGap);
}

// The operations that work on one-bit pages.
HRESULT runBilevel(const OperationData& op, Raster& raster) {
  const std::string_view name = op.kind->name;
  // These two work on the packed lines directly, so they return before the unpacking and need no
  // packBits.
  if (name == "Dilation" || name == "Erosion") {
    (name == "Dilation" ? dilate : erode)(raster, optionNumber(op, "Direction", 3), optionNumber(op, "Passes", 1));
    return S_OK;
  }
  // The other operations change this copy, and the raster is written only by packBits at the end.
  // A return before that, for a bad measurement or an unmatched name, leaves the page as it was.
  Bitmap bitmap = unpackBits(raster);
  if (name == "Smoothing") {
    smooth(bitmap, optionNumber(op, "Corners", 7));
  } else if (name == "Skeleton") {
    thin(bitmap);
  } else if (name == "NoiseRemoval") {
    NoiseLimits limits;
    if (!measureOption(op, "MaxWidth", "1/100in", raster.dpiX, limits.maxWidth) ||
        !measureOption(op, "MaxHeight", "1/100in", raster.dpiY, limits.maxHeight) ||
        !measureOption(op, "MinSeparation", "1/400in", raster.dpiX, limits.separationX) ||
        !measureOption(op, "MinSeparation", "1/400in", raster.dpiY, limits.separationY))
      return E_INVALIDARG;
    limits.maxAreaPercent = optionNumber(op, "MaxAreaPercent", 100);
    removeNoise(bitmap, limits);
  } else if (name == "LineRemoval") {
    LineLimits horizontal, vertical;
    if (!lineLimits(op, 'H', raster.dpiX, raster.dpiY, horizontal) ||
        !lineLimits(op, 'V', raster.dpiY, raster.dpiX, vertical))
      return E_INVALIDARG;
    removeLines(bitmap, optionNumber(op, "Mode", kLineRemove), horizontal, vertical);
  } else if (name == "HoleRemoval") {
    removeHoles(bitmap, raster.dpiX, raster.dpiY);
  } else if (name == "HalftoneRemoval") {
    removeHalftone(bitmap, raster.dpiX, raster.dpiY);
  } else {
    return S_OK;
  }
  packBits(bitmap, raster);
  return S_OK;
}

}  // namespace

int32_t measurePixels(double inches, double dpi) {
  // Adding a half before floor rounds to nearest: 1/400 inch is 0.75 pixel at 300 dpi and gives 1,
  // but 0.25 at 100 dpi gives 0.
  const double pixels = std::floor(inches * dpi + 0.5);
  constexpr double kMost = 1 << 24;  // past any page the engine reads
  // The limit is tested before the cast, because converting a double too large for int32_t is
  // undefined. NaN fails every >= comparison, so it needs its own test.
  return pixels >= kMost || std::isnan(pixels) ? static_cast<int32_t>(kMost) : static_cast<int32_t>(pixels);
}

// The zero fill makes the frame white; each row is then copied one down and one right. With width
// 3 the stride is 5 and pixel (0, 0) lands at index 6.
Framed::Framed(const Bitmap& b)
    : stride(b.width + 2), px(static_cast<size_t>(b.width + 2) * static_cast<size_t>(b.height + 2), 0) {
  for (int32_t y = 0; y < b.height; ++y)
    std::copy_n(b.px.data() + b.index(0, y), b.width, px.data() + static_cast<size_t>(y + 1) * stride + 1);
}

Bitmap unpackBits(const Raster& raster) {
  Bitmap out(raster.width, raster.height);
  for (int32_t y = 0; y < raster.height; ++y) {
    const uint8_t* line = raster.line(y);
    uint8_t* row = &out.at(0, y);
    // The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1, shifted right by 5.
    for (int32_t x = 0; x < raster.width; ++x) row[x] = (line[x >> 3] >> (7 - (x & 7))) & 1;
  }
  return out;
}

void packBits(const Bitmap& bitmap, Raster& raster) {
  // The loops run over the raster's size, so the bitmap must be at least as large.
  for (int32_t y = 0; y < raster.height; ++y) {
    uint8_t* line = raster.line(y);
    // The loop below only sets bits, so old black pixels must be cleared first.
    std::fill(line, line + raster.lineBytes, 0);
    const uint8_t* row = bitmap.px.data() + bitmap.index(0, y);
    for (int32_t x = 0; x < raster.width; ++x)
      if (row[x]) line[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
}

HRESULT runCleanup(const OperationData& op, Raster& raster) {
  // A format the operation does not handle, or an empty page, counts as success with nothing done.
  if (!(op.kind->formats & raster.format) || raster.width == 0 || raster.height == 0) return S_OK;
  const std::string_view name = op.kind->name;
  if (name == "Deskew") return deskewRaster(op, raster);
  if (name == "BlackBorderRemoval" || name == "BorderRemoval") {  // border removal: one-bit pages only
    removeBlackBorder(op, raster);
    return S_OK;
  }
  // runBilevel does not test the format itself; it relies on the check of the kind's formats
  // above.
  return runBilevel(op, raster);
}

void grayOfRaster(const Raster& raster, GrayImage& out) {
  out.width = raster.width;
  out.height = raster.height;
  out.pixels.resize(static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height));
  uint8_t* to = out.pixels.data();
  for (int32_t y = 0; y < raster.height; ++y) {
    const uint8_t* line = raster.line(y);
    for (int32_t x = 0; x < raster.width; ++x, ++to) {
      if (raster.format == kFormatBilevel) {
        *to = (line[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
      } else if (raster.format == kFormatGray) {
        *to = line[x];
      } else {
        // The weights add up to 256, so white stays exactly 255.
        const uint8_t* p = line + 3 * x;  // as page memory renders colour as gray
        *to = static_cast<uint8_t>((77 * p[0] + 150 * p[1] + 29 * p[2]) / 256);
      }
    }
  }
}

}  // namespace ipengine
