// Image lists: images of one size kept as 24-bit colour with a transparency
// mask, drawn into any DC by composing the pixels in memory.
//
// The colour depth asked for (ILC_COLOR4 ... ILC_COLOR32) is recorded but
// images keep their colours exactly. The strip bitmaps that
// ImageList_GetImageInfo hands out (all images side by side, image i at
// x = i * cx) are made on request and belong to the list.
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "comctl.h"
#include "win32/dib.h"
#include "win32/errors.h"
#include "../gdiobj.h"

// Stores images as plain pixel arrays and uses GDI only at the edges, to read bitmaps in and to
// put pictures out. The public functions look a handle up in a set of live lists before touching
// it. Both ways of adding go through append, which keeps pixels and transparent at exactly count *
// cx * cy entries and throws away the strip bitmaps. Those are built again by buildStrip when
// image information is next asked for, while ImageList_Draw works straight from the arrays.
struct _IMAGELIST {
  int cx = 0, cy = 0;
  UINT flags = 0;
  int grow = 0;
  COLORREF bk = CLR_NONE;
  std::vector<uint32_t> pixels;     // per image cx * cy, rows top-down, 0x00RRGGBB
  std::vector<uint8_t> transparent; // 1 where the mask hides the pixel
  int count = 0;
  HBITMAP strip = nullptr;
  HBITMAP stripMask = nullptr;
  bool stripCurrent = false;
};

