// Tag settings files: every saved tag written to one section of an INI file
// and read back from it, through the driver's four file operations, the
// section collector and the section reader.
#include "sdklib/tagfile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/settings.h"
#include "sdklib/tag.h"
#include "sdklib/tagcell.h"
#include "win32/profile.h"
#include "kitshared.h"

namespace {

using sdkkit::kTagScannerID;

// Keys of 80 characters or more are not written.
constexpr size_t kKeyLimit = 80;
constexpr int32_t kReadBufferStart = 64;
constexpr uint32_t kSectionBufferStart = 8192;
// Element indexes travel as 16 bits in the tag messages: a length key above
// this count cannot describe a usable tag and is refused rather than
// allocated.
constexpr int64_t kLengthLimit = 65536;

// The kit's own per-key functions, used while a plain TagSaveFile or
// TagRestoreFile runs: their context is the driver object.
SDKDriverBaseC* DriverOf(const char* context) {
  return reinterpret_cast<SDKDriverBaseC*>(const_cast<char*>(context));
}

int32_t KitWrite(const char* context, const char* key, const char* value, const char* file) {
  return DriverOf(context)->PutSectionValue(key, value, file);
}

int32_t KitRead(const char* context, const char* key, const char* fallback, char* buffer, uint32_t size,
                const char* file) {
  return DriverOf(context)->GetSectionValue(key, fallback, buffer, static_cast<int32_t>(size), file);
}

const char* OrNull(const char* text) { return text ? text : "null"; }

// The key of a tag at the index tags' current values: the name, then "(%d)"
// per index tag. Empty when the name or an appended part reaches 80
// characters.
std::string CellKey(SDKTagBaseC* tag) {
  std::string key = tag->GetName();
  if (key.size() >= kKeyLimit) return std::string();
  for (int32_t i = 0; i < tag->GetIndexCount(); ++i) {
    char part[16];
    std::snprintf(part, sizeof part, "(%d)", static_cast<int>(tag->GetIndexTag(i)->GetLong(0)));
    if (key.size() + std::strlen(part) >= kKeyLimit) return std::string();
    key += part;
  }
  return key;
}

bool IsLongType(int32_t type) { return type == 1 || type == 3 || type == SDK_TYPE_LONG; }

// The typed storage of a tag, past the concrete tag's own operations.
int32_t StoredLong(SDKTagBaseC* tag, int32_t element) {
  if (auto* typed = dynamic_cast<SDKTagLongC*>(tag)) return typed->SDKTagLongC::GetLong(element);
  return tag->UserGetLong(element);
}
void StoreLong(SDKTagBaseC* tag, int32_t element, int32_t value) {
  if (auto* typed = dynamic_cast<SDKTagLongC*>(tag))
    typed->SDKTagLongC::SetLong(element, value);
  else
    tag->UserSetLong(element, value);
}
SDKRatC StoredRational(SDKTagBaseC* tag, int32_t element) {
  if (auto* typed = dynamic_cast<SDKTagRatC*>(tag)) return typed->SDKTagRatC::GetRational(element);
  return tag->UserGetRational(element);
}
void StoreRational(SDKTagBaseC* tag, int32_t element, const SDKRatC& value) {
  if (auto* typed = dynamic_cast<SDKTagRatC*>(tag))
    typed->SDKTagRatC::SetRational(element, value.num, value.den);
  else
    tag->UserSetRational(element, value.num, value.den);
}
const char* StoredAscii(SDKTagBaseC* tag) {
  if (auto* typed = dynamic_cast<SDKTagAsciiC*>(tag)) return typed->SDKTagAsciiC::GetAscii();
  return tag->UserGetAscii();
}
void StoreAscii(SDKTagBaseC* tag, const char* text) {
  if (auto* typed = dynamic_cast<SDKTagAsciiC*>(tag))
    typed->SDKTagAsciiC::SetAscii(text);
  else
    tag->UserSetAscii(text);
}

// A decimal number as the C library's atol reads it (leading blanks, a sign,
// digits), held to the 32-bit range. end receives the first character not
// read.
int32_t ParseDecimal(const char* text, const char** end) {
  char* stop = nullptr;
  errno = 0;
  long long value = std::strtoll(text, &stop, 10);
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  if (end) *end = stop;
  return static_cast<int32_t>(value);
}

// Calls piece(i, text) for each blank-separated piece of value, for i below
// count.
template <class F>
void ForEachPiece(const char* value, int32_t count, F piece) {
  const char* p = value;
  for (int32_t i = 0; i < count; ++i) {
    while (*p == ' ') ++p;
    if (!*p) return;
    const char* end = p;
    while (*end && *end != ' ') ++end;
    const std::string text(p, end);
    piece(i, text.c_str());
    p = end;
  }
}

// A rational element text: "n", or "n/d" when the character right after
// the numerator is "/"; reduced, a denominator of 0 becoming 1.
SDKRatC ParseRational(const char* text) {
  const char* end = nullptr;
  const int32_t num = ParseDecimal(text, &end);
  int32_t den = 1;
  if (end && *end == '/') den = ParseDecimal(end + 1, nullptr);
  return SDKRatC(num, den);
}

}  // namespace

