// dibview: shows the image that passes through a chain in a window of the
// application, named by the module's tag 1792 (a 32-bit window id). Each
// complete image line is drawn at once into the window's client area as a
// one-line device-independent bitmap, top line first and unscaled; lines
// below the client area and pixels right of it are not drawn. The data
// passes on unchanged.
//
// Depths: 1, 4 and 8 bits per pixel are drawn as they come, 2 and 3 bits
// widened to 4 (16 gray levels), 5 to 7 bits widened to 8 (256 levels), each
// value v-bit value x becoming x * (n - 1) / (2^v - 1) on its way into the
// drawn row; 24- and 32-bit pixels are drawn with red and blue exchanged
// (bitmaps hold blue first). Samples of 16 bits are drawn from their high
// (second) bytes. An input line is as long as the image's own bits per pixel
// make it, whatever depth it is drawn with.
//
// Decisions: a tag 1792 that names no window draws nothing, and so do pixel
// sizes that no bitmap depth shows (above 8 bits, other than 24 and 32);
// the data passes on unchanged all the same.
#include <algorithm>
#include <cstring>

#include "linecodec.h"
#include "qorb/tagnames.h"
#include "win32/dib.h"
#include "win32/ui/gdi.h"
#include "win32/ui/user.h"

namespace {

constexpr uint16_t kTagDescriptor = 1289;
constexpr uint16_t kTagWindow = 1792;

struct DibZone {
  BITMAPINFOHEADER* info;  // header and colour table (40 + 4 n bytes)
  uint8_t* line;           // the input line being gathered, then the drawn row
  uint8_t* row;
  HWND window;
  int32_t rows;            // rows to draw: the client-area height
  int32_t width;           // the image width
  int32_t lineSize;        // bytes of an input line
  int32_t rowSize;         // bytes of a drawn row, as SetDIBitsToDevice reads it
  int32_t drawnWidth;
  int32_t current;         // rows drawn
  int32_t got;             // bytes of the current input line received
  int32_t depth;           // d: bits per drawn pixel
  int32_t pixelBits;       // v: bits per image pixel (16-bit samples counted as 8)
  int32_t wide;            // 16-bit samples
  int32_t colours;         // n: colour table entries
  int32_t ready;
};

// The pixels per metre of a resolution tag: numerator x 5000 / (denominator
// x 127), 300 dots per inch when the denominator is 0.
int32_t perMetre(VyxInstanceStruct* inst, uint16_t tag) {
  int32_t pair[2] = {300, 1};
  inst->sendProc(inst->sendUser, VYX_TAG_GET_RATIONAL, VyxTagParam(tag), reinterpret_cast<intptr_t>(pair));
  if (pair[1] == 0) pair[0] = 300, pair[1] = 1;
  return static_cast<int32_t>(static_cast<int64_t>(pair[0]) * 5000 / (static_cast<int64_t>(pair[1]) * 127));
}

// Bits per drawn pixel and colour count for v bits per image pixel.
void depthOf(DibZone* z) {
  const int32_t v = z->pixelBits;
  if (v == 2 || v == 3) z->depth = 4, z->colours = 16;
  else if (v >= 5 && v <= 7) z->depth = 8, z->colours = 256;
  else if (v < 9) z->depth = v, z->colours = 1 << v;
  else z->depth = std::max(v, 24), z->colours = 0;
}

bool drawable(const DibZone* z) {
  const int32_t v = z->pixelBits;
  return v > 0 && (v < 9 || v == 24 || v == 32) && z->width > 0 && z->lineSize > 0;
}

// The image line in z->line as a drawn row in z->row.
void convertLine(const DibZone* z) {
  const uint8_t* in = z->line;
  uint8_t* out = z->row;
  std::memset(out, 0, static_cast<size_t>(z->rowSize));
  const auto width = static_cast<size_t>(z->width);
  const size_t step = z->wide ? 2 : 1;  // bytes per sample
  const size_t high = z->wide ? 1 : 0;  // the byte taken of a sample
  if (z->depth >= 24) {
    const size_t bytes = static_cast<size_t>(z->depth) / 8;
    for (size_t i = 0; i < width; ++i) {
      const uint8_t* p = in + i * bytes * step + high;
      uint8_t* q = out + i * bytes;
      q[0] = p[2 * step], q[1] = p[step], q[2] = p[0];
      if (bytes == 4) q[3] = p[3 * step];
    }
    return;
  }
  const int32_t v = z->pixelBits, d = z->depth;
  if (v == d && !z->wide) {
    std::memcpy(out, in, (static_cast<size_t>(v) * width + 7) / 8);
    return;
  }
  const uint32_t top = (1u << v) - 1;
  for (size_t i = 0; i < width; ++i) {
    uint32_t value;
    if (z->wide) {
      value = in[i * 2 + 1];
    } else {
      // A pixel lies in one byte or across two (3, 5, 6 and 7 bits).
      const size_t bit = i * static_cast<size_t>(v);
      const size_t shift = bit % 8;
      uint32_t pair = static_cast<uint32_t>(in[bit / 8]) << 8;
      if (shift + static_cast<size_t>(v) > 8) pair |= in[bit / 8 + 1];
      value = (pair >> (16 - static_cast<size_t>(v) - shift)) & top;
    }
    const uint32_t drawn = value * static_cast<uint32_t>(z->colours - 1) / top;
    const size_t at = i * static_cast<size_t>(d);
    out[at / 8] |= static_cast<uint8_t>(drawn << (8 - d - at % 8));
  }
}

int32_t setUpZone(VyxInstanceStruct* inst, DibZone* z) {
  z->ready = 1;
  const int32_t samples = ReadLong(inst, TAG_SAMPLESPERPIXEL);
  const int32_t bits = ReadLong(inst, TAG_BITSPERSAMPLE);
  z->width = ReadLong(inst, TAG_IMAGEWIDTH);
  z->wide = bits == 16;
  z->pixelBits = samples * bits / (z->wide ? 2 : 1);
  depthOf(z);
  // The input line follows the image's own bits per pixel.
  const int32_t raw = LineBytes(static_cast<int64_t>(samples) * bits, z->width);
  z->lineSize = ReadLong(inst, TAG_COMPRESSION) == 1 ? raw : (raw + 1) & ~1;
  if (!drawable(z)) return 0;
  z->rowSize = LineBytes(z->depth, z->width);
  z->rowSize = (z->rowSize + 3) & ~3;
  // Header and colour table.
  const size_t tableBytes = 4 * static_cast<size_t>(z->colours);
  z->info = static_cast<BITMAPINFOHEADER*>(VyxdAlloc(sizeof(BITMAPINFOHEADER) + tableBytes, 1));
  if (!z->info) return Composed(inst, VYX_ERR_NOMEMORY);
  if (samples != 3 && z->colours > 0) {
    const bool whiteIsZero = z->pixelBits == 1 && ReadLong(inst, TAG_PHOTOMETRICINTERPRETATION) == 0;
    auto* table = reinterpret_cast<RGBQUAD*>(z->info + 1);
    for (int32_t i = 0; i < z->colours; ++i) {
      auto gray = static_cast<BYTE>(255 * i / (z->colours - 1));
      if (whiteIsZero) gray = static_cast<BYTE>(255 - gray);
      table[i] = {gray, gray, gray, 0};
    }
  }
  BITMAPINFOHEADER& h = *z->info;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = z->width;
  h.biHeight = 1;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(z->depth);
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(z->rowSize);
  h.biXPelsPerMeter = perMetre(inst, TAG_XRESOLUTION);
  h.biYPelsPerMeter = perMetre(inst, TAG_YRESOLUTION);
  // The window and its client area.
  const auto id = static_cast<uint32_t>(ReadLong(inst, kTagWindow));
  z->window = reinterpret_cast<HWND>(static_cast<uintptr_t>(id));
  RECT client{};
  if (id == 0 || !IsWindow(z->window) || !GetClientRect(z->window, &client)) return 0;
  z->rows = client.bottom - client.top;
  z->drawnWidth = std::min(z->width, static_cast<int32_t>(client.right - client.left));
  if (z->drawnWidth < 1) z->current = z->rows;
  z->line = static_cast<uint8_t*>(VyxdAlloc(static_cast<size_t>(z->lineSize) + static_cast<size_t>(z->rowSize), 1));
  if (!z->line) return Composed(inst, VYX_ERR_NOMEMORY);
  z->row = z->line + z->lineSize;
  return 0;
}

// Gathers the message's bytes into lines and draws each complete one.
void draw(DibZone* z, const uint8_t* bytes, size_t n) {
  if (!z->line || z->current >= z->rows) return;
  HDC dc = GetDC(z->window);
  if (!dc) return;
  while (n > 0 && z->current < z->rows) {
    const size_t k = std::min(n, static_cast<size_t>(z->lineSize - z->got));
    std::memcpy(z->line + z->got, bytes, k);
    z->got += static_cast<int32_t>(k);
    bytes += k;
    n -= k;
    if (z->got < z->lineSize) break;
    convertLine(z);
    SetDIBitsToDevice(dc, 0, z->current, static_cast<DWORD>(z->drawnWidth), 1, 0, 0, 0, 1, z->row,
                      reinterpret_cast<const BITMAPINFO*>(z->info), DIB_RGB_COLORS);
    ++z->current;
    z->got = 0;
  }
  ReleaseDC(z->window, dc);
}

struct Dibview : ZoneFilter<Dibview, DibZone> {
  static constexpr uint32_t kSetUpMessage = VYX_DRV_SDATA;
  static constexpr bool kEndsData = true;

