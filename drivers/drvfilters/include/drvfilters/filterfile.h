// The filter list file of drvfilters ("zqfilters.xml"): the names and the
// reader of its work copy (the driver's operations on it are members of
// SDK_DRIVERC, src/filterfile.cpp).
//
// The file: a root "zqfilters" with the attributes "driver" (the ScannerID
// text in lower case) and "model" (the ScannerModel text); one "zqfilter"
// per selected filter in list order with "type", "displayname" and
// "status" ("success"); in it one empty "param" per parameter with "name"
// and "value". No XML declaration; UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "sdklib/filterlist.h"

// The events of the main driver's property sheet (VYX_DRV_CORE_MSG,
// CORE_MSG_SHEETSTART): opened, accepted, cancelled.
inline constexpr intptr_t kSheetOpened = 272;
inline constexpr intptr_t kSheetAccepted = 1;
inline constexpr intptr_t kSheetCancelled = 2;

// The text's characters in lower case, each as two lower-case hexadecimal
// digits; at most 255 characters of the text are given.
std::string ZQHexName(const char* text);

// A parameter's value as the file keeps it: its first double quote (the
// inch sign) replaced by "in"; a measurement parameter in another unit than
// inches written in inches ("12mm" as "60/127in"), since the scan-time
// reader knows no other unit.
std::string ZQParameterValue(const std::string& name, const std::string& value);

// The reader of the work copy: each filter of the file with its type and
// display name joins the list (one whose name is listed already is passed
// over) with the parameters of the file, which set the filter's tags. The
// parameters are joined in the order of their keyword numbers, a parameter
// of a name the keyword table lacks as "unknown".
class WorkContentHandler : public IZQFilterHandler {
 public:
  void OnFilter(SDKDriverBaseC* driver, uint32_t type, const ZQParameterMap& values) override;
};
