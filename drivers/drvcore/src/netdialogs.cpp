// The network manager's pages and dialogs: the callbacks of PPG_SCANNETWORK
// (the network scanners this computer uses: add, edit, remove, verify, and
// the settings section put back on Cancel), of DLG_ADDNETWORKSCANNER and
// DLG_SHARESCANNER (sharing a local scanner, and starting the sharing
// service), and of PPG_SCANLOCAL's stop-sharing button. The work of adding,
// deleting and sharing is the kit's (sdklib/src/networkconfig.cpp); these
// confirm with the user, fill the add dialog's tags, keep and restore the
// section, start the service and test a connection.
#include <cstring>
#include <memory>
#include <string>

#include "drvcore/driver.h"
#include "sdklib/choice.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/localize.h"
#include "sdklib/network.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"
#include "sdklib/transports.h"
#include "win32/folders.h"
#include "win32/handle.h"
#include "win32/msgbox.h"
#include "win32/profile.h"
#include "win32/sync.h"
#include "win32/ui/prsht.h"
#include "win32/ui/user.h"
#include "winsock/winsock2.h"

namespace {

constexpr char kBoxTitle[] = "Network Scanner";
constexpr char kLaunchTitle[] = "Launch QORB Network Server";
constexpr char kServiceMutex[] = "VYXNETSR_MUTEX_OBJECT";
constexpr int32_t kErrSocket = -4632;
constexpr int32_t kErrConnect = -4636;
// The question boxes (MB_YESNO with a question or an information icon) and
// the verify messages (MB_OK with an information icon).
constexpr UINT kAskStyle = MB_YESNO | MB_ICONQUESTION;
constexpr UINT kLaunchStyle = MB_YESNO | MB_ICONINFORMATION;
constexpr UINT kTellStyle = MB_OK | MB_ICONINFORMATION;
// The limits of the texts shown: the questions that hold a list text, and
// the other messages.
constexpr size_t kQuestionLimit = 255;
constexpr size_t kMessageLimit = 1023;

// The saved network section: a copy of the driver's whole settings section
// (key=value texts, each ending in NUL, and a further NUL) while
// PPG_SCANNETWORK is open; none otherwise. One for the module, as there is
// one network manager sheet at a time.
std::unique_ptr<char[]> g_SavedSection;
uint32_t g_SavedLength = 0;

std::string TagText(SDKTagBaseC* tag) {
  const char* text = tag ? tag->GetAscii() : nullptr;
  return text ? text : "";
}

// The driver's settings section: the module base name (in 32 characters).
std::string SectionName() {
  char name[33] = {};
  try {
    SDKGetModuleBaseName(name, sizeof name);
  } catch (int32_t) {
    name[0] = 0;
  }
  return name;
}

// The localised text, cut to limit characters.
std::string Localised(const char* text, SDKDriverBaseC* driver, size_t limit) {
  std::string shown = SDKLocalisedText(text, driver);
  if (shown.size() > limit) shown.resize(limit);
  return shown;
}

// The localised question with the list text in place of its "%s". The
// text goes in as it is: a translation's template is not a format that
// the list text (or the translation) could steer.
std::string Question(const char* text, const std::string& item, SDKDriverBaseC* driver) {
  std::string shown = SDKLocalisedText(text, driver);
  const size_t at = shown.find("%s");
  if (at != std::string::npos) shown.replace(at, 2, item);
  if (shown.size() > kQuestionLimit) shown.resize(kQuestionLimit);
  return shown;
}

void Tell(SDKDriverBaseC* driver, const char* text) {
  MessageBoxA(nullptr, Localised(text, driver, kMessageLimit).c_str(), SDKLocalisedText(kBoxTitle, driver),
              kTellStyle);
}

// The sheet can no longer undo what was done: its Cancel becomes Close, and
// its texts are localised again.
void CancelToClose(HWND sheet) {
  if (!sheet) return;
  SendMessageA(sheet, PSM_CANCELTOCLOSE, 0, 0);
  SDKLocalizeWindowTree(sheet);
}

// Starts the sharing service unless its mutex shows it runs, asking first.
void OfferTheService(SDKDriverBaseC* driver, HWND dialog) {
  HANDLE probe = CreateMutexA(nullptr, FALSE, kServiceMutex);
  if (!probe) return;
  const DWORD error = GetLastError();
  CloseHandle(probe);
  if (error == ERROR_ALREADY_EXISTS) return;
  const std::string question = Localised(
      "The device can only be shared if the QORB Networking Server is running.  Would you like to run the QORB "
      "Networking Server now?",
      driver, kMessageLimit);
  if (MessageBoxA(dialog, question.c_str(), SDKLocalisedText(kLaunchTitle, driver), kLaunchStyle) != IDYES) return;
  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, sizeof windows);
  std::string folder = std::string(windows) + "\\vyxhome";
  std::string program = folder + "\\vyxnetsr.exe";
  if (folder.size() > kMessageLimit || program.size() > kMessageLimit) return;
  // Our own start-up record, zeroed, its size field its own size.
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(program.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                      &process)) {
    SDKDebugTrace("Starting the sharing service failed, error %lu", static_cast<unsigned long>(GetLastError()));
    return;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

// The text that follows "Network - " in a list text; false without one.
bool NetworkAddress(const std::string& text, std::string& address) {
  const size_t at = text.find("Network - ");
  if (at == std::string::npos) return false;
  address = text.substr(at + std::strlen("Network - "));
  return !address.empty();
}

// A TCP connection to the address and port, closed again; throws -4632 or
// -4636.
void ProbeConnection(uint32_t address, uint32_t port) {
  const SOCKET handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (handle == INVALID_SOCKET) throw kErrSocket;
  struct Closer {
    SOCKET handle;
    ~Closer() { closesocket(handle); }
  } closer{handle};
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  peer.sin_addr.s_addr = address;
  if (connect(handle, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) throw kErrConnect;
  const int on = 1;
  setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

}  // namespace

// ---- the add dialog's labels --------------------------------------------------------------

const char* SDK_DRIVERC::NetworkLabelC::GetAscii() { return SDKLocalisedText(m_Label, m_pDriver); }

// ---- the add and share dialogs ------------------------------------------------------------

VYX_EXPORT int32_t DLG_ADDNETWORKSCANNER_exit(SDKDriverBaseC* driver, HWND) {
  if (!driver) return 0;
  const int32_t result = driver->NetworkAddConfig(1);
  driver->UpdateControls(1);
  return result;
}

VYX_EXPORT int32_t DLG_SHARESCANNER_exit(SDKDriverBaseC* driver, HWND dialog) {
  if (!driver) return 0;
  if (driver->NetworkShareScanner(1) != 0) return VYX_ERR_CANCEL;
  driver->UpdateControls(1);
  CancelToClose(dialog ? GetParent(dialog) : nullptr);
  OfferTheService(driver, dialog);
  return 0;
}

// ---- PPG_SCANNETWORK ----------------------------------------------------------------------

VYX_EXPORT int32_t PPG_SCANNETWORK_start(SDKDriverBaseC*, HWND) {
  const std::string section = SectionName();
  uint32_t size = 512;
  for (;;) {
    auto buffer = std::make_unique<char[]>(size);
    const uint32_t got = SDKGetSettingSection(section.c_str(), buffer.get(), size);
    if (got != size - 2) {
      g_SavedSection = std::move(buffer);
      g_SavedLength = got;
      break;
    }
    size += 512;
  }
  return 0;
}

VYX_EXPORT int32_t PPG_SCANNETWORK_exit(SDKDriverBaseC*, HWND) {
  g_SavedSection.reset();
  g_SavedLength = 0;
  return 0;
}

VYX_EXPORT int32_t PPG_SCANNETWORK_exitcancel(SDKDriverBaseC*, HWND) {
  if (!g_SavedSection) return 0;
  const std::string section = SectionName();
  const char* file = SDKGetSettingsFile();
  static const char kEmpty[2] = {0, 0};
  WritePrivateProfileSectionA(section.c_str(), kEmpty, file);
  WritePrivateProfileSectionA(section.c_str(), g_SavedSection.get(), file);
  g_SavedSection.reset();
  g_SavedLength = 0;
  return 0;
}

VYX_EXPORT int32_t PPG_SCANNETWORK_activate(SDKDriverBaseC*, HWND) { return 0; }
VYX_EXPORT int32_t PPG_SCANNETWORK_killactive(SDKDriverBaseC*, HWND) { return 0; }

// ---- the buttons ----------------------------------------------------------------------------

VYX_EXPORT int32_t SDKDeleteNetDevice(SDKDriverBaseC* driver, HWND button) {
  if (!driver) return 0;
  const std::string text = TagText(driver->m_pNetworkNetworkConfigTag);
  const std::string question =
      Question("Are you sure that you want to remove\r\n\r\n%s\r\n\r\nfrom the network scanner list?", text, driver);
  if (MessageBoxA(button, question.c_str(), SDKLocalisedText(kBoxTitle, driver), kAskStyle) != IDYES) return 0;
  return driver->NetworkDeleteConfig(0);
}

VYX_EXPORT int32_t SDKEditNetDevice(SDKDriverBaseC* driver, HWND button) {
  if (!driver) return 0;
  SDKTagBaseC* list = driver->m_pNetworkNetworkConfigTag;
  const std::string text = TagText(list);
  {
    SDKBypassScopeC bypass(driver);
    for (SDKTagBaseC* tag : {driver->m_pNetworkAddServerNameTag, driver->m_pNetworkAddUserNameTag,
                             driver->m_pNetworkAddShareNameTag, driver->m_pNetworkAddServerIPTag})
      if (tag) tag->SetAscii("");
    for (SDKTagBaseC* tag : {driver->m_pNetworkAddServerPortTag, driver->m_pNetworkAddServerTypeTag})
      if (tag) tag->SetLong(0, 0);
  }

  // The entry the text stands for: its value among the list's choices.
  int32_t entry = 0;
  if (list) {
    const std::unique_ptr<SDKChoiceBaseC> choices(list->GetChoice());
    if (choices && (choices->GetFlags() & SDK_CHOICE_LIST)) entry = choices->FindAscii(text.c_str(), nullptr);
  }
  const std::string section = SectionName();
  char connection[SDK_NETWORK_TEXT] = {}, user[SDK_NETWORK_TEXT] = {};
  if (entry > 0 && SDKReadNetworkConnection(entry, section.c_str(), connection, user) == 0) {
    SDKBypassScopeC bypass(driver);
    const size_t at = text.find("Network - ");
    if (at != std::string::npos) {
      const std::string address = text.substr(at + std::strlen("Network - "));
      uint32_t ip = 0, port = 0;
      char scanner[SDK_NETWORK_TEXT] = {}, host[SDK_NETWORK_TEXT] = {};
      SDKParseNetworkAddress(address.c_str(), &ip, &port, scanner, sizeof scanner, host, sizeof host, true);
      if (port != 0) {
        if (driver->m_pNetworkAddServerTypeTag) driver->m_pNetworkAddServerTypeTag->SetLong(0, 1);
        in_addr in{};
        in.s_addr = ip;
        if (driver->m_pNetworkAddServerIPTag) driver->m_pNetworkAddServerIPTag->SetAscii(inet_ntoa(in));
        if (driver->m_pNetworkAddServerPortTag)
          driver->m_pNetworkAddServerPortTag->SetLong(0, static_cast<int32_t>(port));
      } else {
        if (driver->m_pNetworkAddServerTypeTag) driver->m_pNetworkAddServerTypeTag->SetLong(0, 0);
        if (driver->m_pNetworkAddServerNameTag) driver->m_pNetworkAddServerNameTag->SetAscii(host);
      }
      if (driver->m_pNetworkAddShareNameTag) driver->m_pNetworkAddShareNameTag->SetAscii(scanner);
    }
    if (driver->m_pNetworkAddUserNameTag) driver->m_pNetworkAddUserNameTag->SetAscii(user);
  }

  // The dialog's OK added the edited connection as a new entry: the old one
  // is emptied, which the device list skips.
  const int32_t result = driver->DoModalDialog(button ? GetParent(button) : nullptr, "DLG_ADDNETWORKSCANNER", 36);
  if (result == 0 && entry > 0) SDKWriteNetworkConfig(entry, section.c_str(), "", "");
  if (list) delete list->GetChoice();
  return 0;
}

VYX_EXPORT int32_t SDKStopSharingNetDevice(SDKDriverBaseC* driver, HWND button) {
  if (!driver) return 0;
  const std::string text = TagText(driver->m_pNetworkSharedConfigTag);
  const std::string question =
      Question("Are you sure that you want to stop sharing\r\n\r\n%s\r\n\r\non the network?", text, driver);
  if (MessageBoxA(button, question.c_str(), SDKLocalisedText(kBoxTitle, driver), kAskStyle) != IDYES) return 0;
  const std::string copy = text.substr(0, kQuestionLimit);
  const size_t slash = copy.rfind('\\');
  if (slash != std::string::npos) {
    // "... (shared as \\<computer>\<share>)": the share name less the
    // closing parenthesis.
    std::string share = copy.substr(slash + 1);
    if (!share.empty()) share.pop_back();
    driver->NetworkStopSharingScanner(reinterpret_cast<intptr_t>(share.c_str()), 0);
    HWND page = button ? GetParent(button) : nullptr;
    CancelToClose(page ? GetParent(page) : nullptr);
  }
  driver->UpdateControls(1);
  return 0;
}

VYX_EXPORT int32_t SDKVerifyNetDevice(SDKDriverBaseC* driver, HWND) {
  if (!driver) return 0;
  std::string address;
  if (NetworkAddress(TagText(driver->m_pNetworkNetworkConfigTag), address)) {
    uint32_t ip = 0, port = 0;
    char scanner[SDK_NETWORK_TEXT] = {};
    SDKParseNetworkAddress(address.c_str(), &ip, &port, scanner, sizeof scanner, nullptr, 0, false);
    if (ip == INADDR_NONE || port == 0 || port > 0xFFFF || !scanner[0]) {
      Tell(driver, "The network connection information is not correct.  A connection cannot be established.");
    } else {
      try {
        ProbeConnection(ip, port);
        Tell(driver, "The configuration appears to be working properly.");
        return 0;
      } catch (int32_t code) {
        SDKDebugTrace("SDKVerifyNetDevice: connection failed, error %ld", static_cast<long>(code));
      }
    }
  }
  Tell(driver,
       "A network connection could not be established.  The network may be down, the server may not be running, or "
       "the connection information may be incorrect.");
  return 0;
}
