// Patch codes: the sheets that the simulated scanner prints and the engine
// reads. One table, used by both.
//
// A patch code is four upright bars side by side, each 1 inch long, their
// left edges 1/4 inch apart; each bar is narrow (1/16 inch) or wide
// (1/8 inch). The type is read from the bars left to right on the upright
// page ('N' narrow, 'W' wide):
//
//   type  bars
//   1     W N N N
//   2     W W W W   (the simulated scanner's patch sheets)
//   3     W N W N
//   4     N W N W
//   6     W W N N
//   T     N N W W   (transfer)
//
// A reader tells the two widths apart by their share of the pitch (1/4 and
// 1/2 of it), so the reading does not depend on the resolution. Lengths are
// in 1/1200 inch.
#pragma once

#include <cstdint>

namespace patchcode {

inline constexpr int32_t kPitch = 300;      // left edge to left edge of two bars
inline constexpr int32_t kNarrow = 75;      // a narrow bar's width
inline constexpr int32_t kWide = 150;       // a wide bar's width
inline constexpr int32_t kLength = 1200;    // every bar's length
inline constexpr int32_t kBars = 4;
inline constexpr int32_t kWidth = kBars * kPitch;  // the patch's extent across the bars

struct Pattern {
  char type;
  char bars[kBars + 1];  // 'N' or 'W' for each bar, left to right
};

inline constexpr Pattern kPatterns[] = {
    {'1', "WNNN"}, {'2', "WWWW"}, {'3', "WNWN"}, {'4', "NWNW"}, {'6', "WWNN"}, {'T', "NNWW"},
};

// The pattern of a type, or null.
inline const Pattern* patternOf(char type) {
  for (const Pattern& p : kPatterns)
    if (p.type == type) return &p;
  return nullptr;
}

// Whether the point (x, y), relative to the patch's top left corner, is ink
// of the patch of the pattern.
inline bool ink(const Pattern& p, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= kWidth || y >= kLength) return false;
  const int32_t bar = x / kPitch;
  return x % kPitch < (p.bars[bar] == 'W' ? kWide : kNarrow);
}

}  // namespace patchcode
