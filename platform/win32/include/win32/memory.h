// Memory: the global and local allocators with movable blocks and lock
// counts, private heaps, and the process's out-of-memory handler.
//
// A fixed block's handle is its address. A movable block's handle is a 32-bit
// id (never a valid address), so it fits the 32-bit fields that keep it; its
// address changes only when GlobalReAlloc is allowed to move it. Global and
// local memory share one allocator, as on Win32.
#pragma once

#include "win32/types.h"

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_NOCOMPACT 0x0010u
#define GMEM_NODISCARD 0x0020u
#define GMEM_ZEROINIT 0x0040u
#define GMEM_MODIFY 0x0080u
#define GMEM_DISCARDABLE 0x0100u
#define GMEM_NOT_BANKED 0x1000u
#define GMEM_SHARE 0x2000u
#define GMEM_DDESHARE 0x2000u
#define GMEM_NOTIFY 0x4000u
#define GMEM_INVALID_HANDLE 0x8000u
#define GMEM_DISCARDED 0x4000u
#define GMEM_LOCKCOUNT 0x00FFu
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_NOCOMPACT 0x0010u
#define LMEM_NODISCARD 0x0020u
#define LMEM_ZEROINIT 0x0040u
#define LMEM_MODIFY 0x0080u
#define LMEM_DISCARDABLE 0x0F00u
#define LMEM_DISCARDED 0x4000u
#define LMEM_INVALID_HANDLE 0x8000u
#define LMEM_LOCKCOUNT 0x00FFu
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define NONZEROLHND LMEM_MOVEABLE
#define NONZEROLPTR LMEM_FIXED

#define HEAP_NO_SERIALIZE 0x00000001u
#define HEAP_GROWABLE 0x00000002u
#define HEAP_GENERATE_EXCEPTIONS 0x00000004u
#define HEAP_ZERO_MEMORY 0x00000008u
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010u

#ifndef ERROR_DISCARDED
#define ERROR_DISCARDED 157u
#endif
#ifndef ERROR_NOT_LOCKED
#define ERROR_NOT_LOCKED 158u
#endif

W32API HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
W32API HGLOBAL GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags);
// Answers null on success, the handle itself on failure.
W32API HGLOBAL GlobalFree(HGLOBAL memory);
W32API LPVOID GlobalLock(HGLOBAL memory);
// Nonzero while the block stays locked; FALSE with NO_ERROR when this call
// unlocked it, FALSE with ERROR_NOT_LOCKED when it was not locked.
W32API BOOL GlobalUnlock(HGLOBAL memory);
W32API SIZE_T GlobalSize(HGLOBAL memory);
// The lock count in the low byte, with GMEM_SHARE / GMEM_DISCARDABLE /
// GMEM_DISCARDED; GMEM_INVALID_HANDLE for an unknown handle.
W32API UINT GlobalFlags(HGLOBAL memory);
// The handle of the block that starts at the given address.
W32API HGLOBAL GlobalHandle(LPCVOID address);

W32API HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
W32API HLOCAL LocalReAlloc(HLOCAL memory, SIZE_T bytes, UINT flags);
W32API HLOCAL LocalFree(HLOCAL memory);
W32API LPVOID LocalLock(HLOCAL memory);
W32API BOOL LocalUnlock(HLOCAL memory);
W32API SIZE_T LocalSize(HLOCAL memory);
W32API UINT LocalFlags(HLOCAL memory);
W32API HLOCAL LocalHandle(LPCVOID address);

W32API HANDLE GetProcessHeap();
// maximumSize 0 makes a heap that grows as needed.
W32API HANDLE HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize);
W32API BOOL HeapDestroy(HANDLE heap);
W32API LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
W32API LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID memory, SIZE_T bytes);
W32API BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID memory);
// (SIZE_T)-1 for a block that is not of this heap.
W32API SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID memory);

// The process's out-of-memory handler, called by `new` when an allocation
// cannot be satisfied, with the requested size. It answers 0 to make the
// allocation fail (std::bad_alloc) or nonzero to make `new` try again after it
// released memory. A handler that answers 0 is called once per failure; it
// never makes `new` retry. Answers the previous handler.
typedef int (*_PNH)(size_t);
W32API _PNH _set_new_handler(_PNH handler);
W32API _PNH _query_new_handler();

namespace win32 {

// What `new` does when memory runs out: calls the installed handler once with
// the size; answers when `new` should try again, throws std::bad_alloc
// otherwise (also when no handler is installed).
W32API void outOfMemory(size_t size);

}  // namespace win32
