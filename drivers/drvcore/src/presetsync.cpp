// The preset synchronisation of the driver start: presets saved under an
// older driver version get the settings that "[Default].QRP" holds and they
// lack, through the tools library's preset manager.
#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "drvcore/driver.h"
#include "drvcore/utilkitlib.h"
#include "sdklib/debug.h"
#include "sdklib/presets.h"
#include "sdklib/settings.h"
#include "sdkxml/dictionary.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/folders.h"
#include "win32/path.h"

// Brings stored presets up to the default preset's settings when the driver starts. SyncPresets
// takes the folder that GetPresetFolder builds, gathers the preset names in it, opens the default
// preset as the reference and then opens, compares, syncs, saves and closes the presets one after
// another. A preset is left alone only when its version text is present and equal to the
// default's. A failure on one preset is traced through ReportPresetError and the loop goes on,
// while a missing manager or default preset ends the run. Handles are closed before their manager
// is destroyed.
void SDK_DRIVERC::ReportPresetError(const char* message, uint32_t code) {
  FormatWin32Error(code, [&](uint32_t error, const char* text) {
    SDKDebugPrint(SDKDBG_IO_CMD, "%s errorcode(0x%x): %s", message, error, text);
  });
}

// The common application-data folder (else the Windows folder's "vyxhome"),
// "QORB Drivers\Presets", the driver's folder name and the scanner model
// without its first " scanner", each of the last two one folder (their
// separators cannot lead elsewhere).
int32_t SDK_DRIVERC::GetPresetFolder(char* buffer, int32_t size) {
  // The result is 0 on this path and on success alike, so it tells a caller nothing; an unusable
  // buffer is left untouched.
  if (!buffer || size <= 0) return 0;
  char path[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathA(nullptr, path, CSIDL_COMMON_APPDATA, FALSE)) {
    GetWindowsDirectoryA(path, sizeof path);
    PathAppendA(path, "vyxhome");
  }
  PathAppendA(path, "QORB Drivers");
  PathAppendA(path, "Presets");
  if (GetFolderName()[0]) PathAppendA(path, SDKPathComponent(GetFolderName()).c_str());
  std::string model = m_ScannerModel.GetValue() ? m_ScannerModel.GetValue() : "";
  // The 8 characters erased are the space and "scanner": "AB 10 scanner" becomes the folder "AB
  // 10". The search is case-sensitive, and a model without the word is kept whole.
  const size_t scanner = model.find(" scanner");
  if (scanner != std::string::npos) model.erase(scanner, 8);
  if (!model.empty()) PathAppendA(path, SDKPathComponent(model.c_str()).c_str());
  // strncpy writes no NUL when the path fills the space, so the last byte is set separately; a
  // longer path is cut short.
  std::strncpy(buffer, path, static_cast<size_t>(size) - 1);
  buffer[size - 1] = 0;
  return 0;
}

void SDK_DRIVERC::SyncPresets() {
  SDKDebugScopeC scope("SDK_DRIVERC::SyncPresets");
  if (SDKGetSettingInt("Scanner", ModuleKey("SyncPresets"), 1) == 0) {
    SDKDebugTrace("disabled via SetScan.ini.");
    return;
  }
  if (!m_pUtilkit || !m_pUtilkit->IsLoaded()) {
    SDKDebugTrace("could not load utilkit.dll.");
    return;
  }
  char folder[MAX_PATH] = {};
  GetPresetFolder(folder, sizeof folder);
  // The file names are appended straight to this folder, so it has to end in a separator.
  cch::path_add_backslash(folder, sizeof folder);
  std::vector<std::string> presets;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((std::string(folder) + "*.qrp").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string lower = found.cFileName;
      // tolower is undefined for negative values, which a plain char above 127 can have, hence the
      // cast to unsigned char first.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // In a do-while loop, continue goes to the condition, so the next file is still fetched.
      if (lower == "[default].qrp") continue;
      SDKDebugTrace("found %s", found.cFileName);
      presets.emplace_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  if (presets.empty()) {
    SDKDebugTrace("no presets found.");
    return;
  }
  QorbPresetManagerInterface* manager = m_pUtilkit->CreatePresetManager();
  if (!manager) {
    SDKDebugTrace("couldn't create a PresetManager object");
    return;
  }
  const uint32_t reference = manager->Open(std::string(folder) + "[Default].QRP");
  if (!reference) {
    SDKDebugTrace("invalid handle for default preset.");
    m_pUtilkit->DestroyPresetManager(manager);
    return;
  }
  const std::string defaultVersion = manager->GetValue(reference, "DriverVersion");
  // SyncWithDefault is given only the preset, so the reference has to be set before the loop.
  manager->SetDefault(reference);
  for (const std::string& name : presets) {
    const std::string path = std::string(folder) + name;
    const uint32_t preset = manager->Open(path);
    if (!preset) {
      ReportPresetError("Could not read preset file.", GetLastError());
      continue;
    }
    const std::string version = manager->GetValue(preset, "DriverVersion");
    SDKDebugTrace("version check (default vs. preset): \"%s\" vs. \"%s\"", defaultVersion.c_str(), version.c_str());
    // Any difference counts, with no ordering of versions: "5.1" against "5.2" syncs in either
    // direction, and two empty texts sync as well.
    if (defaultVersion.empty() || version.empty() || defaultVersion != version) {
      SDKDebugTrace("syncing %s", path.c_str());
      if (manager->SyncWithDefault(preset)) {
        const DWORD attributes = GetFileAttributesA(path.c_str());
        // INVALID_FILE_ATTRIBUTES has all bits set, the read-only bit included, so without this
        // test a failed query would pass for a read-only file below.
        const bool known = attributes != INVALID_FILE_ATTRIBUTES;
        // A read-only file would refuse the save, so the mark is lifted first and put back
        // afterwards.
        if (known) SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        SDKDebugTrace("saving  %s, attr: 0x%x", path.c_str(), static_cast<unsigned>(attributes));
        if (!manager->Save(preset)) ReportPresetError("Could not save preset.", GetLastError());
        if (known && (attributes & FILE_ATTRIBUTE_READONLY)) SetFileAttributesA(path.c_str(), attributes);
      } else {
        ReportPresetError("could not sync with default preset.", GetLastError());
      }
    } else {
      SDKDebugTrace("versions match. update not required.");
    }
    manager->Close(preset);
  }
  manager->Close(reference);
  m_pUtilkit->DestroyPresetManager(manager);
}
