// Fuzzes the INI reader of the Win32 layer: any bytes as a profile file,
// read as the callers read it: the section names, each section's keys and
// entries, each value as text and as a number, into buffers of the size the
// input chooses. Every answer stays within its buffer and every list ends in
// its zeros.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "win32/profile.h"

namespace {

const std::string& FilePath() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/ini_fuzz." + std::to_string(getpid()) + ".ini";
  }();
  return path;
}

// A list answer: within the buffer, ended by a zero.
void checkList(const std::vector<char>& buffer, DWORD n) {
  if (n >= buffer.size() || buffer[n] != 0) std::abort();
}

// The entries of a zero-separated list.
std::vector<std::string> entries(const std::vector<char>& buffer, DWORD n) {
  std::vector<std::string> out;
  for (size_t at = 0; at < n && buffer[at];) {
    out.emplace_back(&buffer[at]);
    at += out.back().size() + 1;
  }
  return out;
}

}  // namespace

// Byte 0: the buffer size; the rest: the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string& path = FilePath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  const DWORD room = 3 + data[0] * 4;
  std::vector<char> names(room + 8, '\x55'), keys(room + 8, '\x55'), value(room + 8, '\x55');
  const DWORD n = GetPrivateProfileSectionNamesA(names.data(), room, path.c_str());
  if (n > room) std::abort();
  if (names[room] != '\x55') std::abort();  // nothing written past the buffer
  names.resize(room);
  checkList(names, n);
  for (const std::string& section : entries(names, n)) {
    std::vector<char> list(room + 8, '\x55');
    const DWORD k = GetPrivateProfileStringA(section.c_str(), nullptr, "", list.data(), room, path.c_str());
    if (k > room || list[room] != '\x55') std::abort();
    list.resize(room);
    checkList(list, k);
    for (const std::string& key : entries(list, k)) {
      std::fill(value.begin(), value.end(), '\x55');
      const DWORD v = GetPrivateProfileStringA(section.c_str(), key.c_str(), "fallback", value.data(), room, path.c_str());
      if (v >= room || value[v] != 0 || value[room] != '\x55') std::abort();
      (void)GetPrivateProfileIntA(section.c_str(), key.c_str(), -7, path.c_str());
    }
    std::fill(value.begin(), value.end(), '\x55');
    const DWORD s = GetPrivateProfileSectionA(section.c_str(), value.data(), room, path.c_str());
    if (s > room || value[room] != '\x55') std::abort();
  }
  std::remove(path.c_str());
  return 0;
}
