#include "shared_object.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "win32/debug.h"

namespace win32 {
namespace {

constexpr off_t kGuardByte = 0;
constexpr off_t kPresenceByte = 1;
constexpr off_t kOwnerByte = 2;
constexpr off_t kWaitingByte = 3;
constexpr off_t kStateOffset = 64;

bool makeDirs(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !makeDirs(path.substr(0, slash))) return false;
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// A folder only this user can write: ours, not a link, no access for others.
bool privateFolder(const std::string& path) {
  if (!makeDirs(path)) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  if ((st.st_mode & 077) && chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

std::string baseFolder() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/' && privateFolder(std::string(runtime) + "/vyx-objects"))
    return std::string(runtime) + "/vyx-objects";
  std::string uid = std::to_string(geteuid());
  for (const char* base : {"/dev/shm", "/tmp"}) {
    std::string dir = std::string(base) + "/vyx-objects-" + uid;
    if (privateFolder(dir)) return dir;
  }
  return std::string();
}

// VYX_SESSION names a separate set of named objects, like a Windows session;
// "process" gives this process a set of its own (its children join it with
// VYX_SESSION=p<pid>). Tests use it to stay apart from each other.
std::string sessionOf(const char* value) {
  if (!value || !*value) return std::string();
  std::string session = value;
  if (session == "process") {
    session = "p";
    session += std::to_string(getpid());
    return session;
  }
  for (char& c : session)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
      c = '_';
  return session;
}

const std::string& folder() {
  static const std::string dir = [] {
    std::string base = baseFolder();
    std::string session = sessionOf(getenv("VYX_SESSION"));
    std::string dir = base;
    if (!base.empty() && !session.empty()) {
      dir = base + "/" + session;
      if (!privateFolder(dir)) dir.clear();
    }
    // Named objects then reach only this process: said once, so that a
    // process that waits for another's event knows why it never comes.
    if (dir.empty())
      OutputDebugStringA(
          "Named mutexes, events and semaphores are kept in this process only: no private folder of this user "
          "for them (XDG_RUNTIME_DIR, /dev/shm, /tmp)\n");
    return dir;
  }();
  return dir;
}

// Letters, digits, '.', '-' stay; every other byte becomes _XX.
std::string fileNameOf(const std::string& key) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : key) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '_';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  // Keep within NAME_MAX; a longer name falls back to a hash suffix.
  if (out.size() > 200) out = out.substr(0, 180) + "~" + std::to_string(std::hash<std::string>()(key));
  return out + ".obj";
}

bool setLock(int fd, int cmd, short type, off_t byte) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  for (;;) {
    if (fcntl(fd, cmd, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// True when another process holds a lock on the byte (F_GETLK does not see
// this process's own).
bool lockedElsewhere(int fd, off_t byte) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  if (fcntl(fd, F_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

}  // namespace

std::shared_ptr<SharedFile> SharedFile::open(const std::string& key, bool create) {
  const std::string& dir = folder();
  if (dir.empty()) return nullptr;
  std::string path = dir + "/" + fileNameOf(key);
  int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return nullptr;
  return std::shared_ptr<SharedFile>(new SharedFile(fd, path));
}

SharedFile::~SharedFile() {
  // A file this process only looked at (it found no object there) belongs
  // to whoever is making it: that maker has created it and not yet marked
  // itself present, and would otherwise have to make it anew.
  if (present_) {
    Guard guard(*this);
    if (!openElsewhere()) ::unlink(path_.c_str());
  }
  if (view_) ::munmap(const_cast<void*>(view_), kStateOffset + sizeof(SharedState));
  ::close(fd_);
}

bool SharedFile::removed() {
  struct stat st;
  return fstat(fd_, &st) != 0 || st.st_nlink == 0;
}

SharedFile::Guard::Guard(SharedFile& file) : file_(file) {
  setLock(file_.fd_, F_SETLKW, F_WRLCK, kGuardByte);
}

SharedFile::Guard::~Guard() { setLock(file_.fd_, F_SETLK, F_UNLCK, kGuardByte); }

bool SharedFile::openElsewhere() { return lockedElsewhere(fd_, kPresenceByte); }

void SharedFile::markPresent() {
  setLock(fd_, F_SETLK, F_RDLCK, kPresenceByte);
  present_ = true;
}

SharedState SharedFile::read() {
  SharedState state;
  if (pread(fd_, &state, sizeof state, kStateOffset) != static_cast<ssize_t>(sizeof state))
    state = SharedState();
  return state;
}

bool SharedFile::peekValue(int32_t& value) {
  constexpr size_t kMapped = kStateOffset + sizeof(SharedState);
  if (!view_) {
    // Mapped once the file holds a whole state (it never shrinks: a state is
    // written in place, and a deleted file stays whole while it is open).
    struct stat st;
    if (fstat(fd_, &st) != 0 || st.st_size < static_cast<off_t>(kMapped)) return false;
    void* view = ::mmap(nullptr, kMapped, PROT_READ, MAP_SHARED, fd_, 0);
    if (view == MAP_FAILED) return false;
    view_ = view;
  }
  const auto* state = reinterpret_cast<const SharedState*>(static_cast<const char*>(view_) + kStateOffset);
  value = __atomic_load_n(&state->value, __ATOMIC_ACQUIRE);
  return true;
}

void SharedFile::write(const SharedState& state) {
  // A failed write leaves the previous state; there is nothing better to do.
  ssize_t n = pwrite(fd_, &state, sizeof state, kStateOffset);
  (void)n;
}

bool SharedFile::tryLockOwner() { return setLock(fd_, F_SETLK, F_WRLCK, kOwnerByte); }

void SharedFile::unlockOwner() { setLock(fd_, F_SETLK, F_UNLCK, kOwnerByte); }

void SharedFile::beginWait() {
  if (waits_++ == 0) setLock(fd_, F_SETLK, F_RDLCK, kWaitingByte);
}

void SharedFile::endWait() {
  if (waits_ > 0 && --waits_ == 0) setLock(fd_, F_SETLK, F_UNLCK, kWaitingByte);
}

bool SharedFile::waitedOnElsewhere() { return lockedElsewhere(fd_, kWaitingByte); }

}  // namespace win32
