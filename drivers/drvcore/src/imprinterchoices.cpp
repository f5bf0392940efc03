// The choices of the imprinter tags: what the paper imprinter, the print on
// image and the digital stamp offer, built anew on every call from the
// capability record and the other imprinter tags; and the imprinter index
// mask, which numbers the printers the scanner has.
//
// The imprinter index mask is the low half of capability word 67, rebuilt
// by the session begin: 0x1 pre-image front, 0x2 pre-image rear, 0x4
// post-image front, 0x8 post-image rear, 0x10 the stamp. An ImprinterIndex
// value n names the (n+1)-th set bit, counted from 0x1 upwards.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "drvcore/driver.h"
#include "drvcore/readonce.h"
#include "sdklib/choice.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"

// Helpers of this file only (in a namespace of their own: the driver's
// sources are compiled together in unity builds).
namespace impchoices {
namespace {

constexpr int kIndexMaskWord = 67;
constexpr uint32_t kStampBit = 0x10;
// The printers of the mask, in the order of their ordinals.
constexpr uint32_t kMaskBits[] = {0x1, 0x2, 0x4, 0x8, kStampBit};

uint32_t IndexMask(const SDK_DRIVERC& d) { return d._capabilitydata[kIndexMaskWord] & 0xFFFF; }

// The printer positions the scanner reports (pre- and post-image, front and
// rear): 0 to 4.
int32_t PrinterPositions(const SDK_DRIVERC& d) {
  int32_t n = 0;
  for (SDKCapBitC cap : {SDKCap::kPrinterPreImageFront, SDKCap::kPrinterPreImageRear, SDKCap::kPrinterPostImageFront,
                         SDKCap::kPrinterPostImageRear})
    if (d.HasCapability(cap)) ++n;
  return n;
}

// A list of the values whose flag is set, in table order; the default is
// the first value listed, 0 when none is.
struct FlagValueC {
  SDKCapBitC cap;
  int32_t value;
};
template <size_t N>
SDKChoiceBaseC* FlagList(const SDK_DRIVERC& d, const FlagValueC (&flags)[N]) {
  std::vector<int32_t> values;
  for (const FlagValueC& f : flags)
    if (d.HasCapability(f.cap)) values.push_back(f.value);
  return SDKNewLongList(static_cast<int32_t>(values.size()), values.data(), values.empty() ? 0 : values[0], nullptr);
}

SDKChoiceBaseC* Values(std::initializer_list<int32_t> values, int32_t defaultValue) {
  return SDKNewLongList(static_cast<int32_t>(values.size()), values.begin(), defaultValue, nullptr);
}

// A whole-number range min..max, step 1, default length 1.
SDKChoiceBaseC* Range(int32_t min, int32_t max, int32_t defaultValue, CBaseChoiceManager* holder) {
  return new SDKChoiceRangeC(min, 1, max, 1, 1, 1, defaultValue, 1, 1, holder);
}

// The imprinter version: the setting "ImprinterVersion.Default" of the
// driver's section (3 when absent), at least 2. Every driver of the process
// reads the same setting, so it is read once, at the first call.
int32_t ImprinterVersion() {
  static DrvcoreReadOnceC<int32_t> version;
  return version.Get([] { return std::max(SDKGetSettingInt("drvcore", "ImprinterVersion.Default", 3), 2); });
}

// The drivers whose ImprinterMethod choice is being worked out on this
// thread. Reading ImprinterIndex for it asks whether ImprinterIndex applies,
// which reads ImprinterMethod again: that nested call answers as if the
// stamp were not selected. The mark belongs to one driver on one thread, so
// another thread or another driver asking at the same time is not taken for
// a nested call (and does not read a stamp method as 0).
thread_local std::vector<const SDK_DRIVERC*> t_MethodInProgress;

class MethodInProgressC {
 public:
  explicit MethodInProgressC(const SDK_DRIVERC* driver) : m_pDriver(driver) { t_MethodInProgress.push_back(driver); }
  ~MethodInProgressC() {
    auto at = std::find(t_MethodInProgress.rbegin(), t_MethodInProgress.rend(), m_pDriver);
    if (at != t_MethodInProgress.rend()) t_MethodInProgress.erase(std::next(at).base());
  }
  MethodInProgressC(const MethodInProgressC&) = delete;
  MethodInProgressC& operator=(const MethodInProgressC&) = delete;
  static bool IsRunning(const SDK_DRIVERC* driver) {
    return std::find(t_MethodInProgress.begin(), t_MethodInProgress.end(), driver) != t_MethodInProgress.end();
  }

