// The page filter manager of the driver: the filters that run on the scan
// road between the scan queue and the application, each on a thread of its
// own. The kit builds no filter yet, so the manager stays empty: its output
// is the queue it reads.
#pragma once

#include <cstdint>

#include "sdklib/queue.h"
#include "win32/sync.h"

// The page-memory lock shared by the filters: an auto-reset event, created
// signalled, used as a lock that one thread takes and another may release
// (a page-memory filter takes it on a page's first data and gives it back
// after the page's window done, possibly on another thread).
class CLockManager {
 public:
  CLockManager();
  virtual ~CLockManager();
  CLockManager(const CLockManager&) = delete;
  CLockManager& operator=(const CLockManager&) = delete;

  // Waits without a time limit until the lock is free, then holds it.
  virtual void Lock();
  // Frees the lock; any thread may call it.
  virtual void Unlock();

 private:
  HANDLE m_hEvent;
};

class CFilterManager {
 public:
  // Removes every filter.
  void RemoveAll() { m_lCount = 0; }
  // The queue the first filter reads.
  void SetGetQueue(SDKQueueC* queue) { m_pGetQueue = queue; }
  SDKQueueC* GetGetQueue() const { return m_pGetQueue; }
  // The queue the last filter writes; the get queue while there is none.
  SDKQueueC* GetOutputQueue() const { return m_pGetQueue; }
  int32_t GetCount() const { return m_lCount; }
  bool IsRunning() const { return m_bRunning; }
  void Start() { m_bRunning = m_lCount > 0; }
  void Stop() { m_bRunning = false; }

 private:
  SDKQueueC* m_pGetQueue = nullptr;
  int32_t m_lCount = 0;
  bool m_bRunning = false;
};
