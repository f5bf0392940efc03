// The module entry of drvcore: the driver factory, and a test hook that sets
// the capability record at the start message before the tag numbers are
// fixed up.
#include <cstring>
#include <new>

#include "drvcore/driver.h"
#include "sdklib/citrix.h"
#include "sdklib/handleblock.h"

// The module's ordinals: the kit's, and the calibration dialog's action as
// 14.
VYX_DRIVER_ORDINAL_TABLE({14, "CalibrateDevice"});

namespace {

bool g_bTestCaps = false;
uint32_t g_TestCaps[68];

void ApplyTestCapabilities(SDK_DRIVERC* driver) {
  if (g_bTestCaps) std::memcpy(driver->_capabilitydata, g_TestCaps, sizeof g_TestCaps);
}

}  // namespace

// The module entry keeps the module's instance handle: the driver's
// resources come from it.
VYX_EXPORT BOOL DllMain(HINSTANCE instance, DWORD, LPVOID) {
  SDK_DRIVERC::s_hInstance = reinterpret_cast<HMODULE>(instance);
  return TRUE;
}

// Inside the remote-session client drvcore is the virtual driver of its
// channel: the client binds its seven entry operations by name.
SDK_CITRIX_DRIVER_EXPORTS

SDKDriverBaseC* CreateDriverObject() {
  auto* driver = new (std::nothrow) SDK_DRIVERC();
  if (!driver) throw static_cast<int>(VYX_ERR_NOMEMORY);
  return driver;
}

// Test hook: every later start message of this module copies the 68 words
// into the driver's capability record before the numbers are fixed up; null
// stops it.
VYX_EXPORT void DrvcoreTestSetCapabilities(const uint32_t* words) {
  g_bTestCaps = words != nullptr;
  if (words) std::memcpy(g_TestCaps, words, sizeof g_TestCaps);
  SDK_DRIVERC::s_pBeforeFixup = g_bTestCaps ? ApplyTestCapabilities : nullptr;
}
