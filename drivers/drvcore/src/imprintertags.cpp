// The hand-written values of the imprinter tags: the offsets in tenths of a
// millimetre, which are views of the offsets in 1/1200 inch; the sequential
// counter, which restarts at 1 once it has outgrown its digits, and its text
// form; the imprinter text the application sets, which also sets the
// imprinter format or switches the imprinter off; the help button of the
// imprinter page; whether settings files keep the character set; the store
// of the four inch tags; and the display texts of the character sets and of
// the imprinter and print-on-image positions in the user's unit, and their
// typed values. (The imprinter tags' choice texts are the text maps of the
// catalogue.)
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "drvcore/driver.h"
#include "sdklib/stdtags.h"

namespace imprintertags {
namespace {

constexpr int32_t kDots = 1200;         // the pixel offsets' unit: 1/1200 inch
constexpr int32_t kTenthsPerInch = 254;  // the offsets' other unit: 1/10 mm

// The offset in tenths of a millimetre that pixels (1/1200 inch) make,
// truncated toward zero.
int32_t TenthsOfMillimetre(int32_t pixels) {
  return (SDKRatC(pixels, kDots) * SDKRatC(kTenthsPerInch, 1)).AsLong();
}

// The pixels (1/1200 inch) that an offset in tenths of a millimetre makes,
// truncated toward zero: 1 gives 4, which reads back as 0.
int32_t Pixels(int32_t tenths) { return (SDKRatC(tenths, kTenthsPerInch) * SDKRatC(kDots, 1)).AsLong(); }

}  // namespace
}  // namespace imprintertags

// The digits of a counter value: one for any value below 10 (0 and every
// negative value too), else the count of its decimal digits.
int32_t SDK_DRIVERC::CounterDigits(int32_t value) {
  int32_t digits = 1;
  for (int32_t rest = value; rest >= 10; rest /= 10) ++digits;
  return digits;
}

// --- Offsets -------------------------------------------------------------------------------
//
// ImprinterXOffset and ImprinterYOffset keep nothing of their own: a read
// answers the pixel offset in tenths of a millimetre, a write sets every
// element of the pixel offset (through its gate, so within its range). The
// element asked is not used.

int32_t SDK_DRIVERC::ImprinterXOffsetC::GetLong(int32_t) {
  return imprintertags::TenthsOfMillimetre(m_pOwner->m_ImprinterXOffsetPixel.GetValue());
}
void SDK_DRIVERC::ImprinterXOffsetC::SetLong(int32_t, int32_t value) {
  m_pOwner->m_ImprinterXOffsetPixel = imprintertags::Pixels(value);
}
int32_t SDK_DRIVERC::ImprinterYOffsetC::GetLong(int32_t) {
  return imprintertags::TenthsOfMillimetre(m_pOwner->m_ImprinterYOffsetPixel.GetValue());
}
void SDK_DRIVERC::ImprinterYOffsetC::SetLong(int32_t, int32_t value) {
  m_pOwner->m_ImprinterYOffsetPixel = imprintertags::Pixels(value);
}

// --- The counter ---------------------------------------------------------------------------

// A counter that has more digits than ImprinterCounterDigits allows reads as
// 1 (the count compared unsigned); the stored value stays as it is.
int32_t SDK_DRIVERC::SequentialCounterC::GetLong(int32_t element) {
  const int32_t value = SDKTagLongC::GetLong(element);
  const uint32_t width = static_cast<uint32_t>(m_pOwner->m_ImprinterCounterDigits.GetValue());
  return static_cast<uint32_t>(CounterDigits(value)) > width ? 1 : value;
}

// The counter as text: its number (the leading decimal value, 0 when there
// is none) becomes SequentialCounter when its digits fit the counter's
// width, and the text is kept as given; a longer one puts the counter back
// to its default, and the counter's own text is kept instead.
void SDK_DRIVERC::SequentialCounterStrC::SetAscii(const char* text) {
  SDK_DRIVERC& d = *m_pOwner;
  const long long parsed = std::strtoll(text ? text : "", nullptr, 10);
  const int32_t n = static_cast<int32_t>(std::clamp<long long>(parsed, INT32_MIN, INT32_MAX));
  if (static_cast<uint32_t>(CounterDigits(n)) > static_cast<uint32_t>(d.m_ImprinterCounterDigits.GetValue())) {
    d.m_SequentialCounter.SetDefaultOne();
    const char* counter = d.m_SequentialCounter.GetValueText(0, 0);
    const std::string kept = counter ? counter : "";
    SDKTagAsciiC::SetAscii(kept.c_str());
    return;
  }
  d.m_SequentialCounter = n;
  SDKTagAsciiC::SetAscii(text);
}

// --- The imprinter text --------------------------------------------------------------------

// The text is stored. Outside a driver dialog (the application setting it)
// a text also becomes the imprinter format, and the empty text switches the
// imprinter off; in a dialog the pages keep the format and the switch.
void SDK_DRIVERC::ImprinterStringTagC::SetAscii(const char* text) {
  SDKTagAsciiC::SetAscii(text);
  SDK_DRIVERC& d = *m_pOwner;
  if (d.IsDialogActive()) return;
  if (text && *text)
    d.m_ImprinterFormat = text;
  else
    d.m_ImprinterEnable = 0;
}

// A button: it always holds 0; pressed (1) while the imprinter page is
// shown, it opens the imprinter format's help page.
void SDK_DRIVERC::ImprinterHelpButtonC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, 0);
  if (value == 1 && m_pOwner->m_bIAPending[0]) m_pOwner->ShowImprinterFormatHelp();
}

// --- Saved settings ------------------------------------------------------------------------

// The character set enters settings files, presets and profiles only for a
// scanner that reports character sets.
bool SDK_DRIVERC::CharacterSetC::IsSaved() { return m_pOwner->SupportsOrientationCharset(); }

