// Tag values as display texts and back, and lengths as texts in inches,
// centimetres and points. The answer buffers belong to the calling thread,
// so that the scan thread and the application's thread never overwrite each
// other's answers.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qorb/vyx.h"
#include "sdklib/driverbase.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"
#include "sdklib/tag.h"
#include "kitshared.h"

namespace {

using sdkkit::Choice;
using sdkkit::Digit;

// Turns a tag's value or one of its choices into text, and finds the value again from a text.
// GetValueText looks the value up in the choice set and lets GetChoiceText word it; SetValueTextAt
// compares against those same texts, so what is shown can be read back. A nonzero mask picks a bit
// field of a long value and skips the choices. Numbers are written to per-thread buffers and last
// until the same buffer is filled again. The length functions work apart from tags, on ratios of
// inches.
char* ValueTextBuffer() {
  thread_local char buffer[32];
  return buffer;
}
// Kept apart from the value buffer, so wording a choice leaves a number that GetValueText wrote
// itself intact. A GetValueText answer that came through GetChoiceText sits here and is lost at
// the next choice text.
char* ChoiceTextBuffer() {
  thread_local char buffer[32];
  return buffer;
}

// The localised form of a text, in the next rotating text buffer of the
// thread; null stays null.
const char* Localised(SDKDriverBaseC* driver, const char* text) {
  return text ? SDKLocalisedText(text, driver) : nullptr;
}

bool LongType(int32_t type) { return type == 1 || type == 3 || type == 4; }
bool KnownType(int32_t type) { return type >= 1 && type <= 5; }

// The masked bits of v, shifted down to bit 0, as "%ld" in buffer.
const char* MaskedText(int32_t v, uint32_t mask, char* buffer) {
  uint32_t bits = static_cast<uint32_t>(v) & mask;
  // Ends only for a nonzero mask, which the callers check first. With v 0x1234 and mask 0xFF0 the
  // bits 0x230 move down four places to 0x23, shown as "35".
  while (!(mask & 1)) {
    mask >>= 1;
    bits >>= 1;
  }
  // Going back through int32_t keeps the sign under a full mask: -1 shows as "-1", not as
  // 4294967295.
  std::snprintf(buffer, 32, "%ld", static_cast<long>(static_cast<int32_t>(bits)));
  return buffer;
}

const char* RationalText(const SDKRatC& r, char* buffer) {
  // A ratio that divides evenly shows as a whole number, so 6/3 gives "2" and 7/2 stays "7/2". The
  // zero test must come before the remainder, and 64 bits keep the lowest 32-bit value divided by
  // -1 from overflowing.
  if (r.den != 0 && static_cast<int64_t>(r.num) % r.den == 0)
    std::snprintf(buffer, 32, "%ld", static_cast<long>(static_cast<int64_t>(r.num) / r.den));
  else
    std::snprintf(buffer, 32, "%ld/%ld", static_cast<long>(r.num), static_cast<long>(r.den));
  return buffer;
}

int32_t DecimalValue(const char* text) { return static_cast<int32_t>(std::atol(text ? text : "")); }

}  // namespace

// For a text tag without a choice list the position plays no part: the answer is the tag's current
// text. In the other cases the choice at the position is worded, after masking if a mask is given.
const char* SDKTagBaseC::GetChoiceText(int32_t position, uint32_t mask) {
  const int32_t type = GetType();
  if (mask != 0) {
    if (!KnownType(type)) return "bad type";
    if (type == SDK_TYPE_ASCII || type == SDK_TYPE_RATIONAL) return GetChoiceText(position, 0);
    const int32_t v = Choice(this)->GetLong(position);
    return MaskedText(v, mask, ChoiceTextBuffer());
  }
  ChoiceSetOwner c = Choice(this);
  if (!KnownType(type)) return "bad type";
  char* buffer = ChoiceTextBuffer();
  if (type == SDK_TYPE_ASCII) {
    const uint32_t flags = c->GetFlags();
    if (flags == SDK_CHOICE_LIST) return Localised(m_pDriver, c->GetAscii(position));
    const char* text = GetAscii();
    // Only the default text is localised; any other text is shown exactly as it was set.
    if (flags == SDK_CHOICE_ANY && std::strcmp(text, c->GetAsciiDefault()) == 0) return Localised(m_pDriver, text);
    return text;
  }
  if (type == SDK_TYPE_RATIONAL) return RationalText(c->GetRational(position), buffer);
  std::snprintf(buffer, 32, "%ld", static_cast<long>(c->GetLong(position)));
  return buffer;
}

