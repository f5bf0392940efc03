#include "runlist/runconv.h"

#include <cstring>

namespace {

// Sets pixels [from, to) of a cleared line to 1.
void fillOnes(uint8_t* out, int32_t from, int32_t to) {
  if (from >= to) return;
  int32_t first = from >> 3, last = (to - 1) >> 3;
  const uint8_t head = static_cast<uint8_t>(0xFF >> (from & 7));
  const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - ((to - 1) & 7)));
  if (first == last) {
    out[first] |= head & tail;
    return;
  }
  out[first] |= head;
  if (last > first + 1) std::memset(out + first + 1, 0xFF, static_cast<size_t>(last - first - 1));
  out[last] |= tail;
}

}  // namespace

size_t RunListCapacity(int32_t width) {
  const size_t bytes = width > 0 ? (static_cast<size_t>(width) + 7) / 8 : 0;
  return 8 * bytes + 3;
}

size_t RasterToRuns(const uint8_t* line, int32_t width, int32_t* out) {
  const int32_t bytes = width > 0 ? static_cast<int32_t>((int64_t{width} + 7) / 8) : 0;
  size_t k = 0;
  out[k++] = 0;
  // Eight bytes at a time, as one 64-bit word with the line's first pixel
  // in its top bit: the word XOR itself shifted right by one pixel (the
  // pixel before the word shifted in at the top) has a 1 wherever the value
  // changes, and each change is found by counting leading zeros. A stretch
  // without changes costs one comparison per word.
  uint64_t before = 0;  // the last pixel so far, in bit 63
  int32_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t word;
    std::memcpy(&word, line + i, 8);
    word = __builtin_bswap64(word);
    uint64_t changes = word ^ ((word >> 1) | before);
    before = word << 63;
    const int32_t base = i * 8;
    while (changes) {
      const int bit = __builtin_clzll(changes);
      out[k++] = base + bit;
      changes &= ~(uint64_t{1} << 63 >> bit);
    }
  }
  if (i < bytes) {
    // The last bytes, the same way in a word whose bits past them are left
    // out of the changes.
    const int32_t left = bytes - i;
    uint64_t word = 0;
    for (int32_t j = 0; j < left; ++j) word |= static_cast<uint64_t>(line[i + j]) << (56 - 8 * j);
    uint64_t changes = (word ^ ((word >> 1) | before)) & (~uint64_t{0} << (64 - 8 * left));
    const int32_t base = i * 8;
    while (changes) {
      const int bit = __builtin_clzll(changes);
      out[k++] = base + bit;
      changes &= ~(uint64_t{1} << 63 >> bit);
    }
  }
  out[k++] = bytes * 8;
  out[k++] = kRunEnd;
  if (width % 8 != 0) {
    // Drop the positions that only the padding bits produced, then close the
    // line with W.
    k -= 1;  // the terminator
    while (k > 1 && static_cast<uint32_t>(out[k - 1]) >= static_cast<uint32_t>(width)) --k;
    out[k++] = width;
    out[k++] = kRunEnd;
  }
  return k;
}

void RunsToRaster(const uint8_t* elements, size_t count, int32_t width, bool fromLeading, uint8_t* out) {
  const int32_t bytes = width > 0 ? static_cast<int32_t>((int64_t{width} + 7) / 8) : 0;
  std::memset(out, 0, static_cast<size_t>(bytes));
  size_t i = fromLeading ? 0 : 1;
  int32_t previous = 0;
  auto next = [&](int32_t& value) {
    if (i >= count) return false;
    int32_t v = RunElement(elements, i++);
    if (v == kRunEnd) return false;
    if (v < previous) v = previous;
    if (v > width) v = width;
    value = previous = v;
    return true;
  };
  for (;;) {
    int32_t s = 0, e = 0;
    if (!next(s)) break;
    if (!next(e)) break;
    fillOnes(out, s, e);
  }
}

