// The kit's standard tag classes: the settings every driver of the kit has in
// common (image format, geometry, scan source and orientation, brightness
// and contrast, profiles, network and device selection, filters, bar-code
// data). A driver's generated tag class derives from one of them instead of
// the plain value class and may override any answer again.
//
// Each class fixes its number, its disabled value, its index tags and the
// rules under which it applies; choice sets and value conversions that the
// tag model gives elsewhere keep the value class's answers here.
#pragma once

#include <cstdint>
#include <string>

#include "sdklib/config1.h"
#include "sdklib/stdtaghost.h"
#include "sdklib/tag.h"

// The host of a driver: the driver itself (a shared default object for no
// driver).
SDKStdTagHostC& SDKStdTagHost(SDKDriverBaseC* driver);
// The long value (element 0) of the driver's tag of that name, read through
// its gate; fallback when the driver has no such tag.
int32_t SDKStdTagLong(SDKDriverBaseC* driver, const char* name, int32_t fallback = 0);
// A text localised by the runtime, in one of the kit's rotating buffers.
const char* SDKLocalisedText(const char* text);

// A standard class that answers a fixed number and keeps every other answer
// of its value class.
#define SDK_STD_TAG(Class, Base, Id)                 \
  class Class : public Base {                        \
   public:                                           \
    using Base::Base;                                \
    uint16_t GetTagId() override { return Id; }      \
  }

// The same for a tag that is never written to the settings files.
#define SDK_STD_TAG_UNSAVED(Class, Base, Id)         \
  class Class : public Base {                        \
   public:                                           \
    using Base::Base;                                \
    uint16_t GetTagId() override { return Id; }      \
    bool IsSaved() override { return false; }        \
  }

// --- Number only --------------------------------------------------------------
SDK_STD_TAG(SDKTagBarDataTextC, SDKTagAsciiC, 1735);
SDK_STD_TAG(SDKTagBarDataTypeC, SDKTagLongC, 1730);
SDK_STD_TAG(SDKTagBarDataXPositionC, SDKTagLongC, 1731);
SDK_STD_TAG(SDKTagBarDataYPositionC, SDKTagLongC, 1732);
SDK_STD_TAG(SDKTagBellC, SDKTagLongC, 1288);
SDK_STD_TAG(SDKTagBitsPerSampleC, SDKTagLongC, 258);
SDK_STD_TAG(SDKTagBrightnessC, SDKTagLongC, 1282);
SDK_STD_TAG(SDKTagBufsizeC, SDKTagLongC, 1287);
SDK_STD_TAG(SDKTagColorMapC, SDKTagLongC, 320);
SDK_STD_TAG(SDKTagCompressionC, SDKTagLongC, 259);
SDK_STD_TAG(SDKTagConfigurationsC, SDKTagAsciiC, 1536);
SDK_STD_TAG(SDKTagContrastC, SDKTagLongC, 1281);
SDK_STD_TAG(SDKTagCopyrightInfoC, SDKTagAsciiC, 0);
SDK_STD_TAG(SDKTagDataOrientationC, SDKTagLongC, 276);
SDK_STD_TAG(SDKTagDefaultPageSizeC, SDKTagAsciiC, 1538);
SDK_STD_TAG(SDKTagDetectJobSepC, SDKTagLongC, 1447);
SDK_STD_TAG(SDKTagFeederC, SDKTagLongC, 1283);
SDK_STD_TAG(SDKTagFillOrderC, SDKTagLongC, 266);
SDK_STD_TAG(SDKTagFilterParametersC, SDKTagAsciiC, 5408);
SDK_STD_TAG(SDKTagJobSepDetectedC, SDKTagLongC, 1448);
SDK_STD_TAG(SDKTagMaxPagesC, SDKTagLongC, 1284);
SDK_STD_TAG(SDKTagMaxTimeC, SDKTagLongC, 1285);
SDK_STD_TAG(SDKTagNopageTimeoutC, SDKTagLongC, 5361);
SDK_STD_TAG(SDKTagPageOrientationC, SDKTagLongC, 0);
SDK_STD_TAG(SDKTagPhotoMetricC, SDKTagLongC, 262);
// The preview and yield callbacks hold addresses (SDKTagAddressC).
SDK_STD_TAG(SDKTagPreviewCallbackC, SDKTagAddressC, 1681);
SDK_STD_TAG(SDKTagPreviewModeC, SDKTagLongC, 5411);
SDK_STD_TAG(SDKTagPreviewResolutionC, SDKTagRatC, 5373);
SDK_STD_TAG(SDKTagPreviewSpeedC, SDKTagLongC, 0);
SDK_STD_TAG(SDKTagProfileDialogUpdateC, SDKTagLongC, 0);
SDK_STD_TAG(SDKTagProfileNameSelectUpdateC, SDKTagLongC, 0);
SDK_STD_TAG(SDKTagProfileReadOnlyNameC, SDKTagAsciiC, 0);
SDK_STD_TAG(SDKTagSamplesPerPixelC, SDKTagLongC, 277);
SDK_STD_TAG(SDKTagScanAheadC, SDKTagLongC, 1293);
SDK_STD_TAG(SDKTagScanAheadMaxPagesC, SDKTagLongC, 1404);
SDK_STD_TAG(SDKTagScanAheadPagesC, SDKTagLongC, 1301);
SDK_STD_TAG(SDKTagScanBitsPerPixelC, SDKTagLongC, 5412);
SDK_STD_TAG(SDKTagScanOrientationC, SDKTagLongC, 275);
SDK_STD_TAG(SDKTagScanTypeC, SDKTagLongC, 1300);
SDK_STD_TAG(SDKTagSoftwareFeaturesC, SDKTagLongC, 5375);
SDK_STD_TAG(SDKTagSupportsCitrixC, SDKTagLongC, 5923);
SDK_STD_TAG(SDKTagSupportsCounterTagsC, SDKTagLongC, 5777);
SDK_STD_TAG(SDKTagTotalOrientationC, SDKTagLongC, 0);
SDK_STD_TAG(SDKTagTwainScanModeC, SDKTagLongC, 5363);
SDK_STD_TAG(SDKTagUseOldAffectsC, SDKTagLongC, 5374);
SDK_STD_TAG(SDKTagYResolutionC, SDKTagRatC, 283);
SDK_STD_TAG(SDKTagYieldProcC, SDKTagAddressC, 1299);

