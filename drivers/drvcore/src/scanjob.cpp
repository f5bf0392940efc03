// The scan job around the kit's scan road: the end of the job ("scanend"),
// the cancel and stop overrides, the paper source, the delivery order of a
// sheet's images, and the kit's ScanPages and PrepareScan hooks.
#include <algorithm>
#include <cstring>

#include "drvcore/commands.h"
#include "drvcore/devicestatus.h"
#include "drvcore/driver.h"
#include "keywordkeys.h"
#include "sdklib/debug.h"
#include "sdkxml/devicecommands.h"
#include "win32/sync.h"

namespace {

// ScanCancel throws this as an int32_t, the type the catch clauses in this code take, so changing
// the constant's type would let the cancel slip past such handlers.
constexpr int32_t kErrCancel = -4526;
constexpr uint32_t kPaperSource = 564;
// Ten steps of 500 ms make EndScanJob wait about 5 seconds at most for the image to be released.
constexpr uint32_t kWaitStep = 500;
constexpr int kWaitSteps = 10;

using drvkeys::kAdf, drvkeys::kAdfFlatbed;

uint32_t DefaultWait(HANDLE event, uint32_t milliseconds) { return WaitForSingleObject(event, milliseconds); }

}  // namespace

// EndScanJob waits through this pointer, so the wait can be replaced without touching the job
// logic; a replacement must return WAIT_TIMEOUT to keep the loop going.
uint32_t (*SDK_DRIVERC::s_pWaitReleased)(HANDLE, uint32_t) = DefaultWait;

void SDK_DRIVERC::EndScanJob() {
  // The scan thread and the application's thread may both end the job;
  // the exchange lets exactly one of them through.
  if (m_bJobEnded.exchange(1) != 0) return;
  HANDLE released = GetImageReleasedEvent();
  if (released && !ImageFileName.empty()) {
    // Any result but a time-out ends the wait, a failed wait included. After ten time-outs the
    // scan end is sent all the same, so an image that is never released cannot hold the job open.
    for (int i = 0; i < kWaitSteps; ++i) {
      if (s_pWaitReleased(released, kWaitStep) != WAIT_TIMEOUT) break;
      SDKDebugTrace("EndScanJob waiting for image map to finish.");
    }
  }
  // An error from the device is dropped. The job still counts as ended, because m_bJobEnded was
  // set before the send and a second call returns at once.
  try {
    Send(CmdScanEnd(), 0);
  } catch (int32_t) {
  }
}

// This method does not return normally: it ends by throwing kErrCancel. The image event is
// therefore set before the throw, or a thread waiting on it would not be woken from here.
void SDK_DRIVERC::ScanCancel(uint32_t flags) {
  SDKBaseC::ScanCancel(flags);
  SDKDebugTrace("Ending ScanJob in ScanCancel");
  EndScanJob();
  if (HANDLE event = GetImageEvent()) SetEvent(event);
  throw kErrCancel;
}

// Unlike ScanCancel, a stop neither ends the job nor throws; it only asks the device to stop.
void SDK_DRIVERC::ScanStop(uint32_t flags) {
  SDKBaseC::ScanStop(flags);
  SendScanRequestStop();
}

void SDK_DRIVERC::SendScanRequestStop() {
  try {
    Send(CmdScanRequestStop(), 0);
  } catch (int32_t) {
  }
}

void SDK_DRIVERC::SetPaperSource(int32_t capacity) {
  if (GetSimulate()) return;
  const bool flatbed = m_ScanType.GetValue() == 0 && HasCapability(SDKCap::kPaperSourceFlatbed);
  // A non-zero keyword from ElevatorSource wins; only 0 falls back to the flatbed or feeder
  // keyword.
  uint32_t keyword = ElevatorSource(capacity, flatbed);
  if (keyword == 0) keyword = flatbed ? kAdfFlatbed : kAdf;
  try {
    // Both requests share one try, so a get that throws also skips the set.
    CmdGetId get;
    get.Set_e_id(kPaperSource);
    Send(get, 0);
    CmdSetId set;
    set.Set_e_id(kPaperSource);
    set.Set_e_valuecurrent(keyword);
    Send(set, 0);
  } catch (int32_t) {
  }
}

