// The process-status library binding.
#include "sdkxml/psapilib.h"

// Binds the process-status functions at run time: the constructor loads psapi.dll and looks up its
// entry points, the destructor frees it. Nothing throws; an export that is not found leaves a null
// pointer. The pointers must not be used after the object is gone.
CPsapiLibrary::CPsapiLibrary() {
  m_hModule = LoadLibraryA("psapi.dll");
  if (!m_hModule) return;
  m_pEnumProcesses = reinterpret_cast<EnumProcessesFn>(GetProcAddress(m_hModule, "EnumProcesses"));
  m_pEnumProcessModules = reinterpret_cast<EnumProcessModulesFn>(GetProcAddress(m_hModule, "EnumProcessModules"));
  m_pGetModuleBaseNameA = reinterpret_cast<GetModuleBaseNameAFn>(GetProcAddress(m_hModule, "GetModuleBaseNameA"));
  m_pGetModuleFileNameExA =
      reinterpret_cast<GetModuleFileNameExAFn>(GetProcAddress(m_hModule, "GetModuleFileNameExA"));
  m_pGetProcessImageFileNameA =
      reinterpret_cast<GetProcessImageFileNameAFn>(GetProcAddress(m_hModule, "GetProcessImageFileNameA"));
}

CPsapiLibrary::~CPsapiLibrary() {
  if (m_hModule) FreeLibrary(m_hModule);
}
