// The host connection stream: the XML text with which the device-selection
// driver describes the connection it hands over (its module, its device
// object, the chosen device, the devices it knows with their property
// overrides, named resources, modules, features and traits). The handler
// keeps a stack of the keys of the open elements; an attribute acts by its
// key and the element it belongs to.
// vyx-unity: alone (it calls the SAX handler's GetMessage, which the window
// system's GetMessage macro, defined by a neighbour's headers after the
// handler's class, would rename)
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drvcore/driver.h"
#include "sdklib/debug.h"
#include "sdklib/sax.h"

namespace {

// The host file's element and attribute names.
enum HostKey : int32_t {
  kXmlNone = 0,
  kXmlHost,
  kXmlModules,
  kXmlModule,
  kXmlAddress,
  kXmlConnection,
  kXmlScannerId,
  kXmlDevices,
  kXmlDevice,
  kXmlResource,
  kXmlId,
  kXmlCertified,
  kXmlName,
  kXmlSdkdef,
  kXmlType,
  kXmlVersion,
  kXmlBase,
  kXmlCore,
  kXmlSimulate,
  kXmlFeatures,
  kXmlFeature,
  kXmlSupported,
  kXmlTraits,
  kXmlTrait,
};

// One table serves element and attribute names.
constexpr const char* kKeyNames[] = {"none",   "host",     "modules",  "module",  "address", "connection",
                                     "scannerid", "devices", "device", "resource", "id",     "certified",
                                     "name",   "sdkdef",   "type",     "version", "base",    "core",
                                     "simulate", "features", "feature", "supported", "traits", "trait"};

// The stream's own number rule: leading zeros are dropped (unless the text
// begins with "0x" or "0X") and the rest is read as a C integer with its
// base detected, so "010" is ten. Read into 64 bits: an address is whole.
uint64_t HostNumber(const char* text) {
  if (!text) return 0;
  if (!(text[0] == '0' && (text[1] == 'x' || text[1] == 'X')))
    while (*text == '0') ++text;
  return std::strtoull(text, nullptr, 0);
}

class CHostConnectionHandler : public sdk::SAXContentHandlerC {
 public:
  explicit CHostConnectionHandler(SDK_DRIVERC& driver)
      : m_Driver(driver), m_pParser(std::make_unique<sdk::SAXParserC>(sdk::SAXFlavour::Kit)) {
    SetParser(m_pParser.get());
  }
  const char* GetName() override { return "CHostConnectionHandler"; }
  int OnStartDocument() override {
    m_Stack.clear();
    return sdk::kSAXContinue;
  }
  int OnEndDocument() override;
  int OnElementStart(const char* name) override;
  // The reader may deliver one element's text in several pieces (around a
  // character reference, or where its buffer ends): the pieces are joined.
  // The text starts afresh at each element start, so an element never
  // inherits another one's text.
  int OnCharacters(const char* text) override {
    if (text) m_Text += text;
    return sdk::kSAXContinue;
  }
  int OnElementEnd(const char* name) override;
  int OnAttribute(const char* name, const char* value) override;

  // The features read ("simplifiedui", "sorting", ...).
  const std::map<std::string, bool>& Features() const { return m_Features; }

 private:
  static int32_t KeyOf(const char* name) {
    for (int32_t key = 1; key < static_cast<int32_t>(std::size(kKeyNames)); ++key)
      if (name && std::strcmp(name, kKeyNames[key]) == 0) return key;
    return kXmlNone;
  }
  int32_t Current() const { return m_Stack.empty() ? kXmlNone : m_Stack.back(); }

