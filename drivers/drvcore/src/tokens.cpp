// The imprinter and stamp templates' tokens, the text form of the stamp's
// date and time, and the message texts of the token XML.
#include "drvcore/tokens.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <locale>
#include <sstream>
#include <string_view>

#include "drvcore/driver.h"
#include "sdklib/debug.h"

namespace {

// The letters refused in mode 1, and those refused without image address.
// Constant tables: the dialog thread and the scan thread both read them.
constexpr std::string_view kFieldLetters = "ABCDEF";
// E and F are absent here, so without image address those two counters stay available unless mode
// 1 refuses them through kFieldLetters.
constexpr std::string_view kImageAddressLetters = "LABCD";

// strftime patterns, indexed from 0, while a template counts from 1. They must keep '/' as their
// separator, because FormatDate looks for that character when it puts in the chosen delimiter.
constexpr const char* kDateFormats[] = {"%m/%d/%Y", "%m/%d/%y", "%d/%m/%Y", "%d/%m/%y", "%Y/%m/%d",
                                        "%y/%m/%d", "%j",       "%Y/%j",    "%y/%j"};
constexpr const char* kOtherDateFormat = "%m/%d/%y";
// The ".00" is literal text, so hundredths print as 00 whatever the time. Entry 0 is also the
// fallback of FormatTime for an index outside the table.
constexpr const char* kTimeFormats[] = {"%H:%M",    "%H:%M:%S",    "%H:%M:%S.00",    "%I:%M",   "%I:%M:%S",
                                        "%I:%M:%S.00", "%I:%M %p", "%I:%M:%S %p", "%I:%M:%S.00 %p"};

// The delimiters of ImprinterDateDelim 1 to 4 ('0' stands for none).
constexpr std::string_view kDateDelimiters = "0/-._";
// Fill characters: by ImprinterLeadingZeroes (0 blank, 1 zero, 2 none), and
// by a counter's second argument minus '/' ('/' none, '0' zero, '1' blank);
// 'x' is no fill.
constexpr std::string_view kFillBySetting = " 0x";
constexpr std::string_view kFillByArgument = "x0 ";

constexpr size_t kPieceLength = 20;

// Records in a usage mark whether the template gave the value (bit `bit`).
void Mark(SDKBitFlagsC& mask, uint32_t bit, bool given) {
  // The remainder keeps the shift below the width of the word, since a shift by 32 or more is
  // undefined. Bits 1 and 33 therefore share one mark.
  const uint32_t flag = 1u << (bit % 32);
  mask.Assign(given ? mask.Get() | flag : mask.Get() & ~flag);
}

// A decimal number at the start of the text (0 when none).
int32_t Number(const std::string& text) {
  // The sum is 64 bits wide so that one more digit on a value up to INT32_MAX cannot overflow
  // before the check below holds it at INT32_MAX. "65x" gives 65, and "-3" gives 0 because the
  // sign already ends the number.
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(value);
}

// The eight fields of the text form, in its order; `count` of them read.
void ReadFields(const char* text, uint16_t (&fields)[8], int count) {
  // Clearing first means that a null, short or malformed text leaves zeros in the fields it does
  // not reach, so callers can use all eight.
  for (uint16_t& field : fields) field = 0;
  const char* p = text ? text : "";
  // "2024.3.15" fills 2024, 3 and 15 and stops at the end of the text. In "2024..15" the second
  // dot stands where a digit is needed, so reading ends there and only the year is kept.
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      if (!*p) return;
      ++p;  // one separator, whatever it is
    }
    if (*p < '0' || *p > '9') return;
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + static_cast<uint32_t>(*p - '0');
    fields[i] = static_cast<uint16_t>(value);
  }
}

