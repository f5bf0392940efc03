// What the LZW decoder and encoder share: the tables Init allocates, the
// code parameters of each mode and the settings checks.
#pragma once

#include <cstdint>

#include "qorb/rtlzw.h"

namespace lzw {

inline constexpr int32_t kMaxBits = 12;
inline constexpr int32_t kTableSize = 1 << kMaxBits;
inline constexpr int32_t kHashSize = 8192;  // a power of two, twice the table

}  // namespace lzw

struct VyxLzwTables {
  // Decoder: each entry in one word (below), so that one read finds all of
  // it; the last is a spare that takes the entries made while the table is
  // full, so that making one needs no test of fullness.
  uint64_t entry[lzw::kTableSize + 1];
  uint8_t suffix[lzw::kTableSize + 1];  // decoder: the string's last byte
  uint8_t string[lzw::kTableSize];    // decoder: the string being written, at its end
  uint8_t last[VYX_LZW_MAX_SAMPLES];  // prediction: the samples of the pixel to the left
  int32_t hashKey[lzw::kHashSize];    // encoder: prefix << 8 | byte, plus 1; 0 free
  uint16_t hashCode[lzw::kHashSize];  // encoder: the entry of that key
};

namespace lzw {

// A decoder's entry: bits 0-31 the string's first four bytes (its bytes, in
// order, when shorter; then zeros), 32-47 the entry of the string without
// its last byte, 48-62 the string's length, 63 set when every byte of the
// string is the same.
inline constexpr uint64_t kUniform = uint64_t{1} << 63;
inline constexpr uint64_t kOneByte = uint64_t{1} << 48;
inline constexpr uint64_t literalEntry(int32_t byte) { return static_cast<uint32_t>(byte) | kOneByte | kUniform; }
inline uint32_t entryHead(uint64_t e) { return static_cast<uint32_t>(e); }
inline uint8_t entryFirst(uint64_t e) { return static_cast<uint8_t>(e); }
inline int32_t entryPrefix(uint64_t e) { return static_cast<int32_t>((e >> 32) & 0xFFFF); }
inline uint32_t entryLength(uint64_t e) { return static_cast<uint32_t>(e >> 48) & 0x7FFF; }
inline bool entryUniform(uint64_t e) { return (e & kUniform) != 0; }
// The entry of the string of `before` (entry `code`) followed by `byte`.
inline uint64_t extendEntry(uint64_t before, int32_t code, uint8_t byte) {
  const uint32_t n = entryLength(before);
  const uint32_t shift = 8 * (n < 4 ? n : 4);  // 32: the head is full and the byte falls out
  const uint32_t head = entryHead(before) | static_cast<uint32_t>(uint64_t{byte} << shift);
  uint64_t top = (before & ~(kOneByte - 1)) + kOneByte;  // length + 1, the uniform bit kept
  if (byte != entryFirst(before)) top &= ~kUniform;
  return top | static_cast<uint64_t>(code) << 32 | head;
}

// The phases of a coder.
inline constexpr int32_t kFresh = 0;    // nothing coded since the start
inline constexpr int32_t kRunning = 1;
inline constexpr int32_t kEnded = 2;    // decoder: End read; encoder: End written

inline bool isGif(const VyxLzwState* s) { return s->mode == VYX_LZW_GIF; }
inline int32_t clearCode(const VyxLzwState* s) { return 1 << s->literalBits; }
inline int32_t endCode(const VyxLzwState* s) { return clearCode(s) + 1; }

// The literal width of the mode and bits: max(2, bits) in GIF, 8 in TIFF.
inline int32_t literalBits(const VyxLzwState* s) {
  if (!isGif(s)) return 8;
  return s->bits < 2 ? 2 : s->bits;
}

// An empty table: the literals, the first free entry after Clear and End,
// the first width.
inline void resetTable(VyxLzwState* s) {
  if (VyxLzwTables* t = s->tables) {
    for (int32_t i = 0; i < clearCode(s); ++i) {
      t->entry[i] = literalEntry(i);
      t->suffix[i] = static_cast<uint8_t>(i);
    }
  }
  s->nextCode = clearCode(s) + 2;
  s->codeBits = s->literalBits + 1;
  s->previous = -1;
}

// The coder's fields as at a strip start (tables and settings kept).
inline void restart(VyxLzwState* s) {
  s->literalBits = literalBits(s);
  resetTable(s);
  s->bitBuffer = 0;
  s->bitCount = 0;
  s->phase = kFresh;
  s->column = 0;
  s->partial = 0;
  s->partialBits = 0;
  s->pending = 0;
  s->coded = 0;
}

// Init: checks the mode, allocates the tables and starts with 8 bits, one
// sample and no width.
int32_t init(VyxLzwState* s, int32_t mode);
// The settings entries: values outside the mode's range answer
// VYX_LZW_ERR_PARAM and change nothing; a new width of literals applies
// while nothing has been coded.
int32_t setBits(VyxLzwState* s, int32_t bits);
int32_t setSamples(VyxLzwState* s, int32_t samples);
// Frees the tables.
void release(VyxLzwState* s);

// Bytes of a predicted line (width x samples), 0 when there is no
// prediction to do.
inline int64_t predictedLine(const VyxLzwState* s) {
  if (s->mode != VYX_LZW_TIFF_PREDICTOR || s->bits != 8 || s->width <= 0) return 0;
  return static_cast<int64_t>(s->width) * s->samples;
}

// The input and output areas hold together (an empty area may be null).
inline bool areasValid(const VyxLzwState* s) {
  const bool input = s->inputCurrent ? s->inputCurrent <= s->inputEnd : !s->inputEnd;
  const bool output = s->outputStart ? s->outputStart <= s->outputEnd : !s->outputEnd;
  return input && output;
}

// Answer when the output filled: 2, or an error for an empty output area,
// which can never take what follows.
inline int32_t outputFull(const VyxLzwState* s) {
  return s->outputStart == s->outputEnd ? VYX_LZW_ERR_PARAM : VYX_LZW_OUTPUT_FULL;
}

// GIF pixels packed below 8 bits per sample.
inline bool packed(const VyxLzwState* s) { return isGif(s) && s->bits < 8; }

}  // namespace lzw
