// The image-processing manager of a driver: which engine the image-processing
// filters run on. StartDriver creates it after connecting the device and
// chooses the engine from the capability record.
#pragma once

#include <cstdint>

class SDKDriverBaseC;

class CIPManager {
 public:
  explicit CIPManager(SDKDriverBaseC* driver) : m_pDriver(driver) {}
  virtual ~CIPManager() = default;
  CIPManager(const CIPManager&) = delete;
  CIPManager& operator=(const CIPManager&) = delete;

  // The reduced engine offers the filters of a scanner with filter mode 1.
  void SetReducedEngine(bool reduced) { m_bReducedEngine = reduced; }
  bool IsReducedEngine() const { return m_bReducedEngine; }
  // The generation of the patch-code engine.
  void SetEngineGeneration(int32_t generation) { m_lEngineGeneration = generation; }
  int32_t GetEngineGeneration() const { return m_lEngineGeneration; }
  SDKDriverBaseC* GetDriver() const { return m_pDriver; }

 private:
  SDKDriverBaseC* m_pDriver;
  bool m_bReducedEngine = false;
  int32_t m_lEngineGeneration = 0;
};
