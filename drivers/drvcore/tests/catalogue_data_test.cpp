// The catalogue data: its rows against the counts of the catalogue tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue_file.h"

namespace {

// Checks the rows that Catalogue() returns, both tags and standard classes, against fixed counts
// and against each other, so that an edit to the data which changes a total or breaks a
// cross-reference fails here. The tests change nothing and don't depend on one another's order;
// each walks the rows afresh through Count, std::find_if or a loop. Totals catch rows that were
// lost or gained, while named rows show which tag moved when a total still adds up. A change to
// the catalogue therefore usually means changing several numbers here together, because many of
// them are sums of one another.
std::string Lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, and a plain char above 0x7F can be negative. The string is a copy, so the
  // catalogue's own name keeps its case.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Gives the number of tags for which the predicate holds. The cast turns the signed difference
// type of std::count_if into int, so results compare directly with the plain literals in the
// tests.
template <class Pred>
int Count(Pred pred) {
  // One reference supplies both begin() and end(), so the two iterators surely belong to the same
  // container.
  const auto& tags = Catalogue().tags;
  return static_cast<int>(std::count_if(tags.begin(), tags.end(), pred));
}

// Pins the size, both ends and one run in the middle instead of the whole order. A row moved
// elsewhere without touching these places is not noticed here.
TEST(CatalogueData, NamesAreUniqueAndInConstructionOrder) {
  const auto& tags = Catalogue().tags;
  // 487 is the base of many later sums: the kinds, the numbered and unnumbered tags, the choice
  // sources and the saved answers each add up to it. It is an ASSERT because front() and back()
  // below need a catalogue that isn't empty.
  ASSERT_EQ(tags.size(), 487u);
  EXPECT_EQ(tags.front().name, "DriverVersion");
  EXPECT_EQ(tags.back().name, "SoundFile");
  std::set<std::string> names;
  // Names are compared in lower case, so two tags that differ only in case count as duplicates.
  // insert() returns false in second for a name already in the set, and the message then gives the
  // later of the two rows.
  for (const CatalogueRow& r : tags) EXPECT_TRUE(names.insert(Lower(r.name)).second) << r.name;
  // A few neighbours of the construction order, odd spellings kept.
  const std::vector<std::string> run = {"SortingPatchOn", "PatchRuleAddButtonEnabled", "SortingPatchlRulesEnabled"};
  // Finds the first name of the run; the names after it must then follow directly, with no row
  // between them.
  auto at = std::find_if(tags.begin(), tags.end(), [&](const CatalogueRow& r) { return r.name == run[0]; });
  // Must stop the test when the name is missing, since the loop below indexes from this iterator.
  ASSERT_NE(at, tags.end());
  for (size_t i = 0; i < run.size(); ++i) EXPECT_EQ(at[static_cast<long>(i)].name, run[i]);
}

TEST(CatalogueData, KindsAndStandardClasses) {
  // The three kinds add up to the whole catalogue, 406 + 52 + 29 = 487, so a row with a fourth
  // kind, or a misspelled one, makes at least one of these counts wrong.
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.kind == "long"; }), 406);
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.kind == "text"; }), 52);
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.kind == "rat"; }), 29);
  // A cls of "-" means the tag has no standard class. With 95 tags naming a class, 95 class rows
  // and one user for each class, the two lists pair off one to one as long as the class names
  // differ.
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.cls != "-"; }), 95);
  // Every standard class serves exactly one tag, of its own kind.
  const auto& classes = Catalogue().classes;
  ASSERT_EQ(classes.size(), 95u);
  // The outer loop runs over the classes, not the tags, so a class that no tag uses is found too:
  // its users count stays 0 and fails after the inner loop.
  for (const StdClassRow& c : classes) {
    int users = 0;
    for (const CatalogueRow& r : Catalogue().tags) {
      if (r.cls != c.cls) continue;
      ++users;
      EXPECT_EQ(r.kind, c.kind) << c.cls;
      // A tag with a standard class carries the word "class" here and leaves the real gate to the
      // class row. That is why the Numbers test counts gates in two places.
      EXPECT_EQ(r.gate, "class") << r.name;
      // The tag's number and index tags are the class's.
      EXPECT_EQ(r.number, c.number) << r.name;
      // A class without index tags says nothing about the tag's own index list, so the list is
      // compared only when the class has one.
      if (!c.index.empty()) {
        EXPECT_TRUE(r.indexFromClass) << r.name;
        EXPECT_EQ(r.index, c.index) << r.name;
      }
    }
    EXPECT_EQ(users, 1) << c.cls;
  }
}

