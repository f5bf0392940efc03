// The controls that choose among a tag's values: the check box
// ("SDKCheckBox"), the radio button ("SDKRadio") and the combo box
// ("SDKComboBox").
#pragma once

#include "sdklib/custctrl.h"

// Switches its tag between the value it stands for (the first text) and
// another choice; the second text is the caption.
class SDKCheckBoxC : public SDKCustCtrlC {
 public:
  void Update() override;
  void OnClick() override;
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

// Sets its tag to the value it stands for (the first text).
class SDKRadioC : public SDKCustCtrlC {
 public:
  void Update() override;
  void OnClick() override;
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

// Lists its tag's choices; with a '%' in its window text the user may also
// type a value, which is taken when the box loses the focus.
class SDKComboBoxC : public SDKCustCtrlC {
 public:
  SDKComboBoxC();
  void Update() override;
  // Fills the list from a choice set (owned by the caller).
  virtual void FillList(SDKChoiceBaseC* choice);
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // False while the user has the list open.
  bool m_bRefreshAllowed = true;
  // The first and last choice values as last seen.
  int32_t m_lFirstValue = -1;
  int32_t m_lLastValue = -1;
  // A drop-down list without an edit field.
  bool m_bListOnly = false;

  // A choice or value text as the list shows it (tag identities in the
  // tag-display mode).
  std::string ItemText(const char* text) const;

};

// Whether the user typed into an editable combo box since one last took
// the focus (one for the process).
bool SDKComboBoxEdited();
