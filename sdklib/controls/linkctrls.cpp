// The hot link and the static push func (an inner "STATIC"), the colour
// button (an owner-drawn "BUTTON") and the date-time picker
// ("SysDateTimePick32").
#include "sdklib/linkctrls.h"

#include <cstring>
#include <string>
#include <vector>

#include "sdklib/tag.h"
#include "win32/ui/gdi.h"
#include "win32/ui/shell.h"

// The hand: rows of 32 pixels, the most significant bit the leftmost.
const uint32_t kSDKHandCursorAnd[32] = {
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFF3FFFF, 0xFFE1FFFF, 0xFFE1FFFF,
    0xFFE1FFFF, 0xFFE1FFFF, 0xFFE07FFF, 0xFFE00FFF, 0xFFE003FF, 0xFFE001FF, 0xFE0000FF, 0xFE0000FF,
    0xFE0000FF, 0xFF0000FF, 0xFF8000FF, 0xFF8000FF, 0xFFC000FF, 0xFFC001FF, 0xFFE001FF, 0xFFE001FF,
    0xFFF003FF, 0xFFF003FF, 0xFFF003FF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
// The two planes work together, pixel by pixel: an AND bit of 1 with an XOR bit of 0 lets the
// screen show through, 0 with 0 is black and 0 with 1 is white. A change to the shape has to be
// made in both tables.
const uint32_t kSDKHandCursorXor[32] = {
    0,          0,          0,          0,          0,          0,          0x000C0000, 0x000C0000,
    0x000C0000, 0x000C0000, 0x000C0000, 0x000D8000, 0x000DB000, 0x000DB400, 0x002DB600, 0x00CFF600,
    0x00EFFE00, 0x006FFE00, 0x002FFE00, 0x003FFE00, 0x001FFE00, 0x001FFC00, 0x000FFC00, 0x000FFC00,
    0x0007F800, 0x0007F800, 0,          0,          0,          0,          0,          0};

namespace {

// The hot spot of the hand: the tip of its finger.
constexpr int kHandHotX = 13;
constexpr int kHandHotY = 7;

// The static's style: the template's with a child, visible, tab-stop window.
DWORD StaticStyle(const CREATESTRUCTA* cs) {
  // Bits are only added here: a template without WS_TABSTOP still gives an inner window with a tab
  // stop.
  return static_cast<DWORD>(cs->style) | WS_CHILD | WS_VISIBLE | WS_TABSTOP;
}

// --- Hot link ----------------------------------------------------------------------------------

LRESULT HotLinkProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Looked up anew for every message. It can be null, so the cases below that use its members test
  // it first.
  auto* control = static_cast<SDKHotLinkC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      // The new object is handed over here and this procedure never deletes it. On failure the -1
      // makes the system give up the window that is being created.
      if (SDKCreateControl(hwnd, lParam, new SDKHotLinkC, "STATIC", StaticStyle(cs), cs->cx, cs->cy, cs->hMenu) < 0)
        return -1;
      // The lookup at the top ran before the object was attached, so it has to be repeated before
      // the control is used.
      control = static_cast<SDKHotLinkC*>(SDKCustCtrlC::FromWindow(hwnd));
      if (control->m_pTag) control->SetTexts(control->m_pTag->GetValueText(0, control->m_dwMask));
      control->HideForTag();
      return 0;
    }
    case WM_SETCURSOR: {
      if (!control) break;
      SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
      SetCursor(control->HandCursor());
      return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
    }
    case WM_SETFONT: {
      SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
      // This comes after the base class has had the message, because the font is read back from
      // the inner static. The test of m_hLinkFont keeps it to one font for each control, so a
      // later WM_SETFONT doesn't leave an earlier handle behind.
      if (control && control->m_hInner && !control->m_hLinkFont) {
        LOGFONTA font{};
        HGDIOBJ current = reinterpret_cast<HGDIOBJ>(SendMessageA(control->m_hInner, WM_GETFONT, 0, 0));
        // WM_GETFONT answers null for a window that uses the system font. Then, or when the font
        // can't be read, the default GUI font is the model to be underlined.
        if (!current || !GetObjectA(current, sizeof font, &font))
          GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
        font.lfUnderline = TRUE;
        // A static doesn't own the font it is sent, so the handle stays in the control and the
        // destructor deletes it.
        control->m_hLinkFont = CreateFontIndirectA(&font);
        if (control->m_hLinkFont)
          SendMessageA(control->m_hInner, WM_SETFONT, reinterpret_cast<WPARAM>(control->m_hLinkFont), FALSE);
      }
      return 0;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      return SDKControlColours(control, hwnd, message, wParam, lParam);
    // A static without SS_NOTIFY is transparent to the mouse, so a click on the text lands on this
    // outer window.
    case WM_LBUTTONDOWN:
      // The shell's failure to open the address is not reported.
      if (control) ShellExecuteA(nullptr, "open", control->m_Address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      break;
    default:
      break;
  }
  return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
}

// --- Static push func ---------------------------------------------------------------------------

LRESULT StaticPushFuncProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = static_cast<SDKStaticPushFuncC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      const LRESULT result =
          SDKCreateControl(hwnd, lParam, new SDKStaticPushFuncC, "STATIC", StaticStyle(cs), cs->cx, cs->cy, cs->hMenu);
      if (result < 0) return -1;
      control = static_cast<SDKStaticPushFuncC*>(SDKCustCtrlC::FromWindow(hwnd));
      // The second text is the caption when there is one, otherwise the function name is shown.
      // With the fields "Calc", "" and "T1" the button reads what Localised gives for "Calc".
      const std::string caption =
          control->Localised(control->m_SecondText.empty() ? control->m_FunctionName : control->m_SecondText);
      control->SetTexts(caption);
      // Without a function there is nothing to call, and a disabled window gets no mouse clicks.
      // OnClick tests the name again all the same.
      if (control->m_FunctionName.empty()) EnableWindow(hwnd, FALSE);
      return result;
    }
    case WM_CTLCOLORSTATIC:
      return SDKControlColours(control, hwnd, message, wParam, lParam);
    case WM_LBUTTONDOWN:
      if (control) control->OnClick();
      break;
    default:
      break;
  }
  return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
}

