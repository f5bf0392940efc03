// The gamma manager of a driver: the gamma curves behind the gamma controls
// and tags. StartDriver creates it; EndDriver destroys it.
#pragma once

class SDKDriverBaseC;

class CGammaManager {
 public:
  explicit CGammaManager(SDKDriverBaseC* driver) : m_pDriver(driver) {}
  virtual ~CGammaManager() = default;
  CGammaManager(const CGammaManager&) = delete;
  CGammaManager& operator=(const CGammaManager&) = delete;

  SDKDriverBaseC* GetDriver() const { return m_pDriver; }

 private:
  SDKDriverBaseC* m_pDriver;
};
