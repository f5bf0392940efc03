// The scan-area values: the page sizes offered, the window in pixels as an
// application reads it, the image length under automatic rotation, what
// choosing a page size or a window brings along, and the snap-to-size mask
// with its size page.
#include <cstring>

#include "drvcore/driver.h"
#include "sdklib/capabilities.h"
#include "sdklib/choice.h"
#include "sdklib/driverbase.h"
#include "win32/ui/dialog.h"
#include "win32/ui/user.h"

namespace {

constexpr const char* kScannerMaximum = "Scanner's Maximum";

// The window's extent along an axis (1: the width from ImageWidthInch,
// XPositionInch and XResolution; 0: the length from ImageLengthInch,
// YPositionInch and YResolution), each read through its tag's rules, in
// pixels aligned to the driver's steps. The far edge may pass the scanner's
// maximum by the overscan allowance on both sides (XOverScanPixel's whole
// 1/1200 inches, twice, at the axis' resolution); past that the extent is
// cut back to the maximum itself.
int32_t ImagePixels(SDK_DRIVERC& d, int32_t axis) {
  const SDKRatC extent = axis ? d.m_ImageWidthInch.GetValue() : d.m_ImageLengthInch.GetValue();
  const SDKRatC position = axis ? d.m_XPositionInch.GetValue() : d.m_YPositionInch.GetValue();
  const SDKRatC resolution = axis ? d.m_XResolution.GetValue() : d.m_YResolution.GetValue();
  const int32_t offset = (position * resolution).AsLong();
  const int32_t size = (extent * resolution).AsLong();
  int32_t minimum = 0, maximum = 0, sizeStep = 1, offsetStep = 1;
  d.GetImageGeometry(axis, &minimum, &maximum, &sizeStep, &offsetStep);
  const int64_t overscan = d.m_XOverScanPixel.GetValue().AsLong();
  const int64_t limit = maximum + static_cast<int64_t>(resolution.AsLong()) * 2 * overscan / 1200;
  return SDKWindowPixelsWithin(offset, size, minimum, maximum, sizeStep, offsetStep, limit);
}

// Whether the items hold an entry of that text.
bool Lists(const SDKAsciiChoiceItemC* items, int32_t count, const char* text) {
  for (int32_t i = 0; i < count; ++i)
    if (items[i].GetText() && text && std::strcmp(items[i].GetText(), text) == 0) return true;
  return false;
}

}  // namespace

// --- Page sizes ---------------------------------------------------------------------------

// Automatic cropping scans the whole paper path: the one size offered is
// "Scanner's Maximum" as wide as the master table's entry of that name and
// as long as LongestDocument. Decision: each set is built from the values
// of the moment, so that it follows a changed LongestDocument or maximum
// width, and every driver object offers its own scanner's.
// Otherwise the sizes the scanner takes (PageSizeList), whose default is
// the driver's default size; a default the list does not offer (a scanner
// narrower than the default paper) would be read as a size of no extent,
// so the list's default is then its last entry, "Scanner's Maximum", which
// it always offers. Without a list (before the start) every size of the
// master table is offered, with the tag's restrictions.
SDKChoiceBaseC* SDK_DRIVERC::PageSizeC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  const SDKRatC longest = d.m_LongestDocument.GetValue();
  const int32_t cropping = d.m_Cropping.GetValue();
  if (cropping == 0 || cropping == 1) {
    if (!d.m_pPageSizes) d.BuildPageSizeList();
    int32_t width = 0;
    for (int32_t i = 0; i < d.m_lPageSizeCount; ++i)
      if (const char* text = d.m_pPageSizes[i].GetText(); text && std::strcmp(text, kScannerMaximum) == 0)
        width = d.m_pPageSizes[i].GetValue();
    const SDKAsciiChoiceItemC maximum(kScannerMaximum, width, SDKPackSize(longest));
    return SDKNewAsciiList(1, &maximum, maximum, nullptr);
  }
  const SDKAsciiChoiceItemC* items = d.m_PageSizes.GetItems();
  if (!items) return SDKTagPageSizeC::GetChoice();
  const int32_t count = d.m_PageSizes.GetCount();
  const SDKAsciiChoiceItemC& fallback = count > 0 ? items[count - 1] : d.m_PageSizeDefault;
  const SDKAsciiChoiceItemC& preferred =
      Lists(items, count, d.m_PageSizeDefault.GetText()) ? d.m_PageSizeDefault : fallback;
  return SDKNewSharedAsciiList(d.m_PageSizes.Shared(), count, preferred, nullptr);
}

// A chosen page sets the window in inches (the kit's set); with an overscan
// allowance the pixel window then takes the largest extents it may have.
void SDK_DRIVERC::PageSizeC::SetAscii(const char* text) {
  SDKTagPageSizeC::SetAscii(text);
  m_pOwner->ApplyOverscanImageSize();
}

