// The kit's small page filters: blank-page deletion, inversion, gamma tables
// and histograms.
#include "sdklib/pagefilters.h"

#include <cstring>

#include "qorb/tagnames.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "kitshared.h"

namespace {

using sdkkit::kTagBlankPage;

// The tags a deleted blank page still sends on: the blank-page mark and the
// two tags that travel with it from the scan and the detection.
bool KeptOfBlankPage(SDKMsgC* message) {
  // The type is checked first, since the cast below holds only for a long tag message.
  if (message->GetType() != SDK_MSG_TAG_LONG) return false;
  const uint16_t tag = static_cast<SDKMsgTagLongC*>(message)->m_wTag;
  return tag == 1448 || tag == kTagBlankPage || tag == 5989;
}

SDKMsgDataBaseC* Data(SDKMsgC* message) { return static_cast<SDKMsgDataBaseC*>(message); }

}  // namespace

// --- CDeleteBlankPageFilter ----------------------------------------------------------

CDeleteBlankPageFilter::CDeleteBlankPageFilter(SDKDriverBaseC* driver) : m_pDriver(driver) {
  // Nothing leaves the hold queue for the output before the window ends, so it must have room for
  // a whole page.
  m_HoldQueue.SetMaxBytes(0xFFFFFFFFu);
}

CDeleteBlankPageFilter::~CDeleteBlankPageFilter() { DeleteHeld(); }

void CDeleteBlankPageFilter::DeleteHeld() {
  while (!m_HoldQueue.IsEmpty()) delete m_HoldQueue.GetBuffer(-1, nullptr, 0);
}

void CDeleteBlankPageFilter::RunFilter() {
  SDKDebugPrint(SDKDBG_FILT_THRD, "CDeleteBlankPageFilter::RunFilter Enter");
  // From here the base loop's output lands in the hold queue. The true output queue is remembered
  // for Release and for the messages that bypass the hold queue.
  m_pOutputQueue = m_pPutQueue;
  m_HoldQueue.SetMaxBytes(0xFFFFFFFFu);
  m_pPutQueue = &m_HoldQueue;
  m_bBlankPage = 0;
  m_bScanAhead = 1;
  CFilter::RunFilter();
  m_pPutQueue = m_pOutputQueue;
  // A page whose window done never came (the loop ended within it) is not
  // released by a later page.
  DeleteHeld();
  SDKDebugPrint(SDKDBG_FILT_THRD, "CDeleteBlankPageFilter::RunFilter Exit");
}

int32_t CDeleteBlankPageFilter::WindowStartMessage(SDKMsgC* message) {
  // The mark covers one window and lasts past its window done, because NextPageMessage still reads
  // it.
  m_bBlankPage = 0;
  return CFilter::WindowStartMessage(message);
}

int32_t CDeleteBlankPageFilter::LongTagMessage(SDKMsgC* message) {
  auto* tag = static_cast<SDKMsgTagLongC*>(message);
  if (tag->m_wTag == TAG_SCANAHEAD) {
    m_bScanAhead = tag->m_lValue != 0;
    SDKDebugPrint(SDKDBG_FILT_THRD, "CDeleteBlankPageFilter::LongTagMessage got scanahead forwarded = %ld.",
                  static_cast<long>(tag->m_lValue));
  } else if (tag->m_wTag == kTagBlankPage && tag->m_lValue == 1) {
    SDKDebugPrint(SDKDBG_FILT_THRD, "CDeleteBlankPageFilter::LongTagMessage got blank page.");
    // Another value of the tag does not clear the mark; the next window start or run does. The tag
    // message itself still goes on to the base handler and is held with the page.
    m_bBlankPage = 1;
  }
  return CFilter::LongTagMessage(message);
}

// For a normal page m_pPutQueue must point to the output queue before this call: PutMessage would
// otherwise put each message back into the hold queue and the loop would not end. trace is used
// only for a blank page, so it may be null otherwise.
void CDeleteBlankPageFilter::Release(bool blank, const char* trace) {
  while (!m_HoldQueue.IsEmpty()) {
    SDKMsgC* held = m_HoldQueue.GetBuffer(-1, nullptr, 0);
    if (!blank) {
      PutMessage(held);
    } else if (KeptOfBlankPage(held) && m_pOutputQueue) {
      SDKDebugPrint(SDKDBG_FILT_THRD, trace, static_cast<long>(static_cast<SDKMsgTagLongC*>(held)->m_wTag));
      m_pOutputQueue->PutBuffer(held, 1);
    } else {
      delete held;
    }
  }
}

