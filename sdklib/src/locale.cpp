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
  decltype(&VyxlOpenFile) openFile = nullptr;
  decltype(&VyxlLocaliseDialog) localiseDialog = nullptr;
  LocaleRuntime() {
    if (HMODULE module = LoadLibraryA("rtlocale")) {
      localise = reinterpret_cast<decltype(localise)>(GetProcAddress(module, "VyxlLocalise"));
      select = reinterpret_cast<decltype(select)>(GetProcAddress(module, "VyxlSelect"));
      openFile = reinterpret_cast<decltype(openFile)>(GetProcAddress(module, "VyxlOpenFile"));
      localiseDialog = reinterpret_cast<decltype(localiseDialog)>(GetProcAddress(module, "VyxlLocaliseDialog"));
    }
  }
};

const LocaleRuntime& Runtime() {
  static const LocaleRuntime runtime;
  return runtime;
}

}  // namespace

void SDKLocalise(const char* text, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  if (!text) text = "";
  if (Runtime().localise)
    Runtime().localise(buffer, text, size);
  else
    SDKCopyString(buffer, text, size);
}

void SDKLocaliseDialog(HWND dialog) {
  if (Runtime().localiseDialog && dialog) Runtime().localiseDialog(static_cast<intptr_t>(reinterpret_cast<uintptr_t>(dialog)));
}

int32_t SDKOpenLocaleFile(const char* name) {
  if (!Runtime().openFile) return VYX_ERR_NOTFOUND;
  return Runtime().openFile(name ? name : "");
}

SDKLocaleScopeC::SDKLocaleScopeC(SDKDriverBaseC* driver) : m_pDriver(driver) {
  if (!m_pDriver) return;
  if (m_pDriver->m_lLocaleCount++ == 0 && Runtime().select) Runtime().select(m_pDriver->m_szModuleName);
}

SDKLocaleScopeC::~SDKLocaleScopeC() {
  if (!m_pDriver) return;
  if (--m_pDriver->m_lLocaleCount == 0 && Runtime().select) Runtime().select(nullptr);
}
