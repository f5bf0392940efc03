// The library's hooks into the Win32 stand-in: its named event and the
// shared-memory blocks of "<osmem>" images.
#pragma once

#include "device.h"

namespace scannerlib {

Platform platformHooks();

}  // namespace scannerlib
