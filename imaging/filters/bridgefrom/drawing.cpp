// bridgefrom: the page's annotations and the application's overlay drawn
// into a band of rendered lines (drawing.h).
//
// The window system's device-dependent bitmaps keep 1 or 32 bits a pixel, so
// only 1-bit lines are drawn on one (CreateBitmap, SetBitmapBits and
// GetBitmapBits, where a set bit is white). Deeper lines are drawn on a DIB
// section of their own depth whose colour table shows their values as they
// look, and a pixel whose value the drawing left at the same colour keeps
// the value it had: lines come back unchanged where nothing was drawn.
#include "drawing.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "qorb/rtpagemem.h"
#include "qorb/tagnames.h"
#include "win32/com.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/ui/gdi.h"
#include "win32/ui/user.h"

namespace {

// Bits per pixel of rendered lines (by their mode word) and of the chain.
int32_t renderedBits(const BandLines& b) {
  if (b.mode == 0) return 1;
  const uint32_t model = VyxpModeModel(b.mode);
  if (model == 3 || model == 7) return 24;
  if (model == 6) return 32;
  return static_cast<int32_t>(VyxpModeBits(b.mode));
}

// Colour tables: 1 bit by PhotometricInterpretation (0: entry 0 white);
// a ColorMap of 3m values (entry i from elements i, m + i and 2m + i, their
// high bytes); else a gray ramp, from white for PhotometricInterpretation 0.
std::vector<RGBQUAD> colourTable(const BandLines& b, int32_t bits) {
  std::vector<RGBQUAD> table;
  if (bits < 1 || bits > 8) return table;
  const int32_t m = 1 << bits;
  table.resize(static_cast<size_t>(m));
  auto set = [&](int32_t i, int r, int g, int bl) {
    table[static_cast<size_t>(i)] = RGBQUAD{static_cast<BYTE>(bl), static_cast<BYTE>(g), static_cast<BYTE>(r), 0};
  };
  if (bits == 1) {
    const int first = b.photometric == 0 ? 255 : 0;
    set(0, first, first, first);
    set(1, 255 - first, 255 - first, 255 - first);
  } else if (b.colourMap) {
    for (int32_t i = 0; i < m; ++i) set(i, b.colourMap[i] >> 8, b.colourMap[m + i] >> 8, b.colourMap[2 * m + i] >> 8);
  } else {
    for (int32_t i = 0; i < m; ++i) {
      const int v = i * 255 / (m - 1);
      const int g = b.photometric == 0 ? 255 - v : v;
      set(i, g, g, g);
    }
  }
  return table;
}

int32_t sectionStride(int32_t bits, int32_t width) {
  return static_cast<int32_t>((int64_t{bits} * width + 31) / 32 * 4);
}

// A top-down DIB section selected into a memory device context.
struct Section {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint8_t* bits = nullptr;
  int32_t stride = 0;
  Section(int32_t width, int32_t lines, int32_t bpp, const std::vector<RGBQUAD>& table) {
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + table.size() * sizeof(RGBQUAD));
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
    h->biSize = sizeof(BITMAPINFOHEADER);
    h->biWidth = width;
    h->biHeight = -lines;
    h->biPlanes = 1;
    h->biBitCount = static_cast<WORD>(bpp);
    h->biCompression = BI_RGB;
    h->biClrUsed = static_cast<DWORD>(table.size());
    if (!table.empty()) std::memcpy(info.data() + sizeof(BITMAPINFOHEADER), table.data(), table.size() * sizeof(RGBQUAD));
    void* p = nullptr;
    bitmap = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &p, nullptr, 0);
    if (!bitmap) return;
    dc = CreateCompatibleDC(nullptr);
    if (!dc) return;
    old = SelectObject(dc, bitmap);
    bits = static_cast<uint8_t*>(p);
    stride = sectionStride(bpp, width);
  }
  ~Section() {
    if (dc) {
      SelectObject(dc, old);
      DeleteDC(dc);
    }
    if (bitmap) DeleteObject(bitmap);
  }
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;
  bool ok() const { return bits && dc; }
};

