#include "win32/path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "fsutil.h"
#include "textcase.h"
#include "win32/com.h"
#include "win32/errors.h"
#include "win32/folders.h"
#include "win32/shares.h"
#include "win32/system.h"
#include "win32/utf.h"

namespace win32 {

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin())) return true;
  // Two names of ASCII characters only (nearly every name a folder lookup
  // compares, once for each entry) compare as they are; other characters may
  // fold onto ASCII letters (the Kelvin sign on k) and take the full
  // comparison.
  auto ascii = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  if (ascii(a) && ascii(b)) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
  }
  return compareNoCase(toUtf16(a), toUtf16(b)) == 0;
}

namespace {

bool exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Looks each missing component up case-insensitively in its folder. The
// longest leading part of the path that exists as written is taken as it
// is (every folder on the way to it exists too), found from the end: a
// missing file in an existing folder, the usual case of a settings read,
// costs two lookups and one folder listing instead of a lookup for every
// component.
std::string resolveCase(const std::string& path) {
  if (path.empty() || exists(path)) return path;
  std::vector<std::string> parts = splitNames(path, '/');
  std::string root = path[0] == '/' ? "/" : "";
  // The prefixes of the path, the components before `first` joined.
  auto prefix = [&](size_t first) {
    std::string p = root;
    for (size_t i = 0; i < first; ++i) p = join(p, parts[i]);
    return p;
  };
  size_t first = parts.empty() ? 0 : parts.size() - 1;
  while (first > 0 && !exists(prefix(first))) --first;
  std::string cur = prefix(first);
  bool missing = false;
  for (size_t i = first; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string next = join(cur, part);
    if (missing || part == "." || part == ".." || exists(next)) {
      cur = next;
      continue;
    }
    std::string found;
    if (DIR* dir = opendir(cur.empty() ? "." : cur.c_str())) {
      while (dirent* e = readdir(dir)) {
        std::string_view name = e->d_name;
        if (sameName(name, part) && (found.empty() || name < found)) found = name;
      }
      closedir(dir);
    }
    if (found.empty()) {
      missing = true;
      cur = next;
    } else {
      cur = join(cur, found);
    }
  }
  if (path.size() > 1 && path.back() == '/' && cur.back() != '/') cur += '/';
  return cur;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A Windows path with its "." and ".." resolved, never above its root
// (defined with the Path functions below).
std::string canonicalWindows(const std::string& path);

// The part of a mapped path below the folder root, without "." and ".."
// components: what is left of them after canonicalWindows (a host or a
// share named so) cannot climb either.
std::string withoutDotNames(const std::string& tail) {
  std::string out;
  for (const std::string& part : splitNames(tail, '/')) {
    if (part.empty() || part == "." || part == "..") continue;
    out += "/" + part;
  }
  return out;
}

// The rest of a Windows path below the folder it maps to, in host form.
std::string below(std::string rest) {
  for (char& c : rest)
    if (c == '\\') c = '/';
  std::string tail = withoutDotNames(rest);
  if (!tail.empty() && rest.back() == '/') tail += '/';
  return tail;
}

// The host folder that a UNC name of one of this computer's shares reaches
// ("HOST\SHARE\rest", without the leading backslashes, its "." and ".."
// resolved), with the rest below it; empty for another computer or an
// unknown share.
std::string sharedPath(const std::string& unc) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  const size_t hostEnd = std::find_if(unc.begin(), unc.end(), sep) - unc.begin();
  if (hostEnd == 0 || hostEnd >= unc.size()) return {};
  char computer[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof computer;
  if (!GetComputerNameA(computer, &size) || !sameName(unc.substr(0, hostEnd), computer)) return {};
  const size_t shareEnd = std::find_if(unc.begin() + hostEnd + 1, unc.end(), sep) - unc.begin();
  const std::string folder = shareFolder(unc.substr(hostEnd + 1, shareEnd - hostEnd - 1));
  if (folder.empty()) return {};
  return hostPath(folder) + below(shareEnd < unc.size() ? unc.substr(shareEnd) : std::string());
}

}  // namespace

std::string hostPath(std::string_view name) {
  std::string s(name);
  // The long-name prefix "\\?\" adds nothing here.
  if (s.size() >= 4 && (s.compare(0, 4, "\\\\?\\") == 0)) s.erase(0, 4);
  // A Windows path stays below the folder it is mapped to: its "." and
  // ".." are resolved as Windows does, never above the drive's root or the
  // share.
  std::string out;
  if (s.size() >= 2 && isAlpha(s[0]) && s[1] == ':') {
    out = folderRoot() + below(canonicalWindows(s).substr(2));
  } else if (s.size() >= 2 && s[0] == '\\' && (s[1] == '\\' || s[1] == '/')) {
    const std::string unc = canonicalWindows(s).substr(2);
    out = sharedPath(unc);
    if (out.empty()) out = folderRoot() + "/unc" + below(unc);
  } else if (!s.empty() && s[0] == '\\') {
    out = folderRoot() + below(canonicalWindows(s).substr(1));
  } else {
    out = s;
  }
  if (out.empty()) out = folderRoot();
  for (char& c : out)
    if (c == '\\') c = '/';
  // Collapse repeated separators.
  std::string clean;
  clean.reserve(out.size());
  for (char c : out)
    if (!(c == '/' && !clean.empty() && clean.back() == '/')) clean += c;
  return resolveCase(clean);
}

std::string hostPath(std::u16string_view name) { return hostPath(toUtf8(name)); }

}  // namespace win32

