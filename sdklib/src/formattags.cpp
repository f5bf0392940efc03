// The standard classes of the image data format and of the image mode.
#include "sdklib/formattags.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "qorb/tagnames.h"
#include "sdklib/choice.h"
#include "sdklib/driverbase.h"
#include "sdklib/stdtags.h"
#include "sdklib/windowscope.h"

namespace {

// Mode capability bits: grey and bitonal depths (bit n - 1 for n bits),
// palette modes (bit 29: 3-bit colour to 4-bit palette; bits 30 and 31: the
// 8-bit palettes), colour depths (bit n + 15 for n bits).
constexpr uint32_t kOneSampleModes = 0xF000FFFF;
constexpr uint32_t kColorModes = 0x0FFF0000;

// The record of a tag without a driver: what an empty property list gives.
const SDKCapabilityRecordC& Caps(SDKDriverBaseC* driver) {
  static const SDKCapabilityRecordC empty;
  return driver ? static_cast<const SDKCapabilityRecordC&>(*driver) : empty;
}

// A tag of the driver: the pointer the driver cached at its start, else the
// tag of that name (null when the driver has none).
SDKTagBaseC* Other(SDKDriverBaseC* driver, SDKTagBaseC* cached, const char* name) {
  if (cached || !driver) return cached;
  return driver->FindTagByName(name);
}

// The user value (element 0) of another tag, read through its rules, or
// fallback when the driver has no such tag. On the scan thread this is the
// application's value, not the tag's own driver-side value: the driver-side
// rules compare the user's choices (a palette mode is one sample with
// PhotoMetric 3 even though the scanner delivers three samples).
int32_t Value(SDKTagBaseC* tag, int32_t fallback) { return tag ? tag->GetLongCheck(0, true) : fallback; }

SDKTagBaseC* SamplesTag(SDKDriverBaseC* d) { return d ? Other(d, d->m_pSamplesPerPixelTag, "SamplesPerPixel") : nullptr; }
SDKTagBaseC* BitsTag(SDKDriverBaseC* d) { return d ? Other(d, d->m_pBitsPerSampleTag, "BitsPerSample") : nullptr; }
SDKTagBaseC* PhotoTag(SDKDriverBaseC* d) { return d ? Other(d, d->m_pPhotoMetricTag, "PhotoMetric") : nullptr; }
SDKTagBaseC* CompressionTag(SDKDriverBaseC* d) { return d ? Other(d, d->m_pCompressionTag, "Compression") : nullptr; }
SDKTagBaseC* ModeLimitTag(SDKDriverBaseC* d) { return d ? Other(d, d->m_pTag5371, "ModeLimit") : nullptr; }
SDKTagBaseC* ReductTag(SDKDriverBaseC* d) {
  return d ? Other(d, d->m_pColorReductMethodTag, "ColorReductMethod") : nullptr;
}
SDKTagBaseC* ScanBitsTag(SDKDriverBaseC* d) {
  return d ? Other(d, d->m_pScanBitsPerPixelTag, "ScanBitsPerPixel") : nullptr;
}
SDKTagBaseC* WindowTagOf(SDKDriverBaseC* d) { return d ? Other(d, d->m_pWindowTag, "Window") : nullptr; }
SDKTagBaseC* SubWindowTagOf(SDKDriverBaseC* d) { return d ? Other(d, d->m_pSubWindowTag, "SubWindow") : nullptr; }

int32_t Samples(SDKDriverBaseC* d) { return Value(SamplesTag(d), 1); }
int32_t Bits(SDKDriverBaseC* d) { return Value(BitsTag(d), 1); }
int32_t Photo(SDKDriverBaseC* d) { return Value(PhotoTag(d), 0); }
int32_t Compression(SDKDriverBaseC* d) { return Value(CompressionTag(d), 1); }

// The mode capability bits that ModeLimit leaves; false when the driver has
// no ModeLimit or it excludes none of the bits.
bool ModeLimitLeaves(SDKDriverBaseC* d, uint32_t& left) {
  SDKTagBaseC* limit = ModeLimitTag(d);
  if (!limit) return false;
  const uint32_t value = static_cast<uint32_t>(Value(limit, 0));
  const uint32_t mask = Caps(d).m_dwModeMask;
  if ((value & mask) == 0) return false;
  left = mask & ~value;
  return true;
}

bool Bitonal(SDKDriverBaseC* d) { return d ? d->IsImageClass(0) : Samples(d) == 1 && Bits(d) == 1; }

// The relative orientation of data and scan (1 when the feed is not turned).
int32_t RelativeOrientation(SDKDriverBaseC* d) {
  if (!d) return 1;
  const int32_t data = Value(Other(d, d->m_pDataOrientationTag, "DataOrientation"), 1);
  const int32_t scan = Value(Other(d, d->m_pScanOrientationTag, "ScanOrientation"), 1);
  return ((data - scan) & 3) + 1;
}

bool Enabled(SDKDriverBaseC* d, SDKTagBaseC* cached, const char* name) {
  SDKTagBaseC* tag = Other(d, cached, name);
  return tag && tag->GetLong(0) != 0;
}

// A list over an array of its own, with the tag's restrictions applied. An
// empty list stays empty (restrictions need values to work on).
SDKChoiceBaseC* OwnedList(const std::vector<int32_t>& values, CBaseChoiceManager* holder, bool defaultLast = false) {
  const int32_t count = static_cast<int32_t>(values.size());
  return SDKNewLongList(count, values.data(), count ? (defaultLast ? values.back() : values[0]) : 0, holder);
}

std::vector<int32_t> Values(const int32_t* values, int32_t count) {
  return std::vector<int32_t>(values, values + (count > 0 ? count : 0));
}

// The depths (bit n for n + 1 bits) of a bit set, ascending.
std::vector<int32_t> Depths(uint32_t bits) {
  std::vector<int32_t> depths;
  for (int32_t n = 0; n < 32; ++n)
    if (bits & (1u << n)) depths.push_back(n + 1);
  return depths;
}

// The compression list of an image class without one value.
std::vector<int32_t> CompressionsWithout(const SDKCapabilityRecordC& caps, int32_t imageClass, int32_t left) {
  std::vector<int32_t> list;
  for (int32_t i = 0; i < caps.m_lCompressionsCount[imageClass]; ++i)
    if (caps.m_lCompressions[imageClass][i] != left) list.push_back(caps.m_lCompressions[imageClass][i]);
  return list;
}

// Whether the tag is read for both windows, and the scope that selects
// window 1 for its driver-side reads then.
struct BothWindowsReadC {
  explicit BothWindowsReadC(SDKTagBaseC* tag, SDKDriverBaseC* d)
      : scope(tag->IsBothWindows() ? WindowTagOf(d) : nullptr, SubWindowTagOf(d), 1) {}
  SDKWindowScopeC scope;
};

}  // namespace

