// Help and shell calls, recorded and never run (win32/ui/shell.h), and the
// folder browser answered from its queue.
#include "win32/ui/shell.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

#include "win32/com.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/path.h"
#include "win32/ui/user.h"

namespace win32::ui {

namespace {

// Records help and shell calls without starting any program, and answers the folder browser from a
// queue. A call fills a HelpShellRecord, works out the answer that Windows would give from the
// file system or the queue, and appends the record through add. The record and the queue share one
// mutex, so it must be free whenever add runs or a caller's callback is invoked.
// SHBrowseForFolderA packs the chosen path into an item list that SHGetPathFromIDListA unpacks, so
// the two must keep the same byte layout.
struct ShellState {
  std::mutex m;
  std::vector<HelpShellRecord> record;
  std::deque<std::optional<std::string>> folders;  // nullopt = Cancel
};

// A local static is built on first use, so callers in other static initialisers find it ready.
ShellState& shellState() {
  static ShellState s;
  return s;
}

// Takes the lock itself. The mutex is not recursive, so a caller that already holds it would
// deadlock.
void add(const HelpShellRecord& r) {
  std::lock_guard<std::mutex> g(shellState().m);
  shellState().record.push_back(r);
}

// A null string is recorded as an empty one, so the record does not tell the two apart.
std::string text(LPCSTR s) { return s ? std::string(s) : std::string(); }

// The folder browser's window while its callback runs: it takes the folder
// the callback selects (BFFM_SETSELECTIONA with a path) as the start folder.
thread_local std::string* t_startFolder = nullptr;

// With wp nonzero lp is a path string; with wp zero it would be an item list, which is not read
// here. Both forms are answered TRUE.
LRESULT CALLBACK browserProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != BFFM_SETSELECTIONA) return DefWindowProcA(window, msg, wp, lp);
  if (wp && lp && t_startFolder) *t_startFolder = reinterpret_cast<LPCSTR>(lp);
  return TRUE;
}

// Runs the browser's callback with BFFM_INITIALIZED as the browser opens;
// answers the folder it selected ("" when none).
std::string browserStart(LPBROWSEINFOA info) {
  if (!info->lpfn) return "";
  // A static initialiser registers the class once per process, however many browsers open;
  // registering the same name again would fail.
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = browserProc;
    wc.lpszClassName = "VyxFolderBrowser";
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  HWND browser = CreateWindowExA(0, "VyxFolderBrowser", "", WS_POPUP, 0, 0, 0, 0, info->hwndOwner, nullptr, nullptr,
                                 nullptr);
  std::string start;
  // Open to browserProc just while the callback runs. It points at a local, so it must be cleared
  // before this function returns.
  t_startFolder = &start;
  info->lpfn(browser, BFFM_INITIALIZED, 0, info->lParam);
  t_startFolder = nullptr;
  if (browser) DestroyWindow(browser);
  return start;
}

// The pairs of a WinHelp or HtmlHelp context list, up to the pair 0, 0. A
// list without end is cut at 1024 pairs.
std::vector<std::pair<DWORD, DWORD>> pairsOf(ULONG_PTR data) {
  std::vector<std::pair<DWORD, DWORD>> pairs;
  const DWORD* p = reinterpret_cast<const DWORD*>(data);
  if (!p) return pairs;
  // The list ends only where both halves are 0, so a pair such as 5, 0 is kept. The words 10, 1,
  // 11, 2, 0, 0 give two pairs.
  for (int i = 0; i < 1024 && (p[0] || p[1]); ++i, p += 2) pairs.emplace_back(p[0], p[1]);
  return pairs;
}

