// Exports of `rtpagemem`: start and stop, pages, views and packed rationals,
// the entries of rendering, readers and palette objects, and the ordinal
// table.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <numeric>

#include "pagemem.h"
#include "qorb/tagnames.h"
#include "win32/module.h"

using namespace pagemem;

namespace {

// Keeps pages as tag values plus appended bytes behind integer handles, and turns them into pixels
// through a view and an optional palette. A page is created, given its tags and data, then closed
// by VyxpPageEnd, after which append refuses more bytes. Handle lookups return a shared pointer,
// so an object in use outlives the freeing of its handle, and the object's own mutex guards its
// contents. Where a page and a palette are both needed, the page is locked first. VyxpStart and
// VyxpStop only balance a count held per thread.
thread_local int32_t t_uses = 0;

// Both setters check this before they touch the map, so tags 0 and 65536 are refused.
bool tagNumber(int32_t tag) { return tag >= 1 && tag <= 0xFFFF; }

// Tags whose change makes a decoded raster stale.
bool formatTag(int32_t tag) {
  // A change to any other tag keeps the decoded raster, so a tag that decoding comes to depend on
  // has to be listed here.
  switch (tag) {
    case TAG_IMAGEWIDTH:
    case TAG_IMAGELENGTH:
    case TAG_BITSPERSAMPLE:
    case TAG_COMPRESSION:
    case TAG_PHOTOMETRICINTERPRETATION:
    case TAG_FILLORDER:
    case TAG_SAMPLESPERPIXEL:
    case TAG_PLANARCONFIGURATION:
    case TAG_T4OPTIONS:
    case TAG_JPEGTABLES: return true;
    default:
      return false;
  }
}

// Counts how often each of the 256 values occurs in a single-sample, 8-bit page of photometric 0
// or 1. The caller must hold the page's lock.
void storeHistogram(Page& page) {
  Raster r;
  // A page that cannot be decoded, or has another format, keeps its tags as they are, and
  // VyxpPageEnd still reports success.
  if (raster(page, r) < 0) return;
  const Format& f = r.format;
  if (f.samples != 1 || f.bits != 8 || (f.photometric != 0 && f.photometric != 1)) return;
  std::vector<int32_t> counts(256, 0);
  const int32_t lines = r.lines();
  for (int32_t y = 0; y < lines; ++y) {
    const uint8_t* p = r.line(y);
    for (int32_t x = 0; x < f.width; ++x) ++counts[p[x]];
  }
  // Written straight into the map because VyxpPageSet and VyxpPageSetArray refuse this tag.
  page.tags[VYXP_TAG_HISTOGRAM] = std::move(counts);
}

// Copies at most count elements, each in the width that belongs to the tag, and returns how many
// were copied. Narrow widths keep the low bits only: 0x12345 goes out as 0x2345 in two bytes.
int32_t readArray(const std::vector<int32_t>& values, int32_t tag, int32_t count, void* buffer) {
  const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(values.size()));
  const int32_t width = VyxpTagElementBytes(tag);
  auto* out = static_cast<uint8_t*>(buffer);
  for (int32_t i = 0; i < n; ++i) {
    if (width == 1) out[i] = static_cast<uint8_t>(values[i]);
    else if (width == 2) {
      uint16_t v = static_cast<uint16_t>(values[i]);
      // memcpy rather than a cast pointer, since the caller's buffer need not be aligned for the
      // element type.
      std::memcpy(out + 2 * i, &v, 2);
    } else {
      std::memcpy(out + 4 * i, &values[i], 4);
    }
  }
  return n;
}

}  // namespace

VYX_EXPORT int32_t VyxpStart() {
  ++t_uses;
  return 0;
}

// The count belongs to the calling thread, so a stop must come from a thread that has started;
// otherwise it gets VYXP_ERR_STATE.
VYX_EXPORT int32_t VyxpStop() {
  if (t_uses == 0) return VYXP_ERR_STATE;
  --t_uses;
  return 0;
}

// ---------------------------------------------------------------------------
// Pages.

namespace {
// The fault armed by VyxpTestFailNext: the operation's ordinal, 0 for none.
std::atomic<int32_t> g_failOrdinal{0};
// Only meaningful once g_failOrdinal has matched.
std::atomic<int32_t> g_failResult{0};
}  // namespace

