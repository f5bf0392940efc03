// The editing of the sorting rules behind the buttons of the general
// (size rules) and the patch sorting pages: each rule lives as the item data
// of one row of the page's list view and belongs to it; a rule is edited in
// the modal dialog DLG_SIZE or DLG_PATCH through the dialogs' copies of its
// fields (the UI tags), and each size operation and each patch type is kept
// to one rule by the used sets, which the dialogs' choices leave out.
#include <cstdint>
#include <string>

#include "drvcore/driver.h"
#include "drvcore/sortrules.h"
#include "listview.h"
#include "sdklib/stdtags.h"
#include "sdkxml/cch.h"
#include "win32/msgbox.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/user.h"

namespace {

// The rule dialogs answer -4526 when cancelled rather than 0.
constexpr uint32_t kRuleDialogFlags = 4;

// A row's columns hold at most 127 characters; a longer text leaves its
// column empty.
void SetColumnText(HWND list, int32_t row, int32_t column, const std::string& text) {
  char buffer[128];
  if (cch::strcpy(buffer, sizeof buffer, text.c_str()) < 0) buffer[0] = '\0';
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = buffer;
  SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// A new row at index with an empty text and its rule as item data; the row
// owns the rule from then on. Answers the row's index, or -1 (the rule then
// deleted) when the list took no row.
template <class Rule>
int32_t InsertRuleRow(HWND list, int32_t index, Rule* rule) {
  char empty[1] = "";
  LVITEMA item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = index;
  item.pszText = empty;
  item.cchTextMax = 32;
  item.lParam = reinterpret_cast<LPARAM>(rule);
  const int32_t row = list ? static_cast<int32_t>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)))
                           : -1;
  if (row < 0) delete rule;
  return row;
}

// Deletes the row's rule, then the row.
template <class Rule>
void DeleteRuleRow(HWND list, int32_t row) {
  delete static_cast<Rule*>(SDK_DRIVERC::RuleOfRow(list, row));
  SendMessageA(list, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
}

// The length tags of the size dialog take a rule's own lengths as they are:
// their entry rules (whole inches, the clamps against the other rule and the
// other length) are for what the user types and for the lengths the dialog
// leaves. Through them, a second length left by an earlier dialog would
// lower the first length of a between rule being copied in.
void CopyIntoDialog(SDKTagLongC& tag, int32_t value) {
  const int32_t length = tag.GetLength();
  for (int32_t element = 0; element < (length > 0 ? length : 1); ++element) tag.SDKTagLongC::SetLong(element, value);
}

// A row's texts from its rule, the columns fitted to them, and the rule's
// operation or type used.
void ShowSizeRuleRow(SDK_DRIVERC& d, HWND list, int32_t row, const SizeRule& rule) {
  SetColumnText(list, row, 0, rule.GetConditionText(&d));
  SetColumnText(list, row, 1, rule.GetDestinationText(&d));
  FitColumns(list, 2);
  d.UsedSizeOperations.insert(rule.operation);
}

void ShowPatchRuleRow(SDK_DRIVERC& d, HWND list, int32_t row, const PatchRule& rule) {
  const std::string texts[] = {rule.GetPatchText(), rule.GetDeleteText(), rule.GetDestinationText(),
                               rule.GetModeText()};
  for (int32_t column = 0; column < 4; ++column)
    SetColumnText(list, row, column, SDKLocalisedText(texts[column].c_str(), &d));
  d.UsedPatchTypes.insert(rule.type);
  FitColumns(list, 4);
}

}  // namespace

void* SDK_DRIVERC::RuleOfRow(HWND list, int32_t row) {
  if (!list || row < 0) return nullptr;
  LVITEMA item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
  return reinterpret_cast<void*>(item.lParam);
}

void SDK_DRIVERC::ClearRuleSelection(HWND list) {
  const int32_t row = SelectedRuleRow(list);
  if (row < 0) return;
  LVITEMA state{};
  state.stateMask = LVIS_SELECTED;
  state.state = 0;
  SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
}

