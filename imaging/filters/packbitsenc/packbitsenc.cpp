// packbitsenc: uncompressed lines to TIFF PackBits (Compression 32773). Each
// line segment of a message is coded on its own; output collects in a
// 16384-byte buffer that is handed on whenever it is full.
#include "linecodec.h"
#include "qorb/tagnames.h"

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

// Codes a message segment by segment.
int32_t codeMessage(VyxInstanceStruct* inst, ZoneBlock* zone, const uint8_t* bytes, size_t n) {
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

struct Packbitsenc : LineEncoderFilter<Packbitsenc, ZoneBlock> {
  static constexpr int32_t kOutputCompression = kPackBits;
  // The module's own Compression meets its rewrite too.
  static constexpr TagValue kZoneTags[] = {
      {TAG_IMAGEWIDTH, kTypeLong, 2560, 0},
      {TAG_COMPRESSION, kTypeShort, 1, kPackBits},
      {TAG_BITSPERSAMPLE, kTypeShort, 1, 0},
      {TAG_SAMPLESPERPIXEL, kTypeShort, 1, 0},
  };

  static bool ready(const ZoneBlock* zone) { return zone->cursor.length > 0; }
  static int32_t startLines(VyxInstanceStruct*, ZoneBlock* zone) {
    zone->fill = 0;
    return 0;
  }
  static constexpr auto data = codeMessage;
  // The rest of the buffer, then ImageLength: the lines by SamplesPerPixel.
  static int32_t endZone(VyxInstanceStruct* inst, ZoneBlock* zone) {
    const int32_t rest = zone->fill;
    zone->fill = 0;
    if (rest > 0) {
      if (int32_t r = Deliver(inst, rest, zone->buffer); r < 0) return r;
    }
    Announce(inst, TAG_IMAGELENGTH, Quotient(zone->cursor.lines, ReadLong(inst, TAG_SAMPLESPERPIXEL)));
    return 0;
  }
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Packbitsenc::Main(inst, code, message, lParam1, lParam2);
}
