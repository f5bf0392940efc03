// Views: the display settings of the pages of a document, which a renderer
// and a reader apply to a page.
#include <algorithm>
#include <cstring>
#include <new>

#include "pagemem.h"
#include "qorb/tagnames.h"

using namespace pagemem;

namespace {

// Brightness and contrast, which page memory takes from 1 to 255 only.
bool toneTag(int32_t tag) {
  switch (tag) {
    case VYXP_VIEW_CONTRAST:
    case VYXP_VIEW_BRIGHTNESS:
    case 1488: case 1489: case 1490: case 1491: case 1492: case 1493:
      return true;
    default:
      return false;
  }
}

uint8_t tone(int32_t v, int32_t contrast, int32_t brightness) {
  int32_t r = (v - 128) * contrast / 128 + 128 + (brightness - 128);
  return static_cast<uint8_t>(std::clamp(r, 0, 255));
}

bool pageIndex(int32_t index) { return index >= 0 && index < VYXP_ALL_PAGES; }

}  // namespace

bool View::pageValue(int32_t page, int32_t tag, int32_t& value) const {
  auto p = own.find(page);
  if (p != own.end()) {
    auto it = p->second.find(tag);
    if (it != p->second.end()) {
      value = it->second;
      return true;
    }
  }
  auto it = values.find(tag);
  if (it == values.end()) return false;
  value = it->second;
  return true;
}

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

namespace {

int32_t storeValue(View& view, int32_t tag, int32_t index, int32_t single, int32_t value) {
  if (tag < 1 || tag > 0xFFFF) return VYXP_ERR_TAG;
  if (!pageIndex(index)) return VYXP_ERR_VALUE;
  if (tag == TAG_ORIENTATION && (value < 1 || value > 8)) return VYXP_ERR_VALUE;
  if (toneTag(tag) && (value < 1 || value > 255)) return VYXP_ERR_REFUSED;
  try {
    if (index == 0 && single == 0) {
      // Every page: the document's value, and no page keeps its own.
      view.values[tag] = value;
      for (auto it = view.own.begin(); it != view.own.end();) {
        it->second.erase(tag);
        it = it->second.empty() ? view.own.erase(it) : std::next(it);
      }
    } else {
      view.own[index][tag] = value;
      view.pages = std::max(view.pages, index + 1);
    }
  } catch (const std::bad_alloc&) {
    return VYXP_ERR_MEMORY;
  }
  return 0;
}

}  // namespace

VYX_EXPORT int32_t VyxpViewSet(int32_t handle, int32_t tag, int32_t index, int32_t single, int32_t value) {
  auto view = get<View>(handle);
  if (!view) return VYXP_ERR_HANDLE;
  std::lock_guard<std::mutex> guard(view->lock);
  int32_t result = 0;
  if (!failsNow(22, result)) result = storeValue(*view, tag, index, single, value);
  if (view->logging) view->log.push_back({tag, index, single, value, result});
  return result;
}

VYX_EXPORT int32_t VyxpTestLogViewSets(int32_t handle, int32_t on) {
  auto view = get<View>(handle);
  if (!view) return VYXP_ERR_HANDLE;
  std::lock_guard<std::mutex> guard(view->lock);
  view->logging = on != 0;
  view->log.clear();
  return 0;
}

VYX_EXPORT int32_t VyxpTestViewSets(int32_t handle, VyxpViewSetRecord* out, int32_t capacity) {
  auto view = get<View>(handle);
  if (!view) return VYXP_ERR_HANDLE;
  std::lock_guard<std::mutex> guard(view->lock);
  const int32_t count = static_cast<int32_t>(view->log.size());
  for (int32_t i = 0; out && i < std::min(count, capacity); ++i) out[i] = view->log[static_cast<size_t>(i)];
  return count;
}

