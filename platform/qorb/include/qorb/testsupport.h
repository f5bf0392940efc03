// Test support of the runtime: state it keeps once per process, reset so that
// a test starts as a fresh process would. Product code never calls these.
#pragma once

#include "win32/types.h"

// Forgets the driver selected by name in this process (rtdispatch2), so that
// the next question for the driver's name goes by VYX_DRIVER again.
VYX_EXPORT void VyxaTestForgetDriver();

// Closes every localisation file rtlocale opened and selects none, so that
// the next VyxlOpenFile of a module reads its file again (a second open of
// the same module's file is otherwise ignored). Exported by name from the
// rtlocale module: a test reaches it through GetProcAddress. Translations
// answered before it are no longer copied.
VYX_EXPORT void VyxlTestCloseFiles();
