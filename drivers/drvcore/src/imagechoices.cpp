// The choices and choice texts of the image tags: image mode, samples per
// pixel, bits per sample and resolution of each image window; compression,
// binarization and document type; the cropping mode and the device's
// cropping type; background, foreground boldness, noise filter and
// sharpening.
//
// Every set is built anew on each call, over an array of its own (the
// caller owns and deletes it). A window's value T[w] is read through the
// tag's cell for that Window value, so the current Window stays as it is;
// the plain values of other tags are read through their gates.
#include <strings.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "drvcore/driver.h"
#include "drvcore/readonce.h"
#include "sdklib/choice.h"
#include "sdklib/settings.h"
#include "sdklib/tagcell.h"
#include "choicesets.h"

namespace {

constexpr int32_t kBitonal = 0x101;
constexpr int32_t kGrey = 0x108;
constexpr int32_t kColour = 0x308;
// UIMode's mark for automatic colour-content detection.
constexpr int32_t kAutoColour = 0x40000;

constexpr int32_t kDuplex = 4;
constexpr int32_t kBackOnly = 6;
constexpr int32_t kFolded = 4;

bool IsMainWindow(int32_t window) { return window >= -1 && window <= 1; }

// The value a Window-indexed tag holds for one Window value (element 0,
// through the tag's gate), the current Window left as it is.
int32_t At(SDKTagLongC& tag, int32_t window) { return tag.Cell(window).GetLong(); }

// SamplesPerPixel's choices of a second image read other windows' values,
// whose reads build their choices in turn; with ImageMerge on and a
// back-only scan, window 2 reads window -2 and window -2 reads window 2.
// A build that meets itself again on the same thread (same tag, same
// window) answers the plain list instead of recursing without end.
class BuildingC {
 public:
  BuildingC(const void* tag, int32_t window) : m_pTag(tag), m_lWindow(window) {
    for (const BuildingC* b = s_pTop; b; b = b->m_pOuter)
      if (b->m_pTag == tag && b->m_lWindow == window) m_bRepeated = true;
    m_pOuter = s_pTop;
    s_pTop = this;
  }
  ~BuildingC() { s_pTop = m_pOuter; }
  BuildingC(const BuildingC&) = delete;
  BuildingC& operator=(const BuildingC&) = delete;
  bool IsRepeated() const { return m_bRepeated; }

 private:
  static thread_local const BuildingC* s_pTop;
  // A repeated build answers otherwise than a plain one: no value read
  // while a build runs is kept or served by the value cache.
  SDKTagContextC m_Context;
  const void* m_pTag;
  int32_t m_lWindow;
  const BuildingC* m_pOuter = nullptr;
  bool m_bRepeated = false;
};
thread_local const BuildingC* BuildingC::s_pTop = nullptr;

}  // namespace

// --- Image mode, samples, bits, resolution ------------------------------------------

// Both sides, the main image of each side and the second image of each
// side, whatever the scanner: every image tag keeps a value for each.
SDKChoiceBaseC* SDK_DRIVERC::WindowC::GetChoice() { return LongList({-2, -1, 0, 1, 2}, 0); }

// The main windows (and every window under the bitonal-only dialog option)
// offer black and white, grey and colour, and the automatic colour modes
// while the image is not merged; a duplex back image with two images a side
// is of the front main image's kind. A second image is of the other kind
// than its side's main image: the device's modes but the first (bitonal)
// one behind a bitonal main image, else black and white.
SDKChoiceBaseC* SDK_DRIVERC::UIModeC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  const int32_t w = d.m_Window.GetValue();
  const bool bitonalOnly = d.DialogHasOption01();
  if (IsMainWindow(w) || bitonalOnly) {
    bool bitonal = true, other = true;
    if (w == -1 && d.m_ScanType.GetValue() == kDuplex && d.m_WindowCountFront.GetValue() > 1 &&
        d.m_WindowCountBack.GetValue() > 1) {
      const bool frontBitonal = At(d.m_BitsPerSample, 1) == 1;
      bitonal = frontBitonal;
      other = !frontBitonal;
    }
    // Filled one value at a time: g++ 12's release build misreads an
    // initializer-list insert here as an overflow (-Wstringop-overflow).
    std::vector<int32_t> modes;
    modes.reserve(5);
    if (bitonal) modes.push_back(kBitonal);
    if (other && !bitonalOnly) {
      modes.push_back(kGrey);
      modes.push_back(kColour);
      if (d.m_UIImageMerge.GetValue() == 0) {
        modes.push_back(kAutoColour | kGrey);
        modes.push_back(kAutoColour | kColour);
      }
    }
    // May be empty (a non-bitonal duplex back under the bitonal-only
    // option); the list then reports its default.
    return LongList(modes, kBitonal);
  }
  if (At(d.m_BitsPerSample, w > 1 ? 1 : -1) != 1) return new SDKChoiceOneLongC(kBitonal);
  // A device with fewer than two modes has nothing but black and white to
  // offer besides it: the empty list, whose default is black and white.
  if (d.m_lModesCount < 2) return LongList({}, kBitonal);
  return SDKNewLongList(d.m_lModesCount - 1, d.m_lModes + 1, d.m_lModes[1], nullptr);
}

