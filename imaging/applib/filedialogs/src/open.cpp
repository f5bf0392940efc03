// The multi-file open dialog: the common open dialog with the template
// "MultiFileOpen", whose hook collects names from several folders in the
// "Selected Files" list, and the iterator over the names it hands back.
#include <cstring>
#include <string>
#include <vector>

#include "filedialogs/filedialogs.h"
#include "namelist.h"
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
  int string;
  const char* pattern;
};
constexpr OpenType kOpenTypes[6] = {
    {"TIFF (*.TIF)", 2160, "*.tif"},       {"Calera (*.PDA)", 2161, "*.pda"}, {"Paintbrush (*.PCX)", 2162, "*.pcx"},
    {"FAX (*.DCX)", 2163, "*.dcx"},        {"Compuserve (*.GIF)", 2170, "*.gif"}, {"Bitmap (*.BMP)", 2172, "*.bmp"},
};
constexpr int kTypeNameSize = 31;  // at most 30 bytes of a localised name

// Control numbers of the template.
constexpr int kFileList = 1120;
constexpr int kFolderLabel = 1088;
constexpr int kFileNameEdit = 1152;
constexpr int kFileNameLabel = 1090;
constexpr int kSelected = 1176;
constexpr int kRemove = 1177;
constexpr int kSelectAll = 1178;
constexpr int kSelect = 1179;
constexpr int kOurOk = 1180;

void enable(HWND dialog, int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE); }

std::string folderText(HWND dialog) {
  char text[MAX_PATH] = {};
  GetDlgItemTextA(dialog, kFolderLabel, text, sizeof text);
  return text;
}

// Appends the chosen items of the file list (all of them for Select All) to
// "Selected Files" as full names.
void selectFiles(HWND dialog, VyxFileOpenRec* request, bool all) {
  HWND files = GetDlgItem(dialog, kFileList);
  HWND selected = GetDlgItem(dialog, kSelected);
  std::string folder = folderText(dialog);
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  const int count = static_cast<int>(SendMessageA(files, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    if (!all && SendMessageA(files, LB_GETSEL, static_cast<WPARAM>(i), 0) <= 0) continue;
    const std::string name = folder + listText(files, i);
    if (name.size() >= MAX_PATH) continue;  // no application could open it
    const LRESULT at = SendMessageA(selected, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    if (at < 0) continue;
    SendMessageA(selected, LB_SETTOPINDEX, static_cast<WPARAM>(at), 0);
    ++request->selectedCount;
  }
  SendMessageA(files, LB_SETSEL, FALSE, -1);
  enable(dialog, kSelect, false);
  enable(dialog, kOurOk, request->selectedCount != 0);
}

void removeSelected(HWND dialog, VyxFileOpenRec* request) {
  HWND selected = GetDlgItem(dialog, kSelected);
  const LRESULT current = SendMessageA(selected, LB_GETCURSEL, 0, 0);
  if (current >= 0 && SendMessageA(selected, LB_DELETESTRING, static_cast<WPARAM>(current), 0) >= 0)
    --request->selectedCount;
  if (request->selectedCount <= 0) enable(dialog, kOurOk, false);
  enable(dialog, kRemove, false);
}

void finish(HWND dialog, VyxFileOpenRec* request) {
  buildNameList(GetDlgItem(dialog, kSelected), request->nameList, request->capacity);
  if (request->directory) {
    const std::string folder = folderText(dialog);
    std::strncpy(request->directory, folder.c_str(), MAX_PATH);
    request->directory[MAX_PATH] = '\0';
  }
  request->result = 0;
  SendMessageA(dialog, WM_COMMAND, IDABORT, 0);
}

UINT_PTR initialise(HWND dialog, VyxFileOpenRec* request) {
  if (!startDialog(dialog, request, request->title, request->result)) return TRUE;
  enable(dialog, kSelect, false);
  enable(dialog, kRemove, false);
  enable(dialog, kOurOk, false);
  enable(dialog, kSelectAll, true);
  for (int id : {kFileNameEdit, kFileNameLabel, IDOK}) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
  request->selectedCount = 0;
  return TRUE;
}

}  // namespace
}  // namespace filedialogs

using namespace filedialogs;

