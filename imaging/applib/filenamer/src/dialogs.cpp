// The schema dialogs: the user picks or types the naming schema of a
// context, keeps a list of schemas (in an INI section or behind the
// application's read and write callbacks) and sees sample names built from
// the schema before accepting it.
//
// Template 100 + NameSchemaKind: 100 the simple dialog (twelve samples), 101
// the pattern dialog (a scrolled list of samples, value references), 102 and
// 103 the wide simple dialogs (a schema edit over the combo box, six front
// samples). VyxNameSchema1DlgProc serves kind 1, VyxNameSchema0DlgProc the
// others. Both procedures handle every control their template has.
//
// While the dialog is open, each of the twelve key-table tags has a backup
// (tag + 30): Cancel restores them, OK keeps the changes but NamePrefix,
// which the samples use empty.
//
// Choices where the behaviour was left open:
// - Templates 102 and 103 have no back samples: a sample whose control the
//   template lacks is not built and counts as valid, so that those dialogs
//   reach 12 when all their front samples build.
// - Removing surplus list keys when no INI file is named removes them
//   through the write callback alone.
// - Kinds other than 1 offer the predefined simple schemas (1000 ...).
// - A kind whose template does not exist answers VYX_ERR_PARAM.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine.h"
#include "qorb/vyx.h"
#include "runtime.h"
#include "win32/format.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/profile.h"
#include "win32/ui/all.h"
#include "win32/ui/shell.h"