bool SDKDriverBaseC::DialogAllowsAllModes() {
  SDKTagBaseC* limit = ModeLimitTag(this);
  if (limit && (static_cast<uint32_t>(Value(limit, 0)) & m_dwModeMask) != 0) return false;
  return !m_bDialogActive || (m_lDialogFlags & 0x40) != 0;
}

// --- SamplesPerPixel ----------------------------------------------------------------
SDKChoiceBaseC* SDKTagSamplesPerPixelC::GetChoice() {
  const SDKCapabilityRecordC& caps = Caps(m_pDriver);
  if (m_pDriver && (m_pDriver->DialogHasOption01() || (m_pDriver->DialogHasOption10() && caps.m_lColorBitsCount == 0)))
    return new SDKChoiceOneLongC(1);
  uint32_t left = 0;
  if (!ModeLimitLeaves(m_pDriver, left))
    return OwnedList(Values(caps.m_lSampleCounts, caps.m_lSampleCountsCount), Restrictions());
  std::vector<int32_t> counts;
  if (left & kOneSampleModes) counts.push_back(1);
  if (left & kColorModes) counts.push_back(3);
  if (counts.empty()) return new SDKChoiceOneLongC(1);
  return OwnedList(counts, Restrictions());
}

int32_t SDKTagSamplesPerPixelC::DriverGetLong(int32_t element) {
  BothWindowsReadC both(this, m_pDriver);
  const int32_t s = GetLongCheck(element, true);
  if (s != 1 || Photo(m_pDriver) != 3) return s;
  const int32_t bits = Bits(m_pDriver);
  // A palette is made from a colour scan.
  return bits == 4 || bits == 8 ? 3 : s;
}

