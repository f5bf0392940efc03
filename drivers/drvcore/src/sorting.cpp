// The sorting settings: the output destinations the scanner has, the patch
// rule positions, the lengths of the size rule being edited and how they
// are kept from overlapping the other size rule, the multifeed sorting that
// reaches the sort manager as soon as it is set, the help buttons of the
// sorting pages, and which sorting settings the settings files keep.
#include <cstdint>
#include <vector>

#include "drvcore/commands.h"
#include "drvcore/driver.h"
#include "drvcore/sortrules.h"
#include "keydict/keywordnames.h"
#include "sdklib/choice.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/user.h"

#include "choicesets.h"

namespace {

// The destinations, in list order, with the capability bit of each.
struct SortDestinationC {
  int32_t value;
  SDKCapBitC cap;
  uint32_t keyword;
};
constexpr SortDestinationC kSortDestinations[] = {{0, SDKCap::kPaperDestinationLowerTray, KW_LOWERTRAY},
                                          {1, SDKCap::kPaperDestinationUpperTray, KW_UPPERTRAY},
                                          {2, SDKCap::kPaperDestinationRearExit, KW_REAREXIT}};

// The size rule lengths: 2.5 inches up to 6 inches for the rear exit
// (destination 2), else up to 15 inches, in steps of 0.01 inch.
constexpr int32_t kShortestRuleLength = 3000;
int32_t LongestRuleLength(SDK_DRIVERC& d) { return d.m_SortingSizeDestinationUI.GetValue() == 2 ? 7200 : 18000; }

// The settings go to the sort manager once the kit's start has completed
// and while no bulk restore (defaults, a settings file) is running.
bool MaySendSorting(const SDK_DRIVERC& d) { return d.m_bStarted && d.m_bBypassRules == 0; }

}  // namespace

// --- Destinations --------------------------------------------------------------------------

// Before the start every destination; after it those the scanner reports,
// in the order lower tray, upper tray, rear exit, and the lower tray alone
// when it reports none. The default is the first.
SDKChoiceBaseC* SDK_DRIVERC::SortingDestinationC::GetChoice() {
  std::vector<int32_t> values;
  for (const SortDestinationC& destination : kSortDestinations)
    if (!m_pOwner->m_bStarted || m_pOwner->HasCapability(destination.cap)) values.push_back(destination.value);
  if (values.empty()) values.push_back(0);
  return LongList(values, values.front());
}

// --- Patch rules -------------------------------------------------------------------------------

// The positions 0 upwards of as many rules as the scanner takes: eight when
// it does not say, at most sixteen.
SDKChoiceBaseC* SDK_DRIVERC::SortingPatchRulesIndexC::GetChoice() {
  const uint32_t reported = m_pOwner->_capabilitydata[SDKCap::kSortPatchRuleCountMaxWord] & 0xFFFFu;
  const int32_t count = reported == 0 ? 8 : static_cast<int32_t>(reported < 16 ? reported : 16);
  std::vector<int32_t> values;
  for (int32_t i = 0; i < count; ++i) values.push_back(i);
  return LongList(values, 0);
}

// --- The size rule being edited ----------------------------------------------------------------

// Both lengths range from 2.5 inches to the longest the edited rule's
// destination takes. The first defaults to 6 inches; the second to 6 inches
// when the stored rule sends to the rear exit, else to 15 inches. The
// default gives the value cell 12 elements.
SDKChoiceBaseC* SDK_DRIVERC::SortingSizeLength1UIC::GetChoice() {
  return new SDKChoiceRangeC(kShortestRuleLength, 1, LongestRuleLength(*m_pOwner), 1, 12, 1, 7200, 1, 12, nullptr);
}

SDKChoiceBaseC* SDK_DRIVERC::SortingSizeLength2UIC::GetChoice() {
  const int32_t longest = LongestRuleLength(*m_pOwner);
  const int32_t defaultLength = m_pOwner->m_SortingSizeDestination.GetValue() == 2 ? 7200 : 18000;
  return new SDKChoiceRangeC(kShortestRuleLength, 1, longest, 1, 12, 1, defaultLength, 1, 12, nullptr);
}

