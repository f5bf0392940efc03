// The imprinter codes of the driver base: finding the next code of an
// imprinter text and replacing a code by its value.
#include <cstring>

#include "sdklib/debug.h"
#include "sdklib/driverbase.h"

namespace {
using SDKDebugCategory::DRIVER;
}  // namespace

// Finds the first code, a single # or a run from one % to the next with both included, and returns
// the position after it for the next call. "A%DATE%#" gives "%DATE%", then "#", and the third call
// returns null.
const char* SDKDriverBaseC::GetNextCode(const char* text, char* code, int32_t size) {
  SDKDebugPrintCategory(DRIVER, "GetNextCode Enter, str = %s\n", text ? text : "(null)");
  if (code && size > 0) code[0] = 0;
  if (!text) {
    SDKDebugPrintCategory(DRIVER, "GetNextCode exit A, return 0.");
    return nullptr;
  }
  auto give = [code, size](const char* from, size_t length) {
    if (!code || size <= 0) return;
    // A code that does not fit with its terminator is given as empty, yet the scan still moves
    // past it: "%DATE%" needs a size of 7.
    if (length < static_cast<size_t>(size)) {
      std::memcpy(code, from, length);
      code[length] = 0;
    } else {
      code[0] = 0;
    }
  };
  const char* hash = std::strchr(text, '#');
  const char* percent = std::strchr(text, '%');
  if (hash && (!percent || hash < percent)) {
    give(hash, 1);
    SDKDebugPrintCategory(DRIVER, percent ? "GetNextCode exit B: code = %s" : "GetNextCode exit C: code = %s",
                          code ? code : "");
    return hash + 1;
  }
  if (!percent) {
    SDKDebugPrintCategory(DRIVER, "GetNextCode exit D, return 0.");
    return nullptr;
  }
  const char* close = std::strchr(percent + 1, '%');
  if (!close) {
    SDKDebugPrintCategory(DRIVER, "GetNextCode exit E, return 0.");
    return nullptr;
  }
  give(percent, static_cast<size_t>(close - percent) + 1);
  SDKDebugPrintCategory(DRIVER, "GetNextCode exit F: code = %s", code ? code : "");
  return close + 1;
}

void SDKDriverBaseC::GetImprinterExampleString(char* buffer, int32_t size) {
  SDKDebugPrintCategory(DRIVER, "GetImprinterExampleString enter.");
  if (buffer && size > 0) buffer[0] = 0;
  if (!FindTag(1411) || !FindTag(5878) || !FindTag(5879)) {
    SDKDebugPrintCategory(DRIVER, "GetImprinterExampleString exit A.");
    return;
  }
}

// Replaces the first occurrence. A result of 0 means either that nothing was replaced or that the
// replacement was empty.
int32_t SDKDriverBaseC::ReplaceCode(char* text, int32_t size, const char* code, const char* replacement) {
  if (!text || !code || !code[0] || size <= 0) return 0;
  if (!replacement) replacement = "";
  char* at = std::strstr(text, code);
  if (!at) return 0;
  const size_t codeLength = std::strlen(code), length = std::strlen(replacement);
  const size_t total = std::strlen(text) - codeLength + length;
  // Putting "2024" for "%D%" in "A%D%B" comes to 5 - 3 + 4 = 6 characters, so size must be at
  // least 7; otherwise the text stays unchanged.
  if (total >= static_cast<size_t>(size)) return 0;
  // The tail moves first, with its terminator, because a longer replacement would overwrite it.
  // The ranges may overlap, hence memmove.
  std::memmove(at + length, at + codeLength, std::strlen(at + codeLength) + 1);
  std::memcpy(at, replacement, length);
  return static_cast<int32_t>(length);
}
