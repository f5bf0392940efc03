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

namespace {

SDK_DRIVERC* DriverOf(VyxHandleBlock* block) {
  return block && block->driver ? dynamic_cast<SDK_DRIVERC*>(block->driver) : nullptr;
}

}  // namespace

// Test hook: the hand-over of the driver object of a handle block (the
// start-up calls it once the scanner is connected): LoadCoreDriver's answer,
// or the code it throws.
VYX_EXPORT int32_t DrvbaseTestLoadCoreDriver(VyxHandleBlock* block) {
  SDK_DRIVERC* driver = DriverOf(block);
  if (!driver) return VYX_ERR_PARAM;
  try {
    return driver->LoadCoreDriver();
  } catch (int32_t error) {
    return error;
  }
}

// Test hook: how long the close of the driver object waits for drvcore's
// scan batch (the start-up sets it from the settings).
VYX_EXPORT void DrvbaseTestSetScanAheadClearDelay(VyxHandleBlock* block, uint32_t milliseconds) {
  if (SDK_DRIVERC* driver = DriverOf(block)) driver->m_lScanAheadClearDelayMS = milliseconds;
}

// Test switch: 0 keeps the start-up of the driver object from handing over
// to drvcore (tests of drvbase's own tags after its start), non-zero
// restores it.
VYX_EXPORT void DrvbaseTestSetHandOver(VyxHandleBlock* block, int32_t on) {
  if (SDK_DRIVERC* driver = DriverOf(block)) driver->m_bHandOver = on != 0;
}

// Test hook: the close-time delay the start-up read.
VYX_EXPORT uint32_t DrvbaseTestGetScanAheadClearDelay(VyxHandleBlock* block) {
  SDK_DRIVERC* driver = DriverOf(block);
  return driver ? driver->m_lScanAheadClearDelayMS : 0;
}

namespace {

int32_t g_TestOpenError = 0;

void ThrowTestOpenError(SDK_DRIVERC*, const char*) { throw g_TestOpenError; }

}  // namespace

// Test hook: every later open of this module's device throws error (0 stops
// it), standing in for a network open that fails.
VYX_EXPORT void DrvbaseTestSetOpenError(int32_t error) {
  g_TestOpenError = error;
  SDK_DRIVERC::s_pBeforeOpen = error ? ThrowTestOpenError : nullptr;
}
