// The runtime operations setdialogs uses, bound by ordinal from the dispatch
// runtime `rtdispatch`, the localisation runtime `rtlocale` and page memory
// `rtpagemem` when first needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "applib/rtops.h"
#include "win32/types.h"

namespace setdialogs {

// The operations setdialogs binds besides its groups, by their names in the
// runtime's tables, and the fields they are bound into.
#define SETDIALOGS_OPERATIONS(X)      \
  X(DispatchTextToLong, textToLong)   \
  X(DispatchTextToULong, textToULong) \
  X(DispatchHexToNumber, hexToNumber) \
  X(LocaleLanguage, language)         \
  X(PagesViewSet, set)                \
  X(PagesViewGet, get)                \
  X(PagesViewCopy, copySettings)      \
  X(PagesRational, rational)

struct Runtime : applib::Blocks, applib::Localised {
  APPLIB_OWN_OPERATIONS(SETDIALOGS_OPERATIONS)
};

// The bound operations, or null when a runtime library or an ordinal is
// missing.
const Runtime* runtime();

// The localised form of a text; the text itself when it has none.
std::string localised(const char* text);
// String `number` of this library in localised form.
std::string libraryString(int number);
HMODULE ownModule();

}  // namespace setdialogs
