// Filled by its family; see windows.h.
#pragma once

#include "win32/types.h"