// True for a name like "mailto:x", whose colon is at index 6 after letters alone. "C:\a" fails
// because its colon is at index 1, and "dir/a:b" fails at the slash.
bool hasScheme(const std::string& s) {
  size_t colon = s.find(':');
  if (colon == std::string::npos || colon < 2) return false;  // "C:" is a drive
  for (size_t i = 0; i < colon; ++i) {
    char c = s[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Counts the terminator, so the longest path that fits has 259 bytes.
constexpr size_t kMaxPath = 260;
// The marker that leads the one item of a folder browser's list.
constexpr char kItemMark[4] = {'V', 'Y', 'X', 'F'};

}  // namespace

// Returns a copy made under the lock, so the caller can walk it while other threads go on
// recording.
std::vector<HelpShellRecord> helpShellRecord() {
  std::lock_guard<std::mutex> g(shellState().m);
  return shellState().record;
}

// Also drops the queued folder answers, so anything queued before the reset is lost; queue answers
// after it.
void resetHelpShellRecord() {
  std::lock_guard<std::mutex> g(shellState().m);
  shellState().record.clear();
  shellState().folders.clear();
}

HWND recordHtmlHelp(HWND caller, LPCSTR file, UINT command, DWORD_PTR data) {
  HelpShellRecord r;
  r.call = "HtmlHelp";
  r.hwnd = caller;
  r.file = text(file);
  r.command = command;
  r.data = data;
  // For these commands data is a string pointer, and its text is copied now because the caller's
  // buffer may not outlive the call. For the others data stays a raw number.
  if ((command == HH_DISPLAY_TOPIC || command == HH_DISPLAY_TOC || command == HH_DISPLAY_INDEX) && data)
    r.text = reinterpret_cast<const char*>(data);
  if (command == HH_TP_HELP_CONTEXTMENU || command == HH_TP_HELP_WM_HELP) r.pairs = pairsOf(data);
  add(r);
  // Null because no help window is created.
  return nullptr;
}

// Answers are used in the order they were queued, one for each browse that gets as far as the
// queue.
void queueFolderAnswer(const std::string& folder) {
  std::lock_guard<std::mutex> g(shellState().m);
  shellState().folders.push_back(folder);
}

void queueFolderCancel() {
  std::lock_guard<std::mutex> g(shellState().m);
  shellState().folders.push_back(std::nullopt);
}

}  // namespace win32::ui

using win32::ui::HelpShellRecord;

BOOL WinHelpA(HWND hwnd, LPCSTR file, UINT command, ULONG_PTR data) {
  HelpShellRecord r;
  r.call = "WinHelp";
  r.hwnd = hwnd;
  r.file = win32::ui::text(file);
  r.command = command;
  r.data = data;
  // For these two commands data points to control and help id pairs, which are copied while the
  // caller's list is still valid.
  if (command == HELP_WM_HELP || command == HELP_CONTEXTMENU) r.pairs = win32::ui::pairsOf(data);
  if ((command == HELP_KEY || command == HELP_PARTIALKEY || command == HELP_COMMAND) && data)
    r.text = reinterpret_cast<const char*>(data);
  r.result = TRUE;
  win32::ui::add(r);
  return TRUE;
}

namespace {

// What ShellExecute answers for a file opened from a folder: 42, or the
// error of a missing file or folder.
INT_PTR executeAnswer(const std::string& file, const std::string& folder) {
  if (file.empty()) return ERROR_FILE_NOT_FOUND;
  // An address with a scheme is not looked up on disk and counts as opened.
  if (win32::ui::hasScheme(file)) return 42;
  std::string path = file;
  // The folder matters just for a relative file: "a.txt" in "C:\docs" is looked up as
  // "C:\docs/a.txt".
  if (!folder.empty() && PathIsRelativeA(path.c_str())) path = folder + "/" + path;
  struct stat st;
  const std::string host = win32::hostPath(path);
  if (::stat(host.c_str(), &st) == 0) return 42;
  const size_t slash = host.rfind('/');
  // A file directly under the root has its slash at index 0, where substr would give an empty
  // parent, so "/" is used.
  const std::string parent = slash == std::string::npos || slash == 0 ? std::string("/") : host.substr(0, slash);
  // An existing parent means that just the file is missing; otherwise the path itself is wrong.
  return ::stat(parent.c_str(), &st) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

}  // namespace

HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR folder, INT show) {
  HelpShellRecord r;
  r.call = "ShellExecute";
  r.hwnd = hwnd;
  r.verb = win32::ui::text(verb);
  r.file = win32::ui::text(file);
  r.parameters = win32::ui::text(parameters);
  r.folder = win32::ui::text(folder);
  r.command = static_cast<UINT>(show);
  // ShellExecute reports success by a value above 32, so 42 passes a caller's test and the two
  // error codes fail it.
  r.result = executeAnswer(r.file, r.folder);
  win32::ui::add(r);
  return reinterpret_cast<HINSTANCE>(r.result);
}

BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HelpShellRecord r;
  r.call = "ShellExecuteEx";
  r.hwnd = info->hwnd;
  r.verb = win32::ui::text(info->lpVerb);
  r.file = win32::ui::text(info->lpFile);
  r.parameters = win32::ui::text(info->lpParameters);
  r.folder = win32::ui::text(info->lpDirectory);
  r.command = static_cast<UINT>(info->nShow);
  r.data = info->fMask;
  r.result = executeAnswer(r.file, r.folder);
  win32::ui::add(r);
  // Set on failure too, so a caller that reads hInstApp instead of the return value sees the error
  // code.
  info->hInstApp = reinterpret_cast<HINSTANCE>(r.result);
  // No process was started, so there is no handle to wait on or close.
  info->hProcess = nullptr;
  if (r.result != 42) {
    SetLastError(static_cast<DWORD>(r.result));
    return FALSE;
  }
  return TRUE;
}

