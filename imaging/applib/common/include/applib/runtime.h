// What the application-side libraries share of the runtime: each binds the
// operations it uses by ordinal, and shows every text in its localised form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/module.h"
#include "win32/resource.h"

namespace applib {

// Binds one ordinal of a loaded library into a function pointer; false when
// it is missing.
template <typename F>
bool bindOrdinal(HMODULE module, int ordinal, F& to) {
  FARPROC proc = module ? GetProcAddress(module, MAKEINTRESOURCEA(ordinal)) : nullptr;
  to = reinterpret_cast<F>(proc);
  return proc != nullptr;
}

// A module's record of bound operations, bound once by `bind` on first use
// and kept for the life of the process; null when `bind` found one missing.
template <typename Runtime>
const Runtime* bindOnce(bool (*bind)(Runtime&)) {
  static Runtime bound{};
  static const bool ok = bind(bound);
  return ok ? &bound : nullptr;
}

using LoadStringProc = int32_t (*)(HMODULE module, int32_t number, char* buffer, int32_t size);  // rtlocale 74

// String `number` of a module in localised form (rtlocale 74), cut to
// size - 1 bytes; false when the module has no such string.
inline bool loadModuleString(LoadStringProc load, HMODULE module, int number, int size, std::string& out) {
  if (!load || size <= 0) return false;
  std::vector<char> buffer(static_cast<size_t>(size), '\0');
  if (load(module, number, buffer.data(), size) < 0) return false;
  out = buffer.data();
  return true;
}

using LookupProc = intptr_t (*)(const char* text, int32_t* size);   // rtlocale 64
using CopyProc = int32_t (*)(char* buffer, intptr_t handle, int32_t size);  // rtlocale 67

// The localised form of a text through rtlocale 64 and 67; the text itself
// when it has none (or the operations are missing).
inline std::string localisedText(LookupProc lookup, CopyProc copy, const char* text) {
  if (!text) return {};
  if (!lookup || !copy) return text;
  int32_t size = 0;
  const intptr_t handle = lookup(text, &size);
  if (!handle || size <= 0) return text;
  std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
  if (copy(buffer.data(), handle, size) < 0) return text;
  return buffer.data();
}

}  // namespace applib