// --- BitsPerSample ------------------------------------------------------------------
SDKChoiceBaseC* SDKTagBitsPerSampleC::GetChoice() {
  const SDKCapabilityRecordC& caps = Caps(m_pDriver);
  const bool color = Samples(m_pDriver) != 1;
  if (m_pDriver && m_pDriver->DialogHasOption01()) return new SDKChoiceOneLongC(1);
  if (m_pDriver && m_pDriver->DialogHasOption10())
    return OwnedList(color ? Values(caps.m_lColorBitsStandard, caps.m_lColorBitsStandardCount)
                           : Values(caps.m_lGrayBitsStandard, caps.m_lGrayBitsStandardCount),
                     Restrictions());
  uint32_t left = 0;
  if (!ModeLimitLeaves(m_pDriver, left))
    return OwnedList(color ? Values(caps.m_lColorBits, caps.m_lColorBitsCount)
                           : Values(caps.m_lGrayBits, caps.m_lGrayBitsCount),
                     Restrictions());
  uint32_t bits;
  if (color) {
    // Colour of two bits only makes the 8-bit palettes: it is no colour
    // depth of its own (the colour depth list never holds it either).
    bits = (left >> 16) & 0xFFF & ~(1u << 1);
  } else {
    bits = left & kOneSampleModes;
    // A palette mode that survives offers its depth: 8 bits for the 8-bit
    // palettes, 4 bits for the 3-bit colour palette.
    if (bits & 0xC0000000u) bits |= 1u << 7;
    if (bits & 0x20000000u) bits |= 1u << 3;
    bits &= 0x0FFFFFFF;
  }
  if (!bits) return new SDKChoiceOneLongC(1);
  return OwnedList(Depths(bits), Restrictions());
}

int32_t SDKTagBitsPerSampleC::DriverGetLong(int32_t element) {
  BothWindowsReadC both(this, m_pDriver);
  const int32_t b = GetLongCheck(element, true);
  if (Samples(m_pDriver) != 1) return b;
  if (Photo(m_pDriver) == 3) {
    // A palette is made from a colour scan of the scan bits per pixel.
    if (SDKTagBaseC* scanBits = ScanBitsTag(m_pDriver)) return Value(scanBits, 0) / 3;
    if (b == 4) return 1;
    return b;
  }
  return b == 4 && Caps(m_pDriver).m_bGray4From8 ? 8 : b;
}

