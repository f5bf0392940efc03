// The window procedures of the gamma graphs: the curve the user edits with
// the keyboard and the mouse, the display-only curve and the histogram. The
// graphs are "SDKOwnerDraw" areas whose function is one of the exports at the
// end; the area's user value is the gamma manager's control of the window.
//
// The curve is edited through its grabbers, the control points of the
// selected channel (GammaSelection). ActiveGrabberIndex names the grabber an
// edit works on; the control's hot grabber is the one drawn highlighted
// under the pointer. The end grabbers (0 and 255) only change their value;
// an inner grabber moves to the level it is taken to.
#include <algorithm>

#include "sdklib/custctrl.h"
#include "sdklib/gamma.h"
#include "sdklib/handleblock.h"
#include "sdklib/settings.h"
#include "sdklib/tag.h"
#include "win32/keys.h"
#include "win32/ui/dialog.h"
#include "win32/ui/gdi.h"
#include "win32/ui/user.h"

namespace {

// Shared by every gamma graph of the process: one graph is edited at a time.
struct GammaEditState {
  bool dragging = false;         // the mouse is captured by a graph
  POINT last{-32768, -32768};    // the last pointer position handled
  bool busy = false;             // a pointer edit runs (against nesting)
  bool changedSincePaint = false;  // an edit refreshed the controls since the last paint
};
GammaEditState g_edit;

int32_t GammaTagLong(SDKTagBaseC* tag, int32_t fallback) { return tag ? tag->GetLong(0) : fallback; }

void SetGammaTagLong(SDKTagBaseC* tag, int32_t value) {
  if (tag) tag->SetLong(0, value);
}

void RedrawGraph(HWND window) { InvalidateRect(window, nullptr, FALSE); }

// Begin and end painting around a control's paint operation.
void PaintGraph(CGridControl* control, HWND window) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(window, &ps);
  RECT client{}, clip{};
  GetClientRect(window, &client);
  GetClipBox(dc, &clip);
  control->Paint(window, dc, &client, &clip);
  EndPaint(window, &ps);
}

// The pointer position of a mouse message (signed client coordinates).
POINT PointerOf(LPARAM lParam) {
  return POINT{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
}

// The curve point of a level of the selected channel in the window.
POINT CurvePoint(CGammaControl* control, HWND window, int32_t level) {
  RECT client{};
  GetClientRect(window, &client);
  const int32_t channel = control->m_pManager->GetSelectedChannel();
  const SDKPointC p = SDKMapCurvePoint(level, control->GetCurveValue(channel, level), client.right - client.left,
                                       client.bottom - client.top);
  return POINT{p.x + client.left, p.y + client.top};
}

}  // namespace

