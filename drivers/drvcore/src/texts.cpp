// The display texts of drvcore's tags: the choice texts of the catalogue's
// text maps and of the tags that format, forward or fix theirs; lengths in
// the user's unit (pixels, inches, centimetres) and their parsing; the value
// texts and parsers of the tags that show a length or another tag's text;
// the label of the edge-fill page.
//
// Texts are localised by their English text into the kit's rotating text
// buffers. The fixed buffers of some texts (64 bytes for DFMaxLenInch, 32
// for each edge-fill tag and each SortingSizeLength<n>UI) are the calling
// thread's, like the rotating ones: a text stays valid until the next call
// on the same tag on the same thread, and another thread never overwrites
// it. A text that does not fit its buffer is refused by the formatter and
// shows as the empty text.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "choicesets.h"
#include "drvcore/driver.h"
#include "qorb/vyx.h"
#include "sdklib/choice.h"
#include "sdklib/stdtags.h"
#include "sdkxml/cch.h"
#include "win32/ui/user.h"

namespace {

// The value at a position of the tag's current choice set, asked through
// its gate; the set is released before the caller goes on.
int32_t ChoiceValue(SDKTagBaseC& tag, int32_t position) {
  ChoiceSetOwner set(tag.GetChoice());
  if (!set) throw VYX_ERR_PARAM;
  return set->GetLong(position);
}

// A number of pixels: the length truncated toward zero, held within the
// range of a long.
int32_t WholePixels(double pixels) {
  const double whole = std::trunc(pixels);
  if (!(whole > INT32_MIN)) return INT32_MIN;
  if (whole >= INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(whole);
}

}  // namespace

// (Declared in choicesets.h.)
char* WriteLength(char* buffer, int32_t capacity, int32_t units, int32_t pixels, double inches, double centimetres,
                  SDKDriverBaseC* driver) {
  char format[64];
  int32_t written;
  switch (units) {
    case 0:
      written = cch::sprintf(buffer, capacity, SDKLocalisedFormat("%ld pix", format, driver), pixels);
      break;
    case 1:
      written = cch::sprintf(buffer, capacity, SDKLocalisedFormat("%.2f in", format, driver), inches);
      break;
    case 2:
      written = cch::sprintf(buffer, capacity, SDKLocalisedFormat("%g cm", format, driver), centimetres);
      break;
    default:
      throw VYX_ERR_PARAM;
  }
  if (written < 0 && buffer && capacity > 0) buffer[0] = '\0';
  return buffer;
}

// --- Choice texts ------------------------------------------------------------------------

const char* ChoiceTextMapC::Text(int32_t value, SDKDriverBaseC* driver) const {
  for (int32_t i = 0; i < count; ++i)
    if (entries[i].value == value)
      return entries[i].text && !entries[i].raw ? SDKLocalisedText(entries[i].text, driver) : entries[i].text;
  if (!other) return nullptr;
  return localiseOther ? SDKLocalisedText(other, driver) : other;
}

const char* ChoiceTextMapC::ChoiceText(SDKTagBaseC& tag, int32_t position) const {
  return Text(ChoiceValue(tag, position), tag.GetDriver());
}

// The name the scanner gives the dropout colour at the current bit depth,
// localised; the localised "None" when it lists none.
const char* SDK_DRIVERC::ColorDropoutC::GetChoiceText(int32_t position, uint32_t) {
  const int32_t id = ChoiceValue(*this, position);
  const char* name = m_pOwner->FindColorDropoutText(id, m_pOwner->m_BitsPerSample.GetValue());
  return SDKLocalisedText(name ? name : "None", m_pDriver);
}

// The turn in degrees: 1 is 0 degrees, each further value a quarter turn.
const char* SDK_DRIVERC::UIRotationC::GetChoiceText(int32_t position, uint32_t) {
  const int64_t degrees = (static_cast<int64_t>(ChoiceValue(*this, position)) - 1) * 90;
  char text[32];
  if (cch::sprintf(text, sizeof text, "%d Degrees", static_cast<int32_t>(degrees)) < 0) text[0] = '\0';
  return SDKLocalisedText(text, m_pDriver);
}

namespace {

// A size rule's length, held in 1/1200 inch, in inches with two decimals
// (the format localised); the text itself is not localised.
const char* RuleLengthText(SDKTagBaseC& tag, int32_t position, char (&text)[32]) {
  char format[32];
  SDKLocalisedFormat("%.2f", format, tag.GetDriver());
  if (cch::sprintf(text, sizeof text, format, ChoiceValue(tag, position) / 1200.0) < 0) text[0] = '\0';
  return text;
}

}  // namespace

const char* SDK_DRIVERC::SortingSizeLength1UIC::GetChoiceText(int32_t position, uint32_t) {
  thread_local char text[32];
  return RuleLengthText(*this, position, text);
}

const char* SDK_DRIVERC::SortingSizeLength2UIC::GetChoiceText(int32_t position, uint32_t) {
  thread_local char text[32];
  return RuleLengthText(*this, position, text);
}

// The rule destinations show SortingDestination's texts.
const char* SDK_DRIVERC::SortingMultifeedDestinationC::GetChoiceText(int32_t position, uint32_t mask) {
  return m_pOwner->m_SortingDestination.GetChoiceText(position, mask);
}
const char* SDK_DRIVERC::SortingPatchDestinationUIC::GetChoiceText(int32_t position, uint32_t mask) {
  return m_pOwner->m_SortingDestination.GetChoiceText(position, mask);
}
const char* SDK_DRIVERC::SortingPatchSheetsDestinationUIC::GetChoiceText(int32_t position, uint32_t mask) {
  return m_pOwner->m_SortingDestination.GetChoiceText(position, mask);
}
const char* SDK_DRIVERC::SortingSizeDestinationUIC::GetChoiceText(int32_t position, uint32_t mask) {
  return m_pOwner->m_SortingDestination.GetChoiceText(position, mask);
}

// The word between the split document's two lengths, whatever is asked.
const char* SDK_DRIVERC::SplitDocumentAndLabelC::GetChoiceText(int32_t, uint32_t) {
  return SDKLocalisedText("and", m_pDriver);
}

// --- Lengths in the user's unit ------------------------------------------------------------
//
// The kit's SDKFormatLength writes inches as fractions ("1 1/2\"") and knows
// no pixels; the driver shows lengths with its three localised formats.

char* SDK_DRIVERC::FormatUnits(char* buffer, int32_t capacity, SDKRatC inches) {
  return FormatUnitsAt(buffer, capacity, inches, m_XResolution.GetValue().AsLong());
}

char* SDK_DRIVERC::FormatUnitsAt(char* buffer, int32_t capacity, SDKRatC inches, int32_t resolution) {
  const double value = inches.AsDouble();
  return WriteLength(buffer, capacity, m_Units.GetValue(), WholePixels(value * resolution), value, value * 2.54,
                     this);
}

int32_t SDK_DRIVERC::ParseUnits(const char* text, SDKRatC* inches) {
  return ParseUnitsAt(text, inches, m_XResolution.GetValue().AsLong());
}

int32_t SDK_DRIVERC::ParseUnitsAt(const char* text, SDKRatC* inches, int32_t resolution) {
  ParseLengthText(inches, text);
  const SDKRatC dots(resolution, 1);
  switch (m_Units.GetValue()) {
    case 0:
      *inches = SDKRatC::Divide(*inches, dots);
      break;
    case 2:
      *inches = SDKRatC::Divide(*inches, SDKRatC(127, 50));
      break;
    default:
      inches->Reduce();
      break;
  }
  return (*inches * dots).AsLong();
}

char* SDK_DRIVERC::FormatOffsetText(char* buffer, int32_t capacity, int32_t pixels) {
  char format[64];
  const double dots = pixels;
  int32_t written;
  switch (m_Units.GetValue()) {
    case 0:
      written = cch::sprintf(buffer, capacity, SDKLocalisedFormat("%g pix", format, this), dots);
      break;
    case 1:
      written = cch::sprintf(buffer, capacity, SDKLocalisedFormat("%0.3g in", format, this), dots / 1200.0);
      break;
    case 2:
      written = cch::sprintf(buffer, capacity, SDKLocalisedFormat("%0.3g cm", format, this), dots / 1200.0 * 2.54);
      break;
    default:
      return buffer;
  }
  if (written < 0 && buffer && capacity > 0) buffer[0] = '\0';
  return buffer;
}

// Centimetres reach the inch value by way of the centimetre value of the
// pixels held, in rational arithmetic.
bool SDK_DRIVERC::ParseOffsetText(const char* text, SDKTagLongC& pixels, SDKRatC* inches) {
  SDKRatC length;
  ParseLengthText(&length, text);
  const SDKRatC dots(1200, 1), inchInCm(254, 100);
  const int32_t units = m_Units.GetValue();
  switch (units) {
    case 0:
      pixels.SetLongAllElements(length.AsLong());
      break;
    case 1:
      pixels.SetLongAllElements((length * dots).AsLong());
      break;
    case 2:
      pixels.SetLongAllElements((SDKRatC::Divide(length, inchInCm) * dots).AsLong());
      break;
    default:
      return false;
  }
  const int32_t held = pixels.GetValue();
  *inches = units == 2 ? SDKRatC::Divide(SDKRatC::Divide(SDKRatC(held, 1) * inchInCm, dots), inchInCm)
                       : SDKRatC(held, 1200);
  return true;
}

// --- Value texts and their parsing -----------------------------------------------------------

// The multifeed length limit (DFMaxLenMM, millimetres) in the user's unit;
// pixels at the Y resolution, rounded.
const char* SDK_DRIVERC::DFMaxLenInchC::GetValueText(int32_t, uint32_t) {
  thread_local char text[64];
  SDK_DRIVERC& d = *m_pOwner;
  const double mm = d.m_DFMaxLenMM.GetRational(0).AsDouble();
  const int32_t dpi = d.m_YResolution.GetValue().AsLong();
  return WriteLength(text, sizeof text, d.m_Units.GetValue(), WholePixels(mm * dpi / 25.4 + 0.5), mm / 25.4, mm / 10,
                     m_pDriver);
}

// A typed length into DFMaxLenMM (every element); a text that holds no
// length reports -4501 and changes nothing.
void SDK_DRIVERC::DFMaxLenInchC::SetValueTextAt(int32_t, const char* text, uint32_t) {
  SDK_DRIVERC& d = *m_pOwner;
  SDKRatC value;
  d.ParseLengthText(&value, text);
  const SDKRatC mmPerInch(127, 5);
  SDKRatC mm;
  switch (d.m_Units.GetValue()) {
    case 0:
      mm = SDKRatC::Divide(value, d.m_YResolution.GetValue()) * mmPerInch;
      break;
    case 1:
      mm = value * mmPerInch;
      break;
    case 2:
      mm = value * SDKRatC(10, 1);
      break;
    default:
      return;
  }
  d.m_DFMaxLenMM = mm;
}

// The stored text as it is.
const char* SDK_DRIVERC::ImageAddressExampleC::GetValueText(int32_t, uint32_t) { return GetAscii(); }
const char* SDK_DRIVERC::ImprinterExampleC::GetValueText(int32_t, uint32_t) { return GetAscii(); }
const char* SDK_DRIVERC::UIAFormatC::GetValueText(int32_t, uint32_t) { return GetAscii(); }

// The learned content as a percentage, the whole text localised.
const char* SDK_DRIVERC::UIBlankLearnContentC::GetValueText(int32_t, uint32_t) {
  char text[32];
  if (cch::sprintf(text, sizeof text, "%d %%", ChoiceValue(*this, 0)) < 0) text[0] = '\0';
  return SDKLocalisedText(text, m_pDriver);
}

const char* SDK_DRIVERC::UIDitherC::GetValueText(int32_t element, uint32_t mask) {
  return m_pOwner->m_Dither.GetValueText(element, mask);
}

namespace {

// An edge-fill width or a bar-code zone length in the user's unit,
// formatted into the tag's buffer, the whole text localised.
const char* EdgeFillText(SDK_DRIVERC& d, SDKRatC inches, char (&text)[32]) {
  return SDKLocalisedText(d.FormatUnits(text, sizeof text, inches), &d);
}

// A typed edge-fill width or bar-code zone length at the X resolution,
// written through the tag's virtual SetRational. A text that holds no
// length, or a length the write refuses, changes nothing and reports
// nothing (a unit word in it still sets Units).
void SetEdgeFill(SDK_DRIVERC& d, SDKTagBaseC& tag, int32_t element, const char* text) {
  try {
    SDKRatC inches(0, 1);
    d.ParseUnits(text, &inches);
    tag.SetRational(element, inches.num, inches.den);
  } catch (int32_t) {
  }
}

// The width the edge-fill tag's any-value choice set answers (its value,
// or its disabled value while it does not apply).
SDKRatC EdgeFillChoice(SDKTagBaseC& tag) {
  ChoiceSetOwner set(tag.GetChoice());
  if (!set) throw VYX_ERR_PARAM;
  return set->GetRational(0);
}

}  // namespace

const char* SDK_DRIVERC::UIImageEdgeFillLeftC::GetValueText(int32_t, uint32_t) {
  thread_local char text[32];
  return EdgeFillText(*m_pOwner, GetRational(0), text);
}
const char* SDK_DRIVERC::UIImageEdgeFillRightC::GetValueText(int32_t, uint32_t) {
  thread_local char text[32];
  return EdgeFillText(*m_pOwner, EdgeFillChoice(*this), text);
}
const char* SDK_DRIVERC::UIImageEdgeFillTopC::GetValueText(int32_t, uint32_t) {
  thread_local char text[32];
  return EdgeFillText(*m_pOwner, EdgeFillChoice(*this), text);
}
const char* SDK_DRIVERC::UIImageEdgeFillBottomC::GetValueText(int32_t, uint32_t) {
  thread_local char text[32];
  return EdgeFillText(*m_pOwner, EdgeFillChoice(*this), text);
}

void SDK_DRIVERC::UIImageEdgeFillLeftC::SetValueTextAt(int32_t element, const char* text, uint32_t) {
  SetEdgeFill(*m_pOwner, *this, element, text);
}
void SDK_DRIVERC::UIImageEdgeFillRightC::SetValueTextAt(int32_t element, const char* text, uint32_t) {
  SetEdgeFill(*m_pOwner, *this, element, text);
}
void SDK_DRIVERC::UIImageEdgeFillTopC::SetValueTextAt(int32_t element, const char* text, uint32_t) {
  SetEdgeFill(*m_pOwner, *this, element, text);
}
void SDK_DRIVERC::UIImageEdgeFillBottomC::SetValueTextAt(int32_t element, const char* text, uint32_t) {
  SetEdgeFill(*m_pOwner, *this, element, text);
}

// The bar-code search zone's position and size, each in a 32-byte buffer
// of the calling thread (valid until that thread's next call for the same
// tag), and typed back.
const char* SDK_DRIVERC::BCXPositionInchC::GetValueText(int32_t element, uint32_t) {
  thread_local char text[32];
  return EdgeFillText(*m_pOwner, GetRational(element), text);
}
const char* SDK_DRIVERC::BCYPositionInchC::GetValueText(int32_t element, uint32_t) {
  thread_local char text[32];
  return EdgeFillText(*m_pOwner, GetRational(element), text);
}
const char* SDK_DRIVERC::BCWidthInchC::GetValueText(int32_t element, uint32_t) {
  thread_local char text[32];
  return EdgeFillText(*m_pOwner, GetRational(element), text);
}
const char* SDK_DRIVERC::BCLengthInchC::GetValueText(int32_t element, uint32_t) {
  thread_local char text[32];
  return EdgeFillText(*m_pOwner, GetRational(element), text);
}

void SDK_DRIVERC::BCXPositionInchC::SetValueTextAt(int32_t element, const char* text, uint32_t) {
  SetEdgeFill(*m_pOwner, *this, element, text);
}
void SDK_DRIVERC::BCYPositionInchC::SetValueTextAt(int32_t element, const char* text, uint32_t) {
  SetEdgeFill(*m_pOwner, *this, element, text);
}
void SDK_DRIVERC::BCWidthInchC::SetValueTextAt(int32_t element, const char* text, uint32_t) {
  SetEdgeFill(*m_pOwner, *this, element, text);
}
void SDK_DRIVERC::BCLengthInchC::SetValueTextAt(int32_t element, const char* text, uint32_t) {
  SetEdgeFill(*m_pOwner, *this, element, text);
}

// The edge-fill page's label beside the left width reads "Frame &Size:"
// while the frame (one width for every edge) is on, else "&Left:"; it is
// rewritten only when it shows another text.
void SDK_DRIVERC::UIImageEdgeFillLeftC::UpdateDialog(HWND dialog) {
  HWND label = GetDlgItem(dialog, 1243);
  if (!label) return;
  const char* wanted = m_pOwner->m_ImageEdgeFrame.GetValue() != 0 ? "Frame &Size:" : "&Left:";
  char shown[128] = {};
  GetWindowTextA(label, shown, sizeof shown);
  if (std::strcmp(shown, SDKLocalisedText(wanted, m_pDriver)) == 0) return;
  SetWindowTextA(label, SDKLocalisedText(wanted, m_pDriver));
}
