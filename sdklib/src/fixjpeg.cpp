// The outermost level of the scan queue: repair of JPEG streams whose frame
// size or JFIF header the device writes wrongly.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "fixupcommon.h"
#include "qorb/tagnames.h"
#include "sdklib/command.h"

namespace {

// A marker and the largest 16-bit segment size make 2 + 65535 = 65537 bytes, so a segment without
// fill bytes fits in one message.
constexpr uint32_t kSegment = 65550;
constexpr uint32_t kJpegLog = SDKDBG_SCAN_APP;

uint32_t Word(const unsigned char* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }

}  // namespace

// The caller supplies 18 bytes: the marker, a size of 16 (which counts its own two bytes but not
// the marker), the JFIF name and version, unit 1 for dots per inch, the density twice and no
// thumbnail. A resolution of 300 is 0x012C and is stored high byte first, as 01 2C.
void SDKFillInApp0(unsigned char* segment, int32_t resolution) {
  SDKDebugPrint(kJpegLog, "SDKFixJPEGQueueC - FillInApp0 - Setting resolution to %ld\n", static_cast<long>(resolution));
  // The density field has 16 bits; without the clamp 70000 would be stored as 4464.
  const uint32_t density = static_cast<uint32_t>(std::clamp<int32_t>(resolution, 0, 0xFFFF));
  const unsigned char bytes[18] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x02, 0x01,
                                   static_cast<unsigned char>(density >> 8), static_cast<unsigned char>(density),
                                   static_cast<unsigned char>(density >> 8), static_cast<unsigned char>(density),
                                   0x00, 0x00};
  std::memcpy(segment, bytes, sizeof bytes);
}

// Runs at window start, before the window's tags arrive. The repair is off and the data count as
// uncompressed until tags say otherwise, so a window has to ask for the repair itself.
void SDKFixJPEGQueueC::ResetWindow() {
  m_lWidth9 = 0;
  m_lLength9 = 0;
  m_lResNum = 0;
  m_lResDen = 1;
  m_lCompression9 = 1;
  m_bFix = false;
  m_bFirstData9 = true;
}

// Copies the bytes and splits long runs: 150000 bytes become messages of 65550, 65550 and 18900.
// With n at 0 nothing is queued.
void SDKFixJPEGQueueC::Emit(const unsigned char* bytes, uint32_t n) {
  while (n > 0) {
    const uint32_t take = std::min(n, kSegment);
    SDKMsgDataBaseC* message = SDKFixNewData(kSegment);
    std::memcpy(message->GetData(), bytes, take);
    message->m_lLength = static_cast<int32_t>(take);
    m_FixedQ.Put(message);
    bytes += take;
    n -= take;
  }
}

