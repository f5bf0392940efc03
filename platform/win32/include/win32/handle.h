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

// Starting a program. Only the build's own programs run: a program named
// "<Windows folder>\vyxhome\<name>.exe" (as the application name, or as the
// first word of the command line, quoted when it holds blanks) is the
// build's program <name> (the modules' base-name rule: folder and extension
// dropped), found in the build's programs folder (the "bin" folder beside
// the modules folder). The rest of the command line becomes its arguments
// (split at blanks, double quotes keep blanks); it runs with this process's
// environment and set of named objects (win32/sync.h), in the given current folder (a Windows name; null: this
// process's). Any other program name, or a program the build lacks, answers
// FALSE with ERROR_FILE_NOT_FOUND; a STARTUPINFOA whose cb is not its size
// answers FALSE with ERROR_INVALID_PARAMETER. The process handle and the
// thread handle are signalled when the program ends; GetExitCodeProcess
// answers STILL_ACTIVE until then, then its exit code. Close both handles
// with CloseHandle. The creation flags, the inheritance flag and the
// security records are not used.
typedef struct _STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

W32API BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                           LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                           LPPROCESS_INFORMATION processInformation);
// Ends a process that CreateProcessA started; its exit code becomes
// exitCode. FALSE with ERROR_INVALID_HANDLE for any other handle.
W32API BOOL TerminateProcess(HANDLE process, UINT exitCode);