// ---- the Path* functions, written once over the character type ----

namespace {

template <class C>
size_t len(const C* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

template <class C>
bool isSep(C c) {
  return c == C('\\') || c == C('/');
}

template <class C>
bool hasDrive(const C* s) {
  return s[0] && s[1] == C(':') &&
         ((s[0] >= C('a') && s[0] <= C('z')) || (s[0] >= C('A') && s[0] <= C('Z')));
}

// The separator to add to a path: '\' when it uses backslashes only, else '/'.
template <class C>
C sepFor(const std::basic_string<C>& path) {
  bool back = false, fwd = false;
  for (C c : path) {
    if (c == C('\\')) back = true;
    if (c == C('/')) fwd = true;
  }
  if (back && !fwd) return C('\\');
  if (!back && !fwd && path.size() == 2 && path[1] == C(':')) return C('\\');
  return C('/');
}

// Joins two paths as PathCombine does: a fully qualified second part
// replaces the first; leading separators of the second part are dropped.
template <class C>
std::basic_string<C> combine(const C* dir, const C* more) {
  std::basic_string<C> a = dir ? dir : std::basic_string<C>();
  std::basic_string<C> b = more ? more : std::basic_string<C>();
  if (b.size() >= 2 && hasDrive(b.c_str())) return b;
  if (b.size() >= 2 && b[0] == C('\\') && b[1] == C('\\')) return b;
  size_t skip = 0;
  while (skip < b.size() && isSep(b[skip])) ++skip;
  b.erase(0, skip);
  if (a.empty()) return b;
  if (b.empty()) return a;
  if (!isSep(a.back())) a += sepFor(a);
  return a + b;
}

template <class C>
bool store(C* dest, const std::basic_string<C>& text, size_t capacity) {
  if (text.size() + 1 > capacity) return false;
  std::copy(text.begin(), text.end(), dest);
  dest[text.size()] = 0;
  return true;
}

template <class C>
C* findFileName(const C* path) {
  const C* name = path;
  for (const C* p = path; *p; ++p)
    if ((isSep(*p) || *p == C(':')) && p[1] && !isSep(p[1])) name = p + 1;
  return const_cast<C*>(name);
}

template <class C>
C* findExtension(const C* path) {
  const C* ext = nullptr;
  const C* p = path;
  for (; *p; ++p) {
    if (isSep(*p) || *p == C(' ')) ext = nullptr;
    else if (*p == C('.')) ext = p;
  }
  return const_cast<C*>(ext ? ext : p);
}

template <class C>
BOOL removeFileSpec(C* path) {
  if (!path || !*path) return FALSE;
  size_t n = len(path);
  size_t last = std::basic_string<C>::npos;
  for (size_t i = 0; i < n; ++i)
    if (isSep(path[i])) last = i;
  size_t keep;
  if (last == std::basic_string<C>::npos) {
    keep = hasDrive(path) ? 2 : 0;
  } else if (last == 0 || (last == 2 && hasDrive(path))) {
    keep = last + 1;  // the root stays
  } else if (last == 1 && isSep(path[0])) {
    keep = 2;  // "\\" of a UNC name
  } else {
    keep = last;
  }
  if (keep >= n) return FALSE;
  path[keep] = 0;
  return TRUE;
}

template <class C>
C* addBackslash(C* path) {
  if (!path) return nullptr;
  size_t n = len(path);
  if (n == 0 || isSep(path[n - 1])) return path + n;
  if (n + 2 > MAX_PATH) return nullptr;
  path[n] = sepFor(std::basic_string<C>(path, n));
  path[n + 1] = 0;
  return path + n + 1;
}

template <class C>
BOOL addExtension(C* path, const C* ext) {
  if (!path) return FALSE;
  static const C exe[] = {'.', 'e', 'x', 'e', 0};
  if (!ext || !*ext) ext = exe;
  if (*findExtension(path)) return FALSE;
  size_t n = len(path), e = len(ext);
  if (n + e + 1 > MAX_PATH) return FALSE;
  std::copy(ext, ext + e + 1, path + n);
  return TRUE;
}

template <class C>
BOOL makePretty(C* path) {
  if (!path) return FALSE;
  for (C* p = path; *p; ++p)
    if (*p >= C('a') && *p <= C('z')) return FALSE;
  for (C* p = path; *p; ++p)
    if (*p >= C('A') && *p <= C('Z')) *p = static_cast<C>(*p + 32);
  return TRUE;
}

template <class C>
BOOL isRelative(const C* path) {
  if (!path || !*path) return TRUE;
  return !(isSep(path[0]) || hasDrive(path));
}

template <class C>
BOOL append(C* path, const C* more) {
  if (!path) return FALSE;
  std::basic_string<C> joined = combine<C>(path, more);
  return store(path, joined, MAX_PATH) ? TRUE : FALSE;
}

// Resolves "." and ".." components as PathCchCanonicalize does: "." goes,
// ".." takes the component before it away, and nothing climbs above the
// root ("C:\", "\\host\share", a leading separator) or the start of a
// relative path; a separator at the end stays. A path without such
// components is answered as it stands.
template <class C>
std::basic_string<C> canonical(const std::basic_string<C>& path) {
  const size_t n = path.size();
  auto dots = [&](size_t at, size_t count) {
    for (size_t i = 0; i < count; ++i)
      if (at + i >= n || path[at + i] != C('.')) return false;
    return at + count == n || isSep(path[at + count]);
  };
  bool any = false;
  for (size_t i = 0; i < n; ++i)
    if ((i == 0 || isSep(path[i - 1])) && (dots(i, 1) || dots(i, 2))) any = true;
  if (!any) return path;

  // The root stays as it is written.
  size_t root = 0;
  if (n >= 2 && isSep(path[0]) && isSep(path[1])) {
    // "\\host\share": the host and the share belong to the root.
    root = 2;
    for (int part = 0; part < 2 && root < n; ++part) {
      while (root < n && !isSep(path[root])) ++root;
      if (part == 0 && root < n) ++root;
    }
  } else if (hasDrive(path.c_str())) {
    root = n > 2 && isSep(path[2]) ? 3 : 2;
  } else if (n > 0 && isSep(path[0])) {
    root = 1;
  }
  std::vector<std::basic_string<C>> parts;
  bool endsWithSep = n > root && isSep(path[n - 1]);
  size_t at = root;
  while (at < n) {
    size_t end = at;
    while (end < n && !isSep(path[end])) ++end;
    std::basic_string<C> part = path.substr(at, end - at);
    at = end < n ? end + 1 : end;
    if (part.empty()) continue;
    if (part == std::basic_string<C>(1, C('.'))) continue;
    if (part == std::basic_string<C>(2, C('.'))) {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::basic_string<C> out = path.substr(0, root);
  const C sep = sepFor(path);
  if (!out.empty() && !isSep(out.back()) && !hasDrive(out.c_str()) && !parts.empty()) out += sep;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  if (endsWithSep && !parts.empty()) out += sep;
  return out;
}

const HRESULT kInsufficient = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
const HRESULT kInvalidArg = E_INVALIDARG;

}  // namespace

namespace win32 {
namespace {

std::string canonicalWindows(const std::string& path) { return canonical<char>(path); }

}  // namespace
}  // namespace win32

BOOL PathAppendA(LPSTR path, LPCSTR more) { return append(path, more); }
BOOL PathAppendW(LPWSTR path, LPCWSTR more) { return append(path, more); }

LPSTR PathCombineA(LPSTR dest, LPCSTR dir, LPCSTR file) {
  if (!dest || (!dir && !file)) return nullptr;
  std::string joined = combine<char>(dir, file);
  return store(dest, joined, MAX_PATH) ? dest : nullptr;
}

LPWSTR PathCombineW(LPWSTR dest, LPCWSTR dir, LPCWSTR file) {
  if (!dest || (!dir && !file)) return nullptr;
  std::u16string joined = combine<char16_t>(dir, file);
  return store(dest, joined, MAX_PATH) ? dest : nullptr;
}

BOOL PathFileExistsA(LPCSTR path) {
  if (!path || !*path) return FALSE;
  struct stat st;
  return stat(win32::hostPath(path).c_str(), &st) == 0;
}
BOOL PathFileExistsW(LPCWSTR path) {
  return path ? PathFileExistsA(win32::toUtf8(win32::wideView(path)).c_str()) : FALSE;
}

BOOL PathIsDirectoryA(LPCSTR path) {
  if (!path || !*path) return FALSE;
  struct stat st;
  return stat(win32::hostPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
BOOL PathIsDirectoryW(LPCWSTR path) {
  return path ? PathIsDirectoryA(win32::toUtf8(win32::wideView(path)).c_str()) : FALSE;
}

BOOL PathRemoveFileSpecA(LPSTR path) { return removeFileSpec(path); }
BOOL PathRemoveFileSpecW(LPWSTR path) { return removeFileSpec(path); }
LPSTR PathFindFileNameA(LPCSTR path) { return path ? findFileName(path) : nullptr; }
LPWSTR PathFindFileNameW(LPCWSTR path) { return path ? findFileName(path) : nullptr; }
LPSTR PathFindExtensionA(LPCSTR path) { return path ? findExtension(path) : nullptr; }
LPWSTR PathFindExtensionW(LPCWSTR path) { return path ? findExtension(path) : nullptr; }
LPSTR PathAddBackslashA(LPSTR path) { return addBackslash(path); }
LPWSTR PathAddBackslashW(LPWSTR path) { return addBackslash(path); }
BOOL PathAddExtensionA(LPSTR path, LPCSTR ext) { return addExtension(path, ext); }
BOOL PathAddExtensionW(LPWSTR path, LPCWSTR ext) { return addExtension(path, ext); }

void PathRemoveExtensionA(LPSTR path) {
  if (path) *findExtension(path) = 0;
}
void PathRemoveExtensionW(LPWSTR path) {
  if (path) *findExtension(path) = 0;
}

BOOL PathRenameExtensionA(LPSTR path, LPCSTR ext) {
  if (!path || !ext) return FALSE;
  char* dot = findExtension(path);
  if (static_cast<size_t>(dot - path) + strlen(ext) + 1 > MAX_PATH) return FALSE;
  strcpy(dot, ext);
  return TRUE;
}
BOOL PathRenameExtensionW(LPWSTR path, LPCWSTR ext) {
  if (!path || !ext) return FALSE;
  char16_t* dot = findExtension(path);
  size_t e = len(ext);
  if (static_cast<size_t>(dot - path) + e + 1 > MAX_PATH) return FALSE;
  std::copy(ext, ext + e + 1, dot);
  return TRUE;
}

void PathStripPathA(LPSTR path) {
  if (!path) return;
  char* name = findFileName(path);
  if (name != path) memmove(path, name, strlen(name) + 1);
}
void PathStripPathW(LPWSTR path) {
  if (!path) return;
  char16_t* name = findFileName(path);
  if (name != path) std::copy(name, name + len(name) + 1, path);
}

BOOL PathIsRelativeA(LPCSTR path) { return isRelative(path); }
BOOL PathIsRelativeW(LPCWSTR path) { return isRelative(path); }
BOOL PathMakePrettyA(LPSTR path) { return makePretty(path); }
BOOL PathMakePrettyW(LPWSTR path) { return makePretty(path); }

HRESULT PathCchCombine(LPWSTR out, size_t size, LPCWSTR dir, LPCWSTR more) {
  if (!out || size == 0 || (!dir && !more)) return kInvalidArg;
  std::u16string joined = canonical(combine<char16_t>(dir, more));
  if (!store(out, joined, size)) {
    out[0] = 0;
    return kInsufficient;
  }
  return S_OK;
}

HRESULT PathCchAppend(LPWSTR path, size_t size, LPCWSTR more) {
  if (!path || size == 0) return kInvalidArg;
  std::u16string joined = canonical(combine<char16_t>(path, more));
  if (!store(path, joined, size)) return kInsufficient;
  return 0;
}

HRESULT PathCchAddBackslash(LPWSTR path, size_t size) {
  if (!path || size == 0) return kInvalidArg;
  size_t n = len(path);
  if (n > 0 && isSep(path[n - 1])) return S_FALSE;  // already there
  if (n + 2 > size) return kInsufficient;
  path[n] = sepFor(std::u16string(path, n));
  path[n + 1] = 0;
  return 0;
}
