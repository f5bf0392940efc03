// The table of drawing handles: objects, device contexts, regions, palettes,
// bitmaps and DIB sections, and the pictures windows draw into.
#include <algorithm>
#include <cstring>

#include "gdiobj.h"
#include "internal.h"
#include "win32/errors.h"
#include "win32/system.h"

namespace win32::ui {

namespace {

// Everything here is guarded by gdiLock(), though the table does not take the lock itself.
// std::map keeps its elements in place, so a pointer to one object stays good while others are
// added or removed, and dies only when its own entry is erased.
struct GdiTable {
  std::map<uintptr_t, GdiObject> objects;
  // The next handle value. It only moves forward, so the value of an erased object is not handed
  // out again to a new one before the counter wraps.
  uintptr_t next = 0x00200004;
  // Cached shared objects, in separate key ranges: stock numbers as they are, -2 for the bitmap of
  // new memory DCs, 1000 + index for system brushes and 100000 + ordinal for system icons.
  std::map<int, HGDIOBJ> stock;
  // One picture for each top-level window. Its child windows have none of their own: windowDC
  // gives them an origin and an area inside this one.
  std::map<HWND, Pixels> pictures;
};

// Allocated once and never freed, so handles still resolve while other static objects are being
// destroyed at exit.
GdiTable& table() {
  static GdiTable* t = new GdiTable;
  return *t;
}

// The record starts zeroed and at most LF_FACESIZE - 1 characters are copied, so a long face name
// is cut but still terminated.
LOGFONTA makeFont(LONG height, LONG weight, BYTE charSet, BYTE pitch, const char* face) {
  LOGFONTA f{};
  f.lfHeight = height;
  f.lfWeight = weight;
  f.lfCharSet = charSet;
  f.lfPitchAndFamily = pitch;
  std::strncpy(f.lfFaceName, face, LF_FACESIZE - 1);
  return f;
}

HGDIOBJ stockLocked(int which);

}  // namespace

// Recursive, so code that already holds the lock can call functions that take it again. Like the
// table, the mutex is never destroyed.
std::recursive_mutex& gdiLock() {
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}

// Takes no lock: the caller must hold gdiLock() for as long as it uses the pointer. An unknown
// handle gives null, and so does a null one, because ids start far above zero.
GdiObject* gdiLookup(const void* h) {
  auto it = table().objects.find(reinterpret_cast<uintptr_t>(h));
  return it == table().objects.end() ? nullptr : &it->second;
}

// The caller must hold gdiLock(). Ids go up in steps of four: the first object gets 0x00200004 and
// the second 0x00200008.
HGDIOBJ gdiAdd(GdiObject o) {
  GdiTable& t = table();
  uintptr_t id = t.next;
  t.next += 4;
  t.objects[id] = std::move(o);
  return reinterpret_cast<HGDIOBJ>(id);
}

// Erases without looking at the stock flag or at selectedIn, unlike DeleteObject. An unknown
// handle is ignored.
void gdiRemove(const void* h) { table().objects.erase(reinterpret_cast<uintptr_t>(h)); }

// ---- regions as sets of rectangles ----

namespace {
// Right and bottom edges are exclusive, so a rectangle with equal edges covers nothing, and an
// inverted one counts as empty too.
bool emptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// a less b: up to four pieces.
void subtract(const RECT& a, const RECT& b, Rects& out) {
  // The part of a that b covers. If it is empty, a survives whole.
  RECT i{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (emptyRect(i)) {
    out.push_back(a);
    return;
  }
  // The top and bottom pieces take the full width and the side pieces only the height between
  // them, so no two pieces overlap. Taking {2,3,5,6} from {0,0,10,10} leaves {0,0,10,3},
  // {0,6,10,10}, {0,3,2,6} and {5,3,10,6}.
  if (a.top < i.top) out.push_back(RECT{a.left, a.top, a.right, i.top});
  if (i.bottom < a.bottom) out.push_back(RECT{a.left, i.bottom, a.right, a.bottom});
  if (a.left < i.left) out.push_back(RECT{a.left, i.top, i.left, i.bottom});
  if (i.right < a.right) out.push_back(RECT{i.right, i.top, a.right, i.bottom});
}
}  // namespace

// Intersects each pair. If neither list overlaps itself the result does not either, and an empty
// list on either side gives an empty result.
Rects rectsAnd(const Rects& a, const Rects& b) {
  Rects out;
  for (const RECT& x : a)
    for (const RECT& y : b) {
      RECT i{std::max(x.left, y.left), std::max(x.top, y.top), std::min(x.right, y.right),
             std::min(x.bottom, y.bottom)};
      if (!emptyRect(i)) out.push_back(i);
    }
  return out;
}

// Each rectangle of b cuts what the earlier ones left, so the list may grow by up to three pieces
// for each rectangle cut.
Rects rectsDiff(const Rects& a, const Rects& b) {
  Rects cur = a;
  for (const RECT& y : b) {
    Rects next;
    for (const RECT& x : cur) subtract(x, y, next);
    cur.swap(next);
  }
  return cur;
}

// Appends only the part of b outside a, so the result has no overlaps if the inputs had none.
// {0,0,10,10} or {5,0,15,10} becomes {0,0,10,10} and {10,0,15,10}; neighbours are not merged back
// into one rectangle.
Rects rectsOr(const Rects& a, const Rects& b) {
  Rects out = a;
  Rects extra = rectsDiff(b, a);
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

RECT rectsBox(const Rects& a) {
  RECT box{0, 0, 0, 0};
  // Without this flag the zero start value would pull the point 0,0 into each box. A list with no
  // non-empty rectangle keeps the zero box.
  bool first = true;
  for (const RECT& r : a) {
    if (emptyRect(r)) continue;
    if (first) {
      box = r;
      first = false;
    } else {
      box.left = std::min(box.left, r.left);
      box.top = std::min(box.top, r.top);
      box.right = std::max(box.right, r.right);
      box.bottom = std::max(box.bottom, r.bottom);
    }
  }
  return box;
}

// ---- DIBs ----

int colorTableEntries(const BITMAPINFOHEADER& h) {
  // Depths above 8 bits hold colours directly, so nothing is read as a table for them.
  if (h.biBitCount > 8) return 0;
  int full = 1 << h.biBitCount;
  // A count of zero, or one beyond what the depth can index, means the full table. At 8 bits a
  // count of 16 gives 16 entries, while 0 and 300 both give 256.
  return h.biClrUsed && static_cast<int>(h.biClrUsed) < full ? static_cast<int>(h.biClrUsed) : full;
}

namespace {

// The position of the lowest set bit: 0x7C00 gives 10. A zero mask has to return early, since the
// loop would never find a set bit.
int maskShift(DWORD m) {
  int s = 0;
  if (!m) return 0;
  while (!(m & 1)) {
    m >>= 1;
    ++s;
  }
  return s;
}
// The length of the run of ones that starts at the lowest set bit: 0x03E0 gives 5, and a zero mask
// gives 0.
int maskBits(DWORD m) {
  m >>= maskShift(m);
  int n = 0;
  while (m & 1) {
    m >>= 1;
    ++n;
  }
  return n;
}
// Scales a masked field to 0..255, rounding to nearest. A 5-bit value of 16 becomes (16 * 255 +
// 15) / 31 = 132. An empty mask answers 0 before the division, where max would be zero.
uint32_t channel(DWORD v, DWORD m) {
  int bits = maskBits(m);
  if (!bits) return 0;
  uint32_t c = (v & m) >> maskShift(m);
  uint32_t max = (1u << bits) - 1;
  return (c * 255 + max / 2) / max;
}

// Masks in the order red, green, blue: five bits each for 16-bit pixels and eight bits each for
// the other depths.
void defaultMasks(int bits, DWORD* m) {
  if (bits == 16) {
    m[0] = 0x7C00;
    m[1] = 0x03E0;
    m[2] = 0x001F;
  } else {
    m[0] = 0xFF0000;
    m[1] = 0x00FF00;
    m[2] = 0x0000FF;
  }
}

// Builds the pixel form used throughout, red in bits 16 to 23, green in 8 to 15 and blue in the
// low byte. The reserved byte of the entry is dropped.
uint32_t quadRgb(const RGBQUAD& q) {
  return (static_cast<uint32_t>(q.rgbRed) << 16) | (static_cast<uint32_t>(q.rgbGreen) << 8) | q.rgbBlue;
}

// The index of the nearest colour of a table.
int nearestIndex(const std::vector<RGBQUAD>& colors, uint32_t p) {
  int best = 0;
  // Negative means no candidate yet, so the first entry is taken whatever its distance. An empty
  // table answers index 0.
  long bestD = -1;
  int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  for (size_t i = 0; i < colors.size(); ++i) {
    long dr = r - colors[i].rgbRed, dg = g - colors[i].rgbGreen, db = b - colors[i].rgbBlue;
    long d = dr * dr + dg * dg + db * db;
    // The comparison is strict, so among equally near colours the lowest index wins.
    if (bestD < 0 || d < bestD) {
      bestD = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  return best;
}

}  // namespace

// Decodes scans into a picture whose row 0 is the top. out gets the full size of the DIB even when
// only some scans are supplied, and is resized only once all checks have passed. bitsIn starts at
// scan firstScan, and a negative scans means all of them. Returns false for a header it does not
// accept.
bool decodeDib(const BITMAPINFO* info, const void* bitsIn, Pixels* out, std::vector<RGBQUAD>* colorsOut,
               int firstScan, int scans) {
  if (!info || !bitsIn) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1) return false;
  int bits = h.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (!(h.biCompression == BI_RGB || (h.biCompression == BI_BITFIELDS && (bits == 16 || bits == 32)))) return false;
  int width = h.biWidth;
  // This height has no positive counterpart in 32 bits, so it must be refused before the negation
  // below.
  if (h.biHeight == INT32_MIN) return false;
  int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (!sizeFits(width, height)) return false;
  bool topDown = h.biHeight < 0;
  // What follows the header is found through biSize, so a longer header is stepped over.
  const uint8_t* base = reinterpret_cast<const uint8_t*>(info) + h.biSize;
  DWORD masks[3];
  defaultMasks(bits, masks);
  if (h.biCompression == BI_BITFIELDS) {
    std::memcpy(masks, base, sizeof masks);
  }
  // Masks and colours are both read from base but never together: bit fields are accepted only at
  // 16 and 32 bits, where the table is empty.
  std::vector<RGBQUAD> colors(static_cast<size_t>(colorTableEntries(h)));
  if (!colors.empty()) std::memcpy(colors.data(), base, colors.size() * sizeof(RGBQUAD));
  if (colorsOut) *colorsOut = colors;
  if (scans < 0) scans = height;
  int stride = dibStride(width, bits);
  const uint8_t* bitsp = static_cast<const uint8_t*>(bitsIn);
  out->resize(width, height);
  for (int s = 0; s < scans; ++s) {
    int scan = firstScan + s;  // scan order: from the bottom for bottom-up DIBs
    // Scans outside the picture are skipped while s goes on counting, so the source rows stay in
    // step.
    if (scan < 0 || scan >= height) continue;
    // With a height of 10, scan 2 lands in row 7 of a bottom-up DIB and in row 2 of a top-down
    // one.
    int y = topDown ? scan : height - 1 - scan;
    // Indexed by s rather than scan, because the buffer holds only the scans from firstScan on.
    const uint8_t* row = bitsp + static_cast<size_t>(s) * static_cast<size_t>(stride);
    uint32_t* dst = &out->px[static_cast<size_t>(y) * static_cast<size_t>(width)];
    for (int x = 0; x < width; ++x) {
      uint32_t p = 0;
      switch (bits) {
        case 1: case 4: case 8: {
          int per = 8 / bits;
          int byte = row[x / per];
          // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by
          // 0; at 1 bit, x = 0 shifts by 7.
          int shift = 8 - bits * (x % per + 1);
          size_t i = static_cast<size_t>((byte >> shift) & ((1 << bits) - 1));
          // A table may be shorter than the depth allows, so an index past its end reads as black.
          p = i < colors.size() ? quadRgb(colors[i]) : 0;
          break;
        }
        case 16: {
          DWORD v = static_cast<DWORD>(row[2 * x] | (row[2 * x + 1] << 8));
          p = (channel(v, masks[0]) << 16) | (channel(v, masks[1]) << 8) | channel(v, masks[2]);
          break;
        }
        case 24:
          // The bytes of a 24-bit pixel are stored blue, green, red.
          p = (static_cast<uint32_t>(row[3 * x + 2]) << 16) | (static_cast<uint32_t>(row[3 * x + 1]) << 8) |
              row[3 * x];
          break;
        case 32: {
          DWORD v;
          // Copied bytewise, since the caller's buffer need not be aligned for a DWORD.
          std::memcpy(&v, row + 4 * x, 4);
          if (h.biCompression == BI_RGB)
            p = v;  // keeps the alpha byte
          else
            p = (channel(v, masks[0]) << 16) | (channel(v, masks[1]) << 8) | channel(v, masks[2]);
          break;
        }
      }
      dst[x] = p;
    }
  }
  return true;
}

// The reverse of decodeDib for one row. out must have room for dibStride(width, bits) bytes. Null
// or all-zero masks fall back to the default ones, and for depths up to 8 bits each pixel becomes
// the index of its nearest colour.
void encodeRow(const uint32_t* row, int width, int bits, const std::vector<RGBQUAD>& colors, const DWORD* masksIn,
               uint8_t* out) {
  DWORD masks[3];
  if (masksIn && (masksIn[0] | masksIn[1] | masksIn[2]))
    std::memcpy(masks, masksIn, sizeof masks);
  else
    defaultMasks(bits, masks);
  // Clears the padding at the end of the row, and lets the indexed depths put their pixels in with
  // OR.
  std::memset(out, 0, static_cast<size_t>(dibStride(width, bits)));
  // No 24-bit colour can equal this value, so the first pixel is always looked up.
  uint32_t lastP = 0xFFFFFFFFu;
  int lastI = 0;
  for (int x = 0; x < width; ++x) {
    uint32_t p = row[x];
    switch (bits) {
      case 1: case 4: case 8: {
        uint32_t rgb = p & 0xFFFFFFu;
        // Runs of one colour reuse the last index instead of searching the table for each pixel.
        int i = rgb == lastP ? lastI : nearestIndex(colors, rgb);
        lastP = rgb;
        lastI = i;
        int per = 8 / bits;
        int shift = 8 - bits * (x % per + 1);
        out[x / per] = static_cast<uint8_t>(out[x / per] | (i << shift));
        break;
      }
      case 16: case 32: {
        // Without masks the pixel is copied whole, top byte included, which matches how decodeDib
        // reads an uncompressed 32-bit DIB. With masks, bits outside them come out as zero.
        if (bits == 32 && !masksIn) {
          std::memcpy(out + 4 * x, &p, 4);
          break;
        }
        DWORD v = 0;
        uint32_t c[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
        for (int k = 0; k < 3; ++k) {
          int nb = maskBits(masks[k]);
          if (!nb) continue;
          uint32_t max = (1u << nb) - 1;
          // Scales 0..255 down to the width of the mask with rounding, so values from channel()
          // come back unchanged: 132 at 5 bits gives (132 * 31 + 127) / 255 = 16.
          v |= ((c[k] * max + 127) / 255) << maskShift(masks[k]);
        }
        if (bits == 16) {
          out[2 * x] = static_cast<uint8_t>(v);
          out[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        } else {
          std::memcpy(out + 4 * x, &v, 4);
        }
        break;
      }
      case 24:
        out[3 * x] = static_cast<uint8_t>(p);
        out[3 * x + 1] = static_cast<uint8_t>(p >> 8);
        out[3 * x + 2] = static_cast<uint8_t>(p >> 16);
        break;
    }
  }
}

// Programs write to a DIB section through the pointer they were given, without any call here. The
// bytes are therefore the master copy, and this rebuilds pix from them before each use. Other
// bitmaps have no such bytes and are left alone.
void importDib(BitmapData& b) {
  if (!b.dib) return;
  int height = b.pix.h;
  bool topDown = b.bih.biHeight < 0;
  bool rawMasks = b.bih.biCompression == BI_BITFIELDS;
  // Puts together a BITMAPINFO in memory so that decodeDib can be reused: the header, then either
  // the masks or the colours. This fits because newDibSection set biSize to the plain header size.
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 16 + b.colors.size() * sizeof(RGBQUAD));
  std::memcpy(info.data(), &b.bih, sizeof b.bih);
  if (rawMasks)
    std::memcpy(info.data() + sizeof b.bih, b.masks, sizeof b.masks);
  else if (!b.colors.empty())
    std::memcpy(info.data() + sizeof b.bih, b.colors.data(), b.colors.size() * sizeof(RGBQUAD));
  Pixels p;
  // If decoding fails, the old picture stays.
  if (decodeDib(reinterpret_cast<const BITMAPINFO*>(info.data()), b.dibBits.get(), &p)) b.pix = std::move(p);
  (void)height;
  (void)topDown;
}

// Writes pix back into the bytes the program sees. Call it after each change to the pixels of a
// DIB section, or the next importDib will overwrite that change with the old bytes.
void exportDib(BitmapData& b) {
  if (!b.dib) return;
  int height = b.pix.h;
  bool topDown = b.bih.biHeight < 0;
  // Null rather than default masks, so that encodeRow copies 32-bit pixels whole and their top
  // byte survives.
  const DWORD* masks = b.bih.biCompression == BI_BITFIELDS ? b.masks : nullptr;
  for (int y = 0; y < height; ++y) {
    // Row 0 of pix is the top, which is the last scan of a bottom-up section.
    int scan = topDown ? y : height - 1 - y;
    encodeRow(&b.pix.px[static_cast<size_t>(y) * static_cast<size_t>(b.pix.w)], b.pix.w, b.bih.biBitCount, b.colors,
              masks, b.dibBits.get() + static_cast<size_t>(scan) * static_cast<size_t>(b.stride));
  }
}

// Weighted brightness against a threshold of half; the weights add up to 100. Pure green gives 255
// * 59 = 15045, at least 12800, so white; pure red gives 7650, so black.
uint32_t nearestMono(uint32_t p) {
  int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return (r * 30 + g * 59 + b * 11) >= 128 * 100 ? 0xFFFFFFu : 0;
}

// Takes over the pixels and registers them as a device bitmap, one with no DIB bytes behind it.
HBITMAP newBitmap(Pixels pix, int bits) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  GdiObject o;
  o.kind = GdiKind::Bitmap;
  o.bitmap = std::make_shared<BitmapData>();
  o.bitmap->bits = bits;
  o.bitmap->pix = std::move(pix);
  // A bitmap of depth 1 holds only 0 and 0xFFFFFF. Code that writes to one has to restore this, as
  // SetDIBits and surfaceDone do.
  if (bits == 1)
    for (auto& p : o.bitmap->pix.px) p = nearestMono(p);
  return gdiAdd(std::move(o));
}

// Expects a header already checked for size, depth and compression, as CreateDIBSection does. The
// bitmap owns the bytes, so the pointer stored in bits is good only as long as the bitmap is.
HBITMAP newDibSection(const BITMAPINFOHEADER& h, const std::vector<RGBQUAD>& colors, const DWORD* masks,
                      void** bits) {
  int width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  auto b = std::make_shared<BitmapData>();
  b->dib = true;
  b->bih = h;
  // The colours and masks are kept apart from the header, so its size is reset to the plain one,
  // whatever longer header the caller passed. importDib relies on this.
  b->bih.biSize = sizeof(BITMAPINFOHEADER);
  b->bits = h.biBitCount;
  b->colors = colors;
  if (masks) std::memcpy(b->masks, masks, sizeof b->masks);
  b->stride = dibStride(width, h.biBitCount);
  size_t size = static_cast<size_t>(b->stride) * static_cast<size_t>(height);
  b->bih.biSizeImage = static_cast<DWORD>(size);
  // The trailing parentheses zero the bytes. At least one is allocated.
  b->dibBits.reset(new uint8_t[size ? size : 1]());
  b->pix.resize(width, height);
  // Zero bytes are not always black: in an indexed section they show colour 0 of the table, so the
  // picture is decoded at once.
  importDib(*b);
  if (bits) *bits = b->dibBits.get();
  // The lock can wait until here, because no other thread can reach the bitmap before it has a
  // handle.
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  GdiObject o;
  o.kind = GdiKind::Bitmap;
  o.bitmap = std::move(b);
  return gdiAdd(std::move(o));
}

// Needs gdiLock() held. For a DIB section each call decodes the whole image again and discards
// changes to pix that were not exported. Code that only wants the depth or size can use gdiLookup
// instead.
BitmapData* bitmapOf(HGDIOBJ handle) {
  GdiObject* o = gdiLookup(handle);
  if (!o || o->kind != GdiKind::Bitmap) return nullptr;
  importDib(*o->bitmap);
  return o->bitmap.get();
}

IconData* iconOf(HICON icon) {
  GdiObject* o = gdiLookup(icon);
  return o && o->kind == GdiKind::Icon ? o->icon.get() : nullptr;
}

// Null for an unknown handle and also for a handle of another kind, so callers need just one
// check. Use the result only while holding gdiLock().
DCData* dcOf(HDC dc) {
  GdiObject* o = gdiLookup(dc);
  return o && o->kind == GdiKind::DC ? o->dc.get() : nullptr;
}

// Finds or creates the picture of a top-level window at the given size. The reference points into
// the table and lasts until dropWindowPicture; the caller must hold gdiLock().
Pixels& windowPicture(HWND root, int width, int height) {
  width = std::clamp(width, 0, kMaxPictureSide);
  height = std::clamp(height, 0, kMaxPictureSide);
  Pixels& p = table().pictures[root];
  // On a change of size the overlapping top left part is kept: going from 100 x 50 to 80 x 60
  // carries over 80 x 50 pixels. They are copied one by one because the row length differs.
  if (p.w != width || p.h != height) {
    Pixels n;
    n.resize(std::max(width, 0), std::max(height, 0));
    for (int y = 0; y < std::min(p.h, n.h); ++y)
      for (int x = 0; x < std::min(p.w, n.w); ++x) n.at(x, y) = p.at(x, y);
    p = std::move(n);
  }
  return p;
}

void dropWindowPicture(HWND root) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  table().pictures.erase(root);
}

// Turns a DC into what drawing needs: the pixels, the offset from logical to picture coordinates,
// and the clip in picture coordinates. Hold gdiLock() while using the surface, and call
// surfaceDone after drawing. Fails for an unknown DC or a memory DC without a valid bitmap.
bool surfaceOf(HDC dc, Surface* s) {
  DCData* d = dcOf(dc);
  if (!d) return false;
  s->bitmap = nullptr;
  s->mono = false;
  if (d->memory) {
    // Going through bitmapOf also picks up what the program wrote straight into a DIB section.
    BitmapData* b = bitmapOf(d->bitmap);
    if (!b) return false;
    s->pix = &b->pix;
    s->bitmap = b;
    s->mono = b->bits == 1;
    s->ox = d->offsetX();
    s->oy = d->offsetY();
    s->clip = Rects{RECT{0, 0, b->pix.w, b->pix.h}};
  } else {
    s->pix = &windowPicture(d->root, d->rootW, d->rootH);
    // Window DCs share the picture of the root, so the position of this window inside it is added
    // to the DC's own offset.
    s->ox = d->origin.x + d->offsetX();
    s->oy = d->origin.y + d->offsetY();
    s->clip = Rects{d->area};
  }
  if (d->clipped) {
    Rects c = d->clip;
    // The DC's clip is stored relative to its origin and must be moved into the picture. With an
    // origin of 10,30 the clip {0,0,5,5} becomes {10,30,15,35}. A memory DC has its bitmap at 0,0,
    // so nothing moves.
    int dx = d->memory ? 0 : d->origin.x, dy = d->memory ? 0 : d->origin.y;
    for (RECT& r : c) OffsetRect(&r, dx, dy);
    s->clip = rectsAnd(s->clip, c);
  }
  return true;
}

// Finishes drawing begun with surfaceOf. Monochrome pixels are reduced to black and white first,
// so that the export writes the final values. A window picture has no bitmap and needs nothing.
void surfaceDone(Surface& s) {
  if (s.bitmap) {
    if (s.mono)
      for (auto& p : s.pix->px) p = nearestMono(p);
    exportDib(*s.bitmap);
  }
}

namespace {

// Creates a stock object on first request and returns the same handle from then on. The caller
// holds gdiLock(). An unknown number returns null and leaves nothing in the cache.
HGDIOBJ stockLocked(int which) {
  auto& s = table().stock;
  auto it = s.find(which);
  if (it != s.end()) return it->second;
  GdiObject o;
  // DeleteObject reports success for such objects but keeps them, and liveGdiObjects leaves them
  // out.
  o.stock = true;
  auto pen = [&](COLORREF c, UINT style) {
    o.kind = GdiKind::Pen;
    o.pen.lopnStyle = style;
    o.pen.lopnWidth.x = 1;
    o.pen.lopnColor = c;
  };
  auto brush = [&](COLORREF c) {
    o.kind = GdiKind::Brush;
    o.color = c;
  };
  switch (which) {
    case WHITE_BRUSH: brush(RGB(255, 255, 255)); break;
    case LTGRAY_BRUSH: brush(RGB(192, 192, 192)); break;
    case GRAY_BRUSH: brush(RGB(128, 128, 128)); break;
    case DKGRAY_BRUSH: brush(RGB(64, 64, 64)); break;
    case BLACK_BRUSH: brush(RGB(0, 0, 0)); break;
    // CLR_INVALID as the colour marks the brush that paints nothing; GetObjectA reports it as
    // BS_NULL.
    case NULL_BRUSH: brush(CLR_INVALID); break;
    case WHITE_PEN: pen(RGB(255, 255, 255), PS_SOLID); break;
    case BLACK_PEN: pen(0, PS_SOLID); break;
    case NULL_PEN: pen(0, PS_NULL); break;
    // The stock fonts, as their records describe them at 96 dots per inch.
    case OEM_FIXED_FONT: o.kind = GdiKind::Font; o.font = makeFont(12, FW_NORMAL, 255, FIXED_PITCH | FF_MODERN, "Terminal"); break;
    case ANSI_FIXED_FONT: o.kind = GdiKind::Font; o.font = makeFont(12, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN, "Courier"); break;
    case ANSI_VAR_FONT: o.kind = GdiKind::Font; o.font = makeFont(12, FW_NORMAL, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif"); break;
    case SYSTEM_FONT: o.kind = GdiKind::Font; o.font = makeFont(16, FW_BOLD, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, "System"); break;
    case DEVICE_DEFAULT_FONT: o.kind = GdiKind::Font; o.font = makeFont(16, FW_BOLD, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, "System"); break;
    case SYSTEM_FIXED_FONT: o.kind = GdiKind::Font; o.font = makeFont(15, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN, "Fixedsys"); break;
    // A negative height asks for a character height of 11 rather than a cell height.
    case DEFAULT_GUI_FONT: o.kind = GdiKind::Font; o.font = makeFont(-11, FW_NORMAL, DEFAULT_CHARSET, VARIABLE_PITCH | FF_SWISS, "MS Shell Dlg"); break;
    case DEFAULT_PALETTE: {
      o.kind = GdiKind::Palette;
      // The twenty static colours.
      static const BYTE vga[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                      {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                      {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                                      {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                      {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
      for (auto& c : vga) o.palette.push_back(PALETTEENTRY{c[0], c[1], c[2], 0});
      break;
    }
    case -2: {  // the monochrome bitmap of a new memory DC
      o.kind = GdiKind::Bitmap;
      o.bitmap = std::make_shared<BitmapData>();
      o.bitmap->bits = 1;
      o.bitmap->pix.resize(1, 1);
      o.bitmap->pix.px[0] = 0;
      break;
    }
    default: return nullptr;
  }
  return s[which] = gdiAdd(std::move(o));
}

// Gives a DC its default objects and registers it. Needs gdiLock() held, since stockLocked may add
// to the table.
HDC newDC(std::shared_ptr<DCData> d) {
  d->pen = stockLocked(BLACK_PEN);
  d->brush = stockLocked(WHITE_BRUSH);
  d->font = stockLocked(SYSTEM_FONT);
  d->palette = stockLocked(DEFAULT_PALETTE);
  // All new memory DCs share this one-pixel stock bitmap, which is why SelectObject does not
  // record a stock bitmap as belonging to one DC.
  if (d->memory) d->bitmap = stockLocked(-2);
  GdiObject o;
  o.kind = GdiKind::DC;
  o.dc = std::move(d);
  return reinterpret_cast<HDC>(gdiAdd(std::move(o)));
}

}  // namespace

// One brush for each index, made on the first call. Later calls return that brush, and their color
// is not looked at.
HBRUSH stockSysBrush(int index, COLORREF color) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  auto& s = table().stock;
  int key = 1000 + index;
  auto it = s.find(key);
  if (it != s.end()) return it->second;
  GdiObject o;
  o.kind = GdiKind::Brush;
  o.stock = true;
  o.color = color;
  return s[key] = gdiAdd(std::move(o));
}

// Cached by ordinal alone, so the size of the first call decides the size of the icon for all
// later ones.
HICON systemIcon(int ordinal, int size) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  auto& s = table().stock;
  int key = 100000 + ordinal;
  auto it = s.find(key);
  if (it != s.end()) return reinterpret_cast<HICON>(it->second);
  GdiObject o;
  o.kind = GdiKind::Icon;
  o.stock = true;
  o.icon = std::make_shared<IconData>();
  // Ordinals below 33000 are drawn as cursors, the others as icons.
  o.icon->cursor = ordinal < 33000;
  o.icon->color.resize(size, size);
  o.icon->mask.resize(size, size);
  // A plain mark: an outlined square for icons, an arrow for cursors.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // The arrow is a triangle along the left edge. At size 32 it covers rows 0 to 23, and row 20
      // spans x = 0 to 11, where x + y stays below 32. The square keeps a margin of two pixels.
      bool inside = o.icon->cursor ? (x <= y && x + y < size && y < size * 3 / 4)
                                   : (x >= 2 && y >= 2 && x < size - 2 && y < size - 2);
      bool edge = o.icon->cursor ? (x == 0 || x == y)
                                 : (x == 2 || y == 2 || x == size - 3 || y == size - 3);
      // The usual mask convention: zero where the image shows and white where the background
      // stays. Outside the shape the colour is black, so combining it there changes nothing.
      o.icon->mask.at(x, y) = inside ? 0 : 0xFFFFFF;
      o.icon->color.at(x, y) = inside ? (edge ? 0 : (o.icon->cursor ? 0xFFFFFF : 0x3A6EA5)) : 0;
    }
  return reinterpret_cast<HICON>(s[key] = gdiAdd(std::move(o)));
}

HFONT defaultGuiFont() { return GetStockObject(DEFAULT_GUI_FONT); }

// A device context of a window: its client area (or the whole window), in
// the picture of its top-level window.
HDC windowDC(HWND hwnd, bool whole) {
  // Works in screen coordinates first and then moves the result into the picture of the root. For
  // a root at 100,100 and a client area starting at 110,140, the origin becomes 10,40.
  auto d = std::make_shared<DCData>();
  d->window = hwnd;
  if (hwnd) {
    HWND root = GetAncestor(hwnd, GA_ROOT);
    RECT rr, wr;
    GetWindowRect(root, &rr);
    GetWindowRect(hwnd, &wr);
    d->root = root;
    d->rootW = rr.right - rr.left;
    d->rootH = rr.bottom - rr.top;
    RECT area;
    if (whole) {
      area = wr;
    } else {
      POINT o{0, 0};
      ClientToScreen(hwnd, &o);
      RECT c;
      GetClientRect(hwnd, &c);
      area = RECT{o.x, o.y, o.x + c.right, o.y + c.bottom};
    }
    // Taken before the area is cut by the ancestors, because logical 0,0 stays at the window's own
    // corner even when that corner is hidden.
    d->origin = POINT{area.left - rr.left, area.top - rr.top};
    // Ancestors clip their children to their client areas.
    for (HWND p = GetParent(hwnd); p && (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD); p = GetParent(p)) {
      POINT o{0, 0};
      ClientToScreen(p, &o);
      RECT c;
      GetClientRect(p, &c);
      RECT pc{o.x, o.y, o.x + c.right, o.y + c.bottom};
      // Without any overlap the result is an empty rectangle, and the DC then has nothing to draw
      // on.
      IntersectRect(&area, &area, &pc);
      // The first ancestor that is not a child window is the last to clip; its own parent, if it
      // has one, does not.
      if (!(GetWindowLongA(p, GWL_STYLE) & WS_CHILD)) break;
    }
    OffsetRect(&area, -rr.left, -rr.top);
    d->area = area;
  } else {
    // The screen: nothing of it is kept.
    d->root = nullptr;
    // An empty area clips away all drawing, so a DC without a window can be used but leaves no
    // trace.
    d->area = RECT{0, 0, 0, 0};
  }
  // Locked only now, so that this function does not hold gdiLock() during the window calls above.
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  return newDC(std::move(d));
}

HDC windowDC(HWND hwnd) { return windowDC(hwnd, false); }

bool releaseDC(HDC dc) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  GdiObject* o = gdiLookup(dc);
  if (!o || o->kind != GdiKind::DC) return false;
  // Frees the bitmap that was selected, so it can be deleted or selected into another DC. The
  // bitmap itself is not destroyed with the DC.
  if (o->dc->memory)
    if (GdiObject* b = gdiLookup(o->dc->bitmap)) b->bitmap->selectedIn = nullptr;
  table().objects.erase(reinterpret_cast<uintptr_t>(dc));
  return true;
}

HWND dcWindow(HDC dc) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  return d ? d->window : nullptr;
}

GdiKind gdiKind(const void* handle) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  GdiObject* o = gdiLookup(handle);
  return o ? o->kind : GdiKind::None;
}

// out may be null, in which case the call only tells whether the handle is a font.
bool fontRecord(HFONT font, LOGFONTA* out) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  GdiObject* o = gdiLookup(font);
  if (!o || o->kind != GdiKind::Font) return false;
  if (out) *out = o->font;
  return true;
}

bool iconDetails(HICON icon, IconDetails* out) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  IconData* i = iconOf(icon);
  if (!i) return false;
  if (out) {
    out->width = i->color.w;
    out->height = i->color.h;
    out->cursor = i->cursor;
    out->hotspot = i->hotspot;
  }
  return true;
}

// Counts DCs and icons as well as drawing objects, but not stock or shared ones, so cached objects
// do not show up in the number.
size_t liveGdiObjects() {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  size_t n = 0;
  for (auto& [id, o] : table().objects)
    if (!o.stock) ++n;
  return n;
}

// Uses the stock flag to mark an icon as shared, which takes it out of the count in
// liveGdiObjects.
void markShared(HICON icon) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  if (GdiObject* o = gdiLookup(icon)) o->stock = true;
}

