// The abstract device of the driver kit: the interface through which a driver
// talks to its scanner. Concrete transports override what they support; the
// base operations do nothing. Lock and Unlock keep a count so that nested
// locks reserve the device once and release it at the last unlock.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "win32/sync.h"

// Unlock without a matching lock.
inline constexpr int32_t SDKDEV_ERR_NOTLOCKED = -4629;

class SDKDevC {
 public:
  SDKDevC();
  virtual ~SDKDevC();
  SDKDevC(const SDKDevC&) = delete;
  SDKDevC& operator=(const SDKDevC&) = delete;

  virtual void Initialize() {}
  virtual void Terminate() {}
  virtual void RescanBus() {}
  virtual void Open(const char* device) { (void)device; }
  virtual void Close() {}
  virtual int32_t SetTimeout(int32_t milliseconds) { return milliseconds; }
  virtual void IterateBegin() { m_bIterationDone = false; }
  // The base lists one device without id, named "n/a".
  virtual bool IterateNext(std::string& id, std::string& name);
  virtual bool Match(const char* inquiry, const char* mask, int32_t length);
  // Whether a device entry of the system's list is one this driver serves.
  virtual bool IsSupportedDevice(const char* entry) {
    (void)entry;
    return false;
  }
  // Data phases of a device of its own (a transport that moves data
  // otherwise answers 0, with the buffer zero-filled, and sends nothing).
  virtual uint32_t ReadData(void* buffer, uint32_t length) {
    if (buffer) std::memset(buffer, 0, length);
    return 0;
  }
  virtual void SendData(const void* buffer, uint32_t length) { (void)buffer, (void)length; }
  virtual int32_t CheckStatus(int32_t status);
  virtual void SetOwner(void* owner) { m_pOwner = owner; }
  // A value the device keeps for the driver (0 unless set).
  virtual int32_t QueryValue() { return 0; }
  virtual void StoreScsiId() {}
  virtual void RestoreScsiId() {}
  // The network device's server side: the request loop, the server's
  // connection, and the sharing dialog of the network device (a window or
  // callback and its flags). A device without a network side answers 0.
  virtual int32_t RunServer() { return 0; }
  virtual int32_t Connect() { return 0; }
  virtual int32_t RunSharingServer(intptr_t window, uint32_t flags) {
    (void)window, (void)flags;
    return 0;
  }
  virtual int32_t SendLockControl(int32_t lock) { (void)lock; return 0; }
  virtual void Lock();
  virtual void LockDevice() {}
  virtual void UnlockDevice() {}

  // Releases one lock; the last one calls UnlockDevice. Throws -4629 for an
  // unlock without a lock, leaving the count at 0.
  void Unlock();
  int32_t GetLockCount() const { return m_lLockCount; }
  bool GetSimulate() const { return m_bSimulate; }
  void SetSimulate(bool simulate) { m_bSimulate = simulate; }

 protected:
  void* m_pOwner = nullptr;
  bool m_bSimulate = false;
  volatile int32_t m_lLockCount = 0;
  CRITICAL_SECTION m_Lock;
  bool m_bIterationDone = false;
};
