// Palette objects: a palette given by the caller or computed from the
// colours of pages by median cut, and the maps from colours to entries.
#include <algorithm>
#include <cmath>
#include <new>

#include "pagemem.h"

namespace pagemem {
namespace {

// Reduces the colours of pages to a small table and to the lookup maps that render uses. feed()
// renders a page as RGB and counts its pixels in 5-bit bins; compute() then takes the table from
// the given entries, the counts or a gray ramp, and buildInverse() makes the maps and sets ready.
// quantise() works on boxes of bins, which shrink() keeps tight and split() cuts in two. Feeding
// again clears ready, so the table and maps must be made anew before they are used.
constexpr int32_t kBins = 32768;

// For example (255, 128, 7) gives 31, 16 and 0, which is bin 32256.
inline int32_t binOf(int32_t r, int32_t g, int32_t b) { return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); }

struct Box {
  int32_t lo[3], hi[3];  // inclusive 5-bit bounds of red, green, blue
  uint64_t count = 0;
};

// Recounts a box and pulls its bounds in to the occupied bins, so that its first and last slices
// on each axis hold colours. A box without colours keeps its bounds and has count 0.
void shrink(Box& box, const Palette& p) {
  int32_t lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
  box.count = 0;
  for (int32_t r = box.lo[0]; r <= box.hi[0]; ++r)
    for (int32_t g = box.lo[1]; g <= box.hi[1]; ++g)
      for (int32_t b = box.lo[2]; b <= box.hi[2]; ++b) {
        const uint32_t n = p.counts[r << 10 | g << 5 | b];
        if (!n) continue;
        box.count += n;
        const int32_t c[3] = {r, g, b};
        for (int32_t k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
      }
  if (box.count)
    for (int32_t k = 0; k < 3; ++k) box.lo[k] = lo[k], box.hi[k] = hi[k];
}

// Splits a box at the median of its longest side; false when it cannot.
bool split(Box& box, Box& other, const Palette& p) {
  // On a tie the earlier axis wins: red, then green.
  int32_t axis = 0;
  for (int32_t k = 1; k < 3; ++k)
    if (box.hi[k] - box.lo[k] > box.hi[axis] - box.lo[axis]) axis = k;
  if (box.hi[axis] == box.lo[axis]) return false;
  std::vector<uint64_t> slice(32, 0);
  for (int32_t r = box.lo[0]; r <= box.hi[0]; ++r)
    for (int32_t g = box.lo[1]; g <= box.hi[1]; ++g)
      for (int32_t b = box.lo[2]; b <= box.hi[2]; ++b) {
        const int32_t c[3] = {r, g, b};
        slice[c[axis]] += p.counts[r << 10 | g << 5 | b];
      }
  uint64_t acc = 0;
  int32_t cut = box.lo[axis];
  // The last slice is left out of the loop, so the upper part is never empty. With counts 5, 1, 4
  // in slices 10 to 12, the cut falls at 10: 2 * 5 reaches the total of 10, and each part holds 5.
  for (int32_t v = box.lo[axis]; v < box.hi[axis]; ++v) {
    acc += slice[v];
    cut = v;
    if (2 * acc >= box.count) break;
  }
  other = box;
  box.hi[axis] = cut;
  other.lo[axis] = cut + 1;
  shrink(box, p);
  shrink(other, p);
  return true;
}

void quantise(Palette& p, int32_t wanted) {
  std::vector<Box> boxes;
  Box all{{0, 0, 0}, {31, 31, 31}};
  shrink(all, p);
  if (all.count) boxes.push_back(all);
  std::vector<bool> done;
  done.assign(boxes.size(), false);
  while (static_cast<int32_t>(boxes.size()) < wanted) {
    int32_t best = -1;
    // The fullest box is cut next; one that is down to a single bin is marked done and passed over
    // from then on.
    for (size_t i = 0; i < boxes.size(); ++i)
      if (!done[i] && (best < 0 || boxes[i].count > boxes[best].count)) best = static_cast<int32_t>(i);
    if (best < 0) break;
    Box other;
    if (!split(boxes[best], other, p)) {
      done[best] = true;
      continue;
    }
    boxes.push_back(other);
    done.push_back(false);
  }
  for (const Box& box : boxes) {
    uint64_t s[3] = {0, 0, 0}, n = 0;
    for (int32_t r = box.lo[0]; r <= box.hi[0]; ++r)
      for (int32_t g = box.lo[1]; g <= box.hi[1]; ++g)
        for (int32_t b = box.lo[2]; b <= box.hi[2]; ++b) {
          const int32_t bin = r << 10 | g << 5 | b;
          n += p.counts[bin];
          for (int32_t k = 0; k < 3; ++k) s[k] += p.sums[3 * bin + k];
        }
    // The 8-bit sums give a rounded mean finer than the bins: a sum of 301 over 2 pixels gives
    // 151. n is not 0, as a box is kept only with colours in it.
    for (int32_t k = 0; k < 3; ++k) p.table.push_back(static_cast<uint8_t>((s[k] + n / 2) / n));
  }
}

// Squared distance in RGB; the first of equally near entries wins, and an empty table answers 0.
int32_t nearest(const std::vector<uint8_t>& table, int32_t r, int32_t g, int32_t b) {
  int32_t best = 0, bestDistance = 1 << 30;
  for (size_t i = 0; i + 2 < table.size(); i += 3) {
    const int32_t dr = table[i] - r, dg = table[i + 1] - g, db = table[i + 2] - b;
    const int32_t d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) bestDistance = d, best = static_cast<int32_t>(i / 3);
  }
  return best;
}

}  // namespace

