// The controls that let the user type or step through a tag's values: the
// edit ("SDKEdit"), optionally with an up-down control, the horizontal and
// vertical scroll bars ("SDKHScroll", "SDKVScroll") and the slider
// ("SDKHSlider").
#pragma once

#include <string>

#include "sdklib/custctrl.h"

// A scroll bar whose positions are the choices of its tag; the property
// "scrollcolor" gives its background colour.
class SDKScrollC : public SDKCustCtrlC {
 public:
  explicit SDKScrollC(bool vertical) : m_bVertical(vertical) {}
  void Update() override;
  void ParseProperties(const char* text) override;
  // A scroll message of the inner bar (WM_HSCROLL or WM_VSCROLL): the new
  // position by the scroll code becomes the tag's value.
  void Scroll(int code, int thumb);

  // -1 (top byte 0xFF) = none.
  COLORREF m_ScrollColor = 0xFFFFFFFF;
  const bool m_bVertical;
};

class SDKHScrollC : public SDKScrollC {
 public:
  SDKHScrollC() : SDKScrollC(false) {}
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

class SDKVScrollC : public SDKScrollC {
 public:
  SDKVScrollC() : SDKScrollC(true) {}
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

// Window text: the base grammar; options from the properties ("spin",
// "limit", "combo") or, without properties, the legacy elements "<spin>",
// "<limit>" / "<limit:n>" and "<combo>" after the first ','. The typed text
// reaches the tag when the edit loses the focus, or at every keystroke with
// a first text "1"; the up-down control steps through the choices.
class SDKEditC : public SDKCustCtrlC {
 public:
  SDKEditC();
  void Update() override;
  void ParseProperties(const char* text) override;
  // Appended after the base operations: the edit's character limit.
  virtual void ApplyLimit();
  // The position of the tag's value among its choices (0 when none).
  int32_t IndexOfValue();
  // An up-down step from position by delta (UDN_DELTAPOS).
  void SpinDelta(int32_t position, int32_t delta);
  // The typed text becomes the tag's value.
  void Commit();
  // The control window, the edit and the up-down control take the state.
  void EnableEdit(bool enable);
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  bool m_bLimitSet = false;
  bool m_bSpin = false;
  bool m_bCombo = false;
  // -1: the length of the tag's maximum.
  int32_t m_lLimit = -1;
  HWND m_hUpDown = nullptr;
  HWND m_hDropButton = nullptr;
  bool m_bSpinChanged = false;
  int32_t m_lLastWidth = 0;
  bool m_bMultiLine = false;
};

// The drop-down button of an edit with the "combo" option
// ("SDKEditSlider"): a click (or Alt+Down in the edit) opens a popup slider
// of the edit's tag under the edit; property "thumb" (or the legacy
// element <combo:n>) gives its thumb length.
class SDKEditSliderC : public SDKCustCtrlC {
 public:
  void Update() override;
  void OnClick() override;
  void ParseProperties(const char* text) override;
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  HWND m_hPopup = nullptr;
  HINSTANCE m_hInstance = nullptr;
  HWND m_hEdit = nullptr;
  int32_t m_lThumbSize = 16;
  // The window text the popup gets (at most 127 characters).
  std::string m_Text;
};

// Whether the user typed into an edit since a value was last committed
// (one for the process).
bool SDKEditEdited();

// Whether the Alt key is down, as the edits and the popup sliders saw it
// (one for the process).
bool& SDKAltFlag();

// A horizontal trackbar whose positions are the choices of its tag. Window
// text: tag[,page size[,tick frequency[,thumb length]]]; the properties
// "ticks" (n, "@n" for about n tick marks, "auto"), "linesize", "pagesize"
// (n or "ticks"), "thumbsize", and the label keys. With WS_POPUP the slider
// is a drop-down that closes itself when the user leaves it.
class SDKHSliderC : public SDKCustCtrlC {
 public:
  void Update() override;
  void ParseWindowText(const char* text, int32_t capacity) override;
  void ParseProperties(const char* text) override;
  void EnableAll(bool enable);
  void ApplyTickFrequency();
  // The labels of the inner tick marks, or of the middle one, made once.
  void CreateTickLabels();
  // Moves the labels and the trackbar to a new size of the control.
  void Relayout(int width, int height);
  // A scroll message of the trackbar; false without a tag.
  bool Scroll(int code, int thumb);
  // Popup mode: the trackbar's procedure, kept in the trackbar.
  void SubclassPopup(HWND trackbar);
  static LRESULT CALLBACK PopupWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  int32_t m_lLineSize = 1;
  // 0 (or -1, page size following ticks that are not a count): a tenth of
  // the choices, at least 1.
  int32_t m_lPageSize = 0;
  int32_t m_lTickFrequency = 0;
  int32_t m_lThumbLength = 0;
  bool m_bCountForm = false;
  bool m_bPageFollowsTicks = false;
  bool m_bLabels = false;
  bool m_bTickLabels = false;
  bool m_bMiddleLabel = false;
  int32_t m_lLabelsOnTop = 0;
  std::string m_LowText;
  std::string m_HighText;
  std::string m_MiddleText;
  HWND m_hLowLabel = nullptr;
  HWND m_hHighLabel = nullptr;
  // The last tick or middle label made (they exist once it is set).
  HWND m_hTickLabel = nullptr;
  HMENU m_hLabelId = nullptr;
  HINSTANCE m_hLabelInstance = nullptr;
  // The size of "M" in the dialog: the height of every label row.
  SIZE m_LabelSize{};
  WNDPROC m_pTrackbarProc = nullptr;

  // The row of the labels: 0 on top, else under the trackbar.
  int LabelRow() const;
  void MeasureLabels();
  // The frequency the tick marks have (a count turned into a step).
  int32_t TickStep(int32_t count) const;
};
