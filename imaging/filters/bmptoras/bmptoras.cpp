// bmptoras: BMP run length (Compression 50006, RLE8 or RLE4 by the depth)
// and 4-byte padded lines (Compression 50001) back to plain lines
// (Compression 1). Decoded lines leave through the runtime's send-data
// operation; padded lines through the downstream function with the padding
// skipped. The decoder resumes exactly where a message ended. A zone whose
// data end inside a code (a count without its pixel, an escape without its
// second byte, an absolute run short of pixels) or inside a padded line is
// cut short: its end answers VYX_ERR_EOF after the lines handed on (the end
// still travels on). The end-of-bitmap escape 0, 1 that bmppack writes last
// reads as an absolute run of one pixel that never comes: a zone ending
// right after it is complete.
#include <algorithm>

#include "linecodec.h"
#include "qorb/tagnames.h"

namespace {

constexpr int32_t kRunLength = 50006;
constexpr int32_t kPadded = 50001;
constexpr int32_t kRefused = -1;

enum Step : int32_t { kFirst, kPixel, kEscape, kAbsolute, kPad };

struct ZoneBlock {
  int32_t step;       // what the next byte is
  int32_t count;      // count of the pending code, pixels left of an absolute run
  int32_t odd;        // the absolute run's data bytes were odd: a pad byte follows
  int32_t x;          // pixel position in the line
  uint8_t* line;      // L rounded up to 4 bytes
  int32_t length;     // L
  int32_t width;
  int32_t nibbles;    // RLE4
  int32_t compression;
  int32_t linePassed; // 50001: bytes of the current line passed on
  int32_t run;        // pixels of the current absolute run
  int64_t total;      // bytes handed on
};

int32_t sendLine(VyxInstanceStruct* inst, ZoneBlock* zone) {
  zone->x = 0;
  for (int32_t at = 0; at < zone->length;) {
    const int32_t k = std::min(zone->length - at, 65535);
    if (int32_t r = VyxdSendData(inst, k, zone->line + at); r < 0) return r;
    at += k;
  }
  zone->total += zone->length;
  return zone->length;
}

// Writes one pixel; a pixel beyond the line's end starts the next line.
int32_t putPixel(VyxInstanceStruct* inst, ZoneBlock* zone, uint8_t pixel) {
  int32_t sent = 0;
  if (zone->x >= zone->width) {
    sent = sendLine(inst, zone);
    if (sent < 0) return sent;
  }
  if (zone->nibbles) {
    uint8_t& b = zone->line[zone->x / 2];
    b = zone->x % 2 == 0 ? static_cast<uint8_t>((b & 0x0F) | pixel << 4) : static_cast<uint8_t>((b & 0xF0) | (pixel & 15));
  } else {
    zone->line[zone->x] = pixel;
  }
  zone->x += 1;
  return sent;
}

int32_t decode(VyxInstanceStruct* inst, ZoneBlock* zone, const uint8_t* in, size_t n) {
  int64_t handed = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = in[i];
    int32_t r = 0;
    switch (zone->step) {
      case kFirst:
        zone->count = b;
        zone->step = b == 0 ? kEscape : kPixel;
        break;
      case kPixel:
        for (int32_t k = 0; k < zone->count && r >= 0; ++k) {
          const uint8_t pixel = !zone->nibbles ? b : static_cast<uint8_t>(k % 2 == 0 ? b >> 4 : b & 15);
          const int32_t s = putPixel(inst, zone, pixel);
          r = s < 0 ? s : r + s;
        }
        zone->step = kFirst;
        break;
      case kEscape:
        if (b == 0) {
          r = sendLine(inst, zone);
          zone->step = kFirst;
        } else {
          zone->count = b;
          zone->run = b;
          const int32_t bytes = zone->nibbles ? (b + 1) / 2 : b;
          zone->odd = bytes % 2;
          zone->step = kAbsolute;
        }
        break;
      case kAbsolute:
        if (!zone->nibbles) {
          r = putPixel(inst, zone, b);
          zone->count -= 1;
        } else {
          r = putPixel(inst, zone, static_cast<uint8_t>(b >> 4));
          zone->count -= 1;
          if (zone->count > 0 && r >= 0) {
            const int32_t s = putPixel(inst, zone, static_cast<uint8_t>(b & 15));
            r = s < 0 ? s : r + s;
            zone->count -= 1;
          }
        }
        if (zone->count == 0) zone->step = zone->odd ? kPad : kFirst;
        break;
      default:  // the pad byte after an odd absolute run
        zone->step = kFirst;
        break;
    }
    if (r < 0) return r;
    handed += r;
  }
  return static_cast<int32_t>(handed);
}

