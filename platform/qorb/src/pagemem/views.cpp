// Views: the values a renderer and a reader apply to a page.
#include <algorithm>
#include <new>

#include "pagemem.h"

using namespace pagemem;

namespace {

bool validViewValue(int32_t tag, int32_t value) {
  switch (tag) {
    case 274:
      return value >= 1 && value <= 8;
    case VYXP_VIEW_CONTRAST:
    case VYXP_VIEW_BRIGHTNESS:
    case 1488: case 1489: case 1490: case 1491: case 1492: case 1493:
      return value >= 0 && value <= 255;
    default:
      return true;
  }
}

uint8_t tone(int32_t v, int32_t contrast, int32_t brightness) {
  int32_t r = (v - 128) * contrast / 128 + 128 + (brightness - 128);
  return static_cast<uint8_t>(std::clamp(r, 0, 255));
}

}  // namespace

VYX_EXPORT int32_t VyxpViewNew(int32_t* cell, int32_t) {
  if (!cell) return VYXP_ERR_VALUE;
  try {
    int32_t handle = add(std::make_shared<View>());
    if (!handle) return VYXP_ERR_MEMORY;
    *cell = handle;
    return 0;
  } catch (const std::bad_alloc&) {
    return VYXP_ERR_MEMORY;
  }
}

VYX_EXPORT int32_t VyxpViewFree(int32_t handle) { return remove(handle, Kind::View) ? 0 : VYXP_ERR_HANDLE; }

VYX_EXPORT int32_t VyxpViewSet(int32_t handle, int32_t tag, int32_t, int32_t, int32_t value) {
  auto view = get<View>(handle);
  if (!view) return VYXP_ERR_HANDLE;
  if (tag < 1 || tag > 0xFFFF) return VYXP_ERR_TAG;
  if (!validViewValue(tag, value)) return VYXP_ERR_VALUE;
  std::lock_guard<std::mutex> guard(view->lock);
  try {
    view->values[tag] = value;
  } catch (const std::bad_alloc&) {
    return VYXP_ERR_MEMORY;
  }
  return 0;
}

VYX_EXPORT int32_t VyxpViewGet(int32_t handle, int32_t tag, int32_t, int32_t* value) {
  auto view = get<View>(handle);
  if (!view) return VYXP_ERR_HANDLE;
  if (!value) return VYXP_ERR_VALUE;
  std::lock_guard<std::mutex> guard(view->lock);
  auto it = view->values.find(tag);
  if (it == view->values.end()) return VYXP_ERR_TAG;
  *value = it->second;
  return 0;
}

namespace pagemem {

int32_t adjustments(int32_t handle, Adjust& out) {
  std::map<int32_t, int32_t> values;
  if (handle != 0) {
    auto view = get<View>(handle);
    if (!view) return VYXP_ERR_HANDLE;
    std::lock_guard<std::mutex> guard(view->lock);
    values = view->values;
  }
  auto value = [&](int32_t tag, int32_t fallback) {
    auto it = values.find(tag);
    return it == values.end() ? fallback : it->second;
  };
  out.orientation = value(274, 1);
  const int32_t sx = value(VYXP_VIEW_SCALE_X, 0x10001);
  const int32_t sy = value(VYXP_VIEW_SCALE_Y, sx);
  // A denominator of 0 counts as 1, as in Rational; a numerator of 0 is the
  // callers' "no scale yet" (drawing attributes start with 0 or 1) and
  // stands for 1/1.
  auto scale = [](int32_t packed, uint32_t& num, uint32_t& den) {
    num = VyxpRationalNumerator(packed);
    den = VyxpRationalDenominator(packed);
    if (den == 0) den = 1;
    if (num == 0) num = den = 1;
  };
  scale(sx, out.scaleXNum, out.scaleXDen);
  scale(sy, out.scaleYNum, out.scaleYDen);
  out.posX = value(286, 0);
  out.posY = value(287, 0);
  const int32_t c = value(VYXP_VIEW_CONTRAST, 128), b = value(VYXP_VIEW_BRIGHTNESS, 128);
  out.tone = c != 128 || b != 128;
  for (int32_t v = 0; v < 256; ++v) out.grayLut[v] = tone(v, c, b);
  for (int32_t ch = 0; ch < 3; ++ch) {
    const int32_t cc = value(VYXP_VIEW_RED_CONTRAST + ch, 128), cb = value(VYXP_VIEW_RED_BRIGHTNESS + ch, 128);
    if (cc != 128 || cb != 128) out.tone = true;
    for (int32_t v = 0; v < 256; ++v) out.lut[ch][v] = tone(out.grayLut[v], cc, cb);
  }
  return 0;
}

}  // namespace pagemem