// --- Section collector ----------------------------------------------------------

void SDKSectionCollectorC::Add(const char* key, const char* value) {
  const size_t keyLength = std::strlen(key);
  const size_t valueLength = std::strlen(value);
  // key "=" value NUL, and room for the closing empty entry.
  const size_t need = keyLength + 1 + valueLength + 1;
  if (m_lCapacity == 0) {
    m_pBuffer.reset(new char[kSectionBufferStart]);
    m_lCapacity = static_cast<int32_t>(kSectionBufferStart);
  }
  size_t capacity = static_cast<size_t>(m_lCapacity);
  while (static_cast<size_t>(m_lLength) + need + 1 > capacity) capacity *= 2;
  if (capacity > INT32_MAX) throw VYX_ERR_NOMEMORY;
  if (capacity != static_cast<size_t>(m_lCapacity)) {
    std::unique_ptr<char[]> grown(new char[capacity]);
    std::memcpy(grown.get(), m_pBuffer.get(), static_cast<size_t>(m_lLength));
    m_pBuffer = std::move(grown);
    m_lCapacity = static_cast<int32_t>(capacity);
  }
  char* at = m_pBuffer.get() + m_lLength;
  std::memcpy(at, key, keyLength);
  at[keyLength] = '=';
  std::memcpy(at + keyLength + 1, value, valueLength);
  at[keyLength + 1 + valueLength] = 0;
  m_lLength += static_cast<int32_t>(need);
}

const char* SDKSectionCollectorC::Entries() {
  if (!m_pBuffer) return "\0";
  m_pBuffer[m_lLength] = 0;
  return m_pBuffer.get();
}

// --- Section reader -----------------------------------------------------------------

int32_t SDKProfileSectionC::SDKReadProfileSection(const char* section, const char* file) {
  Clear();
  uint32_t size = kSectionBufferStart;
  for (;;) {
    m_pBuffer.reset(new char[size]());
    const DWORD got = GetPrivateProfileSectionA(section, m_pBuffer.get(), size, file);
    // A cut-off section answers size - 2: read again into twice the room.
    if (got != size - 2 || size > UINT32_MAX / 2) break;
    size *= 2;
  }
  for (char* line = m_pBuffer.get(); *line; line += std::strlen(line) + 1) {
    char* equals = std::strchr(line, '=');
    if (equals) *equals = 0;
    m_Entries.insert(m_Entries.begin(), EntryC{line, equals ? equals + 1 : nullptr});
    // The value still ends where the line ended.
    if (equals) line = equals + 1;
  }
  m_iCursor = 0;
  return 0;
}

