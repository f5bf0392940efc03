// The date-time picker: a SYSTEMTIME shown through a format, changed field
// by field with the arrow keys or by picking a day from the drop-down
// calendar (the test driver's pickDate), within an optional range.
//
// Formats: d dd ddd dddd (day, weekday), M MM MMM MMMM (month), y yy yyy
// yyyy (year; y and yy the last digits), h hh H HH m mm s ss, t tt (A/P,
// AM/PM), 'quoted' text ('' a quote), and runs of X that the parent fills
// in (DTN_FORMATQUERY, DTN_FORMAT). Without DTM_SETFORMAT the style's format
// is used: "M/d/yyyy", "dddd, MMMM dd, yyyy" (DTS_LONGDATEFORMAT) or
// "h:mm:ss tt" (DTS_TIMEFORMAT).
//
// The calendar is not a window of its own: the drop-down button (or F4, or
// Alt+Down) sends DTN_DROPDOWN, and a day is then picked by the driver,
// which sends DTN_DATETIMECHANGE and DTN_CLOSEUP. Values outside the range
// are refused by DTM_SETSYSTEMTIME and by the driver; a new range pulls the
// current value inside. DTM_SETSYSTEMTIME tells the parent nothing.
#include <cstring>
#include <string>
#include <vector>

#include "comctl.h"

