// The device transports below the abstract device: SCSI pass-through,
// still-image pass-through and network devices. Each derives virtually from
// the next, down to SDKDevC, so that a driver object that is its own device
// holds one shared SDKDevC. They add no behaviour of their own yet: every
// device operation keeps the abstract device's answer.
#pragma once

#include "sdklib/device.h"

class SDKScsiC : public virtual SDKDevC {
 public:
  SDKScsiC() = default;
  ~SDKScsiC() override = default;
};

class SDKSTIPassthroughC : public virtual SDKScsiC {
 public:
  SDKSTIPassthroughC() = default;
  ~SDKSTIPassthroughC() override = default;
};

class SDKNetworkDevC : public virtual SDKSTIPassthroughC {
 public:
  SDKNetworkDevC() = default;
  ~SDKNetworkDevC() override = default;
};
