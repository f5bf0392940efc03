// The runtime operations filenamer uses, bound by ordinal from the tag
// library `rttags`, the dispatch runtime `rtdispatch` and the localisation
// runtime `rtlocale` when first needed (they stay bound for the life of the
// process).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qorb/rtdispatch.h"
#include "qorb/rttags.h"
#include "win32/types.h"

namespace filenamer {

struct Runtime {
  // rttags
  VyxtItem* (*itemCreate)(int32_t tag, int32_t type, uint32_t flags);                        // 2
  int32_t (*itemDestroy)(VyxtItem* item);                                                    // 3
  int32_t (*itemCount)(VyxtItem* item);                                                      // 11
  int32_t (*itemRead)(VyxtItem* item, int32_t first, int32_t type, int32_t count, void* buf);  // 12
  int32_t (*itemGetLong)(VyxtItem* item, int32_t* value);                                    // 13
  int32_t (*itemSetCount)(VyxtItem* item, int32_t count);                                    // 15
  int32_t (*itemWrite)(VyxtItem* item, int32_t first, int32_t type, int32_t count, const void* data);  // 16
  int32_t (*itemSetLong)(VyxtItem* item, int32_t value);                                     // 17
  int32_t (*itemSetAddress)(VyxtItem* item, intptr_t value);                                 // 132
  int32_t (*itemGetAddress)(VyxtItem* item, intptr_t* value);                                // 133
  int32_t (*setCreate)(VyxtTagSet** set);                                                    // 18
  int32_t (*setFree)(VyxtTagSet* set);                                                       // 19
  VyxtItem* (*setFind)(VyxtTagSet* set, int32_t tag);                                        // 20
  int32_t (*setAdd)(VyxtTagSet* set, VyxtItem* item);                                        // 21
  int32_t (*setRemove)(VyxtTagSet* set, int32_t tag);                                        // 22
  // rtdispatch
  void* (*alloc)(size_t bytes, uint32_t flags);                                              // 2
  int32_t (*release)(void* block);                                                           // 4
  int32_t (*createDirectory)(const char* path, intptr_t reserved);                           // 75
  int32_t (*findFirst)(const char* path, uint32_t mask, VyxFindRecord* record);              // 77
  int32_t (*findEnd)(VyxFindRecord* record);                                                 // 127
  // rtlocale
  intptr_t (*lookup)(const char* text, int32_t* size);                                       // 64
  int32_t (*copy)(char* buffer, intptr_t handle, int32_t size);                              // 67
  int32_t (*localiseDialog)(intptr_t window);                                                // 68
  intptr_t (*dialogBox)(HMODULE module, const char* name, intptr_t parent, intptr_t proc, intptr_t param);  // 21
  int32_t (*loadString)(HMODULE module, int32_t number, char* buffer, int32_t size);          // 74
  int32_t (*versionText)(HMODULE module, int32_t number, char* buffer, int32_t size);         // 20
};

// The bound operations, or null when a runtime library or one of its
// ordinals is missing.
const Runtime* runtime();

// The localised form of a text (rtlocale 64 and 67); the text itself when it
// has none.
std::string localised(const char* text);

}  // namespace filenamer
