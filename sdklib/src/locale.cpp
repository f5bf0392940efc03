// Localised texts through the runtime's localisation library, bound when it
// is present; without it every text is used as written.
//
// A text is localised by its English text: the lookup (rtlocale 64) answers
// a handle of the translation, or none, and the size the result needs; the
// copy (rtlocale 67) writes the translation into the destination. Without a
// handle the English text itself is copied.
#include <cstring>
#include <string>

#include "qorb/rtlocale.h"
#include "sdklib/driverbase.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"
#include "win32/module.h"

namespace {

struct LocaleRuntime {
  decltype(&VyxlLookup) lookup = nullptr;
  decltype(&VyxlCopy) copy = nullptr;
  decltype(&VyxlSelect) select = nullptr;
  decltype(&VyxlOpenFile) openFile = nullptr;
  decltype(&VyxlLocaliseDialog) localiseDialog = nullptr;
  decltype(&VyxlLanguage) language = nullptr;
  LocaleRuntime() {
    if (HMODULE module = LoadLibraryA("rtlocale")) {
      lookup = reinterpret_cast<decltype(lookup)>(GetProcAddress(module, "VyxlLookup"));
      copy = reinterpret_cast<decltype(copy)>(GetProcAddress(module, "VyxlCopy"));
      select = reinterpret_cast<decltype(select)>(GetProcAddress(module, "VyxlSelect"));
      openFile = reinterpret_cast<decltype(openFile)>(GetProcAddress(module, "VyxlOpenFile"));
      localiseDialog = reinterpret_cast<decltype(localiseDialog)>(GetProcAddress(module, "VyxlLocaliseDialog"));
      language = reinterpret_cast<decltype(language)>(GetProcAddress(module, "VyxlLanguage"));
    }
  }
};

const LocaleRuntime& Runtime() {
  static const LocaleRuntime runtime;
  return runtime;
}

// Drops a UTF-8 character that a cut at length split from the end of text
// (its lead byte and the continuation bytes that made it in); answers the
// new length. A text that is not UTF-8 keeps every byte.
size_t CutAtCharacter(char* text, size_t length) {
  size_t lead = length;
  size_t back = 0;
  while (lead > 0 && back < 4 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
    --lead;
    ++back;
  }
  if (lead == 0) return length;
  const auto first = static_cast<unsigned char>(text[lead - 1]);
  const size_t need = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  if (need > 1 && back + 1 < need) {
    text[lead - 1] = '\0';
    return lead - 1;
  }
  return length;
}

// Localises text into buffer (size > 0); answers true when the whole result
// fitted, false when it was cut (at a character boundary) to size - 1 bytes.
// *translated tells whether the result is a translation.
bool LocaliseInto(const char* text, char* buffer, int32_t size, bool* translated) {
  int32_t needed = 0;
  const intptr_t handle = Runtime().lookup && Runtime().copy ? Runtime().lookup(text, &needed) : 0;
  *translated = handle != 0 && Runtime().copy(buffer, handle, size) == 0;
  if (!*translated) {
    SDKCopyString(buffer, text, size);
    needed = static_cast<int32_t>(std::strlen(text) + 1);
  }
  if (needed <= size) return true;
  CutAtCharacter(buffer, std::strlen(buffer));
  return false;
}

// The conversions of a printf format, one entry each: an argument position
// ("2$"), every '*' (with its position), the length modifier and the
// conversion letter; "%%" is none. Flags, widths and precisions given as
// digits take no argument and are left out. Answers false for a conversion
// that is incomplete or unknown; *bad then receives the offset of its '%'.
bool Conversions(const char* format, std::string* out, size_t* bad) {
  auto digits = [](const char*& p) {
    const char* start = p;
    while (*p >= '0' && *p <= '9') ++p;
    return std::string(start, p);
  };
  // An argument position "N$", kept when present.
  auto position = [&](const char*& p) {
    const char* start = p;
    const std::string n = digits(p);
    if (!n.empty() && *p == '$') {
      ++p;
      return n + "$";
    }
    p = start;
    return std::string();
  };
  for (const char* p = format; *p;) {
    if (*p++ != '%') continue;
    if (*p == '%') {
      ++p;
      continue;
    }
    const char* start = p - 1;
    std::string entry = position(p);
    while (*p && std::strchr("-+ #0'", *p)) ++p;
    if (*p == '*') {
      ++p;
      entry += "*" + position(p);
    } else {
      digits(p);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        entry += "*" + position(p);
      } else {
        digits(p);
      }
    }
    static const char* const kLengths[] = {"hh", "ll", "I64", "I32", "h", "l", "L", "q", "j", "z", "t", "I", "w"};
    for (const char* length : kLengths) {
      const size_t n = std::strlen(length);
      if (std::strncmp(p, length, n) == 0) {
        entry.append(p, n);
        p += n;
        break;
      }
    }
    if (!*p || !std::strchr("diouxXfFeEgGaAcspnCS", *p)) {
      *bad = static_cast<size_t>(start - format);
      return false;
    }
    entry += *p++;
    *out += entry + ";";
  }
  return true;
}

}  // namespace

void SDKLocalise(const char* text, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  bool translated = false;
  LocaliseInto(text ? text : "", buffer, size, &translated);
}

const char* SDKLocalisedText(const char* text, SDKDriverBaseC* driver) {
  SDKLocaleScopeC scope(driver);
  char* buffer = SDKNextTextBuffer();
  SDKLocalise(text, buffer, 1024);
  return buffer;
}

const char* SDKLocalisedFormat(const char* format, char* buffer, int32_t size, SDKDriverBaseC* driver) {
  if (!buffer || size <= 0) return buffer;
  SDKLocaleScopeC scope(driver);
  if (!format) format = "";
  bool translated = false;
  const bool whole = LocaliseInto(format, buffer, size, &translated);
  if (translated) {
    // A translation is used only as a whole and with the English format's
    // conversions: other ones would make the formatting that follows read
    // its arguments as other types.
    std::string english, translation;
    size_t bad = 0;
    if (whole && Conversions(format, &english, &bad) && Conversions(buffer, &translation, &bad) &&
        english == translation)
      return buffer;
    SDKCopyString(buffer, format, size);
    if (std::strlen(format) + 1 <= static_cast<size_t>(size)) return buffer;
    CutAtCharacter(buffer, std::strlen(buffer));
  } else if (whole) {
    return buffer;
  }
  // The English format, cut to the buffer: a conversion the cut split is
  // dropped whole.
  std::string unused;
  size_t bad = 0;
  if (!Conversions(buffer, &unused, &bad)) buffer[bad] = '\0';
  return buffer;
}

uint16_t SDKLocaleLanguage() { return Runtime().language ? Runtime().language() : 0; }

void SDKLocaliseDialog(HWND dialog) {
  if (Runtime().localiseDialog && dialog) Runtime().localiseDialog(static_cast<intptr_t>(reinterpret_cast<uintptr_t>(dialog)));
}

int32_t SDKOpenLocaleFile(const char* name) {
  if (!Runtime().openFile) return VYX_ERR_NOTFOUND;
  return Runtime().openFile(name ? name : "");
}

SDKLocaleScopeC::SDKLocaleScopeC(SDKDriverBaseC* driver) : m_pDriver(driver) {
  if (!m_pDriver) return;
  if (m_pDriver->m_lLocaleCount++ == 0 && Runtime().select) Runtime().select(m_pDriver->m_szModuleName);
}

SDKLocaleScopeC::~SDKLocaleScopeC() {
  if (!m_pDriver) return;
  if (--m_pDriver->m_lLocaleCount == 0 && Runtime().select) Runtime().select(nullptr);
}
