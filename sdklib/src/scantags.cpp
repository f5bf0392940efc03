// The standard tags of windows, preview and scan control.
#include <cstdio>
#include <memory>

#include "sdklib/choice.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/handleblock.h"
#include "scantagutil.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"
#include "qorb/vyx.h"

namespace {

// The bits of the feature word that say the scanner has image windows.
constexpr uint32_t kWindowFeatures = 0x80 | 0x100 | 0x200;

// The smallest and largest value the choices of a tag offer; false when the
// driver has no such tag.
bool ChoiceExtremes(SDKDriverBaseC* driver, const char* name, int32_t& low, int32_t& high) {
  SDKTagBaseC* tag = driver ? driver->FindTagByName(name) : nullptr;
  // The outputs are left untouched on both false returns, so a caller can preset them with its
  // fallback values and ignore the result.
  if (!tag) return false;
  std::unique_ptr<SDKChoiceBaseC> c(tag->GetChoice());
  if (!c) return false;
  if (c->IsRange()) {
    low = c->GetLong(SDK_POS_FIRST);
    high = c->GetLong(SDK_POS_LAST);
    return true;
  }
  const int32_t n = c->GetCount();
  low = high = c->GetLong(0);
  // A list is not assumed to be sorted, so its values are compared one by one; a range gives its
  // two ends directly.
  for (int32_t i = 1; i < n; ++i) {
    const int32_t v = c->GetLong(i);
    if (v < low) low = v;
    if (v > high) high = v;
  }
  return true;
}

// The caller owns the returned set, which covers the whole numbers from low to high.
SDKChoiceBaseC* Range(int32_t low, int32_t high, int32_t def, CBaseChoiceManager* holder) {
  return new SDKChoiceRangeC(low, 1, high, 1, 1, 1, def, 1, 1, holder);
}

// The window and sub-window texts are formatted into a buffer of their own.
char* WindowTextBuffer() {
  // One buffer serves each thread, so a returned text holds until the next window or sub-window
  // text is made on the same thread. A caller that needs two of them together has to copy the
  // first.
  thread_local char buffer[256];
  return buffer;
}

}  // namespace

// --- Shared helpers of the scan and brightness tags ---------------------------------
const SDKCapabilityRecordC& SDKScanTagCaps(SDKDriverBaseC* driver) {
  // The defaults are static so that the returned reference stays valid after the call; with a
  // driver it is good for as long as the driver lives.
  static const SDKCapabilityRecordC defaults;
  if (driver) return *driver;
  return defaults;
}

const char* SDKScanTagText(SDKDriverBaseC* driver, const char* text) { return SDKLocalisedText(text, driver); }

SDKChoiceBaseC* SDKScanTagList(int32_t count, const int32_t* values, int32_t def, CBaseChoiceManager* holder) {
  // At least one element is allocated, so a count of zero or less still gives a valid array for
  // the list to delete.
  auto* copy = new SDKLongC[static_cast<size_t>(count > 0 ? count : 1)];
  for (int32_t i = 0; i < count; ++i) copy[i] = values[i];
  auto* list = new SDKChoiceListLongC(count, copy, def, nullptr);
  list->SetDeleteArray(true);
  std::unique_ptr<SDKChoiceListLongC> guard(list);
  // Restrictions are applied last, when the list owns the copy and the guard owns the list, so an
  // exception thrown here frees both.
  list->ApplyRestrictions(holder);
  return guard.release();
}

int32_t SDKScanTagChoiceValue(SDKTagBaseC* tag, int32_t position) {
  std::unique_ptr<SDKChoiceBaseC> c(tag->GetChoice());
  // Without a choice set no position has a value, so the call throws instead of making one up.
  if (!c) throw VYX_ERR_PARAM;
  return c->GetLong(position);
}

// --- Window --------------------------------------------------------------------------
uint16_t SDKTagWindowC::GetTagId() {
  // Any one of the three window bits is enough. GetChoice makes the same test, so the id and the
  // choices agree.
  return (SDKStdTagHost(m_pDriver).GetFeederFlags() & kWindowFeatures) ? SDK_TAG_WINDOW : 0;
}

SDKChoiceBaseC* SDKTagWindowC::GetChoice() {
  // Static because the list is not told to delete its array, unlike the copies made by
  // SDKScanTagList.
  static const int32_t kBoth[] = {0};
  if (SDKStdTagHost(m_pDriver).GetFeederFlags() & kWindowFeatures) return Range(-1, 1, 0, Restrictions());
  return new SDKChoiceListLongC(1, kBoth, 0, Restrictions());
}

