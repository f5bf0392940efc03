// The calibration dialog's action: the scanner's calibration of the image
// path or of the ultrasonic multifeed sensors, with the wait for warming
// lamps shown in the dialog's status line and progress bar.
#include "drvcore/calibration.h"

#include <algorithm>

#include "drvcore/devicestatus.h"
#include "drvcore/driver.h"
#include "sdklib/stdtags.h"
#include "win32/msgbox.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/driver.h"
#include "win32/ui/user.h"

namespace {

// Keywords of the calibration types.
constexpr uint32_t kKeyCalibrateImage = 370;  // "image"
constexpr uint32_t kKeyCalibrateUsmx = 450;   // "usmx"

// The meter's step, and the warm-up that may be counted over the whole
// calibration before it gives up. The count runs over every warm-up of one
// calibration, not only the current one: a scanner that never finishes
// warming up ends the calibration with failure instead of holding the
// dialog's thread for ever.
constexpr uint32_t kCalibrationStepMs = 500;
constexpr uint32_t kCalibrationWaitLimitMs = 180000;

// The errors the command exchange throws while the scanner warms up, each
// with its shown flag, the status line's string and the meter's maximum.
struct CalibrationWarmUp {
  int32_t code;
  uint32_t shownFlag;
  uint32_t textId;
  int32_t maximum;
};
const CalibrationWarmUp kCalibrationWarmUps[] = {
    {-4807, 4, 514, 1000},
    {-4805, 2, 508, 2000},
    {-4806, 1, 507, 1000},
};

const CalibrationWarmUp* FindCalibrationWarmUp(int32_t code) {
  for (const CalibrationWarmUp& w : kCalibrationWarmUps)
    if (w.code == code) return &w;
  return nullptr;
}

constexpr uint32_t kCalibrationCompleteText = 512;
constexpr uint32_t kCalibrationFailedText = 511;

// The progress meter of one calibration: the bar, the dialog whose messages
// it dispatches while it waits, the step and the time that remains, in
// milliseconds. Its pause is on the window system's clock, so that under
// the test driver a warm-up takes no real time.
class CalibrationProgress {
 public:
  CalibrationProgress(HWND bar, HWND dialog) : m_hBar(bar), m_hDialog(dialog) {}

  void Start(int32_t minimum, int32_t maximum, uint32_t step) {
    m_Step = step;
    m_Remaining = maximum;
    SendMessageA(m_hBar, PBM_SETRANGE32, static_cast<WPARAM>(minimum), static_cast<LPARAM>(maximum));
    SendMessageA(m_hBar, PBM_SETSTEP, static_cast<WPARAM>(step), 0);
    SendMessageA(m_hBar, PBM_SETPOS, 0, 0);
    Show(true);
  }
  void Show(bool show) { ShowWindow(m_hBar, show ? SW_SHOW : SW_HIDE); }
  bool Running() const { return m_Remaining > 0; }
  // One message of the dialog; while running also one step of the bar, the
  // pause of a step and another message.
  void Tick() {
    DispatchOne();
    if (!Running()) return;
    SendMessageA(m_hBar, PBM_STEPIT, 0, 0);
    win32::ui::waitOnClock(m_Step);
    m_Remaining = std::max<int32_t>(0, m_Remaining - static_cast<int32_t>(m_Step));
    DispatchOne();
  }

 private:
  void DispatchOne() {
    MSG message;
    if (m_hDialog && PeekMessageA(&message, m_hDialog, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }

  HWND m_hBar;
  HWND m_hDialog;
  uint32_t m_Step = 0;
  int32_t m_Remaining = 0;
};

// A text of the status line: localised, in the next rotating text buffer.
void ShowCalibrationStatus(SDK_DRIVERC& driver, HWND status, const char* english) {
  SetWindowTextA(status, SDKLocalisedText(english, &driver));
}

// A string of the module's table (at most 256 characters) in the status line.
void ShowCalibrationString(SDK_DRIVERC& driver, HWND status, uint32_t id) {
  char text[257];
  if (driver.LoadString(id, text, sizeof text) <= 0) text[0] = 0;
  ShowCalibrationStatus(driver, status, text);
}

}  // namespace

VYX_EXPORT int32_t CalibrateDevice(SDKDriverBaseC* base, HWND control) {
  auto* driver = dynamic_cast<SDK_DRIVERC*>(base);
  if (!driver) throw static_cast<int>(VYX_ERR_SOFTWARE);
  HWND dialog = GetParent(control);
  HWND bar = GetDlgItem(dialog, kCalibrateProgressId);
  HWND status = GetDlgItem(dialog, kCalibrateStatusId);

  CmdCalibrateBegin begin;
  CmdCalibrateRun run;
  CmdCalibrateEnd end;
  // The stored mode: the checked read answers the choice set's default for
  // any value outside its list, which would turn "no mode selected" (0)
  // into a calibration.
  switch (driver->m_CalMode.UserGetLong(0)) {
    case 1:
      begin.Set_e_calibrationtype(kKeyCalibrateImage);
      break;
    case 2:
      begin.Set_e_calibrationtype(kKeyCalibrateUsmx);
      begin.Set_e_calibrationsavedata(0);
      break;
    default:
      throw static_cast<int>(VYX_ERR_SOFTWARE);
  }
  // The Start button stays disabled after the calibration.
  EnableWindow(GetDlgItem(dialog, kCalibrateStartId), FALSE);

  CalibrationProgress meter(bar, dialog);
  int32_t lastCode = 0;
  uint32_t countedWait = 0;
  uint32_t shown = 0;
  bool success = false;
  while (countedWait < kCalibrationWaitLimitMs) {
    try {
      // While the meter runs the last warm-up goes on without a command.
      if (meter.Running()) throw static_cast<int>(lastCode);
      shown = 0;
      driver->Send(begin, 0);
      meter.Show(false);
      ShowCalibrationStatus(*driver, status, "Please wait for calibration...");
      driver->Send(run, 0);
      driver->Send(end, 0);
      success = true;
      break;
    } catch (int code) {
      lastCode = code;
      const CalibrationWarmUp* warmUp = FindCalibrationWarmUp(code);
      if (!warmUp) break;
      if (!(shown & warmUp->shownFlag)) {
        shown |= warmUp->shownFlag;
        ShowCalibrationString(*driver, status, warmUp->textId);
        meter.Start(0, warmUp->maximum, kCalibrationStepMs);
      }
      meter.Tick();
      countedWait += kCalibrationStepMs;
    }
  }

  MessageBeep(success ? 0 : MB_ICONEXCLAMATION);
  ShowCalibrationString(*driver, status, success ? kCalibrationCompleteText : kCalibrationFailedText);
  driver->m_CalMode.SetLongAllElements(0);
  return 0;
}