 private:
  // A nested read answers otherwise: no value read meanwhile is kept or
  // served by the value cache.
  SDKTagContextC m_Context;
  const SDK_DRIVERC* m_pDriver;
};

// The greatest offset along one side of the page: the side less half an
// inch, in 1/1200 inch (truncated). For the paper imprinter (method 0) it
// is capped by the greatest printer position the scanner reports; the
// comparison is unsigned, so a page shorter than half an inch is capped too.
int32_t OffsetMaximum(SDK_DRIVERC& d, bool alongLength) {
  SDKRatC width, length;
  d.m_PageSize.GetDimensions(&width, &length, false);
  const SDKRatC side = alongLength ? length : width;
  int32_t max = ((side - SDKRatC(1, 2)) * SDKRatC(1200, 1)).AsLong();
  const uint32_t positionMax = d._capabilitydata[SDKCap::kPrinterPositionMaxWord];
  if (d.m_ImprinterMethod.GetValue() == 0 && positionMax != 0 && static_cast<uint32_t>(max) > positionMax)
    max = static_cast<int32_t>(positionMax);
  return max;
}

SDKChoiceBaseC* OffsetRange(SDK_DRIVERC& d, bool alongLength) {
  const int32_t min =
      d.CanPrintOrStamp() ? static_cast<int32_t>(d._capabilitydata[SDKCap::kPrinterPositionMinWord]) : 0;
  return Range(min, OffsetMaximum(d, alongLength), 0, nullptr);
}

// A print-on-image position range as the scanner reports it; a bound it
// does not report (0) takes the fallback. The default is the minimum.
SDKChoiceBaseC* PrintOnImageRange(const SDK_DRIVERC& d, uint32_t minWord, uint32_t maxWord, int32_t maxFallback) {
  const int32_t reportedMin = static_cast<int32_t>(d._capabilitydata[minWord]);
  const int32_t reportedMax = static_cast<int32_t>(d._capabilitydata[maxWord]);
  const int32_t min = reportedMin != 0 ? reportedMin : 3000;
  const int32_t max = reportedMax != 0 ? reportedMax : maxFallback;
  return Range(min, max, min, nullptr);
}

}  // namespace
}  // namespace impchoices

// --- The imprinter index mask --------------------------------------------------

int32_t SDK_DRIVERC::ImprinterIndexC::GetIndexMask(int32_t ordinal) {
  if (ordinal < 0) ordinal = GetValue();
  const uint32_t mask = impchoices::IndexMask(*m_pOwner);
  for (uint32_t bit : impchoices::kMaskBits)
    if ((mask & bit) != 0 && --ordinal < 0) return static_cast<int32_t>(bit);
  return 0;
}

int32_t SDK_DRIVERC::StampCountIndex(uint32_t bit) const {
  const uint32_t mask = impchoices::IndexMask(*this);
  if (std::find(std::begin(impchoices::kMaskBits), std::end(impchoices::kMaskBits), bit) ==
          std::end(impchoices::kMaskBits) ||
      (mask & bit) == 0)
    return -1;
  int32_t count = 0;
  for (uint32_t b : impchoices::kMaskBits)
    if (b <= bit && (mask & b) != 0) ++count;
  return count - 1;
}

// --- Which printer, and how ----------------------------------------------------------

SDKChoiceBaseC* SDK_DRIVERC::ImpVersionC::GetChoice() { return new SDKChoiceOneLongC(impchoices::ImprinterVersion()); }

