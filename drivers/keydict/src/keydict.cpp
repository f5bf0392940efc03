// Lookups of the keyword dictionary. The keyword lists and the sorted key
// array are constant data generated from keywords.txt at build time, so the
// module has nothing to build when it is loaded and every export only reads.
#include "keydict/keydict.h"

#include <algorithm>
#include <cstring>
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

// Binary search of the sorted keys for exactly `name`; -1 when absent. The
// comparison orders by unsigned byte, the order the generator sorted in.
INT find(std::string_view name) {
  if (name.empty() || name.size() > keydict::kMaxKeywordLength) return -1;
  auto key = [](const SortedKey& k) { return std::string_view(k.text, k.length); };
  const SortedKey* end = std::end(kSortedKeys);
  const SortedKey* it = std::lower_bound(std::begin(kSortedKeys), end, name,
                                         [&](const SortedKey& k, std::string_view n) { return key(k) < n; });
  if (it == end || key(*it) != name) return -1;
  return it->index;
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
