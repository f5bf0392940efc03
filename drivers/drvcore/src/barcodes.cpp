// The bar-code and patch-code selection: the list BarCodeType of the
// symbology codes chosen, the sixteen on/off tags that read and change it,
// BarcodeEnabled, which fills it; and the choices of BarCodeType, BCCount,
// BCOrientation and of the four search-zone tags. The zone texts are in
// texts.cpp with the driver's other lengths.
//
// Symbology codes and their on/off tags:
//   1 BarcodeEan8     2 BarcodeEan13    3 Barcode39       4 Barcode25
//   9 PatchCode2     10 PatchCode3     11 PatchCodeT     12 BarcodeCodabar
//  13 BarcodeUpcE    15 Barcode128     18 BarcodeUpcA    24 PatchCode1
//  25 PatchCode4     26 PatchCode6     31 BarcodePDF417  40 BarcodeQR
#include <cstdint>
#include <iterator>
#include <vector>

#include "choicesets.h"
#include "drvcore/driver.h"
#include "sdklib/choice.h"

namespace {

// The ten bar-code symbologies, in the order in which they are added to and
// removed from the list; the patch codes are not among them.
const int32_t kBarcodeSymbologies[] = {1, 2, 3, 4, 12, 13, 15, 18, 31, 40};
// The patch types.
const int32_t kPatchCodes[] = {24, 9, 10, 25, 11, 26};
// Every code the list may hold, 0 (a free element) first.
const std::vector<int32_t> kEveryCode = {0, 1, 2, 3, 4, 9, 10, 11, 12, 13, 15, 18, 24, 25, 26, 31, 40};

// The key under which BarCodeType's list build holds the driver's
// evaluation guard (its tag number; the symbologies' keys are their
// keyword numbers, 854 to 897).
constexpr int32_t kListBuild = 1692;

// An on/off tag's read: 1 under the bypass flag, else whether the list
// holds its code.
int32_t OnOffRead(SDK_DRIVERC& d, int32_t code) {
  if (d.GetBypassRules()) return 1;
  return d.m_BarCodeType.Contains(code) ? 1 : 0;
}

// An on/off tag's write after the tag stored the value: the code joins or
// leaves the list, unless the bypass flag stops it (defaults and settings
// files keep the list as it is restored). A window copy raises the bypass
// flag too, yet its bar-code tags change the list.
void OnOffWrite(SDK_DRIVERC& d, int32_t code, int32_t value, bool barcode) {
  if (d.GetBypassRules() && !(barcode && d.m_bCopyingWindowSettings)) return;
  if (value != 0)
    d.m_BarCodeType.Add(code);
  else
    d.m_BarCodeType.Remove(code);
}

}  // namespace

#define DRVCORE_ON_OFF_TAG(Tag, code, barcode)                                                                      \
  int32_t SDK_DRIVERC::Tag##C::GetLong(int32_t) { return OnOffRead(*m_pOwner, code); }                             \
  void SDK_DRIVERC::Tag##C::SetLong(int32_t element, int32_t value) {                                              \
    SDKTagLongC::SetLong(element, value);                                                                           \
    OnOffWrite(*m_pOwner, code, value, barcode);                                                                    \
  }

DRVCORE_ON_OFF_TAG(BarcodeEan8, 1, true)
DRVCORE_ON_OFF_TAG(BarcodeEan13, 2, true)
DRVCORE_ON_OFF_TAG(Barcode39, 3, true)
DRVCORE_ON_OFF_TAG(Barcode25, 4, true)
DRVCORE_ON_OFF_TAG(PatchCode2, 9, false)
DRVCORE_ON_OFF_TAG(PatchCode3, 10, false)
DRVCORE_ON_OFF_TAG(PatchCodeT, 11, false)
DRVCORE_ON_OFF_TAG(BarcodeCodabar, 12, true)
DRVCORE_ON_OFF_TAG(BarcodeUpcE, 13, true)
DRVCORE_ON_OFF_TAG(Barcode128, 15, true)
DRVCORE_ON_OFF_TAG(BarcodeUpcA, 18, true)
DRVCORE_ON_OFF_TAG(PatchCode1, 24, false)
DRVCORE_ON_OFF_TAG(PatchCode4, 25, false)
DRVCORE_ON_OFF_TAG(PatchCode6, 26, false)
DRVCORE_ON_OFF_TAG(BarcodePDF417, 31, true)
DRVCORE_ON_OFF_TAG(BarcodeQR, 40, true)

#undef DRVCORE_ON_OFF_TAG

