// The naming context, its tags, the schema translation, and Save and Load.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "fixture.h"
#include "qorb/vyx.h"
#include "win32/module.h"
#include "win32/path.h"
#include "win32/profile.h"

namespace {

using Ctx = NamingContext;

TEST_F(Ctx, InitCreatesTheTextTagsEmptyAndTheNumberTags) {
  for (int32_t tag : {NamePrefix, NameSuffix, NameTempSuffix, NamePatternFront, NamePatternBack, NameVariableFront,
                      NameVariableBack, NameSchema, NameFileRoot, DirName, FileName, TempName})
    EXPECT_EQ(text(tag), "") << tag;
  // Starts at -1, so that a read which succeeds without storing anything would be noticed.
  intptr_t value = -1;
  EXPECT_EQ(VyxNameGetLongTag(ctx, NameLongNames, &value), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(VyxNameGetLongTag(ctx, NameVarCallback, &value), 0);
  EXPECT_EQ(value, 0);
  // NamePage is not made by Init: a page 0 build has no page.
  EXPECT_EQ(VyxNameGetLongTag(ctx, NamePage, &value), VYX_ERR_BADTAG);
  EXPECT_EQ(VyxNameFile(ctx, 0), VYX_ERR_BADTAG);
  char buffer[8];
  // A tag that does not exist is an error and not an empty text. A null context gets the same
  // answer, as the last check shows.
  EXPECT_EQ(VyxNameGetAsciiTag(ctx, 5000, sizeof buffer, buffer), VYX_ERR_BADTAG);
  EXPECT_EQ(VyxNameValidateNameTag(ctx, 5000), VYX_ERR_BADTAG);
  EXPECT_EQ(VyxNameValidateNameTag(nullptr, FileName), VYX_ERR_BADTAG);
}

TEST_F(Ctx, TextReadsKeepToTheBufferAndNumberTagsKeep32BitsButAddressesWhole) {
  set(NameFileRoot, "ABCDEFGHIJ");
  char small[5];
  // The size includes the terminator: five bytes hold "ABCD" and the zero. Cutting a text is not
  // an error, so the answer is still 0.
  EXPECT_EQ(VyxNameGetAsciiTag(ctx, NameFileRoot, sizeof small, small), 0);
  EXPECT_STREQ(small, "ABCD");
  // A new text tag is created by the set.
  set(4200, "mine");
  EXPECT_EQ(text(4200), "mine");
  // A shorter text replaces a longer one whole.
  set(NameFileRoot, "AB");
  EXPECT_EQ(text(NameFileRoot), "AB");

  // Setting bits 40 to 46 makes sure the value does not fit into 32 bits, wherever the stack
  // happens to lie. It is only stored and read back here.
  const intptr_t address = reinterpret_cast<intptr_t>(&small) | (intptr_t{0x7f} << 40);
  for (int32_t tag : {NameVarCallback, NameVarUser, NameListCallback, NameListUser, NameInsertCallback,
                      NameInsertUser, NameWriteCallback, NameReadCallback, NameProfileUser}) {
    setNumber(tag, address);
    intptr_t back = 0;
    EXPECT_EQ(VyxNameGetLongTag(ctx, tag, &back), 0);
    EXPECT_EQ(back, address) << tag;
  }
  // 0x100000005 is 2^32 + 5, so 5 remains.
  setNumber(NamePage, intptr_t{0x100000005});  // a number tag keeps its low 32 bits
  intptr_t page = 0;
  EXPECT_EQ(VyxNameGetLongTag(ctx, NamePage, &page), 0);
  EXPECT_EQ(page, 5);
  // The 32 bits are read back with their sign: -3 returns as -3 and not as 4294967293. Back pages
  // depend on this, as they are passed as negative numbers.
  setNumber(NamePage, -3);
  EXPECT_EQ(VyxNameGetLongTag(ctx, NamePage, &page), 0);
  EXPECT_EQ(page, -3);
}

// One schema and the five texts its translation must leave in the tags. Empty back texts mean that
// the schema has no back side.
struct Translation {
  const char* schema;
  const char* front;
  const char* back;
  const char* variableFront;
  const char* variableBack;
  const char* suffix;
};

// A run of '$' becomes one %s whatever its length, and a run of '#' becomes a number as wide as
// the run. The last '#' group is the page (p) and one before it the batch (b). Without ';' both
// sides share the pattern and count p*2-1 and p*2, so page 5 gives 9 and 10. An extension with a
// '#' group moves to the suffix, while its argument stays in the list.
TEST_F(Ctx, TranslatesSchemasIntoPatternsArgumentListsAndSuffix) {
  const Translation cases[] = {
      {"$$$$####;", "%s%04d", "", "r,p", "", ""},
      {"$$$####a;$$$####b", "%s%04da", "%s%04db", "r,p", "r,p", ""},
      {"####\\$$$$####;", "%04d\\%s%04d", "", "b,r,p", "", ""},
      {"$$$$####", "%s%04d", "%s%04d", "r,p*2-1", "r,p*2", ""},
      {"$$$$$$$$.###;", "%s", "", "r,p", "", ".%03d"},
      {"$$$$####.###", "%s%04d", "%s%04d", "r,b,p*2-1", "r,b,p*2", ".%03d"},
      {"############", "%012d", "%012d", "p*2-1", "p*2", ""},
      {"%04d\\%s-%03d,p/50*50+1,r,p", "%04d\\%s-%03d", "%04d\\%s-%03d", "p/50*50+1,r,p", "p/50*50+1,r,p", ""},
      // Escapes: "%$" and "%#" are the characters, "%%" stays and escapes nothing.
      {"a%$%#$;", "a$#%s", "", "r", "", ""},
      {"%%##;", "%%%02d", "", "p", "", ""},
      // Text after a second ';' is ignored; after ',' nothing converts.
      {"#,$#;x;y", "%01d", "x", "$#", "", ""},
  };
  for (const Translation& c : cases) {
    // All rows share one context. The suffix is emptied before each translation so that the
    // ".%03d" of an earlier row cannot pass for the result of this one.
    SCOPED_TRACE(c.schema);
    set(NameSuffix, "");
    ASSERT_EQ(VyxNameTranslateSchema(ctx, c.schema), 0);
    EXPECT_EQ(text(NamePatternFront), c.front);
    EXPECT_EQ(text(NamePatternBack), c.back);
    EXPECT_EQ(text(NameVariableFront), c.variableFront);
    EXPECT_EQ(text(NameVariableBack), c.variableBack);
    EXPECT_EQ(text(NameSuffix), c.suffix);
  }
  // Without a schema argument NameSchema is translated.
  set(NameSchema, "$$$####a;$$$####b");
  // The schema comes from the tag that was just set, and the pattern of its second side proves
  // that it was used.
  ASSERT_EQ(VyxNameTranslateSchema(ctx, nullptr), 0);
  EXPECT_EQ(text(NamePatternBack), "%s%04db");
  // A side longer than 260 characters is refused.
  EXPECT_EQ(VyxNameTranslateSchema(ctx, std::string(300, 'x').c_str()), VYX_ERR_NAMEEXPR);
}

// Gives each test the path of one INI file on the host. Nothing is created in SetUp, so a test
// starts without a file and makes what it needs.
class IniFile : public NamingContext {
 protected:
  std::string ini;
  void SetUp() override {
    NamingContext::SetUp();
    ini = win32::hostPath("C:\\settings.ini");
  }
  // The file (or the folder a test puts in its place) goes with the test, so
  // that the next test of the process starts without it.
  void TearDown() override {
    // With an error code the removal does not throw, so a problem in cleaning up cannot keep the
    // context from being released below.
    std::error_code ignored;
    std::filesystem::remove_all(ini, ignored);
    NamingContext::TearDown();
  }
  // Returns the whole file with its line ends as stored, which the checks for "\r\n" rely on. A
  // file that cannot be opened gives an empty string.
  std::string contents() const {
    std::ifstream in(ini);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(IniFile, SaveWritesThePersistedKeysAndLoadReadsThemBack) {
  ASSERT_EQ(VyxNameTranslateSchema(ctx, "$$$$$$$$.###;"), 0);
  set(NameSchema, "$$$$$$$$.###;");
  set(NameFileRoot, "ROOT");
  set(NamePrefix, "C:\\scans");
  set(FileName, "never saved");
  // Saves the tags under their own names as keys in the given section.
  ASSERT_EQ(VyxNameSave(ctx, ini.c_str(), "Naming"), 0);
  const std::string saved = contents();
  EXPECT_NE(saved.find("NamePatternFront=%s\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("NameSchema=$$$$$$$$.###;\r\n"), std::string::npos);
  // File and directory names are results of building a name and are not saved. The search covers
  // the whole text, so it also relies on no saved key or value containing these words.
  EXPECT_EQ(saved.find("FileName"), std::string::npos);
  EXPECT_EQ(saved.find("DirName"), std::string::npos);

  // A fresh context starts with empty texts, so whatever matches below can only have come from the
  // file.
  VYXNAMECTX other = nullptr;
  ASSERT_EQ(VyxNameInit(&other), 0);
  ASSERT_EQ(VyxNameLoad(other, ini.c_str(), "Naming"), 0);
  for (int32_t tag : {NamePrefix, NameSuffix, NameTempSuffix, NamePatternFront, NamePatternBack, NameVariableFront,
                      NameVariableBack, NameSchema, NameFileRoot}) {
    char buffer[300];
    ASSERT_EQ(VyxNameGetAsciiTag(other, tag, sizeof buffer, buffer), 0);
    EXPECT_EQ(buffer, text(tag)) << tag;
  }
  // The fixture releases only ctx, so this second context must be released here.
  EXPECT_EQ(VyxNameDone(other), 0);
}

TEST_F(IniFile, LoadRefusesSectionsWithoutTheRequiredKeys) {
  // NameSchema is an optional key: a section that holds nothing else is refused just like one that
  // does not exist.
  WritePrivateProfileStringA("OnlySchema", "NameSchema", "$$$$####", ini.c_str());
  EXPECT_EQ(VyxNameLoad(ctx, ini.c_str(), "OnlySchema"), VYX_ERR_NAMEINIKEY);
  EXPECT_EQ(VyxNameLoad(ctx, ini.c_str(), "Missing"), VYX_ERR_NAMEINIKEY);
  // Every required key present but empty: no required value, -4533; the
  // optional keys that are absent hold "*not found*".
  for (const char* key : {"NamePrefix", "NameSuffix", "NameTempSuffix", "NamePatternFront", "NamePatternBack",
                          "NameVariableFront", "NameVariableBack"})
    WritePrivateProfileStringA("Empty", key, "", ini.c_str());
  EXPECT_EQ(VyxNameLoad(ctx, ini.c_str(), "Empty"), VYX_ERR_NAMEINIKEY);
  // One required key with a value is enough; the other six may stay empty.
  WritePrivateProfileStringA("Empty", "NameSuffix", ".tif", ini.c_str());
  EXPECT_EQ(VyxNameLoad(ctx, ini.c_str(), "Empty"), 0);
  EXPECT_EQ(text(NameSuffix), ".tif");
  EXPECT_EQ(text(NameSchema), "*not found*");
  EXPECT_EQ(text(NameFileRoot), "*not found*");
}

TEST_F(IniFile, SaveToAFileThatCannotBeWrittenAnswers4532) {
  // A folder where the file should be: no user can write it as a file.
  ASSERT_EQ(mkdir(ini.c_str(), 0755), 0);
  EXPECT_EQ(VyxNameSave(ctx, ini.c_str(), "Naming"), VYX_ERR_NAMEINIWRITE);
}

// Every export is found by its ordinal, which other modules bind.
TEST(FilenamerModule, PublishesEveryExportUnderItsOrdinal) {
  HMODULE module = LoadLibraryA("filenamer");
  ASSERT_NE(module, nullptr);
  // The pairs are a contract with modules that import by number, so an export may be added under a
  // free ordinal but must not be renumbered. The order of the rows does not matter.
  const std::vector<std::pair<int, const char*>> table = {
      {2, "VyxNameFile"},          {3, "VyxNameMakeDir"},          {4, "VyxNameSetAsciiTag"},
      {5, "VyxNameGetAsciiTag"},   {6, "VyxNameSave"},             {7, "VyxNameLoad"},
      {8, "VyxNameMakeName"},      {9, "VyxNameTranslateSchema"},  {10, "VyxNameValidateName"},
      {11, "VyxNameValidateNameTag"}, {12, "VyxNameSchemaDlg"},   {14, "VyxNameInit"},
      {15, "VyxNameDone"},          {21, "VyxNameSchema0DlgProc"}, {22, "VyxNameSchema1DlgProc"},
      {16, "VyxNameValidateNameEx"}, {17, "VyxNameSetLongTag"},    {18, "VyxNameGetLongTag"},
      {19, "VyxNameFileEx"},       {20, "VyxNameMakeNameEx"},      {23, "XXXNew"},
      {24, "XXXFree"},             {25, "XXXAdd"},                 {26, "XXXScheme"}};
  for (const auto& [ordinal, name] : table) {
    FARPROC byName = GetProcAddress(module, name);
    ASSERT_NE(byName, nullptr) << name;
    // GetProcAddress takes an ordinal in place of the name pointer when only the low 16 bits are
    // set. Both lookups must reach the same address.
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(ordinal))), byName) << name;
  }
  FreeLibrary(module);
}

}  // namespace
