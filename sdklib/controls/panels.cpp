// Dialog panels and panel bars.
#include "sdklib/panels.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdklib/settings.h"
#include "sdklib/tag.h"
#include "win32/ui/gdi.h"
#include "../src/kitshared.h"

namespace {

using sdkkit::kStatusLimit;

// Side length in pixels of one button picture. Paint passes it to the image list as the picture
// width and uses it again to centre the picture, so both must change together.
constexpr int kImageSize = 18;

// Stays null until SetRestack supplies a callback; while it is null, Restack does nothing and the
// panels still work without a layout.
void (*restackLayout)(void* layout) = nullptr;
// Set while a panel's WM_WINDOWPOSCHANGING restacks (one per process).
bool restacking = false;

// The section of the module's settings.
std::string Section() {
  char name[256] = {};
  SDKGetModuleBaseName(name, sizeof name);
  return name;
}

// The layout pointer is kept in the window's extra bytes under SDK_PANEL_LAYOUT_WORD. A panel
// whose word is still zero takes no part in restacking.
void Restack(HWND hwnd) {
  void* layout = reinterpret_cast<void*>(GetWindowLongPtrA(hwnd, SDK_PANEL_LAYOUT_WORD));
  if (layout && restackLayout) restackLayout(layout);
}

LRESULT PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* panel = static_cast<SDKDialogPanelC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      const auto* entry = static_cast<const SDKPanelEntryC*>(cs->lpCreateParams);
      panel = new SDKDialogPanelC;
      // The panel is its own inner window: the inner-window field stays
      // empty so that the base does not forward messages to the window
      // they came to.
      panel->m_hWnd = hwnd;
      // The object is tied to the window before the default handling and the calls below run,
      // since those may send further messages to this window.
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(panel));
      const LRESULT result = DefWindowProcA(hwnd, message, wParam, lParam);
      panel->m_pDriver = SDKGetCurrentDriver();
      if (panel->m_pDriver) panel->m_pDriver->m_Controls.Append(panel);
      // The entry is the create parameter and may be null; then no id is set and no saved state is
      // loaded.
      if (entry) {
        panel->m_Description = entry->record;
        panel->LoadState(entry->id);
        panel->m_lKind = entry->kind;
      }
      char text[256] = {};
      GetWindowTextA(hwnd, text, sizeof text);
      // The text has to be parsed before the test below, which looks at the tag name.
      panel->ParseWindowText(text, sizeof text);
      if (!panel->m_TagName.empty() && panel->m_pDriver) {
        // A tag the driver lacks leaves the panel without a tag, so that the
        // sheet still opens.
        try {
          panel->m_pTag = panel->m_pDriver->GetTagByName(panel->m_TagName.c_str());
        } catch (int) {
          panel->m_pTag = nullptr;
        }
      }
      // The first Update comes last because IsOpen needs both the loaded state and the tag found
      // above.
      panel->Update();
      return result;
    }
    case WM_DESTROY:
      // The open state is written while the panel object still exists; the base handles the
      // message last.
      if (panel) panel->SaveState();
      // The window owns this char array. Clearing the word afterwards keeps a later read from
      // reaching freed memory.
      delete[] reinterpret_cast<char*>(GetWindowLongPtrA(hwnd, SDK_PANEL_NAME_WORD));
      SetWindowLongPtrA(hwnd, SDK_PANEL_NAME_WORD, 0);
      return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
    case WM_SIZE: {
      const LRESULT result = SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
      Restack(hwnd);
      return result;
    }
    case WM_WINDOWPOSCHANGING: {
      // A restack that moves panel windows raises this message again. The nested message goes
      // straight to the base, which stops the recursion.
      if (restacking) return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
      restacking = true;
      // Clearing in a destructor also covers an exception from the base or the layout callback. A
      // flag left set would stop this message from restacking for the rest of the process.
      struct Clear {
        ~Clear() { restacking = false; }
      } clear;
      const LRESULT result = SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
      Restack(hwnd);
      return result;
    }
    default:
      return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
  }
}

