// Localisation files of the runtime for a test: written into a folder of
// the test's own, opened and selected by the runtime "rtlocale".
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "win32/module.h"

namespace sdktest {

class LocaleFiles {
 public:
  LocaleFiles() {
    folder = std::filesystem::temp_directory_path() / ("sdkloc_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    setenv("VYX_LOCALE_DIR", folder.c_str(), 1);
    if (HMODULE locale = LoadLibraryA("rtlocale")) {
      module = locale;
      openFile = reinterpret_cast<int32_t (*)(const char*)>(GetProcAddress(locale, "VyxlOpenFile"));
      select = reinterpret_cast<int32_t (*)(const char*)>(GetProcAddress(locale, "VyxlSelect"));
    }
  }
  ~LocaleFiles() {
    if (select) select(nullptr);
    if (module) FreeLibrary(module);
    std::filesystem::remove_all(folder);
  }
  LocaleFiles(const LocaleFiles&) = delete;
  LocaleFiles& operator=(const LocaleFiles&) = delete;

  // Writes "<base>.loc" with entries (a base not used before in the
  // process: an opened file stays loaded), opens and selects it.
  void Use(const std::string& base, const std::string& entries) {
    ASSERT_TRUE(openFile && select) << "rtlocale is in the module folder";
    std::ofstream(folder / (base + ".loc"), std::ios::binary) << entries;
    ASSERT_EQ(openFile((base + ".loc").c_str()), 0);
    ASSERT_EQ(select(base.c_str()), 0);
  }
  void SelectNone() {
    if (select) select(nullptr);
  }

 private:
  std::filesystem::path folder;
  HMODULE module = nullptr;
  int32_t (*openFile)(const char*) = nullptr;
  int32_t (*select)(const char*) = nullptr;
};

}  // namespace sdktest