namespace filenamer {
namespace {

// Control numbers of the templates.
constexpr int kSchemaCombo = 110;
// Present in just some of the templates. Code that shows or reads the schema asks GetDlgItem for
// it and falls back on the combo box.
constexpr int kSchemaEdit = 111;
constexpr int kLongNames = 113;
constexpr int kDeleteSchema = 114;
constexpr int kHelp = 115;
constexpr int kDescription = 132;
constexpr int kDefaultList = 133;
constexpr int kAddSchema = 134;
// A hidden label that holds the address of the DialogState as decimal text. stateOf reads it back
// for each message, so nothing else may write to it.
constexpr int kStateLabel = 135;
constexpr int kAbout = 136;  // system menu command
constexpr int kValueLabel = 137;
constexpr int kValueList = 138;
constexpr int kInsertValue = 139;
constexpr int kSampleList = 140;
constexpr int kSampleScroll = 141;

constexpr int kPatternKind = 1;
// Keys are numbered with two digits, Schema00 to Schema99, which gives the limit of 100.
constexpr int kMaxSchemas = 100;
constexpr char kNotFound[] = "*not found*";

// The dialog record: on the stack of VyxNameSchemaDlg for the duration of
// the dialog, passed as the dialog's creation value.
struct DialogState;
// Carries the arguments of VyxNameSchemaDlg into the dialog and the state back out. initDialog
// fills in state, and the caller releases it after the dialog has ended, even when the setup
// failed halfway.
struct DialogRecord {
  VYXNAMECTX ctx;
  // Points into a string on the stack of VyxNameSchemaDlg, which lives until the modal call
  // returns.
  const char* root;
  const char* iniFile;
  const char* section;
  int32_t flags;
  DialogState* state;
};

// The dialog state: a zero-filled block of the dispatch runtime, freed when
// the dialog ends. The pointer fields (the record, the edit field's previous
// window procedure) are pointer-sized; the combo box is a 32-bit window id.
struct DialogState {
  DialogRecord* record;
  int32_t iniList;            // both INI file and section given
  int32_t descriptionStatus;  // 1 while "User defined schema." is shown
  HWND combo;
  // Kept by schemaEditProc, since a click on the value list or the insert button takes the focus
  // away before insertValue needs the position. Both stay 0 until the first key or mouse event in
  // the field.
  int32_t caretStart;         // the remembered selection in the schema text
  int32_t caretEnd;
  int32_t firstPage;          // the sample list shows pages first + 1 to last
  int32_t lastPage;
  int32_t visibleLines;
  WNDPROC previousEditProc;
};

// Takes the module from the address of this very function, so that templates and strings are found
// in the module holding this code, whichever program loaded it.
HMODULE ownModule() { return win32::moduleFromAddress(reinterpret_cast<const void*>(&ownModule)); }

bool singleSided(const DialogState* s) { return (s->record->flags & 1) != 0; }

// Answers an empty text when the string does not exist. The loops over the predefined schemas use
// that as the end of the list.
std::string stringResource(int number) {
  const Runtime* rt = runtime();
  char buffer[1024] = {};
  if (!rt || rt->loadString(ownModule(), number, buffer, sizeof buffer) < 0) return {};
  return buffer;
}

std::string itemText(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return {};
  const int length = GetWindowTextLengthA(item);
  // One byte more than the reported length, for the terminator that GetWindowTextA writes.
  std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
  GetWindowTextA(item, text.data(), static_cast<int>(text.size()));
  // Going through c_str() drops the terminator and what follows it. Returning the buffer itself
  // would keep a zero byte at the end, and comparisons with other texts would fail.
  return text.c_str();
}

std::string comboEntry(HWND combo, int index) {
  const LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  // CB_ERR is negative, so an index outside the list gives an empty text.
  if (length < 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  return text.c_str();
}

// The state of a dialog, from the address written into its hidden label.
DialogState* stateOf(HWND dialog) {
  const std::string text = itemText(dialog, kStateLabel);
  // The label is empty until initDialog has written the address. dialogProc leaves messages that
  // arrive earlier unhandled.
  if (text.empty()) return nullptr;
  return reinterpret_cast<DialogState*>(static_cast<uintptr_t>(std::strtoull(text.c_str(), nullptr, 10)));
}

int ask(HWND dialog, const std::string& text, const char* caption) {
  return MessageBoxA(dialog, text.c_str(), localised(caption).c_str(), MB_YESNO | MB_ICONQUESTION);
}

// A schema passes the single-sided filter when it ends in ';' and blanks.
bool frontOnly(const std::string& schema) {
  // The last ';' counts: "$$$$####;" passes, while "$$$$####;B####" has a back side and does not.
  // A schema without ';' serves both sides and does not pass either.
  const size_t semicolon = schema.rfind(';');
  return semicolon != std::string::npos && schema.find_first_not_of(' ', semicolon + 1) == std::string::npos;
}

std::string keyName(int number) { return win32::format(localised("Schema%02d").c_str(), number); }

// ---- the schema list ----

// One key of the list: through the read callback when the application
// installed one (only the pattern dialog asks it), else from the INI file.
std::string readKey(const DialogState* s, int number, bool useCallback) {
  const DialogRecord* r = s->record;
  const std::string key = keyName(number);
  intptr_t callback = 0, user = 0;
  if (useCallback && readNumber(r->ctx, NameReadCallback, callback) >= 0 && callback) {
    readNumber(r->ctx, NameProfileUser, user);
    std::vector<char> buffer(kSchemaSize, '\0');
    reinterpret_cast<VyxNameReadProc>(callback)(r->section, key.c_str(), kNotFound, buffer.data(), kSchemaSize, user);
    // The callback is application code, so the last byte is set to zero whatever it wrote.
    buffer[kSchemaSize - 1] = '\0';
    return buffer.data();
  }
  if (!s->iniList) return kNotFound;
  std::vector<char> buffer(kSchemaSize, '\0');
  GetPrivateProfileStringA(r->section, key.c_str(), kNotFound, buffer.data(), kSchemaSize, r->iniFile);
  return buffer.data();
}

// Fills the combo box from the stored list; false when it yields none.
bool loadStoredList(DialogState* s, bool useCallback) {
  SendMessageA(s->combo, CB_RESETCONTENT, 0, 0);
  int added = 0;
  for (int i = 0; i < kMaxSchemas; ++i) {
    const std::string schema = readKey(s, i, useCallback);
    if (schema.empty() || schema == kNotFound) break;
    if (singleSided(s) && !frontOnly(schema)) continue;
    SendMessageA(s->combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(schema.c_str()));
    ++added;
  }
  return added > 0;
}

// First string number of the built-in schemas. Their descriptions lie 100 higher, so schema 1003
// is described by 1103. The lists end at the first missing string, so a number below 1020 has to
// stay free or the simple list would run on into the pattern schemas.
int predefinedBase(bool pattern) { return pattern ? 1020 : 1000; }

void loadPredefinedList(DialogState* s, bool pattern) {
  SendMessageA(s->combo, CB_RESETCONTENT, 0, 0);
  for (int number = predefinedBase(pattern);; ++number) {
    const std::string schema = stringResource(number);
    if (schema.empty()) break;
    if (singleSided(s) && !frontOnly(schema)) continue;
    SendMessageA(s->combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(schema.c_str()));
  }
}

// Writes every entry under "Schema%02d" and removes the keys that follow
// until one is missing. False when a write failed.
bool saveList(DialogState* s, bool pattern) {
  const DialogRecord* r = s->record;
  intptr_t callback = 0, user = 0;
  if (readNumber(r->ctx, NameWriteCallback, callback) < 0) callback = 0;
  readNumber(r->ctx, NameProfileUser, user);
  auto write = reinterpret_cast<VyxNameWriteProc>(callback);
  if (!write && !s->iniList) return true;  // nowhere to keep the list
  const int count = static_cast<int>(SendMessageA(s->combo, CB_GETCOUNT, 0, 0));
  bool ok = true;
  for (int i = 0; i < count && i < kMaxSchemas; ++i) {
    const std::string key = keyName(i), schema = comboEntry(s->combo, i);
    if (write)
      ok &= write(r->section, key.c_str(), schema.c_str(), user) != 0;
    else
      ok &= WritePrivateProfileStringA(r->section, key.c_str(), schema.c_str(), r->iniFile) != 0;
  }
  // Clears what a longer earlier list left behind. With six entries now and ten stored, Schema06
  // to Schema09 are removed and the missing Schema10 ends the loop. Without this the old keys
  // would come back when the list is next loaded.
  for (int i = count; i < kMaxSchemas; ++i) {
    const std::string present = readKey(s, i, pattern);
    // Just the marker ends the loop. A key that is present with an empty value is removed as well.
    if (present == kNotFound) break;
    const std::string key = keyName(i);
    if (write) write(r->section, key.c_str(), nullptr, user);
    if (s->iniList) WritePrivateProfileStringA(r->section, key.c_str(), nullptr, r->iniFile);
  }
  return ok;
}

// ---- descriptions and samples ----

std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Shows the description of a schema; answers the schema lower-cased, which
// the samples that follow use.
std::string describe(HWND dialog, DialogState* s, bool pattern, const std::string& schema) {
  if (schema.empty()) {
    SetDlgItemTextA(dialog, kDescription, "");
    return schema;
  }
  const std::string lower = lowered(schema);
  const int base = predefinedBase(pattern);
  for (int number = base;; ++number) {
    const std::string predefined = stringResource(number);
    if (predefined.empty()) break;
    // Compared without regard to case, so a predefined schema that was typed in other letters
    // still gets its description.
    if (lowered(predefined) != lower) continue;
    std::string description = stringResource(number + 100);
    // A predefined schema without a description of its own shows the general text, string 200.
    if (description.empty()) description = stringResource(200);
    SetDlgItemTextA(dialog, kDescription, description.c_str());
    s->descriptionStatus = 0;
    return lower;
  }
  // The status saves setting the same label again at each keystroke while the user types a schema
  // of his own.
  if (!s->descriptionStatus) SetDlgItemTextA(dialog, kDescription, stringResource(200).c_str());
  s->descriptionStatus = 1;
  return lower;
}

// What one sample control shows: the page of the batch for which a name is built. Negative pages
// stand for back sides, which is how buildSamples recognises them.
struct Sample {
  int control;
  int batch;
  int page;
};
constexpr Sample kSamples[12] = {
    {117, 0, 1},    {118, 0, 2},    {119, 0, 187},    {120, 0, -1},    {121, 0, -2},    {122, 0, -187},
    {126, 17, 1},   {127, 17, 2},   {128, 17, 187},   {129, 17, -1},   {130, 17, -2},   {131, 17, -187},
};

// Builds the samples of a schema: the count of valid samples (12: every
// sample is valid), or the translation's error.
int32_t buildSamples(HWND dialog, DialogState* s, bool pattern, const std::string& schema) {
  VYXNAMECTX ctx = s->record->ctx;
  std::string suffix;
  // Puts back the suffix the context had when the dialog opened, so that the samples of one schema
  // do not depend on the one tried before it.
  if (readText(ctx, NameSuffix + NameBackupOffset, kTextSize, suffix) >= 0) writeText(ctx, NameSuffix, suffix);
  const int32_t translated = VyxNameTranslateSchema(ctx, schema.c_str());
  const std::string illegal = stringResource(201);
  if (pattern) {
    HWND list = GetDlgItem(dialog, kSampleList);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    if (translated < 0) {
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(stringResource(205).c_str()));
      return translated;
    }
    bool any = false;
    // firstPage is the number of pages above the window: 0 with a lastPage of 7 shows pages 1 to
    // 7.
    for (int page = s->firstPage + 1; page <= s->lastPage; ++page) {
      std::string line = illegal;
      if (VyxNameMakeNameEx(ctx, 0, s->record->root, page) == 0) {
        line = textOrEmpty(ctx, FileName);
        any = true;
      }
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    // The list has no fixed number of lines, so one valid name is enough for the answer 12, which
    // the simple dialog gives for its twelve samples.
    return any ? 12 : 0;
  }
  if (translated < 0) {
    for (const Sample& sample : kSamples) SetDlgItemTextA(dialog, sample.control, stringResource(205).c_str());
    return translated;
  }
  int32_t valid = 0;
  for (const Sample& sample : kSamples) {
    if (!GetDlgItem(dialog, sample.control)) {
      ++valid;
      continue;
    }
    const bool built = VyxNameMakeNameEx(ctx, sample.batch, s->record->root, sample.page) == 0;
    SetDlgItemTextA(dialog, sample.control, built ? textOrEmpty(ctx, FileName).c_str() : illegal.c_str());
    // A front-only schema has no names for back pages. In a single-sided application those samples
    // count as valid all the same, so such a schema can reach 12. Their controls still show the
    // illegal-name text.
    if (built || (sample.page < 0 && singleSided(s))) ++valid;
  }
  return valid;
}

// The schema as the user sees it: the schema edit when the template has
// one, else the combo box.
std::string schemaText(HWND dialog) {
  return GetDlgItem(dialog, kSchemaEdit) ? itemText(dialog, kSchemaEdit) : itemText(dialog, kSchemaCombo);
}

// Writes both fields so that they agree. Setting the edit field sends EN_CHANGE, which dialogProc
// ignores unless the field has the focus.
void setSchemaText(HWND dialog, const std::string& text) {
  SetDlgItemTextA(dialog, kSchemaCombo, text.c_str());
  if (GetDlgItem(dialog, kSchemaEdit)) SetDlgItemTextA(dialog, kSchemaEdit, text.c_str());
}

// The usual reaction to a changed schema: description first, then the samples, built from the
// lower-cased text that describe answers. onOk calls buildSamples itself and passes the schema as
// typed.
int32_t update(HWND dialog, DialogState* s, bool pattern, const std::string& schema) {
  return buildSamples(dialog, s, pattern, describe(dialog, s, pattern, schema));
}

// Selects a row and shows its schema, description and samples. An index of -1, or 0 in an empty
// list, ends up with an empty schema.
void selectEntry(HWND dialog, DialogState* s, bool pattern, int index) {
  SendMessageA(s->combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  const std::string entry = index >= 0 ? comboEntry(s->combo, index) : std::string();
  if (GetDlgItem(dialog, kSchemaEdit)) SetDlgItemTextA(dialog, kSchemaEdit, entry.c_str());
  update(dialog, s, pattern, entry);
}

// ---- the context's backup ----

int32_t backup(VYXNAMECTX ctx) {
  for (const SchemaKey& row : kSchemaKeys) {
    std::string text;
    int32_t r = readText(ctx, row.tag, kSchemaSize, text);
    if (r < 0) return r;
    if ((r = writeText(ctx, row.tag + NameBackupOffset, text)) < 0) return r;
  }
  return 0;
}

// Ends at the first tag that fails, and onCancel then returns that error in place of
// VYX_ERR_CANCEL.
int32_t restore(VYXNAMECTX ctx) {
  for (const SchemaKey& row : kSchemaKeys) {
    std::string text;
    int32_t r = readText(ctx, row.tag + NameBackupOffset, kSchemaSize, text);
    if (r < 0) return r;
    if ((r = writeText(ctx, row.tag, text)) < 0) return r;
  }
  return 0;
}

// ---- the subclassed edit field of the combo box ----

// The edit field keeps the procedure it had in its user word as well, so
// that it reaches it while the dialog is being torn down.
LRESULT CALLBACK schemaEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(edit, GWLP_USERDATA));
  if (message == WM_KEYUP || message == WM_MOUSEMOVE) {
    // The edit field is a child of the combo box, which is a child of the dialog, hence two
    // parents up.
    if (DialogState* s = stateOf(GetParent(GetParent(edit)))) {
      DWORD start = 0, end = 0;
      SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      s->caretStart = static_cast<int32_t>(start);
      s->caretEnd = static_cast<int32_t>(end);
    }
  }
  // The earlier procedure goes back in before the window is gone, and the message is still passed
  // on to it below.
  if (message == WM_DESTROY && previous) SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  return previous ? CallWindowProcA(previous, edit, message, wParam, lParam) : DefWindowProcA(edit, message, wParam, lParam);
}

// ---- the dialog procedures ----

BOOL initDialog(HWND dialog, DialogRecord* record, bool pattern) {
  const Runtime* rt = runtime();
  if (!rt) {
    EndDialog(dialog, VYX_ERR_LIBRARY);
    return TRUE;
  }
  rt->localiseDialog(static_cast<intptr_t>(reinterpret_cast<uintptr_t>(dialog)));
  auto* s = static_cast<DialogState*>(rt->alloc(sizeof(DialogState), 1));
  if (!s) {
    EndDialog(dialog, VYX_ERR_NOMEMORY);
    return TRUE;
  }
  // Stored at once, so that VyxNameSchemaDlg releases the block even when a later step ends the
  // dialog.
  record->state = s;
  s->record = record;
  SetDlgItemTextA(dialog, kStateLabel, std::to_string(reinterpret_cast<uintptr_t>(s)).c_str());
  s->iniList = record->iniFile && record->section;
  s->combo = GetDlgItem(dialog, kSchemaCombo);
  VYXNAMECTX ctx = record->ctx;
  // Has to come before the prefix is cleared. In the other order Cancel and OK would both put back
  // an empty prefix.
  if (const int32_t r = backup(ctx); r < 0) {
    EndDialog(dialog, r);
    return TRUE;
  }
  writeText(ctx, NamePrefix, "");
  if (HMENU menu = GetSystemMenu(dialog, FALSE)) {
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, kAbout, localised("About...").c_str());
  }
  std::string current;
  const bool haveSchema = readText(ctx, NameSchema, kSchemaSize, current) >= 0;
  if (!pattern) {
    // Falls back on the predefined schemas both without an INI section and when the stored list
    // yields nothing.
    if (!s->iniList || !loadStoredList(s, false)) loadPredefinedList(s, false);
    // Without an INI section the simple dialog hides the buttons that change the list, as well as
    // disabling them.
    for (int id : {kDefaultList, kAddSchema, kDeleteSchema}) ShowWindow(GetDlgItem(dialog, id), s->iniList ? SW_SHOW : SW_HIDE);
    for (int id : {kDefaultList, kAddSchema, kDeleteSchema}) EnableWindow(GetDlgItem(dialog, id), s->iniList);
    SendMessageA(s->combo, CB_LIMITTEXT, kTextSize, 0);
    if (GetDlgItem(dialog, kLongNames)) CheckDlgButton(dialog, kLongNames, longNames(ctx) ? BST_CHECKED : BST_UNCHECKED);
    // An empty schema that can be read is shown as empty here, whereas the pattern dialog selects
    // its first entry in that case.
    if (haveSchema) {
      setSchemaText(dialog, current);
      update(dialog, s, pattern, current);
    } else {
      selectEntry(dialog, s, pattern, 0);
    }
    return TRUE;
  }
  // The pattern dialog.
  if (HWND edit = GetDlgItem(s->combo, 1001)) {
    s->previousEditProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(edit, GWLP_WNDPROC));
    // Set before the procedure is exchanged, since schemaEditProc looks here for the previous
    // procedure from its first message on.
    SetWindowLongPtrA(edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s->previousEditProc));
    SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&schemaEditProc));
  }
  HWND samples = GetDlgItem(dialog, kSampleList);
  RECT client{};
  GetClientRect(samples, &client);
  const int itemHeight = static_cast<int>(SendMessageA(samples, LB_GETITEMHEIGHT, 0, 0));
  // Whole lines that fit: 112 pixels with lines of 16 give 7. The same 7 is assumed when the list
  // box reports no height, which also avoids a division by zero.
  s->visibleLines = itemHeight > 0 ? (client.bottom - client.top) / itemHeight : 7;
  s->firstPage = 0;
  s->lastPage = s->visibleLines;
  intptr_t listCallback = 0, listUser = 0;
  // The application fills the value list itself. It is given the control numbers of the list and
  // its label.
  if (readNumber(ctx, NameListCallback, listCallback) >= 0 && listCallback) {
    readNumber(ctx, NameListUser, listUser);
    reinterpret_cast<VyxNameListProc>(listCallback)(dialog, kValueList, kValueLabel, listUser);
  }
  intptr_t readCallback = 0;
  // A read callback alone is enough for a stored list, so this dialog can keep one without an INI
  // file.
  const bool canRead = (readNumber(ctx, NameReadCallback, readCallback) >= 0 && readCallback) || s->iniList;
  if (!canRead || !loadStoredList(s, true)) loadPredefinedList(s, true);
  for (int id : {kDefaultList, kAddSchema, kDeleteSchema}) EnableWindow(GetDlgItem(dialog, id), TRUE);
  // The hidden box stays checked, so onOk, which reads it, stores long names for a pattern schema.
  CheckDlgButton(dialog, kLongNames, BST_CHECKED);
  ShowWindow(GetDlgItem(dialog, kLongNames), SW_HIDE);
  if (haveSchema && !current.empty()) {
    setSchemaText(dialog, current);
    update(dialog, s, pattern, current);
  } else {
    selectEntry(dialog, s, pattern, 0);
  }
  if (HWND edit = GetDlgItem(dialog, kSchemaEdit)) {
    SetFocus(edit);
    // FALSE tells the dialog manager that the focus has been set. With TRUE it would move the
    // focus to its own choice.
    return FALSE;
  }
  return TRUE;
}

