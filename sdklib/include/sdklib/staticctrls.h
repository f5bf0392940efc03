// Controls that show rather than edit: the static ("SDKStatic") and the
// invisible timer ("SDKTimer").
#pragma once

#include <cstdint>
#include <string>

#include "sdklib/custctrl.h"

// A text of the dialog: a tag's value text, or a fixed text that follows a
// tag's visibility, or a fixed text alone. Window text:
//   "#n"        no tag; the driver's string n, or the kit version text for 0
//   "tag?text"  the tag binds visibility and enabling; text is shown
//   "tag"       the tag's value text is shown
// Properties "bold", "italic" and "underline" (on when the value begins
// with '1') give the static a font of its own, made from the dialog's font,
// which a later WM_SETFONT does not replace.
class SDKStaticC : public SDKCustCtrlC {
 public:
  ~SDKStaticC() override;
  void Update() override;
  void ParseWindowText(const char* text, int32_t capacity) override;
  void ParseProperties(const char* text) override;
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // Creates the static's own font from the dialog's (parent's) font when a
  // style property is set; none otherwise.
  void CreateOwnFont(HWND dialog);

  HFONT m_hOwnFont = nullptr;
  bool m_bBold = false;
  bool m_bItalic = false;
  bool m_bUnderline = false;
  // The window text held a fixed text ("#n" or "tag?text"), kept in
  // m_SecondText (at most 1023 characters).
  bool m_bFixedText = false;
};

// An invisible control whose timer lets the driver bring its derived values
// up to date (PrepareScan) and refreshes the dialog's controls. Window
// text: the interval in milliseconds.
class SDKTimerC : public SDKCustCtrlC {
 public:
  void Update() override {}
  void ParseWindowText(const char* text, int32_t capacity) override;
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // One WM_TIMER of timer 1.
  void OnTick();

  uint32_t m_dwInterval = 0;
};

// The interval a timer slows down to while a scan runs or kit tag 5632 is
// not 0.
inline constexpr uint32_t SDK_TIMER_SLOW_INTERVAL = 10000;
// The timer's process-wide state: a tick in progress, the slowed-down mark
// and an error box of a tick showing.
struct SDKTimerStateC {
  bool m_bTicking = false;
  bool m_bSlowedDown = false;
  bool m_bErrorShowing = false;
};
SDKTimerStateC& SDKTimerState();
