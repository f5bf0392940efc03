// The calibration dialog's action on S1: a dialog made from the module's
// "DLG_CALIBRATE" under the test driver (so the meter's pauses run on the
// virtual clock), the export called with the Start button's window, and
// what it sends, shows, beeps and leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "drvcore/calibration.h"
#include "jobfixture.h"
#include "sdklib/handleblock.h"
#include "win32/msgbox.h"
#include "win32/resource.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/controls.h"
#include "win32/ui/driver.h"
#include "win32/ui/template.h"
#include "win32/ui/user.h"

namespace {

// What the progress bar and the status line were told, in order.
struct CalibrationRecord {
  // One kept progress bar message. RecordingBar samples the clock and the status text as the
  // message arrives, before the bar handles it, so a test can tell when a step came and which text
  // stood beside it.
  struct BarMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    uint64_t clock;
    std::string status;  // the status line's text at that moment
  };
  std::vector<BarMessage> bar;
  std::vector<std::string> status;
  // The procedures that Dialog() replaced when it hooked the two controls. The recording
  // procedures hand every message on to them, so the controls go on working.
  WNDPROC barProc = nullptr;
  WNDPROC statusProc = nullptr;
  HWND statusWindow = nullptr;
};
// Global because a window procedure receives no pointer to the test. It holds one dialog's record
// at a time, and Dialog() starts it afresh.
CalibrationRecord g_calibrationRecord;

// The buffer starts zeroed, so a window without text reads as an empty string. Text beyond 511
// characters is cut.
std::string CalibrationWindowText(HWND w) {
  char text[512] = {};
  GetWindowTextA(w, text, sizeof text);
  return text;
}

// Keeps the four messages that set up and move the meter, while painting and the rest pass through
// unrecorded. The result of the replaced procedure is returned because senders may use it:
// PBM_SETPOS, for one, answers the previous position.
LRESULT CALLBACK RecordingBar(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == PBM_SETRANGE32 || m == PBM_SETSTEP || m == PBM_SETPOS || m == PBM_STEPIT)
    g_calibrationRecord.bar.push_back({m, wp, lp, win32::ui::virtualNow(), CalibrationWindowText(g_calibrationRecord.statusWindow)});
  return CallWindowProcA(g_calibrationRecord.barProc, w, m, wp, lp);
}

LRESULT CALLBACK RecordingStatus(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // Copied into a string at once, since the sender's pointer need not outlive the call. Recording
  // each WM_SETTEXT also catches texts that are soon overwritten, which reading the window
  // afterwards would miss.
  if (m == WM_SETTEXT) g_calibrationRecord.status.push_back(reinterpret_cast<const char*>(lp));
  return CallWindowProcA(g_calibrationRecord.statusProc, w, m, wp, lp);
}

// TRUE for WM_INITDIALOG lets the dialog manager set the default focus; FALSE leaves everything
// else to default handling. Pressing Start does nothing here, so the tests call the export
// themselves.
INT_PTR CALLBACK CalibrationDialogProc(HWND, UINT m, WPARAM, LPARAM) { return m == WM_INITDIALOG ? TRUE : FALSE; }

