// The driver's built-in table of default device properties: one
// process-wide array of pairs, one section (150). Every driver object of the
// process answers this table from GetSettingsTable, so changes made through a
// property-list view are seen by all of them.
#pragma once

#include "sdklib/propertylist.h"

SDKPropertyPairC* DrvcoreSettingsTable();
