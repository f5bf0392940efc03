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
  kDone,
  kFailed,
};

constexpr int kFastBits = 9;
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

void* allocate(const ZipAllocator& a, size_t bytes) { return a.alloc ? a.alloc(bytes) : std::calloc(1, bytes); }
void release(const ZipAllocator& a, void* block) {
  if (!block) return;
  if (a.release) a.release(block);
  else std::free(block);
}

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
  s->state = kFailed;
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

}  // namespace

int32_t ZipInflate(ZipInflateStream* s) {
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
        uint32_t from = (s->written - distance) & kWindowMask;
        for (int32_t k = 0; k < s->length; ++k) {
          put(s, s->window[from]);
          from = (from + 1) & kWindowMask;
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
        s->state = kDone;
        return ZipStreamEnd;
      case kDone:
        return ZipStreamEnd;
      default:
        return s->error;
    }
  }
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
