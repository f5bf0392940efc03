// pagerotate: collects the whole page in page memory and hands it out again
// upright, in the orientation that tag 274 asked for, as raw lines or as
// Group 4 (the output compression of the chain entry's argument, else the
// upstream Compression).
//
// Every level's block is a copy of the driver block whose self pointer
// leads back to it, so that the chain's state is kept in one place.
// Page memory is started at every driver start and stopped at every driver
// end, so that each chain balances its own pair.
//
// The page holds every single-value tag that comes from upstream, the
// PhotometricInterpretation and the ColorMap among them, so that it is
// rendered as what it is: gray as gray (white-is-zero turned back by the
// inversion flag), a palette page through a palette that is its own map, so
// that each pixel keeps its index.
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "linecodec.h"
#include "pagefilter.h"
#include "qorb/tagnames.h"

namespace {

constexpr int32_t kGroup4 = 4;
constexpr int32_t kReaderPiece = 30000;
constexpr uint32_t kRenderOptions = 0x8000;
constexpr uint32_t kColourOption = 0x80;

struct RotatePrivate {
  RotatePrivate* self;    // the driver block
  int32_t page;
  int32_t orientation;    // from upstream, 2 until one comes
  int32_t width, length;  // as last set from upstream
  int32_t compression;    // as last set from upstream
  int32_t outCompression; // of the argument, 0 when none was given
  int32_t error;          // of the data phase
};

RotatePrivate* chainOf(VyxInstanceStruct* inst) { return PrivateOf<RotatePrivate>(inst)->self; }

bool quarterTurn(int32_t orientation) { return orientation % 2 == 0; }

int32_t pageTag(int32_t page, int32_t tag, int32_t unset) {
  int32_t value = unset;
  return VyxpPageGet(page, tag, &value) < 0 ? unset : value;
}

// The render mode word for the page's form, and whether the gray output is
// turned over.
struct Conversion {
  uint32_t code = 0;
  bool invert = false;
  bool palette = false;
};
Conversion conversionOf(int32_t page) {
  const int32_t planar = pageTag(page, TAG_PLANARCONFIGURATION, 1);
  const int32_t photometric = pageTag(page, TAG_PHOTOMETRICINTERPRETATION, -1);
  const int32_t bits = pageTag(page, TAG_BITSPERSAMPLE, 1);
  const int32_t samples = pageTag(page, TAG_SAMPLESPERPIXEL, 1);
  Conversion c;
  if (samples == 1) {
    if (photometric == 3 && (bits == 4 || bits == 8)) {
      c.code = bits == 4 ? 0x3200000 : 0x7200000;
      c.palette = true;
      return c;
    }
    c.code = bits == 3 || bits == 4 ? 0x3000000 : bits == 8 ? 0x7000000 : 0;
    c.invert = photometric == 0 && bits > 1;
    return c;
  }
  c.code = planar == 5000 && samples == 3 ? 0x40000000 : 0;
  if (samples == 4) c.code += 0x7600000;
  else if (photometric == 3) c.code += bits == 4 ? 0x3200000 : bits == 8 ? 0x7200000 : 0;
  else if (photometric == 120) c.code += 0x7700000;
  else c.code += 0x7300000;
  return c;
}

// The palette object of a palette page: the page's own ColorMap (a gray
// ramp, set on the page too, when it has none), computed as it is given.
int32_t usePageMap(int32_t page, int32_t palette, int32_t bits) {
  const int32_t n = 1 << bits;
  std::vector<uint16_t> map(3 * static_cast<size_t>(n));
  if (VyxpPageCount(page, TAG_COLORMAP) < 3 * n || VyxpPageGetArray(page, TAG_COLORMAP, 3 * n, map.data()) < 0) {
    for (int32_t k = 0; k < 3; ++k)
      for (int32_t i = 0; i < n; ++i) map[static_cast<size_t>(k * n + i)] = static_cast<uint16_t>(i * 255 / (n - 1) * 257);
    if (int32_t r = VyxpPageSetArray(page, TAG_COLORMAP, 3 * n, map.data()); r < 0) return r;
  }
  if (int32_t r = VyxpPaletteSetValue(palette, VYXP_PALETTE_COLOURS, n); r < 0) return r;
  if (int32_t r = VyxpPaletteSet(palette, n, map.data()); r < 0) return r;
  return VyxpPaletteCompute(palette);
}

int32_t sendTag(VyxInstanceStruct* inst, uint16_t tag, int32_t value) {
  if (!inst->downstreamUser) return 0;
  return inst->downstreamProc(inst->downstreamUser, VYX_TAG_SET_LONG, VyxTagParam(tag), value);
}

// The page through a view of orientation 1 (upright): its size, then its
// Group 4 data or its lines.
int32_t handOut(VyxInstanceStruct* inst, const RotatePrivate& d) {
  int32_t view = 0, palette = 0, reader = 0;
  uint8_t* buffer = nullptr;
  int32_t result = 0;
  auto fail = [&](int32_t r) { return result = PageError(inst, r); };
  do {
    if (int32_t r = VyxpViewNew(&view, 1); r < 0) { fail(r); break; }
    if (int32_t r = VyxpPaletteNew(0, &palette); r < 0) { fail(r); break; }
    const Conversion c = conversionOf(d.page);
    if (int32_t r = VyxpViewSet(view, TAG_ORIENTATION, 0, 1, 1); r < 0) { fail(r); break; }
    int32_t width = pageTag(d.page, TAG_IMAGEWIDTH, 0), length = pageTag(d.page, TAG_IMAGELENGTH, 0);
    if (quarterTurn(pageTag(d.page, TAG_ORIENTATION, 1))) std::swap(width, length);
    if (int32_t r = sendTag(inst, TAG_IMAGEWIDTH, width); r < 0) { result = r; break; }
    if (int32_t r = sendTag(inst, TAG_IMAGELENGTH, length); r < 0) { result = r; break; }
    const RECT whole{0, 0, width, length};
    if ((d.outCompression ? d.outCompression : d.compression) == kGroup4) {
      buffer = static_cast<uint8_t*>(VyxdAlloc2(kReaderPiece, 0));
      if (!buffer) { result = Composed(inst, VYX_ERR_NOMEMORY); break; }
      if (int32_t r = VyxpReaderOpen(d.page, view, 0, &whole, &reader); r < 0) { fail(r); break; }
      for (;;) {
        const int32_t n = VyxpReaderRead(reader, buffer, kReaderPiece);
        if (n < 0) fail(n);
        if (n <= 0) break;
        if (int32_t r = Deliver(inst, n, buffer); r != 0) {
          if (r < 0) result = r;
          break;
        }
      }
      break;
    }
    const int64_t bits =
        static_cast<int64_t>(pageTag(d.page, TAG_SAMPLESPERPIXEL, 1)) * pageTag(d.page, TAG_BITSPERSAMPLE, 1);
    const int32_t line = LineBytes(bits, width);
    if (line <= 0) break;
    buffer = static_cast<uint8_t*>(VyxdAlloc2(static_cast<size_t>(line), 0));
    if (!buffer) { result = Composed(inst, VYX_ERR_NOMEMORY); break; }
    if (c.palette) {
      if (int32_t r = usePageMap(d.page, palette, pageTag(d.page, TAG_BITSPERSAMPLE, 1)); r < 0) { fail(r); break; }
    }
    // A line of planes is three planes of a third of the line each.
    const int32_t lineBytes = (c.code & VYXP_MODE_PLANES) ? line / 3 : line;
    const uint32_t options = kRenderOptions | (VyxpModeModel(c.code) != 0 ? kColourOption : 0);
    for (int32_t y = 0; y < length; ++y) {
      const RECT one{0, y, width, y + 1};
      const int32_t r = c.code == 0 ? VyxpRenderBilevel(0, d.page, view, kRenderOptions, &one, buffer, line)
                                    : VyxpRender(d.page, view, options, &one, buffer, lineBytes, c.invert,
                                                 c.code | static_cast<uint32_t>(palette));
      if (r < 0) { fail(r); break; }
      if (int32_t s = DeliverPieces(inst, buffer, static_cast<size_t>(line)); s != 0) {
        if (s < 0) result = s;
        break;
      }
    }
  } while (false);
  if (reader) VyxpReaderClose(reader);
  if (palette) VyxpPaletteFree(palette);
  if (view) VyxpViewFree(view);
  if (buffer) VyxdFree2(buffer);
  return result;
}

// A new empty page for the next zone.
void renewPage(RotatePrivate* d) {
  if (d->page) VyxpPageFree(d->page);
  d->page = 0;
  if (VyxpPageNew(&d->page) < 0) d->page = 0;
}

struct Pagerotate : ZoneFilter<Pagerotate, RotatePrivate> {
  static constexpr bool kBlockAtEveryLevel = true;
  static constexpr bool kEndPassesOnFailure = true;
  static constexpr uint32_t kSetUpMessage = VYX_DRV_NDATA;

