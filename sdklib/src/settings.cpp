// The settings chain over the user, common and Windows-folder "setscan.ini",
// and the kit's small utilities.
#include "sdklib/settings.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>

#include "qorb/vyx.h"
#include "sdklib/channelkey.h"
#include "win32/errors.h"
#include "win32/folders.h"
#include "win32/handle.h"
#include "win32/module.h"
#include "win32/path.h"
#include "win32/profile.h"

namespace {

// Used in two ways: joined into the user and common paths, and passed bare as the last file asked,
// which the profile functions look up in the Windows folder.
constexpr const char* kSettingsName = "setscan.ini";
constexpr const char* kSettingsFolder = "QORB Drivers";
constexpr const char* kAbsentText = "ERR5435454142677";
// Two different defaults let SDKGetSettingInt tell a missing key from a stored number that happens
// to equal one of them.
constexpr int32_t kProbeA = 203;
constexpr int32_t kProbeB = 175;

// Appends name to path with one backslash between them, bounded by size.
bool PathJoin(char* path, size_t size, const char* name) {
  // The joined text is built aside first, so when it does not fit path keeps its old content and
  // false comes back. A path ending in either slash gets no second separator.
  std::string joined = path;
  if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') joined += '\\';
  joined += name;
  if (joined.size() + 1 > size) return false;
  std::memcpy(path, joined.c_str(), joined.size() + 1);
  return true;
}

void WindowsHome(char* path, size_t size, bool pretty) {
  path[0] = 0;
  GetWindowsDirectoryA(path, static_cast<UINT>(size));
  // Prettying comes before the join because PathMakePrettyA changes only an all-uppercase path,
  // and the lowercase "vyxhome" would stop it.
  if (pretty) PathMakePrettyA(path);
  PathJoin(path, size, "vyxhome");
}

// <special folder or Windows folder\vyxhome>\QORB Drivers\setscan.ini; the
// folder is created when missing.
void BuildSettingsPath(char* path, size_t size, int csidl, bool pretty) {
  path[0] = 0;
  // SHGetFolderPathA takes no size and expects room for MAX_PATH characters, so path must hold at
  // least 260, as the cache's fields do.
  if (SHGetFolderPathA(nullptr, csidl, nullptr, 0, path) != S_OK || !path[0]) WindowsHome(path, size, pretty);
  PathJoin(path, size, kSettingsFolder);
  // The result is not looked at, since the call also fails when the folder is already there.
  CreateDirectoryA(path, nullptr);
  PathJoin(path, size, kSettingsName);
}

// An empty first character marks a field as not yet filled.
struct Cache {
  char user[260] = {};
  char common[260] = {};
  char channel[260] = {};
};
// The paths are filled once, under the lock, and never written again (the
// reset is for tests): a second thread asking meanwhile waits for the whole
// path instead of reading half of it.
Cache cache;
std::recursive_mutex cacheLock;

}  // namespace

// The pointer leads into the static cache and stays valid after the lock is released; the caller
// must neither free it nor write through it.
const char* SDKGetSettingsFile() {
  std::lock_guard<std::recursive_mutex> held(cacheLock);
  if (!cache.user[0]) BuildSettingsPath(cache.user, sizeof cache.user, CSIDL_APPDATA, false);
  return cache.user;
}

const char* SDKGetCommonSettingsFile() {
  std::lock_guard<std::recursive_mutex> held(cacheLock);
  if (!cache.common[0]) BuildSettingsPath(cache.common, sizeof cache.common, CSIDL_COMMON_APPDATA, true);
  return cache.common;
}

void SDKResetSettingsCache() {
  std::lock_guard<std::recursive_mutex> held(cacheLock);
  cache = Cache{};
}

// A key counts as missing in a file only when both probes come back as their own defaults. A
// stored 203 equals the first probe, but the second read also gives 203, not 175, so 203 is
// returned. The caller's fallback is used only in the last read, after the user and common files
// had no such key.
int32_t SDKGetSettingInt(const char* section, const char* key, int32_t fallback) {
  for (const char* file : {SDKGetSettingsFile(), SDKGetCommonSettingsFile()}) {
    const int32_t first = static_cast<int32_t>(GetPrivateProfileIntA(section, key, kProbeA, file));
    if (first != kProbeA) return first;
    const int32_t second = static_cast<int32_t>(GetPrivateProfileIntA(section, key, kProbeB, file));
    if (second != kProbeB) return second;
  }
  return static_cast<int32_t>(GetPrivateProfileIntA(section, key, fallback, kSettingsName));
}