int32_t SDKProfileSectionC::Next(const char** key, const char** value) {
  if (m_iCursor >= m_Entries.size()) return -1;
  const EntryC& entry = m_Entries[m_iCursor++];
  if (key) *key = entry.key;
  if (value) *value = entry.value;
  return 0;
}

int32_t SDKProfileSectionC::Find(const char* key, const char** value) const {
  if (value) *value = nullptr;
  if (!key) return -1;
  // A key written twice answers its first line, as the profile functions
  // read it; the list holds the last line first.
  for (auto entry = m_Entries.rbegin(); entry != m_Entries.rend(); ++entry) {
    if (strcasecmp(entry->key, key) != 0) continue;
    if (value) *value = entry->value ? entry->value : "";
    return 0;
  }
  return -1;
}

void SDKProfileSectionC::Clear() {
  m_Entries.clear();
  m_pBuffer.reset();
  m_iCursor = 0;
}

// --- Tag cells ------------------------------------------------------------------------

void SDKTagCellC::SaveToFile(SDKTagWriteProc write, const char* section, const char* file) {
  Walk([&] {
    const int32_t type = m_pTag->GetType();
    const int32_t count = type == SDK_TYPE_ASCII ? 1 : m_pTag->GetLength();
    const std::string key = CellKey(m_pTag);
    // A key that cannot be written whole is not written at all: an empty
    // key would be read back by every other tag whose key is empty.
    if (key.empty()) return;
    if (count != 1) {
      char number[16];
      std::snprintf(number, sizeof number, "%d", static_cast<int>(count));
      write(section, (key + ".Length").c_str(), number, file);
    }
    std::string value;
    bool hasValue = false;
    if (type == SDK_TYPE_ASCII) {
      value = StoredAscii(m_pTag);
      hasValue = true;
    } else if (IsLongType(type) || type == SDK_TYPE_RATIONAL) {
      for (int32_t i = 0; i < count; ++i) {
        char element[32];
        if (type == SDK_TYPE_RATIONAL) {
          const SDKRatC r = StoredRational(m_pTag, i);
          if (r.den == 1)
            std::snprintf(element, sizeof element, "%ld", static_cast<long>(r.num));
          else
            std::snprintf(element, sizeof element, "%ld/%ld", static_cast<long>(r.num), static_cast<long>(r.den));
        } else {
          std::snprintf(element, sizeof element, "%ld", static_cast<long>(StoredLong(m_pTag, i)));
        }
        if (i) value += ' ';
        value += element;
      }
      hasValue = count > 0;
    }
    write(section, key.c_str(), hasValue ? value.c_str() : nullptr, file);
  });
}

void SDKTagCellC::RestoreFromFile(SDKTagReadProc read, const char* section, const char* file) {
  std::unique_ptr<char[]> buffer;
  uint32_t size = kReadBufferStart;
  auto allocate = [&](uint32_t bytes) {
    try {
      buffer.reset(new char[bytes]());
    } catch (const std::bad_alloc&) {
      throw VYX_ERR_NOMEMORY;
    }
    size = bytes;
  };
  // One read of a key: the answer, or the read function's negative code
  // thrown. The buffer always ends in a terminator.
  auto readKey = [&](const char* key) {
    const int32_t answer = read(section, key, "", buffer.get(), size, file);
    buffer[size - 1] = 0;
    if (answer < 0) throw answer;
    return answer;
  };
  allocate(kReadBufferStart);
  Walk([&] {
    const int32_t type = m_pTag->GetType();
    if (type != SDK_TYPE_ASCII && !IsLongType(type) && type != SDK_TYPE_RATIONAL) return;
    int32_t count = type == SDK_TYPE_ASCII ? 1 : m_pTag->GetLength();
    const std::string key = CellKey(m_pTag);
    if (key.empty()) return;

    buffer[0] = 0;
    if (readKey((key + ".Length").c_str()) > 0 && buffer[0]) {
      const int64_t length = std::strtoll(buffer.get(), nullptr, 10);
      if (length < 0 || length > kLengthLimit) throw VYX_ERR_PARAM;
      count = static_cast<int32_t>(length);
      m_pTag->SetLength(count);
    }

    buffer[0] = 0;
    while (readKey(key.c_str()) >= static_cast<int32_t>(size) - 1) {
      if (size > UINT32_MAX / 2) throw VYX_ERR_NOMEMORY;
      allocate(size * 2);
    }
    const char* value = buffer.get();
    if (!value[0]) return;

    if (type == SDK_TYPE_ASCII) {
      StoreAscii(m_pTag, value);
    } else if (type == SDK_TYPE_RATIONAL) {
      ForEachPiece(value, count, [&](int32_t i, const char* piece) { StoreRational(m_pTag, i, ParseRational(piece)); });
    } else {
      ForEachPiece(value, count, [&](int32_t i, const char* piece) { StoreLong(m_pTag, i, ParseDecimal(piece, nullptr)); });
    }
  });
}

