// The edit control: an inner "EDIT", with an up-down control
// ("msctls_updown32") that steps through the tag's choices when asked for.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sdklib/choice.h"
#include "sdklib/debug.h"
#include "sdklib/editctrls.h"
#include "sdklib/tag.h"
#include "win32/msgbox.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/controls.h"
#include "win32/ui/gdi.h"

namespace {

// Process-wide, as one edit has the user's attention at a time: the user
// typed since the last commit.
bool edited = false;
// The edit class's own procedure, kept by the subclass (the same for every
// edit); the control object may be gone when the edit's last messages come.
WNDPROC editProc = nullptr;

// The type codes whose values SpinDelta reads with GetLong and writes with SetLong.
bool LongKind(int32_t type) { return type == 1 || type == 3 || type == SDK_TYPE_LONG; }

// Multi-line edits: Tab moves through the dialog as in any other control.
LRESULT CALLBACK EditSubclassProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
    case WM_NCDESTROY:
    case WM_RENDERFORMAT:
    case WM_RENDERALLFORMATS:
      return 0;
    case WM_CHAR:
      // The edit sits inside the control, which sits inside the dialog, so the dialog is two
      // parents up. For WM_NEXTDLGCTL a zero lParam makes wParam a direction: 1 for the previous
      // control when Shift is down, 0 for the next.
      if (wParam == VK_TAB && (GetWindowLongA(edit, GWL_STYLE) & ES_MULTILINE)) {
        HWND dialog = GetParent(GetParent(edit));
        PostMessageA(dialog, WM_NEXTDLGCTL, (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0, 0);
      }
      break;
    case WM_SYSKEYDOWN:
      // Bit 29 of lParam is the context code, set while Alt is held.
      if (wParam == VK_MENU) SDKAltFlag() = (lParam & (1 << 29)) != 0;
      if (wParam == VK_DOWN && SDKAltFlag() && !(GetWindowLongA(edit, GWL_STYLE) & ES_MULTILINE)) {
        auto* control = static_cast<SDKEditC*>(SDKCustCtrlC::FromWindow(GetParent(edit)));
        // A wParam of 0 has BN_CLICKED, which is 0, in its high word, so DropButtonProc treats
        // this message as a mouse click and calls OnClick.
        if (control && control->m_hDropButton) SendMessageA(control->m_hDropButton, WM_COMMAND, 0, 0);
      }
      break;
    case WM_KEYUP:
      if (wParam == VK_MENU) SDKAltFlag() = false;
      break;
    default:
      break;
  }
  return CallWindowProcA(editProc, edit, message, wParam, lParam);
}

void Subclass(HWND edit) {
  // A multi-line edit with a drop button comes here twice, from PrepareEdit and again from
  // WM_CREATE. The second exchange returns EditSubclassProc itself; storing that in editProc would
  // make the subclass call itself without end.
  const auto previous =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditSubclassProc)));
  if (previous != &EditSubclassProc) editProc = previous;
}