// --- PhotoMetric --------------------------------------------------------------------
SDKChoiceBaseC* SDKTagPhotoMetricC::GetChoice() {
  const SDKCapabilityRecordC& caps = Caps(m_pDriver);
  const int32_t samples = Samples(m_pDriver), bits = Bits(m_pDriver), compression = Compression(m_pDriver);
  if (samples == 3) return new SDKChoiceOneLongC(2);
  if (bits == 1) return new SDKChoiceOneLongC(caps.m_bJbigBitonal && compression == 34661 ? 1 : 0);
  if ((samples == 1 && caps.m_bGrayJpeg && compression == 6) || compression == 34661) return new SDKChoiceOneLongC(1);
  if ((caps.m_lPaletteFlags & 1) && m_pDriver && m_pDriver->DialogAllowsAllModes() &&
      ((caps.m_bColor1Bit && bits == 4) || (caps.m_bColor2Or4Bit && bits == 8))) {
    static const int32_t kPalette[] = {0, 3};
    return new SDKChoiceListLongC(2, kPalette, 0, Restrictions());
  }
  if (samples == 1 && bits == 4 && caps.m_bJbigGray) return new SDKChoiceOneLongC(0);
  uint32_t left = 0;
  if (ModeLimitLeaves(m_pDriver, left)) {
    std::vector<int32_t> values;
    if (left & 0xFFFF) {
      values.push_back(0);
      if (bits == 8 && caps.m_bGrayJpeg) values.push_back(1);
    }
    if (left >= 0x10000000u) values.push_back(3);
    if (values.empty()) values.push_back(0);
    return OwnedList(values, Restrictions());
  }
  return new SDKChoiceOneLongC(0);
}

int32_t SDKTagPhotoMetricC::DriverGetLong(int32_t element) {
  BothWindowsReadC both(this, m_pDriver);
  const SDKCapabilityRecordC& caps = Caps(m_pDriver);
  if (Samples(m_pDriver) == 3) return caps.m_lPhotometric[2];
  if (Bits(m_pDriver) >= 2) {
    const bool paletteScan = (caps.m_bColor1Bit || caps.m_bColor2Or4Bit) && GetLongCheck(element, true) == 3;
    return caps.m_lPhotometric[paletteScan ? 2 : 1];
  }
  return caps.m_lPhotometric[0];
}

// --- Compression and its options ------------------------------------------------------
SDKChoiceBaseC* SDKTagCompressionC::GetChoice() {
  const SDKCapabilityRecordC& caps = Caps(m_pDriver);
  if (m_pDriver && (Enabled(m_pDriver, m_pDriver->m_pFilterEnabledTag, "FilterEnabled") ||
                    Enabled(m_pDriver, m_pDriver->m_pPatchcodeEnabledTag, "PatchcodeEnabled") ||
                    Enabled(m_pDriver, m_pDriver->m_pBarcodeEnabledTag, "BarcodeEnabled")))
    return new SDKChoiceOneLongC(1);
  if (RelativeOrientation(m_pDriver) != 1 && caps.m_lAxisMode == 1) {
    // A turned feed: the driver turns the image itself, from uncompressed
    // data or Group 4 (bitonal only).
    static const int32_t kTurned[] = {1, 4};
    const int32_t count = Bitonal(m_pDriver) && caps.m_bG4 ? 2 : 1;
    return new SDKChoiceListLongC(count, kTurned, 1, Restrictions());
  }
  const int32_t samples = Samples(m_pDriver), bits = Bits(m_pDriver);
  std::vector<int32_t> list;
  if (samples == 1 && bits == 8)
    list = CompressionsWithout(caps, 1, 34661);
  else if (caps.m_bJpeg && samples == 1 && bits != 8)
    list = CompressionsWithout(caps, bits == 1 ? 0 : 1, 6);
  else if (caps.m_bJbigGray && samples == 1 && bits > 4)
    list = CompressionsWithout(caps, 1, 34661);
  else if (caps.m_bJbigGray && samples == 1 && (bits == 2 || bits == 3))
    return new SDKChoiceOneLongC(34661);
  else if (caps.m_bJpeg && samples == 3 && bits != 8)
    list = CompressionsWithout(caps, 2, 6);
  else
    list = CompressionsWithout(caps, samples == 3 ? 2 : bits != 1 ? 1 : 0, 0);
  return OwnedList(list, Restrictions());
}

