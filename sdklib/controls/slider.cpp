// The slider: an inner "msctls_trackbar32" whose positions are the choices
// of the tag, from the first at the left to the last at the right; also a
// drop-down popup that closes itself when the user leaves it.
#include <strings.h>

#include <algorithm>
#include <memory>
#include <string>

#include "sdklib/choice.h"
#include "sdklib/editctrls.h"
#include "sdklib/tag.h"
#include "win32/time.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/controls.h"

namespace {

// Page steps closer than this to the last accepted one in the same
// direction are ignored (a held mouse button repeats them).
constexpr DWORD kPageStepInterval = 150;
// The tick counts of the last accepted page-left and page-right steps, for
// every slider of the process.
DWORD lastPageLeft = 0;
DWORD lastPageRight = 0;

// Just the first length characters count, so "AUTOMATIC" matches "auto"; null text never matches.
bool PrefixNoCase(const char* text, const char* prefix, size_t length) {
  return text && strncasecmp(text, prefix, length) == 0;
}

// The trackbar, made before the control binds its tag: a popup at the
// creation record's place, or a child covering the control.
void PrepareSlider(SDKCustCtrlC* base, HWND hwnd, const CREATESTRUCTA* cs) {
  auto* control = static_cast<SDKHSliderC*>(base);
  // The slider is horizontal whatever the template asks for.
  DWORD style = static_cast<DWORD>(cs->style) & ~static_cast<DWORD>(TBS_VERT);
  // Set here, ahead of the window's creation, because MeasureLabels below needs m_hWnd to find the
  // dialog and its font.
  control->m_hWnd = hwnd;
  control->m_hLabelId = cs->hMenu;
  control->m_hLabelInstance = cs->hInstance;
  if (control->m_bLabels) {
    style |= TBS_AUTOTICKS;
    control->MeasureLabels();
  }
  if (control->m_lTickFrequency != 0) style |= TBS_AUTOTICKS;
  // The labels take one row from the control's height: a height of 40 with 13 for the labels
  // leaves 27 for the trackbar.
  const int labelHeight = control->m_bLabels ? control->m_LabelSize.cy : 0;
  const bool popup = (style & WS_POPUP) != 0;
  if (!popup) style |= WS_CHILD;
  // The menu argument is a child's id but a popup's menu, so the popup passes null. A child starts
  // at 0,0 of the control, a popup at the record's own position.
  control->m_hInner = CreateWindowExA(
      static_cast<DWORD>(cs->dwExStyle), TRACKBAR_CLASSA, "", style | WS_VISIBLE | TBS_FIXEDLENGTH, popup ? cs->x : 0,
      popup ? cs->y : 0, cs->cx, cs->cy - labelHeight, hwnd, popup ? nullptr : cs->hMenu, cs->hInstance, nullptr);
  if (!control->m_hInner) throw VYX_ERR_SYSTEM;
}

// Returns null when the window cannot be made, and callers test for that where it matters. Without
// a font the label keeps its default one.
HWND MakeLabel(SDKHSliderC* control, const std::string& text, DWORD style, int x, int y, int width, HFONT font) {
  HWND label =
      CreateWindowExA(0, "STATIC", text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, width, control->m_LabelSize.cy,
                      control->m_hWnd, control->m_hLabelId, control->m_hLabelInstance, nullptr);
  if (label && font) SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return label;
}

// The low and high labels with the texts of the first and last choices
// (read even when the tag does not apply), the tick labels, and the
// trackbar under labels on top.
void MakeLabels(SDKHSliderC* control, const CREATESTRUCTA* cs) {
  SDKDriverBaseC* driver = control->m_pDriver;
  const uint8_t bypass = driver ? driver->m_bBypassRules : 0;
  if (driver) driver->m_bBypassRules = 1;
  // The destructor puts the bypass flag back even if reading a choice text throws; otherwise the
  // driver would go on ignoring its rules.
  struct Restore {
    SDKDriverBaseC* driver;
    uint8_t bypass;
    ~Restore() {
      if (driver) driver->m_bBypassRules = bypass;
    }
  } restore{driver, bypass};
  RECT track;
  GetClientRect(control->m_hInner, &track);
  const int row = control->m_lLabelsOnTop == 1 ? 0 : track.bottom;
  // The two labels share the width: at 200, the low one covers 0 to 100, and the high one, aligned
  // right, 100 to 200.
  const int half = cs->cx / 2;
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(GetParent(control->m_hWnd), WM_GETFONT, 0, 0));
  // A fixed text from the properties takes the place of the choice's text and is localised.
  const std::string low = control->m_LowText.empty() ? control->m_pTag->GetChoiceText(SDK_POS_FIRST, 0)
                                                     : control->Localised(control->m_LowText);
  const std::string high = control->m_HighText.empty() ? control->m_pTag->GetChoiceText(SDK_POS_LAST, 0)
                                                       : control->Localised(control->m_HighText);
  control->m_hLowLabel = MakeLabel(control, low, SS_LEFT, 0, row, half, font);
  control->m_hHighLabel = MakeLabel(control, high, SS_RIGHT, track.right - half, row, half, font);
  // Must follow the high label, without which CreateTickLabels returns at once.
  control->CreateTickLabels();
  if (control->m_lLabelsOnTop == 1)
    SetWindowPos(control->m_hInner, nullptr, 0, control->m_LabelSize.cy, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Creation goes in a fixed order: options, trackbar and tag, range, ticks, thumb length, then
// either the popup hooks or the labels. The labels come last because they are placed by the ticks.
LRESULT SliderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = static_cast<SDKHSliderC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      auto* created = new SDKHSliderC;
      // The options decide the trackbar's style: read them before the common steps do.
      created->ParseProperties(cs->lpszName);
      // No class name is passed, since PrepareSlider makes the inner window itself.
      if (SDKCreateControl(hwnd, lParam, created, nullptr, 0, 0, 0, nullptr, 0, PrepareSlider) < 0) return -1;
      control = static_cast<SDKHSliderC*>(SDKCustCtrlC::FromWindow(hwnd));
      if (control->m_pTag) {
        std::unique_ptr<SDKChoiceBaseC> choice(control->m_pTag->GetChoice());
        const int32_t count = choice ? choice->GetCount() : 0;
        // Positions run from 0 to count - 1, so 11 choices give 0 to 10; no choices give 0 to 0.
        SendMessageA(control->m_hInner, TBM_SETRANGE, FALSE, MAKELPARAM(0, std::max(count - 1, 0)));
      }
      SendMessageA(control->m_hInner, TBM_CLEARTICS, FALSE, 0);
      // A frequency of -1, from "auto", is not sent here and leaves the trackbar's own tick
      // spacing.
      if (control->m_lTickFrequency > 0 && (GetWindowLongA(control->m_hInner, GWL_STYLE) & TBS_AUTOTICKS))
        control->ApplyTickFrequency();
      if (control->m_lThumbLength != 0)
        SendMessageA(control->m_hInner, TBM_SETTHUMBLENGTH, static_cast<WPARAM>(control->m_lThumbLength), 0);
      if (GetWindowLongA(hwnd, GWL_STYLE) & WS_POPUP) {
        // With the mouse captured, clicks outside the trackbar also reach PopupWndProc, which
        // closes the popup on them.
        SetCapture(control->m_hInner);
        control->SubclassPopup(control->m_hInner);
      } else if (control->m_bLabels && control->m_pTag) {
        MakeLabels(control, cs);
      }
      return 0;
    }
    case WM_SIZE:
      // Sizes that arrive before the labels exist, or for a slider without them, need no layout.
      if (control && control->m_hLowLabel) control->Relayout(LOWORD(lParam), HIWORD(lParam));
      break;
    case WM_HSCROLL:
      // Scroll answers false just when there is no tag; a scroll that changes nothing still counts
      // as handled.
      if (!control || !control->Scroll(LOWORD(wParam), static_cast<int16_t>(HIWORD(wParam)))) return -1;
      return 0;
    default:
      break;
  }
  return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
}

}  // namespace

