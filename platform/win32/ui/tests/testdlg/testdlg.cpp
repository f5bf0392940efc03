// A module whose only content is its dialog templates.
#include "win32/types.h"

VYX_EXPORT int TestDialogsVersion() { return 1; }