  static int32_t noRecord(uint32_t) { return VYX_ERR_SYSTEM; }

  static int32_t driverStart(VyxInstanceStruct* inst, const char* entry) {
    VyxpStart();
    auto* d = PrivateOf<RotatePrivate>(inst);
    std::memset(d, 0, sizeof *d);
    d->self = d;
    d->orientation = 2;
    d->compression = 1;
    Declare(inst, TAG_IMAGEWIDTH, kTypeLong);
    Announce(inst, TAG_IMAGEWIDTH, 2560);
    Declare(inst, TAG_IMAGELENGTH, kTypeLong);
    Announce(inst, TAG_IMAGELENGTH, 3300);
    Declare(inst, TAG_COMPRESSION, kTypeLong, 0);
    Announce(inst, TAG_COMPRESSION, 1);
    if (const char* comma = entry ? std::strchr(entry, ',') : nullptr) d->outCompression = std::atoi(comma + 1);
    if (int32_t r = VyxpPageNew(&d->page); r < 0) {
      d->page = 0;
      return PageError(inst, r);
    }
    return kPassOn;
  }
  static void driverEnd(VyxInstanceStruct* inst) {
    RotatePrivate* d = chainOf(inst);
    if (d && d->page) VyxpPageFree(d->page);
    if (d) d->page = 0;
    VyxpStop();
  }
  // A lower level's block copies its parent's.
  static void levelStart(VyxInstanceStruct* inst) {
    if (inst->parent) std::memcpy(PrivateOf<RotatePrivate>(inst), PrivateOf<RotatePrivate>(inst->parent), sizeof(RotatePrivate));
  }
  static int32_t zoneStart(VyxInstanceStruct* inst, RotatePrivate* zone) {
    if (zone) levelStart(inst);
    return kPassOn;
  }
  static int32_t other(VyxInstanceStruct* inst, uint32_t code, uint32_t, intptr_t, intptr_t) {
    if (code == VYX_DRV_SSTACK || code == VYX_DRV_SPAGE) levelStart(inst);
    return kPassOn;
  }

  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    RotatePrivate* d = chainOf(inst);
    const uint16_t tag = VyxLow16(lParam1);
    if (!d) return kPassOn;
    if (code >= VYX_TAG_SET_LONG_ARRAY && code <= VYX_TAG_SET_BYTE_ARRAY && tag == TAG_COLORMAP && lParam2) {
      storeMap(d, code, VyxHigh16(lParam1), reinterpret_cast<const void*>(lParam2));
      return kPassOn;
    }
    if (code != VYX_TAG_SET_LONG || VyxHigh16(lParam1) != 0) return kPassOn;
    const int32_t value = VyxLong(lParam2);
    switch (tag) {
      case TAG_IMAGEWIDTH:
      case TAG_IMAGELENGTH:
        (tag == TAG_IMAGEWIDTH ? d->width : d->length) = value;
        if (!quarterTurn(d->orientation)) return kPassOn;
        CallHook(inst, message, lParam1, lParam2);
        return PassOn(inst, message | VYX_MSG_REWRITTEN,
                      VyxTagParam(tag == TAG_IMAGEWIDTH ? TAG_IMAGELENGTH : TAG_IMAGEWIDTH), lParam2);
      case TAG_COMPRESSION:
        d->compression = value;
        VyxpPageSet(d->page, tag, value);
        return d->outCompression ? Rewrite(inst, message, lParam1, lParam2, d->outCompression) : kPassOn;
      case TAG_ORIENTATION:
        d->orientation = value;
        return 0;
      default:  // PhotometricInterpretation too: the page is rendered by it
        VyxpPageSet(d->page, tag, value);
        return kPassOn;
    }
  }

