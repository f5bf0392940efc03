// The image-address and patch-code helpers of drvcore: the edits of the
// imprinter text's field tokens (%A to %F) that IAEnable makes, the names of
// the patch actions, and the callback that expands an image-address format
// into its example address through the tools library's extended token
// parser.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "utilkit/utilkit.h"

class SDK_DRIVERC;

// For each letter in order: calls action with the text, the token '%' and
// the letter, and the position of the token's first occurrence in the text
// (std::string::npos when it has none); then cuts every trailing blank, tab,
// carriage return and line feed, and answers the text.
using FormatTokenAction = std::function<void(std::string& text, const std::string& token, size_t at)>;
std::string EditFormatTokens(std::string text, std::string_view letters, const FormatTokenAction& action);
// Removes the token of each letter (its first occurrence) and a blank that
// then stands in its place; a token that is absent changes nothing.
std::string RemoveFormatTokens(std::string text, std::string_view letters);
// Appends the token of each letter that is absent: the first appended token
// after one blank when the text is not empty, the later ones right after it.
std::string AppendFormatTokens(std::string text, std::string_view letters);

// The action on a patch code of 10 to 15: 1 "Turn Off Multifeed - For One
// Sheet", 2 "Turn Off Multifeed - Between Patches", 3 "Stop Scanning", any
// other value "None" (the English text, the key of its translation).
const char* MultifeedPatchActionName(int32_t value);

// The callback of one expansion of an image-address format: the message
// tokens (the fixed text) and the level tokens (%1L to %3L) are allowed,
// and their values are joined by single dots. Made on the stack for one
// expansion.
class IATokenCallbackEx : public QorbTokenParserExCallback {
 public:
  explicit IATokenCallbackEx(SDK_DRIVERC* driver);
  virtual ~IATokenCallbackEx();

  // True for the letters in the token table ('M' and 'L').
  bool IsTokenAllowed(char specifier, char second, char third) override;
  // Writes a '.' when the stream already holds text, then the message text,
  // or the counter of the level the modifier names (1 to 3; another level
  // counts 0 in a field of width 0) laid out by IADisplayFormat: 0 right
  // aligned in the level's width with the stream's fill (a blank), 1 with
  // zeros, 2 without fill, another value nothing. A counter wider than its
  // width is written whole. Answers 0, or -1 (nothing written) for a letter
  // not in the table. The delimiter is not used.
  int WriteToken(const std::string& specifier, const std::string& modifier, const std::string& delimiter,
                 const std::string& text, std::ostream& out) override;

  enum : int32_t { kMessage = 1, kLevel = 2 };

  SDK_DRIVERC* m_pDriver;
  // The letters the callback writes, with their kind.
  std::map<char, int32_t> m_Tokens;
};
