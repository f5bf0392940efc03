// The driver object of drvcore: construction, the start-up steps of the
// catalogue and the capability gates of the tag numbers.
#include "drvcore/driver.h"

#include <cstring>

#include "drvcore/settings.h"
#include "drvcore/utilkitlib.h"
#include "sdklib/propertylist.h"

void (*SDK_DRIVERC::s_pBeforeFixup)(SDK_DRIVERC* driver) = nullptr;

// The tag members register themselves in declaration order as they are
// built, so the tag table is in catalogue order once the body runs.
SDK_DRIVERC::SDK_DRIVERC() { m_UltrasonicSensors.Assign(7); }

SDK_DRIVERC::~SDK_DRIVERC() { FreeColorDropoutList(); }

void SDK_DRIVERC::ClearStateBlock() {
  std::memset(_capabilitydata, 0, sizeof _capabilitydata);
  m_bMoreDialogPages = 0;
  m_bStampTextPageActive = 0;
  m_bSimplifiedUI = 0;
  m_bSortingTrait = 0;
  m_ratSessionWidth = SDKRatC::Raw(0, 0);
  m_ratSessionLength = SDKRatC::Raw(0, 0);
  m_bMergesImages = 0;
  m_bColorLearning = 0;
  m_lSessionCount = 0;
  m_bCapabilitiesKnown = 0;
  m_dwMaxScanWidth = 0;
  m_dwMaxScanLength = 0;
  m_dwFlatbedWidth = 0;
  m_lScannerLanguage = 0;
  FreeColorDropoutList();
}

void SDK_DRIVERC::NewDriver() {
  ClearStateBlock();
  m_lScannerLanguage = 275;
  SDKBaseC::NewDriver();
}

void SDK_DRIVERC::StartDriver() {
  SDKBaseC::StartDriver();
  m_pUtilkit = std::make_shared<UtilkitLibrary>();
  if (s_pBeforeFixup) s_pBeforeFixup(this);
}

// Until the device layer connects real scanners, the driver works with the
// kit's simulated device.
void SDK_DRIVERC::ConnectDevice() {
  SetSimulate(true);
  if (!m_bDeviceReady) {
    Initialize();
    SetTimeout(SDKPropertyListC(GetSettingsTable(), 150).GetLong(12003, 1000));
    m_bDeviceReady = 1;
  }
  Open("None");
}

const SDKPropertyPairC* SDK_DRIVERC::GetSettingsTable() { return DrvcoreSettingsTable(); }

void SDK_DRIVERC::SetCapability(SDKCapBitC cap, bool on) {
  const uint32_t mask = 1u << cap.bit;
  if (on)
    _capabilitydata[cap.word] |= mask;
  else
    _capabilitydata[cap.word] &= ~mask;
}

bool SDK_DRIVERC::SupportsSorting() const {
  return m_bSortingTrait || HasCapability(SDKCap::kSortMultifeed) || HasCapability(SDKCap::kSortSize) ||
         HasCapability(SDKCap::kSortPatch) || HasCapability(SDKCap::kSortBarcode);
}

bool SDK_DRIVERC::IsGateOpen(SDKCatalogueGate gate) {
  switch (gate) {
    case SDKCatalogueGate::kBarcodes:
      return SupportsBarcode();
    case SDKCatalogueGate::kFlatbed:
      return HasCapability(SDKCap::kPaperSourceFlatbed);
    case SDKCatalogueGate::kFlatbedMudl:
      return HasCapability(SDKCap::kFlatbedMultiDocLocateOff);
    case SDKCatalogueGate::kGentleFeed:
      return HasCapability(SDKCap::kAdfActiveFeedGentle);
    case SDKCatalogueGate::kImageAddress:
      return SupportsImageAddress();
    case SDKCatalogueGate::kLowPower:
      return HasCapability(SDKCap::kLowPowerRange);
    case SDKCatalogueGate::kMultifeedSorting:
      return HasCapability(SDKCap::kSortMultifeed);
    case SDKCatalogueGate::kPatchSorting:
      return HasCapability(SDKCap::kSortPatch);
    case SDKCatalogueGate::kPatchToggle:
      return SupportsPatchToggle();
    case SDKCatalogueGate::kPowerOff:
      return HasCapability(SDKCap::kPowerOffTimeoutEnabled);
    case SDKCatalogueGate::kPrint:
      return CanPrint();
    case SDKCatalogueGate::kPrintOrStamp:
      return CanPrintOrStamp();
    case SDKCatalogueGate::kSeparation:
      return HasCapability(SDKCap::kAdfSeparationOn);
    case SDKCatalogueGate::kSizeSorting:
      return HasCapability(SDKCap::kSortSize);
    case SDKCatalogueGate::kSleeveDocuments:
      return HasCapability(SDKCap::kSleeveDocumentNone);
    case SDKCatalogueGate::kSleeveLocate:
      return HasCapability(SDKCap::kSleeveMultiDocLocateOff);
    case SDKCatalogueGate::kSnapToSize:
      return HasCapability(SDKCap::kSnapToSize);
    case SDKCatalogueGate::kSorting:
      return SupportsSorting();
    case SDKCatalogueGate::kSplitDocuments:
      return HasCapability(SDKCap::kSplitDocumentCountNone);
    case SDKCatalogueGate::kStamp:
      return CanStamp();
    case SDKCatalogueGate::kTextEnhancement:
      return HasCapability(SDKCap::kTextEnhancement);
  }
  return false;
}

uint16_t SDK_DRIVERC::GatedTagId(SDKCatalogueGate gate, uint16_t id) {
  switch (gate) {
    case SDKCatalogueGate::kImageAddress:
      return FilterImageAddressTagId(id);
    case SDKCatalogueGate::kPatchToggle:
      return FilterPatchToggleTagId(id);
    default:
      return IsGateOpen(gate) ? id : 0;
  }
}
