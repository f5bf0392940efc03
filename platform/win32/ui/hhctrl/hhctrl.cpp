// "hhctrl.ocx": HtmlHelpA (ordinal 14) and HtmlHelpW (ordinal 15). Each call
// goes to the help and shell record (win32/ui/shell.h); no help window opens,
// so the answer is null.
#include "win32/module.h"
#include "win32/ui/shell.h"
#include "win32/utf.h"

VYX_EXPORT HWND HtmlHelpA(HWND caller, LPCSTR file, UINT command, DWORD_PTR data);
VYX_EXPORT HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data);

VYX_ORDINAL_TABLE({14, "HtmlHelpA"}, {15, "HtmlHelpW"});

HWND HtmlHelpA(HWND caller, LPCSTR file, UINT command, DWORD_PTR data) {
  return win32::ui::recordHtmlHelp(caller, file, command, data);
}

HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data) {
  std::string narrow = file ? win32::toUtf8(std::u16string_view(file)) : std::string();
  // A topic travels as text: convert it too, so the record reads the same.
  std::string topic;
  bool textData = (command == HH_DISPLAY_TOPIC || command == HH_DISPLAY_TOC || command == HH_DISPLAY_INDEX) && data;
  if (textData) topic = win32::toUtf8(std::u16string_view(reinterpret_cast<LPCWSTR>(data)));
  return win32::ui::recordHtmlHelp(caller, file ? narrow.c_str() : nullptr, command,
                                   textData ? reinterpret_cast<DWORD_PTR>(topic.c_str()) : data);
}
