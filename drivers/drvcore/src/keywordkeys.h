// Keyword keys (numbers of the scanner's keyword dictionary) that several of
// drvcore's files name, with the types those files compare them in: taken
// by each file with using-declarations for the ones it uses. The numbers
// are the dictionary's own (keydict/keywordnames.h).
#pragma once

#include <cstdint>

#include "keydict/keywordnames.h"

namespace drvkeys {

inline constexpr int32_t kReportEnum = KW_REPORTENUM, kId = KW_ID, kLanguage = KW_LANGUAGE, kRangeMax = KW_RANGEMAX,
                         kRangeMin = KW_RANGEMIN, kRangeStep = KW_RANGESTEP, kValue = KW_VALUE, kFalse = KW_FALSE,
                         kNone = KW_NONE, kImageCroppingRegion = KW_IMAGECROPPINGREGION;
inline constexpr uint32_t kAdf = KW_ADF, kAdfFlatbed = KW_ADFFLATBED;
// The value of a setting the scanner has not been given.
inline constexpr uint32_t kNotSet = 14263;

}  // namespace drvkeys
