// A module that lacks the message entry.
#include "win32/types.h"

VYX_EXPORT int NotTheEntry() { return 1; }