// The rows give other counts of fixed and gated numbers than the summary of
// the tables (209 fixed, 56 gated); the rows hold.
TEST(CatalogueData, Numbers) {
  // Number 0 stands for a tag without a number. The two halves cover the catalogue: 222 + 265 =
  // 487.
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.number == 0; }), 222);
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.number != 0; }), 265);
  std::map<std::string, int> gates;
  for (const CatalogueRow& r : Catalogue().tags) {
    if (r.number == 0) {
      // Without a number there is nothing to gate, so a named gate on such a row is an error in
      // the data. "class" is still allowed, because it only refers to the class row.
      EXPECT_TRUE(r.gate == "-" || r.gate == "class") << r.name;
    }
    // Counts only gates named in the tag row itself. "-" is no gate, and "class" is left to the
    // class count further down, so no tag is counted in both.
    if (r.number != 0 && r.gate != "-" && r.gate != "class") ++gates[r.gate];
  }
  int gated = 0;
  for (const auto& g : gates) gated += g.second;
  // The total covers more gates than the five listed below: 25 + 13 + 12 + 7 + 5 = 62, which
  // leaves 23 tags under other gate names. A new gated tag changes this sum even if its gate isn't
  // listed.
  EXPECT_EQ(gated, 85);
  // operator[] adds a missing gate with the value 0, so a renamed gate shows up as 0 against the
  // expected count. The sum above is already taken by then and isn't affected.
  EXPECT_EQ(gates["imageaddress"], 25);
  EXPECT_EQ(gates["stamp"], 13);
  EXPECT_EQ(gates["printorstamp"], 12);
  EXPECT_EQ(gates["patchsorting"], 7);
  EXPECT_EQ(gates["sizesorting"], 5);
  // Gated by their standard class: Window, ManualTimeout, Group3Options,
  // ImpSide, ImpType (ImpVersion passes the filter always).
  int classGated = 0;
  // Reads the gate from the class rows, where the tags marked "class" leave it. The row with
  // number 5872 is taken out by its number, not by its gate.
  for (const StdClassRow& c : Catalogue().classes)
    if (c.gate != "-" && c.number != 5872) ++classGated;
  EXPECT_EQ(classGated, 5);
  // No two tags share a number.
  std::set<uint16_t> numbers;
  for (const CatalogueRow& r : Catalogue().tags) {
    // Zero is skipped because 222 tags share it as their mark for no number; only real numbers
    // have to be unique.
    if (r.number) {
      EXPECT_TRUE(numbers.insert(r.number).second) << r.name;
    }
  }
}

TEST(CatalogueData, IndexTagsLinkedItemsAndOverrides) {
  // Leaves out index lists taken over from a standard class. The next count includes them, so the
  // difference, 153 - 144 = 9, is the number of tags that get their index from the class.
  EXPECT_EQ(Count([](const CatalogueRow& r) { return !r.index.empty() && !r.indexFromClass; }), 144);
  EXPECT_EQ(Count([](const CatalogueRow& r) { return !r.index.empty(); }), 153);
  EXPECT_EQ(Count([](const CatalogueRow& r) { return !r.linked.empty(); }), 97);
  // This is the disabled column, not the disabledRule column that the rule-table test reads. Their
  // totals, 217 here and 320 there, are separate and need not move together.
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.disabled != "base" && r.disabled != "class"; }), 217);
  // rfind(prefix, 0) == 0 is a prefix test: the search may only match at position 0. Help texts
  // that refer to the class with "class:" are left out, as are rows with "-".
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.help != "-" && r.help.rfind("class:", 0) != 0; }), 15);
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.colour != "-"; }), 2);
  // Every index tag is a tag of the catalogue.
  std::map<std::string, size_t> position;
  const auto& tags = Catalogue().tags;
  // Collects all names before any index is looked up, so a tag may use an index tag that comes
  // later in the catalogue. The lookup is exact, so an index name in another case counts as
  // unknown.
  for (size_t i = 0; i < tags.size(); ++i) position[tags[i].name] = i;
  for (size_t i = 0; i < tags.size(); ++i)
    for (const std::string& ix : tags[i].index) {
      // Stops the test at the first unknown index name; the message gives the tag and the name it
      // asked for.
      ASSERT_TRUE(position.count(ix)) << tags[i].name << " " << ix;
    }
  std::map<std::string, int> byIndex;
  for (const CatalogueRow& r : tags)
    for (const std::string& ix : r.index) ++byIndex[ix];
  // These count uses, not rows. The eight numbers add up to 163, more than the 153 rows that have
  // an index, because a tag can have more than one index tag and then counts once under each.
  EXPECT_EQ(byIndex["Window"], 77);
  EXPECT_EQ(byIndex["SubWindow"], 8);
  EXPECT_EQ(byIndex["SideIndex"], 36);
  EXPECT_EQ(byIndex["ImprinterIndex"], 29);
  EXPECT_EQ(byIndex["ImprinterLevel"], 2);
  EXPECT_EQ(byIndex["SortingPatchRulesIndex"], 6);
  EXPECT_EQ(byIndex["SortingSizeRulesCount"], 4);
  EXPECT_EQ(byIndex["ControlSheet"], 1);
}

}  // namespace