  SDK_DRIVERC& m_Driver;
  std::unique_ptr<sdk::SAXParserC> m_pParser;
  std::vector<int32_t> m_Stack;
  std::string m_Text;
  int32_t m_lResourceId = 0;
  int32_t m_lDeviceId = 0;
  std::shared_ptr<SDK_DRIVERC::_knowndevicedata> m_pDevice;
  std::unique_ptr<SDK_DRIVERC::_sdkdefdata> m_pSdkdef;
  std::string m_FeatureName;
  std::string m_FeatureValue;
  std::map<std::string, bool> m_Features;
  std::string m_Resolutions;
};

// The traits the driver knows and their bits in its trait word.
constexpr struct {
  const char* name;
  uint32_t bit;
} kTraitBits[] = {{"digitalstamp_stampcount", 0x10000}, {"supported_qorbnetworking", 0x20000}};

int CHostConnectionHandler::OnElementStart(const char* name) {
  const int32_t key = KeyOf(name);
  m_Stack.push_back(key);
  m_Text.clear();
  if (key == kXmlDevice) {
    m_lDeviceId = 0;
    m_pDevice = std::make_shared<SDK_DRIVERC::_knowndevicedata>();
  } else if (key == kXmlSdkdef) {
    m_pSdkdef = std::make_unique<SDK_DRIVERC::_sdkdefdata>();
  }
  return sdk::kSAXContinue;
}

int CHostConnectionHandler::OnElementEnd(const char*) {
  const int32_t ended = Current();
  if (!m_Stack.empty()) m_Stack.pop_back();
  switch (ended) {
    case kXmlDevice:
      if (m_lDeviceId != 0 && m_pDevice) m_Driver.m_KnownDevices[m_lDeviceId] = m_pDevice;
      m_lDeviceId = 0;
      break;
    case kXmlSdkdef:
      if (m_pDevice && m_pSdkdef) {
        m_pSdkdef->text = m_Text;
        m_pDevice->sdkdefs.push_back(std::move(*m_pSdkdef));
        m_pSdkdef.reset();
      }
      break;
    case kXmlFeature:
      if (m_FeatureName == "resolutions")
        m_Resolutions = m_FeatureValue;
      else
        m_Features[m_FeatureName] = m_FeatureValue == "true";
      break;
    case kXmlTrait:
      for (const auto& trait : kTraitBits)
        if (m_FeatureName == trait.name) {
          if (HostNumber(m_Text.c_str()) & 1)
            m_Driver.m_dwTraits |= trait.bit;
          else
            m_Driver.m_dwTraits &= ~trait.bit;
        }
      break;
    default:
      break;
  }
  return sdk::kSAXContinue;
}

// The resolution list: the numbers between the commas, a last one after
// the final comma too (an empty rest adds nothing).
int CHostConnectionHandler::OnEndDocument() {
  m_Driver.m_Resolutions.clear();
  size_t start = 0;
  while (start < m_Resolutions.size()) {
    size_t comma = m_Resolutions.find(',', start);
    if (comma == std::string::npos) comma = m_Resolutions.size();
    m_Driver.m_Resolutions.push_back(std::atoi(m_Resolutions.substr(start, comma - start).c_str()));
    start = comma + 1;
  }
  return sdk::kSAXContinue;
}

int CHostConnectionHandler::OnAttribute(const char* name, const char* value) {
  const int32_t element = Current();
  const char* text = value ? value : "";
  switch (KeyOf(name)) {
    case kXmlModule:
      if (element == kXmlHost) {
        m_Driver.m_szSenderSection[0] = 0;
        SDK_DRIVERC::KeepSectionName(m_Driver.m_szSenderSection, text);
      }
      break;
    case kXmlAddress:
      if (element == kXmlHost) m_Driver.SetStartDriverKey(static_cast<uintptr_t>(HostNumber(text)));
      break;
    case kXmlConnection:
      if (element == kXmlHost) {
        std::strncpy(m_Driver.m_szConnection, text, sizeof m_Driver.m_szConnection - 1);
        m_Driver.m_szConnection[sizeof m_Driver.m_szConnection - 1] = 0;
      }
      break;
    case kXmlScannerId:
      if (element == kXmlHost) m_Driver.m_lScannerIdNumber = static_cast<int32_t>(HostNumber(text));
      break;
    case kXmlSimulate:
      if (element == kXmlHost) m_Driver.SetSimulate(std::strcmp(text, "true") == 0);
      break;
    case kXmlCertified:
      if (element == kXmlDevices) m_Driver.m_bCertified = std::strcmp(text, "true") == 0;
      break;
    case kXmlId:
      if (element == kXmlDevice)
        m_lDeviceId = static_cast<int32_t>(HostNumber(text));
      else if (element == kXmlResource)
        m_lResourceId = ParseHexOrDecimal(text);
      else if (element == kXmlSdkdef && m_pSdkdef)
        m_pSdkdef->id = static_cast<uint32_t>(ParseHexOrDecimal(text));
      break;
    case kXmlType:
      if (element == kXmlSdkdef && m_pSdkdef) m_pSdkdef->type = static_cast<uint32_t>(ParseHexOrDecimal(text));
      break;
    case kXmlName:
      if (element == kXmlDevice && m_pDevice)
        m_pDevice->name = text;
      else if (element == kXmlResource)
        m_Driver.m_Resources[m_lResourceId] = text;
      else if (element == kXmlBase)
        m_Driver.m_BaseModule = text;
      else if (element == kXmlCore)
        m_Driver.m_CoreModule = text;
      else if (element == kXmlFeature || element == kXmlTrait)
        m_FeatureName = text;
      break;
    case kXmlVersion:
      if (element == kXmlBase)
        m_Driver.m_BaseModule += std::string("=") + text;
      else if (element == kXmlCore)
        m_Driver.m_CoreModule += std::string("=") + text;
      break;
    case kXmlSupported:
      m_FeatureValue = text;
      break;
    default:
      break;
  }
  return sdk::kSAXContinue;
}

}  // namespace

