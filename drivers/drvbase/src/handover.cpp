// The hand-over of drvbase to the main driver drvcore: drvcore loaded into
// the same process through the runtime, the device description and the
// connection passed with VYX_DRV_CORE_MSG, and from then on the routing of
// the runtime's messages to drvcore; the close, which waits for drvcore's
// scan batch; the open and close of this driver object around the kit's.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drvbase/driver.h"
#include "drvbase/version.h"
#include "qorb/rtdispatch.h"
#include "sdklib/handleblock.h"
#include "sdklib/sax.h"
#include "sdklib/settings.h"
#include "sdkxml/devicecommands.h"
#include "sdkxml/drivermutex.h"
#include "win32/com.h"
#include "win32/folders.h"
#include "win32/handle.h"
#include "win32/module.h"
#include "win32/path.h"
#include "win32/sync.h"

namespace {

// The module-wide record of the loaded main driver.
VyxModuleStruct g_CoreDriver{nullptr, 0};

// COM of the module: the result of the last CoInitialize (S_FALSE until the
// first NewDriver).
HRESULT g_hrComInit = S_FALSE;

// The request of the driver's display name (string 150 with error base 0):
// its answer is the length of the text. 32-bit codes arrive sign-extended,
// so the low 32 bits are compared.
bool IsDisplayNameRequest(intptr_t lParam1) { return static_cast<uint32_t>(lParam1) == 0xFF6A0000u; }

int32_t TextLength(intptr_t buffer) {
  return buffer ? static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(buffer))) : 0;
}

// The file name of the scanner-sharing service's program, as the process's
// module list shows it (our programs have no extension).
constexpr const char* kShareServiceName = "vyxnetsr";

// The one device this module knows: {type, tag id, value} triples ended by a
// type of 0. A value is a text address or a number (pointer-sized: the
// table is data of the module, never written anywhere).
struct DeviceTriple {
  uint32_t type;
  uint32_t id;
  intptr_t value;
};
struct DeviceEntry {
  int32_t stringId;
  const char* model;
  uint32_t spare;
  DeviceTriple triples[129];
};

intptr_t Text(const char* text) { return reinterpret_cast<intptr_t>(text); }

const DeviceEntry kDeviceTable[] = {
    {150,
     "VARNU T6100",
     0xFFFFFFFFu,
     {{0x402, 12002, Text("100000001111111111111111000000000000")},
      {0x402, 12001, Text("VARNU|T6100")},
      {0x402, 3102, Text("12.00")},
      {0x202, 3203, Text("1")},
      {0x202, 3200, Text("1")},
      {0x202, 3202, Text("1")},
      {0x202, 3201, Text("1")},
      {0, 0, 0}}},
    {0, nullptr, 0, {}},
};

// A triple whose type has both 0x1000 and 0x200 holds a number.
bool IsNumberTriple(uint32_t type) { return (type & 0x1200) == 0x1200; }

void AddAttribute(sdk::SAXAttributeC& attributes, const char* name, long long number) {
  attributes.AddAttribute(name, std::to_string(number).c_str());
}

// An element without text.
void WriteEmpty(sdk::SAXWriterC& writer, const char* name, const sdk::SAXAttributeC& attributes) {
  writer.StartElement(name, &attributes);
  writer.EndElement(name);
}

// This module's file name as the system gives it.
std::string OwnFileName() {
  char path[260] = {};
  HMODULE self = win32::moduleFromAddress(reinterpret_cast<const void*>(&g_CoreDriver));
  const DWORD length = GetModuleFileNameA(self, path, sizeof path);
  if (length == 0 || length >= sizeof path) return std::string();
  return path;
}

// The main driver's folder: this module's file name lower-cased, "varnu"
// put in before its last separator, cut at its last '.': <own folder>
// /varnu/<own base name>. (Our paths separate with '/', so the folder name
// is put in with the separator the path uses.)
std::string CoreDriverFolder() {
  std::string path = OwnFileName();
  std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
  const size_t separator = path.find_last_of("\\/");
  if (separator == std::string::npos) return std::string();
  path.insert(separator, path[separator] == '/' ? "/varnu" : "\\varnu");
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos && dot > separator) path.resize(dot);
  return path;
}

