// The annotation runtime: sets of rectangles and texts, drawn over a page by
// page memory's drawing through VyxAnnotCallback.
#include "qorb/rtannot.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "win32/ui/gdi.h"

namespace {

// Keeps numbered sets of rectangles and texts and draws a set over a page. VyxAnnotNew makes a
// set, the add calls append items, and VyxAnnotCallback draws them in the order they were added,
// so later ones cover earlier ones. One mutex guards the map and the numbering of all sets.
struct AnnotItem {
  bool text = false;
  RECT rect{};  // a text's point is rect.left, rect.top
  uint32_t colour = 0;
  bool filled = false;
  std::string words;
};

struct AnnotSets {
  std::mutex lock;
  std::map<int32_t, std::vector<AnnotItem>> sets;
  // Starts at 1 because VyxAnnotCallback takes 0 to mean that there is nothing to draw.
  int32_t next = 1;
};

AnnotSets& annotSets() {
  static AnnotSets s;
  return s;
}

int32_t addItem(int32_t set, AnnotItem item) {
  AnnotSets& s = annotSets();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.sets.find(set);
  if (it == s.sets.end()) return VYXA_ERR_HANDLE;
  try {
    it->second.push_back(std::move(item));
  } catch (const std::bad_alloc&) {
    return VYXP_ERR_MEMORY;
  }
  return 0;
}

void drawItem(HDC dc, const AnnotItem& item, const VyxpOverlayPlace& place) {
  // The top byte of a COLORREF selects how the value is read, so only the 24 colour bits are
  // passed on.
  const COLORREF colour = static_cast<COLORREF>(item.colour & 0xFFFFFF);
  const POINT a = VyxpOverlayPoint(place, item.rect.left, item.rect.top);
  if (item.text) {
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = SetTextColor(dc, colour);
    TextOutA(dc, a.x, a.y, item.words.c_str(), static_cast<int>(item.words.size()));
    // The device context belongs to the caller and gets its own settings back.
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
    return;
  }
  const POINT b = VyxpOverlayPoint(place, item.rect.right, item.rect.bottom);
  // At least one pixel each way: corners that both land on (10, 20) give 10, 20, 11, 21, where an
  // empty rectangle would draw nothing.
  const RECT device{a.x, a.y, std::max(b.x, a.x + 1), std::max(b.y, a.y + 1)};
  HBRUSH brush = CreateSolidBrush(colour);
  if (!brush) return;
  if (item.filled)
    FillRect(dc, &device, brush);
  else
    FrameRect(dc, &device, brush);
  DeleteObject(brush);
}

}  // namespace

VYX_EXPORT int32_t VyxAnnotNew(int32_t* set) {
  if (!set) return VYXA_ERR_VALUE;
  AnnotSets& s = annotSets();
  std::lock_guard<std::mutex> guard(s.lock);
  try {
    // Indexing creates the empty set. The number advances only after that has worked, and a freed
    // number is not handed out again.
    s.sets[s.next];
  } catch (const std::bad_alloc&) {
    return VYXP_ERR_MEMORY;
  }
  *set = s.next++;
  return 0;
}

VYX_EXPORT int32_t VyxAnnotFree(int32_t set) {
  AnnotSets& s = annotSets();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.sets.erase(set) ? 0 : VYXA_ERR_HANDLE;
}

VYX_EXPORT int32_t VyxAnnotAddRect(int32_t set, const RECT* rect, uint32_t colour, int32_t filled) {
  if (!rect) return VYXA_ERR_VALUE;
  AnnotItem item;
  item.rect = *rect;
  item.colour = colour;
  item.filled = filled != 0;
  return addItem(set, std::move(item));
}

VYX_EXPORT int32_t VyxAnnotAddText(int32_t set, int32_t x, int32_t y, const char* text, uint32_t colour) {
  if (!text) return VYXA_ERR_VALUE;
  AnnotItem item;
  item.text = true;
  item.rect = RECT{x, y, x, y};
  item.colour = colour;
  try {
    item.words = text;
  } catch (const std::bad_alloc&) {
    return VYXP_ERR_MEMORY;
  }
  return addItem(set, std::move(item));
}

VYX_EXPORT int32_t VyxAnnotCount(int32_t set) {
  AnnotSets& s = annotSets();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.sets.find(set);
  return it == s.sets.end() ? VYXA_ERR_HANDLE : static_cast<int32_t>(it->second.size());
}

VYX_EXPORT int32_t VyxAnnotCallback(HDC dc, intptr_t item, int32_t, const VyxpOverlayPlace* place) {
  if (!dc || !item || !place || place->scaleXDen == 0 || place->scaleYDen == 0) return VYXA_ERR_VALUE;
  int32_t set = 0;
  // The item is the address of the set's number, not the number itself.
  std::memcpy(&set, reinterpret_cast<const void*>(item), sizeof set);
  if (set == 0) return 0;
  std::vector<AnnotItem> items;
  {
    AnnotSets& s = annotSets();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.sets.find(set);
    if (it == s.sets.end()) return VYXA_ERR_HANDLE;
    try {
      // Drawing works on a copy, so the lock is not held during the drawing calls and a set
      // changed or freed meanwhile does no harm.
      items = it->second;
    } catch (const std::bad_alloc&) {
      return VYXP_ERR_MEMORY;
    }
  }
  for (const AnnotItem& i : items) drawItem(dc, i, *place);
  return 0;
}
