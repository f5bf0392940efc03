// The runtime operations filedialogs uses, bound by ordinal from the tag
// library `rttags`, the dispatch runtime `rtdispatch` and the localisation
// runtime `rtlocale` when first needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qorb/rttags.h"
#include "win32/types.h"

#ifndef VYX_HWND_DEFINED
#define VYX_HWND_DEFINED
typedef struct HWND__* HWND;
#endif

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
  // rttags: the file-format manager
  int32_t (*libraryCount)(int32_t list, int32_t* count);                               // 28
  int32_t (*kindCount)(const VyxtQuery* query, int32_t kind, int16_t* count);          // 71
  int32_t (*kindEntry)(const VyxtQuery* query, int32_t kind, int32_t index, char* text, int32_t* value);  // 72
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
