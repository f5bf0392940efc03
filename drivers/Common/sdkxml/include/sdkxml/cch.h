// Checked string helpers of the scanner-series drivers: copy, append,
// measure and format NUL-terminated 8-bit text into buffers whose capacity
// (in characters, the terminator included) the caller always passes. They
// never write past the capacity and answer -1 on failure.
//
// Each source file that includes this header has a status word of its own
// (one per file, shared by the file's threads, atomic so that threads
// recording at once do not race on it): every helper called from the file
// records its outcome there. 0 is success, 0x80070057 an invalid
// argument (a null pointer, a capacity below 0 or above 0x7FFFFFFE, a
// rejected format), 0x8007007A a destination too small, and
// HRESULT_FROM_WIN32 of the C library's error number when formatting fails.
//
// On failure the destination holds an empty text (a format that does not
// fit, a copy with invalid arguments), is zero-filled over its whole
// capacity (a copy or an append that does not fit) or is left untouched (a
// rejected format, an append or a format with invalid arguments).
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>

#include "win32/types.h"

namespace cch {

// The helpers themselves, with the status word passed in; use the wrappers
// below, which pass the calling file's word.
namespace detail {
int32_t strlen(const char* text, int32_t capacity, uint32_t& status);
int32_t strcpy(char* destination, int32_t capacity, const char* source, uint32_t& status);
int32_t strcat(char* destination, int32_t capacity, const char* source, uint32_t& status);
int32_t vsprintf(char* destination, int32_t capacity, const char* format, va_list arguments, uint32_t& status);
}  // namespace detail

// HRESULT_FROM_WIN32 of an error number: (x & 0xFFFF) | 0x80070000 for
// x > 0, x itself otherwise.
constexpr uint32_t hresult_from_win32(int32_t x) {
  return x > 0 ? (static_cast<uint32_t>(x) & 0xFFFFu) | 0x80070000u : static_cast<uint32_t>(x);
}

inline constexpr uint32_t kStatusInvalidArg = 0x80070057u;
inline constexpr uint32_t kStatusTooSmall = 0x8007007Au;

// The C library's bounded formatting (the system formatter of Windows
// semantics, no locale): the number of characters written, or -1 when the
// text and its terminator do not fit (the destination then holds an empty
// text; errno is ERANGE) or the arguments are unusable (errno EINVAL). It
// records no status.
int32_t vsprintf_raw(char* destination, int32_t capacity, const char* format, va_list arguments);

// The wrappers below live in an unnamed namespace with the word they use,
// so that each source file has its own copies of both.
namespace {

// The status word of the source file that includes this header.
[[maybe_unused]] std::atomic<uint32_t> file_status{0};

// Stores any value other than -1 in the file's status word and answers the
// stored word; status() only reads it.
inline uint32_t status(int32_t value = -1) {
  if (value != -1) file_status.store(static_cast<uint32_t>(value), std::memory_order_relaxed);
  return file_status.load(std::memory_order_relaxed);
}

// Runs a helper over a copy of the file's word and stores what it left
// there: a helper that records nothing leaves the word as it was.
template <class Helper>
int32_t recorded(Helper helper) {
  uint32_t word = file_status.load(std::memory_order_relaxed);
  const int32_t result = helper(word);
  file_status.store(word, std::memory_order_relaxed);
  return result;
}

// The number of characters before the first NUL within the capacity (the
// capacity when there is none); 0 with status 0x80070057 for a null text
// or an invalid capacity.
inline int32_t strlen(const char* text, int32_t capacity) {
  return recorded([&](uint32_t& word) { return detail::strlen(text, capacity, word); });
}

// Copies the source with its terminator; answers its length, or -1.
inline int32_t strcpy(char* destination, int32_t capacity, const char* source) {
  return recorded([&](uint32_t& word) { return detail::strcpy(destination, capacity, source, word); });
}

// Appends the source; answers the length of the joined text, or -1.
inline int32_t strcat(char* destination, int32_t capacity, const char* source) {
  return recorded([&](uint32_t& word) { return detail::strcat(destination, capacity, source, word); });
}

// Formats after checking the format's conversions (sdklib's SDKFormatCheck:
// a size prefix such as "%hd" or "%I64d" is refused, "%ld" reads a 32-bit
// value). Answers the length of the result, or -1.
inline int32_t vsprintf(char* destination, int32_t capacity, const char* format, va_list arguments) {
  return recorded([&](uint32_t& word) { return detail::vsprintf(destination, capacity, format, arguments, word); });
}

// The formats have Windows semantics ("%ld" and "%lx" take a 32-bit value),
// so the compiler's printf check does not apply to them.
inline int32_t sprintf(char* destination, int32_t capacity, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int32_t result = vsprintf(destination, capacity, format, arguments);
  va_end(arguments);
  return result;
}

}  // namespace
}  // namespace cch

// The driver's ANSI text (code page 0 is the ANSI code page) as UTF-8, by
// way of UTF-16; the empty string when the text cannot be converted.
std::string ConvertToUtf8(const char* text, UINT codePage);
