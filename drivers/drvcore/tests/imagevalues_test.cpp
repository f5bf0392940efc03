// The value bindings of the image settings (the image mode and automatic
// colour detection, the resolution per image class, the binarization method
// and the threshold, the camera mode, the compression tags' saved answers,
// the dither the user picks) and the blank-page thresholds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sdklib/choice.h"
#include "sdklib/tagcell.h"
#include "tagfixture.h"
#include "win32/ui/user.h"

namespace {

// The image modes: black and white, grey, colour, and the automatic ones.
constexpr int32_t kModeBW = 0x101, kModeGrey = 0x108, kModeColour = 0x308, kModeAutoGrey = 0x40108,
                  kModeAutoColour = 0x40308;

class ImageValues : public DrvcoreTagFixture {
 protected:
  void SetUp() override {
    DrvcoreTagFixture::SetUp();
    // The resolutions and dithers the scanner offers (the simulated start-up
    // reports neither).
    d.m_Resolutions = {100, 150, 200, 240, 300, 400, 600};
    d.m_Dithers = {SDKAsciiChoiceItemC("None", 1, 0),
                   SDKAsciiChoiceItemC("64-level 45 degree clustered dot screen", 2, 0),
                   SDKAsciiChoiceItemC("64-level dispersed dot screen", 3, 0),
                   SDKAsciiChoiceItemC("64-level Bayer dither", 4, 0), SDKAsciiChoiceItemC("Error Diffusion", 5, 0)};
  }
  // A value stored past the tag's rules.
  void Store(SDKTagBaseC& tag, int32_t value) {
    SetBypass(true);
    tag.SetLong(0, value);
    SetBypass(false);
  }
  void StoreRational(SDKTagRatC& tag, int32_t num, int32_t den) {
    SetBypass(true);
    tag.Cell().SetRational(num, den);
    SetBypass(false);
  }
  static std::string Shown(const char* text) { return text ? text : "(null)"; }
};

// --- Image mode -------------------------------------------------------------------------------

TEST_F(ImageValues, UIModeSetsModeAndDetection) {
  struct Case {
    int32_t mode;
    int32_t expectMode, detect;
  } const cases[] = {
      {kModeAutoColour, kModeColour, 1}, {kModeColour, kModeColour, 0}, {kModeAutoGrey, kModeGrey, 1}, {kModeBW, kModeBW, 0},
      {kModeGrey, kModeGrey, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    d.m_UIMode = c.mode;
    EXPECT_EQ(d.m_UIMode.GetValue(), c.mode);
    EXPECT_EQ(d.m_Mode.GetValue(), c.expectMode);
    EXPECT_EQ(d.m_DetectPageType.GetValue(), c.detect);
  }
}

// Automatic detection scans at most at the last resolution offered: a
// stored resolution above it comes down to it, a lower one stays.
TEST_F(ImageValues, AutomaticDetectionLowersTheResolution) {
  struct Case {
    int32_t before, mode, after;
  } const cases[] = {{1200, kModeAutoColour, 600}, {300, kModeAutoColour, 300}, {1200, kModeAutoGrey, 600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " " + std::to_string(c.mode));
    StoreRational(d.m_XResolution, c.before, 1);
    d.m_UIMode = c.mode;
    // (Window 0 writes both sides' windows.)
    EXPECT_EQ(d.m_XResolution.Cell(1).GetRational().AsLong(), c.after);
    EXPECT_EQ(d.m_XResolution.Cell(-1).GetRational().AsLong(), c.after);
  }
}

// With the basic panel open and basic properties in a dialog, an automatic
// mode names itself in the panel's group box; other modes leave it.
TEST_F(ImageValues, TheBasicPanelNamesTheAutomaticMode) {
  HWND panel = CreateWindowExA(0, "STATIC", "Basic", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(panel, nullptr);
  HWND box = CreateWindowExA(0, "BUTTON", "Auto Detect Color", WS_CHILD, 10, 10, 200, 80, panel,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(1317)), nullptr, nullptr);
  ASSERT_NE(box, nullptr);
  auto caption = [&] {
    char text[128] = {};
    GetWindowTextA(box, text, sizeof text);
    return std::string(text);
  };
  d.m_hBasicPanel = panel;
  SetDialog(true);
  // Basic properties are a choice of the simplified dialogs.
  SetSimplifiedUI(true);
  Store(d.m_UseProperties, 0);
  ASSERT_EQ(d.m_UseProperties.GetValue(), 0);
  // The sides not merged: the image merge does not apply in a dialog, and
  // the automatic modes are on offer.
  Store(d.m_CameraMode, 0);
  ASSERT_FALSE(d.m_UIImageMerge.IsApplicable());
  d.m_UIMode = kModeAutoGrey;
  EXPECT_EQ(caption(), "Auto Detect Grayscale");
  d.m_UIMode = kModeAutoColour;
  EXPECT_EQ(caption(), "Auto Detect Color");
  d.m_UIMode = kModeAutoGrey;
  EXPECT_EQ(caption(), "Auto Detect Grayscale");
  SetWindowTextA(box, "Auto Detect Color");
  d.m_UIMode = kModeBW;
  EXPECT_EQ(caption(), "Auto Detect Color");
  d.m_UIMode = kModeGrey;
  EXPECT_EQ(caption(), "Auto Detect Color");
  // Advanced properties, or no dialog: the caption stays.
  Store(d.m_UseProperties, 1);
  d.m_UIMode = kModeAutoGrey;
  EXPECT_EQ(caption(), "Auto Detect Color");
  Store(d.m_UseProperties, 0);
  SetDialog(false);
  d.m_UIMode = kModeAutoGrey;
  EXPECT_EQ(caption(), "Auto Detect Color");
  // A panel without the group box: nothing to name.
  SetDialog(true);
  HWND bare = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  d.m_hBasicPanel = bare;
  EXPECT_NO_THROW(d.m_UIMode = kModeAutoColour);
  d.m_hBasicPanel = nullptr;
  SetDialog(false);
  DestroyWindow(bare);
  DestroyWindow(panel);
}

// The image merge is a choice of merged sides only while a dialog runs.
TEST_F(ImageValues, TheImageMergeAppliesToMergedSidesInADialog) {
  struct Case {
    bool dialog;
    int32_t camera;
    bool applies;
  } const cases[] = {{false, 0, true}, {false, 1, true}, {true, 0, false}, {true, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dialog) + " " + std::to_string(c.camera));
    Store(d.m_CameraMode, c.camera);
    SetDialog(c.dialog);
    EXPECT_EQ(d.m_UIImageMerge.IsApplicable(), c.applies);
    EXPECT_EQ(d.m_UIImageMerge.IsVisible(), c.camera == 1);
    SetDialog(false);
  }
}

// --- Resolution ---------------------------------------------------------------------------------

TEST_F(ImageValues, TheResolutionIsKeptPerImageClass) {
  StoreRational(d.m_CurrentBinaryRes, 200, 1);
  StoreRational(d.m_CurrentColorRes, 200, 1);
  d.m_BitsPerSample = 1;
  ASSERT_EQ(d.GetImageClass(), 0);
  d.m_XResolution = SDKRatC(300, 1);
  EXPECT_EQ(d.m_XResolution.GetValue().AsLong(), 300);
  EXPECT_EQ(d.m_YResolution.GetValue().AsLong(), 300);
  EXPECT_EQ(d.m_CurrentBinaryRes.GetValue().AsLong(), 300);
  EXPECT_EQ(d.m_CurrentColorRes.GetValue().AsLong(), 200);
  d.m_UIMode = kModeGrey;
  ASSERT_NE(d.GetImageClass(), 0);
  d.m_XResolution = SDKRatC(150, 1);
  EXPECT_EQ(d.m_YResolution.GetValue().AsLong(), 150);
  EXPECT_EQ(d.m_CurrentColorRes.GetValue().AsLong(), 150);
  EXPECT_EQ(d.m_CurrentBinaryRes.GetValue().AsLong(), 300);
}

// --- Binarization and threshold --------------------------------------------------------------------

// Each method sets the tags that carry it; the method reads back from them.
TEST_F(ImageValues, BinarizationSetsTheTagsThatCarryIt) {
  d.m_UIMode = kModeBW;
  struct Case {
    int32_t method, brightnessBefore;
    int32_t atp;
    const char* dither;
    int32_t brightness, reads;
  } const cases[] = {
      {-2, 120, 0, "None", -3, -2},
      {-1, 120, 0, "None", -3, -1},
      {0, -3, 0, "None", 166, 0},
      {0, 120, 0, "None", 120, 0},
      {1, -3, 1, "None", 166, 1},
      {1, 120, 1, "None", 120, 1},
      {2, 120, 0, "64-level 45 degree clustered dot screen", -3, -2},
      {4, 120, 0, "64-level 45 degree clustered dot screen", -3, -2},
      // Error diffusion turns the automatic brightness off and stores the
      // manual value again; Brightness, which applies only without a dither,
      // reads -3, and the method reads as the model's diffusion.
      {3, -3, 0, "Error Diffusion", -3, -2},
      {5, 120, 0, "64-level dispersed dot screen", -3, -2},
      {6, 120, 0, "64-level Bayer dither", -3, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Store(d.m_ATP, c.method == 1 ? 0 : 1);
    // Brightness applies only without a dither (the method before set one).
    SetBypass(true);
    d.m_Dither = "None";
    SetBypass(false);
    Store(d.m_Brightness, 120);  // the manual brightness
    Store(d.m_Brightness, c.brightnessBefore);
    ASSERT_EQ(d.m_Brightness.GetValue(), c.brightnessBefore);
    d.m_Binarization.UserSetLong(0, c.method);
    EXPECT_EQ(d.m_ATP.GetValue(), c.atp);
    EXPECT_EQ(Shown(d.m_Dither.GetAscii()), c.dither);
    EXPECT_EQ(d.m_Brightness.GetValue(), c.brightness);
    if (c.method == 3) {
      EXPECT_EQ(d.m_Brightness.UserGetLong(0), 120) << "the manual brightness stored";
    }
    EXPECT_EQ(d.m_Binarization.UserGetLong(0), c.reads);
  }
}

// With Brightness -3 and no adaptive thresholding, a stored method other
// than -1 or -2 reads as the model's diffusion: -1 on the "Max" models.
TEST_F(ImageValues, TheDiffusionMethodOfTheModel) {
  d.m_UIMode = kModeBW;
  for (bool max : {false, true}) {
    SCOPED_TRACE(max);
    SetCapabilityWord(0, max ? 1u : 0u);
    for (int32_t method : {2, 4, 5, 6}) {
      d.m_Binarization.UserSetLong(0, method);
      ASSERT_EQ(d.m_Brightness.GetValue(), -3);
      EXPECT_EQ(d.m_Binarization.UserGetLong(0), max ? -1 : -2) << method;
    }
    d.m_Binarization.UserSetLong(0, -1);
    EXPECT_EQ(d.m_Binarization.UserGetLong(0), -1);
    d.m_Binarization.UserSetLong(0, -2);
    EXPECT_EQ(d.m_Binarization.UserGetLong(0), -2);
  }
}

// Error diffusion written while the automatic brightness cannot be turned
// off (the scanner offers it for no bitonal image, so the write to
// BrightnessAuto is dropped): Brightness stays -3 and the stored method 3
// reads as the model's diffusion.
TEST_F(ImageValues, ErrorDiffusionUnderTheAutomaticBrightness) {
  d.m_UIMode = kModeBW;
  d.m_bAutoBrightness[0] = 0;
  for (bool max : {false, true}) {
    SCOPED_TRACE(max);
    SetCapabilityWord(0, max ? 1u : 0u);
    Store(d.m_ATP, 1);
    Store(d.m_BrightnessAuto, 1);
    ASSERT_EQ(d.m_Brightness.GetValue(), -3);
    d.m_Binarization.UserSetLong(0, 3);
    EXPECT_EQ(d.m_ATP.GetValue(), 0);
    EXPECT_EQ(Shown(d.m_Dither.GetAscii()), "Error Diffusion");
    EXPECT_EQ(d.m_Brightness.GetValue(), -3);
    EXPECT_EQ(d.m_Binarization.UserGetLong(0), max ? -1 : -2);
  }
}

TEST_F(ImageValues, TheThresholdIsTheManualBrightnessReversed) {
  d.m_UIMode = kModeBW;
  d.m_Binarization.UserSetLong(0, 0);
  d.m_Threshold = 200;
  EXPECT_EQ(d.m_BrightnessManual.GetValue(), 56);
  EXPECT_EQ(d.m_Threshold.GetValue(), 200);
  d.m_BrightnessManual = 100;
  EXPECT_EQ(d.m_Threshold.GetValue(), 156);
  // Past the rules the threshold is not written.
  SetBypass(true);
  d.m_Threshold.SetLong(0, 30);
  SetBypass(false);
  EXPECT_EQ(d.m_BrightnessManual.GetValue(), 100);
  EXPECT_EQ(d.m_Threshold.GetValue(), 156);
}

// --- Camera mode ------------------------------------------------------------------------------------

TEST_F(ImageValues, MergingTheSidesInADialog) {
  Store(d.m_Window, 0);
  d.m_UIMode = kModeAutoColour;
  ASSERT_EQ(d.m_DetectPageType.GetValue(), 1);
  // Outside a dialog the mode is only stored.
  d.m_CameraMode.UserSetLong(0, 1);
  EXPECT_EQ(d.m_CameraMode.UserGetLong(0), 1);
  EXPECT_EQ(d.m_UIMode.GetValue(), kModeAutoColour);
  EXPECT_EQ(d.m_DetectPageType.GetValue(), 1);
  // In a dialog: the front's first image, no detection, the mode without
  // it for the whole scan, Window as it was.
  d.m_CameraMode.UserSetLong(0, 0);
  Store(d.m_Window, 1);
  SetDialog(true);
  d.m_CameraMode.UserSetLong(0, 1);
  SetDialog(false);
  EXPECT_EQ(d.m_Window.GetValue(), 1);
  EXPECT_STREQ(d.m_StreamList.UserGetAscii(), "Front Image #1");
  EXPECT_EQ(d.m_DetectPageType.GetValue(), 0);
  // (Window 0 writes both sides' windows.)
  EXPECT_EQ(d.m_UIMode.Cell(1).GetLong() & 0x40000, 0);
  EXPECT_EQ(d.m_UIMode.Cell(-1).GetLong() & 0x40000, 0);
}

// In a dialog automatic detection takes the level of the dialog's detection
// choice while that choice applies (after the session's start-up queries,
// with the toggle patch off), with the level's colour amount; where it does
// not apply detection is off.
TEST_F(ImageValues, AutomaticModeInADialogKeepsDetectionWhereTheDetectionChoiceApplies) {
  Store(d.m_Window, 1);
  const auto autoModeInADialog = [this] {
    SetDialog(true);
    d.m_UIMode = kModeAutoColour;
    SetDialog(false);
  };
  // Left at its default the choice is medium.
  d.SetCapability(SDKCap::kSession, true);
  autoModeInADialog();
  EXPECT_EQ(d.m_DetectPageType.GetValue(), -2);
  EXPECT_EQ(d.m_ACDAmount.GetValue(), 47);
  struct Case {
    bool session;
    int32_t level;
    int32_t detect, amount;
  } const cases[] = {{true, -3, -3, 116}, {true, -1, -1, 9}, {false, -3, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.session) + " " + std::to_string(c.level));
    d.SetCapability(SDKCap::kSession, c.session);
    Store(d.m_UIDetectPageType, c.level);
    autoModeInADialog();
    EXPECT_EQ(d.m_UIDetectPageType.IsApplicable(), c.session);
    EXPECT_EQ(d.m_DetectPageType.GetValue(), c.detect);
    if (c.session) {
      EXPECT_EQ(d.m_ACDAmount.GetValue(), c.amount);
    }
  }
}

// --- Saved answers ------------------------------------------------------------------------------------

TEST_F(ImageValues, CompressionIsNotSavedWithoutTheLegacyMode) {
  EXPECT_FALSE(d.m_Compression.IsSaved());
  EXPECT_FALSE(d.m_Group3Options.IsSaved());
}

class LegacyCompression : public ImageValues {
 protected:
  void BeforeStart() override {
    ASSERT_TRUE(WriteSetting("LegacyMode", SDK_DRIVERC::ModuleKey("SaveCompression"), "1"));
  }
};

TEST_F(LegacyCompression, CompressionIsSaved) {
  EXPECT_TRUE(d.m_Compression.IsSaved());
  EXPECT_TRUE(d.m_Group3Options.IsSaved());
}

// --- Colour page settings -----------------------------------------------------------------------------

TEST_F(ImageValues, TheDitherPickedIsTheScansDither) {
  d.m_UIMode = kModeBW;
  for (const char* dither : {"Error Diffusion", "64-level Bayer dither"}) {
    SetBypass(true);
    d.m_UIDither = dither;
    SetBypass(false);
    EXPECT_STREQ(d.m_Dither.GetAscii(), dither);
  }
  // UIDither keeps the last pick (read past its rule: outside a dialog it
  // does not apply and reads "None").
  SetBypass(true);
  EXPECT_STREQ(d.m_UIDither.GetAscii(), "64-level Bayer dither");
  SetBypass(false);
  EXPECT_STREQ(d.m_UIDither.GetAscii(), "None");
}

// The colour settings store their value and change nothing else.
TEST_F(ImageValues, ColourModesOnlyStore) {
  const int32_t brightness = d.m_ColorBrightness.GetValue(), background = d.m_BackgroundAdjustMode.GetValue();
  SetDialog(true);
  for (SDKTagBaseC* tag : {static_cast<SDKTagBaseC*>(&d.m_ColorBalanceMode), static_cast<SDKTagBaseC*>(&d.m_ColorBrightnessMode),
                           static_cast<SDKTagBaseC*>(&d.m_ColorDropoutIncludeOriginal),
                           static_cast<SDKTagBaseC*>(&d.m_ForegroundBoldnessMode)}) {
    tag->UserSetLong(0, 1);
    EXPECT_EQ(tag->UserGetLong(0), 1) << tag->GetName();
  }
  d.m_BackgroundAdjustMode.UserSetLong(0, 2);
  EXPECT_EQ(d.m_BackgroundAdjustMode.UserGetLong(0), 2);
  SetDialog(false);
  EXPECT_EQ(d.m_ColorBrightness.GetValue(), brightness);
  EXPECT_NE(background, 2);
}

// --- Blank-page thresholds ----------------------------------------------------------------------------

TEST_F(ImageValues, BlankThresholdsFollowTheMethod) {
  struct Case {
    int32_t method;
    int32_t least, most;
    const char* first;
    const char* last;
  } const cases[] = {
      {0, 0, 1000, "0 KB", "1000 KB"}, {1, 1, 1000, "1 KB", "1000 KB"}, {2, 0, 100, "0 %", "100 %"},
      {7, 0, 1000, "0 KB", "1000 KB"},
  };
  SDKTagBaseC* const thresholds[] = {&d.m_BlankColor, &d.m_BlankBitonal, &d.m_BlankGrayscale, &d.m_BasicBlank};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Store(d.m_BlankDetection, c.method);
    for (SDKTagBaseC* tag : thresholds) {
      SCOPED_TRACE(tag->GetName());
      Store(*tag, 500);
      ChoiceSetOwner set(tag->GetChoice());
      ASSERT_NE(set, nullptr);
      if (tag == &d.m_BasicBlank && d.m_BlankDetection.GetValue() == 0) {
        // The basic switch applies only while a method is chosen (7 is none
        // and reads 0): it then offers its disabled value alone.
        EXPECT_FALSE(tag->IsApplicable());
        EXPECT_EQ(set->GetCount(), 1);
        EXPECT_EQ(set->GetLong(0), 0);
        continue;
      }
      EXPECT_EQ(set->GetLong(SDK_POS_FIRST), c.least);
      EXPECT_EQ(set->GetLong(SDK_POS_LAST), c.most);
      EXPECT_EQ(set->GetCount(), c.most - c.least + 1);
      EXPECT_EQ(set->GetLongDefault(0), c.least);
      EXPECT_STREQ(tag->GetChoiceText(SDK_POS_FIRST, 0), c.first);
      EXPECT_STREQ(tag->GetChoiceText(SDK_POS_LAST, 0), c.last);
    }
  }
  Store(d.m_BlankDetection, 1);
  EXPECT_STREQ(d.m_BlankColor.GetChoiceText(249, 0), "250 KB");
  Store(d.m_BlankDetection, 2);
  EXPECT_STREQ(d.m_BlankGrayscale.GetChoiceText(5, 0), "5 %");
}

