// What the driver module's page and button callbacks share: the driver
// object they were called for, and exports that trace their name and run
// one helper that several pages or buttons have in common.
#pragma once

#include "drvcore/driver.h"
#include "sdklib/debug.h"

// This module's driver behind a callback's driver object; null for any
// other driver.
inline SDK_DRIVERC* CallbackDriver(SDKDriverBaseC* base) { return dynamic_cast<SDK_DRIVERC*>(base); }

// The callback export `name` (driver, window): traces its name and answers
// what helper (driver, window) answers.
#define DRVCORE_SHARED_CALLBACK(name, helper)                  \
  VYX_EXPORT int32_t name(SDKDriverBaseC* base, HWND window) { \
    SDKDebugScopeC trace(#name);                               \
    return helper(base, window);                               \
  }

// A callback that clears a page's flag (a page laid out once per sheet).
template <bool* flag>
int32_t ClearPageFlag(SDKDriverBaseC*, HWND) {
  *flag = false;
  return 0;
}
