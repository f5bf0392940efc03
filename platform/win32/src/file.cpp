/*
 * Carries out the Win32 file calls on POSIX descriptors and paths. Names are turned into host
 * paths, and an open file becomes a FileObject behind a handle, which the reading, writing and
 * seeking calls look up again. Each FileObject is entered in a process-wide table by device and
 * inode, so that opening, deleting, copying and moving can apply Windows share modes. Failures set
 * the last error, mostly translated from errno. The wide-character entry points convert their text
 * and, for the most part, pass it to the narrow ones.
 */
#include "win32/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "file.h"
#include "fsutil.h"
#include "handles.h"
#include "win32/errors.h"
#include "win32/folders.h"
#include "win32/path.h"
#include "win32/utf.h"
#include "narrow.h"

namespace win32 {
namespace {

// Open files of this process by (device, inode), for the share-mode checks.
struct ShareTable {
  std::mutex lock;
  // A multimap, as one file can be open through several handles at once. The pointers are not
  // owned: the FileObject constructor adds its entry and the destructor removes it.
  std::multimap<std::pair<unsigned long long, unsigned long long>, FileObject*> open;
};

ShareTable& shares() {
  // Allocated once and not destroyed, so that a FileObject that goes away during process exit can
  // still remove its entry.
  static ShareTable* t = new ShareTable;
  return *t;
}

// Folds generic and specific rights into the three flags that the share checks and the data calls
// test. GENERIC_READ | GENERIC_WRITE becomes FILE_READ_DATA | FILE_WRITE_DATA, and GENERIC_ALL
// sets all three. Append access counts as plain write access.
DWORD normaliseAccess(DWORD access) {
  DWORD out = 0;
  if (access & (GENERIC_READ | GENERIC_ALL | GENERIC_EXECUTE | FILE_READ_DATA)) out |= FILE_READ_DATA;
  if (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) out |= FILE_WRITE_DATA;
  if (access & (DELETE | GENERIC_ALL)) out |= DELETE;
  return out;
}

// True when a new open (access, share) agrees with an existing one.
bool compatible(DWORD access, DWORD share, const FileObject& other) {
  // The test runs both ways: the first three lines ask whether the existing open tolerates the new
  // access, the next three whether the new open tolerates the existing access. If a file is open
  // for reading with FILE_SHARE_READ, a second open for writing fails on the second line, and one
  // for reading with share 0 fails on the fourth.
  if ((access & FILE_READ_DATA) && !(other.share & FILE_SHARE_READ)) return false;
  if ((access & FILE_WRITE_DATA) && !(other.share & FILE_SHARE_WRITE)) return false;
  if ((access & DELETE) && !(other.share & FILE_SHARE_DELETE)) return false;
  if ((other.access & FILE_READ_DATA) && !(share & FILE_SHARE_READ)) return false;
  if ((other.access & FILE_WRITE_DATA) && !(share & FILE_SHARE_WRITE)) return false;
  if ((other.access & DELETE) && !(share & FILE_SHARE_DELETE)) return false;
  return true;
}

// Looks up by device and inode rather than by name, so opens through a hard link or another
// spelling of the path meet the same entries. Opens in other processes are not seen.
bool shareAllows(const struct stat& st, DWORD access, DWORD share) {
  ShareTable& t = shares();
  std::lock_guard<std::mutex> guard(t.lock);
  auto range = t.open.equal_range({st.st_dev, st.st_ino});
  for (auto it = range.first; it != range.second; ++it)
    if (!compatible(access, share, *it->second)) return false;
  return true;
}

// The returned shared pointer keeps the object, and with it the descriptor, alive for the whole
// call even if another thread closes the handle. On failure the last error is already set, so
// callers just return FALSE.
std::shared_ptr<FileObject> fileOf(HANDLE h) {
  auto f = findHandleAs<FileObject>(h);
  if (!f) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

// Follows symbolic links, so the result describes the link's target. On failure errno is left for
// the caller to translate.
bool statHost(const std::string& host, struct stat& st) { return stat(host.c_str(), &st) == 0; }

// Refuses to change a read-only file, or one that another handle keeps open
// without FILE_SHARE_DELETE.
bool mayReplaceOrDelete(const std::string& host, const struct stat& st) {
  if (S_ISREG(st.st_mode) && isReadOnlyMode(st.st_mode)) return failWith(ERROR_ACCESS_DENIED);
  // Asks for DELETE while sharing everything, so that only a missing FILE_SHARE_DELETE on an
  // existing open can refuse.
  if (!shareAllows(st, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
    return failWith(ERROR_SHARING_VIOLATION);
  (void)host;
  return true;
}

// Copies through a temporary file next to the target and renames it into place at the end. Being
// in the same folder keeps the rename on one file system, where it replaces the target in a single
// step. On failure the temporary file is removed and the old target stays as it was.
bool copyContents(const std::string& from, const std::string& to, mode_t mode) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return failWithErrno(from);
  // Write into a fresh file so that a replaced target never shows half a copy.
  std::string temp = to + ".~copy" + std::to_string(getpid());
  int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    // close may change errno, so the reason of the failed open is kept for the error translation.
    int saved = errno;
    close(in);
    errno = saved;
    return failWithErrno(to);
  }
  std::vector<char> buf(1 << 16);
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Zero bytes mean the end of the source, a negative count a read error.
      ok = n == 0;
      break;
    }
    // write may take fewer bytes than it was given; the loop continues after those already
    // written.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  int saved = errno;
  close(in);
  // A close can report a write error that was held back until then, so it counts as a failed copy.
  // An earlier error keeps precedence.
  if (close(out) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  // The mode is set before the rename, so the target does not appear under its final name with the
  // temporary 0600. Setting it only after the writing also lets a read-only source be copied.
  if (ok) fchmodat(AT_FDCWD, temp.c_str(), mode & 07777, 0);
  if (ok && rename(temp.c_str(), to.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    errno = saved;
    return failWithErrno(to);
  }
  return true;
}

// The file offset an OVERLAPPED record names, or -1 without one.
off_t offsetOf(const OVERLAPPED* overlapped) {
  if (!overlapped) return -1;
  // Joins the two halves: OffsetHigh 1 and Offset 0x10 give 0x100000010. The result -1 tells
  // ReadFile and WriteFile to use the descriptor's own position.
  return static_cast<off_t>((static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset);
}

}  // namespace

// Takes over the open descriptor, which the destructor closes. The access must already be
// normalised, because the share checks compare it flag by flag.
FileObject::FileObject(int f, std::string p, DWORD a, DWORD s, bool del)
    : fd(f), path(std::move(p)), access(a), share(s), deleteOnClose(del) {
  struct stat st;
  // The identity comes from the descriptor, not the path, so it stays right if the name is later
  // moved or replaced.
  if (fstat(fd, &st) == 0) {
    device = st.st_dev;
    inode = st.st_ino;
  }
  ShareTable& t = shares();
  std::lock_guard<std::mutex> guard(t.lock);
  t.open.emplace(std::make_pair(device, inode), this);
}

FileObject::~FileObject() {
  {
    ShareTable& t = shares();
    std::lock_guard<std::mutex> guard(t.lock);
    auto range = t.open.equal_range({device, inode});
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == this) {
        t.open.erase(it);
        break;
      }
  }
  // The entry is gone by now, and the descriptor is closed last: while it is open, the system
  // cannot give the inode number to a new file.
  if (deleteOnClose) unlink(path.c_str());
  close(fd);
}

}  // namespace win32

using win32::failWith;
using win32::failWithErrno;

namespace {

// How often a creating open is tried again when another process creates the
// name between the existence test and the exclusive open.
constexpr int kCreateTries = 4;

// Declared ahead because CreateFileA, which starts the count of tries, comes before the
// definition.
HANDLE OpenFileAt(LPCSTR name, DWORD access, DWORD share, DWORD disposition, DWORD flags, int tries);

}  // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flags, HANDLE) {
  return OpenFileAt(name, access, share, disposition, flags, kCreateTries);
}

namespace {

// Checks the arguments, then the state of the name, then opens and wraps the descriptor in a
// handle. The checks come before the open because a truncating open would already have destroyed
// the contents of a file that should have been refused.
HANDLE OpenFileAt(LPCSTR name, DWORD access, DWORD share, DWORD disposition, DWORD flags, int tries) {
  if (!name || !*name) {
    SetLastError(name ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Relies on the five dispositions being consecutive numbers from CREATE_NEW to
  // TRUNCATE_EXISTING.
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string host = win32::hostPath(name);
  DWORD want = win32::normaliseAccess(access);
  // Deleting on close counts as delete access, so handles already open must share
  // FILE_SHARE_DELETE, and so must later opens.
  if (flags & FILE_FLAG_DELETE_ON_CLOSE) want |= DELETE;
  struct stat st;
  bool exists = win32::statHost(host, st);
  if (exists && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  if (exists) {
    if (disposition == CREATE_NEW) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
    // The read-only attribute is tested explicitly, since the system would let a privileged user
    // write in spite of the mode bits. CREATE_ALWAYS is refused even without write access, because
    // it would empty the file.
    if (win32::isReadOnlyMode(st.st_mode) && ((want & (FILE_WRITE_DATA | DELETE)) || truncates)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    if (!win32::shareAllows(st, want, share)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
  } else if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
    SetLastError(win32::errorFromErrno(ENOENT, host));
    return INVALID_HANDLE_VALUE;
  }
  if (disposition == TRUNCATE_EXISTING && !(want & FILE_WRITE_DATA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  int oflags = O_CLOEXEC;
  // An open with neither read nor write access still gets a read-only descriptor. ReadFile refuses
  // such a handle all the same, because it tests the recorded access.
  if ((want & FILE_READ_DATA) && (want & FILE_WRITE_DATA)) oflags |= O_RDWR;
  else if (want & FILE_WRITE_DATA) oflags |= O_WRONLY;
  else oflags |= O_RDONLY;
  // O_EXCL makes the open fail if the name has appeared since the test, so a file that skipped the
  // share and read-only checks is not opened by mistake.
  if (!exists) oflags |= O_CREAT | O_EXCL;
  // Truncation needs a writable descriptor; a read-only open that creates or
  // truncates still gets one for the moment of the open.
  int fd = -1;
  if (truncates && !(want & FILE_WRITE_DATA)) {
    fd = open(host.c_str(), (oflags & ~O_ACCMODE) | O_RDWR | O_TRUNC, 0666);
  } else {
    fd = open(host.c_str(), oflags | (truncates && exists ? O_TRUNC : 0), 0666);
  }
  if (fd < 0) {
    // Can only come from the exclusive open, so the name was missing at the test. On another try
    // OPEN_ALWAYS then opens the new file, while CREATE_NEW reports ERROR_FILE_EXISTS. Starting
    // from 4, the tries run 4, 3, 2, 1 before the call gives up.
    if (errno == EEXIST) {
      // A link whose target does not exist: the existence test followed it,
      // the exclusive open refuses it. It is never followed to create its
      // target.
      struct stat link;
      if (lstat(host.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return INVALID_HANDLE_VALUE;
      }
      // Created by someone else between the check and the open: decide
      // again, a few times at most.
      if (tries > 1) return OpenFileAt(name, access, share, disposition, flags, tries - 1);
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
    SetLastError(win32::errorFromErrno(errno, host));
    return INVALID_HANDLE_VALUE;
  }
  bool del = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
  // The FileObject owns the descriptor from here on. It records the requested access, not that of
  // the descriptor, so a handle opened without write access cannot write even if its descriptor
  // could.
  HANDLE h = win32::addHandle(std::make_shared<win32::FileObject>(fd, host, want, share, del));
  // Windows reports an existing file for the two "always" dispositions.
  SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                     : ERROR_SUCCESS);
  return h;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                   DWORD flags, HANDLE t) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // The converted name is a temporary that lives until the call returns, so the pointer stays
  // valid for its whole use. The other wide functions rely on the same rule.
  return CreateFileA(win32::narrow(name).c_str(), access, share, sa, disposition, flags, t);
}

// Reads until the request is filled or the file ends. Reaching the end is a success with a smaller
// count, so a caller sees it as TRUE with 0 bytes read. After an error the count tells how much
// had arrived before it.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
  if (read) *read = 0;
  auto f = win32::fileOf(file);
  if (!f) return FALSE;
  if (!(f->access & FILE_READ_DATA)) return failWith(ERROR_ACCESS_DENIED);
  if (!buffer && toRead) return failWith(ERROR_INVALID_PARAMETER);
  DWORD done = 0;
  off_t at = win32::offsetOf(overlapped);
  while (done < toRead) {
    char* dst = static_cast<char*>(buffer) + done;
    // With an OVERLAPPED offset, pread leaves the descriptor's position alone. For an offset of
    // 100 with 40 bytes done, the next piece is read at 140.
    ssize_t n = at >= 0 ? pread(f->fd, dst, toRead - done, at + done) : ::read(f->fd, dst, toRead - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (read) *read = done;
      return failWithErrno();
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (read) *read = done;
  return TRUE;
}

// Writes until the whole request is done, as a single write may take only part of it. On failure
// the count holds what was written before.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
  if (written) *written = 0;
  auto f = win32::fileOf(file);
  if (!f) return FALSE;
  if (!(f->access & FILE_WRITE_DATA)) return failWith(ERROR_ACCESS_DENIED);
  if (!buffer && toWrite) return failWith(ERROR_INVALID_PARAMETER);
  DWORD done = 0;
  off_t at = win32::offsetOf(overlapped);
  while (done < toWrite) {
    const char* src = static_cast<const char*>(buffer) + done;
    ssize_t n = at >= 0 ? pwrite(f->fd, src, toWrite - done, at + done) : ::write(f->fd, src, toWrite - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of zero also ends the call, as the loop would otherwise repeat without progress.
    if (n <= 0) {
      if (written) *written = done;
      return failWithErrno();
    }
    done += static_cast<DWORD>(n);
  }
  if (written) *written = done;
  return TRUE;
}

// Works out the absolute target first, so that a negative one can be refused with its own error
// before the position changes. In a file of 100 bytes, -20 from FILE_END gives 80, while -120
// gives ERROR_NEGATIVE_SEEK. A target beyond the end is allowed and does not by itself lengthen
// the file.
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
  auto f = win32::fileOf(file);
  if (!f) return FALSE;
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) return failWith(ERROR_INVALID_PARAMETER);
  off_t base = 0;
  if (whence == SEEK_CUR) base = lseek(f->fd, 0, SEEK_CUR);
  if (whence == SEEK_END) {
    struct stat st;
    if (fstat(f->fd, &st) != 0) return failWithErrno();
    base = st.st_size;
  }
  if (base + distance.QuadPart < 0) return failWith(ERROR_NEGATIVE_SEEK);
  off_t pos = lseek(f->fd, base + distance.QuadPart, SEEK_SET);
  if (pos < 0) return failWithErrno();
  if (newPosition) newPosition->QuadPart = pos;
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  // The low half goes through uint32_t so that its sign does not spread into the high half: with a
  // high part of 1, a distance of -16 gives 0x1FFFFFFF0.
  LARGE_INTEGER d;
  // Without a high part the distance is a signed 32-bit value.
  d.QuadPart = distanceHigh ? static_cast<LONGLONG>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                    static_cast<uint32_t>(distance))
                            : distance;
  LARGE_INTEGER pos;
  if (!SetFilePointerEx(file, d, &pos, method)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) {
    *distanceHigh = pos.u.HighPart;
  } else if (pos.QuadPart > 0xFFFFFFFFLL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // A low half of 0xFFFFFFFF is a valid position but looks like INVALID_SET_FILE_POINTER. Clearing
  // the last error lets a caller tell the two apart.
  SetLastError(ERROR_SUCCESS);
  return pos.u.LowPart;
}

BOOL SetEndOfFile(HANDLE file) {
  auto f = win32::fileOf(file);
  if (!f) return FALSE;
  if (!(f->access & FILE_WRITE_DATA)) return failWith(ERROR_ACCESS_DENIED);
  // The new end is the descriptor's current position, so a caller seeks there first. Depending on
  // it, the file is cut or extended with zero bytes.
  off_t pos = lseek(f->fd, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(f->fd, pos) != 0) return failWithErrno();
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  auto f = win32::fileOf(file);
  if (!f) return FALSE;
  if (!size) return failWith(ERROR_INVALID_PARAMETER);
  struct stat st;
  if (fstat(f->fd, &st) != 0) return failWithErrno();
  size->QuadPart = st.st_size;
  return TRUE;
}

// Splits the size into halves: 5 GiB gives a high part of 1 and returns 0x40000000. The last error
// is cleared because a low half of 0xFFFFFFFF equals INVALID_FILE_SIZE.
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size.u.HighPart);
  SetLastError(ERROR_SUCCESS);
  return size.u.LowPart;
}

BOOL FlushFileBuffers(HANDLE file) {
  auto f = win32::fileOf(file);
  if (!f) return FALSE;
  if (!(f->access & FILE_WRITE_DATA)) return failWith(ERROR_ACCESS_DENIED);
  // EINVAL and EROFS mean that the descriptor does not support syncing, as with a pipe, so there
  // is nothing to report as lost.
  if (fsync(f->fd) != 0 && errno != EINVAL && errno != EROFS) return failWithErrno();
  return TRUE;
}

HFILE OpenFile(LPCSTR name, LPOFSTRUCT info, UINT style) {
  if (!name || !info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return HFILE_ERROR;
  }
  memset(info, 0, sizeof *info);
  info->cBytes = sizeof *info;
  if (!(style & OF_EXIST)) {
    // Only the existence test is offered; open files with CreateFile.
    info->nErrCode = ERROR_NOT_SUPPORTED;
    SetLastError(ERROR_NOT_SUPPORTED);
    return HFILE_ERROR;
  }
  std::string host = win32::hostPath(name);
  struct stat st;
  if (!win32::statHost(host, st) || S_ISDIR(st.st_mode)) {
    DWORD err = S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : win32::errorFromErrno(errno, host);
    info->nErrCode = static_cast<WORD>(err);
    SetLastError(err);
    return HFILE_ERROR;
  }
  char full[PATH_MAX];
  // Prefers the resolved absolute path and falls back to the host path if it cannot be resolved.
  // The next line cuts it so that the terminator still fits in szPathName.
  std::string path = realpath(host.c_str(), full) ? std::string(full) : host;
  if (path.size() >= OFS_MAXPATHNAME) path.resize(OFS_MAXPATHNAME - 1);
  memcpy(info->szPathName, path.c_str(), path.size() + 1);
  info->fFixedDisk = 1;
  // Only signals that the file exists; no descriptor is open behind this value, so it must not be
  // used as a handle.
  return 1;
}

// ---- names: attributes, folders, delete, copy, move ----

DWORD GetFileAttributesA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::string host = win32::hostPath(name);
  struct stat st;
  if (!win32::statHost(host, st)) {
    SetLastError(win32::errorFromErrno(errno, host));
    return INVALID_FILE_ATTRIBUTES;
  }
  return win32::attributesOf(host, st);
}

DWORD GetFileAttributesW(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  return GetFileAttributesA(win32::narrow(name).c_str());
}

// Maps the read-only attribute to the write bits of the mode and keeps the hidden attribute
// separately through setHiddenFile, for regular files only. The other attribute bits are ignored.
BOOL SetFileAttributesA(LPCSTR name, DWORD attributes) {
  if (!name || !*name) return failWith(ERROR_INVALID_PARAMETER);
  std::string host = win32::hostPath(name);
  struct stat st;
  if (!win32::statHost(host, st)) return failWithErrno(host);
  if (S_ISDIR(st.st_mode)) return TRUE;  // folders keep no read-only attribute here
  mode_t mode = st.st_mode & 07777;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    mode &= ~static_cast<mode_t>(0222);
  } else if (win32::isReadOnlyMode(mode)) {
    // The mask can only be read by setting it, so it is put back at once. Clearing read-only from
    // 0444 under a mask of 022 adds 0200 and gives 0644; the owner gets write access whatever the
    // mask says.
    mode_t mask = umask(0);
    umask(mask);
    mode |= (0222 & ~mask) | 0200;
  }
  if (chmod(host.c_str(), mode) != 0) return failWithErrno(host);
  if (S_ISREG(st.st_mode) && !win32::setHiddenFile(host, (attributes & FILE_ATTRIBUTE_HIDDEN) != 0))
    return failWithErrno(host);
  return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) {
  if (!name) return failWith(ERROR_INVALID_PARAMETER);
  return SetFileAttributesA(win32::narrow(name).c_str(), attributes);
}

BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES) {
  if (!name || !*name) return failWith(ERROR_PATH_NOT_FOUND);
  std::string host = win32::hostPath(name);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  // The umask reduces the 0777. An existing name fails with EEXIST, also when it is a file.
  if (mkdir(host.c_str(), 0777) != 0) return failWithErrno(host);
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES sa) {
  if (!name) return failWith(ERROR_PATH_NOT_FOUND);
  return CreateDirectoryA(win32::narrow(name).c_str(), sa);
}

BOOL RemoveDirectoryA(LPCSTR name) {
  if (!name || !*name) return failWith(ERROR_PATH_NOT_FOUND);
  std::string host = win32::hostPath(name);
  struct stat st;
  if (!win32::statHost(host, st)) return failWithErrno(host);
  // Tested here so that a file is reported as ERROR_DIRECTORY. A folder that still has entries is
  // refused by rmdir itself.
  if (!S_ISDIR(st.st_mode)) return failWith(ERROR_DIRECTORY);
  if (rmdir(host.c_str()) != 0) return failWithErrno(host);
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR name) {
  if (!name) return failWith(ERROR_PATH_NOT_FOUND);
  return RemoveDirectoryA(win32::narrow(name).c_str());
}

BOOL DeleteFileA(LPCSTR name) {
  if (!name || !*name) return failWith(ERROR_PATH_NOT_FOUND);
  std::string host = win32::hostPath(name);
  struct stat st;
  if (!win32::statHost(host, st)) return failWithErrno(host);
  if (S_ISDIR(st.st_mode)) return failWith(ERROR_ACCESS_DENIED);
  // unlink asks only for write access to the folder, not to the file, so the read-only and sharing
  // rules have to be applied before it.
  if (!win32::mayReplaceOrDelete(host, st)) return FALSE;
  if (unlink(host.c_str()) != 0) return failWithErrno(host);
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR name) {
  if (!name) return failWith(ERROR_PATH_NOT_FOUND);
  return DeleteFileA(win32::narrow(name).c_str());
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
  if (!from || !to || !*from || !*to) return failWith(ERROR_INVALID_PARAMETER);
  std::string src = win32::hostPath(from), dst = win32::hostPath(to);
  struct stat s, d;
  if (!win32::statHost(src, s)) return failWithErrno(src);
  if (S_ISDIR(s.st_mode)) return failWith(ERROR_ACCESS_DENIED);
  if (win32::statHost(dst, d)) {
    if (failIfExists) return failWith(ERROR_FILE_EXISTS);
    if (S_ISDIR(d.st_mode)) return failWith(ERROR_ACCESS_DENIED);
    // Two names for one file are caught by device and inode, so a copy onto itself is refused even
    // through a link.
    if (s.st_dev == d.st_dev && s.st_ino == d.st_ino) return failWith(ERROR_SHARING_VIOLATION);
    if (!win32::mayReplaceOrDelete(dst, d)) return FALSE;
  }
  // The copy keeps the source's attributes, read-only included.
  return win32::copyContents(src, dst, s.st_mode);
}

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  if (!from || !to) return failWith(ERROR_INVALID_PARAMETER);
  return CopyFileA(win32::narrow(from).c_str(), win32::narrow(to).c_str(), failIfExists);
}

// Tries a plain rename first and copies only when the two names lie on different file systems.
// Without MOVEFILE_REPLACE_EXISTING an existing target is refused, because rename would replace it
// silently.
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  if (!from || !to || !*from || !*to) return failWith(ERROR_INVALID_PARAMETER);
  std::string src = win32::hostPath(from), dst = win32::hostPath(to);
  struct stat s, d;
  if (!win32::statHost(src, s)) return failWithErrno(src);
  if (S_ISREG(s.st_mode) &&
      !win32::shareAllows(s, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
    return failWith(ERROR_SHARING_VIOLATION);
  bool sameFile = false;
  if (win32::statHost(dst, d)) {
    // When both names lead to the same file, the replacement tests are skipped, so moving a file
    // onto its own name succeeds without the replace flag.
    sameFile = s.st_dev == d.st_dev && s.st_ino == d.st_ino;
    if (!sameFile) {
      if (!(flags & MOVEFILE_REPLACE_EXISTING)) return failWith(ERROR_ALREADY_EXISTS);
      if (S_ISDIR(d.st_mode) || S_ISDIR(s.st_mode)) return failWith(ERROR_ACCESS_DENIED);
      if (!win32::mayReplaceOrDelete(dst, d)) return FALSE;
    }
  }
  if (rename(src.c_str(), dst.c_str()) == 0) return TRUE;
  // Only a regular file is copied across file systems; a folder fails with the rename's error. The
  // source is removed after the copy is complete, so a failure leaves at least one whole file, and
  // a failed unlink leaves both.
  if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && S_ISREG(s.st_mode)) {
    if (!win32::copyContents(src, dst, s.st_mode)) return FALSE;
    if (unlink(src.c_str()) != 0) return failWithErrno(src);
    return TRUE;
  }
  return failWithErrno(dst);
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (!from || !to) return failWith(ERROR_INVALID_PARAMETER);
  return MoveFileExA(win32::narrow(from).c_str(), win32::narrow(to).c_str(), flags);
}

BOOL MoveFileA(LPCSTR from, LPCSTR to) { return MoveFileExA(from, to, MOVEFILE_COPY_ALLOWED); }
BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED); }

