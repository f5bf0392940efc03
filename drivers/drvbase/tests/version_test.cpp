// The version reader: the translation chosen for the user's language, the
// record's texts, the normalised version texts, the component files the
// About dialog lists (found by their base names in the modules folder), and
// the quiet failures: no file, no record, no "version.dll" or no entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "drvbase/version.h"
#include "win32/folders.h"
#include "win32/module.h"

namespace {

std::string TestLib(const char* name) { return std::string(DRVBASE_TESTLIBS) + "/" + name + ".so"; }

// Runs with LC_ALL set to a locale, put back afterwards.
class VersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("LC_ALL");
    m_bHad = old != nullptr;
    if (old) m_Old = old;
  }
  void TearDown() override {
    win32::clearHidden();
    if (m_bHad)
      setenv("LC_ALL", m_Old.c_str(), 1);
    else
      unsetenv("LC_ALL");
  }
  std::string m_Old;
  bool m_bHad = false;
};

TEST_F(VersionTest, AGermanUserTakesTheFirstOfGermanAndEnglish) {
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  const struct {
    const char* lib;
    uint16_t language;
    int32_t index;
    const char* version;
  } cases[] = {{"version_us_de", 0x0409, 0, "1, 0, 0, 409"}, {"version_de_us", 0x0407, 0, "1, 0, 0, 407"}};
  for (const auto& c : cases) {
    CDllVersion version(TestLib(c.lib).c_str());
    EXPECT_EQ(version.GetTranslationLanguage(), c.language) << c.lib;
    EXPECT_EQ(version.GetTranslationIndex(), c.index) << c.lib;
    const char* text = version.Query("ProductVersion");
    ASSERT_NE(text, nullptr) << c.lib;
    EXPECT_STREQ(text, c.version);
    EXPECT_EQ(version.Query("NoSuchValue"), nullptr);
  }
}

TEST_F(VersionTest, TheTranslationOfTheWantedLanguageOrEnglish) {
  // A French user finds no French: U.S. English wherever it stands; a
  // Swiss German user takes German by its primary language.
  const struct {
    const char* lib;
    uint16_t wanted;
    uint16_t chosen;
    int32_t index;
  } cases[] = {{"version_de_us", 0x040C, 0x0409, 1},
               {"version_us_de", 0x040C, 0x0409, 0},
               {"version_de_us", 0x0807, 0x0407, 0},
               {"version_us_de", 0x0807, 0x0409, 0}};
  for (const auto& c : cases) {
    CDllVersion version(TestLib(c.lib).c_str(), nullptr, c.wanted);
    EXPECT_EQ(version.GetTranslationLanguage(), c.chosen) << c.lib << " " << std::hex << c.wanted;
    EXPECT_EQ(version.GetTranslationIndex(), c.index);
  }
  // The user's language from the environment, as the driver reads it.
  setenv("LC_ALL", "fr_FR.UTF-8", 1);
  EXPECT_EQ(CDllVersion(TestLib("version_de_us").c_str()).GetTranslationLanguage(), 0x0409);
}

TEST(VersionText, CommasBecomeDots) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {{"1, 5, 12512, 17001", "1.5.12512.17001"},
               {"1,5,12512,17001", "1.5.12512.17001"},
               {"1,  5", "1. 5"},
               {"1.0", "1.0"},
               {",", "."},
               {"", ""},
               {nullptr, ""}};
  for (const auto& c : cases) EXPECT_EQ(NormaliseVersionText(c.text), c.expected) << (c.text ? c.text : "null");
}

TEST_F(VersionTest, TheComponentsOfTheAboutDialogByTheirNames) {
  char windows[260] = {};
  ASSERT_GT(GetWindowsDirectoryA(windows, sizeof windows), 0u);
  const std::string home = std::string(windows) + "\\vyxhome\\";
  EXPECT_EQ(ReadProductVersion((home + "varnu\\drvbase\\drvcore.yqn").c_str()), "1.5.12512.17001");
  EXPECT_EQ(ReadProductVersion((home + "varnu\\keydict.dll").c_str()), "1.0.12509.29002");
  EXPECT_EQ(ReadProductVersion((home + "varnu\\drvbase\\DRVBASE.YQN").c_str()), "1.5.12512.17001");
}

TEST_F(VersionTest, WhatCannotBeReadReadsNothingQuietly) {
  const std::string present = TestLib("version_us_de");
  const struct {
    const char* what;
    const char* hideModule;
    const char* hideExport;
    std::string path;
  } cases[] = {
      {"a missing file", nullptr, nullptr, "C:\\nowhere\\missing.dll"},
      {"a file without a version record", nullptr, nullptr, TestLib("version_none")},
      {"no version.dll", "version.dll", nullptr, present},
      {"no VerQueryValueA", nullptr, "VerQueryValueA", present},
      {"no GetFileVersionInfoSizeA", nullptr, "GetFileVersionInfoSizeA", present},
      {"no GetFileVersionInfoA", nullptr, "GetFileVersionInfoA", present},
  };
  for (const auto& c : cases) {
    win32::clearHidden();
    if (c.hideModule) win32::hideModule(c.hideModule);
    if (c.hideExport) win32::hideExport("version", c.hideExport);
    CDllVersion version;
    EXPECT_FALSE(version.Read(c.path.c_str())) << c.what;
    EXPECT_NE(version.GetLastError(), 0u) << c.what;
    EXPECT_EQ(version.GetTranslationIndex(), -1) << c.what;
    EXPECT_EQ(version.Query("ProductVersion"), nullptr) << c.what;
    EXPECT_EQ(ReadProductVersion(c.path.c_str()), "") << c.what;
  }
  // With everything back the same file reads.
  win32::clearHidden();
  EXPECT_EQ(ReadProductVersion(present.c_str()), "1.0.0.409");
}

}  // namespace
