// The sheet layout of the docked panels.
//
// A side's panels are taken over its ten ids, passing over an id without a
// panel: a panel whose template could not be read leaves its id unused, and
// the panels registered after it on that side still take their places.
#include "sdklib/sheetlayout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "sdklib/dialogs.h"
#include "sdklib/dlgtemplate.h"
#include "sdklib/localize.h"
#include "sdklib/panelregistry.h"
#include "sdklib/panels.h"
#include "sdklib/settings.h"
#include "win32/handle.h"
#include "win32/module.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/gdi.h"
#include "kitshared.h"

namespace {

using sdkkit::KitModule;

// The layout of the process (of the driver module): made when the module
// loads, destroyed when it unloads.
CSheetLayout layout;

constexpr DWORD kPanelStyle = 0x50010000;  // WS_CHILD | WS_VISIBLE | WS_TABSTOP
constexpr uint32_t kEtchedLine = 0x10;     // SS_ETCHEDHORZ
constexpr int32_t kButtonSeparator = SDK_PAGELIST_SEPARATOR;
// With SWP_NOZORDER the insert-after argument is ignored, which is why the calls using this pass
// nullptr there.
constexpr UINT kPlace = SWP_NOZORDER | SWP_NOACTIVATE;

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// A window's rectangle in the client coordinates of another.
RECT RectIn(HWND window, HWND in) {
  RECT r{};
  GetWindowRect(window, &r);
  // A null source window means screen coordinates; the rectangle is converted as two points, its
  // top left and bottom right corners.
  MapWindowPoints(nullptr, in, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// A client rectangle starts at 0,0, so its right and bottom are also the width and height.
RECT Client(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  return r;
}

// The marker is a child window recognised by its text alone. BuildPages hides it, and
// StretchPanels right-aligns the items that follow it.
bool IsMarker(HWND window) {
  char text[64] = {};
  GetWindowTextA(window, text, sizeof text);
  return strcasecmp(text, "SDK_RIGHTALIGN") == 0;
}

// Collects the direct children in z-order before the caller acts on them, so moving windows cannot
// disturb the walk.
std::vector<HWND> Children(HWND window) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) children.push_back(child);
  return children;
}

// A window list text inside CDATA: "]]>" would end the section, so it is
// split across two sections.
std::string Cdata(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (p[0] == ']' && p[1] == ']' && p[2] == '>') {
      // The first section keeps "]]" and the next one starts with ">": "a]]>b" becomes
      // "a]]]]><![CDATA[>b". With the loop's own step, p passes the three characters read.
      out += "]]]]><![CDATA[>";
      p += 2;
    } else {
      out += *p;
    }
  }
  return out;
}

// The sides by their first panel id, and the restack a panel asks for when
// its size changes.
void Restack(void* which) {
  auto* l = static_cast<CSheetLayout*>(which);
  // Until OnShow or OnSize enables stacking, a panel's request moves nothing.
  if (l && l->m_bStackingEnabled) l->StackPanels();
}

}  // namespace

CSheetLayout& CSheetLayout::Instance() { return layout; }

// Closing the log here gives the last sheet's file its end tag.
CSheetLayout::~CSheetLayout() { CloseLog(); }

// --- Windows of the sheet ----------------------------------------------------------------

HWND CSheetLayout::TabControl() const {
  // Asked of the sheet on each call, not cached. Without a sheet the result is null, which the
  // callers check before they place anything.
  return m_hSheet ? reinterpret_cast<HWND>(SendMessageA(m_hSheet, PSM_GETTABCONTROL, 0, 0)) : nullptr;
}

// Another control of the sheet could carry the same id, so the window class is checked too.
// Callers take null as an unused id and go on to the next one.
HWND CSheetLayout::Panel(int32_t id) const {
  HWND panel = m_hSheet ? GetDlgItem(m_hSheet, id) : nullptr;
  char cls[32] = {};
  if (!panel || !GetClassNameA(panel, cls, sizeof cls) || strcasecmp(cls, "SDKDialogPanel") != 0) return nullptr;
  return panel;
}

// A bar's id is its panel's id with the bar bit set, the same value BuildPages gives it when it
// creates the bar.
HWND CSheetLayout::Bar(int32_t id) const { return m_hSheet ? GetDlgItem(m_hSheet, id | SDK_PANEL_BAR_ID) : nullptr; }

bool CSheetLayout::PanelIsOpen(HWND panel) {
  auto* control = static_cast<SDKDialogPanelC*>(SDKCustCtrlC::FromWindow(panel));
  // A window without a control object behind it counts as open when it is visible.
  return control ? control->IsOpen() : IsWindowVisible(panel) != 0;
}

// --- Before the sheet and on its first page ----------------------------------------------