// --- Device selection: the scanner identity and the network connection,
// handed to the device layer -----------------------------------------------------
SDK_STD_TAG_UNSAVED(SDKTagScannerIDC, SDKTagAsciiC, 1290);
SDK_STD_TAG_UNSAVED(SDKTagNetworkConnectionInfoC, SDKTagAsciiC, 5748);
SDK_STD_TAG_UNSAVED(SDKTagNetworkSocketHandleC, SDKTagLongC, 5790);
SDK_STD_TAG_UNSAVED(SDKTagNetworkSocketTimeoutC, SDKTagLongC, 5791);

// --- Numbers with a capability gate -------------------------------------------
// 1690 while the feature word has any of the bits 0x80, 0x100, 0x200, else 0.
// Never disabled. Choices: -1 to 1 with a window feature, else only 0; a new
// value resets SubWindow to 0.
class SDKTagWindowC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override;
  bool IsDisabled() override { return false; }
  SDKChoiceBaseC* GetChoice() override;
  void SetLong(int32_t element, int32_t value) override;
};
class SDKTagGroup3OptionsC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override;
};
// 1702 while the device reports both manual-feed bits; applies while the
// driver has a tag named ManualFeed whose value is not 0.
class SDKTagManualTimeoutC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override;
  bool IsApplicable() override;
  int32_t GetDisabledValue() override;
};
// The imprinter tags: numbered through the driver's FilterPrinterTagId and
// never disabled. ImpSide and ImpType take their choices from the driver's
// own class.
class SDKTagImpSideC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override;
  bool IsDisabled() override { return false; }
};
class SDKTagImpTypeC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override;
  bool IsDisabled() override { return false; }
};
class SDKTagImpVersionC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override;
  bool IsDisabled() override { return false; }
};

// --- Windows and geometry -----------------------------------------------------
class SDKTagSubWindowC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 1709; }
  SDKChoiceBaseC* GetChoice() override;
};
class SDKTagWindowCountFrontC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 1708; }
  bool IsDisabled() override { return false; }
};
class SDKTagWindowCountBackC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 1707; }
  bool IsDisabled() override { return false; }
};
class SDKTagSubWindowCountC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 1711; }
  const SDKIndexTagC* GetIndexTags(int32_t& count) override;
};

