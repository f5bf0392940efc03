// A report-style list view read and filled as a user's eyes and the window
// system see it: through the list's own messages, never the page's code.
#pragma once

#include <string>
#include <vector>

#include "win32/ui/commctrl.h"
#include "win32/ui/user.h"

inline int ListRows(HWND list) { return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }

// The text of a cell (column 0 is the row's own text).
inline std::string ListCell(HWND list, int row, int column = 0) {
  char text[1024] = {};
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return text;
}

// The texts of one column, top to bottom.
inline std::vector<std::string> ListColumn(HWND list, int column = 0) {
  std::vector<std::string> texts;
  for (int row = 0; row < ListRows(list); ++row) texts.push_back(ListCell(list, row, column));
  return texts;
}

// Adds a row with this text at the end of the list.
inline void AppendListRow(HWND list, const std::string& text) {
  LVITEMA item{};
  item.mask = LVIF_TEXT;
  item.iItem = ListRows(list);
  item.pszText = const_cast<char*>(text.c_str());
  SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
}
