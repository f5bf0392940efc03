// The system's one printf-style formatter, with Windows semantics, and the
// functions built on it: wsprintf and FormatMessage.
//
// Sizes: none, 'l' and 'I32' read 32-bit values (an int-sized argument, so a
// LONG or DWORD passed to "%ld" or "%lx" is read whole and nothing more);
// 'h' 16 bits, 'hh' 8 bits; 'll', 'I64', 'I' (pointer-sized), 'z', 't' and
// 'j' 64 bits. Texts: in narrow output "%s" is a narrow (UTF-8) text and
// "%S" a wide (UTF-16) one, in wide output the reverse; "%hs" is always
// narrow, "%ls" and "%ws" always wide; "%c"/"%C" likewise. Conversions d i u
// o x X c C s S p e E f F g G a A and %%, flags - + space # 0, width and
// precision as numbers or '*'. "%p" prints the pointer as 16 upper-case hex
// digits. A null text prints "(null)". "%n" writes nothing (its argument is
// skipped). An unknown conversion prints its letter.
#pragma once

#include <cstdarg>
#include <string>

#include "win32/types.h"

namespace win32 {

W32API std::string formatV(const char* format, va_list args);
W32API std::string format(const char* format, ...);
W32API std::u16string formatV(const char16_t* format, va_list args);
W32API std::u16string format(const char16_t* format, ...);

}  // namespace win32

// wsprintf writes at most 1024 characters with the terminator (a longer
// result is cut, never in the middle of a UTF-8 sequence) and answers the
// characters written without the terminator.
W32API int wsprintfA(LPSTR buffer, LPCSTR format, ...);
W32API int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
W32API int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args);
W32API int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args);

#define wsprintf wsprintfA
#define wvsprintf wvsprintfA

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_STRING 0x00000400u
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000u
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FFu

// FormatMessage with the Windows English texts of the system's error
// numbers (FROM_SYSTEM; also for HRESULTs of the Win32 facility) or a given
// text (FROM_STRING). Inserts %1..%99, optionally with a format between
// exclamation marks ("%1!ld!", default "s"), read their arguments from the
// va_list (every argument pointer-sized or int-sized, no floating point) or,
// with ARGUMENT_ARRAY, from an array of DWORD_PTR. Escapes: %0 ends the
// text, %n is CR LF, %% %. %! %space %r %t %b. A width of
// FORMAT_MESSAGE_MAX_WIDTH_MASK turns the text's own line breaks into spaces;
// other widths do not wrap lines. With ALLOCATE_BUFFER the text is allocated
// with LocalAlloc (free it with LocalFree) and buffer receives its address.
// Errors: ERROR_MR_MID_NOT_FOUND for an unknown number,
// ERROR_RESOURCE_LANG_NOT_FOUND for a language other than English or neutral,
// ERROR_RESOURCE_TYPE_NOT_FOUND for FROM_HMODULE (no message tables here),
// ERROR_INSUFFICIENT_BUFFER when the text does not fit.
W32API DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                            DWORD size, va_list* arguments);
W32API DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                            DWORD size, va_list* arguments);

#define FormatMessage FormatMessageA