namespace {

using win32::ui::rgbOf;

// Larger images would only exhaust memory.
constexpr int64_t kMaxListPixels = int64_t{1} << 26;

// Guards the set of live handles only; the contents of a list are read and written without it.
std::mutex g_listsLock;
std::set<HIMAGELIST>& lists() {
  // Allocated once and never deleted, so lists destroyed while the program exits still find the
  // set.
  static auto* s = new std::set<HIMAGELIST>;
  return *s;
}

// Looks up the pointer's value without following it, so a handle that has been destroyed can be
// passed in and is refused.
bool valid(HIMAGELIST l) {
  std::lock_guard<std::mutex> g(g_listsLock);
  return l && lists().count(l) != 0;
}

// Ends the life of the bitmaps handed out by ImageList_GetImageInfo, so handles from before an add
// must not be used after it.
void dropStrip(HIMAGELIST l) {
  if (l->strip) DeleteObject(l->strip);
  if (l->stripMask) DeleteObject(l->stripMask);
  l->strip = l->stripMask = nullptr;
  l->stripCurrent = false;
}

BITMAPINFOHEADER header32(int w, int h) {
  BITMAPINFOHEADER bih{};
  bih.biSize = sizeof bih;
  bih.biWidth = w;
  // A negative height puts the first row at the top. With 32 bits a pixel the rows need no
  // padding, so pixel (x, y) is simply at y * w + x.
  bih.biHeight = -h;
  bih.biPlanes = 1;
  bih.biBitCount = 32;
  bih.biCompression = BI_RGB;
  return bih;
}

// The pixels of a bitmap as top-down 0x00RRGGBB rows; false for a bad handle.
bool readBitmap(HBITMAP bmp, int* w, int* h, std::vector<uint32_t>* out) {
  BITMAP info{};
  if (!bmp || GetObjectA(bmp, sizeof info, &info) != sizeof info) return false;
  if (info.bmWidth <= 0 || info.bmHeight <= 0) return false;
  *w = info.bmWidth;
  *h = info.bmHeight;
  out->assign(static_cast<size_t>(*w) * static_cast<size_t>(*h), 0);
  // Leaves room for a full colour table behind the header, where a BITMAPINFO has it.
  struct {
    BITMAPINFOHEADER bih;
    RGBQUAD colors[256];
  } bi{};
  bi.bih = header32(*w, *h);
  HDC dc = CreateCompatibleDC(nullptr);
  int lines = GetDIBits(dc, bmp, 0, static_cast<UINT>(*h), out->data(), reinterpret_cast<BITMAPINFO*>(&bi),
                        DIB_RGB_COLORS);
  DeleteDC(dc);
  // The top byte may hold alpha or leftovers. It has to go because pixels are compared whole: an
  // opaque black mask pixel, 0xFF000000, would otherwise count as set.
  for (auto& p : *out) p &= 0xFFFFFFu;
  return lines > 0;
}

// Appends the images cut from a bitmap; transparentAt tells which pixels the
// mask hides. Answers the index of the first new image, -1 on failure.
template <class Mask>
int append(HIMAGELIST l, HBITMAP image, Mask transparentAt) {
  int w = 0, h = 0;
  std::vector<uint32_t> src;
  if (!readBitmap(image, &w, &h, &src)) return -1;
  // Whole images only: a bitmap 50 wide with cx 16 gives 3 images, and its last 2 columns are
  // ignored. A bitmap narrower than one image fails.
  int n = w / l->cx;
  if (n <= 0) return -1;
  // Widened to 64 bits before multiplying, as the product can pass the range of int before it is
  // compared.
  if ((static_cast<int64_t>(l->count) + n) * l->cx * l->cy > kMaxListPixels) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  int first = l->count;
  size_t per = static_cast<size_t>(l->cx) * static_cast<size_t>(l->cy);
  l->pixels.resize(per * static_cast<size_t>(first + n), 0);
  l->transparent.resize(per * static_cast<size_t>(first + n), 0);
  // A list made without ILC_MASK ignores masks and key colours, and all its pixels show.
  bool masked = (l->flags & ILC_MASK) != 0;
  for (int i = 0; i < n; ++i) {
    size_t base = per * static_cast<size_t>(first + i);
    for (int y = 0; y < l->cy; ++y)
      for (int x = 0; x < l->cx; ++x) {
        size_t at = base + static_cast<size_t>(y) * static_cast<size_t>(l->cx) + static_cast<size_t>(x);
        int sx = i * l->cx + x;
        if (y >= h) continue;  // rows the bitmap lacks stay black
        uint32_t p = src[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(sx)];
        bool hidden = masked && transparentAt(sx, y, p);
        // A hidden pixel is black in the image, as the mask blits expect.
        l->pixels[at] = hidden ? 0 : p;
        l->transparent[at] = hidden ? 1 : 0;
      }
  }
  l->count += n;
  dropStrip(l);
  // The index before growth: adding 3 images to a list of 2 answers 2 and leaves a count of 5.
  return first;
}

void buildStrip(HIMAGELIST l) {
  if (l->stripCurrent) return;
  dropStrip(l);
  int w = std::max(1, l->cx * l->count), h = l->cy;
  BITMAPINFOHEADER bih = header32(w, h);
  void* bits = nullptr;
  l->strip = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bih), DIB_RGB_COLORS, &bits, nullptr, 0);
  void* maskBits = nullptr;
  l->stripMask = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bih), DIB_RGB_COLORS, &maskBits, nullptr, 0);
  // stripCurrent stays false here, which ImageList_GetImageInfo takes as failure; the next call
  // drops whatever was made and tries again.
  if (!l->strip || !l->stripMask) return;
  auto* out = static_cast<uint32_t*>(bits);
  auto* mask = static_cast<uint32_t*>(maskBits);
  size_t per = static_cast<size_t>(l->cx) * static_cast<size_t>(l->cy);
  for (int i = 0; i < l->count; ++i)
    for (int y = 0; y < l->cy; ++y)
      for (int x = 0; x < l->cx; ++x) {
        size_t from = per * static_cast<size_t>(i) + static_cast<size_t>(y) * static_cast<size_t>(l->cx) +
                      static_cast<size_t>(x);
        // The arrays hold one image after another, the strip holds them side by side. With three
        // 16 x 16 images, pixel (5, 1) of image 2 moves from 512 + 16 + 5 = 533 to 48 + 37 = 85.
        size_t to = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(i * l->cx + x);
        out[to] = l->pixels[from];
        // White marks transparent, the same sense in which ImageList_Add reads a mask.
        mask[to] = l->transparent[from] ? 0xFFFFFFu : 0;
      }
  l->stripCurrent = true;
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
  // The area is multiplied in 64 bits so that large sides cannot overflow past the limit. The
  // initial count is checked but adds no images: a new list is empty.
  if (cx <= 0 || cy <= 0 || static_cast<int64_t>(cx) * cy > kMaxListPixels || initial < 0 || grow < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* l = new _IMAGELIST;
  l->cx = cx;
  l->cy = cy;
  l->flags = flags;
  l->grow = grow;
  std::lock_guard<std::mutex> g(g_listsLock);
  lists().insert(l);
  return l;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  {
    std::lock_guard<std::mutex> g(g_listsLock);
    // Taking the handle out of the set is also the check, so of two calls for the same list only
    // one goes on to delete it.
    if (!list || !lists().erase(list)) return FALSE;
  }
  dropStrip(list);
  delete list;
  return TRUE;
}

// A mask that is missing or cannot be read leaves the images fully visible, as does the part of an
// image that a smaller mask does not cover.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
  if (!valid(list)) return -1;
  int mw = 0, mh = 0;
  std::vector<uint32_t> maskPixels;
  bool haveMask = mask && readBitmap(mask, &mw, &mh, &maskPixels);
  return append(list, image, [&](int x, int y, uint32_t) {
    // A white (set) mask pixel is transparent; without a mask every pixel shows.
    if (!haveMask || x >= mw || y >= mh) return false;
    return maskPixels[static_cast<size_t>(y) * static_cast<size_t>(mw) + static_cast<size_t>(x)] != 0;
  });
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor) {
  if (!valid(list)) return -1;
  // A COLORREF has red in its low byte while the stored pixels have it in bits 16 to 23, so the
  // key is converted before it is compared.
  uint32_t key = rgbOf(maskColor);
  bool none = maskColor == CLR_NONE;
  return append(list, image, [&](int, int, uint32_t p) { return !none && p == key; });
}

