// The sorting settings: the destinations before and after the start, the
// patch rule positions, the lengths of the size rule being edited (their
// ranges, the entry in inches and the clamps against the other rule of the
// size rule list), the help buttons, the defaults of the rule dialogs'
// choices and what the settings files keep.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "drvcore/sortrules.h"
#include "tagfixture.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/shell.h"
#include "win32/ui/user.h"

namespace {

class Sorting : public DrvcoreTagFixture {
 protected:
  void TearDown() override {
    d.m_hSizeRuleList = nullptr;
    SetDialog(false);
    DrvcoreTagFixture::TearDown();
  }
  // Stores a value past the tag's own setter and its gate.
  static void Store(SDKTagLongC& tag, int32_t value) { tag.SDKTagLongC::SetLong(0, value); }
  void OfferDestinations(bool lower, bool upper, bool rear) {
    SetCapability(SDKCap::kPaperDestinationLowerTray, lower);
    SetCapability(SDKCap::kPaperDestinationUpperTray, upper);
    SetCapability(SDKCap::kPaperDestinationRearExit, rear);
  }
  struct RangeOf {
    int32_t min, max, step, defaultValue, defaultLength;
    bool operator==(const RangeOf&) const = default;
  };
  static RangeOf Range(SDKChoiceBaseC* set) {
    EXPECT_TRUE(set->IsRange());
    return {set->GetLong(SDK_POS_FIRST), set->GetLong(SDK_POS_LAST), set->GetLong(SDK_POS_STEP),
            set->GetLongDefault(0), set->GetLengthDefault()};
  }
};

// --- Destinations ----------------------------------------------------------------------------

TEST_F(Sorting, DestinationsFollowTheScannerOnceStarted) {
  ASSERT_TRUE(d.m_bStarted);
  SDKTagLongC* followers[] = {&d.m_SortingMultifeedDestination,    &d.m_SortingPatchDestination,
                              &d.m_SortingPatchDestinationUI,      &d.m_SortingPatchSheetsDestination,
                              &d.m_SortingPatchSheetsDestinationUI, &d.m_SortingSizeDestination,
                              &d.m_SortingSizeDestinationUI};
  // The multifeed destination applies while multifeeds are sorted.
  Store(d.m_SortingMultifeedEnable, 1);
  struct Case {
    const char* what;
    bool started, lower, upper, rear;
    std::vector<int32_t> values;
    int32_t defaultValue;
  } const cases[] = {
      {"upper tray and rear exit", true, false, true, true, {1, 2}, 1},
      {"all three", true, true, true, true, {0, 1, 2}, 0},
      {"rear exit alone", true, false, false, true, {2}, 2},
      {"none reported", true, false, false, false, {0}, 0},
      {"before the start, none reported", false, false, false, false, {0, 1, 2}, 0},
      {"before the start, rear exit alone", false, false, false, true, {0, 1, 2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetStarted(c.started);
    OfferDestinations(c.lower, c.upper, c.rear);
    ChoiceSetOwner own = ChoicesOf(d.m_SortingDestination);
    EXPECT_EQ(Longs(own.get()), c.values);
    EXPECT_EQ(own->GetLongDefault(0), c.defaultValue);
    for (SDKTagLongC* tag : followers) {
      SCOPED_TRACE(tag->GetName());
      ASSERT_TRUE(tag->IsApplicable());
      ChoiceSetOwner set = ChoicesOf(*tag);
      EXPECT_EQ(Longs(set.get()), c.values);
      EXPECT_EQ(set->GetLongDefault(0), c.defaultValue);
    }
  }
  SetStarted(true);
  OfferDestinations(false, true, true);
  EXPECT_STREQ(d.m_SortingDestination.GetChoiceText(0, 0), "Upper Tray");
  EXPECT_STREQ(d.m_SortingDestination.GetChoiceText(1, 0xFFFFFFFFu), "Rear Exit") << "the mask is not read";
  // The destinations that show SortingDestination's texts.
  EXPECT_STREQ(d.m_SortingMultifeedDestination.GetChoiceText(0, 0), "Upper Tray");
  EXPECT_STREQ(d.m_SortingSizeDestinationUI.GetChoiceText(1, 0), "Rear Exit");
  // A stored destination the scanner lacks reads the first it has.
  Store(d.m_SortingSizeDestination, 0);
  EXPECT_EQ(d.m_SortingSizeDestination.GetValue(), 1);
}

// A driver object that has not started offers every destination, whatever
// a started one of the same process offers.
TEST_F(Sorting, ANewDriverOffersEveryDestination) {
  OfferDestinations(false, false, true);
  EXPECT_EQ(Longs(ChoicesOf(d.m_SortingDestination).get()), (std::vector<int32_t>{2}));
  auto fresh = std::make_unique<SDK_DRIVERC>();
  fresh->NewDriver();
  ASSERT_FALSE(fresh->m_bStarted);
  ChoiceSetOwner set(fresh->m_SortingDestination.GetChoice());
  EXPECT_EQ(Longs(set.get()), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(set->GetLongDefault(0), 0);
  EXPECT_EQ(Longs(ChoicesOf(d.m_SortingDestination).get()), (std::vector<int32_t>{2}));
}

TEST_F(Sorting, DestinationTexts) {
  OfferingC<SDK_DRIVERC::SortingDestinationC> offering(&d, {0, 1, 2, 3, -1});
  const char* const expected[] = {"Lower Tray", "Upper Tray", "Rear Exit", "invalid value", "invalid value"};
  for (int32_t i = 0; i < 5; ++i) EXPECT_STREQ(offering.GetChoiceText(i, 0), expected[i]) << i;
  ASSERT_EQ(SetTranslations({{"Rear Exit", "Hinterer Ausgang"}, {"invalid value", "ungueltiger Wert"}}), 0);
  EXPECT_STREQ(offering.GetChoiceText(2, 0), "Hinterer Ausgang");
  EXPECT_STREQ(offering.GetChoiceText(3, 0), "ungueltiger Wert");
  EXPECT_STREQ(offering.GetChoiceText(0, 0), "Lower Tray") << "no translation";
}

// --- Patch rule positions ----------------------------------------------------------------------

TEST_F(Sorting, PatchRulePositionsByTheReportedCount) {
  struct Case {
    uint32_t word41;
    int32_t count;
  } const cases[] = {
      {4, 4}, {40, 16}, {0, 8}, {16, 16}, {17, 16}, {1, 1},
      // The high half holds nothing of the count.
      {0x00050004u, 4}, {0xFFFF0000u, 8}, {0xFFFFu, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word41);
    SetCapabilityWord(41, c.word41);
    ChoiceSetOwner set(d.m_SortingPatchRulesIndex.SortingPatchRulesIndexC::GetChoice());
    std::vector<int32_t> positions;
    for (int32_t i = 0; i < c.count; ++i) positions.push_back(i);
    EXPECT_EQ(Longs(set.get()), positions);
    EXPECT_EQ(set->GetLongDefault(0), 0);
  }
}

// --- The size rule being edited ----------------------------------------------------------------

TEST_F(Sorting, RuleLengthRangesFollowTheDestination) {
  OfferDestinations(true, true, true);
  struct Case {
    int32_t destinationUI, destination;
    RangeOf first, second;
  } const cases[] = {
      {2, 0, {3000, 7200, 12, 7200, 12}, {3000, 7200, 12, 18000, 12}},
      {0, 2, {3000, 18000, 12, 7200, 12}, {3000, 18000, 12, 7200, 12}},
      {1, 1, {3000, 18000, 12, 7200, 12}, {3000, 18000, 12, 18000, 12}},
      {2, 2, {3000, 7200, 12, 7200, 12}, {3000, 7200, 12, 7200, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("destination UI " + std::to_string(c.destinationUI) + ", stored " +
                 std::to_string(c.destination));
    Store(d.m_SortingSizeDestinationUI, c.destinationUI);
    Store(d.m_SortingSizeDestination, c.destination);
    EXPECT_EQ(Range(ChoicesOf(d.m_SortingSizeLength1UI).get()), c.first);
    EXPECT_EQ(Range(ChoicesOf(d.m_SortingSizeLength2UI).get()), c.second);
  }
  // The gate snaps a stored length into the range of the destination.
  Store(d.m_SortingSizeLength1UI, 9000);
  Store(d.m_SortingSizeDestinationUI, 2);
  EXPECT_EQ(d.m_SortingSizeLength1UI.GetValue(), 7200);
  Store(d.m_SortingSizeDestinationUI, 0);
  EXPECT_EQ(d.m_SortingSizeLength1UI.GetValue(), 9000);
}

// Lengths below 2.5 inches are whole inches; with no other rule only the
// between operation bounds the first length by the second.
TEST_F(Sorting, RuleLengthEntries) {
  Store(d.m_SortingSizeDestinationUI, 0);
  Store(d.m_SortingSizeOperationUI, 1);
  struct Case {
    int32_t entered, stored, read;
  } const cases[] = {
      {5, 6000, 6000},
      {2999, 3598800, 18000},
      {3000, 3000, 3000},
      {0, 0, 3000},
      {-2, -2400, 3000},
      // Past what a long holds in 1/1200 inch: the most negative length,
      // not a wrapped one.
      {INT32_MIN, INT32_MIN, 3000},
      {-1789570, INT32_MIN, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entered);
    d.m_SortingSizeLength1UI.SetLong(0, c.entered);
    EXPECT_EQ(d.m_SortingSizeLength1UI.UserGetLong(0), c.stored);
    EXPECT_EQ(d.m_SortingSizeLength1UI.GetValue(), c.read);
  }
  // The second length stays at least the first.
  d.m_SortingSizeLength1UI.SetLong(0, 6000);
  d.m_SortingSizeLength2UI.SetLong(0, 4000);
  EXPECT_EQ(d.m_SortingSizeLength2UI.UserGetLong(0), 6000);
  d.m_SortingSizeLength2UI.SetLong(0, 8);
  EXPECT_EQ(d.m_SortingSizeLength2UI.UserGetLong(0), 9600);
  // A between rule keeps its first length at most its second.
  Store(d.m_SortingSizeOperationUI, 2);
  d.m_SortingSizeLength1UI.SetLong(0, 12000);
  EXPECT_EQ(d.m_SortingSizeLength1UI.UserGetLong(0), 9600);
  d.m_SortingSizeLength1UI.SetLong(0, 7200);
  EXPECT_EQ(d.m_SortingSizeLength1UI.UserGetLong(0), 7200);
  Store(d.m_SortingSizeOperationUI, 3);
  d.m_SortingSizeLength1UI.SetLong(0, 12000);
  EXPECT_EQ(d.m_SortingSizeLength1UI.UserGetLong(0), 12000);
}

// The size rule list of the general sorting page: a list view whose rows
// carry their rules as item data, one row selected or none.
class SizeRuleList {
 public:
  SizeRuleList() {
    InitCommonControls();
    m_hParent = CreateWindowExA(0, "STATIC", "Sorting", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    m_hList = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 380, 200, m_hParent,
                              nullptr, nullptr, nullptr);
  }
  ~SizeRuleList() { DestroyWindow(m_hParent); }
  HWND Get() const { return m_hList; }
  // The rows of the rules given, the row `selected` selected (-1: none).
  void Fill(std::vector<SizeRule> rules, int32_t selected) {
    SendMessageA(m_hList, LVM_DELETEALLITEMS, 0, 0);
    m_Rules.clear();
    for (const SizeRule& rule : rules) m_Rules.push_back(std::make_unique<SizeRule>(rule));
    for (size_t i = 0; i < m_Rules.size(); ++i) {
      LVITEMA item{};
      item.mask = LVIF_TEXT | LVIF_PARAM;
      item.iItem = static_cast<int>(i);
      item.pszText = const_cast<char*>("rule");
      item.lParam = reinterpret_cast<LPARAM>(m_Rules[i].get());
      SendMessageA(m_hList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
    if (selected >= 0) {
      LVITEMA state{};
      state.stateMask = LVIS_SELECTED;
      state.state = LVIS_SELECTED;
      SendMessageA(m_hList, LVM_SETITEMSTATE, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(&state));
    }
  }

 private:
  HWND m_hParent = nullptr;
  HWND m_hList = nullptr;
  std::vector<std::unique_ptr<SizeRule>> m_Rules;
};

SizeRule Rule(int32_t operation, int32_t length1, int32_t length2 = 0) {
  SizeRule rule;
  rule.operation = operation;
  rule.length1 = length1;
  rule.length2 = length2;
  return rule;
}

TEST_F(Sorting, SelectedRuleRow) {
  SizeRuleList list;
  ASSERT_NE(list.Get(), nullptr);
  EXPECT_EQ(SDK_DRIVERC::SelectedRuleRow(nullptr), -1);
  list.Fill({}, -1);
  EXPECT_EQ(SDK_DRIVERC::SelectedRuleRow(list.Get()), -1);
  list.Fill({Rule(1, 7200), Rule(3, 9600)}, -1);
  EXPECT_EQ(SDK_DRIVERC::SelectedRuleRow(list.Get()), -1);
  list.Fill({Rule(1, 7200), Rule(3, 9600)}, 1);
  EXPECT_EQ(SDK_DRIVERC::SelectedRuleRow(list.Get()), 1);
  list.Fill({Rule(1, 7200), Rule(3, 9600)}, 0);
  EXPECT_EQ(SDK_DRIVERC::SelectedRuleRow(list.Get()), 0);
}

// The lengths of the rule being edited against the other rule of the list.
TEST_F(Sorting, RuleLengthsKeepClearOfTheOtherRule) {
  SizeRuleList list;
  ASSERT_NE(list.Get(), nullptr);
  d.m_hSizeRuleList = list.Get();
  Store(d.m_SortingSizeDestinationUI, 0);
  struct Case {
    const char* what;
    std::vector<SizeRule> rows;
    int32_t selected;
    int32_t operation;       // SortingSizeOperationUI
    int32_t first, second;   // the lengths entered, first then second
    int32_t storedFirst, storedSecond;
  } const cases[] = {
      {"no rule, greater than", {}, -1, 3, 6000, 9600, 6000, 9600},
      {"no rule, between: the second is at least the first", {}, -1, 2, 9600, 7200, 9600, 9600},
      {"less than at 6 in, new greater than at 5 in", {Rule(1, 7200)}, -1, 3, 6000, 9600, 7200, 9600},
      {"less than at 6 in, new greater than at 7 in", {Rule(1, 7200)}, -1, 3, 8400, 9600, 8400, 9600},
      {"between 6 and 8 in, new less than at 10 in", {Rule(2, 7200, 9600)}, -1, 1, 12000, 12000, 7200, 12000},
      {"between 6 and 8 in, new less than at 5 in", {Rule(2, 7200, 9600)}, -1, 1, 6000, 12000, 6000, 12000},
      {"between 6 and 8 in, new greater than at 7 in", {Rule(2, 7200, 9600)}, -1, 3, 8400, 12000, 9600, 12000},
      {"between 6 and 8 in, new greater than at 9 in", {Rule(2, 7200, 9600)}, -1, 3, 10800, 12000, 10800, 12000},
      {"greater than at 8 in, new between 6 to 10 in", {Rule(3, 9600)}, -1, 2, 7200, 12000, 7200, 9600},
      {"greater than at 8 in, new less than at 10 in", {Rule(3, 9600)}, -1, 1, 12000, 12000, 9600, 9600},
      {"the first rule added (a new all-zero row)", {Rule(0, 0)}, -1, 3, 6000, 9600, 6000, 9600},
      {"editing the only rule: no other", {Rule(1, 7200)}, 0, 3, 6000, 4000, 6000, 6000},
      {"editing the first of two: the second bounds", {Rule(3, 9600), Rule(1, 7200)}, 0, 3, 6000, 9600, 7200,
       9600},
      {"editing the second of two: the first bounds", {Rule(3, 9600), Rule(1, 7200)}, 1, 1, 12000, 12000, 9600,
       9600},
      {"two rows, none selected: the first bounds", {Rule(1, 7200), Rule(3, 9600)}, -1, 3, 6000, 9600, 7200, 9600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list.Fill(c.rows, c.selected);
    Store(d.m_SortingSizeOperationUI, c.operation);
    ASSERT_EQ(d.m_SortingSizeOperationUI.GetValue(), c.operation);
    // The second length first out of the way of the first one's between
    // bound, then both as the rule dialog sets them.
    Store(d.m_SortingSizeLength2UI, 18000);
    d.m_SortingSizeLength1UI.SetLong(0, c.first);
    d.m_SortingSizeLength2UI.SetLong(0, c.second);
    EXPECT_EQ(d.m_SortingSizeLength1UI.UserGetLong(0), c.storedFirst);
    EXPECT_EQ(d.m_SortingSizeLength2UI.UserGetLong(0), c.storedSecond);
  }
}

// The clamps themselves, as the rule editing calls them.
TEST_F(Sorting, ClampsAlone) {
  Store(d.m_SortingSizeDestinationUI, 0);
  Store(d.m_SortingSizeOperationUI, 2);
  Store(d.m_SortingSizeLength1UI, 7200);
  Store(d.m_SortingSizeLength2UI, 9600);
  // No list (the page is not open): only the between bounds.
  EXPECT_EQ(d.ClampSizeLength1(12000), 9600);
  EXPECT_EQ(d.ClampSizeLength1(8400), 8400);
  EXPECT_EQ(d.ClampSizeLength2(6000), 7200);
  EXPECT_EQ(d.ClampSizeLength2(12000), 12000);
  Store(d.m_SortingSizeOperationUI, 1);
  EXPECT_EQ(d.ClampSizeLength1(12000), 12000);
  // A greater-than rule lowers the second length too.
  SizeRuleList list;
  d.m_hSizeRuleList = list.Get();
  list.Fill({Rule(3, 8400)}, -1);
  EXPECT_EQ(d.ClampSizeLength2(12000), 8400);
  EXPECT_EQ(d.ClampSizeLength1(12000), 8400);
  // Three rows (none the page allows) give no other rule.
  list.Fill({Rule(3, 8400), Rule(1, 3600), Rule(2, 4000, 5000)}, -1);
  EXPECT_EQ(d.ClampSizeLength1(12000), 12000);
}

// --- The rule dialogs' choices -----------------------------------------------------------------

TEST_F(Sorting, DefaultsFreeEveryTypeAndOperation) {
  d.UsedPatchTypes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  EXPECT_EQ(ChoicesOf(d.m_SortingPatchTypeUI)->GetCount(), 0);
  d.m_SortingPatchTypeUI.SetDefaultOne();
  EXPECT_TRUE(d.UsedPatchTypes.empty());
  EXPECT_EQ(ChoicesOf(d.m_SortingPatchTypeUI)->GetCount(), 13);
  EXPECT_EQ(d.m_SortingPatchTypeUI.GetValue(), 13);
  d.UsedSizeOperations = {1, 2, 3};
  EXPECT_EQ(ChoicesOf(d.m_SortingSizeOperationUI)->GetCount(), 0);
  d.m_SortingSizeOperationUI.SetDefaultOne();
  EXPECT_TRUE(d.UsedSizeOperations.empty());
  EXPECT_EQ(Longs(ChoicesOf(d.m_SortingSizeOperationUI).get()), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(d.m_SortingSizeOperationUI.GetValue(), 1);
}

// --- Help buttons ------------------------------------------------------------------------------

TEST_F(Sorting, HelpButtonsOpenTheirPagesInADialog) {
  d.m_Help.Enable(true);
  d.m_Help.SetFlags(SDK_HELP_HTML);
  d.m_Help.SetHelpFile("C:\\Help\\DRVCORE.chm");
  struct Case {
    const char* what;
    SDKTagLongC& tag;
    bool dialog;
    int32_t value;
    const char* opened;  // null: nothing
  } const cases[] = {
      {"patch, in the settings dialog", d.m_SortingPatchHelpButton, true, 1, "PPG_SORTINGPATCH"},
      {"size, in the settings dialog", d.m_SortingSizeHelpButton, true, 1, "PPG_SORTINGGENERAL"},
      {"patch, outside a dialog", d.m_SortingPatchHelpButton, false, 1, nullptr},
      {"size, outside a dialog", d.m_SortingSizeHelpButton, false, 1, nullptr},
      {"patch, 0 in a dialog", d.m_SortingPatchHelpButton, true, 0, nullptr},
      {"size, 2 in a dialog", d.m_SortingSizeHelpButton, true, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetDialog(c.dialog);
    Store(c.tag, 1);
    win32::ui::resetHelpShellRecord();
    c.tag.SetLong(0, c.value);
    std::vector<std::string> opened;
    for (const auto& r : win32::ui::helpShellRecord())
      if (r.call == "HtmlHelp") opened.push_back(r.file);
    if (c.opened)
      EXPECT_EQ(opened, std::vector<std::string>{std::string("C:\\Help\\DRVCORE.chm::/") + c.opened + ".htm"});
    else
      EXPECT_TRUE(opened.empty());
    EXPECT_EQ(c.tag.UserGetLong(0), 0);
    EXPECT_EQ(c.tag.GetValue(), 0);
  }
  d.m_Help.SetHelpFile(nullptr);
}

// --- Settings files ----------------------------------------------------------------------------

const char* const kMultifeedSorting[] = {"SortingDestination", "SortingMultifeedDestination",
                                         "SortingMultifeedEnable"};
const char* const kSizeSorting[] = {"SortingSizeDestination", "SortingSizeLength1", "SortingSizeLength2",
                                    "SortingSizeOperation", "SortingSizeRulesCount"};
const char* const kPatchSorting[] = {"SortingDeletePatchImage", "SortingPatchDestination", "SortingPatchOn",
                                     "SortingPatchRulesIndex",  "SortingPatchSheets", "SortingPatchSheetsDestination",
                                     "SortingPatchSheetsNumber", "SortingPatchType"};

TEST_F(Sorting, SettingsKeepTheSortingOfTheScannersFeatures) {
  struct Case {
    const char* what;
    bool multifeed, size, patch, trait;
  } const cases[] = {
      {"none", false, false, false, false},       {"multifeed", true, false, false, false},
      {"size", false, true, false, false},        {"patch", false, false, true, false},
      {"all three", true, true, true, false},     {"the sorting trait alone", false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetCapabilities(0);
    SetCapability(SDKCap::kSortMultifeed, c.multifeed);
    SetCapability(SDKCap::kSortSize, c.size);
    SetCapability(SDKCap::kSortPatch, c.patch);
    d.m_bSortingTrait = c.trait ? 1 : 0;
    for (const char* name : kMultifeedSorting) EXPECT_EQ(d.GetTagByName(name)->IsSaved(), c.multifeed) << name;
    for (const char* name : kSizeSorting) EXPECT_EQ(d.GetTagByName(name)->IsSaved(), c.size) << name;
    for (const char* name : kPatchSorting) EXPECT_EQ(d.GetTagByName(name)->IsSaved(), c.patch) << name;
    EXPECT_EQ(d.m_SortingSizeOn.IsSaved(), c.multifeed || c.size || c.patch || c.trait);
  }
  d.m_bSortingTrait = 0;
}

// A scanner with patch sorting alone: its settings file holds the patch
// sorting and the size sorting switch, nothing of the size rules, the
// destinations or multifeed sorting.
TEST_F(Sorting, SettingsFileOfAPatchSorter) {
  SetCapabilities(0);
  SetCapability(SDKCap::kSortPatch, true);
  const std::string file = m_Root + "/patchsorter.ini";
  d.TagSaveFile("Probe", file.c_str());
  std::ifstream in(file);
  std::stringstream read;
  read << in.rdbuf();
  const std::string text = read.str();
  ASSERT_NE(text.find("[Probe]"), std::string::npos) << text;
  // A tag of one value is written "Name=", an indexed one "Name(i)=" a cell.
  auto holds = [&text](const std::string& name) {
    return text.find("\n" + name + "=") != std::string::npos || text.find("\n" + name + "(") != std::string::npos;
  };
  for (const char* name : kPatchSorting) EXPECT_TRUE(holds(name)) << name;
  EXPECT_TRUE(holds("SortingSizeOn"));
  for (const char* name : kSizeSorting) EXPECT_FALSE(holds(name)) << name;
  for (const char* name : kMultifeedSorting) EXPECT_FALSE(holds(name)) << name;
}

}  // namespace
