// Property sheets of a driver: a page list of dialog templates shown with
// the window system's PropertySheetA (bound by name in "comctl32.dll"),
// each page running PropertySheet_PageProc and the sheet window
// SDKPropertySheetProc. The pages' exported handlers are bound by name
// ("<PAGE>_start", "_activate", "_killactive", "_exit", "_exitcancel"; the
// sheet's "OnSDKDialogOpen", "OnSDKDialogClose", "OnSDKDialogCancel").
//
// Order of the handler calls of a modal sheet: the tag save and the
// extension module told 1548/273/272; the first page created:
// OnSDKDialogOpen, <PAGE>_start; its activation: OnPropertyPageActivate,
// <PAGE>_activate. A tab switch: OnPropertyPageKillActive,
// <OLD>_killactive (non-zero keeps the old page), <NEW>_start for a page
// shown for the first time, then its activation. OK: <PAGE>_exit for every
// page, then OnSDKDialogClose (any non-zero keeps the sheet unless Shift is
// held; a zero Close tells the extension module 1548/273/1), then the
// system's kill-active and apply notifications, and the tag values are
// dropped. Cancel: <PAGE>_exitcancel for every page, OnSDKDialogCancel (0
// tells 1548/273/2), then the values are restored. The close box runs only
// the <PAGE>_exitcancel handlers.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "sdklib/custctrl.h"
#include "sdklib/debug.h"
#include "sdklib/dialogs.h"
#include "sdklib/imagectrls.h"
#include "sdklib/localize.h"
#include "sdklib/settings.h"
#include "sdklib/sheetlayout.h"
#include "sdklib/stdtags.h"
#include "sdklib/tag.h"
#include "sdklib/tooltips.h"
#include "win32/keys.h"
#include "win32/module.h"
#include "win32/resource.h"
#include "win32/utf.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/gdi.h"
#include "kitshared.h"

