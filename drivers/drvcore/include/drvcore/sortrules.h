// The rule records of the sorting pages. While a page is open each rule
// lives as the item data (LVIF_PARAM) of one row of the page's list view;
// the row owns its record.
#pragma once

#include <cstdint>

// A size rule: lengths in 1/1200 inch; destination 0 lower tray, 1 upper
// tray, 2 rear exit. A new rule is all zero.
struct SizeRule {
  virtual ~SizeRule() = default;
  // 1 less than, 2 between, 3 greater than (0 or another value: none).
  int32_t operation = 0;
  // The threshold of less than and greater than, the lower bound of between.
  int32_t length1 = 0;
  // The upper bound of between; the other operations do not read it.
  int32_t length2 = 0;
  int32_t destination = 0;
};
