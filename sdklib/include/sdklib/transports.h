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

  // The pass-through interface: one command block with an optional data
  // phase; the flags select what kind of command it is. Nothing answers
  // here (-4405, no scanner): the devices that reach a scanner replace it.
  virtual void ExecuteCdb(const void* command, uint32_t commandLength, void* data, uint32_t dataLength,
                          uint32_t flags) {
    (void)command, (void)commandLength, (void)data, (void)dataLength, (void)flags;
    throw int32_t{-4405};
  }
};

class SDKNetworkDevC : public virtual SDKSTIPassthroughC {
 public:
  SDKNetworkDevC() = default;
  ~SDKNetworkDevC() override = default;
};
