// The scan thread and the scan loop: the driver's hooks called in their fixed
// order, paper-source choice, the windows of simplex and duplex sheets,
// batch separation, cancel and stop.
#include <new>
#include <optional>

#include "qorb/tagnames.h"
#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/tag.h"
#include "win32/handle.h"
#include "win32/sync.h"
#include "kitshared.h"

namespace {

using sdkkit::kTagWindow;

constexpr uint32_t kThreadLog = SDKDBG_SCAN_THRD;
constexpr uint16_t kTagControlSheet = 4192;

// Pops every message of a queue that is known not to be written meanwhile.
SDKMsgC* TakeIfAny(SDKQueueC& queue) { return queue.IsEmpty() ? nullptr : queue.GetBuffer(0, nullptr, 0); }

// Euclid's algorithm on the absolute values: 300 and 200 go to 200 and 100, then to 100 and 0,
// giving 100. Two zeros give 0, so a caller has to check the result before dividing by it.
int32_t Gcd(int32_t a, int32_t b) {
  if (a < 0) a = -a;
  if (b < 0) b = -b;
  while (b) {
    const int32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

}  // namespace

int32_t SDKDriverBaseC::ScanTagLong(uint16_t tag, int32_t fallback) {
  int32_t value = fallback;
  // The fallback also wins when GetTagLong fails after writing to value.
  return GetTagLong(tag, value) ? value : fallback;
}

// A tag counts as present when its value can be read as a long.
bool SDKDriverBaseC::HasScanTag(uint16_t tag) {
  int32_t value = 0;
  return GetTagLong(tag, value);
}

void SDKDriverBaseC::SetScanCancel() {
  SDKDebugTrace("SetScanCancel called");
  // Just a request: the scan loop looks at the flag before each page and each read of data.
  // ResetScan does not clear it, so a cancel that comes before the loop starts still counts.
  m_bScanCancel = true;
}

void SDKDriverBaseC::SetScanStop() {
  SDKDebugTrace("SetScanStop called with current state == %d", static_cast<int>(m_iScanState));
  // How the stop is carried out depends on the scanner: through the ScanStop hook when the feeder
  // bits announce it, otherwise by ending the batch at the next start of a sheet.
  m_bScanStop = true;
}

void SDKDriverBaseC::OnScanThreadStart() {
  if (m_hScanStarted) SetEvent(m_hScanStarted);
}

void SDKDriverBaseC::OnStackEnd() {
  SetTagLong(kTagWindow, 0);
  if (HasScanTag(5955)) SetTagLong(5955, 0);
}

// --- Thread body ----------------------------------------------------------------
void SDKDriverBaseC::ScanPagesThread() {
  SetThreadPriority(GetCurrentThread(), 15);
  m_dwDriverThreadId = GetCurrentThreadId();
  OnScanThreadStart();
  // Set here as well, so whoever waits for the start is released even when OnScanThreadStart
  // leaves the event alone.
  if (m_hScanStarted) SetEvent(m_hScanStarted);
  bool locked = false;
  int32_t code = 0;
  bool failed = false;
  try {
    SendLockControl(1);
    Lock();
    locked = true;
    ScanPages(dwPagesToScan, m_dwScanFlags);
    SDKDebugPrint(kThreadLog, "ScanPagesThread finishing with ScanDone message\n");
    // Queued when ScanPages returns normally; a scan that ends by an exception is reported by the
    // error message below instead.
    m_ScanQ.PutBuffer(new SDKMsgScanDoneC, kThreadLog);
  } catch (int thrown) {
    code = thrown;
    failed = true;
  } catch (const std::bad_alloc&) {
    code = VYX_ERR_NOMEMORY;
    failed = true;
  } catch (...) {
    // Whatever ends the loop reaches the consumer as an error.
    code = VYX_ERR_SOFTWARE;
    failed = true;
  }
  if (failed) {
    SDKDebugPrint(0x300020, "ScanPagesThread finishing with Error %d\n", static_cast<int>(code));
    // ConcludeBatch throws 0 after it has queued its own end message, so nothing more may be sent
    // for that code.
    if (code != 0) {
      try {
        // Building or queueing the message can itself throw. That is swallowed so that the
        // handles, the lock and the snapshots below are still released.
        m_ScanQ.PutBuffer(new SDKMsgErrorC(code), kThreadLog);
      } catch (...) {
      }
    }
  }
  if (m_hScanStarted) {
    SDKDebugPrint(kThreadLog, "Scan Thread waiting for IP thread to uninitialize COM");
    // The last message is already queued at this point, so the other thread can take it and finish
    // while this one waits. The handles are closed after the wait because the event is still in
    // use until then.
    if (m_hIPFinished) WaitForSingleObject(m_hIPFinished, INFINITE);
    SDKDebugPrint(kThreadLog, "Scan Thread done waiting for IP thread to uninitilize COM");
    CloseHandle(m_hScanStarted);
    if (m_hIPFinished) CloseHandle(m_hIPFinished);
    m_hScanStarted = nullptr;
    m_hIPFinished = nullptr;
  }
  // Cleared before OnScanThreadEnd, so that hook already sees the scan as over.
  m_bScanning = false;
  try {
    OnScanThreadEnd();
  } catch (...) {
  }
  m_dwDriverThreadId = 0;
  for (SDKTagEntryC& entry : m_Tags) entry.tag->ReleaseSnapshot();
  // The device is unlocked only when this thread locked it; each step is
  // tried even when the other fails.
  try {
    SendLockControl(0);
  } catch (...) {
  }
  if (locked) {
    try {
      Unlock();
    } catch (...) {
    }
  }
  SDKDebugPrint(kThreadLog, "ScanPagesThread now really returning.\n");
}

// --- The scan loop ----------------------------------------------------------------
namespace {

// One run of ScanPages: the driver's hooks called in their fixed order for
// each batch (a batch is scanned again when the same window is asked for
// again), with the run's paper-source, cancel and stop state.
class ScanPagesRun {
 public:
  // The stop ability is read once, so it cannot change in the middle of a run while the tags are
  // being set.
  ScanPagesRun(SDKDriverBaseC& driver, uint32_t flags)
      : d_(driver),
        flags_(flags),
        supportsStop_((static_cast<uint32_t>(driver.ScanTagLong(TAG_FEEDER, 0)) & 0x8000000u) != 0) {}

  void ResetScan(int32_t pages);
  // Chooses the source, starts the batch and scans its pages; the error
  // that ended it in `error` (0 when none). False when the source choice
  // ended ScanPages at once.
  bool ScanBatch(int32_t& error);
  // Finishes a page and a batch that an error left open.
  void FinishOpenPageAndBatch();
  // What the batch's end means: throws the scan's error, answers false when
  // ScanPages is done and true when the same sheet is scanned again.
  bool ConcludeBatch(int32_t error);

 private:
  // What a step asks the batch to do next.
  enum class Next { Done, Source };

  // m_iNumberOfPages counts sides, not sheets, so a whole duplex sheet takes 2 off it.
  int32_t SheetSize() const { return d_.bDuplex ? 2 : 1; }
  void CheckCancel();
  void CheckStop(bool clearTry);
  // After the source choice: whether it ended ScanPages.
  bool ChooseSource();
  // ScanBatchStart, again after a separator; Next::Source when no page is
  // in the feeder and the flatbed is tried.
  Next StartBatch();
  Next ScanBatchPages();
  // One page of the batch: Next::Source when no page is in the feeder and
  // the flatbed is tried; `stop` when the batch ends at this sheet's start.
  Next ScanPage(bool& stop);
  // ScanPageStart and the page's window start; false when no page is in
  // the feeder and the flatbed is tried.
  bool StartPage(bool& sameWindow);
  void ForwardPageTags();
  // The page's data until its zone ends; true when a separator ended it.
  bool ReadPageData();
  void FinishPage(bool separatorInRead);
  void AnnounceNextPage();
  void CleanUpPage();
  bool StopsAtSheetStart();

  SDKDriverBaseC& d_;
  const uint32_t flags_;
  const bool supportsStop_;
  // Set by ChoosePaperSource when an automatic source starts with the feeder. While it is set, an
  // empty feeder leads to another source choice instead of an error. The first finished page
  // clears it, and so does a cancel or a stop seen at a page's start.
  bool tryFlatbed_ = false;
  // This flag and the next one last for the whole run, so each hook is called at most once even
  // when the batch is repeated.
  bool cancelCalled_ = false;
  bool stopCalled_ = false;
  // Kept from the time of the source choice, because the page count goes down while scanning and
  // could no longer tell.
  bool moreThanOneSheet_ = false;
  // False for one round when ConcludeBatch asks for the same sheet again, which keeps the source
  // already chosen.
  bool chooseSource_ = true;
  // This and pageStarted_ are set before the start hooks are called, so a start that fails is
  // still paired with its finish hook.
  bool batchStarted_ = false;
  bool pageStarted_ = false;
};

// Messages left in the end-of-page queue by an earlier scan are deleted, or they would be replayed
// after the first sheet of this one. The cancel and stop flags are left as they are.
void ScanPagesRun::ResetScan(int32_t pages) {
  d_.m_bSimulateNopage = false;
  d_.m_bSameWindowAgain = false;
  while (SDKMsgC* old = TakeIfAny(d_.m_EndOfPageQ)) delete old;
  d_.m_iNumberOfPages = pages;
  d_.m_ScanQ.ResetPagesScannedAhead();
}

void ScanPagesRun::CheckCancel() {
  if (!d_.m_bScanCancel || cancelCalled_) return;
  SDKDebugPrint(kThreadLog, "Calling ScanCancel(0x%x)", static_cast<unsigned>(flags_));
  // After a cancel, an empty feeder must end the scan and not start the flatbed.
  tryFlatbed_ = false;
  cancelCalled_ = true;
  try {
    d_.ScanCancel(flags_);
  } catch (int e) {
    // Negative codes end the batch; others are dropped, and the loop goes on until the hooks or
    // the sheet check end it. ConcludeBatch reports the cancel either way.
    if (e < 0) {
      SDKDebugPrint(kThreadLog, "ScanCancel() returned %d", static_cast<int>(e));
      throw;
    }
  }
}

void ScanPagesRun::CheckStop(bool clearTry) {
  if (!d_.m_bScanStop || !supportsStop_ || stopCalled_) return;
  SDKDebugPrint(kThreadLog, "Calling ScanStop(0x%x)", static_cast<unsigned>(flags_));
  if (clearTry) tryFlatbed_ = false;
  stopCalled_ = true;
  try {
    d_.ScanStop(flags_);
  } catch (int e) {
    // Reached from ReadPageData, since the call at a page's start has just cleared tryFlatbed_.
    // The page is already open there, so it is too late to change the source, and the code is
    // turned into a software error.
    if (e == VYX_ERR_NOPAGE && tryFlatbed_) {
      SDKDebugPrint(kThreadLog,
                    "ScanStopTags() returned VYX_ERR_NOPAGE, VYX_ERR_NOPAGE must be detected in ScanBatchStart or "
                    "ScanPageStart\n");
      throw static_cast<int>(VYX_ERR_SOFTWARE);
    }
    if (e < 0) {
      SDKDebugPrint(kThreadLog, "ScanStop() returned %d", static_cast<int>(e));
      throw;
    }
  }
}

bool ScanPagesRun::ScanBatch(int32_t& error) {
  batchStarted_ = false;
  pageStarted_ = false;
  error = 0;
  try {
    // Starts as Source so that the first pass chooses one. A second pass comes after an empty
    // feeder: the first choice left the scan type at 3, which ChoosePaperSource then turns into
    // the flatbed.
    Next next = Next::Source;
    while (next == Next::Source) {
      if (chooseSource_ && ChooseSource()) return false;
      // Skipping the choice holds for one pass; if this batch then asks for another source, the
      // choice is made again.
      chooseSource_ = true;
      next = StartBatch();
      if (next == Next::Done) next = ScanBatchPages();
    }
  } catch (int e) {
    // Kept instead of passed on, because ScanPages has to call the finish hooks before
    // ConcludeBatch decides what the error means.
    error = e;
  } catch (const std::bad_alloc&) {
    error = VYX_ERR_NOMEMORY;
  } catch (...) {
    // Page and batch are finished whatever ended the loop.
    error = VYX_ERR_SOFTWARE;
  }
  return true;
}

bool ScanPagesRun::ChooseSource() {
  // A page start that found no paper leaves its value cache open. It is closed here, so the choice
  // reads and sets the current tag values.
  d_.EndValueCache();
  if (d_.ChoosePaperSource(flags_, tryFlatbed_)) return true;
  // Computed after the choice, which sets bDuplex and may change the count. Duplex with 3 pages is
  // rounded up to 4, more than the 2 of one sheet; -1 means no limit and counts as many.
  moreThanOneSheet_ = d_.m_iNumberOfPages == -1 || d_.m_iNumberOfPages > SheetSize();
  d_.m_lJobSepMode = d_.ScanTagLong(TAG_DETECTJOBSEP, 0);
  SDKDebugPrint(kThreadLog, "ScanPages set Window=%d, bFront=%d, bDuplex=%d, m_iNumberOfPages=%d",
                static_cast<int>(d_.m_lCurrentWindow), d_.bFront ? 1 : 0, d_.bDuplex ? 1 : 0,
                static_cast<int>(d_.m_iNumberOfPages));
  return false;
}

ScanPagesRun::Next ScanPagesRun::StartBatch() {
  d_.m_bBatchContinues = true;
  for (;;) {
    SDKDebugPrint(kThreadLog, "Calling ScanBatchStart(m_iNumberOfPages=%d,dwFlags=0x%x)",
                  static_cast<int>(d_.m_iNumberOfPages), static_cast<unsigned>(flags_));
    batchStarted_ = true;
    d_.BeginValueCache();
    // The code is kept until the value cache is closed, so the cache is ended on success and on an
    // error code alike.
    int32_t e = 0;
    try {
      d_.ScanBatchStart(flags_);
    } catch (int thrown) {
      e = thrown;
    }
    d_.EndValueCache();
    // A separator sheet ahead of the first page starts no page, so the hook is called again until
    // it gives another result.
    if (e == VYX_ERR_BATCHSEP) continue;
    if (e == VYX_ERR_NOPAGE) {
      if (tryFlatbed_) {
        SDKDebugPrint(kThreadLog, "ScanBatchStart() returned VYX_ERR_NOPAGE, trying flatbed\n");
        return Next::Source;
      }
      SDKDebugPrint(kThreadLog, "ScanBatchStart() returns VYX_ERR_NOPAGE");
      throw static_cast<int>(VYX_ERR_NOPAGE);
    }
    if (e) {
      SDKDebugPrint(kThreadLog, "ScanBatchStart() returns %d", static_cast<int>(e));
      throw static_cast<int>(e);
    }
    SDKDebugPrint(kThreadLog, "ScanBatchStart() returns VYX_SUCCESS");
    return Next::Done;
  }
}

ScanPagesRun::Next ScanPagesRun::ScanBatchPages() {
  // A count of -1 is not counted down, so such a scan runs until a hook throws, a page asks for
  // another source, the batch is ended by its flag, or a sheet start stops it.
  while (d_.m_bBatchContinues && d_.m_iNumberOfPages != 0) {
    bool stop = false;
    if (ScanPage(stop) == Next::Source) return Next::Source;
    if (stop) break;
  }
  return Next::Done;
}

ScanPagesRun::Next ScanPagesRun::ScanPage(bool& stop) {
  // The hooks called below can change both flags through HandleBatchSep and GetNextPageAction, so
  // they are set afresh for each page.
  d_.m_bPageHasData = true;
  d_.m_bSeparatorFound = false;
  CheckCancel();
  CheckStop(true);
  bool sameWindow = false;
  if (!StartPage(sameWindow)) return Next::Source;
  bool separatorInRead = false;
  {
    // The window start and the page's tags, and its data when it is at
    // hand, go to the filter thread as one burst: it is woken once for them
    // (or when this thread would wait for it), not once for each message.
    std::optional<SDKQueueHoldC> burst(std::in_place, d_.m_ScanQ);
    // When the same window is scanned again its start has already been sent, and a second one
    // would open another window for the consumer.
    if (!sameWindow) d_.m_ScanQ.PutBuffer(new SDKMsgWindowStartC(1), kThreadLog);
    if (d_.m_bPageHasData) ForwardPageTags();

    // A separator found during the page start: the sheet is counted here,
    // once, and the page gets no window done.
    if (d_.m_bSeparatorFound) {
      if (!sameWindow) {
        // FinishPage takes a sheet off only for a separator found while reading, so this one is
        // not counted twice. In duplex the count drops by 2, for example from 6 to 4; a count of
        // -1 stays.
        if (d_.m_iNumberOfPages > 0) d_.m_iNumberOfPages -= SheetSize();
        d_.m_ScanQ.PutBuffer(new SDKMsgErrorC(VYX_ERR_BATCHSEP), kThreadLog);
      }
      // Makes ReadPageData return at once without reading.
      d_.m_bPageHasData = false;
    }
    // If the data has yet to come from the device, the hold ends now, so the filter thread gets
    // the tags instead of waiting for the first block.
    if (!d_.ScanDataAtHand()) burst.reset();
    separatorInRead = ReadPageData();
  }
  // The order of these four matters: FinishPage moves on to the next window, and the sheet check
  // at the end judges that new window, not the one just scanned.
  FinishPage(separatorInRead);
  AnnounceNextPage();
  CleanUpPage();
  stop = StopsAtSheetStart();
  return Next::Done;
}

bool ScanPagesRun::StartPage(bool& sameWindow) {
  // The cache stays open over the tags and the data of the page; FinishPage closes it, or
  // ChooseSource when the flatbed is tried next.
  d_.BeginValueCache();
  SDKDebugPrint(kThreadLog, "Calling ScanPageStart(0x%x)", static_cast<unsigned>(flags_));
  pageStarted_ = true;
  // The request is taken over and cleared before the hook runs, so the hook can ask for yet
  // another repeat.
  sameWindow = d_.m_bSameWindowAgain;
  d_.m_bSameWindowAgain = false;
  try {
    d_.ScanPageStart(flags_);
  } catch (int e) {
    if (e == VYX_ERR_BATCHSEP) {
      SDKDebugPrint(kThreadLog, "ScanPageStart() returns VYX_ERR_BATCHSEP.  illegal.  throwing VYX_ERR_SOFTWARE");
      // A page start reports a separator through m_bSeparatorFound, not by this code, so the code
      // counts as a driver error.
      throw static_cast<int>(VYX_ERR_SOFTWARE);
    }
    if (e == VYX_ERR_NOPAGE && tryFlatbed_) {
      SDKDebugPrint(kThreadLog, "ScanPageStart() returned VYX_ERR_NOPAGE, trying flatbed\n");
      // pageStarted_ stays set here; ScanBatch carries on with the other source and does not call
      // ScanPageFinish in between.
      return false;
    }
    if (e == VYX_ERR_NOPAGE) {
      SDKDebugPrint(kThreadLog, "ScanPageStart() returns VYX_ERR_NOPAGE");
      throw;
    }
    SDKDebugPrint(kThreadLog, "ScanPageStart() returns %d", static_cast<int>(e));
    throw;
  }
  SDKDebugPrint(kThreadLog, "ScanPageStart() returns VYX_SUCCESS");
  return true;
}

void ScanPagesRun::ForwardPageTags() {
  SDKDebugPrint(kThreadLog, "Calling ScanForwardTags(0x%x)", static_cast<unsigned>(flags_));
  try {
    d_.ScanForwardTags(flags_);
  } catch (int e) {
    if (e == VYX_ERR_NOPAGE && tryFlatbed_) {
      SDKDebugPrint(kThreadLog,
                    "ScanForwardTags() returned VYX_ERR_NOPAGE, VYX_ERR_NOPAGE must be detected in "
                    "ScanBatchStart or ScanPageStart\n");
      // The window start has been queued or sent by now, so the scan can no longer move to the
      // flatbed without a trace.
      throw static_cast<int>(VYX_ERR_SOFTWARE);
    }
    if (e == VYX_ERR_NOPAGE)
      SDKDebugPrint(kThreadLog, "ScanForwardTags() returns VYX_ERR_NOPAGE");
    else
      SDKDebugPrint(kThreadLog, "ScanForwardTags() returns %d", static_cast<int>(e));
    throw;
  }
  SDKDebugPrint(kThreadLog, "ScanForwardTags() returns VYX_SUCCESS");
}

bool ScanPagesRun::ReadPageData() {
  bool first = true;
  while (d_.m_bPageHasData) {
    CheckCancel();
    CheckStop(false);
    SDKDebugPrint(kThreadLog, "Calling ScanReadData(...,0x%x)", static_cast<unsigned>(flags_));
    SDKMsgC* message = nullptr;
    int32_t e = 0;
    try {
      if (first)
        d_.ScanReadFirstData(&message, flags_);
      else
        d_.ScanReadData(&message, flags_);
    } catch (int thrown) {
      // Handled further down, because a hook may hand over a last message and throw in the same
      // call; that message has to reach the queue before the error does.
      e = thrown;
    } catch (...) {
      // The message is passed on here too, so it is neither lost nor leaked when something other
      // than a code is thrown.
      if (message) d_.m_ScanQ.PutBuffer(message, kThreadLog);
      throw;
    }
    first = false;
    // Type and length are read before the message is queued. After PutBuffer it belongs to the
    // queue, and the consumer may already have deleted it.
    const bool isData = message && message->GetType() == SDK_MSG_DATA;
    const int32_t bytes = isData ? static_cast<SDKMsgDataBaseC*>(message)->m_lLength : 0;
    if (message) d_.m_ScanQ.PutBuffer(message, kThreadLog);
    // The normal end of a page's data, not a failure.
    if (e == VYX_ERR_ENDZONE) {
      SDKDebugPrint(kThreadLog, "ScanReadData() returned VYX_ERR_ENDZONE");
      return false;
    }
    if (e == VYX_ERR_BATCHSEP) {
      SDKDebugPrint(kThreadLog, "ScanReadData() returned VYX_ERR_BATCHSEP");
      d_.m_ScanQ.PutBuffer(new SDKMsgErrorC(VYX_ERR_BATCHSEP), kThreadLog);
      d_.m_bSeparatorFound = true;
      // True tells FinishPage that the sheet has not been counted yet.
      return true;
    }
    if (e) {
      SDKDebugPrint(kThreadLog, "ScanReadData() returned %d", static_cast<int>(e));
      throw static_cast<int>(e);
    }
    SDKDebugPrint(kThreadLog, "ScanReadData() returned VYX_SUCCESS");
    if (message) SDKDebugPrint(kThreadLog, "got %d bytes", static_cast<int>(bytes));
  }
  return false;
}

// ScanPageFinish, then the window's done (or the sheet counted for a
// separator read in its data) and the end-of-page messages of a sheet.
void ScanPagesRun::FinishPage(bool separatorInRead) {
  SDKDebugPrint(kThreadLog, "Calling ScanPageFinish(0x%x)", static_cast<unsigned>(flags_));
  // Cleared before the call, so a ScanPageFinish that throws is not called a second time by
  // FinishOpenPageAndBatch.
  pageStarted_ = false;
  try {
    d_.ScanPageFinish(flags_);
  } catch (int e) {
    SDKDebugPrint(kThreadLog, "ScanPageFinish() returned %d", static_cast<int>(e));
    throw;
  }
  SDKDebugPrint(kThreadLog, "ScanPageFinish() returned VYX_SUCCESS");

  // A page has come through, so from now on an empty feeder means the end of the stack and not a
  // reason to try the flatbed.
  tryFlatbed_ = false;
  d_.EndValueCache();
  if (!d_.m_bSeparatorFound) {
    d_.m_ScanQ.PutBuffer(new SDKMsgWindowDoneC, kThreadLog);
    // Moves the driver to the next window and counts the side when its last window is done. A page
    // ended by a separator skips this and stays at its window.
    d_.ScanWindowDone(flags_);
  } else if (separatorInRead && d_.m_iNumberOfPages > 0) {
    d_.m_iNumberOfPages -= SheetSize();
  }

  // Window 0 or 1 as the next window means that a sheet is complete when scanning begins at the
  // front. In duplex the window goes from 1 to -1 after the front, which replays nothing, and back
  // to 1 after the back, which does.
  if (d_.m_lCurrentWindow == 0 || d_.m_lCurrentWindow == 1) {
    d_.ReplayEndOfPage();
    d_.bDuplex = d_.ScanTagLong(TAG_SCANTYPE, 0) == 4;
  }
}

// A next page message while pages remain or a filter thread still runs
// (filter threads that ended are closed here).
void ScanPagesRun::AnnounceNextPage() {
  // The same window comes again, so for the consumer the page is not over.
  if (d_.m_bSameWindowAgain) return;
  bool filtersRun = false;
  for (HANDLE* thread : {&d_.m_hMainFilterThread, &d_.m_hExtraFilterThread, &d_.m_hPostFilterThread}) {
    if (!*thread) continue;
    // A timeout of 0 just asks whether the thread has ended, so the scan is not held up by filters
    // that are still working.
    if (WaitForSingleObject(*thread, 0) == WAIT_OBJECT_0) {
      CloseHandle(*thread);
      *thread = nullptr;
    } else {
      filtersRun = true;
    }
  }
  // The simulated empty feeder counts as well, because ConcludeBatch still sends its error message
  // after this page.
  if ((d_.m_bBatchContinues && d_.m_iNumberOfPages != 0) || d_.m_bSimulateNopage || filtersRun)
    d_.m_ScanQ.PutBuffer(new SDKMsgNextPageC, kThreadLog);
}

void ScanPagesRun::CleanUpPage() {
  SDKDebugPrint(kThreadLog, "Computed and set Window=%d, bFront=%d, bDuplex=%d, m_iNumberOfPages=%d",
                static_cast<int>(d_.m_lCurrentWindow), d_.bFront ? 1 : 0, d_.bDuplex ? 1 : 0,
                static_cast<int>(d_.m_iNumberOfPages));
  SDKDebugPrint(kThreadLog, "Calling ScanPageCleanup(0x%x)", static_cast<unsigned>(flags_));
  try {
    // The page has already been delivered, so a failed cleanup does not end the batch.
    d_.ScanPageCleanup(flags_);
  } catch (int) {
    SDKDebugPrint(kThreadLog, "ScanPageCleanup returned an error, but it will be ignored.");
  }
}

// At a sheet's start a simulated empty feeder ends the batch, and so does
// a cancel or stop that the scanner cannot stop itself.
bool ScanPagesRun::StopsAtSheetStart() {
  const int32_t scanType = d_.ScanTagLong(TAG_SCANTYPE, 0);
  // Types 5 and 6 begin a sheet with the back, so -1 is a start for them. In type 4 window -1 is
  // the second side, and the sheet is finished before the batch may end.
  const bool backFirst = scanType == 5 || scanType == 6;
  const bool sheetStart =
      d_.m_lCurrentWindow == 1 || d_.m_lCurrentWindow == 0 || (backFirst && d_.m_lCurrentWindow == -1);
  if (!sheetStart) return false;
  return d_.m_bSimulateNopage || (!supportsStop_ && (d_.m_bScanCancel || d_.m_bScanStop));
}

// The page is closed before the batch that holds it. Codes from the two hooks are just logged, so
// the error that ended the scan remains the one that is reported.
void ScanPagesRun::FinishOpenPageAndBatch() {
  SDKDebugPrint(kThreadLog, "ScanPages about to clean up\n");
  if (pageStarted_) {
    SDKDebugPrint(kThreadLog, "Calling ScanPageFinish(0x%x)", static_cast<unsigned>(flags_));
    int32_t e = 0;
    try {
      d_.ScanPageFinish(flags_);
    } catch (int thrown) {
      e = thrown;
    }
    SDKDebugPrint(kThreadLog, "returned %d", static_cast<int>(e));
  }
  if (batchStarted_) {
    SDKDebugPrint(kThreadLog, "Calling ScanBatchFinish(0x%x)", static_cast<unsigned>(flags_));
    int32_t e = 0;
    try {
      d_.ScanBatchFinish(flags_);
    } catch (int thrown) {
      e = thrown;
    }
    SDKDebugPrint(kThreadLog, "returned %d", static_cast<int>(e));
  }
}

bool ScanPagesRun::ConcludeBatch(int32_t error) {
  // Comes first, so a cancel hides whatever error the interrupted hooks gave.
  if (d_.m_bScanCancel) {
    SDKDebugPrint(kThreadLog, "ScanPages throwing VYX_ERR_CANCEL because m_bScanCancel\n");
    throw static_cast<int>(VYX_ERR_CANCEL);
  }
  if (d_.m_bSimulateNopage) {
    SDKDebugPrint(kThreadLog, "ScanPages queing VYX_ERR_NOPAGE(bsimulate==1) because m_bSimulateNopage\n");
    d_.m_ScanQ.PutBuffer(new SDKMsgErrorC(VYX_ERR_NOPAGE, true), kThreadLog);
    // The message just queued tells the consumer about the end; 0 makes ScanPagesThread finish
    // without adding another.
    throw 0;
  }
  // A stop that arrives when the last page is done changes nothing: the count is 0 and the scan
  // ends normally. With pages left, or without a limit, it ends as if the feeder had run empty.
  if (d_.m_bScanStop && d_.m_iNumberOfPages != 0 && error == 0) {
    SDKDebugPrint(kThreadLog, "ScanPages throwing VYX_ERR_NOPAGE because m_bScanStop\n");
    throw static_cast<int>(VYX_ERR_NOPAGE);
  }
  if (d_.m_bSameWindowAgain && !moreThanOneSheet_) {
    if (error) throw static_cast<int>(error);
    // The count has gone down during the first pass, so it is set back to one sheet. Larger jobs
    // do not come here, because their repeat happens within the running batch.
    d_.m_iNumberOfPages = SheetSize();
    chooseSource_ = false;
    return true;
  }
  if (error == 0) return false;
  const int32_t translated = d_.TranslateScanError(error);
  // A translation of 0 means there is none, and throwing 0 would end the scan without any report,
  // so the untranslated error is used.
  throw static_cast<int>(translated ? translated : error);
}

}  // namespace

void SDKDriverBaseC::ScanPages(int32_t pages, uint32_t flags) {
  SDKDebugPrint(kThreadLog, "Called ScanPages(%d)\n", static_cast<int>(pages));
  // One object serves all the rounds, so a repeated sheet keeps the source and the record of the
  // hooks already called.
  ScanPagesRun run(*this, flags);
  run.ResetScan(pages);
  for (;;) {
    int32_t error = 0;
    if (!run.ScanBatch(error)) return;
    run.FinishOpenPageAndBatch();
    if (!run.ConcludeBatch(error)) return;
  }
}

void SDKDriverBaseC::ReplayEndOfPage() {
  SDKDebugPrint(kThreadLog, "ScanPages replaying end of page messages\n");
  while (SDKMsgC* message = TakeIfAny(m_EndOfPageQ)) {
    // The driver's own tags are updated first and the message is queued last, since it belongs to
    // the consumer from then on.
    switch (message->GetType()) {
      case SDK_MSG_TAG_LONG: {
        auto* tag = static_cast<SDKMsgTagLongC*>(message);
        SDKDebugPrint(kThreadLog, "ScanPages replaying end of page SDK_MSG_TAG_LONG\n");
        SetTagLong(tag->m_wTag, static_cast<int32_t>(tag->m_lValue));
        break;
      }
      case SDK_MSG_TAG_ASCII: {
        auto* tag = static_cast<SDKMsgTagAsciiC*>(message);
        SDKDebugPrint(kThreadLog, "ScanPages replaying end of page SDK_MSG_TAG_ASCII\n");
        if (SDKTagBaseC* t = FindTag(tag->m_wTag)) t->SetAscii(tag->GetText());
        break;
      }
      case SDK_MSG_TAG_RAT: {
        auto* tag = static_cast<SDKMsgTagRatC*>(message);
        SDKDebugPrint(kThreadLog, "ScanPages replaying end of page SDK_MSG_TAG_RAT\n");
        // A denominator of 0 is replaced by 1, so the tag does not get an invalid fraction.
        int32_t num = tag->m_lNum, den = tag->m_lDen ? tag->m_lDen : 1;
        // The fraction is reduced before the tag is set: 300/200 becomes 3/2. If the denominator
        // is still above 1000000, both parts lose their last digit until it fits, at the cost of
        // some precision. The queued message keeps the original numbers.
        const int32_t divisor = Gcd(num, den);
        if (divisor > 1) num /= divisor, den /= divisor;
        while (den > 1000000) num /= 10, den /= 10;
        if (SDKTagBaseC* t = FindTag(tag->m_wTag)) t->SetRational(0, num, den);
        break;
      }
      default:
        // Other types set no tag and are just passed on.
        break;
    }
    m_ScanQ.PutBuffer(message, kThreadLog);
  }
}

// --- Paper source and windows -------------------------------------------------------
bool SDKDriverBaseC::ChoosePaperSource(uint32_t flags, bool& tryFlatbed) {
  int32_t st = ScanTagLong(TAG_SCANTYPE, 0);
  // The second call after an empty feeder: the first one stored 3 in the tag and set tryFlatbed,
  // so the two together mean that the feeder had no page.
  if (st == 3 && tryFlatbed) {
    SDKDebugPrint(kThreadLog, "ScanPages() trying flatbed\n");
    st = 2;
    if (flags & 0x1000) {
      SDKDebugPrint(kThreadLog, "ScanPages() not trying flatbed because it's only a stack message\n");
      throw static_cast<int>(VYX_ERR_NOPAGE);
    }
  }
  if (st == 0) {
    SDKDebugPrint(kThreadLog, "ScanPages() entered with ScanType == AUTOMATIC\n");
    const uint32_t bits = static_cast<uint32_t>(ScanTagLong(TAG_FEEDER, 0));
    const bool feeder = bits & 1, flatbed = bits & 2;
    // With both sources the feeder bits decide. Without 0x10000 the type stays automatic and one
    // page is scanned. With 0x40000 the feeder is simply tried, and an empty one leads back here.
    // Otherwise ScanPageLoaded is asked first.
    if (feeder && flatbed) {
      if (!(bits & 0x10000)) {
        m_iNumberOfPages = 1;
      } else if (bits & 0x40000) {
        SDKDebugPrint(kThreadLog, "ScanPages() had automatic; going to try feeder\n");
        tryFlatbed = true;
        st = 3;
      } else {
        bool loaded;
        try {
          loaded = ScanPageLoaded(flags);
        } catch (int e) {
          // An empty feeder may be reported by this code as well as by false; other errors are
          // passed on.
          if (e != VYX_ERR_NOPAGE) throw;
          loaded = false;
        }
        if (loaded) {
          SDKDebugPrint(kThreadLog, "ScanPages() had automatic; but page loaded so switching to FEEDER\n");
          st = 3;
        } else {
          if (flags & 0x1000) throw static_cast<int>(VYX_ERR_NOPAGE);
          SDKDebugPrint(kThreadLog, "ScanPages() had automatic; no page loaded, so going to FLATBED\n");
          st = 2;
        }
      }
    } else if (feeder) {
      SDKDebugPrint(kThreadLog, "ScanPages() had automatic; but no flatbed so switching to FEEDER\n");
      st = 3;
    } else if (flatbed) {
      SDKDebugPrint(kThreadLog, "ScanPages() had automatic; but no feeder so switching to FLATBED\n");
      st = 2;
    }
  }
  if (st == 2) {
    SDKDebugPrint(kThreadLog, "ScanPages() scanning from flatbed, so adjusting m_iNumberOfPages to 1\n");
    m_iNumberOfPages = 1;
  }
  // Stores the resolved source, so later reads of the tag, such as those in ScanWindowDone and at
  // the start of a sheet, see 2 or 3 in place of automatic.
  SetTagLong(TAG_SCANTYPE, st);
  bDuplex = st == 4 || st == 5;
  // Type 5 is duplex but starts with the back, and type 6 scans the back alone, so both begin at
  // window -1.
  bFront = st != 5 && st != 6;
  if (HasScanTag(kTagWindow)) {
    m_lCurrentWindow = bFront ? 1 : -1;
  } else {
    m_lCurrentWindow = 0;
  }
  SetTagLong(kTagWindow, m_lCurrentWindow);
  // Duplex delivers whole sheets, so 3 pages become 4; an odd count would step past 0 when a full
  // sheet is taken off at once.
  if (bDuplex && m_iNumberOfPages != -1 && (m_iNumberOfPages & 1)) m_iNumberOfPages++;
  return false;
}

void SDKDriverBaseC::ScanWindowDone(uint32_t) {
  // Read before the cache ends, so this is the window the finished page was scanned with.
  int32_t w = ScanTagLong(kTagWindow, 0);
  EndValueCache();
  const int32_t st = ScanTagLong(TAG_SCANTYPE, 0);
  bDuplex = st == 4 || st == 5;
  if (w >= 1) {
    w++;
    // With 2 front windows in duplex, 1 goes to 2 and the count stays. Then 2 goes to 3, which is
    // past the last one, so one page is taken off and the back follows with -1.
    if (w > ScanTagLong(1708, 1)) {
      if (m_iNumberOfPages != -1) m_iNumberOfPages--;
      w = bDuplex ? -1 : 1;
    }
  } else if (w <= -1) {
    w--;
    // The mirror image for the back: with one back window, -1 goes to -2, the page is counted, and
    // duplex returns to 1.
    if (w < -ScanTagLong(1707, 1)) {
      if (m_iNumberOfPages != -1) m_iNumberOfPages--;
      w = bDuplex ? 1 : -1;
    }
  } else {
    if (m_iNumberOfPages != -1) m_iNumberOfPages--;
  }
  bFront = w >= 0;
  // A driver without the tag stays at window 0, where each finished window counts as a page.
  const int32_t window = HasScanTag(kTagWindow) ? w : 0;
  SetTagLong(kTagWindow, window);
  m_lCurrentWindow = window;
  m_ScanQ.PutBuffer(new SDKMsgTagLongC(kTagWindow, window == 1 ? 0 : window), kThreadLog);
}

// --- Batch separation -----------------------------------------------------------------
void SDKDriverBaseC::HandleBatchSep() {
  static const char* const kNames[] = {
      nullptr,
      "HandleBatchSep got TAG_DETECTJOBSEP_NOSTOP_NOEJECT\n",
      "HandleBatchSep got TAG_DETECTJOBSEP_NOSTOP_EJECT\n",
      "HandleBatchSep got TAG_DETECTJOBSEP_STOP_NOEJECT\n",
      "HandleBatchSep got TAG_DETECTJOBSEP_STOP_EJECT\n",
      "HandleBatchSep got TAG_DETECTJOBSEP_NOSTOP_EJTSCAN\n",
      "HandleBatchSep got TAG_DETECTJOBSEP_STOP_EJTSCAN\n",
  };
  const int32_t mode = m_lJobSepMode;
  // The table has entries for 1 to 6, so any other mode, including 0 for no detection, leaves
  // before it is used.
  if (mode < 1 || mode > 6) return;
  SDKDebugPrint(kThreadLog, "%s", kNames[mode]);
  const bool ejected = mode != 1 && mode != 3;
  // The separator mark goes with the sheet it belongs to: at once, or after
  // the sheet through the end-of-page queue.
  int32_t window = 0;
  const bool hasWindow = GetTagLong(kTagWindow, window);
  auto* mark = new SDKMsgTagLongC(TAG_JOBSEPDETECTED, 1);
  // A separator that was ejected is marked at once on the front and after the sheet on the back;
  // one that was not ejected goes the other way round. A driver without windows counts as front.
  if (((!hasWindow || window >= 0) && ejected) || (hasWindow && window < 0 && !ejected))
    m_ScanQ.PutBuffer(mark, 32);
  else
    m_EndOfPageQ.PutBuffer(mark, 1);
  // The flags take effect later: m_bSeparatorFound drops the window done and counts the sheet, and
  // m_bSimulateNopage ends the batch at the next start of a sheet. Mode 1 sets neither and just
  // leaves the mark.
  switch (mode) {
    case 2: m_bSeparatorFound = true; break;
    case 3: m_bSimulateNopage = true; break;
    case 4:
      m_bSeparatorFound = true;
      m_bSimulateNopage = true;
      break;
    case 5: throw static_cast<int>(VYX_ERR_BATCHSEP);
    case 6:
      m_bSimulateNopage = true;
      m_bBatchContinues = false;
      // Both flags are set before the throw, because the loop treats the code as a plain separator
      // and learns from them that the batch is over.
      throw static_cast<int>(VYX_ERR_BATCHSEP);
    default: break;
  }
}

void SDKDriverBaseC::GetNextPageAction() {
  switch (ScanTagLong(kTagControlSheet, 1)) {
    case 2:
      // Drops the page without reading it. With the repeat flag set, no next page message goes out
      // and the next round sends no second window start.
      m_bPageHasData = false;
      m_bSeparatorFound = true;
      m_bSameWindowAgain = true;
      break;
    case 3:
      m_bSimulateNopage = true;
      break;
    case 4:
      while (SDKMsgC* message = TakeIfAny(m_EndOfPageQ)) m_ScanQ.PutBuffer(message, kThreadLog);
      // The pending messages are moved over first, as the throw ends the batch before a replay
      // could send them. They go straight to the consumer, without setting the driver's tags.
      throw static_cast<int>(VYX_ERR_NOPAGE);
    default:
      break;
  }
}

void SDKDriverBaseC::StartNextWindow() {
  const int32_t sheet = ScanTagLong(TAG_SCANTYPE, 0) == 4 ? 2 : 1;
  // With one sheet left there is no further batch to announce.
  if (m_iNumberOfPages == sheet) return;
  // Together these four messages look to the consumer like a window that holds nothing but a
  // separator, followed by a new page.
  m_ScanQ.PutBuffer(new SDKMsgWindowStartC(1), kThreadLog);
  m_ScanQ.PutBuffer(new SDKMsgTagLongC(TAG_JOBSEPDETECTED, 1), kThreadLog);
  m_ScanQ.PutBuffer(new SDKMsgErrorC(VYX_ERR_BATCHSEP), kThreadLog);
  m_ScanQ.PutBuffer(new SDKMsgNextPageC, kThreadLog);
}

// --- Tags of each page ------------------------------------------------------------------
int32_t SDKDriverBaseC::GetRelativeOrientation() {
  // The difference is taken modulo 4 and moved to the range 1 to 4, also when it is negative: 1
  // minus 4 is -3, which gives 1 under the mask, so the result is 2.
  return ((ScanTagLong(276, 1) - ScanTagLong(275, 1)) & 3) + 1;
}

void SDKDriverBaseC::ScanForwardTags(uint32_t) {
  // The page's tags are read one after the other with nothing else changing
  // in between: the choices they share are read once.
  SDKReadScopeC reads;
  auto put = [&](uint16_t tag, intptr_t value) { m_ScanQ.PutBuffer(new SDKMsgTagLongC(tag, value), kThreadLog); };
  auto putRational = [&](uint16_t tag, uint16_t from) {
    SDKTagBaseC* t = FindTag(from);
    // A resolution may be held as a plain long; it is then sent as that number over 1.
    if (t && t->GetType() == SDK_TYPE_RATIONAL) {
      const SDKRatC value = t->GetRational(0);
      m_ScanQ.PutBuffer(new SDKMsgTagRatC(tag, value.num, value.den), kThreadLog);
    } else {
      m_ScanQ.PutBuffer(new SDKMsgTagRatC(tag, ScanTagLong(from, 0), 1), kThreadLog);
    }
  };
  put(TAG_PRIV_THRESHOLDER, ThresholderAddress());
  const int32_t spp = ScanTagLong(TAG_SAMPLESPERPIXEL, 1);
  const int32_t bps = ScanTagLong(TAG_BITSPERSAMPLE, 1);
  put(TAG_SAMPLESPERPIXEL, spp);
  put(TAG_BITSPERSAMPLE, bps);
  const int32_t compression = ScanTagLong(TAG_COMPRESSION, 1);
  if (SDKTagBaseC* t = FindTag(TAG_COMPRESSION)) {
    // The user asked for uncompressed data while the scanner delivers it compressed, so the filter
    // side is told to unpack it.
    if (t->UserGetLong(0) == 1 && compression != 1) put(TAG_PRIV_DECOMPRESS, 1);
  }
  put(TAG_COMPRESSION, compression);
  if (HasScanTag(TAG_T4OPTIONS)) put(TAG_T4OPTIONS, ScanTagLong(TAG_T4OPTIONS, 0));
  const int32_t photometric = ScanTagLong(TAG_PHOTOMETRICINTERPRETATION, 0);
  put(TAG_PHOTOMETRICINTERPRETATION, photometric);
  if (spp == 3 && HasScanTag(TAG_PLANARCONFIGURATION))
    put(TAG_PLANARCONFIGURATION, ScanTagLong(TAG_PLANARCONFIGURATION, 1));
  put(TAG_FILLORDER, ScanTagLong(TAG_FILLORDER, 1));
  put(TAG_PRIV_DEVICE_VALUE, m_lScanForwardMode);
  const int32_t relative = GetRelativeOrientation();
  if (m_bRotationSupported && m_lAxisMode == 1) {
    int32_t orientation = relative;
    // The back is seen mirrored, so a quarter turn goes the other way there: 2 and 4 change
    // places, while 1 and 3 stay the same.
    if (bDuplex && !bFront) {
      if (orientation == 2)
        orientation = 4;
      else if (orientation == 4)
        orientation = 2;
    }
    if (orientation != 1) put(TAG_ORIENTATION, orientation);
  }
  // An even relative orientation is a quarter turn, so width and length change places, and so do
  // the two resolutions. A page of 1700 by 2200 at 200 by 100 is announced as 2200 by 1700 at 100
  // by 200.
  if (m_bRotationSupported && m_lAxisMode == 0 && !m_bAltQuarterTurn && (relative % 2) == 0) {
    put(TAG_IMAGEWIDTH, ScanTagLong(TAG_IMAGELENGTH, 0));
    put(TAG_IMAGELENGTH, ScanTagLong(TAG_IMAGEWIDTH, 0));
    putRational(TAG_XRESOLUTION, TAG_YRESOLUTION);
    putRational(TAG_YRESOLUTION, TAG_XRESOLUTION);
  } else {
    put(TAG_IMAGEWIDTH, ScanTagLong(TAG_IMAGEWIDTH, 0));
    put(TAG_IMAGELENGTH, ScanTagLong(TAG_IMAGELENGTH, 0));
    putRational(TAG_XRESOLUTION, TAG_XRESOLUTION);
    putRational(TAG_YRESOLUTION, TAG_YRESOLUTION);
  }
  // Photometric value 3 is the TIFF code for palette colour; it matters here for a single sample
  // of 4 or 8 bits. In other cases tag 4159 is still sent, as 0.
  const bool palette = spp == 1 && (bps == 8 || bps == 4) && photometric == 3;
  put(4159, palette ? ScanTagLong(4159, 3) : 0);
  // Applies to 4-bit data without a palette when m_bGray4From8 is set; palette indexes must not be
  // scaled like grey levels.
  put(TAG_PRIV_CONVERT8TO4, spp == 1 && bps == 4 && photometric != 3 && m_bGray4From8 ? 1 : 0);
  if (m_bFixJpeg) put(TAG_PRIV_FIX_JPEG, 1);
}
