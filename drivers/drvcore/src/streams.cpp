// The image streams: which of the two images of each side the scanner
// delivers (FrontStreamPrimary to BackStreamSecondary) and the stream whose
// settings the property pages show (StreamList). In a driver dialog the
// stream switches set the window count of their side and the scan type, and
// StreamList selects the window of the stream it names.
#include <cstdint>
#include <memory>
#include <string>

#include "choicesets.h"
#include "drvcore/driver.h"
#include "sdklib/capabilities.h"
#include "sdklib/choice.h"
#include "sdklib/stdtags.h"
#include "sdklib/tagvalues.h"

// No back image on the flatbed: the scan type or the paper source last
// chosen is the flatbed (the paper source's current value is not asked,
// since its own checked read may still answer the choice it had).
SDKChoiceBaseC* SDK_DRIVERC::BackStreamPrimaryC::GetChoice() {
  SDK_DRIVERC& d = *m_pOwner;
  if (d.m_ScanType.GetValue() == 2 || d.m_UIPaperSource.m_iLastValue == 2) return LongList({0}, 0);
  return LongList({0, 1}, 0);
}

// The four images by their Window values (1 and 2 the front's, -1 and -2
// the back's), each carrying the name of its stream tag. The texts stay in
// English: the choice texts localise them when shown. Built once; every set
// handed out refers to the same items.
SDKChoiceBaseC* SDK_DRIVERC::StreamListC::GetChoice() {
  static const SDKAsciiChoiceItemC items[] = {
      {"Front Image #1", 1, reinterpret_cast<intptr_t>("FrontStreamPrimary")},
      {"Front Image #2", 2, reinterpret_cast<intptr_t>("FrontStreamSecondary")},
      {"Back Image #1", -1, reinterpret_cast<intptr_t>("BackStreamPrimary")},
      {"Back Image #2", -2, reinterpret_cast<intptr_t>("BackStreamSecondary")},
  };
  return SDKNewAsciiList(4, items, items[0], nullptr);
}

// --- The stream write ---------------------------------------------------------------------

namespace {

// The couplings of a stream switch just stored with value, while a driver
// dialog runs: its side's window count becomes the partner's value plus
// this one (a side keeps at least one window), then the scan type follows
// the streams. Outside a dialog a tag message stores the switch alone, and
// so do the dialog's own translations from ScanType (m_bStreamsFromScanType).
template <class Count>
void CountStreamWindows(SDK_DRIVERC& d, SDKTagLongC& partner, int32_t value, Count& count) {
  if (!d.IsDialogActive() || d.m_bStreamsFromScanType) return;
  const int32_t windows = partner.GetValue() + value;
  count = windows > 0 ? windows : 1;
  d.UpdateScanTypeFromStreams();
}

}  // namespace

void SDK_DRIVERC::FrontStreamPrimaryC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  CountStreamWindows(*m_pOwner, m_pOwner->m_FrontStreamSecondary, value, m_pOwner->m_WindowCountFront);
}

// The other three keep the last value set before they store it: CameraMode's
// rule reads it (IsOn, src/rules.cpp), whatever path later restores the
// stored value.
void SDK_DRIVERC::FrontStreamSecondaryC::SetLong(int32_t element, int32_t value) {
  m_iLastValue = value;
  SDKTagLongC::SetLong(element, value);
  CountStreamWindows(*m_pOwner, m_pOwner->m_FrontStreamPrimary, value, m_pOwner->m_WindowCountFront);
}

void SDK_DRIVERC::BackStreamPrimaryC::SetLong(int32_t element, int32_t value) {
  m_iLastValue = value;
  SDKTagLongC::SetLong(element, value);
  CountStreamWindows(*m_pOwner, m_pOwner->m_BackStreamSecondary, value, m_pOwner->m_WindowCountBack);
}

void SDK_DRIVERC::BackStreamSecondaryC::SetLong(int32_t element, int32_t value) {
  m_iLastValue = value;
  SDKTagLongC::SetLong(element, value);
  CountStreamWindows(*m_pOwner, m_pOwner->m_BackStreamPrimary, value, m_pOwner->m_WindowCountBack);
}

// ScanType from the streams: 3 front (simplex), 4 both sides, 6 back, 2 the
// flatbed, 0 automatic. Without a flatbed, or with the feeder chosen
// (UIPaperSource 1), a front stream gives 3 and a back stream then 4 after
// 3, else 6; with the flatbed chosen (2) the flatbed, whatever the streams;
// with a flatbed and the automatic source a front stream gives 0 and a back
// stream then 4 after 0, else 6.
// Decision: the test after the front step sees the scan type as it was
// when no front stream is on, so a back-only selection gives both sides when
// the scan type already was 3 (feeder) or 0 (automatic): the front side
// keeps its window (WindowCountFront never drops below 1), and scanning it
// is what the dialog shows. With no stream on, the scan type is written back
// unchanged; it cannot happen through the reads here, as FrontStreamPrimary
// offers 1 alone while both back streams are off.
void SDK_DRIVERC::UpdateScanTypeFromStreams() {
  if (!IsDialogActive()) return;
  int32_t scanType = m_ScanType.GetValue();
  const int32_t paper = m_UIPaperSource.GetValue();
  const bool front = m_FrontStreamPrimary.GetValue() != 0 || m_FrontStreamSecondary.GetValue() != 0;
  const bool back = m_BackStreamPrimary.GetValue() != 0 || m_BackStreamSecondary.GetValue() != 0;
  if (!HasCapability(SDKCap::kPaperSourceFlatbed) || paper == 1) {
    if (front) scanType = 3;
    if (back) scanType = scanType == 3 ? 4 : 6;
  } else if (paper == 2) {
    scanType = 2;
  } else {
    if (front) scanType = 0;
    if (back) scanType = scanType == 0 ? 4 : 6;
  }
  m_ScanType = scanType;
}

// --- The stream selection ---------------------------------------------------------------

// Stored in every case; in a dialog a text naming one of the four images,
// in English or in the user's language (both sides are localised and
// compared byte for byte), selects that image's window, and the
// colour-background page, when open, is laid out again for it. A text that
// names no image changes nothing but the stored text.
void SDK_DRIVERC::StreamListC::SetAscii(const char* text) {
  SDKTagAsciiC::SetAscii(text);
  SDK_DRIVERC& d = *m_pOwner;
  if (!d.IsDialogActive() || !text) return;
  const std::string given = SDKLocalisedText(text, &d);
  std::unique_ptr<SDKChoiceBaseC> set(GetChoice());
  if (!set) return;
  for (int32_t i = 0; i < set->GetCount(); ++i) {
    const char* english = set->GetAscii(i);
    if (!english || given != SDKLocalisedText(english, &d)) continue;
    intptr_t second = 0;
    d.m_Window = set->FindAscii(english, &second);
    if (d.IsDialogActive()) {
      d.ArrangeBackgroundAdjustControls();
      d.ArrangeForegroundBoldnessControls();
    }
    return;
  }
}
