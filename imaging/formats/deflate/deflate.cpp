// The compressor: input gathered in a 32769-byte buffer, cut into blocks of
// 32768 bytes, each written as one dynamic-Huffman block. Matches are found
// among the block's earlier positions of the same hash (none carried from
// one block to the next). The block is first
// turned into symbol words, then written out item by item (header fields,
// code lengths, symbols), so that a full output can stop it anywhere.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codes.h"
#include "deflate.h"

using namespace zipcodes;

namespace {

enum DeflateState : int32_t { kStart, kHeader1, kHeader2, kGather, kEmit, kFlushByte, kTrailer, kDeflateDone, kDeflateFailed };

constexpr int kHashHeads = 32768;
constexpr int kChainLimit = 128;
constexpr int kGoodEnough = 256;
constexpr int kMaxMatch = 258;
constexpr int kMaxItems = 4 + 19 + 2 * (kLiteralSlots + kDistanceSlots);
constexpr uint32_t kSymbolWords = ZipBlockSize + 2;

// Tags of the symbol words.
constexpr uint16_t kLengthExtraTag = 0x8000;
constexpr uint16_t kDistanceTag = 0x4000;
constexpr uint16_t kDistanceExtraTag = 0xC000;
constexpr uint16_t kTagMask = 0xC000;

}  // namespace

// The compressor's tables, allocated once per stream.
//
// The match search looks, newest first, at the positions entered so far
// whose three bytes have the same hash as those where the match is sought.
// Positions are entered in increasing order as the parser passes them (after
// a literal at i the position i - 2, after a match the positions from i - 3
// on), so that the position entered last may be entered again, and some
// positions are never entered. Rather than linked chains, whose walk waits
// on each link before it can fetch the next, each hash has a region of
// `slot` as large as the number of the block's positions with that hash
// (counted when the block starts), and a position entered is added at the
// end of its hash's region: the walk reads the region backwards from its
// end, with loads that do not wait on one another. A slot holds the position
// in its low 16 bits and how often it was entered above them.
struct ZipBlockTables {
  uint16_t regionStart[kHashHeads];  // first slot of each hash's region
  uint16_t regionEnd[kHashHeads];    // one past its last position entered
  uint32_t slot[ZipBlockSize];
  uint32_t literalFrequency[kLiteralSlots];
  uint32_t distanceFrequency[kDistanceSlots];
  uint8_t literalLength[kLiteralSlots];
  uint8_t distanceLength[kDistanceSlots];
  uint16_t literalCode[kLiteralSlots];  // bit-reversed, ready to send
  uint16_t distanceCode[kDistanceSlots];
  uint16_t itemValue[kMaxItems];  // header items: value and bit count
  uint8_t itemBits[kMaxItems];
  int32_t itemCount;
};