// ---- the current folder ----

namespace {

// The Windows form of a host folder: below the folder root it is a name on
// drive C: ("C:\scans"), below the root's "unc" folder a UNC name
// ("\\host\share\dir"); elsewhere the host path is answered as it is.
std::string windowsFolder(const std::string& host) {
  const std::string root = win32::folderRoot();
  // Gives the part below base, an empty text for base itself and "-" for a path outside it. The
  // test for the slash keeps a sibling such as "/root2" from counting as below "/root".
  auto below = [&](const std::string& base) -> std::string {
    if (host == base) return std::string();
    if (host.size() > base.size() && host.compare(0, base.size(), base) == 0 && host[base.size()] == '/')
      return host.substr(base.size() + 1);
    return "-";
  };
  auto backslashes = [](std::string s) {
    for (char& c : s)
      if (c == '/') c = '\\';
    return s;
  };
  const std::string unc = below(root + "/unc");
  if (unc != "-" && !unc.empty()) return "\\\\" + backslashes(unc);
  const std::string drive = below(root);
  if (drive != "-") return "C:\\" + backslashes(drive);
  return host;
}

}  // namespace

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) {
    win32::failWithErrno();
    return 0;
  }
  return win32::copyOut(windowsFolder(cwd), buffer, size);
}

BOOL SetCurrentDirectoryA(LPCSTR name) {
  if (!name || !*name) return win32::failWith(ERROR_INVALID_PARAMETER);
  const std::string host = win32::hostPath(name);
  // The current folder belongs to the whole process, so this changes how relative names resolve in
  // all its threads.
  if (::chdir(host.c_str()) != 0) return win32::failWithErrno(host);
  return TRUE;
}

