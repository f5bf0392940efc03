// `rtlzw`'s decoder: codes read from the input area, their strings written
// to the output area through the mode's line handling (prediction undone,
// GIF pixels packed into lines). A string that does not fit waits in the
// tables for the next call.
#include <algorithm>
#include <bit>
#include <cstring>

#include "lzw.h"

namespace {

using namespace lzw;

// An entry's first bytes are stored as one little-endian word.
static_assert(std::endian::native == std::endian::little);

// GIF packing: writes the whole bytes that the packed pixels make, and the
// last byte of a completed line; false when the output filled first.
bool writePacked(VyxLzwState* s, uint8_t*& out, uint8_t* end) {
  while (s->partialBits >= 8) {
    if (out == end) return false;
    *out++ = static_cast<uint8_t>(s->partial >> (s->partialBits - 8));
    s->partialBits -= 8;
  }
  if (s->width > 0 && s->column >= s->width) {
    if (s->partialBits > 0) {
      if (out == end) return false;
      *out++ = static_cast<uint8_t>(s->partial << (8 - s->partialBits));
    }
    s->partial = 0;
    s->partialBits = 0;
    s->column = 0;
  }
  return true;
}

// Writes what is left of the current string; false when the output filled
// first.
bool drain(VyxLzwState* s, uint8_t*& out, uint8_t* end) {
  VyxLzwTables* t = s->tables;
  const uint8_t* src = t->string + kTableSize - s->pending;
  if (packed(s)) {
    const int32_t bits = s->bits;
    const int32_t mask = (1 << bits) - 1;
    for (;;) {
      if (!writePacked(s, out, end)) return false;
      if (s->pending == 0) return true;
      s->partial = ((s->partial << bits) | (*src++ & mask)) & 0xFFFF;
      s->partialBits += bits;
      if (s->width > 0) ++s->column;
      --s->pending;
    }
  }
  if (s->pending <= 0) return true;
  if (const int64_t line = predictedLine(s); line > 0) {
    const int32_t samples = s->samples;
    while (s->pending > 0) {
      if (out == end) return false;
      uint8_t b = *src++;
      const int32_t channel = s->column % samples;
      if (s->column >= samples) b = static_cast<uint8_t>(b + t->last[channel]);
      t->last[channel] = b;
      *out++ = b;
      s->column = s->column + 1 >= line ? 0 : s->column + 1;
      --s->pending;
    }
    return true;
  }
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(s->pending, end - out));
  std::memcpy(out, src, static_cast<size_t>(n));
  out += n;
  s->pending -= n;
  return s->pending == 0;
}

// Writes the string of a code: straight into the output when it fits and
// the mode changes nothing, else through the tables' string buffer.
bool emit(VyxLzwState* s, int32_t code, bool plain, uint8_t*& out, uint8_t* end) {
  VyxLzwTables* t = s->tables;
  const int32_t length = t->entry[code].length;
  uint8_t* p;
  if (plain && length <= end - out) {
    out += length;
    p = out;
  } else {
    p = t->string + kTableSize;
    s->pending = length;
  }
  for (int32_t i = 0; i < length; ++i) {
    *--p = t->suffix[code];
    code = t->entry[code].prefix;
  }
  return s->pending == 0 || drain(s, out, end);
}

