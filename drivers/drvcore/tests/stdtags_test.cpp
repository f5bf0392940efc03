// The standard tag classes as the driver builds them: their rules, their
// disabled values and disabled choices, the bypass flag and the kit's
// disabled rule on the selected window.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "handover.h"
#include "catalogue_file.h"
#include "drvcore/driver.h"
#include "sdklib/capabilities.h"

namespace {

class StdTags : public ::testing::Test {
 protected:
  void SetUp() override {
    d.NewDriver();
    HandOver(d);
    d.StartDriver();
  }
  // A value set past the rules (as stored values are applied).
  void Store(SDKTagBaseC& tag, int32_t value) {
    d.m_bBypassRules = 1;
    tag.SetLong(0, value);
    d.m_bBypassRules = 0;
  }
  int32_t ChoiceCount(SDKTagBaseC& tag) {
    std::unique_ptr<SDKChoiceBaseC> c(tag.GetChoice());
    return c->GetCount();
  }
  int32_t FirstChoice(SDKTagBaseC& tag) {
    std::unique_ptr<SDKChoiceBaseC> c(tag.GetChoice());
    return c->GetLong(SDK_POS_FIRST);
  }
  SDK_DRIVERC d;
};

// A rule of a standard class: the tag applies while the other tag holds one
// value and reports its disabled value (and only that choice) otherwise.
struct RuleCase {
  const char* tag;
  const char* other;
  int32_t applying;
  int32_t notApplying;
  int32_t stored;
  int32_t disabled;
  // The number of the tag's own choices; 0 for any value (whose first
  // choice is the stored value).
  int32_t ownChoices;
};

TEST_F(StdTags, RulesOnOtherTags) {
  const RuleCase cases[] = {
      {"PlanarConfiguration", "SamplesPerPixel", 3, 1, 2, 1, 2},
      // Manual brightness and contrast report the settings table's defaults
      // (4002 = 128; (4100 + 1) / 2 with 4100 = 100).
      {"BrightnessManual", "BrightnessAuto", 0, 1, 77, 128, 0},
  };
  // A scanner that offers colour, Group 3, Group 4 and both planar orders.
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t compressions[] = {1, 3, 4};
    std::copy(compressions, compressions + 3, d.m_lCompressions[k]);
    d.m_lCompressionsCount[k] = 3;
  }
  d.m_lSampleCounts[0] = 1;
  d.m_lSampleCounts[1] = 3;
  d.m_lSampleCountsCount = 2;
  d.m_lPlanarModes[0] = 1;
  d.m_lPlanarModes[1] = 2;
  d.m_lPlanarModesCount = 2;
  for (const RuleCase& c : cases) {
    SDKTagBaseC* tag = d.GetTagByName(c.tag);
    SDKTagBaseC* other = d.GetTagByName(c.other);
    Store(*other, c.applying);
    Store(*tag, c.stored);
    EXPECT_TRUE(tag->IsApplicable()) << c.tag;
    EXPECT_EQ(tag->GetLong(0), c.stored) << c.tag;
    Store(*other, c.notApplying);
    EXPECT_FALSE(tag->IsApplicable()) << c.tag;
    EXPECT_EQ(tag->GetLong(0), c.disabled) << c.tag;
    EXPECT_EQ(ChoiceCount(*tag), 1) << c.tag;
    EXPECT_EQ(FirstChoice(*tag), c.disabled) << c.tag;
    // The bypass flag reads the stored value and offers the tag's own choices.
    d.m_bBypassRules = 1;
    EXPECT_EQ(tag->GetLong(0), c.stored) << c.tag;
    // (A tag without choices of its own offers its value; the manual
    // brightness and contrast offer their range of levels.)
    std::unique_ptr<SDKChoiceBaseC> own(tag->GetChoice());
    if (c.ownChoices)
      EXPECT_EQ(own->GetCount(), c.ownChoices) << c.tag;
    else if (own->IsRange())
      EXPECT_GT(own->GetCount(), 1) << c.tag;
    else
      EXPECT_EQ(own->GetLong(SDK_POS_FIRST), c.stored) << c.tag;
    d.m_bBypassRules = 0;
  }
}

