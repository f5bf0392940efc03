// A small module for the loader tests: exports by name and by ordinal, a
// DllMain whose attach and detach show in the debug output, and exports that
// reach the module's own resources and callbacks.
#include <cstdlib>
#include <cstring>

#include "testmod_ids.h"
#include "win32/debug.h"
#include "win32/module.h"
#include "win32/resource.h"

namespace {
HINSTANCE g_instance = nullptr;
}

VYX_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_instance = instance;
    OutputDebugStringA("testmod: process attach\n");
    const char* fail = std::getenv("VYX_TESTMOD_FAIL_ATTACH");
    if (fail && std::strcmp(fail, "1") == 0) return FALSE;
  } else if (reason == DLL_PROCESS_DETACH) {
    OutputDebugStringA("testmod: process detach\n");
  }
  return TRUE;
}

VYX_EXPORT int TestModAdd(int a, int b) { return a + b; }

VYX_EXPORT const char* TestModName() { return "testmod"; }

VYX_EXPORT INT_PTR TestModSeven() { return 7; }

// The instance handle DllMain received.
VYX_EXPORT HINSTANCE TestModInstance() { return g_instance; }

// Reads one of the module's own strings through its own module handle.
VYX_EXPORT int TestModOwnString(UINT id, char* buffer, int size) {
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&TestModOwnString), &self))
    return -1;
  return LoadStringA(self, id, buffer, size);
}

// Calls one of the module's own exports, found by name; -1 when absent.
VYX_EXPORT INT_PTR TestModCallOwn(const char* name) {
  FARPROC proc = win32::findOwnExport(reinterpret_cast<const void*>(&TestModCallOwn), name);
  return proc ? reinterpret_cast<INT_PTR (*)()>(proc)() : -1;
}

VYX_ORDINAL_TABLE({1, "TestModAdd"}, {2, "TestModName"}, {7, "TestModSeven"});