uint32_t SDKGetSettingString(const char* section, const char* key, const char* fallback, char* buffer,
                             uint32_t size) {
  for (const char* file : {SDKGetSettingsFile(), SDKGetCommonSettingsFile()}) {
    const uint32_t got = GetPrivateProfileStringA(section, key, kAbsentText, buffer, size, file);
    // A key that is present but empty differs from the absent text, so it ends the search with an
    // empty buffer and 0; a lower file cannot fill it in.
    if (strcasecmp(buffer, kAbsentText) != 0) return got;
  }
  return GetPrivateProfileStringA(section, key, fallback, buffer, size, kSettingsName);
}

// The first file with a non-empty section supplies the whole of it; keys are not merged across
// files. A missing and an empty section both give 0 and lead on to the next file.
uint32_t SDKGetSettingSection(const char* section, char* buffer, uint32_t size) {
  for (const char* file : {SDKGetSettingsFile(), SDKGetCommonSettingsFile()}) {
    const uint32_t got = GetPrivateProfileSectionA(section, buffer, size, file);
    if (got > 0) return got;
  }
  return GetPrivateProfileSectionA(section, buffer, size, kSettingsName);
}

// Writes go to the user's file, the first one the readers ask, so a written value overrides the
// common one. A null text removes the key, which brings the lower files' value back into view.
bool SDKWriteSettingString(const char* section, const char* key, const char* text) {
  return WritePrivateProfileStringA(section, key, text, SDKGetSettingsFile()) != 0;
}

void SDKGetModuleBaseName(char* buffer, int32_t size) {
  char path[260] = {};
  HMODULE self = win32::moduleFromAddress(reinterpret_cast<const void*>(&SDKGetModuleBaseName));
  const DWORD length = GetModuleFileNameA(self, path, sizeof path);
  // The loader reports a path cut to the buffer by returning the full size, so that length is
  // refused along with 0. This happens before buffer is looked at, so even a call with a null
  // buffer can throw.
  if (length == 0 || length >= sizeof path) throw VYX_ERR_SOFTWARE;
  size_t start = length;
  size_t end = length;
  while (start > 0 && path[start - 1] != '\\' && path[start - 1] != ':' && path[start - 1] != '/') {
    --start;
    // Walking backwards, end moves to each dot met, so the leftmost dot of the file name wins:
    // "C:\x\scan.a.ds" gives "scan".
    if (path[start] == '.') end = start;
  }
  if (!buffer || size <= 0) return;
  const size_t count = end - start;
  if (count + 1 > static_cast<size_t>(size)) {
    // A name that does not fit leaves an empty, zeroed buffer, not a shortened name.
    std::memset(buffer, 0, static_cast<size_t>(size));
    return;
  }
  std::memcpy(buffer, path + start, count);
  buffer[count] = 0;
}

// Seven capital letters and a terminator come from the module's base name. Uppercasing first makes
// the result independent of the name's case, and a null name counts as empty.
void SDKDeriveChannelName(const char* baseName, char out[8]) {
  std::string name = baseName ? baseName : "";
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (int i = 0; i < 7; ++i) {
    int8_t b = SDKChannelKey[i];
    for (size_t k = 0; k < name.size(); ++k) {
      const int32_t c = static_cast<int8_t>(name[k]);
      // The character is repeated in the next byte so that shifting by i up to 6 still leaves its
      // bits in the low byte. For 'A' at k = 0 this is 6 * 16705 = 100230, whose low byte is 0x86
      // at i = 0 and 0xC3 at i = 1.
      const int32_t mixed = (static_cast<int32_t>(k) + 6) * (c ^ (c << 8));
      b = static_cast<int8_t>(b ^ static_cast<int8_t>(mixed >> i));
    }
    // Adding 256 keeps the remainder positive for a negative b: -1 gives 255 % 26 = 21, the letter
    // 'V'.
    out[i] = static_cast<char>('A' + (b + 256) % 26);
  }
  out[7] = 0;
}