// A geometry tag kept per window and sub-window.
inline constexpr SDKIndexTagC kSDKWindowAreaIndex[] = {{1690, "Window"}, {1709, "SubWindow"}};
template <class Base, uint16_t Id, uint32_t HelpId = 0>
class SDKTagWindowAreaC : public Base {
 public:
  using Base::Base;
  uint16_t GetTagId() override { return Id; }
  uint32_t GetHelpId() override { return HelpId ? HelpId : Id; }
  const SDKIndexTagC* GetIndexTags(int32_t& count) override {
    count = 2;
    return kSDKWindowAreaIndex;
  }
};
class SDKTagXPositionC : public SDKTagWindowAreaC<SDKTagLongC, 286> {
 public:
  using SDKTagWindowAreaC::SDKTagWindowAreaC;
};
class SDKTagYPositionC : public SDKTagWindowAreaC<SDKTagLongC, 287> {
 public:
  using SDKTagWindowAreaC::SDKTagWindowAreaC;
};
class SDKTagImageWidthC : public SDKTagWindowAreaC<SDKTagLongC, 256> {
 public:
  using SDKTagWindowAreaC::SDKTagWindowAreaC;
};
class SDKTagImageLengthC : public SDKTagWindowAreaC<SDKTagLongC, 257> {
 public:
  using SDKTagWindowAreaC::SDKTagWindowAreaC;
};
class SDKTagXPositionInchC : public SDKTagWindowAreaC<SDKTagRatC, 0, 0x100011> {
 public:
  using SDKTagWindowAreaC::SDKTagWindowAreaC;
};
class SDKTagYPositionInchC : public SDKTagWindowAreaC<SDKTagRatC, 0, 0x100012> {
 public:
  using SDKTagWindowAreaC::SDKTagWindowAreaC;
};
class SDKTagImageWidthInchC : public SDKTagWindowAreaC<SDKTagRatC, 0, 0x100013> {
 public:
  using SDKTagWindowAreaC::SDKTagWindowAreaC;
};
class SDKTagImageLengthInchC : public SDKTagWindowAreaC<SDKTagRatC, 0, 0x100014> {
 public:
  using SDKTagWindowAreaC::SDKTagWindowAreaC;
};

// --- Classes with members of their own ------------------------------------------
class SDKTagBrightnessAutoC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;

 protected:
  uint8_t m_bAuto = 0;
};
class SDKTagContrastAutoC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;

 protected:
  uint8_t m_bAuto = 0;
};
// The member is set by Initialize: whether the driver module holds the dialog
// "EXTENDEDDIALOG" (language 1033).
class SDKTagExtendedDialogC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 1680; }
  void Initialize() override;
  bool HasDialog() const { return m_bHasDialog != 0; }

 protected:
  int32_t m_bHasDialog = 0;
};
// The member is set by Initialize: whether the driver names a more dialog.
class SDKTagMoreSettingsC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 1298; }
  void Initialize() override;

 protected:
  int32_t m_bHasMore = 0;
};
// Initialize builds the driver's page-size list and finds the position of
// the entry "Custom" in it (compared without regard to case), -1 when absent.
class SDKTagPageSizeC : public SDKTagAsciiC {
 public:
  using SDKTagAsciiC::SDKTagAsciiC;
  uint16_t GetTagId() override { return 1294; }
  void Initialize() override;
  int32_t GetCustomPosition() const { return m_lCustom; }

 protected:
  int32_t m_lCustom = -1;
};
class SDKTagXResolutionC : public SDKTagRatC {
 public:
  using SDKTagRatC::SDKTagRatC;
  uint16_t GetTagId() override { return 282; }

 protected:
  uint8_t m_bChanging = 0;
};
class SDKTagModeC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;

 protected:
  int32_t m_Modes[256] = {};
};
class SDKTagProfileNameSelectC : public SDKTagAsciiC {
 public:
  using SDKTagAsciiC::SDKTagAsciiC;
  uint16_t GetTagId() override { return 5651; }
  const char* GetDisabledValue() override;
  // Dialogs do not refresh the profile name control on their own.
  bool AllowRefresh() override { return false; }
  // The display-name text when it is not empty, else the tag's text.
  virtual const char* GetDisplayName();
  virtual void SetModified(uint8_t modified) { m_bModified = modified; }
  void SetDisplayName(const char* text) { m_DisplayName = text ? text : ""; }
  uint8_t IsModified() const { return m_bModified; }