// A font can be deleted while a DC still names it, since DeleteObject holds back only selected
// bitmaps. The system font then stands in. The reference points into the table, so hold gdiLock()
// while using it.
const LOGFONTA& dcFont(const DCData& dc) {
  GdiObject* o = gdiLookup(dc.font);
  if (o && o->kind == GdiKind::Font) return o->font;
  return gdiLookup(stockLocked(SYSTEM_FONT))->font;
}

}  // namespace win32::ui

using namespace win32::ui;

// ---- objects ----

HFONT CreateFontIndirectA(const LOGFONTA* font) {
  if (!font) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  GdiObject o;
  o.kind = GdiKind::Font;
  o.font = *font;
  // The caller's record may fill the whole name field without a terminator.
  o.font.lfFaceName[LF_FACESIZE - 1] = 0;
  return gdiAdd(std::move(o));
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
  LOGFONTA f{};
  f.lfHeight = height;
  f.lfWidth = width;
  f.lfEscapement = escapement;
  f.lfOrientation = orientation;
  f.lfWeight = weight;
  f.lfItalic = static_cast<BYTE>(italic);
  f.lfUnderline = static_cast<BYTE>(underline);
  f.lfStrikeOut = static_cast<BYTE>(strikeOut);
  f.lfCharSet = static_cast<BYTE>(charSet);
  f.lfOutPrecision = static_cast<BYTE>(outPrecision);
  f.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  f.lfQuality = static_cast<BYTE>(quality);
  f.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // A null face leaves the name empty, as the record starts zeroed.
  if (face) std::strncpy(f.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectA(&f);
}

HGDIOBJ GetStockObject(int which) {
  // Negative keys are for internal use, such as -2 for the bitmap of new memory DCs, and must not
  // be reachable from outside.
  if (which < 0) return nullptr;
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  return stockLocked(which);
}

// Picks a record and its size by the kind of object, then copies at most size bytes, so a short
// buffer gets the first part. With a null out it returns the size needed. DCs, icons and regions
// answer 0.
int GetObjectA(HGDIOBJ object, int size, LPVOID out) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  GdiObject* o = gdiLookup(object);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  BITMAP bm{};
  DIBSECTION ds{};
  LOGBRUSH lb{};
  WORD entries = 0;
  const void* src = nullptr;
  int need = 0;
  switch (o->kind) {
    case GdiKind::Font: src = &o->font; need = sizeof(LOGFONTA); break;
    case GdiKind::Pen: src = &o->pen; need = sizeof(LOGPEN); break;
    case GdiKind::Brush:
      lb.lbStyle = o->color == CLR_INVALID ? BS_NULL : BS_SOLID;
      lb.lbColor = o->color == CLR_INVALID ? 0 : o->color;
      src = &lb;
      need = sizeof(LOGBRUSH);
      break;
    case GdiKind::Palette:
      entries = static_cast<WORD>(o->palette.size());
      src = &entries;
      need = sizeof(WORD);
      break;
    case GdiKind::Bitmap: {
      BitmapData& b = *o->bitmap;
      bm.bmWidth = b.pix.w;
      bm.bmHeight = b.pix.h;
      bm.bmPlanes = 1;
      bm.bmBitsPixel = static_cast<WORD>(b.bits);
      // Rows of a device bitmap are padded to 16 bits: 10 pixels at depth 1 take (10 + 15) / 16 *
      // 2 = 2 bytes. A DIB section reports its own stride.
      bm.bmWidthBytes = b.dib ? b.stride : ((b.pix.w * b.bits + 15) / 16) * 2;
      bm.bmBits = b.dib ? b.dibBits.get() : nullptr;
      // The long record is given only when the caller's size has room for it; otherwise a DIB
      // section answers with a plain BITMAP.
      if (b.dib && size >= static_cast<int>(sizeof(DIBSECTION))) {
        ds.dsBm = bm;
        ds.dsBmih = b.bih;
        std::memcpy(ds.dsBitfields, b.masks, sizeof ds.dsBitfields);
        src = &ds;
        need = sizeof(DIBSECTION);
      } else {
        src = &bm;
        need = sizeof(BITMAP);
      }
      break;
    }
    default: return 0;
  }
  if (!out) return need;
  int n = size < need ? size : need;
  if (n <= 0) return 0;
  std::memcpy(out, src, static_cast<size_t>(n));
  return n;
}

