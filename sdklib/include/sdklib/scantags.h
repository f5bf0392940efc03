// The kit's standard tags of windows, preview and scan control, of
// brightness and contrast, and of job separation and manual feed. Included by
// sdklib/stdtags.h; a driver's generated tag class derives from one of them.
//
// The fixed choice lists of SubWindow, PreviewSpeed, ScanAhead, Bufsize,
// MaxTime and Bell are built with the other fixed lists (stdtags.cpp), and
// so are the choices of ScanAheadMaxPages, MaxPages, Feeder, BrightnessAuto
// and ContrastAuto, which read the driver's capability record.
#pragma once

#include <cstdint>

#include "sdklib/tag.h"

// --- Windows ----------------------------------------------------------------------
// 1690 while the feature word has any of the bits 0x80, 0x100, 0x200, else 0.
// Never disabled. Choices: -1 to 1 with a window feature, else only 0; a new
// value resets SubWindow to 0. Values: 0 both sides, 1 (or n) the front
// (window n), -1 (or -n) the back (window n).
class SDKTagWindowC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override;
  bool IsSaved() override { return false; }
  bool IsDisabled() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
  void SetLong(int32_t element, int32_t value) override;
  const char* GetChoiceText(int32_t position, uint32_t mask) override;
};
// 0 the scan area, n settings area n.
class SDKTagSubWindowC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 1709; }
  bool IsSaved() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
  const char* GetChoiceText(int32_t position, uint32_t mask) override;
};
// How many front and back windows and settings areas the Window and
// SubWindow choices offer.
class SDKTagWindowCountFrontC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 1708; }
  bool IsDisabled() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
};
class SDKTagWindowCountBackC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 1707; }
  bool IsDisabled() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
};
class SDKTagSubWindowCountC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 1711; }
  SDKChoiceBaseC* GetChoice() override;
  const SDKIndexTagC* GetIndexTags(int32_t& count) override;
};

// --- Scan source and mode --------------------------------------------------------
// The scan-source list of the scanner: 0 automatic, 1 transparency unit,
// 2 flatbed, 3 feeder, 4 duplex, 5 back then front, 6 back only.
class SDKTagScanTypeC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 1300; }
  bool IsSaved() override { return true; }
  SDKChoiceBaseC* GetChoice() override;
  const char* GetChoiceText(int32_t position, uint32_t mask) override;
};
// 0 batch (only with a feeder, bit 0x4 of the feature word), 1 page.
class SDKTagTwainScanModeC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 5363; }
  SDKChoiceBaseC* GetChoice() override;
  const char* GetChoiceText(int32_t position, uint32_t mask) override;
};

// --- Preview ----------------------------------------------------------------------
// 0 normal, 1 fast.
class SDKTagPreviewSpeedC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  bool IsSaved() override { return true; }
  SDKChoiceBaseC* GetChoice() override;
  const char* GetChoiceText(int32_t position, uint32_t mask) override;
};
// While PreviewSpeed is not 0, the preview mode and resolution of the
// current image class; else 0 and 0/1.
class SDKTagPreviewModeC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 5411; }
  bool IsSaved() override { return true; }
  SDKChoiceBaseC* GetChoice() override;
};
class SDKTagPreviewResolutionC : public SDKTagRatC {
 public:
  using SDKTagRatC::SDKTagRatC;
  uint16_t GetTagId() override { return 5373; }
  bool IsSaved() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
};
// The application's preview callback: an address, kept as set (a default
// does not clear it).
class SDKTagPreviewCallbackC : public SDKTagAddressC {
 public:
  using SDKTagAddressC::SDKTagAddressC;
  uint16_t GetTagId() override { return 1681; }
  bool IsSaved() override { return false; }
  void SetDefault() override {}
};
// The application's yield callback: the address also becomes the driver's
// yield member, which the queue waits call.
class SDKTagYieldProcC : public SDKTagAddressC {
 public:
  using SDKTagAddressC::SDKTagAddressC;
  uint16_t GetTagId() override { return 1299; }
  bool IsSaved() override { return false; }
  void SetAddress(int32_t element, intptr_t value) override;
};

// --- Scan-ahead and limits ---------------------------------------------------------
// Setting 0 asks a running scan to stop after its current page.
class SDKTagScanAheadC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 1293; }
  bool IsSaved() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
  void SetLong(int32_t element, int32_t value) override;
};
// The pages the scan queue holds scanned ahead.
class SDKTagScanAheadPagesC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 1301; }
  bool IsSaved() override { return false; }
  int32_t GetLong(int32_t element) override;
};
// Choices: ScanAheadMaxPages 0 to the device's page limit (property 11101)
// on every call, default 0; MaxPages that limit and Feeder the feeder word
// alone, each as the first call in the process found it (a later decoding
// of the capabilities leaves them).
#define SDK_SCAN_LIST_TAG(Class, Id)             \
  class Class : public SDKTagLongC {             \
   public:                                       \
    using SDKTagLongC::SDKTagLongC;              \
    uint16_t GetTagId() override { return Id; }  \
    bool IsSaved() override { return false; }    \
    SDKChoiceBaseC* GetChoice() override;        \
  }
