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
