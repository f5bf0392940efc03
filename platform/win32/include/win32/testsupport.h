// Test support of the Win32 layer: state a test reads to order its threads
// by what they are doing instead of by how long it slept. Product code never
// calls these.
#pragma once

#include <cstddef>

#include "win32/types.h"

namespace win32 {

// The number of threads now blocked in WaitForSingleObject or
// WaitForMultipleObjects on a wait that includes `object` (every blocked
// wait of the process when null). A thread counted here has looked at its
// objects and found none it could take, so a change of the object made after
// this answers wakes it; an invalid handle counts none.
W32API size_t waitingThreads(HANDLE object = nullptr);

// True when a thread of another process is blocked in WaitForSingleObject or
// WaitForMultipleObjects on a wait that includes the named event, semaphore
// or mutex `object`: it has looked at the object and found nothing to take,
// so a change made after this answers is seen by it. False for an object
// without a name, one shared within this process only, and an invalid
// handle.
W32API bool waitedOnElsewhere(HANDLE object);

// The wait behind the time-out of WaitForSingleObject and
// WaitForMultipleObjects, for a time other than 0 and INFINITE, once none of
// the objects can be taken. Null restores the real wait. Answers the previous
// one. A test installs its own to let the clock it controls pass instead of
// waiting (the time-out of a command that hangs on purpose), as it does for
// Sleep with setSleepSource (win32/time.h). The source runs on the waiting
// thread and answers true when it let the time pass: the wait then looks at
// its objects once more and, none taken, times out; false leaves the wait to
// the real clock (a thread whose time the test does not drive).
typedef bool (*WaitSource)(DWORD milliseconds);
W32API WaitSource setWaitSource(WaitSource source);

}  // namespace win32
