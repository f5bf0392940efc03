/*
 * Checks conversions between calendar dates and FILETIME values, the clocks and tick counters, and
 * the date and time pictures. Expected values come from the C library through reference and
 * referenceWeekday, or are written out by hand. Tests that need a fixed moment install a tick or
 * calendar source, which holds for the whole process, so each puts the former source or the
 * default back before it ends.
 */
#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "win32/errors.h"
#include "win32/time.h"

namespace {

// The FILETIME value of 1970-01-01: 11644473600 seconds after 1601-01-01, in units of 100
// nanoseconds.
constexpr ULONGLONG kUnixEpoch = 116444736000000000ull;

// The FILETIME value of a UTC date, computed with the C library's timegm.
ULONGLONG reference(int y, int mo, int d, int h, int mi, int s, int ms) {
  tm t{};
  // The C library counts years from 1900 and months from 0.
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  time_t secs = timegm(&t);
  // The sum is signed because dates before 1970 give negative seconds. One millisecond before 1970
  // has secs = -1 and ms = 999, which is -10000000 + 9990000 = -10000 units from the epoch.
  return static_cast<ULONGLONG>(static_cast<int64_t>(kUnixEpoch) + secs * 10000000ll) + ms * 10000ull;
}

int referenceWeekday(int y, int mo, int d) {
  tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  // Noon keeps the time well inside the day; both conversions are in UTC, so the zone plays no
  // part.
  t.tm_hour = 12;
  time_t secs = timegm(&t);
  tm out;
  gmtime_r(&secs, &out);
  return out.tm_wday;
}

TEST(Time, SystemTimeAndFileTimeAgreeWithTheCLibrary) {
  // The third field is the weekday, left at 0 because the conversion to a FILETIME does not depend
  // on it. The rows include a leap day in a century year, the first second past signed 32-bit Unix
  // time and the last millisecond of 9999.
  const SYSTEMTIME dates[] = {
      {1601, 1, 0, 1, 0, 0, 0, 0},       {1700, 3, 0, 1, 0, 0, 0, 1},
      {1969, 12, 0, 31, 23, 59, 59, 999}, {1970, 1, 0, 1, 0, 0, 0, 0},
      {2000, 2, 0, 29, 12, 34, 56, 789}, {2026, 12, 0, 13, 19, 48, 13, 5},
      {2038, 1, 0, 19, 3, 14, 8, 0},     {2100, 2, 0, 28, 23, 0, 0, 0},
      {9999, 12, 0, 31, 23, 59, 59, 999},
  };
  for (const SYSTEMTIME& st : dates) {
    SCOPED_TRACE(testing::Message() << st.wYear << "-" << st.wMonth << "-" << st.wDay);
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    ULONGLONG value = win32::fileTimeValue(ft);
    // The first row is the zero point of the scale, so it is held against 0 directly.
    if (st.wYear == 1601) {
      EXPECT_EQ(value, 0u);
    } else {
      EXPECT_EQ(value, reference(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                                 st.wMilliseconds));
    }
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, st.wYear);
    EXPECT_EQ(back.wMonth, st.wMonth);
    EXPECT_EQ(back.wDay, st.wDay);
    EXPECT_EQ(back.wHour, st.wHour);
    EXPECT_EQ(back.wMinute, st.wMinute);
    EXPECT_EQ(back.wSecond, st.wSecond);
    EXPECT_EQ(back.wMilliseconds, st.wMilliseconds);
    if (st.wYear >= 1902) {
      EXPECT_EQ(back.wDayOfWeek, referenceWeekday(st.wYear, st.wMonth, st.wDay));
    }
  }
  SYSTEMTIME first;
  FILETIME zero = {0, 0};
  ASSERT_TRUE(FileTimeToSystemTime(&zero, &first));
  EXPECT_EQ(first.wDayOfWeek, 1);  // 1601-01-01 was a Monday
}

