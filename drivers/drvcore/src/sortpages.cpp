// The sorting rule pages: the general page's size rules and the patch
// page's patch rules move between their indexed tags and the rows of the
// pages' list views, each row owning its rule record (its item data,
// drvcore/sortrules.h); the pages' buttons run the rule editing of
// ruleediting.cpp; the Default button and the end of the sheet empty the
// lists.
#include <initializer_list>
#include <vector>

#include "drvcore/driver.h"
#include "drvcore/sortrules.h"
#include "listview.h"
#include "pagecallback.h"
#include "sdklib/choice.h"
#include "sdklib/debug.h"
#include "sdklib/stdtags.h"
#include "tagkeeper.h"

namespace {

// The list views of the pages.
constexpr int kSizeRuleList = 1528;
constexpr int kPatchRuleList = 1529;

// The patch type of the rule that takes every patch ("All").
constexpr int32_t kEveryPatch = 13;

// Full-row selection and the columns, localised and as wide as their
// headers until rows come.
void PrepareRuleList(SDK_DRIVERC& d, HWND list, std::initializer_list<const char*> titles) {
  SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  int column = 0;
  for (const char* title : titles) InsertColumn(list, column++, SDKLocalisedText(title, &d), 0);
  FitColumns(list, column);
}

// The records the rows own, in row order.
template <class Rule>
std::vector<Rule*> RulesOfRows(HWND list) {
  std::vector<Rule*> rules;
  const int32_t rows = SDK_DRIVERC::RuleRowCount(list);
  for (int32_t row = 0; row < rows; ++row)
    if (auto* rule = static_cast<Rule*>(SDK_DRIVERC::RuleOfRow(list, row))) rules.push_back(rule);
  return rules;
}

// The rule slots an index tag selects, in the order of its choices.
std::vector<int32_t> RuleSlots(SDKTagLongC& index) {
  std::vector<int32_t> slots;
  ChoiceSetOwner choices(index.GetChoice());
  const int32_t count = choices ? choices->GetCount() : 0;
  for (int32_t i = 0; i < count; ++i) slots.push_back(choices->GetLong(i));
  return slots;
}

// A page's button: the rule operation with the page as the owner of its
// dialog and question, then the driver's record lists follow the rows.
template <int32_t (SDK_DRIVERC::*operation)(HWND)>
int32_t RuleButton(SDKDriverBaseC* base, HWND button) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  HWND page = GetParent(button);
  const int32_t result = (d->*operation)(page ? page : button);
  d->CollectSortingRules();
  return result;
}

}  // namespace

// --- The driver's lists ------------------------------------------------------------------------

void SDK_DRIVERC::EmptySortingRuleLists() {
  ClearSizeRuleList();
  ClearPatchRuleList();
  // No handler of the driver fills the bar-code list: its rows own nothing.
  if (m_hBarcodeRuleList) SendMessageA(m_hBarcodeRuleList, LVM_DELETEALLITEMS, 0, 0);
  m_bSizeRulesChanged = 0;
  m_bPatchRulesChanged = 0;
}

void SDK_DRIVERC::CollectSortingRules() {
  m_SizeRules = RulesOfRows<SizeRule>(m_hSizeRuleList);
  m_PatchRules = RulesOfRows<PatchRule>(m_hPatchRuleList);
}

int32_t SDK_DRIVERC::OnPropertySheetDestroy() {
  // The sheet's windows still exist: the rows' records are freed before the
  // lists go, and no list of a closed page is kept.
  ClearSizeRuleList();
  ClearPatchRuleList();
  m_hSizeRuleList = nullptr;
  m_hPatchRuleList = nullptr;
  m_hBarcodeRuleList = nullptr;
  return SDKBaseC::OnPropertySheetDestroy();
}

// --- PPG_SORTINGGENERAL ------------------------------------------------------------------------

// A row for every rule index whose operation is set, its lengths in 1/1200
// inch (truncated); the selected index as it was.
VYX_EXPORT int32_t PPG_SORTINGGENERAL_start(SDKDriverBaseC* base, HWND page) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_SORTINGGENERAL_start");
  HWND list = GetDlgItem(page, kSizeRuleList);
  if (!list) return 0;
  PrepareRuleList(*d, list, {"Length", "Destination"});
  d->m_hSizeRuleList = list;
  d->ClearSizeRuleList();
  {
    LongKeeper index(d->m_SortingSizeRulesCount);
    for (int32_t slot : RuleSlots(d->m_SortingSizeRulesCount)) {
      d->m_SortingSizeRulesCount = slot;
      const int32_t operation = d->m_SortingSizeOperation.GetValue();
      if (operation == 0) continue;
      auto* rule = new SizeRule;
      rule->operation = operation;
      rule->length1 = SDK_DRIVERC::SortRuleLength(d->m_SortingSizeLength1.GetValue());
      rule->length2 = SDK_DRIVERC::SortRuleLength(d->m_SortingSizeLength2.GetValue());
      rule->destination = d->m_SortingSizeDestination.GetValue();
      d->AppendSizeRuleRow(rule);
    }
  }
  d->CollectSortingRules();
  FitColumns(list, 2);
  return 0;
}