namespace {

// The rows whose builder depends on other settings: a hand-written dependent
// builder of their group, by number (until it is written the tag keeps the
// value class's any-value set).
struct DependentRow {
  // Must match the catalogue's name exactly, including case, because the rows are found with a
  // plain comparison.
  const char* name;
  // The part after "own:" in the choice source of the tag, so "ColorBrightness" stands for
  // "own:ColorBrightness".
  const char* group;
  // Kept as text because it is joined to "para:" and compared with the choice set. Numbers start
  // again at 1 in each group, so a builder is identified only by group and number together.
  const char* number;
};
// Tags with the same group and number share one builder: PatchReader1 to PatchReader4 all have
// number 5 of JpegQuantization. The 53 rows thus name 36 different builders. A new "para:" row in
// the catalogue needs a row here, or the two counts of 53 no longer describe the same tags.
const DependentRow kDependentRows[] = {
    {"ATP", "ACDAmount", "1"}, {"BackStreamSecondary", "ACDAmount", "2"}, {"BatchCodeAtStart", "ACDAmount", "3"},
    {"BatchCodeLevel", "ACDAmount", "4"}, {"BrightnessAuto", "ACDAmount", "5"}, {"CameraMode", "ACDAmount", "6"},
    {"CharacterSet", "ACDAmount", "7"}, {"ColorDropout", "ColorBrightness", "1"}, {"EnergySaver", "ColorBrightness", "2"},
    {"EnhancedSeparation", "ColorBrightness", "3"}, {"Feeder", "ColorBrightness", "4"}, {"FrontStreamPrimary", "ColorBrightness", "5"},
    {"FrontStreamSecondary", "ColorBrightness", "6"}, {"JpegQuantization", "JpegQuantization", "1"},
    {"LogImageFromScanner", "JpegQuantization", "2"}, {"LogImageToApp", "JpegQuantization", "2"}, {"Mode", "JpegQuantization", "3"},
    {"PatchList", "JpegQuantization", "4"}, {"PatchReader1", "JpegQuantization", "5"}, {"PatchReader2", "JpegQuantization", "5"},
    {"PatchReader3", "JpegQuantization", "5"}, {"PatchReader4", "JpegQuantization", "5"}, {"PowerOffTimeout", "JpegQuantization", "6"},
    {"SortingMultifeedDestination", "SamplesPerPixel", "1"}, {"SortingPatchDestination", "SamplesPerPixel", "1"},
    {"SortingPatchDestinationUI", "SamplesPerPixel", "1"}, {"SortingPatchSheetsDestination", "SamplesPerPixel", "1"},
    {"SortingPatchSheetsDestinationUI", "SamplesPerPixel", "1"}, {"SortingPatchTypeUI", "SamplesPerPixel", "2"},
    {"SortingSizeDestination", "SamplesPerPixel", "1"}, {"SortingSizeDestinationUI", "SamplesPerPixel", "1"},
    {"SortingSizeLength1", "SamplesPerPixel", "3"}, {"SortingSizeLength2", "SamplesPerPixel", "3"},
    {"SortingSizeOperationUI", "SamplesPerPixel", "2"}, {"TogglePatch", "SamplesPerPixel", "4"}, {"TransportTimeout", "SamplesPerPixel", "5"},
    {"TurnOnLogging", "SamplesPerPixel", "6"}, {"UIImageMerge", "USMXSensorCenterRight", "1"}, {"UltrasonicSensor", "USMXSensorCenterRight", "2"},
    {"UltrasonicSensorLeft", "USMXSensorCenterRight", "3"}, {"UltrasonicSensorMiddle", "USMXSensorCenterRight", "3"},
    {"UltrasonicSensorRight", "USMXSensorCenterRight", "3"}, {"Units", "USMXSensorCenterRight", "4"}, {"XOverScanPixel", "USMXSensorCenterRight", "5"},
    {"IAControl", "IACheckDigit", "1"}, {"IACounterLevel1", "IACheckDigit", "2"}, {"IACounterLevel2", "IACheckDigit", "2"},
    {"IACounterLevel3", "IACheckDigit", "2"}, {"IAPatchList", "IACheckDigit", "3"}, {"ImpCounterResetValue", "IACheckDigit", "5"},
    {"JamAction", "IACheckDigit", "6"}, {"QorbADFTimeout", "IACheckDigit", "4"}, {"QorbBatchCount", "IACheckDigit", "4"},
};

}  // namespace

