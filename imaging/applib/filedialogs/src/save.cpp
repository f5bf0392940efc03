// The "Scan and Save" dialog: the common save dialog with the template
// "SaveFileRoot", whose hook asks for a file root, an image file type, the
// maximum page count and two-sided scanning, and hands back the filter chain
// that writes the chosen type.
#include <cstdlib>
#include <cstring>
#include <string>

#include "filedialogs/filedialogs.h"
#include "common.h"
#include "ids.h"
#include "qorb/tagnames.h"
#include "qorb/vyx.h"
#include "registry.h"
#include "runtime.h"
#include "win32/ui/all.h"
#include "win32/ui/commdlg.h"

namespace filedialogs {
namespace {

// One row of a type table: format number (high 16 bits) and compression
// (low 16), the string of its name, the extension and the filter chain
// ("??" marks a row without one).
struct SaveType {
  int32_t code;
  int name;
  const char* extension;
  const char* chain;
};
struct SaveTable {
  const SaveType* rows;
  int count;
};

constexpr SaveType kRasterRows[] = {
    {0x5C350, 2163, "DCX", "??"},
    {0x8C355, 2170, "GIF", "RASTOGIF|??|VYXWRITE"},
    {0x1C350, 2162, "PCX", "PCXINVERT|PCXPACK|VYXWRITE"},
    {0x20004, 2161, "PDA", "RASTORUN|RUNTOG4|PDAPACK|VYXWRITE"},
    {0x30004, 2164, "TIF", "RASTORUN|RUNTOG4|TIFFPACK|VYXWRITE"},
    {0x30003, 2165, "TIF", "RASTORUN|RUNTOG3|TIFFPACK|VYXWRITE"},
    {0x30002, 2166, "TIF", "RASTORUN|RUNTOG3M|TIFFPACK|VYXWRITE"},
    {0x38005, 2167, "TIF", "PACKBITS|TIFFPACK|VYXWRITE"},
    {0x30001, 2168, "TIF", "TIFFPACK|VYXWRITE"},
};
constexpr SaveType kGroup4Rows[] = {
    {0x5C350, 2163, "DCX", "??"},
    {0x8C355, 2170, "GIF", "??"},
    {0x1C350, 2162, "PCX", "G4TORUN|RUNTORAS|PCXINVERT|PCXPACK|VYXWRITE"},
    {0x20004, 2161, "PDA", "PDAPACK|VYXWRITE"},
    {0x30004, 2164, "TIF", "TIFFPACK|VYXWRITE"},
    {0x30003, 2165, "TIF", "G4TORUN|RUNTOG3|TIFFPACK|VYXWRITE"},
    {0x30002, 2166, "TIF", "G4TORUN|RUNTOG3M|TIFFPACK|VYXWRITE"},
    {0x38005, 2167, "TIF", "G4TORUN|RUNTORAS|PACKBITS|TIFFPACK|VYXWRITE"},
    {0x30001, 2168, "TIF", "G4TORUN|RUNTORAS|TIFFPACK|VYXWRITE"},
};
constexpr SaveType kDeepRows[] = {
    {0x30001, 2168, "TIF", "TIFFPACK|VYXWRITE"},
};
constexpr SaveTable kRasterTable{kRasterRows, 9};
constexpr SaveTable kGroup4Table{kGroup4Rows, 9};
constexpr SaveTable kDeepTable{kDeepRows, 1};

// Built-in names of the rows, used when the string table has none.
const char* builtInName(int string) {
  switch (string) {
    case 2161: return "Calera       (*.PDA)";
    case 2162: return "Paintbrush   (*.PCX)";
    case 2163: return "FAX          (*.DCX)";
    case 2164: return "TIFF G4      (*.TIF)";
    case 2165: return "TIFF G3      (*.TIF)";
    case 2166: return "TIFF Mod. G3 (*.TIF)";
    case 2167: return "TIFF Packbits(*.TIF)";
    case 2168: return "TIFF Raw     (*.TIF)";
    default: return "Compuserve   (*.GIF)";
  }
}

constexpr int kRowNameSize = 41;  // at most 40 bytes of a localised name

// A tag of the source chain through its entry (VYX_TAG_GET_LONG); false when
// the source does not answer it.
bool sourceTag(const VyxModuleStruct* source, int32_t tag, int32_t& value) {
  if (!source || !source->entry) return false;
  intptr_t cell = 0;  // room for a pointer-sized answer
  if (source->entry(source->value, VYX_TAG_GET_LONG, tag, reinterpret_cast<intptr_t>(&cell)) < 0) return false;
  value = static_cast<int32_t>(cell);
  return true;
}

// The table by what the source delivers: more than one bit per sample
// offers raw TIFF alone; Group 4 pages (the request says so, or the source
// reports compression 4) the Group 4 table; else the raster table.
const SaveTable* chooseTable(const VyxFileSaveRec* request) {
  int32_t bits = 0, compression = 1;
  if (sourceTag(request->source, TAG_BITSPERSAMPLE, bits) && bits > 1) return &kDeepTable;
  if (!sourceTag(request->source, TAG_COMPRESSION, compression)) compression = 1;
  return request->group4Input || compression == 4 ? &kGroup4Table : &kRasterTable;
}

UINT_PTR startSave(HWND dialog, VyxFileSaveRec* request) {
  if (!startDialog(dialog, request, request->title, request->result)) return TRUE;
  SendDlgItemMessageA(dialog, ctl::kRoot, EM_LIMITTEXT, 5, 0);
  const SaveTable* table = chooseTable(request);
  request->table = table;
  if (request->typeIndex < 0 || request->typeIndex >= table->count) request->typeIndex = 0;
  for (int i = 0; i < table->count; ++i) {
    const std::string name = libraryString(table->rows[i].name, kRowNameSize, builtInName(table->rows[i].name));
    SendDlgItemMessageA(dialog, ctl::kRootType, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
  SendDlgItemMessageA(dialog, ctl::kRootType, CB_SETCURSEL, static_cast<WPARAM>(request->typeIndex), 0);
  SetDlgItemTextA(dialog, ctl::kRoot, "SCAN~DefaultFileRoot");
  for (int id : {IDOK, ctl::kFileName, ctl::kFileNameLabel, ctl::kFileList, ctl::kType, ctl::kTypeLabel}) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
  SendDlgItemMessageA(dialog, ctl::kMaxPages, EM_LIMITTEXT, 3, 0);
  SetDlgItemTextA(dialog, ctl::kMaxPages, std::to_string(request->maxPages).c_str());
  if (request->twoSided)
    CheckDlgButton(dialog, ctl::kTwoSided, BST_CHECKED);
  else
    ShowWindow(GetDlgItem(dialog, ctl::kTwoSided), SW_HIDE);
  if (request->maxPages == 0)
    for (int id : {ctl::kMaxPages, ctl::kMaxPagesLabel}) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
  return TRUE;
}

void finishSave(HWND dialog, VyxFileSaveRec* request) {
  if (request->directory) copyBounded(request->directory, dialogText(dialog, ctl::kFolderLabel), MAX_PATH + 1);
  const LRESULT index = SendDlgItemMessageA(dialog, ctl::kRootType, CB_GETCURSEL, 0, 0);
  request->typeIndex = static_cast<int32_t>(index);
  const std::string root = dialogText(dialog, ctl::kRoot);
  for (size_t i = root.size(); i-- > 1;) {
    const char c = root[i];
    if (c == '/' || c == ':' || c == '\\') {
      if (request->directory) copyBounded(request->directory, root.substr(0, i + 1), MAX_PATH + 1);
      break;
    }
  }
  if (request->rootSize > 0) copyBounded(request->root, root, static_cast<size_t>(request->rootSize));
  const int pages = std::atoi(dialogText(dialog, ctl::kMaxPages).c_str());
  request->maxPages = pages < 1 ? 1 : pages;
  const auto* table = static_cast<const SaveTable*>(request->table);
  const int row = index >= 0 && index <= 9 && index < table->count ? static_cast<int>(index) : 0;
  copyBounded(request->extension, table->rows[row].extension, sizeof request->extension);
  copyBounded(request->chain, table->rows[row].chain, sizeof request->chain);
  request->typeCode = table->rows[row].code;
  request->result = 0;
  SendMessageA(dialog, WM_COMMAND, IDABORT, 0);
}

}  // namespace
}  // namespace filedialogs


VYX_EXPORT UINT_PTR FileSaveHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  using namespace filedialogs;
  if (message == WM_INITDIALOG) {
    auto* ofn = reinterpret_cast<OPENFILENAMEA*>(lParam);
    return startSave(dialog, reinterpret_cast<VyxFileSaveRec*>(ofn->lCustData));
  }
  auto* request = static_cast<VyxFileSaveRec*>(hookRequest(dialog, message));
  if (!request || message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case ctl::kOurOk: finishSave(dialog, request); return TRUE;
    case ctl::kTwoSided:
      if (HIWORD(wParam) == BN_CLICKED) request->twoSided = request->twoSided ? 0 : 1;
      return TRUE;
    // The hidden controls of the common dialog.
    case ctl::kFileName:
    case ctl::kFileList:
    case ctl::kType:
      return TRUE;
    default:
      return FALSE;
  }
}

VYX_EXPORT int32_t VyxFileSaveDialog(HWND owner, VyxFileSaveRec* request) {
  using namespace filedialogs;
  if (!request) return 1;
  OPENFILENAMEA ofn = dialogRecord(owner, "SaveFileRoot", &FileSaveHookProc, request, request->directory,
                                   request->title, OFN_HIDEREADONLY);
  ofn.lpstrFile = request->root;
  ofn.nMaxFile = request->rootSize > 0 ? static_cast<DWORD>(request->rootSize) : 0;
  request->result = VYX_ERR_CANCEL;
  GetSaveFileNameA(&ofn);
  return request->result != 0 ? 1 : 0;
}
