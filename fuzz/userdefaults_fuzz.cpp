// Fuzzes drvcore's user defaults: any text as "userdefaults.xml", translated
// by the handler into the tag file "defaults.ini" and restored into the
// tags of a started driver, as the driver does when it starts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "drvcore/driver.h"
#include "drvcore/userdefaults.h"

SDK_DRIVERC* userDefaultsKeeper = nullptr;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("VYX_MODULE_DIR", VYX_FUZZ_MODULE_DIR, 0);
  const std::string root = (std::filesystem::temp_directory_path() / "vyx-userdefaults-fuzz").string();
  std::filesystem::create_directories(root);
  setenv("VYX_ROOT", root.c_str(), 1);
  // One driver, started as the device-selection driver starts it (on the
  // simulated device "None"), serves the whole run: its tags exist only
  // once it is started. Kept on a global of external linkage, so that it is
  // not optimised away; it also keeps the dictionary's module loaded, whose
  // counters libFuzzer must find mapped between inputs.
  if (!userDefaultsKeeper) {
    userDefaultsKeeper = new SDK_DRIVERC;
    userDefaultsKeeper->NewDriver();
    userDefaultsKeeper->SetStartDriverKey(reinterpret_cast<uintptr_t>(userDefaultsKeeper));
    std::strncpy(userDefaultsKeeper->m_szConnection, "VARNU T6100 Scanner on None",
                 sizeof userDefaultsKeeper->m_szConnection - 1);
    userDefaultsKeeper->StartDriver();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!userDefaultsKeeper) LLVMFuzzerInitialize(nullptr, nullptr);
  const std::string text(reinterpret_cast<const char*>(data), size);
  SDK_DRIVERC& driver = *userDefaultsKeeper;
  bool made = false;
  {
    sdk::SAXParserC parser;
    CDefaultTagsHandler handler(&driver, 0);
    handler.SetParser(&parser);
    handler.ParseString(text.c_str());
    made = handler.CreatedFile();
  }
  if (made) driver.RestoreDefaultsIni();
  return 0;
}