// The gate in front of SnapCoords' standard list: the single disabled
// value while Units is 0, the list {0, 1} (default 1) while the bypass flag
// is raised or Units is not 0.
TEST_F(StdTags, SnapCoordsBehindItsGate) {
  auto values = [](SDKChoiceBaseC* c) {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < c->GetCount(); ++i) v.push_back(c->GetLong(i));
    return v;
  };
  Store(d.m_Units, 0);
  ChoiceSetOwner off(d.m_SnapCoords.GetChoice());
  EXPECT_EQ(off->GetFlags(), SDK_CHOICE_LIST);
  EXPECT_EQ(values(off.get()), (std::vector<int32_t>{0}));
  d.m_bBypassRules = 1;
  ChoiceSetOwner bypassed(d.m_SnapCoords.GetChoice());
  EXPECT_EQ(values(bypassed.get()), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(bypassed->GetLongDefault(0), 1);
  d.m_bBypassRules = 0;
  Store(d.m_Units, 1);
  ChoiceSetOwner on(d.m_SnapCoords.GetChoice());
  EXPECT_EQ(values(on.get()), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(on->GetLongDefault(0), 1);
  // drvcore's own Units list, without the kit's points (3).
  ChoiceSetOwner units(d.m_Units.GetChoice());
  EXPECT_EQ(values(units.get()), (std::vector<int32_t>{0, 1, 2}));
}

// The manual brightness and contrast classes on their own report the
// defaults of the settings table: 128, and (100 + 1) / 2.
TEST_F(StdTags, ManualClassesAlone) {
  SDKTagGateC<SDKTagBrightnessManualC> brightness(&d);
  SDKTagGateC<SDKTagContrastManualC> contrast(&d);
  EXPECT_EQ(brightness.GetDisabledValue(), 128);
  EXPECT_EQ(contrast.GetDisabledValue(), 50);
  d.m_lContrastMax = 255;
  EXPECT_EQ(contrast.GetDisabledValue(), 128);
  // drvcore's ContrastAuto offers 0 alone: a stored 1 reads as 0, so the
  // manual contrast applies.
  Store(d.m_ContrastAuto, 1);
  EXPECT_EQ(d.m_ContrastAuto.GetLong(0), 0);
  EXPECT_TRUE(contrast.IsApplicable());
}

// KFactor applies to Group 3 images, which drvcore's Compression never
// offers (none, Group 4 or JPEG): a stored 3 reads as the bitonal default.
TEST_F(StdTags, KFactorWithoutGroup3) {
  Store(d.m_BitsPerSample, 1);
  Store(d.m_Compression, 3);
  EXPECT_EQ(d.m_Compression.GetLong(0), 4);
  EXPECT_FALSE(d.m_KFactor.IsApplicable());
  EXPECT_EQ(ChoiceCount(d.m_KFactor), 1);
}

TEST_F(StdTags, RulesOnDriverState) {
  // The palette capability and PhotoMetric 3 (an 8-bit palette made from a
  // colour scan of 4 bits per sample).
  d.m_bColor2Or4Bit = 1;
  Store(d.m_BitsPerSample, 8);
  // Uncompressed: a JPEG grey image would be of PhotoMetric 1.
  Store(d.m_Compression, 1);
  Store(d.m_PhotoMetric, 3);
  EXPECT_FALSE(d.m_ColorReductMethod.IsApplicable());
  d.m_lPaletteFlags = 1;
  EXPECT_TRUE(d.m_ColorReductMethod.IsApplicable());
  Store(d.m_PhotoMetric, 2);
  EXPECT_FALSE(d.m_ColorReductMethod.IsApplicable());
  EXPECT_EQ(d.m_ColorReductMethod.GetLong(0), 0);
  // The settings table clears the feed-orientation capability (13001 = 0).
  EXPECT_FALSE(d.m_FeedOrientation.IsApplicable());
  EXPECT_EQ(d.m_FeedOrientation.GetLong(0), 1);
  d.m_lAxisMode = 1;
  EXPECT_TRUE(d.m_FeedOrientation.IsApplicable());
  // Units does not apply with the standard dialog.
  EXPECT_TRUE(d.m_Units.IsApplicable());
  d.m_bStandardUI = 1;
  EXPECT_FALSE(d.m_Units.IsApplicable());
  EXPECT_EQ(d.m_Units.GetLong(0), 0);
  // Filters and patch codes without the device's filters.
  EXPECT_FALSE(d.m_FilterEnabled.IsApplicable());
  EXPECT_FALSE(d.m_FilterConfigureDlg.IsApplicable());
  EXPECT_FALSE(d.m_PatchcodeParameters.IsApplicable());
  EXPECT_EQ(d.m_PatchcodeParameters.GetDisabledValue(), nullptr);
  // No tag ManualFeed: ManualTimeout never applies.
  EXPECT_FALSE(d.m_ManualTimeout.IsApplicable());
}

TEST_F(StdTags, KitDisabledRuleOnTheSelectedWindow) {
  // Tags kept per window, and the tags that are never disabled, stay enabled
  // with a window selected; the others are disabled.
  struct Case {
    SDKTagBaseC* tag;
    bool disabledOnWindow;
  };
  const Case cases[] = {
      {&d.m_BlueBrightness, false}, {&d.m_ImageWidth, false}, {&d.m_Window, false},
      {&d.m_WindowCountFront, false}, {&d.m_WindowCountBack, false}, {&d.m_ImpSide, false},
      {&d.m_ImpType, false}, {&d.m_ImpVersion, false}, {&d.m_KFactor, false}, {&d.m_ColorMap, true},
      {&d.m_Backing, true}, {&d.m_DriverVersion, true},
  };
  for (int32_t window : {0, 1, -1}) {
    d.m_Window.SetLong(0, window);
    for (const Case& c : cases)
      EXPECT_EQ(c.tag->IsDisabled(), window != 0 && c.disabledOnWindow) << c.tag->GetName() << " " << window;
  }
}

TEST_F(StdTags, WindowChoicesAndSubWindowReset) {
  // drvcore's Window offers both sides and two images a side; the standard
  // class offers the sides the feeder word names.
  EXPECT_EQ(ChoiceCount(d.m_Window), 5);
  EXPECT_EQ(std::unique_ptr<SDKChoiceBaseC>(d.m_Window.SDKTagWindowC::GetChoice())->GetCount(), 3);
  EXPECT_EQ(ChoiceCount(d.m_SubWindow), 1);
  EXPECT_EQ(ChoiceCount(d.m_SideIndex), 2);
  d.m_SubWindow.UserSetLong(0, 5);
  d.m_Window.SetLong(0, -1);
  EXPECT_EQ(d.m_SubWindow.UserGetLong(0), 0);
  // Without a window feature only "both" is offered.
  d.m_dwFeederFlags = 0;
  EXPECT_EQ(std::unique_ptr<SDKChoiceBaseC>(d.m_Window.SDKTagWindowC::GetChoice())->GetCount(), 1);
  EXPECT_EQ(ChoiceCount(d.m_Window), 5);
  EXPECT_EQ(d.m_Window.GetTagId(), 0);
}

// The window selector and the current resolutions take a value into every
// element they hold, through their rules (a window change resets SubWindow).
TEST_F(StdTags, OwnAssignmentsFillEveryElement) {
  d.m_SubWindow.UserSetLong(0, 5);
  SDK_DRIVERC::WindowC& window = (d.m_Window = -1);
  EXPECT_EQ(&window, &d.m_Window);
  EXPECT_EQ(d.m_Window.GetValue(), -1);
  EXPECT_EQ(d.m_SubWindow.UserGetLong(0), 0);
  d.m_Window = 1;
  EXPECT_EQ(d.m_Window.GetValue(), 1);

  for (SDKTagRatC* tag : {static_cast<SDKTagRatC*>(&d.m_CurrentBinaryRes), static_cast<SDKTagRatC*>(&d.m_CurrentColorRes)}) {
    tag->SetLength(3);
    ASSERT_EQ(tag->GetLength(), 3) << tag->GetName();
  }
  d.m_CurrentBinaryRes = SDKRatC(300, 1);
  d.m_CurrentColorRes = SDKRatC(600, 2);
  for (int32_t element = 0; element < 3; ++element) {
    EXPECT_TRUE(d.m_CurrentBinaryRes.GetRational(element).Same(SDKRatC(300, 1))) << element;
    EXPECT_TRUE(d.m_CurrentColorRes.GetRational(element).Same(SDKRatC(300, 1))) << element;
  }
  // A long given to a rational tag still goes through the kit's assignment.
  d.m_CurrentBinaryRes = 150;
  EXPECT_TRUE(d.m_CurrentBinaryRes.GetRational(2).Same(SDKRatC(150, 1)));
}

TEST_F(StdTags, TextsAndProfileName) {
  EXPECT_STREQ(d.m_Dither.GetDisabledValue(), "None");
  EXPECT_STREQ(d.m_UIDither.GetDisabledValue(), "None");
  EXPECT_STREQ(d.m_ProfileNameSelect.GetDisabledValue(), "[Default]");
  EXPECT_FALSE(d.m_ProfileNameSelect.AllowRefresh());
  // A stored name without a preset shows as deleted (the class's own text,
  // before the list of presets is looked at); selecting it is refused.
  d.m_ProfileNameSelect.SDKTagAsciiC::SetAscii("Office");
  d.m_ProfileNameSelect.UserSetAscii("Elsewhere");
  EXPECT_STREQ(d.m_ProfileNameSelect.SDKTagProfileNameSelectC::GetAscii(), "Office [Deleted]");
  d.m_ProfileNameSelect.SetDisplayName("Office (modified)");
  EXPECT_STREQ(d.m_ProfileNameSelect.GetDisplayName(), "Office (modified)");
  d.m_ProfileNameSelect.SetModified(1);
  EXPECT_EQ(d.m_ProfileNameSelect.IsModified(), 1);
  // The new profile name reports its own text, read past its rules, and
  // leaves the bypass flag as it was.
  d.m_ProfileNewName.UserSetAscii("Night shift");
  EXPECT_STREQ(d.m_ProfileNewName.GetDisabledValue(), "Night shift");
  EXPECT_EQ(d.m_bBypassRules, 0);
  EXPECT_EQ(d.m_FilterConfigureDlg.HasConfigureDialog(), 1);
}

// The standard classes answer the numbers and index tags of the class table.
TEST_F(StdTags, ClassTable) {
  for (const StdClassRow& c : Catalogue().classes) {
    const CatalogueRow* row = nullptr;
    for (const CatalogueRow& r : Catalogue().tags)
      if (r.cls == c.cls) row = &r;
    ASSERT_NE(row, nullptr) << c.cls;
    SDKTagBaseC* tag = d.GetTagByName(row->name.c_str());
    if (c.gate == "-" || c.gate == "window" || c.gate == "printer") {
      d._capabilitydata[65] = 1u << 17;  // an imprinter
      EXPECT_EQ(tag->GetTagId(), c.number) << c.cls;
    }
    // A catalogue row may add index tags to a class that has none.
    if (!c.index.empty()) {
      int32_t count = 0;
      const SDKIndexTagC* index = tag->GetIndexTags(count);
      ASSERT_EQ(count, static_cast<int32_t>(c.index.size())) << c.cls;
      for (int32_t i = 0; i < count; ++i) EXPECT_STREQ(index[i].name, c.index[static_cast<size_t>(i)].c_str());
    }
    if (c.disabledRule == "never") {
      d.m_Window.SetLong(0, 1);
      EXPECT_FALSE(tag->IsDisabled()) << c.cls;
      d.m_Window.SetLong(0, 0);
    }
    if (c.disabled != "base" && c.disabled != "model" && c.disabled.find(':') == std::string::npos &&
        c.disabled != "null") {
      auto* t = dynamic_cast<SDKTagLongC*>(tag);
      ASSERT_NE(t, nullptr) << c.cls;
      EXPECT_EQ(t->GetDisabledValue(), std::stoi(c.disabled)) << c.cls;
    }
  }
}

}  // namespace

