// Fuzzes utilkit's preset manager, loaded as the drivers load the library:
// any bytes as two preset files, opened, read key by key, compared, merged,
// saved under a name of their own and opened again. A file saved reads back
// with the keys and values it held.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "fuzzfiles.h"
#include "utilkit/utilkit.h"
#include "win32/com.h"
#include "win32/module.h"

namespace {

QorbPresetManagerInterface* gPresets = nullptr;
std::string gFolder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("VYX_MODULE_DIR", VYX_FUZZ_MODULE_DIR, 0);
  gFolder = fuzzfiles::scratchFolder("presets-fuzz");
  if (FAILED(CoInitialize(nullptr))) std::abort();
  HMODULE lib = LoadLibraryA("c:\\windows\\vyxhome\\utilkitvs.dll");
  if (!lib) std::abort();
  auto create =
      reinterpret_cast<QorbPresetManagerFactory_CreateFn*>(GetProcAddress(lib, "QorbPresetManagerFactory_Create"));
  if (!create || !(gPresets = create())) std::abort();
  return 0;
}

// The two files, divided at the first zero byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!gPresets) LLVMFuzzerInitialize(nullptr, nullptr);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t zero = input.find('\0');
  const std::string first = gFolder + "/first.ini", second = gFolder + "/second.ini", saved = gFolder + "/saved.ini";
  fuzzfiles::writeFile(first, input.substr(0, zero));
  fuzzfiles::writeFile(second, zero == std::string::npos ? std::string() : input.substr(zero + 1));
  const uint32_t a = gPresets->Open(first), b = gPresets->Open(second);
  if (a && b) {
    const std::map<std::string, std::string> differ = gPresets->Compare(a, b);
    for (const auto& [key, value] : differ)
      if (value != gPresets->GetValue(b, key)) std::abort();
    gPresets->Merge(a, b);
  }
  if (a) {
    // Saved and opened again: the same keys, the same values.
    std::remove(saved.c_str());
    if (gPresets->SaveAs(a, saved)) {
      const uint32_t again = gPresets->Open(saved);
      if (again) {
        const std::map<std::string, std::string> lost = gPresets->Compare(a, again);
        if (!lost.empty()) std::abort();
        gPresets->Close(again);
      }
    }
  }
  gPresets->Close(a);
  gPresets->Close(b);
  return 0;
}
