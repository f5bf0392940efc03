// The choices of the paper source, the scan type, the property mode, the
// platen length and the transport: feeding, carrier sheets, stacking, the
// elevator, what the scanner does when paper stops, thinning and thickening,
// and the longest document. Each set is built on every call from the
// capability record, other tags' values, the dialog state and the settings,
// over values of its own (so a set handed out keeps its entries whatever
// later calls build, on any driver object or thread).
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "choicesets.h"
#include "drvcore/driver.h"
#include "sdklib/choice.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"
#include "sdklib/tagcell.h"

// Converts through single precision, as the scanner's own tables were made:
// 25 mm is 984, 297 mm 11692. Lengths past the range of a long are held at
// its ends.
int32_t MillimetersToThousandths(int32_t millimetres) {
  const float thousandths = static_cast<float>(static_cast<double>(static_cast<float>(millimetres)) / 25.4 * 1000.0);
  if (!(thousandths > -2147483648.0f)) return INT32_MIN;
  if (thousandths >= 2147483648.0f) return INT32_MAX;
  return static_cast<int32_t>(thousandths);
}

namespace {

// Basic mode: the driver's dialog shows its basic properties.
bool IsBasicMode(SDK_DRIVERC& d) { return d.IsDialogActive() && d.m_UseProperties.GetValue() == 0; }

// A list that starts with base and appends, in table order, the value of
// every row whose capability the scanner reported.
struct CapValueC {
  SDKCapBitC cap;
  int32_t value;
};
std::vector<int32_t> CapabilityValues(const SDK_DRIVERC& d, std::vector<int32_t> values,
                                      std::initializer_list<CapValueC> rows) {
  for (const CapValueC& row : rows)
    if (d.HasCapability(row.cap)) values.push_back(row.value);
  return values;
}

}  // namespace

// --- Paper source and scan type -------------------------------------------------------------

// The feeder alone without a flatbed. In a driver dialog (unless the driver
// works on its tags): the feeder alone while the front's first stream is
// off, the images are merged or the paper is cropped continuously; without
// the flatbed while the back's first stream is on. The default of a list
// is the setting "PaperSource.Default", read on every call: automatic (0)
// or the feeder (1), anything else reads as automatic.
SDKChoiceBaseC* SDK_DRIVERC::UIPaperSourceC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  if (!d.HasCapability(SDKCap::kPaperSourceFlatbed)) return new SDKChoiceOneLongC(1);
  std::vector<int32_t> sources{0, 1, 2};
  if (!d.m_bBypassRules && d.IsDialogActive()) {
    if (d.m_FrontStreamPrimary.GetValue() == 0 || d.m_ImageMerge.GetValue() != 0 || d.m_Cropping.GetValue() == 6)
      return new SDKChoiceOneLongC(1);
    if (d.m_BackStreamPrimary.GetValue() != 0) sources = {0, 1};
  }
  int32_t defaultSource = SDKGetSettingInt("drvcore", "PaperSource.Default", 0);
  if (defaultSource < 0 || defaultSource > 1) defaultSource = 0;
  return LongList(sources, defaultSource);
}

// Without a flatbed, automatic is the feeder and shows so.
const char* SDK_DRIVERC::UIPaperSourceC::GetChoiceText(int32_t position, uint32_t) {
  const bool flatbed = m_pOwner->HasCapability(SDKCap::kPaperSourceFlatbed);
  return ChoiceText(*this, m_pDriver, position, [flatbed](int32_t value) {
    switch (value) {
      case 0:
        return flatbed ? "Automatic" : "ADF";
      case 1:
        return "ADF";
      case 2:
        return "Flatbed";
      default:
        return "Unknown";
    }
  });
}

// The basic properties offer the front and, with a rear camera, both
// sides. Otherwise automatic and the flatbed (unless the paper is cropped
// continuously, which only the feeder does), the front, and with a rear
// camera both sides and the back. Transparencies (1) and back then front
// (5) are never offered. The first entry is the default.
SDKChoiceBaseC* SDK_DRIVERC::ScanTypeC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  std::vector<int32_t> types;
  if (IsBasicMode(d)) {
    types.push_back(0);
    if (d.HasRearCamera()) types.push_back(4);
    return LongList(types, types.front());
  }
  if (d.m_Cropping.GetValue() != 6) {
    types.push_back(0);
    if (d.HasCapability(SDKCap::kPaperSourceFlatbed)) types.push_back(2);
  }
  types.push_back(3);
  if (d.HasRearCamera()) {
    types.push_back(4);
    types.push_back(6);
  }
  return LongList(types, types.front());
}

// The basic properties name the sides; a value without a text answers
// "unkown value" (so spelled, as callers compare it) unlocalised.
const char* SDK_DRIVERC::ScanTypeC::GetChoiceText(int32_t position, uint32_t) {
  ChoiceSetOwner set(GetChoice());
  if (!set) throw VYX_ERR_PARAM;
  const int32_t value = set->GetLong(position);
  const bool basic = IsBasicMode(*m_pOwner);
  const char* text = nullptr;
  switch (value) {
    case 0:
      text = basic ? "Front" : "Automatic";
      break;
    case 2:
      text = "Flatbed";
      break;
    case 3:
      text = "Simplex";
      break;
    case 4:
      text = basic ? "Front and Back" : "Duplex";
      break;
    case 6:
      text = "Back Only";
      break;
    default:
      return "unkown value";
  }
  return SDKLocalisedText(text, m_pDriver);
}

