// The standard classes of the image data format (samples, bits, photometric,
// compression and its options, fill order, planar order, dither) and of the
// image mode that packs samples, bits and palette conversion into one value.
//
// Each tag has two values: the user value, which the application reads and
// sets, and the driver-side value (DriverGetLong), which is what the scanner
// is asked to produce; the fix-up queues turn the scanner's data into the
// user's format where the two differ. The classes read the capability record
// of their driver and the other format tags through the driver's cached tag
// pointers; a rule that names a tag the driver lacks is skipped.
//
// Included by sdklib/stdtags.h.
#pragma once

#include <cstdint>

#include "qorb/tagnames.h"
#include "sdklib/capabilities.h"
#include "sdklib/tag.h"

class SDKTagSamplesPerPixelC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return TAG_SAMPLESPERPIXEL; }
  SDKChoiceBaseC* GetChoice() override;
  int32_t DriverGetLong(int32_t element) override;
};

class SDKTagBitsPerSampleC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return TAG_BITSPERSAMPLE; }
  SDKChoiceBaseC* GetChoice() override;
  int32_t DriverGetLong(int32_t element) override;
};

class SDKTagPhotoMetricC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return TAG_PHOTOMETRICINTERPRETATION; }
  SDKChoiceBaseC* GetChoice() override;
  int32_t DriverGetLong(int32_t element) override;
};

// Not saved: the compression follows the other format settings.
class SDKTagCompressionC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return TAG_COMPRESSION; }
  bool IsSaved() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
  int32_t DriverGetLong(int32_t element) override;
};

// 292 while the scanner offers one- or two-dimensional Group 3, else 0.
class SDKTagGroup3OptionsC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override;
  bool IsSaved() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
};

// Applies while Compression is 3 (Group 3 two-dimensional); reports 4.
class SDKTagKFactorC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 1292; }
  bool IsSaved() override { return false; }
  bool IsApplicable() override;
  SDKChoiceBaseC* GetChoice() override;
  int32_t GetDisabledValue() override { return 4; }
};

class SDKTagFillOrderC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return TAG_FILLORDER; }
  bool IsSaved() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
  int32_t DriverGetLong(int32_t element) override;
};

// Applies while SamplesPerPixel is 3; reports 1 (chunky). The driver-side
// value 5000 asks the scan side to interleave the planes itself.
class SDKTagPlanarConfigurationC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return TAG_PLANARCONFIGURATION; }
  bool IsSaved() override { return false; }
  bool IsApplicable() override;
  SDKChoiceBaseC* GetChoice() override;
  int32_t DriverGetLong(int32_t element) override;
  int32_t GetDisabledValue() override { return 1; }
};
inline constexpr int32_t SDK_PLANAR_INTERLEAVE = 5000;

// Applies while the image is bitonal; reports the localised "None".
class SDKTagDitherC : public SDKTagAsciiC {
 public:
  using SDKTagAsciiC::SDKTagAsciiC;
  uint16_t GetTagId() override { return 1280; }
  bool IsApplicable() override;
  SDKChoiceBaseC* GetChoice() override;
  const char* GetDisabledValue() override;
};

// --- Image mode ---------------------------------------------------------------------
// A mode value: bits per sample in bits 0-7, samples per pixel in 8-15, the
// palette code in 16-23 (0 none, 2 optimized palette, 3 palette made from a
// colour scan) and the scan bits per pixel of that colour scan in 24-31.
// Examples: 0x101 black and white, 0x108 8-bit grey, 0x308 24-bit colour,
// 0x20108 optimized 8-bit palette, 0x6030108 6-bit colour to 8-bit palette.
//
// The mode tag has no value of its own: it reads and writes SamplesPerPixel,
// BitsPerSample, PhotoMetric, ColorReductMethod and ScanBitsPerPixel.
class SDKTagModeC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  SDKChoiceBaseC* GetChoice() override;
  int32_t GetLong(int32_t element) override;
  void SetLong(int32_t element, int32_t value) override;
  void SetDefault() override;
  const char* GetChoiceText(int32_t position, uint32_t mask) override;
  void SaveValue() override;
  void RestoreValue() override;
  void FlushValue() override;
  // Narrows the list GetChoice built (owned by the call) by the
  // application's restrictions of the component tags; answers the list to
  // give the caller.
  virtual SDKChoiceBaseC* RestrictChoices(SDKChoiceBaseC* list);

 protected:
  // Backs the restricted list; overwritten by each GetChoice (a list
  // returned earlier shares it).
  int32_t m_Modes[SDK_CAP_MODES] = {};
};

// The modes a driver hides: a mask of mode capability bits.
class SDKTagModeLimitC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 5371; }
  bool IsSaved() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
};

// Applies while the scanner offers palette output and PhotoMetric is 3.
class SDKTagColorReductMethodC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 4159; }
  bool IsApplicable() override;
  SDKChoiceBaseC* GetChoice() override;
  int32_t GetDisabledValue() override { return 0; }
};

class SDKTagScanBitsPerPixelC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 5412; }
  SDKChoiceBaseC* GetChoice() override;
};

// The fixed palette of the palette modes: all red entries, then all green,
// then all blue (256 per colour for 8 bits, else 16).
class SDKTagColorMapC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return TAG_COLORMAP; }
  SDKChoiceBaseC* GetChoice() override;
  int32_t GetLong(int32_t element) override;
  void SetDefault() override {}
};
