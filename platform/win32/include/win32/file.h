// Files, folders, searches and file mappings of the Win32 stand-in.
//
// Names go through win32::hostPath (win32/path.h): '\' and '/' both work,
// drive letters map under the special-folder root, and missing exact names
// are found case-insensitively. Narrow names are UTF-8, wide names UTF-16.
//
// File, search and mapping handles are kernel objects: 32-bit ids closed with
// CloseHandle (searches with FindClose).
//
// Sharing: the share modes of CreateFile are checked against the other open
// handles of this process on the same file (ERROR_SHARING_VIOLATION), and
// DeleteFile/MoveFile refuse a file that is open without FILE_SHARE_DELETE.
// Other processes are not seen.
//
// The read-only attribute is the file's write bits: SetFileAttributes with
// FILE_ATTRIBUTE_READONLY clears them, without it sets the owner's write bit.
// The layer itself refuses write opens, truncation, deletion and replacement
// of such files with ERROR_ACCESS_DENIED, also for root. On folders the
// attribute is not kept. The hidden attribute of a regular file is kept as
// an extended attribute of the file; a file rewritten through a new file
// (the profile functions) loses it. A regular file reports
// FILE_ATTRIBUTE_READONLY and FILE_ATTRIBUTE_HIDDEN as it has them, else
// FILE_ATTRIBUTE_NORMAL (alone); folders report FILE_ATTRIBUTE_DIRECTORY.
// Other attributes are not kept.
#pragma once

#include <string_view>

#include "win32/time.h"
#include "win32/types.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_READ_DATA 0x0001u
#define FILE_WRITE_DATA 0x0002u
#define FILE_APPEND_DATA 0x0004u
#define DELETE 0x00010000u

#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define FILE_SHARE_DELETE 0x4u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define MOVEFILE_REPLACE_EXISTING 0x1u
#define MOVEFILE_COPY_ALLOWED 0x2u
#define MOVEFILE_WRITE_THROUGH 0x8u

#define OF_READ 0x0000u
#define OF_WRITE 0x0001u
#define OF_READWRITE 0x0002u
#define OF_EXIST 0x4000u
#define OFS_MAXPATHNAME 128
#define HFILE_ERROR ((HFILE)-1)

// Page protections and view access of file mappings.
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define PAGE_WRITECOPY 0x08u
#define FILE_MAP_COPY 0x0001u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu

typedef int HFILE;

// Only the offset fields are used: a read or write with an OVERLAPPED record
// runs synchronously at that offset.
typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

typedef WIN32_FIND_DATAA WIN32_FIND_DATA;
typedef LPWIN32_FIND_DATAA LPWIN32_FIND_DATA;

typedef struct _OFSTRUCT {
  BYTE cBytes;
  BYTE fFixedDisk;
  WORD nErrCode;
  WORD Reserved1;
  WORD Reserved2;
  CHAR szPathName[OFS_MAXPATHNAME];
} OFSTRUCT, *LPOFSTRUCT;

W32API HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE templateFile);
W32API HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE templateFile);
W32API BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
W32API BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                      LPOVERLAPPED overlapped);
W32API DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
W32API BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition,
                             DWORD method);
W32API BOOL SetEndOfFile(HANDLE file);
W32API DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
W32API BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
W32API BOOL FlushFileBuffers(HANDLE file);
// Existence test only (OF_EXIST): answers 1 and fills szPathName with the
// full host path when the file exists, HFILE_ERROR otherwise.
W32API HFILE OpenFile(LPCSTR name, LPOFSTRUCT info, UINT style);

W32API HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
W32API HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
W32API BOOL FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA data);
W32API BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW data);
W32API BOOL FindClose(HANDLE search);

W32API BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES security);
W32API BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security);
W32API BOOL RemoveDirectoryA(LPCSTR name);
W32API BOOL RemoveDirectoryW(LPCWSTR name);
W32API BOOL DeleteFileA(LPCSTR name);
W32API BOOL DeleteFileW(LPCWSTR name);
W32API BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists);
W32API BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
W32API BOOL MoveFileA(LPCSTR from, LPCSTR to);
W32API BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
W32API BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
W32API BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
W32API DWORD GetFileAttributesA(LPCSTR name);
W32API DWORD GetFileAttributesW(LPCWSTR name);
W32API BOOL SetFileAttributesA(LPCSTR name, DWORD attributes);
W32API BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes);

// The temporary folder with a trailing separator; the length without the
// terminator, or the size needed with it when the buffer is too small.
W32API DWORD GetTempPathA(DWORD size, LPSTR buffer);
W32API DWORD GetTempPathW(DWORD size, LPWSTR buffer);
// folder + up to three characters of the prefix + hex digits + ".tmp".
// With unique 0 a new empty file is created and its number answered;
// otherwise the name is only formed. 0 on failure.
W32API UINT GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR name);
W32API UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR name);
// The process's current folder, in Windows form through the folder root's
// mapping (drive C: below the root, UNC names below its "unc" folder; a
// host folder outside the root as it is); the length, or the size needed when the buffer is too small. The
// file dialogs move the same folder as the user moves.
W32API DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
// Makes a folder (a Windows or a host name) the current folder.
W32API BOOL SetCurrentDirectoryA(LPCSTR name);
// The absolute host form of a name (see hostPath), "." and ".." resolved.
W32API DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart);
W32API DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart);