// Basic or advanced properties; the default is the mode the user last
// chose in a dialog (the basic flag of configsettings.xml).
SDKChoiceBaseC* SDK_DRIVERC::UsePropertiesC::GetChoice() {
  return LongList({0, 1}, m_pOwner->GetConfigSettings().basic ? 0 : 1);
}

// The flatbed's length in pixels at the front's X resolution. The length
// in thousandths of an inch is found once per driver object, on the first
// call after the driver has started with a flatbed (A3, passport or A4),
// so that each driver reports its own scanner's platen; before that the
// length is 0.
SDKChoiceBaseC* SDK_DRIVERC::PlatenLengthC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  if (m_lPlatenLength == 0 && d.m_bStarted && d.HasCapability(SDKCap::kPaperSourceFlatbed)) {
    const int32_t millimetres = d.HasCapability(SDKCap::kFlatbedTypeA3)         ? 420
                                : d.HasCapability(SDKCap::kFlatbedTypePassport) ? 180
                                                                                 : 297;
    m_lPlatenLength = MillimetersToThousandths(millimetres);
  }
  if (m_lPlatenLength <= 0) return new SDKChoiceOneLongC(0);
  const SDKRatC pixels = d.m_XResolution.Cell(1).GetRational() * SDKRatC(m_lPlatenLength, 1000);
  return new SDKChoiceOneLongC(pixels.den != 0 ? pixels.num / pixels.den : 0);
}

// --- Transport --------------------------------------------------------------------------------

SDKChoiceBaseC* SDK_DRIVERC::ActiveFeedC::GetChoice() {
  const SDK_DRIVERC& d = *m_pOwner;
  return LongList(CapabilityValues(d, {0}, {{SDKCap::kAdfActiveFeedGentle, 1}, {SDKCap::kAdfActiveFeedNormal, 2}}),
                  0);
}

SDKChoiceBaseC* SDK_DRIVERC::CarrierSheetC::GetChoice() {
  const SDK_DRIVERC& d = *m_pOwner;
  return LongList(CapabilityValues(d, {0},
                                   {{SDKCap::kSleeveDocumentOneSidedFront, 1},
                                    {SDKCap::kSleeveDocumentOneSidedRear, 2},
                                    {SDKCap::kSleeveDocumentTwoSided, 3},
                                    {SDKCap::kSleeveDocumentFolded, 4}}),
                  0);
}

SDKChoiceBaseC* SDK_DRIVERC::DocumentHandlingC::GetChoice() {
  const SDK_DRIVERC& d = *m_pOwner;
  return LongList(CapabilityValues(d, {0},
                                   {{SDKCap::kAdfHandlingStackingImproved, 1},
                                    {SDKCap::kAdfHandlingStackingBest, 2},
                                    {SDKCap::kAdfHandlingSpecial, 3},
                                    {SDKCap::kAdfHandlingFragile, 4},
                                    {SDKCap::kAdfHandlingThick, 5},
                                    {SDKCap::kAdfHandlingThin, 6}}),
                  0);
}

// The normal feeder (0) and the elevator capacities the scanner reports.
// The default is the largest capacity but 250, which never becomes the
// default; without another one it is the normal feeder.
SDKChoiceBaseC* SDK_DRIVERC::MaxPagesC::GetChoice() {
  const SDK_DRIVERC& d = *m_pOwner;
  const std::vector<int32_t> pages = CapabilityValues(d, {0},
                                                      {{SDKCap::kPaperSourceElevator100, 100},
                                                       {SDKCap::kPaperSourceElevator250, 250},
                                                       {SDKCap::kPaperSourceElevator300, 300},
                                                       {SDKCap::kPaperSourceElevator500, 500},
                                                       {SDKCap::kPaperSourceElevator750, 750}});
  int32_t defaultPages = 0;
  for (int32_t p : pages)
    if (p != 250) defaultPages = p;
  return LongList(pages, defaultPages);
}

// The responses the scanner reports; the default is to stop (0), also when
// the scanner does not list it.
SDKChoiceBaseC* SDK_DRIVERC::TransportTimeoutResponseC::GetChoice() {
  const SDK_DRIVERC& d = *m_pOwner;
  return LongList(CapabilityValues(d, {},
                                   {{SDKCap::kAdfTimeoutResponseEndOfJob, 0},
                                    {SDKCap::kAdfTimeoutResponseStopFeeder, 1},
                                    {SDKCap::kAdfTimeoutResponseWaitForPaper, 2}}),
                  0);
}

// The range the scanner reports, as signed numbers and in the order
// reported, once the driver has started (the words are only valid then);
// -4 to 4 before.
SDKChoiceBaseC* SDK_DRIVERC::ThicknessAmountC::GetChoice() {
  const SDK_DRIVERC& d = *m_pOwner;
  int32_t min = -4, max = 4;
  if (d.m_bStarted) {
    min = static_cast<int32_t>(d._capabilitydata[SDKCap::kThinThickenAmountMinWord]);
    max = static_cast<int32_t>(d._capabilitydata[SDKCap::kThinThickenAmountMaxWord]);
  }
  return new SDKChoiceRangeC(min, 1, max, 1, 1, 1, 0, 1, 1, nullptr);
}