// --- Custom colour --------------------------------------------------------------------------------

COLORREF customColours[16] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                              0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};

// An owner-drawn button sends WM_DRAWITEM and WM_COMMAND to its parent, which is this outer
// window. Drawing and clicks of the inner button are therefore handled here and passed to the
// control object.
LRESULT CustomColorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = static_cast<SDKCustomColorC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      const DWORD style = static_cast<DWORD>(cs->style) | WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
      return SDKCreateControl(hwnd, lParam, new SDKCustomColorC, "BUTTON", style, cs->cx, cs->cy, cs->hMenu);
    }
    case WM_DRAWITEM:
      if (control) control->DrawSwatch(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return 1;
    case WM_COMMAND:
      // The high word holds the notification code. Notifications other than a click go to the base
      // class alone.
      if (control && HIWORD(wParam) == BN_CLICKED) control->ChooseColour();
      break;
    default:
      break;
  }
  return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
}

// --- Date-time picker ---------------------------------------------------------------------------------

LRESULT DateTimePickerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = static_cast<SDKDateTimePickerC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      // DTS_RIGHTALIGN lines the drop-down calendar up with the right edge of the control.
      const DWORD style = static_cast<DWORD>(cs->style) | WS_CHILD | WS_VISIBLE | WS_TABSTOP | DTS_RIGHTALIGN;
      if (SDKCreateControl(hwnd, lParam, new SDKDateTimePickerC, DATETIMEPICK_CLASSA, style, cs->cx, cs->cy, nullptr,
                           static_cast<DWORD>(cs->dwExStyle) | WS_EX_CLIENTEDGE) < 0)
        return -1;
      control = static_cast<SDKDateTimePickerC*>(SDKCustCtrlC::FromWindow(hwnd));
      // A dynamic_cast of a null pointer gives null, so a control without a tag needs no test of
      // its own. When GetTime fails, the picker keeps the time it started with.
      if (auto* picker = dynamic_cast<IDateTimePicker*>(control->m_pTag))
        if (picker->GetTime(&control->m_Time))
          SendMessageA(control->m_hInner, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&control->m_Time));
      control->HideForTag();
      return 0;
    }
    case WM_NOTIFY: {
      if (!control || !lParam) break;
      // An answer of 1 stands for "not dealt with" and lets the message go on to the base class.
      // Any other answer, 0 included, is final and goes back to the picker.
      const LRESULT answer = control->OnNotify(reinterpret_cast<NMHDR*>(lParam));
      if (answer != 1) return answer;
      break;
    }
    default:
      break;
  }
  return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
}

}  // namespace