LRESULT CALLBACK SDKHSliderC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, SliderProc);
}

// At creation ParseProperties has already run, so its values win over the numbers here.
// "TAG,10,5,20" names the tag and offers page size 10, tick frequency 5 and thumb length 20. The
// code relies on SplitFields giving four fields, even for short text.
void SDKHSliderC::ParseWindowText(const char* text, int32_t capacity) {
  const std::vector<std::string> fields = SplitFields(text, 4, capacity);
  m_TagName = fields[0];
  m_FirstText.clear();
  m_SecondText.clear();
  m_dwMask = 0;
  m_lFirstNumber = m_lSecondNumber = -1;
  // Each number counts only when the properties left its field at 0.
  auto take = [](const std::string& field, int32_t& value) {
    if (!field.empty() && value == 0) value = LeadingDecimal(field.c_str());
  };
  take(fields[1], m_lPageSize);
  take(fields[2], m_lTickFrequency);
  take(fields[3], m_lThumbLength);
}

void SDKHSliderC::ParseProperties(const char* text) {
  SDKCustCtrlC::ParseProperties(text);
  // Text without properties is taken as the comma form, where just the "label" element is looked
  // for.
  if (!m_Properties.First()) {
    std::string value;
    m_bLabels = FindElement(text, "label", 1, ',', &value);
    return;
  }
  if (const char* v = GetProperty("label")) m_bLabels = v[0] == '1';
  // Tick labels and the middle label depend on labels being on, and tick labels rule out the
  // middle one.
  if (m_bLabels) {
    if (const char* v = GetProperty("labelticks")) m_bTickLabels = v[0] == '1';
    if (!m_bTickLabels)
      if (const char* v = GetProperty("labelmiddletick")) m_bMiddleLabel = v[0] == '1';
  }
  if (m_bMiddleLabel)
    if (const char* v = GetProperty("middletext")) m_MiddleText = v;
  if (const char* v = GetProperty("lowtext")) m_LowText = v;
  if (const char* v = GetProperty("hightext")) m_HighText = v;
  // Three forms: "auto" stores -1, "5" marks every fifth choice, and "@4" asks for about four
  // intervals, whose spacing is worked out from the number of choices.
  if (const char* v = GetProperty("ticks")) {
    if (PrefixNoCase(v, "auto", 4)) {
      m_lTickFrequency = -1;
    } else if (v[0] == '@') {
      m_bCountForm = true;
      m_lTickFrequency = LeadingDecimal(v + 1);
    } else {
      m_lTickFrequency = LeadingDecimal(v);
    }
  }
  if (const char* v = GetProperty("linesize")) m_lLineSize = LeadingDecimal(v);
  if (const char* v = GetProperty("pagesize")) {
    // The -1 stays until ApplyTickFrequency replaces it with the spacing worked out for the "@"
    // form.
    if (PrefixNoCase(v, "ticks", 5)) {
      m_bPageFollowsTicks = true;
      m_lPageSize = -1;
    } else {
      m_lPageSize = LeadingDecimal(v);
    }
  }
  if (const char* v = GetProperty("thumbsize")) m_lThumbLength = LeadingDecimal(v);
  // Any value that does not begin with "top" puts the labels below.
  if (const char* v = GetProperty("position")) m_lLabelsOnTop = PrefixNoCase(v, "top", 3) ? 1 : 0;
}