  // The ColorMap of a palette page, kept on the page as 16-bit values.
  static void storeMap(RotatePrivate* d, uint32_t code, size_t count, const void* elements) {
    std::vector<uint16_t> map(count);
    for (size_t i = 0; i < count; ++i) {
      if (code == VYX_TAG_SET_LONG_ARRAY) map[i] = static_cast<uint16_t>(static_cast<const int32_t*>(elements)[i]);
      else if (code == VYX_TAG_SET_SHORT_ARRAY) map[i] = static_cast<const uint16_t*>(elements)[i];
      else map[i] = static_cast<uint16_t>(static_cast<const uint8_t*>(elements)[i] * 257);
    }
    VyxpPageSetArray(d->page, TAG_COLORMAP, static_cast<int32_t>(count), map.data());
  }

  static bool ready(const RotatePrivate*) { return true; }
  static int32_t setUp(VyxInstanceStruct* inst, RotatePrivate*) {
    RotatePrivate* d = chainOf(inst);
    VyxpPageSet(d->page, TAG_IMAGEWIDTH, d->width);
    VyxpPageSet(d->page, TAG_IMAGELENGTH, d->length);
    VyxpPageSet(d->page, TAG_ORIENTATION, d->orientation);
    d->error = 0;
    return 0;
  }
  // The data meets the hook first; its bytes go to the page until an
  // append fails, whose error waits for the zone end.
  static int32_t rawData(VyxInstanceStruct* inst, RotatePrivate*, intptr_t lParam1, intptr_t lParam2) {
    if (inst->inputHookUser) {
      if (int32_t r = inst->inputHook(inst->inputHookUser, VYX_DRV_DATA, lParam1, lParam2); r < 0) return r;
    }
    RotatePrivate* d = chainOf(inst);
    const int32_t n = lParam2 ? VyxLow16(lParam1) : 0;
    if (d->error == 0 && n > 0) {
      if (int32_t r = VyxpPageAppend(d->page, reinterpret_cast<const void*>(lParam2), n); r < 0) d->error = r;
    }
    return 0;
  }
  static int32_t endZone(VyxInstanceStruct* inst, RotatePrivate*) {
    RotatePrivate* d = chainOf(inst);
    if (d->error < 0) {
      const int32_t error = d->error;
      renewPage(d);
      return PageError(inst, error);
    }
    // The length may have come with the end of the data.
    if (d->length > 0) VyxpPageSet(d->page, TAG_IMAGELENGTH, d->length);
    int32_t r = VyxpPageEnd(d->page);
    r = r < 0 ? PageError(inst, r) : handOut(inst, *d);
    renewPage(d);
    return r;
  }
  static void release(RotatePrivate*) {}
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Pagerotate::Main(inst, code, message, lParam1, lParam2);
}
