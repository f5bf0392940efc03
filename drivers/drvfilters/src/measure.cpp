// Measurements of the filter parameters: reading one as the dialogs check
// it, and writing one of another unit in inches, as the scan-time reader of
// the filter list understands inches only.
#include "drvfilters/measure.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <numeric>
#include <strings.h>

namespace {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The units and their size in inches as a fraction.
const struct {
  const char* name;
  MeasureUnitE unit;
  int64_t num, den;
} kUnits[] = {{"in", kUnitInch, 1, 1},          {"inch", kUnitInch, 1, 1},  {"\"", kUnitInch, 1, 1},
              {"cm", kUnitCentimetre, 100, 254}, {"mm", kUnitMillimetre, 10, 254}, {"pt", kUnitPoint, 1, 72},
              {"pi", kUnitPica, 1, 6}};

// The most digits a part keeps exactly.
constexpr int kMaxDigits = 9;

}  // namespace

int32_t ParseMeasure(const char* text, MeasureC* out) {
  if (!text || !*text) return kMeasureEmpty;
  if (!IsDigit(*text)) return kMeasureNoNumber;
  MeasureC m;
  int64_t whole = 0, part = 0, scale = 1;
  int wholeDigits = 0, partDigits = 0;
  char separator = 0;
  bool afterSeparator = false;
  const char* at = text;
  for (;; ++at) {
    const char c = *at;
    if (IsBlank(c)) continue;
    if (IsDigit(c)) {
      afterSeparator = false;
      if (!separator) {
        if (++wholeDigits <= kMaxDigits) whole = whole * 10 + (c - '0');
      } else if (++partDigits <= kMaxDigits) {
        part = part * 10 + (c - '0');
        scale *= 10;
      }
      continue;
    }
    if (c == '.' || c == '/') {
      // One separator, and a digit right after it.
      if (separator || afterSeparator) return kMeasureBadUnits;
      separator = c;
      afterSeparator = true;
      continue;
    }
    break;
  }
  if (!*at) return kMeasureNoUnits;
  bool known = false;
  for (const auto& u : kUnits) {
    if (strcasecmp(at, u.name) != 0) continue;
    m.unit = u.unit;
    known = true;
  }
  if (!known) return kMeasureBadUnits;
  m.exact = wholeDigits <= kMaxDigits && partDigits <= kMaxDigits;
  if (separator == '/') {
    m.num = whole;
    m.den = part;
  } else if (separator == '.') {
    m.num = whole * scale + part;
    m.den = scale;
  } else {
    m.num = whole;
  }
  if (out) *out = m;
  return kMeasureOk;
}

bool IsMeasureParameter(const std::string& name) {
  for (const char* measure : {"LineHMinLength", "LineHMaxGap", "LineVMinLength", "LineVMaxGap", "NoiseMaxHeight",
                              "NoiseMaxWidth", "NoiseMinSeparation"})
    if (name == measure) return true;
  return false;
}

bool MeasureInInches(const char* text, std::string& inches) {
  MeasureC m;
  if (ParseMeasure(text, &m) != kMeasureOk || m.unit == kUnitInch || !m.exact || m.den == 0) return false;
  for (const auto& u : kUnits) {
    if (u.unit != m.unit) continue;
    // At most nine digits a part: the products stay far inside 64 bits.
    int64_t num = m.num * u.num, den = m.den * u.den;
    const int64_t divisor = std::gcd(num, den);
    if (divisor > 1) {
      num /= divisor;
      den /= divisor;
    }
    // Beyond 32 bits the reader of the file would not take it whole.
    if (num > INT32_MAX || den > INT32_MAX) return false;
    inches = std::to_string(num) + (den == 1 ? "" : "/" + std::to_string(den)) + "in";
    return true;
  }
  return false;
}
