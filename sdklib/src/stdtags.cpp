// The kit's standard tag classes: numbers, disabled values and rules.
#include "sdklib/stdtags.h"

#include <strings.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "sdklib/choice.h"
#include "sdklib/driverbase.h"
#include "sdklib/handleblock.h"
#include "sdklib/settings.h"
#include "sdklib/testsupport.h"
#include "win32/resource.h"

SDKStdTagHostC& SDKStdTagHost(SDKDriverBaseC* driver) {
  static SDKStdTagHostC fallback;
  return driver ? *driver : fallback;
}

int32_t SDKStdTagLong(SDKDriverBaseC* driver, const char* name, int32_t fallback) {
  SDKTagBaseC* tag = driver ? driver->FindTagByName(name) : nullptr;
  return tag ? tag->GetLong(0) : fallback;
}

// --- Gated numbers --------------------------------------------------------------

uint16_t SDKTagImpSideC::GetTagId() { return SDKStdTagHost(m_pDriver).FilterPrinterTagId(1143); }
uint16_t SDKTagImpTypeC::GetTagId() { return SDKStdTagHost(m_pDriver).FilterPrinterTagId(1142); }
uint16_t SDKTagImpVersionC::GetTagId() { return SDKStdTagHost(m_pDriver).FilterPrinterTagId(5872); }

// --- Fixed choice lists ----------------------------------------------------------
// Each builder's values are a constant table of its own; every call makes a
// new list over it with the tag's restrictions.
namespace {

template <size_t N>
SDKChoiceBaseC* FixedLongList(SDKTagLongC* tag, const int32_t (&values)[N], int32_t defaultValue) {
  return new SDKChoiceListLongC(static_cast<int32_t>(N), values, defaultValue, tag->Restrictions());
}

}  // namespace

#define SDK_FIXED_LONG_LIST(Class, Default, ...)             \
  SDKChoiceBaseC* Class::GetChoice() {                       \
    static constexpr int32_t kValues[] = {__VA_ARGS__};      \
    return FixedLongList(this, kValues, Default);            \
  }
SDK_FIXED_LONG_LIST(SDKTagBellC, 0, 0)
SDK_FIXED_LONG_LIST(SDKTagBufsizeC, 8192, 8192)
SDK_FIXED_LONG_LIST(SDKTagFilterConfigureDlgC, 0, 0, 1)
SDK_FIXED_LONG_LIST(SDKTagFilterEnabledC, 0, 0, 1)
SDK_FIXED_LONG_LIST(SDKTagImpVersionC, 2, 2)
SDK_FIXED_LONG_LIST(SDKTagMaxTimeC, 10, 10)
SDK_FIXED_LONG_LIST(SDKTagPreviewSpeedC, 1, 0, 1)
SDK_FIXED_LONG_LIST(SDKTagProfileDialogUpdateC, 0, 0, 1)
SDK_FIXED_LONG_LIST(SDKTagProfileNameSelectUpdateC, 0, 0, 1)
SDK_FIXED_LONG_LIST(SDKTagProfileUnprotectedEnablerC, 0, 0, 1)
SDK_FIXED_LONG_LIST(SDKTagScanAheadC, 0, 0, 1)
SDK_FIXED_LONG_LIST(SDKTagSnapCoordsC, 1, 0, 1)
SDK_FIXED_LONG_LIST(SDKTagSubWindowC, 0, 0)
SDK_FIXED_LONG_LIST(SDKTagSupportsCitrixC, 1, 1)
SDK_FIXED_LONG_LIST(SDKTagSupportsCounterTagsC, 1, 0, 1, 2)
SDK_FIXED_LONG_LIST(SDKTagUnitsC, 1, 0, 1, 2, 3)
SDK_FIXED_LONG_LIST(SDKTagUseOldAffectsC, 1, 0, 1)
#undef SDK_FIXED_LONG_LIST

// --- Choices from the device's capabilities ----------------------------------------
// The capability record is the driver's; a tag without a driver reads the
// record's start values.
namespace {

const SDKCapabilityRecordC& Capabilities(SDKDriverBaseC* driver) {
  static const SDKCapabilityRecordC none;
  return driver ? *driver : none;
}

// 0 to the automatic maximum, which is also the default.
SDKChoiceBaseC* AutoRange(SDKTagLongC* tag, int32_t maximum) {
  return new SDKChoiceRangeC(0, 1, maximum, 1, 1, 1, maximum, 1, 1, tag->Restrictions());
}

}  // namespace

SDKChoiceBaseC* SDKTagBrightnessAutoC::GetChoice() {
  return AutoRange(this, Capabilities(m_pDriver).m_lAutoBrightnessMax);
}

