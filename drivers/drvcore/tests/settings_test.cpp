// The driver's built-in table of default device properties, read and
// changed through the kit's property-list views.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drvcore/driver.h"
#include "drvcore/settings.h"
#include "sdklib/propertylist.h"

namespace {

// The pairs of the table up to and with its end pair.
std::vector<SDKPropertyPairC> Copy() {
  // The end pair is copied before the loop tests for it, so the last element is the 0/0 pair. A
  // table without one would be read past its end.
  std::vector<SDKPropertyPairC> pairs;
  for (const SDKPropertyPairC* p = DrvcoreSettingsTable();; ++p) {
    pairs.push_back(*p);
    if (p->id == 0 && p->value == 0) break;
  }
  return pairs;
}

TEST(DrvcoreSettings, OneSectionOf170EntriesInOrder) {
  const std::vector<SDKPropertyPairC> pairs = Copy();
  // 1 + 170 + 1 makes 172 pairs: the section pair at index 0, the entries at 1 to 170, the end at
  // 171. The check is fatal because the lines below index as far as 170.
  ASSERT_EQ(pairs.size(), 1u + 170u + 1u) << "the section pair, the entries, the end";
  EXPECT_EQ(pairs[0].id, -1);
  EXPECT_EQ(pairs[0].value, 150);
  EXPECT_EQ(pairs[1].id, SDKTextProperty(1050));
  EXPECT_STREQ(reinterpret_cast<const char*>(pairs[1].value), "None");
  EXPECT_EQ(pairs[2].id, 10010);
  EXPECT_EQ(pairs[2].value, 200);
  EXPECT_EQ(pairs[170].id, 999);
  EXPECT_EQ(pairs[170].value, 65535);
  int texts = 0;
  // A text entry is told by the SDK_PROP_TEXT bit in its id; its value then holds a pointer to the
  // characters, as pair 1 shows.
  for (size_t i = 1; i <= 170; ++i) texts += (static_cast<uint32_t>(pairs[i].id) & SDK_PROP_TEXT) != 0;
  EXPECT_EQ(texts, 1 + 25 + 2 + 1 + 4 + 1 + 1) << "1050, 3001-3025, 12002, 12001, 14001, 3106, 3102, 3104, 3100, 3000, 15000";
  // Every driver object answers the same table.
  SDK_DRIVERC a, b;
  EXPECT_EQ(a.GetSettingsTable(), b.GetSettingsTable());
  EXPECT_EQ(a.GetSettingsTable(), DrvcoreSettingsTable());
}

TEST(DrvcoreSettings, ViewsOnTheSection) {
  SDKPropertyListC view(DrvcoreSettingsTable(), 150);
  EXPECT_EQ(view.GetLong(12000, -7), 36);
  EXPECT_STREQ(view.GetString(3102, "x"), "12");
  EXPECT_STREQ(view.GetString(3000, ""), "Letter - 8.5 x 11 in,8.5in, 11in");
  EXPECT_STREQ(view.GetString(12001, ""),
               "060202025D0000305641524E552020207534323030205363616E6E657220202030313030");
  EXPECT_EQ(view.GetLong(12003, 0), 2000);
  EXPECT_EQ(view.GetLong(4242, -7), -7) << "absent";
  EXPECT_STREQ(view.GetString(4242, "dflt"), "dflt");
  // Only the number in the section pair's value, 150, opens the entries. Its neighbours and the
  // section pair's own id, -1, give the caller's default.
  for (int32_t section : {-1, 0, 149, 151}) {
    SDKPropertyListC other(DrvcoreSettingsTable(), section);
    EXPECT_EQ(other.GetLong(12000, -7), -7) << section;
    EXPECT_STREQ(other.GetString(3102, "dflt"), "dflt") << section;
  }
}

TEST(DrvcoreSettings, ARemovedIdLeavesAFreePairThatASetMayReuse) {
  // Remove and SetLong write into the list they view, so the test works on a copy and leaves the
  // shared table as it is.
  std::vector<SDKPropertyPairC> pairs = Copy();
  SDKPropertyListC view(pairs.data(), 150);
  const SDKPropertyPairC* before = view.Find(150, 12000, false);
  ASSERT_NE(before, nullptr);
  const size_t at = static_cast<size_t>(before - pairs.data());
  EXPECT_EQ(view.Remove(12000), 0);
  EXPECT_EQ(pairs[at].id, -2) << "free";
  EXPECT_EQ(view.GetLong(12000, -7), -7) << "absent";
  // The copy is full up to its end pair, so a new id fits only into a pair freed before, and only
  // when the third argument allows it.
  view.SetLong(4242, 17, false);
  EXPECT_EQ(view.GetLong(4242, -7), -7) << "without reuse there is no room";
  view.SetLong(4242, 17, true);
  EXPECT_EQ(pairs[at].id, 4242) << "the free pair taken";
  EXPECT_EQ(view.GetLong(4242, -7), 17);
}

}  // namespace
