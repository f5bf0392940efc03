// The editing of the sorting rules behind the sorting pages' buttons, as a
// user drives it: the rule lists are report list views of a page window,
// the rule dialogs DLG_SIZE and DLG_PATCH come from this program's own
// resources (ruledialogs.rc), the test sets the dialogs' tags while a dialog
// is open and presses OK or Cancel, and answers the delete question.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "drvcore/sortrules.h"
#include "listrows.h"
#include "tagfixture.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/driver.h"
#include "win32/ui/user.h"

namespace {

using win32::ui::Target;

// Drives the driver's rule operations against real list views and modal dialogs, with the user's
// part queued beforehand. SetUp gives the driver object two empty lists under a page window; a
// test then adds, edits or deletes through WithDialog or a queued message box answer, and reads
// the result from the row texts, the rule objects behind the rows and the sets of used codes.
// Those three must agree after each operation, cancelled ones included. Lengths are in 1/1200
// inch, so 7200 shows as 6.00 in.
class RuleEditing : public DrvcoreTagFixture {
 protected:
  // The base set-up comes first because the driver object d and its capabilities belong to it; the
  // lists are created last, since they need the page window and the common controls.
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    // The rule dialogs of this program's resources are the driver's own.
    SDK_DRIVERC::s_hInstance = win32::moduleFromAddress(reinterpret_cast<const void*>(&RuleEditing::Anchor));
    // Stops the set-up early when the test program was linked without its dialog resources;
    // otherwise each dialog test would fail later with a less telling message.
    ASSERT_NE(FindResourceA(SDK_DRIVERC::s_hInstance, "DLG_SIZE", RT_DIALOG), nullptr);
    // The three paper destinations are the ones the tests use by code: 0 reads Lower Tray, 1 Upper
    // Tray and 2 Rear Exit in the list cells.
    for (SDKCapBitC cap : {SDKCap::kPaperDestinationLowerTray, SDKCap::kPaperDestinationUpperTray,
                           SDKCap::kPaperDestinationRearExit, SDKCap::kSortSize, SDKCap::kSortPatch})
      SetCapability(cap, true);
    d.m_SortingSizeOn = 1;
    d.m_SortingPatchOn = 1;
    InitCommonControls();
    // A popup without WS_VISIBLE, so it stays hidden. It is the parent of both lists and the
    // window handed to each operation; the delete question is checked to have it as owner.
    page_ = CreateWindowExA(0, "STATIC", "Sorting", WS_POPUP, 0, 0, 500, 300, nullptr, nullptr, nullptr, nullptr);
    // The order of these headings fixes the column numbers the tests pass to ListCell: condition 0
    // and destination 1 here, patch 0 to following 3 in the other list.
    d.m_hSizeRuleList = List({"Condition", "Destination"});
    d.m_hPatchRuleList = List({"Patch", "Delete", "Destination", "Following"});
    // Answers and transcript entries live outside the fixture, so leftovers of an earlier test
    // would answer or be counted in this one.
    win32::resetMessageBoxes();
  }
  // The lists are emptied while their windows still exist, because the rules are reached through
  // the rows. Destroying the page first would take the child lists with it and leave the rules
  // without an owner to delete them.
  void TearDown() override {
    // The rows own their rules.
    d.ClearSizeRuleList();
    // Runs also for a test that has already cleared its lists, so clearing has to accept an empty
    // list.
    d.ClearPatchRuleList();
    d.m_hSizeRuleList = nullptr;
    d.m_hPatchRuleList = nullptr;
    DestroyWindow(page_);
    SDK_DRIVERC::s_hInstance = nullptr;
    win32::resetMessageBoxes();
    DrvcoreTagFixture::TearDown();
  }
  // Does nothing when called; only its address matters, as a point inside this program from which
  // SetUp finds the module holding the dialog resources.
  static void Anchor() {}
  // Creates a report list as a child of page_, which must exist by then; DestroyWindow on the page
  // later removes the list too.
  HWND List(const std::vector<const char*>& columns) {
    HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 480, 120, page_,
                                nullptr, nullptr, nullptr);
    for (size_t i = 0; i < columns.size(); ++i) {
      LVCOLUMNA column{};
      column.mask = LVCF_TEXT | LVCF_WIDTH;
      column.pszText = const_cast<char*>(columns[i]);
      // A deliberately narrow start width: the first size rule test expects the column to be wider
      // than 60 after an add.
      column.cx = 60;
      SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
    }
    return list;
  }

  // Runs a button's operation while its dialog is answered: `user` sets the
  // dialog's tags, then OK (or Cancel) is pressed. The operation must have
  // shown the dialog.
  void WithDialog(int32_t (SDK_DRIVERC::*operation)(HWND), const std::function<void()>& user, bool ok = true) {
    // Queued before the operation starts, because the dialog is modal and the operation does not
    // return until it closes. The tags are set first and the button pressed after. A failed ASSERT
    // here leaves only this lambda, so the queued click still follows.
    ui_.run([user] {
      ASSERT_NE(GetActiveWindow(), nullptr);
      if (user) user();
    });
    ui_.click(Target::item(ok ? IDOK : IDCANCEL));
    // OK and Cancel both have to answer 0, so the return value does not tell them apart; the
    // callers check the rows and the used codes instead.
    EXPECT_EQ((d.*operation)(page_), 0);
    // Queued steps are consumed only while a dialog runs. If the operation returned without one,
    // they would still be pending here.
    EXPECT_EQ(ui_.pending(), 0u) << "the dialog was shown";
    EXPECT_EQ(ui_.firstStall(), "");
    // Drops whatever a failed run left behind, so that it cannot act on the next dialog of the
    // same test.
    ui_.clearActions();
  }
  // The size rule dialog confirmed with an operation, the lengths typed
  // (first, then second) and a destination.
  void AddSize(int32_t operation, int32_t length1, int32_t length2, int32_t destination = 0) {
    // The second length is first raised to 18000 (15 in) through the base class setter, past the
    // tag's own assignment, so a short length left by an earlier dialog cannot hold down the first
    // one. Then the lengths are assigned in typing order: 12000 followed by 7200 ends as 12000 and
    // 12000, the second being lifted to the first.
    WithDialog(&SDK_DRIVERC::AddSizeRule, [this, operation, length1, length2, destination] {
      d.m_SortingSizeOperationUI = operation;
      d.m_SortingSizeDestinationUI = destination;
      d.m_SortingSizeLength2UI.SDKTagLongC::SetLong(0, 18000);
      d.m_SortingSizeLength1UI = length1;
      d.m_SortingSizeLength2UI = length2;
    });
  }
  // The tests fill this by position. {2, 1, 2, 1, 3, 0} is type 2, delete the image, Rear Exit,
  // sheets mode 1 with 3 sheets to the Lower Tray, and its last column reads "3 - Lower Tray". The
  // number shows in mode 1; the texts for modes 2 and 3 carry none.
  struct PatchEntry {
    int32_t type, deleteImage, destination, sheets, number, sheetsDestination;
  };
  // Answers a function to run later, while the dialog is open. It keeps its own copy of the entry,
  // so the argument may be a temporary.
  std::function<void()> PatchDialog(const PatchEntry& e) {
    return [this, e] {
      d.m_SortingPatchTypeUI = e.type;
      d.m_SortingDeletePatchImageUI = e.deleteImage;
      d.m_SortingPatchDestinationUI = e.destination;
      d.m_SortingPatchSheetsUI = e.sheets;
      d.m_SortingPatchSheetsNumberUI = e.number;
      d.m_SortingPatchSheetsDestinationUI = e.sheetsDestination;
    };
  }
  void AddPatch(const PatchEntry& e) { WithDialog(&SDK_DRIVERC::AddPatchRule, PatchDialog(e)); }

  static int32_t Rows(HWND list) { return SDK_DRIVERC::RuleRowCount(list); }
  // The row selected alone, as a click on it selects it.
  static void Select(HWND list, int32_t row) {
    // LVM_SETITEMSTATE reads only state and stateMask, so the other members stay zero. The mask
    // confines both messages to the selected bit and leaves the focus as it is.
    LVITEMA state{};
    state.stateMask = LVIS_SELECTED;
    state.state = 0;
    // Row -1 addresses all rows: this clears the whole selection before the single row is
    // selected, as these lists allow several selected rows.
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
    state.state = LVIS_SELECTED;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
  }
  // The rows that are selected.
  static std::vector<int32_t> Selected(HWND list) {
    std::vector<int32_t> rows;
    for (int32_t row = 0; row < Rows(list); ++row)
      if (SendMessageA(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) & LVIS_SELECTED)
        rows.push_back(row);
    return rows;
  }
  // A row without a rule is recorded as a failure and answered with a default rule, so the test
  // runs on instead of dereferencing null. The reference points at the rule the row owns and must
  // not be used once that row is deleted.
  const SizeRule& SizeAt(int32_t row) {
    const auto* rule = static_cast<const SizeRule*>(SDK_DRIVERC::RuleOfRow(d.m_hSizeRuleList, row));
    EXPECT_NE(rule, nullptr) << row;
    static const SizeRule none;
    return rule ? *rule : none;
  }
  // Works as SizeAt does, on the patch list. The cast is unchecked, so each accessor must be used
  // with its own list's rows.
  const PatchRule& PatchAt(int32_t row) {
    const auto* rule = static_cast<const PatchRule*>(SDK_DRIVERC::RuleOfRow(d.m_hPatchRuleList, row));
    EXPECT_NE(rule, nullptr) << row;
    static const PatchRule none;
    return rule ? *rule : none;
  }
  // The type texts of the patch rows in order.
  std::vector<std::string> PatchColumn() {
    std::vector<std::string> texts;
    for (int32_t row = 0; row < Rows(d.m_hPatchRuleList); ++row) texts.push_back(ListCell(d.m_hPatchRuleList, row, 0));
    return texts;
  }

  win32::ui::Driver ui_;
  HWND page_ = nullptr;
};