  static int32_t driverStart(VyxInstanceStruct* inst) {
    Declare(inst, kTagWindow, kTypeLong);
    return 0;
  }
  static int32_t zoneStart(VyxInstanceStruct* inst, DibZone* zone) {
    if (!zone) return 0;
    std::memset(zone, 0, sizeof *zone);
    static constexpr TagValue kTags[] = {
        {TAG_IMAGEWIDTH, kTypeLong, 0, kDeclareOnly},       {TAG_IMAGELENGTH, kTypeLong, 0, kDeclareOnly},
        {TAG_XPOSITION, kTypeLong, 0, kDeclareOnly},        {TAG_YPOSITION, kTypeLong, 0, kDeclareOnly},
    };
    DeclareAll(inst, kTags);
    int32_t dpi[2] = {300, 1};
    for (uint16_t tag : {TAG_XRESOLUTION, TAG_YRESOLUTION}) {
      Declare(inst, tag, kTypeRational);
      SendOwn(inst, VYX_TAG_SET_RATIONAL, VyxTagParam(tag), reinterpret_cast<intptr_t>(dpi));
    }
    for (uint16_t tag : {TAG_SAMPLESPERPIXEL, TAG_BITSPERSAMPLE, TAG_COMPRESSION, TAG_PLANARCONFIGURATION,
                         kTagDescriptor, TAG_PHOTOMETRICINTERPRETATION})
      Declare(inst, tag, kTypeShort);
    return 0;
  }
  static bool ready(const DibZone* zone) { return zone->ready != 0; }
  static int32_t setUp(VyxInstanceStruct* inst, DibZone* zone) {
    release(zone);
    std::memset(zone, 0, sizeof *zone);
    const int32_t r = setUpZone(inst, zone);
    if (r < 0) release(zone);
    return r;
  }
  // The data passes on unchanged, to what follows and to the input hook,
  // after its complete lines are drawn; a failure downstream is answered.
  static int32_t rawData(VyxInstanceStruct* inst, DibZone* zone, intptr_t lParam1, intptr_t lParam2) {
    if (!ready(zone)) {
      if (int32_t r = setUp(inst, zone); r < 0) return r;
    }
    if (lParam2) draw(zone, reinterpret_cast<const uint8_t*>(lParam2), VyxLow16(lParam1));
    const int32_t r = Deliver(inst, lParam1, reinterpret_cast<const void*>(lParam2));
    CallHook(inst, VYX_DRV_DATA, lParam1, lParam2);
    return r < 0 ? r : 0;
  }
  static void release(DibZone* zone) {
    if (zone->info) VyxdFree(zone->info);
    if (zone->line) VyxdFree(zone->line);
    zone->info = nullptr;
    zone->line = zone->row = nullptr;
  }
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Dibview::Main(inst, code, message, lParam1, lParam2);
}