// Stores the schema, builds the samples once more to judge it, and asks before accepting a
// doubtful one. Any answer but Yes returns with the dialog open; the tags written so far are still
// covered by the backup if the user then cancels.
void onOk(HWND dialog, DialogState* s, bool pattern) {
  VYXNAMECTX ctx = s->record->ctx;
  // Written before the samples are built, because the naming rule in force decides which names are
  // valid.
  if (GetDlgItem(dialog, kLongNames)) writeNumber(ctx, NameLongNames, IsDlgButtonChecked(dialog, kLongNames) == BST_CHECKED);
  const std::string schema = schemaText(dialog);
  writeText(ctx, NameSchema, schema);
  const int32_t result = buildSamples(dialog, s, pattern, schema);
  if (result == 0) {
    if (ask(dialog, stringResource(203), "Filenamer") != IDYES) return;
  } else if (result != 12 && !(pattern && result == 6)) {
    if (ask(dialog, stringResource(204), "Filenamer") != IDYES) return;
  }
  saveList(s, pattern);
  std::string prefix;
  // The samples ran with an empty prefix. The real one has to return from the backup here, since
  // OK does not call restore.
  if (readText(ctx, NamePrefix + NameBackupOffset, kTextSize, prefix) >= 0) writeText(ctx, NamePrefix, prefix);
  EndDialog(dialog, 0);
}