int SDKHSliderC::LabelRow() const {
  if (m_lLabelsOnTop == 1) return 0;
  RECT track;
  GetClientRect(m_hInner, &track);
  return track.bottom;
}

// The height of an "M" in the dialog's font becomes the height of the label row. The old font is
// selected back before the DC is released.
void SDKHSliderC::MeasureLabels() {
  HWND dialog = GetParent(m_hWnd);
  HDC dc = GetDC(dialog);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
  GetTextExtentPoint32A(dc, "M", 1, &m_LabelSize);
  SelectObject(dc, old);
  ReleaseDC(dialog, dc);
}

// The "@" form divides the span by the wanted count and raises an odd result to the next even
// number: "@4" with 21 choices gives 20 / 4 = 5, so 6; with 41 choices it gives 10, which stays.
// Otherwise the frequency itself is the step, and 0 or -1 count as 1.
int32_t SDKHSliderC::TickStep(int32_t count) const {
  // With a count of tick marks the labels step as the marks do.
  if (m_bCountForm && m_lTickFrequency > 0 && count >= 2) return ((count - 1) / m_lTickFrequency + 1) & ~1;
  return std::max(m_lTickFrequency, 1);
}

void SDKHSliderC::CreateTickLabels() {
  // m_hTickLabel doubles as the mark that the labels are made, so repeated calls from Update add
  // no second set.
  if (!m_hHighLabel || m_hTickLabel || !m_pTag) return;
  const int ticks = static_cast<int>(SendMessageA(m_hInner, TBM_GETNUMTICS, 0, 0));
  // The count includes the ticks at both ends, so fewer than three means none in between.
  if (ticks < 3) return;
  std::unique_ptr<SDKChoiceBaseC> choice(TakeChoice());
  const int32_t step = TickStep(choice->GetCount());
  const int row = LabelRow();
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(m_hLowLabel, WM_GETFONT, 0, 0));
  // Measures with the font the labels will use, since the DC starts with another one selected.
  auto widthOf = [this, font](const std::string& text) {
    HDC dc = GetDC(m_hInner);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(m_hInner, dc);
    return static_cast<int>(size.cx);
  };
  if (m_bTickLabels) {
    // TBM_GETTICPOS counts from the first tick after the left end, so index k belongs to choice
    // step * (k + 1). With five ticks and a step of 2, the labels show choices 2, 4 and 6.
    for (int k = 0; k < ticks - 2; ++k) {
      const std::string text = m_pTag->GetChoiceText(step * (k + 1), 0);
      const int width = widthOf(text);
      // The tick's position is the label's centre, hence half the width is taken off.
      const int at = static_cast<int>(SendMessageA(m_hInner, TBM_GETTICPOS, static_cast<WPARAM>(k), 0));
      if (HWND label = MakeLabel(this, text, 0, at - width / 2, row, width, font)) m_hTickLabel = label;
    }
  } else if (m_bMiddleLabel) {
    // With five ticks k is 1, the third tick from the left, and the text is that of choice step *
    // 2.
    const int k = ticks / 2 - 1;
    const std::string text =
        m_MiddleText.empty() ? std::string(m_pTag->GetChoiceText(step * (ticks / 2), 0)) : Localised(m_MiddleText);
    // Three spare pixels are added and the width is then rounded down to an even number: a text of
    // 20 gives 23, so 22.
    const int width = widthOf(text) + 3;
    const int at = static_cast<int>(SendMessageA(m_hInner, TBM_GETTICPOS, static_cast<WPARAM>(k), 0));
    m_hTickLabel = MakeLabel(this, text, SS_CENTER, at - width / 2, row, width & ~1, font);
  }
}

