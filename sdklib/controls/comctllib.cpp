// The common-controls library bound by name.
#include "sdklib/comctllib.h"

#include "win32/ui/gdi.h"

namespace {

// Process-wide: the library's classes were initialised once, and the
// mouse-tracking function found then.
bool initialised = false;
typedef BOOL (*TrackMouseEventProc)(LPTRACKMOUSEEVENT);
TrackMouseEventProc trackMouseEvent = nullptr;

}  // namespace

SDKCommonControlsLibrary::SDKCommonControlsLibrary() {
  m_hLibrary = LoadLibraryA("comctl32.dll");
  // Each object takes its own reference to the library, but the set-up below runs once per
  // process. The flag is set before the lookups, so a missing entry is not tried again.
  if (initialised || !m_hLibrary) return;
  initialised = true;
  typedef BOOL (*InitProc)(const INITCOMMONCONTROLSEX*);
  if (auto init = reinterpret_cast<InitProc>(Lookup("InitCommonControlsEx"))) {
    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_LISTVIEW_CLASSES;
    init(&icc);
  }
  // The function is exported with the leading underscore. The pointer is shared by later objects
  // and holds good as long as the library stays loaded.
  trackMouseEvent = reinterpret_cast<TrackMouseEventProc>(Lookup("_TrackMouseEvent"));
}

// A second call does nothing. Afterwards Lookup answers null, so the image-list wrappers return
// their failure values.
void SDKCommonControlsLibrary::Release() {
  if (m_hLibrary) FreeLibrary(m_hLibrary);
  m_hLibrary = nullptr;
}

// Null stands for a missing library as well as a missing entry, which lets the wrappers make do
// with one test.
FARPROC SDKCommonControlsLibrary::Lookup(const char* name) const {
  return m_hLibrary ? GetProcAddress(m_hLibrary, name) : nullptr;
}

BOOL SDKCommonControlsLibrary::TrackMouseEvent(LPTRACKMOUSEEVENT event) {
  return trackMouseEvent ? trackMouseEvent(event) : 0;
}

int SDKCommonControlsLibrary::ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
  // decltype takes the signature from the header without evaluating the name, so the call is
  // type-checked but needs no import of the function. The other wrappers work the same way; -1 is
  // the function's own failure value.
  auto f = reinterpret_cast<decltype(&::ImageList_Add)>(Lookup("ImageList_Add"));
  return f ? f(list, image, mask) : -1;
}

int SDKCommonControlsLibrary::ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask) {
  auto f = reinterpret_cast<decltype(&::ImageList_AddMasked)>(Lookup("ImageList_AddMasked"));
  return f ? f(list, image, mask) : -1;
}

HIMAGELIST SDKCommonControlsLibrary::ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
  auto f = reinterpret_cast<decltype(&::ImageList_Create)>(Lookup("ImageList_Create"));
  return f ? f(cx, cy, flags, initial, grow) : nullptr;
}

BOOL SDKCommonControlsLibrary::ImageList_Destroy(HIMAGELIST list) {
  auto f = reinterpret_cast<decltype(&::ImageList_Destroy)>(Lookup("ImageList_Destroy"));
  return f ? f(list) : 0;
}

BOOL SDKCommonControlsLibrary::ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
  auto f = reinterpret_cast<decltype(&::ImageList_Draw)>(Lookup("ImageList_Draw"));
  return f ? f(list, index, dc, x, y, style) : 0;
}

int SDKCommonControlsLibrary::ImageList_GetImageCount(HIMAGELIST list) {
  auto f = reinterpret_cast<decltype(&::ImageList_GetImageCount)>(Lookup("ImageList_GetImageCount"));
  return f ? f(list) : 0;
}

BOOL SDKCommonControlsLibrary::ImageList_GetImageInfo(HIMAGELIST list, int index, IMAGEINFO* info) {
  auto f = reinterpret_cast<decltype(&::ImageList_GetImageInfo)>(Lookup("ImageList_GetImageInfo"));
  return f ? f(list, index, info) : 0;
}

COLORREF SDKCommonControlsLibrary::ImageList_SetBkColor(HIMAGELIST list, COLORREF colour) {
  auto f = reinterpret_cast<decltype(&::ImageList_SetBkColor)>(Lookup("ImageList_SetBkColor"));
  // The fallback is 0xFFFFFFFF, the same value as CLR_NONE, so a caller cannot tell a missing
  // function from an image list that had no background colour.
  return f ? f(list, colour) : static_cast<COLORREF>(-1);
}

HIMAGELIST SDKCommonControlsLibrary::ImageList_LoadImageA(HINSTANCE instance, LPCSTR name, int cx, int grow,
                                                          COLORREF mask) {
  auto f = reinterpret_cast<decltype(&::ImageList_LoadImageA)>(Lookup("ImageList_LoadImageA"));
  return f ? f(instance, name, cx, grow, mask, IMAGE_BITMAP, 0) : nullptr;
}

HIMAGELIST SDKCommonControlsLibrary::ImageList_LoadImageA(HINSTANCE instance, LPCSTR name, int cx, int grow) {
  auto f = reinterpret_cast<decltype(&::ImageList_LoadImageA)>(Lookup("ImageList_LoadImageA"));
  // With CLR_DEFAULT the pixel at the top left corner gives the transparent colour, and
  // LR_LOADMAP3DCOLORS replaces the standard greys with the system's 3-D colours.
  return f ? f(instance, name, cx, grow, CLR_DEFAULT, IMAGE_BITMAP, LR_LOADTRANSPARENT | LR_LOADMAP3DCOLORS) : nullptr;
}
