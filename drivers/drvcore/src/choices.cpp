// The choice builders that depend on other settings: on other tags' values,
// the capability record, the driver's flags and a few settings. Each set is
// built anew on every call, over an array of its own, so a set handed out
// keeps its values whatever later calls build.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "drvcore/driver.h"
#include "drvcore/readonce.h"
#include "sdklib/choice.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"
#include "sdklib/tagcell.h"
#include "sdkxml/configsettings.h"

namespace {

// A list over an array of its own, with the restriction holder given (none
// by default).
SDKChoiceBaseC* LongChoices(const std::vector<int32_t>& values, int32_t defaultValue,
                            CBaseChoiceManager* holder = nullptr) {
  return SDKNewLongList(static_cast<int32_t>(values.size()), values.data(), defaultValue, holder);
}

// A whole-number range min..max step 1.
SDKChoiceBaseC* Range(int32_t min, int32_t max, int32_t defaultValue, CBaseChoiceManager* holder) {
  return new SDKChoiceRangeC(min, 1, max, 1, 1, 1, defaultValue, 1, 1, holder);
}

// The low and high unsigned 16-bit halves of a capability word.
int32_t Low(uint32_t word) { return static_cast<int32_t>(word & 0xFFFF); }
int32_t High(uint32_t word) { return static_cast<int32_t>(word >> 16); }

// A time-out range as the scanner reports it in two words of the capability
// record: minimum and maximum in the first, step and default in the second.
// A step of 0 makes a range without steps; a default outside the limits is
// handed on as it is.
SDKChoiceBaseC* ReportedRange(const SDK_DRIVERC& d, int word, CBaseChoiceManager* holder) {
  const uint32_t limits = d._capabilitydata[word], steps = d._capabilitydata[word + 1];
  return new SDKChoiceRangeC(Low(limits), 1, High(limits), 1, Low(steps), 1, High(steps), 1, 1, holder);
}

// Text items with the name text of a patch tag as second value (the
// check-list control finds the tag by that name) and the values 0, 1, ...
// in turn; each text localised.
struct PatchItemC {
  const char* text;
  SDKTagBaseC& tag;
};
std::vector<SDKAsciiChoiceItemC> PatchItems(SDK_DRIVERC& d, std::initializer_list<PatchItemC> patches) {
  std::vector<SDKAsciiChoiceItemC> items;
  int32_t value = 0;
  for (const PatchItemC& patch : patches)
    items.emplace_back(SDKLocalisedText(patch.text, &d), value++, reinterpret_cast<intptr_t>(patch.tag.GetName()));
  return items;
}

// Reads with Window set to one side through its assignment (every index
// cell), and puts the value it found back, also when a read throws.
class WindowAtC {
 public:
  WindowAtC(SDK_DRIVERC& driver, int32_t window) : m_Driver(driver), m_lSaved(driver.m_Window.GetValue()) {
    m_Driver.m_Window = window;
  }
  ~WindowAtC() {
    try {
      m_Driver.m_Window = m_lSaved;
    } catch (...) {
    }
  }
  WindowAtC(const WindowAtC&) = delete;
  WindowAtC& operator=(const WindowAtC&) = delete;

 private:
  SDK_DRIVERC& m_Driver;
  int32_t m_lSaved;
};

// The second stream of a side is offered while the side's first stream is
// on and page-type detection is off.
SDKChoiceBaseC* SecondStream(SDK_DRIVERC& d, int32_t window, SDKTagLongC& first) {
  bool both = true;
  {
    WindowAtC at(d, window);
    both = first.GetValue() != 0 && d.m_DetectPageType.GetValue() == 0;
  }
  return both ? LongChoices({0, 1}, 0) : LongChoices({0}, 0);
}

}  // namespace

int32_t SDK_DRIVERC::MaxValueForDigits(int32_t digits) {
  if (digits <= 0) return 0;
  // Ten digits and more do not fit a long: the largest long.
  if (digits >= 10) return 0x7FFFFFFF;
  int32_t max = 1;
  for (int32_t i = 0; i < digits; ++i) max *= 10;
  return max - 1;
}

