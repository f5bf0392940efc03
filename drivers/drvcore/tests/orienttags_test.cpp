// The orientation and rotation settings: how a write to one brings the
// others along (and is not written back by its partner), and what each
// offers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdklib/tagcell.h"
#include "tagfixture.h"

namespace {

// Each test starts from the same state: rotation supported, feed orientation and automatic
// rotation offered, AutoRotation 0, and a long page. Store and Stored work on a tag's own
// elements, while Offered and DefaultOf ask for the choice set the tag builds at that moment, so
// their results change with the settings made before the call.
class OrientTags : public DrvcoreTagFixture {
 protected:
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    // A fatal failure in SetUp keeps gtest from running the test body, so the assertions here act
    // as preconditions for every test of the fixture.
    ASSERT_TRUE(d.m_bRotationSupported) << "drvcore keeps the data orientation apart";
    SetFeedOrientation(true);
    SetCapability(SDKCap::kImageRotateOrthogonalAuto, true);
    d.m_AutoRotation = 0;
    // A page too long to be turned (the kit's test); automatic cropping
    // makes it a long page all the same, which offers every quarter turn.
    d.m_PageSize = "A3 - 297 x 420 mm";
    // The capability goes on before Cropping is written; the assertions that follow confirm that 0
    // was taken and that the page counts as long.
    SetCapability(SDKCap::kCroppingAutomatic, true);
    d.m_Cropping = 0;
    ASSERT_EQ(d.m_Cropping.GetValue(), 0);
    ASSERT_EQ(d.m_pPageSizeTag, &d.m_PageSize);
    ASSERT_TRUE(d.IsLongPage());
  }
  // Cropping to the A3 page: no long page.
  void NoLongPage() {
    d.m_Cropping = 2;
    ASSERT_FALSE(d.IsLongPage());
  }
  // Stores a value past the rules and the bindings.
  void Store(SDKTagLongC& tag, std::vector<int32_t> values) {
    // The length comes first so that every index written below exists. The qualified
    // SDKTagLongC::SetLong turns off virtual dispatch, so an override in the tag's own class does
    // not run.
    tag.SetLength(static_cast<int32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) tag.SDKTagLongC::SetLong(static_cast<int32_t>(i), values[i]);
  }
  // Reads with the same qualified call as Store, so a test sees what an element holds even where
  // GetValue would report something else.
  std::vector<int32_t> Stored(SDKTagLongC& tag) {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < tag.GetLength(); ++i) values.push_back(tag.SDKTagLongC::GetLong(i));
    return values;
  }
  // The owner ChoicesOf returns is a temporary that lives until the end of the full expression, so
  // the set is still there while Longs reads it.
  std::vector<int32_t> Offered(SDKTagBaseC& tag) { return Longs(ChoicesOf(tag).get()); }
  int32_t DefaultOf(SDKTagBaseC& tag) { return ChoicesOf(tag)->GetLongDefault(0); }
};

TEST_F(OrientTags, PageOrientationFromTheDialogIsNotWrittenBack) {
  // Two elements are needed to tell the cases apart: writing 2 to element 0 gives {2, 1}, while a
  // write back from PageOrientation would reach both and give {2, 2}.
  Store(d.m_UIPageOrientation, {1, 1});
  d.m_UIPageOrientation.SetLong(0, 2);
  EXPECT_EQ(d.m_PageOrientation.GetValue(), 2);
  EXPECT_EQ(d.m_DataOrientation.GetValue(), 2);
  EXPECT_EQ(d.m_ScanOrientation.GetValue(), 2);
  EXPECT_EQ(Stored(d.m_UIPageOrientation), (std::vector<int32_t>{2, 1})) << "no write back to every element";
  EXPECT_FALSE(d.m_UIPageOrientation.m_bInSet);
  EXPECT_FALSE(d.m_PageOrientation.m_bInSet);

  // PageOrientation written on its own reaches every element of the dialog's tag.
  d.m_PageOrientation.SetLong(0, 1);
  // Element 1 held 1 already, so the step from {2, 1} to {1, 1} shows in element 0.
  EXPECT_EQ(Stored(d.m_UIPageOrientation), (std::vector<int32_t>{1, 1}));
}

