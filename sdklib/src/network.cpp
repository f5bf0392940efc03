// The kit's lists of network scanners (sdklib/network.h).
#include "sdklib/network.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "sdklib/settings.h"
#include "win32/file.h"
#include "win32/folders.h"
#include "win32/profile.h"
#include "win32/system.h"

namespace {

// Read with this default, a key that is absent is told from an empty one.
constexpr char kNetworkAbsent[] = "192837465QWF564738291";
constexpr char kNetworkSharedScanners[] = "Shared Scanners";

// Joins a name to a folder with one backslash; false when it does not fit.
bool NetworkJoin(char* buffer, int32_t size, const char* folder, const char* name) {
  const size_t length = std::strlen(folder);
  const char* separator = length && (folder[length - 1] == '\\' || folder[length - 1] == '/') ? "" : "\\";
  const int written = std::snprintf(buffer, static_cast<size_t>(size), "%s%s%s", folder, separator, name);
  if (written < 0 || written >= size) {
    buffer[0] = 0;
    return false;
  }
  return true;
}

bool NetworkIsVistaOrLater() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExA(&version) && version.dwMajorVersion >= 6;
}

bool NetworkIsDottedAddress(const char* host) {
  for (const char* p = host; *p; ++p)
    if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '.') return false;
  return true;
}

}  // namespace

bool SDKGetNetworkSetupFolder(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return false;
  char base[MAX_PATH] = {};
  if (NetworkIsVistaOrLater()) {
    if (SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, base) == S_OK && base[0])
      return NetworkJoin(buffer, size, base, "QORB Drivers\\Network Setup");
    return GetWindowsDirectoryA(base, sizeof base) && NetworkJoin(buffer, size, base, "vyxhome");
  }
  return GetWindowsDirectoryA(base, sizeof base) && NetworkJoin(buffer, size, base, "vyxhome\\shared");
}

bool SDKGetShareListFile(char* buffer, int32_t size) {
  char folder[MAX_PATH];
  return SDKGetNetworkSetupFolder(folder, sizeof folder) && NetworkJoin(buffer, size, folder, "vodorora.ini");
}

int32_t SDKReadSharedScanner(int32_t index, char* text, int32_t size) {
  char file[MAX_PATH], key[32];
  if (!text || size <= 0 || !SDKGetShareListFile(file, sizeof file)) return -1;
  std::snprintf(key, sizeof key, "Share%ld", static_cast<long>(index));
  GetPrivateProfileStringA(kNetworkSharedScanners, key, kNetworkAbsent, text, static_cast<DWORD>(size), file);
  if (std::strcmp(text, kNetworkAbsent) != 0) return 0;
  text[0] = 0;
  return -1;
}

bool SDKWriteSharedScanner(int32_t index, const char* text) {
  char file[MAX_PATH], key[32];
  if (!SDKGetShareListFile(file, sizeof file)) return false;
  std::snprintf(key, sizeof key, "Share%ld", static_cast<long>(index));
  return WritePrivateProfileStringA(kNetworkSharedScanners, key, text ? text : "", file) != 0;
}

int32_t SDKReadNetworkConnection(int32_t index, const char* section, char* connection, char* user) {
  if (!section || !connection || !user) return -1;
  char key[64];
  std::snprintf(key, sizeof key, "Network.Connection/%03ld", static_cast<long>(index));
  SDKGetSettingString(section, key, kNetworkAbsent, connection, SDK_NETWORK_TEXT);
  std::snprintf(key, sizeof key, "Network.UserName/%03ld", static_cast<long>(index));
  SDKGetSettingString(section, key, kNetworkAbsent, user, SDK_NETWORK_TEXT);
  if (std::strcmp(connection, kNetworkAbsent) != 0 && std::strcmp(user, kNetworkAbsent) != 0) return 0;
  connection[0] = user[0] = 0;
  return -1;
}

bool SDKWriteNetworkConfig(int32_t index, const char* section, const char* connection, const char* user) {
  if (!section) return false;
  char key[64];
  std::snprintf(key, sizeof key, "Network.Connection/%03ld", static_cast<long>(index));
  const bool written = SDKWriteSettingString(section, key, connection ? connection : "");
  std::snprintf(key, sizeof key, "Network.UserName/%03ld", static_cast<long>(index));
  return SDKWriteSettingString(section, key, user ? user : "") && written;
}

int32_t SDKFormatNetworkPath(char* out, int32_t size, const char* host, int32_t port, const char* share) {
  if (!out || size <= 0 || !host || !share) return -1;
  out[0] = 0;
  if (!host[0]) return 0;
  int written;
  if (NetworkIsDottedAddress(host)) {
    if (port == 0) return -1;
    written = std::snprintf(out, static_cast<size_t>(size), "%s:%ld\\%s", host, static_cast<long>(port), share);
  } else {
    written = std::snprintf(out, static_cast<size_t>(size), "\\\\%s\\%s", host, share);
  }
  if (written < 0 || written >= size) {
    out[0] = 0;
    return -1;
  }
  return 0;
}

bool SDKCreateDirectory(const char* path) {
  if (!path || !path[0]) return false;
  if (CreateDirectoryA(path, nullptr)) return true;
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
