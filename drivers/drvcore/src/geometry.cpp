// Geometry and value helpers of the driver: the image-geometry limits and
// steps, the long-page test, the least multifeed length, the overscan
// sizes, typed length texts, the IPList choices and DocumentProtection
// texts, the window resolutions, the map of open property pages and a few
// small value helpers.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "drvcore/driver.h"
#include "sdklib/choice.h"
#include "sdklib/debug.h"
#include "sdklib/handleblock.h"
#include "sdklib/stdtags.h"
#include "win32/ui/user.h"

namespace {

// Converts between physical sizes and scanner pixels, reads typed lengths, and serves small
// lookups for the driver and its tags. Sizes stay exact rationals until GetImageGeometry turns
// them into pixel limits aligned to the driver's steps. Several methods work through the selected
// window: they save m_Window, select each window in turn to reach its values, and put the
// selection back before returning. Malformed length text is reported by throwing kErrParam.
constexpr int32_t kErrParam = -4501;

// Rounds up for a positive divisor. Integer division truncates toward zero, which is already the
// ceiling for a negative dividend: 7/4 gives 2, -7/4 gives -1.
int32_t CeilDiv(int64_t a, int64_t b) { return static_cast<int32_t>(a >= 0 ? (a + b - 1) / b : a / b); }

// a/b + c/d = (ad + cb)/bd in 64 bits, both parts halved until they fit 32
// bits, without reduction: a typed 8.5 stays 85/10.
SDKRatC SumUnreduced(const SDKRatC& a, const SDKRatC& b) {
  int64_t n = static_cast<int64_t>(a.num) * b.den + static_cast<int64_t>(b.num) * a.den;
  int64_t d = static_cast<int64_t>(a.den) * b.den;
  // Halving both parts keeps the ratio nearly the same and gives up only low-order precision.
  while (n > INT32_MAX || n < INT32_MIN || d > INT32_MAX || d < INT32_MIN) {
    n /= 2;
    d /= 2;
  }
  return SDKRatC::Raw(static_cast<int32_t>(n), static_cast<int32_t>(d));
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void SkipBlanks(const char*& p) {
  while (IsBlank(*p)) ++p;
}

// Reads decimal digits; a number beyond 32 bits is bad input.
int32_t ReadDigits(const char*& p, int32_t* count) {
  // Accumulating in 64 bits lets the range check after each digit catch the excess before the sum
  // itself can overflow.
  int64_t value = 0;
  int32_t n = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p++ - '0');
    if (value > INT32_MAX) throw kErrParam;
    ++n;
  }
  // The digit count lets a caller tell a typed 0 from no digits at all, since both return 0.
  if (count) *count = n;
  return static_cast<int32_t>(value);
}

// A denominator read after "/": none or 0 would divide by zero.
int32_t ReadDenominator(const char*& p) {
  const int32_t d = ReadDigits(p, nullptr);
  if (d == 0) throw kErrParam;
  return d;
}

// The IPList items: text and the key of the setting each stands for; an
// item's second value is the address of its key text, the name of the tag
// the check list shows it for.
struct IPListItemC {
  const char* text;
  const char* key;
};
// The position in this table is the value of the choice item, so reordering the entries changes
// what each value stands for.
constexpr IPListItemC kIPList[] = {
    {"Deskew", "AutoDeskew"},          {"Halftone Removal", "HalftoneRemoval"},
    {"Invert Image", "Polarity"},      {"Add Border", "AddBorder"},
    {"Hole Fill", "HoleRemoval"},      {"Barcode Image Enhancement", "BarcodeImageEnhancement"},
    {"Text Enhancement", "TextEnhancement"},
};
constexpr int32_t kIPListCount = static_cast<int32_t>(sizeof kIPList / sizeof kIPList[0]);

}  // namespace

