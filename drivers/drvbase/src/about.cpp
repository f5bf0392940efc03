// drvbase's About dialog (the component list of ABOUTDIALOG and the button
// action that opens it) and the choice of its right-to-left templates.
#include <cstring>
#include <string>

#include "drvbase/driver.h"
#include "drvbase/version.h"
#include "qorb/rtlocale.h"
#include "sdklib/dialogs.h"
#include "sdklib/settings.h"
#include "win32/folders.h"
#include "win32/module.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/user.h"

namespace {

// The components listed, under the Windows folder's "vyxhome": the main
// driver (with the module's base name) and the keyword dictionary.
constexpr const char* kComponents[] = {"varnu\\%s\\drvcore.yqn", "varnu\\keydict.dll"};

void InsertColumn(HWND list, int index, const char* text, int width) {
  LVCOLUMNA column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.cx = width;
  column.pszText = const_cast<char*>(text);
  SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

// Adds at the end by using the current item count as the index. The item must exist before its
// second column can be set, so a failed insert (-1) leaves without writing the version.
void AppendRow(HWND list, const char* name, const char* version) {
  LVITEMA item{};
  item.mask = LVIF_TEXT;
  item.iItem = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = const_cast<char*>(name);
  const auto row = SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  if (row < 0) return;
  // The same structure is reused: LVM_SETITEMTEXTA takes the row from wParam and needs just the
  // subitem and text from here.
  item.iSubItem = 1;
  item.pszText = const_cast<char*>(version);
  SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

}  // namespace

VYX_EXPORT int32_t ABOUTDIALOG_start(SDKDriverBaseC* driver, HWND window) {
  (void)driver;
  HWND list = GetDlgItem(window, 1065);
  if (!list) return 0;
  InsertColumn(list, 0, "Component", 200);
  InsertColumn(list, 1, "Version", 180);
  char base[64] = {};
  try {
    SDKGetModuleBaseName(base, sizeof base);
  } catch (int32_t) {
    // An empty base name still gives a row, since the name shown is cut from the last backslash
    // on.
    base[0] = 0;
  }
  char windows[260] = {};
  GetWindowsDirectoryA(windows, sizeof windows);
  for (const char* component : kComponents) {
    char relative[260];
    // The second component has no %s, so the base name is simply ignored for it.
    std::snprintf(relative, sizeof relative, component, base);
    const std::string path = std::string(windows) + "\\vyxhome\\" + relative;
    // A file that cannot be read gives "", so its row stays with a blank version.
    const std::string version = ReadProductVersion(path.c_str());
    const char* name = std::strrchr(relative, '\\');
    AppendRow(list, name ? name + 1 : relative, version.c_str());
  }
  // Sizing comes after the rows are in, because the widths are measured from the contents as well
  // as the headers.
  for (int column = 0; column < 2; ++column)
    SendMessageA(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), LVSCW_AUTOSIZE_USEHEADER);
  return 0;
}

VYX_EXPORT int32_t PopAboutDialog(SDKDriverBaseC* driver, HWND button) {
  if (!driver) return VYX_ERR_PARAM;
  return driver->DoModalDialog(button ? GetParent(button) : nullptr, "ABOUTDIALOG", SDK_DLG_NO_SAVE);
}

// The low byte holds the primary language, so every Arabic locale matches: 0x0401 and 0x0801 both
// give 1.
bool SDK_DRIVERC::UsePatchedTemplates() { return (SDKLocaleLanguage() & 0xFF) == 1; }

// Reverses the name in place, so "ABOUTDIALOG" becomes "GOLAIDTUOBA"; a second call restores it.
// Rejecting an empty name keeps length - 1 from wrapping around.
int32_t SDK_DRIVERC::PatchDialogTemplate(char* name) {
  if (!name || !name[0]) return -1;
  const size_t length = std::strlen(name);
  for (size_t i = 0, j = length - 1; i < j; ++i, --j) std::swap(name[i], name[j]);
  return 0;
}