// Fires once: the exchange clears the armed ordinal in the same step that matches it, so of two
// threads in the same operation only one gets the fault.
bool pagemem::failsNow(int32_t ordinal, int32_t& result) {
  // A failed exchange overwrites its expected value, so it works on a copy of the ordinal.
  int32_t armed = ordinal;
  if (!g_failOrdinal.compare_exchange_strong(armed, 0)) return false;
  result = g_failResult.load();
  return true;
}

VYX_EXPORT void VyxpTestFailNext(int32_t ordinal, int32_t result) {
  // The result is stored before the ordinal, so a thread that sees the ordinal armed also finds
  // its result.
  g_failResult = result;
  // Only the operations that ask failsNow can be armed, and only with a negative result; any other
  // call disarms.
  g_failOrdinal = (ordinal == 10 || ordinal == 14 || ordinal == 19 || ordinal == 22) && result < 0 ? ordinal : 0;
}

// The cell is written only on success, so a failed call leaves the caller's value alone.
VYX_EXPORT int32_t VyxpPageNew(int32_t* cell) {
  if (!cell) return VYXP_ERR_VALUE;
  if (int32_t failure = 0; failsNow(10, failure)) return failure;
  try {
    int32_t handle = add(std::make_shared<Page>());
    if (!handle) return VYXP_ERR_MEMORY;
    *cell = handle;
    return 0;
  } catch (const std::bad_alloc&) {
    return VYXP_ERR_MEMORY;
  }
}

// A positive VYXP_TAG_REFCOUNT counts extra owners: with a value of 2, two calls lower it to 1 and
// 0, and the third removes the page. Without the tag the first call removes it.
VYX_EXPORT int32_t VyxpPageFree(int32_t handle) {
  auto page = get<Page>(handle);
  if (!page) return VYXP_ERR_HANDLE;
  {
    std::lock_guard<std::mutex> guard(page->lock);
    auto it = page->tags.find(VYXP_TAG_REFCOUNT);
    if (it != page->tags.end() && !it->second.empty() && it->second[0] > 0) {
      --it->second[0];
      return 0;
    }
  }
  return remove(handle, Kind::Page) ? 0 : VYXP_ERR_HANDLE;
}

VYX_EXPORT int32_t VyxpPageSet(int32_t handle, int32_t tag, int32_t value) {
  auto page = get<Page>(handle);
  if (!page) return VYXP_ERR_HANDLE;
  if (!tagNumber(tag) || tag == VYXP_TAG_HISTOGRAM) return VYXP_ERR_TAG;
  std::lock_guard<std::mutex> guard(page->lock);
  try {
    // Replaces everything held under the tag, so an array set earlier shrinks to this one value.
    page->tags[tag] = {value};
  } catch (const std::bad_alloc&) {
    return VYXP_ERR_MEMORY;
  }
  if (formatTag(tag)) page->decodedValid = false;
  return 0;
}

// Gives the first element only; VyxpPageGetArray reads the rest.
VYX_EXPORT int32_t VyxpPageGet(int32_t handle, int32_t tag, int32_t* value) {
  auto page = get<Page>(handle);
  if (!page) return VYXP_ERR_HANDLE;
  if (!value) return VYXP_ERR_VALUE;
  std::lock_guard<std::mutex> guard(page->lock);
  auto it = page->tags.find(tag);
  if (it == page->tags.end() || it->second.empty()) return VYXP_ERR_TAG;
  *value = it->second[0];
  return 0;
}

VYX_EXPORT int32_t VyxmPageGet(int32_t handle, int32_t tag, int32_t* value) {
  return VyxpPageGet(handle, tag, value);
}

