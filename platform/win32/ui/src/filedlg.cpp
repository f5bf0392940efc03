// The open and save file dialogs (win32/ui/commdlg.h): a real dialog of the
// old form, from the built-in template or the caller's, with its hook; or,
// when nobody is there to fill it in, answered from the queued answers.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "commdlg_internal.h"
#include "internal.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/format.h"
#include "win32/msgbox.h"
#include "win32/path.h"
#include "win32/ui/template.h"

namespace win32::ui {

bool actionsPending();

namespace {

struct FilterRow {
  std::string name, pattern;
};

// Reads the caller's list of name and pattern pairs, each string zero-terminated, with an empty
// name ending the list. "Text\0*.txt\0\0" gives one row, "Text" with "*.txt". A null filter gives
// no rows.
std::vector<FilterRow> parseFilter(LPCSTR filter) {
  std::vector<FilterRow> rows;
  if (!filter) return rows;
  const char* p = filter;
  while (*p) {
    FilterRow r;
    r.name = p;
    p += r.name.size() + 1;
    r.pattern = p;
    p += r.pattern.size() + 1;
    rows.push_back(r);
    // With an empty pattern, p may already stand past the list's final zero: "All\0\0" leaves it
    // one character beyond the end. Stopping here keeps the loop test from reading there.
    if (r.pattern.empty()) break;
  }
  return rows;
}

std::string currentFolder() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(hostPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(hostPath(path).c_str(), &st) == 0;
}

// Makes a name absolute, so the result depends on the working directory that changeFolder sets.
// GetFullPathNameA returns 0 on failure and the size it needs when the buffer is too small; both
// cases fall back to hostPath.
std::string fullPath(const std::string& name) {
  char buf[PATH_MAX + 1];
  DWORD n = GetFullPathNameA(name.c_str(), sizeof buf, buf, nullptr);
  if (n == 0 || n >= sizeof buf) return hostPath(name);
  return std::string(buf, n);
}

// Both separators count, so mixed paths split at whichever comes last.
size_t lastSeparator(const std::string& s) { return s.find_last_of("\\/"); }

// A path that ends in a separator gives an empty name, which accept uses to reject input that
// names no file.
std::string baseName(const std::string& s) {
  size_t k = lastSeparator(s);
  return k == std::string::npos ? s : s.substr(k + 1);
}

// Tests a name against a list of patterns split at semicolons, with blanks around each one
// dropped, so "*.txt; *.doc" works as two patterns. An empty list matches nothing.
bool matchesAny(const std::string& patterns, const std::string& name) {
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(';', start);
    if (end == std::string::npos) end = patterns.size();
    std::string one = patterns.substr(start, end - start);
    while (!one.empty() && one.front() == ' ') one.erase(0, 1);
    while (!one.empty() && one.back() == ' ') one.pop_back();
    if (!one.empty() && matchesPattern(one, name)) return true;
    // For the last pattern end equals the size, so start becomes size + 1 and the loop ends.
    start = end + 1;
  }
  return false;
}

// Names typed into the file-name edit: blanks separate them in a
// multiple-selection dialog, double quotes keep a name with blanks whole.
std::vector<std::string> splitNames(const std::string& text, bool multi) {
  std::vector<std::string> names;
  if (!multi) {
    std::string t = text;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    size_t b = t.find_first_not_of(' ');
    if (b != std::string::npos) t = t.substr(b);
    // Only a pair of quotes around the whole text is removed; blanks inside the name are kept,
    // since a single-selection dialog takes the text as one name.
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
    if (!t.empty()) names.push_back(t);
    return names;
  }
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    std::string name;
    if (text[i] == '"') {
      size_t end = text.find('"', i + 1);
      // A quote that is never closed runs to the end of the text.
      if (end == std::string::npos) end = text.size();
      name = text.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      size_t end = text.find(' ', i);
      if (end == std::string::npos) end = text.size();
      name = text.substr(i, end - i);
      i = end;
    }
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// The reverse of splitNames for several names: a name with a blank is quoted, so "a b.txt" and "c"
// become "a b.txt" in quotes, a blank, then c.
std::string joinNames(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) {
    if (!text.empty()) text += ' ';
    text += n.find(' ') != std::string::npos && names.size() > 1 ? "\"" + n + "\"" : n;
  }
  return text;
}

// The separator to add after a folder: a backslash for a folder written
// with backslashes only, else a slash (host paths stay host paths).
std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  // A folder that already ends in a separator gets no second one: "/" and "a" give "/a".
  char last = folder.back();
  if (last == '/' || last == '\\') return folder + name;
  bool backslashes = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
  return folder + (backslashes ? "\\" : "/") + name;
}