namespace {

using sdkkit::KitModule;

using PageArray = std::vector<PROPSHEETPAGEA>;

// The state of the sheet that runs (one at a time; a sheet opened inside
// another replaces it until it ends).
struct SheetState {
  // The parameters of the sheet whose pages are being served. Page windows carry no pointer of
  // their own, so PropertySheet_PageProc and PageNotify reach the driver through this one.
  SDKDlgParamsC* current = nullptr;
  // Pages created and not yet counted out: PageInit adds one, and the PSM_QUERYSIBLINGS round at
  // the sheet's destruction takes one off per page.
  int32_t pageInits = 0;
  // Lets only the first page created run the sheet's Open handler; an accepted OK or Cancel sets
  // it back for the next sheet.
  bool openCalled = false;
  // The tab that was selected when OK was last pressed; the next sheet opens there unless
  // kSecondPage is given.
  int32_t startPage = 0;
  bool helpEnabled = false;
  // Copied from the help object before the sheet is shown, because SDKPropertySheetCallback gets
  // no driver to ask.
  uint32_t helpFlags = 0;
  // The window procedure that SDKPropertySheetCallback replaced; EndStep passes the messages on to
  // it.
  WNDPROC previous = nullptr;
  HWND defaultButton = nullptr;
  HWND copyButton = nullptr;
  // Rectangles in screen coordinates, valid only while its measured flag is set.
  SDKSheetGeometryC geometry;
};
SheetState state;

// The help flag that routes help messages to the help object.
constexpr uint32_t kHelpMessages = 0x40;
// The kit's dialog flags read here.
constexpr uint32_t kNoDefault = 0x100, kCopy = 0x200, kSecondPage = 0x400, kHelpButton = 0x2000, kApply = 0x4000;
constexpr int kSheetStart = 273;

// The high bit tells whether the key is down at this moment; the other bits of the answer are
// masked off.
bool ShiftHeld() { return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0; }

// The caller owns the array and must free it with delete[], as EndSheet does for template names.
char* HeapCopy(const char* text) {
  char* copy = new char[std::strlen(text) + 1];
  std::strcpy(copy, text);
  return copy;
}

// Uses find rather than operator[], which would insert a null list under "main" that the loops
// over the registry would then dereference.
PageArray* MainPages() {
  auto found = SDKSheetPages().find("main");
  return found == SDKSheetPages().end() ? nullptr : found->second.get();
}

// The template name and topic of the page at the tab control's selection.
const PROPSHEETPAGEA* SelectedPage(HWND sheet) {
  // The tab index serves directly as the index into the page list, so the tabs must stand in the
  // order of the list. The pointer returned points into that list and is good only until EndSheet
  // clears the registry.
  HWND tab = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
  PageArray* pages = MainPages();
  if (!tab || !pages) return nullptr;
  const LRESULT index = SendMessageA(tab, TCM_GETCURSEL, 0, 0);
  // TCM_GETCURSEL answers -1 when no tab is selected, so the sign is tested before the cast to an
  // unsigned size.
  if (index < 0 || static_cast<size_t>(index) >= pages->size()) return nullptr;
  return &(*pages)[static_cast<size_t>(index)];
}

// Gives 0 without a tab control, but passes on the -1 of a control that has no selection.
int32_t TabIndex(HWND sheet) {
  HWND tab = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
  return tab ? static_cast<int32_t>(SendMessageA(tab, TCM_GETCURSEL, 0, 0)) : 0;
}

void TellExtension(SDKDriverBaseC* driver, intptr_t value) {
  // A driver without a module record, or a record without an entry, is passed over silently, and
  // the extension's answer is not used.
  VyxModuleStruct* record = driver ? driver->GetModuleRecord() : nullptr;
  if (record && record->entry) record->entry(record->value, VYX_DRV_CORE_MSG, kSheetStart, value);
}

// The handler of every page for an event, with no window; the first
// non-zero answer marks the refusal (page index | 0x8000).
void CallEveryPage(SDKDlgParamsC* params, const char* event) {
  PageArray* pages = MainPages();
  if (!pages) return;
  // The loop does not stop at a refusal, so every page's handler runs, and a later refusal
  // overwrites an earlier one: if pages 0 and 2 refuse, m_lRefusal ends as 0x8002.
  for (size_t i = 0; i < pages->size(); ++i)
    if (SDKCallDialogHandler((*pages)[i].pszTemplate, event, params->m_pDriver, nullptr, true) != 0)
      params->m_lRefusal = static_cast<int32_t>(i) | 0x8000;
}

// Without an OK button or a tab control the geometry stays as it was, and AddSheetButtons does
// nothing while it is unmeasured.
void MeasureSheet(HWND sheet) {
  HWND ok = GetDlgItem(sheet, IDOK);
  HWND cancel = GetDlgItem(sheet, IDCANCEL);
  HWND tab = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
  if (!ok || !tab) return;
  SDKSheetGeometryC& g = state.geometry;
  GetWindowRect(ok, &g.ok);
  GetWindowRect(tab, &g.tab);
  RECT c = {};
  if (cancel) GetWindowRect(cancel, &c);
  // The space between OK and Cancel is reused between the added buttons: with OK ending at 175 and
  // Cancel starting at 181 it is 6.
  g.gap = cancel ? c.left - g.ok.right : 0;
  g.measured = true;
}

// The Default and Copy buttons, in the sheet's font, from the tab control's
// left edge on OK's line, with OK's size; behind the page.
void AddSheetButtons(HWND sheet, HWND page, uint32_t flags) {
  const SDKSheetGeometryC& g = state.geometry;
  if (!g.measured) return;
  // The measured rectangles are in screen coordinates, while a child window is placed in the
  // client coordinates of its parent.
  POINT at{g.tab.left, g.ok.top};
  ScreenToClient(sheet, &at);
  const int width = g.ok.right - g.ok.left, height = g.ok.bottom - g.ok.top;
  const WPARAM font = static_cast<WPARAM>(SendMessageA(sheet, WM_GETFONT, 0, 0));
  // Creates one button and moves the position on for the next: with a width of 75 and a gap of 6,
  // a first button at 7 puts the second at 88. A failed creation returns null and leaves the
  // position free for the next button.
  auto add = [&](const char* text, int id, DWORD helpId) {
    HWND button = CreateWindowExA(0, "BUTTON", text, WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP, at.x, at.y, width,
                                  height, sheet, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), KitModule(),
                                  nullptr);
    if (!button) return button;
    // A new button draws in the system font until it is told another one.
    SendMessageA(button, WM_SETFONT, font, FALSE);
    SetWindowContextHelpId(button, helpId);
    at.x += width + g.gap;
    return button;
  };
  // Each page that is created comes through here, so the search by id keeps a second page from
  // adding the button again.
  if (!(flags & kNoDefault) && !GetDlgItem(sheet, SDK_ID_DEFAULT)) {
    state.defaultButton = add("Default", SDK_ID_DEFAULT, 0x100104);
    // Tab order follows the stacking order of the sheet's children, so placing the button behind
    // the page makes the keyboard reach it after the page's controls.
    if (state.defaultButton) SetWindowPos(state.defaultButton, page, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  if ((flags & kCopy) && !GetDlgItem(sheet, SDK_ID_COPY)) {
    // Copy is stacked behind Default if there is one, else behind the page, so that the Tab key
    // goes through them in the order they are seen.
    state.copyButton = add("Copy", SDK_ID_COPY, 0x100105);
    if (state.copyButton)
      SetWindowPos(state.copyButton, state.defaultButton ? state.defaultButton : page, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE);
  }
}

// Prepares a page in a fixed order: the sheet's Open handler, localization and layout, the extra
// buttons, and last the page's own start handler. Returning 0 tells the dialog manager not to set
// the focus itself.
INT_PTR PageInit(HWND page, PROPSHEETPAGEA* entry) {
  ++state.pageInits;
  SDKDebugTrace("PropertySheet_PageProc(WM_INITDIALOG #%d)", static_cast<int>(state.pageInits));
  // DoPropertySheet replaced the page name in this slot by the parameters before the sheet was
  // shown.
  auto* params = reinterpret_cast<SDKDlgParamsC*>(entry->lParam);
  state.current = params;
  SDKDriverBaseC* driver = params ? params->m_pDriver : nullptr;
  if (!driver) return 0;
  if (state.helpEnabled && (static_cast<uint32_t>(driver->m_lDialogFlags) & kHelpButton)) entry->dwFlags |= PSP_HASHELP;
  SDKLocaleScopeC scope(driver);
  HWND sheet = GetParent(page);
  // From here on the sheet is the owner for dialogs of the driver; DoPropertySheet puts the former
  // owner back after a modal sheet.
  driver->m_hDialogOwner = sheet;
  // The sheet window does not exist before PropertySheetA runs, so the Open handler waits for the
  // first page, and it runs ahead of that page's start handler.
  if (!state.openCalled) {
    state.openCalled = true;
    SDKCallDialogHandler("OnSDKDialog", "Open", driver, sheet, false);
  }
  SDKSheetHooksC& hooks = SDKSheetHooks();
  if (hooks.localizeWindowTree) hooks.localizeWindowTree(page);
  if (hooks.attachLayout) hooks.attachLayout(sheet, page, driver);
  // The extra buttons are placed by OK and the tab control, so these must be measured before
  // AddSheetButtons.
  if (!state.geometry.measured) MeasureSheet(sheet);
  AddSheetButtons(sheet, page, static_cast<uint32_t>(driver->m_lDialogFlags));
  if (hooks.buildPanels) hooks.buildPanels(sheet, page, driver);
  if (hooks.localizeSheetTexts) hooks.localizeSheetTexts(sheet);
  if (hooks.sizePage) hooks.sizePage(page, driver);
  if (hooks.arrangeSheet) hooks.arrangeSheet(sheet, driver);
  // Measured once more, because the layout hooks have had their chance to move the controls since
  // the first time.
  MeasureSheet(sheet);
  // Runs last, so that the handler finds the localized and sized page. The template name is also
  // the prefix of the handler's exported name.
  SDKCallDialogHandler(entry->pszTemplate, "start", driver, page, true);
  return 0;
}

INT_PTR PageNotify(HWND page, NMHDR* notice) {
  SDKDlgParamsC* params = state.current;
  SDKDriverBaseC* driver = params ? params->m_pDriver : nullptr;
  if (!params || !driver || !notice) return 0;
  // The page's controls notify it too (a list view of its rows, a tooltip):
  // only the sheet's own notices name the sheet and get its parameters.
  const bool fromSheet = notice->code <= PSN_FIRST && notice->code >= PSN_FIRST - 99u;
  // Notification codes count down as unsigned numbers from PSN_FIRST, which is -200, so the range
  // runs from -299 to -200. Storing the parameters in the window's user data is what lets
  // SDKPropertySheetProc find them; before the first such notice it has no driver.
  if (fromSheet) {
    if (!params->m_hSheet) params->m_hSheet = notice->hwndFrom;
    SetWindowLongPtrA(notice->hwndFrom, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(params));
  }
  if (SDKSheetHooks().toolTipText) SDKSheetHooks().toolTipText(driver, notice);
  const int code = static_cast<int>(notice->code);
  HWND sheet = params->m_hSheet;
  // A dialog procedure hands back the answer to a notification through DWLP_MSGRESULT; the 1
  // returned afterwards only says that the message was handled.
  auto result = [page](LONG_PTR value) { SetWindowLongPtrA(page, DWLP_MSGRESULT, value); };
  switch (code) {
    case static_cast<int>(PSN_SETACTIVE):
    case static_cast<int>(PSN_KILLACTIVE): {
      const PROPSHEETPAGEA* entry = SelectedPage(sheet);
      if (!entry) return 0;
      // Set before the handlers run, so that an activation handler can change it; the Default
      // button is enabled below only if it is still 1.
      driver->m_bDefaultEnabled = 1;
      if (code == static_cast<int>(PSN_SETACTIVE)) {
        driver->OnPropertyPageActivate(page, entry->pszTemplate);
        SDKCallDialogHandler(entry->pszTemplate, "activate", driver, page, true);
        if (state.defaultButton) EnableWindow(state.defaultButton, driver->m_bDefaultEnabled == 1);
        result(0);
        SDKTooltips::OpenLevel(page, driver);
        driver->UpdateControls(1);
      } else {
        SDKTooltips::CloseLevelOf(page);
        // A control that has the focus commits its value on losing it.
        HWND focus = GetFocus();
        // Moving the focus to the tab control and back makes the focused control lose it once,
        // before the kill-active handlers run, so they read the committed value.
        if (HWND tab = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0))) SetFocus(tab);
        if (focus) SetFocus(focus);
        driver->OnPropertyPageKillActive(page, entry->pszTemplate);
        result(SDKCallDialogHandler(entry->pszTemplate, "killactive", driver, page, true) != 0 ? 1 : 0);
      }
      return 1;
    }
    case static_cast<int>(PSN_APPLY):
    case static_cast<int>(PSN_QUERYCANCEL): {
      // The bit was set by SheetCommand or by the close box before the system sent this notice.
      // PSNRET_INVALID_NOCHANGEPAGE stops an apply, and being non-zero it also stops a cancel.
      if (params->m_lRefusal & 0x8000) {
        result(PSNRET_INVALID_NOCHANGEPAGE);
        return 1;
      }
      // A modal sheet keeps this 0, which lets the system close it; its tag values are settled in
      // DoPropertySheet after PropertySheetA returns.
      LONG_PTR answer = 0;
      if (params->IsModeless()) {
        // The cast relies on DoPropertySheet, which creates an SDKModelessDlgParamsC for every
        // modeless sheet.
        auto* modeless = static_cast<SDKModelessDlgParamsC*>(params);
        SDKModelessRecordC* record = modeless->m_pRecord;
        if (code == static_cast<int>(PSN_APPLY)) {
          // The preset backup ends with the settings saved as a preset.
          if (driver->m_bSnapshotActive) {
            driver->RemovePresetTempFolder();
            driver->ProfileSaveAs(0);
            driver->m_bSnapshotActive = 0;
          }
          // Cleared before the apply callback, so the record no longer names a window that
          // SheetCommand is about to destroy.
          if (record && record->destroyAfterOk) record->window = 0;
          // The application applies first, so that a refusal still finds
          // the saved values to restore; after an accepted apply the values
          // are saved anew and a later Cancel returns to them.
          if (record && record->apply && record->apply(record) < 0)
            SDKDriverBaseC::AbortDialog(driver, params, true);
          else
            SDKCommitModelessSaves(driver, modeless, true);
          // The non-zero answer keeps the system from ending the sheet, so a modeless sheet stays
          // open after OK unless destroyAfterOk makes SheetCommand destroy it.
          answer = PSNRET_INVALID_NOCHANGEPAGE;
          driver->UpdateControls(1);
        } else {
          // Cancel commits the temporary folder before removing it, while an apply removes it and
          // saves the profile. Lowering the flag keeps a further notice from repeating the work.
          if (driver->m_bSnapshotActive) {
            driver->CommitPresetTempFolder();
            driver->RemovePresetTempFolder();
            driver->m_bSnapshotActive = 0;
          }
          // The values are restored before the close callback runs, so the callback already sees
          // the old ones.
          SDKUndoModelessSaves(driver, modeless, true);
          if (record && record->close && record->close(record) < 0) SDKDriverBaseC::AbortDialog(driver, params, true);
          // The window takes the parameters with it: nothing of them is
          // read after this.
          if (record) record->window = 0;
          driver->UpdateControls(1);
          // SDKPropertySheetProc gets WM_NCDESTROY during this call and runs EndSheet, which frees
          // the parameters and the page strings. The lines below must not use params, modeless or
          // a page entry.
          DestroyWindow(sheet);
        }
      }
      result(answer);
      // An answer of 0 lets the sheet close, and its added buttons go with it, so their handles
      // are dropped.
      if (answer == 0) state.defaultButton = state.copyButton = nullptr;
      return 1;
    }
    default:
      return 0;
  }
}

