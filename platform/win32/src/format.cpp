/*
 * Formats text by the printf rules of Windows, where the meaning of %s, %S and the size prefixes
 * differs from the host's C library, and builds wsprintf and FormatMessage on top. formatCore
 * parses a format and fetches each value through an Arguments object, so the same parser serves a
 * variadic list and a single FormatMessage insert. Numbers are passed on to snprintf with the size
 * already settled, while text is converted between UTF-8 and UTF-16 as needed. Results grow in a
 * string first; the exported functions then copy them out under their own length rules.
 */
#include "win32/format.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "win32/errors.h"
#include "win32/memory.h"
#include "win32/utf.h"

namespace win32 {
namespace {

// Where the formatter takes its arguments from.
class Arguments {
 public:
  virtual ~Arguments() = default;
  // A call may use up an argument, so formatCore must ask once per value and in the order of the
  // format.
  virtual int64_t integer(bool is64) = 0;
  virtual double real() = 0;
  virtual const void* pointer() = 0;
};

// Keeps a reference to the list, not a copy, so each read moves the one list that formatV owns.
// That list must outlive this object.
class VaArguments : public Arguments {
 public:
  explicit VaArguments(va_list& args) : args_(args) {}
  int64_t integer(bool is64) override {
    // Variadic calls promote everything narrower than int to int.
    return is64 ? static_cast<int64_t>(va_arg(args_, long long)) : static_cast<int64_t>(va_arg(args_, int));
  }
  double real() override { return va_arg(args_, double); }
  const void* pointer() override { return va_arg(args_, const void*); }

 private:
  va_list& args_;
};

// One pointer-sized value (an insert of FormatMessage).
class SlotArgument : public Arguments {
 public:
  explicit SlotArgument(intptr_t value) : value_(value) {}
  // The value is not used up: each request gets the same slot again.
  int64_t integer(bool) override { return value_; }
  // A slot carries an integer or a pointer, so a floating conversion such as %1!f! prints zero.
  double real() override { return 0.0; }
  const void* pointer() override { return reinterpret_cast<const void*>(value_); }

 private:
  intptr_t value_;
};

// Long is 32 bits, as on Windows, even where the host's long has 64. In formatCore only Int64
// makes an integer conversion read a 64-bit argument.
enum class Size { Default, Char, Short, Long, Int64 };

// Widths and precisions beyond this are taken as this (a width from an
// argument must not make the formatter allocate gigabytes).
const int kMaxField = 1 << 16;

// What stands between '%' and the conversion letter. A width or precision of -1 means that none
// was given, which differs from 0: "%.0s" prints nothing, "%s" the whole text.
struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = -1;
  int precision = -1;
  Size size = Size::Default;
  bool wide = false;    // 'l' or 'w' on c/s
  bool narrow = false;  // 'h' on c/s
};

// Turns each byte into one output unit, which is right for ASCII only; other text has to go
// through convertText. The cast to unsigned char prevents sign extension of bytes from 0x80 up.
template <typename Ch>
void appendAscii(std::basic_string<Ch>& out, const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) out += static_cast<Ch>(static_cast<unsigned char>(text[i]));
}

