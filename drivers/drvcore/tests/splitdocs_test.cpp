// Split documents: the split and length-mode choices and texts, the length
// ranges by the scanner's reported lengths, the lengths shown and typed in
// the user's unit, and the sleeve page's length controls laid out by the
// setters while the page is open.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tagfixture.h"
#include "win32/ui/user.h"

namespace {

class SplitDocs : public DrvcoreTagFixture {
 protected:
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    // A scanner with the split feature; documents off the folded carrier.
    SetCapability(SDKCap::kSplitDocumentCountNone, true);
  }
  void TearDown() override {
    d.m_bSleevePageMark = 0;
    SDK_DRIVERC::s_hSleevePage = nullptr;
    DrvcoreTagFixture::TearDown();
  }
  static void Store(SDKTagLongC& tag, int32_t value) { tag.SDKTagLongC::SetLong(0, value); }
  struct RangeOf {
    int32_t min, max, step, defaultValue, defaultLength;
    bool operator==(const RangeOf&) const = default;
  };
  static RangeOf Range(SDKChoiceBaseC* set) {
    EXPECT_TRUE(set->IsRange());
    return {set->GetLong(SDK_POS_FIRST), set->GetLong(SDK_POS_LAST), set->GetLong(SDK_POS_STEP),
            set->GetLongDefault(0), set->GetLengthDefault()};
  }
  // Splitting into two with the length mode given, so that the lengths the
  // mode uses apply.
  void Split(int32_t lengthMode) {
    SetCapability(SDKCap::kSplitDocumentCountTwo, true);
    Store(d.m_SplitDocumentMode, 2);
    Store(d.m_SplitDocumentLengthMode, lengthMode);
    ASSERT_EQ(d.m_SplitDocumentMode.GetValue(), 2);
    ASSERT_EQ(d.m_SplitDocumentLengthMode.GetValue(), lengthMode);
  }
};

TEST_F(SplitDocs, SplitModesByTheScannersCounts) {
  ASSERT_TRUE(d.m_SplitDocumentMode.IsApplicable());
  struct Case {
    bool two, three;
    std::vector<int32_t> values;
  } const cases[] = {
      {false, false, {0}}, {true, false, {0, 2}}, {false, true, {0, 3}}, {true, true, {0, 2, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.two) + std::to_string(c.three));
    SetCapability(SDKCap::kSplitDocumentCountTwo, c.two);
    SetCapability(SDKCap::kSplitDocumentCountThree, c.three);
    EXPECT_EQ(Of(d.m_SplitDocumentMode), (Offered{c.values, 0}));
  }
}

