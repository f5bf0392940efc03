// bmppack: uncompressed lines to BMP run length (Compression 50006): RLE4
// for 4-bit pixels (first pixel in the high nibble), RLE8 on bytes for every
// other depth. Each line ends with the end-of-line escape 0, 0; the zone ends
// with the end-of-bitmap escape 0, 1.
#include <algorithm>

#include "linecodec.h"
#include "qorb/tagnames.h"

namespace {

constexpr int32_t kBmpCompression = 50006;

struct ZoneBlock {
  LineCursor cursor;
  CodeBuffer out;
  int32_t width;
  int32_t nibbles;  // 1 for RLE4
};

void put(CodeBuffer& out, uint8_t byte) { out.start[out.fill++] = byte; }

struct Pixels {
  const uint8_t* bytes;
  size_t first;  // pixel number of pixel 0 within the line
  bool nibbles;
  uint8_t at(size_t k) const {
    if (!nibbles) return bytes[k];
    const size_t p = first + k;
    const uint8_t b = bytes[p / 2 - first / 2];
    return static_cast<uint8_t>(p % 2 == 0 ? b >> 4 : b & 15);
  }
};

// A run of `count` pixels as encoded pairs.
void encodedRun(CodeBuffer& out, const Pixels& px, uint8_t pixel, size_t count) {
  while (count > 0) {
    const size_t k = std::min<size_t>(count, 255);
    put(out, static_cast<uint8_t>(k));
    put(out, px.nibbles ? static_cast<uint8_t>(pixel << 4 | pixel) : pixel);
    count -= k;
  }
}

// Pixels [from, from + count) with no two equal neighbours.
void literal(CodeBuffer& out, const Pixels& px, size_t from, size_t count) {
  while (count > 0) {
    const size_t k = std::min<size_t>(count, 255);
    if (k >= 3) {
      put(out, 0);
      put(out, static_cast<uint8_t>(k));
      size_t bytes = 0;
      for (size_t j = 0; j < k; j += px.nibbles ? 2 : 1, ++bytes) {
        if (!px.nibbles) {
          put(out, px.at(from + j));
        } else {
          const uint8_t low = j + 1 < k ? px.at(from + j + 1) : 0;
          put(out, static_cast<uint8_t>(px.at(from + j) << 4 | low));
        }
      }
      if (bytes % 2 == 1) put(out, 0);
    } else if (k == 2 && px.nibbles) {
      put(out, 2);
      put(out, static_cast<uint8_t>(px.at(from) << 4 | px.at(from + 1)));
    } else {
      for (size_t j = 0; j < k; ++j) {
        put(out, 1);
        put(out, px.nibbles ? static_cast<uint8_t>(px.at(from + j) << 4) : px.at(from + j));
      }
    }
    from += k;
    count -= k;
  }
}

void encode(CodeBuffer& out, const Pixels& px, size_t count) {
  size_t start = 0;  // first pixel of the pending literal
  for (size_t i = 0; i < count;) {
    size_t run = 1;
    while (i + run < count && px.at(i + run) == px.at(i)) ++run;
    if (run >= 2) {
      literal(out, px, start, i - start);
      encodedRun(out, px, px.at(i), run);
      start = i + run;
    }
    i += run;
  }
  literal(out, px, start, count - start);
}

struct Bmppack : SegmentEncoderFilter<Bmppack, ZoneBlock> {
  static constexpr int32_t kOutputCompression = kBmpCompression;
  static constexpr TagValue kZoneTags[] = {
      {TAG_IMAGEWIDTH, kTypeLong, 2560, 0},
      {TAG_BITSPERSAMPLE, kTypeLong, 1, 0},
      {TAG_COMPRESSION, kTypeLong, kBmpCompression, 0},
  };

  static int32_t lineLength(VyxInstanceStruct* inst, ZoneBlock* zone) {
    const int32_t bits = ReadLong(inst, TAG_BITSPERSAMPLE);
    zone->width = ReadLong(inst, TAG_IMAGEWIDTH);
    zone->nibbles = bits == 4;
    return LineBytes(bits, zone->width);
  }
  // A line of RLE4 pixels can grow to 8/3 of its bytes (pairs of two
  // pixels between single pixels), so its margin is 4L + 512.
  static int32_t margin(const ZoneBlock* zone) { return (zone->nibbles ? 4 : 2) * zone->cursor.length + 512; }
  static void codeSegment(void* context, const uint8_t* bytes, size_t n, size_t done, bool lineEnd) {
    auto* zone = static_cast<ZoneBlock*>(context);
    size_t count = n;
    size_t first = 0;
    if (zone->nibbles) {
      const auto width = static_cast<size_t>(zone->width);
      first = 2 * done;
      count = std::min(2 * (done + n), width) - std::min(first, width);
    }
    encode(zone->out, Pixels{bytes, first, zone->nibbles != 0}, count);
    if (lineEnd) {
      put(zone->out, 0);
      put(zone->out, 0);
    }
  }
  // The end-of-bitmap escape.
  static void closeCode(CodeBuffer& out) {
    put(out, 0);
    put(out, 1);
  }
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Bmppack::Main(inst, code, message, lParam1, lParam2);
}
