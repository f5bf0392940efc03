// File searches: FindFirstFile / FindNextFile / FindClose and the wildcard
// rules they use.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <cstring>
#include <vector>

#include "fsutil.h"
#include "handles.h"
#include "textcase.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/path.h"
#include "win32/time.h"
#include "win32/utf.h"

namespace win32 {
namespace {

// Pattern tokens after the MS-DOS rewrite of FindFirstFile.
enum : char32_t {
  // The values start at 0x110000, one past the last Unicode code point, so a token cannot be
  // mistaken for a literal character in the same vector.
  kStar = 0x110000,  // '*': any run of characters
  kDosStar,          // '*' before '.': any run that stops before the last dot
  kDosQm,            // '?': one character other than '.', or nothing at a dot or the end
  kDosDot,           // '.' before '?' or '*' or at the end: a dot, or nothing at the end
};

// Looks one character ahead to choose each token: "*.txt" gives kDosStar, a literal dot and T, X,
// T, while "a.*" gives A, kDosDot and kStar. Literals are stored in upper case, so the name must
// be folded the same way when compared.
std::vector<char32_t> tokens(const std::u16string& p) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < p.size(); ++i) {
    char16_t c = p[i];
    char16_t next = i + 1 < p.size() ? p[i + 1] : 0;
    if (c == u'*') out.push_back(next == u'.' ? kDosStar : kStar);
    else if (c == u'?') out.push_back(kDosQm);
    else if (c == u'.' && (next == u'?' || next == u'*' || next == 0)) out.push_back(kDosDot);
    else out.push_back(upperCase(c));
  }
  return out;
}

}  // namespace

// Works with a table instead of backtracking, so the cost stays at tokens times name length
// however many stars there are. For example "*." accepts "readme", where kDosStar runs to the end
// and kDosDot matches nothing, but refuses "a.txt", where "txt" is left over.
bool matchesPattern(std::string_view pattern, std::string_view name) {
  std::u16string pw = toUtf16(pattern), nw = toUtf16(name);
  if (pw == u"*.*") pw = u"*";
  std::vector<char32_t> t = tokens(pw);
  const size_t n = nw.size();
  size_t lastDot = nw.rfind(u'.');
  // can[i][j]: tokens from i match the name from j. Filled from the end.
  std::vector<std::vector<char>> can(t.size() + 1, std::vector<char>(n + 1, 0));
  can[t.size()][n] = 1;
  // Both loops run downwards because a cell depends on row i + 1 and, for the two stars, on cell j
  // + 1 of its own row.
  for (size_t i = t.size(); i-- > 0;) {
    for (size_t j = n + 1; j-- > 0;) {
      bool ok = false;
      switch (t[i]) {
        case kStar:
          ok = can[i + 1][j] || (j < n && can[i][j + 1]);
          break;
        case kDosStar:
          ok = can[i + 1][j] ||
               (j < n && (lastDot == std::u16string::npos || j < lastDot) && can[i][j + 1]);
          break;
        case kDosQm:
          // At a dot the token consumes nothing, so "a?.txt" also accepts "a.txt".
          if (j == n || nw[j] == u'.') ok = can[i + 1][j];
          else ok = can[i + 1][j + 1];
          break;
        case kDosDot:
          ok = (j < n && nw[j] == u'.' && can[i + 1][j + 1]) || (j == n && can[i + 1][j]);
          break;
        default:
          ok = j < n && upperCase(nw[j]) == t[i] && can[i + 1][j + 1];
      }
      can[i][j] = ok;
    }
  }
  return can[0][0];
}