namespace {

// A length typed below 2.5 inches is taken as whole inches (5 is 6000); the
// product is held within a long, so that a large negative entry stays the
// most negative length instead of wrapping round.
int32_t RuleLengthFromEntry(int32_t value) {
  if (value >= kShortestRuleLength) return value;
  const int64_t pixels = static_cast<int64_t>(value) * 1200;
  return pixels < INT32_MIN ? INT32_MIN : static_cast<int32_t>(pixels);
}

}  // namespace

void SDK_DRIVERC::SortingSizeLength1UIC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, m_pOwner->ClampSizeLength1(RuleLengthFromEntry(value)));
}

void SDK_DRIVERC::SortingSizeLength2UIC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, m_pOwner->ClampSizeLength2(RuleLengthFromEntry(value)));
}

int32_t SDK_DRIVERC::SelectedRuleRow(HWND list) {
  const int32_t rows = RuleRowCount(list);
  for (int32_t row = 0; row < rows; ++row)
    if (SendMessageA(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) & LVIS_SELECTED) return row;
  return -1;
}

namespace {

// The rule record of a row of the list (its item data), or null.
const SizeRule* SizeRuleAt(HWND list, int32_t row) {
  LVITEMA item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
  return reinterpret_cast<const SizeRule*>(item.lParam);
}

// The rule the size rule being edited must not overlap: the only row while
// none is selected, the first row of two that is not the selected one;
// otherwise none. An add counts its new (all-zero) row, which bounds
// nothing.
const SizeRule* OtherSizeRule(HWND list) {
  const int32_t rows = SDK_DRIVERC::RuleRowCount(list);
  const int32_t selected = SDK_DRIVERC::SelectedRuleRow(list);
  if (rows == 1 && selected < 0) return SizeRuleAt(list, 0);
  if (rows == 2) return SizeRuleAt(list, selected == 0 ? 1 : 0);
  return nullptr;
}

}  // namespace

int32_t SDK_DRIVERC::ClampSizeLength1(int32_t value) {
  int32_t result = value;
  if (const SizeRule* other = OtherSizeRule(m_hSizeRuleList)) {
    const int32_t operation = m_SortingSizeOperationUI.GetValue();
    switch (other->operation) {
      case 1:
        if (value < other->length1) result = other->length1;
        break;
      case 2:
        if (operation == 1 && other->length1 < value) result = other->length1;
        if (operation == 3 && value < other->length2) result = other->length2;
        break;
      case 3:
        if (other->length1 < value) result = other->length1;
        break;
      default:
        break;
    }
  }
  if (m_SortingSizeOperationUI.GetValue() == 2) {
    const int32_t upper = m_SortingSizeLength2UI.GetValue();
    if (upper < result) result = upper;
  }
  return result;
}

int32_t SDK_DRIVERC::ClampSizeLength2(int32_t value) {
  int32_t result = value;
  if (const SizeRule* other = OtherSizeRule(m_hSizeRuleList))
    if (other->operation == 3 && other->length1 < value) result = other->length1;
  const int32_t lower = m_SortingSizeLength1UI.GetValue();
  if (result < lower) result = lower;
  return result;
}

// The rule dialogs offer every operation and every patch type again when
// their tags go back to the default.
void SDK_DRIVERC::SortingPatchTypeUIC::SetDefaultOne() {
  m_pOwner->UsedPatchTypes.clear();
  SDKTagLongC::SetDefaultOne();
}

void SDK_DRIVERC::SortingSizeOperationUIC::SetDefaultOne() {
  m_pOwner->UsedSizeOperations.clear();
  SDKTagLongC::SetDefaultOne();
}

// --- Multifeed sorting ------------------------------------------------------------------------

// Stored, then handed to the sort manager at once (the batch start sends
// both again).
void SDK_DRIVERC::SortingMultifeedEnableC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  if (MaySendSorting(*m_pOwner)) m_pOwner->SendSortMultifeedEnable(value);
}

void SDK_DRIVERC::SortingMultifeedDestinationC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  if (MaySendSorting(*m_pOwner)) m_pOwner->SendSortMultifeedDestination(value);
}

namespace {

// The send of a sort-manager setting: nothing for a simulated device; a
// failed send is dropped.
void SendSortSetting(SDK_DRIVERC& d, CMD& config) {
  if (d.GetSimulate()) return;
  SortMgrSettingChangedCmd changed;
  changed.Set_c_sortmultifeedconfig(&config);
  SortMgrSendSettingCmd send;
  send.Set_c_sortmgrsettingchanged(&changed);
  try {
    d.Send(send, 0);
  } catch (int32_t) {
  }
}

}  // namespace

