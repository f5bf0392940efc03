// Split documents: into how many images the scanner cuts a document, for
// which lengths (less than, greater than or between two lengths), the
// lengths' ranges and texts in the user's unit, and the layout of the
// length controls on the carrier-sleeve page while it is open.
#include <cstdint>
#include <vector>

#include "drvcore/driver.h"
#include "sdklib/choice.h"
#include "win32/ui/user.h"

#include "choicesets.h"

// The sleeve page's window, one for the module: set while the page lives.
HWND SDK_DRIVERC::s_hSleevePage = nullptr;

namespace {

// The lengths a document may be split at, in 1/1200 inch: from 2.5 inches,
// or the scanner's minimum when it is longer, to 400 inches, or the
// scanner's maximum when it is longer.
constexpr uint32_t kSplitShortest = 3000;
constexpr uint32_t kSplitLongest = 480000;

int32_t SplitLongest(const SDK_DRIVERC& d) {
  const uint32_t reported = d._capabilitydata[SDKCap::kSplitDocumentLengthMaxWord];
  return static_cast<int32_t>(reported >= kSplitLongest ? reported : kSplitLongest);
}

// A length of the split as text in the user's unit (pixels at 1200 dots per
// inch, inches, centimetres), into the calling thread's buffer of that tag.
const char* SplitLengthText(SDK_DRIVERC& d, int32_t length, char (&text)[128]) {
  SDKRatC inches(length, 1200);
  inches.Reduce();
  return d.FormatUnitsAt(text, sizeof text, inches, 1200);
}

// A typed length (a unit in the text also sets Units), in 1/1200 inch,
// through the tag's own public write; a text without a length reports
// -4501 and changes nothing.
void SetSplitLength(SDK_DRIVERC& d, SDKTagBaseC& tag, const char* text) {
  SDKRatC inches(0, 1);
  const int32_t length = d.ParseUnitsAt(text, &inches, 1200);
  tag.SetLong(0, length);
}

}  // namespace

// --- Choices ---------------------------------------------------------------------------------

// No split, then into two and into three images as the scanner can.
SDKChoiceBaseC* SDK_DRIVERC::SplitDocumentModeC::GetChoice() {
  std::vector<int32_t> values = {0};
  if (m_pOwner->HasCapability(SDKCap::kSplitDocumentCountTwo)) values.push_back(2);
  if (m_pOwner->HasCapability(SDKCap::kSplitDocumentCountThree)) values.push_back(3);
  return LongList(values, 0);
}

// While documents are split a length condition is chosen; "Off" only while
// they are not.
SDKChoiceBaseC* SDK_DRIVERC::SplitDocumentLengthModeC::GetChoice() {
  if (m_pOwner->m_SplitDocumentMode.GetValue() != 0) return LongList({1, 2, 3}, 1);
  return LongList({0, 1, 2, 3}, 0);
}

// The scanner's lengths are compared unsigned, as it reports them.
SDKChoiceBaseC* SDK_DRIVERC::SplitDocumentLengthMinC::GetChoice() {
  const uint32_t reported = m_pOwner->_capabilitydata[SDKCap::kSplitDocumentLengthMinWord];
  const int32_t shortest = static_cast<int32_t>(reported >= kSplitShortest ? reported : kSplitShortest);
  return new SDKChoiceRangeC(shortest, 1, SplitLongest(*m_pOwner), 1, 1, 1, shortest, 1, 1, nullptr);
}

// The upper length starts at the lower one, so it never ranges below it.
SDKChoiceBaseC* SDK_DRIVERC::SplitDocumentLengthMaxC::GetChoice() {
  const int32_t lower = m_pOwner->m_SplitDocumentLengthMin.GetValue();
  const int32_t shortest = lower >= static_cast<int32_t>(kSplitShortest) ? lower : static_cast<int32_t>(kSplitShortest);
  return new SDKChoiceRangeC(shortest, 1, SplitLongest(*m_pOwner), 1, 1, 1, shortest, 1, 1, nullptr);
}

// --- Length texts ----------------------------------------------------------------------------

// Decision: each length's 128-byte text is the calling thread's, like the
// driver's other length texts: valid until the same thread asks that tag
// again, never overwritten by another thread.
const char* SDK_DRIVERC::SplitDocumentLengthMinC::GetValueText(int32_t element, uint32_t) {
  thread_local char text[128];
  return SplitLengthText(*m_pOwner, GetLong(element), text);
}

const char* SDK_DRIVERC::SplitDocumentLengthMaxC::GetValueText(int32_t element, uint32_t) {
  thread_local char text[128];
  return SplitLengthText(*m_pOwner, GetLong(element), text);
}

void SDK_DRIVERC::SplitDocumentLengthMinC::SetValueText(const char* text, uint32_t) {
  SetSplitLength(*m_pOwner, *this, text);
}

void SDK_DRIVERC::SplitDocumentLengthMaxC::SetValueText(const char* text, uint32_t) {
  SetSplitLength(*m_pOwner, *this, text);
}

// --- Setters and the sleeve page -------------------------------------------------------------

// The length mode lays out the sleeve page's length controls while the page
// is open.
void SDK_DRIVERC::SplitDocumentLengthModeC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  if (m_pOwner->m_bSleevePageMark) m_pOwner->UpdateSleeveSplitControls(value);
}

SDK_DRIVERC::SplitDocumentLengthModeC& SDK_DRIVERC::SplitDocumentLengthModeC::operator=(int32_t value) {
  SetLongAllElements(value);
  return *this;
}

// While the sleeve page is open the length mode is set to what it reads
// under the new split mode (a split turns "Off" into "Less than"), which
// lays the page out again.
void SDK_DRIVERC::SplitDocumentModeC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  SDK_DRIVERC& d = *m_pOwner;
  if (d.m_bSleevePageMark) d.m_SplitDocumentLengthMode = d.m_SplitDocumentLengthMode.GetValue();
}

namespace {

// A control's rectangle in the page's client coordinates.
RECT SleeveItemRect(HWND page, HWND item) {
  RECT r{};
  GetWindowRect(item, &r);
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

}  // namespace

// The "and" between the two lengths (1298) shows for "Off" (greyed) and
// "Between"; the upper length (1119) stands right of it, or in the lower
// length's place (1118) for "Less than", the only length then shown.
void SDK_DRIVERC::UpdateSleeveSplitControls(int32_t mode) {
  HWND page = s_hSleevePage;
  if (!page || !IsWindow(page)) return;
  HWND label = GetDlgItem(page, 1298);
  HWND upper = GetDlgItem(page, 1119);
  HWND lower = GetDlgItem(page, 1118);
  if (mode < 0 || mode > 3) return;
  if (label) {
    ShowWindow(label, mode == 0 || mode == 3 ? SW_SHOW : SW_HIDE);
    EnableWindow(label, mode == 3);
  }
  if (!upper) return;
  POINT at{};
  if (mode == 1) {
    if (!lower) return;
    const RECT r = SleeveItemRect(page, lower);
    at = {r.left, r.top};
  } else {
    if (!label) return;
    const RECT r = SleeveItemRect(page, label);
    at = {r.right, r.top};
  }
  SetWindowPos(upper, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// win32/ui/user.h names GetMessage as a macro; the files compiled after this
// one in a batch call their own members of that name.
#undef GetMessage
