// The gamma table reader of the gamma curve graph, fed any file: a load
// either writes 256 levels of 0 to 255 into the curve or answers -4546 and
// leaves the curve as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gammadriver.h"
#include "win32/path.h"

SDKDriverBaseC* CreateDriverObject() { return new SDKGammaDriverC; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SDKGammaDriverC* driver = [] {
    const std::string root = std::filesystem::temp_directory_path() / ("gammafile_fuzz." + std::to_string(getpid()));
    setenv("VYX_ROOT", root.c_str(), 1);
    return new SDKGammaDriverC;
  }();
  static std::string path = [] {
    char buffer[1024];
    driver->Curve()->GetGammaFilePath(buffer, sizeof buffer, SDK_GAMMA_GRAY, "Fuzz");
    return win32::hostPath(buffer);
  }();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  for (int32_t i = 0; i < 256; ++i) driver->curves[SDK_GAMMA_GRAY].SetLong(i, 77);
  const int32_t rc = driver->Curve()->LoadChannel(SDK_GAMMA_GRAY, "Fuzz");
  if (rc != 0 && rc != -4546) __builtin_trap();
  for (int32_t i = 0; i < 256; ++i) {
    const int32_t v = driver->curves[SDK_GAMMA_GRAY].GetLong(i);
    if (rc != 0 && v != 77) __builtin_trap();
    if (v < 0 || v > 255) __builtin_trap();
  }
  return 0;
}
