// The filter list of drvfilters: the types and their parameters, the text of
// an entry's parameters taken from the tags and given back, and the list of
// selected filters with its names, moves, removals, module cache, choices
// and traces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drvfilters/filterlist.h"
#include "fixture.h"
#include "sdklib/choice.h"

namespace {

// Pins the rules that callers of the filter list rely on. The first two tests call free functions
// and need no driver, while the others run on a driver built and started anew for each test, so
// list, tags and cache do not carry over. Tags are the state shared between the parts: adding an
// entry collects its parameters from them, giving an entry a text writes them, and a successful
// move selects the moved entry. Many expected texts contain default tag values, so changing a
// default in the driver changes results here too.
TEST(DrvfiltersTypes, NamesCodesParametersAndDialogs) {
  const struct {
    const char* name;
    int32_t code;
    size_t parameters;
    bool dialog;
  } cases[] = {
      {"Barcode Detection", 0, 18, true}, {"Border Removal", 1, 0, false},  {"Dilation", 2, 4, true},
      {"Erosion", 3, 4, true},            {"Halftone Removal", 4, 0, false}, {"Hole Removal", 5, 0, false},
      {"Invert Image", 6, 0, false},      {"Line Removal", 7, 14, true},    {"Noise Removal", 8, 4, true},
      {"Patchcode Detection", 9, 0, false}, {"Skeleton", 10, 0, false},     {"Smoothing", 11, 3, true},
      // Exact and case-sensitive: anything else is Unknown.
      {"dilation", 12, 0, false},         {"Dilation ", 12, 0, false},      {"", 12, 0, false},
      {"Unknown", 12, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FilterTypeCode(c.name), c.code) << c.name;
    // Code 12, the answer for names the table lacks, must also be accepted here and give an empty
    // list.
    EXPECT_EQ(FilterParameterNames(c.code).size(), c.parameters) << c.name;
    EXPECT_EQ(FilterHasDialog(c.code), c.dialog) << c.name;
  }
  // A null name is answered like an unknown text.
  EXPECT_EQ(FilterTypeCode(nullptr), 12);
  EXPECT_STREQ(FilterTypeName(7), "Line Removal");
  // Code 13 lies one past Unknown, and the answer is null, so a caller has to check before using
  // the name.
  EXPECT_EQ(FilterTypeName(13), nullptr);
  // The order counts as well as the names, because the parameter text of an entry is written in
  // this order.
  EXPECT_EQ(FilterParameterNames(kFilterDilation),
            (std::vector<std::string>{"DilationHorizontal", "DilationVertical", "DilationDiagonal",
                                      "DilationPassCount"}));
  // For the longer lists one position stands for the whole: a name inserted or dropped before
  // index 11 shifts this one and fails the check.
  EXPECT_EQ(FilterParameterNames(kFilterBarcode)[11], "BarcodeAddon5");
  EXPECT_EQ(FilterParameterNames(kFilterLineRemoval)[6], "LineHMinLength");
  EXPECT_EQ(FilterParameterNames(kFilterSmoothing).back(), "SmoothingCornerWhite");
}

// A separator ends a piece instead of standing between two, so "a;b;" gives two pieces and ";;"
// gives two empty ones. The empty text is the exception: it has no separator and still gives one
// empty piece.
TEST(DrvfiltersText, SplittingAndDecimals) {
  const struct {
    std::string text;
    std::vector<std::string> pieces;
  } splits[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a;b", {"a", "b"}},
      {"a;b;", {"a", "b"}},
      {";a", {"", "a"}},
      {"a;;b", {"a", "", "b"}},
      {";", {""}},
      {";;", {"", ""}},
  };
  for (const auto& s : splits) EXPECT_EQ(SplitFilterText(s.text, ';'), s.pieces) << '"' << s.text << '"';
  // Leading blanks and one sign are accepted, then digits are read up to the first other
  // character, so "\t 3 4" gives 3 and " -12x" gives -12. Text without leading digits gives 0.
  // Leading zeros do not mean octal, and a number outside 32 bits stops at the nearest limit
  // instead of wrapping.
  const struct {
    const char* text;
    int32_t value;
  } numbers[] = {{"12", 12},        {" -12x", -12},        {"+7", 7},       {"\t 3 4", 3},  {"x1", 0},
                 {"", 0},           {"-", 0},              {"0042", 42},    {"2147483647", 2147483647},
                 {"99999999999", 2147483647}, {"-2147483648", INT32_MIN}, {"-99999999999", INT32_MIN}};
  for (const auto& n : numbers) EXPECT_EQ(ParseFilterDecimal(n.text), n.value) << '"' << n.text << '"';
  EXPECT_EQ(ParseFilterDecimal(nullptr), 0);
}

class DrvfiltersList : public FilterDriverTest {
 protected:
  // The base builds the driver and sets d, which Start needs to send its message, so the base has
  // to run first.
  void SetUp() override {
    FilterDriverTest::SetUp();
    Start();
  }
  // A reference to the driver's own member, so each call in the tests changes the list that the
  // driver's tags show.
  SDK_DRIVERC::FiltersSelectedSuperC& List() { return d->m_FiltersSelected; }
  std::vector<std::string> Order() { return List().GetOrder(); }
  // Gives the name the list really chose, which lets a test check generated names. A refused add
  // becomes the text "(null)", so refusals compare like other results.
  std::string Added(const char* type, const char* name = nullptr) {
    FilterEntry* entry = List().Add(type, name);
    return entry ? entry->GetDisplayName() : "(null)";
  }
  // The list's own choices (the gate answers the disabled choice while the
  // list is empty).
  std::vector<std::string> Choices() {
    // Opened before the choices are asked for and kept until the return, so the count and each
    // text are read under the same conditions.
    SDKBypassScopeC bypass(d);
    ChoiceSetOwner set(List().GetChoice());
    std::vector<std::string> texts;
    for (int32_t i = 0; i < set->GetCount(); ++i) texts.push_back(set->GetAscii(i));
    return texts;
  }
};

TEST_F(DrvfiltersList, GeneratedNamesCountTheirTypeAndNeverRepeat) {
  EXPECT_EQ(Added("Dilation"), "Dilation 1");
  EXPECT_EQ(Added("Dilation"), "Dilation 2");
  EXPECT_EQ(Added("Erosion"), "Erosion 1");
  // With Dilation 1 and 2 listed, Dilation 1 removed: the count gives 2,
  // which is taken, so the next free number.
  List().Remove("Dilation 1");
  EXPECT_EQ(Added("Dilation"), "Dilation 3");
  // The new entry goes to the end, and the freed number 1 is not used again even though no entry
  // holds it.
  EXPECT_EQ(Order(), (std::vector<std::string>{"Dilation 2", "Erosion 1", "Dilation 3"}));
  // Removal has to drop the name from the index as well, or the index would still count four.
  EXPECT_EQ(List().m_Index.size(), 3u);
  // A given name already listed is refused; the entry it names stays.
  FilterEntry* kept = List().Find("Dilation 2");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(Added("Smoothing", "Dilation 2"), "(null)");
  // Comparing pointers shows that the refused add left the very same object in place, not an equal
  // replacement.
  EXPECT_EQ(List().Find("Dilation 2"), kept);
  EXPECT_EQ(kept->GetTypeName(), "Dilation");
  EXPECT_EQ(Order().size(), 3u);
  // A given name is kept as it is, whatever its type.
  EXPECT_EQ(Added("Skeleton", "My skeleton"), "My skeleton");
  // Dilation 10 is not Dilation 1.
  List().Reset();
  for (int i = 1; i <= 10; ++i) Added("Dilation");
  List().Remove("Dilation 1");
  // Looked up through the index here and through the order below, since a removal matching by
  // prefix could damage either one.
  EXPECT_NE(List().Find("Dilation 10"), nullptr);
  EXPECT_EQ(Order().back(), "Dilation 10");
  EXPECT_EQ(Order().size(), 9u);
}

TEST_F(DrvfiltersList, TheListHoldsAtMost256Entries) {
  for (int i = 0; i < 256; ++i) ASSERT_NE(List().Add("Invert Image", nullptr), nullptr) << i;
  EXPECT_EQ(List().Add("Invert Image", nullptr), nullptr);
  // A free given name is refused too, so the limit does not depend on how the name is made.
  EXPECT_EQ(List().Add("Invert Image", "another"), nullptr);
  EXPECT_EQ(Order().size(), 256u);
  EXPECT_EQ(Choices().size(), 256u);
}

// Each case builds its list, does one operation, then checks order, trace, selection and index
// together. Refused operations are held to the same checks, so they must leave the order and index
// as they were.
TEST_F(DrvfiltersList, MovesRemovalsAndTheirTraces) {
  StartTrace();
  const struct {
    const char* what;
    std::vector<std::string> before;
    char op;  // u up, d down, r remove
    const char* name;
    std::vector<std::string> after;
    const char* trace;
    const char* selected;  // the tag's text afterwards, or null when unchanged
  } cases[] = {
      {"down with one entry", {"Dilation 1"}, 'd', "Dilation 1", {"Dilation 1"},
       "The list is empty. Nothing to move.", nullptr},
      {"up with one entry", {"Dilation 1"}, 'u', "Dilation 1", {"Dilation 1"},
       "The list is empty. Nothing to move.", nullptr},
      {"up the first", {"Dilation 1", "Erosion 1"}, 'u', "Dilation 1", {"Dilation 1", "Erosion 1"},
       "Cannot move. Nowhere to go.", nullptr},
      {"up a name not listed", {"Dilation 1", "Erosion 1"}, 'u', "Smoothing 1", {"Dilation 1", "Erosion 1"},
       "Cannot move. Nowhere to go.", nullptr},
      {"down the last", {"Dilation 1", "Erosion 1"}, 'd', "Erosion 1", {"Dilation 1", "Erosion 1"},
       "Cannot move. Nowhere to go.", nullptr},
      {"down", {"Dilation 1", "Erosion 1", "Skeleton 1"}, 'd', "Dilation 1",
       {"Erosion 1", "Dilation 1", "Skeleton 1"}, "moved: [Dilation 1]", "Dilation 1"},
      {"up", {"Dilation 1", "Erosion 1", "Skeleton 1"}, 'u', "Skeleton 1",
       {"Dilation 1", "Skeleton 1", "Erosion 1"}, "moved: [Skeleton 1]", "Skeleton 1"},
      {"remove", {"Dilation 1", "Erosion 1"}, 'r', "Dilation 1", {"Erosion 1"}, "removed [Dilation 1]", nullptr},
      {"remove from nothing", {}, 'r', "Dilation 1", {}, "List is empty. Nothing to remove.", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    List().Reset();
    for (const std::string& name : c.before) {
      // The type is the text before the last space, so a type of two words would survive: "Line
      // Removal 1" gives "Line Removal". The number is not passed on. The list generates it again,
      // so the names in a case must be numbered as the list would number them.
      const std::string type = name.substr(0, name.rfind(' '));
      ASSERT_EQ(Added(type.c_str()), name);
    }
    // Adding the entries writes to the trace too, and the file grows over all cases. Searching
    // only past this length keeps an earlier line from satisfying the check.
    const size_t traced = Trace().size();
    if (c.op == 'u') List().MoveUp(c.name);
    if (c.op == 'd') List().MoveDown(c.name);
    if (c.op == 'r') List().Remove(c.name);
    EXPECT_EQ(Order(), c.after);
    const std::string trace = Trace().substr(traced);
    EXPECT_NE(trace.find(c.trace), std::string::npos) << trace;
    // The entering and leaving lines are expected for refused operations as well, so an early
    // return must still write both.
    const std::string scope = std::string("SDK_DRIVERC::FiltersSelectedC::") +
                              (c.op == 'u' ? "MoveUp" : c.op == 'd' ? "MoveDown" : "Remove");
    EXPECT_NE(trace.find("+ " + scope), std::string::npos) << trace;
    EXPECT_NE(trace.find("- " + scope), std::string::npos) << trace;
    if (c.selected) {
      EXPECT_EQ(Text("FiltersSelected"), c.selected);
    }
    // The index holds exactly the names of the order.
    EXPECT_EQ(List().m_Index.size(), c.after.size());
    for (const std::string& name : c.after) EXPECT_NE(List().Find(name.c_str()), nullptr) << name;
  }
  // Without a name the move takes the selected entry.
  List().Reset();
  Added("Dilation");
  Added("Erosion");
  // Erosion 1 is second, so the move has somewhere to go. With the first entry selected it would
  // be refused.
  Tag("FiltersSelected")->SetAscii("Erosion 1");
  List().MoveUp(nullptr);
  EXPECT_EQ(Order(), (std::vector<std::string>{"Erosion 1", "Dilation 1"}));
  // The add's trace: the type and the given display name.
  const size_t traced = Trace().size();
  Added("Smoothing", "Corners");
  EXPECT_NE(Trace().substr(traced).find("Added: [Smoothing] , [Corners]"), std::string::npos);
}

TEST_F(DrvfiltersList, TheChoicesAreTheNamesInOrderOrEmpty) {
  EXPECT_EQ(Choices(), std::vector<std::string>{"<empty>"});
  EXPECT_FALSE(Tag("FiltersSelected")->IsApplicable());
  EXPECT_EQ(Text("FiltersSelected"), "") << "the disabled value while nothing is selected";
  Added("Dilation");
  Added("Skeleton");
  Added("Dilation");
  // The choices follow the order of adding and are not grouped by type.
  EXPECT_EQ(Choices(), (std::vector<std::string>{"Dilation 1", "Skeleton 1", "Dilation 2"}));
  EXPECT_EQ(Text("FiltersSelected"), "Dilation 1") << "the first is the default";
  // Empties the list by single removals instead of Reset, so the placeholder must also return
  // after the last Remove.
  for (const char* name : {"Dilation 1", "Skeleton 1", "Dilation 2"}) List().Remove(name);
  EXPECT_EQ(Choices(), std::vector<std::string>{"<empty>"});
  // The choice texts: the type part localised (no translation here), the
  // number part as it is; a name without a space whole; an empty text
  // empty.
  Added("Line Removal");
  Added("Skeleton", "Skeleton");
  Added("Erosion", "Erosion  7");
  SDKTagBaseC* tag = Tag("FiltersSelected");
  EXPECT_STREQ(tag->GetChoiceText(0, 0), "Line Removal 1");
  EXPECT_STREQ(tag->GetChoiceText(1, 0), "Skeleton");
  // Both spaces come back, so splitting off the type part and joining it again must neither add
  // nor lose a blank.
  EXPECT_STREQ(tag->GetChoiceText(2, 0), "Erosion  7");
  Tag("FiltersSelected")->SetAscii("Skeleton");
  EXPECT_STREQ(tag->GetValueText(0, 0), "Skeleton");
  // The tag's default empties the list.
  tag->SetDefaultOne();
  EXPECT_TRUE(Order().empty());
  // Names left in the index would make later adds see them as taken.
  EXPECT_TRUE(List().m_Index.empty());
}

TEST_F(DrvfiltersList, EntriesTakeTheirParametersFromTheTags) {
  FilterEntry* dilation = List().Add("Dilation", nullptr);
  ASSERT_NE(dilation, nullptr);
  EXPECT_TRUE(dilation->HasParameters());
  EXPECT_EQ(dilation->GetTypeCode(), kFilterDilation);
  // No collecting call is made here: Add itself read the tags. The pairs are joined by semicolons
  // with none at the end.
  EXPECT_EQ(dilation->GetParameters(), "DilationHorizontal=1;DilationVertical=1;DilationDiagonal=0;DilationPassCount=1");
  FilterEntry* skeleton = List().Add("Skeleton", nullptr);
  EXPECT_FALSE(skeleton->HasParameters());
  EXPECT_EQ(skeleton->GetParameters(), "");
  // A type the table lacks: code 12, no parameters.
  FilterEntry* lower = List().Add("dilation", nullptr);
  ASSERT_NE(lower, nullptr);
  EXPECT_EQ(lower->GetDisplayName(), "dilation 1");
  EXPECT_EQ(lower->GetTypeCode(), kFilterUnknown);
  EXPECT_FALSE(lower->HasParameters());
  // Line Removal: the measurements as their texts.
  Tag("LineHMinLength")->SetAscii("0.5 in");
  Tag("LineVEnable")->SetLong(0, 0);
  FilterEntry* lines = List().Add("Line Removal", nullptr);
  // With LineVEnable at 0 the other vertical parameters read as 0 or empty, while the horizontal
  // ones keep their values.
  EXPECT_EQ(lines->GetParameters(),
            "LineModeRemove=0;LineModeRepair=1;LineModeReconstruct=1;LineModeRemoveForm=0;LineHEnable=1;"
            "LineHStraightLine=1;LineHMinLength=0.5 in;LineHMaxGap=1/100\";LineHCurvature=33;LineVEnable=0;"
            "LineVStraightLine=0;LineVMinLength=;LineVMaxGap=;LineVCurvature=0");
  FilterEntry* noise = List().Add("Noise Removal", nullptr);
  EXPECT_EQ(noise->GetParameters(),
            "NoiseMaxHeight=1/100\";NoiseMaxWidth=1/100\";NoiseMaxAreaPercent=100;NoiseMinSeparation=1/400\"");
  FilterEntry* barcode = List().Add("Barcode Detection", nullptr);
  // The first 40 characters end inside the third name, enough to show the start and the order
  // without fixing all 18 values.
  EXPECT_EQ(barcode->GetParameters().substr(0, 40), "BarcodeAll=1;Barcode3of9=1;BarcodeInterl");
  // A parameter name without a tag adds its separator only.
  FilterEntry custom("Custom", "custom");
  // The names are chosen to mix an integer, a missing tag, a rational and a measurement text in
  // one entry that is not in the list.
  custom.SetParameterNames({"DilationPassCount", "NoSuchTag", "XResolution", "NoiseMaxWidth"});
  custom.CollectParameters(d);
  // The missing tag shows as two separators in a row. The resolution is built from the tag itself,
  // so the check does not depend on its default.
  EXPECT_EQ(custom.GetParameters(), "DilationPassCount=1;;XResolution=" +
                                        std::to_string(Tag("XResolution")->GetRational(0).num) + "/" +
                                        std::to_string(Tag("XResolution")->GetRational(0).den) +
                                        ";NoiseMaxWidth=1/100\"");
}

TEST_F(DrvfiltersList, EntriesGiveTheirParametersBackToTheTags) {
  FilterEntry* dilation = List().Add("Dilation", nullptr);
  ASSERT_NE(dilation, nullptr);
  // Pieces without '=', with an unknown name, with an empty name or wholly empty are passed over,
  // and those after them still apply. NoiseMaxHeight belongs to another type and is written all
  // the same, so names are not limited to the entry's own parameters.
  dilation->SetParameters(d, "DilationPassCount= -12x;junk;NoSuchTag=3;DilationDiagonal=1;;"
                             "=5;NoiseMaxHeight=2 mm=x;XResolution=77");
  EXPECT_EQ(Tag("DilationPassCount")->UserGetLong(0), -12) << "the stored value, as read";
  EXPECT_EQ(Long("DilationDiagonal"), 1);
  EXPECT_EQ(Text("NoiseMaxHeight"), "2 mm=x") << "the value is all after the first '='";
  // The entry keeps the text exactly as given, including the pieces that had no effect, and does
  // not rebuild it from the tags.
  EXPECT_EQ(dilation->GetParameters(), "DilationPassCount= -12x;junk;NoSuchTag=3;DilationDiagonal=1;;"
                                       "=5;NoiseMaxHeight=2 mm=x;XResolution=77");
  // Rationals are written but not given back.
  const SDKRatC resolution = Tag("XResolution")->GetRational(0);
  // Multiplying by the denominator also catches an unreduced 77, such as 154/2.
  EXPECT_NE(resolution.num, 77 * resolution.den);
  // Applying its own text again changes nothing.
  dilation->SetParameters(d, dilation->GetParameters());
  EXPECT_EQ(Long("DilationDiagonal"), 1);
}

TEST_F(DrvfiltersList, TheCacheGivesBackTheListOfTheDialogsStart) {
  FilterEntry* dilation = List().Add("Dilation", nullptr);
  List().Add("Skeleton", nullptr);
  // Copied as a string, so it stays valid when the restore replaces the list.
  const std::string parameters = dilation->GetParameters();
  // True saves the present list and false puts the saved one back.
  List().CacheChoices(true);
  // The user adds an erosion and changes the dilation's parameters, then
  // cancels.
  List().Add("Erosion", nullptr);
  Tag("DilationPassCount")->SetLong(0, 5);
  // Changing a tag alone leaves the entry's text as it was; it has to collect again. The check
  // that follows makes sure there is a change for the restore to undo.
  dilation->CollectParameters(d);
  ASSERT_NE(dilation->GetParameters(), parameters);
  List().CacheChoices(false);
  EXPECT_EQ(Order(), (std::vector<std::string>{"Dilation 1", "Skeleton 1"}));
  // Looked up again instead of using the earlier pointer, which need not outlive the restore.
  FilterEntry* restored = List().Find("Dilation 1");
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->GetTypeName(), "Dilation");
  EXPECT_EQ(restored->GetParameters(), parameters);
  EXPECT_EQ(Long("DilationPassCount"), 1) << "the restored entry's parameters are applied";
  EXPECT_EQ(List().Find("Erosion 1"), nullptr);
  // The cache keeps the saved list for a second restore; an empty list
  // saved gives back an empty list.
  List().Reset();
  // Reset empties the list but not the cache, so the same two entries return.
  List().CacheChoices(false);
  EXPECT_EQ(Order(), (std::vector<std::string>{"Dilation 1", "Skeleton 1"}));
  List().Reset();
  // Saving an empty list replaces the two saved entries; it is not taken as having nothing to
  // restore.
  List().CacheChoices(true);
  List().Add("Smoothing", nullptr);
  List().CacheChoices(false);
  EXPECT_TRUE(Order().empty());
}

TEST_F(DrvfiltersList, TheAvailableFiltersAndThePercentText) {
  // The sign belongs to the shown text only: the parameter text of a Noise Removal entry holds the
  // bare number.
  EXPECT_STREQ(Tag("NoiseMaxAreaPercent")->GetValueText(0, 0), "100%");
  Tag("NoiseMaxAreaPercent")->SetLong(0, 45);
  EXPECT_STREQ(Tag("NoiseMaxAreaPercent")->GetValueText(0, 0), "45%");
  EXPECT_EQ(Text("FiltersAvailable"), "Barcode Detection");
  Tag("FiltersAvailable")->SetAscii("Noise Removal");
  EXPECT_EQ(Text("FiltersAvailable"), "Noise Removal");
  // The earlier valid choice is not kept as a fallback: the tag goes to the first type, not back
  // to Noise Removal.
  Tag("FiltersAvailable")->SetAscii("Sharpening");
  EXPECT_EQ(Text("FiltersAvailable"), "Barcode Detection") << "a text no choice has reads as the default";
}

}  // namespace