// Byte order of colour lines against the section's B, G, R (and X): whether
// red and blue change places.
bool swapsRedBlue(const BandLines& b) {
  const uint32_t model = VyxpModeModel(b.mode);
  if (model == 3) return true;
  if (model == 6) return (b.mode & 0x800000u) == 0;
  return false;
}

// The band's lines into the section's rows (and back with `back`): bytes as
// they are, red and blue exchanged for R, G, B lines, planes interleaved.
void copyLines(const BandLines& b, Section& s, int32_t bpp, bool back) {
  const bool swap = swapsRedBlue(b);
  const size_t w = static_cast<size_t>(b.width);
  for (int32_t y = 0; y < b.lines; ++y) {
    uint8_t* line = b.data + static_cast<size_t>(y) * static_cast<size_t>(b.line) * (b.planes ? 3 : 1);
    uint8_t* row = s.bits + static_cast<size_t>(y) * static_cast<size_t>(s.stride);
    if (b.planes) {
      // The planes in the model's order: R, G, B, or B, G, R.
      uint8_t* plane[3] = {line, line + b.line, line + 2 * static_cast<size_t>(b.line)};
      for (size_t x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k) {
          uint8_t& pixel = row[3 * x + static_cast<size_t>(swap ? 2 - k : k)];
          back ? (plane[k][x] = pixel) : (pixel = plane[k][x]);
        }
      continue;
    }
    if (bpp >= 24 && swap) {
      const size_t step = static_cast<size_t>(bpp / 8);
      for (size_t x = 0; x < w; ++x) {
        uint8_t* from = back ? row + step * x : line + step * x;
        uint8_t* to = back ? line + step * x : row + step * x;
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
        if (step == 4) to[3] = from[3];
      }
      continue;
    }
    const size_t bytes = std::min<size_t>((w * static_cast<size_t>(bpp) + 7) / 8, static_cast<size_t>(s.stride));
    if (back)
      std::memcpy(line, row, bytes);
    else
      std::memcpy(row, line, bytes);
  }
}

// A pixel value of a row of 1 to 8 bits.
int pixelAt(const uint8_t* row, size_t x, int32_t bits) {
  const size_t per = static_cast<size_t>(8 / bits);
  const int shift = 8 - bits * static_cast<int>(x % per + 1);
  return (row[x / per] >> shift) & ((1 << bits) - 1);
}
void setPixelAt(uint8_t* row, size_t x, int32_t bits, int v) {
  const size_t per = static_cast<size_t>(8 / bits);
  const int shift = 8 - bits * static_cast<int>(x % per + 1);
  const int mask = ((1 << bits) - 1) << shift;
  row[x / per] = static_cast<uint8_t>((row[x / per] & ~mask) | (v << shift));
}

// After drawing on a section with a colour table: a pixel whose new value
// shows the colour of its old value keeps its old value (a palette may hold
// one colour more than once).
void keepUnchanged(const std::vector<uint8_t>& before, Section& s, int32_t bpp, int32_t width, int32_t lines,
                   const std::vector<RGBQUAD>& table) {
  if (table.empty()) return;
  auto same = [&](int a, int b) {
    const RGBQUAD& p = table[static_cast<size_t>(a)];
    const RGBQUAD& q = table[static_cast<size_t>(b)];
    return p.rgbRed == q.rgbRed && p.rgbGreen == q.rgbGreen && p.rgbBlue == q.rgbBlue;
  };
  for (int32_t y = 0; y < lines; ++y) {
    const uint8_t* old = before.data() + static_cast<size_t>(y) * static_cast<size_t>(s.stride);
    uint8_t* row = s.bits + static_cast<size_t>(y) * static_cast<size_t>(s.stride);
    for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
      const int was = pixelAt(old, x, bpp), now = pixelAt(row, x, bpp);
      if (was != now && same(was, now)) setPixelAt(row, x, bpp, was);
    }
  }
}

// The window origin and extent of a band's device context: the output
// pixels it shows.
void showWindow(HDC dc, const RECT& window) {
  SetWindowOrgEx(dc, window.left, window.top, nullptr);
  SetWindowExtEx(dc, std::max<LONG>(1, window.right - window.left), std::max<LONG>(1, window.bottom - window.top),
                 nullptr);
}

