// Tables that turn a tag value into the keyword a scanner setting takes.
#pragma once

#include <cstddef>
#include <cstdint>

struct KeywordC {
  int32_t value;
  uint32_t keyword;
};

// The keyword of the value, or 0 for a value the table lacks (the caller
// then leaves its field as it is).
template <size_t N>
uint32_t KeywordOf(const KeywordC (&table)[N], int32_t value) {
  for (const KeywordC& k : table)
    if (k.value == value) return k.keyword;
  return 0;
}
