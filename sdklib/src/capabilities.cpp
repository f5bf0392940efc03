// Capability decoding: the scanner's property list turned into the
// capability record of the driver base, and the questions the standard tags
// ask of it.
#include <cstdint>

#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/propertylist.h"

namespace {

using SDKDebugCategory::DRIVER;

// Appends value to a list of capacity entries. A list that is full keeps
// what it holds: the scanner's description offers more than the record
// keeps, and what is dropped is traced.
void Append(int32_t* list, int32_t& count, int32_t capacity, int32_t value, const char* name) {
  if (count < capacity) {
    list[count++] = value;
    return;
  }
  SDKDebugPrintCategory(DRIVER, "DecodeCapabilities: %s is full (%d entries), 0x%x dropped\n", name,
                        static_cast<int>(capacity), static_cast<unsigned>(value));
}

bool Bit(uint32_t word, int bit) { return (word >> bit) & 1; }

}  // namespace

bool SDKDriverBaseC::IsStandardMode(int32_t mode) {
  const uint32_t m = static_cast<uint32_t>(mode);
  if (((m >> 16) & 0xFF) > 1) return true;
  const uint32_t kind = (m >> 8) & 0xF, bits = m & 0xFF;
  return (kind == 1 && (bits == 1 || bits == 4 || bits == 8)) || (kind == 3 && bits == 8);
}

bool SDKDriverBaseC::HasImageFilters() {
  return (m_dwImageFilterFlags & 1) && ((m_dwImageFilterFlags & 2) || GetImageClass() == 0) &&
         GetModuleRecord()->entry != nullptr;
}

bool SDKDriverBaseC::HasPatchcodeFilter() {
  return (m_dwPatchFlags & 1) && ((m_dwImageFilterFlags & 2) || GetImageClass() == 0);
}

