// The runtime operations filedialogs uses, bound by ordinal from the tag
// library `rttags`, the dispatch runtime `rtdispatch` and the localisation
// runtime `rtlocale` when first needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "applib/rtops.h"
#include "qorb/rttags.h"
#include "win32/types.h"

#ifndef VYX_HWND_DEFINED
#define VYX_HWND_DEFINED
typedef struct HWND__* HWND;
#endif

namespace filedialogs {

// The operations filedialogs binds besides its groups, by their names in the
// runtime's tables, and the fields they are bound into.
#define FILEDIALOGS_OPERATIONS(X)       \
  X(TagsSetCount, setCount)             \
  X(TagsListLibraryCount, libraryCount) \
  X(TagsKindCount, kindCount)           \
  X(TagsKindEntry, kindEntry)           \
  X(DispatchReAlloc2, reAlloc)

struct Runtime : applib::TagSets, applib::Blocks, applib::Localised {
  APPLIB_OWN_OPERATIONS(FILEDIALOGS_OPERATIONS)
};

// The bound operations, or null when a runtime library or an ordinal is
// missing.
const Runtime* runtime();

// The five exports of `filenamer` that the save-document dialog uses to
// edit a naming schema, bound by ordinal when first needed.
struct Namer {
  int32_t (*setAsciiTag)(VyxtTagSet* ctx, int32_t tag, const char* text);              // 4
  int32_t (*getAsciiTag)(VyxtTagSet* ctx, int32_t tag, int32_t size, char* buffer);    // 5
  int32_t (*schemaDialog)(VyxtTagSet* ctx, HWND parent, const char* root, const char* iniFile, const char* section,
                          int32_t flags);                                              // 12
  int32_t (*init)(VyxtTagSet** ctx);                                                   // 14
  int32_t (*done)(VyxtTagSet* ctx);                                                    // 15
};
// The bound exports, or null when filenamer or one of them is missing.
const Namer* namer();

// The localised form of a text; the text itself when it has none.
std::string localised(const char* text);
// String `number` of this library in localised form, at most size - 1
// bytes; `fallback` when the library has no such string.
std::string libraryString(int number, int size, const char* fallback);
HMODULE ownModule();

}  // namespace filedialogs
