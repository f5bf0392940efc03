// The checked string helpers and the conversion of request texts to UTF-8.
#include "sdkxml/cch.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "sdklib/command.h"
#include "win32/format.h"
#include "win32/text.h"

namespace cch {
namespace {

// One below the int32_t maximum, so that a measured length plus its terminator still fits an
// int32_t.
constexpr int32_t kMaxCapacity = 0x7FFFFFFE;

bool validCapacity(int32_t capacity) { return capacity >= 0 && capacity <= kMaxCapacity; }

// Looks at no byte past the capacity; a text without a terminator in that range measures as the
// capacity itself, which the copying helpers treat as too long.
int32_t measure(const char* text, int32_t capacity) {
  return static_cast<int32_t>(strnlen(text, static_cast<size_t>(capacity)));
}

}  // namespace

namespace detail {

int32_t strlen(const char* text, int32_t capacity, uint32_t& status) {
  if (!text || !validCapacity(capacity)) {
    status = kStatusInvalidArg;
    return 0;
  }
  return measure(text, capacity);
}

int32_t strcpy(char* destination, int32_t capacity, const char* source, uint32_t& status) {
  if (!destination || !source || !validCapacity(capacity)) {
    status = kStatusInvalidArg;
    // The destination gets its empty text when it has room for one.
    if (destination && capacity > 0) destination[0] = 0;
    return -1;
  }
  const int32_t length = measure(source, capacity);
  // Equality is refused because the terminator needs a byte: capacity 4 takes "abc" (3), but
  // "abcd" measures 4 and fails. The whole destination is then zeroed instead of keeping a cut
  // text.
  if (length >= capacity) {
    status = kStatusTooSmall;
    std::memset(destination, 0, static_cast<size_t>(capacity));
    return -1;
  }
  std::memmove(destination, source, static_cast<size_t>(length) + 1);
  status = 0;
  return measure(destination, capacity);
}

// An invalid argument leaves the destination as it was, unlike strcpy; a sum that does not fit
// wipes it, including the text it already held.
int32_t strcat(char* destination, int32_t capacity, const char* source, uint32_t& status) {
  if (!destination || !source || !validCapacity(capacity)) {
    status = kStatusInvalidArg;
    return -1;
  }
  const int32_t had = measure(destination, capacity);
  const int32_t adding = measure(source, capacity);
  // Added in 64 bits because two lengths near the limit would overflow int32_t. An unterminated
  // destination measures as the capacity and so ends here too.
  if (static_cast<int64_t>(had) + adding >= capacity) {
    status = kStatusTooSmall;
    std::memset(destination, 0, static_cast<size_t>(capacity));
    return -1;
  }
  std::memmove(destination + had, source, static_cast<size_t>(adding));
  destination[had + adding] = 0;
  status = 0;
  return measure(destination, capacity);
}

int32_t vsprintf(char* destination, int32_t capacity, const char* format, va_list arguments, uint32_t& status) {
  // Capacity 0 passes this check and is refused by vsprintf_raw with EINVAL.
  if (!destination || !format || !validCapacity(capacity) || !SDKFormatCheck(format, false)) {
    status = kStatusInvalidArg;
    return -1;
  }
  va_list copy;
  va_copy(copy, arguments);
  errno = 0;
  const int32_t written = vsprintf_raw(destination, capacity, format, copy);
  // Taken at once, before a later call can change errno; on failure the status is built from it.
  const int error = errno;
  va_end(copy);
  if (written == -1) {
    status = hresult_from_win32(error);
    return -1;
  }
  status = 0;
  return measure(destination, capacity);
}

}  // namespace detail

int32_t vsprintf_raw(char* destination, int32_t capacity, const char* format, va_list arguments) {
  if (!destination || !format || capacity <= 0 || capacity > kMaxCapacity) {
    errno = EINVAL;
    return -1;
  }
  va_list copy;
  va_copy(copy, arguments);
  // The text is formatted in full before the destination is touched, so arguments may point into
  // the destination.
  const std::string text = win32::formatV(format, copy);
  va_end(copy);
  if (text.size() + 1 > static_cast<size_t>(capacity)) {
    destination[0] = 0;
    errno = ERANGE;
    return -1;
  }
  std::memcpy(destination, text.c_str(), text.size() + 1);
  return static_cast<int32_t>(text.size());
}

}  // namespace cch

// Goes through UTF-16, each step measuring first and converting second. The length -1 counts the
// terminator, so even an empty text measures 1 and 0 means failure. A failure answers an empty
// string, just as null or empty input does.
std::string ConvertToUtf8(const char* text, UINT codePage) {
  if (!text) return std::string();
  const int units = MultiByteToWideChar(codePage, MB_PRECOMPOSED, text, -1, nullptr, 0);
  if (units <= 0) return std::string();
  std::vector<char16_t> wide(static_cast<size_t>(units), 0);
  if (MultiByteToWideChar(codePage, MB_PRECOMPOSED, text, -1, wide.data(), units) <= 0) return std::string();
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::vector<char> utf8(static_cast<size_t>(bytes), 0);
  if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), -1, utf8.data(), bytes, nullptr, nullptr) <= 0)
    return std::string();
  // Built from the pointer so that the counted terminator does not become part of the string.
  return std::string(utf8.data());
}
