/*
 * Answers the Win32 clock, calendar and date-formatting calls from the POSIX clocks. Tick counts
 * go through tickNow() and the wall clock through realNow(); each asks a replaceable source first
 * and falls back to clock_gettime when none is set. Wall-clock values travel as one 64-bit count
 * of 100-ns units since 1601, which is split into the halves of a FILETIME or, through
 * civilFromDays(), into calendar fields. The two source pointers are the shared mutable state, and
 * they are atomic so that they can be swapped while other threads read the time.
 */
#include "win32/time.h"

#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "win32/errors.h"

namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kUnixEpoch = 116444736000000000ull;
constexpr ULONGLONG kPerSecond = 10000000ull;
constexpr int64_t kPerformanceFrequency = 10000000;  // 100-ns units, as Windows usually reports

ULONGLONG monotonicMilliseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000u;
}

// Null means the host's monotonic clock. The acquire load in tickNow() pairs with the exchange in
// setTickSource(), so a thread that sees a new source also sees what was written before it was
// set.
std::atomic<win32::TickSource> g_tickSource{nullptr};

ULONGLONG tickNow() {
  win32::TickSource source = g_tickSource.load(std::memory_order_acquire);
  return source ? source() : monotonicMilliseconds();
}

std::atomic<win32::SystemTimeSource> g_systemTimeSource{nullptr};

ULONGLONG realNow() {
  win32::SystemTimeSource source = g_systemTimeSource.load(std::memory_order_acquire);
  if (source) return source();
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // Whole seconds become 10,000,000 units each and nanoseconds lose their last two digits, since
  // one unit is 100 ns.
  return kUnixEpoch + static_cast<ULONGLONG>(ts.tv_sec) * kPerSecond +
         static_cast<ULONGLONG>(ts.tv_nsec) / 100u;
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; SystemTimeToFileTime() tests it before
// calling here.
int daysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (negative before it).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so that a leap day is the last day of its year. 1970-01-01 becomes
  // month 10 of year 1969: era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 =
  // 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // gives era -1 and yoe 399, not era 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months count from 0 for March, and (153 * m + 2) / 5 gives the days before each: 0, 31, 61 and
  // so on. The -3 wraps as unsigned, and the addition wraps it back.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil(), by the same 400-year eras of 146097 days and years that start in
// March. Day 0 gives doe 135080, yoe 369, doy 306 and mp 10, hence 1970-01-01.
void civilFromDays(int64_t z, int& year, unsigned& month, unsigned& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. The last term matters on the final day of an
  // era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(y + (month <= 2));
}

// Seconds east of UTC of the local zone at the given Unix time.
int64_t localOffsetAt(time_t when) {
  // The offset holds for that instant, daylight saving included, so it can differ between two
  // times in one zone.
  tm local;
  localtime_r(&when, &local);
  return local.tm_gmtoff;
}

void systemTimeFromValue(ULONGLONG value, SYSTEMTIME* out) {
  ULONGLONG seconds = value / kPerSecond;
  const ULONGLONG days = seconds / 86400u;
  const ULONGLONG inDay = seconds % 86400u;
  int year;
  unsigned month, day;
  // Day 0 of the FILETIME epoch is 1601-01-01, 134774 days before 1970-01-01.
  civilFromDays(static_cast<int64_t>(days) - 134774, year, month, day);
  out->wYear = static_cast<WORD>(year);
  out->wMonth = static_cast<WORD>(month);
  out->wDay = static_cast<WORD>(day);
  // 1601-01-01 was a Monday.
  out->wDayOfWeek = static_cast<WORD>((days + 1) % 7);
  out->wHour = static_cast<WORD>(inDay / 3600u);
  out->wMinute = static_cast<WORD>(inDay / 60u % 60u);
  out->wSecond = static_cast<WORD>(inDay % 60u);
  out->wMilliseconds = static_cast<WORD>(value / 10000u % 1000u);
}

}  // namespace

namespace win32 {

ULONGLONG fileTimeValue(const FILETIME& time) {
  // Widened before the shift, because shifting a 32-bit DWORD by 32 is undefined. High 1 and low 2
  // give 4294967298.
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME fileTimeFromValue(ULONGLONG value) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(value);
  ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return ft;
}

FILETIME fileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
  // Signed, so that seconds before 1970 subtract from the epoch. A result before 1601 has no
  // FILETIME and becomes 0 below.
  int64_t value = static_cast<int64_t>(kUnixEpoch) + seconds * static_cast<int64_t>(kPerSecond) +
                  nanoseconds / 100;
  return fileTimeFromValue(value < 0 ? 0 : static_cast<ULONGLONG>(value));
}

