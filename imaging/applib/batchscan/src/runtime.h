// The runtime operations batchscan uses, bound by ordinal from the dispatch
// runtime `rtdispatch` and the localisation runtime `rtlocale` when first
// needed, and the library's string loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "win32/types.h"

namespace batchscan {

struct Runtime {
  // rtdispatch
  void* (*alloc)(size_t bytes, uint32_t flags);                                                     // 2
  int32_t (*release)(void* block);                                                                  // 4
  char* (*numberText)(char* buffer, int32_t value, int32_t minDigits);                              // 111
  int32_t (*errorText)(intptr_t window, const void* module, int32_t code, char* buffer, int32_t size);  // 28
  // rtlocale
  intptr_t (*lookup)(const char* text, int32_t* size);                                              // 64
  int32_t (*copy)(char* buffer, intptr_t handle, int32_t size);                                     // 67
  int32_t (*localiseDialog)(intptr_t window);                                                       // 68
  intptr_t (*dialogBox)(HMODULE module, const char* name, intptr_t parent, intptr_t proc, intptr_t param);  // 21
  int32_t (*loadString)(HMODULE module, int32_t number, char* buffer, int32_t size);                 // 74
  int32_t (*versionText)(HMODULE module, int32_t number, char* buffer, int32_t size);                // 20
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