namespace win32::ui::comctl {
namespace {

// Messages reach dateTimeProc, which changes one DateTimeState per window and paints from it. The
// format is never kept in parsed form: fieldsOf parses it anew whenever text or fields are needed,
// and the state's field number is an index into that result. Keys and up-down clicks go through
// stepField, which steps one field, clamps the result to the range and reports it with tellChange;
// dateTimePick sets a value from outside and reports it the same way. Notifications run parent
// code before they return, so new state is stored before the parent is told.
constexpr int kTextLeft = 2;

const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

// Everything but literal and callback maps to a part of SYSTEMTIME that stepped can change.
enum class Kind { literal, day, weekday, month, year, hour12, hour24, minute, second, ampm, callback };

// One run of the format. For the date and time kinds the length of spec picks the form, so "M",
// "MM", "MMM" and "MMMM" are all Kind::month and differ only in spec.size().
struct Field {
  Kind kind = Kind::literal;
  std::string spec;  // the format letters, or the literal text
};

struct DateTimeState : ControlState {
  // Stays in place while none is set, so unticking and ticking the box brings the same date back.
  SYSTEMTIME value{};
  bool none = false;
  // GDTR_MIN and GDTR_MAX bits telling which entries of limits count; an entry whose bit is clear
  // is ignored, whatever it holds.
  UINT ranges = 0;
  SYSTEMTIME limits[2]{};
  std::string format;
  // Selects format over the style's own one. While it is false, fieldsOf asks the current window
  // style each time, so nothing has to be refreshed here when the style changes.
  bool ownFormat = false;
  HFONT font = nullptr;
  // An index into fieldsOf(), counting literals too; -1 means none chosen yet. In "M/d/yyyy" the
  // month is 0, the day 2 and the year 4.
  int field = -1;  // the field the arrow keys change
  // True from DTN_DROPDOWN to DTN_CLOSEUP, which keeps the two notifications paired.
  bool dropped = false;
};

DateTimeState* dateStateFor(HWND h) { return stateOf<DateTimeState>(h); }

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// The month must be 1 to 12, as it indexes the table directly; validTime checks the month before
// it calls this.
int daysIn(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// wDayOfWeek is not looked at, because callers pass accepted times through normalised, which works
// it out again. The order of the tests matters: daysIn may only be reached with a month already
// known to be 1 to 12.
bool validTime(const SYSTEMTIME& t) {
  return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
         t.wDay <= daysIn(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 &&
         t.wMilliseconds < 1000;
}

// Day of the week by Zeller's congruence (0 = Sunday).
WORD weekday(int y, int m, int d) {
  // January and February count as months 13 and 14 of the year before, which puts the leap day at
  // the end of the counted year.
  if (m < 3) {
    m += 12;
    --y;
  }
  int k = y % 100, j = y / 100;
  // Adding 5 * j instead of subtracting 2 * j gives the same remainder by 7 and keeps the sum from
  // going negative. For 29 February 2024, m is 14, k is 23 and j is 20: 29 + 39 + 23 + 5 + 5 + 100
  // = 201, which leaves 5, and the next line turns that into 4, Thursday.
  int h = (d + 13 * (m + 1) / 5 + k + k / 4 + j / 4 + 5 * j) % 7;  // 0 = Saturday
  return static_cast<WORD>((h + 6) % 7);
}

// Makes wDayOfWeek agree with the date. Needed after each change of day, month or year, since
// fieldText takes the weekday name from wDayOfWeek and not from the date.
SYSTEMTIME normalised(SYSTEMTIME t) {
  t.wDayOfWeek = weekday(t.wYear, t.wMonth, t.wDay);
  return t;
}

// Orders two times, ignoring the day of the week.
int compare(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  // Listed from the most to the least significant part, so the first difference decides.
  const WORD SYSTEMTIME::*order[] = {&SYSTEMTIME::wYear,   &SYSTEMTIME::wMonth,  &SYSTEMTIME::wDay,
                                     &SYSTEMTIME::wHour,   &SYSTEMTIME::wMinute, &SYSTEMTIME::wSecond,
                                     &SYSTEMTIME::wMilliseconds};
  for (auto f : order)
    if (a.*f != b.*f) return a.*f < b.*f ? -1 : 1;
  return 0;
}

// Both limits are themselves allowed values, and the time of day counts as well: with a maximum of
// 20 June 00:00:00, 20 June 08:00 is outside.
bool inRange(const DateTimeState& s, const SYSTEMTIME& t) {
  if ((s.ranges & GDTR_MIN) && compare(t, s.limits[0]) < 0) return false;
  if ((s.ranges & GDTR_MAX) && compare(t, s.limits[1]) > 0) return false;
  return true;
}

SYSTEMTIME clamped(const DateTimeState& s, const SYSTEMTIME& t) {
  if ((s.ranges & GDTR_MIN) && compare(t, s.limits[0]) < 0) return s.limits[0];
  if ((s.ranges & GDTR_MAX) && compare(t, s.limits[1]) > 0) return s.limits[1];
  return t;
}

std::string defaultFormat(DWORD style) {
  // These format styles are values of several bits that overlap: DTS_TIMEFORMAT includes the
  // DTS_UPDOWN bit, and DTS_SHORTDATECENTURYFORMAT includes the DTS_LONGDATEFORMAT bit. Testing
  // for a nonzero result would take a plain up-down date picker for a time picker, so the whole
  // masked value is compared.
  if ((style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT) return "h:mm:ss tt";
  if ((style & DTS_SHORTDATECENTURYFORMAT) == DTS_LONGDATEFORMAT) return "dddd, MMMM dd, yyyy";
  return "M/d/yyyy";
}

// Cuts a format into runs of equal characters. "h:mm:ss tt" becomes hour12 "h", literal ":",
// minute "mm", literal ":", second "ss", literal " " and ampm "tt". Letters with no meaning here
// are shown as they stand.
std::vector<Field> parse(const std::string& f) {
  std::vector<Field> out;
  // Neighbouring literal pieces are joined into one field, so quoted text next to punctuation
  // takes a single index.
  auto literal = [&](const std::string& text) {
    if (!out.empty() && out.back().kind == Kind::literal) out.back().spec += text;
    else out.push_back(Field{Kind::literal, text});
  };
  for (size_t i = 0; i < f.size();) {
    char c = f[i];
    if (c == '\'') {
      if (i + 1 < f.size() && f[i + 1] == '\'') {  // '' outside quotes is a quote
        literal("'");
        i += 2;
        continue;
      }
      std::string text;
      size_t j = i + 1;
      // Reads up to the closing quote. Without one the rest of the format is the text, j stops at
      // the end and the outer loop finishes.
      for (; j < f.size(); ++j) {
        if (f[j] != '\'') {
          text += f[j];
        } else if (j + 1 < f.size() && f[j + 1] == '\'') {
          text += '\'';
          ++j;
        } else {
          break;
        }
      }
      literal(text);
      i = j + 1;
      continue;
    }
    size_t j = i;
    while (j < f.size() && f[j] == c) ++j;
    std::string run = f.substr(i, j - i);
    size_t n = run.size();
    Kind k = Kind::literal;
    switch (c) {
      case 'd': k = n >= 3 ? Kind::weekday : Kind::day; break;
      case 'M': k = Kind::month; break;
      case 'y': k = Kind::year; break;
      case 'h': k = Kind::hour12; break;
      case 'H': k = Kind::hour24; break;
      case 'm': k = Kind::minute; break;
      case 's': k = Kind::second; break;
      case 't': k = Kind::ampm; break;
      case 'X': k = Kind::callback; break;
      default: break;
    }
    // Runs longer than four letters are cut to four, so fieldText meets no longer form; a callback
    // keeps its full length because the parent tells its fields apart by their run of X.
    if (k == Kind::literal) literal(run);
    else out.push_back(Field{k, run.substr(0, k == Kind::callback ? n : std::min<size_t>(n, 4))});
    i = j;
  }
  return out;
}

std::string two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

// The text of one field. A callback field asks the parent each time, so every call of display,
// whether for painting, WM_GETTEXT or WM_GETTEXTLENGTH, sends the notification again.
std::string fieldText(HWND h, const Field& f, const SYSTEMTIME& t) {
  size_t n = f.spec.size();
  switch (f.kind) {
    case Kind::literal: return f.spec;
    case Kind::day: return n == 1 ? std::to_string(t.wDay) : two(t.wDay);
    case Kind::weekday: {
      std::string name = kDays[t.wDayOfWeek % 7];
      return n == 3 ? name.substr(0, 3) : name;
    }
    case Kind::month: {
      if (n <= 2) return n == 1 ? std::to_string(t.wMonth) : two(t.wMonth);
      // Adding 11 is subtracting 1 without going below zero: January (1) gives 0, December (12)
      // gives 11.
      std::string name = kMonths[(t.wMonth + 11) % 12];
      return n == 3 ? name.substr(0, 3) : name;
    }
    case Kind::year:
      if (n == 1) return std::to_string(t.wYear % 10);
      if (n == 2) return two(t.wYear % 100);
      return std::to_string(t.wYear);
    case Kind::hour12: {
      // Hours 0 and 12 both read 12; 13 reads 1.
      int v = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
      return n == 1 ? std::to_string(v) : two(v);
    }
    case Kind::hour24: return n == 1 ? std::to_string(t.wHour) : two(t.wHour);
    case Kind::minute: return n == 1 ? std::to_string(t.wMinute) : two(t.wMinute);
    case Kind::second: return n == 1 ? std::to_string(t.wSecond) : two(t.wSecond);
    case Kind::ampm: return std::string(t.wHour < 12 ? "AM" : "PM").substr(0, n == 1 ? 1 : 2);
    case Kind::callback: {
      NMDATETIMEFORMATA nm{};
      nm.pszFormat = f.spec.c_str();
      nm.st = t;
      notifyParent(h, DTN_FORMATA, &nm.nmhdr);
      // The parent either fills the buffer in the structure or points pszDisplay at its own text.
      // The length is bounded in both cases, so a buffer filled to the brim without a terminator
      // is still read only to its end.
      const char* text = nm.pszDisplay ? nm.pszDisplay : nm.szDisplay;
      return std::string(text, strnlen(text, nm.pszDisplay ? 256 : sizeof nm.szDisplay));
    }
  }
  return {};
}

std::vector<Field> fieldsOf(HWND h, const DateTimeState& s) {
  return parse(s.ownFormat ? s.format : defaultFormat(styleOf(h)));
}

// Joins the texts of all fields. With spans it adds one [from, to) pair for each field, empty ones
// included, so a span has the same index as its field; paint relies on this to find the field to
// highlight.
std::string display(HWND h, const DateTimeState& s, std::vector<std::pair<int, int>>* spans = nullptr) {
  std::string out;
  for (const Field& f : fieldsOf(h, s)) {
    size_t from = out.size();
    out += fieldText(h, f, s.value);
    if (spans) spans->emplace_back(static_cast<int>(from), static_cast<int>(out.size()));
  }
  return out;
}

bool editable(Kind k) { return k != Kind::literal && k != Kind::callback; }

// Callers store the new value and the none flag first, because the parent may read the picker back
// while it handles the notification.
void tellChange(HWND h, DateTimeState& s) {
  NMDATETIMECHANGE nm{};
  nm.dwFlags = s.none ? GDT_NONE : GDT_VALID;
  nm.st = s.value;
  InvalidateRect(h, nullptr, TRUE);
  notifyParent(h, DTN_DATETIMECHANGE, &nm.nmhdr);
}

// Brings v into lo..hi by going round. The remainder of a negative number is negative in C++,
// hence the second addition: for 1..31, 32 gives 1, and 0 gives -1, then 30, then 31.
int wrap(int v, int lo, int hi) {
  int span = hi - lo + 1;
  return lo + ((v - lo) % span + span) % span;
}

// One field stepped up or down as the arrow keys do; other fields stay.
SYSTEMTIME stepped(SYSTEMTIME t, Kind k, int by) {
  switch (k) {
    case Kind::day: t.wDay = static_cast<WORD>(wrap(t.wDay + by, 1, daysIn(t.wYear, t.wMonth))); break;
    case Kind::weekday: {
      // Moves the date by days, keeping to the month as the day field does.
      t.wDay = static_cast<WORD>(wrap(t.wDay + by, 1, daysIn(t.wYear, t.wMonth)));
      break;
    }
    case Kind::month:
      t.wMonth = static_cast<WORD>(wrap(t.wMonth + by, 1, 12));
      // The new month may be shorter: 31 January stepped up becomes 28 or 29 February. Stepping
      // back does not restore the 31.
      t.wDay = static_cast<WORD>(std::min<int>(t.wDay, daysIn(t.wYear, t.wMonth)));
      break;
    case Kind::year:
      // The year stops at its ends instead of going round. The day is then cut to the month again,
      // as 29 February 2024 stepped up has to become 28 February 2025.
      t.wYear = static_cast<WORD>(std::max(1601, std::min(9999, t.wYear + by)));
      t.wDay = static_cast<WORD>(std::min<int>(t.wDay, daysIn(t.wYear, t.wMonth)));
      break;
    case Kind::hour12:
    // Both hour kinds step over the full 24 hours, so 11 AM stepped up becomes 12 PM and the AM/PM
    // field follows.
    case Kind::hour24: t.wHour = static_cast<WORD>(wrap(t.wHour + by, 0, 23)); break;
    case Kind::minute: t.wMinute = static_cast<WORD>(wrap(t.wMinute + by, 0, 59)); break;
    case Kind::second: t.wSecond = static_cast<WORD>(wrap(t.wSecond + by, 0, 59)); break;
    // The direction does not matter, since twelve hours either way give the same hour of the day.
    case Kind::ampm: t.wHour = static_cast<WORD>((t.wHour + 12) % 24); break;
    default: break;
  }
  return normalised(t);
}

// Searches from the index from in steps of dir. A start outside the list answers -1 at once, so
// callers may pass a neighbour of the current field without checking it.
int firstEditable(const std::vector<Field>& fields, int from, int dir) {
  for (int i = from; i >= 0 && i < static_cast<int>(fields.size()); i += dir)
    if (editable(fields[static_cast<size_t>(i)].kind)) return i;
  return -1;
}

bool hasDropDown(HWND h) { return !(styleOf(h) & DTS_UPDOWN); }

RECT buttonRect(HWND h) {
  RECT c = clientOf(h);
  return RECT{std::max(c.left, c.right - GetSystemMetrics(SM_CXVSCROLL)), c.top, c.right, c.bottom};
}

void dropDown(HWND h, DateTimeState& s) {
  if (s.dropped || !hasDropDown(h)) return;
  // Set before the parent is told, so that a second request made during the notification is turned
  // away by the test above.
  s.dropped = true;
  NMHDR nm{};
  notifyParent(h, DTN_DROPDOWN, &nm);
}

// Takes the window alone and looks the state up itself, because it is called after notifications
// in which the parent may have destroyed the window. Does nothing when the calendar is not down.
void closeUp(HWND h) {
  DateTimeState* s = dateStateFor(h);
  if (!s || !s->dropped) return;
  s->dropped = false;
  NMHDR nm{};
  notifyParent(h, DTN_CLOSEUP, &nm);
}

HFONT fontOf(const DateTimeState& s) { return s.font ? s.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

void paint(HWND h, DateTimeState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT c = clientOf(h);
  bool enabled = IsWindowEnabled(h) != FALSE;
  fillColor(dc, c, GetSysColor(enabled ? COLOR_WINDOW : COLOR_3DFACE));
  HGDIOBJ oldFont = SelectObject(dc, fontOf(s));
  SetBkMode(dc, TRANSPARENT);
  int x = kTextLeft;
  if (styleOf(h) & DTS_SHOWNONE) {
    RECT box{x, (c.bottom - 13) / 2, x + 13, (c.bottom - 13) / 2 + 13};
    DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (s.none ? 0 : DFCS_CHECKED));
    x += 15;
  }
  std::vector<std::pair<int, int>> spans;
  std::string text = display(h, s, &spans);
  bool focused = GetFocus() == h;
  // Each field is measured and drawn by itself, which lets the one at s.field have its own
  // background and text colour.
  for (size_t i = 0; i < spans.size(); ++i) {
    std::string part = text.substr(static_cast<size_t>(spans[i].first), static_cast<size_t>(spans[i].second - spans[i].first));
    SIZE size{};
    GetTextExtentPoint32A(dc, part.c_str(), static_cast<int>(part.size()), &size);
    bool lit = focused && !s.none && static_cast<int>(i) == s.field;
    if (lit) fillColor(dc, RECT{x, 2, x + size.cx, c.bottom - 2}, GetSysColor(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(!enabled || s.none ? COLOR_GRAYTEXT : lit ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT r{x, 0, x + size.cx, c.bottom};
    DrawTextA(dc, part.c_str(), static_cast<int>(part.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    x += size.cx;
  }
  // Drawn after the text, so that text too long for the control is covered by the button.
  RECT button = buttonRect(h);
  if (hasDropDown(h)) {
    DrawFrameControl(dc, &button, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (enabled ? 0 : DFCS_INACTIVE));
  } else {
    RECT up = button, down = button;
    up.bottom = down.top = (button.top + button.bottom) / 2;
    DrawFrameControl(dc, &up, DFC_SCROLL, DFCS_SCROLLUP | (enabled ? 0 : DFCS_INACTIVE));
    DrawFrameControl(dc, &down, DFC_SCROLL, DFCS_SCROLLDOWN | (enabled ? 0 : DFCS_INACTIVE));
  }
  SelectObject(dc, oldFont);
  EndPaint(h, &ps);
}

void stepField(HWND h, DateTimeState& s, int by) {
  auto fields = fieldsOf(h, s);
  // The index is checked against the fields just parsed, since a change of style can leave fewer
  // of them than when it was set.
  if (s.field < 0 || s.field >= static_cast<int>(fields.size())) s.field = firstEditable(fields, 0, 1);
  if (s.field < 0 || s.none) return;
  // Stepping comes first and clamping second. With a range of 10 to 20 June, a step up from the
  // 20th gives the 21st and is pulled back to the 20th; the value is unchanged and the parent
  // hears nothing.
  SYSTEMTIME t = clamped(s, stepped(s.value, fields[static_cast<size_t>(s.field)].kind, by));
  if (compare(t, s.value) == 0) return;
  s.value = normalised(t);
  tellChange(h, s);
}

void keyDown(HWND h, DateTimeState& s, WPARAM vk) {
  auto fields = fieldsOf(h, s);
  bool alt = GetKeyState(VK_MENU) < 0;
  switch (vk) {
    case VK_F4: dropDown(h, s); return;
    case VK_DOWN:
      if (alt) {
        dropDown(h, s);
        return;
      }
      stepField(h, s, -1);
      return;
    case VK_UP: stepField(h, s, 1); return;
    case VK_LEFT:
    case VK_RIGHT: {
      int dir = vk == VK_RIGHT ? 1 : -1;
      // With no field chosen (-1), Right starts at 0 and finds the first one, while Left starts at
      // -2 and finds nothing. A search that fails leaves the field as it was, so the arrows stop
      // at the ends.
      int next = firstEditable(fields, s.field + dir, dir);
      if (next >= 0) s.field = next;
      InvalidateRect(h, nullptr, TRUE);
      return;
    }
    case VK_HOME:
    case VK_END: {
      int next = vk == VK_HOME ? firstEditable(fields, 0, 1) : firstEditable(fields, static_cast<int>(fields.size()) - 1, -1);
      if (next >= 0) s.field = next;
      InvalidateRect(h, nullptr, TRUE);
      return;
    }
    case VK_SPACE:
      if (styleOf(h) & DTS_SHOWNONE) {
        s.none = !s.none;
        tellChange(h, s);
      }
      return;
    default: return;
  }
}

LRESULT CALLBACK dateTimeProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  DateTimeState* s = dateStateFor(h);
  if (!s) return 0;
  switch (msg) {
    case WM_CREATE:
      GetLocalTime(&s->value);
      s->value = normalised(s->value);
      return 0;
    case DTM_GETSYSTEMTIME:
      // The time is written even when the answer is GDT_NONE, so the caller has to look at the
      // result before using it.
      if (!lp) return GDT_ERROR;
      *reinterpret_cast<SYSTEMTIME*>(lp) = s->value;
      return s->none ? GDT_NONE : GDT_VALID;
    case DTM_SETSYSTEMTIME:
      if (static_cast<int>(wp) == GDT_NONE) {
        // Only a picker with the check box can be empty, since without it the user would have no
        // way to see or undo that state.
        if (!(styleOf(h) & DTS_SHOWNONE)) return FALSE;
        s->none = true;
      } else if (static_cast<int>(wp) == GDT_VALID && lp) {
        const auto& t = *reinterpret_cast<const SYSTEMTIME*>(lp);
        if (!validTime(t) || !inRange(*s, t)) return FALSE;
        s->value = normalised(t);
        s->none = false;
      } else {
        return FALSE;
      }
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case DTM_GETRANGE:
      // Both entries are copied whatever is set; the returned flags tell which of them mean
      // something.
      if (lp) std::memcpy(reinterpret_cast<SYSTEMTIME*>(lp), s->limits, sizeof s->limits);
      return s->ranges;
    case DTM_SETRANGE: {
      auto* t = reinterpret_cast<const SYSTEMTIME*>(lp);
      UINT flags = static_cast<UINT>(wp) & (GDTR_MIN | GDTR_MAX);
      if (flags && !t) return FALSE;
      // Both limits are checked before anything is stored, so a refused call leaves the old range
      // whole. Passing no flags removes the range, and the array is then not read.
      if (((flags & GDTR_MIN) && !validTime(t[0])) || ((flags & GDTR_MAX) && !validTime(t[1]))) return FALSE;
      s->ranges = flags;
      if (flags & GDTR_MIN) s->limits[0] = normalised(t[0]);
      if (flags & GDTR_MAX) s->limits[1] = normalised(t[1]);
      s->value = normalised(clamped(*s, s->value));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case DTM_SETFORMATA:
      s->ownFormat = lp != 0;
      s->format = lp ? reinterpret_cast<LPCSTR>(lp) : "";
      // The old index belongs to the old format. The next step or focus change picks the first
      // editable field of the new one.
      s->field = -1;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case DTM_GETMONTHCAL: return 0;
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(display(h, *s).size());
    case WM_GETTEXT: {
      if (!lp || wp == 0) return 0;
      std::string text = display(h, *s);
      // wp counts the terminator, and the zero test above keeps the subtraction from wrapping
      // round. For "6/15/2024" and wp 5, "6/15" is copied and 4 returned.
      size_t n = std::min(text.size(), static_cast<size_t>(wp) - 1);
      std::memcpy(reinterpret_cast<char*>(lp), text.data(), n);
      reinterpret_cast<char*>(lp)[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wp);
      if (LOWORD(lp)) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // Of the keys pressed with Alt only Down is handled here. Letting the others through to
      // keyDown would make Alt+F4 open the calendar instead of closing the window.
      if (msg == WM_SYSKEYDOWN && wp != VK_DOWN) return DefWindowProcA(h, msg, wp, lp);
      keyDown(h, *s, wp);
      return 0;
    case WM_LBUTTONDOWN: {
      SetFocus(h);
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT button = buttonRect(h);
      if (PtInRect(&button, p)) {
        if (!hasDropDown(h)) stepField(h, *s, p.y < (button.top + button.bottom) / 2 ? 1 : -1);
        else if (s->dropped) closeUp(h);
        else dropDown(h, *s);
      }
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (msg == WM_KILLFOCUS) closeUp(h);
      // The state is looked up again because closeUp has just run the parent's code, which may
      // have destroyed the window.
      if ((s = dateStateFor(h)) && s->field < 0) s->field = firstEditable(fieldsOf(h, *s), 0, 1);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_PAINT: paint(h, *s); return 0;
    // paint fills the whole client area, so erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcA(h, msg, wp, lp);
  }
}

}  // namespace

// Goes through the same steps as a user: focus, drop down, change, close up. The parent therefore
// sees DTN_DROPDOWN, DTN_DATETIMECHANGE and DTN_CLOSEUP in that order, the middle one only if the
// value changes.
bool dateTimePick(HWND h, const SYSTEMTIME& when, std::string* why) {
  DateTimeState* s = dateStateFor(h);
  if (!s) {
    *why = "not a date-time picker";
    return false;
  }
  if (!IsWindowEnabled(h)) {
    *why = "the picker is disabled";
    return false;
  }
  if (GetFocus() != h) SetFocus(h);
  // Focus changes and notifications can end with the window gone, so the state pointer is fetched
  // anew after each of them.
  if (!(s = dateStateFor(h))) return false;
  SYSTEMTIME t = s->value;
  if (hasDropDown(h)) {
    // A day picked from the calendar keeps the time of day.
    dropDown(h, *s);
    if (!(s = dateStateFor(h))) return false;
    // Read again after the notification, as the parent may have set another value or time while
    // handling it.
    t = s->value;
    t.wYear = when.wYear;
    t.wMonth = when.wMonth;
    t.wDay = when.wDay;
  } else {
    t = when;
  }
  if (!validTime(t) || !inRange(*s, t)) {
    // A refused date still closes the calendar, or the parent would wait for a DTN_CLOSEUP that
    // never comes.
    closeUp(h);
    *why = "the date " + std::to_string(when.wYear) + "-" + std::to_string(when.wMonth) + "-" +
           std::to_string(when.wDay) + " cannot be picked";
    return false;
  }
  t = normalised(t);
  // An empty picker reports a change even when the same date is picked, because it goes from no
  // value to a value.
  if (s->none || compare(t, s->value) != 0) {
    s->value = t;
    s->none = false;
    tellChange(h, *s);
  }
  closeUp(h);
  return true;
}

void registerDateTimeClass() {
  registerSystemClass(DATETIMEPICK_CLASSA, kDateTimeAtom, CS_DBLCLKS, dateTimeProc, 0, LoadCursorA(nullptr, IDC_ARROW),
                      nullptr);
}

}  // namespace win32::ui::comctl
