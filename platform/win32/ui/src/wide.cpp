// The wide (UTF-16) entry points: they convert names and texts to UTF-8 and
// call the narrow ones. Resource and class names given as ordinals pass as they are.
#include <string>

#include "internal.h"
#include "win32/errors.h"
#include "win32/utf.h"

using namespace win32::ui;

namespace {

// A name argument: an ordinal stays an ordinal, a text becomes UTF-8.
struct NameArg {
  std::string text;
  LPCSTR value = nullptr;
  explicit NameArg(LPCWSTR name) {
    if (!name) return;
    if (IS_INTRESOURCE(name)) {
      value = reinterpret_cast<LPCSTR>(name);
      return;
    }
    text = win32::toUtf8(std::u16string_view(name, win32::wideLength(name)));
    value = text.c_str();
  }
};

}  // namespace

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR text, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  NameArg cls(className), title(text);
  return CreateWindowExA(exStyle, cls.value, title.value, style, x, y, width, height, parent, menu, instance, param);
}

HWND FindWindowW(LPCWSTR className, LPCWSTR text) {
  NameArg cls(className), title(text);
  return FindWindowA(cls.value, title.value);
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  NameArg n(name);
  return LoadCursorA(instance, n.value);
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  NameArg n(name);
  return LoadIconA(instance, n.value);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  NameArg n(name);
  return DialogBoxParamA(instance, n.value, owner, proc, param);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  NameArg n(name);
  return CreateDialogParamA(instance, n.value, owner, proc, param);
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowTextW(item, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR out, int size) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) {
    if (out && size > 0) out[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(item, out, size));
}
