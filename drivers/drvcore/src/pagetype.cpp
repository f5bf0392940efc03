// Automatic colour detection's levels: DetectPageType's sides and
// sensitivity presets, the dialog's copy UIDetectPageType, and the white
// background the scanner puts behind the page.
#include <vector>

#include "choicesets.h"
#include "drvcore/driver.h"

namespace {

// The colour amount each preset level sets; every preset sets the threshold
// 20. Off (0), custom (1) and other values leave both as they are.
struct PresetC {
  int32_t level, amount;
};
constexpr PresetC kPresets[] = {{-3, 116}, {-2, 47}, {-1, 9}};
constexpr int32_t kPresetThreshold = 20;

}  // namespace

// DetectPageType keeps which sides it is on for: bit 0 the front, bit 1 the
// back. Window 0 (both sides) touches both bits, a front window bit 0 and a
// back window bit 1; a value other than 0 sets the bit, 0 clears it.
// A level then sets its sensitivity preset, through the gates of ACDAmount
// and ACDThreshold. The guard keeps a write that comes back into this one
// on the same thread (through a tag the preset writes) from applying a
// preset again; it stays down between writes.
void SDK_DRIVERC::DetectPageTypeC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  const int32_t window = m_pOwner->m_Window.GetValue();
  auto keep = [&](uint16_t bit) {
    if (value != 0)
      m_wSideMask = static_cast<uint16_t>(m_wSideMask | bit);
    else
      m_wSideMask = static_cast<uint16_t>(m_wSideMask & ~bit);
  };
  if (window >= 0) keep(1);
  if (window <= 0) keep(2);

  if (m_bPresetGuard) return;
  m_bPresetGuard = 1;
  struct Lower {
    uint8_t& guard;
    ~Lower() { guard = 0; }
  } lower{m_bPresetGuard};
  for (const PresetC& preset : kPresets) {
    if (preset.level != value) continue;
    m_pOwner->m_ACDAmount.SetLongAllElements(preset.amount);
    m_pOwner->m_ACDThreshold.SetLongAllElements(kPresetThreshold);
    break;
  }
}

bool SDK_DRIVERC::DetectPageTypeC::IsOff() { return m_wSideMask == 0; }

// The default level (medium) goes through this tag's own setter and so
// sets its preset while the tag applies.
void SDK_DRIVERC::DetectPageTypeC::SetDefaultOne() {
  SDKTagLongC::SetDefaultOne();
  m_bPresetGuard = 0;
}

// High, medium, low and off, and custom levels beyond the basic properties;
// medium by default.
SDKChoiceBaseC* SDK_DRIVERC::UIDetectPageTypeC::GetChoice() {
  std::vector<int32_t> levels{-3, -2, -1, 0};
  if (m_pOwner->m_UseProperties.GetValue() != 0) levels.push_back(1);
  return LongList(levels, -2);
}

// In a dialog the level chosen becomes DetectPageType's, through its gate
// (so nothing changes while colour detection does not apply).
void SDK_DRIVERC::UIDetectPageTypeC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  if (m_pOwner->IsDialogActive()) m_pOwner->m_DetectPageType.SetLong(element, value);
}

// No white background (0), then all three sides while stored or default
// values are applied, else the one the scan type has: both sides for a
// duplex scan (4), the back for a back-only scan (6), the front otherwise.
SDKChoiceBaseC* SDK_DRIVERC::WhiteBackgroundC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  if (d.GetBypassRules()) return LongList({0, 1, 2, 3}, 0);
  const int32_t scanType = d.m_ScanType.GetValue();
  return LongList({0, scanType == 4 ? 3 : scanType == 6 ? 2 : 1}, 0);
}