void SDKHSliderC::Relayout(int width, int height) {
  MeasureLabels();
  RECT low;
  GetClientRect(m_hLowLabel, &low);
  // Below the trackbar the row starts one label height above the bottom edge.
  const int row = m_lLabelsOnTop == 1 ? 0 : height - low.bottom;
  RECT channel{};
  SendMessageA(m_hInner, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  // The labels line up with the ends of the channel, not of the window: a channel from 8 to 192
  // gives halves of 92, the low one at 8 and the high one at 100.
  const int half = (channel.right - channel.left) / 2;
  const int labelHeight = m_LabelSize.cy;
  SetWindowPos(m_hLowLabel, nullptr, channel.left, row, half, labelHeight, SWP_NOZORDER);
  SetWindowPos(m_hHighLabel, nullptr, channel.right - half, row, half, labelHeight, SWP_NOZORDER);
  // A row of 0 means labels on top, so the trackbar moves down by their height.
  SetWindowPos(m_hInner, nullptr, 0, row != 0 ? 0 : labelHeight, width, height - labelHeight - 1, SWP_NOZORDER);
}

// The loop reaches the labels and a child trackbar. A popup trackbar is an owned window, not a
// child, so it needs the separate call at the end.
void SDKHSliderC::EnableAll(bool enable) {
  EnableWindow(m_hWnd, enable);
  for (HWND child = GetWindow(m_hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    EnableWindow(child, enable);
  if (m_hInner) EnableWindow(m_hInner, enable);
}

// Has to run again whenever the number of choices changes, because the "@" spacing depends on it.
void SDKHSliderC::ApplyTickFrequency() {
  int32_t frequency = m_lTickFrequency;
  if (m_bCountForm && m_lTickFrequency > 0 && m_pTag) {
    std::unique_ptr<SDKChoiceBaseC> choice(TakeChoice());
    const int32_t count = choice->GetCount();
    if (count >= 2) {
      // The same formula as in TickStep; the two must agree, or the labels would name other
      // choices than their ticks mark.
      frequency = ((count - 1) / m_lTickFrequency + 1) & ~1;
      if (m_bPageFollowsTicks) m_lPageSize = frequency;
    }
  }
  SendMessageA(m_hInner, TBM_SETTICFREQ, static_cast<WPARAM>(frequency), 0);
}

// Works out the new choice position, writes that choice's text to the tag and has the driver
// refresh the controls, this slider among those it may update.
bool SDKHSliderC::Scroll(int code, int thumb) {
  if (!m_pTag) return false;
  std::unique_ptr<SDKChoiceBaseC> choice(TakeChoice());
  const int32_t count = choice->GetCount();
  bool found = false;
  const int32_t current = ValuePosition(choice.get(), false, &found);
  // A value matching no choice gives no starting point, yet the message is answered as handled.
  if (!found) return true;
  // A page size left at -1 (following ticks that are no count) counts as
  // 0: a tenth of the choices, so that a page step never goes backwards.
  const int32_t page = m_lPageSize > 0 ? m_lPageSize : std::max(count / 10, 1);
  int32_t position = current;
  const DWORD now = GetTickCount();
  switch (code) {
    case SB_LINEUP:
      position = current - m_lLineSize;
      break;
    case SB_LINEDOWN:
      position = current + m_lLineSize;
      break;
    case SB_PAGEUP:
      // The unsigned subtraction stays right when the tick count wraps: 20 minus 0xFFFFFFF0 gives
      // 36. An ignored step leaves position at current and does not restart the interval.
      if (now - lastPageLeft >= kPageStepInterval) {
        position = current - page;
        lastPageLeft = now;
      }
      break;
    case SB_PAGEDOWN:
      if (now - lastPageRight >= kPageStepInterval) {
        position = current + page;
        lastPageRight = now;
      }
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      position = thumb;
      break;
    case SB_TOP:
      position = static_cast<int32_t>(SendMessageA(m_hInner, TBM_GETRANGEMIN, 0, 0));
      break;
    case SB_BOTTOM:
      position = static_cast<int32_t>(SendMessageA(m_hInner, TBM_GETRANGEMAX, 0, 0));
      break;
    default:
      break;
  }
  // Steps past either end stop at the first or last choice; the inner max keeps the bounds valid
  // with no choices.
  position = std::clamp(position, 0, std::max(count - 1, 0));
  // Letting go of the thumb usually finds the tag already there from tracking, but the trackbar's
  // position must still be set.
  if (position == current && code != SB_THUMBPOSITION) return true;
  // While the thumb is dragged the tag follows every position it passes.
  if (code != SB_THUMBTRACK) SendMessageA(m_hInner, TBM_SETPOS, TRUE, position);
  try {
    // A copy: the tag's texts may live in buffers that the write reuses.
    const std::string text = m_pTag->GetChoiceText(position, m_dwMask);
    m_pTag->SetValueText(text.c_str(), m_dwMask);
  } catch (...) {
    ShowError(SDKCurrentErrorCode());
  }
  // Runs after a failed write too, so the slider can return to the value the tag kept.
  m_pDriver->UpdateControls(0);
  return true;
}

void SDKHSliderC::Update() {
  if (!m_pTag) return;
  try {
    m_pTag->UpdateDialog(m_hWnd ? GetParent(m_hWnd) : nullptr);
    if (!m_pTag->IsVisible()) {
      EnableAll(false);
      ShowWindow(m_hInner, SW_HIDE);
      ShowWindow(m_hWnd, SW_HIDE);
      ShowLinkedControls(false);
      return;
    }
    ShowBoth(true);
    std::unique_ptr<SDKChoiceBaseC> choice(TakeChoice());
    const int32_t count = choice->GetCount();
    // With fewer than two choices the slider stays visible but disabled, and its linked controls
    // are shown.
    if (count < 2) {
      EnableAll(false);
      ShowLinkedControls(true);
      return;
    }
    EnableAll(true);
    bool found = false;
    const int32_t position = ValuePosition(choice.get(), false, &found);
    if (TagEditable()) {
      if (!IsWindowEnabled(m_hInner)) EnableAll(true);
      // A change in the choices shows up as a range that no longer fits; the ticks are then spaced
      // anew for it.
      if (SendMessageA(m_hInner, TBM_GETRANGEMIN, 0, 0) != 0 ||
          SendMessageA(m_hInner, TBM_GETRANGEMAX, 0, 0) != count - 1) {
        SendMessageA(m_hInner, TBM_SETRANGE, FALSE, MAKELPARAM(0, count - 1));
        ApplyTickFrequency();
      }
      // A value that matches no choice leaves the thumb at 0.
      const int32_t wanted = found ? position : 0;
      if (SendMessageA(m_hInner, TBM_GETPOS, 0, 0) != wanted) SendMessageA(m_hInner, TBM_SETPOS, TRUE, wanted);
      if (m_bLabels) {
        // A label with a fixed text is left alone. The others are compared with what they show, so
        // unchanged text causes no repaint.
        auto follow = [this](HWND label, const std::string& fixed, int32_t position) {
          if (!label || !fixed.empty()) return;
          const std::string text = m_pTag->GetChoiceText(position, 0);
          char shown[256] = {};
          GetWindowTextA(label, shown, sizeof shown);
          if (text != shown) SetWindowTextA(label, text.c_str());
        };
        follow(m_hLowLabel, m_LowText, SDK_POS_FIRST);
        follow(m_hHighLabel, m_HighText, SDK_POS_LAST);
        // Tries again for labels that could not be made at creation, such as when too few choices
        // gave no inner ticks.
        CreateTickLabels();
      }
    } else if (IsWindowEnabled(m_hInner)) {
      // The range collapses to 0..0 for a tag that cannot be edited. When it can be again, the
      // range test above sees the mismatch and restores both range and ticks.
      SendMessageA(m_hInner, TBM_SETRANGE, FALSE, MAKELPARAM(0, 0));
      EnableAll(false);
    }
    ShowLinkedControls(true);
  } catch (...) {
    ShowCurrentError();
  }
}

// The object is stored before the procedure is swapped, because PopupWndProc finds its control
// through it. The old procedure is kept so that unhandled messages still reach the trackbar.
void SDKHSliderC::SubclassPopup(HWND trackbar) {
  SetWindowLongPtrA(trackbar, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  m_pTrackbarProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrA(trackbar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PopupWndProc)));
}

// Closing destroys the control's outer window, and Windows destroys the owned trackbar with it.
// Each closing path therefore returns at once and touches neither the control nor the window
// again.
LRESULT CALLBACK SDKHSliderC::PopupWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = reinterpret_cast<SDKHSliderC*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!control) return DefWindowProcA(hwnd, message, wParam, lParam);
  const WNDPROC own = control->m_pTrackbarProc;
  switch (message) {
    case WM_KEYUP:
      if (wParam == VK_TAB || wParam == VK_RETURN || wParam == VK_ESCAPE) {
        DestroyWindow(control->m_hWnd);
        return 0;
      }
      if (wParam == VK_MENU) SDKAltFlag() = false;
      break;
    case WM_SYSKEYDOWN:
      // Bit 29 of lParam tells whether Alt was down when the key was pressed.
      if (wParam == VK_MENU) SDKAltFlag() = (lParam & (1 << 29)) != 0;
      // Alt with the up or down arrow closes the popup, as it does for a combo box list.
      if ((wParam == VK_UP || wParam == VK_DOWN) && SDKAltFlag()) {
        DestroyWindow(control->m_hWnd);
        return 0;
      }
      break;
    case WM_LBUTTONDOWN: {
      ReleaseCapture();
      // With the mouse captured the point may lie left of or above the window, so the coordinates
      // must be read as signed: 0xFFFB is -5, not 65531.
      POINT at{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
      ClientToScreen(hwnd, &at);
      RECT box;
      GetWindowRect(hwnd, &box);
      // A click outside closes the popup; one inside goes on to the trackbar, which starts its own
      // dragging.
      if (!PtInRect(&box, at)) {
        DestroyWindow(control->m_hWnd);
        return 0;
      }
      break;
    }
    case WM_LBUTTONUP: {
      // The trackbar must finish first, because it gives up the capture when a drag ends. Taking
      // it back afterwards lets the next click outside be noticed.
      const LRESULT answer = CallWindowProcA(own, hwnd, message, wParam, lParam);
      SetCapture(hwnd);
      return answer;
    }
    default:
      break;
  }
  return CallWindowProcA(own, hwnd, message, wParam, lParam);
}