// 50001: the L bytes of each line are handed on, the padding skipped.
int32_t unpad(VyxInstanceStruct* inst, ZoneBlock* zone, const uint8_t* in, size_t n) {
  const int32_t padded = (zone->length + 3) & ~3;
  while (n > 0) {
    const size_t k = std::min(n, static_cast<size_t>(padded - zone->linePassed));
    const size_t data = std::min(k, static_cast<size_t>(std::max(zone->length - zone->linePassed, 0)));
    if (data > 0) {
      if (int32_t r = Deliver(inst, static_cast<intptr_t>(data), in); r < 0) return r;
      zone->total += static_cast<int64_t>(data);
    }
    zone->linePassed += static_cast<int32_t>(k);
    if (zone->linePassed == padded) zone->linePassed = 0;
    in += k;
    n -= k;
  }
  return 0;
}

int32_t compressionSet(VyxInstanceStruct* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const int32_t value = VyxLong(lParam2);
  const bool accepted = value == kPadded || value == kRunLength;
  if (inst->level == VYX_LEVEL_ZONE) PrivateOf<ZoneBlock>(inst)->compression = accepted ? value : kRefused;
  if (!accepted) return VYX_ERR_UNSUPPORTED;
  return Rewrite(inst, message, lParam1, lParam2, 1);
}

struct Bmptoras : LineDecoderFilter<Bmptoras, ZoneBlock> {
  static constexpr bool kBlockAtEveryLevel = true;
  // The module's own Compression 1 would be refused by its own rule: what
  // follows learns Compression 1 from the rewritten set only.
  static constexpr TagValue kZoneTags[] = {
      {TAG_IMAGEWIDTH, kTypeLong, 2560, 0},
      {TAG_BITSPERSAMPLE, kTypeLong, 1, 0},
      {TAG_SAMPLESPERPIXEL, kTypeLong, 1, 0},
      {TAG_COMPRESSION, kTypeShort, 1, kDeclareOnly},
  };

  static void zoneStart(VyxInstanceStruct* inst, ZoneBlock* zone) {
    LineDecoderFilter::zoneStart(inst, zone);
    if (zone) zone->compression = kRefused;
  }
  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    if (code == VYX_TAG_SET_LONG && VyxLow16(lParam1) == TAG_COMPRESSION)
      return compressionSet(inst, message, lParam1, lParam2);
    return kPassOn;
  }
  // The Compression that arrived stays: the block is not cleared.
  static int32_t setUp(VyxInstanceStruct* inst, ZoneBlock* zone) {
    release(zone);
    zone->step = kFirst;
    zone->x = 0;
    zone->linePassed = 0;
    zone->total = 0;
    const int32_t bits = ReadLong(inst, TAG_BITSPERSAMPLE);
    zone->width = ReadLong(inst, TAG_IMAGEWIDTH);
    zone->length = LineBytes(static_cast<int64_t>(ReadLong(inst, TAG_SAMPLESPERPIXEL)) * bits, zone->width);
    zone->nibbles = bits == 4;
    if (zone->compression == kRunLength && bits != 4 && bits != 8) return VYX_ERR_UNSUPPORTED;
    if (zone->length <= 0) return VYX_ERR_PARAM;
    zone->line = static_cast<uint8_t*>(VyxdAlloc(static_cast<size_t>((zone->length + 3) & ~3), 1));
    if (!zone->line) return VYX_ERR_NOMEMORY;
    return 0;
  }
  // Padded lines that need no unpadding are handed on with the caller's
  // count word.
  static int32_t rawData(VyxInstanceStruct* inst, ZoneBlock* zone, intptr_t lParam1, intptr_t lParam2) {
    const size_t n = lParam2 ? VyxLow16(lParam1) : 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(lParam2);
    if (zone->compression != kRunLength && zone->compression != kPadded) return VYX_ERR_UNSUPPORTED;
    if (!ready(zone)) return n > 0 ? VYX_ERR_PARAM : 0;
    if (zone->compression == kRunLength) return decode(inst, zone, bytes, n);
    if (zone->length % 4 != 0) return unpad(inst, zone, bytes, n);
    if (int32_t r = Deliver(inst, lParam1, bytes); r < 0) return r;
    zone->total += static_cast<int64_t>(n);
    return 0;
  }
  static constexpr bool kEndPassesOnFailure = true;
  static int32_t endZone(VyxInstanceStruct* inst, ZoneBlock* zone) {
    Announce(inst, TAG_IMAGELENGTH, Quotient(zone->total, zone->length));
    return cutShort(zone) ? VYX_ERR_EOF : 0;
  }
  static bool cutShort(const ZoneBlock* zone) {
    if (!zone->line) return false;
    if (zone->compression == kPadded) return zone->length > 0 && zone->total % zone->length != 0;
    if (zone->compression != kRunLength) return false;
    if (zone->step == kPixel || zone->step == kEscape) return true;
    return zone->step == kAbsolute && !(zone->run == 1 && zone->count == 1);
  }
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Bmptoras::Main(inst, code, message, lParam1, lParam2);
}
