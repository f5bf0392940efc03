// Dialog templates in their two binary forms, the classic DLGTEMPLATE with
// DLGITEMTEMPLATE items and the extended DLGTEMPLATEEX with DLGITEMTEMPLATEEX
// items, read into records and written from them. Texts in the records are
// UTF-8; in the binary form they are UTF-16, little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "win32/types.h"

namespace win32::ui {

// A text or a 16-bit ordinal (0xFFFF followed by the number in the binary form).
struct NameOrOrdinal {
  bool isOrdinal = false;
  WORD ordinal = 0;
  std::string text;

  static NameOrOrdinal of(std::string t) { NameOrOrdinal n; n.text = std::move(t); return n; }
  static NameOrOrdinal number(WORD o) { NameOrOrdinal n; n.isOrdinal = true; n.ordinal = o; return n; }
  bool empty() const { return !isOrdinal && text.empty(); }
  bool operator==(const NameOrOrdinal&) const = default;
};

struct DialogItem {
  DWORD helpId = 0;  // extended form only
  DWORD exStyle = 0;
  DWORD style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  int32_t id = 0;  // 16 bits in the classic form
  NameOrOrdinal cls;    // ordinals 0x80..0x85: Button, Edit, Static, ListBox, ScrollBar, ComboBox
  NameOrOrdinal title;
  std::vector<uint8_t> creationData;
};

struct DialogTemplate {
  bool extended = false;
  DWORD helpId = 0;  // extended form only
  DWORD exStyle = 0;
  DWORD style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  NameOrOrdinal menu;
  NameOrOrdinal cls;
  std::string title;
  // With DS_SETFONT (or DS_SHELLFONT in the extended form).
  WORD pointSize = 0;
  WORD weight = 0;   // extended form only
  BYTE italic = 0;   // extended form only
  BYTE charSet = 0;  // extended form only
  std::string face;
  std::vector<DialogItem> items;
};

// The name of a standard class ordinal ("Button" ...), empty for another.
W32API std::string classOfOrdinal(WORD ordinal);

W32API std::vector<uint8_t> writeDialogTemplate(const DialogTemplate& t);
// Reads a template of either form; null when the data is cut short or malformed.
W32API std::optional<DialogTemplate> readDialogTemplate(const uint8_t* data, size_t size);
// The size in bytes of a template whose size is not known (a template passed
// by address): read up to the end of its last item.
W32API size_t dialogTemplateSize(const uint8_t* data, size_t limit);

}  // namespace win32::ui
