// The capability record: what the connected scanner offers, decoded from its
// property list by SDKDriverBaseC::DecodeCapabilities. Its members are plain
// members of the driver base object (which derives from this record).
#pragma once

#include <cstdint>

struct SDKCapabilityRecordC {
  // Image-processing features (long 13100), their filter mode (12050) and
  // the patch-code features (13200) with their engine generation (13150).
  uint32_t m_dwImageFilterFlags = 0;
  uint32_t m_dwPatchFlags = 0;
  int32_t m_lFilterMode = 1;
  int32_t m_lPatchMode = 1;
  uint8_t m_bPatchOption = 0;
  // The driver thresholds grey scans to bitonal itself (long 13400).
  uint8_t m_bSoftwareThreshold = 0;
  // Pages the scan thread may scan ahead (long 11000) and the byte budget of
  // the scanned-ahead data (long 11001 in kilobytes; 0 is no limit).
  int32_t m_lScanAheadPages = 5;
  int32_t m_lScanAheadBytes = 2048 * 1024;
};
