// The kit base of the scanner-series drivers: the driver base joined with
// the XML device, so that the driver object is its own device. Each driver's
// SDK_DRIVERC derives from it.
#pragma once

#include "sdklib/driverbase.h"
#include "sdkxml/xmldevice.h"

class SDKBaseC : public SDKDriverBaseC, public SDKXmlDeviceC {
 public:
  SDKBaseC() = default;
  ~SDKBaseC() override = default;
};
