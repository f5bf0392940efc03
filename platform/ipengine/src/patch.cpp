// Patch codes (platform/patchcode), read from the page rendered to gray.
//
// Each line of the page is cut into black runs (gray below 128). Four runs
// whose left edges are evenly spaced (each step within a fifth of their
// mean, the pitch), each of them narrow (a quarter of the pitch) or wide (a
// half), with at least a pitch of white before and after, are a patch
// line of the pattern they spell. A patch is found where the same pattern
// starts at the same place on lines that run on for at least half the bars'
// length (two pitches). The reading does not depend on the resolution; the
// patch must stand upright.
#include <algorithm>
#include <cstdlib>

#include "engine.h"
#include "patchcode/patchcode.h"

namespace ipengine {
namespace {

struct Run {
  int32_t start, end;
};

struct Candidate {
  int32_t x, pitch;
  char type;
  int32_t first, last;
};

constexpr uint8_t kBlack = 128;
constexpr int32_t kLeastPitch = 8;  // pixels: finer patterns are noise

char classify(const std::vector<Run>& runs, size_t i) {
  const int32_t span = runs[i + 3].start - runs[i].start;
  const double pitch = span / 3.0;
  if (pitch < kLeastPitch) return 0;
  for (size_t k = 0; k < 3; ++k) {
    const double step = runs[i + k + 1].start - runs[i + k].start;
    if (std::abs(step - pitch) > pitch / 5) return 0;
  }
  const int32_t before = i == 0 ? runs[i].start + 1 : runs[i].start - runs[i - 1].end;
  const bool last = i + 4 == runs.size();
  const int32_t after = last ? INT32_MAX : runs[i + 4].start - runs[i + 3].end;
  if (before < pitch || after < pitch) return 0;
  char bars[patchcode::kBars + 1] = {};
  const double narrow = static_cast<double>(patchcode::kNarrow) / patchcode::kPitch;
  const double wide = static_cast<double>(patchcode::kWide) / patchcode::kPitch;
  for (size_t k = 0; k < patchcode::kBars; ++k) {
    const double share = (runs[i + k].end - runs[i + k].start) / pitch;
    if (share < narrow / 2 || share > (wide + 1) / 2 - 0.1) return 0;
    bars[k] = share < (narrow + wide) / 2 ? 'N' : 'W';
  }
  for (const patchcode::Pattern& p : patchcode::kPatterns)
    if (std::equal(bars, bars + patchcode::kBars, p.bars)) return p.type;
  return 0;
}

}  // namespace

void readPatches(const GrayImage& image, const OperationData& op, std::vector<Finding>& out) {
  std::string types = optionValue(op, "Types");
  std::vector<Candidate> open, found;
  std::vector<Run> runs;
  auto close = [&](const Candidate& c) {
    if (c.last - c.first + 1 >= 2 * c.pitch) found.push_back(c);
  };
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.row(y);
    runs.clear();
    for (int32_t x = 0; x < image.width;) {
      if (row[x] >= kBlack) {
        ++x;
        continue;
      }
      const int32_t start = x;
      while (x < image.width && row[x] < kBlack) ++x;
      runs.push_back({start, x});
    }
    for (size_t i = 0; i + patchcode::kBars <= runs.size(); ++i) {
      const char type = classify(runs, i);
      if (!type || (!types.empty() && types.find(type) == std::string::npos)) continue;
      const int32_t pitch = (runs[i + 3].start - runs[i].start) / 3;
      const int32_t slack = std::max(2, pitch / 10);
      auto it = std::find_if(open.begin(), open.end(), [&](const Candidate& c) {
        return c.type == type && std::abs(c.x - runs[i].start) <= slack && c.last >= y - 2;
      });
      if (it != open.end()) it->last = y;
      else open.push_back({runs[i].start, pitch, type, y, y});
    }
    // Candidates whose lines stopped are done.
    for (auto it = open.begin(); it != open.end();) {
      if (it->last < y - 2) {
        close(*it);
        it = open.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const Candidate& c : open) close(c);
  std::stable_sort(found.begin(), found.end(),
                   [](const Candidate& a, const Candidate& b) { return a.first != b.first ? a.first < b.first : a.x < b.x; });
  for (const Candidate& c : found) {
    Finding f;
    f.text = std::u16string(1, static_cast<char16_t>(c.type));
    f.x = c.x;
    f.y = c.first;
    f.width = 4 * c.pitch;
    f.length = c.last - c.first + 1;
    out.push_back(std::move(f));
  }
}

}  // namespace ipengine
