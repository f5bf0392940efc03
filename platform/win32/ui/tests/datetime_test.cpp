// The date-time picker: its value and range, formats and callback fields,
// and what the parent hears when a user picks a date or steps a field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controlhost.h"

using win32::ui::Target;

namespace {

// Does no checking, so tests can build impossible dates too. The day of the week and the
// milliseconds stay 0, which lets a test see that the picker works out the weekday itself.
SYSTEMTIME at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(y);
  t.wMonth = static_cast<WORD>(mo);
  t.wDay = static_cast<WORD>(d);
  t.wHour = static_cast<WORD>(h);
  t.wMinute = static_cast<WORD>(mi);
  t.wSecond = static_cast<WORD>(s);
  return t;
}

// Turns a time into one comparable string, so a failed check prints the full value. Milliseconds
// are left out.
std::string show(const SYSTEMTIME& t) {
  char b[64];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d dow=%d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond, t.wDayOfWeek);
  return b;
}

// The host hears "dropdown", "closeup", "change <flags> <time>" and
// "format <spec>"; on DTN_DROPDOWN it may set a range, as a date field
// that starts in 1970 does.
class DateTimeTest : public uitest::ControlHost {
 protected:
  // Makes the host set a minimum of 1970-01-01 from inside the drop-down notification, before the
  // calendar is used.
  bool minOnDropDown = false;
  // What the host answers for a callback field; a test may change it between two reads of the
  // text.
  std::string callbackText = "W10";

  // Answers WM_NOTIFY and lets other messages pass. It can run while the picker is still inside a
  // call, such as a read of its text.
  bool hear(UINT m, WPARAM, LPARAM lp, LRESULT* r) override {
    if (m != WM_NOTIFY) return false;
    *r = 0;
    auto* hdr = reinterpret_cast<NMHDR*>(lp);
    switch (hdr->code) {
      case DTN_DROPDOWN:
        heard.push_back("dropdown");
        if (minOnDropDown) {
          SYSTEMTIME range[2] = {at(1970, 1, 1), {}};
          // Sent back to the picker while its notification is still being handled. With GDTR_MIN
          // alone, only the first element counts, so the second may stay zero.
          SendMessageA(hdr->hwndFrom, DTM_SETRANGE, GDTR_MIN, reinterpret_cast<LPARAM>(range));
        }
        break;
      case DTN_CLOSEUP: heard.push_back("closeup"); break;
      case DTN_DATETIMECHANGE: {
        auto* nm = reinterpret_cast<NMDATETIMECHANGE*>(lp);
        heard.push_back("change " + std::to_string(nm->dwFlags) + " " + show(nm->st));
        break;
      }
      case DTN_FORMATA: {
        auto* nm = reinterpret_cast<NMDATETIMEFORMATA*>(lp);
        heard.push_back(std::string("format ") + nm->pszFormat);
        // The text goes into the buffer inside the picker's structure, cut to fit; the picker
        // takes it from there once the notification returns.
        std::snprintf(nm->szDisplay, sizeof nm->szDisplay, "%s", callbackText.c_str());
        break;
      }
      // Records unexpected codes as well, so that an extra notification breaks an exact
      // comparison. The cast shows them as the negative numbers used in their definitions.
      default: heard.push_back("notify " + std::to_string(static_cast<int>(hdr->code))); break;
    }
    return true;
  }
  HWND makePicker(DWORD style = 0) {
    return child(DATETIMEPICK_CLASSA, style | WS_TABSTOP, WS_EX_CLIENTEDGE, 5, 200, 24);
  }
  // Tells whether the picker took the value; a refused one must leave the old value in place.
  static bool set(HWND p, const SYSTEMTIME& t) {
    return SendMessageA(p, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t)) != 0;
  }
  // Checks the returned state as well as reading the value. Pass GDT_NONE for a picker that should
  // hold no date.
  static SYSTEMTIME get(HWND p, LRESULT expect = GDT_VALID) {
    SYSTEMTIME t{};
    EXPECT_EQ(SendMessageA(p, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&t)), expect);
    return t;
  }
  // Also checks that the returned length matches the string, so each use tests both.
  static std::string text(HWND p) {
    char buf[128] = {};
    int n = GetWindowTextA(p, buf, sizeof buf);
    EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
    return buf;
  }
};