void SDK_DRIVERC::ApplySdkdef(SDKPropertyListC& view, const _sdkdefdata& sdkdef) {
  const int32_t id = static_cast<int32_t>(sdkdef.id);
  if (sdkdef.type & 0x800) {
    view.Remove((sdkdef.type & 0x400) ? SDKTextProperty(id) : id);
    return;
  }
  switch (sdkdef.type & 0x600) {
    case 0x200: {
      const uint32_t value = static_cast<uint32_t>(ParseHexOrDecimal(sdkdef.text.c_str()));
      SDKPropertyPairC* pair = view.Find(view.GetSection(), id, false);
      if (!pair) return;
      const uint32_t current = static_cast<uint32_t>(pair->value);
      uint32_t result = value;
      switch (sdkdef.type & 0xF0000000u) {
        case 0x40000000u: result = current & value; break;
        case 0x10000000u: result = current ^ value; break;
        case 0x20000000u: result = current & ~value; break;
        case 0x80000000u: result = current | value; break;
        default: break;
      }
      view.SetLong(id, static_cast<int32_t>(result), false);
      break;
    }
    case 0x400:
      if (view.Find(view.GetSection(), SDKTextProperty(id), false))
        view.SetString(id, sdkdef.text.c_str());
      break;
    default:
      break;
  }
}

void SDK_DRIVERC::ParseConnectionStream(const char* text) {
  SDKDebugTrace("ParseConnectionStream(0x%08llx)", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(text)));
  if (!text) return;
  LogRequest(text);
  CHostConnectionHandler handler(*this);
  const HRESULT result = handler.ParseString(text);
  if (result != 0) {
    const char* why = handler.Errors().GetMessage();
    SDKDebugTrace("CHostConnectionHandler returned 0x%x : %s", static_cast<unsigned>(result), why ? why : "");
  }
  // The overrides of the known devices, in ascending device id (the map's
  // order); ids below 150 name no model section and are only kept.
  for (const auto& [id, device] : m_KnownDevices) {
    if (id < 150 || !device) continue;
    SDKPropertyListC view(GetSettingsTable(), id);
    for (const _sdkdefdata& sdkdef : device->sdkdefs) ApplySdkdef(view, sdkdef);
  }
  const auto models = m_Resources.find(197);
  if (models != m_Resources.end()) AddKnownModels(models->second.c_str());
  const auto& features = handler.Features();
  const auto simplified = features.find("simplifiedui");
  const auto sorting = features.find("sorting");
  m_bSimplifiedUI = simplified != features.end() && simplified->second;
  m_bSortingTrait = sorting != features.end() && sorting->second;
}
