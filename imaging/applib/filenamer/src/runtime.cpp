#include "runtime.h"

#include <vector>

#include "applib/rtops.h"
#include "win32/module.h"

namespace filenamer {
namespace {

namespace rt = applib::rt;

bool bindAll(Runtime& r) {
  applib::Binder b;
  applib::bindTagSets(b, r);
  b.bind<rt::TagsItemCount>(r.itemCount)
      .bind<rt::TagsItemRead>(r.itemRead)
      .bind<rt::TagsItemGetLong>(r.itemGetLong)
      .bind<rt::TagsItemSetCount>(r.itemSetCount)
      .bind<rt::TagsItemWrite>(r.itemWrite)
      .bind<rt::TagsItemSetLong>(r.itemSetLong);
  applib::bindBlocks(b, r);
  b.bind<rt::DispatchCreateDirectory>(r.createDirectory)
      .bind<rt::DispatchFindFirst>(r.findFirst)
      .bind<rt::DispatchFindEnd>(r.findEnd);
  applib::bindLocalised(b, r);
  b.bind<rt::LocaleDialogBox>(r.dialogBox).bind<rt::LocaleVersionText>(r.versionText);
  return b.ok();
}

}  // namespace

const Runtime* runtime() { return applib::bindOnce(bindAll); }

std::string localised(const char* text) { return applib::localised(runtime(), text); }

}  // namespace filenamer