// Widens each element to 32 bits. One- and two-byte elements are taken as unsigned, so 0xFFFF is
// held as 65535 and not as -1.
VYX_EXPORT int32_t VyxpPageSetArray(int32_t handle, int32_t tag, int32_t count, const void* elements) {
  auto page = get<Page>(handle);
  if (!page) return VYXP_ERR_HANDLE;
  if (!tagNumber(tag) || tag == VYXP_TAG_HISTOGRAM) return VYXP_ERR_TAG;
  if (count < 1 || !elements) return VYXP_ERR_VALUE;
  const int32_t width = VyxpTagElementBytes(tag);
  const auto* in = static_cast<const uint8_t*>(elements);
  try {
    std::vector<int32_t> values(count);
    for (int32_t i = 0; i < count; ++i) {
      if (width == 1) values[i] = in[i];
      else if (width == 2) {
        uint16_t v;
        std::memcpy(&v, in + 2 * i, 2);
        values[i] = v;
      } else {
        std::memcpy(&values[i], in + 4 * i, 4);
      }
    }
    // The elements are converted before the lock is taken, so other users of the page wait only
    // for the move.
    std::lock_guard<std::mutex> guard(page->lock);
    page->tags[tag] = std::move(values);
    if (formatTag(tag)) page->decodedValid = false;
  } catch (const std::bad_alloc&) {
    return VYXP_ERR_MEMORY;
  }
  return 0;
}

VYX_EXPORT int32_t VyxpPageGetArray(int32_t handle, int32_t tag, int32_t count, void* buffer) {
  auto page = get<Page>(handle);
  if (!page) return VYXP_ERR_HANDLE;
  // A count of 0 with no buffer is allowed: it returns 0 when the tag is present and VYXP_ERR_TAG
  // when it is not.
  if (count < 0 || (count > 0 && !buffer)) return VYXP_ERR_VALUE;
  std::lock_guard<std::mutex> guard(page->lock);
  auto it = page->tags.find(tag);
  if (it == page->tags.end()) return VYXP_ERR_TAG;
  return readArray(it->second, tag, count, buffer);
}

VYX_EXPORT int32_t VyxpPageCount(int32_t handle, int32_t tag) {
  auto page = get<Page>(handle);
  if (!page) return VYXP_ERR_HANDLE;
  std::lock_guard<std::mutex> guard(page->lock);
  auto it = page->tags.find(tag);
  if (it == page->tags.end()) return VYXP_ERR_TAG;
  return static_cast<int32_t>(it->second.size());
}

// Walks the tags in ascending order: start with 0, pass each returned tag back in, and stop at
// VYXP_ERR_TAG. The search is strictly above the given tag, which need not exist itself.
VYX_EXPORT int32_t VyxpPageNextTag(int32_t handle, int32_t after) {
  auto page = get<Page>(handle);
  if (!page) return VYXP_ERR_HANDLE;
  std::lock_guard<std::mutex> guard(page->lock);
  auto it = page->tags.upper_bound(after);
  return it == page->tags.end() ? VYXP_ERR_TAG : it->first;
}