// What accept decided: Done means the caller's structure is filled in, Stay means the dialog goes
// on (or the next queued answer is tried), Failed means the dialog ends with an error code set.
enum class Outcome { Done, Stay, Failed };

// State of one dialog run, shared by the window procedure and the windowless path. It lives on the
// stack of runFileDialog, and ofn is the caller's structure, written to directly. hwnd stays null
// when no window is opened, and the methods check it before touching controls.
struct FileDlg {
  OPENFILENAMEA* ofn = nullptr;
  bool save = false;
  std::vector<FilterRow> rows;
  int row = 0;  // 0-based row of the type list
  // Starts as the pattern of the chosen row, but a wildcard typed by the user replaces it until
  // the next setRow.
  std::string pattern;
  std::string folder;
  std::string title;
  HWND hwnd = nullptr;
  bool accepted = false;
  DWORD error = 0;

  bool multi() const { return (ofn->Flags & OFN_ALLOWMULTISELECT) != 0; }
  HWND boxOwner() const { return hwnd ? hwnd : ofn->hwndOwner; }
  int box(const std::string& text, UINT type) const { return MessageBoxA(boxOwner(), text.c_str(), title.c_str(), type); }

  // Selects a type by its 0-based row and takes over its pattern. An index out of range falls back
  // to row 0; without rows the pattern is "*.*".
  void setRow(int r) {
    if (rows.empty()) {
      row = 0;
      pattern = "*.*";
      return;
    }
    row = r >= 0 && r < static_cast<int>(rows.size()) ? r : 0;
    pattern = rows[static_cast<size_t>(row)].pattern;
  }

  // Moves the whole process to the folder, not just this dialog, because relative names in accept
  // are resolved against the working directory. On failure it returns false and folder keeps its
  // old value.
  bool changeFolder(const std::string& to) {
    std::string target = fullPath(to);
    if (!isFolder(target) || ::chdir(hostPath(target).c_str()) != 0) return false;
    // Reading the path back from the system keeps folder absolute and resolves steps such as "..":
    // from "/a/b" it becomes "/a".
    folder = currentFolder();
    return true;
  }

