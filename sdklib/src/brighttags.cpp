// The standard tags of brightness and contrast, job separation and manual
// feed.
//
// Brightness and Contrast are public tags over two saved sub-tags each: the
// automatic one (1: the scanner decides) and the manual level. The public
// tags store nothing of their own.
#include <cstdio>
#include <cstring>
#include <memory>

#include "qorb/vyx.h"
#include "scantagutil.h"
#include "sdklib/choice.h"
#include "sdklib/driverbase.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"

namespace {

// What differs between the brightness and the contrast family.
struct FamilyC {
  const char* publicName;
  const char* autoName;
  const char* manualName;
  // The public value that means automatic.
  int32_t automatic;
  // The smallest manual public value when automatic is not on offer.
  int32_t lowest;
};
// Brightness keeps -2, -1 and 0 as named manual levels below its real ones, so automatic sits at
// -3. Contrast has no named levels, so 0 is free to mean automatic and its manual values start at
// 1.
constexpr FamilyC kBrightness{"Brightness", "BrightnessAuto", "BrightnessManual", -3, -2};
constexpr FamilyC kContrast{"Contrast", "ContrastAuto", "ContrastManual", 0, 1};

SDKTagBaseC* Find(SDKDriverBaseC* driver, const char* name) {
  return driver ? driver->FindTagByName(name) : nullptr;
}

// Takes ownership of the choice object that GetChoice allocates. A null tag gives an empty
// pointer, so callers test the result before they use it.
std::unique_ptr<SDKChoiceBaseC> ChoiceOf(SDKTagBaseC* tag) {
  std::unique_ptr<SDKChoiceBaseC> c(tag ? tag->GetChoice() : nullptr);
  return c;
}

// The restriction holder of a long tag (null while it has none).
SDKRatRestrictionsC* HolderOf(SDKTagBaseC* tag) {
  // A dynamic_cast of null gives null, so a missing tag and a tag of another type both end as "no
  // holder".
  auto* t = dynamic_cast<SDKTagLongC*>(tag);
  return t ? dynamic_cast<SDKRatRestrictionsC*>(t->Restrictions()) : nullptr;
}

// The automatic sub-tag decides first, and the manual level counts only when automatic is absent
// or not 1. With neither sub-tag found the answer is 0, which for contrast is also its automatic
// value.
int32_t PublicGetLong(SDKDriverBaseC* driver, const FamilyC& f) {
  SDKTagBaseC* automatic = Find(driver, f.autoName);
  if (automatic && automatic->GetLong(0) == 1) return f.automatic;
  SDKTagBaseC* manual = Find(driver, f.manualName);
  return manual ? manual->GetLong(0) : 0;
}

void PublicSetLong(SDKDriverBaseC* driver, const FamilyC& f, int32_t value) {
  SDKTagBaseC* automatic = Find(driver, f.autoName);
  // The manual level is left untouched here, so it is still stored when automatic is switched off
  // later.
  if (value == f.automatic) {
    if (automatic) automatic->SetLong(0, 1);
    return;
  }
  // Automatic goes off before the level is written, because the manual sub-tag is applicable only
  // while the automatic one does not read 1.
  if (automatic) automatic->SetLong(0, 0);
  if (SDKTagBaseC* manual = Find(driver, f.manualName)) manual->SetLong(0, value);
}

// Builds the public choices from what the two sub-tags offer at the moment. The caller owns the
// result. Contrast with automatic on offer runs from 0 to max and without it from 1 to max;
// brightness starts at -3 or at -2.
SDKChoiceBaseC* PublicChoice(SDKDriverBaseC* driver, const FamilyC& f, int32_t max, CBaseChoiceManager* holder) {
  std::unique_ptr<SDKChoiceBaseC> manual = ChoiceOf(Find(driver, f.manualName));
  std::unique_ptr<SDKChoiceBaseC> automatic = ChoiceOf(Find(driver, f.autoName));
  // Indexed by family: entry 0 is brightness's automatic value, entry 1 contrast's. Static storage
  // keeps the pointer valid after the return.
  static const int32_t kAuto[2] = {-3, 0};
  // When the first automatic choice is already nonzero, "off" is not on offer, so the public tag
  // is left with the automatic value alone.
  if (automatic && automatic->GetLong(SDK_POS_FIRST) != 0)
    return new SDKChoiceListLongC(1, &kAuto[f.automatic == 0 ? 1 : 0], f.automatic, holder);
  const bool offersAuto = automatic && automatic->GetLong(SDK_POS_LAST) == 1;
  int32_t def = f.automatic;
  // The default follows the automatic sub-tag when that defaults to 1. Otherwise it is the manual
  // default, or the lowest manual value if there is no manual sub-tag.
  if (!(automatic && automatic->GetLongDefault(0) == 1)) def = manual ? manual->GetLongDefault(0) : f.lowest;
  return new SDKChoiceRangeC(offersAuto ? f.automatic : f.lowest, 1, max, 1, 1, 1, def, 1, 1, holder);
}

// The automatic sub-tag's answers. P is the public automatic value.
struct AutoRulesC {
  SDKDriverBaseC* driver;
  const FamilyC& f;
  // Both flags refer to members of the sub-tag, because each call builds a new AutoRulesC and a
  // nested call must still see them. entered is set while the manual choices are being fetched;
  // marked records that a nested question came in during that time.
  uint8_t& entered;
  uint8_t& marked;

