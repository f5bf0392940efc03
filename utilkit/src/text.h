// Conversions between the library's narrow UTF-8 texts and the wide UTF-16
// texts of the XML services.
#pragma once

#include <string>
#include <string_view>

#include "win32/com.h"
#include "win32/oleauto.h"
#include "win32/utf.h"

namespace utilkit {

inline std::u16string wide(const char* text) { return text ? win32::toUtf16(text) : std::u16string(); }
inline std::string narrow(const WCHAR* text, int length) {
  return text && length > 0 ? win32::toUtf8(std::u16string_view(text, static_cast<size_t>(length))) : std::string();
}
inline std::string narrow(BSTR text) { return text ? win32::toUtf8(win32::wideView(text)) : std::string(); }

// A BSTR freed at the end of the scope.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text) : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {
    if (!b_) _com_issue_error(E_OUTOFMEMORY);
  }
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  operator BSTR() const { return b_; }
  BSTR* out() {
    SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }

 private:
  BSTR b_ = nullptr;
};

using win32::ComPtr;

// A new text owned by the caller (delete[]).
inline char* newText(const std::string& s) {
  char* t = new char[s.size() + 1];
  s.copy(t, s.size());
  t[s.size()] = '\0';
  return t;
}

}  // namespace utilkit