SDKChoiceBaseC* SDK_DRIVERC::SamplesPerPixelC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  const int32_t w = d.m_Window.GetValue();
  const int32_t s = d.m_ScanType.GetValue();
  BuildingC building(this, w);
  if (building.IsRepeated()) return LongList({1, 3}, 1);
  if (!IsMainWindow(w) && !d.m_bBypassRules) {
    const int32_t main = w == -2 ? -1 : 1;
    const int32_t second = w == -2 ? -2 : 2;
    if (At(d.m_SamplesPerPixel, main) == 3) return new SDKChoiceOneLongC(1);
    if (At(d.m_BitsPerSample, second) == 1) return new SDKChoiceOneLongC(1);
    if (w >= 0 && s == kBackOnly)
      return new SDKChoiceOneLongC(At(d.m_BitsPerSample, -1) == 8 ? At(d.m_SamplesPerPixel, -1)
                                                                  : At(d.m_SamplesPerPixel, -2));
  }
  if (d.m_ImageMerge.GetValue() != 0 && w < 0) return new SDKChoiceOneLongC(At(d.m_SamplesPerPixel, w == -1 ? 1 : 2));
  if (w == -1 && s == kDuplex && d.m_WindowCountFront.GetValue() > 1 && d.m_WindowCountBack.GetValue() > 1 &&
      At(d.m_BitsPerSample, 1) == 1)
    return new SDKChoiceOneLongC(1);
  return LongList({1, 3}, 1);
}

SDKChoiceBaseC* SDK_DRIVERC::BitsPerSampleC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  const int32_t w = d.m_Window.GetValue();
  if (!IsMainWindow(w) && !d.m_bBypassRules)
    return new SDKChoiceOneLongC(At(d.m_BitsPerSample, w == -2 ? -1 : 1) == 8 ? 1 : 8);
  if (d.m_ImageMerge.GetValue() != 0 && w < 0) return new SDKChoiceOneLongC(At(d.m_BitsPerSample, w == -1 ? 1 : 2));
  if (w == -1 && d.m_ScanType.GetValue() == kDuplex && d.m_WindowCountFront.GetValue() > 1 &&
      d.m_WindowCountBack.GetValue() > 1)
    return new SDKChoiceOneLongC(At(d.m_BitsPerSample, 1));
  return SDKTagBitsPerSampleC::GetChoice();
}

// The device's resolutions as v/1, default 200/1 whether or not the device
// offers it. The table is this driver object's: filled from its own
// resolution list by the first call that finds the list non-empty (one
// filler when the scan thread and the application's thread ask together),
// then kept for the object's life; it holds every entry of the list.
SDKChoiceBaseC* SDK_DRIVERC::XResolutionC::GetChoice() {
  std::lock_guard<std::mutex> lock(m_TableLock);
  if (m_Table.empty())
    for (int32_t v : m_pOwner->m_Resolutions) m_Table.push_back(SDKRatC::Raw(v, 1));
  return SDKNewRatList(static_cast<int32_t>(m_Table.size()), m_Table.data(), SDKRatC::Raw(200, 1), nullptr);
}

// --- Compression, binarization, document type -------------------------------------------