SDKChoiceBaseC* SDKTagContrastAutoC::GetChoice() {
  return AutoRange(this, Capabilities(m_pDriver).m_lAutoContrastMax);
}

// The one value is taken at the first call in the process and kept: a
// later decoding of the capabilities, or another driver object, is offered
// the first one's value.
namespace {

std::mutex firstLimitsLock;
std::optional<int32_t> firstFeeder;
std::optional<int32_t> firstMaxPages;

int32_t FirstValue(std::optional<int32_t>& kept, int32_t now) {
  std::lock_guard<std::mutex> hold(firstLimitsLock);
  if (!kept) kept = now;
  return *kept;
}

}  // namespace

SDKChoiceBaseC* SDKTagFeederC::GetChoice() {
  const int32_t feeder = FirstValue(firstFeeder, static_cast<int32_t>(Capabilities(m_pDriver).m_dwFeederFlags));
  return SDKNewLongList(1, &feeder, feeder, Restrictions());
}

SDKChoiceBaseC* SDKTagMaxPagesC::GetChoice() {
  const int32_t pages = FirstValue(firstMaxPages, Capabilities(m_pDriver).m_lMaxPagesLimit);
  return SDKNewLongList(1, &pages, pages, Restrictions());
}

void SDKTestForgetFirstLimits() {
  std::lock_guard<std::mutex> hold(firstLimitsLock);
  firstFeeder.reset();
  firstMaxPages.reset();
}

SDKChoiceBaseC* SDKTagScanAheadMaxPagesC::GetChoice() {
  const int32_t pages = Capabilities(m_pDriver).m_lMaxPagesLimit;
  return new SDKChoiceRangeC(0, 1, pages, 1, 1, 1, 0, 1, 1, Restrictions());
}

// --- The new profile's name and description ------------------------------------------
// Any text; the default localised in the current language on every call.

SDKChoiceBaseC* SDKTagProfileNewNameC::GetChoice() {
  return new SDKChoiceAnyAsciiC(this, SDKLocalisedText("[Default]", m_pDriver), 1);
}

SDKChoiceBaseC* SDKTagProfileNewDescriptionC::GetChoice() {
  return new SDKChoiceAnyAsciiC(this, SDKLocalisedText("Default settings.", m_pDriver), 1);
}

// --- The product notice ---------------------------------------------------------
namespace {

// The variants as the process uses them: the year may be replaced once.
char g_NoticeSign[sizeof SDK_NOTICE_SIGN];
char g_NoticeSpelled[sizeof SDK_NOTICE_SPELLED];
bool g_bNoticeCopied = false;
bool g_bNoticeYearApplied = false;
SDKAsciiChoiceItemC g_NoticeItems[2];

}  // namespace

SDKChoiceBaseC* SDKTagCopyrightInfoC::GetChoice() {
  if (!g_bNoticeCopied) {
    std::memcpy(g_NoticeSign, SDK_NOTICE_SIGN, sizeof g_NoticeSign);
    std::memcpy(g_NoticeSpelled, SDK_NOTICE_SPELLED, sizeof g_NoticeSpelled);
    g_bNoticeCopied = true;
  }
  const uint16_t language = SDKLocaleLanguage();
  const bool spelled = language == 1041 || language == 1042 || (language & 0x3FF) == 4;
  char* notice = spelled ? g_NoticeSpelled : g_NoticeSign;
  if (!g_bNoticeYearApplied && m_pDriver) {
    if (SDKTagBaseC* year = m_pDriver->FindTagByName("CopyrightYear")) {
      g_bNoticeYearApplied = true;
      const char* text = year->GetAscii();
      if (text && std::strlen(text) == 4 && std::strcmp(text, SDK_NOTICE_YEAR) != 0)
        if (char* at = std::strstr(notice, SDK_NOTICE_YEAR)) std::memcpy(at, text, 4);
    }
  }
  // The item is the process's; a list made earlier reads the same item.
  SDKAsciiChoiceItemC& item = g_NoticeItems[spelled ? 1 : 0];
  item = SDKAsciiChoiceItemC(notice);
  return new SDKChoiceListAsciiC(1, &item, item, Restrictions());
}

SDKChoiceBaseC* SDKTagCopyrightYearC::GetChoice() {
  static SDKAsciiChoiceItemC year(SDK_NOTICE_YEAR);
  return new SDKChoiceListAsciiC(1, &year, year, Restrictions());
}

// --- Single texts and values --------------------------------------------------------