TEST(Time, InvalidDatesAreRefused) {
  // Each row breaks one rule: 2001 and 1900 are not leap years, April has 30 days, months run from
  // 1 to 12, and 24, 60, 60 and 1000 are each one past the end of their field. The last row lies a
  // day before the scale begins.
  const SYSTEMTIME bad[] = {
      {2001, 2, 0, 29, 0, 0, 0, 0},  {1900, 2, 0, 29, 0, 0, 0, 0}, {2024, 13, 0, 1, 0, 0, 0, 0},
      {2024, 0, 0, 1, 0, 0, 0, 0},   {2024, 4, 0, 31, 0, 0, 0, 0}, {2024, 1, 0, 1, 24, 0, 0, 0},
      {2024, 1, 0, 1, 0, 60, 0, 0},  {2024, 1, 0, 1, 0, 0, 60, 0}, {2024, 1, 0, 1, 0, 0, 0, 1000},
      {1600, 12, 0, 31, 0, 0, 0, 0},
  };
  for (const SYSTEMTIME& st : bad) {
    SCOPED_TRACE(testing::Message() << st.wYear << "-" << st.wMonth << "-" << st.wDay << " "
                                    << st.wHour << ":" << st.wMinute << ":" << st.wSecond);
    FILETIME ft{1, 1};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // With the top bit set the value is negative as a signed 64-bit number, and it is refused.
  FILETIME negative = {0, 0x80000000u};
  SYSTEMTIME st;
  EXPECT_FALSE(FileTimeToSystemTime(&negative, &st));
}

TEST(Time, ClocksFollowTheSystemClock) {
  // The two readings of time() enclose the FILETIME reading, which must fall between them.
  time_t before = time(nullptr);
  SYSTEMTIME utc;
  GetSystemTime(&utc);
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  time_t after = time(nullptr);
  int64_t secs = win32::unixSecondsFromFileTime(ft);
  EXPECT_GE(secs, before);
  // time() reads the coarse clock, which can lag the precise one by a tick
  // across a second boundary: allow the precise reading one second more.
  EXPECT_LE(secs, after + 1);
  tm ref;
  gmtime_r(&after, &ref);
  EXPECT_EQ(utc.wYear, ref.tm_year + 1900);
  EXPECT_EQ(utc.wDayOfWeek, ref.tm_wday);

  // Local time is UTC moved by the zone's offset.
  SYSTEMTIME local;
  GetLocalTime(&local);
  tm lt;
  time_t now = time(nullptr);
  localtime_r(&now, &lt);
  EXPECT_EQ(local.wYear, lt.tm_year + 1900);
  EXPECT_EQ(local.wMonth, lt.tm_mon + 1);
  FILETIME localFt, utcAgain;
  ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &localFt));
  // Converting to local time and back must return the exact value, with no unit lost.
  ASSERT_TRUE(LocalFileTimeToFileTime(&localFt, &utcAgain));
  EXPECT_EQ(CompareFileTime(&utcAgain, &ft), 0);
  // tm_gmtoff is in seconds east of UTC: one hour east is 3600 * 10000000 units. The cast turns
  // the wrapped unsigned difference into a negative number for zones to the west.
  EXPECT_EQ(static_cast<int64_t>(win32::fileTimeValue(localFt) - win32::fileTimeValue(ft)),
            lt.tm_gmtoff * 10000000ll);
}

TEST(Time, FileTimeHelpers) {
  FILETIME a = win32::fileTimeFromUnix(0, 0);
  EXPECT_EQ(win32::fileTimeValue(a), kUnixEpoch);
  // The second argument is in nanoseconds: 500 of them are 5 units, on top of 10000000 for the
  // second.
  FILETIME b = win32::fileTimeFromUnix(1, 500);
  EXPECT_EQ(win32::fileTimeValue(b), kUnixEpoch + 10000005u);
  EXPECT_EQ(CompareFileTime(&a, &b), -1);
  EXPECT_EQ(CompareFileTime(&b, &a), 1);
  // One unit before the epoch counts as second -1, so the division rounds down and not towards
  // zero.
  EXPECT_EQ(win32::unixSecondsFromFileTime(win32::fileTimeFromValue(kUnixEpoch - 1)), -1);
  EXPECT_EQ(win32::unixSecondsFromFileTime(b), 1);
}

