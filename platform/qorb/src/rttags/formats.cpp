// The file-format manager: format lists of loaded format libraries, their
// format entries and kinds, and documents and pages driven through them.
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "items.h"
#include "qorb/rttags.h"
#include "win32/file.h"
#include "win32/module.h"
#include "win32/utf.h"

namespace {

// Hands out integer handles for format lists, documents and pages, and passes document and page
// calls on to function tables that loaded shared libraries fill in. Filling a list loads
// libraries, and while one is being loaded it can call back here to leave its descriptors. Queries
// read those descriptors, and opening a document compares its open-mode tag with them to choose a
// library. All state sits in one process-wide manager behind a recursive lock. A list must be
// filled before a document is created from it, the document opened before its pages, and the
// document freed before its list.
struct Library {
  HMODULE module = nullptr;
  std::string name;  // base name, lower case
  // Filled by the library's set-up call. loadLibrary insists on New, New2, Free, DocOpen and
  // DocTags; other entries may be null and are tested before use.
  VyxIFFuncs fns{};
  int32_t formatId = 0;
  // Borrowed from the library: only the pointer is stored, so it is good only while the module
  // stays loaded.
  const VyxFormatDescriptor* descriptors = nullptr;
  int32_t entries = 0;
  VyxKindCallback callback = nullptr;
};

struct FormatList {
  // Held by pointer so that a record's address stays put when the vector grows: documents point at
  // it, and libraries get it as their receiver.
  std::vector<std::unique_ptr<Library>> libraries;
};

struct Document {
  int32_t list = 0;
  // Borrowed from the list. VyxtListFree refuses while a document names that list, which keeps
  // this pointer good.
  Library* library = nullptr;
  VyxIFDoc* doc = nullptr;
  bool open = false;
  // Stays set through later successful calls; VyxtDocOpen puts it back to 0 when it starts a new
  // attempt.
  int32_t lastError = 0;
  bool hasIO = false;
  // A copy of the caller's table, kept so that attach can give it to the next library document.
  VyxIOFuncs io{};
  // Handles of the pages still open, so that closing or freeing the document can close them first.
  std::vector<int32_t> pages;
};

struct Page {
  int32_t doc = 0;
  VyxIFPage* page = nullptr;
};

struct Manager {
  // Recursive because a library called under the lock may call back on the same thread, as with
  // GetFormatCount reaching VyxtFormatDialogCount during VyxtListFill.
  std::recursive_mutex lock;
  // Lists, documents and pages share this counter. It starts at 1, which leaves 0 free to mean no
  // handle.
  int32_t next = 1;
  std::map<int32_t, std::unique_ptr<FormatList>> lists;
  std::map<int32_t, std::unique_ptr<Document>> docs;
  std::map<int32_t, std::unique_ptr<Page>> pages;
  std::set<const Library*> libraries;  // live records: the receivers of 78 and 79
  // Each format library taken once stays loaded for the life of the process
  // (one reference of its own, by path): each document writer's start fills
  // a list anew, and loading and setting up every library again for each
  // would cost more than most of the pages it writes.
  std::map<std::string, HMODULE> resident;