// The code loop, for one bit order. The coder's fields live in locals while
// it runs (the output's stores could otherwise change them, so the
// compiler would read them again after each byte) and go back at the end.
template <bool Gif>
int32_t decodeLoop(VyxLzwState* s, uint8_t*& out, uint8_t* end) {
  VyxLzwTables* t = s->tables;
  VyxLzwEntry* const entry = t->entry;
  uint8_t* const suffix = t->suffix;
  uint8_t* const uniform = t->uniform;
  const bool plain = !packed(s) && predictedLine(s) == 0;
  const int32_t clear = clearCode(s);
  const int32_t eoi = clear + 1;
  const uint8_t* in = s->inputCurrent;
  const uint8_t* const inEnd = s->inputEnd;
  uint64_t buffer = s->bitBuffer;
  int32_t count = s->bitCount;
  int32_t previous = s->previous, nextCode = s->nextCode, codeBits = s->codeBits, phase = s->phase;
  // TIFF widens one code earlier than GIF.
  auto limitOf = [](int32_t bits) { return Gif ? (1 << bits) : (1 << bits) - 1; };
  int32_t limit = limitOf(codeBits);
  int32_t result = VYX_LZW_INPUT_USED;
  for (;;) {
    if (phase == kEnded) {
      in = inEnd;  // what follows End is not data
      break;
    }
    const int32_t bits = codeBits;
    if (count < bits) {
      if (inEnd - in >= 8) {
        // Whole bytes up to 56 bits in one read.
        uint64_t word;
        std::memcpy(&word, in, 8);
        const int32_t take = (63 - count) >> 3;
        if (Gif) {
          buffer |= (word & (~0ull >> (64 - 8 * take))) << count;
        } else {
          word = __builtin_bswap64(word);
          buffer = (buffer << (8 * take)) | (word >> (64 - 8 * take));
        }
        in += take;
        count += 8 * take;
      } else {
        while (count < bits && in != inEnd) {
          if (Gif) buffer |= static_cast<uint64_t>(*in++) << count;
          else buffer = (buffer << 8) | *in++;
          count += 8;
        }
        if (count < bits) break;
      }
    }
    int32_t code;
    if (Gif) {
      code = static_cast<int32_t>(buffer & ((1u << bits) - 1));
      buffer >>= bits;
    } else {
      code = static_cast<int32_t>((buffer >> (count - bits)) & ((1u << bits) - 1));
    }
    count -= bits;
    if (code == clear) {
      resetTable(s);
      nextCode = s->nextCode, codeBits = s->codeBits, previous = s->previous;
      limit = limitOf(codeBits);
      phase = kRunning;
      continue;
    }
    if (code == eoi) {
      phase = kEnded;
      continue;
    }
    phase = kRunning;
    if (previous < 0) {
      if (code >= clear) {
        result = VYX_LZW_ERR_FIRSTCODE;
        break;
      }
    } else {
      const VyxLzwEntry before = entry[previous];
      uint8_t firstByte;
      if (code < nextCode) {
        firstByte = static_cast<uint8_t>(entry[code].head);
      } else if (code == nextCode && code < kTableSize) {
        firstByte = static_cast<uint8_t>(before.head);
      } else {
        result = VYX_LZW_ERR_CODE;
        break;
      }
      // A full table takes no more entries until a Clear comes.
      if (nextCode < kTableSize) {
        const int32_t n = nextCode++;
        const uint32_t head = before.length < 4 ? before.head | uint32_t{firstByte} << (8 * before.length) : before.head;
        entry[n] = {head, static_cast<uint16_t>(previous), static_cast<uint16_t>(before.length + 1)};
        suffix[n] = firstByte;
        uniform[n] = uniform[previous] & (firstByte == static_cast<uint8_t>(before.head));
        if (nextCode >= limit && codeBits < kMaxBits) limit = limitOf(++codeBits);
      }
    }
    previous = code;
    // The string straight into the output when it fits and the mode changes
    // nothing; else through the tables' string buffer. While the area has
    // room for four bytes, the entry's first four are written at once (a
    // shorter string leaves bytes that the next string writes over); a
    // longer string of one byte repeated is filled, and the rest of other
    // strings rebuilt along the chain of entries, last byte first.
    const VyxLzwEntry e = entry[code];
    const int32_t length = e.length;
    if (plain && length <= end - out) {
      if (end - out >= 4) {
        std::memcpy(out, &e.head, 4);  // little-endian: the first byte first
        if (length > 4) {
          if (uniform[code]) {
            std::memset(out + 4, static_cast<uint8_t>(e.head), static_cast<size_t>(length - 4));
          } else {
            uint8_t* p = out + length;
            for (int32_t c = code; p != out + 4;) {
              *--p = suffix[c];
              c = entry[c].prefix;
            }
          }
        }
      } else {
        uint8_t* p = out + length;
        for (int32_t c = code; p != out;) {
          *--p = suffix[c];
          c = entry[c].prefix;
        }
      }
      out += length;
      continue;
    }
    if (!emit(s, code, plain, out, end)) {
      result = outputFull(s);
      break;
    }
  }
  s->inputCurrent = in;
  s->bitBuffer = buffer;
  s->bitCount = count;
  s->previous = previous, s->nextCode = nextCode, s->codeBits = codeBits, s->phase = phase;
  return result;
}

int32_t decodeRun(VyxLzwState* s, uint8_t*& out, uint8_t* end) {
  if (!drain(s, out, end)) return outputFull(s);
  return isGif(s) ? decodeLoop<true>(s, out, end) : decodeLoop<false>(s, out, end);
}

// The pending string, and a GIF line's last byte when the data stopped in
// the middle of it.
int32_t flushDecoder(VyxLzwState* s, uint8_t*& out, uint8_t* end) {
  if (!drain(s, out, end)) return outputFull(s);
  if (packed(s) && s->partialBits > 0) {
    if (out == end) return outputFull(s);
    *out++ = static_cast<uint8_t>(s->partial << (8 - s->partialBits));
    s->partial = 0;
    s->partialBits = 0;
  }
  return VYX_LZW_INPUT_USED;
}

template <class Step>
int32_t decodeCall(VyxLzwState* s, Step step) {
  if (!s || !s->tables) return VYX_LZW_ERR_STATE;
  if (!areasValid(s)) return VYX_LZW_ERR_PARAM;
  uint8_t* out = s->outputStart;
  const int32_t r = step(s, out, s->outputEnd);
  s->outputCurrent = out;
  return r;
}

}  // namespace

VYX_EXPORT int32_t VyxLzwDecode(VyxLzwState* state) { return decodeCall(state, decodeRun); }

VYX_EXPORT int32_t VyxLzwDecodeFlush(VyxLzwState* state) { return decodeCall(state, flushDecoder); }

VYX_EXPORT int32_t VyxLzwDecodeDone(VyxLzwState* state) {
  const int32_t r = decodeCall(state, flushDecoder);
  if (r != VYX_LZW_OUTPUT_FULL && state && state->tables) lzw::release(state);
  return r;
}