// Pulls messages from the palette level and notes sizes and resolution as they pass. When a window
// needs repair, its data gather in m_DataQ and its other messages in m_HeldQ until the window
// ends; Process then fills m_FixedQ. A null from below is returned at once, and the next call goes
// on collecting.
SDKMsgC* SDKFixJPEGQueueC::GetBuffer(int32_t timeout, SDKYieldProc yield, uint32_t logCode) {
  SDKFixScopeC scope(logCode, this, "SDKFixJPEGQueueC::GetBuffer");
  for (;;) {
    if (!m_bCollecting) {
      // The repaired stream has to leave before the held messages, because the message that ended
      // the window is among them.
      if (!m_FixedQ.IsEmpty()) return m_FixedQ.Take();
      if (!m_DataQ.IsEmpty()) return m_DataQ.Take();
      if (!m_HeldQ.IsEmpty()) return m_HeldQ.Take();
    }
    SDKMsgC* message = SDKFixPaletteQueueC::GetBuffer(timeout, yield, logCode);
    if (!message) return nullptr;
    const int32_t kind = message->GetType();
    // Tags that arrive now are held without being read, so Process works with the values seen
    // before the first data message.
    if (m_bCollecting) {
      if (kind == SDK_MSG_DATA) {
        m_DataQ.Put(message);
        continue;
      }
      m_HeldQ.Put(message);
      if (kind == SDK_MSG_WINDOW_DONE || kind == SDK_MSG_ERROR || kind == SDK_MSG_SCAN_DONE) Process();
      continue;
    }
    if (SDKMsgTagLongC* tag = SDKFixLongTag(message)) {
      const int32_t value = static_cast<int32_t>(tag->m_lValue);
      switch (tag->m_wTag) {
        case TAG_PRIV_FIX_JPEG:
          m_bFix = value == 1;
          delete message;
          continue;
        case TAG_IMAGEWIDTH: m_lWidth9 = value; break;
        case TAG_IMAGELENGTH: m_lLength9 = value; break;
        case TAG_COMPRESSION: m_lCompression9 = value; break;
        case TAG_XRESOLUTION:
          m_lResNum = value;
          m_lResDen = 1;
          break;
        default: break;
      }
      return message;
    }
    switch (kind) {
      case SDK_MSG_TAG_RAT: {
        auto* tag = static_cast<SDKMsgTagRatC*>(message);
        if (tag->m_wTag == TAG_XRESOLUTION) {
          int32_t num = tag->m_lNum, den = tag->m_lDen ? tag->m_lDen : 1;
          const int32_t divisor = std::gcd(num, den);
          // The reduced pair is kept for Process only, and the message goes on unchanged. For
          // example, 600/2 is kept as 300/1.
          if (divisor > 1) num /= divisor, den /= divisor;
          while (den > 1000000) num /= 10, den /= 10;
          m_lResNum = num;
          m_lResDen = den ? den : 1;
        }
        return message;
      }
      case SDK_MSG_WINDOW_START:
        ResetWindow();
        return message;
      case SDK_MSG_DATA:
        // The first data message decides for the whole window. By then the tags have been read;
        // compression 6 is JPEG.
        if (m_bFirstData9) {
          m_bFirstData9 = false;
          if (m_lCompression9 == 6 && m_bFix) {
            SDKDebugPrint(kJpegLog, "SDKFixJPEGQueueC - JPEG compression filter activated\n");
            m_bCollecting = true;
            m_DataQ.Put(message);
            continue;
          }
        }
        return message;
      default:
        return message;
    }
  }
}