bool SDK_DRIVERC::AskDeleteRule(HWND page) {
  const std::string text = SDKLocalisedText("Are you sure you want to delete the selected rule?", this);
  const std::string caption = SDKLocalisedText("Delete Rule", this);
  return MessageBoxA(page, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void SDK_DRIVERC::ClearSizeRuleList() {
  for (int32_t row = RuleRowCount(m_hSizeRuleList) - 1; row >= 0; --row) DeleteRuleRow<SizeRule>(m_hSizeRuleList, row);
  UsedSizeOperations.clear();
  m_SizeRules.clear();
}

void SDK_DRIVERC::ClearPatchRuleList() {
  for (int32_t row = RuleRowCount(m_hPatchRuleList) - 1; row >= 0; --row)
    DeleteRuleRow<PatchRule>(m_hPatchRuleList, row);
  UsedPatchTypes.clear();
  m_PatchRules.clear();
}

int32_t SDK_DRIVERC::AppendSizeRuleRow(SizeRule* rule) {
  const int32_t row = InsertRuleRow(m_hSizeRuleList, RuleRowCount(m_hSizeRuleList), rule);
  if (row >= 0) ShowSizeRuleRow(*this, m_hSizeRuleList, row, *rule);
  return row;
}

int32_t SDK_DRIVERC::InsertPatchRuleRow(int32_t index, PatchRule* rule) {
  const int32_t row = InsertRuleRow(m_hPatchRuleList, index, rule);
  if (row >= 0) ShowPatchRuleRow(*this, m_hPatchRuleList, row, *rule);
  return row;
}

// --- Size rules ----------------------------------------------------------------------------------

void SDK_DRIVERC::UpdateSizeRuleRow(int32_t index) {
  auto* rule = static_cast<SizeRule*>(RuleOfRow(m_hSizeRuleList, index));
  if (!rule) return;
  rule->operation = m_SortingSizeOperationUI.GetValue();
  rule->length1 = m_SortingSizeLength1UI.GetValue();
  rule->length2 = m_SortingSizeLength2UI.GetValue();
  rule->destination = m_SortingSizeDestinationUI.GetValue();
  ShowSizeRuleRow(*this, m_hSizeRuleList, index, *rule);
}

// The lengths the dialog leaves, kept clear of the other rule: the first,
// then the second against it.
void SDK_DRIVERC::ClampSizeLengths() {
  m_SortingSizeLength1UI = ClampSizeLength1(m_SortingSizeLength1UI.GetValue());
  m_SortingSizeLength2UI = ClampSizeLength2(m_SortingSizeLength2UI.GetValue());
}

int32_t SDK_DRIVERC::AddSizeRule(HWND page) {
  ClearRuleSelection(m_hSizeRuleList);
  if (DoModalDialog(page, "DLG_SIZE", kRuleDialogFlags) != 0) return 0;
  const int32_t row = InsertRuleRow(m_hSizeRuleList, RuleRowCount(m_hSizeRuleList), new SizeRule);
  if (row < 0) return 0;
  ClampSizeLengths();
  UpdateSizeRuleRow(row);
  return 0;
}

int32_t SDK_DRIVERC::EditSizeRule(HWND page) {
  const int32_t row = SelectedRuleRow(m_hSizeRuleList);
  const auto* rule = static_cast<const SizeRule*>(RuleOfRow(m_hSizeRuleList, row));
  if (!rule) return 0;
  m_SortingSizeOperationUI = rule->operation;
  m_SortingSizeDestinationUI = rule->destination;
  CopyIntoDialog(m_SortingSizeLength1UI, rule->length1);
  CopyIntoDialog(m_SortingSizeLength2UI, rule->length2);
  // The dialog offers the rule's own operation again.
  UsedSizeOperations.erase(rule->operation);
  if (DoModalDialog(page, "DLG_SIZE", kRuleDialogFlags) != 0) {
    UsedSizeOperations.insert(rule->operation);
    return 0;
  }
  ClampSizeLengths();
  UpdateSizeRuleRow(row);
  return 0;
}

int32_t SDK_DRIVERC::DeleteSizeRule(HWND page) {
  const int32_t row = SelectedRuleRow(m_hSizeRuleList);
  if (row < 0 || !AskDeleteRule(page)) return 0;
  if (const auto* rule = static_cast<const SizeRule*>(RuleOfRow(m_hSizeRuleList, row)))
    UsedSizeOperations.erase(rule->operation);
  DeleteRuleRow<SizeRule>(m_hSizeRuleList, row);
  return 0;
}

// --- Patch rules ---------------------------------------------------------------------------------

void SDK_DRIVERC::UpdatePatchRuleRow(int32_t index) {
  auto* rule = static_cast<PatchRule*>(RuleOfRow(m_hPatchRuleList, index));
  if (!rule) return;
  rule->type = m_SortingPatchTypeUI.GetValue();
  rule->deleteImage = m_SortingDeletePatchImageUI.GetValue();
  rule->destination = m_SortingPatchDestinationUI.GetValue();
  rule->sheetsMode = m_SortingPatchSheetsUI.GetValue();
  rule->sheetsNumber = m_SortingPatchSheetsNumberUI.GetValue();
  rule->sheetsDestination = m_SortingPatchSheetsDestinationUI.GetValue();
  ShowPatchRuleRow(*this, m_hPatchRuleList, index, *rule);
  LVITEMA state{};
  state.stateMask = LVIS_SELECTED;
  state.state = LVIS_SELECTED;
  SendMessageA(m_hPatchRuleList, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&state));
}

int32_t SDK_DRIVERC::AddPatchRule(HWND page) {
  ClearRuleSelection(m_hPatchRuleList);
  if (DoModalDialog(page, "DLG_PATCH", kRuleDialogFlags) != 0) return 0;
  // The new rule goes before the rule of every patch, which stays last: the
  // first row whose text is "All" (any letter case), else the end. A
  // translated "All" is not found, and the new rule then goes to the end.
  LVFINDINFOA find{};
  find.flags = LVFI_STRING;
  find.psz = "All";
  int32_t index = static_cast<int32_t>(SendMessageA(m_hPatchRuleList, LVM_FINDITEMA, static_cast<WPARAM>(-1),
                                                    reinterpret_cast<LPARAM>(&find)));
  if (index < 0) index = RuleRowCount(m_hPatchRuleList);
  const int32_t row = InsertRuleRow(m_hPatchRuleList, index, new PatchRule);
  if (row >= 0) UpdatePatchRuleRow(row);
  return 0;
}

int32_t SDK_DRIVERC::EditPatchRule(HWND page) {
  const int32_t row = SelectedRuleRow(m_hPatchRuleList);
  const auto* rule = static_cast<const PatchRule*>(RuleOfRow(m_hPatchRuleList, row));
  if (!rule) return 0;
  m_SortingPatchTypeUI = rule->type;
  m_SortingDeletePatchImageUI = rule->deleteImage;
  m_SortingPatchDestinationUI = rule->destination;
  m_SortingPatchSheetsUI = rule->sheetsMode;
  m_SortingPatchSheetsNumberUI = rule->sheetsNumber;
  m_SortingPatchSheetsDestinationUI = rule->sheetsDestination;
  // The dialog offers the rule's own type again.
  UsedPatchTypes.erase(rule->type);
  if (DoModalDialog(page, "DLG_PATCH", kRuleDialogFlags) != 0) {
    UsedPatchTypes.insert(rule->type);
    return 0;
  }
  if (m_SortingPatchTypeUI.GetValue() != 13) {
    UpdatePatchRuleRow(row);
    return 0;
  }
  // The rule of every patch moves to the end of the list.
  DeleteRuleRow<PatchRule>(m_hPatchRuleList, row);
  const int32_t last = InsertRuleRow(m_hPatchRuleList, RuleRowCount(m_hPatchRuleList), new PatchRule);
  if (last >= 0) UpdatePatchRuleRow(last);
  return 0;
}

int32_t SDK_DRIVERC::DeletePatchRule(HWND page) {
  const int32_t row = SelectedRuleRow(m_hPatchRuleList);
  if (row < 0 || !AskDeleteRule(page)) return 0;
  if (const auto* rule = static_cast<const PatchRule*>(RuleOfRow(m_hPatchRuleList, row)))
    UsedPatchTypes.erase(rule->type);
  DeleteRuleRow<PatchRule>(m_hPatchRuleList, row);
  return 0;
}

// win32/ui/user.h names GetMessage as a macro; the files compiled after this
// one in a batch call their own members of that name.
#undef GetMessage
