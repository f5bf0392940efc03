// Rendering a window of a page: orientation of the page and of the view,
// scaling, brightness and contrast, and the output forms of the render mode
// word. Each output line is first made as gray or R,G,B samples (the page's
// pixels that fall in each output pixel averaged), then packed.
#include <algorithm>
#include <cstring>
#include <new>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "pagemem.h"
#include "qorb/tagnames.h"

namespace pagemem {
namespace {

// An orientation index as: do the output axes swap, is output X reversed
// along its page axis, is output Y reversed along its page axis.
struct Orient {
  bool swap, revX, revY;
};

constexpr Orient kOrient[9] = {{false, false, false}, {false, false, false}, {true, true, false},
                               {false, true, true},   {true, false, true},   {false, true, false},
                               {true, false, false},  {false, false, true},  {true, true, true}};

// Source position of output (ox, oy) for a source of w x h pixels.
inline void apply(const Orient& o, int32_t ox, int32_t oy, int32_t w, int32_t h, int32_t& sx, int32_t& sy) {
  if (!o.swap) {
    sx = o.revX ? w - 1 - ox : ox;
    sy = o.revY ? h - 1 - oy : oy;
  } else {
    sy = o.revX ? h - 1 - ox : ox;
    sx = o.revY ? w - 1 - oy : oy;
  }
}

// The one orientation that does what the view's does on the upright page
// made by the page's own orientation.
Orient combine(int32_t view, int32_t page) {
  const Orient& v = kOrient[view];
  const Orient& p = kOrient[page];
  const int32_t ws = 2, hs = 3;                       // a probe that is not square
  const int32_t wu = p.swap ? hs : ws, hu = p.swap ? ws : hs;
  for (int32_t i = 1; i <= 8; ++i) {
    bool same = true;
    for (auto [ox, oy] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}}) {
      int32_t ux, uy, sx, sy, cx, cy;
      apply(v, ox, oy, wu, hu, ux, uy);
      apply(p, ux, uy, ws, hs, sx, sy);
      apply(kOrient[i], ox, oy, ws, hs, cx, cy);
      same = same && sx == cx && sy == cy;
    }
    if (same) return kOrient[i];
  }
  return kOrient[1];
}

enum class Source { Bit, Nibble, Byte, Word, Palette4, Palette8, Rgb8, Rgb16, Bgr8, Planar8 };

// Reads canonical samples (gray, or R,G,B) of stored pixels.
struct LineSource {
  const Raster& r;
  Source kind;
  bool whiteZero;     // gray pages with PhotometricInterpretation 0
  int32_t step;       // bytes per pixel of chunky colour
  const uint8_t* map; // palette: 3 x entries bytes, r, g, b
  size_t plane;

  inline uint8_t gray(int32_t x, int32_t y) const {
    const uint8_t* p = r.line(y);
    uint8_t v;
    switch (kind) {
      case Source::Bit: v = (p[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0; break;
      case Source::Nibble: v = static_cast<uint8_t>(((p[x >> 1] >> ((x & 1) ? 0 : 4)) & 15) * 17); break;
      case Source::Byte: v = p[x]; break;
      default: v = p[2 * x + 1]; break;  // Word: the high byte of a little-endian sample
    }
    return whiteZero ? static_cast<uint8_t>(255 - v) : v;
  }
  inline void rgb(int32_t x, int32_t y, uint8_t* out) const {
    const uint8_t* p = r.line(y);
    switch (kind) {
      case Source::Palette4: {
        const uint8_t* e = map + 3 * ((p[x >> 1] >> ((x & 1) ? 0 : 4)) & 15);
        out[0] = e[0], out[1] = e[1], out[2] = e[2];
        break;
      }
      case Source::Palette8: {
        const uint8_t* e = map + 3 * p[x];
        out[0] = e[0], out[1] = e[1], out[2] = e[2];
        break;
      }
      case Source::Rgb8: p += step * x, out[0] = p[0], out[1] = p[1], out[2] = p[2]; break;
      case Source::Bgr8: p += step * x, out[0] = p[2], out[1] = p[1], out[2] = p[0]; break;
      case Source::Rgb16: p += step * x, out[0] = p[1], out[1] = p[3], out[2] = p[5]; break;
      case Source::Planar8: out[0] = p[x], out[1] = p[plane + x], out[2] = p[2 * plane + x]; break;
      default: out[0] = out[1] = out[2] = gray(x, y); break;
    }
  }
};

// ColorMap of a palette page as r, g, b bytes per entry.
std::vector<uint8_t> colourMap(const Page& page, int32_t bits) {
  const int32_t n = 1 << bits;
  std::vector<uint8_t> map(3 * n);
  auto it = page.tags.find(TAG_COLORMAP);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t c = 0; c < 3; ++c) {
      const size_t k = static_cast<size_t>(c) * n + i;
      map[3 * i + c] = it != page.tags.end() && k < it->second.size()
                           ? static_cast<uint8_t>(static_cast<uint32_t>(it->second[k]) >> 8)
                           : static_cast<uint8_t>(i * 255 / (n - 1));
    }
  return map;
}

uint8_t luminance(const uint8_t* c) { return static_cast<uint8_t>((77 * c[0] + 150 * c[1] + 29 * c[2]) >> 8); }

// The span of oriented source positions that output position o covers.
inline void span(int64_t o, uint32_t num, uint32_t den, int32_t extent, int32_t& from, int32_t& to) {
  from = static_cast<int32_t>(o * den / num);
  to = static_cast<int32_t>((o + 1) * den / num);
  if (to <= from) to = from + 1;
  to = std::min(to, extent);
  from = std::min(from, extent - 1);
}

// The oriented source spans of every output column of one scale, kept per
// thread for the next call: a page rendered in bands asks for the same
// columns band after band. Outputs wider than kCachedColumns get the spans
// of their window only.
constexpr int64_t kCachedColumns = int64_t{1} << 20;

struct ColumnSpans {
  uint32_t num = 0, den = 0;
  int32_t extent = -1;
  std::vector<int32_t> from, to;
};

// Spans of output columns x0 .. x0 + w - 1 of a scale num / den over
// `extent` oriented columns, with `outW` output columns in all.
void columnSpans(int64_t x0, int32_t w, uint32_t num, uint32_t den, int32_t extent, int64_t outW,
                 ColumnSpans& scratch, const int32_t*& from, const int32_t*& to) {
  thread_local ColumnSpans cached;
  if (outW <= kCachedColumns) {
    if (cached.num != num || cached.den != den || cached.extent != extent ||
        static_cast<int64_t>(cached.from.size()) != outW) {
      cached.num = num, cached.den = den, cached.extent = extent;
      cached.from.resize(static_cast<size_t>(outW));
      cached.to.resize(static_cast<size_t>(outW));
      for (int64_t x = 0; x < outW; ++x) span(x, num, den, extent, cached.from[x], cached.to[x]);
    }
    from = cached.from.data() + x0;
    to = cached.to.data() + x0;
    return;
  }
  scratch.from.resize(static_cast<size_t>(w));
  scratch.to.resize(static_cast<size_t>(w));
  for (int32_t x = 0; x < w; ++x) span(x0 + x, num, den, extent, scratch.from[x], scratch.to[x]);
  from = scratch.from.data();
  to = scratch.to.data();
}

inline uint64_t loadBig64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v);
}

