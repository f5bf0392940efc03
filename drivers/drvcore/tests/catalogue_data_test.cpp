// The catalogue data: its rows against the counts of the catalogue tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "catalogue_file.h"

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

template <class Pred>
int Count(Pred pred) {
  const auto& tags = Catalogue().tags;
  return static_cast<int>(std::count_if(tags.begin(), tags.end(), pred));
}

TEST(CatalogueData, NamesAreUniqueAndInConstructionOrder) {
  const auto& tags = Catalogue().tags;
  ASSERT_EQ(tags.size(), 487u);
  EXPECT_EQ(tags.front().name, "DriverVersion");
  EXPECT_EQ(tags.back().name, "SoundFile");
  std::set<std::string> names;
  for (const CatalogueRow& r : tags) EXPECT_TRUE(names.insert(Lower(r.name)).second) << r.name;
  // A few neighbours of the construction order, odd spellings kept.
  const std::vector<std::string> run = {"SortingPatchOn", "PatchRuleAddButtonEnabled", "SortingPatchlRulesEnabled"};
  auto at = std::find_if(tags.begin(), tags.end(), [&](const CatalogueRow& r) { return r.name == run[0]; });
  ASSERT_NE(at, tags.end());
  for (size_t i = 0; i < run.size(); ++i) EXPECT_EQ(at[static_cast<long>(i)].name, run[i]);
}

TEST(CatalogueData, KindsAndStandardClasses) {
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.kind == "long"; }), 406);
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.kind == "text"; }), 52);
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.kind == "rat"; }), 29);
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.cls != "-"; }), 95);
  // Every standard class serves exactly one tag, of its own kind.
  const auto& classes = Catalogue().classes;
  ASSERT_EQ(classes.size(), 95u);
  for (const StdClassRow& c : classes) {
    int users = 0;
    for (const CatalogueRow& r : Catalogue().tags) {
      if (r.cls != c.cls) continue;
      ++users;
      EXPECT_EQ(r.kind, c.kind) << c.cls;
      EXPECT_EQ(r.gate, "class") << r.name;
      // The tag's number and index tags are the class's.
      EXPECT_EQ(r.number, c.number) << r.name;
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
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.number == 0; }), 222);
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.number != 0; }), 265);
  std::map<std::string, int> gates;
  for (const CatalogueRow& r : Catalogue().tags) {
    if (r.number == 0) {
      EXPECT_TRUE(r.gate == "-" || r.gate == "class") << r.name;
    }
    if (r.number != 0 && r.gate != "-" && r.gate != "class") ++gates[r.gate];
  }
  int gated = 0;
  for (const auto& g : gates) gated += g.second;
  EXPECT_EQ(gated, 85);
  EXPECT_EQ(gates["imageaddress"], 25);
  EXPECT_EQ(gates["stamp"], 13);
  EXPECT_EQ(gates["printorstamp"], 12);
  EXPECT_EQ(gates["patchsorting"], 7);
  EXPECT_EQ(gates["sizesorting"], 5);
  // Gated by their standard class: Window, ManualTimeout, Group3Options,
  // ImpSide, ImpType (ImpVersion passes the filter always).
  int classGated = 0;
  for (const StdClassRow& c : Catalogue().classes)
    if (c.gate != "-" && c.number != 5872) ++classGated;
  EXPECT_EQ(classGated, 5);
  // No two tags share a number.
  std::set<uint16_t> numbers;
  for (const CatalogueRow& r : Catalogue().tags) {
    if (r.number) {
      EXPECT_TRUE(numbers.insert(r.number).second) << r.name;
    }
  }
}

TEST(CatalogueData, IndexTagsLinkedItemsAndOverrides) {
  EXPECT_EQ(Count([](const CatalogueRow& r) { return !r.index.empty() && !r.indexFromClass; }), 144);
  EXPECT_EQ(Count([](const CatalogueRow& r) { return !r.index.empty(); }), 153);
  EXPECT_EQ(Count([](const CatalogueRow& r) { return !r.linked.empty(); }), 97);
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.disabled != "base" && r.disabled != "class"; }), 217);
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.help != "-" && r.help.rfind("class:", 0) != 0; }), 15);
  EXPECT_EQ(Count([](const CatalogueRow& r) { return r.colour != "-"; }), 2);
  // Every index tag is a tag of the catalogue.
  std::map<std::string, size_t> position;
  const auto& tags = Catalogue().tags;
  for (size_t i = 0; i < tags.size(); ++i) position[tags[i].name] = i;
  for (size_t i = 0; i < tags.size(); ++i)
    for (const std::string& ix : tags[i].index) {
      ASSERT_TRUE(position.count(ix)) << tags[i].name << " " << ix;
    }
  std::map<std::string, int> byIndex;
  for (const CatalogueRow& r : tags)
    for (const std::string& ix : r.index) ++byIndex[ix];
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

