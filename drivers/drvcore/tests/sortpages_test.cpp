// The sorting rule pages of the sorting sheet: pages made from the module's
// templates (the kit's control classes stand in as plain boxes), their rule
// lists, and the Default button that empties them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drvcore/sortrules.h"
#include "jobfixture.h"
#include "templatepage.h"
#include "win32/ui/commctrl.h"

namespace {

class SortPagesTest : public ModuleJobTest {
 protected:
  static int Rows(HWND list) { return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }
  static void AddRow(HWND list, const char* text, LPARAM data) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = Rows(list);
    item.pszText = const_cast<char*>(text);
    item.lParam = data;
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }
};

// The Default button empties the three rule lists and forgets their rules
// (the leak checker sees that every size rule the rows owned was freed).
TEST_F(SortPagesTest, TheDefaultButtonEmptiesTheThreeRuleLists) {
  SDK_DRIVERC& d = Simulated();
  TemplatePage general("PPG_SORTINGGENERAL"), patch("PPG_SORTINGPATCH"), barcode("PPG_SORTINGBARCODE");
  ASSERT_NE(general.Page(), nullptr);
  ASSERT_NE(patch.Page(), nullptr);
  ASSERT_NE(barcode.Page(), nullptr);
  d.m_hSizeRuleList = GetDlgItem(general.Page(), 1528);
  d.m_hPatchRuleList = GetDlgItem(patch.Page(), 1529);
  d.m_hBarcodeRuleList = GetDlgItem(barcode.Page(), 1530);
  for (int32_t operation : {1, 3}) {
    auto* rule = new SizeRule;
    rule->operation = operation;
    AddRow(d.m_hSizeRuleList, "rule", reinterpret_cast<LPARAM>(rule));
    d.m_SizeRules.push_back(rule);
    d.UsedSizeOperations.insert(operation);
  }
  AddRow(d.m_hBarcodeRuleList, "CODE_128", 0);
  d.m_bSizeRulesChanged = 1;
  d.m_bPatchRulesChanged = 1;
  d.UsedPatchTypes.insert(13);

  EXPECT_EQ(d.ResetToDefaults(general.Page(), "PPG_SORTINGGENERAL"), 0);
  EXPECT_EQ(Rows(d.m_hSizeRuleList), 0);
  EXPECT_EQ(Rows(d.m_hPatchRuleList), 0);
  EXPECT_EQ(Rows(d.m_hBarcodeRuleList), 0);
  EXPECT_TRUE(d.m_SizeRules.empty());
  EXPECT_TRUE(d.m_PatchRules.empty());
  EXPECT_EQ(d.m_bSizeRulesChanged, 0);
  EXPECT_EQ(d.m_bPatchRulesChanged, 0);
  EXPECT_TRUE(d.UsedSizeOperations.empty());
  EXPECT_TRUE(d.UsedPatchTypes.empty());
  d.m_hSizeRuleList = d.m_hPatchRuleList = d.m_hBarcodeRuleList = nullptr;
}

}  // namespace