inline void storeBig64(uint8_t* p, uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof v);
}

// One line of a bilevel page at 1:1: `bytes` bytes of the stored bits from
// bit `shift` of byte `first` on (at most up to byte `last`), turned over
// when `flip`; whole words at a time where the next word is still on the line.
void copyBits(const uint8_t* src, size_t first, size_t last, size_t shift, size_t bytes, bool flip, uint8_t* out) {
  const uint64_t flipWord = flip ? ~uint64_t{0} : 0;
  const uint8_t flipByte = flip ? 0xFF : 0;
  size_t i = 0;
  if (shift == 0) {
    std::memcpy(out, src + first, bytes);
    if (flip)
      for (; i < bytes; ++i) out[i] = static_cast<uint8_t>(~out[i]);
    return;
  }
  // Each word takes its 8 bytes and the first bits of the byte after them.
  for (; i + 8 <= bytes && first + i + 8 <= last; i += 8) {
    const uint64_t w = loadBig64(src + first + i) << shift | src[first + i + 8] >> (8 - shift);
    storeBig64(out + i, w ^ flipWord);
  }
  for (; i < bytes; ++i) {
    const size_t at = first + i;
    uint8_t v = static_cast<uint8_t>(src[at] << shift);
    if (at + 1 <= last) v |= static_cast<uint8_t>(src[at + 1] >> (8 - shift));
    out[i] = v ^ flipByte;
  }
}

// The first n (at most 8) bytes at p as the first bytes of a word in memory
// order, the rest 0; a whole word in one load, a short one byte by byte (a
// copy of a variable length would be a library call, and the word read back
// at once would wait on the bytes just stored).
inline uint64_t loadShort(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  if (n == 8) {
    std::memcpy(&v, p, 8);
    return v;
  }
  for (size_t j = 0; j < n; ++j) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v |= uint64_t{p[j]} << (8 * j);
#else
    v |= uint64_t{p[j]} << (56 - 8 * j);
#endif
  }
  return v;
}

