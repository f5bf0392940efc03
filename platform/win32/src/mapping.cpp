// File mappings: CreateFileMapping over a file or the paging file, named
// mappings within the process, and their views.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "file.h"
#include "fsutil.h"
#include "handles.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/utf.h"

namespace win32 {
namespace {

const uint64_t kGranularity = 65536;

class MappingObject : public KernelObject {
 public:
  ~MappingObject() override {
    if (fd >= 0) close(fd);
  }
  const char* kind() const override { return "file mapping"; }
  int fd = -1;          // own descriptor: the mapping outlives the file handle
  uint64_t size = 0;
  DWORD protect = 0;
  std::string name;
};

// The mutex guards both maps. Names hold weak references, so a name alone does not keep a mapping
// alive, whereas a view does, even after the mapping's last handle is closed.
struct Registry {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<MappingObject>> named;
  struct View {
    size_t length;
    std::shared_ptr<MappingObject> mapping;  // keeps the mapping alive
  };
  std::map<void*, View> views;
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

HANDLE fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

HANDLE createMapping(HANDLE file, DWORD protect, DWORD sizeHigh, DWORD sizeLow, const char* name) {
  // The page protection sits in the low byte; higher bits such as SEC_COMMIT are dropped here.
  DWORD page = protect & 0xFF;
  if (page != PAGE_READONLY && page != PAGE_READWRITE && page != PAGE_WRITECOPY)
    return fail(ERROR_INVALID_PARAMETER);
  uint64_t wanted = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
  Registry& r = registry();
  // Held until the new name is entered, so two threads creating the same name cannot both miss it
  // and make separate mappings.
  std::unique_lock<std::mutex> guard(r.lock);
  if (name && *name) {
    auto it = r.named.find(name);
    if (it != r.named.end()) {
      if (auto existing = it->second.lock()) {
        // The caller gets a further handle to the same object. The error code is set after
        // addHandle, as it is how the caller learns that the mapping is not new.
        HANDLE h = addHandle(existing);
        SetLastError(ERROR_ALREADY_EXISTS);
        return h;
      }
      // The object has died but its name stayed behind; the entry is dropped and a new mapping
      // takes the name.
      r.named.erase(it);
    }
  }
  auto m = std::make_shared<MappingObject>();
  m->protect = page;
  if (file == INVALID_HANDLE_VALUE) {
    if (wanted == 0) return fail(ERROR_INVALID_PARAMETER);
    // An anonymous memory file stands for the paging file. On a later failure the destructor of m
    // closes the descriptor.
    m->fd = memfd_create("vyx-mapping", MFD_CLOEXEC);
    if (m->fd < 0 || ftruncate(m->fd, static_cast<off_t>(wanted)) != 0) return fail(errorFromErrno(errno));
    m->size = wanted;
  } else {
    auto f = findHandleAs<FileObject>(file);
    if (!f) return fail(ERROR_INVALID_HANDLE);
    if (!(f->access & FILE_READ_DATA)) return fail(ERROR_ACCESS_DENIED);
    if (page == PAGE_READWRITE && !(f->access & FILE_WRITE_DATA)) return fail(ERROR_ACCESS_DENIED);
    struct stat st;
    if (fstat(f->fd, &st) != 0) return fail(errorFromErrno(errno));
    uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    // Size zero means the whole file as it is now, which is why an empty file is refused.
    if (wanted == 0) {
      if (fileSize == 0) return fail(ERROR_FILE_INVALID);
      wanted = fileSize;
    } else if (wanted > fileSize) {
      // A writable mapping grows the file; a read-only one cannot.
      if (page != PAGE_READWRITE) return fail(ERROR_NOT_ENOUGH_MEMORY);
      if (ftruncate(f->fd, static_cast<off_t>(wanted)) != 0) return fail(errorFromErrno(errno));
    }
    std::string self = "/proc/self/fd/" + std::to_string(f->fd);
    // Opening through /proc gives a descriptor with its own access mode, limited to what the
    // protection needs. Where that fails, dup gives one that shares the file handle's mode.
    m->fd = open(self.c_str(), (page == PAGE_READWRITE ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (m->fd < 0) m->fd = dup(f->fd);
    if (m->fd < 0) return fail(errorFromErrno(errno));
    m->size = wanted;
  }
  if (name && *name) {
    m->name = name;
    // Entered only once the descriptor and size are set, so openMapping cannot find a half-made
    // mapping.
    r.named[name] = m;
  }
  HANDLE h = addHandle(m);
  SetLastError(ERROR_SUCCESS);
  return h;
}

HANDLE openMapping(DWORD, const char* name) {
  if (!name || !*name) return fail(ERROR_INVALID_PARAMETER);
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.named.find(name);
  if (it == r.named.end()) return fail(ERROR_FILE_NOT_FOUND);
  auto m = it->second.lock();
  if (!m) return fail(ERROR_FILE_NOT_FOUND);
  return addHandle(m);
}

}  // namespace
}  // namespace win32

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          LPCSTR name) {
  return win32::createMapping(file, protect, sizeHigh, sizeLow, name);
}

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          LPCWSTR name) {
  std::string n = name ? win32::toUtf8(win32::wideView(name)) : std::string();
  return win32::createMapping(file, protect, sizeHigh, sizeLow, name ? n.c_str() : nullptr);
}

HANDLE OpenFileMappingA(DWORD access, BOOL, LPCSTR name) { return win32::openMapping(access, name); }

HANDLE OpenFileMappingW(DWORD access, BOOL, LPCWSTR name) {
  if (!name) return win32::fail(ERROR_INVALID_PARAMETER);
  return win32::openMapping(access, win32::toUtf8(win32::wideView(name)).c_str());
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T size) {
  auto m = win32::findHandleAs<win32::MappingObject>(mapping);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
  // Offsets must be multiples of 65536: 131072 passes, 4096 does not, although it is page-aligned
  // for mmap.
  if (offset % win32::kGranularity) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  bool write = (access & FILE_MAP_WRITE) != 0;
  // FILE_MAP_ALL_ACCESS contains the copy bit as well as the write bit, so write wins and the view
  // is shared.
  bool copy = (access & FILE_MAP_COPY) != 0 && !write;
  if (write && m->protect != PAGE_READWRITE) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // Testing the offset first keeps the subtraction from wrapping. With a mapping of 100000 bytes
  // and offset 65536, at most 34464 bytes can be asked for.
  if (offset > m->size || (size && size > m->size - offset)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  size_t length = size ? size : static_cast<size_t>(m->size - offset);
  // Reached when size is zero and the offset is exactly the mapping's end; mmap rejects an empty
  // range.
  if (length == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int prot = PROT_READ | (write || copy ? PROT_WRITE : 0);
  // A copy view is private: its writes stay in this view and do not reach the file or other views.
  void* view = mmap(nullptr, length, prot, copy ? MAP_PRIVATE : MAP_SHARED, m->fd, static_cast<off_t>(offset));
  if (view == MAP_FAILED) {
    SetLastError(win32::errorFromErrno(errno));
    return nullptr;
  }
  win32::Registry& r = win32::registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.views[view] = {length, m};
  return view;
}

BOOL UnmapViewOfFile(LPCVOID view) {
  win32::Registry::View v;
  {
    win32::Registry& r = win32::registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.views.find(const_cast<void*>(view));
    if (it == r.views.end()) return win32::failWith(ERROR_INVALID_ADDRESS);
    // Moving the record out lets the last reference to the mapping go after the lock is released.
    v = std::move(it->second);
    r.views.erase(it);
  }
  // The record must be gone before the unmapping: once the range is free, another thread's mmap
  // may get the same address and enter its own view there.
  munmap(const_cast<void*>(view), v.length);
  return TRUE;
}

BOOL FlushViewOfFile(LPCVOID view, SIZE_T size) {
  win32::Registry& r = win32::registry();
  std::lock_guard<std::mutex> guard(r.lock);
  // The view may be flushed from any address inside it.
  auto it = r.views.upper_bound(const_cast<void*>(view));
  // upper_bound finds the first view that starts above the address, so only the one before it can
  // contain the address. At begin there is none.
  if (it == r.views.begin()) return win32::failWith(ERROR_INVALID_ADDRESS);
  --it;
  auto* base = static_cast<char*>(it->first);
  auto* at = static_cast<const char*>(view);
  if (at >= base + it->second.length) return win32::failWith(ERROR_INVALID_ADDRESS);
  // msync needs a page-aligned start, so the offset is rounded down and the length grows by the
  // difference. With 4096-byte pages, offset 5000 and size 100, it flushes 1004 bytes from offset
  // 4096.
  size_t pageOff = static_cast<size_t>(at - base) & ~static_cast<size_t>(sysconf(_SC_PAGESIZE) - 1);
  size_t len = size ? size + static_cast<size_t>(at - base) - pageOff : it->second.length - pageOff;
  if (pageOff + len > it->second.length) len = it->second.length - pageOff;
  // The lock is still held, so UnmapViewOfFile cannot take this view away during the flush.
  if (msync(base + pageOff, len, MS_SYNC) != 0) return win32::failWith(win32::errorFromErrno(errno));
  return TRUE;
}
