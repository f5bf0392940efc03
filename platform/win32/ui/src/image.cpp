// Icons, cursors and bitmaps from a module's resources as the resource
// compiler stores them (RT_BITMAP: a DIB without its file header; RT_ICON and
// RT_CURSOR images named by RT_GROUP_ICON / RT_GROUP_CURSOR directories), or
// from files; copies of images; drawing icons.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <tuple>

#include "gdiobj.h"
#include "internal.h"
#include "win32/errors.h"
#include "win32/resource.h"

namespace win32::ui {

namespace {

// Returns a pointer straight into the module's resource data, so callers read from it and never
// free it. size is written only on success, and null means the resource was not found or could not
// be loaded.
const uint8_t* resourceBytes(HINSTANCE instance, LPCSTR name, LPCSTR type, size_t* size) {
  HRSRC found = FindResourceA(instance, name, type);
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(instance, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return nullptr;
  *size = SizeofResource(instance, found);
  return static_cast<const uint8_t*>(data);
}

// Reads a little-endian word byte by byte, so p needs no alignment: bytes 20 01 (hex) give 0x0120,
// which is 288.
uint16_t word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Takes ownership of the image and the GDI lock. The lock is recursive, so a caller that already
// holds it may call this too.
HICON addIcon(std::shared_ptr<IconData> icon) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  GdiObject o;
  o.kind = GdiKind::Icon;
  o.icon = std::move(icon);
  return reinterpret_cast<HICON>(gdiAdd(std::move(o)));
}

// Nearest-neighbour scaling.
Pixels scaled(const Pixels& p, int w, int h) {
  // An unchanged size, or a zero or negative side, gives back a plain copy. This also keeps the
  // divisions below away from zero.
  if ((w == p.w && h == p.h) || w <= 0 || h <= 0 || !p.w || !p.h) return p;
  Pixels out;
  out.resize(w, h);
  // Each target pixel takes the source pixel at x * p.w / w, rounded down: going from 4 columns to
  // 2 reads columns 0 and 2, and from 2 to 4 reads 0, 0, 1, 1. Since x < w, the result stays below
  // p.w. The product is 64-bit so that large sides do not overflow.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out.at(x, y) = p.at(static_cast<int>(static_cast<int64_t>(x) * p.w / w),
                          static_cast<int>(static_cast<int64_t>(y) * p.h / h));
  return out;
}

// A packed DIB's header, colour table and bits, checked against its size.
bool packedDib(const uint8_t* data, size_t size, const BITMAPINFO** info, const uint8_t** bits, size_t* bitsSize) {
  if (size < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER h;
  // Copied out because data may start at an address not aligned for the structure.
  std::memcpy(&h, data, sizeof h);
  // A negative height is let through, as it marks a top-down DIB; the sizes below use its absolute
  // value.
  if (h.biSize < sizeof h || h.biSize > size || h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > 65535 ||
      std::abs(h.biHeight) > 65535)
    return false;
  // With BI_BITFIELDS three 4-byte colour masks follow the header in place of a colour table;
  // otherwise each table entry takes 4 bytes, so 16 colours take 64.
  size_t table = h.biCompression == BI_BITFIELDS ? 12 : static_cast<size_t>(colorTableEntries(h)) * 4;
  size_t offset = h.biSize + table;
  // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, which round up to 32 bytes, so
  // 5 rows need 160.
  size_t need = static_cast<size_t>(dibStride(h.biWidth, h.biBitCount)) * static_cast<size_t>(std::abs(h.biHeight));
  // offset is compared first, so that size - offset cannot wrap around. Bytes beyond need are
  // allowed and counted in bitsSize, which is how iconFromImage finds the mask after the colour
  // image.
  if (offset > size || size - offset < need) return false;
  *info = reinterpret_cast<const BITMAPINFO*>(data);
  *bits = data + offset;
  *bitsSize = size - offset;
  return true;
}

}  // namespace

// An icon or cursor image as resources keep it: a cursor starts with its hot
// spot; then a BITMAPINFOHEADER whose height counts the image and its mask,
// the colour table, the image and the 1-bit mask.
HICON iconFromImage(const uint8_t* data, size_t size, bool cursor, int width, int height) {
  size_t at = cursor ? 4 : 0;
  if (size < at + sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // A private copy without the hot spot, because the header's height is rewritten below and the
  // caller's data must stay as it is.
  std::vector<uint8_t> copy(data + at, data + size);
  BITMAPINFOHEADER h;
  std::memcpy(&h, copy.data(), sizeof h);
  // A 32 x 32 icon is stored with a height of 64, which gives ih = 32.
  int w = h.biWidth, fullH = std::abs(h.biHeight), ih = fullH / 2;
  if (w <= 0 || ih <= 0) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // The colour image: the header with half the height.
  BITMAPINFOHEADER ch = h;
  // With the halved height, packedDib demands only the colour rows and decodeDib stops before the
  // mask.
  ch.biHeight = ih;
  std::memcpy(copy.data(), &ch, sizeof ch);
  const BITMAPINFO* info = nullptr;
  const uint8_t* bits = nullptr;
  size_t bitsSize = 0;
  auto icon = std::make_shared<IconData>();
  if (!packedDib(copy.data(), copy.size(), &info, &bits, &bitsSize) || !decodeDib(info, bits, &icon->color)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  size_t colorBytes = static_cast<size_t>(dibStride(w, h.biBitCount)) * static_cast<size_t>(ih);
  size_t maskStride = static_cast<size_t>(dibStride(w, 1));
  // The mask follows the colour rows directly. For 32 x 32 at 4 bits, the colour rows take 16 * 32
  // = 512 bytes, and the mask rows after them 4 * 32 = 128.
  const uint8_t* mask = bits + colorBytes;
  // When the data ends before a full mask, no mask bit is read and the whole icon counts as
  // opaque.
  bool haveMask = bitsSize >= colorBytes + maskStride * static_cast<size_t>(ih);
  icon->mask.resize(w, ih);
  for (int y = 0; y < ih; ++y)
    for (int x = 0; x < w; ++x) {
      // Mask rows are stored from the bottom, so y = 0 reads row ih - 1. The leftmost pixel of a
      // byte is its highest bit.
      bool through = haveMask && (mask[static_cast<size_t>(ih - 1 - y) * maskStride + static_cast<size_t>(x / 8)] &
                                  (0x80 >> (x % 8)));
      icon->mask.at(x, y) = through ? 0xFFFFFF : 0;
    }
  // One non-zero alpha byte is enough to choose blending. An image whose alpha bytes are all 0
  // would blend to nothing, so it keeps alpha false and is drawn through its mask.
  if (h.biBitCount == 32)
    for (uint32_t p : icon->color.px)
      if (p >> 24) icon->alpha = true;
  icon->cursor = cursor;
  if (cursor) {
    // Read from data, since copy starts after these 4 bytes.
    icon->hotspot.x = word(data);
    icon->hotspot.y = word(data + 2);
  }
  if (!sizeFits(width, height)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Scaling needs both sides to be given; if either is 0 the image keeps its stored size.
  if (width > 0 && height > 0 && (width != w || height != ih)) {
    icon->color = scaled(icon->color, width, height);
    icon->mask = scaled(icon->mask, width, height);
  }
  return addIcon(std::move(icon));
}

// Works in two steps: the group directory is searched for the best entry, and the id in that entry
// then names the resource that holds the image itself.
HICON loadIconResource(HINSTANCE instance, LPCSTR name, bool cursor, int cx, int cy) {
  size_t size = 0;
  const uint8_t* group = resourceBytes(instance, name, cursor ? RT_GROUP_CURSOR : RT_GROUP_ICON, &size);
  if (!group) return nullptr;
  // The second word of the directory is its type, 1 for icons and 2 for cursors.
  if (size < 6 || word(group + 2) != (cursor ? 2 : 1)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  size_t count = word(group + 4);
  // The directory is a 6-byte header and 14 bytes per entry. Checking the whole length here lets
  // the loop read each entry without further tests.
  if (size < 6 + 14 * count || count == 0) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // The entry nearest the wanted size, then the deepest colour.
  size_t best = 0;
  long bestScore = -1;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = group + 6 + 14 * i;
    int w, h, bits = word(e + 6);
    if (cursor) {
      w = word(e);
      // A cursor entry's height counts the image and its mask together, so it is halved.
      h = word(e + 2) / 2;
    } else {
      // Icon sides are single bytes, in which 0 stands for 256.
      w = e[0] ? e[0] : 256;
      h = e[1] ? e[1] : 256;
    }
    // One pixel of size difference costs 1000 points, more than any usual colour depth can add.
    // For a wanted 32 x 32, an entry of that size with 8 bits scores 1000008 and one with 4 bits
    // 1000004, while 48 x 48 with 32 bits scores only 968032.
    long score = 1000000L - 1000L * (std::labs(static_cast<long>(w - cx)) + std::labs(static_cast<long>(h - cy))) + bits;
    // The strict comparison keeps the earlier entry on a tie.
    if (score > bestScore) {
      bestScore = score;
      best = i;
    }
  }
  // The last word of an entry is the integer name of its RT_ICON or RT_CURSOR resource.
  int id = word(group + 6 + 14 * best + 12);
  size_t imageSize = 0;
  const uint8_t* image = resourceBytes(instance, MAKEINTRESOURCEA(id), cursor ? RT_CURSOR : RT_ICON, &imageSize);
  if (!image) return nullptr;
  return iconFromImage(image, imageSize, cursor, cx, cy);
}

void markShared(HICON icon);

// LoadIcon and LoadCursor share one handle per module and name; the handle
// lives as long as the process (DestroyIcon leaves a shared one alone).
HICON sharedIconResource(HINSTANCE instance, LPCSTR name, bool cursor) {
  // Allocated once and never freed, so both remain usable while static objects are destroyed at
  // process exit.
  static std::mutex* m = new std::mutex;
  static auto* shared = new std::map<std::tuple<HINSTANCE, std::string, bool>, HICON>;
  // An integer name such as 101 becomes the key "#101". Text names are upper-cased below, so that
  // names differing only in case share one handle.
  std::string key = IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name)) : name;
  if (!IS_INTRESOURCE(name))
    for (auto& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  {
    // The mutex covers only the lookup and is released while the icon loads, so two threads may
    // load the same name at once; the emplace below settles which handle is used.
    std::lock_guard<std::mutex> g(*m);
    auto it = shared->find({instance, key, cursor});
    if (it != shared->end()) return it->second;
  }
  int size = GetSystemMetrics(cursor ? SM_CXCURSOR : SM_CXICON);
  HICON icon = loadIconResource(instance, name, cursor, size, size);
  // A failure is not remembered, so a later call tries again.
  if (!icon) return nullptr;
  // Marked before it enters the map, so no other caller can get a handle that DestroyIcon would
  // still remove.
  markShared(icon);
  std::lock_guard<std::mutex> g(*m);
  // emplace does not replace an existing entry: if another thread was first, its handle is
  // returned and every caller sees the same one.
  auto [it, fresh] = shared->emplace(std::make_tuple(instance, key, cursor), icon);
  return it->second;
}

}  // namespace win32::ui

using namespace win32::ui;

// ---- icons and cursors ----

HICON CreateIconRecord(int width, int height) {
  if (!sizeFits(width, height)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto icon = std::make_shared<IconData>();
  icon->color.resize(width, height);
  // resize fills with white. Clearing the colours to 0 while the mask stays white makes the new
  // icon fully transparent: ANDing with white and XORing with 0 leaves the screen unchanged.
  std::fill(icon->color.px.begin(), icon->color.px.end(), 0u);
  icon->mask.resize(width, height);
  return addIcon(std::move(icon));
}

HICON CreateIconIndirect(const ICONINFO* info) {
  // The mask is required even for a colour icon; hbmColor may be null, which selects the
  // monochrome layout below.
  if (!info || !info->hbmMask) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto icon = std::make_shared<IconData>();
  {
    // Held while the pixels are copied, so neither bitmap can change or go away meanwhile. The
    // icon keeps copies, and the bitmaps stay the caller's.
    std::lock_guard<std::recursive_mutex> g(gdiLock());
    BitmapData* mask = bitmapOf(info->hbmMask);
    BitmapData* color = info->hbmColor ? bitmapOf(info->hbmColor) : nullptr;
    if (!mask) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (color) {
      icon->color = color->pix;
      icon->mask = mask->pix;
      // Only a 32-bit DIB section can carry alpha set by the caller; drawing leaves that byte 0.
      if (color->dib && color->bih.biBitCount == 32)
        for (uint32_t p : icon->color.px)
          if (p >> 24) icon->alpha = true;
    } else {
      // A monochrome icon: the mask's upper half is the AND mask, its lower
      // half the XOR image.
      int h = mask->pix.h / 2;
      // A 32 x 64 mask gives a 32 x 32 icon, whose colour row 0 is row 32 of the mask bitmap.
      icon->mask.resize(mask->pix.w, h);
      icon->color.resize(mask->pix.w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < mask->pix.w; ++x) {
          icon->mask.at(x, y) = mask->pix.at(x, y);
          icon->color.at(x, y) = mask->pix.at(x, y + h);
        }
    }
  }
  icon->cursor = !info->fIcon;
  icon->hotspot = POINT{static_cast<LONG>(info->xHotspot), static_cast<LONG>(info->yHotspot)};
  return addIcon(std::move(icon));
}

HCURSOR CreateCursor(HINSTANCE, int hotX, int hotY, int width, int height, const void* andMask, const void* xorMask) {
  if (width <= 0 || height <= 0 || !sizeFits(width, height) || !andMask || !xorMask) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Monochrome planes, rows from the top padded to 16 bits.
  int stride = ((width + 15) / 16) * 2;
  auto icon = std::make_shared<IconData>();
  icon->color.resize(width, height);
  icon->mask.resize(width, height);
  const uint8_t* a = static_cast<const uint8_t*>(andMask);
  const uint8_t* x = static_cast<const uint8_t*>(xorMask);
  for (int y = 0; y < height; ++y)
    for (int i = 0; i < width; ++i) {
      // For a width of 20 the stride is 4 bytes, so pixel 17 of row 1 is in byte 1 * 4 + 2 = 6,
      // under bit 0x80 >> 1 = 0x40.
      size_t at = static_cast<size_t>(y * stride + i / 8);
      int bit = 0x80 >> (i % 8);
      // The two planes combine when drawn: AND 0 gives black or white from the XOR bit, AND 1 with
      // XOR 0 keeps the screen, and AND 1 with XOR 1 inverts it.
      icon->mask.at(i, y) = (a[at] & bit) ? 0xFFFFFF : 0;
      icon->color.at(i, y) = (x[at] & bit) ? 0xFFFFFF : 0;
    }
  icon->cursor = true;
  icon->hotspot = POINT{hotX, hotY};
  return addIcon(std::move(icon));
}

BOOL GetIconInfo(HICON icon, PICONINFO info) {
  if (!info) return FALSE;
  // Filled under the lock and used after it is released, so the new bitmaps are built from copies
  // that no other thread can alter.
  Pixels color, mask;
  bool cursor;
  POINT hot;
  {
    std::lock_guard<std::recursive_mutex> g(gdiLock());
    IconData* i = iconOf(icon);
    if (!i) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    color = i->color;
    mask = i->mask;
    cursor = i->cursor;
    hot = i->hotspot;
  }
  info->fIcon = cursor ? FALSE : TRUE;
  // An icon's hot spot is its centre.
  info->xHotspot = static_cast<DWORD>(cursor ? hot.x : color.w / 2);
  info->yHotspot = static_cast<DWORD>(cursor ? hot.y : color.h / 2);
  // Each successful call creates two new bitmaps, which the caller owns and must delete.
  info->hbmMask = newBitmap(std::move(mask), 1);
  info->hbmColor = newBitmap(std::move(color), 32);
  return TRUE;
}

HICON CopyIcon(HICON icon) {
  std::shared_ptr<IconData> copy;
  {
    std::lock_guard<std::recursive_mutex> g(gdiLock());
    IconData* i = iconOf(icon);
    if (!i) return nullptr;
    // Copies the pixels too, so later changes to either icon do not reach the other. The new
    // object is not marked as stock, so a copy of a shared icon can be destroyed.
    copy = std::make_shared<IconData>(*i);
  }
  return addIcon(std::move(copy));
}

BOOL DestroyIcon(HICON icon) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  // Lookup, kind check and removal happen under one lock, so the handle cannot change its meaning
  // between them.
  GdiObject* o = gdiLookup(icon);
  if (!o || o->kind != GdiKind::Icon) return FALSE;
  if (!o->stock) gdiRemove(icon);  // shared and system icons stay
  return TRUE;
}

BOOL DestroyCursor(HCURSOR cursor) { return DestroyIcon(cursor); }

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH flicker, UINT flags) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  IconData* i = iconOf(icon);
  DCData* d = dcOf(dc);
  Surface s;
  if (!i || !d || !surfaceOf(dc, &s)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (flags == 0) flags = DI_NORMAL;
  // A zero side means the system icon size with DI_DEFAULTSIZE, and otherwise the icon's own side.
  // Width and height are settled separately.
  if (width == 0) width = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : i->color.w;
  if (height == 0) height = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : i->color.h;
  if (width < 0 || height < 0 || !sizeFits(width, height)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Pixels color = scaled(i->color, width, height), mask = scaled(i->mask, width, height);
  // From here on positions are in picture coordinates, as s.clip is.
  int ox = x + s.ox, oy = y + s.oy;
  if (flicker) {
    // Drawn over the brush, as into an off-screen picture.
    RECT r{ox, oy, ox + width, oy + height};
    uint32_t c = 0;
    // A null brush, or a handle that is not a brush, leaves the fill colour black.
    GdiObject* b = gdiLookup(flicker);
    if (b && b->kind == GdiKind::Brush && b->color != CLR_INVALID) c = rgbOf(b->color);
    fillSurface(s, r, c);
  }
  // The clip rectangles do not overlap, so each pixel is visited at most once. That matters
  // because a second XOR would undo the first.
  for (const RECT& clip : s.clip)
    for (int py = std::max<int>(clip.top, oy); py < std::min<int>(clip.bottom, oy + height); ++py)
      for (int px = std::max<int>(clip.left, ox); px < std::min<int>(clip.right, ox + width); ++px) {
        // Skips positions outside the picture, which would index beyond its pixels.
        if (px < 0 || py < 0 || px >= s.pix->w || py >= s.pix->h) continue;
        uint32_t& dst = s.pix->at(px, py);
        // cp keeps its top byte because the blend reads alpha from it; mp drops it so that the AND
        // works on colour alone.
        uint32_t cp = color.at(px - ox, py - oy), mp = mask.at(px - ox, py - oy) & 0xFFFFFF;
        // Blending needs both the image and the mask flag. With only one of them, the plain mask
        // and image steps below apply even to an icon with alpha.
        if (i->alpha && (flags & DI_IMAGE) && (flags & DI_MASK)) {
          uint32_t a = cp >> 24, out = 0;
          for (int k = 0; k < 24; k += 8) {
            uint32_t sc = (cp >> k) & 0xFF, dc2 = (dst >> k) & 0xFF;
            // The source is not premultiplied, and adding 127 rounds to nearest: source 200, alpha
            // 128 over 100 gives (25600 + 12700 + 127) / 255 = 150. Alpha 255 gives exactly the
            // source and alpha 0 exactly the destination.
            out |= ((sc * a + dc2 * (255 - a) + 127) / 255) << k;
          }
          dst = out;
          continue;
        }
        uint32_t v = dst & 0xFFFFFF;
        // The mask is applied before the image: black clears the pixel so that the XOR sets the
        // icon's colour, and white keeps the screen for the XOR to act on. With DI_IMAGE alone the
        // colour simply overwrites.
        if (flags & DI_MASK) v &= mp;
        if (flags & DI_IMAGE) v = (flags & DI_MASK) ? (v ^ (cp & 0xFFFFFF)) : (cp & 0xFFFFFF);
        dst = v;
      }
  // Must come after the last pixel is written, since a DIB section's own bits are brought up to
  // date after drawing.
  surfaceDone(s);
  return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) { return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL); }

// ---- bitmaps from resources and files ----

namespace {

// A bitmap from a packed DIB, with the colour-table changes of LoadImage.
HBITMAP bitmapFromDib(const uint8_t* data, size_t size, int cx, int cy, UINT flags) {
  const BITMAPINFO* info = nullptr;
  const uint8_t* bits = nullptr;
  size_t bitsSize = 0;
  if (!packedDib(data, size, &info, &bits, &bitsSize)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // Header and colour table are copied because entries may be recoloured below, and the source may
  // be the module's resource. The pixel bits are still read from the original data.
  std::vector<uint8_t> header(reinterpret_cast<const uint8_t*>(info), bits);
  BITMAPINFOHEADER h;
  std::memcpy(&h, header.data(), sizeof h);
  int entries = colorTableEntries(h);
  // Applies only to uncompressed images with a colour table.
  if (entries && h.biCompression == BI_RGB && (flags & (LR_LOADTRANSPARENT | LR_LOADMAP3DCOLORS))) {
    RGBQUAD* table = reinterpret_cast<RGBQUAD*>(header.data() + h.biSize);
    auto quad = [](COLORREF c) {
      return RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
    };
    // The entry of the first pixel of the bits (the bottom-left one of a
    // bottom-up DIB) becomes the window colour, or the face colour with
    // LR_LOADMAP3DCOLORS.
    int first = -1;
    if (flags & LR_LOADTRANSPARENT) {
      int b = h.biBitCount;
      // The first pixel sits in the high bits of the first byte: 0x7A means index 7 at 4 bits and
      // index 0 at 1 bit.
      first = b == 8 ? bits[0] : b == 4 ? (bits[0] >> 4) : (bits[0] >> 7);
    }
    if (flags & LR_LOADMAP3DCOLORS) {
      for (int i = 0; i < entries; ++i) {
        RGBQUAD& q = table[i];
        // Only exact greys are mapped; entries whose three components differ keep their colour.
        if (q.rgbRed != q.rgbGreen || q.rgbGreen != q.rgbBlue) continue;
        if (q.rgbRed == 128) q = quad(GetSysColor(COLOR_3DSHADOW));
        else if (q.rgbRed == 192) q = quad(GetSysColor(COLOR_3DFACE));
        else if (q.rgbRed == 223) q = quad(GetSysColor(COLOR_3DLIGHT));
      }
    }
    // The index comes from the pixel data and may lie beyond a short table, so it is checked. This
    // runs after the grey mapping, so it decides the entry's final colour.
    if (first >= 0 && first < entries)
      table[first] = quad(GetSysColor((flags & LR_LOADMAP3DCOLORS) ? COLOR_3DFACE : COLOR_WINDOW));
  }
  const BITMAPINFO* fixed = reinterpret_cast<const BITMAPINFO*>(header.data());
  Pixels p;
  std::vector<RGBQUAD> colors;
  if (!decodeDib(fixed, bits, &p, &colors)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // Each side falls back on its own: a 32 x 32 image with cx = 64 and cy = 0 becomes 64 x 32.
  int w = cx > 0 ? cx : p.w, ht = cy > 0 ? cy : p.h;
  if (!sizeFits(w, ht)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bool resized = w != p.w || ht != p.h;
  if (resized) p = scaled(p, w, ht);
  // Tested first, so LR_MONOCHROME wins over LR_CREATEDIBSECTION when both are given.
  if (flags & LR_MONOCHROME) return newBitmap(std::move(p), 1);
  if (flags & LR_CREATEDIBSECTION) {
    // A DIB section of the image's own depth (palette images keep their table).
    BITMAPINFOHEADER dh = h;
    dh.biWidth = w;
    dh.biHeight = ht;
    dh.biCompression = BI_RGB;
    dh.biClrUsed = 0;
    // 16-bit and bit-field images become 24-bit, a layout that needs no colour masks, so null
    // masks can be passed below.
    if (dh.biBitCount == 16 || h.biCompression == BI_BITFIELDS) dh.biBitCount = 24;
    if (dh.biBitCount <= 8) {
      // biClrUsed = 0 means a full table, so the table is brought to that length: 16 entries at 4
      // bits, 256 at 8.
      colors.resize(static_cast<size_t>(1) << dh.biBitCount);
    } else {
      colors.clear();
    }
    void* out = nullptr;
    HBITMAP bmp = newDibSection(dh, colors, nullptr, &out);
    std::lock_guard<std::recursive_mutex> g(gdiLock());
    // The order matters. bitmapOf imports the section's still zeroed bits into pix, so it must
    // come before pix is replaced, and exportDib must come after, to write the new pixels into the
    // bits.
    BitmapData* b = bitmapOf(bmp);
    b->pix = std::move(p);
    exportDib(*b);
    return bmp;
  }
  return newBitmap(std::move(p), 32);
}

// A file that cannot be opened and an empty one both give an empty vector, which LoadImageA
// reports as not found.
std::vector<uint8_t> readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if ((flags & LR_DEFAULTSIZE) && type != IMAGE_BITMAP) {
    if (!cx) cx = GetSystemMetrics(type == IMAGE_CURSOR ? SM_CXCURSOR : SM_CXICON);
    if (!cy) cy = GetSystemMetrics(type == IMAGE_CURSOR ? SM_CYCURSOR : SM_CYICON);
  }
  if (flags & LR_LOADFROMFILE) {
    std::vector<uint8_t> file = readFile(name);
    if (file.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    if (type == IMAGE_BITMAP) {
      if (file.size() < 14 || file[0] != 'B' || file[1] != 'M') {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
      }
      // Past the 14-byte file header the content is a packed DIB, the same form as an RT_BITMAP
      // resource.
      return bitmapFromDib(file.data() + 14, file.size() - 14, cx, cy, flags);
    }
    // An .ico or .cur file: its first image.
    if (file.size() < 22) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    bool cursor = type == IMAGE_CURSOR;
    uint32_t size, offset;
    // The first 16-byte directory entry starts at byte 6; its image size is at 14 and its file
    // offset at 18.
    std::memcpy(&size, &file[14], 4);
    std::memcpy(&offset, &file[18], 4);
    // Testing offset first keeps the subtraction from wrapping, so a huge size cannot pass.
    if (offset > file.size() || size > file.size() - offset) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    // A cursor's image begins with its hot spot (the two words of the
    // directory entry at 10), then the image data, in one allocation.
    const size_t hotSpot = cursor ? 4 : 0;
    std::vector<uint8_t> image(hotSpot + size);
    if (cursor) std::memcpy(image.data(), &file[10], hotSpot);
    if (size) std::memcpy(image.data() + hotSpot, file.data() + offset, size);
    // Zero sizes are passed on and keep the image's stored size, unlike the resource path below,
    // which replaces them with system sizes.
    return iconFromImage(image.data(), image.size(), cursor, cx, cy);
  }
  switch (type) {
    case IMAGE_BITMAP: {
      size_t size = 0;
      const uint8_t* data = resourceBytes(instance, name, RT_BITMAP, &size);
      if (!data) return nullptr;
      return bitmapFromDib(data, size, cx, cy, flags);
    }
    case IMAGE_ICON:
    case IMAGE_CURSOR: {
      bool cursor = type == IMAGE_CURSOR;
      // A shared handle has the system size; cx and cy are not used.
      if (flags & LR_SHARED) return sharedIconResource(instance, name, cursor);
      int size = GetSystemMetrics(cursor ? SM_CXCURSOR : SM_CXICON);
      return loadIconResource(instance, name, cursor, cx ? cx : size, cy ? cy : size);
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
  return static_cast<HBITMAP>(LoadImageA(instance, name, IMAGE_BITMAP, 0, 0, 0));
}

HANDLE CopyImage(HANDLE image, UINT type, int cx, int cy, UINT flags) {
  if (type == IMAGE_ICON || type == IMAGE_CURSOR) {
    if (cx < 0 || cy < 0 || !sizeFits(cx, cy)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    HICON copy = CopyIcon(static_cast<HICON>(image));
    // The copy has its own pixels, so scaling it in place leaves the original alone. A zero side
    // keeps its present length.
    if (copy && (cx || cy)) {
      std::lock_guard<std::recursive_mutex> g(gdiLock());
      IconData* i = iconOf(copy);
      int w = cx ? cx : i->color.w, h = cy ? cy : i->color.h;
      i->color = scaled(i->color, w, h);
      i->mask = scaled(i->mask, w, h);
    }
    // The original goes only once a copy exists, and DestroyIcon still spares it when it is
    // shared.
    if (copy && (flags & LR_COPYDELETEORG)) DestroyIcon(static_cast<HICON>(image));
    return copy;
  }
  if (type != IMAGE_BITMAP) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Pixels p;
  int bits;
  bool dib;
  BITMAPINFOHEADER bih{};
  std::vector<RGBQUAD> colors;
  {
    std::lock_guard<std::recursive_mutex> g(gdiLock());
    BitmapData* b = bitmapOf(static_cast<HGDIOBJ>(image));
    if (!b) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    p = b->pix;
    bits = b->bits;
    dib = b->dib;
    bih = b->bih;
    colors = b->colors;
  }
  // The result is then the same handle as image, and LR_COPYDELETEORG has no effect because this
  // returns before the deletion.
  if ((flags & LR_COPYRETURNORG) && !cx && !cy && !(flags & (LR_MONOCHROME | LR_CREATEDIBSECTION))) return image;
  if (cx < 0 || cy < 0 || !sizeFits(cx ? cx : p.w, cy ? cy : p.h)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  p = scaled(p, cx ? cx : p.w, cy ? cy : p.h);
  HBITMAP out;
  if (flags & LR_MONOCHROME) {
    out = newBitmap(std::move(p), 1);
  } else if ((flags & LR_CREATEDIBSECTION) || (dib && !(flags & LR_DEFAULTCOLOR) && false)) {
    // A DIB section keeps its own header and depth. For another bitmap the header is built from
    // zero, with 1 bit if it is monochrome and 32 otherwise.
    BITMAPINFOHEADER h = dib ? bih : BITMAPINFOHEADER{};
    h.biSize = sizeof h;
    h.biWidth = p.w;
    h.biHeight = p.h;
    h.biPlanes = 1;
    if (!dib) h.biBitCount = static_cast<WORD>(bits == 1 ? 1 : 32);
    h.biCompression = h.biCompression == BI_BITFIELDS ? BI_BITFIELDS : BI_RGB;
    if (h.biBitCount <= 8 && colors.empty()) colors = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    void* unused = nullptr;
    out = newDibSection(h, colors, nullptr, &unused);
    std::lock_guard<std::recursive_mutex> g(gdiLock());
    // As in bitmapFromDib, fetch first, then replace the pixels, then export.
    BitmapData* b = bitmapOf(out);
    b->pix = std::move(p);
    exportDib(*b);
  } else {
    out = newBitmap(std::move(p), bits == 1 ? 1 : 32);
  }
  // Deletes the original only after the new bitmap exists, so a failed copy leaves the caller with
  // the old one.
  if (out && (flags & LR_COPYDELETEORG)) DeleteObject(static_cast<HGDIOBJ>(image));
  return out;
}