void SDKTagWindowC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  if (!m_pDriver) return;
  // A sub-window belongs to the window that was selected before, so selecting a window goes back
  // to sub-window 0. This comes after the base call, so a value refused there by an exception
  // leaves the sub-window alone.
  if (SDKTagBaseC* sub = m_pDriver->FindTagByName("SubWindow")) sub->SetLong(0, 0);
}

const char* SDKTagWindowC::GetChoiceText(int32_t position, uint32_t mask) {
  if (mask != 0) return SDKTagLongC::GetChoiceText(position, mask);
  std::unique_ptr<SDKChoiceBaseC> c(GetChoice());
  if (!c) throw VYX_ERR_PARAM;
  const int32_t w = c->GetLong(position);
  char* buffer = WindowTextBuffer();
  if (SDKStdTagHost(m_pDriver).IsStandardUI()) {
    std::snprintf(buffer, 256, "%ld", static_cast<long>(w));
  } else if (c->GetCount() == 1) {
    std::snprintf(buffer, 256, "%s", SDKScanTagText(m_pDriver, "Front"));
  } else if (w == -1 || w == 0 || w == 1) {
    std::snprintf(buffer, 256, "%s", SDKScanTagText(m_pDriver, w < 0 ? "Back" : w == 0 ? "Both" : "Front"));
  } else {
    // Windows past the first on a side are numbered by their distance from 0, so -3 becomes back
    // window 3.
    const char* format = SDKScanTagText(m_pDriver, w > 0 ? "Front Window %d" : "Back Window %d");
    std::snprintf(buffer, 256, format, static_cast<int>(w > 0 ? w : -w));
  }
  return buffer;
}

// --- SubWindow and the counts -----------------------------------------------------------
const char* SDKTagSubWindowC::GetChoiceText(int32_t position, uint32_t mask) {
  if (mask != 0) return SDKTagLongC::GetChoiceText(position, mask);
  const int32_t v = SDKScanTagChoiceValue(this, position);
  char* buffer = WindowTextBuffer();
  if (v == 0)
    std::snprintf(buffer, 256, "%s", SDKScanTagText(m_pDriver, "Scan Area"));
  else
    std::snprintf(buffer, 256, SDKScanTagText(m_pDriver, "Settings Area %d"), static_cast<int>(v));
  return buffer;
}

SDKChoiceBaseC* SDKTagWindowCountFrontC::GetChoice() {
  // These presets stand when there is no Window tag and give the range 1 to 1. With windows from
  // -3 to 4 the front count runs from 1 to 4.
  int32_t low = 0, high = 1;
  ChoiceExtremes(m_pDriver, "Window", low, high);
  return Range(1, high > 1 ? high : 1, 1, Restrictions());
}

SDKChoiceBaseC* SDKTagWindowCountBackC::GetChoice() {
  int32_t low = 0, high = 0;
  ChoiceExtremes(m_pDriver, "Window", low, high);
  // Back windows are the negative ones, so a lowest value of -3 means up to 3 of them; with no
  // negative value the range is 1 to 1.
  return Range(1, low < 0 ? -low : 1, 1, Restrictions());
}

SDKChoiceBaseC* SDKTagSubWindowCountC::GetChoice() {
  int32_t low = 0, high = 0;
  ChoiceExtremes(m_pDriver, "SubWindow", low, high);
  // Zero is allowed here, unlike in the window counts, since a window may have no sub-windows.
  return Range(0, high > 0 ? high : 0, 0, Restrictions());
}

const SDKIndexTagC* SDKTagSubWindowCountC::GetIndexTags(int32_t& count) {
  // Static because the caller receives a pointer into the table.
  static const SDKIndexTagC kIndex[] = {{SDK_TAG_WINDOW, "Window"}};
  count = 1;
  return kIndex;
}

// --- Scan source and mode ---------------------------------------------------------------
SDKChoiceBaseC* SDKTagScanTypeC::GetChoice() {
  const SDKCapabilityRecordC& caps = SDKScanTagCaps(m_pDriver);
  int32_t count = caps.m_lScanTypesCount;
  // At least one entry is offered even when the record counts none, and the upper limit keeps the
  // copy within SDK_CAP_SCAN_TYPES entries.
  if (count < 1) count = 1;
  if (count > SDK_CAP_SCAN_TYPES) count = SDK_CAP_SCAN_TYPES;
  return SDKScanTagList(count, caps.m_lScanTypes, 0, Restrictions());
}

const char* SDKTagScanTypeC::GetChoiceText(int32_t position, uint32_t mask) {
  if (mask != 0) return SDKTagLongC::GetChoiceText(position, mask);
  static const char* const kTexts[] = {"Automatic", "Transparency", "Flatbed",   "Feeder",
                                       "Duplex",    "Back then Front", "Back Only"};
  const int32_t v = SDKScanTagChoiceValue(this, position);
  // The value itself is the index, so 3 gives "Feeder" and 4 gives "Duplex"; the paper-source
  // choice of the scan loop uses the same numbers.
  return SDKScanTagText(m_pDriver, v >= 0 && v <= 6 ? kTexts[v] : "Bad ScanType Choice");
}