// The edit's neighbours, made before the control binds its tag: the
// subclass of a multi-line edit, the up-down control.
void PrepareEdit(SDKCustCtrlC* base, HWND hwnd, const CREATESTRUCTA* cs) {
  auto* control = static_cast<SDKEditC*>(base);
  if (control->m_bCombo) {
    // The edit leaves room for the drop button; the control has the edge.
    const int edge = GetSystemMetrics(SM_CXEDGE);
    // With a 100 by 24 control, a thumb of 17 and an edge of 2, the edit is 100 - 17 - 4 - 1 = 78
    // wide and 24 - 4 - 1 = 19 high. It ends at x = 79, where WM_CREATE places the drop button.
    // EnableEdit computes the same rectangle for the enabled state, so change the two together.
    MoveWindow(control->m_hInner, 1, 1, cs->cx - GetSystemMetrics(SM_CXHTHUMB) - 2 * edge - 1, cs->cy - 2 * edge - 1,
               FALSE);
    SetWindowLongA(hwnd, GWL_EXSTYLE, GetWindowLongA(hwnd, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
    // Windows caches the frame, so the new extended style shows only after SWP_FRAMECHANGED makes
    // it recompute the client area.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    RECT inner, outer;
    GetWindowRect(control->m_hInner, &inner);
    GetWindowRect(hwnd, &outer);
    SDKDebugTrace("SDKEdit.Create(0x%x, %d, %d, %d, %d)",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(control->m_hInner)), static_cast<int>(inner.left),
                  static_cast<int>(inner.top), static_cast<int>(inner.right), static_cast<int>(inner.bottom));
    SDKDebugTrace("SDKEdit.Parent(0x%x, %d, %d, %d, %d)", static_cast<unsigned>(reinterpret_cast<uintptr_t>(hwnd)),
                  static_cast<int>(outer.left), static_cast<int>(outer.top), static_cast<int>(outer.right),
                  static_cast<int>(outer.bottom));
  }
  if (control->m_bMultiLine) Subclass(control->m_hInner);
  if (control->m_bSpin) {
    // UDS_AUTOBUDDY takes the previous window in Z order as the buddy, so the inner edit must
    // exist by now. UDS_SETBUDDYINT is left out: the up-down control does not write numbers into
    // the edit itself, since its positions are choice indexes and the text comes from the tag.
    control->m_hUpDown = CreateWindowExA(
        0, UPDOWN_CLASSA, "", WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
        0, 0, 0, cs->cy, hwnd, cs->hMenu, cs->hInstance, nullptr);
    if (!control->m_hUpDown) throw VYX_ERR_SYSTEM;
  }
}

LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = static_cast<SDKEditC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      auto* created = new SDKEditC;
      created->m_bMultiLine = (cs->style & ES_MULTILINE) != 0;
      // The options decide the inner windows: read them before the common steps do.
      created->ParseProperties(cs->lpszName);
      const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (created->m_bMultiLine ? WS_VSCROLL : ES_AUTOHSCROLL) |
                          static_cast<DWORD>(cs->style);
      // PrepareEdit is handed over as a callback to run once the inner edit exists. A combo's
      // inner edit gets no edge of its own because PrepareEdit puts the edge on the outer window.
      if (SDKCreateControl(hwnd, lParam, created, "EDIT", style, cs->cx, cs->cy, cs->hMenu,
                           created->m_bCombo ? 0 : WS_EX_CLIENTEDGE, PrepareEdit) < 0)
        return -1;
      control = static_cast<SDKEditC*>(SDKCustCtrlC::FromWindow(hwnd));
      if (control->m_bCombo) {
        const int thumb = GetSystemMetrics(SM_CXHTHUMB), edge = GetSystemMetrics(SM_CXEDGE);
        control->m_hDropButton =
            CreateWindowExA(0, "SDKEditSlider", cs->lpszName, WS_CHILD | WS_VISIBLE, cs->cx - thumb - 2 * edge, 0,
                            thumb + edge, cs->cy, hwnd, nullptr, cs->hInstance, nullptr);
        // Needed for Alt+Down, which EditSubclassProc turns into a click on the drop button.
        Subclass(control->m_hInner);
      }
      if (control->m_bLimitSet) control->ApplyLimit();
      if (control->m_pTag) {
        std::string value = control->m_pTag->GetValueText(0, control->m_dwMask);
        // A value of 1024 characters or more is shown as an empty edit, in line with the 1023 that
        // Commit asks for when it reads the text back.
        if (value.size() >= 1024) value.clear();
        SetWindowTextA(control->m_hInner, value.c_str());
        if (control->m_hUpDown) SendMessageA(control->m_hUpDown, UDM_SETPOS, 0, control->IndexOfValue());
      }
      return 0;
    }
    case WM_SIZE:
      if (control && control->m_hUpDown) {
        RECT spin;
        GetClientRect(control->m_hUpDown, &spin);
        const int width = LOWORD(lParam), height = HIWORD(lParam);
        // The edit reaches two pixels under the up-down control. At a width of 120 with an up-down
        // 17 wide, the edit covers 0 to 105 and the up-down starts at 103.
        MoveWindow(control->m_hInner, 0, 0, width - spin.right + 2, height, TRUE);
        MoveWindow(control->m_hUpDown, width - spin.right, 0, spin.right, height, TRUE);
      }
      if (control && control->m_hDropButton) {
        const int width = LOWORD(lParam), height = HIWORD(lParam);
        // Zero means that no size has been seen yet: the first WM_SIZE only records the width and
        // leaves the button where creation put it. After that the button moves only when the width
        // changes, not the height.
        if (control->m_lLastWidth == 0) {
          control->m_lLastWidth = width;
        } else if (width != control->m_lLastWidth) {
          SDKDebugTrace("SDKEdit.WM_SIZE(0x%x, %d, %d", static_cast<unsigned>(reinterpret_cast<uintptr_t>(hwnd)), width,
                        height);
          RECT button;
          GetClientRect(control->m_hDropButton, &button);
          // In the 100 wide control of the PrepareEdit example the client width is 96 and the
          // button is 19 wide, so x is 96 - 19 + 2 = 79, the same place that creation chose.
          SetWindowPos(control->m_hDropButton, nullptr, width - button.right + 2, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
          control->m_lLastWidth = width;
        }
      }
      return DefWindowProcA(hwnd, message, wParam, lParam);
    // The default procedure would answer WM_CLOSE by destroying the control.
    case WM_CLOSE:
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (control && header && header->code == UDN_DELTAPOS && header->hwndFrom == control->m_hUpDown) {
        const auto* step = reinterpret_cast<const NMUPDOWN*>(lParam);
        // SpinDelta moves the tag first, then UpdateControls brings the dialog in line with it.
        // Returning 0 lets the up-down control carry out its own step.
        control->SpinDelta(step->iPos, step->iDelta);
        control->m_pDriver->UpdateControls(1);
        return 0;
      }
      return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    case WM_COMMAND:
      // Commit uses m_pTag without a test of its own and relies on this one.
      if (!control || !control->m_pTag) return -1;
      switch (HIWORD(wParam)) {
        case EN_CHANGE:
          edited = true;
          break;
        case EN_SETFOCUS:
          SendMessageA(control->m_hInner, EM_SETSEL, 0, -1);
          // The limit is worked out afresh at each focus, as a negative m_lLimit takes it from the
          // tag's choices.
          control->ApplyLimit();
          return 0;
        case EN_KILLFOCUS:
          // Without the flag, merely tabbing through the edit would write the tag again.
          if (edited) control->Commit();
          break;
        case EN_UPDATE:
          // A first text "1": every keystroke reaches the tag.
          if (control->m_FirstText == "1" && GetFocus() == control->m_hInner) {
            edited = true;
            control->Commit();
          }
          break;
        default:
          break;
      }
      return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      // Only a writable edit in an enabled control gets the control's own colours; a read-only or
      // disabled one keeps the system's.
      if (control && !(GetWindowLongA(control->m_hInner, GWL_STYLE) & ES_READONLY) && IsWindowEnabled(hwnd))
        return SDKControlColours(control, hwnd, message, wParam, lParam);
      return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    default:
      break;
  }
  return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
}

}  // namespace