// Switching bar-code reading on fills a list whose first element is free
// with the ten bar-code symbologies; a stored 1 applied from a settings file
// does as well.
void SDK_DRIVERC::BarcodeEnabledC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  if (value != 0 && m_pOwner->m_BarCodeType.GetValue() == 0) m_pOwner->m_BarCodeType.AddDefaultBarcodes();
}

bool SDK_DRIVERC::BarcodeEnabledC::IsSaved() { return m_pOwner->SupportsBarcode(); }

// --- The list ----------------------------------------------------------------------------------
//
// Every element is read and written through the tag's gate (its virtual
// GetLong and SetLong): a code that is not among the current choices reads
// as 0, and while the tag does not apply (no bar-code support) every write
// is dropped and every element reads 0. Code 0 marks a free element and is
// never looked for, added or removed.

bool SDK_DRIVERC::BarCodeTypeC::Contains(int32_t code) {
  if (code == 0) return false;
  for (int32_t at = 0; at < GetLength(); ++at)
    if (GetLong(at) == code) return true;
  return false;
}

// Into the first free element, or a new one at the end; a code the list
// holds already is not added again.
void SDK_DRIVERC::BarCodeTypeC::Add(int32_t code) {
  if (code == 0) return;
  const int32_t length = GetLength();
  int32_t free = -1;
  for (int32_t at = 0; at < length; ++at) {
    const int32_t element = GetLong(at);
    if (element == code) return;
    if (element == 0 && free < 0) free = at;
  }
  if (free >= 0) {
    SetLong(free, code);
    return;
  }
  SetLength(length + 1);
  SetLong(length, code);
}

// Removes the first element holding the code: the later elements move down
// one place and the last becomes 0; the length stays.
void SDK_DRIVERC::BarCodeTypeC::Remove(int32_t code) {
  if (code == 0) return;
  const int32_t length = GetLength();
  int32_t at = 0;
  while (at < length && GetLong(at) != code) ++at;
  if (at >= length) return;
  for (; at < length - 1; ++at) SetLong(at, GetLong(at + 1));
  SetLong(length - 1, 0);
}

void SDK_DRIVERC::BarCodeTypeC::RemoveBarcodes() {
  for (const int32_t code : kBarcodeSymbologies) Remove(code);
}

void SDK_DRIVERC::BarCodeTypeC::AddDefaultBarcodes() {
  for (const int32_t code : kBarcodeSymbologies) Add(code);
}

bool SDK_DRIVERC::BarCodeTypeC::HasPatchCode() {
  for (int32_t at = 0; at < GetLength(); ++at) {
    const int32_t element = GetLong(at);
    for (const int32_t patch : kPatchCodes)
      if (element == patch) return true;
  }
  return false;
}

int32_t SDK_DRIVERC::BarCodeTypeC::GetLengthDefault() { return 10; }

// Ten free elements, written from the last down.
void SDK_DRIVERC::BarCodeTypeC::SetDefaultOne() {
  const int32_t length = GetLengthDefault();
  SetLength(length);
  for (int32_t at = length - 1; at >= 0; --at) SetLong(at, 0);
}

bool SDK_DRIVERC::BarCodeTypeC::IsSaved() { return m_pOwner->SupportsBarcode(); }

// --- Choices -----------------------------------------------------------------------------------

// The codes whose on/off tags offer a choice (both values: the ten
// bar-code symbologies while bar-code reading is on, the patch types
// always, less those a choice limit of the scanner cut down to one value),
// with 0 while reading is off; every code under the bypass flag. The
// default is 0 in either case. Building the list asks the sixteen on/off
// tags; a build that this one sets off on the same thread for the same
// driver answers every code.
//
// Decision: the guard of the build is held per driver object and per
// thread, like the symbologies' (SymbologyGuardC): a build of another
// thread or another driver builds its own list.
SDKChoiceBaseC* SDK_DRIVERC::BarCodeTypeC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  SymbologyGuardC guard(&d, kListBuild);
  if (guard.Nested() || d.GetBypassRules()) return LongList(kEveryCode, 0, Restrictions());
  std::vector<int32_t> codes;
  if (d.m_BarcodeEnabled.GetValue() == 0) codes.push_back(0);
  const struct {
    int32_t code;
    SDKTagBaseC& tag;
  } tags[] = {{1, d.m_BarcodeEan8},    {2, d.m_BarcodeEan13},    {3, d.m_Barcode39},   {4, d.m_Barcode25},
              {9, d.m_PatchCode2},     {10, d.m_PatchCode3},     {11, d.m_PatchCodeT}, {12, d.m_BarcodeCodabar},
              {13, d.m_BarcodeUpcE},   {15, d.m_Barcode128},     {18, d.m_BarcodeUpcA}, {24, d.m_PatchCode1},
              {25, d.m_PatchCode4},    {26, d.m_PatchCode6},     {31, d.m_BarcodePDF417}, {40, d.m_BarcodeQR}};
  // Every tag is asked before any code is taken.
  bool offered[std::size(tags)] = {};
  for (size_t i = 0; i < std::size(tags); ++i) {
    ChoiceSetOwner set(tags[i].tag.GetChoice());
    offered[i] = set && set->GetCount() > 1;
  }
  for (size_t i = 0; i < std::size(tags); ++i)
    if (offered[i]) codes.push_back(tags[i].code);
  return LongList(codes, 0, Restrictions());
}