namespace {

struct Found {
  std::string name;
  DWORD attributes;
  FILETIME created, accessed, written;
  uint64_t size;
};

// A snapshot of the matches, complete and sorted before the handle exists. After that only next
// changes, under lock, so later changes in the folder don't show up in a running search.
class FindObject : public KernelObject {
 public:
  const char* kind() const override { return "find"; }
  std::vector<Found> entries;
  size_t next = 0;
  std::mutex lock;
};

FILETIME fileTime(const timespec& ts) {
  return fileTimeFromUnix(ts.tv_sec, static_cast<uint32_t>(ts.tv_nsec));
}

// Clearing the structure first also supplies the terminator: at most one unit less than the name
// field is copied, so a longer name is cut and still ends in zero.
template <class Data>
void fill(const Found& f, Data* data) {
  memset(data, 0, sizeof *data);
  data->dwFileAttributes = f.attributes;
  data->ftCreationTime = f.created;
  data->ftLastAccessTime = f.accessed;
  data->ftLastWriteTime = f.written;
  // The size is split in two halves: 0x140000000 bytes give high 1 and low 0x40000000.
  data->nFileSizeHigh = static_cast<DWORD>(f.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(f.size);
  if constexpr (sizeof(data->cFileName[0]) == 1) {
    size_t n = std::min(f.name.size(), sizeof data->cFileName - 1);
    memcpy(data->cFileName, f.name.data(), n);
  } else {
    std::u16string w = toUtf16(f.name);
    size_t n = std::min<size_t>(w.size(), MAX_PATH - 1);
    std::copy(w.begin(), w.begin() + n, data->cFileName);
  }
}

// Reads the whole folder at once, hands out the first match and keeps the rest for findNext. The
// pattern is split at its last separator of either kind, so wildcards work only in the last part;
// without a separator the current folder is searched.
template <class Data>
HANDLE findFirst(const std::string& pattern, Data* data) {
  if (!data || pattern.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  size_t sep = pattern.find_last_of("\\/");
  std::string folder = sep == std::string::npos ? "." : pattern.substr(0, sep + 1);
  std::string mask = sep == std::string::npos ? pattern : pattern.substr(sep + 1);
  if (sep != std::string::npos && sep == 1 && pattern[1] == ':') folder = pattern.substr(0, 2) + "\\";
  std::string host = hostPath(folder);
  // A pattern that ends in a separator names no entry, so it fails before the folder is opened.
  if (mask.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DIR* dir = opendir(host.empty() ? "." : host.c_str());
  if (!dir) {
    // A missing folder is told apart from a folder without matches, which gives
    // ERROR_FILE_NOT_FOUND further down.
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : errorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  auto search = std::make_shared<FindObject>();
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (!matchesPattern(mask, name)) continue;
    struct stat st;
    std::string full = host + (host.empty() || host.back() == '/' ? "" : "/") + name;
    // stat follows links, so a link whose target is gone is left out, as is an entry deleted since
    // readdir returned it.
    if (stat(full.c_str(), &st) != 0) continue;
    Found f;
    f.name = name;
    f.attributes = attributesOf(full, st);
    // This is the time of the last inode change, so it can be later than the write time, for
    // instance after a chmod.
    f.created = fileTime(st.st_ctim);
    f.accessed = fileTime(st.st_atim);
    f.written = fileTime(st.st_mtim);
    f.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    search->entries.push_back(std::move(f));
  }
  closedir(dir);
  if (search->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // A stable order: by name, ignoring case, as an NTFS folder lists them.
  std::sort(search->entries.begin(), search->entries.end(), [](const Found& a, const Found& b) {
    // The host can hold both "README" and "readme"; the exact comparison breaks such ties, so the
    // order does not depend on readdir.
    int order = compareNoCase(toUtf16(a.name), toUtf16(b.name));
    return order != 0 ? order < 0 : a.name < b.name;
  });
  fill(search->entries[0], data);
  search->next = 1;
  SetLastError(ERROR_SUCCESS);
  return addHandle(search);
}

template <class Data>
BOOL findNext(HANDLE h, Data* data) {
  auto search = findHandleAs<FindObject>(h);
  if (!search) return failWith(ERROR_INVALID_HANDLE);
  if (!data) return failWith(ERROR_INVALID_PARAMETER);
  // Taking an entry and moving next on must be one step, or two threads could get the same entry.
  std::lock_guard<std::mutex> guard(search->lock);
  if (search->next >= search->entries.size()) return failWith(ERROR_NO_MORE_FILES);
  fill(search->entries[search->next++], data);
  return TRUE;
}

}  // namespace
}  // namespace win32

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  return win32::findFirst(pattern ? std::string(pattern) : std::string(), data);
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  return win32::findFirst(win32::toUtf8(win32::wideView(pattern)), data);
}

// Entries are stored independently of the caller's character width, so a search begun with one
// variant can be continued with the other.
BOOL FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA data) { return win32::findNext(search, data); }
BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW data) { return win32::findNext(search, data); }

// The kind is checked before removal, so a handle to another kind of object is refused and stays
// open.
BOOL FindClose(HANDLE search) {
  if (!win32::findHandleAs<win32::FindObject>(search) || !win32::removeHandle(search))
    return win32::failWith(ERROR_INVALID_HANDLE);
  return TRUE;
}
