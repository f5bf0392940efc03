// The simulation layer of the driver kit: between the driver base and a
// concrete driver. While the device's simulate flag is set it answers the
// scan hooks itself with pages of a test pattern, so that the whole scan
// road runs without a scanner; otherwise every hook is the driver base's.
#pragma once

#include <cstdint>

#include "sdklib/driverbase.h"

class SDKSimulateDriverBaseC : public SDKDriverBaseC {
 public:
  SDKSimulateDriverBaseC();
  ~SDKSimulateDriverBaseC() override;

  void ScanBatchStart(uint32_t flags) override;
  bool ScanPageLoaded(uint32_t flags) override;
  void ScanPageStart(uint32_t flags) override;
  void ScanReadData(SDKMsgC** message, uint32_t flags) override;

  // Phase flags of the colour word (its top byte).
  static constexpr uint32_t kFirstPhase = 0x01000000u;
  static constexpr uint32_t kSecondPhase = 0x02000000u;
  static constexpr uint32_t kThirdPhase = 0x04000000u;
  static constexpr uint32_t kRising = 0x80000000u;

 protected:
  void StepColour();

  int32_t m_lRemaining = 0;
  int32_t m_lLineBytes = 0;
  int32_t m_lBitsPerPixel = 0;
  int32_t m_lSamples = 1;
  int32_t m_lMessageCount = 0;
  // Bytes 0 to 2: the current colour in the order written; top byte: phase.
  uint32_t m_dwColour;
};