DWORD GetObjectType(HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  GdiObject* o = gdiLookup(object);
  if (!o) return 0;
  switch (o->kind) {
    case GdiKind::Font: return OBJ_FONT;
    case GdiKind::Bitmap: return OBJ_BITMAP;
    case GdiKind::Brush: return OBJ_BRUSH;
    case GdiKind::Pen: return OBJ_PEN;
    case GdiKind::DC: return o->dc->memory ? OBJ_MEMDC : OBJ_DC;
    case GdiKind::Region: return OBJ_REGION;
    case GdiKind::Palette: return OBJ_PAL;
    default: return 0;
  }
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  GdiObject* o = gdiLookup(object);
  // DCs are removed through releaseDC, which also unselects their bitmap, and icons are refused
  // here as well.
  if (!o || o->kind == GdiKind::DC || o->kind == GdiKind::Icon) return FALSE;
  if (o->stock) return TRUE;  // stock objects stay
  // A bitmap selected into a DC cannot be deleted.
  if (o->kind == GdiKind::Bitmap && o->bitmap->selectedIn) return FALSE;
  // Pens, brushes, fonts and palettes are erased even if a DC still holds their handle, so code
  // that reads a handle from a DC must expect the lookup to fail.
  table().objects.erase(reinterpret_cast<uintptr_t>(object));
  return TRUE;
}