void onCancel(HWND dialog, DialogState* s) {
  const int32_t r = restore(s->record->ctx);
  EndDialog(dialog, r < 0 ? r : VYX_ERR_CANCEL);
}

// Deletes the selected entry if it is the schema shown, else the entry equal to the typed text. In
// the simple dialog an empty text deletes the first entry. The change stays in the combo box until
// OK saves the list.
void onDelete(HWND dialog, DialogState* s, bool pattern) {
  const int selected = static_cast<int>(SendMessageA(s->combo, CB_GETCURSEL, 0, 0));
  const std::string typed = schemaText(dialog);
  if (selected >= 0 && comboEntry(s->combo, selected) == typed) {
    SendMessageA(s->combo, CB_DELETESTRING, static_cast<WPARAM>(selected), 0);
  } else {
    // Starting at -1 searches the whole list from its first entry. An empty text is not searched
    // for.
    const int found = typed.empty() ? CB_ERR
                                    : static_cast<int>(SendMessageA(s->combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                                    reinterpret_cast<LPARAM>(typed.c_str())));
    if (found >= 0) {
      SendMessageA(s->combo, CB_DELETESTRING, static_cast<WPARAM>(found), 0);
      setSchemaText(dialog, "");
    } else if (!pattern && typed.empty()) {
      SendMessageA(s->combo, CB_DELETESTRING, 0, 0);
    }
  }
  selectEntry(dialog, s, pattern, 0);
}

