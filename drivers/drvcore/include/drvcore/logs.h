// The trace categories of single features of drvcore: each writes through
// its own category (mask 0xFFFFFFFF), enabled by name in the settings
// section "SDKDebugFilters".
#pragma once

#include "sdklib/debug.h"

namespace DrvcoreDebugCategory {
extern const SDKDebugCategoryC LIMITS;    // start-up tag limits
extern const SDKDebugCategoryC STATESTR;  // state strings
extern const SDKDebugCategoryC COPY_OP;   // window copying
extern const SDKDebugCategoryC DEM;       // page image output
}  // namespace DrvcoreDebugCategory
