/*
 * Maps each byte through a 256-entry table built at compile time, so that 0x01 becomes 0x80 and
 * 0x03 becomes 0xC0.
 */
#include "bitorder.h"

#include <array>

namespace {

constexpr std::array<uint8_t, 256> makeTable() {
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (v & (1 << b)) r |= 0x80 >> b;
    t[v] = static_cast<uint8_t>(r);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kReversed = makeTable();

}  // namespace

void ReverseBitOrder(const uint8_t* from, uint8_t* to, size_t n) {
  for (size_t i = 0; i < n; ++i) to[i] = kReversed[from[i]];
}