// Splits the choice sources into those with the prefix "own:", which also name a group, and the
// plain words. Sources are counted once by type and, for "own:", a second time by group.
TEST(CatalogueData, EveryTagHasOneChoiceSource) {
  std::map<std::string, int> sources;
  std::map<std::string, int> ownPerGroup;
  int dependent = 0;
  for (const CatalogueRow& r : Catalogue().tags) {
    const std::string& s = r.choice.source;
    if (s.rfind("own:", 0) == 0) {
      ++sources["own"];
      // Cuts off the four characters of "own:", so "own:ACDAmount" is counted under "ACDAmount".
      ++ownPerGroup[s.substr(4)];
      // A set beginning with "para:" marks a builder that depends on other settings; other sets of
      // an "own:" row are counted in the group but not here.
      if (r.choice.set.rfind("para:", 0) == 0) ++dependent;
    } else {
      ++sources[s];
      // Only "own:" rows use the set column. A set beside any other source would be a leftover
      // that the source doesn't call for.
      EXPECT_EQ(r.choice.set, "-") << r.name;
    }
  }
  // Comparing whole maps also catches a source word that isn't in the list, such as a misspelled
  // one, since it would add a key. The nine counts add up to 487, one source for each tag.
  EXPECT_EQ(sources, (std::map<std::string, int>{{"own", 311}, {"std", 17}, {"text", 9}, {"long", 12}, {"kit", 42},
                                                   {"hand12", 85}, {"hand13", 9}, {"config", 1}, {"iplist", 1}}));
  // The group counts add up to the 311 "own" tags above: 46 + 48 + 73 + 73 + 25 + 46. Moving a tag
  // between groups changes two of them and leaves the sum alone.
  EXPECT_EQ(ownPerGroup, (std::map<std::string, int>{{"ACDAmount", 46}, {"ColorBrightness", 48}, {"JpegQuantization", 73},
                                                      {"SamplesPerPixel", 73}, {"USMXSensorCenterRight", 25}, {"IACheckDigit", 46}}));
  // The same 53 as the length of kDependentRows, which is what makes that table complete and not
  // just correct for the rows it has.
  EXPECT_EQ(dependent, 53);
  // The standard classes' own builders: 23 rows, 7 of them dependent.
  int standard = 0, standardDependent = 0;
  // Here the set column belongs to the class rows, so these figures are separate from the 17 tags
  // whose source is "std" and from the 53 dependent tags.
  for (const StdClassRow& c : Catalogue().classes) {
    if (c.choice.set == "-") continue;
    ++standard;
    if (c.choice.set.rfind("para:", 0) == 0) ++standardDependent;
  }
  EXPECT_EQ(standard, 23);
  EXPECT_EQ(standardDependent, 7);
}

// Has at least one tag for each of the nine source words, so a swap of two tags that leaves the
// totals unchanged can still be caught.
TEST(CatalogueData, ChoiceSourcesOfNamedTags) {
  struct Case {
    const char* name;
    const char* source;
  } cases[] = {
      {"Backing", "own:ACDAmount"}, {"SideIndex", "own:SamplesPerPixel"}, {"Bell", "std"},         {"SnapCoords", "std"},
      {"ScannerID", "text"},     {"YieldProc", "long"},       {"PreviewCallback", "long"}, {"Brightness", "kit"},
      {"Window", "hand12"},      {"IAEnable", "hand13"},      {"Config_1", "config"},  {"IPList", "iplist"},
      {"Units", "own:USMXSensorCenterRight"},   {"ImpVersion", "hand12"},
  };
  for (const auto& c : cases) {
    const auto& tags = Catalogue().tags;
    auto row = std::find_if(tags.begin(), tags.end(), [&](const CatalogueRow& r) { return r.name == c.name; });
    ASSERT_NE(row, tags.end()) << c.name;
    EXPECT_EQ(row->choice.source, c.source) << c.name;
  }
  // A tag whose set comes from its standard class has that class.
  for (const CatalogueRow& r : Catalogue().tags)
    if (r.choice.source == "std") {
      // The source "std" takes the choices from the standard class, so it would have nothing to
      // refer to in a row whose class is "-".
      EXPECT_NE(r.cls, "-") << r.name;
    }
}

// Checks the hand-written table against the catalogue in one direction, row by row; the length
// check after the loop and the count of 53 dependent tags in the other test close the gap in the
// opposite direction.
TEST(CatalogueData, DependentRowsNameTheirGroupAndNumber) {
  for (const DependentRow& p : kDependentRows) {
    const auto& tags = Catalogue().tags;
    auto row = std::find_if(tags.begin(), tags.end(), [&](const CatalogueRow& r) { return r.name == p.name; });
    ASSERT_NE(row, tags.end()) << p.name;
    // For the row of Feeder this expects the source "own:ColorBrightness", and the set check after
    // it expects "para:4".
    EXPECT_EQ(row->choice.source, std::string("own:") + p.group) << p.name;
    EXPECT_EQ(row->choice.set, std::string("para:") + p.number) << p.name;
  }
  EXPECT_EQ(sizeof kDependentRows / sizeof kDependentRows[0], 53u);
  // Only the dependent builders written so far have a hand-written
  // GetChoice; the others keep the any-value set.
  const std::set<std::string> written = {
      "ATP",          "BackStreamSecondary",  "BatchCodeAtStart", "BatchCodeLevel",  "BrightnessAuto",
      "CameraMode",   "CharacterSet",         "ColorDropout",     "EnergySaver",     "EnhancedSeparation",
      "Feeder",       "FrontStreamPrimary",   "FrontStreamSecondary", "IAControl",   "IACounterLevel1",
      "IACounterLevel2", "IACounterLevel3", "IAPatchList",   "QorbADFTimeout",   "QorbBatchCount",  "ImpCounterResetValue",
      "JamAction",       "TurnOnLogging",
      // JpegQuantization to UseOldAffects
      "JpegQuantization", "LogImageFromScanner", "LogImageToApp", "Mode", "PatchList", "PatchReader1", "PatchReader2",
      "PatchReader3", "PatchReader4", "PowerOffTimeout",
      // SamplesPerPixel to USMXSensorCenterLeft
      "SortingMultifeedDestination", "SortingPatchDestination", "SortingPatchDestinationUI",
      "SortingPatchSheetsDestination", "SortingPatchSheetsDestinationUI", "SortingSizeDestination",
      "SortingSizeDestinationUI", "SortingPatchTypeUI", "SortingSizeOperationUI", "SortingSizeLength1",
      "SortingSizeLength2", "TogglePatch", "TransportTimeout",
      // USMXSensorCenterRight to YieldProc
      "UIImageMerge", "UltrasonicSensor", "UltrasonicSensorLeft", "UltrasonicSensorMiddle", "UltrasonicSensorRight",
      "Units", "XOverScanPixel"};
  // Walks the catalogue and not kDependentRows, so a dependent tag that is missing from that table
  // is still checked here.
  for (const CatalogueRow& r : Catalogue().tags)
    if (r.choice.set.rfind("para:", 0) == 0) {
      // The comparison works both ways: a name in the set without GetChoice in the hand column
      // fails, and so does GetChoice on a dependent tag that isn't in the set. The set now holds
      // the same 53 names as kDependentRows, so each dependent row has to have GetChoice.
      EXPECT_EQ(r.hand.find("GetChoice") != std::string::npos, written.count(r.name) == 1) << r.name;
    }
}

