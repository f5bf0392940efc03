// Comparing pages byte by byte.
#include <cstdlib>

#include "vyxtest/oracles.h"

namespace oracle {

// Compares two byte arrays place by place, for the largest gap or the number of differing bytes;
// unequal sizes return before the loop, and two empty arrays give 0.
int MaxDifference(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return 256;
  int most = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int d = std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    if (d > most) most = d;
  }
  return most;
}

size_t CountDifferences(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return a.size() > b.size() ? a.size() : b.size();
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

}  // namespace oracle
