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
  const int32_t length = static_cast<int32_t>(entryLength(t->entry[code]));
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
    code = entryPrefix(t->entry[code]);
  }
  return s->pending == 0 || drain(s, out, end);
}

// The code loop, for one bit order, and for output that is the strings as
// they are (Plain) or that goes through the mode's line handling. The
// coder's fields live in locals while it runs (the output's stores could
// otherwise change them, so the compiler would read them again after each
// byte) and go back at the end. The loop does the least it can per code,
// with as few values live as fit the registers: most strings are a few
// bytes long, so the tests a code needs (Clear or End, a first code, a code
// beyond the table, a full table or a wider code, room in the output) are
// each one comparison that almost never holds, and a string of up to four
// bytes is written with one store. TIFF's codes come most significant bit
// first: its bit buffer holds the bits not yet used at its top, so that a
// code is one shift; GIF's come least significant bit first, at the
// buffer's bottom.
template <bool Gif, bool Plain>
int32_t decodeLoop(VyxLzwState* s, uint8_t*& area, uint8_t* end) {
  if (s->phase == kEnded) {
    s->inputCurrent = s->inputEnd;  // what follows End is not data
    return VYX_LZW_INPUT_USED;
  }
  VyxLzwTables* const t = s->tables;
  const int32_t clear = Gif ? clearCode(s) : 256;
  const uint8_t* in = s->inputCurrent;
  const uint8_t* const inEnd = s->inputEnd;
  uint64_t buffer = s->bitBuffer;
  int32_t count = s->bitCount;
  int32_t previous = s->previous, nextCode = s->nextCode, codeBits = s->codeBits, phase = s->phase;
  // The code width grows when the next entry reaches the limit: TIFF widens
  // one code earlier than GIF.
  uint32_t mask = (1u << codeBits) - 1;
  auto atLimit = [&mask](int32_t next) { return Gif ? next > static_cast<int32_t>(mask) : next >= static_cast<int32_t>(mask); };
  // The previous code's entry.
  uint64_t before = previous >= 0 ? t->entry[previous] : 0;
  // The output position in a local of its own, whose address no store can
  // reach: through the caller's reference each byte stored could change it.
  uint8_t* out = area;
  int32_t result = VYX_LZW_INPUT_USED;
  for (;;) {
    if (count < codeBits) {
      if (inEnd - in >= 8) {
        // Whole bytes up to 56 bits in one read.
        uint64_t word;
        std::memcpy(&word, in, 8);
        if (Gif) {
          buffer |= word << count;
        } else {
          buffer |= __builtin_bswap64(word) >> count;
        }
        in += (63 - count) >> 3;
        count |= 56;
        if (Gif) buffer &= ~0ull >> (64 - count);  // the bits of the bytes taken
        else buffer &= ~(~0ull >> count);
      } else {
        while (count < codeBits && in != inEnd) {
          if (Gif) buffer |= static_cast<uint64_t>(*in++) << count;
          else buffer |= static_cast<uint64_t>(*in++) << (56 - count);
          count += 8;
        }
        if (count < codeBits) break;
      }
    }
    int32_t code;
    if (Gif) {
      code = static_cast<int32_t>(buffer & mask);
      buffer >>= codeBits;
    } else {
      code = static_cast<int32_t>(buffer >> (64 - codeBits));
      buffer <<= codeBits;
    }
    count -= codeBits;
    // Clear and End, the two codes after the literals.
    if (static_cast<uint32_t>(code - clear) < 2u) [[unlikely]] {
      if (code != clear) {
        phase = kEnded;
        in = inEnd;  // what follows End is not data
        break;
      }
      resetTable(s);
      nextCode = s->nextCode, codeBits = s->codeBits, previous = s->previous;
      mask = (1u << codeBits) - 1;
      continue;
    }
    uint64_t e;
    if (previous >= 0) [[likely]] {
      // The new entry: the previous string and the first byte of this one,
      // which is the previous string's first when the code is the entry
      // being made (KwKwK).
      uint8_t firstByte;
      if (code < nextCode) [[likely]] {
        e = t->entry[code];
        firstByte = entryFirst(e);
      } else if (code == nextCode && code < kTableSize) {
        e = 0;
        firstByte = entryFirst(before);
      } else {
        result = VYX_LZW_ERR_CODE;
        break;
      }
      // A full table takes no more entries until a Clear comes: nextCode
      // stays at the spare entry, which takes them.
      const uint64_t made = extendEntry(before, previous, firstByte);
      t->entry[nextCode] = made;
      t->suffix[nextCode] = firstByte;
      if (code == nextCode) e = made;
      if (atLimit(++nextCode)) [[unlikely]] {
        if (codeBits < kMaxBits) mask = (1u << ++codeBits) - 1;
        else if (nextCode > kTableSize) nextCode = kTableSize;
      }
    } else {
      if (code >= clear) {
        result = VYX_LZW_ERR_FIRSTCODE;
        break;
      }
      e = t->entry[code];
    }
    previous = code;
    before = e;
    // The string straight into the output when the area has room for it
    // and for four bytes: the entry's first four are written at once (a
    // shorter string leaves bytes that the next string writes over); a
    // longer string of one byte repeated is filled, and the rest of other
    // strings rebuilt along the chain of entries, last byte first. Else,
    // and in the other modes, through the tables' string buffer.
    const uint32_t length = entryLength(e);
    if (Plain && end - out >= static_cast<std::ptrdiff_t>(std::max(length, 4u))) [[likely]] {
      const uint32_t head = entryHead(e);
      std::memcpy(out, &head, 4);  // little-endian: the first byte first
      if (length > 4) [[unlikely]] {
        if (entryUniform(e)) {
          std::memset(out + 4, entryFirst(e), length - 4);
        } else {
          uint8_t* p = out + length;
          for (int32_t c = code; p != out + 4;) {
            *--p = t->suffix[c];
            c = entryPrefix(t->entry[c]);
          }
        }
      }
      out += length;
      continue;
    }
    uint8_t* at = out;
    const bool written = emit(s, code, Plain, at, end);
    out = at;
    if (!written) {
      result = outputFull(s);
      break;
    }
  }
  // Coding runs once a code has been read: the bits taken are more than
  // those that arrived in the buffer.
  if (phase == kFresh && 8 * (in - s->inputCurrent) + s->bitCount - count > 0) phase = kRunning;
  area = out;
  s->inputCurrent = in;
  s->bitBuffer = buffer;
  s->bitCount = count;
  s->previous = previous, s->nextCode = nextCode, s->codeBits = codeBits, s->phase = phase;
  return result;
}

int32_t decodeRun(VyxLzwState* s, uint8_t*& out, uint8_t* end) {
  if (!drain(s, out, end)) return outputFull(s);
  const bool plain = !packed(s) && predictedLine(s) == 0;
  if (isGif(s)) return plain ? decodeLoop<true, true>(s, out, end) : decodeLoop<true, false>(s, out, end);
  return plain ? decodeLoop<false, true>(s, out, end) : decodeLoop<false, false>(s, out, end);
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
