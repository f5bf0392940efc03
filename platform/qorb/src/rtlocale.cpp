// `rtlocale`: localisation files, the selected localisation, lookups of
// localised texts by their English text, localised string resources and the
// user-interface language.
#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "qorb/rtlocale.h"
#include "qorb/testsupport.h"
#include "win32/ui/dialog.h"
#include "win32/module.h"
#include "win32/resource.h"
#include "win32/system.h"

namespace {

// Reads localisation files that map English texts to translations and answers lookups against the
// one selected file. Opening a file parses it whole and keeps it under its lower-case base name;
// selecting finds it there by the same name, and every lookup then goes through that selection. An
// English text without a translation stands for itself in the lengths and copies. String resources
// and dialogs are localised by the same lookup, with the loaded string or window text as the key.
// The open files, the answered handles and the selection are shared under one lock, while a
// starting dialog is tracked per thread.
struct Localisation {
  uint16_t language = 0;
  std::unordered_map<std::string, std::string> texts;  // English -> translation
};

// Guards the three globals below. It is not recursive, so code that holds it must not call an
// exported function that locks it again.
std::mutex g_lock;
// The pointers keep each Localisation at a fixed address when the map rehashes, which g_selected
// relies on.
std::unordered_map<std::string, std::unique_ptr<Localisation>> g_open;  // by lower-case base name
// Holds addresses of the translation strings inside g_open, for all open files and not just the
// selected one.
std::unordered_set<intptr_t> g_handles;                                  // every translation answered
const Localisation* g_selected = nullptr;

// "C:\x\Drvcore.yqn" or "drvcore.loc" -> "drvcore".
std::string baseName(std::string name) {
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind('.');
  // A leading dot is no extension: ".loc" stays as it is, and "a.b.loc" becomes "a.b".
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

// The file of that name in folder, found without regard to case.
std::string findIn(const std::string& folder, const std::string& file) {
  if (folder.empty()) return {};
  DIR* dir = opendir(folder.c_str());
  if (!dir) return {};
  std::string found;
  while (dirent* entry = readdir(dir))
    if (strcasecmp(entry->d_name, file.c_str()) == 0) {
      // Takes the name as the folder spells it, since the file is opened later by this exact path.
      found = folder + "/" + entry->d_name;
      break;
    }
  closedir(dir);
  return found;
}

// A double-quoted text with its escapes, from position i; false when malformed.
bool quoted(const std::string& line, size_t& i, std::string& out) {
  // On success i ends just past the closing quote, so the caller can go on parsing there. Text is
  // appended to out as it is read, so out may hold a partial text after a failure.
  if (i >= line.size() || line[i] != '"') return false;
  for (++i; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      ++i;
      return true;
    }
    if (c == '\\') {
      if (++i >= line.size()) return false;
      switch (line[i]) {
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case '"': c = '"'; break;
        case '\\': c = '\\'; break;
        // An unknown escape makes the whole line malformed instead of being kept literally.
        default: return false;
      }
    }
    out += c;
  }
  return false;
}

void skipBlanks(const std::string& line, size_t& i) {
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
}

// Accepts a blank line, a comment starting with ; or #, a pair "English" = "translation", or
// language = number. Anything else returns false, which makes VyxlOpenFile reject the whole file.
bool parseLine(std::string line, Localisation& loc) {
  // getline leaves the carriage return of a CRLF line ending in place.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  size_t i = 0;
  skipBlanks(line, i);
  if (i == line.size() || line[i] == ';' || line[i] == '#') return true;
  if (line[i] == '"') {
    std::string key, value;
    if (!quoted(line, i, key)) return false;
    skipBlanks(line, i);
    if (i >= line.size() || line[i++] != '=') return false;
    skipBlanks(line, i);
    if (!quoted(line, i, value)) return false;
    skipBlanks(line, i);
    if (i != line.size()) return false;
    // A repeated key replaces the earlier translation, so the last line wins.
    loc.texts[key] = value;
    return true;
  }
  // The comparison stops at the string's terminator, so a match proves that eight characters are
  // there to skip.
  if (strncasecmp(line.c_str() + i, "language", 8) != 0) return false;
  i += 8;
  skipBlanks(line, i);
  if (i >= line.size() || line[i++] != '=') return false;
  skipBlanks(line, i);
  const size_t digits = i;
  unsigned long value = 0;
  // Stops as soon as the value passes 0xFFFF, so a long run of digits cannot overflow: 99999999
  // stops at 99999 and is refused below.
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) && value <= 0xFFFF)
    value = value * 10 + static_cast<unsigned long>(line[i++] - '0');
  skipBlanks(line, i);
  if (i == digits || i != line.size() || value > 0xFFFF) return false;
  loc.language = static_cast<uint16_t>(value);
  return true;
}

// The translation of text in the selected localisation, or null.
const std::string* translation(const char* text) {
  // The caller must hold g_lock, and the pointer returned is into the selected localisation's own
  // map.
  if (!g_selected || !text) return nullptr;
  auto it = g_selected->texts.find(text);
  return it == g_selected->texts.end() ? nullptr : &it->second;
}

