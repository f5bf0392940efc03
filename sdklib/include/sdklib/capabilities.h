// The capability record: what the connected scanner offers, decoded from its
// property list by SDKDriverBaseC::DecodeCapabilities. Its members are plain
// members of the driver base object (which derives from this record); each
// decoding sets all of them anew, and until the first decoding they hold the
// values an empty property list gives.
//
// The lists are fixed arrays with a count beside them. A mode value packs
// bits per pixel in bits 0 to 7, the kind in bits 8 to 11 (1 one sample, 3
// colour) and a palette marker in bits 16 and up.
//
// The record also holds the page-size list and the scan-area limits, which
// BuildPageSizeList reads from the same property list.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sdklib/tagvalues.h"

// Capacities of the lists.
inline constexpr int32_t SDK_CAP_SAMPLE_COUNTS = 2;
inline constexpr int32_t SDK_CAP_DEPTHS = 12;
inline constexpr int32_t SDK_CAP_MODES = 25;
inline constexpr int32_t SDK_CAP_COMPRESSIONS = 10;
inline constexpr int32_t SDK_CAP_SCAN_TYPES = 7;

// One resolution group: kind 0 (range) holds default, minimum, maximum and
// step; kind 1 (list) holds the default followed by `count` values; any other
// kind holds nothing.
struct SDKResolutionGroupC {
  int32_t kind = 0;
  int32_t count = 0;
  std::vector<SDKRatC> values;
};

struct SDKCapabilityRecordC {
  // --- Image modes and bit depths -------------------------------------------
  // Samples per pixel on offer: 1 for bitonal or grey, 3 for colour.
  int32_t m_lSampleCounts[SDK_CAP_SAMPLE_COUNTS] = {};
  int32_t m_lSampleCountsCount = 0;
  // Bits per sample of one-sample images (1 for bitonal, then each grey
  // depth) and those whose mode is a standard mode.
  int32_t m_lGrayBits[SDK_CAP_DEPTHS] = {};
  int32_t m_lGrayBitsCount = 0;
  int32_t m_lGrayBitsStandard[SDK_CAP_DEPTHS] = {};
  int32_t m_lGrayBitsStandardCount = 0;
  // Bits per sample of colour images (each colour depth but 2), and those
  // whose mode is a standard mode.
  int32_t m_lColorBits[SDK_CAP_DEPTHS] = {};
  int32_t m_lColorBitsCount = 0;
  int32_t m_lColorBitsStandard[SDK_CAP_DEPTHS] = {};
  int32_t m_lColorBitsStandardCount = 0;
  // Every mode value, the palette modes last (m_lPaletteModeCount of them).
  int32_t m_lModes[SDK_CAP_MODES] = {};
  int32_t m_lModesCount = 0;
  int32_t m_lPaletteModeCount = 0;
  // The modes that pass the standard-mode test, palette modes not included.
  int32_t m_lStandardModes[SDK_CAP_MODES] = {};
  int32_t m_lStandardModesCount = 0;
  // Bit 0 bitonal; bit j-1 grey depth j; bit j+15 colour depth j (up to 16);
  // 0x20000000 colour depth 1; 0xC0000000 colour depth 2 or 4.
  uint32_t m_dwModeMask = 0;
  // The photometric value sent for bitonal, grey, and colour and palette.
  int32_t m_lPhotometric[3] = {0, 1, 1};
  uint8_t m_bColor1Bit = 0;
  uint8_t m_bColor2Or4Bit = 0;
  uint8_t m_bColor2Bit = 0;
  uint8_t m_bGrayJpeg = 0;
  // Grey depth 4 is offered and scanned as 8 (long 13500).
  uint8_t m_bGray4From8 = 0;
  // Planar configurations on offer (1 chunky, 2 planar).
  int32_t m_lPlanarModes[2] = {1, 0};
  int32_t m_lPlanarModesCount = 1;
  uint8_t m_bChunky = 1;

  // --- Compressions, fill order, dithers ----------------------------------------
  // Per image class (0 bitonal, 1 grey, 2 colour): the compression numbers of
  // TIFF tag 259, with 34661 for JBIG.
  int32_t m_lCompressions[3][SDK_CAP_COMPRESSIONS] = {{1}, {1}, {1}};
  int32_t m_lCompressionsCount[3] = {1, 1, 1};
  uint8_t m_bG4 = 0;
  uint8_t m_bG3OneD = 0;
  uint8_t m_bG3TwoD = 0;
  uint8_t m_bJbigGray = 0;
  uint8_t m_bJbigBitonal = 0;
  uint8_t m_bJpeg = 0;
  int32_t m_lFillOrder = 1;
  // The dither names: text of property 1050 + i, value i + 1.
  std::vector<SDKAsciiChoiceItemC> m_Dithers{SDKAsciiChoiceItemC("None", 1, 0)};
  // Palette output and its options (long 13300; bit 0: palette output).
  int32_t m_lPaletteFlags = 0;
  // The value sent with each page as TAG_PRIV_DEVICE_VALUE (long 3300).
  int32_t m_lScanForwardMode = 1;

  // --- Brightness and contrast ---------------------------------------------------
  // Automatic brightness and contrast per image class.
  uint8_t m_bAutoBrightness[3] = {1, 1, 1};
  uint8_t m_bAutoContrast[3] = {0, 1, 1};
  int32_t m_lBrightnessMax = 255;
  int32_t m_lBrightnessDarken = 150;
  int32_t m_lBrightnessNormal = 128;
  int32_t m_lBrightnessLighten = 115;
  int32_t m_lContrastMax = 255;
  int32_t m_lAutoBrightnessMax = 0;
  int32_t m_lAutoContrastMax = 0;

