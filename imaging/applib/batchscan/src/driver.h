// The driver conversation of batchscan: every request goes through the job's
// driver record as entry(value, message, lParam1, lParam2).
#pragma once

#include <cstdint>

#include "batchscan/batchscan.h"

namespace batchscan {

// Feeder bits of TAG_FEEDER.
constexpr int32_t kFeederHasFeeder = 0x1;
constexpr int32_t kFeederHasFlatbed = 0x2;
constexpr int32_t kFeederPaperSensor = 0x10000;
constexpr int32_t kFeederNoFlatbedSwitch = 0x40000;

// TAG_SCANTYPE values.
constexpr int32_t kScanTransparency = 1;
constexpr int32_t kScanFlatbed = 2;
constexpr int32_t kScanFrontOnly = 3;
constexpr int32_t kScanFrontBack = 4;
constexpr int32_t kScanBackFront = 5;

// Paper check results.
constexpr int32_t kNoPage = 1;
constexpr int32_t kPagePresent = 2;

// Each answers the driver's code: 0 or more on success, negative on failure
// (VYX_ERR_PARAM when the job has no driver record).
int32_t getLong(const VyxslJob* job, uint16_t tag, int32_t* value);
int32_t setLong(const VyxslJob* job, uint16_t tag, int32_t value);
int32_t choiceCount(const VyxslJob* job, uint16_t tag, uint16_t* count);
int32_t choiceLong(const VyxslJob* job, uint16_t tag, uint16_t index, int32_t* value);
// VYX_DRV_GET_STRING into a 128-byte buffer.
int32_t driverString(const VyxslJob* job, int32_t code, char* buffer);
// The tag's value, or `fallback` when the read fails.
int32_t readOr(const VyxslJob* job, uint16_t tag, int32_t fallback);

// The auto-start level reached: the low byte of the job's auto-start field is
// at least 1, plus 2 when the scanner offers FrontBack, plus 4 with feeder
// bit 18.
bool autoStartAllowed(VyxslJob* job);

}  // namespace batchscan
