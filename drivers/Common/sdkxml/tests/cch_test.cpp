// The checked string helpers: copies, appends and formats at their capacity
// limits, the format check, the status word of each source file, and the
// conversion of request texts to UTF-8.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sdkxml/cch.h"

// Runs the checked string helpers through tables of calls and compares the return value, the
// status word and the bytes left in a '#'-filled buffer. A loop makes a fresh Buffer for a row,
// calls the helper, then reads cch::status(), which has to happen before another helper call
// records its own outcome. This function lives in a second source file and returns that file's
// status, so that the two words can be told apart. The last tests cover threads, UTF-8 conversion
// and the format check by itself.
uint32_t CopyInOtherFile(char* destination, int32_t capacity, const char* source);

namespace {

// Expected for arguments that cannot be used: null pointers, a negative or oversized capacity, a
// refused format.
constexpr uint32_t kInvalid = 0x80070057u;
// Expected when a copy or an append does not fit; a format result that is too long reports a word
// made from ERANGE instead.
constexpr uint32_t kTooSmall = 0x8007007Au;

// A buffer of 16 bytes preset to '#', so that every byte written shows.
struct Buffer {
  char bytes[16];
  Buffer() { std::memset(bytes, '#', sizeof bytes); }
  // Copies the NUL too and checks no length, so the text may have at most 15 characters.
  explicit Buffer(const char* text) : Buffer() { std::memcpy(bytes, text, std::strlen(text) + 1); }
  std::string all() const { return std::string(bytes, sizeof bytes); }
};

// A text that does not fit is not cut short: with capacity 4, "abc" fills the room with its NUL,
// while "abcd" leaves four zero bytes and returns -1.
TEST(CheckedStrings, CopyKeepsToTheCapacity) {
  struct Case {
    const char* name;
    int32_t capacity;
    const char* source;
    int32_t result;
    uint32_t status;
    std::string after;  // the whole 16-byte buffer afterwards
  } cases[] = {
      {"capacity 0 writes nothing", 0, "abc", -1, kTooSmall, std::string(16, '#')},
      {"capacity - 1 characters fit", 4, "abc", 3, 0, std::string("abc\0", 4) + std::string(12, '#')},
      {"one more zero-fills", 4, "abcd", -1, kTooSmall, std::string(4, '\0') + std::string(12, '#')},
      {"the empty text", 1, "", 0, 0, std::string(1, '\0') + std::string(15, '#')},
      {"null source empties", 4, nullptr, -1, kInvalid, std::string(1, '\0') + std::string(15, '#')},
      {"negative capacity", -1, "abc", -1, kInvalid, std::string(16, '#')},
      {"capacity above the limit", 0x7FFFFFFF, "abc", -1, kInvalid, std::string(1, '\0') + std::string(15, '#')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b;
    // No row expects this value, so a call that records nothing cannot pass on the status left by
    // the row before.
    cch::status(0x1234);
    EXPECT_EQ(cch::strcpy(b.bytes, c.capacity, c.source), c.result);
    EXPECT_EQ(cch::status(), c.status);
    EXPECT_EQ(b.all(), c.after);
  }
  // The table's last row leaves kInvalid behind; clearing it makes the null destination produce
  // the word itself.
  cch::status(0);
  EXPECT_EQ(cch::strcpy(nullptr, 4, "a"), -1);
  EXPECT_EQ(cch::status(), kInvalid);
}

// "ab" and "cd" join to 4 characters and need capacity 5 for the NUL. With 4 the whole destination
// is zeroed, the old text included, whereas a null source or a negative capacity leaves "ab" in
// place.
TEST(CheckedStrings, AppendFailsWhenTheJoinedTextReachesTheCapacity) {
  struct Case {
    const char* name;
    const char* start;
    int32_t capacity;
    const char* source;
    int32_t result;
    uint32_t status;
    std::string after;
  } cases[] = {
      {"fits", "ab", 5, "cd", 4, 0, std::string("abcd\0", 5)},
      {"joined length equals the capacity", "ab", 4, "cd", -1, kTooSmall, std::string(4, '\0')},
      {"nothing to add", "ab", 3, "", 2, 0, std::string("ab\0", 3)},
      {"destination without a NUL", "abcdef", 3, "", -1, kTooSmall, std::string(3, '\0')},
      {"null source leaves it", "ab", 5, nullptr, -1, kInvalid, std::string("ab\0##", 5)},
      {"negative capacity leaves it", "ab", -5, "cd", -1, kInvalid, std::string("ab\0##", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b(c.start);
    EXPECT_EQ(cch::strcat(b.bytes, c.capacity, c.source), c.result);
    EXPECT_EQ(cch::status(), c.status);
    // Compares only as many bytes as the row gives; a '#' after the NUL in the expected text shows
    // that the append wrote nothing there.
    EXPECT_EQ(b.all().substr(0, c.after.size()), c.after);
  }
}

// Reaching the capacity without a NUL is no error here: the capacity is returned and the status
// stays 0. Only the null text records one.
TEST(CheckedStrings, LengthStopsAtTheCapacity) {
  cch::status(0);
  EXPECT_EQ(cch::strlen("abcdef", 4), 4);
  EXPECT_EQ(cch::strlen("ab", 4), 2);
  EXPECT_EQ(cch::status(), 0u);
  EXPECT_EQ(cch::strlen(nullptr, 4), 0);
  EXPECT_EQ(cch::status(), kInvalid);
}

// A long counts as 32 bits here, so "%lx" of -1 gives eight f digits, not the sixteen of a 64-bit
// long.
TEST(CheckedStrings, FormatsWithWindowsSemantics) {
  using Format = std::function<int32_t(char*, int32_t)>;
  struct Case {
    const char* name;
    // Wraps the whole call, because every row passes arguments of its own number and type.
    Format call;
    int32_t result;
    uint32_t status;
    std::string text;  // the destination's text afterwards
  } cases[] = {
      {"%08x", [](char* d, int32_t n) { return cch::sprintf(d, n, "%08x", 0x1a2bu); }, 8, 0, "00001a2b"},
      {"%-9s", [](char* d, int32_t n) { return cch::sprintf(d, n, "%-9s|", "ab"); }, 10, 0, "ab       |"},
      {"%ld of a 32-bit -1", [](char* d, int32_t n) { return cch::sprintf(d, n, "%ld", int32_t{-1}); }, 2, 0, "-1"},
      {"%lx of a 32-bit -1", [](char* d, int32_t n) { return cch::sprintf(d, n, "%lx", int32_t{-1}); }, 8, 0,
       "ffffffff"},
      {"%%", [](char* d, int32_t n) { return cch::sprintf(d, n, "100%%"); }, 4, 0, "100%"},
      {"%5.2f", [](char* d, int32_t n) { return cch::sprintf(d, n, "%5.2f", 3.14159); }, 5, 0, " 3.14"},
      {"%*d", [](char* d, int32_t n) { return cch::sprintf(d, n, "%*d", 4, 7); }, 4, 0, "   7"},
      {"%hd is refused", [](char* d, int32_t n) { return cch::sprintf(d, n, "%hd", 5); }, -1, kInvalid, "before"},
      {"%I64d is refused", [](char* d, int32_t n) { return cch::sprintf(d, n, "%I64d", int64_t{5}); }, -1, kInvalid,
       "before"},
      {"a size prefix after a flag is refused",
       [](char* d, int32_t n) { return cch::sprintf(d, n, "%-hd", 5); }, -1, kInvalid, "before"},
      {"longer than capacity - 1", [](char* d, int32_t n) { return cch::sprintf(d, n, "%s", "0123456789abcdef"); },
       -1, cch::hresult_from_win32(ERANGE), ""},
      {"exactly capacity - 1", [](char* d, int32_t n) { return cch::sprintf(d, n, "%s", "0123456789abcde"); }, 15,
       0, "0123456789abcde"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b("before");
    // All rows get capacity 16: 15 characters fit, 16 fail and leave an empty text. A refused
    // format fails before anything is written, so "before" survives.
    EXPECT_EQ(c.call(b.bytes, 16), c.result);
    EXPECT_EQ(cch::status(), c.status);
    EXPECT_EQ(std::string(b.bytes), c.text);
  }
}

TEST(CheckedStrings, FormatArgumentsThatCannotBeUsed) {
  Buffer b("before");
  EXPECT_EQ(cch::sprintf(b.bytes, 16, nullptr), -1);
  EXPECT_EQ(cch::status(), kInvalid);
  EXPECT_EQ(cch::sprintf(b.bytes, -2, "%d", 1), -1);
  EXPECT_EQ(cch::status(), kInvalid);
  EXPECT_STREQ(b.bytes, "before");
  // A format that ends right after '%' passes the check and is left to the
  // formatter.
  EXPECT_GE(cch::sprintf(b.bytes, 16, "50%"), 0);
  EXPECT_EQ(cch::status(), 0u);
}

TEST(CheckedStrings, EachSourceFileKeepsItsOwnStatus) {
  char mine[8];
  EXPECT_EQ(cch::strcpy(mine, 8, "ok"), 2);
  ASSERT_EQ(cch::status(), 0u);
  char other[2];
  // The text needs 9 bytes and gets 2, so the copy fails; its status has to come back as the
  // return value, since cch::status() called here reads this file's word.
  EXPECT_EQ(CopyInOtherFile(other, 2, "too long"), kTooSmall);
  EXPECT_EQ(cch::status(), 0u) << "the other file's failure is not recorded here";
  // status(-1) only reads; any other value is stored.
  EXPECT_EQ(cch::status(7), 7u);
  EXPECT_EQ(cch::status(-1), 7u);
}

// The filter threads of a scan copy texts through the same file's helpers
// at once: every copy still gets its own result, and the file's word ends
// as one of the outcomes recorded.
TEST(CheckedStrings, ThreadsRecordingAtOnceKeepTheirResults) {
  std::vector<std::thread> threads;
  // One counter per thread, so no two threads write the same element and no lock is needed.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &wrong] {
      // Threads 0 and 2 copy a text that fits, 1 and 3 one that does not, which makes both
      // outcomes compete for the status word.
      const bool fits = t % 2 == 0;
      for (int i = 0; i < 2000; ++i) {
        Buffer b;
        const int32_t result = cch::strcpy(b.bytes, 4, fits ? "abc" : "abcdef");
        if (result != (fits ? 3 : -1) || b.bytes[0] != (fits ? 'a' : '\0')) ++wrong[t];
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  const uint32_t last = cch::status();
  // Which thread records last is not fixed, so either outcome is right; another value would mean a
  // torn or foreign word.
  EXPECT_TRUE(last == 0 || last == kTooSmall) << std::hex << last;
}

TEST(Utf8, RequestTextsConvert) {
  // The literal is split after \x9F because a hex escape takes every hex digit that follows, and
  // the "e" would become part of it.
  const char* text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC 5";  // non-ASCII characters of two and three bytes
  EXPECT_EQ(ConvertToUtf8(text, 0), text);
  EXPECT_EQ(ConvertToUtf8("", 0), "");
  EXPECT_EQ(ConvertToUtf8(nullptr, 0), "");
  // A code page the system cannot convert gives the empty string.
  EXPECT_EQ(ConvertToUtf8("abc", 932), "");
}

}  // namespace

#include "sdklib/command.h"

namespace {

// The two forms differ in both directions: the checked form takes a lone '%' at the end but
// refuses a second flag as in "%+-5d", and the strict form does the reverse. Neither can stand in
// for the other.
TEST(CheckedStrings, FormatCheckWalksItsStates) {
  struct Case {
    const char* format;
    bool checked;  // the checked strings' form
    bool strict;   // the kit formatter's form
  } cases[] = {
      {"plain", true, true},      {"%d", true, true},       {"%-09d", true, true},   {"%+-5d", false, true},
      {"%5.2f", true, true},      {"%*.*s", true, true},    {"%5*d", true, true},    {"%.5.5d", true, true},
      {"%ld", true, true},        {"%hd", false, false},    {"%I64d", false, false}, {"%q", false, false},
      {"100%%", true, true},      {"ends %", true, false},  {"ends %-", true, false}, {"%Z %S %C %p %n", true, true},
  };
  for (const Case& c : cases) {
    // The second argument picks the form: false for the checked strings, true for the kit
    // formatter.
    EXPECT_EQ(SDKFormatCheck(c.format, false), c.checked) << c.format;
    EXPECT_EQ(SDKFormatCheck(c.format, true), c.strict) << c.format;
  }
}

}  // namespace