// Saves the predefined list at once, unlike adding and deleting, which wait for OK. Cancel does
// not undo it, since the backup holds the context's tags and not the stored list.
void onDefaultList(HWND dialog, DialogState* s, bool pattern) {
  if (ask(dialog, stringResource(202), "Filenamer") != IDYES) return;
  loadPredefinedList(s, pattern);
  if (!saveList(s, pattern)) MessageBeep(MB_OK);
  selectEntry(dialog, s, pattern, 0);
}

void onAdd(HWND dialog, DialogState* s, bool pattern) {
  std::string typed = schemaText(dialog);
  const int selected = static_cast<int>(SendMessageA(s->combo, CB_GETCURSEL, 0, 0));
  // Nothing to add: the text is empty or is the entry already selected.
  if (typed.empty() || (selected >= 0 && comboEntry(s->combo, selected) == typed)) return;
  // Answering Yes turns "$$$$####" into "$$$$####;". Any other answer adds the schema as it was
  // typed.
  if (singleSided(s) && !frontOnly(typed)) {
    const std::string question = localised(
        "This application only supports simplex batches.\n\nWould you like me to convert this schema to a valid "
        "schema before adding it to the list?");
    if (MessageBoxA(dialog, question.c_str(), localised("Warning").c_str(), MB_YESNO | MB_ICONWARNING) == IDYES)
      typed += ';';
  }
  const int index = static_cast<int>(SendMessageA(s->combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(typed.c_str())));
  // The answer of CB_ADDSTRING is the row where the entry landed, which need not be the last one
  // in a sorted list. A negative answer means it was not added.
  if (index >= 0) selectEntry(dialog, s, pattern, index);
}