namespace {

// Bytes past the input buffer that the matcher may read (a word at a time)
// without their values counting.
constexpr uint32_t kInputSlack = 16;
constexpr uint32_t kEnteredOnce = 1u << 16;


inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// Length and distance codes by table.
struct CodeTables {
  uint8_t length[259];    // match length -> length code
  uint8_t distance[512];  // distance - 1 (< 256) or 256 + ((distance - 1) >> 7) -> distance code
  constexpr CodeTables() : length(), distance() {
    for (int len = 3; len <= 258; ++len) {
      int code = 28;
      while (kLengthBase[code] > len) --code;
      length[len] = static_cast<uint8_t>(code);
    }
    for (int d = 1; d <= 32768; ++d) {
      int code = 29;
      while (kDistanceBase[code] > d) --code;
      if (d <= 256) distance[d - 1] = static_cast<uint8_t>(code);
      else distance[256 + ((d - 1) >> 7)] = static_cast<uint8_t>(code);
    }
  }
};
constexpr CodeTables kCodes;

inline int lengthCode(int length) { return kCodes.length[length]; }

inline int distanceCode(int distance) {
  return distance <= 256 ? kCodes.distance[distance - 1] : kCodes.distance[256 + ((distance - 1) >> 7)];
}

uint16_t reverse(uint16_t code, int bits) {
  uint16_t r = 0;
  for (int i = 0; i < bits; ++i) {
    r = static_cast<uint16_t>((r << 1) | (code & 1));
    code = static_cast<uint16_t>(code >> 1);
  }
  return r;
}

// Canonical codes from lengths (RFC 1951 3.2.2), bit-reversed for sending.
void assignCodes(const uint8_t* lengths, int count, uint16_t* codes) {
  uint16_t perLength[kMaxBits + 1] = {};
  for (int i = 0; i < count; ++i) perLength[lengths[i]] += 1;
  perLength[0] = 0;
  uint16_t next[kMaxBits + 2] = {};
  uint16_t code = 0;
  for (int bits = 1; bits <= kMaxBits; ++bits) {
    code = static_cast<uint16_t>((code + perLength[bits - 1]) << 1);
    next[bits] = code;
  }
  for (int i = 0; i < count; ++i)
    codes[i] = lengths[i] ? reverse(next[lengths[i]]++, lengths[i]) : 0;
}

// Matching bytes of `a` and `b`, at most `limit`; reads up to 7 bytes past
// the limit (the input buffer's slack covers them).
inline int matchLength(const uint8_t* a, const uint8_t* b, int from, int limit) {
  int length = from;
  while (length < limit) {
    const uint64_t diff = load64(a + length) ^ load64(b + length);
    if (diff) return std::min(limit, length + (__builtin_ctzll(diff) >> 3));
    length += 8;
  }
  return limit;
}

inline int hashAt(const uint8_t* data, int32_t p) { return data[p] ^ (data[p + 1] << 4) ^ (data[p + 2] << 7); }

struct Matcher {
  const uint8_t* data;
  int32_t n;
  ZipBlockTables* t;
  int32_t last;  // the position entered last (-1: none yet)

  // Gives each hash its region, empty: as many slots as the block has
  // positions (with three bytes) of that hash.
  void makeRegions() {
    uint16_t* count = t->regionEnd;
    std::memset(count, 0, sizeof t->regionEnd);
    for (int32_t p = 0; p < n - 2; ++p) count[hashAt(data, p)] += 1;
    uint32_t start = 0;
    for (int h = 0; h < kHashHeads; ++h) {
      const uint32_t c = count[h];
      t->regionStart[h] = t->regionEnd[h] = static_cast<uint16_t>(start);
      start += c;
    }
    last = -1;
  }

  void enter(int32_t p) {
    if (p == last) {
      t->slot[t->regionEnd[hashAt(data, p)] - 1] += kEnteredOnce;
      return;
    }
    t->slot[t->regionEnd[hashAt(data, p)]++] = static_cast<uint32_t>(p) | kEnteredOnce;
    last = p;
  }

