// packtoras: TIFF PackBits back to uncompressed lines (Compression 1). The
// decoder keeps its place inside a header, a literal or a repeat across
// messages; each full line is handed on in pieces of at most 32767 bytes. A
// trailing incomplete line is dropped, and a zone whose data end inside a
// line or a code is cut short: its end answers VYX_ERR_EOF after the lines
// handed on (the end still travels on).

#include "linecodec.h"
#include "qorb/tagnames.h"

namespace {

constexpr size_t kLinePiece = 32767;

struct ZoneBlock {
  int32_t literal;     // literal bytes still to copy
  int32_t repeat;      // repeat count still to write
  int32_t needByte;    // a repeat header read, its byte not yet
  uint8_t repeatByte;
  uint8_t* line;
  int32_t length;      // L
  int32_t filled;      // bytes of the current output line
  int64_t sent;        // total bytes handed on
};

int32_t lineLength(VyxInstanceStruct* inst) {
  return LineBytes(static_cast<int64_t>(ReadLong(inst, TAG_BITSPERSAMPLE)) * ReadLong(inst, TAG_SAMPLESPERPIXEL),
                   ReadLong(inst, TAG_IMAGEWIDTH));
}

// Puts a decoded byte; a full line is handed on.
int32_t putByte(VyxInstanceStruct* inst, ZoneBlock* zone, uint8_t byte) {
  zone->line[zone->filled++] = byte;
  if (zone->filled < zone->length) return 0;
  zone->filled = 0;
  if (int32_t r = DeliverPieces(inst, zone->line, static_cast<size_t>(zone->length), kLinePiece); r < 0) return r;
  zone->sent += zone->length;
  return zone->length;
}

// Decodes a message; answers the bytes handed on or an error.
int32_t decode(VyxInstanceStruct* inst, ZoneBlock* zone, const uint8_t* in, size_t n) {
  int64_t handed = 0;
  size_t i = 0;
  for (;;) {
    int32_t r = 0;
    if (zone->literal > 0) {
      if (i == n) break;
      zone->literal -= 1;
      r = putByte(inst, zone, in[i++]);
    } else if (zone->needByte) {
      if (i == n) break;
      zone->repeatByte = in[i++];
      zone->needByte = 0;
    } else if (zone->repeat > 0) {
      zone->repeat -= 1;
      r = putByte(inst, zone, zone->repeatByte);
    } else {
      if (i == n) break;
      const auto header = static_cast<int8_t>(in[i++]);
      if (header >= 0) {
        zone->literal = header + 1;
      } else if (header != -128) {
        zone->repeat = 1 - header;
        zone->needByte = 1;
      }
    }
    if (r < 0) return r;
    handed += r;
  }
  return static_cast<int32_t>(handed);
}

struct Packtoras : LineDecoderFilter<Packtoras, ZoneBlock> {
  static constexpr TagValue kZoneTags[] = {
      {TAG_IMAGEWIDTH, kTypeLong, 2560, 0},
      {TAG_BITSPERSAMPLE, kTypeLong, 1, 0},
      {TAG_SAMPLESPERPIXEL, kTypeLong, 1, 0},
      {TAG_COMPRESSION, kTypeShort, 1, 0},
  };

  static int64_t lineSize(VyxInstanceStruct* inst, ZoneBlock* zone) {
    zone->length = lineLength(inst);
    return zone->length;
  }
  static constexpr auto data = decode;
  static constexpr bool kEndPassesOnFailure = true;
  static int32_t endZone(VyxInstanceStruct* inst, ZoneBlock* zone) {
    Announce(inst, TAG_IMAGELENGTH, Quotient(zone->sent, lineLength(inst)));
    const bool cut = zone->filled > 0 || zone->literal > 0 || zone->repeat > 0 || zone->needByte;
    return cut ? VYX_ERR_EOF : 0;
  }
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Packtoras::Main(inst, code, message, lParam1, lParam2);
}
