// The INI profile functions: a line-preserving editor over text files.
#include "win32/profile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "fsutil.h"
#include "win32/errors.h"
#include "win32/folders.h"
#include "win32/path.h"
#include "win32/utf.h"

namespace win32 {
namespace {

// Reads and edits INI text by loading the whole file into a vector of lines, working on those
// lines and, for a change, writing the file back. The exported A and W functions are thin: wide
// arguments become UTF-8, one set of internal functions does the work, and reads go out through a
// shared buffer copier. Nothing is kept between calls, so a read sees the file as it is at that
// moment. The shared state is one process-wide mutex, held across load, lookup, edit and save.
// Lines that an edit does not touch keep their text, comments and order, though line endings
// become CRLF.
std::mutex& profileLock() {
  // Allocated once and never freed, so a call made during static destruction still finds a live
  // mutex.
  static std::mutex* m = new std::mutex;
  return *m;
}

// Strips blanks and tabs only. The result is a view into the argument's storage, and an all-blank
// input gives an empty view.
std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Remembered from the byte order mark at load so that save writes the file back in the same form.
// A new file is UTF-8 without a mark.
enum class Encoding { Utf8, Utf8Bom, Utf16 };

struct Ini {
  std::string host;
  bool existed = false;
  Encoding encoding = Encoding::Utf8;
  std::vector<std::string> lines;

  // The name of a section header line, if the line is one.
  static std::optional<std::string_view> header(std::string_view line) {
    line = trim(line);
    // The closing bracket is optional and text after it is ignored: "[ Fonts ] x" and "[Fonts"
    // both name the section "Fonts".
    if (line.empty() || line[0] != '[') return std::nullopt;
    line.remove_prefix(1);
    size_t close = line.find(']');
    if (close != std::string_view::npos) line = line.substr(0, close);
    return trim(line);
  }

  // Splits an entry line; false for blank lines, comments and headers.
  static bool entry(std::string_view line, std::string_view& key, std::string_view& value, bool& hasValue) {
    // key and value are views into the line, so they are valid only until that line is changed.
    // When the result is false, the outputs are left as they were.
    line = trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '[') return false;
    // The first '=' splits the line, so "a = b=c" gives key "a" and value "b=c". A line without
    // '=' is still an entry, with hasValue false.
    size_t eq = line.find('=');
    hasValue = eq != std::string_view::npos;
    key = trim(line.substr(0, hasValue ? eq : line.size()));
    value = hasValue ? trim(line.substr(eq + 1)) : std::string_view();
    return true;
  }

  // Index of the section's header line, or npos.
  size_t findSection(std::string_view name) const {
    name = trim(name);
    // The first match wins: a later section of the same name is not reached by key lookups or
    // edits.
    for (size_t i = 0; i < lines.size(); ++i)
      if (auto h = header(lines[i]); h && sameName(*h, name)) return i;
    return std::string::npos;
  }

  // One past the section's last line (the next header or the end).
  size_t sectionEnd(size_t headerLine) const {
    size_t i = headerLine + 1;
    while (i < lines.size() && !header(lines[i])) ++i;
    return i;
  }

  // Searches only this section and returns the first match. A bare key without '=' matches too, so
  // callers that want a value must still check hasValue.
  size_t findKey(size_t headerLine, std::string_view key) const {
    key = trim(key);
    size_t end = sectionEnd(headerLine);
    for (size_t i = headerLine + 1; i < end; ++i) {
      std::string_view k, v;
      bool hasValue;
      if (entry(lines[i], k, v, hasValue) && sameName(k, key)) return i;
    }
    return std::string::npos;
  }

  // Removes the section's header and all its lines.
  void eraseSection(size_t headerLine) {
    // Comments and blank lines up to the next header go with the section.
    lines.erase(lines.begin() + static_cast<ptrdiff_t>(headerLine),
                lines.begin() + static_cast<ptrdiff_t>(sectionEnd(headerLine)));
  }

