// The page filters of the driver: the filters that run on the scan road
// between the scan queue and the application, each on a thread of its own,
// their chains, the driver's manager of them, and the page-memory lock.
#pragma once

#include <cstdint>

#include "sdklib/queue.h"
#include "win32/handle.h"
#include "win32/sync.h"

class SDKDriverBaseC;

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

// --- Page filters ------------------------------------------------------------
// The window system's headers rename GetMessage to GetMessageA. The filters'
// own GetMessage keeps its name whatever was included before this header:
// the macro is set aside here, and a caller compiled with it active, whose
// GetMessage reads GetMessageA, reaches the same operation through the
// GetMessageA of CBaseFilter. A class that overrides GetMessage in such a
// file sets the macro aside around its declaration the same way.
#pragma push_macro("GetMessage")
#undef GetMessage

// A page filter takes message objects from its get queue on a thread of its
// own, reacts to each by its kind and puts it, changed or not, on its put
// queue. Filters chain through groupers: each filter of a grouper reads the
// output queue of the one before it.

// The image format a filter learns from the tag messages that pass: sixteen
// fields, each kUnset until learnt.
struct FilterImageFormat {
  static constexpr int32_t kUnset = 0x0BCDABCD;
  enum Field {
    kSamplesPerPixel, kBitsPerSample, kPhotometric, kPlanar, kCompression, kXPosition, kYPosition, kWidth,
    kLength, kOrientation, kScaleXNum, kScaleXDen, kScaleYNum, kScaleYDen, kResNum, kResDen, kFields
  };
  FilterImageFormat() { Reset(); }
  void Reset() {
    for (int32_t& field : fields) field = kUnset;
  }
  int32_t fields[kFields];
};

// The thread, the queues and the operations every filter has. The
// destructor neither stops the thread nor touches the queues: Stop first.
class CBaseFilter {
 public:
  CBaseFilter() = default;
  virtual ~CBaseFilter() = default;
  CBaseFilter(const CBaseFilter&) = delete;
  CBaseFilter& operator=(const CBaseFilter&) = delete;

  // The thread body.
  virtual void RunFilter() = 0;
  virtual const char* GetName() = 0;
  // Runs RunFilter on a new thread. A filter whose thread is held already
  // shows "Filter thread already started" and starts none (a filter runs
  // once per page and is stopped before the next start).
  virtual void Start();
  // Waits for the thread, without a time limit, and lets it go.
  virtual void Stop();
  // The next message of the get queue (null without one).
  virtual SDKMsgC* GetMessage(int32_t timeout, SDKYieldProc yield, uint32_t logCode);
  SDKMsgC* GetMessageA(int32_t timeout, SDKYieldProc yield, uint32_t logCode) {
    return GetMessage(timeout, yield, logCode);
  }
  // Puts the message on the put queue; a filter without a put queue
  // deletes it (nothing else would).
  virtual void PutMessage(SDKMsgC* message);
  virtual void SetGetQueue(SDKQueueC* queue) { m_pGetQueue = queue; }
  virtual void SetPutQueue(SDKQueueC* queue) { m_pPutQueue = queue; }

  SDKQueueC* GetGetQueue() const { return m_pGetQueue; }
  SDKQueueC* GetPutQueue() const { return m_pPutQueue; }
  bool IsRunning() const { return m_hThread != nullptr; }

 protected:
  SDKQueueC* m_pGetQueue = nullptr;
  SDKQueueC* m_pPutQueue = nullptr;
  HANDLE m_hThread = nullptr;
};

