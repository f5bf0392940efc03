/*
 * Binds the runtime operations and builds on them the localised texts and the library's numbered
 * strings, which come back empty when they cannot be loaded.
 */
#include "runtime.h"

#include "applib/rtops.h"
#include "win32/module.h"

namespace setdialogs {
const Runtime* runtime() { return applib::bindRuntime<Runtime>(); }

// Looking up the function's own address yields the library's module, not the program's.
HMODULE ownModule() { return win32::moduleFromAddress(reinterpret_cast<const void*>(&ownModule)); }

std::string localised(const char* text) { return applib::localised(runtime(), text); }

std::string libraryString(int number) {
  const Runtime* rt = runtime();
  std::string text;
  if (!rt || !applib::loadModuleString(rt->loadString, ownModule(), number, 256, text)) return "";
  return text;
}

}  // namespace setdialogs
