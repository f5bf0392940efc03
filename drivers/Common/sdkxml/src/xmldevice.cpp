// The XML device's life: construction, opening and closing the scanner
// library's interface, the model query, the known models, the device list,
// the work folder and the settings file.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "handlevalue.h"
#include "sdklib/debug.h"
#include "sdklib/settings.h"
#include "sdkxml/cch.h"
#include "sdkxml/devicecommands.h"
#include "sdkxml/wmqhandlers.h"
#include "sdkxml/xmldevice.h"
#include "win32/com.h"
#include "win32/folders.h"
#include "win32/handle.h"
#include "win32/module.h"
#include "win32/path.h"
#include "win32/resource.h"
#include "win32/time.h"
#include "win32/utf.h"

namespace {

constexpr int32_t kNoScanner = -4405;
constexpr int32_t kLibraryFailed = -4437;
constexpr int32_t kLockRefused = -4630;
constexpr uint32_t kOff = 399, kOn = 400, kAuto = 252, kNone = 391;

// The known models of the process and whether the module's list was asked
// for (under the lock, so two threads never seed at once).
struct KnownModels {
  // Guards both fields below; the list belongs to the process, not to one device.
  std::mutex lock;
  std::vector<std::string> list;
  bool seeded = false;
};
KnownModels& Known() {
  static KnownModels known;
  return known;
}

// The caller holds the lock. Only an empty list is filled, nothing is merged. "A1, B2,,C3," gives
// A1, B2 and C3, as further commas and blanks after a comma are skipped.
void AddModelsLocked(std::vector<std::string>& list, const char* text) {
  if (!list.empty() || !text) return;
  const char* piece = text;
  for (const char* at = text;; ++at) {
    if (*at == ',' || *at == 0) {
      list.emplace_back(piece, static_cast<size_t>(at - piece));
      if (*at == 0) break;
      while (at[1] == ',' || at[1] == ' ') ++at;
      piece = at + 1;
      if (*piece == 0) break;  // a trailing comma adds nothing
    }
  }
}

std::string Lower(std::string text) {
  // tolower is undefined for negative values, which a plain char above 127 may be; hence the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A wide internal name as ANSI text, character by character (at most 255).
std::string Narrow(const char16_t* wide) {
  std::string text = win32::toUtf8(win32::wideView(wide));
  if (text.size() > 255) text.resize(255);
  return text;
}

}  // namespace

SDKXmlDeviceC::SDKXmlDeviceC() {
  // Paired with CoUninitialize in the destructor. COM counts these calls per thread, so the device
  // should be destroyed on the thread that built it.
  CoInitialize(nullptr);
  std::memset(&m_StatusBlock, 0, sizeof m_StatusBlock);
  std::memset(&m_Settings, 0, sizeof m_Settings);
  // Makes LoadModelLibrary try driverext.dll first, even before any settings were read.
  m_Settings.usedem = 1;
  std::memset(m_FolderName, 0, sizeof m_FolderName);
  // The keyword dictionary of the Windows folder; its versions are logged,
  // not compared.
  char path[260] = {};
  // A missing dictionary is no error yet: Open refuses a local scanner later, while the simulated
  // and network routes do not check for it.
  if (DictionaryLibraryPath(path, sizeof path) > 0 && CDictionaryInit::Load(path)) {
    SDKDebugTrace("Dictionary::header  v%s", "1.0.12509.29002");
    SDKDebugTrace("Dictionary::library v%s", CDictionary::GetVersion());
  } else {
    SDKDebugTrace("Dictionary not found");
  }
}

SDKXmlDeviceC::~SDKXmlDeviceC() {
  m_pRemoteReply.reset();
  // The thread ends before the image event is closed below, so that it cannot meet a closed
  // handle.
  StopEventThread();
  SDKDebugTrace("m_hImageEvent (0x%x", HandleValue(m_hImageEvent));
  if (m_hImageEvent) {
    SDKDebugTrace("Closing m_hImageEvent (0x%x) in SDKxmlDeviceC::dtor", HandleValue(m_hImageEvent));
    CloseHandle(m_hImageEvent);
    m_hImageEvent = nullptr;
  }
  CoUninitialize();
}

bool SDKXmlDeviceC::IsSupportedDevice(const char* device) {
  (void)device;
  // The answer depends on the link alone, not on the device named.
  return m_Link.IsOpen();
}

// Takes one of three routes: "None" simulates, a network name goes to the network base class, and
// the rest is looked for among this computer's scanners. Failures leave as thrown int32_t codes,
// and m_bConnected is set only at the end of a route that succeeded.
void SDKXmlDeviceC::Open(const char* name) {
  SDKDebugScopeC scope(SDKDBG_IO_CMD, "SDKXmlDeviceC::Open");
  if (!name) name = "";
  SDKDebugPrint(SDKDBG_IO_CMD, "SDKXmlDeviceC::Open(%s)", name);
  if (strcasecmp(name, "None") == 0) {
    SetSimulate(true);
    m_bConnected = true;
    return;
  }

  CmdDebug debug;
  CmdInterfaceOpen open;
  cch::strcpy(reinterpret_cast<char*>(open.Place_callername()), 16, "qorb");
  debug.Set_e_logging(kOff);

  // Read first, because the debug block sent with the interface open is filled from these
  // settings.
  ReadConfigSettings();
  SetUseSetMany(m_Settings.setmanyblock != 0);
  SetLogFullReplies(m_Settings.fullreport != 0);
  debug.Set_logginglevel(1);
  debug.Set_e_logging(m_Settings.logging ? kOn : kOff);
  debug.Set_e_imagesfromscanner(m_Settings.logimagefromscanner ? kOn : kOff);
  debug.Set_e_imagestoapp(m_Settings.logimagetoapp ? kOn : kOff);
  open.Set_c_debug(&debug);

  if (IsNetworkName(name)) {
    SDKNetworkDevC::Open(name);
    m_bConnected = true;
    return;
  }

  // A scanner of this computer.
  m_bNetworkClient = false;
  SDKDebugPrint(SDKDBG_IO_CMD, "SDKXmlDeviceC::Open got [%s]", name);
  SetSimulate(false);
  SetUseAspi(false);
  ScsiIoTypeSTI& sti = MakeStiIo();

  bool chosen = false;
  std::string model;
  const size_t nameLength = std::strlen(name);
  for (const auto& device : sti.m_DeviceNames) {
    if (!IsSupportedDevice(device->name)) continue;
    const std::string internal = Narrow(device->internalName);
    // Compares the last four characters of the internal name with all of the given name from its
    // seventh on. "Device0001" so matches an internal name ending in "0001"; a name with more or
    // fewer than ten characters matches none.
    if (internal.size() >= 4 && nameLength > 6 &&
        strcasecmp(internal.c_str() + internal.size() - 4, name + 6) == 0) {
      sti.SelectDevice(device->internalName);
      model = device->name;
      chosen = true;
      break;
    }
  }
  // For "Network" the model comes from the scanner library itself, unless an earlier query has
  // stored it. With IterateNetwork set to 0 the library is not asked; the model then stays empty,
  // and SelectModel fails below.
  if (!chosen && std::strcmp(name, "Network") == 0) {
    if (m_ModelName.empty()) QueryModelName(SDKGetSettingInt("drvcore", "IterateNetwork", 1) != 0);
    model = m_ModelName;
    chosen = true;
  }
  if (!chosen) throw kNoScanner;

  try {
    // SelectModel refuses while a library is loaded, so an earlier open has to be ended first.
    Close();
    // The open mark tells this open's outcome, not an earlier one's.
    sti.m_bOpen = false;
    if (!CDictionary::IsLoaded()) {
      SDKDebugPrint(SDKDBG_IO_CMD, "missing KEYDICT.DLL xml dictionary");
      throw kNoScanner;
    }
    if (SelectModel(model.c_str())) {
      // Drops the event name of an earlier open; the handler below sets the one this reply
      // announces.
      SetEventName("");
      Send(open, EXEC_CMD_INTERFACEOPEN);
      const char* reply = GetReply();
      // This reply is logged in full whatever the setting says, and the former mode is put back
      // after it.
      const bool full = SetLogFullReplies(true);
      LogReply(reply);
      SetLogFullReplies(full);
      sti.m_bOpen = true;
      if (!IsRemote()) {
        CWmqInterfaceOpenReportHandler handler(this);
        handler.ParseString(reply ? reply : "");
      }
    }
    // Reached with the mark still false when no known model contains the name or its library did
    // not load.
    if (!sti.m_bOpen) throw kLibraryFailed;
  } catch (int32_t error) {
    // A refused lock is reported as a library failure; other codes pass through unchanged.
    if (error == kLockRefused) throw kLibraryFailed;
    throw;
  }
  m_bConnected = true;
}

// May be called at any time: without a loaded library it sends nothing. Open, too, calls it before
// each local open.
void SDKXmlDeviceC::Close() {
  if (IsRemote()) {
    try {
      SDKNetworkDevC::Close();
    } catch (...) {
      // The connection ends all the same.
    }
  }
  m_bConnected = false;
  // The event thread stops while the library is still loaded, before the interface close and the
  // unload.
  StopEventThread();
  if (!m_bLibraryLoaded) return;
  try {
    Send(CmdInterfaceClose(), EXEC_CMD_INTERFACECLOSE);
  } catch (int32_t) {
    // A refused interface close still ends with the library unloaded, so
    // that the next open starts from a closed device.
  }
  m_Link.Close();
  m_bLibraryLoaded = false;
}

// Runs a whole short session to learn the name: interface open, session begin, whose reply holds
// the model, session end, interface close. The library is unloaded afterwards on success and
// failure alike, even if it was loaded before the call. Later calls return the stored name.
std::string SDKXmlDeviceC::QueryModelName(bool load) {
  if (!m_ModelName.empty()) return m_ModelName;
  if (!load) return "";
  if (!m_bLibraryLoaded && !LoadModelLibrary()) return "";

  CmdDebug debug;
  debug.Set_e_logging(kOff);
  CmdInterfaceOpen open;
  cch::strcpy(reinterpret_cast<char*>(open.Place_callername()), 16, "qorb");
  open.Set_c_debug(&debug);
  CmdSessionBegin begin;
  begin.Set_b_monitorbuttonevents(0);
  begin.Set_e_language(kAuto);
  begin.Set_e_ui(kNone);
  begin.Set_b_compressionallowed(1);
  CmdSessionEnd end;
  CmdInterfaceClose close;
  CWmqGetModelHandler handler(this);

  try {
    Send(open, EXEC_CMD_INTERFACEOPEN);
    SDKDebugPrint(SDKDBG_FILT_THRD, "PROFILE: %s start", "SessionBegin");
    const DWORD started = GetTickCount();
    Send(begin, EXEC_CMD_SESSIONBEGIN);
    const char* reply = GetReply();
    // Unsigned subtraction stays right when the tick count wraps. An elapsed time of 2345 is
    // logged as 2.345 seconds.
    const DWORD elapsed = GetTickCount() - started;
    SDKDebugPrint(SDKDBG_FILT_THRD, "PROFILE: %s finished in [%d.%03d] seconds", "SessionBegin",
                  static_cast<int>(elapsed / 1000), static_cast<int>(elapsed % 1000));
    LogRequest(reply ? reply : "");
    handler.ParseString(reply ? reply : "");
    // Stored before the session ends, so a failure of the commands that follow does not lose the
    // name.
    m_ModelName = handler.GetModel();
    // The prefix is added only where it is missing; the test ignores case, so a name that already
    // has it in other letters stays as it is.
    if (!m_ModelName.empty() && Lower(m_ModelName).rfind("varnu", 0) != 0) m_ModelName = "VARNU " + m_ModelName;
    Send(end, EXEC_CMD_SESSIONEND);
    Send(close, EXEC_CMD_INTERFACECLOSE);
    m_Link.Close();
    m_bLibraryLoaded = false;
  } catch (int32_t) {
    // The interface may have been opened before the failure, so a close is tried; if that fails
    // too, the library is still unloaded.
    try {
      Send(close, EXEC_CMD_INTERFACECLOSE);
    } catch (int32_t) {
    }
    m_Link.Close();
    m_bLibraryLoaded = false;
  }
  return m_ModelName;
}

// Returns false for an unknown model and also when a library is already loaded; in the second case
// the device name has been changed all the same.
bool SDKXmlDeviceC::SelectModel(const char* name) {
  const std::string model = FindModelLibrary(name);
  if (model.empty()) return false;
  SetDeviceName(model.c_str());
  if (m_bLibraryLoaded) return false;
  return LoadModelLibrary();
}

// An empty name is part of no model.
std::string SDKXmlDeviceC::FindModelLibrary(const char* name) {
  if (!name || !*name) return "";
  // The given name must be part of the model's name, with the same case, and the first hit in list
  // order wins: "A30" finds "A300", but "A300 X" does not.
  for (const std::string& model : GetKnownModels())
    if (model.find(name) != std::string::npos) return model;
  return "";
}

// Returns a copy, so that callers can walk through it without holding the lock.
std::vector<std::string> SDKXmlDeviceC::GetKnownModels() {
  KnownModels& known = Known();
  std::lock_guard<std::mutex> held(known.lock);
  if (!known.seeded) {
    // Set before the attempt: a module without the string is not asked again until
    // ForgetKnownModels.
    known.seeded = true;
    // Models added earlier take the place of the module's own list, they do not extend it.
    if (known.list.empty()) {
      char text[1024] = {};
      // An address inside this code finds the module that contains it, which need not be the
      // program's main one.
      HMODULE module = win32::moduleFromAddress(reinterpret_cast<const void*>(&Known));
      if (LoadStringA(module, 197, text, sizeof text) > 0) AddModelsLocked(known.list, text);
    }
  }
  return known.list;
}

// Has an effect only while the list is empty; AddKnownModel extends a filled one.
void SDKXmlDeviceC::AddKnownModels(const char* text) {
  KnownModels& known = Known();
  std::lock_guard<std::mutex> held(known.lock);
  AddModelsLocked(known.list, text);
}

// Returns 1 for a name already in the list, compared exactly, and 0 when it was added.
int32_t SDKXmlDeviceC::AddKnownModel(const char* name) {
  KnownModels& known = Known();
  std::lock_guard<std::mutex> held(known.lock);
  const std::string text = name ? name : "";
  if (std::find(known.list.begin(), known.list.end(), text) != known.list.end()) return 1;
  known.list.push_back(text);
  return 0;
}

void SDKXmlDeviceC::ForgetKnownModels() {
  KnownModels& known = Known();
  std::lock_guard<std::mutex> held(known.lock);
  known.list.clear();
  // Lets the next GetKnownModels read the module's own list again.
  known.seeded = false;
}

bool SDKXmlDeviceC::LoadModelLibrary() {
  bool loaded = false;
  if (m_Settings.usedem) loaded = m_Link.Load(m_ConnectionString.c_str(), "driverext.dll", "DriverEntry");
  // The plain library is the fallback, tried when the extended one is switched off or could not be
  // loaded.
  if (!loaded) loaded = m_Link.Load(m_ConnectionString.c_str(), "driver.dll", "DriverEntry");
  m_bLibraryLoaded = loaded;
  return loaded;
}

// Fills m_DeviceMap first, even when the buffer is missing or too small. The text is each name
// with its NUL and two more at the end: "A" and "BC" take 7 bytes. Returns 0 only if the list fits
// and is not empty.
int32_t SDKXmlDeviceC::GetDeviceList(char* buffer, uint32_t size) {
  m_DeviceMap.clear();
  const std::vector<std::string> models = GetKnownModels();
  if (GetSimulate()) {
    for (size_t i = 0; i < models.size(); ++i) m_DeviceMap[std::to_string(i + 1)] = models[i];
  } else {
    ScsiIoTypeSTI sti(m_nPackingType);
    sti.GetDeviceList();
    for (const auto& device : sti.m_DeviceNames) {
      const bool known = std::any_of(models.begin(), models.end(), [&](const std::string& model) {
        // The device name has to begin with a known model, in any case: "a300 USB" passes for
        // "A300".
        return strncasecmp(device->name, model.c_str(), model.size()) == 0;
      });
      if (!known) continue;
      const std::u16string internal = device->internalName;
      // The key is the last part of the internal name: one ending in "\0002" gives "0002". A name
      // without a backslash is left out.
      const size_t slash = internal.rfind(u'\\');
      if (slash == std::u16string::npos) continue;
      std::string key;
      for (char16_t c : internal.substr(slash + 1)) key += static_cast<char>(c);
      m_DeviceMap[key] = device->name;
    }
  }
  std::string list;
  for (const auto& [key, name] : m_DeviceMap) list.append(name).push_back('\0');
  list.append(2, '\0');
  if (!buffer || size == 0) return -1;
  if (list.size() > size) {
    // Too long for the caller: the empty list, as far as it fits.
    buffer[0] = 0;
    if (size > 1) buffer[1] = 0;
    return -1;
  }
  std::memcpy(buffer, list.data(), list.size());
  // Without devices the text starts with a NUL, which is reported as a failure.
  return buffer[0] ? 0 : -1;
}

void SDKXmlDeviceC::SetFolderName(const char* name) {
  std::memset(m_FolderName, 0, sizeof m_FolderName);
  // Longer names are cut; the last byte stays 0 from the memset, which strncpy alone would not
  // ensure.
  if (name) std::strncpy(m_FolderName, name, sizeof m_FolderName - 1);
}

std::string SDKXmlDeviceC::GetDriversFolder() {
  char path[MAX_PATH + 64] = {};
  if (!SHGetSpecialFolderPathA(nullptr, path, CSIDL_COMMON_APPDATA, FALSE)) {
    // A failed lookup may have left something in the path, so it is emptied before the temporary
    // folder is used instead.
    path[0] = 0;
    GetTempPathA(259, path);
  }
  PathAppendA(path, "QORB Drivers");
  if (!PathIsDirectoryA(path)) CreateDirectoryA(path, nullptr);
  return path;
}

std::string SDKXmlDeviceC::GetWorkFolder() {
  // The path is worked out once and then kept, so the folder name has to be set before the first
  // call that finds one. Without a name the result is empty.
  if (!m_FolderName[0] || !m_WorkFolder.empty()) return m_WorkFolder;
  char path[MAX_PATH + 64] = {};
  cch::strcpy(path, sizeof path, GetDriversFolder().c_str());
  PathAppendA(path, m_FolderName);
  // CreateDirectory makes only the last level; the level above comes from GetDriversFolder.
  if (!PathIsDirectoryA(path)) CreateDirectoryA(path, nullptr);
  m_WorkFolder = path;
  return m_WorkFolder;
}

// Without a work folder there is no settings file (never one of the
// current folder).
std::string SDKXmlDeviceC::ConfigSettingsPath() {
  const std::string folder = GetWorkFolder();
  if (folder.empty()) return "";
  char path[MAX_PATH] = {};
  cch::strcpy(path, sizeof path, folder.c_str());
  PathAppendA(path, "configsettings.xml");
  return path;
}

void SDKXmlDeviceC::ReadConfigSettings() {
  // Comes before the path is known, so the settings are reset even when there is no file to read.
  ResetConfigSettingsForRead(m_Settings);
  const std::string path = ConfigSettingsPath();
  if (!path.empty()) ConfigSettingsReader().Read(m_Settings, path.c_str());
}

void SDKXmlDeviceC::WriteConfigSettings() {
  const std::string path = ConfigSettingsPath();
  // Without a work folder nothing is written, and the caller is not told.
  if (!path.empty()) ConfigSettingsWriter().Write(m_Settings, path.c_str());
}
