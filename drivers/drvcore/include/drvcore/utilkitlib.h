// The driver's binding of the tools library: the module, loaded from the
// Windows folder's "vyxhome" folder, and its sixteen factory exports. A
// missing library or export leaves its entry points null; the Create
// operations then answer null and the Destroy operations do nothing.
#pragma once

#include <cstdint>
#include <string>

#include "utilkit/utilkit.h"
#include "win32/module.h"

class UtilkitLibrary {
 public:
  UtilkitLibrary();
  ~UtilkitLibrary();
  UtilkitLibrary(const UtilkitLibrary&) = delete;
  UtilkitLibrary& operator=(const UtilkitLibrary&) = delete;

  // Module and entry points null, file name "utilkitvs.dll".
  void Reset();
  // Loads the library from path and binds every export it has.
  void Load(const char* path);
  // Frees a loaded library; the module and every entry point become null.
  void Unload();

  QorbLogManagerInterface* CreateLogManager();
  QorbPresetManagerInterface* CreatePresetManager();
  QorbTokenParserExInterface* CreateTokenParserEx();
  QorbXmlParserInterface* CreateXmlParser();
  QorbXmlXPathInterface* CreateXmlXPath();
  QorbTagManagerInterface* CreateTagManager();
  // Each destroys the object through the library when both exist; every
  // one answers null for the caller to store back (also when nothing was
  // called: a null object or an unbound export).
  QorbLogManagerInterface* DestroyLogManager(QorbLogManagerInterface* object);
  QorbPresetManagerInterface* DestroyPresetManager(QorbPresetManagerInterface* object);
  QorbTokenParserExInterface* DestroyTokenParserEx(QorbTokenParserExInterface* object);
  QorbXmlParserInterface* DestroyXmlParser(QorbXmlParserInterface* object);
  QorbXmlXPathInterface* DestroyXmlXPath(QorbXmlXPathInterface* object);
  QorbTagManagerInterface* DestroyTagManager(QorbTagManagerInterface* object);

  bool IsLoaded() const { return m_hModule != nullptr; }
  const std::string& GetName() const { return m_Name; }
  const std::string& GetPath() const { return m_Path; }

  HMODULE m_hModule = nullptr;
  QorbLogManagerFactory_CreateFn* m_pCreateLogManager = nullptr;
  QorbFactory_DestroyFn* m_pDestroyLogManager = nullptr;
  QorbPresetManagerFactory_CreateFn* m_pCreatePresetManager = nullptr;
  QorbFactory_DestroyFn* m_pDestroyPresetManager = nullptr;
  QorbTokenParserFactory_CreateFn* m_pCreateTokenParser = nullptr;
  QorbFactory_DestroyFn* m_pDestroyTokenParser = nullptr;
  QorbTokenParserExFactory_CreateFn* m_pCreateTokenParserEx = nullptr;
  QorbFactory_DestroyFn* m_pDestroyTokenParserEx = nullptr;
  QorbXmlParserFactory_CreateFn* m_pCreateXmlParser = nullptr;
  QorbFactory_DestroyFn* m_pDestroyXmlParser = nullptr;
  QorbXmlWriterFactory_CreateFn* m_pCreateXmlWriter = nullptr;
  QorbFactory_DestroyFn* m_pDestroyXmlWriter = nullptr;
  QorbXmlXPathFactory_CreateFn* m_pCreateXmlXPath = nullptr;
  QorbFactory_DestroyFn* m_pDestroyXmlXPath = nullptr;
  QorbTagManagerFactory_CreateFn* m_pCreateTagManager = nullptr;
  QorbFactory_DestroyFn* m_pDestroyTagManager = nullptr;

 private:
  std::string m_Name;
  std::string m_Path;
};

// Joins two narrow paths with PathCchCombine into out (size characters):
// each byte is widened to one 16-bit character and narrowed back the same
// way, without a code page. Answers the result's length, or -1 with the
// reason in LastHResult (E_INVALIDARG for a null argument, or the join's
// failure).
int32_t CombinePath(char* out, int32_t size, const char* base, const char* more);
// The result of the last path operation of the module: stores the value
// unless it is -1 and answers the stored value (-1 only reads).
HRESULT LastHResult(HRESULT value);