  // After 0x7FFFFFFF the counter goes back to 1, so a handle is never zero or negative and cannot
  // be mistaken for an error code.
  int32_t newHandle() {
    int32_t h = next;
    next = next == 0x7FFFFFFF ? 1 : next + 1;
    return h;
  }
};

Manager& manager() {
  static Manager m;
  return m;
}

using Guard = std::lock_guard<std::recursive_mutex>;

// The three find functions return a borrowed pointer, or null for an unknown handle. Call them,
// and use the result, with the manager's lock held.
FormatList* findList(int32_t h) {
  auto it = manager().lists.find(h);
  return it == manager().lists.end() ? nullptr : it->second.get();
}
Document* findDoc(int32_t h) {
  auto it = manager().docs.find(h);
  return it == manager().docs.end() ? nullptr : it->second.get();
}
Page* findPage(int32_t h) {
  auto it = manager().pages.find(h);
  return it == manager().pages.end() ? nullptr : it->second.get();
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

void unload(Library* lib) {
  // The record leaves the set of receivers first, so that a call naming it from here on is
  // refused. Freeing drops only this record's reference; a library in `resident` stays in memory.
  manager().libraries.erase(lib);
  if (lib->module) FreeLibrary(lib->module);
  lib->module = nullptr;
}

// Loads one library and sets it up; null (and nothing loaded) when it is no
// format library.
std::unique_ptr<Library> loadLibrary(const std::string& path, const std::string& base) {
  auto lib = std::make_unique<Library>();
  lib->name = base;
  lib->module = LoadLibraryA(path.c_str());
  if (!lib->module) return nullptr;
  // Must come before set-up and GetFormatCount: the library may answer with this address at once,
  // and VyxtFormatDialogCount refuses a receiver it does not find in the set.
  manager().libraries.insert(lib.get());
  int32_t r = VYX_ERR_NOFUNCTION;
  // The extended set-up is preferred because it is told the interface version. With neither
  // export, r keeps VYX_ERR_NOFUNCTION and the library is turned down below.
  if (auto ex = reinterpret_cast<VyxIFSetupExProc>(GetProcAddress(lib->module, "VyxIFSetupEx")))
    r = ex(&lib->formatId, &lib->fns, VYX_IF_VERSION);
  else if (auto plain = reinterpret_cast<VyxIFSetupProc>(GetProcAddress(lib->module, "VyxIFSetup")))
    r = plain(&lib->formatId, &lib->fns);
  if (r < 0 || !lib->fns.New || !lib->fns.New2 || !lib->fns.Free || !lib->fns.DocOpen || !lib->fns.DocTags) {
    unload(lib.get());
    return nullptr;
  }
  // The library answers its descriptors through 78 and 79. One that offers
  // no format (it answers 0 when the tag library is too old for it, after
  // telling the user) is not taken, as a library without set-up is not.
  if (lib->fns.GetFormatCount) {
    int16_t count = 0;
    // The return value decides; `count` is there only because the call takes an output pointer.
    if (lib->fns.GetFormatCount(reinterpret_cast<intptr_t>(lib.get()), 0, &count) <= 0) {
      unload(lib.get());
      return nullptr;
    } else if (lib->fns.GetFormatName) {
      // Asks for no text. A library that passes these zeros on to VyxtFormatDialogEntry thereby
      // leaves its kind callback, which VYXT_KIND_APPLY needs later.
      lib->fns.GetFormatName(reinterpret_cast<intptr_t>(lib.get()), 0, 0, 0, 0);
    }
  }
  // A second load of the same path takes the lasting reference, separate from the one in
  // lib->module that unload gives back. Only accepted libraries get this far.
  if (!manager().resident.count(path)) manager().resident[path] = LoadLibraryA(path.c_str());
  return lib;
}

// Finds the first entry with this open mode, so if two entries share a mode the earlier one wins.
// Null when there is none; `index` is optional.
const VyxFormatDescriptor* entryOf(const Library* lib, int32_t openMode, int32_t* index = nullptr) {
  for (int32_t i = 0; i < lib->entries; ++i)
    if (static_cast<int32_t>(lib->descriptors[i].openMode) == openMode) {
      if (index) *index = i;
      return &lib->descriptors[i];
    }
  return nullptr;
}

const VyxImageKind* kindOf(const VyxFormatDescriptor* d, int32_t code) {
  // The bound holds even if the library reports more kinds than VYX_MAX_KINDS.
  for (uint32_t k = 0; k < std::min<uint32_t>(d->kindCount, VYX_MAX_KINDS); ++k)
    if (d->kinds[k].code == code) return &d->kinds[k];
  return nullptr;
}

// The description, NUL, pattern, NUL of a format entry.
int32_t entryText(const VyxFormatDescriptor* d, char* out) {
  const char* desc = d->texts ? d->texts : "";
  const size_t a = std::strlen(desc);
  // The two texts lie back to back, so the pattern starts just after the description's NUL. Null
  // texts count as two empty strings.
  const char* pattern = d->texts ? desc + a + 1 : "";
  const size_t b = std::strlen(pattern);
  // With a null `out` the function only measures, which lets dialogEntry size its buffer first.
  // "TIFF" and "*.tif" need 4 + 5 + 2 = 11 bytes.
  if (out) {
    std::memcpy(out, desc, a + 1);
    std::memcpy(out + a + 1, pattern, b + 1);
  }
  return static_cast<int32_t>(a + b + 2);
}

// Remembers a negative code for VyxtDocError and returns every code unchanged, so callers can
// write `return fail(...)`. A null document is allowed here, but not in libraryError.
int32_t fail(Document* d, int32_t code) {
  if (d && code < 0) d->lastError = code;
  return code;
}

int32_t libraryError(Document* d, int32_t code) {
  if (code < 0) d->lastError = code;
  return code;
}

void closePages(Document* d) {
  for (int32_t h : d->pages) {
    // Erasing touches the manager's map, not d->pages, so this loop's iterators stay good; the
    // handle list is emptied once at the end.
    if (Page* p = findPage(h)) {
      if (d->library->fns.PageClose) d->library->fns.PageClose(p->page);
      manager().pages.erase(h);
    }
  }
  d->pages.clear();
}

// A new library document for `lib`, taking the values of the tags of the
// document it replaces.
int32_t attach(Document* d, Library* lib) {
  VyxIFDoc* doc = nullptr;
  // The new document is made before the old one is touched. On any failure `d` keeps its old
  // library and document.
  int32_t r = lib->fns.New(&doc);
  if (r < 0) return r;
  if (d->doc) {
    VyxtTagSet* from = d->library->fns.DocTags(d->doc);
    VyxtTagSet* to = lib->fns.DocTags(doc);
    // The values must be copied before the old document is freed, since `from` is that document's
    // tag set.
    r = qorb::copySetValues(to, from);
    if (r < 0) {
      lib->fns.Free(doc);
      return r;
    }
    d->library->fns.Free(d->doc);
  }
  d->doc = doc;
  d->library = lib;
  // Passes the record's own copy, which lives as long as the document record, not the table the
  // caller once passed.
  if (d->hasIO && lib->fns.SetIOFns) lib->fns.SetIOFns(doc, &d->io);
  return 0;
}

// Gives 0 when the tag is absent or cannot be read as a 32-bit number; VyxtDocOpen then looks for
// an entry whose open mode is 0.
int32_t readOpenMode(Document* d) {
  VyxtItem* item = VyxtSetFind(d->library->fns.DocTags(d->doc), TAG_DOCOPENMODE);
  int32_t mode = 0;
  if (!item || VyxtItemGetLong(item, &mode) < 0) return 0;
  return mode;
}

}  // namespace

// ---------------------------------------------------------------------------
// Format lists.

VYX_EXPORT int32_t VyxtListCreate(int32_t* list) {
  if (!list) return VYX_ERR_PARAM;
  Guard g(manager().lock);
  const int32_t h = manager().newHandle();
  manager().lists[h] = std::make_unique<FormatList>();
  *list = h;
  return 0;
}

VYX_EXPORT int32_t VyxtListFree(int32_t list) {
  Guard g(manager().lock);
  FormatList* l = findList(list);
  if (!l) return VYX_ERR_BADHANDLE;
  for (auto& [h, d] : manager().docs)
    if (d->list == list) return VYX_ERR_PARAM;  // documents still use its libraries
  // Must run before the list is erased, because erasing destroys the Library records that the set
  // of receivers still names.
  for (auto& lib : l->libraries) unload(lib.get());
  manager().lists.erase(list);
  return 0;
}

VYX_EXPORT int32_t VyxtListFill(int32_t list, const char* pattern) {
  Guard g(manager().lock);
  FormatList* l = findList(list);
  if (!l) return VYX_ERR_BADHANDLE;
  if (!pattern || !*pattern) return VYX_ERR_PARAM;
  std::string text(pattern);
  for (char& c : text)
    if (c == '\\') c = '/';
  // Without a slash the search runs in the module directory. "C:\x\fmt*" gives folder "C:/x" and
  // names "fmt*"; "/fmt*" leaves an empty folder, which becomes "/".
  std::string folder = win32::moduleDirectory(), names = text;
  const size_t slash = text.rfind('/');
  if (slash != std::string::npos) {
    folder = text.substr(0, slash);
    names = text.substr(slash + 1);
    if (folder.empty()) folder = "/";
  }
  // A pattern that ends in a slash takes every format library in the folder.
  if (names.empty()) names = "*";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return VYX_ERR_NOTFOUND;
  std::vector<std::string> found;
  while (dirent* e = ::readdir(dir)) {
    std::string file = e->d_name;
    // Names of three characters or fewer have no base before ".so", and skipping them keeps the
    // substr offsets in range.
    if (file.size() <= 3 || lower(file.substr(file.size() - 3)) != ".so") continue;
    std::string base = lower(file.substr(0, file.size() - 3));
    // The pattern is matched against the lower-case base without its extension, and the "fmt"
    // prefix is required whatever the pattern says.
    if (base.rfind("fmt", 0) != 0 || !win32::matchesPattern(names, base)) continue;
    found.push_back(file);
  }
  ::closedir(dir);
  // readdir promises no order. List order matters: it fixes the library numbers used in queries
  // and decides which library wins when several offer a mode.
  std::sort(found.begin(), found.end());
  for (const std::string& file : found) {
    const std::string base = lower(file.substr(0, file.size() - 3));
    bool have = false;
    // Filling a list again adds only libraries it lacks; those present keep their records and
    // positions.
    for (auto& lib : l->libraries) have = have || lib->name == base;
    if (have) continue;
    if (auto lib = loadLibrary(folder + "/" + file, base)) l->libraries.push_back(std::move(lib));
  }
  // This is the total now in the list, not the number just added, and it can be 0.
  return static_cast<int32_t>(l->libraries.size());
}

VYX_EXPORT int32_t VyxtListLibraryCount(int32_t list, int32_t* count) {
  Guard g(manager().lock);
  FormatList* l = findList(list);
  if (count) *count = 0;
  if (!l) return VYX_ERR_BADHANDLE;
  const auto n = static_cast<int32_t>(l->libraries.size());
  if (count) *count = n;
  return n;
}

// What a library hands back from GetFormatCount: its descriptors.
VYX_EXPORT int32_t VyxtFormatDialogCount(intptr_t a, intptr_t, int16_t* count, int32_t entries,
                                         const VyxFormatDescriptor* descriptor) {
  Guard g(manager().lock);
  auto* lib = reinterpret_cast<Library*>(a);
  // The receiver is only looked up as an address here; it is not dereferenced until it is known to
  // be a live record.
  if (!manager().libraries.count(lib) || entries < 0 || (entries > 0 && !descriptor)) return VYX_ERR_PARAM;
  lib->descriptors = descriptor;
  lib->entries = entries;
  // The caller's count is narrowed to 16 bits, while the return value carries the full number.
  if (count) *count = static_cast<int16_t>(entries);
  return entries;
}

namespace {
// Shared by the narrow and wide exports. `a` is the receiver, `b` the entry number, `c` the
// address of the output buffer and `d` its capacity.
int32_t dialogEntry(intptr_t a, intptr_t b, intptr_t c, intptr_t d, int32_t entries,
                    const VyxFormatDescriptor* descriptor, VyxKindCallback callback, bool wide) {
  Guard g(manager().lock);
  auto* lib = reinterpret_cast<Library*>(a);
  if (!manager().libraries.count(lib) || entries < 0 || (entries > 0 && !descriptor)) return VYX_ERR_PARAM;
  lib->descriptors = descriptor;
  lib->entries = entries;
  lib->callback = callback;
  // A null buffer means the call only records descriptors and callback, so the entry number is not
  // checked in that case.
  if (!c) return 0;
  if (b < 0 || b >= entries) return VYX_ERR_PARAM;
  std::string text(static_cast<size_t>(entryText(&descriptor[b], nullptr)), '\0');
  entryText(&descriptor[b], text.data());
  if (wide) {
    // Two texts: convert each and keep the NULs.
    std::u16string out = win32::toUtf16(text);
    // Capacity is in UTF-16 units here and in bytes in the narrow branch. Both NULs count, and a
    // text that does not fit is refused whole, not cut.
    if (static_cast<intptr_t>(out.size()) > d) return VYX_ERR_PARAM;
    std::memcpy(reinterpret_cast<char16_t*>(c), out.data(), out.size() * 2);
  } else {
    if (static_cast<intptr_t>(text.size()) > d) return VYX_ERR_PARAM;
    std::memcpy(reinterpret_cast<char*>(c), text.data(), text.size());
  }
  return 0;
}
}  // namespace

VYX_EXPORT int32_t VyxtFormatDialogEntry(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t, int32_t entries,
                                         const VyxFormatDescriptor* descriptor, VyxKindCallback callback) {
  return dialogEntry(a, b, c, d, entries, descriptor, callback, false);
}

VYX_EXPORT int32_t GetFormatNameProcExW(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t, int32_t entries,
                                        const VyxFormatDescriptor* descriptor, VyxKindCallback callback, int32_t) {
  return dialogEntry(a, b, c, d, entries, descriptor, callback, true);
}

namespace {
// `library` is a position in the list's order. Null comes back for a null query, an unknown list
// or a position out of range.
Library* queryLibrary(const VyxtQuery* q) {
  if (!q) return nullptr;
  FormatList* l = findList(q->list);
  if (!l || q->library < 0 || static_cast<size_t>(q->library) >= l->libraries.size()) return nullptr;
  return l->libraries[static_cast<size_t>(q->library)].get();
}

// A kind's or a compression's name, cut to the size every caller's buffer
// holds.
void copyName(char* text, const char* name) {
  const char* from = name ? name : "";
  // One byte is kept for the NUL, so a longer name is cut to VYXT_KIND_NAME_MAX - 1 bytes. A null
  // name becomes an empty text.
  const size_t n = std::min(std::strlen(from), static_cast<size_t>(VYXT_KIND_NAME_MAX - 1));
  std::memcpy(text, from, n);
  text[n] = '\0';
}

// The entries of one kind: (text, value) of entry `index`, or the count.
int32_t kindEntries(const VyxtQuery* q, int32_t kind, int32_t index, char* text, int32_t* value) {
  // A negative index asks for the count; otherwise entry `index` is written to whichever of `text`
  // and `value` is not null.
  Library* lib = queryLibrary(q);
  if (!lib) return VYX_ERR_BADHANDLE;
  switch (kind) {
    case VYXT_KIND_SAVE:
    case VYXT_KIND_OPEN:
      if (index < 0) return lib->entries;
      if (index >= lib->entries) return VYX_ERR_PARAM;
      // Writes description and pattern, each with its NUL. No length is passed, so the caller's
      // buffer must hold both in full.
      if (text) entryText(&lib->descriptors[index], text);
      if (value) *value = static_cast<int32_t>(lib->descriptors[index].openMode);
      return 0;
    case VYXT_KIND_COLOUR: {
      // `format` is an open mode, the same value that VYXT_KIND_OPEN returns for an entry, not an
      // entry number.
      const VyxFormatDescriptor* d = entryOf(lib, q->format);
      if (!d) return VYX_ERR_PARAM;
      // Uses the same limit as kindOf, so every colour listed here can be found again by its code.
      const int32_t n = static_cast<int32_t>(std::min<uint32_t>(d->kindCount, VYX_MAX_KINDS));
      if (index < 0) return n;
      if (index >= n) return VYX_ERR_PARAM;
      if (text) copyName(text, d->kinds[index].name);
      if (value) *value = d->kinds[index].code;
      return 0;
    }
    case VYXT_KIND_COMPRESSION: {
      const VyxFormatDescriptor* d = entryOf(lib, q->format);
      // A compression belongs to a colour kind, so the query must name both a known format and one
      // of its kind codes.
      const VyxImageKind* k = d ? kindOf(d, q->colour) : nullptr;
      if (!k) return VYX_ERR_PARAM;
      const int32_t n = std::min(k->compressionCount, VYX_MAX_COMPRESSIONS);
      if (index < 0) return n;
      if (index >= n) return VYX_ERR_PARAM;
      if (text) copyName(text, k->compressions[index].name);
      if (value) *value = k->compressions[index].code;
      return 0;
    }
    case VYXT_KIND_APPLY: {
      if (index < 0) return entryOf(lib, q->format) ? 1 : 0;
      // The count above looks only at the format; fetching the entry also needs the library's
      // callback and fails without one.
      if (index != 0 || !entryOf(lib, q->format) || !lib->callback) return VYX_ERR_PARAM;
      VyxKindSelection selection{q->colour, q->compression};
      VyxTagList list{};
      const int32_t r = lib->callback(&selection, 0, &list);
      if (r < 0) return r;
      // `text` receives the raw bytes of a VyxTagList here, not a string, so its buffer must be at
      // least that large.
      if (text) std::memcpy(text, &list, sizeof list);
      if (value) *value = list.count;
      return 0;
    }
    case VYXT_KIND_CAPS: {
      const VyxFormatDescriptor* d = entryOf(lib, q->format);
      if (index < 0) return d ? 1 : 0;
      if (index != 0 || !d) return VYX_ERR_PARAM;
      if (value) *value = static_cast<int32_t>(d->options);
      return 0;
    }
    case VYXT_KIND_BITS: {
      const VyxFormatDescriptor* d = entryOf(lib, q->format);
      const VyxImageKind* k = d ? kindOf(d, q->colour) : nullptr;
      if (index < 0) return k ? 1 : 0;
      if (index != 0 || !k) return VYX_ERR_PARAM;
      // The top byte of the kind code holds the bit count less one: code 0x07000000 gives 7 + 1 =
      // 8 bits, and a top byte of 0 gives 1.
      const int32_t bits = ((static_cast<uint32_t>(k->code) >> 24) & 0xFF) + 1;
      if (text) copyName(text, std::to_string(bits).c_str());
      if (value) *value = bits;
      return 0;
    }
    case VYXT_KIND_OPTION_BYTE:
    case VYXT_KIND_OPTION_BITS:
      // These two kinds have no entries: the count is 0 and every index is refused.
      return index < 0 ? 0 : VYX_ERR_PARAM;
    default:
      return VYX_ERR_PARAM;
  }
}
}  // namespace

// The number goes out through `count`, narrowed to 16 bits; the return value is just 0 or an
// error. On failure the caller's count is left at 0.
VYX_EXPORT int32_t VyxtKindCount(const VyxtQuery* query, int32_t kind, int16_t* count) {
  Guard g(manager().lock);
  if (count) *count = 0;
  const int32_t r = kindEntries(query, kind, -1, nullptr, nullptr);
  if (r < 0) return r;
  if (count) *count = static_cast<int16_t>(r);
  return 0;
}

VYX_EXPORT int32_t VyxtKindEntry(const VyxtQuery* query, int32_t kind, int32_t index, char* text, int32_t* value) {
  Guard g(manager().lock);
  // kindEntries would take a negative index as a request for the count, so it is stopped here.
  if (index < 0) return VYX_ERR_PARAM;
  return kindEntries(query, kind, index, text, value);
}

namespace {
// Checks the list handle and nothing more; the operations 82 to 89 ignore their other arguments.
int32_t listOp(int32_t list) {
  Guard g(manager().lock);
  return findList(list) ? 0 : VYX_ERR_BADHANDLE;
}
}  // namespace

VYX_EXPORT int32_t VyxtListOp82(int32_t list) { return listOp(list); }
VYX_EXPORT int32_t VyxtListOp83(int32_t list, int32_t, intptr_t, int32_t) { return listOp(list); }
VYX_EXPORT int32_t VyxtListOp84(int32_t list, int32_t, intptr_t, int32_t) { return listOp(list); }
VYX_EXPORT int32_t VyxtListOp85(int32_t list) { return listOp(list); }
VYX_EXPORT int32_t VyxtListOp86(int32_t list, int32_t) { return listOp(list); }
VYX_EXPORT int32_t VyxtListOp87(int32_t list, int32_t) { return listOp(list); }
VYX_EXPORT int32_t VyxtListOp88(int32_t list, int32_t, int32_t, int32_t, int32_t) { return listOp(list); }
VYX_EXPORT int32_t VyxtListOp89(int32_t list, intptr_t, intptr_t) { return listOp(list); }

// ---------------------------------------------------------------------------
// Documents and pages.

VYX_EXPORT int32_t VyxtDocCreate(int32_t* doc, int32_t list) {
  if (!doc) return VYX_ERR_PARAM;
  *doc = 0;
  Guard g(manager().lock);
  FormatList* l = findList(list);
  if (!l) return VYX_ERR_BADHANDLE;
  // Start with the library that offers the default open mode, else the first.
  Library* lib = nullptr;
  for (auto& candidate : l->libraries)
    if (!lib && entryOf(candidate.get(), 0x30000)) lib = candidate.get();
  // An empty list gives VYX_ERR_NOTFOUND, so a document that exists has a library from the start.
  if (!lib && !l->libraries.empty()) lib = l->libraries.front().get();
  if (!lib) return VYX_ERR_NOTFOUND;
  auto d = std::make_unique<Document>();
  d->list = list;
  // The record has no library document yet, so attach copies no tags. The handle is made only
  // after this succeeds, and a failure leaves nothing registered.
  const int32_t r = attach(d.get(), lib);
  if (r < 0) return r;
  const int32_t h = manager().newHandle();
  manager().docs[h] = std::move(d);
  *doc = h;
  return 0;
}

VYX_EXPORT int32_t VyxtDocFree(int32_t doc) {
  Guard g(manager().lock);
  Document* d = findDoc(doc);
  if (!d) return VYX_ERR_BADHANDLE;
  // Pages go first because PageClose needs the library document alive. DocClose is not called
  // here; a caller that wants its result calls VyxtDocClose beforehand.
  closePages(d);
  d->library->fns.Free(d->doc);
  manager().docs.erase(doc);
  return 0;
}

VYX_EXPORT int32_t VyxtDocError(int32_t doc) {
  Guard g(manager().lock);
  Document* d = findDoc(doc);
  if (!d) return VYX_ERR_BADHANDLE;
  // A code remembered here takes precedence; the library is asked only when none is stored.
  if (d->lastError) return d->lastError;
  return d->library->fns.Error ? d->library->fns.Error(d->doc) : 0;
}

VYX_EXPORT int32_t VyxtDocOpen(int32_t doc) {
  Guard g(manager().lock);
  Document* d = findDoc(doc);
  if (!d) return VYX_ERR_BADHANDLE;
  if (d->open) return fail(d, VYX_ERR_PARAM);
  d->lastError = 0;
  FormatList* l = findList(d->list);
  // With a match on this mode only the first matching library is tried. Otherwise each library in
  // the list is tried in order until one opens the document.
  const int32_t mode = readOpenMode(d);
  Library* chosen = nullptr;
  for (auto& lib : l->libraries)
    if (!chosen && entryOf(lib.get(), mode)) chosen = lib.get();
  std::vector<Library*> order;
  if (chosen) {
    order.push_back(chosen);
  } else {
    for (auto& lib : l->libraries) order.push_back(lib.get());
  }
  int32_t r = VYX_ERR_NOTFOUND;
  for (Library* lib : order) {
    if (lib != d->library) {
      // Switching libraries replaces the library document but carries its tag values over. A tag
      // set fetched before opening may then no longer be this document's, so it must be fetched
      // again.
      r = attach(d, lib);
      // A failed switch ends the search, while a failed DocOpen moves on to the next library.
      if (r < 0) return fail(d, r);
    }
    // Goes through d->library and d->doc, since attach may just have changed both.
    r = d->library->fns.DocOpen(d->doc);
    if (r >= 0) {
      d->open = true;
      return r;
    }
  }
  return fail(d, r);
}

VYX_EXPORT int32_t VyxtDocClose(int32_t doc) {
  Guard g(manager().lock);
  Document* d = findDoc(doc);
  if (!d) return VYX_ERR_BADHANDLE;
  closePages(d);
  if (!d->open) return 0;
  // Cleared before DocClose, so the document counts as closed even if the library reports an
  // error; a second close then returns 0.
  d->open = false;
  const int32_t r = d->library->fns.DocClose ? d->library->fns.DocClose(d->doc) : 0;
  return libraryError(d, r);
}

// The set belongs to the library document and must not be freed by the caller. Null for an unknown
// handle.
VYX_EXPORT VyxtTagSet* VyxtDocTags(int32_t doc) {
  Guard g(manager().lock);
  Document* d = findDoc(doc);
  return d ? d->library->fns.DocTags(d->doc) : nullptr;
}

VYX_EXPORT int32_t VyxtDocPageCount(int32_t doc) {
  Guard g(manager().lock);
  Document* d = findDoc(doc);
  if (!d) return VYX_ERR_BADHANDLE;
  if (!d->open) return fail(d, VYX_ERR_PARAM);
  if (!d->library->fns.DocPageCount) return fail(d, VYX_ERR_NOFUNCTION);
  return libraryError(d, d->library->fns.DocPageCount(d->doc));
}

// Reports the library in use now; opening the document can change it.
VYX_EXPORT int32_t VyxtDocFormat(int32_t doc, int32_t* formatId) {
  Guard g(manager().lock);
  Document* d = findDoc(doc);
  if (!d) return VYX_ERR_BADHANDLE;
  if (formatId) *formatId = d->library->formatId;
  return 0;
}

VYX_EXPORT int32_t VyxtDocSetIOFuncs(int32_t doc, const VyxIOFuncs* table) {
  Guard g(manager().lock);
  Document* d = findDoc(doc);
  if (!d) return VYX_ERR_BADHANDLE;
  if (!table) return fail(d, VYX_ERR_PARAM);
  if (!d->library->fns.SetIOFns) return fail(d, VYX_ERR_NOFUNCTION);
  // Stored before the library is told, so the table is passed on again if opening switches
  // libraries.
  d->io = *table;
  d->hasIO = true;
  return libraryError(d, d->library->fns.SetIOFns(d->doc, table));
}

VYX_EXPORT int32_t VyxtDocSetIOFuncsW(int32_t doc, const VyxIOFuncs* table) {
  Guard g(manager().lock);
  Document* d = findDoc(doc);
  if (!d) return VYX_ERR_BADHANDLE;
  if (!table) return fail(d, VYX_ERR_PARAM);
  // Prefers the wide entry and falls back to the plain one; only a library with neither gives
  // VYX_ERR_NOFUNCTION.
  auto set = d->library->fns.SetIOFnsW ? d->library->fns.SetIOFnsW : d->library->fns.SetIOFns;
  if (!set) return fail(d, VYX_ERR_NOFUNCTION);
  d->io = *table;
  d->hasIO = true;
  return libraryError(d, set(d->doc, table));
}

VYX_EXPORT int32_t VyxtPageOpen(int32_t doc, int32_t* page, int32_t number, int32_t mode) {
  if (!page) return VYX_ERR_PARAM;
  *page = 0;
  Guard g(manager().lock);
  Document* d = findDoc(doc);
  if (!d) return VYX_ERR_BADHANDLE;
  if (!d->open) return fail(d, VYX_ERR_PARAM);
  if (!d->library->fns.PageOpen) return fail(d, VYX_ERR_NOFUNCTION);
  VyxIFPage* p = nullptr;
  const int32_t r = d->library->fns.PageOpen(d->doc, &p, number, mode);
  if (r < 0) return fail(d, r);
  auto rec = std::make_unique<Page>();
  rec->doc = doc;
  rec->page = p;
  const int32_t h = manager().newHandle();
  manager().pages[h] = std::move(rec);
  // The handle is kept in both places: the manager's map finds the page, and this list lets
  // closePages reach it.
  d->pages.push_back(h);
  *page = h;
  return r;
}

VYX_EXPORT int32_t VyxtPageClose(int32_t page) {
  Guard g(manager().lock);
  Page* p = findPage(page);
  if (!p) return VYX_ERR_BADHANDLE;
  Document* d = findDoc(p->doc);
  // Taken before the erase below, which destroys the record `p` points at.
  VyxIFPage* lp = p->page;
  d->pages.erase(std::remove(d->pages.begin(), d->pages.end(), page), d->pages.end());
  // The handle is retired before the library is called, so it is gone even when PageClose reports
  // an error.
  manager().pages.erase(page);
  const int32_t r = d->library->fns.PageClose ? d->library->fns.PageClose(lp) : 0;
  return libraryError(d, r);
}

VYX_EXPORT int32_t VyxtPageAbandon(int32_t page) {
  {
    Guard g(manager().lock);
    Page* p = findPage(page);
    if (!p) return VYX_ERR_BADHANDLE;
    Document* d = findDoc(p->doc);
    // Told through the page's write entry, which every library has.
    if (!d->library->fns.PageWrite || d->library->fns.PageWrite(p->page, nullptr, VYX_PAGE_ABANDON) < 0)
      return fail(d, VYX_ERR_PARAM);
  }
  // Reached only when the library accepted the abandon mark; otherwise the page stays open and its
  // handle good.
  return VyxtPageClose(page);
}

VYX_EXPORT VyxtTagSet* VyxtPageTags(int32_t page) {
  Guard g(manager().lock);
  Page* p = findPage(page);
  if (!p) return nullptr;
  Document* d = findDoc(p->doc);
  return d->library->fns.PageTags ? d->library->fns.PageTags(p->page) : nullptr;
}

// Every failure returns -1, with the real code left for VyxtDocError. A return of 0 can also mean
// the end of the page's data.
VYX_EXPORT int32_t VyxtPageRead(int32_t page, void* buffer, int32_t count) {
  Guard g(manager().lock);
  Page* p = findPage(page);
  if (!p) return -1;
  Document* d = findDoc(p->doc);
  if (!d->library->fns.PageRead || count < 0 || (count > 0 && !buffer)) {
    d->lastError = VYX_ERR_PARAM;
    return -1;
  }
  const int32_t r = d->library->fns.PageRead(p->page, buffer, count);
  if (r >= 0) return r;
  const int32_t code = d->library->fns.Error ? d->library->fns.Error(d->doc) : VYX_ERR_READ;
  if (code == VYX_ERR_ENDZONE) return 0;  // the end of the page's data
  // If the library reports no negative code of its own, the failed read is recorded as
  // VYX_ERR_READ.
  d->lastError = code < 0 ? code : VYX_ERR_READ;
  return -1;
}

// Unlike VyxtPageRead this returns the error code itself, and also stores it in the document. A
// non-negative result is the library's own answer.
VYX_EXPORT int32_t VyxtPageWrite(int32_t page, const void* buffer, int32_t count) {
  Guard g(manager().lock);
  Page* p = findPage(page);
  if (!p) return VYX_ERR_BADHANDLE;
  Document* d = findDoc(p->doc);
  if (!d->library->fns.PageWrite || count < 0 || (count > 0 && !buffer)) return fail(d, VYX_ERR_PARAM);
  const int32_t r = d->library->fns.PageWrite(p->page, buffer, count);
  if (r < 0) {
    const int32_t code = d->library->fns.Error ? d->library->fns.Error(d->doc) : VYX_ERR_WRITE;
    d->lastError = code < 0 ? code : VYX_ERR_WRITE;
    return d->lastError;
  }
  return r;
}