// 1-bit lines on a monochrome bitmap, whose rows are padded to 16 bits and
// whose set bits are white: lines whose set bits are black go in and come
// back turned over, so that the bitmap shows them as they look.
void drawNotesOneBit(const BandLines& b, const RECT& window, const NoteLibrary& notes, int16_t what, int32_t page,
                     int32_t view) {
  const size_t lineBytes = (static_cast<size_t>(b.width) + 7) / 8;
  const size_t rowBytes = (static_cast<size_t>(b.width) + 15) / 16 * 2;
  std::vector<uint8_t> rows(rowBytes * static_cast<size_t>(b.lines), 0);
  const uint8_t flip = b.setIsBlack ? 0xFF : 0x00;
  for (int32_t y = 0; y < b.lines; ++y) {
    const uint8_t* line = b.data + static_cast<size_t>(y) * static_cast<size_t>(b.line);
    for (size_t i = 0; i < lineBytes; ++i) rows[rowBytes * static_cast<size_t>(y) + i] = line[i] ^ flip;
  }
  HBITMAP bitmap = CreateBitmap(b.width, b.lines, 1, 1, nullptr);
  HDC dc = bitmap ? CreateCompatibleDC(nullptr) : nullptr;
  if (!dc) {
    if (bitmap) DeleteObject(bitmap);
    return;
  }
  const auto size = static_cast<DWORD>(rows.size());
  SetBitmapBits(bitmap, size, rows.data());
  HGDIOBJ old = SelectObject(dc, bitmap);
  showWindow(dc, window);
  if (notes.scale(what, 0, dc, page, view) > 0) notes.draw(what, dc, 0x4000);
  SelectObject(dc, old);
  DeleteDC(dc);
  if (GetBitmapBits(bitmap, static_cast<LONG>(size), rows.data()) == static_cast<LONG>(size)) {
    // Back, the bits behind the last pixel kept as they were.
    const int tail = b.width % 8;
    const uint8_t keep = tail ? static_cast<uint8_t>(0xFF >> tail) : 0;
    for (int32_t y = 0; y < b.lines; ++y) {
      uint8_t* line = b.data + static_cast<size_t>(y) * static_cast<size_t>(b.line);
      for (size_t i = 0; i < lineBytes; ++i) {
        const uint8_t v = rows[rowBytes * static_cast<size_t>(y) + i] ^ flip;
        line[i] = i + 1 == lineBytes && keep ? static_cast<uint8_t>((v & ~keep) | (line[i] & keep)) : v;
      }
    }
  }
  DeleteObject(bitmap);
}

using PageGetProc = int32_t (*)(int32_t page, int32_t tag, int32_t* value);

int32_t wholeResolution(int32_t packed, int32_t missing) {
  const int32_t n = VyxpRationalNumerator(packed), d = VyxpRationalDenominator(packed);
  return n == 0 ? missing : n / (d == 0 ? 1 : d);
}

int32_t viewValue(int32_t view, int32_t tag, int32_t missing) {
  int32_t v = missing;
  return view == 0 || VyxpViewGet(view, tag, 0, &v) < 0 ? missing : v;
}

}  // namespace

NoteLibrary LoadNoteLibrary() {
  NoteLibrary n;
  const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  n.module = LoadLibraryA("rtnotes.dll");
  SetErrorMode(mode);
  if (!n.module) return n;
  n.draw = reinterpret_cast<VyxNoteDrawProc>(GetProcAddress(n.module, "VyxNoteDraw"));
  n.scale = reinterpret_cast<VyxNoteScaleProc>(GetProcAddress(n.module, "VyxNoteScale"));
  if (!n.draw || !n.scale) {
    FreeLibrary(n.module);
    n = NoteLibrary{};
  }
  return n;
}

bool DesktopCovers(int32_t bitsPerPixel) {
  HDC screen = GetDC(nullptr);
  const int colours = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  ReleaseDC(nullptr, screen);
  return colours >= bitsPerPixel;
}

