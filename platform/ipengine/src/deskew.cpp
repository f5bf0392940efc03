// vyx-unity: alone Leptonica's header defines TRUE, FALSE, UNDEF and other macros
// Deskew: the skew of the page's lines found with Leptonica's sweep and
// binary search over the projection profiles of a reduced one-bit copy,
// then the page turned about its centre by the opposite angle, what the
// turn uncovers filled with the fill colour.
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "cleanup.h"

namespace ipengine {
namespace {

// The search: skews up to kSkewRange degrees either way; a skew found with
// less confidence than kMinConfidence (Leptonica's score of how much the
// best angle stands out), or smaller than kMinSkew degrees, leaves the page
// as it is.
constexpr float kSkewRange = 7.0f;
constexpr float kSkewSweepStep = 1.0f;
constexpr float kSkewPrecision = 0.01f;
constexpr float kMinConfidence = 3.0f;
constexpr double kMinSkew = 0.1;

// The one-bit copy the search reads: black where the page is darker than
// half.
PIX* searchCopy(const Raster& raster) {
  PIX* pix = pixCreate(raster.width, raster.height, 1);
  if (!pix) return nullptr;
  l_uint32* data = pixGetData(pix);
  const l_int32 wpl = pixGetWpl(pix);
  for (int32_t y = 0; y < raster.height; ++y) {
    const uint8_t* line = raster.line(y);
    l_uint32* to = data + static_cast<size_t>(y) * wpl;
    for (int32_t x = 0; x < raster.width; ++x) {
      bool black;
      if (raster.format == kFormatBilevel) {
        black = (line[x >> 3] >> (7 - (x & 7))) & 1;
      } else if (raster.format == kFormatGray) {
        black = line[x] < 128;
      } else {
        const uint8_t* p = line + 3 * x;
        black = 77 * p[0] + 150 * p[1] + 29 * p[2] < 128 * 256;
      }
      if (black) SET_DATA_BIT(to, x);
    }
  }
  return pix;
}

// The skew in degrees, positive when the page's content is turned
// counter-clockwise (it is levelled by turning it clockwise); 0 when none is
// found.
double findSkew(const Raster& raster) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { setMsgSeverity(L_SEVERITY_ERROR); });  // no notes on stderr
  PIX* pix = searchCopy(raster);
  if (!pix) return 0;
  // Reductions that leave the search enough pixels on small pages.
  const int32_t side = std::min(raster.width, raster.height);
  const l_int32 sweepReduction = side >= 2000 ? 4 : side >= 800 ? 2 : 1;
  const l_int32 searchReduction = sweepReduction >= 2 ? sweepReduction / 2 : 1;
  l_float32 angle = 0, confidence = 0;
  const l_int32 failed = pixFindSkewSweepAndSearch(pix, &angle, &confidence, sweepReduction, searchReduction,
                                                   kSkewRange, kSkewSweepStep, kSkewPrecision);
  pixDestroy(&pix);
  if (failed || confidence < kMinConfidence || std::abs(angle) < kMinSkew) return 0;
  return angle;
}

uint8_t luminance(uint32_t rgb) {
  return static_cast<uint8_t>((77 * (rgb & 0xFF) + 150 * ((rgb >> 8) & 0xFF) + 29 * ((rgb >> 16) & 0xFF)) / 256);
}

// The raster turned clockwise by degrees about its centre, same size. One-bit
// pages take the nearest pixel, gray and colour pages interpolate between
// the four around; outside the page is the fill colour (0xBBGGRR; on gray
// and one-bit pages its gray value, black below half).
void turn(Raster& raster, double degrees, uint32_t fill) {
  const Raster from = raster;
  const double radians = degrees * M_PI / 180, c = std::cos(radians), s = std::sin(radians);
  const double cx = (raster.width - 1) / 2.0, cy = (raster.height - 1) / 2.0;
  const int channels = raster.format == kFormatColour ? 3 : 1;
  uint8_t fills[3] = {static_cast<uint8_t>(fill & 0xFF), static_cast<uint8_t>((fill >> 8) & 0xFF),
                      static_cast<uint8_t>((fill >> 16) & 0xFF)};
  if (channels == 1) fills[0] = luminance(fill);
  const bool fillBlack = fills[0] < 128;
  auto sample = [&](int32_t x, int32_t y, int channel) -> double {
    if (x < 0 || y < 0 || x >= from.width || y >= from.height) return fills[channel];
    return from.line(y)[x * channels + channel];
  };
  for (int32_t y = 0; y < raster.height; ++y) {
    uint8_t* line = raster.line(y);
    if (raster.format == kFormatBilevel) std::fill(line, line + raster.lineBytes, 0);
    // The source of (x, y) is the point turned back counter-clockwise; along
    // a line it moves by (c, -s) a pixel.
    double sx = cx - cx * c + (y - cy) * s, sy = cy + cx * s + (y - cy) * c;
    for (int32_t x = 0; x < raster.width; ++x, sx += c, sy -= s) {
      if (raster.format == kFormatBilevel) {
        const auto nx = static_cast<int32_t>(std::floor(sx + 0.5)), ny = static_cast<int32_t>(std::floor(sy + 0.5));
        const bool black = nx < 0 || ny < 0 || nx >= from.width || ny >= from.height
                               ? fillBlack
                               : (from.line(ny)[nx >> 3] >> (7 - (nx & 7))) & 1;
        if (black) line[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        continue;
      }
      const double fx = std::floor(sx), fy = std::floor(sy), ax = sx - fx, ay = sy - fy;
      const auto x0 = static_cast<int32_t>(fx), y0 = static_cast<int32_t>(fy);
      uint8_t* out = line + x * channels;
      if (x0 >= 0 && y0 >= 0 && x0 + 1 < from.width && y0 + 1 < from.height) {
        const uint8_t* a = from.line(y0) + x0 * channels;
        const uint8_t* b = a + from.lineBytes;
        for (int ch = 0; ch < channels; ++ch) {
          const double top = a[ch] + (a[ch + channels] - a[ch]) * ax;
          const double bottom = b[ch] + (b[ch + channels] - b[ch]) * ax;
          out[ch] = static_cast<uint8_t>(top + (bottom - top) * ay + 0.5);
        }
        continue;
      }
      for (int ch = 0; ch < channels; ++ch) {
        const double top = sample(x0, y0, ch) * (1 - ax) + sample(x0 + 1, y0, ch) * ax;
        const double bottom = sample(x0, y0 + 1, ch) * (1 - ax) + sample(x0 + 1, y0 + 1, ch) * ax;
        out[ch] = static_cast<uint8_t>(top * (1 - ay) + bottom * ay + 0.5);
      }
    }
  }
}

}  // namespace

HRESULT deskewRaster(const OperationData& op, Raster& raster) {
  if (optionNumber(op, "Enable", 1) == 0) return S_OK;
  const double skew = findSkew(raster);
  if (skew == 0) return S_OK;
  const int32_t direction = optionNumber(op, "Direction", kDeskewBoth);
  if (direction == kDeskewClockwise && skew < 0) return S_OK;
  if (direction == kDeskewCounterClockwise && skew > 0) return S_OK;
  turn(raster, skew, static_cast<uint32_t>(optionNumber(op, "FillColor", 0xFFFFFF)));
  return S_OK;
}

}  // namespace ipengine
