#include "runlist/runconv.h"

#include <array>
#include <cstring>

namespace {

// The changes of pixel value inside one byte, for each byte value and each
// pixel value before it: their count and their bit offsets (0 = leftmost).
struct ByteChanges {
  uint8_t count;
  uint8_t offset[8];
};

constexpr std::array<std::array<ByteChanges, 256>, 2> makeChanges() {
  std::array<std::array<ByteChanges, 256>, 2> t{};
  for (int before = 0; before < 2; ++before)
    for (int v = 0; v < 256; ++v) {
      ByteChanges& c = t[before][v];
      int current = before;
      for (int bit = 0; bit < 8; ++bit) {
        const int pixel = (v >> (7 - bit)) & 1;
        if (pixel != current) {
          c.offset[c.count++] = static_cast<uint8_t>(bit);
          current = pixel;
        }
      }
    }
  return t;
}
constexpr auto kChanges = makeChanges();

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
  int current = 0;
  for (int32_t i = 0; i < bytes;) {
    const uint8_t b = line[i];
    if (b == (current ? 0xFF : 0x00)) {
      // A stretch of the current value holds no change: it is passed over
      // eight bytes at a time (wherever the line starts), the rest of it a
      // byte at a time.
      ++i;
      const uint64_t same = current ? ~uint64_t{0} : uint64_t{0};
      while (i + 8 <= bytes) {
        uint64_t word;
        std::memcpy(&word, line + i, 8);
        if (word != same) break;
        i += 8;
      }
      continue;
    }
    const ByteChanges& c = kChanges[current][b];
    for (int j = 0; j < c.count; ++j) out[k++] = i * 8 + c.offset[j];
    current = b & 1;
    ++i;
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

