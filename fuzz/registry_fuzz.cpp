// Fuzzes the registry kept in a file: any bytes as the current user's hive,
// read as the callers read it: every key walked, every value enumerated and
// queried into a buffer of the size the input chooses; each answer stays in
// its buffer. A value set then is saved and read back whole, and every value
// read before reads the same after the hive was written out and read again.
#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fuzzfiles.h"
#include "win32/errors.h"
#include "win32/registry.h"

namespace {

std::string gHive;

// Every value of a key and its subkeys, by path and name: type and data.
using Values = std::map<std::string, std::pair<DWORD, std::string>>;

void walk(HKEY key, const std::string& path, DWORD room, int depth, Values& out) {
  for (DWORD i = 0;; ++i) {
    std::vector<char> name(room + 8, '\x55');
    DWORD nameSize = room;
    DWORD type = 0;
    std::vector<BYTE> data(room + 8, 0x55);
    DWORD dataSize = room;
    const LONG r = RegEnumValueA(key, i, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (name[room] != '\x55' || data[room] != 0x55) std::abort();  // nothing past the buffers
    if (r == ERROR_MORE_DATA) continue;
    if (r != ERROR_SUCCESS) break;
    if (nameSize >= room || dataSize > room) std::abort();
    // The same value by its name.
    DWORD queried = room;
    std::vector<BYTE> again(room + 8, 0x55);
    if (RegQueryValueExA(key, name.data(), nullptr, nullptr, again.data(), &queried) == ERROR_SUCCESS &&
        (queried > room || again[room] != 0x55))
      std::abort();
    out[path + "|" + std::string(name.data(), nameSize)] = {type, std::string(data.begin(), data.begin() + dataSize)};
  }
  if (depth > 8) return;
  for (DWORD i = 0;; ++i) {
    std::vector<char> name(room + 8, '\x55');
    DWORD nameSize = room;
    const LONG r = RegEnumKeyExA(key, i, name.data(), &nameSize, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS || (r != ERROR_SUCCESS && r != ERROR_MORE_DATA)) break;
    if (name[room] != '\x55') std::abort();
    if (r != ERROR_SUCCESS) continue;
    HKEY sub = nullptr;
    if (RegOpenKeyExA(key, name.data(), 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    walk(sub, path + "\\" + name.data(), room, depth + 1, out);
    RegCloseKey(sub);
  }
}

Values everything(DWORD room) {
  Values v;
  walk(HKEY_CURRENT_USER, "", room, 0, v);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string root = fuzzfiles::scratchFolder("registry-fuzz");
  std::filesystem::create_directories(root + "/registry");
  setenv("VYX_ROOT", root.c_str(), 1);
  gHive = root + "/registry/HKEY_CURRENT_USER.reg";
  return 0;
}

// Byte 0: the buffers' size; the rest: the hive file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (gHive.empty()) LLVMFuzzerInitialize(nullptr, nullptr);
  // A file of its own each time, so that the registry sees a new hive.
  const std::string part = gHive + ".part";
  fuzzfiles::writeFile(part, data + 1, size - 1);
  std::rename(part.c_str(), gHive.c_str());
  const DWORD room = 1 + data[0] * 8;
  const Values before = everything(room);
  // A value set under a key of its own: written out whole, read back whole.
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Fuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    const BYTE value[] = {'a', '\n', '%', '"', ']', 0, 0xFF};
    if (RegSetValueExA(key, "n=\"[]%", 0, REG_BINARY, value, sizeof value) == ERROR_SUCCESS) {
      BYTE back[16] = {};
      DWORD n = sizeof back, type = 0;
      if (RegQueryValueExA(key, "n=\"[]%", nullptr, &type, back, &n) != ERROR_SUCCESS || type != REG_BINARY ||
          n != sizeof value || std::memcmp(back, value, n) != 0)
        std::abort();
    }
    RegCloseKey(key);
  }
  // What was read before the write reads the same from the file written.
  const Values after = everything(0x4000);
  for (const auto& [where, value] : before) {
    if (strncasecmp(where.c_str(), "\\Fuzz|", 6) == 0 || strncasecmp(where.c_str(), "\\Fuzz\\", 6) == 0) continue;
    auto it = after.find(where);
    if (it == after.end() || it->second != value) std::abort();
  }
  return 0;
}