// --- Hot link ---------------------------------------------------------------------------------------

SDKHotLinkC::SDKHotLinkC() {
  // A link is dark blue unless the properties say otherwise.
  m_TextColor = RGB(0, 0, 128);
  // The applied colour is set along with the wanted one, so that the two start out equal.
  m_AppliedTextColor = m_TextColor;
}

// Both handles are made on first need, so either can still be null when the link goes.
SDKHotLinkC::~SDKHotLinkC() {
  if (m_hCursor) DestroyCursor(m_hCursor);
  if (m_hLinkFont) DeleteObject(m_hLinkFont);
}

LRESULT CALLBACK SDKHotLinkC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The work is done in HotLinkProc, which is handed to the guard and not called directly.
  return SDKControlGuard(hwnd, message, wParam, lParam, HotLinkProc);
}

// The cursor is built once and kept. If CreateCursor fails, the member stays null and the next
// WM_SETCURSOR tries again.
HCURSOR SDKHotLinkC::HandCursor() {
  if (m_hCursor) return m_hCursor;
  uint8_t andPlane[32 * 4];
  uint8_t xorPlane[32 * 4];
  for (int row = 0; row < 32; ++row)
    for (int byte = 0; byte < 4; ++byte) {
      // CreateCursor wants the leftmost pixels in the first byte, and a little-endian machine
      // stores a 32-bit word the other way round. Row 10, 0xFFE07FFF, is shifted by 24, 16, 8 and
      // 0 and becomes FF E0 7F FF in bytes 40 to 43.
      andPlane[row * 4 + byte] = static_cast<uint8_t>(kSDKHandCursorAnd[row] >> (24 - 8 * byte));
      xorPlane[row * 4 + byte] = static_cast<uint8_t>(kSDKHandCursorXor[row] >> (24 - 8 * byte));
    }
  HINSTANCE instance = m_hWnd ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(m_hWnd, GWLP_HINSTANCE)) : nullptr;
  m_hCursor = CreateCursor(instance, kHandHotX, kHandHotY, 32, 32, andPlane, xorPlane);
  return m_hCursor;
}

void SDKHotLinkC::ParseWindowText(const char* text, int32_t capacity) {
  // The fields are indexed without a look at the size, so SplitFields must give at least as many
  // as it is asked for, even for an empty text.
  const std::vector<std::string> fields = SplitFields(text, 2, capacity);
  m_TagName = fields[0];
  // At most 1023 characters of the address are kept. An empty field is fine, since substr may
  // start at the end of a string.
  m_Address = fields[1].substr(0, 1023);
  m_FirstText.clear();
  m_SecondText.clear();
}

void SDKHotLinkC::Update() {
  if (!m_pTag) return;
  try {
    RefreshColors();
    const bool visible = m_pTag->IsVisible();
    if (visible) {
      if (Hidden()) ShowBoth(true);
      const char* value = m_pTag->GetValueText(0, m_dwMask);
      const bool applicable = m_pTag->IsApplicable();
      // The text is set again when it differs from the tag's, and also when the enabled state of
      // the inner static doesn't match the tag. This test has to come before EnableBoth, which may
      // change that state.
      if (InnerText(1023) != value || (IsWindowEnabled(m_hInner) != FALSE) != applicable) SetTexts(value);
      EnableBoth(TagEditable());
    } else if (GetWindowLongA(m_hInner, GWL_STYLE) & WS_VISIBLE) {
      // The style bit is read from the inner window itself. IsWindowVisible would also say no when
      // just a parent is hidden, and the link would then stay enabled and marked as shown.
      EnableBoth(false);
      ShowBoth(false);
    }
    ShowLinkedControls(visible);
  } catch (...) {
    ShowCurrentError();
  }
}

// --- Static push func ---------------------------------------------------------------------------------

LRESULT CALLBACK SDKStaticPushFuncC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, StaticPushFuncProc);
}

void SDKStaticPushFuncC::ParseWindowText(const char* text, int32_t capacity) {
  // The order differs from the hot link's: the function comes first, then the caption, and the tag
  // last. WM_CREATE reads the first two once the text has been parsed.
  const std::vector<std::string> fields = SplitFields(text, 3, capacity);
  m_FunctionName = fields[0];
  m_SecondText = fields[1];
  m_TagName = fields[2];
  m_FirstText.clear();
}