// Needs size of at least 1, as size - 1 is the room left for text. With size 4, "abcdef" becomes
// "abc" and a terminator. The move allows text to overlap the buffer, as when a text is localised
// in place.
void copyBounded(char* buffer, int32_t size, const char* text, size_t length) {
  const size_t n = std::min(length, static_cast<size_t>(size - 1));
  std::memmove(buffer, text, n);
  buffer[n] = '\0';
}

}  // namespace

VYX_EXPORT int32_t VyxlOpenFile(const char* name) {
  if (!name || !*name) return VYX_ERR_PARAM;
  const std::string key = baseName(name);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // A name already open succeeds without touching the disk, whatever folder was given this time.
    if (g_open.count(key)) return 0;
  }
  std::string path;
  const std::string given(name);
  // A name with a folder is used as given, case included; a bare name is searched for without
  // regard to case, first in VYX_LOCALE_DIR and then beside the module.
  if (given.find_first_of("/\\") != std::string::npos) {
    path = given;
    std::replace(path.begin(), path.end(), '\\', '/');
  } else {
    if (const char* dir = std::getenv("VYX_LOCALE_DIR")) path = findIn(dir, given);
    if (path.empty()) path = findIn(win32::moduleDirectory(), given);
  }
  std::ifstream in(path);
  if (path.empty() || !in) return VYX_ERR_NOTFOUND;
  auto loc = std::make_unique<Localisation>();
  std::string line;
  while (std::getline(in, line))
    if (!parseLine(line, *loc)) return VYX_ERR_BADFORMAT;
  std::lock_guard<std::mutex> guard(g_lock);
  // Handles are published only after the whole file has parsed. Moving the pointer into g_open
  // leaves the strings where they are, so these addresses stay right.
  for (auto& [english, translated] : loc->texts) g_handles.insert(reinterpret_cast<intptr_t>(&translated));
  g_open.emplace(key, std::move(loc));
  return 0;
}

VYX_EXPORT void VyxlTestCloseFiles() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_selected = nullptr;
  g_handles.clear();
  g_open.clear();
}

VYX_EXPORT int32_t VyxlSelect(const char* module) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Cleared first, so a null or unknown module leaves nothing selected instead of the previous
  // choice.
  g_selected = nullptr;
  if (!module) return 0;
  auto it = g_open.find(baseName(module));
  if (it == g_open.end()) return VYX_ERR_NOTFOUND;
  g_selected = it->second.get();
  return 0;
}

VYX_EXPORT intptr_t VyxlLookup(const char* text, int32_t* size) {
  std::lock_guard<std::mutex> guard(g_lock);
  const std::string* found = translation(text);
  // The size counts the terminator: an untranslated "Open" gives 5 and a zero handle, and a null
  // text gives 1.
  if (size) *size = static_cast<int32_t>((found ? found->size() : (text ? std::strlen(text) : 0)) + 1);
  return reinterpret_cast<intptr_t>(found);
}

VYX_EXPORT int32_t VyxlCopy(char* buffer, intptr_t handle, int32_t size) {
  if (!buffer || size <= 0) return VYX_ERR_PARAM;
  std::lock_guard<std::mutex> guard(g_lock);
  // The handle is looked up before it is treated as a pointer, so an unknown number is never
  // dereferenced. Handles from a file that is no longer selected still work.
  if (!g_handles.count(handle)) {
    buffer[0] = '\0';
    return VYX_ERR_PARAM;
  }
  const auto* text = reinterpret_cast<const std::string*>(handle);
  copyBounded(buffer, size, text->c_str(), text->size());
  return 0;
}

// Unlike the size from VyxlLookup, this leaves the terminator out: "Open" without a translation
// gives 4.
VYX_EXPORT int32_t VyxlLength(const char* text) {
  std::lock_guard<std::mutex> guard(g_lock);
  const std::string* found = translation(text);
  return static_cast<int32_t>(found ? found->size() : (text ? std::strlen(text) : 0));
}

VYX_EXPORT char* VyxlLocalise(char* buffer, const char* text, int32_t size) {
  if (!buffer || size <= 0) return buffer;
  if (!text) {
    buffer[0] = '\0';
    return buffer;
  }
  std::lock_guard<std::mutex> guard(g_lock);
  const std::string* found = translation(text);
  if (found) copyBounded(buffer, size, found->c_str(), found->size());
  else copyBounded(buffer, size, text, std::strlen(text));
  return buffer;
}

VYX_EXPORT int32_t VyxlLoadString(HMODULE module, int32_t number, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return VYX_ERR_PARAM;
  // Emptied before the checks, so the failures below leave an empty string.
  buffer[0] = '\0';
  if (!module || number <= 0 || number > 0xFFFF) return VYX_ERR_NOTFOUND;
  char text[4096];
  if (LoadStringA(module, static_cast<UINT>(number), text, sizeof text) <= 0) return VYX_ERR_NOTFOUND;
  VyxlLocalise(buffer, text, size);
  // Counts what was stored after any cut to size, not the full length of the translation.
  return static_cast<int32_t>(std::strlen(buffer));
}