TEST_F(OrientTags, TotalOrientationSplitsIntoPageAndFeed) {
  // UITotalOrientation passes its value on only in a dialog, so this is the state in which a write
  // back of 14 could reach TotalOrientation.
  SetDialog(true);
  d.m_TotalOrientation = 6;
  EXPECT_EQ(d.m_PageOrientation.GetValue(), 2);
  EXPECT_EQ(d.m_FeedOrientation.GetValue(), 2);
  EXPECT_EQ(d.m_DataOrientation.GetValue(), 2);
  EXPECT_EQ(d.m_ScanOrientation.GetValue(), 1);
  EXPECT_EQ(d.m_UIPageOrientation.SDKTagLongC::GetLong(0), 2);
  // The store holds the total plus 8, here 6 + 8 = 14, while GetValue on the same tag gives 6.
  EXPECT_EQ(d.m_UITotalOrientation.SDKTagLongC::GetLong(0), 14) << "the dialog tag's store";
  EXPECT_EQ(d.m_TotalOrientation.GetValue(), 6) << "14 was not written back, even in a dialog";
  EXPECT_EQ(d.m_UITotalOrientation.GetValue(), 6);
  SetDialog(false);

  // Without the feed-orientation capability the feed write is dropped.
  SetFeedOrientation(false);
  // Going through 1 first makes the following 6 a real change; otherwise the values left from the
  // dialog part could satisfy the checks.
  d.m_TotalOrientation = 1;
  d.m_TotalOrientation = 6;
  EXPECT_EQ(d.m_PageOrientation.GetValue(), 2);
  // The feed half no longer arrives, so page 2 gives scan orientation 2, where the same total gave
  // 1 above.
  EXPECT_EQ(d.m_ScanOrientation.GetValue(), 2);
}