// File mappings: over a file handle, or over the paging file with
// INVALID_HANDLE_VALUE. Named mappings are shared within the process; a
// second create of a name answers the same mapping with
// ERROR_ALREADY_EXISTS. A view keeps its mapping alive until it is unmapped.
W32API HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                                 DWORD sizeHigh, DWORD sizeLow, LPCSTR name);
W32API HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                                 DWORD sizeHigh, DWORD sizeLow, LPCWSTR name);
W32API HANDLE OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name);
W32API HANDLE OpenFileMappingW(DWORD access, BOOL inherit, LPCWSTR name);
// The offset must be a multiple of 65536 (ERROR_MAPPED_ALIGNMENT); a size of
// 0 maps the rest of the mapping.
W32API LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                            SIZE_T size);
W32API BOOL UnmapViewOfFile(LPCVOID view);
W32API BOOL FlushViewOfFile(LPCVOID view, SIZE_T size);

inline HANDLE CreateFile(LPCSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD d, DWORD f, HANDLE t) {
  return CreateFileA(n, a, s, sa, d, f, t);
}
inline HANDLE CreateFile(LPCWSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD d, DWORD f, HANDLE t) {
  return CreateFileW(n, a, s, sa, d, f, t);
}
inline HANDLE FindFirstFile(LPCSTR p, LPWIN32_FIND_DATAA d) { return FindFirstFileA(p, d); }
inline HANDLE FindFirstFile(LPCWSTR p, LPWIN32_FIND_DATAW d) { return FindFirstFileW(p, d); }
inline BOOL FindNextFile(HANDLE h, LPWIN32_FIND_DATAA d) { return FindNextFileA(h, d); }
inline BOOL FindNextFile(HANDLE h, LPWIN32_FIND_DATAW d) { return FindNextFileW(h, d); }
inline BOOL CreateDirectory(LPCSTR n, LPSECURITY_ATTRIBUTES s) { return CreateDirectoryA(n, s); }
inline BOOL CreateDirectory(LPCWSTR n, LPSECURITY_ATTRIBUTES s) { return CreateDirectoryW(n, s); }
inline BOOL RemoveDirectory(LPCSTR n) { return RemoveDirectoryA(n); }
inline BOOL RemoveDirectory(LPCWSTR n) { return RemoveDirectoryW(n); }
inline BOOL DeleteFile(LPCSTR n) { return DeleteFileA(n); }
inline BOOL DeleteFile(LPCWSTR n) { return DeleteFileW(n); }
inline BOOL CopyFile(LPCSTR a, LPCSTR b, BOOL f) { return CopyFileA(a, b, f); }
inline BOOL CopyFile(LPCWSTR a, LPCWSTR b, BOOL f) { return CopyFileW(a, b, f); }
inline BOOL MoveFile(LPCSTR a, LPCSTR b) { return MoveFileA(a, b); }
inline BOOL MoveFile(LPCWSTR a, LPCWSTR b) { return MoveFileW(a, b); }
inline BOOL MoveFileEx(LPCSTR a, LPCSTR b, DWORD f) { return MoveFileExA(a, b, f); }
inline BOOL MoveFileEx(LPCWSTR a, LPCWSTR b, DWORD f) { return MoveFileExW(a, b, f); }
inline DWORD GetFileAttributes(LPCSTR n) { return GetFileAttributesA(n); }
inline DWORD GetFileAttributes(LPCWSTR n) { return GetFileAttributesW(n); }
inline BOOL SetFileAttributes(LPCSTR n, DWORD a) { return SetFileAttributesA(n, a); }
inline BOOL SetFileAttributes(LPCWSTR n, DWORD a) { return SetFileAttributesW(n, a); }
inline DWORD GetTempPath(DWORD n, LPSTR b) { return GetTempPathA(n, b); }
inline DWORD GetTempPath(DWORD n, LPWSTR b) { return GetTempPathW(n, b); }
inline UINT GetTempFileName(LPCSTR f, LPCSTR p, UINT u, LPSTR n) { return GetTempFileNameA(f, p, u, n); }
inline UINT GetTempFileName(LPCWSTR f, LPCWSTR p, UINT u, LPWSTR n) { return GetTempFileNameW(f, p, u, n); }
inline DWORD GetFullPathName(LPCSTR n, DWORD s, LPSTR b, LPSTR* f) { return GetFullPathNameA(n, s, b, f); }
inline DWORD GetFullPathName(LPCWSTR n, DWORD s, LPWSTR b, LPWSTR* f) { return GetFullPathNameW(n, s, b, f); }
inline HANDLE CreateFileMapping(HANDLE f, LPSECURITY_ATTRIBUTES s, DWORD p, DWORD h, DWORD l, LPCSTR n) {
  return CreateFileMappingA(f, s, p, h, l, n);
}
inline HANDLE CreateFileMapping(HANDLE f, LPSECURITY_ATTRIBUTES s, DWORD p, DWORD h, DWORD l, LPCWSTR n) {
  return CreateFileMappingW(f, s, p, h, l, n);
}
inline HANDLE OpenFileMapping(DWORD a, BOOL i, LPCSTR n) { return OpenFileMappingA(a, i, n); }
inline HANDLE OpenFileMapping(DWORD a, BOOL i, LPCWSTR n) { return OpenFileMappingW(a, i, n); }

namespace win32 {

// Windows wildcard matching of one file name, as FindFirstFile does it:
// case-insensitive, '*' and '?', with the MS-DOS rules ("*.*" matches every
// name, also names without a dot; "*." only names without a dot; a '?'
// before a dot or at the end also matches nothing).
W32API bool matchesPattern(std::string_view pattern, std::string_view name);

// Gives the file `to` the access of the file `from` (who may read and write
// it), as a copy made to replace a document keeps the document's ACL on
// Windows. False, with the last error, when either cannot be reached.
W32API bool copyFileAccess(const char* from, const char* to);

// Makes a file readable and writable by its owner alone, as a file in a
// Windows user profile is (logs that hold what a user scanned).
W32API bool restrictToOwner(const char* name);

}  // namespace win32
