// The calibration dialog's action ("DLG_CALIBRATE"): the Start button, a
// push-function control, calls CalibrateDevice with the driver and its own
// window.
#pragma once

#include <cstdint>

#include "win32/types.h"

class SDKDriverBaseC;
#ifndef VYX_HWND_DEFINED
#define VYX_HWND_DEFINED
typedef struct HWND__* HWND;
#endif

// The controls of "DLG_CALIBRATE" that the calibration uses.
inline constexpr int kCalibrateStartId = 4732;
inline constexpr int kCalibrateStatusId = 4733;
inline constexpr int kCalibrateProgressId = 4734;

// Runs the calibration that the CalMode tag selects (1 the image path, 2 the
// ultrasonic multifeed sensors) with "calibratebegin", "calibraterun" and
// "calibrateend"; while the scanner warms its lamps up it says why in the
// status line, runs the progress bar and tries again. Disables the Start
// button, ends with the result in the status line and a beep, and sets
// CalMode back to 0. Answers 0 whenever the calibration ran to an end,
// successful or not; throws -4433 for any other CalMode (nothing is sent
// then) or a driver that is not drvcore's. Exported by name and as ordinal
// 14.
VYX_EXPORT int32_t CalibrateDevice(SDKDriverBaseC* driver, HWND control);