SDKChoiceBaseC* SDKTagConfigurationsC::GetChoice() {
  // Localised once per process; untranslated without a translation.
  static char text[256];
  static SDKAsciiChoiceItemC item = [] {
    SDKLocalise("Select Device", text, sizeof text);
    return SDKAsciiChoiceItemC(text);
  }();
  return new SDKChoiceListAsciiC(1, &item, item, Restrictions());
}

SDKChoiceBaseC* SDKTagSoftwareFeaturesC::GetChoice() {
  m_lFeatures = 0;
  if (m_pDriver) {
    const SDKDriverBaseC& d = *m_pDriver;
    m_lFeatures = d.m_bSoftwareThreshold ? 3 : (d.m_bRotationSupported && d.m_lAxisMode == 1) ? 1 : 0;
    if (d.m_dwImageFilterFlags & 1) m_lFeatures |= 2;
  }
  return new SDKChoiceListLongC(1, &m_lFeatures, m_lFeatures, Restrictions());
}

SDKChoiceBaseC* SDKTagExtendedDialogC::GetChoice() {
  return new SDKChoiceListLongC(1, &m_bHasDialog, m_bHasDialog, Restrictions());
}

SDKChoiceBaseC* SDKTagMoreSettingsC::GetChoice() {
  return new SDKChoiceListLongC(1, &m_bHasMore, m_bHasMore, Restrictions());
}

// --- The filter switch --------------------------------------------------------------

void SDKTagFilterEnabledC::SetLong(int32_t element, int32_t value) {
  if (value == 1 && m_pDriver && !m_pDriver->m_bBypassRules) {
    // No filter list configured yet: the user configures the filters first.
    SDKTagBaseC* parameters = m_pDriver->FindTag(5408);
    if (!parameters || parameters->GetLength() <= 55) {
      if (SDKTagBaseC* dialog = m_pDriver->FindTag(5410)) dialog->SetLong(0, 1);
      return;
    }
  }
  SDKTagLongC::SetLong(element, value);
}

// --- Members set by Initialize ----------------------------------------------------
void SDKTagExtendedDialogC::Initialize() {
  SDKTagLongC::Initialize();
  HMODULE module = m_pDriver ? m_pDriver->GetResourceInstance() : nullptr;
  m_bHasDialog = module && FindResourceExA(module, RT_DIALOG, "EXTENDEDDIALOG", 1033) != nullptr;
}

void SDKTagMoreSettingsC::Initialize() {
  SDKTagLongC::Initialize();
  m_bHasMore = 0;
  if (!m_pDriver) return;
  std::string name(8192, '\0');
  uint8_t sheet = 0;
  uint32_t flags = 0;
  m_pDriver->GetDialogName(1, name.data(), static_cast<int32_t>(name.size()), &sheet, &flags);
  m_bHasMore = name[0] != '\0';
}

void SDKTagPageSizeC::Initialize() {
  SDKTagAsciiC::Initialize();
  m_lCustom = -1;
  if (!m_pDriver) return;
  m_pDriver->BuildPageSizeList();
  for (int32_t i = 0; i < m_pDriver->m_lPageSizeCount; ++i)
    if (strcasecmp(m_pDriver->m_pPageSizes[i].GetText(), "Custom") == 0) {
      m_lCustom = i;
      break;
    }
}


// --- Rules --------------------------------------------------------------------------

// The feed orientation is a turn between the scan and the data orientation:
// it exists only while the scanner delivers images turned against the scan
// (the rotation flag), and while the driver offers it (the feed-orientation
// capability, property 13001).
bool SDKTagFeedOrientationC::IsApplicable() {
  return m_pDriver && m_pDriver->m_bRotationSupported && SDKStdTagHost(m_pDriver).GetFeedOrientationCap();
}
bool SDKTagFilterConfigureDlgC::IsApplicable() { return SDKStdTagHost(m_pDriver).HasImageFilters(); }
bool SDKTagFilterEnabledC::IsApplicable() { return SDKStdTagHost(m_pDriver).HasImageFilters(); }
bool SDKTagPatchcodeParametersC::IsApplicable() { return SDKStdTagHost(m_pDriver).HasPatchcodeFilter(); }
bool SDKTagSnapCoordsC::IsApplicable() { return SDKStdTagLong(m_pDriver, "Units") != 0; }
bool SDKTagUnitsC::IsApplicable() { return !SDKStdTagHost(m_pDriver).IsStandardUI(); }

const char* SDKTagProfileNewNameC::GetDisabledValue() {
  SDKBypassScopeC bypass(m_pDriver);
  return GetAscii();
}

const char* SDKTagProfileNewDescriptionC::GetDisabledValue() {
  SDKBypassScopeC bypass(m_pDriver);
  return GetAscii();
}
