// The page filter framework: filter threads with their queues, the
// dispatch of messages by kind with the filter loop's continue, abandon and
// stop, the chains of filters, the driver's manager of them and the main
// filter.
#include <cstdio>

#include "qorb/tagnames.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/filtermanager.h"
#include "win32/msgbox.h"
#include "win32/sync.h"

// The window system's GetMessage is not used here; the filters' is.
#undef GetMessage

namespace {

// Traces: the filter messages and the filter threads' queue reads.
// Handler answers.
constexpr int32_t kAbandon = -1;
constexpr int32_t kStop = -2;

unsigned long Word(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

DWORD FilterThread(LPVOID filter) {
  static_cast<CBaseFilter*>(filter)->RunFilter();
  return 0;
}

}  // namespace

// --- CBaseFilter -------------------------------------------------------------------

void CBaseFilter::Start() {
  if (m_hThread) {
    MessageBoxA(nullptr, "Filter thread already started", "Error", MB_OK);
    return;
  }
  // The queues are read for the trace before the thread starts: the filter's
  // loop may put its own queue in their place at once.
  const unsigned getQueue = static_cast<unsigned>(Word(m_pGetQueue));
  const unsigned putQueue = static_cast<unsigned>(Word(m_pPutQueue));
  m_hThread = CreateThread(nullptr, 0, FilterThread, this, 0, nullptr);
  SDKDebugPrint(SDKDBG_FILT_MSG, "GetQ=0x%08x, PutQ=0x%08x, GetName()=%s", getQueue, putQueue, GetName());
}

void CBaseFilter::Stop() {
  if (!m_hThread) return;
  WaitForSingleObject(m_hThread, INFINITE);
  CloseHandle(m_hThread);
  m_hThread = nullptr;
}

SDKMsgC* CBaseFilter::GetMessage(int32_t timeout, SDKYieldProc yield, uint32_t logCode) {
  return m_pGetQueue ? m_pGetQueue->GetBuffer(timeout, yield, logCode) : nullptr;
}

void CBaseFilter::PutMessage(SDKMsgC* message) {
  if (m_pPutQueue)
    m_pPutQueue->PutBuffer(message, SDKDBG_FILT_THRD);
  else
    delete message;
}

// --- CFilter -------------------------------------------------------------------------

CFilter::CFilter() { m_Format.Reset(); }

void CFilter::RunFilter() {
  // While more messages wait for this filter, what it passes on of a burst
  // of notices (a page's window start and tags) is held: the next thread
  // wakes once for the burst rather than once for each message. Image data
  // goes on at once, so that the next thread works on it while this one
  // works on the next; the hold also ends when the input is empty, and a
  // held wake-up is delivered before this thread waits in a queue (a fix-up
  // level of the input may take messages without giving one).
  SDKOutputHoldC hold;
  for (;;) {
    if (m_pGetQueue && m_pGetQueue->IsEmpty()) hold.End();
    SDKMsgC* message = GetMessage(-1, nullptr, SDKDBG_FILT_THRD);
    if (!message) return;
    if (message->GetType() != SDK_MSG_DATA && m_pPutQueue && m_pGetQueue && !m_pGetQueue->IsEmpty())
      hold.Begin(m_pPutQueue);
    else
      hold.End();
    const int32_t answer = ProcessMessage(message);
    if (answer == kStop) return;
    if (answer != kAbandon) continue;
    // The rest of the scan goes, its final message included.
    while (SDKMsgC* rest = GetMessage(-1, nullptr, SDKDBG_FILT_THRD)) {
      const int32_t kind = rest->GetType();
      delete rest;
      if (kind == SDK_MSG_ERROR || kind == SDK_MSG_SCAN_DONE) return;
    }
    return;
  }
}

int32_t CFilter::ProcessMessage(SDKMsgC* message) {
  switch (message->GetType()) {
    case SDK_MSG_WINDOW_START: return WindowStartMessage(message);
    case SDK_MSG_WINDOW_DONE: return WindowDoneMessage(message);
    case SDK_MSG_TAG_LONG: return LongTagMessage(message);
    case SDK_MSG_DATA: return DataMessage(message);
    case SDK_MSG_ERROR: return ErrorMessage(message);
    case SDK_MSG_SCAN_DONE: return ScanDoneMessage(message);
    case SDK_MSG_TAG_ASCII: return AsciiTagMessage(message);
    case SDK_MSG_TAG_RAT: return RatTagMessage(message);
    case SDK_MSG_BARDATAREADY: return BardataReadyMessage(message);
    case SDK_MSG_NEXTPAGE: return NextPageMessage(message);
    case SDK_MSG_ENDORSER_DATA_START: return EndorserDataStartMessage(message);
    case SDK_MSG_ENDORSER_DATA_READY: return EndorserDataReadyMessage(message);
    default: return Pass(message);
  }
}

int32_t CFilter::LongTagMessage(SDKMsgC* message) {
  auto* tag = static_cast<SDKMsgTagLongC*>(message);
  const auto value = static_cast<int32_t>(tag->m_lValue);
  switch (tag->m_wTag) {
    case TAG_IMAGEWIDTH: m_Format.fields[FilterImageFormat::kWidth] = value; break;
    case TAG_IMAGELENGTH: m_Format.fields[FilterImageFormat::kLength] = value; break;
    case TAG_BITSPERSAMPLE: m_Format.fields[FilterImageFormat::kBitsPerSample] = value; break;
    case TAG_COMPRESSION: m_Format.fields[FilterImageFormat::kCompression] = value; break;
    case TAG_PHOTOMETRICINTERPRETATION: m_Format.fields[FilterImageFormat::kPhotometric] = value; break;
    case TAG_SAMPLESPERPIXEL: m_Format.fields[FilterImageFormat::kSamplesPerPixel] = value; break;
    case TAG_PLANARCONFIGURATION: m_Format.fields[FilterImageFormat::kPlanar] = value; break;
    default: break;
  }
  return Pass(message);
}

int32_t CFilter::RatTagMessage(SDKMsgC* message) {
  auto* tag = static_cast<SDKMsgTagRatC*>(message);
  if (tag->m_wTag == TAG_XRESOLUTION) {
    m_Format.fields[FilterImageFormat::kResNum] = tag->m_lNum;
    m_Format.fields[FilterImageFormat::kResDen] = tag->m_lDen;
  }
  return Pass(message);
}

int32_t CFilter::AsciiTagMessage(SDKMsgC* message) { return Pass(message); }
int32_t CFilter::BardataReadyMessage(SDKMsgC* message) { return Pass(message); }
int32_t CFilter::EndorserDataStartMessage(SDKMsgC* message) { return Pass(message); }
int32_t CFilter::EndorserDataReadyMessage(SDKMsgC* message) { return Pass(message); }
int32_t CFilter::DataMessage(SDKMsgC* message) { return Pass(message); }
int32_t CFilter::WindowDoneMessage(SDKMsgC* message) { return Pass(message); }
int32_t CFilter::NextPageMessage(SDKMsgC* message) { return Pass(message); }

int32_t CFilter::WindowStartMessage(SDKMsgC* message) {
  m_Format.Reset();
  return Pass(message);
}

int32_t CFilter::ScanDoneMessage(SDKMsgC* message) {
  PutMessage(message);
  return kStop;
}

int32_t CFilter::ErrorMessage(SDKMsgC* message) {
  // A batch separator ends a batch, not the scan.
  const bool separator = static_cast<SDKMsgErrorC*>(message)->m_lError == VYX_ERR_BATCHSEP;
  PutMessage(message);
  return separator ? 0 : kStop;
}

// --- Chains ---------------------------------------------------------------------------

CFilterNode::CFilterNode(CBaseFilter* filter) : m_pFilter(filter) { m_OutputQueue.SetMaxBytes(0xFFFFFFFFu); }

CFilterNode::~CFilterNode() {
  while (!m_OutputQueue.IsEmpty()) delete m_OutputQueue.GetBuffer(-1, nullptr, SDKDBG_FILT_THRD);
  delete m_pFilter;
}

CFilterGrouper::CFilterGrouper(CBaseFilter* f1, CBaseFilter* f2) {
  AddFilter(f1);
  AddFilter(f2);
}
CFilterGrouper::CFilterGrouper(CBaseFilter* f1, CBaseFilter* f2, CBaseFilter* f3) : CFilterGrouper(f1, f2) {
  AddFilter(f3);
}
CFilterGrouper::CFilterGrouper(CBaseFilter* f1, CBaseFilter* f2, CBaseFilter* f3, CBaseFilter* f4)
    : CFilterGrouper(f1, f2, f3) {
  AddFilter(f4);
}

CFilterGrouper::~CFilterGrouper() { RemoveAll(); }

CBaseFilter* CFilterGrouper::GetFilter(int32_t index) {
  for (CFilterNode* node = m_pHead; node; node = node->m_pNext)
    if (index-- == 0) return node->m_pFilter;
  return nullptr;
}

void CFilterGrouper::AddFilter(CBaseFilter* filter) {
  auto* node = new CFilterNode(filter);
  CFilterNode* last = m_pHead;
  while (last && last->m_pNext) last = last->m_pNext;
  if (last)
    last->m_pNext = node;
  else
    m_pHead = node;
  filter->SetGetQueue(last ? &last->m_OutputQueue : m_pGetQueue);
  filter->SetPutQueue(&node->m_OutputQueue);
}

void CFilterGrouper::RemoveAll() {
  Stop();
  while (CFilterNode* node = m_pHead) {
    m_pHead = node->m_pNext;
    delete node;
  }
}

int32_t CFilterGrouper::GetFilterCount() {
  int32_t count = 0;
  for (CFilterNode* node = m_pHead; node; node = node->m_pNext) ++count;
  return count;
}

SDKQueueC* CFilterGrouper::GetOutputQueue() {
  CFilterNode* last = m_pHead;
  while (last && last->m_pNext) last = last->m_pNext;
  return last ? static_cast<SDKQueueC*>(&last->m_OutputQueue) : m_pGetQueue;
}

void CFilterGrouper::SetGetQueue(SDKQueueC* queue) {
  m_pGetQueue = queue;
  if (m_pHead) m_pHead->m_pFilter->SetGetQueue(queue);
}

void CFilterGrouper::SetPutQueue(SDKQueueC* queue) {
  m_pPutQueue = queue;
  CFilterNode* last = m_pHead;
  while (last && last->m_pNext) last = last->m_pNext;
  if (last) last->m_pFilter->SetPutQueue(queue);
}

void CFilterGrouper::Start() {
  if (!m_pHead) {
    CBaseFilter::Start();
    return;
  }
  for (CFilterNode* node = m_pHead; node; node = node->m_pNext) node->m_pFilter->Start();
}

void CFilterGrouper::Stop() {
  if (!m_pHead) {
    CBaseFilter::Stop();
    return;
  }
  for (CFilterNode* node = m_pHead; node; node = node->m_pNext) node->m_pFilter->Stop();
}

void CFilterManager::Start() {
  if (m_pHead) CFilterGrouper::Start();
}

void CMainFilter::RunFilter() {
  if (m_pDriver) m_pDriver->RunFilterPages();
}
