#include "runtime.h"


#include "applib/runtime.h"
#include "win32/module.h"

namespace filedialogs {
namespace {

using applib::bindOrdinal;

bool bindAll(Runtime& r) {
  HMODULE tags = LoadLibraryA("rttags");
  HMODULE dispatch = LoadLibraryA("rtdispatch");
  HMODULE locale = LoadLibraryA("rtlocale");
  bool ok = tags && dispatch && locale;
  ok &= bindOrdinal(tags, 2, r.itemCreate);
  ok &= bindOrdinal(tags, 3, r.itemDestroy);
  ok &= bindOrdinal(tags, 132, r.itemSetAddress);
  ok &= bindOrdinal(tags, 133, r.itemGetAddress);
  ok &= bindOrdinal(tags, 18, r.setCreate);
  ok &= bindOrdinal(tags, 19, r.setFree);
  ok &= bindOrdinal(tags, 20, r.setFind);
  ok &= bindOrdinal(tags, 21, r.setAdd);
  ok &= bindOrdinal(tags, 22, r.setRemove);
  ok &= bindOrdinal(tags, 23, r.setCount);
  ok &= bindOrdinal(tags, 28, r.libraryCount);
  ok &= bindOrdinal(tags, 71, r.kindCount);
  ok &= bindOrdinal(tags, 72, r.kindEntry);
  ok &= bindOrdinal(dispatch, 2, r.alloc);
  ok &= bindOrdinal(dispatch, 4, r.release);
  ok &= bindOrdinal(dispatch, 6, r.reAlloc);
  ok &= bindOrdinal(locale, 64, r.lookup);
  ok &= bindOrdinal(locale, 67, r.copy);
  ok &= bindOrdinal(locale, 68, r.localiseDialog);
  ok &= bindOrdinal(locale, 74, r.loadString);
  return ok;
}

bool bindNamer(Namer& n) {
  HMODULE module = LoadLibraryA("filenamer");
  bool ok = module != nullptr;
  ok &= bindOrdinal(module, 4, n.setAsciiTag);
  ok &= bindOrdinal(module, 5, n.getAsciiTag);
  ok &= bindOrdinal(module, 12, n.schemaDialog);
  ok &= bindOrdinal(module, 14, n.init);
  ok &= bindOrdinal(module, 15, n.done);
  return ok;
}

}  // namespace

const Runtime* runtime() { return applib::bindOnce(bindAll); }

const Namer* namer() { return applib::bindOnce(bindNamer); }

HMODULE ownModule() { return win32::moduleFromAddress(reinterpret_cast<const void*>(&ownModule)); }

std::string localised(const char* text) {
  const Runtime* rt = runtime();
  return applib::localisedText(rt ? rt->lookup : nullptr, rt ? rt->copy : nullptr, text);
}

std::string libraryString(int number, int size, const char* fallback) {
  const Runtime* rt = runtime();
  std::string text;
  if (!rt || !applib::loadModuleString(rt->loadString, ownModule(), number, size, text)) return fallback;
  return text;
}

}  // namespace filedialogs