// The end of the sheet procedure's own handling: Shift overrides a
// refusal; then the sheet's previous procedure.
LRESULT EndStep(SDKDlgParamsC* params, HWND sheet, UINT message, WPARAM wParam, LPARAM lParam, HCURSOR cursor) {
  // Must come before the message is passed on, because the previous procedure sends the apply and
  // cancel notices in which PageNotify tests this bit. Only the mark goes: 0x8002 becomes 0x0002.
  // Callers that want no such override pass null.
  if (params && (params->m_lRefusal & 0x8000) && ShiftHeld()) params->m_lRefusal &= ~0x8000;
  if (cursor) SetCursor(cursor);
  // CallWindowProcA is needed because the value that SetWindowLongPtrA gave back may be a handle
  // and not a plain function address.
  return state.previous ? CallWindowProcA(state.previous, sheet, message, wParam, lParam)
                        : DefWindowProcA(sheet, message, wParam, lParam);
}

// Runs the handlers for a button first and then always passes the command on, so the system's own
// OK or Cancel work follows with the refusal already recorded in m_lRefusal.
LRESULT SheetCommand(HWND sheet, SDKDlgParamsC* params, UINT message, WPARAM wParam, LPARAM lParam) {
  SDKDriverBaseC* driver = params ? params->m_pDriver : nullptr;
  const int id = LOWORD(wParam);
  if (!driver || (id != IDOK && id != IDCANCEL && id != SDK_ID_DEFAULT && id != SDK_ID_COPY && id != IDHELP))
    return EndStep(nullptr, sheet, message, wParam, lParam, nullptr);
  HCURSOR cursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  // A refusal left by an earlier click must not stop this one.
  params->m_lRefusal = 0;
  PageArray* pages = MainPages();
  const int32_t count = pages ? static_cast<int32_t>(pages->size()) : 0;
  const PROPSHEETPAGEA* selected = SelectedPage(sheet);
  switch (id) {
    case IDOK: {
      CallEveryPage(params, "exit");
      // Remembered as soon as OK is pressed, even if the Close handler refuses afterwards.
      state.startPage = TabIndex(sheet);
      if (SDKCallDialogHandler("OnSDKDialog", "Close", driver, sheet, false) != 0) {
        // The count is one past the last page index, so it names no page: with three pages the
        // mark is 0x8003. If Close accepts, a refusal recorded by a page stays in place.
        params->m_lRefusal = count | 0x8000;
      } else {
        state.openCalled = false;
        TellExtension(driver, 1);
      }
      auto* modeless = params->IsModeless() ? static_cast<SDKModelessDlgParamsC*>(params) : nullptr;
      if (modeless && !(params->m_lRefusal & 0x8000) && modeless->m_pRecord && modeless->m_pRecord->destroyAfterOk) {
        // The command goes to the previous procedure first, so that the apply notice reaches the
        // page while the window and its parameters exist. Destroying the window frees the
        // parameters, so only the saved result is used after it.
        const LRESULT r = EndStep(nullptr, sheet, message, wParam, lParam, cursor);
        DestroyWindow(sheet);
        return r;
      }
      break;
    }
    case IDCANCEL:
      CallEveryPage(params, "exitcancel");
      if (SDKCallDialogHandler("OnSDKDialog", "Cancel", driver, sheet, false) != 0) {
        // Here the mark carries the tab that is showing, so a refusal on the second tab is 0x8001.
        params->m_lRefusal = TabIndex(sheet) | 0x8000;
      } else {
        state.openCalled = false;
        TellExtension(driver, 2);
      }
      break;
    case SDK_ID_DEFAULT:
    case SDK_ID_COPY: {
      HWND page = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
      // Without a selected page the driver gets an empty name rather than a null pointer.
      const char* name = selected ? selected->pszTemplate : "";
      if (id == SDK_ID_DEFAULT)
        driver->ResetToDefaults(page, name);
      else
        driver->OnCopyButton(page, name);
      params->m_lRefusal = 0;
      break;
    }
    default:  // IDHELP
      // The header title holds the help topic: the text after the comma in the template's caption,
      // or the template name if there is no such caption.
      driver->ShowHelp(nullptr, selected ? selected->pszHeaderTitle : "");
      params->m_lRefusal = 0;
      break;
  }
  return EndStep(params, sheet, message, wParam, lParam, cursor);
}

}  // namespace

