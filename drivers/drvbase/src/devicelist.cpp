// drvbase's device list and connection: the Config_1 choice list of
// "<model> on <device>" entries (built once and cached, or simulated while
// Shift and Ctrl are held), the device iteration behind it, the model-name
// overrides of the kit, the connection of the configured device with the
// configure dialog as its fallback, and the configure dialog's callbacks.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drvbase/driver.h"
#include "drvbase/sense.h"
#include "drvbase/testsupport.h"
#include "sdklib/choice.h"
#include "sdklib/propertylist.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"
#include "win32/keys.h"
#include "win32/time.h"
#include "win32/ui/user.h"

namespace {

constexpr const char* kDeviceSeparator = " on ";
// The device list's entries carry the model section of the first model.
constexpr int32_t kListSection = 150;
// An entry is cut to this many characters.
constexpr size_t kListEntryLength = 128;
// Strings 150 to 154 answer the device part of the first five entries.
constexpr uint32_t kFirstDeviceString = 150;
constexpr uint32_t kLastDeviceString = 154;
constexpr uint16_t kScannerIdTag = 1290;

// The model of the attached scanner (GetModelName) and the model list
// (GetModelList): one of each for the module.
char g_AttachedModel[256];
std::mutex g_ModelListLock;
std::string g_ModelListText;
bool g_ModelListMade = false;

// The open configure dialog (from its start to its exit) and the
// single-device edit control it lays over the device list.
HWND g_hConfigureDialog = nullptr;
HWND g_hSingleDeviceEdit = nullptr;

bool ShiftAndControlHeld() {
  return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0 && (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
}

// "<model> on <device>", cut to the entry length.
std::string DeviceEntryText(const std::string& model, const std::string& device) {
  std::string text = model + kDeviceSeparator + device;
  if (text.size() > kListEntryLength) text.resize(kListEntryLength);
  return text;
}

// A still-image device as the iteration names it: "STI - " and the last
// four characters of its internal name.
std::string StillImageName(const char16_t* internal) {
  std::string narrow;
  for (const char16_t* p = internal; p && *p; ++p) narrow += static_cast<char>(*p < 0x80 ? *p : '?');
  return "STI - " + (narrow.size() >= 4 ? narrow.substr(narrow.size() - 4) : std::string());
}

std::string LowerCase(const char* text) {
  std::string lowered = text ? text : "";
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
  return lowered;
}

}  // namespace

// --- The device list ---------------------------------------------------------------------

SDKChoiceBaseC* SDK_DRIVERC::Config_1C::GetChoice() {
  SDK_DRIVERC& driver = *m_pOwner;
  auto clear = [this] {
    for (int32_t i = 0; i < m_lEntryCount; ++i) m_Entries[i] = SDKAsciiChoiceItemC();
    m_lEntryCount = 0;
  };
  auto list = [this] { return new SDKChoiceListAsciiC(m_lEntryCount, m_Entries, m_Entries[0], Restrictions()); };

  // Shift and Ctrl held: the device is simulated from now on, and the list
  // names every model of the series on "None", made anew each time.
  if (ShiftAndControlHeld()) driver.SetSimulate(true);
  if (driver.GetSimulate()) {
    clear();
    for (const std::string& model : driver.KnownModels())
      AddEntry(DeviceEntryText(model, "None").c_str(), kListSection);
    return list();
  }
  if (m_bAnyText) return new SDKChoiceAnyAsciiC(this, "", 1);
  if (m_bListBuilt) return list();

  // The iteration may switch the device's simulation; it is put back, and
  // the iterating flag cleared, however the building ends.
  struct Restore {
    SDK_DRIVERC& driver;
    bool simulate;
    ~Restore() {
      driver.m_bListingDevices = 0;
      driver.SetSimulate(simulate);
    }
  } restore{driver, driver.GetSimulate()};

  if (!driver.m_bDeviceReady) {
    driver.Initialize();
    driver.SetTimeout(SDKPropertyListC(driver.GetSettingsTable(), kListSection).GetLong(12003, 1000));
    driver.m_bDeviceReady = 1;
  }
  char filter[128] = {};
  SDKCopyString(filter, driver.GetModelName(), sizeof filter);
  clear();
  // One pass over the devices: each model of the model list that the
  // filter lets through, on each device.
  auto listDevices = [&](const char* model) {
    driver.m_bListingDevices = 1;
    driver.IterateBegin();
    std::string id, device;
    while (driver.IterateNext(id, device)) {
      const int32_t section = driver.m_lModelSection;
      for (const char* name = driver.GetModelList(); name && *name; name += std::strlen(name) + 1) {
        if (m_bNoModelFilter || !model[0] || driver.MatchModelName(model, name))
          AddEntry(DeviceEntryText(name, device).c_str(), kListSection);
      }
      driver.m_lModelSection = section;
    }
    driver.m_bListingDevices = 0;
  };
  listDevices(filter);
  if (m_lEntryCount == 0 && filter[0]) listDevices("");
  if (m_lEntryCount == 0) AddEntry(SDKLocalisedText("No Devices Found", &driver), kListSection);
  m_bListBuilt = 1;
  return list();
}

bool SDK_DRIVERC::Config_1C::IsVisible() { return m_bVisible != 0; }

// Asking for Config_1's choices once builds the device list when it is not
// built (the kit's SetLong has marked it for rebuilding).
void SDK_DRIVERC::RescanC::SetLong(int32_t element, int32_t value) {
  SDKTagRescanC::SetLong(element, value);
  if (value != 1) return;
  std::unique_ptr<SDKChoiceBaseC> choices(m_pOwner->m_Config_1.GetChoice());
}

// --- The device iteration ---------------------------------------------------------------------

void SDK_DRIVERC::IterateBegin() {
  SDKXmlDeviceC::IterateBegin();
  m_bLocalDone = 0;
  m_bNetworkDone = 0;
  m_bRemoteDone = 0;
  m_lMapPosition = 0;
  m_lLocalPosition = 0;
}

// The local devices are the still-image devices of the pass-through (none
// without a still-image library). The kit's own iteration offers one
// placeholder device ("n/a") that no scanner answers; only its
// remote-session entry is taken from it.
//
// "Network" stands for the scanner the model library of the model folder
// serves (how the XML device opens it); it is offered when that library
// answers the model of an attached scanner. (The network scanner list the
// entry depends on is, for the XML device, that library's answer.)
bool SDK_DRIVERC::IterateNext(std::string& id, std::string& name) {
  id.clear();
  const std::map<std::string, std::string>& map = GetDeviceMap();
  if (GetSimulate()) {
    if (m_lMapPosition >= static_cast<int32_t>(map.size())) return false;
    ++m_lMapPosition;
    name = "None";
    return true;
  }
  while (!m_bLocalDone) {
    ScsiIoTypeSTI* sti = GetStiIo();
    if (!sti || m_lLocalPosition >= static_cast<int32_t>(sti->m_DeviceNames.size())) {
      m_bLocalDone = 1;
      break;
    }
    const std::string local = StillImageName(sti->m_DeviceNames[static_cast<size_t>(m_lLocalPosition++)]->internalName);
    // A still-image device is listed when the device map knows it.
    if (map.count(local.substr(local.rfind(' ') + 1)) == 0) continue;
    name = local;
    return true;
  }
  const bool client = IsRemoteSessionClient();
  if (!m_bNetworkDone) {
    m_bNetworkDone = 1;
    char section[81] = {};
    SDKGetModuleBaseName(section, sizeof section);
    if (!client && SDKGetSettingInt("drvcore", "IterateNetwork", 1) > 0 &&
        SDKGetSettingInt(section, "IterateNetwork", 1) > 0 && !QueryModelName(true).empty()) {
      name = "Network";
      return true;
    }
  }
  if (!m_bRemoteDone) {
    m_bRemoteDone = 1;
    std::string offeredId, offered;
    if (!client && SDKXmlDeviceC::IterateNext(offeredId, offered) && offered.find("Citrix") != std::string::npos) {
      name = offered;
      return true;
    }
  }
  return false;
}

// The device layer's inquiry match: a network client's device, a simulated
// device and a selected still-image device match; a SCSI device would be
// matched by its inquiry reply, which no device has without the ASPI
// library. The scanner opened through the model library as "Network" has
// neither an inquiry reply nor a still-image device: it matches when the
// model the open chose (the device name, a known model of the series) is
// the model being connected: the same name without regard to case, or the
// known model whose name holds it (the library reports "VARNU T6100" for
// "VARNU T6100 Scanner"). MatchModelName is not asked: given the text of
// string 150 as the name, it accepts any model of the series.
bool SDK_DRIVERC::Match(const char* inquiry, const char* mask, int32_t length) {
  (void)inquiry, (void)mask, (void)length;
  if (IsNetworkClient() || GetSimulate()) return true;
  if (ScsiIoTypeSTI* sti = GetStiIo(); sti && sti->IsDeviceSelected()) return true;
  if (m_bOpenedNetwork && IsConnected()) {
    const std::string chosen = GetDeviceName();
    if (!chosen.empty() && m_szConnectModel[0] &&
        (LowerCase(chosen.c_str()) == LowerCase(m_szConnectModel) || FindModelLibrary(m_szConnectModel) == chosen))
      return true;
  }
  return IsRemoteSessionClient();
}

// A still-image entry is a scanner of the series when the XML device has
// chosen a model, or when the entry names a known model: without the second
// test a driver that has not opened a scanner yet could never open a
// still-image one, whose open is what chooses the model.
bool SDK_DRIVERC::IsSupportedDevice(const char* entry) {
  return GetDeviceName()[0] != 0 || (entry && !FindModelLibrary(entry).empty());
}

void (*SDK_DRIVERC::s_pBeforeOpen)(SDK_DRIVERC* driver, const char* name) = nullptr;

void SDK_DRIVERC::Open(const char* name) {
  m_bOpenedNetwork = 0;
  if (s_pBeforeOpen) s_pBeforeOpen(this, name);
  SDKXmlDeviceC::Open(name);
  m_bOpenedNetwork = name && std::strcmp(name, "Network") == 0;
}

// --- Model names ------------------------------------------------------------------------------

std::vector<std::string> SDK_DRIVERC::KnownModels() {
  std::vector<std::string> models = GetKnownModels();
  if (!models.empty()) return models;
  char text[512] = {};
  if (LoadString(197, text, sizeof text) > 0) AddKnownModels(text);
  return GetKnownModels();
}

const char* SDK_DRIVERC::GetModelName() {
  KnownModels();
  CmdGetDeviceList command;
  command.Set_e_opcode(10);
  std::memset(g_AttachedModel, 0, sizeof g_AttachedModel);
  SDKSTIPassthroughC::ReadData(command, g_AttachedModel, sizeof g_AttachedModel);
  g_AttachedModel[sizeof g_AttachedModel - 1] = 0;
  return g_AttachedModel;
}

const char* SDK_DRIVERC::GetModelList() {
  const std::vector<std::string> models = KnownModels();
  std::lock_guard<std::mutex> held(g_ModelListLock);
  if (g_ModelListMade) return g_ModelListText.c_str();
  std::string list;
  if (!GetModelCache().empty()) {
    list.append(GetModelCache()).push_back('\0');
  } else {
    for (const std::string& model : models) list.append(model).push_back('\0');
  }
  list.push_back('\0');
  g_ModelListText = std::move(list);
  g_ModelListMade = true;
  return g_ModelListText.c_str();
}

void SDKTestForgetModelList() {
  std::lock_guard<std::mutex> held(g_ModelListLock);
  g_ModelListText.clear();
  g_ModelListMade = false;
}

bool SDK_DRIVERC::MatchModelName(const char* name, const char* model) {
  if (!name || !model) return false;
  char first[128] = {};
  if (LoadString(kFirstDeviceString, first, sizeof first) > 0 && std::strcmp(name, first) == 0) {
    for (const std::string& known : KnownModels())
      if (known.find(model) != std::string::npos) return true;
    return false;
  }
  return LowerCase(name) == LowerCase(model);
}

int32_t SDK_DRIVERC::LoadString(uint32_t number, char* buffer, int32_t size) {
  if (!m_bModuleStrings && number >= kFirstDeviceString && number <= kLastDeviceString && buffer && size > 0) {
    const int32_t index = static_cast<int32_t>(number - kFirstDeviceString);
    if (index < m_Config_1.GetEntryCount()) {
      const char* entry = m_Config_1.GetEntry(index).GetText();
      if (const char* on = entry ? std::strstr(entry, kDeviceSeparator) : nullptr) {
        SDKCopyString(buffer, on, size);
        return static_cast<int32_t>(std::strlen(buffer));
      }
    }
  }
  return SDKBaseC::LoadString(number, buffer, size);
}

// --- The connection ----------------------------------------------------------------------------

int32_t SDK_DRIVERC::FindModelString(const char* model) {
  char text[128] = {};
  for (uint32_t number = kFirstDeviceString;; ++number) {
    if (LoadString(number, text, sizeof text) <= 0) {
      // Without string 150, string 131 names the only model.
      if (number == kFirstDeviceString && LoadString(131, text, sizeof text) > 0 && MatchModelName(text, model))
        return 131;
      return 0;
    }
    if (MatchModelName(text, model)) return static_cast<int32_t>(number);
  }
}

void SDK_DRIVERC::ConnectDevice() {
  m_dwProbeTime = GetTickCount() - 3600000u;
  char section[81] = {};
  SDKGetModuleBaseName(section, sizeof section);
  // The last error of an open or of the configure dialog.
  int32_t remembered = 0;
  for (int attempt = 1;; ++attempt) {
    char model[128] = {};
    char connection[64] = {};
    if (const char* id = m_ScannerID.GetAscii()) SDKCopyString(model, id, sizeof model);
    const char* config = m_Config_1.GetAscii();
    const char* on = config && config[0] ? std::strstr(config + 1, kDeviceSeparator) : nullptr;
    if (on) {
      const size_t length = std::min(static_cast<size_t>(on - config), sizeof model - 1);
      std::memcpy(model, config, length);
      model[length] = 0;
      SDKCopyString(connection, on + 4, sizeof connection);
    } else {
      SDKGetSettingString(section, "Connection", "", connection, sizeof connection);
      if (!model[0] || attempt == 2) SDKGetSettingString(section, "Model", "", model, sizeof model);
    }

    const int32_t found = model[0] && connection[0] ? FindModelString(model) : 0;
    if (found) {
      m_lModelSection = found;
      if (!m_bDeviceReady) {
        Initialize();
        SetTimeout(SDKPropertyListC(GetSettingsTable(), kListSection).GetLong(12003, 1000));
        m_bDeviceReady = 1;
      }
      SDKCopyString(m_szConnectModel, model, sizeof m_szConnectModel);
      bool opened = false;
      try {
        Open(connection);
        opened = true;
      } catch (int32_t code) {
        const int32_t plain = VyxPlainError(code);
        if (plain == VYX_ERR_BADNETSETUP || plain == VYX_ERR_HANDSHAKE) throw;
        remembered = code;
      }
      if (opened) {
        SDKPropertyListC settings(GetSettingsTable(), m_lModelSection);
        const int32_t length = settings.GetLong(12000, 36);
        const char* pattern = settings.GetString(12001, "");
        const char* mask = settings.GetString(12002, "");
        if (Match(pattern ? pattern : "", mask ? mask : "", length) &&
            (GetSimulate() || IsSupportedModel(pattern ? pattern : ""))) {
          TagSetAscii(kScannerIdTag, model);
          return;
        }
        Close();
      }
    }

    // The device list is built again for the dialog and the next attempt.
    m_Config_1.m_bListBuilt = 0;
    m_Config_1.m_bAnyText = 0;
    if (attempt == 2) throw remembered ? remembered : static_cast<int32_t>(VYX_ERR_NODEVICE);

    HWND parent = GetActiveWindow();
    if (!parent) parent = FindWindowA("FidreloMain", nullptr);
    if (!parent) parent = FindWindowA(nullptr, "Acrobat Exchange");
    // The dialog lists every model on every device.
    struct Unfiltered {
      uint8_t& flag;
      explicit Unfiltered(uint8_t& f) : flag(f) { flag = 1; }
      ~Unfiltered() { flag = 0; }
    } unfiltered(m_Config_1.m_bNoModelFilter);
    const int32_t answer = ConfigureDialog(reinterpret_cast<intptr_t>(parent));
    if (VyxPlainError(answer) == VYX_ERR_CANCEL) throw static_cast<int32_t>(VYX_ERR_CANCEL);
    if (answer != 0) remembered = answer;
  }
}

// --- The configure dialog --------------------------------------------------------------------------

namespace {

SDK_DRIVERC* ConfiguredDriver(SDKDriverBaseC* base) { return base ? dynamic_cast<SDK_DRIVERC*>(base) : nullptr; }

}  // namespace

// With a single device (or only equal entries) its entry shows in the
// read-only edit control laid over the device list, the list hides and OK
// takes the focus; otherwise the edit control hides. A template without the
// controls (the right-to-left one) is left as it is.
VYX_EXPORT int32_t CONFIGUREDIALOG_start(SDKDriverBaseC* base, HWND dialog) {
  SDK_DRIVERC* driver = ConfiguredDriver(base);
  g_hConfigureDialog = dialog;
  if (!driver || !dialog) return 0;
  SDK_DRIVERC::Config_1SuperC& config = driver->m_Config_1;
  std::vector<std::string> entries;
  {
    std::unique_ptr<SDKChoiceBaseC> choices(config.GetChoice());
    for (int32_t i = 0; choices && i < choices->GetCount(); ++i) {
      const char* text = choices->GetAscii(i);
      entries.emplace_back(text ? text : "");
    }
  }
  const bool single = std::all_of(entries.begin(), entries.end(), [&](const std::string& e) { return e == entries[0]; });
  HWND combo = GetDlgItem(dialog, 1076);
  g_hSingleDeviceEdit = GetDlgItem(dialog, 1075);
  if (combo && g_hSingleDeviceEdit) {
    RECT box{};
    GetWindowRect(combo, &box);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
    SetWindowPos(g_hSingleDeviceEdit, nullptr, box.left, box.top, box.right - box.left, box.bottom - box.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowTextA(g_hSingleDeviceEdit, entries.empty() ? "" : entries[0].c_str());
    ShowWindow(g_hSingleDeviceEdit, single ? SW_SHOW : SW_HIDE);
  }
  config.m_bVisible = single ? 0 : 1;
  if (combo) ShowWindow(combo, single ? SW_HIDE : SW_SHOW);
  if (single)
    if (HWND ok = GetDlgItem(dialog, IDOK)) SetFocus(ok);
  return 0;
}

VYX_EXPORT int32_t CONFIGUREDIALOG_exit(SDKDriverBaseC* base, HWND) {
  if (SDK_DRIVERC* driver = ConfiguredDriver(base)) driver->m_Config_1.m_bVisible = 1;
  g_hConfigureDialog = nullptr;
  g_hSingleDeviceEdit = nullptr;
  return 0;
}

VYX_EXPORT int32_t CONFIGUREDIALOG_exitcancel(SDKDriverBaseC* base, HWND dialog) {
  CONFIGUREDIALOG_exit(base, dialog);
  return VYX_ERR_CANCEL;
}

// The "Rescan Bus" button: the open dialog laid out again from the current
// list.
VYX_EXPORT int32_t RescanBus(SDKDriverBaseC* base, HWND button) {
  (void)button;
  return CONFIGUREDIALOG_start(base, g_hConfigureDialog);
}
