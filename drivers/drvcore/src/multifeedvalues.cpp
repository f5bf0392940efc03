// The values of multifeed detection that are kept in several forms and
// stay in step: the length limit in millimetres and in inches, the length
// detection switch and the two check boxes of the feeder page, the
// thickness level over the thickness switch and the sensitivity, the
// ultrasonic sensor mask and its three sensors, and the ignore zone in
// hundredths of an inch and in inches.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "choicesets.h"
#include "drvcore/driver.h"
#include "sdklib/choice.h"

namespace {

// Decision: the re-entry guard of DFMaxLenMM's adjustment is kept per
// driver object and per thread. The adjustment asks the tag's own choices,
// which read other tags; the guard keeps a read made meanwhile from
// adjusting again, while a read of another driver, or of the same driver on
// another thread, still gets the adjusted value.
thread_local std::vector<const SDK_DRIVERC*> t_AdjustingMaxLength;

class AdjustingMaxLengthC {
 public:
  explicit AdjustingMaxLengthC(const SDK_DRIVERC* driver) : m_pDriver(driver) {
    t_AdjustingMaxLength.push_back(driver);
  }
  ~AdjustingMaxLengthC() {
    auto& v = t_AdjustingMaxLength;
    v.erase(std::find(v.begin(), v.end(), m_pDriver));
  }
  AdjustingMaxLengthC(const AdjustingMaxLengthC&) = delete;
  AdjustingMaxLengthC& operator=(const AdjustingMaxLengthC&) = delete;
  static bool Active(const SDK_DRIVERC* driver) {
    const auto& v = t_AdjustingMaxLength;
    return std::find(v.begin(), v.end(), driver) != v.end();
  }

 private:
  // A nested read answers otherwise: no value read meanwhile is kept or
  // served by the value cache.
  SDKTagContextC m_Context;
  const SDK_DRIVERC* m_pDriver;
};

}  // namespace

// --- Length limit ------------------------------------------------------------------------------

// While the paper is cropped automatically (Cropping 0 or 1), a limit below
// the least length the page settings allow reads as the longest the
// choices allow; otherwise the stored limit is answered (and the checked
// read holds it within the choices).
SDKRatC SDK_DRIVERC::DFMaxLenMMC::GetRational(int32_t element) {
  SDK_DRIVERC& d = *m_pOwner;
  std::lock_guard<std::recursive_mutex> lock(d.m_MinDFLengthLock);
  SDKRatC value = SDKTagRatC::GetRational(element);
  const int32_t cropping = d.m_Cropping.GetValue();
  if ((cropping == 0 || cropping == 1) && !AdjustingMaxLengthC::Active(&d)) {
    AdjustingMaxLengthC guard(&d);
    ChoiceSetOwner first(GetChoice());
    if (first && first->GetRational(SDK_POS_FIRST) > value) {
      ChoiceSetOwner again(GetChoice());
      if (again) value = again->GetRational(SDK_POS_LAST);
    }
  }
  return value;
}

void SDK_DRIVERC::DFMaxLenMMC::SetRational(int32_t element, int32_t num, int32_t den) {
  SDKTagRatC::SetRational(element, num, den);
}

// The limit in inches is DFMaxLenMM's.
SDKRatC SDK_DRIVERC::DFMaxLenInchC::GetRational(int32_t) {
  return SDKRatC::Divide(m_pOwner->m_DFMaxLenMM.GetValue(), kMillimetresPerInch);
}

void SDK_DRIVERC::DFMaxLenInchC::SetRational(int32_t element, int32_t num, int32_t den) {
  m_pOwner->m_DFMaxLenMM = SDKRatC(num, den) * kMillimetresPerInch;
  SDKTagRatC::SetRational(element, num, den);
}

// --- Length detection --------------------------------------------------------------------------
//
// DFLength (0 off, 1 a set length, 2 the length set automatically) and the
// feeder page's two check boxes, UIDFLength (detection on) and
// DFLengthAutoSet (set automatically). Outside a dialog DFLength sets
// DFLengthAutoSet; in a dialog DFLengthAutoSet sets DFLength (the page sets
// DFLength from both boxes when it is left). Each assignment reaches the
// other setter in the opposite dialog state, where it assigns nothing, so
// the three never loop.