  // Fills the controls that the template has.
  void refresh() const {
    if (!hwnd) return;
    SetDlgItemTextA(hwnd, stc1, folder.c_str());
    HWND files = GetDlgItem(hwnd, lst1);
    HWND folders = GetDlgItem(hwnd, lst2);
    // The lists are emptied before the folder is opened, so one that can't be read shows no
    // entries left over from the previous folder.
    if (files) SendMessageA(files, LB_RESETCONTENT, 0, 0);
    if (folders) {
      SendMessageA(folders, LB_RESETCONTENT, 0, 0);
      if (folder != "/") SendMessageA(folders, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(".."));
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> fileNames, folderNames;
    while (dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      // Folders are listed whatever the pattern is, so the user can still move around under a
      // narrow filter.
      if (isFolder(joinPath(folder, name)))
        folderNames.push_back(name);
      else if (matchesAny(pattern, name))
        fileNames.push_back(name);
    }
    ::closedir(dir);
    std::sort(fileNames.begin(), fileNames.end());
    std::sort(folderNames.begin(), folderNames.end());
    if (files)
      for (const auto& n : fileNames) SendMessageA(files, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
    if (folders)
      for (const auto& n : folderNames) SendMessageA(folders, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
  }

  // The user's OK with the text of the file-name edit.
  Outcome accept(const std::string& text, bool readOnly);
  bool writeResult(const std::vector<std::string>& files, bool readOnly);
};

// Works in stages: a single name may be a wildcard or a folder, which only changes the view;
// otherwise each name is completed, made absolute and checked. Nothing is written to the caller's
// buffer until all names have passed, as writeResult comes last. Empty input just stays.
Outcome FileDlg::accept(const std::string& text, bool readOnly) {
  std::vector<std::string> names = splitNames(text, multi());
  if (names.empty()) return Outcome::Stay;
  if (names.size() == 1) {
    const std::string& n = names[0];
    if (n.find_first_of("*?") != std::string::npos) {
      // A pattern becomes the filter, in the folder it names.
      size_t k = lastSeparator(n);
      if (k != std::string::npos && !changeFolder(n.substr(0, k + 1))) {
        box(format("%s\nPath does not exist.\nPlease verify the correct path was given.", n.c_str()),
            MB_OK | MB_ICONEXCLAMATION);
        return Outcome::Stay;
      }
      pattern = k == std::string::npos ? n : n.substr(k + 1);
      refresh();
      if (hwnd) SetDlgItemTextA(hwnd, edt1, pattern.c_str());
      return Outcome::Stay;
    }
    if (isFolder(n)) {
      changeFolder(n);
      refresh();
      if (hwnd) SetDlgItemTextA(hwnd, edt1, "");
      return Outcome::Stay;
    }
  }
  const char* defExt = ofn->lpstrDefExt && *ofn->lpstrDefExt ? ofn->lpstrDefExt : nullptr;
  std::vector<std::string> files;
  for (std::string n : names) {
    // Several files are returned as one folder plus bare names, so a name with its own path could
    // not be expressed in the result.
    if (names.size() > 1 && lastSeparator(n) != std::string::npos) {
      box(format("%s\nThe file name is not valid.", n.c_str()), MB_OK | MB_ICONEXCLAMATION);
      return Outcome::Stay;
    }
    std::string base = baseName(n);
    // A trailing dot asks for no extension. With "txt" as the default, "notes" becomes
    // "notes.txt", "notes." becomes "notes", and "notes.md" is left alone.
    if (!base.empty() && base.back() == '.') {
      n.pop_back();
    } else if (defExt && base.find('.') == std::string::npos) {
      n += std::string(".") + defExt;
    }
    std::string path = fullPath(n);
    if (baseName(path).empty()) {
      box(format("%s\nThe file name is not valid.", n.c_str()), MB_OK | MB_ICONEXCLAMATION);
      return Outcome::Stay;
    }
    // OFN_NOVALIDATE skips this whole block, including the create and overwrite questions.
    if (!(ofn->Flags & OFN_NOVALIDATE)) {
      // The minimum of 1 keeps the root: for "/x" the last separator is at 0, and the parent must
      // be "/" and not empty.
      std::string parent = path.substr(0, std::max<size_t>(lastSeparator(path), 1));
      if (!isFolder(parent)) {
        if (ofn->Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST) || save) {
          box(format("%s\nPath does not exist.\nPlease verify the correct path was given.", path.c_str()),
              MB_OK | MB_ICONEXCLAMATION);
          return Outcome::Stay;
        }
      }
      bool there = exists(path);
      if (there && isFolder(path)) {
        box(format("%s\nThe file name is not valid.", path.c_str()), MB_OK | MB_ICONEXCLAMATION);
        return Outcome::Stay;
      }
      // The create question is tested first, so with both flags set the user may agree to a new
      // file although OFN_FILEMUSTEXIST is given.
      if (!there && (ofn->Flags & OFN_CREATEPROMPT)) {
        if (box(format("%s\nThis file does not exist.\nDo you want to create it?", path.c_str()),
                MB_YESNO | MB_ICONQUESTION) != IDYES)
          return Outcome::Stay;
      } else if (!there && (ofn->Flags & OFN_FILEMUSTEXIST)) {
        box(format("%s\nFile not found.\nPlease verify the correct file name was given.", path.c_str()),
            MB_OK | MB_ICONEXCLAMATION);
        return Outcome::Stay;
      }
      if (there && save && (ofn->Flags & OFN_OVERWRITEPROMPT)) {
        if (box(format("%s already exists.\nDo you want to replace it?", path.c_str()),
                MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
          return Outcome::Stay;
      }
    }
    files.push_back(path);
  }
  return writeResult(files, readOnly) ? Outcome::Done : Outcome::Failed;
}

// Builds the complete result in out first, then checks that it fits, and only then touches the
// caller's structure. Offsets count from the start of lpstrFile: for "/a/b.txt" nFileOffset is 3
// and nFileExtension is 5. Files must hold at least one path.
bool FileDlg::writeResult(const std::vector<std::string>& files, bool readOnly) {
  std::string out;
  WORD offset = 0, extension = 0;
  bool explorer = (ofn->Flags & OFN_EXPLORER) != 0;
  if (files.size() == 1) {
    out = files[0];
    size_t k = lastSeparator(out);
    offset = static_cast<WORD>(k == std::string::npos ? 0 : k + 1);
    size_t dot = out.rfind('.');
    // A dot before the offset belongs to a folder name, as in "/a.d/b", and gives no extension.
    if (dot != std::string::npos && dot >= offset) extension = static_cast<WORD>(dot + 1);
    if (explorer && multi()) out += '\0';  // a list of one, ended by two zero characters
  } else {
    // Several files are stored as the folder followed by bare names. Folder "/a" with b and c
    // gives "/a b c" in the old style; with OFN_EXPLORER zeros take the place of the blanks. The
    // offset 3 is where the first name starts.
    out = folder;
    offset = static_cast<WORD>(folder.size() + 1);
    for (const auto& f : files) {
      out += explorer ? '\0' : ' ';
      out += baseName(f);
    }
    if (explorer) out += '\0';  // the list ends with two zero characters
  }
  size_t need = out.size() + 1;
  // The terminator counts towards the size, so "/a/b.txt" needs 9 characters. The upper limit
  // matches the 16-bit offsets, which could not address a longer result.
  if (!ofn->lpstrFile || need > ofn->nMaxFile || need > 0xFFFF) {
    error = FNERR_BUFFERTOOSMALL;
    if (ofn->lpstrFile && ofn->nMaxFile >= 2) {
      // On this error the first two bytes of the buffer carry the needed size instead of text,
      // capped at 0xFFFF, so the caller can allocate more and try again.
      WORD size = static_cast<WORD>(std::min<size_t>(need, 0xFFFF));
      std::memcpy(ofn->lpstrFile, &size, sizeof size);
    }
    return false;
  }
  std::memcpy(ofn->lpstrFile, out.data(), out.size());
  ofn->lpstrFile[out.size()] = '\0';
  ofn->nFileOffset = offset;
  ofn->nFileExtension = extension;
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) {
    std::string t = baseName(files[0]);
    // The title is cut rather than refused: with room for 5 characters, "b.txt" is stored as
    // "b.tx" and a zero.
    size_t n = std::min<size_t>(t.size(), ofn->nMaxFileTitle - 1);
    std::memcpy(ofn->lpstrFileTitle, t.data(), n);
    ofn->lpstrFileTitle[n] = '\0';
  }
  // The caller's index is 1-based while row is 0-based. Without a filter the field is left as the
  // caller set it.
  if (!rows.empty()) ofn->nFilterIndex = static_cast<DWORD>(row + 1);
  // Both flags are results here, so values passed in are cleared before the new ones are set.
  ofn->Flags &= ~(OFN_READONLY | OFN_EXTENSIONDIFFERENT);
  if (readOnly) ofn->Flags |= OFN_READONLY;
  if (ofn->lpstrDefExt && *ofn->lpstrDefExt) {
    std::string ext = extension ? std::string(out.c_str() + extension) : std::string();
    if (!equalsNoCase(ext, ofn->lpstrDefExt)) ofn->Flags |= OFN_EXTENSIONDIFFERENT;
  }
  return true;
}

std::mutex g_dlgLock;
// Finds the state for a window, as later messages don't carry the pointer that WM_INITDIALOG
// brings. The lock covers only the map; the entries are not owned and point into running
// runFileDialog calls.
std::map<HWND, FileDlg*> g_dialogs;

FileDlg* dialogOf(HWND h) {
  std::lock_guard<std::mutex> g(g_dlgLock);
  auto it = g_dialogs.find(h);
  return it == g_dialogs.end() ? nullptr : it->second;
}

// Returns an empty string when a custom template lacks the control; accept then stays.
std::string editText(HWND h, int id) {
  HWND e = GetDlgItem(h, id);
  if (!e) return std::string();
  int n = GetWindowTextLengthA(e);
  std::string s(static_cast<size_t>(n) + 1, '\0');
  GetWindowTextA(e, s.data(), n + 1);
  // The reported length can be larger than the text actually copied, so the string is cut at the
  // first zero.
  s.resize(std::strlen(s.c_str()));
  return s;
}

// A bad index makes the list answer with a negative length, which gives an empty string.
std::string itemText(HWND list, int index) {
  LRESULT n = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (n < 0) return std::string();
  std::string s(static_cast<size_t>(n) + 1, '\0');
  SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.data()));
  s.resize(static_cast<size_t>(n));
  return s;
}

// Our own handling of a dialog message (after the hook said it did not).
INT_PTR ownMessage(FileDlg* d, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_COMMAND) return FALSE;
  int id = LOWORD(wp);
  int code = HIWORD(wp);
  switch (id) {
    case IDOK: {
      // Notifications from the button other than a click are ignored. A zero lp means no control
      // sent the command, as with Enter, and is handled as OK.
      if (code != BN_CLICKED && lp) return FALSE;
      // Enter in the folder list opens the folder; in the drive list, the drive.
      HWND focus = GetFocus();
      if (focus && focus == GetDlgItem(h, lst2)) {
        int i = static_cast<int>(SendMessageA(focus, LB_GETCURSEL, 0, 0));
        if (i >= 0 && d->changeFolder(joinPath(d->folder, itemText(focus, i)))) d->refresh();
        return TRUE;
      }
      if (focus && (focus == GetDlgItem(h, cmb2) || IsChild(GetDlgItem(h, cmb2), focus))) {
        // The drive list has a single entry, "/", so opening a drive always means going to the
        // root.
        if (d->changeFolder("/")) d->refresh();
        return TRUE;
      }
      bool readOnly = IsDlgButtonChecked(h, chx1) == BST_CHECKED;
      Outcome o = d->accept(editText(h, edt1), readOnly);
      if (o == Outcome::Done) {
        d->accepted = true;
        EndDialog(h, TRUE);
      } else if (o == Outcome::Failed) {
        EndDialog(h, FALSE);
      }
      return TRUE;
    }
    case IDCANCEL:
    case IDABORT:
      EndDialog(h, FALSE);
      return TRUE;
    case lst1:
      if (code == LBN_SELCHANGE) {
        HWND list = reinterpret_cast<HWND>(lp);
        std::vector<std::string> names;
        if (d->multi()) {
          int n = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
          for (int i = 0; i < n; ++i)
            if (SendMessageA(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) names.push_back(itemText(list, i));
        } else {
          int i = static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
          if (i >= 0) names.push_back(itemText(list, i));
        }
        SetDlgItemTextA(h, edt1, joinNames(names).c_str());
      } else if (code == LBN_DBLCLK) {
        // A double click is sent to the dialog as a click on OK and not handled directly, so a
        // caller's hook sees it like any other OK.
        SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(h, IDOK)));
      }
      return TRUE;
    case lst2:
      if (code == LBN_DBLCLK) {
        HWND list = reinterpret_cast<HWND>(lp);
        int i = static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
        if (i >= 0 && d->changeFolder(joinPath(d->folder, itemText(list, i)))) d->refresh();
      }
      return TRUE;
    case cmb1:
      if (code == CBN_SELCHANGE) {
        // The combo's index is used directly as a row number, which relies on the entries standing
        // in the same order as rows.
        d->setRow(static_cast<int>(SendMessageA(reinterpret_cast<HWND>(lp), CB_GETCURSEL, 0, 0)));
        // The caller sees the type chosen even when its hook ends the dialog.
        if (!d->rows.empty()) d->ofn->nFilterIndex = static_cast<DWORD>(d->row + 1);
        d->refresh();
      }
      return TRUE;
    case cmb2:
      if (code == CBN_SELCHANGE && d->changeFolder("/")) d->refresh();
      return TRUE;
    default:
      return FALSE;
  }
}

