// The decompressor: header, then blocks (stored, fixed and dynamic Huffman)
// decoded into a circular history window, from which the decoded bytes are
// copied to the caller's output as room allows. Every state can stop for
// want of input or output and resume exactly there.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codes.h"
#include "deflate.h"

using namespace zipcodes;

namespace {

enum InflateState : int32_t {
  kHeader,
  kBlockHeader,
  kStoredLengths,
  kStoredCopy,
  kTableCounts,
  kCodeLengthLengths,
  kLengths,
  kLengthRepeat,
  kSymbol,
  kLengthExtraBits,
  kDistanceSymbol,
  kDistanceExtraBits,
  kBlockEnd,
  kFinish,
  kAdlerTrailer,
  kInflateDone,
  kInflateFailed,
};

constexpr int kFastBits = 10;
constexpr uint32_t kWindowMask = ZipWindowSize - 1;

}  // namespace

// A decoding tree: the canonical code's counts and symbols for the bit-wise
// decoder, and a lookup table for codes of up to kFastBits bits (entry:
// symbol << 4 | length, 0 where a longer code or none starts).
struct ZipTree {
  uint16_t fast[1 << kFastBits];
  uint16_t count[kMaxBits + 1];
  uint16_t symbol[320];
  int32_t longest;
};

namespace {


void freeTrees(ZipInflateStream* s) {
  for (ZipTree*& tree : s->trees) {
    release(s->allocator, tree);
    tree = nullptr;
  }
}

// Builds tree `which` from `n` lengths: 0, ZipNoMemory, or ZipBadLengths for
// an over-subscribed code.
int32_t buildTree(ZipInflateStream* s, int which, const uint8_t* lengths, int n) {
  if (!s->trees[which]) {
    s->trees[which] = static_cast<ZipTree*>(allocate(s->allocator, sizeof(ZipTree)));
    if (!s->trees[which]) return ZipNoMemory;
  }
  ZipTree* t = s->trees[which];
  std::memset(t, 0, sizeof *t);
  for (int i = 0; i < n; ++i) t->count[lengths[i]] += 1;
  t->count[0] = 0;
  int left = 1;
  for (int bits = 1; bits <= kMaxBits; ++bits) {
    left = (left << 1) - t->count[bits];
    if (left < 0) return ZipBadLengths;
    if (t->count[bits]) t->longest = bits;
  }
  uint16_t offset[kMaxBits + 2] = {};
  for (int bits = 1; bits <= kMaxBits; ++bits) offset[bits + 1] = static_cast<uint16_t>(offset[bits] + t->count[bits]);
  for (int i = 0; i < n; ++i)
    if (lengths[i]) t->symbol[offset[lengths[i]]++] = static_cast<uint16_t>(i);
  // Lookup entries of the short codes.
  uint32_t code = 0;
  int index = 0;
  for (int bits = 1; bits <= kFastBits; ++bits) {
    for (int k = 0; k < t->count[bits]; ++k, ++index, ++code) {
      uint32_t reversed = 0;
      for (int b = 0; b < bits; ++b)
        if (code & (1u << b)) reversed |= 1u << (bits - 1 - b);
      for (uint32_t fill = reversed; fill < (1u << kFastBits); fill += 1u << bits)
        t->fast[fill] = static_cast<uint16_t>((t->symbol[index] << 4) | bits);
    }
    code <<= 1;
  }
  return 0;
}

bool pull(ZipInflateStream* s) {
  if (s->availIn == 0) return false;
  s->bits |= static_cast<uint64_t>(*s->nextIn++) << s->bitCount;
  s->availIn -= 1;
  s->bitCount += 8;
  return true;
}

bool need(ZipInflateStream* s, int n) {
  while (s->bitCount < n)
    if (!pull(s)) return false;
  return true;
}

uint32_t take(ZipInflateStream* s, int n) {
  const auto v = static_cast<uint32_t>(s->bits & ((1ull << n) - 1));
  s->bits >>= n;
  s->bitCount -= n;
  return v;
}

constexpr int kNeedInput = -1000;

// Decodes one symbol of tree `which`: the symbol, kNeedInput (nothing taken)
// or ZipBadLengths when the bits lead to no symbol.
int decode(ZipInflateStream* s, int which) {
  const ZipTree* t = s->trees[which];
  while (s->bitCount < kMaxBits && pull(s)) {
  }
  const uint16_t entry = t->fast[s->bits & ((1u << kFastBits) - 1)];
  if (entry && (entry & 15) <= s->bitCount) {
    take(s, entry & 15);
    return entry >> 4;
  }
  // Bit by bit, as far as the bits at hand reach.
  int code = 0, first = 0, index = 0;
  const int reach = std::min(s->bitCount, kMaxBits);
  for (int bits = 1; bits <= reach; ++bits) {
    code |= static_cast<int>((s->bits >> (bits - 1)) & 1);
    const int count = t->count[bits];
    if (code - count < first) {
      take(s, bits);
      return t->symbol[index + (code - first)];
    }
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  if (reach >= t->longest) return ZipBadLengths;
  return kNeedInput;
}

// Copies decoded bytes from the window to the output; true when none wait.
bool flush(ZipInflateStream* s) {
  while (s->pending > 0 && s->availOut > 0) {
    const uint32_t start = (s->written - s->pending) & kWindowMask;
    const uint32_t n = std::min({s->pending, s->availOut, ZipWindowSize - start});
    std::memcpy(s->nextOut, s->window + start, n);
    if (s->checkTrailer) s->adler = ZipAdler32(s->adler, s->nextOut, n);
    s->nextOut += n;
    s->availOut -= n;
    s->pending -= n;
  }
  return s->pending == 0;
}

void put(ZipInflateStream* s, uint8_t byte) {
  s->window[s->written] = byte;
  s->written = (s->written + 1) & kWindowMask;
  s->pending += 1;
  if (s->history < ZipWindowSize) s->history += 1;
}

int32_t fail(ZipInflateStream* s, int32_t error) {
  s->error = error;
  s->state = kInflateFailed;
  freeTrees(s);
  return error;
}

// The result when a state stops for want of input: decoded bytes go out
// first; a full output answers 2.
int32_t outOfInput(ZipInflateStream* s) { return flush(s) ? ZipInputUsed : ZipOutputFull; }

int32_t fixedTrees(ZipInflateStream* s) {
  uint8_t lengths[288];
  std::memset(lengths, 8, 144);
  std::memset(lengths + 144, 9, 112);
  std::memset(lengths + 256, 7, 24);
  std::memset(lengths + 280, 8, 8);
  if (int32_t r = buildTree(s, 0, lengths, 288); r < 0) return r;
  std::memset(lengths, 5, 32);
  return buildTree(s, 1, lengths, 32);
}

inline uint64_t loadWord(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Room the fast loop keeps: input for one refill of the bit buffer, output
// for the longest match and the word its copy may write past it.
constexpr uint32_t kFastInput = 16;
constexpr uint32_t kFastOutput = 258 + 8;

// A symbol of tree `t` from a bit buffer that holds at least kMaxBits bits:
// the symbol and its code length in `used`, or -1 when the bits lead to none.
inline int decodeFast(const ZipTree* t, uint64_t bits, int* used) {
  const uint16_t entry = t->fast[bits & ((1u << kFastBits) - 1)];
  if (entry) {
    *used = entry & 15;
    return entry >> 4;
  }
  int code = 0, first = 0, index = 0;
  for (int n = 1; n <= kMaxBits; ++n) {
    code |= static_cast<int>((bits >> (n - 1)) & 1);
    const int count = t->count[n];
    if (code - count < first) {
      *used = n;
      return t->symbol[index + (code - first)];
    }
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  return -1;
}

// Copies `n` bytes that lie `distance` back in `out` (the source may overlap
// the destination), a word at a time, writing up to 7 bytes past them. A
// match closer than 8 bytes repeats its first `distance` bytes: one byte is a
// fill; otherwise, once the first `step - distance` bytes are written byte by
// byte, each byte equals the one `step` back (a whole number of repeats, at
// least 8), so words can be copied from there.
inline void copyMatch(uint8_t* out, uint32_t distance, uint32_t n) {
  if (distance == 1) {
    std::memset(out, out[-1], n);
    return;
  }
  const uint32_t step = distance >= 8 ? distance : distance * ((8 + distance - 1) / distance);
  uint32_t k = 0;
  const uint8_t* const repeated = out - distance;
  for (const uint32_t lead = std::min(n, step - distance); k < lead; ++k) out[k] = repeated[k];
  // Whole words, the last one reaching up to 7 bytes past the match: the
  // fast loop keeps that much room, and those bytes are past `nextOut`
  // (later symbols overwrite them).
  const uint8_t* from = out - step;
  for (; k < n; k += 8) {
    const uint64_t w = loadWord(from + k);
    std::memcpy(out + k, &w, 8);
  }
}

// Keeps the last bytes written straight to the output in the history window,
// as if they had been decoded into it and copied out. Done once the careful
// path needs the window or the call returns, not at every block.
void keepHistory(ZipInflateStream* s, const uint8_t* end, uint32_t produced) {
  const uint32_t keep = std::min(produced, ZipWindowSize);
  const uint8_t* from = end - keep;
  uint32_t left = keep;
  while (left > 0) {
    const uint32_t piece = std::min(left, ZipWindowSize - s->written);
    std::memcpy(s->window + s->written, from, piece);
    s->written = (s->written + piece) & kWindowMask;
    from += piece;
    left -= piece;
  }
  s->history = static_cast<uint32_t>(std::min<uint64_t>(ZipWindowSize, uint64_t{s->history} + produced));
}

// Decodes literal and match symbols of a Huffman block straight into the
// output while input and output have room for a whole symbol: the bit buffer
// is refilled a word at a time, matches are copied in words, and only the
// last 32 KiB written go into the history window when the loop ends. The
// loop stops before a symbol that needs the careful path (too little room,
// a code that means nothing, a distance too far back) and leaves it undecoded
// with the bytes the bit buffer does not need given back to the input, so
// that the state machine carries on exactly where the loop stopped. The
// bytes written from `unsynced` on are not yet in the window: matches reach
// back into them in the output, and further back into the window.
void fastSymbols(ZipInflateStream* s, const uint8_t* unsynced) {
  const ZipTree* lit = s->trees[0];
  const ZipTree* dist = s->trees[1];
  const uint8_t* in = s->nextIn;
  const uint8_t* const inEnd = in + s->availIn;
  uint8_t* out = s->nextOut;
  const uint8_t* const outStart = unsynced;
  uint8_t* const outEnd = out + s->availOut;
  uint64_t bits = s->bits;
  int bitCount = s->bitCount;
  const uint32_t windowEnd = s->written;  // the window holds what came before outStart
  const uint32_t history = s->history;
  while (inEnd - in >= static_cast<ptrdiff_t>(kFastInput) && outEnd - out >= static_cast<ptrdiff_t>(kFastOutput)) {
    // At least 56 bits at hand: a length code, its extra bits, a distance
    // code and its extra bits take at most 48.
    bits |= loadWord(in) << bitCount;
    in += (63 - bitCount) >> 3;
    bitCount |= 56;
    const uint64_t savedBits = bits;
    const int savedCount = bitCount;
    int used = 0;
    const int sym = decodeFast(lit, bits, &used);
    if (sym < 0) break;
    if (sym < 256) {
      bits >>= used;
      bitCount -= used;
      *out++ = static_cast<uint8_t>(sym);
      // A second literal from the same bits when they hold a whole code.
      if (bitCount >= kMaxBits) {
        const uint16_t entry = lit->fast[bits & ((1u << kFastBits) - 1)];
        if (entry && (entry >> 4) < 256) {
          bits >>= entry & 15;
          bitCount -= entry & 15;
          *out++ = static_cast<uint8_t>(entry >> 4);
        }
      }
      continue;
    }
    if (sym == kEndOfBlock) {
      bits >>= used;
      bitCount -= used;
      s->state = kBlockEnd;
      break;
    }
    if (sym > 285) break;
    bits >>= used;
    bitCount -= used;
    const int lc = sym - 257;
    const int lengthBits = kLengthExtra[lc];
    const uint32_t length = kLengthBase[lc] + static_cast<uint32_t>(bits & ((1u << lengthBits) - 1));
    bits >>= lengthBits;
    bitCount -= lengthBits;
    const int dsym = decodeFast(dist, bits, &used);
    if (dsym < 0 || dsym > 29) {
      bits = savedBits, bitCount = savedCount;
      break;
    }
    bits >>= used;
    bitCount -= used;
    const int distanceBits = kDistanceExtra[dsym];
    const uint32_t distance = kDistanceBase[dsym] + static_cast<uint32_t>(bits & ((1u << distanceBits) - 1));
    bits >>= distanceBits;
    bitCount -= distanceBits;
    const auto produced = static_cast<uint32_t>(out - outStart);
    if (distance > produced) {
      const uint32_t back = distance - produced;  // bytes of it in the window
      if (back > history) {
        bits = savedBits, bitCount = savedCount;
        break;
      }
      uint32_t from = (windowEnd - back) & kWindowMask;
      uint32_t n = std::min(back, length);
      uint32_t done = 0;
      while (done < n) {
        const uint32_t piece = std::min(n - done, ZipWindowSize - from);
        std::memcpy(out + done, s->window + from, piece);
        from = (from + piece) & kWindowMask;
        done += piece;
      }
      if (length > n) copyMatch(out + n, distance, length - n);
    } else {
      copyMatch(out, distance, length);
    }
    out += length;
  }
  // Whole bytes the bit buffer holds beyond its last bits go back (those
  // taken in this loop: earlier ones came from an earlier input).
  const int spare = static_cast<int>(std::min<ptrdiff_t>(bitCount >> 3, in - s->nextIn));
  in -= spare;
  bitCount -= 8 * spare;
  bits &= (uint64_t{1} << bitCount) - 1;
  s->nextIn = in;
  s->availIn = static_cast<uint32_t>(inEnd - in);
  s->nextOut = out;
  s->availOut = static_cast<uint32_t>(outEnd - out);
  s->bits = bits;
  s->bitCount = bitCount;
}

// The bytes the fast loop wrote straight to the output since `from`, put
// into the window.
void sync(ZipInflateStream* s, uint8_t*& from) {
  if (!from) return;
  if (s->checkTrailer) s->adler = ZipAdler32(s->adler, from, static_cast<size_t>(s->nextOut - from));
  keepHistory(s, s->nextOut, static_cast<uint32_t>(s->nextOut - from));
  from = nullptr;
}

int32_t inflateSteps(ZipInflateStream* s, uint8_t*& unsynced) {
  for (;;) {
    // Room for one more symbol's bytes in the window, and output waiting.
    if (s->pending > 0 && (s->pending >= s->availOut || s->pending > ZipWindowSize - 258)) {
      if (!flush(s)) return ZipOutputFull;
    }
    switch (s->state) {
      case kHeader: {
        if (!need(s, 16)) return ZipInputUsed;
        const uint32_t cmf = take(s, 8);
        const uint32_t flg = take(s, 8);
        if ((cmf * 256 + flg) % 31 != 0) return fail(s, ZipBadHeader);
        if ((cmf & 15) != 8) return fail(s, ZipBadMethod);
        if (flg & 0x20) return fail(s, ZipPresetDictionary);
        s->written = 0;
        s->pending = 0;
        s->history = 0;
        s->adler = 1;
        s->state = kBlockHeader;
        break;
      }
      case kBlockHeader: {
        if (!need(s, 3)) return outOfInput(s);
        s->finalBlock = static_cast<int32_t>(take(s, 1));
        s->blockType = static_cast<int32_t>(take(s, 2));
        if (s->blockType == 0) {
          take(s, s->bitCount & 7);
          s->state = kStoredLengths;
        } else if (s->blockType == 1) {
          if (int32_t r = fixedTrees(s); r < 0) return fail(s, r);
          s->state = kSymbol;
        } else if (s->blockType == 2) {
          s->state = kTableCounts;
        } else {
          return fail(s, ZipBadBlockType);
        }
        break;
      }
      case kStoredLengths: {
        if (!need(s, 32)) return outOfInput(s);
        const uint32_t len = take(s, 16);
        const uint32_t nlen = take(s, 16);
        if ((len ^ 0xFFFF) != nlen) return fail(s, ZipBadStored);
        s->stored = len;
        s->state = kStoredCopy;
        break;
      }
      case kStoredCopy: {
        sync(s, unsynced);
        if (s->stored == 0) {
          s->state = kBlockEnd;
          break;
        }
        // Whole bytes already in the bit buffer come first.
        while (s->stored > 0 && s->bitCount >= 8 && s->pending < ZipWindowSize) {
          put(s, static_cast<uint8_t>(take(s, 8)));
          s->stored -= 1;
        }
        const uint32_t room = ZipWindowSize - s->pending;
        uint32_t n = std::min({s->stored, s->availIn, room});
        if (n == 0 && s->stored > 0) {
          if (s->availIn == 0) return outOfInput(s);
          if (!flush(s)) return ZipOutputFull;
          break;
        }
        while (n > 0) {
          const uint32_t piece = std::min(n, ZipWindowSize - s->written);
          std::memcpy(s->window + s->written, s->nextIn, piece);
          s->written = (s->written + piece) & kWindowMask;
          s->pending += piece;
          s->history = std::min(ZipWindowSize, s->history + piece);
          s->nextIn += piece;
          s->availIn -= piece;
          s->stored -= piece;
          n -= piece;
        }
        if (!flush(s)) return ZipOutputFull;
        break;
      }
      case kTableCounts:
        if (!need(s, 14)) return outOfInput(s);
        s->litCount = static_cast<int32_t>(take(s, 5)) + 257;
        s->distCount = static_cast<int32_t>(take(s, 5)) + 1;
        s->codeCount = static_cast<int32_t>(take(s, 4)) + 4;
        if (s->litCount > 286 || s->distCount > 30) return fail(s, ZipBadLengths);
        std::memset(s->lengths, 0, sizeof s->lengths);
        s->lengthsRead = 0;
        s->state = kCodeLengthLengths;
        break;
      case kCodeLengthLengths:
        while (s->lengthsRead < s->codeCount) {
          if (!need(s, 3)) return outOfInput(s);
          s->lengths[kCodeLengthOrder[s->lengthsRead++]] = static_cast<uint8_t>(take(s, 3));
        }
        if (int32_t r = buildTree(s, 2, s->lengths, kCodeLengthSlots); r < 0) return fail(s, r);
        std::memset(s->lengths, 0, sizeof s->lengths);
        s->lengthsRead = 0;
        s->state = kLengths;
        break;
      case kLengths: {
        const int total = s->litCount + s->distCount;
        while (s->lengthsRead < total) {
          const int sym = decode(s, 2);
          if (sym == kNeedInput) return outOfInput(s);
          if (sym < 0) return fail(s, sym);
          if (sym > 18) return fail(s, ZipBadCode);
          if (sym < 16) {
            s->lengths[s->lengthsRead++] = static_cast<uint8_t>(sym);
            continue;
          }
          s->repeatSymbol = sym;
          s->state = kLengthRepeat;
          break;
        }
        if (s->state == kLengthRepeat) break;
        if (s->lengths[kEndOfBlock] == 0) return fail(s, ZipBadLengths);
        if (int32_t r = buildTree(s, 0, s->lengths, s->litCount); r < 0) return fail(s, r);
        if (int32_t r = buildTree(s, 1, s->lengths + s->litCount, s->distCount); r < 0) return fail(s, r);
        s->state = kSymbol;
        break;
      }
      case kLengthRepeat: {
        const int extraBits = s->repeatSymbol == 16 ? 2 : (s->repeatSymbol == 17 ? 3 : 7);
        if (!need(s, extraBits)) return outOfInput(s);
        const int base = s->repeatSymbol == 16 ? 3 : (s->repeatSymbol == 17 ? 3 : 11);
        const int count = base + static_cast<int>(take(s, extraBits));
        uint8_t value = 0;
        if (s->repeatSymbol == 16) {
          if (s->lengthsRead == 0) return fail(s, ZipBadLengths);
          value = s->lengths[s->lengthsRead - 1];
        }
        if (s->lengthsRead + count > s->litCount + s->distCount) return fail(s, ZipBadLengths);
        std::memset(s->lengths + s->lengthsRead, value, static_cast<size_t>(count));
        s->lengthsRead += count;
        s->state = kLengths;
        break;
      }
      case kSymbol: {
        if (s->availIn >= kFastInput && s->availOut >= kFastOutput + s->pending) {
          if (!flush(s)) return ZipOutputFull;
          if (!unsynced) unsynced = s->nextOut;
          fastSymbols(s, unsynced);
          if (s->state != kSymbol) break;
        }
        sync(s, unsynced);
        const int sym = decode(s, 0);
        if (sym == kNeedInput) return outOfInput(s);
        if (sym < 0) return fail(s, sym);
        if (sym < 256) {
          put(s, static_cast<uint8_t>(sym));
          break;
        }
        if (sym == kEndOfBlock) {
          s->state = kBlockEnd;
          break;
        }
        if (sym > 285) return fail(s, ZipBadCode);
        s->symbol = sym - 257;
        s->state = kLengthExtraBits;
        break;
      }
      case kLengthExtraBits: {
        const int n = kLengthExtra[s->symbol];
        if (!need(s, n)) return outOfInput(s);
        s->length = kLengthBase[s->symbol] + static_cast<int32_t>(take(s, n));
        s->state = kDistanceSymbol;
        break;
      }
      case kDistanceSymbol: {
        const int sym = decode(s, 1);
        if (sym == kNeedInput) return outOfInput(s);
        if (sym < 0) return fail(s, sym);
        if (sym > 29) return fail(s, ZipBadCode);
        s->symbol = sym;
        s->state = kDistanceExtraBits;
        break;
      }
      case kDistanceExtraBits: {
        const int n = kDistanceExtra[s->symbol];
        if (!need(s, n)) return outOfInput(s);
        const uint32_t distance = kDistanceBase[s->symbol] + take(s, n);
        if (distance > s->history) return fail(s, ZipBadCode);
        // In runs: each as long as neither end wraps and it does not reach
        // into the bytes it writes.
        uint32_t from = (s->written - distance) & kWindowMask;
        auto left = static_cast<uint32_t>(s->length);
        while (left > 0) {
          const uint32_t piece = std::min({left, distance, ZipWindowSize - from, ZipWindowSize - s->written});
          std::memcpy(s->window + s->written, s->window + from, piece);
          s->written = (s->written + piece) & kWindowMask;
          from = (from + piece) & kWindowMask;
          s->pending += piece;
          s->history = std::min(ZipWindowSize, s->history + piece);
          left -= piece;
        }
        s->state = kSymbol;
        break;
      }
      case kBlockEnd:
        freeTrees(s);
        s->state = s->finalBlock ? kFinish : kBlockHeader;
        break;
      case kFinish:
        if (!flush(s)) return ZipOutputFull;
        if (s->checkTrailer) {
          take(s, s->bitCount & 7);
          s->state = kAdlerTrailer;
          break;
        }
        s->state = kInflateDone;
        return ZipStreamEnd;
      case kAdlerTrailer: {
        // The Adler-32 of the stream, most significant byte first, from the
        // byte after the final block.
        sync(s, unsynced);
        if (!need(s, 32)) return ZipInputUsed;
        uint32_t stored = 0;
        for (int k = 0; k < 4; ++k) stored = stored << 8 | take(s, 8);
        if (stored != s->adler) return fail(s, ZipBadChecksum);
        // The bit buffer holds at most what the last code's look-ahead
        // pulled, never bytes past the trailer.
        s->bits = 0;
        s->bitCount = 0;
        s->state = kInflateDone;
        return ZipStreamEnd;
      }
      case kInflateDone:
        return ZipStreamEnd;
      default:
        return s->error;
    }
  }
}

}  // namespace

int32_t ZipInflate(ZipInflateStream* s) {
  uint8_t* unsynced = nullptr;
  const int32_t result = inflateSteps(s, unsynced);
  sync(s, unsynced);
  return result;
}

void ZipInflateReset(ZipInflateStream* s) {
  freeTrees(s);
  s->state = kHeader;
  s->finalBlock = 0;
  s->blockType = 0;
  s->bits = 0;
  s->bitCount = 0;
  s->error = 0;
  s->pending = 0;
}

void ZipInflateRelease(ZipInflateStream* s) { freeTrees(s); }