// The bits of each byte of a word summed to groups of two, or of four (0 to
// 4 in each half byte).
inline uint64_t pairs(uint64_t x) { return x - ((x >> 1) & 0x5555555555555555ull); }
inline uint64_t halves(uint64_t x) {
  x = pairs(x);
  return (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
}

// The one-bit line of a threshold over the counts of the 1 bits of `n`
// bilevel lines, columns of 8 / parts bits (parts 1 or 2) from byte
// `firstByte` on, `bytes` bytes: column c is 1 where its count is
// `threshold` or more, turned over when `flip`, first column in the high
// bit of row[0]. Counts must stay below 128. The lines are counted word by
// word, four words side by side while they are whole, and each word's lanes
// turned into bits at once. On x86-64 built twice, for processors with
// 32-byte vectors and for the rest, and picked once when the module loads.
#if defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
void thresholdWords(const uint8_t* const* lines, size_t n, size_t firstByte, size_t bytes, uint32_t parts,
                    uint32_t threshold, bool flip, uint8_t* row) {
  const uint64_t add = (0x80u - threshold) * 0x0101010101010101ull;
  const uint8_t turn = flip ? 0xFF : 0;
  // Lane j of a word gets its top bit where count >= threshold; the
  // multiply gathers the eight top bits, lane 0 first.
  auto gather = [&](uint64_t lanes) {
    const uint64_t tops = ((lanes + add) >> 7) & 0x0101010101010101ull;
    return static_cast<uint8_t>(static_cast<uint8_t>((tops * 0x8040201008040201ull) >> 56) ^ turn);
  };
  constexpr uint64_t kLow = 0x0F0F0F0F0F0F0F0Full;
  // Two parts: the top bit of each lane of the even counts and the next
  // bit of the odd ones, then the four lanes' two bits of each half word
  // gathered by one multiply (lane j's pair lands at bits 63 - 2j and
  // 62 - 2j, no other product reaches those bits): even and odd columns
  // alternate, lane 0 first.
  constexpr uint64_t kTop = 0x8080808080808080ull;
  constexpr uint64_t kPack = (uint64_t{1} << 62) | (uint64_t{1} << 52) | (uint64_t{1} << 42) | (uint64_t{1} << 32);
  auto emit = [&](size_t i, uint64_t even, uint64_t odd) {
    if (parts == 1) {
      row[i] = gather(even + odd);
      return;
    }
    const uint64_t c = ((even + add) & kTop) | (((odd + add) & kTop) >> 1);
    row[2 * i] = static_cast<uint8_t>(static_cast<uint8_t>((((c >> 6) & 0x03030303ull) * kPack) >> 56) ^ turn);
    row[2 * i + 1] = static_cast<uint8_t>(static_cast<uint8_t>((((c >> 38) & 0x03030303ull) * kPack) >> 56) ^ turn);
  };
  // Each byte's bits summed to groups of four as `halves` does, written out
  // here for the vectors (a function taking or answering 32-byte vectors
  // would change its calling convention between the two builds). Two
  // lines' half-byte counts (up to 8) are added before they are split into
  // even and odd.
  constexpr uint64_t kFives = 0x5555555555555555ull, kThrees = 0x3333333333333333ull;
  using Quad = uint64_t __attribute__((vector_size(32)));
  const size_t wholeWords = bytes / 8, words = (bytes + 7) / 8;
  size_t i = 0;
  for (; i + 4 <= wholeWords; i += 4) {
    Quad even = {0, 0, 0, 0}, odd = {0, 0, 0, 0};
    const size_t at = firstByte + 8 * i;
    size_t k = 0;
    for (; k + 2 <= n; k += 2) {
      Quad x, y;
      std::memcpy(&x, lines[k] + at, sizeof x);
      std::memcpy(&y, lines[k + 1] + at, sizeof y);
      x = x - ((x >> 1) & kFives);
      y = y - ((y >> 1) & kFives);
      x = (x & kThrees) + ((x >> 2) & kThrees) + (y & kThrees) + ((y >> 2) & kThrees);
      even += (x >> 4) & kLow;
      odd += x & kLow;
    }
    if (k < n) {
      Quad x;
      std::memcpy(&x, lines[k] + at, sizeof x);
      x = x - ((x >> 1) & kFives);
      x = (x & kThrees) + ((x >> 2) & kThrees);
      even += (x >> 4) & kLow;
      odd += x & kLow;
    }
    for (size_t q = 0; q < 4; ++q) emit(i + q, even[q], odd[q]);
  }
  for (; i < words; ++i) {
    uint64_t even = 0, odd = 0;
    const size_t at = firstByte + 8 * i, m = std::min<size_t>(8, bytes - 8 * i);
    for (size_t k = 0; k < n; ++k) {
      const uint64_t x = halves(loadShort(lines[k] + at, m));
      even += (x >> 4) & kLow;
      odd += x & kLow;
    }
    emit(i, even, odd);
  }
}

// Counts of the 1 bits of the output columns of a reduction across by
// `den` (2, 4 or 8: each column takes den bits of a byte) over some lines of
// a bilevel page, eight source bytes at a time: each byte's bits are summed
// in place to groups of den bits, and group k of every byte is added to the
// byte lanes of accumulator k, so that lane j of accumulator k counts column
// j * (8 / den) + k. A lane holds up to 255: at most 255 / den lines.
struct BitCounter {
  uint32_t den = 0, parts = 0;
  size_t firstByte = 0, bytes = 0, words = 0;
  std::vector<uint64_t> acc;  // parts x words

  void start(uint32_t by, size_t first, size_t last) {
    den = by, parts = 8 / by, firstByte = first, bytes = last - first + 1, words = (bytes + 7) / 8;
    acc.assign(static_cast<size_t>(parts) * words, 0);
  }
  uint64_t word(const uint8_t* line, size_t i) const {
    return loadShort(line + firstByte + 8 * i, std::min<size_t>(8, bytes - 8 * i));
  }
  // Adds one line, or two (`second` may be null).
  void add(const uint8_t* line, const uint8_t* second = nullptr) {
    for (size_t i = 0; i < words; ++i) {
      if (den == 2) {
        // Pairs of two lines would reach 4 in two bits: one line at a time.
        for (const uint8_t* l : {line, second}) {
          if (!l) continue;
          const uint64_t x = pairs(word(l, i));
          acc[i] += (x >> 6) & 0x0303030303030303ull;
          acc[words + i] += (x >> 4) & 0x0303030303030303ull;
          acc[2 * words + i] += (x >> 2) & 0x0303030303030303ull;
          acc[3 * words + i] += x & 0x0303030303030303ull;
        }
        continue;
      }
      // Two lines' half-byte counts (up to 8) still fit their half bytes.
      uint64_t x = halves(word(line, i));
      if (second) x += halves(word(second, i));
      if (den == 4) {
        acc[i] += (x >> 4) & 0x0F0F0F0F0F0F0F0Full;
        acc[words + i] += x & 0x0F0F0F0F0F0F0F0Full;
        continue;
      }
      acc[i] += ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) + (x & 0x0F0F0F0F0F0F0F0Full);
    }
  }
  // The one-bit line of a threshold over the counts of `n` lines: column c is
  // 1 where its count is `threshold` or more, turned over when `flip`, first
  // column in the high bit of row[0]. Counts must stay below 128; two parts
  // or one; `start` must have set the columns.
  void thresholdLines(const uint8_t* const* lines, size_t n, uint32_t threshold, bool flip, uint8_t* row) const {
    thresholdWords(lines, n, firstByte, bytes, parts, threshold, flip, row);
  }
  // The counts, column by column (column 0: the first of byte firstByte).
  void result(uint8_t* counts) const {
    const auto* lanes = reinterpret_cast<const uint8_t*>(acc.data());
    const size_t step = 8 * words;
    if (parts == 1) {
      std::memcpy(counts, lanes, bytes);
    } else if (parts == 2) {
      for (size_t j = 0; j < bytes; ++j) counts[2 * j] = lanes[j], counts[2 * j + 1] = lanes[step + j];
    } else {
      for (size_t j = 0; j < bytes; ++j)
        for (uint32_t k = 0; k < 4; ++k) counts[4 * j + k] = lanes[k * step + j];
    }
  }
};

