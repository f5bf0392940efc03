// The host connection stream: the XML text with which the device-selection
// driver describes the connection it hands over (its module, its device
// object, the chosen device, named resources). The handler keeps a stack of
// the keys of the open elements; an attribute acts by its key and the
// element it belongs to.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drvcore/driver.h"
#include "sdklib/debug.h"
#include "sdklib/sax.h"

namespace {

enum HostKey : int32_t {
  kNone = 0,
  kHost,
  kModules,
  kModule,
  kAddress,
  kConnection,
  kScannerId,
  kDevices,
  kDevice,
  kResource,
  kId,
  kCertified,
  kName,
  kSdkdef,
  kType,
  kVersion,
  kBase,
  kCore,
  kSimulate,
  kFeatures,
  kFeature,
  kSupported,
  kTraits,
  kTrait,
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
  int OnElementStart(const char* name) override {
    m_Stack.push_back(KeyOf(name));
    return sdk::kSAXContinue;
  }
  int OnCharacters(const char* text) override {
    m_Text = text ? text : "";
    return sdk::kSAXContinue;
  }
  int OnElementEnd(const char*) override {
    if (!m_Stack.empty()) m_Stack.pop_back();
    return sdk::kSAXContinue;
  }
  int OnAttribute(const char* name, const char* value) override;

 private:
  static int32_t KeyOf(const char* name) {
    for (int32_t key = 1; key < static_cast<int32_t>(std::size(kKeyNames)); ++key)
      if (name && std::strcmp(name, kKeyNames[key]) == 0) return key;
    return kNone;
  }
  int32_t Current() const { return m_Stack.empty() ? kNone : m_Stack.back(); }

  SDK_DRIVERC& m_Driver;
  std::unique_ptr<sdk::SAXParserC> m_pParser;
  std::vector<int32_t> m_Stack;
  std::string m_Text;
  int32_t m_lResourceId = 0;
};

int CHostConnectionHandler::OnAttribute(const char* name, const char* value) {
  const int32_t element = Current();
  const char* text = value ? value : "";
  switch (KeyOf(name)) {
    case kModule:
      if (element == kHost) {
        m_Driver.m_szSenderSection[0] = 0;
        SDK_DRIVERC::KeepSectionName(m_Driver.m_szSenderSection, text);
      }
      break;
    case kAddress:
      if (element == kHost) m_Driver.SetStartDriverKey(static_cast<uintptr_t>(HostNumber(text)));
      break;
    case kConnection:
      if (element == kHost) {
        std::strncpy(m_Driver.m_szConnection, text, sizeof m_Driver.m_szConnection - 1);
        m_Driver.m_szConnection[sizeof m_Driver.m_szConnection - 1] = 0;
      }
      break;
    case kScannerId:
      if (element == kHost) m_Driver.m_lScannerIdNumber = static_cast<int32_t>(HostNumber(text));
      break;
    case kSimulate:
      if (element == kHost) m_Driver.SetSimulate(std::strcmp(text, "true") == 0);
      break;
    case kId:
      if (element == kResource) m_lResourceId = ParseHexOrDecimal(text);
      break;
    case kName:
      if (element == kResource) m_Driver.m_Resources[m_lResourceId] = text;
      break;
    default:
      break;
  }
  return sdk::kSAXContinue;
}

}  // namespace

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
  const auto models = m_Resources.find(197);
  if (models != m_Resources.end()) AddKnownModels(models->second.c_str());
}
