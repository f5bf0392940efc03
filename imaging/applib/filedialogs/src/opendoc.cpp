// The document open dialog: the common open dialog with the template
// "MultiFileOpenDoc", which offers the document types the installed
// file-format libraries announce and collects names from several folders,
// typed names and addresses in "Selected Files"; and the iterator over the
// names it hands back.
//
// This platform is never of the Windows 95 family, so the folder label is
// not subclassed and a UNC start folder goes to the common dialog as it is,
// as on every later Windows.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "doctypes.h"
#include "filedialogs/filedialogs.h"
#include "ids.h"
#include "namelist.h"
#include "openhook.h"
#include "qorb/vyx.h"
#include "registry.h"
#include "runtime.h"
#include "win32/file.h"
#include "win32/ui/all.h"
#include "win32/ui/commdlg.h"

namespace filedialogs {
namespace {

// The working block of an open document dialog, which the registry hands
// to the hook: the request first, then the types offered, in the order of
// the type list.
struct OpenDocBlock {
  VyxFileOpenDocRec* request = nullptr;
  std::vector<DocType> types;
};

constexpr int kRepaintStep = 256;  // names added between two repaints of a long Select

bool startsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// "\\server" or "\\server\share", nothing after the share.
bool isServerOrShare(const std::string& text) {
  if (text.size() < 3 || !isSeparator(text[0]) || !isSeparator(text[1]) || isSeparator(text[2])) return false;
  const size_t server = text.find_first_of("\\/", 2);
  if (server == std::string::npos) return true;
  return server + 1 < text.size() && text.find_first_of("\\/", server + 1) == std::string::npos;
}

bool hasDrive(const std::string& text) {
  return text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]));
}

// A typed name made absolute against the current folder. A name with a
// drive, or a UNC name with a separator after its server, is absolute
// already; a name that starts with a separator gets the folder's drive in
// front; any other name (also one with separators inside, such as
// "sub\page.tif") is taken relative to the folder, so that the list holds
// names that still lead to the file once the folder has changed.
std::string absoluteName(const std::string& text, const std::string& folder) {
  if (hasDrive(text)) return text;
  if (text.size() >= 2 && isSeparator(text[0]) && isSeparator(text[1]))
    return text.find_first_of("\\/", 2) != std::string::npos ? text : folder.substr(0, 2) + text;
  if (isSeparator(text[0])) return folder.substr(0, 2) + text;
  return folder + (!folder.empty() && folder.back() == '\\' ? "" : "\\") + text;
}

class DocActions : public OpenActions {
 public:
  DocActions(HWND dialog, OpenDocBlock* block) : dialog_(dialog), block_(block), request_(block->request) {}