 protected:
  uint8_t m_bModified = 0;
  std::string m_DisplayName;
};

// --- Classes with rules ---------------------------------------------------------
// Applies while BrightnessAuto is not 1; reports the default brightness.
class SDKTagBrightnessManualC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  bool IsApplicable() override;
  int32_t GetDisabledValue() override;
};
// Applies while ContrastAuto is not 1; reports (default contrast + 1) / 2.
class SDKTagContrastManualC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  bool IsApplicable() override;
  int32_t GetDisabledValue() override;
};
// Applies while the palette capability has bit 0 and PhotoMetric is 3.
class SDKTagColorReductMethodC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 4159; }
  bool IsApplicable() override;
  int32_t GetDisabledValue() override { return 0; }
};
class SDKTagFeedOrientationC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint32_t GetHelpId() override { return 0x100301; }
  bool IsApplicable() override;
  int32_t GetDisabledValue() override { return 1; }
};
class SDKTagFilterConfigureDlgC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 5410; }
  bool IsApplicable() override;
  int32_t GetDisabledValue() override { return 0; }
  virtual int32_t HasConfigureDialog() { return 1; }
};
class SDKTagFilterEnabledC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 5409; }
  bool IsApplicable() override;
  int32_t GetDisabledValue() override { return 0; }
};
// Applies while Compression is 3 (Group 3 two-dimensional); reports 4.
class SDKTagKFactorC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 1292; }
  bool IsApplicable() override;
  int32_t GetDisabledValue() override { return 4; }
};
// Applies while SamplesPerPixel is 3; reports 1 (chunky).
class SDKTagPlanarConfigurationC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 284; }
  bool IsApplicable() override;
  int32_t GetDisabledValue() override { return 1; }
};
class SDKTagPatchcodeParametersC : public SDKTagAsciiC {
 public:
  using SDKTagAsciiC::SDKTagAsciiC;
  bool IsApplicable() override;
  const char* GetDisabledValue() override { return nullptr; }
};
class SDKTagSnapCoordsC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint32_t GetHelpId() override { return 0x100010; }
  bool IsApplicable() override;
  int32_t GetDisabledValue() override { return 0; }
};
// Applies while the standard dialog is not in use.
class SDKTagUnitsC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  uint16_t GetTagId() override { return 296; }
  bool IsApplicable() override;
  int32_t GetDisabledValue() override { return 0; }
};
// Setting 1 asks the device layer to look for scanners again and makes the
// Config_1 choices a fresh list; the value is not stored. Applies unless
// NotUsingCitrix reads 0.
class SDKTagRescanC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  bool IsApplicable() override;
  SDKChoiceBaseC* GetChoice() override;
  void SetLong(int32_t element, int32_t value) override;
  int32_t GetDisabledValue() override { return 0; }
};
class SDKTagProfileUnprotectedEnablerC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  int32_t GetDisabledValue() override { return 0; }
};
// Applies unless the driver serves scanners of a remote session
// (SupportsCitrix is set) and the process runs in one. Reports 1 while it
// applies and 0 otherwise, and offers only that value.
class SDKTagNotUsingCitrixC : public SDKTagLongC {
 public:
  using SDKTagLongC::SDKTagLongC;
  bool IsApplicable() override;
  SDKChoiceBaseC* GetChoice() override;
  int32_t GetDisabledValue() override { return IsApplicable() ? 1 : 0; }
};
// Reports the localised text "None".
class SDKTagDitherC : public SDKTagAsciiC {
 public:
  using SDKTagAsciiC::SDKTagAsciiC;
  uint16_t GetTagId() override { return 1280; }
  const char* GetDisabledValue() override { return SDKLocalisedText("None"); }
};
// The profile name and description report their own current text, read with
// the bypass flag raised.
class SDKTagProfileNewNameC : public SDKTagAsciiC {
 public:
  using SDKTagAsciiC::SDKTagAsciiC;
  uint16_t GetTagId() override { return 5647; }
  const char* GetDisabledValue() override;
};
class SDKTagProfileNewDescriptionC : public SDKTagAsciiC {
 public:
  using SDKTagAsciiC::SDKTagAsciiC;
  uint16_t GetTagId() override { return 5649; }
  const char* GetDisabledValue() override;
};

#undef SDK_STD_TAG
#undef SDK_STD_TAG_UNSAVED
