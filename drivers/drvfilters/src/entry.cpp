// The module entry of drvfilters: the kit's VyxMain (ordinal 1 of the kit's
// ordinal table) creates the driver object through this factory; a test
// hook sets the capability bits at the start message before the tag numbers
// are fixed up.
#include <new>

#include "drvfilters/driver.h"
#include "sdklib/handleblock.h"

namespace {

struct TestCapabilitiesC {
  uint32_t feederFlags = 0;
  uint8_t g3OneD = 0;
  uint8_t g3TwoD = 0;
};
TestCapabilitiesC g_TestCapabilities;

void ApplyTestCapabilities(SDK_DRIVERC* driver) {
  driver->m_dwFeederFlags = g_TestCapabilities.feederFlags;
  driver->m_bG3OneD = g_TestCapabilities.g3OneD;
  driver->m_bG3TwoD = g_TestCapabilities.g3TwoD;
}

}  // namespace

SDKDriverBaseC* CreateDriverObject() {
  auto* driver = new (std::nothrow) SDK_DRIVERC();
  if (!driver) throw static_cast<int>(VYX_ERR_NOMEMORY);
  return driver;
}

// Test hook: every later start message of this module sets the driver's
// feature word (whose bits number ManualFeed, ManualTimeout and Window) and
// its two Group 3 bytes (which number Group3Options) before the tag numbers
// are fixed up; a null feature word stops it.
VYX_EXPORT void DrvfiltersTestSetCapabilities(const uint32_t* feederFlags, uint8_t g3OneD, uint8_t g3TwoD) {
  if (feederFlags) g_TestCapabilities = {*feederFlags, g3OneD, g3TwoD};
  SDK_DRIVERC::s_pBeforeFixup = feederFlags ? ApplyTestCapabilities : nullptr;
}
