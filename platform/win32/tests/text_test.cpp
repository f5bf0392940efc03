// Code-page conversions and the lstr/Char helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "win32/errors.h"
#include "win32/text.h"
#include "win32/utf.h"

namespace {

// Runs each row twice, first as a size query and then as a conversion, and wants the same count
// from both. CP_ACP and CP_THREAD_ACP rows hold UTF-8 bytes, so those pages must decode as UTF-8
// here.
TEST(CodePages, MultiByteToWideChar) {
  struct Case {
    UINT codePage;
    DWORD flags;
    std::string source;
    int length;  // -1: up to and with the terminator
    // With length -1 the terminator is converted and counted too, hence the explicit 4 for "abc"
    // in the first row.
    std::u16string expected;
    DWORD error;  // 0: succeeds
  } cases[] = {
      {CP_UTF8, 0, "abc", -1, std::u16string(u"abc", 4), 0},
      {CP_UTF8, 0, "abc", 3, u"abc", 0},
      {CP_ACP, MB_PRECOMPOSED, "\xc3\xa9t\xc3\xa9", 5, u"\u00e9t\u00e9", 0},
      {CP_THREAD_ACP, 0, "\xf0\x9d\x84\x9e", 4, u"\U0001D11E", 0},
      {CP_UTF8, 0, "a\xff" "b", 3, u"a\uFFFDb", 0},
      {CP_UTF8, MB_ERR_INVALID_CHARS, "a\xff" "b", 3, u"", ERROR_NO_UNICODE_TRANSLATION},
      {CP_UTF8, MB_ERR_INVALID_CHARS, "\xed\xa0\x80", 3, u"", ERROR_NO_UNICODE_TRANSLATION},
      {CP_UTF8, 0, "abc", 0, u"", ERROR_INVALID_PARAMETER},
      {CP_UTF8, 0, "abc", -2, u"", ERROR_INVALID_PARAMETER},
      {1252, 0, "abc", 3, u"", ERROR_INVALID_PARAMETER},
      {CP_UTF8, MB_PRECOMPOSED, "abc", 3, u"", ERROR_INVALID_FLAGS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // Cleared first, so that an error left by an earlier row cannot satisfy the check below.
    SetLastError(0);
    // A null buffer with size 0 writes nothing and returns the number of UTF-16 units needed.
    int needed = MultiByteToWideChar(c.codePage, c.flags, c.source.c_str(), c.length, nullptr, 0);
    char16_t out[16] = {};
    int written = MultiByteToWideChar(c.codePage, c.flags, c.source.c_str(), c.length, out, 16);
    if (c.error) {
      EXPECT_EQ(needed, 0);
      EXPECT_EQ(written, 0);
      EXPECT_EQ(GetLastError(), c.error);
    } else {
      EXPECT_EQ(needed, int(c.expected.size()));
      EXPECT_EQ(written, int(c.expected.size()));
      EXPECT_EQ(std::u16string(out, size_t(written)), c.expected);
    }
  }
  // Too small: what fits is written, the answer is 0.
  char16_t small[2] = {u'x', u'x'};
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, small, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Both units hold text and no terminator follows, so the string is built with an explicit
  // length.
  EXPECT_EQ(std::u16string(small, 2), u"ab");
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, small, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The same two passes in the other direction. Lengths count UTF-16 units: U+1D11E is a surrogate
// pair, so length 2 yields four bytes. A lone surrogate turns into the three bytes of U+FFFD,
// unless WC_ERR_INVALID_CHARS makes it an error.
TEST(CodePages, WideCharToMultiByte) {
  struct Case {
    UINT codePage;
    DWORD flags;
    std::u16string source;
    int length;
    std::string expected;
    DWORD error;
  } cases[] = {
      {CP_UTF8, 0, u"\u00e9", -1, std::string("\xc3\xa9", 3), 0},
      {CP_ACP, 0, u"\u20ac1", 2, "\xe2\x82\xac" "1", 0},
      {CP_UTF8, 0, u"\U0001D11E", 2, "\xf0\x9d\x84\x9e", 0},
      {CP_UTF8, 0, std::u16string(1, char16_t(0xD800)), 1, "\xef\xbf\xbd", 0},
      {CP_UTF8, WC_ERR_INVALID_CHARS, std::u16string(1, char16_t(0xD800)), 1, "", ERROR_NO_UNICODE_TRANSLATION},
      {CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", 1, "", ERROR_INVALID_FLAGS},
      {CP_UTF8, 0, u"a", 0, "", ERROR_INVALID_PARAMETER},
      {936, 0, u"a", 1, "", ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(win32::toUtf8(c.source));
    SetLastError(0);
    int needed = WideCharToMultiByte(c.codePage, c.flags, c.source.c_str(), c.length, nullptr, 0, nullptr, nullptr);
    char out[16] = {};
    int written = WideCharToMultiByte(c.codePage, c.flags, c.source.c_str(), c.length, out, 16, nullptr, nullptr);
    if (c.error) {
      EXPECT_EQ(needed, 0);
      EXPECT_EQ(written, 0);
      EXPECT_EQ(GetLastError(), c.error);
    } else {
      EXPECT_EQ(needed, int(c.expected.size()));
      // The string takes its length from written, so this also checks the returned count.
      EXPECT_EQ(std::string(out, size_t(written)), c.expected);
    }
  }
  // CP_UTF8 takes no default character; the ANSI code page reports none used.
  BOOL used = TRUE;
  char out[8];
  SetLastError(0);
  // Passing the used flag alone is enough for CP_UTF8 to refuse the call, even with no default
  // character given.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, out, 8, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a", 1, out, 8, "?", &used), 1);
  // It was TRUE before the call, so the function must have written FALSE.
  EXPECT_FALSE(used);
  SetLastError(0);
  // The character takes two bytes and the terminator a third, one more than the size given.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00e9", -1, out, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// Covers the lstr functions on null pointers, on UTF-8 text and at the edges of a bounded copy.
// The A forms count bytes and the W forms UTF-16 units, so the same word measures 5 and 3.
TEST(Lstr, CopyConcatenateLength) {
  EXPECT_EQ(lstrlenA(nullptr), 0);
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrlenA("\xc3\xa9t\xc3\xa9"), 5) << "bytes";
  EXPECT_EQ(lstrlenW(u"\u00e9t\u00e9"), 3);
  char buffer[16];
  EXPECT_EQ(lstrcpyA(buffer, "abc"), buffer);
  EXPECT_EQ(lstrcatA(buffer, "def"), buffer);
  EXPECT_STREQ(buffer, "abcdef");
  // A null destination is answered with null instead of a write.
  EXPECT_EQ(lstrcpyA(nullptr, "x"), nullptr);

  struct Copy {
    const char* source;
    // Counts the terminator: size 4 leaves room for three bytes of text, and size 1 gives an empty
    // string.
    int size;
    const char* expected;
  } copies[] = {
      {"abcdef", 4, "abc"}, {"abc", 10, "abc"}, {"abc", 1, ""},
      {"a\xc3\xa9", 3, "a"},  // two bytes fit, but the second would cut the é
      {"a\xc3\xa9", 4, "a\xc3\xa9"},
  };
  for (const auto& c : copies) {
    // Refilled for each row, so that text from the previous copy cannot pass for this one's
    // result.
    std::strcpy(buffer, "untouched");
    EXPECT_EQ(lstrcpynA(buffer, c.source, c.size), buffer);
    EXPECT_STREQ(buffer, c.expected) << c.source << " " << c.size;
  }
  std::strcpy(buffer, "untouched");
  lstrcpynA(buffer, "abc", 0);
  EXPECT_STREQ(buffer, "untouched") << "size 0 writes nothing";

  char16_t wide[16];
  lstrcpyW(wide, u"ab");
  lstrcatW(wide, u"\u00e9");
  EXPECT_EQ(std::u16string(wide), u"ab\u00e9");
  // Size 3 is two characters and the terminator.
  lstrcpynW(wide, u"abcdef", 3);
  EXPECT_EQ(std::u16string(wide), u"ab");
}

// The answers are exactly -1, 0 or 1, not just a sign. Text is ordered without regard to case
// first, and case decides only between otherwise equal strings: "a" comes before "B", yet "abc"
// before "ABC".
TEST(Lstr, Comparisons) {
  struct Case {
    const char* a;
    const char* b;
    int cmp;   // lstrcmp
    int cmpi;  // lstrcmpi
  } cases[] = {
      {"a", "b", -1, -1},
      {"b", "a", 1, 1},
      {"abc", "abc", 0, 0},
      {"abc", "ABC", -1, 0},  // lower case first
      {"ABC", "abc", 1, 0},
      {"a", "B", -1, -1},  // letters before case
      {"B", "a", 1, 1},
      {"ab", "abc", -1, -1},
      {"", "a", -1, -1},
      {"_x", "ax", -1, -1},
      {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", -1, 0},
      {"\xc3\xa9", "f", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(lstrcmpA(c.a, c.b), c.cmp);
    EXPECT_EQ(lstrcmpiA(c.a, c.b), c.cmpi);
    // The wide functions must order the same text in the same way, so one table serves both.
    std::u16string a = win32::toUtf16(c.a), b = win32::toUtf16(c.b);
    EXPECT_EQ(lstrcmpW(a.c_str(), b.c_str()), c.cmp);
    EXPECT_EQ(lstrcmpiW(a.c_str(), b.c_str()), c.cmpi);
  }
  // A null string compares as an empty one.
  EXPECT_EQ(lstrcmpiA(nullptr, ""), 0);
  EXPECT_EQ(lstrcmpA(nullptr, "a"), -1);
}

// Case changes happen in place and the pointer passed in comes back. The text must keep its
// length, because the caller's buffer has no room to grow.
TEST(CharCase, UpperLowerAndBuffers) {
  char text[] = "abc \xc3\xa9t\xc3\xa9 xyz";
  EXPECT_EQ(CharUpperA(text), text);
  EXPECT_STREQ(text, "ABC \xc3\x89T\xc3\x89 XYZ");
  EXPECT_EQ(CharLowerA(text), text);
  EXPECT_STREQ(text, "abc \xc3\xa9t\xc3\xa9 xyz");
  char broken[] = "a\xff\xc3z";  // invalid bytes stay as they are
  CharUpperA(broken);
  EXPECT_STREQ(broken, "A\xff\xc3Z");
  char part[] = "abcdef";
  // The count limits the change to the first three bytes and is returned as the number processed.
  EXPECT_EQ(CharUpperBuffA(part, 3), 3u);
  EXPECT_STREQ(part, "ABCdef");
  EXPECT_EQ(CharLowerBuffA(part, 2), 2u);
  EXPECT_STREQ(part, "abCdef");

  char16_t wide[] = u"stra\u00dfe \u0434\u043e\u043c";
  CharUpperW(wide);
  EXPECT_EQ(std::u16string(wide), u"STRA\u00dfE \u0414\u041e\u041c") << "no length change: \u00df stays";
  // Only S, T and R are lowered; the A after them shows that the limit holds.
  CharLowerBuffW(wide, 3);
  EXPECT_EQ(std::u16string(wide), u"strA\u00dfE \u0414\u041e\u041c");

  // A value below 0x10000 is one character.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(CharUpperA(reinterpret_cast<LPSTR>(uintptr_t('q')))), uintptr_t('Q'));
  // The wide form takes a UTF-16 unit in place of the pointer: 0xC9 is É and 0xE9 is é.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(CharLowerW(reinterpret_cast<LPWSTR>(uintptr_t(0xC9)))), uintptr_t(0xE9));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(CharUpperA(reinterpret_cast<LPSTR>(uintptr_t('1')))), uintptr_t('1'));
}

// Walks a string whose characters take 1, 2, 3 and 4 bytes. After each step forward, one step back
// must land on the start of the same character, not inside it.
TEST(CharCase, NextAndPrevious) {
  const char text[] = "a\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e";
  const size_t steps[] = {1, 2, 3, 4};
  const char* p = text;
  for (size_t step : steps) {
    const char* next = CharNextA(p);
    EXPECT_EQ(size_t(next - p), step);
    EXPECT_EQ(CharPrevA(text, next), p);
    p = next;
  }
  EXPECT_EQ(*p, '\0');
  EXPECT_EQ(CharNextA(p), p) << "stays on the terminator";
  // The first argument bounds the backward step, so at the start of the string the pointer does
  // not move.
  EXPECT_EQ(CharPrevA(text, text), text);
  const char16_t wide[] = u"ab";
  EXPECT_EQ(CharNextW(wide), wide + 1);
  EXPECT_EQ(CharNextW(wide + 2), wide + 2);
  EXPECT_EQ(CharPrevW(wide, wide + 2), wide + 1);
  EXPECT_EQ(CharPrevW(wide, wide), wide);
}

}  // namespace
