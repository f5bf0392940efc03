// Objects that threads wait on (internal).
//
// The state of every waitable object of the process is guarded by one lock,
// waitLock(), and a change of an object wakes the threads waiting on it,
// which look again at all their objects; so a wait on several objects (also
// wait-all) is one atomic check.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "handles.h"

namespace win32 {

std::mutex& waitLock();
// Wakes the threads waiting on the object (every waiting thread for null)
// to look at their objects again. Call after a change of the object's state,
// without waitLock() held.
class Waitable;
void notifyWaiters(const Waitable* changed = nullptr);
// The same, with waitLock() held.
void notifyWaitersLocked(const Waitable* changed);
// Runs the calling thread's function of setBeforeBlockHook, if it has one
// (not again from inside it). Without waitLock() held.
void runBeforeBlockHook();

class Waitable : public KernelObject {
 public:
  // With waitLock() held: takes the object for the thread if it is signalled
  // (an auto-reset event resets, a semaphore counts down, a mutex gets its
  // owner) and answers true; `abandoned` tells that a mutex's previous owner
  // ended without releasing it.
  virtual bool tryAcquire(DWORD threadId, bool& abandoned) = 0;
  // With waitLock() held: gives back what tryAcquire took, when a wait for
  // all objects could not take them all.
  virtual void undo(DWORD threadId, bool abandoned) = 0;
  // True when another process may change the state, so waits look again
  // every few milliseconds.
  virtual bool sharedAcrossProcesses() const { return false; }
  // With waitLock() held: a thread of this process begins or ends a blocked
  // wait that includes the object (after it looked and could not take it).
  virtual void waitBegins() {}
  virtual void waitEnds() {}
  // The object's name, for diagnostics ("" when it has none).
  virtual std::string name() const { return ""; }
};

// A thread that is idle while the watch for stalled waits is on
// (win32/stallwatch.h): blocked in a wait, sleeping, or waiting in the
// window system's message wait.
struct IdleThread {
  const char* function = "";        // WaitForSingleObject, Sleep ...
  const HANDLE* handles = nullptr;  // what it waits on, as the caller named it
  DWORD count = 0;
  bool all = false;
  bool timed = false;      // it ends by itself: a time-out or a sleep
  bool spent = false;      // timed, and its last wait timed out with nothing happening since
  bool elsewhere = false;  // another process may end it
  uint64_t epoch = 0;      // progress count when it began
  uint64_t stamp = 0;      // order in which the idle threads began
};
// True while the watch is on. Cheap.
bool watchingStalls();
// Enters and leaves the list of idle threads (taking waitLock() unless
// `locked`); `timedOut` tells that a timed wait or a sleep ended by its time.
void beginIdle(IdleThread& idle, bool locked);
void endIdle(IdleThread& idle, bool timedOut, bool locked);

// A mutex that the calling thread now owns; it is abandoned when the thread
// ends without releasing it.
class OwnedByThread {
 public:
  virtual ~OwnedByThread() = default;
  // With waitLock() held, when the owning thread ends.
  virtual void abandonBy(DWORD threadId) = 0;
};
void rememberOwned(std::weak_ptr<OwnedByThread> mutex);

// Ends the calling thread's ownership of every mutex it still owns.
void abandonOwnedMutexes();

}  // namespace win32
