// The driver's logs: the feature categories, module keys of settings, state
// strings, the per-session log file and the trim of its folder, the log
// package of the scanner, and the three logging tags.
#include "drvcore/logs.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drvcore/driver.h"
#include "drvcore/readonce.h"
#include "drvcore/utilkitlib.h"
#include "sdklib/handleblock.h"
#include "sdklib/settings.h"
#include "sdkxml/configsettings.h"
#include "sdkxml/psapilib.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/handle.h"
#include "win32/path.h"
#include "win32/resource.h"
#include "win32/time.h"
#include "win32/ui/user.h"

namespace DrvcoreDebugCategory {
const SDKDebugCategoryC LIMITS{"LIMITS", 0xFFFFFFFF};
const SDKDebugCategoryC STATESTR{"STATESTR", 0xFFFFFFFF};
const SDKDebugCategoryC COPY_OP{"COPY_OP", 0xFFFFFFFF};
const SDKDebugCategoryC DEM{"DEM", 0xFFFFFFFF};
}  // namespace DrvcoreDebugCategory

namespace {

// The session log file as the last folder trim used it (module-wide).
std::string g_CurrentLogFile;

constexpr int32_t kCancel = -4526;

}  // namespace

const char* SDK_DRIVERC::ModuleKey(const char* key) {
  static char buffer[256];
  char module[64] = {};
  SDKGetModuleBaseName(module, sizeof module);
  std::snprintf(buffer, sizeof buffer, "%s.%s", module, key ? key : "");
  return buffer;
}