// --- Size rules ----------------------------------------------------------------------------------

TEST_F(RuleEditing, AddingASizeRuleFillsItsRowAndUsesItsOperation) {
  // 10200 / 1200 is 8.5, hence the "8.50 in" below. The second length is typed too, but a
  // less-than rule shows only its first.
  AddSize(1, 10200, 12000, 1);
  ASSERT_EQ(Rows(d.m_hSizeRuleList), 1);
  EXPECT_EQ(SizeAt(0).operation, 1);
  EXPECT_EQ(SizeAt(0).length1, 10200);
  EXPECT_EQ(SizeAt(0).destination, 1);
  EXPECT_EQ(ListCell(d.m_hSizeRuleList, 0, 0), "Less than - 8.50 in.");
  EXPECT_EQ(ListCell(d.m_hSizeRuleList, 0, 1), "Upper Tray");
  EXPECT_EQ(d.UsedSizeOperations, (std::set<int32_t>{1}));
  EXPECT_TRUE(d.IsSizeOperationUsed(1));
  EXPECT_FALSE(d.IsSizeOperationUsed(2));
  // The columns fit their texts.
  EXPECT_GT(SendMessageA(d.m_hSizeRuleList, LVM_GETCOLUMNWIDTH, 0, 0), 60);
  EXPECT_TRUE(Selected(d.m_hSizeRuleList).empty()) << "no row is selected after an add";
  // The operation in use is no choice of the next rule.
  ChoiceSetOwner operations = ChoicesOf(d.m_SortingSizeOperationUI);
  // Of the operations 1 to 3 only the two unused ones are left, so two rules cannot share an
  // operation.
  EXPECT_EQ(Longs(operations.get()), (std::vector<int32_t>{2, 3}));
}