// Every tag has one saved answer: always, never, the kit's (while it has a
// number) or a rule of its own.
TEST(CatalogueData, SavedAnswers) {
  std::map<std::string, int> answers;
  // Only the exact text "rule:hand" is folded into "rule". Any other text after the colon would
  // become a key of its own and make the map comparison fail.
  for (const CatalogueRow& r : Catalogue().tags) ++answers[r.saved == "rule:hand" ? "rule" : r.saved];
  // The four answers add up to 487. Changing the answer of one tag therefore changes two of these
  // numbers.
  EXPECT_EQ(answers, (std::map<std::string, int>{{"true", 204}, {"false", 126}, {"kit", 112}, {"rule", 45}}));
  struct Case {
    const char* name;
    const char* saved;
  } const cases[] = {
      // standard classes answer, and the catalogue agrees
      {"BrightnessAuto", "true"}, {"XResolution", "true"}, {"Units", "true"}, {"ScannerID", "false"},
      {"NetworkSocketHandle", "false"}, {"Config_1", "false"}, {"YieldProc", "false"},
      // the tag class over its standard class
      {"MaxPages", "true"}, {"Window", "false"}, {"Compression", "rule"}, {"Group3Options", "rule"},
      // the kit's answer: a fixed number, a gated one, none
      {"ATP", "kit"}, {"DuplexAutomatic", "kit"}, {"ImprinterDateFormat", "kit"}, {"ImprinterTimeFormat", "kit"},
      {"QorbBatchCount", "kit"}, {"BasicRotation", "kit"}, {"USMXIgnoreZoneInch", "kit"},
      // never, though numbered
      {"CurrentBinaryRes", "false"}, {"ScannerConnected", "false"}, {"TurnOnLogging", "false"},
      // rules of their own
      {"BarcodeEnabled", "rule"}, {"IAFormat", "rule"}, {"SortingSizeRulesCount", "rule"}, {"Patch15", "rule"},
      // always
      {"ACDAmount", "true"}, {"Backing", "true"}, {"SoundFile", "true"}, {"YResolution", "true"},
  };
  for (const Case& c : cases) {
    const auto& tags = Catalogue().tags;
    auto row = std::find_if(tags.begin(), tags.end(), [&](const CatalogueRow& r) { return r.name == c.name; });
    ASSERT_NE(row, tags.end()) << c.name;
    // Compares the part before the colon, so "rule:hand" counts as "rule". Without a colon find()
    // returns npos and substr() takes the whole text, which leaves "true", "false" and "kit" as
    // they are.
    EXPECT_EQ(row->saved.substr(0, row->saved.find(':')), c.saved) << c.name;
  }
}

// The tags whose values coming back from the scan side are not stored.
TEST(CatalogueData, StickyAnswers) {
  // Gathers names instead of a count, so a failure shows which tag was added or lost.
  std::set<std::string> notSticky;
  for (const CatalogueRow& r : Catalogue().tags) {
    // The column is text, so an empty or misspelled cell would otherwise pass silently as sticky,
    // because only "false" is collected below.
    EXPECT_TRUE(r.sticky == "true" || r.sticky == "false") << r.name;
    if (r.sticky == "false") notSticky.insert(r.name);
  }
  // Sets are compared in full, in both directions: these 25 tags have "false", and the other 462
  // must have "true".
  EXPECT_EQ(notSticky,
            (std::set<std::string>{"AdvancedProperties", "BasicProperties", "BitsPerSample", "ColorDropout", "Compression",
                                   "DFDetectStatus", "Group3Options", "IAControl", "ImageLength", "ImageLengthInch",
                                   "ImageWidth", "ImageWidthInch", "KFactor", "PhotoMetric", "PlanarConfiguration",
                                   "SamplesPerPixel", "SorterProperties", "StampProperties", "UseProperties", "XPosition",
                                   "XPositionInch", "XResolution", "YPosition", "YPositionInch", "YResolution"}));
}

