// Fuzzes the internet stand-in's cache entries, loaded by name as the format
// libraries load it: any bytes as the cache's file of a URL, opened offline
// and read in pieces the input chooses, with moves from the start, the
// current position and the end. An entry whose first line is not its URL is
// no entry; one that is gives exactly the bytes behind that line.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzzfiles.h"
#include "win32/file.h"
#include "win32/module.h"
#include "wininet/wininet.h"

namespace {

const char kUrl[] = "http://127.0.0.1:9/cached/document.tif";
const char16_t kWideUrl[] = u"http://127.0.0.1:9/cached/document.tif";

struct Inet {
  InternetOpenWFn open = nullptr;
  InternetOpenUrlWFn openUrl = nullptr;
  InternetReadFileFn read = nullptr;
  InternetSetFilePointerFn setPointer = nullptr;
  InternetCloseHandleFn close = nullptr;
  HINTERNET offline = nullptr;
};
Inet gInet;
std::string gEntry;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("VYX_MODULE_DIR", VYX_FUZZ_MODULE_DIR, 0);
  const std::string root = fuzzfiles::scratchFolder("inetcache-fuzz");
  setenv("VYX_ROOT", root.c_str(), 1);
  HMODULE lib = LoadLibraryA("WININET");
  if (!lib) std::abort();
  gInet.open = reinterpret_cast<InternetOpenWFn>(GetProcAddress(lib, "InternetOpenW"));
  gInet.openUrl = reinterpret_cast<InternetOpenUrlWFn>(GetProcAddress(lib, "InternetOpenUrlW"));
  gInet.read = reinterpret_cast<InternetReadFileFn>(GetProcAddress(lib, "InternetReadFile"));
  gInet.setPointer = reinterpret_cast<InternetSetFilePointerFn>(GetProcAddress(lib, "InternetSetFilePointer"));
  gInet.close = reinterpret_cast<InternetCloseHandleFn>(GetProcAddress(lib, "InternetCloseHandle"));
  if (!gInet.open || !gInet.openUrl || !gInet.read || !gInet.setPointer || !gInet.close) std::abort();
  gInet.offline = gInet.open(u"VyxFile", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_OFFLINE);
  if (!gInet.offline) std::abort();
  // The entry's file: the cache folder in the temporary folder, the entry
  // named after the URL's FNV-1a hash, as the library names its entries.
  char temp[1024] = {};
  GetTempPathA(sizeof temp, temp);
  const std::string folder = std::string(temp) + "Temporary Internet Files";
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : std::string(kUrl)) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char name[32];
  std::snprintf(name, sizeof name, "/%016llx", static_cast<unsigned long long>(hash));
  gEntry = folder + name;
  return 0;
}

// Byte 0: the read size; the rest: the entry's file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (!gInet.offline) LLVMFuzzerInitialize(nullptr, nullptr);
  const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzzfiles::writeFile(gEntry, file);
  const std::string head = std::string(kUrl) + "\n";
  const bool entry = file.compare(0, head.size(), head) == 0;
  HINTERNET url = gInet.openUrl(gInet.offline, kWideUrl, nullptr, 0, 0, 0);
  if ((url != nullptr) != entry) std::abort();
  if (!url) return 0;
  const std::string body = file.substr(head.size());
  const DWORD piece = 1 + data[0];
  std::string got;
  for (;;) {
    char buffer[256 + 8];
    DWORD n = 0;
    if (!gInet.read(url, buffer, piece, &n) || n > piece) std::abort();
    if (n == 0) break;
    got.append(buffer, n);
  }
  if (got != body) std::abort();
  // Moves, and a read after each.
  const struct {
    LONG distance;
    DWORD method;
  } moves[] = {{static_cast<LONG>(data[0]), FILE_BEGIN}, {-3, FILE_CURRENT}, {-static_cast<LONG>(data[0]), FILE_END}};
  for (const auto& m : moves) {
    const DWORD at = gInet.setPointer(url, m.distance, nullptr, m.method, 0);
    if (at == INVALID_SET_FILE_POINTER) continue;
    char c = 0;
    DWORD n = 0;
    if (!gInet.read(url, &c, 1, &n)) std::abort();
    if (n != (at < body.size() ? 1u : 0u) || (n && c != body[at])) std::abort();
  }
  gInet.close(url);
  return 0;
}
