// The driver's binding of the tools library.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "drvcore/utilkitlib.h"
#include "win32/folders.h"

namespace {

TEST(UtilkitLibrary, LoadsFromTheWindowsFolderAndBindsEveryExport) {
  UtilkitLibrary lib;
  char folder[260];
  ASSERT_GT(GetWindowsDirectoryA(folder, sizeof folder), 0u);
  std::string expected = std::string(folder) + "\\vyxhome\\utilkitvs.dll";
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
  for (const void* e : entries) EXPECT_NE(e, nullptr);
  // Objects are made and destroyed through the library; Destroy answers null.
  QorbXmlParserInterface* parser = lib.CreateXmlParser();
  ASSERT_NE(parser, nullptr);
  EXPECT_EQ(lib.DestroyXmlParser(parser), nullptr);
  QorbXmlXPathInterface* xpath = lib.CreateXmlXPath();
  ASSERT_NE(xpath, nullptr);
  EXPECT_EQ(lib.DestroyXmlXPath(xpath), nullptr);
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
  EXPECT_EQ(lib.GetName(), "utilkitvs.dll");
}

}  // namespace

#include "drvcore/psapilib.h"

namespace {

// The process-status library is not part of this platform: the binding
// keeps every entry point null, as it does for any missing library.
TEST(PsapiLibrary, MissingLibraryLeavesEveryEntryPointNull) {
  CPsapiLibrary lib;
  EXPECT_EQ(lib.m_hModule, nullptr);
  EXPECT_EQ(lib.m_pEnumProcesses, nullptr);
  EXPECT_EQ(lib.m_pEnumProcessModules, nullptr);
  EXPECT_EQ(lib.m_pGetModuleBaseNameA, nullptr);
  EXPECT_EQ(lib.m_pGetModuleFileNameExA, nullptr);
  EXPECT_EQ(lib.m_pGetProcessImageFileNameA, nullptr);
}

}  // namespace
