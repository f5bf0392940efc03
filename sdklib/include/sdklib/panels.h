// Dialog panels and their bars: a docked panel of a property sheet
// ("SDKDialogPanel"), a custom control that holds other controls and shows
// or hides itself as it is open or closed, and its bar ("SDKPanelBar"), an
// arrow image whose click or space bar opens or closes the panel.
//
// A panel's open state comes from its tag when its window text names one,
// else from its own flag, which the setting "PanelStatus" of the module's
// section keeps across dialogs: entries "N:" with N = (open << 8) | panel id.
#pragma once

#include <cstdint>
#include <string>

#include "sdklib/comctllib.h"
#include "sdklib/custctrl.h"

// The block a driver passes to register a panel.
struct SDKPanelRecordC {
  int32_t id = 0;
  char name[64] = {};
  char caption[128] = {};
  char controlText[128] = {};
  // Low two bits: the side (0 top, 1 left, 2 right, 3 bottom); 0x400 asks
  // for a bar.
  int32_t kind = 0;
  char openText[256] = {};
  char closeText[256] = {};
};
inline constexpr int32_t SDK_PANEL_WITH_BAR = 0x400;

// A panel of the registry: the panel window's creation parameter.
struct SDKPanelEntryC {
  std::string controlText, name, caption;
  int32_t kind = 0;
  int32_t id = 0;
  SDKPanelRecordC record;
  SDKPanelEntryC* next = nullptr;
};

// The panel window's extra bytes: the sheet layout that placed it at 0, a
// heap copy of its name at 8 (both pointer-sized).
inline constexpr int SDK_PANEL_LAYOUT_WORD = 0;
inline constexpr int SDK_PANEL_NAME_WORD = 8;
inline constexpr int SDK_PANEL_EXTRA_BYTES = 16;
// The message the bar asks its parent with for the window it centres on.
inline constexpr UINT SDK_WM_PANEL_REFERENCE = WM_USER + 116;

class SDKDialogPanelC : public SDKCustCtrlC {
 public:
  void Update() override;
  bool IsOpen();
  // Inverts the own open flag; Update follows when refresh is set.
  void Toggle(bool refresh);
  void LoadState(int32_t panelId);
  void SaveState();
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // What a panel's size change asks of the layout that placed it (the layout
  // of window word 0): restack the page; none until a layout is set.
  static void SetRestack(void (*restack)(void* layout));

  int32_t m_lKind = 0;
  int32_t m_lLastShown = -1;
  uint8_t m_bOpen = 1;
  uint8_t m_bStacked = 0;
  SDKPanelRecordC m_Description;
  int32_t m_lPanelId = 0;
};

class SDKDialogPanelBarC : public SDKCustCtrlC {
 public:
  ~SDKDialogPanelBarC() override;
  void Update() override {}
  void Paint();
  // The focus rectangle over the client area (drawn twice it goes).
  void DrawFocus(HDC dc);
  void TogglePanel();
  // The arrow image the bar shows now (0 to 3).
  int32_t ImageIndex() const;
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  SDKDialogPanelC* m_pPanel = nullptr;
  HIMAGELIST m_hImages = nullptr;
  SDKCommonControlsLibrary m_CommonControls;
  uint8_t m_bHasFocus = 0;
};

// The "PanelStatus" value after a panel saves its state: every entry of
// value kept, the panel's own replaced or appended. Older entries are left
// out when the value would pass 127 characters; the panel's is always kept.
std::string SDKPanelStatusValue(const char* value, int32_t panelId, bool open);
