// Tag settings files: the per-key functions of the file operations, the
// section collector that gathers a whole section before it is written, and
// the section reader that holds a whole section read from a file.
//
// A saved tag is written as one key per combination of its index tags:
// "name(1)(-1)" for a tag indexed by two index tags at 1 and -1, with
// "<key>.Length" beside it when the element count is not 1. Long values are
// their elements in decimal separated by one blank ("0 128 255"), rational
// elements "%ld" when the denominator is 1 and "%ld/%ld" otherwise, text
// values the text.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// The write function of a save: the shape of WritePrivateProfileStringA. The
// context is the section name, or the driver object while a plain
// TagSaveFile runs. The answer is not looked at.
typedef int32_t (*SDKTagWriteProc)(const char* context, const char* key, const char* value, const char* file);
// The read function of a restore: the shape of GetPrivateProfileStringA
// (the number of characters copied into the buffer, at most size - 1). A
// negative answer aborts the restore with that code.
typedef int32_t (*SDKTagReadProc)(const char* context, const char* key, const char* fallback, char* buffer,
                                  uint32_t size, const char* file);

// The entries of one section, "key=value" each ended by a zero, gathered in
// one buffer that doubles when the next entry does not fit; the list is
// ended by an empty entry (Entries()).
class SDKSectionCollectorC {
 public:
  void Add(const char* key, const char* value);
  bool Empty() const { return m_lLength == 0; }
  // The entries with the closing empty entry.
  const char* Entries();
  void Clear() { m_lLength = 0; }

 private:
  std::unique_ptr<char[]> m_pBuffer;
  int32_t m_lLength = 0;
  int32_t m_lCapacity = 0;
};

// A whole INI section read from a file: its entries split into key and
// value at the first "=" (a line without "=" is a key without value). The
// entries are handed out from the last line of the section to the first.
class SDKProfileSectionC {
 public:
  SDKProfileSectionC() = default;
  SDKProfileSectionC(const SDKProfileSectionC&) = delete;
  SDKProfileSectionC& operator=(const SDKProfileSectionC&) = delete;

  // Reads the section of the file, dropping what was held before. Answers 0.
  int32_t SDKReadProfileSection(const char* section, const char* file);
  void Rewind() { m_iCursor = 0; }
  // The next entry: 0, or -1 at the end (key and value then untouched).
  int32_t Next(const char** key, const char** value);
  // The value of a key (without regard to case): 0, or -1 and a null value
  // when the section lacks it.
  int32_t Find(const char* key, const char** value) const;
  void Clear();
  int32_t GetCount() const { return static_cast<int32_t>(m_Entries.size()); }

 private:
  struct EntryC {
    const char* key;
    const char* value;  // null: a line without "="
  };
  std::unique_ptr<char[]> m_pBuffer;
  std::vector<EntryC> m_Entries;  // last line of the section first
  size_t m_iCursor = 0;
};