  // One past the last non-blank line of the section's body.
  size_t bodyEnd(size_t headerLine) const {
    // New entries are inserted here so that the blank lines before the next header stay in place.
    // With "[a]", "x=1", "", "[b]" the section ends at 3 but its body ends at 2. An empty body
    // gives headerLine + 1, never the header itself.
    size_t end = sectionEnd(headerLine);
    while (end > headerLine + 1 && trim(lines[end - 1]).empty()) --end;
    return end;
  }
};

std::string iniHostPath(const char* file) {
  std::string name = file ? file : "win.ini";
  // A bare file name is looked up in the Windows folder, not the current directory; a name with
  // either kind of slash is taken as a path.
  if (name.find_first_of("\\/") == std::string::npos) return hostPath(specialFolder(CSIDL_WINDOWS) + "/" + name);
  return hostPath(name);
}

// Accepts CRLF, lone CR and lone LF. A break at the very end adds no empty line, so loading and
// saving again does not make the file grow.
void splitLines(std::string_view text, std::vector<std::string>& lines) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      // Steps over the LF of a CRLF pair, which would otherwise count as a second, empty line.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
}

// Loads the file; a missing file is an empty one. False (with the last
// error set) only when an existing file cannot be read.
bool load(const char* file, Ini& ini) {
  ini.host = iniHostPath(file);
  std::string bytes;
  if (!readWholeFile(ini.host, bytes)) {
    // errno has to be read straight after the failed read. A missing file or folder counts as
    // success with no lines, which lets a write start a new file.
    if (errno == ENOENT || errno == ENOTDIR) return true;
    SetLastError(errorFromErrno(errno, ini.host));
    return false;
  }
  ini.existed = true;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    ini.encoding = Encoding::Utf16;
    std::u16string wide;
    // Pairs are little-endian: after the mark, 41 00 becomes 0x0041. The i + 1 test drops an odd
    // last byte.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                    (static_cast<unsigned char>(bytes[i + 1]) << 8));
    bytes = toUtf8(wide);
  } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    ini.encoding = Encoding::Utf8Bom;
    bytes.erase(0, 3);
  }
  splitLines(bytes, ini.lines);
  return true;
}

