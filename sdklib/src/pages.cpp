// The page messages of the driver base: a scan set up and its queues linked,
// the scan state machine shared by the handlers, the application queue read
// and each message kind answered, tag messages applied and passed on, and a
// scan ended or cleared.
#include <algorithm>
#include <cstring>
#include <new>

#include "qorb/rtdispatch.h"
#include "qorb/tagnames.h"
#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/tag.h"
#include "win32/handle.h"
#include "win32/sync.h"
#include "win32/time.h"
#include "kitshared.h"

namespace {

using sdkkit::kTagBlankPage;

constexpr uint32_t kPagesLog = SDKDBG_QORB_MSG;
// The tag's value is compared with tick differences, so it is in milliseconds. StartPage and
// PageLoaded both read it and fall back on 250 when the tag has no value.
constexpr uint16_t kTagNopageTimeout = 5361;
// Idle means no scan is set up. Start means a scan is set up and the next window has not begun, or
// the last one has ended. Tags means a window start was read but its data was not. Data means a
// data or error message has been taken from the queue. StartPage, Forward, PutData and
// EndStackPageZone each check the state before reading.
constexpr int32_t kStateIdle = 0, kStateStart = 1, kStateTags = 2, kStateData = 3;

const char* KindName(SDKMsgC* message) {
  // The kind is range-checked because it indexes a name table; kinds outside 0 to 11 print as "?",
  // so tracing a strange message cannot read past the table.
  const int32_t kind = message->GetType();
  return kind >= 0 && kind < 12 ? SDKMsgKindNames[kind] : "?";
}

// CreateThread needs a plain function, so this and the three entries below turn the pointer back
// into the driver. SetUpScan passes `this`, and StopScanThreads waits for the threads, so the
// driver must outlive them.
DWORD ScanThreadEntry(LPVOID driver) {
  static_cast<SDKDriverBaseC*>(driver)->ScanPagesThread();
  return 0;
}
DWORD MainFilterEntry(LPVOID driver) {
  static_cast<SDKDriverBaseC*>(driver)->RunFilterPages();
  return 0;
}
DWORD CustomFilterEntry(LPVOID driver) {
  static_cast<SDKDriverBaseC*>(driver)->CustomFilterPages();
  return 0;
}
DWORD PostFilterEntry(LPVOID driver) {
  static_cast<SDKDriverBaseC*>(driver)->PostFilterPages();
  return 0;
}

// The difference is taken modulo 2^32 and then read as signed, so a tick wrap does no harm: now 5
// and then 0xFFFFFFFB give 10. A `then` later than `now`, such as 200 against 100, gives 0 instead
// of a huge number.
uint32_t Elapsed(uint32_t now, uint32_t then) { return static_cast<int32_t>(now - then) > 0 ? now - then : 0; }

}  // namespace

// The address points into the driver object itself, so it is good only as long as the driver
// lives.
intptr_t SDKDriverBaseC::ThresholderAddress() { return reinterpret_cast<intptr_t>(&m_Thresholder); }

void SDKDriverBaseC::DiscardScanAhead() { ScanAheadClearInternal(); }

// --- Reading the application queue ------------------------------------------------
SDKMsgC* SDKDriverBaseC::ReadAppQueue() {
  SDKMsgC* message = m_pAppQ->GetBuffer(-1, m_pYield, 16);
  SDKDebugPrint(8, "%s got %s", "AppQueue", KindName(message));
  if (message->GetType() == SDK_MSG_TAG_LONG) {
    auto* tag = static_cast<SDKMsgTagLongC*>(message);
    SDKDebugPrint(8, "%s set tag %d to %d", "AppQueue", static_cast<int>(tag->m_wTag),
                  static_cast<int>(tag->m_lValue));
  } else if (message->GetType() == SDK_MSG_ERROR) {
    SDKDebugPrint(0x300008, "%s got error %d", "AppQueue", static_cast<int>(static_cast<SDKMsgErrorC*>(message)->m_lError));
  }
  return message;
}

// A failed read unwinds the whole scan before the error goes on, so the caller finds no threads or
// half-read window left behind. ScanAheadClearInternal reads through ReadAppQueue itself, which is
// why that method does not do the clearing.
SDKMsgC* SDKDriverBaseC::ReadAppQueueOrClear() {
  try {
    return ReadAppQueue();
  } catch (int) {
    ScanAheadClearInternal();
    throw;
  }
}

