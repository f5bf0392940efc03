// The window classes of the custom controls: one record per class, by name.
// SDKControlClassesC (the registration set of a driver's open dialogs)
// registers the kit's class names in their order through the control-class
// hook, whose kit form is SDKRegisterControlClass below: a name with a
// record here is registered for the driver module's instance, one without
// (a control family not built yet) registers nothing.
#include <cstring>
#include <strings.h>

#include "sdklib/choicectrls.h"
#include "sdklib/editctrls.h"
#include "sdklib/imagectrls.h"
#include "sdklib/linkctrls.h"
#include "sdklib/listctrls.h"
#include "sdklib/panels.h"
#include "sdklib/previewctrls.h"
#include "sdklib/previmg.h"
#include "sdklib/pushctrls.h"
#include "sdklib/pushdlg.h"
#include "sdklib/staticctrls.h"
#include "win32/module.h"

namespace {

struct ClassRecord {
  const char* name;
  WNDPROC proc;
  UINT style;
  LPCSTR cursor;  // a system cursor, or none
  // The background brush: a system colour index plus one, or kLightGray.
  uintptr_t background;
  int extraBytes = 0;
};

// The light-gray stock brush.
constexpr uintptr_t kLightGray = ~uintptr_t{0};

// No class cursor, extra bytes or class style unless given.
const ClassRecord kClassRecords[] = {
    {"SDKCheckBox", SDKCheckBoxC::WndProc, 0, nullptr, COLOR_MENU + 1},
    {"SDKComboBox", SDKComboBoxC::WndProc, 0, nullptr, COLOR_WINDOW + 1},
    // The preview member: the host, the ruler and the image window; the
    // update member: its host, the same ruler and the update image window.
    {"SDKPreview", SDKPreviewC::WndProc, CS_DBLCLKS, nullptr, kLightGray},
    {"SDKRuler", SDKRulerC::WndProc, CS_DBLCLKS, nullptr, kLightGray},
    {"SDKPrevImg", SDKPrevImgC::WndProc, CS_DBLCLKS, nullptr, 12},
    {"SDKUpdate", SDKPreviewC::UpdateWndProc, CS_DBLCLKS, nullptr, kLightGray},
    {"SDKUpdateImg", SDKPrevImgC::WndProc, CS_DBLCLKS, nullptr, 12},
    {"SDKPushDlg", SDKPushDlgC::WndProc, 0, nullptr, COLOR_WINDOW + 1},
    {"SDKRadio", SDKRadioC::WndProc, 0, nullptr, COLOR_MENU + 1},
    {"SDKEdit", SDKEditC::WndProc, 0, nullptr, COLOR_WINDOW + 1},
    {"SDKEditSlider", SDKEditSliderC::WndProc, 0, nullptr, COLOR_BTNFACE + 1},
    {"SDKHScroll", SDKHScrollC::WndProc, 0, nullptr, COLOR_MENU + 1},
    {"SDKVScroll", SDKVScrollC::WndProc, 0, nullptr, COLOR_MENU + 1},
    {"SDKHSlider", SDKHSliderC::WndProc, 0, nullptr, COLOR_BTNFACE + 1},
    {"SDKPushButton", SDKPushButtonC::WndProc, 0, nullptr, COLOR_WINDOW + 1},
    {"SDKPushProperties", SDKPushPropertiesC::WndProc, 0, nullptr, COLOR_BTNFACE + 1},
    {"SDKPushFunc", SDKPushFuncC::WndProc, 0, nullptr, COLOR_WINDOW + 1},
    {"SDKListBox", SDKListBoxC::WndProc, 0, nullptr, COLOR_BTNFACE + 1},
    {"SDKHotLink", SDKHotLinkC::WndProc, 0, nullptr, COLOR_MENU + 1},
    {"SDKOwnerDrawListBox", SDKOwnerDrawListBoxC::WndProc, 0, nullptr, COLOR_BTNFACE + 1},
    {"SDKStaticPushFunc", SDKStaticPushFuncC::WndProc, 0, nullptr, COLOR_WINDOW + 1},
    {"SDKCustomColor", SDKCustomColorC::WndProc, 0, nullptr, COLOR_BTNFACE + 1},
    {"SDKDateTimePicker", SDKDateTimePickerC::WndProc, 0, nullptr, COLOR_BTNFACE + 1},
    {"SDKMultiListBox", SDKMultiListBoxC::WndProc, 0, nullptr, COLOR_BTNFACE + 1},
    {"SDKDialogPanel", SDKDialogPanelC::WndProc, CS_PARENTDC | CS_DBLCLKS, IDC_ARROW, COLOR_BTNFACE + 1,
     SDK_PANEL_EXTRA_BYTES},
    {"SDKPanelBar", SDKDialogPanelBarC::WndProc, CS_PARENTDC | CS_DBLCLKS, IDC_HAND, COLOR_BTNFACE + 1},
    // The static and the timer.
    {"SDKStatic", SDKStaticC::WndProc, 0, nullptr, COLOR_MENU + 1},
    {"SDKTimer", SDKTimerC::WndProc, 0, nullptr, COLOR_BTNFACE + 1},
    // The pictures and the preview button.
    {"SDKPreviewButton", SDKPreviewButtonC::WndProc, 0, nullptr, COLOR_WINDOW + 1},
    {"SDKIcon", SDKIconC::WndProc, 0, nullptr, COLOR_BTNFACE + 1},
    {"SDKAnimate", SDKAnimateC::WndProc, 0, nullptr, COLOR_BTNFACE + 1},
    {"SDKCheckList", SDKCheckListC::WndProc, 0, nullptr, COLOR_MENU + 1},
    {"SDKOwnerDraw", SDKImageC::WndProc, CS_DBLCLKS, nullptr, COLOR_BTNFACE + 1},
    {"SDKImageList", SDKImageListC::WndProc, 0, nullptr, COLOR_BTNFACE + 1},
};

const ClassRecord* FindRecord(const char* name) {
  if (!name) return nullptr;
  for (const ClassRecord& record : kClassRecords)
    if (strcasecmp(record.name, name) == 0) return &record;
  return nullptr;
}

HINSTANCE ModuleInstance() { return win32::moduleFromAddress(reinterpret_cast<const void*>(&FindRecord)); }

}  // namespace

WNDPROC SDKControlClassProc(const char* name) {
  const ClassRecord* record = FindRecord(name);
  return record ? record->proc : nullptr;
}

void SDKRegisterControlClass(const char* name, bool registering) {
  const ClassRecord* record = FindRecord(name);
  if (!record) return;
  // The results are not tested: a class registered twice (as "SDKRuler" is)
  // stays registered once.
  if (!registering) {
    UnregisterClassA(record->name, ModuleInstance());
    return;
  }
  WNDCLASSA wc{};
  wc.style = record->style;
  wc.lpfnWndProc = record->proc;
  wc.cbWndExtra = record->extraBytes;
  wc.hInstance = ModuleInstance();
  wc.hCursor = record->cursor ? LoadCursorA(nullptr, record->cursor) : nullptr;
  wc.hbrBackground = record->background == kLightGray ? static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH))
                                                      : reinterpret_cast<HBRUSH>(record->background);
  wc.lpszClassName = record->name;
  RegisterClassA(&wc);
}