TEST_F(OrientTags, ValueBindings) {
  struct Case {
    const char* what;
    int32_t autoRotation;
    int32_t total;
    int32_t uiPage;    // -1: not written
    // A page of -1 also skips feed and uiRotation; uiPageRead and uiTotal are compared in every
    // row.
    int32_t uiPageRead, page, feed, uiRotation, uiTotal;
  } cases[] = {
      {"automatic rotation: 1 stored, read 3", 1, 1, 1, 3, -1, -1, -1, 9},
      {"automatic rotation: 2 stored, read 3", 1, 1, 2, 3, -1, -1, -1, 9},
      {"3 turns automatic rotation on", 0, 1, 3, 3, -1, -1, -1, 9},
      {"total 2: left edge", 0, 2, -1, 1, 1, 2, 4, 2},
      {"total 6", 0, 6, -1, 2, 2, 2, 4, 6},
      {"total 4: right edge", 0, 4, -1, 1, 1, 4, 2, 4},
      {"total 8", 0, 8, -1, 2, 2, 4, 2, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Automatic rotation is switched off before the total is written, so the state the previous
    // row left on does not carry over; the row's own setting comes last.
    d.m_AutoRotation = 0;
    d.m_TotalOrientation = c.total;
    d.m_AutoRotation = c.autoRotation;
    if (c.uiPage >= 0) {
      // Taken after the total is set, so the comparison below covers the write to the dialog's tag
      // alone.
      const int32_t pageBefore = d.m_PageOrientation.UserGetLong(0);
      d.m_UIPageOrientation = c.uiPage;
      // The element keeps the number written, 1 or 2, although the tag reads 3 while automatic
      // rotation is on.
      EXPECT_EQ(Stored(d.m_UIPageOrientation)[0], c.uiPage);
      EXPECT_EQ(d.m_AutoRotation.GetValue(), 1) << "on, and left on";
      EXPECT_EQ(d.m_PageOrientation.UserGetLong(0), pageBefore) << "PageOrientation untouched";
    }
    EXPECT_EQ(d.m_UIPageOrientation.GetValue(), c.uiPageRead);
    if (c.page >= 0) {
      EXPECT_EQ(d.m_PageOrientation.GetValue(), c.page);
      EXPECT_EQ(d.m_FeedOrientation.GetValue(), c.feed);
      EXPECT_EQ(d.m_UIRotation.GetValue(), c.uiRotation);
    }
    // With automatic rotation on, a total of 1 reads as 9 in the dialog; with it off the dialog
    // reads the total unchanged, such as 6 for 6.
    EXPECT_EQ(d.m_UITotalOrientation.GetValue(), c.uiTotal);
  }
}

// 9 and 10 turn the page by half (PageOrientation 3), fed by its top or
// left edge. (PageOrientation then reads its choices' default, 1: only 1
// and 2 are offered.)
TEST_F(OrientTags, TotalOrientation9And10) {
  for (const int32_t total : {9, 10}) {
    SCOPED_TRACE(total);
    // Back to 1 in each round, so that the 3 left by total 9 cannot pass for the one total 10 has
    // to set.
    d.m_TotalOrientation = 1;
    d.m_TotalOrientation = total;
    EXPECT_EQ(d.m_DataOrientation.UserGetLong(0), 3);
    EXPECT_EQ(d.m_UITotalOrientation.SDKTagLongC::GetLong(0), total + 8);
  }
}

TEST_F(OrientTags, UIPageOrientation3SetsEveryElementOfAutoRotation) {
  // What each window reads once every element holds 1.
  const int32_t windows[] = {-2, -1, 0, 1, 2};
  // A plain write of 1 records the reference readings, which the write of 3 to the dialog's tag
  // must reproduce for each window.
  d.m_AutoRotation = 1;
  std::vector<int32_t> on;
  for (const int32_t w : windows) on.push_back(d.m_AutoRotation.Cell(w).GetLong());
  // Index 1 is window -1. Without this check the comparison at the end could also hold if both
  // passes read nothing but zeros.
  ASSERT_EQ(on[1], 1);
  d.m_AutoRotation = 0;
  // A 2 here makes it visible if the 3 written next were passed on to the page orientation.
  d.m_PageOrientation = 2;
  d.m_UIPageOrientation = 3;
  std::vector<int32_t> read;
  for (const int32_t w : windows) read.push_back(d.m_AutoRotation.Cell(w).GetLong());
  EXPECT_EQ(read, on);
  EXPECT_EQ(d.m_DataOrientation.UserGetLong(0), 2) << "PageOrientation untouched";
}

TEST_F(OrientTags, UITotalOrientationReachesTotalOnlyInADialog) {
  d.m_TotalOrientation = 1;
  d.m_UITotalOrientation = 3;
  EXPECT_EQ(d.m_TotalOrientation.GetValue(), 1);
  EXPECT_EQ(d.m_UITotalOrientation.GetValue(), 1) << "its own store is not what it reads";
  SetDialog(true);
  // The same write as before, now in a dialog: the 3 goes on to TotalOrientation, and the dialog's
  // tag reads it from there.
  d.m_UITotalOrientation = 3;
  EXPECT_EQ(d.m_TotalOrientation.GetValue(), 3);
  EXPECT_EQ(d.m_UITotalOrientation.GetValue(), 3);
  SetDialog(false);
}

TEST_F(OrientTags, ScanOrientationRunsTheOverscanUpdate) {
  NoLongPage();  // the overscan applies while cropping to the transport
  d.m_XResolution = SDKRatC(200, 1);
  d.m_ImageWidth = 100;
  // The overscan border of 120 pixels comes with AddBorder.
  d.m_AddBorder = 1;
  d.m_XOverScanPixel = SDKRatC(120, 1);
  ASSERT_EQ(d.m_XOverScanPixel.GetValue().AsLong(), 120);
  // Read after the border and the overscan are set, so the growth checked below comes from the
  // write to ScanOrientation.
  const int32_t before = d.m_ImageWidth.GetValue();
  d.m_ScanOrientation = 1;
  ChoiceSetOwner widths(d.m_ImageWidth.GetChoice());
  // The update takes the width to the upper end of its choices, not merely to a larger value.
  EXPECT_EQ(d.m_ImageWidth.GetValue(), widths->GetLong(SDK_POS_LAST));
  EXPECT_GT(d.m_ImageWidth.GetValue(), before);
}

TEST_F(OrientTags, ScanAndFeedChoices) {
  // With automatic rotation on, the page length decides: a long page offers scan orientations 1
  // and 4, any other page 1 alone.
  d.m_AutoRotation = 1;
  d.m_Cropping = 0;
  EXPECT_EQ(Offered(d.m_ScanOrientation), (std::vector<int32_t>{1, 4}));
  d.m_Cropping = 2;
  ASSERT_FALSE(d.IsLongPage());
  EXPECT_EQ(Offered(d.m_ScanOrientation), (std::vector<int32_t>{1}));
  EXPECT_EQ(Offered(d.m_FeedOrientation), (std::vector<int32_t>{1})) << "automatic rotation, no long page";
  d.m_Cropping = 0;
  EXPECT_EQ(Offered(d.m_FeedOrientation), (std::vector<int32_t>{1, 2})) << "automatic rotation, long page";

  d.m_AutoRotation = 0;
  d.m_DataOrientation = 1;
  // Cropping 0 makes a long page: the kit offers every quarter turn.
  EXPECT_EQ(Offered(d.m_ScanOrientation), (std::vector<int32_t>{1, 2, 3, 4}));
  // The comparison includes the order: the feed choices list 4 before 3, unlike the scan choices.
  EXPECT_EQ(Offered(d.m_FeedOrientation), (std::vector<int32_t>{1, 2, 4, 3}));
  d.m_Cropping = 2;
  EXPECT_EQ(Offered(d.m_ScanOrientation), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(Offered(d.m_FeedOrientation), (std::vector<int32_t>{1, 3}));
  // On a page that is not long, the data orientation picks the pair of feed edges: 1 gives {1, 3},
  // 2 gives {2, 4} with 2 as the default.
  d.m_DataOrientation = 2;
  EXPECT_EQ(Offered(d.m_FeedOrientation), (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(DefaultOf(d.m_FeedOrientation), 2);

  EXPECT_EQ(Offered(d.m_DataOrientation), (std::vector<int32_t>{1, 2}));
  // Without rotation support the feed falls back to 1, even though DataOrientation 2 offered {2,
  // 4} just before.
  d.m_bRotationSupported = false;
  EXPECT_EQ(Offered(d.m_FeedOrientation), (std::vector<int32_t>{1}));
  d.m_bRotationSupported = true;
}

TEST_F(OrientTags, TotalAndDialogChoices) {
  NoLongPage();
  // Data orientation 2 leaves the totals 6 and 8, which have page orientation 2, and the half
  // turns 9 and 10.
  d.m_DataOrientation = 2;
  EXPECT_EQ(Offered(d.m_TotalOrientation), (std::vector<int32_t>{6, 8, 9, 10}));
  EXPECT_EQ(DefaultOf(d.m_TotalOrientation), 6);
  EXPECT_EQ(Offered(d.m_UITotalOrientation), (std::vector<int32_t>{6, 8, 9, 10}));
  d.m_AutoRotation = 1;
  // DataOrientation applies only while automatic rotation is off: it then
  // reads 1, whose totals are every orientation, and the dialog offers the
  // automatic forms of the first two.
  EXPECT_EQ(d.m_DataOrientation.GetValue(), 1);
  EXPECT_EQ(Offered(d.m_UITotalOrientation), (std::vector<int32_t>{9, 10}));
  EXPECT_EQ(Offered(d.m_UIPageOrientation), (std::vector<int32_t>{3}));
  d.m_AutoRotation = 0;
  d.m_DataOrientation = 1;
  EXPECT_EQ(Offered(d.m_TotalOrientation), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  d.m_AutoRotation = 1;
  // The same pair as with DataOrientation 2 above, since that setting does not apply while
  // automatic rotation is on.
  EXPECT_EQ(Offered(d.m_UITotalOrientation), (std::vector<int32_t>{9, 10}));
  d.m_AutoRotation = 0;
  EXPECT_EQ(Offered(d.m_UIPageOrientation), Offered(d.m_PageOrientation));

  SetBypass(true);
  EXPECT_EQ(Offered(d.m_UIPageOrientation), (std::vector<int32_t>{1, 2, 3}));
  // Under the bypass the set is read as a range with first, last and step, not as a list of
  // values.
  ChoiceSetOwner range = ChoicesOf(d.m_UITotalOrientation);
  EXPECT_EQ(range->GetLong(SDK_POS_FIRST), 1);
  EXPECT_EQ(range->GetLong(SDK_POS_LAST), 10);
  EXPECT_EQ(range->GetLong(SDK_POS_STEP), 1);
  SetBypass(false);
}

// A set held while another is built keeps its values.
TEST_F(OrientTags, AHeldSetKeepsItsValues) {
  NoLongPage();
  d.m_DataOrientation = 2;
  ChoiceSetOwner held = ChoicesOf(d.m_TotalOrientation);
  d.m_DataOrientation = 1;
  ChoiceSetOwner next = ChoicesOf(d.m_TotalOrientation);
  // Compared only after the second set has been filled with ten values; storage shared between the
  // two would spoil these four.
  EXPECT_EQ(Longs(held.get()), (std::vector<int32_t>{6, 8, 9, 10}));
  EXPECT_EQ(next->GetCount(), 10);
}

TEST_F(OrientTags, RotationChoicesAndTexts) {
  const SDKCapBitC bits[] = {SDKCap::kImageRotateOrthogonal0,       SDKCap::kImageRotateOrthogonalAuto,
                             SDKCap::kImageRotateOrthogonal90,      SDKCap::kImageRotateOrthogonal180,
                             SDKCap::kImageRotateOrthogonal270,     SDKCap::kImageRotateOrthogonalAuto90,
                             SDKCap::kImageRotateOrthogonalAuto180, SDKCap::kImageRotateOrthogonalAuto270};
  // Clears all eight bits before setting the given ones, so nothing from the previous row stays
  // on.
  auto only = [&](std::vector<SDKCapBitC> on) {
    for (const SDKCapBitC& b : bits) SetCapability(b, false);
    for (const SDKCapBitC& b : on) SetCapability(b, true);
  };
  struct Case {
    const char* what;
    std::vector<SDKCapBitC> on;
    // The two tags number the same turns differently: 90 degrees is angle 5 but basic 1, and plain
    // automatic is angle 1 but basic 4.
    std::vector<int32_t> angles;
    std::vector<int32_t> basic;
    int32_t basicDefault;
  } cases[] = {
      {"none", {}, {}, {0}, 0},
      {"0 degrees only", {SDKCap::kImageRotateOrthogonal0}, {}, {0}, 0},
      {"auto only", {SDKCap::kImageRotateOrthogonalAuto}, {1}, {0, 4}, 4},
      {"fixed turns", {SDKCap::kImageRotateOrthogonal90, SDKCap::kImageRotateOrthogonal270}, {5, 7}, {0, 1, 3}, 0},
      {"all",
       {bits[0], bits[1], bits[2], bits[3], bits[4], bits[5], bits[6], bits[7]},
       {1, 2, 3, 4, 5, 6, 7},
       {0, 1, 2, 3, 4, 5, 6, 7},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    only(c.on);
    // The angles the scanner's bits build; the angle offers them while
    // AutoRotation is on, which needs automatic rotation, and otherwise its
    // disabled value alone.
    EXPECT_EQ(Longs(ChoiceSetOwner(d.m_AutoRotationAngle.OwnChoice()).get()), c.angles);
    d.m_AutoRotation = 1;
    // The expectation follows what AutoRotation really took: for the fixed turns the write of 1
    // does not hold, so the tag offers {1} although the bits build {5, 7}.
    EXPECT_EQ(Offered(d.m_AutoRotationAngle),
              d.m_AutoRotation.GetValue() != 0 ? c.angles : std::vector<int32_t>{1});
    EXPECT_EQ(DefaultOf(d.m_AutoRotationAngle), 1) << "1 whether or not it is offered";
    EXPECT_EQ(Offered(d.m_BasicRotation), c.basic);
    EXPECT_EQ(DefaultOf(d.m_BasicRotation), c.basicDefault);
  }
  SetBypass(true);
  EXPECT_EQ(Offered(d.m_AutoRotationAngle), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
  SetBypass(false);

  // The texts, by the value at each position.
  only({bits[0], bits[1], bits[2], bits[3], bits[4], bits[5], bits[6], bits[7]});
  // With all bits on, the lists have no gaps, so a position maps straight to a value: position 0
  // is value 1 for the angle and value 0 for the basic rotation.
  const char* const angleTexts[] = {"Automatic", "Automatic - default to 90", "Automatic - default to 180",
                                    "Automatic - default to 270", "90", "180", "270"};
  for (int32_t i = 0; i < 7; ++i) EXPECT_STREQ(d.m_AutoRotationAngle.GetChoiceText(i, 0), angleTexts[i]) << i;
  const char* const basicTexts[] = {"0 degrees", "90 degrees", "180 degrees", "270 degrees", "Automatic",
                                    "Automatic - default to 90", "Automatic - default to 180",
                                    "Automatic - default to 270"};
  for (int32_t i = 0; i < 8; ++i) EXPECT_STREQ(d.m_BasicRotation.GetChoiceText(i, 0), basicTexts[i]) << i;
}

// The text functions take a value, not a position, and need no device. Outside its range of 1 to 7
// the angle gives an empty text, so 0 does too; the basic rotation covers 0 to 7 and answers
// "unknown value" beyond that.
TEST(RotationTexts, OfEveryValue) {
  struct Case {
    int32_t value;
    const char* angle;
    const char* basic;
  } cases[] = {{0, "", "0 degrees"},
               {1, "Automatic", "90 degrees"},
               {4, "Automatic - default to 270", "Automatic"},
               {7, "270", "Automatic - default to 270"},
               {8, "", "unknown value"},
               {-1, "", "unknown value"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_STREQ(AutoRotationAngleText(c.value), c.angle);
    EXPECT_STREQ(BasicRotationText(c.value), c.basic);
  }
}

}  // namespace
