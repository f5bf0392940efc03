// Files and folders for the modules: reading a file by a wide name, deleting
// one, creating a folder, and finding an entry of a folder. Names may use
// either separator; a backslash is taken as '/'.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "runtime.h"
#include "win32/utf.h"

namespace qorb {
namespace {

// Reads files through integer handles, and deletes files, creates folders and looks up folder
// entries directly by name. Opening stores a descriptor in a map guarded by one lock; reading and
// closing find it there by handle, while the calls that take a name leave the map alone. Names go
// through localPath before they reach the system.
std::mutex g_filesLock;
std::map<int32_t, int> g_files;  // handle -> descriptor
int32_t g_lastFile = 0;

std::string localPath(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::string localPath(const char16_t* name) { return localPath(win32::toUtf8(std::u16string(name))); }

int fileOf(int32_t handle) {
  std::lock_guard<std::mutex> guard(g_filesLock);
  auto it = g_files.find(handle);
  return it == g_files.end() ? -1 : it->second;
}

// DOS date and time of a modification time.
void dosTime(time_t t, uint16_t& date, uint16_t& time) {
  struct tm parts {};
  localtime_r(&t, &parts);
  // The year has seven bits counted from 1980, so earlier years become 0 and years after 2107
  // become 127.
  const int year = std::clamp(parts.tm_year + 1900 - 1980, 0, 127);
  // 15 March 2024 gives 44 << 9 | 3 << 5 | 15 = 22639.
  date = static_cast<uint16_t>((year << 9) | ((parts.tm_mon + 1) << 5) | parts.tm_mday);
  // Seconds have five bits and are kept in steps of two: 13:45:31 is stored as 13:45:30.
  time = static_cast<uint16_t>((parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec / 2));
}

}  // namespace
}  // namespace qorb

using namespace qorb;

VYX_EXPORT int32_t VyxdFileOpenW(const char16_t* name, intptr_t, intptr_t, intptr_t, intptr_t) {
  if (!name || !*name) return VYX_ERR_PARAM;
  const int fd = ::open(localPath(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return VYX_ERR_OPEN;
  struct stat info {};
  // A folder can also be opened read-only, so the type is checked on the descriptor itself.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return VYX_ERR_OPEN;
  }
  // Choosing the handle and storing it share one lock, or two threads could get the same number.
  std::lock_guard<std::mutex> guard(g_filesLock);
  const int32_t handle = nextId(g_lastFile, g_files);
  g_files[handle] = fd;
  return handle;
}

VYX_EXPORT int32_t VyxdFileRead(int32_t handle, void* buffer, int32_t count) {
  const int fd = fileOf(handle);
  if (fd < 0) return VYX_ERR_BADHANDLE;
  if (count < 0 || (count > 0 && !buffer)) return VYX_ERR_PARAM;
  int32_t done = 0;
  // One read may return less than asked. With 60 bytes left and 100 wanted, the loop gets 60, then
  // 0 at the end, and returns 60.
  while (done < count) {
    const ssize_t n = ::read(fd, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return VYX_ERR_READ;
    if (n == 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

VYX_EXPORT int32_t VyxdFileClose(int32_t handle) {
  int fd;
  {
    // The entry leaves the map before the descriptor is closed, so a second close of the handle
    // fails here instead of closing a descriptor number the system has reused.
    std::lock_guard<std::mutex> guard(g_filesLock);
    auto it = g_files.find(handle);
    if (it == g_files.end()) return VYX_ERR_BADHANDLE;
    fd = it->second;
    g_files.erase(it);
  }
  return ::close(fd) == 0 ? 0 : VYX_ERR_CLOSE;
}

VYX_EXPORT int32_t VyxdFileDeleteW(const char16_t* name, intptr_t) {
  if (!name || !*name) return VYX_ERR_PARAM;
  if (::unlink(localPath(name).c_str()) == 0) return 0;
  return errno == ENOENT ? VYX_ERR_NOTFOUND : VYX_ERR_DELETE;
}

VYX_EXPORT int32_t VyxdCreateDirectory(const char* path, intptr_t) {
  if (!path || !*path) return VYX_ERR_PARAM;
  // Only the last part is created; a missing parent or an existing folder gives VYX_ERR_CREATE.
  return ::mkdir(localPath(path).c_str(), 0777) == 0 ? 0 : VYX_ERR_CREATE;
}

// The first entry of the folder part of path whose name matches the last
// part (wildcards * and ?, case ignored). Files always match; folders only
// when mask has VYX_ATTR_DIRECTORY. Entries are taken in name order.
VYX_EXPORT int32_t VyxdFindFirst(const char* path, uint32_t mask, VyxFindRecord* record) {
  if (!path || !*path || !record) return VYX_ERR_PARAM;
  std::memset(record, 0, sizeof *record);
  std::string full = localPath(path);
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  const size_t slash = full.rfind('/');
  // "a\b\*.txt" splits into "a/b" and "*.txt", "/x" into "/" and "x", and plain "x" is sought in
  // ".".
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : full.substr(0, slash));
  const std::string pattern = slash == std::string::npos ? full : full.substr(slash + 1);
  // Only a path made solely of separators gets here.
  if (pattern.empty()) return VYX_ERR_NOTFOUND;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return VYX_ERR_NOTFOUND;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The dot in "*.*" is literal, so a name without a dot doesn't match.
    if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    struct stat info {};
    // Skips an entry that vanished after the listing or a link whose target is missing.
    if (::stat((folder + "/" + name).c_str(), &info) != 0) continue;
    const bool isDir = S_ISDIR(info.st_mode);
    if (isDir && !(mask & VYX_ATTR_DIRECTORY)) continue;
    record->attributes = isDir ? VYX_ATTR_DIRECTORY : VYX_ATTR_ARCHIVE;
    if (::access((folder + "/" + name).c_str(), W_OK) != 0) record->attributes |= VYX_ATTR_READONLY;
    // Sizes beyond 32 bits are reported as UINT32_MAX instead of wrapping.
    record->size = isDir ? 0 : static_cast<uint32_t>(std::min<off_t>(info.st_size, UINT32_MAX));
    dosTime(info.st_mtime, record->date, record->time);
    copyText(record->name, sizeof record->name, name.c_str());
    return 0;
  }
  return VYX_ERR_NOTFOUND;
}

// Nothing to release: VyxdFindFirst closes the folder before it returns.
VYX_EXPORT int32_t VyxdFindEnd(VyxFindRecord* record) { return record ? 0 : VYX_ERR_PARAM; }
