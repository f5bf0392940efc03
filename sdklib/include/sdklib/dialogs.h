// The dialogs of a driver: templates of the driver module shown by the kit,
// whose handlers the driver module exports by name ("<DIALOG>_start",
// "<DIALOG>_exit", "<DIALOG>_OnCancel", "<DIALOG>_exitcancel"), each called
// with (driver object, window) and answering a 32-bit value. The plain
// name is looked up first, then the decorated form "_<DIALOG>_<event>@8".
//
// Around a dialog the kit saves every tag value, restores the values on
// Cancel and drops the saved copies on OK (unless the dialog flags hold
// 0x20); the custom-control classes are registered while any dialog of the
// driver is open.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdklib/driverbase.h"
#include "sdklib/modeless.h"
#include "win32/ui/dialog.h"
#include "win32/ui/prsht.h"
#include "win32/ui/user.h"

// Dialog flags.
inline constexpr uint32_t SDK_DLG_RETURN_CANCEL = 0x4;  // a cancelled dialog answers -4526
inline constexpr uint32_t SDK_DLG_NO_SAVE = 0x20;       // no tag transaction around the dialog
inline constexpr uint32_t SDK_DLG_SHEET = 0x80;         // the name is a property-sheet page list
inline constexpr uint32_t SDK_DLG_PRESETS = 0x800;      // Cancel puts the presets folder back

// The parameters of one open dialog; the dialog's creation parameter and,
// once it is initialised, its user data.
class SDKDlgParamsC {
 public:
  SDKDlgParamsC() = default;
  SDKDlgParamsC(SDKDriverBaseC* driver, const char* name);
  virtual ~SDKDlgParamsC();
  SDKDlgParamsC(const SDKDlgParamsC&) = delete;
  SDKDlgParamsC& operator=(const SDKDlgParamsC&) = delete;

  virtual bool IsModeless() { return false; }
  void SetName(const char* name);

  SDKDriverBaseC* m_pDriver = nullptr;
  // The dialog name as asked (without the model suffix); handler names are
  // built from it.
  char* m_pName = nullptr;
  int32_t m_lInitialWidth = 0;
  int32_t m_lInitialHeight = 0;
  // 1 unless the caption ends in ",0": the dialog saves and restores the
  // "Window" and "SubWindow" values around itself.
  int32_t m_lWindowSelection = 0;
  int32_t m_lRefusal = 0;
  HWND m_hSheet = nullptr;
  PROPSHEETHEADERA m_Header = {};
  int32_t m_lLastPage = 0;
};

// The driver of a kit dialog: the one its parameters (its user data) name.
// Decision: a dialog's controls are made before WM_INITDIALOG stores the
// parameters as the dialog's user data; while a runner creates a dialog on
// this thread, a dialog without user data is that dialog, so a control
// (the preview's save and restore of the tag values) finds its driver in a
// plain dialog as it does on a sheet's page.
SDKDriverBaseC* SDKDialogDriver(HWND dialog);
// Names the parameters of the dialog a runner creates on this thread, for
// the life of the scope or until its WM_INITDIALOG (Done).
class SDKCreatingDialogC {
 public:
  explicit SDKCreatingDialogC(SDKDlgParamsC* params);
  ~SDKCreatingDialogC();
  SDKCreatingDialogC(const SDKCreatingDialogC&) = delete;
  SDKCreatingDialogC& operator=(const SDKCreatingDialogC&) = delete;
  // The dialog's parameters are its user data now.
  static void Done(SDKDlgParamsC* params);

 private:
  SDKDlgParamsC* m_pOuter;
};

class SDKModelessDlgParamsC : public SDKDlgParamsC {
 public:
  using SDKDlgParamsC::SDKDlgParamsC;
  bool IsModeless() override { return true; }

