// Automatic colour detection's levels and the white background: the
// sensitivity presets DetectPageType sets, its side bits and its guard, the
// dialog's copy UIDetectPageType, and the choices and texts of both.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tagfixture.h"

namespace {

class PageType : public DrvcoreTagFixture {
 protected:
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    if (HasFatalFailure()) return;
    // The session's start-up queries are done: DetectPageType applies.
    SetCapability(SDKCap::kSession, true);
    d.m_Window.SetLong(0, 0);
  }
  // The colour amount and threshold as stored, whether they apply or not.
  void Store(int32_t amount, int32_t threshold) {
    SetBypass(true);
    d.m_ACDAmount.SetLongAllElements(amount);
    d.m_ACDThreshold.SetLongAllElements(threshold);
    SetBypass(false);
  }
  int32_t StoredAmount() { return d.m_ACDAmount.SDKTagLongC::GetLong(0); }
  int32_t StoredThreshold() { return d.m_ACDThreshold.SDKTagLongC::GetLong(0); }
  int32_t StoredLevel() { return d.m_DetectPageType.SDKTagLongC::GetLong(0); }
  std::vector<std::string> Texts(SDKTagBaseC& tag) {
    std::vector<std::string> texts;
    ChoiceSetOwner set = ChoicesOf(tag);
    for (int32_t i = 0; i < set->GetCount(); ++i) texts.emplace_back(tag.GetChoiceText(i, 0));
    return texts;
  }
};