  // Longest match at i (0 when none of 3 bytes or more), newest first among
  // equal lengths. Up to kChainLimit entries are looked at (a position
  // entered twice counts twice), and the walk ends at a match of
  // kGoodEnough bytes. A candidate can only be longer than the best so far
  // when it matches on the bytes up to that length, so the four bytes that
  // end there are tested first, with the first three, in one test; once the
  // best reaches the bytes left, no candidate can beat it.
  int find(int32_t i, int32_t* distance) const {
    const int limit = std::min(kMaxMatch, n - i);
    const int stop = std::min(kGoodEnough, limit);
    const uint8_t* here = data + i;
    const uint32_t first = load32(here) & 0xFFFFFF;
    const int h = hashAt(data, i);
    const int32_t low = t->regionStart[h];
    int best = 0;
    int end = 0;  // where the four bytes tested start
    uint32_t endWord = first;
    uint32_t endMask = 0xFFFFFF;
    uint32_t walked = 0;
    for (int32_t k = static_cast<int32_t>(t->regionEnd[h]) - 1; k >= low; --k) {
      const uint32_t s = t->slot[k];
      const uint8_t* there = data + (s & 0xFFFF);
      // One test, so one branch, for both conditions of a candidate.
      const uint32_t differs = ((load32(there + end) ^ endWord) & endMask) | ((load32(there) ^ first) & 0xFFFFFF);
      if (differs == 0) {
        const int length = matchLength(there, here, 3, limit);
        if (length > best) {
          best = length;
          *distance = static_cast<int32_t>(here - there);
          if (best >= stop) break;
          end = best - 3;
          endWord = load32(here + end);
          endMask = 0xFFFFFFFF;
        }
      }
      walked += s >> 16;
      if (walked >= kChainLimit) break;
    }
    return best;
  }
};

// Turns a block into symbol words and counts the symbols.
uint32_t collectSymbols(const uint8_t* data, int32_t n, ZipBlockTables* t, uint16_t* symbols) {
  uint32_t count = 0;
  std::memset(t->literalFrequency, 0, sizeof t->literalFrequency);
  std::memset(t->distanceFrequency, 0, sizeof t->distanceFrequency);
  auto literal = [&](int32_t i) {
    symbols[count++] = data[i];
    t->literalFrequency[data[i]] += 1;
  };
  Matcher m{data, n, t, -1};
  int32_t i = 0;
  for (; i < std::min<int32_t>(3, n); ++i) literal(i);
  if (n >= 3) {
    m.makeRegions();
    m.enter(0);
  }
  while (i < n - 2) {
    int32_t distance = 0;
    const int length = m.find(i, &distance);
    if (length == 0) {
      literal(i);
      m.enter(i - 2);
      ++i;
      continue;
    }
    const int lc = lengthCode(length);
    symbols[count++] = static_cast<uint16_t>(257 + lc);
    t->literalFrequency[257 + lc] += 1;
    if (kLengthExtra[lc]) symbols[count++] = static_cast<uint16_t>(kLengthExtraTag | (length - kLengthBase[lc]));
    const int dc = distanceCode(distance);
    symbols[count++] = static_cast<uint16_t>(kDistanceTag | dc);
    t->distanceFrequency[dc] += 1;
    if (kDistanceExtra[dc]) symbols[count++] = static_cast<uint16_t>(kDistanceExtraTag | (distance - kDistanceBase[dc]));
    for (int k = 0; k < length; ++k) m.enter(i - 3 + k);
    i += length;
  }
  for (; i < n; ++i) literal(i);
  t->literalFrequency[kEndOfBlock] += 1;
  return count;
}

void addItem(ZipBlockTables* t, uint32_t value, int bits) {
  t->itemValue[t->itemCount] = static_cast<uint16_t>(value);
  t->itemBits[t->itemCount] = static_cast<uint8_t>(bits);
  t->itemCount += 1;
}

struct LengthRun {
  uint8_t symbol;
  uint8_t extra;
};

// Run-length codes of one list of code lengths.
int runLengths(const uint8_t* lengths, int count, LengthRun* out) {
  int k = 0;
  int previous = -1;
  for (int i = 0; i < count;) {
    const int current = lengths[i];
    if (current == 0) {
      int run = 1;
      while (i + run < count && run < 138 && lengths[i + run] == 0) ++run;
      if (run >= 11) out[k++] = {18, static_cast<uint8_t>(run - 11)};
      else if (run >= 3) out[k++] = {17, static_cast<uint8_t>(run - 3)};
      else {
        out[k++] = {0, 0};
        run = 1;
      }
      i += run;
    } else if (current == previous) {
      int run = 1;
      while (i + run < count && run < 6 && lengths[i + run] == current) ++run;
      if (run >= 3) {
        out[k++] = {16, static_cast<uint8_t>(run - 3)};
        i += run;
      } else {
        out[k++] = {static_cast<uint8_t>(current), 0};
        ++i;
      }
    } else {
      out[k++] = {static_cast<uint8_t>(current), 0};
      ++i;
    }
    previous = current;
  }
  return k;
}

// Codes of the block and its header items.
void buildHeader(ZipBlockTables* t, bool final) {
  ZipCodeLengths(t->literalFrequency, kLiteralSlots, kMaxBits, t->literalLength);
  ZipCodeLengths(t->distanceFrequency, kDistanceSlots, kMaxBits, t->distanceLength);
  assignCodes(t->literalLength, kLiteralSlots, t->literalCode);
  assignCodes(t->distanceLength, kDistanceSlots, t->distanceCode);

  int hlit = kLiteralSlots;
  while (hlit > 257 && t->literalLength[hlit - 1] == 0) --hlit;
  int hdist = kDistanceSlots;
  while (hdist > 1 && t->distanceLength[hdist - 1] == 0) --hdist;

  LengthRun runs[kLiteralSlots + kDistanceSlots];
  const int literalRuns = runLengths(t->literalLength, hlit, runs);
  const int allRuns = literalRuns + runLengths(t->distanceLength, hdist, runs + literalRuns);

  uint32_t frequency[kCodeLengthSlots] = {};
  for (int i = 0; i < allRuns; ++i) frequency[runs[i].symbol] += 1;
  uint8_t length[kCodeLengthSlots];
  uint16_t code[kCodeLengthSlots];
  ZipCodeLengths(frequency, kCodeLengthSlots, 7, length);
  assignCodes(length, kCodeLengthSlots, code);
  int hclen = kCodeLengthSlots;
  while (hclen > 4 && length[kCodeLengthOrder[hclen - 1]] == 0) --hclen;

  t->itemCount = 0;
  addItem(t, (final ? 1u : 0u) | (2u << 1), 3);
  addItem(t, static_cast<uint32_t>(hlit - 257), 5);
  addItem(t, static_cast<uint32_t>(hdist - 1), 5);
  addItem(t, static_cast<uint32_t>(hclen - 4), 4);
  for (int i = 0; i < hclen; ++i) addItem(t, length[kCodeLengthOrder[i]], 3);
  for (int i = 0; i < allRuns; ++i) {
    const LengthRun r = runs[i];
    addItem(t, code[r.symbol], length[r.symbol]);
    if (r.symbol == 16) addItem(t, r.extra, 2);
    if (r.symbol == 17) addItem(t, r.extra, 3);
    if (r.symbol == 18) addItem(t, r.extra, 7);
  }
}

int32_t startBlock(ZipDeflateStream* s, uint32_t n, bool final) {
  if (!s->symbols) {
    s->symbols = static_cast<uint16_t*>(allocate(s->allocator, kSymbolWords * sizeof(uint16_t)));
    if (!s->symbols) return ZipNoMemory;
  }
  if (!s->tables) {
    s->tables = static_cast<ZipBlockTables*>(allocate(s->allocator, sizeof(ZipBlockTables)));
    if (!s->tables) return ZipNoMemory;
  }
  s->symbolCount = collectSymbols(s->input, static_cast<int32_t>(n), s->tables, s->symbols);
  buildHeader(s->tables, final);
  s->finalBlock = final ? 1 : 0;
  s->emitted = 0;
  return 0;
}

// The value and bit count of item k of the current block.
inline void item(ZipDeflateStream* s, uint32_t k, uint32_t* value, int* bits) {
  const ZipBlockTables* t = s->tables;
  const auto items = static_cast<uint32_t>(t->itemCount);
  if (k < items) {
    *value = t->itemValue[k];
    *bits = t->itemBits[k];
    return;
  }
  if (k == items + s->symbolCount) {
    *value = t->literalCode[kEndOfBlock];
    *bits = t->literalLength[kEndOfBlock];
    return;
  }
  const uint16_t word = s->symbols[k - items];
  const uint16_t low = word & static_cast<uint16_t>(~kTagMask);
  switch (word & kTagMask) {
    case 0:
      *value = t->literalCode[word];
      *bits = t->literalLength[word];
      if (word > kEndOfBlock) s->lastLength = word - 257;
      break;
    case kLengthExtraTag:
      *value = low;
      *bits = kLengthExtra[s->lastLength];
      break;
    case kDistanceTag:
      *value = t->distanceCode[low];
      *bits = t->distanceLength[low];
      s->lastDistance = low;
      break;
    default:
      *value = low;
      *bits = kDistanceExtra[s->lastDistance];
      break;
  }
}

// Writes the block's items; false when the output filled up first. While
// the output has room for a whole word, items are gathered into the bit
// buffer (each has at most 16 bits) and the whole bytes stored at once; the
// last bytes go out one at a time, so that a full output can stop anywhere.
bool emit(ZipDeflateStream* s) {
  const uint32_t total = static_cast<uint32_t>(s->tables->itemCount) + s->symbolCount + 1;
  uint64_t bitBuffer = s->bits;
  int bitCount = s->bitCount;
  uint32_t emitted = s->emitted;
  uint8_t* out = s->nextOut;
  uint32_t room = s->availOut;
  while (room >= 8 && emitted < total) {
    while (bitCount <= 47 && emitted < total) {
      uint32_t value = 0;
      int bits = 0;
      item(s, emitted++, &value, &bits);
      bitBuffer |= static_cast<uint64_t>(value) << bitCount;
      bitCount += bits;
    }
    store64(out, bitBuffer);
    const int whole = bitCount >> 3;
    out += whole;
    room -= static_cast<uint32_t>(whole);
    bitBuffer = whole == 8 ? 0 : bitBuffer >> (8 * whole);
    bitCount -= 8 * whole;
  }
  s->bits = bitBuffer;
  s->bitCount = bitCount;
  s->emitted = emitted;
  s->nextOut = out;
  s->availOut = room;
  for (;;) {
    while (s->bitCount >= 8) {
      if (s->availOut == 0) return false;
      *s->nextOut++ = static_cast<uint8_t>(s->bits);
      s->availOut -= 1;
      s->bits >>= 8;
      s->bitCount -= 8;
    }
    if (s->emitted == total) return true;
    uint32_t value = 0;
    int bits = 0;
    item(s, s->emitted, &value, &bits);
    s->bits |= static_cast<uint64_t>(value) << s->bitCount;
    s->bitCount += bits;
    s->emitted += 1;
  }
}

bool putByte(ZipDeflateStream* s, uint8_t byte) {
  if (s->availOut == 0) return false;
  *s->nextOut++ = byte;
  s->availOut -= 1;
  return true;
}

void freeBlock(ZipDeflateStream* s) {
  release(s->allocator, s->tables);
  s->tables = nullptr;
}

}  // namespace

