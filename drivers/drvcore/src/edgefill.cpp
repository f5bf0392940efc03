// The edge fill: its fill modes, the width of each side the scanner takes
// (1/1200 inch, limited by the scanner's ranges) and the widths the
// edge-fill page shows (inches, capped by the selected page), the frame
// mode in which the left side fills all four, and the arranging of the open
// edge-fill page when the fill or the frame changes.
#include <vector>

#include "choicesets.h"
#include "drvcore/driver.h"
#include "sdklib/windowscope.h"

// --- Fill modes ----------------------------------------------------------------------------------

// The first n of none, white, black, automatic and automatic including
// tears: none and white in the basic dialog; up to black for a cropping that
// is not automatic (2 or more), without deskewing, or with deskewing and
// merged images; all five for an automatic cropping with deskewing alone.
// The fill modes the scanner reports are not consulted.
SDKChoiceBaseC* SDK_DRIVERC::ImageEdgeFillC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  int32_t n = 5;
  if (d.IsDialogActive() && d.m_UseProperties.GetValue() == 0) {
    n = 2;
  } else if (d.m_Cropping.GetValue() >= 2) {
    n = 3;
  } else {
    const int32_t deskew = d.m_AutoDeskew.GetValue();
    if (deskew == 0 || d.m_ImageMerge.GetValue() != 0) n = 3;
  }
  std::vector<int32_t> modes;
  for (int32_t mode = 0; mode < n; ++mode) modes.push_back(mode);
  return LongList(modes, 0);
}

// A new fill mode re-arranges the open edge-fill page of a dialog, except
// while the defaults are set (SetDefaultOne sets both sides in turn).
void SDK_DRIVERC::ImageEdgeFillC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  if (m_bDefaulting || !m_pOwner->IsDialogActive()) return;
  if (HWND page = m_pOwner->FindPageWindow("ppg_edgefill")) m_pOwner->ArrangeEdgeFillControls(page, value);
}

// The front's and the back's fill take their defaults separately (Window 1,
// then -1); Window and the defaulting flag are put back however the
// defaulting ends.
void SDK_DRIVERC::ImageEdgeFillC::SetDefaultOne() {
  struct Defaulting {
    uint8_t& flag;
    explicit Defaulting(uint8_t& f) : flag(f) { flag = 1; }
    ~Defaulting() { flag = 0; }
  } defaulting(m_bDefaulting);
  SDKWindowScopeC window(&m_pOwner->m_Window, &m_pOwner->m_SubWindow, 1);
  SDKTagLongC::SetDefaultOne();
  m_pOwner->m_Window = -1;
  SDKTagLongC::SetDefaultOne();
}

// --- The sides ------------------------------------------------------------------------------------

namespace {

// A side's widths as the scanner's range reply left them in the capability
// record: minimum, maximum and step (the step's low 16 bits; the high half
// of the bottom's step word carries other capabilities). A side whose range
// the scanner did not answer has the fixed maximum and the step 12 that the
// session stored for it.
SDKChoiceBaseC* SideRange(SDK_DRIVERC& d, int minimumWord) {
  const int32_t minimum = static_cast<int32_t>(d._capabilitydata[minimumWord]);
  const int32_t maximum = static_cast<int32_t>(d._capabilitydata[minimumWord + 1]);
  const int32_t step = static_cast<int32_t>(d._capabilitydata[minimumWord + 2] & 0xFFFF);
  return new SDKChoiceRangeC(minimum, 1, maximum, 1, step, 1, 0, 1, 1, nullptr);
}

}  // namespace

SDKChoiceBaseC* SDK_DRIVERC::ImageEdgeFillLeftC::GetChoice() { return SideRange(*m_pOwner, 21); }
SDKChoiceBaseC* SDK_DRIVERC::ImageEdgeFillTopC::GetChoice() { return SideRange(*m_pOwner, 24); }
SDKChoiceBaseC* SDK_DRIVERC::ImageEdgeFillRightC::GetChoice() { return SideRange(*m_pOwner, 27); }
SDKChoiceBaseC* SDK_DRIVERC::ImageEdgeFillBottomC::GetChoice() { return SideRange(*m_pOwner, 30); }

// In frame mode the left side's width fills all four sides.
void SDK_DRIVERC::ImageEdgeFillLeftC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  SDK_DRIVERC& d = *m_pOwner;
  if (d.m_ImageEdgeFrame.GetValue() <= 0) return;
  d.m_ImageEdgeFillRight = value;
  d.m_ImageEdgeFillTop = value;
  d.m_ImageEdgeFillBottom = value;
}

// Switching the frame shows or hides the other sides: the open page of a
// dialog is arranged again for the fill mode it shows.
void SDK_DRIVERC::ImageEdgeFrameC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  if (!m_pOwner->IsDialogActive()) return;
  if (HWND page = m_pOwner->FindPageWindow("ppg_edgefill"))
    m_pOwner->ArrangeEdgeFillControls(page, m_pOwner->m_ImageEdgeFill.GetValue());
}

// --- The sides the page shows ------------------------------------------------------------------

namespace {

// A width in inches no wider (left, right) or longer (top, bottom) than the
// selected page as the scan orientation turns it; never raised.
SDKRatC CappedByPage(SDK_DRIVERC& d, SDKRatC inches, bool across) {
  SDKRatC width(0, 1), length(0, 1);
  d.m_PageSize.GetDimensions(&width, &length, false);
  const SDKRatC limit = across ? width : length;
  return inches > limit ? limit : inches;
}

}  // namespace

SDKRatC SDK_DRIVERC::UIImageEdgeFillLeftC::GetRational(int32_t element) {
  return CappedByPage(*m_pOwner, SDKTagRatC::GetRational(element), true);
}
SDKRatC SDK_DRIVERC::UIImageEdgeFillRightC::GetRational(int32_t element) {
  return CappedByPage(*m_pOwner, SDKTagRatC::GetRational(element), true);
}
SDKRatC SDK_DRIVERC::UIImageEdgeFillTopC::GetRational(int32_t element) {
  return CappedByPage(*m_pOwner, SDKTagRatC::GetRational(element), false);
}
SDKRatC SDK_DRIVERC::UIImageEdgeFillBottomC::GetRational(int32_t element) {
  return CappedByPage(*m_pOwner, SDKTagRatC::GetRational(element), false);
}

// In a dialog with the frame on, the left side typed on the page fills the
// other three.
void SDK_DRIVERC::UIImageEdgeFillLeftC::SetRational(int32_t element, int32_t num, int32_t den) {
  SDKTagRatC::SetRational(element, num, den);
  SDK_DRIVERC& d = *m_pOwner;
  if (!d.IsDialogActive() || d.m_ImageEdgeFrame.GetValue() <= 0) return;
  d.m_UIImageEdgeFillRight.SetRationalAllElements(num, den);
  d.m_UIImageEdgeFillTop.SetRationalAllElements(num, den);
  d.m_UIImageEdgeFillBottom.SetRationalAllElements(num, den);
}