// Each level sets its preset; off, custom and other values leave the
// sensitivity as it is.
TEST_F(PageType, EachLevelSetsItsPreset) {
  struct Case {
    int32_t level, amount, threshold;
  } const cases[] = {{-3, 116, 20}, {-2, 47, 20}, {-1, 9, 20}, {0, 60, 70}, {1, 60, 70}, {5, 60, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Store(60, 70);
    SetBypass(true);  // 5 is no level the tag offers
    d.m_DetectPageType.SetLong(0, c.level);
    SetBypass(false);
    EXPECT_EQ(StoredLevel(), c.level);
    EXPECT_EQ(StoredAmount(), c.amount);
    EXPECT_EQ(StoredThreshold(), c.threshold);
    EXPECT_EQ(d.m_DetectPageType.m_bPresetGuard, 0);
  }
}

// The side bits come first: -2 with Window 0 sets both and its preset; a
// write coming back into the setter while its guard is raised stores its
// level and side bits but sets no preset, and leaves the guard as it was.
TEST_F(PageType, TheGuardKeepsANestedWriteFromSettingAPreset) {
  Store(60, 70);
  d.m_DetectPageType.SetLong(0, -2);
  EXPECT_EQ(d.m_DetectPageType.m_wSideMask, 3);
  EXPECT_EQ(d.m_ACDAmount.GetValue(), 47);
  EXPECT_EQ(d.m_ACDThreshold.GetValue(), 20);
  EXPECT_EQ(d.m_DetectPageType.m_bPresetGuard, 0);

  d.m_DetectPageType.SetLong(0, 0);
  ASSERT_EQ(d.m_DetectPageType.m_wSideMask, 0);
  Store(60, 70);
  d.m_DetectPageType.m_bPresetGuard = 1;  // an outer write on this thread
  d.m_DetectPageType.SetLong(0, -3);
  EXPECT_EQ(d.m_DetectPageType.GetValue(), -3);
  EXPECT_EQ(d.m_DetectPageType.m_wSideMask, 3);
  EXPECT_EQ(d.m_ACDAmount.GetValue(), 60);
  EXPECT_EQ(d.m_ACDThreshold.GetValue(), 70);
  EXPECT_EQ(d.m_DetectPageType.m_bPresetGuard, 1);
  d.m_DetectPageType.m_bPresetGuard = 0;
  // The next ordinary write sets its preset again.
  d.m_DetectPageType.SetLong(0, -1);
  EXPECT_EQ(d.m_ACDAmount.GetValue(), 9);
  EXPECT_EQ(d.m_DetectPageType.m_bPresetGuard, 0);
}

// The default level is medium, and its preset follows while the tag
// applies; before the session's start-up queries nothing is written.
TEST_F(PageType, TheDefaultLevelSetsTheMediumPreset) {
  Store(60, 70);
  d.m_DetectPageType.SetDefaultOne();
  EXPECT_EQ(d.m_DetectPageType.GetValue(), -2);
  EXPECT_EQ(d.m_ACDAmount.GetValue(), 47);
  EXPECT_EQ(d.m_ACDThreshold.GetValue(), 20);
  EXPECT_EQ(d.m_DetectPageType.m_bPresetGuard, 0);

  SetBypass(true);
  d.m_DetectPageType.SetLong(0, 0);
  SetBypass(false);
  Store(60, 70);
  SetCapability(SDKCap::kSession, false);
  d.m_DetectPageType.SetDefaultOne();
  EXPECT_EQ(StoredLevel(), 0);
  EXPECT_EQ(StoredAmount(), 60);
  EXPECT_EQ(StoredThreshold(), 70);
}

// The dialog's level reaches DetectPageType only while a dialog is open.
TEST_F(PageType, UIDetectPageTypeFeedsDetectPageTypeInADialog) {
  SetBypass(true);
  d.m_DetectPageType.SetLong(0, 0);
  SetBypass(false);
  Store(60, 70);
  d.m_UIDetectPageType.SetLong(0, -3);
  EXPECT_EQ(d.m_UIDetectPageType.GetValue(), -3);
  EXPECT_EQ(StoredLevel(), 0);
  EXPECT_EQ(StoredAmount(), 60);
  EXPECT_EQ(StoredThreshold(), 70);

  // In a dialog the level applies while the window's image mode detects
  // colour automatically.
  d.m_Window.SetLong(0, 1);
  d.m_UIMode.SDKTagLongC::SetLong(0, 0x40308);
  ASSERT_EQ(d.m_UIMode.GetValue(), 0x40308);
  SetDialog(true);
  d.m_UIDetectPageType.SetLong(0, -3);
  EXPECT_EQ(d.m_DetectPageType.GetValue(), -3);
  EXPECT_EQ(d.m_ACDAmount.GetValue(), 116);
  EXPECT_EQ(d.m_ACDThreshold.GetValue(), 20);
  // Through DetectPageType's gate: before the start-up queries it does not
  // apply and keeps its level.
  SetCapability(SDKCap::kSession, false);
  d.m_UIDetectPageType.SetLong(0, -1);
  EXPECT_EQ(StoredLevel(), -3);
  EXPECT_EQ(StoredAmount(), 116);
  // Nor while the mode does not detect.
  SetCapability(SDKCap::kSession, true);
  d.m_UIMode.SDKTagLongC::SetLong(0, 0x308);
  ASSERT_EQ(d.m_UIMode.GetValue(), 0x308);
  d.m_UIDetectPageType.SetLong(0, -1);
  EXPECT_EQ(StoredLevel(), -3);
  EXPECT_EQ(StoredAmount(), 116);
  SetDialog(false);
}

TEST_F(PageType, UIDetectPageTypeLevels) {
  // Advanced properties (the driver without the simplified interface has
  // no other): all five levels, medium by default.
  ChoiceSetOwner set = ChoicesOf(d.m_UIDetectPageType);
  EXPECT_EQ(Longs(set.get()), (std::vector<int32_t>{-3, -2, -1, 0, 1}));
  EXPECT_EQ(set->GetLongDefault(0), -2);
  EXPECT_EQ(Texts(d.m_UIDetectPageType), (std::vector<std::string>{"High", "Medium", "Low", "Off", "Custom"}));
  // Basic properties: no custom level.
  SetSimplifiedUI(true);
  SetBypass(true);
  d.m_UseProperties.SetLong(0, 0);
  SetBypass(false);
  ASSERT_EQ(d.m_UseProperties.GetValue(), 0);
  set = ChoicesOf(d.m_UIDetectPageType);
  EXPECT_EQ(Longs(set.get()), (std::vector<int32_t>{-3, -2, -1, 0}));
  EXPECT_EQ(set->GetLongDefault(0), -2);
  EXPECT_EQ(Texts(d.m_UIDetectPageType), (std::vector<std::string>{"High", "Medium", "Low", "Off"}));
  // A value no set offers.
  OfferingC<SDK_DRIVERC::UIDetectPageTypeC> other(&d, {2});
  EXPECT_STREQ(other.GetChoiceText(0, 0), "Invalid Value");
}

// No white background, then the side the scan type has; all of them while
// stored or default values are applied.
TEST_F(PageType, WhiteBackgroundOffersTheScanTypesSide) {
  OfferEveryScanType();
  // A scanner with both backgrounds, for which the tag applies.
  SetCapability(SDKCap::kBackgroundBlack, true);
  SetCapability(SDKCap::kBackgroundWhite, true);
  struct Case {
    int32_t scanType;
    bool bypass;
    std::vector<int32_t> values;
    std::vector<std::string> texts;
  } const cases[] = {
      {6, false, {0, 2}, {"None", "Back"}},
      {4, false, {0, 3}, {"None", "Both"}},
      {3, false, {0, 1}, {"None", "Front"}},
      {0, false, {0, 1}, {"None", "Front"}},
      {6, true, {0, 1, 2, 3}, {"None", "Front", "Back", "Both"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scanType) + (c.bypass ? ", bypass" : ""));
    SetBypass(true);
    d.m_ScanType.SetLong(0, c.scanType);
    SetBypass(c.bypass);
    ASSERT_EQ(d.m_ScanType.GetValue(), c.scanType);
    ChoiceSetOwner set = ChoicesOf(d.m_WhiteBackground);
    EXPECT_EQ(Longs(set.get()), c.values);
    EXPECT_EQ(set->GetLongDefault(0), 0);
    EXPECT_EQ(Texts(d.m_WhiteBackground), c.texts);
    SetBypass(false);
  }
  OfferingC<SDK_DRIVERC::WhiteBackgroundC> other(&d, {7, -1});
  EXPECT_STREQ(other.GetChoiceText(0, 0), "None");
  EXPECT_STREQ(other.GetChoiceText(1, 0), "None");
}

}  // namespace
