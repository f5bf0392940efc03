// The layout of a property sheet with docked panels: the panels the driver
// registered before the sheet are built from their templates around the tab
// control (top panels above it, left and right beside it, bottom panels
// under it, each with an optional bar that opens and closes it), the sheet
// grows by them, and the bottom buttons follow the driver's button order.
// When a page or a panel changes size the arrangement is made again.
//
// One layout per process (per driver module): reset by every sheet,
// attached to it by its first page, destroyed when the module unloads. The
// setting "PropertysheetLog" of section "Scanner" names a file that every
// sheet recreates with an XML list of the sheet's windows and rectangles,
// written each time the panels are stretched; the list is closed when the
// layout goes.
#pragma once

#include <cstdint>

#include "win32/file.h"
#include "win32/ui/user.h"

class SDKDriverBaseC;
class SDKPanelRegistryC;
struct SDKSheetGeometryC;
struct SDKSheetHooksC;

// The first ids of the panels by side (top, left, right, bottom); a side
// holds ten panels.
inline constexpr int32_t SDK_PANEL_FIRST_TOP = 11, SDK_PANEL_FIRST_LEFT = 21, SDK_PANEL_FIRST_RIGHT = 31,
                         SDK_PANEL_FIRST_BOTTOM = 41, SDK_PANELS_PER_SIDE = 10;
// A panel bar's id is its panel's id with this bit; bars are this thick.
inline constexpr int32_t SDK_PANEL_BAR_ID = 0x400, SDK_PANEL_BAR_SIZE = 18;

class CSheetLayout {
 public:
  static CSheetLayout& Instance();
  CSheetLayout() = default;
  CSheetLayout(const CSheetLayout&) = delete;
  CSheetLayout& operator=(const CSheetLayout&) = delete;
  // Ends and closes the window list.
  ~CSheetLayout();

  // Before each sheet: the driver and the sheet geometry kept, the window
  // list recreated when the setting names a file (a list still open is
  // ended and closed first, so that it stays well-formed), detached.
  void Reset(SDKDriverBaseC* driver, const SDKSheetGeometryC* geometry);
  // Binds the layout to the sheet and measures the tab control's offset,
  // the frame under it, the gap between OK and Cancel and the margin under
  // the buttons.
  void Attach(HWND sheet);
  // Builds the registered panels and their bars: the sheet grown by them
  // (inside the work area), then each panel made from its template
  // ("<name>_<model string id>" when the module has it) and its "start"
  // handler called. A panel whose template cannot be read is skipped.
  void BuildPages(SDKDriverBaseC* driver, SDKPanelRegistryC& registry);
  // A page's size: the tab control holds the page, the sheet holds the tab
  // control and the panels, and the panels are stacked.
  void OnSize(HWND page, SDKDriverBaseC* driver);
  // A page shown: stacking enabled and every panel marked as stacked.
  void OnShow();
  // Places the open panels and the bars around the tab control, the tab
  // control and the current page with it, sizes the sheet to them keeping
  // the tab control's place on the screen, then places the buttons and
  // stretches the panels.
  void StackPanels();
  // The buttons of the stored order: those before the separator 8466 from
  // the tab control's left edge, those after it ending at its right edge;
  // the tab order follows the list.
  void PlaceButtons();
  // Default and Copy widened to their texts, Copy after Default.
  void FitExtraButtons();
  // The button order (zero-terminated, at most 127 ids); none empties it.
  void SetButtonOrder(const int32_t* ids);
  // Top and bottom panels as wide as width: their separator stretched and
  // the items after the "SDK_RIGHTALIGN" marker right-aligned; then the
  // window list is written.
  void StretchPanels(int32_t width);
  // Appends the sheet's windows to the window list (with a log file only).
  void WriteWindowList();

  // Whether a panel window is open as the layout stacks it.
  static bool PanelIsOpen(HWND panel);

  uint8_t m_bAttached = 0;
  // Set once a page has been shown or sized; panels are stacked only then.
  uint8_t m_bStackingEnabled = 0;
  HWND m_hSheet = nullptr;
  // The tab control's top-left corner in the sheet's client area.
  int32_t m_lTabOffsetX = 0, m_lTabOffsetY = 0;
  // Cancel's left edge minus OK's right edge.
  int32_t m_lButtonGap = 0;
  // The sheet's client height below OK's top edge.
  int32_t m_lBottomMargin = 0;
  // The sheet window's bottom minus the tab control's bottom.
  int32_t m_lTabToFrame = 0;
  HANDLE m_hLog = INVALID_HANDLE_VALUE;
  // The registry's total when the panels were built.
  int32_t m_lPanelCount = 0;
  int32_t m_ButtonOrder[128] = {};
  SDKDriverBaseC* m_pDriver = nullptr;
  const SDKSheetGeometryC* m_pGeometry = nullptr;

 private:
  HWND TabControl() const;
  HWND Panel(int32_t id) const;
  HWND Bar(int32_t id) const;
  void CloseLog();
  void Write(const char* text, size_t length);
  void WriteWindow(HWND window, int32_t level);
  void WriteTree(HWND window, int32_t level);
};

// The kit's layout hooks of the property sheets.
void SDKInstallSheetLayout(SDKSheetHooksC& hooks);