// --- Driver operations ----------------------------------------------------------------

void SDKDriverBaseC::GetSettingsSectionName(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  char base[260] = {};
  SDKGetModuleBaseName(base, sizeof base);
  std::string name = base;
  name += '-';
  SDKTagBaseC* model = m_pScannerIDTag ? m_pScannerIDTag : FindTag(kTagScannerID);
  if (model) name += model->GetAscii();
  if (name.size() > 127) name.resize(127);
  SDKCopyString(buffer, name.c_str(), size);
}

int32_t SDKDriverBaseC::PutSectionValue(const char* key, const char* value, const char* file) {
  (void)file;
  // A null value deletes a key in the profile functions; in a section that
  // is written whole, the key is simply left out.
  if (!key || !value) return 1;
  m_SectionCollector.Add(key, value);
  return 1;
}

namespace {

// The section of a plain file operation: the caller's, or the default one.
void SetCurrentSection(SDKDriverBaseC* driver, const char* section) {
  if (section) {
    driver->m_CurrentSection = section;
    return;
  }
  char name[128];
  driver->GetSettingsSectionName(name, sizeof name);
  driver->m_CurrentSection = name;
}

// Runs each (tag, context) for every saved tag with the bypass flag raised
// (and put back to what it was afterwards, so that a save inside ProfileSave
// keeps the flag ProfileSave raised). The context of the per-key functions
// is the driver during a plain file operation, else the default section.
template <class F>
void ForSavedTags(SDKDriverBaseC* driver, const char* trace, const char* file, F each) {
  char name[128];
  const char* context = reinterpret_cast<const char*>(driver);
  if (!driver->m_bFileOperation) {
    driver->GetSettingsSectionName(name, sizeof name);
    context = name;
  }
  SDKBypassScopeC bypass(driver);
  SDKDebugTrace(trace, file, driver->m_CurrentSection.empty() ? "null" : driver->m_CurrentSection.c_str());
  for (const SDKTagEntryC& entry : driver->m_Tags)
    if (entry.tag->IsSaved()) each(SDKTagCellC(entry.tag, -1), context);
}

}  // namespace

void SDKDriverBaseC::TagSaveFile(const char* section, const char* file) {
  SDKDebugTrace("TagSaveFile: Enter\n");
  SetCurrentSection(this, section);
  if (!file) file = SDKGetSettingsFile();
  m_bFileOperation = 1;
  // Every way out empties the collector, so that a failed save never
  // leaves entries for the next one to write.
  m_SectionCollector.Clear();
  struct EndC {
    SDKDriverBaseC* driver;
    ~EndC() {
      driver->m_SectionCollector.Clear();
      driver->m_bFileOperation = 0;
      driver->m_CurrentSection.clear();
    }
  } end{this};
  try {
    TagSaveFileEx(&KitWrite, file);
  } catch (...) {
    SDKDebugPrint(SDKDBG_QORB_MSG | SDKDebugLevel(3), "TagSaveFile throwing error.");
    throw;
  }
  if (!m_SectionCollector.Empty() &&
      !WritePrivateProfileSectionA(m_CurrentSection.c_str(), m_SectionCollector.Entries(), file)) {
    // The settings did not reach the file: say so instead of answering
    // success.
    SDKDebugPrint(SDKDBG_QORB_MSG | SDKDebugLevel(3), "TagSaveFile throwing error.");
    throw VYX_ERR_WRITE;
  }
  SDKDebugTrace("TagSaveFile: Exit\n");
}

