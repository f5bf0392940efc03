// Keyword keys (numbers of the scanner's keyword dictionary) that several of
// drvcore's files name: defined once here, and taken by each file with
// using-declarations for the ones it uses.
#pragma once

#include <cstdint>

namespace drvkeys {

inline constexpr int32_t kReportEnum = 97, kId = 167, kLanguage = 184, kRangeMax = 207, kRangeMin = 208,
                         kRangeStep = 209, kValue = 228, kFalse = 279, kNone = 391, kImageCroppingRegion = 521;
inline constexpr uint32_t kAdf = 622, kAdfFlatbed = 623;
// The value of a setting the scanner has not been given.
inline constexpr uint32_t kNotSet = 14263;

}  // namespace drvkeys