std::string CalibrationLower(std::string s) {
  // The parameter is unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char above 127 could give.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

class CalibrationTest : public ModuleJobTest {
 protected:
  void SetUp() override {
    ModuleJobTest::SetUp();
    // Registers the progress bar's class, which must exist before the template's msctls_progress32
    // control can be created.
    InitCommonControls();
    // The kit registers its custom controls only while its own dialogs are
    // open: plain windows stand in for them here.
    for (const char* cls : {"SDKStatic", "SDKPushFunc"}) {
      WNDCLASSA existing{};
      // A class that already exists is used as it is and stays out of registered_, so TearDown
      // unregisters only what this fixture added.
      if (GetClassInfoA(nullptr, cls, &existing)) continue;
      WNDCLASSA wc{};
      wc.lpfnWndProc = DefWindowProcA;
      wc.lpszClassName = cls;
      ASSERT_TRUE(RegisterClassA(&wc)) << cls;
      registered_.push_back(cls);
    }
    win32::resetSoundRecord();
    g_calibrationRecord = CalibrationRecord();
  }
  void TearDown() override {
    // The window goes first, because a class cannot be unregistered while a window of it exists.
    // The record is cleared after that as well: messages sent during destruction still pass
    // through the recording procedures, which need the saved ones.
    if (dialog_) DestroyWindow(dialog_);
    for (const std::string& cls : registered_) UnregisterClassA(cls.c_str(), nullptr);
    g_calibrationRecord = CalibrationRecord();
    ModuleJobTest::TearDown();
  }
  // The dialog from the module's template, with the bar and the status line
  // recorded; answers the Start button.
  HWND Dialog() {
    // Drops the procedures saved for an earlier dialog. A test that loops must destroy that dialog
    // before calling this again, as dialog_ is overwritten below.
    g_calibrationRecord = CalibrationRecord();
    dialog_ = CreateDialogParamA(module_, "DLG_CALIBRATE", nullptr, CalibrationDialogProc, 0);
    EXPECT_NE(dialog_, nullptr) << "error " << GetLastError();
    // The EXPECT above does not stop the test, and an ASSERT cannot be used in a function that
    // returns a value. The null result lets the caller's own ASSERT_NE end the test.
    if (!dialog_) return nullptr;
    HWND bar = GetDlgItem(dialog_, kCalibrateProgressId);
    HWND status = GetDlgItem(dialog_, kCalibrateStatusId);
    // Set before the bar is hooked, because RecordingBar reads this window's text for each message
    // it keeps.
    g_calibrationRecord.statusWindow = status;
    g_calibrationRecord.barProc =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordingBar)));
    g_calibrationRecord.statusProc =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(status, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordingStatus)));
    return GetDlgItem(dialog_, kCalibrateStartId);
  }
  SDK_DRIVERC& Calibrating(int32_t mode, const std::string& config = "") {
    SDK_DRIVERC& d = Scanner(config);
    d.m_CalMode = mode;
    return d;
  }
  // Turns a thrown int code into a return value, so a test can compare success and refusal in the
  // same way. It takes a reference, so the null driver case has to call the export directly.
  static int32_t Run(SDK_DRIVERC& d, HWND start) {
    try {
      return CalibrateDevice(&d, start);
    } catch (int code) {
      return code;
    }
  }
  // Gives the type of each beep in order and skips other sounds. The tests expect 0 after success
  // and MB_ICONEXCLAMATION after failure.
  std::vector<UINT> Beeps() const {
    std::vector<UINT> beeps;
    for (const auto& s : win32::soundRecord())
      if (s.beep) beeps.push_back(s.type);
    return beeps;
  }
  // Reads the text standing in the window now, for tests that care about the last text and not the
  // sequence.
  std::string Status() const { return CalibrationWindowText(GetDlgItem(dialog_, kCalibrateStatusId)); }
  bool BarVisible() const { return IsWindowVisible(GetDlgItem(dialog_, kCalibrateProgressId)) != 0; }

  // As a fixture member it is built before SetUp and destroyed after TearDown, so it covers the
  // dialog's whole life.
  win32::ui::Driver ui_;
  HWND dialog_ = nullptr;
  std::vector<std::string> registered_;
};

// --- The dialog and the export -------------------------------------------------------------

