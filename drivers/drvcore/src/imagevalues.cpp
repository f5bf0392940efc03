// The value bindings of the image settings: the image mode the user picks
// and its coupling to Mode and to automatic colour detection, the
// resolution kept per image class, the binarization method and the bitonal
// threshold that live in other tags, the camera mode, the saved answers of
// the compression tags and the colour-page settings that re-lay out their
// page. Also the blank-page thresholds: their range follows the detection
// method, and their texts carry its unit.
//
// "T := v" below is a write through T's own gated setter (every element of
// its current cell); "store" is the kit's raw write of the tag's own cell.
#include <cstdint>
#include <cstring>

#include "drvcore/driver.h"
#include "sdklib/choice.h"
#include "sdklib/stdtags.h"
#include "sdklib/windowscope.h"
#include "sdkxml/cch.h"
#include "win32/ui/user.h"

namespace {

// The mark of the automatic colour detection modes in UIMode's values
// (0x40108 grayscale, 0x40308 colour); Mode carries the value without it.
constexpr int32_t kAutoDetect = 0x40000;

// The basic panel's group box that names the automatic detection mode.
constexpr int kAutoDetectBox = 1317;

}  // namespace

bool SDK_DRIVERC::IsMaxModel() const { return (_capabilitydata[0] & 1u) != 0; }

// The colour-background page ("ppg_colorbackground" in the page-window map
// while it is open) is re-laid out when its modes change
// (ArrangeBackgroundAdjustControls and ArrangeForegroundBoldnessControls,
// pagecallbacks.cpp); while the page is closed there is nothing to arrange.

// --- Image mode --------------------------------------------------------------------------

// Decision: while a window copy writes UIMode (CopyWindowSettings, the
// window-copy flag raised), Mode is left alone. The copy list carries
// Mode's components itself (SamplesPerPixel and BitsPerSample in every
// copy, PhotoMetric and PlanarConfiguration in an exchange), before UIMode;
// UIMode lags behind them whenever an application set the mode tags
// directly (a dialog brings it back in step when it opens), and writing
// Mode from it then would undo what the list had just copied: an exchange
// of a colour and a bitonal window would leave both bitonal. The detection
// and resolution steps below still run, so that the window's automatic
// detection follows the UIMode it receives.
void SDK_DRIVERC::UIModeC::SetLong(int32_t element, int32_t value) {
  SDK_DRIVERC& d = *m_pOwner;
  SDKTagLongC::SetLong(element, value);
  if (!d.m_bCopyingWindowSettings) d.m_Mode.SetLong(element, value & ~kAutoDetect);
  if (value & kAutoDetect) {
    d.m_DetectPageType = 1;
    // Automatic detection scans at most at the last resolution offered. The
    // stored resolution is compared (a checked read would already have
    // snapped it into the choices, to their default): one above the choices
    // comes down to the last of them.
    const SDKRatC resolution = d.m_XResolution.UserGetRational(0);
    ChoiceSetOwner resolutions(d.m_XResolution.GetChoice());
    if (resolutions) {
      const SDKRatC last = resolutions->GetRational(SDK_POS_LAST);
      if (resolution > last) d.m_XResolution = last;
    }
  } else {
    d.m_DetectPageType = 0;
  }
  if (!d.IsDialogActive()) return;
  d.m_UIDetectPageType = d.m_UIDetectPageType.GetValue();
  if (!d.m_UIDetectPageType.IsApplicable()) d.m_DetectPageType = 0;
  d.ArrangeBackgroundAdjustControls();
  d.ArrangeForegroundBoldnessControls();
  if (d.m_UseProperties.GetValue() == 0 && (value == 0x40108 || value == 0x40308) && d.m_hBasicPanel) {
    if (HWND box = GetDlgItem(d.m_hBasicPanel, kAutoDetectBox)) SetWindowTextA(box, GetValueText(0, 0));
  }
}

// --- Resolution ----------------------------------------------------------------------------

// The resolution is remembered for the image class it was set in (bitonal
// or grey and colour), so that switching the class back brings it back.
void SDK_DRIVERC::XResolutionC::SetRational(int32_t element, int32_t num, int32_t den) {
  if (m_bChanging) return;  // YResolution following X sets X again
  SDK_DRIVERC& d = *m_pOwner;
  const SDKRatC resolution = SDKRatC::Raw(num, den);
  if (d.GetImageClass() == 0)
    d.m_CurrentBinaryRes = resolution;
  else
    d.m_CurrentColorRes = resolution;
  SDKTagXResolutionC::SetRational(element, num, den);
  if (d.m_pUseOldAffectsTag && d.m_pUseOldAffectsTag->GetLong(0) != 0) d.ApplyOverscanImageSize();
}

// --- Binarization and threshold --------------------------------------------------------------

// The method is what the tags that carry it say: adaptive thresholding
// (ATP) is 1, a fixed brightness 0; otherwise the stored diffusion method,
// or the one of the model.
int32_t SDK_DRIVERC::BinarizationC::GetLong(int32_t element) {
  SDK_DRIVERC& d = *m_pOwner;
  if (d.m_ATP.GetValue() != 0) return 1;
  if (d.m_Brightness.GetValue() != -3) return 0;
  const int32_t stored = SDKTagLongC::GetLong(element);
  if (stored == -1 || stored == -2) return stored;
  return d.IsMaxModel() ? -1 : -2;
}