// The format index of a date or time token: its first argument minus 1,
// stored in the format tag and marked as the template's, or without one the
// tag's value, marked as the setting's.
template <class FormatTag>
int32_t FormatIndex(FormatTag& tag, uint32_t method, const std::string& argument) {
  if (argument.empty()) {
    Mark(tag.m_DisabledMask, method, false);
    return tag.GetValue();
  }
  // Argument "3" gives index 2. An argument of "0", or one without a leading digit, gives -1,
  // which FormatDate and FormatTime answer with their fallback format.
  const int32_t index = Number(argument) - 1;
  tag.SetLongAllElements(index);
  Mark(tag.m_DisabledMask, method, true);
  return index;
}

// Takes the fields as local time. Fields 3 (day of week) and 7 (milliseconds) do not enter the
// result. With all fields zero the year lies far before 1970, so the result is not positive, which
// is how FormatDate and FormatTime recognise a text without a date.
int64_t TimeValue(const uint16_t (&fields)[8]) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0.
  t.tm_year = fields[0] - 1900;
  t.tm_mon = fields[1] - 1;
  t.tm_mday = fields[2];
  t.tm_hour = fields[4];
  t.tm_min = fields[5];
  t.tm_sec = fields[6];
  // A negative value lets mktime find out whether daylight saving time applies on that date. A
  // fixed 0 would shift summer times by the daylight saving offset.
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t));
}

}  // namespace

// --- TokenCallbackEx -----------------------------------------------------------

TokenCallbackEx::TokenCallbackEx(SDK_DRIVERC* driver)
    : m_lMode(driver->m_ImprinterMethod.GetValue()),
      m_Tokens{{"S", kCounter}, {"Y", kDate},      {"T", kTime},        {"M", kMessage},     {"_", kBlank},
               {"L", kLevel},   {"N", kNewLine},   {"A", kFieldA},      {"B", kFieldB},      {"C", kFieldC},
               {"D", kFieldD},  {"E", kDocCounter}, {"F", kPageCounter}},
      m_pDriver(driver) {}

TokenCallbackEx::~TokenCallbackEx() = default;

// Mode 1 refuses the field letters even when the scanner supports image address, so that test has
// to come first. A zero specifier passes both tests, and the two other arguments have no
// influence.
bool TokenCallbackEx::IsTokenAllowed(char specifier, char, char) {
  if (m_lMode == 1 && specifier && kFieldLetters.find(specifier) != std::string_view::npos) return false;
  if (m_pDriver->SupportsImageAddress()) return true;
  return !specifier || kImageAddressLetters.find(specifier) == std::string_view::npos;
}

int TokenCallbackEx::WriteToken(const std::string& specifier, const std::string& modifier,
                                const std::string& delimiter, const std::string& text, std::ostream& out) {
  // An unknown specifier writes nothing and leaves no trace in m_dwUsedTokens. The return value is
  // 0 either way, so it does not tell the caller whether the token was known.
  const auto found = m_Tokens.find(specifier);
  if (found == m_Tokens.end()) return 0;
  const int32_t code = found->second;
  // The token code serves as a bit position, so codes must stay below 32.
  m_dwUsedTokens |= 1u << code;
  SDK_DRIVERC& d = *m_pDriver;
  switch (code) {
    case kCounter: WriteCounter(modifier, delimiter, out); break;
    case kDate: WriteDate(modifier, delimiter, out); break;
    case kTime: WriteTime(modifier, out); break;
    case kMessage:
      out << text;
      // The text is written whole. The pieces are only recorded beside it and do not change the
      // output.
      AddMessagePieces(text);
      break;
    case kBlank: out << ' '; break;
    case kLevel: out << 'L'; break;
    case kNewLine: out << std::endl; break;
    case kFieldA: out << d.m_IAStartingStringA.GetValue(); break;
    case kFieldB: out << d.m_IAStartingStringB.GetValue(); break;
    case kFieldC: out << d.m_IAStartingStringC.GetValue(); break;
    case kFieldD: out << d.m_IAStartingStringD.GetValue(); break;
    case kDocCounter: out << d.m_IndexDocCounter.GetValue(); break;
    case kPageCounter: out << d.m_IndexPageCounter.GetValue(); break;
    default: break;
  }
  return 0;
}

