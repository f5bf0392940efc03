// The custom-control base: the window-text grammar, allowed values, module
// versions, legacy elements, linked controls, colours, focus, and the window
// procedure with the creation steps that every class shares.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "sdklib/choice.h"
#include "sdklib/custctrl.h"
#include "sdklib/dialogs.h"
#include "sdklib/settings.h"
#include "sdklib/tag.h"
#include "win32/resource.h"
#include "win32/ui/controls.h"
#include "win32/ui/gdi.h"
#include "../src/kitshared.h"

namespace {

using sdkkit::Digit;

// The number of digits a number of the window text may have.
constexpr int32_t kMaxDigits = 1000;

// A decimal number at text[p]: an optional '-' and the digits up to the first
// other character; an empty number is 0. p is left after it.
int32_t Decimal(const std::string& text, size_t& p) {
  const bool negative = p < text.size() && text[p] == '-';
  if (negative) ++p;
  // The sum is unsigned so that too many digits wrap around instead of overflowing a signed
  // number: "4294967295" ends as -1, the same value that marks an absent number in
  // ParseWindowText.
  uint32_t value = 0;
  for (int32_t n = 0; p < text.size() && Digit(text[p]) && n < kMaxDigits; ++p, ++n)
    value = value * 10u + static_cast<uint32_t>(text[p] - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

// A hexadecimal number at text[p], the same way.
uint32_t Hexadecimal(const std::string& text, size_t& p) {
  // Eight digits fill the value; with more, the leading ones are shifted out, so "123456789" gives
  // 0x23456789.
  uint32_t value = 0;
  for (int32_t n = 0; p < text.size() && std::isxdigit(static_cast<unsigned char>(text[p])) && n < kMaxDigits;
       ++p, ++n) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[p])));
    value = value * 16u + static_cast<uint32_t>(Digit(c) ? c - '0' : c - 'a' + 10);
  }
  return value;
}

// The leading decimal number of a text, in 64 bits.
int64_t LeadingNumber(const char*& p) {
  const bool negative = *p == '-';
  if (negative) ++p;
  int64_t value = 0;
  // Eighteen digits fit in 64 bits. Further digits are not added but are still passed over, so
  // that p ends behind the whole number and a following '/' is seen.
  for (int32_t n = 0; Digit(*p) && n < 18; ++p, ++n) value = value * 10 + (*p - '0');
  while (Digit(*p)) ++p;
  return negative ? -value : value;
}

// a/b < c/d for rationals whose denominators are not 0, in 64 bits.
bool Below(int64_t a, int64_t b, int64_t c, int64_t d) {
  // A negative denominator hands its sign to the numerator, because cross-multiplying by a
  // negative number would turn the comparison round. 1/-2 < 1/3 becomes -1*3 < 1*2, which is true.
  if (b < 0) a = -a, b = -b;
  if (d < 0) c = -c, d = -d;
  return a * d < c * b;
}

// The process's one version pair (the first file asked names it).
struct ModuleVersion {
  // Set on the first request even when the version cannot be read, so a failure is remembered as
  // 0.0 and the file is not opened again.
  bool filled = false;
  uint32_t major = 0;
  uint32_t minor = 0;
};
ModuleVersion moduleVersion;

}  // namespace

// --- Construction ------------------------------------------------------------------------

SDKCustCtrlC::SDKCustCtrlC()
    : m_TextColor(GetSysColor(COLOR_BTNTEXT)),
      m_BackColor(GetSysColor(COLOR_BTNFACE)),
      m_AppliedTextColor(m_TextColor),
      m_AppliedBackColor(m_BackColor) {}

// Remove does nothing for a control whose links are null, so a control that fails before OnCreate
// appends it can be deleted the same way.
SDKCustCtrlC::~SDKCustCtrlC() { SDKControlListC::Remove(this); }

