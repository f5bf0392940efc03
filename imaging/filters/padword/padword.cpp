// padword: pads every uncompressed line to a whole number of 16-bit words
// with zero bytes, announcing the padded width. The unpadded line size is
// kept in the module's own tag 1792 (0: no padding), the width before
// padding announced in 1674.
//
// Depths other than 1, 2, 4 and 8 bits (16-bit samples among them) are not
// padded: 1792 is 0, the width passes unchanged and the data as it came.
// At the data start the padded line size is taken from the width the module
// passed on (rounded up), so that a line of 24 one-bit pixels, passed on as
// 32 wide, gets its pad byte.
#include <algorithm>
#include <cstring>

#include "linecodec.h"
#include "qorb/tagnames.h"

namespace {

constexpr uint16_t kTagLineSize = 1792;   // the unpadded line size
constexpr uint16_t kTagInputWidth = 1674; // the width before padding
constexpr int32_t kBufferSize = 2040;

struct PadZone {
  int32_t toCome;      // bytes of the current input line still to come
  int32_t room;        // free bytes of the output buffer
  int32_t pad;         // zero bytes after each line (0: no padding)
  int32_t lineSize;    // the unpadded line size
  int32_t width;       // the width passed on
  uint8_t buffer[kBufferSize];
};

// Pixels a byte for a depth, 0 for a depth that is not padded.
int32_t pixelsPerByte(int32_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 ? 8 / bits : 0; }
bool chunkyColour(VyxInstanceStruct* inst) {
  const int32_t planar = ReadLong(inst, TAG_PLANARCONFIGURATION);
  return ReadLong(inst, TAG_SAMPLESPERPIXEL) == 3 && (planar == 1 || planar == 0);
}

struct Padword : ZoneFilter<Padword, PadZone> {
  static constexpr uint32_t kSetUpMessage = VYX_DRV_NDATA;
  static constexpr TagValue kDriverTags[] = {
      {TAG_IMAGEWIDTH, kTypeLong, 0, kDeclareOnly}, {TAG_BITSPERSAMPLE, kTypeLong, 1, 0},
      {TAG_SAMPLESPERPIXEL, kTypeLong, 1, 0},       {TAG_PHOTOMETRICINTERPRETATION, kTypeLong, 0, 0},
      {TAG_PLANARCONFIGURATION, kTypeLong, 1, 0},   {kTagLineSize, kTypeLong, 0, 0},
      {kTagInputWidth, kTypeLong, 0, 0},
  };

  static void driverStart(VyxInstanceStruct* inst) { DeclareAll(inst, kDriverTags); }
  static int32_t zoneStart(VyxInstanceStruct*, PadZone* zone) {
    if (zone) std::memset(zone, 0, offsetof(PadZone, buffer));
    return kPassOn;
  }

  // The width from upstream: 1674 = the width, 1792 = the unpadded line
  // size, and on rounded up to a whole number of words.
  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    if (code != VYX_TAG_SET_LONG || lParam1 != VyxTagParam(TAG_IMAGEWIDTH)) return kPassOn;
    const int32_t width = VyxLong(lParam2);
    CallHook(inst, message, lParam1, lParam2);
    Announce(inst, kTagInputWidth, width);
    const int64_t g = pixelsPerByte(ReadLong(inst, TAG_BITSPERSAMPLE));
    int64_t lineSize = 0, passed = width;
    if (g > 0 && chunkyColour(inst)) {
      lineSize = (3 * static_cast<int64_t>(width) + g - 1) / g;
    } else if (g > 0) {
      lineSize = (width + g - 1) / g;
      passed = (width + 2 * g - 1) / (2 * g) * (2 * g);
    }
    if (lineSize < 0 || lineSize > INT32_MAX || passed > INT32_MAX) lineSize = 0, passed = width;
    Announce(inst, kTagLineSize, static_cast<int32_t>(lineSize));
    if (inst->level == VYX_LEVEL_ZONE) PrivateOf<PadZone>(inst)->width = static_cast<int32_t>(passed);
    return PassOn(inst, message | VYX_MSG_REWRITTEN, lParam1, static_cast<intptr_t>(static_cast<int32_t>(passed)));
  }

  static bool ready(const PadZone*) { return true; }
  static int32_t setUp(VyxInstanceStruct* inst, PadZone* zone) {
    const int32_t lineSize = ReadLong(inst, kTagLineSize);
    const int64_t g = pixelsPerByte(ReadLong(inst, TAG_BITSPERSAMPLE));
    const int64_t width = zone->width ? zone->width : ReadLong(inst, TAG_IMAGEWIDTH);
    const int64_t padded = g == 0 ? lineSize : chunkyColour(inst) ? 3 * width : width / g;
    zone->lineSize = lineSize;
    zone->pad = 0;
    if (lineSize <= 0 || padded == lineSize || padded < lineSize || padded - lineSize > kBufferSize) {
      Announce(inst, kTagLineSize, 0);
      zone->lineSize = 0;
    } else {
      zone->pad = static_cast<int32_t>(padded - lineSize);
    }
    zone->toCome = zone->lineSize;
    zone->room = kBufferSize;
    return 0;
  }

  static int32_t flush(VyxInstanceStruct* inst, PadZone* zone) {
    const int32_t n = kBufferSize - zone->room;
    zone->room = kBufferSize;
    return n > 0 ? Deliver(inst, n, zone->buffer) : 0;
  }
  static int32_t put(VyxInstanceStruct* inst, PadZone* zone, const uint8_t* bytes, size_t n) {
    while (n > 0) {
      const size_t k = std::min(n, static_cast<size_t>(zone->room));
      uint8_t* at = zone->buffer + (kBufferSize - zone->room);
      if (bytes) std::memcpy(at, bytes, k);
      else std::memset(at, 0, k);
      zone->room -= static_cast<int32_t>(k);
      if (bytes) bytes += k;
      n -= k;
      if (zone->room == 0)
        if (int32_t r = flush(inst, zone); r < 0) return r;
    }
    return 0;
  }

  // Without padding the message goes on as it came; with padding the lines
  // are copied into the output buffer with their zero bytes behind them.
  static int32_t rawData(VyxInstanceStruct* inst, PadZone* zone, intptr_t lParam1, intptr_t lParam2) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(lParam2);
    if (zone->pad == 0) return Deliver(inst, lParam1, bytes);
    size_t n = bytes ? VyxLow16(lParam1) : 0;
    while (n > 0) {
      const size_t k = std::min(n, static_cast<size_t>(zone->toCome));
      if (int32_t r = put(inst, zone, bytes, k); r < 0) return r;
      bytes += k;
      n -= k;
      zone->toCome -= static_cast<int32_t>(k);
      if (zone->toCome > 0) break;
      if (int32_t r = put(inst, zone, nullptr, static_cast<size_t>(zone->pad)); r < 0) return r;
      zone->toCome = zone->lineSize;
    }
    return 0;
  }
  static int32_t endZone(VyxInstanceStruct* inst, PadZone* zone) { return zone->pad ? flush(inst, zone) : 0; }
  static void release(PadZone*) {}
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Padword::Main(inst, code, message, lParam1, lParam2);
}