bool SDKEditEdited() { return edited; }

bool& SDKAltFlag() {
  static bool down = false;
  return down;
}

SDKEditC::SDKEditC() {
  m_BackColor = GetSysColor(COLOR_WINDOW);
  m_AppliedBackColor = m_BackColor;
}

LRESULT CALLBACK SDKEditC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, EditProc);
}

void SDKEditC::ParseProperties(const char* text) {
  SDKCustCtrlC::ParseProperties(text);
  // WM_CREATE parses once itself before the common steps do, so a repeated call must start from
  // the defaults. A limit of -1 tells ApplyLimit to derive the length from the choices.
  m_bSpin = m_bCombo = m_bLimitSet = false;
  m_lLimit = -1;
  if (m_Properties.First()) {
    if (const char* spin = GetProperty("spin")) m_bSpin = spin[0] == '1';
    if (const char* limit = GetProperty("limit")) {
      const int32_t value = LeadingDecimal(limit);
      // Here a limit of 0 counts as no limit, and "combo" counts by its presence, whatever its
      // value, while "spin" must start with 1.
      m_bLimitSet = value != 0;
      if (m_bLimitSet) m_lLimit = value;
    }
    m_bCombo = GetProperty("combo") != nullptr;
    return;
  }
  // Legacy elements after the tag's field.
  std::string value;
  m_bSpin = FindElement(text, "spin", 1, ',', &value);
  m_bCombo = FindElement(text, "combo", 1, ',', &value);
  if (FindElement(text, "limit", 1, ',', &value)) {
    m_bLimitSet = true;
    // In the legacy form an empty limit means one derived from the choices.
    m_lLimit = value.empty() ? -1 : LeadingDecimal(value.c_str());
  }
}