const char* SDKTagBaseC::GetValueText(int32_t element, uint32_t mask) {
  const int32_t type = GetType();
  if (mask != 0) {
    if (!KnownType(type)) return "bad type";
    if (type == SDK_TYPE_ASCII || type == SDK_TYPE_RATIONAL) return GetValueText(element, 0);
    return MaskedText(GetLong(element), mask, ValueTextBuffer());
  }
  ChoiceSetOwner c = Choice(this);
  const uint32_t flags = c->GetFlags();
  if (flags & SDK_CHOICE_LIST) {
    const int32_t n = c->GetCount();
    if (type == SDK_TYPE_ASCII) {
      char current[128];
      SDKCopyString(current, GetAscii(), sizeof current);
      for (int32_t i = 0; i < n; ++i)
        if (std::strcmp(current, c->GetAscii(i)) == 0) return GetChoiceText(i, 0);
    } else if (type == SDK_TYPE_RATIONAL) {
      // Ratios match by cross product, so equal ratios with different terms still find the same
      // choice.
      const SDKRatC v = GetRational(element);
      for (int32_t i = 0; i < n; ++i)
        if (v.Same(c->GetRational(i))) return GetChoiceText(i, 0);
    } else if (LongType(type)) {
      const int32_t v = GetLong(element);
      for (int32_t i = 0; i < n; ++i)
        if (v == c->GetLong(i)) return GetChoiceText(i, 0);
    }
  }
  if (!KnownType(type)) return "bad type";
  char* buffer = ValueTextBuffer();
  if (type == SDK_TYPE_ASCII) {
    const char* text = GetAscii();
    if (flags == SDK_CHOICE_ANY && std::strcmp(text, c->GetAsciiDefault()) == 0) return Localised(m_pDriver, text);
    return text;
  }
  if (type == SDK_TYPE_RATIONAL) return RationalText(GetRational(element), buffer);
  const int32_t v = GetLong(element);
  // A stepped range turns the value into a position: with first 10 and step 5, a value of 20 gives
  // position 2, and so does 22, because the division drops the remainder. The subtraction runs in
  // 64 bits so that distant limits cannot overflow.
  if (flags & SDK_CHOICE_RANGE) {
    const int32_t first = c->GetLong(SDK_POS_FIRST);
    const int32_t step = c->GetLong(SDK_POS_STEP);
    // A continuous range (a step of 0) shows the value itself.
    if (step > 0) return GetChoiceText(static_cast<int32_t>((static_cast<int64_t>(v) - first) / step), 0);
  }
  std::snprintf(buffer, 32, "%ld", static_cast<long>(v));
  return buffer;
}

