// The dialog-template reader of the docked panels: a panel's template of
// the driver module read into items with class names, texts, styles and
// pixel rectangles, with the caption group box and the separator a docked
// panel adds. Both template forms are read (the classic DLGTEMPLATE with
// DLGITEMTEMPLATE items and the extended DLGTEMPLATEEX with
// DLGITEMTEMPLATEEX items) by the window system's bounds-checked template
// reader; texts are UTF-16 little-endian in the resource and UTF-8 here, and
// no read goes past the resource's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win32/ui/template.h"
#include "win32/ui/user.h"

// What the reader needs of a panel's registry entry: its caption (empty
// when none) and its side (0 top, 1 left, 2 right, 3 bottom).
struct SDKPanelSideC {
  std::string caption;
  int32_t side = 0;
};

// Placement codes of an item, applied by the sheet layout.
inline constexpr int32_t SDK_PLACE_NONE = 0;
inline constexpr int32_t SDK_PLACE_SHEET_WIDTH = 1;  // as wide as the sheet's client area
inline constexpr int32_t SDK_PLACE_PANEL_BOX = 2;    // the panel's width - 8, the tab control's client height

class SDKDialogItem {
 public:
  // One item of a classic or an extended template as the window system's
  // reader gives it: the header, the class (ordinals 0x80 to 0x85 by their
  // names in capitals, another ordinal an empty name) and the title (empty
  // for an ordinal). False when a text does not fit (1023 characters).
  bool Read(const win32::ui::DialogItem& item);
  bool ReadEx(const win32::ui::DialogItem& item);
  // The pixel rectangle: the dialog-unit rectangle through the window's
  // MapDialogRect, moved by dx and dy.
  void MapRect(HWND window, int32_t dx, int32_t dy);

  // Header as read.
  uint32_t helpId = 0;  // extended form only
  uint32_t exStyle = 0;
  uint32_t style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  int32_t id = 0;
  std::string title;
  std::string className;
  // Pixel rectangle (PlaceItems).
  int32_t px = 0, py = 0, pcx = 0, pcy = 0;
  int32_t placement = SDK_PLACE_NONE;
  uint8_t extended = 0;
};

class SDKDialogTemplate {
 public:
  // Templates of module (the driver module).
  explicit SDKDialogTemplate(HMODULE module) : m_hModule(module) {}

  // Reads the template name (RT_DIALOG) for the panel; with headerOnly the
  // header alone. False when there is none or it cannot be read.
  bool Load(const char* name, const SDKPanelSideC& panel, bool headerOnly);
  bool LoadHeader(const char* name, const SDKPanelSideC& panel) { return Load(name, panel, true); }
  // A classic or an extended template of size bytes: refused with a menu,
  // a class or a caption; the caption's group box first, then the
  // template's items, then the separator of a top or bottom panel.
  bool Read(const uint8_t* data, size_t size, const SDKPanelSideC& panel);
  bool ReadEx(const uint8_t* data, size_t size, const SDKPanelSideC& panel);
  // Every item's pixel rectangle; items after the last "SDK_RIGHTALIGN"
  // marker end at the window's tab control's right edge with their gaps.
  void PlaceItems(HWND window, int32_t dx, int32_t dy);

  std::vector<std::unique_ptr<SDKDialogItem>> items;
  uint8_t extended = 0;
  // Header as read.
  uint16_t version = 0, signature = 0;  // extended form only
  uint32_t helpId = 0;                  // extended form only
  uint32_t exStyle = 0;
  uint32_t style = 0;
  uint16_t itemCount = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint16_t pointSize = 0;
  std::string face;

 private:
  bool ReadHeader(const uint8_t* data, size_t size);
  bool ReadBody(const uint8_t* data, size_t size, const SDKPanelSideC& panel, bool ex);
  HMODULE m_hModule;
  // The template's own items come after the caption's group box.
  size_t m_lFirstOwn = 0;
  size_t m_lOwnCount = 0;
};