VYX_EXPORT UINT_PTR FileOpenHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* ofn = reinterpret_cast<OPENFILENAMEA*>(lParam);
    return initialise(dialog, reinterpret_cast<VyxFileOpenRec*>(ofn->lCustData));
  }
  auto* request = static_cast<VyxFileOpenRec*>(hookRequest(dialog, message));
  if (!request || message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  switch (id) {
    case IDOK: {
      // Enter acts on the control that has the focus.
      const int focus = GetDlgCtrlID(GetFocus());
      if (focus == kFileList || focus == kSelect) {
        selectFiles(dialog, request, false);
      } else if (focus == kOurOk) {
        finish(dialog, request);
      } else if (focus == kRemove) {
        removeSelected(dialog, request);
      } else if (focus == kSelectAll) {
        selectFiles(dialog, request, true);
      } else if (focus != kSelected) {
        return FALSE;  // the folder and drive lists keep working
      }
      return TRUE;
    }
    case kFileList: {
      HWND files = GetDlgItem(dialog, kFileList);
      if (code == LBN_SELCHANGE) {
        const bool any = SendMessageA(files, LB_GETSELCOUNT, 0, 0) > 0;
        enable(dialog, kSelect, any);
        if (!any) SetFocus(GetDlgItem(dialog, kOurOk));
        return TRUE;
      }
      if (code == LBN_DBLCLK) {
        selectFiles(dialog, request, false);
        return TRUE;
      }
      if (code == LBN_SETFOCUS && SendMessageA(files, LB_GETCOUNT, 0, 0) > 0 &&
          SendMessageA(files, LB_GETSELCOUNT, 0, 0) <= 0) {
        SendMessageA(files, LB_SETSEL, TRUE, 0);
        enable(dialog, kSelect, true);
      }
      return FALSE;
    }
    case kSelected:
      if (code == LBN_SELCHANGE)
        enable(dialog, kRemove, SendMessageA(GetDlgItem(dialog, kSelected), LB_GETCURSEL, 0, 0) >= 0);
      return TRUE;
    case kSelect: selectFiles(dialog, request, false); return TRUE;
    case kSelectAll: selectFiles(dialog, request, true); return TRUE;
    case kRemove: removeSelected(dialog, request); return TRUE;
    case kOurOk: finish(dialog, request); return TRUE;
    default: return FALSE;
  }
}

VYX_EXPORT int32_t VyxFileOpenDialog(HWND owner, VyxFileOpenRec* request) {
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
    if (request->pattern && std::strcmp(request->pattern, type.pattern) == 0) preselect = i + 1;
  }
  filter += '\0';
  char file[256] = {};
  char fileTitle[256] = {};
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.hInstance = ownModule();
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = preselect;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrFileTitle = fileTitle;
  ofn.nMaxFileTitle = sizeof fileTitle;
  ofn.lpstrInitialDir = request->directory;
  ofn.lpstrTitle = request->title;
  ofn.Flags = OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY;
  ofn.lCustData = reinterpret_cast<LPARAM>(request);
  ofn.lpfnHook = &FileOpenHookProc;
  ofn.lpTemplateName = "MultiFileOpen";
  request->result = VYX_ERR_CANCEL;
  GetOpenFileNameA(&ofn);
  if (request->result != 0) return 1;
  const unsigned chosen = ofn.nFilterIndex >= 1 && ofn.nFilterIndex <= 6 ? ofn.nFilterIndex : 1;
  if (request->pattern) std::strcpy(request->pattern, kOpenTypes[chosen - 1].pattern);
  return 0;
}

VYX_EXPORT VyxFileOpenRec* VyxFileGetInit(VyxFileOpenRec* request) {
  if (request) request->position = 0;
  return request;
}

VYX_EXPORT VyxFileOpenRec* VyxFileGetDone(VyxFileOpenRec* request) { return VyxFileGetInit(request); }

VYX_EXPORT int32_t VyxFileGetNext(VyxFileOpenRec* request, char* buffer) {
  if (!request || !request->nameList) {
    if (buffer) buffer[0] = '\0';
    return 1;
  }
  return nextName(request->nameList, request->capacity, request->position, buffer);
}
