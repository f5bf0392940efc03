// The runtime operations batchscan uses, bound by ordinal from the dispatch
// runtime `rtdispatch` and the localisation runtime `rtlocale` when first
// needed, and the library's string loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "applib/rtops.h"
#include "win32/types.h"

namespace batchscan {

// The operations batchscan binds besides its groups, by their names in the
// runtime's tables, and the fields they are bound into.
#define BATCHSCAN_OPERATIONS(X)     \
  X(DispatchNumberText, numberText) \
  X(DispatchErrorText, errorText)   \
  X(LocaleDialogBox, dialogBox)     \
  X(LocaleVersionText, versionText)

struct Runtime : applib::Blocks, applib::Localised {
  APPLIB_OWN_OPERATIONS(BATCHSCAN_OPERATIONS)
};

// The bound operations, or null when a runtime library or an ordinal is
// missing.
const Runtime* runtime();
HMODULE ownModule();

// The localised form of a text; the text itself when it has none.
std::string localised(const char* text);
// String `number` of this library in localised form, cut to size - 1 bytes;
// when it cannot be loaded, the localised "Vyxsl: Failed to load string %d
// from resource." with the number.
std::string loadString(int number, int size);
// The same formatted with up to two numbers ("%d").
std::string formatString(int number, int size, int32_t a, int32_t b = 0);
// A number as decimal text through the runtime (rtdispatch 111).
std::string numberText(int32_t value);

}  // namespace batchscan
