// Message queues of the scan road.
#include "sdklib/queue.h"

#include <cstddef>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "win32/errors.h"
#include "win32/format.h"
#include "win32/handle.h"
#include "win32/time.h"

namespace {

// Hands messages from a producer to a consumer in order of arrival, and slows the producer down in
// two further layers. The base keeps a linked list under a lock, with an event for the first
// message. The next layer counts data bytes and pauses the producer above a maximum; the top one
// limits how many scanned windows lie ahead. A message is queued before its producer waits, so the
// consumer can reach it. GetBuffer gives bytes back by itself, while page slots come back through
// FinishedWindow. Holds put off wake-ups until Release or the thread's next blocking wait.
uintptr_t Id(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The queues this thread holds (SDKQueueC::Hold), each with its count of
// holds: before the thread blocks in any wait or sleep, the wake-ups they
// kept back are delivered (win32::setBeforeBlockHook), so that a holding
// thread never waits while its consumer waits for what it holds.
struct HeldQueue {
  SDKQueueC* queue;
  int32_t holds;
};
thread_local std::vector<HeldQueue> t_held;
thread_local win32::BeforeBlockHook t_hookBefore = nullptr;

void WakeHeldQueues() {
  for (const HeldQueue& held : t_held) held.queue->WakeHeld();
  // The hook that was installed before the first hold still gets its turn.
  if (t_hookBefore) t_hookBefore();
}

}  // namespace

SDKQueueC::SDKQueueC() {
  InitializeCriticalSection(&m_Lock);
  // A manual-reset event: once set it stays set until GetBuffer resets it, so a message put before
  // the wait begins still ends that wait.
  m_hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

SDKQueueC::~SDKQueueC() {
  DeleteCriticalSection(&m_Lock);
  if (m_hEvent) CloseHandle(m_hEvent);
}

bool SDKQueueC::IsEmpty() {
  EnterCriticalSection(&m_Lock);
  const bool empty = m_pHead == nullptr;
  LeaveCriticalSection(&m_Lock);
  return empty;
}

// The message is linked through its own m_pNext, so it must not be null or sit in another queue.
// Once the lock is left the consumer may already have it, and only its address is used from there
// on.
void SDKQueueC::PutBuffer(SDKMsgC* message, uint32_t logCode) {
  SDKDebugPrint(logCode, "SDKQueueC(0x%08lx)::PutBuffer(0x%lx) called\n", static_cast<unsigned long>(Id(this)),
                static_cast<unsigned long>(Id(message)));
  EnterCriticalSection(&m_Lock);
  message->m_pNext = nullptr;
  // Emptiness is told by m_pHead alone. After the last message is taken m_pTail still points to
  // it, so the tail is followed only when there is a head.
  if (!m_pHead) {
    m_pHead = m_pTail = message;
    // Only the step from empty to not empty needs a wake-up, as a consumer that finds a head does
    // not wait. Under a hold that wake-up is noted for WakeHeld.
    if (m_lHolds.load(std::memory_order_relaxed) > 0) {
      m_bWakeHeld = true;
    } else {
      SDKDebugPrint(logCode, "SDKQueueC(0x%08lx)::PutBuffer about to set m_hEvent\n",
                    static_cast<unsigned long>(Id(this)));
      SetEvent(m_hEvent);
    }
  } else {
    m_pTail->m_pNext = message;
    m_pTail = message;
  }
  // The head as it was here: the consumer takes messages off meanwhile.
  const SDKMsgC* head = m_pHead;
  LeaveCriticalSection(&m_Lock);
  SDKDebugPrint(logCode, "SDKQueueC(0x%08lx)::PutBuffer(0x%lx) returning w/m_Head = 0x%lx\n",
                static_cast<unsigned long>(Id(this)), static_cast<unsigned long>(Id(message)),
                static_cast<unsigned long>(Id(head)));
}

// Holds are counted twice: m_lHolds over all threads, which PutBuffer looks at, and t_held for
// this thread, which the hook walks. A nested hold of the same queue only raises its count.
void SDKQueueC::Hold() {
  m_lHolds.fetch_add(1, std::memory_order_relaxed);
  for (HeldQueue& held : t_held)
    if (held.queue == this) {
      ++held.holds;
      return;
    }
  // The hook goes in with the thread's first held queue and comes out with its last.
  if (t_held.empty()) t_hookBefore = win32::setBeforeBlockHook(WakeHeldQueues);
  t_held.push_back(HeldQueue{this, 1});
}

// Must run on the thread that called Hold, since the entry to count down is thread-local.
void SDKQueueC::Release() {
  for (size_t i = 0; i < t_held.size(); ++i) {
    if (t_held[i].queue != this) continue;
    if (--t_held[i].holds == 0) {
      t_held.erase(t_held.begin() + static_cast<std::ptrdiff_t>(i));
      if (t_held.empty()) win32::setBeforeBlockHook(t_hookBefore);
    }
    break;
  }
  // The count falls before WakeHeld takes the lock. A put that had the lock earlier leaves its
  // note for WakeHeld; one that gets it later sees zero and sets the event itself.
  if (m_lHolds.fetch_sub(1, std::memory_order_relaxed) == 1) WakeHeld();
}

void SDKQueueC::WakeHeld() {
  EnterCriticalSection(&m_Lock);
  if (m_bWakeHeld) {
    m_bWakeHeld = false;
    SetEvent(m_hEvent);
  }
  LeaveCriticalSection(&m_Lock);
}

// Keeps at most one queue held. Beginning again with the same queue adds no second hold, and a
// different queue first releases the old one with its wake-up.
void SDKOutputHoldC::Begin(SDKQueueC* queue) {
  if (m_pHeld == queue) return;
  End();
  queue->Hold();
  m_pHeld = queue;
}

void SDKOutputHoldC::End() {
  if (!m_pHeld) return;
  m_pHeld->Release();
  m_pHeld = nullptr;
}

// Returns the oldest message, or null after the timeout; a timeout of zero or less waits without
// limit. The list is looked at before the clock, so a message that is there is returned even when
// time is up.
SDKMsgC* SDKQueueC::GetBuffer(int32_t timeout, SDKYieldProc yield, uint32_t logCode) {
  const unsigned long self = static_cast<unsigned long>(Id(this));
  DWORD start = GetTickCount();
  for (;;) {
    if (yield) {
      SDKDebugPrint(logCode, "SDKQueueC(0x%08lx)::GetBuffer About to yield\n", self);
      const int32_t answer = yield();
      SDKDebugPrint(logCode, "SDKQueueC(0x%08lx)::GetBuffer Yield returned %d\n", self, static_cast<int>(answer));
      if (answer < 0) {
        SDKDebugPrint(logCode, "SDKQueueC(0x%08lx)::GetBuffer got %d from lpfnYield; throwing\n", self,
                      static_cast<int>(answer));
        // A negative answer from yield ends the wait by throwing that number as an int; no message
        // has been taken off at this point.
        throw static_cast<int>(answer);
      }
    }
    EnterCriticalSection(&m_Lock);
    SDKMsgC* head = m_pHead;
    if (head) m_pHead = head->m_pNext;
    LeaveCriticalSection(&m_Lock);
    if (head) {
      head->m_pNext = nullptr;
      return head;
    }
    if (timeout > 0) {
      const DWORD elapsed = GetTickCount() - start;
      if (elapsed > static_cast<DWORD>(timeout)) {
        // Unsigned subtraction survives the wrap of the counter: from 0xFFFFFFF0 to 0x10 is 32 ms.
        // A counter that went back by 16 gives 0xFFFFFFF0, above the half range, and is not taken
        // for a timeout.
        if (elapsed <= 0x80000000u) {
          SDKDebugPrint(logCode, "SDKQueueC(0x%08lx)::GetBuffer timed out; returning NULL\n", self);
          return nullptr;
        }
        // The tick counter went back: start again from now.
        start = GetTickCount();
      }
    }
    SDKDebugPrint(logCode, "SDKQueueC(0x%08lx)::GetBuffer waiting on m_hEvent\n", self);
    // Waits in slices of 100 ms so that yield and the timeout get their turn. A timeout of 250
    // therefore ends at about 300 ms when nothing arrives.
    if (WaitForSingleObject(m_hEvent, 100) == WAIT_OBJECT_0) {
      EnterCriticalSection(&m_Lock);
      const SDKMsgC* now = m_pHead;
      LeaveCriticalSection(&m_Lock);
      SDKDebugPrint(logCode, "SDKQueueC(0x%08lx)::GetBuffer wait on m_hEvent success; m_Head = 0x%lx; about to ResetEvent()\n",
                    self, static_cast<unsigned long>(Id(now)));
      // Reset comes before the next look at the list: a message put earlier is found there, and
      // one put into the empty queue later sets the event again.
      ResetEvent(m_hEvent);
      SDKDebugPrint(logCode, "SDKQueueC(0x%08lx)::GetBuffer ResetEvent done\n", self);
    } else {
      // The ordinary end of a 100 ms slice lands here too; it is only logged, and the loop goes
      // round again.
      const DWORD error = GetLastError();
      char text[256] = {};
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                     sizeof text, nullptr);
      SDKDebugPrint(logCode, "SDKQueueC(0x%08lx)::GetBuffer wait on m_hEvent failed\n", self);
      SDKDebugPrint(logCode, "SDKQueueC(0x%08lx)::GetBuffer GetLastError is %08lx\n", self,
                    static_cast<unsigned long>(error));
      SDKDebugPrint(logCode, "SDKQueueC(0x%08lx)::GetBuffer GetLastError means %s\n", self, text);
    }
  }
}

// --- Byte budget --------------------------------------------------------------
SDKMaxByteQueueC::SDKMaxByteQueueC() {
  InitializeCriticalSection(&m_BudgetLock);
  // An auto-reset event: one set lets one waiting producer go, and is remembered if the producer
  // has not started to wait yet.
  m_hBudgetEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

SDKMaxByteQueueC::~SDKMaxByteQueueC() {
  DeleteCriticalSection(&m_BudgetLock);
  if (m_hBudgetEvent) CloseHandle(m_hBudgetEvent);
}

namespace {

uint32_t DataLength(SDKMsgC* message) {
  if (!message || message->GetType() != SDK_MSG_DATA) return 0;
  return static_cast<uint32_t>(static_cast<SDKMsgDataBaseC*>(message)->m_lLength);
}

}  // namespace

void SDKMaxByteQueueC::PutBuffer(SDKMsgC* message, uint32_t logCode) {
  // Read before the put, because afterwards the message may already be in the consumer's hands.
  const uint32_t n = DataLength(message);
  // Queued first and counted after, so the total can pass the maximum by the last message. With a
  // maximum of 1000 and 900 queued, a message of 300 makes 1200 and the producer pauses.
  SDKQueueC::PutBuffer(message, logCode);
  AddBytes(n);
}

SDKMsgC* SDKMaxByteQueueC::GetBuffer(int32_t timeout, SDKYieldProc yield, uint32_t logCode) {
  SDKMsgC* message = SDKQueueC::GetBuffer(timeout, yield, logCode);
  if (message && message->GetType() == SDK_MSG_DATA) SubtractBytes(DataLength(message));
  return message;
}

void SDKMaxByteQueueC::SetMaxBytes(uint32_t maximum) {
  EnterCriticalSection(&m_BudgetLock);
  m_dwMax = maximum;
  LeaveCriticalSection(&m_BudgetLock);
}

uint32_t SDKMaxByteQueueC::GetBytes() const {
  auto* lock = const_cast<CRITICAL_SECTION*>(&m_BudgetLock);
  EnterCriticalSection(lock);
  const uint32_t bytes = m_dwBytes;
  LeaveCriticalSection(lock);
  return bytes;
}

void SDKMaxByteQueueC::AddBytes(uint32_t n) {
  EnterCriticalSection(&m_BudgetLock);
  m_dwBytes += n;
  if (m_dwBytes <= m_dwMax) {
    LeaveCriticalSection(&m_BudgetLock);
    return;
  }
  SDKDebugPrint(SDKDBG_SCAN_APP, "Buffer = %ld; Pausing\n", static_cast<long>(m_dwBytes));
  // The lock must be free during the wait, since SubtractBytes needs it to set the event.
  LeaveCriticalSection(&m_BudgetLock);
  SDKDebugPrint(SDKDBG_SCAN_APP, "MaxCountSemaphore about to wait\n");
  // The wait has no time limit, so the throw stands for a failed wait. The message is already in
  // the queue by then and no longer the caller's.
  if (WaitForSingleObject(m_hBudgetEvent, INFINITE) != WAIT_OBJECT_0) {
    SDKDebugPrint(SDKDBG_SCAN_APP, "MaxCountSemaphore returning timeout\n");
    throw VYX_ERR_TIMEOUT;
  }
  SDKDebugPrint(SDKDBG_SCAN_APP, "MaxCountSemaphore wait over\n");
}

void SDKMaxByteQueueC::SubtractBytes(uint32_t n) {
  EnterCriticalSection(&m_BudgetLock);
  const uint32_t old = m_dwBytes;
  m_dwBytes = old - n;
  // Set only when the total crosses the maximum downwards: 1200 to 1000 with a maximum of 1000
  // sets it, 1000 to 800 does not. An extra set would stay and end the next pause at once.
  if (old > m_dwMax && m_dwBytes <= m_dwMax) {
    SDKDebugPrint(SDKDBG_SCAN_APP, "Buffer == %ld; Restarting\n", static_cast<long>(m_dwBytes));
    SDKDebugPrint(SDKDBG_SCAN_APP, "MaxCountSemaphore about to be set\n");
    SetEvent(m_hBudgetEvent);
  }
  LeaveCriticalSection(&m_BudgetLock);
}

// --- Scan-ahead limit ---------------------------------------------------------
SDKScanQueueC::SDKScanQueueC() { m_hScanAhead = CreateSemaphoreA(nullptr, 0, 1, nullptr); }

SDKScanQueueC::~SDKScanQueueC() {
  if (m_hScanAhead) CloseHandle(m_hScanAhead);
}

void SDKScanQueueC::PutBuffer(SDKMsgC* message, uint32_t logCode) {
  switch (message->GetType()) {
    case SDK_MSG_WINDOW_START:
      // Counted before the message is visible, so that FinishedWindow for this window cannot lower
      // the count first.
      InterlockedIncrement(&m_lPagesScannedAhead);
      SDKMaxByteQueueC::PutBuffer(message, logCode);
      break;
    case SDK_MSG_WINDOW_DONE: {
      // The end of the window is queued before the wait; otherwise the consumer could not finish
      // the window whose slot the producer is waiting for.
      SDKMaxByteQueueC::PutBuffer(message, logCode);
      SDKDebugPrint(SDKDBG_SCAN_APP, "Window Done; PageScannedAhead = %ld; Pause?\n",
                    static_cast<long>(GetPagesScannedAhead()));
      // The wait is on a handle of our own, taken under the lock: a new
      // limit set meanwhile replaces the queue's semaphore without closing
      // the one this wait is on.
      EnterCriticalSection(&m_Lock);
      HANDLE scanAhead = nullptr;
      DuplicateHandle(GetCurrentProcess(), m_hScanAhead, GetCurrentProcess(), &scanAhead, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
      LeaveCriticalSection(&m_Lock);
      WaitForSingleObject(scanAhead, INFINITE);
      CloseHandle(scanAhead);
      SDKDebugPrint(SDKDBG_SCAN_APP, "Window Done Continuing\n");
      break;
    }
    default:
      SDKMaxByteQueueC::PutBuffer(message, logCode);
      break;
  }
}

void SDKScanQueueC::SetScanAheadPages(int32_t n) {
  // A device that reports no scan-ahead pages scans one page at a time.
  if (n < 1) n = 1;
  // Starts at n - 1 because the wait comes after a window is done. With n = 3 the first two
  // windows pass at once and the third waits for a FinishedWindow; with n = 1 each one waits.
  HANDLE fresh = CreateSemaphoreA(nullptr, n - 1, n, nullptr);
  EnterCriticalSection(&m_Lock);
  HANDLE old = m_hScanAhead;
  m_hScanAhead = fresh;
  LeaveCriticalSection(&m_Lock);
  if (old) {
    // A producer waiting on the old semaphore is let go: nobody would
    // release that one any more.
    ReleaseSemaphore(old, 1, nullptr);
    // Closes only the queue's handle; the semaphore itself lives on while a waiting producer holds
    // its duplicate.
    CloseHandle(old);
  }
}

// Called once for each window the consumer is done with. An extra window is used up by compare and
// exchange, tried again if another thread changed the count, and returns without giving a slot.
void SDKScanQueueC::FinishedWindow() {
  const LONG count = InterlockedDecrement(&m_lPagesScannedAhead);
  SDKDebugPrint(SDKDBG_SCAN_APP, "FinishedWindow; PagesScannedAhead = %ld\n", static_cast<long>(count));
  // One of the windows a fix-up level made of a single scanned window takes
  // back no slot.
  for (LONG extra = GetExtraWindows(); extra > 0; extra = GetExtraWindows())
    if (InterlockedCompareExchange(&m_lExtraWindows, extra - 1, extra) == extra) return;
  // Under the lock, so that SetScanAheadPages cannot replace and close the semaphore between
  // reading the handle and releasing it.
  EnterCriticalSection(&m_Lock);
  ReleaseSemaphore(m_hScanAhead, 1, nullptr);
  LeaveCriticalSection(&m_Lock);
}

// Has to come before the FinishedWindow calls it is meant for. One scanned window made into three
// takes two calls here; the first two finishes use up the extras and the third gives back the
// single slot.
void SDKScanQueueC::AddExtraWindow() {
  InterlockedIncrement(&m_lExtraWindows);
  InterlockedIncrement(&m_lPagesScannedAhead);
}