// A local static is built at the first call, so the registry does not depend on the order in which
// global objects are set up.
std::map<std::string, std::shared_ptr<PageArray>>& SDKSheetPages() {
  static std::map<std::string, std::shared_ptr<PageArray>> pages;
  return pages;
}

// Built once on first use and returned by reference, so a hook that a caller replaces stays
// replaced. The layout is installed first, so the assignments after it win where both set the same
// hook.
SDKSheetHooksC& SDKSheetHooks() {
  static SDKSheetHooksC hooks = [] {
    SDKSheetHooksC kit;
    SDKInstallSheetLayout(kit);
    kit.localizeWindowTree = SDKLocalizeWindowTree;
    kit.localizeSheetTexts = SDKLocalizeSheetTexts;
    // The page or sheet that carries the parameters, else its parent.
    kit.helpMessage = [](SDKDriverBaseC* driver, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
      HWND carrier = GetWindowLongPtrA(window, GWLP_USERDATA) ? window : GetParent(window);
      if (carrier) driver->m_Help.HandleHelpMessage(carrier, message, wParam, lParam);
    };
    kit.toolTipText = [](SDKDriverBaseC* driver, NMHDR* notice) {
      if (SDKTooltips::Enabled()) driver->OnToolTipText(notice);
    };
    kit.registerAnimateClass = SDKRegisterAnimateWindowClass;
    return kit;
  }();
  return hooks;
}