// Tries the display texts of a choice list first and takes the first match. A text that matches
// none is then read according to the type; an unknown type leaves the tag unchanged.
void SDKTagBaseC::SetValueTextAt(int32_t element, const char* text, uint32_t mask) {
  if (!text) text = "";
  const int32_t type = GetType();
  if (mask != 0) {
    if (!KnownType(type)) return;
    if (type == SDK_TYPE_ASCII || type == SDK_TYPE_RATIONAL) {
      SetValueTextAt(element, text, 0);
      return;
    }
    // The field's old bits are cleared and the new ones put in place: text "5" with mask 0xF0
    // turns 0x123 into 0x153.
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const uint32_t shifted = static_cast<uint32_t>(DecimalValue(text)) << shift;
    SetLong(element, static_cast<int32_t>((static_cast<uint32_t>(GetLong(element)) & ~mask) | shifted));
    return;
  }
  ChoiceSetOwner c = Choice(this);
  const int32_t n = c->GetCount();
  const uint32_t flags = c->GetFlags();
  if (flags & SDK_CHOICE_LIST) {
    for (int32_t i = 0; i < n; ++i) {
      if (std::strcmp(GetChoiceText(i, 0), text) != 0) continue;
      if (type == SDK_TYPE_ASCII) {
        // The choice's own text is stored, not the localised one that matched, so the value does
        // not depend on the language.
        const SDKAsciiC value(c->GetAscii(i));
        SetAscii(value);
      } else if (type == SDK_TYPE_RATIONAL) {
        const SDKRatC r = c->GetRational(i);
        SetRational(element, r.num, r.den);
      } else if (LongType(type)) {
        SetLong(element, c->GetLong(i));
      }
      return;
    }
  }
  if (!KnownType(type)) return;
  if (type == SDK_TYPE_ASCII) {
    if (flags == SDK_CHOICE_ANY) {
      const SDKAsciiC fallback(c->GetAsciiDefault());
      const char* localised = Localised(m_pDriver, fallback);
      // The localised default typed back stores the plain default, the reverse of what
      // GetValueText shows. The null test covers a fallback that holds no text.
      if (localised && std::strcmp(text, localised) == 0) {
        SetAscii(fallback);
        return;
      }
    }
    const SDKAsciiC value(text);
    SetAscii(value);
    return;
  }
  if (type == SDK_TYPE_RATIONAL) {
    char* end = nullptr;
    const long num = std::strtol(text, &end, 10);
    long den = 1;
    if (end && *end == '/') den = std::strtol(end + 1, nullptr, 10);
    // The constructor reduces the ratio before it is set: "6/4" arrives as 3/2, "5" as 5/1 and
    // "3/0" as 3/1.
    const SDKRatC r(static_cast<int32_t>(num), static_cast<int32_t>(den));
    SetRational(element, r.num, r.den);
    return;
  }
  const int32_t t = DecimalValue(text);
  // With more than ten choices the position is first guessed from the spacing of the first two
  // texts, to spare a scan. If they read 100 and 150, a text of "300" gives position 4. The guess
  // counts only if that choice's text really equals the given one, so uneven choices fall through
  // to the scan.
  if (n > 10) {
    const int32_t a = DecimalValue(GetChoiceText(0, 0));
    const int32_t b = DecimalValue(GetChoiceText(1, 0));
    if (b != a) {
      const int64_t p = (static_cast<int64_t>(t) - a) / (static_cast<int64_t>(b) - a);
      if (p >= 0 && p < n && std::strcmp(GetChoiceText(static_cast<int32_t>(p), 0), text) == 0) {
        SetLong(element, c->GetLong(static_cast<int32_t>(p)));
        return;
      }
    }
  }
  // Sets of 10000 choices or more are not scanned; their text is taken as a plain number below.
  if (n < 10000) {
    for (int32_t i = 0; i < n; ++i) {
      if (std::strcmp(GetChoiceText(i, 0), text) != 0) continue;
      SetLong(element, c->GetLong(i));
      return;
    }
  }
  SetLong(element, t);
}

// --- Address tags -------------------------------------------------------------
const char* SDKTagAddressC::GetValueText(int32_t element, uint32_t mask) {
  // The address is read with GetAddress and printed in 64 bits, past the choice set. A masked
  // request goes to the base method, which reads the value with GetLong.
  if (mask != 0) return SDKTagBaseC::GetValueText(element, mask);
  char* buffer = ValueTextBuffer();
  std::snprintf(buffer, 32, "%lld", static_cast<long long>(GetAddress(element)));
  return buffer;
}

// An address is never taken from a text: a settings file or an application
// restoring texts would choose a pointer the driver later follows. Address
// tags are set by their binary messages only; their text form is for
// showing.
void SDKTagAddressC::SetValueTextAt(int32_t, const char*, uint32_t) { throw static_cast<int>(VYX_ERR_BADTAG); }