// Composes the image in a memory bitmap of its size and copies that to the target in one go, so
// the target never shows a half-drawn image.
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
  if (!valid(list) || index < 0 || index >= list->count || !dc) return FALSE;
  int cx = list->cx, cy = list->cy;
  BITMAPINFOHEADER bih = header32(cx, cy);
  void* bits = nullptr;
  HBITMAP tile = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bih), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!tile) return FALSE;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, tile);
  bool masked = (list->flags & ILC_MASK) != 0 && !(style & ILD_IMAGE);
  // Transparent pixels let the destination through unless a background
  // colour is set and ILD_TRANSPARENT is not asked for.
  bool seeThrough = masked && ((style & ILD_TRANSPARENT) || list->bk == CLR_NONE);
  // Starts from what is already on the target; hidden pixels are then simply not written and keep
  // it.
  if (seeThrough) BitBlt(mem, 0, 0, cx, cy, dc, x, y, SRCCOPY);
  auto* out = static_cast<uint32_t*>(bits);
  size_t base = static_cast<size_t>(cx) * static_cast<size_t>(cy) * static_cast<size_t>(index);
  // Used for hidden pixels only when the tile does not see through, and in that case bk cannot be
  // CLR_NONE.
  uint32_t bk = rgbOf(list->bk == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : list->bk);
  for (size_t i = 0; i < static_cast<size_t>(cx) * static_cast<size_t>(cy); ++i) {
    bool hidden = (list->flags & ILC_MASK) && list->transparent[base + i];
    // ILD_MASK wins over the other styles and draws the mask itself, white where hidden. With
    // ILD_IMAGE alone, hidden pixels come out in their stored black.
    if (style & ILD_MASK) {
      out[i] = hidden ? 0xFFFFFFu : 0;
    } else if (masked && hidden) {
      if (!seeThrough) out[i] = bk;
    } else {
      out[i] = list->pixels[base + i];
    }
  }
  BitBlt(dc, x, y, cx, cy, mem, 0, 0, SRCCOPY);
  // The tile must be out of the DC before it is deleted, as GDI does not delete a selected bitmap.
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(tile);
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST list) { return valid(list) ? list->count : 0; }

BOOL ImageList_GetImageInfo(HIMAGELIST list, int index, IMAGEINFO* info) {
  if (!valid(list) || !info || index < 0 || index >= list->count) return FALSE;
  buildStrip(list);
  if (!list->stripCurrent) return FALSE;
  info->hbmImage = list->strip;
  info->hbmMask = (list->flags & ILC_MASK) ? list->stripMask : nullptr;
  info->Unused1 = info->Unused2 = 0;
  // Image 2 of a list with cx 16 covers x from 32 up to, but not including, 48.
  info->rcImage = RECT{index * list->cx, 0, (index + 1) * list->cx, list->cy};
  return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color) {
  if (!valid(list)) return CLR_NONE;
  COLORREF old = list->bk;
  // The strip holds no background colour, so it stays current.
  list->bk = color;
  return old;
}

HIMAGELIST ImageList_LoadImageA(HINSTANCE instance, LPCSTR name, int cx, int grow, COLORREF maskColor, UINT type,
                                UINT flags) {
  if (type != IMAGE_BITMAP) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bmp = static_cast<HBITMAP>(LoadImageA(instance, name, IMAGE_BITMAP, 0, 0, flags));
  if (!bmp) return nullptr;
  BITMAP info{};
  GetObjectA(bmp, sizeof info, &info);
  // A width of 0 asks for square images: a 64 x 16 bitmap gives four of 16 x 16.
  if (cx == 0) cx = info.bmHeight;
  HIMAGELIST list = nullptr;
  // Also catches a failed GetObjectA, since info then stays zeroed and no width fits.
  if (cx > 0 && info.bmWidth >= cx) {
    UINT depth = info.bmBitsPixel >= 32   ? ILC_COLOR32
                 : info.bmBitsPixel >= 24 ? ILC_COLOR24
                 : info.bmBitsPixel >= 16 ? ILC_COLOR16
                 : info.bmBitsPixel >= 8  ? ILC_COLOR8
                                          : ILC_COLOR4;
    // The mask is asked for only when there is a key colour, because append drops transparency for
    // lists without ILC_MASK.
    list = ImageList_Create(cx, info.bmHeight, depth | (maskColor == CLR_NONE ? 0 : ILC_MASK), info.bmWidth / cx,
                            grow);
    if (list) {
      // Settled before the images are added, as ImageList_AddMasked compares pixels with a real
      // colour.
      if (maskColor == CLR_DEFAULT) {
        // The top-left pixel's colour is the transparent one.
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bmp);
        maskColor = GetPixel(dc, 0, 0);
        SelectObject(dc, old);
        DeleteDC(dc);
      }
      if (ImageList_AddMasked(list, bmp, maskColor) < 0) {
        ImageList_Destroy(list);
        list = nullptr;
      }
    }
  }
  // append has copied the pixels, so the bitmap is released whether or not a list was made.
  DeleteObject(bmp);
  return list;
}

namespace win32::ui::comctl {

// Leaves cx and cy untouched when the handle is not a live list.
bool imageListSize(HIMAGELIST list, int* cx, int* cy) {
  if (!valid(list)) return false;
  *cx = list->cx;
  *cy = list->cy;
  return true;
}

}  // namespace win32::ui::comctl
