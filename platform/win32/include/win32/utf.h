// UTF-8 <-> UTF-16 conversions used throughout the stand-ins. Invalid input
// (a broken UTF-8 sequence, an unpaired surrogate) becomes U+FFFD, as the
// Windows conversions do by default.
#pragma once

#include <string>
#include <string_view>

#include "win32/types.h"

namespace win32 {

W32API std::string toUtf8(std::u16string_view text);
W32API std::u16string toUtf16(std::string_view text);
// Length of a zero-terminated wide text (0 for null).
W32API size_t wideLength(const char16_t* text);
// A zero-terminated wide text as a view (empty for null).
inline std::u16string_view wideView(const char16_t* text) {
  return text ? std::u16string_view(text, wideLength(text)) : std::u16string_view();
}

}  // namespace win32
