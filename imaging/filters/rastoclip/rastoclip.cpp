// rastoclip: collects a zone's raster lines into a device-independent bitmap
// (bottom-up, BI_RGB, with a palette up to 8 bits per pixel) and at the zone
// end puts it on the clipboard as CF_DIB, with a device-dependent bitmap
// (CF_BITMAP) and a palette (CF_PALETTE) beside it up to 8 bits; tag 1793 = 0
// keeps it with the module instead. The DIB still held is announced in 1795
// at the driver level, where it outlives the zone; a read of 1794 takes it
// over (1795 is cleared), and what nobody took is freed at the next zone's
// start or at the driver end. A zone-end callback (1896, called with the
// zone's record and 1895) may take the DIB by setting 1792 to 0.
//
// A line longer than a DIB row (a 1673 smaller than the computed line) is cut
// to the row, and the header's width to the pixels the row holds; lines
// beyond the height read at the data start are dropped: nothing is written
// outside the DIB.
#include <algorithm>
#include <cstring>

#include "linecodec.h"
#include "qorb/tagnames.h"
#include "win32/dib.h"
#include "win32/memory.h"
#include "win32/ui/clipboard.h"
#include "win32/ui/gdi.h"

namespace {

constexpr uint16_t kTagRowBytes = 1673;
constexpr uint16_t kTagRowBytesOut = 1674;
constexpr uint16_t kTagHandle = 1792;
constexpr uint16_t kTagToClipboard = 1793;
constexpr uint16_t kTagTakeOver = 1794;
constexpr uint16_t kTagHeld = 1795;
constexpr uint16_t kTagZoneEndData = 1895;
constexpr uint16_t kTagZoneEnd = 1896;

constexpr int32_t kPadded = 50001;
constexpr int32_t kErrNoClipboardDib = -4701;
constexpr int32_t kErrClipboardBusy = -4702;
constexpr int32_t kErrDepth = -4704;

// The zone-end callback: the zone's record and the value of 1895.
typedef void (*ZoneEndProc)(intptr_t instance, intptr_t data);

struct ZoneBlock {
  HGLOBAL dib;          // zero-filled movable memory: header, palette, rows
  HBITMAP bitmap;       // the device-dependent bitmap, up to 8 bits
  int64_t writeOffset;  // of the next row within the rows (the bottom row first)
  int64_t bitsSize;     // height x S
  int32_t headerSize;   // 40, plus 4 x 2^bpp up to 8 bits
  int32_t bpp;          // BitsPerSample x SamplesPerPixel
  int32_t width;        // W
  int32_t stride;       // S
  int32_t inputLine;    // bytes of an incoming line
  int32_t missing;      // bytes still missing in the current line
  int32_t height;
  HPALETTE palette;
  int32_t bitsPerSample, samples;
  int32_t rowsLeft;     // rows of the DIB not yet written
};

int32_t sendTag(VyxInstanceStruct* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return inst->sendProc(inst->sendUser, message, lParam1, lParam2);
}

// A tag read through sendProc into `value`; false when it fails.
bool readLong(VyxInstanceStruct* inst, uint16_t tag, int32_t& value, uint16_t index = 0) {
  return sendTag(inst, VYX_TAG_GET_LONG, VyxTagParam(tag, index), reinterpret_cast<intptr_t>(&value)) >= 0;
}

intptr_t readAddress(VyxInstanceStruct* inst, uint16_t tag) {
  intptr_t value = 0;
  if (sendTag(inst, VYX_TAG_GET_LONG, VyxTagParam(tag), reinterpret_cast<intptr_t>(&value)) < 0) return 0;
  return value;
}

// The DIB still held, kept at the driver level so that it outlives the zone.
void announceHeld(VyxInstanceStruct* inst, HGLOBAL dib) {
  if (VyxInstanceStruct* driver = DriverRecord(inst))
    sendTag(driver, VYX_TAG_SET_LONG, VyxTagParam(kTagHeld), reinterpret_cast<intptr_t>(dib));
}

// The answer to a read of 1794: the DIB held, which the reader now owns.
intptr_t takeOver(VyxInstanceStruct* inst) {
  VyxInstanceStruct* driver = DriverRecord(inst);
  if (!driver) return 0;
  const intptr_t held = readAddress(driver, kTagHeld);
  if (held) announceHeld(inst, nullptr);
  return held;
}

void freeGdi(ZoneBlock* zone) {
  if (zone->bitmap) DeleteObject(zone->bitmap);
  if (zone->palette) DeleteObject(zone->palette);
  zone->bitmap = nullptr;
  zone->palette = nullptr;
}

// Row bytes, S and the incoming line from the geometry; false for a
// geometry no DIB can have.
bool measure(VyxInstanceStruct* inst, ZoneBlock* zone, int32_t compression) {
  int32_t given = 0;
  if (!readLong(inst, kTagRowBytes, given)) given = 0;
  const int64_t w = zone->width;
  const int64_t whole = (w * zone->bpp + 7) / 8;
  const int64_t plane = (w * zone->bitsPerSample + 7) / 8;
  // Chunky unless PlanarConfiguration says otherwise (a failed read counts as 1).
  int32_t planar = 1;
  if (!readLong(inst, TAG_PLANARCONFIGURATION, planar)) planar = 1;
  const bool planes = zone->samples == 3 && planar != 1;
  const int64_t rowBytes = given > 0 ? given : (planes ? plane : whole);
  int64_t input = planes ? plane : whole;
  if (zone->samples != 3 && compression == kPadded) input = (input + 3) & ~int64_t{3};
  const int64_t stride = (rowBytes + 3) & ~int64_t{3};
  if (rowBytes <= 0 || stride > INT32_MAX || input <= 0 || input > INT32_MAX) return false;
  zone->stride = static_cast<int32_t>(stride);
  zone->inputLine = static_cast<int32_t>(input);
  return true;
}

// The DIB left from an earlier zone goes: the one nobody took over, else the
// one this block still holds.
void freeEarlier(VyxInstanceStruct* inst, ZoneBlock* zone) {
  const intptr_t held = takeOver(inst);
  if (held) {
    GlobalFree(reinterpret_cast<HGLOBAL>(held));
    if (reinterpret_cast<HGLOBAL>(held) == zone->dib) zone->dib = nullptr;
  } else if (zone->dib) {
    GlobalFree(zone->dib);
  }
  zone->dib = nullptr;
}

// The data start: the geometry read, the DIB allocated.
int32_t dataStart(VyxInstanceStruct* inst, ZoneBlock* zone) {
  freeEarlier(inst, zone);
  freeGdi(zone);
  int32_t compression = 0, height = 0;
  zone->bitsPerSample = zone->samples = zone->width = 0;
  const bool read = readLong(inst, TAG_COMPRESSION, compression) &&
                    readLong(inst, TAG_BITSPERSAMPLE, zone->bitsPerSample) &&
                    readLong(inst, TAG_SAMPLESPERPIXEL, zone->samples) && readLong(inst, TAG_IMAGEWIDTH, zone->width) &&
                    zone->width > 0;
  const int64_t bpp = int64_t{zone->bitsPerSample} * zone->samples;
  if (!read || bpp <= 0 || bpp > 64) return Composed(inst, VYX_ERR_BADTAG);
  zone->bpp = static_cast<int32_t>(bpp);
  if (!measure(inst, zone, compression)) return Composed(inst, VYX_ERR_BADTAG);
  // Rows cut short by 1673 hold fewer pixels: the header's width says so,
  // so that no reader of the DIB looks for pixels beyond its rows.
  zone->width = static_cast<int32_t>(std::min<int64_t>(zone->width, int64_t{zone->stride} * 8 / zone->bpp));
  if (!readLong(inst, TAG_IMAGELENGTH, height) || height <= 0) return Composed(inst, VYX_ERR_BADTAG);
  zone->height = height;
  zone->headerSize = static_cast<int32_t>(sizeof(BITMAPINFOHEADER)) + (zone->bpp <= 8 ? 4 << zone->bpp : 0);
  zone->bitsSize = int64_t{height} * zone->stride;
  zone->dib = GlobalAlloc(GHND, static_cast<SIZE_T>(zone->headerSize + zone->bitsSize));
  if (!zone->dib) return Composed(inst, VYX_ERR_NOMEMORY);
  zone->writeOffset = zone->bitsSize - zone->stride;
  zone->rowsLeft = height;
  zone->missing = zone->inputLine;
  return 0;
}

// Incoming bytes row by row into the DIB, the first line at the bottom.
int32_t collect(ZoneBlock* zone, const uint8_t* bytes, size_t n) {
  auto* rows = static_cast<uint8_t*>(GlobalLock(zone->dib)) + zone->headerSize;
  while (n > 0) {
    const size_t k = std::min(n, static_cast<size_t>(zone->missing));
    const int64_t at = zone->inputLine - zone->missing;  // position within the line
    if (zone->rowsLeft > 0 && at < zone->stride) {
      const size_t inRow = std::min<int64_t>(static_cast<int64_t>(k), zone->stride - at);
      std::memcpy(rows + zone->writeOffset + at, bytes, inRow);
    }
    zone->missing -= static_cast<int32_t>(k);
    bytes += k;
    n -= k;
    if (zone->missing == 0) {
      zone->missing = zone->inputLine;
      if (zone->rowsLeft > 0) {
        zone->rowsLeft -= 1;
        zone->writeOffset -= zone->stride;
      }
    }
  }
  GlobalUnlock(zone->dib);
  return 0;
}

// Pixels per metre of a resolution read as a rational; 0 when the
// denominator is 0.
bool perMetre(VyxInstanceStruct* inst, uint16_t tag, LONG& out) {
  int32_t pair[2] = {0, 1};
  if (sendTag(inst, VYX_TAG_GET_RATIONAL, VyxTagParam(tag), reinterpret_cast<intptr_t>(pair)) < 0) return false;
  const int64_t d = int64_t{pair[1]} * 254;
  out = d == 0 ? 0 : static_cast<LONG>(std::clamp<int64_t>(int64_t{pair[0]} * 10000 / d, INT32_MIN, INT32_MAX));
  return true;
}

// The palette of 2^bpp entries: the colour map's high bytes for a palette
// image, else a gray ramp (falling for WhiteIsZero).
void fillPalette(VyxInstanceStruct* inst, const ZoneBlock* zone, RGBQUAD* palette) {
  const int32_t n = 1 << zone->bpp;
  int32_t photometric = 1;
  if (!readLong(inst, TAG_PHOTOMETRICINTERPRETATION, photometric)) photometric = 1;
  for (int32_t i = 0; i < n; ++i) {
    RGBQUAD& e = palette[i];
    if (photometric == 3) {
      int32_t rgb[3] = {0, 0, 0};
      for (int c = 0; c < 3; ++c)
        if (!readLong(inst, TAG_COLORMAP, rgb[c], static_cast<uint16_t>(i + c * n))) rgb[c] = 0;
      e.rgbRed = static_cast<BYTE>((rgb[0] >> 8) & 0xFF);
      e.rgbGreen = static_cast<BYTE>((rgb[1] >> 8) & 0xFF);
      e.rgbBlue = static_cast<BYTE>((rgb[2] >> 8) & 0xFF);
    } else {
      const int32_t step = 255 / (n - 1);
      const auto v = static_cast<BYTE>(photometric == 0 ? 255 - i * step : i * step);
      e.rgbRed = e.rgbGreen = e.rgbBlue = v;
    }
    e.rgbReserved = 0;
  }
}

// The Windows palette and the device-dependent bitmap of a DIB up to 8 bits,
// made in the desktop's device context with the palette realized. False when
// the palette's memory could not be had: the page ends in an error rather
// than reaching the clipboard without its palette.
bool makeBitmap(ZoneBlock* zone, const uint8_t* dib) {
  const auto* info = reinterpret_cast<const BITMAPINFO*>(dib);
  const int32_t n = 1 << zone->bpp;
  auto* logical = static_cast<LOGPALETTE*>(
      VyxdAlloc(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * static_cast<size_t>(n), 1));
  if (!logical) return false;
  logical->palVersion = 0x300;
  logical->palNumEntries = static_cast<WORD>(n);
  for (int32_t i = 0; i < n; ++i) {
    const RGBQUAD& q = info->bmiColors[i];
    logical->palPalEntry[i] = PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
  }
  zone->palette = CreatePalette(logical);
  VyxdFree(logical);
  HWND desktop = GetDesktopWindow();
  HDC dc = GetDC(desktop);
  HPALETTE old = zone->palette && dc ? SelectPalette(dc, zone->palette, FALSE) : nullptr;
  if (zone->palette && dc) RealizePalette(dc);
  zone->bitmap = CreateBitmap(zone->width, zone->height, 1, static_cast<UINT>(zone->bpp), nullptr);
  if (zone->bitmap)
    SetDIBits(dc, zone->bitmap, 0, static_cast<UINT>(zone->height), dib + zone->headerSize, info, DIB_RGB_COLORS);
  if (old) SelectPalette(dc, old, FALSE);
  if (dc) ReleaseDC(desktop, dc);
  return true;
}

// Steps 1 to 4 of the zone end: the pixels in DIB order, the header, the
// palette and the device-dependent bitmap.
int32_t finish(VyxInstanceStruct* inst, ZoneBlock* zone) {
  if (zone->bpp != 1 && zone->bpp != 4 && zone->bpp != 8 && zone->bpp != 24 && zone->bpp != 32)
    return Composed(inst, kErrDepth);
  auto* dib = static_cast<uint8_t*>(GlobalLock(zone->dib));
  uint8_t* rows = dib + zone->headerSize;
  // Red-green-blue to the DIB's blue-green-red.
  if (zone->bitsPerSample == 8 && (zone->samples == 3 || zone->samples == 4)) {
    const int64_t pixels = std::min<int64_t>(zone->width, zone->stride / zone->samples);
    for (int64_t y = 0; y < zone->height; ++y)
      for (int64_t x = 0; x < pixels; ++x) std::swap(rows[y * zone->stride + x * zone->samples], rows[y * zone->stride + x * zone->samples + 2]);
  }
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = zone->width;
  h.biHeight = zone->height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(zone->bpp);
  h.biCompression = BI_RGB;
  if (!perMetre(inst, TAG_XRESOLUTION, h.biXPelsPerMeter) || !perMetre(inst, TAG_YRESOLUTION, h.biYPelsPerMeter)) {
    GlobalUnlock(zone->dib);
    return Composed(inst, VYX_ERR_BADTAG);
  }
  if (zone->bpp <= 8) {
    h.biClrUsed = 1u << zone->bpp;
    fillPalette(inst, zone, reinterpret_cast<RGBQUAD*>(dib + sizeof h));
  }
  std::memcpy(dib, &h, sizeof h);
  const bool made = zone->bpp > 8 || makeBitmap(zone, dib);
  GlobalUnlock(zone->dib);
  return made ? 0 : Composed(inst, VYX_ERR_NOMEMORY);
}

// Step 5: the clipboard takes the DIB, the bitmap and the palette; what it
// did not take stays (the DIB) or goes (the bitmap and the palette).
int32_t handOver(VyxInstanceStruct* inst, ZoneBlock* zone) {
  int32_t wanted = 1;
  if (!readLong(inst, kTagToClipboard, wanted)) wanted = 1;
  int32_t r = 0;
  if (wanted != 0 && zone->dib) {
    if (!OpenClipboard(nullptr)) {
      r = Composed(inst, kErrClipboardBusy);
    } else {
      EmptyClipboard();
      if (!SetClipboardData(CF_DIB, zone->dib)) {
        r = Composed(inst, kErrNoClipboardDib);
      } else {
        zone->dib = nullptr;
        if (zone->bitmap && SetClipboardData(CF_BITMAP, zone->bitmap)) zone->bitmap = nullptr;
        if (zone->palette && SetClipboardData(CF_PALETTE, zone->palette)) zone->palette = nullptr;
      }
      CloseClipboard();
    }
  }
  freeGdi(zone);
  return r;
}

// Step 6: the DIB held is announced; the zone-end callback may take it over
// by setting 1792 to 0, and 1795 then says so.
void zoneEndCallback(VyxInstanceStruct* inst, ZoneBlock* zone) {
  announceHeld(inst, zone->dib);
  const intptr_t proc = readAddress(inst, kTagZoneEnd);
  if (!proc) return;
  const intptr_t data = readAddress(inst, kTagZoneEndData);
  sendTag(inst, VYX_TAG_SET_LONG, VyxTagParam(kTagHandle), reinterpret_cast<intptr_t>(zone->dib));
  reinterpret_cast<ZoneEndProc>(proc)(reinterpret_cast<intptr_t>(inst), data);
  const auto after = reinterpret_cast<HGLOBAL>(readAddress(inst, kTagHandle));
  if (after != zone->dib) {
    zone->dib = after;
    announceHeld(inst, after);
  }
}

struct Rastoclip : ZoneFilter<Rastoclip, ZoneBlock> {
  static constexpr uint32_t kSetUpMessage = VYX_DRV_NDATA;

