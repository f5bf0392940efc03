// Sample data of the deflate codec's tests and benchmark: deterministic
// text, scan-page and program-like binary bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace zipsamples {

// Words of a scanning vocabulary in random order.
inline std::vector<uint8_t> textData(size_t n) {
  static const char* words[] = {"scanner ", "page ", "image ", "the ", "zone ", "driver ", "filter ", "of ",
                                "compression\n", "data ", "and ", "run ", "length "};
  std::mt19937 gen(7);
  std::vector<uint8_t> out;
  while (out.size() < n) {
    const char* w = words[gen() % 13];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(n);
  return out;
}

// Scanner-like data: 8-bit gray lines of a page with text strokes and noise.
inline std::vector<uint8_t> scanPageData(size_t n) {
  std::mt19937 gen(1);
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < b.size(); ++i) {
    const bool ink = (i % 1700) / 9 % 7 == 0 && gen() % 4 != 0;
    b[i] = static_cast<uint8_t>(ink ? 20 + gen() % 30 : 235 + gen() % 8);
  }
  return b;
}

// Program-like binary data: records of little-endian words, small counters,
// repeated opcodes and zero padding.
inline std::vector<uint8_t> binaryData(size_t n) {
  std::mt19937 gen(3);
  std::vector<uint8_t> b;
  uint32_t counter = 0;
  while (b.size() < n) {
    const uint32_t kind = gen() % 4;
    if (kind == 0) {
      for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(counter >> (8 * k)));
      counter += 1 + gen() % 16;
    } else if (kind == 1) {
      static const uint8_t ops[][3] = {{0x48, 0x8B, 0x45}, {0xE8, 0x00, 0x00}, {0x0F, 0x1F, 0x44}, {0xC3, 0x90, 0x90}};
      const auto& op = ops[gen() % 4];
      b.insert(b.end(), op, op + 3);
      b.push_back(static_cast<uint8_t>(gen()));
    } else if (kind == 2) {
      b.insert(b.end(), gen() % 24, 0);
    } else {
      b.push_back(static_cast<uint8_t>(gen()));
    }
  }
  b.resize(n);
  return b;
}

}  // namespace zipsamples