void SDK_DRIVERC::SendSortMultifeedEnable(int32_t on) {
  SortMultifeedEnableCmd config;
  config.Set_e_sortmultifeedenable(on != 0 ? KW_TRUE : KW_FALSE);
  SendSortSetting(*this, config);
}

void SDK_DRIVERC::SendSortMultifeedDestination(int32_t destination) {
  SortMultifeedDestinationCmd config;
  for (const SortDestinationC& d : kSortDestinations)
    if (d.value == destination) config.Set_e_sortmultifeedpaperdestination(d.keyword);
  SendSortSetting(*this, config);
}

// --- Help buttons ----------------------------------------------------------------------------

// A help button keeps 0; pressed (1) in a driver dialog it opens its page.
void SDK_DRIVERC::SortingPatchHelpButtonC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, 0);
  if (value == 1 && m_pOwner->IsDialogActive()) m_pOwner->ShowSortingPatchHelp();
}

void SDK_DRIVERC::SortingSizeHelpButtonC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, 0);
  if (value == 1 && m_pOwner->IsDialogActive()) m_pOwner->ShowSortingGeneralHelp();
}

// --- Settings files --------------------------------------------------------------------------

// A settings file keeps the sorting settings of the sorter features the
// scanner has: the destinations and multifeed sorting with multifeed
// sorting, the stored size rules with size sorting, the patch rules with
// patch sorting, and the size sorting switch with any sorting.
bool SDK_DRIVERC::SortingDestinationC::IsSaved() { return m_pOwner->HasCapability(SDKCap::kSortMultifeed); }
bool SDK_DRIVERC::SortingMultifeedDestinationC::IsSaved() { return m_pOwner->HasCapability(SDKCap::kSortMultifeed); }
bool SDK_DRIVERC::SortingMultifeedEnableC::IsSaved() { return m_pOwner->HasCapability(SDKCap::kSortMultifeed); }
bool SDK_DRIVERC::SortingSizeDestinationC::IsSaved() { return m_pOwner->HasCapability(SDKCap::kSortSize); }
bool SDK_DRIVERC::SortingSizeLength1C::IsSaved() { return m_pOwner->HasCapability(SDKCap::kSortSize); }
bool SDK_DRIVERC::SortingSizeLength2C::IsSaved() { return m_pOwner->HasCapability(SDKCap::kSortSize); }
bool SDK_DRIVERC::SortingSizeOperationC::IsSaved() { return m_pOwner->HasCapability(SDKCap::kSortSize); }
bool SDK_DRIVERC::SortingSizeRulesCountC::IsSaved() { return m_pOwner->HasCapability(SDKCap::kSortSize); }
bool SDK_DRIVERC::SortingDeletePatchImageC::IsSaved() { return m_pOwner->HasCapability(SDKCap::kSortPatch); }
bool SDK_DRIVERC::SortingPatchDestinationC::IsSaved() { return m_pOwner->HasCapability(SDKCap::kSortPatch); }
bool SDK_DRIVERC::SortingPatchOnC::IsSaved() { return m_pOwner->HasCapability(SDKCap::kSortPatch); }
bool SDK_DRIVERC::SortingPatchRulesIndexC::IsSaved() { return m_pOwner->HasCapability(SDKCap::kSortPatch); }
bool SDK_DRIVERC::SortingPatchSheetsC::IsSaved() { return m_pOwner->HasCapability(SDKCap::kSortPatch); }
bool SDK_DRIVERC::SortingPatchSheetsDestinationC::IsSaved() { return m_pOwner->HasCapability(SDKCap::kSortPatch); }
bool SDK_DRIVERC::SortingPatchSheetsNumberC::IsSaved() { return m_pOwner->HasCapability(SDKCap::kSortPatch); }
bool SDK_DRIVERC::SortingPatchTypeC::IsSaved() { return m_pOwner->HasCapability(SDKCap::kSortPatch); }
bool SDK_DRIVERC::SortingSizeOnC::IsSaved() { return m_pOwner->SupportsSorting(); }

// win32/ui/user.h names GetMessage as a macro; the files compiled after this
// one in a batch call their own members of that name.
#undef GetMessage