void SDKStaticPushFuncC::OnClick() {
  // A static doesn't take the focus by itself. SetFocus returns after the window that had the
  // focus has got its WM_KILLFOCUS, so that window can react before the function runs.
  if (m_hInner) SetFocus(m_hInner);
  try {
    if (!m_FunctionName.empty()) CallDriverFunction(m_FunctionName);
  } catch (...) {
    // The exception ends here, so the controls are refreshed below even after a function that
    // failed.
    ShowError(SDKCurrentErrorCode());
  }
  if (m_pDriver) m_pDriver->UpdateControls(1);
}

void SDKStaticPushFuncC::Update() {
  try {
    // A button without a tag counts as visible, and then the scan alone decides whether it is
    // enabled. Linked controls are left as they are, since there is no tag for them to follow.
    const bool visible = !m_pTag || m_pTag->IsVisible();
    if (visible) {
      ShowBoth(true);
      EnableBoth(m_pTag ? TagEditable() : !Scanning());
    } else {
      EnableBoth(false);
      ShowBoth(false);
    }
    if (m_pTag) ShowLinkedControls(visible);
  } catch (...) {
    ShowError(SDKCurrentErrorCode());
  }
}

// --- Custom colour --------------------------------------------------------------------------------------

COLORREF* SDKCustomColours() { return customColours; }

LRESULT CALLBACK SDKCustomColorC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, CustomColorProc);
}

void SDKCustomColorC::DrawSwatch(const DRAWITEMSTRUCT* item) {
  // Nothing is painted for a missing or invisible tag, though the procedure still answers that the
  // item was drawn.
  if (!item || !m_pTag || !m_pTag->IsVisible()) return;
  RECT client = item->rcItem;
  // The actions are bits and can come together, so the whole drawing and the focus are tested one
  // after the other.
  if (item->itemAction & ODA_DRAWENTIRE) {
    RECT swatch = client;
    // A tag that can't be changed gets a flat outline and the others a push button. In an item of
    // 40 by 20 pixels the swatch covers 1 to 39 by 1 to 19 in the first case, and 4 to 36 by 4 to
    // 16 in the second.
    if (!m_pTag->IsApplicable() || m_pTag->IsDisabled()) {
      Rectangle(item->hDC, client.left, client.top, client.right, client.bottom);
      InflateRect(&swatch, -1, -1);
    } else {
      UINT state = DFCS_BUTTONPUSH;
      if (item->itemState & ODS_SELECTED) state |= DFCS_PUSHED;
      if (item->itemState & (ODS_DISABLED | ODS_GRAYED)) state |= DFCS_INACTIVE;
      DrawFrameControl(item->hDC, &client, DFC_BUTTON, state);
      InflateRect(&swatch, -4, -4);
    }
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(m_pTag->GetLong(0)));
    FillRect(item->hDC, &swatch, brush);
    // The brush is made anew for each drawing and has to be deleted each time, or GDI handles
    // would pile up.
    DeleteObject(brush);
  }
  if (item->itemAction & ODA_FOCUS) {
    RECT focus = client;
    // Three pixels in, the rectangle lies just outside the swatch of the push button, which starts
    // at four. ODA_FOCUS comes when the focus arrives and when it leaves. DrawFocusRect inverts,
    // so the second drawing takes the first away.
    InflateRect(&focus, -3, -3);
    DrawFocusRect(item->hDC, &focus);
  }
}

void SDKCustomColorC::ChooseColour() {
  if (!m_pTag || !m_pTag->IsVisible() || !m_pTag->IsApplicable()) return;
  CHOOSECOLORA record{};
  record.lStructSize = sizeof record;
  record.hwndOwner = m_hInner;
  record.rgbResult = static_cast<COLORREF>(m_pTag->GetLong(0));
  // The sixteen custom colours are one array for all colour buttons. The dialog writes the user's
  // changes back into it, so they are there the next time any button opens it.
  record.lpCustColors = customColours;
  record.Flags = CC_RGBINIT;
  auto* chooser = dynamic_cast<IChooseColor*>(m_pTag);
  // The tag gets the record after it has been filled in, so it can change whatever the dialog is
  // about to use.
  if (chooser) chooser->BeforeChoose(&record);
  if (ChooseColorA(&record)) {
    // OnChosen comes before the value is stored and gets the record itself, so a colour it changes
    // there is the one that SetLong receives.
    if (chooser) chooser->OnChosen(&record);
    m_pTag->SetLong(0, static_cast<int32_t>(record.rgbResult));
    Update();
  } else if (chooser) {
    // ChooseColorA gives zero for a dialog that failed as well as for a cancelled one, so both end
    // up here.
    chooser->OnCancelled(&record);
  }
}

