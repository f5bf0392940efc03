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

#define PROCESS_DUP_HANDLE 0x0040u
#define PROCESS_QUERY_INFORMATION 0x0400u

// Opens a process by id. Only the calling process itself can be opened (its
// handles are the only ones this layer can duplicate); any other id fails
// with ERROR_INVALID_PARAMETER, as Windows answers for a process that does
// not exist. The handle is closed with CloseHandle and is accepted as the
// source or target process of DuplicateHandle.
W32API HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
W32API DWORD GetCurrentProcessId();
