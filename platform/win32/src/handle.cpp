/*
 * Implements the handle calls on top of the shared handle table, where each handle is an entry
 * that shares ownership of its object. Opening or duplicating adds an entry and closing removes
 * one, so an object lives on while another handle refers to it. The current process is represented
 * by a constant outside the table.
 */
#include "win32/handle.h"

#include <unistd.h>

#include "handles.h"
#include "win32/errors.h"

namespace {
// Cannot clash with a table handle, as addHandle issues only values below 0x7FFFFFFC.
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

// A process opened by OpenProcess: always the calling process.
class ProcessObject : public win32::KernelObject {
 public:
  const char* kind() const override { return "process"; }
};

// Accepts both the constant and a handle from OpenProcess.
bool isThisProcess(HANDLE process) {
  return process == kCurrentProcess || win32::findHandleAs<ProcessObject>(process) != nullptr;
}
}  // namespace

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
  if (processId != static_cast<DWORD>(getpid())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return win32::addHandle(std::make_shared<ProcessObject>());
}

BOOL CloseHandle(HANDLE handle) {
  if (!win32::removeHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                     DWORD, BOOL, DWORD options) {
  // Only handles of this process can be duplicated, into this process.
  if (!isThisProcess(sourceProcess) || !isThisProcess(targetProcess) || !target) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto object = win32::findHandle(source);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *target = win32::addHandle(object);
  // Closed only after the new entry exists; earlier failures leave the source open.
  if (options & DUPLICATE_CLOSE_SOURCE) win32::removeHandle(source);
  return TRUE;
}

HANDLE GetCurrentProcess() { return kCurrentProcess; }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