  // Restrictions on the public tag are checked first, then the scanner's ability for the current
  // image format. byImageClass has three entries: 0 for one sample of one bit, 2 for three samples
  // or more, and 1 for the rest.
  bool Applicable(const uint8_t* byImageClass) {
    SDKTagBaseC* publicTag = Find(driver, f.publicName);
    SDKRatRestrictionsC* holder = HolderOf(publicTag);
    const SDKRatC p = SDKRatC::Raw(f.automatic, 1);
    if (entered) {
      // Asked again while the manual choices are being built (the manual
      // sub-tag reads this tag): not applicable, and 0 as the value read.
      marked = 1;
      return false;
    }
    if (holder) {
      if (holder->IsExcluded(p)) return false;
      int32_t count = 0;
      int32_t only = 0;
      // Must be set before the manual choices are requested; without it the manual sub-tag and
      // this one would ask each other without end.
      entered = 1;
      try {
        // The manual choices carry the public tag's restriction lists.
        std::unique_ptr<SDKChoiceBaseC> manual = ChoiceOf(Find(driver, f.manualName));
        if (manual) {
          count = manual->GetCount();
          if (count == 1) only = manual->GetLong(SDK_POS_FIRST);
        }
      } catch (...) {
        // A flag left set after an exception would make every later call answer "not applicable".
        entered = marked = 0;
        throw;
      }
      entered = marked = 0;
      // If the single manual level left is itself ruled out, there is nothing to switch to.
      // Automatic is then no longer a choice, and Disabled() normally fixes it at 1.
      if (count == 1) {
        const SDKRatC v = SDKRatC::Raw(only, 1);
        if (holder->IsExcluded(v) || !holder->IsIncluded(v)) return false;
      }
      if (holder->HasIncluded() && !holder->IsIncluded(p)) return false;
    }
    if (!driver) return byImageClass[1] != 0;
    // Packs both tags into one number: 1 sample of 1 bit is 257, 1 of 8 bits is 264, and 3 of 8
    // bits is 776. Any value from 768 up therefore means at least three samples.
    const int32_t kind = SDKStdTagLong(driver, "SamplesPerPixel", 1) * 256 + SDKStdTagLong(driver, "BitsPerSample", 1);
    if (kind == 257) return byImageClass[0] != 0;
    if (kind >= 768) return byImageClass[2] != 0;
    // Images with fewer samples can still use entry 2, but only if the driver has one of its two
    // colour flags set; otherwise they fall through to entry 1.
    if (SDKStdTagLong(driver, "PhotoMetric", 0) == 3 && (driver->m_bColor1Bit || driver->m_bColor2Or4Bit))
      return byImageClass[2] != 0;
    return byImageClass[1] != 0;
  }