int32_t CDeleteBlankPageFilter::WindowDoneMessage(SDKMsgC* message) {
  SDKDebugPrint(SDKDBG_FILT_THRD, "CDeleteBlankPageFilter::WindowDoneMessage Enter.");
  // The window done joins the held page, so it goes out or is deleted with the rest.
  PutMessage(message);
  if (m_bBlankPage) {
    SDKDebugPrint(SDKDBG_FILT_THRD, "CDeleteBlankPageFilter::WindowDoneMessage deleting blank page.");
    Release(true, "CDeleteBlankPageFilter::WindowDoneMessage forwarding long tag: %ld.");
    // The application never takes this window: its scan-ahead slot is free.
    if (m_pDriver) m_pDriver->m_ScanQ.FinishedWindow();
  } else {
    SDKDebugPrint(SDKDBG_FILT_THRD, "CDeleteBlankPageFilter::WindowDoneMessage normal page");
    m_pPutQueue = m_pOutputQueue;
    Release(false, nullptr);
    m_pPutQueue = &m_HoldQueue;
  }
  SDKDebugPrint(SDKDBG_FILT_THRD, "CDeleteBlankPageFilter::WindowDoneMessage Exit.");
  return 0;
}

int32_t CDeleteBlankPageFilter::NextPageMessage(SDKMsgC* message) {
  // The window done has already emptied the hold queue, so this message goes straight to the
  // output queue. For a blank page it is dropped, and the next stage sees no page break.
  if (m_bBlankPage) {
    SDKDebugPrint(SDKDBG_FILT_THRD, "CDeleteBlankPageFilter::NextPageMessage detected blank page.");
    delete message;
  } else {
    SDKDebugPrint(SDKDBG_FILT_THRD, "CDeleteBlankPageFilter::NextPageMessage did not detect blank page.");
    if (m_pOutputQueue)
      m_pOutputQueue->PutBuffer(message, 1);
    else
      delete message;
  }
  return 0;
}

int32_t CDeleteBlankPageFilter::ErrorMessage(SDKMsgC* message) {
  SDKDebugPrint(SDKDBG_FILT_THRD, "CDeleteBlankPageFilter::ErrorMessage Enter: m_bBlankPage = %ld.",
                static_cast<long>(m_bBlankPage));
  // The output queue is set before Release and stays set for the base handler, so the error
  // follows the held messages out. Holding resumes only if the base answers 0.
  m_pPutQueue = m_pOutputQueue;
  Release(m_bBlankPage != 0, "CDeleteBlankPageFilter::ErrorMessage forwarding long tag: %ld.");
  SDKDebugPrint(SDKDBG_FILT_THRD, "CDeleteBlankPageFilter::ErrorMessage Exit.");
  const int32_t answer = CFilter::ErrorMessage(message);
  if (answer == 0) m_pPutQueue = &m_HoldQueue;
  return answer;
}

int32_t CDeleteBlankPageFilter::ScanDoneMessage(SDKMsgC* message) {
  // The scan done must not be held: with no later window done to release it, RunFilter would
  // delete it.
  m_pPutQueue = m_pOutputQueue;
  return CFilter::ScanDoneMessage(message);
}

// --- CInvertFilter ---------------------------------------------------------------------

int32_t CInvertFilter::DataMessage(SDKMsgC* message) {
  // Data with another compression value passes unchanged.
  if (m_Format.fields[FilterImageFormat::kCompression] == 1) {
    unsigned char* bytes = Data(message)->GetData();
    const int32_t length = Data(message)->m_lLength;
    // For a length of 10 there are 2 words: bytes 9 and 8 are inverted first, then words 1 and 0.
    const int32_t words = length / 4;
    // The bytes past the last whole word, from the end, then the words from
    // the last to the first.
    for (int32_t i = length - 1; i >= words * 4; --i) bytes[i] = static_cast<unsigned char>(~bytes[i]);
    for (int32_t w = words - 1; w >= 0; --w) {
      uint32_t word;
      // memcpy reads the word, since the buffer need not be aligned for 32 bits.
      std::memcpy(&word, bytes + w * 4, 4);
      word = ~word;
      std::memcpy(bytes + w * 4, &word, 4);
    }
  }
  return Pass(message);
}

