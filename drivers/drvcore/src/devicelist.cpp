// The device list and the connection of drvcore: the device iteration that
// the Config_1 choice list walks (simulated devices, still-image devices of
// this computer, the scanner the model library serves, network and
// remote-session scanners), the model queries of the kit, and the models
// the entries are matched against.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "drvcore/devicestatus.h"
#include "drvcore/driver.h"
#include "sdklib/choice.h"
#include "sdklib/settings.h"
#include "win32/keys.h"
#include "win32/ui/user.h"

void SDK_DRIVERC::IterateBegin() {
  SDKNetworkDevC::IterateBegin();
  m_bLocalFound = 0;
  m_bNetworkDone = 0;
  m_bLibraryAsked = 0;
  m_bLibraryServes = 0;
  m_bIterationStarted = 0;
  m_lDevicePosition = 0;
}

// The network layer yields the devices of this computer ("STI - " and the
// last four characters of a still-image device's name), then the network
// list's scanners ("Network - ..."), or in a remote session the session's
// scanner ("Citrix") alone.
bool SDK_DRIVERC::IterateNext(std::string& id, std::string& name) {
  id.clear();
  if (!m_bIterationStarted) {
    name.clear();
    m_bIterationStarted = 1;
  }
  const auto& devices = GetDeviceMap();
  if (GetSimulate()) {
    if (m_lDevicePosition >= static_cast<int32_t>(devices.size())) return false;
    ++m_lDevicePosition;
    m_bLocalFound = 1;
    name = "None";
    return true;
  }
  std::string next, description;
  const bool yielded = SDKNetworkDevC::IterateNext(description, next);
  if (yielded && next.rfind("STI", 0) == 0 && next.find(' ') != std::string::npos) {
    m_bLocalFound = 1;
    name = next;
    return devices.count(next.substr(next.rfind(' ') + 1)) != 0;
  }
  if (!m_bLocalFound && !m_bNetworkDone && !m_bLibraryAsked) {
    m_bLibraryAsked = 1;
    if (!QueryModelName(SDKGetSettingInt("drvcore", "IterateNetwork", 1) != 0).empty()) {
      m_bLibraryServes = 1;
      name = "Network";
      return true;
    }
  }
  const bool modelKnown = !GetModelCache().empty();
  if (m_bLibraryAsked && !m_bLocalFound && !m_bNetworkDone && !modelKnown) {
    if (yielded && next.rfind("Network - ", 0) == 0) {
      name = next;
      return true;
    }
    m_bNetworkDone = 1;
  }
  if (!m_bLocalFound && m_bNetworkDone && m_bLibraryAsked && !modelKnown && IsRemoteSessionReported() && yielded &&
      next.rfind("Citrix", 0) == 0) {
    name = next;
    return true;
  }
  return false;
}

// The network layer's answer first: a network client's device matches, and
// so do a simulated device and a selected still-image device (a SCSI
// device's inquiry match needs the ASPI library, which the series does not
// use). Then a device of this computer, or the scanner the model library
// serves ("Network": the library answered with its model), which is listed
// under the library's model only: a T6310 is no T6100.
bool SDK_DRIVERC::Match(const char* inquiry, const char* mask, int32_t length) {
  (void)inquiry, (void)mask, (void)length;
  if (IsNetworkClient()) return true;
  if (m_bLibraryServes == 0 || m_bLocalFound != 0) {
    if (GetSimulate() || m_bLocalFound != 0) return true;
    ScsiIoTypeSTI* sti = GetStiIo();
    return sti && sti->IsDeviceSelected();
  }
  if (!m_pListedModel) return true;
  const std::string served = GetModelCache();
  if (served.empty()) return false;
  if (strcasecmp(served.c_str(), m_pListedModel) == 0) return true;
  const std::string known = FindModelLibrary(served.c_str());
  return !known.empty() && known == m_pListedModel;
}

const char* SDK_DRIVERC::GetModelName() {
  static char buffer[256];
  GetKnownModels();
  CmdGetDeviceList command;
  command.Set_e_opcode(10);
  std::memset(buffer, 0, sizeof buffer);
  SDKSTIPassthroughC::ReadData(command, buffer, sizeof buffer);
  return buffer;
}

// Made once for the process: the model the XML device knows, or every
// known model.
const char* SDK_DRIVERC::GetModelList() {
  static std::string list;
  static bool built = false;
  if (built) return list.c_str();
  const std::vector<std::string> models = GetKnownModels();
  if (!GetModelCache().empty()) {
    list.append(GetModelCache()).push_back('\0');
  } else {
    for (const std::string& model : models) list.append(model).push_back('\0');
  }
  list.push_back('\0');
  built = true;
  return list.c_str();
}

bool SDK_DRIVERC::MatchModelName(const char* device, const char* model) {
  char first[128] = {};
  if (LoadString(150, first, sizeof first) > 0 && device && std::strcmp(first, device) == 0) {
    const std::vector<std::string> models = GetKnownModels();
    return model && std::find(models.begin(), models.end(), model) != models.end();
  }
  return device && model && strcasecmp(device, model) == 0;
}

