// The sorting rule pages of the sorting sheet as a user meets them: the
// pages made from the module's templates (the kit's control classes stand in
// as plain boxes), filled from the rule tags by their start callbacks,
// driven by the window system's test driver (rows selected, the rule dialogs
// of the module answered, the delete question answered), written back when
// the page is left, and emptied by the Default button and by the end of the
// sheet. Each filled page is saved as a picture in the build folder.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "drvcore/sortrules.h"
#include "jobfixture.h"
#include "listrows.h"
#include "patchruletags.h"
#include "templatepage.h"
#include "win32/msgbox.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/driver.h"

namespace {

using win32::ui::Target;

using PatchTags = PatchRuleTags;

// The two sorting pages of a sheet, ended as the sheet ends: the driver
// hears of it while the pages still exist.
class SortingSheet {
 public:
  explicit SortingSheet(SDK_DRIVERC& d) : m_d(d) {
    EXPECT_NE(general.Page(), nullptr);
    EXPECT_NE(patch.Page(), nullptr);
  }
  ~SortingSheet() { m_d.OnPropertySheetDestroy(); }
  SortingSheet(const SortingSheet&) = delete;
  SortingSheet& operator=(const SortingSheet&) = delete;

  HWND SizeList() const { return GetDlgItem(general.Page(), 1528); }
  HWND PatchList() const { return GetDlgItem(patch.Page(), 1529); }
  void Start() {
    EXPECT_EQ(PPG_SORTINGGENERAL_start(&m_d, general.Page()), 0);
    EXPECT_EQ(PPG_SORTINGPATCH_start(&m_d, patch.Page()), 0);
  }
  void Leave() {
    EXPECT_EQ(PPG_SORTINGGENERAL_killactive(&m_d, general.Page()), 0);
    EXPECT_EQ(PPG_SORTINGPATCH_killactive(&m_d, patch.Page()), 0);
  }

  TemplatePage general{"PPG_SORTINGGENERAL"};
  TemplatePage patch{"PPG_SORTINGPATCH"};

 private:
  SDK_DRIVERC& m_d;
};

class SortPagesTest : public ModuleJobTest {
 protected:
  void SetUp() override {
    ModuleJobTest::SetUp();
    win32::resetMessageBoxes();
  }
  void TearDown() override {
    win32::resetMessageBoxes();
    ModuleJobTest::TearDown();
  }
  // The driver on the simulated device with every destination and both
  // rule families on.
  SDK_DRIVERC& Sorter() {
    SDK_DRIVERC& d = Simulated();
    for (SDKCapBitC cap : {SDKCap::kPaperDestinationLowerTray, SDKCap::kPaperDestinationUpperTray,
                           SDKCap::kPaperDestinationRearExit, SDKCap::kSortSize, SDKCap::kSortPatch})
      d.SetCapability(cap, true);
    d.m_SortingSizeOn = 1;
    d.m_SortingPatchOn = 1;
    return d;
  }

  static void StoreSize(SDK_DRIVERC& d, int32_t index, int32_t operation, SDKRatC length1, SDKRatC length2,
                        int32_t destination) {
    d.m_SortingSizeRulesCount = index;
    ASSERT_EQ(d.m_SortingSizeRulesCount.GetValue(), index);
    d.m_SortingSizeOperation = operation;
    d.m_SortingSizeLength1.SetRationalAllElements(length1.num, length1.den);
    d.m_SortingSizeLength2.SetRationalAllElements(length2.num, length2.den);
    d.m_SortingSizeDestination = destination;
    ASSERT_EQ(d.m_SortingSizeOperation.GetValue(), operation);
  }
  static int32_t SizeOperationAt(SDK_DRIVERC& d, int32_t index) {
    d.m_SortingSizeRulesCount = index;
    return d.m_SortingSizeOperation.GetValue();
  }
  static PatchTags PatchAt(SDK_DRIVERC& d, int32_t slot) {
    d.m_SortingPatchRulesIndex = slot;
    return {d.m_SortingPatchType.GetValue(),         d.m_SortingDeletePatchImage.GetValue(),
            d.m_SortingPatchDestination.GetValue(),  d.m_SortingPatchSheets.GetValue(),
            d.m_SortingPatchSheetsNumber.GetValue(), d.m_SortingPatchSheetsDestination.GetValue()};
  }
  static std::vector<int32_t> PatchTypes(SDK_DRIVERC& d) {
    std::vector<int32_t> types;
    for (int32_t slot = 0; slot < 8; ++slot) types.push_back(PatchAt(d, slot).type);
    return types;
  }

