// The version reader: "version.dll" and its three entries, bound by name.
// The entries are module-wide: every reader binds them again from the
// library it uses, and a reader whose library lacks one reads nothing.
#include "drvbase/version.h"

#include <cstdio>
#include <cstring>

#include "win32/errors.h"
#include "win32/module.h"
#include "win32/system.h"

namespace {

typedef BOOL (*VerQueryValueFn)(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);
typedef DWORD (*GetFileVersionInfoSizeFn)(LPCSTR file, LPDWORD handle);
typedef BOOL (*GetFileVersionInfoFn)(LPCSTR file, DWORD handle, DWORD size, LPVOID data);

VerQueryValueFn g_pVerQueryValueA = nullptr;
GetFileVersionInfoSizeFn g_pGetFileVersionInfoSizeA = nullptr;
GetFileVersionInfoFn g_pGetFileVersionInfoA = nullptr;

// A null library sets all three pointers to null, so nothing bound by an earlier reader stays
// behind.
void BindEntries(HMODULE library) {
  g_pVerQueryValueA =
      library ? reinterpret_cast<VerQueryValueFn>(GetProcAddress(library, "VerQueryValueA")) : nullptr;
  g_pGetFileVersionInfoSizeA =
      library ? reinterpret_cast<GetFileVersionInfoSizeFn>(GetProcAddress(library, "GetFileVersionInfoSizeA"))
              : nullptr;
  g_pGetFileVersionInfoA =
      library ? reinterpret_cast<GetFileVersionInfoFn>(GetProcAddress(library, "GetFileVersionInfoA")) : nullptr;
}

bool EntriesBound() { return g_pVerQueryValueA && g_pGetFileVersionInfoSizeA && g_pGetFileVersionInfoA; }

}  // namespace

// A handle passed in stays the caller's; only one loaded here is freed by the destructor. Binding
// has to come before Read, which calls through the bound entries.
CDllVersion::CDllVersion(const char* path, HMODULE version, uint16_t language)
    : m_hVersion(version), m_wLanguage(language) {
  if (!m_hVersion) {
    m_hVersion = LoadLibraryA("version.dll");
    m_bOwnsLibrary = m_hVersion != nullptr;
  }
  BindEntries(m_hVersion);
  if (path) Read(path);
}

CDllVersion::~CDllVersion() {
  if (m_bOwnsLibrary) FreeLibrary(m_hVersion);
}

bool CDllVersion::Read(const char* path) {
  m_Block.clear();
  // This pointer aims into m_Block, so it is dropped together with the block's old contents.
  m_pTranslations = nullptr;
  m_dwTranslationCount = 0;
  m_iTranslation = -1;
  if (!path || !EntriesBound()) {
    m_dwLastError = ERROR_PROC_NOT_FOUND;
    return false;
  }
  DWORD handle = 0;
  const DWORD size = g_pGetFileVersionInfoSizeA(path, &handle);
  if (size == 0) {
    m_dwLastError = ::GetLastError();
    return false;
  }
  m_Block.assign(size, 0);
  if (!g_pGetFileVersionInfoA(path, handle, size, m_Block.data())) {
    m_dwLastError = ::GetLastError();
    m_Block.clear();
    return false;
  }
  void* table = nullptr;
  UINT length = 0;
  if (g_pVerQueryValueA(m_Block.data(), "\\VarFileInfo\\Translation", &table, &length) && table) {
    m_pTranslations = static_cast<const uint16_t*>(table);
    // The length is in bytes and an entry is two 16-bit words, language then code page: 8 bytes
    // make 2 entries.
    m_dwTranslationCount = length / 4;
  }
  // The first entry of the wanted primary language, or U.S. English.
  const uint16_t wanted = m_wLanguage ? m_wLanguage : GetUserDefaultLangID();
  for (uint32_t i = 0; i < m_dwTranslationCount; ++i) {
    const uint16_t id = m_pTranslations[2 * i];
    // The low ten bits are the primary language, so 0x0407 and 0x0807 match each other (both
    // 0x007). 1033 is 0x0409, U.S. English.
    if ((id & 0x3FF) == (wanted & 0x3FF) || id == 1033) {
      m_iTranslation = static_cast<int32_t>(i);
      break;
    }
  }
  // Success means the block was loaded. With no matching translation m_iTranslation stays -1, and
  // Query then answers null.
  return true;
}

uint16_t CDllVersion::GetTranslationLanguage() const {
  return m_iTranslation < 0 ? 0 : m_pTranslations[2 * m_iTranslation];
}

// The text returned lies inside m_Block, so it lasts only until the next Read or the end of this
// object.
const char* CDllVersion::Query(const char* name) {
  if (m_iTranslation < 0 || !name || !g_pVerQueryValueA) return nullptr;
  char key[256];
  // Language 0x0409 with code page 0x04B0 and "ProductVersion" gives
  // \StringFileInfo\040904b0\ProductVersion.
  std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\%s", m_pTranslations[2 * m_iTranslation],
                m_pTranslations[2 * m_iTranslation + 1], name);
  void* text = nullptr;
  UINT length = 0;
  if (!g_pVerQueryValueA(m_Block.data(), key, &text, &length) || !text) return nullptr;
  return static_cast<const char*>(text);
}

std::string NormaliseVersionText(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p != ',') {
      out += *p;
      continue;
    }
    out += '.';
    if (p[1] == ' ') ++p;
  }
  return out;
}

std::string ReadProductVersion(const char* path) {
  CDllVersion version(path);
  const char* text = version.Query("ProductVersion");
  // The text is copied into a string before the reader, which owns its memory, is destroyed.
  return text ? NormaliseVersionText(text) : std::string();
}
