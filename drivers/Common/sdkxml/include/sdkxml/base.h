// The kit base of the scanner-series drivers: the driver base with its
// simulation (test pattern pages while the device is simulated) joined with
// the XML device, so that the driver object is its own device. Each driver's
// SDK_DRIVERC derives from it.
#pragma once

#include "sdklib/simulate.h"
#include "sdkxml/xmldevice.h"

class SDKBaseC : public SDKSimulateDriverBaseC, public SDKXmlDeviceC {
 public:
  SDKBaseC() = default;
  ~SDKBaseC() override = default;
};