// drvcore.yqn in a folder, found as the system finds a file (the folder's
// name may differ in case from the lower-cased text): its file, or "".
std::string CoreDriverFile(const std::string& folder) {
  return win32::resolveModulePath("drvcore.yqn", win32::hostPath(folder));
}

void AppendHex(std::string& out, const char* text, size_t count, bool pad) {
  static const char kDigits[] = "0123456789ABCDEF";
  size_t i = 0;
  for (; text && text[i] && i < count; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  if (pad)
    for (; i < count; ++i) out += "20";
}

}  // namespace

// Each character as two hexadecimal digits of its byte (a byte above 0x7F
// too: the text always holds two digits per character).
std::string FormatInquiryHex(const char* vendor, const char* product, const char* revision) {
  std::string out = "060002025B000030";
  AppendHex(out, vendor, std::string::npos, false);
  out += "20";
  AppendHex(out, product, 52, true);
  AppendHex(out, revision, 4, true);
  return out;
}

VyxModuleStruct& SDK_DRIVERC::CoreDriverRecord() { return g_CoreDriver; }

// The reply is decoded two digits a byte (either case) up to the first
// character that is no digit, 128 bytes at most.
bool SDK_DRIVERC::IsSupportedModel(const char* inquiry) {
  if (GetSimulate()) return true;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  uint8_t bytes[128] = {};
  size_t count = 0;
  for (const char* p = inquiry; p && count < sizeof bytes; p += 2) {
    const int high = digit(p[0]);
    const int low = high < 0 ? -1 : digit(p[1]);
    if (low < 0) break;
    bytes[count++] = static_cast<uint8_t>(high << 4 | low);
  }
  constexpr size_t kModelOffset = 8;
  for (const DeviceEntry* entry = kDeviceTable; entry->stringId != 0; ++entry) {
    const size_t length = std::strlen(entry->model);
    if (count >= kModelOffset + length && std::memcmp(bytes + kModelOffset, entry->model, length) == 0) return true;
  }
  return false;
}

// --- Routing -------------------------------------------------------------------------------

int32_t SDK_DRIVERC::HandleMessage(VyxHandleBlock* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const uint32_t code = VyxMessageCode(message);
  auto kit = [&] { return SDKBaseC::HandleMessage(instance, message, lParam1, lParam2); };
  VyxModuleStruct& core = CoreDriverRecord();
  auto toCore = [&] { return core.entry(core.value, message, lParam1, lParam2); };

  // The display name is always this module's: string 150 of its own table
  // (not the device part of the device list's first entry, which this
  // driver's LoadString answers for 150 otherwise).
  if (code == VYX_DRV_GET_STRING && IsDisplayNameRequest(lParam1)) {
    struct OwnStrings {
      uint8_t& flag;
      ~OwnStrings() { flag = 0; }
    } own{m_bModuleStrings};
    m_bModuleStrings = 1;
    kit();
    return TextLength(lParam2);
  }

  // Another driver object of this module drives the main driver: this one
  // never touches it, and its close only waits a moment.
  if (m_bNoProxy) {
    if (code == VYX_DRV_EDRIVER) {
      m_bNoProxy = 0;
      Sleep(250);
      return 0;
    }
    return kit();
  }
  if (!core.entry) return kit();
  switch (code) {
    case VYX_DRV_ABOUT_DIALOG:
    case VYX_DRV_CONFIGURE:
      return kit();
    case VYX_DRV_GET_STRING: {
      const int32_t answer = kit();
      char missing[256] = {};
      SDKLocalise("String not found", missing, sizeof missing);
      if (lParam2 && missing[0] && std::strstr(reinterpret_cast<const char*>(lParam2), missing)) return toCore();
      return answer;
    }
    case VYX_DRV_NDRIVER:
      m_bNoProxy = 1;
      return kit();
    case VYX_DRV_SDRIVER: {
      const int32_t answer = toCore();
      if (answer != 0) return answer;
      return kit();
    }
    case VYX_DRV_EDRIVER:
      CloseCoreDriver();
      return kit();
    default:
      return toCore();
  }
}

