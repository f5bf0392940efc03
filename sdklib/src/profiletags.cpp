// The preset tags and dialogs: the selection of a preset with its list and
// its check of the settings against the preset, the new-preset dialog, the
// delete and import buttons, and saving the settings under the displayed
// name when a settings dialog ends with OK.
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "sdklib/debug.h"
#include "sdklib/dialogs.h"
#include "sdklib/handleblock.h"
#include "sdklib/presets.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"
#include "sdklib/tag.h"
#include "win32/file.h"
#include "win32/handle.h"
#include "win32/path.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/dialog.h"
#include "kitshared.h"

namespace {

using sdkkit::kTextSize;
using sdkkit::kDefaultName;
using sdkkit::kErrImport;

constexpr const char* kDeleted = " [Deleted]";
constexpr const char* kPresetsCaption = "QORB Driver Presets";

// Process-wide, shared by every driver object (the dialogs of a process run
// on one thread): the displayed selection's buffer, and the flags that keep
// the list building, the re-creation of "[Default]" and a selection from
// nesting into themselves.
char displayed[kTextSize];
bool buildingList = false;
bool creatingDefault = false;
bool selecting = false;

std::string DefaultName() { return SDKLocalisedText(kDefaultName); }

// Raises a process-wide flag for a scope.
class FlagScopeC {
 public:
  explicit FlagScopeC(bool& flag) : m_Flag(flag) { m_Flag = true; }
  ~FlagScopeC() { m_Flag = false; }
  FlagScopeC(const FlagScopeC&) = delete;
  FlagScopeC& operator=(const FlagScopeC&) = delete;

 private:
  bool& m_Flag;
};

// Replaces every occurrence of what in text by with.
void ReplaceAll(std::string& text, const char* what, const std::string& with) {
  const size_t length = std::strlen(what);
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, length, with);
}

// A preset name as the user sees it: "[Default]" and " [Deleted]" in their
// localised forms.
const char* ShownText(const char* text) {
  std::string shown = text ? text : "";
  if (shown == kDefaultName) return SDKLocalisedText(kDefaultName);
  ReplaceAll(shown, kDeleted, SDKLocalisedText(kDeleted));
  ReplaceAll(shown, kDefaultName, DefaultName());
  char* buffer = SDKNextTextBuffer();
  SDKCopyString(buffer, shown.c_str(), kTextSize);
  return buffer;
}

int AskPresets(HWND owner, const char* question, UINT type) {
  char text[kTextSize];
  char caption[kTextSize];
  SDKLocalise(question, text, sizeof text);
  SDKLocalise(kPresetsCaption, caption, sizeof caption);
  return MessageBoxA(owner, text, caption, type);
}

}  // namespace

// --- The selection ----------------------------------------------------------------

const char* SDKTagProfileNameSelectC::GetDisabledValue() { return SDKLocalisedText(kDefaultName); }

const char* SDKTagProfileNameSelectC::GetAscii() {
  const char* stored = SDKTagAsciiC::GetAscii();
  if (!m_pDriver || Bypass()) return stored;
  if (m_bModified) {
    m_pDriver->MakeUniqueProfileName(stored, displayed, sizeof displayed);
    return displayed;
  }
  if (creatingDefault) return stored;
  if (!m_pDriver->ProfileExists(stored) && strcasecmp(stored, DefaultName().c_str()) == 0) {
    // "[Default]" is made again from the defaults when its file is gone.
    {
      FlagScopeC creating(creatingDefault);
      m_pDriver->SaveDefaultProfile(true);
    }
    stored = SDKTagAsciiC::GetAscii();
  }
  if (!m_pDriver->ProfileExists(stored) && !std::strstr(stored, kDeleted)) {
    std::snprintf(displayed, sizeof displayed, "%s%s", stored, kDeleted);
    return displayed;
  }
  return stored;
}

void SDKTagProfileNameSelectC::SetAscii(const char* text) { Select(text); }

