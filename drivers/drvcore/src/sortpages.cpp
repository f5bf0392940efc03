// The sorting rule pages: the rows of the general page's size rules and the
// patch page's patch rules, each row owning its rule record (its item data,
// drvcore/sortrules.h), and the Default button's emptying of the lists.
#include <vector>

#include "drvcore/driver.h"
#include "drvcore/sortrules.h"
#include "listview.h"

namespace {

// Every row of a list deleted, its record freed first by free.
template <class Free>
void EmptyList(HWND list, Free free) {
  if (!list) return;
  const int rows = RowCount(list);
  for (int row = 0; row < rows; ++row) free(RowData(list, row));
  SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
}

}  // namespace

void SDK_DRIVERC::EmptySortingRuleLists() {
  EmptyList(m_hSizeRuleList, [](LPARAM data) { delete reinterpret_cast<SizeRule*>(data); });
  // The patch page's rows hold no records of this driver's making yet; the
  // bar-code page's never do.
  EmptyList(m_hPatchRuleList, [](LPARAM) {});
  EmptyList(m_hBarcodeRuleList, [](LPARAM) {});
  m_SizeRules.clear();
  m_PatchRules.clear();
  m_bSizeRulesChanged = 0;
  m_bPatchRulesChanged = 0;
  UsedSizeOperations.clear();
  UsedPatchTypes.clear();
}