void SDKDriverBaseC::DecodeCapabilities() {
  SDKPropertyListC list(GetSettingsTable(), m_lModelSection);
  auto get = [&list](int32_t id, int32_t fallback) { return list.GetLong(id, fallback); };

  // 1. The feeder word, asked of the driver before anything else.
  const bool feeder = SupportsFeeder(static_cast<uint32_t>(get(11100, 37)));
  m_dwModeMask = 0;
  m_lSampleCountsCount = m_lGrayBitsCount = m_lGrayBitsStandardCount = 0;
  m_lColorBitsCount = m_lColorBitsStandardCount = 0;
  m_lModesCount = m_lStandardModesCount = m_lPaletteModeCount = 0;
  m_lPhotometric[0] = 0;
  m_lPhotometric[1] = m_lPhotometric[2] = 1;
  m_bColor1Bit = m_bColor2Or4Bit = m_bColor2Bit = m_bGrayJpeg = 0;
  auto mode = [this](int32_t value) { Append(m_lModes, m_lModesCount, SDK_CAP_MODES, value, "the mode list"); };

  // 2. Bitonal.
  if (get(1000, 0) || get(1100, 0)) {
    Append(m_lSampleCounts, m_lSampleCountsCount, SDK_CAP_SAMPLE_COUNTS, 1, "the sample counts");
    mode(0x101);
    Append(m_lGrayBits, m_lGrayBitsCount, SDK_CAP_DEPTHS, 1, "the grey depths");
    Append(m_lGrayBitsStandard, m_lGrayBitsStandardCount, SDK_CAP_DEPTHS, 1, "the standard grey depths");
    m_lPhotometric[0] = get(1003, 0);
    m_dwModeMask |= 1;
  }
  m_bGray4From8 = get(13500, 0) != 0;

  // 3. Grey: one mode for each depth of the mask, and 4 bits when the
  // scanner scans them as 8.
  if (get(1100, 0)) {
    const uint32_t depths = static_cast<uint32_t>(get(1105, 0));
    for (int32_t j = 1; j <= 32; ++j) {
      if (!Bit(depths, j - 1) && !(j == 4 && m_bGray4From8)) continue;
      Append(m_lGrayBits, m_lGrayBitsCount, SDK_CAP_DEPTHS, j, "the grey depths");
      if (IsStandardMode(0x100 + j))
        Append(m_lGrayBitsStandard, m_lGrayBitsStandardCount, SDK_CAP_DEPTHS, j, "the standard grey depths");
      mode(0x100 + j);
      m_dwModeMask |= 1u << (j - 1);
    }
    m_lPhotometric[1] = get(1103, 1);
  }

  // 4. Colour. Depth 2 adds no mode of its own but counts for the palette
  // modes. The mask has a bit for the depths up to 16; deeper colour is
  // listed without one.
  if (get(1200, 0)) {
    Append(m_lSampleCounts, m_lSampleCountsCount, SDK_CAP_SAMPLE_COUNTS, 3, "the sample counts");
    const uint32_t depths = static_cast<uint32_t>(get(1205, 0));
    for (int32_t j = 1; j <= 31; ++j) {
      if (!Bit(depths, j - 1)) continue;
      if (j == 1) m_bColor1Bit = 1;
      if (j == 2 || j == 4) m_bColor2Or4Bit = 1;
      if (j != 2) Append(m_lColorBits, m_lColorBitsCount, SDK_CAP_DEPTHS, j, "the colour depths");
      if (IsStandardMode(0x300 + j))
        Append(m_lColorBitsStandard, m_lColorBitsStandardCount, SDK_CAP_DEPTHS, j, "the standard colour depths");
      if (j == 2) {
        m_bColor2Bit = 1;
        continue;
      }
      mode(0x300 + j);
      if (j + 15 < 32) m_dwModeMask |= 1u << (j + 15);
    }
    if (m_bColor2Or4Bit) m_dwModeMask |= 0xC0000000u;
    if (m_bColor1Bit) m_dwModeMask |= 0x20000000u;
    m_lPhotometric[2] = get(1203, 1);
  }

  // 5. Planar configurations.
  const uint32_t planar = static_cast<uint32_t>(get(1206, 1));
  m_lPlanarModesCount = 0;
  if (planar & 3) m_lPlanarModes[m_lPlanarModesCount++] = 1;
  if (planar & 4) m_lPlanarModes[m_lPlanarModesCount++] = 2;
  m_bChunky = planar & 1;

  // 6. Compressions per image class.
  m_bG4 = m_bG3OneD = m_bG3TwoD = m_bJbigGray = m_bJbigBitonal = m_bJpeg = 0;
  for (int32_t k = 0; k < 3; ++k) {
    const uint32_t f = static_cast<uint32_t>(get(1004 + 100 * k, 1));
    int32_t* to = m_lCompressions[k];
    int32_t& n = m_lCompressionsCount[k];
    n = 0;
    if (Bit(f, 0)) to[n++] = 1;
    if (Bit(f, 1) || Bit(f, 2)) to[n++] = 3;
    if (Bit(f, 1)) m_bG3OneD = 1;
    if (Bit(f, 2)) m_bG3TwoD = 1;
    if (Bit(f, 3)) {
      to[n++] = 4;
      m_bG4 = 1;
    }
    if (Bit(f, 4)) to[n++] = 5;
    if (Bit(f, 5)) {
      to[n++] = 34661;
      if (k == 1) m_bJbigGray = 1;
      if (k == 0) m_bJbigBitonal = 1;
    }
    if (Bit(f, 6)) {
      to[n++] = 6;
      m_bJpeg = 1;
      if (k == 1) m_bGrayJpeg = 1;
    }
  }

  // 7. Fill order, dithers, standard modes, page sizes, steps, brightness
  // and contrast.
  m_lFillOrder = get(3301, 1);
  m_Dithers.clear();
  for (int32_t i = 0;; ++i) {
    const char* name = list.GetString(1050 + i, i == 0 ? "None" : "");
    if (!name || !name[0]) break;
    m_Dithers.emplace_back(name, i + 1, 0);
  }
  for (int32_t i = 0; i < m_lModesCount; ++i)
    if (IsStandardMode(m_lModes[i])) m_lStandardModes[m_lStandardModesCount++] = m_lModes[i];
  BuildPageSizeList();
  m_lOffsetStep[0] = get(3200, 1);
  m_lSizeStep[0] = get(3201, 1);
  m_lOffsetStep[1] = get(3202, 1);
  m_lSizeStep[1] = get(3203, 1);
  m_lScanForwardMode = get(3300, 1);
  for (int32_t k = 0; k < 3; ++k) m_bAutoBrightness[k] = get(1001 + 100 * k, 1) != 0;
  m_lBrightnessMax = get(4000, 255);
  m_lAutoBrightnessMax = get(4005, 0);
  m_lBrightnessLighten = get(4003, 115);
  m_lBrightnessNormal = get(4002, 128);
  m_lBrightnessDarken = get(4001, 150);
  for (int32_t k = 0; k < 3; ++k) m_bAutoContrast[k] = get(1002 + 100 * k, k == 0 ? 0 : 1) != 0;
  m_lContrastMax = get(4100, 255);
  m_lAutoContrastMax = get(4101, 0);

  // 8. Resolution groups: X of bitonal, grey, colour, then Y of the same.
  for (int32_t g = 0; g < 6; ++g) {
    const int32_t base = 5000 + 1000 * g;
    SDKResolutionGroupC& group = m_ResolutionGroups[g];
    group.kind = get(base, 0);
    group.count = 0;
    group.values.clear();
    if (group.kind == 0) {
      // Default, minimum, maximum, step.
      group.values = {{get(base + 4, 200), 1}, {get(base + 1, 100), 1}, {get(base + 2, 1200), 1},
                      {get(base + 3, 100), 1}};
    } else if (group.kind == 1) {
      // The default, then the values up to the first zero.
      group.values.emplace_back(get(base + 4, 200), 1);
      for (int32_t res; (res = get(base + 10 + group.count, 0)) != 0; ++group.count) group.values.emplace_back(res, 1);
    }
  }

  // 9. Preview and scan-ahead.
  for (int32_t k = 0; k < 3; ++k) {
    m_ratPreviewResolution[k] = SDKRatC(get(1007 + 100 * k, 0), 1);
    m_lPreviewMode[k] = get(1008 + 100 * k, 0);
  }
  m_lScanAheadPages = get(11000, 5);
  // Kilobytes beyond what 32 bits hold in bytes count as no limit.
  const int64_t bytes = static_cast<int64_t>(get(11001, 2048)) * 1024;
  m_lScanAheadBytes = bytes == 0 || bytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(bytes);

  // 10. Feeder, page limit, manual feed, ScanType choices, feeder value.
  uint32_t flags = static_cast<uint32_t>(get(11100, 37));
  if (!feeder && Bit(flags, 2)) flags &= 0xFFFE0003u;
  m_lMaxPagesLimit = get(11101, 500);
  m_lManualTimeoutMin = get(11102, 3);
  m_lManualTimeoutMax = get(11103, 60);
  m_lManualTimeoutDefault = get(11104, 30);
  m_lScanTypesCount = 0;
  m_lScanTypes[m_lScanTypesCount++] = 0;
  if (Bit(flags, 1)) m_lScanTypes[m_lScanTypesCount++] = 1;
  if (!Bit(flags, 2) || Bit(flags, 3)) m_lScanTypes[m_lScanTypesCount++] = 2;
  if (!(Bit(flags, 0) && !Bit(flags, 3))) m_lScanTypes[m_lScanTypesCount++] = 3;
  if (Bit(flags, 7)) m_lScanTypes[m_lScanTypesCount++] = 4;
  if (Bit(flags, 8)) m_lScanTypes[m_lScanTypesCount++] = 5;
  if (Bit(flags, 9)) m_lScanTypes[m_lScanTypesCount++] = 6;
  if ((flags & 0x25) == 0x4) flags |= 0x60;
  uint32_t value = 0;
  if (Bit(flags, 2)) value |= 1;
  if (Bit(flags, 0)) value |= 2;
  if (Bit(flags, 5) || Bit(flags, 6)) value |= 0x10000;
  if (Bit(flags, 6)) value |= 0x40000;
  if (Bit(flags, 4)) value |= 0x80000;
  if (Bit(flags, 12)) value |= 4;
  if (Bit(flags, 10)) value |= 0x8000000;
  if ((value & 1) && ((Bit(flags, 10) && Bit(flags, 11)) || !Bit(flags, 10))) value |= 0x200000;
  m_dwFeederFlags = flags;
  m_dwFeederValue = value;

  // 11. Orientation, axes, JPEG repair, image processing.
  m_bAltQuarterTurn = get(11105, 0) == 1;
  m_bFixJpeg = get(15001, 0) == 1;
  m_bRotationSupported = get(13000, 1) != 0;
  m_lAxisMode = get(13001, 1);
  m_lDeviceAxisMode = get(13002, 1);
  if (m_lAxisMode == 1) m_lDeviceAxisMode = 0;
  m_dwImageFilterFlags = static_cast<uint32_t>(get(13100, 0));
  m_dwPatchFlags = static_cast<uint32_t>(get(13200, 0));
  m_lFilterMode = get(12050, 1);
  m_lPatchMode = get(13150, 1);
  m_bPatchOption = (m_dwPatchFlags & 2) ? 1 : 0;
  m_bSoftwareThreshold = get(13400, 0) != 0;

  // 12. Palette modes, appended last.
  m_lPaletteFlags = get(13300, 0);
  m_bPaletteOutput = (m_lPaletteFlags & 1) ? 1 : 0;
  if (m_lPaletteFlags & 1) {
    const int32_t before = m_lModesCount;
    auto palette = [&](int32_t value) {
      if (m_lModesCount < SDK_CAP_MODES) ++m_lPaletteModeCount;
      mode(value);
    };
    if (m_bColor1Bit) palette(0x3030104);
    if (m_bColor2Or4Bit) {
      if (m_bColor2Bit) palette(0x6030108);
      for (int32_t i = 0; i < before; ++i)
        if (m_lModes[i] == 0x304) palette(0xC030108);
    }
    if (m_lPaletteFlags & 2) palette(0x20108);
  }
}
