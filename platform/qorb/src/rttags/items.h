// Inside the tag library: copying an item's value between sets.
#pragma once

#include "qorb/rttags.h"

namespace qorb {
// Makes `to` hold the type, count, data, address and wide mark of `from`.
int32_t copyItemValue(VyxtItem* to, const VyxtItem* from);
// Copies every item of `from` into `to`: an item `to` holds already takes the
// value, any other is added with the same tag, type and flags.
int32_t copySetValues(VyxtTagSet* to, VyxtTagSet* from);
}  // namespace qorb
