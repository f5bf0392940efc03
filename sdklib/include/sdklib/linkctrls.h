// Four smaller controls: the hot link ("SDKHotLink"), a text that acts as a
// push button ("SDKStaticPushFunc"), the colour button ("SDKCustomColor")
// and the date-time picker ("SDKDateTimePicker").
#pragma once

#include <string>

#include "sdklib/controlifaces.h"
#include "sdklib/custctrl.h"

// Window text "tag,address": the tag's value text shown underlined with a
// hand cursor; a click opens the address with the shell.
class SDKHotLinkC : public SDKCustCtrlC {
 public:
  SDKHotLinkC();
  ~SDKHotLinkC() override;
  void Update() override;
  void ParseWindowText(const char* text, int32_t capacity) override;
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // The 32 x 32 hand (hot spot 13, 7), created on first use.
  HCURSOR HandCursor();

  // At most 1023 characters.
  std::string m_Address;
  HCURSOR m_hCursor = nullptr;
  HFONT m_hLinkFont = nullptr;
};

// The rows of the hand cursor's AND and XOR planes, the most significant
// bit the leftmost pixel.
extern const uint32_t kSDKHandCursorAnd[32];
extern const uint32_t kSDKHandCursorXor[32];

// Window text "function[,caption[,tag]]": a click calls the driver
// module's function.
class SDKStaticPushFuncC : public SDKCustCtrlC {
 public:
  void Update() override;
  void ParseWindowText(const char* text, int32_t capacity) override;
  void OnClick() override;
  bool IsPushControl() override { return true; }
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  std::string m_FunctionName;
};

// A button filled with the colour (0x00BBGGRR) of a long tag; a click opens
// the colour dialog with the process's 16 custom colours.
class SDKCustomColorC : public SDKCustCtrlC {
 public:
  void Update() override;
  void DrawSwatch(const DRAWITEMSTRUCT* item);
  void ChooseColour();
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

// The process's custom colours of the colour dialog (16, initially white).
COLORREF* SDKCustomColours();

// A date-time picker whose time, format and notifications its tag's
// IDateTimePicker and companions handle.
class SDKDateTimePickerC : public SDKCustCtrlC {
 public:
  void Update() override;
  // The notification's answer; 1 asks for default processing.
  LRESULT OnNotify(NMHDR* header);
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // The format last given to the picker; the first one only starts the
  // comparison and is never sent itself.
  std::string m_CurrentFormat = "mm/dd/yyyy";
  SYSTEMTIME m_Time{};
};