// Handles at most n waiting messages and stops early once the queue has none for the window, so it
// does not block.
int32_t PumpMessages(HWND window, int32_t n) {
  MSG msg;
  for (int32_t i = 0; i < n && PeekMessageA(&msg, window, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}

void ImageFormatInfo::Reset() {
  flag = 0;
  format = 0x0101;
  trailer = 0;
}

// --- Geometry ------------------------------------------------------------------

int32_t SDK_DRIVERC::ApplyLegacyXStep(int32_t kind, int32_t step) {
  // m_lLegacyXStep is a bit mask indexed by image class. With the mask at 4, class 2 gets a
  // horizontal step of 32 instead of, say, 8, while class 1 keeps its own. Kind 1 is unaffected.
  if (kind == 0 && step != 32 && (m_lLegacyXStep >> GetImageClass()) & 1) return 32;
  return step;
}

int32_t SDK_DRIVERC::GetOffsetStep(int32_t kind) { return ApplyLegacyXStep(kind, SDKBaseC::GetOffsetStep(kind)); }

int32_t SDK_DRIVERC::GetSizeStep(int32_t kind) { return ApplyLegacyXStep(kind, SDKBaseC::GetSizeStep(kind)); }

void SDK_DRIVERC::GetImageGeometry(int32_t axis, int32_t* minimum, int32_t* maximum, int32_t* sizeStep,
                                   int32_t* offsetStep) {
  const SDKRatC resolution = axis ? m_XResolution.GetValue() : m_YResolution.GetValue();
  SDKRatC minInches, maxInches;
  GetSizeLimits(axis, &minInches, &maxInches);
  const SDKRatC low = minInches * resolution, high = maxInches * resolution;
  // The minimum rounds up so that the pixel extent does not fall below the physical minimum.
  int32_t minPix = low.den > 0 ? CeilDiv(low.num, low.den) : low.num;
  if (minPix < 1) minPix = 1;
  int32_t maxPix = high.AsLong();

  // Only axis 1 in axis modes 0 and 1 uses the width limits and kind 0; every other combination
  // uses the length limits and kind 1.
  const bool width = (m_lAxisMode == 0 || m_lAxisMode == 1) && axis == 1;
  const int32_t kind = width ? 0 : 1;
  const int32_t minLimit = width ? m_lMinWidthPixels : m_lMinLengthPixels;
  const int32_t maxLimit = width ? m_lMaxWidthPixels : m_lMaxLengthPixels;
  auto limit = [&] {
    minPix = std::max(minLimit, minPix);
    // A maximum limit of 0 means that no limit is set.
    if (maxLimit != 0 && maxLimit < maxPix) maxPix = maxLimit;
  };
  limit();
  const int32_t offset = GetOffsetStep(kind);
  // A step below 1 becomes 1, because the rounding below divides by it.
  const int32_t step = std::max(GetSizeStep(kind), 1);
  minPix = CeilDiv(minPix, step) * step;
  maxPix = CeilDiv(maxPix, step) * step;
  // Rounding up may pass the scanner's width. At 200 dpi and 8.5 inches the maximum is 1700; step
  // 32 rounds it to 1728, and one step back gives 1696.
  if (step != 1 && axis == 1 && maxPix > (m_XResolution.GetValue() * m_ratMaxWidth).AsLong()) maxPix -= step;
  // Applied again because the rounding may have carried the maximum past its limit; the limit
  // takes precedence over the alignment.
  limit();
  if (minimum) *minimum = minPix;
  if (maximum) *maximum = maxPix;
  if (sizeStep) *sizeStep = step;
  if (offsetStep) *offsetStep = offset;
}

bool SDK_DRIVERC::IsLongPage() {
  if (!m_pPageSizeTag) return false;
  const int32_t cropping = m_Cropping.GetValue();
  if (cropping == 0 || cropping == 1) return true;
  return SDKBaseC::IsLongPage();
}

SDKRatC* SDK_DRIVERC::GetMinDFLength(SDKRatC* length) {
  SDKDebugTrace("GetMinDFLength start");
  // The loop below changes the selected window, so two threads must not run it at once. The lock
  // is recursive, so the same thread may enter again.
  std::lock_guard<std::recursive_mutex> lock(m_MinDFLengthLock);
  // Starts at the scanner's lower bound, rises to the longest page among the windows in use, and
  // is then capped. With words 18 and 19 at 2400 and 12000 the bounds are 2 and 10, so a page
  // length of 11 yields 10.
  SDKRatC out = SDKRatC::Raw(static_cast<int32_t>(_capabilitydata[18]), 1200);
  const SDKRatC upper = SDKRatC::Raw(static_cast<int32_t>(_capabilitydata[19]), 1200);
  const int32_t saved = m_Window.GetValue();
  const int32_t scanType = m_ScanType.GetValue();
  // Scan type 4 uses both sides, so two front and two back windows fill all four places.
  int32_t windows[4];
  int32_t count = 0;
  if (scanType == 0 || scanType == 3 || scanType == 4) {
    windows[count++] = 1;
    if (m_WindowCountFront.GetValue() > 1) windows[count++] = 2;
  }
  if (scanType == 6 || scanType == 4) {
    windows[count++] = -1;
    if (m_WindowCountBack.GetValue() > 1) windows[count++] = -2;
  }
  m_bScannerMaximum = 0;
  for (int32_t i = 0; i < count; ++i) {
    SDKDebugTrace("GetMinDFLength window %d", static_cast<int>(windows[i]));
    m_Window = windows[i];
    SDKRatC pageLength;
    m_PageSize.GetDimensions(nullptr, &pageLength, false);
    if (pageLength > out) out = pageLength;
    if (std::strcmp(m_PageSize.GetValue(), "Scanner's Maximum") == 0) m_bScannerMaximum = 1;
  }
  if (out > upper) out = upper;
  const int32_t cropping = m_Cropping.GetValue();
  // Under automatic cropping the chosen page sizes do not count, so the lower bound replaces the
  // result; m_bScannerMaximum keeps what the loop found.
  if (cropping == 0 || cropping == 1) out = SDKRatC::Raw(static_cast<int32_t>(_capabilitydata[18]), 1200);
  m_Window = saved;
  SDKDebugTrace("GetMinDFLength finish");
  *length = out;
  return length;
}

int32_t SDK_DRIVERC::ApplyOverscanImageSize() {
  if (m_XOverScanPixel.GetValue().AsLong() == 0) return 0;
  for (SDKTagBaseC* tag : {static_cast<SDKTagBaseC*>(&m_ImageWidth), static_cast<SDKTagBaseC*>(&m_ImageLength)}) {
    // The last choice position is the largest extent. A tag that offers no choice keeps its value.
    ChoiceSetOwner choice(tag->GetChoice());
    if (choice) *tag = choice->GetLong(SDK_POS_LAST);
  }
  return 0;
}

// Accepts a whole number, a decimal, a fraction or a whole number with a fraction, then an
// optional unit. "8 1/2" reads 8, then 1 and 2, and sums to 17/2. The output and m_Units are
// written only after the checks that can throw, so bad text leaves both as they were.
SDKRatC* SDK_DRIVERC::ParseLengthText(SDKRatC* out, const char* text) {
  const char* p = text ? text : "";
  SkipBlanks(p);
  int32_t digits = 0;
  const int32_t whole = ReadDigits(p, &digits);
  SDKRatC value = SDKRatC::Raw(whole, 1);
  if (*p == '.') {
    ++p;
    int32_t n = 0;
    const int32_t fraction = ReadDigits(p, &n);
    // Counting digits on both sides of the point accepts ".5" as 5/10 and rejects a lone ".".
    digits += n;
    // The fraction keeps as many digits as fit the denominator.
    int64_t scale = 1;
    for (int32_t i = 0; i < n; ++i) {
      scale *= 10;
      // Nine decimals give a scale of 1000000000, which fits; a tenth would not, and throws.
      if (scale > INT32_MAX) throw kErrParam;
    }
    value = SumUnreduced(value, SDKRatC::Raw(fraction, static_cast<int32_t>(scale)));
  } else if (*p == '/' && digits > 0) {
    ++p;
    value = SDKRatC::Raw(whole, ReadDenominator(p));
  } else if (*p != '\0' && !IsBlank(*p) && digits > 0) {
    // The character begins the unit.
  } else {
    SkipBlanks(p);
    if (*p >= '0' && *p <= '9') {
      int32_t n = 0;
      const int32_t numerator = ReadDigits(p, &n);
      digits += n;
      // A second number is valid only as a numerator, so "8 5" is rejected.
      if (*p != '/') throw kErrParam;
      ++p;
      value = SumUnreduced(value, SDKRatC::Raw(numerator, ReadDenominator(p)));
    }
  }
  if (digits == 0) throw kErrParam;
  SkipBlanks(p);
  // Only the first characters of the unit are compared, so "inches" matches as well. Without a
  // known unit m_Units stays unchanged.
  if (*p == '"' || std::strncmp(p, "in", 2) == 0)
    m_Units = 1;
  else if (std::strncmp(p, "cm", 2) == 0)
    m_Units = 2;
  else if (std::strncmp(p, "pi", 2) == 0)
    m_Units = 0;
  *out = value;
  return out;
}

void SDK_DRIVERC::RefreshWindowResolutions() {
  // Read before the loop touches window or resolution, so that the same inch values can be written
  // back afterwards.
  const SDKRatC x = m_XPositionInch.GetValue(), y = m_YPositionInch.GetValue();
  const SDKRatC w = m_ImageWidthInch.GetValue(), l = m_ImageLengthInch.GetValue();
  // The selected window is the caller's: the four values are written back
  // into it, not into the last window whose resolution was refreshed.
  const int32_t saved = m_Window.GetValue();
  // Scan type 6 refreshes the back windows -1 and -2, any other type the front windows 1 and 2.
  const int32_t first = m_ScanType.GetValue() == 6 ? -1 : 1;
  for (int32_t window : {first, first * 2}) {
    m_Window = window;
    m_XResolution = SDKRatC::Raw(m_XResolution.GetValue().AsLong(), 1);
  }
  // The selection must return before the four assignments below, which write into the selected
  // window.
  m_Window = saved;
  m_XPositionInch = x;
  m_YPositionInch = y;
  m_ImageWidthInch = w;
  m_ImageLengthInch = l;
}

// --- Property pages --------------------------------------------------------------

namespace {
std::string Lower(const char* text) {
  std::string s = text ? text : "";
  // The cast matters: passing a negative char to tolower is undefined.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

// Page names match regardless of case, because storing, finding and removing all use the lowered
// name. An unknown page gives null.
HWND SDK_DRIVERC::FindPageWindow(const char* page) {
  const auto it = m_PageWindows.find(Lower(page));
  return it == m_PageWindows.end() ? nullptr : it->second;
}

void SDK_DRIVERC::SetPageWindow(const char* page, HWND window) { m_PageWindows[Lower(page)] = window; }

void SDK_DRIVERC::RemovePageWindow(const char* page) { m_PageWindows.erase(Lower(page)); }

// --- Orientation ------------------------------------------------------------------

void SDK_DRIVERC::SetAutoRotation(int32_t angle) {
  m_AutoRotation = 1;
  m_AutoRotationAngle = angle;
}

void SDK_DRIVERC::SetFixedOrientation(int32_t scan, int32_t data) {
  // With rotation off, ImageLengthInch reads its own value again instead of the longest choice.
  m_AutoRotation = 0;
  m_ScanOrientation = scan;
  m_DataOrientation = data;
}

// --- Tag slots ---------------------------------------------------------------------

SDKChoiceBaseC* SDK_DRIVERC::IPListC::GetChoice() {
  // Built once per module, in the language of its first use.
  static SDKAsciiChoiceItemC items[kIPListCount];
  static std::once_flag built;
  // The table is shared by all driver objects, so call_once keeps two threads from filling it
  // together; the first caller's owner supplies the texts.
  std::call_once(built, [this] {
    for (int32_t i = 0; i < kIPListCount; ++i)
      items[i] = SDKAsciiChoiceItemC(SDKLocalisedText(kIPList[i].text, m_pOwner), i,
                                     reinterpret_cast<intptr_t>(kIPList[i].key));
  });
  return new SDKChoiceListAsciiC(kIPListCount, items, items[0], nullptr);
}

const char* SDK_DRIVERC::DocumentProtectionC::GetValueText(int32_t element, uint32_t mask) {
  (void)mask;
  static const char* const kTexts[] = {"None", "Normal", "Minimum", "Maximum"};
  // The stored value: a value outside the list has its own text.
  const int32_t value = UserGetLong(element);
  // The range check guards the array index: 3 gives "Maximum", while -1 or 4 gives "invalid
  // value".
  return SDKLocalisedText(value >= 0 && value <= 3 ? kTexts[value] : "invalid value", m_pOwner);
}