// --- Tag messages ------------------------------------------------------------------
void SDKDriverBaseC::ApplyTagLongMessage(SDKMsgTagLongC* message, bool forward) {
  // Tag and value are copied out first because several paths below delete the message before they
  // use them. The method owns the message from here on.
  const uint16_t tag = message->m_wTag;
  const intptr_t value = message->m_lValue;
  SDKDebugPrint(kPagesLog, "Got SDK_MSG_TAG_LONG (wTag=%d, lValue=%ld)", static_cast<int>(tag), static_cast<long>(value));
  if (tag == TAG_COLORMAP) {
    // The colour map of palette output goes to the next module as a table.
    delete message;
    const int32_t entries = ScanTagLong(TAG_BITSPERSAMPLE, 8) == 8 ? TAG_IMAGEWIDTH : 16;
    // Each entry has three components. At a depth of 8, also the default, the tag number itself
    // serves as the entry count: 256 in TIFF numbering, so 768 shorts. Other depths get 16
    // entries, 48 shorts or 96 bytes.
    const int32_t length = 3 * entries;
    auto* table = static_cast<uint16_t*>(VyxdAlloc(sizeof(uint16_t) * static_cast<size_t>(length), 0));
    if (!table) throw static_cast<int>(VYX_ERR_NOMEMORY);
    SDKBuildColorMap(ScanTagLong(TAG_BITSPERSAMPLE, 8), ScanTagLong(5412, 0), table);
    PassOn(VYX_TAG_SET_LENGTH, TAG_COLORMAP, length);
    // The first parameter packs the tag in the low 16 bits and the entry count above them, so 16
    // entries add 0x100000 to the tag number. The count here is per component, while the length
    // message before it gave all three together. The table is freed right after the call, so the
    // pointer holds only while the call runs.
    PassOn(VYX_TAG_SET_SHORT_ARRAY, TAG_COLORMAP | static_cast<intptr_t>(entries) << 16,
           reinterpret_cast<intptr_t>(table));
    VyxdFree(table);
    return;
  }
  if (tag == 5962) {
    delete message;
    if (!value) return;
    // The value is a pointer to a block that begins with a 32-bit byte length, followed by the
    // payload. This method takes over the block and frees it after passing it on.
    auto* block = reinterpret_cast<unsigned char*>(value);
    int32_t length = 0;
    std::memcpy(&length, block, sizeof length);
    // The payload slides down over its own length field, so the original pointer can be passed as
    // the start of the data. With a length of 6, bytes 4 to 9 move to 0 to 5; the ranges overlap,
    // hence memmove.
    if (length > 0) std::memmove(block, block + sizeof length, static_cast<size_t>(length));
    PassOn(VYX_TAG_SET_LENGTH, tag, length);
    PassOn(VYX_TAG_SET_SHORT_ARRAY, tag | static_cast<intptr_t>(length) << 16, value);
    VyxdFree(block);
    return;
  }
  static const uint16_t kCounters[4] = {1763, 1770, 1771, 1772};
  // These four tags are also kept in m_lCounterValues, whether or not the driver has a tag object
  // for them and whatever the chain answers.
  for (int i = 0; i < 4; i++)
    if (tag == kCounters[i]) m_lCounterValues[i] = static_cast<int32_t>(value);
  int32_t answer = 0;
  // The answer is held back and thrown at the very end, so a refusal by the chain still leaves the
  // driver's own value set and the message freed.
  if (forward) answer = PassOn(VYX_TAG_SET_LONG, tag, value);
  SDKTagBaseC* t = FindTag(tag);
  if (t || HasScanTag(tag)) {
    // A tag known just through HasScanTag has no object to ask, so it counts as sticky and its
    // value is stored. A tag object that is not sticky keeps its old value, though the chain may
    // have been given the new one.
    const bool sticky = !t || t->IsSticky();
    SDKDebugPrint(kPagesLog, "In SDK_MSG_TAG_LONG (wTag=%d, Name=%s, Sticky=%d, lValue=%ld)", static_cast<int>(tag),
                  t ? t->GetName() : "", sticky ? 1 : 0, static_cast<long>(value));
    if (sticky) {
      try {
        SetTagLong(tag, static_cast<int32_t>(value));
      } catch (int) {
        // A value the tag refuses keeps its old one; the chain has it anyway.
      }
    }
  } else {
    SDKDebugPrint(kPagesLog, "In SDK_MSG_TAG_LONG (wTag=%d, lValue=%ld).  tag forwards only, not created in driver",
                  static_cast<int>(tag), static_cast<long>(value));
  }
  delete message;
  if (answer) throw static_cast<int>(answer);
}

// Unlike the long form, text is stored only where a tag object exists and is sticky; HasScanTag is
// not consulted. The text belongs to the message, so the delete has to come after both the chain
// and the tag have used it.
void SDKDriverBaseC::ApplyTagAsciiMessage(SDKMsgTagAsciiC* message, bool forward) {
  const uint16_t tag = message->m_wTag;
  SDKDebugPrint(kPagesLog, "Got SDK_MSG_TAG_ASCII (wTag=%d, lpszValue=\"%s\")", static_cast<int>(tag), message->GetText());
  int32_t answer = 0;
  if (forward) answer = PassOn(VYX_TAG_SET_ASCII, tag, reinterpret_cast<intptr_t>(message->GetText()));
  if (SDKTagBaseC* t = FindTag(tag)) {
    if (t->IsSticky()) {
      try {
        t->SetAscii(message->GetText());
      } catch (int) {
      }
    }
  }
  delete message;
  if (answer) throw static_cast<int>(answer);
}

void SDKDriverBaseC::ApplyTagRatMessage(SDKMsgTagRatC* message, bool forward) {
  const uint16_t tag = message->m_wTag;
  SDKDebugPrint(kPagesLog, "Got SDK_MSG_TAG_RAT with wTag=%d, ratValue=%ld/%d", static_cast<int>(tag),
                static_cast<long>(message->m_lNum), static_cast<int>(message->m_lDen));
  // The chain is handed a pointer to this local pair, which therefore has to stay in scope during
  // the call and must not be kept by the receiver.
  int32_t pair[2] = {message->m_lNum, message->m_lDen};
  int32_t answer = 0;
  if (forward) answer = PassOn(VYX_TAG_SET_RATIONAL, tag, reinterpret_cast<intptr_t>(pair));
  if (SDKTagBaseC* t = FindTag(tag)) {
    if (t->IsSticky()) {
      try {
        // A zero denominator becomes 1 for the driver's own tag, so a message of 5/0 is built from
        // 5 and 1. The chain was handed the pair as it came.
        const SDKRatC value(pair[0], pair[1] ? pair[1] : 1);
        t->SetRational(0, value.num, value.den);
      } catch (int) {
      }
    }
  }
  delete message;
  if (answer) throw static_cast<int>(answer);
}

// The answer also tells who owns the message. True means it was a tag message and has been
// deleted; false means it was not touched and the caller must still handle and delete it. An error
// from the chain comes out as a throw, after the delete.
bool SDKDriverBaseC::ApplyTagMessage(SDKMsgC* message, bool forward) {
  switch (message->GetType()) {
    case SDK_MSG_TAG_LONG: ApplyTagLongMessage(static_cast<SDKMsgTagLongC*>(message), forward); return true;
    case SDK_MSG_TAG_ASCII: ApplyTagAsciiMessage(static_cast<SDKMsgTagAsciiC*>(message), forward); return true;
    case SDK_MSG_TAG_RAT: ApplyTagRatMessage(static_cast<SDKMsgTagRatC*>(message), forward); return true;
    default: return false;
  }
}

// --- Image classes ------------------------------------------------------------------
bool SDKDriverBaseC::HasPaletteOutput() {
  // Photometric value 3 is palette colour in TIFF. All three conditions must hold, so a scan
  // without that photometric value is not palette output even when the driver allows it.
  return m_bPaletteOutput && (m_lPaletteFlags & 1) && ScanTagLong(TAG_PHOTOMETRICINTERPRETATION, 0) == 3;
}

// Three samples per pixel give class 2 at any depth. Otherwise a depth below 2 gives 0, and deeper
// data gives 1, or 2 with palette output. So 8 bits with one sample is 1, and with neither tag set
// the defaults of 1 and 1 give 0.
int32_t SDKDriverBaseC::GetImageClass() {
  if (ScanTagLong(TAG_SAMPLESPERPIXEL, 1) == 3) return 2;
  if (ScanTagLong(TAG_BITSPERSAMPLE, 1) < 2) return 0;
  return HasPaletteOutput() ? 2 : 1;
}