void TokenCallbackEx::WriteCounter(const std::string& width, const std::string& fill, std::ostream& out) {
  SDK_DRIVERC& d = *m_pDriver;
  const uint32_t method = static_cast<uint32_t>(d.m_ImprinterMethod.GetValue());
  // 'x' stays in place when the setting or the argument lies outside its table, so an unknown
  // value prints the counter without fill.
  char fillChar = 'x';
  if (fill.empty()) {
    const int32_t setting = d.m_ImprinterLeadingZeroes.GetValue();
    if (setting >= 0 && setting < static_cast<int32_t>(kFillBySetting.size())) fillChar = kFillBySetting[setting];
    Mark(d.m_ImprinterLeadingZeroes.m_DisabledMask, method, false);
  } else {
    // '0' minus '/' is 1 and selects the zero fill, '1' gives 2 and selects the blank. The range
    // check also covers characters that sort before '/'.
    const int position = fill[0] - '/';
    if (position >= 0 && position < static_cast<int>(kFillByArgument.size())) fillChar = kFillByArgument[position];
    d.m_ImprinterLeadingZeroes.SetLongAllElements(fillChar == '0' ? 1 : 0);
    Mark(d.m_ImprinterLeadingZeroes.m_DisabledMask, method, true);
  }
  // The counter width's mark is one per printing state, not per method.
  const uint32_t printing = d.IsPrintingEnabled() ? 1 : 0;
  int32_t digits;
  // A width that starts with '#' counts as not given: the digits come from the tag and the mark is
  // cleared.
  if (width.empty() || width[0] == '#') {
    digits = d.m_ImprinterCounterDigits.GetValue();
    Mark(d.m_ImprinterCounterDigits.m_DisabledMask, printing, false);
  } else {
    digits = Number(width);
    d.m_ImprinterCounterDigits.SetLongAllElements(digits);
    Mark(d.m_ImprinterCounterDigits.m_DisabledMask, printing, true);
  }
  const int32_t counter = d.m_SequentialCounter.GetValue();
  // Without a fill character the digit count has no effect on the output.
  if (fillChar == 'x') {
    out << counter;
    return;
  }
  const std::string value = std::to_string(counter);
  // Counter 42 with 5 digits and fill '0' prints 00042, while 123456 is printed whole, as the
  // width never cuts a number. The test for a positive count comes first because a negative one
  // would turn into a huge size in the cast.
  if (digits > 0 && value.size() < static_cast<size_t>(digits)) out << std::string(digits - value.size(), fillChar);
  out << value;
}

void TokenCallbackEx::WriteDate(const std::string& format, const std::string& delimiter, std::ostream& out) {
  SDK_DRIVERC& d = *m_pDriver;
  const uint32_t method = static_cast<uint32_t>(d.m_ImprinterMethod.GetValue());
  const int32_t index = FormatIndex(d.m_ImprinterDateFormat, method, format);
  // Zero means no delimiter: FormatDate then drops the slashes.
  char delimiterChar = 0;
  if (delimiter.empty()) {
    Mark(d.m_ImprinterDateDelim.m_DisabledMask, method, false);
    const int32_t setting = d.m_ImprinterDateDelim.GetValue();
    if (setting >= 1 && setting < static_cast<int32_t>(kDateDelimiters.size())) delimiterChar = kDateDelimiters[setting];
  } else {
    delimiterChar = delimiter[0];
    const size_t position = kDateDelimiters.find(delimiterChar);
    // Only a delimiter with a setting number is stored and marked, '-' as 2 for instance. Another
    // character still reaches the printed date but leaves the tag and its mark as they were.
    if (position != std::string_view::npos && position >= 1) {
      d.m_ImprinterDateDelim.SetLongAllElements(static_cast<int32_t>(position));
      Mark(d.m_ImprinterDateDelim.m_DisabledMask, method, true);
    }
  }
  out << FormatDate(index, delimiterChar);
}

