// The XML device of the scanner-series drivers: the device that speaks the
// task protocol to the scanner library. It sits on the network device and
// the pass-through transports, all virtual bases, so that the driver object
// that derives from it is its own single device. It adds no behaviour of its
// own yet.
#pragma once

#include "sdklib/transports.h"

class SDKXmlDeviceC : public virtual SDKNetworkDevC,
                      public virtual SDKSTIPassthroughC,
                      public virtual SDKScsiC,
                      public virtual SDKDevC {
 public:
  SDKXmlDeviceC() = default;
  ~SDKXmlDeviceC() override = default;
};
