// Reading a whole page of a document of the format manager, for the tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qorb/rttags.h"

// Page `number` of `doc`, read in pieces of `piece` bytes.
inline std::string ReadManagerPage(int32_t doc, int32_t number, size_t piece) {
  int32_t page = 0;
  EXPECT_EQ(VyxtPageOpen(doc, &page, number, 0), 0);
  std::string out;
  std::vector<char> buffer(piece);
  for (;;) {
    const int32_t n = VyxtPageRead(page, buffer.data(), static_cast<int32_t>(piece));
    EXPECT_GE(n, 0);
    if (n <= 0) break;
    out.append(buffer.data(), static_cast<size_t>(n));
  }
  EXPECT_EQ(VyxtPageClose(page), 0);
  return out;
}