ULONGLONG g_virtualNow = 0;
// Milliseconds that stand still until the test moves them.
ULONGLONG virtualClock() { return g_virtualNow; }

TEST(Tick, ThirtyTwoBitTickWrapsAndFollowsAnInstalledClock) {
  DWORD a = GetTickCount();
  ULONGLONG a64 = GetTickCount64();
  // Both counters read the same clock, so the low 32 bits may differ only by the time between the
  // calls; the unsigned subtraction holds across a wrap.
  EXPECT_EQ(static_cast<DWORD>(a64) - a < 1000u, true);

  // Ten below the largest 32-bit value, 0xFFFFFFF5. Thirty more gives 0x100000013, whose low half
  // is 19.
  g_virtualNow = 0xFFFFFFFFull - 10;
  win32::TickSource previous = win32::setTickSource(&virtualClock);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF5u);
  EXPECT_EQ(timeGetTime(), 0xFFFFFFF5u);
  DWORD start = GetTickCount();
  g_virtualNow += 30;  // past the 32-bit wrap
  EXPECT_EQ(GetTickCount(), 19u);
  EXPECT_EQ(GetTickCount64(), 0x100000013ull);
  // Unsigned differences still measure the time across the wrap.
  EXPECT_EQ(GetTickCount() - start, 30u);
  // Puts the former clock back and checks that the installed one was in place until now.
  EXPECT_EQ(win32::setTickSource(previous), &virtualClock);
  EXPECT_GE(GetTickCount64(), a64);
}

ULONGLONG fixedCalendar() { return kUnixEpoch + 1797076800ull * 10000000ull + 1234567ull; }  // 2026-12-12 12:00:00.1234567 UTC

TEST(Clock, CalendarTimeFollowsAnInstalledSource) {
  FILETIME before;
  GetSystemTimeAsFileTime(&before);
  win32::SystemTimeSource previous = win32::setSystemTimeSource(&fixedCalendar);
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  EXPECT_EQ(win32::fileTimeValue(ft), fixedCalendar());
  SYSTEMTIME st;
  GetSystemTime(&st);
  EXPECT_EQ(st.wYear, 2026);
  EXPECT_EQ(st.wMonth, 12);
  EXPECT_EQ(st.wDay, 12);
  EXPECT_EQ(st.wDayOfWeek, 6);  // a Saturday
  EXPECT_EQ(st.wHour, 12);
  // The fraction of 1234567 units is 123.4567 ms, and the rest is cut off, not rounded.
  EXPECT_EQ(st.wMilliseconds, 123);
  EXPECT_EQ(win32::setSystemTimeSource(previous), &fixedCalendar);
  GetSystemTimeAsFileTime(&ft);
  // The real clock is back, so it cannot read earlier than at the start of the test.
  EXPECT_GE(win32::fileTimeValue(ft), win32::fileTimeValue(before));
}

TEST(Tick, PerformanceCounterIsMonotonic) {
  LARGE_INTEGER f, c1, c2;
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  EXPECT_GT(f.QuadPart, 0);
  ASSERT_TRUE(QueryPerformanceCounter(&c1));
  struct timespec ts = {0, 20000000};
  nanosleep(&ts, nullptr);
  ASSERT_TRUE(QueryPerformanceCounter(&c2));
  // The frequency is counts per second, so a fiftieth of it is 20 ms, the time slept above.
  EXPECT_GE(c2.QuadPart - c1.QuadPart, f.QuadPart / 50);  // at least 20 ms
  TIMECAPS caps;
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
  EXPECT_GE(caps.wPeriodMin, 1u);
}

}  // namespace

