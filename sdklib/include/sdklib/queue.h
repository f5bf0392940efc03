// Message queues of the scan road: a first-in first-out list with a lock and
// a wake-up event, a queue that holds its producer back while more than a
// byte budget of image data is queued, and the scan queue that also limits
// how many pages the scanner runs ahead of the consumer. Each queue has one
// producer thread and one consumer thread at a time.
#pragma once

#include <atomic>
#include <cstdint>

#include "sdklib/message.h"
#include "win32/sync.h"

// A function the waiting consumer calls before every look at the queue; a
// negative answer ends the wait by being thrown.
typedef int32_t (*SDKYieldProc)();

class SDKQueueC {
 public:
  SDKQueueC();
  // Queued messages are not deleted here: their owner drains the queue.
  ~SDKQueueC();
  SDKQueueC(const SDKQueueC&) = delete;
  SDKQueueC& operator=(const SDKQueueC&) = delete;

  // The first message, waiting for one; null only after a positive timeout
  // (milliseconds) has run out.
  virtual SDKMsgC* GetBuffer(int32_t timeout, SDKYieldProc yield, uint32_t logCode);
  virtual void PutBuffer(SDKMsgC* message, uint32_t logCode);
  virtual bool IsEmpty();

  // A producer that puts a burst of messages (a page's window start, tags
  // and data) holds the queue meanwhile: a message put into the empty queue
  // then wakes the waiting consumer only when the last hold ends, so that
  // the consumer wakes once for the burst instead of once for each message
  // it would otherwise take alone. A consumer that looks at the queue takes
  // held messages as any others. Before the holding thread blocks in any
  // wait or sleep it wakes the consumer of what it holds, so that no hold
  // keeps a consumer waiting while its producer waits. Hold and Release
  // are called on the producer's thread.
  void Hold();
  void Release();
  // Wakes the consumer now if a held put has not woken it yet.
  void WakeHeld();

 protected:
  CRITICAL_SECTION m_Lock;
  HANDLE m_hEvent;
  SDKMsgC* m_pHead = nullptr;
  SDKMsgC* m_pTail = nullptr;
  // Holds taken (a count: holds nest); a wake-up a held put left for later
  // (under m_Lock).
  std::atomic<int32_t> m_lHolds{0};
  bool m_bWakeHeld = false;
};

// A consumer thread's hold on the queue it puts into (SDKQueueC::Hold):
// begun while its own input has more messages for it, ended when the input
// is empty or the object goes.
class SDKOutputHoldC {
 public:
  SDKOutputHoldC() = default;
  ~SDKOutputHoldC() { End(); }
  SDKOutputHoldC(const SDKOutputHoldC&) = delete;
  SDKOutputHoldC& operator=(const SDKOutputHoldC&) = delete;
  // Holds `queue` (a hold on another queue ends first).
  void Begin(SDKQueueC* queue);
  void End();

 private:
  SDKQueueC* m_pHeld = nullptr;
};

// Holds a queue for the life of the object (SDKQueueC::Hold).
class SDKQueueHoldC {
 public:
  explicit SDKQueueHoldC(SDKQueueC& queue) : m_Queue(queue) { m_Queue.Hold(); }
  ~SDKQueueHoldC() { m_Queue.Release(); }
  SDKQueueHoldC(const SDKQueueHoldC&) = delete;
  SDKQueueHoldC& operator=(const SDKQueueHoldC&) = delete;

 private:
  SDKQueueC& m_Queue;
};

class SDKMaxByteQueueC : public SDKQueueC {
 public:
  SDKMaxByteQueueC();
  ~SDKMaxByteQueueC();
  SDKMsgC* GetBuffer(int32_t timeout, SDKYieldProc yield, uint32_t logCode) override;
  void PutBuffer(SDKMsgC* message, uint32_t logCode) override;
  // 0 pauses the producer as soon as any data byte is queued; 0xFFFFFFFF
  // never pauses it.
  void SetMaxBytes(uint32_t maximum);
  // The data bytes queued now (read under the budget's lock: the producer
  // and the consumer change them on their own threads).
  uint32_t GetBytes() const;

 protected:
  void AddBytes(uint32_t n);
  void SubtractBytes(uint32_t n);

  uint32_t m_dwBytes = 0;
  uint32_t m_dwMax = 0;
  CRITICAL_SECTION m_BudgetLock;
  HANDLE m_hBudgetEvent;
};

class SDKScanQueueC : public SDKMaxByteQueueC {
 public:
  SDKScanQueueC();
  ~SDKScanQueueC();
  void PutBuffer(SDKMsgC* message, uint32_t logCode) override;
  // The producer may finish n - 1 windows freely and waits after the n-th
  // until the consumer has finished one. n below 1 counts as 1.
  void SetScanAheadPages(int32_t n);
  // The consumer took one window in full.
  void FinishedWindow();
  // Read as the producer and the consumer change it: interlocked.
  int32_t GetPagesScannedAhead() const {
    return InterlockedCompareExchange(const_cast<volatile LONG*>(&m_lPagesScannedAhead), 0, 0);
  }
  void ResetPagesScannedAhead() {
    InterlockedExchange(&m_lPagesScannedAhead, 0);
    InterlockedExchange(&m_lExtraWindows, 0);
  }

 protected:
  // A fix-up level made a window of its own out of the producer's window
  // (dual thresholding output): it counts as scanned ahead, and finishing it
  // releases no scan-ahead slot, so that the producer gets one slot back per
  // window it scanned.
  void AddExtraWindow();
  LONG GetExtraWindows() const {
    return InterlockedCompareExchange(const_cast<volatile LONG*>(&m_lExtraWindows), 0, 0);
  }

  volatile LONG m_lPagesScannedAhead = 0;
  volatile LONG m_lExtraWindows = 0;
  HANDLE m_hScanAhead;
};