HPEN CreatePen(int style, int width, COLORREF color) {
  // The range check relies on the pen styles being numbered in a row from PS_SOLID to
  // PS_INSIDEFRAME.
  if (style < PS_SOLID || style > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  GdiObject o;
  o.kind = GdiKind::Pen;
  o.pen.lopnStyle = static_cast<UINT>(style);
  o.pen.lopnWidth.x = width < 0 ? 0 : width;
  o.pen.lopnColor = color;
  return gdiAdd(std::move(o));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
  if (!pen) return nullptr;
  return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  GdiObject o;
  o.kind = GdiKind::Brush;
  // Dropping the top byte also keeps CLR_INVALID from being stored, which would turn a solid brush
  // into the null brush.
  o.color = color & 0x00FFFFFFu;
  return gdiAdd(std::move(o));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
  if (!brush) return nullptr;
  // Only the null style is told apart; the other styles give a solid brush of lbColor.
  if (brush->lbStyle == BS_NULL) return GetStockObject(NULL_BRUSH);
  return CreateSolidBrush(brush->lbColor);
}

// Returns the handle that was selected before, so the caller can put it back later. Regions are
// the exception, and palettes are refused here because SelectPalette handles them.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  GdiObject* o = gdiLookup(object);
  if (!d || !o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HGDIOBJ old = nullptr;
  switch (o->kind) {
    case GdiKind::Pen: old = d->pen; d->pen = object; break;
    case GdiKind::Brush: old = d->brush; d->brush = object; break;
    case GdiKind::Font: old = d->font; d->font = object; break;
    case GdiKind::Bitmap: {
      // Only memory DCs hold bitmaps, and a bitmap is in one DC at a time.
      if (!d->memory || (o->bitmap->selectedIn && o->bitmap->selectedIn != dc && !o->stock)) return nullptr;
      old = d->bitmap;
      // The old bitmap is released before the new one is marked. In this order selecting the same
      // bitmap again still leaves it marked as in use.
      if (GdiObject* prev = gdiLookup(old)) prev->bitmap->selectedIn = nullptr;
      d->bitmap = object;
      if (!o->stock) o->bitmap->selectedIn = dc;
      break;
    }
    case GdiKind::Region: {
      // Selecting a region sets the clip to a copy of it; the answer is its kind.
      d->clipped = true;
      // Being a copy, the clip does not follow later changes to the region, and the region may be
      // deleted.
      d->clip = o->region;
      return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(o->region.empty()       ? NULLREGION
                                                              : o->region.size() == 1 ? SIMPLEREGION
                                                                                      : COMPLEXREGION));
    }
    default: return nullptr;
  }
  return old;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  if (!d) return nullptr;
  switch (type) {
    case OBJ_PEN: return d->pen;
    case OBJ_BRUSH: return d->brush;
    case OBJ_FONT: return d->font;
    case OBJ_BITMAP: return d->bitmap;
    case OBJ_PAL: return d->palette;
    default: return nullptr;
  }
}

