// The process-status functions, for this process only: the process list
// holds this process, and the module list is the loader's list of the
// objects mapped into it (the program, its shared libraries and the modules
// loaded since), each HMODULE the object's load base as GetModuleHandle and
// LoadLibrary answer it. Another process handle fails with
// ERROR_ACCESS_DENIED. Loaded by name as "psapi.dll" (a pseudo-module of the
// stand-in) or called directly.
#pragma once

#include "win32/types.h"

// Fills ids with this process's id (4 bytes needed).
W32API BOOL EnumProcesses(DWORD* ids, DWORD bytes, DWORD* needed);
// The modules of the current process, the program first; needed receives
// the bytes the whole list takes (the list is cut at bytes).
W32API BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* needed);
// The module's file name without its folder (null: the program).
W32API DWORD GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR name, DWORD size);
// The module's file as a Linux path (null: the program).
W32API DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR name, DWORD size);
// The program's file.
W32API DWORD GetProcessImageFileNameA(HANDLE process, LPSTR name, DWORD size);