void SDKCustomColorC::Update() {
  if (!m_pTag) return;
  try {
    const bool visible = m_pTag->IsVisible();
    if (visible) {
      ShowBoth(true);
      // The scan does not disable the colour button.
      EnableBoth(m_pTag->IsApplicable() && !m_pTag->IsDisabled());
    } else {
      EnableBoth(false);
      ShowBoth(false);
    }
    ShowLinkedControls(visible);
    // The button has no text that changes with the value. Without this call a new colour would not
    // show until something else made the button paint.
    InvalidateRect(m_hInner, nullptr, TRUE);
  } catch (...) {
    ShowCurrentError();
  }
}

// --- Date-time picker ---------------------------------------------------------------------------------------

LRESULT CALLBACK SDKDateTimePickerC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, DateTimePickerProc);
}

LRESULT SDKDateTimePickerC::OnNotify(NMHDR* header) {
  // The three picker interfaces are asked for separately, so a tag may offer one without the
  // others. For one it lacks, and for codes not listed, the answer is 1, which sends the message
  // on to the base class.
  auto* picker = dynamic_cast<IDateTimePicker*>(m_pTag);
  switch (header->code) {
    case DTN_DATETIMECHANGE:
      return picker ? picker->OnDateTimeChange(reinterpret_cast<NMDATETIMECHANGE*>(header)) : 1;
    case DTN_USERSTRING:
      if (auto* strings = dynamic_cast<IDateTimePickerUserString*>(m_pTag))
        return strings->OnUserString(reinterpret_cast<NMDATETIMESTRINGA*>(header));
      return 1;
    case DTN_FORMAT:
      if (auto* formats = dynamic_cast<IDateTimePickerFormat*>(m_pTag))
        return formats->OnFormat(reinterpret_cast<NMDATETIMEFORMATA*>(header));
      return 1;
    case DTN_FORMATQUERY:
      if (auto* formats = dynamic_cast<IDateTimePickerFormat*>(m_pTag))
        return formats->OnFormatQuery(reinterpret_cast<NMDATETIMEFORMATQUERYA*>(header));
      return 1;
    case DTN_DROPDOWN:
      return picker ? picker->OnDropDown(header) : 1;
    case DTN_CLOSEUP:
      return picker ? picker->OnCloseUp(header) : 1;
    default:
      return 1;
  }
}

void SDKDateTimePickerC::Update() {
  if (!m_pTag) return;
  try {
    RefreshColors();
    m_pTag->UpdateDialog(m_hWnd ? GetParent(m_hWnd) : nullptr);
    // The tag has updated its dialog by now. A held refresh leaves the format, visibility and
    // enabled state for a later call.
    if (RefreshHeld()) return;
    const bool visible = m_pTag->IsVisible();
    if (visible) {
      char format[128] = {};
      auto* picker = dynamic_cast<IDateTimePicker*>(m_pTag);
      if (picker && picker->GetFormat(format, sizeof format)) {
        // The last byte is forced to zero, so a tag that fills all 128 bytes still gives a
        // terminated string of 127 characters.
        format[sizeof format - 1] = 0;
        // The format is sent only when it has changed since the last time. The comparison needs
        // m_CurrentFormat to be set together with each DTM_SETFORMATA.
        if (m_CurrentFormat != format) {
          SendMessageA(m_hInner, DTM_SETFORMATA, 0, reinterpret_cast<LPARAM>(format));
          m_CurrentFormat = format;
        }
      }
      if (Hidden()) ShowBoth(true);
      FitToInner();
      EnableBoth(TagEditable());
    } else {
      EnableBoth(false);
      ShowBoth(false);
    }
    ShowLinkedControls(visible);
  } catch (...) {
    ShowCurrentError();
  }
}