int32_t SDKTagProfileNameSelectC::Select(const char* text) {
  if (!text) text = "";
  if (!m_pDriver) {
    SDKTagAsciiC::SetAscii(text);
    return 0;
  }
  const std::string defaultName = DefaultName();
  // A name without a preset is refused, "[Default]" (made when missing) is not.
  if (!m_pDriver->ProfileExists(text) && std::strcmp(text, defaultName.c_str()) != 0)
    return std::strcmp(text, defaultName.c_str()) < 0 ? -1 : 1;
  m_bModified = 0;
  if (m_pDriver->m_pProfileNameSelectUpdateTag) m_pDriver->m_pProfileNameSelectUpdateTag->SetLong(0, 1);
  char clean[kTextSize];
  m_pDriver->CleanPresetName(text, clean, sizeof clean);
  // A selection made while the values are written wholesale (the bypass,
  // the defaults set by a selection or by the re-creation of "[Default]")
  // only stores the name.
  if (Bypass() || selecting || creatingDefault) {
    m_DisplayName.clear();
    SDKTagAsciiC::SetAscii(clean);
    return 0;
  }
  {
    FlagScopeC running(selecting);
    // Loading may fail (a preset of another driver, a broken file): the
    // name is stored all the same.
    try {
      if (strcasecmp(clean, defaultName.c_str()) == 0) {
        SDKDebugTrace("Setting ProfileNameSelect, setting <default> settings");
        m_pDriver->SaveDefaultProfile(false);
      }
      SDKDebugTrace("Setting ProfileNameSelect, restoring settings");
      SDKTagAsciiC::SetAscii(clean);
      m_pDriver->LoadSelectedProfile(0);
    } catch (...) {
    }
  }
  if (m_pDriver->m_pProfileSetupNameTag) m_pDriver->m_pProfileSetupNameTag->SetAscii(clean);
  m_DisplayName.clear();
  SDKTagAsciiC::SetAscii(clean);
  return 0;
}

SDKChoiceBaseC* SDKTagProfileNameSelectC::GetChoice() {
  // The displayed selection read while the list is built takes any text.
  if (buildingList || !m_pDriver) return new SDKChoiceAnyAsciiC(this, SDKTagAsciiC::GetAscii(), 1);
  SDKProfileListC& list = SDKGetProfileList();
  SDKTagBaseC* update = m_pDriver->m_pProfileNameSelectUpdateTag;
  int32_t count = 0;
  if (update && update->GetLong(0) == 0 && list.keptCount > 0) {
    count = list.keptCount;
  } else {
    m_pDriver->BuildProfileList(list.entries, &count, SDKProfileListC::kEntries - 1);
    if (update) update->SetLong(0, 0);
    std::string shown;
    {
      FlagScopeC building(buildingList);
      shown = GetAscii();
    }
    // A selection without a preset (deleted, or the new name of changed
    // settings) is offered as one more entry.
    if (!m_pDriver->ProfileExists(shown.c_str()) && shown != DefaultName() && count < SDKProfileListC::kEntries) {
      list.entries[count++] = SDKAsciiChoiceItemC(shown.c_str());
      list.keptCount = count;
    } else {
      list.keptCount = 0;
    }
  }
  return new SDKChoiceListAsciiC(count, list.entries, SDKAsciiChoiceItemC(DefaultName().c_str()), Restrictions());
}

const char* SDKTagProfileNameSelectC::GetChoiceText(int32_t position, uint32_t) {
  ChoiceSetOwner choices(GetChoice());
  return ShownText(choices->GetAscii(position));
}

const char* SDKTagProfileNameSelectC::GetValueText(int32_t, uint32_t) { return ShownText(GetAscii()); }

const char* SDKTagProfileNameSelectC::GetDisplayName() {
  if (!m_DisplayName.empty()) return m_DisplayName.c_str();
  return GetAscii();
}

