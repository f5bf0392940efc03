// The standard class of the device-selection tag "Config_1" (1537): the
// scanner the driver uses, as "<model> on <connection>". The driver base's
// device connection reads its text and resets its list flags. A driver's tag
// class derives from it and adds the name and the gate (SDKTagGateC).
#pragma once

#include "sdklib/tag.h"

inline constexpr uint16_t SDK_TAG_CONFIG_1 = 1537;

class SDKTagConfig_1C : public SDKTagAsciiC {
 public:
  using SDKTagAsciiC::SDKTagAsciiC;

  uint16_t GetTagId() override { return SDK_TAG_CONFIG_1; }
  bool IsSaved() override { return false; }
  void Initialize() override {
    SDKTagAsciiC::Initialize();
    m_bListBuilt = 0;
    m_bAnyText = 1;
    m_bNoModelFilter = 0;
  }

  // The device list has been built.
  uint8_t m_bListBuilt = 0;
  // Answer an any-text choice instead of the list.
  uint8_t m_bAnyText = 1;
  // List every model for every scanner.
  uint8_t m_bNoModelFilter = 0;
};