int32_t SDKTagCompressionC::DriverGetLong(int32_t element) {
  BothWindowsReadC both(this, m_pDriver);
  if (!m_pDriver) return GetLongCheck(element, true);
  if (!m_pDriver->IsImageProcessingEnabled() &&
      (RelativeOrientation(m_pDriver) == 1 || Caps(m_pDriver).m_lAxisMode == 0))
    return GetLongCheck(element, true);
  // The driver processes the image itself: it needs data it can read.
  if (Bitonal(m_pDriver)) {
    if (SDKTagBaseC* registered = CompressionTag(m_pDriver)) {
      std::unique_ptr<SDKChoiceBaseC> choices(registered->GetChoice());
      for (int32_t i = choices ? choices->GetCount() - 1 : -1; i >= 0; --i)
        if (choices->GetLong(i) == 4) return 4;
    }
  }
  return 1;
}

uint16_t SDKTagGroup3OptionsC::GetTagId() { return SDKStdTagHost(m_pDriver).SupportsGroup3() ? TAG_T4OPTIONS : 0; }

SDKChoiceBaseC* SDKTagGroup3OptionsC::GetChoice() {
  const SDKCapabilityRecordC& caps = Caps(m_pDriver);
  if (caps.m_bG3OneD && caps.m_bG3TwoD) {
    static const int32_t kBoth[] = {0, 1};
    return new SDKChoiceListLongC(2, kBoth, 0, Restrictions());
  }
  return new SDKChoiceOneLongC(caps.m_bG3TwoD ? 1 : 0);
}

bool SDKTagKFactorC::IsApplicable() { return Compression(m_pDriver) == 3; }

SDKChoiceBaseC* SDKTagKFactorC::GetChoice() { return new SDKChoiceRangeC(0, 1, 255, 1, 1, 1, 4, 1, 1, Restrictions()); }

// --- Fill order, planar order, dither -------------------------------------------------
SDKChoiceBaseC* SDKTagFillOrderC::GetChoice() { return new SDKChoiceOneLongC(1); }

int32_t SDKTagFillOrderC::DriverGetLong(int32_t) { return Caps(m_pDriver).m_lFillOrder; }

bool SDKTagPlanarConfigurationC::IsApplicable() { return Samples(m_pDriver) == 3; }

SDKChoiceBaseC* SDKTagPlanarConfigurationC::GetChoice() {
  const SDKCapabilityRecordC& caps = Caps(m_pDriver);
  return OwnedList(Values(caps.m_lPlanarModes, caps.m_lPlanarModesCount), Restrictions());
}

int32_t SDKTagPlanarConfigurationC::DriverGetLong(int32_t element) {
  const int32_t value = GetLongCheck(element, true);
  return value == 1 && !Caps(m_pDriver).m_bChunky ? SDK_PLANAR_INTERLEAVE : value;
}

bool SDKTagDitherC::IsApplicable() { return Bitonal(m_pDriver); }

SDKChoiceBaseC* SDKTagDitherC::GetChoice() {
  const std::vector<SDKAsciiChoiceItemC>& dithers = Caps(m_pDriver).m_Dithers;
  if (dithers.empty()) return new SDKChoiceListAsciiC(0, nullptr, SDKAsciiChoiceItemC(), nullptr);
  return new SDKChoiceListAsciiC(static_cast<int32_t>(dithers.size()), dithers.data(), dithers[0], Restrictions());
}

const char* SDKTagDitherC::GetDisabledValue() { return SDKLocalisedText("None"); }

