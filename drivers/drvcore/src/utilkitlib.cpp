// The driver's binding of the tools library.
#include "drvcore/utilkitlib.h"

#include <cctype>

#include "win32/folders.h"
#include "win32/path.h"
#include "win32/text.h"

namespace {

// The type of entry alone decides the signature; nothing checks it against the export. A missing
// export leaves the entry null, which the Create and Destroy calls test for.
template <class F>
void Bind(HMODULE module, const char* name, F*& entry) {
  entry = reinterpret_cast<F*>(GetProcAddress(module, name));
}

// The result is null in every case, so a caller can clear its pointer with p = DestroyX(p).
template <class T>
T* Destroy(QorbFactory_DestroyFn* destroy, T* object) {
  if (destroy && object) destroy(object);
  return nullptr;
}

HRESULT g_LastResult = S_OK;

}  // namespace

// Passing -1 only reads the last result; any other value is stored and returned. S_OK is stored
// too, so a success replaces an earlier failure.
HRESULT LastHResult(HRESULT value) {
  if (value != static_cast<HRESULT>(-1)) g_LastResult = value;
  return g_LastResult;
}

// Returns the length without the terminator, or -1 with the reason kept in LastHResult and out
// untouched. The result is built in separate buffers, so out may be the same memory as base or
// more.
int32_t CombinePath(char* out, int32_t size, const char* base, const char* more) {
  if (!out || !base || !more || size <= 0) {
    LastHResult(E_INVALIDARG);
    return -1;
  }
  // Widens byte by byte without a code page; the narrowing below takes the same bytes back. The
  // unsigned cast prevents sign extension: 0xE9 becomes 0x00E9, not 0xFFE9.
  const auto widen = [](const char* text) {
    std::u16string wide;
    for (const char* at = text; *at; ++at) wide.push_back(static_cast<unsigned char>(*at));
    return wide;
  };
  const std::u16string wideBase = widen(base), wideMore = widen(more);
  std::u16string result(static_cast<size_t>(size), u'\0');
  // size counts the terminator: "C:\a" and "b" give "C:\a\b", which returns 6 and needs a size of
  // 7. A result that does not fit fails instead of being cut.
  const HRESULT hr = PathCchCombine(result.data(), static_cast<size_t>(size), wideBase.c_str(), wideMore.c_str());
  LastHResult(hr);
  if (FAILED(hr)) return -1;
  int32_t length = 0;
  for (; length < size && result[static_cast<size_t>(length)]; ++length)
    out[length] = static_cast<char>(result[static_cast<size_t>(length)]);
  if (length == size) length = size - 1;
  out[length] = 0;
  return length;
}

UtilkitLibrary::UtilkitLibrary() {
  // Comes first because it sets m_Name, which the path below uses. It frees m_hModule if that is
  // set, so the member must start out null.
  Reset();
  char folder[260];
  const UINT length = GetWindowsDirectoryA(folder, sizeof folder);
  // Without the Windows folder nothing is loaded, and the Create calls return null.
  if (length == 0 || length >= sizeof folder) return;
  std::string path = std::string(folder) + "\\vyxhome\\" + m_Name;
  // 259 characters and a terminator make up the 260 of MAX_PATH.
  if (path.size() > 259) path.resize(259);
  CharLowerA(path.data());
  m_Path = path;
  Load(m_Path.c_str());
}

UtilkitLibrary::~UtilkitLibrary() { Unload(); }

// Reset puts the default name back, so the current one is saved around it. Objects made by the
// library must be destroyed before this, while their destroy functions and code are still loaded.
void UtilkitLibrary::Unload() {
  const std::string name = m_Name;
  Reset();
  m_Name = name;
}

void UtilkitLibrary::Reset() {
  // The entries below point into this module, so they have to be cleared together with it.
  if (m_hModule) FreeLibrary(m_hModule);
  m_hModule = nullptr;
  m_pCreateLogManager = nullptr;
  m_pDestroyLogManager = nullptr;
  m_pCreatePresetManager = nullptr;
  m_pDestroyPresetManager = nullptr;
  m_pCreateTokenParser = nullptr;
  m_pDestroyTokenParser = nullptr;
  m_pCreateTokenParserEx = nullptr;
  m_pDestroyTokenParserEx = nullptr;
  m_pCreateXmlParser = nullptr;
  m_pDestroyXmlParser = nullptr;
  m_pCreateXmlWriter = nullptr;
  m_pDestroyXmlWriter = nullptr;
  m_pCreateXmlXPath = nullptr;
  m_pDestroyXmlXPath = nullptr;
  m_pCreateTagManager = nullptr;
  m_pDestroyTagManager = nullptr;
  m_Name = std::string("utilkit") + "vs" + ".dll";
}