// The answer is null before SDKCreateControl stores the object and again once WM_DESTROY has
// cleared it, so callers have to test it.
SDKCustCtrlC* SDKCustCtrlC::FromWindow(HWND hwnd) {
  return reinterpret_cast<SDKCustCtrlC*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

// --- Window text ---------------------------------------------------------------------------

void SDKCustCtrlC::ParseWindowText(const char* text, int32_t capacity) {
  // The order is %first%name%second|mask,text,text, with the parts around the name optional.
  // "%100%NAME%50|0x3,A,B" gives first number 100, name NAME, second number 50, mask 3 and the
  // texts A and B.
  std::string t = text ? text : "";
  // The cut leaves room for a terminating null as in a character buffer: a capacity of 256 keeps
  // 255 characters. A capacity of 0 or less sets no limit.
  if (capacity > 0 && t.size() >= static_cast<size_t>(capacity)) t.resize(static_cast<size_t>(capacity) - 1);
  m_TagName.clear();
  m_FirstText.clear();
  m_SecondText.clear();
  m_dwMask = 0;
  // -1 marks a number that was not given; ListsPosition and the combo box test for it.
  m_lFirstNumber = -1;
  m_lSecondNumber = -1;
  size_t p = 0;
  const size_t n = t.size();
  if (n > 0 && t[0] == '%') {
    const size_t close = t.find('%', 1);
    // If the second '%' is missing, p stays at 0. The name is then empty and the number is read as
    // the second one: "%100" gives second number 100 and no first number.
    if (close != std::string::npos) {
      p = 1;
      m_lFirstNumber = Decimal(t, p);
      p = close + 1;
    }
  }
  while (p < n && t[p] != '%' && t[p] != '|' && t[p] != ',') m_TagName.push_back(t[p++]);
  if (p < n && t[p] == '%') {
    ++p;
    m_lSecondNumber = Decimal(t, p);
    while (p < n && t[p] != '|' && t[p] != ',') ++p;
  }
  if (p < n && t[p] == '|') {
    ++p;
    // The '0' and the 'x' are skipped separately, so "0x1F", "x1F" and "1F" all give the mask
    // 0x1F.
    if (p < n && t[p] == '0') ++p;
    if (p < n && (t[p] == 'x' || t[p] == 'X')) ++p;
    m_dwMask = Hexadecimal(t, p);
    while (p < n && t[p] != ',') ++p;
  }
  if (p < n && t[p] == ',') {
    ++p;
    const size_t comma = t.find(',', p);
    if (comma == std::string::npos) {
      m_FirstText = t.substr(p);
    } else {
      m_FirstText = t.substr(p, comma - p);
      // The second text runs to the end and keeps its commas: ",A,B,C" gives "A" and "B,C".
      m_SecondText = t.substr(comma + 1);
    }
  }
}

int32_t SDKCustCtrlC::LeadingDecimal(const char* text) {
  const std::string t = text ? text : "";
  size_t p = 0;
  return Decimal(t, p);
}

std::vector<std::string> SDKCustCtrlC::SplitFields(const char* text, size_t count, int32_t capacity) {
  std::vector<std::string> fields(count);
  std::string t = text ? text : "";
  if (capacity > 0 && t.size() >= static_cast<size_t>(capacity)) t.resize(static_cast<size_t>(capacity) - 1);
  size_t p = 0;
  // The result has exactly count entries, with missing fields left empty, and the last field keeps
  // any further commas: "a,b,c" split in two gives "a" and "b,c". After a trailing comma p equals
  // the size, which substr still accepts as an empty field.
  for (size_t i = 0; i < count && p <= t.size(); ++i) {
    const size_t comma = i + 1 < count ? t.find(',', p) : std::string::npos;
    fields[i] = t.substr(p, comma == std::string::npos ? std::string::npos : comma - p);
    if (comma == std::string::npos) break;
    p = comma + 1;
  }
  return fields;
}

void SDKCustCtrlC::ParseProperties(const char* text) {
  m_Properties.Clear();
  m_Properties.Parse(text);
  if (const char* colour = GetProperty("textcolor")) m_TextColor = ParseColor(colour);
  if (const char* colour = GetProperty("backcolor")) m_BackColor = ParseColor(colour);
  // The applied colours are set to match, so RefreshColors asks for no repaint until a colour
  // really changes.
  m_AppliedTextColor = m_TextColor;
  m_AppliedBackColor = m_BackColor;
}

// The pointer refers to text held in m_Properties, so it must not be kept across a call to
// ParseProperties, which clears them.
const char* SDKCustCtrlC::GetProperty(const char* name) const {
  const SDKControlProperty* entry = m_Properties.Find(name);
  return entry ? entry->value.c_str() : nullptr;
}

// --- Allowed values --------------------------------------------------------------------------

SDKChoiceBaseC* SDKCustCtrlC::TakeChoice() {
  if (!m_pTag) throw VYX_ERR_PARAM;
  SDKChoiceBaseC* choice = m_pTag->GetChoice();
  if (!choice) throw VYX_ERR_PARAM;
  return choice;
}

bool SDKCustCtrlC::IsAllowedValue(const char* text) {
  if (!text) text = "";
  std::unique_ptr<SDKChoiceBaseC> choice(TakeChoice());
  const uint32_t flags = choice->GetFlags();
  // With a mask even a range is checked by comparing texts, since the tag's masked texts are what
  // the user sees and picks from.
  if ((flags & SDK_CHOICE_LIST) || m_dwMask != 0) {
    const int32_t count = choice->GetCount();
    for (int32_t i = 0; i < count; ++i)
      if (std::strcmp(m_pTag->GetChoiceText(i, m_dwMask), text) == 0) return true;
    return false;
  }
  if (flags & SDK_CHOICE_RANGE) {
    const int32_t type = m_pTag->GetType();
    if (type == SDK_TYPE_RATIONAL) {
      const char* p = text;
      const int64_t num = LeadingNumber(p);
      int64_t den = 1;
      // A text without '/' keeps the denominator 1, so "300" is 300/1.
      if (*p == '/') den = LeadingNumber(++p);
      // A value with a zero denominator is no number.
      if (den == 0) return false;
      const SDKRatC low = choice->GetRational(SDK_POS_FIRST);
      const SDKRatC high = choice->GetRational(SDK_POS_LAST);
      const SDKRatC step = choice->GetRational(SDK_POS_STEP);
      if (low.den == 0 || high.den == 0) return false;
      if (Below(num, den, low.num, low.den) || Below(high.num, high.den, num, den)) return false;
      // A step of 0 or 1 allows whatever lies between the ends, fractions such as 301/2 included.
      if (step.num == 0 || step.num == step.den) return true;
      // The distance from the low end is built over the common denominator and then tested in
      // whole steps. With value 150, low end 100 and step 25, the distance is 50, and 50 % 25 is
      // 0, so the value is allowed.
      const SDKRatC difference =
          SDKRatC::Wide(num * low.den - static_cast<int64_t>(low.num) * den, den * low.den);
      const int64_t whole = step.AsLong();
      // A step that reads as 0 when made whole cannot divide, so a value between the ends is
      // accepted as it is.
      if (whole == 0) return true;
      return difference.AsLong() % whole == 0;
    }
    if (type == 1 || type == 3 || type == SDK_TYPE_LONG) {
      const char* p = text;
      const int64_t value = LeadingNumber(p);
      const int64_t low = choice->GetLong(SDK_POS_FIRST);
      const int64_t high = choice->GetLong(SDK_POS_LAST);
      const int64_t step = choice->GetLong(SDK_POS_STEP);
      if (value < low || value > high) return false;
      // Steps count from the low end and not from 0. With low end 10 and step 5, 25 is allowed
      // because 15 % 5 is 0, and 27 is refused because 17 % 5 is 2.
      return step == 0 || step == 1 || (value - low) % step == 0;
    }
    return false;
  }
  return (flags & SDK_CHOICE_ANY) != 0;
}

// --- Module version ----------------------------------------------------------------------------

bool SDKCustCtrlC::GetModuleVersion(const char* file, uint32_t* major, uint32_t* minor) {
  if (!moduleVersion.filled) {
    moduleVersion.filled = true;
    DWORD handle = 0;
    const DWORD size = file ? GetFileVersionInfoSizeA(file, &handle) : 0;
    if (size > 0) {
      std::vector<uint8_t> data(size);
      void* root = nullptr;
      UINT length = 0;
      // The path "\\" asks for the root block, the fixed file information. The length test keeps a
      // shorter block from being read as that structure.
      if (GetFileVersionInfoA(file, 0, size, data.data()) && VerQueryValueA(data.data(), "\\", &root, &length) &&
          root && length >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* info = static_cast<const VS_FIXEDFILEINFO*>(root);
        // The major number is in the high word and the minor in the low word: 0x0006000A is
        // version 6.10.
        moduleVersion.major = info->dwFileVersionMS >> 16;
        moduleVersion.minor = info->dwFileVersionMS & 0xFFFF;
      }
    }
  }
  if (major) *major = moduleVersion.major;
  if (minor) *minor = moduleVersion.minor;
  return moduleVersion.major != 0 || moduleVersion.minor != 0;
}

bool SDKCustCtrlC::IsVersionAtLeast(const char* file, uint32_t major, uint32_t minor) {
  uint32_t have = 0, haveMinor = 0;
  // An unreadable version fails the test, even against 0.0.
  if (!GetModuleVersion(file, &have, &haveMinor)) return false;
  // The minor number counts when the majors are equal: 6.2 satisfies 5.80, while 5.79 does not.
  return have > major || (have == major && haveMinor >= minor);
}

// --- Legacy elements -----------------------------------------------------------------------------

const char* SDKCustCtrlC::FindField(const char* text, int32_t n, char separator) {
  if (!text) return nullptr;
  for (int32_t i = 0; i < n; ++i) {
    text = std::strchr(text, separator);
    if (!text) return nullptr;
    ++text;
  }
  // The search for '<' is not confined to field n: if that field holds no element, the first one
  // of a later field is found.
  return std::strchr(text, '<');
}

bool SDKCustCtrlC::FindElement(const char* text, const char* name, int32_t n, char separator, std::string* value) {
  const char* p = FindField(text, n, separator);
  // A remaining text of more than 1023 characters is refused as a whole, with the same answer as
  // an element that is not there.
  if (!p || !name || std::strlen(p) > 1023) return false;
  const size_t nameLength = std::strlen(name);
  while ((p = std::strchr(p, '<')) != nullptr) {
    const char* end = std::strchr(p, '>');
    if (!end) return false;
    const char* body = p + 1;
    const char* colon = static_cast<const char*>(std::memchr(body, ':', static_cast<size_t>(end - body)));
    const char* nameEnd = colon ? colon : end;
    // Comparing the lengths first keeps a mere prefix from matching: "dpi" finds "<dpi:300>" and
    // yields "300", but "dp" does not find it.
    if (static_cast<size_t>(nameEnd - body) == nameLength && std::strncmp(body, name, nameLength) == 0) {
      // An element without a colon, such as "<dpi>", is found with an empty value.
      if (value) value->assign(colon ? colon + 1 : end, end);
      return true;
    }
    p = end + 1;
  }
  return false;
}

// --- Linked controls, colours, focus -----------------------------------------------------------------

void SDKCustCtrlC::ShowLinkedControls(bool show) {
  if (!m_pTag || !m_hWnd) return;
  HWND dialog = GetParent(m_hWnd);
  // The linked items follow the inner control's enabled state, so that state has to be settled
  // before this call. A control with no inner window disables them.
  const BOOL enabled = m_hInner && IsWindowEnabled(m_hInner);
  for (int32_t position = 0;; ++position) {
    // An id of 0 ends the tag's list; an id with no item in this dialog is passed over.
    const int32_t id = m_pTag->GetLinkedItem(position);
    if (id == 0) break;
    HWND item = GetDlgItem(dialog, id);
    if (!item) continue;
    EnableWindow(item, enabled);
    ShowWindow(item, show ? SW_SHOW : SW_HIDE);
  }
}

COLORREF SDKCustCtrlC::GetTextColor() {
  if (m_pTag) {
    const COLORREF colour = m_pTag->GetTextColor();
    // With this value the tag gives no colour of its own, and the control's colour, the default or
    // the one from its properties, is used.
    if (colour != 0xff010101) return colour;
  }
  return m_TextColor;
}

COLORREF SDKCustCtrlC::GetBackColor() {
  if (m_pTag) {
    const COLORREF colour = m_pTag->GetBackColor();
    if (colour != 0xff010101) return colour;
  }
  return m_BackColor;
}

void SDKCustCtrlC::RefreshColors() {
  const COLORREF text = GetTextColor();
  const COLORREF back = GetBackColor();
  // The repaint is asked for only after a real change, so repeated refreshes do not make the
  // control flicker.
  if (text == m_AppliedTextColor && back == m_AppliedBackColor) return;
  m_AppliedTextColor = text;
  m_AppliedBackColor = back;
  if (m_hInner) InvalidateRect(m_hInner, nullptr, FALSE);
}

int32_t SDKCustCtrlC::FocusNextTabStop(bool fromParent) {
  HWND start = fromParent ? m_hWnd : m_hInner;
  HWND focus = GetFocus();
  // When the focus is elsewhere there is nothing to move, and that counts as success.
  // VYX_ERR_SYSTEM is left for the case that no sibling can take the focus.
  if (!start || !focus || (focus != start && focus != m_hInner)) return 0;
  auto takes = [](HWND w) {
    return IsWindowVisible(w) && IsWindowEnabled(w) && (GetWindowLongA(w, GWL_STYLE) & WS_TABSTOP);
  };
  for (HWND w = GetWindow(start, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
    if (takes(w)) {
      SetFocus(w);
      return 0;
    }
  // When nothing after the control takes the focus, the search walks back from it, so the nearest
  // earlier tab stop is chosen and not the first of the dialog.
  for (HWND w = GetWindow(start, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV))
    if (takes(w)) {
      SetFocus(w);
      return 0;
    }
  return VYX_ERR_SYSTEM;
}

// --- Helpers of the classes ----------------------------------------------------------------------------

std::string SDKCustCtrlC::Localised(const std::string& text) const {
  char buffer[1024];
  SDKLocaleScopeC scope(m_pDriver);
  SDKLocalise(text.c_str(), buffer, sizeof buffer);
  return buffer;
}

bool SDKCustCtrlC::TagDisplay() const { return m_pDriver && m_pDriver->m_Controls.m_bTagDisplay; }

void SDKCustCtrlC::ShowError(int32_t code) const {
  SDKShowErrorBox(m_pDriver, VyxComposeError(code, m_pDriver ? m_pDriver->m_wErrorBase : 0));
}

void SDKCustCtrlC::SetTexts(const std::string& text) {
  if (m_hInner) SetWindowTextA(m_hInner, text.c_str());
  if (m_hWnd) SetWindowTextA(m_hWnd, text.c_str());
}

std::string SDKCustCtrlC::InnerText(size_t capacity) const {
  std::vector<char> text(capacity + 1, 0);
  GetWindowTextA(m_hInner, text.data(), static_cast<int>(text.size()));
  return text.data();
}

void SDKCustCtrlC::HideForTag() {
  // This works in one direction: it hides the control for an invisible tag but does not show it
  // again when the tag becomes visible.
  if (!m_pTag || m_pTag->IsVisible()) return;
  EnableBoth(false);
  ShowBoth(false);
}

bool SDKCustCtrlC::Hidden() const {
  return !(GetWindowLongA(m_hWnd, GWL_STYLE) & WS_VISIBLE) || !(GetWindowLongA(m_hInner, GWL_STYLE) & WS_VISIBLE);
}

void SDKCustCtrlC::FitToInner() {
  RECT inner;
  GetWindowRect(m_hInner, &inner);
  SetWindowPos(m_hWnd, nullptr, 0, 0, inner.right - inner.left, inner.bottom - inner.top, SWP_NOMOVE | SWP_NOZORDER);
}

bool SDKCustCtrlC::Scanning() const { return m_pDriver && m_pDriver->m_bScanning; }

// The tag is used without a test, so callers must have made sure that there is one.
bool SDKCustCtrlC::TagEditable() { return m_pTag->IsApplicable() && !Scanning() && !m_pTag->IsDisabled(); }

bool SDKCustCtrlC::RefreshHeld() {
  return m_pDriver && m_pDriver->m_bTimerRefresh && m_pTag && !m_pTag->AllowRefresh();
}

std::string SDKCustCtrlC::TagValueCaption() const {
  char caption[512];
  if (const uint16_t id = m_pTag->GetTagId())
    std::snprintf(caption, sizeof caption, "Tag#%d  Val=%s", static_cast<int>(id), m_FirstText.c_str());
  else
    std::snprintf(caption, sizeof caption, "[%s]  Val=%s", m_pTag->GetName(), m_FirstText.c_str());
  return caption;
}

std::string SDKCustCtrlC::TagDisplayText(const char* text) const {
  if (!text) text = "";
  if (!TagDisplay() || !m_pTag) return text;
  // Texts that do not fit are cut to 255 characters, prefix included. A tag whose id is 0 is named
  // by its name instead.
  char item[256];
  if (const uint16_t id = m_pTag->GetTagId())
    std::snprintf(item, sizeof item, "[tag#%d] %s", static_cast<int>(id), text);
  else
    std::snprintf(item, sizeof item, "[tag<%s>] %s", m_pTag->GetName(), text);
  return item;
}

std::string SDKCustCtrlC::ItemValue(const std::string& item) const {
  // With tag display off nothing was put in front, so a ']' belonging to the value itself must
  // stay untouched.
  if (!TagDisplay()) return item;
  const size_t bracket = item.find(']');
  if (bracket == std::string::npos) return item;
  std::string value = item.substr(bracket + 1);
  // One space is removed, the one TagDisplayText writes after the bracket; further spaces belong
  // to the value.
  if (!value.empty() && value[0] == ' ') value.erase(0, 1);
  return value;
}

bool SDKCustCtrlC::ListsPosition(SDKChoiceBaseC* choice, int32_t i, int32_t count) {
  // The two end positions are listed whatever the numbers say, so the full range stays in reach.
  // With neither number given there is no thinning at all.
  if (i == 0 || i == count - 1 || (m_lFirstNumber == -1 && m_lSecondNumber == -1)) return true;
  const int32_t type = m_pTag->GetType();
  int64_t value = 0;
  if (type == SDK_TYPE_ASCII) return true;
  if (type == SDK_TYPE_RATIONAL) {
    const SDKRatC rational = choice->GetRational(i);
    if (rational.den == 0) return false;
    value = static_cast<int64_t>(rational.num) / rational.den;
  } else if (type == 1 || type == 3 || type == SDK_TYPE_LONG) {
    value = choice->GetLong(i);
  } else {
    return false;
  }
  // A value is listed if it divides the first number or is a multiple of the second. With 600 and
  // 100, 200 passes because 600 % 200 is 0, 400 passes because 400 % 100 is 0, and 250 fails both.
  if (m_lFirstNumber != -1 && value != 0 && static_cast<int64_t>(m_lFirstNumber) % value == 0) return true;
  if (m_lSecondNumber != -1 && m_lSecondNumber != 0 && value % m_lSecondNumber == 0) return true;
  return false;
}

int32_t SDKCustCtrlC::ValuePosition(SDKChoiceBaseC* choice, bool singleEntryRule, bool* found) {
  if (found) *found = false;
  std::string value = m_pTag->GetValueText(0, m_dwMask);
  if (value.size() >= 64) value.clear();
  const int32_t count = choice->GetCount();
  auto number = [](const std::string& text) {
    size_t p = 0;
    return static_cast<int64_t>(Decimal(text, p));
  };
  auto textAt = [this](int32_t position) -> std::string {
    const char* text = m_pTag->GetChoiceText(position, m_dwMask);
    return text ? text : "";
  };
  if (singleEntryRule && count == 1) {
    if (found) *found = true;
    // For a single entry the answer is the value's own number and not a position in the list.
    return static_cast<int32_t>(number(value));
  }
  if (count > 10) {
    const int64_t first = number(textAt(0));
    const int64_t second = number(textAt(1));
    if (first != second) {
      // In a long, evenly spaced list the position can be worked out: with texts 100, 150, 200 and
      // so on, value 300 gives (300 - 100) / 50 = 4. The guess counts if the text there matches;
      // otherwise the full search below runs.
      const int64_t guess = (number(value) - first) / (second - first);
      if (guess >= 0 && guess < count && textAt(static_cast<int32_t>(guess)) == value) {
        if (found) *found = true;
        return static_cast<int32_t>(guess);
      }
    }
  }
  for (int32_t i = 0; i < count; ++i)
    if (textAt(i) == value) {
      if (found) *found = true;
      return i;
    }
  // 0 is also the first position, so a caller that must tell the two apart has to pass found.
  return 0;
}

bool SDKCustCtrlC::ChoiceEnds(SDKChoiceBaseC* choice, int32_t& first, int32_t& last) {
  const int32_t type = m_pTag->GetType();
  // A tag may offer no choice at all (a response the scanner does not
  // report); its empty list has no ends to read, and both read as 0.
  if (choice->GetCount() < 1) {
    first = last = 0;
    return type == 1 || type == 3 || type == SDK_TYPE_LONG || type == SDK_TYPE_RATIONAL;
  }
  if (type == 1 || type == 3 || type == SDK_TYPE_LONG) {
    first = choice->GetLong(SDK_POS_FIRST);
    last = choice->GetLong(SDK_POS_LAST);
    return true;
  }
  if (type == SDK_TYPE_RATIONAL) {
    first = choice->GetRational(SDK_POS_FIRST).AsLong();
    last = choice->GetRational(SDK_POS_LAST).AsLong();
    return true;
  }
  // For other types there are no numeric ends to compare, and the combo box's Update then skips
  // its test for a changed range.
  return false;
}

bool SDKCustCtrlC::CallDriverFunction(const std::string& name) {
  SDKDriverFunction function = SDKFindDriverFunction(m_pDriver, name.c_str(), 128, nullptr);
  if (function) function(m_pDriver, m_hWnd);
  // The answer tells whether the function was found; what the function itself returned is dropped.
  return function != nullptr;
}

void SDKCustCtrlC::ShowCurrentError() const { SDKShowErrorBox(m_pDriver, SDKCurrentErrorCode()); }

void SDKCustCtrlC::EnableBoth(bool enable) {
  if (m_hInner) EnableWindow(m_hInner, enable);
  if (m_hWnd) EnableWindow(m_hWnd, enable);
}

void SDKCustCtrlC::ShowBoth(bool show) {
  if (m_hInner) ShowWindow(m_hInner, show ? SW_SHOW : SW_HIDE);
  if (m_hWnd) ShowWindow(m_hWnd, show ? SW_SHOW : SW_HIDE);
}

// --- The window procedure ------------------------------------------------------------------------------

int32_t SDKCurrentErrorCode() {
  try {
    // The exception being handled is thrown again to learn its type, so this may be called only
    // inside a catch block; elsewhere the bare throw would end the program. Errors thrown as int
    // are codes and are returned unchanged.
    throw;
  } catch (int code) {
    return code;
  } catch (const std::bad_alloc&) {
    return VYX_ERR_NOMEMORY;
  } catch (...) {
    return VYX_ERR_SOFTWARE;
  }
}

LRESULT SDKControlColours(SDKCustCtrlC* control, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The default handling comes first because it sets the device context's colours itself; in the
  // other order it would overwrite the control's.
  const LRESULT brush = DefWindowProcA(hwnd, message, wParam, lParam);
  if (control) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, control->GetTextColor());
    SetBkColor(dc, control->GetBackColor());
  }
  return brush;
}

LRESULT SDKControlGuard(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                        LRESULT (*body)(HWND, UINT, WPARAM, LPARAM)) {
  try {
    return body(hwnd, message, wParam, lParam);
  } catch (...) {
    const int32_t code = SDKCurrentErrorCode();
    SDKCustCtrlC* control = SDKCustCtrlC::FromWindow(hwnd);
    SDKShowErrorBox(control ? control->m_pDriver : SDKGetCurrentDriver(), code);
    // A creation that failed before the control took over fails the window.
    if (message == WM_CREATE) return -1;
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

LRESULT SDKCustCtrlC::OnCreate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The text is read back from the window further down, so the default handling comes first. The
  // control also joins the driver's list before its tag is looked up; if that fails, its
  // destructor takes it off again.
  const LRESULT result = DefWindowProcA(hwnd, message, wParam, lParam);
  m_hWnd = hwnd;
  m_pDriver = SDKGetCurrentDriver();
  if (m_pDriver) m_pDriver->m_Controls.Append(this);
  if (m_hInner) SendMessageA(m_hInner, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), FALSE);
  char text[256] = {};
  GetWindowTextA(hwnd, text, sizeof text);
  // The text is cut where an XML declaration begins, in upper or lower case, so "NAME,A<?xml ..."
  // is parsed as "NAME,A". ParseProperties has already been given the full creation text.
  for (char* p = text; *p; ++p)
    if (std::strncmp(p, "<?", 2) == 0 && (p[2] == 'x' || p[2] == 'X') && (p[3] == 'm' || p[3] == 'M') &&
        (p[4] == 'l' || p[4] == 'L')) {
      *p = 0;
      break;
    }
  ParseWindowText(text, sizeof text);
  if (!m_TagName.empty()) {
    // Without a driver no tag can be found.
    if (!m_pDriver) throw VYX_ERR_BADTAG;
    m_pTag = m_pDriver->GetTagByName(m_TagName.c_str());
  }
  // The first refresh comes last because it may need the driver, the tag and the mask set above.
  Update();
  return result;
}

LRESULT CALLBACK SDKCustCtrlC::ControlWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  SDKCustCtrlC* control = FromWindow(hwnd);
  try {
    if (!control) return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
      case WM_CREATE:
        return control->OnCreate(hwnd, message, wParam, lParam);
      case WM_DESTROY:
        // The pointer is cleared before the object goes, so later messages to the window, and the
        // catch block below, find null and not a deleted control.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        delete control;  // unlinks it from the driver's list
        return DefWindowProcA(hwnd, message, wParam, lParam);
      case WM_SETFOCUS:
        if (!control->m_hInner) break;
        SetFocus(control->m_hInner);
        return 0;
      case WM_ENABLE:
        if (control->m_hInner) EnableWindow(control->m_hInner, static_cast<BOOL>(wParam));
        break;
      case WM_MOUSEACTIVATE:
        return MA_ACTIVATE;
      case WM_SETFONT:
        control->m_hFont = reinterpret_cast<HFONT>(wParam);
        if (control->m_hInner) {
          SendMessageA(control->m_hInner, WM_SETFONT, wParam, TRUE);
          InvalidateRect(control->m_hInner, nullptr, FALSE);
        }
        return 0;
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(control->m_hFont);
      case WM_WINDOWPOSCHANGED: {
        // The default handling is what sends WM_SIZE and WM_MOVE. The inner window then takes the
        // same size, while SWP_NOMOVE keeps it at its place inside the control.
        DefWindowProcA(hwnd, message, wParam, lParam);
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (control->m_hInner && pos)
          SetWindowPos(control->m_hInner, pos->hwndInsertAfter, 0, 0, pos->cx, pos->cy,
                       pos->flags | SWP_NOMOVE | SWP_NOOWNERZORDER);
        return 0;
      }
      case WM_GETDLGCODE:
      case BM_GETCHECK:
      case BM_SETCHECK:
      case BM_GETSTATE:
      case BM_SETSTATE:
      case BM_SETSTYLE:
      case BM_CLICK:
      case BM_GETIMAGE:
      case BM_SETIMAGE:
      case CB_GETDROPPEDCONTROLRECT:
        // These messages are answered by the inner window, so a dialog can treat the control as if
        // it were the button or combo box inside it.
        if (control->m_hInner) return SendMessageA(control->m_hInner, message, wParam, lParam);
        break;
      default:
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
  } catch (...) {
    const int32_t code = SDKCurrentErrorCode();
    // The control may be gone already when its own destruction threw.
    control = FromWindow(hwnd);
    // A name that matches no tag gets a message with that name, and the -1 makes a WM_CREATE fail.
    // Other errors go to the error box and then to the default handling.
    if (control && (code == VYX_ERR_BADTAG || code == VYX_ERR_PARAM) && !control->m_TagName.empty()) {
      char text[100];
      std::snprintf(text, sizeof text, "Can't find tag (%s)", control->m_TagName.c_str());
      MessageBoxA(nullptr, text, "QDDK Create Control", MB_OK | MB_ICONINFORMATION);
      return -1;
    }
    SDKShowErrorBox(control ? control->m_pDriver : SDKGetCurrentDriver(), code);
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

LRESULT SDKCreateControl(HWND hwnd, LPARAM createStruct, SDKCustCtrlC* control, const char* innerClass,
                         DWORD innerStyle, int width, int height, HMENU innerId, DWORD innerExStyle,
                         void (*prepare)(SDKCustCtrlC*, HWND, const CREATESTRUCTA*)) {
  // Until the release below, an exception deletes the control. From then on the window holds it
  // and WM_DESTROY deletes it.
  std::unique_ptr<SDKCustCtrlC> owned(control);
  const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(createStruct);
  control->ParseProperties(cs ? cs->lpszName : nullptr);
  if (innerClass) {
    control->m_hInner = CreateWindowExA(innerExStyle, innerClass, "", innerStyle, 0, 0, width, height, hwnd, innerId,
                                        cs ? cs->hInstance : nullptr, nullptr);
    if (!control->m_hInner) throw VYX_ERR_SYSTEM;
  }
  // This runs before the object is stored in the window, so messages the inner window sends to its
  // parent meanwhile find no control.
  if (prepare) prepare(control, hwnd, cs);
  control->m_hWnd = hwnd;
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owned.release()));
  // The base procedure is called directly, as the class's own procedure would answer WM_CREATE by
  // creating the control a second time.
  return SDKCustCtrlC::ControlWndProc(hwnd, WM_CREATE, 0, createStruct);
}

HBITMAP SDKLoadListedBitmap(SDKDriverBaseC* driver, const std::string& name, UINT flags) {
  if (!driver) return nullptr;
  // The modules are tried in list order and the first that has the bitmap wins. A joined name of
  // more than 127 characters is passed over for that module alone. The caller must delete the
  // bitmap unless the flags include LR_SHARED.
  for (SDKResourceModuleC* entry = driver->GetResourceModules(); entry; entry = entry->next) {
    const std::string joined = std::string(entry->prefix ? entry->prefix : "") + name;
    if (joined.size() > 127) continue;
    if (HANDLE image = LoadImageA(entry->module, joined.c_str(), IMAGE_BITMAP, 0, 0, flags))
      return static_cast<HBITMAP>(image);
  }
  return nullptr;
}

bool SDKPressedInPanel(HWND hwnd, WPARAM wParam) {
  if (!wParam) return false;
  // If the class name cannot be read, for instance because there is no parent, the buffer stays
  // empty and the answer is false.
  char name[64] = {};
  GetClassNameA(GetParent(hwnd), name, sizeof name);
  return strcasecmp(name, "SDKDialogPanel") == 0;
}
