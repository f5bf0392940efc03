// Threads and synchronisation: threads and their ids, thread-local slots,
// critical sections, events, semaphores, mutexes, waits and interlocked
// operations.
//
// Named events, semaphores and mutexes are one object per name within the
// process, and they are shared with the other processes of the same user: a
// small state file per name under $XDG_RUNTIME_DIR/vyx-objects (else
// /dev/shm/vyx-objects-<uid>), guarded by fcntl record locks. A process keeps
// a shared lock on the file while it has the object open (so a creator sees
// ERROR_ALREADY_EXISTS while any process has it) and an exclusive lock while
// one of its threads owns a named mutex (so the kernel frees it when the
// process dies, and the next owner sees WAIT_ABANDONED). Waits on an object
// that another process may change look at it again every few milliseconds.
// "Local\name" and "name" are the same object; "Global\name" is another one.
// VYX_SESSION=<word> keeps a separate set of names (like a Windows session);
// VYX_SESSION=process one per process, which its children join with
// VYX_SESSION=p<pid> (the tests run that way, apart from each other).
#pragma once

#include "win32/types.h"

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID parameter);
typedef LPTHREAD_START_ROUTINE PTHREAD_START_ROUTINE;

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64u
#define STILL_ACTIVE 259u

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

#define TLS_OUT_OF_INDEXES 0xFFFFFFFFu

#define SYNCHRONIZE 0x00100000u
#define EVENT_MODIFY_STATE 0x0002u
#define EVENT_ALL_ACCESS 0x001F0003u
#define MUTEX_MODIFY_STATE 0x0001u
#define MUTEX_ALL_ACCESS 0x001F0001u
#define SEMAPHORE_MODIFY_STATE 0x0002u
#define SEMAPHORE_ALL_ACCESS 0x001F0003u

// ---- threads ------------------------------------------------------------------

// The stack size and creation flags are accepted and ignored. The thread's
// handle is signalled when the thread ends.
W32API HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                           LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                           LPDWORD threadId);
[[noreturn]] W32API void ExitThread(DWORD exitCode);
// STILL_ACTIVE while the thread runs.
W32API BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// No handle of this layer is a process (it starts none: ShellExecuteEx
// answers no process), so this answers FALSE with ERROR_INVALID_HANDLE.
W32API BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// The pseudo handle of the calling thread (not entered in the handle table).
W32API HANDLE GetCurrentThread();
// A small 32-bit id, stable for the thread's life, never 0.
W32API DWORD GetCurrentThreadId();
W32API DWORD GetThreadId(HANDLE thread);
// Priorities are kept and answered; they change the scheduling only as far as
// the system lets an unprivileged process (lowering works, raising may not).
W32API BOOL SetThreadPriority(HANDLE thread, int priority);
W32API int GetThreadPriority(HANDLE thread);
// The processors the process may run on (one bit each, as far as a pointer
// holds) and those the system has. Only the current process
// (GetCurrentProcess) can be asked: another handle answers FALSE with
// ERROR_INVALID_HANDLE.
W32API BOOL GetProcessAffinityMask(HANDLE process, DWORD_PTR* processMask, DWORD_PTR* systemMask);
W32API void Sleep(DWORD milliseconds);
W32API BOOL SwitchToThread();

W32API DWORD TlsAlloc();
W32API BOOL TlsFree(DWORD index);
W32API LPVOID TlsGetValue(DWORD index);
W32API BOOL TlsSetValue(DWORD index, LPVOID value);

// ---- critical sections --------------------------------------------------------

// Recursive like Windows'. Usable by value in any structure; Initialize before
// use and Delete at the end.
typedef struct _CRITICAL_SECTION {
  alignas(8) unsigned char opaque[48];  // a recursive pthread mutex
  LONG RecursionCount;
  DWORD OwningThread;
} CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;

W32API void InitializeCriticalSection(LPCRITICAL_SECTION section);
W32API BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
W32API void DeleteCriticalSection(LPCRITICAL_SECTION section);
W32API void EnterCriticalSection(LPCRITICAL_SECTION section);
W32API BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
W32API void LeaveCriticalSection(LPCRITICAL_SECTION section);

// ---- events, semaphores, mutexes ----------------------------------------------

// Creating an object whose name exists answers that object and sets
// ERROR_ALREADY_EXISTS (the other arguments are then ignored); a name held by
// an object of another kind fails with ERROR_INVALID_HANDLE. Opening a missing
// name fails with ERROR_FILE_NOT_FOUND.
W32API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                           LPCSTR name);
W32API HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                           LPCWSTR name);
W32API HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name);
W32API HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name);
W32API BOOL SetEvent(HANDLE event);
W32API BOOL ResetEvent(HANDLE event);
// Releases the threads of this process that wait on the event now (one of
// them for an auto-reset event) and leaves it non-signalled.
W32API BOOL PulseEvent(HANDLE event);

W32API HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initialCount,
                               LONG maximumCount, LPCSTR name);
W32API HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount,
                               LONG maximumCount, LPCWSTR name);
W32API HANDLE OpenSemaphoreA(DWORD access, BOOL inherit, LPCSTR name);
W32API HANDLE OpenSemaphoreW(DWORD access, BOOL inherit, LPCWSTR name);
// A release that would pass the maximum fails with ERROR_TOO_MANY_POSTS and
// leaves the count unchanged.
W32API BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

W32API HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
W32API HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
W32API HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name);
W32API HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name);
// Fails with ERROR_NOT_OWNER when the calling thread does not own the mutex.
W32API BOOL ReleaseMutex(HANDLE mutex);

#define CreateEvent CreateEventA
#define OpenEvent OpenEventA
#define CreateSemaphore CreateSemaphoreA
#define OpenSemaphore OpenSemaphoreA
#define CreateMutex CreateMutexA
#define OpenMutex OpenMutexA

// ---- waits --------------------------------------------------------------------

// WAIT_OBJECT_0 (+ index), WAIT_ABANDONED_0 (+ index) for a mutex whose owner
// ended without releasing it, WAIT_TIMEOUT, or WAIT_FAILED with the last error.
W32API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
W32API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                    DWORD milliseconds);

// ---- interlocked operations (sequentially consistent) -------------------------

inline LONG InterlockedIncrement(LONG volatile* target) {
  return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* target) {
  return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}
// The previous value.
inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) {
  return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
// Stores exchange when *target equals comparand; answers the previous value.
inline LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return comparand;
}
inline LONGLONG InterlockedIncrement64(LONGLONG volatile* target) {
  return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedDecrement64(LONGLONG volatile* target) {
  return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedExchange64(LONGLONG volatile* target, LONGLONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedExchangeAdd64(LONGLONG volatile* target, LONGLONG value) {
  return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedCompareExchange64(LONGLONG volatile* target, LONGLONG exchange,
                                             LONGLONG comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange,
                                               PVOID comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return comparand;
}

namespace win32 {

// A function the calling thread runs before it may block in a wait
// (WaitForSingleObject, WaitForMultipleObjects with a time-out other than 0)
// or a sleep: a thread that held back waking another one (the scan road's
// queues) wakes it there, so that it never waits while the other thread
// waits for what it holds. Per thread; null for none. Answers the function
// it replaces.
typedef void (*BeforeBlockHook)();
W32API BeforeBlockHook setBeforeBlockHook(BeforeBlockHook hook);

}  // namespace win32