// Setting the method sets the tags that carry it, in this order, then
// stores it.
void SDK_DRIVERC::BinarizationC::SetLong(int32_t element, int32_t value) {
  SDK_DRIVERC& d = *m_pOwner;
  auto fixedBrightness = [&d] {
    if (d.m_Brightness.GetValue() == -3) d.m_Brightness = 166;
  };
  switch (value) {
    case -2:
    case -1:
      d.m_ATP = 0;
      d.m_Dither = "None";
      d.m_Brightness = -3;
      break;
    case 1:
      d.m_Dither = "None";
      d.m_ATP = 1;
      fixedBrightness();
      break;
    case 2:
    case 4:
      d.m_ATP = 0;
      d.m_Brightness = -3;
      d.m_Dither = "64-level 45 degree clustered dot screen";
      break;
    case 3:
      d.m_BrightnessAuto = 0;
      d.m_ATP = 0;
      d.m_Dither = "Error Diffusion";
      break;
    case 5:
      d.m_ATP = 0;
      d.m_Brightness = -3;
      d.m_Dither = "64-level dispersed dot screen";
      break;
    case 6:
      d.m_ATP = 0;
      d.m_Brightness = -3;
      d.m_Dither = "64-level Bayer dither";
      break;
    default:
      d.m_ATP = 0;
      d.m_Dither = "None";
      fixedBrightness();
      break;
  }
  SDKTagLongC::SetLong(element, value);
}

// The threshold is the manual brightness reversed; it has no value of its
// own.
int32_t SDK_DRIVERC::ThresholdC::GetLong(int32_t element) {
  return 256 - m_pOwner->m_BrightnessManual.GetLong(element);
}

void SDK_DRIVERC::ThresholdC::SetLong(int32_t element, int32_t value) {
  if (m_pOwner->m_bBypassRules) return;
  m_pOwner->m_BrightnessManual.SetLong(element, 256 - value);
}

// --- Camera mode -------------------------------------------------------------------------------

// Merging the sides in a dialog shows the front's first image, without
// page-type detection, in a mode without automatic detection (set for the
// whole scan, Window 0).
void SDK_DRIVERC::CameraModeC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  SDK_DRIVERC& d = *m_pOwner;
  if (!d.IsDialogActive() || value != 1) return;
  d.m_StreamList = "Front Image #1";
  d.m_DetectPageType = 0;
  SDKWindowScopeC whole(&d.m_Window, &d.m_SubWindow, 0);
  d.m_UIMode = d.m_UIMode.GetValue() & ~kAutoDetect;
}

// --- Saved answers -------------------------------------------------------------------------------

// The compression tags go into settings files only in the legacy mode that
// asks for it ("drvcore.SaveCompression" of "LegacyMode").
bool SDK_DRIVERC::CompressionC::IsSaved() { return m_pOwner->m_bLegacySaveCompression != 0; }
bool SDK_DRIVERC::Group3OptionsC::IsSaved() { return m_pOwner->m_bLegacySaveCompression != 0; }

// --- Colour page settings ------------------------------------------------------------------------

void SDK_DRIVERC::BackgroundAdjustModeC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  if (m_pOwner->IsDialogActive()) m_pOwner->ArrangeBackgroundAdjustControls();
}

void SDK_DRIVERC::ForegroundBoldnessModeC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  if (m_pOwner->IsDialogActive()) m_pOwner->ArrangeForegroundBoldnessControls();
}

// The dither the user picks is the scan's dither.
void SDK_DRIVERC::UIDitherC::SetAscii(const char* text) {
  SDKTagAsciiC::SetAscii(text);
  m_pOwner->m_Dither = text;
}

// --- Blank-page thresholds --------------------------------------------------------------------

// Kilobytes of image data 0..1000 (at least 1 for the size method), or a
// percentage of content 0..100; the default is the least.
SDKChoiceBaseC* SDK_DRIVERC::BlankColorC::GetChoice() {
  const int32_t method = m_pOwner->m_BlankDetection.GetValue();
  const int32_t least = method == 1 ? 1 : 0;
  const int32_t most = method == 2 ? 100 : 1000;
  return new SDKChoiceRangeC(least, 1, most, 1, 1, 1, least, 1, 1, nullptr);
}

// "250 KB" or "5 %", the whole text localised.
const char* SDK_DRIVERC::BlankColorC::GetChoiceText(int32_t position, uint32_t) {
  int32_t value;
  {
    ChoiceSetOwner set(GetChoice());
    if (!set) throw VYX_ERR_PARAM;
    value = set->GetLong(position);
  }
  const char* unit = m_pOwner->m_BlankDetection.GetValue() == 2 ? "%" : "KB";
  char text[32];
  if (cch::sprintf(text, sizeof text, "%d %s", value, unit) < 0) text[0] = '\0';
  return SDKLocalisedText(text, m_pDriver);
}

// The other thresholds offer the colour threshold's choices and texts,
// whatever their own values.
SDKChoiceBaseC* SDK_DRIVERC::BlankBitonalC::GetChoice() { return m_pOwner->m_BlankColor.GetChoice(); }
SDKChoiceBaseC* SDK_DRIVERC::BlankGrayscaleC::GetChoice() { return m_pOwner->m_BlankColor.GetChoice(); }
SDKChoiceBaseC* SDK_DRIVERC::BasicBlankC::GetChoice() { return m_pOwner->m_BlankColor.GetChoice(); }
const char* SDK_DRIVERC::BlankBitonalC::GetChoiceText(int32_t position, uint32_t mask) {
  return m_pOwner->m_BlankColor.GetChoiceText(position, mask);
}
const char* SDK_DRIVERC::BlankGrayscaleC::GetChoiceText(int32_t position, uint32_t mask) {
  return m_pOwner->m_BlankColor.GetChoiceText(position, mask);
}
const char* SDK_DRIVERC::BasicBlankC::GetChoiceText(int32_t position, uint32_t mask) {
  return m_pOwner->m_BlankColor.GetChoiceText(position, mask);
}
