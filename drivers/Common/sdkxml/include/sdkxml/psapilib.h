// The process-status library, bound at run time for the drivers' lists of the
// process's modules: the module handle and five entry points, each null when
// the library or the export is missing.
#pragma once

#include <cstdint>

#include "win32/module.h"

class CPsapiLibrary {
 public:
  typedef int32_t (*EnumProcessesFn)(uint32_t* ids, uint32_t bytes, uint32_t* needed);
  typedef int32_t (*EnumProcessModulesFn)(HANDLE process, HMODULE* modules, uint32_t bytes, uint32_t* needed);
  typedef uint32_t (*GetModuleBaseNameAFn)(HANDLE process, HMODULE module, char* name, uint32_t size);
  typedef uint32_t (*GetModuleFileNameExAFn)(HANDLE process, HMODULE module, char* name, uint32_t size);
  typedef uint32_t (*GetProcessImageFileNameAFn)(HANDLE process, char* name, uint32_t size);

  CPsapiLibrary();
  ~CPsapiLibrary();
  CPsapiLibrary(const CPsapiLibrary&) = delete;
  CPsapiLibrary& operator=(const CPsapiLibrary&) = delete;

  HMODULE m_hModule = nullptr;
  EnumProcessesFn m_pEnumProcesses = nullptr;
  EnumProcessModulesFn m_pEnumProcessModules = nullptr;
  GetModuleBaseNameAFn m_pGetModuleBaseNameA = nullptr;
  GetModuleFileNameExAFn m_pGetModuleFileNameExA = nullptr;
  GetProcessImageFileNameAFn m_pGetProcessImageFileNameA = nullptr;
};
