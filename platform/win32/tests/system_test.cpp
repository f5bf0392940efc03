/*
 * Checks the system queries for language, version, computer and user name, and the rounding of
 * MulDiv. The language test steers the answers through environment variables of the whole process,
 * so its steps build on each other and it ends with LANG, LC_MESSAGES and LC_ALL unset. The name
 * tests first fetch with enough room, then repeat with size 1 and read the needed size back from
 * the same variable.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "win32/errors.h"
#include "win32/system.h"

namespace {

TEST(System, LanguageComesFromTheLocaleEnvironment) {
  struct Case {
    const char* locale;
    LANGID id;
  } cases[] = {
      {"en_US.UTF-8", 1033}, {"de_DE.UTF-8", 1031}, {"de_DE@euro", 1031}, {"en_GB", 2057}, {"fr_CA.utf8", 3084},
      {"C", 1033},           {"POSIX", 1033},       {"C.UTF-8", 1033},    {"", 1033},      {"ja_JP.UTF-8", 1041},
      {"de", 1031},          {"de_XX", 1031},       {"xx_YY", 1033},      {"pt_BR", 1046}, {"es_ES", 3082},
  };
  // An unknown country falls back to its language (de_XX gives 1031) and an unknown language to
  // 1033. An id is the sublanguage times 1024 plus the language: fr_CA is 3 * 1024 + 12 = 3084.
  for (const auto& c : cases) EXPECT_EQ(win32::languageFromLocale(c.locale), c.id) << c.locale;

  // LC_ALL wins over LC_MESSAGES, which wins over LANG.
  setenv("LANG", "fr_FR.UTF-8", 1);
  setenv("LC_MESSAGES", "it_IT.UTF-8", 1);
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(GetUserDefaultLangID(), 1031);
  unsetenv("LC_ALL");
  EXPECT_EQ(GetUserDefaultUILanguage(), 1040);
  unsetenv("LC_MESSAGES");
  EXPECT_EQ(GetUserDefaultLangID(), 1036);
  EXPECT_EQ(GetUserDefaultLCID(), 1036u);
  EXPECT_EQ(GetSystemDefaultLangID(), 1036);
  setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_EQ(GetUserDefaultLangID(), 1033);
  unsetenv("LANG");
  EXPECT_EQ(GetUserDefaultLangID(), 1033);
}

TEST(System, VersionIsWindows7) {
  OSVERSIONINFOA info = {};
  // The caller states the structure's size before the call; the same function serves the short and
  // the extended layout and tells them apart by it.
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwMajorVersion, 6u);
  EXPECT_EQ(info.dwMinorVersion, 1u);
  EXPECT_EQ(info.dwBuildNumber, 7601u);
  EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_STREQ(info.szCSDVersion, "Service Pack 1");
  OSVERSIONINFOEXW ex = {};
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
  EXPECT_EQ(ex.wServicePackMajor, 1);
  EXPECT_EQ(std::u16string(ex.szCSDVersion), u"Service Pack 1");
  info.dwOSVersionInfoSize = 12;
  EXPECT_FALSE(GetVersionExA(&info));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(System, ComputerAndUserNamesAnswerWindowsSizes) {
  char host[256] = {0};
  gethostname(host, sizeof host - 1);
  // The expected name is the host name up to its first dot, at most 15 characters, in upper case:
  // build-server-0042.lan becomes BUILD-SERVER-00.
  std::string expected = std::string(host).substr(0, std::string(host).find('.')).substr(0, 15);
  for (char& c : expected) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));

  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof name;
  ASSERT_TRUE(GetComputerNameA(name, &size));
  EXPECT_EQ(std::string(name), expected);
  // On success the size leaves out the terminator; on the failure below it includes it.
  EXPECT_EQ(size, expected.size());
  size = 1;
  EXPECT_FALSE(GetComputerNameA(name, &size));
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(size, expected.size() + 1);

  char user[256];
  size = sizeof user;
  ASSERT_TRUE(GetUserNameA(user, &size));
  EXPECT_EQ(size, strlen(user) + 1) << "the count includes the terminator";
  DWORD needed = size;
  size = 1;
  EXPECT_FALSE(GetUserNameA(user, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, needed);
  char16_t wide[256];
  size = 256;
  ASSERT_TRUE(GetUserNameW(wide, &size));
  EXPECT_EQ(size, needed);
}

}  // namespace

// -1 stands for both a zero divisor and a result outside int. 0x40000000 * 4 / 2 is 2^31, one
// above the largest int, while -2^31 is the smallest int and is returned as it is.
TEST(System, MulDivRoundsHalfAwayFromZeroAndRefusesOverflow) {
  struct Case {
    int a, b, c, want;
  } cases[] = {
      {10, 3, 4, 8},            // 7.5 rounds up
      {-10, 3, 4, -8},          // -7.5 rounds away from zero
      {10, -3, 4, -8},
      {-10, -3, -4, -8},
      {7, 1, 3, 2},             // 2.33 rounds down
      {5, 1, 2, 3},             // 2.5
      {-5, 1, 2, -3},
      {8, 96, 72, 11},          // 8 points at 96 dots per inch: 10.67
      {0x40000000, 4, 2, -1},   // 2^31 does not fit
      {-0x40000000, 4, 2, static_cast<int>(-2147483647 - 1)},  // -2^31 does
      {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},        // the product needs 62 bits
      {1, 1, 0, -1},
  };
  for (const Case& k : cases) EXPECT_EQ(MulDiv(k.a, k.b, k.c), k.want) << k.a << "*" << k.b << "/" << k.c;
}