  // --- Resolutions and preview -----------------------------------------------------
  // Groups 0 to 2: X resolution of bitonal, grey, colour images; 3 to 5: Y.
  SDKResolutionGroupC m_ResolutionGroups[6] = {
      {0, 0, {{200, 1}, {100, 1}, {1200, 1}, {100, 1}}}, {0, 0, {{200, 1}, {100, 1}, {1200, 1}, {100, 1}}},
      {0, 0, {{200, 1}, {100, 1}, {1200, 1}, {100, 1}}}, {0, 0, {{200, 1}, {100, 1}, {1200, 1}, {100, 1}}},
      {0, 0, {{200, 1}, {100, 1}, {1200, 1}, {100, 1}}}, {0, 0, {{200, 1}, {100, 1}, {1200, 1}, {100, 1}}}};
  SDKRatC m_ratPreviewResolution[3] = {{0, 1}, {0, 1}, {0, 1}};
  int32_t m_lPreviewMode[3] = {};

  // --- Scan-ahead and feeder -----------------------------------------------------------
  // Pages the scan thread may scan ahead (long 11000) and the byte budget of
  // the scanned-ahead data (long 11001 in kilobytes; 0 is no limit).
  int32_t m_lScanAheadPages = 5;
  int32_t m_lScanAheadBytes = 2048 * 1024;
  // The feeder and feature word (long 11100).
  uint32_t m_dwFeederFlags = 37;
  int32_t m_lMaxPagesLimit = 500;
  int32_t m_lManualTimeoutMin = 3;
  int32_t m_lManualTimeoutMax = 60;
  int32_t m_lManualTimeoutDefault = 30;
  // The ScanType choices and the feeder value sent to the scanner.
  int32_t m_lScanTypes[SDK_CAP_SCAN_TYPES] = {0};
  int32_t m_lScanTypesCount = 1;
  uint32_t m_dwFeederValue = 0x210003;

  // --- Orientation, axes, JPEG repair -------------------------------------------------
  uint8_t m_bAltQuarterTurn = 0;
  uint8_t m_bFixJpeg = 0;
  // The scanner can deliver an image turned against the scan (long 13000).
  uint8_t m_bRotationSupported = 1;
  // How an axis picks its limits (long 13001) and whether the scanner takes
  // windows in the image frame (long 13002; 0 while the first is 1).
  int32_t m_lAxisMode = 1;
  int32_t m_lDeviceAxisMode = 0;

  // --- Image processing ------------------------------------------------------------------
  // Image-processing features (long 13100), their filter mode (12050) and
  // the patch-code features (13200) with their engine generation (13150).
  uint32_t m_dwImageFilterFlags = 0;
  uint32_t m_dwPatchFlags = 0;
  int32_t m_lFilterMode = 1;
  int32_t m_lPatchMode = 1;
  uint8_t m_bPatchOption = 0;
  // The driver thresholds grey scans to bitonal itself (long 13400).
  uint8_t m_bSoftwareThreshold = 0;

  // --- Scan-area limits and alignment steps ---------------------------------------------
  // Sizes in inches; pixel limits of 0 mean no pixel limit.
  SDKRatC m_ratMinWidth{0, 1};
  int32_t m_lMinWidthPixels = 0;
  SDKRatC m_ratMaxWidth{0, 1};
  int32_t m_lMaxWidthPixels = 0;
  SDKRatC m_ratMinLength{0, 1};
  int32_t m_lMinLengthPixels = 0;
  SDKRatC m_ratMaxLength{0, 1};
  int32_t m_lMaxLengthPixels = 0;
  int32_t m_lMaxImageWidthPixels = 0;
  int32_t m_lMaxImageLengthPixels = 0;
  // Alignment of window offsets and sizes across (0) and along (1) the feed:
  // pixels, or bytes when negative.
  int32_t m_lOffsetStep[2] = {1, 1};
  int32_t m_lSizeStep[2] = {1, 1};

  // --- Page sizes ------------------------------------------------------------------------
  // The named page sizes, "Scanner's Maximum" last. Each item's two values
  // are the width and the length in inches, packed by SDKPackSize.
  int32_t m_lPageSizeCount = 0;
  std::unique_ptr<SDKAsciiChoiceItemC[]> m_pPageSizes;
  // The default entry (property 3000).
  SDKAsciiChoiceItemC m_PageSizeDefault;
};

// A size in inches packed into 32 bits: the numerator in the low 16 bits and
// the denominator in the high 16 bits. A part that does not fit 16 bits
// halves both parts until each fits.
int32_t SDKPackSize(const SDKRatC& inches);
// The packed size as a rational (a denominator of 0 reads as 1).
SDKRatC SDKUnpackSize(int32_t packed);
// One entry of the page-size list from its text "<name>,<width>,<length>"
// ("Letter - 8.5 x 11 in,8 1/2 in,11 in"): the name up to the first comma and
// the two sizes packed. Sizes without a unit are inches; "pi" counts pixels
// at 200 per inch; a size that does not parse is 0. A text of 80 characters
// or more gives an empty name and zero sizes.
SDKAsciiChoiceItemC SDKParsePageSizeEntry(const char* text);
