// Modules: loading the system's shared objects by their Windows names, binding
// their exports by name or ordinal, and the process-attach/detach calls.
//
// Name rule: a Windows module name or path ("THR.DLL", "drvcore.yqn",
// "C:\Windows\vyxhome\utilkitvs.dll") is reduced to its base name, a ".dll",
// ".yqn" or ".so" extension in any case is dropped, one alias table maps the
// few names that differ from their deliverable, and "<name>.so" is looked up
// case-insensitively in the modules folder: $VYX_MODULE_DIR, else the
// "modules" folder beside the program's bin folder. A path naming an existing
// file is loaded as it is. The few Windows libraries that the stand-in itself
// provides ("kernel32", "version", "psapi") resolve to pseudo-modules whose
// exports are the stand-in's functions; any other Windows library (msvcrt,
// ...) fails with ERROR_MOD_NOT_FOUND.
//
// HMODULE values: a loaded module's HMODULE is its load base (the address
// dladdr reports as the object's base), so any address inside the module
// leads back to it. A module loaded as a data file gets the address of an
// internal record with the low bit set, as on Windows. HMODULEs are pointers,
// never 32-bit handle ids.
//
// A module's DllMain(HINSTANCE, DWORD reason, LPVOID), when it exports one, is
// called with DLL_PROCESS_ATTACH after the first load and DLL_PROCESS_DETACH
// before the last FreeLibrary unloads it. Thread attach/detach is not
// delivered. An attach that answers FALSE fails the load with
// ERROR_DLL_INIT_FAILED. A module that is in the process already as another
// module's dependency is not attached by LoadLibrary, nor detached when that
// load is freed: it lives as long as the module that needs it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win32/types.h"

#define DLL_PROCESS_DETACH 0u
#define DLL_PROCESS_ATTACH 1u
#define DLL_THREAD_ATTACH 2u
#define DLL_THREAD_DETACH 3u

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001u
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002u
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008u
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020u
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040u

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

// A bound export; cast it to its real function type before calling. (The
// type is void(void), which converts to and from every function type without
// a cast-function-type warning.)
typedef void (*FARPROC)();

W32API HMODULE LoadLibraryA(LPCSTR name);
W32API HMODULE LoadLibraryW(LPCWSTR name);
W32API HMODULE LoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags);
W32API HMODULE LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags);
W32API BOOL FreeLibrary(HMODULE module);
// name may be an ordinal (MAKEINTRESOURCE): it is found through the module's
// ordinal table (VYX_ORDINAL_TABLE below). A stdcall-decorated "_name@N"
// that is not exported finds the plain "name".
W32API FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// Null answers the program itself. Does not load anything.
W32API HMODULE GetModuleHandleA(LPCSTR name);
W32API HMODULE GetModuleHandleW(LPCWSTR name);
W32API BOOL GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module);
W32API BOOL GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module);
// The module's file as a Linux path. A buffer too small receives a truncated,
// terminated text; the answer is then size and the error
// ERROR_INSUFFICIENT_BUFFER.
W32API DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
W32API DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// The process's error mode: which failures the system reports in a message
// box of its own. SetErrorMode answers the previous mode. The stand-in shows
// no such box (a failed load is answered only by its result), so the mode
// has no other effect; callers set SEM_NOOPENFILEERRORBOX around loads of
// libraries that may be missing, as on Windows.
#define SEM_FAILCRITICALERRORS 0x0001u
#define SEM_NOGPFAULTERRORBOX 0x0002u
#define SEM_NOALIGNMENTFAULTEXCEPT 0x0004u
#define SEM_NOOPENFILEERRORBOX 0x8000u
W32API UINT SetErrorMode(UINT mode);

#define LoadLibrary LoadLibraryA
#define LoadLibraryEx LoadLibraryExA
#define GetModuleHandle GetModuleHandleA
#define GetModuleHandleEx GetModuleHandleExA
#define GetModuleFileName GetModuleFileNameA

// The ordinal table a module publishes so that GetProcAddress finds its
// exports by ordinal:
//   VYX_ORDINAL_TABLE({1, "VyxMain"}, {2, "SomeExport"});
// at namespace scope in one source of the module. The names must be exported
// (VYX_EXPORT) by the same module.
struct VyxOrdinalEntry {
  WORD ordinal;
  const char* name;
};
// Every module's table has the same name; a section of its own keeps
// AddressSanitizer from taking two modules' tables in one process for an
// ODR violation. Clang's AddressSanitizer watches globals of such a section
// too: there the table is not watched at all, since a program linked to two
// modules would have both register their table at the one address the name
// resolves to, with different sizes, and a neighbour of the shorter would
// read as its overflow.
#if defined(__clang__)
#define VYX_ORDINAL_TABLE_ATTRIBUTES \
  __attribute__((visibility("default"), section(".data.rel.ro.vyxordinals"), no_sanitize("address")))
#else
#define VYX_ORDINAL_TABLE_ATTRIBUTES \
  __attribute__((visibility("default"), section(".data.rel.ro.vyxordinals")))
#endif
#define VYX_ORDINAL_TABLE(...)                                                           \
  extern "C" VYX_ORDINAL_TABLE_ATTRIBUTES const VyxOrdinalEntry VyxOrdinalTable[] = { \
      __VA_ARGS__, {0, nullptr}}

namespace win32 {

// The folder modules are loaded from (see the name rule above).
W32API std::string moduleDirectory();
// The file a Windows module name resolves to in the given folder, or "" when
// there is none. System pseudo-modules resolve to "".
W32API std::string resolveModulePath(std::string_view name, const std::string& directory);
W32API std::string resolveModulePath(std::string_view name);
// The module that contains an address (null when none does).
W32API HMODULE moduleFromAddress(const void* address);

// A test switch of the loader, for code that must cope with a missing
// module or export: a hidden module cannot be loaded (LoadLibrary answers
// null with ERROR_MOD_NOT_FOUND) and a hidden export of a module is not found
// (GetProcAddress answers null with ERROR_PROC_NOT_FOUND, by its name and its
// decorated form) until clearHidden. Names as LoadLibrary takes them ("comctl32",
// "comctl32.dll"), without regard to case.
W32API void hideModule(std::string_view module);
W32API void hideExport(std::string_view module, std::string_view name);
W32API void clearHidden();
// An export of the module that contains `self` (an address inside the
// caller's own module), looked up by name; null when absent. This is how a
// module binds its own exported callbacks, whether it was loaded globally or
// locally.
W32API FARPROC findOwnExport(const void* self, const char* name);

// A Windows library that the stand-in (or a library built on it) provides
// under its Windows name, e.g. "comctl32" by the window-system stand-in. Its
// exports are bound by GetProcAddress like a module's. Registering a name
// twice adds to its exports.
struct SystemExport {
  const char* name;
  FARPROC proc;
};
W32API void registerSystemLibrary(std::string_view name, const std::vector<SystemExport>& exports);

// Called by FreeLibrary with a code module about to be unmapped (after its
// DllMain has been told), so that what the stand-ins keep of a module (the
// window classes it registered) goes with it instead of pointing into freed
// code. A listener is added once and kept for the process.
typedef void (*ModuleUnloadListener)(HMODULE module);
W32API void addModuleUnloadListener(ModuleUnloadListener listener);

}  // namespace win32
