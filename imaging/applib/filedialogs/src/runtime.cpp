/*
 * Binds the outside functions the dialogs call and fetches their texts. Callers must test
 * runtime() and namer() for null before use.
 */
#include "runtime.h"

#include "applib/rtops.h"
#include "win32/module.h"

namespace filedialogs {
namespace {

bool bindNamer(Namer& n) {
  applib::Binder b;
  b.bind("filenamer", 4, n.setAsciiTag)
      .bind("filenamer", 5, n.getAsciiTag)
      .bind("filenamer", 12, n.schemaDialog)
      .bind("filenamer", 14, n.init)
      .bind("filenamer", 15, n.done);
  return b.ok();
}

}  // namespace

const Runtime* runtime() { return applib::bindRuntime<Runtime>(); }

const Namer* namer() { return applib::bindOnce(bindNamer); }

// The function's own address lies inside this module, which identifies the library rather than the
// program that loaded it.
HMODULE ownModule() { return win32::moduleFromAddress(reinterpret_cast<const void*>(&ownModule)); }

std::string localised(const char* text) { return applib::localised(runtime(), text); }

std::string libraryString(int number, int size, const char* fallback) {
  const Runtime* rt = runtime();
  std::string text;
  // A missing runtime also ends here, and the fallback is returned unlocalised.
  if (!rt || !applib::loadModuleString(rt->loadString, ownModule(), number, size, text)) return fallback;
  return text;
}

}  // namespace filedialogs
