// What the run-length codec filters share: tag reads through the module's
// sendProc, the cutting of data messages into line segments, the encoders'
// output buffer, the zone-end quotients and the zone dispatch of the
// decoders and encoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filter.h"
#include "qorb/tagnames.h"
#include "zonefilter.h"


// An output tag of a module: declared with flags 1 and its type, then
// announced with its value; with `rewrite` set the announcement meets the
// module's own rewrite (hook called, `rewrite` passed on); kDeclareOnly
// announces nothing.
inline constexpr int32_t kDeclareOnly = INT32_MIN;
struct TagValue {
  uint16_t tag;
  uint16_t type;
  int32_t value;
  int32_t rewrite;
};
void DeclareAll(VyxInstanceStruct* inst, const TagValue* tags, size_t count);
template <size_t N>
void DeclareAll(VyxInstanceStruct* inst, const TagValue (&tags)[N]) {
  DeclareAll(inst, tags, N);
}

// The value of a tag as it stands at the module's input; 0 when the read fails.
int32_t ReadLong(VyxInstanceStruct* inst, uint16_t tag);
// A rational tag as it stands at the module's input: numerator and
// denominator into pair (both 0 when the read fails); the read's result.
int32_t ReadRational(VyxInstanceStruct* inst, uint16_t tag, int32_t pair[2]);

// Bytes of a line of `width` samples of `bits` bits (0 for nonsense values).
int32_t LineBytes(int64_t bits, int64_t width);

// a / b, or 0 when b is not positive: the zone-end ImageLength when the
// divisor could not be learnt.
int32_t Quotient(int64_t a, int64_t b);

// Hands n bytes on through the downstream function in pieces of at most
// `piece` bytes (a DATA message carries at most 65535); 0 or the first
// negative result.
int32_t DeliverPieces(VyxInstanceStruct* inst, const uint8_t* bytes, size_t n, size_t piece = 65535);

// Line segments: the bytes of the current line that a message holds.
struct LineCursor {
  int32_t length;   // L
  int32_t missing;  // bytes still missing in the current line
  int32_t lines;    // complete lines
};
// The size of the next segment of a message with n bytes left.
size_t NextSegment(const LineCursor& cursor, size_t n);
// Counts a segment of `n` bytes; true when it completed the line.
bool TakeSegment(LineCursor& cursor, size_t n);

// Encoder of line segments: codes `n` bytes of a line of which `done` bytes
// came before; `lineEnd` when the segment completes the line.
using SegmentCoder = void (*)(void* context, const uint8_t* bytes, size_t n, size_t done, bool lineEnd);

struct CodeBuffer;
// Codes a message segment by segment into the buffer, handing it on when
// nearly full; 0 or the downstream error.
int32_t CodeSegments(VyxInstanceStruct* inst, LineCursor& cursor, CodeBuffer& out, const uint8_t* bytes, size_t n,
                     SegmentCoder code, void* context);

// Output buffer of an encoder, handed on when less than a margin is free:
// the most that one line segment can grow to, so that it always fits.
struct CodeBuffer {
  uint8_t* start;
  int32_t size;
  int32_t fill;
  int32_t margin;
};
// Allocates max(margin, 8192) bytes; false on failure.
bool AllocCodeBuffer(CodeBuffer& buffer, int32_t margin);
void FreeCodeBuffer(CodeBuffer& buffer);
// Hands the filled part on and starts again (also on a downstream error,
// whose result is answered).
int32_t FlushCodeBuffer(VyxInstanceStruct* inst, CodeBuffer& buffer);
// Flushes when less than the margin is free.
int32_t FlushIfNearlyFull(VyxInstanceStruct* inst, CodeBuffer& buffer);

// What the run-length codec filters share: at each zone start the zone
// block is cleared and M::kZoneTags declared and announced; an incoming
// Compression is rewritten to M::kOutputCompression.
template <class M, class Zone>
struct RunLengthFilter : ZoneFilter<M, Zone> {
  static void zoneStart(VyxInstanceStruct* inst, Zone* zone) {
    if (!zone) return;
    std::memset(zone, 0, sizeof *zone);
    DeclareAll(inst, M::kZoneTags);
  }
  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    if (code == VYX_TAG_SET_LONG && VyxLow16(lParam1) == TAG_COMPRESSION)
      return Rewrite(inst, message, lParam1, lParam2, M::kOutputCompression);
    return kPassOn;
  }
};