TEST_F(DateTimeTest, TakesValidTimesAndRefusesOthers) {
  HWND p = makePicker();
  SYSTEMTIME now{};
  GetLocalTime(&now);
  SYSTEMTIME first = get(p);
  EXPECT_EQ(first.wYear, now.wYear);  // starts at the local time
  EXPECT_EQ(first.wMonth, now.wMonth);
  struct Case {
    SYSTEMTIME t;
    bool taken;
  } cases[] = {
      {at(2024, 3, 15, 14, 30), true},  {at(2024, 2, 29), true},      {at(2023, 2, 29), false},
      {at(2024, 13, 1), false},         {at(2024, 4, 31), false},     {at(2024, 1, 0), false},
      {at(2024, 1, 1, 24), false},      {at(2024, 1, 1, 0, 60), false}, {at(1600, 12, 31), false},
      {at(1601, 1, 1), true},
  };
  // Follows the value the picker should hold. After 2024-02-29 is taken, the refused 2023-02-29
  // must still read as 2024-02-29.
  SYSTEMTIME last = first;
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.t));
    EXPECT_EQ(set(p, c.t), c.taken);
    if (c.taken) last = c.t;
    SYSTEMTIME got = get(p);
    EXPECT_EQ(got.wYear, last.wYear);
    EXPECT_EQ(got.wMonth, last.wMonth);
    EXPECT_EQ(got.wDay, last.wDay);
  }
  set(p, at(2024, 3, 15, 14, 30));
  EXPECT_EQ(get(p).wDayOfWeek, 5);  // a Friday, whatever the caller's day of the week said
  EXPECT_EQ(get(p).wHour, 14);
  // With no structure to fill in, the call fails.
  EXPECT_EQ(SendMessageA(p, DTM_GETSYSTEMTIME, 0, 0), GDT_ERROR);
  // "No date" only with DTS_SHOWNONE.
  EXPECT_FALSE(SendMessageA(p, DTM_SETSYSTEMTIME, GDT_NONE, 0));
  HWND none = makePicker(DTS_SHOWNONE);
  EXPECT_TRUE(SendMessageA(none, DTM_SETSYSTEMTIME, GDT_NONE, 0));
  get(none, GDT_NONE);
  EXPECT_TRUE(set(none, at(2000, 1, 1)));
  get(none, GDT_VALID);
  EXPECT_TRUE(heard.empty());  // values set by messages are not told
}

TEST_F(DateTimeTest, TheRangeLimitsValuesAndPullsTheCurrentOneIn) {
  HWND p = makePicker();
  set(p, at(1965, 6, 1));
  SYSTEMTIME range[2] = {at(1970, 1, 1), at(2037, 12, 31, 23, 59, 59)};
  // The current value, 1965-06-01, lies below the new minimum and is moved up to it. The maximum
  // in the array is not used yet, as its flag is missing.
  ASSERT_TRUE(SendMessageA(p, DTM_SETRANGE, GDTR_MIN, reinterpret_cast<LPARAM>(range)));
  SYSTEMTIME back[2] = {};
  // The result says which limits are set, and here it is the minimum alone.
  EXPECT_EQ(SendMessageA(p, DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(back)), static_cast<LRESULT>(GDTR_MIN));
  EXPECT_EQ(show(back[0]), "1970-01-01 00:00:00 dow=4");
  EXPECT_EQ(show(get(p)), "1970-01-01 00:00:00 dow=4");
  EXPECT_FALSE(set(p, at(1969, 12, 31, 23, 59, 59)));
  EXPECT_TRUE(set(p, at(2100, 1, 1)));  // no maximum yet
  // Now both limits apply, and the 2100 value just accepted is pulled down to the last second of
  // 2037.
  ASSERT_TRUE(SendMessageA(p, DTM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(range)));
  EXPECT_EQ(show(get(p)), "2037-12-31 23:59:59 dow=4");
  EXPECT_FALSE(set(p, at(2038, 1, 1)));
  // February 30 does not exist, so the range is refused.
  SYSTEMTIME bad[2] = {at(1970, 2, 30), at(2000, 1, 1)};
  EXPECT_FALSE(SendMessageA(p, DTM_SETRANGE, GDTR_MIN, reinterpret_cast<LPARAM>(bad)));
  // No flags removes both limits, which is why 1900 is accepted at the end.
  ASSERT_TRUE(SendMessageA(p, DTM_SETRANGE, 0, 0));
  EXPECT_EQ(SendMessageA(p, DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(back)), 0);
  EXPECT_TRUE(set(p, at(1900, 1, 1)));
}