SDKChoiceBaseC* SDKTagTwainScanModeC::GetChoice() {
  static const int32_t kBoth[] = {0, 1};
  static const int32_t kPage[] = {1};
  // Batch mode needs feeder bit 0x4. Without it Page is the single choice and also the default, so
  // the default lies within the set.
  if (SDKStdTagHost(m_pDriver).GetFeederFlags() & 0x4) return new SDKChoiceListLongC(2, kBoth, 0, Restrictions());
  return new SDKChoiceListLongC(1, kPage, 1, Restrictions());
}

const char* SDKTagTwainScanModeC::GetChoiceText(int32_t position, uint32_t mask) {
  if (mask != 0) return SDKTagLongC::GetChoiceText(position, mask);
  const int32_t v = SDKScanTagChoiceValue(this, position);
  return SDKScanTagText(m_pDriver, v == 0 ? "Batch" : v == 1 ? "Page" : "Bad Value");
}

// --- Preview ------------------------------------------------------------------------------
const char* SDKTagPreviewSpeedC::GetChoiceText(int32_t position, uint32_t mask) {
  if (mask != 0) return SDKTagLongC::GetChoiceText(position, mask);
  // Anything but 0 counts as fast, which matches the test in FastPreviewClass.
  return SDKScanTagText(m_pDriver, SDKScanTagChoiceValue(this, position) == 0 ? "Normal" : "Fast");
}

namespace {
// The image class whose preview the tags describe, or -1 while the preview
// is not the fast one.
int32_t FastPreviewClass(SDKDriverBaseC* driver) {
  // A missing driver also gives -1, so callers may use the driver without a check once the class
  // is 0 or more. The upper limit keeps the class a valid index for the three image classes.
  if (!driver || SDKStdTagLong(driver, "PreviewSpeed", 0) == 0) return -1;
  const int32_t imageClass = driver->GetImageClass();
  return imageClass >= 0 && imageClass < 3 ? imageClass : -1;
}
}  // namespace

SDKChoiceBaseC* SDKTagPreviewModeC::GetChoice() {
  const int32_t imageClass = FastPreviewClass(m_pDriver);
  const int32_t mode = imageClass < 0 ? 0 : m_pDriver->m_lPreviewMode[imageClass];
  // The address of a local is enough here because SDKScanTagList copies the values.
  return SDKScanTagList(1, &mode, mode, Restrictions());
}

SDKChoiceBaseC* SDKTagPreviewResolutionC::GetChoice() {
  const int32_t imageClass = FastPreviewClass(m_pDriver);
  const SDKRatC r = imageClass < 0 ? SDKRatC::Raw(0, 1) : m_pDriver->m_ratPreviewResolution[imageClass];
  // On the heap because the list deletes its array; the guard below covers an exception from the
  // restrictions.
  auto* copy = new SDKRatC[1]{r};
  auto* list = new SDKChoiceListRatC(1, copy, r.num, r.den, nullptr);
  list->SetDeleteArray(true);
  std::unique_ptr<SDKChoiceListRatC> guard(list);
  list->ApplyRestrictions(Restrictions());
  return guard.release();
}

// --- Callbacks --------------------------------------------------------------------------------
void SDKTagYieldProcC::SetAddress(int32_t element, intptr_t value) {
  SDKTagAddressC::SetAddress(element, value);
  // The driver keeps its own copy of the pointer, whatever the element, so the last one set is the
  // one it holds.
  if (m_pDriver) m_pDriver->m_pYield = reinterpret_cast<SDKYieldProc>(value);
}

// --- Scan-ahead and limits ------------------------------------------------------------------
void SDKTagScanAheadC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  SDKDebugPrint(SDKDBG_SCAN_APP, "Setting TAG_SCANAHEAD to %d", static_cast<int>(value));
  // SetScanStop just raises a flag that the scan loop checks later, so pages may still arrive
  // after this returns. Setting a value other than 0 does not take the request back.
  if (value == 0 && m_pDriver) m_pDriver->SetScanStop();
}

int32_t SDKTagScanAheadPagesC::GetLong(int32_t) {
  // Read live from the scan queue, so a value stored in the tag plays no part.
  return m_pDriver ? m_pDriver->m_ScanQ.GetPagesScannedAhead() : 0;
}

SDKChoiceBaseC* SDKTagNopageTimeoutC::GetChoice() { return Range(100, 32000, 250, Restrictions()); }
