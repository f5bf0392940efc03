// What the kit's standard tag classes read of their driver beyond the tag
// table. The driver base answers every question from its capability record;
// a concrete driver may answer some of them from state of its own.
#pragma once

#include <cstdint>

class SDKStdTagHostC {
 public:
  virtual ~SDKStdTagHostC() = default;
  // The feature word (device property 11100).
  virtual uint32_t GetFeederFlags() { return 0; }
  // The palette capability word (property 13300; bit 0: palette output).
  virtual uint32_t GetPaletteCaps() { return 0; }
  // The feed-orientation capability (property 13001).
  virtual bool GetFeedOrientationCap() { return true; }
  // The default brightness and contrast (properties 4002 and 4100).
  virtual int32_t GetDefaultBrightness() { return 128; }
  virtual int32_t GetDefaultContrast() { return 255; }
  // The setting "UseStandardQorbUI" of section "Scanner" as last read.
  virtual bool IsStandardUI() { return false; }
  virtual bool HasImageFilters() { return false; }
  virtual bool HasPatchcodeFilter() { return false; }
  // Whether the driver produces Group 3 output.
  virtual bool SupportsGroup3() { return false; }
  // Whether the device reports both manual-feed capability bits, and the
  // default of its manual-feed time-out range.
  virtual bool HasManualFeed() { return false; }
  virtual int32_t GetManualFeedTimeoutDefault() { return 0; }
  // The number of an imprinter tag, or 0 while the scanner cannot print.
  virtual uint16_t FilterPrinterTagId(uint16_t id) { return id; }
};