// --- ACDAmount to ColorBalanceMode ------------------------------------------------------

// The automatic threshold only with the dither "None" (compared exactly).
SDKChoiceBaseC* SDK_DRIVERC::ATPC::GetChoice() {
  const char* dither = m_pOwner->m_Dither.GetValue();
  if (!dither || std::strcmp(dither, "None") != 0) return new SDKChoiceOneLongC(0);
  return LongChoices({0, 1}, 0);
}

SDKChoiceBaseC* SDK_DRIVERC::BackStreamSecondaryC::GetChoice() {
  return SecondStream(*m_pOwner, -1, m_pOwner->m_BackStreamPrimary);
}

// A batch code at the start of the levels the image-address format uses.
SDKChoiceBaseC* SDK_DRIVERC::BatchCodeAtStartC::GetChoice() {
  SDK_DRIVERC::IAFormatC& format = m_pOwner->m_IAFormat;
  std::vector<int32_t> values{0};
  if (format.UsesLevel1()) values.push_back(1);
  if (format.UsesLevel2()) values.push_back(2);
  if (format.UsesLevel3()) values.push_back(3);
  return LongChoices(values, 0);
}

// Level 1 always; 2 and 3 as the format uses them.
SDKChoiceBaseC* SDK_DRIVERC::BatchCodeLevelC::GetChoice() {
  SDK_DRIVERC::IAFormatC& format = m_pOwner->m_IAFormat;
  std::vector<int32_t> values{1};
  if (format.UsesLevel2()) values.push_back(2);
  if (format.UsesLevel3()) values.push_back(3);
  return LongChoices(values, 1);
}

// Up to the device's automatic-brightness maximum (property 4005), which is
// also the default.
SDKChoiceBaseC* SDK_DRIVERC::BrightnessAutoC::GetChoice() {
  return Range(0, m_pOwner->m_lAutoBrightnessMax, m_pOwner->m_lAutoBrightnessMax, Restrictions());
}

// No camera choice on a flatbed scan or with the toggle patch.
SDKChoiceBaseC* SDK_DRIVERC::CameraModeC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  const int32_t toggle = d.m_TogglePatch.GetValue();
  const int32_t scanType = d.m_ScanType.GetValue();
  if (toggle != 0 || scanType == 2) return LongChoices({0}, 0);
  return LongChoices({0, 1}, 0);
}

// The maximum is the tag's own member (31).
SDKChoiceBaseC* SDK_DRIVERC::CharacterSetC::GetChoice() { return Range(1, m_lDisabledValue, 15, Restrictions()); }

// --- ColorBrightness to HoleRemoval -------------------------------------------------------

// The low-power time-out as the scanner reports it (words 48 and 49).
SDKChoiceBaseC* SDK_DRIVERC::EnergySaverC::GetChoice() { return ReportedRange(*m_pOwner, 48, Restrictions()); }

SDKChoiceBaseC* SDK_DRIVERC::EnhancedSeparationC::GetChoice() {
  if (m_pOwner->HasCapability(SDKCap::kAdfSeparationOn)) return LongChoices({0, 1}, 1);
  return LongChoices({0}, 0);
}

// The feeder word follows the flatbed paper source (bit value 2), then is
// the only choice.
SDKChoiceBaseC* SDK_DRIVERC::FeederC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  if (d.HasCapability(SDKCap::kPaperSourceFlatbed))
    d.m_dwFeederFlags |= 2u;
  else
    d.m_dwFeederFlags &= ~2u;
  return new SDKChoiceOneLongC(static_cast<int32_t>(d.m_dwFeederFlags));
}

int32_t SDK_DRIVERC::FeederC::GetLong(int32_t) { return static_cast<int32_t>(m_pOwner->m_dwFeederFlags); }

// The front's first stream may be switched off only while a back stream is
// on.
SDKChoiceBaseC* SDK_DRIVERC::FrontStreamPrimaryC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  if (d.m_BackStreamPrimary.GetValue() + d.m_BackStreamSecondary.GetValue() < 1) return new SDKChoiceOneLongC(1);
  return LongChoices({0, 1}, 0);
}

