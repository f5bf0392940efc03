// The edge fill: the fill modes each setting offers and their texts, the
// side widths the scanner's ranges allow, the frame mode's copies, the
// widths the page shows capped by the page, the fill's defaults for both
// sides; and the snap-to-size texts of the size list.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sdklib/windowscope.h"
#include "tagfixture.h"

namespace {

class EdgeFill : public DrvcoreTagFixture {
 protected:
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    if (HasFatalFailure()) return;
    // Ranges as a scanner answers them: 0 to 12.21 in across, 0 to 400 in
    // along, in steps of 1/100 in.
    for (int word : {21, 24, 27, 30}) {
      SetCapabilityWord(word, 0);
      SetCapabilityWord(word + 1, word == 21 || word == 27 ? 14652 : 480000);
      SetCapabilityWord(word + 2, 12);
    }
    // A scanner that crops automatically, aggressively and relative to the
    // document.
    SetCapability(SDKCap::kCroppingAutomatic, true);
    SetCapability(SDKCap::kCroppingAggressive, true);
    SetCapability(SDKCap::kCroppingRelative, true);
    d.m_Window = 1;
  }
  void Store(SDKTagBaseC& tag, int32_t value) {
    SetBypass(true);
    tag.SetLong(0, value);
    SetBypass(false);
  }
  // A tag's stored value in the window given (1 front, -1 back).
  int32_t StoredAt(int32_t window, SDKTagBaseC& tag) {
    SetBypass(true);
    int32_t value = 0;
    {
      SDKWindowScopeC at(&d.m_Window, &d.m_SubWindow, window);
      value = tag.UserGetLong(0);
    }
    SetBypass(false);
    return value;
  }
  void StoreAt(int32_t window, SDKTagBaseC& tag, int32_t value) {
    SetBypass(true);
    {
      SDKWindowScopeC at(&d.m_Window, &d.m_SubWindow, window);
      tag.SetLong(0, value);
    }
    SetBypass(false);
  }
  std::vector<std::string> Texts(SDKTagBaseC& tag) {
    std::vector<std::string> texts;
    ChoiceSetOwner set = ChoicesOf(tag);
    for (int32_t i = 0; i < set->GetCount(); ++i) texts.emplace_back(tag.GetChoiceText(i, 0));
    return texts;
  }
  void UseBasicProperties() {
    SetSimplifiedUI(true);
    Store(d.m_UseProperties, 0);
    ASSERT_EQ(d.m_UseProperties.GetValue(), 0);
  }
};

// --- Fill modes -----------------------------------------------------------------------------------