void SDKEditC::ApplyLimit() {
  if (!m_pTag || !m_bLimitSet) return;
  int32_t limit = m_lLimit;
  // The length comes from the last choice as printed: 250 gives 3 characters for a long, and
  // "250.000" gives 7 for a rational with that numerator. Types that print nothing here get 80.
  if (limit < 0) {
    std::unique_ptr<SDKChoiceBaseC> choice(TakeChoice());
    char text[64] = {};
    const int32_t type = m_pTag->GetType();
    if (type == 1 || type == SDK_TYPE_LONG)
      std::snprintf(text, sizeof text, "%d", static_cast<int>(choice->GetLong(SDK_POS_LAST)));
    else if (type == SDK_TYPE_RATIONAL)
      std::snprintf(text, sizeof text, "%d.000", static_cast<int>(choice->GetRational(SDK_POS_LAST).num));
    limit = text[0] ? static_cast<int32_t>(std::string(text).size()) : 80;
  }
  SendMessageA(m_hInner, EM_LIMITTEXT, static_cast<WPARAM>(limit), 0);
}

int32_t SDKEditC::IndexOfValue() {
  std::unique_ptr<SDKChoiceBaseC> choice(TakeChoice());
  return ValuePosition(choice.get(), true, nullptr);
}

void SDKEditC::Commit() {
  // Cleared before the write, so that a focus loss while the tag is being set or the controls
  // updated does not commit a second time.
  edited = false;
  const std::string text = InnerText(1023);
  m_pTag->SetValueText(text.c_str(), m_dwMask);
  m_pDriver->UpdateControls(0);
}

// Steps by index in the choice list, not by value. With five choices and the tag on index 3, a
// delta of 1 selects index 4; another would give 5, which only beeps. Text typed since the last
// write goes into the tag first, and stays there even if the step is then refused.
void SDKEditC::SpinDelta(int32_t position, int32_t delta) {
  if (!m_pTag) return;
  std::unique_ptr<SDKChoiceBaseC> choice(TakeChoice());
  const int32_t type = m_pTag->GetType();
  int32_t current = IndexOfValue();
  const std::string typed = InnerText(31);
  std::string shown = m_pTag->GetChoiceText(current, m_dwMask);
  // The typed text is read with a limit of 31, so a choice text of 32 or more cannot be compared
  // with it and counts as empty.
  if (shown.size() >= 32) shown.clear();
  if (typed != shown) {
    // A step after typing starts from the typed value.
    if (type == SDK_TYPE_ASCII)
      m_pTag->SetAscii(typed.c_str());
    else if (LongKind(type))
      m_pTag->SetLong(0, LeadingDecimal(typed.c_str()));
    else if (type == SDK_TYPE_RATIONAL)
      m_pTag->SetRational(0, LeadingDecimal(typed.c_str()), 1);
    // The typed value has moved the tag, so the index taken above is out of date.
    current = IndexOfValue();
  }
  const int32_t next = current + delta;
  if (next < 0 || next >= choice->GetCount()) {
    MessageBeep(0);
    return;
  }
  if (type == SDK_TYPE_ASCII) {
    m_pTag->SetAscii(choice->GetAscii(next));
  } else if (LongKind(type)) {
    m_pTag->SetLong(0, choice->GetLong(next));
  } else if (type == SDK_TYPE_RATIONAL) {
    const SDKRatC value = choice->GetRational(next);
    m_pTag->SetRational(0, value.num, value.den);
  }
  SendMessageA(m_hUpDown, UDM_SETPOS, 0, position + delta);
  // A copy: the tag's texts may live in buffers that the write reuses.
  const std::string text = m_pTag->GetChoiceText(next, m_dwMask);
  m_pTag->SetValueText(text.c_str(), m_dwMask);
  // Tells the next Update to replace the text even while the edit has the focus, and to leave the
  // up-down position set above alone.
  m_bSpinChanged = true;
}