SDKChoiceBaseC* SDK_DRIVERC::FrontStreamSecondaryC::GetChoice() {
  return SecondStream(*m_pOwner, 1, m_pOwner->m_FrontStreamPrimary);
}

// --- IACheckDigit to JpegCustomLength ----------------------------------------------------

namespace {

// Whether the driver named by the setting "Driver" of "Scanner" emulates the
// image address (its section's "EmulateImageAddress"); read once per
// process, as every driver object reads the same settings.
int32_t EmulatesImageAddress() {
  static DrvcoreReadOnceC<int32_t> emulates;
  return emulates.Get([] {
    char section[80] = {};
    SDKGetSettingString("Scanner", "Driver", "", section, sizeof section);
    return SDKGetSettingInt(section, "EmulateImageAddress", 0) != 0 ? 1 : 0;
  });
}

// A counter level's range: up to the largest number of the width's digits.
// Each call computes the maximum from the width it has just read, so two
// drivers or two threads never pair one width with another's maximum. A
// width of 0 gives the whole nine-digit range.
SDKChoiceBaseC* CounterLevel(SDKTagLongC& width, int32_t defaultValue) {
  const int32_t digits = width.GetValue();
  const int32_t max = digits == 0 ? 999999999 : SDK_DRIVERC::MaxValueForDigits(digits);
  return Range(0, max, defaultValue, nullptr);
}

}  // namespace

SDKChoiceBaseC* SDK_DRIVERC::IAControlC::GetChoice() { return LongChoices({0, 1}, EmulatesImageAddress()); }

SDKChoiceBaseC* SDK_DRIVERC::IACounterLevel1C::GetChoice() { return CounterLevel(m_pOwner->m_IACounterWidth1, 0); }
SDKChoiceBaseC* SDK_DRIVERC::IACounterLevel2C::GetChoice() { return CounterLevel(m_pOwner->m_IACounterWidth2, 0); }
SDKChoiceBaseC* SDK_DRIVERC::IACounterLevel3C::GetChoice() { return CounterLevel(m_pOwner->m_IACounterWidth3, 1); }

// The patch levels of the image address, each with the name text of its
// patch tag. The texts are localised at the first call and keep that
// language for the process.
SDKChoiceBaseC* SDK_DRIVERC::IAPatchListC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  static DrvcoreReadOnceC<std::vector<SDKAsciiChoiceItemC>> localised;
  const std::vector<SDKAsciiChoiceItemC> items = localised.Get([&d] {
    return PatchItems(d, {{"Level 2", d.m_PatchCode2},
                          {"Level 3", d.m_PatchCode3},
                          {"Transfer Patch As Level 2", d.m_PatchTLevel2},
                          {"Transfer Patch As Level 3", d.m_PatchTLevel3}});
  });
  return SDKNewAsciiList(static_cast<int32_t>(items.size()), items.data(), items[0], nullptr);
}

// From 1 while a driver dialog is open, else from 0; the feeder time-out's
// maximum and default as the scanner reports them (words 52 and 53).
SDKChoiceBaseC* SDK_DRIVERC::QorbADFTimeoutC::GetChoice() {
  const int32_t least = m_pOwner->IsDialogActive() ? 1 : 0;
  return Range(least, High(m_pOwner->_capabilitydata[52]), High(m_pOwner->_capabilitydata[53]), Restrictions());
}

SDKChoiceBaseC* SDK_DRIVERC::QorbBatchCountC::GetChoice() {
  return Range(m_pOwner->IsDialogActive() ? 1 : 0, 32767, 0, Restrictions());
}

// Up to the largest number of the imprinter counter's digits.
SDKChoiceBaseC* SDK_DRIVERC::ImpCounterResetValueC::GetChoice() {
  const int32_t digits = m_pOwner->m_ImprinterCounterDigits.GetValue();
  const int32_t max = static_cast<int32_t>(std::pow(10.0, digits)) - 1;
  return Range(0, max, 1, Restrictions());
}