  // The value that holds while the tag is not applicable. It is 0 during a nested question, so the
  // manual sub-tag counts as applicable and can list its levels. Otherwise it is 1, unless the
  // public tag's lists rule automatic out.
  int32_t Disabled() {
    if (marked) return 0;
    SDKRatRestrictionsC* holder = HolderOf(Find(driver, f.publicName));
    if (!holder) return 1;
    const SDKRatC p = SDKRatC::Raw(f.automatic, 1);
    if (holder->IsExcluded(p)) return 0;
    if (holder->HasIncluded()) return holder->IsIncluded(p) ? 1 : 0;
    return 1;
  }
};

// The public tag's restriction lists, for a manual sub-tag's choices.
CBaseChoiceManager* PublicHolder(SDKDriverBaseC* driver, const char* name) {
  // Restricting the public tag thus narrows the manual sub-tag's choices as well.
  return HolderOf(Find(driver, name));
}

// The qualified name bypasses virtual dispatch, so the overrides below can call this without
// re-entering themselves.
const char* TypedChoiceText(SDKTagLongC* tag, int32_t position) { return tag->SDKTagLongC::GetChoiceText(position, 0); }

}  // namespace

// --- Brightness ---------------------------------------------------------------------------
SDKChoiceBaseC* SDKTagBrightnessC::GetChoice() {
  return PublicChoice(m_pDriver, kBrightness, SDKScanTagCaps(m_pDriver).m_lBrightnessMax, Restrictions());
}
int32_t SDKTagBrightnessC::GetLong(int32_t) { return PublicGetLong(m_pDriver, kBrightness); }
void SDKTagBrightnessC::SetLong(int32_t, int32_t value) { PublicSetLong(m_pDriver, kBrightness, value); }

const char* SDKTagBrightnessC::GetValueText(int32_t element, uint32_t mask) {
  if (mask == 0 && GetLong(element) == -3 && !SDKStdTagHost(m_pDriver).IsStandardUI())
    return SDKScanTagText(m_pDriver, "Auto");
  return SDKTagLongC::GetValueText(element, mask);
}

// Works from the value at the position, not the position itself, since -3 is in the list only when
// automatic is on offer. Under the standard UI it appears as the digits "-3".
const char* SDKTagBrightnessC::GetChoiceText(int32_t position, uint32_t mask) {
  if (mask != 0) return SDKTagLongC::GetChoiceText(position, mask);
  const int32_t v = SDKScanTagChoiceValue(this, position);
  if (v != -3) return TypedChoiceText(this, position);
  if (!SDKStdTagHost(m_pDriver).IsStandardUI()) return SDKScanTagText(m_pDriver, "Auto");
  char* buffer = SDKNextTextBuffer();
  std::snprintf(buffer, 32, "%ld", static_cast<long>(v));
  return buffer;
}

// The reverse of GetValueText: the same "Auto" text is turned back into -3. Null, other texts and
// everything under the standard UI go to the general text parser.
void SDKTagBrightnessC::SetValueTextAuto(int32_t element, const char* text) {
  if (!SDKStdTagHost(m_pDriver).IsStandardUI() && text &&
      std::strcmp(text, SDKScanTagText(m_pDriver, "Auto")) == 0) {
    SetLong(element, -3);
    return;
  }
  SetValueTextAt(element, text, 0);
}

// --- Contrast -----------------------------------------------------------------------------
SDKChoiceBaseC* SDKTagContrastC::GetChoice() {
  return PublicChoice(m_pDriver, kContrast, SDKScanTagCaps(m_pDriver).m_lContrastMax, Restrictions());
}
int32_t SDKTagContrastC::GetLong(int32_t) { return PublicGetLong(m_pDriver, kContrast); }
void SDKTagContrastC::SetLong(int32_t, int32_t value) { PublicSetLong(m_pDriver, kContrast, value); }

const char* SDKTagContrastC::GetValueText(int32_t element, uint32_t mask) {
  if (mask == 0 && GetLong(element) == 0 && !SDKStdTagHost(m_pDriver).IsStandardUI())
    return SDKScanTagText(m_pDriver, "Auto");
  return SDKTagLongC::GetValueText(element, mask);
}