void TokenCallbackEx::WriteTime(const std::string& format, std::ostream& out) {
  SDK_DRIVERC& d = *m_pDriver;
  const uint32_t method = static_cast<uint32_t>(d.m_ImprinterMethod.GetValue());
  out << FormatTime(FormatIndex(d.m_ImprinterTimeFormat, method, format));
}

void TokenCallbackEx::AddMessagePieces(const std::string& text) {
  // A text of 45 characters gives pieces of 20, 20 and 5, and an empty text gives none.
  for (size_t at = 0; at < text.size(); at += kPieceLength) {
    const std::string piece = text.substr(at, kPieceLength);
    // emplace leaves an existing entry alone, so a repeated piece keeps its first id and uses up
    // no new one. After '6' the ids start again at '1', so ids are not unique once more than six
    // different pieces are recorded.
    if (m_MessagePieces.emplace(piece, m_cNextMessageId).second)
      m_cNextMessageId = m_cNextMessageId == '6' ? '1' : static_cast<char>(m_cNextMessageId + 1);
    if (piece.size() < kPieceLength) break;
  }
}

std::string TokenCallbackEx::Format(int64_t timeValue, const char* format) {
  const std::time_t value = static_cast<std::time_t>(timeValue);
  std::tm local{};
  // localtime_r fills the caller's structure instead of a static one, so threads that format at
  // the same time do not overwrite each other. A time that cannot be converted gives an empty
  // text.
  if (!localtime_r(&value, &local)) return "";
  std::ostringstream text;
  // The facet comes from the global locale, so the morning and afternoon text of %p follows that
  // locale.
  const auto& put = std::use_facet<std::time_put<char>>(std::locale());
  put.put(std::ostreambuf_iterator<char>(text), text, '0', &local, format, format + std::strlen(format));
  return text.str();
}

std::string TokenCallbackEx::FormatDate(int32_t index, char delimiter) {
  SDK_DRIVERC& d = *m_pDriver;
  int64_t value = static_cast<int64_t>(std::time(nullptr));
  if (d.m_StampSpecificDateActive.GetValue() != 0) {
    const char* text = d.m_StampSpecificDate.GetValue();
    value = TimeValueFromText(text);
    SDKDebugTrace("dbg: StampSpecificDate: %s, time_t: %lld", text ? text : "", static_cast<long long>(value));
    // Besides a text without a date, this also leaves out dates up to the start of 1970, whose
    // time value is not positive.
    if (value <= 0) return "";
  }
  const bool known = index >= 0 && index < static_cast<int32_t>(std::size(kDateFormats));
  std::string date = Format(value, known ? kDateFormats[index] : kOtherDateFormat);
  // The patterns already contain slashes, so there is nothing to replace.
  if (delimiter == '/') return date;
  std::string out;
  // 03/15/2024 becomes 03-15-2024 with '-', 03 15 2024 with '_', and 03152024 without a delimiter.
  for (char c : date) {
    if (c != '/') out += c;
    else if (delimiter) out += delimiter == '_' ? ' ' : delimiter;
  }
  return out;
}

std::string TokenCallbackEx::FormatTime(int32_t index) {
  SDK_DRIVERC& d = *m_pDriver;
  int64_t value = static_cast<int64_t>(std::time(nullptr));
  if (d.m_StampSpecificTimeActive.GetValue() != 0) {
    // The text needs its date fields too, because the value is computed from the whole date. With
    // zeros for year, month and day even a valid hour gives a negative value and prints nothing.
    value = TimeValueFromText(d.m_StampSpecificTime.GetValue());
    // A text that gives no time prints no time (as a date prints no date).
    if (value <= 0) return "";
  }
  const bool known = index >= 0 && index < static_cast<int32_t>(std::size(kTimeFormats));
  return Format(value, kTimeFormats[known ? index : 0]);
}