// --- Image mode -----------------------------------------------------------------------
namespace {

// The component tags of the mode, in the order their value stacks and
// defaults are handled (ColorReductMethod only when the driver has it).
std::vector<SDKTagBaseC*> ModeComponents(SDKDriverBaseC* d) {
  std::vector<SDKTagBaseC*> tags;
  for (SDKTagBaseC* tag : {SamplesTag(d), BitsTag(d), PhotoTag(d), ReductTag(d)})
    if (tag) tags.push_back(tag);
  return tags;
}

// The restriction holder of a long tag while it holds an excluded or an
// included value, else null.
CBaseChoiceManager* ActiveRestrictions(SDKTagBaseC* tag) {
  auto* typed = dynamic_cast<SDKTagLongC*>(tag);
  auto* holder = typed ? dynamic_cast<SDKRatRestrictionsC*>(typed->Restrictions()) : nullptr;
  if (!holder || (holder->GetExcluded()->GetCount() == 0 && !holder->HasIncluded())) return nullptr;
  return holder;
}

// Whether value is among the values that survive the restrictions.
bool Survives(const std::vector<int32_t>& distinct, CBaseChoiceManager* holder, int32_t value) {
  if (!holder || distinct.empty()) return true;
  SDKChoiceListLongC list(static_cast<int32_t>(distinct.size()), distinct.data(), distinct[0], holder);
  for (int32_t i = 0; i < list.GetCount(); ++i)
    if (list.GetLong(i) == value) return true;
  return false;
}

void AddDistinct(std::vector<int32_t>& values, int32_t value) {
  for (int32_t v : values)
    if (v == value) return;
  values.push_back(value);
}

}  // namespace

int32_t SDKTagModeC::GetLong(int32_t element) {
  SDKTagBaseC* samples = SamplesTag(m_pDriver);
  SDKTagBaseC* bits = BitsTag(m_pDriver);
  const int32_t v = ((samples ? samples->GetLong(element) : 1) << 8) | (bits ? bits->GetLong(element) : 1);
  SDKTagBaseC* photo = PhotoTag(m_pDriver);
  if (!photo || photo->GetLong(0) != 3) return v;
  SDKTagBaseC* reduct = ReductTag(m_pDriver);
  if (reduct && reduct->GetLong(0) == 2) return v | 0x20000;
  SDKTagBaseC* scanBits = ScanBitsTag(m_pDriver);
  const uint32_t scan = static_cast<uint32_t>(scanBits ? scanBits->GetLong(0) : 0);
  return static_cast<int32_t>(static_cast<uint32_t>(v) | ((scan << 24) + 0x30000));
}

void SDKTagModeC::SetLong(int32_t element, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  const int32_t samples = static_cast<int32_t>((v >> 8) & 0xFF);
  const int32_t palette = static_cast<int32_t>((v >> 16) & 0xFF);
  if (SDKTagBaseC* tag = SamplesTag(m_pDriver)) tag->SetLong(element, samples);
  if (SDKTagBaseC* tag = BitsTag(m_pDriver)) tag->SetLong(element, static_cast<int32_t>(v & 0xFF));
  SDKTagBaseC* photo = PhotoTag(m_pDriver);
  if (samples == 3) {
    if (photo) photo->SetLong(0, 2);
  } else if (palette != 0) {
    if (photo) photo->SetLong(0, 3);
    if (SDKTagBaseC* scanBits = ScanBitsTag(m_pDriver)) scanBits->SetLong(0, static_cast<int32_t>(v >> 24));
  } else if (photo) {
    photo->SetLong(0, 0);
  }
  if (SDKTagBaseC* reduct = ReductTag(m_pDriver)) reduct->SetLong(0, palette);
}

void SDKTagModeC::SetDefault() {
  for (SDKTagBaseC* tag : ModeComponents(m_pDriver)) tag->SetDefault();
}
void SDKTagModeC::SaveValue() {
  for (SDKTagBaseC* tag : ModeComponents(m_pDriver)) tag->SaveValue();
}
void SDKTagModeC::RestoreValue() {
  for (SDKTagBaseC* tag : ModeComponents(m_pDriver)) tag->RestoreValue();
}
void SDKTagModeC::FlushValue() {
  for (SDKTagBaseC* tag : ModeComponents(m_pDriver)) tag->FlushValue();
}

