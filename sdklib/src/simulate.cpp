// Pages of a test pattern without a scanner.
#include "sdklib/simulate.h"

#include <algorithm>

#include "qorb/tagnames.h"
#include "qorb/vyx.h"

namespace {

// Stands in for a scanner while GetSimulate() holds, and otherwise leaves the work to
// SDKDriverBaseC. Starting a page turns its tags into a byte count; each read then hands out one
// message of a single shade, until the count is used up and VYX_ERR_ENDZONE is thrown. Reads
// therefore need ScanPageStart first. The colour runs on from page to page and starts over with a
// batch, while the message count starts over with each page.
constexpr int32_t kMessageSize = 0x20000;

}  // namespace

SDKSimulateDriverBaseC::SDKSimulateDriverBaseC() : m_dwColour(kRising) {}
SDKSimulateDriverBaseC::~SDKSimulateDriverBaseC() = default;

void SDKSimulateDriverBaseC::ScanBatchStart(uint32_t flags) {
  // White with kRising clear, so the first colour step goes down.
  if (GetSimulate()) m_dwColour = kFirstPhase | 0xFFFFFFu;
  SDKDriverBaseC::ScanBatchStart(flags);
}

bool SDKSimulateDriverBaseC::ScanPageLoaded(uint32_t flags) {
  // The simulated feeder never runs empty, so something other than this answer has to end the
  // batch.
  if (GetSimulate()) return true;
  return SDKDriverBaseC::ScanPageLoaded(flags);
}

void SDKSimulateDriverBaseC::ScanPageStart(uint32_t flags) {
  if (GetSimulate()) {
    const int32_t spp = ScanTagLong(TAG_SAMPLESPERPIXEL, 1);
    const int32_t bps = ScanTagLong(TAG_BITSPERSAMPLE, 1);
    const int32_t width = ScanTagLong(TAG_IMAGEWIDTH, 0);
    const int32_t length = ScanTagLong(TAG_IMAGELENGTH, 0);
    // Bytes in one line of one sample, rounded up: 1001 pixels of 1 bit give (1001 + 7) / 8 = 126.
    const int64_t lineBytes = (static_cast<int64_t>(bps) * width + 7) / 8;
    const int64_t total = spp * lineBytes * length;
    // A line must fit a message, and a page must be counted in 32 bits.
    if (spp < 1 || bps < 1 || width < 1 || length < 0 || lineBytes * spp > kMessageSize || total > 0x7FFFFFFF)
      throw static_cast<int>(VYX_ERR_PARAM);
    m_lLineBytes = static_cast<int32_t>(lineBytes);
    // A length of 0 is accepted and gives a page whose first read throws VYX_ERR_ENDZONE.
    m_lRemaining = static_cast<int32_t>(total);
    m_lBitsPerPixel = spp * bps;
    m_lSamples = spp;
    m_lMessageCount = 0;
  }
  SDKDriverBaseC::ScanPageStart(flags);
}

void SDKSimulateDriverBaseC::StepColour() {
  // Each phase moves two of the three components: down by 8 to 0, then up
  // by 8 to 255, and hands over to the next phase.
  static const int kPairs[3][2] = {{1, 2}, {0, 2}, {0, 1}};
  // With no phase bit set, as after construction, the first phase applies.
  const int phase = (m_dwColour & kThirdPhase) ? 2 : (m_dwColour & kSecondPhase) ? 1 : 0;
  const int a = kPairs[phase][0], b = kPairs[phase][1];
  auto get = [&](int i) { return static_cast<int>((m_dwColour >> (8 * i)) & 0xFF); };
  auto set = [&](int i, int v) {
    m_dwColour = (m_dwColour & ~(0xFFu << (8 * i))) | (static_cast<uint32_t>(v & 0xFF) << (8 * i));
  };
  if (!(m_dwColour & kRising)) {
    set(a, get(a) - 8);
    set(b, get(b) - 8);
    // Both components of a pair hold the same value, so testing one is enough. From 255, 31 steps
    // reach 7, which becomes 0 before another subtraction could wrap around.
    if (get(a) <= 8) {
      set(a, 0);
      set(b, 0);
      m_dwColour |= kRising;
    }
  } else {
    set(a, get(a) + 8);
    set(b, get(b) + 8);
    // From 0, 31 steps reach 248, which becomes 255; one more step would give 256 and wrap to 0.
    if (get(a) >= 247) {
      set(a, 255);
      set(b, 255);
      static const uint32_t kNext[3] = {kSecondPhase, kThirdPhase, kFirstPhase};
      // Keeping only the colour bits drops kRising and the old phase, so the next phase begins by
      // falling.
      m_dwColour = (m_dwColour & 0xFFFFFFu) | kNext[phase];
    }
  }
}

void SDKSimulateDriverBaseC::ScanReadData(SDKMsgC** message, uint32_t flags) {
  if (!GetSimulate()) {
    SDKDriverBaseC::ScanReadData(message, flags);
    return;
  }
  *message = nullptr;
  if (m_lRemaining == 0) throw static_cast<int>(VYX_ERR_ENDZONE);
  auto* data = new SDKMsgDataC<kMessageSize>;
  // Whole lines of every sample, so that no pixel is split between messages.
  const int32_t line = m_lLineBytes * m_lSamples;
  // Three samples of 1000 bytes make a line of 3000, so a full message holds 43 lines, 129000
  // bytes. The check in ScanPageStart keeps this at one line or more.
  const int32_t whole = kMessageSize - kMessageSize % line;
  const int32_t length = std::min(m_lRemaining, whole);
  data->m_lLength = length;
  m_lRemaining -= length;
  unsigned char* bytes = data->GetData();
  static const unsigned char kGreys[10] = {0x00, 0x11, 0x33, 0x55, 0x77, 0xFF, 0x77, 0x55, 0x33, 0x11};
  switch (m_lBitsPerPixel) {
    case 1:
      std::fill(bytes, bytes + length, (m_lMessageCount & 1) ? 0xFF : 0x00);
      break;
    case 4:
    case 8:
      std::fill(bytes, bytes + length, kGreys[m_lMessageCount % 10]);
      break;
    case 24: {
      const unsigned char colour[3] = {static_cast<unsigned char>(m_dwColour),
                                       static_cast<unsigned char>(m_dwColour >> 8),
                                       static_cast<unsigned char>(m_dwColour >> 16)};
      for (int32_t i = 0; i + 2 < length; i += 3) {
        bytes[i] = colour[0];
        bytes[i + 1] = colour[1];
        bytes[i + 2] = colour[2];
      }
      StepColour();
      break;
    }
    default:
      break;
  }
  m_lMessageCount++;
  *message = data;
}