  static void driverStart(VyxInstanceStruct* inst) {
    static constexpr TagValue kTags[] = {
        {TAG_IMAGEWIDTH, kTypeLong, 0, kDeclareOnly},   {kTagRowBytesOut, kTypeLong, 0, kDeclareOnly},
        {TAG_IMAGELENGTH, kTypeLong, 0, kDeclareOnly},  {TAG_BITSPERSAMPLE, kTypeLong, 0, kDeclareOnly},
        {TAG_SAMPLESPERPIXEL, kTypeLong, 0, kDeclareOnly}, {TAG_PHOTOMETRICINTERPRETATION, kTypeLong, 0, kDeclareOnly},
        {TAG_COMPRESSION, kTypeLong, 1, 0},
    };
    DeclareAll(inst, kTags);
    Declare(inst, TAG_XRESOLUTION, kTypeRational);
    Declare(inst, TAG_YRESOLUTION, kTypeRational);
    Declare(inst, TAG_COLORMAP, kTypeLong);
    Announce(inst, TAG_COLORMAP, 0);
    for (uint16_t tag : {TAG_DONECALLBACK, TAG_DONECALLBACKDATA, kTagZoneEnd, kTagZoneEndData, kTagHandle}) {
      Declare(inst, tag, kTypeLong, 1 | VYX_TAG_ADDRESS);
      Announce(inst, tag, 0);
    }
    Declare(inst, kTagToClipboard, kTypeLong);
    Announce(inst, kTagToClipboard, 1);
    Declare(inst, kTagHeld, kTypeLong, 1 | VYX_TAG_ADDRESS);
    Announce(inst, kTagHeld, 0);
  }
  static int32_t other(VyxInstanceStruct* inst, uint32_t code, uint32_t, intptr_t lParam1, intptr_t lParam2) {
    if (code == VYX_TAG_GET_LONG && VyxLow16(lParam1) == kTagTakeOver && lParam2) {
      *reinterpret_cast<intptr_t*>(lParam2) = takeOver(inst);
      return 0;
    }
    return kPassOn;
  }
  static bool ready(const ZoneBlock* zone) { return zone->dib != nullptr; }
  static int32_t setUp(VyxInstanceStruct* inst, ZoneBlock* zone) { return dataStart(inst, zone); }
  static int32_t dataMessage(VyxInstanceStruct* inst, ZoneBlock* zone, const uint8_t* bytes, size_t n) {
    if (!zone->dib) return Composed(inst, VYX_ERR_NOMEMORY);
    return collect(zone, bytes, n);
  }
  // Errors of the image steps pass the zone end on first; the clipboard's
  // let the callback run and do not pass it on.
  static int32_t endZone(VyxInstanceStruct* inst, ZoneBlock* zone) {
    if (!zone->dib) return 0;
    if (int32_t r = finish(inst, zone); r < 0) {
      // Nobody can take a DIB that was never finished.
      freeGdi(zone);
      GlobalFree(zone->dib);
      zone->dib = nullptr;
      PassOn(inst, VYX_DRV_EZONE, 0, 0);
      return r;
    }
    const int32_t r = handOver(inst, zone);
    zoneEndCallback(inst, zone);
    return r;
  }
  static void release(ZoneBlock* zone) { freeGdi(zone); }
  // The DIB nobody took goes; then the driver-end callback.
  static void driverEnd(VyxInstanceStruct* inst) {
    if (const intptr_t held = takeOver(inst)) GlobalFree(reinterpret_cast<HGLOBAL>(held));
    const intptr_t proc = readAddress(inst, TAG_DONECALLBACK);
    const intptr_t data = readAddress(inst, TAG_DONECALLBACKDATA);
    if (proc) reinterpret_cast<VyxDoneProc>(proc)(data);
  }
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Rastoclip::Main(inst, code, message, lParam1, lParam2);
}