namespace {

struct CompressionDefaultsC {
  int32_t bitonal;
  int32_t colour;
};

// The default compressions of bitonal and of grey and colour images, read
// from the settings once per process.
CompressionDefaultsC CompressionDefaults() {
  static DrvcoreReadOnceC<CompressionDefaultsC> defaults;
  return defaults.Get([] {
    char text[64] = {};
    SDKGetSettingString("drvcore", "Default.Compression.Color", "JPEG", text, sizeof text);
    const int32_t colour = strcasecmp(text, "jpeg") == 0 ? 6 : 1;
    text[0] = '\0';
    SDKGetSettingString("drvcore", "Default.Compression.Bitonal", "G4", text, sizeof text);
    const int32_t bitonal = strcasecmp(text, "g4") == 0 ? 4 : 1;
    return CompressionDefaultsC{bitonal, colour};
  });
}

}  // namespace

// The back image of a folded document in a duplex scan takes the front
// image's compression: Window is set to the front through its own setter,
// this tag's value read through its gate, and Window put back. Otherwise
// none or Group 4 for bitonal images, none or JPEG for the others, with the
// configured default and the tag's restrictions.
SDKChoiceBaseC* SDK_DRIVERC::CompressionC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  const int32_t w = d.m_Window.GetValue();
  if (d.m_CarrierSheet.GetValue() == kFolded && d.m_ScanType.GetValue() == kDuplex && w < 0) {
    d.m_Window.SetLong(0, -w);
    int32_t front = 0;
    try {
      front = GetLong(0);
    } catch (...) {
      d.m_Window.SetLong(0, w);
      throw;
    }
    d.m_Window.SetLong(0, w);
    return new SDKChoiceOneLongC(front);
  }
  const CompressionDefaultsC& defaults = CompressionDefaults();
  // The application's bit depth, read through its rules as the kit's format
  // tags read each other: on the scan thread the plain read would be the
  // driver-side depth, which consults PhotoMetric, whose choices read this
  // tag again, without end.
  const bool bitonal = d.m_BitsPerSample.GetLongCheck(0, true) == 1;
  return LongList({1, bitonal ? 4 : 6}, bitonal ? defaults.bitonal : defaults.colour, Restrictions());
}

SDKChoiceBaseC* SDK_DRIVERC::BinarizationC::GetChoice() { return LongList({-2, -1, 0, 1}, -2); }

const char* SDK_DRIVERC::BinarizationC::GetChoiceText(int32_t position, uint32_t) {
  static const char* const kTexts[] = {"Best (Vantrel)",
                                       "Better (Vantrel)",
                                       "Draft (Fixed)",
                                       "Normal (ATP)",
                                       "Dithering",
                                       "Error Diffusion",
                                       "64-level 45 degree clustered dot screen",
                                       "64-level dispersed dot screen",
                                       "64-level Bayer dither"};
  return ChoiceText(*this, m_pDriver, position,
                    [](int32_t v) { return TableText(kTexts, -2, v, "Draft (Fixed)"); });
}

// "Text with Graphics" always, the other document types as the scanner
// reports them.
SDKChoiceBaseC* SDK_DRIVERC::ColorTableC::GetChoice() {
  const SDK_DRIVERC& d = *m_pOwner;
  std::vector<SDKAsciiChoiceItemC> items{{"Text with Graphics", 1, 0}};
  if (d.HasCapability(SDKCap::kDocumentTypeText)) items.emplace_back("Text", 0, 0);
  if (d.HasCapability(SDKCap::kDocumentTypeTextWithPhoto)) items.emplace_back("Text with Photographs", 2, 0);
  if (d.HasCapability(SDKCap::kDocumentTypePhoto)) items.emplace_back("Photograph", 3, 0);
  return SDKNewAsciiList(static_cast<int32_t>(items.size()), items.data(), items[0], nullptr);
}

// --- Scan area ----------------------------------------------------------------------

