// Built-in I/O tables of the format libraries: files, URLs and names with a
// registered prefix, and the error map.
#include <cstring>
#include <mutex>
#include <vector>

#include "vyxfmt/io.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/handle.h"
#include "win32/module.h"
#include "win32/utf.h"

namespace vyxfmt {
namespace {

// System errors of the map that the Win32 layer has no name for.
constexpr DWORD kInvalidAccess = 12;
constexpr DWORD kCurrentDirectory = 16;
constexpr DWORD kNotDosDisk = 26;
constexpr DWORD kSharingBufferExceeded = 36;
constexpr DWORD kBrokenPipe = 109;

constexpr size_t kNameMax = 260;  // characters with the terminator
constexpr int32_t kUrlMax = 1023;

// One row of the prefix table.
struct VyxPrefixEntry {
  const char16_t* prefix;
  const char16_t* library;
  // Set once loading the library or getting its table has failed, so later names do not try again.
  bool loadFailed;
  HMODULE module;
  // Set only while the module is loaded. The table belongs to that library, so the module must
  // stay loaded as long as the table is used.
  const VyxIOFuncs* table;
};

// The row with the null prefix ends the search loop, so new rows go before it.
VyxPrefixEntry gPrefixes[] = {{u"mem:", u"memfile", false, nullptr, nullptr}, {nullptr, nullptr, false, nullptr, nullptr}};
// Set when WININET fails to load. From then on tryUrl turns names down at once.
bool gInternetUnavailable = false;

// The internet functions, bound from WININET.
typedef void* HINTERNET;
typedef HINTERNET (*InternetOpenWProc)(const char16_t*, DWORD, const char16_t*, const char16_t*, DWORD);
typedef HINTERNET (*InternetOpenUrlWProc)(HINTERNET, const char16_t*, const char16_t*, DWORD, DWORD, DWORD_PTR);
typedef BOOL (*InternetReadFileProc)(HINTERNET, void*, DWORD, DWORD*);
typedef DWORD (*InternetSetFilePointerProc)(HINTERNET, LONG, LONG*, DWORD, DWORD_PTR);
typedef BOOL (*InternetCombineUrlWProc)(const char16_t*, const char16_t*, char16_t*, DWORD*, DWORD);
typedef BOOL (*InternetCloseHandleProc)(HINTERNET);
constexpr DWORD kPreconfig = 0;
constexpr DWORD kOffline = 0x01000000;

// An open record works in one of three ways: through a prefix table (prefix and sub), as a URL
// (url, internet and wininet), or as a system file (file). The handle functions test prefix first,
// then url, and otherwise use file.
struct VyxFileRecord {
  VyxPrefixEntry* prefix = nullptr;
  // The handle the prefix table returned. It means something only to that table, and callers get
  // the record's own number instead.
  int32_t sub = 0;
  HANDLE file = INVALID_HANDLE_VALUE;
  HINTERNET internet = nullptr;
  HINTERNET url = nullptr;
  HMODULE wininet = nullptr;
  InternetReadFileProc readFile = nullptr;
  InternetSetFilePointerProc setFilePointer = nullptr;
  bool sequential = false;
  // Counted only for sequential URLs, where seeking is done by reading and needs to know how far
  // the reads have come.
  uint32_t position = 0;
  // Zero means that the end is not known yet. It is found by reading through once and then kept
  // across reopening.
  uint32_t end = 0;
  // True while a file asked for with write access is still held by a read-only handle. The first
  // write replaces that handle.
  bool reopen = false;
  // Kept after opening because reopenForWrite and reopenUrl open the same name again.
  char16_t name[kNameMax] = {};
  DWORD access = 0;
  DWORD share = 0;
};

// Open records by handle number (slot + 1).
std::mutex gLock;
// A null slot belongs to a closed handle and is free for reuse. Slots are not removed, since that
// would renumber the open handles behind them.
std::vector<VyxFileRecord*> gRecords;

// Takes the first free slot before growing the table: with handles 1 to 3 open and 2 closed, the
// next record becomes handle 2. An old number can therefore come to mean another file.
int32_t addRecord(VyxFileRecord* r) {
  std::lock_guard<std::mutex> g(gLock);
  for (size_t i = 0; i < gRecords.size(); ++i)
    if (!gRecords[i]) {
      gRecords[i] = r;
      return static_cast<int32_t>(i + 1);
    }
  if (gRecords.size() >= 0x7FFFFFF0u) return VYX_ERR_NOHANDLES;
  gRecords.push_back(r);
  return static_cast<int32_t>(gRecords.size());
}

// The lock covers the table and not the record returned, so a handle must not be closed while
// another call is still using it.
VyxFileRecord* recordOf(int32_t handle) {
  std::lock_guard<std::mutex> g(gLock);
  if (handle <= 0 || static_cast<size_t>(handle) > gRecords.size()) return nullptr;
  return gRecords[static_cast<size_t>(handle - 1)];
}

void dropRecord(int32_t handle) {
  std::lock_guard<std::mutex> g(gLock);
  if (handle > 0 && static_cast<size_t>(handle) <= gRecords.size()) gRecords[static_cast<size_t>(handle - 1)] = nullptr;
}

size_t length(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Case is folded for A to Z only. A name shorter than the prefix does not match.
bool startsWith(const char16_t* name, const char16_t* prefix, bool ignoreCase) {
  for (size_t i = 0; prefix[i]; ++i) {
    char16_t a = name[i], b = prefix[i];
    if (!a) return false;
    if (ignoreCase) {
      if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
      if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b - u'A' + u'a');
    }
    if (a != b) return false;
  }
  return true;
}

bool isUrl(const char16_t* name) {
  return startsWith(name, u"http:", true) || startsWith(name, u"https:", true) || startsWith(name, u"ftp:", true);
}

// Finds the table for a name's prefix and loads its library on first use. Null means that no row
// matches or that the library gave no usable table, and callers then treat the name as an ordinary
// one. With a record given, its prefix is set as well, which later sends every call on that handle
// to the table.
VyxPrefixEntry* FindPrefixEntry(VyxFileRecord* record, const char16_t* name) {
  VyxPrefixEntry* found = nullptr;
  for (VyxPrefixEntry* row = gPrefixes; row->prefix; ++row) {
    if (!startsWith(name, row->prefix, false)) continue;
    if (!row->module && !row->loadFailed) {
      // The error mode is changed only around the load, so that a missing library shows no system
      // box, and then put back.
      const UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
      row->module = LoadLibraryW(row->library);
      SetErrorMode(mode);
      if (!row->module) row->loadFailed = true;
    }
    if (row->module && !row->table) {
      typedef const VyxIOFuncs* (*GetTable)();
      auto get = reinterpret_cast<GetTable>(GetProcAddress(row->module, "RIOGetIOFuncsW"));
      // The wide entry point is preferred, with the narrow one as the second choice.
      if (!get) get = reinterpret_cast<GetTable>(GetProcAddress(row->module, "RIOGetIOFuncs"));
      const VyxIOFuncs* table = get ? get() : nullptr;
      if (!table || table->kind < VYX_IO_NARROW) {
        FreeLibrary(row->module);
        row->module = nullptr;
        row->loadFailed = true;
      } else {
        row->table = table;
      }
    }
    if (row->table) found = row;
    // The first matching row settles the search, even when its library failed.
    break;
  }
  if (record) record->prefix = found;
  return found;
}

// The name in the form a prefix table takes.
struct TableName {
  std::string narrow;
  const void* pointer;
  // For a narrow table the pointer leads into this object's own string, so the object must not be
  // copied and must live until the table call returns. For a wide table it is the caller's name,
  // which must live as long.
  TableName(const VyxIOFuncs* table, const char16_t* name) {
    if (table->kind == VYX_IO_WIDE) {
      pointer = name;
    } else {
      narrow = win32::toUtf8(std::u16string_view(name, length(name)));
      pointer = narrow.c_str();
    }
  }
};

// The URL is closed before the session it was opened from, and the library is freed last because
// the closing function lives in it. A second call does nothing, so freeRecord may follow an
// earlier release.
void releaseInternet(VyxFileRecord* r) {
  if (!r->wininet) return;
  auto close = reinterpret_cast<InternetCloseHandleProc>(GetProcAddress(r->wininet, "InternetCloseHandle"));
  if (close) {
    if (r->url) close(r->url);
    if (r->internet) close(r->internet);
  }
  r->url = r->internet = nullptr;
  FreeLibrary(r->wininet);
  r->wininet = nullptr;
}

void freeRecord(VyxFileRecord* r) {
  releaseInternet(r);
  delete r;
}

// The error set here goes through the map, so callers get VYX_ERR_SYSTEM and not the fallback.
int32_t allocRecord(VyxFileRecord** out) {
  *out = new (std::nothrow) VyxFileRecord;
  if (!*out) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return MapLastError(VYX_ERR_NOMEMORY);
  }
  return 0;
}

// The record keeps the name when it fits; a longer name is refused.
bool keepName(VyxFileRecord* r, const char16_t* name) {
  const size_t n = length(name);
  // The longest name kept has 259 characters, which with its terminator fills the 260 units of the
  // field.
  if (n >= kNameMax) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  std::memcpy(r->name, name, (n + 1) * sizeof(char16_t));
  return true;
}

// The last step of a successful create or open, and it takes over the record. If no handle number
// is left, it closes what was opened and frees the record, so the caller must not touch the record
// afterwards.
int32_t publish(VyxFileRecord* r) {
  const int32_t h = addRecord(r);
  if (h < 0) {
    if (r->prefix && r->prefix->table->Close) r->prefix->table->Close(r->sub);
    if (r->file != INVALID_HANDLE_VALUE) CloseHandle(r->file);
    freeRecord(r);
  }
  return h;
}

// Gives null when the library lacks the function, so each result is tested before the call.
template <typename P>
P bind(HMODULE m, const char* name) {
  return reinterpret_cast<P>(GetProcAddress(m, name));
}

// Opens the record's URL with its internet handle.
bool openUrl(VyxFileRecord* r) {
  auto openUrlW = bind<InternetOpenUrlWProc>(r->wininet, "InternetOpenUrlW");
  if (!openUrlW || !r->internet) return false;
  r->url = openUrlW(r->internet, r->name, nullptr, 0, 0, 0);
  return r->url != nullptr;
}

// Returns the bytes read, or -1 on failure. The function pointer is bound on the first read and
// kept in the record.
int32_t readUrl(VyxFileRecord* r, void* buffer, int32_t count) {
  if (!r->readFile) r->readFile = bind<InternetReadFileProc>(r->wininet, "InternetReadFile");
  DWORD got = 0;
  if (!r->readFile || !r->readFile(r->url, buffer, static_cast<DWORD>(count), &got)) return -1;
  if (r->sequential) r->position += got;
  return static_cast<int32_t>(got);
}

// Reads a sequential URL forward by `bytes` (or to its end with -1).
void skipForward(VyxFileRecord* r, int64_t bytes) {
  char buffer[8192];
  while (bytes != 0) {
    // Reads go in blocks of at most 8192 bytes: skipping 20000 asks for 8192, 8192 and 3616 when
    // each read is filled. A short read while skipping a fixed distance just leaves more for the
    // next round.
    const int32_t want = bytes < 0 || bytes > 8192 ? 8192 : static_cast<int32_t>(bytes);
    const int32_t got = readUrl(r, buffer, want);
    if (got <= 0) {
      if (bytes < 0) r->end = r->position;
      return;
    }
    if (bytes > 0) bytes -= got;
    if (got < want && bytes < 0) {
      r->end = r->position;
      return;
    }
  }
}

void reopenUrl(VyxFileRecord* r) {
  auto close = bind<InternetCloseHandleProc>(r->wininet, "InternetCloseHandle");
  // Both functions are looked up before the old URL is closed, so a missing one leaves the record
  // as it was.
  if (!close || !bind<InternetOpenUrlWProc>(r->wininet, "InternetOpenUrlW")) return;
  if (r->url) close(r->url);
  r->url = nullptr;
  openUrl(r);
  r->position = 0;
}

// A sequential URL only moves forward by reading, so going back means opening it again and reading
// up to the target. The result is the position reached, which can fall short of the target when
// the data ends early.
int32_t seekSequential(VyxFileRecord* r, int32_t distance, int32_t method) {
  // With a known end the seek becomes one from the start: an end of 1000 and a distance of -100
  // give position 900.
  if (method == 2 && r->end) {
    method = 0;
    distance = static_cast<int32_t>(r->end) + distance;
  }
  if (method == 1) {
    if (distance > 0) skipForward(r, distance);
    else if (distance < 0) {
      // From position 5000 a distance of -2000 gives 3000, so the URL is reopened and 3000 bytes
      // are skipped. The sum is made in 64 bits so that it cannot overflow, and a target of zero
      // or less stays at the start.
      const int64_t target = static_cast<int64_t>(r->position) + distance;
      reopenUrl(r);
      if (target > 0) skipForward(r, target);
    }
    return static_cast<int32_t>(r->position);
  }
  if (method == 2) {
    // The end is not known yet, so the URL is read through to find it before a negative distance
    // can be applied.
    skipForward(r, -1);
    if (distance < 0) {
      const int64_t target = static_cast<int64_t>(r->end) + distance;
      reopenUrl(r);
      if (target > 0) skipForward(r, target);
    }
    return static_cast<int32_t>(r->position);
  }
  const int64_t target = distance;
  if (target == r->position) return static_cast<int32_t>(r->position);
  if (target > r->position) {
    skipForward(r, target - r->position);
  } else {
    reopenUrl(r);
    if (target > 0) skipForward(r, target);
  }
  return static_cast<int32_t>(r->position);
}

// Steps 3 to 5 of an open: a URL answered from the cache, or fetched once
// and then answered from the cache. True when the record now holds a URL.
bool tryUrl(VyxFileRecord* r, const char16_t* name, intptr_t location) {
  const auto* base = reinterpret_cast<const char16_t*>(location);
  // A name that is no URL itself still counts when a base location is given, because the two may
  // combine into one.
  if (gInternetUnavailable || !((base && *base) || isUrl(name))) return false;
  const UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  r->wininet = LoadLibraryW(u"WININET");
  SetErrorMode(mode);
  if (!r->wininet) {
    gInternetUnavailable = true;
    return false;
  }
  char16_t url[kUrlMax + 1] = {};
  auto combine = bind<InternetCombineUrlWProc>(r->wininet, "InternetCombineUrlW");
  DWORD size = kUrlMax;
  // An empty result fails the isUrl test below, so a failed combination ends the attempt.
  if (!combine || !combine(base ? base : u"", name, url, &size, 0)) url[0] = 0;
  // The URL must fit the record's name field, which is shorter than the buffer it was combined in.
  if (!isUrl(url) || length(url) >= kNameMax) return false;
  auto openW = bind<InternetOpenWProc>(r->wininet, "InternetOpenW");
  auto openUrlW = bind<InternetOpenUrlWProc>(r->wininet, "InternetOpenUrlW");
  auto close = bind<InternetCloseHandleProc>(r->wininet, "InternetCloseHandle");
  if (!openW || !openUrlW || !close) return false;
  // This replaces the name kept earlier, and openUrl reads it from the record. FileOpen puts the
  // file name back if the attempt fails.
  std::memcpy(r->name, url, (length(url) + 1) * sizeof(char16_t));
  r->internet = openW(u"VyxFile", kPreconfig, nullptr, nullptr, kOffline);
  if (!r->internet) return false;
  if (!openUrl(r)) {
    // Fetch it online once so that the cache holds it, then open it offline.
    HINTERNET online = openW(u"VyxFile", kPreconfig, nullptr, nullptr, 0);
    if (!online) return false;
    HINTERNET fetch = openUrlW(online, url, nullptr, 0, 0, 0);
    if (!fetch) {
      close(online);
      return false;
    }
    auto read = bind<InternetReadFileProc>(r->wininet, "InternetReadFile");
    std::vector<char> block(32000);
    DWORD got = 0;
    // The data itself is thrown away, since reading to the end is what fills the cache. Online
    // handles are closed before the offline open is tried again.
    while (read && read(fetch, block.data(), static_cast<DWORD>(block.size()), &got) && got) {
    }
    close(fetch);
    close(online);
    if (!openUrl(r)) return false;
  }
  // FTP data is handled as a forward-only stream, so FileSeek goes to seekSequential instead of
  // InternetSetFilePointer.
  if (startsWith(url, u"ftp:", true)) {
    r->sequential = true;
    r->position = 0;
    r->end = 0;
  }
  return true;
}

// The low two bits choose the access and bits 4 to 7 the sharing: 0x22 gives reading and writing,
// with others allowed to read. Sharing values without a case of their own allow both.
void accessOf(int32_t mode, DWORD* access, DWORD* share) {
  switch (mode & 3) {
    case 0:
      *access = GENERIC_READ;
      break;
    case 1:
      *access = GENERIC_WRITE;
      break;
    default:
      *access = GENERIC_READ | GENERIC_WRITE;
  }
  switch (mode & 0xF0) {
    case 0x10:
      *share = 0;
      break;
    case 0x20:
      *share = FILE_SHARE_READ;
      break;
    case 0x30:
      *share = FILE_SHARE_WRITE;
      break;
    default:
      *share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  }
}

// The first write on a file opened for writing: open it again with the
// access asked for, at the same position.
int32_t reopenForWrite(VyxFileRecord* r) {
  LONG high = 0;
  // INVALID_SET_FILE_POINTER can also be the low half of a real position, so a failure shows only
  // in the last error, which must be cleared first.
  SetLastError(0);
  const DWORD low = SetFilePointer(r->file, 0, &high, FILE_CURRENT);
  if (low == INVALID_SET_FILE_POINTER && GetLastError()) return MapLastError(VYX_ERR_SEEK);
  if (!CloseHandle(r->file)) return MapLastError(VYX_ERR_CLOSE);
  r->file = CreateFileW(r->name, r->access, r->share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool readOnly = false;
  if (r->file == INVALID_HANDLE_VALUE) {
    // If write access is refused, the file is opened again for reading only. The handle and its
    // position stay usable for reads, and the write that led here reports VYX_ERR_WRITE.
    r->access = GENERIC_READ;
    r->file = CreateFileW(r->name, r->access, r->share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (r->file == INVALID_HANDLE_VALUE) return MapLastError(VYX_ERR_OPEN);
    readOnly = true;
  }
  r->reopen = false;
  // Both halves of the old position are used, so a position beyond 4 GB is restored too.
  LONG h = high;
  SetLastError(0);
  if (SetFilePointer(r->file, static_cast<LONG>(low), &h, FILE_BEGIN) == INVALID_SET_FILE_POINTER && GetLastError())
    return MapLastError(VYX_ERR_SEEK);
  return readOnly ? VYX_ERR_WRITE : 0;
}

}  // namespace

// Several system errors share one library code. An error not listed, including 0, gives the
// fallback, so a caller that wants its own code clears the last error before calling MapLastError.
int32_t MapError(DWORD error, int32_t fallback) {
  switch (error) {
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_PARAMETER:
      return VYX_ERR_PARAM;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
      return VYX_ERR_NOTFOUND;
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NOT_ENOUGH_MEMORY:
    case kCurrentDirectory:
    case kNotDosDisk:
    case kBrokenPipe:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_MORE_DATA:
      return VYX_ERR_SYSTEM;
    case ERROR_ACCESS_DENIED:
    case kInvalidAccess:
      return VYX_ERR_ACCESS;
    case ERROR_INVALID_HANDLE:
      return VYX_ERR_BADHANDLE;
    case ERROR_LOCK_VIOLATION:
      return VYX_ERR_LOCKED;
    case kSharingBufferExceeded:
      return VYX_ERR_SHARING;
    default:
      return fallback;
  }
}

int32_t MapLastError(int32_t fallback) { return MapError(GetLastError(), fallback); }

// Tries the prefix table first and otherwise creates a system file; URLs get no special handling
// here. The name must fit the record even when a prefix table takes it.
int32_t FileCreat(const void* nameArg, int32_t openMode, int32_t typeCode, intptr_t location, int32_t flags) {
  const auto* name = static_cast<const char16_t*>(nameArg);
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return MapLastError(VYX_ERR_CREATE);
  }
  VyxFileRecord* r = nullptr;
  if (int32_t e = allocRecord(&r)) return e;
  if (!keepName(r, name)) {
    freeRecord(r);
    return MapLastError(VYX_ERR_CREATE);
  }
  if (VyxPrefixEntry* row = FindPrefixEntry(r, name)) {
    int32_t sub = VYX_ERR_CREATE;
    if (row->table->Creat) {
      TableName n(row->table, name);
      sub = row->table->Creat(n.pointer, openMode, typeCode, location, flags);
    } else {
      SetLastError(ERROR_INVALID_FUNCTION);
    }
    if (sub > 0) {
      r->sub = sub;
      return publish(r);
    }
    freeRecord(r);
    return MapLastError(VYX_ERR_CREATE);
  }
  const DWORD access = (flags & 1) ? GENERIC_READ : (GENERIC_READ | GENERIC_WRITE);
  // Without VYX_IO_CREATE_NEW an existing file is emptied and replaced. With it, an existing file
  // makes the call fail.
  const DWORD disposition = (flags & VYX_IO_CREATE_NEW) ? CREATE_NEW : CREATE_ALWAYS;
  r->access = access;
  r->share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  r->file = CreateFileW(name, access, r->share, nullptr, disposition,
                        static_cast<DWORD>(flags & 7) | FILE_ATTRIBUTE_NORMAL, nullptr);
  if (r->file == INVALID_HANDLE_VALUE) {
    // Saved before freeRecord, whose own system calls could replace the last error.
    const DWORD error = GetLastError();
    freeRecord(r);
    return MapError(error, VYX_ERR_CREATE);
  }
  // The Win32 layer does not take attributes at creation: the read-only bit
  // is set on the new file afterwards (the handle stays as opened).
  if (flags & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(name, FILE_ATTRIBUTE_READONLY);
  return publish(r);
}

// Tries a prefix table, then a URL, then a system file. A matching prefix whose table fails to
// open the name ends the call there, while a failed URL attempt goes on to the file system.
int32_t FileOpen(const void* nameArg, int32_t openMode, int32_t typeCode, intptr_t location, int32_t mode) {
  const auto* name = static_cast<const char16_t*>(nameArg);
  if (!name) return VYX_ERR_OPEN;
  VyxFileRecord* r = nullptr;
  if (int32_t e = allocRecord(&r)) return e;
  accessOf(mode, &r->access, &r->share);
  if (r->access & GENERIC_WRITE) r->reopen = true;
  if (!keepName(r, name)) {
    freeRecord(r);
    return VYX_ERR_OPEN;
  }
  if (VyxPrefixEntry* row = FindPrefixEntry(r, name)) {
    int32_t sub = VYX_ERR_OPEN;
    if (row->table->Open) {
      TableName n(row->table, name);
      sub = row->table->Open(n.pointer, openMode, typeCode, location, mode);
    }
    // The delayed write access concerns system files only; a prefix table receives the mode and
    // deals with it itself.
    r->reopen = false;
    if (sub > 0) {
      r->sub = sub;
      return publish(r);
    }
    freeRecord(r);
    return VYX_ERR_OPEN;
  }
  if (tryUrl(r, name, location)) {
    r->reopen = false;
    return publish(r);
  }
  // A failed URL attempt can leave WININET loaded and a session open, so both are let go before
  // the name is used as a file.
  releaseInternet(r);
  const char16_t* file = startsWith(name, u"file://", true) ? name + 7 : name;
  std::memcpy(r->name, file, (length(file) + 1) * sizeof(char16_t));
  // A file asked for with write access is opened for reading at first. A write-protected file
  // therefore opens without error, and the refusal comes with the first write.
  const DWORD access = r->reopen ? GENERIC_READ : r->access;
  r->file = CreateFileW(r->name, access, r->share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (r->file == INVALID_HANDLE_VALUE) {
    freeRecord(r);
    return VYX_ERR_OPEN;
  }
  return publish(r);
}

int32_t FileUnlink(const void* nameArg, intptr_t reserved) {
  const auto* name = static_cast<const char16_t*>(nameArg);
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return MapLastError(VYX_ERR_DELETE);
  }
  if (VyxPrefixEntry* row = FindPrefixEntry(nullptr, name)) {
    if (!row->table->Unlink) {
      // Clearing the last error makes the map return VYX_ERR_NOFUNCTION instead of a code for some
      // earlier failure.
      SetLastError(0);
      return MapLastError(VYX_ERR_NOFUNCTION);
    }
    TableName n(row->table, name);
    return row->table->Unlink(n.pointer, reserved);
  }
  if (!DeleteFileW(name)) return MapLastError(VYX_ERR_DELETE);
  return 0;
}

int32_t FileClose(int32_t handle) {
  VyxFileRecord* r = recordOf(handle);
  if (!r) return VYX_ERR_BADHANDLE;
  if (r->prefix) {
    if (!r->prefix->table->Close) {
      SetLastError(0);
      return MapLastError(VYX_ERR_NOFUNCTION);
    }
    // The slot and the record are given up whatever the table returns, so the handle is gone even
    // when its Close reports an error.
    const int32_t result = r->prefix->table->Close(r->sub);
    dropRecord(handle);
    freeRecord(r);
    return result;
  }
  // If the system refuses to close the file, the record stays in its slot and the handle remains
  // valid. A URL has no file handle, and freeRecord closes it.
  if (!r->url && !CloseHandle(r->file)) return MapLastError(VYX_ERR_CLOSE);
  dropRecord(handle);
  freeRecord(r);
  return 0;
}

// Returns the number of bytes read, which may be less than asked for, with 0 at the end of the
// data. A null buffer is accepted only with a count of 0.
int32_t FileRead(int32_t handle, void* buffer, int32_t count) {
  VyxFileRecord* r = recordOf(handle);
  if (!r) return VYX_ERR_BADHANDLE;
  if (count < 0 || (count > 0 && !buffer)) return VYX_ERR_PARAM;
  if (r->prefix) {
    if (!r->prefix->table->Read) {
      SetLastError(0);
      return MapLastError(VYX_ERR_NOFUNCTION);
    }
    return r->prefix->table->Read(r->sub, buffer, count);
  }
  if (r->url) return readUrl(r, buffer, count);
  DWORD got = 0;
  if (!ReadFile(r->file, buffer, static_cast<DWORD>(count), &got, nullptr)) return MapLastError(VYX_ERR_READ);
  return static_cast<int32_t>(got);
}

// Returns 0 on success and not a byte count, unlike FileRead, though a prefix table's own result
// is passed on unchanged. URLs are refused because they are read-only here.
int32_t FileWrite(int32_t handle, const void* buffer, int32_t count) {
  VyxFileRecord* r = recordOf(handle);
  if (!r) return VYX_ERR_BADHANDLE;
  if (count < 0 || (count > 0 && !buffer)) return VYX_ERR_PARAM;
  if (r->prefix) {
    if (!r->prefix->table->Write) {
      SetLastError(0);
      return MapLastError(VYX_ERR_NOFUNCTION);
    }
    return r->prefix->table->Write(r->sub, buffer, count);
  }
  if (r->url) return VYX_ERR_ACCESS;
  // This must come before the write, since the handle held so far has read access only. The file
  // position carries over to the new handle.
  if (r->reopen) {
    const int32_t e = reopenForWrite(r);
    if (e < 0) return e;
  }
  DWORD written = 0;
  if (!WriteFile(r->file, buffer, static_cast<DWORD>(count), &written, nullptr)) {
    if (GetLastError() == ERROR_DISK_FULL) return VYX_ERR_DISKFULL;
    return MapLastError(VYX_ERR_WRITE);
  }
  // A short write without a system error is reported as a full disk.
  if (written < static_cast<DWORD>(count)) return VYX_ERR_DISKFULL;
  r->reopen = false;
  return 0;
}

// Method 1 counts from the current position, 2 from the end, and other values from the start.
// Prefix tables get the method unchanged.
int32_t FileSeek(int32_t handle, int32_t distance, int32_t method) {
  VyxFileRecord* r = recordOf(handle);
  if (!r) return VYX_ERR_BADHANDLE;
  if (r->prefix) {
    if (!r->prefix->table->Seek) {
      SetLastError(0);
      return MapLastError(VYX_ERR_NOFUNCTION);
    }
    return r->prefix->table->Seek(r->sub, distance, method);
  }
  if (r->sequential) return seekSequential(r, distance, method);
  if (r->url) {
    if (!r->setFilePointer) r->setFilePointer = bind<InternetSetFilePointerProc>(r->wininet, "InternetSetFilePointer");
    if (!r->setFilePointer) return -1;
    const DWORD how = method == 1 ? FILE_CURRENT : method == 2 ? FILE_END : FILE_BEGIN;
    return static_cast<int32_t>(r->setFilePointer(r->url, distance, nullptr, how, 0));
  }
  // The distance is widened to 64 bits by its sign: -10 needs a high half of -1, or it would be
  // taken as a large forward distance.
  LONG high = distance < 0 ? -1 : 0;
  const DWORD how = method == 1 ? FILE_CURRENT : method == 2 ? FILE_END : FILE_BEGIN;
  SetLastError(0);
  const DWORD low = SetFilePointer(r->file, distance, &high, how);
  if (low == INVALID_SET_FILE_POINTER && GetLastError()) return MapLastError(VYX_ERR_SEEK);
  return static_cast<int32_t>(low);
}

int32_t FileTruncate(int32_t handle, uint32_t length) {
  VyxFileRecord* r = recordOf(handle);
  if (!r) return VYX_ERR_BADHANDLE;
  if (r->prefix || r->url || r->sequential || r->file == INVALID_HANDLE_VALUE) return VYX_ERR_NOFUNCTION;
  // Larger lengths would turn negative in the cast to LONG below.
  if (length > 0x7FFFFFFFu) return VYX_ERR_PARAM;
  LONG high = 0;
  SetLastError(0);
  // The file ends where its pointer stands, so the pointer is moved first. It stays at the new
  // end, and the caller must seek before using another position.
  if (SetFilePointer(r->file, static_cast<LONG>(length), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      GetLastError())
    return MapLastError(VYX_ERR_SEEK);
  if (!SetEndOfFile(r->file)) return MapLastError(VYX_ERR_WRITE);
  return 0;
}

// The narrow functions convert from the ANSI code page and pass the call on. Wide throws when a
// conversion fails, so these can throw as well as return an error. A null name is passed on so
// that FileCreat picks the error code.
int32_t FileCreatA(const void* name, int32_t openMode, int32_t typeCode, intptr_t location, int32_t flags) {
  if (!name) return FileCreat(nullptr, openMode, typeCode, location, flags);
  const std::u16string wide = Wide(static_cast<const char*>(name));
  return FileCreat(wide.c_str(), openMode, typeCode, location, flags);
}

int32_t FileOpenA(const void* name, int32_t openMode, int32_t typeCode, intptr_t location, int32_t mode) {
  if (!name) return VYX_ERR_OPEN;
  const std::u16string wide = Wide(static_cast<const char*>(name));
  // A narrow location text becomes wide as well.
  std::u16string base;
  // The converted text is held in a variable outside the test because FileOpen reads it through
  // the address passed as location.
  if (location) base = Wide(reinterpret_cast<const char*>(location));
  return FileOpen(wide.c_str(), openMode, typeCode, location ? reinterpret_cast<intptr_t>(base.c_str()) : 0, mode);
}

int32_t FileUnlinkA(const void* name, intptr_t reserved) {
  if (!name) return FileUnlink(nullptr, reserved);
  const std::u16string wide = Wide(static_cast<const char*>(name));
  return FileUnlink(wide.c_str(), reserved);
}

// The entries are set by position, so they must follow the member order of VyxIOFuncs. The null
// ones mark operations the built-in I/O does not offer.
const VyxIOFuncs& WideTable() {
  static const VyxIOFuncs table{VYX_IO_WIDE, FileCreat, FileUnlink, FileOpen, FileClose, FileWrite, FileRead,
                                FileSeek,    nullptr,   nullptr,    nullptr,  nullptr,   nullptr};
  return table;
}

const VyxIOFuncs& NarrowTable() {
  // Only the functions that take a name differ from the wide table. The others work on handle
  // numbers, so both tables share them and the same open records.
  static const VyxIOFuncs table{VYX_IO_NARROW, FileCreatA, FileUnlinkA, FileOpenA, FileClose, FileWrite, FileRead,
                                FileSeek,      nullptr,    nullptr,     nullptr,   nullptr,   nullptr};
  return table;
}

// Compares the members and not the address, so a copy of a built-in table is recognised too. A
// table with even one function replaced is not.
bool IsBuiltInTable(const VyxIOFuncs& table) {
  const auto same = [&](const VyxIOFuncs& b) {
    return table.kind == b.kind && table.Creat == b.Creat && table.Unlink == b.Unlink && table.Open == b.Open &&
           table.Close == b.Close && table.Write == b.Write && table.Read == b.Read && table.Seek == b.Seek &&
           table.GetBlock == b.GetBlock && table.Flush == b.Flush && table.FindFirst == b.FindFirst &&
           table.FindNext == b.FindNext && table.FindClose == b.FindClose;
  };
  return same(WideTable()) || same(NarrowTable());
}

// Any kind other than VYX_IO_WIDE gets the name in the ANSI code page. The converted string lives
// until the call returns, so a table that needs the name later must copy it.
int32_t IOCreat(const VyxIOFuncs& table, const std::u16string& name, int32_t openMode, int32_t typeCode,
                intptr_t location, int32_t flags) {
  if (!table.Creat) return VYX_ERR_NOFUNCTION;
  if (table.kind == VYX_IO_WIDE) return table.Creat(name.c_str(), openMode, typeCode, location, flags);
  const std::string narrow = Narrow(name);
  return table.Creat(narrow.c_str(), openMode, typeCode, location, flags);
}

int32_t IOOpen(const VyxIOFuncs& table, const std::u16string& name, int32_t openMode, int32_t typeCode,
               intptr_t location, int32_t mode) {
  if (!table.Open) return VYX_ERR_NOFUNCTION;
  if (table.kind == VYX_IO_WIDE) return table.Open(name.c_str(), openMode, typeCode, location, mode);
  const std::string narrow = Narrow(name);
  return table.Open(narrow.c_str(), openMode, typeCode, location, mode);
}

int32_t IOUnlink(const VyxIOFuncs& table, const std::u16string& name) {
  if (!table.Unlink) return VYX_ERR_NOFUNCTION;
  if (table.kind == VYX_IO_WIDE) return table.Unlink(name.c_str(), 0);
  const std::string narrow = Narrow(name);
  return table.Unlink(narrow.c_str(), 0);
}

// Counts the used slots only, because closed handles leave null entries in the table.
int32_t OpenRecordCount() {
  std::lock_guard<std::mutex> g(gLock);
  int32_t n = 0;
  for (VyxFileRecord* r : gRecords) n += r != nullptr;
  return n;
}

}  // namespace vyxfmt