  SDKModelessRecordC* m_pRecord = nullptr;
  DLGPROC m_pDialogProc = nullptr;
  int32_t m_lPendingTagSaves = 0;
  int32_t m_lPendingWindowSaves = 0;
  int32_t m_lWidth = 0;
  int32_t m_lHeight = 0;
  // The dialog holds one nesting level of the driver until it closes.
  bool m_bLevelHeld = false;
};

// A function of the driver module called with (driver, window): dialog
// handlers and the functions that buttons and lists name.
typedef int32_t (*SDKDriverFunction)(SDKDriverBaseC* driver, HWND window);
// The driver module's export of that name, else of its decorated form
// "_<name>@8"; a name that does not fit in size characters (its end
// included) is not looked up. bound (128 characters, or null) receives the
// name found. Null when neither is exported.
SDKDriverFunction SDKFindDriverFunction(SDKDriverBaseC* driver, const char* name, size_t size, char* bound);

// Calls the handler base_event ("%s_%s" with the underscore flag, "%s%s"
// without), else its decorated form, with (driver, window); 0 when neither
// is exported or the names are empty.
int32_t SDKCallDialogHandler(const char* base, const char* event, SDKDriverBaseC* driver, HWND window,
                             bool underscore);

// The dialog procedure of every plain dialog (export ordinal 3).
extern "C" INT_PTR SDKDialogFunc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Whether Shift and Control are both held, each down and pressed since it
// was last asked (the tag-display mode of the dialogs that open meanwhile).
bool SDKShiftAndControlHeld();
// Shows the template of a dialog name with proc and param: the model's
// template when the module has it, else the name's; with rightToLeft the
// copy PatchDialogTemplate makes of it. Modal: the dialog's result (-1 when
// there is no such template); modeless: the window, or 0. used receives
// the template's name (bounded by size; may be null).
INT_PTR SDKShowDialogTemplate(SDKDriverBaseC* driver, HWND parent, const char* name, DLGPROC proc, LPARAM param,
                              bool modeless, bool rightToLeft, char* used, int32_t size);
// The "Dialog Error" box of a dialog that could not be shown or that ended
// with an error, information icon. Its text always says why: the template's
// name and, for a dialog that could not be shown (result -1, or no window),
// the call that failed with its system error code and that code's text
// (or that the system gave none); for a dialog that ended with another
// answer (result), the kit's error line for it.
void SDKShowDialogErrorBox(SDKDriverBaseC* driver, HWND owner, uint32_t code, const char* templ, const char* call,
                           intptr_t result = -1);
// What a modeless dialog or sheet still has saved ("Window" and "SubWindow"
// once per pending save, then every tag value once): restored (or, with
// restore false, dropped) / dropped after an accepted OK and, with
// saveAgain, saved anew as it was saved before, so that a later Cancel
// returns to the state of that OK.
void SDKUndoModelessSaves(SDKDriverBaseC* driver, SDKModelessDlgParamsC* params, bool restore);
void SDKCommitModelessSaves(SDKDriverBaseC* driver, SDKModelessDlgParamsC* params, bool saveAgain);
// A dialog's answer to WM_GETMINMAXINFO: any width, not lower than the
// height it had when it was first shown.
void SDKKeepFirstHeight(LPARAM minMaxInfo, int32_t height);
// The page list and the caption of a sheet's name "pages,caption" (the
// localised "Properties for %s" without a comma), each bounded by its size.
void SDKSplitSheetName(const char* name, char* list, int32_t listSize, char* caption, int32_t captionSize);
// Frees the driver's modeless parameters and scope (the driver goes).
void SDKFreeModelessState(SDKDriverBaseC* driver);
// The procedure of every modeless plain dialog.
INT_PTR CALLBACK ModelessDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Whether the driver module has a dialog template of that name.
bool SDKHasDialogTemplate(SDKDriverBaseC* driver, const char* name);
// The template a dialog name shows: "<NAME>_<model string id>" when the
// module has it, else the name itself; bounded by size.
void SDKDialogTemplateName(SDKDriverBaseC* driver, const char* name, char* buffer, int32_t size);