void CSheetLayout::Reset(SDKDriverBaseC* driver, const SDKSheetGeometryC* geometry) {
  m_pDriver = driver;
  m_pGeometry = geometry;
  char path[256] = {};
  SDKGetSettingString("Scanner", "PropertysheetLog", "", path, sizeof path);
  // Without a configured path no log is opened. With one, the previous log gets its end tag first,
  // and CREATE_ALWAYS then starts the file afresh for the new sheet.
  if (path[0]) {
    CloseLog();
    m_hLog = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    static const char kHead[] = "<?xml version=\"1.0\"?>\n\t<windowlist>\n";
    Write(kHead, sizeof kHead - 1);
  }
  // Clearing this lets the attach hook measure the next sheet; until then OnShow, OnSize,
  // StackPanels and PlaceButtons return at once.
  m_bAttached = 0;
  m_bStackingEnabled = 0;
  // The new sheet's order comes with its first page.
  m_ButtonOrder[0] = 0;
}

// Takes the sheet's original spacing before any panel shifts it. StackPanels, PlaceButtons and
// OnSize work from these distances later, so measuring again after a move would build the panels'
// room into the margins.
void CSheetLayout::Attach(HWND sheet) {
  m_bAttached = 1;
  m_hSheet = sheet;
  HWND tab = TabControl();
  HWND ok = GetDlgItem(sheet, IDOK), cancel = GetDlgItem(sheet, IDCANCEL);
  RECT frame{}, tabRect{}, okRect{}, cancelRect{};
  GetWindowRect(sheet, &frame);
  if (tab) GetWindowRect(tab, &tabRect);
  if (ok) GetWindowRect(ok, &okRect);
  if (cancel) GetWindowRect(cancel, &cancelRect);
  POINT corner{tabRect.left, tabRect.top};
  ScreenToClient(sheet, &corner);
  m_lTabOffsetX = corner.x;
  m_lTabOffsetY = corner.y;
  // Measured in screen coordinates down to the outer edge of the frame, so it includes the bottom
  // border; StackPanels takes the border off again.
  m_lTabToFrame = frame.bottom - tabRect.bottom;
  // An OK button ending at 300 and a Cancel button starting at 306 give a gap of 6. If either is
  // missing the gap is 0.
  m_lButtonGap = ok && cancel ? cancelRect.left - okRect.right : 0;
  POINT okTop{okRect.left, okRect.top};
  ScreenToClient(sheet, &okTop);
  // The distance from the client's bottom edge up to the top of the OK button, from which
  // PlaceButtons finds the button row again at another sheet height.
  m_lBottomMargin = ok ? Client(sheet).bottom - okTop.y : 0;
}

