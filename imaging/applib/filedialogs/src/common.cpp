/*
 * Fills the common dialog record, moves text between controls, strings and fixed buffers, and
 * opens help. The helpers keep no state of their own except the HTML help entry point, which is
 * looked up once and reused. Text leaves as std::string, so callers own their copies, while the
 * dialog record only borrows the pointers given to it.
 */
#include "common.h"

#include <cstring>
#include <vector>

#include "runtime.h"
#include "win32/file.h"
#include "win32/module.h"
#include "win32/ui/all.h"
#include "win32/ui/shell.h"

namespace filedialogs {

OPENFILENAMEA dialogRecord(HWND owner, const char* templateName, LPOFNHOOKPROC hook, void* block,
                           const char* folder, const char* title, DWORD flags) {
  // Fields not set here stay zero; the folder, title and block must outlive the dialog's use of
  // the record.
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.hInstance = ownModule();
  ofn.lpstrInitialDir = folder;
  ofn.lpstrTitle = title;
  ofn.Flags = OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | flags;
  ofn.lCustData = reinterpret_cast<LPARAM>(block);
  ofn.lpfnHook = hook;
  ofn.lpTemplateName = templateName;
  return ofn;
}

void enable(HWND dialog, int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE); }

std::string dialogText(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  const int length = item ? GetWindowTextLengthA(item) : 0;
  // One extra byte for the terminator, which GetWindowTextA counts in the size it is given.
  std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
  if (item) GetWindowTextA(item, text.data(), static_cast<int>(text.size()));
  return text.c_str();
}

void copyBounded(char* to, const std::string& text, size_t size) {
  if (!to || size == 0) return;
  // With size 261, a text of 300 bytes keeps 260 and the zero goes to index 260.
  const size_t n = text.size() < size ? text.size() : size - 1;
  std::memcpy(to, text.data(), n);
  to[n] = '\0';
}

std::string currentDirectory() {
  std::vector<char> buffer(kDirectorySize, '\0');
  DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
  // On success the result excludes the terminator; when the buffer is too small it is the size
  // needed, so a result reaching the buffer's size means retry.
  if (n >= buffer.size()) {
    buffer.assign(n + 1, '\0');
    n = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  return n > 0 && n < buffer.size() ? std::string(buffer.data(), n) : std::string();
}

void showHelp(HWND dialog, const char* file, int32_t context, bool html) {
  if (!file || !*file) {
    WinHelpA(dialog, localised("VYXHOME.HLP").c_str(), HELP_CONTEXT, 0);
    return;
  }
  const size_t length = std::strlen(file);
  // The length check keeps the pointer inside short names; the comparison is case-sensitive, so
  // ".HLP" does not match.
  if (!html || (length >= 4 && std::strcmp(file + length - 4, ".hlp") == 0)) {
    WinHelpA(dialog, file, HELP_CONTEXT, static_cast<ULONG_PTR>(static_cast<uint32_t>(context)));
    return;
  }
  // HTML help is loaded when it is first asked for, and stays.
  static HTMLHELPPROCA htmlHelp = [] {
    HMODULE module = LoadLibraryA("hhctrl.ocx");
    return module ? reinterpret_cast<HTMLHELPPROCA>(GetProcAddress(module, MAKEINTRESOURCEA(14))) : nullptr;
  }();
  // Going through uint32_t prevents sign extension: context -1 is passed as 0xFFFFFFFF. If loading
  // failed, this and later calls do nothing.
  if (htmlHelp) htmlHelp(dialog, file, HH_HELP_CONTEXT, static_cast<DWORD_PTR>(static_cast<uint32_t>(context)));
}

}  // namespace filedialogs
