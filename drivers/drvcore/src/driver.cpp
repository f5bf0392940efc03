// The driver object of drvcore: construction, the start-up steps of the
// catalogue and the capability gates of the tag numbers.
#include "drvcore/driver.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "drvcore/settings.h"
#include "drvcore/utilkitlib.h"
#include "sdklib/propertylist.h"
#include "sdklib/settings.h"

// Opens the scanner named by a connection text and answers which groups of tags the connected
// model offers. ClearStateBlock empties the shared state, among it the capability words and the
// started flag, and SetCapability fills those words again bit by bit. IsGateOpen turns a catalogue
// gate into a yes or no from capability bits and a few broader queries, and GatedTagId builds on
// it to give back a tag number or 0. Clearing therefore belongs before the capabilities are
// recorded, because a later clear wipes them.
void (*SDK_DRIVERC::s_pBeforeFixup)(SDK_DRIVERC* driver) = nullptr;

// The tag members register themselves in declaration order as they are
// built, so the tag table is in catalogue order once the body runs.
SDK_DRIVERC::SDK_DRIVERC() { m_UltrasonicSensors.Assign(7); }

SDK_DRIVERC::~SDK_DRIVERC() { FreeColorDropoutList(); }

// m_bDeviceReady is not among the fields cleared, so a device that ConnectDevice has set up stays
// set up across a clear.
void SDK_DRIVERC::ClearStateBlock() {
  std::memset(_capabilitydata, 0, sizeof _capabilitydata);
  m_bMoreDialogPages = 0;
  m_bStampTextPageActive = 0;
  m_bMultifeedPageActive = 0;
  m_hSizeRuleList = nullptr;
  m_hPatchRuleList = nullptr;
  m_bLogPageActive = 0;
  m_bLayoutPageActive = 0;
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
  // The destructor frees this list as well, so freeing it must leave it in a state that a second
  // call can take.
  FreeColorDropoutList();
  m_bDriverStarted = 0;
  m_bBootOnly = 0;
  m_bNotUsingCitrix = 0;
  m_bLegacySaveCompression = 0;
  m_lLegacyXStep = 0;
  m_lUILanguage = 0;
  std::memset(m_lWindowIds, 0, sizeof m_lWindowIds);
  std::memset(m_StreamConfig, 0, sizeof m_StreamConfig);
  std::memset(m_bIAPending, 0, sizeof m_bIAPending);
}

// The connection text names the model and, after " on ", the device; a
// model alone opens the device of the driver section's "Connection". The
// model (the whole text without " on ") joins the known models.
void SDK_DRIVERC::ConnectDevice() {
  // A network server that neither simulates nor acts as a client opens nothing here; simulation or
  // the client role lifts that stop.
  if (!GetSimulate() && !IsNetworkClient() && m_bNetworkServer) return;
  const std::string text = m_szConnection;
  // The first " on " divides the text: "A on B on C" gives the model "A" and the device "B on C".
  const size_t on = text.find(" on ");
  const std::string model = on == std::string::npos ? text : text.substr(0, on);
  const std::vector<std::string> known = GetKnownModels();
  if (std::find(known.begin(), known.end(), model) == known.end()) AddKnownModel(model.c_str());
  // The flag is set after both calls return, so a set-up that throws is tried again at the next
  // connection, while one that succeeded is not repeated.
  if (!m_bDeviceReady) {
    Initialize();
    SetTimeout(SDKPropertyListC(GetSettingsTable(), 150).GetLong(12003, 1000));
    m_bDeviceReady = 1;
  }
  TagSetAscii(1290, model.c_str());
  if (on != std::string::npos) {
    // The 4 skips the length of " on ". The pointer leads into the local text, which lives until
    // Open returns.
    Open(text.c_str() + on + 4);
    return;
  }
  char section[81] = {};
  SDKGetModuleBaseName(section, sizeof section);
  char device[128] = {};
  // Without such a setting the device is the empty default, and Open is still called with it.
  SDKGetSettingString(section, "Connection", "", device, sizeof device);
  Open(device);
}

const SDKPropertyPairC* SDK_DRIVERC::GetSettingsTable() { return DrvcoreSettingsTable(); }

// The capability names a word and a bit in it: word 2, bit 5 gives the mask 0x20, which is set in
// or cleared from _capabilitydata[2] with the other 31 bits kept.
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
      return HasLowPowerRange();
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
  // The switch has no default, so a gate without a case of its own ends here and counts as closed.
  return false;
}

// An answer of 0 means the tag is not offered. Two gates decide by tag number through their own
// filters, so some of their tags can stay while others go; the rest open or close for the whole
// group.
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