void SDK_DRIVERC::DFLengthC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  SDK_DRIVERC& d = *m_pOwner;
  if (!d.IsDialogActive()) d.m_DFLengthAutoSet = value == 2 ? 1 : 0;
}

void SDK_DRIVERC::DFLengthAutoSetC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  SDK_DRIVERC& d = *m_pOwner;
  if (d.IsDialogActive()) d.m_DFLength = value != 0 ? 2 : 1;
}

void SDK_DRIVERC::UIDFLengthC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  m_pOwner->m_DFLength = value;
}

// --- Thickness ---------------------------------------------------------------------------------

// The thickness level stores nothing: it is the sensitivity while thickness
// detection is on, else 0. Level 0 switches detection off and keeps the
// sensitivity for the next time it is switched on.
int32_t SDK_DRIVERC::QorbDFThicknessC::GetLong(int32_t) {
  SDK_DRIVERC& d = *m_pOwner;
  return d.m_DFThicknessEnable.GetValue() != 0 ? d.m_UltrasonicSensitivity.GetValue() : 0;
}

void SDK_DRIVERC::QorbDFThicknessC::SetLong(int32_t, int32_t value) {
  SDK_DRIVERC& d = *m_pOwner;
  if (value == 0) {
    d.m_DFThicknessEnable = 0;
    return;
  }
  d.m_DFThicknessEnable = 1;
  d.m_UltrasonicSensitivity = value;
}

// --- Ultrasonic sensors ------------------------------------------------------------------------

// The mask of the active sensors (left 0x4, middle 0x2, right 0x1).
void SDK_DRIVERC::UltrasonicSensorC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  m_pOwner->m_UltrasonicSensors.Assign(static_cast<uint32_t>(value));
}

namespace {

// One sensor switched on or off. Once the scanner's capabilities are known
// the mask follows, and UltrasonicSensor with it; switching off the last
// active sensor is refused and changes nothing. Before, the switch is only
// stored.
void SetSensor(SDK_DRIVERC& d, SDKTagLongC& sensor, int32_t element, int32_t value, uint32_t own) {
  if (d.m_bCapabilitiesKnown) {
    SDKBitFlagsC& mask = d.m_UltrasonicSensors;
    const uint32_t others = 0x7 & ~own;
    if (value == 0 && !mask.TestAny(others)) return;
    if (value != 0)
      mask.Set(own);
    else
      mask.Clear(own);
    d.m_UltrasonicSensor = static_cast<int32_t>(mask.Get());
  }
  sensor.SDKTagLongC::SetLong(element, value);
}

}  // namespace

void SDK_DRIVERC::UltrasonicSensorLeftC::SetLong(int32_t element, int32_t value) {
  SetSensor(*m_pOwner, *this, element, value, 0x4);
}
void SDK_DRIVERC::UltrasonicSensorMiddleC::SetLong(int32_t element, int32_t value) {
  SetSensor(*m_pOwner, *this, element, value, 0x2);
}
void SDK_DRIVERC::UltrasonicSensorRightC::SetLong(int32_t element, int32_t value) {
  SetSensor(*m_pOwner, *this, element, value, 0x1);
}

// --- Ignore zone -------------------------------------------------------------------------------

// Every element of the current value cell, each through the tag's checks.
SDK_DRIVERC::USMXIgnoreZoneC& SDK_DRIVERC::USMXIgnoreZoneC::operator=(int32_t value) {
  SetLongAllElements(value);
  return *this;
}

// The zone in inches is USMXIgnoreZone's (hundredths of an inch), as that
// tag reads it: within its range of 1 to 7 inches.
SDKRatC SDK_DRIVERC::USMXIgnoreZoneInchC::GetRational(int32_t) {
  return SDKRatC(m_pOwner->m_USMXIgnoreZone.GetValue(), 100);
}

// Whole hundredths of an inch, truncated toward zero, go to USMXIgnoreZone.
void SDK_DRIVERC::USMXIgnoreZoneInchC::SetRational(int32_t element, int32_t num, int32_t den) {
  m_pOwner->m_USMXIgnoreZone = (SDKRatC::Raw(num, den) * SDKRatC(100, 1)).AsLong();
  SDKTagRatC::SetRational(element, num, den);
}