void DrawNotes(const BandLines& b, const RECT& window, const NoteLibrary& notes, int16_t what, int32_t page,
               int32_t view) {
  if (!notes.module || b.lines <= 0 || b.width <= 0) return;
  const int32_t bpp = renderedBits(b);
  if (bpp == 1) {
    drawNotesOneBit(b, window, notes, what, page, view);
    return;
  }
  const std::vector<RGBQUAD> table = colourTable(b, bpp);
  Section s(b.width, b.lines, bpp, table);
  if (!s.ok()) return;
  copyLines(b, s, bpp, false);
  const std::vector<uint8_t> before(s.bits, s.bits + static_cast<size_t>(s.stride) * static_cast<size_t>(b.lines));
  showWindow(s.dc, window);
  if (notes.scale(what, 0, s.dc, page, view) <= 0) return;
  notes.draw(what, s.dc, 0x4000);
  GdiFlush();
  keepUnchanged(before, s, bpp, b.width, b.lines, table);
  copyLines(b, s, bpp, true);
}

bool DrawOverlay(const BandLines& b, const RECT& window, IVyxOverlay* overlay, int32_t page, int32_t view,
                 bool* boxShown) {
  if (!overlay || b.lines <= 0 || b.width <= 0) return false;
  const int32_t bpp = b.samples * b.bits;
  if (b.planes || sectionStride(bpp, b.width) != b.line) {
    if (!*boxShown) MessageBoxA(nullptr, "bmp BPL != Data BPL", "BRIDGEFROM error", MB_OK);
    *boxShown = true;
    return false;
  }
  const std::vector<RGBQUAD> table = colourTable(b, bpp);
  Section s(b.width, b.lines, bpp, table);
  if (!s.ok()) return false;
  // The page geometry, through the page's entry found by name; without it a
  // page of 1696 x 2196 pixels at 200 dots per inch.
  int32_t width = 1696, length = 2196, xRes = 200, yRes = 200;
  // (The library is loaded once and kept: looking up an entry of a library
  // the loader did not load opens it anew each time.)
  static HMODULE pageMemory = LoadLibraryA("rtpagemem");
  if (auto get = pageMemory ? reinterpret_cast<PageGetProc>(GetProcAddress(pageMemory, "VyxmPageGet")) : nullptr) {
    int32_t v = 0;
    if (get(page, TAG_IMAGEWIDTH, &v) >= 0 && v > 0) width = v;
    if (get(page, TAG_IMAGELENGTH, &v) >= 0 && v > 0) length = v;
    if (get(page, TAG_XRESOLUTION, &v) >= 0) xRes = wholeResolution(v, xRes);
    if (get(page, TAG_YRESOLUTION, &v) >= 0) yRes = wholeResolution(v, yRes);
  }
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  bool drawn = false;
  {
    win32::ComPtr<IVyxPageGeometry> geometry;
    win32::ComPtr<IVyxPageMapping> mapping;
    if (SUCCEEDED(CoCreateInstance(CLSID_VyxPageGeometry, nullptr, CLSCTX_INPROC_SERVER, IID_IVyxPageGeometry,
                                   geometry.outVoid())))
      geometry->QueryInterface(IID_IVyxPageMapping, mapping.outVoid());
    if (mapping) {
      geometry->SetPage(width, length, xRes, yRes);
      geometry->SetOrientation(viewValue(view, TAG_ORIENTATION, 1));
      const int32_t xScale = viewValue(view, TAG_SCALE_X, 0);
      const int32_t px = viewValue(view, TAG_XPOSITION, 0), py = viewValue(view, TAG_YPOSITION, 0);
      const RECT shown{window.left + px, window.top + py, window.right + px, window.bottom + py};
      geometry->SetWindow(xScale, viewValue(view, TAG_SCALE_Y, xScale), &shown);
      copyLines(b, s, bpp, false);
      const std::vector<uint8_t> before(s.bits, s.bits + static_cast<size_t>(s.stride) * static_cast<size_t>(b.lines));
      uint32_t flags = VYX_OVERLAY_LINES;
      if (b.bits == 1 && b.samples == 1)
        flags |= b.photometric == 1 ? VYX_OVERLAY_ONEBIT | VYX_OVERLAY_SETISWHITE : VYX_OVERLAY_ONEBIT;
      overlay->Draw(s.dc, mapping.get(), flags);
      GdiFlush();
      keepUnchanged(before, s, bpp, b.width, b.lines, table);
      copyLines(b, s, bpp, true);
      drawn = true;
    }
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return drawn;
}