void SDKDriverBaseC::TagRestoreFile(const char* section, const char* file) {
  SDKDebugTrace("TagRestoreFile: Enter\n");
  SetCurrentSection(this, section);
  if (!file) file = SDKGetSettingsFile();
  m_bFileOperation = 1;
  struct EndC {
    SDKDriverBaseC* driver;
    ~EndC() {
      driver->m_bFileOperation = 0;
      driver->m_CurrentSection.clear();
    }
  } end{this};
  try {
    m_SectionReader.SDKReadProfileSection(m_CurrentSection.c_str(), file);
    TagRestoreFileEx(&KitRead, file);
  } catch (...) {
    SDKDebugPrint(SDKDBG_QORB_MSG | SDKDebugLevel(3), "TagRestoreFile throwing error.");
    throw;
  }
  SDKDebugTrace("TagRestoreFile: Exit\n");
}

void SDKDriverBaseC::TagSaveFileEx(SDKTagWriteProc write, const char* file) {
  if (!write) throw VYX_ERR_PARAM;
  ForSavedTags(this, "TagSaveFileEx: (%s) section=[%s]\n", OrNull(file),
               [&](SDKTagCellC cell, const char* context) { cell.SaveToFile(write, context, file); });
  SDKDebugTrace("TagSaveFileEx: Exiting!\n");
}

int32_t SDKDriverBaseC::GetSectionValue(const char* key, const char* fallback, char* buffer, int32_t size,
                                        const char* file) {
  (void)file;
  if (!buffer || size <= 0) return 0;
  const char* value = nullptr;
  if (m_SectionReader.Find(key, &value) != 0) value = fallback ? fallback : "";
  size_t count = std::strlen(value);
  if (count > static_cast<size_t>(size) - 1) count = static_cast<size_t>(size) - 1;
  std::memcpy(buffer, value, count);
  buffer[count] = 0;
  return static_cast<int32_t>(count);
}

void SDKDriverBaseC::TagRestoreFileEx(SDKTagReadProc read, const char* file) {
  if (!read) throw VYX_ERR_PARAM;
  char shown[128] = "null";
  if (file) SDKCopyString(shown, file, sizeof shown);
  ForSavedTags(this, "TagRestoreFileEx (%s) section=[%s]\n", shown,
               [&](SDKTagCellC cell, const char* context) { cell.RestoreFromFile(read, context, file); });
  SDKDebugTrace("TagRestoreFileEx: Exiting!\n");
}

int32_t SDKDriverBaseC::TagFileMessage(uint32_t code, intptr_t lParam1, intptr_t lParam2) {
  const char* file = reinterpret_cast<const char*>(lParam2);
  switch (code) {
    case VYX_TAG_SAVE_FILE:
      TagSaveFile(reinterpret_cast<const char*>(lParam1), file);
      break;
    case VYX_TAG_RESTORE_FILE:
      TagRestoreFile(reinterpret_cast<const char*>(lParam1), file);
      break;
    case VYX_TAG_SAVE_FILEEX:
      TagSaveFileEx(reinterpret_cast<SDKTagWriteProc>(lParam1), file);
      break;
    case VYX_TAG_RESTORE_FILEEX:
      TagRestoreFileEx(reinterpret_cast<SDKTagReadProc>(lParam1), file);
      break;
    default:
      throw VYX_ERR_PARAM;
  }
  return 0;
}
