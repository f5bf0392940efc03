// The internet library on libcurl: sessions, URLs answered from a cache in
// the temporary folder or fetched into it, reads, moves and URL combining.
// platform/wininet/README.md says what it does where the callers leave a
// point open.
#include "wininet/wininet.h"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "win32/errors.h"
#include "win32/file.h"
#include "win32/utf.h"

namespace {

enum class InetKind { Session, Url };

struct InetHandle {
  InetKind kind;
  explicit InetHandle(InetKind k) : kind(k) {}
  virtual ~InetHandle() = default;
};

struct InetSession : InetHandle {
  InetSession() : InetHandle(InetKind::Session) {}
  std::string agent;
  DWORD access = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy;
  std::string bypass;
  DWORD flags = 0;
  std::set<InetHandle*> children;
};

// An open URL: the cache entry that holds its data, read at `offset` + the
// position.
struct InetUrl : InetHandle {
  InetUrl() : InetHandle(InetKind::Url) {}
  ~InetUrl() override {
    if (fd >= 0) close(fd);
  }
  InetSession* session = nullptr;
  bool ftp = false;
  int fd = -1;
  off_t offset = 0;  // where the data begins in the entry
  uint64_t size = 0;
  uint64_t position = 0;
};

std::mutex gInetLock;
std::set<InetHandle*> gInetHandles;

template <typename T>
T* inetHandleOf(HINTERNET h, InetKind kind) {
  std::lock_guard<std::mutex> g(gInetLock);
  auto* p = static_cast<InetHandle*>(h);
  if (!h || !gInetHandles.count(p)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (p->kind != kind) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  return static_cast<T*>(p);
}

std::string inetNarrow(const char16_t* text) {
  if (!text) return {};
  size_t n = 0;
  while (text[n]) ++n;
  return win32::toUtf8(std::u16string_view(text, n));
}

bool inetStartsWith(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool inetSchemeKnown(const std::string& url) {
  return inetStartsWith(url, "http:") || inetStartsWith(url, "https:") || inetStartsWith(url, "ftp:");
}

void inetGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ---- the cache ----
//
// One file per URL in "<temporary folder>/Temporary Internet Files", named
// after a hash of the URL. Its first line is the URL itself (checked on each
// lookup, so that two URLs of the same hash never answer for each other),
// the data follows. An entry appears whole or not at all: a fetch writes a
// file of its own and renames it into place only once the transfer is
// complete. The folder must be the user's own, and the entries together
// stay within the size VYX_INTERNET_CACHE_KB sets (kDefaultCacheKb by
// default): the oldest fetched go first.

constexpr uint64_t kDefaultCacheKb = 262144;  // 256 MB

// Where the entries live; empty (with ERROR_ACCESS_DENIED set) when the
// folder is not a folder of the user's own: another user could otherwise
// read the documents or put entries of their choosing in their place.
std::string inetCacheFolder() {
  char temp[1024] = {};
  const DWORD n = GetTempPathA(sizeof temp, temp);
  std::string folder = (n > 0 && n < sizeof temp) ? std::string(temp, n) : std::string("/tmp/");
  if (folder.back() != '/') folder += '/';
  folder += "Temporary Internet Files";
  mkdir(folder.c_str(), 0700);
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      ((st.st_mode & 077) && chmod(folder.c_str(), 0700) != 0)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return {};
  }
  return folder;
}

// The cache's size limit in bytes.
uint64_t inetCacheLimit() {
  const char* text = std::getenv("VYX_INTERNET_CACHE_KB");
  char* end = nullptr;
  const unsigned long long kb = text && *text ? std::strtoull(text, &end, 10) : 0;
  return (text && *text && end && *end == '\0' ? kb : kDefaultCacheKb) * 1024;
}

// The entry file of `url` in `folder`.
std::string inetEntryName(const std::string& folder, const std::string& url) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : url) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char name[32];
  std::snprintf(name, sizeof name, "/%016llx", static_cast<unsigned long long>(hash));
  return folder + name;
}