// The rows whose builder depends on other settings, written after a
// numbered paragraph of their catalogue Part (and until then keeping the
// value class's any-value set).
struct ParagraphRow {
  const char* name;
  const char* part;
  const char* paragraph;
};
const ParagraphRow kParagraphRows[] = {
    {"ATP", "10.102", "1"}, {"BackStreamSecondary", "10.102", "2"}, {"BatchCodeAtStart", "10.102", "3"},
    {"BatchCodeLevel", "10.102", "4"}, {"BrightnessAuto", "10.102", "5"}, {"CameraMode", "10.102", "6"},
    {"CharacterSet", "10.102", "7"}, {"ColorDropout", "10.103", "1"}, {"EnergySaver", "10.103", "2"},
    {"EnhancedSeparation", "10.103", "3"}, {"Feeder", "10.103", "4"}, {"FrontStreamPrimary", "10.103", "5"},
    {"FrontStreamSecondary", "10.103", "6"}, {"JpegQuantization", "10.104", "1"},
    {"LogImageFromScanner", "10.104", "2"}, {"LogImageToApp", "10.104", "2"}, {"Mode", "10.104", "3"},
    {"PatchList", "10.104", "4"}, {"PatchReader1", "10.104", "5"}, {"PatchReader2", "10.104", "5"},
    {"PatchReader3", "10.104", "5"}, {"PatchReader4", "10.104", "5"}, {"PowerOffTimeout", "10.104", "6"},
    {"SortingMultifeedDestination", "10.105", "1"}, {"SortingPatchDestination", "10.105", "1"},
    {"SortingPatchDestinationUI", "10.105", "1"}, {"SortingPatchSheetsDestination", "10.105", "1"},
    {"SortingPatchSheetsDestinationUI", "10.105", "1"}, {"SortingPatchTypeUI", "10.105", "2"},
    {"SortingSizeDestination", "10.105", "1"}, {"SortingSizeDestinationUI", "10.105", "1"},
    {"SortingSizeLength1", "10.105", "3"}, {"SortingSizeLength2", "10.105", "3"},
    {"SortingSizeOperationUI", "10.105", "2"}, {"TogglePatch", "10.105", "4"}, {"TransportTimeout", "10.105", "5"},
    {"TurnOnLogging", "10.105", "6"}, {"UIImageMerge", "10.106", "1"}, {"UltrasonicSensor", "10.106", "2"},
    {"UltrasonicSensorLeft", "10.106", "3"}, {"UltrasonicSensorMiddle", "10.106", "3"},
    {"UltrasonicSensorRight", "10.106", "3"}, {"Units", "10.106", "4"}, {"XOverScanPixel", "10.106", "5"},
    {"IAControl", "10.110", "1"}, {"IACounterLevel1", "10.110", "2"}, {"IACounterLevel2", "10.110", "2"},
    {"IACounterLevel3", "10.110", "2"}, {"IAPatchList", "10.110", "3"}, {"ImpCounterResetValue", "10.110", "5"},
    {"JamAction", "10.110", "6"}, {"QorbADFTimeout", "10.110", "4"}, {"QorbBatchCount", "10.110", "4"},
};

}  // namespace

TEST(CatalogueData, EveryTagHasOneChoiceSource) {
  std::map<std::string, int> sources;
  std::map<std::string, int> ownPerPart;
  int paragraphs = 0;
  for (const CatalogueRow& r : Catalogue().tags) {
    const std::string& s = r.choice.source;
    if (s.rfind("own:", 0) == 0) {
      ++sources["own"];
      ++ownPerPart[s.substr(4)];
      if (r.choice.set.rfind("para:", 0) == 0) ++paragraphs;
    } else {
      ++sources[s];
      EXPECT_EQ(r.choice.set, "-") << r.name;
    }
  }
  EXPECT_EQ(sources, (std::map<std::string, int>{{"own", 311}, {"std", 17}, {"text", 9}, {"long", 12}, {"kit", 42},
                                                   {"hand12", 85}, {"hand13", 9}, {"config", 1}, {"iplist", 1}}));
  EXPECT_EQ(ownPerPart, (std::map<std::string, int>{{"10.102", 46}, {"10.103", 48}, {"10.104", 73},
                                                      {"10.105", 73}, {"10.106", 25}, {"10.110", 46}}));
  EXPECT_EQ(paragraphs, 53);
  // The standard classes' own builders: 23 rows, 7 of them after a paragraph.
  int standard = 0, standardParagraphs = 0;
  for (const StdClassRow& c : Catalogue().classes) {
    if (c.choice.set == "-") continue;
    ++standard;
    if (c.choice.set.rfind("para:", 0) == 0) ++standardParagraphs;
  }
  EXPECT_EQ(standard, 23);
  EXPECT_EQ(standardParagraphs, 7);
}

TEST(CatalogueData, ChoiceSourcesOfNamedTags) {
  struct Case {
    const char* name;
    const char* source;
  } cases[] = {
      {"Backing", "own:10.102"}, {"SideIndex", "own:10.105"}, {"Bell", "std"},         {"SnapCoords", "std"},
      {"ScannerID", "text"},     {"YieldProc", "long"},       {"PreviewCallback", "long"}, {"Brightness", "kit"},
      {"Window", "hand12"},      {"IAEnable", "hand13"},      {"Config_1", "config"},  {"IPList", "iplist"},
      {"Units", "own:10.106"},   {"ImpVersion", "hand12"},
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
      EXPECT_NE(r.cls, "-") << r.name;
    }
}

TEST(CatalogueData, ParagraphRowsNameTheirParagraph) {
  for (const ParagraphRow& p : kParagraphRows) {
    const auto& tags = Catalogue().tags;
    auto row = std::find_if(tags.begin(), tags.end(), [&](const CatalogueRow& r) { return r.name == p.name; });
    ASSERT_NE(row, tags.end()) << p.name;
    EXPECT_EQ(row->choice.source, std::string("own:") + p.part) << p.name;
    EXPECT_EQ(row->choice.set, std::string("para:") + p.paragraph) << p.name;
  }
  EXPECT_EQ(sizeof kParagraphRows / sizeof kParagraphRows[0], 53u);
  // None of them has a hand-written GetChoice yet: they keep the any-value set.
  for (const CatalogueRow& r : Catalogue().tags)
    if (r.choice.set.rfind("para:", 0) == 0) {
      EXPECT_EQ(r.hand.find("GetChoice"), std::string::npos) << r.name;
    }
}