void UtilkitLibrary::Load(const char* path) {
  // The new module is loaded before the old one is released, so a failed load leaves the present
  // binding working. Loading the same file again is fine: Windows counts the references, and the
  // release only takes back one of two.
  HMODULE module = LoadLibraryA(path);
  if (!module) return;
  if (m_hModule) FreeLibrary(m_hModule);
  m_hModule = module;
  Bind(module, "QorbLogManagerFactory_Create", m_pCreateLogManager);
  Bind(module, "QorbLogManagerFactory_Destroy", m_pDestroyLogManager);
  Bind(module, "QorbPresetManagerFactory_Create", m_pCreatePresetManager);
  Bind(module, "QorbPresetManagerFactory_Destroy", m_pDestroyPresetManager);
  Bind(module, "QorbTokenParserFactory_Create", m_pCreateTokenParser);
  Bind(module, "QorbTokenParserFactory_Destroy", m_pDestroyTokenParser);
  Bind(module, "QorbTokenParserExFactory_Create", m_pCreateTokenParserEx);
  Bind(module, "QorbTokenParserExFactory_Destroy", m_pDestroyTokenParserEx);
  Bind(module, "QorbXmlParserFactory_Create", m_pCreateXmlParser);
  Bind(module, "QorbXmlParserFactory_Destroy", m_pDestroyXmlParser);
  Bind(module, "QorbXmlWriterFactory_Create", m_pCreateXmlWriter);
  Bind(module, "QorbXmlWriterFactory_Destroy", m_pDestroyXmlWriter);
  Bind(module, "QorbXmlXPathFactory_Create", m_pCreateXmlXPath);
  Bind(module, "QorbXmlXPathFactory_Destroy", m_pDestroyXmlXPath);
  Bind(module, "QorbTagManagerFactory_Create", m_pCreateTagManager);
  Bind(module, "QorbTagManagerFactory_Destroy", m_pDestroyTagManager);
}

// Null means that the library is not loaded or lacks this export, so callers must test the result.
// The same holds for the other Create calls.
QorbLogManagerInterface* UtilkitLibrary::CreateLogManager() {
  return m_pCreateLogManager ? m_pCreateLogManager() : nullptr;
}
QorbPresetManagerInterface* UtilkitLibrary::CreatePresetManager() {
  return m_pCreatePresetManager ? m_pCreatePresetManager() : nullptr;
}
QorbTokenParserExInterface* UtilkitLibrary::CreateTokenParserEx() {
  return m_pCreateTokenParserEx ? m_pCreateTokenParserEx() : nullptr;
}
QorbXmlParserInterface* UtilkitLibrary::CreateXmlParser() {
  return m_pCreateXmlParser ? m_pCreateXmlParser() : nullptr;
}
QorbXmlXPathInterface* UtilkitLibrary::CreateXmlXPath() { return m_pCreateXmlXPath ? m_pCreateXmlXPath() : nullptr; }
QorbTagManagerInterface* UtilkitLibrary::CreateTagManager() {
  return m_pCreateTagManager ? m_pCreateTagManager() : nullptr;
}

// An object goes back to the library that made it and must not be deleted directly. Null is
// accepted, here and in the Destroy calls below.
QorbLogManagerInterface* UtilkitLibrary::DestroyLogManager(QorbLogManagerInterface* object) {
  return Destroy(m_pDestroyLogManager, object);
}
QorbPresetManagerInterface* UtilkitLibrary::DestroyPresetManager(QorbPresetManagerInterface* object) {
  return Destroy(m_pDestroyPresetManager, object);
}
QorbTokenParserExInterface* UtilkitLibrary::DestroyTokenParserEx(QorbTokenParserExInterface* object) {
  return Destroy(m_pDestroyTokenParserEx, object);
}
QorbXmlParserInterface* UtilkitLibrary::DestroyXmlParser(QorbXmlParserInterface* object) {
  return Destroy(m_pDestroyXmlParser, object);
}
QorbXmlXPathInterface* UtilkitLibrary::DestroyXmlXPath(QorbXmlXPathInterface* object) {
  return Destroy(m_pDestroyXmlXPath, object);
}
QorbTagManagerInterface* UtilkitLibrary::DestroyTagManager(QorbTagManagerInterface* object) {
  return Destroy(m_pDestroyTagManager, object);
}
