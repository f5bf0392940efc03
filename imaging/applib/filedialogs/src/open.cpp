// The multi-file open dialog: the common open dialog with the template
// "MultiFileOpen", whose hook collects names from several folders in the
// "Selected Files" list, and the iterator over the names it hands back.
#include <cstring>
#include <string>
#include <vector>

#include "filedialogs/filedialogs.h"
#include "common.h"
#include "ids.h"
#include "namelist.h"
#include "openhook.h"
#include "qorb/vyx.h"
#include "registry.h"
#include "runtime.h"
#include "win32/ui/all.h"
#include "win32/ui/commdlg.h"

namespace filedialogs {
namespace {

// The fixed types of the dialog: the built-in name, the string that
// replaces it, the pattern.
struct OpenType {
  const char* name;
  // The number libraryString looks up; name is handed along with it as the built-in text.
  int string;
  const char* pattern;
};
// The order is part of the logic: row i is filter index i + 1, both when a type is preselected and
// when the chosen one is read back. The count 6 is repeated in VyxFileOpenDialog and must change
// with the table.
constexpr OpenType kOpenTypes[6] = {
    {"TIFF (*.TIF)", 2160, "*.tif"},       {"Calera (*.PDA)", 2161, "*.pda"}, {"Paintbrush (*.PCX)", 2162, "*.pcx"},
    {"FAX (*.DCX)", 2163, "*.dcx"},        {"Compuserve (*.GIF)", 2170, "*.gif"}, {"Bitmap (*.BMP)", 2172, "*.bmp"},
};
constexpr int kTypeNameSize = 31;  // at most 30 bytes of a localised name

std::string folderText(HWND dialog) { return dialogText(dialog, ctl::kFolderLabel); }

// Appends the chosen items of the file list (all of them for Select All) to
// "Selected Files" as full names.
void selectFiles(HWND dialog, VyxFileOpenRec* request, bool all) {
  HWND files = GetDlgItem(dialog, ctl::kFileList);
  HWND selected = GetDlgItem(dialog, ctl::kSelected);
  std::string folder = folderText(dialog);
  // A drive root such as "C:\" already ends in a separator; other folders need one added.
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  const int count = static_cast<int>(SendMessageA(files, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    // LB_GETSEL gives a negative value on error, which counts as not chosen.
    if (!all && SendMessageA(files, LB_GETSEL, static_cast<WPARAM>(i), 0) <= 0) continue;
    const std::string name = folder + listText(files, i);
    if (name.size() >= MAX_PATH) continue;  // no application could open it
    const LRESULT at = SendMessageA(selected, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    if (at < 0) continue;
    SendMessageA(selected, LB_SETTOPINDEX, static_cast<WPARAM>(at), 0);
    // Counts only names the list box really took, since our OK is enabled by this count.
    ++request->selectedCount;
  }
  SendMessageA(files, LB_SETSEL, FALSE, -1);
  // LB_SETSEL sends no LBN_SELCHANGE, so the buttons have to be brought up to date here.
  enable(dialog, ctl::kSelect, false);
  enable(dialog, ctl::kOurOk, request->selectedCount != 0);
}

// Takes out the one current item and lowers the count only if the deletion worked. No item is
// current afterwards, so Remove is disabled until the next selection.
void removeSelected(HWND dialog, VyxFileOpenRec* request) {
  HWND selected = GetDlgItem(dialog, ctl::kSelected);
  const LRESULT current = SendMessageA(selected, LB_GETCURSEL, 0, 0);
  if (current >= 0 && SendMessageA(selected, LB_DELETESTRING, static_cast<WPARAM>(current), 0) >= 0)
    --request->selectedCount;
  if (request->selectedCount <= 0) enable(dialog, ctl::kOurOk, false);
  enable(dialog, ctl::kRemove, false);
}

void finishOpen(HWND dialog, VyxFileOpenRec* request) {
  buildNameList(GetDlgItem(dialog, ctl::kSelected), request->nameList, request->capacity);
  if (request->directory) {
    const std::string folder = folderText(dialog);
    // Up to 260 bytes are written here and a zero at index 260 below, so the caller's directory
    // buffer needs 261 bytes.
    std::strncpy(request->directory, folder.c_str(), MAX_PATH);
    request->directory[MAX_PATH] = '\0';
  }
  // This 0 is what tells success: VyxFileOpenDialog ignores the answer of GetOpenFileNameA and
  // reads the result, which stays at cancel otherwise.
  request->result = 0;
  // The message comes back through the hook, where openCommand answers FALSE for IDABORT and so
  // leaves it to the common dialog, which closes.
  SendMessageA(dialog, WM_COMMAND, IDABORT, 0);
}

UINT_PTR initialise(HWND dialog, VyxFileOpenRec* request) {
  // Names come only from the lists in this dialog, so the file-name edit and its label are hidden.
  if (startOpenDialog(dialog, request, request->title, request->result, request->selectedCount))
    for (int id : {ctl::kFileName, ctl::kFileNameLabel}) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
  return TRUE;
}

// Made anew for each WM_COMMAND, so it must hold no state of its own; what lasts lives in the
// request and the list boxes. enterIn is not overridden, which leaves Enter in other controls to
// the common dialog.
class MultiFileActions : public OpenActions {
 public:
  MultiFileActions(HWND dialog, VyxFileOpenRec* request) : dialog_(dialog), request_(request) {}
  void select(bool all) override { selectFiles(dialog_, request_, all); }
  void remove() override { removeSelected(dialog_, request_); }
  void finish() override { finishOpen(dialog_, request_); }
  bool removable() override { return SendDlgItemMessageA(dialog_, ctl::kSelected, LB_GETCURSEL, 0, 0) >= 0; }

 private:
  HWND dialog_;
  VyxFileOpenRec* request_;
};

}  // namespace
}  // namespace filedialogs


VYX_EXPORT UINT_PTR FileOpenHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace filedialogs;
  if (message == WM_INITDIALOG) {
    // At WM_INITDIALOG lParam is the dialog record, whose lCustData carries the request; later
    // messages find it through hookRequest.
    auto* ofn = reinterpret_cast<OPENFILENAMEA*>(lParam);
    return initialise(dialog, reinterpret_cast<VyxFileOpenRec*>(ofn->lCustData));
  }
  auto* request = static_cast<VyxFileOpenRec*>(hookRequest(dialog, message));
  if (!request || message != WM_COMMAND) return FALSE;
  MultiFileActions actions(dialog, request);
  return openCommand(dialog, wParam, actions);
}

VYX_EXPORT int32_t VyxFileOpenDialog(HWND owner, VyxFileOpenRec* request) {
  using namespace filedialogs;
  if (!request) return 1;
  request->position = 0;
  request->selectedCount = 0;
  request->result = 0;
  request->capacity = 0;
  std::string filter;
  unsigned preselect = 1;
  for (unsigned i = 0; i < 6; ++i) {
    const OpenType& type = kOpenTypes[i];
    filter += libraryString(type.string, kTypeNameSize, type.name);
    filter += '\0';
    filter += type.pattern;
    filter += '\0';
    // The comparison is exact, case included; without a match the first type stays. "*.pcx" is row
    // 2 and gives index 3.
    if (request->pattern && std::strcmp(request->pattern, type.pattern) == 0) preselect = i + 1;
  }
  filter += '\0';
  char file[256] = {};
  char fileTitle[256] = {};
  OPENFILENAMEA ofn = dialogRecord(owner, "MultiFileOpen", &FileOpenHookProc, request, request->directory,
                                   request->title, OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY);
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = preselect;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrFileTitle = fileTitle;
  ofn.nMaxFileTitle = sizeof fileTitle;
  // Set before the dialog runs, so that any end other than finishOpen counts as cancelled.
  request->result = VYX_ERR_CANCEL;
  GetOpenFileNameA(&ofn);
  if (request->result != 0) return 1;
  // An index outside 1 to 6 falls back to the first row, which keeps the table access in range.
  const unsigned chosen = ofn.nFilterIndex >= 1 && ofn.nFilterIndex <= 6 ? ofn.nFilterIndex : 1;
  // The patterns are 5 characters long, so the caller's buffer must hold at least 6 bytes.
  if (request->pattern) std::strcpy(request->pattern, kOpenTypes[chosen - 1].pattern);
  return 0;
}

VYX_EXPORT VyxFileOpenRec* VyxFileGetInit(VyxFileOpenRec* request) {
  using namespace filedialogs;
  if (request) request->position = 0;
  return request;
}

// Only rewinds; the list stays with the request and can be walked again.
VYX_EXPORT VyxFileOpenRec* VyxFileGetDone(VyxFileOpenRec* request) { return VyxFileGetInit(request); }

// The buffer must hold MAX_PATH bytes, as nextName may fill them.
VYX_EXPORT int32_t VyxFileGetNext(VyxFileOpenRec* request, char* buffer) {
  using namespace filedialogs;
  if (!request || !request->nameList) {
    if (buffer) buffer[0] = '\0';
    return 1;
  }
  return nextName(request->nameList, request->capacity, request->position, buffer);
}
