// Localisation files, the selected localisation and localised lookups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "qorb/rtdispatch.h"
#include "qorb/rtlocale.h"
#include "tempdir.h"
#include "win32/module.h"
#include "win32/system.h"

namespace {

// Each test starts with QtTest.loc opened and selected, and its files live in a temporary
// directory.
class Locale : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be set before the first VyxlOpenFile, because the tests pass bare file names that are
    // found through this directory.
    setenv("VYX_LOCALE_DIR", dir.c_str(), 1);
    // The text mixes what the reader has to accept: both comment signs, a blank line, a CRLF
    // ending, spaces around an entry or none around the equals sign, and escapes for newline,
    // quote and tab.
    write("QtTest.loc",
          "; translations of the test driver\n"
          "language = 1036\n"
          "\"Scanner Error\" = \"Erreur du scanner\"\r\n"
          "  \"None\"=\"Aucun\"  \n"
          "\n"
          "# a comment\n"
          "\"Line\\none\" = \"Ligne \\\"un\\\"\\tfin\"\n"
          "\"Test source cannot deliver\" = \"La source ne livre pas\"\n"
          "\" [Deleted]\" = \" [Effac\xC3\xA9]\"\n");
    // Written as QtTest.loc, opened as qttest.loc and selected as QTTEST: letter case must not
    // matter in either call.
    ASSERT_EQ(VyxlOpenFile("qttest.loc"), 0);
    ASSERT_EQ(VyxlSelect("QTTEST"), 0);
  }
  void TearDown() override {
    VyxlSelect(nullptr);
    unsetenv("VYX_LOCALE_DIR");
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }
  // Has to stay declared before `dir`, which is initialised from it; members are initialised in
  // the order of declaration.
  TempDir temp;
  const std::string dir = temp.path;
};

// Looks a text up and copies the answer out. A zero handle gives the text back with "=" in front,
// so a missing translation can be told from a found one.
std::string localised(const char* text) {
  int32_t size = 0;
  const intptr_t handle = VyxlLookup(text, &size);
  if (!handle) return std::string("=") + text;  // answered as written
  // The size counts the terminator, 6 for "Aucun". The '?' filling makes sure that the zero
  // checked below was written by VyxlCopy; it is then removed.
  std::string out(static_cast<size_t>(size), '?');
  EXPECT_EQ(VyxlCopy(out.data(), handle, size), 0);
  EXPECT_EQ(out.back(), '\0');
  out.pop_back();
  return out;
}

