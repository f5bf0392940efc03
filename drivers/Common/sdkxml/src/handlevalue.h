// The value of a handle as the device's traces print it (internal).
#pragma once

#include <cstdint>

#include "win32/types.h"

inline unsigned HandleValue(HANDLE handle) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)); }
