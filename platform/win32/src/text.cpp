/*
 * Converts between UTF-8 and UTF-16, maps case, compares, copies and steps through text for the
 * Win32 string calls. The accepted ANSI code pages are treated as UTF-8, so they and CP_UTF8 share
 * one conversion and differ in the arguments allowed. Case mapping comes down to mapCase for one
 * code point; mapUtf16 applies it to a buffer, and mapUtf8 goes through mapUtf16 one character at
 * a time. Comparisons run on UTF-16 in compareText, so the A forms convert first.
 */
#include "win32/text.h"

#include <locale.h>
#include <wctype.h>

#include <cstring>
#include <string>

#include "textcase.h"
#include "win32/errors.h"
#include "win32/utf.h"

namespace win32 {
namespace {

// Case mapping from the C.UTF-8 locale's tables, whatever locale the process
// runs in; plain ASCII when that locale is missing.
locale_t caseLocale() {
  // Created once, on first use, and kept for the life of the process. A failed creation is kept
  // too, as null, which mapCase checks for.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

// Maps one code point to exactly one code point. ASCII is handled without the locale, so it works
// even when caseLocale gives null; other characters then come back unchanged.
char32_t mapCase(char32_t c, bool upper) {
  if (c < 0x80) {
    if (upper && c >= 'a' && c <= 'z') return c - 32;
    if (!upper && c >= 'A' && c <= 'Z') return c + 32;
    return c;
  }
  locale_t loc = caseLocale();
  if (!loc) return c;
  wint_t r = upper ? towupper_l(static_cast<wint_t>(c), loc) : towlower_l(static_cast<wint_t>(c), loc);
  return static_cast<char32_t>(r);
}

void mapUtf16(char16_t* text, size_t length, bool upper);

// Maps UTF-8 text in place, one character at a time; a character whose
// mapping has another encoded length, and any invalid byte, stays as it is.
void mapUtf8(char* text, size_t length, bool upper) {
  size_t i = 0;
  while (i < length) {
    // Groups a byte with the continuation bytes (10xxxxxx) after it, without reading past length.
    size_t len = 1;
    while (i + len < length && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80) ++len;
    std::string_view original(text + i, len);
    std::u16string wide = toUtf16(original);
    // Only text that survives the round trip is valid UTF-8 and may be rewritten; otherwise the
    // bytes stay.
    if (toUtf8(wide) == original) {
      mapUtf16(wide.data(), wide.size(), upper);
      std::string mapped = toUtf8(wide);
      // The buffer cannot grow or shrink. Dotless i (U+0131) takes two bytes but its upper case
      // "I" takes one, so it is left alone.
      if (mapped.size() == len) std::memcpy(text + i, mapped.data(), len);
    }
    i += len;
  }
}

void mapUtf16(char16_t* text, size_t length, bool upper) {
  for (size_t i = 0; i < length; ++i) {
    char16_t u = text[i];
    // A high surrogate followed by a low one is mapped as one code point: D801 DC28 is U+10428,
    // whose upper case U+10400 is written back as D801 DC00.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      char32_t m = mapCase(c, upper);
      if (m >= 0x10000) {
        m -= 0x10000;
        text[i] = static_cast<char16_t>(0xD800 | (m >> 10));
        text[i + 1] = static_cast<char16_t>(0xDC00 | (m & 0x3FF));
      }
      // Steps over the low half, which has been dealt with together with the high one.
      ++i;
      continue;
    }
    // A surrogate without its partner is no character and stays as it is.
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    char32_t m = mapCase(u, upper);
    if (m < 0x10000) text[i] = static_cast<char16_t>(m);
  }
}

// Linguistic-order comparison of two UTF-16 texts (see lstrcmp).
int compareText(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  // Letters decide first, then length, and case only breaks a tie. So "a" sorts before "B",
  // although its code is higher, and "ab" before "Abc".
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    char32_t x = lowerCase(a[i]), y = lowerCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  if (ignoreCase) return 0;
  for (size_t i = 0; i < n; ++i) {
    // Reached only when both texts have equal length and match once lowered, so the first
    // differing unit decides: "ab" against "Ab" gives -1.
    if (a[i] == b[i]) continue;
    // Same letter in another case: lower case first.
    bool aLower = lowerCase(a[i]) == a[i];
    return aLower ? -1 : 1;
  }
  return 0;
}

bool isAnsiCodePage(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_MACCP || codePage == CP_THREAD_ACP;
}

}  // namespace

char32_t upperCase(char32_t c) { return mapCase(c, true); }
char32_t lowerCase(char32_t c) { return mapCase(c, false); }

std::u16string upperCase(std::u16string_view text) {
  std::u16string s(text);
  mapUtf16(s.data(), s.size(), true);
  return s;
}

int compareNoCase(std::u16string_view a, std::u16string_view b) { return compareText(a, b, true); }

}  // namespace win32