// ---- bitmaps ----

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  // Tested before anything is allocated. The error code tells a negative size from one that is
  // merely too large.
  if (!sizeFits(width, height)) {
    SetLastError(width < 0 || height < 0 ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (width < 0 || height < 0 || planes != 1 ||
      !(bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 16 || bitsPerPixel == 24 ||
        bitsPerPixel == 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Pixels p;
  p.resize(width, height);
  if (bits) {
    // Rows of the given depth from the top, each padded to 16 bits.
    int rowBytes = ((width * static_cast<int>(bitsPerPixel) + 15) / 16) * 2;
    const uint8_t* src = static_cast<const uint8_t*>(bits);
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = src + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
      for (int x = 0; x < width; ++x) {
        uint32_t v = 0;
        switch (bitsPerPixel) {
          case 1: v = (row[x / 8] & (0x80 >> (x % 8))) ? 0xFFFFFF : 0; break;
          // No colour table comes with these bits, so index 0 is black and the other 15 are white.
          // Depth 8 is read as grey instead: 0x80 becomes 0x808080.
          case 4: { int i = (row[x / 2] >> (x % 2 ? 0 : 4)) & 15; v = i ? 0xFFFFFF : 0; break; }
          case 8: v = row[x] * 0x010101u; break;
          case 16: { int w = row[2 * x] | (row[2 * x + 1] << 8); v = ((w >> 10 & 31) * 255 / 31) << 16 | ((w >> 5 & 31) * 255 / 31) << 8 | ((w & 31) * 255 / 31); break; }
          case 24: v = static_cast<uint32_t>(row[3 * x + 2]) << 16 | row[3 * x + 1] << 8 | row[3 * x]; break;
          case 32: std::memcpy(&v, row + 4 * x, 4); v &= 0xFFFFFF; break;
        }
        p.at(x, y) = v;
      }
    }
  } else if (bitsPerPixel == 1) {
    std::fill(p.px.begin(), p.px.end(), 0u);
  } else {
    std::fill(p.px.begin(), p.px.end(), 0u);
  }
  // Whatever depth was asked for, the bitmap is kept at 1 or 32 bits, so GetObjectA reports 32 for
  // one created with 8.
  return newBitmap(std::move(p), bitsPerPixel == 1 ? 1 : 32);
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  // The result follows the bitmap selected in a memory DC. A fresh memory DC holds the monochrome
  // stock bitmap, so it gives a monochrome result; a window DC or an unknown one gives 32 bits.
  bool mono = false;
  {
    std::lock_guard<std::recursive_mutex> g(gdiLock());
    DCData* d = dcOf(dc);
    if (d && d->memory)
      if (GdiObject* b = gdiLookup(d->bitmap)) mono = b->bitmap->bits == 1;
  }
  return CreateBitmap(width, height, 1, mono ? 1 : 32, nullptr);
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
  // Cleared first, so the caller finds null after any failure.
  if (bits) *bits = nullptr;
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  int b = h.biBitCount;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1 ||
      !(b == 1 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32) ||
      !(h.biCompression == BI_RGB || (h.biCompression == BI_BITFIELDS && (b == 16 || b == 32)))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Worked out in 64 bits, so that neither negating the height nor the product below can overflow.
  int64_t rows = h.biHeight < 0 ? -int64_t{h.biHeight} : h.biHeight;
  // Rows of a DIB are padded to 32 bits: 3 pixels at 24 bits take (72 + 31) / 32 * 4 = 12 bytes.
  int64_t size = (int64_t{h.biWidth} * b + 31) / 32 * 4 * rows;
  if (size > (int64_t{1} << 31) || !sizeFits(h.biWidth, rows)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const uint8_t* base = reinterpret_cast<const uint8_t*>(info) + h.biSize;
  std::vector<RGBQUAD> colors(static_cast<size_t>(colorTableEntries(h)));
  // In this mode the header is followed by 16-bit palette indexes instead of colours. They are
  // turned into colours now, so later changes to the palette do not reach the section.
  if (usage == DIB_PAL_COLORS && !colors.empty()) {
    // Indexes into the DC's palette.
    std::lock_guard<std::recursive_mutex> g(gdiLock());
    DCData* d = dcOf(dc);
    GdiObject* pal = d ? gdiLookup(d->palette) : nullptr;
    const WORD* idx = reinterpret_cast<const WORD*>(base);
    for (size_t i = 0; i < colors.size(); ++i) {
      PALETTEENTRY e{0, 0, 0, 0};
      // Without a valid DC or palette, or with an index past its end, the entry stays black.
      if (pal && idx[i] < pal->palette.size()) e = pal->palette[idx[i]];
      colors[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
    }
  } else if (!colors.empty()) {
    std::memcpy(colors.data(), base, colors.size() * sizeof(RGBQUAD));
  }
  DWORD masks[3] = {0, 0, 0};
  if (h.biCompression == BI_BITFIELDS) std::memcpy(masks, base, sizeof masks);
  return newDibSection(h, colors, h.biCompression == BI_BITFIELDS ? masks : nullptr, bits);
}

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage) {
  if (!header) return nullptr;
  int h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  // Only the size and the choice between 1 and 32 bits come from the header; the result is a
  // device bitmap, not a DIB section.
  HBITMAP bmp = CreateBitmap(header->biWidth, h, 1, header->biBitCount == 1 ? 1 : 32, nullptr);
  // The pixels are filled in only when CBM_INIT is given together with bits and info. The bitmap
  // is returned whether or not that step succeeds.
  if (bmp && (init & CBM_INIT) && bits && info) SetDIBits(dc, bmp, 0, static_cast<UINT>(h), bits, info, usage);
  return bmp;
}

namespace {

// The colour table GetDIBits writes for a depth of 8 bits or less.
std::vector<RGBQUAD> tableFor(const BitmapData& b, int bits) {
  // At the section's own depth its own table is used, so the colours survive a round trip through
  // GetDIBits.
  if (b.dib && b.bih.biBitCount == bits && !b.colors.empty()) return b.colors;
  std::vector<RGBQUAD> t;
  if (bits == 1) {
    t = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  } else if (bits == 4) {
    static const BYTE vga[16][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                    {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                                    {192, 192, 192}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
                                    {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    // The static table lists red, green, blue, while RGBQUAD starts with blue.
    for (auto& c : vga) t.push_back(RGBQUAD{c[2], c[1], c[0], 0});
  } else {
    // A 6 x 6 x 6 colour cube, then greys.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int bl = 0; bl < 6; ++bl)
          t.push_back(RGBQUAD{static_cast<BYTE>(bl * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(r * 51), 0});
    // The cube gives 216 entries in steps of 51, and these 40 greys fill the table up to 256.
    for (int i = 0; i < 40; ++i) {
      BYTE v = static_cast<BYTE>(i * 255 / 39);
      t.push_back(RGBQUAD{v, v, v, 0});
    }
  }
  return t;
}

}  // namespace

// Works in three ways. A bit count of zero fills in the header only; null bits fill in the header
// and the colour table or masks; otherwise up to lines rows are written too. The result is the
// number of rows, or 1 for the header alone.
int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT) {
  if (!info) return 0;
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  BitmapData* b = bitmapOf(bitmap);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  if (h.biBitCount == 0) {
    // Only the header: the bitmap's own format.
    h.biWidth = b->pix.w;
    // A section keeps the sign of its height, which tells the caller whether it is top-down.
    h.biHeight = b->dib ? b->bih.biHeight : b->pix.h;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(b->dib ? b->bih.biBitCount : b->bits);
    h.biCompression = b->dib ? b->bih.biCompression : BI_RGB;
    h.biSizeImage = static_cast<DWORD>(dibStride(b->pix.w, h.biBitCount) * b->pix.h);
    h.biClrUsed = 0;
    h.biClrImportant = 0;
    return 1;
  }
  int outBits = h.biBitCount;
  if (!(outBits == 1 || outBits == 4 || outBits == 8 || outBits == 16 || outBits == 24 || outBits == 32)) return 0;
  // The width is always the bitmap's own, so the buffer must be sized for that and not for the
  // width passed in. Of a non-zero height only the sign is used below.
  if (h.biWidth != b->pix.w || h.biHeight == 0) {
    h.biWidth = b->pix.w;
    if (h.biHeight == 0) h.biHeight = b->pix.h;
  }
  std::vector<RGBQUAD> table = outBits <= 8 ? tableFor(*b, outBits) : std::vector<RGBQUAD>();
  uint8_t* after = reinterpret_cast<uint8_t*>(info) + h.biSize;
  // Up to 256 entries are written behind the header, so info must have room for the full table of
  // its depth.
  if (!table.empty()) std::memcpy(after, table.data(), table.size() * sizeof(RGBQUAD));
  DWORD masks[3] = {0, 0, 0};
  bool fields = h.biCompression == BI_BITFIELDS;
  if (fields) {
    std::memcpy(masks, after, sizeof masks);
    // All-zero masks mean the caller left the choice open. The defaults are written back so that
    // it can read the pixels; at 16 bits they are 5-6-5, unlike the 5-5-5 of defaultMasks.
    if (!(masks[0] | masks[1] | masks[2])) {
      if (outBits == 16) {
        masks[0] = 0xF800; masks[1] = 0x07E0; masks[2] = 0x001F;
      } else {
        masks[0] = 0xFF0000; masks[1] = 0xFF00; masks[2] = 0xFF;
      }
      std::memcpy(after, masks, sizeof masks);
    }
  } else {
    h.biCompression = BI_RGB;
  }
  int height = b->pix.h;
  int stride = dibStride(b->pix.w, outBits);
  h.biSizeImage = static_cast<DWORD>(stride * height);
  // With no buffer the answer is the number of rows a call could deliver, limited by the height.
  if (!bits) return static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(height)));
  bool topDown = h.biHeight < 0;
  int done = 0;
  std::vector<uint32_t> row(static_cast<size_t>(b->pix.w));
  for (UINT s = 0; s < lines; ++s) {
    int scan = static_cast<int>(start + s);
    if (scan >= height) break;
    int y = topDown ? scan : height - 1 - scan;
    for (int x = 0; x < b->pix.w; ++x) {
      uint32_t p = b->pix.at(x, y);
      // Device bitmaps keep no alpha; a 32-bit DIB section answers its own.
      row[static_cast<size_t>(x)] = b->dib && b->bih.biBitCount == 32 ? p : (p & 0xFFFFFF);
    }
    // Row s of the buffer is filled whatever start is, so the buffer only needs to hold the rows
    // asked for.
    encodeRow(row.data(), b->pix.w, outBits, table, fields ? masks : nullptr,
              static_cast<uint8_t*>(bits) + static_cast<size_t>(s) * static_cast<size_t>(stride));
    ++done;
  }
  return done;
}

// Decodes into a picture of the DIB's full size and then copies only the rows that were supplied,
// so other rows of the bitmap keep their pixels. Rows are placed by the height of the DIB, not of
// the bitmap.
int SetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  BitmapData* b = bitmapOf(bitmap);
  if (!b || !info || !bits) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Pixels p;
  if (!decodeDib(info, bits, &p, nullptr, static_cast<int>(start), static_cast<int>(lines))) return 0;
  int height = p.h;
  bool topDown = info->bmiHeader.biHeight < 0;
  int done = 0;
  for (UINT s = 0; s < lines; ++s) {
    int scan = static_cast<int>(start + s);
    if (scan >= height) break;
    int y = topDown ? scan : height - 1 - scan;
    // Where the sizes differ only the common part is copied; a row below the bitmap is still
    // counted as done.
    if (y < b->pix.h)
      for (int x = 0; x < std::min(p.w, b->pix.w); ++x) b->pix.at(x, y) = p.at(x, y);
    ++done;
  }
  if (b->bits == 1)
    for (auto& px : b->pix.px) px = nearestMono(px);
  // Needed for a DIB section, whose bytes would otherwise undo the change at the next bitmapOf.
  exportDib(*b);
  return done;
}

LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  BitmapData* b = bitmapOf(bitmap);
  if (!b || size < 0) return 0;
  // Only two layouts are used: one bit a pixel padded to 16 bits, or four bytes a pixel. A DIB
  // section of another depth is delivered in the four-byte form too.
  int rowBytes = b->bits == 1 ? ((b->pix.w + 15) / 16) * 2 : b->pix.w * 4;
  LONG need = rowBytes * b->pix.h;
  if (!bits) return need;
  LONG n = std::min(size, need);
  // The whole image is built first and then cut to n bytes, so a size that ends inside a row needs
  // no special care.
  std::vector<uint8_t> all(static_cast<size_t>(need));
  for (int y = 0; y < b->pix.h; ++y)
    for (int x = 0; x < b->pix.w; ++x) {
      uint32_t p = b->pix.at(x, y);
      if (b->bits == 1) {
        if (p & 0xFFFFFF) all[static_cast<size_t>(y * rowBytes + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      } else {
        std::memcpy(&all[static_cast<size_t>(y * rowBytes + 4 * x)], &p, 4);
      }
    }
  std::memcpy(bits, all.data(), static_cast<size_t>(n));
  return n;
}

// Uses the same row layout as GetBitmapBits, from the top row down, and returns the bytes taken
// into account rather than the pixels changed.
LONG SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  BitmapData* b = bitmapOf(bitmap);
  if (!b || !bits) return 0;
  const size_t rowBytes = b->bits == 1 ? ((b->pix.w + 15) / 16) * 2 : static_cast<size_t>(b->pix.w) * 4;
  const size_t n = std::min<size_t>(size, rowBytes * static_cast<size_t>(b->pix.h));
  const auto* src = static_cast<const uint8_t*>(bits);
  // Only whole pixels inside the bytes given change.
  for (int y = 0; y < b->pix.h; ++y)
    for (int x = 0; x < b->pix.w; ++x) {
      const size_t at = static_cast<size_t>(y) * rowBytes + (b->bits == 1 ? static_cast<size_t>(x / 8) : 4u * x);
      // With 10 bytes for a 32-bit bitmap at least three pixels wide, the pixels at 0 and 4
      // change, while the one at 8 would need 12 bytes and is left.
      if (at + (b->bits == 1 ? 1 : 4) > n) continue;
      uint32_t p = 0;
      if (b->bits == 1) {
        p = (src[at] & (0x80 >> (x % 8))) ? 0xFFFFFFu : 0;
      } else {
        std::memcpy(&p, src + at, 4);
        p &= 0xFFFFFF;
      }
      b->pix.at(x, y) = p;
    }
  exportDib(*b);
  return static_cast<LONG>(n);
}

BOOL GdiFlush() { return TRUE; }

// ---- device contexts ----

HDC CreateCompatibleDC(HDC) {
  // The DC passed in is not used: a new memory DC always starts with the monochrome one-pixel
  // bitmap and the default objects.
  auto d = std::make_shared<DCData>();
  d->memory = true;
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  return newDC(std::move(d));
}

BOOL DeleteDC(HDC dc) { return releaseDC(dc); }

namespace {
// A stack of saved copies for each DC, kept outside DCData so that a copy does not contain earlier
// copies. Guarded by gdiLock().
std::map<HDC, std::vector<DCData>>& savedStates() {
  static auto* m = new std::map<HDC, std::vector<DCData>>;
  return *m;
}
}  // namespace

int SaveDC(HDC dc) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  if (!d) return 0;
  auto& v = savedStates()[dc];
  // The copy holds handles, not the objects behind them, so a saved pen or font is not kept alive
  // by it.
  v.push_back(*d);
  return static_cast<int>(v.size());
}

BOOL RestoreDC(HDC dc, int saved) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  auto it = savedStates().find(dc);
  if (!d || it == savedStates().end() || it->second.empty()) return FALSE;
  auto& v = it->second;
  int n = static_cast<int>(v.size());
  // A positive number is a level as returned by SaveDC; a negative one counts back from the
  // newest. With three levels, -1 gives index 2 and 1 gives index 0. Zero gives -1 and is refused.
  int index = saved < 0 ? n + saved : saved - 1;
  if (index < 0 || index >= n) return FALSE;
  // Bringing back an older bitmap handle would disagree with the selectedIn marks, which
  // SelectObject and DeleteObject depend on.
  HGDIOBJ bitmap = d->bitmap;
  *d = v[static_cast<size_t>(index)];
  d->bitmap = bitmap;  // the selected bitmap stays as it is
  // Drops the restored level and all saved after it, so each level can be restored once.
  v.resize(static_cast<size_t>(index));
  return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case HORZRES: return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES: return GetSystemMetrics(SM_CYSCREEN);
    // Millimetres at 96 dots per inch, 25.4 / 96 written in whole numbers: 1920 pixels give 508.
    case HORZSIZE: return MulDiv(GetSystemMetrics(SM_CXSCREEN), 254, 960);
    case VERTSIZE: return MulDiv(GetSystemMetrics(SM_CYSCREEN), 254, 960);
    case BITSPIXEL: {
      std::lock_guard<std::recursive_mutex> g(gdiLock());
      DCData* d = dcOf(dc);
      // A memory DC has the depth of its bitmap, so a new one reports 1. Window DCs and unknown
      // handles report 32.
      if (d && d->memory)
        if (GdiObject* b = gdiLookup(d->bitmap)) return b->bitmap->bits == 1 ? 1 : 32;
      return 32;
    }
    case PLANES: return 1;
    // The customary answer of a device with more than 8 bits a pixel.
    case NUMCOLORS: return -1;
    case TECHNOLOGY: return 1;  // DT_RASDISPLAY
    case RASTERCAPS: return RC_BITBLT | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT;
    case SIZEPALETTE: return 0;
    default: return 0;
  }
}

