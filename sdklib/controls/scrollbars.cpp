// The horizontal and vertical scroll bars: an inner "SCROLLBAR" whose
// positions are the choices of the tag.
#include <algorithm>
#include <memory>
#include <string>

#include "sdklib/choice.h"
#include "sdklib/editctrls.h"
#include "sdklib/tag.h"
#include "win32/ui/controls.h"

namespace {

// Serves both orientations: the flag picks the class to create, the bar's style and which of the
// two scroll messages is answered. Scroll moves the tag, and Update moves the bar to match the
// tag.
LRESULT ScrollProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool vertical) {
  auto* control = static_cast<SDKScrollC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      // The cast gives both arms of the conditional the common base type, without which it would
      // not compile.
      SDKScrollC* created = vertical ? static_cast<SDKScrollC*>(new SDKVScrollC) : new SDKHScrollC;
      const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (vertical ? SBS_VERT : SBS_HORZ);
      if (SDKCreateControl(hwnd, lParam, created, "SCROLLBAR", style, cs->cx, cs->cy, cs->hMenu) < 0) return -1;
      control = static_cast<SDKScrollC*>(SDKCustCtrlC::FromWindow(hwnd));
      if (control->m_pTag) {
        // The choice object is owned here and freed at the end of the block. With fewer than two
        // choices there is nothing to scroll to, so the window starts disabled.
        std::unique_ptr<SDKChoiceBaseC> choice(control->m_pTag->GetChoice());
        EnableWindow(hwnd, choice && choice->GetCount() > 1);
      }
      return 0;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
      // A message of the other orientation goes on to ControlWndProc.
      if ((message == WM_VSCROLL) != vertical) break;
      if (!control || !control->m_pTag) return -1;
      control->Scroll(LOWORD(wParam), static_cast<int16_t>(HIWORD(wParam)));
      return 0;
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      const LRESULT brush = DefWindowProcA(hwnd, message, wParam, lParam);
      // A top byte of 0xFF means that no colour is set; an ordinary COLORREF has 0 there, so
      // 0x000000FF (red) is applied.
      if (control && (control->m_ScrollColor >> 24) != 0xFF)
        SetBkColor(reinterpret_cast<HDC>(wParam), control->m_ScrollColor);
      return brush;
    }
    default:
      break;
  }
  return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
}

LRESULT HScrollProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return ScrollProc(hwnd, message, wParam, lParam, false);
}
LRESULT VScrollProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return ScrollProc(hwnd, message, wParam, lParam, true);
}

}  // namespace

LRESULT CALLBACK SDKHScrollC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, HScrollProc);
}

LRESULT CALLBACK SDKVScrollC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, VScrollProc);
}

// The base class parses the text before the property is looked up; without a "scrollcolor" the
// present colour stays.
void SDKScrollC::ParseProperties(const char* text) {
  SDKCustCtrlC::ParseProperties(text);
  if (const char* colour = GetProperty("scrollcolor")) m_ScrollColor = ParseColor(colour);
}

