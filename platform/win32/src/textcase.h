// Case mapping shared by the text functions and the name lookups of the
// Win32 stand-in (internal). Independent of the process locale.
#pragma once

#include <string>
#include <string_view>

namespace win32 {

char32_t upperCase(char32_t c);
char32_t lowerCase(char32_t c);
// Upper-cases UTF-16 text unit by unit (surrogates are left alone).
std::u16string upperCase(std::u16string_view text);
// Compares without regard to case: <0, 0 or >0.
int compareNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace win32