  static std::vector<std::string> Headers(HWND list) {
    std::vector<std::string> titles;
    for (int column = 0;; ++column) {
      char text[128] = {};
      LVCOLUMNA c{};
      c.mask = LVCF_TEXT;
      c.pszText = text;
      c.cchTextMax = sizeof text;
      if (!SendMessageA(list, LVM_GETCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c))) break;
      titles.push_back(text);
    }
    return titles;
  }
  template <class Rule>
  static const Rule* RuleAt(HWND list, int row) {
    return static_cast<const Rule*>(SDK_DRIVERC::RuleOfRow(list, row));
  }
  template <class Rule>
  static std::vector<const Rule*> RowRules(HWND list) {
    std::vector<const Rule*> rules;
    for (int row = 0; row < ListRows(list); ++row) rules.push_back(RuleAt<Rule>(list, row));
    return rules;
  }

  // Plays what the user does, queued by `queue` (window-system actions and
  // script lines), in a message loop of the test's own that ends once the
  // last action has run.
  void Play(const std::function<void()>& queue) {
    queue();
    ui_.run([] { PostQuitMessage(0); });
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    EXPECT_EQ(ui_.pending(), 0u);
    EXPECT_EQ(ui_.firstStall(), "");
    ui_.clearActions();
  }
  void Script(const std::string& lines) { win32::ui::queueScript(ui_, lines); }
  // The row selected alone, as a click on it selects it, queued as an
  // action (the page's host window is not always on top in a process that
  // ran other tests, so a click at the row's place may miss it).
  void SelectRow(HWND list, int row) {
    ui_.run([list, row] {
      LVITEMA state{};
      state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
      state.state = 0;
      SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
      state.state = LVIS_SELECTED | LVIS_FOCUSED;
      SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    });
  }

  win32::ui::Driver ui_;
};

// --- The general page ------------------------------------------------------------------------------