// Joins the collected data, then walks the marker segments and queues each one, patched where
// needed. A marker that can't be parsed ends the walk, and the bytes from there on are queued as
// they came.
void SDKFixJPEGQueueC::Process() {
  std::vector<unsigned char> buffer;
  // Segments may straddle messages, so the walk needs the data in one piece.
  while (SDKMsgC* message = m_DataQ.Take()) {
    auto* data = static_cast<SDKMsgDataBaseC*>(message);
    if (data->m_lLength > 0) buffer.insert(buffer.end(), data->GetData(), data->GetData() + data->m_lLength);
    delete message;
  }
  const size_t n = buffer.size();
  const int32_t resolution = m_lResNum / (m_lResDen ? m_lResDen : 1);
  size_t pos = 0;
  bool app0Seen = false;
  unsigned char app0[18];
  for (;;) {
    // Fill bytes before a marker count as part of its segment, and pos stays here until the
    // segment is queued, so a break loses nothing.
    const size_t start = pos;
    if (pos >= n) {
      SDKDebugPrint(kJpegLog, "SDKFixJPEGQueueC - FillBuffer returned 0  (QWF1)\n");
      break;
    }
    if (buffer[pos] != 0xFF) {
      SDKDebugPrint(kJpegLog, "SDKFixJPEGQueueC - Marker didn't begin with 0xFF\n");
      break;
    }
    size_t p = pos + 1;
    while (p < n && buffer[p] == 0xFF) {
      SDKDebugPrint(kJpegLog, "SDKFixJPEGQueueC - Marker contained extra 0xFF\n");
      p++;
    }
    if (p >= n) {
      SDKDebugPrint(kJpegLog, "SDKFixJPEGQueueC - FillBuffer returned 0  (QWF2)\n");
      break;
    }
    const unsigned char code = buffer[p++];
    size_t end = p;
    // Markers 0x01 and 0xD0 to 0xD8 stand alone; the others are taken to have a size word.
    if (!(code == 0x01 || (code >= 0xD0 && code <= 0xD8))) {
      if (p + 2 > n) {
        SDKDebugPrint(kJpegLog, "SDKFixJPEGQueueC - FillBuffer returned 0  (QWF3)\n");
        break;
      }
      // The size counts its own two bytes, so less than 2 is malformed. With p at 22 and a size of
      // 17 the segment ends at 39.
      const uint32_t size = Word(&buffer[p]);
      SDKDebugPrint(kJpegLog, "SDKFixJPEGQueueC - Marker size returned %ld\n", static_cast<long>(size));
      end = p + size;
      if (size < 2 || end > n) {
        SDKDebugPrint(kJpegLog, "SDKFixJPEGQueueC - FillBuffer returned 0  (QWF3)\n");
        break;
      }
    }
    SDKDebugPrint(kJpegLog, "SDKFixJPEGQueueC - Got Marker: 0x%02X%02X\n", static_cast<unsigned>(buffer[p - 2]),
                  static_cast<unsigned>(code));
    unsigned char* body = &buffer[p];
    // Seven bytes cover the size word, the precision and the two words for height and width. The
    // patch rewrites the last five in place, so the segment keeps its length.
    if (code == 0xC0 && end - p >= 7) {
      CMDField fields[] = {{nullptr, CMD_BYTE, 1, 0, "Precision", 0},
                           {nullptr, CMD_WORD, 2, 0, "Y", 0},
                           {nullptr, CMD_WORD, 2, 0, "X", 0},
                           {nullptr, CMD_END, 0, 0, nullptr, 0}};
      CMD frame(fields);
      frame.Init("FrameHeaderData");
      std::memcpy(frame.GetBuffer(), body + 2, 5);
      // Zero means that no usable width was given, and the stream's own value stays. The length is
      // treated alike.
      if (m_lWidth9 > 0) {
        SDKDebugPrint(kJpegLog, "SDKFixJPEGQueueC - Changing width from %ld to %ld\n",
                      static_cast<long>(fields[2].GetWord()), static_cast<long>(m_lWidth9));
        fields[2].SetWord(static_cast<uint32_t>(m_lWidth9));
      }
      if (m_lLength9 > 0) {
        SDKDebugPrint(kJpegLog, "SDKFixJPEGQueueC - Changing length from %ld to %ld\n",
                      static_cast<long>(fields[1].GetWord()), static_cast<long>(m_lLength9));
        fields[1].SetWord(static_cast<uint32_t>(m_lLength9));
      }
      std::memcpy(body + 2, frame.GetBuffer(), 5);
    }
    if (code == 0xE0) {
      app0Seen = true;
      if (end - start > 17) {
        // The whole segment is replaced, whatever follows its first 18 bytes
        // (a thumbnail, an extension), so the stream stays well formed.
        SDKDebugPrint(kJpegLog, "SDKFixJPEGQueueC - Got APP0 marker\n");
        SDKFillInApp0(app0, resolution);
        Emit(app0, sizeof app0);
      } else {
        Emit(&buffer[start], static_cast<uint32_t>(end - start));
      }
    } else {
      // A JFIF header belongs directly after the start marker 0xD8, so it is inserted before the
      // first other segment if that isn't an APP0.
      if (code != 0xD8 && !app0Seen) {
        SDKDebugPrint(kJpegLog, "SDKFixJPEGQueueC - Creating new APP0 marker\n");
        SDKFillInApp0(app0, resolution);
        Emit(app0, sizeof app0);
        app0Seen = true;
      }
      Emit(&buffer[start], static_cast<uint32_t>(end - start));
    }
    pos = end;
    // The entropy-coded data follow the scan header: they are not segments.
    if (code == 0xDA) break;
  }
  // This is the entropy-coded data after the scan header, or whatever followed a broken marker.
  if (pos < n) {
    SDKDebugPrint(kJpegLog, "SDKFixJPEGQueueC - Adding leftover buffer to m_FixedQ\n");
    Emit(&buffer[pos], static_cast<uint32_t>(n - pos));
  }
  // GetBuffer hands out the queues only once this is cleared.
  m_bCollecting = false;
}