// A printf conversion of a number, done by the C library with the flags,
// width and precision already resolved.
template <typename T>
std::string cFormat(const Spec& spec, const char* length, char conversion, T value) {
  // Rebuilds a format for the host library: the flags '#' and '0', width 10, length "ll" and
  // conversion 'x' give "%#010llx". The length must fit the type of value, since snprintf cannot
  // check it.
  std::string f = "%";
  if (spec.left) f += '-';
  if (spec.plus) f += '+';
  if (spec.space) f += ' ';
  if (spec.alt) f += '#';
  if (spec.zero) f += '0';
  if (spec.width >= 0) f += std::to_string(spec.width);
  if (spec.precision >= 0) f += "." + std::to_string(spec.precision);
  f += length;
  f += conversion;
  // The first call only measures. A result of 0 is legitimate, as for "%.0d" with the value 0, and
  // gives an empty string just as an error does.
  int n = std::snprintf(nullptr, 0, f.c_str(), value);
  if (n <= 0) return std::string();
  // snprintf also writes a terminator, so the string gets one character more for the second call
  // and loses it again afterwards.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), f.c_str(), value);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Fills text up to the width, counted in output units, so in bytes for narrow output. The zero
// flag works on text too: "%05s" with "ab" gives "000ab". With left alignment the fill is spaces
// whatever the flag says.
template <typename Ch>
void pad(std::basic_string<Ch>& out, const std::basic_string<Ch>& text, const Spec& spec) {
  size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
  size_t fill = text.size() < width ? width - text.size() : 0;
  if (spec.left) {
    out += text;
    out.append(fill, static_cast<Ch>(' '));
  } else {
    out.append(fill, static_cast<Ch>(spec.zero ? '0' : ' '));
    out += text;
  }
}

// Converts a narrow or wide argument text to the output's width, at most
// `precision` units of the source (a UTF-8 sequence is never cut).
template <typename Ch>
std::basic_string<Ch> convertText(const void* text, bool wideSource, int precision) {
  // The precision is not applied to the replacement, so "%.2s" with a null pointer still prints
  // "(null)" in full.
  if (!text) {
    std::basic_string<Ch> null;
    appendAscii(null, "(null)", 6);
    return null;
  }
  // For a wide source the precision counts UTF-16 units, and the limit is tested before the unit
  // is read.
  if (wideSource) {
    const auto* s = static_cast<const char16_t*>(text);
    size_t n = 0;
    while ((precision < 0 || n < static_cast<size_t>(precision)) && s[n]) ++n;
    std::u16string_view view(s, n);
    if constexpr (sizeof(Ch) == 2) return std::u16string(view);
    else return toUtf8(view);
  }
  const auto* s = static_cast<const char*>(text);
  size_t n = 0;
  while ((precision < 0 || n < static_cast<size_t>(precision)) && s[n]) ++n;
  // If the first byte left out is a continuation byte, the cut lies inside a character and moves
  // back to its lead byte. "aé" is 61 C3 A9; with precision 2 the cut falls before A9, so n drops
  // to 1 and "a" remains.
  if (s[n] && precision >= 0)
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  std::string_view view(s, n);
  if constexpr (sizeof(Ch) == 2) return toUtf16(view);
  else return std::string(view);
}

// Reads flags, width, precision, size and conversion letter in this fixed order and appends to out
// without clearing it. FormatMessage relies on that when it adds one insert after another. Widths
// and precisions given as '*' are fetched before the value, which is the order in which callers
// pass them.
template <typename Ch>
void formatCore(std::basic_string<Ch>& out, const Ch* format, Arguments& args) {
  const bool wideOutput = sizeof(Ch) == 2;
  const Ch* p = format;
  while (*p) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    ++p;
    Spec spec;
    for (;; ++p) {
      if (*p == '-') spec.left = true;
      else if (*p == '+') spec.plus = true;
      else if (*p == ' ') spec.space = true;
      else if (*p == '#') spec.alt = true;
      else if (*p == '0') spec.zero = true;
      else break;
    }
    if (*p == '*') {
      int w = static_cast<int>(args.integer(false));
      // As in C, a negative width means left alignment: -8 becomes width 8 with the left flag.
      // INT32_MIN has no positive counterpart in an int, so it becomes 0.
      if (w < 0) {
        spec.left = true;
        w = w == INT32_MIN ? 0 : -w;
      }
      spec.width = w > kMaxField ? kMaxField : w;
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') {
        spec.width = (spec.width < 0 ? 0 : spec.width) * 10 + (*p - '0');
        // Clamping after each digit also prevents overflow: the largest value before a clamp is
        // 65536 * 10 + 9.
        if (spec.width > kMaxField) spec.width = kMaxField;
        ++p;
      }
    }
    if (*p == '.') {
      ++p;
      // A dot without digits means precision 0, not a missing precision.
      spec.precision = 0;
      if (*p == '*') {
        int prec = static_cast<int>(args.integer(false));
        // A negative precision from an argument counts as not given, as in C.
        spec.precision = prec < 0 ? -1 : prec > kMaxField ? kMaxField : prec;
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') {
          spec.precision = spec.precision * 10 + (*p - '0');
          if (spec.precision > kMaxField) spec.precision = kMaxField;
          ++p;
        }
      }
    }
    switch (*p) {
      case 'h':
        ++p;
        if (*p == 'h') {
          spec.size = Size::Char;
          ++p;
        } else {
          spec.size = Size::Short;
        }
        // Set for "hh" as well. It matters only to the character and string conversions; the
        // integer ones go by size.
        spec.narrow = true;
        break;
      case 'l':
        ++p;
        // Only a single 'l' marks text as wide; "ll" is purely an integer size.
        if (*p == 'l') {
          spec.size = Size::Int64;
          ++p;
        } else {
          spec.size = Size::Long;
          spec.wide = true;
        }
        break;
      case 'w':
        ++p;
        // Leaves size alone, so "%wd" still reads a 32-bit integer.
        spec.wide = true;
        break;
      case 'I':
        // The tests go from left to right and stop at the terminator, so a format that ends in "I"
        // or "I6" is not read past its end.
        if (p[1] == '6' && p[2] == '4') {
          spec.size = Size::Int64;
          p += 3;
        } else if (p[1] == '3' && p[2] == '2') {
          spec.size = Size::Long;
          p += 3;
        } else {
          spec.size = Size::Int64;  // pointer-sized
          ++p;
        }
        break;
      case 'L':
      case 'z':
      case 't':
      case 'j':
      case 'q':
        // These prefixes stand for 64-bit integers here. Before a floating conversion they change
        // nothing, because real() reads a double in any case.
        spec.size = Size::Int64;
        ++p;
        break;
      default:
        break;
    }
    Ch conversion = *p;
    // The format ended inside a conversion, so the unfinished part is dropped: "50%" prints "50".
    if (!conversion) break;
    ++p;
    const bool is64 = spec.size == Size::Int64;
    switch (conversion) {
      case 'd':
      case 'i': {
        // The argument is read at its promoted size and then cut down: "%hd" with 70000 prints
        // 4464. Everything is printed as long long, so one length prefix serves all sizes.
        int64_t v = args.integer(is64);
        if (spec.size == Size::Char) v = static_cast<signed char>(v);
        else if (spec.size == Size::Short) v = static_cast<int16_t>(v);
        else if (!is64) v = static_cast<int32_t>(v);
        std::string s = cFormat(spec, "ll", 'd', static_cast<long long>(v));
        appendAscii(out, s.data(), s.size());
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        // integer() returns a signed value, so a 32-bit -1 arrives with all 64 bits set. The cut
        // to uint32_t below makes "%x" print ffffffff and not sixteen digits.
        uint64_t v = static_cast<uint64_t>(args.integer(is64));
        if (spec.size == Size::Char) v = static_cast<uint8_t>(v);
        else if (spec.size == Size::Short) v = static_cast<uint16_t>(v);
        else if (!is64) v = static_cast<uint32_t>(v);
        std::string s = cFormat(spec, "ll", static_cast<char>(conversion), static_cast<unsigned long long>(v));
        appendAscii(out, s.data(), s.size());
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        std::string s = cFormat(spec, "", static_cast<char>(conversion), args.real());
        appendAscii(out, s.data(), s.size());
        break;
      }
      case 'p': {
        // Prints sixteen upper-case digits without "0x", so null appears as sixteen zeros. The
        // host's own %p would look different.
        char digits[32];
        std::snprintf(digits, sizeof digits, "%016llX",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(args.pointer())));
        std::basic_string<Ch> text;
        appendAscii(text, digits, std::strlen(digits));
        Spec plain = spec;
        // Extra width in front of a pointer is filled with spaces, even with the zero flag, while
        // precision has no effect.
        plain.zero = false;
        pad(out, text, plain);
        break;
      }
      case 'c':
      case 'C': {
        // Which width the argument has: the conversion's own one in its
        // output, the other one for the capital letter; h and l/w decide.
        bool wideArg = conversion == 'c' ? wideOutput : !wideOutput;
        if (spec.narrow) wideArg = false;
        if (spec.wide) wideArg = true;
        // A character of either width arrives as an int through a variadic call, so it is read as
        // 32 bits.
        int64_t v = args.integer(false);
        std::basic_string<Ch> text;
        if (wideArg) {
          char16_t c[2] = {static_cast<char16_t>(v), u'\0'};
          text = convertText<Ch>(c, true, -1);
          // convertText stops at a terminator and returns nothing for a zero character. One zero
          // unit is put in so that "%c" with 0 still prints a character and the width comes out
          // right.
          if (!c[0]) text.assign(1, Ch(0));
        } else {
          char c[2] = {static_cast<char>(v), '\0'};
          text = convertText<Ch>(c, false, -1);
          if (!c[0]) text.assign(1, Ch(0));
        }
        pad(out, text, spec);
        break;
      }
      case 's':
      case 'S': {
        // 's' takes text of the output's own width and 'S' the other one, so "%S" in a narrow
        // format expects UTF-16. The prefixes h, l and w override the letter.
        bool wideArg = conversion == 's' ? wideOutput : !wideOutput;
        if (spec.narrow) wideArg = false;
        if (spec.wide) wideArg = true;
        // Precision limits units of the source, while width counts units of the converted text.
        pad(out, convertText<Ch>(args.pointer(), wideArg, spec.precision), spec);
        break;
      }
      case 'n':
        // The argument is still fetched, so that the conversions after it get the right values.
        args.pointer();  // never written: a format must not write to memory
        break;
      default:
        // Covers "%%" and unknown letters: the character is printed as it is, no argument is used,
        // and flags or width in front of it are lost.
        out += conversion;
        break;
    }
  }
}