// The size rules of the tags become rows (lengths in 1/1200 inch, truncated)
// and go back to the tags in row order when the page is left, as
// rationals over 1200.
TEST_F(SortPagesTest, SizeRulesGoFromTheTagsToTheRowsAndBack) {
  SDK_DRIVERC& d = Sorter();
  struct Rule {
    int32_t operation;
    SDKRatC length1, length2;
    int32_t destination;
  };
  // A row's record: operation, lengths in 1/1200 inch, destination.
  struct Held {
    int32_t operation, length1, length2, destination;
  };
  struct Case {
    const char* what;
    std::vector<Rule> slots;  // the rule tags at index 0 and 1
    std::vector<std::vector<std::string>> rows;
    std::vector<Held> rules;  // the rows' records
  } const cases[] = {
      {"8.5 inches to the upper tray, more than 11 to the lower",
       {{1, SDKRatC(17, 2), SDKRatC(3, 1), 1}, {3, SDKRatC(11, 1), SDKRatC(12, 1), 0}},
       {{"Less than - 8.50 in.", "Upper Tray"}, {"Greater than - 11.00 in.", "Lower Tray"}},
       {{1, 10200, 3600, 1}, {3, 13200, 14400, 0}}},
      {"a length between pixels is truncated; only index 1 used",
       {{0, SDKRatC(3, 1), SDKRatC(3, 1), 0}, {2, SDKRatC(5001, 1000), SDKRatC(23, 4), 2}},
       {{"Between - 5.00  in and  5.75 in.", "Rear Exit"}},
       {{2, 6001, 6900, 2}}},
      {"no rule", {{0, SDKRatC(17, 2), SDKRatC(3, 1), 1}, {0, SDKRatC(3, 1), SDKRatC(3, 1), 0}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t i = 0; i < c.slots.size(); ++i)
      StoreSize(d, static_cast<int32_t>(i), c.slots[i].operation, c.slots[i].length1, c.slots[i].length2,
                c.slots[i].destination);
    d.m_SortingSizeRulesCount = 1;
    SortingSheet sheet(d);
    sheet.Start();
    HWND list = sheet.SizeList();
    EXPECT_EQ(d.m_hSizeRuleList, list);
    EXPECT_EQ(d.m_SortingSizeRulesCount.GetValue(), 1) << "the index as it was";
    EXPECT_EQ(Headers(list), (std::vector<std::string>{"Length", "Destination"}));
    EXPECT_TRUE(SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT);
    ASSERT_EQ(ListRows(list), static_cast<int>(c.rows.size()));
    for (size_t row = 0; row < c.rows.size(); ++row) {
      EXPECT_EQ(ListCell(list, static_cast<int>(row), 0), c.rows[row][0]);
      EXPECT_EQ(ListCell(list, static_cast<int>(row), 1), c.rows[row][1]);
      const SizeRule* rule = RuleAt<SizeRule>(list, static_cast<int>(row));
      ASSERT_NE(rule, nullptr);
      EXPECT_EQ(rule->operation, c.rules[row].operation);
      EXPECT_EQ(rule->length1, c.rules[row].length1);
      EXPECT_EQ(rule->length2, c.rules[row].length2);
      EXPECT_EQ(rule->destination, c.rules[row].destination);
    }
    // The driver's list holds the rows' records; their operations are used.
    EXPECT_EQ(std::vector<const SizeRule*>(d.m_SizeRules.begin(), d.m_SizeRules.end()), RowRules<SizeRule>(list));
    std::set<int32_t> used;
    for (const Held& rule : c.rules) used.insert(rule.operation);
    EXPECT_EQ(d.UsedSizeOperations, used);
    // The columns fit the longest text.
    if (!c.rows.empty()) {
      EXPECT_GT(SendMessageA(list, LVM_GETCOLUMNWIDTH, 0, 0), 80);
    }

    // Away from the tags while the page is open, then back from the rows.
    StoreSize(d, 0, 3, SDKRatC(3, 1), SDKRatC(3, 1), 0);
    StoreSize(d, 1, 1, SDKRatC(3, 1), SDKRatC(3, 1), 0);
    d.m_SortingSizeRulesCount = 1;
    sheet.Leave();
    EXPECT_EQ(d.m_SortingSizeRulesCount.GetValue(), 1) << "the index as it was";
    for (int32_t index = 0; index < 2; ++index) {
      SCOPED_TRACE(index);
      d.m_SortingSizeRulesCount = index;
      if (index >= static_cast<int32_t>(c.rules.size())) {
        EXPECT_EQ(d.m_SortingSizeOperation.GetValue(), 0) << "an index beyond the rows is cleared";
        continue;
      }
      const Held& rule = c.rules[index];
      EXPECT_EQ(d.m_SortingSizeOperation.GetValue(), rule.operation);
      EXPECT_TRUE(d.m_SortingSizeLength1.GetValue().Same(SDKRatC(rule.length1, 1200)))
          << RatText(d.m_SortingSizeLength1.GetValue());
      EXPECT_TRUE(d.m_SortingSizeLength2.GetValue().Same(SDKRatC(rule.length2, 1200)))
          << RatText(d.m_SortingSizeLength2.GetValue());
      EXPECT_EQ(d.m_SortingSizeDestination.GetValue(), rule.destination);
    }
    if (c.rows.size() == 2) {
      d.m_SortingSizeRulesCount = 0;
      EXPECT_EQ(RatText(d.m_SortingSizeLength1.GetValue()), "10200/1200") << "8.5 inches, over 1200";
      sheet.general.Picture("rules");
    }
  }
}

// A size rule deleted on the page stays deleted: its index is cleared when
// the page is left, also when no rule is left at all, and the next sheet
// shows the rows that remained.
TEST_F(SortPagesTest, ADeletedSizeRuleDoesNotComeBack) {
  SDK_DRIVERC& d = Sorter();
  StoreSize(d, 0, 1, SDKRatC(17, 2), SDKRatC(0, 1), 1);
  StoreSize(d, 1, 3, SDKRatC(11, 1), SDKRatC(0, 1), 0);
  for (const char* expected : {"Greater than - 11.00 in.", ""}) {
    SCOPED_TRACE(expected);
    {
      SortingSheet sheet(d);
      sheet.Start();
      HWND list = sheet.SizeList();
      ASSERT_GT(ListRows(list), 0);
      // The first row is clicked, Delete pressed and the question answered
      // Yes.
      Play([&] {
        SelectRow(list, 0);
        ui_.run([&] { EXPECT_EQ(DeleteGeneralRulesFunc(&d, GetDlgItem(sheet.general.Page(), 1525)), 0); });
        Script("answer Yes\n");
      });
      sheet.Leave();
      const auto boxes = win32::messageBoxTranscript();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, "Delete Rule");
      EXPECT_EQ(boxes[0].owner, sheet.general.Page());
      win32::resetMessageBoxes();
      EXPECT_EQ(std::vector<const SizeRule*>(d.m_SizeRules.begin(), d.m_SizeRules.end()), RowRules<SizeRule>(list))
          << "the driver's list follows the rows";
    }
    SortingSheet next(d);
    next.Start();
    EXPECT_EQ(ListColumn(next.SizeList(), 0), expected[0] ? std::vector<std::string>{expected}
                                                      : std::vector<std::string>{});
  }
  EXPECT_EQ(SizeOperationAt(d, 0), 0);
  EXPECT_EQ(SizeOperationAt(d, 1), 0);
}