// The rows' rules go to the rule indexes in row order, the lengths as
// rationals over 1200; every index beyond the rows is cleared (operation
// 0), an empty list clearing them all, so that a rule deleted on the page
// does not come back from its index the next time the page is filled.
VYX_EXPORT int32_t PPG_SORTINGGENERAL_killactive(SDKDriverBaseC* base, HWND page) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_SORTINGGENERAL_killactive");
  HWND list = GetDlgItem(page, kSizeRuleList);
  if (!list) return 0;
  const std::vector<SizeRule*> rules = RulesOfRows<SizeRule>(list);
  LongKeeper index(d->m_SortingSizeRulesCount);
  const std::vector<int32_t> slots = RuleSlots(d->m_SortingSizeRulesCount);
  for (size_t i = 0; i < slots.size(); ++i) {
    d->m_SortingSizeRulesCount = slots[i];
    if (i >= rules.size()) {
      d->m_SortingSizeOperation = 0;
      continue;
    }
    const SizeRule& rule = *rules[i];
    d->m_SortingSizeOperation = rule.operation;
    d->m_SortingSizeLength1 = SDKRatC::Raw(rule.length1, 1200);
    d->m_SortingSizeLength2 = SDKRatC::Raw(rule.length2, 1200);
    d->m_SortingSizeDestination = rule.destination;
  }
  return 0;
}

// The rules stay on the page until the sheet ends.
VYX_EXPORT int32_t PPG_SORTINGGENERAL_exit(SDKDriverBaseC*, HWND) {
  SDKDebugScopeC trace("PPG_SORTINGGENERAL_exit");
  return 0;
}

// --- PPG_SORTINGPATCH --------------------------------------------------------------------------

// A row for every rule slot whose type is set, the rule of every patch kept
// as the last row; the selected slot as it was.
VYX_EXPORT int32_t PPG_SORTINGPATCH_start(SDKDriverBaseC* base, HWND page) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_SORTINGPATCH_start");
  HWND list = GetDlgItem(page, kPatchRuleList);
  if (!list) return 0;
  PrepareRuleList(*d, list, {"Patch", "Delete", "Destination", "Sheets After The Patch To Sort"});
  d->m_hPatchRuleList = list;
  d->ClearPatchRuleList();
  {
    LongKeeper index(d->m_SortingPatchRulesIndex);
    for (int32_t slot : RuleSlots(d->m_SortingPatchRulesIndex)) {
      d->m_SortingPatchRulesIndex = slot;
      const int32_t type = d->m_SortingPatchType.GetValue();
      if (type == 0) continue;
      auto* rule = new PatchRule;
      rule->type = type;
      rule->deleteImage = d->m_SortingDeletePatchImage.GetValue();
      rule->destination = d->m_SortingPatchDestination.GetValue();
      rule->sheetsMode = d->m_SortingPatchSheets.GetValue();
      rule->sheetsNumber = d->m_SortingPatchSheetsNumber.GetValue();
      rule->sheetsDestination = d->m_SortingPatchSheetsDestination.GetValue();
      // Another rule goes before the rule of every patch.
      int32_t at = SDK_DRIVERC::RuleRowCount(list);
      if (type != kEveryPatch) {
        const std::vector<PatchRule*> rows = RulesOfRows<PatchRule>(list);
        for (size_t row = 0; row < rows.size(); ++row)
          if (rows[row]->type == kEveryPatch) {
            at = static_cast<int32_t>(row);
            break;
          }
      }
      d->InsertPatchRuleRow(at, rule);
    }
  }
  d->CollectSortingRules();
  FitColumns(list, 4);
  return 0;
}

// The rows' rules go to the rule slots in row order, the rule of every
// patch after the others; the slots beyond them are cleared (type 0).
VYX_EXPORT int32_t PPG_SORTINGPATCH_killactive(SDKDriverBaseC* base, HWND page) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_SORTINGPATCH_killactive");
  HWND list = GetDlgItem(page, kPatchRuleList);
  if (!list) return 0;
  std::vector<PatchRule*> rules, last;
  for (PatchRule* rule : RulesOfRows<PatchRule>(list)) (rule->type == kEveryPatch ? last : rules).push_back(rule);
  rules.insert(rules.end(), last.begin(), last.end());
  LongKeeper index(d->m_SortingPatchRulesIndex);
  const std::vector<int32_t> slots = RuleSlots(d->m_SortingPatchRulesIndex);
  for (size_t j = 0; j < slots.size(); ++j) {
    d->m_SortingPatchRulesIndex = slots[j];
    if (j >= rules.size()) {
      d->m_SortingPatchType = 0;
      continue;
    }
    const PatchRule& rule = *rules[j];
    d->m_SortingPatchType = rule.type;
    d->m_SortingDeletePatchImage = rule.deleteImage;
    d->m_SortingPatchDestination = rule.destination;
    d->m_SortingPatchSheets = rule.sheetsMode;
    d->m_SortingPatchSheetsNumber = rule.sheetsNumber;
    d->m_SortingPatchSheetsDestination = rule.sheetsDestination;
  }
  return 0;
}

// --- The buttons ----------------------------------------------------------------------------------

DRVCORE_SHARED_CALLBACK(AddGeneralRulesFunc, RuleButton<&SDK_DRIVERC::AddSizeRule>)
DRVCORE_SHARED_CALLBACK(EditGeneralRulesFunc, RuleButton<&SDK_DRIVERC::EditSizeRule>)
DRVCORE_SHARED_CALLBACK(DeleteGeneralRulesFunc, RuleButton<&SDK_DRIVERC::DeleteSizeRule>)
DRVCORE_SHARED_CALLBACK(AddPatchRulesFunc, RuleButton<&SDK_DRIVERC::AddPatchRule>)
DRVCORE_SHARED_CALLBACK(EditPatchRulesFunc, RuleButton<&SDK_DRIVERC::EditPatchRule>)
DRVCORE_SHARED_CALLBACK(DeletePatchRulesFunc, RuleButton<&SDK_DRIVERC::DeletePatchRule>)