TEST_F(EdgeFill, TheFillModesFollowTheCroppingAndDeskewing) {
  const std::vector<std::string> all{"None", "White", "Black", "Automatic", "Automatic-include Tears"};
  struct Case {
    const char* what;
    int32_t cropping, deskew, merge;
    size_t offered;
  } const cases[] = {
      {"automatic cropping, deskewing alone", 0, 1, 0, 5},
      {"aggressive cropping, deskewing alone", 1, 1, 0, 5},
      {"merged images", 0, 1, 1, 3},
      {"no deskewing", 0, 0, 0, 3},
      {"no deskewing, merged images", 0, 0, 1, 3},
      {"relative to the document", 3, 1, 0, 3},
      {"fixed to the transport", 2, 1, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.m_Cropping = c.cropping;
    Store(d.m_AutoDeskew, c.deskew);
    Store(d.m_ImageMerge, c.merge);
    ASSERT_EQ(d.m_Cropping.GetValue(), c.cropping);
    if (c.cropping < 2) {
      ASSERT_EQ(d.m_AutoDeskew.GetValue(), c.deskew);
    }
    ASSERT_EQ(d.m_ImageMerge.GetValue(), c.merge);
    ChoiceSetOwner set = ChoicesOf(d.m_ImageEdgeFill);
    std::vector<int32_t> modes;
    for (size_t mode = 0; mode < c.offered; ++mode) modes.push_back(static_cast<int32_t>(mode));
    EXPECT_EQ(Longs(set.get()), modes);
    EXPECT_EQ(set->GetLongDefault(0), 0);
    EXPECT_EQ(Texts(d.m_ImageEdgeFill), std::vector<std::string>(all.begin(), all.begin() + c.offered));
  }
}

// The basic dialog offers none and white whatever the cropping; outside a
// dialog the basic properties change nothing.
TEST_F(EdgeFill, TheBasicDialogOffersNoneAndWhite) {
  UseBasicProperties();
  for (int32_t cropping : {0, 3}) {
    SCOPED_TRACE(cropping);
    d.m_Cropping = cropping;
    Store(d.m_AutoDeskew, 1);
    SetDialog(true);
    EXPECT_EQ(Texts(d.m_ImageEdgeFill), (std::vector<std::string>{"None", "White"}));
    SetDialog(false);
    EXPECT_EQ(ChoicesOf(d.m_ImageEdgeFill)->GetCount(), cropping == 0 ? 5 : 3);
  }
  OfferingC<SDK_DRIVERC::ImageEdgeFillC> other(&d, {5, -1});
  EXPECT_STREQ(other.GetChoiceText(0, 0), "Invalid value");
  EXPECT_STREQ(other.GetChoiceText(1, 0), "Invalid value");
}

// --- Side widths ----------------------------------------------------------------------------------

// Each side's range comes from its own words; only the low half of the step
// word is the step. The top side here is one whose range query failed: its
// minimum stays, its maximum and step are the session's fixed ones.
TEST_F(EdgeFill, EachSideTakesItsRangeFromItsWords) {
  SetCapabilityWord(21, 24);
  SetCapabilityWord(22, 2400);
  SetCapabilityWord(23, 0x00050006);
  SetCapabilityWord(24, 36);
  SetCapabilityWord(25, 480000);
  SetCapabilityWord(26, 12);
  SetCapabilityWord(27, 0);
  SetCapabilityWord(28, 14652);
  SetCapabilityWord(29, 12);
  SetCapabilityWord(30, 3);
  SetCapabilityWord(31, 3000);
  SetCapabilityWord(32, 0xC0000003);
  Store(d.m_ImageEdgeFill, 1);
  struct Case {
    SDKTagBaseC* side;
    int32_t minimum, maximum, step;
  } const cases[] = {{&d.m_ImageEdgeFillLeft, 24, 2400, 6},
                     {&d.m_ImageEdgeFillTop, 36, 480000, 12},
                     {&d.m_ImageEdgeFillRight, 0, 14652, 12},
                     {&d.m_ImageEdgeFillBottom, 3, 3000, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side->GetName());
    ChoiceSetOwner set = ChoicesOf(*c.side);
    ASSERT_TRUE(set->IsRange());
    EXPECT_EQ(set->GetLong(SDK_POS_FIRST), c.minimum);
    EXPECT_EQ(set->GetLong(SDK_POS_LAST), c.maximum);
    EXPECT_EQ(set->GetLong(SDK_POS_STEP), c.step);
    EXPECT_EQ(set->GetLongDefault(0), 0);
  }
}

// In frame mode the left side's width is every side's; without it the left
// side changes alone.
TEST_F(EdgeFill, TheFrameFillsEverySideFromTheLeft) {
  SDKTagBaseC* others[3] = {&d.m_ImageEdgeFillRight, &d.m_ImageEdgeFillTop, &d.m_ImageEdgeFillBottom};
  for (int32_t frame : {1, 0}) {
    SCOPED_TRACE(frame);
    d.m_ImageEdgeFill = 1;
    for (SDKTagBaseC* side : others) Store(*side, 120);
    Store(d.m_ImageEdgeFrame, frame);
    d.m_ImageEdgeFillLeft = 600;
    EXPECT_EQ(d.m_ImageEdgeFillLeft.GetValue(), 600);
    for (SDKTagBaseC* side : others) EXPECT_EQ(side->UserGetLong(0), frame ? 600 : 120) << side->GetName();
  }
}

// --- The widths the page shows ----------------------------------------------------------------------

// A width wider or longer than the selected page reads as the page's width
// (left, right) or length (top, bottom), the page turned by an even scan
// orientation; a smaller width reads as stored. The page shows the widths of
// a white or black fill; without a fill they do not apply and read 0.
TEST_F(EdgeFill, TheShownWidthsAreCappedByThePage) {
  d.m_PageSize = "Letter - 8.5 x 11 in";
  ASSERT_STREQ(d.m_PageSize.GetValue(), "Letter - 8.5 x 11 in");
  struct Case {
    SDKTagRatC* side;
    int32_t orientation;
    SDKRatC stored, read;
  } const cases[] = {
      {&d.m_UIImageEdgeFillTop, 1, SDKRatC(20, 1), SDKRatC(11, 1)},
      {&d.m_UIImageEdgeFillTop, 2, SDKRatC(20, 1), SDKRatC(17, 2)},
      {&d.m_UIImageEdgeFillTop, 1, SDKRatC(1, 2), SDKRatC(1, 2)},
      {&d.m_UIImageEdgeFillBottom, 1, SDKRatC(23, 2), SDKRatC(11, 1)},
      {&d.m_UIImageEdgeFillBottom, 1, SDKRatC(11, 1), SDKRatC(11, 1)},
      {&d.m_UIImageEdgeFillLeft, 1, SDKRatC(9, 1), SDKRatC(17, 2)},
      {&d.m_UIImageEdgeFillLeft, 2, SDKRatC(9, 1), SDKRatC(9, 1)},
      {&d.m_UIImageEdgeFillLeft, 2, SDKRatC(12, 1), SDKRatC(11, 1)},
      {&d.m_UIImageEdgeFillRight, 1, SDKRatC(20, 1), SDKRatC(17, 2)},
      {&d.m_UIImageEdgeFillRight, 1, SDKRatC(0, 1), SDKRatC(0, 1)},
  };
  for (int32_t fill : {1, 2}) {
    d.m_ImageEdgeFill = fill;
    ASSERT_EQ(d.m_ImageEdgeFill.GetValue(), fill);
    for (const Case& c : cases) {
      SCOPED_TRACE("fill " + std::to_string(fill) + " " + c.side->GetName() + " " + std::to_string(c.orientation) +
                   " " + std::to_string(c.stored.num) + "/" + std::to_string(c.stored.den));
      d.m_ScanOrientation = c.orientation;
      ASSERT_EQ(d.m_ScanOrientation.GetValue(), c.orientation);
      c.side->SetRational(0, c.stored.num, c.stored.den);
      const SDKRatC read = c.side->GetValue();
      EXPECT_TRUE(read.Same(c.read)) << read.num << "/" << read.den;
      // The stored width itself stays.
      const SDKRatC kept = c.side->SDKTagRatC::GetRational(0);
      EXPECT_TRUE(kept.Same(c.stored)) << kept.num << "/" << kept.den;
    }
  }
  // Without a fill a width typed is dropped, and one stored reads 0.
  d.m_ScanOrientation = 1;
  d.m_ImageEdgeFill = 0;
  ASSERT_EQ(d.m_ImageEdgeFill.GetValue(), 0);
  d.m_UIImageEdgeFillTop.SetRationalAllElements(3, 4);
  EXPECT_TRUE(d.m_UIImageEdgeFillTop.SDKTagRatC::GetRational(0).Same(SDKRatC(1, 2)));
  EXPECT_TRUE(d.m_UIImageEdgeFillTop.GetValue().Same(SDKRatC(0, 1)));
}

// The left side typed on the page fills the other three in a dialog with the
// frame on; outside a dialog, or without the frame, it changes alone.
TEST_F(EdgeFill, TheShownLeftSideFillsTheFrameInADialog) {
  SDKTagRatC* others[3] = {&d.m_UIImageEdgeFillRight, &d.m_UIImageEdgeFillTop, &d.m_UIImageEdgeFillBottom};
  struct Case {
    bool dialog;
    int32_t frame;
    bool copied;
  } const cases[] = {{true, 1, true}, {false, 1, false}, {true, 0, false}};
  d.m_ImageEdgeFill = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dialog) + " " + std::to_string(c.frame));
    for (SDKTagRatC* side : others) side->SetRational(0, 1, 8);
    Store(d.m_ImageEdgeFrame, c.frame);
    SetDialog(c.dialog);
    d.m_UIImageEdgeFillLeft.SetRational(0, 3, 4);
    SetDialog(false);
    EXPECT_TRUE(d.m_UIImageEdgeFillLeft.GetValue().Same(SDKRatC(3, 4)));
    for (SDKTagRatC* side : others)
      EXPECT_TRUE(side->GetValue().Same(c.copied ? SDKRatC(3, 4) : SDKRatC(1, 8))) << side->GetName();
  }
}

