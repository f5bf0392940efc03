// The page filter manager of the driver: the filters that run on the scan
// road between the scan queue and the application, each on a thread of its
// own. The kit builds no filter yet, so the manager stays empty: its output
// is the queue it reads.
#pragma once

#include <cstdint>

#include "sdklib/queue.h"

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