namespace {

TEST(DateTimeFormat, PicturesOfTheSessionLogName) {
  SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 3;
  t.wDay = 7;
  t.wHour = 14;
  t.wMinute = 5;
  t.wSecond = 9;
  char out[32];
  // The count returned includes the terminator: eight digits and one more.
  EXPECT_EQ(GetDateFormatA(2048, 0, &t, "yyyyMMdd", out, sizeof out), 9);
  EXPECT_STREQ(out, "20260307");
  EXPECT_EQ(GetTimeFormatA(2048, 0, &t, "HHmmss", out, sizeof out), 7);
  EXPECT_STREQ(out, "140509");
  struct Case {
    // Chooses between the date and the time function.
    bool date;
    const char* picture;
    const char* text;
  };
  // The number of letters sets the width, so d gives 7 and dd gives 07. Quoted text is copied, and
  // a doubled quote inside it stands for one quote. Letters of the other kind are copied too: HHmm
  // means nothing in a date picture, nor dd in a time picture.
  const Case cases[] = {
      {true, "d/M/yy", "7/3/26"},        {true, "dd.MM.yyyy", "07.03.2026"}, {true, "'day' d", "day 7"},
      {true, "'it''s' d", "it's 7"},     {false, "h:mm tt", "2:05 PM"},      {false, "H:m:s t", "14:5:9 P"},
      {false, "hh 'o''clock'", "02 o'clock"}, {true, "HHmm", "HHmm"},     {false, "dd", "dd"},
  };
  for (const Case& c : cases) {
    const int written = c.date ? GetDateFormatA(2048, 0, &t, c.picture, out, sizeof out)
                               : GetTimeFormatA(2048, 0, &t, c.picture, out, sizeof out);
    EXPECT_EQ(written, static_cast<int>(std::strlen(c.text)) + 1) << c.picture;
    EXPECT_STREQ(out, c.text) << c.picture;
  }
  // On the 12-hour clock hour 0 is written as 12.
  t.wHour = 0;
  EXPECT_GT(GetTimeFormatA(2048, 0, &t, "h tt", out, sizeof out), 0);
  EXPECT_STREQ(out, "12 AM");
}

TEST(DateTimeFormat, SizesAndErrors) {
  SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 12;
  t.wDay = 14;
  EXPECT_EQ(GetDateFormatA(2048, 0, &t, "yyyyMMdd", nullptr, 0), 9) << "the size needed";
  char small[4] = {'x', 'x', 'x', 'x'};
  // Four bytes cannot hold the nine needed, so the call fails with 0.
  EXPECT_EQ(GetDateFormatA(2048, 0, &t, "yyyyMMdd", small, sizeof small), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(GetDateFormatA(2048, 0, &t, nullptr, small, sizeof small), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Without a time: the current local time, from the clock tests can fix.
  win32::setSystemTimeSource([]() -> ULONGLONG { return 116444736000000000ull; });  // 1970-01-01 00:00 UTC
  const char* zone = getenv("TZ");
  // Copied, because the pointer from getenv may not survive the setenv below.
  const std::string saved = zone ? zone : "";
  setenv("TZ", "UTC", 1);
  // Makes the C library take up the new zone, so that the local date is the UTC date; west of UTC
  // the fixed moment would still be 31 December 1969.
  tzset();
  char now[16];
  EXPECT_EQ(GetDateFormatA(2048, 0, nullptr, "yyyyMMdd", now, sizeof now), 9);
  EXPECT_STREQ(now, "19700101");
  // Null brings the system clock back for the tests that follow.
  win32::setSystemTimeSource(nullptr);
  // A zone that was not set is removed again, because an empty TZ is not the same as none.
  if (zone)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