uint32_t ZipAdler32(uint32_t adler, const uint8_t* bytes, size_t n) {
  uint32_t a = adler & 0xFFFF;
  uint32_t b = adler >> 16;
  while (n > 0) {
    const size_t chunk = std::min<size_t>(n, 5552);
    for (size_t i = 0; i < chunk; ++i) {
      a += bytes[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
    bytes += chunk;
    n -= chunk;
  }
  return (b << 16) | a;
}

void ZipCodeLengths(const uint32_t* frequencies, int count, int limit, uint8_t* lengths) {
  std::memset(lengths, 0, static_cast<size_t>(count));
  // Used symbols, lightest first (ties by symbol value).
  int order[320];
  int used = 0;
  for (int i = 0; i < count; ++i)
    if (frequencies[i]) order[used++] = i;
  if (used == 0) return;
  if (used == 1) {
    lengths[order[0]] = 1;
    return;
  }
  // The same order a stable sort by weight gives, without its buffer.
  std::sort(order, order + used, [&](int a, int b) {
    return frequencies[a] != frequencies[b] ? frequencies[a] < frequencies[b] : a < b;
  });
  // Two-queue merge: leaves in weight order, joined groups in creation
  // order (their weights never decrease). Nodes 0..used-1 are the leaves.
  uint64_t weight[640];
  int parent[640];
  for (int i = 0; i < used; ++i) weight[i] = frequencies[order[i]];
  int leaf = 0;
  int group = used;
  int next = used;
  auto lightest = [&]() {
    if (leaf < used && (group >= next || weight[leaf] <= weight[group])) return leaf++;
    return group++;
  };
  while (next < 2 * used - 1) {
    const int a = lightest();
    const int b = lightest();
    weight[next] = weight[a] + weight[b];
    parent[a] = parent[b] = next;
    ++next;
  }
  int depth[640];
  const int root = next - 1;
  depth[root] = 0;
  int deepest = 0;
  for (int node = root - 1; node >= 0; --node) {
    depth[node] = depth[parent[node]] + 1;
    deepest = std::max(deepest, depth[node]);
  }
  if (deepest <= limit) {
    for (int i = 0; i < used; ++i) lengths[order[i]] = static_cast<uint8_t>(depth[i]);
    return;
  }
  // Flat complete code: k bits, the 2^k - used heaviest symbols one bit less.
  int k = 1;
  while ((1 << k) < used) ++k;
  const int shorter = (1 << k) - used;
  for (int i = 0; i < used; ++i) lengths[order[i]] = static_cast<uint8_t>(i >= used - shorter ? k - 1 : k);
}

int32_t ZipDeflate(ZipDeflateStream* s) {
  const bool finishing = s->availIn == 0 && s->state <= kGather;
  for (;;) {
    switch (s->state) {
      case kStart:
        s->input = static_cast<uint8_t*>(allocate(s->allocator, ZipBufferSize + kInputSlack));
        if (!s->input) {
          s->state = kDeflateFailed;
          return ZipNoMemory;
        }
        s->fill = 0;
        s->adler = 1;
        s->bits = 0;
        s->bitCount = 0;
        s->state = kHeader1;
        break;
      case kHeader1:
        if (!putByte(s, 0x78)) return ZipOutputFull;
        s->state = kHeader2;
        break;
      case kHeader2:
        if (!putByte(s, 0x9C)) return ZipOutputFull;
        s->state = kGather;
        break;
      case kGather: {
        if (s->availIn > 0) {
          const uint32_t n = std::min(s->availIn, ZipBufferSize - s->fill);
          std::memcpy(s->input + s->fill, s->nextIn, n);
          s->adler = ZipAdler32(s->adler, s->nextIn, n);
          s->nextIn += n;
          s->availIn -= n;
          s->fill += n;
          if (s->fill < ZipBufferSize) break;
          if (startBlock(s, ZipBlockSize, false) < 0) {
            s->state = kDeflateFailed;
            return ZipNoMemory;
          }
          s->state = kEmit;
          break;
        }
        if (!finishing) return ZipInputUsed;
        if (startBlock(s, s->fill, true) < 0) {
          s->state = kDeflateFailed;
          return ZipNoMemory;
        }
        s->state = kEmit;
        break;
      }
      case kEmit:
        if (!emit(s)) return ZipOutputFull;
        if (s->finalBlock) {
          s->state = kFlushByte;
        } else {
          s->input[0] = s->input[ZipBlockSize];
          s->fill = 1;
          s->state = kGather;
        }
        break;
      case kFlushByte:
        if (s->bitCount > 0) {
          if (!putByte(s, static_cast<uint8_t>(s->bits))) return ZipOutputFull;
          s->bits = 0;
          s->bitCount = 0;
        }
        s->trailer = 0;
        s->state = kTrailer;
        break;
      case kTrailer:
        while (s->trailer < 4) {
          if (!putByte(s, static_cast<uint8_t>(s->adler >> (24 - 8 * s->trailer)))) return ZipOutputFull;
          s->trailer += 1;
        }
        ZipDeflateRelease(s);
        s->state = kDeflateDone;
        return ZipStreamEnd;
      case kDeflateDone:
        return ZipStreamEnd;
      default:
        return ZipNoMemory;
    }
  }
}

void ZipDeflateRelease(ZipDeflateStream* s) {
  freeBlock(s);
  release(s->allocator, s->symbols);
  s->symbols = nullptr;
  release(s->allocator, s->input);
  s->input = nullptr;
}
