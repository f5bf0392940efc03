// Closing and duplicating kernel-object handles.
#pragma once

#include "win32/types.h"

#define DUPLICATE_CLOSE_SOURCE 0x00000001u
#define DUPLICATE_SAME_ACCESS 0x00000002u

W32API BOOL CloseHandle(HANDLE handle);
W32API BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess,
                            LPHANDLE target, DWORD access, BOOL inherit, DWORD options);
// The pseudo handle of the calling process, as DuplicateHandle expects it.
W32API HANDLE GetCurrentProcess();
W32API DWORD GetCurrentProcessId();