int64_t unixSecondsFromFileTime(const FILETIME& time) {
  int64_t value = static_cast<int64_t>(fileTimeValue(time));
  int64_t rel = value - static_cast<int64_t>(kUnixEpoch);
  // Floor division so that times before 1970 round down.
  int64_t q = rel / static_cast<int64_t>(kPerSecond);
  // C++ division rounds toward zero: 1.5 s before 1970 is -15000000 units, which gives -1 with
  // remainder -5000000, and the step down makes it -2.
  if (rel % static_cast<int64_t>(kPerSecond) < 0) --q;
  return q;
}

// Hands back the source it replaces, so a caller can restore it later; null returns to the host's
// clock.
TickSource setTickSource(TickSource source) {
  return g_tickSource.exchange(source, std::memory_order_acq_rel);
}

SystemTimeSource setSystemTimeSource(SystemTimeSource source) {
  return g_systemTimeSource.exchange(source, std::memory_order_acq_rel);
}

}  // namespace win32

// Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days. Unsigned subtraction of
// two counts still gives the right interval across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(tickNow()); }
ULONGLONG GetTickCount64() { return tickNow(); }
DWORD timeGetTime() { return static_cast<DWORD>(tickNow()); }

MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size) {
  if (!caps || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  caps->wPeriodMin = 1;
  caps->wPeriodMax = 1000000;
  return TIMERR_NOERROR;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Reads the clock directly, so setTickSource() has no effect here. The division by 100 must
  // agree with kPerformanceFrequency, or callers who divide by the frequency get wrong times.
  count->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * kPerformanceFrequency + ts.tv_nsec / 100;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  frequency->QuadPart = kPerformanceFrequency;
  return TRUE;
}

void GetSystemTimeAsFileTime(LPFILETIME time) {
  if (time) *time = win32::fileTimeFromValue(realNow());
}

void GetSystemTime(LPSYSTEMTIME time) {
  if (time) systemTimeFromValue(realNow(), time);
}

void GetLocalTime(LPSYSTEMTIME time) {
  if (!time) return;
  ULONGLONG now = realNow();
  time_t unixNow = static_cast<time_t>((now - kUnixEpoch) / kPerSecond);
  // Shifts the UTC count by the zone's offset and then splits it as if it were UTC. Signed, since
  // zones west of Greenwich have negative offsets; one hour is 36000000000 units.
  int64_t local = static_cast<int64_t>(now) + localOffsetAt(unixNow) * static_cast<int64_t>(kPerSecond);
  systemTimeFromValue(static_cast<ULONGLONG>(local), time);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* system, LPFILETIME file) {
  // The order of the tests matters: pointers before their fields, and the month before
  // daysInMonth() uses it as an index. Starting at 1601 keeps the day count below from going
  // negative.
  if (!system || !file || system->wYear < 1601 || system->wYear > 30827 || system->wMonth < 1 ||
      system->wMonth > 12 || system->wDay < 1 ||
      system->wDay > daysInMonth(system->wYear, system->wMonth) || system->wHour > 23 ||
      system->wMinute > 59 || system->wSecond > 59 || system->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The day of the week is ignored, as on Windows.
  int64_t days = daysFromCivil(system->wYear, system->wMonth, system->wDay) + 134774;
  ULONGLONG seconds = static_cast<ULONGLONG>(days) * 86400u + system->wHour * 3600u +
                      system->wMinute * 60u + system->wSecond;
  *file = win32::fileTimeFromValue(seconds * kPerSecond + system->wMilliseconds * 10000ull);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* file, LPSYSTEMTIME system) {
  // Refuses counts of 2^63 and above. The largest count let through falls in the year 30828, which
  // still fits the WORD of wYear.
  if (!file || !system || (file->dwHighDateTime & 0x80000000u)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  systemTimeFromValue(win32::fileTimeValue(*file), system);
  return TRUE;
}

// Both directions use the zone's current offset from UTC, as Windows does.
BOOL FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local) {
  if (!utc || !local) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A negative offset wraps when cast to unsigned, and the sum modulo 2^64 is still the right
  // earlier time.
  int64_t offset = localOffsetAt(::time(nullptr)) * static_cast<int64_t>(kPerSecond);
  *local = win32::fileTimeFromValue(win32::fileTimeValue(*utc) + static_cast<ULONGLONG>(offset));
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc) {
  if (!local || !utc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int64_t offset = localOffsetAt(::time(nullptr)) * static_cast<int64_t>(kPerSecond);
  *utc = win32::fileTimeFromValue(win32::fileTimeValue(*local) - static_cast<ULONGLONG>(offset));
  return TRUE;
}

LONG CompareFileTime(const FILETIME* first, const FILETIME* second) {
  // Both pointers must be valid. Joining the halves first lets one comparison decide, instead of
  // high and then low.
  ULONGLONG a = win32::fileTimeValue(*first), b = win32::fileTimeValue(*second);
  return a < b ? -1 : a > b ? 1 : 0;
}

namespace {

// Formats the picture with the fields of a date (d, M, y) or of a time (h,
// H, m, s, t).
int FormatPicture(const SYSTEMTIME* given, LPCSTR picture, LPSTR out, int size, bool date) {
  // A size of 0 asks for the length needed, so only then may the output be null.
  if (!picture || size < 0 || (size > 0 && !out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  SYSTEMTIME now;
  if (!given) GetLocalTime(&now);
  const SYSTEMTIME& t = given ? *given : now;
  const std::string letters = date ? "dMy" : "hHmst";
  std::string text;
  for (const char* at = picture; *at;) {
    // Quoted text is copied as it stands, and a doubled quote inside it stands for one: 'o''clock'
    // gives o'clock.
    if (*at == '\'') {
      for (++at; *at; ++at) {
        if (*at == '\'') {
          if (at[1] != '\'') break;
          ++at;
        }
        text += *at;
      }
      // An unclosed quote runs to the end of the picture; stepping on then would pass the
      // terminator.
      if (*at) ++at;
      continue;
    }
    if (letters.find(*at) == std::string::npos) {
      text += *at++;
      continue;
    }
    const char letter = *at;
    size_t count = 0;
    while (*at == letter) ++at, ++count;
    char field[16] = {};
    const int hour12 = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
    switch (letter) {
      case 'd': std::snprintf(field, sizeof field, count >= 2 ? "%02u" : "%u", unsigned{t.wDay}); break;
      case 'M': std::snprintf(field, sizeof field, count >= 2 ? "%02u" : "%u", unsigned{t.wMonth}); break;
      case 'y':
        // For the year 2005, y gives 5, yy gives 05, and three or more letters give 2005.
        if (count <= 2)
          std::snprintf(field, sizeof field, count == 2 ? "%02u" : "%u", unsigned{t.wYear} % 100u);
        else
          std::snprintf(field, sizeof field, "%04u", unsigned{t.wYear});
        break;
      case 'h': std::snprintf(field, sizeof field, count >= 2 ? "%02d" : "%d", hour12); break;
      case 'H': std::snprintf(field, sizeof field, count >= 2 ? "%02u" : "%u", unsigned{t.wHour}); break;
      case 'm': std::snprintf(field, sizeof field, count >= 2 ? "%02u" : "%u", unsigned{t.wMinute}); break;
      case 's': std::snprintf(field, sizeof field, count >= 2 ? "%02u" : "%u", unsigned{t.wSecond}); break;
      case 't': std::snprintf(field, sizeof field, "%s", t.wHour < 12 ? (count >= 2 ? "AM" : "A") : (count >= 2 ? "PM" : "P")); break;
      default: break;
    }
    text += field;
  }
  // Counts the terminator, both in the size answered and in the bytes copied. A buffer too small
  // is left untouched.
  const int needed = static_cast<int>(text.size()) + 1;
  if (size == 0) return needed;
  if (needed > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, text.c_str(), static_cast<size_t>(needed));
  return needed;
}

}  // namespace

int GetDateFormatA(LCID, DWORD, const SYSTEMTIME* date, LPCSTR picture, LPSTR out, int size) {
  return FormatPicture(date, picture, out, size, true);
}

int GetTimeFormatA(LCID, DWORD, const SYSTEMTIME* time, LPCSTR picture, LPSTR out, int size) {
  return FormatPicture(time, picture, out, size, false);
}