  void select(bool all) override {
    HWND files = GetDlgItem(dialog_, ctl::kFileList);
    std::vector<int> chosen;
    const int count = static_cast<int>(SendMessageA(files, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
      if (all || SendMessageA(files, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) chosen.push_back(i);
    if (chosen.empty()) {
      if (!all) selectTyped();
      return;
    }
    std::string folder = currentDirectory();
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    HWND selected = GetDlgItem(dialog_, ctl::kSelected);
    HCURSOR before = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    SendMessageA(selected, WM_SETREDRAW, FALSE, 0);
    size_t added = 0;
    for (int i : chosen) {
      const std::string name = folder + listText(files, i);
      if (name.size() >= MAX_PATH || !add(name)) continue;  // no application could open a longer one
      if (++added % kRepaintStep == 0 || added == chosen.size() / 2) repaint(selected, true);
    }
    repaint(selected, false);
    SetCursor(before);
    SendMessageA(files, LB_SETSEL, FALSE, -1);
    enable(dialog_, ctl::kSelect, false);
    enable(dialog_, ctl::kOurOk, request_->selectedCount != 0);
  }

  void remove() override {
    HWND selected = GetDlgItem(dialog_, ctl::kSelected);
    for (int i = static_cast<int>(SendMessageA(selected, LB_GETCOUNT, 0, 0)); i-- > 0;)
      if (SendMessageA(selected, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0 &&
          SendMessageA(selected, LB_DELETESTRING, static_cast<WPARAM>(i), 0) >= 0)
        --request_->selectedCount;
    if (request_->selectedCount <= 0) enable(dialog_, ctl::kOurOk, false);
    enable(dialog_, ctl::kRemove, false);
  }

  void finish() override {
    if (!buildNameList(GetDlgItem(dialog_, ctl::kSelected), request_->nameList, request_->capacity)) {
      request_->result = VYX_ERR_NOMEMORY;
      MessageBoxA(dialog_, localised("Out of memory; file list may be too long (64K maximum).").c_str(),
                  request_->title ? request_->title : "", MB_OK | MB_ICONSTOP);
      return;
    }
    request_->result = 0;
    copyBounded(request_->directory, currentDirectory(), kDirectorySize);
    const LRESULT row = SendDlgItemMessageA(dialog_, ctl::kType, CB_GETCURSEL, 0, 0);
    if (row >= 0 && static_cast<size_t>(row) < block_->types.size()) {
      request_->typeIndex = static_cast<int32_t>(row);
      request_->formatId = block_->types[static_cast<size_t>(row)].id;
    }
    PostMessageA(dialog_, WM_COMMAND, IDCANCEL, 0);
  }

  bool removable() override { return SendDlgItemMessageA(dialog_, ctl::kSelected, LB_GETSELCOUNT, 0, 0) > 0; }

  // Enter in the file-name edit: addresses go straight into the list;
  // patterns, drives, servers, shares and folders are the common dialog's
  // to open; any other text is selected.
  UINT_PTR enterIn(int focus) override {
    if (focus != ctl::kFileName) return FALSE;
    const std::string text = dialogText(dialog_, ctl::kFileName);
    if (startsWithNoCase(text, "http:") || startsWithNoCase(text, "ftp:")) {
      add(text);
      enable(dialog_, ctl::kOurOk, true);
      return TRUE;
    }
    if (text.find_first_of("*?") != std::string::npos) return FALSE;
    if (text.size() < 4 && hasDrive(text) && SetCurrentDirectoryA(text.c_str())) return FALSE;
    if (text == "\\" || isServerOrShare(text)) return FALSE;
    const DWORD attributes = text.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(text.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
    select(false);
    return TRUE;
  }

 private:
  bool add(const std::string& name) {
    HWND selected = GetDlgItem(dialog_, ctl::kSelected);
    const LRESULT at = SendMessageA(selected, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    if (at < 0) return false;
    SendMessageA(selected, LB_SETTOPINDEX, static_cast<WPARAM>(at), 0);
    ++request_->selectedCount;
    return true;
  }

  // Shows what a long Select has added so far; drawing stays off while
  // more names come.
  static void repaint(HWND list, bool more) {
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    UpdateWindow(list);
    if (more) SendMessageA(list, WM_SETREDRAW, FALSE, 0);
  }

  // Select with nothing chosen in the file list: the typed name.
  void selectTyped() {
    HWND edit = GetDlgItem(dialog_, ctl::kFileName);
    const std::string text = dialogText(dialog_, ctl::kFileName);
    if (text.empty()) return;
    if (GetFileAttributesA(text.c_str()) == INVALID_FILE_ATTRIBUTES) {
      std::string message = localised("Can't find file %s.");
      const size_t at = message.find("%s");
      if (at != std::string::npos) message.replace(at, 2, text);
      MessageBoxA(dialog_, message.c_str(), localised("Error").c_str(), MB_OK | MB_ICONEXCLAMATION);
      SetFocus(edit);
      SendMessageA(edit, EM_SETSEL, 0, -1);
      return;
    }
    const std::string name = absoluteName(text, currentDirectory());
    if (name.size() >= MAX_PATH || !add(name)) return;
    SetWindowTextA(edit, "");
    enable(dialog_, ctl::kOurOk, true);
  }

  HWND dialog_;
  OpenDocBlock* block_;
  VyxFileOpenDocRec* request_;
};

// The file-name edit stays in use.
UINT_PTR startOpenDoc(HWND dialog, OpenDocBlock* block) {
  VyxFileOpenDocRec* request = block->request;
  startOpenDialog(dialog, block, request->title, request->result, request->selectedCount);
  return TRUE;
}

}  // namespace
}  // namespace filedialogs

VYX_EXPORT UINT_PTR FileOpenDocHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  namespace fd = filedialogs;
  if (message == WM_INITDIALOG) {
    auto* ofn = reinterpret_cast<OPENFILENAMEA*>(lParam);
    return fd::startOpenDoc(dialog, reinterpret_cast<fd::OpenDocBlock*>(ofn->lCustData));
  }
  auto* block = static_cast<fd::OpenDocBlock*>(fd::hookRequest(dialog, message));
  if (!block || message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == fd::ctl::kHelp) {
    fd::showHelp(dialog, block->request->helpFile, block->request->helpContext, true);
    return TRUE;
  }
  fd::DocActions actions(dialog, block);
  return fd::openCommand(dialog, wParam, actions);
}

VYX_EXPORT int32_t VyxFileOpenDocDialog(HWND owner, VyxFileOpenDocRec* request) {
  namespace fd = filedialogs;
  if (!request) return 1;
  request->result = 0;
  fd::OpenDocBlock block;
  block.request = request;
  VyxtQuery query{};
  query.list = request->formatHandle;
  block.types = fd::documentTypes(query, VYXT_KIND_OPEN);
  const std::string filter = fd::typeFilter(block.types, true);
  request->typeIndex = 0;
  for (size_t i = 0; i < block.types.size(); ++i)
    if (block.types[i].id == request->formatId) {
      request->typeIndex = static_cast<int32_t>(i);
      break;
    }
  char file[256] = {};
  char fileTitle[256] = {};
  OPENFILENAMEA ofn = fd::dialogRecord(owner, "MultiFileOpenDoc", &FileOpenDocHookProc, &block, request->directory,
                                       request->title, OFN_LONGNAMES | OFN_SHOWHELP | OFN_HIDEREADONLY);
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = static_cast<DWORD>(request->typeIndex + 1);
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrFileTitle = fileTitle;
  ofn.nMaxFileTitle = sizeof fileTitle;
  request->position = 0;
  request->selectedCount = 0;
  request->result = VYX_ERR_CANCEL;
  GetOpenFileNameA(&ofn);
  CommDlgExtendedError();  // read and discarded: the request's result tells the outcome
  return request->result != 0 ? 1 : 0;
}

VYX_EXPORT VyxFileOpenDocRec* VyxFileDocNameInit(VyxFileOpenDocRec* request) {
  if (request) request->position = 0;
  return request;
}

VYX_EXPORT VyxFileOpenDocRec* VyxFileDocNameDone(VyxFileOpenDocRec* request) {
  if (!request) return request;
  request->position = 0;
  if (request->nameList) {
    if (const filedialogs::Runtime* rt = filedialogs::runtime()) rt->release(request->nameList);
    request->nameList = nullptr;
    request->capacity = 0;
  }
  return request;
}

VYX_EXPORT int32_t VyxFileDocNameNext(VyxFileOpenDocRec* request, char* buffer) {
  if (!request || !request->nameList) {
    if (buffer) buffer[0] = '\0';
    return 1;
  }
  return filedialogs::nextName(request->nameList, request->capacity, request->position, buffer);
}
