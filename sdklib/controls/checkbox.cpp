// The check box and the radio button: a tag switched to the value the
// control stands for, shown by an inner "BUTTON".
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "sdklib/choice.h"
#include "sdklib/choicectrls.h"
#include "sdklib/tag.h"
#include "win32/ui/controls.h"

namespace {

// Whether the tag's value text is the value the control stands for.
bool ShowsValue(SDKCustCtrlC* control, const std::string& first) {
  // An exact comparison in which case matters, so first has to be the localised text, as both
  // Update methods pass it.
  return std::strcmp(control->m_pTag->GetValueText(0, control->m_dwMask), first.c_str()) == 0;
}

// Only BST_CHECKED counts; an indeterminate button is taken as not checked.
bool Checked(HWND button) { return SendMessageA(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

LRESULT CheckBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null for messages that arrive before WM_CREATE has made the control, which is why the cases
  // below test it.
  auto* control = static_cast<SDKCheckBoxC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      // BS_CHECKBOX, unlike BS_AUTOCHECKBOX, leaves the check mark alone on a click, so OnClick
      // can still read the state from before it.
      const DWORD style = BS_CHECKBOX | WS_CHILD | WS_VISIBLE | WS_TABSTOP | static_cast<DWORD>(cs->style);
      // Answering -1 to WM_CREATE makes the creation of the window fail.
      if (SDKCreateControl(hwnd, lParam, new SDKCheckBoxC, "BUTTON", style, cs->cx, cs->cy, cs->hMenu) < 0) return -1;
      // Looked up again, because the pointer taken at the top dates from before the control
      // existed.
      control = static_cast<SDKCheckBoxC*>(SDKCustCtrlC::FromWindow(hwnd));
      if (control->m_pTag && control->TagDisplay()) {
        const std::string caption = control->TagValueCaption();
        SetWindowTextA(control->m_hInner, caption.c_str());
        SetWindowTextA(hwnd, caption.c_str());
      } else {
        const std::string second = control->m_SecondText.empty() ? "" : control->Localised(control->m_SecondText);
        // Without a second text the button shows the first one, while the outer window's text
        // stays empty.
        const std::string shown = second.empty() ? control->Localised(control->m_FirstText) : second;
        SetWindowTextA(control->m_hInner, shown.c_str());
        SetWindowTextA(hwnd, second.c_str());
      }
      if (control->m_pTag) {
        std::unique_ptr<SDKChoiceBaseC> choice(control->m_pTag->GetChoice());
        // Unchecking needs a second value to switch to, so a tag with fewer than two choices
        // disables the box, as does a value the driver does not allow.
        if (!choice || choice->GetCount() < 2 || !control->IsAllowedValue(control->Localised(control->m_FirstText).c_str())) {
          EnableWindow(control->m_hInner, FALSE);
          EnableWindow(hwnd, FALSE);
        }
      }
      return 0;
    }
    case WM_COMMAND:
      if (!control || !control->m_pTag) return -1;
      if (HIWORD(wParam) == BN_CLICKED) control->OnClick();
      return DefWindowProcA(hwnd, message, wParam, lParam);
    // Lets other code click the box by message: it takes the same path as a real click and answers
    // 1.
    case SDK_WM_CHECKBOX_CLICK:
      if (!control || !control->m_pTag) return -1;
      control->OnClick();
      return 1;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      return SDKControlColours(control, hwnd, message, wParam, lParam);
    default:
      return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
  }
}

LRESULT RadioProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = static_cast<SDKRadioC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      // Of the template's style only the window bits and the button layout
      // bits are taken over.
      const DWORD style = BS_AUTORADIOBUTTON | WS_CHILD | (static_cast<DWORD>(cs->style) & 0x5003BF20u);
      // The auto style lets the button check itself on a click; Update later corrects it if the
      // tag says otherwise.
      if (SDKCreateControl(hwnd, lParam, new SDKRadioC, "BUTTON", style, cs->cx, cs->cy, cs->hMenu) < 0) return -1;
      control = static_cast<SDKRadioC*>(SDKCustCtrlC::FromWindow(hwnd));
      std::string caption;
      if (control->m_pTag && control->TagDisplay())
        caption = control->TagValueCaption();
      else
        caption = control->Localised(control->m_SecondText.empty() ? control->m_FirstText : control->m_SecondText);
      SetWindowTextA(control->m_hInner, caption.c_str());
      SetWindowTextA(hwnd, caption.c_str());
      // No count of choices is needed here, unlike for the check box: a radio button only ever
      // sets its own value.
      if (control->m_pTag && !control->IsAllowedValue(control->Localised(control->m_FirstText).c_str())) {
        EnableWindow(control->m_hInner, FALSE);
        EnableWindow(hwnd, FALSE);
      }
      return 0;
    }
    case WM_COMMAND:
      if (!control || !control->m_pTag) return -1;
      if (HIWORD(wParam) == BN_CLICKED) control->OnClick();
      return 0;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      return SDKControlColours(control, hwnd, message, wParam, lParam);
    default:
      return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
  }
}

}  // namespace