// Works in two passes over the registry. The first reads only the template headers and grows the
// sheet; the second creates the windows, since sheet-wide items and bars take their size from the
// grown client area. Attach must have set m_hSheet before.
void CSheetLayout::BuildPages(SDKDriverBaseC* driver, SDKPanelRegistryC& registry) {
  m_pDriver = driver;
  // Kept as a member because OnSize still needs the count after the arrange hook has cleared the
  // registry.
  m_lPanelCount = registry.Total();
  if (m_lPanelCount <= 0 || !m_hSheet) return;
  SDKDialogPanelC::SetRestack(&Restack);
  HMODULE module = KitModule();
  auto templateName = [driver](const SDKPanelEntryC& entry) {
    char name[256];
    SDKDialogTemplateName(driver, entry.name.c_str(), name, sizeof name);
    return std::string(name);
  };
  // The low two bits of kind are the side: 0 top, 1 left, 2 right, 3 bottom.
  auto sideOf = [](const SDKPanelEntryC& entry) { return SDKPanelSideC{entry.caption, entry.kind & 3}; };

  // The sheet grows by every panel; the tab control moves by the last
  // panel of the top and of the left side.
  RECT frame{};
  GetWindowRect(m_hSheet, &frame);
  int width = Width(frame), height = Height(frame), moveX = 0, moveY = 0;
  bool any = false;
  for (SDKPanelEntryC* entry = registry.First(); entry; entry = entry->next) {
    SDKDialogTemplate t(module);
    // A panel whose header cannot be read adds no room, and the sheet keeps its size when none can
    // be read.
    if (!t.LoadHeader(templateName(*entry).c_str(), sideOf(*entry))) continue;
    any = true;
    RECT size{0, 0, t.cx, t.cy};
    // Template sizes are in dialog units; this converts them to pixels by the sheet's own font.
    MapDialogRect(m_hSheet, &size);
    switch (entry->kind & 3) {
      case 0:
        moveY = size.bottom;
        height += size.bottom;
        break;
      case 1:
        moveX = size.right;
        width += size.right;
        break;
      case 2:
        width += size.right;
        break;
      default:
        height += size.bottom;
        break;
    }
  }
  if (!any) return;
  // A 400 by 300 frame with a top panel 40 high and a left panel 80 wide grows to 480 by 340, and
  // the tab control then moves 80 right and 40 down.
  SetWindowPos(m_hSheet, nullptr, 0, 0, width, height, SWP_NOMOVE | kPlace);
  // Inside the desktop's work area.
  RECT work{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(m_hSheet, &frame);
  int left = frame.left, top = frame.top;
  if (frame.right > work.right) left -= frame.right - work.right;
  if (frame.bottom > work.bottom) top -= frame.bottom - work.bottom;
  // The limit at 0 comes after the shift, so on a sheet larger than the work area the top left
  // corner stays in view and the far edges run over.
  left = std::max(left, 0);
  top = std::max(top, 0);
  if (left != frame.left || top != frame.top) SetWindowPos(m_hSheet, nullptr, left, top, 0, 0, SWP_NOSIZE | kPlace);
  HWND tab = TabControl();
  if (tab) {
    const RECT at = RectIn(tab, m_hSheet);
    SetWindowPos(tab, nullptr, at.left + moveX, at.top + moveY, 0, 0, SWP_NOSIZE | kPlace);
  }

  // Read after the resize, so that items and bars created below span the widened sheet.
  const RECT client = Client(m_hSheet);
  const int tabHeight = tab ? Height(Client(tab)) : 0;
  const HFONT font = reinterpret_cast<HFONT>(SendMessageA(m_hSheet, WM_GETFONT, 0, 0));
  for (SDKPanelEntryC* entry = registry.First(); entry; entry = entry->next) {
    const std::string name = templateName(*entry);
    SDKDialogTemplate t(module);
    if (!t.Load(name.c_str(), sideOf(*entry), false)) continue;
    RECT size{0, 0, t.cx, t.cy};
    MapDialogRect(m_hSheet, &size);
    // The entry's id becomes the child id by which Panel finds the window later, and the entry
    // itself is passed as the creation parameter.
    HWND panel = CreateWindowExA(0, "SDKDialogPanel", entry->controlText.c_str(), kPanelStyle, 0, 0, size.right,
                                 size.bottom, m_hSheet, reinterpret_cast<HMENU>(static_cast<intptr_t>(entry->id)),
                                 module, entry);
    if (!panel) continue;
    // With this style the dialog manager goes into the panel's children when the user moves with
    // the Tab key.
    SetWindowLongA(panel, GWL_EXSTYLE, GetWindowLongA(panel, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
    SetWindowLongPtrA(panel, SDK_PANEL_LAYOUT_WORD, reinterpret_cast<LONG_PTR>(this));
    // The window gets its own copy of the name because the registry is cleared by the arrange hook
    // while the panel lives on. Nothing here frees the copy; it stays attached to the window
    // through the name word.
    char* copy = new char[entry->name.size() + 1];
    std::memcpy(copy, entry->name.c_str(), entry->name.size() + 1);
    SetWindowLongPtrA(panel, SDK_PANEL_NAME_WORD, reinterpret_cast<LONG_PTR>(copy));

    t.PlaceItems(m_hSheet, 0, 0);
    for (const auto& item : t.items) {
      int cx = item->pcx, cy = item->pcy;
      if (item->placement == SDK_PLACE_SHEET_WIDTH) cx = Width(client);
      // This placement ignores the template's size: the item gets the panel's width less 8 and the
      // height of the tab control.
      if (item->placement == SDK_PLACE_PANEL_BOX) {
        cx = size.right - 8;
        cy = tabHeight;
      }
      const bool marker = strcasecmp(item->title.c_str(), "SDK_RIGHTALIGN") == 0;
      DWORD style = item->style;
      // The marker only divides the panel's items, so it must neither take the focus nor begin a
      // new group among them.
      if (marker) style &= ~static_cast<DWORD>(WS_GROUP | WS_TABSTOP);
      HWND child = CreateWindowExA(item->exStyle, item->className.c_str(), item->title.c_str(), style, item->px,
                                   item->py, cx, cy, panel, reinterpret_cast<HMENU>(static_cast<intptr_t>(item->id)),
                                   module, nullptr);
      if (!child) continue;
      if (item->extended) SetWindowContextHelpId(child, item->helpId);
      if (marker) ShowWindow(child, SW_HIDE);
      // A control created outside a dialog starts with the system font, so each child is given the
      // sheet's font.
      SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }

    if (entry->kind & SDK_PANEL_WITH_BAR) {
      const int side = entry->kind & 3;
      // A bar of a left or right panel is a narrow upright strip, one of a top or bottom panel a
      // flat strip across the sheet.
      const bool vertical = side == 1 || side == 2;
      HWND bar = CreateWindowExA(0, "SDKPanelBar", "", kPanelStyle, 0, 0,
                                 vertical ? SDK_PANEL_BAR_SIZE : Width(client),
                                 vertical ? Height(client) : SDK_PANEL_BAR_SIZE, m_hSheet,
                                 reinterpret_cast<HMENU>(static_cast<intptr_t>(entry->id | SDK_PANEL_BAR_ID)), module,
                                 panel);
      // On the right and at the bottom the bar comes before its panel on screen, so the panel is
      // put behind it in the z-order, which the tab order follows.
      if (bar && (side == 2 || side == 3))
        SetWindowPos(panel, bar, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    // The start handler runs once the panel's children exist, so it can find and fill them.
    SDKCallDialogHandler(name.c_str(), "start", driver, panel, true);
  }
}

// --- Size and show events ----------------------------------------------------------------

void CSheetLayout::OnShow() {
  if (!m_bAttached) return;
  m_bStackingEnabled = 1;
  for (int32_t first : {SDK_PANEL_FIRST_TOP, SDK_PANEL_FIRST_LEFT, SDK_PANEL_FIRST_BOTTOM, SDK_PANEL_FIRST_RIGHT}) {
    for (int32_t id = first; id < first + SDK_PANELS_PER_SIDE; ++id) {
      HWND panel = Panel(id);
      if (!panel) continue;
      if (auto* control = static_cast<SDKDialogPanelC*>(SDKCustCtrlC::FromWindow(panel))) control->m_bStacked = 1;
    }
  }
}

// Handles only pages that are direct children of the attached sheet. The tab control and the sheet
// grow here to fit the page, then StackPanels sets the sheet's final size from the places it gives
// out.
void CSheetLayout::OnSize(HWND page, SDKDriverBaseC*) {
  if (!m_bAttached || !IsWindow(m_hSheet) || !page || GetParent(page) != m_hSheet) return;
  HWND tab = TabControl();
  if (!tab) return;
  // The tab control holds the page.
  const RECT pageClient = Client(page), tabClient = Client(tab);
  bool changed = false;
  // Each direction grows on its own and neither shrinks: a 300 by 200 page in a 280 by 220 tab
  // control makes it 300 by 220.
  if (Width(pageClient) > Width(tabClient) || Height(pageClient) > Height(tabClient)) {
    SetWindowPos(tab, nullptr, 0, 0, std::max(Width(pageClient), Width(tabClient)),
                 std::max(Height(pageClient), Height(tabClient)), SWP_NOMOVE | kPlace);
    changed = true;
  }
  // The sheet holds the tab control with its margins and the panels.
  RECT need = Client(tab);
  // With TRUE the message goes from a display area to the window rectangle around it, so need
  // grows by the tabs and borders.
  SendMessageA(tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&need));
  int needWidth = Width(need) + m_lTabOffsetX - 1;
  int needHeight = Height(need) + m_lTabToFrame - m_lTabOffsetY - 1;
  if (m_lPanelCount > 0) {
    // Adds up one side's panels, heights for top and bottom, widths for left and right. Closed
    // panels count as well, since nothing here asks whether a panel is open.
    auto sum = [this](int32_t first, bool widths) {
      int total = 0;
      for (int32_t id = first; id < first + SDK_PANELS_PER_SIDE; ++id) {
        HWND panel = Panel(id);
        if (!panel) continue;
        const RECT r = Client(panel);
        total += widths ? Width(r) : Height(r);
        auto* control = static_cast<SDKDialogPanelC*>(SDKCustCtrlC::FromWindow(panel));
        if (control && (control->m_lKind & SDK_PANEL_WITH_BAR)) total += 4;
      }
      return total;
    };
    needHeight += sum(SDK_PANEL_FIRST_TOP, false) + sum(SDK_PANEL_FIRST_BOTTOM, false);
    needWidth += sum(SDK_PANEL_FIRST_LEFT, true) + sum(SDK_PANEL_FIRST_RIGHT, true);
  }
  RECT frame{};
  GetWindowRect(m_hSheet, &frame);
  if (Width(frame) < needWidth || Height(frame) < needHeight)
    SetWindowPos(m_hSheet, nullptr, 0, 0, std::max(Width(frame), needWidth), std::max(Height(frame), needHeight),
                 SWP_NOMOVE | kPlace);
  m_bStackingEnabled = 1;
  StackPanels();
  if (changed) InvalidateRect(tab, nullptr, TRUE);
}

// --- Stacking ----------------------------------------------------------------------------

void CSheetLayout::StackPanels() {
  if (!m_bAttached || !IsWindow(m_hSheet)) return;
  HWND tab = TabControl();
  if (!tab) return;
  const RECT client = Client(m_hSheet);
  // Needed from before the move: it gives the shift for the pages and, at the end, for the sheet
  // itself.
  const RECT tabBefore = RectIn(tab, m_hSheet);
  const RECT tabClient = Client(tab);
  const int tabHeight = Height(tabClient);
  auto place = [](HWND window, int x, int y, int cx, int cy, bool sized) {
    // Without sized the window keeps its size and cx and cy are ignored.
    SetWindowPos(window, nullptr, x, y, cx, cy, kPlace | (sized ? 0u : static_cast<UINT>(SWP_NOSIZE)));
  };

  // Top: the open panels, each with its bar under it, across the sheet.
  int y = 0;
  for (int32_t id = SDK_PANEL_FIRST_TOP; id < SDK_PANEL_FIRST_TOP + SDK_PANELS_PER_SIDE; ++id) {
    HWND panel = Panel(id);
    if (!panel) continue;
    // A closed panel takes no room, but its bar is still placed. Two open panels 40 high without
    // bars lie at 0 and 41 and leave y at 82.
    if (m_bStackingEnabled && PanelIsOpen(panel)) {
      place(panel, 0, y, 0, 0, false);
      y += Height(Client(panel)) + 1;
    }
    if (HWND bar = Bar(id)) {
      place(bar, 0, y, Width(client), SDK_PANEL_BAR_SIZE, true);
      y += SDK_PANEL_BAR_SIZE;
    }
  }
  // From here y is the top of the tab control, shared by the left and right panels.
  y += m_lTabOffsetY;
  // Left: the open panels as high as the tab control, each bar right of its
  // panel.
  int x = 0;
  for (int32_t id = SDK_PANEL_FIRST_LEFT; id < SDK_PANEL_FIRST_LEFT + SDK_PANELS_PER_SIDE; ++id) {
    HWND panel = Panel(id);
    if (!panel) continue;
    if (m_bStackingEnabled && PanelIsOpen(panel)) {
      // Side panels keep their own width and take their height from the tab control.
      const int w = Width(RectIn(panel, m_hSheet));
      place(panel, x, y, w, tabHeight, true);
      x += w + 1;
    }
    if (HWND bar = Bar(id)) {
      x += 2;
      const int w = Width(RectIn(bar, m_hSheet));
      place(bar, x, y, w, tabHeight, true);
      x += w;
    }
  }
  // The tab control, and the pages with it: the current page keeps its
  // offset inside the tab control, and so do the pages shown before, which
  // the sheet shows again where they were.
  const int dx = x + m_lTabOffsetX - tabBefore.left, dy = y - tabBefore.top;
  place(tab, x + m_lTabOffsetX, y, 0, 0, false);
  if (dx || dy) {
    HWND current = reinterpret_cast<HWND>(SendMessageA(m_hSheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    for (HWND child : Children(m_hSheet)) {
      char cls[16] = {};
      GetClassNameA(child, cls, sizeof cls);
      // Pages are children of the sheet, not of the tab control, so they do not move along with
      // it. The class test picks out dialogs and leaves the panels and bars, placed by the other
      // loops, alone.
      if (child != current && std::strcmp(cls, "#32770") != 0) continue;
      const RECT at = RectIn(child, m_hSheet);
      if (at.left == tabBefore.left && at.top == tabBefore.top) continue;
      place(child, at.left + dx, at.top + dy, 0, 0, false);
    }
  }
  // Right: each bar, then its open panel.
  const RECT tabNow = RectIn(tab, m_hSheet);
  // Leaves the same margin right of the tab control as it has on its left. With an offset of 7, no
  // left panels and a tab control 300 wide, x is 314, which is the client width if there are no
  // right panels.
  x = tabNow.left + Width(tabClient) + m_lTabOffsetX;
  for (int32_t id = SDK_PANEL_FIRST_RIGHT; id < SDK_PANEL_FIRST_RIGHT + SDK_PANELS_PER_SIDE; ++id) {
    HWND panel = Panel(id);
    if (!panel) continue;
    if (HWND bar = Bar(id)) {
      x += 2;
      const int w = Width(RectIn(bar, m_hSheet));
      place(bar, x, y, w, tabHeight, true);
      x += w;
    }
    if (m_bStackingEnabled && PanelIsOpen(panel)) {
      const int w = Width(RectIn(panel, m_hSheet));
      place(panel, x, y, w, tabHeight, true);
      x += m_lTabOffsetX + w + 1;
    }
  }
  // Bottom: each bar, then its open panel, under the tab control.
  y += tabHeight;
  for (int32_t id = SDK_PANEL_FIRST_BOTTOM; id < SDK_PANEL_FIRST_BOTTOM + SDK_PANELS_PER_SIDE; ++id) {
    HWND panel = Panel(id);
    if (!panel) continue;
    if (HWND bar = Bar(id)) {
      place(bar, 0, y, Width(client), SDK_PANEL_BAR_SIZE, true);
      y += SDK_PANEL_BAR_SIZE + 1;
    }
    if (m_bStackingEnabled && PanelIsOpen(panel)) {
      place(panel, 0, y, 0, 0, false);
      y += Height(Client(panel)) + 1;
    }
  }

  // The sheet holds x by y with the frame under the tab control it had
  // when attached, measured with this system's frame; it moves so that the
  // tab control keeps its place on the screen.
  RECT frame{};
  GetWindowRect(m_hSheet, &frame);
  POINT origin{0, 0};
  ClientToScreen(m_hSheet, &origin);
  // The difference between window and client size is the space for borders and caption, added back
  // because SetWindowPos takes outer sizes.
  const int frameX = Width(frame) - Width(client), frameY = Height(frame) - Height(client);
  const int frameBottom = frame.bottom - (origin.y + Height(client));
  // With y at 400, 45 pixels from tab control to frame edge and a bottom border of 8, the client
  // height is 437, which keeps the room for the buttons under the last bottom panel.
  const int clientWidth = x, clientHeight = y + m_lTabToFrame - frameBottom;
  const RECT tabAfter = RectIn(tab, m_hSheet);
  // If opening a left panel moves the tab control 81 pixels right inside the sheet, the sheet goes
  // 81 pixels left.
  SetWindowPos(m_hSheet, nullptr, frame.left - (tabAfter.left - tabBefore.left),
               frame.top - (tabAfter.top - tabBefore.top), clientWidth + frameX, clientHeight + frameY, kPlace);
  // Both calls need the sheet's final size: the button row hangs from the new client bottom, and
  // the top and bottom panels were placed before the new width was known.
  PlaceButtons();
  StretchPanels(Width(Client(m_hSheet)));
}

// The zero-terminated id list is split at its first separator: buttons before it run rightwards
// from the tab control's left edge, those after it end at its right edge. An id without a button
// takes no room.
void CSheetLayout::PlaceButtons() {
  if (!m_bAttached || !IsWindow(m_hSheet) || !m_ButtonOrder[0]) return;
  HWND tab = TabControl();
  if (!tab) return;
  const RECT tabRect = RectIn(tab, m_hSheet);
  const int row = Client(m_hSheet).bottom - m_lBottomMargin;
  size_t count = 0, separator = SIZE_MAX;
  for (; count < 127 && m_ButtonOrder[count]; ++count)
    if (m_ButtonOrder[count] == kButtonSeparator && separator == SIZE_MAX) separator = count;
  // Without a separator this is the full count, and the right-hand loop below does not run.
  const size_t leftEnd = std::min(separator, count);
  int x = tabRect.left;
  for (size_t i = 0; i < leftEnd; ++i) {
    HWND button = GetDlgItem(m_hSheet, m_ButtonOrder[i]);
    if (!button) continue;
    SetWindowPos(button, nullptr, x, row, 0, 0, SWP_NOSIZE | kPlace);
    x += Width(RectIn(button, m_hSheet)) + m_lButtonGap;
  }
  x = tabRect.right;
  // Goes from the last id back to the one after the separator, so the last listed button ends up
  // rightmost. With four entries and the separator at index 2, only index 3 is visited.
  for (size_t i = count; separator != SIZE_MAX && i-- > separator + 1;) {
    HWND button = GetDlgItem(m_hSheet, m_ButtonOrder[i]);
    if (!button) continue;
    const int w = Width(RectIn(button, m_hSheet));
    SetWindowPos(button, nullptr, x - w, row, 0, 0, SWP_NOSIZE | kPlace);
    x -= w + m_lButtonGap;
  }
  // The tab order follows the list.
  HWND previous = nullptr;
  for (size_t i = 0; i < count; ++i) {
    if (m_ButtonOrder[i] == kButtonSeparator) continue;
    HWND button = GetDlgItem(m_hSheet, m_ButtonOrder[i]);
    if (!button) continue;
    // SWP_NOZORDER is left out on purpose here, as the call inserts the button behind the previous
    // one. The first button found keeps its place.
    if (previous) SetWindowPos(button, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = button;
  }
}

// Widens the two extra buttons to their texts, without ever narrowing them. It must run before
// PlaceButtons, which spaces the row by the buttons' actual widths.
void CSheetLayout::FitExtraButtons() {
  if (!m_hSheet) return;
  HWND first = nullptr;
  for (int id : {SDK_ID_DEFAULT, SDK_ID_COPY}) {
    HWND button = GetDlgItem(m_hSheet, id);
    if (!button) continue;
    RECT at = RectIn(button, m_hSheet);
    char text[256] = {};
    GetWindowTextA(button, text, sizeof text);
    HDC dc = GetDC(button);
    // The device context starts with its default font, so the button's own font is selected for a
    // true text width and the old one is put back before the release.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(button, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &extent);
    SelectObject(dc, old);
    ReleaseDC(button, dc);
    const int w = std::max(Width(at), static_cast<int>(extent.cx));
    if (first) {
      // Read again at this point because the first button may have just been widened.
      const RECT f = RectIn(first, m_hSheet);
      const int gap = m_pGeometry ? m_pGeometry->gap : m_lButtonGap;
      SetWindowPos(button, nullptr, f.right + gap, f.top, w, Height(at), kPlace);
    } else if (w != Width(at)) {
      SetWindowPos(button, nullptr, 0, 0, w, Height(at), SWP_NOMOVE | kPlace);
    }
    first = button;
  }
}

// Copies at most 127 ids and always ends the list with 0. A null pointer gives an empty list,
// which makes PlaceButtons leave the buttons where they are.
void CSheetLayout::SetButtonOrder(const int32_t* ids) {
  size_t n = 0;
  for (; ids && n < 127 && ids[n]; ++n) m_ButtonOrder[n] = ids[n];
  m_ButtonOrder[n] = 0;
}

// Fits the top and bottom panels and their bars to the given client width, stretches a closing
// separator line and shifts the items behind the marker to the right. The left and right panels
// are not touched.
void CSheetLayout::StretchPanels(int32_t width) {
  if (!m_hSheet) return;
  // Right-aligned items end where the tab control ends on a sheet without
  // right panels: the tab control's offset before the sheet's right edge.
  const int edge = width - m_lTabOffsetX;
  for (int32_t first : {SDK_PANEL_FIRST_TOP, SDK_PANEL_FIRST_BOTTOM}) {
    for (int32_t id = first; id < first + SDK_PANELS_PER_SIDE; ++id) {
      HWND panel = Panel(id);
      if (!panel) continue;
      const RECT r = RectIn(panel, m_hSheet);
      SetWindowPos(panel, nullptr, 0, 0, width, Height(r), SWP_NOMOVE | kPlace);
      if (HWND bar = Bar(id)) {
        const RECT b = RectIn(bar, m_hSheet);
        if (Width(b) != width) SetWindowPos(bar, nullptr, 0, 0, width, Height(b), SWP_NOMOVE | kPlace);
      }
      const std::vector<HWND> children = Children(panel);
      if (children.empty()) continue;
      HWND last = children.back();
      if (static_cast<uint32_t>(GetWindowLongA(last, GWL_STYLE)) & kEtchedLine) {
        const RECT line = RectIn(last, panel);
        // The line keeps its left end and now reaches the panel's right edge.
        SetWindowPos(last, nullptr, 0, 0, width - line.left, Height(line), SWP_NOMOVE | kPlace);
      }
      size_t marker = SIZE_MAX;
      for (size_t i = 0; i < children.size(); ++i)
        if (IsMarker(children[i])) marker = i;
      if (marker == SIZE_MAX) continue;
      // The separator the layout stretched is no right-aligned item.
      size_t end = children.size();
      if (end > marker + 1 && (static_cast<uint32_t>(GetWindowLongA(last, GWL_STYLE)) & kEtchedLine)) --end;
      std::vector<RECT> before;
      // The rectangles are all read before anything moves, because the gaps below come from the
      // original places of neighbouring items.
      for (HWND child : children) before.push_back(RectIn(child, panel));
      int right = edge;
      // Runs from the last item back to the one after the marker and keeps each gap. With edge at
      // 400, an item 50 wide goes to 350; after a gap of 6 its 60 wide neighbour goes to 284.
      // Since i stays above marker, before[i - 1] exists.
      for (size_t i = end; i-- > marker + 1;) {
        const RECT& was = before[i];
        const int gap = was.left - before[i - 1].right;
        SetWindowPos(children[i], nullptr, right - Width(was), was.top, 0, 0, SWP_NOSIZE | kPlace);
        right = right - Width(was) - gap;
      }
    }
  }
  // StackPanels ends with this method, so with a log open each completed stacking adds a snapshot
  // of the windows.
  WriteWindowList();
}

// --- The window list ---------------------------------------------------------------------

void CSheetLayout::CloseLog() {
  // Setting the handle back to the invalid value makes a second call harmless, so Reset and the
  // destructor can both call this.
  if (m_hLog == INVALID_HANDLE_VALUE) return;
  static const char kTail[] = "\t</windowlist>\n";
  Write(kTail, sizeof kTail - 1);
  CloseHandle(m_hLog);
  m_hLog = INVALID_HANDLE_VALUE;
}

void CSheetLayout::Write(const char* text, size_t length) {
  // A log that is not configured or could not be opened has the invalid handle, so callers need
  // not check before writing.
  if (m_hLog == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(m_hLog, text, static_cast<DWORD>(length), &written, nullptr);
}

void CSheetLayout::WriteWindow(HWND window, int32_t level) {
  char title[128] = {}, cls[128] = {};
  GetWindowTextA(window, title, sizeof title);
  GetClassNameA(window, cls, sizeof cls);
  RECT r{};
  GetWindowRect(window, &r);
  // Only numbers go through the fixed buffers; title and class are joined as strings, so a long
  // text is not cut here.
  auto element = [this, window](const std::string& text, const char* className, int32_t depth, const RECT& rect) {
    char head[64], tail[512];
    std::snprintf(head, sizeof head, "\t\t\t<window>\n\t\t\t\t<handle>%08x</handle>\n",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(window)));
    std::snprintf(tail, sizeof tail,
                  "\t\t\t\t<level>%d</level>\n\t\t\t\t<left>%d</left>\n\t\t\t\t<top>%d</top>\n"
                  "\t\t\t\t<right>%d</right>\n\t\t\t\t<bottom>%d</bottom>\n\t\t\t</window>\n",
                  static_cast<int>(depth), static_cast<int>(rect.left), static_cast<int>(rect.top),
                  static_cast<int>(rect.right), static_cast<int>(rect.bottom));
    const std::string line = std::string(head) + "\t\t\t\t<title><![CDATA[" + Cdata(text.c_str()) +
                             "]]></title>\n\t\t\t\t<class><![CDATA[" + Cdata(className) + "]]></class>\n" + tail;
    Write(line.data(), line.size());
  };
  element(title, cls, level, r);
  if (strcasecmp(cls, "SysTabControl32") != 0) return;
  // A tab control adds its display area of the sheet's rectangle and its
  // tabs' rectangles moved by it.
  RECT adjusted{};
  GetWindowRect(m_hSheet, &adjusted);
  SendMessageA(window, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&adjusted));
  // The level is fixed at 3 for the display area and the tabs, whatever depth the tab control
  // itself was listed at.
  element("AdjustRect - TRUE", cls, 3, adjusted);
  const LRESULT count = SendMessageA(window, TCM_GETITEMCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    RECT item{};
    if (!SendMessageA(window, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item))) continue;
    // Tab rectangles are relative to the tab control, so they are shifted by the adjusted
    // rectangle's corner. Their entries carry the tab control's title, not the text of the tab.
    OffsetRect(&item, adjusted.left, adjusted.top);
    element(title, cls, 3, item);
  }
}

// Writes a window before its children, one level deeper per generation.
void CSheetLayout::WriteTree(HWND window, int32_t level) {
  WriteWindow(window, level);
  for (HWND child : Children(window)) WriteTree(child, level + 1);
}

void CSheetLayout::WriteWindowList() {
  if (m_hLog == INVALID_HANDLE_VALUE || !IsWindow(m_hSheet)) return;
  static const char kOpen[] = "\t\t<windows>\n", kClose[] = "\t\t</windows>\n";
  Write(kOpen, sizeof kOpen - 1);
  WriteWindow(m_hSheet, 0);
  // The sheet and its direct children are listed flat at level 0 first, and appear again in the
  // tree that follows, where those children have level 1.
  for (HWND child : Children(m_hSheet)) WriteWindow(child, 0);
  WriteTree(m_hSheet, 0);
  Write(kClose, sizeof kClose - 1);
}

// --- The sheets' hooks -------------------------------------------------------------------

void SDKInstallSheetLayout(SDKSheetHooksC& hooks) {
  hooks.resetLayout = [](SDKDriverBaseC* driver, const SDKSheetGeometryC* geometry) {
    CSheetLayout::Instance().Reset(driver, geometry);
  };
  hooks.attachLayout = [](HWND sheet, HWND, SDKDriverBaseC*) {
    CSheetLayout& l = CSheetLayout::Instance();
    // Attaches once per reset; later calls would measure a tab control that the panels have
    // already moved.
    if (!l.m_bAttached) l.Attach(sheet);
  };
  hooks.buildPanels = [](HWND sheet, HWND page, SDKDriverBaseC* driver) {
    SDKPanelRegistryC& registry = SDKPanelRegistryC::Instance();
    CSheetLayout::Instance().BuildPages(driver, registry);
    if (registry.Total() > 0) SDKLocalizePanelFonts(sheet, page);
  };
  hooks.sizePage = [](HWND page, SDKDriverBaseC* driver) { CSheetLayout::Instance().OnSize(page, driver); };
  hooks.arrangeSheet = [](HWND, SDKDriverBaseC* driver) {
    CSheetLayout& l = CSheetLayout::Instance();
    // The panels' windows exist by now, so the entries are dropped and do not carry over to the
    // next sheet.
    SDKPanelRegistryC::Instance().Clear();
    // Button widths and order must be settled before StackPanels, which places the button row as
    // one of its last steps.
    l.FitExtraButtons();
    l.SetButtonOrder(driver ? driver->GetPageList() : nullptr);
    l.StackPanels();
  };
  hooks.showPage = [](HWND, WPARAM) { CSheetLayout::Instance().OnShow(); };
}