// Once documents are split, "Off" is no length mode: a stored 0 reads 1.
TEST_F(SplitDocs, LengthModesWhileSplitting) {
  SetCapability(SDKCap::kSplitDocumentCountTwo, true);
  Store(d.m_SplitDocumentLengthMode, 0);
  Store(d.m_SplitDocumentMode, 2);
  EXPECT_EQ(Of(d.m_SplitDocumentLengthMode), (Offered{{1, 2, 3}, 1}));
  EXPECT_EQ(d.m_SplitDocumentLengthMode.GetValue(), 1);
  EXPECT_EQ(d.m_SplitDocumentLengthMode.UserGetLong(0), 0) << "stored as it was";
  Store(d.m_SplitDocumentMode, 0);
  ChoiceSetOwner off(d.m_SplitDocumentLengthMode.SplitDocumentLengthModeC::GetChoice());
  EXPECT_EQ(Longs(off.get()), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(off->GetLongDefault(0), 0);
}

TEST_F(SplitDocs, ModeTexts) {
  OfferingC<SDK_DRIVERC::SplitDocumentModeC> split(&d, {0, 1, 2, 3, 4, -1});
  const char* const splitTexts[] = {"None", "Unknown", "Into 2 images", "Into 3 images", "Unknown", "Unknown"};
  for (int32_t i = 0; i < 6; ++i) EXPECT_STREQ(split.GetChoiceText(i, 0), splitTexts[i]) << i;
  OfferingC<SDK_DRIVERC::SplitDocumentLengthModeC> length(&d, {0, 1, 2, 3, 4});
  const char* const lengthTexts[] = {"Off", "Less than", "Greater than", "Between", "Unknown"};
  for (int32_t i = 0; i < 5; ++i) EXPECT_STREQ(length.GetChoiceText(i, 0xFFFFFFFFu), lengthTexts[i]) << i;
  ASSERT_EQ(SetTranslations({{"Into 2 images", "In 2 Bilder"}, {"Between", "Zwischen"}}), 0);
  EXPECT_STREQ(split.GetChoiceText(2, 0), "In 2 Bilder");
  EXPECT_STREQ(length.GetChoiceText(3, 0), "Zwischen");
}

// The lower length from 2.5 inches or the scanner's minimum, to 400 inches
// or the scanner's maximum, whichever is longer; the upper length from the
// lower one.
TEST_F(SplitDocs, LengthRangesByTheReportedLengths) {
  Split(3);
  struct Case {
    const char* what;
    uint32_t reportedMin, reportedMax;
    RangeOf lower;
  } const cases[] = {
      {"2400 to 600000", 2400, 600000, {3000, 600000, 1, 3000, 1}},
      {"a maximum below 400 inches", 0, 120000, {3000, 480000, 1, 3000, 1}},
      {"none reported", 0, 0, {3000, 480000, 1, 3000, 1}},
      {"a minimum of 5 inches", 6000, 480000, {6000, 480000, 1, 6000, 1}},
      {"exactly 2.5 to 400 inches", 3000, 480000, {3000, 480000, 1, 3000, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetCapabilityWord(34, c.reportedMin);
    SetCapabilityWord(35, c.reportedMax);
    EXPECT_EQ(Range(ChoicesOf(d.m_SplitDocumentLengthMin).get()), c.lower);
  }
  SetCapabilityWord(34, 0);
  SetCapabilityWord(35, 0);
  Store(d.m_SplitDocumentLengthMin, 6000);
  EXPECT_EQ(Range(ChoicesOf(d.m_SplitDocumentLengthMax).get()), (RangeOf{6000, 480000, 1, 6000, 1}));
  Store(d.m_SplitDocumentLengthMax, 4000);
  EXPECT_EQ(d.m_SplitDocumentLengthMax.GetValue(), 6000);
  Store(d.m_SplitDocumentLengthMax, 9000);
  EXPECT_EQ(d.m_SplitDocumentLengthMax.GetValue(), 9000);
  // A lower length that does not apply (less than) reads the reported
  // minimum; below 2.5 inches the upper length starts at 2.5 inches.
  Store(d.m_SplitDocumentLengthMode, 1);
  SetCapabilityWord(34, 2400);
  ASSERT_FALSE(d.m_SplitDocumentLengthMin.IsApplicable());
  EXPECT_EQ(d.m_SplitDocumentLengthMin.GetValue(), 2400);
  EXPECT_EQ(Range(ChoicesOf(d.m_SplitDocumentLengthMax).get()), (RangeOf{3000, 480000, 1, 3000, 1}));
}

TEST_F(SplitDocs, LengthsShownInTheUsersUnit) {
  Split(3);
  Store(d.m_SplitDocumentLengthMin, 3600);
  Store(d.m_SplitDocumentLengthMax, 12000);
  struct Case {
    int32_t units;
    const char* lower;
    const char* upper;
  } const cases[] = {{0, "3600 pix", "12000 pix"}, {1, "3.00 in", "10.00 in"}, {2, "7.62 cm", "25.4 cm"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    d.m_Units = c.units;
    ASSERT_EQ(d.m_Units.GetValue(), c.units);
    EXPECT_STREQ(d.m_SplitDocumentLengthMin.GetValueText(0, 0), c.lower);
    EXPECT_STREQ(d.m_SplitDocumentLengthMax.GetValueText(0, 0xFFFFFFFFu), c.upper);
  }
  // The text shows the value as read: one that does not apply shows the
  // reported minimum.
  d.m_Units = 0;
  SetCapabilityWord(34, 2400);
  Store(d.m_SplitDocumentLengthMode, 1);
  EXPECT_STREQ(d.m_SplitDocumentLengthMin.GetValueText(0, 0), "2400 pix");
  // Localised formats.
  d.m_Units = 1;
  Store(d.m_SplitDocumentLengthMode, 3);
  ASSERT_EQ(SetTranslations({{"%.2f in", "%.2f Zoll"}}), 0);
  EXPECT_STREQ(d.m_SplitDocumentLengthMin.GetValueText(0, 0), "3.00 Zoll");
}

// A unit stored raw outside the list is read through the unit's gate as a
// listed one, so the length still shows, in that unit.
TEST_F(SplitDocs, AStoredUnitOutsideTheListShowsTheUnitItReads) {
  Split(3);
  Store(d.m_SplitDocumentLengthMin, 3600);
  d.m_Units.SDKTagLongC::SetLong(0, 3);
  const int32_t reads = d.m_Units.GetValue();
  ASSERT_GE(reads, 0);
  ASSERT_LE(reads, 2);
  const std::string shown = d.m_SplitDocumentLengthMin.GetValueText(0, 0);
  const char* const texts[] = {"3600 pix", "3.00 in", "7.62 cm"};
  EXPECT_EQ(shown, texts[reads]);
}

TEST_F(SplitDocs, LengthsTypedInAnyUnit) {
  Split(3);
  struct Case {
    const char* typed;
    int32_t unitsBefore, unitsAfter;
    int32_t stored;
  } const cases[] = {
      {"4 in", 0, 1, 4800},      {"4", 1, 1, 4800},         {"10.16 cm", 0, 2, 4800},
      {"6000 pix", 1, 0, 6000},  {"5000", 0, 0, 5000},      {"3 1/2\"", 2, 1, 4200},
      // Held in the lower length's range.
      {"1 in", 1, 1, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    d.m_Units = c.unitsBefore;
    d.m_SplitDocumentLengthMin.SetValueText(c.typed, 0);
    EXPECT_EQ(d.m_Units.GetValue(), c.unitsAfter);
    EXPECT_EQ(d.m_SplitDocumentLengthMin.GetValue(), c.stored);
  }
  d.m_Units = 1;
  d.m_SplitDocumentLengthMax.SetValueText("12 in", 0);
  EXPECT_EQ(d.m_SplitDocumentLengthMax.UserGetLong(0), 14400);
  // A text without digits changes nothing.
  EXPECT_THROW(d.m_SplitDocumentLengthMax.SetValueText("in", 0), int32_t);
  EXPECT_EQ(d.m_SplitDocumentLengthMax.UserGetLong(0), 14400);
  // A length that does not apply is not written (greater than: no upper).
  Store(d.m_SplitDocumentLengthMode, 2);
  d.m_SplitDocumentLengthMax.SetValueText("20 in", 0);
  EXPECT_EQ(d.m_SplitDocumentLengthMax.UserGetLong(0), 14400);
}

// --- The sleeve page -----------------------------------------------------------------------

// A page with the lower length (1118), the "and" (1298) and the upper
// length (1119) on one row.
class SleevePage {
 public:
  SleevePage() {
    m_hPage = CreateWindowExA(0, "STATIC", "Sleeve", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    Child(1118, 20, 60, 50);
    Child(1298, 80, 64, 20);
    Child(1119, 200, 100, 50);
  }
  ~SleevePage() { DestroyWindow(m_hPage); }
  HWND Get() const { return m_hPage; }
  HWND Item(int id) const { return GetDlgItem(m_hPage, id); }
  // The item's own visibility: the page itself is never shown here, so
  // IsWindowVisible would answer false for every item.
  bool Shown(int id) const { return (GetWindowLongA(Item(id), GWL_STYLE) & WS_VISIBLE) != 0; }
  POINT Place(int id) const {
    RECT r{};
    GetWindowRect(Item(id), &r);
    MapWindowPoints(nullptr, m_hPage, reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top};
  }

 private:
  void Child(int id, int x, int y, int width) {
    CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, x, y, width, 20, m_hPage,
                    reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
  HWND m_hPage = nullptr;
};

TEST_F(SplitDocs, SleeveLayoutByTheLengthMode) {
  SleevePage page;
  ASSERT_NE(page.Get(), nullptr);
  SDK_DRIVERC::s_hSleevePage = page.Get();
  struct Case {
    int32_t mode;
    bool andShown, andEnabled;
    POINT upper;
  } const cases[] = {
      {0, true, false, {100, 64}},  // right of "and", which is greyed
      {1, false, false, {20, 60}},  // in the lower length's place
      {2, false, false, {100, 64}},
      {3, true, true, {100, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SetWindowPos(page.Item(1119), nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    d.UpdateSleeveSplitControls(c.mode);
    EXPECT_EQ(page.Shown(1298), c.andShown);
    EXPECT_EQ(IsWindowEnabled(page.Item(1298)) != 0, c.andEnabled);
    const POINT at = page.Place(1119);
    EXPECT_EQ(at.x, c.upper.x);
    EXPECT_EQ(at.y, c.upper.y);
  }
  // Another mode changes nothing.
  d.UpdateSleeveSplitControls(4);
  EXPECT_EQ(page.Place(1119).x, 100);
  EXPECT_TRUE(IsWindowEnabled(page.Item(1298)));
  // Without the page (or after it is gone) nothing happens.
  SDK_DRIVERC::s_hSleevePage = nullptr;
  d.UpdateSleeveSplitControls(1);
  EXPECT_EQ(page.Place(1119).x, 100);
}

TEST_F(SplitDocs, SettersLayOutTheOpenSleevePage) {
  SleevePage page;
  SDK_DRIVERC::s_hSleevePage = page.Get();
  SetCapability(SDKCap::kSplitDocumentCountTwo, true);
  ASSERT_TRUE(d.m_SplitDocumentMode.IsApplicable());
  {
    SCOPED_TRACE("the page closed: the length mode stays stored at 0");
    Store(d.m_SplitDocumentMode, 0);
    Store(d.m_SplitDocumentLengthMode, 0);
    d.m_SplitDocumentMode = 2;
    EXPECT_EQ(d.m_SplitDocumentMode.UserGetLong(0), 2);
    EXPECT_EQ(d.m_SplitDocumentLengthMode.UserGetLong(0), 0);
    EXPECT_EQ(d.m_SplitDocumentLengthMode.GetValue(), 1);
    EXPECT_EQ(page.Place(1119).x, 200) << "not laid out";
    d.m_SplitDocumentLengthMode = 3;
    EXPECT_EQ(page.Place(1119).x, 200);
  }
  {
    SCOPED_TRACE("the page open: a split turns Off into Less than and lays the page out");
    d.m_bSleevePageMark = 1;
    Store(d.m_SplitDocumentMode, 0);
    Store(d.m_SplitDocumentLengthMode, 0);
    d.m_SplitDocumentMode = 2;
    EXPECT_EQ(d.m_SplitDocumentLengthMode.UserGetLong(0), 1);
    EXPECT_EQ(page.Place(1119).x, 20);
    EXPECT_FALSE(page.Shown(1298));
    // A mode the split mode keeps is written back as it is.
    Store(d.m_SplitDocumentLengthMode, 3);
    d.m_SplitDocumentMode = 2;
    EXPECT_EQ(d.m_SplitDocumentLengthMode.UserGetLong(0), 3);
    EXPECT_TRUE(page.Shown(1298));
    EXPECT_TRUE(IsWindowEnabled(page.Item(1298)));
    EXPECT_EQ(page.Place(1119).x, 100);
    // The length mode lays the page out by itself too.
    d.m_SplitDocumentLengthMode = 1;
    EXPECT_EQ(page.Place(1119).x, 20);
    // No split any more: the length mode does not apply, and its write is
    // dropped by its gate.
    d.m_SplitDocumentMode = 0;
    EXPECT_EQ(d.m_SplitDocumentLengthMode.UserGetLong(0), 1);
  }
}

}  // namespace