// The column sums of `count` lines (at most 257) of `n` bytes each, in
// 16-bit lanes: the lines are added two at a time, each read from its start
// to its end, so that every line is one stream to the processor's
// prefetcher (a walk down the lines, column block by column block, makes the
// loads jump from line to line and stall on memory).
void sumLines16(const uint8_t* const* lines, size_t count, size_t n, uint16_t* sums) {
  size_t l = 0;
  if (count % 2) {
    const uint8_t* a = lines[0];
    size_t i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i), _mm_unpacklo_epi8(va, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + i + 8), _mm_unpackhi_epi8(va, zero));
    }
#endif
    for (; i < n; ++i) sums[i] = a[i];
    l = 1;
  } else if (count > 0) {
    std::fill(sums, sums + n, uint16_t{0});
  }
  for (; l + 2 <= count; l += 2) {
    const uint8_t* a = lines[l];
    const uint8_t* b = lines[l + 1];
    size_t i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      auto* to = reinterpret_cast<__m128i*>(sums + i);
      const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
      const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
      _mm_storeu_si128(to, _mm_add_epi16(_mm_loadu_si128(to), low));
      _mm_storeu_si128(to + 1, _mm_add_epi16(_mm_loadu_si128(to + 1), high));
    }
#endif
    for (; i < n; ++i) sums[i] = static_cast<uint16_t>(sums[i] + a[i] + b[i]);
  }
}

// Column sums (`px` samples a column) added up `k` columns at a time, k a
// power of two: afterwards the first `px` sums of every group of k columns
// hold the group's totals. Pairs at a distance of px, then 2 px, and so on,
// each pass in place from the start (a sum is read before it is written
// over). The totals must fit in 16 bits.
void sumColumnsInPairs(uint16_t* sums, size_t n, size_t px, size_t k) {
  for (size_t d = px; d < px * k; d *= 2) {
    if (n <= d) return;
    const size_t end = n - d;
    size_t i = 0;
#ifdef __SSE2__
    for (; i + 8 <= end; i += 8) {
      auto* to = reinterpret_cast<__m128i*>(sums + i);
      const __m128i far = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i + d));
      _mm_storeu_si128(to, _mm_add_epi16(_mm_loadu_si128(to), far));
    }
#endif
    for (; i < end; ++i) sums[i] = static_cast<uint16_t>(sums[i] + sums[i + d]);
  }
}

bool validMode(uint32_t mode) {
  const uint32_t bits = VyxpModeBits(mode), model = VyxpModeModel(mode);
  const bool planes = (mode & VYXP_MODE_PLANES) != 0;
  if ((mode & ~(VYXP_MODE_PLANES | 0x7F00000u)) != 0) return false;
  if (mode & VYXP_MODE_SWAPPED4 && model != 6) return false;
  switch (model) {
    case 0: return !planes && (bits == 1 || bits == 4 || bits == 8);
    case 2: return !planes && (bits == 4 || bits == 8);
    case 3: case 7: return bits == 8;
    case 6: return !planes && bits == 8;
    default: return false;
  }
}

size_t neededBytes(uint32_t mode, int32_t width) {
  const uint32_t bits = VyxpModeBits(mode), model = VyxpModeModel(mode);
  const size_t w = static_cast<size_t>(width);
  if (model == 3 || model == 7) return (mode & VYXP_MODE_PLANES) ? w : 3 * w;
  if (model == 6) return 4 * w;
  return (w * bits + 7) / 8;
}

}  // namespace

void outputSize(const Format& f, const Adjust& a, int32_t& width, int32_t& length) {
  const Orient o = combine(a.orientation, f.orientation);
  const int64_t ow = o.swap ? f.length : f.width, oh = o.swap ? f.width : f.length;
  width = static_cast<int32_t>(ow * a.scaleXNum / a.scaleXDen);
  length = static_cast<int32_t>(oh * a.scaleYNum / a.scaleYDen);
}