bool save(const Ini& ini) {
  struct stat st;
  // Checked before anything is written. When stat fails, as for a file not there yet, the check is
  // passed over and the write goes ahead.
  if (stat(ini.host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && isReadOnlyMode(st.st_mode))
    return failWith(ERROR_ACCESS_DENIED);
  std::string text;
  for (const auto& line : ini.lines) text += line + "\r\n";
  std::string bytes;
  if (ini.encoding == Encoding::Utf16) {
    bytes = "\xFF\xFE";
    for (char16_t c : toUtf16(text)) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
  } else {
    if (ini.encoding == Encoding::Utf8Bom) bytes = "\xEF\xBB\xBF";
    bytes += text;
  }
  return writeFileAtomically(ini.host, bytes);
}

// What a read answers: one value, or a list of texts.
struct Answer {
  bool isList = false;
  std::string value;
  std::vector<std::string> items;
};

// Only trailing blanks are removed from the default, so "  ab  " becomes "  ab". A null default
// reads as an empty string.
std::string defaultText(const char* fallback) {
  std::string_view d = fallback ? fallback : "";
  while (!d.empty() && (d.back() == ' ' || d.back() == '\t')) d.remove_suffix(1);
  return std::string(d);
}

std::string unquote(std::string_view v) {
  // Removes one pair of matching quotes, which is how a value keeps its outer blanks. A lone quote
  // or a mismatched pair stays as it is.
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
  return std::string(v);
}

Answer readString(const char* section, const char* key, const char* fallback, const char* file) {
  Answer a;
  std::lock_guard<std::mutex> guard(profileLock());
  Ini ini;
  // The result is not checked: if the file cannot be read, the lines stay empty and the caller
  // gets the default or an empty list.
  load(file, ini);
  // A null section asks for the section names and a null key for the section's key names; the
  // section test comes first, so key is ignored here.
  if (!section) {
    a.isList = true;
    for (const auto& line : ini.lines)
      if (auto h = Ini::header(line)) a.items.emplace_back(*h);
    return a;
  }
  size_t head = ini.findSection(section);
  if (!key) {
    a.isList = true;
    if (head == std::string::npos) return a;
    size_t end = ini.sectionEnd(head);
    for (size_t i = head + 1; i < end; ++i) {
      std::string_view k, v;
      bool hasValue;
      if (Ini::entry(ini.lines[i], k, v, hasValue)) a.items.emplace_back(k);
    }
    return a;
  }
  size_t line = head == std::string::npos ? head : ini.findKey(head, key);
  std::string_view k, v;
  bool hasValue = false;
  // hasValue stays false for a missing section, a missing key or a key without '='; all three give
  // the default. "key=" has a value, the empty one, and does not.
  if (line != std::string::npos) Ini::entry(ini.lines[line], k, v, hasValue);
  a.value = hasValue ? unquote(v) : defaultText(fallback);
  return a;
}

Answer readSection(const char* section, const char* file) {
  Answer a;
  a.isList = true;
  std::lock_guard<std::mutex> guard(profileLock());
  Ini ini;
  load(file, ini);
  size_t head = section ? ini.findSection(section) : std::string::npos;
  if (head == std::string::npos) return a;
  size_t end = ini.sectionEnd(head);
  for (size_t i = head + 1; i < end; ++i) {
    std::string_view k, v;
    bool hasValue;
    if (!Ini::entry(ini.lines[i], k, v, hasValue)) continue;
    // Entries are rebuilt from their trimmed parts, so "  a = 1 " is returned as "a=1". Unlike a
    // single-value read, quotes are kept.
    a.items.push_back(hasValue ? std::string(k) + "=" + std::string(v) : std::string(k));
  }
  return a;
}

template <class C>
std::basic_string<C> as(const std::string& s) {
  // The branch must be chosen at compile time, because the two returns have different string
  // types. Narrow callers receive the UTF-8 bytes unchanged.
  if constexpr (sizeof(C) == 1) return s;
  else return toUtf16(s);
}

// Copies an answer into a caller's buffer with the Windows size rules.
template <class C>
DWORD deliver(const Answer& a, C* buffer, DWORD size) {
  // size counts characters of type C, not bytes, and the returned counts leave out the final
  // terminator.
  if (!buffer || size == 0) return 0;
  if (!a.isList) {
    std::basic_string<C> v = as<C>(a.value);
    // One place is kept for the terminator: "hello" with size 4 stores "hel" and returns 3.
    size_t n = v.size() < size ? v.size() : size - 1;
    std::copy(v.begin(), v.begin() + n, buffer);
    buffer[n] = 0;
    return static_cast<DWORD>(n);
  }
  std::basic_string<C> all;
  for (const auto& item : a.items) {
    all += as<C>(item);
    all += C(0);
  }
  // Handled apart because the code below writes two terminators and computes size - 2, which would
  // wrap around for 1.
  if (size == 1) {
    buffer[0] = 0;
    return 0;
  }
  // Each item already carries its own null, so one more ends the list: "a" and "b" take 4
  // characters, need size 5 and return 4.
  if (all.size() + 1 <= size) {
    std::copy(all.begin(), all.end(), buffer);
    buffer[all.size()] = 0;
    // An empty list still gets two nulls, so a caller walking the list finds its end.
    if (all.empty()) buffer[1] = 0;
    return static_cast<DWORD>(all.size());
  }
  // A list that does not fit is cut and closed with two nulls. The same "a", "b" with size 4
  // leaves "a" and returns 2, so a result of size - 2 tells the caller of the cut.
  std::copy(all.begin(), all.begin() + (size - 2), buffer);
  buffer[size - 2] = 0;
  buffer[size - 1] = 0;
  return size - 2;
}

bool hasLineBreak(const char* s) { return s && strpbrk(s, "\r\n") != nullptr; }

BOOL writeString(const char* section, const char* key, const char* value, const char* file) {
  if (!section) {
    // Windows flushes its cache for an all-null call; nothing is cached here.
    return (!key && !value) ? TRUE : failWith(ERROR_INVALID_PARAMETER);
  }
  // A line break or a bracket in a name would change the file's structure.
  if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value) || strchr(section, ']') ||
      (key && (strchr(key, '=') || trim(key).empty() || trim(key)[0] == '[' || trim(key)[0] == ';')))
    return failWith(ERROR_INVALID_PARAMETER);
  // Held from load to save, so that two threads writing different keys do not overwrite each
  // other's change.
  std::lock_guard<std::mutex> guard(profileLock());
  Ini ini;
  // Must stop here: saving after a failed load would replace the file's contents with just the new
  // entry.
  if (!load(file, ini)) return FALSE;
  size_t head = ini.findSection(section);
  // A null key deletes the whole section whatever value holds, and a null value deletes the key.
  // Deleting what is absent succeeds without writing the file.
  if (!key) {
    if (head == std::string::npos) return TRUE;
    ini.eraseSection(head);
    return save(ini);
  }
  if (!value) {
    size_t line = head == std::string::npos ? head : ini.findKey(head, key);
    if (line == std::string::npos) return TRUE;
    ini.lines.erase(ini.lines.begin() + static_cast<ptrdiff_t>(line));
    return save(ini);
  }
  if (head == std::string::npos) {
    ini.lines.push_back("[" + std::string(trim(section)) + "]");
    ini.lines.push_back(std::string(trim(key)) + "=" + value);
    return save(ini);
  }
  size_t line = ini.findKey(head, key);
  if (line != std::string::npos) {
    std::string_view k, v;
    bool hasValue;
    Ini::entry(ini.lines[line], k, v, hasValue);
    // Keeps the key's spelling from the file, while blanks around the key and '=' are lost. The
    // value is stored as given, not trimmed.
    std::string replaced = std::string(k) + "=" + value;
    // An identical line needs no write, so this succeeds even on a read-only file.
    if (replaced == ini.lines[line]) return TRUE;
    ini.lines[line] = replaced;
  } else {
    ini.lines.insert(ini.lines.begin() + static_cast<ptrdiff_t>(ini.bodyEnd(head)),
                     std::string(trim(key)) + "=" + value);
  }
  return save(ini);
}