// The lengths of a new rule are kept clear of the rule already there; the
// first rule is only put in order.
TEST_F(RuleEditing, NewSizeRulesKeepClearOfTheOtherRule) {
  // Each case gives the rule already in the list, the rule typed and the lengths it must end with.
  // In the last one, greater than 9600 takes all above 8 in, so a new 7200 to 12000 keeps its
  // lower end and has its upper end cut to 9600. Less than 7200 likewise lifts a new greater-than
  // limit of 6000 to 7200.
  struct Case {
    const char* what;
    std::vector<std::vector<int32_t>> existing;  // operation, length1, length2
    int32_t operation, length1, length2;         // typed in the dialog
    int32_t stored1, stored2;                    // the new rule's lengths (stored2 -1: not read)
  } const cases[] = {
      {"the first rule: between only in order", {}, 2, 12000, 7200, 12000, 12000},
      {"the first rule, between as typed", {}, 2, 7200, 9600, 7200, 9600},
      {"less than at 6 in, a new greater than at 5 in", {{1, 7200, 0}}, 3, 6000, 0, 7200, -1},
      {"less than at 6 in, a new greater than typed as 5 (inches)", {{1, 7200, 0}}, 3, 5, 0, 7200, -1},
      {"between 6 and 8 in, a new less than at 10 in", {{2, 7200, 9600}}, 1, 12000, 0, 7200, -1},
      {"between 6 and 8 in, a new greater than at 7 in", {{2, 7200, 9600}}, 3, 8400, 0, 9600, -1},
      {"greater than at 8 in, a new between 6 to 10 in", {{3, 9600, 0}}, 2, 7200, 12000, 7200, 9600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Frees the operations as well as the rows; without it a case would be bounded by the rules of
    // the one before.
    d.ClearSizeRuleList();
    for (const auto& rule : c.existing) AddSize(rule[0], rule[1], rule[2]);
    ASSERT_EQ(Rows(d.m_hSizeRuleList), static_cast<int32_t>(c.existing.size()));
    AddSize(c.operation, c.length1, c.length2);
    const int32_t last = Rows(d.m_hSizeRuleList) - 1;
    // The new row's index equals the number of rules before it, so size rules are appended at the
    // end.
    ASSERT_EQ(last, static_cast<int32_t>(c.existing.size()));
    EXPECT_EQ(SizeAt(last).operation, c.operation);
    EXPECT_EQ(SizeAt(last).length1, c.stored1);
    // Rules with one limit use length1 alone, so their second length is left unchecked.
    if (c.stored2 >= 0) {
      EXPECT_EQ(SizeAt(last).length2, c.stored2);
    }
    // The rule that was there is as it was.
    if (!c.existing.empty()) {
      EXPECT_EQ(SizeAt(0).operation, c.existing[0][0]);
      EXPECT_EQ(SizeAt(0).length1, c.existing[0][1]);
    }
    EXPECT_TRUE(Selected(d.m_hSizeRuleList).empty());
  }
}

// Lengths the dialog leaves out of order (as its controls may leave them)
// are put in order: without another rule, nothing more.
TEST_F(RuleEditing, TheFirstSizeRuleIsOnlyPutInOrder) {
  // The base class setter bypasses the adjustment that plain assignment makes, so the operation
  // itself receives 12000 and 7200. It lowers the first length to the second, giving 7200 twice,
  // where the same values typed through AddSize give 12000 twice.
  WithDialog(&SDK_DRIVERC::AddSizeRule, [this] {
    d.m_SortingSizeOperationUI = 2;
    d.m_SortingSizeLength1UI.SDKTagLongC::SetLong(0, 12000);
    d.m_SortingSizeLength2UI.SDKTagLongC::SetLong(0, 7200);
  });
  ASSERT_EQ(Rows(d.m_hSizeRuleList), 1);
  EXPECT_EQ(SizeAt(0).length1, 7200);
  EXPECT_EQ(SizeAt(0).length2, 7200);
  EXPECT_EQ(ListCell(d.m_hSizeRuleList, 0, 0), "Between - 6.00  in and  6.00 in.");
  // Emptying the list makes the next rule a lone one again, with no neighbour to bound it.
  d.ClearSizeRuleList();
  WithDialog(&SDK_DRIVERC::AddSizeRule, [this] {
    d.m_SortingSizeOperationUI = 3;
    d.m_SortingSizeLength1UI.SDKTagLongC::SetLong(0, 4800);
  });
  EXPECT_EQ(SizeAt(0).length1, 4800) << "nothing bounds a greater-than rule alone";
}

TEST_F(RuleEditing, EditingASizeRuleKeepsItsRowSelected) {
  // Greater than 8 in and between 5 and 7 in do not overlap, so both rules are stored as typed and
  // the edit below starts from known values.
  AddSize(3, 9600, 0, 1);
  AddSize(2, 6000, 8400, 0);
  ASSERT_EQ(Rows(d.m_hSizeRuleList), 2);
  EXPECT_EQ(SizeAt(1).length1, 6000);
  EXPECT_EQ(SizeAt(1).length2, 8400);
  EXPECT_EQ(d.UsedSizeOperations, (std::set<int32_t>{2, 3}));
  Select(d.m_hSizeRuleList, 1);
  // The dialog opens with the rule's values (the length left by the last
  // dialog does not reach the rule's first length) and its own operation
  // offered again.
  d.m_SortingSizeLength2UI.SDKTagLongC::SetLong(0, 3000);
  // The destination starts at -1 because the rule's own value is 0; starting from 0, a dialog
  // callback that never ran would go unnoticed.
  int32_t operationShown = 0, length1Shown = 0, length2Shown = 0, destinationShown = -1;
  std::vector<int32_t> offered;
  WithDialog(&SDK_DRIVERC::EditSizeRule, [&] {
    operationShown = d.m_SortingSizeOperationUI.GetValue();
    length1Shown = d.m_SortingSizeLength1UI.GetValue();
    length2Shown = d.m_SortingSizeLength2UI.GetValue();
    destinationShown = d.m_SortingSizeDestinationUI.GetValue();
    offered = Longs(ChoicesOf(d.m_SortingSizeOperationUI).get());
    // The user makes it a less-than rule at 11 in: the greater-than rule
    // lowers it to 8 in.
    d.m_SortingSizeOperationUI = 1;
    d.m_SortingSizeDestinationUI = 1;
    d.m_SortingSizeLength1UI = 13200;
  });
  EXPECT_EQ(operationShown, 2);
  EXPECT_EQ(length1Shown, 6000);
  EXPECT_EQ(length2Shown, 8400);
  EXPECT_EQ(destinationShown, 0);
  // The edited rule's operation 2 is released for the dialog, while 3 stays taken by the other
  // row.
  EXPECT_EQ(offered, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(SizeAt(1).operation, 1);
  // 13200 was typed, but the other rule already takes everything above 9600, so the less-than
  // limit comes down to it.
  EXPECT_EQ(SizeAt(1).length1, 9600);
  EXPECT_EQ(SizeAt(1).destination, 1);
  EXPECT_EQ(ListCell(d.m_hSizeRuleList, 1, 0), "Less than - 8.00 in.");
  EXPECT_EQ(ListCell(d.m_hSizeRuleList, 1, 1), "Upper Tray");
  EXPECT_EQ(Selected(d.m_hSizeRuleList), (std::vector<int32_t>{1})) << "the edited row stays selected";
  EXPECT_EQ(d.UsedSizeOperations, (std::set<int32_t>{1, 3}))
      << "the operation the rule had is no longer used (3 of the other rule is)";
}

// Editing releases the rule's operation before the dialog opens, so a cancel has to claim it
// again; the set is back to 1 and 3 at the end. What was typed stays in the dialog tags and does
// not reach the rule or its row.
TEST_F(RuleEditing, ACancelledSizeDialogChangesNothing) {
  AddSize(1, 7200, 0, 1);
  AddSize(3, 9600, 0, 2);
  // Add, cancelled.
  WithDialog(&SDK_DRIVERC::AddSizeRule, [this] { d.m_SortingSizeOperationUI = 2; }, false);
  EXPECT_EQ(Rows(d.m_hSizeRuleList), 2);
  EXPECT_EQ(d.UsedSizeOperations, (std::set<int32_t>{1, 3}));
  // Edit, cancelled.
  Select(d.m_hSizeRuleList, 0);
  WithDialog(&SDK_DRIVERC::EditSizeRule, [this] {
    EXPECT_FALSE(d.IsSizeOperationUsed(1)) << "offered again while the dialog is open";
    d.m_SortingSizeOperationUI = 2;
    d.m_SortingSizeLength1UI = 3600;
  }, false);
  EXPECT_EQ(SizeAt(0).operation, 1);
  EXPECT_EQ(SizeAt(0).length1, 7200);
  EXPECT_EQ(SizeAt(0).destination, 1);
  EXPECT_EQ(ListCell(d.m_hSizeRuleList, 0, 0), "Less than - 6.00 in.");
  EXPECT_EQ(d.UsedSizeOperations, (std::set<int32_t>{1, 3}));
  EXPECT_EQ(Selected(d.m_hSizeRuleList), (std::vector<int32_t>{0}));
}

// No dialog steps or answers are queued here: all four operations have to return 0 before they
// show anything.
TEST_F(RuleEditing, EditAndDeleteNeedASelectedRow) {
  AddSize(1, 7200, 0);
  AddPatch({2, 0, 0, 0, 1, 0});
  // Adding a patch rule leaves its row selected, whereas adding a size rule leaves none, so only
  // the patch list has to be cleared.
  d.ClearRuleSelection(d.m_hPatchRuleList);
  ASSERT_TRUE(Selected(d.m_hPatchRuleList).empty());
  for (auto operation : {&SDK_DRIVERC::EditSizeRule, &SDK_DRIVERC::DeleteSizeRule, &SDK_DRIVERC::EditPatchRule,
                         &SDK_DRIVERC::DeletePatchRule}) {
    EXPECT_EQ((d.*operation)(page_), 0);
  }
  EXPECT_TRUE(win32::messageBoxTranscript().empty()) << "no question";
  EXPECT_EQ(Rows(d.m_hSizeRuleList), 1);
  EXPECT_EQ(Rows(d.m_hPatchRuleList), 1);
  EXPECT_EQ(d.UsedSizeOperations, (std::set<int32_t>{1}));
  EXPECT_EQ(d.UsedPatchTypes, (std::set<int32_t>{2}));
}

TEST_F(RuleEditing, DeletingAsksFirst) {
  AddSize(1, 7200, 0);
  AddSize(3, 9600, 0);
  AddPatch({2, 0, 0, 0, 1, 0});
  AddPatch({7, 1, 2, 3, 1, 1});
  Select(d.m_hSizeRuleList, 1);
  d.ClearRuleSelection(d.m_hPatchRuleList);
  Select(d.m_hPatchRuleList, 0);
  // Kept to compare the object's identity: after No the row must still hold this very rule, not an
  // equal copy. The pointer is dead once the row is deleted with Yes further down.
  const SizeRule* kept = &SizeAt(1);

  // No keeps the row, its rule and its code.
  win32::queueMessageBoxAnswer(IDNO);
  // The answer is queued before the call because the question is asked and answered inside it.
  EXPECT_EQ(d.DeleteSizeRule(page_), 0);
  EXPECT_EQ(Rows(d.m_hSizeRuleList), 2);
  EXPECT_EQ(SDK_DRIVERC::RuleOfRow(d.m_hSizeRuleList, 1), kept);
  EXPECT_EQ(kept->operation, 3);
  EXPECT_EQ(d.UsedSizeOperations, (std::set<int32_t>{1, 3}));
  win32::queueMessageBoxAnswer(IDNO);
  EXPECT_EQ(d.DeletePatchRule(page_), 0);
  EXPECT_EQ(Rows(d.m_hPatchRuleList), 2);
  EXPECT_EQ(d.UsedPatchTypes, (std::set<int32_t>{2, 7}));
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.caption, "Delete Rule");
    EXPECT_EQ(box.text, "Are you sure you want to delete the selected rule?");
    EXPECT_EQ(box.type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(box.owner, page_);
    EXPECT_FALSE(box.badAnswer);
  }

  // Yes deletes the row with its rule, and frees its code.
  win32::queueMessageBoxAnswer(IDYES);
  EXPECT_EQ(d.DeleteSizeRule(page_), 0);
  ASSERT_EQ(Rows(d.m_hSizeRuleList), 1);
  EXPECT_EQ(SizeAt(0).operation, 1);
  EXPECT_EQ(d.UsedSizeOperations, (std::set<int32_t>{1}));
  win32::queueMessageBoxAnswer(IDYES);
  EXPECT_EQ(d.DeletePatchRule(page_), 0);
  ASSERT_EQ(Rows(d.m_hPatchRuleList), 1);
  // Row 0 held type 2; with it gone, the rule of type 7 has moved up into its place.
  EXPECT_EQ(PatchAt(0).type, 7);
  EXPECT_EQ(d.UsedPatchTypes, (std::set<int32_t>{7}));
}

TEST_F(RuleEditing, TheQuestionIsLocalised) {
  ASSERT_EQ(SetTranslations({{"Delete Rule", "Regel loeschen"},
                             {"Are you sure you want to delete the selected rule?", "Regel wirklich loeschen?"}}),
            0);
  // One rule, selected, is enough to reach the question; the answer No leaves it for TearDown to
  // delete.
  AddSize(1, 7200, 0);
  Select(d.m_hSizeRuleList, 0);
  win32::queueMessageBoxAnswer(IDNO);
  d.DeleteSizeRule(page_);
  const auto boxes = win32::messageBoxTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Regel loeschen");
  EXPECT_EQ(boxes[0].text, "Regel wirklich loeschen?");
}

// --- Patch rules ---------------------------------------------------------------------------------

TEST_F(RuleEditing, PatchRulesGoBeforeTheRuleOfEveryPatch) {
  // Type 13 is the rule of every patch and goes in first on purpose. Type 2 is then inserted
  // before it at row 0 and type 5 before it at row 1, which leaves 13 last. The codes are not the
  // patch names: 2 shows as "1" and 5 as "4 and Toggle".
  AddPatch({13, 0, 1, 0, 1, 0});
  AddPatch({2, 1, 2, 1, 3, 0});
  AddPatch({5, 0, 0, 2, 1, 1});
  EXPECT_EQ(PatchColumn(), (std::vector<std::string>{"1", "4 and Toggle", "All"}));
  EXPECT_EQ(Selected(d.m_hPatchRuleList), (std::vector<int32_t>{1})) << "the new row is selected, it alone";
  EXPECT_EQ(d.UsedPatchTypes, (std::set<int32_t>{2, 5, 13}));
  // The four columns.
  EXPECT_EQ(ListCell(d.m_hPatchRuleList, 0, 1), "Yes");
  EXPECT_EQ(ListCell(d.m_hPatchRuleList, 0, 2), "Rear Exit");
  EXPECT_EQ(ListCell(d.m_hPatchRuleList, 0, 3), "3 - Lower Tray");
  EXPECT_EQ(ListCell(d.m_hPatchRuleList, 1, 3), "All Unitl This Patch - Upper Tray");
  const PatchRule& rule = PatchAt(0);
  EXPECT_EQ(rule.type, 2);
  EXPECT_EQ(rule.deleteImage, 1);
  EXPECT_EQ(rule.destination, 2);
  EXPECT_EQ(rule.sheetsMode, 1);
  EXPECT_EQ(rule.sheetsNumber, 3);
  EXPECT_EQ(rule.sheetsDestination, 0);
  // The types in use are no choices of the next rule.
  ChoiceSetOwner types = ChoicesOf(d.m_SortingPatchTypeUI);
  // The thirteen types less 2, 5 and 13, which the three rows hold.
  EXPECT_EQ(Longs(types.get()), (std::vector<int32_t>{1, 3, 4, 6, 7, 8, 9, 10, 11, 12}));
}

// The rule of every patch is found by its text: translated, it is not, and
// a new rule goes to the end, after it.
TEST_F(RuleEditing, ATranslatedAllIsNotFound) {
  ASSERT_EQ(SetTranslations({{"All", "Alle"}, {"Lower Tray", "Unteres Fach"}}), 0);
  AddPatch({13, 0, 0, 0, 1, 0});
  AddPatch({3, 0, 0, 0, 1, 0});
  EXPECT_EQ(PatchColumn(), (std::vector<std::string>{"Alle", "2"}));
  EXPECT_EQ(ListCell(d.m_hPatchRuleList, 1, 2), "Unteres Fach") << "each column localised";
  EXPECT_EQ(ListCell(d.m_hPatchRuleList, 1, 1), "No");
}

TEST_F(RuleEditing, EditingAPatchRuleIntoTheRuleOfEveryPatchMovesItLast) {
  // These types show as "T", "6" and "11", and none is the rule of every patch, so they stay in
  // the order added.
  AddPatch({1, 0, 0, 0, 1, 0});
  AddPatch({6, 0, 1, 0, 1, 0});
  AddPatch({8, 0, 2, 0, 1, 0});
  ASSERT_EQ(PatchColumn(), (std::vector<std::string>{"T", "6", "11"}));
  d.ClearRuleSelection(d.m_hPatchRuleList);
  Select(d.m_hPatchRuleList, 0);
  const void* before = SDK_DRIVERC::RuleOfRow(d.m_hPatchRuleList, 0);
  int32_t typeShown = 0;
  bool ownTypeOffered = false;
  WithDialog(&SDK_DRIVERC::EditPatchRule, [&] {
    typeShown = d.m_SortingPatchTypeUI.GetValue();
    // Read while the dialog is open, since the rule's own type is free only during the edit.
    ownTypeOffered = !d.IsPatchTypeUsed(1);
    PatchDialog({13, 1, 2, 0, 1, 0})();
  });
  EXPECT_EQ(typeShown, 1);
  EXPECT_TRUE(ownTypeOffered);
  // The edited rule leaves row 0 and is placed at the end, the other two move up, and the
  // selection follows it to row 2.
  EXPECT_EQ(PatchColumn(), (std::vector<std::string>{"6", "11", "All"}));
  EXPECT_EQ(Selected(d.m_hPatchRuleList), (std::vector<int32_t>{2}));
  EXPECT_EQ(PatchAt(2).type, 13);
  EXPECT_EQ(PatchAt(2).deleteImage, 1);
  EXPECT_EQ(PatchAt(2).destination, 2);
  // Only the address is compared: row 0 now holds what was the second rule.
  EXPECT_NE(SDK_DRIVERC::RuleOfRow(d.m_hPatchRuleList, 0), before);
  EXPECT_EQ(d.UsedPatchTypes, (std::set<int32_t>{6, 8, 13}));

  // Another type keeps the rule in its row, selected.
  Select(d.m_hPatchRuleList, 0);
  WithDialog(&SDK_DRIVERC::EditPatchRule, PatchDialog({4, 0, 0, 3, 1, 2}));
  // Type 6 becomes type 4, shown as "3", and the row stays put because 4 is not the rule of every
  // patch. Type 6 is free again afterwards.
  EXPECT_EQ(PatchColumn(), (std::vector<std::string>{"3", "11", "All"}));
  EXPECT_EQ(ListCell(d.m_hPatchRuleList, 0, 3), "All Following - Rear Exit");
  EXPECT_EQ(Selected(d.m_hPatchRuleList), (std::vector<int32_t>{0}));
  EXPECT_EQ(d.UsedPatchTypes, (std::set<int32_t>{4, 8, 13}));
}

TEST_F(RuleEditing, ACancelledPatchDialogChangesNothing) {
  AddPatch({1, 0, 0, 0, 1, 0});
  AddPatch({13, 0, 1, 0, 1, 0});
  // Type 3 is unused and would go in before "All"; cancelled, it adds no row and claims no code.
  WithDialog(&SDK_DRIVERC::AddPatchRule, PatchDialog({3, 0, 0, 0, 1, 0}), false);
  EXPECT_EQ(PatchColumn(), (std::vector<std::string>{"T", "All"}));
  EXPECT_EQ(d.UsedPatchTypes, (std::set<int32_t>{1, 13}));
  d.ClearRuleSelection(d.m_hPatchRuleList);
  Select(d.m_hPatchRuleList, 0);
  WithDialog(&SDK_DRIVERC::EditPatchRule, PatchDialog({13, 1, 2, 0, 1, 0}), false);
  EXPECT_EQ(PatchColumn(), (std::vector<std::string>{"T", "All"}));
  EXPECT_EQ(PatchAt(0).type, 1);
  EXPECT_EQ(PatchAt(0).deleteImage, 0);
  EXPECT_EQ(d.UsedPatchTypes, (std::set<int32_t>{1, 13}));
}

// --- The Add buttons ----------------------------------------------------------------------------

TEST_F(RuleEditing, TheAddButtonsStopAtTwoSizeAndEightPatchRules) {
  EXPECT_TRUE(d.m_GeneralRuleAddButtonEnabled.IsApplicable());
  AddSize(1, 7200, 0);
  EXPECT_TRUE(d.m_GeneralRuleAddButtonEnabled.IsApplicable());
  AddSize(3, 9600, 0);
  EXPECT_FALSE(d.m_GeneralRuleAddButtonEnabled.IsApplicable());
  for (int32_t type = 1; type <= 8; ++type) {
    // Checked before each add, so the last pass shows the button still enabled with seven rules in
    // the list.
    EXPECT_TRUE(d.m_PatchRuleAddButtonEnabled.IsApplicable()) << type;
    AddPatch({type, 0, 0, 0, 1, 0});
  }
  EXPECT_EQ(Rows(d.m_hPatchRuleList), 8);
  EXPECT_FALSE(d.m_PatchRuleAddButtonEnabled.IsApplicable());
  // A deleted row frees the button again.
  win32::queueMessageBoxAnswer(IDYES);
  // Needs no Select, since the last rule added is still the selected row.
  d.DeletePatchRule(page_);
  EXPECT_EQ(Rows(d.m_hPatchRuleList), 7);
  EXPECT_TRUE(d.m_PatchRuleAddButtonEnabled.IsApplicable());
}

// Both sets must empty together with the rows; a code left behind would stay missing from the
// choices of later rules.
TEST_F(RuleEditing, ClearingAListDeletesItsRulesAndFreesTheirCodes) {
  AddSize(2, 7200, 9600);
  AddPatch({5, 0, 0, 0, 1, 0});
  AddPatch({13, 0, 0, 0, 1, 0});
  d.ClearSizeRuleList();
  d.ClearPatchRuleList();
  EXPECT_EQ(Rows(d.m_hSizeRuleList), 0);
  EXPECT_EQ(Rows(d.m_hPatchRuleList), 0);
  EXPECT_TRUE(d.UsedSizeOperations.empty());
  EXPECT_TRUE(d.UsedPatchTypes.empty());
}

}  // namespace