const char* SDKTagContrastC::GetChoiceText(int32_t position, uint32_t mask) {
  if (mask != 0) return SDKTagLongC::GetChoiceText(position, mask);
  const int32_t v = SDKScanTagChoiceValue(this, position);
  if (v != 0 || !SDKStdTagHost(m_pDriver).IsStandardUI()) return TypedChoiceText(this, position);
  char* buffer = SDKNextTextBuffer();
  std::snprintf(buffer, 32, "%ld", static_cast<long>(v));
  return buffer;
}

void SDKTagContrastC::SetValueTextAuto(int32_t element, const char* text) {
  if (!SDKStdTagHost(m_pDriver).IsStandardUI() && text &&
      std::strcmp(text, SDKScanTagText(m_pDriver, "auto")) == 0) {
    SetLong(element, 0);
    return;
  }
  SetValueTextAt(element, text, 0);
}

// --- The automatic sub-tags -----------------------------------------------------------------
bool SDKTagBrightnessAutoC::IsApplicable() {
  // The tag lends its own m_bAuto as the entered flag, so a nested call on this tag finds it set.
  AutoRulesC rules{m_pDriver, kBrightness, m_bAuto, m_bMarked};
  return rules.Applicable(SDKScanTagCaps(m_pDriver).m_bAutoBrightness);
}
int32_t SDKTagBrightnessAutoC::GetDisabledValue() {
  AutoRulesC rules{m_pDriver, kBrightness, m_bAuto, m_bMarked};
  return rules.Disabled();
}

bool SDKTagContrastAutoC::IsApplicable() {
  AutoRulesC rules{m_pDriver, kContrast, m_bAuto, m_bMarked};
  return rules.Applicable(SDKScanTagCaps(m_pDriver).m_bAutoContrast);
}
int32_t SDKTagContrastAutoC::GetDisabledValue() {
  AutoRulesC rules{m_pDriver, kContrast, m_bAuto, m_bMarked};
  return rules.Disabled();
}

// --- The manual sub-tags --------------------------------------------------------------------
bool SDKTagBrightnessManualC::IsApplicable() { return SDKStdTagLong(m_pDriver, "BrightnessAuto") != 1; }
int32_t SDKTagBrightnessManualC::GetDisabledValue() { return SDKStdTagHost(m_pDriver).GetDefaultBrightness(); }

SDKChoiceBaseC* SDKTagBrightnessManualC::GetChoice() {
  const SDKCapabilityRecordC& caps = SDKScanTagCaps(m_pDriver);
  return new SDKChoiceRangeC(1, 1, caps.m_lBrightnessMax, 1, 1, 1, caps.m_lBrightnessNormal, 1, 1,
                             PublicHolder(m_pDriver, "Brightness"));
}

// Turns the named levels into the scanner's own: 0 is lighten, -1 normal and -2 darken. They
// arrive here through the public tag, whose range begins at -2; -3 is handled there and not passed
// on. What gets stored is the scanner's level, so the public tag does not read back the name.
void SDKTagBrightnessManualC::SetLong(int32_t element, int32_t value) {
  const SDKCapabilityRecordC& caps = SDKScanTagCaps(m_pDriver);
  if (value == 0)
    value = caps.m_lBrightnessLighten;
  else if (value == -2)
    value = caps.m_lBrightnessDarken;
  else if (value == -1)
    value = caps.m_lBrightnessNormal;
  SDKTagLongC::SetLong(element, value);
}

bool SDKTagContrastManualC::IsApplicable() { return SDKStdTagLong(m_pDriver, "ContrastAuto") != 1; }
int32_t SDKTagContrastManualC::GetDisabledValue() {
  // Halves the host's default, rounding up: 7 becomes 4, and 8 also becomes 4.
  return (SDKStdTagHost(m_pDriver).GetDefaultContrast() + 1) / 2;
}

SDKChoiceBaseC* SDKTagContrastManualC::GetChoice() {
  const int32_t max = SDKScanTagCaps(m_pDriver).m_lContrastMax;
  // The default is the middle level, rounded up: a maximum of 7 gives 4, and a maximum of 1 gives
  // 1, still inside the range.
  return new SDKChoiceRangeC(1, 1, max, 1, 1, 1, (max + 1) / 2, 1, 1, PublicHolder(m_pDriver, "Contrast"));
}

