// `rtlzw`'s encoder: input bytes (differenced per line with prediction; GIF
// pixels taken from packed lines) coded into the output area. Codes wait in
// the bit buffer while the output is full.
#include <cstring>

#include "lzw.h"

namespace {

using namespace lzw;

// Table entries at which the encoder clears: libtiff's 4094 keeps TIFF
// decoders one entry short of a full table; GIF decoders such as giflib's
// are kept one entry shorter too.
int32_t clearAt(const VyxLzwState* s) { return isGif(s) ? kTableSize - 1 : kTableSize - 2; }

uint32_t slot(int32_t key) { return (static_cast<uint32_t>(key) * 2654435761u) >> (32 - 13); }

void clearHash(VyxLzwTables* t) { std::memset(t->hashKey, 0, sizeof t->hashKey); }

void putCode(VyxLzwState* s, int32_t code) {
  if (isGif(s)) s->bitBuffer |= static_cast<uint64_t>(code) << s->bitCount;
  else s->bitBuffer = (s->bitBuffer << s->codeBits) | static_cast<uint64_t>(code);
  s->bitCount += s->codeBits;
}

// Moves whole bytes from the bit buffer to the output; true when none is left.
bool drainBits(VyxLzwState* s, uint8_t*& out, uint8_t* end) {
  if (isGif(s)) {
    while (s->bitCount >= 8 && out != end) {
      *out++ = static_cast<uint8_t>(s->bitBuffer);
      s->bitBuffer >>= 8;
      s->bitCount -= 8;
    }
  } else {
    while (s->bitCount >= 8 && out != end) {
      *out++ = static_cast<uint8_t>(s->bitBuffer >> (s->bitCount - 8));
      s->bitCount -= 8;
    }
  }
  return s->bitCount < 8;
}

void startTable(VyxLzwState* s) {
  resetTable(s);
  clearHash(s->tables);
}

// One more entry counted after a code was written (added to the table when
// `key` is not negative), as the decoder counts it when it reads the next
// code: a Clear when the table is as full as it may get, else the width
// grows when the decoder's will.
void countEntry(VyxLzwState* s, int32_t key) {
  if (key >= 0) {
    VyxLzwTables* t = s->tables;
    uint32_t i = slot(key);
    while (t->hashKey[i] != 0) i = (i + 1) & (kHashSize - 1);
    t->hashKey[i] = key + 1;
    t->hashCode[i] = static_cast<uint16_t>(s->nextCode);
  }
  ++s->nextCode;
  if (s->nextCode >= clearAt(s)) {
    putCode(s, clearCode(s));
    startTable(s);
    return;
  }
  const int32_t limit = isGif(s) ? (1 << s->codeBits) : (1 << s->codeBits) - 1;
  if (s->nextCode > limit && s->codeBits < kMaxBits) ++s->codeBits;
}

int32_t lookup(const VyxLzwTables* t, int32_t key) {
  for (uint32_t i = slot(key);; i = (i + 1) & (kHashSize - 1)) {
    if (t->hashKey[i] == 0) return -1;
    if (t->hashKey[i] == key + 1) return t->hashCode[i];
  }
}

// The next symbol of the input, or -1 when the input is used up.
int32_t nextSymbol(VyxLzwState* s, const uint8_t*& in, const uint8_t* inEnd, int64_t line) {
  if (packed(s)) {
    const int32_t bits = s->bits;
    if (s->partialBits < bits) {
      if (in == inEnd) return -1;
      s->partial = ((s->partial << 8) | *in++) & 0xFFFF;
      s->partialBits += 8;
    }
    const int32_t pixel = (s->partial >> (s->partialBits - bits)) & ((1 << bits) - 1);
    s->partialBits -= bits;
    if (s->width > 0 && ++s->column >= s->width) {
      s->column = 0;
      s->partialBits = 0;  // the rest of the line's last byte is padding
    }
    return pixel;
  }
  if (in == inEnd) return -1;
  const uint8_t b = *in++;
  if (line <= 0) return b;
  VyxLzwTables* t = s->tables;
  const int32_t channel = s->column % s->samples;
  const uint8_t difference = s->column >= s->samples ? static_cast<uint8_t>(b - t->last[channel]) : b;
  t->last[channel] = b;
  s->column = s->column + 1 >= line ? 0 : s->column + 1;
  return difference;
}

// The Clear that starts a stream.
void start(VyxLzwState* s) {
  if (s->phase != kFresh) return;
  putCode(s, clearCode(s));
  clearHash(s->tables);
  s->phase = kRunning;
}

int32_t encodeRun(VyxLzwState* s, uint8_t*& out, uint8_t* end) {
  if (s->phase == kEnded) return VYX_LZW_INPUT_USED;
  const uint8_t* in = s->inputCurrent;
  const uint8_t* const inEnd = s->inputEnd;
  const int64_t line = predictedLine(s);
  int32_t result = VYX_LZW_INPUT_USED;
  for (;;) {
    // At most two codes and a few bits wait here: the buffer never overflows.
    if (!drainBits(s, out, end)) {
      result = outputFull(s);
      break;
    }
    const int32_t symbol = nextSymbol(s, in, inEnd, line);
    if (symbol < 0) break;
    start(s);
    s->coded = 1;
    if (s->previous < 0) {
      s->previous = symbol;
      continue;
    }
    const int32_t key = (s->previous << 8) | symbol;
    const int32_t code = lookup(s->tables, key);
    if (code >= 0) {
      s->previous = code;
      continue;
    }
    putCode(s, s->previous);
    countEntry(s, key);
    s->previous = symbol;
  }
  s->inputCurrent = in;
  return result;
}

// The last code, End and the last bits; then the output drains.
int32_t finish(VyxLzwState* s, uint8_t*& out, uint8_t* end) {
  if (s->phase != kEnded) {
    // An empty GIF stream is still a Clear and an End, as giflib writes it.
    if (isGif(s)) start(s);
    if (s->previous >= 0) {
      putCode(s, s->previous);
      s->previous = -1;
      // The decoder adds an entry when it reads this code (none for the
      // stream's only code, read with the first width anyway).
      if (s->nextCode < kTableSize) countEntry(s, -1);
    }
    putCode(s, endCode(s));
    if (const int32_t pad = (8 - s->bitCount % 8) % 8; pad > 0) {
      if (!isGif(s)) s->bitBuffer <<= pad;
      s->bitCount += pad;
    }
    s->phase = kEnded;
  }
  return drainBits(s, out, end) && s->bitCount == 0 ? VYX_LZW_INPUT_USED : outputFull(s);
}

template <class Step>
int32_t encodeCall(VyxLzwState* s, Step step) {
  if (!s || !s->tables) return VYX_LZW_ERR_STATE;
  if (!areasValid(s)) return VYX_LZW_ERR_PARAM;
  uint8_t* out = s->outputStart;
  const int32_t r = step(s, out, s->outputEnd);
  s->outputCurrent = out;
  return r;
}

}  // namespace

VYX_EXPORT int32_t VyxLzwEncode(VyxLzwState* state) { return encodeCall(state, encodeRun); }

VYX_EXPORT int32_t VyxLzwEncodeDone(VyxLzwState* state) {
  const int32_t r = encodeCall(state, finish);
  if (r != VYX_LZW_OUTPUT_FULL && state && state->tables) lzw::release(state);
  return r;
}