// This is a test of its own, not a comparison with GetImageClass, and the classes may overlap: one
// sample of one bit without palette output matches both class 0 and class 1. Sample counts other
// than 1 and 3 match no class.
bool SDKDriverBaseC::IsImageClass(int32_t imageClass) {
  const int32_t spp = ScanTagLong(TAG_SAMPLESPERPIXEL, 1), bps = ScanTagLong(TAG_BITSPERSAMPLE, 1);
  switch (imageClass) {
    case 0: return spp == 1 && bps == 1;
    case 1: return spp == 1 && bps > 0 && !HasPaletteOutput();
    case 2: return spp == 3 || (spp == 1 && HasPaletteOutput());
    default: return false;
  }
}

// --- Starting a scan ----------------------------------------------------------------
void SDKDriverBaseC::SetUpScan(bool start) {
  // The tag values are fixed before PrepareScan runs. If it throws, the snapshots, the scanning
  // flag and the thread id are all put back here; once it succeeds, the snapshots stay in place
  // for the scan.
  for (SDKTagEntryC& entry : m_Tags) entry.tag->SnapshotValues();
  m_bScanning = true;
  m_bBlankPageSeen = false;
  m_bNoPageAfterBlankPage = false;
  m_dwScanFlags = start ? 0x2000 : 0x1000;
  // The id is set just while driver code runs on the caller's thread, and is cleared on success
  // and failure alike. PageLoaded does the same around its hook.
  m_dwDriverThreadId = GetCurrentThreadId();
  try {
    PrepareScan();
  } catch (...) {
    m_dwDriverThreadId = 0;
    m_bScanning = false;
    for (SDKTagEntryC& entry : m_Tags) entry.tag->ReleaseSnapshot();
    throw;
  }
  m_dwDriverThreadId = 0;

  // Zero or a negative setting means practically no limit. The scan queue and the driver queue
  // each get the whole budget; it is not shared between them.
  const uint32_t budget = m_lScanAheadBytes > 0 ? static_cast<uint32_t>(m_lScanAheadBytes) : 0x7FFFFFFFu;
  m_ScanQ.SetScanAheadPages(m_lScanAheadPages);
  m_ScanQ.SetMaxBytes(budget);
  m_DriverQ.SetMaxBytes(budget);
  m_PageMemQ.SetMaxBytes(0xFFFFFFFFu);

  m_bScanAhead = true;
  // One page is the default and stays when tag 1293 is missing or is not 1. When it is 1, tag 1404
  // gives the count: 5 means 5 pages, and 0 becomes -1. Any other value of 1293 also turns
  // scan-ahead off, which changes how StartPage treats blank pages.
  dwPagesToScan = 1;
  int32_t scanAhead = 0;
  if (GetTagLong(1293, scanAhead)) {
    if (scanAhead == 1) {
      int32_t maxPages = 0;
      if (GetTagLong(1404, maxPages)) dwPagesToScan = maxPages == 0 ? -1 : maxPages;
    } else {
      m_bScanAhead = false;
    }
  }

  m_lWindowsDiscarded = 0;
  m_bScanCancel = false;
  m_bScanStop = false;
  m_pMainPutQ = &m_DriverQ;
  m_pExtraPutQ = &m_ExtraQ;
  m_pPostPutQ = &m_PostQ;
  // The put queues are fixed, but a get queue is filled in only for a filter that gets its own
  // thread. Null therefore marks a stage that is not in use, and the traces further down rely on
  // that.
  m_pMainGetQ = m_pExtraGetQ = m_pPostGetQ = nullptr;
  SDKDebugPrint(0x8000, "scanQ=  0x%08lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&m_ScanQ)));
  SDKDebugPrint(0x8000, "driverQ=0x%08lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&m_DriverQ)));
  SDKDebugPrint(0x8000, "extraQ= 0x%08lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&m_ExtraQ)));
  SDKDebugPrint(0x8000, "postQ=0x%08lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&m_PostQ)));

  if (m_bPassThrough) {
    m_pAppQ = &m_ScanQ;
  } else {
    // From here q is the tail of the chain: each stage takes it as its input and replaces it with
    // its own output queue. With the additional, main and post filters all on threads, data goes
    // from the scan queue through the extra, driver and post queues, and the application reads the
    // last one.
    SDKQueueC* q = m_bPageMemReplay ? static_cast<SDKQueueC*>(&m_PageMemQ) : &m_ScanQ;
    m_FilterManager.RemoveAll();
    m_FilterManager.SetGetQueue(q);
    // The flag has to be cleared before AddCustomFilters and read after it, since the choice below
    // depends on what that call left in it.
    m_bMainFilterAdded = false;
    AddCustomFilters();
    char chain[1024] = {};
    GetFilterChain(chain, sizeof chain);
    // The main filter runs inside the manager when the manager holds
    // filters (unless the driver's own filters added it), else on a thread
    // of its own.
    bool mainThread = false, mainInManager = false;
    if (chain[0]) {
      if (m_FilterManager.GetFilterCount() > 0)
        mainInManager = !m_bMainFilterAdded;
      else
        mainThread = true;
    }
    if (m_bAdditionalFilter) {
      m_pExtraGetQ = q;
      q = &m_ExtraQ;
    }
    if (mainThread) {
      m_pMainGetQ = q;
      q = &m_DriverQ;
    }
    if (m_bPostFilter) {
      m_pPostGetQ = q;
      q = &m_PostQ;
    }
    if (mainInManager) {
      CreateMainFilter();
      q = m_pMainPutQ;
    }
    m_pAppQ = q;
    if (mainThread) {
      // Both events exist before the filter thread starts, so the thread can use them from its
      // first step. They are manual-reset and start unsignalled, so once set they stay set for
      // every waiter.
      m_hScanStarted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      m_hIPFinished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      SDKDebugPrint(kPagesLog, "StartPage got filter [%s]; starting filter thread\n", chain);
      m_hMainFilterThread = CreateThread(nullptr, 0, MainFilterEntry, this, 0, nullptr);
    }
    if (m_bAdditionalFilter) {
      SDKDebugPrint(kPagesLog, "StartPage starting additional filter thread");
      m_hExtraFilterThread = CreateThread(nullptr, 0, CustomFilterEntry, this, 0, nullptr);
    }
    if (m_bPostFilter) {
      SDKDebugPrint(kPagesLog, "StartPage starting post filter thread");
      m_hPostFilterThread = CreateThread(nullptr, 0, PostFilterEntry, this, 0, nullptr);
    }
    if (m_FilterManager.GetFilterCount() > 0) {
      // When the manager holds filters, its output queue replaces the tail worked out above, and
      // the application reads from there.
      m_pAppQ = m_FilterManager.GetOutputQueue();
      m_FilterManager.Start();
    }
  }
  auto id = [](const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); };
  if (m_pMainGetQ) SDKDebugPrint(kPagesLog, "GetQ=0x%08lx, PutQ=0x%08lx, GetName()=main", id(m_pMainGetQ), id(m_pMainPutQ));
  if (m_pExtraGetQ) SDKDebugPrint(kPagesLog, "GetQ=0x%08lx, PutQ=0x%08lx, GetName()=extra", id(m_pExtraGetQ), id(m_pExtraPutQ));
  if (m_pPostGetQ) SDKDebugPrint(kPagesLog, "GetQ=0x%08lx, PutQ=0x%08lx, GetName()=post", id(m_pPostGetQ), id(m_pPostPutQ));
  SDKDebugPrint(kPagesLog, "GetQ=0x%08lx, GetName()=app", id(m_pAppQ));
  SDKDebugPrint(kPagesLog, "StartPage starting scan thread with dwPagesToScan = %d", static_cast<int>(dwPagesToScan));
  if (m_bPageMemReplay) {
    // A replay takes its pages from the page-memory queue and has no scan thread, so the scanning
    // flag is dropped and the start event is signalled right here.
    m_bScanning = false;
    if (m_hScanStarted) SetEvent(m_hScanStarted);
  } else {
    m_hScanThread = CreateThread(nullptr, 0, ScanThreadEntry, this, 0, nullptr);
    if (!m_hScanThread) {
      m_bScanning = false;
      throw static_cast<int>(VYX_ERR_SYSTEM);
    }
  }
  // The state moves on only when everything above has been done. A throw before this line leaves
  // it idle, and the next StartPage goes through the set-up again.
  m_iScanState = kStateStart;
}

// Reads messages until the next window starts, setting up a scan first if there is none. It leaves
// with the state at Tags for a page, throws when there is no page or an error, and can also return
// with the state at Idle when a scan ended quietly. Callers have to check the state, as PageLoaded
// does.
void SDKDriverBaseC::StartPage(bool start) {
  SDKDebugTrace("StartPage(bStart=%d):\n", start ? 1 : 0);
  if (m_iScanState == kStateTags) {
    SDKDebugTrace("StartPage returning because state == ScanTags already\n");
    return;
  }
  for (;;) {
    if (m_iScanState == kStateIdle) {
      SetUpScan(start);
      // Once a scan has been set up the request is used up. Below, a true `start` therefore means
      // this call found a scan already under way and has not yet set up its own.
      start = false;
    }
    if (m_iScanState != kStateStart) {
      SDKDebugTrace("StartPage throwing VYX_ERR_SOFTWARE because state != ScanStart\n");
      throw static_cast<int>(VYX_ERR_SOFTWARE);
    }
    SDKMsgC* message = ReadAppQueueOrClear();
    switch (message->GetType()) {
      case SDK_MSG_WINDOW_START:
        SDKDebugTrace("StartPage got SDK_MSG_WINDOW_START; returning");
        delete message;
        m_iScanState = kStateTags;
        return;
      case SDK_MSG_TAG_LONG: {
        auto* tag = static_cast<SDKMsgTagLongC*>(message);
        if (tag->m_wTag == kTagBlankPage && tag->m_lValue != 0) {
          m_bBlankPageSeen = true;
          // This deletes the message, so the code below may not use it. With scan-ahead on,
          // reading simply goes on to the next page; without it a made-up error message takes its
          // place and falls into the error handling.
          ApplyTagLongMessage(tag, true);
          if (m_bScanAhead) continue;
          // Without scan-ahead a deleted blank page ends the stack.
          message = new SDKMsgErrorC(VYX_ERR_NOPAGE);
          break;
        }
        ApplyTagLongMessage(tag, true);
        continue;
      }
      case SDK_MSG_TAG_ASCII:
      case SDK_MSG_TAG_RAT:
        ApplyTagMessage(message, true);
        continue;
      case SDK_MSG_NEXTPAGE:
        delete message;
        continue;
      case SDK_MSG_SCAN_DONE:
        SDKDebugTrace("StartPage got SDK_MSG_SCAN_DONE; starting again");
        delete message;
        StopScanThreads();
        m_iScanState = kStateIdle;
        OnStackEnd();
        // The scan that ended may be an older one this call had joined; then the loop sets up the
        // scan that was asked for. Otherwise the method returns in the idle state, without a page
        // and without an error.
        if (start) continue;
        return;
      case SDK_MSG_ERROR:
        break;
      default:
        SDKDebugTrace("BAD: StartPage got unknown message %d", static_cast<int>(message->GetType()));
        delete message;
        m_iScanState = kStateIdle;
        throw static_cast<int>(VYX_ERR_SOFTWARE);
    }

    // An error ends the scan.
    auto* error = static_cast<SDKMsgErrorC*>(message);
    const int32_t code = error->m_lError;
    const uint32_t ticks = error->m_dwTicks;
    const bool simulated = error->m_bSimulated != 0;
    // In this one case the scan is not stopped: the threads stay and the state stays at Start. The
    // flag tells EndStackPageZone to leave the scan alone too, so a later StartPage can go on
    // reading the same one.
    if (!m_bScanAhead && m_bBlankPageSeen) {
      m_bBlankPageSeen = false;
      if (code == VYX_ERR_NOPAGE) {
        SDKDebugTrace("StartPage got nopage and blank page deleted, throwing error %d\n", static_cast<int>(code));
        delete message;
        m_bNoPageAfterBlankPage = true;
        throw static_cast<int>(VYX_ERR_NOPAGE);
      }
    }
    StopScanThreads();
    m_iScanState = kStateIdle;
    OnStackEnd();
    SDKDebugPrint(0x300010, "StartPage got SDK_MSG_ERROR = %d, bSimulateNopage = %d\n", static_cast<int>(code),
                  simulated ? 1 : 0);
    delete message;
    if (code != VYX_ERR_NOPAGE) {
      SDKDebugTrace("StartPage throwing error %d\n", static_cast<int>(code));
      throw static_cast<int>(code);
    }
    SDKDebugTrace("(it was VYX_ERR_NOPAGE)");
    // A stale "no page" is not believed. If its tick lies further before m_dwMessageTime than the
    // limit, the loop scans again. With the default of 250, a message at tick 9600 against 10000
    // is 400 old and ignored; one at 9800 is 200 old and is thrown.
    if (start != simulated) {
      const uint32_t elapsed = Elapsed(m_dwMessageTime, ticks);
      const uint32_t limit = static_cast<uint32_t>(ScanTagLong(kTagNopageTimeout, 250));
      if (elapsed > limit) {
        SDKDebugTrace("StartPage ignoring it because elapsed time = %lu ms\n", static_cast<unsigned long>(elapsed));
        continue;
      }
    }
    // PageLoaded uses this tick to answer "no sheet" straight away for a while, without starting
    // the feeder again.
    m_dwLastNopageTick = GetTickCount();
    m_bHaveNopageTick = true;
    SDKDebugTrace("StartPage throwing error %d\n", static_cast<int>(code));
    throw static_cast<int>(VYX_ERR_NOPAGE);
  }
}

// Answers whether a sheet is waiting. An idle driver with suitable settings just asks the
// ScanPageLoaded hook; otherwise the page is really started, and the state then stays at Tags so
// that the next StartPage finds it ready. Both the query and tag 1283 must have bit 0 set, or the
// answer is 0.
int32_t SDKDriverBaseC::PageLoaded(intptr_t query) {
  for (int pass = 0;; pass++) {
    const uint32_t bits = static_cast<uint32_t>(ScanTagLong(1283, 0));
    if (!(query & 1) || !(bits & 1)) {
      SDKDebugTrace("PageLoaded returning 0 (UNKNOWN) because no feeder or not asking about feeder\n");
      return 0;
    }
    const uint32_t timeout = static_cast<uint32_t>(ScanTagLong(kTagNopageTimeout, 250));
    if (m_bHaveNopageTick) {
      // Unsigned subtraction keeps the elapsed time right when the tick counter wraps.
      const uint32_t elapsed = GetTickCount() - m_dwLastNopageTick;
      if (elapsed < timeout) {
        SDKDebugTrace("PageLoaded returning STACKNOPAGE because elapsed time = %lu ms\n",
                      static_cast<unsigned long>(elapsed));
        return VYX_DRV_STACKNOPAGE;
      }
    }
    const int32_t control = ScanTagLong(4192, 1);
    const int32_t jobSep = ScanTagLong(1447, 1);
    const bool quick = m_iScanState == kStateIdle && !(bits & 0x40000) && (control == 1 || control == 0) &&
                       ScanTagLong(4193, 0) == 0 && jobSep != 2 && jobSep != 4 && jobSep != 5 && jobSep != 6;
    // A scan that keeps ending without a page would be asked again and
    // again: after a few passes the answer is no sheet.
    if (quick || pass >= 3) {
      for (SDKTagEntryC& entry : m_Tags) entry.tag->SnapshotValues();
      m_dwDriverThreadId = GetCurrentThreadId();
      int32_t remembered = 0;
      bool sheet = false;
      // On the fourth pass the hook may be skipped: if the quick conditions do not hold, `sheet`
      // simply stays false and the answer is VYX_DRV_STACKNOPAGE.
      if (quick) {
        try {
          sheet = ScanPageLoaded(0);
        } catch (int e) {
          if (e == VYX_ERR_NOPAGE) {
            SDKDebugTrace("PageLoaded caught VYX_ERR_NOPAGE error\n");
          } else {
            SDKDebugTrace("PageLoaded caught error %d, throwing it\n", static_cast<int>(e));
            // The error is remembered, not thrown at once, so that the thread id, the snapshots
            // and the messages the hook queued are all dealt with first. "No page" is not
            // remembered, since it is an ordinary answer here.
            remembered = e;
          }
          sheet = false;
        }
      }
      m_dwDriverThreadId = 0;
      for (SDKTagEntryC& entry : m_Tags) entry.tag->ReleaseSnapshot();
      // What the hook queued: its tag values.
      while (!m_ScanQ.IsEmpty()) {
        // The qualified name picks this class's own GetBuffer, even where a derived queue
        // overrides it. The queue was just found not to be empty.
        SDKMsgC* message = m_ScanQ.SDKScanQueueC::GetBuffer(0, nullptr, 16);
        if (ApplyTagMessage(message, true)) continue;
        SDKDebugTrace("BAD: PageLoaded got unknown message %d", static_cast<int>(message->GetType()));
        delete message;
        m_iScanState = kStateIdle;
        throw static_cast<int>(VYX_ERR_SOFTWARE);
      }
      if (remembered) throw static_cast<int>(remembered);
      if (!sheet) {
        m_dwLastNopageTick = GetTickCount();
        m_bHaveNopageTick = true;
      }
      SDKDebugTrace("PageLoaded returning %s because ScanPageLoaded returned %d\n",
                    sheet ? "VYX_DRV_STACKPAGE" : "VYX_DRV_STACKNOPAGE", sheet ? 1 : 0);
      return sheet ? VYX_DRV_STACKPAGE : VYX_DRV_STACKNOPAGE;
    }
    // A page already started skips this loop and is reported at once. If StartPage comes back
    // idle, the scan ended without a page, and the outer loop makes another pass. A state of Data
    // does not fit the question and ends in VYX_ERR_SOFTWARE.
    while (m_iScanState == kStateIdle || m_iScanState == kStateStart) {
      try {
        StartPage(false);
      } catch (int e) {
        if (e == VYX_ERR_NOPAGE) {
          SDKDebugTrace("PageLoaded caught VYX_ERR_NOPAGE; returning VYX_DRV_STACKNOPAGE\n");
          return VYX_DRV_STACKNOPAGE;
        }
        SDKDebugTrace("PageLoaded caught error %d; throwing", static_cast<int>(e));
        throw;
      }
      if (m_iScanState == kStateIdle) break;
    }
    if (m_iScanState == kStateIdle) continue;
    if (m_iScanState == kStateTags) {
      SDKDebugTrace("PageLoaded returning VYX_DRV_STACKPAGE");
      return VYX_DRV_STACKPAGE;
    }
    throw static_cast<int>(VYX_ERR_SOFTWARE);
  }
}

// --- Data -------------------------------------------------------------------------------
bool SDKDriverBaseC::PassNotice(SDKMsgC* message, const char* trace) {
  uint32_t code;
  switch (message->GetType()) {
    case SDK_MSG_BARDATAREADY:
      code = VYX_DRV_BARDATAREADY;
      SDKDebugTrace("%s got SDK_MSG_BARDATAREADY", trace);
      break;
    case SDK_MSG_ENDORSER_DATA_START:
      code = VYX_DRV_ENDORSER_DATA_START;
      SDKDebugTrace("%s got SDK_MSG_ENDORSER_DATA_START", trace);
      break;
    case SDK_MSG_ENDORSER_DATA_READY:
      code = VYX_DRV_ENDORSER_DATA_READY;
      SDKDebugTrace("%s got SDK_MSG_ENDORSER_DATA_READY", trace);
      break;
    default:
      return false;
  }
  delete message;
  const int32_t answer = PassOn(code, 0, 0);
  if (answer) throw static_cast<int>(answer);
  return true;
}

// Passes on the tags between a window's start and its data. It stops at the first data message and
// parks it in m_pCurrentMsg with offset 0, so PutData begins with that message and no bytes are
// lost.
void SDKDriverBaseC::Forward(intptr_t) {
  SDKDebugPrint(0x10000, "Foward\n");
  if (m_iScanState != kStateTags) {
    SDKDebugTrace("BAD: Forward got called when ScanState (%d) != ScanTags", static_cast<int>(m_iScanState));
    throw static_cast<int>(VYX_ERR_SOFTWARE);
  }
  for (;;) {
    SDKMsgC* message = ReadAppQueueOrClear();
    switch (message->GetType()) {
      case SDK_MSG_WINDOW_DONE:
        // A window without data: the forward ends here, and the next data
        // request answers the end of the zone.
        SDKDebugTrace("Forward got SDK_MSG_WINDOW_DONE");
        m_iScanState = kStateStart;
        m_ScanQ.FinishedWindow();
        delete message;
        return;
      case SDK_MSG_TAG_LONG:
      case SDK_MSG_TAG_ASCII:
      case SDK_MSG_TAG_RAT:
        ApplyTagMessage(message, true);
        continue;
      case SDK_MSG_DATA: {
        SDKDebugTrace("Forward got SDK_MSG_DATA");
        m_iScanState = kStateData;
        m_pCurrentMsg = message;
        m_lCurrentOffset = 0;
        SDKDebugTrace("Forward Got %d Bytes From Queue (%08lx)", static_cast<int>(static_cast<SDKMsgDataBaseC*>(message)->m_lLength),
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m_pAppQ)));
        return;
      }
      case SDK_MSG_ERROR:
        OnStackEnd();
        SDKDebugTrace("Forward got SDK_MSG_ERROR");
        // The error is not thrown here but parked like data. The next PutData with a count and a
        // buffer finds it and hands it to EndWithError.
        m_iScanState = kStateData;
        m_pCurrentMsg = message;
        m_lCurrentOffset = 0;
        return;
      default:
        if (PassNotice(message, "PutData")) continue;
        SDKDebugTrace("BAD: Forward got unknown message %d", static_cast<int>(message->GetType()));
        m_iScanState = kStateIdle;
        delete message;
        throw static_cast<int>(VYX_ERR_SOFTWARE);
    }
  }
}

int32_t SDKDriverBaseC::NewData(VyxHandleBlock* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  SDKDebugTrace("NewData\n");
  const int32_t answer = PassOn(message, lParam1, lParam2);
  // A negative answer from the chain stops the call here. Any other answer is dropped, and the
  // result is that of the VYX_DRV_SDATA message sent with the same parameters.
  if (answer < 0) return answer;
  return Dispatch(instance, VYX_DRV_SDATA, lParam1, lParam2);
}

// Never returns: it deletes the message and throws its code, so nothing after a call to it runs.
// `trace` must be a format with one integer. A batch separator ends just the current stack, so the
// threads keep running and the state goes to Start; other codes stop the scan.
void SDKDriverBaseC::EndWithError(SDKMsgC* message, const char* trace) {
  const int32_t code = static_cast<SDKMsgErrorC*>(message)->m_lError;
  SDKDebugTrace(trace, static_cast<int>(code));
  delete message;
  if (code == VYX_ERR_BATCHSEP) {
    m_ScanQ.FinishedWindow();
    m_iScanState = kStateStart;
  } else {
    StopScanThreads();
    m_iScanState = kStateIdle;
  }
  OnStackEnd();
  ScanNotifyError(code);
  throw static_cast<int>(code);
}

// Fills the buffer from as many queue messages as it takes and sends it on in one piece. The
// result is the number of bytes, which may be less than `count` at the end of a window, or a
// negative error.
int32_t SDKDriverBaseC::PutData(void* buffer, uint16_t count, uint16_t) {
  SDKDebugTrace("PutData\n");
  // Forward moves the state on to Data, or to Start for a window without data, so the checks below
  // must come after it.
  if (m_iScanState == kStateTags) Forward(0);
  // The end of the zone ends every page: answered as an error, not thrown
  // (the answer is the one HandleMessage would make of the throw).
  if (m_iScanState == kStateStart) {
    SDKDebugTrace("PutData returning VYX_ERR_ENDZONE");
    ScanNotifyError(VYX_ERR_ENDZONE);
    return VyxComposeError(VYX_ERR_ENDZONE, m_wErrorBase);
  }
  if (m_iScanState != kStateData) {
    SDKDebugTrace("BAD: PutData called when ScanState != ScanData");
    ScanNotifyError(VYX_ERR_SOFTWARE);
    throw static_cast<int>(VYX_ERR_SOFTWARE);
  }
  // An empty request succeeds without touching the queue, and a parked error stays parked for the
  // next request that asks for bytes.
  if (count == 0) return 0;
  if (!buffer) {
    // Nothing is taken from the queue for a request without a buffer.
    SDKDebugTrace("PutData called without a buffer");
    throw static_cast<int>(VYX_ERR_PARAM);
  }
  if (m_pCurrentMsg && m_pCurrentMsg->GetType() == SDK_MSG_ERROR) {
    SDKMsgC* message = m_pCurrentMsg;
    m_pCurrentMsg = nullptr;
    EndWithError(message, "PutData got deferred SDK_MSG_ERROR = %d");
  }
  auto* out = static_cast<unsigned char*>(buffer);
  uint32_t copied = 0;
  bool windowDone = false;
  // Messages and requests need not match in size. For a request of 100 with messages of 60 and 80
  // bytes, the first is used up and deleted, 40 bytes come from the second, and it stays current
  // with offset 40 for the next call.
  while (copied < count && !windowDone) {
    if (!m_pCurrentMsg) {
      SDKMsgC* message;
      try {
        message = ReadAppQueue();
      } catch (int) {
        ScanAheadClearInternal();
        ScanNotifyError(0);
        throw;
      }
      switch (message->GetType()) {
        case SDK_MSG_WINDOW_DONE:
          SDKDebugTrace("PutData got SDK_MSG_WINDOW_DONE");
          delete message;
          m_iScanState = kStateStart;
          m_ScanQ.FinishedWindow();
          // Bytes already copied are still delivered as a short block. The state is Start by now,
          // so the call after that answers the end of the zone.
          windowDone = true;
          continue;
        case SDK_MSG_TAG_LONG:
        case SDK_MSG_TAG_ASCII:
        case SDK_MSG_TAG_RAT:
          ApplyTagMessage(message, true);
          continue;
        case SDK_MSG_DATA: {
          const int32_t length = static_cast<SDKMsgDataBaseC*>(message)->m_lLength;
          m_pCurrentMsg = message;
          m_lCurrentOffset = 0;
          SDKDebugTrace("PutData got SDK_MSG_DATA with %d bytes\n", static_cast<int>(length));
          SDKDebugPrint(0x10000, "FINDME4: PutData Got %d Bytes From Queue (%08lx)", static_cast<int>(length),
                        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m_pAppQ)));
          break;
        }
        case SDK_MSG_ERROR:
          EndWithError(message, "PutData got SDK_MSG_ERROR = %d");
          break;
        default:
          if (PassNotice(message, "PutData")) continue;
          SDKDebugTrace("BAD: PutData got bad message");
          m_iScanState = kStateIdle;
          delete message;
          ScanNotifyError(VYX_ERR_SOFTWARE);
          throw static_cast<int>(VYX_ERR_SOFTWARE);
      }
    }
    auto* data = static_cast<SDKMsgDataBaseC*>(m_pCurrentMsg);
    // An empty message, or one with a negative length, leaves nothing to copy; it then counts as
    // used up and is deleted below, so the loop moves on instead of hanging on it.
    const uint32_t left = static_cast<uint32_t>(std::max(data->m_lLength - m_lCurrentOffset, 0));
    const uint32_t n = std::min<uint32_t>(count - copied, left);
    if (n) std::memcpy(out + copied, data->GetData() + m_lCurrentOffset, n);
    copied += n;
    m_lCurrentOffset += static_cast<int32_t>(n);
    if (m_lCurrentOffset >= data->m_lLength) {
      delete m_pCurrentMsg;
      m_pCurrentMsg = nullptr;
    }
  }
  if (copied > 0) {
    SDKDebugTrace("Putdata - before send");
    SDKDebugTrace("ScanDrvSend(0x%lx, VYX_DRV_DATA, %ld, 0x%lx)",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)), static_cast<long>(copied),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(buffer)));
    const int32_t answer = PassOn(VYX_DRV_DATA, static_cast<intptr_t>(copied), reinterpret_cast<intptr_t>(buffer));
    SDKDebugTrace("Putdata - after send");
    if (answer < 0) {
      SDKDebugTrace("PutData ScanDrvSend got error %d from pipe", static_cast<int>(answer));
      ScanNotifyError(answer);
      return answer;
    }
    SDKDebugTrace("PutData returning %d bytes", static_cast<int>(copied));
    return static_cast<int32_t>(copied);
  }
  // The trace keeps its words: the answer is the one the throw made.
  SDKDebugTrace("PutData got no data, will throw VYX_ERR_ENDZONE");
  // Reached when the window ends before a single byte was copied, for instance when the previous
  // request took exactly the last bytes and the end message was still in the queue.
  ScanNotifyError(VYX_ERR_ENDZONE);
  return VyxComposeError(VYX_ERR_ENDZONE, m_wErrorBase);
}