VYX_EXPORT int32_t VyxpViewGet(int32_t handle, int32_t tag, int32_t index, int32_t* value) {
  auto view = get<View>(handle);
  if (!view) return VYXP_ERR_HANDLE;
  if (!value) return VYXP_ERR_VALUE;
  std::lock_guard<std::mutex> guard(view->lock);
  if (pageIndex(index)) return view->pageValue(index, tag, *value) ? 0 : VYXP_ERR_TAG;
  if (index != VYXP_ALL_PAGES) return VYXP_ERR_VALUE;
  // Every page named so far: the first page's value, and whether another
  // page holds a different one (or none).
  bool found = false, differ = false;
  int32_t first = 0;
  for (int32_t page = 0; page < view->pages; ++page) {
    int32_t v = 0;
    const bool held = view->pageValue(page, tag, v);
    if (!held) {
      differ = true;
    } else if (!found) {
      found = true;
      first = v;
    } else if (v != first) {
      differ = true;
    }
  }
  if (!found) return VYXP_ERR_TAG;
  *value = first;
  return differ ? VYXP_ERR_STATE : 0;
}

VYX_EXPORT int32_t VyxpViewCopy(int32_t destination, int32_t, int32_t source, int32_t index, int32_t onePage) {
  auto to = get<View>(destination);
  auto from = get<View>(source);
  if (!to || !from) return VYXP_ERR_HANDLE;
  if (onePage == 1 && !pageIndex(index)) return VYXP_ERR_VALUE;
  if (to == from && onePage != 1) return 0;
  try {
    View copy;
    {
      std::lock_guard<std::mutex> guard(from->lock);
      if (onePage == 1) {
        // One page's settings become the copy's document values.
        copy.values = from->values;
        auto own = from->own.find(index);
        if (own != from->own.end())
          for (auto [tag, value] : own->second) copy.values[tag] = value;
      } else {
        copy.values = from->values;
        copy.own = from->own;
        copy.pages = from->pages;
      }
    }
    std::lock_guard<std::mutex> guard(to->lock);
    to->values = std::move(copy.values);
    to->own = std::move(copy.own);
    to->pages = copy.pages;
  } catch (const std::bad_alloc&) {
    return VYXP_ERR_MEMORY;
  }
  return 0;
}

namespace pagemem {

int32_t adjustments(int32_t handle, Adjust& out) {
  // Rendering takes the first page's settings (a view used for one page
  // holds them there, whatever page index its caller set them with).
  std::map<int32_t, int32_t> values;
  if (handle != 0) {
    auto view = get<View>(handle);
    if (!view) return VYXP_ERR_HANDLE;
    std::lock_guard<std::mutex> guard(view->lock);
    values = view->values;
    auto own = view->own.find(0);
    if (own != view->own.end())
      for (auto [tag, value] : own->second) values[tag] = value;
  }
  auto value = [&](int32_t tag, int32_t fallback) {
    auto it = values.find(tag);
    return it == values.end() ? fallback : it->second;
  };
  out.orientation = value(TAG_ORIENTATION, 1);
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
  out.posX = value(TAG_XPOSITION, 0);
  out.posY = value(TAG_YPOSITION, 0);
  const int32_t c = value(VYXP_VIEW_CONTRAST, 128), b = value(VYXP_VIEW_BRIGHTNESS, 128);
  // Every render of a view asks for these: a contrast and brightness of 128
  // (the usual case) leave the values as they are, so their table is
  // filled without working each value out.
  out.tone = c != 128 || b != 128;
  for (int32_t v = 0; v < 256; ++v) out.grayLut[v] = out.tone ? tone(v, c, b) : static_cast<uint8_t>(v);
  for (int32_t ch = 0; ch < 3; ++ch) {
    const int32_t cc = value(VYXP_VIEW_RED_CONTRAST + ch, 128), cb = value(VYXP_VIEW_RED_BRIGHTNESS + ch, 128);
    if (cc == 128 && cb == 128) {
      std::memcpy(out.lut[ch], out.grayLut, sizeof out.grayLut);
      continue;
    }
    out.tone = true;
    for (int32_t v = 0; v < 256; ++v) out.lut[ch][v] = tone(out.grayLut[v], cc, cb);
  }
  return 0;
}

}  // namespace pagemem
