// Clocks and calendar time: the millisecond tick, the performance counter,
// SYSTEMTIME and FILETIME (100-nanosecond intervals since 1 January 1601 UTC).
#pragma once

#include "win32/types.h"

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

typedef struct timecaps_tag {
  UINT wPeriodMin;
  UINT wPeriodMax;
} TIMECAPS, *PTIMECAPS, *LPTIMECAPS;

typedef UINT MMRESULT;
#define TIMERR_NOERROR 0u
#define TIMERR_NOCANDO 97u

// Milliseconds since the system started; the 32-bit form wraps after 49.7 days.
W32API DWORD GetTickCount();
W32API ULONGLONG GetTickCount64();
// The multimedia timer's millisecond clock (the same clock as GetTickCount).
W32API DWORD timeGetTime();
W32API MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size);

W32API BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
W32API BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

W32API void GetSystemTime(LPSYSTEMTIME time);
W32API void GetLocalTime(LPSYSTEMTIME time);
W32API void GetSystemTimeAsFileTime(LPFILETIME time);
W32API BOOL SystemTimeToFileTime(const SYSTEMTIME* system, LPFILETIME file);
W32API BOOL FileTimeToSystemTime(const FILETIME* file, LPSYSTEMTIME system);
W32API BOOL FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local);
W32API BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc);
// -1, 0 or 1 as first is earlier than, equal to or later than second.
W32API LONG CompareFileTime(const FILETIME* first, const FILETIME* second);

// A date or a time as a picture shows it (the current local time when the
// time is null). Date pictures: d dd (day), M MM (month), y yy yyyy (year);
// time pictures: h hh (12-hour), H HH, m mm, s ss, t tt (A/AM, P/PM); text
// in single quotes ('' is a quote) and any other character stand as they
// are. Every locale formats alike; a null picture is refused. Answers the
// characters written with the terminator, or with size 0 the size needed;
// 0 with ERROR_INSUFFICIENT_BUFFER when the text does not fit.
#define TIME_NOSECONDS 0x00000002u
W32API int GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCSTR picture, LPSTR out, int size);
W32API int GetTimeFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR picture, LPSTR out, int size);

namespace win32 {

// Conversions between FILETIME and the Unix clock (the file family stamps
// files with them).
W32API ULONGLONG fileTimeValue(const FILETIME& time);
W32API FILETIME fileTimeFromValue(ULONGLONG value);
W32API FILETIME fileTimeFromUnix(int64_t seconds, uint32_t nanoseconds);
W32API int64_t unixSecondsFromFileTime(const FILETIME& time);

// The source of the millisecond tick behind GetTickCount, GetTickCount64 and
// timeGetTime. Null restores the system's monotonic clock. Answers the
// previous source. Tests install a virtual clock here.
typedef ULONGLONG (*TickSource)();
W32API TickSource setTickSource(TickSource source);

// The wait behind Sleep for a time other than 0 and INFINITE. Null restores
// the real wait. Answers the previous one. A test installs its own to count
// a wait, or to let the clock it controls pass, instead of waiting.
typedef void (*SleepSource)(DWORD milliseconds);
W32API SleepSource setSleepSource(SleepSource source);

// The source of the calendar time behind GetSystemTimeAsFileTime,
// GetSystemTime and GetLocalTime, as a FILETIME value. Null restores the
// system's real-time clock. Answers the previous source. Tests that depend on
// the date install a fixed clock here.
typedef ULONGLONG (*SystemTimeSource)();
W32API SystemTimeSource setSystemTimeSource(SystemTimeSource source);

}  // namespace win32