// Every response while the driver stores its settings; otherwise the jam
// responses the scanner reports, possibly none.
SDKChoiceBaseC* SDK_DRIVERC::JamActionC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  if (d.m_bBypassRules) return LongChoices({0, 1}, 0);
  std::vector<int32_t> values;
  if (d.HasCapability(SDKCap::kPaperJamEndOfJob)) values.push_back(0);
  if (d.HasCapability(SDKCap::kPaperJamStopFeeder)) values.push_back(1);
  return LongChoices(values, 0);
}

// --- Image-address format levels ------------------------------------------------------------
bool SDK_DRIVERC::IAFormatC::UsesLevel1() { return m_bLevel1Used; }
bool SDK_DRIVERC::IAFormatC::UsesLevel2() { return m_bLevel2Used; }
bool SDK_DRIVERC::IAFormatC::UsesLevel3() { return m_bLevel3Used; }

// --- JpegQuantization to UseOldAffects ------------------------------------------------------

// The sheet heights the scanner reports, in 1/1200 inch (a minimum of 0
// reads as 2.5 inches), in steps of a tenth of an inch; a scanner that
// reports no maximum gets 2 to 36 inches without steps. The default is
// 17 inches whatever the limits.
SDKChoiceBaseC* SDK_DRIVERC::LongestDocumentC::GetChoice() {
  const uint32_t min = m_pOwner->_capabilitydata[SDKCap::kSheetHeightMinWord];
  const uint32_t max = m_pOwner->_capabilitydata[SDKCap::kSheetHeightMaxWord];
  if (max == 0) return new SDKChoiceRangeC(2, 1, 36, 1, 0, 1, 17, 1, 1, nullptr);
  // The words are unsigned: read wide, so that a word past 2^31 stays
  // positive.
  const SDKRatC low = SDKRatC::Wide(min != 0 ? min : 3000, 1200);
  const SDKRatC high = SDKRatC::Wide(max, 1200);
  return new SDKChoiceRangeC(low.num, low.den, high.num, high.den, 1, 10, 17, 1, 1, nullptr);
}

// The whole range -2 to 3 outside the driver's dialogs and while the driver
// works on its tags; in a dialog "Custom" (2) is not offered.
SDKChoiceBaseC* SDK_DRIVERC::JpegQuantizationC::GetChoice() {
  if (!m_pOwner->IsDialogActive() || m_pOwner->m_bBypassRules) return Range(-2, 3, -1, nullptr);
  return LongChoices({-2, -1, 0, 1, 3}, -1);
}

// Off and on; the default is whether the image-logging switch was on at the
// first call in the process, kept for every later call of every driver
// object.
SDKChoiceBaseC* SDK_DRIVERC::LogImageFromScannerC::GetChoice() {
  static DrvcoreReadOnceC<int32_t> firstDefault;
  const int32_t first = firstDefault.Get([this] { return m_pOwner->GetConfigSettings().logimagefromscanner ? 1 : 0; });
  return LongChoices({0, 1}, first, Restrictions());
}

SDKChoiceBaseC* SDK_DRIVERC::LogImageToAppC::GetChoice() {
  static DrvcoreReadOnceC<int32_t> firstDefault;
  const int32_t first = firstDefault.Get([this] { return m_pOwner->GetConfigSettings().logimagetoapp ? 1 : 0; });
  return LongChoices({0, 1}, first, Restrictions());
}

// The kit's modes for both sides and a side's first window (and while the
// driver works on its tags). The second window of a side is black and white
// (257) while the side's first window (1, or -1 for the back) is colour
// (776) or grey (264), and colour or grey otherwise; the first window is
// read through a cell, which puts Window back.
SDKChoiceBaseC* SDK_DRIVERC::ModeC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  if (d.m_bBypassRules) return SDKTagModeC::GetChoice();
  const int32_t window = d.m_Window.GetValue();
  if (window >= -1 && window <= 1) return SDKTagModeC::GetChoice();
  const int32_t first = Cell(window == -2 ? -1 : 1).GetLong();
  if (first == 776 || first == 264) return new SDKChoiceOneLongC(257);
  return LongChoices({776, 264}, 776);
}