// Makes a setter that returns the former value and the matching getter, both under the lock.
// Values are stored without a range check. An unknown DC answers 0 from both.
#define DC_SETTER(name, getter, field, type)          \
  type name(HDC dc, type value) {                      \
    std::lock_guard<std::recursive_mutex> g(gdiLock()); \
    DCData* d = dcOf(dc);                              \
    if (!d) return 0;                                  \
    type old = static_cast<type>(d->field);            \
    d->field = value;                                  \
    return old;                                        \
  }                                                    \
  type getter(HDC dc) {                                \
    std::lock_guard<std::recursive_mutex> g(gdiLock()); \
    DCData* d = dcOf(dc);                              \
    return d ? static_cast<type>(d->field) : 0;        \
  }

DC_SETTER(SetGraphicsMode, GetGraphicsMode, graphicsMode, int)
DC_SETTER(SetMapMode, GetMapMode, mapMode, int)
DC_SETTER(SetBkMode, GetBkMode, bkMode, int)
DC_SETTER(SetROP2, GetROP2, rop2, int)
DC_SETTER(SetTextAlign, GetTextAlign, textAlign, UINT)
#undef DC_SETTER

COLORREF SetBkColor(HDC dc, COLORREF color) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  if (!d) return CLR_INVALID;
  COLORREF old = d->bk;
  // Without the top byte a stored colour can never equal CLR_INVALID, which is the answer for an
  // unknown DC.
  d->bk = color & 0xFFFFFF;
  return old;
}
COLORREF GetBkColor(HDC dc) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  return d ? d->bk : CLR_INVALID;
}
COLORREF SetTextColor(HDC dc, COLORREF color) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  if (!d) return CLR_INVALID;
  COLORREF old = d->text;
  d->text = color & 0xFFFFFF;
  return old;
}
COLORREF GetTextColor(HDC dc) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  return d ? d->text : CLR_INVALID;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  if (!d) return FALSE;
  // The former origin is handed out before the new one is stored.
  if (old) *old = d->viewport;
  d->viewport = POINT{x, y};
  return TRUE;
}
BOOL GetViewportOrgEx(HDC dc, LPPOINT out) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  if (!d || !out) return FALSE;
  *out = d->viewport;
  return TRUE;
}
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT old) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  if (!d) return FALSE;
  if (old) *old = d->viewport;
  d->viewport.x += dx;
  d->viewport.y += dy;
  return TRUE;
}

BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT old) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  if (!d) return FALSE;
  if (old) *old = d->windowOrg;
  d->windowOrg = POINT{x, y};
  return TRUE;
}
BOOL GetWindowOrgEx(HDC dc, LPPOINT out) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  if (!d || !out) return FALSE;
  *out = d->windowOrg;
  return TRUE;
}
BOOL SetWindowExtEx(HDC dc, int x, int y, LPSIZE old) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  // A zero extent on either axis is refused, and the old extents stay.
  if (!d || x == 0 || y == 0) return FALSE;
  if (old) *old = d->windowExt;
  d->windowExt = SIZE{x, y};
  return TRUE;
}
BOOL GetWindowExtEx(HDC dc, LPSIZE out) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  if (!d || !out) return FALSE;
  *out = d->windowExt;
  return TRUE;
}

// ---- regions and clipping ----

namespace {
// Counts rectangles, not shapes: two neighbours that together form one rectangle still count as
// complex.
int regionKind(const Rects& r) {
  size_t n = 0;
  for (const RECT& x : r)
    if (!emptyRect(x)) ++n;
  return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}
// Points into the table, so changes through it alter the region itself. Needs gdiLock() held.
Rects* regionOf(HRGN h) {
  GdiObject* o = gdiLookup(h);
  return o && o->kind == GdiKind::Region ? &o->region : nullptr;
}
}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  // Swapped corners are put in order, so {10,10,0,0} gives the same region as {0,0,10,10}.
  RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  GdiObject o;
  o.kind = GdiKind::Region;
  // An empty region is a list with no rectangles, which SelectObject relies on when it reports the
  // kind.
  if (!emptyRect(r)) o.region.push_back(r);
  return gdiAdd(std::move(o));
}

