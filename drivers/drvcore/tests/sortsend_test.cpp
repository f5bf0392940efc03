// The sort manager's requests as the simulated scanner (a T6310, which
// sorts) receives them, read from the XML-stream trace: multifeed sorting,
// sent the moment it is set once the driver has started and never while
// settings are restored; the size and patch rules from their tags in the
// slots of their index; the query of the four configurations. Nothing goes
// to the simulated device, and a refused send does not reach the caller.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jobfixture.h"
#include "patchruletags.h"

namespace {

// Drives the sorting part of the driver and reads back, from the XML-stream trace, what the
// scanner was sent. A test takes a driver from Sorter() or Simulated(), stores settings in its
// tags, opens a TraceFile, triggers the send and then compares the request found in the trace. The
// trace is opened after the settings, so that it holds the requests of the tested step. Size and
// patch rules share one set of tags per kind, with an index tag choosing the slot, so the index
// has to be set before a rule's values and must be unchanged after a send.
class SortSend : public JobTest {
 protected:
  // The base set-up comes first. The list of known models is then emptied and given the one
  // sorting model, so that it does not depend on what was registered before.
  void SetUp() override {
    JobTest::SetUp();
    SDKXmlDeviceC::ForgetKnownModels();
    SDKXmlDeviceC::AddKnownModels("VARNU T6310 Scanner");
  }
  // The checks are EXPECT and not ASSERT because a googletest ASSERT returns without a value and
  // cannot stand in a function that returns a reference. A failure here is reported, and the test
  // goes on with the driver.
  SDK_DRIVERC& Sorter() {
    SDK_DRIVERC& d = Scanner("model = T6310\n");
    EXPECT_TRUE(d.m_bStarted);
    EXPECT_FALSE(d.GetSimulate());
    return d;
  }
  // The request of the one "sortmgrsend" task of the trace ("" when there
  // is none; a failure when there are more).
  static std::string SortRequest(const std::string& trace) {
    // TaskText gives one text, so a second request could go unnoticed; the count is checked first.
    // Tests that expect several requests in one trace count them directly instead.
    EXPECT_LE(CountTasks(trace, "sortmgrsend"), 1u);
    return TaskText(trace, "sortmgrsend");
  }
  // The request's "sortmgrsend" element of that trace, its lines joined
  // without their trace prefixes and indents ("" when none was sent).
  static std::string Body(const std::string& trace) {
    const std::string request = SortRequest(trace);
    const size_t open = request.find("<sortmgrsend>");
    // When the opening tag is missing, open is npos and this search from there finds nothing
    // either, so both cases end in the empty text below.
    const size_t close = request.find("</sortmgrsend>", open);
    if (open == std::string::npos || close == std::string::npos) return "";
    // 14 is the length of "</sortmgrsend>", so the closing tag is kept in the result.
    const std::string lines = request.substr(open, close + 14 - open);
    std::string body;
    for (size_t at = 0; at < lines.size();) {
      size_t end = lines.find('\n', at);
      if (end == std::string::npos) end = lines.size();
      // The element starts at the first '<' of the line, which drops the prefix and the indent.
      // The search is not limited to the line: a hit at or after its end, or npos, means that the
      // line has no element, and it is skipped.
      const size_t element = lines.find('<', at);
      if (element < end) {
        std::string line = lines.substr(element, end - element);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        body += line;
      }
      // Steps over the line break. For the last line end is the full size, so this ends the loop.
      at = end + 1;
    }
    return body;
  }
  static void ClearPatchRules(SDK_DRIVERC& d) {
    // The values are type, delete image, destination, sheets mode, number of sheets and sheets
    // destination. Type 0 marks a slot without a rule, which is what clears it; all eight slots
    // are written.
    for (int32_t i = 0; i < 8; ++i) StorePatchRule(d, i, {0, 0, 0, 0, 1, 0});
  }
  struct SizeRuleTags {
    int32_t operation;
    SDKRatC length1, length2;
    int32_t destination;
  };
  // Writes one size rule through the shared tags. The assertions leave only this helper when they
  // fail, not the calling test.
  static void StoreSizeRule(SDK_DRIVERC& d, int32_t i, const SizeRuleTags& r) {
    // Despite its name this tag is used as the index: it selects the slot that the assignments
    // below write to, so it must come first. Set later, the values would land in the slot selected
    // before.
    d.m_SortingSizeRulesCount = i;
    ASSERT_EQ(d.m_SortingSizeRulesCount.GetValue(), i);
    d.m_SortingSizeOperation = r.operation;
    d.m_SortingSizeDestination = r.destination;
    d.m_SortingSizeLength1.SetRationalAllElements(r.length1.num, r.length1.den);
    d.m_SortingSizeLength2.SetRationalAllElements(r.length2.num, r.length2.den);
    ASSERT_EQ(d.m_SortingSizeOperation.GetValue(), r.operation);
  }
};

// Each row sets the two flags, then writes the switch through its tag. The value must be stored in
// every row, also where nothing is sent, and stored unchanged: 5 stays 5 in the tag although it
// goes out as "true".
TEST_F(SortSend, TheSwitchGoesOutOnceStartedAndOutsideARestore) {
  SDK_DRIVERC& d = Sorter();
  struct Case {
    const char* what;
    bool started, bypass;
    int32_t value;
    const char* sent;  // the switch sent, null for nothing
  } const cases[] = {
      {"before the start", false, false, 1, nullptr},
      {"started", true, false, 1, "true"},
      {"started, off", true, false, 0, "false"},
      {"started, any other value is on", true, false, 5, "true"},
      {"while settings are restored", true, true, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.m_bStarted = c.started;
    d.m_bBypassRules = c.bypass ? 1 : 0;
    TraceFile trace;
    d.m_SortingMultifeedEnable.SetLong(0, c.value);
    EXPECT_EQ(d.m_SortingMultifeedEnable.UserGetLong(0), c.value) << "stored first";
    const std::string request = SortRequest(trace.text());
    if (!c.sent) {
      // An empty text means that the trace has no such task at all, not that an empty request was
      // sent.
      EXPECT_EQ(request, "");
      continue;
    }
    EXPECT_NE(request.find(std::string("<sortmultifeedenable>") + c.sent + "</sortmultifeedenable>"),
              std::string::npos)
        << request;
    // The switch inside a setting-changed inside the send.
    const size_t send = request.find("<sortmgrsend>"), changed = request.find("<sortmgrsettingchanged>"),
                 config = request.find("<sortmultifeedconfig>");
    // The nesting is checked by position. A missing outer element gives npos, the largest value,
    // and fails one of the comparisons.
    EXPECT_NE(send, std::string::npos) << request;
    EXPECT_LT(send, changed);
    EXPECT_LT(changed, config);
    // A missing opening tag of the configuration would also be npos and pass as "behind" the
    // others, so the closing tag is looked for too.
    EXPECT_NE(request.find("</sortmultifeedconfig>"), std::string::npos);
  }
  // The last row leaves the bypass set; the driver goes back to its started state before the
  // fixture ends.
  d.m_bStarted = true;
  d.m_bBypassRules = 0;
}

TEST_F(SortSend, TheDestinationGoesOutAsItsKeyword) {
  SDK_DRIVERC& d = Sorter();
  // The destination applies while multifeeds are sorted.
  d.m_SortingMultifeedEnable.SDKTagLongC::SetLong(0, 1);
  struct Case {
    int32_t destination;
    // An unknown destination does not hold the request back. For 3 and -1 the configuration still
    // goes out, only without the destination element, and the tag keeps the odd value.
    const char* keyword;  // null: the setting goes out empty
  } const cases[] = {{0, "lowertray"}, {1, "uppertray"}, {2, "rearexit"}, {3, nullptr}, {-1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    TraceFile trace;
    d.m_SortingMultifeedDestination.SetLong(0, c.destination);
    EXPECT_EQ(d.m_SortingMultifeedDestination.UserGetLong(0), c.destination);
    const std::string request = SortRequest(trace.text());
    ASSERT_NE(request, "");
    if (c.keyword) {
      EXPECT_NE(request.find(std::string("<sortmultifeedpaperdestination>") + c.keyword +
                             "</sortmultifeedpaperdestination>"),
                std::string::npos)
          << request;
    } else {
      EXPECT_EQ(request.find("sortmultifeedpaperdestination"), std::string::npos) << request;
      EXPECT_NE(request.find("sortmultifeedconfig"), std::string::npos) << request;
    }
  }
  // Not before the start.
  d.m_bStarted = false;
  TraceFile trace;
  d.m_SortingMultifeedDestination.SetLong(0, 2);
  EXPECT_EQ(CountTasks(trace.text(), "sortmgrsend"), 0u);
  d.m_bStarted = true;
}

TEST_F(SortSend, NothingGoesToTheSimulatedDevice) {
  SDK_DRIVERC& d = Simulated();
  ASSERT_TRUE(d.GetSimulate());
  // The driver must be started here; otherwise the missing request could come from that rule and
  // not from the simulation.
  ASSERT_TRUE(d.m_bStarted);
  TraceFile trace;
  d.m_SortingMultifeedEnable.SetLong(0, 1);
  // Called directly as well, past the tag, so that the send method is shown to hold back by
  // itself.
  d.SendSortMultifeedDestination(2);
  EXPECT_EQ(d.m_SortingMultifeedEnable.UserGetLong(0), 1);
  EXPECT_EQ(CountTasks(trace.text(), "sortmgrsend"), 0u);
}

TEST_F(SortSend, ARefusedSendDoesNotReachTheCaller) {
  SDK_DRIVERC& d = Sorter();
  // Makes the next sortmgrsend task fail, and only that one: the second send below goes through.
  EXPECT_EQ(Control("fault = fail sortmgrsend 1"), "ok");
  TraceFile trace;
  EXPECT_NO_THROW(d.m_SortingMultifeedEnable.SetLong(0, 1));
  EXPECT_EQ(d.m_SortingMultifeedEnable.UserGetLong(0), 1);
  // Exactly one task: the refused request was sent and not tried again.
  EXPECT_EQ(CountTasks(trace.text(), "sortmgrsend"), 1u);
  EXPECT_NE(TaskText(trace.text(), "sortmgrsend").find("fail"), std::string::npos) << trace.text();
  // The next one is taken.
  EXPECT_NO_THROW(d.SendSortMultifeedEnable(0));
  // The same trace is still open, so this counts the refused request and the later one together.
  // SortRequest cannot be used here, as it allows one at most.
  EXPECT_EQ(CountTasks(trace.text(), "sortmgrsend"), 2u);
}

// --- The patch rules ----------------------------------------------------------------------------

TEST_F(SortSend, PatchRulesInTheSlotsOfTheirIndex) {
  SDK_DRIVERC& d = Sorter();
  ClearPatchRules(d);
  d.m_SortingPatchOn = 1;
  // With no rule or with the switch off a request is still sent, and its configuration is empty:
  // there is no enable element with "false" in it. Both cases expect this same text.
  const std::string empty = "<sortmgrsend><sortmgrset><sortpatchconfig></sortpatchconfig></sortmgrset></sortmgrsend>";
  struct Case {
    const char* what;
    int32_t on;
    // Each pair is a slot counted from 0 and the rule to put there, so "rules 1 and 3" are slots 0
    // and 2. Empty slots leave no gap in the request. For example {5, 1, 1, 1, 4, 2} gives
    // patchtype4, the delete element, uppertray, "some" with the count 4, and rearexit. With mode
    // 2 the stored number 9 is not sent, and mode 0 still names its sheets destination.
    std::vector<std::pair<int32_t, PatchRuleTags>> rules;
    std::string body;
  } const cases[] = {
      {"no rule", 1, {}, empty},
      {"the switch off", 0, {{0, {1, 1, 0, 0, 1, 0}}, {1, {2, 0, 1, 3, 1, 2}}}, empty},
      {"rules 1 and 3 alone: two rules in slot order",
       1,
       {{0, {1, 0, 0, 0, 1, 0}}, {2, {13, 0, 2, 3, 1, 1}}},
       "<sortmgrsend><sortmgrset><sortpatchconfig><sortpatchenable>true</sortpatchenable>"
       "<sortpatchrule><sortpatchtype>patchtransfer</sortpatchtype>"
       "<sortpatchpaperdestination>lowertray</sortpatchpaperdestination>"
       "<sortpatchfollowingmode>none</sortpatchfollowingmode>"
       "<sortpatchfollowingpaperdestination>lowertray</sortpatchfollowingpaperdestination></sortpatchrule>"
       "<sortpatchrule><sortpatchtype>all</sortpatchtype>"
       "<sortpatchpaperdestination>rearexit</sortpatchpaperdestination>"
       "<sortpatchfollowingmode>all</sortpatchfollowingmode>"
       "<sortpatchfollowingpaperdestination>uppertray</sortpatchfollowingpaperdestination></sortpatchrule>"
       "</sortpatchconfig></sortmgrset></sortmgrsend>"},
      {"rule 2 of type 5 with a number of sheets",
       1,
       {{1, {5, 1, 1, 1, 4, 2}}},
       "<sortmgrsend><sortmgrset><sortpatchconfig><sortpatchenable>true</sortpatchenable>"
       "<sortpatchrule><sortpatchtype>patchtype4</sortpatchtype>"
       "<sortpatchdeleteimage>true</sortpatchdeleteimage>"
       "<sortpatchpaperdestination>uppertray</sortpatchpaperdestination>"
       "<sortpatchfollowingmode>some</sortpatchfollowingmode>"
       "<sortpatchfollowingcount>4</sortpatchfollowingcount>"
       "<sortpatchfollowingpaperdestination>rearexit</sortpatchfollowingpaperdestination></sortpatchrule>"
       "</sortpatchconfig></sortmgrset></sortmgrsend>"},
      {"all sheets until this patch: no count",
       1,
       {{7, {12, 0, 2, 2, 9, 1}}},
       "<sortmgrsend><sortmgrset><sortpatchconfig><sortpatchenable>true</sortpatchenable>"
       "<sortpatchrule><sortpatchtype>patchtype15</sortpatchtype>"
       "<sortpatchpaperdestination>rearexit</sortpatchpaperdestination>"
       "<sortpatchfollowingmode>between</sortpatchfollowingmode>"
       "<sortpatchfollowingpaperdestination>uppertray</sortpatchfollowingpaperdestination></sortpatchrule>"
       "</sortpatchconfig></sortmgrset></sortmgrsend>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the slots first, since the rules of the case before would otherwise be sent along.
    ClearPatchRules(d);
    for (const auto& [index, rule] : c.rules) StorePatchRule(d, index, rule);
    d.m_SortingPatchOn = c.on;
    // Set after the rules are stored. Slot 3 is neither the first nor the last one, so a send that
    // walks the slots and leaves its own position behind would be noticed.
    d.m_SortingPatchRulesIndex = 3;
    TraceFile trace;
    d.SendPatchSortingRules();
    EXPECT_EQ(Body(trace.text()), c.body);
    EXPECT_EQ(d.m_SortingPatchRulesIndex.GetValue(), 3) << "the index as it was";
  }
}

TEST_F(SortSend, EveryPatchTypeAndDestinationByItsKeyword) {
  SDK_DRIVERC& d = Sorter();
  ClearPatchRules(d);
  d.m_SortingPatchOn = 1;
  // Starts with type 1, so a type is looked up at type - 1; the two tables below start at code 0.
  const char* const types[] = {"patchtransfer", "patchtype1",  "patchtype2",  "patchtype3",  "patchtype4",
                               "patchtype6",    "patchtype10", "patchtype11", "patchtype12", "patchtype13",
                               "patchtype14",   "patchtype15", "all"};
  const char* const destinations[] = {"lowertray", "uppertray", "rearexit"};
  const char* const modes[] = {"none", "some", "between", "all"};
  for (int32_t type = 1; type <= 13; ++type) {
    SCOPED_TRACE(type);
    // Derives the other fields from the type, so that one loop also goes through all destinations,
    // modes and slots. Type 5 gives destination 2 (rearexit), mode 1 (some), slot 4 and sheets
    // destination 0 (lowertray); types 9 to 13 wrap round to slots 0 to 4.
    const int32_t destination = type % 3, sheets = type % 4, index = (type - 1) % 8;
    ClearPatchRules(d);
    StorePatchRule(d, index, {type, 0, destination, sheets, 2, (type + 1) % 3});
    TraceFile trace;
    d.SendPatchSortingRules();
    const std::string body = Body(trace.text());
    EXPECT_NE(body.find(std::string("<sortpatchtype>") + types[type - 1] + "</sortpatchtype>"), std::string::npos)
        << body;
    // The trailing "<" is the start of the closing tag, so the keyword has to match to its end.
    EXPECT_NE(body.find(std::string("<sortpatchpaperdestination>") + destinations[destination] + "<"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find(std::string("<sortpatchfollowingmode>") + modes[sheets] + "<"), std::string::npos) << body;
    EXPECT_NE(body.find(std::string("<sortpatchfollowingpaperdestination>") + destinations[(type + 1) % 3] + "<"),
              std::string::npos)
        << body;
    EXPECT_EQ(body.find("sortpatchdeleteimage"), std::string::npos) << "a kept image: no element";
    // Compares two truth values, so it checks both ways: the count is there for mode 1, which is
    // types 1, 5, 9 and 13, and absent for the others.
    EXPECT_EQ(body.find("<sortpatchfollowingcount>") != std::string::npos, sheets == 1) << body;
  }
}

// A scanner that takes more than eight patch rules offers more index
// values; only the first eight are read and sent (the cells past them are
// not even read: this driver's tags were made with eight).
TEST_F(SortSend, PatchRulesPastTheEighthAreNotSent) {
  SDK_DRIVERC& d = Sorter();
  ClearPatchRules(d);
  d.m_SortingPatchOn = 1;
  // Slot 7 is the last one that is read. Its rule of type 4 must arrive as patchtype3, which shows
  // that the limit does not cut off the eighth rule.
  StorePatchRule(d, 7, {4, 0, 0, 0, 1, 0});
  d.m_SortingPatchRulesIndex = 5;
  // The capability is raised only after the rules are stored, so the tags keep their eight cells
  // while the scanner now claims twelve. Reading up to the claimed number would go past the cells.
  d._capabilitydata[SDKCap::kSortPatchRuleCountMaxWord] = 12;
  TraceFile trace;
  EXPECT_NO_THROW(d.SendPatchSortingRules());
  const std::string body = Body(trace.text());
  EXPECT_NE(body.find("<sortpatchtype>patchtype3</sortpatchtype>"), std::string::npos) << body;
  EXPECT_EQ(d.m_SortingPatchRulesIndex.GetValue(), 5);
}

// --- The size rules -----------------------------------------------------------------------------

TEST_F(SortSend, SizeRulesWithTheirLengthsIn1200thInch) {
  SDK_DRIVERC& d = Sorter();
  const std::string empty = "<sortmgrsend><sortmgrset><sortsizeconfig></sortsizeconfig></sortmgrset></sortmgrsend>";
  // Operation 0 alone makes this no rule; its lengths are ordinary ones of 6 inches, so they are
  // not what leaves it out.
  const SizeRuleTags none{0, SDKRatC(6, 1), SDKRatC(6, 1), 0};
  struct Case {
    const char* what;
    int32_t on;
    // The rules for slots 0 and 1. The lengths are fractions of an inch: 17/2 is sent as 10200,
    // 10/3 as 4000, and 50/7, which is 8571.43, as 8571. Only "between" sends the second length;
    // the others have one stored to show that it is dropped.
    SizeRuleTags first, second;
    std::string body;
  } const cases[] = {
      {"no rule", 1, none, none, empty},
      {"the switch off", 0, {1, SDKRatC(17, 2), SDKRatC(10, 1), 0}, none, empty},
      {"less than 8.5 in: no second length",
       1,
       {1, SDKRatC(17, 2), SDKRatC(10, 1), 1},
       none,
       "<sortmgrsend><sortmgrset><sortsizeconfig><sortsizeenable>true</sortsizeenable><sortsizerule>"
       "<sortsizepaperdestination>uppertray</sortsizepaperdestination><sortsizelengthmode>lessthan</sortsizelengthmode>"
       "<sortsizelength1>10200</sortsizelength1></sortsizerule></sortsizeconfig></sortmgrset></sortmgrsend>"},
      {"the second rule alone keeps its slot's place, truncated lengths",
       1,
       none,
       {2, SDKRatC(10, 3), SDKRatC(50, 7), 1},
       "<sortmgrsend><sortmgrset><sortsizeconfig><sortsizeenable>true</sortsizeenable><sortsizerule>"
       "<sortsizepaperdestination>uppertray</sortsizepaperdestination><sortsizelengthmode>between</sortsizelengthmode>"
       "<sortsizelength1>4000</sortsizelength1><sortsizelength2>8571</sortsizelength2></sortsizerule>"
       "</sortsizeconfig></sortmgrset></sortmgrsend>"},
      {"both",
       1,
       {3, SDKRatC(12, 1), SDKRatC(3, 1), 0},
       {1, SDKRatC(5, 2), SDKRatC(15, 1), 1},
       "<sortmgrsend><sortmgrset><sortsizeconfig><sortsizeenable>true</sortsizeenable><sortsizerule>"
       "<sortsizepaperdestination>lowertray</sortsizepaperdestination>"
       "<sortsizelengthmode>greaterthan</sortsizelengthmode><sortsizelength1>14400</sortsizelength1></sortsizerule>"
       "<sortsizerule><sortsizepaperdestination>uppertray</sortsizepaperdestination>"
       "<sortsizelengthmode>lessthan</sortsizelengthmode><sortsizelength1>3000</sortsizelength1></sortsizerule>"
       "</sortsizeconfig></sortmgrset></sortmgrsend>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both slots are written in every case, with none where there is no rule, so nothing is left
    // over from the case before.
    StoreSizeRule(d, 0, c.first);
    StoreSizeRule(d, 1, c.second);
    d.m_SortingSizeOn = c.on;
    d.m_SortingSizeRulesCount = 1;
    TraceFile trace;
    d.SendSizeSortingRules();
    EXPECT_EQ(Body(trace.text()), c.body);
    EXPECT_EQ(d.m_SortingSizeRulesCount.GetValue(), 1) << "the index as it was";
  }
}

// A length in inches becomes 1/1200 inch through the rationals, truncated.
TEST(SortRuleLength, InchesTo1200thTruncated) {
  // Truncation goes towards zero: 1/7 inch is 171.43 and gives 171, and -1/7 gives -171, not -172.
  // 1/3 and 2/3 have to come out as exactly 400 and 800; cut to a decimal first, 0.333 x 1200
  // would end at 399.
  struct Case {
    SDKRatC inches;
    int32_t length;
  } const cases[] = {{SDKRatC(17, 2), 10200}, {SDKRatC(1, 3), 400},  {SDKRatC(1, 7), 171},
                     {SDKRatC(0, 1), 0},      {SDKRatC(15, 1), 18000}, {SDKRatC(-1, 7), -171},
                     {SDKRatC(2, 3), 800},    {SDKRatC(6001, 1000), 7201}};
  for (const Case& c : cases)
    EXPECT_EQ(SDK_DRIVERC::SortRuleLength(c.inches), c.length) << c.inches.num << "/" << c.inches.den;
}

// --- The query ----------------------------------------------------------------------------------

TEST_F(SortSend, TheQueryAsksForTheFourConfigurations) {
  SDK_DRIVERC& d = Sorter();
  TraceFile trace;
  d.SendSortManagerGet();
  // The whole element is compared, so the order of the four is fixed as well: bar code, multifeed,
  // patch, size. They are empty and stand in a get where the rules use a set.
  EXPECT_EQ(Body(trace.text()),
            "<sortmgrsend><sortmgrget><sortbarcodeconfig></sortbarcodeconfig><sortmultifeedconfig>"
            "</sortmultifeedconfig><sortpatchconfig></sortpatchconfig><sortsizeconfig></sortsizeconfig></sortmgrget>"
            "</sortmgrsend>");
}

// --- Every request -----------------------------------------------------------------------------

TEST_F(SortSend, NoRequestGoesToTheSimulatedDevice) {
  SDK_DRIVERC& d = Simulated();
  ASSERT_TRUE(d.GetSimulate());
  d.m_SortingPatchOn = 1;
  d.m_SortingSizeOn = 1;
  // Both index tags are moved off 0, so the checks at the end can tell an untouched index from one
  // that was reset.
  d.m_SortingPatchRulesIndex = 2;
  d.m_SortingSizeRulesCount = 1;
  TraceFile trace;
  d.SendSizeSortingRules();
  d.SendPatchSortingRules();
  d.SendSortManagerGet();
  d.SendSortMultifeedEnable(1);
  EXPECT_EQ(CountTasks(trace.text(), "sortmgrsend"), 0u);
  EXPECT_EQ(d.m_SortingPatchRulesIndex.GetValue(), 2);
  EXPECT_EQ(d.m_SortingSizeRulesCount.GetValue(), 1);
}

TEST_F(SortSend, ARefusedRequestDoesNotReachTheCaller) {
  SDK_DRIVERC& d = Sorter();
  ClearPatchRules(d);
  d.m_SortingPatchOn = 1;
  StorePatchRule(d, 0, {2, 0, 0, 0, 1, 0});
  // The index tags are set after the rule is stored, as storing uses the same tags to pick its
  // slot.
  d.m_SortingPatchRulesIndex = 4;
  d.m_SortingSizeRulesCount = 1;
  struct Case {
    const char* what;
    // Pointers to member functions, so one loop can put the three sends through the same checks.
    void (SDK_DRIVERC::*send)();
  } const cases[] = {{"patch rules", &SDK_DRIVERC::SendPatchSortingRules},
                     {"size rules", &SDK_DRIVERC::SendSizeSortingRules},
                     {"query", &SDK_DRIVERC::SendSortManagerGet}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set again in each pass, since one fault is used up by one send.
    EXPECT_EQ(Control("fault = fail sortmgrsend 1"), "ok");
    TraceFile trace;
    // The inner parentheses are needed: a call binds tighter than .* in C++.
    EXPECT_NO_THROW((d.*c.send)());
    EXPECT_EQ(CountTasks(trace.text(), "sortmgrsend"), 1u);
    EXPECT_NE(TaskText(trace.text(), "sortmgrsend").find("fail"), std::string::npos) << trace.text();
    // The refusal must not leave an index moved either: it has to be put back on the failing path
    // as on the normal one. After the query both must simply be untouched.
    EXPECT_EQ(d.m_SortingPatchRulesIndex.GetValue(), 4);
    EXPECT_EQ(d.m_SortingSizeRulesCount.GetValue(), 1);
  }
}

// The batch start sends the multifeed switch, its destination, the size
// rules and the patch rules, in this order, before its begin; a scanner
// without sorting gets none of them.
TEST_F(SortSend, TheBatchStartSendsTheSortingBeforeTheBegin) {
  SDK_DRIVERC& d = Sorter();
  ASSERT_TRUE(d.SupportsSorting());
  d.m_ScanType = 3;
  d.m_WindowCountFront = 1;
  d.m_SortingMultifeedEnable = 1;
  d.m_SortingMultifeedDestination = 1;
  d.m_SortingSizeOn = 1;
  // Greater than 8 inches, which is sent as 9600, the length looked for below. The patch rule of
  // type 6 is found as patchtype6 in the same way.
  StoreSizeRule(d, 0, {3, SDKRatC(8, 1), SDKRatC(8, 1), 1});
  ClearPatchRules(d);
  d.m_SortingPatchOn = 1;
  StorePatchRule(d, 0, {6, 0, 1, 0, 1, 0});
  // Opened after all settings are stored, so that the count of four covers the batch alone.
  TraceFile trace;
  d.ScanBatchStart(0);
  d.ScanBatchFinish(0);
  const std::string text = trace.text();
  std::vector<size_t> at;
  // One mark for each of the four requests and, last, the begin. Their positions in the trace are
  // collected in this order.
  for (const char* part : {"<sortmultifeedenable>true</sortmultifeedenable>",
                           "<sortmultifeedpaperdestination>uppertray</sortmultifeedpaperdestination>",
                           "<sortsizelength1>9600</sortsizelength1>", "<sortpatchtype>patchtype6</sortpatchtype>",
                           "<xid name=\"scanbegin\""}) {
    at.push_back(text.find(part));
    EXPECT_NE(at.back(), std::string::npos) << part;
  }
  // Rising positions prove the order. A missing part would be npos and was already reported by
  // name in the loop.
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
  // Four separate requests, one for each setting, and no further one from the finish.
  EXPECT_EQ(CountTasks(text, "sortmgrsend"), 4u);

  // Takes away the four capabilities and the trait, and the assertion below makes sure that this
  // is enough for the driver to report no sorting. The sorting tags stay on from the first half,
  // so they would still ask for all four requests.
  for (SDKCapBitC cap : {SDKCap::kSortMultifeed, SDKCap::kSortSize, SDKCap::kSortPatch, SDKCap::kSortBarcode})
    d.SetCapability(cap, false);
  d.m_bSortingTrait = 0;
  ASSERT_FALSE(d.SupportsSorting());
  TraceFile again;
  d.ScanBatchStart(0);
  d.ScanBatchFinish(0);
  EXPECT_EQ(CountTasks(again.text(), "sortmgrsend"), 0u);
  // The begin shows that the second batch really started; without it the zero above would prove
  // nothing.
  EXPECT_EQ(CountTasks(again.text(), "scanbegin"), 1u);
}

}  // namespace