// The three patch types, localised at the first call in the process and
// kept in that language.
SDKChoiceBaseC* SDK_DRIVERC::PatchListC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  static DrvcoreReadOnceC<std::vector<SDKAsciiChoiceItemC>> localised;
  const std::vector<SDKAsciiChoiceItemC> items = localised.Get([&d] {
    return PatchItems(d, {{"Feature Patch Type 1", d.m_PatchCode1},
                          {"Feature Patch Type 4", d.m_PatchCode4},
                          {"Feature Patch Type 6", d.m_PatchCode6}});
  });
  return SDKNewAsciiList(static_cast<int32_t>(items.size()), items.data(), items[0], nullptr);
}

namespace {

// A patch reader may be switched off while another reader (a bit of the
// mask in PatchReader) is on: the last one on stays on.
SDKChoiceBaseC* PatchReaderChoices(SDK_DRIVERC& d, uint32_t others) {
  if ((static_cast<uint32_t>(d.m_PatchReader.GetValue()) & others) == 0) return new SDKChoiceOneLongC(1);
  return LongChoices({0, 1}, 1);
}

}  // namespace

SDKChoiceBaseC* SDK_DRIVERC::PatchReader1C::GetChoice() { return PatchReaderChoices(*m_pOwner, 0xE); }
SDKChoiceBaseC* SDK_DRIVERC::PatchReader2C::GetChoice() { return PatchReaderChoices(*m_pOwner, 0xD); }
SDKChoiceBaseC* SDK_DRIVERC::PatchReader3C::GetChoice() { return PatchReaderChoices(*m_pOwner, 0xB); }
SDKChoiceBaseC* SDK_DRIVERC::PatchReader4C::GetChoice() { return PatchReaderChoices(*m_pOwner, 0x7); }

// The power-off time-out as the scanner reports it (words 50 and 51).
SDKChoiceBaseC* SDK_DRIVERC::PowerOffTimeoutC::GetChoice() { return ReportedRange(*m_pOwner, 50, Restrictions()); }

// --- SamplesPerPixel to USMXSensorCenterLeft ---------------------------------------------

// The sorting destinations of the rules are SortingDestination's, asked
// through its gate and handed on unchanged: restrictions of these tags do
// not narrow them.
SDKChoiceBaseC* SDK_DRIVERC::SortingMultifeedDestinationC::GetChoice() {
  return m_pOwner->m_SortingDestination.GetChoice();
}
SDKChoiceBaseC* SDK_DRIVERC::SortingPatchDestinationC::GetChoice() {
  return m_pOwner->m_SortingDestination.GetChoice();
}
SDKChoiceBaseC* SDK_DRIVERC::SortingPatchDestinationUIC::GetChoice() {
  return m_pOwner->m_SortingDestination.GetChoice();
}
SDKChoiceBaseC* SDK_DRIVERC::SortingPatchSheetsDestinationC::GetChoice() {
  return m_pOwner->m_SortingDestination.GetChoice();
}
SDKChoiceBaseC* SDK_DRIVERC::SortingPatchSheetsDestinationUIC::GetChoice() {
  return m_pOwner->m_SortingDestination.GetChoice();
}
SDKChoiceBaseC* SDK_DRIVERC::SortingSizeDestinationC::GetChoice() {
  return m_pOwner->m_SortingDestination.GetChoice();
}
SDKChoiceBaseC* SDK_DRIVERC::SortingSizeDestinationUIC::GetChoice() {
  return m_pOwner->m_SortingDestination.GetChoice();
}

// The patch types 1 to 13 (13: every patch) that no rule uses yet, default
// 13 while it is free, else the first free type. With every type used the
// list is empty (default 0) and takes no restrictions, which could not
// narrow it; the rule dialogs never get there, since the patch page allows
// 8 rules.
SDKChoiceBaseC* SDK_DRIVERC::SortingPatchTypeUIC::GetChoice() {
  std::vector<int32_t> free;
  for (int32_t type = 1; type <= 13; ++type)
    if (!m_pOwner->IsPatchTypeUsed(type)) free.push_back(type);
  if (free.empty()) return LongChoices(free, 0);
  return LongChoices(free, free.back() == 13 ? 13 : free.front(), Restrictions());
}

