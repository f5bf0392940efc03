// Plain dialogs of a driver: handlers bound by exported name, the dialog
// parameters, the modal runner with its tag transaction, and the dialog
// procedure SDKDialogFunc that every plain dialog runs with.
#include "sdklib/dialogs.h"
#include "sdklib/tooltips.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "sdklib/custctrl.h"
#include "sdklib/debug.h"
#include "sdklib/settings.h"
#include "sdklib/tag.h"
#include "win32/errors.h"
#include "win32/format.h"
#include "win32/keys.h"
#include "win32/module.h"
#include "win32/resource.h"
#include "win32/ui/dialog.h"
#include "win32/ui/gdi.h"

namespace {

typedef SDKDriverFunction DialogHandler;

// Without a driver, the module that contains SDKCallDialogHandler itself is searched, so handlers,
// icons and templates can still be looked up.
HMODULE DriverModule(SDKDriverBaseC* driver) {
  return driver ? driver->GetResourceInstance()
                : win32::moduleFromAddress(reinterpret_cast<const void*>(&SDKCallDialogHandler));
}

// The handler name (and its decorated form) if it fits size; null otherwise.
DialogHandler Bind(SDKDriverBaseC* driver, const char* base, const char* event, bool underscore, size_t size,
                   char* bound) {
  char name[128];
  const int n = std::snprintf(name, sizeof name, underscore ? "%s_%s" : "%s%s", base, event);
  // snprintf returns the full length even when it had to cut the text. With size at most 128, this
  // one test rejects both a name over the caller's limit and a cut one.
  if (n < 0 || static_cast<size_t>(n) >= size) return nullptr;
  return SDKFindDriverFunction(driver, name, size, bound);
}

// Calls a bound handler with the trace line of every handler call.
int32_t CallBound(DialogHandler handler, const char* name, SDKDriverBaseC* driver, HWND window) {
  // The started state goes into the trace alone; the handler is called either way.
  SDKDebugTrace("Calling %s when m_bDriverStarted is %s", name, driver && driver->m_bStarted ? "true" : "false");
  return handler(driver, window);
}

// A plain dialog's handler: names of at most 99 characters.
int32_t CallPlainHandler(SDKDlgParamsC* params, const char* event, HWND window) {
  // A dialog without a name has no handlers. The 0 is also what a missing handler gives, and both
  // OK and Cancel take it as leave to close.
  if (!params || !params->m_pName || !params->m_pName[0]) return 0;
  char bound[128];
  DialogHandler handler = Bind(params->m_pDriver, params->m_pName, event, true, 100, bound);
  return handler ? CallBound(handler, bound, params->m_pDriver, window) : 0;
}

// The message codes of the current and the previous call of SDKDialogFunc.
UINT currentMessage = 0;
// The pair is shared by every dialog that runs with SDKDialogFunc. DialogCommand reads the
// previous code to tell Enter from a click on OK.
UINT previousMessage = 0;

// The custom control of the driver whose control window is window, or null.
SDKCustCtrlC* ListedControl(SDKDriverBaseC* driver, HWND window) {
  if (!driver || !window) return nullptr;
  // The controls form a ring whose head, m_Controls, is a bare link and no control. The walk has
  // to stop at the head before the cast; an empty ring ends at once.
  for (SDKControlLinkC* link = driver->m_Controls.older; link != &driver->m_Controls; link = link->older) {
    auto* control = static_cast<SDKCustCtrlC*>(link);
    if (control->m_hWnd == window) return control;
  }
  return nullptr;
}

// Whether window's parent or grandparent is dialog.
bool PlacedIn(HWND window, HWND dialog) {
  // Two levels are accepted because the window may be a control directly on the dialog or a child
  // inside such a control.
  HWND parent = window ? GetParent(window) : nullptr;
  return parent && (parent == dialog || GetParent(parent) == dialog);
}

// The custom control of dialog that the focused window belongs to.
SDKCustCtrlC* FocusedControl(SDKDriverBaseC* driver, HWND dialog) {
  HWND focus = GetFocus();
  if (!PlacedIn(focus, dialog)) return nullptr;
  // The focused window is tried first and its parent second, so an inner child window that has the
  // focus still leads to its control.
  if (SDKCustCtrlC* control = ListedControl(driver, focus)) return control;
  return ListedControl(driver, GetParent(focus));
}

// Saves or puts back "Window" and "SubWindow" around a dialog that selects
// image windows.
void SaveWindows(SDKDriverBaseC* driver) {
  if (!driver->m_pWindowTag) return;
  driver->m_pWindowTag->SaveValue();
  if (driver->m_pSubWindowTag) driver->m_pSubWindowTag->SaveValue();
  // The reset to 0 comes after the save; the other way round, RestoreWindows would bring back 0
  // instead of the earlier selection.
  driver->m_pWindowTag->SetLong(0, 0);
}

// Counterpart of SaveWindows, run on both OK and Cancel. The controls are refreshed last so that
// they show the values put back.
void RestoreWindows(SDKDriverBaseC* driver) {
  if (!driver->m_pWindowTag) return;
  driver->m_pWindowTag->RestoreValue();
  if (driver->m_pSubWindowTag) driver->m_pSubWindowTag->RestoreValue();
  driver->UpdateControls(1);
}

INT_PTR InitDialog(HWND dialog, SDKDlgParamsC* params) {
  SDKDriverBaseC* driver = params ? params->m_pDriver : nullptr;
  SDKLocaleScopeC scope(driver);
  SDKLocaliseDialog(dialog);
  // This replaces the previous owner. DoModalDialog keeps the old handle and puts it back when the
  // dialog has ended.
  if (driver) driver->m_hDialogOwner = dialog;
  // Selecting image windows is the default; a caption ending in ",0" turns it off further down.
  if (params) params->m_lWindowSelection = 1;
  if (HICON icon = LoadIconA(DriverModule(driver), "MAINICON")) {
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageA(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
  const LONG exStyle = GetWindowLongA(dialog, GWL_EXSTYLE);
  if (driver && driver->m_Help.IsEnabled() && driver->m_Help.GetFlags() == 0) {
    // Windows draws the question-mark button as part of the system menu's title bar, so WS_SYSMENU
    // is set along with WS_EX_CONTEXTHELP.
    SetWindowLongA(dialog, GWL_STYLE, GetWindowLongA(dialog, GWL_STYLE) | static_cast<LONG>(WS_SYSMENU));
    SetWindowLongA(dialog, GWL_EXSTYLE, exStyle | static_cast<LONG>(WS_EX_CONTEXTHELP));
  } else {
    SetWindowLongA(dialog, GWL_EXSTYLE, exStyle & ~static_cast<LONG>(WS_EX_CONTEXTHELP));
  }
  // A caption ending in ",0" or ",1" says whether the dialog selects image
  // windows; the rest is shown translated.
  char caption[100] = {};
  // At most 99 characters are read, so the ending of a longer caption is not seen and the default
  // selection stays.
  GetWindowTextA(dialog, caption, sizeof caption);
  const size_t length = std::strlen(caption);
  // At least one character must stand before the comma. "Window Data,0" has length 13: index 11 is
  // the comma and index 12 the digit, so the selection becomes 0 and "Window Data" remains. A bare
  // ",1" is left as it is.
  if (length > 2 && caption[length - 2] == ',' && (caption[length - 1] == '0' || caption[length - 1] == '1')) {
    if (params) params->m_lWindowSelection = caption[length - 1] == '1';
    caption[length - 2] = 0;
    char translated[1024];
    // The translation goes into its own buffer. caption keeps the untranslated text, which the tag
    // lookup below needs.
    SDKLocalise(caption, translated, sizeof translated);
    SetWindowTextA(dialog, translated);
  }
  // A caption naming a tag shows that tag's value.
  if (driver && caption[0])
    if (SDKTagBaseC* tag = driver->FindTagByName(caption)) SetWindowTextA(dialog, tag->GetValueText(0, 0));
  SDKTooltips::OpenLevel(dialog, driver);
  // From here on SDKDialogFunc finds the parameters for later messages. Before this, messages
  // other than WM_INITDIALOG see null and are handled without a driver.
  SetWindowLongPtrA(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(params));
  // The window now carries the parameters itself, so the creation record can go before the start
  // handler runs and possibly opens another dialog.
  SDKCreatingDialogC::Done(params);
  if (!params || !driver) return 1;
  // The windows are saved before the start handler runs, so a window chosen by that handler is
  // undone again when the dialog closes.
  if (params->m_lWindowSelection) SaveWindows(driver);
  // The answer of the start handler is ignored; it cannot stop the dialog from opening.
  CallPlainHandler(params, "start", dialog);
  // Measured after the start handler, so a size set there counts. The height becomes the lower
  // limit for WM_GETMINMAXINFO.
  RECT r;
  GetWindowRect(dialog, &r);
  params->m_lInitialWidth = r.right - r.left;
  params->m_lInitialHeight = r.bottom - r.top;
  driver->UpdateControls(1);
  return 1;
}

// OK and Cancel are recognised by the low word of wParam. A return of 1 says the command was
// handled, even when a handler has kept the dialog open.
INT_PTR DialogCommand(HWND dialog, SDKDlgParamsC* params, WPARAM wParam) {
  SDKDriverBaseC* driver = params ? params->m_pDriver : nullptr;
  switch (LOWORD(wParam)) {
    case IDOK: {
      SDKCustCtrlC* focused = FocusedControl(driver, dialog);
      // Enter on a push control pushes it; the dialog stays.
      if (previousMessage == DM_GETDEFID && focused && focused->IsPushControl()) {
        focused->OnClick();
        return 0;
      }
      // A control that has the focus takes what was typed into it first.
      if (focused) SendMessageA(GetFocus(), WM_KILLFOCUS, 0, 0);
      // VYX_ERR_CANCEL is the one answer that keeps the dialog open. Other answers, error codes
      // among them, let it close with result 0.
      if (CallPlainHandler(params, "exit", dialog) == VYX_ERR_CANCEL) return 1;
      SDKTooltips::CloseLevelOf(dialog);
      // EndDialog just marks the dialog as ended; the window goes after this procedure has
      // returned. Result 0 makes DoModalDialog flush the tag values.
      EndDialog(dialog, 0);
      if (params && driver && params->m_lWindowSelection) RestoreWindows(driver);
      return 1;
    }
    case IDCANCEL:
      // Unlike "exit", "OnCancel" keeps the dialog open with any answer other than 0.
      if (driver && CallPlainHandler(params, "OnCancel", dialog) != 0) return 1;
      if (params && driver && params->m_lWindowSelection) RestoreWindows(driver);
      SDKTooltips::CloseLevelOf(dialog);
      // This result makes DoModalDialog restore the saved tag values and call the "exitcancel"
      // handler.
      EndDialog(dialog, VYX_ERR_CANCEL);
      return 1;
    default:
      if (driver) driver->ForwardCommandToControl(wParam, dialog);
      return 0;
  }
}

}  // namespace

bool SDKShiftAndControlHeld() {
  // Bit 0x8000 means the key is down now, bit 0x0001 that it was pressed since the last query.
  // Both bits are required for both keys.
  return (static_cast<uint16_t>(GetAsyncKeyState(VK_SHIFT)) & 0x8001) == 0x8001 &&
         (static_cast<uint16_t>(GetAsyncKeyState(VK_CONTROL)) & 0x8001) == 0x8001;
}

// --- Handlers bound by name --------------------------------------------------------------

SDKDriverFunction SDKFindDriverFunction(SDKDriverBaseC* driver, const char* name, size_t size, char* bound) {
  // size counts the terminating null, so a limit of 100 admits names of up to 99 characters.
  if (!name || !name[0] || std::strlen(name) >= size) return nullptr;
  HMODULE module = DriverModule(driver);
  FARPROC found = GetProcAddress(module, name);
  const char* which = name;
  char decorated[128];
  if (!found) {
    // This is the export name of a 32-bit __stdcall function with 8 bytes of arguments:
    // "SETUP_start" becomes "_SETUP_start@8". The decoration adds three characters, so with a
    // limit of 100 a plain name of 97 or more cannot match this way.
    const int d = std::snprintf(decorated, sizeof decorated, "_%s@8", name);
    if (d < 0 || static_cast<size_t>(d) >= size || static_cast<size_t>(d) >= sizeof decorated) return nullptr;
    found = GetProcAddress(module, decorated);
    which = decorated;
  }
  // bound must have room for 128 bytes whatever size says. It receives the form that was found,
  // and stays untouched when nothing was.
  if (found && bound) std::snprintf(bound, 128, "%s", which);
  return reinterpret_cast<SDKDriverFunction>(found);
}

int32_t SDKCallDialogHandler(const char* base, const char* event, SDKDriverBaseC* driver, HWND window,
                             bool underscore) {
  // The 0 for missing input or a missing handler cannot be told from a handler that answered 0.
  if (!base || !base[0] || !event || !event[0]) return 0;
  char bound[128];
  DialogHandler handler = Bind(driver, base, event, underscore, 128, bound);
  return handler ? CallBound(handler, bound, driver, window) : 0;
}

// --- Dialog parameters ----------------------------------------------------------------

SDKDlgParamsC::SDKDlgParamsC(SDKDriverBaseC* driver, const char* name) : m_pDriver(driver) { SetName(name); }

SDKDlgParamsC::~SDKDlgParamsC() { delete[] m_pName; }

void SDKDlgParamsC::SetName(const char* name) {
  delete[] m_pName;
  // Cleared before the allocation, so a null name leaves the object without one and a throwing new
  // leaves no pointer to freed memory.
  m_pName = nullptr;
  if (!name) return;
  m_pName = new char[std::strlen(name) + 1];
  std::strcpy(m_pName, name);
}

// --- The dialog being created ---------------------------------------------------------------

namespace {
// One record per thread, so dialogs being created on different threads do not see each other's
// parameters.
thread_local SDKDlgParamsC* t_pCreatingDialog = nullptr;
}  // namespace

// The records nest like a stack: each keeps the one before it and puts it back in the destructor,
// also when creation fails or throws.
SDKCreatingDialogC::SDKCreatingDialogC(SDKDlgParamsC* params) : m_pOuter(t_pCreatingDialog) {
  t_pCreatingDialog = params;
}
SDKCreatingDialogC::~SDKCreatingDialogC() { t_pCreatingDialog = m_pOuter; }
void SDKCreatingDialogC::Done(SDKDlgParamsC* params) {
  // The comparison keeps a dialog from clearing a record that belongs to another one.
  if (t_pCreatingDialog == params) t_pCreatingDialog = nullptr;
}

SDKDriverBaseC* SDKDialogDriver(HWND dialog) {
  if (!dialog) return nullptr;
  auto* params = reinterpret_cast<SDKDlgParamsC*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
  // Windows creates the controls of a dialog before it sends WM_INITDIALOG, when the user data is
  // still empty. The creation record answers for that time.
  if (!params) params = t_pCreatingDialog;
  return params ? params->m_pDriver : nullptr;
}

// --- Templates ---------------------------------------------------------------------------

bool SDKHasDialogTemplate(SDKDriverBaseC* driver, const char* name) {
  return name && FindResourceA(DriverModule(driver), name, RT_DIALOG) != nullptr;
}

void SDKDialogTemplateName(SDKDriverBaseC* driver, const char* name, char* buffer, int32_t size) {
  char suffixed[256];
  // A driver with model section 3 gets "SETUP_3" for "SETUP" if that resource exists, otherwise
  // plain "SETUP". Without a driver the suffix tried is "_-1".
  const int n = std::snprintf(suffixed, sizeof suffixed, "%s_%d", name ? name : "",
                              static_cast<int>(driver ? driver->m_lModelSection : -1));
  if (n > 0 && static_cast<size_t>(n) < sizeof suffixed && SDKHasDialogTemplate(driver, suffixed))
    SDKCopyString(buffer, suffixed, size);
  else
    SDKCopyString(buffer, name ? name : "", size);
}

// --- The modal runner ----------------------------------------------------------------------

void SDKDriverBaseC::EnterDialog() {
  SDKSetCurrentDriver(this);
  // Made for the first open dialog and shared by nested ones. Each EnterDialog needs one
  // LeaveDialog, otherwise the set outlives the last dialog.
  if (!m_pControlClasses) {
    m_pControlClasses = new SDKControlClassesC;
    // The animation window is no member of the set: it is registered with
    // the first set, and removed after a sheet's last one and with the
    // driver object.
    if (SDKSheetHooks().registerAnimateClass) SDKSheetHooks().registerAnimateClass(true);
  }
  ++m_lDialogCount;
}

void SDKDriverBaseC::LeaveDialog() {
  // While an outer dialog is still open, the set must stay for its controls. The count is then put
  // to 0 so that a surplus call cannot leave it negative.
  if (--m_lDialogCount > 0) return;
  m_lDialogCount = 0;
  delete m_pControlClasses;
  m_pControlClasses = nullptr;
}

// The right-to-left copies of templates, by module and name: the resource
// data is read-only, so the extended style goes into a copy that lives as
// long as the process (a template gives the same copy every time).
namespace {
std::map<std::pair<HMODULE, std::string>, std::vector<uint8_t>>& PatchedTemplates() {
  // Entries of a std::map stay in place when others are added, so a dialog nested in another can
  // add its own template without moving the outer one's data.
  static std::map<std::pair<HMODULE, std::string>, std::vector<uint8_t>> copies;
  return copies;
}
}  // namespace

int32_t SDKDriverBaseC::PatchDialogTemplate(char* name) {
  HMODULE module = GetResourceInstance();
  HRSRC found = name ? FindResourceA(module, name, RT_DIALOG) : nullptr;
  if (!found) return -1;
  HGLOBAL loaded = LoadResource(module, found);
  const auto* data = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
  const DWORD size = SizeofResource(module, found);
  // 12 bytes cover both forms: the extended style ends at byte 8 + 4 in an extended template and
  // at 4 + 4 in a plain one.
  if (!data || size < 12) return -2;
  std::vector<uint8_t> copy(data, data + size);
  // An extended template begins with the words 1 and 0xFFFF; its extended
  // style is the third 32-bit word, a plain template's the second.
  const bool extended = copy[0] == 1 && copy[1] == 0 && copy[2] == 0xFF && copy[3] == 0xFF;
  const size_t at = extended ? 8 : 4;
  uint32_t exStyle;
  // Copied bytewise because the style is read from a plain byte buffer, not from a uint32_t
  // object.
  std::memcpy(&exStyle, &copy[at], 4);
  exStyle |= WS_EX_LAYOUTRTL;
  std::memcpy(&copy[at], &exStyle, 4);
  PatchedTemplates()[{module, name}] = std::move(copy);
  return 0;
}

// A modeless call returns the window handle as a number, null on failure. A modal call returns the
// value given to EndDialog, or -1 when the dialog could not be created.
INT_PTR SDKShowDialogTemplate(SDKDriverBaseC* driver, HWND parent, const char* name, DLGPROC proc, LPARAM param,
                              bool modeless, bool rightToLeft, char* used, int32_t size) {
  HMODULE module = DriverModule(driver);
  char templ[256];
  SDKDialogTemplateName(driver, name, templ, sizeof templ);
  if (used) SDKCopyString(used, templ, size);
  // If the copy cannot be made, the dialog is shown from the unchanged resource, without the
  // mirrored layout.
  if (rightToLeft && driver && driver->PatchDialogTemplate(templ) == 0) {
    const auto found = PatchedTemplates().find({module, templ});
    if (found != PatchedTemplates().end()) {
      auto* dialog = reinterpret_cast<LPCDLGTEMPLATEA>(found->second.data());
      if (modeless) return reinterpret_cast<INT_PTR>(CreateDialogIndirectParamA(module, dialog, parent, proc, param));
      return DialogBoxIndirectParamA(module, dialog, parent, proc, param);
    }
  }
  if (modeless) return reinterpret_cast<INT_PTR>(CreateDialogParamA(module, templ, parent, proc, param));
  return DialogBoxParamA(module, templ, parent, proc, param);
}

void SDKShowDialogErrorBox(SDKDriverBaseC* driver, HWND owner, uint32_t code, const char* templ, const char* call,
                           intptr_t result) {
  char text[1024] = {};
  const char* name = templ && templ[0] ? templ : "(no name)";
  // -1 is taken as a dialog that could not be shown, and code then says why. With another result
  // code is ignored.
  if (result != -1) {
    // The dialog ran and ended with an error code of the driver.
    char line[512] = {};
    // Negative results are looked up as driver errors; a positive one such as 7 is printed as "the
    // answer 7".
    if (result < 0) SDKFormatErrorText(driver, static_cast<int32_t>(result), line, sizeof line);
    else std::snprintf(line, sizeof line, "the answer %ld", static_cast<long>(result));
    std::snprintf(text, sizeof text, "The dialog \"%s\" ended with an error: %s", name, line);
  } else {
    char system[512] = {};
    if (code != 0)
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, system,
                     sizeof system, nullptr);
    // A code the system has no text for (the kit's own codes): the kit's
    // error line.
    if (code != 0 && !system[0]) SDKFormatErrorText(driver, static_cast<int32_t>(code), system, sizeof system);
    // System texts end in a line break, which would push the closing bracket of the message onto a
    // new line.
    for (size_t n = std::strlen(system); n > 0 && (system[n - 1] == '\n' || system[n - 1] == '\r'); --n)
      system[n - 1] = '\0';
    if (code != 0)
      std::snprintf(text, sizeof text, "The dialog \"%s\" cannot be shown: %s failed with error %u (%s)", name,
                    call ? call : "its call", static_cast<unsigned>(code), system[0] ? system : "no text");
    else
      std::snprintf(text, sizeof text, "The dialog \"%s\" cannot be shown: %s failed without an error code", name,
                    call ? call : "its call");
  }
  char caption[128];
  SDKLocalise("Dialog Error", caption, sizeof caption);
  MessageBoxA(owner, text, caption, MB_OK | MB_ICONINFORMATION);
}

void SDKKeepFirstHeight(LPARAM minMaxInfo, int32_t height) {
  auto* info = reinterpret_cast<MINMAXINFO*>(minMaxInfo);
  // The width has no lower limit from here; the height cannot be dragged below the given one.
  info->ptMinTrackSize.x = 0;
  info->ptMinTrackSize.y = height;
}

void SDKSplitSheetName(const char* name, char* list, int32_t listSize, char* caption, int32_t captionSize) {
  SDKCopyString(list, name ? name : "", listSize);
  // The first comma splits, so later ones belong to the caption: "GENERAL,Setup, part 2" gives the
  // list "GENERAL" and the caption "Setup, part 2".
  if (char* comma = std::strchr(list, ',')) {
    *comma = 0;
    SDKCopyString(caption, comma + 1, captionSize);
  } else {
    SDKLocalise("Properties for %s", caption, captionSize);
  }
}

int32_t SDKDriverBaseC::DoModalDialog(HWND parent, const char* name, uint32_t flags) {
  SDKLocaleScopeC scope(this);
  SDKSetCurrentDriver(this);
  const bool rightToLeft = UsePatchedTemplates();
  if (flags & SDK_DLG_SHEET) {
    char list[1024];
    char caption[256];
    SDKSplitSheetName(name, list, sizeof list, caption, sizeof caption);
    // Taken before DoPropertySheet runs. Only the outermost dialog builds and frees the module
    // list; a nested sheet uses the one already there.
    const bool first = m_lDialogCount == 0;
    if (first) BuildResourceModuleList(true);
    const int32_t answer = DoPropertySheet(parent, caption, list, flags, false, nullptr);
    if (first) FreeResourceModuleList();
    return answer;
  }
  // The dialog keeps a pointer to this local object. That works because the modal call below does
  // not return before the dialog has ended.
  SDKDlgParamsC params(this, name);
  const HWND owner = m_hDialogOwner;
  if (name && std::strcmp(name, "ABOUTDIALOG") == 0 && SDKShiftAndControlHeld()) m_Controls.m_bTagDisplay = 1;
  // A dialog opened from another one (a button's action) has flags of its
  // own; the outer dialog gets its flags back when it ends, so that its own
  // cancel still answers as that dialog asked.
  const int32_t outerFlags = m_lDialogFlags;
  m_lDialogFlags = static_cast<int32_t>(flags);
  EnterDialog();
  // Runs on every way out, exceptions included. The tests come before LeaveDialog lowers the
  // count: at 2 the outer flags return and the count drops to 1; at 1 the module list is freed and
  // then the control classes.
  struct Leave {
    SDKDriverBaseC* driver;
    int32_t outerFlags;
    ~Leave() {
      if (driver->m_lDialogCount == 1) driver->FreeResourceModuleList();
      if (driver->m_lDialogCount > 1) driver->m_lDialogFlags = outerFlags;
      driver->LeaveDialog();
    }
  } leave{this, outerFlags};
  const bool transaction = !(flags & SDK_DLG_NO_SAVE);
  // Opens the tag transaction: cancel and error restore these values, result 0 flushes them. It
  // must come before the dialog, whose handlers can change tags.
  if (transaction) TagSaveValue(0);
  if (m_lDialogCount == 1) BuildResourceModuleList(true);
  char templ[256];
  // Clears an older code, so that an error read after the call is not one left over from earlier
  // work.
  SetLastError(0);
  INT_PTR result;
  {
    SDKCreatingDialogC creating(&params);
    result = SDKShowDialogTemplate(this, parent, name, SDKDialogFunc, reinterpret_cast<LPARAM>(&params), false,
                                   rightToLeft, templ, sizeof templ);
  }
  // Read at once, before restoring tags or refreshing controls can overwrite it.
  const DWORD error = GetLastError();
  m_hDialogOwner = owner;
  if (result == VYX_ERR_CANCEL) {
    if (transaction) TagRestoreValue(0);
    // The handler is looked up by the template actually used, for example "SETUP_3_exitcancel",
    // while "start" and "exit" use the name passed in. It runs after the restore and gets no
    // window.
    CallExitCancel(templ);
    UpdateControls(1);
    // The value is worked out before Leave puts the outer flags back, so this dialog's own flags
    // decide.
    return (static_cast<uint32_t>(m_lDialogFlags) & SDK_DLG_RETURN_CANCEL) ? VYX_ERR_CANCEL : 0;
  }
  if (result != 0) {
    if (transaction) TagRestoreValue(0);
    UpdateControls(1);
    SDKShowDialogErrorBox(this, parent, error, templ, "DialogBoxParam", result);
    return static_cast<int32_t>(result);
  }
  if (transaction) TagFlushValue(0);
  return 0;
}

void SDKDriverBaseC::CallExitCancel(const char* name) { SDKCallDialogHandler(name, "exitcancel", this, nullptr, true); }

void SDKDriverBaseC::ForwardCommandToControl(WPARAM command, HWND dialog) {
  for (SDKControlLinkC* link = m_Controls.older; link != &m_Controls; link = link->older) {
    auto* control = static_cast<SDKCustCtrlC*>(link);
    if (!PlacedIn(control->m_hWnd, dialog)) continue;
    // The whole command is compared, notification code included. Control 1001 matches 1001 with
    // code 0, but not the same id with another code in the high word.
    if (static_cast<WPARAM>(static_cast<UINT>(GetDlgCtrlID(control->m_hWnd))) != command) continue;
    control->OnClick();
    // The walk ends here and does not touch the link again after OnClick has run.
    return;
  }
}

uint8_t SDKDriverBaseC::FindDialogControl(int32_t id, HWND dialog, SDKCustCtrlC** found) {
  for (SDKControlLinkC* link = m_Controls.older; link != &m_Controls; link = link->older) {
    auto* control = static_cast<SDKCustCtrlC*>(link);
    if (!PlacedIn(control->m_hWnd, dialog) || GetDlgCtrlID(control->m_hWnd) != id) continue;
    if (found) *found = control;
    // A 0 can mean a control that is no push control or no control at all; found tells the two
    // apart.
    return control->IsPushControl();
  }
  if (found) *found = nullptr;
  return 0;
}

// --- The dialog procedure ---------------------------------------------------------------------

extern "C" VYX_EXPORT INT_PTR SDKDialogFunc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  previousMessage = currentMessage;
  currentMessage = message;
  // During WM_INITDIALOG the user data is not set yet, so the parameters come from lParam, where
  // DoModalDialog passed them.
  auto* params = message == WM_INITDIALOG ? reinterpret_cast<SDKDlgParamsC*>(lParam)
                                          : reinterpret_cast<SDKDlgParamsC*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
  SDKDriverBaseC* driver = params ? params->m_pDriver : nullptr;
  // A C++ exception must not leave a window procedure and run through the system's own frames, so
  // it is stopped here.
  try {
    switch (message) {
      case WM_INITDIALOG:
        return InitDialog(dialog, params);
      case WM_SIZE:
        if (driver) driver->UpdateControls(1);
        return 0;
      case WM_GETMINMAXINFO:
        if (params) SDKKeepFirstHeight(lParam, params->m_lInitialHeight);
        return 0;
      case WM_HELP:
      case WM_CONTEXTMENU:
        if (!params || !driver) return 0;
        // HTML help opens by the dialog's name; the other kind needs the message itself to find
        // the control that was asked about.
        if (driver->m_Help.IsEnabled() && (driver->m_Help.GetFlags() & SDK_HELP_HTML))
          driver->ShowHelp(nullptr, params->m_pName);
        else
          driver->m_Help.HandleHelpMessage(dialog, message, wParam, lParam);
        return 1;
      case WM_NOTIFY:
        if (params && driver && SDKTooltips::Enabled()) driver->OnToolTipText(reinterpret_cast<NMHDR*>(lParam));
        return 0;
      case WM_DESTROY:
        // A dialog that ends another way than OK or Cancel drops its level too.
        SDKTooltips::CloseLevelOf(dialog);
        return 0;
      case WM_COMMAND:
        return DialogCommand(dialog, params, wParam);
      default:
        return 0;
    }
  } catch (...) {
    SDKShowErrorBox(driver, SDKCurrentErrorCode());
    // Ending with the cancel code makes DoModalDialog restore the tags, so a failed handler leaves
    // no half-made changes.
    EndDialog(dialog, VYX_ERR_CANCEL);
    return 0;
  }
}
