// The page-size list of the driver base and the scan-area limits, read from
// the model's section of the settings table.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "sdklib/driverbase.h"
#include "sdklib/propertylist.h"
#include "sdklib/tag.h"

namespace {

// The entry of a list without entries, and of a missing default.
constexpr const char* kFallbackEntry = "Letter - 8.5 x 11 in,8 1/2 in,11 in";
// The resolution at which a size given in pixels ("pi") is read.
constexpr int32_t kPixelsPerInch = 200;

// A length of the list; a text that does not parse is 0.
SDKRatC Length(const char* text, int32_t defaultUnit, int32_t pixelsPerInch) {
  try {
    return SDKParseLength(text ? text : "", defaultUnit, pixelsPerInch, 1);
  } catch (int) {
    return SDKRatC(0, 1);
  }
}

}  // namespace

int32_t SDKPackSize(const SDKRatC& inches) {
  int64_t num = inches.num, den = inches.den;
  // Halving keeps the value while the denominator allows it; a size of more
  // than 65535 inches is kept as 65535 inches.
  while ((std::llabs(num) > 0xFFFF || std::llabs(den) > 0xFFFF) && std::llabs(den) > 1) {
    num /= 2;
    den /= 2;
  }
  if (num > 0xFFFF) num = 0xFFFF;
  if (num < -0xFFFF) num = -0xFFFF;
  const uint32_t packed = (static_cast<uint32_t>(num) & 0xFFFFu) | ((static_cast<uint32_t>(den) & 0xFFFFu) << 16);
  return static_cast<int32_t>(packed);
}

SDKRatC SDKUnpackSize(int32_t packed) {
  const uint32_t p = static_cast<uint32_t>(packed);
  return SDKRatC(static_cast<int32_t>(p & 0xFFFF), static_cast<int32_t>(p >> 16));
}

// An entry text is "<name>,<width>,<length>"; a text of 80 characters or
// more is taken as an empty one.
SDKAsciiChoiceItemC SDKParsePageSizeEntry(const char* text) {
  char buffer[80];
  if (text && std::strlen(text) < sizeof buffer)
    std::strcpy(buffer, text);
  else
    buffer[0] = 0;
  const char* width = "";
  const char* length = "";
  if (char* comma = std::strchr(buffer, ',')) {
    *comma = 0;
    width = comma + 1;
    if (const char* next = std::strchr(width, ',')) length = next + 1;
  }
  return SDKAsciiChoiceItemC(buffer, SDKPackSize(Length(width, 1, kPixelsPerInch)),
                             SDKPackSize(Length(length, 1, kPixelsPerInch)));
}

void SDKDriverBaseC::BuildPageSizeList() {
  SDKPropertyListC list(GetSettingsTable(), m_lModelSection);
  auto text = [&list](int32_t id, const char* fallback) {
    const char* t = list.GetString(id, fallback);
    return t ? t : fallback;
  };
  m_pPageSizes.reset();
  m_lPageSizeCount = 0;

  int32_t n = 0;
  while (text(3001 + n, "")[0]) ++n;
  if (n == 0) n = 1;
  auto items = std::make_unique<SDKAsciiChoiceItemC[]>(static_cast<size_t>(n) + 1);
  for (int32_t i = 0; i < n; ++i) items[static_cast<size_t>(i)] = SDKParsePageSizeEntry(text(3001 + i, kFallbackEntry));
  m_PageSizeDefault = SDKParsePageSizeEntry(text(3000, kFallbackEntry));

  // The limits. The maximum length is read as pixels at 1 per inch, which
  // takes a bare number as inches.
  m_lMinWidthPixels = list.GetLong(3101, 0);
  m_ratMinWidth = Length(text(3100, "0"), 1, kPixelsPerInch);
  m_lMaxWidthPixels = list.GetLong(3103, 0);
  m_ratMaxWidth = Length(text(3102, "0"), 1, kPixelsPerInch);
  m_lMinLengthPixels = list.GetLong(3105, 0);
  m_ratMinLength = Length(text(3104, "0"), 1, kPixelsPerInch);
  m_lMaxLengthPixels = list.GetLong(3107, 0);
  m_ratMaxLength = Length(text(3106, "0"), 0, 1);
  m_lMaxImageWidthPixels = list.GetLong(3108, 0);
  m_lMaxImageLengthPixels = list.GetLong(3109, 0);

  items[static_cast<size_t>(n)] =
      SDKAsciiChoiceItemC("Scanner's Maximum", SDKPackSize(m_ratMaxWidth), SDKPackSize(m_ratMaxLength));
  m_pPageSizes = std::move(items);
  m_lPageSizeCount = n + 1;
}
