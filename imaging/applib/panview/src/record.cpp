// The pan record: allocation on the local heap, its options by number, and
// its release.
#include <cstring>

#include "pan.h"
#include "win32/memory.h"

// Makes, fills, reads back and destroys the record that describes one pan window. Both tag
// functions turn away a null record and a refused number first, then handle in their own switch
// the options that need a copy, a narrower cell or a side effect. The rest goes to plainOption,
// which finds a cell by number and copies the value in or out. The title is the record's own copy,
// freed when it is replaced or when the record goes.
VYX_EXPORT int32_t VyxPanNew(VyxPan** out) {
  if (!out) return VYXPAN_ERR_MEMORY;
  // Zeroed memory gives a null title, no window and no palette, which VyxPanFree tests before
  // releasing anything.
  auto* pan = static_cast<VyxPan*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, sizeof(VyxPan)));
  *out = pan;
  if (!pan) return VYXPAN_ERR_MEMORY;
  pan->scaleMethod = 1;
  pan->backColour = 0xFFFFFF;
  pan->updatesOn = 1;
  pan->overlayMode = 256;
  return 0;
}

VYX_EXPORT int32_t VyxPanFree(VyxPan* pan) {
  if (!pan) return 0;
  // A window still open would keep the record's address: it is closed
  // without asking first.
  if (pan->window) {
    HWND window = panview::hwndOf(pan->window);
    // The window is detached first: the messages sent while it is destroyed then find no record
    // and go to DefWindowProcA.
    SetWindowLongPtrA(window, 0, 0);
    pan->window = 0;
    DestroyWindow(window);
  }
  if (pan->title) LocalFree(pan->title);
  if (pan->palette && (pan->palette & VYXP_DISPLAY_MASK))
    if (const panview::Runtime* rt = panview::runtime()) rt->paletteRelease(pan->palette);
  LocalFree(pan);
  return 0;
}

namespace {

// The 32-bit cell of an option that stores its value as it is; null for the
// options handled apart and the refused ones.
int32_t* plainCell(VyxPan& p, int32_t option) {
  switch (option) {
    case 2: return reinterpret_cast<int32_t*>(&p.parent);
    case 3: return reinterpret_cast<int32_t*>(&p.view);
    case 4: return &p.pageMemory;
    case 6: return &p.x;
    case 7: return &p.y;
    case 8: return &p.width;
    case 9: return &p.height;
    case 11: return &p.textColour;
    case 12: return &p.backColour;
    case 14: return &p.hMin;
    case 15: return &p.hMax;
    case 16: return &p.vMin;
    case 17: return &p.vMax;
    case 18: return &p.appValue;
    case 20: return reinterpret_cast<int32_t*>(&p.window);
    case 28: return &p.appValue2;
    case 29: return &p.pageIndex;
    case 30: return &p.paletteHandling;
    case 32: return &p.overlayMode;
    case 34: return &p.annotItem;
    default: return nullptr;
  }
}

// The pointer-sized cells.
intptr_t* pointerCell(VyxPan& p, int32_t option) {
  switch (option) {
    case 13: return &p.closeCallback;
    case 23: return &p.fetch;
    case 24: return &p.release;
    case 26: return &p.viewRectOverride;
    default: return nullptr;
  }
}

// Each of the 32 numbers let through has either a case in the tag functions or a cell in one of
// the two tables.
bool refused(int32_t option) { return option < 1 || option > 34 || option == 19 || option == 25; }

// Stores a value into, or reads it from, the cell of an option kept as it
// is (pointer-sized, or 32-bit and read back sign-extended).
void plainOption(VyxPan& pan, int32_t option, intptr_t& value, bool store) {
  // The two tables share no number, so the order of the look-up does not matter; an option found
  // in neither leaves the value untouched.
  if (intptr_t* cell = pointerCell(pan, option)) {
    if (store)
      *cell = value;
    else
      value = *cell;
  } else if (int32_t* plain = plainCell(pan, option)) {
    if (store)
      *plain = static_cast<int32_t>(value);
    else
      value = *plain;
  }
}

}  // namespace

VYX_EXPORT int32_t VyxPanTagSet(VyxPan* pan, int32_t option, intptr_t value) {
  if (!pan) return 0;
  if (refused(option)) return VYXPAN_ERR_OPTION;
  const auto v32 = static_cast<int32_t>(value);
  switch (option) {
    case 1: {
      char* copy = nullptr;
      if (value) {
        const char* text = reinterpret_cast<const char*>(value);
        const size_t n = std::strlen(text) + 1;
        copy = static_cast<char*>(LocalAlloc(LMEM_FIXED, n));
        // The old title is still in place here, so a failed allocation changes nothing. Copying
        // before freeing also lets a caller pass the record's own title.
        if (!copy) return VYXPAN_ERR_MEMORY;
        std::memcpy(copy, text, n);
      }
      if (pan->title) LocalFree(pan->title);
      pan->title = copy;
      return 0;
    }
    case 5:
      pan->pageImage = v32;
      pan->paletteRebuild |= 1;
      return 0;
    case 10:
      pan->scaleMethod = static_cast<int16_t>(value);
      return 0;
    case 21:
      pan->sourceA = v32;
      pan->paletteRebuild |= 1;
      return 0;
    case 22:
      pan->sourceB = v32;
      // Source B also becomes the page index, so a different index (option 29) must be set after
      // this one.
      pan->pageIndex = v32;
      pan->paletteRebuild |= 1;
      return 0;
    case 27:
      if (pan->paletteHandling) {
        const panview::Runtime* rt = panview::runtime();
        if (!rt) return 0;
        if (pan->palette & VYXP_DISPLAY_MASK) rt->paletteRelease(pan->palette);
        pan->palette = 0;
        rt->paletteFromValue(&pan->palette, v32);
      } else {
        pan->palette = v32;
      }
      return 0;
    case 31:
      pan->overlayItem = static_cast<uint16_t>(value);
      return 0;
    case 33:
      // The whole block is copied, so the caller's memory may go afterwards; null keeps the
      // present block.
      if (value) std::memcpy(&pan->overlayBlock, reinterpret_cast<const void*>(value), sizeof pan->overlayBlock);
      return 0;
    default:
      plainOption(*pan, option, value, true);
      return 0;
  }
}

VYX_EXPORT int32_t VyxPanTagGet(VyxPan* pan, int32_t option, intptr_t* out) {
  if (!pan) return 0;
  if (refused(option)) return VYXPAN_ERR_OPTION;
  if (!out) return 0;
  switch (option) {
    case 1: {
      // The title into the caller's buffer.
      const char* title = pan->title ? pan->title : "";
      // The buffer must hold the title and its closing zero; a record without a title gives just
      // the zero.
      std::memcpy(reinterpret_cast<char*>(out), title, std::strlen(title) + 1);
      return 0;
    }
    case 5: *out = pan->pageImage; return 0;
    case 10: *out = pan->scaleMethod; return 0;
    case 21: *out = pan->sourceA; return 0;
    case 22: *out = pan->sourceB; return 0;
    case 27: *out = pan->palette; return 0;
    case 31: *out = pan->overlayItem; return 0;
    case 33:
      // Here out must point to room for the whole block, whatever the size of an intptr_t.
      std::memcpy(out, &pan->overlayBlock, sizeof pan->overlayBlock);
      return 0;
    default:
      plainOption(*pan, option, *out, false);
      return 0;
  }
}