// A decoder of a run-length scheme back to uncompressed lines (Compression
// 1, the RunLengthFilter's output), whose zone block holds the line being
// filled in `line`; the zone is set up by VYX_DRV_SDATA, and data before it
// is refused. The set-up clears the block
// again, lets M::lineSize(inst, zone) read the geometry into it and answer
// the bytes of `line` (0 or less: the tags make no line, VYX_ERR_PARAM), and
// allocates the line zero-filled (or answers VYX_ERR_NOMEMORY).
template <class M, class Zone>
struct LineDecoderFilter : RunLengthFilter<M, Zone> {
  static constexpr int32_t kOutputCompression = 1;
  static constexpr uint32_t kSetUpMessage = VYX_DRV_SDATA;

  static bool ready(const Zone* zone) { return zone->line != nullptr; }
  static int32_t setUp(VyxInstanceStruct* inst, Zone* zone) {
    release(zone);
    std::memset(zone, 0, sizeof *zone);
    const int64_t size = M::lineSize(inst, zone);
    if (size <= 0) return VYX_ERR_PARAM;
    zone->line = static_cast<uint8_t*>(VyxdAlloc(static_cast<size_t>(size), 1));
    return zone->line ? 0 : VYX_ERR_NOMEMORY;
  }
  static void release(Zone* zone) {
    if (zone->line) VyxdFree(zone->line);
    zone->line = nullptr;
  }
  static int32_t dataMessage(VyxInstanceStruct* inst, Zone* zone, const uint8_t* bytes, size_t n) {
    if (!M::ready(zone)) return n > 0 ? VYX_ERR_PARAM : 0;
    return M::data(inst, zone, bytes, n);
  }
};

// An encoder of uncompressed lines into a run-length scheme (a
// RunLengthFilter), whose zone block holds the segment cursor in `cursor`;
// the zone is set up by VYX_DRV_NDATA, and data before it is refused. The set-up lets M::release(zone) free what
// an earlier set-up left, takes the line length from M::lineLength(inst,
// zone) (by default from BitsPerSample and ImageWidth; 0 or less:
// VYX_ERR_PARAM), starts the cursor on it and lets M::startLines(inst, zone)
// ready the output.
template <class M, class Zone>
struct LineEncoderFilter : RunLengthFilter<M, Zone> {
  static constexpr uint32_t kSetUpMessage = VYX_DRV_NDATA;

  static int32_t lineLength(VyxInstanceStruct* inst, Zone*) {
    return LineBytes(ReadLong(inst, TAG_BITSPERSAMPLE), ReadLong(inst, TAG_IMAGEWIDTH));
  }
  static int32_t setUp(VyxInstanceStruct* inst, Zone* zone) {
    M::release(zone);
    const int32_t length = M::lineLength(inst, zone);
    if (length <= 0) return Composed(inst, VYX_ERR_PARAM);
    zone->cursor = {length, length, 0};
    return M::startLines(inst, zone);
  }
  static void release(Zone*) {}
  static int32_t startLines(VyxInstanceStruct*, Zone*) { return 0; }
  static int32_t dataMessage(VyxInstanceStruct* inst, Zone* zone, const uint8_t* bytes, size_t n) {
    if (!M::ready(zone)) return n > 0 ? Composed(inst, VYX_ERR_PARAM) : 0;
    return M::data(inst, zone, bytes, n);
  }
};

// A line encoder that codes each line segment with M::codeSegment (a
// SegmentCoder, given the zone block) into the CodeBuffer `out` of its zone
// block. The buffer is allocated at the set-up, with the margin
// M::margin(zone) for the line length just set; at the zone end
// M::closeCode(out) puts the closing codes, the rest is handed on and
// ImageLength M::imageLength(inst, zone) (by default the lines coded) is
// announced, unless the hand-over failed; then the buffer is freed.
template <class M, class Zone>
struct SegmentEncoderFilter : LineEncoderFilter<M, Zone> {
  static bool ready(const Zone* zone) { return zone->out.start != nullptr; }
  static void release(Zone* zone) { FreeCodeBuffer(zone->out); }
  static int32_t startLines(VyxInstanceStruct* inst, Zone* zone) {
    return AllocCodeBuffer(zone->out, M::margin(zone)) ? 0 : Composed(inst, VYX_ERR_NOMEMORY);
  }
  static int32_t data(VyxInstanceStruct* inst, Zone* zone, const uint8_t* bytes, size_t n) {
    return CodeSegments(inst, zone->cursor, zone->out, bytes, n, M::codeSegment, zone);
  }
  static void closeCode(CodeBuffer&) {}
  static int32_t imageLength(VyxInstanceStruct*, Zone* zone) { return zone->cursor.lines; }
  static int32_t endZone(VyxInstanceStruct* inst, Zone* zone) {
    if (zone->out.start) {
      M::closeCode(zone->out);
      if (int32_t r = FlushCodeBuffer(inst, zone->out); r < 0) return r;
    }
    Announce(inst, TAG_IMAGELENGTH, M::imageLength(inst, zone));
    return 0;
  }
};