// Copies a result into a wsprintf buffer of 1024 characters.
template <typename Ch>
int copyLimited(Ch* buffer, const std::basic_string<Ch>& text) {
  // Leaves one unit of the 1024 for the terminator. The returned length does not include it.
  const size_t limit = 1023;
  size_t n = text.size() < limit ? text.size() : limit;
  if constexpr (sizeof(Ch) == 1) {
    if (n < text.size())
      while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(buffer, text.data(), n * sizeof(Ch));
  buffer[n] = Ch(0);
  return static_cast<int>(n);
}

// ---- FormatMessage ----

struct SystemMessage {
  DWORD id;
  const char* text;
};

// The Windows English texts of the error numbers the system uses.
const SystemMessage kSystemMessages[] = {
    {0, "The operation completed successfully.\r\n"},
    {1, "Incorrect function.\r\n"},
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {4, "The system cannot open the file.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {8, "Not enough memory resources are available to process this command.\r\n"},
    {13, "The data is invalid.\r\n"},
    {14, "Not enough memory resources are available to complete this operation.\r\n"},
    {17, "The system cannot move the file to a different disk drive.\r\n"},
    {18, "There are no more files.\r\n"},
    {19, "The media is write protected.\r\n"},
    {31, "A device attached to the system is not functioning.\r\n"},
    {32, "The process cannot access the file because it is being used by another process.\r\n"},
    {33, "The process cannot access the file because another process has locked a portion of the file.\r\n"},
    {38, "Reached the end of the file.\r\n"},
    {50, "The request is not supported.\r\n"},
    {80, "The file exists.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {109, "The pipe has been ended.\r\n"},
    {109, "The pipe has been ended.\r\n"},
    {111, "The file name is too long.\r\n"},
    {112, "There is not enough space on the disk.\r\n"},
    {120, "This function is not supported on this system.\r\n"},
    {122, "The data area passed to a system call is too small.\r\n"},
    {123, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {126, "The specified module could not be found.\r\n"},
    {127, "The specified procedure could not be found.\r\n"},
    {131, "An attempt was made to move the file pointer before the beginning of the file.\r\n"},
    {145, "The directory is not empty.\r\n"},
    {161, "The specified path is invalid.\r\n"},
    {183, "Cannot create a file when that file already exists.\r\n"},
    {193, "%1 is not a valid Win32 application.\r\n"},
    {206, "The filename or extension is too long.\r\n"},
    {234, "More data is available.\r\n"},
    {259, "No more data is available.\r\n"},
    {267, "The directory name is invalid.\r\n"},
    {288, "Attempt to release mutex not owned by caller.\r\n"},
    {298, "Too many posts were made to a semaphore.\r\n"},
    {317, "The system cannot find message text for message number 0x%1 in the message file for %2.\r\n"},
    {487, "Attempt to access invalid address.\r\n"},
    {1004, "Invalid flags.\r\n"},
    {1006, "The volume for a file has been externally altered so that the opened file is no longer valid.\r\n"},
    {1010, "The configuration registry key is invalid.\r\n"},
    {1011, "The configuration registry key could not be opened.\r\n"},
    {1012, "The configuration registry key could not be read.\r\n"},
    {1013, "The configuration registry key could not be written.\r\n"},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {1114, "A dynamic link library (DLL) initialization routine failed.\r\n"},
    {1132, "The base address or the file offset specified does not have the proper alignment.\r\n"},
    {1223, "The operation was canceled by the user.\r\n"},
    {1400, "Invalid window handle.\r\n"},
    {1407, "Cannot find window class.\r\n"},
    {1460, "This operation returned because the timeout period expired.\r\n"},
    {1812, "The specified image file did not contain a resource section.\r\n"},
    {1813, "The specified resource type cannot be found in the image file.\r\n"},
    {1814, "The specified resource name cannot be found in the image file.\r\n"},
    {1815, "The specified resource language ID cannot be found in the image file.\r\n"},
    {1921, "The name of the file cannot be resolved by the system.\r\n"},
};

// Returns null for an unknown number, which the caller reports as a missing message. As an
// example, 0x80070005 is reduced to 5 and gives "Access is denied."
const char* systemMessage(DWORD id) {
  // HRESULTs of the Win32 facility (0x8007xxxx) carry the error number.
  if ((id & 0xFFFF0000u) == 0x80070000u) id &= 0xFFFFu;
  for (const auto& m : kSystemMessages)
    if (m.id == id) return m.text;
  return nullptr;
}

// Scans a message for the highest insert number.
template <typename Ch>
size_t highestInsert(const Ch* text) {
  // The caller of FormatMessage does not say how many arguments it passes, so the text has to
  // tell. "%1 %3" gives 3, and the second argument is then read too, although it is not printed.
  size_t highest = 0;
  for (const Ch* p = text; *p; ++p) {
    if (*p != '%') continue;
    if (p[1] >= '1' && p[1] <= '9') {
      size_t n = static_cast<size_t>(p[1] - '0');
      if (p[2] >= '0' && p[2] <= '9') n = n * 10 + static_cast<size_t>(p[2] - '0');
      if (n > highest) highest = n;
    }
    // Steps over the character after '%', so that "%%1" is taken as a percent sign and a 1 and not
    // as an insert. At the end of the text there is nothing to step over.
    if (p[1]) ++p;
  }
  return highest;
}

// Expands one message: line breaks, inserts and the escapes with a percent sign. Returns false
// only when an insert has no argument; out may then already hold part of the text, which the
// caller must discard.
template <typename Ch>
bool formatMessage(std::basic_string<Ch>& out, const Ch* text, DWORD flags, const std::vector<intptr_t>* args) {
  const DWORD width = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
  for (const Ch* p = text; *p;) {
    if (*p == '\r' || *p == '\n') {
      // A CR LF pair is handled as one break, so with the maximum width it becomes a single space
      // and not two.
      bool crlf = p[0] == '\r' && p[1] == '\n';
      if (width == FORMAT_MESSAGE_MAX_WIDTH_MASK) out += Ch(' ');
      else out.append(p, crlf ? 2 : 1);
      p += crlf ? 2 : 1;
      continue;
    }
    if (*p != '%') {
      out += *p++;
      continue;
    }
    // Remembers where the insert begins, so that it can be copied unchanged if inserts are to be
    // ignored.
    const Ch* start = p++;
    Ch c = *p;
    if (c == 0) break;
    // "%0" ends the message right here, and whatever follows it in the text is not looked at.
    if (c == '0') return true;
    if (c >= '1' && c <= '9') {
      size_t index = static_cast<size_t>(c - '0');
      ++p;
      // An insert number has at most two digits, so "%100" means insert 10 followed by a 0.
      if (*p >= '0' && *p <= '9') index = index * 10 + static_cast<size_t>(*p++ - '0');
      std::basic_string<Ch> spec;
      if (*p == '!') {
        const Ch* end = p + 1;
        while (*end && *end != '!') ++end;
        // Without a closing '!' nothing is consumed, and the '!' is printed as ordinary text in
        // the next round.
        if (*end == '!') {
          spec.assign(p + 1, end);
          p = end + 1;
        }
      }
      // Only the inserts stay as written, including a part such as "!d!"; escapes such as "%n" are
      // still expanded.
      if (flags & FORMAT_MESSAGE_IGNORE_INSERTS) {
        out.append(start, p);
        continue;
      }
      // The first digit is 1 to 9, so index is at least 1 and index - 1 below cannot wrap.
      if (!args || index > args->size()) return false;
      std::basic_string<Ch> conversion(1, Ch('%'));
      // "%1" alone is treated as "%s", so the slot must then hold a pointer to text of the
      // output's width. "%1!08x!" becomes "%08x" and prints the slot as a number.
      if (spec.empty()) conversion += Ch('s');
      else conversion += spec;
      SlotArgument value((*args)[index - 1]);
      formatCore(out, conversion.c_str(), value);
      continue;
    }
    ++p;
    switch (c) {
      case 'n': out += Ch('\r'); out += Ch('\n'); break;
      case 'r': out += Ch('\r'); break;
      case 't': out += Ch('\t'); break;
      case 'b': out += Ch(' '); break;
      default: out += c; break;  // %% %. %! %space and any other character
    }
  }
  return true;
}

// The primary language is in the low ten bits, so 0x0409 gives 9 and passes, while 0x0407 gives 7
// and is refused. The cast to WORD drops higher bits, which is why the full value is also compared
// with 0xFFFF.
bool isEnglishOrNeutral(DWORD language) {
  WORD primary = PRIMARYLANGID(static_cast<WORD>(language));
  return language <= 0xFFFF && (primary == 0x00 || primary == 0x09);
}

// Runs in stages: find the text, collect the arguments it refers to, expand it, and deliver it. If
// several source flags are set, the string goes before the system table and the system table
// before a module. The failure returns in this function set the last error and return 0.
template <typename Ch>
DWORD formatMessageImpl(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, Ch* buffer, DWORD size,
                        va_list* arguments) {
  std::basic_string<Ch> text;
  if (flags & FORMAT_MESSAGE_FROM_STRING) {
    if (!source) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    text = static_cast<const Ch*>(source);
  } else if (flags & FORMAT_MESSAGE_FROM_SYSTEM) {
    if (!isEnglishOrNeutral(languageId)) {
      SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
      return 0;
    }
    const char* message = systemMessage(messageId);
    if (!message) {
      SetLastError(ERROR_MR_MID_NOT_FOUND);
      return 0;
    }
    appendAscii(text, message, std::strlen(message));
  } else if (flags & FORMAT_MESSAGE_FROM_HMODULE) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }

  std::vector<intptr_t> slots;
  // Stays null if the caller passes no arguments. A text with an insert then fails in
  // formatMessage, as message 193 with its "%1" does, unless FORMAT_MESSAGE_IGNORE_INSERTS is set.
  const std::vector<intptr_t>* args = nullptr;
  if (!(flags & FORMAT_MESSAGE_IGNORE_INSERTS) && arguments) {
    size_t count = highestInsert(text.c_str());
    if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
      // With this flag the parameter is not a va_list at all but points to an array of
      // pointer-sized values. It needs at least as many elements as the highest insert number.
      const auto* array = reinterpret_cast<const DWORD_PTR*>(arguments);
      for (size_t i = 0; i < count; ++i) slots.push_back(static_cast<intptr_t>(array[i]));
    } else {
      // Arguments can only be read in sequence, so all of them are collected before expansion,
      // which may use them in any order or more than once.
      for (size_t i = 0; i < count; ++i) slots.push_back(va_arg(*arguments, intptr_t));
    }
    args = &slots;
  }
  std::basic_string<Ch> out;
  if (!formatMessage(out, text.c_str(), flags, args)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }

  // In this mode buffer is really the address of a pointer that receives the new block, and the
  // caller must free that block with LocalFree.
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    if (!buffer) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // size is a minimum here: a text of 10 characters takes 64 units if size is 64, and 11 if size
    // is 4.
    size_t units = out.size() + 1 > size ? out.size() + 1 : size;
    auto* memory = static_cast<Ch*>(LocalAlloc(LMEM_FIXED, units * sizeof(Ch)));
    if (!memory) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(memory, out.c_str(), (out.size() + 1) * sizeof(Ch));
    *reinterpret_cast<Ch**>(buffer) = memory;
    return static_cast<DWORD>(out.size());
  }
  // The text is not shortened to fit: 10 characters need a size of 11, and with less the buffer
  // stays untouched.
  if (!buffer || out.size() + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, out.c_str(), (out.size() + 1) * sizeof(Ch));
  return static_cast<DWORD>(out.size());
}

}  // namespace

