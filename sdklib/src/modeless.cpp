// Modeless dialogs of a driver (the extended and WIA-style dialogs): the
// runner, the dialog procedure of a plain modeless dialog with its tag
// transaction, and the undo of a modeless dialog's changes.
//
// A modeless dialog keeps its transaction open while it lives: OK applies
// the changes and opens a new transaction, so that a later Cancel returns to
// the state of the last OK; Cancel restores and closes unless the
// application's close notification refuses, in which case everything stays
// as it was.
#include <cstdio>
#include <cstring>

#include "sdklib/custctrl.h"
#include "sdklib/debug.h"
#include "sdklib/dialogs.h"
#include "sdklib/handleblock.h"
#include "sdklib/settings.h"
#include "sdklib/tag.h"
#include "win32/errors.h"
#include "win32/ui/dialog.h"

namespace {

// Process-wide, as the dialogs of a process run one at a time on the
// application's thread: a modeless dialog has been initialised / has ended
// (its changes are undone or kept for good).
uint8_t modelessStarted = 0;
uint8_t modelessEnded = 0;

void WindowTags(SDKDriverBaseC* driver, SDKTagBaseC* (&tags)[2]) {
  tags[0] = driver->m_pWindowTag;
  tags[1] = driver->m_pSubWindowTag;
}

void EndScope(SDKDriverBaseC* driver) {
  delete driver->m_pModelessScope;
  driver->m_pModelessScope = nullptr;
}

// The dialog's window goes: the record forgets it, the dialog's nesting
// level is released and the dialog owner cleared.
void ReleaseDialog(SDKDriverBaseC* driver, SDKModelessDlgParamsC* params) {
  if (params->m_pRecord) params->m_pRecord->window = 0;
  if (params->m_bLevelHeld) {
    params->m_bLevelHeld = false;
    driver->LeaveDialog();
  }
  driver->m_hDialogOwner = nullptr;
}

INT_PTR InitModeless(HWND dialog, SDKModelessDlgParamsC* params) {
  SetWindowLongPtrA(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(params));
  SDKDriverBaseC* driver = params ? params->m_pDriver : nullptr;
  if (!driver) return 1;
  SDKLocaleScopeC scope(driver);
  SDKLocaliseDialog(dialog);
  driver->m_hDialogOwner = dialog;
  char caption[100] = {};
  GetWindowTextA(dialog, caption, sizeof caption);
  if (caption[0])
    if (SDKTagBaseC* tag = driver->FindTagByName(caption)) SetWindowTextA(dialog, tag->GetValueText(0, 0));
  SDKTagBaseC* tags[2];
  WindowTags(driver, tags);
  for (SDKTagBaseC* tag : tags)
    if (tag) tag->SaveValue();
  params->m_lPendingWindowSaves = 1;
  SDKCallDialogHandler(params->m_pName, "start", driver, dialog, true);
  modelessStarted = 1;
  RECT r;
  GetWindowRect(dialog, &r);
  params->m_lWidth = r.right - r.left;
  params->m_lHeight = r.bottom - r.top;
  driver->UpdateControls(1);
  ShowWindow(dialog, SW_SHOW);
  SetWindowPos(dialog, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  modelessEnded = 0;
  return 1;
}

INT_PTR ModelessCommand(HWND dialog, SDKModelessDlgParamsC* params, WPARAM wParam) {
  SDKDriverBaseC* driver = params->m_pDriver;
  SDKModelessRecordC* record = params->m_pRecord;
  switch (LOWORD(wParam)) {
    case IDOK: {
      // The application applies first: a refusal still finds the saved
      // copies to restore.
      const int32_t applied = record && record->apply ? record->apply(record) : 0;
      if (applied < 0) {
        modelessEnded = 1;
        SDKDriverBaseC::AbortDialog(driver, params, true);
      } else {
        SDKCommitModelessSaves(driver, params, true);
      }
      driver->UpdateControls(1);
      return 1;
    }
    case IDCANCEL: {
      // A refusal of the application keeps the dialog as it is, its
      // transaction included.
      const int32_t answer = record && record->close ? record->close(record) : 0;
      if (answer != 0) {
        if (answer != VYX_ERR_CANCEL)
          SDKShowDialogErrorBox(driver, dialog, 0, params->m_pName, "its close", answer);
        return 1;
      }
      SDKUndoModelessSaves(driver, params, true);
      driver->UpdateControls(1);
      EndScope(driver);
      driver->CallExitCancel(params->m_pName);
      modelessEnded = 1;
      DestroyWindow(dialog);
      ReleaseDialog(driver, params);
      return 1;
    }
    default:
      driver->ForwardCommandToControl(wParam, dialog);
      return 1;
  }
}

}  // namespace

void SDKUndoModelessSaves(SDKDriverBaseC* driver, SDKModelessDlgParamsC* params, bool restore) {
  SDKTagBaseC* tags[2];
  WindowTags(driver, tags);
  for (; params->m_lPendingWindowSaves > 0; --params->m_lPendingWindowSaves)
    for (SDKTagBaseC* tag : tags)
      if (tag) tag->RestoreValue();
  if (params->m_lPendingTagSaves > 0) {
    restore ? driver->TagRestoreValue(0) : driver->TagFlushValue(0);
    params->m_lPendingTagSaves = 0;
  }
}

void SDKCommitModelessSaves(SDKDriverBaseC* driver, SDKModelessDlgParamsC* params, bool saveAgain) {
  SDKTagBaseC* tags[2];
  WindowTags(driver, tags);
  const bool windows = params->m_lPendingWindowSaves > 0;
  for (; params->m_lPendingWindowSaves > 0; --params->m_lPendingWindowSaves)
    for (SDKTagBaseC* tag : tags)
      if (tag) tag->FlushValue();
  const bool values = params->m_lPendingTagSaves > 0;
  if (values) {
    driver->TagFlushValue(0);
    params->m_lPendingTagSaves = 0;
  }
  if (!saveAgain) return;
  if (values) {
    driver->TagSaveValue(0);
    params->m_lPendingTagSaves = 1;
  }
  if (windows) {
    for (SDKTagBaseC* tag : tags)
      if (tag) tag->SaveValue();
    params->m_lPendingWindowSaves = 1;
  }
}

void SDKFreeModelessState(SDKDriverBaseC* driver) {
  EndScope(driver);
  delete driver->m_pModelessParams;
  driver->m_pModelessParams = nullptr;
}

int32_t SDKDriverBaseC::DoModelessDialog(HWND parent, const char* name, SDKModelessRecordC* record,
                                         uint32_t flags) {
  SDKSetCurrentDriver(this);
  EndScope(this);
  const uint32_t recordFlags = record ? record->flags : 0;
  if (flags & SDK_DLG_SHEET) {
    SDKLocaleScopeC scope(this);
    char list[1024];
    char caption[256];
    SDKSplitSheetName(name, list, sizeof list, caption, sizeof caption);
    m_lDialogFlags = static_cast<int32_t>(recordFlags);
    BuildResourceModuleList(true);
    return DoPropertySheet(parent, caption, list, flags | recordFlags, true, record);
  }
  if (!m_pModelessParams) m_pModelessParams = new SDKModelessDlgParamsC(this, nullptr);
  SDKModelessDlgParamsC* params = m_pModelessParams;
  params->m_pDriver = this;
  TagSaveValue(0);
  params->m_lPendingTagSaves = 1;
  params->m_lPendingWindowSaves = 0;
  m_lDialogFlags = static_cast<int32_t>(recordFlags);
  params->m_pRecord = record;
  params->SetName(name);
  params->m_pDialogProc = ModelessDialogProc;
  EnterDialog();
  params->m_bLevelHeld = true;
  BuildResourceModuleList(true);
  m_pModelessScope = new SDKLocaleScopeC(this);
  modelessStarted = 0;
  SetLastError(0);
  HWND window;
  {
    SDKCreatingDialogC creating(params);
    window = reinterpret_cast<HWND>(SDKShowDialogTemplate(this, parent, name, ModelessDialogProc,
                                                          reinterpret_cast<LPARAM>(params), true,
                                                          UsePatchedTemplates(), nullptr, 0));
  }
  if (!window || !IsWindow(window)) {
    // No dialog came up: nothing it could have changed stays.
    const DWORD error = GetLastError();
    SDKUndoModelessSaves(this, params, true);
    EndScope(this);
    ReleaseDialog(this, params);
    char templ[256] = {};
    SDKDialogTemplateName(this, name, templ, sizeof templ);
    SDKShowDialogErrorBox(this, parent, error, templ, "CreateDialogParam");
    return VYX_ERR_CREATE;
  }
  if (record) record->window = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
  return 0;
}

void SDKDriverBaseC::AbortDialog(SDKDriverBaseC* driver, SDKDlgParamsC* params, bool restore) {
  if (!driver || !params) return;
  if (params->IsModeless()) SDKUndoModelessSaves(driver, static_cast<SDKModelessDlgParamsC*>(params), restore);
  driver->UpdateControls(1);
  EndScope(driver);
  driver->CallExitCancel(params->m_pName);
}

INT_PTR CALLBACK ModelessDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* params = message == WM_INITDIALOG
                     ? reinterpret_cast<SDKModelessDlgParamsC*>(lParam)
                     : reinterpret_cast<SDKModelessDlgParamsC*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
  SDKDriverBaseC* driver = params ? params->m_pDriver : nullptr;
  try {
    switch (message) {
      case WM_INITDIALOG:
        return InitModeless(dialog, params);
      case WM_GETMINMAXINFO:
        if (params) SDKKeepFirstHeight(lParam, params->m_lHeight);
        return 0;
      case WM_SIZE:
        if (driver) driver->UpdateControls(1);
        return 0;
      case WM_DESTROY:
      case WM_CLOSE:
      case WM_QUIT:
        if (driver && modelessStarted && !modelessEnded) {
          SDKDriverBaseC::AbortDialog(driver, params, false);
          modelessEnded = 1;
        }
        return 0;
      case WM_NCDESTROY:
        // A window destroyed by its owner gives its nesting level back too,
        // once its controls are gone (their classes may go with the level).
        if (driver) ReleaseDialog(driver, params);
        return 0;
      case WM_COMMAND:
        return driver ? ModelessCommand(dialog, params, wParam) : 0;
      case WM_HELP:
      case WM_CONTEXTMENU:
        if (!driver) return 0;
        if (driver->m_Help.IsEnabled() && (driver->m_Help.GetFlags() & SDK_HELP_HTML))
          driver->ShowHelp(nullptr, params->m_pName);
        else if (SDKSheetHooks().helpMessage)
          SDKSheetHooks().helpMessage(driver, dialog, message, wParam, lParam);
        return 1;
      default:
        return 0;
    }
  } catch (...) {
    SDKShowErrorBox(driver, SDKCurrentErrorCode());
    if (!driver || !params) return 1;
    if (modelessStarted && !modelessEnded) {
      SDKDriverBaseC::AbortDialog(driver, params, false);
      modelessEnded = 1;
    }
    HWND window = dialog;
    if (params->m_pRecord && params->m_pRecord->window)
      window = reinterpret_cast<HWND>(static_cast<uintptr_t>(params->m_pRecord->window));
    DestroyWindow(window);
    ReleaseDialog(driver, params);
    return 1;
  }
}
