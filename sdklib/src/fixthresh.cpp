// The thresholding level of the scan queue: grey or colour windows become
// bitonal ones through the outside thresholding library.
#include <cstring>

#include "fixupcommon.h"
#include "qorb/tagnames.h"
#include "qorb/vyx.h"
#include "sdklib/command.h"
#include "sdklib/thresholder.h"

namespace {

constexpr uint32_t kLog = SDKDBG_SCAN_APP;
// The size of an output message, and also the test for the end in ReadOutput: a read that yields
// less is the last one.
constexpr int32_t kReadSize = 8192;

}  // namespace

SDKThresholdQueueC::SDKThresholdQueueC() = default;

SDKThresholdQueueC::~SDKThresholdQueueC() { Reset(); }

void SDKThresholdQueueC::PutBuffer(SDKMsgC* message, uint32_t logCode) {
  SDKDebugPrint(logCode, "ThresholdQueue got msg type %d\n", static_cast<int>(message->GetType()));
  SDKScanQueueC::PutBuffer(message, logCode);
}

// Abandons the current window with its unsent output. The settings from the tags stay, and so does
// the library, which is kept open between windows.
void SDKThresholdQueueC::Reset() {
  delete m_pIo;
  m_pIo = nullptr;
  m_bActive = false;
  m_OutQ.Clear();
}

// Prepares the library for a window and hands it the first data: a new I/O record, the right
// variant opened, brightness and contrast set, then the write that describes the image. A step
// that fails or has no function throws VYX_ERR_SOFTWARE; a missing close is simply skipped.
void SDKThresholdQueueC::FirstData(SDKMsgDataBaseC* data) {
  SDKThresholderC* thr = m_pThresholder;
  m_bActive = true;
  m_bFirstOutput = true;
  delete m_pIo;
  m_pIo = new SDKThrIORecordC{};
  // Opening is needed only when the wanted variant differs from the one recorded in thr->current.
  if (m_lChoice != thr->current) {
    SDKDebugPrint(kLog, "Thresh: closing current thresholder, old=%08x, new=%08x\n",
                  static_cast<unsigned>(thr->current), static_cast<unsigned>(m_lChoice));
    if (thr->close) thr->close(&thr->record);
    const uint32_t mode =
        m_lChoice == SDK_THR_VARIANT_HIGHEST_SPEED ? SDK_THR_MODE_HIGHEST_SPEED : SDK_THR_MODE_ADAPTIVE;
    if (!thr->open || thr->open(&thr->record, mode) != 0) {
      SDKDebugPrint(kLog, "Thresh: failed to open new library\n");
      // A choice that enables thresholding is never 0, so after this failure the next window tries
      // to open again.
      thr->current = 0;
      throw static_cast<int>(VYX_ERR_SOFTWARE);
    }
    thr->current = m_lChoice;
  }
  SDKDebugPrint(kLog, "Thresh: set generic()\n");
  SDKThrGenericC generic;
  generic.brightness = m_lBrightness;
  generic.contrast = m_lContrast;
  generic.method = 2;
  // This block serves the log only; the library gets its values through generic.
  CMDField fields[] = {{nullptr, CMD_DWORD, 4, 0, "Brightness", static_cast<uint32_t>(generic.brightness)},
                       {nullptr, CMD_DWORD, 4, 0, "Contrast", static_cast<uint32_t>(generic.contrast)},
                       {nullptr, CMD_DWORD, 4, 0, "Method", 2},
                       {nullptr, CMD_END, 0, 0, nullptr, 0}};
  CMD dump(fields);
  dump.Init("SetGeneric");
  dump.Dump(kLog);
  const int32_t set = thr->setGeneric ? thr->setGeneric(&thr->record, &generic) : VYX_ERR_SOFTWARE;
  if (set != 0) {
    SDKDebugPrint(kLog, "Thresh: returned %d on ThrSetGeneric call\n", static_cast<int>(set));
    throw static_cast<int>(VYX_ERR_SOFTWARE);
  }
  SDKThrIORecordC& io = *m_pIo;
  io.data = data->GetData();
  io.length = data->m_lLength;
  // For JPEG only the format is given, without sizes or sample layout. Raw data need the full
  // description.
  if (m_lCompression == 6) {
    io.format = SDK_THR_FORMAT_JPEG;
  } else {
    io.srcWidth = m_lWidth;
    io.srcLength = m_lLength;
    io.bitsPerSample = 8;
    // Grey windows are one sample a pixel; the library is told so.
    io.samplesPerPixel = m_lSamples == 1 ? 1 : 3;
    io.photometric = m_lSamples == 1 ? 1 : 2;
    io.planar = 0;
    io.xResolution = m_lResolution;
    io.yResolution = m_lResolution;
  }
  SDKDebugPrint(kLog, "Thresh: SrcWidth: %d  SrcLength: %d   %s\n", static_cast<int>(m_lWidth),
                static_cast<int>(m_lLength), m_lCompression == 6 ? "JPeg" : "None");
  io.kind = SDK_THR_IO_FIRST;
  const int32_t written = thr->write ? thr->write(&thr->record, &io) : VYX_ERR_SOFTWARE;
  if (written != 0) {
    SDKDebugPrint(kLog, "Thresh: returned %d on first ThrWrite call\n", static_cast<int>(written));
    throw static_cast<int>(VYX_ERR_SOFTWARE);
  }
}