// A null format gives an empty string. Narrow formats and narrow arguments are taken as UTF-8.
std::string formatV(const char* format, va_list args) {
  std::string out;
  if (!format) return out;
  va_list copy;
  // VaArguments needs a reference to a real va_list. Where that type is an array, the parameter
  // has become a pointer and would not bind, so a local copy is used. The caller's list is not
  // advanced by the formatting.
  va_copy(copy, args);
  VaArguments source(copy);
  formatCore(out, format, source);
  va_end(copy);
  return out;
}

std::u16string formatV(const char16_t* format, va_list args) {
  std::u16string out;
  if (!format) return out;
  va_list copy;
  va_copy(copy, args);
  VaArguments source(copy);
  formatCore(out, format, source);
  va_end(copy);
  return out;
}

std::string format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = formatV(format, args);
  va_end(args);
  return out;
}

std::u16string format(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string out = formatV(format, args);
  va_end(args);
  return out;
}

}  // namespace win32

// There is no size parameter, so the buffer must have room for 1024 characters; a longer result is
// cut. A return of 0 can mean an error or an empty result.
int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args) {
  if (!buffer || !format) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return win32::copyLimited(buffer, win32::formatV(format, args));
}

int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args) {
  if (!buffer || !format) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return win32::copyLimited(buffer, win32::formatV(format, args));
}

int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  int n = wvsprintfA(buffer, format, args);
  va_end(args);
  return n;
}

int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  int n = wvsprintfW(buffer, format, args);
  va_end(args);
  return n;
}

// The type of buffer selects the narrow version of the template, so a source string is read as
// char and size counts bytes. With the wide function both are in UTF-16 units.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list* arguments) {
  return win32::formatMessageImpl(flags, source, messageId, languageId, buffer, size, arguments);
}

DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     va_list* arguments) {
  return win32::formatMessageImpl(flags, source, messageId, languageId, buffer, size, arguments);
}