// Replaces the remembered selection of the schema text by "@(value)".
void insertValue(HWND dialog, DialogState* s, bool pattern, const std::string& value) {
  std::string text = schemaText(dialog);
  // The remembered positions may be older than the text, so they are held within it and end is
  // kept from falling before start. With "ab##", a caret at 2 and the value "page" the result is
  // "ab@(page)##".
  const size_t start = std::min(static_cast<size_t>(std::max(s->caretStart, 0)), text.size());
  const size_t end = std::max(start, std::min(static_cast<size_t>(std::max(s->caretEnd, 0)), text.size()));
  text.replace(start, end - start, "@(" + value + ")");
  setSchemaText(dialog, text);
  update(dialog, s, pattern, text);
}

// Moves the page window so that lastPage - firstPage stays equal to visibleLines. The top is held
// at page 1 and there is no limit downwards. Codes not listed, such as dragging the thumb, leave
// the window where it is.
void onScroll(HWND dialog, DialogState* s, int code) {
  const int first = s->firstPage;
  switch (code) {
    case SB_LINEUP:
      if (s->firstPage > 0) {
        --s->firstPage;
        --s->lastPage;
      }
      break;
    case SB_LINEDOWN:
      ++s->firstPage;
      ++s->lastPage;
      break;
    case SB_PAGEUP:
      // With 7 lines, a firstPage of 10 goes to 3, while 5 goes to 0 so that it cannot turn
      // negative.
      if (s->firstPage > s->visibleLines) {
        s->firstPage -= s->visibleLines;
        s->lastPage -= s->visibleLines;
      } else {
        s->firstPage = 0;
        s->lastPage = s->visibleLines;
      }
      break;
    case SB_PAGEDOWN:
      s->firstPage += s->visibleLines;
      s->lastPage += s->visibleLines;
      break;
    case SB_TOP:
      s->firstPage = 0;
      s->lastPage = s->visibleLines;
      break;
    default:
      break;
  }
  // At the top a further step up changes nothing, and the names are not built again.
  if (s->firstPage != first) buildSamples(dialog, s, true, describe(dialog, s, true, schemaText(dialog)));
}

