// A library named like a format library that has no set-up entry.
#include "win32/types.h"

VYX_EXPORT int VyxNoSetupAnswer() { return 42; }
