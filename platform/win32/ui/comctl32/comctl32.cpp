// "comctl32.dll": the entry points callers bind by name; the window system
// does the work.
#include "win32/ui/commctrl.h"

// The asm label sets the symbol name that callers look up, while the C++ name stays distinct from
// the function declared in the header. The label has to stand on a declaration that comes before
// the definition.
VYX_EXPORT void comctl32InitCommonControls() __asm__("InitCommonControls");
VYX_EXPORT BOOL comctl32InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) __asm__("InitCommonControlsEx");
// This exported name starts with an underscore, unlike TrackMouseEvent in the header.
VYX_EXPORT BOOL comctl32TrackMouseEvent(LPTRACKMOUSEEVENT event) __asm__("_TrackMouseEvent");
VYX_EXPORT INT_PTR comctl32PropertySheetA(LPCPROPSHEETHEADERA header) __asm__("PropertySheetA");

// The form without arguments fills in a request for ICC_WIN95_CLASSES and takes the same path as
// the Ex form. A failure cannot be reported because the export returns void.
void comctl32InitCommonControls() {
  INITCOMMONCONTROLSEX all{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  win32::ui::initCommonControls(&all);
}
// The pointer goes on as received; neither null nor dwSize is checked here.
BOOL comctl32InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) { return win32::ui::initCommonControls(icc); }
BOOL comctl32TrackMouseEvent(LPTRACKMOUSEEVENT event) { return win32::ui::trackMouseEvent(event); }
INT_PTR comctl32PropertySheetA(LPCPROPSHEETHEADERA header) { return win32::ui::propertySheet(header); }

// Image lists.
VYX_EXPORT HIMAGELIST comctl32ImageListCreate(int cx, int cy, UINT flags, int initial, int grow) __asm__("ImageList_Create");
// A caller that binds by name gets no check of the signature, so parameter order and types must
// stay as the Win32 API has them.
VYX_EXPORT BOOL comctl32ImageListDestroy(HIMAGELIST list) __asm__("ImageList_Destroy");
VYX_EXPORT int comctl32ImageListAdd(HIMAGELIST list, HBITMAP image, HBITMAP mask) __asm__("ImageList_Add");
VYX_EXPORT int comctl32ImageListAddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask) __asm__("ImageList_AddMasked");
VYX_EXPORT BOOL comctl32ImageListDraw(HIMAGELIST list, int i, HDC dc, int x, int y, UINT style) __asm__("ImageList_Draw");
VYX_EXPORT int comctl32ImageListGetImageCount(HIMAGELIST list) __asm__("ImageList_GetImageCount");
VYX_EXPORT BOOL comctl32ImageListGetImageInfo(HIMAGELIST list, int i, IMAGEINFO* info) __asm__("ImageList_GetImageInfo");
VYX_EXPORT COLORREF comctl32ImageListSetBkColor(HIMAGELIST list, COLORREF color) __asm__("ImageList_SetBkColor");
VYX_EXPORT HIMAGELIST comctl32ImageListLoadImageA(HINSTANCE instance, LPCSTR name, int cx, int grow, COLORREF mask,
                                                  UINT type, UINT flags) __asm__("ImageList_LoadImageA");

// The handle is passed back unwrapped, so the other image list exports can hand it straight on.
HIMAGELIST comctl32ImageListCreate(int cx, int cy, UINT flags, int initial, int grow) {
  return ImageList_Create(cx, cy, flags, initial, grow);
}
BOOL comctl32ImageListDestroy(HIMAGELIST list) { return ImageList_Destroy(list); }
int comctl32ImageListAdd(HIMAGELIST list, HBITMAP image, HBITMAP mask) { return ImageList_Add(list, image, mask); }
// The mask here is a colour that marks transparent pixels, not a second bitmap as in
// ImageList_Add.
int comctl32ImageListAddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask) {
  return ImageList_AddMasked(list, image, mask);
}
BOOL comctl32ImageListDraw(HIMAGELIST list, int i, HDC dc, int x, int y, UINT style) {
  return ImageList_Draw(list, i, dc, x, y, style);
}
int comctl32ImageListGetImageCount(HIMAGELIST list) { return ImageList_GetImageCount(list); }
BOOL comctl32ImageListGetImageInfo(HIMAGELIST list, int i, IMAGEINFO* info) {
  return ImageList_GetImageInfo(list, i, info);
}
COLORREF comctl32ImageListSetBkColor(HIMAGELIST list, COLORREF color) { return ImageList_SetBkColor(list, color); }
HIMAGELIST comctl32ImageListLoadImageA(HINSTANCE instance, LPCSTR name, int cx, int grow, COLORREF mask, UINT type,
                                       UINT flags) {
  // A list loaded this way is released with ImageList_Destroy, like one from ImageList_Create.
  return ImageList_LoadImageA(instance, name, cx, grow, mask, type, flags);
}