// The size operations 1 to 3 that no rule uses yet, default the first; none
// free: the empty list, as for the patch types.
SDKChoiceBaseC* SDK_DRIVERC::SortingSizeOperationUIC::GetChoice() {
  std::vector<int32_t> free;
  for (int32_t operation = 1; operation <= 3; ++operation)
    if (!m_pOwner->IsSizeOperationUsed(operation)) free.push_back(operation);
  if (free.empty()) return LongChoices(free, 0);
  return LongChoices(free, free.front(), Restrictions());
}

namespace {

// A size rule's length: 2.5 inches up to 6 for the rear exit (destination
// 2), else up to 15, without steps; default 6.
SDKChoiceBaseC* SizeLength(SDK_DRIVERC& d) {
  const int32_t max = d.m_SortingSizeDestination.GetValue() == 2 ? 6 : 15;
  return new SDKChoiceRangeC(5, 2, max, 1, 0, 1, 6, 1, 1, nullptr);
}

}  // namespace

SDKChoiceBaseC* SDK_DRIVERC::SortingSizeLength1C::GetChoice() { return SizeLength(*m_pOwner); }
SDKChoiceBaseC* SDK_DRIVERC::SortingSizeLength2C::GetChoice() { return SizeLength(*m_pOwner); }

// The toggle patch's third value (3) only for ScanType 4.
SDKChoiceBaseC* SDK_DRIVERC::TogglePatchC::GetChoice() {
  if (m_pOwner->m_ScanType.GetValue() == 4) return LongChoices({0, 1, 3}, 0);
  return LongChoices({0, 1}, 0);
}

// 1 to the transport time-out maximum, default the scanner's default (the
// high halves of words 52 and 53).
SDKChoiceBaseC* SDK_DRIVERC::TransportTimeoutC::GetChoice() {
  return Range(1, High(m_pOwner->_capabilitydata[52]), High(m_pOwner->_capabilitydata[53]), Restrictions());
}

// --- USMXSensorCenterRight to YieldProc -----------------------------------------------------

// A driver dialog offers the merges 1 to 4 (default 1), elsewhere 0 (no
// merge, the default) too.
SDKChoiceBaseC* SDK_DRIVERC::UIImageMergeC::GetChoice() {
  if (m_pOwner->IsDialogActive()) return LongChoices({1, 2, 3, 4}, 1);
  return LongChoices({0, 1, 2, 3, 4}, 0);
}

// Before the scanner's capabilities are read only every sensor (7), and
// each sensor only on.
SDKChoiceBaseC* SDK_DRIVERC::UltrasonicSensorC::GetChoice() {
  if (!m_pOwner->m_bCapabilitiesKnown) return new SDKChoiceOneLongC(7);
  return Range(1, 7, 7, nullptr);
}

namespace {

SDKChoiceBaseC* SensorChoices(const SDK_DRIVERC& d) {
  if (!d.m_bCapabilitiesKnown) return LongChoices({1}, 1);
  return LongChoices({0, 1}, 1);
}

}  // namespace

SDKChoiceBaseC* SDK_DRIVERC::UltrasonicSensorLeftC::GetChoice() { return SensorChoices(*m_pOwner); }
SDKChoiceBaseC* SDK_DRIVERC::UltrasonicSensorMiddleC::GetChoice() { return SensorChoices(*m_pOwner); }
SDKChoiceBaseC* SDK_DRIVERC::UltrasonicSensorRightC::GetChoice() { return SensorChoices(*m_pOwner); }

// Pixels, inches, centimetres; the default is the language default that
// the first driver object asked recorded (the tag's constructor), kept for
// the process.
SDKChoiceBaseC* SDK_DRIVERC::UnitsC::GetChoice() {
  static DrvcoreReadOnceC<int32_t> firstDefault;
  return LongChoices({0, 1, 2}, firstDefault.Get([this] { return m_lDefault; }), Restrictions());
}

// The overscan border of 120 pixels while AddBorder is on, else none.
SDKChoiceBaseC* SDK_DRIVERC::XOverScanPixelC::GetChoice() {
  if (m_pOwner->m_AddBorder.GetValue() != 0) return new SDKChoiceOneRatC(120, 1);
  return new SDKChoiceOneRatC(0, 1);
}
