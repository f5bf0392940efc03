// The hand-written parts of the tag rules: the driver predicates that only
// rule cells of catalogue.tags ask, and the flags the rules read that a
// tag's value access keeps.
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "drvcore/driver.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/user.h"

bool SDK_DRIVERC::HasStampGraphics() const { return m_pStampGraphics && m_pStampGraphics->GetCount() > 0; }

// --- Sorting pages ---------------------------------------------------------------

int32_t SDK_DRIVERC::RuleRowCount(HWND list) {
  return list ? static_cast<int32_t>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
}

bool SDK_DRIVERC::CanAddSizeRule() {
  return m_SortingGeneralRulesEnabled.IsApplicable() && RuleRowCount(m_hSizeRuleList) < 2;
}

bool SDK_DRIVERC::CanAddPatchRule() {
  return m_SortingPatchlRulesEnabled.IsApplicable() && RuleRowCount(m_hPatchRuleList) < 8;
}

// --- Image merge -------------------------------------------------------------------

// The front and back images merge into one only for a plain scan (ScanType 0
// or 3) of one window a side, outside the automatic colour detection modes,
// without patch toggling and without a carrier sheet of kind 4. UIMode and
// ScanType are read first; the tests then stop at the first that fails.
bool SDK_DRIVERC::ImageMergeC::IsApplicable() {
  const int32_t mode = m_pOwner->m_UIMode.GetValue();
  const int32_t scanType = m_pOwner->m_ScanType.GetValue();
  if (scanType != 0 && scanType != 3) return false;
  if (m_pOwner->m_WindowCountFront.GetValue() >= 2) return false;
  if (m_pOwner->m_WindowCountBack.GetValue() >= 2) return false;
  if (mode == 262408 || mode == 262920) return false;
  if (m_pOwner->m_TogglePatch.GetValue() != 0) return false;
  return m_pOwner->m_CarrierSheet.GetValue() != 4;
}

// UIPaperSource remembers the last paper source it was given, for any
// element, before it stores it: rules read that member as the source asked
// for, whatever the stored value later becomes (a restored value does not
// pass through here).
int32_t SDK_DRIVERC::UIPaperSourceC::GetLong(int32_t element) { return SDKTagLongC::GetLong(element); }

void SDK_DRIVERC::UIPaperSourceC::SetLong(int32_t element, int32_t value) {
  m_iLastValue = value;
  SDKTagLongC::SetLong(element, value);
}

// The entries of the scanner's colour-dropout list whose names take an
// aggressiveness: the entry that ColorDropout and BitsPerSample select
// has a name found in "PredominantMultiple" ("Predominant", "Multiple",
// "PredominantMultiple" and the empty name; case counts). No entry, no
// aggressiveness.
bool SDK_DRIVERC::IsPredominantDropout() {
  const char* name = FindColorDropoutText(m_ColorDropout.GetValue(), m_BitsPerSample.GetValue());
  return name && std::string_view("PredominantMultiple").find(name) != std::string_view::npos;
}

// The image streams answer from the last value set on them (their setters,
// src/streams.cpp, keep it before they store): a value restored past the
// setter leaves CameraMode's rule alone.
bool SDK_DRIVERC::FrontStreamSecondaryC::IsOn() { return m_iLastValue != 0; }
bool SDK_DRIVERC::BackStreamPrimaryC::IsOn() { return m_iLastValue != 0; }
bool SDK_DRIVERC::BackStreamSecondaryC::IsOn() { return m_iLastValue != 0; }

// --- Bar-code symbologies ------------------------------------------------------------

// The symbologies under evaluation on this thread, each with its driver. A
// guard shared by the process would let one thread's evaluation answer
// "applies" to another thread's call (the scan thread would then read a
// symbology that does not apply as applying, with its user value instead
// of 0), and one driver's to another's; kept per thread and per driver, a
// guard answers only the nested calls it is there for.
namespace {
thread_local std::vector<std::pair<const SDK_DRIVERC*, int32_t>> t_SymbologiesEvaluated;
}  // namespace

SDK_DRIVERC::SymbologyGuardC::SymbologyGuardC(const SDK_DRIVERC* driver, int32_t symbology)
    : m_pDriver(driver), m_lSymbology(symbology) {
  auto& held = t_SymbologiesEvaluated;
  m_bNested = std::find(held.begin(), held.end(), std::make_pair(driver, symbology)) != held.end();
  if (!m_bNested) held.emplace_back(driver, symbology);
}

SDK_DRIVERC::SymbologyGuardC::~SymbologyGuardC() {
  if (m_bNested) return;
  auto& held = t_SymbologiesEvaluated;
  auto it = std::find(held.rbegin(), held.rend(), std::make_pair(m_pDriver, m_lSymbology));
  if (it != held.rend()) held.erase(std::next(it).base());
}

bool SDK_DRIVERC::SymbologyApplies(int32_t symbology) {
  SymbologyGuardC guard(this, symbology);
  if (guard.Nested()) return true;
  return m_BarcodeEnabled.GetValue() != 0;
}

// --- Toggle patch ----------------------------------------------------------------------

// Window and the window count of its side are read before the tests, which
// then stop at the first that fails.
bool SDK_DRIVERC::TogglePatchApplies() {
  const int32_t window = m_Window.GetValue();
  const int32_t windows = window >= 0 ? m_WindowCountFront.GetValue() : m_WindowCountBack.GetValue();
  if (FilterPatchToggleTagId(1) == 0) return false;
  if (!m_DetectPageType.IsOff()) return false;
  if (m_ScanType.GetValue() == 2) return false;
  if (windows != 1) return false;
  return m_Cropping.GetValue() != 6;
}
