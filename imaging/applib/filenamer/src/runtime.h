// The runtime operations filenamer uses, bound by ordinal from the tag
// library `rttags`, the dispatch runtime `rtdispatch` and the localisation
// runtime `rtlocale` when first needed (they stay bound for the life of the
// process).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "applib/rtops.h"
#include "qorb/rtdispatch.h"
#include "qorb/rttags.h"
#include "win32/types.h"

namespace filenamer {

// The operations filenamer binds besides its groups, by their names in the
// runtime's tables, and the fields they are bound into.
#define FILENAMER_OPERATIONS(X)               \
  X(TagsItemCount, itemCount)                 \
  X(TagsItemRead, itemRead)                   \
  X(TagsItemGetLong, itemGetLong)             \
  X(TagsItemSetCount, itemSetCount)           \
  X(TagsItemWrite, itemWrite)                 \
  X(TagsItemSetLong, itemSetLong)             \
  X(DispatchCreateDirectory, createDirectory) \
  X(DispatchFindFirst, findFirst)             \
  X(DispatchFindEnd, findEnd)                 \
  X(LocaleDialogBox, dialogBox)               \
  X(LocaleVersionText, versionText)

struct Runtime : applib::TagSets, applib::Blocks, applib::Localised {
  APPLIB_OWN_OPERATIONS(FILENAMER_OPERATIONS)
};

// The bound operations, or null when a runtime library or one of its
// ordinals is missing.
const Runtime* runtime();

// The localised form of a text (rtlocale 64 and 67); the text itself when it
// has none.
std::string localised(const char* text);

}  // namespace filenamer