TEST_F(CalibrationTest, TheTemplateHoldsTheCalibrationDialogsControls) {
  HRSRC r = FindResourceA(module_, "DLG_CALIBRATE", RT_DIALOG);
  ASSERT_NE(r, nullptr);
  const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module_, r)));
  const auto t = win32::ui::readDialogTemplate(data, SizeofResource(module_, r));
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->title, "Calibration,0");
  EXPECT_EQ(t->face, "MS Sans Serif");
  EXPECT_EQ(t->pointSize, 8);
  EXPECT_EQ(t->cx, 212);
  EXPECT_EQ(t->cy, 204);
  struct Row {
    int32_t id;
    const char* cls;
    DWORD kind;  // the static or button style's kind (0x1F or 0xF of the style), or 0
    const char* text;
    int16_t x, y, cx, cy;
    bool hidden;
  } rows[] = {
      {-1, "static", SS_LEFT, "Step 1:", 4, 8, 24, 8, false},
      {4729, "sdkstatic", 0, "CalModeMsg", 32, 8, 172, 64, false},
      {-1, "static", SS_LEFT, "", 4, 76, 204, 1, false},
      {4730, "static", SS_LEFT, "Step 2:", 4, 84, 24, 8, false},
      {4731, "static", SS_LEFT, "Press the Start button to begin calibration sequence", 32, 84, 172, 20, false},
      {4732, "sdkpushfunc", 0, "CalibrateDevice,&Start,CalModeMsg", 84, 104, 50, 14, false},
      {-1, "button", BS_GROUPBOX, "Status", 4, 126, 204, 52, false},
      {4733, "static", SS_LEFT, "Configuring", 12, 136, 188, 24, false},
      {4734, "msctls_progress32", 0, "Progress1", 33, 162, 144, 10, true},
      {1, "button", BS_DEFPUSHBUTTON, "&Done", 156, 182, 50, 14, false},
  };
  // An ASSERT, because the loop below indexes the items by the table's size and would run past a
  // shorter list.
  ASSERT_EQ(t->items.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    const auto& item = t->items[i];
    SCOPED_TRACE("control " + std::to_string(i));
    EXPECT_EQ(item.id, row.id);
    // A template names a class either by ordinal (0x0082 is the static control) or by text. Class
    // names ignore case, so both forms are reduced to one lower-case name before comparing.
    const std::string cls =
        CalibrationLower(item.cls.isOrdinal ? win32::ui::classOfOrdinal(item.cls.ordinal) : item.cls.text);
    EXPECT_EQ(cls, row.cls);
    if (cls == "static") {
      EXPECT_EQ(item.style & 0x1F, row.kind);
    } else if (cls == "button") {
      EXPECT_EQ(item.style & 0xF, row.kind);
    }
    EXPECT_FALSE(item.title.isOrdinal);
    EXPECT_EQ(item.title.text, row.text);
    EXPECT_EQ((std::vector<int16_t>{item.x, item.y, item.cx, item.cy}),
              (std::vector<int16_t>{row.x, row.y, row.cx, row.cy}));
    EXPECT_EQ((item.style & WS_VISIBLE) == 0, row.hidden);
  }
}

TEST_F(CalibrationTest, TheModuleExportsItByNameDecoratedNameAndOrdinal14BesideTheKitsOrdinals) {
  const FARPROC byName = GetProcAddress(module_, "CalibrateDevice");
  ASSERT_NE(byName, nullptr);
  // The 32-bit stdcall decoration: an underscore, the name, then the bytes of arguments, here two
  // of 4 bytes each.
  EXPECT_EQ(GetProcAddress(module_, "_CalibrateDevice@8"), byName);
  EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(14)), byName);
  // The kit's own ordinals stay in the module's table.
  EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(1)), GetProcAddress(module_, VYX_MAIN_NAME));
  // Needed beside the equality above, which would also hold if both lookups returned null.
  EXPECT_NE(GetProcAddress(module_, MAKEINTRESOURCEA(1)), nullptr);
  EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(3)), GetProcAddress(module_, "SDKDialogFunc"));
  EXPECT_NE(GetProcAddress(module_, MAKEINTRESOURCEA(3)), nullptr);
  EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(15)), nullptr);
}

// --- Calibration types ------------------------------------------------------------------