// Automatic (0) and aggressive (1) cropping as the scanner reports them;
// on the basic properties of a driver dialog only those two, when it has
// either. Otherwise fixed to the transport (2), which every scanner can,
// and relative (3), photo (4), photo with a region (5) and continuous (6)
// as reported. The scanner's own "fixed" mode is not asked.
SDKChoiceBaseC* SDK_DRIVERC::CroppingC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  std::vector<int32_t> modes;
  modes.reserve(7);
  if (d.HasCapability(SDKCap::kCroppingAutomatic)) modes.push_back(0);
  if (d.HasCapability(SDKCap::kCroppingAggressive)) modes.push_back(1);
  if (!modes.empty() && d.IsDialogActive() && d.m_UseProperties.GetValue() == 0) return LongList(modes, 0);
  modes.push_back(2);
  if (d.HasCapability(SDKCap::kCroppingRelative)) modes.push_back(3);
  if (d.HasCapability(SDKCap::kCroppingPhoto)) modes.push_back(4);
  if (d.HasCapability(SDKCap::kCroppingPhotoInRoi)) modes.push_back(5);
  if (d.HasCapability(SDKCap::kCroppingLongPaper)) modes.push_back(6);
  return LongList(modes, 2);
}

const char* SDK_DRIVERC::CroppingC::GetChoiceText(int32_t position, uint32_t) {
  static const char* const kTexts[] = {"Automatic", "Aggressive",  "Fixed To Transport", "Relative To Document",
                                       "Photo",     "Photo w/ROI", "Continuous"};
  return ChoiceText(*this, m_pDriver, position, [](int32_t v) { return TableText(kTexts, 0, v, "Invalid Value"); });
}

// The device's cropping types: fixed to the transport (0) and relative to
// the document (1) always, continuous (2), photo (3) and photo with a
// region (4) as the scanner reports them.
SDKChoiceBaseC* SDK_DRIVERC::CroppingTypeC::GetChoice() {
  const SDK_DRIVERC& d = *m_pOwner;
  std::vector<int32_t> types{0, 1};
  if (d.HasCapability(SDKCap::kCroppingLongPaper)) types.push_back(2);
  if (d.HasCapability(SDKCap::kCroppingPhoto)) types.push_back(3);
  if (d.HasCapability(SDKCap::kCroppingPhotoInRoi)) types.push_back(4);
  return LongList(types, 0);
}

// --- Image enhancement -------------------------------------------------------------

// A value outside the text tables of BackgroundAdjustMode and
// ForegroundBoldnessMode (only a position their sets do not have reaches
// one) reads as the localised empty text.
SDKChoiceBaseC* SDK_DRIVERC::BackgroundAdjustModeC::GetChoice() { return LongList({0, 1, 2, 3}, 0); }

const char* SDK_DRIVERC::BackgroundAdjustModeC::GetChoiceText(int32_t position, uint32_t) {
  static const char* const kTexts[] = {"None", "Automatic", "Automatic - advanced", "Change to white"};
  return ChoiceText(*this, m_pDriver, position, [](int32_t v) { return TableText(kTexts, 0, v, ""); });
}

// The advanced mode is not offered on the basic properties of a driver
// dialog.
SDKChoiceBaseC* SDK_DRIVERC::ForegroundBoldnessModeC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  if (d.IsDialogActive() && d.m_UseProperties.GetValue() == 0) return LongList({0, 1}, 0);
  return LongList({0, 1, 2}, 0);
}

const char* SDK_DRIVERC::ForegroundBoldnessModeC::GetChoiceText(int32_t position, uint32_t) {
  static const char* const kTexts[] = {"None", "Automatic", "Automatic - advanced"};
  return ChoiceText(*this, m_pDriver, position, [](int32_t v) { return TableText(kTexts, 0, v, ""); });
}

// The background filter (3) when the scanner has it.
SDKChoiceBaseC* SDK_DRIVERC::NoiseFilterTypeC::GetChoice() {
  if (m_pOwner->HasCapability(SDKCap::kFilterNoiseBackground)) return LongList({0, 1, 2, 3}, 1);
  return LongList({0, 1, 2}, 1);
}

const char* SDK_DRIVERC::NoiseFilterTypeC::GetChoiceText(int32_t position, uint32_t) {
  static const char* const kTexts[] = {"None", "Lone Pixel", "Majority Rule", "Background"};
  return ChoiceText(*this, m_pDriver, position, [](int32_t v) { return TableText(kTexts, 0, v, "Invalid Value"); });
}

const char* SDK_DRIVERC::SharpenImageC::GetChoiceText(int32_t position, uint32_t) {
  static const char* const kTexts[] = {"Normal", "High", "Exaggerated"};
  return ChoiceText(*this, m_pDriver, position, [](int32_t v) { return TableText(kTexts, 1, v, "(none)"); });
}