TEST_F(DateTimeTest, FormatsShowTheValue) {
  struct Case {
    DWORD style;
    const char* format;  // null: the style's own
    std::string shown;
  } cases[] = {
      {0, nullptr, "3/5/2024"},
      {DTS_LONGDATEFORMAT, nullptr, "Tuesday, March 05, 2024"},
      {DTS_TIMEFORMAT, nullptr, "2:30:07 PM"},
      {0, "MM/dd/yyyy", "03/05/2024"},
      {0, "mm/dd/yyyy", "30/05/2024"},  // m is the minute
      {0, "HH:mm", "14:30"},
      {0, "h:mm t", "2:30 P"},
      {0, "dddd, MMMM d, yy", "Tuesday, March 5, 24"},
      {0, "ddd MMM y", "Tue Mar 4"},
      {0, "'Day' d 'of' M", "Day 5 of 3"},
      {0, "''yy", "'24"},
      {0, "'it''s' H's'", "it's 14s"},
      {0, "d.M.yyy H:m:s", "5.3.2024 14:30:7"},
  };
  // Each case gets a new picker, so a format cannot carry over to the next. Letters repeat to
  // choose a form: for 2024, "y" gives 4, "yy" gives 24 and "yyy" the full year, while two quotes
  // give one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format ? c.format : "default");
    HWND p = makePicker(c.style);
    set(p, at(2024, 3, 5, 14, 30, 7));
    if (c.format) {
      EXPECT_TRUE(SendMessageA(p, DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>(c.format)));
    }
    EXPECT_EQ(text(p), c.shown);
    // The length is asked for separately, and has to agree with the formatted text and not with
    // the format.
    EXPECT_EQ(GetWindowTextLengthA(p), static_cast<int>(c.shown.size()));
    DestroyWindow(p);
  }
  // A null format goes back to the style's own.
  HWND p = makePicker();
  set(p, at(2024, 3, 5));
  SendMessageA(p, DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>("yyyy"));
  EXPECT_EQ(text(p), "2024");
  SendMessageA(p, DTM_SETFORMATA, 0, 0);
  EXPECT_EQ(text(p), "3/5/2024");
}

TEST_F(DateTimeTest, CallbackFieldsAreFilledInByTheParent) {
  HWND p = makePicker();
  set(p, at(2024, 3, 5));
  // X marks a field the parent fills in. The run of two is passed on as "XX", while the quoted
  // word and the year are formatted by the picker.
  SendMessageA(p, DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>("'Week' XX, yyyy"));
  heard.clear();
  // Reading the text asks the parent each time, so a changed answer shows at once.
  EXPECT_EQ(text(p), "Week W10, 2024");
  ASSERT_FALSE(heard.empty());
  // Looks at the last entry only, as this test does not fix how often the picker asks.
  EXPECT_EQ(heard.back(), "format XX");
  callbackText = "";
  EXPECT_EQ(text(p), "Week , 2024");
}

TEST_F(DateTimeTest, PickingADateTellsTheParentInOrder) {
  HWND p = makePicker(DTS_RIGHTALIGN);
  set(p, at(2024, 3, 15, 14, 30));
  minOnDropDown = true;
  // The 9:00 given here is ignored: a calendar supplies only the date, and the 14:30 set before is
  // kept.
  driver.pickDate(Target::window(p), at(2023, 12, 24, 9, 0));
  pump();
  // The change comes while the calendar is open. Its 0 is GDT_VALID, and the weekday is worked out
  // anew: December 24, 2023 is a Sunday.
  EXPECT_EQ(heard, (std::vector<std::string>{"dropdown", "change 0 2023-12-24 14:30:00 dow=0", "closeup"}));
  EXPECT_EQ(show(get(p)), "2023-12-24 14:30:00 dow=0");  // the time of day stays
  EXPECT_EQ(GetFocus(), p);

  // The same date again: nothing changes, nothing is told but the calendar.
  heard.clear();
  driver.pickDate(Target::window(p), at(2023, 12, 24));
  pump();
  EXPECT_EQ(heard, (std::vector<std::string>{"dropdown", "closeup"}));

  // A date before the range the parent set at the drop-down cannot be picked.
  heard.clear();
  driver.pickDate(Target::window(p), at(1969, 7, 20));
  // The host sets the minimum as the calendar opens, so the pick turns out to be impossible only
  // then. The driver gives up with an exception, after the calendar has closed and with the value
  // unchanged.
  EXPECT_THROW(pump(), win32::ui::StallError);
  EXPECT_EQ(heard, (std::vector<std::string>{"dropdown", "closeup"}));
  EXPECT_EQ(show(get(p)), "2023-12-24 14:30:00 dow=0");
  // Empties the driver's queue after the exception, so that the failed pick plays no part in the
  // steps below.
  driver.clearActions();

  // An up-down picker takes the whole value, without a calendar.
  HWND time = makePicker(DTS_TIMEFORMAT);
  set(time, at(2024, 3, 15, 14, 30));
  heard.clear();
  driver.pickDate(Target::window(time), at(2024, 3, 15, 8, 5));
  pump();
  EXPECT_EQ(heard, (std::vector<std::string>{"change 0 2024-03-15 08:05:00 dow=5"}));
  EXPECT_EQ(text(time), "8:05:00 AM");

  // A disabled picker cannot be used.
  EnableWindow(p, FALSE);
  driver.pickDate(Target::window(p), at(2024, 1, 1));
  EXPECT_THROW(pump(), win32::ui::StallError);
}

