// Objects that threads wait on (internal).
//
// The state of every waitable object of the process is guarded by one lock,
// waitLock(), and a change of an object wakes the threads waiting on it,
// which look again at all their objects; so a wait on several objects (also
// wait-all) is one atomic check.
#pragma once

#include <memory>
#include <mutex>

#include "handles.h"

namespace win32 {

std::mutex& waitLock();
// Wakes the threads waiting on the object (every waiting thread for null)
// to look at their objects again. Call after a change of the object's state,
// without waitLock() held.
class Waitable;
void notifyWaiters(const Waitable* changed = nullptr);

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
};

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
