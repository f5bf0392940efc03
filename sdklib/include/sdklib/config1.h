// The standard class of the device-selection tag "Config_1" (1537): the
// scanner the driver uses, as "<model> on <connection>". Its choices list the
// scanners the device layer finds for the driver's models; its value is kept
// in the settings "Model" and "Connection" of the driver module's section,
// never in the tag settings files. The driver base's device connection reads
// its text and resets its list flags. A driver's tag class derives from it
// and adds the name and the gate (SDKTagGateC).
#pragma once

#include "sdklib/tag.h"

inline constexpr uint16_t SDK_TAG_CONFIG_1 = 1537;

class SDKTagConfig_1C : public SDKTagAsciiC {
 public:
  // The most entries the list holds.
  static constexpr int32_t kMaxEntries = 50;
  // The property-list section of a scanner entry.
  static constexpr int32_t kScannerSection = 150;

  using SDKTagAsciiC::SDKTagAsciiC;

  uint16_t GetTagId() override { return SDK_TAG_CONFIG_1; }
  bool IsSaved() override { return false; }
  void Initialize() override {
    SDKTagAsciiC::Initialize();
    m_bListBuilt = 0;
    m_bAnyText = 1;
    m_bNoModelFilter = 0;
  }
  // Any text while m_bAnyText is set; otherwise the device list (built once).
  SDKChoiceBaseC* GetChoice() override;
  // Stores the text and writes "Model" and "Connection" from it.
  void SetAscii(const char* text) override;
  // The text made of the settings "Model" and "Connection".
  void SetDefault() override;
  const char* GetChoiceText(int32_t position, uint32_t mask) override;

  // Makes the next GetChoice build a fresh device list.
  void MarkForRebuild() {
    m_bListBuilt = 0;
    m_bAnyText = 0;
  }
  int32_t GetEntryCount() const { return m_lEntryCount; }
  // An entry: its text and, as its value, its property-list section.
  const SDKAsciiChoiceItemC& GetEntry(int32_t i) const { return m_Entries[i]; }

  // The device list has been built.
  uint8_t m_bListBuilt = 0;
  // Answer an any-text choice instead of the list.
  uint8_t m_bAnyText = 1;
  // List every model for every scanner.
  uint8_t m_bNoModelFilter = 0;

 protected:
  // Builds the device list from the device enumeration.
  void BuildList();
  // One enumeration of the devices for the model name (empty: every model).
  void ListDevices(const char* model);
  // Adds an entry (nothing when the list is full).
  void AddEntry(const char* text, int32_t section);

  SDKAsciiChoiceItemC m_Entries[kMaxEntries];
  int32_t m_lEntryCount = 0;
};