// --- Ends and clears -------------------------------------------------------------------
int32_t SDKDriverBaseC::EndStackPageZone(VyxHandleBlock*, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  // In the Tags and Data states a window is still open, so its scan is cancelled and drained. That
  // leaves the state idle, and the reading loop further down is then skipped.
  if (m_iScanState != kStateIdle && m_iScanState != kStateStart) {
    SDKDebugTrace("End Stack/Page/Zone called prematurely; cancelling scan\n");
    ScanAheadClearInternal();
  }
  int32_t answer = 0;
  if (m_iLevel > 0) {
    // The module at the current level gets the message first, and only then is its entry blanked
    // and the level lowered. Level 0 is not removed here.
    VyxModuleEntry& current = m_Modules[m_iLevel];
    if (current.handle && current.entry) answer = current.entry(current.handle, message, lParam1, lParam2);
    current = VyxModuleEntry{};
    --m_iLevel;
  }
  if (VyxMessageCode(message) != VYX_DRV_ESTACK) return answer;
  SDKDebugTrace("ESTACK called\n");
  if (m_bNoPageAfterBlankPage) {
    // The scan was kept alive after a deleted blank page, so its queue is not read here; the next
    // StartPage continues it instead of setting up a new one.
    m_iScanState = kStateStart;
    return answer;
  }
  // Ending a stack reads on until it is clear whether another page follows. NEXTPAGE or a batch
  // separator leaves the scan running in the Start state, while a finished scan or another error
  // stops the threads. Tags met on the way are stored but not passed on, and every error code is
  // thrown, "no page" included.
  while (m_iScanState != kStateIdle) {
    SDKMsgC* next = ReadAppQueue();
    switch (next->GetType()) {
      case SDK_MSG_TAG_LONG:
        SDKDebugTrace("ESTACK got SDK_MSG_TAG_LONG; setting\n");
        ApplyTagMessage(next, false);
        continue;
      case SDK_MSG_TAG_ASCII:
      case SDK_MSG_TAG_RAT:
        ApplyTagMessage(next, false);
        continue;
      case SDK_MSG_ERROR: {
        const int32_t code = static_cast<SDKMsgErrorC*>(next)->m_lError;
        delete next;
        if (code == VYX_ERR_BATCHSEP) {
          m_iScanState = kStateStart;
        } else {
          StopScanThreads();
          m_iScanState = kStateIdle;
        }
        SDKDebugTrace("ESTACK got error %d; throwing\n", static_cast<int>(code));
        OnStackEnd();
        throw static_cast<int>(code);
      }
      case SDK_MSG_SCAN_DONE:
        SDKDebugTrace("EStack got SDK_MSG_SCAN_DONE; cleaning up");
        delete next;
        StopScanThreads();
        m_iScanState = kStateIdle;
        OnStackEnd();
        return answer;
      case SDK_MSG_NEXTPAGE:
        delete next;
        SDKDebugTrace("ESTACK got SDK_MSG_NEXTPAGE; returning\n");
        m_iScanState = kStateStart;
        return answer;
      default:
        delete next;
        ScanAheadClearInternal();
        throw static_cast<int>(VYX_ERR_SOFTWARE);
    }
  }
  return answer;
}

