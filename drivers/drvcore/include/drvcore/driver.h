// The driver object of drvcore: the kit base, the 487 tags of the catalogue
// as members (built and registered in catalogue order, so that the tag table
// has that order), and the driver's own state.
//
// The tag classes are generated from catalogue.tags by tools/tagcat.py: for
// each tag, SDK_DRIVERC::<Tag>C carries the tag's own answers (number,
// disabled value, index tags, linked items, help id, colour) and
// SDK_DRIVERC::<Tag>SuperC names the tag and gates its value and choice
// access while it does not apply.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdklib/propertylist.h"
#include "sdklib/stdtags.h"
#include "sdklib/tag.h"
#include "sdklib/tagvalues.h"
#include "sdkxml/base.h"

// The capability gates of tag numbers: a gated tag answers its number while
// its gate is open and 0 (known by name only) otherwise.
enum class SDKCatalogueGate {
  kBarcodes,
  kFlatbed,
  kFlatbedMudl,
  kGentleFeed,
  kImageAddress,
  kLowPower,
  kMultifeedSorting,
  kPatchSorting,
  kPatchToggle,
  kPowerOff,
  kPrint,
  kPrintOrStamp,
  kSeparation,
  kSizeSorting,
  kSleeveDocuments,
  kSleeveLocate,
  kSnapToSize,
  kSorting,
  kSplitDocuments,
  kStamp,
  kTextEnhancement,
};

// A capability of the capability record: bit `bit` of word `word`.
struct SDKCapBitC {
  uint8_t word;
  uint8_t bit;
};

// The capability bits that the catalogue reads, named by the keyword (and
// value keyword) that the scanner reports.
namespace SDKCap {
inline constexpr SDKCapBitC kAdfActiveFeedGentle{16, 12};
inline constexpr SDKCapBitC kAdfSeparationOn{16, 15};
inline constexpr SDKCapBitC kBackgroundBlack{16, 16};
inline constexpr SDKCapBitC kBackgroundWhite{16, 17};
inline constexpr SDKCapBitC kImageRotateOrthogonalAuto{17, 7};
inline constexpr SDKCapBitC kPaperSourceFlatbed{20, 12};
inline constexpr SDKCapBitC kPatchToggleSameSide{20, 14};
inline constexpr SDKCapBitC kPatchToggleBothSides{20, 15};
inline constexpr SDKCapBitC kSleeveDocumentNone{32, 19};
inline constexpr SDKCapBitC kSplitDocumentCountNone{32, 28};
inline constexpr SDKCapBitC kSleeveMultiDocLocateOff{36, 2};
inline constexpr SDKCapBitC kFlatbedMultiDocLocateOff{36, 4};
inline constexpr SDKCapBitC kSortMultifeed{39, 7};
inline constexpr SDKCapBitC kSortSize{39, 8};
inline constexpr SDKCapBitC kSortPatch{39, 9};
inline constexpr SDKCapBitC kSortBarcode{39, 10};
inline constexpr SDKCapBitC kCameraTypeRear{0, 3};
inline constexpr SDKCapBitC kBarcodes{65, 4};
inline constexpr SDKCapBitC kEcdoIncludeNonDropped{65, 7};
inline constexpr SDKCapBitC kIndexingImageAddress{65, 9};
inline constexpr SDKCapBitC kIaCheckDigit{65, 13};
inline constexpr SDKCapBitC kPrintOnImage{65, 15};
inline constexpr SDKCapBitC kImprinter{65, 17};
inline constexpr SDKCapBitC kSession{65, 24};
inline constexpr SDKCapBitC kColorDropoutChoices{65, 26};
inline constexpr SDKCapBitC kPowerOffTimeoutEnabled{65, 27};
inline constexpr SDKCapBitC kStamp{65, 28};
inline constexpr SDKCapBitC kLowPowerRange{65, 29};
inline constexpr SDKCapBitC kBarcodeEnhancement{65, 31};
inline constexpr SDKCapBitC kTextEnhancement{66, 3};
inline constexpr SDKCapBitC kSnapToSize{66, 8};
inline constexpr SDKCapBitC kStapleDetection{66, 21};
// The words of the orientation charsets (word 54 bits 3 to 8) and the
// range word of the split-document length minimum.
inline constexpr uint32_t kCharsetWord = 54;
inline constexpr uint32_t kCharsetMask = 0x1F8;
inline constexpr uint32_t kSplitDocumentLengthMinWord = 34;
}  // namespace SDKCap

class UtilkitLibrary;

class SDK_DRIVERC : public SDKBaseC {
 public:
  SDK_DRIVERC();
  ~SDK_DRIVERC() override;

  // --- Life cycle -------------------------------------------------------------
  void NewDriver() override;
  void ConnectDevice() override;
  void StartDriver() override;
  const SDKPropertyPairC* GetSettingsTable() override;