// drvcore holds "Local\drvcore.SDKBaseClassC.ScanBatch@<this object>" owned
// while a scan batch runs. Waiting on it only tells whether the batch has
// ended: a time-out asks drvcore to clear its scan-ahead once; an abandoned
// mutex (its thread is gone) or one that is free lets the close go on.
void SDK_DRIVERC::CloseCoreDriver() {
  const std::string name = SDKDriverMutexName("ScanBatch", reinterpret_cast<uintptr_t>(this));
  VyxModuleStruct& core = CoreDriverRecord();
  if (HANDLE batch = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str())) {
    if (WaitForSingleObject(batch, m_lScanAheadClearDelayMS) == WAIT_TIMEOUT && core.entry)
      core.entry(core.value, VYX_DRV_SCANAHEADCLEAR, 0, 0);
    CloseHandle(batch);
  }
  VyxdCloseModule(&core);
  core = VyxModuleStruct{nullptr, 0};
}

// --- The hand-over -------------------------------------------------------------------------

int32_t SDK_DRIVERC::LoadCoreDriver() {
  // This module's own connection ends; drvcore opens the scanner itself.
  try {
    Send(CmdInterfaceClose(), EXEC_CMD_INTERFACECLOSE);
  } catch (int32_t) {
  }
  try {
    GetLink().Close();
  } catch (int32_t) {
  }

  const char* pageSize = m_DefaultPageSize.GetAscii();
  SDKWriteSettingString("drvcore", "DefaultPageSize", pageSize ? pageSize : "");

  // The folder is passed as the system finds it (the lower-cased text may
  // differ in case from the folder on disk).
  const std::string lowered = CoreDriverFolder();
  std::string folder;
  if (!lowered.empty() && !CoreDriverFile(lowered).empty()) folder = win32::hostPath(lowered);
  const char* from = folder.empty() ? nullptr : folder.c_str();
  const uint32_t flags = folder.empty() ? 0 : VYX_LOAD_FOLDER;

  VyxModuleStruct& core = CoreDriverRecord();
  const std::optional<std::string> xml = BuildDeviceXml(from);
  if (!xml) {
    VyxdLoadModule(from, "drvcore", &core, flags);
    throw static_cast<int32_t>(VYX_ERR_NODEVICE);
  }
  if (VyxdLoadModule(from, "drvcore", &core, flags) != 0) throw static_cast<int32_t>(VYX_ERR_NODEVICE);

  char section[64] = {};
  SDKGetModuleBaseName(section, sizeof section);
  auto send = [&](intptr_t sub, intptr_t value) { core.entry(core.value, VYX_DRV_CORE_MSG, sub, value); };
  send(CORE_MSG_CONNECTION, reinterpret_cast<intptr_t>(GetFolderName()));
  send(CORE_MSG_DEVICEXML, reinterpret_cast<intptr_t>(xml->c_str()));
  send(CORE_MSG_DEVICE, reinterpret_cast<intptr_t>(this));
  send(CORE_MSG_SECTION, reinterpret_cast<intptr_t>(section));
  send(CORE_MSG_NETWORKCLIENT, static_cast<intptr_t>(static_cast<uint8_t>(IsNetworkClient())));

  const int32_t opened = VyxdStartModule(&core, 0, 0);
  // The next start asks for a device again.
  if (opened != 0) SDKWriteSettingString(section, "Connection", "");
  return opened;
}