LRESULT SDKDriverBaseC::HistogramWindowProc(int32_t id, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CGridControl* control = m_pGammaManager ? m_pGammaManager->GetControl(id) : nullptr;
  if (!control) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_CREATE:
      control->CreateGridPage();
      return 0;
    case WM_DESTROY:
      control->FreeGridPage();
      return 0;
    case WM_PAINT:
      PaintGraph(control, window);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

LRESULT SDKDriverBaseC::GammaCurveWindowProc(int32_t id, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = m_pGammaManager ? dynamic_cast<CGammaControl*>(m_pGammaManager->GetControl(id)) : nullptr;
  if (!control) return DefWindowProcA(window, message, wParam, lParam);
  CGammaManager* manager = m_pGammaManager;
  const bool displayOnly = control->m_bDisplayOnly != 0;
  auto active = [this] { return GammaTagLong(m_pActiveGrabberIndexTag, -1); };
  auto setActive = [this](int32_t level) { SetGammaTagLong(m_pActiveGrabberIndexTag, level); };
  auto customGamma = [this] { return GammaTagLong(m_pEnableCustomGammaTag, 0) != 0; };
  // After an edit: the curve from the grabbers; the controls refreshed once
  // per paint, so that a key held down does not refresh at every repeat.
  auto edited = [&] {
    manager->RecomputeCurve();
    if (g_edit.changedSincePaint) return;
    UpdateControls(1);
    SetGammaEdited(1);
    RedrawGraph(window);
    g_edit.changedSincePaint = true;
  };

  switch (message) {
    case WM_CREATE:
      control->CreateGridPage();
      break;
    case WM_DESTROY:
      control->FreeGridPage();
      break;
    case WM_SETFOCUS:
      if (displayOnly) break;
      setActive(control->FindNearestGrabber(active()));
      RedrawGraph(window);
      break;
    case WM_KILLFOCUS:
      if (!displayOnly) RedrawGraph(window);
      break;
    case WM_PAINT:
      PaintGraph(control, window);
      g_edit.changedSincePaint = false;
      return 0;
    case WM_GETDLGCODE:
      return DefWindowProcA(window, message, wParam, lParam) | DLGC_WANTARROWS | DLGC_WANTALLKEYS;
    case WM_KEYDOWN: {
      if (displayOnly) break;
      const int32_t repeat = static_cast<int32_t>(lParam & 0xFFFF);
      const int32_t channel = manager->GetSelectedChannel();
      switch (wParam) {
        case VK_TAB: {
          const bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
          bool moved = false;
          if (customGamma()) {
            const int32_t from = control->FindNearestGrabber(active());
            setActive(from);
            const int32_t step = back ? -1 : 1;
            for (int32_t level = from + step; level >= 0 && level <= 255; level += step) {
              if (manager->GetGrabber(channel, level) == -1) continue;
              setActive(level);
              RedrawGraph(window);
              moved = true;
              break;
            }
          }
          if (!moved) SendMessageA(GetParent(window), WM_NEXTDLGCTL, back ? 1 : 0, 0);
          break;
        }
        case VK_ESCAPE:
          SendMessageA(GetParent(window), WM_COMMAND, IDCANCEL, 0);
          break;
        case VK_LEFT:
        case VK_RIGHT: {
          const int32_t from = control->FindNearestGrabber(active());
          setActive(from);
          const int32_t value = manager->GetGrabber(channel, from);
          if (from != 0 && from != 255) control->SetSelectedGrabber(from, -1);
          const int32_t to = wParam == VK_LEFT ? std::max(0, from - repeat) : std::min(255, from + repeat);
          setActive(to);
          control->SetSelectedGrabber(to, value);
          edited();
          break;
        }
        case VK_UP:
        case VK_DOWN: {
          const int32_t at = control->FindNearestGrabber(active());
          setActive(at);
          const int32_t value = manager->GetGrabber(channel, at);
          control->SetSelectedGrabber(at, wParam == VK_UP ? std::min(255, value + repeat) : std::max(0, value - repeat));
          edited();
          break;
        }
        default:
          break;
      }
      break;
    }
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE: {
      const bool drag = message == WM_LBUTTONDOWN || (g_edit.dragging && (wParam & MK_LBUTTON));
      const bool editable = !displayOnly && m_pGammaSelectionTag && customGamma();
      if (!drag) {
        // Hover: the grabber nearest the pointer is highlighted.
        if (!editable) break;
        RECT client{};
        GetClientRect(window, &client);
        const POINT p = PointerOf(lParam);
        int32_t level = 0;
        GridPointToLevels(p.x, p.y, client.right - client.left, client.bottom - client.top, &level, nullptr);
        const int32_t hot = control->GetActiveGrabber();
        if (hot != -1) {
          const POINT old = CurvePoint(control, window, hot);
          control->InvalidateGlow(window, old.x, old.y);
        }
        control->SetActiveGrabber(control->FindNearestGrabber(level));
        const POINT now = CurvePoint(control, window, control->GetActiveGrabber());
        control->InvalidateGlow(window, now.x, now.y);
        break;
      }
      control->SetActiveGrabber(-1);
      if (!editable) break;
      bool tookCapture = false;
      if (message == WM_LBUTTONDOWN) {
        if (!g_edit.dragging) {
          SetCapture(window);
          tookCapture = true;
        }
        g_edit.dragging = true;
      }
      const POINT p = PointerOf(lParam);
      if ((p.x == g_edit.last.x && p.y == g_edit.last.y) || g_edit.busy) break;
      struct Busy {
        Busy() { g_edit.busy = true; }
        ~Busy() { g_edit.busy = false; }
      } busy;
      g_edit.last = p;
      RECT client{};
      GetClientRect(window, &client);
      int32_t level = 0, value = 0;
      GridPointToLevels(p.x, p.y, client.right - client.left, client.bottom - client.top, &level, &value);
      if (active() == -1 || tookCapture) setActive(control->FindNearestGrabber(level));
      const int32_t at = active();
      if (at != 0 && at != 255) {
        control->SetSelectedGrabber(at, -1);
        setActive(level);
      }
      control->SetSelectedGrabber(active(), value);
      edited();
      break;
    }
    case WM_LBUTTONUP:
      if (g_edit.dragging) {
        ReleaseCapture();
        g_edit.dragging = false;
      }
      manager->ClearActiveGrabber();
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int32_t SDKDriverBaseC::CloseDialogOK(HWND window) {
  PostMessageA(GetParent(window), WM_COMMAND, IDOK, 0);
  return 0;
}

// --- Exported functions of the graph areas and the gamma list ------------------------------------------

namespace {

// Nothing but the answer leaves an exported function: an error is shown and
// the message answered 0.
template <class F>
LRESULT GuardedGraphCall(SDKDriverBaseC* driver, F f) {
  if (!driver) return 0;
  try {
    return f();
  } catch (...) {
    SDKShowErrorBox(driver, SDKCurrentErrorCode());
    return 0;
  }
}

}  // namespace

// The functions of the "SDKOwnerDraw" areas of the gamma page, with the
// area's user value as the gamma manager's control (0 or 1 for a curve, 2
// for the histogram).
VYX_EXPORT LRESULT GammaControlProc(SDKDriverBaseC* driver, int32_t id, HWND window, UINT message, WPARAM wParam,
                                    LPARAM lParam) {
  if (!driver) return DefWindowProcA(window, message, wParam, lParam);
  return GuardedGraphCall(driver, [&] { return driver->GammaCurveWindowProc(id, window, message, wParam, lParam); });
}

VYX_EXPORT LRESULT HistogramControlProc(SDKDriverBaseC* driver, int32_t id, HWND window, UINT message,
                                        WPARAM wParam, LPARAM lParam) {
  if (!driver) return DefWindowProcA(window, message, wParam, lParam);
  return GuardedGraphCall(driver, [&] { return driver->HistogramWindowProc(id, window, message, wParam, lParam); });
}

// A double-click in the gamma list closes its dialog with OK.
VYX_EXPORT int32_t GammaListDblClkFunc(SDKDriverBaseC* driver, HWND window) {
  return static_cast<int32_t>(
      GuardedGraphCall(driver, [&] { return static_cast<LRESULT>(driver->CloseDialogOK(window)); }));
}