// ---- temporary names and full paths ----

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  // The closing slash is part of the result, so callers can append a file name directly.
  return win32::copyOut(win32::tempFolder() + "/", buffer, size);
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
  return win32::copyOut(win32::tempFolder() + "/", buffer, size);
}

namespace win32 {
namespace {

// Builds folder, prefix, hexadecimal number and ".tmp". A non-zero unique only forms the name and
// touches no file; with zero, the function looks for a free number and creates the file to reserve
// it.
bool tempName(const std::string& folder, const std::string& prefix, UINT unique, std::string& out,
              UINT& used) {
  struct stat st;
  if (unique == 0 && (!statHost(hostPath(folder), st) || !S_ISDIR(st.st_mode))) return failWith(ERROR_DIRECTORY);
  std::string base = folder;
  if (!base.empty() && base.back() != '\\' && base.back() != '/') {
    // Follows the style of the folder: "C:\tmp" contains only backslashes and gets one, "/tmp" and
    // a bare "tmp" get a slash.
    base += (base.find('\\') != std::string::npos && base.find('/') == std::string::npos) ? '\\' : '/';
  }
  std::u16string wprefix = toUtf16(prefix);
  // At most three UTF-16 units of the prefix are used, so the cut is made on the wide form and not
  // on UTF-8 bytes.
  if (wprefix.size() > 3) wprefix.resize(3);
  base += toUtf8(wprefix);
  char hex[16];
  if (unique != 0) {
    // Only the low 16 bits go into the name, while the full number is returned: 0x12345 gives
    // "2345.tmp" and used is 0x12345.
    snprintf(hex, sizeof hex, "%X", unique & 0xFFFFu);
    out = base + hex + ".tmp";
    used = unique;
    return true;
  }
  static std::mutex lock;
  static UINT next = 0;
  std::lock_guard<std::mutex> guard(lock);
  // The start depends on process and time, so that processes begin at different numbers. Later
  // calls continue from the last one under the lock.
  if (next == 0) next = static_cast<UINT>(getpid() ^ time(nullptr)) & 0xFFFFu;
  // 65536 rounds reach all 65535 non-zero numbers. Zero is skipped, because it means failure to
  // callers and marks the unset start value.
  for (int tries = 0; tries < 0x10000; ++tries) {
    next = (next + 1) & 0xFFFFu;
    if (next == 0) continue;
    snprintf(hex, sizeof hex, "%X", next);
    std::string name = base + hex + ".tmp";
    // Private to the user, as files in a Windows profile's temporary folder
    // are.
    int fd = open(hostPath(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      out = name;
      used = next;
      return true;
    }
    // Only a taken name is worth another number; other errors, such as a folder without write
    // access, would repeat each time.
    if (errno != EEXIST) return failWithErrno(hostPath(name));
  }
  return failWith(ERROR_FILE_EXISTS);
}

// Resolves the name purely as text, without looking at the disk, so it also works for missing
// files and leaves links alone. "/a/./b/../c/" becomes "/a/c/", keeping the closing slash, and
// ".." at the top stays at the root.
std::string fullPath(const std::string& name) {
  std::string host = hostPath(name);
  if (host.empty() || host[0] != '/') {
    char cwd[PATH_MAX];
    std::string base = getcwd(cwd, sizeof cwd) ? cwd : "/";
    host = base + "/" + host;
  }
  bool trailing = host.size() > 1 && host.back() == '/';
  std::vector<std::string> parts;
  size_t start = 1;
  // The loop cuts out the text between slashes. Empty parts are dropped, so doubled slashes,
  // including the one that arises when the current folder is "/", disappear.
  while (start <= host.size()) {
    size_t slash = host.find('/', start);
    if (slash == std::string::npos) slash = host.size();
    std::string part = host.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  if (out.empty() || trailing) out += "/";
  return out;
}

}  // namespace
}  // namespace win32

UINT GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR name) {
  if (!folder || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string out;
  UINT used = 0;
  if (!win32::tempName(folder, prefix ? prefix : "", unique, out, used)) return 0;
  // Windows callers pass a buffer of MAX_PATH characters, so the text and its terminator must fit
  // in that.
  if (out.size() + 1 > MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  memcpy(name, out.c_str(), out.size() + 1);
  return used;
}

UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR name) {
  if (!folder || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string out;
  UINT used = 0;
  if (!win32::tempName(win32::narrow(folder), prefix ? win32::narrow(prefix) : "", unique, out, used))
    return 0;
  std::u16string wide = win32::toUtf16(out);
  // Measured in UTF-16 units after the conversion, as that is what the caller's buffer holds.
  if (wide.size() + 1 > MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  std::copy(wide.begin(), wide.end(), name);
  name[wide.size()] = 0;
  return used;
}

DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string full = win32::fullPath(name);
  DWORD n = win32::copyOut(full, buffer, size);
  // The buffer is searched only when the result fitted, otherwise filePart stays untouched. A path
  // that ends in a slash has no file part and gives null.
  if (filePart && n < size) {
    char* last = strrchr(buffer, '/');
    *filePart = (last && last[1]) ? last + 1 : nullptr;
  }
  return n;
}

DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string full = win32::fullPath(win32::narrow(name));
  DWORD n = win32::copyOut(full, buffer, size);
  if (filePart && n < size) {
    LPWSTR last = nullptr;
    for (LPWSTR p = buffer; *p; ++p)
      if (*p == u'/') last = p;
    *filePart = (last && last[1]) ? last + 1 : nullptr;
  }
  return n;
}

// Copies only the permission bits of the mode; the mask removes the file type, which chmod does
// not take. Owner and group stay as they are.
bool win32::copyFileAccess(const char* from, const char* to) {
  if (!from || !to) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::string source = win32::hostPath(from), target = win32::hostPath(to);
  struct stat st;
  if (stat(source.c_str(), &st) != 0 || chmod(target.c_str(), st.st_mode & 07777) != 0) {
    SetLastError(win32::errorFromErrno(errno, target));
    return false;
  }
  return true;
}

// Sets the mode to 0600 outright, so execute bits go as well, and a read-only file becomes
// writable for its owner.
bool win32::restrictToOwner(const char* name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::string host = win32::hostPath(name);
  if (chmod(host.c_str(), 0600) != 0) {
    SetLastError(win32::errorFromErrno(errno, host));
    return false;
  }
  return true;
}
