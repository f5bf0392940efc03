// The sorting settings: the output destinations the scanner has, the patch
// rule positions, the lengths of the size rule being edited and how they
// are kept from overlapping the other size rule, the sort manager's
// requests (the multifeed sorting, sent as soon as it is set, the size and
// patch rules of the batch start, the query of the settings dialog), the
// help buttons of the sorting pages, and which sorting settings the
// settings files keep.
#include <cstdint>
#include <vector>

#include "drvcore/commands.h"
#include "drvcore/driver.h"
#include "drvcore/sortrules.h"
#include "keydict/keywordnames.h"
#include "sdklib/choice.h"
#include "sdklib/tagcell.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/user.h"

#include "choicesets.h"
#include "keywordtable.h"
#include "tagkeeper.h"

namespace {

// The destinations, in list order, with the capability bit of each.
struct SortDestinationC {
  int32_t value;
  SDKCapBitC cap;
};
constexpr SortDestinationC kSortDestinations[] = {{0, SDKCap::kPaperDestinationLowerTray},
                                                  {1, SDKCap::kPaperDestinationUpperTray},
                                                  {2, SDKCap::kPaperDestinationRearExit}};

// The keywords of the sort manager's settings. A value a table lacks leaves
// its field not set, so that its element is not sent.
constexpr KeywordC kDestinationKeywords[] = {{0, KW_LOWERTRAY}, {1, KW_UPPERTRAY}, {2, KW_REAREXIT}};
constexpr KeywordC kSizeOperationKeywords[] = {{1, KW_LESSTHAN}, {2, KW_BETWEEN}, {3, KW_GREATERTHAN}};
// The sheets after a patch sheet: none, some (a number), all until the
// patch comes again, all following.
constexpr KeywordC kFollowingKeywords[] = {{0, KW_NONE}, {1, KW_SOME}, {2, KW_BETWEEN}, {3, KW_ALL}};
constexpr KeywordC kPatchTypeKeywords[] = {
    {1, KW_PATCHTRANSFER}, {2, KW_PATCHTYPE1},   {3, KW_PATCHTYPE2},   {4, KW_PATCHTYPE3},  {5, KW_PATCHTYPE4},
    {6, KW_PATCHTYPE6},    {7, KW_PATCHTYPE10},  {8, KW_PATCHTYPE11},  {9, KW_PATCHTYPE12}, {10, KW_PATCHTYPE13},
    {11, KW_PATCHTYPE14},  {12, KW_PATCHTYPE15}, {13, KW_ALL}};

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

// The size rule of a row of the list, or null.
const SizeRule* SizeRuleAt(HWND list, int32_t row) {
  return static_cast<const SizeRule*>(SDK_DRIVERC::RuleOfRow(list, row));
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

// The common step of the sort manager's requests: nothing for a simulated
// device; else the request, its reply fetched and traced. An error of any of
// the three is dropped, so that the batch start and the tag setters go on as
// if the sort manager had taken the request.
void SendSortRequest(SDK_DRIVERC& d, CMD& request) {
  if (d.GetSimulate()) return;
  try {
    d.Send(request, 0);
    const char* reply = d.GetReply();
    d.LogRequest(reply ? reply : "");
  } catch (int32_t) {
  }
}

// A multifeed setting inside a setting-changed inside a send.
void SendSortSetting(SDK_DRIVERC& d, CMD& config) {
  SortMgrSettingChangedCmd changed;
  changed.Set_c_sortmultifeedconfig(&config);
  SortMgrSendSettingCmd send;
  send.Set_c_sortmgrsettingchanged(&changed);
  SendSortRequest(d, send);
}

}  // namespace

int32_t SDK_DRIVERC::SortRuleLength(const SDKRatC& inches) { return (inches * SDKRatC(1200, 1)).AsLong(); }

void SDK_DRIVERC::SendSortMultifeedEnable(int32_t on) {
  SortMultifeedEnableCmd config;
  config.Set_e_sortmultifeedenable(KeywordOfBool(on != 0));
  SendSortSetting(*this, config);
}

void SDK_DRIVERC::SendSortMultifeedDestination(int32_t destination) {
  SortMultifeedDestinationCmd config;
  if (const uint32_t keyword = KeywordOf(kDestinationKeywords, destination))
    config.Set_e_sortmultifeedpaperdestination(keyword);
  SendSortSetting(*this, config);
}

// The rules go out in the slots of their index (a rule without an
// operation or a type leaves its slot empty, the next rule keeps its own
// slot), read through the index tag, which is put back afterwards; while
// the family's switch is off no rule counts and the configuration goes out
// empty. Only the first eight patch rules have slots, however many the
// scanner takes.
void SDK_DRIVERC::SendSizeSortingRules() {
  SortSizeRuleCmd slots[2] = {SortSizeRuleCmd(1), SortSizeRuleCmd(2)};
  SortSizeConfigCmd config;
  {
    LongKeeper index(m_SortingSizeRulesCount);
    for (int32_t i = 0; i < 2; ++i) {
      if (m_SortingSizeOn.GetValue() == 0 || m_SortingSizeOperation.Cell(i).GetLong() <= 0) continue;
      config.Set_e_sortsizeenable(KW_TRUE);
      m_SortingSizeRulesCount = i;
      SortSizeRuleCmd& rule = slots[i];
      const int32_t operation = m_SortingSizeOperation.GetValue();
      if (const uint32_t k = KeywordOf(kDestinationKeywords, m_SortingSizeDestination.GetValue()))
        rule.Set_e_sortsizepaperdestination(k);
      if (const uint32_t k = KeywordOf(kSizeOperationKeywords, operation)) rule.Set_e_sortsizelengthmode(k);
      rule.Set_sortsizelength1(static_cast<uint32_t>(SortRuleLength(m_SortingSizeLength1.GetValue())));
      if (operation == 2)
        rule.Set_sortsizelength2(static_cast<uint32_t>(SortRuleLength(m_SortingSizeLength2.GetValue())));
      config.Set_c_sorter_sortsizerule(i + 1, &rule);
    }
  }
  SortMgrSetSizeCmd set;
  set.Set_c_sortsizeconfig(&config);
  SortMgrSendSettingCmd send;
  send.Set_c_sortmgrsettingchanged(&set);
  SendSortRequest(*this, send);
}

void SDK_DRIVERC::SendPatchSortingRules() {
  SortPatchRuleCmd slots[8] = {SortPatchRuleCmd(1), SortPatchRuleCmd(2), SortPatchRuleCmd(3), SortPatchRuleCmd(4),
                               SortPatchRuleCmd(5), SortPatchRuleCmd(6), SortPatchRuleCmd(7), SortPatchRuleCmd(8)};
  SortPatchConfigCmd config;
  {
    LongKeeper index(m_SortingPatchRulesIndex);
    for (int32_t i = 0; i < 8; ++i) {
      if (m_SortingPatchOn.GetValue() == 0 || m_SortingPatchType.Cell(i).GetLong() <= 0) continue;
      config.Set_e_sortpatchenable(KW_TRUE);
      m_SortingPatchRulesIndex = i;
      SortPatchRuleCmd& rule = slots[i];
      if (const uint32_t k = KeywordOf(kPatchTypeKeywords, m_SortingPatchType.GetValue())) rule.Set_e_sortpatchtype(k);
      if (const uint32_t k = KeywordOf(kDestinationKeywords, m_SortingPatchDestination.GetValue()))
        rule.Set_e_sortpatchpaperdestination(k);
      const int32_t following = m_SortingPatchSheets.GetValue();
      if (const uint32_t k = KeywordOf(kFollowingKeywords, following)) rule.Set_e_sortpatchfollowingmode(k);
      if (const uint32_t k = KeywordOf(kDestinationKeywords, m_SortingPatchSheetsDestination.GetValue()))
        rule.Set_e_sortpatchfollowingpaperdestination(k);
      // Only "true" is sent: a kept image leaves the element out.
      if (m_SortingDeletePatchImage.GetValue() == 1) rule.Set_b_sortpatchdeleteimage(KW_TRUE);
      if (following == 1)
        rule.Set_sortpatchfollowingcount(static_cast<uint32_t>(m_SortingPatchSheetsNumber.GetValue()));
      config.Set_c_sorter_sortpatchrule(i + 1, &rule);
    }
  }
  SortMgrSetPatchCmd set;
  set.Set_c_sortpatchconfig(&config);
  SortMgrSendSettingCmd send;
  send.Set_c_sortmgrsettingchanged(&set);
  SendSortRequest(*this, send);
}

// The query of the four configurations; the sort manager's answer is only
// traced.
void SDK_DRIVERC::SendSortManagerGet() {
  SortMgrGetCmd get;
  SortMgrSendQueryCmd send;
  send.Set_c_sortmgrget(&get);
  SendSortRequest(*this, send);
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
