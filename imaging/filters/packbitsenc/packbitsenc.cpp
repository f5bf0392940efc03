// packbitsenc: uncompressed lines to TIFF PackBits (Compression 32773). Each
// line segment of a message is coded on its own; output collects in a
// 16384-byte buffer that is handed on whenever it is full.
#include <cstring>

#include "linecodec.h"

namespace {

constexpr int32_t kPackBits = 32773;
constexpr int32_t kBufferSize = 16384;

struct ZoneBlock {
  LineCursor cursor;
  int32_t fill;
  uint8_t buffer[kBufferSize];
};

struct Writer {
  VyxInstanceStruct* inst;
  ZoneBlock* zone;
  int32_t error;

  void put(uint8_t byte) {
    if (error < 0) return;
    zone->buffer[zone->fill++] = byte;
    if (zone->fill < kBufferSize) return;
    zone->fill = 0;
    if (int32_t r = Deliver(inst, kBufferSize, zone->buffer); r < 0) error = r;
  }
  void literal(const uint8_t* bytes, size_t n) {
    if (n == 0) return;
    put(static_cast<uint8_t>(n - 1));
    for (size_t k = 0; k < n; ++k) put(bytes[k]);
  }
  void run(uint8_t byte, size_t n) {
    put(static_cast<uint8_t>(1 - static_cast<int>(n)));
    put(byte);
  }
};

// Codes one line segment.
void encode(Writer& w, const uint8_t* s, size_t n) {
  size_t p = 0, i = 0;  // pending literal from p, scan position i
  auto keepLiteralShort = [&]() {
    while (i - p >= 128) {
      w.literal(s + p, 128);
      p += 128;
    }
  };
  while (w.error >= 0) {
    if (i + 1 >= n) {
      w.literal(s + p, n - p);
      return;
    }
    if (s[i] != s[i + 1]) {
      ++i;
      keepLiteralShort();
    } else if (i + 2 < n && s[i + 2] == s[i]) {
      size_t count = 3;
      while (count < 128 && i + count < n && s[i + count] == s[i]) ++count;
      w.literal(s + p, i - p);
      w.run(s[i], count);
      i += count;
      p = i;
    } else if (p == i || n - i < 3 || (i + 3 < n && s[i + 2] == s[i + 3])) {
      w.literal(s + p, i - p);
      w.run(s[i], 2);
      i += 2;
      p = i;
    } else {
      i += 2;
      keepLiteralShort();
    }
  }
}

int32_t data(VyxInstanceStruct* inst, ZoneBlock* zone, const uint8_t* bytes, size_t n) {
  Writer w{inst, zone, 0};
  while (n > 0 && w.error >= 0) {
    const size_t segment = NextSegment(zone->cursor, n);
    encode(w, bytes, segment);
    TakeSegment(zone->cursor, segment);
    bytes += segment;
    n -= segment;
  }
  return w.error;
}

// The module's own Compression meets its rewrite too.
const TagValue kZoneTags[] = {
    {kTagImageWidth, kTypeLong, 2560, 0},
    {kTagCompression, kTypeShort, 1, kPackBits},
    {kTagBitsPerSample, kTypeShort, 1, 0},
    {kTagSamplesPerPixel, kTypeShort, 1, 0},
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  if (code == VYX_DRV_EXTRAZONE) return sizeof(ZoneBlock);
  if (!inst) return kPassOn;
  if (code == VYX_TAG_SET_LONG) {
    if (VyxLow16(lParam1) == kTagCompression) return Rewrite(inst, message, lParam1, lParam2, kPackBits);
    return kPassOn;
  }
  if (inst->level != VYX_LEVEL_ZONE) return kPassOn;
  auto* zone = PrivateOf<ZoneBlock>(inst);
  switch (code) {
    case VYX_DRV_SZONE:
      std::memset(zone, 0, sizeof *zone);
      DeclareAll(inst, kZoneTags);
      return kPassOn;
    case VYX_DRV_NDATA: {
      const int32_t length = LineBytes(ReadLong(inst, kTagBitsPerSample), ReadLong(inst, kTagImageWidth));
      if (length <= 0) return Composed(inst, VYX_ERR_PARAM);
      zone->cursor = {length, length, 0};
      zone->fill = 0;
      return kPassOn;
    }
    case VYX_DRV_DATA: {
      const size_t n = lParam2 ? VyxLow16(lParam1) : 0;
      if (n > 0 && zone->cursor.length <= 0) return Composed(inst, VYX_ERR_PARAM);
      if (int32_t r = data(inst, zone, reinterpret_cast<const uint8_t*>(lParam2), n); r < 0) return r;
      return kPassOn;
    }
    case VYX_DRV_EZONE: {
      const int32_t rest = zone->fill;
      zone->fill = 0;
      if (rest > 0) {
        if (int32_t r = Deliver(inst, rest, zone->buffer); r < 0) return r;
      }
      Announce(inst, kTagImageLength, Quotient(zone->cursor.lines, ReadLong(inst, kTagSamplesPerPixel)));
      return kPassOn;
    }
    default:
      return kPassOn;
  }
}
