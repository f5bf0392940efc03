#include "runtime.h"

#include "applib/runtime.h"
#include "win32/module.h"

namespace setdialogs {
namespace {

using applib::bindOrdinal;

bool bindAll(Runtime& r) {
  HMODULE dispatch = LoadLibraryA("rtdispatch");
  HMODULE locale = LoadLibraryA("rtlocale");
  HMODULE pages = LoadLibraryA("rtpagemem");
  bool ok = dispatch && locale && pages;
  ok &= bindOrdinal(dispatch, 2, r.alloc);
  ok &= bindOrdinal(dispatch, 4, r.release);
  ok &= bindOrdinal(dispatch, 22, r.textToLong);
  ok &= bindOrdinal(dispatch, 112, r.textToULong);
  ok &= bindOrdinal(dispatch, 52, r.hexToNumber);
  ok &= bindOrdinal(locale, 61, r.language);
  ok &= bindOrdinal(locale, 64, r.lookup);
  ok &= bindOrdinal(locale, 67, r.copy);
  ok &= bindOrdinal(locale, 68, r.localiseDialog);
  ok &= bindOrdinal(locale, 74, r.loadString);
  ok &= bindOrdinal(pages, 22, r.set);
  ok &= bindOrdinal(pages, 23, r.get);
  ok &= bindOrdinal(pages, 25, r.copySettings);
  ok &= bindOrdinal(pages, 113, r.rational);
  return ok;
}

}  // namespace

const Runtime* runtime() { return applib::bindOnce(bindAll); }

HMODULE ownModule() { return win32::moduleFromAddress(reinterpret_cast<const void*>(&ownModule)); }

std::string localised(const char* text) {
  const Runtime* rt = runtime();
  return applib::localisedText(rt ? rt->lookup : nullptr, rt ? rt->copy : nullptr, text);
}

std::string libraryString(int number) {
  const Runtime* rt = runtime();
  std::string text;
  if (!rt || !applib::loadModuleString(rt->loadString, ownModule(), number, 256, text)) return "";
  return text;
}

}  // namespace setdialogs