// --- Positions in inches -------------------------------------------------------------------
//
// The four inch tags store the value as it comes, unreduced, in the current
// cell; their display texts and typed values follow below.

void SDK_DRIVERC::ImprinterXOffsetInchC::SetRational(int32_t element, int32_t num, int32_t den) {
  SDKTagRatC::SetRational(element, num, den);
}
void SDK_DRIVERC::ImprinterYOffsetInchC::SetRational(int32_t element, int32_t num, int32_t den) {
  SDKTagRatC::SetRational(element, num, den);
}
void SDK_DRIVERC::PrintOnImageLeftInchC::SetRational(int32_t element, int32_t num, int32_t den) {
  SDKTagRatC::SetRational(element, num, den);
}
void SDK_DRIVERC::PrintOnImageTopInchC::SetRational(int32_t element, int32_t num, int32_t den) {
  SDKTagRatC::SetRational(element, num, den);
}

// --- Display texts -------------------------------------------------------------------------

// The name of character set n (the set's bit 1 << n): 0 numbers, 1 Latin,
// 2 Chinese/Japanese, 3 Korean, 4 Arabic, localised; the empty text when
// the scanner does not report that set; "None" for any other n.
const char* SDK_DRIVERC::CharacterSetC::GetValueText(int32_t n, uint32_t) {
  struct NameC {
    SDKCapBitC cap;
    const char* name;
  };
  static const NameC kNames[] = {{SDKCap::kCharsetNumbers, "Numbers"},
                                 {SDKCap::kCharsetLatin, "Latin"},
                                 {SDKCap::kCharsetChineseJapanese, "Chinese/Japanese"},
                                 {SDKCap::kCharsetKorean, "Korean"},
                                 {SDKCap::kCharsetArabic, "Arabic"}};
  if (n < 0 || n >= static_cast<int32_t>(std::size(kNames))) return "None";
  if (!m_pOwner->HasCapability(kNames[n].cap)) return "";
  return SDKLocalisedText(kNames[n].name, m_pDriver);
}

// The imprinter offsets in the user's unit, three significant digits; each
// tag's 64-byte text is the calling thread's, valid until its next call on
// the same tag. Under a Units value other than 0 to 2 the text stays as the
// thread's last call left it (the Units choices offer only those three).
const char* SDK_DRIVERC::ImprinterXOffsetInchC::GetValueText(int32_t, uint32_t) {
  thread_local char text[64];
  return m_pOwner->FormatOffsetText(text, sizeof text, m_pOwner->m_ImprinterXOffsetPixel.GetValue());
}
const char* SDK_DRIVERC::ImprinterYOffsetInchC::GetValueText(int32_t, uint32_t) {
  thread_local char text[64];
  return m_pOwner->FormatOffsetText(text, sizeof text, m_pOwner->m_ImprinterYOffsetPixel.GetValue());
}

// A typed offset sets every element of the pixel offset; the inch value
// then becomes what the pixel offset holds (within its range), over 1200.
void SDK_DRIVERC::ImprinterXOffsetInchC::SetValueTextAt(int32_t element, const char* text, uint32_t) {
  SDKRatC inches;
  if (m_pOwner->ParseOffsetText(text, m_pOwner->m_ImprinterXOffsetPixel, &inches))
    SetRational(element, inches.num, inches.den);
}
void SDK_DRIVERC::ImprinterYOffsetInchC::SetValueTextAt(int32_t element, const char* text, uint32_t) {
  SDKRatC inches;
  if (m_pOwner->ParseOffsetText(text, m_pOwner->m_ImprinterYOffsetPixel, &inches))
    SetRational(element, inches.num, inches.den);
}

namespace imprintertags {
namespace {

// A print-on-image position (1/1200 inch) in the user's unit, two decimals
// in inches, into the tag's text (the calling thread's); another Units value
// reports -4501.
const char* PositionText(SDK_DRIVERC& d, int32_t pixels, char (&text)[64]) {
  SDKRatC inches;
  inches.AssignReduced(SDKRatC::Raw(pixels, kDots));
  return d.FormatUnitsAt(text, sizeof text, inches, kDots);
}

// A typed print-on-image position: the pixel position (every element, within
// its range when read) and the inch tag's element take the typed value.
void SetPosition(SDK_DRIVERC& d, SDKTagBaseC& inchTag, SDKTagLongC& pixelTag, int32_t element, const char* text) {
  SDKRatC inches(0, 1);
  pixelTag.SetLongAllElements(d.ParseUnitsAt(text, &inches, kDots));
  inchTag.SetRational(element, inches.num, inches.den);
}

}  // namespace
}  // namespace imprintertags

const char* SDK_DRIVERC::PrintOnImageLeftInchC::GetValueText(int32_t, uint32_t) {
  thread_local char text[64];
  return imprintertags::PositionText(*m_pOwner, m_pOwner->m_PrintOnImageLeft.GetValue(), text);
}
const char* SDK_DRIVERC::PrintOnImageTopInchC::GetValueText(int32_t, uint32_t) {
  thread_local char text[64];
  return imprintertags::PositionText(*m_pOwner, m_pOwner->m_PrintOnImageTop.GetValue(), text);
}
void SDK_DRIVERC::PrintOnImageLeftInchC::SetValueTextAt(int32_t element, const char* text, uint32_t) {
  imprintertags::SetPosition(*m_pOwner, *this, m_pOwner->m_PrintOnImageLeft, element, text);
}
void SDK_DRIVERC::PrintOnImageTopInchC::SetValueTextAt(int32_t element, const char* text, uint32_t) {
  imprintertags::SetPosition(*m_pOwner, *this, m_pOwner->m_PrintOnImageTop, element, text);
}
