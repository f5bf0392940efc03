#include "runtime.h"

#include <vector>

#include "applib/runtime.h"
#include "win32/module.h"

namespace filenamer {
namespace {

// Binds one ordinal of a loaded library into a function pointer; false
// when it is missing.
using applib::bindOrdinal;

bool bindAll(Runtime& r) {
  HMODULE tags = LoadLibraryA("rttags");
  HMODULE dispatch = LoadLibraryA("rtdispatch");
  HMODULE locale = LoadLibraryA("rtlocale");
  bool ok = tags && dispatch && locale;
  ok &= bindOrdinal(tags, 2, r.itemCreate);
  ok &= bindOrdinal(tags, 3, r.itemDestroy);
  ok &= bindOrdinal(tags, 11, r.itemCount);
  ok &= bindOrdinal(tags, 12, r.itemRead);
  ok &= bindOrdinal(tags, 13, r.itemGetLong);
  ok &= bindOrdinal(tags, 15, r.itemSetCount);
  ok &= bindOrdinal(tags, 16, r.itemWrite);
  ok &= bindOrdinal(tags, 17, r.itemSetLong);
  ok &= bindOrdinal(tags, 132, r.itemSetAddress);
  ok &= bindOrdinal(tags, 133, r.itemGetAddress);
  ok &= bindOrdinal(tags, 18, r.setCreate);
  ok &= bindOrdinal(tags, 19, r.setFree);
  ok &= bindOrdinal(tags, 20, r.setFind);
  ok &= bindOrdinal(tags, 21, r.setAdd);
  ok &= bindOrdinal(tags, 22, r.setRemove);
  ok &= bindOrdinal(dispatch, 2, r.alloc);
  ok &= bindOrdinal(dispatch, 4, r.release);
  ok &= bindOrdinal(dispatch, 75, r.createDirectory);
  ok &= bindOrdinal(dispatch, 77, r.findFirst);
  ok &= bindOrdinal(dispatch, 127, r.findEnd);
  ok &= bindOrdinal(locale, 64, r.lookup);
  ok &= bindOrdinal(locale, 67, r.copy);
  ok &= bindOrdinal(locale, 68, r.localiseDialog);
  ok &= bindOrdinal(locale, 21, r.dialogBox);
  ok &= bindOrdinal(locale, 74, r.loadString);
  ok &= bindOrdinal(locale, 20, r.versionText);
  return ok;
}

}  // namespace

const Runtime* runtime() { return applib::bindOnce(bindAll); }

std::string localised(const char* text) {
  const Runtime* rt = runtime();
  return applib::localisedText(rt ? rt->lookup : nullptr, rt ? rt->copy : nullptr, text);
}

}  // namespace filenamer
