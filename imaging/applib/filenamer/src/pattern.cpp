// Argument lists and the printing of name patterns.
//
// A pattern comes from a schema the user typed or an INI file read, so it is
// never handed to printf as it is: each conversion is checked, rebuilt from
// its parts and printed alone with its own argument, taken by kind from the
// bound arguments. A conversion never reads beyond them; '*' takes the next
// number, the size letters h l I L leave numbers 32-bit, and a missing
// argument prints as 0 or the empty text.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "engine.h"
#include "win32/format.h"

namespace filenamer {
namespace {

constexpr int kMaxArguments = 8;
constexpr int kMaxConversions = 8;

bool isConversionEnd(char c) {
  switch (c) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'c': case 's':
      return true;
    default:
      return false;
  }
}

bool isConversionPart(char c) {
  switch (c) {
    case '-': case '+': case '0': case '#': case '*': case '.': case 'h': case 'l': case 'I': case 'L':
      return true;
    default:
      return c >= '0' && c <= '9';
  }
}

// 32-bit arithmetic that wraps as the original's did, without undefined
// behaviour.
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// One expression: numbers, p, b and + - * / from left to right. `at` stops at
// the character that ends it (',' or the end, or any other character).
int32_t evaluate(const std::string& list, size_t& at, int32_t page, int32_t batch, int32_t& value) {
  value = 0;
  char pending = 0;   // an operator waiting for its operand
  bool any = false;   // an operand was seen
  while (at < list.size()) {
    const char c = list[at];
    if (c == ' ') {
      ++at;
      continue;
    }
    int32_t operand = 0;
    if (c >= '0' && c <= '9') {
      uint32_t n = 0;
      while (at < list.size() && list[at] >= '0' && list[at] <= '9') n = n * 10u + static_cast<uint32_t>(list[at++] - '0');
      operand = static_cast<int32_t>(n);
    } else if (c == 'p' || c == 'P') {
      operand = page;
      ++at;
    } else if (c == 'b' || c == 'B') {
      operand = batch;
      ++at;
    } else if (c == '+' || c == '-' || c == '*' || c == '/') {
      if (!any || pending) return VYX_ERR_NAMEEXPR;
      pending = c;
      ++at;
      continue;
    } else {
      break;  // ',' or any other character ends the expression
    }
    if (!pending) {
      value = operand;  // an operand right after an operand replaces it
    } else {
      switch (pending) {
        case '+': value = wrap(int64_t{value} + operand); break;
        case '-': value = wrap(int64_t{value} - operand); break;
        case '*': value = wrap(int64_t{value} * operand); break;
        case '/':
          if (operand == 0) return VYX_ERR_NAMEDIVZERO;
          value = wrap(int64_t{value} / operand);
          break;
      }
      pending = 0;
    }
    any = true;
  }
  return 0;  // a trailing operator is ignored
}

}  // namespace

// Decision: a character that ends an expression other than ',' ends the
// argument; the rest of it, up to the next ',', is skipped (the "@17"
// references of the predefined schemas give the number 0 when no variable
// callback rewrites them).
int32_t parseArguments(const std::string& list, const std::string& root, int32_t page, int32_t batch, NameArgs& args) {
  args = NameArgs();
  size_t at = 0;
  int count = 0;
  auto skipToComma = [&] {
    while (at < list.size() && list[at] != ',') ++at;
  };
  while (at < list.size() && count < kMaxArguments) {
    while (at < list.size() && list[at] == ' ') ++at;
    if (at >= list.size()) break;
    const char c = list[at];
    if (c == 'r' || c == 'R') {
      args.texts.push_back(root);
      ++at;
      skipToComma();
    } else if (c == '"') {
      const size_t close = list.find('"', at + 1);
      if (close == std::string::npos) break;  // no closing quote: no argument
      args.texts.push_back(list.substr(at + 1, close - at - 1));
      at = close + 1;
      skipToComma();
    } else {
      int32_t value = 0;
      const int32_t r = evaluate(list, at, page, batch, value);
      if (r < 0) return r;
      args.numbers.push_back(value);
      skipToComma();
    }
    ++count;
    if (at < list.size()) ++at;  // the ','
  }
  return 0;
}

int32_t checkFormat(const std::string& format) {
  int conversions = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < format.size() && isConversionPart(format[j])) ++j;
    if (j >= format.size() || !isConversionEnd(format[j])) return VYX_ERR_NAMEEXPR;
    if (++conversions > kMaxConversions) return VYX_ERR_NAMEEXPR;
    i = j;
  }
  return 0;
}

std::string printFormat(const std::string& format, const NameArgs& args) {
  size_t nextNumber = 0, nextText = 0;
  auto number = [&]() -> int32_t { return nextNumber < args.numbers.size() ? args.numbers[nextNumber++] : 0; };
  std::string out;
  for (size_t i = 0; i < format.size() && out.size() < kNameMax; ++i) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Flags, width, precision and sizes, in the order they come; the size
    // letters (and the digits of "I64" or "I32") change nothing.
    std::string flags;
    int width = -1, precision = -1;
    bool inPrecision = false, afterI = false;
    size_t j = i + 1;
    for (; j < format.size() && !isConversionEnd(format[j]); ++j) {
      const char p = format[j];
      if (p >= '0' && p <= '9' && afterI) continue;
      afterI = false;
      if (p == 'I') {
        afterI = true;
      } else if (p == 'h' || p == 'l' || p == 'L') {
      } else if (p == '.') {
        inPrecision = true;
        precision = 0;
      } else if (p == '*') {
        int32_t v = number();
        if (inPrecision) {
          precision = v < 0 ? -1 : v;
        } else {
          if (v < 0) {
            flags += '-';
            v = v == INT32_MIN ? INT32_MAX : -v;
          }
          width = v;
        }
      } else if (p >= '0' && p <= '9' && !(p == '0' && width < 0 && !inPrecision)) {
        int& field = inPrecision ? precision : width;
        if (field < 0) field = 0;
        field = field > 100000 ? field : field * 10 + (p - '0');
      } else {
        flags += p;  // - + 0 #
      }
    }
    if (j >= format.size()) break;  // a checked format never gets here
    const char conversion = format[j];
    i = j;
    std::string spec = "%" + flags;
    if (width >= 0) spec += std::to_string(std::min<int>(width, static_cast<int>(kNameMax)));
    if (precision >= 0) spec += "." + std::to_string(std::min<int>(precision, static_cast<int>(kNameMax)));
    if (conversion == 's') {
      const std::string text = nextText < args.texts.size() ? args.texts[nextText++] : std::string();
      out += win32::format((spec + "s").c_str(), text.c_str());
    } else if (conversion == 'c') {
      const int32_t v = number();
      if ((v & 0xFF) == 0) break;  // a zero character ends the name
      out += win32::format((spec + "c").c_str(), static_cast<int>(v & 0xFF));
    } else {
      out += win32::format((spec + conversion).c_str(), number());
    }
  }
  const size_t zero = out.find('\0');
  if (zero != std::string::npos) out.resize(zero);
  if (out.size() > kNameMax) out.resize(kNameMax);
  return out;
}

}  // namespace filenamer