namespace pagemem {
// Appends bytes of any length (PageAppend and the huge store of rtpagemem2).
int32_t append(int32_t handle, const void* data, size_t count) {
  auto page = get<Page>(handle);
  if (!page) return VYXP_ERR_HANDLE;
  if (count > 0 && !data) return VYXP_ERR_VALUE;
  std::lock_guard<std::mutex> guard(page->lock);
  if (page->complete) return VYXP_ERR_STATE;
  try {
    // Only the first bytes of an uncompressed page reserve room, since the tags do not tell the
    // size of compressed data. A line is rounded up to whole bytes: 10 pixels of 1 bit take (10 +
    // 7) / 8 = 2 bytes, so 100 lines reserve 200.
    if (page->data.empty() && page->tag(TAG_COMPRESSION, 1) == 1) {
      // Room for the whole page at once when its size is known.
      const size_t line = (static_cast<size_t>(std::max(page->tag(TAG_IMAGEWIDTH, 0), 0)) *
                               page->tag(TAG_BITSPERSAMPLE, 1) * std::max(page->tag(TAG_SAMPLESPERPIXEL, 1), 1) +
                           7) /
                          8;
      const size_t whole = line * static_cast<size_t>(std::max(page->tag(TAG_IMAGELENGTH, 0), 0));
      // The limit of 1 GiB keeps a huge size in the tags from claiming memory before such data
      // arrives; the page can still grow past it.
      if (whole > 0 && whole <= (size_t{1} << 30)) page->data.reserve(whole);
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    page->data.insert(page->data.end(), bytes, bytes + count);
  } catch (const std::bad_alloc&) {
    return VYXP_ERR_MEMORY;
  } catch (const std::length_error&) {
    return VYXP_ERR_MEMORY;
  }
  // The raster was decoded from the shorter data and has to be made again.
  page->decodedValid = false;
  return 0;
}
}  // namespace pagemem

VYX_EXPORT int32_t VyxpPageAppend(int32_t handle, const void* data, int32_t count) {
  if (int32_t failure = 0; failsNow(14, failure)) return failure;
  // Checked before the cast, which would turn -1 into an enormous size.
  if (count < 0) return VYXP_ERR_VALUE;
  return append(handle, data, static_cast<size_t>(count));
}

// The unsigned length allows blocks beyond the 2 GiB that VyxpPageAppend can express.
VYX_EXPORT int32_t VyxpPageStoreHuge(int32_t handle, const void* data, uint32_t length) {
  if (int32_t failure = 0; failsNow(19, failure)) return failure;
  return append(handle, data, length);
}

VYX_EXPORT int32_t VyxpPageEnd(int32_t handle) {
  auto page = get<Page>(handle);
  if (!page) return VYXP_ERR_HANDLE;
  std::lock_guard<std::mutex> guard(page->lock);
  // Set before the histogram is made, so the page stays closed even when that runs out of memory.
  page->complete = true;
  try {
    storeHistogram(*page);
  } catch (const std::bad_alloc&) {
    return VYXP_ERR_MEMORY;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Packed rationals.

VYX_EXPORT int32_t VyxpRational(int32_t numerator, int32_t denominator, int32_t exact) {
  // 64 bits, because negating INT32_MIN would overflow in 32.
  int64_t n = numerator, d = denominator;
  if (d == 0) d = 1;
  if (d < 0) {
    n = -n;
    d = -d;
  }
  if (n < 0) n = 0;
  const bool fits = n <= 0xFFFF && d <= 0xFFFF;
  // Parts that do not fit are reduced even when exact is asked for, as that may make them fit
  // without loss.
  if (!exact || !fits) {
    int64_t g = std::gcd(n, d);
    if (g > 1) {
      n /= g;
      d /= g;
    }
  }
  if (n > 0xFFFF || d > 0xFFFF) {
    // Scales both parts so that the larger becomes 65535, which keeps the ratio nearly the same:
    // 100000/30001 becomes 65535/19661. The denominator is held at 1 or more, since a small one
    // could round to 0.
    const double scale = static_cast<double>(std::max(n, d)) / 65535.0;
    n = static_cast<int64_t>(static_cast<double>(n) / scale + 0.5);
    d = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(d) / scale + 0.5));
    n = std::min<int64_t>(n, 0xFFFF);
    d = std::min<int64_t>(d, 0xFFFF);
  }
  return static_cast<int32_t>(static_cast<uint32_t>(n) | static_cast<uint32_t>(d) << 16);
}

// ---------------------------------------------------------------------------
// Rendering.

namespace {

// Common path of the render exports: resolves the handles, gathers the view's settings and calls
// render with the page locked. A negative return is an error.
int32_t renderEntry(int32_t handle, int32_t view, const RECT* rect, void* buffer, int32_t lineBytes, bool invert,
                    uint32_t paletteMode, bool asStored) {
  auto page = get<Page>(handle);
  if (!page) return VYXP_ERR_HANDLE;
  Adjust adjust;
  // Copies the settings out and lets go of the view's lock before the page is locked.
  int32_t rc = adjustments(view, adjust);
  if (rc < 0) return rc;
  std::shared_ptr<Palette> palette;
  // One word carries both the palette's handle and the mode bits; a handle of 0 means no palette.
  const int32_t paletteHandle = static_cast<int32_t>(paletteMode & VYXP_MODE_HANDLE_MASK);
  if (paletteHandle) {
    palette = get<Palette>(paletteHandle);
    if (!palette) return VYXP_ERR_HANDLE;
  }
  RenderRequest q;
  q.rect = rect;
  q.buffer = static_cast<uint8_t*>(buffer);
  q.lineBytes = lineBytes;
  q.invert = invert;
  q.mode = paletteMode & ~VYXP_MODE_HANDLE_MASK;
  q.bilevelAsStored = asStored;
  // A bare pointer, kept valid by the shared pointer above until render returns.
  q.palette = palette.get();
  // Page before palette, the same order as in VyxpPaletteFeed; turning it round in one of them
  // could deadlock the two.
  std::lock_guard<std::mutex> pageGuard(page->lock);
  std::unique_lock<std::mutex> paletteGuard;
  if (palette) paletteGuard = std::unique_lock<std::mutex>(palette->lock);
  try {
    return render(*page, adjust, q);
  } catch (const std::bad_alloc&) {
    return VYXP_ERR_MEMORY;
  }
}

}  // namespace

VYX_EXPORT int32_t VyxpRender(int32_t page, int32_t view, uint32_t, const RECT* rect, void* buffer,
                              int32_t lineBytes, int32_t invert, uint32_t paletteMode) {
  return renderEntry(page, view, rect, buffer, lineBytes, invert != 0, paletteMode, false);
}

VYX_EXPORT int32_t VyxpRenderBilevel(intptr_t, int32_t page, int32_t view, uint32_t, const RECT* rect, void* buffer,
                                     int32_t lineBytes) {
  return renderEntry(page, view, rect, buffer, lineBytes, false, 0, true);
}

VYX_EXPORT int32_t VyxpRenderBilevelNotes(intptr_t, int32_t page, int32_t view, uint32_t, const RECT* rect,
                                          void* buffer, int32_t lineBytes) {
  return renderEntry(page, view, rect, buffer, lineBytes, false, 0, true);
}

// The sign of stride gives the line order: positive for top-down, negative for bottom-up. The
// buffer is the lowest address of the block in both cases.
VYX_EXPORT int32_t VyxpRenderBand(int32_t page, int32_t view, uint32_t, const RECT* rect, void* buffer,
                                  int32_t stride) {
  // INT32_MIN has no positive counterpart, so it could not be negated below.
  if (!rect || !buffer || stride == 0 || stride == INT32_MIN) return VYXP_ERR_VALUE;
  int32_t onebit = 0;
  // A view without this setting is no error: onebit then stays 0.
  if (view != 0 && VyxpViewGet(view, VYXP_VIEW_ONEBIT, 0, &onebit) == VYXP_ERR_HANDLE) return VYXP_ERR_HANDLE;
  // Gray 4-bit or one bit, both inverted: 0 white in gray, a set bit white.
  const uint32_t mode = onebit == VYXP_ONEBIT_GRAY ? 0x3000000u : 0u;
  const int32_t lineBytes = stride < 0 ? -stride : stride;
  const int32_t lines = renderEntry(page, view, rect, buffer, lineBytes, true, mode, false);
  // Also passes errors on, which are negative.
  if (lines <= 1 || stride > 0) return lines;
  // Bottom-up: the lines rendered top-down are turned over in place.
  auto* bytes = static_cast<uint8_t*>(buffer);
  const size_t n = static_cast<size_t>(lineBytes);
  // Swaps from both ends towards the middle: of 3 lines, 0 and 2 change places and 1 stays.
  for (int32_t a = 0, b = lines - 1; a < b; ++a, --b)
    std::swap_ranges(bytes + static_cast<size_t>(a) * n, bytes + static_cast<size_t>(a + 1) * n,
                     bytes + static_cast<size_t>(b) * n);
  return lines;
}

// ---------------------------------------------------------------------------
// Palette objects.

VYX_EXPORT int32_t VyxpPaletteNew(intptr_t, int32_t* cell) {
  if (!cell) return VYXP_ERR_VALUE;
  try {
    int32_t handle = add(std::make_shared<Palette>());
    if (!handle) return VYXP_ERR_MEMORY;
    *cell = handle;
    return 0;
  } catch (const std::bad_alloc&) {
    return VYXP_ERR_MEMORY;
  }
}

VYX_EXPORT int32_t VyxpPaletteFree(int32_t handle) { return remove(handle, Kind::Palette) ? 0 : VYXP_ERR_HANDLE; }

VYX_EXPORT int32_t VyxpPaletteSetValue(int32_t handle, int32_t key, int32_t value) {
  auto palette = get<Palette>(handle);
  if (!palette) return VYXP_ERR_HANDLE;
  std::lock_guard<std::mutex> guard(palette->lock);
  switch (key) {
    case VYXP_PALETTE_COLOURS:
      if (value < 1 || value > 256) return VYXP_ERR_VALUE;
      palette->colours = value;
      break;
    case VYXP_PALETTE_KEEP:
      if (value < 0 || value > 256) return VYXP_ERR_VALUE;
      palette->keep = value;
      break;
    case VYXP_PALETTE_OPTIMISE:
      if (value != 0 && value != 1) return VYXP_ERR_VALUE;
      palette->optimise = value;
      break;
    default:
      return VYXP_ERR_TAG;
  }
  // An accepted change makes the computed table stale; VyxpPaletteGet answers VYXP_ERR_STATE until
  // it is ready again.
  palette->ready = false;
  return 0;
}

VYX_EXPORT int32_t VyxpPaletteFeed(int32_t handle, int32_t pageHandle) {
  auto page = get<Page>(pageHandle);
  auto palette = get<Palette>(handle);
  if (!page || !palette) return VYXP_ERR_HANDLE;
  std::lock_guard<std::mutex> pageGuard(page->lock);
  std::lock_guard<std::mutex> guard(palette->lock);
  try {
    return feed(*palette, *page);
  } catch (const std::bad_alloc&) {
    return VYXP_ERR_MEMORY;
  }
}

VYX_EXPORT int32_t VyxpPaletteCompute(int32_t handle) {
  auto palette = get<Palette>(handle);
  if (!palette) return VYXP_ERR_HANDLE;
  std::lock_guard<std::mutex> guard(palette->lock);
  try {
    compute(*palette);
  } catch (const std::bad_alloc&) {
    return VYXP_ERR_MEMORY;
  }
  // The table holds three bytes for each entry.
  return static_cast<int32_t>(palette->table.size() / 3);
}

// The caller's table is planar, with count values of one component after another, while the
// palette keeps its entries interleaved. With a count of 2, table[1] goes to given[3]. Only the
// high byte is kept, so 0xABCD becomes 0xAB.
VYX_EXPORT int32_t VyxpPaletteSet(int32_t handle, int32_t count, const uint16_t* table) {
  auto palette = get<Palette>(handle);
  if (!palette) return VYXP_ERR_HANDLE;
  if (count < 1 || count > 256 || !table) return VYXP_ERR_VALUE;
  std::lock_guard<std::mutex> guard(palette->lock);
  palette->given.resize(3 * static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    for (int32_t c = 0; c < 3; ++c) palette->given[3 * i + c] = static_cast<uint8_t>(table[c * count + i] >> 8);
  palette->ready = false;
  return 0;
}

// Returns the number of entries in the palette, which may exceed count, so a count of 0 asks for
// the size alone. Places past the last entry are filled with 0.
VYX_EXPORT int32_t VyxpPaletteGet(int32_t handle, intptr_t, int32_t count, uint16_t* table) {
  auto palette = get<Palette>(handle);
  if (!palette) return VYXP_ERR_HANDLE;
  if (count < 0 || (count > 0 && !table)) return VYXP_ERR_VALUE;
  std::lock_guard<std::mutex> guard(palette->lock);
  if (!palette->ready) return VYXP_ERR_STATE;
  const int32_t entries = static_cast<int32_t>(palette->table.size() / 3);
  for (int32_t i = 0; i < count; ++i)
    for (int32_t c = 0; c < 3; ++c)
      table[c * count + i] = i < entries ? static_cast<uint16_t>(palette->table[3 * i + c] * 257) : 0;
  return entries;
}

// Each row of the definition list becomes an ordinal with its export name, and the entry with a
// null name ends the table. The extern matters: a plain const at this level would be invisible to
// other modules.
extern "C" VYX_ORDINAL_TABLE_ATTRIBUTES const VyxOrdinalEntry VyxOrdinalTable[] = {
#define VYXP_OP(ord, name, ret, params, args) {ord, "Vyxp" #name},
#include "qorb/rtpagemem.def"
#undef VYXP_OP
    {0, nullptr}};