namespace {

// Whether a row overrides a rule slot: a cell of its own ("class" leaves it
// to the standard class), or a hand-written body.
bool Overrides(const CatalogueRow& r, const std::string& cell, const char* slot) {
  // Either side is enough, and a row with both still counts once. A cell of "class" gives false on
  // its own, but true when the hand column names the slot. The slot is searched as part of the
  // text, so its spelling must be that used in the hand column.
  return (cell != "-" && cell != "class") || r.hand.find(slot) != std::string::npos;
}

}  // namespace

// The rows of the rule tables of the colour detection and adjustment, tone,
// blank-page, transport, multifeed, cropping, rotation and image-stream
// tags, the scanner, image-format and window tags, the document-index,
// image-address, imprinter, print-on-image and stamp tags, the image edge and
// merge tags, the document indexing and patch tags, the bar-code and
// batch-code tags, the transport, power and image-processing tags, the page
// report and log tags, the sorting tags, the feeding, multifeed and
// split-document tags and the user-interface tags, and how many of them
// override applicability, visibility and the disabled rule.
TEST(CatalogueData, RuleCellsOfTheRuleTables) {
  // First compares each table with its own three totals, then compares the whole catalogue with
  // the overall totals. Moving a tag to another table means correcting the counts of both tables,
  // while the overall totals stay as they are.
  struct Table {
    const char* what;
    std::vector<const char*> rows;
    // How many of the rows override each of the three rules. One row can count in all three, so
    // the numbers don't add up to the number of rows: the first table has 19 rows and 2 + 4 + 15 =
    // 21 overrides.
    int applies, shown, disabled;
  } const tables[] = {
      {"scanner, feeder, connection and profile tags",
       {"JamAction", "LampTimeoutEnable", "LampTimeout", "LongestDocument", "ManualTimeout", "MaxPages", "MediaType",
        "NotUsingCitrix", "PowerOffTimeoutEnabled", "PowerOffTimeout", "ProfileHelpButton", "ProfileNameSelect",
        "ProfileNewDescription", "ProfileNewName", "ProfileUnprotectedEnabler", "Rescan", "ScanType",
        "ScannerConnected", "SleeveMUDL"},
       2, 4, 15},
      {"image format, geometry and side-index tags",
       {"JpegQuantization", "KFactor", "NoiseFilterType", "PageOrientation", "PageSize", "PlanarConfiguration",
        "Polarity", "RedBrightness", "ScanOrientation", "SharpenImage", "ShowCustomJpeg", "SideIndex", "SnapCoords",
        "SnapToSizeEnabled", "SnapToSize"},
       9, 3, 7},
      {"image, window and driver option tags",
       {"StreakRemoval", "StreakRemovalOn", "StreamList", "TextEnhancement", "ThicknessAmount", "Threshold",
        "TotalOrientation", "TurnOnLogging", "Units", "UsePresets", "UseProperties", "WhiteBackground", "Window",
        "XOverScanPixel"},
       7, 5, 11},
      {"colour detection and colour adjustment tags",
       {"ACDAmount", "ACDLearnModeEnabled", "ACDThreshold", "BackgroundAdjustAggressiveness", "BackgroundAdjustApply",
        "BackgroundAdjustMode", "BlueBrightness", "ColorBalanceAggressiveness", "ColorBalanceMode",
        "ColorBrightnessMode", "ColorBrightness", "ColorCalibrate", "ColorContrast", "ColorDropoutAggressiveness",
        "ColorDropoutFormData", "ColorDropoutIncludeOriginal", "ColorDropout", "ColorTable", "ControlSheet",
        "DetectPageType"},
       18, 7, 11},
      {"tone, image-format and blank-page tags",
       {"ATP", "BasicBlank", "Binarization", "BlankBitonalOn", "BlankBitonal", "BlankColorOn", "BlankColor",
        "BlankDetection", "BlankGrayOn", "BlankGrayscale", "BlankLearnEnabled", "Brightness", "ContrastAuto",
        "ContrastManual", "Contrast", "CurrentBinaryRes", "CurrentColorRes"},
       11, 0, 11},
      {"transport, multifeed and driver-frame tags",
       {"ActiveFeed", "AdvancedProperties", "BasicProperties", "CalMode", "CalModeMsg", "CarrierSheet", "Config_1",
        "CopyrightInfo", "DFAction", "DFAlarmEnable", "DFAlarm", "DFLengthAutoSet", "DFLength", "DFMaxLenInch",
        "DFMaxLenMM", "DFThicknessEnable"},
       9, 5, 14},
      {"cropping, rotation and image-stream tags",
       {"AddBorder", "AggressiveCropping", "AutoDeskew", "AutoRotationAngle", "AutoRotation", "BackStreamPrimary",
        "BackStreamSecondary", "BasicRotation", "CameraMode", "CanScanArea", "CharacterSet", "Cropping",
        "CroppingType", "DataOrientation", "DetectPageSize"},
       14, 6, 12},
      {"document-index and image-address tags",
       {"DocIndex1", "DocIndex2", "DocIndex3", "DocIndex4", "DocIndex5", "DocIndex6", "DocIndex7", "IACheckDigit",
        "IACounterLevel1", "IACounterLevel2", "IACounterLevel3", "IACounterWidth1", "IACounterWidth2",
        "IACounterWidth3", "IADisplayFormat", "IAEnable", "IAFieldALevel", "IAFieldAWidth", "IAFieldBLevel",
        "IAFieldBWidth", "IAFieldCLevel", "IAFieldCWidth", "IAFieldDLevel", "IAFieldDWidth", "IAFormat",
        "IALevelToFollow1", "IALevelToFollow2", "IALevelToFollow3", "IAPatchList", "IAPreset", "IAStartingStringA",
        "IAStartingStringB", "IAStartingStringC", "IAStartingStringD", "IAStartingStringE", "IAStartingStringF",
        "ImageAddressExample", "IndexDocCounter", "IndexModeMsg", "IndexPageCounter"},
       17, 29, 40},
      {"imprinter and stamp-offset tags",
       {"DigitalStampXOffsetInch", "DigitalStampXOffsetPixel", "GraphicSelected", "ImpCounterIncrement",
        "ImpCounterReset", "ImpCounterResetValue", "ImprinterCounterDigits", "ImprinterDateDelim",
        "ImprinterDateFormat", "ImprinterEnable", "ImprinterExample", "ImprinterFont", "ImprinterFormat",
        "ImprinterHelpButton", "ImprinterIndex", "ImprinterLeadingZeroes", "ImprinterLevel", "ImprinterOrientation",
        "ImprinterStringTag", "ImprinterTimeFormat", "ImprinterXOffset", "ImprinterXOffsetInch",
        "ImprinterXOffsetPixel", "ImprinterYOffset", "ImprinterYOffsetInch", "ImprinterYOffsetPixel"},
       16, 2, 25},
      {"print-on-image and sequential-counter tags",
       {"PrintOnImageFront", "PrintOnImageLeftInch", "PrintOnImageLeft", "PrintOnImageRear", "PrintOnImageTopInch",
        "PrintOnImageTop", "PrinterFontResize", "SequentialCounterStr", "SequentialCounter"},
       5, 2, 9},
      {"digital stamp tags",
       {"StampBorder", "StampBorderColor", "StampBorderThickness", "StampFirstPage", "StampGraphic",
        "StampGraphicAlignment", "StampGraphicEnabled", "StampGraphicFilename", "StampLayoutSide", "StampOpacity",
        "StampOrientation", "StampProperties", "StampSpecificDate", "StampSpecificDateActive", "StampSpecificTime",
        "StampSpecificTimeActive", "StampText", "StampTextColor", "StampTextSize"},
       5, 2, 19},
      {"image edge, merge and size tags",
       {"ImageEdgeFill", "ImageEdgeFillBottom", "ImageEdgeFillLeft", "ImageEdgeFillRight", "ImageEdgeFillTop",
        "ImageEdgeFrame", "ImageMerge"},
       5, 1, 7},
      {"document indexing and patch-code tags",
       {"NewJob", "PageIndex1", "PageIndex2", "PageIndex3", "PageIndex4", "PageIndex5", "PageIndex6", "PageIndex7",
        "PagePatch1", "PagePatch2", "PagePatch3", "PagePatch4", "PagePatch5", "PagePatch6", "PagePatch7", "Patch10",
        "Patch11", "Patch12", "Patch13", "Patch14", "Patch15", "PatchCode1", "PatchCode2", "PatchCode3",
        "PatchCode4", "PatchCode6", "PatchCodeBell", "PatchCode", "PatchCodeT", "PatchCodeTransferDefinition",
        "PatchList", "PatchReader1", "PatchReader2", "PatchReader3", "PatchReader4", "PatchRuleAddButtonEnabled",
        "PatchTLevel2", "PatchTLevel3", "PatchcodeParameters", "PrintOnPatch"},
       12, 26, 39},
      {"bar-code and batch-code tags",
       {"BCArea", "BCCount", "BCLengthInch", "BCOrientation", "BCWidthInch", "BCXPositionInch", "BCYPositionInch",
        "BarCodeType", "Barcode128", "Barcode25", "Barcode39", "BarcodeCodabar", "BarcodeEan13", "BarcodeEan8",
        "BarcodeEnabled", "BarcodeImageEnhancement", "BarcodePDF417", "BarcodeQR", "BarcodeUpcA", "BarcodeUpcE",
        "BatchCodeAtEnd", "BatchCodeAtStart", "BatchCodeEnable", "BatchCodeLevel", "BatchCodePageCount"},
       24, 3, 24},
      {"transport, power and image-processing tags",
       {"Dither", "DocumentHandling", "DocumentProtection", "DuplexAutomatic", "EasyStacking", "EnableArea",
        "EnergySaver", "EnhancedSeparation", "FeedOrientation", "FilterConfigureDlg", "FilterEnabled", "FlatbedMUDL",
        "ForegroundBoldnessAggressiveness", "ForegroundBoldnessMode", "FrontStreamSecondary",
        "GeneralRuleAddButtonEnabled", "GreenBrightness", "HalftoneRemoval", "IPList", "QorbADFTimeout",
        "QorbDFThickness", "QorbLampTimeout"},
       12, 6, 13},
      {"page report and log tags",
       {"LogDescription", "LogFileNameStr", "LogImageFromScanner", "LogImageToApp", "LogSaveImages", "LogType"},
       2, 0, 6},
      {"sorting tags",
       {"SorterProperties", "SortingDeletePatchImageUI", "SortingDestination", "SortingGeneralRulesEnabled",
        "SortingMultifeedDestination", "SortingMultifeedEnable", "SortingPatchHelpButton", "SortingPatchOn",
        "SortingPatchRulesIndex", "SortingPatchSheetsDestinationUI", "SortingPatchSheetsNumberUI",
        "SortingPatchSheetsUI", "SortingPatchlRulesEnabled", "SortingSizeHelpButton", "SortingSizeLength2UI",
        "SortingSizeOn", "SortingSizeRulesCount"},
       4, 6, 13},
      {"feeding, multifeed and split-document tags",
       {"SoundFile", "SoundFileButton", "SplitDocumentAndLabel", "SplitDocumentLengthMax", "SplitDocumentLengthMin",
        "SplitDocumentLengthMode", "SplitDocumentMode", "StapleDetection", "TogglePatch", "TogglePatchEffect",
        "TransportStartStop", "TransportTimeout", "TransportTimeoutEnable", "TransportTimeoutResponse",
        "USMXCalibrate", "USMXIgnoreZone", "USMXIgnoreZoneInch", "USMXSensorCenter", "USMXSensorCenterLeft",
        "USMXSensorCenterRight", "USMXSensorLeft", "USMXSensorRight", "UltrasonicSensitivity", "UltrasonicSensor",
        "UltrasonicSensorLeft", "UltrasonicSensorMiddle", "UltrasonicSensorRight"},
       21, 9, 27},
      {"user-interface tags",
       {"UIACDCustomEnabled", "UIAFormat", "UIBlankLearnContent", "UIContrast", "UIDFLength", "UIDetectPageType",
        "UIDither", "UIImageEdgeFillBottom", "UIImageEdgeFillLeft", "UIImageEdgeFillRight", "UIImageEdgeFillTop",
        "UIImageMerge", "UIPageOrientation", "UIPaperSource", "UIPatchCode", "UIPlaySound", "UIRotation",
        "UITotalOrientation"},
       13, 7, 17},
  };
  const auto& tags = Catalogue().tags;
  for (const Table& t : tables) {
    int applies = 0, shown = 0, disabled = 0;
    for (const char* name : t.rows) {
      auto row = std::find_if(tags.begin(), tags.end(), [&](const CatalogueRow& r) { return r.name == name; });
      // A name that isn't in the catalogue ends the whole test, including the tables after it and
      // the overall totals, because the row is read right below.
      ASSERT_NE(row, tags.end()) << name;
      // The bool adds 0 or 1, so each row raises each count by at most one.
      applies += Overrides(*row, row->applies, "IsApplicable");
      shown += Overrides(*row, row->shown, "IsVisible");
      disabled += Overrides(*row, row->disabledRule, "IsDisabled");
      // A rule left to the standard class needs one.
      for (const std::string* cell : {&row->applies, &row->shown, &row->disabledRule}) {
        // Overrides does not count a cell of "class" by itself, so the cell is checked here: it
        // hands the rule to a standard class, and a tag without one would have no source for that
        // rule.
        if (*cell == "class") {
          EXPECT_NE(row->cls, "-") << name;
        }
      }
    }
    EXPECT_EQ(applies, t.applies) << t.what;
    EXPECT_EQ(shown, t.shown) << t.what;
    EXPECT_EQ(disabled, t.disabled) << t.what;
  }

  // Over the whole catalogue: every tag with a rule row is in one table, no
  // tag outside the tables overrides a rule, and the overrides add up to the
  // catalogue's totals.
  std::set<std::string> listed;
  for (const Table& t : tables) {
    for (const char* name : t.rows) {
      // A tag in two tables would have its overrides counted in both, and the table counts would
      // then no longer add up to the totals at the end.
      EXPECT_TRUE(listed.insert(name).second) << name << " is in two tables";
    }
  }
  // Leaves 487 - 372 = 115 tags outside the tables; the next loop checks that none of them
  // overrides a rule.
  EXPECT_EQ(listed.size(), 372u);
  int applies = 0, shown = 0, disabled = 0;
  for (const CatalogueRow& row : tags) {
    const int a = Overrides(row, row.applies, "IsApplicable");
    const int s = Overrides(row, row.shown, "IsVisible");
    const int d = Overrides(row, row.disabledRule, "IsDisabled");
    if (!listed.count(row.name)) {
      // Each term is 0 or 1, so a sum of 0 means that none of the three rules is overridden. A tag
      // that gains its first override must be added to a table and not only to the totals.
      EXPECT_EQ(a + s + d, 0) << row.name << " overrides a rule outside the tables";
    }
    applies += a;
    shown += s;
    disabled += d;
  }
  // The applies counts of the 19 tables add up to this number, as their shown counts do to 123 and
  // their disabled counts to 320. A new override therefore has to be entered twice, in its table
  // and here.
  EXPECT_EQ(applies, 206);
  EXPECT_EQ(shown, 123);
  EXPECT_EQ(disabled, 320);
}
