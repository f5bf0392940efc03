// The callbacks of drvfilters' dialogs, exported by name for the kit's
// dialog procedure and custom controls, each called with the driver object
// and a window: the filter-list dialog "ZQIPDIALOG" (its start, OK and
// Cancel, the buttons and the double clicks of its lists) and the parameter
// dialogs "DLG_<TYPE>" of the six filter types with parameters.
//
// The filter-list dialog keeps the list in the module's cache while it runs
// and gives it back on Cancel; its OK writes the work file. A parameter
// dialog applies its entry's parameters to the tags when it starts and
// takes them back from the tags on OK, after checking its measurements.
// Shift held on OK or Cancel also sends OK or Cancel to the window that owns
// the dialog.
#include <cstring>

#include "drvfilters/driver.h"
#include "drvfilters/measure.h"
#include "sdklib/debug.h"
#include "sdklib/dialogs.h"
#include "sdklib/handleblock.h"
#include "win32/keys.h"
#include "win32/msgbox.h"
#include "win32/ui/user.h"

namespace {

// The windows that owned the filter-list dialog and the last parameter
// dialog when they started (their Cancel passes a Shift-held Cancel on).
HWND g_hListParent = nullptr;
HWND g_hParameterParent = nullptr;

// The caption of the module's message boxes, and the text of a message the
// string table lacks.
constexpr char kMessageCaption[] = "ZQIP2Config";
constexpr char kUnknownError[] = "An unknown error occured.";
// The message of a list that cannot be written.
constexpr uint32_t kListNotWritten = 5004;

SDK_DRIVERC* Own(SDKDriverBaseC* driver) { return dynamic_cast<SDK_DRIVERC*>(driver); }

bool ShiftHeld() { return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0; }

// The module's message of a number (at most 512 characters, in the user's
// language), in a box owned by the window.
void ShowMessage(SDK_DRIVERC* driver, HWND owner, uint32_t number) {
  char text[513] = {};
  if (driver->LoadString(number, text, sizeof text) <= 0) std::strcpy(text, kUnknownError);
  char shown[1024] = {};
  SDKLocalise(text, shown, sizeof shown);
  MessageBoxA(owner, shown, kMessageCaption, MB_OK);
}

// The exit routine of a parameter dialog: the measurements checked in
// order (a measurement of a line direction switched off reads empty and is
// passed over), the entry's parameters taken from the tags, Shift passed
// on.
int32_t ExitParameterDialog(SDKDriverBaseC* driver, HWND window, std::initializer_list<const char*> measures) {
  SDK_DRIVERC* d = Own(driver);
  if (!d) return 0;
  for (const char* name : measures) {
    SDKTagBaseC* tag = d->FindTagByName(name);
    if (!tag || !tag->IsApplicable()) continue;
    const int32_t error = ParseMeasure(tag->GetAscii());
    if (error == kMeasureOk) continue;
    ShowMessage(d, window, static_cast<uint32_t>(error));
    return VYX_ERR_CANCEL;
  }
  if (FilterEntry* entry = d->m_FiltersSelected.Current()) entry->CollectParameters(d);
  if (ShiftHeld()) PostMessageA(GetParent(window), WM_COMMAND, IDOK, 0);
  return 0;
}

int32_t StartParameterDialog(SDKDriverBaseC* driver, HWND window) {
  if (SDK_DRIVERC* d = Own(driver)) {
    if (FilterEntry* entry = d->m_FiltersSelected.Current()) {
      // A new entry shows the tags as they are; one read from the file sets
      // them from its parameters.
      if (entry->GetParameters().empty()) entry->CollectParameters(d);
      entry->ApplyParameters(d);
    }
  }
  g_hParameterParent = GetParent(window);
  return 0;
}

int32_t CancelParameterDialog(SDKDriverBaseC*, HWND) {
  if (ShiftHeld()) PostMessageA(g_hParameterParent, WM_COMMAND, IDCANCEL, 0);
  return 0;
}

}  // namespace

// --- The filter-list dialog -------------------------------------------------------------------

VYX_EXPORT int32_t ZQIPDIALOG_start(SDKDriverBaseC* driver, HWND window) {
  g_hListParent = GetParent(window);
  if (SDK_DRIVERC* d = Own(driver)) d->m_FiltersSelected.CacheChoices(true);
  return 0;
}

