// Test support of drvcore: state the driver keeps once per process, reset so
// that a test starts as a fresh process would. Product code never calls
// these.
#pragma once

// Forgets every value the driver works out once per process
// (DrvcoreReadOnceC): the settings read at their first use (the compression
// defaults, the imprinter version, whether the named driver emulates the
// image address), the first defaults of Units, TurnOnLogging,
// LogImageFromScanner and LogImageToApp, and the patch lists localised at
// their first call.
void DrvcoreTestForgetFirstReads();

// Forgets the last energy-saver time-out sent (SendEnergySaver), which every
// driver object of the process shares: the next one starts from 0, as at
// the module's load.
void DrvcoreTestForgetEnergySaver();