void SDK_DRIVERC::LogStateString(const char* text) {
  if (SDKGetSettingInt("SDKDebugFilters", "STATESTR", 0) == 0) return;
  SDKDebugCategoryScopeC scope(DrvcoreDebugCategory::STATESTR, "SDK_DRIVERC::LogStateString");
  const std::string all = text ? text : "";
  if (all.find(',') == std::string::npos) return;
  for (size_t start = 0;;) {
    const size_t comma = all.find(',', start);
    const std::string piece = all.substr(start, comma == std::string::npos ? comma : comma - start);
    if (piece.size() <= 1022)
      SDKDebugPrintCategory(DrvcoreDebugCategory::STATESTR, "%s", piece.c_str());
    else
      SDKDebugDumpCategory(DrvcoreDebugCategory::STATESTR, "", piece.data(), static_cast<int32_t>(piece.size()));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

// The name joins the folder with the separator of the folder's own style
// (a backslash only for a folder written with backslashes alone), the one
// the tools library's log manager uses, so that the trim recognises the log
// in use by its exact text.
const char* SDK_DRIVERC::GetSessionLogFileName() {
  if (!m_SessionLogFileName.empty()) return m_SessionLogFileName.c_str();
  SYSTEMTIME now;
  GetLocalTime(&now);
  char date[16] = {}, time[16] = {};
  GetDateFormatA(2048, 0, &now, "yyyyMMdd", date, sizeof date);
  GetTimeFormatA(2048, 0, &now, "HHmmss", time, sizeof time);
  // The logs live in the work folder; a driver that was never given one
  // (no hand-over named it) keeps them in "QORB Drivers", where every work
  // folder lies, never in whatever the current folder is.
  std::string work = GetWorkFolder();
  if (work.empty()) work = GetDriversFolder();
  char folder[260] = {};
  CombinePath(folder, sizeof folder, work.c_str(), "Logs");
  if (!CreateDirectoryA(folder, nullptr)) {
    FormatLastError([&](uint32_t code, const char* message) {
      SDKDebugTrace("GetLogFilename: CreateDirectory(%s, 0) failed: (%ld) %s", folder, static_cast<long>(code),
                    message);
    });
  }
  // The folder is made a plain one (neither read-only nor hidden), so that
  // the logs in it are written and seen; a failure is traced, and the name is
  // made all the same.
  if (!SetFileAttributesA(folder, FILE_ATTRIBUTE_NORMAL)) {
    FormatLastError([&](uint32_t code, const char* message) {
      SDKDebugTrace("SetFileAttributes failed: (%ld) %s", static_cast<long>(code), message);
    });
  }
  const std::string base = folder;
  const char separator =
      base.find('\\') != std::string::npos && base.find('/') == std::string::npos ? '\\' : '/';
  std::string name = base + separator + m_szSenderSection + "_" + date + "_" + time + ".log";
  if (name.size() > 259) name.resize(259);
  m_SessionLogFileName = name;
  return m_SessionLogFileName.c_str();
}

// One line per module of the process: its file and the file version of its
// version record ("none" without one).
void SDK_DRIVERC::LogProcessModules() {
  CPsapiLibrary psapi;
  if (!psapi.m_pEnumProcessModules || !psapi.m_pGetModuleFileNameExA) return;
  HANDLE process = GetCurrentProcess();
  uint32_t needed = 0;
  if (!psapi.m_pEnumProcessModules(process, nullptr, 0, &needed)) return;
  std::vector<HMODULE> modules(needed / sizeof(HMODULE));
  if (!psapi.m_pEnumProcessModules(process, modules.data(), needed, &needed)) return;
  if (needed / sizeof(HMODULE) < modules.size()) modules.resize(needed / sizeof(HMODULE));
  for (HMODULE module : modules) {
    char path[MAX_PATH * 4] = {};
    if (!psapi.m_pGetModuleFileNameExA(process, module, path, sizeof path)) continue;
    char version[64] = "none";
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    std::vector<char> record(size);
    void* fixed = nullptr;
    UINT length = 0;
    if (size && GetFileVersionInfoA(path, 0, size, record.data()) &&
        VerQueryValueA(record.data(), "\\", &fixed, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
      const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
      std::snprintf(version, sizeof version, "%u.%u.%u.%u", static_cast<unsigned>(info->dwFileVersionMS >> 16),
                    static_cast<unsigned>(info->dwFileVersionMS & 0xFFFF),
                    static_cast<unsigned>(info->dwFileVersionLS >> 16),
                    static_cast<unsigned>(info->dwFileVersionLS & 0xFFFF));
    }
    SDKDebugTrace("module: %s, version %s", path, version);
  }
}

void SDK_DRIVERC::TrimLogFolder() {
  int32_t limit = SDKGetSettingInt("Scanner", "SDKDebug.LogFolderSize", 10);
  if (limit > 0) limit = SDKGetSettingInt("Scanner", ModuleKey("LogFolderSize"), limit);
  if (limit <= 0) return;
  if (!m_pUtilkit || !m_pUtilkit->IsLoaded()) return;
  const bool logged = !m_SessionLogFileName.empty();
  g_CurrentLogFile = GetSessionLogFileName();
  char folder[260] = {};
  std::strncpy(folder, g_CurrentLogFile.c_str(), sizeof folder - 1);
  PathRemoveFileSpecA(folder);
  // A session that never logged made the folder only now: an empty one (no
  // log of an earlier session either) goes again, so that a driver that
  // never logged leaves no folder behind.
  if (!logged && RemoveDirectoryA(folder)) {
    m_SessionLogFileName.clear();
    return;
  }
  QorbLogManagerInterface* manager = m_pUtilkit->CreateLogManager();
  if (!manager) return;
  try {
    manager->SetFolder(folder);
    manager->SetFilter([](const std::string& report) { SDKDebugTrace("%s", report.c_str()); });
    manager->removeByThreshold(static_cast<uint32_t>(limit), 0);
    const std::string current = g_CurrentLogFile;
    manager->deleteFiles([current](const std::string& file) { return file != current; });
  } catch (const std::exception&) {
  }
  m_pUtilkit->DestroyLogManager(manager);
}

int32_t SDK_DRIVERC::SaveLogPackage(HWND parent) {
  if (DoModalDialog(parent, "SAVE_YVLOG", 4) != 0) return kCancel;
  HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  int32_t answer = 0;
  try {
    SendExport("yvlog", m_LogFileNameStr.GetValue(), m_LogDescription.GetValue(), m_LogSaveImages.GetValue() != 0);
  } catch (int32_t error) {
    answer = error;
  }
  SetCursor(previous);
  return answer;
}

// --- The logging tags ------------------------------------------------------------

// Decision: the switch directs the trace into the session log, or stops
// it, unless the trace runs into the file the settings file named (the user
// switched the trace on there): that file then gets every line to the end
// of the session, whatever the switch (the start's defaults set it too).
void SDK_DRIVERC::TurnOnLoggingC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  SDK_DRIVERC& driver = *m_pOwner;
  driver.m_bTraceLogging = value == 1 ? 1 : 0;
  if (!SDKDebugWritesSettingsFile()) {
    SDKDebugSetFile(value != 0 ? driver.GetSessionLogFileName() : nullptr);
    // A session log begins with what the process runs.
    if (value != 0) driver.LogProcessModules();
  }
  ConfigSettings& settings = driver.GetConfigSettings();
  if (value == settings.logging) return;
  driver.ConfigSettingsXml(kCfgLogging);
  settings.logging = value == 1;
  settings.logimagefromscanner = driver.m_LogImageFromScanner.GetValue() == 1;
  settings.logimagetoapp = driver.m_LogImageToApp.GetValue() == 1;
}

// Off and on. The default is whether trace logging was on when the first set
// was built after the module was loaded (so a driver started with "SDKDebug"
// keeps its trace through the start's defaults); every later build, by any
// driver object, keeps that default while the module stays loaded.
SDKChoiceBaseC* SDK_DRIVERC::TurnOnLoggingC::GetChoice() {
  static DrvcoreReadOnceC<int32_t> firstDefault;
  static const int32_t values[] = {0, 1};
  return SDKNewLongList(2, values, firstDefault.Get([this] { return m_pOwner->m_bTraceLogging != 0 ? 1 : 0; }),
                        Restrictions());
}

const char* SDK_DRIVERC::TurnOnLoggingC::GetValueText(int32_t element, uint32_t mask) {
  (void)mask;
  static thread_local char text[64];
  SDKLocalise(GetLong(element) == 1 ? "On" : "Off", text, sizeof text);
  return text;
}

void SDK_DRIVERC::LogImageFromScannerC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  ConfigSettings& settings = m_pOwner->GetConfigSettings();
  if (value == settings.logimagefromscanner) return;
  settings.logimagefromscanner = value == 1;
  m_pOwner->ConfigSettingsXml(kCfgLogimagefromscanner);
}

void SDK_DRIVERC::LogImageToAppC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  ConfigSettings& settings = m_pOwner->GetConfigSettings();
  if (value == settings.logimagetoapp) return;
  settings.logimagetoapp = value == 1;
  m_pOwner->ConfigSettingsXml(kCfgLogimagetoapp);
}