// Later writes reuse the record, so the description given by FirstData still stands and only the
// data and the kind change. The record points into the message, which therefore has to live until
// the write returns.
void SDKThresholdQueueC::WriteData(SDKMsgDataBaseC* data, bool first) {
  if (first) {
    FirstData(data);
    return;
  }
  SDKThresholderC* thr = m_pThresholder;
  m_pIo->kind = 0;
  m_pIo->data = data->GetData();
  m_pIo->length = data->m_lLength;
  const int32_t written = thr->write ? thr->write(&thr->record, m_pIo) : VYX_ERR_SOFTWARE;
  if (written != 0) {
    SDKDebugPrint(kLog, "Thresh: returned %d on subsequent ThrWrite call\n", static_cast<int>(written));
    throw static_cast<int>(VYX_ERR_SOFTWARE);
  }
}

// Reads the bitonal image in blocks of 8192 bytes until one comes back short. An image of 20000
// bytes gives 8192, 8192 and 3616; one of 16384 needs a third read that yields nothing.
void SDKThresholdQueueC::ReadOutput() {
  SDKThresholderC* thr = m_pThresholder;
  for (;;) {
    auto* out = SDKFixNewData(kReadSize);
    m_pIo->output = out->GetData();
    m_pIo->outputSize = kReadSize;
    m_pIo->produced = 0;
    SDKDebugPrint(kLog, "Thresh: entering ThrRead()\n");
    const int32_t read = thr->read ? thr->read(&thr->record, m_pIo) : VYX_ERR_SOFTWARE;
    SDKDebugPrint(kLog, "Thresh: out of ThrRead()\n");
    if (read != 0) {
      SDKDebugPrint(kLog, "Thresholder returned %d on ThrRead call\n", static_cast<int>(read));
      // With the window marked inactive, a later window-done won't try to read again.
      m_bActive = false;
      delete out;
      throw static_cast<int>(VYX_ERR_SOFTWARE);
    }
    // The tags take their sizes and resolutions from the record after the first read, and they
    // must be queued before the first data. In dual mode they belong to a second window, so its
    // start goes ahead of them.
    if (m_bFirstOutput) {
      m_bFirstOutput = false;
      if (m_bDual) {
        m_OutQ.Put(new SDKMsgWindowStartC(1));
        AddExtraWindow();
      }
      m_OutQ.Put(new SDKMsgTagLongC(TAG_SAMPLESPERPIXEL, 1));
      m_OutQ.Put(new SDKMsgTagLongC(TAG_BITSPERSAMPLE, 1));
      m_OutQ.Put(new SDKMsgTagLongC(TAG_PHOTOMETRICINTERPRETATION, m_lPhotometric));
      m_OutQ.Put(new SDKMsgTagRatC(TAG_XRESOLUTION, m_pIo->dstXResolution, 1));
      m_OutQ.Put(new SDKMsgTagRatC(TAG_YRESOLUTION, m_pIo->dstYResolution, 1));
      m_OutQ.Put(new SDKMsgTagLongC(TAG_IMAGEWIDTH, m_pIo->dstWidth));
      m_OutQ.Put(new SDKMsgTagLongC(TAG_IMAGELENGTH, m_pIo->dstLength));
      m_OutQ.Put(new SDKMsgTagLongC(TAG_COMPRESSION, 1));
      // SDKFixPackQueueC takes this tag as the line alignment, and 1 means there is no padding to
      // remove.
      m_OutQ.Put(new SDKMsgTagLongC(TAG_PRIV_DEVICE_VALUE, 1));
      m_OutQ.Put(new SDKMsgTagLongC(TAG_PLANARCONFIGURATION, 1));
      SDKDebugPrint(kLog, "Thresh: DstWidth: %d  DstLength: %d \n", static_cast<int>(m_pIo->dstWidth),
                    static_cast<int>(m_pIo->dstLength));
    }
    const int32_t produced = m_pIo->produced;
    if (produced > 0) {
      // The reported count is limited to what the buffer holds.
      out->m_lLength = produced > kReadSize ? kReadSize : produced;
      m_OutQ.Put(out);
    } else {
      delete out;
    }
    if (produced < kReadSize) break;
  }
}

