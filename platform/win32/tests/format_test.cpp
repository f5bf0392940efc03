// The formatter with Windows semantics, wsprintf and FormatMessage.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "win32/errors.h"
#include "win32/format.h"
#include "win32/memory.h"
#include "win32/utf.h"

namespace {

using win32::format;

// The calls to format run while the table is being built, so the loop at the end of the test
// merely compares finished strings.
struct Case {
  std::string actual;
  std::string expected;
};

// Short integers wrap to their size: 70000 as %hd is 70000 - 65536 = 4464, and 300 as %hhu is 300
// - 256 = 44. A precision on text counts bytes but stops before a split character, so %.3s of
// "Grüße" gives "Gr", as the ü would need bytes three and four. Huge widths and precisions are
// capped at 65536; the %.*f row is two longer because of the "1." in front.
TEST(Format, NarrowTable) {
  const char16_t wide[] = u"wide \u00e9";
  // A typed variable hands the null over as a const char*, so the row tests a null text argument.
  const char* nothing = nullptr;
  // The target for the %n row. The conversion must consume its pointer argument without writing
  // through it: "a%nb%d" then prints "ab5", because %d still finds the 5.
  int skipped = 0;
  Case cases[] = {
      // 'l' is 32 bits: a LONG or DWORD is read whole, and a 64-bit value
      // passed to "%ld" gives its low 32 bits without shifting later arguments.
      {format("%ld", LONG(-42)), "-42"},
      {format("%lx", DWORD(0xDEADBEEF)), "deadbeef"},
      {format("0x%08lx", DWORD(0x1234)), "0x00001234"},
      {format("%lu", DWORD(4000000000u)), "4000000000"},
      {format("%ld|%d", int64_t(0x100000005), 7), "5|7"},
      {format("%ld %ld", LONG(INT32_MIN), LONG(INT32_MAX)), "-2147483648 2147483647"},
      {format("%d", int32_t(-1)), "-1"},
      {format("%u", int32_t(-1)), "4294967295"},
      {format("%I64d", int64_t(-9000000000)), "-9000000000"},
      {format("%lld", int64_t(-9000000000)), "-9000000000"},
      {format("%I64x", uint64_t(0x123456789ABCDEF0)), "123456789abcdef0"},
      {format("%I64u", uint64_t(UINT64_MAX)), "18446744073709551615"},
      {format("%Iu", size_t(1) << 40), "1099511627776"},
      {format("%I32d", -3), "-3"},
      {format("%zu", size_t(77)), "77"},
      {format("%hd", 70000), "4464"},
      {format("%hx", 0x12345), "2345"},
      {format("%hhu", 300), "44"},
      // Texts: %s narrow, %S wide in narrow output.
      {format("%s", "abc"), "abc"},
      {format("%S", wide), "wide \xc3\xa9"},
      {format("%ls|%ws|%hs", u"l", u"w", "h"), "l|w|h"},
      {format("%-6s|", "ab"), "ab    |"},
      {format("%6s|", "ab"), "    ab|"},
      {format("%.2s", "abcdef"), "ab"},
      {format("%.3s", "Gr\xc3\xbc\xc3\x9f" "e"), "Gr"},
      {format("%.*s", 3, "abcdef"), "abc"},
      {format("%.3S", u"abcdef"), "abc"},
      {format("%s", nothing), "(null)"},
      // Widths, precision, flags.
      {format("%5d|", 42), "   42|"},
      {format("%-5d|", 42), "42   |"},
      {format("%05d", -42), "-0042"},
      {format("%+d % d", 5, 5), "+5  5"},
      {format("%.4d", 7), "0007"},
      {format("%*d", 6, 42), "    42"},
      {format("%-*d|", 4, 1), "1   |"},
      {format("%*d|", -4, 1), "1   |"},
      {std::to_string(format("%*d", INT32_MAX, 1).size()), "65536"},
      {std::to_string(format("%.*f", INT32_MAX, 1.0).size()), "65538"},
      {format("%#x %#X %#o %o", 255, 255, 8, 8), "0xff 0XFF 010 10"},
      {format("%X", 0xabc), "ABC"},
      {format("%08.3lX", DWORD(0xA)), "     00A"},
      // Characters.
      {format("%c%c", 'O', 'K'), "OK"},
      {format("%C", u'\u00e9'), "\xc3\xa9"},
      {format("%lc", u'\u20ac'), "\xe2\x82\xac"},
      {format("%3c|", 'x'), "  x|"},
      // Pointers and floating point.
      {format("%p", reinterpret_cast<void*>(0x1234)), "0000000000001234"},
      {format("%e", 12345.678), "1.234568e+04"},
      {format("%.2f", 3.14159), "3.14"},
      {format("%8.3f|", 3.14159), "   3.142|"},
      {format("%g %G", 0.0001, 1e20), "0.0001 1E+20"},
      {format("%ld %.1f %ld", LONG(1), 2.5, LONG(3)), "1 2.5 3"},
      // Escapes and oddities.
      {format("100%%"), "100%"},
      {format("%k"), "k"},
      {format("end%"), "end"},
      {format("a%nb%d", &skipped, 5), "ab5"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
  EXPECT_EQ(skipped, 0) << "%n writes nothing";
}

struct WideCase {
  std::u16string actual;
  std::u16string expected;
};

// In a wide format the plain letters change meaning: %s and %c take wide arguments, %S and %C
// narrow ones, while %hs and %ls keep a fixed width. The value 2.25 is exact in binary and so a
// true tie, which rounds to the even digit and gives 2.2.
TEST(Format, WideTable) {
  WideCase cases[] = {
      {format(u"%s", u"wide"), u"wide"},
      {format(u"%S", "narrow \xc3\xa9"), u"narrow \u00e9"},
      {format(u"%hs|%ls", "h", u"l"), u"h|l"},
      {format(u"%c%C", u'\u00e9', 'x'), u"\u00e9x"},
      {format(u"%ld", LONG(-1)), u"-1"},
      {format(u"0x%08lx", DWORD(0xBEEF)), u"0x0000beef"},
      {format(u"%I64d", int64_t(1) << 40), u"1099511627776"},
      {format(u"%.2s|%5s|", u"abc", u"ab"), u"ab|   ab|"},
      {format(u"%.1f", 2.25), u"2.2"},
      {format(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
  };
  // Both sides are turned into UTF-8 so that a failed comparison prints readable text.
  for (const auto& c : cases) EXPECT_EQ(win32::toUtf8(c.actual), win32::toUtf8(c.expected));
}

TEST(Format, WsprintfWritesAtMost1024Characters) {
  char buffer[2048];
  // The result counts characters without the terminator: "key=" is 4, "0x" is 2 and the padded
  // number is 8, which makes 14.
  EXPECT_EQ(wsprintfA(buffer, "%s=0x%08lx", "key", DWORD(0xFF)), 14);
  EXPECT_STREQ(buffer, "key=0x000000ff");
  std::string longText(1500, 'a');
  // The limit of 1024 includes the terminator, so 1500 characters are cut to 1023. The buffer is
  // larger than the limit, which shows that the cut does not come from the buffer's size.
  EXPECT_EQ(wsprintfA(buffer, "%s", longText.c_str()), 1023);
  EXPECT_EQ(std::strlen(buffer), 1023u);
  // A cut never splits a UTF-8 sequence.
  std::string utf8 = std::string(1022, 'a') + "\xc3\xa9";
  // With 1022 letters in place one byte is left before the limit, but é needs two. It is dropped
  // whole and the result is 1022 rather than 1023.
  EXPECT_EQ(wsprintfA(buffer, "%s", utf8.c_str()), 1022);
  char16_t wide[2048];
  std::u16string longWide(1500, u'w');
  // The wide limit counts char16_t units, not bytes, so the same 1023 applies.
  EXPECT_EQ(wsprintfW(wide, u"%s", longWide.c_str()), 1023);
  EXPECT_EQ(win32::wideLength(wide), 1023u);
  EXPECT_EQ(wsprintfW(wide, u"%d-%S", 7, "x"), 3);
  EXPECT_EQ(std::u16string(wide), u"7-x");
}

// FormatMessageA with a va_list of the given arguments.
DWORD formatFrom(DWORD flags, const char* text, char* buffer, DWORD size, ...) {
  va_list args;
  // va_start must name the last parameter before the ellipsis, so size has to stay last if
  // parameters are added.
  va_start(args, size);
  // FormatMessageA takes the address of the va_list. The message id and language are passed as 0
  // because the text comes from the string.
  DWORD n = FormatMessageA(flags | FORMAT_MESSAGE_FROM_STRING, text, 0, 0, buffer, size, &args);
  va_end(args);
  return n;
}

TEST(MessageTexts, SystemTexts) {
  struct Text {
    DWORD id;
    const char* text;
  } texts[] = {
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
      {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
      {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
      {ERROR_CANCELLED, "The operation was canceled by the user.\r\n"},
      {ERROR_RESOURCE_NAME_NOT_FOUND, "The specified resource name cannot be found in the image file.\r\n"},
      {ERROR_MOD_NOT_FOUND, "The specified module could not be found.\r\n"},
      {0x80070005u, "Access is denied.\r\n"},
  };
  // The three language values must yield the same text; the Failures test holds one that is
  // refused.
  const DWORD languages[] = {0, 0x0400, 1033};
  for (const auto& t : texts) {
    for (DWORD language : languages) {
      char buffer[256];
      DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, t.id, language,
                               buffer, sizeof buffer, nullptr);
      // The returned length includes the trailing line break but not the terminator, which is what
      // strlen measures.
      EXPECT_EQ(n, std::strlen(t.text)) << t.id;
      EXPECT_STREQ(buffer, t.text);
    }
    char16_t wide[256];
    // The size is given in characters, hence 256 here and not sizeof wide, which would be twice as
    // large.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, t.id, 0, wide, 256,
                             nullptr);
    EXPECT_EQ(n, std::strlen(t.text));
    EXPECT_EQ(win32::toUtf8(wide), t.text);
  }
}

// Reads the header of error numbers line by line and asks for the text of each ERROR_ define it
// can parse, so a number added there without a message makes this test fail.
TEST(MessageTexts, EveryErrorNumberOfTheStandInHasAText) {
  std::ifstream header(VYX_ERRORS_HEADER);
  ASSERT_TRUE(header) << VYX_ERRORS_HEADER;
  std::string line;
  int checked = 0;
  while (std::getline(header, line)) {
    char name[64];
    unsigned number = 0;
    // sscanf returns 2 once both the name and the number are read; the trailing u of the pattern
    // does not add to that count. The width of 63 leaves room for the terminator in name.
    if (std::sscanf(line.c_str(), "#define %63s %uu", name, &number) != 2 || std::strncmp(name, "ERROR_", 6) != 0)
      continue;
    char text[512];
    EXPECT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, number, 0, text,
                             sizeof text, nullptr),
              0u)
        << name;
    ++checked;
  }
  // Guards against a vacuous pass: if the header's layout changed and the pattern stopped
  // matching, the loop would check nothing and still succeed.
  EXPECT_GT(checked, 40);
}

TEST(MessageTexts, AllocatedBufferIsFreedWithLocalFree) {
  LPSTR text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is the address of a pointer that
  // receives the allocation, which is why &text is cast to the type of a text.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, ERROR_ACCESS_DENIED, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  // Seventeen characters plus the line break make 19; the terminator brings the allocation to at
  // least 20. The check is fatal because the text is read next.
  ASSERT_EQ(n, 19u);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Access is denied.\r\n");
  EXPECT_GE(LocalSize(text), 20u);
  // LocalFree returns null on success and the handle on failure.
  EXPECT_EQ(LocalFree(text), nullptr);

  LPWSTR wide = nullptr;
  n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, ERROR_CANCELLED, 0, reinterpret_cast<LPWSTR>(&wide), 64, nullptr);
  ASSERT_EQ(n, 41u);
  EXPECT_EQ(win32::toUtf8(wide), "The operation was canceled by the user.\r\n");
  // The message needs 42 units with its terminator, fewer than the 64 asked for, so the allocation
  // must follow the larger number: 128 bytes.
  EXPECT_GE(LocalSize(wide), 64 * sizeof(char16_t)) << "the given size is the minimum allocated";
  EXPECT_EQ(LocalFree(wide), nullptr);
}

// The row with size 19 is the boundary: the access-denied text has 19 characters and needs a
// twentieth place for the terminator. The row without flags names no source for the text at all.
TEST(MessageTexts, Failures) {
  char buffer[64];
  struct Failure {
    DWORD flags;
    DWORD id;
    DWORD language;
    DWORD size;
    DWORD error;
  } failures[] = {
      {FORMAT_MESSAGE_FROM_SYSTEM, 99999, 0, 64, ERROR_MR_MID_NOT_FOUND},
      {FORMAT_MESSAGE_FROM_SYSTEM, 5, 0x0407, 64, ERROR_RESOURCE_LANG_NOT_FOUND},
      {FORMAT_MESSAGE_FROM_SYSTEM, 5, 0, 5, ERROR_INSUFFICIENT_BUFFER},
      {FORMAT_MESSAGE_FROM_SYSTEM, 5, 0, 19, ERROR_INSUFFICIENT_BUFFER},
      {FORMAT_MESSAGE_FROM_HMODULE, 5, 0, 64, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {0, 5, 0, 64, ERROR_INVALID_PARAMETER},
  };
  for (const auto& f : failures) {
    // Clearing the code first keeps an error left by the previous row from satisfying the check.
    SetLastError(0);
    // Ignoring inserts in each row rules out missing arguments as the reason for the failure.
    EXPECT_EQ(FormatMessageA(f.flags | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, f.id, f.language, buffer, f.size,
                             nullptr),
              0u)
        << f.id;
    EXPECT_EQ(GetLastError(), f.error) << f.id;
  }
  // Inserts without arguments.
  SetLastError(0);
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING, "%1", 0, 0, buffer, sizeof buffer, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(MessageTexts, InsertsAndEscapes) {
  char buffer[128];
  struct Text {
    DWORD n;
    std::string text;
  };
  // Formats into the shared buffer and copies the result at once, since the next row overwrites
  // it. A return of 0 becomes "<failed>", so stale buffer contents cannot pass for output. Rows
  // without inserts pass a 0 that the text does not use.
  auto run = [&](DWORD flags, const char* text, auto... args) {
    DWORD n = formatFrom(flags, text, buffer, sizeof buffer, args...);
    return Text{n, n ? std::string(buffer) : "<failed>"};
  };
  // An insert may carry a printf-style format between exclamation marks and is a string otherwise.
  // %10 means the tenth argument, not the first followed by a zero, and %0 ends the message, so
  // "stop%0here" gives "stop". Under FORMAT_MESSAGE_MAX_WIDTH_MASK line breaks in the text turn
  // into spaces, while those written as %n remain.
  struct Case {
    Text result;
    const char* expected;
  } cases[] = {
      {run(0, "%1 and %2", "a", "b"), "a and b"},
      {run(0, "%2 before %1", "a", "b"), "b before a"},
      {run(0, "%1!ld! items", LONG(5)), "5 items"},
      {run(0, "%1!08lX!", DWORD(0xBEEF)), "0000BEEF"},
      {run(0, "%1!s!%n%2", "x", "y"), "x\r\ny"},
      {run(0, "100%% done%. %!", 0), "100% done. !"},
      {run(0, "stop%0here", 0), "stop"},
      {run(0, "a%tb%rc%bd% e", 0), "a\tb\rc d e"},
      {run(0, "%10 tenth", 1, 2, 3, 4, 5, 6, 7, 8, 9, "10"), "10 tenth"},
      {run(FORMAT_MESSAGE_IGNORE_INSERTS, "%1 kept %2!d!%n", 0), "%1 kept %2!d!\r\n"},
      {run(0, "line\r\nbreak", 0), "line\r\nbreak"},
      {run(FORMAT_MESSAGE_MAX_WIDTH_MASK, "line\r\nbreak%nhard\r\n", 0), "line break\r\nhard "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result.text, c.expected);
    EXPECT_EQ(c.result.n, std::strlen(c.expected));
  }

  // In array form each argument fills one DWORD_PTR slot, whether it is a pointer or a number.
  // FORMAT_MESSAGE_ARGUMENT_ARRAY is what makes the cast to va_list* below valid; without the flag
  // the array would be read as a va_list.
  DWORD_PTR array[] = {reinterpret_cast<DWORD_PTR>("x"), 42};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, "%1=%2!d!", 0, 0, buffer,
                           sizeof buffer, reinterpret_cast<va_list*>(array));
  EXPECT_EQ(n, 4u);
  EXPECT_STREQ(buffer, "x=42");

  DWORD_PTR module[] = {reinterpret_cast<DWORD_PTR>("foo.dll")};
  // Inserts work in system texts too: FORMAT_MESSAGE_IGNORE_INSERTS is left out here, so the %1 of
  // this message is replaced by the module name.
  n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, ERROR_BAD_EXE_FORMAT, 0,
                     buffer, sizeof buffer, reinterpret_cast<va_list*>(module));
  EXPECT_STREQ(buffer, "foo.dll is not a valid Win32 application.\r\n");

  char16_t wide[64];
  DWORD_PTR wideArgs[] = {reinterpret_cast<DWORD_PTR>(u"\u00e9t\u00e9")};
  n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, u"<%1>", 0, 0, wide, 64,
                     reinterpret_cast<va_list*>(wideArgs));
  // Two brackets and three letters; each é counts as one char16_t, although it would take two
  // bytes in UTF-8.
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(std::u16string(wide), u"<\u00e9t\u00e9>");
}

}  // namespace