BOOL writeSection(const char* section, const std::vector<std::string>* entries, const char* file) {
  if (!section) return failWith(ERROR_INVALID_PARAMETER);
  if (hasLineBreak(section) || strchr(section, ']')) return failWith(ERROR_INVALID_PARAMETER);
  // Every entry is checked before the file is loaded, so one bad entry leaves the file unchanged.
  // An entry starting with '[' would be read back as a new section.
  if (entries)
    for (const auto& e : *entries)
      if (hasLineBreak(e.c_str()) || trim(e).empty() || trim(e)[0] == '[') return failWith(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> guard(profileLock());
  Ini ini;
  if (!load(file, ini)) return FALSE;
  size_t head = ini.findSection(section);
  // A null list deletes the section; an empty list keeps its header and clears the body.
  if (!entries) {
    if (head == std::string::npos) return TRUE;
    ini.eraseSection(head);
    return save(ini);
  }
  if (head == std::string::npos) {
    ini.lines.push_back("[" + std::string(trim(section)) + "]");
    ini.lines.insert(ini.lines.end(), entries->begin(), entries->end());
    return save(ini);
  }
  // Old comments inside the body are replaced too, but the blank lines before the next header
  // survive.
  size_t end = ini.bodyEnd(head);
  ini.lines.erase(ini.lines.begin() + static_cast<ptrdiff_t>(head + 1),
                  ini.lines.begin() + static_cast<ptrdiff_t>(end));
  ini.lines.insert(ini.lines.begin() + static_cast<ptrdiff_t>(head + 1), entries->begin(), entries->end());
  return save(ini);
}

template <class C>
std::vector<std::string> splitEntries(const C* entries) {
  std::vector<std::string> out;
  // Takes strings up to an empty one: "a=1\0b=2\0\0" gives two entries. The caller must supply
  // that extra null, since it is the only thing that ends the loop.
  for (const C* p = entries; *p;) {
    const C* e = p;
    while (*e) ++e;
    if constexpr (sizeof(C) == 1) out.emplace_back(p, e);
    else out.push_back(toUtf8(std::u16string_view(p, static_cast<size_t>(e - p))));
    p = e + 1;
  }
  return out;
}

UINT parseInt(const std::string& text) {
  // Decimal with an optional sign; the number ends at the first non-digit.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint32_t value = 0;
  // Unsigned arithmetic wraps modulo 2^32 instead of overflowing. Text without leading digits
  // gives 0, and "-12abc" gives 4294967284, the bit pattern of -12.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  return negative ? 0u - value : value;
}

UINT readInt(const char* section, const char* key, INT fallback, const char* file) {
  if (!section || !key) return static_cast<UINT>(fallback);
  // The empty default makes a missing key look like an empty value, and both return fallback. A
  // value that is present but not numeric returns 0 instead.
  Answer a = readString(section, key, "", file);
  if (a.value.empty()) return static_cast<UINT>(fallback);
  return parseInt(a.value);
}

// Holds UTF-8 copies of optional wide arguments.
struct Narrow {
  // Null and empty mean different things to the profile calls, so has records which one was
  // passed. The pointer from get() lives only as long as this object, hence the named locals in
  // the W functions.
  explicit Narrow(LPCWSTR w) : has(w != nullptr), text(w ? toUtf8(wideView(w)) : std::string()) {}
  const char* get() const { return has ? text.c_str() : nullptr; }
  bool has;
  std::string text;
};

}  // namespace
}  // namespace win32

