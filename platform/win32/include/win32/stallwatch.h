// The watch for stalled waits, for the window system's test driver.
//
// While the test driver holds the virtual clock, time only moves when the
// test moves it, so a wait on a kernel object that no thread of the process
// can satisfy waits for ever. With the watch on and VYX_UNATTENDED set, a
// wait of the watching thread (the one that turned the watch on: the test's)
// in WaitForSingleObject or WaitForMultipleObjects fails with StallError
// instead when every thread of the process is idle:
//   - blocked in such a wait, or sleeping in Sleep, or idle in the window
//     system's message wait (IdleScope), and
//   - each thread that waits with a time-out, or sleeps, has already gone
//     round once since anything last happened (no object signalled, no
//     thread started or ended, no message sent or posted, no clock moved:
//     noteProgress)
//     and began its present wait after every thread that waits without one
//     (so it has seen what they did before they stopped), and
//   - no wait includes an object that another process may signal.
// The decision comes from what the threads are doing, not from how long the
// wait took: a time-out under the virtual clock brings nothing new, since the
// process's clock has not moved. A thread blocked anywhere else (a read, a
// lock, a join) counts as running, so the watch never fails a wait that it
// cannot judge.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "win32/types.h"

namespace win32 {

struct IdleThread;

// A wait or a loop nobody can end: the window system's test driver throws it
// for a message loop with nothing left to do, and a watched wait for a kernel
// object no thread can signal.
class W32API StallError : public std::runtime_error {
 public:
  explicit StallError(const std::string& what);
  ~StallError() override;
};

// How long a modal loop nobody attends waits before it fails: VYX_UNATTENDED
// in seconds, 0 (unset, 0 or not a number) for ever. Also turns the watch
// for stalled waits on.
W32API uint64_t unattendedLimitMs();

// Called with the text of a stall before the wait throws it (the test driver
// keeps the first one).
typedef void (*StallReport)(const char* text);

// Turns the watch on for the calling thread, or off with a null report.
W32API void watchStalls(StallReport report);

// Something happened that may let a waiting thread go on: a message sent or
// posted, the virtual clock moved, a test action run. Signalling a kernel
// object and a thread's end count already.
W32API void noteProgress();

// Marks the calling thread idle while it lives: it waits for another thread
// (a message, a reply) and does nothing of its own meanwhile. Nothing may
// run inside it.
class W32API IdleScope {
 public:
  IdleScope();
  ~IdleScope();
  IdleScope(const IdleScope&) = delete;
  IdleScope& operator=(const IdleScope&) = delete;

 private:
  struct IdleThread* entry_ = nullptr;
};

}  // namespace win32
