// Localised texts through the runtime's localisation library, bound when it
// is present; without it every text is used as written.
#include <cstring>

#include "qorb/rtlocale.h"
#include "sdklib/driverbase.h"
#include "sdklib/settings.h"
#include "win32/module.h"

namespace {

struct LocaleRuntime {
  decltype(&VyxlLocalise) localise = nullptr;
  decltype(&VyxlSelect) select = nullptr;
  LocaleRuntime() {
    if (HMODULE module = LoadLibraryA("rtlocale")) {
      localise = reinterpret_cast<decltype(localise)>(GetProcAddress(module, "VyxlLocalise"));
      select = reinterpret_cast<decltype(select)>(GetProcAddress(module, "VyxlSelect"));
    }
  }
};

const LocaleRuntime& Runtime() {
  static const LocaleRuntime runtime;
  return runtime;
}

// Nesting depth of the localisation scopes of this thread: only the outermost
// selects the driver module's localisation.
thread_local int scopeDepth = 0;

}  // namespace

void SDKLocalise(const char* text, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  if (!text) text = "";
  if (Runtime().localise)
    Runtime().localise(buffer, text, size);
  else
    SDKCopyString(buffer, text, size);
}

SDKLocaleScopeC::SDKLocaleScopeC(SDKDriverBaseC*) {
  if (scopeDepth++ == 0 && Runtime().select) {
    char name[260] = {};
    try {
      SDKGetModuleBaseName(name, sizeof name);
    } catch (...) {
      name[0] = 0;
    }
    if (name[0]) Runtime().select(name);
  }
}

SDKLocaleScopeC::~SDKLocaleScopeC() {
  if (--scopeDepth == 0 && Runtime().select) Runtime().select(nullptr);
}