// On success the caller owns the returned list and must release it with ILFree. Null stands for a
// cancel, an empty queue, an unusable answer or failed memory.
PIDLIST_ABSOLUTE SHBrowseForFolderA(LPBROWSEINFOA info) {
  HelpShellRecord r;
  r.call = "SHBrowseForFolder";
  if (!info) {
    win32::ui::add(r);
    return nullptr;
  }
  r.hwnd = info->hwndOwner;
  r.command = info->ulFlags;
  r.text = win32::ui::text(info->lpszTitle);
  // Runs before the queue is read and with no lock held, so the callback can itself make recorded
  // calls or queue the answer.
  r.folder = win32::ui::browserStart(info);
  std::optional<std::string> answer;
  bool answered = false;
  {
    auto& s = win32::ui::shellState();
    // Held just for the pop. The block must end before add, which takes the same mutex.
    std::lock_guard<std::mutex> g(s.m);
    if (!s.folders.empty()) {
      answer = s.folders.front();
      s.folders.pop_front();
      answered = true;
    }
  }
  if (!answered || !answer) {
    win32::ui::add(r);
    return nullptr;
  }
  std::string host = win32::hostPath(*answer);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  struct stat st;
  bool folder = ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  // With this flag an answer that is not an existing folder is refused and marked in the record.
  // Without it, such a path goes on as it stands.
  if ((info->ulFlags & BIF_RETURNONLYFSDIRS) && !folder) {
    r.file = *answer;
    r.badAnswer = true;
    win32::ui::add(r);
    return nullptr;
  }
  char full[PATH_MAX];
  if (folder && ::realpath(host.c_str(), full)) host = full;
  if (host.size() + 1 > win32::ui::kMaxPath) {
    r.file = host;
    r.badAnswer = true;
    win32::ui::add(r);
    return nullptr;
  }
  // One item: its count, the marker, the path and its terminator; then the
  // count 0 that ends the list.
  size_t item = sizeof(USHORT) + sizeof win32::ui::kItemMark + host.size() + 1;
  auto* bytes = static_cast<BYTE*>(CoTaskMemAlloc(item + sizeof(USHORT)));
  if (!bytes) {
    win32::ui::add(r);
    return nullptr;
  }
  // Cannot overflow: the path has at most 259 bytes, so the item has at most 2 + 4 + 259 + 1 =
  // 266. For "/tmp" it is 11, in a block of 13.
  USHORT cb = static_cast<USHORT>(item);
  std::memcpy(bytes, &cb, sizeof cb);
  std::memcpy(bytes + sizeof cb, win32::ui::kItemMark, sizeof win32::ui::kItemMark);
  std::memcpy(bytes + sizeof cb + sizeof win32::ui::kItemMark, host.c_str(), host.size() + 1);
  std::memset(bytes + item, 0, sizeof(USHORT));
  if (info->pszDisplayName) {
    size_t slash = host.rfind('/');
    // The root keeps "/" as its name, since the part after its last slash is empty.
    std::string name = slash == std::string::npos || host == "/" ? host : host.substr(slash + 1);
    name.resize(std::min(name.size(), win32::ui::kMaxPath - 1));
    std::memcpy(info->pszDisplayName, name.c_str(), name.size() + 1);
  }
  r.file = host;
  r.result = 1;
  win32::ui::add(r);
  return reinterpret_cast<PIDLIST_ABSOLUTE>(bytes);
}

BOOL SHGetPathFromIDListA(PCIDLIST_ABSOLUTE list, LPSTR path) {
  if (!path) return FALSE;
  // Cleared before the list is checked, so a failed call leaves an empty string, not old text.
  path[0] = '\0';
  if (!list) return FALSE;
  const BYTE* bytes = reinterpret_cast<const BYTE*>(list);
  USHORT cb;
  std::memcpy(&cb, bytes, sizeof cb);
  size_t head = sizeof cb + sizeof win32::ui::kItemMark;
  // The size is tested before the marker, so a list that holds just the ending count 0 is refused
  // without reading past it. The upper bound limits the copy to 260 bytes, which path must be able
  // to hold.
  if (cb <= head || cb > head + win32::ui::kMaxPath ||
      std::memcmp(bytes + sizeof cb, win32::ui::kItemMark, sizeof win32::ui::kItemMark) != 0)
    return FALSE;
  const char* text = reinterpret_cast<const char*>(bytes + head);
  size_t n = cb - head;
  // The item must carry its own terminator, or the copied path would have no end.
  if (text[n - 1] != '\0') return FALSE;
  std::memcpy(path, text, n);
  return TRUE;
}

void ILFree(PIDLIST_ABSOLUTE list) { CoTaskMemFree(list); }