// The number of bar codes to find: the scanner's barcodecount range, 1 to 6
// where it reports none (each end on its own); the least is the default.
// The ends are not compared.
SDKChoiceBaseC* SDK_DRIVERC::BCCountC::GetChoice() {
  const int32_t reportedMin = static_cast<int32_t>(m_pOwner->_capabilitydata[SDKCap::kBarcodeCountMinWord]);
  const int32_t reportedMax = static_cast<int32_t>(m_pOwner->_capabilitydata[SDKCap::kBarcodeCountMaxWord]);
  const int32_t min = reportedMin != 0 ? reportedMin : 1;
  const int32_t max = reportedMax != 0 ? reportedMax : 6;
  return new SDKChoiceRangeC(min, 1, max, 1, 1, 1, min, 1, 1, nullptr);
}

// The search directions the scanner reports: 0 horizontal, 1 vertical, 2
// both, in that order; the last one offered is the default. A scanner that
// reports none gets an empty list with default 0, which the tag's
// restrictions, once it has any, refuse (the list filter has nothing to
// keep: VYX_ERR_SOFTWARE).
SDKChoiceBaseC* SDK_DRIVERC::BCOrientationC::GetChoice() {
  std::vector<int32_t> directions;
  if (m_pOwner->HasCapability(SDKCap::kBarcodeSearchHorizontal)) directions.push_back(0);
  if (m_pOwner->HasCapability(SDKCap::kBarcodeSearchVertical)) directions.push_back(1);
  if (m_pOwner->HasCapability(SDKCap::kBarcodeSearchBoth)) directions.push_back(2);
  if (directions.empty()) {
    const SDKLongC* none = nullptr;
    return new SDKChoiceListLongC(0, none, 0, Restrictions());
  }
  return LongList(directions, directions.back(), Restrictions());
}

// --- The search zone ---------------------------------------------------------------------------
//
// In inches, without steps, over the selected page (its width and length
// exchanged for an even ScanOrientation). The zone's size runs from 1 inch
// to what is left of the page past its position, by the exact difference;
// a position too close to the page's far edge leaves a largest size below
// the least, as it is. Under the bypass flag (defaults, settings files) the
// size takes a Letter page's 8.5 by 11 inches whatever page is selected.

namespace {

SDKChoiceBaseC* ZoneRange(SDKRatC min, SDKRatC max, SDKRatC defaultValue) {
  return new SDKChoiceRangeC(min.num, min.den, max.num, max.den, 0, 1, defaultValue.num, defaultValue.den, 1, nullptr);
}

struct PageC {
  SDKRatC width, length;
};

PageC Page(SDK_DRIVERC& d) {
  PageC page;
  d.m_PageSize.GetDimensions(&page.width, &page.length, false);
  return page;
}

}  // namespace

SDKChoiceBaseC* SDK_DRIVERC::BCXPositionInchC::GetChoice() {
  return ZoneRange(SDKRatC(0, 1), Page(*m_pOwner).width, SDKRatC(0, 1));
}

SDKChoiceBaseC* SDK_DRIVERC::BCYPositionInchC::GetChoice() {
  return ZoneRange(SDKRatC(0, 1), Page(*m_pOwner).length, SDKRatC(0, 1));
}

SDKChoiceBaseC* SDK_DRIVERC::BCWidthInchC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  if (d.GetBypassRules()) return ZoneRange(SDKRatC(1, 1), SDKRatC(17, 2), SDKRatC(17, 2));
  const SDKRatC max = Page(d).width - d.m_BCXPositionInch.GetValue();
  return ZoneRange(SDKRatC(1, 1), max, max);
}

SDKChoiceBaseC* SDK_DRIVERC::BCLengthInchC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  if (d.GetBypassRules()) return ZoneRange(SDKRatC(1, 1), SDKRatC(11, 1), SDKRatC(11, 1));
  const SDKRatC max = Page(d).length - d.m_BCYPositionInch.GetValue();
  return ZoneRange(SDKRatC(1, 1), max, max);
}