LRESULT BarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* bar = static_cast<SDKDialogPanelBarC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      // The create parameter is the panel's window handle, so the panel has to be created before
      // its bar. The bar keeps a plain pointer to it, and its methods accept a null panel.
      HWND panelWindow = static_cast<HWND>(cs->lpCreateParams);
      bar = new SDKDialogPanelBarC;
      bar->m_pPanel = panelWindow ? static_cast<SDKDialogPanelC*>(SDKCustCtrlC::FromWindow(panelWindow)) : nullptr;
      bar->m_hWnd = hwnd;
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(bar));
      const LRESULT result = DefWindowProcA(hwnd, message, wParam, lParam);
      bar->m_pDriver = SDKGetCurrentDriver();
      if (bar->m_pDriver) bar->m_pDriver->m_Controls.Append(bar);
      return result;
    }
    case WM_DESTROY:
      return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (bar) {
        // The flag is kept so that Paint can draw the focus rectangle again after a repaint; the
        // call below changes what is on the screen now.
        bar->m_bHasFocus = message == WM_SETFOCUS;
        bar->DrawFocus(nullptr);
      }
      return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_PAINT:
      if (bar) bar->Paint();
      return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_KEYDOWN:
      // The space bar acts like a click by falling through; other keys get the default handling.
      if (wParam != VK_SPACE) break;
      [[fallthrough]];
    case WM_LBUTTONDOWN:
      if (bar) bar->TogglePanel();
      break;
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

// --- Saved state -----------------------------------------------------------------------

void SDKDialogPanelC::LoadState(int32_t panelId) {
  m_lPanelId = panelId;
  char value[kStatusLimit + 1] = {};
  SDKGetSettingString(Section().c_str(), "PanelStatus", "", value, sizeof value);
  for (const char* p = value; *p;) {
    char* end = nullptr;
    const long n = std::strtol(p, &end, 10);
    // A field without digits ends the search, as does a separator other than a colon below.
    if (end == p) break;
    if ((n & 0xFF) == panelId) {
      m_bOpen = n > 255 ? 1 : 0;
      return;
    }
    if (*end != ':') break;
    p = end + 1;
  }
}

void SDKDialogPanelC::SaveState() {
  // Id 0 stands for a panel without saved state.
  if (m_lPanelId == 0) return;
  char value[kStatusLimit + 1] = {};
  // The value holds the state of several panels, so it is read afresh just before this panel's
  // part is replaced.
  SDKGetSettingString(Section().c_str(), "PanelStatus", "", value, sizeof value);
  SDKWriteSettingString(Section().c_str(), "PanelStatus",
                        SDKPanelStatusValue(value, m_lPanelId, m_bOpen == 1).c_str());
}

// --- The panel -------------------------------------------------------------------------

bool SDKDialogPanelC::IsOpen() {
  if (!m_pTag) return m_bOpen == 1;
  switch (m_pTag->GetType()) {
    case 2:
      return m_pTag->GetAscii()[0] != 0;
    case 4:
      return m_pTag->GetLong(0) != 0;
    case 5:
      // A rational tag opens its panel for a zero value.
      return m_pTag->GetRational(0).num == 0;
    default:
      return true;
  }
}

// With a tag attached, IsOpen does not read m_bOpen, so a toggle changes the saved state but not
// what Update shows.
void SDKDialogPanelC::Toggle(bool refresh) {
  m_bOpen = m_bOpen ? 0 : 1;
  if (refresh) Update();
}

void SDKDialogPanelC::Update() {
  const int32_t shown = IsOpen() ? 1 : 0;
  // Both conditions are needed to skip the work: until m_bStacked is set, the visibility is
  // applied again even when it has not changed.
  if (shown == m_lLastShown && m_bStacked) return;
  m_lLastShown = shown;
  if (!m_hWnd) return;
  ShowWindow(m_hWnd, shown ? SW_SHOW : SW_HIDE);
  InvalidateRect(m_hWnd, nullptr, TRUE);
}