int32_t render(Page& page, const Adjust& a, const RenderRequest& q) {
  Raster r;
  int32_t rc = raster(page, r);
  if (rc < 0) return rc;
  const Format& f = r.format;
  if (q.bilevelAsStored && !f.bilevel()) return VYXP_ERR_UNSUPPORTED;
  const uint32_t mode = q.bilevelAsStored ? 0 : q.mode;
  if (!validMode(mode)) return VYXP_ERR_VALUE;
  if (!q.rect) return VYXP_ERR_VALUE;
  const RECT& rect = *q.rect;
  if (rect.right < rect.left || rect.bottom < rect.top) return VYXP_ERR_RECT;
  int32_t outW, outH;
  outputSize(f, a, outW, outH);
  const int64_t x0 = int64_t{a.posX} + rect.left, y0 = int64_t{a.posY} + rect.top;
  const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (VyxpModeModel(mode) == 2) {
    if (!q.palette) return VYXP_ERR_VALUE;
    if (!q.palette->ready) {
      if (f.gray() && f.bits > 1) {
        // A gray ramp of the colours asked for.
        Palette& p = *q.palette;
        const int32_t n = std::min<int32_t>(p.colours, 1 << VyxpModeBits(mode));
        p.table.resize(3 * n);
        for (int32_t i = 0; i < n; ++i)
          p.table[3 * i] = p.table[3 * i + 1] = p.table[3 * i + 2] = static_cast<uint8_t>(n > 1 ? i * 255 / (n - 1) : 0);
        p.buildInverse();
      } else {
        rc = feed(*q.palette, page);
        if (rc < 0) return rc;
        q.palette->optimise = 1;
        compute(*q.palette);
      }
    }
  }
  if (w == 0 || h == 0) return 0;
  if (x0 < 0 || y0 < 0 || x0 + w > outW || y0 + h > outH) return VYXP_ERR_RECT;
  const size_t needed = neededBytes(mode, w);
  if (q.lineBytes < 0 || static_cast<size_t>(q.lineBytes) < needed || !q.buffer) return VYXP_ERR_VALUE;

  const Orient o = combine(a.orientation, f.orientation);
  const int32_t orientedW = o.swap ? f.length : f.width, orientedH = o.swap ? f.width : f.length;
  // The stored lines the window covers must be present.
  int32_t rowFirst, rowLast, dummy;
  span(y0, a.scaleYNum, a.scaleYDen, orientedH, rowFirst, dummy);
  span(y0 + h - 1, a.scaleYNum, a.scaleYDen, orientedH, dummy, rowLast);
  {
    int32_t colFirst, colLast;
    span(x0, a.scaleXNum, a.scaleXDen, orientedW, colFirst, dummy);
    span(x0 + w - 1, a.scaleXNum, a.scaleXDen, orientedW, dummy, colLast);
    int32_t sxa, sya, sxb, syb;
    apply(o, colFirst, rowFirst, f.width, f.length, sxa, sya);
    apply(o, colLast - 1, rowLast - 1, f.width, f.length, sxb, syb);
    if (std::max(sya, syb) >= r.lines()) return VYXP_ERR_END;
  }
  const bool upright = !o.swap && !o.revX && !o.revY;
  const bool oneToOne = a.scaleXNum == a.scaleXDen && a.scaleYNum == a.scaleYDen;

  // Bilevel pages at 1:1, upright, to one bit: the stored bits shifted into
  // place, turned over where the polarity asks for it.
  if (f.bilevel() && mode == 0 && !a.tone && upright && oneToOne) {
    const bool flip = (!q.bilevelAsStored && f.photometric == 1) != q.invert;
    const size_t shift = static_cast<size_t>(x0) & 7, first = static_cast<size_t>(x0) >> 3;
    const size_t last = (static_cast<size_t>(x0) + w - 1) >> 3, bytes = (static_cast<size_t>(w) + 7) / 8;
    const uint8_t tail = static_cast<uint8_t>(0xFF00 >> (w % 8 ? w % 8 : 8));
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* src = r.line(static_cast<int32_t>(y0) + y);
      uint8_t* out = q.buffer + static_cast<size_t>(q.lineBytes) * y;
      copyBits(src, first, last, shift, bytes, flip, out);
      out[bytes - 1] &= tail;
      std::memset(out + bytes, 0, static_cast<size_t>(q.lineBytes) - bytes);
    }
    return h;
  }

  const bool colourSource = !f.gray() || f.photometric == 3;
  std::vector<uint8_t> map;
  LineSource rd{r, Source::Byte, f.photometric == 0, 0, nullptr, f.planeBytes};
  if (f.photometric == 3) {
    map = colourMap(page, f.bits);
    rd.map = map.data();
    rd.kind = f.bits == 4 ? Source::Palette4 : Source::Palette8;
    rd.whiteZero = false;
  } else if (f.samples == 1) {
    rd.kind = f.bits == 1 ? Source::Bit : f.bits == 4 ? Source::Nibble : f.bits == 8 ? Source::Byte : Source::Word;
  } else if (f.planar == 5000) {
    if (f.bits != 8) return VYXP_ERR_UNSUPPORTED;
    rd.kind = Source::Planar8;
  } else {
    rd.step = f.samples * f.bits / 8;
    rd.kind = f.bits == 16 ? Source::Rgb16 : f.photometric == 120 ? Source::Bgr8 : Source::Rgb8;
  }

  const uint32_t model = VyxpModeModel(mode), bits = VyxpModeBits(mode);

  // 24-bit RGB pages to RGB, and 8-bit gray pages (0 black) to 8-bit gray,
  // at 1:1 upright: the stored bytes of each line, turned over when asked.
  const bool sameRgb = rd.kind == Source::Rgb8 && rd.step == 3 && mode == 0x7300000;
  const bool sameGray = rd.kind == Source::Byte && !rd.whiteZero && mode == 0x7000000;
  if ((sameRgb || sameGray) && !a.tone && upright && oneToOne) {
    const size_t px = sameRgb ? 3 : 1;
    const size_t bytes = px * static_cast<size_t>(w);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* src = r.line(static_cast<int32_t>(y0) + y) + px * static_cast<size_t>(x0);
      uint8_t* out = q.buffer + static_cast<size_t>(q.lineBytes) * y;
      if (q.invert)
        for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(~src[i]);
      else
        std::memcpy(out, src, bytes);
      std::memset(out + bytes, 0, static_cast<size_t>(q.lineBytes) - bytes);
    }
    return h;
  }

  // Bilevel pages reduced by 2, 4 or 8 across (any reduction down to 255 /
  // that many lines a pixel, upright or turned over top to bottom): the 1
  // bits of each output pixel counted eight bytes at a time instead of pixel
  // by pixel.
  const uint32_t reduceBy = a.scaleXNum == 1 ? a.scaleXDen : 0;
  const bool countReduce = rd.kind == Source::Bit && !o.swap && !o.revX &&
                           (reduceBy == 2 || reduceBy == 4 || reduceBy == 8) && a.scaleYNum <= a.scaleYDen &&
                           static_cast<uint64_t>(a.scaleYDen / a.scaleYNum + 1) * reduceBy <= 255;
  std::vector<uint8_t> counts;
  BitCounter counter;
  std::vector<uint8_t> countValue, countBit;  // by count of 1 bits: the sample, the one-bit output
  uint32_t countArea = 0;
  // When the one-bit output is 1 exactly from some count on (or below it),
  // and the counts stay below 128: that count, and whether it is turned over.
  bool countThreshold = false, countFlip = false;
  uint32_t countFrom = 0;
  std::vector<uint8_t> bitRow;
  std::vector<const uint8_t*> countLines;
  size_t countFirstByte = 0, countLastByte = 0, countOffset = 0;
  if (countReduce) {
    const uint64_t firstBit = static_cast<uint64_t>(x0) * reduceBy;
    const uint64_t endBit = static_cast<uint64_t>(x0 + w) * reduceBy;
    countFirstByte = static_cast<size_t>(firstBit >> 3);
    countLastByte = static_cast<size_t>((endBit - 1) >> 3);
    countOffset = static_cast<size_t>(x0 - static_cast<int64_t>(countFirstByte * 8 / reduceBy));
    counts.resize((countLastByte - countFirstByte + 1) * (8 / reduceBy));
    counter.start(reduceBy, countFirstByte, countLastByte);
  }
  const int32_t* colFrom = nullptr;
  const int32_t* colTo = nullptr;
  ColumnSpans scratch;
  if (!countReduce) columnSpans(x0, w, a.scaleXNum, a.scaleXDen, orientedW, outW, scratch, colFrom, colTo);

  // 8-bit gray and 24-bit colour pages whose columns keep their order (not
  // turned a quarter, not reversed across): the source lines of each output
  // line are summed column by column first, each output pixel then adds up
  // the sums of its columns; the same averages as pixel by pixel, without
  // placing and reading each source pixel on its own.
  const bool rgbColumns = (rd.kind == Source::Rgb8 || rd.kind == Source::Bgr8) && rd.step == 3;
  const bool columnSums = !countReduce && !o.swap && !o.revX && (rd.kind == Source::Byte || rgbColumns);
  const size_t columnPx = rgbColumns ? 3 : 1;
  std::vector<uint32_t> sums;
  std::vector<uint16_t> sums16;
  int32_t uniformColumns = 0;
  std::vector<const uint8_t*> sumLines;
  int32_t sumsFirst = 0;
  if (columnSums) {
    sumsFirst = colFrom[0];
    sums16.resize(static_cast<size_t>(colTo[w - 1] - sumsFirst) * columnPx);
    // Every output pixel the next `uniformColumns` columns after the one
    // before it (a whole-number reduction across such as a quarter)?
    uniformColumns = colTo[0] - colFrom[0];
    for (int32_t x = 1; x < w && uniformColumns > 0; ++x)
      if (colFrom[x] != colTo[x - 1] || colTo[x] - colFrom[x] != uniformColumns) uniformColumns = 0;
  }

  const bool colourOut = model != 0;
  const bool asStoredWhite = q.bilevelAsStored && f.photometric == 1;  // 1 bits are white
  std::vector<uint8_t> line(static_cast<size_t>(w) * (colourSource ? 3 : 1));
  std::vector<uint8_t> rgbLine;
  if (colourOut && !colourSource) rgbLine.resize(static_cast<size_t>(w) * 3);
  const size_t lineStep = static_cast<size_t>(q.lineBytes) * ((mode & VYXP_MODE_PLANES) ? 3 : 1);

  for (int32_t y = 0; y < h; ++y) {
    int32_t vFrom, vTo;
    span(y0 + y, a.scaleYNum, a.scaleYDen, orientedH, vFrom, vTo);
    if (countReduce) {
      // Each pixel: the average of `area` samples of 0 or 255, by table of
      // the count of 1 bits (the table made again only when the area
      // changes).
      auto sourceLine = [&](int32_t v) { return r.line(o.revY ? f.length - 1 - v : v); };
      const uint32_t area = static_cast<uint32_t>(vTo - vFrom) * reduceBy;
      if (area != countArea) {
        countArea = area;
        countValue.resize(area + 1);
        countBit.resize(area + 1);
        for (uint32_t ones = 0; ones <= area; ++ones) {
          const uint32_t sum = 255 * (rd.whiteZero ? area - ones : ones);
          countValue[ones] = static_cast<uint8_t>((sum + area / 2) / area);
          // The one-bit output of that value, as the packing below makes it.
          const uint8_t g = a.tone ? a.grayLut[countValue[ones]] : countValue[ones];
          countBit[ones] = static_cast<uint8_t>(((g < VYXP_THRESHOLD) != asStoredWhite) != q.invert);
        }
        countFlip = countBit[0] != 0;
        countFrom = 0;
        while (countFrom <= area && countBit[countFrom] == countBit[0]) ++countFrom;
        countThreshold = area < 128 && counter.parts <= 2;
        for (uint32_t ones = countFrom; ones <= area; ++ones) countThreshold = countThreshold && countBit[ones] != countBit[0];
      }
      if (model == 0 && bits == 1 && countThreshold) {
        // Whole words of counts to bits, then shifted into place.
        uint8_t* out = q.buffer + lineStep * y;
        bitRow.resize(counter.words * 8 * counter.parts / 8 + 1);
        countLines.clear();
        for (int32_t l = vFrom; l < vTo; ++l) countLines.push_back(sourceLine(l));
        counter.thresholdLines(countLines.data(), countLines.size(), countFrom, countFlip, bitRow.data());
        const size_t outBytes = (static_cast<size_t>(w) + 7) / 8;
        copyBits(bitRow.data(), countOffset >> 3, bitRow.size() - 1, countOffset & 7, outBytes, false, out);
        out[outBytes - 1] &= static_cast<uint8_t>(0xFF00 >> (w % 8 ? w % 8 : 8));
        std::memset(out + outBytes, 0, lineStep - outBytes);
        continue;
      }
      counter.start(reduceBy, countFirstByte, countLastByte);
      int32_t v = vFrom;
      for (; v + 2 <= vTo; v += 2) counter.add(sourceLine(v), sourceLine(v + 1));
      if (v < vTo) counter.add(sourceLine(v));
      counter.result(counts.data());
      const uint8_t* c = counts.data() + countOffset;
      if (model == 0 && bits == 1) {
        uint8_t* out = q.buffer + lineStep * y;
        std::memset(out, 0, lineStep);
        const uint8_t* bit = countBit.data();
        int32_t x = 0;
        for (; x + 8 <= w; x += 8)
          out[x >> 3] = static_cast<uint8_t>(bit[c[x]] << 7 | bit[c[x + 1]] << 6 | bit[c[x + 2]] << 5 |
                                             bit[c[x + 3]] << 4 | bit[c[x + 4]] << 3 | bit[c[x + 5]] << 2 |
                                             bit[c[x + 6]] << 1 | bit[c[x + 7]]);
        for (; x < w; ++x) out[x >> 3] |= static_cast<uint8_t>(bit[c[x]] << (7 - (x & 7)));
        continue;
      }
      for (int32_t x = 0; x < w; ++x) line[x] = countValue[c[x]];
    }
    if (columnSums) {
      sumLines.clear();
      for (int32_t v = vFrom; v < vTo; ++v)
        sumLines.push_back(r.line(o.revY ? f.length - 1 - v : v) + columnPx * static_cast<size_t>(sumsFirst));
      // Division by the pixel's area as a multiply by its reciprocal, exact
      // while sum x area stays below 2^40 (areas below 65536), else divided.
      uint32_t area = 0;
      uint64_t reciprocal = 0;
      auto average = [&](uint32_t sum) {
        const uint32_t rounded = sum + area / 2;
        return static_cast<uint8_t>(area < 65536 ? (rounded * reciprocal) >> 40 : rounded / area);
      };
      const uint32_t rows = static_cast<uint32_t>(vTo - vFrom);
      const bool bgr = rd.kind == Source::Bgr8;
      // Each output pixel adds up the sums of its columns.
      auto pixels = [&](const auto* columns) {
        for (int32_t x = 0; x < w; ++x) {
          const int32_t uFrom = colFrom[x], uTo = colTo[x];
          const uint32_t pixelArea = rows * static_cast<uint32_t>(uTo - uFrom);
          if (pixelArea != area) {
            area = pixelArea;
            reciprocal = ((uint64_t{1} << 40) + area - 1) / area;
          }
          const auto* c = columns + columnPx * static_cast<size_t>(uFrom - sumsFirst);
          if (!rgbColumns) {
            uint32_t sum = 0;
            for (int32_t u = uFrom; u < uTo; ++u) sum += *c++;
            line[x] = average(rd.whiteZero ? 255 * area - sum : sum);
            continue;
          }
          uint32_t sum0 = 0, sum1 = 0, sum2 = 0;
          for (int32_t u = uFrom; u < uTo; ++u, c += 3) sum0 += c[0], sum1 += c[1], sum2 += c[2];
          line[3 * x] = average(bgr ? sum2 : sum0);
          line[3 * x + 1] = average(sum1);
          line[3 * x + 2] = average(bgr ? sum0 : sum2);
        }
      };
      if (sumLines.size() <= 257) {
        // Up to 257 lines: 16-bit sums, made line by line so that each
        // source line is read from start to end.
        sumLines16(sumLines.data(), sumLines.size(), sums16.size(), sums16.data());
        const uint32_t lineArea = rows * static_cast<uint32_t>(uniformColumns);
        if (uniformColumns > 0 && (uniformColumns & (uniformColumns - 1)) == 0 && lineArea <= 256 &&
            (lineArea & (lineArea - 1)) == 0) {
          // The same power-of-two number of columns and of samples in every
          // pixel: the columns summed in pairs across the whole line, then
          // each average a rounded shift.
          sumColumnsInPairs(sums16.data(), sums16.size(), columnPx, static_cast<size_t>(uniformColumns));
          const int shift = __builtin_ctz(lineArea);
          const uint32_t half = lineArea / 2, white = 255 * lineArea;
          const size_t pixelStep = columnPx * static_cast<size_t>(uniformColumns);
          const uint16_t* c = sums16.data();
          if (!rgbColumns) {
            for (int32_t x = 0; x < w; ++x, c += pixelStep)
              line[x] = static_cast<uint8_t>(((rd.whiteZero ? white - *c : *c) + half) >> shift);
          } else {
            const size_t first = bgr ? 2 : 0, last = bgr ? 0 : 2;
            for (int32_t x = 0; x < w; ++x, c += pixelStep) {
              line[3 * x] = static_cast<uint8_t>((c[first] + half) >> shift);
              line[3 * x + 1] = static_cast<uint8_t>((c[1] + half) >> shift);
              line[3 * x + 2] = static_cast<uint8_t>((c[last] + half) >> shift);
            }
          }
        } else {
          pixels(sums16.data());
        }
      } else {
        // More lines than 16 bits can sum.
        sums.resize(sums16.size());
        for (size_t i = 0; i < sums.size(); ++i) {
          uint32_t sum = 0;
          for (const uint8_t* src : sumLines) sum += src[i];
          sums[i] = sum;
        }
        pixels(sums.data());
      }
    }
    // Samples of the output line.
    for (int32_t x = 0; x < w && !countReduce && !columnSums; ++x) {
      const int32_t uFrom = colFrom[x], uTo = colTo[x];
      if (uTo - uFrom == 1 && vTo - vFrom == 1) {
        int32_t sx, sy;
        apply(o, uFrom, vFrom, f.width, f.length, sx, sy);
        if (colourSource) rd.rgb(sx, sy, &line[3 * x]);
        else line[x] = rd.gray(sx, sy);
        continue;
      }
      uint32_t sum[3] = {0, 0, 0}, count = 0;
      for (int32_t v = vFrom; v < vTo; ++v)
        for (int32_t u = uFrom; u < uTo; ++u) {
          int32_t sx, sy;
          apply(o, u, v, f.width, f.length, sx, sy);
          if (colourSource) {
            uint8_t c[3];
            rd.rgb(sx, sy, c);
            sum[0] += c[0], sum[1] += c[1], sum[2] += c[2];
          } else {
            sum[0] += rd.gray(sx, sy);
          }
          ++count;
        }
      if (colourSource)
        for (int32_t c = 0; c < 3; ++c) line[3 * x + c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
      else
        line[x] = static_cast<uint8_t>((sum[0] + count / 2) / count);
    }
    if (a.tone) {
      if (colourSource)
        for (int32_t x = 0; x < w; ++x)
          for (int32_t c = 0; c < 3; ++c) line[3 * x + c] = a.lut[c][line[3 * x + c]];
      else
        for (int32_t x = 0; x < w; ++x) line[x] = a.grayLut[line[x]];
    }
    // Packing.
    uint8_t* out = q.buffer + lineStep * y;
    std::memset(out, 0, lineStep);
    if (!colourOut) {
      auto grayAt = [&](int32_t x) { return colourSource ? luminance(&line[3 * x]) : line[x]; };
      if (bits == 1) {
        for (int32_t x = 0; x < w; ++x) {
          bool set = grayAt(x) < VYXP_THRESHOLD;
          if (asStoredWhite) set = !set;
          if (q.invert) set = !set;
          if (set) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
      } else if (bits == 4) {
        for (int32_t x = 0; x < w; ++x) {
          uint8_t n = grayAt(x) >> 4;
          if (q.invert) n = 15 - n;
          out[x >> 1] |= static_cast<uint8_t>((x & 1) ? n : n << 4);
        }
      } else {
        for (int32_t x = 0; x < w; ++x) out[x] = q.invert ? 255 - grayAt(x) : grayAt(x);
      }
      continue;
    }
    const uint8_t* rgb = line.data();
    if (!colourSource) {
      for (int32_t x = 0; x < w; ++x) rgbLine[3 * x] = rgbLine[3 * x + 1] = rgbLine[3 * x + 2] = line[x];
      rgb = rgbLine.data();
    }
    if (model == 2) {
      const Palette& p = *q.palette;
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* c = rgb + 3 * x;
        uint8_t index = colourSource ? p.inverse[(c[0] >> 3) << 10 | (c[1] >> 3) << 5 | (c[2] >> 3)]
                                     : p.grayInverse[c[0]];
        if (bits == 4) out[x >> 1] |= static_cast<uint8_t>((x & 1) ? (index & 15) : (index & 15) << 4);
        else out[x] = index;
      }
      continue;
    }
    const uint8_t flip = q.invert ? 0xFF : 0;
    const bool bgr = model == 7 || (model == 6 && (mode & VYXP_MODE_SWAPPED4));
    const int32_t first = bgr ? 2 : 0, last = bgr ? 0 : 2;
    if (mode & VYXP_MODE_PLANES) {
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* c = rgb + 3 * x;
        out[x] = c[first] ^ flip;
        out[q.lineBytes + x] = c[1] ^ flip;
        out[2 * static_cast<size_t>(q.lineBytes) + x] = c[last] ^ flip;
      }
    } else if (model != 6 && !bgr && !flip) {
      std::memcpy(out, rgb, 3 * static_cast<size_t>(w));  // R, G, B as they are
    } else {
      const int32_t px = model == 6 ? 4 : 3;
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* c = rgb + 3 * x;
        uint8_t* d = out + px * x;
        d[0] = c[first] ^ flip, d[1] = c[1] ^ flip, d[2] = c[last] ^ flip;
      }
    }
  }
  return h;
}

}  // namespace pagemem
