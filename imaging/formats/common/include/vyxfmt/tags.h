// Page tags made and read by the format libraries: items found or created in
// a set, their values written and read as numbers, and the changed marks.
// Each function throws vyxfmt::VyxException on failure.
#pragma once

#include <cstdint>
#include <vector>

#include "qorb/rttags.h"

namespace vyxfmt {

// The item of `tag` in the set, created with `type` when the set has none.
VyxtItem* PutItem(VyxtTagSet* set, int32_t tag, int32_t type);
// A new item of `tag` with `type` and the tag library's creation flags, in
// place of any item of that tag the set holds.
VyxtItem* NewItem(VyxtTagSet* set, int32_t tag, int32_t type, uint32_t flags);
// Replaces the item's values by `values` (integers; for a rational type each
// value over 1).
void PutValues(VyxtTagSet* set, int32_t tag, int32_t type, const std::vector<uint32_t>& values);
void PutValue(VyxtTagSet* set, int32_t tag, int32_t type, uint32_t value);
// A rational value numerator / denominator.
void PutRational(VyxtTagSet* set, int32_t tag, uint32_t numerator, uint32_t denominator);
// The first value as an integer (a rational divided out), or `fallback` when
// the set has no such value.
int64_t TagNumber(VyxtTagSet* set, int32_t tag, int64_t fallback);
// A rational tag's numerator and denominator (an integer tag over 1); false
// when the set has no such value.
bool TagRational(VyxtTagSet* set, int32_t tag, uint32_t* numerator, uint32_t* denominator);
// Every value of an integer tag (empty when the set has none).
std::vector<uint32_t> TagNumbers(VyxtTagSet* set, int32_t tag);
// Clears the changed mark of every item.
void ClearChanged(VyxtTagSet* set);
// The items of a set as bytes (tag, type, count, values): two snapshots
// differ when a tag was added, removed or given other values.
std::vector<uint8_t> TagSnapshot(VyxtTagSet* set);

}  // namespace vyxfmt
