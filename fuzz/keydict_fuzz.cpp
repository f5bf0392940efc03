// Fuzzes the keyword dictionary as the drivers bind it: any text looked up
// as a narrow and as a wide keyword, any number looked up as an index. A
// name found is the keyword of its number and the other way round; the wide
// and narrow lookups agree; a number without a keyword answers the empty text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "keydict/keydict.h"
#include "win32/module.h"
#include "win32/utf.h"

namespace {

struct Dictionary {
  DictionaryGetKeyFn* key = nullptr;
  DictionaryGetKeyWFn* keyW = nullptr;
  DictionaryGetValueFn* value = nullptr;
  DictionaryGetValueWFn* valueW = nullptr;
  DictionaryGetSizeFn* count = nullptr;
};

Dictionary gDictionary;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("VYX_MODULE_DIR", VYX_FUZZ_MODULE_DIR, 0);
  HMODULE lib = LoadLibraryA("keydict");
  if (!lib) std::abort();
  gDictionary.key = reinterpret_cast<DictionaryGetKeyFn*>(GetProcAddress(lib, "DictionaryGetKey"));
  gDictionary.keyW = reinterpret_cast<DictionaryGetKeyWFn*>(GetProcAddress(lib, "DictionaryGetKeyW"));
  gDictionary.value = reinterpret_cast<DictionaryGetValueFn*>(GetProcAddress(lib, "DictionaryGetValue"));
  gDictionary.valueW = reinterpret_cast<DictionaryGetValueWFn*>(GetProcAddress(lib, "DictionaryGetValueW"));
  gDictionary.count = reinterpret_cast<DictionaryGetSizeFn*>(GetProcAddress(lib, "DictionaryGetSize"));
  if (!gDictionary.key || !gDictionary.keyW || !gDictionary.value || !gDictionary.valueW || !gDictionary.count)
    std::abort();
  return 0;
}

// The first four bytes: an index; the rest: a name (up to a zero byte).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!gDictionary.key) LLVMFuzzerInitialize(nullptr, nullptr);
  const Dictionary& d = gDictionary;
  uint32_t index = 0;
  if (size >= 4) std::memcpy(&index, data, 4);
  const std::string name = size > 4 ? std::string(reinterpret_cast<const char*>(data + 4), size - 4).c_str() : "";
  const INT key = d.key(name.c_str());
  const std::u16string wide = win32::toUtf16(name);
  if (d.keyW(reinterpret_cast<LPCWSTR>(wide.c_str())) != key) std::abort();
  if (key >= 0 && (!d.value(static_cast<UINT>(key)) || name != d.value(static_cast<UINT>(key)))) std::abort();
  const char* text = d.value(index);
  const auto* wideText = reinterpret_cast<const char16_t*>(d.valueW(index));
  if ((text == nullptr) != (wideText == nullptr)) std::abort();
  // A number without a keyword holds the empty text in both forms.
  if (text && !*text && *wideText) std::abort();
  if (text && *text && (d.key(text) != static_cast<INT>(index) || win32::toUtf16(text) != wideText)) std::abort();
  if (!text && index < static_cast<uint32_t>(d.count())) std::abort();
  return 0;
}