int32_t SDKDriverBaseC::ScanAheadClear() {
  const int32_t discarded = m_lWindowsDiscarded;
  m_lWindowsDiscarded = 0;
  SDKDebugTrace("ScanAheadClear returning %d", static_cast<int>(discarded));
  ScanAheadClearInternal();
  // This comes after the clear because StopScanThreads still needs the pages-ahead count.
  m_ScanQ.ResetPagesScannedAhead();
  return discarded;
}

// Cancels the scan and reads the application queue to its end, throwing everything away, then
// waits for the threads. In the idle state there is nothing to read, but threads and events are
// still cleaned up.
void SDKDriverBaseC::ScanAheadClearInternal() {
  SDKDebugTrace("Called ScanAheadClearInternal");
  const SDKYieldProc yield = m_pYield;
  // ReadAppQueue hands m_pYield to the queue, so with it empty no yield callback can come in while
  // the scan is being taken apart. It is put back on both the normal and the throwing path.
  m_pYield = nullptr;
  m_lWindowsDiscarded = 0;
  try {
    if (m_iScanState != kStateIdle) {
      // A partly copied data message, or a parked error, is still held here and not in the queue,
      // so it has to be freed separately.
      delete m_pCurrentMsg;
      m_pCurrentMsg = nullptr;
      SetScanCancel();
      for (bool done = false; !done;) {
        SDKMsgC* message = ReadAppQueue();
        switch (message->GetType()) {
          case SDK_MSG_WINDOW_DONE:
            SDKDebugTrace("ScanAheadClearInternal got SDK_MSG_WINDOW_DONE");
            m_ScanQ.FinishedWindow();
            m_lWindowsDiscarded++;
            break;
          case SDK_MSG_ERROR:
            OnStackEnd();
            SDKDebugPrint(0x300010, "ScanAheadClearInternal got SDK_MSG_ERROR(%d)",
                          static_cast<int>(static_cast<SDKMsgErrorC*>(message)->m_lError));
            // A batch separator does not end the scan, so reading goes on after it; any other
            // error is the last message to wait for.
            done = static_cast<SDKMsgErrorC*>(message)->m_lError != VYX_ERR_BATCHSEP;
            break;
          case SDK_MSG_SCAN_DONE:
            OnStackEnd();
            SDKDebugTrace("ScanAheadClearInternal got SDK_MSG_SCAN_DONE");
            done = true;
            break;
          default:
            SDKDebugTrace("ScanAheadClearInternal got message=%d", static_cast<int>(message->GetType()));
            break;
        }
        delete message;
      }
      m_iScanState = kStateIdle;
    }
    StopScanThreads();
  } catch (...) {
    m_pYield = yield;
    throw;
  }
  m_pYield = yield;
}