// --- Gamma and histogram filters ----------------------------------------------------

int32_t CSampleFilter::LongTagMessage(SDKMsgC* message) {
  auto* tag = static_cast<SDKMsgTagLongC*>(message);
  if (tag->m_wTag == TAG_SAMPLESPERPIXEL) m_lSamplesPerPixel = static_cast<int32_t>(tag->m_lValue);
  if (tag->m_wTag == TAG_BITSPERSAMPLE) m_lBitsPerSample = static_cast<int32_t>(tag->m_lValue);
  return CFilter::LongTagMessage(message);
}

int32_t CSampleFilter::WindowStartMessage(SDKMsgC* message) {
  // The values are forgotten at each window, so its tags have to arrive after the window start and
  // before the data.
  m_lSamplesPerPixel = m_lBitsPerSample = m_lComponent = 0;
  return CFilter::WindowStartMessage(message);
}

// The table is copied, so the caller's array need not outlive this call; it must hold at least
// sizeof m_Table bytes.
CGrayGammaFilter::CGrayGammaFilter(const uint8_t* table) { std::memcpy(m_Table, table, sizeof m_Table); }

int32_t CGrayGammaFilter::DataMessage(SDKMsgC* message) {
  if (Is8Bit(1)) {
    unsigned char* bytes = Data(message)->GetData();
    for (int32_t i = 0; i < Data(message)->m_lLength; ++i) bytes[i] = m_Table[bytes[i]];
  }
  return Pass(message);
}

CColorGammaFilter::CColorGammaFilter(const uint8_t* red, const uint8_t* green, const uint8_t* blue) {
  std::memcpy(m_Tables[0], red, 256);
  std::memcpy(m_Tables[1], green, 256);
  std::memcpy(m_Tables[2], blue, 256);
}

int32_t CColorGammaFilter::DataMessage(SDKMsgC* message) {
  if (Is8Bit(3)) {
    unsigned char* bytes = Data(message)->GetData();
    // NextComponent is called exactly once for each byte, as a missed or extra call would shift
    // the colours. m_lComponent is reset at the window start and not here, so a message may end
    // within a pixel.
    for (int32_t i = 0; i < Data(message)->m_lLength; ++i) bytes[i] = m_Tables[NextComponent()][bytes[i]];
  }
  return Pass(message);
}

// The counts are the caller's array of 256 entries, not a copy, so it must outlive the filter.
CGrayHistogramFilter::CGrayHistogramFilter(uint32_t* counts) : m_pCounts(counts) { ClearCounts(); }

void CGrayHistogramFilter::ClearCounts() { std::memset(m_pCounts, 0, 256 * sizeof(uint32_t)); }

int32_t CGrayHistogramFilter::WindowStartMessage(SDKMsgC* message) {
  // Clearing here leaves the counts of one window, so they must be read before the next one
  // starts.
  ClearCounts();
  return CSampleFilter::WindowStartMessage(message);
}

int32_t CGrayHistogramFilter::DataMessage(SDKMsgC* message) {
  if (Is8Bit(1)) {
    const unsigned char* bytes = Data(message)->GetData();
    for (int32_t i = 0; i < Data(message)->m_lLength; ++i) m_pCounts[bytes[i]]++;
  }
  return Pass(message);
}

CColorHistogramFilter::CColorHistogramFilter(uint32_t* red, uint32_t* green, uint32_t* blue)
    : m_pCounts{red, green, blue} {
  ClearCounts();
}

void CColorHistogramFilter::ClearCounts() {
  for (uint32_t* counts : m_pCounts) std::memset(counts, 0, 256 * sizeof(uint32_t));
}

int32_t CColorHistogramFilter::WindowStartMessage(SDKMsgC* message) {
  ClearCounts();
  return CSampleFilter::WindowStartMessage(message);
}

int32_t CColorHistogramFilter::DataMessage(SDKMsgC* message) {
  if (Is8Bit(3)) {
    const unsigned char* bytes = Data(message)->GetData();
    // The data is counted and not changed. The component picks the array: 0 for red, 1 for green
    // and 2 for blue.
    for (int32_t i = 0; i < Data(message)->m_lLength; ++i) m_pCounts[NextComponent()][bytes[i]]++;
  }
  return Pass(message);
}