// Fills the list with image codes 1 to 4 in delivery order and returns how many were stored. The
// high bits of each appended byte are only a sort weight: one-bit front and back with patches give
// 0xC1, 0x83, 0x32, 0x24, which end as 1, 3, 2, 4. A 24-bit front gives 0x81 and 0xC3, so 3 comes
// before 1.
int32_t SDK_DRIVERC::ImageOrder(uint8_t* list, int32_t length, bool patches, bool force) {
  std::memset(list, 0, static_cast<size_t>(std::max(length, 0)));
  int32_t count = 0;
  // Codes beyond the list's length are dropped and not counted, so the result never exceeds the
  // room given.
  auto append = [&](uint8_t code) {
    if (count < length) list[count++] = code;
  };
  int32_t scanType = m_ScanType.GetValue();
  const bool merge = m_ImageMerge.GetValue() != 0;
  if (scanType == 0) scanType = 3;
  if (merge) {
    scanType = 4;
    force = false;
  }

  // The window and side selections are the caller's: read, then put back.
  const int32_t window = m_Window.GetValue();
  const int32_t side = m_SideIndex.GetValue();
  // The window must be selected before the two tags are read. Three samples of 8 bits give 24; one
  // sample of 1 bit gives 1, which counts as bitonal.
  auto bitsPerPixel = [&](int32_t w) {
    m_Window = w;
    return m_SamplesPerPixel.GetValue() * m_BitsPerSample.GetValue();
  };
  auto detect = [&](int32_t index) {
    m_SideIndex = index;
    return m_DetectPageType.GetValue() != 0;
  };
  const int32_t frontBits = bitsPerPixel(1);
  const bool frontBitonal = frontBits == 1;
  const bool firstFront = m_WindowCountFront.GetValue() > 1 || frontBitonal || force;
  const bool secondFront = m_WindowCountFront.GetValue() > 1 || frontBits > 1 || force;
  bool frontDetect = false, backDetect = false;
  if (patches && !force) {
    const int32_t toggle = m_TogglePatch.GetValue();
    patches = toggle == 1 || toggle == 3;
    frontDetect = detect(0);
    backDetect = detect(1);
  }

  if (scanType == 3 || scanType == 2 || scanType == 4 || force) {
    if (firstFront || patches || frontDetect) append(static_cast<uint8_t>(0x81 | (frontBitonal ? 0x40 : 0)));
    if (secondFront || patches || frontDetect) append(static_cast<uint8_t>(0x83 | (frontBitonal ? 0 : 0x40)));
  }
  if (!merge || force) {
    if (scanType == 4 || scanType == 6 || force) {
      const int32_t backBits = bitsPerPixel(-1);
      const bool backBitonal = backBits == 1;
      const bool firstBack = m_WindowCountBack.GetValue() > 1 || backBitonal || force;
      const bool secondBack = m_WindowCountBack.GetValue() > 1 || backBits > 1 || force;
      if (firstBack || patches || backDetect) append(static_cast<uint8_t>(0x22 | (backBitonal ? 0x10 : 0)));
      if (secondBack || patches || backDetect) append(static_cast<uint8_t>(0x24 | (backBitonal ? 0 : 0x10)));
    }
  } else {
    // A merged sheet gets a single back code, paired with the last front code appended: 0x83 or
    // 0xC3 leads to 4, anything else to 2. This must run before the sort reorders the list.
    const uint8_t last = count > 0 ? list[count - 1] : 0;
    append((last & 3) == 3 ? 0x24 : 0x22);
  }
  m_Window = window;
  m_SideIndex = side;

  // Unused entries are zero, so the descending sort leaves them at the end. The mask has to follow
  // the sort, since it removes the weights.
  std::sort(list, list + std::max(length, 0), [](uint8_t a, uint8_t b) { return a > b; });
  for (int32_t i = 0; i < length; ++i) list[i] &= 7;
  SDKDebugTrace("dbg::ImageOrder (%d, %d, %d, %d)", length > 0 ? list[0] : 0, length > 1 ? list[1] : 0,
                length > 2 ? list[2] : 0, length > 3 ? list[3] : 0);
  return count;
}

void SDK_DRIVERC::ScanPages(int32_t pages, uint32_t flags) {
  m_lScanTypeOfScan = m_ScanType.GetValue();
  SDKBaseC::ScanPages(pages, flags);
}

void SDK_DRIVERC::PrepareScan() {
  // While the imprinter page or the stamp text page is shown.
  if (m_bIAPending[0] || m_bStampTextPageActive) {
    ExpandImprinterString();
    UpdateControls(1);
  }
  // While the image-address page is shown.
  if (m_bImageAddressPageActive && m_IAEnable.GetValue() == 4) {
    UpdateIAStartingStrings();
    // This return leaves m_bRefreshRequest as it was; only the path past this block clears it.
    return;
  }
  m_bRefreshRequest = 0;
}

void SDK_DRIVERC::SetContentLearning(bool on) {
  m_ContentLearning.m_bLearning = on ? 1 : 0;
  // Switching off clears just the flag and keeps the last figures; switching on starts them
  // afresh.
  if (!on) return;
  m_ContentLearning.m_bFirst = 200;
  m_ContentLearning.m_bSecond = 100;
  m_ContentLearning.m_lResult = 0;
}