using namespace win32;

// Returns the number of UTF-16 units written, or needed when targetSize is 0; 0 means failure,
// with the reason in the last error.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR target,
                        int targetSize) {
  if (!isAnsiCodePage(codePage) && codePage != CP_UTF8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Flags are checked for CP_UTF8 alone; with the ANSI pages, those other than
  // MB_ERR_INVALID_CHARS are accepted without effect.
  if (codePage == CP_UTF8 && (flags & ~MB_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (!source || sourceLength == 0 || sourceLength < -1 || targetSize < 0 || (!target && targetSize)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminator is converted and counted, so "abc" gives 4. With an explicit length the
  // output has a terminator only if the input includes one.
  size_t n = sourceLength == -1 ? std::strlen(source) + 1 : static_cast<size_t>(sourceLength);
  std::string_view in(source, n);
  std::u16string out = toUtf16(in);
  // Invalid input shows as a difference after converting back, so no separate validator is needed.
  if ((flags & MB_ERR_INVALID_CHARS) && toUtf8(out) != in) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (targetSize == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(targetSize)) {
    // The part that fits is still delivered, though the call returns 0.
    std::memcpy(target, out.data(), static_cast<size_t>(targetSize) * sizeof(char16_t));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(target, out.data(), out.size() * sizeof(char16_t));
  return static_cast<int>(out.size());
}

// The reverse of MultiByteToWideChar, with sizes and the result counted in bytes for the target
// and in UTF-16 units for the source.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR target,
                        int targetSize, LPCSTR defaultChar, LPBOOL usedDefault) {
  if (!isAnsiCodePage(codePage) && codePage != CP_UTF8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (codePage == CP_UTF8) {
    if (flags & ~WC_ERR_INVALID_CHARS) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
    // CP_UTF8 does not allow the default-character arguments, so a caller must pass null for both.
    if (defaultChar || usedDefault) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  }
  if (!source || sourceLength == 0 || sourceLength < -1 || targetSize < 0 || (!target && targetSize)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The ANSI pages are written as UTF-8 too, so defaultChar is not consulted and the answer is
  // FALSE.
  if (usedDefault) *usedDefault = FALSE;
  size_t n = sourceLength == -1 ? wideLength(source) + 1 : static_cast<size_t>(sourceLength);
  std::u16string_view in(source, n);
  std::string out = toUtf8(in);
  if ((flags & WC_ERR_INVALID_CHARS) && toUtf16(out) != in) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (targetSize == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(targetSize)) {
    std::memcpy(target, out.data(), static_cast<size_t>(targetSize));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(target, out.data(), out.size());
  return static_cast<int>(out.size());
}

int lstrlenA(LPCSTR text) { return text ? static_cast<int>(std::strlen(text)) : 0; }
int lstrlenW(LPCWSTR text) { return static_cast<int>(wideLength(text)); }

LPSTR lstrcpyA(LPSTR target, LPCSTR source) {
  if (!target || !source) return nullptr;
  return std::strcpy(target, source);
}

LPWSTR lstrcpyW(LPWSTR target, LPCWSTR source) {
  if (!target || !source) return nullptr;
  size_t n = wideLength(source);
  // Moves n + 1 units to take the terminator along; memmove allows the texts to overlap. The
  // target must have room, as no size is given.
  std::memmove(target, source, (n + 1) * sizeof(char16_t));
  return target;
}

// size counts the terminator, so at most size - 1 bytes are copied. A size of 0 or less leaves the
// target untouched, without a terminator.
LPSTR lstrcpynA(LPSTR target, LPCSTR source, int size) {
  if (!target || !source) return nullptr;
  if (size <= 0) return target;
  size_t max = static_cast<size_t>(size - 1);
  size_t n = 0;
  while (n < max && source[n]) ++n;
  // A nonzero source[n] means the text was cut. For "aé" (61 C3 A9) and size 3, n is 2 and points
  // at A9, so it moves back to 1 and only "a" is copied.
  if (source[n]) {
    // Cut before a partial UTF-8 sequence.
    while (n > 0 && (static_cast<unsigned char>(source[n]) & 0xC0) == 0x80) --n;
  }
  std::memmove(target, source, n);
  target[n] = '\0';
  return target;
}

LPWSTR lstrcpynW(LPWSTR target, LPCWSTR source, int size) {
  if (!target || !source) return nullptr;
  if (size <= 0) return target;
  size_t max = static_cast<size_t>(size - 1);
  size_t n = 0;
  while (n < max && source[n]) ++n;
  std::memmove(target, source, n * sizeof(char16_t));
  target[n] = u'\0';
  return target;
}

LPSTR lstrcatA(LPSTR target, LPCSTR source) {
  if (!target || !source) return nullptr;
  return std::strcat(target, source);
}

LPWSTR lstrcatW(LPWSTR target, LPCWSTR source) {
  if (!target || !source) return nullptr;
  // Starts copying on the target's old terminator; the source brings the new one.
  lstrcpyW(target + wideLength(target), source);
  return target;
}

// Null compares as an empty text.
int lstrcmpA(LPCSTR a, LPCSTR b) {
  return compareText(toUtf16(a ? a : ""), toUtf16(b ? b : ""), false);
}
int lstrcmpW(LPCWSTR a, LPCWSTR b) { return compareText(wideView(a), wideView(b), false); }
int lstrcmpiA(LPCSTR a, LPCSTR b) {
  return compareText(toUtf16(a ? a : ""), toUtf16(b ? b : ""), true);
}
int lstrcmpiW(LPCWSTR a, LPCWSTR b) { return compareText(wideView(a), wideView(b), true); }

namespace {

// Win32 callers may pass a character in place of a pointer, marked by zero in all bits above the
// low 16. Null matches too, so mapNarrow and mapWide return it as null without reading memory.
bool isSingleChar(const void* p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }

LPSTR mapNarrow(LPSTR text, bool upper) {
  if (isSingleChar(text)) {
    uintptr_t c = reinterpret_cast<uintptr_t>(text) & 0xFF;
    // A byte from 0x80 up is only a piece of a UTF-8 character and is returned unchanged.
    if (c < 0x80) c = mapCase(static_cast<char32_t>(c), upper);
    return reinterpret_cast<LPSTR>(c);
  }
  mapUtf8(text, std::strlen(text), upper);
  return text;
}

LPWSTR mapWide(LPWSTR text, bool upper) {
  if (isSingleChar(text)) {
    char32_t c = mapCase(static_cast<char32_t>(reinterpret_cast<uintptr_t>(text) & 0xFFFF), upper);
    return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(c < 0x10000 ? c : 0));
  }
  mapUtf16(text, wideLength(text), upper);
  return text;
}

}  // namespace

LPSTR CharUpperA(LPSTR text) { return mapNarrow(text, true); }
LPSTR CharLowerA(LPSTR text) { return mapNarrow(text, false); }
LPWSTR CharUpperW(LPWSTR text) { return mapWide(text, true); }
LPWSTR CharLowerW(LPWSTR text) { return mapWide(text, false); }

// length is in bytes and alone bounds the work: a zero byte does not end it, unlike in CharUpperA.
DWORD CharUpperBuffA(LPSTR text, DWORD length) {
  if (!text) return 0;
  mapUtf8(text, length, true);
  return length;
}
DWORD CharLowerBuffA(LPSTR text, DWORD length) {
  if (!text) return 0;
  mapUtf8(text, length, false);
  return length;
}
DWORD CharUpperBuffW(LPWSTR text, DWORD length) {
  if (!text) return 0;
  mapUtf16(text, length, true);
  return length;
}
DWORD CharLowerBuffW(LPWSTR text, DWORD length) {
  if (!text) return 0;
  mapUtf16(text, length, false);
  return length;
}

// Stays put at the terminator. Otherwise it skips the continuation bytes too, so "é" is one step
// of two bytes; the terminator is not a continuation byte and stops the loop.
LPSTR CharNextA(LPCSTR text) {
  if (!text || !*text) return const_cast<LPSTR>(text);
  const char* p = text + 1;
  while ((static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
  return const_cast<LPSTR>(p);
}

LPWSTR CharNextW(LPCWSTR text) {
  if (!text || !*text) return const_cast<LPWSTR>(text);
  return const_cast<LPWSTR>(text + 1);
}

// Backs up to the byte that starts the previous character, but not past start: from the end of
// "aé" it goes over A9 to C3, at offset 1.
LPSTR CharPrevA(LPCSTR start, LPCSTR current) {
  if (!start || !current || current <= start) return const_cast<LPSTR>(start);
  const char* p = current - 1;
  while (p > start && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) --p;
  return const_cast<LPSTR>(p);
}

// Steps by one UTF-16 unit, so a surrogate pair takes two calls.
LPWSTR CharPrevW(LPCWSTR start, LPCWSTR current) {
  if (!start || !current || current <= start) return const_cast<LPWSTR>(start);
  return const_cast<LPWSTR>(current - 1);
}