// A filter that dispatches each message to the handler of its kind. A
// handler disposes of the message (puts it on or deletes it) and answers 0
// to go on, -1 to abandon the scan (the rest of it is deleted, up to and
// including its scan done or error) or -2 to stop (the end of the scan has
// been passed on).
class CFilter : public CBaseFilter {
 public:
  CFilter();
  void RunFilter() override;
  virtual int32_t ProcessMessage(SDKMsgC* message);
  virtual int32_t LongTagMessage(SDKMsgC* message);
  virtual int32_t RatTagMessage(SDKMsgC* message);
  virtual int32_t AsciiTagMessage(SDKMsgC* message);
  virtual int32_t BardataReadyMessage(SDKMsgC* message);
  virtual int32_t EndorserDataStartMessage(SDKMsgC* message);
  virtual int32_t EndorserDataReadyMessage(SDKMsgC* message);
  virtual int32_t DataMessage(SDKMsgC* message);
  virtual int32_t WindowStartMessage(SDKMsgC* message);
  virtual int32_t WindowDoneMessage(SDKMsgC* message);
  virtual int32_t NextPageMessage(SDKMsgC* message);
  virtual int32_t ScanDoneMessage(SDKMsgC* message);
  virtual int32_t ErrorMessage(SDKMsgC* message);

  const FilterImageFormat& GetFormat() const { return m_Format; }

 protected:
  // Puts the message on and answers 0.
  int32_t Pass(SDKMsgC* message) {
    PutMessage(message);
    return 0;
  }
  FilterImageFormat m_Format;
};

// One filter of a grouper with the queue it writes (never pausing its
// writer); deleting the node deletes what the queue still holds and the
// filter.
class CFilterNode {
 public:
  explicit CFilterNode(CBaseFilter* filter);
  virtual ~CFilterNode();
  CFilterNode(const CFilterNode&) = delete;
  CFilterNode& operator=(const CFilterNode&) = delete;

  CBaseFilter* m_pFilter;
  SDKMaxByteQueueC m_OutputQueue;
  CFilterNode* m_pNext = nullptr;
};

// A chain of filters. An empty grouper is itself a pass-through filter on a
// thread of its own. A grouper added to another one passes its get queue to
// its first filter and its put queue to its last one.
class CFilterGrouper : public CFilter {
 public:
  CFilterGrouper() = default;
  CFilterGrouper(CBaseFilter* f1, CBaseFilter* f2);
  CFilterGrouper(CBaseFilter* f1, CBaseFilter* f2, CBaseFilter* f3);
  CFilterGrouper(CBaseFilter* f1, CBaseFilter* f2, CBaseFilter* f3, CBaseFilter* f4);
  ~CFilterGrouper() override;

  void Start() override;
  void Stop() override;
  void SetGetQueue(SDKQueueC* queue) override;
  void SetPutQueue(SDKQueueC* queue) override;
  // The filter belongs to the grouper from now on.
  virtual void AddFilter(CBaseFilter* filter);
  // Stops the filters, then deletes them with what their queues hold.
  virtual void RemoveAll();
  virtual int32_t GetFilterCount();
  // The filter at the 0-based position in the chain; null past its end.
  CBaseFilter* GetFilter(int32_t index);
  // The last filter's queue; the get queue while there is no filter.
  virtual SDKQueueC* GetOutputQueue();

 protected:
  CFilterNode* m_pHead = nullptr;
};

// The driver's chain of filter groups; it starts only when it holds a filter.
class CFilterManager : public CFilterGrouper {
 public:
  void Start() override;
  const char* GetName() override { return "CFilterManager"; }
  // A value of the manager's owner (the driver's own filters read it).
  virtual void SetUserValue(int32_t value) { m_lUserValue = value; }
  virtual int32_t GetUserValue() { return m_lUserValue; }

 private:
  int32_t m_lUserValue = 0;
};

// The filter that runs the driver's main filter thread.
class CMainFilter : public CFilter {
 public:
  explicit CMainFilter(SDKDriverBaseC* driver) : m_pDriver(driver) {}
  void RunFilter() override;
  const char* GetName() override { return "CMainFilter"; }

 private:
  SDKDriverBaseC* m_pDriver;
};

#pragma pop_macro("GetMessage")
