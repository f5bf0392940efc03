/*
 * Supplies the tag, arithmetic and buffering steps of the line filters. CodeSegments joins most of
 * them: it cuts a message at line ends with the cursor, passes each segment to the coder and
 * flushes the buffer when space runs low. Cursor and buffer persist between messages, so a line
 * may span several; both must be set up before the first one.
 */
#include "linecodec.h"

#include <algorithm>

void DeclareAll(VyxInstanceStruct* inst, const TagValue* tags, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const TagValue& t = tags[i];
    Declare(inst, t.tag, t.type);
    if (t.rewrite == kDeclareOnly) continue;
    if (t.rewrite) Rewrite(inst, VYX_TAG_SET_LONG, VyxTagParam(t.tag), t.value, t.rewrite);
    else Announce(inst, t.tag, t.value);
  }
}

int32_t ReadLong(VyxInstanceStruct* inst, uint16_t tag) {
  int32_t value = 0;
  // A failed read answers 0 whatever the call left in value.
  if (inst->sendProc(inst->sendUser, VYX_TAG_GET_LONG, VyxTagParam(tag), reinterpret_cast<intptr_t>(&value)) < 0) return 0;
  return value;
}

int32_t ReadRational(VyxInstanceStruct* inst, uint16_t tag, int32_t pair[2]) {
  pair[0] = 0;
  pair[1] = 0;
  const int32_t r =
      inst->sendProc(inst->sendUser, VYX_TAG_GET_RATIONAL, VyxTagParam(tag), reinterpret_cast<intptr_t>(pair));
  if (r < 0) pair[0] = pair[1] = 0;
  return r;
}

int32_t LineBytes(int64_t bits, int64_t width) {
  if (bits <= 0 || width <= 0) return 0;
  // Rounds up to whole bytes: 1 bit by 2550 samples gives 319. Sizes above INT32_MAX / 4 count as
  // nonsense too.
  const int64_t n = (bits * width + 7) / 8;
  return n > INT32_MAX / 4 ? 0 : static_cast<int32_t>(n);
}

int32_t Quotient(int64_t a, int64_t b) { return b > 0 ? static_cast<int32_t>(a / b) : 0; }

int32_t DeliverPieces(VyxInstanceStruct* inst, const uint8_t* bytes, size_t n, size_t piece) {
  // 150000 bytes go out as 65535, 65535 and 18930. With n of 0 nothing is sent; piece must be
  // positive or the loop never ends.
  while (n > 0) {
    const size_t k = std::min(n, piece);
    if (int32_t r = Deliver(inst, static_cast<intptr_t>(k), bytes); r < 0) return r;
    bytes += k;
    n -= k;
  }
  return 0;
}

size_t NextSegment(const LineCursor& cursor, size_t n) { return std::min(n, static_cast<size_t>(cursor.missing)); }

// Expects n from NextSegment, so missing cannot fall below 0.
bool TakeSegment(LineCursor& cursor, size_t n) {
  cursor.missing -= static_cast<int32_t>(n);
  if (cursor.missing > 0) return false;
  cursor.lines += 1;
  cursor.missing = cursor.length;
  return true;
}

bool AllocCodeBuffer(CodeBuffer& buffer, int32_t margin) {
  buffer.margin = margin;
  // At least one margin in size, so an empty buffer always has room for a segment.
  buffer.size = std::max(margin, 8192);
  buffer.fill = 0;
  buffer.start = static_cast<uint8_t*>(VyxdAlloc(static_cast<size_t>(buffer.size), 1));
  return buffer.start != nullptr;
}

void FreeCodeBuffer(CodeBuffer& buffer) {
  if (buffer.start) VyxdFree(buffer.start);
  buffer = {};
}

int32_t FlushCodeBuffer(VyxInstanceStruct* inst, CodeBuffer& buffer) {
  const int32_t n = buffer.fill;
  // Cleared before sending, so a failed delivery drops these bytes instead of repeating them
  // later.
  buffer.fill = 0;
  if (n == 0) return 0;
  return DeliverPieces(inst, buffer.start, static_cast<size_t>(n));
}

int32_t FlushIfNearlyFull(VyxInstanceStruct* inst, CodeBuffer& buffer) {
  // With size 8192 and margin 200, the flush comes once fill passes 7992.
  if (buffer.size - buffer.fill >= buffer.margin) return 0;
  return FlushCodeBuffer(inst, buffer);
}

int32_t CodeSegments(VyxInstanceStruct* inst, LineCursor& cursor, CodeBuffer& out, const uint8_t* bytes, size_t n,
                     SegmentCoder code, void* context) {
  while (n > 0) {
    const size_t segment = NextSegment(cursor, n);
    // Taken before TakeSegment changes missing. For 100-byte lines, a 250-byte message gives
    // segments of 100, 100 and 50, and the next message starts with done at 50.
    const auto done = static_cast<size_t>(cursor.length - cursor.missing);
    code(context, bytes, segment, done, TakeSegment(cursor, segment));
    bytes += segment;
    n -= segment;
    // Checked after every segment, so that the next coder call finds a full margin free.
    if (int32_t r = FlushIfNearlyFull(inst, out); r < 0) return r;
  }
  return 0;
}
