// Scanners of this computer as the registry lists them, written through the
// registry stand-in into the running test's own folder root.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "win32/errors.h"
#include "win32/registry.h"

namespace rmtfixture {

inline const std::string kUsbService = "SYSTEM\\ControlSet001\\Services\\usbscan\\Enum";
inline const std::string kScsiService = "SYSTEM\\ControlSet001\\Services\\scsiscan\\Enum";
inline const std::string kImageClass =
    "SYSTEM\\ControlSet001\\Control\\Class\\{72C05133-9B03-4C07-9D4D-F6CBED674BDA}";

inline HKEY Create(const std::string& path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            static_cast<LONG>(ERROR_SUCCESS))
      << path;
  return key;
}

inline void SetText(const std::string& path, const std::string& name, const std::string& value) {
  HKEY key = Create(path);
  EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1)),
            static_cast<LONG>(ERROR_SUCCESS));
  RegCloseKey(key);
}

inline void SetNumber(const std::string& path, const std::string& name, DWORD value) {
  HKEY key = Create(path);
  RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

// A service key's devices: "Count" and the instance paths as "0", "1", ...
inline void Service(const std::string& service, const std::vector<std::string>& instancePaths) {
  SetNumber(service, "Count", static_cast<DWORD>(instancePaths.size()));
  for (size_t n = 0; n < instancePaths.size(); ++n) SetText(service, std::to_string(n), instancePaths[n]);
}

// A subkey of the still-image class; an empty friendly name is left out, a
// null driver file names none, and without device data there is no
// "DeviceData" subkey.
inline void ImageDevice(const std::string& subkey, const std::string& matching, const std::string& friendly,
                        const char* driverFile, bool deviceData = true) {
  const std::string key = kImageClass + "\\" + subkey;
  SetText(key, "MatchingDeviceId", matching);
  if (!friendly.empty()) SetText(key, "FriendlyName", friendly);
  if (deviceData) RegCloseKey(Create(key + "\\DeviceData"));
  if (deviceData && driverFile) SetText(key + "\\DeviceData", "QorbDriverName", driverFile);
}

// A SCSI device: its instance key names its class subkey, which holds its
// friendly name and perhaps its driver file.
inline void ScsiDevice(const std::string& instancePath, const std::string& classPath, const std::string& friendly,
                       const char* driverFile) {
  SetText("SYSTEM\\ControlSet001\\Enum\\" + instancePath, "Driver", classPath);
  const std::string deviceClass = "SYSTEM\\ControlSet001\\Control\\Class\\" + classPath;
  SetText(deviceClass, "FriendlyName", friendly);
  if (driverFile) SetText(deviceClass + "\\DeviceData", "QorbDriverName", driverFile);
}

}  // namespace rmtfixture