// --- Job separation -------------------------------------------------------------------------
SDKChoiceBaseC* SDKTagDetectJobSepC::GetChoice() {
  static const int32_t kOff[] = {0};
  return new SDKChoiceListLongC(1, kOff, 0, Restrictions());
}

const char* SDKTagDetectJobSepC::GetChoiceText(int32_t position, uint32_t mask) {
  if (mask != 0) return SDKTagLongC::GetChoiceText(position, mask);
  static const char* const kTexts[] = {"Off",
                                       "Scan Separator",
                                       "Eject Separator",
                                       "Scan Separator & Stop Scanning",
                                       "Eject on Scanning & Stop Scanning",
                                       "Eject on Scanning",
                                       "Eject on Scanning & Stop Scanning"};
  const int32_t v = SDKScanTagChoiceValue(this, position);
  // The table is indexed by value, so the check against 0 to 6 must match its seven entries.
  return SDKScanTagText(m_pDriver, v >= 0 && v <= 6 ? kTexts[v] : "Bad Value");
}

// --- Manual feed ------------------------------------------------------------------------------
uint16_t SDKTagManualTimeoutC::GetTagId() { return SDKStdTagHost(m_pDriver).HasManualFeed() ? 1702 : 0; }

bool SDKTagManualTimeoutC::IsApplicable() {
  SDKTagBaseC* feed = Find(m_pDriver, "ManualFeed");
  // A missing ManualFeed tag counts as off.
  return feed && feed->GetLong(0) != 0;
}

SDKChoiceBaseC* SDKTagManualTimeoutC::GetChoice() {
  static const int32_t kNone[] = {0};
  // Without manual feed the only choice is 0, the same value GetDisabledValue gives in that case.
  if (!SDKStdTagHost(m_pDriver).HasManualFeed()) return new SDKChoiceListLongC(1, kNone, 0, Restrictions());
  const SDKCapabilityRecordC& caps = SDKScanTagCaps(m_pDriver);
  return new SDKChoiceRangeC(caps.m_lManualTimeoutMin, 1, caps.m_lManualTimeoutMax, 1, 1, 1,
                             caps.m_lManualTimeoutDefault, 1, 1, Restrictions());
}

int32_t SDKTagManualTimeoutC::GetDisabledValue() {
  SDKStdTagHostC& host = SDKStdTagHost(m_pDriver);
  return host.HasManualFeed() ? host.GetManualFeedTimeoutDefault() : 0;
}

// Bit 0x1000 governs the whole tag: without it the id is 0 and GetChoice offers only "Off".
uint16_t SDKTagManualFeedC::GetTagId() { return (SDKStdTagHost(m_pDriver).GetFeederFlags() & 0x1000) ? 4193 : 0; }

SDKChoiceBaseC* SDKTagManualFeedC::GetChoice() {
  const uint32_t flags = SDKStdTagHost(m_pDriver).GetFeederFlags();
  // Entry 0 stays 0, so "Off" is always offered and count starts at 1. Flags of 0x5000 give the
  // values 0 and 2; 0x2000 alone gives just 0. At most three more are added, which fills the array
  // exactly.
  int32_t values[4] = {0};
  int32_t count = 1;
  if (flags & 0x1000) {
    if (flags & 0x2000) values[count++] = 1;
    if (flags & 0x4000) values[count++] = 2;
    if (flags & 0x8000) values[count++] = 3;
  }
  return SDKScanTagList(count, values, 0, Restrictions());
}

const char* SDKTagManualFeedC::GetChoiceText(int32_t position, uint32_t mask) {
  if (mask != 0) return SDKTagLongC::GetChoiceText(position, mask);
  static const char* const kTexts[] = {"Off", "On", "Key", "Auto"};
  // Position and value can differ because unsupported modes are left out: with flags 0x5000 the
  // second choice has value 2 and reads "Key", not "On".
  const int32_t v = SDKScanTagChoiceValue(this, position);
  return SDKScanTagText(m_pDriver, v >= 0 && v <= 3 ? kTexts[v] : "Bad ManualFeed Choice");
}
