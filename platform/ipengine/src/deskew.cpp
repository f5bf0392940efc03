// vyx-unity: alone Leptonica's header defines TRUE, FALSE, UNDEF and other macros
// Deskew: the skew of the page's lines found with Leptonica's sweep and
// binary search over the projection profiles of a reduced one-bit copy,
// then the page turned about its centre by the opposite angle, what the
// turn uncovers filled with the fill colour.
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "cleanup.h"

namespace ipengine {
namespace {

// The search: skews up to kSkewRange degrees either way; a skew found with
// less confidence than kMinConfidence (Leptonica's score of how much the
// best angle stands out), or smaller than kMinSkew degrees, leaves the page
// as it is.
constexpr float kSkewRange = 7.0f;
constexpr float kSkewSweepStep = 1.0f;
constexpr float kSkewPrecision = 0.01f;
constexpr float kMinConfidence = 3.0f;
constexpr double kMinSkew = 0.1;

// The one-bit copy the search reads: black where the page is darker than
// half. Leptonica keeps a line's pixels in 32-bit words, the first pixel in
// the high bit: a one-bit line's bytes in that order, its bits past the
// width cleared. Every word is written, so the copy starts uncleared.
PIX* searchCopy(const Raster& raster) {
  PIX* pix = pixCreateNoInit(raster.width, raster.height, 1);
  if (!pix) return nullptr;
  l_uint32* data = pixGetData(pix);
  const l_int32 wpl = pixGetWpl(pix);
  const int32_t width = raster.width;
  for (int32_t y = 0; y < raster.height; ++y) {
    const uint8_t* line = raster.line(y);
    l_uint32* to = data + static_cast<size_t>(y) * wpl;
    if (raster.format == kFormatBilevel) {
      const int32_t bytes = (width + 7) / 8, whole = bytes / 4;
      for (int32_t i = 0; i < whole; ++i) {
        uint32_t word;
        std::memcpy(&word, line + 4 * i, 4);
        to[i] = __builtin_bswap32(word);
      }
      if (bytes % 4) {
        uint32_t word = 0;
        for (int32_t k = 4 * whole; k < 4 * whole + 4; ++k) word = (word << 8) | (k < bytes ? line[k] : 0u);
        to[whole] = word;
      }
      if (width % 32) to[(width - 1) / 32] &= ~0u << (32 - width % 32);
      continue;
    }
    std::fill(to, to + wpl, 0u);
    if (raster.format == kFormatGray) {
      for (int32_t x = 0; x < width; ++x)
        if (line[x] < 128) SET_DATA_BIT(to, x);
    } else {
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = line + 3 * x;
        if (77 * p[0] + 150 * p[1] + 29 * p[2] < 128 * 256) SET_DATA_BIT(to, x);
      }
    }
  }
  return pix;
}

// The skew in degrees, positive when the page's content is turned
// counter-clockwise (it is levelled by turning it clockwise); 0 when none is
// found.
double findSkew(const Raster& raster) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { setMsgSeverity(L_SEVERITY_ERROR); });  // no notes on stderr
  PIX* pix = searchCopy(raster);
  if (!pix) return 0;
  // Reductions that leave the search enough pixels on small pages.
  const int32_t side = std::min(raster.width, raster.height);
  const l_int32 sweepReduction = side >= 2000 ? 4 : side >= 800 ? 2 : 1;
  const l_int32 searchReduction = sweepReduction >= 2 ? sweepReduction / 2 : 1;
  l_float32 angle = 0, confidence = 0;
  const l_int32 failed = pixFindSkewSweepAndSearch(pix, &angle, &confidence, sweepReduction, searchReduction,
                                                   kSkewRange, kSkewSweepStep, kSkewPrecision);
  pixDestroy(&pix);
  if (failed || confidence < kMinConfidence || std::abs(angle) < kMinSkew) return 0;
  return angle;
}

uint8_t luminance(uint32_t rgb) {
  return static_cast<uint8_t>((77 * (rgb & 0xFF) + 150 * ((rgb >> 8) & 0xFF) + 29 * ((rgb >> 16) & 0xFF)) / 256);
}