// --- Check box -----------------------------------------------------------------------------

LRESULT CALLBACK SDKCheckBoxC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, CheckBoxProc);
}

// Switches the tag and not the button: an unchecked box sets its own value, a checked one the
// first choice that differs from it.
void SDKCheckBoxC::OnClick() {
  if (!m_pTag) return;
  const std::string first = Localised(m_FirstText);
  // The button does not change its own state: Update sets it from the tag.
  if (!Checked(m_hInner)) {
    m_pTag->SetValueText(first.c_str(), m_dwMask);
  } else {
    std::unique_ptr<SDKChoiceBaseC> choice(TakeChoice());
    const int32_t count = choice->GetCount();
    for (int32_t i = 0; i < count; ++i) {
      std::string text = m_pTag->GetChoiceText(i, m_dwMask);
      if (text.size() >= 64) text.clear();
      // With the choices "A", "B" and "C" and first "A", unchecking sets "B". If no choice
      // differs, the tag keeps its value.
      if (text != first) {
        m_pTag->SetValueText(text.c_str(), m_dwMask);
        break;
      }
    }
  }
  // Comes after the tag is set, since the new check mark is read from the tag.
  m_pDriver->UpdateControls(0);
}

void SDKCheckBoxC::Update() {
  UpdateCommon([this] {
    const std::string first = Localised(m_FirstText);
    const bool checked = ShowsValue(this, first);
    // Sent only when the state differs, so a refresh leaves an unchanged button alone.
    if (Checked(m_hInner) != checked) SendMessageA(m_hInner, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    std::unique_ptr<SDKChoiceBaseC> choice(TakeChoice());
    // The same two conditions under which WM_CREATE leaves the box enabled; keep them in step.
    return choice->GetCount() >= 2 && IsAllowedValue(first.c_str());
  });
}

// --- Radio button ---------------------------------------------------------------------------

LRESULT CALLBACK SDKRadioC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, RadioProc);
}

// Sets the tag to the button's value. Another button's value is never cleared here: each button
// finds its own state in Update by comparing with the tag.
void SDKRadioC::OnClick() {
  if (!m_pTag) return;
  if (m_hInner) SetFocus(m_hInner);
  // An empty first text stands for no value: nothing is set.
  if (!m_FirstText.empty()) {
    try {
      m_pTag->SetValueText(Localised(m_FirstText).c_str(), m_dwMask);
    } catch (...) {
      // The error is shown here and goes no further, so UpdateControls below still runs and the
      // button that checked itself can return to the tag's value.
      ShowError(SDKCurrentErrorCode());
    }
  }
  m_pDriver->UpdateControls(0);
}

void SDKRadioC::Update() {
  UpdateCommon([this] {
    const std::string first = Localised(m_FirstText);
    const bool checked = ShowsValue(this, first);
    if (Checked(m_hInner) != checked) {
      const WPARAM state = checked ? BST_CHECKED : BST_UNCHECKED;
      SendMessageA(m_hInner, BM_SETCHECK, state, 0);
      SendMessageA(m_hWnd, BM_SETCHECK, state, 0);
    }
    return IsAllowedValue(first.c_str());
  });
  // The style code below needs the window, and without a tag there is no selection to follow.
  if (!m_pTag || !m_hWnd) return;
  // The Tab key stops only at the selected button of a group.
  const LONG style = GetWindowLongA(m_hWnd, GWL_STYLE);
  // In a group of three with the second selected, only the second keeps WS_TABSTOP. This reads the
  // inner button, so it has to follow the update of its check above.
  const LONG wanted = Checked(m_hInner) ? (style | WS_TABSTOP) : (style & ~static_cast<LONG>(WS_TABSTOP));
  if (wanted != style) SetWindowLongA(m_hWnd, GWL_STYLE, wanted);
}