TEST_F(CalibrationTest, TheCalibrationTypeFollowsCalMode) {
  struct Case {
    int32_t mode;
    const char* type;
    const char* saveData;  // null: not sent
  } cases[] = {
      {1, "<calibrationtype>image</calibrationtype>", nullptr},
      // Keyword 0 is the dictionary's first keyword.
      {2, "<calibrationtype>usmx</calibrationtype>", "<calibrationsavedata>task</calibrationsavedata>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SDK_DRIVERC& d = Calibrating(c.mode);
    HWND start = Dialog();
    ASSERT_NE(start, nullptr);
    // Cleared after the dialog is built, so only sounds from the run itself are counted.
    win32::resetSoundRecord();
    const uint64_t clock = win32::ui::virtualNow();
    TraceFile trace;
    EXPECT_EQ(Run(d, start), 0);
    EXPECT_EQ(Tasks(trace.text()), (std::vector<std::string>{"calibratebegin", "calibraterun", "calibrateend"}));
    const std::string begin = TaskText(trace.text(), "calibratebegin");
    EXPECT_NE(begin.find(c.type), std::string::npos) << begin;
    if (c.saveData)
      EXPECT_NE(begin.find(c.saveData), std::string::npos) << begin;
    else
      EXPECT_EQ(begin.find("calibrationsavedata"), std::string::npos) << begin;
    EXPECT_EQ(g_calibrationRecord.status,
              (std::vector<std::string>{"Please wait for calibration...", "Calibration complete."}));
    EXPECT_EQ(Beeps(), std::vector<UINT>{0u});
    EXPECT_TRUE(g_calibrationRecord.bar.empty()) << "no warm-up, no meter";
    EXPECT_FALSE(BarVisible());
    EXPECT_FALSE(IsWindowEnabled(start)) << "Start stays disabled";
    // A finished run sets the mode back to 0, which the export refuses as unknown. The mode
    // therefore has to be set again before each calibration.
    EXPECT_EQ(d.m_CalMode.UserGetLong(0), 0);
    EXPECT_EQ(win32::ui::virtualNow(), clock) << "nothing waited";
    DestroyWindow(dialog_);
    // Nulled so that TearDown does not destroy the same window twice.
    dialog_ = nullptr;
  }
}

TEST_F(CalibrationTest, AnUnknownCalModeThrowsBeforeAnythingIsSentOrShown) {
  // The values just outside the two accepted modes, 1 and 2.
  for (int32_t mode : {0, 3}) {
    SCOPED_TRACE(mode);
    SDK_DRIVERC& d = Calibrating(mode);
    HWND start = Dialog();
    ASSERT_NE(start, nullptr);
    win32::resetSoundRecord();
    TraceFile trace;
    EXPECT_EQ(Run(d, start), VYX_ERR_SOFTWARE);
    EXPECT_TRUE(Tasks(trace.text()).empty()) << trace.text();
    // The mode is checked before Start is disabled, so a refusal leaves the button usable and
    // m_CalMode as it was, unlike a run that fails later.
    EXPECT_TRUE(IsWindowEnabled(start));
    EXPECT_EQ(Status(), "Configuring");
    EXPECT_TRUE(g_calibrationRecord.status.empty());
    EXPECT_TRUE(Beeps().empty());
    EXPECT_EQ(d.m_CalMode.UserGetLong(0), mode);
    DestroyWindow(dialog_);
    dialog_ = nullptr;
  }
}

TEST_F(CalibrationTest, ADriverThatIsNotDrvcoresIsRefused) {
  HWND start = Dialog();
  ASSERT_NE(start, nullptr);
  try {
    CalibrateDevice(nullptr, start);
    ADD_FAILURE() << "no error";
  } catch (int code) {
    EXPECT_EQ(code, VYX_ERR_SOFTWARE);
  }
  EXPECT_TRUE(IsWindowEnabled(start));
}

// --- Warm-up and failure -------------------------------------------------------------------

TEST_F(CalibrationTest, AWarmingScannerIsWaitedForOnTheMeterAndAskedAgain) {
  // The fault hits the first calibratebegin only; the second request succeeds and the sequence
  // goes on.
  SDK_DRIVERC& d = Calibrating(1, "fault = lampswarming calibratebegin 1\n");
  HWND start = Dialog();
  ASSERT_NE(start, nullptr);
  win32::resetSoundRecord();
  const uint64_t clock = win32::ui::virtualNow();
  TraceFile trace;
  EXPECT_EQ(Run(d, start), 0);
  EXPECT_EQ(Tasks(trace.text()),
            (std::vector<std::string>{"calibratebegin", "calibratebegin", "calibraterun", "calibrateend"}));
  // The bar runs over 0..1000 in two steps of 500 ms, under string 507.
  const std::string warming = "Scanner lamps are warming up. Please wait...";
  const auto& bar = g_calibrationRecord.bar;
  // Range, step size and start position, then two steps.
  ASSERT_EQ(bar.size(), 5u);
  EXPECT_EQ(bar[0].message, static_cast<UINT>(PBM_SETRANGE32));
  EXPECT_EQ(bar[0].wParam, 0u);
  EXPECT_EQ(bar[0].lParam, 1000);
  EXPECT_EQ(bar[1].message, static_cast<UINT>(PBM_SETSTEP));
  EXPECT_EQ(bar[1].wParam, 500u);
  EXPECT_EQ(bar[2].message, static_cast<UINT>(PBM_SETPOS));
  EXPECT_EQ(bar[2].wParam, 0u);
  for (size_t i : {3u, 4u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(bar[i].message, static_cast<UINT>(PBM_STEPIT));
    // Each step comes before its 500 ms wait: index 3 at the start time, index 4 at 500 ms, and
    // the second wait ends at 1000 ms.
    EXPECT_EQ(bar[i].clock, clock + 500 * (i - 3));
    EXPECT_EQ(bar[i].status, warming);
  }
  EXPECT_EQ(win32::ui::virtualNow(), clock + 1000);
  EXPECT_EQ(g_calibrationRecord.status,
            (std::vector<std::string>{warming, "Please wait for calibration...", "Calibration complete."}));
  EXPECT_FALSE(BarVisible()) << "hidden again once the scanner answers";
  EXPECT_EQ(Beeps(), std::vector<UINT>{0u});
  EXPECT_FALSE(IsWindowEnabled(start));
  EXPECT_EQ(d.m_CalMode.UserGetLong(0), 0);
}

TEST_F(CalibrationTest, AFailingStepEndsWithTheErrorTextAndTheExclamationBeep) {
  struct Case {
    const char* fault;
    std::vector<std::string> tasks;
  } cases[] = {
      {"fault = fail calibraterun 1", {"calibratebegin", "calibraterun"}},
      {"fault = busy calibratebegin 1", {"calibratebegin"}},
      {"fault = fail calibrateend 1", {"calibratebegin", "calibraterun", "calibrateend"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    SDK_DRIVERC& d = Calibrating(2, std::string(c.fault) + "\n");
    HWND start = Dialog();
    ASSERT_NE(start, nullptr);
    win32::resetSoundRecord();
    TraceFile trace;
    // The return value does not tell failure from success here; only the status text and the beep
    // do.
    EXPECT_EQ(Run(d, start), 0) << "the calibration ran to an end";
    EXPECT_EQ(Tasks(trace.text()), c.tasks);
    EXPECT_EQ(Status(), "An error occurred during the calibration routine.");
    EXPECT_EQ(Beeps(), std::vector<UINT>{MB_ICONEXCLAMATION});
    EXPECT_EQ(d.m_CalMode.UserGetLong(0), 0);
    EXPECT_FALSE(IsWindowEnabled(start));
    DestroyWindow(dialog_);
    dialog_ = nullptr;
  }
}

TEST_F(CalibrationTest, AScannerThatNeverFinishesWarmingUpFailsAfter180SecondsOfCountedWait) {
  // The last number keeps the lamps warming for far more requests than the 180 that are made.
  SDK_DRIVERC& d = Calibrating(1, "fault = lampswarming calibratebegin 1 1000\n");
  HWND start = Dialog();
  ASSERT_NE(start, nullptr);
  win32::resetSoundRecord();
  const uint64_t clock = win32::ui::virtualNow();
  TraceFile trace;
  EXPECT_EQ(Run(d, start), 0);
  // Each warm-up shows its text and runs the bar from the start again: two
  // steps a period, the count carried over all of them.
  EXPECT_EQ(win32::ui::virtualNow(), clock + 180000);
  EXPECT_EQ(CountTasks(trace.text(), "calibratebegin"), 180u);
  EXPECT_EQ(CountTasks(trace.text(), "calibraterun"), 0u);
  // Filtered because the record also holds the range, step size and position messages of each
  // period; 180 periods of two steps give 360.
  const size_t steps = std::count_if(g_calibrationRecord.bar.begin(), g_calibrationRecord.bar.end(),
                                     [](const auto& m) { return m.message == PBM_STEPIT; });
  EXPECT_EQ(steps, 360u);
  EXPECT_EQ(Status(), "An error occurred during the calibration routine.");
  EXPECT_EQ(Beeps(), std::vector<UINT>{MB_ICONEXCLAMATION});
  EXPECT_EQ(d.m_CalMode.UserGetLong(0), 0);
  EXPECT_FALSE(IsWindowEnabled(start));
}

}  // namespace
