/*
 * Checks the conversions between UTF-8 and UTF-16 in both directions. Well-formed text must
 * survive a round trip, malformed text must turn into U+FFFD, and mixed text must match what the
 * compiler makes of the same literals. The last check matters because a round trip alone would
 * miss two errors that cancel out.
 */
#include <gtest/gtest.h>

#include "win32/utf.h"

TEST(Utf, RoundTripsTextOfEveryLength) {
  // The escapes cover two-byte, three-byte and four-byte sequences beside plain ASCII and the
  // empty string.
  const std::string cases[] = {"", "abc", "caf\xC3\xA9", "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80 smile"};
  for (const auto& s : cases) EXPECT_EQ(win32::toUtf8(win32::toUtf16(s)), s) << s;
  EXPECT_EQ(win32::toUtf16("\xF0\x9F\x98\x80").size(), 2u);  // a surrogate pair
}

TEST(Utf, BrokenInputBecomesReplacementCharacters) {
  // E0 80 80 gives three replacements, one for each byte, while a lone C3 gives one. The literal
  // with \xFF is split in two because a following b would be read as another hex digit.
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
  // A lone surrogate has no UTF-8 form, so U+FFFD is expected, which is EF BF BD.
  EXPECT_EQ(win32::toUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

// Stretches of ASCII before, between and after other characters, against
// the compiler's own encoding of the same literals.
TEST(Utf, AsciiStretchesAroundOtherCharactersMatchTheCompilersEncoding) {
  struct Case {
    const char8_t* narrow;
    const char16_t* wide;
  } cases[] = {
      {u8"<reply status=\"0\"/>\n", u"<reply status=\"0\"/>\n"},
      {u8"ab\u00E9cd", u"ab\u00E9cd"},
      {u8"\u00E9abc", u"\u00E9abc"},
      {u8"abc\u20AC", u"abc\u20AC"},
      {u8"x\U0001F600yz\u00FF!", u"x\U0001F600yz\u00FF!"},
      {u8"\u4E2D\u6587 text \u65E5\u672C", u"\u4E2D\u6587 text \u65E5\u672C"},
      {u8"\x7F\u0080\x7F", u"\x7F\u0080\x7F"},
  };
  for (const auto& c : cases) {
    // The string ends at the first NUL, so a case with an embedded NUL would be cut short.
    const std::string narrow(reinterpret_cast<const char*>(c.narrow));
    EXPECT_EQ(win32::toUtf16(narrow), std::u16string(c.wide)) << narrow;
    EXPECT_EQ(win32::toUtf8(c.wide), narrow) << narrow;
  }
}
