// Lookups of the keyword dictionary. The keyword lists and the sorted key
// array are constant data generated from keywords.txt at build time, so the
// module has nothing to build when it is loaded and every export only reads.
#include "keydict/keydict.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "keywords_table.h"
#include "win32/utf.h"

namespace {

using keydict::kEntryCount;
using keydict::kSortedKeys;
using keydict::SortedKey;

constexpr char kVersion[] = "1.0.12509.29002";
// Size of the module's wide conversion buffer, in characters.
constexpr size_t kConversionBufferSize = 1024;

// The sorted key array is in byte-wise order of the keywords; check it here
// once more, so that a broken generator fails the build instead of lookups.
constexpr bool sortedAndUnique() {
  for (size_t i = 1; i < std::size(kSortedKeys); ++i) {
    if (!(std::string_view(kSortedKeys[i - 1].text) < std::string_view(kSortedKeys[i].text)))
      return false;
  }
  return true;
}
static_assert(sortedAndUnique(), "keyword table is not sorted or has a keyword twice");

// Every keyword is ASCII and its wide text is the narrow one widened unit by
// unit, so the wide keys sort as the narrow ones and one sorted array serves
// both lookups.
constexpr bool allAscii() {
  for (uint32_t e = 0; e < kEntryCount; ++e) {
    const char* text = keydict::kKeywords[e];
    const char16_t* wide = keydict::kWideKeywords[e];
    size_t i = 0;
    for (; text[i]; ++i)
      if (static_cast<unsigned char>(text[i]) > 0x7F || wide[i] != static_cast<char16_t>(text[i])) return false;
    if (wide[i] != 0) return false;
  }
  return true;
}
static_assert(allAscii(), "a keyword is not ASCII");

// The keys by hash: FNV-1a of a keyword's bytes, open addressing with linear
// probing, built at compile time. A slot holds a key's place in kSortedKeys,
// or kEmpty. With about one key to three slots a lookup compares one key,
// seldom two.
constexpr uint32_t Hash(std::string_view text) {
  uint32_t h = 2166136261u;
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

constexpr size_t kSlots = 4096;
constexpr uint16_t kEmpty = 0xFFFF;
static_assert(kSlots >= 2 * std::size(kSortedKeys) && kSlots < kEmpty, "the key table is too small");

struct KeyTable {
  uint16_t slots[kSlots];
};

constexpr KeyTable BuildKeyTable() {
  KeyTable table{};
  for (uint16_t& slot : table.slots) slot = kEmpty;
  for (size_t i = 0; i < std::size(kSortedKeys); ++i) {
    size_t at = Hash(std::string_view(kSortedKeys[i].text, kSortedKeys[i].length)) & (kSlots - 1);
    while (table.slots[at] != kEmpty) at = (at + 1) & (kSlots - 1);
    table.slots[at] = static_cast<uint16_t>(i);
  }
  return table;
}
constexpr KeyTable kKeyTable = BuildKeyTable();

// The dictionary index of exactly `name`; -1 when absent.
INT find(std::string_view name) {
  if (name.empty() || name.size() > keydict::kMaxKeywordLength) return -1;
  for (size_t at = Hash(name) & (kSlots - 1);; at = (at + 1) & (kSlots - 1)) {
    const uint16_t slot = kKeyTable.slots[at];
    if (slot == kEmpty) return -1;
    const SortedKey& key = kSortedKeys[slot];
    if (key.length == name.size() && std::memcmp(key.text, name.data(), name.size()) == 0) return key.index;
  }
}

}  // namespace

INT DictionaryGetKey(LPCSTR keyword) {
  if (!keyword) return -1;
  return find(std::string_view(keyword));
}

INT DictionaryGetKeyW(LPCWSTR keyword) {
  if (!keyword) return -1;
  // A wide name can only be a keyword if every unit is ASCII: narrow it unit
  // by unit (never by dropping high bytes) and search the narrow keys.
  char narrow[keydict::kMaxKeywordLength];
  size_t n = 0;
  for (; keyword[n]; ++n) {
    if (n == keydict::kMaxKeywordLength || keyword[n] > 0x7F) return -1;
    narrow[n] = static_cast<char>(keyword[n]);
  }
  return find(std::string_view(narrow, n));
}

LPCSTR DictionaryGetValue(UINT index) {
  return index < kEntryCount ? keydict::kKeywords[index] : nullptr;
}

LPCWSTR DictionaryGetValueW(UINT index) {
  return index < kEntryCount ? keydict::kWideKeywords[index] : nullptr;
}

INT DictionaryGetSize() { return static_cast<INT>(keydict::kKeywordCount); }

LPCSTR DictionaryGetVersion() { return kVersion; }

LPCWSTR DictionaryGetVersionW() {
  // Filled once (a thread-safe static initialisation), so every call answers
  // the same buffer and concurrent callers never write it.
  static char16_t buffer[kConversionBufferSize];
  static const bool filled = [] {
    std::u16string wide = win32::toUtf16(kVersion);
    size_t n = std::min(wide.size(), kConversionBufferSize - 1);
    std::copy_n(wide.data(), n, buffer);
    buffer[n] = 0;
    return true;
  }();
  (void)filled;
  return buffer;
}