// From content to size, a stored 0 leaves the range: the checked read
// snaps it to 1, and the texts change unit.
TEST_F(ImageValues, ASwitchOfMethodSnapsTheThreshold) {
  Store(d.m_BlankDetection, 2);
  d.m_BlankColor = 0;
  ASSERT_EQ(d.m_BlankColor.GetValue(), 0);
  EXPECT_STREQ(d.m_BlankColor.GetChoiceText(0, 0), "0 %");
  d.m_BlankDetection = 1;
  EXPECT_EQ(d.m_BlankDetection.GetValue(), 1);
  EXPECT_EQ(d.m_BlankColor.GetValue(), 1);
  EXPECT_STREQ(d.m_BlankColor.GetChoiceText(0, 0), "1 KB");
  // Setting the method changes no threshold.
  Store(d.m_BlankGrayscale, 40);
  d.m_BlankDetection = 2;
  EXPECT_EQ(d.m_BlankGrayscale.GetValue(), 40);
}

TEST_F(ImageValues, TheBlankTagsShareTheirHelp) {
  for (SDKTagBaseC* tag : {static_cast<SDKTagBaseC*>(&d.m_BlankBitonal), static_cast<SDKTagBaseC*>(&d.m_BlankBitonalOn),
                           static_cast<SDKTagBaseC*>(&d.m_BlankColor), static_cast<SDKTagBaseC*>(&d.m_BlankColorOn),
                           static_cast<SDKTagBaseC*>(&d.m_BlankGrayOn), static_cast<SDKTagBaseC*>(&d.m_BlankGrayscale)})
    EXPECT_EQ(tag->GetHelpId(), 0xFFFF04D8u) << tag->GetName();
  EXPECT_EQ(d.m_BlankDetection.GetHelpId(), d.m_BlankDetection.GetTagId());
  EXPECT_EQ(d.m_BasicBlank.GetHelpId(), d.m_BasicBlank.GetTagId());
}

}  // namespace