void SDKGetChannelName(char* buffer, int32_t size) {
  // A buffer that already holds a name is left as it is, so the caller must set its first
  // character before the call.
  if (!buffer || size <= 0 || buffer[0]) return;
  {
    std::lock_guard<std::recursive_mutex> held(cacheLock);
    if (cache.channel[0]) {
      SDKCopyString(buffer, cache.channel, size);
      return;
    }
  }
  // The module's name is asked of the loader without the lock: the loader
  // unloads a module under its own lock, and the module's log then takes
  // locks (the log's set-up) that are held while this one is taken.
  char base[260] = {};
  SDKGetModuleBaseName(base, sizeof base);
  char name[8];
  SDKDeriveChannelName(base, name);
  std::lock_guard<std::recursive_mutex> held(cacheLock);
  // Another thread may have filled the name while the lock was free; the first one stored stays,
  // and both callers copy from the cache.
  if (!cache.channel[0]) std::memcpy(cache.channel, name, sizeof name);
  SDKCopyString(buffer, cache.channel, size);
}

// Folders that match the pattern are visited as well as files. The path given to visit lives on
// this function's stack, so visit must copy it to keep it.
void SDKForEachFile(const char* folder, const char* pattern,
                    const std::function<int32_t(const char*, const WIN32_FIND_DATAA&)>& visit) {
  char search[1024];
  std::snprintf(search, sizeof search, "%s\\%s", folder, pattern);
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(search, &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    // This drops "." and ".." along with other names that begin with a dot; continue still runs
    // FindNextFileA in the loop's condition.
    if (data.cFileName[0] == '.') continue;
    char path[1024];
    std::snprintf(path, sizeof path, "%s\\%s", folder, data.cFileName);
    // A negative result ends the walk early, and the find handle is still closed below.
    if (visit(path, data) < 0) break;
  } while (FindNextFileA(find, &data));
  FindClose(find);
}

// The four buffers are handed out in turn, so a text stays intact until the same thread's fourth
// later call. The buffer comes back with its old content.
char* SDKNextTextBuffer() {
  // Per thread: the scan thread and the application's thread both format
  // texts into these buffers.
  thread_local char buffers[4][1024];
  thread_local unsigned index = 0;
  index = (index + 1) % 4;
  return buffers[index];
}

// A text too long is cut to size - 1 characters and still terminated: with size 4, "ABCDE" becomes
// "ABC". A null text is copied as an empty one.
char* SDKCopyString(char* buffer, const char* text, int32_t size) {
  if (!buffer || size <= 0) return buffer;
  if (!text) text = "";
  const size_t length = std::strlen(text);
  if (length + 1 <= static_cast<size_t>(size)) {
    std::memcpy(buffer, text, length + 1);
  } else {
    std::memcpy(buffer, text, static_cast<size_t>(size) - 1);
    buffer[size - 1] = 0;
  }
  return buffer;
}

bool SDKIsWow64() {
  using IsWow64Proc = BOOL (*)(HANDLE, BOOL*);
  HMODULE kernel = GetModuleHandleA("kernel32");
  // Looking the function up at run time lets the module load where kernel32 does not export it;
  // the answer is then false.
  auto query = kernel ? reinterpret_cast<IsWow64Proc>(GetProcAddress(kernel, "IsWow64Process")) : nullptr;
  if (!query) return false;
  BOOL wow64 = FALSE;
  if (!query(GetCurrentProcess(), &wow64)) return false;
  return wow64 != 0;
}

// Maps 0..255 on both axes into the box with y pointing up: x = 0 lands on 2 and x = 255 on width
// - 3, while y = 255 lands on 2 and y = 0 on height - 3. Multiplying before dividing keeps the
// precision.
SDKPointC SDKMapCurvePoint(int32_t x, int32_t y, int32_t width, int32_t height) {
  return {x * (width - 5) / 255 + 2, (255 - y) * (height - 5) / 255 + 2};
}
