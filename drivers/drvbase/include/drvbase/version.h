// The version reader of drvbase: the version record of a module file read
// through "version.dll" (loaded by name, or a handle the caller holds), with
// the translation chosen for a language and the record's texts queried by
// name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/types.h"

class CDllVersion {
 public:
  // Reads the record of the file at path when a path is given. Without a
  // module handle the reader loads "version.dll" itself (and frees it when
  // destroyed). The translation is chosen for language (0: the user's
  // default language).
  explicit CDllVersion(const char* path = nullptr, HMODULE version = nullptr, uint16_t language = 0);
  ~CDllVersion();
  CDllVersion(const CDllVersion&) = delete;
  CDllVersion& operator=(const CDllVersion&) = delete;

  // Reads the record of a file and chooses its translation; false (the
  // system's last error kept) when there is no library, no entry, no file
  // or no version record.
  bool Read(const char* path);
  // The text of "\StringFileInfo\<language><code page>\<name>" of the
  // chosen translation, or null (no record, no translation, no such text).
  // Valid until the next Read.
  const char* Query(const char* name);
  // The chosen translation {language, code page}, or -1 when none.
  int32_t GetTranslationIndex() const { return m_iTranslation; }
  uint16_t GetTranslationLanguage() const;
  uint32_t GetLastError() const { return m_dwLastError; }

 private:
  HMODULE m_hVersion = nullptr;
  bool m_bOwnsLibrary = false;
  uint16_t m_wLanguage = 0;
  uint32_t m_dwLastError = 0;
  std::vector<uint8_t> m_Block;
  // Pairs {language id, code page} inside the block.
  const uint16_t* m_pTranslations = nullptr;
  uint32_t m_dwTranslationCount = 0;
  int32_t m_iTranslation = -1;
};

// A version text as it is shown and sent: every comma turned into a dot and
// a space right after a comma dropped ("1, 5, 12512, 17001" becomes
// "1.5.12512.17001").
std::string NormaliseVersionText(const char* text);
// The normalised "ProductVersion" of a file, or "" when it cannot be read.
std::string ReadProductVersion(const char* path);
