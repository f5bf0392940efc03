// The static (an inner "STATIC") and the timer (no inner window).
#include "sdklib/staticctrls.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "sdklib/dialogs.h"
#include "sdklib/localize.h"
#include "sdklib/tag.h"
#include "win32/sync.h"
#include "win32/ui/gdi.h"

namespace {

// The longest fixed text a static keeps.
constexpr size_t kFixedTextCapacity = 1024;

// Looks at the first character alone: "1" and "10" switch a property on, while "true", an empty
// text and a missing property (null) leave it off.
bool On(const char* value) { return value && value[0] == '1'; }

// --- Static ---------------------------------------------------------------------------------

void PrepareStatic(SDKCustCtrlC* control, HWND hwnd, const CREATESTRUCTA*) {
  auto* stat = static_cast<SDKStaticC*>(control);
  stat->CreateOwnFont(GetParent(hwnd));
  // The common steps give the inner window the control's font: its own one.
  if (stat->m_hOwnFont) stat->m_hFont = stat->m_hOwnFont;
}

LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = static_cast<SDKStaticC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      const DWORD style = static_cast<DWORD>(cs->style) | WS_CHILD | WS_VISIBLE | WS_TABSTOP;
      // A result of -1 from WM_CREATE makes Windows destroy the window, so a failed set-up leaves
      // no half-built control.
      return SDKCreateControl(hwnd, lParam, new SDKStaticC, "STATIC", style, cs->cx, cs->cy, cs->hMenu, 0,
                              PrepareStatic) < 0
                 ? -1
                 : 0;
    }
    case WM_SETFONT:
      // The font the dialog sends is swapped for the control's own, then handled the common way;
      // without this a bold static would turn plain on the first WM_SETFONT.
      if (control && control->m_hOwnFont) wParam = reinterpret_cast<WPARAM>(control->m_hOwnFont);
      break;
    case WM_CTLCOLORSTATIC:
      return SDKControlColours(control, hwnd, message, wParam, lParam);
    default:
      break;
  }
  return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
}

// --- Timer -----------------------------------------------------------------------------------

constexpr UINT_PTR kTimerId = 1;

// One state shared by all timer controls: a tick running in one makes the others skip theirs, and
// the slowed-down mark is common to them too.
SDKTimerStateC timerState;

LRESULT TimerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = static_cast<SDKTimerC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      if (SDKCreateControl(hwnd, lParam, new SDKTimerC, nullptr, 0, 0, 0, nullptr) < 0) return -1;
      // Looked up again because the lookup above ran before SDKCreateControl had set the control
      // up.
      control = static_cast<SDKTimerC*>(SDKCustCtrlC::FromWindow(hwnd));
      SetTimer(hwnd, kTimerId, control->m_dwInterval, nullptr);
      return 0;
    }
    case WM_DESTROY:
      KillTimer(hwnd, kTimerId);
      break;
    case WM_TIMER:
      if (control && wParam == kTimerId) control->OnTick();
      return 0;
    default:
      break;
  }
  return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
}

}  // namespace

// --- Static ---------------------------------------------------------------------------------

SDKStaticC::~SDKStaticC() {
  // PrepareStatic also copies this handle into m_hFont; the font is released here, through
  // m_hOwnFont.
  if (m_hOwnFont) DeleteObject(m_hOwnFont);
}

LRESULT CALLBACK SDKStaticC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, StaticProc);
}

void SDKStaticC::ParseProperties(const char* text) {
  SDKCustCtrlC::ParseProperties(text);
  m_bBold = On(GetProperty("bold"));
  m_bItalic = On(GetProperty("italic"));
  m_bUnderline = On(GetProperty("underline"));
}

// Copies the dialog's font, or the default GUI font if the dialog reports none, and changes only
// the style, so face and height match the neighbouring controls. Does nothing when no style is
// asked for or the font already exists.
void SDKStaticC::CreateOwnFont(HWND dialog) {
  if (m_hOwnFont || !(m_bBold || m_bItalic || m_bUnderline)) return;
  LOGFONTA font{};
  HGDIOBJ current = dialog ? reinterpret_cast<HGDIOBJ>(SendMessageA(dialog, WM_GETFONT, 0, 0)) : nullptr;
  if (!current || !GetObjectA(current, sizeof font, &font))
    GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
  // Without "bold" the copied weight stays, whereas italic and underline are overwritten either
  // way.
  if (m_bBold) font.lfWeight = FW_BOLD;
  font.lfItalic = m_bItalic ? TRUE : FALSE;
  font.lfUnderline = m_bUnderline ? TRUE : FALSE;
  m_hOwnFont = CreateFontIndirectA(&font);
}

// Takes three forms: "#12" asks the driver for string -12, "Name?Text" splits into a tag name and
// a fixed text, and anything else is a tag name whose value Update shows. The base class gets an
// empty text because the splitting is done here.
void SDKStaticC::ParseWindowText(const char* text, int32_t capacity) {
  SDKCustCtrlC::ParseWindowText("", capacity);
  std::string t = text ? text : "";
  // The capacity counts the terminating null: 10 keeps at most 9 characters.
  if (capacity > 0 && t.size() >= static_cast<size_t>(capacity)) t.resize(static_cast<size_t>(capacity) - 1);
  m_bFixedText = false;
  if (!t.empty() && t[0] == '#') {
    // A driver string, or the kit's version text for 0.
    const int32_t number = LeadingDecimal(t.c_str() + 1);
    char fixed[kFixedTextCapacity] = {};
    if (number == 0)
      std::snprintf(fixed, sizeof fixed, "%s", SDKGetVersionString());
    else if (m_pDriver)
      m_pDriver->GetString(-number, fixed, sizeof fixed);
    // The buffer starts zeroed, so with no driver the fixed text is empty.
    m_SecondText = fixed;
    m_bFixedText = true;
    return;
  }
  // The first '?' splits; later ones stay in the text.
  const size_t question = t.find('?');
  if (question != std::string::npos) {
    m_TagName = t.substr(0, question);
    m_SecondText = t.substr(question + 1, kFixedTextCapacity - 1);
    m_bFixedText = true;
    return;
  }
  m_TagName = t;
}