// A rule added with the page's button and its dialog (the module's
// DLG_SIZE) gets a row, then goes to its index; the index beyond it is
// cleared. An edit through the Edit button reaches the tags the same way.
TEST_F(SortPagesTest, TheButtonsEditTheRowsThatGoToTheTags) {
  SDK_DRIVERC& d = Sorter();
  StoreSize(d, 1, 3, SDKRatC(11, 1), SDKRatC(0, 1), 0);
  SortingSheet sheet(d);
  sheet.Start();
  HWND list = sheet.SizeList();
  HWND page = sheet.general.Page();
  ASSERT_EQ(ListRows(list), 1);
  std::string caption;
  Play([&] {
    ui_.run([&] { EXPECT_EQ(AddGeneralRulesFunc(&d, GetDlgItem(page, 1523)), 0); });
    // The user's entries in the dialog.
    ui_.run([&] {
      char text[128] = {};
      GetWindowTextA(GetActiveWindow(), text, sizeof text);
      caption = text;
      d.m_SortingSizeOperationUI = 1;
      d.m_SortingSizeDestinationUI = 1;
      d.m_SortingSizeLength1UI = 10200;
    });
    Script("click #1 in \"Size Sorter Settings\"\n");
  });
  EXPECT_EQ(caption, "Size Sorter Settings");
  ASSERT_EQ(ListColumn(list, 0), (std::vector<std::string>{"Greater than - 11.00 in.", "Less than - 8.50 in."}));
  EXPECT_EQ(d.m_SizeRules.size(), 2u);
  sheet.Leave();
  d.m_SortingSizeRulesCount = 1;
  EXPECT_EQ(d.m_SortingSizeOperation.GetValue(), 1);
  EXPECT_EQ(d.m_SortingSizeLength1.GetValue().AsDouble(), 8.5);
  EXPECT_EQ(d.m_SortingSizeDestination.GetValue(), 1);
  d.m_SortingSizeRulesCount = 0;
  EXPECT_EQ(d.m_SortingSizeOperation.GetValue(), 3);
  EXPECT_EQ(d.m_SortingSizeLength1.GetValue().AsDouble(), 11.0);

  // The greater-than rule becomes 12 inches to the upper tray.
  Play([&] {
    SelectRow(list, 0);
    ui_.run([&] { EXPECT_EQ(EditGeneralRulesFunc(&d, GetDlgItem(page, 1524)), 0); });
    ui_.run([&] {
      d.m_SortingSizeDestinationUI = 1;
      d.m_SortingSizeLength1UI = 14400;
    });
    Script("click #1 in \"Size Sorter Settings\"\n");
  });
  EXPECT_EQ(ListCell(list, 0, 0), "Greater than - 12.00 in.");
  EXPECT_EQ(ListCell(list, 0, 1), "Upper Tray");
  sheet.Leave();
  d.m_SortingSizeRulesCount = 0;
  EXPECT_EQ(d.m_SortingSizeLength1.GetValue().AsDouble(), 12.0);
  EXPECT_EQ(d.m_SortingSizeDestination.GetValue(), 1);
  sheet.general.Picture("added");
}

