// A module whose only content is its resources: a caller's template of the
// old file dialog.
#include "win32/types.h"

VYX_EXPORT int uifiledlgPresent() { return 1; }