// A list that cannot be written keeps the dialog open with a message, and
// the work file its last good list.
VYX_EXPORT int32_t ZQIPDIALOG_exit(SDKDriverBaseC* driver, HWND window) {
  SDK_DRIVERC* d = Own(driver);
  if (d && d->WriteWorkFile() != 0) {
    ShowMessage(d, window, kListNotWritten);
    return VYX_ERR_CANCEL;
  }
  if (ShiftHeld()) PostMessageA(GetParent(window), WM_COMMAND, IDOK, 0);
  return 0;
}

VYX_EXPORT int32_t ZQIPDIALOG_exitcancel(SDKDriverBaseC* driver, HWND) {
  if (SDK_DRIVERC* d = Own(driver)) d->m_FiltersSelected.CacheChoices(false);
  if (ShiftHeld()) PostMessageA(g_hListParent, WM_COMMAND, IDCANCEL, 0);
  return 0;
}

VYX_EXPORT int32_t FilterAdd_Click(SDKDriverBaseC* driver, HWND) {
  if (SDK_DRIVERC* d = Own(driver)) d->m_FiltersSelected.Add(d->m_FiltersAvailable.GetAscii(), nullptr);
  return 0;
}

VYX_EXPORT int32_t FilterRemove_Click(SDKDriverBaseC* driver, HWND) {
  if (SDK_DRIVERC* d = Own(driver)) {
    const std::string selected = d->m_FiltersSelected.GetAscii();
    if (!selected.empty()) d->m_FiltersSelected.Remove(selected.c_str());
  }
  return 0;
}

VYX_EXPORT int32_t FilterMoveUp_Click(SDKDriverBaseC* driver, HWND) {
  if (SDK_DRIVERC* d = Own(driver)) d->m_FiltersSelected.MoveUp(nullptr);
  return 0;
}

VYX_EXPORT int32_t FilterMoveDown_Click(SDKDriverBaseC* driver, HWND) {
  if (SDK_DRIVERC* d = Own(driver)) d->m_FiltersSelected.MoveDown(nullptr);
  return 0;
}

// The parameter dialog of the selected entry's type, owned by the dialog
// the button or list sits in. On Cancel the tags keep what the user set (no
// tag transaction): the entry's parameters stay, and the next start applies
// them again.
VYX_EXPORT int32_t FilterConfigure_Click(SDKDriverBaseC* driver, HWND window) {
  SDK_DRIVERC* d = Own(driver);
  const FilterEntry* entry = d ? d->m_FiltersSelected.Current() : nullptr;
  if (!entry) return 0;
  const char* dialog = nullptr;
  switch (entry->GetTypeCode()) {
    case kFilterBarcode: dialog = "DLG_BARCODE"; break;
    case kFilterDilation: dialog = "DLG_DILATION"; break;
    case kFilterErosion: dialog = "DLG_EROSION"; break;
    case kFilterLineRemoval: dialog = "DLG_LINEREMOVAL"; break;
    case kFilterNoiseRemoval: dialog = "DLG_NOISEREMOVAL"; break;
    case kFilterSmoothing: dialog = "DLG_SMOOTHING"; break;
    default: return 0;
  }
  d->DoModalDialog(GetParent(window), dialog, SDK_DLG_NO_SAVE);
  return 0;
}

// --- The parameter dialogs --------------------------------------------------------------------

#define DRVFILTERS_PARAMETER_DIALOG(NAME, ...)                                                     \
  VYX_EXPORT int32_t NAME##_start(SDKDriverBaseC* driver, HWND window) {                        \
    return StartParameterDialog(driver, window);                                                  \
  }                                                                                               \
  VYX_EXPORT int32_t NAME##_exit(SDKDriverBaseC* driver, HWND window) {                         \
    return ExitParameterDialog(driver, window, {__VA_ARGS__});                                    \
  }                                                                                               \
  VYX_EXPORT int32_t NAME##_exitcancel(SDKDriverBaseC* driver, HWND window) {                   \
    return CancelParameterDialog(driver, window);                                                 \
  }
DRVFILTERS_PARAMETER_DIALOG(DLG_BARCODE)
DRVFILTERS_PARAMETER_DIALOG(DLG_DILATION)
DRVFILTERS_PARAMETER_DIALOG(DLG_EROSION)
DRVFILTERS_PARAMETER_DIALOG(DLG_LINEREMOVAL, "LineHMinLength", "LineHMaxGap", "LineVMinLength", "LineVMaxGap")
DRVFILTERS_PARAMETER_DIALOG(DLG_NOISEREMOVAL, "NoiseMaxHeight", "NoiseMaxWidth", "NoiseMinSeparation")
DRVFILTERS_PARAMETER_DIALOG(DLG_SMOOTHING)
#undef DRVFILTERS_PARAMETER_DIALOG
