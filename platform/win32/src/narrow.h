// The UTF-8 form of a wide name given to a Win32 call (internal).
#pragma once

#include <string>

#include "win32/types.h"
#include "win32/utf.h"

namespace win32 {

inline std::string narrow(LPCWSTR s) { return toUtf8(wideView(s)); }

}  // namespace win32
