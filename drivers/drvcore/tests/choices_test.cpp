// The generated choice builders of the fixed catalogue rows and the
// standard classes' fixed lists, as the driver's tags answer them through
// their gates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "handover.h"
#include "catalogue_file.h"
#include "drvcore/driver.h"
#include "sdklib/choice.h"

namespace {

// Each test gets its own driver, created, given the handover hooks and only then started in SetUp.
// A test takes sets from it through Full and compares them either with rows of the catalogue, by
// way of ExpectRow, or with values written in the test. Exclusions put on a tag stay on that
// test's driver and so cannot reach another test.
class Choices : public ::testing::Test {
 protected:
  void SetUp() override {
    d.NewDriver();
    HandOver(d);
    d.StartDriver();
  }
  // The tag's full set (the gate with the bypass flag raised).
  ChoiceSetOwner Full(const std::string& name) {
    // The flag is up only for the GetChoice call. It goes down before the set is returned, so
    // later calls of the test meet the driver's ordinary rules, while the owner keeps the set
    // alive.
    d.m_bBypassRules = 1;
    ChoiceSetOwner set(d.GetTagByName(name.c_str())->GetChoice());
    d.m_bBypassRules = 0;
    return set;
  }
  static std::vector<int32_t> Longs(SDKChoiceBaseC* c) {
    std::vector<int32_t> v;
    // GetLong is called here with plain indexes from 0, which suits lists; ranges are read through
    // the SDK_POS_ positions in ExpectRow instead.
    for (int32_t i = 0; i < c->GetCount(); ++i) v.push_back(c->GetLong(i));
    return v;
  }
  SDK_DRIVERC d;
};

std::vector<int32_t> ParseList(const std::string& values) {
  std::vector<int32_t> out;
  // std::stoi throws on an entry that doesn't start with a number, so a malformed row fails the
  // test instead of giving a shorter list.
  for (const std::string& v : CatList(values)) out.push_back(std::stoi(v));
  return out;
}

// Checks a set against the set, values, default and length columns of a
// fixed row.
void ExpectRow(SDKChoiceBaseC* set, const CatalogueChoice& c, const std::string& name) {
  // A fatal assertion returns from this helper only: the null set is not dereferenced, and the
  // caller's loop goes on with the next row.
  ASSERT_NE(set, nullptr) << name;
  EXPECT_EQ(set->GetLengthDefault(), std::stoi(c.length)) << name;
  if (c.set == "list") {
    EXPECT_EQ(set->GetFlags(), SDK_CHOICE_LIST) << name;
    std::vector<int32_t> got;
    for (int32_t i = 0; i < set->GetCount(); ++i) got.push_back(set->GetLong(i));
    EXPECT_EQ(got, ParseList(c.values)) << name;
    EXPECT_EQ(set->GetLongDefault(0), std::stoi(c.def)) << name;
  } else if (c.set == "range") {
    EXPECT_EQ(set->GetFlags(), SDK_CHOICE_RANGE) << name;
    // A range is written lo..hi:step. For "0..255:1" dots is 1 and colon is 6, so hi is the 6 - 1
    // - 2 = 3 characters from position 3, "255", and the step is what follows the colon.
    const size_t dots = c.values.find(".."), colon = c.values.find(':');
    const int64_t lo = std::stoll(c.values.substr(0, dots));
    const int64_t hi = std::stoll(c.values.substr(dots + 2, colon - dots - 2));
    const int64_t step = std::stoll(c.values.substr(colon + 1));
    EXPECT_EQ(set->GetLong(SDK_POS_FIRST), lo) << name;
    EXPECT_EQ(set->GetLong(SDK_POS_LAST), hi) << name;
    EXPECT_EQ(set->GetLong(SDK_POS_STEP), step) << name;
    // Both ends belong to the range, hence the + 1: 0 to 255 by 1 gives 255 / 1 + 1 = 256. The
    // 64-bit operands keep hi - lo from overflowing for any 32-bit bounds.
    EXPECT_EQ(set->GetCount(), (hi - lo) / step + 1) << name;
    EXPECT_EQ(set->GetLongDefault(0), std::stoi(c.def)) << name;
  } else if (c.set == "anylong") {
    EXPECT_EQ(set->GetFlags(), SDK_CHOICE_ANY) << name;
    EXPECT_EQ(set->GetLongDefault(0), std::stoi(c.def)) << name;
  } else if (c.set == "anyrat") {
    EXPECT_EQ(set->GetFlags(), SDK_CHOICE_ANY) << name;
    const SDKRatC r = set->GetRationalDefault(0);
    // The default column holds a fraction such as 200/1, numerator and denominator compared apart.
    const size_t slash = c.def.find('/');
    EXPECT_EQ(r.num, std::stoi(c.def.substr(0, slash))) << name;
    EXPECT_EQ(r.den, std::stoi(c.def.substr(slash + 1))) << name;
  } else if (c.set == "anytext") {
    EXPECT_EQ(set->GetFlags(), SDK_CHOICE_ANY) << name;
    // The column keeps its quotation marks, so they are put around the driver's text; an empty
    // default matches a column of just two quotation marks.
    EXPECT_EQ("\"" + std::string(set->GetAsciiDefault()) + "\"", c.def) << name;
  } else if (c.set == "textlist") {
    // Only the kind and the default of a text list are compared here, not its entries;
    // FixedRowsByHand checks those of UIDither.
    EXPECT_EQ(set->GetFlags(), SDK_CHOICE_LIST) << name;
    EXPECT_EQ("\"" + std::string(set->GetAsciiDefault()) + "\"", c.def) << name;
  } else {
    ADD_FAILURE() << name << ": set " << c.set;
  }
}

TEST_F(Choices, EveryFixedRowBuildsItsSet) {
  int own = 0, standard = 0;
  for (const CatalogueRow& r : Catalogue().tags) {
    // A copy, because a "std" row has its choice replaced by that of its class below.
    CatalogueChoice c = r.choice;
    if (r.choice.source == "std") {
      // The standard class's builder, as the class section gives it.
      for (const StdClassRow& cls : Catalogue().classes)
        if (cls.cls == r.cls) c = cls.choice;
      // Sets marked "para:" are left out before counting, here and in the "own:" branch.
      if (c.set.rfind("para:", 0) == 0) continue;
      ++standard;
    } else if (r.choice.source.rfind("own:", 0) == 0 && r.choice.set.rfind("para:", 0) != 0) {
      ++own;
    } else {
      continue;
    }
    ChoiceSetOwner set = Full(r.name);
    ExpectRow(set.get(), c, r.name);
  }
  // The totals guard the filter above: if rows were skipped by mistake, the loop would still pass,
  // but these counts would not.
  EXPECT_EQ(own, 258);
  EXPECT_EQ(standard, 14);
}

// Rows written out by hand, not read from the data file.
TEST_F(Choices, FixedRowsByHand) {
  struct ListCase {
    const char* name;
    std::vector<int32_t> values;
    int32_t defaultValue;
  } lists[] = {
      {"Backing", {0, 3}, 3},
      {"ControlSheet", {0, 2}, 0},
      {"DetectPageType", {-3, -2, -1, 0, 1}, -2},
      {"SideIndex", {0, 1}, 0},
      {"ColorBalanceMode", {0, 1, 2, 3}, 2},
  };
  for (const auto& c : lists) {
    ChoiceSetOwner set = Full(c.name);
    EXPECT_EQ(Longs(set.get()), c.values) << c.name;
    EXPECT_EQ(set->GetLongDefault(0), c.defaultValue) << c.name;
  }
  struct RangeCase {
    const char* name;
    // Count and length are independent: JpegCustom has 256 possible values but a default length of
    // 128.
    int32_t count, defaultValue, length;
  } ranges[] = {{"GammaData", 256, 7, 256}, {"JpegCustom", 256, 0, 128}, {"PageIndex1", 1000000000, 1, 1}};
  for (const auto& c : ranges) {
    ChoiceSetOwner set = Full(c.name);
    EXPECT_EQ(set->GetCount(), c.count) << c.name;
    EXPECT_EQ(set->GetLongDefault(0), c.defaultValue) << c.name;
    EXPECT_EQ(set->GetLengthDefault(), c.length) << c.name;
  }
  struct TextCase {
    const char* name;
    int32_t length;
  } texts[] = {{"LogDescription", 256}, {"LogFileNameStr", 260}, {"SoundFile", 256}, {"CalModeMsg", 1}};
  for (const auto& c : texts) {
    ChoiceSetOwner set = Full(c.name);
    EXPECT_EQ(set->GetFlags(), SDK_CHOICE_ANY) << c.name;
    EXPECT_STREQ(set->GetAsciiDefault(), "") << c.name;
    EXPECT_EQ(set->GetLengthDefault(), c.length) << c.name;
  }
  ChoiceSetOwner res = Full("CurrentBinaryRes");
  EXPECT_EQ(res->GetFlags(), SDK_CHOICE_ANY);
  EXPECT_EQ(res->GetRationalDefault(0).num, 200);
  EXPECT_EQ(res->GetRationalDefault(0).den, 1);

  ChoiceSetOwner dither = Full("UIDither");
  ASSERT_EQ(dither->GetCount(), 3);
  const char* names[] = {"64-level 45 degree clustered dot screen", "64-level dispersed dot screen",
                         "64-level Bayer dither"};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_STREQ(dither->GetItem(i)->GetText(), names[i]);
    // The entries stand for the values 2, 3 and 4, not for their positions.
    EXPECT_EQ(dither->GetItem(i)->GetValue(), i + 2);
  }
  EXPECT_STREQ(dither->GetAsciiDefault(), names[0]);
}

