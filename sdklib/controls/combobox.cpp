// The combo box: an inner "COMBOBOX" listing its tag's choices, editable
// when the window text holds a '%'.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sdklib/choice.h"
#include "sdklib/choicectrls.h"
#include "sdklib/tag.h"
#include "win32/ui/controls.h"

namespace {

// Process-wide, as one combo box has the user's attention at a time: the
// user typed into an editable combo box since it took the focus; a resize
// of a combo box is under way.
bool comboEdited = false;
bool resizing = false;

// The height of the dropped list.
constexpr int kDroppedHeight = 150;
// Value texts of this length or more are taken as empty.
constexpr size_t kMaxValueText = 256;

// The zero-filled buffer has one byte more than the reported length, so an empty window or a
// failed read gives an empty string.
std::string WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthA(hwnd);
  std::vector<char> text(static_cast<size_t>(length > 0 ? length : 0) + 1, 0);
  GetWindowTextA(hwnd, text.data(), static_cast<int>(text.size()));
  return text.data();
}

// An index outside the list makes CB_GETLBTEXTLEN answer CB_ERR, which is -1. The length then
// counts as 0, and the zeroed one-byte buffer comes back as an empty string.
std::string ItemString(HWND combo, LRESULT index) {
  const LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  std::vector<char> text(static_cast<size_t>(length > 0 ? length : 0) + 1, 0);
  SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  return text.data();
}

// The start index -1 searches the list from its top. The message compares whole items but ignores
// case, so "Auto" also finds "AUTO". The answer is CB_ERR when nothing matches.
LRESULT FindExact(HWND combo, const std::string& text) {
  return SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
}

// Whether the focus is in the combo box (the box or its edit field).
bool HasFocus(HWND combo) {
  HWND focus = GetFocus();
  return focus && (focus == combo || IsChild(combo, focus));
}

