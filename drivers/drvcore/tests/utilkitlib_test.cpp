// The driver's binding of the tools library.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "drvcore/utilkitlib.h"
#include "win32/folders.h"
#include "win32/module.h"

namespace {

// Checks that a UtilkitLibrary binds its DLL while it is constructed, holds one pointer per
// export, and has Create and Destroy wrappers that answer null when their pointer is null. Tests
// that need another state call Reset, Unload or Load on a built object, or change the exports or
// the environment before building one, because construction is what reads them. The last tests
// cover CombinePath, whose -1 sends the caller to LastHResult for the reason.
TEST(UtilkitLibrary, LoadsFromTheWindowsFolderAndBindsEveryExport) {
  UtilkitLibrary lib;
  char folder[260];
  ASSERT_GT(GetWindowsDirectoryA(folder, sizeof folder), 0u);
  std::string expected = std::string(folder) + "\\vyxhome\\utilkitvs.dll";
  // GetPath is lower case whatever case Windows reports for its folder, so the expected text is
  // folded too. The unsigned char cast keeps tolower defined for bytes above 127.
  for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(lib.GetName(), "utilkitvs.dll");
  EXPECT_EQ(lib.GetPath(), expected);
  ASSERT_TRUE(lib.IsLoaded());
  const void* entries[] = {
      reinterpret_cast<void*>(lib.m_pCreateLogManager),    reinterpret_cast<void*>(lib.m_pDestroyLogManager),
      reinterpret_cast<void*>(lib.m_pCreatePresetManager), reinterpret_cast<void*>(lib.m_pDestroyPresetManager),
      reinterpret_cast<void*>(lib.m_pCreateTokenParser),   reinterpret_cast<void*>(lib.m_pDestroyTokenParser),
      reinterpret_cast<void*>(lib.m_pCreateTokenParserEx), reinterpret_cast<void*>(lib.m_pDestroyTokenParserEx),
      reinterpret_cast<void*>(lib.m_pCreateXmlParser),     reinterpret_cast<void*>(lib.m_pDestroyXmlParser),
      reinterpret_cast<void*>(lib.m_pCreateXmlWriter),     reinterpret_cast<void*>(lib.m_pDestroyXmlWriter),
      reinterpret_cast<void*>(lib.m_pCreateXmlXPath),      reinterpret_cast<void*>(lib.m_pDestroyXmlXPath),
      reinterpret_cast<void*>(lib.m_pCreateTagManager),    reinterpret_cast<void*>(lib.m_pDestroyTagManager)};
  // Eight kinds of object with a Create and a Destroy each make sixteen pointers; an export that
  // was not found shows here as a null.
  for (const void* e : entries) EXPECT_NE(e, nullptr);
  // Objects are made and destroyed through the library; Destroy answers null.
  QorbXmlParserInterface* parser = lib.CreateXmlParser();
  ASSERT_NE(parser, nullptr);
  EXPECT_EQ(lib.DestroyXmlParser(parser), nullptr);
  QorbXmlXPathInterface* xpath = lib.CreateXmlXPath();
  ASSERT_NE(xpath, nullptr);
  EXPECT_EQ(lib.DestroyXmlXPath(xpath), nullptr);
  // Here the export is bound and the object is null, the reverse of the Destroy calls made after
  // Unload.
  EXPECT_EQ(lib.DestroyTagManager(nullptr), nullptr);
}

TEST(UtilkitLibrary, MissingLibraryLeavesEveryEntryPointNull) {
  UtilkitLibrary lib;
  lib.Reset();
  EXPECT_FALSE(lib.IsLoaded());
  lib.Load("C:\\Windows\\vyxhome\\nosuchkit.dll");
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_EQ(lib.m_pCreateXmlParser, nullptr);
  EXPECT_EQ(lib.m_pDestroyTagManager, nullptr);
  EXPECT_EQ(lib.CreateXmlParser(), nullptr);
  EXPECT_EQ(lib.CreateTagManager(), nullptr);
  EXPECT_EQ(lib.CreateLogManager(), nullptr);
  // The name does not follow the path given to Load, which ended in nosuchkit.dll.
  EXPECT_EQ(lib.GetName(), "utilkitvs.dll");
}

TEST(UtilkitLibrary, WithoutTheLibraryNothingIsCalled) {
  UtilkitLibrary lib;
  lib.Unload();
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_EQ(lib.m_pCreateLogManager, nullptr);
  EXPECT_EQ(lib.m_pDestroyXmlXPath, nullptr);
  EXPECT_EQ(lib.GetName(), "utilkitvs.dll");
  EXPECT_EQ(lib.CreatePresetManager(), nullptr);
  EXPECT_EQ(lib.CreateTokenParserEx(), nullptr);
  EXPECT_EQ(lib.CreateXmlXPath(), nullptr);
  // A Destroy without its export calls nothing: the object is no real one.
  auto* bogus = reinterpret_cast<QorbXmlParserInterface*>(0x10);
  EXPECT_EQ(lib.DestroyXmlParser(bogus), nullptr);
  EXPECT_EQ(lib.DestroyLogManager(reinterpret_cast<QorbLogManagerInterface*>(0x10)), nullptr);
  EXPECT_EQ(lib.DestroyTagManager(reinterpret_cast<QorbTagManagerInterface*>(0x10)), nullptr);
}

TEST(UtilkitLibrary, AMissingExportLeavesTheOthersBound) {
  // The export is hidden before construction because the constructor looks it up, and the hiding
  // is lifted at once so that later tests bind all sixteen.
  win32::hideExport("utilkit", "QorbTokenParserExFactory_Create");
  UtilkitLibrary lib;
  win32::clearHidden();
  ASSERT_TRUE(lib.IsLoaded());
  EXPECT_EQ(lib.m_pCreateTokenParserEx, nullptr);
  EXPECT_EQ(lib.CreateTokenParserEx(), nullptr);
  // The fifteen that remain include m_pDestroyTokenParserEx: a missing Create does not take its
  // Destroy with it.
  const void* others[] = {
      reinterpret_cast<void*>(lib.m_pCreateLogManager),    reinterpret_cast<void*>(lib.m_pDestroyLogManager),
      reinterpret_cast<void*>(lib.m_pCreatePresetManager), reinterpret_cast<void*>(lib.m_pDestroyPresetManager),
      reinterpret_cast<void*>(lib.m_pCreateTokenParser),   reinterpret_cast<void*>(lib.m_pDestroyTokenParser),
      reinterpret_cast<void*>(lib.m_pDestroyTokenParserEx), reinterpret_cast<void*>(lib.m_pCreateXmlParser),
      reinterpret_cast<void*>(lib.m_pDestroyXmlParser),    reinterpret_cast<void*>(lib.m_pCreateXmlWriter),
      reinterpret_cast<void*>(lib.m_pDestroyXmlWriter),    reinterpret_cast<void*>(lib.m_pCreateXmlXPath),
      reinterpret_cast<void*>(lib.m_pDestroyXmlXPath),     reinterpret_cast<void*>(lib.m_pCreateTagManager),
      reinterpret_cast<void*>(lib.m_pDestroyTagManager)};
  for (const void* e : others) EXPECT_NE(e, nullptr);
}

TEST(UtilkitLibrary, ThePathIsLowerCase) {
  const char* root = std::getenv("VYX_ROOT");
  const std::string saved = root ? root : "";
  const std::string mixed = std::string(root && *root ? root : "/tmp") + "/MixedCase";
  // The constructor derives its path from VYX_ROOT, so the variable must change first. It is put
  // back before the checks, and one that was unset or empty ends up unset.
  setenv("VYX_ROOT", mixed.c_str(), 1);
  UtilkitLibrary lib;
  if (saved.empty())
    unsetenv("VYX_ROOT");
  else
    setenv("VYX_ROOT", saved.c_str(), 1);
  EXPECT_NE(lib.GetPath().find("mixedcase"), std::string::npos) << lib.GetPath();
  EXPECT_EQ(lib.GetPath().find("MixedCase"), std::string::npos) << lib.GetPath();
  // The tail compared is 22 characters: 9 for the folder with both backslashes and 13 for the file
  // name.
  EXPECT_EQ(lib.GetPath().substr(lib.GetPath().size() - 22), "\\vyxhome\\utilkitvs.dll");
}

TEST(CombinePath, JoinsByteByByte) {
  char out[64];
  // The answer is the length without the terminator: 7 for the folder, 1 for the backslash, 4 for
  // Logs.
  EXPECT_EQ(CombinePath(out, sizeof out, "C:\\work", "Logs"), 12);
  EXPECT_STREQ(out, "C:\\work\\Logs");
  EXPECT_EQ(LastHResult(-1), S_OK);
  // A byte above 127 passes unchanged both ways.
  const char accented[] = "C:\\caf\xE9";
  ASSERT_EQ(CombinePath(out, sizeof out, accented, "x"), 9);
  EXPECT_STREQ(out, "C:\\caf\xE9\\x");
}

TEST(CombinePath, FailuresAnswerMinusOneWithTheReason) {
  char out[8];
  EXPECT_EQ(CombinePath(out, sizeof out, "C:\\a", nullptr), -1);
  // 0x80070057 is E_INVALIDARG, here the answer to a null part.
  EXPECT_EQ(LastHResult(-1), static_cast<HRESULT>(0x80070057u));
  EXPECT_EQ(CombinePath(nullptr, 8, "a", "b"), -1);
  EXPECT_EQ(CombinePath(out, sizeof out, "C:\\a long folder", "more"), -1) << "does not fit";
  EXPECT_TRUE(FAILED(LastHResult(-1)));
  // S_OK replaces the failure left by the call above, which the next line confirms.
  EXPECT_EQ(LastHResult(S_OK), S_OK);
  EXPECT_EQ(LastHResult(-1), S_OK) << "-1 only reads";
}

}  // namespace
