// Test support of drvcore: state the driver keeps once per process, reset so
// that a test starts as a fresh process would. Product code never calls
// these.
#pragma once

#include "win32/types.h"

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

// Forgets, in the copy of drvcore that holds it, everything that copy keeps
// from the process's earlier use: the trace (closed, its settings forgotten,
// so that the next trace line sets it up from the settings again), the
// settings files' paths, the kit's model names and first limits, the first
// reads, the last energy-saver time-out and the page the last property sheet
// closed on (the next one opens on it). Exported by name from the drvcore
// module, whose copy outlives a FreeLibrary: a test that loads the module
// reaches it through GetProcAddress, so that the module starts as at its
// first load in a fresh process and leaves nothing to a later test.
VYX_EXPORT void DrvcoreTestForgetModuleState();
