// The document save dialog ("Document Name"): the common open dialog with
// one of the templates "ScanSave", "ScanSaveNoSchema" and
// "ScanSaveSelectedPages", whose hook lets the user choose file type, colour
// format and compression among those the file-format libraries announce,
// the pages to save, the orientation, multi-page output and a naming schema,
// and checks it all before the common dialog completes the OK.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "doctypes.h"
#include "filedialogs/filedialogs.h"
#include "filenamer/filenamer.h"
#include "ids.h"
#include "qorb/vyx.h"
#include "qorb/vyxif.h"
#include "registry.h"
#include "runtime.h"
#include "win32/ui/all.h"
#include "win32/ui/commdlg.h"

namespace filedialogs {
namespace {

constexpr size_t kMaxKindRows = 10;       // colour formats or compressions offered
constexpr size_t kOrientationSize = 31;   // at most 30 bytes of a localised orientation
constexpr size_t kSchemaTextSize = 261;   // a schema text with its terminator
constexpr size_t kRootTextSize = 101;     // the root passed to the schema dialog
constexpr size_t kFileNameSize = 261;     // the dialog's file name buffer
constexpr size_t kFileTitleSize = 20;
constexpr int32_t kExtendedColours = 0x700000;
constexpr int32_t kDeferredFlags = VYX_SAVEDOC_WARN_OVERWRITE | VYX_SAVEDOC_CURRENT_ORIENTATION |
                                   VYX_SAVEDOC_MULTIPAGE | VYX_SAVEDOC_USE_SCHEMA | VYX_SAVEDOC_SELECTED_AREA;

// The working block of an open save-document dialog, which the registry
// hands to the hook: the request, the query block of the file-format
// manager, the types offered (in the order of the type list) and the ids of
// the colour and compression lists.
struct SaveDocBlock {
  VyxFileSaveDocRec* request = nullptr;
  VyxtQuery query{};
  std::vector<DocType> types;
  int32_t typeIndex = 0;  // the preselected row, taken when the type list has no selection
  std::vector<int32_t> colourIds;
  std::vector<int32_t> compressionIds;
};

int listSelection(HWND dialog, int id) { return static_cast<int>(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0)); }

const DocType* currentType(HWND dialog, const SaveDocBlock* block, int* index = nullptr) {
  int row = listSelection(dialog, ctl::kType);
  if (row < 0 || static_cast<size_t>(row) >= block->types.size()) row = block->typeIndex;
  if (row < 0 || static_cast<size_t>(row) >= block->types.size()) return nullptr;
  if (index) *index = row;
  return &block->types[static_cast<size_t>(row)];
}

// Fills a combo box with the entries of a query kind (colour formats or
// compressions of the query's type), at most kMaxKindRows, and selects the
// one whose id is `preselect` (the first when none is, or with `first`).
// Answers the id selected, or `none` for an empty list.
int32_t fillKind(HWND dialog, int id, SaveDocBlock* block, int32_t kind, std::vector<int32_t>& ids,
                 int32_t preselect, bool first, int32_t none) {
  HWND list = GetDlgItem(dialog, id);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  ids.clear();
  const Runtime* rt = runtime();
  int16_t count = 0;
  if (rt && rt->kindCount(&block->query, kind, &count) >= 0) {
    const bool filter = kind == VYXT_KIND_COLOUR && (block->request->flags & VYX_SAVEDOC_NO_EXTENDED_COLOUR);
    for (int32_t i = 0; i < count && ids.size() < kMaxKindRows; ++i) {
      char name[VYXT_KIND_NAME_MAX] = {};
      int32_t value = 0;
      if (rt->kindEntry(&block->query, kind, i, name, &value) < 0) continue;
      if (filter && (value & kExtendedColours)) continue;
      SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
      ids.push_back(value);
    }
  }
  if (ids.empty()) return none;
  size_t chosen = 0;
  if (!first) {
    const auto at = std::find(ids.begin(), ids.end(), preselect);
    if (at != ids.end()) chosen = static_cast<size_t>(at - ids.begin());
  }
  SendMessageA(list, CB_SETCURSEL, chosen, 0);
  return ids[chosen];
}

// The compression list of the query's type and colour.
void fillCompressions(HWND dialog, SaveDocBlock* block, bool first) {
  block->query.compression = fillKind(dialog, ctl::kCompression, block, VYXT_KIND_COMPRESSION, block->compressionIds,
                                      block->request->compressionId, first, 0);
}

// The colour list of the current type, and then its compressions. With
// `first` (the type changed) the first colour is chosen and goes into the
// request.
void fillColours(HWND dialog, SaveDocBlock* block, bool first) {
  if (const DocType* type = currentType(dialog, block)) {
    block->query.library = type->library;
    block->query.format = type->id;
  }
  block->query.colour = fillKind(dialog, ctl::kColour, block, VYXT_KIND_COLOUR, block->colourIds,
                                 block->request->colourId, first, 0);
  if (first && !block->colourIds.empty()) block->request->colourId = block->query.colour;
  fillCompressions(dialog, block, first);
}

// Whether the current type writes multi-page files: its capabilities among
// the save types of its library (bit 0). A type not found does not.
bool multiPageType(const SaveDocBlock* block) {
  const Runtime* rt = runtime();
  int16_t count = 0;
  if (!rt || rt->kindCount(&block->query, VYXT_KIND_SAVE, &count) < 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = 0;
    if (rt->kindEntry(&block->query, VYXT_KIND_SAVE, i, nullptr, &id) < 0 || id != block->query.format) continue;
    int32_t caps = 0;
    return rt->kindEntry(&block->query, VYXT_KIND_CAPS, 0, nullptr, &caps) >= 0 && (caps & 1);
  }
  return false;
}

void updateMultiPage(HWND dialog, const SaveDocBlock* block) {
  const bool multi = multiPageType(block);
  if (!multi) CheckDlgButton(dialog, ctl::kMultiPage, BST_UNCHECKED);
  enable(dialog, ctl::kMultiPage, multi);
}

char* schemaBuffer(const VyxFileSaveDocRec* request) {
  return (request->flags & VYX_SAVEDOC_ALT_SCHEMA) ? request->schemaAlternative : request->schema;
}

bool checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// A localised message with its "%d" fields filled in order.
std::string withNumbers(const char* text, int32_t first, int32_t second) {
  std::string out = localised(text);
  for (int32_t value : {first, second}) {
    const size_t at = out.find("%d");
    if (at == std::string::npos) break;
    out.replace(at, 2, std::to_string(value));
  }
  return out;
}

UINT_PTR startSaveDoc(HWND dialog, SaveDocBlock* block) {
  VyxFileSaveDocRec* r = block->request;
  if (!startDialog(dialog, block, r->title, r->result)) return TRUE;
  const int32_t flags = r->flags;
  if (flags & VYX_SAVEDOC_NO_RANGE_SECTION) {
    // The dialog ends at the separator; the range controls below it are off.
    RECT window{}, separator{};
    HWND line = GetDlgItem(dialog, ctl::kSeparator);
    if (line && GetWindowRect(dialog, &window) && GetWindowRect(line, &separator))
      SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left, separator.top - window.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (int id : {ctl::kAllPages, ctl::kCurrentPage, ctl::kSelectedPages, ctl::kPageRange, ctl::kFrom, ctl::kTo,
                   ctl::kCurrentOrientation})
      enable(dialog, id, false);
  }
  if (!(flags & VYX_SAVEDOC_NO_RANGE_SECTION) || (flags & VYX_SAVEDOC_HIDE_ORIENTATION))
    for (int id : {ctl::kOrientationLabel, ctl::kOrientation}) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
  SetDlgItemInt(dialog, ctl::kStartPage, static_cast<UINT>(r->startingPage), TRUE);
  SetDlgItemInt(dialog, ctl::kStartBatch, static_cast<UINT>(r->startingBatch), TRUE);
  if ((flags & VYX_SAVEDOC_NO_RANGE_SECTION) || !(flags & VYX_SAVEDOC_SELECTED_AREA))
    ShowWindow(GetDlgItem(dialog, ctl::kSelectedArea), SW_HIDE);
  else
    CheckDlgButton(dialog, ctl::kSelectedArea, BST_CHECKED);
  const std::pair<int, int32_t> boxes[] = {{ctl::kWarn, VYX_SAVEDOC_WARN_OVERWRITE},
                                           {ctl::kCurrentOrientation, VYX_SAVEDOC_CURRENT_ORIENTATION},
                                           {ctl::kMultiPage, VYX_SAVEDOC_MULTIPAGE},
                                           {ctl::kUseSchema, VYX_SAVEDOC_USE_SCHEMA}};
  for (const auto& [id, bit] : boxes) CheckDlgButton(dialog, id, (flags & bit) ? BST_CHECKED : BST_UNCHECKED);
  if (const char* schema = schemaBuffer(r); schema && r->schemaSize > 0)
    SetDlgItemTextA(dialog, ctl::kSchema, std::string(schema, strnlen(schema, static_cast<size_t>(r->schemaSize))).c_str());
  if (flags & VYX_SAVEDOC_NO_CURRENT) enable(dialog, ctl::kCurrentPage, false);
  if (flags & VYX_SAVEDOC_NO_RANGE) enable(dialog, ctl::kPageRange, false);
  constexpr int kRangeButtons[4] = {ctl::kAllPages, ctl::kCurrentPage, ctl::kPageRange, ctl::kSelectedPages};
  CheckRadioButton(dialog, ctl::kAllPages, ctl::kPageRange, kRangeButtons[flags & VYX_SAVEDOC_RANGE]);
  SetDlgItemInt(dialog, ctl::kFrom, static_cast<UINT>(r->rangeFrom), TRUE);
  SetDlgItemInt(dialog, ctl::kTo, static_cast<UINT>(r->rangeTo), TRUE);
  fillColours(dialog, block, false);
  static constexpr const char* kOrientations[4] = {"Portrait (0)", "Landscape (90)", "180 degrees", "270 degrees"};
  for (int i = 0; i < 4; ++i) {
    const std::string name = libraryString(2173 + i, kOrientationSize, kOrientations[i]);
    SendDlgItemMessageA(dialog, ctl::kOrientation, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
  const int orientation = r->orientation >= 1 && r->orientation <= 4 ? r->orientation - 1 : 0;
  SendDlgItemMessageA(dialog, ctl::kOrientation, CB_SETCURSEL, static_cast<WPARAM>(orientation), 0);
  updateMultiPage(dialog, block);
  ShowWindow(GetDlgItem(dialog, IDOK), SW_HIDE);
  return TRUE;
}

// "Edit schema": the naming schema dialog of filenamer over a new naming
// context with the shown schema and the chosen type's extension.
void editSchema(HWND dialog, SaveDocBlock* block) {
  CheckDlgButton(dialog, ctl::kUseSchema, BST_CHECKED);
  const Namer* n = namer();
  if (!n) return;
  const std::string root = dialogText(dialog, ctl::kFileName).substr(0, kRootTextSize - 1);
  const std::string schema = dialogText(dialog, ctl::kSchema).substr(0, kSchemaTextSize - 1);
  const DocType* type = currentType(dialog, block);
  const std::string suffix = type && type->pattern.size() > 1 ? type->pattern.substr(1) : std::string();
  VyxtTagSet* context = nullptr;
  if (n->init(&context) < 0 || !context) return;
  n->setAsciiTag(context, NameSchema, schema.c_str());
  n->setAsciiTag(context, NameSuffix, suffix.c_str());
  const VyxFileSaveDocRec* r = block->request;
  if (n->schemaDialog(context, dialog, root.c_str(), r->schemaIniFile, r->schemaSection,
                      (r->flags & VYX_SAVEDOC_SINGLE_SIDED) ? 1 : 0) == 0) {
    char text[kSchemaTextSize] = {};
    if (n->getAsciiTag(context, NameSchema, sizeof text, text) >= 0) SetDlgItemTextA(dialog, ctl::kSchema, text);
  }
  n->done(context);
}

// OK: checks what the user chose and stores it in the request; false (with
// a message, the result VYX_ERR_CANCEL and the dialog kept) when a check
// fails.
bool acceptSaveDoc(HWND dialog, SaveDocBlock* block) {
  VyxFileSaveDocRec* r = block->request;
  r->result = 0;
  auto refuse = [&](const std::string& text) {
    MessageBoxA(dialog, text.c_str(), localised("Save").c_str(), MB_OK | MB_ICONEXCLAMATION);
    r->result = VYX_ERR_CANCEL;
    return false;
  };
  if (dialogText(dialog, ctl::kFileName).empty()) return refuse(localised("Must enter file or root name"));
  if (checked(dialog, ctl::kMultiPage) && !multiPageType(block))
    return refuse(localised("File Format selected does not support multi-page files"));
  copyBounded(r->directory, currentDirectory(), kDirectorySize);
  if (r->schemaSize > 0) copyBounded(schemaBuffer(r), dialogText(dialog, ctl::kSchema), static_cast<size_t>(r->schemaSize));
  int32_t flags = r->flags & ~kDeferredFlags;
  const std::pair<int, int32_t> boxes[] = {{ctl::kWarn, VYX_SAVEDOC_WARN_OVERWRITE},
                                           {ctl::kCurrentOrientation, VYX_SAVEDOC_CURRENT_ORIENTATION},
                                           {ctl::kMultiPage, VYX_SAVEDOC_MULTIPAGE},
                                           {ctl::kUseSchema, VYX_SAVEDOC_USE_SCHEMA},
                                           {ctl::kSelectedArea, VYX_SAVEDOC_SELECTED_AREA}};
  for (const auto& [id, bit] : boxes)
    if (checked(dialog, id)) flags |= bit;
  r->flags = flags;
  r->startingPage = static_cast<int32_t>(GetDlgItemInt(dialog, ctl::kStartPage, nullptr, TRUE));
  r->startingBatch = static_cast<int32_t>(GetDlgItemInt(dialog, ctl::kStartBatch, nullptr, TRUE));
  if (!(flags & VYX_SAVEDOC_NO_RANGE_SECTION)) {
    const int32_t range = checked(dialog, ctl::kCurrentPage)    ? 1
                          : checked(dialog, ctl::kSelectedPages) ? 3
                          : checked(dialog, ctl::kPageRange)     ? 2
                                                                 : 0;
    r->flags = (flags & ~VYX_SAVEDOC_RANGE) | range;
    if (range == 2) {
      // A text that is no number counts as outside the bounds.
      BOOL number = FALSE;
      const auto from = static_cast<int32_t>(GetDlgItemInt(dialog, ctl::kFrom, &number, TRUE));
      if (!number || from < r->lowestPage || from > r->highestPage)
        return refuse(withNumbers("The 'From' value must be between %d and %d", r->lowestPage, r->highestPage));
      const auto to = static_cast<int32_t>(GetDlgItemInt(dialog, ctl::kTo, &number, TRUE));
      if (!number || to < r->lowestPage || to > r->highestPage)
        return refuse(withNumbers("The 'To' value must be between %d and %d", r->lowestPage, r->highestPage));
      r->rangeFrom = from;
      r->rangeTo = to;
    }
  }
  if (const int orientation = listSelection(dialog, ctl::kOrientation); orientation >= 0)
    r->orientation = static_cast<uint8_t>(orientation + 1);
  int row = 0;
  if (const DocType* type = currentType(dialog, block, &row)) {
    r->typeIndex = row;
    r->formatId = type->id;
    copyBounded(r->pattern, type->pattern, kDocTextMax + 1);
  }
  r->colourIndex = listSelection(dialog, ctl::kColour);
  if (r->colourIndex >= 0) r->colourId = block->colourIds[static_cast<size_t>(r->colourIndex)];
  r->compressionIndex = listSelection(dialog, ctl::kCompression);
  if (r->compressionIndex >= 0) r->compressionId = block->compressionIds[static_cast<size_t>(r->compressionIndex)];
  block->query.format = r->formatId;
  block->query.colour = r->colourId;
  block->query.compression = r->compressionId;
  // The manager's settings of the chosen type, cut to the request's room.
  VyxTagList settings{};
  int32_t count = 0;
  const Runtime* rt = runtime();
  r->typeSettings = 0;
  if (rt && rt->kindEntry(&block->query, VYXT_KIND_APPLY, 0, reinterpret_cast<char*>(&settings), &count) >= 0) {
    const int n = std::clamp(settings.count, 0, VYX_FILE_TYPE_SETTINGS);
    for (int i = 0; i < n; ++i) r->typeSettingList[i] = {settings.pairs[i].tag, settings.pairs[i].value};
    r->typeSettings = n;
  }
  return true;
}

UINT_PTR saveDocCommand(HWND dialog, SaveDocBlock* block, WPARAM wParam) {
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  switch (id) {
    case IDOK:
      // Checked and stored: the common dialog completes the OK itself.
      return acceptSaveDoc(dialog, block) ? FALSE : TRUE;
    case ctl::kOurOk:
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
      return TRUE;
    case IDCANCEL:
      block->request->result = VYX_ERR_CANCEL;
      return FALSE;
    case ctl::kHelp:
      showHelp(dialog, block->request->helpFile, block->request->helpContext, false);
      return TRUE;
    case ctl::kType:
      if (code == CBN_SELCHANGE) {
        fillColours(dialog, block, true);
        updateMultiPage(dialog, block);
      }
      return FALSE;  // the common dialog follows the type too
    case ctl::kColour:
      if (code == CBN_SELCHANGE) {
        const int row = listSelection(dialog, ctl::kColour);
        if (row >= 0) block->query.colour = block->colourIds[static_cast<size_t>(row)];
        fillCompressions(dialog, block, true);
      }
      return TRUE;
    case ctl::kEditSchema:
      editSchema(dialog, block);
      return TRUE;
    case ctl::kFrom:
    case ctl::kTo:
      if (code == EN_SETFOCUS) CheckRadioButton(dialog, ctl::kAllPages, ctl::kPageRange, ctl::kPageRange);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace
}  // namespace filedialogs

VYX_EXPORT UINT_PTR FileSaveDocHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  namespace fd = filedialogs;
  if (message == WM_INITDIALOG) {
    auto* ofn = reinterpret_cast<OPENFILENAMEA*>(lParam);
    return fd::startSaveDoc(dialog, reinterpret_cast<fd::SaveDocBlock*>(ofn->lCustData));
  }
  auto* block = static_cast<fd::SaveDocBlock*>(fd::hookRequest(dialog, message));
  if (!block || message != WM_COMMAND) return FALSE;
  return fd::saveDocCommand(dialog, block, wParam);
}

VYX_EXPORT int32_t VyxFileSaveDocDialog(HWND owner, VyxFileSaveDocRec* request) {
  namespace fd = filedialogs;
  if (!request) return 1;
  request->result = 0;
  fd::SaveDocBlock block;
  block.request = request;
  block.query.list = request->formatHandle;
  block.query.optionB = request->optionB;
  block.query.optionA = request->optionA;
  block.query.optionC = request->optionC & 3;
  block.query.format = request->formatId;
  block.query.colour = request->colourId;
  block.query.compression = request->compressionId;
  block.types = fd::documentTypes(block.query, VYXT_KIND_SAVE);
  const std::string filter = fd::typeFilter(block.types, false);
  for (size_t i = 0; i < block.types.size(); ++i)
    if (block.types[i].id == request->formatId) {
      block.typeIndex = static_cast<int32_t>(i);
      break;
    }
  char file[fd::kFileNameSize] = {};
  const bool named = request->fileName && request->fileNameSize > 0 && request->fileName[0];
  fd::copyBounded(file,
                  named ? std::string(request->fileName, strnlen(request->fileName, static_cast<size_t>(request->fileNameSize)))
                        : fd::localised("SCAN~DefaultFileRoot"),
                  sizeof file);
  char fileTitle[fd::kFileTitleSize] = {};
  // Without a schema takes precedence over the selected-pages form.
  const char* form = (request->flags & VYX_SAVEDOC_NO_SCHEMA)         ? "ScanSaveNoSchema"
                     : (request->flags & VYX_SAVEDOC_SELECTED_PAGES) ? "ScanSaveSelectedPages"
                                                                     : "ScanSave";
  OPENFILENAMEA ofn = fd::dialogRecord(owner, form, &FileSaveDocHookProc, &block, request->directory, request->title,
                                       OFN_SHOWHELP | OFN_HIDEREADONLY);
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = static_cast<DWORD>(block.typeIndex + 1);
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrFileTitle = fileTitle;
  ofn.nMaxFileTitle = sizeof fileTitle;
  request->result = VYX_ERR_CANCEL;
  const BOOL completed = GetOpenFileNameA(&ofn);
  CommDlgExtendedError();  // read and discarded: the request's result tells the outcome
  // An OK the common dialog could not complete (a name it refused, a buffer
  // too small) saved nothing.
  if (request->result == 0 && !completed) request->result = VYX_ERR_CANCEL;
  if (request->result != 0) return 1;
  if (request->fileNameSize > 0) fd::copyBounded(request->fileName, file, static_cast<size_t>(request->fileNameSize));
  return 0;
}
