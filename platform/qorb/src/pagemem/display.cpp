// Display palettes of windows: small numbers (bits 8 to 15 of a display
// palette value) that name a palette object held for a window, with the
// window system's palette made from it when the window realises it.
#include <array>
#include <mutex>
#include <new>
#include <vector>

#include "pagemem.h"
#include "win32/ui/gdi.h"
#include "win32/ui/user.h"

namespace {

struct DisplaySlot {
  int32_t object = 0;        // the palette object; 0: the slot is free
  HPALETTE system = nullptr; // made on first realisation
};

struct DisplayTable {
  std::mutex lock;
  std::array<DisplaySlot, VYXP_DISPLAY_SLOTS + 1> slots{};  // slot 0 unused
};

DisplayTable& displayTable() {
  static DisplayTable table;
  return table;
}

int32_t slotOf(int32_t value) { return (value & VYXP_DISPLAY_MASK) >> 8; }

// Holds a palette object in a free slot; 0 when none is free.
int32_t holdObject(int32_t object) {
  DisplayTable& t = displayTable();
  std::lock_guard<std::mutex> guard(t.lock);
  for (int32_t slot = 1; slot <= VYXP_DISPLAY_SLOTS; ++slot)
    if (t.slots[static_cast<size_t>(slot)].object == 0) {
      t.slots[static_cast<size_t>(slot)] = DisplaySlot{object, nullptr};
      return slot;
    }
  return 0;
}

// A palette object fed by `fill` and computed, held in a slot: the display
// value into the cell.
template <typename Fill>
int32_t makeDisplay(Fill fill, int32_t flags, int32_t* cell) {
  int32_t object = 0;
  int32_t rc = VyxpPaletteNew(0, &object);
  if (rc < 0) return rc;
  rc = fill(object);
  if (rc >= 0) rc = VyxpPaletteCompute(object);
  const int32_t slot = rc < 0 ? 0 : holdObject(object);
  if (rc < 0 || slot == 0) {
    VyxpPaletteFree(object);
    return rc < 0 ? rc : VYXP_ERR_MEMORY;
  }
  *cell = slot << 8 | (flags & 0xFF);
  return 0;
}

// The held object of a value (0 when the slot is free or the value names
// none).
int32_t heldObject(int32_t value) {
  const int32_t slot = slotOf(value);
  if (slot < 1 || slot > VYXP_DISPLAY_SLOTS) return 0;
  DisplayTable& t = displayTable();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.slots[static_cast<size_t>(slot)].object;
}

// The window system's palette of a held slot, made on first use.
HPALETTE systemPalette(int32_t slot) {
  DisplayTable& t = displayTable();
  int32_t object = 0;
  {
    std::lock_guard<std::mutex> guard(t.lock);
    const DisplaySlot& s = t.slots[static_cast<size_t>(slot)];
    if (s.system) return s.system;
    object = s.object;
  }
  std::vector<uint16_t> table(3 * 256);
  const int32_t entries = VyxpPaletteGet(object, 0, 256, table.data());
  if (entries <= 0) return nullptr;
  std::vector<uint8_t> bytes(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * static_cast<size_t>(entries));
  auto* log = reinterpret_cast<LOGPALETTE*>(bytes.data());
  log->palVersion = 0x300;
  log->palNumEntries = static_cast<WORD>(entries);
  for (int32_t i = 0; i < entries; ++i)
    log->palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(table[static_cast<size_t>(i)] >> 8),
                                       static_cast<BYTE>(table[static_cast<size_t>(256 + i)] >> 8),
                                       static_cast<BYTE>(table[static_cast<size_t>(512 + i)] >> 8), 0};
  HPALETTE made = CreatePalette(log);
  std::lock_guard<std::mutex> guard(t.lock);
  DisplaySlot& s = t.slots[static_cast<size_t>(slot)];
  if (s.object != object || s.system) {
    // Released or made meanwhile by another thread.
    if (made) DeleteObject(made);
    return s.object == object ? s.system : nullptr;
  }
  s.system = made;
  return made;
}

