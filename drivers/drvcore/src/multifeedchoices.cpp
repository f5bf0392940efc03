// The choices and texts of multifeed detection: what the scanner does on a
// multifeed (DFAction), the length limit in millimetres (DFMaxLenMM), and
// the ultrasonic ignore zone shown and typed in the user's unit
// (USMXIgnoreZoneInch). The texts of DFAction and QorbDFThickness are the
// catalogue's text maps. Each set is built on every call from the
// capability record and the values of other tags.
#include <cstdint>
#include <mutex>
#include <vector>

#include "choicesets.h"
#include "drvcore/driver.h"
#include "qorb/vyx.h"
#include "sdklib/choice.h"

// The responses the scanner reports, in a fixed order; the default is to
// stop (1) whether or not the scanner lists it, and a scanner that lists
// none offers an empty list. While the driver sets its tags in bulk
// (defaults, settings files) the first six responses are offered whatever
// the scanner reported, so that any stored response can be set.
SDKChoiceBaseC* SDK_DRIVERC::DFActionC::GetChoice() {
  const SDK_DRIVERC& d = *m_pOwner;
  if (d.m_bBypassRules) return LongList({0, 1, 2, 3, 4, 5}, 1);
  static constexpr struct {
    SDKCapBitC cap;
    int32_t value;
  } kResponses[] = {
      {SDKCap::kMultifeedResponseContinue, 0},
      {SDKCap::kMultifeedResponseEndOfJob, 1},
      {SDKCap::kMultifeedResponseEndOfJobGenerateImage, 2},
      {SDKCap::kMultifeedResponseStopFeeder, 3},
      {SDKCap::kMultifeedResponseEndOfJobLeavePaper, 4},
      {SDKCap::kMultifeedResponseStopFeederLeavePaper, 5},
      {SDKCap::kMultifeedResponseEndOfJobHoldPaperAtExit, 6},
      {SDKCap::kMultifeedResponseStopFeederHoldPaperAtExit, 7},
      {SDKCap::kMultifeedResponseInteractiveHoldPaperAtExit, 8},
  };
  std::vector<int32_t> responses;
  for (const auto& r : kResponses)
    if (d.HasCapability(r.cap)) responses.push_back(r.value);
  return LongList(responses, 1);
}

// From the least multifeed length the page settings allow, in millimetres:
// that length alone while the length is set automatically, otherwise any
// length up to the longest document, 11 inches (279.4 mm) by default.
SDKChoiceBaseC* SDK_DRIVERC::DFMaxLenMMC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  std::lock_guard<std::recursive_mutex> lock(d.m_MinDFLengthLock);
  SDKRatC inches;
  d.GetMinDFLength(&inches);
  const SDKRatC minimum = inches * kMillimetresPerInch;
  if (d.m_DFLength.GetValue() == 2 || d.m_DFLengthAutoSet.GetValue() != 0)
    return new SDKChoiceOneRatC(minimum.num, minimum.den);
  const SDKRatC maximum = d.m_LongestDocument.GetValue() * kMillimetresPerInch;
  const SDKRatC standard(2794, 10);
  return new SDKChoiceRangeC(minimum.num, minimum.den, maximum.num, maximum.den, 0, 1, standard.num, standard.den, 1,
                             nullptr);
}

// The ignore zone (hundredths of an inch) in the user's unit: pixels at the
// Y resolution, inches, centimetres; -4501 for another unit.
// Decision: the text lives in a 64-byte buffer of the calling thread, valid
// until that thread's next call, like the other length texts.
const char* SDK_DRIVERC::USMXIgnoreZoneInchC::GetValueText(int32_t, uint32_t) {
  static thread_local char text[64];
  SDK_DRIVERC& d = *m_pOwner;
  const int32_t zone = d.m_USMXIgnoreZone.GetValue();
  const int32_t dpi = d.m_YResolution.GetValue().AsLong();
  // Whole pixels, truncated; the product is taken in 64 bits so that no
  // resolution can overflow it (the zone is at most 700).
  const int32_t pixels = static_cast<int32_t>(static_cast<int64_t>(dpi) * zone / 100);
  return WriteLength(text, sizeof text, d.m_Units.GetValue(), pixels, zone / 100.0, zone / 100.0 * 2.54, m_pDriver);
}

// A typed length (a unit word switches Units first) into the ignore zone,
// as whole hundredths of an inch truncated toward zero; a text without a
// number reports -4501 and changes nothing, as does a unit other than
// pixels, inches and centimetres.
void SDK_DRIVERC::USMXIgnoreZoneInchC::SetValueTextAt(int32_t, const char* text, uint32_t) {
  SDK_DRIVERC& d = *m_pOwner;
  SDKRatC length;
  d.ParseLengthText(&length, text);
  const SDKRatC hundred(100, 1);
  int32_t zone;
  switch (d.m_Units.GetValue()) {
    case 0:
      zone = (SDKRatC::Divide(length, d.m_YResolution.GetValue()) * hundred).AsLong();
      break;
    case 1:
      zone = (length * hundred).AsLong();
      break;
    case 2:
      zone = SDKRatC::Divide(length * hundred, SDKRatC(254, 100)).AsLong();
      break;
    default:
      return;
  }
  d.m_USMXIgnoreZone = zone;
}
