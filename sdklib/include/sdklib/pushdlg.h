// The push-dialog button ("SDKPushDlg"): a push button that opens a
// sub-dialog of the driver with the dialog procedure, callbacks and tag
// transaction of every other dialog.
//
// Window text: <DIALOG>[,<caption>[,<hide>[,<tag>[,<shield>]]]]: the
// template base name; the caption (the dialog name when absent), localised;
// "1" hides the button unless the dialog flags hold 0x2; a tag that shows,
// enables and hides the button; a piece beginning with '1' shows the
// elevation shield.
#pragma once

#include <cstdint>

#include "sdklib/custctrl.h"

class SDKPushDlgC : public SDKCustCtrlC {
 public:
  SDKPushDlgC() = default;
  ~SDKPushDlgC() override;

  void Update() override;
  void ParseWindowText(const char* text, int32_t capacity) override;
  // Opens the sub-dialog ("<NAME>_<n>", then "<NAME>").
  void OnClick() override;
  bool IsPushControl() override { return true; }

  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // Whether the dialog flags let a button with the hide piece show.
  bool Allowed() const;

  uint8_t m_bHideUnlessAllowed = 0;
  char* m_pDialogName = nullptr;
  int32_t m_lHasFocus = 0;
  int32_t m_lPressed = 0;
  uint8_t m_bHidden = 0;
  uint8_t m_bShield = 0;
};
