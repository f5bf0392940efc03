// The module entry of drvbase: the kit's VyxMain (ordinal 1 of the kit's
// ordinal table) creates the driver object through this factory; a test
// hook sets the feeder flags at the start message before the tag numbers
// are fixed up.
#include <new>

#include "drvbase/driver.h"
#include "sdklib/handleblock.h"

namespace {

uint32_t g_TestFeederFlags = 0;

void ApplyTestFeederFlags(SDK_DRIVERC* driver) { driver->m_dwFeederFlags = g_TestFeederFlags; }

}  // namespace

SDKDriverBaseC* CreateDriverObject() {
  auto* driver = new (std::nothrow) SDK_DRIVERC();
  if (!driver) throw static_cast<int>(VYX_ERR_NOMEMORY);
  return driver;
}

// Test hook: every later start message of this module sets the driver's
// feeder flags (the word whose bits 0x380 number the Window tag) to *flags
// before the tag numbers are fixed up; null stops it.
VYX_EXPORT void DrvbaseTestSetFeederFlags(const uint32_t* flags) {
  if (flags) g_TestFeederFlags = *flags;
  SDK_DRIVERC::s_pBeforeFixup = flags ? ApplyTestFeederFlags : nullptr;
}
