// scandemo: a small program that drives a scanner driver through the
// runtime `rtdispatch2` (bound by ordinal): it selects and opens a driver,
// shows a few of its settings in the dialog "Tag List", opens its settings
// dialogs, scans pages and batches, asks about paper in the feeder and
// clears the pages scanned ahead. It keeps no page itself.
#pragma once

#include <cstdint>

#include "qorb/vyx.h"
#include "win32/ui/user.h"

// The program: starts the runtime, selects and opens the driver, runs the
// dialog "Tag List" modally, closes the driver and ends the runtime.
// Answers 1 when no driver could be opened or a scan ended with an error
// (a page the demo option could not keep among them; the feeder running out
// ends a batch and is none), else 0. Each error box's text also goes to the
// standard error as one line, "scandemo: <what it concerns>: <text>", where
// what it concerns is the demo option's file for the errors of that file,
// else the driver.
int ScanDemoMain(HINSTANCE instance, const char* commandLine, int show);

// Binds the runtime's operations by ordinal (once); false when the runtime
// or one of its operations is missing.
bool BindRuntime();

// The error box: a result of 0 or more answers 0; an error shows its texts
// in a box captioned "ScanDemo" (never a second box while one is open) and
// answers its plain number (the low 16 bits of a plain code, the high 16
// bits of a composed one, as signed 16-bit values: never 0).
int ErrorBox(const VyxModuleStruct* module, int32_t code);

// The batch loop of the dialog: answers the number of pages scanned.
int BatchScan(HWND dialog);