// Returned by reference, so a caller can choose the tab on which the next sheet opens.
int32_t& SDKSheetStartPage() { return state.startPage; }

const PROPSHEETPAGEA* SDKSelectedSheetPage(HWND sheet) { return sheet ? SelectedPage(sheet) : nullptr; }

// Splits the text at '|' and registers the result as "main". Each entry's lParam holds for now a
// heap copy of the name, which DoPropertySheet must free and replace. "A|B|" gives two pages,
// while "A||B" gives three with an empty name in the middle. A null text, or one starting with
// "<propertysheet", registers nothing.
PageArray* SDKParsePageList(const char* text) {
  if (!text || std::strncmp(text, "<propertysheet", 14) == 0) return nullptr;
  auto pages = std::make_shared<PageArray>();
  const char* start = text;
  for (const char* p = text;; ++p) {
    if (*p != '|' && *p != 0) continue;
    // A trailing '|' and an empty text add no piece.
    if (*p == 0 && p == start) break;
    PROPSHEETPAGEA entry{};
    entry.dwSize = sizeof(PROPSHEETPAGEA);
    std::string piece(start, p);
    entry.lParam = reinterpret_cast<LPARAM>(HeapCopy(piece.c_str()));
    pages->push_back(entry);
    if (*p == 0) break;
    start = p + 1;
  }
  SDKSheetPages()["main"] = pages;
  // The registry owns the list; the plain pointer is good until the entry is replaced or cleared.
  return pages.get();
}

// Reads the caption straight from the dialog resource and returns it as two strings in one buffer:
// "Paper,margins" becomes "Paper", a 0, then "margins". The caller frees it with delete[]. A
// missing template, or a caption without a comma, gives null.
char* SDKGetTemplateTitle(const char* templateName) {
  HMODULE module = KitModule();
  HRSRC found = templateName ? FindResourceA(module, templateName, RT_DIALOG) : nullptr;
  if (!found) return nullptr;
  const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
  const size_t size = SizeofResource(module, found);
  if (!data || size < 26) return nullptr;
  // Reads a little-endian word and gives 0 past the end, so a cut-off resource ends the caption
  // instead of being read beyond its size.
  auto word = [&](size_t at) -> uint16_t {
    return at + 1 < size ? static_cast<uint16_t>(data[at] | (data[at + 1] << 8)) : 0;
  };
  // An extended template starts with the words 1 and 0xFFFF. Its fixed part takes 26 bytes, that
  // of the plain form 18; the menu, class and caption follow.
  const bool extended = word(0) == 1 && word(2) == 0xFFFF;
  size_t at = extended ? 26 : 18;
  // The menu and the class: an empty one is a single 0 word.
  for (int field = 0; field < 2; ++field) {
    // A template that names a menu or a class has a field of another length here; it is not
    // skipped, and the page gets no title.
    if (word(at) != 0) return nullptr;
    at += 2;
  }
  std::u16string caption;
  for (; at + 1 < size && word(at) != 0; at += 2) caption.push_back(static_cast<char16_t>(word(at)));
  const std::string text = win32::toUtf8(caption);
  const size_t comma = text.find(',');
  if (text.empty() || comma == std::string::npos) return nullptr;
  // The parentheses fill the buffer with zeros, which gives the topic its terminator; the 0
  // written over the comma ends the title.
  char* title = new char[text.size() + 1]();
  std::memcpy(title, text.data(), text.size());
  title[comma] = 0;
  return title;
}

// Builds the caption from the first conversion in the format: with the model name "X100", "%s
// Setup" becomes "X100 Setup". A caption of 128 bytes or more gives an empty string, not a cut
// one.
std::string SDKSheetCaption(SDKDriverBaseC* driver, const char* format) {
  if (!format) return "";
  const char* percent = std::strchr(format, '%');
  std::string caption;
  if (!percent || !driver) {
    caption = format;
  } else {
    std::string text;
    // If '%' is the last character this is the terminating 0, which leads to the branch that
    // returns the format as it is, so percent + 2 below never starts past the end.
    const char kind = percent[1];
    SDKTagBaseC* model = driver->FindTag(1290);
    if (kind == '1') {
      SDKTagBaseC* device = driver->FindTagByName("Config_1");
      text = device ? device->GetValueText(0, 0) : "";
      // A text that is too long is dropped whole, and the rest of the format is still shown.
      if (text.size() > 127) text.clear();
      if (strcasecmp(text.c_str(), "no devices found") == 0)
        text = std::string(model ? model->GetAscii() : "") + " <Simulated>";
    } else if (kind == 's' || kind == 'S') {
      text = model ? model->GetAscii() : "";
      if (text.size() > 63) text.clear();
    } else {
      // Another conversion is shown as it stands.
      return std::strlen(format) < 128 ? format : "";
    }
    caption.assign(format, percent);
    caption += text;
    for (const char* p = percent + 2; *p; ++p) {
      caption.push_back(*p);
      // After the first conversion "%%" is written as a single '%': the first sign was copied, the
      // second is skipped.
      if (p[0] == '%' && p[1] == '%') ++p;
    }
  }
  return caption.size() < 128 ? caption : "";
}

// --- The sheet --------------------------------------------------------------------------------