// Makes room for an entry of `bytes` (that replaces `entry`): the entries
// fetched longest ago are removed until the others and it fit the limit.
void inetMakeRoom(const std::string& folder, const std::string& entry, uint64_t bytes, uint64_t limit) {
  struct Entry {
    std::string path;
    uint64_t size;
    struct timespec fetched;
  };
  std::vector<Entry> entries;
  uint64_t total = bytes;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* d = readdir(dir)) {
      const std::string name = d->d_name;
      // Entries only: 16 hexadecimal digits (a fetch's own part files end
      // in a suffix).
      if (name.size() != 16 || name.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
      const std::string path = folder + "/" + name;
      struct stat st {};
      if (path == entry || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      entries.push_back({path, static_cast<uint64_t>(st.st_size), st.st_mtim});
      total += static_cast<uint64_t>(st.st_size);
    }
    closedir(dir);
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.fetched.tv_sec != b.fetched.tv_sec ? a.fetched.tv_sec < b.fetched.tv_sec : a.fetched.tv_nsec < b.fetched.tv_nsec;
  });
  for (const Entry& e : entries) {
    if (total <= limit) break;
    if (unlink(e.path.c_str()) == 0) total -= e.size;
  }
}

// Opens the cache entry of `url` into `out`; false (with the error set)
// when there is none.
bool inetOpenEntry(const std::string& url, InetUrl* out) {
  const std::string folder = inetCacheFolder();
  if (folder.empty()) return false;
  SetLastError(ERROR_FILE_NOT_FOUND);
  const int fd = open(inetEntryName(folder, url).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  std::string line(url.size() + 1, '\0');
  struct stat st {};
  if (pread(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()) ||
      line.compare(0, url.size(), url) != 0 || line.back() != '\n' || fstat(fd, &st) != 0) {
    close(fd);
    return false;
  }
  out->fd = fd;
  out->offset = static_cast<off_t>(line.size());
  out->size = static_cast<uint64_t>(st.st_size) - line.size();
  out->position = 0;
  return true;
}

// An entry being written: its file and how much more the cache can take.
struct InetPart {
  int fd;
  uint64_t room;
};

size_t inetWriteBody(char* data, size_t size, size_t count, void* user) {
  auto* part = static_cast<InetPart*>(user);
  const size_t total = size * count;
  // A document larger than the whole cache stops the transfer (a write
  // error: nothing is cached).
  if (total > part->room) return 0;
  part->room -= total;
  size_t done = 0;
  while (done < total) {
    const ssize_t n = write(part->fd, data + done, total - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;  // the transfer stops with a write error
    done += static_cast<size_t>(n);
  }
  return total;
}

DWORD inetErrorOf(CURLcode code, long status) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_REMOTE_FILE_NOT_FOUND:
      return ERROR_FILE_NOT_FOUND;
    case CURLE_HTTP_RETURNED_ERROR:
      return status == 404 || status == 410 ? ERROR_FILE_NOT_FOUND
             : status == 401 || status == 403 ? ERROR_ACCESS_DENIED
                                              : ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
      return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_WRITE_ERROR:
      return ERROR_DISK_FULL;
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

// Fetches `url` whole into its cache entry. False (with the error set) when
// the transfer fails or ends early: nothing is then cached.
bool inetFetch(const InetSession& s, const std::string& url) {
  inetGlobalInit();
  const std::string folder = inetCacheFolder();
  if (folder.empty()) return false;
  const std::string entry = inetEntryName(folder, url);
  std::string partName = entry + ".XXXXXX";
  const uint64_t limit = inetCacheLimit();
  InetPart part{mkstemp(partName.data()), limit};
  int& fd = part.fd;
  if (fd < 0) {
    SetLastError(ERROR_DISK_FULL);
    return false;
  }
  const std::string head = url + "\n";
  bool ok = inetWriteBody(const_cast<char*>(head.data()), 1, head.size(), &part) == head.size();
  CURLcode code = CURLE_WRITE_ERROR;
  long status = 0;
  if (ok) {
    CURL* c = curl_easy_init();
    if (!c) {
      close(fd);
      unlink(partName.c_str());
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Only the three schemes, also where a server redirects.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // A server that stops sending ends the transfer after a minute.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    if (!s.agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, s.agent.c_str());
    if (s.access == INTERNET_OPEN_TYPE_DIRECT) {
      curl_easy_setopt(c, CURLOPT_PROXY, "");
    } else if (s.access == INTERNET_OPEN_TYPE_PROXY) {
      curl_easy_setopt(c, CURLOPT_PROXY, s.proxy.c_str());
      if (!s.bypass.empty()) curl_easy_setopt(c, CURLOPT_NOPROXY, s.bypass.c_str());
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, inetWriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &part);
    code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    ok = code == CURLE_OK;
  }
  if (close(fd) != 0) ok = false;
  if (ok) {
    // Room for the entry among the others, then the entry in its place.
    static std::mutex roomLock;
    std::lock_guard<std::mutex> g(roomLock);
    inetMakeRoom(folder, entry, limit - part.room, limit);
    if (rename(partName.c_str(), entry.c_str()) != 0) {
      code = CURLE_WRITE_ERROR;
      ok = false;
    }
  }
  if (!ok) {
    unlink(partName.c_str());
    SetLastError(inetErrorOf(code, status));
  }
  return ok;
}

// Percent-encodes the characters that cannot stand in a URL as they are
// (spaces, controls, non-ASCII), as the callers' names may hold them.
std::string inetEncode(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void inetRelease(InetHandle* h) {
  if (h->kind == InetKind::Session) {
    auto* s = static_cast<InetSession*>(h);
    for (InetHandle* child : s->children) {
      gInetHandles.erase(child);
      delete child;
    }
  } else if (auto* u = static_cast<InetUrl*>(h); u->session) {
    u->session->children.erase(u);
  }
  gInetHandles.erase(h);
  delete h;
}

}  // namespace

VYX_EXPORT HINTERNET InternetOpenW(const char16_t* agent, DWORD access, const char16_t* proxy,
                                   const char16_t* bypass, DWORD flags) {
  if (access != INTERNET_OPEN_TYPE_PRECONFIG && access != INTERNET_OPEN_TYPE_DIRECT &&
      access != INTERNET_OPEN_TYPE_PROXY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* s = new InetSession;
  s->agent = inetNarrow(agent);
  s->access = access;
  s->proxy = inetNarrow(proxy);
  s->bypass = inetNarrow(bypass);
  s->flags = flags;
  std::lock_guard<std::mutex> g(gInetLock);
  gInetHandles.insert(s);
  return s;
}

VYX_EXPORT HINTERNET InternetOpenUrlW(HINTERNET session, const char16_t* url, const char16_t*, DWORD, DWORD flags,
                                      DWORD_PTR) {
  auto* s = inetHandleOf<InetSession>(session, InetKind::Session);
  if (!s) return nullptr;
  if (!url) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string name = inetNarrow(url);
  if (!inetSchemeKnown(name)) {
    SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    return nullptr;
  }
  if (name.find_first_of("\r\n") != std::string::npos) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  auto* u = new InetUrl;
  u->ftp = inetStartsWith(name, "ftp:");
  const bool offline = ((s->flags | flags) & INTERNET_FLAG_OFFLINE) != 0;
  // Offline: the cache answers or the open fails. Online: the URL is fetched
  // again into the cache, then read from there.
  bool opened = false;
  if (offline) {
    opened = inetOpenEntry(name, u);
  } else if (inetFetch(*s, name)) {
    opened = inetOpenEntry(name, u);
  }
  if (!opened) {
    delete u;
    return nullptr;
  }
  std::lock_guard<std::mutex> g(gInetLock);
  if (!gInetHandles.count(s)) {  // the session was closed meanwhile
    delete u;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  u->session = s;
  s->children.insert(u);
  gInetHandles.insert(u);
  return u;
}

VYX_EXPORT BOOL InternetReadFile(HINTERNET url, void* buffer, DWORD count, DWORD* read) {
  auto* u = inetHandleOf<InetUrl>(url, InetKind::Url);
  if (!u) return FALSE;
  if (!read || (count && !buffer)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *read = 0;
  const uint64_t left = u->position < u->size ? u->size - u->position : 0;
  size_t want = count < left ? count : static_cast<size_t>(left);
  auto* out = static_cast<char*>(buffer);
  while (want > 0) {
    const ssize_t n = pread(u->fd, out + *read, want, u->offset + static_cast<off_t>(u->position));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastError(ERROR_INTERNET_CONNECTION_RESET);
      return FALSE;
    }
    if (n == 0) break;
    *read += static_cast<DWORD>(n);
    u->position += static_cast<uint64_t>(n);
    want -= static_cast<size_t>(n);
  }
  return TRUE;
}

VYX_EXPORT DWORD InternetSetFilePointer(HINTERNET url, LONG distance, LONG* high, DWORD method, DWORD_PTR) {
  auto* u = inetHandleOf<InetUrl>(url, InetKind::Url);
  if (!u) return INVALID_SET_FILE_POINTER;
  // As with the system's own library, only HTTP data can be moved in; an FTP
  // reader keeps its position itself.
  if (u->ftp) {
    SetLastError(ERROR_INTERNET_INVALID_OPERATION);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t move = high ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*high)) << 32) |
                                             static_cast<uint32_t>(distance))
                      : distance;
  int64_t from = 0;
  switch (method) {
    case FILE_BEGIN:
      break;
    case FILE_CURRENT:
      from = static_cast<int64_t>(u->position);
      break;
    case FILE_END:
      from = static_cast<int64_t>(u->size);
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
  }
  const int64_t target = from + move;
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  u->position = static_cast<uint64_t>(target);
  if (high) *high = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
  SetLastError(0);
  return static_cast<DWORD>(target);
}

VYX_EXPORT BOOL InternetCombineUrlW(const char16_t* base, const char16_t* relative, char16_t* buffer, DWORD* length,
                                    DWORD) {
  if (!relative || !buffer || !length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  inetGlobalInit();
  const std::string from = inetEncode(inetNarrow(base));
  const std::string name = inetEncode(inetNarrow(relative));
  CURLU* u = curl_url();
  if (!u) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  // Without a base the name must be a URL itself; with one, the name is
  // resolved against it (a URL name replaces it).
  bool ok = from.empty() || curl_url_set(u, CURLUPART_URL, from.c_str(), 0) == CURLUE_OK;
  ok = ok && curl_url_set(u, CURLUPART_URL, name.c_str(), 0) == CURLUE_OK;
  char* combined = nullptr;
  ok = ok && curl_url_get(u, CURLUPART_URL, &combined, 0) == CURLUE_OK;
  const std::string result = ok ? combined : "";
  curl_free(combined);
  curl_url_cleanup(u);
  if (!ok || !inetSchemeKnown(result)) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return FALSE;
  }
  const std::u16string wide = win32::toUtf16(result);
  if (wide.size() + 1 > *length) {
    *length = static_cast<DWORD>(wide.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  *length = static_cast<DWORD>(wide.size());
  return TRUE;
}

VYX_EXPORT BOOL InternetCloseHandle(HINTERNET handle) {
  std::lock_guard<std::mutex> g(gInetLock);
  auto* h = static_cast<InetHandle*>(handle);
  if (!handle || !gInetHandles.count(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  inetRelease(h);
  return TRUE;
}