void SDKTagProfileNameSelectC::CheckModified() {
  if (m_bModified || !m_pDriver || !m_pDriver->m_bStarted) return;
  const std::string stored = SDKTagAsciiC::GetAscii();
  if (!m_pDriver->ProfileExists(stored.c_str())) return;
  char folder[kTextSize] = {};
  char temporary[kTextSize] = {};
  const DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length >= sizeof folder || !GetTempFileNameA(folder, "VYX", 0, temporary)) return;
  // The current settings written as a preset would be.
  try {
    m_pDriver->TagSaveFile(SDK_PRESET_SECTION, temporary);
    SDKTagBaseC* description = m_pDriver->m_pProfileNewDescriptionTag;
    const std::string text = description ? description->GetAscii() : "";
    m_pDriver->WriteProfileDescription(text.c_str(), temporary);
  } catch (...) {
  }
  char preset[kTextSize];
  m_pDriver->GetPresetFile(stored.c_str(), preset, sizeof preset);
  if (m_pDriver->CompareProfileINIFiles(temporary, preset)) m_bModified = 1;
  DeleteFileA(temporary);
}

// --- The other preset tags ----------------------------------------------------------

SDKChoiceBaseC* SDKTagProfileReadOnlyNameC::GetChoice() {
  auto* selection = m_pDriver ? dynamic_cast<SDKTagProfileNameSelectC*>(m_pDriver->m_pProfileNameSelectTag) : nullptr;
  m_Entry = selection ? selection->GetDisplayName() : "";
  return new SDKChoiceOneAsciiC(m_Entry.c_str());
}

const char* SDKTagProfileReadOnlyNameC::GetValueText(int32_t, uint32_t) { return ShownText(GetAscii()); }

void SDKTagProfileDialogUpdateC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  if (element == 0 && m_pDriver && m_pDriver->m_pProfileNameSelectUpdateTag)
    m_pDriver->m_pProfileNameSelectUpdateTag->SetLong(0, value);
}