void showAbout(HWND dialog) {
  const Runtime* rt = runtime();
  std::string text;
  char buffer[256];
  if (rt->versionText(ownModule(), 128, buffer, sizeof buffer) >= 0) text += buffer;
  for (const char* name : {"VYXTIFF", "VYXDFLT"}) {
    // Finds a module only if the process has already loaded it; the others are left out of the
    // text.
    HMODULE module = GetModuleHandleA(name);
    if (module && rt->versionText(module, 128, buffer, sizeof buffer) >= 0) text += std::string("\n") + buffer;
  }
  text += "\n\n" + stringResource(130);
  MessageBoxA(dialog, text.c_str(), localised("About").c_str(), MB_OK);
}

// Serves both kinds of dialog, with pattern telling them apart. WM_INITDIALOG is handled before
// the state is looked up because initDialog is what creates it.
INT_PTR dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, bool pattern) {
  if (message == WM_INITDIALOG) return initDialog(dialog, reinterpret_cast<DialogRecord*>(lParam), pattern);
  DialogState* s = stateOf(dialog);
  if (!s) return FALSE;
  VYXNAMECTX ctx = s->record->ctx;
  switch (message) {
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == kAbout || wParam == static_cast<WPARAM>(kAbout)) {
        showAbout(dialog);
        return TRUE;
      }
      return FALSE;
    case WM_VSCROLL:
      // lParam is the window of the scroll bar, so scrolling from another control does not move
      // the sample window.
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, kSampleScroll)) onScroll(dialog, s, LOWORD(wParam));
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case IDOK: onOk(dialog, s, pattern); return TRUE;
        case IDCANCEL: onCancel(dialog, s); return TRUE;
        case kSchemaCombo:
          if (code == CBN_SELCHANGE) {
            const int selected = static_cast<int>(SendMessageA(s->combo, CB_GETCURSEL, 0, 0));
            // At CBN_SELCHANGE the combo box's own edit field still holds the old text, so the new
            // schema is read from the selected row.
            const std::string entry = selected >= 0 ? comboEntry(s->combo, selected) : std::string();
            if (HWND edit = GetDlgItem(dialog, kSchemaEdit)) {
              SetWindowTextA(edit, entry.c_str());
              SetFocus(edit);
            }
            update(dialog, s, pattern, entry);
          } else if (code == CBN_EDITCHANGE) {
            update(dialog, s, pattern, itemText(dialog, kSchemaCombo));
          }
          return TRUE;
        case kSchemaEdit:
          // Asking for the focus separates typing from texts the dialog sets itself, which already
          // bring their own update.
          if (code == EN_CHANGE && GetFocus() == GetDlgItem(dialog, kSchemaEdit))
            update(dialog, s, pattern, itemText(dialog, kSchemaEdit));
          return TRUE;
        case kLongNames:
          if (code == BN_CLICKED) {
            // Stored first, since the samples built next are judged by this tag.
            writeNumber(ctx, NameLongNames, IsDlgButtonChecked(dialog, kLongNames) == BST_CHECKED);
            buildSamples(dialog, s, pattern, describe(dialog, s, pattern, schemaText(dialog)));
          }
          return TRUE;
        case kDeleteSchema: onDelete(dialog, s, pattern); return TRUE;
        case kDefaultList: onDefaultList(dialog, s, pattern); return TRUE;
        case kAddSchema: onAdd(dialog, s, pattern); return TRUE;
        case kValueList:
          // A double click inserts the selected value at the remembered caret.
          if (code == LBN_DBLCLK) {
            HWND list = GetDlgItem(dialog, kValueList);
            const int selected = static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
            if (selected >= 0) {
              const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(selected), 0);
              std::string value(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, '\0');
              SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(value.data()));
              insertValue(dialog, s, pattern, value.c_str());
            }
          }
          return TRUE;
        case kInsertValue: {
          intptr_t callback = 0, user = 0;
          if (readNumber(ctx, NameInsertCallback, callback) < 0 || !callback) return TRUE;
          readNumber(ctx, NameInsertUser, user);
          std::vector<char> buffer(kSchemaSize, '\0');
          // The callback cancels the insertion with a non-zero answer or an empty text, and the
          // schema then stays unchanged.
          if (reinterpret_cast<VyxNameInsertProc>(callback)(dialog, buffer.data(), kSchemaSize, user) == 0) {
            buffer[kSchemaSize - 1] = '\0';
            if (buffer[0]) insertValue(dialog, s, pattern, buffer.data());
          }
          return TRUE;
        }
        case kHelp:
          WinHelpA(dialog, localised("filenamer.hlp").c_str(), HELP_CONTENTS, 0);
          return TRUE;
        default:
          return FALSE;
      }
    }
    default:
      return FALSE;
  }
}

}  // namespace
}  // namespace filenamer