namespace {

// The end of a sheet: the page strings and the registry go, the
// parameters are freed and the sheet's nesting level released. A modal
// sheet ends in DoPropertySheet, a modeless one when its window goes.
void EndSheet(SDKDriverBaseC* driver, SDKDlgParamsC* params) {
  for (auto& [key, array] : SDKSheetPages()) {
    for (PROPSHEETPAGEA& entry : *array) {
      // The flag marks the entries whose title came from SDKGetTemplateTitle. The header title
      // points into the title or the template name and has no memory of its own, so it is not
      // freed.
      if (entry.dwFlags & PSP_USETITLE) delete[] entry.pszTitle;
      delete[] entry.pszTemplate;
      entry.pszTitle = entry.pszTemplate = nullptr;
    }
  }
  SDKSheetPages().clear();
  // Another sheet may have taken over the state; its pointer is left alone.
  if (state.current == params) state.current = nullptr;
  delete params;
  // Balances the EnterDialog call in DoPropertySheet.
  driver->LeaveDialog();
  if (!driver->m_pControlClasses && SDKSheetHooks().registerAnimateClass) SDKSheetHooks().registerAnimateClass(false);
}

}  // namespace

// Saves the tag values, builds the page array, shows the sheet and settles the values by its
// result. A modal sheet is taken down before the return; a modeless one returns 0 at once and is
// taken down at WM_NCDESTROY. Cancel gives VYX_ERR_CANCEL only with SDK_DLG_RETURN_CANCEL, and a
// sheet that could not be shown gives 0.
int32_t SDKDriverBaseC::DoPropertySheet(HWND parent, const char* format, const char* pageList, uint32_t flags,
                                        bool modeless, SDKModelessRecordC* record) {
  SDKDlgParamsC* params = nullptr;
  if (modeless) {
    auto* m = new SDKModelessDlgParamsC(this, nullptr);
    m->m_pRecord = record;
    params = m;
  } else {
    params = new SDKDlgParamsC(this, nullptr);
  }
  state.current = params;
  SDKSheetHooksC& hooks = SDKSheetHooks();
  if (hooks.resetLayout) hooks.resetLayout(this, &state.geometry);
  // Makes PageInit measure anew, since the rectangles of the last sheet do not fit this one.
  state.geometry.measured = false;
  if (SDKShiftAndControlHeld()) m_Controls.m_bTagDisplay = 1;
  m_lDialogFlags = static_cast<int32_t>(flags);
  // The first registration set registers the animation class too.
  EnterDialog();
  const bool transaction = !(flags & SDK_DLG_NO_SAVE);
  if (transaction) {
    TagSaveValue(0);
    // Notes that one save is outstanding, which a modeless sheet settles from PageNotify when it
    // is applied or cancelled.
    if (modeless) static_cast<SDKModelessDlgParamsC*>(params)->m_lPendingTagSaves = 1;
  }

  PageArray* pages = SDKParsePageList(pageList);
  const size_t count = pages ? pages->size() : 0;
  for (size_t i = 0; i < count; ++i) {
    PROPSHEETPAGEA& entry = (*pages)[i];
    char* name = reinterpret_cast<char*>(entry.lParam);
    char templ[256];
    SDKDialogTemplateName(this, name, templ, sizeof templ);
    // The name is needed only to work out the template name; it must be freed before lParam is
    // given its second use below.
    delete[] name;
    entry.hInstance = KitModule();
    entry.pszTemplate = HeapCopy(templ);
    if (char* title = SDKGetTemplateTitle(templ)) {
      entry.dwFlags |= PSP_USETITLE;
      entry.pszTitle = title;
      // Steps over the title and its 0 to the topic in the same buffer.
      entry.pszHeaderTitle = title + std::strlen(title) + 1;
    } else {
      // Shares the template name's memory, so the help topic is then the template name.
      entry.pszHeaderTitle = entry.pszTemplate;
    }
    entry.pfnDlgProc = PropertySheet_PageProc;
    entry.lParam = reinterpret_cast<LPARAM>(params);
    params->m_lLastPage = static_cast<int32_t>(i);
  }

  // The header keeps only a pointer into this string, so it must live until PropertySheetA
  // returns.
  const std::string caption = SDKSheetCaption(this, format);
  PROPSHEETHEADERA& header = params->m_Header;
  header.dwSize = sizeof(PROPSHEETHEADERA);
  // The callback flag is what gets SDKPropertySheetCallback called and so the sheet's procedure
  // replaced; PSH_PROPSHEETPAGE says that ppsp is an array of page structures and not of handles.
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_USECALLBACK | ((flags & kApply) ? 0 : PSH_NOAPPLYNOW);
  header.hwndParent = parent;
  header.hInstance = KitModule();
  header.pszCaption = caption.c_str();
  header.nPages = static_cast<UINT>(count);
  header.nStartPage = (flags & kSecondPage) ? 1 : static_cast<UINT>(state.startPage);
  header.ppsp = count ? pages->data() : nullptr;
  header.pfnCallback = SDKPropertySheetCallback;

  int32_t answer = 0;
  bool shown = false;
  HMODULE library = LoadLibraryA("comctl32.dll");
  typedef INT_PTR (*PropertySheetProc)(LPCPROPSHEETHEADERA);
  auto show = library ? reinterpret_cast<PropertySheetProc>(GetProcAddress(library, "PropertySheetA")) : nullptr;
  if (show) {
    state.helpEnabled = m_Help.IsEnabled();
    state.helpFlags = m_Help.GetFlags();
    // PageInit makes the sheet the dialog owner; the former one is put back after the call, so
    // that a sheet opened inside another leaves the outer owner in force.
    const HWND owner = m_hDialogOwner;
    if (state.helpEnabled && (flags & kHelpButton)) header.dwFlags |= PSH_HASHELP;
    if (modeless) {
      header.dwFlags |= PSH_MODELESS;
      if (record) {
        // The pages, the registry and the parameters stay with the sheet.
        const INT_PTR sheet = show(&header);
        // The record stores 32 bits, which is enough because window handles have no more
        // significant bits, even in a 64-bit process.
        record->window = static_cast<uint32_t>(sheet);
        // This return skips the restore, EndSheet and FreeLibrary below, so the library that runs
        // the sheet's window stays loaded along with the sheet's data.
        return 0;
      }
    } else {
      TellExtension(this, 272);
      // From here the result decides over the saved values, so the restore near the end must not
      // run a second time.
      shown = true;
      const INT_PTR result = show(&header);
      m_hDialogOwner = owner;
      // PropertySheetA answers 1 or more when changes were saved, 0 when not and -1 on failure;
      // the last two are both treated as Cancel.
      if (result >= 1) {
        if (transaction) TagFlushValue(0);
      } else {
        if (transaction) {
          // With the old values back, the profile selection no longer counts as modified.
          TagRestoreValue(0);
          if (auto* profile = dynamic_cast<SDKTagProfileNameSelectC*>(m_pProfileNameSelectTag)) profile->SetModified(0);
        }
        answer = (static_cast<uint32_t>(m_lDialogFlags) & SDK_DLG_RETURN_CANCEL) ? VYX_ERR_CANCEL : 0;
        UpdateControls(1);
      }
    }
  }
  // No sheet was shown (no common controls, or a modeless sheet without its
  // record): the values saved for it go again, so no copy stays behind on
  // the tags' stacks.
  if (!shown && transaction) TagRestoreValue(0);
  if (library) FreeLibrary(library);
  EndSheet(this, params);
  return answer;
}