// Shift and Ctrl held down together switch the driver to simulation. A
// simulated driver lists every known model on "None" (each entry of the
// scanner section 150); otherwise the kit builds the list from the devices.
SDKChoiceBaseC* SDK_DRIVERC::Config_1C::GetChoice() {
  SDK_DRIVERC& driver = *m_pOwner;
  if ((GetAsyncKeyState(VK_SHIFT) & 0x8000) && (GetAsyncKeyState(VK_CONTROL) & 0x8000)) driver.SetSimulate(true);
  if (!driver.GetSimulate() || m_bAnyText) return SDKTagConfig_1C::GetChoice();
  for (int32_t i = 0; i < m_lEntryCount; ++i) m_Entries[i] = SDKAsciiChoiceItemC();
  m_lEntryCount = 0;
  for (const std::string& model : driver.GetKnownModels()) AddEntry((model + " on None").c_str(), kScannerSection);
  m_bListBuilt = 1;
  return new SDKChoiceListAsciiC(m_lEntryCount, m_Entries, m_Entries[0], Restrictions());
}

// A new value drops the cached display text, so the text shown is always
// the current value's.
void SDK_DRIVERC::Config_1C::SetAscii(const char* text) {
  if (char* cached = m_ValueText.get()) cached[0] = 0;
  SDKTagConfig_1C::SetAscii(text);
}

// The display text is computed once per value and kept. A text of " on "
// alone (no model, no device) shows the value as the device list answers it.
const char* SDK_DRIVERC::Config_1C::GetValueText(int32_t element, uint32_t mask) {
  const char* cached = m_ValueText.get();
  if (cached && cached[0]) return cached;
  const char* kit = SDKTagConfig_1C::GetValueText(element, mask);
  std::string text = kit ? kit : "";
  if (text == " on ") {
    struct Back {
      uint8_t& flag;
      uint8_t saved;
      ~Back() { flag = saved; }
    } back{m_bAnyText, m_bAnyText};
    m_bAnyText = 0;
    const char* plain = GetAscii();
    text = plain ? plain : "";
  }
  return m_ValueText.assign(text.c_str());
}

// The tag shows while the configure dialog does not stand in for it.
bool SDK_DRIVERC::Config_1C::IsVisible() { return m_bDialogState != 0; }

uint8_t SDK_DRIVERC::Config_1C::SetDialogState(uint8_t state) {
  const uint8_t old = m_bDialogState;
  m_bDialogState = state;
  return old;
}

// The configure dialog: with a single device, its name in the edit field
// laid over the device combo and the focus on OK; the edit field hidden
// otherwise.
VYX_EXPORT int32_t CONFIGUREDIALOG_start(SDKDriverBaseC* base, HWND dialog) {
  auto* driver = static_cast<SDK_DRIVERC*>(base);
  if (!driver || !dialog) return 0;
  SDK_DRIVERC::Config_1SuperC& config = driver->m_Config_1;
  config.m_bListBuilt = 0;
  int32_t count = 0;
  std::string first;
  {
    // The list is filtered by the models of this request, whatever the tag
    // was set to list.
    struct Back {
      uint8_t& flag;
      uint8_t saved;
      ~Back() { flag = saved; }
    } back{config.m_bNoModelFilter, config.m_bNoModelFilter};
    config.m_bNoModelFilter = 0;
    ChoiceSetOwner choices(config.GetChoice());
    if (choices) {
      count = choices->GetCount();
      if (count > 0) {
        const char* text = choices->GetAscii(0);
        first = text ? text : "";
      }
    }
  }
  HWND combo = GetDlgItem(dialog, 1315);
  HWND edit = GetDlgItem(dialog, 1118);
  if (combo && edit) {
    RECT box{};
    GetWindowRect(combo, &box);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
    SetWindowPos(edit, nullptr, box.left, box.top, box.right - box.left, box.bottom - box.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowTextA(edit, first.c_str());
    ShowWindow(edit, count == 1 ? SW_SHOW : SW_HIDE);
  }
  if (count == 1) {
    config.SetDialogState(0);
    if (HWND ok = GetDlgItem(dialog, IDOK)) SetFocus(ok);
  }
  return 0;
}

VYX_EXPORT int32_t CONFIGUREDIALOG_exit(SDKDriverBaseC* base, HWND) {
  if (auto* driver = static_cast<SDK_DRIVERC*>(base)) driver->m_Config_1.SetDialogState(1);
  return 0;
}

VYX_EXPORT int32_t CONFIGUREDIALOG_exitcancel(SDKDriverBaseC* base, HWND) {
  if (auto* driver = static_cast<SDK_DRIVERC*>(base)) driver->m_Config_1.SetDialogState(1);
  return 0;
}
