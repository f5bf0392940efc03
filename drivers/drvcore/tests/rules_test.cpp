// The applicability, visibility and disabled rules of the scanner, image
// format and window tags, under states set through the fixture: capability
// bits, other tags' values, the dialog state and the bypass flag.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tagfixture.h"

namespace {

constexpr int kAny = -1000;  // an answer the case does not check

// Image classes as SamplesPerPixel and BitsPerSample make them.
struct ImageClass {
  int32_t samples, bits;
};
constexpr ImageClass kBitonalImage{1, 1}, kGreyImage{1, 8}, kColourImage{3, 8};

// A scanner that crops automatically and aggressively: Cropping offers 0
// and 1 besides 2.
const std::vector<SDKCapBitC> kAutomaticCropping{SDKCap::kCroppingAutomatic, SDKCap::kCroppingAggressive};

struct RuleState {
  std::vector<std::pair<const char*, int32_t>> values = {};  // set past the gates
  std::vector<SDKCapBitC> caps = {};
  ImageClass image = kBitonalImage;
  int32_t window = 0;
  bool dialog = false;
  bool bypass = false;
  bool help = true;
  bool simplifiedUI = false;
  int32_t thinThickenMax = 0;
};

struct RuleTableCase {
  const char* what = "";
  const char* tag = "";
  RuleState state = {};
  int applies = kAny, shown = kAny, disabled = kAny;
  int32_t value = kAny;  // read through the gate
};

class Rules : public DrvcoreTagFixture {
 protected:
  void Apply(const RuleState& s) {
    SetCapabilities(0);
    for (const SDKCapBitC& cap : s.caps) SetCapability(cap, true);
    SetCapabilityWord(SDKCap::kThinThickenAmountMaxWord, static_cast<uint32_t>(s.thinThickenMax));
    d.FixupTagIds();
    // Through the gates with the bypass raised: a tag indexed by Window
    // takes the value for both sides, as its reads at Window 0 see it.
    SetBypass(true);
    d.m_Window.SetLong(0, 0);
    d.m_SamplesPerPixel.SetLong(0, s.image.samples);
    d.m_BitsPerSample.SetLong(0, s.image.bits);
    for (const auto& [name, value] : s.values) {
      SDKTagBaseC* tag = d.GetTagByName(name);
      ASSERT_NE(tag, nullptr) << name;
      tag->SetLong(0, value);
    }
    d.m_Window.SetLong(0, s.window);
    SetBypass(s.bypass);
    SetDialog(s.dialog);
    SetSimplifiedUI(s.simplifiedUI);
    d.m_Help.Enable(s.help);
  }
  void Check(const std::vector<RuleTableCase>& cases) {
    for (const RuleTableCase& c : cases) {
      SCOPED_TRACE(std::string(c.tag) + ": " + c.what);
      Apply(c.state);
      SDKTagBaseC* tag = d.GetTagByName(c.tag);
      ASSERT_NE(tag, nullptr);
      if (c.applies != kAny) {
        EXPECT_EQ(tag->IsApplicable(), c.applies != 0);
      }
      if (c.shown != kAny) {
        EXPECT_EQ(tag->IsVisible(), c.shown != 0);
      }
      if (c.disabled != kAny) {
        EXPECT_EQ(tag->IsDisabled(), c.disabled != 0);
      }
      if (c.value != kAny) {
        EXPECT_EQ(tag->GetLong(0), c.value);
        // Not applying, the tag offers its disabled value as its only choice.
        if (!tag->IsApplicable() && !c.state.bypass) {
          ChoiceSetOwner choices(tag->GetChoice());
          ASSERT_EQ(choices->GetCount(), 1);
          EXPECT_EQ(choices->GetLong(0), c.value);
        }
      }
    }
  }
};

TEST_F(Rules, ImageClassesOfTheFixture) {
  const std::pair<ImageClass, int32_t> classes[] = {{kBitonalImage, 0}, {kGreyImage, 1}, {kColourImage, 2}};
  for (const auto& [image, expected] : classes) {
    RuleState s;
    s.image = image;
    Apply(s);
    EXPECT_EQ(d.GetImageClass(), expected);
  }
}

TEST_F(Rules, ScannerFeederConnectionAndProfileTags) {
  const SDKCapBitC power = SDKCap::kPowerOffTimeoutEnabled, sleeve = SDKCap::kSleeveMultiDocLocateOff;
  Check({
      {"no power-off report", "PowerOffTimeout", {}, 1, 0, kAny},
      {"no power-off report", "PowerOffTimeoutEnabled", {}, 1, 0, 0},
      {"power-off reported", "PowerOffTimeoutEnabled", {.caps = {power}}, 1, 1, 0},
      {"enabled 0", "PowerOffTimeout", {.values = {{"PowerOffTimeoutEnabled", 0}}, .caps = {power}}, 1, 1, 1},
      {"enabled 1", "PowerOffTimeout", {.values = {{"PowerOffTimeoutEnabled", 1}}, .caps = {power}}, 1, 1, 0},
      {"enable 0", "LampTimeout", {.values = {{"LampTimeout", 20}, {"LampTimeoutEnable", 0}}}, 0, 1, 0, 0},
      {"enable 1", "LampTimeout", {.values = {{"LampTimeout", 20}, {"LampTimeoutEnable", 1}}}, 1, 1, 0, 20},
      {"carrier sheet 0", "SleeveMUDL", {.values = {{"CarrierSheet", 0}}, .caps = {sleeve}}, 0, 1, 0},
      {"carrier sheet 1", "SleeveMUDL", {.values = {{"CarrierSheet", 1}}, .caps = {sleeve}}, 1, 1, 0},
      {"carrier sheet 3", "SleeveMUDL", {.values = {{"CarrierSheet", 3}}, .caps = {sleeve}}, 1, 1, 0},
      {"carrier sheet 4", "SleeveMUDL", {.values = {{"CarrierSheet", 4}}, .caps = {sleeve}}, 0, 1, 0},
      {"no sleeve locate report", "SleeveMUDL", {.values = {{"CarrierSheet", 1}}}, 1, 0, 0},
      {"help off", "ProfileHelpButton", {.help = false}, 1, 0, 0},
      {"help on", "ProfileHelpButton", {.help = true}, 1, 1, 0},
      {"window 1", "JamAction", {.window = 1}, kAny, kAny, 0},
      {"window 1", "MaxPages", {.window = 1}, kAny, kAny, 0},
      {"window 1", "MediaType", {.window = 1}, kAny, kAny, 0},
      {"window 1", "ScanType", {.window = 1}, kAny, kAny, 0},
      {"never applies", "ManualTimeout", {}, 0, kAny, kAny},
  });
  // PowerOffTimeout keeps its number; PowerOffTimeoutEnabled has one only
  // with the report.
  Apply({});
  EXPECT_EQ(d.m_PowerOffTimeout.GetTagId(), 1806);
  EXPECT_EQ(d.m_PowerOffTimeoutEnabled.GetTagId(), 0);
  Apply({.caps = {power}});
  EXPECT_EQ(d.m_PowerOffTimeoutEnabled.GetTagId(), 1811);
}

// The kit disabled rule where a tag has no rule of its own: disabled while
// a window is selected, unless the tag is indexed by Window or never
// disabled.
TEST_F(Rules, TheKitDisabledRuleBesideTheColumns) {
  Check({
      {"window 1", "JpegCustom", {.window = 1}, kAny, kAny, 1},
      {"window 0", "JpegCustom", {.window = 0}, kAny, kAny, 0},
      {"indexed by Window", "JpegQuantization", {.window = 1}, kAny, kAny, 0},
      {"never", "JamAction", {.window = 1}, kAny, kAny, 0},
  });
}

TEST_F(Rules, ImageFormatGeometryAndSideIndexTags) {
  const SDKCapBitC snap = SDKCap::kSnapToSize;
  Check({
      {"bitonal", "JpegQuantization", {.image = kBitonalImage}, 0, kAny, kAny},
      {"grey", "JpegQuantization", {.image = kGreyImage}, 1, kAny, kAny},
      {"colour", "JpegQuantization", {.image = kColourImage}, 1, kAny, kAny},
      {"bitonal", "NoiseFilterType", {.values = {{"Binarization", 0}}, .image = kBitonalImage}, 1, kAny, kAny},
      // Binarization offers -2 to 1: a stored 2 reads as the default -2.
      {"bitonal, binarization 2", "NoiseFilterType", {.values = {{"Binarization", 2}}, .image = kBitonalImage}, 1,
       kAny, kAny},
      {"grey", "NoiseFilterType", {.image = kGreyImage}, 0, kAny, kAny},
      {"bitonal", "Polarity", {.image = kBitonalImage}, 1, kAny, 0},
      {"grey", "Polarity", {.image = kGreyImage, .window = 1}, 0, kAny, 0},
      {"balance 1, colour", "RedBrightness", {.values = {{"ColorBalanceMode", 1}}, .image = kColourImage}, 1, 1, kAny},
      {"balance 2, colour", "RedBrightness", {.values = {{"ColorBalanceMode", 2}}, .image = kColourImage}, 0, 1, kAny},
      {"balance 3, colour", "RedBrightness", {.values = {{"ColorBalanceMode", 3}}, .image = kColourImage}, 0, 0, kAny},
      {"balance 1, grey", "RedBrightness", {.values = {{"ColorBalanceMode", 1}}, .image = kGreyImage}, 0, 1, kAny},
      {"cropping 0", "PageSize", {.values = {{"Cropping", 0}}, .caps = kAutomaticCropping}, kAny, kAny, 1},
      {"cropping 1", "PageSize", {.values = {{"Cropping", 1}}, .caps = kAutomaticCropping}, kAny, kAny, 1},
      {"cropping 2", "PageSize", {.values = {{"Cropping", 2}}, .caps = kAutomaticCropping}, kAny, kAny, 0},
      {"quantization 2", "ShowCustomJpeg", {.values = {{"JpegQuantization", 2}}, .image = kGreyImage}, 1, kAny, kAny},
      {"quantization 0", "ShowCustomJpeg", {.values = {{"JpegQuantization", 0}}, .image = kGreyImage}, 0, kAny, kAny},
      {"8 bits", "SharpenImage", {.image = kGreyImage}, 1, kAny, kAny},
      {"1 bit", "SharpenImage", {.image = kBitonalImage}, 0, kAny, kAny},
      {"no report", "SnapToSizeEnabled", {}, 0, 0, 0},
      // Without the simplified UI, UseProperties does not apply and reads 1.
      {"reported", "SnapToSizeEnabled", {.caps = {snap}}, 1, 1, 0},
      {"reported, properties 0", "SnapToSizeEnabled",
       {.values = {{"UseProperties", 0}}, .caps = {snap}, .simplifiedUI = true}, 0, 1, 0},
      {"enabled", "SnapToSize", {.values = {{"SnapToSizeEnabled", 1}}, .caps = {snap}}, kAny, 1, 0},
      {"not enabled", "SnapToSize", {.values = {{"SnapToSizeEnabled", 0}}, .caps = {snap}}, kAny, 0, 0},
      {"no report", "SnapToSize", {.values = {{"SnapToSizeEnabled", 1}}}, kAny, 0, 0},
      {"window 1", "SideIndex", {.window = 1}, 1, kAny, 0, 0},
      {"auto rotation 0", "PageOrientation", {.values = {{"AutoRotation", 0}}}, 1, kAny, 0},
      {"auto rotation 1", "PageOrientation", {.values = {{"AutoRotation", 1}}}, 0, kAny, 0},
  });
}

TEST_F(Rules, ImageWindowAndDriverOptionTags) {
  const SDKCapBitC black = SDKCap::kBackgroundBlack, white = SDKCap::kBackgroundWhite;
  Check({
      {"dialog", "Window", {.dialog = true}, kAny, kAny, 1},
      {"dialog, bypass", "Window", {.dialog = true, .bypass = true}, kAny, kAny, 0},
      {"dialog, scan type 4", "Window", {.values = {{"ScanType", 4}}, .dialog = true}, kAny, kAny, 0},
      {"no dialog", "Window", {.dialog = false}, kAny, kAny, 0},
      {"both backgrounds", "WhiteBackground", {.caps = {black, white}}, 1, 1, 0},
      {"black only", "WhiteBackground", {.values = {{"WhiteBackground", 1}}, .caps = {black}}, 0, 0, 0, 0},
      {"white only", "WhiteBackground", {.caps = {white}}, 0, 0, 0},
      {"no range", "ThicknessAmount", {.image = kBitonalImage}, 0, 0, 0},
      {"range, bitonal", "ThicknessAmount", {.image = kBitonalImage, .thinThickenMax = 5}, 1, 1, 0},
      {"range, grey", "ThicknessAmount", {.image = kGreyImage, .thinThickenMax = 5}, 0, 1, 0},
      {"no simplified UI", "UseProperties", {.values = {{"UseProperties", 0}}}, 0, 0, 0, 1},
      {"simplified UI", "UseProperties", {.values = {{"UseProperties", 0}}, .simplifiedUI = true}, 1, 1, 0, 0},
      {"binarization 0", "Threshold", {.values = {{"Binarization", 0}}, .image = kBitonalImage}, 1, kAny, kAny},
      {"binarization 1", "Threshold", {.values = {{"Binarization", 1}}, .image = kBitonalImage}, 1, kAny, kAny},
      {"binarization -1", "Threshold", {.values = {{"Binarization", -1}, {"Threshold", 90}}, .image = kBitonalImage}, 0,
       kAny, kAny, 0},
      {"grey", "Threshold", {.values = {{"Binarization", 0}}, .image = kGreyImage}, 0, kAny, kAny},
      {"streak removal off", "StreakRemoval", {.values = {{"StreakRemovalOn", 0}}}, 0, kAny, 0},
      {"streak removal on", "StreakRemoval", {.values = {{"StreakRemovalOn", 1}}}, 1, kAny, 0},
      {"camera mode 0", "StreamList", {.values = {{"CameraMode", 0}}}, kAny, 1, 0},
      {"bits 1", "TextEnhancement", {.image = kBitonalImage}, 1, kAny, kAny},
      {"bits 8", "TextEnhancement", {.image = kGreyImage}, 0, kAny, kAny},
      {"always shown", "TurnOnLogging", {.window = 1}, kAny, 1, 0},
  });
  // XOverScanPixel answers 0/1 while Cropping is not 2.
  for (int32_t cropping : {0, 2}) {
    Apply({.values = {{"Cropping", cropping}}, .caps = kAutomaticCropping});
    EXPECT_EQ(d.m_XOverScanPixel.IsApplicable(), cropping == 2);
    if (cropping != 2) {
      const SDKRatC value = d.m_XOverScanPixel.GetRational(0);
      EXPECT_EQ(value.num, 0);
      EXPECT_EQ(value.den, 1);
    }
  }
}

}  // namespace