// --- Defaults -------------------------------------------------------------------------------------

// The front's and the back's fill each take the default, and the window
// selected stays; the flag is down afterwards.
TEST_F(EdgeFill, TheDefaultFillIsSetForBothSidesAndKeepsTheWindow) {
  for (int32_t window : {2, -2, 1}) {
    SCOPED_TRACE(window);
    StoreAt(1, d.m_ImageEdgeFill, 2);
    StoreAt(-1, d.m_ImageEdgeFill, 1);
    d.m_Window = window;
    d.m_ImageEdgeFill.SetDefaultOne();
    EXPECT_EQ(d.m_Window.UserGetLong(0), window);
    EXPECT_EQ(d.m_SideIndex.UserGetLong(0), window < 0 ? 1 : 0);
    EXPECT_EQ(StoredAt(1, d.m_ImageEdgeFill), 0);
    EXPECT_EQ(StoredAt(-1, d.m_ImageEdgeFill), 0);
    EXPECT_EQ(d.m_ImageEdgeFill.m_bDefaulting, 0);
  }
}

// --- Snap to size ---------------------------------------------------------------------------------

// A position names the size list's entry there, localised; past the list it
// reads "<invalid value>" untranslated. An element's value text is the text
// of the position of the same number.
TEST_F(EdgeFill, SnapToSizeNamesTheSizeListsEntries) {
  const int32_t count = d.m_SnapSizes.GetCount();
  ASSERT_EQ(count, 23);
  struct Case {
    int32_t position;
    const char* text;
  } const cases[] = {{0, "A3 - 297 x 420 mm"},
                     {21, "Letter - 8.5 x 11 in"},
                     {22, "Statement - 5.5 x 8.5 in"},
                     {23, "<invalid value>"},
                     {-1, "<invalid value>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_STREQ(d.m_SnapToSize.GetChoiceText(c.position, 0), c.text);
    EXPECT_STREQ(d.m_SnapToSize.GetValueText(c.position, 0), c.text);
  }
  ASSERT_EQ(SetTranslations({{"Letter - 8.5 x 11 in", "Brief - 8,5 x 11 Zoll"}, {"<invalid value>", "<ungueltig>"}}),
            0);
  EXPECT_STREQ(d.m_SnapToSize.GetChoiceText(21, 0), "Brief - 8,5 x 11 Zoll");
  EXPECT_STREQ(d.m_SnapToSize.GetValueText(21, 0), "Brief - 8,5 x 11 Zoll");
  EXPECT_STREQ(d.m_SnapToSize.GetChoiceText(count, 0), "<invalid value>");
}

}  // namespace
