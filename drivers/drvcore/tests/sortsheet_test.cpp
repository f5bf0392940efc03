// The sorting pages in a sheet of the started module, as a user drives
// them: the kit's controls on the pages call the module's exported buttons,
// the rule dialogs come from the module's templates, leaving a page and the
// OK button run its callbacks, and the end of the sheet frees the rules the
// rows owned (the leak checker would see one that was not). The pages are
// saved as pictures in pictures/drvcore.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modulesheet.h"
#include "listrows.h"

namespace {

class SortSheetTest : public ModuleSheetTest {
 protected:
  void SetUp() override {
    OwnRootTest::SetUp();
    OpenModule("T6310");
    if (HasFatalFailure()) return;
    for (SDKCapBitC cap : {SDKCap::kPaperDestinationLowerTray, SDKCap::kPaperDestinationUpperTray,
                           SDKCap::kPaperDestinationRearExit, SDKCap::kSortSize, SDKCap::kSortPatch})
      d_->SetCapability(cap, true);
    d_->m_SortingSizeOn = 1;
    d_->m_SortingPatchOn = 1;
  }
  void StoreSize(int32_t index, int32_t operation, SDKRatC length1, int32_t destination) {
    d_->m_SortingSizeRulesCount = index;
    d_->m_SortingSizeOperation = operation;
    d_->m_SortingSizeLength1.SetRationalAllElements(length1.num, length1.den);
    d_->m_SortingSizeDestination = destination;
    ASSERT_EQ(d_->m_SortingSizeOperation.GetValue(), operation);
  }
  void StorePatchType(int32_t slot, int32_t type, int32_t destination) {
    d_->m_SortingPatchRulesIndex = slot;
    d_->m_SortingPatchType = type;
    d_->m_SortingPatchDestination = destination;
    ASSERT_EQ(d_->m_SortingPatchType.GetValue(), type);
  }
  // A click on the button of a push control of the current page.
  void Press(int id) {
    ui_.run([id] {
      HWND control = GetDlgItem(Page(), id);
      ASSERT_NE(control, nullptr);
      ASSERT_TRUE(IsWindowEnabled(control)) << id;
      HWND button = GetWindow(control, GW_CHILD);
      SendMessageA(button ? button : control, BM_CLICK, 0, 0);
    });
  }
};

// A rule deleted and one added on the general page reach the rule indexes
// when the page is left, the index beyond the rows cleared; the patch page
// shows its slots; OK ends the sheet and its rows' rules are freed.
TEST_F(SortSheetTest, TheRulesAUserEditsReachTheTags) {
  StoreSize(0, 1, SDKRatC(17, 2), 1);
  StoreSize(1, 3, SDKRatC(11, 1), 0);
  for (int32_t slot = 0; slot < 8; ++slot) StorePatchType(slot, 0, 0);
  StorePatchType(0, 13, 1);
  StorePatchType(3, 2, 2);

  std::vector<std::string> shown, afterDelete, afterAdd, patches;
  ui_.run([&] {
    shown = ListColumn(GetDlgItem(Page(), 1528));
    Picture("PPG_SORTINGGENERAL_sheet.png");
  });
  // The less-than rule is clicked and deleted.
  ui_.clickItem(Target::item(1528), 0);
  Press(1525);
  win32::ui::queueScript(ui_, "answer Yes\n");
  ui_.run([&] { afterDelete = ListColumn(GetDlgItem(Page(), 1528)); });
  // A new one: less than 9 inches to the upper tray.
  Press(1523);
  ui_.run([&] {
    d_->m_SortingSizeOperationUI = 1;
    d_->m_SortingSizeDestinationUI = 1;
    d_->m_SortingSizeLength1UI = 10800;
  });
  win32::ui::queueScript(ui_, "click #1 in \"Size Sorter Settings\"\n");
  ui_.run([&] {
    afterAdd = ListColumn(GetDlgItem(Page(), 1528));
    Picture("PPG_SORTINGGENERAL_sheet_edited.png");
  });
  ui_.selectTab(Target::active(), 1);
  ui_.run([&] {
    patches = ListColumn(GetDlgItem(Page(), 1529));
    Picture("PPG_SORTINGPATCH_sheet.png");
  });
  // Back to the general page (OK remembers the page for the module's next
  // sheet), then OK.
  ui_.selectTab(Target::active(), 0);
  ui_.pressSheetButton(Target::active(), PSBTN_OK);
  EXPECT_EQ(d_->DoPropertySheet(owner_, "Sorting", "PPG_SORTINGGENERAL|PPG_SORTINGPATCH", 0, false, nullptr), 0);
  EXPECT_EQ(ui_.pending(), 0u);
  EXPECT_EQ(ui_.firstStall(), "");

  EXPECT_EQ(shown, (std::vector<std::string>{"Less than - 8.50 in.", "Greater than - 11.00 in."}));
  EXPECT_EQ(afterDelete, (std::vector<std::string>{"Greater than - 11.00 in."}));
  EXPECT_EQ(afterAdd, (std::vector<std::string>{"Greater than - 11.00 in.", "Less than - 9.00 in."}));
  EXPECT_EQ(patches, (std::vector<std::string>{"1", "All"}));
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u) << win32::messageBoxTranscriptText();
  EXPECT_EQ(boxes[0].caption, "Delete Rule");

  d_->m_SortingSizeRulesCount = 0;
  EXPECT_EQ(d_->m_SortingSizeOperation.GetValue(), 3);
  EXPECT_EQ(d_->m_SortingSizeLength1.GetValue().AsDouble(), 11.0);
  d_->m_SortingSizeRulesCount = 1;
  EXPECT_EQ(d_->m_SortingSizeOperation.GetValue(), 1);
  EXPECT_EQ(d_->m_SortingSizeLength1.GetValue().AsDouble(), 9.0);
  EXPECT_EQ(d_->m_SortingSizeDestination.GetValue(), 1);
  // The patch rules in row order, the rule of every patch last.
  std::vector<int32_t> types;
  for (int32_t slot = 0; slot < 8; ++slot) {
    d_->m_SortingPatchRulesIndex = slot;
    types.push_back(d_->m_SortingPatchType.GetValue());
  }
  EXPECT_EQ(types, (std::vector<int32_t>{2, 13, 0, 0, 0, 0, 0, 0}));
  // The sheet is gone and so are the rows' rules.
  EXPECT_EQ(d_->m_hSizeRuleList, nullptr);
  EXPECT_EQ(d_->m_hPatchRuleList, nullptr);
  EXPECT_TRUE(d_->m_SizeRules.empty());
  EXPECT_TRUE(d_->m_PatchRules.empty());
}

}  // namespace