// Sets up the controls on WM_INITDIALOG and then lets the hook see the finished dialog. For later
// messages the hook goes first, and a nonzero answer from it keeps ownMessage from running.
INT_PTR fileDlgProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    auto* d = reinterpret_cast<FileDlg*>(lp);
    d->hwnd = h;
    {
      std::lock_guard<std::mutex> g(g_dlgLock);
      g_dialogs[h] = d;
    }
    // A caller's template keeps its own caption unless a title is given.
    bool ownTemplate = (d->ofn->Flags & (OFN_ENABLETEMPLATE | OFN_ENABLETEMPLATEHANDLE)) != 0;
    if (ownTemplate && !(d->ofn->lpstrTitle && *d->ofn->lpstrTitle)) {
      char caption[256] = {};
      GetWindowTextA(h, caption, sizeof caption);
      d->title = caption;
    } else {
      SetWindowTextA(h, d->title.c_str());
    }
    if (HWND types = GetDlgItem(h, cmb1)) {
      for (const auto& r : d->rows) SendMessageA(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r.name.c_str()));
      SendMessageA(types, CB_SETCURSEL, static_cast<WPARAM>(d->row), 0);
    }
    if (HWND drives = GetDlgItem(h, cmb2)) {
      SendMessageA(drives, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("/"));
      SendMessageA(drives, CB_SETCURSEL, 0, 0);
    }
    if (d->ofn->Flags & OFN_HIDEREADONLY) {
      if (HWND ro = GetDlgItem(h, chx1)) ShowWindow(ro, SW_HIDE);
    } else if (d->ofn->Flags & OFN_READONLY) {
      CheckDlgButton(h, chx1, BST_CHECKED);
    }
    if (!(d->ofn->Flags & OFN_SHOWHELP))
      if (HWND help = GetDlgItem(h, psh15)) ShowWindow(help, SW_HIDE);
    if (HWND edit = GetDlgItem(h, edt1)) {
      std::string initial = d->ofn->lpstrFile ? d->ofn->lpstrFile : "";
      // Without an initial name the edit shows the pattern, for example "*.txt". Pressing OK on it
      // just applies the filter again, since accept treats wildcards that way.
      SetWindowTextA(edit, (initial.empty() ? d->pattern : baseName(initial)).c_str());
    }
    d->refresh();
    INT_PTR answer = TRUE;
    // For this message the hook gets the caller's structure in lp, not the FileDlg pointer that
    // the procedure itself received.
    if (d->ofn->Flags & OFN_ENABLEHOOK)
      answer = static_cast<INT_PTR>(d->ofn->lpfnHook(h, msg, wp, reinterpret_cast<LPARAM>(d->ofn)));
    return answer;
  }
  FileDlg* d = dialogOf(h);
  // Messages that arrive before WM_INITDIALOG have no entry yet and get the default handling.
  if (!d) return FALSE;
  if (msg == WM_NCDESTROY) {
    std::lock_guard<std::mutex> g(g_dlgLock);
    // Only the map entry goes; d stays valid for the hook call below because runFileDialog still
    // holds the object.
    g_dialogs.erase(h);
  }
  if (d->ofn->Flags & OFN_ENABLEHOOK) {
    UINT_PTR hooked = d->ofn->lpfnHook(h, msg, wp, lp);
    if (hooked) return static_cast<INT_PTR>(hooked);
  }
  return ownMessage(d, h, msg, wp, lp);
}

