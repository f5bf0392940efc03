// The kernel-object handle table of the Win32 stand-in (internal).
//
// Every HANDLE this layer gives out (events, mutexes, semaphores, threads,
// files, find searches, file mappings ...) is a small 32-bit id, a multiple of
// 4 and never 0 or INVALID_HANDLE_VALUE, so that callers may keep it in a
// 32-bit field. The table holds a shared reference to the object; the object
// dies when its last handle is closed and nobody else holds it (a thread that
// still runs, a mapped view ...).
#pragma once

#include <memory>

#include "win32/types.h"

namespace win32 {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // A short name of the kind, for diagnostics ("event", "file" ...).
  virtual const char* kind() const = 0;
};

// Enters the object in the table and answers its new handle.
HANDLE addHandle(std::shared_ptr<KernelObject> object);

// The object of a handle, or null for an unknown or closed handle.
std::shared_ptr<KernelObject> findHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> findHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(findHandle(handle));
}

// Removes the handle from the table; false when it was not there.
bool removeHandle(HANDLE handle);

// Number of open handles (tests use it to show that nothing leaks).
size_t openHandleCount();

}  // namespace win32
