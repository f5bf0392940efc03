#include <gtest/gtest.h>

#include "win32/utf.h"

TEST(Utf, RoundTripsTextOfEveryLength) {
  const std::string cases[] = {"", "abc", "caf\xC3\xA9", "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80 smile"};
  for (const auto& s : cases) EXPECT_EQ(win32::toUtf8(win32::toUtf16(s)), s) << s;
  EXPECT_EQ(win32::toUtf16("\xF0\x9F\x98\x80").size(), 2u);  // a surrogate pair
}

TEST(Utf, BrokenInputBecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},                 // truncated two-byte sequence
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},  // overlong form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(win32::toUtf16(c.in), c.out);
  EXPECT_EQ(win32::toUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}