// Each bin is looked up by its centre, so bin value 31 stands for 252; gray values are looked up
// exactly. Entries are stored as bytes, which limits the table to 256 entries.
void Palette::buildInverse() {
  inverse.resize(kBins);
  for (int32_t bin = 0; bin < kBins; ++bin)
    inverse[bin] = static_cast<uint8_t>(nearest(table, (bin >> 10) * 8 + 4, ((bin >> 5) & 31) * 8 + 4, (bin & 31) * 8 + 4));
  grayInverse.resize(256);
  for (int32_t v = 0; v < 256; ++v) grayInverse[v] = static_cast<uint8_t>(nearest(table, v, v, v));
  ready = true;
}

void compute(Palette& p) {
  p.table.clear();
  const int32_t kept = std::min<int32_t>(static_cast<int32_t>(p.given.size() / 3), p.colours);
  if (p.optimise && !p.counts.empty()) {
    // The kept entries go first, so they hold the same indices as in the given palette.
    const int32_t keep = std::min(p.keep, kept);
    p.table.assign(p.given.begin(), p.given.begin() + 3 * keep);
    quantise(p, p.colours - keep);
  } else if (kept > 0) {
    p.table.assign(p.given.begin(), p.given.begin() + 3 * kept);
  } else {
    for (int32_t i = 0; i < p.colours; ++i) {
      // With 4 colours the ramp is 0, 85, 170, 255; a single colour is black and avoids a division
      // by zero.
      const auto v = static_cast<uint8_t>(p.colours > 1 ? i * 255 / (p.colours - 1) : 0);
      p.table.insert(p.table.end(), {v, v, v});
    }
  }
  if (p.table.empty()) p.table = {0, 0, 0};
  p.buildInverse();
}

int32_t feed(Palette& p, Page& page) {
  // The colours come through the renderer, so that every page form counts;
  // a large page is sampled on a grid of at most about a million pixels.
  Raster r;
  int32_t rc = raster(page, r);
  if (rc < 0) return rc;
  const Format& f = r.format;
  Adjust plain;
  adjustments(0, plain);
  int32_t w, h;
  outputSize(f, plain, w, h);
  if (w <= 0 || h <= 0) return 0;
  const double pixels = static_cast<double>(w) * h;
  // A page of 4000 x 4000 pixels gives step 4, so every fourth pixel of every fourth line is
  // counted.
  const int32_t step = std::max<int32_t>(1, static_cast<int32_t>(std::sqrt(pixels / 1e6)));
  if (p.counts.empty()) {
    p.counts.assign(kBins, 0);
    p.sums.assign(3 * kBins, 0);
  }
  // Rounded up, yet x * step stays inside the line: width 10 with step 4 reads columns 0, 4 and 8.
  const int32_t sw = (w + step - 1) / step;
  std::vector<uint8_t> line(static_cast<size_t>(w) * 3);
  RenderRequest q;
  q.mode = 0x7300000;
  q.lineBytes = 3 * w;
  q.buffer = line.data();
  for (int32_t y = 0; y < h; y += step) {
    RECT rect{0, y, w, y + 1};
    q.rect = &rect;
    rc = render(page, plain, q);
    // The page holds fewer lines than its tags claim; the colours counted up to here stay.
    if (rc == VYXP_ERR_END) break;
    if (rc < 0) return rc;
    for (int32_t x = 0; x < sw; ++x) {
      const uint8_t* c = &line[3 * static_cast<size_t>(x) * step];
      const int32_t bin = binOf(c[0], c[1], c[2]);
      ++p.counts[bin];
      for (int32_t k = 0; k < 3; ++k) p.sums[3 * bin + k] += c[k];
    }
  }
  p.ready = false;
  return 0;
}

}  // namespace pagemem