// --- DateTimeText ------------------------------------------------------------------

void DateTimeFromText(const char* text, SYSTEMTIME& out) {
  uint16_t f[8];
  ReadFields(text, f, 8);
  out.wYear = f[0];
  out.wMonth = f[1];
  out.wDay = f[2];
  out.wDayOfWeek = f[3];
  out.wHour = f[4];
  out.wMinute = f[5];
  out.wSecond = f[6];
  out.wMilliseconds = f[7];
}

std::string DateTimeToText(const SYSTEMTIME& t) {
  std::string text;
  // Writes the order that ReadFields expects, without leading zeros: 2024.3.15.5.14.30.0.0 is
  // Friday, 15 March 2024, 14:30. DateTimeFromText reads the same values back.
  for (uint16_t field : {t.wYear, t.wMonth, t.wDay, t.wDayOfWeek, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds})
    text += (text.empty() ? "" : ".") + std::to_string(field);
  return text;
}

std::string DateTimeDatePart(const char* text) {
  SYSTEMTIME t{};
  DateTimeFromText(text ? text : "", t);
  char out[32];
  // The year is padded with blanks and the others with zeros, so an empty or null text gives "
  // 0/00/00". Three 16-bit numbers of at most five digits fit the buffer easily.
  std::snprintf(out, sizeof out, "%4d/%02d/%02d", t.wYear, t.wMonth, t.wDay);
  return out;
}

std::string DateTimeTimePart(const char* text) {
  SYSTEMTIME t{};
  DateTimeFromText(text ? text : "", t);
  char out[32];
  std::snprintf(out, sizeof out, "%02d:%02d", t.wHour, t.wMinute);
  return out;
}

void PutFieldText(unsigned char* place, uint32_t size, const std::string& text) {
  // The size must be ruled out as 0 before size - 1 is formed below, which would wrap to the
  // largest unsigned number and let the copy run past the field.
  if (!place || size == 0) return;
  // One byte is kept for the terminator: "ABCDE" in a field of 4 is stored as "ABC". Bytes behind
  // the terminator keep their old content.
  const size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(place, text.data(), n);
  place[n] = 0;
}

// Counts bytes other than line feeds, so "ab\ncd" has length 4.
size_t DisplayLength(const std::string& text) {
  return text.size() - static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

int64_t TimeValueFromText(const char* text) {
  uint16_t f[8];
  // Seven fields are enough, since TimeValue does not use the milliseconds; the eighth stays 0.
  ReadFields(text, f, 7);
  return TimeValue(f);
}

int64_t DateTimeToTimeValue(const SYSTEMTIME& t) {
  const uint16_t f[8] = {t.wYear, t.wMonth, t.wDay, t.wDayOfWeek, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
  return TimeValue(f);
}

// --- MessageHandler ------------------------------------------------------------------

MessageHandler::~MessageHandler() = default;

int MessageHandler::OnElementStart(const char* name) {
  // The flag limits collection to message elements inside messages; OnElementEnd ignores those
  // found elsewhere.
  if (std::strcmp(name, "messages") == 0) m_bInMessages = true;
  return sdk::kSAXContinue;
}

int MessageHandler::OnCharacters(const char* text) {
  m_sText = text ? text : "";
  return sdk::kSAXContinue;
}

int MessageHandler::OnElementEnd(const char* name) {
  if (std::strcmp(name, "messages") == 0) {
    m_bInMessages = false;
    return 1;
  }
  if (m_bInMessages && std::strcmp(name, "message") == 0) {
    bool known = false;
    // Duplicates are dropped by comparing with each stored text, so the list keeps the order of
    // first appearance.
    for (const std::string& message : m_Messages) known = known || message == m_sText;
    if (!known) m_Messages.push_back(m_sText);
  }
  return sdk::kSAXContinue;
}

int MessageHandler::OnAttribute(const char*, const char*) { return sdk::kSAXContinue; }