// Up to version 2 the method is chosen: print (0) where the scanner prints,
// stamp (1) where it stamps, both when it does neither; the stamp is the
// default. From version 3 on the selected printer decides it: the stamp
// when ImprinterIndex names the stamp's bit, else print. The printer is
// only looked up once the driver has started.
SDKChoiceBaseC* SDK_DRIVERC::ImprinterMethodC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  if (d.m_ImpVersion.GetValue() <= 2) {
    std::vector<int32_t> values;
    if (d.CanPrint()) values.push_back(0);
    if (d.CanStamp()) values.push_back(1);
    if (values.empty()) values = {0, 1};
    return SDKNewLongList(static_cast<int32_t>(values.size()), values.data(), 1, nullptr);
  }
  int32_t bit = 0;
  if (d.m_bStarted && !impchoices::MethodInProgressC::IsRunning(&d)) {
    impchoices::MethodInProgressC running(&d);
    bit = d.m_ImprinterIndex.GetIndexMask(-1);
  }
  return new SDKChoiceOneLongC(bit == static_cast<int32_t>(impchoices::kStampBit) ? 1 : 0);
}

// Under the bypass (defaults being set) every ordinal a scanner may have;
// from version 3 on one ordinal per printer position and the stamp; up to
// version 2 the stamp alone (ordinal 0) while stamping, else the printer
// positions and one more.
SDKChoiceBaseC* SDK_DRIVERC::ImprinterIndexC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  if (d.m_bBypassRules) return impchoices::Range(0, 4, 0, Restrictions());
  const int32_t positions = impchoices::PrinterPositions(d);
  if (d.m_ImpVersion.GetValue() >= 3) {
    const int32_t count = positions + (d.CanStamp() ? 1 : 0);
    std::vector<int32_t> values;
    for (int32_t i = 0; i < count; ++i) values.push_back(i);
    return SDKNewLongList(count, values.data(), 0, nullptr);
  }
  if (d.m_ImprinterMethod.GetValue() != 0) return new SDKChoiceOneLongC(0);
  return impchoices::Range(0, positions, 0, Restrictions());
}

// On is offered where the chosen method can be carried out.
SDKChoiceBaseC* SDK_DRIVERC::ImprinterEnableC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  const bool stamp = d.m_ImprinterMethod.GetValue() != 0;
  if (stamp ? d.CanStamp() : d.CanPrint()) return impchoices::Values({0, 1}, 0);
  return impchoices::Values({0}, 0);
}

// Front (0) where a printer prints on the front, else rear.
SDKChoiceBaseC* SDK_DRIVERC::ImpSideC::GetChoice() {
  const SDK_DRIVERC& d = *m_pOwner;
  const bool front = d.HasCapability(SDKCap::kPrinterPreImageFront) || d.HasCapability(SDKCap::kPrinterPostImageFront);
  return new SDKChoiceOneLongC(front ? 0 : 1);
}

// Before imaging (0) where a printer prints before imaging, else after.
SDKChoiceBaseC* SDK_DRIVERC::ImpTypeC::GetChoice() {
  const SDK_DRIVERC& d = *m_pOwner;
  const bool before = d.HasCapability(SDKCap::kPrinterPreImageFront) || d.HasCapability(SDKCap::kPrinterPreImageRear);
  return new SDKChoiceOneLongC(before ? 0 : 1);
}

SDKChoiceBaseC* SDK_DRIVERC::ImprinterLevelC::GetChoice() { return impchoices::Values({0, 1, 2, 3}, 0); }

// --- The counter ----------------------------------------------------------------------

SDKChoiceBaseC* SDK_DRIVERC::ImpCounterIncrementC::GetChoice() {
  static const impchoices::FlagValueC kFlags[] = {
      {SDKCap::kPrinterIndexIncrementEverySheet, 0}, {SDKCap::kPrinterIndexIncrementPatchTransfer, 1},
      {SDKCap::kPrinterIndexIncrementPatchType1, 2}, {SDKCap::kPrinterIndexIncrementPatchType2, 3},
      {SDKCap::kPrinterIndexIncrementPatchType3, 4}, {SDKCap::kPrinterIndexIncrementPatchType6, 5},
  };
  return impchoices::FlagList(*m_pOwner, kFlags);
}