VYX_EXPORT int32_t VyxlVersionText(HMODULE module, int32_t number, char* buffer, int32_t size) {
  // The sign is dropped, so -12 loads string 12.
  return VyxlLoadString(module, number < 0 ? -number : number, buffer, size);
}

VYX_EXPORT uint16_t VyxlLanguage() {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // Language 0 means the file named none, and the user's interface language answers instead.
    if (g_selected && g_selected->language) return g_selected->language;
  }
  return GetUserDefaultUILanguage();
}

namespace {

// The localised form of text, or false when it has none.
bool translated(const std::string& text, std::string& out) {
  std::lock_guard<std::mutex> guard(g_lock);
  const std::string* found = translation(text.c_str());
  if (!found) return false;
  // Copied while the lock is held, so the caller can use the text after it is released.
  out = *found;
  return true;
}

void localiseText(HWND window) {
  int length = GetWindowTextLengthA(window);
  if (length <= 0) return;
  std::string text(static_cast<size_t>(length) + 1, '\0');
  GetWindowTextA(window, text.data(), length + 1);
  // The reported length can be more than what was copied, so the text is cut at its terminator.
  text.resize(std::strlen(text.c_str()));
  std::string localised;
  // The lock is not held while the window hears its new text.
  if (translated(text, localised)) SetWindowTextA(window, localised.c_str());
}

// A localised modal dialog's procedure and parameter, until WM_INITDIALOG.
struct LocalisedDialog {
  DLGPROC procedure;
  LPARAM parameter;
};
// Points into the stack frame of the VyxlDialogBox call that is starting a dialog on this thread,
// and is null otherwise.
thread_local LocalisedDialog* t_starting = nullptr;

// Stands in for the caller's procedure until WM_INITDIALOG: then hands the
// dialog to it, localises the texts, and passes WM_INITDIALOG on with the
// caller's parameter. Earlier messages (WM_SETFONT) go to it as they come.
INT_PTR localisingProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
  LocalisedDialog* start = t_starting;
  if (!start) return FALSE;
  if (message != WM_INITDIALOG) return start->procedure ? start->procedure(dialog, message, wp, lp) : FALSE;
  t_starting = nullptr;
  SetWindowLongPtrA(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(start->procedure));
  // Done before the caller's procedure gets WM_INITDIALOG, so it finds the texts localised and
  // whatever it sets itself stays.
  VyxlLocaliseDialog(static_cast<intptr_t>(reinterpret_cast<uintptr_t>(dialog)));
  return start->procedure ? start->procedure(dialog, message, wp, start->parameter) : TRUE;
}

}  // namespace

VYX_EXPORT int32_t VyxlLocaliseDialog(intptr_t window) {
  HWND dialog = reinterpret_cast<HWND>(static_cast<uintptr_t>(window));
  if (!IsWindow(dialog)) return VYX_ERR_PARAM;
  localiseText(dialog);
  // The enumeration also reaches children of children; returning TRUE keeps it going.
  EnumChildWindows(
      dialog, [](HWND child, LPARAM) -> BOOL {
        localiseText(child);
        return TRUE;
      },
      0);
  return 0;
}

VYX_EXPORT intptr_t VyxlDialogBox(HMODULE module, const char* name, intptr_t parent, intptr_t procedure,
                                  intptr_t parameter) {
  LocalisedDialog start{reinterpret_cast<DLGPROC>(procedure), static_cast<LPARAM>(parameter)};
  // Kept because this call can come from a procedure handling an early message of another dialog
  // that has not reached WM_INITDIALOG. It is put back on return and on an exception, so
  // t_starting never outlasts start.
  LocalisedDialog* outer = t_starting;
  t_starting = &start;
  INT_PTR result;
  try {
    result = DialogBoxParamA(module, name, reinterpret_cast<HWND>(static_cast<uintptr_t>(parent)), localisingProc,
                             static_cast<LPARAM>(parameter));
  } catch (...) {
    t_starting = outer;
    throw;
  }
  t_starting = outer;
  return result;
}

// Every operation of the table as rtlocale.h declares it, published under
// its ordinal.
#define VYXL_OP(ord, name, ret, params, args) \
  static_assert(std::is_same_v<decltype(&Vyxl##name), ret(*) params>, "rtlocale.def and rtlocale.h differ on Vyxl" #name);
#include "qorb/rtlocale.def"
#undef VYXL_OP

// Generated from the same list as the checks above, so an operation added to rtlocale.def gets its
// entry here too. The null entry ends the table.
extern "C" VYX_ORDINAL_TABLE_ATTRIBUTES const VyxOrdinalEntry VyxOrdinalTable[] = {
#define VYXL_OP(ord, name, ret, params, args) {ord, "Vyxl" #name},
#include "qorb/rtlocale.def"
#undef VYXL_OP
    {0, nullptr}};