// The built-in template: the old dialog's controls with their classic ids.
std::vector<uint8_t> builtInTemplate(bool multi) {
  DialogTemplate t;
  t.style = DS_MODALFRAME | DS_SETFONT | DS_3DLOOK | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
  t.cx = 280;
  t.cy = 134;
  t.pointSize = 8;
  t.face = "MS Shell Dlg";
  auto add = [&](WORD cls, const char* text, int id, int16_t x, int16_t y, int16_t cx, int16_t cy, DWORD style) {
    DialogItem i;
    i.cls = NameOrOrdinal::number(cls);
    i.title = NameOrOrdinal::of(text);
    i.id = id;
    i.x = x;
    i.y = y;
    i.cx = cx;
    i.cy = cy;
    i.style = WS_CHILD | WS_VISIBLE | style;
    t.items.push_back(i);
  };
  const WORD button = 0x80, edit = 0x81, label = 0x82, list = 0x83, combo = 0x85;
  add(label, "File &name:", stc3, 6, 6, 76, 9, SS_LEFT);
  add(edit, "", edt1, 6, 16, 90, 12, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL);
  // In a multiple-selection dialog the list needs LBS_EXTENDEDSEL, as ownMessage then asks each
  // row whether it is selected.
  add(list, "", lst1, 6, 32, 90, 68,
      WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_SORT | LBS_NOTIFY | LBS_HASSTRINGS |
          (multi ? LBS_EXTENDEDSEL : 0u));
  add(label, "&Folders:", -1, 110, 6, 96, 9, SS_LEFT);
  add(label, "", stc1, 110, 18, 96, 9, SS_LEFT | SS_NOPREFIX);
  add(list, "", lst2, 110, 32, 92, 68, WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_SORT | LBS_NOTIFY | LBS_HASSTRINGS);
  add(label, "List files of &type:", stc2, 6, 104, 90, 9, SS_LEFT);
  add(combo, "", cmb1, 6, 114, 90, 60, WS_BORDER | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST);
  add(label, "Dri&ves:", stc4, 110, 104, 92, 9, SS_LEFT);
  add(combo, "", cmb2, 110, 114, 92, 60, WS_BORDER | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST);
  add(button, "OK", IDOK, 208, 6, 50, 14, WS_TABSTOP | BS_DEFPUSHBUTTON);
  add(button, "Cancel", IDCANCEL, 208, 24, 50, 14, WS_TABSTOP | BS_PUSHBUTTON);
  add(button, "&Help", psh15, 208, 46, 50, 14, WS_TABSTOP | BS_PUSHBUTTON);
  add(button, "&Read only", chx1, 208, 68, 50, 12, WS_TABSTOP | BS_AUTOCHECKBOX);
  return writeDialogTemplate(t);
}