using namespace filenamer;

VYX_EXPORT INT_PTR VyxNameSchema0DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return dialogProc(dialog, message, wParam, lParam, false);
}

VYX_EXPORT INT_PTR VyxNameSchema1DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return dialogProc(dialog, message, wParam, lParam, true);
}

// Runs the dialog modally on a record kept on this stack and returns the value passed to
// EndDialog: 0, VYX_ERR_CANCEL or an error from the setup. The context keeps its backup tags
// afterwards.
VYX_EXPORT int32_t VyxNameSchemaDlg(VYXNAMECTX ctx, HWND parent, const char* root, const char* iniFile,
                                    const char* section, int32_t flags) {
  const Runtime* rt = runtime();
  if (!rt) return VYX_ERR_LIBRARY;
  std::string rootText;
  if (root) {
    // A given root is cut to kNameMax characters. A null root takes the context's own
    // NameFileRoot, and failing to read that ends the call before a dialog opens.
    rootText = std::string(root).substr(0, kNameMax);
  } else {
    const int32_t r = readText(ctx, NameFileRoot, kTextSize, rootText);
    if (r < 0) return r;
  }
  intptr_t kind = 0;
  // A context that was never given a kind gets the simple dialog.
  if (readNumber(ctx, NameSchemaKind, kind) < 0) kind = 0;
  // Keeps the template number between 100 and 355.
  if (kind < 0 || kind > 0xFF) return VYX_ERR_PARAM;
  DialogRecord record{ctx, rootText.c_str(), iniFile, section, flags, nullptr};
  auto proc = kind == kPatternKind ? &VyxNameSchema1DlgProc : &VyxNameSchema0DlgProc;
  const intptr_t result =
      rt->dialogBox(ownModule(), MAKEINTRESOURCEA(100 + kind), static_cast<intptr_t>(reinterpret_cast<uintptr_t>(parent)),
                    reinterpret_cast<intptr_t>(proc), reinterpret_cast<intptr_t>(&record));
  // Not released until the modal call has returned, because messages during the closing of the
  // dialog still reach the state through the label.
  if (record.state) rt->release(record.state);
  // -1 without a state means that the setup never got as far as its allocation, so no dialog of
  // this kind was opened.
  if (result == -1 && !record.state) return VYX_ERR_PARAM;
  return static_cast<int32_t>(result);
}
