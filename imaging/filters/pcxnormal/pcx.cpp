// pcxnormal and pcxinvert (built with PCX_INVERT): uncompressed lines to the
// PCX run-length scheme (Compression 50000); pcxinvert codes every byte
// inverted and maps PhotometricInterpretation 0 and 1 to each other. Lines of
// an odd length get one 0 byte, as PCX lines have an even byte count.
#include "linecodec.h"
#include "qorb/tagnames.h"

namespace {

constexpr int32_t kPcxCompression = 50000;
constexpr int32_t kPlanesInLines = 5000;  // PlanarConfiguration: three plane lines per image line

#ifdef PCX_INVERT
constexpr bool kInvert = true;
#else
constexpr bool kInvert = false;
#endif

struct ZoneBlock {
  LineCursor cursor;
  CodeBuffer out;
};

// The buffer must already have room for the byte, as fill advances without a test.
void put(CodeBuffer& out, uint8_t byte) { out.start[out.fill++] = byte; }

// A byte from 0xC0 up would read as a count, so it goes out behind a count of 1: 0xC5 becomes C1
// C5, while 0x41 stays one byte.
void single(CodeBuffer& out, uint8_t byte) {
  if (byte >= 0xC0) put(out, 0xC1);
  put(out, byte);
}

// No run is carried from one call to the next, so equal bytes on both sides of a segment border
// become two runs.
void encode(CodeBuffer& out, const uint8_t* s, size_t n) {
  // Inversion comes before the run and 0xC0 tests, which must see the coded value: in pcxinvert an
  // input 0x00 is coded as 0xFF and, alone, needs the C1 prefix.
  auto at = [&](size_t i) { return static_cast<uint8_t>(kInvert ? 255 - s[i] : s[i]); };
  for (size_t i = 0; i < n;) {
    const uint8_t b = at(i);
    size_t count = 1;
    while (count < 63 && i + count < n && at(i + count) == b) ++count;
    if (count >= 2) {
      // The low six bits hold the count, hence the limit of 63: 70 bytes of 0x41 give FF 41 C7 41.
      put(out, static_cast<uint8_t>(0xC0 | count));
      put(out, b);
    } else {
      single(out, b);
    }
    i += count;
  }
}

struct Pcx : SegmentEncoderFilter<Pcx, ZoneBlock> {
  static constexpr int32_t kOutputCompression = kPcxCompression;
  static constexpr TagValue kZoneTags[] = {
      {TAG_IMAGEWIDTH, kTypeLong, 2560, 0},
      {TAG_BITSPERSAMPLE, kTypeLong, 1, 0},
      {TAG_COMPRESSION, kTypeLong, kPcxCompression, 0},
      {TAG_PLANARCONFIGURATION, kTypeLong, 1, 0},
  };

  static void driverStart(VyxInstanceStruct* inst) {
    Declare(inst, TAG_PHOTOMETRICINTERPRETATION, kTypeLong);
    Announce(inst, TAG_PHOTOMETRICINTERPRETATION, 0);
  }
  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    if (kInvert && code == VYX_TAG_SET_LONG && VyxLow16(lParam1) == TAG_PHOTOMETRICINTERPRETATION) {
      const int32_t value = VyxLong(lParam2);
      return Rewrite(inst, message, lParam1, lParam2, value == 0 ? 1 : (value == 1 ? 0 : value));
    }
    return SegmentEncoderFilter::tagSet(inst, code, message, lParam1, lParam2);
  }
  // The worst case doubles a line: lone bytes from 0xC0 up take two bytes each.
  static int32_t margin(const ZoneBlock* zone) { return 2 * zone->cursor.length + 512; }
  static void codeSegment(void* context, const uint8_t* bytes, size_t n, size_t, bool lineEnd) {
    auto* zone = static_cast<ZoneBlock*>(context);
    encode(zone->out, bytes, n);
    // The pad byte bypasses encode, so it stays 0 in pcxinvert too and never joins the run before
    // it.
    if (lineEnd && zone->cursor.length % 2 == 1) single(zone->out, 0);
  }
  static int32_t imageLength(VyxInstanceStruct* inst, ZoneBlock* zone) {
    const int32_t planar = ReadLong(inst, TAG_PLANARCONFIGURATION);
    return planar == kPlanesInLines ? zone->cursor.lines / 3 : zone->cursor.lines;
  }
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Pcx::Main(inst, code, message, lParam1, lParam2);
}