LRESULT ComboProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // This is null until SDKCreateControl has stored the object, and messages do arrive before that,
  // so the cases below test it or pass the message on to ControlWndProc, which tests it itself.
  auto* control = static_cast<SDKComboBoxC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      const bool editable = cs->lpszName && std::strchr(cs->lpszName, '%');
      auto* created = new SDKComboBoxC;
      created->m_bListOnly = !editable;
      const DWORD style = (editable ? CBS_DROPDOWN : CBS_DROPDOWNLIST) | WS_CHILD | WS_VISIBLE | WS_VSCROLL |
                          WS_TABSTOP | static_cast<DWORD>(cs->style);
      // SDKCreateControl owns the object from here, even when it throws. The pointer is therefore
      // read back from the window afterwards, and a negative answer ends the creation before the
      // tag is used.
      if (SDKCreateControl(hwnd, lParam, created, "COMBOBOX", style, cs->cx + 3, cs->cy, nullptr) < 0) return -1;
      control = static_cast<SDKComboBoxC*>(SDKCustCtrlC::FromWindow(hwnd));
      if (SDKTagBaseC* tag = control->m_pTag) {
        {
          std::unique_ptr<SDKChoiceBaseC> choice(tag->GetChoice());
          if (choice) control->FillList(choice.get());
        }
        // The list is filled first because FillList sets the box's text itself; the caption set
        // here is the display form of the value, with the tag prefix when tag display is on.
        const std::string caption = control->ItemText(tag->GetValueText(0, control->m_dwMask));
        SetWindowTextA(control->m_hInner, caption.c_str());
        SetWindowTextA(hwnd, caption.c_str());
        if (!tag->IsVisible()) {
          EnableWindow(control->m_hInner, FALSE);
          EnableWindow(hwnd, FALSE);
          ShowWindow(control->m_hInner, SW_HIDE);
          ShowWindow(hwnd, SW_HIDE);
        }
      }
      // Update returns at once while this flag is false, so refreshes reach the box from here on.
      control->m_bRefreshAllowed = true;
      return 0;
    }
    case WM_SIZE: {
      if (wParam != SIZE_RESTORED) {
        if (control && control->m_hInner) DefWindowProcA(control->m_hInner, message, wParam, lParam);
        DefWindowProcA(hwnd, message, wParam, lParam);
        return 0;
      }
      // SetWindowPos below sends WM_SIZE to this same window again before it returns. The flag
      // ends that nested call at once; without it the two sizes would keep driving each other.
      if (resizing || !control || !control->m_hInner) return 0;
      struct Guard {
        Guard() { resizing = true; }
        ~Guard() { resizing = false; }
      } guard;
      // The inner box is given the height of its dropped list; the control
      // window then takes the inner box's size.
      MoveWindow(control->m_hInner, 0, 0, LOWORD(lParam), kDroppedHeight, TRUE);
      RECT inner;
      // For a closed drop-down box the window rectangle covers the visible box and not the list,
      // so the control does not become kDroppedHeight high. The rectangle is in screen
      // coordinates, hence the differences.
      GetWindowRect(control->m_hInner, &inner);
      SetWindowPos(hwnd, nullptr, 0, 0, inner.right - inner.left, inner.bottom - inner.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETFONT: {
      // The base procedure has to run first: it hands the font to the inner box, which changes its
      // height with it. The control window is then fitted to the new size.
      SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
      if (control && control->m_hInner) {
        RECT inner;
        GetWindowRect(control->m_hInner, &inner);
        SetWindowPos(hwnd, nullptr, 0, 0, inner.right - inner.left, inner.bottom - inner.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    }
    case WM_WINDOWPOSCHANGED:
      // In CB_SETEDITSEL a start of -1, here the low word 0xFFFF, removes the selection, so the
      // text of an editable box is not left highlighted after a move or resize.
      if (control && control->m_hInner && (control->m_lFirstNumber != -1 || control->m_lSecondNumber != -1))
        SendMessageA(control->m_hInner, CB_SETEDITSEL, 0, MAKELPARAM(0xFFFF, 0));
      return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
    case WM_COMMAND: {
      if (!control || !control->m_pTag) return -1;
      SDKTagBaseC* tag = control->m_pTag;
      switch (HIWORD(wParam)) {
        case CBN_SETFOCUS:
          comboEdited = false;
          break;
        case CBN_EDITCHANGE:
          comboEdited = true;
          break;
        case CBN_KILLFOCUS:
          // Typed text counts only in a box that takes values of its own.
          if (comboEdited && (control->m_lFirstNumber != -1 || control->m_lSecondNumber != -1)) {
            // Typed text goes to the tag as it stands with mask 0, whereas a picked item goes
            // through ItemValue and is set with the control's mask.
            const std::string text = WindowText(control->m_hInner);
            tag->SetValueText(text.c_str(), 0);
            control->m_bRefreshAllowed = true;
            control->m_pDriver->UpdateControls(0);
          }
          break;
        case CBN_DROPDOWN: {
          std::unique_ptr<SDKChoiceBaseC> choice(tag->GetChoice());
          if (choice) control->FillList(choice.get());
          // While the list is open Update leaves this box alone, so a refresh cannot rebuild the
          // list under the user. The close or pick notification lifts the hold.
          control->m_bRefreshAllowed = false;
          return 0;
        }
        case CBN_CLOSEUP:
        case CBN_SELENDOK: {
          // One pick can raise both notifications, and the same value is then set twice. The flag
          // must be set before UpdateControls, or this box would miss the refresh its own change
          // causes.
          control->m_bRefreshAllowed = true;
          const LRESULT selected = SendMessageA(control->m_hInner, CB_GETCURSEL, 0, 0);
          if (selected != CB_ERR) {
            // ItemValue takes off the prefix that tag display adds, so "[tag#5] 8" reaches the tag
            // as "8".
            const std::string text = control->ItemValue(ItemString(control->m_hInner, selected));
            tag->SetValueText(text.c_str(), control->m_dwMask);
          }
          control->m_pDriver->UpdateControls(0);
          return 0;
        }
        default:
          break;
      }
      return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
      return SDKControlColours(control, hwnd, message, wParam, lParam);
    default:
      return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
  }
}

}  // namespace

// The answer outlasts the loss of focus: it goes back to false when a combo box next takes the
// focus.
bool SDKComboBoxEdited() { return comboEdited; }

SDKComboBoxC::SDKComboBoxC() {
  // A combo box starts from the window colour in place of the base class's button face. The
  // applied colour is set along with it so that RefreshColors sees no change.
  m_BackColor = GetSysColor(COLOR_WINDOW);
  m_AppliedBackColor = m_BackColor;
}

LRESULT CALLBACK SDKComboBoxC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, ComboProc);
}