SDK_SCAN_LIST_TAG(SDKTagScanAheadMaxPagesC, 1404);
SDK_SCAN_LIST_TAG(SDKTagMaxPagesC, 1284);
SDK_SCAN_LIST_TAG(SDKTagFeederC, 1283);
SDK_SCAN_LIST_TAG(SDKTagBufsizeC, 1287);
SDK_SCAN_LIST_TAG(SDKTagMaxTimeC, 1285);
SDK_SCAN_LIST_TAG(SDKTagBellC, 1288);
#undef SDK_SCAN_LIST_TAG
// 100 to 32000, default 250.
class SDKTagNopageTimeoutC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 5361; }
  bool IsSaved() override { return true; }
  SDKChoiceBaseC* GetChoice() override;
};

// --- Brightness and contrast ---------------------------------------------------------
// Brightness is one public tag over two saved sub-tags: BrightnessAuto (1:
// automatic) and BrightnessManual (the level). Public values: -3 automatic,
// -2 darken, -1 normal, 0 lighten, 1 and up a level. Contrast the same with
// 0 automatic and 1 and up a level.
class SDKTagBrightnessC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 1282; }
  bool IsSaved() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
  int32_t GetLong(int32_t element) override;
  void SetLong(int32_t element, int32_t value) override;
  const char* GetValueText(int32_t element, uint32_t mask) override;
  const char* GetChoiceText(int32_t position, uint32_t mask) override;
  // The text of a dialog field: the localised "Auto" selects automatic
  // brightness (without the standard dialog); other texts are set as any
  // tag text is.
  virtual void SetValueTextAuto(int32_t element, const char* text);
};
class SDKTagContrastC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 1281; }
  bool IsSaved() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
  int32_t GetLong(int32_t element) override;
  void SetLong(int32_t element, int32_t value) override;
  const char* GetValueText(int32_t element, uint32_t mask) override;
  const char* GetChoiceText(int32_t position, uint32_t mask) override;
  // The localised "auto" (lower case) selects automatic contrast.
  virtual void SetValueTextAuto(int32_t element, const char* text);
};
// Applies while the public tag's restrictions allow automatic and the
// scanner has it for the current image class. Choices: 0 to the device's
// automatic maximum (property 4005 for brightness, 4101 for contrast), read
// on every call, which is also the default.
class SDKTagBrightnessAutoC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  bool IsSaved() override { return true; }
  bool IsApplicable() override;
  SDKChoiceBaseC* GetChoice() override;
  int32_t GetDisabledValue() override;

 protected:
  // Set while IsApplicable asks the manual sub-tag's choices; a nested call
  // then marks the tag (its disabled value becomes 0).
  uint8_t m_bAuto = 0;
  uint8_t m_bMarked = 0;
};
class SDKTagContrastAutoC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  bool IsSaved() override { return true; }
  bool IsApplicable() override;
  SDKChoiceBaseC* GetChoice() override;
  int32_t GetDisabledValue() override;

 protected:
  uint8_t m_bAuto = 0;
  uint8_t m_bMarked = 0;
};
// Applies while BrightnessAuto is not 1; reports the normal brightness.
// Setting 0, -2 or -1 stores the lighten, darken or normal level.
class SDKTagBrightnessManualC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  bool IsSaved() override { return true; }
  bool IsApplicable() override;
  SDKChoiceBaseC* GetChoice() override;
  void SetLong(int32_t element, int32_t value) override;
  int32_t GetDisabledValue() override;
};
// Applies while ContrastAuto is not 1; reports (default contrast + 1) / 2.
class SDKTagContrastManualC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  bool IsSaved() override { return true; }
  bool IsApplicable() override;
  SDKChoiceBaseC* GetChoice() override;
  int32_t GetDisabledValue() override;
};

// --- Job separation and manual feed -----------------------------------------------------
class SDKTagDetectJobSepC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 1447; }
  SDKChoiceBaseC* GetChoice() override;
  const char* GetChoiceText(int32_t position, uint32_t mask) override;
};
// 1702 while the device reports both manual-feed bits; applies while the
// driver has a tag named ManualFeed whose value is not 0.
class SDKTagManualTimeoutC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override;
  bool IsSaved() override { return true; }
  bool IsApplicable() override;
  SDKChoiceBaseC* GetChoice() override;
  int32_t GetDisabledValue() override;
};
// 4193 while the feature word has 0x1000: 0 off, 1 on (0x2000), 2 key
// (0x4000), 3 automatic (0x8000).
class SDKTagManualFeedC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override;
  bool IsSaved() override { return true; }
  SDKChoiceBaseC* GetChoice() override;
  const char* GetChoiceText(int32_t position, uint32_t mask) override;
};