void SDKEditC::EnableEdit(bool enable) {
  // Must be read before the EnableWindow calls below, which would otherwise hide the change.
  const bool changed = (IsWindowEnabled(m_hInner) != FALSE) != enable;
  EnableWindow(m_hWnd, enable);
  EnableWindow(m_hInner, enable);
  if (m_hUpDown) EnableWindow(m_hUpDown, enable);
  if (!m_bCombo || !changed) return;
  // The edit inside the control's edge, one pixel further in when enabled.
  RECT box;
  GetWindowRect(m_hWnd, &box);
  MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&box), 2);
  const int edge = GetSystemMetrics(SM_CXEDGE), thumb = GetSystemMetrics(SM_CXHTHUMB);
  const int in = enable ? 1 : 0;
  // For the 100 by 24 control with a client edge of 2, the mapped box runs from -2, -2 to 98, 22.
  // Enabled, the edit lies at 1, 1 and is 78 by 19, as in PrepareEdit; disabled, it lies at 0, 0
  // and is 79 by 20.
  MoveWindow(m_hInner, box.left + edge + in, box.top + edge + in, box.right - edge - thumb - in,
             box.bottom - edge - in, TRUE);
}

void SDKEditC::Update() {
  if (!m_pTag) return;
  try {
    RefreshColors();
    m_pTag->UpdateDialog(m_hWnd ? GetParent(m_hWnd) : nullptr);
    const bool visible = m_pTag->IsVisible();
    if (visible) {
      ShowBoth(true);
      if (m_hUpDown) {
        std::unique_ptr<SDKChoiceBaseC> choice(TakeChoice());
        const int32_t last = choice->GetCount() - 1;
        // UDM_SETRANGE32 needs version 4.71 of the common controls. The older message packs 16-bit
        // limits, with the upper one in the low word.
        if (IsVersionAtLeast("comctl32.dll", 4, 71))
          SendMessageA(m_hUpDown, UDM_SETRANGE32, 0, last);
        else
          SendMessageA(m_hUpDown, UDM_SETRANGE, 0, MAKELPARAM(last, 0));
        if (!m_bSpinChanged) SendMessageA(m_hUpDown, UDM_SETPOS, 0, IndexOfValue());
      }
      const std::string value = m_pTag->GetValueText(0, m_dwMask);
      // What the user is typing stays, unless the up-down control changed the value.
      if (InnerText(255) != value && (GetFocus() != m_hInner || m_bSpinChanged)) {
        SetWindowTextA(m_hInner, value.c_str());
      }
      // Reset only after both tests above have used it, so it covers a single refresh.
      m_bSpinChanged = false;
      EnableEdit(TagEditable());
    } else {
      EnableEdit(false);
      ShowBoth(false);
    }
    ShowLinkedControls(visible);
  } catch (...) {
    ShowCurrentError();
  }
}

// --- The drop button --------------------------------------------------------------------------------