// --- Property sheets -----------------------------------------------------------------
// The Default and Copy buttons of a sheet, and the separator of GetPageList.
inline constexpr int SDK_ID_DEFAULT = 6;
inline constexpr int SDK_ID_COPY = 7;
inline constexpr int32_t SDK_PAGELIST_SEPARATOR = 8466;

// The pages of a page list: one zero-filled entry per name between '|'
// (its lParam a heap copy of the name), stored under "main" in the sheet
// page registry; none for a text that begins with "<propertysheet".
std::vector<PROPSHEETPAGEA>* SDKParsePageList(const char* pages);
// The registry of page arrays by sheet key (the kit uses "main").
std::map<std::string, std::shared_ptr<std::vector<PROPSHEETPAGEA>>>& SDKSheetPages();
// The title of a page template captioned "Title,TOPIC": a heap text (new[])
// holding the title, its terminator and the topic; null without a comma.
char* SDKGetTemplateTitle(const char* templateName);
int CALLBACK SDKPropertySheetCallback(HWND sheet, UINT message, LPARAM parameter);
INT_PTR CALLBACK PropertySheet_PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK SDKPropertySheetProc(HWND sheet, UINT message, WPARAM wParam, LPARAM lParam);
// The caption of a sheet from its format: the first '%' followed by '1'
// takes the device ("Config_1", or the scanner model followed by
// " <Simulated>" while it reads "no devices found"), by 's' or 'S' the
// scanner model ("ScannerID"); a later "%%" is one '%'. At most 127
// characters (a longer one is empty). The format is not changed.
std::string SDKSheetCaption(SDKDriverBaseC* driver, const char* format);

// What the sheets call of the parts built elsewhere: the sheet layout and
// panels, localisation and tooltips, context help, and the animation
// control's class. An empty hook is skipped; the layout, localisation, help
// and tooltip hooks start with the kit's own.
// The sheet geometry, measured on a sheet's first page: OK's and the tab
// control's window rectangles and the gap between OK and Cancel.
struct SDKSheetGeometryC {
  bool measured = false;
  RECT ok = {};
  RECT tab = {};
  int gap = 0;
};
// The layout hooks start with the kit's sheet layout: reset before each
// sheet, attached by its first page, the panels built after the Default and
// Copy buttons, the page sized, then (arrangeSheet) the registry emptied,
// the extra buttons fitted, the driver's button order kept and the panels
// stacked; sizePage and showPage also follow the page's WM_SIZE and
// WM_SHOWWINDOW (sizePage then without a driver).
struct SDKSheetHooksC {
  void (*resetLayout)(SDKDriverBaseC* driver, const SDKSheetGeometryC* geometry) = nullptr;
  void (*attachLayout)(HWND sheet, HWND page, SDKDriverBaseC* driver) = nullptr;
  void (*buildPanels)(HWND sheet, HWND page, SDKDriverBaseC* driver) = nullptr;
  void (*sizePage)(HWND page, SDKDriverBaseC* driver) = nullptr;
  void (*arrangeSheet)(HWND sheet, SDKDriverBaseC* driver) = nullptr;
  void (*showPage)(HWND page, WPARAM show) = nullptr;
  void (*localizeWindowTree)(HWND window) = nullptr;
  void (*localizeSheetTexts)(HWND sheet) = nullptr;
  void (*helpMessage)(SDKDriverBaseC* driver, HWND window, UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
  void (*toolTipText)(SDKDriverBaseC* driver, NMHDR* notice) = nullptr;
  void (*registerAnimateClass)(bool registering) = nullptr;
};
SDKSheetHooksC& SDKSheetHooks();
// The page a modal sheet opens on (its index in the page list): the page
// the last sheet was left on with OK, unless a caller puts another there.
int32_t& SDKSheetStartPage();
// The page entry at the tab control's selection of the sheet that runs.
const PROPSHEETPAGEA* SDKSelectedSheetPage(HWND sheet);
