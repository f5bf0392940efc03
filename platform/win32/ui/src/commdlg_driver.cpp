// The test driver's actions for the common dialogs.
#include "internal.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/driver.h"
#include "win32/ui/shell.h"

namespace win32::ui {

namespace {

// The list box of the file dialog, looked up anew at each use. The helpers here work the list and
// the edit field through window messages, and the Driver methods combine them with click and
// select to fill in a dialog as a user would.
HWND fileList() { return Target::item(lst1).resolve(); }

void clickItem(HWND list, int index, bool control) {
  // The item is scrolled to the top first: the rectangle of an item out of view would put the
  // click outside the list.
  SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
  RECT r{};
  if (SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)) == LB_ERR)
    throw StallError("cannot reach item " + std::to_string(index) + " of " + describe(list));
  LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  WPARAM keys = MK_LBUTTON | (control ? MK_CONTROL : 0u);
  SendMessageA(list, WM_LBUTTONDOWN, keys, at);
  SendMessageA(list, WM_LBUTTONUP, keys & ~static_cast<WPARAM>(MK_LBUTTON), at);
}

int indexOf(HWND list, const std::string& name) {
  return static_cast<int>(
      SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name.c_str())));
}

void pick(const std::vector<std::string>& names) {
  HWND list = fileList();
  for (size_t i = 0; i < names.size(); ++i) {
    int index = indexOf(list, names[i]);
    if (index < 0) throw StallError("no file \"" + names[i] + "\" in " + describe(list));
    // The first click is plain and starts a new selection; the later ones hold Ctrl, which adds to
    // it.
    clickItem(list, index, i > 0);
  }
}

void replaceEditText(const std::string& text) {
  HWND edit = Target::item(edt1).resolve();
  SetFocus(edit);
  // From 0 to -1 is the whole text, so the replacement overwrites what was there.
  SendMessageA(edit, EM_SETSEL, 0, -1);
  SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string quoted(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) {
    if (!text.empty()) text += ' ';
    // Quotes only keep several names apart: a.txt and my file.txt give a.txt "my file.txt", while
    // a lone my file.txt stays bare.
    text += names.size() > 1 && n.find(' ') != std::string::npos ? "\"" + n + "\"" : n;
  }
  return text;
}

}  // namespace

Driver& Driver::fillFileDialog(const FileDialogAnswer& a) {
  if (a.cancel) return click(Target::item(IDCANCEL));
  if (!a.folder.empty()) {
    std::string folder = a.folder;
    run([folder] { replaceEditText(folder); });
    // The folder is confirmed on its own first, so the filter and the names are entered after the
    // dialog has dealt with it.
    click(Target::item(IDOK));
  }
  // filterIndex counts from 1 and the combo box's items from 0; a filterIndex of 0 leaves the
  // filter as it is.
  if (a.filterIndex > 0) select(Target::item(cmb1), a.filterIndex - 1);
  std::vector<std::string> names = a.names;
  bool readOnly = a.readOnly;
  run([names, readOnly] {
    HWND dialog = Target::active().resolve();
    HWND list = GetDlgItem(dialog, lst1);
    // The list is used only if it is visible and holds all the names. One missing name sends the
    // whole set through the edit field, so the two ways are not mixed.
    bool all = list && !names.empty() && IsWindowVisible(list);
    for (const auto& n : names)
      if (all && indexOf(list, n) < 0) all = false;
    if (all)
      pick(names);
    else
      replaceEditText(quoted(names));
    HWND box = GetDlgItem(dialog, chx1);
    // A click toggles the box, so it is sent only when the present state differs from the wanted
    // one.
    if (box && IsWindowVisible(box) && (IsDlgButtonChecked(dialog, chx1) == BST_CHECKED) != readOnly)
      SendMessageA(box, BM_CLICK, 0, 0);
  });
  return click(Target::item(IDOK));
}

Driver& Driver::pickFiles(const std::vector<std::string>& names) {
  return run([names] { pick(names); });
}

Driver& Driver::answerFolderBrowser(const std::string& folder) {
  queueFolderAnswer(folder);
  return *this;
}

Driver& Driver::cancelFolderBrowser() {
  queueFolderCancel();
  return *this;
}

Driver& Driver::answerColorDialog(const ColorDialogAnswer& answer) {
  queueColorDialogAnswer(answer);
  return *this;
}

}  // namespace win32::ui
