// The process-status functions over the loader's list of mapped objects.
#include "win32/psapi.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

#include "win32/errors.h"
#include "win32/handle.h"
#include "win32/module.h"

namespace {

// Passes just the value GetCurrentProcess() returns. For another handle the error is set here, so
// callers can return failure at once.
bool IsThisProcess(HANDLE process) {
  if (process == GetCurrentProcess()) return true;
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

// The load base of every object with a file name or the program, in the
// loader's order (the program first).
std::vector<HMODULE> LoadedObjects() {
  std::vector<HMODULE> list;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto& out = *static_cast<std::vector<HMODULE>*>(data);
        // The list is still empty on the first call, which is for the program. The loader gives
        // the program an empty name, so it has to bypass the name test.
        const bool program = out.empty();
        if (!program && (!info->dlpi_name || !info->dlpi_name[0])) return 0;  // the vDSO
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type != PT_LOAD) continue;
          Dl_info where{};
          // dlpi_addr is an offset, and 0 for a program linked at a fixed address, so it cannot
          // serve as the base. dladdr answers the base from an address in the first loaded
          // segment.
          const void* address = reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
          if (dladdr(address, &where) && where.dli_fbase) out.push_back(static_cast<HMODULE>(where.dli_fbase));
          // One segment is enough; going on would list the object again for its other segments.
          break;
        }
        return 0;
      },
      &list);
  return list;
}

DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
  // Size 0 must be refused, as size - 1 below would wrap round.
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // A long text is cut without an error: "libm.so" with size 4 copies "lib" and returns 3.
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return static_cast<DWORD>(n);
}

std::string FileOf(HMODULE module) {
  char path[4096] = {};
  // A count that fills the buffer means a cut path, which is answered as empty.
  const DWORD n = GetModuleFileNameA(module, path, sizeof path);
  return std::string(path, n < sizeof path ? n : 0);
}

}  // namespace

BOOL EnumProcesses(DWORD* ids, DWORD bytes, DWORD* needed) {
  if (!ids || !needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *needed = 0;
  if (bytes >= sizeof(DWORD)) {
    ids[0] = GetCurrentProcessId();
    *needed = sizeof(DWORD);
  }
  return TRUE;
}

BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* needed) {
  if (!needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!IsThisProcess(process)) return FALSE;
  const std::vector<HMODULE> list = LoadedObjects();
  *needed = static_cast<DWORD>(list.size() * sizeof(HMODULE));
  // needed holds the full size even if modules is null or short, so a caller can ask first. With
  // 8-byte handles, 20 bytes have room for 2.
  const size_t room = modules ? bytes / sizeof(HMODULE) : 0;
  for (size_t i = 0; i < list.size() && i < room; ++i) modules[i] = list[i];
  return TRUE;
}

DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR name, DWORD size) {
  if (!IsThisProcess(process)) return 0;
  const std::string path = FileOf(module);
  if (path.empty()) return 0;
  return CopyOut(path, name, size);
}

DWORD GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR name, DWORD size) {
  if (!IsThisProcess(process)) return 0;
  const std::string path = FileOf(module);
  if (path.empty()) return 0;
  const size_t slash = path.find_last_of('/');
  return CopyOut(slash == std::string::npos ? path : path.substr(slash + 1), name, size);
}

DWORD GetProcessImageFileNameA(HANDLE process, LPSTR name, DWORD size) {
  if (!IsThisProcess(process)) return 0;
  return CopyOut(FileOf(nullptr), name, size);
}
