// The dialogs a driver shows for the application's dialog messages: the
// settings and more-settings dialogs (with the preset transaction of flag
// 0x800), the extended and WIA-style modeless dialogs, the scan-area, About
// and configure dialogs.
#include <cstring>
#include <string>

#include "sdklib/config1.h"
#include "sdklib/debug.h"
#include "sdklib/dialogs.h"
#include "sdklib/presets.h"
#include "sdklib/settings.h"
#include "sdklib/tag.h"

namespace {

constexpr int32_t kNameSize = 8192;

// The dialog-running flag raised, and the Window tag's value at 0 (the
// front window), for the length of a dialog; both come back however it ends.
class RunningDialogC {
 public:
  RunningDialogC(SDKDriverBaseC* driver, bool frontWindow) : m_pDriver(driver) {
    m_pDriver->m_bDialogActive = 1;
    if (frontWindow && m_pDriver->m_pWindowTag) {
      m_pWindow = m_pDriver->m_pWindowTag;
      m_lWindow = m_pWindow->GetLong(0);
      m_pWindow->SetLong(0, 0);
    }
  }
  ~RunningDialogC() {
    if (m_pWindow) m_pWindow->SetLong(0, m_lWindow);
    m_pDriver->m_bDialogActive = 0;
  }
  RunningDialogC(const RunningDialogC&) = delete;
  RunningDialogC& operator=(const RunningDialogC&) = delete;

 private:
  SDKDriverBaseC* m_pDriver;
  SDKTagBaseC* m_pWindow = nullptr;
  int32_t m_lWindow = 0;
};

// The end of a preset transaction: OK keeps the preset changes and saves
// the settings under the displayed name; anything else puts the presets
// folder back as it was when the dialog opened.
void EndPresetTransaction(SDKDriverBaseC* driver, int32_t result) {
  if (result == 0) {
    driver->RemovePresetTempFolder();
    driver->ProfileSaveAs(0);
  } else {
    driver->CommitPresetTempFolder();
    driver->RemovePresetTempFolder();
    if (driver->m_pProfileNameSelectTag) SDKGetProfileList().keptCount = 0;
  }
  driver->m_bSnapshotActive = 0;
}

}  // namespace

// A more-settings dialog exists only where the driver's resources hold its
// template (for the model or for all): otherwise kind 1 names none, which
// the MoreSettings tag reads as "no more settings".
int32_t SDKDriverBaseC::GetDialogName(int32_t kind, char* buffer, int32_t size, uint8_t* sheet, uint32_t*) {
  const char* name = kind == 0 ? "SETDIALOG" : kind == 1 ? "MOREDIALOG" : "EXTENDEDDIALOG";
  if (kind == 1) {
    char resolved[256];
    SDKDialogTemplateName(this, name, resolved, sizeof resolved);
    if (!SDKHasDialogTemplate(this, resolved)) name = "";
  }
  SDKCopyString(buffer, name, size);
  if (sheet) *sheet = 0;
  return 0;
}

int32_t SDKDriverBaseC::SetDialog(intptr_t parent, intptr_t flagWord) {
  RunningDialogC running(this, true);
  std::string name(kNameSize, '\0');
  uint8_t sheet = 0;
  uint32_t flags = static_cast<uint32_t>(flagWord);
  GetDialogName(0, name.data(), kNameSize, &sheet, &flags);
  const bool presets = (flags & SDK_DLG_PRESETS) != 0;
  if (presets) {
    m_bSnapshotActive = 1;
    CreatePresetTempFolder();
  }
  int32_t result = 0;
  try {
    result = DoModalDialog(reinterpret_cast<HWND>(parent), name.c_str(),
                           flags | SDK_DLG_RETURN_CANCEL | (sheet ? SDK_DLG_SHEET : 0));
  } catch (...) {
    if (presets) EndPresetTransaction(this, VYX_ERR_CANCEL);
    throw;
  }
  if (presets) EndPresetTransaction(this, result);
  return (flags & SDK_DLG_RETURN_CANCEL) ? result : 0;
}

int32_t SDKDriverBaseC::MoreDialog(intptr_t parent) {
  RunningDialogC running(this, true);
  std::string name(kNameSize, '\0');
  uint8_t sheet = 0;
  uint32_t flags = 0;
  GetDialogName(1, name.data(), kNameSize, &sheet, &flags);
  // The more-settings dialog opens from the settings dialog, whose preset
  // transaction it joins: the flag is raised for it (and put back after),
  // the snapshot stays the settings dialog's.
  const uint8_t snapshot = m_bSnapshotActive;
  if (flags & SDK_DLG_PRESETS) m_bSnapshotActive = 1;
  struct PutBack {
    SDKDriverBaseC* driver;
    uint8_t value;
    ~PutBack() { driver->m_bSnapshotActive = value; }
  } putBack{this, snapshot};
  const uint32_t shown = sheet ? (flags | SDK_DLG_RETURN_CANCEL | SDK_DLG_SHEET) : 0;
  const int32_t result = DoModalDialog(reinterpret_cast<HWND>(parent), name.c_str(), shown);
  return (flags & SDK_DLG_RETURN_CANCEL) ? result : 0;
}

int32_t SDKDriverBaseC::ExtendedDialog(intptr_t parent, intptr_t record) {
  std::string name(kNameSize, '\0');
  uint8_t sheet = 0;
  uint32_t flags = 0;
  GetDialogName(2, name.data(), kNameSize, &sheet, &flags);
  if (sheet) {
    if (flags & SDK_DLG_PRESETS) {
      m_bSnapshotActive = 1;
      CreatePresetTempFolder();
    }
    flags |= SDK_DLG_SHEET;
  }
  return DoModelessDialog(reinterpret_cast<HWND>(parent), name.c_str(),
                          reinterpret_cast<SDKModelessRecordC*>(record), sheet ? flags : 0);
}

int32_t SDKDriverBaseC::WiaDialog(intptr_t parent, intptr_t record) {
  return DoModelessDialog(reinterpret_cast<HWND>(parent), "WIADIALOG", reinterpret_cast<SDKModelessRecordC*>(record),
                          0);
}

int32_t SDKDriverBaseC::AreaDialog(intptr_t parent, intptr_t flags) {
  RunningDialogC running(this, false);
  return DoModalDialog(reinterpret_cast<HWND>(parent), "AREADIALOG", static_cast<uint32_t>(flags));
}

int32_t SDKDriverBaseC::AboutDialog(intptr_t parent) {
  return DoModalDialog(reinterpret_cast<HWND>(parent), "ABOUTDIALOG", 0);
}

int32_t SDKDriverBaseC::ConfigureDialog(intptr_t parent) {
  SDKDebugTrace("ConfigureDialog\n");
  auto* config = dynamic_cast<SDKTagConfig_1C*>(m_pConfig1Tag);
  if (config) config->MarkForRebuild();
  const int32_t result =
      DoModalDialog(reinterpret_cast<HWND>(parent), "CONFIGUREDIALOG", SDK_DLG_RETURN_CANCEL | SDK_DLG_NO_SAVE);
  if (m_pConfig1Tag) {
    // Set again to its own text, so that the device chosen is taken up.
    const char* current = m_pConfig1Tag->GetAscii();
    const std::string text = current && std::strlen(current) <= 511 ? current : "";
    m_pConfig1Tag->SetAscii(text.c_str());
  }
  return result;
}