SDKChoiceBaseC* SDKTagModeC::GetChoice() {
  const SDKCapabilityRecordC& caps = Caps(m_pDriver);
  const std::vector<int32_t> modes = Values(caps.m_lModes, caps.m_lModesCount);
  std::vector<int32_t> list;
  uint32_t left = 0;
  if (m_pDriver && m_pDriver->DialogHasOption01()) {
    if (!modes.empty()) list.push_back(modes[0]);
  } else if (m_pDriver && m_pDriver->DialogHasOption10()) {
    list = Values(caps.m_lStandardModes, caps.m_lStandardModesCount);
  } else if (m_pDriver && m_pDriver->DialogAllowsAllModes()) {
    list = modes;
  } else if (ModeLimitLeaves(m_pDriver, left)) {
    for (int32_t m : modes) {
      const uint32_t u = static_cast<uint32_t>(m);
      if (m == 0x302) continue;
      bool keep;
      if (m < 0x300)
        keep = left & (1u << ((u - 1) & 31));
      else if ((u & 0xFFFF00) == 0x300)
        keep = left & (1u << ((u + 15) & 31));
      else if ((u & 0xFFFFFF) == 0x20108)
        keep = left & (1u << 31);
      else if ((u & 0xFFFFFF) == 0x30108)
        keep = left & (1u << 30);
      else if ((u & 0xFFFFFF) == 0x30104)
        keep = left & (1u << 29);
      else
        keep = false;
      if (keep) list.push_back(m);
    }
    if (list.empty()) list.push_back(0x101);
  } else {
    list.assign(modes.begin(), modes.end() - std::min<size_t>(modes.size(), static_cast<size_t>(
                                                 caps.m_lPaletteModeCount > 0 ? caps.m_lPaletteModeCount : 0)));
  }
  return RestrictChoices(OwnedList(list, Restrictions()));
}

SDKChoiceBaseC* SDKTagModeC::RestrictChoices(SDKChoiceBaseC* list) {
  SDKTagBaseC* samplesTag = SamplesTag(m_pDriver);
  SDKTagBaseC* bitsTag = BitsTag(m_pDriver);
  SDKTagBaseC* photoTag = PhotoTag(m_pDriver);
  SDKTagBaseC* scanBitsTag = ScanBitsTag(m_pDriver);
  CBaseChoiceManager* holders[4] = {ActiveRestrictions(samplesTag), ActiveRestrictions(bitsTag),
                                    ActiveRestrictions(photoTag), ActiveRestrictions(scanBitsTag)};
  if (!list || (!holders[0] && !holders[1] && !holders[2] && !holders[3])) return list;
  std::unique_ptr<SDKChoiceBaseC> given(list);
  const int32_t count = given->GetCount();
  // The components of each mode: samples, bits, palette code, scan bits.
  auto component = [](int32_t mode, int k) {
    const uint32_t u = static_cast<uint32_t>(mode);
    switch (k) {
      case 0: return static_cast<int32_t>((u >> 8) & 0xF);
      case 1: return static_cast<int32_t>(u & 0xF);
      case 2: return static_cast<int32_t>((u >> 16) & 0xF);
      default: return static_cast<int32_t>(u >> 24);
    }
  };
  std::vector<int32_t> distinct[4];
  for (int32_t i = 0; i < count; ++i)
    for (int k = 0; k < 4; ++k) AddDistinct(distinct[k], component(given->GetLong(i), k));
  int32_t kept = 0;
  for (int32_t i = 0; i < count && kept < SDK_CAP_MODES; ++i) {
    const int32_t mode = given->GetLong(i);
    bool found = true;
    for (int k = 0; k < 4 && found; ++k) found = Survives(distinct[k], holders[k], component(mode, k));
    if (found) m_Modes[kept++] = mode;
  }
  if (kept == 0 && count > 0) m_Modes[kept++] = given->GetLong(0);
  return new SDKChoiceListLongC(kept, m_Modes, kept ? m_Modes[0] : 0, nullptr);
}

