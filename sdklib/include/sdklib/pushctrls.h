// The push controls: the push button ("SDKPushButton") that sets its tag to
// a value, the push-properties button ("SDKPushProperties") that opens a
// property sheet of named pages, and the push-func button ("SDKPushFunc")
// that calls a function the driver module exports; with the ready functions
// the kit exports for push-func buttons.
#pragma once

#include <string>

#include "sdklib/custctrl.h"

// Window text "tag,value,caption": a click sets the value (the first text),
// or, when the button is checked, the first other choice.
class SDKPushButtonC : public SDKCustCtrlC {
 public:
  void Update() override;
  void OnClick() override;
  bool IsPushControl() override { return true; }
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

// Window text "pages,caption,tag,sheet caption" (the later fields may be
// missing): the page names separated by '|', the button's caption, the tag
// that shows and hides the button, the caption of the sheet.
class SDKPushPropertiesC : public SDKCustCtrlC {
 public:
  void Update() override;
  void ParseWindowText(const char* text, int32_t capacity) override;
  void OnClick() override;
  bool IsPushControl() override { return true; }
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  std::string m_PageList;
  // At most 127 characters.
  std::string m_SheetCaption = "Properties for %s";
};

// Window text "function,caption,tag,shield" (the later fields may be
// missing). With BS_BITMAP or BS_ICON in the template's style the caption
// names the bitmap (looked up in the driver's resource modules, each with
// its prefix) or the icon the button shows; a shield field "1" gives the
// elevation shield.
class SDKPushFuncC : public SDKCustCtrlC {
 public:
  ~SDKPushFuncC() override;
  void Update() override;
  void ParseWindowText(const char* text, int32_t capacity) override;
  void OnClick() override;
  bool IsPushControl() override { return true; }
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  std::string m_FunctionName;
  // The bitmap or icon shown (deleted with the window) and the monochrome
  // copy of the bitmap shown while the button is disabled.
  HANDLE m_hImage = nullptr;
  HBITMAP m_hDisabledImage = nullptr;
  bool m_bShield = false;

 private:
  // The bitmap matching the enabled state, on a bitmap button.
  void ShowImage(bool enabled);
};

// Functions for push-func buttons, called with the driver and the button's
// window; both answer 0. SDKDefaultFunc sets every tag to its default,
// SDKDefaultChildrenFunc the tags of the controls of the button's dialog;
// the value of UseOldAffects (5374) is kept around the reset.
extern "C" int32_t SDKDefaultFunc(SDKDriverBaseC* driver, HWND window);
extern "C" int32_t SDKDefaultChildrenFunc(SDKDriverBaseC* driver, HWND window);
// Read a gamma table or dither pattern file chosen in an open dialog into the
// driver's table tag (LoadGammaFile or LoadDitherFile with the table's size
// tags) when the driver has that table tag; each answers 0.
//   SDKDitherAReadFunc  1352 (height 1304, width 1336)
//   SDKDitherBReadFunc  1353 (height 1305, width 1337)
//   SDKGammaRedReadFunc 1384 (length 1368), Green 1385 (1369), Blue 1386
//   (1370), Mono 1387 (1371)
extern "C" int32_t SDKDitherAReadFunc(SDKDriverBaseC* driver, HWND window);
extern "C" int32_t SDKDitherBReadFunc(SDKDriverBaseC* driver, HWND window);
extern "C" int32_t SDKGammaRedReadFunc(SDKDriverBaseC* driver, HWND window);
extern "C" int32_t SDKGammaGreenReadFunc(SDKDriverBaseC* driver, HWND window);
extern "C" int32_t SDKGammaBlueReadFunc(SDKDriverBaseC* driver, HWND window);
extern "C" int32_t SDKGammaMonoReadFunc(SDKDriverBaseC* driver, HWND window);
// The network scanners' sheet for a push-func button (the button's dialog
// as owner) and the colour-picking start of the preview; both answer 0.
extern "C" int32_t SDKNetworkDialogFunc(SDKDriverBaseC* driver, HWND window);
extern "C" int32_t StaticSelectColorBegin(SDKDriverBaseC* driver, HWND window);