int32_t SDKDriverBaseC::ResetToDefaults(HWND, const char*) {
  TagSetDefault(0);
  TagSetDefault(0);
  // Brings the controls in line with the values that were just reset.
  UpdateControls(1);
  return 0;
}

// Does nothing here; SheetCommand does not use the answer.
int32_t SDKDriverBaseC::OnCopyButton(HWND, const char*) { return 0; }

int32_t SDKDriverBaseC::OnPropertyPageActivate(HWND page, const char* name) {
  SDKDebugTrace("OnPropertyPageActivate(0x%08x, \"%s\")", static_cast<unsigned>(reinterpret_cast<uintptr_t>(page)),
                name ? name : "");
  return 0;
}

// Only traces. The answer is not used by PageNotify, so a page is kept from being left by its
// killactive handler, not by this return value.
int32_t SDKDriverBaseC::OnPropertyPageKillActive(HWND page, const char* name) {
  SDKDebugTrace("OnPropertyPageKillActive(0x%08x, \"%s\")", static_cast<unsigned>(reinterpret_cast<uintptr_t>(page)),
                name ? name : "");
  return 0;
}

// Lists the ids of the sheet's buttons for the current dialog flags, ended by 0. The array is
// static and the next call overwrites it. With every option on it holds seven entries and the 0,
// exactly its eight places, so another button needs a larger array.
const int32_t* SDKDriverBaseC::GetPageList() {
  static int32_t buttons[8];
  int n = 0;
  const uint32_t flags = static_cast<uint32_t>(m_lDialogFlags);
  if (!(flags & kNoDefault)) buttons[n++] = SDK_ID_DEFAULT;
  if (flags & kCopy) buttons[n++] = SDK_ID_COPY;
  buttons[n++] = SDK_PAGELIST_SEPARATOR;
  buttons[n++] = IDOK;
  buttons[n++] = IDCANCEL;
  // Help is listed only if the help object is enabled, the dialog asks for the button and the help
  // is of the HTML kind.
  if (m_Help.IsEnabled() && (flags & kHelpButton) && (m_Help.GetFlags() & SDK_HELP_HTML)) buttons[n++] = IDHELP;
  if (flags & kApply) buttons[n++] = 12321;
  buttons[n] = 0;
  return buttons;
}

// --- Callbacks and procedures -------------------------------------------------------------

int CALLBACK SDKPropertySheetCallback(HWND sheet, UINT message, LPARAM) {
  // Only this message comes with the sheet's window ready to be changed.
  if (message != PSCB_INITIALIZED || !sheet) return 0;
  const LONG exStyle = GetWindowLongA(sheet, GWL_EXSTYLE);
  if (state.helpEnabled && (state.helpFlags & kHelpMessages)) {
    // The question mark in the title bar is part of the system menu's buttons, so it needs
    // WS_SYSMENU as well.
    SetWindowLongA(sheet, GWL_STYLE, GetWindowLongA(sheet, GWL_STYLE) | static_cast<LONG>(WS_SYSMENU));
    SetWindowLongA(sheet, GWL_EXSTYLE, exStyle | static_cast<LONG>(WS_EX_CONTEXTHELP));
  } else {
    SetWindowLongA(sheet, GWL_EXSTYLE, exStyle & ~static_cast<LONG>(WS_EX_CONTEXTHELP));
  }
  if (HWND tab = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0))) {
    // Each tab's text is read, translated and written back in place; an index for which the
    // control has no tab is skipped.
    for (auto& [key, array] : SDKSheetPages()) {
      for (size_t i = 0; i < array->size(); ++i) {
        char text[512] = {};
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        if (!SendMessageA(tab, TCM_GETITEMA, i, reinterpret_cast<LPARAM>(&item))) continue;
        char translated[1024];
        SDKLocalise(text, translated, sizeof translated);
        item.pszText = translated;
        SendMessageA(tab, TCM_SETITEMA, i, reinterpret_cast<LPARAM>(&item));
      }
    }
  }
  // From here messages reach SDKPropertySheetProc first; the old procedure is kept so that EndStep
  // can still call it.
  state.previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(sheet, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SDKPropertySheetProc)));
  return 0;
}