// Drains just the given queue to its last message. Unlike the version without a parameter, it
// leaves the scan state, the current message and the threads as they are, so those remain the
// caller's job.
void SDKDriverBaseC::ScanAheadClearInternal(SDKQueueC* queue) {
  SDKDebugTrace("Called ScanAheadClearInternal for a particular queue");
  const SDKYieldProc yield = m_pYield;
  m_pYield = nullptr;
  m_lWindowsDiscarded = 0;
  if (m_iScanState != kStateIdle) SetScanCancel();
  try {
    for (bool done = false; !done;) {
      SDKMsgC* message = queue->GetBuffer(-1, nullptr, 16);
      if (message->GetType() == SDK_MSG_ERROR)
        done = static_cast<SDKMsgErrorC*>(message)->m_lError != VYX_ERR_BATCHSEP;
      else if (message->GetType() == SDK_MSG_SCAN_DONE)
        done = true;
      delete message;
    }
  } catch (...) {
    m_pYield = yield;
    throw;
  }
  m_pYield = yield;
}

void SDKDriverBaseC::StopScanThreads() {
  if (!m_bScanStop) SetScanCancel();
  // The waits below have no time limit, so a scan thread held back by the scan-ahead limit must be
  // let go first. Finishing more windows than are outstanding does that: with 3 pages ahead it is
  // done 8 times. Above 100 it is not done at all.
  const int32_t ahead = m_ScanQ.GetPagesScannedAhead();
  if (ahead <= 100)
    for (int32_t i = 0; i < ahead + 5; i++) m_ScanQ.FinishedWindow();
  // Must not run on one of these four threads, which would then wait for itself for ever. Handles
  // are set to null once closed, so a second call passes over them, as it does over threads that
  // were not started.
  for (HANDLE* thread : {&m_hScanThread, &m_hMainFilterThread, &m_hExtraFilterThread, &m_hPostFilterThread}) {
    if (!*thread) continue;
    WaitForSingleObject(*thread, INFINITE);
    CloseHandle(*thread);
    *thread = nullptr;
  }
  m_FilterManager.Stop();
  // Without a scan thread (a page-memory replay) nobody else lets go of the
  // main filter's events.
  for (HANDLE* event : {&m_hScanStarted, &m_hIPFinished}) {
    if (!*event) continue;
    CloseHandle(*event);
    *event = nullptr;
  }
  // The cancel flag is lowered last, when the threads it was meant for have ended; lowered
  // earlier, one of them could miss it and keep running.
  m_bScanCancel = false;
}
