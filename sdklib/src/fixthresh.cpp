// The thresholding level of the scan queue: grey or colour windows become
// bitonal ones through the outside thresholding library.
#include "fixupcommon.h"
#include "qorb/vyx.h"

SDKThresholdQueueC::SDKThresholdQueueC() = default;

SDKThresholdQueueC::~SDKThresholdQueueC() { Reset(); }

void SDKThresholdQueueC::PutBuffer(SDKMsgC* message, uint32_t logCode) {
  SDKDebugPrint(logCode, "ThresholdQueue got msg type %d\n", static_cast<int>(message->GetType()));
  SDKScanQueueC::PutBuffer(message, logCode);
}

void SDKThresholdQueueC::Reset() {
  delete[] m_pIo;
  m_pIo = nullptr;
  m_OutQ.Clear();
}

SDKMsgC* SDKThresholdQueueC::GetBuffer(int32_t timeout, SDKYieldProc yield, uint32_t logCode) {
  SDKFixScopeC scope(logCode, this, "SDKThresholdQueueC::GetBuffer");
  for (;;) {
    if (!m_OutQ.IsEmpty()) return m_OutQ.Take();
    SDKMsgC* message = SDKDeferErrorQueueC::GetBuffer(timeout, yield, logCode);
    if (!message) return nullptr;
    if (SDKMsgTagLongC* tag = SDKFixLongTag(message)) {
      const int32_t value = static_cast<int32_t>(tag->m_lValue);
      switch (tag->m_wTag) {
        case 1281: m_lContrast = value; delete message; continue;
        case 1282: m_lBrightness = value; delete message; continue;
        case TAG_PRIV_THRESHOLDER:
          m_pThresholder = reinterpret_cast<SDKThresholderC*>(tag->m_lValue);
          delete message;
          continue;
        case TAG_PRIV_THRESHOLD_DUAL: m_bDual = value != 0; delete message; continue;
        case TAG_PRIV_THRESHOLD_WINDOW: m_lSide = value; delete message; continue;
        case TAG_PRIV_THRESHOLD_PHOTOMETRIC: m_lPhotometric = value; delete message; continue;
        case 256: m_lWidth = value; break;
        case 257: m_lLength = value; break;
        case 259: m_lCompression = value; break;
        default: break;
      }
      return message;
    }
    if (message->GetType() == SDK_MSG_TAG_RAT) {
      auto* tag = static_cast<SDKMsgTagRatC*>(message);
      if (tag->m_wTag == 282 && tag->m_lDen != 0) m_lResolution = tag->m_lNum / tag->m_lDen;
      return message;
    }
    if (message->GetType() == SDK_MSG_WINDOW_START) {
      m_bActive = false;
      m_bFirstData = true;
      Reset();
    }
    return message;
  }
}