// Feeds each data message to the library as it arrives and reads the result when the window ends.
// Normally the source data are used up and the bitonal image takes their place. In dual mode they
// also pass on unchanged, and the bitonal image follows as a window of its own.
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
        case 4165:
          // Only a driver whose library is there thresholds itself.
          if (!m_pThresholder || !m_pThresholder->Loaded()) return message;
          // Both 0 and -1 switch thresholding off and leave the last variant in m_lChoice.
          m_bEnabled = value != 0 && value != -1;
          if (m_bEnabled) m_lChoice = value;
          delete message;
          continue;
        case TAG_PRIV_THRESHOLDER:
          // The tag carries a pointer to an object owned elsewhere: this class uses it but doesn't
          // delete it, so it must outlive its use here.
          m_pThresholder = reinterpret_cast<SDKThresholderC*>(tag->m_lValue);
          delete message;
          continue;
        case TAG_PRIV_THRESHOLD_DUAL: m_bDual = value != 0; delete message; continue;
        case TAG_PRIV_THRESHOLD_WINDOW: m_lSide = value; delete message; continue;
        case TAG_PRIV_THRESHOLD_PHOTOMETRIC: m_lPhotometric = value; delete message; continue;
        case TAG_IMAGEWIDTH: m_lWidth = value; break;
        case TAG_IMAGELENGTH:
          m_lLength = value;
          // The length may become known only while the data are running. Putting it in the record
          // lets the library see it at its next call.
          if (m_bActive && m_pIo) m_pIo->srcLength = value;
          break;
        case TAG_COMPRESSION: m_lCompression = value; break;
        case TAG_SAMPLESPERPIXEL: m_lSamples = value; break;
        default: break;
      }
      return message;
    }
    switch (message->GetType()) {
      case SDK_MSG_TAG_RAT: {
        auto* tag = static_cast<SDKMsgTagRatC*>(message);
        // Whole dots only: 601/2 becomes 300. With a zero denominator the previous resolution
        // stays.
        if (tag->m_wTag == TAG_XRESOLUTION && tag->m_lDen != 0) m_lResolution = tag->m_lNum / tag->m_lDen;
        return message;
      }
      case SDK_MSG_WINDOW_START:
        // Leftovers of an unfinished window must be gone before the next begins; m_bFirstData then
        // sends its first data through FirstData.
        Reset();
        m_bFirstData = true;
        return message;
      case SDK_MSG_DATA: {
        if (!m_bEnabled || !m_pThresholder || !m_pThresholder->Loaded()) return message;
        auto* data = static_cast<SDKMsgDataBaseC*>(message);
        const bool first = m_bFirstData;
        m_bFirstData = false;
        try {
          WriteData(data, first);
        } catch (...) {
          delete message;
          throw;
        }
        // The library has already taken in the data, so the same message can go up as part of the
        // source window.
        if (m_bDual) return message;
        delete message;
        continue;
      }
      case SDK_MSG_WINDOW_DONE:
        if (!m_bActive) return message;
        // Closes the source window and moves to the next page before ReadOutput opens the bitonal
        // window. The message in hand is saved to close that second one.
        if (m_bDual) {
          m_OutQ.Put(new SDKMsgWindowDoneC);
          // A side of 0 or 1 gives the value 2 and -1 gives -2; for other values no tag is sent.
          if (m_lSide == 0 || m_lSide == 1)
            m_OutQ.Put(new SDKMsgTagLongC(1690, 2));
          else if (m_lSide == -1)
            m_OutQ.Put(new SDKMsgTagLongC(1690, -2));
          m_OutQ.Put(new SDKMsgNextPageC);
        }
        try {
          ReadOutput();
        } catch (...) {
          delete message;
          // This also drops what was queued just above, so the error isn't followed by half a
          // window.
          Reset();
          throw;
        }
        delete m_pIo;
        m_pIo = nullptr;
        // The window-done goes behind the image that ReadOutput queued, and the next turn of the
        // loop starts handing the queue out.
        m_OutQ.Put(message);
        m_bActive = false;
        continue;
      default:
        if (SDKFixIsFatal(message)) Reset();
        return message;
    }
  }
}