SDKChoiceBaseC* SDK_DRIVERC::ImpCounterResetC::GetChoice() {
  static const impchoices::FlagValueC kFlags[] = {
      {SDKCap::kPrinterIndexResetNever, 0},      {SDKCap::kPrinterIndexResetPatchTransfer, 1},
      {SDKCap::kPrinterIndexResetPatchType1, 2}, {SDKCap::kPrinterIndexResetPatchType2, 3},
      {SDKCap::kPrinterIndexResetPatchType3, 4}, {SDKCap::kPrinterIndexResetPatchType6, 5},
  };
  return impchoices::FlagList(*m_pOwner, kFlags);
}

// 0 up to the largest number of ImprinterCounterDigits digits, worked out
// in double precision; the bound stays within a long whatever the digits.
SDKChoiceBaseC* SDK_DRIVERC::SequentialCounterC::GetChoice() {
  const double max = std::pow(10.0, m_pOwner->m_ImprinterCounterDigits.GetValue()) - 1.0;
  const int32_t bound = max >= 2147483647.0 ? 0x7FFFFFFF : max <= 0.0 ? 0 : static_cast<int32_t>(max);
  return impchoices::Range(0, bound, 1, Restrictions());
}

// --- The text ---------------------------------------------------------------------------

// The stamp defaults to the date format 2, the printer to 4.
SDKChoiceBaseC* SDK_DRIVERC::ImprinterDateFormatC::GetChoice() {
  return impchoices::Values({0, 1, 2, 3, 4, 5, 6, 7, 8}, m_pOwner->m_ImprinterMethod.GetValue() != 0 ? 2 : 4);
}

SDKChoiceBaseC* SDK_DRIVERC::ImprinterTimeFormatC::GetChoice() {
  return impchoices::Values({0, 1, 2, 3, 4, 5, 6, 7, 8}, 0);
}

// The fonts the scanner prints, "Normal" alone when it reports none.
SDKChoiceBaseC* SDK_DRIVERC::ImprinterFontC::GetChoice() {
  static const char* const kFonts[] = {"Normal", "Large", "Bold"};
  std::vector<SDKAsciiChoiceItemC> items;
  for (int32_t font = 0; font < 3; ++font)
    if (m_pOwner->SupportsImprinterFont(font)) items.emplace_back(kFonts[font], font, 0);
  if (items.empty()) items.emplace_back(kFonts[0], 0, 0);
  return SDKNewAsciiList(static_cast<int32_t>(items.size()), items.data(), items[0], nullptr);
}

SDKChoiceBaseC* SDK_DRIVERC::PrinterFontResizeC::GetChoice() {
  const SDK_DRIVERC& d = *m_pOwner;
  return impchoices::Range(static_cast<int32_t>(d._capabilitydata[SDKCap::kPrinterFontResizeMinWord]),
                           static_cast<int32_t>(d._capabilitydata[SDKCap::kPrinterFontResizeMaxWord]), 0, nullptr);
}

// --- Where it prints ----------------------------------------------------------------------

SDKChoiceBaseC* SDK_DRIVERC::ImprinterXOffsetPixelC::GetChoice() { return impchoices::OffsetRange(*m_pOwner, true); }
SDKChoiceBaseC* SDK_DRIVERC::ImprinterYOffsetPixelC::GetChoice() { return impchoices::OffsetRange(*m_pOwner, false); }

SDKChoiceBaseC* SDK_DRIVERC::PrintOnImageLeftC::GetChoice() {
  return impchoices::PrintOnImageRange(*m_pOwner, SDKCap::kPrintOnImageXMinWord, SDKCap::kPrintOnImageXMaxWord, 14400);
}
SDKChoiceBaseC* SDK_DRIVERC::PrintOnImageTopC::GetChoice() {
  return impchoices::PrintOnImageRange(*m_pOwner, SDKCap::kPrintOnImageYMinWord, SDKCap::kPrintOnImageYMaxWord, 479400);
}
