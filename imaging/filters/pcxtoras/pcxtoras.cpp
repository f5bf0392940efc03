// pcxtoras: the PCX run-length scheme back to uncompressed lines
// (Compression 1). A decoded line has D bytes (tag 1673, or the plane bytes
// rounded to even); the first B = (BitsPerSample x W + 7) / 8 of them are
// handed on. A count whose byte is in the next message is completed from it.
// A zone whose data end inside a line or between a count and its byte is cut
// short: its end answers VYX_ERR_EOF after the lines handed on (the end
// still travels on).
#include <algorithm>

#include "linecodec.h"
#include "qorb/tagnames.h"

namespace {

constexpr uint16_t kTagDecodedLine = 1673;

struct ZoneBlock {
  int32_t count;      // a count byte read, its byte not yet
  int32_t repeat;     // repeats of repeatByte still to write
  uint8_t repeatByte;
  uint8_t* line;      // D + 1 bytes, the last one 0
  int32_t decoded;    // D
  int32_t sent;       // B
  int32_t filled;
  int32_t lines;
};

int32_t putByte(VyxInstanceStruct* inst, ZoneBlock* zone, uint8_t byte) {
  zone->line[zone->filled++] = byte;
  if (zone->filled < zone->decoded) return 0;
  zone->filled = 0;
  zone->lines += 1;
  // Never more than the line holds (its extra byte included).
  const auto n = static_cast<size_t>(std::min(zone->sent, zone->decoded + 1));
  if (int32_t r = DeliverPieces(inst, zone->line, n); r < 0) return r;
  return static_cast<int32_t>(n);
}

// Decodes a message; answers the bytes handed on or an error.
int32_t decode(VyxInstanceStruct* inst, ZoneBlock* zone, const uint8_t* in, size_t n) {
  int64_t handed = 0;
  size_t i = 0;
  for (;;) {
    int32_t r = 0;
    if (zone->repeat > 0) {
      zone->repeat -= 1;
      r = putByte(inst, zone, zone->repeatByte);
    } else if (i == n) {
      break;
    } else if (zone->count) {
      zone->repeatByte = in[i++];
      zone->repeat = zone->count & 0x3F;
      zone->count = 0;
    } else if (in[i] >= 0xC0) {
      zone->count = in[i++];
    } else {
      r = putByte(inst, zone, in[i++]);
    }
    if (r < 0) return r;
    handed += r;
  }
  return static_cast<int32_t>(handed);
}

struct Pcxtoras : LineDecoderFilter<Pcxtoras, ZoneBlock> {
  static constexpr TagValue kZoneTags[] = {
      {TAG_IMAGEWIDTH, kTypeLong, 2560, 0},
      {kTagDecodedLine, kTypeLong, 320, 0},
      {TAG_BITSPERSAMPLE, kTypeLong, 1, 0},
      {TAG_SAMPLESPERPIXEL, kTypeLong, 1, 0},
      {TAG_COMPRESSION, kTypeShort, 1, 0},
  };

  // D bytes and the extra 0 byte.
  static int64_t lineSize(VyxInstanceStruct* inst, ZoneBlock* zone) {
    zone->sent = LineBytes(ReadLong(inst, TAG_BITSPERSAMPLE), ReadLong(inst, TAG_IMAGEWIDTH));
    const int32_t given = ReadLong(inst, kTagDecodedLine);
    const int64_t planes = static_cast<int64_t>(zone->sent) * ReadLong(inst, TAG_SAMPLESPERPIXEL);
    zone->decoded = given != 0 ? given : static_cast<int32_t>(std::min<int64_t>((planes + 1) & ~int64_t{1}, INT32_MAX / 2));
    if (zone->decoded <= 0 || zone->sent <= 0) return 0;
    return int64_t{zone->decoded} + 1;
  }
  static constexpr auto data = decode;
  static constexpr bool kEndPassesOnFailure = true;
  static int32_t endZone(VyxInstanceStruct* inst, ZoneBlock* zone) {
    Announce(inst, TAG_IMAGELENGTH, zone->lines);
    return zone->filled > 0 || zone->count != 0 ? VYX_ERR_EOF : 0;
  }
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Pcxtoras::Main(inst, code, message, lParam1, lParam2);
}
