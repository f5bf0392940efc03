// A patch sorting rule as its six tags hold it, stored through the rule
// index tag: the sorting tests set up their rules with it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "drvcore/driver.h"

struct PatchRuleTags {
  int32_t type, deleteImage, destination, sheets, number, sheetsDestination;
  bool operator==(const PatchRuleTags&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const PatchRuleTags& r) {
  return out << "{" << r.type << "," << r.deleteImage << "," << r.destination << "," << r.sheets << "," << r.number
             << "," << r.sheetsDestination << "}";
}

// Selects rule index (slot) i and writes the rule's six tags there.
inline void StorePatchRule(SDK_DRIVERC& d, int32_t i, const PatchRuleTags& r) {
  d.m_SortingPatchRulesIndex = i;
  ASSERT_EQ(d.m_SortingPatchRulesIndex.GetValue(), i);
  d.m_SortingPatchType = r.type;
  d.m_SortingDeletePatchImage = r.deleteImage;
  d.m_SortingPatchDestination = r.destination;
  d.m_SortingPatchSheets = r.sheets;
  d.m_SortingPatchSheetsNumber = r.number;
  d.m_SortingPatchSheetsDestination = r.sheetsDestination;
  ASSERT_EQ(d.m_SortingPatchType.GetValue(), r.type);
}
