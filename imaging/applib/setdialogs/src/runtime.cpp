#include "runtime.h"

#include "applib/rtops.h"
#include "win32/module.h"

namespace setdialogs {
namespace {

namespace rt = applib::rt;

bool bindAll(Runtime& r) {
  applib::Binder b;
  applib::bindBlocks(b, r);
  applib::bindLocalised(b, r);
  b.bind<rt::DispatchTextToLong>(r.textToLong)
      .bind<rt::DispatchTextToULong>(r.textToULong)
      .bind<rt::DispatchHexToNumber>(r.hexToNumber)
      .bind<rt::LocaleLanguage>(r.language)
      .bind<rt::PagesViewSet>(r.set)
      .bind<rt::PagesViewGet>(r.get)
      .bind<rt::PagesViewCopy>(r.copySettings)
      .bind<rt::PagesRational>(r.rational);
  return b.ok();
}

}  // namespace

const Runtime* runtime() { return applib::bindOnce(bindAll); }

HMODULE ownModule() { return win32::moduleFromAddress(reinterpret_cast<const void*>(&ownModule)); }

std::string localised(const char* text) { return applib::localised(runtime(), text); }

std::string libraryString(int number) {
  const Runtime* rt = runtime();
  std::string text;
  if (!rt || !applib::loadModuleString(rt->loadString, ownModule(), number, 256, text)) return "";
  return text;
}

}  // namespace setdialogs
