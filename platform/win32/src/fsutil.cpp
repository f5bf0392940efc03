/*
 * Translates between POSIX and Win32 conventions: errno into last-error codes, stat modes and an
 * extended attribute into file attributes, text into caller-supplied buffers. Order matters on
 * failure, because errno has to be read before another system call replaces it. The atomic writer
 * sets the Win32 last error itself, while the whole-file reader leaves its cause in errno, which
 * failWithErrno can translate. The counter behind temporary file names is the only state kept
 * between calls.
 */
#include "fsutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "win32/errors.h"
#include "win32/file.h"
#include "win32/utf.h"

namespace win32 {

// Repeated, leading and trailing separators add no part: "/a//b/" split at '/' gives "a" and "b".
// After the last part start becomes path.size() + 1, which ends the loop.
std::vector<std::string> splitNames(std::string_view path, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t sep = path.find(separator, start);
    if (sep == std::string_view::npos) sep = path.size();
    if (sep > start) parts.emplace_back(path.substr(start, sep - start));
    start = sep + 1;
  }
  return parts;
}

bool isReadOnlyMode(unsigned mode) { return (mode & 0222) == 0; }

namespace {
constexpr char kHiddenName[] = "user.win32.hidden";
}

// Presence alone counts, not the value: a size of 0 asks only for the value's length. A failed
// query, such as one on a missing file, reads as not hidden.
bool isHiddenFile(const std::string& hostName) {
  return getxattr(hostName.c_str(), kHiddenName, nullptr, 0) >= 0;
}

bool setHiddenFile(const std::string& hostName, bool hidden) {
  if (hidden) return setxattr(hostName.c_str(), kHiddenName, "1", 1, 0) == 0;
  if (removexattr(hostName.c_str(), kHiddenName) == 0) return true;
  // With no attribute stored, or none supported, the file is already not hidden, so clearing
  // counts as done.
  return errno == ENODATA || errno == ENOTSUP;
}

// A directory reports neither read-only nor hidden. FILE_ATTRIBUTE_NORMAL appears only when no
// other bit is set.
uint32_t attributesOf(const std::string& hostName, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  uint32_t attributes = isReadOnlyMode(st.st_mode) ? FILE_ATTRIBUTE_READONLY : 0;
  if (S_ISREG(st.st_mode) && isHiddenFile(hostName)) attributes |= FILE_ATTRIBUTE_HIDDEN;
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

DWORD errorFromErrno(int err, const std::string& hostName) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: {
      if (!hostName.empty()) {
        size_t slash = hostName.find_last_of('/');
        // For "/a/b/c" the folder checked is "/a/b". "/c" and a bare "c" skip the check, since
        // their folder is the root or the current one.
        if (slash != std::string::npos && slash > 0) {
          struct stat st;
          std::string parent = hostName.substr(0, slash);
          if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
        }
      }
      return ERROR_FILE_NOT_FOUND;
    }
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    default: return ERROR_GEN_FAILURE;
  }
}

BOOL failWithErrno(const std::string& hostName) {
  SetLastError(errorFromErrno(errno, hostName));
  return FALSE;
}

BOOL failWith(DWORD error) {
  SetLastError(error);
  return FALSE;
}

bool makeFolders(const std::string& folder) {
  if (folder.empty()) return false;
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Creates each prefix in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 keeps a leading
  // slash from producing an empty name.
  for (size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos != folder.size() && folder[pos] != '/') continue;
    std::string part = folder.substr(0, pos);
    // EEXIST is accepted because upper folders usually exist and another process may create one
    // meanwhile. The final stat rejects a plain file of that name.
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

UINT copyOut(std::string_view text, LPSTR buffer, UINT size) {
  // "abc" needs a size of 4 and then returns 3; a size of 3 returns 4. A result below size
  // therefore means the text was copied.
  if (!buffer || text.size() + 1 > size) return static_cast<UINT>(text.size() + 1);
  memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = 0;
  return static_cast<UINT>(text.size());
}

// Lengths count UTF-16 units, so a character stored as a surrogate pair takes two.
UINT copyOut(std::string_view text, LPWSTR buffer, UINT size) {
  std::u16string wide = toUtf16(text);
  if (!buffer || wide.size() + 1 > size) return static_cast<UINT>(wide.size() + 1);
  std::copy(wide.begin(), wide.end(), buffer);
  buffer[wide.size()] = 0;
  return static_cast<UINT>(wide.size());
}

bool readWholeFile(const std::string& name, std::string& bytes) {
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes.clear();
  char chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may overwrite errno, so the read error is kept across it.
      int saved = errno;
      close(fd);
      errno = saved;
      return false;
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

bool writeFileAtomically(const std::string& name, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  mode_t mode = 0666;
  struct stat st;
  bool existed = stat(name.c_str(), &st) == 0;
  if (existed) mode = st.st_mode & 07777;
  // The process id separates processes and the counter separates calls within one, as in
  // "a.ini.~42-0". Staying in the same folder keeps the rename within one file system.
  std::string temp = name + ".~" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? mode | 0200 : 0666);
  if (fd < 0) {
    SetLastError(errorFromErrno(errno, temp));
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(errorFromErrno(errno));
      close(fd);
      unlink(temp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so this check must come before the
  // rename replaces the old file.
  if (close(fd) != 0) {
    SetLastError(errorFromErrno(errno));
    unlink(temp.c_str());
    return false;
  }
  // The umask may have trimmed the mode given to open, and 0200 was added to it, so the exact old
  // bits are restored here.
  if (existed) chmod(temp.c_str(), mode);
  if (rename(temp.c_str(), name.c_str()) != 0) {
    SetLastError(errorFromErrno(errno, name));
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace win32