HRGN CreateRectRgnIndirect(const RECT* r) {
  return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  Rects* r = regionOf(region);
  if (!r) return FALSE;
  r->clear();
  RECT x{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  if (!emptyRect(x)) r->push_back(x);
  return TRUE;
}

int CombineRgn(HRGN out, HRGN a, HRGN b, int mode) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  Rects* o = regionOf(out);
  Rects* ra = regionOf(a);
  // A copy does not use b, so b may be null; pointing rb at the first source lets it pass the
  // check below.
  Rects* rb = mode == RGN_COPY ? ra : regionOf(b);
  if (!o || !ra || !rb) return ERROR;
  // Collected apart from the inputs, so out may be the same region as a or b. out must already
  // exist, since none is created here.
  Rects result;
  switch (mode) {
    case RGN_AND: result = rectsAnd(*ra, *rb); break;
    case RGN_OR: result = rectsOr(*ra, *rb); break;
    // The two differences cannot overlap each other, so they are simply joined.
    case RGN_XOR: {
      result = rectsDiff(*ra, *rb);
      Rects other = rectsDiff(*rb, *ra);
      result.insert(result.end(), other.begin(), other.end());
      break;
    }
    case RGN_DIFF: result = rectsDiff(*ra, *rb); break;
    case RGN_COPY: result = *ra; break;
    default: return ERROR;
  }
  *o = std::move(result);
  return regionKind(*o);
}

int GetRgnBox(HRGN region, LPRECT rect) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  Rects* r = regionOf(region);
  if (!r || !rect) return ERROR;
  *rect = rectsBox(*r);
  return regionKind(*r);
}

BOOL PtInRegion(HRGN region, int x, int y) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  Rects* r = regionOf(region);
  if (!r) return FALSE;
  // Right and bottom edges lie outside, as in emptyRect: {0,0,10,10} contains 9,9 but not 10,10.
  for (const RECT& q : *r)
    if (x >= q.left && x < q.right && y >= q.top && y < q.bottom) return TRUE;
  return FALSE;
}

int OffsetRgn(HRGN region, int dx, int dy) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  Rects* r = regionOf(region);
  if (!r) return ERROR;
  for (RECT& q : *r) OffsetRect(&q, dx, dy);
  return regionKind(*r);
}

int SelectClipRgn(HDC dc, HRGN region) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  if (!d) return ERROR;
  // No region means no clip of its own: the DC goes back to being limited only by its area or
  // bitmap.
  if (!region) {
    d->clipped = false;
    d->clip.clear();
    return SIMPLEREGION;
  }
  Rects* r = regionOf(region);
  if (!r) return ERROR;
  d->clipped = true;
  // Taken over as it is, without the logical offset that clipWith adds, so the region is read
  // relative to the DC's origin.
  d->clip = *r;
  return regionKind(d->clip);
}

int GetClipBox(HDC dc, LPRECT rect) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  Surface s;
  DCData* d = dcOf(dc);
  // The box comes from the clip surfaceOf builds, so it covers the DC's own limits as well as any
  // selected clip.
  if (!d || !rect || !surfaceOf(dc, &s)) return ERROR;
  *rect = rectsBox(s.clip);
  // In logical coordinates.
  if (!IsRectEmpty(rect)) OffsetRect(rect, -s.ox, -s.oy);
  return regionKind(s.clip);
}

namespace {
int clipWith(HDC dc, RECT r, bool exclude) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  if (!d) return ERROR;
  // The rectangle arrives in logical coordinates, while the clip is kept relative to the DC's
  // origin.
  OffsetRect(&r, d->offsetX(), d->offsetY());
  if (!d->clipped) {
    // Start from what the DC can draw on.
    RECT all = d->area;
    // The area of a window DC is in picture coordinates and is moved back to the DC's origin, the
    // reverse of the shift in surfaceOf.
    OffsetRect(&all, -d->origin.x, -d->origin.y);
    if (d->memory) {
      GdiObject* b = gdiLookup(d->bitmap);
      all = RECT{0, 0, b ? b->bitmap->pix.w : 0, b ? b->bitmap->pix.h : 0};
    }
    d->clipped = true;
    d->clip = Rects{all};
  }
  // On an unclipped memory DC with a 100 x 100 bitmap, excluding {0,0,100,20} leaves
  // {0,20,100,100}, a simple region.
  d->clip = exclude ? rectsDiff(d->clip, Rects{r}) : rectsAnd(d->clip, Rects{r});
  return regionKind(d->clip);
}
}  // namespace

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  return clipWith(dc, RECT{left, top, right, bottom}, false);
}
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
  return clipWith(dc, RECT{left, top, right, bottom}, true);
}

// ---- palettes ----

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  // 0x300 is the version number that Windows defines for this record.
  if (!palette || palette->palVersion != 0x300) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  GdiObject o;
  o.kind = GdiKind::Palette;
  o.palette.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return gdiAdd(std::move(o));
}

// Only records the handle in the DC and returns the former one; the last argument has no effect.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  GdiObject* p = gdiLookup(palette);
  if (!d || !p || p->kind != GdiKind::Palette) return nullptr;
  HPALETTE old = d->palette;
  d->palette = palette;
  return old;
}

// Returns the number of entries in the DC's palette, or all bits set if the DC or its palette is
// unknown.
UINT RealizePalette(HDC dc) {
  HWND window = nullptr;
  UINT n = 0;
  bool own = false;
  {
    // The inner block drops the lock before any message is sent, because window procedures run
    // arbitrary code, including drawing on other threads.
    std::lock_guard<std::recursive_mutex> g(gdiLock());
    DCData* d = dcOf(dc);
    GdiObject* p = d ? gdiLookup(d->palette) : nullptr;
    if (!p) return static_cast<UINT>(-1);
    n = static_cast<UINT>(p->palette.size());
    // The default palette is a stock object, so realising it sends no message. A memory DC has no
    // window and sends none either.
    own = !p->stock;
    window = d->memory ? nullptr : d->root;
  }
  // A window that realises its own palette changes the system palette:
  // every top-level window hears of it.
  if (window && own) {
    // The windows are listed first and messaged afterwards, since a handler may create or destroy
    // windows; IsWindow then drops those that are gone.
    std::vector<HWND> tops;
    EnumWindows([](HWND h, LPARAM l) -> BOOL {
      reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
      return TRUE;
    }, reinterpret_cast<LPARAM>(&tops));
    for (HWND h : tops)
      if (IsWindow(h)) SendMessageA(h, WM_PALETTECHANGED, reinterpret_cast<WPARAM>(window), 0);
  }
  return n;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  GdiObject* p = gdiLookup(palette);
  if (!p || p->kind != GdiKind::Palette) return 0;
  UINT size = static_cast<UINT>(p->palette.size());
  if (!entries) return size;
  if (start >= size) return 0;
  // The check above guarantees start < size, so the subtraction cannot wrap.
  UINT n = std::min(count, size - start);
  std::copy(p->palette.begin() + start, p->palette.begin() + start + n, entries);
  return n;
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  GdiObject* p = gdiLookup(palette);
  if (!p || p->kind != GdiKind::Palette || p->palette.empty()) return CLR_INVALID;
  std::vector<RGBQUAD> t;
  // Converted to RGBQUAD so that nearestIndex can be shared with the DIB code; among equal
  // distances the lowest index is returned.
  for (auto& e : p->palette) t.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
  return static_cast<UINT>(nearestIndex(t, rgbOf(color)));
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  // The table belongs to the DIB section selected in a memory DC; a window DC or a device bitmap
  // answers 0.
  GdiObject* b = d && d->memory ? gdiLookup(d->bitmap) : nullptr;
  if (!b || !b->bitmap->dib || !colors) return 0;
  auto& t = b->bitmap->colors;
  if (start >= t.size()) return 0;
  UINT n = std::min<UINT>(count, static_cast<UINT>(t.size()) - start);
  std::copy(t.begin() + start, t.begin() + start + n, colors);
  return n;
}

// Changes entries in place and cannot make the table longer. The index bytes of the section stay
// as they are, so the picture takes on the new colours when bitmapOf next decodes them.
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors) {
  std::lock_guard<std::recursive_mutex> g(gdiLock());
  DCData* d = dcOf(dc);
  GdiObject* b = d && d->memory ? gdiLookup(d->bitmap) : nullptr;
  if (!b || !b->bitmap->dib || !colors) return 0;
  auto& t = b->bitmap->colors;
  if (start >= t.size()) return 0;
  UINT n = std::min<UINT>(count, static_cast<UINT>(t.size()) - start);
  std::copy(colors, colors + n, t.begin() + start);
  return n;
}