using win32::Narrow;

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR buffer, DWORD size,
                               LPCSTR file) {
  return win32::deliver(win32::readString(section, key, fallback, file), buffer, size);
}

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR fallback, LPWSTR buffer, DWORD size,
                               LPCWSTR file) {
  Narrow s(section), k(key), d(fallback), f(file);
  return win32::deliver(win32::readString(s.get(), k.get(), d.get(), f.get()), buffer, size);
}

// The result is unsigned, so a fallback of -1 comes back as 4294967295 and has to be cast to INT
// by the caller.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT fallback, LPCSTR file) {
  return win32::readInt(section, key, fallback, file);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT fallback, LPCWSTR file) {
  Narrow s(section), k(key), f(file);
  return win32::readInt(s.get(), k.get(), fallback, f.get());
}

DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR file) {
  return win32::deliver(win32::readSection(section, file), buffer, size);
}

DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR file) {
  Narrow s(section), f(file);
  return win32::deliver(win32::readSection(s.get(), f.get()), buffer, size);
}

DWORD GetPrivateProfileSectionNamesA(LPSTR buffer, DWORD size, LPCSTR file) {
  // The null section selects the list of header names; a section name that occurs twice is listed
  // twice.
  return GetPrivateProfileStringA(nullptr, nullptr, nullptr, buffer, size, file);
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR file) {
  return GetPrivateProfileStringW(nullptr, nullptr, nullptr, buffer, size, file);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  return win32::writeString(section, key, value, file);
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file) {
  Narrow s(section), k(key), v(value), f(file);
  return win32::writeString(s.get(), k.get(), v.get(), f.get());
}

BOOL WritePrivateProfileSectionA(LPCSTR section, LPCSTR entries, LPCSTR file) {
  // Null must be kept apart from an empty list here, because the first deletes the section and the
  // second only empties it.
  if (!entries) return win32::writeSection(section, nullptr, file);
  std::vector<std::string> list = win32::splitEntries(entries);
  return win32::writeSection(section, &list, file);
}

BOOL WritePrivateProfileSectionW(LPCWSTR section, LPCWSTR entries, LPCWSTR file) {
  Narrow s(section), f(file);
  if (!entries) return win32::writeSection(s.get(), nullptr, f.get());
  // The entries hold embedded nulls, so they are split first and converted one by one rather than
  // through Narrow.
  std::vector<std::string> list = win32::splitEntries(entries);
  return win32::writeSection(s.get(), &list, f.get());
}

// The win.ini variants pass a bare name, which resolves to the Windows folder.
DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR buffer, DWORD size) {
  return GetPrivateProfileStringA(section, key, fallback, buffer, size, "win.ini");
}
DWORD GetProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR fallback, LPWSTR buffer, DWORD size) {
  return GetPrivateProfileStringW(section, key, fallback, buffer, size, u"win.ini");
}
UINT GetProfileIntA(LPCSTR section, LPCSTR key, INT fallback) {
  return GetPrivateProfileIntA(section, key, fallback, "win.ini");
}
UINT GetProfileIntW(LPCWSTR section, LPCWSTR key, INT fallback) {
  return GetPrivateProfileIntW(section, key, fallback, u"win.ini");
}
// With all three arguments null this returns TRUE without touching the file.
BOOL WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value) {
  return WritePrivateProfileStringA(section, key, value, "win.ini");
}
BOOL WriteProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
  return WritePrivateProfileStringW(section, key, value, u"win.ini");
}
