// Fuzzes the reader of the filter list file "zqfilters.xml": any bytes as the
// file. Every entry of a known type that the reader hands on builds exactly
// one filter or group in the driver's manager, and nothing escapes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "sdklib/driverbase.h"
#include "sdklib/filterlist.h"
#include "win32/com.h"
#include "win32/folders.h"

namespace {

class FuzzDriverC : public SDKDriverBaseC {};

// Builds what the kit builds and counts the entries of a known type.
class CountingHandlerC : public ZQFilterAddHandler {
 public:
  void OnFilter(SDKDriverBaseC* driver, uint32_t type, const ZQParameterMap& parameters) override {
    if (type >= 12 && type <= 23) ++known;
    ZQFilterAddHandler::OnFilter(driver, type, parameters);
  }
  int32_t known = 0;
};

}  // namespace

SDKDriverBaseC* CreateDriverObject() { return new FuzzDriverC; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = win32::tempFolder() + "/filterlist_fuzz_" + std::to_string(getpid()) + ".xml";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  CoInitialize(nullptr);
  {
    FuzzDriverC driver;
    CountingHandlerC handler;
    if (SDKDriverBaseC::ParseFilterFile(&driver, path.c_str(), &handler) != 0) std::abort();
    if (driver.m_FilterManager.GetFilterCount() != handler.known) std::abort();
  }
  CoUninitialize();
  std::remove(path.c_str());
  return 0;
}