void SDKDialogPanelC::SetRestack(void (*restack)(void* layout)) { restackLayout = restack; }

LRESULT CALLBACK SDKDialogPanelC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, PanelProc);
}

// --- The bar ---------------------------------------------------------------------------

SDKDialogPanelBarC::~SDKDialogPanelBarC() {
  if (m_hImages) m_CommonControls.ImageList_Destroy(m_hImages);
}

// The low two bits of the kind choose the column. Kind 5 gives side 1, so image 1 while the panel
// is visible and image 0 while it is hidden. The window's real visibility is asked, which also
// depends on its parents being visible.
int32_t SDKDialogPanelBarC::ImageIndex() const {
  if (!m_pPanel || !m_pPanel->m_hWnd) return 0;
  const bool visible = IsWindowVisible(m_pPanel->m_hWnd) != 0;
  static const int32_t kShown[4] = {3, 1, 0, 2}, kHidden[4] = {2, 0, 1, 3};
  const int32_t side = m_pPanel->m_lKind & 3;
  return visible ? kShown[side] : kHidden[side];
}

void SDKDialogPanelBarC::Paint() {
  if (!m_hWnd) return;
  // Loading waits for the first paint because it needs the driver's library. After a failed load
  // the handle stays null, nothing is drawn, and the next paint tries again.
  if (!m_hImages && m_pDriver && m_pDriver->m_hGlyphLib)
    m_hImages = m_CommonControls.ImageList_LoadImageA(m_pDriver->m_hGlyphLib, "ZQ_IDC_IMG_PANELBTN", kImageSize, 0);
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(m_hWnd, &ps);
  RECT client{};
  GetClientRect(m_hWnd, &client);
  const int32_t side = m_pPanel ? (m_pPanel->m_lKind & 3) : 1;
  int x = client.left, y = client.top;
  if (side == 0 || side == 3) {
    // Centred across the window the bar's parent names (the tab control).
    RECT reference = client;
    HWND parent = GetParent(m_hWnd);
    HWND window = parent ? reinterpret_cast<HWND>(SendMessageA(parent, SDK_WM_PANEL_REFERENCE, 0, 0)) : nullptr;
    if (window) {
      // The rectangle arrives in screen coordinates and is mapped as two points. A result from -20
      // to 180 puts the picture at -20 + (200 - 18) / 2 = 71.
      GetWindowRect(window, &reference);
      MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&reference), 2);
    }
    x = reference.left + (reference.right - reference.left - kImageSize) / 2;
  } else {
    y = client.top + (client.bottom - client.top - kImageSize) / 2;
  }
  // The paint DC is clipped to the paint rectangle already.
  if (m_hImages) m_CommonControls.ImageList_Draw(m_hImages, ImageIndex(), dc, x, y, ILD_NORMAL);
  if (m_bHasFocus) DrawFocusRect(dc, &client);
  EndPaint(m_hWnd, &ps);
}

// DrawFocusRect inverts pixels, so a second call at the same place removes the rectangle. Calls
// therefore have to come in pairs, one on gaining and one on losing the focus. A device context
// passed in is not released here.
void SDKDialogPanelBarC::DrawFocus(HDC dc) {
  if (!m_hWnd) return;
  RECT client{};
  GetClientRect(m_hWnd, &client);
  HDC own = dc ? dc : GetDC(m_hWnd);
  DrawFocusRect(own, &client);
  if (!dc) ReleaseDC(m_hWnd, own);
}

void SDKDialogPanelBarC::TogglePanel() {
  if (!m_pPanel) return;
  // The panel is refreshed first, so that the repaint asked for below finds its new visibility,
  // from which ImageIndex picks the picture.
  m_pPanel->Toggle(true);
  if (HWND parent = GetParent(m_hWnd)) InvalidateRect(parent, nullptr, TRUE);
}

LRESULT CALLBACK SDKDialogPanelBarC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, BarProc);
}