void SDKStaticC::Update() {
  try {
    RefreshColors();
    if (m_pTag && TagDisplay()) {
      char caption[512];
      // An id of 37 shows as "Tag#37"; an id of 0 falls back to the tag's name.
      if (const uint16_t id = m_pTag->GetTagId())
        std::snprintf(caption, sizeof caption, "Tag#%d", static_cast<int>(id));
      else
        std::snprintf(caption, sizeof caption, "Tag[%s]", m_pTag->GetName());
      SetTexts(caption);
    } else if (!m_pTag) {
      // Without a tag only a fixed text can be shown, and the return keeps the code from reaching
      // the m_pTag call at the end.
      if (m_bFixedText) SetTexts(Localised(m_SecondText));
      return;
    } else if (m_pTag->IsVisible()) {
      const std::string shown = m_bFixedText ? Localised(m_SecondText) : std::string(m_pTag->GetValueText(0, 0));
      // Setting the text only when it differs spares a needless repaint on each refresh.
      if (InnerText(kFixedTextCapacity - 1) != shown) SetTexts(shown);
      EnableBoth(TagEditable());
      ShowBoth(true);
    } else {
      EnableBoth(false);
      ShowBoth(false);
    }
    ShowLinkedControls(m_pTag->IsVisible());
  } catch (...) {
    ShowCurrentError();
  }
}

// --- Timer -----------------------------------------------------------------------------------

SDKTimerStateC& SDKTimerState() { return timerState; }

LRESULT CALLBACK SDKTimerC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, TimerProc);
}

// The whole window text is the interval in milliseconds, as SetTimer takes it; no tag name is read
// from it.
void SDKTimerC::ParseWindowText(const char* text, int32_t capacity) {
  SDKCustCtrlC::ParseWindowText("", capacity);
  m_dwInterval = static_cast<uint32_t>(LeadingDecimal(text));
}

// Each tick does one thing: slow the timer while the driver is busy, restore the interval once it
// is idle, or refresh. The first idle tick after a slowdown therefore only resets the timer, and
// the refresh waits for the next one.
void SDKTimerC::OnTick() {
  SDKTimerStateC& state = timerState;
  // A tick that arrives while one runs (a message loop inside PrepareScan
  // or a refresh) is ignored.
  if (state.m_bTicking || !m_pDriver) return;
  // Clears the flag on every way out, exceptions included; otherwise one failure would block all
  // later ticks.
  struct Guard {
    bool& ticking;
    ~Guard() { ticking = false; }
  } guard{state.m_bTicking};
  state.m_bTicking = true;
  SDKDriverBaseC* driver = m_pDriver;
  const bool busy = driver->m_bScanning || (driver->m_pTag5632 && driver->m_pTag5632->GetLong(0) != 0);
  if (busy) {
    if (!state.m_bSlowedDown) {
      // Reusing the id replaces the running timer; the mark keeps further busy ticks from
      // restarting it.
      SetTimer(m_hWnd, kTimerId, SDK_TIMER_SLOW_INTERVAL, nullptr);
      state.m_bSlowedDown = true;
    }
  } else if (state.m_bSlowedDown) {
    SetTimer(m_hWnd, kTimerId, m_dwInterval, nullptr);
    state.m_bSlowedDown = false;
  } else if (!state.m_bErrorShowing) {
    // Stopped during the refresh, so the next interval counts from its end however long it takes.
    KillTimer(m_hWnd, kTimerId);
    const uint32_t previousThread = driver->m_dwDriverThreadId;
    try {
      driver->m_dwDriverThreadId = GetCurrentThreadId();
      driver->m_bRefreshRequest = 1;
      driver->PrepareScan();
      // The request is set before PrepareScan and tested after it, so the controls are updated
      // only if it is still set by then.
      if (driver->m_bRefreshRequest) {
        driver->m_bTimerRefresh = 1;
        driver->UpdateControls(1);
        driver->m_bTimerRefresh = 0;
      }
      driver->m_dwDriverThreadId = previousThread;
      SetTimer(m_hWnd, kTimerId, m_dwInterval, nullptr);
    } catch (...) {
      // The thread id, timer and refresh flag are put back before the error box opens, since an
      // exception may have skipped the normal clean-up. Ticks that arrive while the box is up are
      // dropped, as m_bTicking is still set.
      const int32_t code = SDKCurrentErrorCode();
      driver->m_dwDriverThreadId = previousThread;
      SetTimer(m_hWnd, kTimerId, m_dwInterval, nullptr);
      driver->m_bTimerRefresh = 0;
      state.m_bErrorShowing = true;
      SDKShowErrorBox(driver, code);
      state.m_bErrorShowing = false;
    }
  }
}