void SDK_DRIVERC::FilterPageSizes(SDKRatC maxLength) {
  if (!m_pPageSizes) BuildPageSizeList();
  // Filtering runs over the master table as it is now (a change of scanner
  // rebuilds it), from a fresh copy of all its entries.
  m_PageSizes.Init(this, m_lPageSizeCount, m_pPageSizes.get());
  if (m_PageSizes.GetMaxWidth().num <= 0 || maxLength.num <= 0) return;
  m_PageSizes.Filter(m_pPageSizes.get(), maxLength, IsPassportSizeAllowed);
}

// --- The window in pixels ---------------------------------------------------------------

// Computed on every read; the element does not matter.
int32_t SDK_DRIVERC::ImageWidthC::GetLong(int32_t) { return ImagePixels(*m_pOwner, 1); }
int32_t SDK_DRIVERC::ImageLengthC::GetLong(int32_t) { return ImagePixels(*m_pOwner, 0); }

// While automatic rotation is on, the page may come out turned: its length
// reads as the longest the window may have.
SDKRatC SDK_DRIVERC::ImageLengthInchC::GetRational(int32_t element) {
  if (m_pOwner->m_AutoRotation.GetValue() == 0) return SDKTagImageLengthInchC::GetRational(element);
  ChoiceSetOwner choice(SDKTagImageLengthInchC::GetChoice());
  return choice->GetRational(SDK_POS_LAST);
}

// --- Window --------------------------------------------------------------------------------

// The kit's set (the value, SubWindow back to 0); the side of the values
// indexed by SideIndex follows: the back for a back window, else the front.
void SDK_DRIVERC::WindowC::SetLong(int32_t element, int32_t value) {
  SDKTagWindowC::SetLong(element, value);
  m_pOwner->m_SideIndex = value < 0 ? 1 : 0;
}

// --- Snap to size -----------------------------------------------------------------------------

// No size chosen reads, while the size page is open, as the sizes a user of
// this language starts with (remembered from the first time they are
// needed, never stored in the tag).
int32_t SDK_DRIVERC::SnapToSizeC::GetLong(int32_t element) {
  const int32_t value = SDKTagLongC::GetLong(element);
  if (value != 0 || !m_pOwner->m_bSizePageOpen) return value;
  if (m_dwDefaultMask == 0) m_dwDefaultMask = m_pOwner->m_SnapSizes.GetDefaultMask();
  return static_cast<int32_t>(m_dwDefaultMask);
}

// Any mask of the 23 sizes; while the size page is open at least one size,
// and the sizes of the user's language by default.
SDKChoiceBaseC* SDK_DRIVERC::SnapToSizeC::GetChoice() {
  constexpr int32_t kAllSizes = 0x7fffff;
  if (!m_pOwner->m_bSizePageOpen) return new SDKChoiceRangeC(0, 1, kAllSizes, 1, 1, 1, 0, 1, 1, Restrictions());
  if (m_dwDefaultMask == 0) m_dwDefaultMask = m_pOwner->m_SnapSizes.GetDefaultMask();
  return new SDKChoiceRangeC(1, 1, kAllSizes, 1, 1, 1, static_cast<int32_t>(m_dwDefaultMask), 1, 1, Restrictions());
}

void SDK_DRIVERC::SnapToSizeC::SetDefaultOne() {
  if (m_dwDefaultMask == 0) m_dwDefaultMask = m_pOwner->m_SnapSizes.GetDefaultMask();
  SDKTagLongC::SetDefaultOne();
}

// A position names the snap-size list's item there (its name localised);
// past the list it reads "<invalid value>", as it is. An element's value
// text is the text of the position of the same number.
const char* SDK_DRIVERC::SnapToSizeC::GetChoiceText(int32_t position, uint32_t) {
  const std::shared_ptr<SnapSizeItem> item = m_pOwner->m_SnapSizes.GetItem(position);
  if (!item) return "<invalid value>";
  return SDKLocalisedText(item->GetName(), m_pOwner);
}

const char* SDK_DRIVERC::SnapToSizeC::GetValueText(int32_t element, uint32_t mask) {
  return GetChoiceText(element, mask);
}

void SDK_DRIVERC::SnapToSizeEnabledC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  if (m_pOwner->m_bSizePageOpen) m_pOwner->ArrangeSnapToSizeList(nullptr, value != 0);
}

// The group ends one dialog base unit height below the control that closes
// the page's layout: the size list while snap-to-size is on, the check box
// alone while it is off.
void SDK_DRIVERC::ArrangeSnapToSizeList(HWND page, bool enabled) {
  if (!page) page = FindPageWindow("ppg_size");
  if (!page || !IsWindow(page)) return;
  HWND group = GetDlgItem(page, 1618);
  HWND last = GetDlgItem(page, enabled ? 1115 : 1614);
  if (!group || !last) return;
  RECT g{}, l{};
  GetWindowRect(group, &g);
  GetWindowRect(last, &l);
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&g), 2);
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&l), 2);
  const int bottom = l.bottom + HIWORD(GetDialogBaseUnits());
  SetWindowPos(group, nullptr, 0, 0, g.right - g.left, bottom - g.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
