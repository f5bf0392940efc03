// The runtime operations setdialogs uses, bound by ordinal from the dispatch
// runtime `rtdispatch`, the localisation runtime `rtlocale` and page memory
// `rtpagemem` when first needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "win32/types.h"

namespace setdialogs {

struct Runtime {
  // rtdispatch
  void* (*alloc)(size_t bytes, uint32_t flags);                                       // 2
  int32_t (*release)(void* block);                                                    // 4
  int32_t (*textToLong)(const char* text);                                            // 22
  uint32_t (*textToULong)(const char* text);                                          // 112
  int32_t (*hexToNumber)(const char* text);                                           // 52
  // rtlocale
  uint16_t (*language)();                                                             // 61
  intptr_t (*lookup)(const char* text, int32_t* size);                                // 64
  int32_t (*copy)(char* buffer, intptr_t handle, int32_t size);                       // 67
  int32_t (*localiseDialog)(intptr_t window);                                         // 68
  int32_t (*loadString)(HMODULE module, int32_t number, char* buffer, int32_t size);   // 74
  // rtpagemem: the settings of the pages
  int32_t (*set)(int32_t object, int32_t tag, int32_t page, int32_t single, int32_t value);   // 22
  int32_t (*get)(int32_t object, int32_t tag, int32_t page, int32_t* value);                  // 23
  int32_t (*copySettings)(int32_t to, int32_t, int32_t from, int32_t, int32_t);               // 25
  int32_t (*rational)(int32_t numerator, int32_t denominator, int32_t exact);                 // 113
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