// 64 bits of a one-bit row from byte p on, the row's first pixel in the
// high bit of its first byte. The rows read and written are readable eight
// bytes past any of their bytes, so that such a read stays inside them.
uint64_t loadBits(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}
void storeBits(uint8_t* p, uint64_t v) {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// An output line written in order, left to right, 64 pixels at a time: the
// bits of its runs are gathered in the word they fall in, which is stored
// whole after each run, with the bits that spill into the next word stored
// in that one. (ORing each run into the line in memory would read back the
// store of the run before at another offset, which the processor cannot
// forward, so that each run would wait for the one before it; and a store
// of the gathered word only when the runs move past it would take a branch
// that no pattern predicts.) The line must be cleared and hold whole 64-bit
// words and one more.
class LineBits {
 public:
  explicit LineBits(uint8_t* line) : line_(line) {}
  // ORs n bits of from (readable 8 bytes past any of its bytes), starting at
  // bit `at`, in from pixel `to` on.
  void copy(int64_t to, const uint8_t* from, int64_t at, int64_t n) {
    while (n > 0) {
      const int64_t k = std::min<int64_t>(n, 56);  // 56 bits fit after any bit offset within a byte
      put(to, (loadBits(from + (at >> 3)) << (at & 7)) & (~0ull << (64 - k)));
      at += k, to += k, n -= k;
    }
  }
  // Sets n pixels from `to` on.
  void set(int64_t to, int64_t n) {
    while (n > 0) {
      const int64_t k = std::min<int64_t>(n, 56);
      put(to, ~0ull << (64 - k));
      to += k, n -= k;
    }
  }

 private:
  // The bits at the top of bits (at most 56 of them) at pixel `to`.
  void put(int64_t to, uint64_t bits) {
    const int64_t word = to >> 6, shift = to & 63;
    if (word != word_) acc_ = 0;
    const uint64_t here = acc_ | bits >> shift;
    const uint64_t spill = (bits << (63 - shift)) << 1;  // what falls past the word; 0 for shift 0 too
    storeBits(line_ + 8 * word, here);
    storeBits(line_ + 8 * word + 8, spill);
    word_ = spill ? word + 1 : word;
    acc_ = spill ? spill : here;
  }

  uint8_t* line_;
  int64_t word_ = 0;  // the word being gathered
  uint64_t acc_ = 0;  // its bits
};

// floor(v) for |v| below 2^63, without the library call's handling of the
// values beyond.
int64_t floorOf(double v) {
  const auto t = static_cast<int64_t>(v);
  return t - (static_cast<double>(t) > v);
}

// e with 2^e <= |v| < 2^(e+1), for a normal v (std::ilogb without its
// library call).
int binade(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return static_cast<int>((bits >> 52) & 0x7FF) - 1023;
}

// 2^e (std::ldexp(1.0, e)), built directly in the normal range.
double powerOfTwo(int e) {
  if (e < -1022 || e > 1023) return std::ldexp(1.0, e);
  const uint64_t bits = static_cast<uint64_t>(e + 1023) << 52;
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

// a / b rounded down, for 0 <= a < 2^53 and 0 < b: the quotient in double
// precision is off by at most one, which the products set right (a 64-bit
// division takes several times as long).
int64_t quotient(int64_t a, int64_t b) {
  auto q = static_cast<int64_t>(static_cast<double>(a) / static_cast<double>(b));
  if (q * b > a) --q;
  else if ((q + 1) * b <= a) ++q;
  return q;
}

// The sums v, v + t, (v + t) + t, ... of a walk of n steps in double
// precision, each rounded as the processor rounds it, read at any step
// without adding up the steps before it. While a sum stays within one
// binade (the powers of two 2^e <= |v| < 2^(e+1)), every sum is a whole
// number of the binade's unit 2^(e-52) and the rounded step adds the same
// whole number of units each time (t in units, rounded to the nearest whole:
// never a tie, which would round by the sum's last bit); so the walk is kept
// as pieces v = +-(units + k * step) * 2^(e-52), the steps that leave a
// binade (or start where the rule does not hold) added one by one.
class Walk {
 public:
  // Sums nearer than this to an edge are left to the exact test: far above
  // the rounding of the line's arithmetic, far below a step's change.
  static constexpr double kNear = 1e-6;

  // The walk of n steps from v by t, in place of the one before (its pieces'
  // storage kept: a page's lines each start two walks).
  void start(double v, double t, int32_t n) {
    pieces_.clear();
    cursor_ = 0;
    n_ = n;
    down_ = t < 0;
    constexpr int64_t kLow = int64_t{1} << 52, kHigh = int64_t{1} << 53;
    for (int32_t k = 0;;) {
      Piece piece{k, v < 0, 0, 0, v < 0 ? -v : v};
      int64_t steps = 0;
      if (std::isnormal(v) && std::isnormal(t)) {
        const int e = binade(v);
        const double toUnits = powerOfTwo(52 - e);
        const double q = std::abs(t) * toUnits;
        const double whole = q < 0x1p51 ? static_cast<double>(static_cast<int64_t>(q)) : 0;  // floor(q), q >= 0
        if (q < 0x1p51 && q - whole != 0.5 && (whole > 0 || q > 0.5)) {
          piece.units = static_cast<int64_t>(std::abs(v) * toUnits);
          piece.step = static_cast<int64_t>(q - whole < 0.5 ? whole : whole + 1);
          piece.unit = powerOfTwo(e - 52);
          // Every step's exact sum must stay inside the binade.
          // (None when the sum is the binade's lowest and the walk goes
          // down.)
          if ((v > 0) == (t > 0)) {
            steps = quotient(kHigh - 1 - piece.units, piece.step);
          } else {
            steps = piece.units > kLow ? quotient(piece.units - kLow - 1, piece.step) : 0;
            piece.step = -piece.step;
          }
        }
      }
      steps = std::min<int64_t>(steps, n - 1 - k);
      if (piece.step) {
        // The piece's sums as a line: exact, as the units are below 2^53.
        const double sign = piece.negative ? -1 : 1;
        piece.base = sign * static_cast<double>(piece.units) * piece.unit;
        piece.slope = sign * static_cast<double>(piece.step) * piece.unit;
        piece.perStep = 1 / piece.slope;
        piece.nearSteps = kNear * std::abs(piece.perStep);
      }
      pieces_.push_back(piece);
      k += static_cast<int32_t>(steps) + 1;
      if (k >= n) break;
      // The piece's last sum (as at(k - 1) reads it), and a step on.
      const double last = piece.step ? static_cast<double>(piece.units + steps * piece.step) * piece.unit : piece.value;
      v = (piece.negative ? -last : last) + t;
    }
  }
  // The steps where the walk passes edge, edge + by, edge + 2 by, ... in
  // turn: each the first step whose sum has passed that edge the way the
  // walk goes (below it when t < 0, at or above it when t > 0), given that
  // the sum at `from` has passed none and that no step passes two. They are
  // appended to `ends`, ending with n when the walk ends before the next
  // edge. A piece's sums lie on a line, so each step is where that line
  // meets the edge, rounded on: a few operations, and the steps of
  // successive edges do not wait for each other. The answer is false, after
  // the steps found before it, where a sum lies within kNear of an edge, so
  // that only the exact sums (at) can tell, or where the steps found do not
  // hold together.
  // (Kept out of the line loop, whose many values would crowd its own out
  // of the registers.)
  __attribute__((noinline)) bool crossings(int32_t from, double edge, double by, std::vector<int32_t>& ends) {
    at(from);  // the cursor to from's piece
    int32_t after = from;  // the step found last: the next edge is passed after it
    for (size_t i = cursor_; i < pieces_.size(); ++i) {
      const Piece& p = pieces_[i];
      const int32_t hi = i + 1 < pieces_.size() ? pieces_[i + 1].first : n_;
      for (;;) {
        int64_t k;
        if (!p.step) {
          const double d = (p.negative ? -p.value : p.value) - edge;
          if (!(std::abs(d) >= kNear)) return false;
          if (down_ != (d < 0)) break;
          k = p.first;
        } else {
          const double j = (edge - p.base) * p.perStep;  // where the line meets the edge, in steps from p.first
          if (!(std::abs(j) < 0x1p62)) return false;
          const int64_t whole = floorOf(j);
          const double part = j - static_cast<double>(whole);
          if (part < p.nearSteps || part > 1 - p.nearSteps) return false;
          // The first whole step past the meeting point: below the edge
          // after it going down, at or above it going up (never on it, by
          // kNear).
          k = p.first + whole + 1;
          if (k >= hi) break;
        }
        if (k <= after) {
          if (p.first <= after) return false;
          k = p.first;  // passed between the pieces
        }
        ends.push_back(static_cast<int32_t>(k));
        after = static_cast<int32_t>(k);
        edge += by;
      }
    }
    ends.push_back(n_);
    return true;
  }
  // The sum after k steps (0 <= k < n).
  double at(int32_t k) {
    while (cursor_ + 1 < pieces_.size() && pieces_[cursor_ + 1].first <= k) ++cursor_;
    while (pieces_[cursor_].first > k) --cursor_;
    const Piece& p = pieces_[cursor_];
    const double magnitude =
        p.step ? static_cast<double>(p.units + (k - p.first) * p.step) * p.unit : p.value;
    return p.negative ? -magnitude : magnitude;
  }

 private:
  struct Piece {
    int32_t first;     // the step it starts at
    bool negative;
    int64_t units, step;  // the magnitude at `first` and its change a step, in units; step 0: one sum
    double value;      // with step 0: the magnitude
    double unit = 0;
    double base = 0, slope = 0, perStep = 0;  // with a step: the sum at `first`, its change a step, 1 / slope
    double nearSteps = 0;                     // kNear in steps
  };
  std::vector<Piece> pieces_;
  size_t cursor_ = 0;
  int32_t n_ = 0;
  bool down_ = false;
};

// The first pixel after first (up to limit) where holds(x) is false, for a
// test that is true from first on up to some pixel and false after it;
// limit when it holds up to there. The search starts where guess (where the
// unrounded line says the stretch ends) points, gallops to a pixel where
// the test fails or the limit, then halves the stretch between.
template <class Test>
int32_t stretchEnd(int32_t first, int32_t limit, double guess, Test holds) {
  if (first + 1 >= limit) return limit;
  double g = guess < limit ? guess : limit;
  if (!(g > first)) g = first + 1;  // also when the guess is not a number
  const int32_t start = static_cast<int32_t>(-floorOf(-g)) - 1;  // first to limit - 1
  int32_t good = first, bad = limit;
  if (start > first && !holds(start)) {
    bad = start;
  } else {
    good = start;
    for (int32_t jump = 1; good + 1 < limit;) {
      const int32_t at = static_cast<int32_t>(std::min<int64_t>(int64_t{good} + jump, limit - 1));
      if (!holds(at)) {
        bad = at;
        break;
      }
      good = at;
      jump *= 2;
    }
  }
  while (bad - good > 1) {
    const int32_t mid = good + (bad - good) / 2;
    (holds(mid) ? good : bad) = mid;
  }
  return bad;
}

// The one-bit turn of `turn`: each output pixel takes the source pixel
// nearest to where it turns back to, the point found by walking along the
// line from its start in steps of (c, -s), each sum rounded. Along a line
// those source pixels come in runs of one source row at a fixed offset (a
// run ends where the walk crosses to the next row or skips or repeats a
// column), and each run is copied as a block of bits.
//
// The runs are found without visiting every pixel: the walk's sums are read
// at any pixel (Walk), the source row only moves one way along a line and,
// for turns that keep 0.05 < c < 1, the source column moves on by 0 or 1 a
// pixel and the row by at most 1, so a run is the stretch up to the first
// pixel where the row or the offset differs. The rows' ends come from the
// lines the walk's sums lie on (Walk::crossings) and, where a sum lies too
// near a row's edge for that, and for the offset's ends, from a search
// around the point where the unrounded line says the stretch ends. Other
// turns visit every pixel.
void turnBilevel(Raster& raster, double c, double s, double cx, double cy, bool fillBlack) {
  const int32_t width = raster.width, height = raster.height;
  if (width <= 0 || height <= 0) return;
  const size_t stride = static_cast<size_t>(raster.lineBytes) + 8;
  // The page is turned in place. An output line's source rows lie within
  // `reach` rows of it, so the source rows above the line being written are
  // kept in a ring of that many rows (with slack for the 64-bit reads); the
  // rows from it down are still the page's own.
  const double farX = std::max(cx, width - 1 - cx), farY = std::max(cy, height - 1 - cy);
  const int64_t reach = static_cast<int64_t>(std::ceil(std::abs(s) * farX + std::abs(1 - c) * farY)) + 2;
  const int32_t kept = static_cast<int32_t>(std::clamp<int64_t>(reach, 1, height));
  std::vector<uint8_t> ring(stride * static_cast<size_t>(kept), 0);
  int32_t y = 0;  // the line being written
  // Where each source row is: the page's line, or its copy in the ring once
  // the line has been written over (a row's slot found once, when it moves,
  // instead of a division for each run). Every row can be read 8 bytes past
  // any of its bytes: a page row runs on into the rows after it, the rows
  // within 8 bytes of the page's end are read from copies with slack, and
  // the ring's rows have slack of their own.
  std::vector<const uint8_t*> rows(static_cast<size_t>(height));
  for (int32_t i = 0; i < height; ++i) rows[static_cast<size_t>(i)] = raster.line(i);
  const int32_t lastRows = std::min(height, (8 + raster.lineBytes - 1) / raster.lineBytes);
  std::vector<uint8_t> lastCopies(stride * static_cast<size_t>(lastRows), 0);
  for (int32_t i = 0; i < lastRows; ++i) {
    uint8_t* copy = lastCopies.data() + stride * static_cast<size_t>(i);
    std::memcpy(copy, raster.line(height - lastRows + i), static_cast<size_t>(raster.lineBytes));
    rows[static_cast<size_t>(height - lastRows + i)] = copy;
  }
  // The output line, in whole 64-bit words and one more.
  std::vector<uint8_t> row(std::max((static_cast<size_t>(width) + 63) / 64 * 8 + 8, static_cast<size_t>(raster.lineBytes)), 0);
  // The pixels first to end - 1 from source row sy, column x + offset.
  auto run = [&](LineBits& line, int64_t first, int64_t end, int64_t sy, int64_t offset) __attribute__((always_inline)) {
    if (sy < 0 || sy >= height) {
      if (fillBlack) line.set(first, end - first);
      return;
    }
    const int64_t a = std::clamp<int64_t>(-offset, first, end), b = std::clamp<int64_t>(width - offset, a, end);
    if (fillBlack) line.set(first, a - first);
    line.copy(a, rows[static_cast<size_t>(sy)], a + offset, b - a);
    if (fillBlack) line.set(b, end - b);
  };
  // Far below 1 - c for the smallest turn made, far above the rounding of a
  // step on pages this size: the column never moves by 2 in a step; and
  // with c above 0.05 (turns within 87 degrees) the row moves by less than
  // one a step, so by one from a run to the next.
  const bool byRuns = c > 0.05 && c < 1 - 1e-7 && width < (1 << 20) && height < (1 << 20);
  const double perColumn = 1 / (1 - c), perRow = s != 0 ? -1 / s : 0;
  Walk xs, ys;
  std::vector<int32_t> rowEnds;  // a line's ends of its stretches in one row
  for (; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    LineBits line(row.data());
    double sx = cx - cx * c + (y - cy) * s, sy = cy + cx * s + (y - cy) * c;
    if (!byRuns) {
      int64_t first = 0, runRow = floorOf(sy + 0.5), offset = floorOf(sx + 0.5);
      for (int32_t x = 1; x < width; ++x) {
        sx += c, sy -= s;
        const int64_t nx = floorOf(sx + 0.5), ny = floorOf(sy + 0.5);
        if (ny != runRow || nx - x != offset) {
          run(line, first, x, runRow, offset);
          first = x, runRow = ny, offset = nx - x;
        }
      }
      run(line, first, width, runRow, offset);
    } else {
      xs.start(sx, c, width);
      ys.start(sy, -s, width);
      // The column's offset holds over longer stretches than the row: each
      // run ends where the first of the two stretches it lies in ends.
      int64_t offset = 0;
      int32_t offsetEnd = 0;
      // Where the row changes along the line, in turn: the row moves one
      // way by one at each (a step moves the walk by less than 1). Found
      // from the lines of the walk's pieces where no sum lies near a row's
      // edge, else searched along the exact sums.
      const double y0 = ys.at(0);
      const double rowEdge = s > 0 ? -0.5 : 0.5;  // the edge of a row the line leaves it by
      const int64_t rowStep = s > 0 ? -1 : 1;
      const int64_t firstRow = floorOf(y0 + 0.5);
      rowEnds.clear();
      for (int32_t from = 0; from < width;) {
        const size_t had = rowEnds.size();
        const int64_t n = firstRow + rowStep * static_cast<int64_t>(had);
        if (ys.crossings(from, static_cast<double>(n) + rowEdge, static_cast<double>(rowStep), rowEnds)) break;
        if (rowEnds.size() > had) {  // on from the last end found
          from = rowEnds.back();
          continue;
        }
        const double low = static_cast<double>(n), high = low + 1;
        const double guess = (low + rowEdge - y0) * perRow;
        from = stretchEnd(from, width, guess, [&](int32_t x) {
          const double w = ys.at(x) + 0.5;
          return w >= low && w < high;
        });
        rowEnds.push_back(from);
      }
      size_t stretch = 0;
      int64_t runRow = firstRow;
      for (int32_t first = 0; first < width;) {
        if (first >= offsetEnd) {
          const double x0 = xs.at(first);
          offset = floorOf(x0 + 0.5) - first;
          // floor(w) == n is tested as n <= w < n + 1, without converting w.
          offsetEnd = stretchEnd(first, width, first + (x0 + 0.5 - first - offset) * perColumn, [&](int32_t x) {
            const double w = xs.at(x) + 0.5, n = static_cast<double>(x + offset);
            return w >= n && w < n + 1;
          });
        }
        while (rowEnds[stretch] <= first) ++stretch, runRow += rowStep;
        const int32_t end = std::min(rowEnds[stretch], offsetEnd);
        run(line, first, end, runRow, offset);
        first = end;
      }
    }
    uint8_t* slot = ring.data() + static_cast<size_t>(y % kept) * stride;
    std::memcpy(slot, raster.line(y), static_cast<size_t>(raster.lineBytes));
    rows[static_cast<size_t>(y)] = slot;
    std::memcpy(raster.line(y), row.data(), static_cast<size_t>(raster.lineBytes));
  }
}

// The raster turned clockwise by degrees about its centre, same size. One-bit
// pages take the nearest pixel, gray and colour pages interpolate between
// the four around; outside the page is the fill colour (0xBBGGRR; on gray
// and one-bit pages its gray value, black below half).
void turn(Raster& raster, double degrees, uint32_t fill) {
  const double radians = degrees * M_PI / 180, c = std::cos(radians), s = std::sin(radians);
  const double cx = (raster.width - 1) / 2.0, cy = (raster.height - 1) / 2.0;
  const int channels = raster.format == kFormatColour ? 3 : 1;
  uint8_t fills[3] = {static_cast<uint8_t>(fill & 0xFF), static_cast<uint8_t>((fill >> 8) & 0xFF),
                      static_cast<uint8_t>((fill >> 16) & 0xFF)};
  if (channels == 1) fills[0] = luminance(fill);
  if (raster.format == kFormatBilevel) {
    turnBilevel(raster, c, s, cx, cy, fills[0] < 128);
    return;
  }
  const Raster from = raster;
  auto sample = [&](int32_t x, int32_t y, int channel) -> double {
    if (x < 0 || y < 0 || x >= from.width || y >= from.height) return fills[channel];
    return from.line(y)[x * channels + channel];
  };
  for (int32_t y = 0; y < raster.height; ++y) {
    uint8_t* line = raster.line(y);
    // The source of (x, y) is the point turned back counter-clockwise; along
    // a line it moves by (c, -s) a pixel.
    double sx = cx - cx * c + (y - cy) * s, sy = cy + cx * s + (y - cy) * c;
    for (int32_t x = 0; x < raster.width; ++x, sx += c, sy -= s) {
      const double fx = std::floor(sx), fy = std::floor(sy), ax = sx - fx, ay = sy - fy;
      const auto x0 = static_cast<int32_t>(fx), y0 = static_cast<int32_t>(fy);
      uint8_t* out = line + x * channels;
      if (x0 >= 0 && y0 >= 0 && x0 + 1 < from.width && y0 + 1 < from.height) {
        const uint8_t* a = from.line(y0) + x0 * channels;
        const uint8_t* b = a + from.lineBytes;
        for (int ch = 0; ch < channels; ++ch) {
          const double top = a[ch] + (a[ch + channels] - a[ch]) * ax;
          const double bottom = b[ch] + (b[ch + channels] - b[ch]) * ax;
          out[ch] = static_cast<uint8_t>(top + (bottom - top) * ay + 0.5);
        }
        continue;
      }
      for (int ch = 0; ch < channels; ++ch) {
        const double top = sample(x0, y0, ch) * (1 - ax) + sample(x0 + 1, y0, ch) * ax;
        const double bottom = sample(x0, y0 + 1, ch) * (1 - ax) + sample(x0 + 1, y0 + 1, ch) * ax;
        out[ch] = static_cast<uint8_t>(top * (1 - ay) + bottom * ay + 0.5);
      }
    }
  }
}

}  // namespace

HRESULT deskewRaster(const OperationData& op, Raster& raster) {
  if (optionNumber(op, "Enable", 1) == 0) return S_OK;
  const double skew = findSkew(raster);
  if (skew == 0) return S_OK;
  const int32_t direction = optionNumber(op, "Direction", kDeskewBoth);
  if (direction == kDeskewClockwise && skew < 0) return S_OK;
  if (direction == kDeskewCounterClockwise && skew > 0) return S_OK;
  turn(raster, skew, static_cast<uint32_t>(optionNumber(op, "FillColor", 0xFFFFFF)));
  return S_OK;
}

}  // namespace ipengine