  // --- Capability record and gates ---------------------------------------------
  bool HasCapability(SDKCapBitC cap) const { return (_capabilitydata[cap.word] >> cap.bit) & 1; }
  void SetCapability(SDKCapBitC cap, bool on);
  uint16_t GatedTagId(SDKCatalogueGate gate, uint16_t id);
  bool IsGateOpen(SDKCatalogueGate gate);
  uint16_t FilterImageAddressTagId(uint16_t id) { return SupportsImageAddress() ? id : 0; }
  uint16_t FilterPatchToggleTagId(uint16_t id) { return SupportsPatchToggle() ? id : 0; }
  uint16_t FilterPrinterTagId(uint16_t id) override { return CanPrint() || id == 5872 ? id : 0; }
  bool SupportsImageAddress() const { return HasCapability(SDKCap::kIndexingImageAddress); }
  bool SupportsPatchToggle() const {
    return HasCapability(SDKCap::kPatchToggleSameSide) || HasCapability(SDKCap::kPatchToggleBothSides);
  }
  bool SupportsBarcode() const { return HasCapability(SDKCap::kBarcodes); }
  bool SupportsOrientationCharset() const { return (_capabilitydata[SDKCap::kCharsetWord] & SDKCap::kCharsetMask) != 0; }
  bool SupportsSorting() const;
  bool CanPrint() const { return HasCapability(SDKCap::kImprinter) || HasCapability(SDKCap::kPrintOnImage); }
  bool CanPrintOrStamp() const { return CanPrint() || HasCapability(SDKCap::kStamp); }
  bool CanStamp() const { return HasCapability(SDKCap::kStamp); }
  bool HasRearCamera() const { return HasCapability(SDKCap::kCameraTypeRear); }
  bool IsDialogActive() const { return m_bDialogActive != 0; }
  // Imprinter font kinds: 0 normal (word 9 bits 8 to 11), 1 large (bits 4 to
  // 7), 2 bold (bits 0 to 3); any other kind is never supported.
  bool SupportsImprinterFont(int32_t kind) const;

  // --- Device commands and status ---------------------------------------------
  // The driver object's pass-through: runs the block on the XML device,
  // records the outcome in the status block (status word, then the sense
  // data of a failure) and checks it with ThrowDeviceStatusError.
  void ExecuteCdb(const void* command, uint32_t commandLength, void* data, uint32_t dataLength,
                  uint32_t flags) override;
  // Returns when there is nothing to report (failed false and the status
  // word absent or 1, or the sense keyword "success"); else throws the
  // error of the sense keyword (DeviceStatusErrorTable).
  void ThrowDeviceStatusError(bool failed, const uint8_t* status);
  // The error of a status keyword (a dictionary index).
  int32_t DeviceStatusError(uint32_t keyword) const;
  bool IsDeviceOnline();
  void GetDeviceName(char* buffer, uint32_t size);
  // 0, or -1 when the scanner refused (a refused delete keeps the file).
  int32_t AddStampGraphic(const char* fileName);
  int32_t DeleteStampGraphic(const char* fileName);
  // The kit's device search never matches a scanner for this driver: its
  // device arrives by hand-over. Asks a scanner device that is not VARNU's
  // for its name on the way (the answer is not used).
  bool IsSupportedModel(const char* inquiry) override;
  // Hexadecimal text (either case) to bytes, two characters a byte, the
  // first the high half; a character that is no digit counts as 0xF (high)
  // or makes the byte 0xFF (low); a trailing odd character is dropped.
  static void HexTextToBytes(const char* text, std::vector<uint8_t>& bytes);

  // --- What the standard tag classes read (the rest from the kit's record) -------
  bool IsStandardUI() override { return m_bStandardUI != 0; }

  // A test hook: called at the start message between StartDriver and the tag
  // number fix-up (to set the capability record under test).
  static void (*s_pBeforeFixup)(SDK_DRIVERC* driver);

  // --- The tags ----------------------------------------------------------------
#include "catalogue_classes.inc"

#include "catalogue_members.inc"

  // --- Driver state --------------------------------------------------------------
  // The state block, cleared by NewDriver.
  uint32_t _capabilitydata[68] = {};
  int32_t m_bMoreDialogPages = 0;
  uint8_t m_bStampTextPageActive = 0;
  uint8_t m_bSimplifiedUI = 0;
  // The "sorting" trait of the connection description.
  uint8_t m_bSortingTrait = 0;
  SDKRatC m_ratSessionWidth;
  SDKRatC m_ratSessionLength;
  // The current batch merges images (written by the batch start), and the
  // colour learning runs: "notavailable" then means no image yet.
  uint8_t m_bMergesImages = 0;
  uint8_t m_bColorLearning = 0;

  // The ultrasonic sensor mask: one bit per multifeed sensor.
  SDKBitFlagsC m_UltrasonicSensors;
  // The flags of the scan hooks (batch set-up, window done, forward tags).
  uint8_t m_ScanFlags[4] = {0, 1, 1, 0};
  // The operator-log base name.
  std::string m_LogBaseName;
  // The tools library, bound by StartDriver for the driver's life.
  std::shared_ptr<UtilkitLibrary> m_pUtilkit;

  // The kit's driver state that the rules read.
  // (The dialog-running flag and the dialog flags are the kit's.)
  int32_t m_bStandardUI = 0;

 private:
  void ClearStateBlock();
};