TEST_F(DateTimeTest, ArrowKeysStepTheChosenField) {
  HWND p = makePicker();
  SendMessageA(p, DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>("dd.MM.yyyy HH:mm"));
  set(p, at(2024, 1, 31, 23, 59));
  // The steps build on each other: each starts from the value and the field that the one before
  // left, so their order cannot change.
  struct Step {
    int vk;
    std::string shown;
    // Whether the parent hears of the step. Moving to another field is silent; changing a value is
    // not.
    bool told;
  } steps[] = {
      {VK_UP, "01.01.2024 23:59", true},    // the day wraps within the month
      {VK_DOWN, "31.01.2024 23:59", true},
      {VK_RIGHT, "31.01.2024 23:59", false},
      {VK_UP, "29.02.2024 23:59", true},    // February: the day is cut to the month
      {VK_RIGHT, "29.02.2024 23:59", false},
      {VK_UP, "28.02.2025 23:59", true},
      {VK_END, "28.02.2025 23:59", false},  // the minutes
      {VK_UP, "28.02.2025 23:00", true},
      {VK_LEFT, "28.02.2025 23:00", false},
      {VK_UP, "28.02.2025 00:00", true},    // the hours wrap; the date stays
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.shown);
    // Cleared for each key, so an earlier change cannot make a silent step look as if it had been
    // told.
    heard.clear();
    driver.keyOn(Target::window(p), s.vk);
    pump();
    EXPECT_EQ(text(p), s.shown);
    EXPECT_EQ(!heard.empty(), s.told);
    if (s.told) {
      // Nine characters cover "change 0 ", which proves a valid date was reported; the time itself
      // is checked through the text.
      EXPECT_EQ(heard.back().substr(0, 9), "change 0 ");
    }
  }
  // F4 drops the calendar down; a click elsewhere closes it.
  heard.clear();
  driver.keyOn(Target::window(p), VK_F4).setFocus(Target::window(host));
  pump();
  EXPECT_EQ(heard, (std::vector<std::string>{"dropdown", "closeup"}));
}

TEST_F(DateTimeTest, PaintsTheTextOnTheWindowColourAndGreysWhenDisabled) {
  HWND p = makePicker();
  set(p, at(2024, 3, 5));
  // Hands its results back through pointers, because ASSERT_TRUE can only be used in a function
  // that returns void.
  auto colours = [&](uint32_t* ground, bool* inked) {
    // Paints the host and its children now, so the pixels read next show the current state.
    EXPECT_TRUE(win32::ui::paintWindow(host));
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(win32::ui::windowPixels(p, &px, &w, &h));
    // Client area: inside the 2-pixel client edge.
    *ground = px[static_cast<size_t>(h / 2) * static_cast<size_t>(w) + static_cast<size_t>(w - 40)];
    *inked = false;
    // Looks for text at the left, where the date begins, and skips the edges. One pixel that
    // differs from the ground colour, sampled 40 pixels from the right, is enough.
    for (int y = 4; y < h - 4; ++y)
      for (int x = 4; x < 40; ++x) *inked = *inked || px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] != *ground;
  };
  uint32_t ground = 0;
  bool inked = false;
  colours(&ground, &inked);
  // rgb() reorders the system colour to red, green, blue from the top, the order in which the
  // pixels are stored.
  EXPECT_EQ(ground, rgb(GetSysColor(COLOR_WINDOW)));
  EXPECT_TRUE(inked);
  EnableWindow(p, FALSE);
  colours(&ground, &inked);
  EXPECT_EQ(ground, rgb(GetSysColor(COLOR_3DFACE)));
  // The text must still stand out from the grey ground, not vanish with the change of colour.
  EXPECT_TRUE(inked);
}

}  // namespace