// Applies a queued answer as a user would in the dialog, without a window.
BOOL answerWithoutWindow(FileDlg& d) {
  for (;;) {
    FileDialogAnswer a;
    if (!takeFileDialogAnswer(a) || a.cancel) return FALSE;
    if (!a.folder.empty() && !d.changeFolder(a.folder)) {
      d.box(format("%s\nPath does not exist.\nPlease verify the correct path was given.", a.folder.c_str()),
            MB_OK | MB_ICONEXCLAMATION);
      continue;
    }
    // A filterIndex of 0 keeps the current type; 1 is the first row.
    if (a.filterIndex > 0) d.setRow(a.filterIndex - 1);
    Outcome o = d.accept(joinNames(a.names), a.readOnly);
    if (o == Outcome::Done) return TRUE;
    if (o == Outcome::Failed) return FALSE;
  }
}

std::string filterText(const std::vector<FilterRow>& rows) {
  std::string s;
  for (const auto& r : rows) {
    if (!s.empty()) s += '|';
    s += r.name + "|" + r.pattern;
  }
  return s;
}

// Checks the structure, prepares the FileDlg, gets an answer with or without a window, then stores
// the error code and a record of the call. Each return path adds exactly one record, and
// cancelling returns FALSE with error 0.
BOOL runFileDialog(LPOPENFILENAMEA ofn, bool save) {
  setCommonDialogError(0);
  CommonDialogRecord rec;
  rec.kind = save ? "save" : "open";
  if (!ofn || (ofn->lStructSize != sizeof(OPENFILENAMEA) && ofn->lStructSize != OPENFILENAME_SIZE_VERSION_400A)) {
    setCommonDialogError(CDERR_STRUCTSIZE);
    rec.error = CDERR_STRUCTSIZE;
    addCommonDialogRecord(rec);
    return FALSE;
  }
  FileDlg d;
  d.ofn = ofn;
  d.save = save;
  d.rows = parseFilter(ofn->lpstrFilter);
  // nFilterIndex is 1-based, and 0 selects the first row.
  d.setRow(ofn->nFilterIndex > 0 ? static_cast<int>(ofn->nFilterIndex) - 1 : 0);
  d.title = ofn->lpstrTitle && *ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "Save As" : "Open");
  rec.owner = ofn->hwndOwner;
  rec.flags = ofn->Flags;
  rec.title = d.title;
  rec.filter = filterText(d.rows);

  // Later tests overwrite earlier ones, so with several mistakes at once the last one found is
  // reported.
  DWORD error = 0;
  if ((ofn->Flags & OFN_ENABLEHOOK) && !ofn->lpfnHook) error = CDERR_NOHOOK;
  if ((ofn->Flags & OFN_ENABLETEMPLATE) && !(ofn->Flags & OFN_ENABLETEMPLATEHANDLE) &&
      (!ofn->hInstance || !ofn->lpTemplateName))
    error = CDERR_NOHINSTANCE;
  if ((ofn->Flags & OFN_ENABLETEMPLATEHANDLE) && !ofn->hInstance) error = CDERR_NOTEMPLATE;
  if (error) {
    setCommonDialogError(error);
    rec.error = error;
    addCommonDialogRecord(rec);
    return FALSE;
  }

  std::string startCwd = currentFolder();
  d.folder = startCwd;
  std::string initial = ofn->lpstrFile ? ofn->lpstrFile : "";
  // The initial folder wins if it can be entered; otherwise the folder part of the initial file
  // name is tried. If neither works, the dialog starts in the current directory.
  if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir && d.changeFolder(ofn->lpstrInitialDir)) {
  } else if (lastSeparator(initial) != std::string::npos) {
    d.changeFolder(initial.substr(0, lastSeparator(initial) + 1));
  }
  rec.folder = d.folder;

  bool custom = (ofn->Flags & (OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_ENABLETEMPLATEHANDLE)) != 0;
  BOOL result = FALSE;
  // A hook or a caller's template always gets a real window. The built-in dialog gets one only in
  // test mode with actions pending and no queued answer.
  if (!custom && (pendingFileDialogAnswers() || !testMode() || !actionsPending())) {
    result = answerWithoutWindow(d);
  } else {
    rec.window = true;
    INT_PTR r;
    if (ofn->Flags & OFN_ENABLETEMPLATEHANDLE) {
      r = DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(ofn->hInstance), ofn->hwndOwner,
                                  fileDlgProc, reinterpret_cast<LPARAM>(&d));
    } else if (ofn->Flags & OFN_ENABLETEMPLATE) {
      r = DialogBoxParamA(ofn->hInstance, ofn->lpTemplateName, ofn->hwndOwner, fileDlgProc,
                          reinterpret_cast<LPARAM>(&d));
    } else {
      std::vector<uint8_t> bin = builtInTemplate(d.multi());
      r = DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(bin.data()), ofn->hwndOwner,
                                  fileDlgProc, reinterpret_cast<LPARAM>(&d));
    }
    // hwnd is set by WM_INITDIALOG, so a null one here means the dialog was never created.
    if (r == -1 && !d.hwnd) d.error = (ofn->Flags & OFN_ENABLETEMPLATE) ? CDERR_FINDRESFAILURE : CDERR_DIALOGFAILURE;
    // The result comes from accepted and not from the dialog's return value, so a hook that ends
    // the dialog itself doesn't count as a successful choice.
    result = d.accepted ? TRUE : FALSE;
  }
  // changeFolder moved the process while the user browsed, so the starting directory is restored,
  // after a cancel too.
  if (ofn->Flags & OFN_NOCHANGEDIR) {
    if (::chdir(startCwd.c_str()) != 0) {
    }
  }
  setCommonDialogError(d.error);
  rec.title = d.title;
  rec.result = result;
  rec.error = d.error;
  if (result && ofn->lpstrFile) {
    // The text up to the terminator; an Explorer list up to its double zero.
    const char* p = ofn->lpstrFile;
    std::string text;
    for (;;) {
      std::string part = p;
      text += part;
      p += part.size() + 1;
      // The flags are tested before *p, because after a plain single result p already stands past
      // the terminator. An Explorer list "/a", "b", "c" is recorded as "/a|b|c".
      if (!(ofn->Flags & OFN_EXPLORER) || !(ofn->Flags & OFN_ALLOWMULTISELECT) || !*p) break;
      text += '|';
    }
    rec.file = text;
  }
  addCommonDialogRecord(rec);
  return result;
}

}  // namespace

}  // namespace win32::ui

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) { return win32::ui::runFileDialog(ofn, false); }
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn) { return win32::ui::runFileDialog(ofn, true); }