// --- The patch page --------------------------------------------------------------------------------

// The patch rules of the slots become rows, the rule of every patch last;
// leaving the page writes them in row order to the first slots, the rule of
// every patch after the others, and clears every slot beyond them.
TEST_F(SortPagesTest, PatchRulesGoFromTheSlotsToTheRowsAndBack) {
  SDK_DRIVERC& d = Sorter();
  const PatchTags all{13, 0, 1, 0, 1, 0};
  const PatchTags two{3, 1, 2, 1, 5, 0};
  const PatchTags ten{7, 0, 0, 3, 1, 1};
  for (int32_t slot = 0; slot < 8; ++slot) StorePatchRule(d, slot, {0, 0, 0, 0, 1, 0});
  StorePatchRule(d, 0, all);
  StorePatchRule(d, 2, two);
  StorePatchRule(d, 5, ten);
  d.m_SortingPatchRulesIndex = 4;
  SortingSheet sheet(d);
  sheet.Start();
  HWND list = sheet.PatchList();
  EXPECT_EQ(d.m_hPatchRuleList, list);
  EXPECT_EQ(d.m_SortingPatchRulesIndex.GetValue(), 4) << "the index as it was";
  EXPECT_EQ(Headers(list),
            (std::vector<std::string>{"Patch", "Delete", "Destination", "Sheets After The Patch To Sort"}));
  EXPECT_TRUE(SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT);
  EXPECT_EQ(ListColumn(list, 0), (std::vector<std::string>{"2", "10", "All"}));
  EXPECT_EQ(ListColumn(list, 1), (std::vector<std::string>{"Yes", "No", "No"}));
  EXPECT_EQ(ListColumn(list, 2), (std::vector<std::string>{"Rear Exit", "Lower Tray", "Upper Tray"}));
  EXPECT_EQ(ListColumn(list, 3), (std::vector<std::string>{"5 - Lower Tray", "All Following - Upper Tray", "None"}));
  ASSERT_EQ(ListRows(list), 3);
  const PatchRule* first = RuleAt<PatchRule>(list, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ((PatchTags{first->type, first->deleteImage, first->destination, first->sheetsMode, first->sheetsNumber,
                       first->sheetsDestination}),
            two);
  EXPECT_EQ(std::vector<const PatchRule*>(d.m_PatchRules.begin(), d.m_PatchRules.end()), RowRules<PatchRule>(list));
  EXPECT_EQ(d.UsedPatchTypes, (std::set<int32_t>{3, 7, 13}));
  sheet.patch.Picture("rules");

  for (int32_t slot = 0; slot < 8; ++slot) StorePatchRule(d, slot, {5, 0, 0, 0, 1, 0});
  d.m_SortingPatchRulesIndex = 4;
  sheet.Leave();
  EXPECT_EQ(d.m_SortingPatchRulesIndex.GetValue(), 4) << "the index as it was";
  EXPECT_EQ(PatchAt(d, 0), two);
  EXPECT_EQ(PatchAt(d, 1), ten);
  EXPECT_EQ(PatchAt(d, 2), all);
  EXPECT_EQ(PatchTypes(d), (std::vector<int32_t>{3, 7, 13, 0, 0, 0, 0, 0}));
}

// Whatever row holds the rule of every patch, it goes to the slot after the
// other rules.
TEST_F(SortPagesTest, TheRuleOfEveryPatchIsStoredLast) {
  SDK_DRIVERC& d = Sorter();
  struct Case {
    std::vector<int32_t> rows;      // the types of the rows, in row order
    std::vector<int32_t> expected;  // the types of the slots afterwards
  } const cases[] = {
      {{13, 2, 4}, {2, 4, 13, 0, 0, 0, 0, 0}},
      {{2, 13, 4}, {2, 4, 13, 0, 0, 0, 0, 0}},
      {{2, 4, 13}, {2, 4, 13, 0, 0, 0, 0, 0}},
      {{13}, {13, 0, 0, 0, 0, 0, 0, 0}},
      {{}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {{1, 2, 3, 4, 5, 6, 7, 13}, {1, 2, 3, 4, 5, 6, 7, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.rows));
    for (int32_t slot = 0; slot < 8; ++slot) StorePatchRule(d, slot, {9, 0, 0, 0, 1, 0});
    SortingSheet sheet(d);
    sheet.Start();
    ASSERT_EQ(ListRows(sheet.PatchList()), 8) << "every slot was a rule";
    d.ClearPatchRuleList();
    for (int32_t type : c.rows) {
      auto* rule = new PatchRule;
      rule->type = type;
      rule->sheetsNumber = 1;
      d.InsertPatchRuleRow(ListRows(sheet.PatchList()), rule);
    }
    sheet.Leave();
    EXPECT_EQ(PatchTypes(d), c.expected);
  }
}

// The patch buttons add a rule before the rule of every patch and delete
// the selected one; what the page shows is what the slots get.
TEST_F(SortPagesTest, ThePatchButtonsEditTheRowsThatGoToTheSlots) {
  SDK_DRIVERC& d = Sorter();
  for (int32_t slot = 0; slot < 8; ++slot) StorePatchRule(d, slot, {0, 0, 0, 0, 1, 0});
  StorePatchRule(d, 0, {13, 0, 1, 0, 1, 0});
  StorePatchRule(d, 1, {2, 0, 0, 0, 1, 0});
  SortingSheet sheet(d);
  sheet.Start();
  HWND list = sheet.PatchList();
  HWND page = sheet.patch.Page();
  ASSERT_EQ(ListColumn(list, 0), (std::vector<std::string>{"1", "All"}));
  Play([&] {
    ui_.run([&] { EXPECT_EQ(AddPatchRulesFunc(&d, GetDlgItem(page, 1537)), 0); });
    ui_.run([&] {
      d.m_SortingPatchTypeUI = 7;
      d.m_SortingPatchDestinationUI = 2;
      d.m_SortingPatchSheetsUI = 0;
    });
    Script("click #1 in \"Patch Sorter Settings\"\n");
  });
  EXPECT_EQ(ListColumn(list, 0), (std::vector<std::string>{"1", "10", "All"}));
  // The rule of type 1 ("1") is clicked and deleted.
  Play([&] {
    SelectRow(list, 0);
    ui_.run([&] { EXPECT_EQ(DeletePatchRulesFunc(&d, GetDlgItem(page, 1540)), 0); });
    Script("answer Yes\n");
  });
  EXPECT_EQ(ListColumn(list, 0), (std::vector<std::string>{"10", "All"}));
  EXPECT_EQ(std::vector<const PatchRule*>(d.m_PatchRules.begin(), d.m_PatchRules.end()), RowRules<PatchRule>(list));
  sheet.Leave();
  EXPECT_EQ(PatchTypes(d), (std::vector<int32_t>{7, 13, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(PatchAt(d, 0).destination, 2);
  EXPECT_EQ(PatchAt(d, 0).sheets, 0);
  EXPECT_EQ(PatchAt(d, 1).destination, 1);
  sheet.patch.Picture("edited");
}

// --- Emptying the lists ------------------------------------------------------------------------------

// The Default button empties the three rule lists and forgets their rules
// (the leak checker sees that every rule the rows owned was freed).
TEST_F(SortPagesTest, TheDefaultButtonEmptiesTheThreeRuleLists) {
  SDK_DRIVERC& d = Sorter();
  StoreSize(d, 0, 1, SDKRatC(17, 2), SDKRatC(0, 1), 1);
  StoreSize(d, 1, 3, SDKRatC(11, 1), SDKRatC(0, 1), 0);
  StorePatchRule(d, 0, {13, 0, 1, 0, 1, 0});
  StorePatchRule(d, 1, {2, 1, 0, 0, 1, 0});
  SortingSheet sheet(d);
  TemplatePage barcode("PPG_SORTINGBARCODE");
  ASSERT_NE(barcode.Page(), nullptr);
  sheet.Start();
  d.m_hBarcodeRuleList = GetDlgItem(barcode.Page(), 1530);
  LVITEMA item{};
  item.mask = LVIF_TEXT;
  item.pszText = const_cast<char*>("CODE_128");
  SendMessageA(d.m_hBarcodeRuleList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  ASSERT_EQ(ListRows(sheet.SizeList()), 2);
  ASSERT_EQ(ListRows(sheet.PatchList()), 2);
  ASSERT_EQ(ListRows(d.m_hBarcodeRuleList), 1);
  ASSERT_EQ(d.m_SizeRules.size(), 2u);
  ASSERT_EQ(d.m_PatchRules.size(), 2u);
  d.m_bSizeRulesChanged = 1;
  d.m_bPatchRulesChanged = 1;

  EXPECT_EQ(d.ResetToDefaults(sheet.general.Page(), "PPG_SORTINGGENERAL"), 0);
  EXPECT_EQ(ListRows(sheet.SizeList()), 0);
  EXPECT_EQ(ListRows(sheet.PatchList()), 0);
  EXPECT_EQ(ListRows(d.m_hBarcodeRuleList), 0);
  EXPECT_TRUE(d.m_SizeRules.empty());
  EXPECT_TRUE(d.m_PatchRules.empty());
  EXPECT_EQ(d.m_bSizeRulesChanged, 0);
  EXPECT_EQ(d.m_bPatchRulesChanged, 0);
  EXPECT_TRUE(d.UsedSizeOperations.empty());
  EXPECT_TRUE(d.UsedPatchTypes.empty());
  // The emptied pages, left, keep no rule.
  sheet.Leave();
  EXPECT_EQ(SizeOperationAt(d, 0), 0);
  EXPECT_EQ(SizeOperationAt(d, 1), 0);
  EXPECT_EQ(PatchTypes(d), (std::vector<int32_t>(8, 0)));
}

// The end of the sheet frees the rows' rules while the lists exist and
// forgets the lists, so that no later button or reset reaches a closed page.
TEST_F(SortPagesTest, TheEndOfTheSheetFreesTheRowsAndForgetsTheLists) {
  SDK_DRIVERC& d = Sorter();
  StoreSize(d, 0, 1, SDKRatC(17, 2), SDKRatC(0, 1), 1);
  StorePatchRule(d, 0, {2, 1, 0, 0, 1, 0});
  SortingSheet sheet(d);
  sheet.Start();
  ASSERT_EQ(ListRows(sheet.SizeList()), 1);
  ASSERT_EQ(ListRows(sheet.PatchList()), 1);
  EXPECT_EQ(d.OnPropertySheetDestroy(), 0);
  EXPECT_EQ(ListRows(sheet.SizeList()), 0);
  EXPECT_EQ(ListRows(sheet.PatchList()), 0);
  EXPECT_EQ(d.m_hSizeRuleList, nullptr);
  EXPECT_EQ(d.m_hPatchRuleList, nullptr);
  EXPECT_EQ(d.m_hBarcodeRuleList, nullptr);
  EXPECT_TRUE(d.m_SizeRules.empty());
  EXPECT_TRUE(d.m_PatchRules.empty());
  EXPECT_TRUE(d.UsedSizeOperations.empty());
  EXPECT_TRUE(d.UsedPatchTypes.empty());
  // The tags keep the rules for the next sheet.
  EXPECT_EQ(SizeOperationAt(d, 0), 1);
  EXPECT_EQ(PatchAt(d, 0).type, 2);
}

}  // namespace