namespace {

// The page sizes of the driver's settings table: 25 entries and the
// scanner's maximum of 12 by 360 inches, "Letter" as the default.
TEST_F(StdTags, PageSizesOfTheSettingsTable) {
  ASSERT_EQ(d.m_lPageSizeCount, 26);
  // The simulated device reports no page sizes, so start-up's page-size
  // filter left the maximum entry as the settings give it; a scanner's
  // longest page replaces its length.
  ASSERT_EQ(d.m_dwMaxScanLength, 0u);
  EXPECT_EQ(d.m_pPageSizes[25].GetValue2(), SDKPackSize(SDKRatC(360, 1)));
  d.m_dwMaxScanWidth = 10800;
  d.ApplyScanWidths();
  d.FilterPageSizes(SDKRatC(20400, 1200));
  EXPECT_EQ(d.m_pPageSizes[25].GetValue2(), SDKPackSize(SDKRatC(17, 1)));
  // The table as the settings give it comes back when built again.
  d.BuildPageSizeList();
  ASSERT_EQ(d.m_lPageSizeCount, 26);
  EXPECT_STREQ(d.m_pPageSizes[0].GetText(), "A3 - 297 x 420 mm");
  EXPECT_STREQ(d.m_pPageSizes[18].GetText(), "Passport Photo- 125 x 90 mm");
  EXPECT_STREQ(d.m_pPageSizes[24].GetText(), "Statement - 5.5 x 8.5 in");
  EXPECT_STREQ(d.m_pPageSizes[25].GetText(), "Scanner's Maximum");
  struct Size {
    int32_t index;
    SDKRatC width, length;
  } sizes[] = {
      {0, SDKRatC(1485, 127), SDKRatC(2100, 127)},  // 29.7cm by 42.0cm
      {18, SDKRatC(625, 127), SDKRatC(450, 127)},   // 12.5cm by 9.0cm
      {21, SDKRatC(29, 4), SDKRatC(21, 2)},         // 7.25in by 10.5in
      {22, SDKRatC(17, 2), SDKRatC(14, 1)},
      {25, SDKRatC(12, 1), SDKRatC(360, 1)},
  };
  for (const Size& s : sizes) {
    EXPECT_TRUE(SDKUnpackSize(d.m_pPageSizes[s.index].GetValue()).Same(s.width)) << s.index;
    EXPECT_TRUE(SDKUnpackSize(d.m_pPageSizes[s.index].GetValue2()).Same(s.length)) << s.index;
  }
  EXPECT_STREQ(d.m_PageSizeDefault.GetText(), "Letter - 8.5 x 11 in");
  EXPECT_TRUE(d.m_ratMinWidth.Same(SDKRatC(1, 1)));
  EXPECT_TRUE(d.m_ratMaxWidth.Same(SDKRatC(12, 1)));
  EXPECT_TRUE(d.m_ratMinLength.Same(SDKRatC(1, 1)));
  EXPECT_TRUE(d.m_ratMaxLength.Same(SDKRatC(360, 1)));
  EXPECT_EQ(d.m_lMaxWidthPixels, 0);
  EXPECT_EQ(d.m_lMaxLengthPixels, 0);
}

// A page-size choice set shares the driver's table of the sizes offered
// instead of copying it, and the table is made anew when the sizes change:
// a set built before keeps the sizes it was built with, while the next set
// and the next checked read see the new ones.
TEST_F(StdTags, APageSizeSetKeepsItsSizesWhenTheOfferedSizesChange) {
  auto texts = [](SDKChoiceBaseC* set) {
    std::vector<std::string> list;
    for (int32_t i = 0; i < set->GetCount(); ++i) list.emplace_back(set->GetAscii(i));
    return list;
  };
  auto lists = [](const std::vector<std::string>& list, const char* text) {
    return std::find(list.begin(), list.end(), text) != list.end();
  };
  const char* const kLegal = "Legal - 8.5 x 14 in";
  d.m_Cropping = 2;  // the sizes of the table are offered
  ASSERT_EQ(d.m_Cropping.GetValue(), 2);
  d.m_dwMaxScanWidth = 10800;  // 9 inches
  d.ApplyScanWidths();
  d.FilterPageSizes(SDKRatC(20400, 1200));  // 17 inches
  d.m_PageSize = kLegal;
  ASSERT_STREQ(d.m_PageSize.GetValue(), kLegal);
  ChoiceSetOwner before(d.m_PageSize.GetChoice());
  const std::vector<std::string> offered = texts(before.get());
  ASSERT_TRUE(lists(offered, kLegal));
  ASSERT_FALSE(lists(offered, "A3 - 297 x 420 mm"));  // wider than 9 inches
  // At most 12 inches long: Legal is no longer offered.
  d.FilterPageSizes(SDKRatC(14400, 1200));
  EXPECT_EQ(texts(before.get()), offered);
  EXPECT_STREQ(before->GetAsciiDefault(), "Letter - 8.5 x 11 in");
  ChoiceSetOwner after(d.m_PageSize.GetChoice());
  const std::vector<std::string> now = texts(after.get());
  EXPECT_FALSE(lists(now, kLegal));
  EXPECT_TRUE(lists(now, "Letter - 8.5 x 11 in"));
  EXPECT_EQ(now.size() + 1, offered.size()) << "only Legal is too long";
  // The value stored is no longer a choice: the checked read answers the
  // new list's default.
  EXPECT_STREQ(d.m_PageSize.UserGetAscii(), kLegal);
  EXPECT_STREQ(d.m_PageSize.GetValue(), "Letter - 8.5 x 11 in");
  // Longer pages again: Legal comes back, for new sets only.
  d.FilterPageSizes(SDKRatC(20400, 1200));
  EXPECT_EQ(texts(after.get()), now);
  EXPECT_EQ(texts(ChoiceSetOwner(d.m_PageSize.GetChoice()).get()), offered);
  EXPECT_STREQ(d.m_PageSize.GetValue(), kLegal);
}

// The capabilities the standard tags read come from the kit's record,
// decoded from the same table.
TEST_F(StdTags, CapabilitiesOfTheSettingsTable) {
  EXPECT_EQ(d.m_dwFeederFlags, 16061u);
  EXPECT_EQ(d.GetFeederFlags(), 16061u);
  EXPECT_EQ(d.m_lAxisMode, 0);
  EXPECT_FALSE(d.GetFeedOrientationCap());
  EXPECT_EQ(d.m_lContrastMax, 100);
  EXPECT_EQ(d.GetDefaultBrightness(), 128);
  EXPECT_EQ(d.m_Window.GetTagId(), 1690) << "16061 has window features";
}

}  // namespace
