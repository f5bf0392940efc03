// The runtime operations filedialogs uses, bound by ordinal from the tag
// library `rttags`, the dispatch runtime `rtdispatch` and the localisation
// runtime `rtlocale` when first needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qorb/rttags.h"
#include "win32/types.h"

namespace filedialogs {

struct Runtime {
  // rttags
  VyxtItem* (*itemCreate)(int32_t tag, int32_t type, uint32_t flags);                  // 2
  int32_t (*itemDestroy)(VyxtItem* item);                                              // 3
  int32_t (*itemSetAddress)(VyxtItem* item, intptr_t value);                           // 132
  int32_t (*itemGetAddress)(VyxtItem* item, intptr_t* value);                          // 133
  int32_t (*setCreate)(VyxtTagSet** set);                                              // 18
  int32_t (*setFree)(VyxtTagSet* set);                                                 // 19
  VyxtItem* (*setFind)(VyxtTagSet* set, int32_t tag);                                  // 20
  int32_t (*setAdd)(VyxtTagSet* set, VyxtItem* item);                                  // 21
  int32_t (*setRemove)(VyxtTagSet* set, int32_t tag);                                  // 22
  int32_t (*setCount)(VyxtTagSet* set);                                                // 23
  // rtdispatch
  void* (*alloc)(size_t bytes, uint32_t flags);                                        // 2
  int32_t (*release)(void* block);                                                     // 4
  void* (*reAlloc)(void* block, size_t bytes, uint32_t flags);                         // 6
  // rtlocale
  intptr_t (*lookup)(const char* text, int32_t* size);                                 // 64
  int32_t (*copy)(char* buffer, intptr_t handle, int32_t size);                        // 67
  int32_t (*localiseDialog)(intptr_t window);                                          // 68
  int32_t (*loadString)(HMODULE module, int32_t number, char* buffer, int32_t size);    // 74
};

// The bound operations, or null when a runtime library or an ordinal is
// missing.
const Runtime* runtime();

// The localised form of a text; the text itself when it has none.
std::string localised(const char* text);
// String `number` of this library in localised form, at most size - 1
// bytes; `fallback` when the library has no such string.
std::string libraryString(int number, int size, const char* fallback);
HMODULE ownModule();

}  // namespace filedialogs
