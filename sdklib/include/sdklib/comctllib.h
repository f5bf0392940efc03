// The common-controls library as the custom controls bind it: "comctl32.dll"
// loaded by name, its functions looked up by name.
#pragma once

#include "win32/module.h"
#include "win32/ui/commctrl.h"

// The first construction in the process calls "InitCommonControlsEx" (when
// the library has it) for the list-view classes and looks up
// "_TrackMouseEvent" for the whole process; later constructions only load
// the library. The image-list functions are looked up at every call and
// answer their failure value (given after each) when the library lacks them.
class SDKCommonControlsLibrary {
 public:
  SDKCommonControlsLibrary();
  ~SDKCommonControlsLibrary() { Release(); }
  SDKCommonControlsLibrary(const SDKCommonControlsLibrary&) = delete;
  SDKCommonControlsLibrary& operator=(const SDKCommonControlsLibrary&) = delete;

  // Frees the library (if loaded) and forgets its handle.
  void Release();
  HMODULE GetHandle() const { return m_hLibrary; }

  BOOL TrackMouseEvent(LPTRACKMOUSEEVENT event);                                  // 0
  int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);                // -1
  int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask);          // -1
  HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);   // none
  BOOL ImageList_Destroy(HIMAGELIST list);                                          // 0
  BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);  // 0
  int ImageList_GetImageCount(HIMAGELIST list);                                     // 0
  BOOL ImageList_GetImageInfo(HIMAGELIST list, int index, IMAGEINFO* info);         // 0
  COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF colour);                  // -1
  // A bitmap resource loaded with no load flags (none on failure).
  HIMAGELIST ImageList_LoadImageA(HINSTANCE instance, LPCSTR name, int cx, int grow, COLORREF mask);
  // The same with the mask colour CLR_DEFAULT and the flags
  // LR_LOADTRANSPARENT | LR_LOADMAP3DCOLORS.
  HIMAGELIST ImageList_LoadImageA(HINSTANCE instance, LPCSTR name, int cx, int grow);

 private:
  FARPROC Lookup(const char* name) const;
  HMODULE m_hLibrary = nullptr;
};