namespace {

LRESULT DropButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = static_cast<SDKEditSliderC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      auto* created = new SDKEditSliderC;
      const std::string text = cs->lpszName ? cs->lpszName : "";
      // A text of 128 characters or more is dropped whole, not cut.
      created->m_Text = text.size() >= 128 ? "" : text;
      created->m_hInstance = cs->hInstance;
      created->m_hEdit = GetParent(hwnd);
      return SDKCreateControl(hwnd, lParam, created, "BUTTON", BS_OWNERDRAW | WS_CHILD | WS_VISIBLE, cs->cx, cs->cy,
                              nullptr) < 0
                 ? -1
                 : 0;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return 0;
      RECT r = item->rcItem;
      DrawEdge(item->hDC, &r, EDGE_SUNKEN, BF_TOP | BF_RIGHT | BF_BOTTOM);
      const int cx = GetSystemMetrics(SM_CXEDGE), cy = GetSystemMetrics(SM_CYEDGE);
      // The arrow stays inside the sunken edge: with edges of 2, a 19 by 24 item leaves a face 17
      // wide and 16 high.
      r.right -= cx;
      r.top += 2 * cy;
      r.bottom -= 2 * cy;
      UINT state = DFCS_SCROLLCOMBOBOX;
      if (item->itemState & ODS_SELECTED) state |= DFCS_PUSHED | DFCS_FLAT;
      if (item->itemState & ODS_DISABLED) state |= DFCS_INACTIVE;
      DrawFrameControl(item->hDC, &r, DFC_SCROLL, state);
      return 0;
    }
    case WM_COMMAND:
      if (control && HIWORD(wParam) == BN_CLICKED) control->OnClick();
      return DefWindowProcA(hwnd, message, wParam, lParam);
    default:
      break;
  }
  return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
}

}  // namespace

LRESULT CALLBACK SDKEditSliderC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    return DropButtonProc(hwnd, message, wParam, lParam);
  } catch (...) {
    // The drop button answers 0 after showing an error.
    SDKCustCtrlC* control = SDKCustCtrlC::FromWindow(hwnd);
    // An error during creation can come before the window has its control object, hence the
    // fallback to the current driver. The -1 for WM_CREATE makes the window's creation fail.
    SDKShowErrorBox(control ? control->m_pDriver : SDKGetCurrentDriver(), SDKCurrentErrorCode());
    return message == WM_CREATE ? -1 : 0;
  }
}

void SDKEditSliderC::ParseProperties(const char* text) {
  SDKCustCtrlC::ParseProperties(text);
  if (m_Properties.First()) {
    if (const char* thumb = GetProperty("thumb")) m_lThumbSize = LeadingDecimal(thumb);
    return;
  }
  std::string value;
  // The legacy form gives the thumb size as the value of "combo"; an empty value keeps the size
  // the object already has.
  if (FindElement(text, "combo", 0, ',', &value) && !value.empty()) m_lThumbSize = LeadingDecimal(value.c_str());
}

void SDKEditSliderC::OnClick() {
  RECT edit;
  GetWindowRect(m_hEdit, &edit);
  const int edge = GetSystemMetrics(SM_CXEDGE);
  // The popup opens directly below the edit control and takes its full width. Its height follows
  // the thumb: a size of 20 with an edge of 2 gives 20 + 8 + 1 = 29.
  m_hPopup = CreateWindowExA(WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE, "SDKHSlider", m_Text.c_str(), 0x90000018, edit.left,
                             edit.bottom, edit.right - edit.left, m_lThumbSize + 4 * edge + 1, m_hWnd, nullptr,
                             m_hInstance, nullptr);
  // If the popup could not be created or has no control object, there is no trackbar to send the
  // thumb length to.
  if (SDKCustCtrlC* slider = m_hPopup ? SDKCustCtrlC::FromWindow(m_hPopup) : nullptr)
    SendMessageA(slider->m_hInner, TBM_SETTHUMBLENGTH, static_cast<WPARAM>(m_lThumbSize), 0);
}

void SDKEditSliderC::Update() {
  if (!m_pTag) return;
  try {
    const bool visible = m_pTag->IsVisible();
    if (visible) {
      ShowWindow(m_hInner, SW_SHOW);
      EnableBoth(TagEditable());
    } else {
      EnableWindow(m_hInner, FALSE);
      ShowWindow(m_hInner, SW_HIDE);
    }
    ShowLinkedControls(visible);
  } catch (...) {
    ShowCurrentError();
  }
}
