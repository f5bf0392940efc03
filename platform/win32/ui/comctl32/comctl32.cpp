// "comctl32.dll": the entry points callers bind by name; the window system
// does the work.
#include "win32/ui/commctrl.h"

VYX_EXPORT void comctl32InitCommonControls() __asm__("InitCommonControls");
VYX_EXPORT BOOL comctl32InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) __asm__("InitCommonControlsEx");
VYX_EXPORT BOOL comctl32TrackMouseEvent(LPTRACKMOUSEEVENT event) __asm__("_TrackMouseEvent");
VYX_EXPORT INT_PTR comctl32PropertySheetA(LPCPROPSHEETHEADERA header) __asm__("PropertySheetA");

void comctl32InitCommonControls() {
  INITCOMMONCONTROLSEX all{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  win32::ui::initCommonControls(&all);
}
BOOL comctl32InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) { return win32::ui::initCommonControls(icc); }
BOOL comctl32TrackMouseEvent(LPTRACKMOUSEEVENT event) { return win32::ui::trackMouseEvent(event); }
INT_PTR comctl32PropertySheetA(LPCPROPSHEETHEADERA header) { return win32::ui::propertySheet(header); }
