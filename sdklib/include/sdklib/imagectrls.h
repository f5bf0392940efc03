// Controls that draw pictures or start a preview: the preview button
// ("SDKPreviewButton"), the icon ("SDKIcon"), the owner-drawn area ("SDKOwnerDraw"), the animation
// host ("SDKAnimate") and the kit's frame-animation window
// ("VyxAnimateCtrlNew"). Bitmaps come from the driver's resource modules,
// each name looked up with each module's prefix, the first module that has
// it winning.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdklib/custctrl.h"
#include "win32/ui/controls.h"
#include "win32/ui/gdi.h"

// The animation window's set-frames message: wParam the frame count, lParam
// the frame list (an array of pointers to packed device-independent
// bitmaps: header, colour table, rows).
#define SDK_WM_ANIMATE_SETFRAMES (WM_USER + 60)
// The owner-drawn area's refresh message, sent on every Update.
#define SDK_WM_OWNERDRAW_UPDATE (WM_USER + 100)

// A push button that runs a preview scan. Window text text1[,text2[,tag]]:
// the number handed to the application's preview callback, the caption
// (text1 when there is none), the tag that shows and enables the button.
// The button stays disabled in a dialog the application opened without the
// preview flag (dialog flag 0x08).
class SDKPreviewButtonC : public SDKCustCtrlC {
 public:
  void Update() override;
  void ParseWindowText(const char* text, int32_t capacity) override;
  void OnClick() override;
  bool IsPushControl() override { return true; }
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

// The application's preview function that the "PreviewCallback" tag holds:
// (the driver's runtime handle, the button's control window, the number of
// its first text); answers an error code, 0 for success.
typedef int32_t (*SDKPreviewCallback)(VyxHandleBlock* instance, HWND window, int32_t number);

// A bitmap chosen by the tag's value: the first text is a name prefix, the
// bitmap's name the prefix and the value text without spaces, upper-cased,
// at most 31 characters. A click (or the space bar) steps the tag to its
// next choice. An extended style bit 0x2 in the template loads the bitmap
// transparent.
class SDKIconC : public SDKCustCtrlC {
 public:
  ~SDKIconC() override;
  void Update() override;
  void OnClick() override;
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  std::string m_BitmapName;
  bool m_bTransparent = false;
  HBITMAP m_hBitmap = nullptr;
};

// A blank area whose every message goes to a function the driver module
// exports. Window text [digits],function: the user value and the
// function's name; without a comma after the digits there is no function
// and the area only does what a plain window does. The control binds no
// tag.
class SDKImageC : public SDKCustCtrlC {
 public:
  // (driver, user value, window, message, wParam, lParam) -> the message's answer.
  typedef LRESULT (*Callback)(SDKDriverBaseC* driver, int32_t user, HWND window, UINT message, WPARAM wParam,
                              LPARAM lParam);
  void Update() override;
  void ParseWindowText(const char* text, int32_t capacity) override;
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  std::string m_FunctionName;
  Callback m_pCallback = nullptr;
  int32_t m_lUserValue = 0;
};

// The host of an animation window; it binds no tag and reads no text, and
// hands its window an empty frame list.
class SDKAnimateC : public SDKCustCtrlC {
 public:
  void Update() override {}
  void ParseWindowText(const char*, int32_t) override {}
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  const BITMAPINFOHEADER* m_Frames[1] = {nullptr};
  int32_t m_lFrameCount = 0;
};

// The frame-animation window: its frames shown one after another, 500 ms
// each, while it has two or more. With none it paints only its background.
namespace VyxAnimateCtrlNew {
LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
}

// Registers "VyxAnimateCtrlNew" for the driver module (registering true) or
// removes it; the dialog runners call it with their first registration set
// and after the last, the driver object's destruction once more.
void SDKRegisterAnimateWindowClass(bool registering);