int32_t realise(HWND window, int32_t value, int32_t* changed, BOOL background) {
  if (!changed) return VYXP_ERR_VALUE;
  *changed = 0;
  const int32_t slot = slotOf(value);
  if (slot == 0) return 0;
  if (slot == VYXP_DISPLAY_PARENT >> 8) {
    *changed = 1;
    return 0;
  }
  if (heldObject(value) == 0) return VYXP_ERR_HANDLE;
  HPALETTE palette = systemPalette(slot);
  if (!palette) return VYXP_ERR_STATE;
  HDC dc = GetDC(window);
  if (!dc) return VYXP_ERR_VALUE;
  HPALETTE old = SelectPalette(dc, palette, background);
  const UINT realised = RealizePalette(dc);
  SelectPalette(dc, old, TRUE);
  ReleaseDC(window, dc);
  if (realised == static_cast<UINT>(-1)) return VYXP_ERR_STATE;
  *changed = realised > 0 ? 1 : 0;
  return 0;
}

}  // namespace

VYX_EXPORT int32_t VyxpPaletteForPage(HWND, int32_t page, int32_t, int32_t* cell) {
  if (!cell) return VYXP_ERR_VALUE;
  try {
    return makeDisplay(
        [page](int32_t object) {
          int32_t rc = VyxpPaletteSetValue(object, VYXP_PALETTE_OPTIMISE, 1);
          return rc < 0 ? rc : VyxpPaletteFeed(object, page);
        },
        0, cell);
  } catch (const std::bad_alloc&) {
    return VYXP_ERR_MEMORY;
  }
}

VYX_EXPORT int32_t VyxpPaletteFromValue(int32_t* cell, int32_t value) {
  if (!cell) return VYXP_ERR_VALUE;
  const int32_t slot = slotOf(value);
  if (slot == 0 || slot == VYXP_DISPLAY_PARENT >> 8) {
    *cell = value;
    return 0;
  }
  const int32_t source = heldObject(value);
  if (source == 0) return VYXP_ERR_HANDLE;
  std::vector<uint16_t> table(3 * 256);
  const int32_t entries = VyxpPaletteGet(source, 0, 256, table.data());
  if (entries <= 0) return entries < 0 ? entries : VYXP_ERR_STATE;
  // PaletteGet laid out 256 of each colour; PaletteSet takes `entries`.
  std::vector<uint16_t> given(3 * static_cast<size_t>(entries));
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t i = 0; i < entries; ++i)
      given[static_cast<size_t>(c * entries + i)] = table[static_cast<size_t>(c * 256 + i)];
  try {
    return makeDisplay([&](int32_t object) { return VyxpPaletteSet(object, entries, given.data()); }, value, cell);
  } catch (const std::bad_alloc&) {
    return VYXP_ERR_MEMORY;
  }
}

VYX_EXPORT int32_t VyxpPaletteRealiseQuery(HWND window, int32_t value, int32_t* changed) {
  return realise(window, value, changed, FALSE);
}

VYX_EXPORT int32_t VyxpPaletteRealiseChange(HWND window, int32_t value, int32_t* changed) {
  return realise(window, value, changed, TRUE);
}

VYX_EXPORT int32_t VyxpPaletteRelease(int32_t value) {
  const int32_t slot = slotOf(value);
  if (slot == 0 || slot == VYXP_DISPLAY_PARENT >> 8) return 0;
  if (slot > VYXP_DISPLAY_SLOTS) return VYXP_ERR_HANDLE;
  DisplaySlot freed;
  {
    DisplayTable& t = displayTable();
    std::lock_guard<std::mutex> guard(t.lock);
    freed = t.slots[static_cast<size_t>(slot)];
    if (freed.object == 0) return VYXP_ERR_HANDLE;
    t.slots[static_cast<size_t>(slot)] = DisplaySlot{};
  }
  if (freed.system) DeleteObject(freed.system);
  return VyxpPaletteFree(freed.object);
}