TEST_F(Locale, LooksUpTranslationsByTheirEnglishText) {
  struct Case {
    const char* english;
    const char* expected;
  } cases[] = {
      {"Scanner Error", "Erreur du scanner"},
      {"None", "Aucun"},
      {"Line\none", "Ligne \"un\"\tfin"},
      {" [Deleted]", " [Effac\xC3\xA9]"},
      {"Not translated", "=Not translated"},
      {"none", "=none"},  // keys are exact
      {"", "="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(localised(c.english), c.expected) << c.english;
    char buffer[64];
    // VyxlLocalise and VyxlLength fall back to the text itself, so the "=" marker is taken off.
    // The length leaves out the terminator: 5 for "None", which becomes "Aucun".
    const std::string plain = c.expected[0] == '=' ? c.expected + 1 : c.expected;
    EXPECT_EQ(VyxlLocalise(buffer, c.english, sizeof buffer), buffer);
    EXPECT_EQ(std::string(buffer), plain);
    EXPECT_EQ(VyxlLength(c.english), static_cast<int32_t>(plain.size()));
  }
  int32_t size = 0;
  // Without a translation the handle is 0, yet the size is still set, so a caller can allocate for
  // the original text.
  EXPECT_EQ(VyxlLookup("Not translated", &size), 0);
  EXPECT_EQ(size, 15);  // the text's own size with its terminator
}

TEST_F(Locale, CopiesAreBoundedAndTerminated) {
  int32_t size = 0;
  const intptr_t handle = VyxlLookup("Scanner Error", &size);
  ASSERT_NE(handle, 0);
  // 17 characters and the terminator.
  EXPECT_EQ(size, 18);
  char small[7];
  // Filled with 'x' so that the terminator found after the copy must come from VyxlCopy: 7 bytes
  // hold the 6 letters of "Erreur" and a zero.
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(VyxlCopy(small, handle, sizeof small), 0);
  EXPECT_STREQ(small, "Erreur");
  char tiny[4];
  EXPECT_STREQ(VyxlLocalise(tiny, "None", sizeof tiny), "Auc");
  EXPECT_EQ(VyxlCopy(small, 12345, sizeof small), VYX_ERR_PARAM);  // not a handle
  EXPECT_EQ(VyxlCopy(nullptr, handle, 4), VYX_ERR_PARAM);
  EXPECT_EQ(VyxlCopy(small, handle, 0), VYX_ERR_PARAM);
}

TEST_F(Locale, SelectionDecidesWhichTranslationsAnswer) {
  EXPECT_EQ(VyxlLanguage(), 1036);
  EXPECT_EQ(VyxlSelect(nullptr), 0);
  EXPECT_EQ(VyxlLanguage(), GetUserDefaultUILanguage());  // the user's language without a selection
  EXPECT_EQ(localised("Scanner Error"), "=Scanner Error");
  EXPECT_EQ(VyxlSelect("C:\\Program Files\\Qorb\\qttest.yqn"), 0);  // a module path selects its base name
  EXPECT_EQ(localised("Scanner Error"), "Erreur du scanner");
  // A failed selection also drops the one made before it, as the next lookup shows.
  EXPECT_EQ(VyxlSelect("nosuchmodule"), VYX_ERR_NOTFOUND);
  EXPECT_EQ(localised("Scanner Error"), "=Scanner Error");  // nothing selected
  EXPECT_EQ(VyxlOpenFile("qttest.loc"), 0);                   // opening again keeps the first
  EXPECT_EQ(VyxlOpenFile("nosuch.loc"), VYX_ERR_NOTFOUND);
}

TEST_F(Locale, FilesOutOfFormatAreRefused) {
  struct Case {
    const char* name;
    // One fault each: key without quotes, missing equals sign, unclosed quote, text after the
    // value, unknown escape, a language too large for the 16 bits of a Windows language
    // identifier, and one that is not a number.
    const char* text;
  } cases[] = {
      {"bad1.loc", "Scanner Error = Erreur\n"},
      {"bad2.loc", "\"Scanner Error\" \"Erreur\"\n"},
      {"bad3.loc", "\"Scanner Error\" = \"Erreur\n"},
      {"bad4.loc", "\"a\" = \"b\" extra\n"},
      {"bad5.loc", "\"a\\q\" = \"b\"\n"},
      {"bad6.loc", "language = 99999\n"},
      {"bad7.loc", "language = fr\n"},
  };
  for (const auto& c : cases) {
    write(c.name, c.text);
    EXPECT_EQ(VyxlOpenFile(c.name), VYX_ERR_BADFORMAT) << c.text;
    // A refused file leaves nothing behind that could be selected.
    EXPECT_EQ(VyxlSelect(c.name), VYX_ERR_NOTFOUND) << c.name;
  }
}

TEST_F(Locale, ModuleStringsComeLocalised) {
  HMODULE module = LoadLibraryA("qtsrc");
  ASSERT_NE(module, nullptr);
  char buffer[64];
  // The answer is the length of the translated text without its terminator.
  EXPECT_EQ(VyxlLoadString(module, 4700, buffer, sizeof buffer), 22);
  EXPECT_STREQ(buffer, "La source ne livre pas");
  EXPECT_EQ(VyxlVersionText(module, -128, buffer, sizeof buffer), 21);
  EXPECT_STREQ(buffer, "QTSRC Version 1.2.3.4");
  // The buffer still holds the version text here, so the empty string below shows that a failed
  // load clears it.
  EXPECT_EQ(VyxlLoadString(module, 4999, buffer, sizeof buffer), VYX_ERR_NOTFOUND);
  EXPECT_STREQ(buffer, "");
  FreeLibrary(module);
}

TEST_F(Locale, DialogOperationsRefuseWhatDoesNotExist) {
  EXPECT_EQ(VyxlLocaliseDialog(0), VYX_ERR_PARAM);  // no such window
  EXPECT_EQ(VyxlDialogBox(nullptr, "DIALOG", 0, 0, 0), -1);  // no such template
}

}  // namespace
