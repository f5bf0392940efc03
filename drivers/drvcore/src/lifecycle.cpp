// drvcore's start-up and shut-down.
#include "drvcore/driver.h"
#include "win32/com.h"

namespace {
// The result of the module's last CoInitialize: a failure until one
// succeeds, 1 once uninitialised.
HRESULT g_hrComInit = static_cast<HRESULT>(0x80070006);
}  // namespace

HRESULT CoInitializeOnce() {
  if (g_hrComInit == S_OK) return 0;
  g_hrComInit = CoInitialize(nullptr);
  return g_hrComInit;
}

void CoUninitializeOnce() {
  if (g_hrComInit == S_OK) CoUninitialize();
  g_hrComInit = 1;
}