std::optional<std::string> SDK_DRIVERC::BuildDeviceXml(const char* folder) {
  char base[65] = {};
  SDKGetModuleBaseName(base, sizeof base);
  sdk::SAXWriterC writer;
  writer.StartDocument(nullptr);

  sdk::SAXAttributeC host;
  host.AddAttribute("module", base);
  char address[32];
  std::snprintf(address, sizeof address, "0x%08llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
  host.AddAttribute("address", address);
  const char* scanner = m_ScannerID.GetAscii();
  if (scanner && scanner[0]) {
    // The device list is built again (the unfiltered choice stays as the
    // user left it) and its current text is the connection.
    m_Config_1.m_bListBuilt = 0;
    m_Config_1.m_bAnyText = 0;
    std::unique_ptr<SDKChoiceBaseC> list(m_Config_1.GetChoice());
    const char* connection = m_Config_1.GetAscii();
    host.AddAttribute("connection", connection ? connection : "");
  }
  AddAttribute(host, "scannerid", m_lModelSection);
  host.AddAttribute("simulate", GetSimulate() ? "true" : "false");
  writer.StartElement("host", &host);

  writer.StartElement("devices", nullptr);
  auto resource = [&](uint32_t id, int32_t size) {
    std::vector<char> text(static_cast<size_t>(size), 0);
    if (LoadString(id, text.data(), size) <= 0) return false;
    sdk::SAXAttributeC attributes;
    AddAttribute(attributes, "id", id);
    attributes.AddAttribute("name", text.data());
    WriteEmpty(writer, "resource", attributes);
    return true;
  };
  for (uint32_t id : {128u, 129u, 130u, 197u, 198u, 199u}) resource(id, 768);
  for (uint32_t id = 200; resource(id, 64); ++id) {
  }
  for (const DeviceEntry* entry = kDeviceTable; entry->stringId != 0; ++entry) {
    // The model's display name, from the module's string table (this
    // driver's LoadString answers the device list's entries for 150 on).
    char name[64] = {};
    if (SDKBaseC::LoadString(static_cast<uint32_t>(entry->stringId), name, sizeof name) <= 0) continue;
    sdk::SAXAttributeC device;
    AddAttribute(device, "id", entry->stringId);
    device.AddAttribute("name", name);
    writer.StartElement("device", &device);
    for (const DeviceTriple* triple = entry->triples; triple->type != 0; ++triple) {
      std::string text;
      if (triple->id == 12001) {
        const std::string value = reinterpret_cast<const char*>(triple->value);
        const size_t bar = value.find('|');
        if (bar == std::string::npos) continue;
        text = FormatInquiryHex(value.substr(0, bar).c_str(), value.substr(bar + 1).c_str(), nullptr);
      } else if (IsNumberTriple(triple->type)) {
        // With 0x2000 the number is the model's numbered default.
        const int32_t number = (triple->type & 0x2000)
                                   ? SDKPropertyListC(GetSettingsTable(), entry->stringId)
                                         .GetLong(static_cast<int32_t>(triple->id), 0)
                                   : static_cast<int32_t>(triple->value);
        text = std::to_string(number);
      } else {
        text = reinterpret_cast<const char*>(triple->value);
      }
      sdk::SAXAttributeC sdkdef;
      AddAttribute(sdkdef, "id", triple->id);
      char type[16];
      std::snprintf(type, sizeof type, "0x%x", triple->type);
      sdkdef.AddAttribute("type", type);
      writer.WriteElement("sdkdef", text.c_str(), false, &sdkdef);
    }
    writer.EndElement("device");
  }
  writer.EndElement("devices");

  writer.StartElement("modules", nullptr);
  sdk::SAXAttributeC own;
  own.AddAttribute("name", (std::string(base) + ".yqn").c_str());
  own.AddAttribute("version", ReadProductVersion(OwnFileName().c_str()).c_str());
  WriteEmpty(writer, "base", own);
  std::string corePath;
  if (folder) {
    corePath = CoreDriverFile(folder);
  } else {
    char windows[260] = {};
    GetWindowsDirectoryA(windows, sizeof windows);
    corePath = std::string(windows) + "\\vyxhome\\drvcore.yqn";
  }
  const std::string coreVersion = corePath.empty() ? std::string() : ReadProductVersion(corePath.c_str());
  if (coreVersion.empty()) return std::nullopt;
  sdk::SAXAttributeC core;
  core.AddAttribute("name", "drvcore.yqn");
  core.AddAttribute("version", coreVersion.c_str());
  WriteEmpty(writer, "core", core);
  writer.EndElement("modules");

  // The resolutions travel as the value of their feature, where drvcore
  // reads them.
  writer.StartElement("features", nullptr);
  const struct {
    const char* name;
    std::string supported;
  } features[] = {{"simplifiedui", SupportsSimplifiedUI() ? "true" : "false"},
                  {"sorting", SupportsSorting() ? "true" : "false"},
                  {"resolutions", GetResolutions()}};
  for (const auto& feature : features) {
    sdk::SAXAttributeC attributes;
    attributes.AddAttribute("name", feature.name);
    attributes.AddAttribute("supported", feature.supported.c_str());
    WriteEmpty(writer, "feature", attributes);
  }
  writer.EndElement("features");

  writer.StartElement("traits", nullptr);
  const std::string traits = GetTraits() ? GetTraits() : "";
  if (!traits.empty() && traits != ".empty.") {
    size_t start = 0;
    while (start <= traits.size()) {
      size_t end = traits.find(';', start);
      if (end == std::string::npos) end = traits.size();
      const std::string item = traits.substr(start, end - start);
      const size_t colon = item.find(':');
      if (colon != std::string::npos) {
        sdk::SAXAttributeC trait;
        trait.AddAttribute("name", item.substr(0, colon).c_str());
        writer.WriteElement("trait", item.substr(colon + 1).c_str(), false, &trait);
      }
      start = end + 1;
    }
  }
  writer.EndElement("traits");
  writer.EndElement("host");
  writer.EndDocument();
  std::string out;
  writer.GetOutput(out);
  return out;
}

// --- Open and close ----------------------------------------------------------------------------

void SDK_DRIVERC::InitialiseModuleCom() {
  if (g_hrComInit != S_OK) g_hrComInit = CoInitialize(nullptr);
}

void SDK_DRIVERC::NewDriver() {
  InitialiseModuleCom();

  char base[33] = {};
  SDKGetModuleBaseName(base, sizeof base);

  // The model folder names the model library's folder too (wmq_<folder>).
  char folder[33] = {};
  if (LoadString(198, folder, sizeof folder) > 0) {
    SetFolderName(folder);
    SetConnectionString(folder);
  }

  // The reservation is named after the module and the scanner's model
  // folder, so that it excludes every other process of the user as its text
  // says ("in use by another process"); a name with the process id would
  // exclude only a second driver object of this process. Without a folder
  // the process id stands in.
  if (folder[0])
    std::snprintf(m_szReservationName, sizeof m_szReservationName, "%s_%s", base, folder);
  else
    std::snprintf(m_szReservationName, sizeof m_szReservationName, "%s_%08x", base,
                  static_cast<unsigned>(GetCurrentProcessId()));

  SDKBaseC::NewDriver();

  if (!m_pPsapi || !m_pPsapi->m_pEnumProcessModules || !m_pPsapi->m_pGetModuleBaseNameA) return;
  HANDLE process = GetCurrentProcess();
  std::vector<HMODULE> modules(64);
  uint32_t needed = 0;
  for (;;) {
    const auto bytes = static_cast<uint32_t>(modules.size() * sizeof(HMODULE));
    if (!m_pPsapi->m_pEnumProcessModules(process, modules.data(), bytes, &needed)) return;
    if (needed <= bytes) break;
    modules.resize(needed / sizeof(HMODULE) + 1);
  }
  modules.resize(needed / sizeof(HMODULE));
  for (HMODULE module : modules) {
    char name[260] = {};
    if (!m_pPsapi->m_pGetModuleBaseNameA(process, module, name, sizeof name)) continue;
    std::string lowered = name;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lowered.find(kShareServiceName) != std::string::npos) {
      m_bNetworkServer = true;
      break;
    }
  }
}

void SDK_DRIVERC::EndDriver() {
  SDKBaseC::EndDriver();
  if (g_hrComInit == S_OK) CoUninitialize();
  g_hrComInit = S_FALSE;
}