bool SDKTagProfileUnprotectedEnablerC::IsApplicable() {
  if (!m_pDriver) return false;
  if (Bypass()) return true;
  SDKTagBaseC* selection = m_pDriver->m_pProfileNameSelectTag;
  if (!selection) return false;
  const std::string name = selection->GetAscii();
  if (name == DefaultName() || !m_pDriver->ProfileExists(name.c_str())) return false;
  // The file named by the selection as it stands must open for writing.
  char folder[kTextSize] = {};
  m_pDriver->GetPresetFolder(folder, sizeof folder);
  const std::string path = std::string(folder) + '\\' + name + ".QRP";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// --- Saving under the displayed name --------------------------------------------------

int32_t SDKDriverBaseC::ProfileSaveAs(uint32_t mask) {
  if (!m_pProfileNewNameTag || !m_pProfileNameSelectTag) return 0;
  const std::string name = m_pProfileNameSelectTag->GetAscii();
  m_pProfileNewNameTag->SetAscii(name.c_str());
  const int32_t result = ProfileSave(mask);
  if (auto* selection = dynamic_cast<SDKTagProfileNameSelectC*>(m_pProfileNameSelectTag)) selection->SetModified(0);
  m_pProfileNameSelectTag->SetAscii(name.c_str());
  m_pProfileNameSelectTag->GetAscii();
  return result;
}

// --- The new-preset dialog and the buttons ----------------------------------------------

int32_t SDKDriverBaseC::ProfileNewDialog(HWND parent) {
  if (!m_pProfileNewNameTag || !m_pProfileNewDescriptionTag || !m_pProfileNameSelectTag) throw VYX_ERR_BADTAG;
  const std::string selection = m_pProfileNameSelectTag->GetAscii();
  m_pProfileNewNameTag->SetAscii(selection == DefaultName() ? "" : selection.c_str());
  struct PutBack {
    SDKDriverBaseC* driver;
    int32_t flags;
    ~PutBack() { driver->m_lDialogFlags = flags; }
  } putBack{this, m_lDialogFlags};
  const int32_t result = DoModalDialog(parent, "PROFILE_NEW", SDK_DLG_RETURN_CANCEL);
  if (result == 0) {
    const std::string name = m_pProfileNewNameTag->GetAscii();
    m_pProfileNameSelectTag->SetAscii(name.c_str());
  }
  return 0;
}

int32_t SDKDriverBaseC::ProfileNewStart(HWND) { return 0; }

int32_t SDKDriverBaseC::ProfileNewExit(HWND window) {
  if (!m_pProfileNewNameTag) throw VYX_ERR_BADTAG;
  std::string text = m_pProfileNewNameTag->GetAscii();
  if (text == DefaultName()) {
    AskPresets(window, "The [Default] preset cannot be overwritten.", MB_OK | MB_ICONINFORMATION);
    return VYX_ERR_CANCEL;
  }
  char* name = text.data();
  TrimPresetName(&name);
  if (ProfileExists(name) &&
      AskPresets(window, "Do you want to overwrite this preset with the current settings?",
                 MB_YESNO | MB_ICONQUESTION) != IDYES)
    return VYX_ERR_CANCEL;
  const int32_t result = ProfileSave(0);
  if (result == 0) return 0;
  SDKShowErrorBox(this, *name ? result : VYX_ERR_CREATE);
  return VYX_ERR_CANCEL;
}

int32_t SDKDriverBaseC::ProfileDeleteConfirm(HWND window) {
  if (AskPresets(window, "Do you want to delete this preset?", MB_YESNO | MB_ICONQUESTION) != IDYES) return 0;
  const int32_t result = DeleteSelectedProfile();
  // The button's preset is gone: the focus goes on to the next control.
  if (HWND next = GetNextDlgTabItem(GetParent(window), window, FALSE)) SetFocus(next);
  if (result != 0) throw result;
  return 0;
}

int32_t SDKDriverBaseC::ProfileImportDialog(HWND window) {
  char files[kTextSize] = {};
  char filter[kTextSize] = {};
  SDKLocalise("QORB Driver Presets (*.QRP)", filter, sizeof filter - 8);
  const size_t length = std::strlen(filter);
  std::memcpy(filter + length + 1, "*.QRP", 6);  // the pattern, then the empty end of the list
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window;
  dialog.lpstrFilter = filter;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = files;
  dialog.nMaxFile = sizeof files;
  dialog.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetOpenFileNameA(&dialog)) return 0;
  bool failed = false;
  const char* next = files + std::strlen(files) + 1;
  if (!*next) {
    failed = ProfileImport(files) != 0;
  } else {
    // A folder, then the names chosen in it; every one is tried.
    for (; *next; next += std::strlen(next) + 1) {
      const std::string path = std::string(files) + '\\' + next;
      if (ProfileImport(path.c_str()) != 0) failed = true;
    }
  }
  if (failed) throw kErrImport;
  return 0;
}

// The handlers of the new-preset dialog and the actions of the preset
// buttons, exported by the driver module: each forwards to the driver.
extern "C" VYX_EXPORT int32_t PROFILE_NEW_start(SDKDriverBaseC* driver, HWND window) {
  return driver ? driver->ProfileNewStart(window) : 0;
}
extern "C" VYX_EXPORT int32_t PROFILE_NEW_exit(SDKDriverBaseC* driver, HWND window) {
  return driver ? driver->ProfileNewExit(window) : 0;
}
extern "C" VYX_EXPORT int32_t SDKProfileNewFunc(SDKDriverBaseC* driver, HWND window) {
  return driver ? driver->ProfileNewDialog(window) : 0;
}
extern "C" VYX_EXPORT int32_t SDKProfileDeleteFunc(SDKDriverBaseC* driver, HWND window) {
  return driver ? driver->ProfileDeleteConfirm(window) : 0;
}
extern "C" VYX_EXPORT int32_t SDKProfileImportFunc(SDKDriverBaseC* driver, HWND window) {
  return driver ? driver->ProfileImportDialog(window) : 0;
}