TEST_F(Choices, RestrictionsWhereTheRowTakesThem) {
  auto* aggressiveness = dynamic_cast<SDKTagLongC*>(d.GetTagByName("ColorBalanceAggressiveness"));
  // The exclusion is made before the set is fetched, and 1 is then missing from the values.
  aggressiveness->ExcludeChoice(1);
  ChoiceSetOwner narrowed = Full("ColorBalanceAggressiveness");
  EXPECT_EQ(Longs(narrowed.get()), (std::vector<int32_t>{-2, -1, 0, 2}));
  // Every value of SortingPatchType excluded: its middle value stays.
  auto* patch = dynamic_cast<SDKTagLongC*>(d.GetTagByName("SortingPatchType"));
  for (int32_t v = 0; v <= 13; ++v) patch->ExcludeChoice(v);
  ChoiceSetOwner middle = Full("SortingPatchType");
  EXPECT_EQ(Longs(middle.get()), (std::vector<int32_t>{7}));
  // Rows without restrictions ignore them.
  for (const char* name : {"ColorBalanceMode", "StampOrientation", "TogglePatchEffect"}) {
    auto* tag = dynamic_cast<SDKTagLongC*>(d.GetTagByName(name));
    // The temporary owner lives to the end of the full expression, so the values are copied out
    // before the set is released.
    const std::vector<int32_t> before = Longs(Full(name).get());
    // The excluded value is taken from the set itself, so finding it there again proves that the
    // exclusion had no effect.
    tag->ExcludeChoice(before.front());
    EXPECT_EQ(Longs(Full(name).get()), before) << name;
  }
  // Two sets of one builder: distinct, and the second outlives the first.
  ChoiceSetOwner a = Full("Backing");
  ChoiceSetOwner b = Full("Backing");
  EXPECT_NE(a.get(), b.get());
  a.reset();
  EXPECT_EQ(Longs(b.get()), (std::vector<int32_t>{0, 3}));
}

}  // namespace