const char* SDKTagModeC::GetChoiceText(int32_t position, uint32_t) {
  thread_local char text[256];
  std::unique_ptr<SDKChoiceBaseC> choices(GetChoice());
  if (!choices) throw VYX_ERR_PARAM;
  const uint32_t v = static_cast<uint32_t>(choices->GetLong(position));
  const int32_t bits = static_cast<int32_t>(v & 0xFF);
  const int32_t palette = static_cast<int32_t>((v >> 16) & 0xFF);
  // Depths past 30 bits do not name a level count; they are shown as 0.
  const long levels = bits < 31 ? 1L << bits : 0;
  char format[64];
  if (palette == 0 || palette == 1) {
    if (v == 0x101)
      std::snprintf(text, sizeof text, "%s", SDKLocalisedText("Black and White", m_pDriver));
    else if (v < 0x300)
      std::snprintf(text, sizeof text, SDKLocalisedFormat("%d-level Gray", format, m_pDriver), static_cast<int>(levels));
    else
      std::snprintf(text, sizeof text, SDKLocalisedFormat("%d-bit Color", format, m_pDriver), 3 * bits);
  } else if (palette == 2) {
    std::snprintf(text, sizeof text, SDKLocalisedFormat("%d-Color Optimized Palette", format, m_pDriver),
                  static_cast<int>(levels));
  } else {
    std::snprintf(text, sizeof text, SDKLocalisedFormat("%d-Bit Color -> %d-Bit Palette", format, m_pDriver),
                  static_cast<int>(v >> 24), bits);
  }
  return text;
}

SDKChoiceBaseC* SDKTagModeLimitC::GetChoice() { return new SDKChoiceAnyLongC(this, 0, 1); }

// --- Palette output --------------------------------------------------------------------
bool SDKTagColorReductMethodC::IsApplicable() {
  return (Caps(m_pDriver).m_lPaletteFlags & 1) && Photo(m_pDriver) == 3;
}

SDKChoiceBaseC* SDKTagColorReductMethodC::GetChoice() {
  // An optimized palette (palette flag 2) may be chosen beside the fixed one.
  if (Caps(m_pDriver).m_lPaletteFlags & 2) return new SDKChoiceRangeC(2, 1, 3, 1, 1, 1, 3, 1, 1, Restrictions());
  return new SDKChoiceOneLongC(3);
}

SDKChoiceBaseC* SDKTagScanBitsPerPixelC::GetChoice() {
  const SDKCapabilityRecordC& caps = Caps(m_pDriver);
  const int32_t samples = Samples(m_pDriver), bits = Bits(m_pDriver);
  if (samples == 1 && Photo(m_pDriver) == 3) {
    if (bits == 8) {
      std::vector<int32_t> scans;
      if (caps.m_bColor2Bit) scans.push_back(6);
      for (int32_t i = 0; i < caps.m_lColorBitsCount; ++i)
        if (caps.m_lColorBits[i] == 4) scans.push_back(12);
      return OwnedList(scans, Restrictions(), true);
    }
    if (bits == 4) return new SDKChoiceOneLongC(3);
  }
  return new SDKChoiceOneLongC(bits * samples);
}

SDKChoiceBaseC* SDKTagColorMapC::GetChoice() {
  return new SDKChoiceRangeC(0, 1, 65535, 1, 1, 1, 0, 1, Bits(m_pDriver) == 4 ? 48 : 768, Restrictions());
}

int32_t SDKTagColorMapC::GetLong(int32_t element) {
  const int32_t entries = Bits(m_pDriver) == 8 ? 256 : 16;
  if (element < 0 || element >= 3 * entries) throw VYX_ERR_PARAM;
  const int32_t plane = element / entries, i = element % entries;
  if (entries == 256) {
    // The 6-level cube of the 8-bit palette; its 216 colours fill the first
    // entries, and the entries past them are unused (0).
    if (i >= 216) return 0;
    const int32_t level[3] = {i / 36, (i / 6) % 6, i % 6};
    return level[plane] * 51;
  }
  // The eight corners of the colour cube for the 4-bit palette.
  if (i >= 8) return 0;
  return (i & (4 >> plane)) ? 0xFFFF : 0;
}