std::string SDKComboBoxC::ItemText(const char* text) const { return TagDisplayText(text); }

void SDKComboBoxC::FillList(SDKChoiceBaseC* choice) {
  if (!m_pTag || !m_hInner || !choice) return;
  try {
    SendMessageA(m_hInner, CB_RESETCONTENT, 0, 0);
    const int32_t count = choice->GetCount();
    for (int32_t i = 0; i < count; ++i) {
      // Skipped positions make list indexes differ from choice positions, so the current value is
      // looked up by its text below and not by its position.
      const bool add = ListsPosition(choice, i, count);
      if (!add) continue;
      const std::string item = ItemText(m_pTag->GetChoiceText(i, m_dwMask));
      SendMessageA(m_hInner, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
    const std::string value = m_pTag->GetValueText(0, m_dwMask);
    const LRESULT found = FindExact(m_hInner, ItemText(value.c_str()));
    if (found != CB_ERR)
      SendMessageA(m_hInner, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
    else
      SetWindowTextA(m_hInner, value.c_str());
  } catch (...) {
    ShowCurrentError();
  }
}

void SDKComboBoxC::Update() {
  if (!m_bRefreshAllowed || !m_pTag) return;
  try {
    m_pTag->UpdateDialog(m_hWnd ? GetParent(m_hWnd) : nullptr);
    const bool visible = m_pTag->IsVisible();
    if (visible) {
      std::unique_ptr<SDKChoiceBaseC> choice(TakeChoice());
      const LRESULT choices = choice->GetCount();
      bool refill = false;
      // The window's own style bit is read because IsWindowVisible would also answer false while a
      // parent is hidden.
      if (!(GetWindowLongA(m_hWnd, GWL_STYLE) & WS_VISIBLE)) {
        ShowBoth(true);
        refill = SendMessageA(m_hInner, CB_GETCOUNT, 0, 0) != choices;
      }
      // What the user is typing or choosing stays, unless the refresh is forced.
      if (!m_pDriver->m_bForcedRefresh && HasFocus(m_hInner)) return;
      if ((IsWindowEnabled(m_hInner) != FALSE) != m_pTag->IsApplicable()) refill = true;
      int32_t first = 0, last = 0;
      // Changed ends force a refill even when the current value is still listed. If a range goes
      // from 1..100 to 1..50 with value 20, the text 20 is found, yet the items above 50 have to
      // go.
      if (ChoiceEnds(choice.get(), first, last)) {
        if (first != m_lFirstValue || last != m_lLastValue) refill = true;
        m_lFirstValue = first;
        m_lLastValue = last;
      }
      std::string value = m_pTag->GetValueText(0, m_dwMask);
      if (value.size() >= kMaxValueText) value.clear();
      const std::string item = ItemText(value.c_str());
      LRESULT found = FindExact(m_hInner, item);
      if (found == CB_ERR || refill) {
        // A value missing from the list may be one the user typed. If the box already shows it and
        // the item count is right, the list is left as it is.
        if (refill || WindowText(m_hInner) != value)
          FillList(choice.get());
        else if (SendMessageA(m_hInner, CB_GETCOUNT, 0, 0) != choices)
          FillList(choice.get());
        // A refill may have moved the items, so the earlier index no longer counts.
        found = FindExact(m_hInner, item);
      } else if (found != SendMessageA(m_hInner, CB_GETCURSEL, 0, 0)) {
        SendMessageA(m_hInner, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
      }
      // A first text "1" makes a drop-down list read-only.
      const bool readOnly = !m_FirstText.empty() && m_FirstText[0] == '1' && m_bListOnly;
      EnableBoth(TagEditable() && !readOnly);
      if (found != CB_ERR) SendMessageA(m_hInner, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
    } else {
      EnableBoth(false);
      ShowBoth(false);
    }
    // This comes after EnableBoth because ShowLinkedControls copies the inner box's enabled state
    // to the linked items.
    ShowLinkedControls(visible);
  } catch (...) {
    ShowCurrentError();
  }
}