INT_PTR CALLBACK PropertySheet_PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  SDKDriverBaseC* driver = state.current ? state.current->m_pDriver : nullptr;
  // An exception must not travel out through the window system's own calls, so it ends here in an
  // error box and the message counts as not handled.
  try {
    switch (message) {
      case WM_INITDIALOG:
        return PageInit(page, reinterpret_cast<PROPSHEETPAGEA*>(lParam));
      case PSM_QUERYSIBLINGS:
        // The sheet sends this round when it is destroyed, and the 0 returned lets it go on to the
        // next page. With three pages the count goes 3, 2, 1, 0, and the last one clears the
        // current parameters.
        if (--state.pageInits <= 0) state.current = nullptr;
        if (state.pageInits < 0) state.pageInits = 0;
        return 0;
      case WM_SIZE:
        if (SDKSheetHooks().sizePage) SDKSheetHooks().sizePage(page, nullptr);
        return 0;
      case WM_SHOWWINDOW:
        if (SDKSheetHooks().showPage) SDKSheetHooks().showPage(page, wParam);
        return 0;
      case WM_DESTROY:
        // The active page of a sheet that ends without leaving it.
        SDKTooltips::CloseLevelOf(page);
        return 0;
      case WM_COMMAND:
        // Sends the command back to the control that raised it, with both parameters 0, so that
        // the control's own procedure can react. Menus and accelerators have no control and are
        // left out.
        if (lParam) SendMessageA(reinterpret_cast<HWND>(lParam), WM_COMMAND, 0, 0);
        return 0;
      case WM_HELP:
      case WM_CONTEXTMENU:
        if (driver && driver->m_Help.IsEnabled()) {
          if ((driver->m_Help.GetFlags() & kHelpMessages) && SDKSheetHooks().helpMessage) {
            SDKSheetHooks().helpMessage(driver, page, message, wParam, lParam);
          } else {
            const PROPSHEETPAGEA* entry = SelectedPage(GetParent(page));
            driver->ShowHelp(nullptr, entry ? entry->pszHeaderTitle : "");
          }
        }
        // Reported as handled even when help is off, so the request does not go on to the system.
        return 1;
      case WM_NOTIFY:
        return PageNotify(page, reinterpret_cast<NMHDR*>(lParam));
      default:
        return 0;
    }
  } catch (...) {
    SDKShowErrorBox(driver, SDKCurrentErrorCode());
    return 0;
  }
}

LRESULT CALLBACK SDKPropertySheetProc(HWND sheet, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until PageNotify has seen the sheet's first notice, so the cases below must cope with a
  // missing driver.
  auto* params = reinterpret_cast<SDKDlgParamsC*>(GetWindowLongPtrA(sheet, GWLP_USERDATA));
  SDKDriverBaseC* driver = params ? params->m_pDriver : nullptr;
  try {
    switch (message) {
      case WM_DESTROY:
        if (driver) {
          driver->OnPropertySheetDestroy();
          // The pages are child windows and still exist during the sheet's WM_DESTROY, so each can
          // count itself out.
          SendMessageA(sheet, PSM_QUERYSIBLINGS, 2, 0);
        }
        return EndStep(params, sheet, message, wParam, lParam, nullptr);
      case WM_NCDESTROY: {
        // The previous procedure finishes first, because the parameters may be freed below. Those
        // of a modal sheet are left to DoPropertySheet.
        const LRESULT r = EndStep(nullptr, sheet, message, wParam, lParam, nullptr);
        // A modeless sheet's parameters and pages lived with its window; its
        // pages and their controls are gone now.
        if (driver && params->IsModeless()) {
          // Cleared before EndSheet frees the parameters, so that no later message can pick up the
          // old pointer.
          SetWindowLongPtrA(sheet, GWLP_USERDATA, 0);
          auto* record = static_cast<SDKModelessDlgParamsC*>(params)->m_pRecord;
          // Cleared only if the record still names this window; by now it may be 0 or hold another
          // sheet. The comparison uses 32 bits, as the record does.
          if (record && record->window == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sheet))) record->window = 0;
          EndSheet(driver, params);
        }
        return r;
      }
      case WM_SETCURSOR:
        // A mouse press with the hit code 0 (HTNOWHERE) activates the sheet if another window is
        // active; the message is passed on in either case.
        if (LOWORD(lParam) == 0 && (HIWORD(lParam) == WM_LBUTTONDOWN || HIWORD(lParam) == WM_RBUTTONDOWN) &&
            GetActiveWindow() != sheet)
          SetActiveWindow(sheet);
        return EndStep(nullptr, sheet, message, wParam, lParam, nullptr);
      case WM_HELP:
      case WM_CONTEXTMENU:
        if (driver && driver->m_Help.IsEnabled()) {
          if ((driver->m_Help.GetFlags() & kHelpMessages) && SDKSheetHooks().helpMessage) {
            SDKSheetHooks().helpMessage(driver, sheet, message, wParam, lParam);
          } else {
            const PROPSHEETPAGEA* entry = SelectedPage(sheet);
            driver->ShowHelp(nullptr, entry ? entry->pszHeaderTitle : "");
          }
        }
        return 1;
      case WM_COMMAND:
        return SheetCommand(sheet, params, message, wParam, lParam);
      case WM_SYSCOMMAND:
        // The system uses the low four bits of the command for itself, so they are masked off:
        // 0xF063 still counts as SC_CLOSE, 0xF060.
        if ((wParam & 0xFFF0) == SC_CLOSE && params && driver) {
          HCURSOR cursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
          params->m_lRefusal = 0;
          CallEveryPage(params, "exitcancel");
          // The parameters are passed here so that holding Shift overrides a page's refusal, as it
          // does for the buttons.
          return EndStep(params, sheet, message, wParam, lParam, cursor);
        }
        return EndStep(nullptr, sheet, message, wParam, lParam, nullptr);
      default:
        return EndStep(nullptr, sheet, message, wParam, lParam, nullptr);
    }
  } catch (...) {
    SDKShowErrorBox(driver, SDKCurrentErrorCode());
    return 0;
  }
}
