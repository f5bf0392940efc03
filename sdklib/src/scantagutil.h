// Helpers shared by the sources of the scan-control and brightness tags.
#pragma once

#include <cstdint>

#include "sdklib/capabilities.h"
#include "sdklib/choice.h"

class SDKDriverBaseC;
class SDKTagBaseC;

// The driver's capability record (a record of defaults without a driver).
const SDKCapabilityRecordC& SDKScanTagCaps(SDKDriverBaseC* driver);
// The localised form of an English text, in the next rotating text buffer.
const char* SDKScanTagText(SDKDriverBaseC* driver, const char* text);
// A list of long values copied from values (the list owns the copy), with
// the restriction lists applied.
SDKChoiceBaseC* SDKScanTagList(int32_t count, const int32_t* values, int32_t def, CBaseChoiceManager* holder);
// The value at a position of a fresh choice set of the tag.
int32_t SDKScanTagChoiceValue(SDKTagBaseC* tag, int32_t position);
