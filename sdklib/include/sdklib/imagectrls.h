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

#include "sdklib/comctllib.h"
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

// One picture per choice of the tag, kept in an image list and drawn by an
// owner-drawn button: the picture of the value's choice shows, and a click
// (or the space bar) steps the tag to its next choice. Window text: the base
// grammar; the first text is the bitmaps' name prefix, a choice's bitmap
// named the prefix and its value in decimal (IMG + 200 = "IMG200"). The
// properties "mask", "shrink", "center", "shrinkfactor" and "clear" set the
// flags below.
class SDKImageListC : public SDKCustCtrlC {
 public:
  // The flags.
  static constexpr uint32_t kMask = 1;        // images added with a mask colour and drawn transparent
  static constexpr uint32_t kShrink = 2;      // images scaled down to the control's size
  static constexpr uint32_t kCenterH = 4;     // centred horizontally
  static constexpr uint32_t kCenterV = 8;     // centred vertically
  static constexpr uint32_t kKeepBack = 16;   // the background under the image saved and put back

  ~SDKImageListC() override;
  void Update() override;
  void OnClick() override;
  void ParseProperties(const char* text) override;
  // Loads the bitmap of every choice ("%s%d" of the prefix and the choice's
  // value) into a new image list; answers whether any was found (false
  // without a tag). width and height (both non-zero) scale them down.
  bool BuildImages(const char* prefix, int32_t width, int32_t height, uint32_t flags);
  // The bitmap of a name from the resource modules, scaled down to at most
  // width x height (and the shrink factor) when both are given; null when no
  // module has it.
  HBITMAP LoadImageBitmap(const char* name, int32_t width, int32_t height);
  // A new bitmap of tw x th whose pixels average the areas of the source
  // that fall on them; null for a target larger than the source or empty.
  static HBITMAP ResampleBitmap(HBITMAP bitmap, int32_t tw, int32_t th);
  // The index of the image of a value: the current one when it stands for
  // it, else the first from the current one on, else the nearest before
  // it; -1 when none does.
  int32_t FindImage(int32_t value) const;
  void DrawImage(const DRAWITEMSTRUCT* item);
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  SDKCommonControlsLibrary m_CommonControls;
  HIMAGELIST m_hImageList = nullptr;
  BITMAP m_FirstImage{};
  int32_t m_lCurrentImage = 0;
  int32_t m_lLastDrawn = -1;
  int32_t m_lImageCount = 0;
  std::vector<int32_t> m_Values;
  uint32_t m_dwFlags = 0;
  HBITMAP m_hBackground = nullptr;
  int32_t m_lShrinkFactor = 100;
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