// --- Lengths ------------------------------------------------------------------
const char* SDKFormatLength(const SDKRatC& value, int32_t unit) {
  thread_local char buffer[64];
  SDKRatC v = value;
  // The inch case divides by the denominator, so a zero counts as 1.
  if (v.den == 0) v.den = 1;
  switch (unit) {
    case 1: {
      const int64_t n = v.num;
      const int64_t d = v.den;
      const int64_t w = n / d;
      // Wide reduces the remainder, so the power-of-two test sees the lowest terms. 17/2 shows as
      // 8 1/2", 10/3 as 3.33333" and 1/3 as 1/3".
      const SDKRatC rest = SDKRatC::Wide(n - d * w, d);
      const bool powerOfTwo = rest.den > 0 && (rest.den & (rest.den - 1)) == 0;
      if (rest.num == 0)
        std::snprintf(buffer, sizeof buffer, "%ld\"", static_cast<long>(w));
      else if (w != 0 && powerOfTwo)
        std::snprintf(buffer, sizeof buffer, "%ld %ld/%ld\"", static_cast<long>(w), static_cast<long>(rest.num),
                      static_cast<long>(rest.den));
      else if (w != 0)
        std::snprintf(buffer, sizeof buffer, "%g\"", static_cast<double>(n) / static_cast<double>(d));
      else
        std::snprintf(buffer, sizeof buffer, "%ld/%ld\"", static_cast<long>(rest.num), static_cast<long>(rest.den));
      return buffer;
    }
    case 2:
      std::snprintf(buffer, sizeof buffer, "%gcm", v.AsDouble() * 2.54);
      return buffer;
    case 3:
      std::snprintf(buffer, sizeof buffer, "%gpt", v.AsDouble() * 72);
      return buffer;
    default:
      throw VYX_ERR_PARAM;
  }
}

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Reads decimal digits; the value stops growing past 10^15 so that it
// never overflows.
int64_t Digits(const char*& p) {
  int64_t v = 0;
  while (Digit(*p)) {
    // A value below 10^15 takes one more digit, so the result stays under 10^16. The pointer moves
    // on regardless, leaving the caller behind the whole number.
    if (v < 1000000000000000LL) v = v * 10 + (*p - '0');
    ++p;
  }
  return v;
}

}  // namespace

// Reads "8", "8.5", "17/2" or "8 1/2" with an optional unit and answers in inches. A unit in the
// text wins over defaultUnit. Pixels are turned into inches by the resolution resNum/resDen, so
// "300pi" at 300/1 gives 1.
SDKRatC SDKParseLength(const char* text, int32_t defaultUnit, int32_t resNum, int32_t resDen) {
  const char* p = text ? text : "";
  while (Blank(*p)) ++p;
  int64_t w = 0;
  while (Digit(*p)) {
    w = w * 10 + (*p - '0');
    ++p;
    // A larger number is answered with this cap at once, before any unit is read. The test in each
    // round also keeps w far from overflowing.
    if (w > 200000000) return SDKRatC(200000000, 1);
  }
  SDKRatC value(static_cast<int32_t>(w), 1);
  if (!std::isalpha(static_cast<unsigned char>(*p))) {
    if (*p == '.') {
      ++p;
      int64_t f = 0;
      int64_t scale = 1;
      // Eight digits keep w * scale within 64 bits, at most about 2 * 10^16. Further digits are
      // skipped so that the unit behind them is still found.
      for (int i = 0; i < 8 && Digit(*p); ++i, ++p) {
        f = f * 10 + (*p - '0');
        scale *= 10;
      }
      while (Digit(*p)) ++p;
      value = SDKRatC::Wide(w * scale + f, scale);
    } else if (*p == '/') {
      ++p;
      const int64_t d = Digits(p);
      value = SDKRatC::Wide(w, d == 0 ? 1 : d);
    } else if (Blank(*p)) {
      while (Blank(*p)) ++p;
      if (Digit(*p)) {
        const int64_t n = Digits(p);
        // A second number must be the top of a fraction: "8 1/2" becomes 17/2, while "8 1" is
        // refused.
        if (*p != '/') throw VYX_ERR_PARAM;
        ++p;
        int64_t d = Digits(p);
        if (d == 0) d = 1;
        value = SDKRatC(static_cast<int32_t>(w), 1) + SDKRatC::Wide(n, d);
      }
    }
  }
  while (Blank(*p)) ++p;
  const SDKRatC perPixel = SDKRatC::Wide(resDen, resNum);
  if (*p == '"' || std::strncmp(p, "in", 2) == 0) return value;
  // 50/127 is exactly 1/2.54, so centimetres convert without a rounded factor.
  if (std::strncmp(p, "cm", 2) == 0) return value * SDKRatC(50, 127);
  if (std::strncmp(p, "pt", 2) == 0) return value * SDKRatC(1, 72);
  if (std::strncmp(p, "pi", 2) == 0) return value * perPixel;
  switch (defaultUnit) {
    case 0:
      return value * perPixel;
    case 2:
      return value * SDKRatC(50, 127);
    case 3:
      return value * SDKRatC(1, 72);
    default:
      return value;
  }
}