// Turns the scroll code into a choice position, writes that choice's text to the tag and lets the
// driver refresh the controls.
void SDKScrollC::Scroll(int code, int thumb) {
  std::unique_ptr<SDKChoiceBaseC> choice(TakeChoice());
  const int32_t count = choice->GetCount();
  bool found = false;
  const int32_t current = ValuePosition(choice.get(), false, &found);
  // A value that matches no choice offers no position to step from, so the request is dropped.
  if (!found) return;
  // A page is a tenth of the choices, at least one: 35 choices give 3, 7 give 1.
  const int32_t page = std::max(count / 10, 1);
  int32_t position = current;
  switch (code) {
    case SB_LINELEFT:
      position = current - 1;
      break;
    case SB_LINERIGHT:
      position = current + 1;
      break;
    case SB_PAGELEFT:
      position = current - page;
      break;
    case SB_PAGERIGHT:
      position = current + page;
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      position = thumb;
      break;
    case SB_LEFT:
      // The second choice, not the first.
      position = 1;
      break;
    case SB_RIGHT:
      // One past the end; the clamp below brings it to the last choice.
      position = count;
      break;
    default:
      break;
  }
  // The inner max keeps the upper bound from dropping to -1 with no choices, which std::clamp does
  // not allow.
  position = std::clamp(position, 0, std::max(count - 1, 0));
  // The final thumb position goes on even when unchanged: tracking has already given the tag this
  // value, but the bar itself has not been set yet.
  if (position == current && code != SB_THUMBPOSITION) return;
  if (code != SB_THUMBTRACK) SetScrollPos(m_hInner, SB_CTL, position, TRUE);
  try {
    std::string text = m_pTag->GetChoiceText(position, m_dwMask);
    // A text of 63 characters is written as it is; one of 64 or more is written as an empty value.
    if (text.size() >= 64) text.clear();
    m_pTag->SetValueText(text.c_str(), m_dwMask);
  } catch (...) {
    ShowError(SDKCurrentErrorCode());
  }
  // Also reached after a failed write, so that the controls show what the tag really holds.
  m_pDriver->UpdateControls(0);
}

void SDKScrollC::Update() {
  if (!m_pTag) return;
  try {
    const bool visible = m_pTag->IsVisible();
    if (!visible) {
      // The vertical bar hides just its inner window, the horizontal one both windows.
      if (m_bVertical) {
        EnableWindow(m_hInner, FALSE);
        ShowWindow(m_hInner, SW_HIDE);
      } else {
        EnableBoth(false);
        ShowBoth(false);
      }
      ShowLinkedControls(false);
      return;
    }
    std::unique_ptr<SDKChoiceBaseC> choice(TakeChoice());
    const int32_t count = choice->GetCount();
    const int32_t position = ValuePosition(choice.get(), false, nullptr);
    // The inner bar's enabled state records what the last update did, so the range and arrows are
    // switched only on a change.
    const bool barEnabled = IsWindowEnabled(m_hInner) != FALSE;
    if (count < 2) {
      if (m_bVertical) {
        EnableWindow(m_hWnd, FALSE);
      } else {
        if (barEnabled) EnableWindow(m_hWnd, FALSE);
        ShowLinkedControls(true);
      }
      return;
    }
    if (TagEditable()) {
      if (!barEnabled) {
        EnableScrollBar(m_hInner, SB_CTL, ESB_ENABLE_BOTH);
        EnableBoth(true);
      }
      int low = 0, high = 0;
      GetScrollRange(m_hInner, SB_CTL, &low, &high);
      // Five choices give the range 0 to 4. The range is compared first because the choices may
      // have changed since the last update.
      if (low != 0 || high != count - 1) SetScrollRange(m_hInner, SB_CTL, 0, count - 1, FALSE);
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_POS | SIF_TRACKPOS;
      GetScrollInfo(m_hInner, SB_CTL, &info);
      // The vertical bar leaves a thumb being dragged to that position alone.
      const bool dragged = m_bVertical && info.nTrackPos == position;
      if (info.nPos != position && !dragged) SetScrollPos(m_hInner, SB_CTL, position, TRUE);
    } else if (barEnabled) {
      // The range collapses to 0..0 while the tag cannot be edited. Once it can be again, the
      // comparison above finds the difference and restores the full range.
      SetScrollRange(m_hInner, SB_CTL, 0, 0, FALSE);
      EnableScrollBar(m_hInner, SB_CTL, ESB_DISABLE_BOTH);
      EnableWindow(m_hInner, FALSE);
    }
    if (m_bVertical)
      ShowWindow(m_hInner, SW_SHOW);
    else
      ShowBoth(true);
    ShowLinkedControls(true);
  } catch (...) {
    ShowError(SDKCurrentErrorCode());
  }
}
