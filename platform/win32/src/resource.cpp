/*
 * Finds resources in binary blobs, either linked into loaded modules or held by modules opened as
 * data, and answers string-table and version queries from them. A ResourceRegistration parses a
 * blob into a table and files it under its module's load base; find() gathers a module's tables,
 * matches type and name, and picks a language. The entry it returns is the HRSRC itself and its
 * data points into the blob, so neither may be used once the registration or data module is gone.
 * Version records are copied out and then walked as a tree of nodes.
 */
#include "win32/resource.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "resources.h"
#include "textcase.h"
#include "win32/errors.h"
#include "win32/module.h"
#include "win32/utf.h"

namespace win32 {
namespace {

const char kBlobMagic[8] = {'V', 'Y', 'X', 'R', 'S', 'R', 'C', '1'};
// The fixed part of an entry, numbers low byte first: entry size at 0, data size at 4, language at
// 8, type id at 10, type length at 12, name id at 14, name length at 16. The type text starts at
// 20, followed by the name and the data.
const size_t kEntryHeader = 20;

uint16_t get16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const BYTE* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
std::u16string getText(const BYTE* p, size_t units) {
  std::u16string s(units, u'\0');
  for (size_t i = 0; i < units; ++i) s[i] = static_cast<char16_t>(get16(p + 2 * i));
  return s;
}

// A blob is the magic, its total size at 8, the entry count at 12 and entries from 16 on. Entries
// are appended as they are read, so on false out may hold some and has to be dropped. Their data
// points into blob, which must outlive the table.
bool parseBlob(const BYTE* blob, size_t available, size_t& blobSize, ResourceTable& out) {
  if (available < 16 || std::memcmp(blob, kBlobMagic, 8) != 0) return false;
  blobSize = get32(blob + 8);
  uint32_t count = get32(blob + 12);
  if (blobSize < 16 || blobSize > available) return false;
  size_t pos = 16;
  for (uint32_t i = 0; i < count; ++i) {
    if (pos + kEntryHeader > blobSize) return false;
    const BYTE* e = blob + pos;
    uint32_t entrySize = get32(e), dataSize = get32(e + 4);
    uint16_t typeLen = get16(e + 12), nameLen = get16(e + 16);
    // Texts take 2 bytes a unit, and the data starts on a multiple of 4: no type text and a name
    // of 3 units give 20 + 6 = 26, rounded up to 28.
    size_t dataOffset = (kEntryHeader + 2 * (size_t(typeLen) + nameLen) + 3) & ~size_t(3);
    // Must come before the texts are read. It also makes entrySize at least 20, so pos advances on
    // each turn.
    if (entrySize < dataOffset + dataSize || pos + entrySize > blobSize) return false;
    auto entry = std::make_unique<ResourceEntry>();
    entry->language = get16(e + 8);
    entry->typeId = get16(e + 10);
    entry->typeName = getText(e + kEntryHeader, typeLen);
    entry->nameId = get16(e + 14);
    entry->name = getText(e + kEntryHeader + 2 * typeLen, nameLen);
    entry->data = e + dataOffset;
    entry->size = dataSize;
    out.entries.push_back(std::move(entry));
    pos += entrySize;
  }
  return true;
}

// Registered resources of loaded modules, by module base.
struct ResourceRegistry {
  std::mutex lock;
  // A module can have several blobs; the blob's address identifies the registration when it is
  // removed.
  std::map<uintptr_t, std::vector<std::pair<const void*, std::unique_ptr<ResourceTable>>>> modules;
};
ResourceRegistry& resourceRegistry() {
  static ResourceRegistry* r = new ResourceRegistry;  // outlives the modules' static destructors
  return *r;
}

// A resource type or name as given to FindResource: an id or a text.
struct ResourceKey {
  WORD id = 0;
  std::u16string text;  // upper case
};

// False means a key that can match nothing: id 0, an empty text or a bad number after '#'. A lone
// "#" is an ordinary text.
bool makeKey(const char16_t* given, ResourceKey& key) {
  if (IS_INTRESOURCE(given)) {
    key.id = static_cast<WORD>(reinterpret_cast<uintptr_t>(given));
    return key.id != 0;
  }
  std::u16string_view text = wideView(given);
  if (text.size() > 1 && text[0] == u'#') {
    // "#258" names the id 258.
    uint32_t v = 0;
    for (size_t i = 1; i < text.size(); ++i) {
      // Testing v before it grows keeps it at 655359 or less, so no number of digits can overflow
      // it. "#258" runs through 2, 25 and 258; "#12x" is refused, not taken as text.
      if (text[i] < u'0' || text[i] > u'9' || v > 0xFFFF) return false;
      v = v * 10 + (text[i] - u'0');
    }
    if (v == 0 || v > 0xFFFF) return false;
    key.id = static_cast<WORD>(v);
    return true;
  }
  key.text = upperCase(text);
  return !key.text.empty();
}

// Converts a narrow type or name (an id stays an id).
const char16_t* wideKey(const char* given, std::u16string& storage) {
  // The result may point into storage, which has to live unchanged until the key has been used.
  if (IS_INTRESOURCE(given)) return reinterpret_cast<const char16_t*>(given);
  storage = toUtf16(given);
  return storage.c_str();
}

bool matches(const ResourceKey& key, WORD id, const std::u16string& text) {
  // Ids and texts never match each other: a text key passes over an entry that has an id, even if
  // it has a text too.
  if (key.id) return id == key.id;
  return id == 0 && compareNoCase(key.text, text) == 0;
}

// Collects the tables of a module; `hold` keeps the registry locked while
// the caller looks at registered tables.
std::vector<const ResourceTable*> tablesOf(HMODULE module, std::unique_lock<std::mutex>& hold) {
  std::vector<const ResourceTable*> tables;
  if (!module) module = programModule();
  // Data modules keep their table outside the registry, so hold stays unlocked for them.
  if (isDataModuleHandle(module)) {
    if (const ResourceTable* t = dataModuleResources(module)) tables.push_back(t);
    return tables;
  }
  ResourceRegistry& r = resourceRegistry();
  hold = std::unique_lock<std::mutex>(r.lock);
  auto it = r.modules.find(reinterpret_cast<uintptr_t>(module));
  if (it != r.modules.end())
    for (auto& reg : it->second) tables.push_back(reg.second.get());
  return tables;
}

bool isNeutral(WORD language) { return PRIMARYLANGID(language) == LANG_NEUTRAL; }

// Collects the entries that match type and name across the module's tables, then chooses by
// language. The flags keep three failures apart: no resources at all, unknown type, unknown name.
// The registry lock is released on return, so it does not protect the entry afterwards.
const ResourceEntry* find(HMODULE module, const char16_t* type, const char16_t* name, WORD language) {
  ResourceKey typeKey, nameKey;
  if (!makeKey(type, typeKey)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  if (!makeKey(name, nameKey)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  std::unique_lock<std::mutex> hold;
  auto tables = tablesOf(module, hold);
  bool any = false, typeSeen = false;
  std::vector<const ResourceEntry*> candidates;
  for (const ResourceTable* t : tables) {
    for (const auto& e : t->entries) {
      any = true;
      if (!matches(typeKey, e->typeId, e->typeName)) continue;
      typeSeen = true;
      if (matches(nameKey, e->nameId, e->name)) candidates.push_back(e.get());
    }
  }
  if (!any) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  if (!typeSeen) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  if (candidates.empty()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // The first match wins, so among equal entries the earlier one in table order is taken.
  auto with = [&](WORD lang) -> const ResourceEntry* {
    for (const ResourceEntry* e : candidates)
      if (e->language == lang) return e;
    return nullptr;
  };
  const ResourceEntry* found = nullptr;
  if (isNeutral(language)) {
    // Neutral first (plain, then the user's and the system's default forms
    // of the neutral language), then US English, then whatever is there.
    const WORD order[] = {MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                          MAKELANGID(LANG_NEUTRAL, 0x02), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)};
    for (WORD lang : order)
      if (!found) found = with(lang);
    if (!found) found = candidates.front();
  } else {
    // A definite language falls back to its own neutral form and then to plain neutral, but to no
    // other language: Austrian German tries 0x0C07, 0x0007 and 0x0000, then fails.
    found = with(language);
    if (!found) found = with(MAKELANGID(PRIMARYLANGID(language), SUBLANG_NEUTRAL));
    if (!found) found = with(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
  }
  if (!found) SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
  return found;
}

// Writes id 16 as "#16", a form makeKey() reads back as the id.
std::u16string keyText(WORD id, const std::u16string& text) {
  if (!id) return text;
  return toUtf16("#" + std::to_string(id));
}

// ---- version records ----

// One node of a VS_VERSIONINFO tree.
struct VersionNode {
  // The pointers lead into the block; after a successful readNode() start <= value <= children <=
  // end.
  const BYTE* start = nullptr;
  uint16_t length = 0;
  // In 16-bit units when type is 1, in bytes otherwise.
  uint16_t valueLength = 0;
  uint16_t type = 0;
  std::u16string key;
  const BYTE* value = nullptr;
  const BYTE* children = nullptr;
  const BYTE* end = nullptr;
  bool valueFits = true;  // the value lies within the node (else it is damaged)
};

size_t align4(size_t n) { return (n + 3) & ~size_t(3); }

// A node is three 16-bit numbers, a zero-ended key, the value and the children; the last two start
// on multiples of 4 counted from the node, not from memory addresses. False means the header does
// not fit or the length is impossible; a value that is too long is just marked in valueFits.
bool readNode(const BYTE* p, const BYTE* limit, VersionNode& node) {
  if (limit - p < 6) return false;
  node.start = p;
  node.length = get16(p);
  node.valueLength = get16(p + 2);
  node.type = get16(p + 4);
  if (node.length < 6 || node.length > limit - p) return false;
  node.end = p + node.length;
  const BYTE* k = p + 6;
  node.key.clear();
  while (k + 2 <= node.end && get16(k)) {
    node.key += static_cast<char16_t>(get16(k));
    k += 2;
  }
  k += 2;
  // For the key "CompanyName" k ends at 6 + 22 + 2 = 30, so the value starts at 32.
  node.value = p + align4(k - p);
  size_t valueBytes = node.type == 1 ? size_t(node.valueLength) * 2 : node.valueLength;
  // Skipping the zero and rounding up can pass the end of a node that stops with its key.
  if (node.value > node.end) node.value = node.end;
  node.valueFits = valueBytes <= size_t(node.end - node.value);
  if (!node.valueFits) valueBytes = node.end - node.value;
  node.children = std::min(node.end, p + align4(node.value + valueBytes - p));
  return true;
}

template <typename F>
void forEachChild(const VersionNode& parent, F visit) {
  // visit answers false to stop the walk. A child that cannot be read ends it silently, since its
  // length is needed to find the next one.
  const BYTE* p = parent.children;
  while (p < parent.end) {
    VersionNode child;
    if (!readNode(p, parent.end, child)) return;
    if (!visit(child)) return;
    // length is at least 6 here, so p moves on by 8 or more and the loop ends.
    p = p + align4(child.length);
  }
}

// The area behind a version block that keeps UTF-8 copies of its texts for
// VerQueryValueA.
const uint32_t kAreaMagic = 0x41585956;  // "VYXA"
struct AreaHeader {
  uint32_t magic;
  uint32_t capacity;  // bytes after the header
  uint32_t used;
};

// Room for the record, the header and twice the record for UTF-8 copies: 602 bytes give 604 * 3 +
// 12 = 1824, which leaves 1208 for the copies.
DWORD versionSize(DWORD resourceSize) {
  return static_cast<DWORD>(align4(resourceSize) * 3 + sizeof(AreaHeader));
}

bool queryVersion(const void* block, std::u16string_view path, const BYTE*& value, UINT& length,
                  bool& isText) {
  if (!block) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const BYTE* base = static_cast<const BYTE*>(block);
  VersionNode node;
  // The caller passes no size, so the block's own length word is the limit.
  if (!readNode(base, base + get16(base), node)) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  // Each part of the path goes one level down. "\" has no parts and answers the root's value;
  // "\StringFileInfo\040904B0\CompanyName" takes three steps.
  size_t pos = 0;
  while (pos < path.size()) {
    while (pos < path.size() && (path[pos] == u'\\' || path[pos] == u'/')) ++pos;
    if (pos >= path.size()) break;
    size_t next = pos;
    while (next < path.size() && path[next] != u'\\' && path[next] != u'/') ++next;
    std::u16string_view part = path.substr(pos, next - pos);
    pos = next;
    bool found = false;
    VersionNode match;
    forEachChild(node, [&](const VersionNode& child) {
      if (compareNoCase(child.key, part) == 0) {
        // Kept apart from node, which forEachChild() is still walking by reference; node moves on
        // after the walk.
        match = child;
        found = true;
        return false;
      }
      return true;
    });
    if (!found) {
      SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
      return false;
    }
    node = match;
  }
  // A value that claims more bytes than its node holds (a damaged or cut
  // record) is not answered: its length would lead the caller past the data.
  if (!node.valueFits) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  value = node.value;
  length = node.valueLength;
  isText = node.type == 1;
  return true;
}

}  // namespace

// Zero bytes are skipped, which works because the magic starts with a non-zero byte. The first bad
// blob ends the parse. The entries point into bytes, so the caller must keep them.
bool parseResourceBlobs(const BYTE* bytes, size_t size, ResourceTable& out) {
  size_t pos = 0;
  while (pos < size) {
    if (bytes[pos] == 0) {  // padding between blobs
      ++pos;
      continue;
    }
    size_t blobSize = 0;
    if (!parseBlob(bytes + pos, size - pos, blobSize, out)) return false;
    pos += blobSize;
  }
  return true;
}

// Reads the section named vyxrsrc from a 64-bit ELF file without loading it. A file whose tables
// are readable but lack that section succeeds with out empty.
bool readResourceSection(const std::string& path, std::vector<BYTE>& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    return false;
  }
  auto readAt = [fd](void* buf, size_t n, uint64_t offset) {
    return ::pread(fd, buf, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
  };
  bool ok = false;
  Elf64_Ehdr eh;
  struct stat st;
  if (fstat(fd, &st) == 0 && readAt(&eh, sizeof eh, 0) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
      eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_shentsize == sizeof(Elf64_Shdr) &&
      eh.e_shstrndx < eh.e_shnum) {
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    if (readAt(sections.data(), sizeof(Elf64_Shdr) * eh.e_shnum, eh.e_shoff)) {
      const Elf64_Shdr& names = sections[eh.e_shstrndx];
      // The extra zero ends the last name for strcmp, even if the table lacks its own.
      std::vector<char> strings(names.sh_size + 1, '\0');
      if (names.sh_size < static_cast<uint64_t>(st.st_size) && readAt(strings.data(), names.sh_size, names.sh_offset)) {
        ok = true;
        for (const Elf64_Shdr& s : sections) {
          if (s.sh_name >= names.sh_size || std::strcmp(strings.data() + s.sh_name, "vyxrsrc") != 0)
            continue;
          const auto fileSize = static_cast<uint64_t>(st.st_size);
          // Compared by subtraction, as offset + size could overflow. A SHT_NOBITS section takes
          // no bytes in the file, so there is nothing to read.
          if (s.sh_type == SHT_NOBITS || s.sh_size > fileSize || s.sh_offset > fileSize - s.sh_size) {
            ok = false;
            break;
          }
          out.resize(s.sh_size);
          ok = readAt(out.data(), s.sh_size, s.sh_offset);
          break;
        }
      }
    }
  }
  ::close(fd);
  if (!ok) {
    out.clear();
    SetLastError(ERROR_BAD_EXE_FORMAT);
  }
  return ok;
}

// dladdr turns the blob's address into its module's load base, the key tablesOf() looks up. If
// that or the parse fails nothing is registered, and the destructor finds nothing to remove.
ResourceRegistration::ResourceRegistration(const void* blob, size_t size) : blob_(blob) {
  Dl_info info;
  if (!dladdr(blob, &info) || !info.dli_fbase) return;
  auto table = std::make_unique<ResourceTable>();
  size_t blobSize = 0;
  if (!parseBlob(static_cast<const BYTE*>(blob), size, blobSize, *table)) return;
  ResourceRegistry& r = resourceRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.modules[reinterpret_cast<uintptr_t>(info.dli_fbase)].emplace_back(blob, std::move(table));
}

// Searches by blob address because the base was not kept. Dropping the table frees its entries, so
// an HRSRC from it must not be used afterwards.
ResourceRegistration::~ResourceRegistration() {
  ResourceRegistry& r = resourceRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (auto it = r.modules.begin(); it != r.modules.end(); ++it) {
    auto& regs = it->second;
    for (auto reg = regs.begin(); reg != regs.end(); ++reg) {
      if (reg->first == blob_) {
        // erase invalidates the iterators, so the function returns without going on in the loops.
        regs.erase(reg);
        if (regs.empty()) r.modules.erase(it);
        return;
      }
    }
  }
}

std::vector<ResourceInfo> listResources(HMODULE module) {
  std::vector<ResourceInfo> list;
  std::unique_lock<std::mutex> hold;
  // hold lives to the end of the function, so registered tables cannot go away during the loop.
  for (const ResourceTable* t : tablesOf(module, hold))
    for (const auto& e : t->entries)
      list.push_back({keyText(e->typeId, e->typeName), keyText(e->nameId, e->name), e->language, e->size});
  return list;
}

// Walks three levels, StringFileInfo, table and string, and answers pairs such as
// "040904B0\CompanyName" with its text. The visitors return true throughout, so the walk covers
// more than the first table.
std::vector<std::pair<std::u16string, std::u16string>> versionStrings(const void* block) {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  if (!block) return out;
  const BYTE* base = static_cast<const BYTE*>(block);
  VersionNode root;
  if (!readNode(base, base + get16(base), root)) return out;
  forEachChild(root, [&](const VersionNode& info) {
    if (compareNoCase(info.key, u"StringFileInfo") != 0) return true;
    forEachChild(info, [&](const VersionNode& table) {
      forEachChild(table, [&](const VersionNode& text) {
        if (!text.valueFits) return true;  // damaged: left out
        std::u16string value = getText(text.value, text.valueLength);
        while (!value.empty() && value.back() == u'\0') value.pop_back();
        out.emplace_back(table.key + u"\\" + text.key, value);
        return true;
      });
      return true;
    });
    return true;
  });
  return out;
}

}  // namespace win32

using namespace win32;

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  // Mind the order: name comes before type here, but after it in the Ex form.
  return FindResourceExW(module, type, name, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  return FindResourceExA(module, type, name, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
}

HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  return const_cast<ResourceEntry*>(find(module, type, name, language));
}

HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
  // These must outlive the call, as the converted keys point into them.
  std::u16string typeText, nameText;
  return FindResourceExW(module, wideKey(type, typeText), wideKey(name, nameText), language);
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // No copy is made: the handle is the data's address, which is why LockResource() returns it
  // unchanged and FreeResource() has nothing to release.
  return const_cast<BYTE*>(static_cast<ResourceEntry*>(resource)->data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<ResourceEntry*>(resource)->size;
}

BOOL FreeResource(HGLOBAL) { return FALSE; }

namespace {

// The text of string id in a module's string table: found answers whether the
// string's block exists.
bool findString(HINSTANCE module, UINT id, const char16_t*& text, size_t& length) {
  if (id > 0xFFFF) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  // Strings come in blocks of 16, numbered from 1: id 35 is in block (35 >> 4) + 1 = 3, at slot 35
  // & 15 = 3.
  HRSRC block = FindResourceExW(module, reinterpret_cast<LPCWSTR>(uintptr_t(6)),
                                reinterpret_cast<LPCWSTR>(uintptr_t((id >> 4) + 1)),
                                MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
  if (!block) return false;
  const auto* entry = static_cast<const ResourceEntry*>(block);
  const BYTE* p = entry->data;
  const BYTE* end = p + entry->size;
  // Strings have a length word, no closing zero and no fixed size, so the earlier slots are
  // stepped over one by one. Both checks keep the walk within the entry.
  for (UINT slot = 0; slot <= (id & 15); ++slot) {
    if (end - p < 2) return false;
    size_t n = get16(p);
    if (size_t(end - p - 2) < n * 2) return false;
    if (slot == (id & 15)) {
      text = reinterpret_cast<const char16_t*>(p + 2);
      length = n;
      return true;
    }
    p += 2 + n * 2;
  }
  return false;
}

}  // namespace

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size) {
  if (!buffer || size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char16_t* text = nullptr;
  size_t length = 0;
  if (!findString(module, id, text, length)) {
    if (size > 0) buffer[0] = u'\0';
    return 0;
  }
  // With size 0 buffer is really the address of a pointer, which receives the text in place. That
  // text need not end in a zero, so the caller has to use the returned length.
  if (size == 0) {
    *reinterpret_cast<const char16_t**>(buffer) = text;
    return static_cast<int>(length);
  }
  size_t n = std::min(length, size_t(size - 1));
  std::memcpy(buffer, text, n * sizeof(char16_t));
  buffer[n] = u'\0';
  return static_cast<int>(n);
}

int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size) {
  // Size 0 is an error here, unlike in LoadStringW(): the UTF-8 text exists just during this call,
  // so no pointer to it could be given.
  if (!buffer || size <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char16_t* text = nullptr;
  size_t length = 0;
  if (!findString(module, id, text, length)) {
    buffer[0] = '\0';
    return 0;
  }
  std::string utf8 = toUtf8(std::u16string_view(text, length));
  // n counts bytes. For a single two-byte character and size 2 it starts at 1, finds a
  // continuation byte there and drops to 0.
  size_t n = std::min(utf8.size(), size_t(size - 1));
  // Never cut a character in two.
  while (n > 0 && n < utf8.size() && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buffer, utf8.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

namespace {

// Copies the version record of a module file; answers its size, 0 on failure.
DWORD readVersion(const std::u16string& file, std::vector<BYTE>* out) {
  std::string name = toUtf8(file);
  HMODULE module = LoadLibraryExA(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) {
    if (GetLastError() == ERROR_MOD_NOT_FOUND) SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  DWORD size = 0;
  HRSRC found = FindResourceExA(module, RT_VERSION, MAKEINTRESOURCEA(VS_VERSION_INFO),
                                MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
  if (found) {
    const auto* entry = static_cast<const ResourceEntry*>(found);
    size = entry->size;
    // Copied before FreeLibrary(), as the data belongs to the module. With out null just the size
    // is wanted.
    if (out) out->assign(entry->data, entry->data + entry->size);
  }
  // Saved first, as FreeLibrary() may change the last error.
  DWORD error = GetLastError();
  FreeLibrary(module);
  if (!found) SetLastError(error == ERROR_RESOURCE_DATA_NOT_FOUND ? ERROR_RESOURCE_TYPE_NOT_FOUND : error);
  return size;
}

DWORD versionInfoSize(const std::u16string& file, LPDWORD handle) {
  if (handle) *handle = 0;
  DWORD size = readVersion(file, nullptr);
  return size ? versionSize(size) : 0;
}

BOOL versionInfo(const std::u16string& file, DWORD size, LPVOID data) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<BYTE> record;
  if (!readVersion(file, &record)) return FALSE;
  size_t copied = std::min<size_t>(record.size(), size);
  std::memcpy(data, record.data(), copied);
  if (copied < record.size()) {
    // A short buffer receives what fits with its length mended, as Windows does.
    if (copied >= 2) {
      // The tree functions take this word as the block's limit, so it must not exceed what was
      // copied: 300 bytes are written as 2C 01.
      BYTE* p = static_cast<BYTE*>(data);
      p[0] = static_cast<BYTE>(copied & 0xFF);
      p[1] = static_cast<BYTE>((copied >> 8) & 0xFF);
    }
    return TRUE;
  }
  // The area for VerQueryValueA() follows at the next multiple of 4, with the gap zeroed. It is
  // set up just when its header fits; capacity is what remains behind that.
  size_t areaAt = align4(record.size());
  if (size >= areaAt + sizeof(AreaHeader)) {
    AreaHeader header{kAreaMagic, static_cast<uint32_t>(size - areaAt - sizeof(AreaHeader)), 0};
    std::memset(static_cast<BYTE*>(data) + record.size(), 0, areaAt - record.size());
    std::memcpy(static_cast<BYTE*>(data) + areaAt, &header, sizeof header);
  }
  return TRUE;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle) {
  if (!file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return versionInfoSize(std::u16string(wideView(file)), handle);
}

DWORD GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle) {
  if (!file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return versionInfoSize(toUtf16(file), handle);
}

BOOL GetFileVersionInfoW(LPCWSTR file, DWORD, DWORD size, LPVOID data) {
  if (!file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return versionInfo(std::u16string(wideView(file)), size, data);
}

BOOL GetFileVersionInfoA(LPCSTR file, DWORD, DWORD size, LPVOID data) {
  if (!file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return versionInfo(toUtf16(file), size, data);
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
  if (!subBlock || !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const BYTE* value = nullptr;
  UINT n = 0;
  bool isText = false;
  if (!queryVersion(block, wideView(subBlock), value, n, isText)) return FALSE;
  // An empty text gets its own zero, since value may then point at whatever follows in the block.
  static const char16_t kEmpty[1] = {u'\0'};
  *buffer = const_cast<void*>(n || !isText ? static_cast<const void*>(value) : kEmpty);
  if (length) *length = n;
  return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length) {
  if (!subBlock || !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const BYTE* value = nullptr;
  UINT n = 0;
  bool isText = false;
  if (!queryVersion(block, toUtf16(subBlock), value, n, isText)) return FALSE;
  if (!isText || n == 0) {
    static char empty[1] = {'\0'};
    *buffer = n == 0 && isText ? static_cast<void*>(empty) : const_cast<BYTE*>(value);
    if (length) *length = n;
    return TRUE;
  }
  // Texts are answered in UTF-8 from the area behind the record, where each
  // converted text is kept once: {offset of the wide text, byte count, bytes}.
  BYTE* base = static_cast<BYTE*>(const_cast<void*>(block));
  // Has to land where versionInfo() put the header, at the record's size rounded up to 4.
  BYTE* area = base + align4(get16(base));
  AreaHeader header;
  std::memcpy(&header, area, sizeof header);
  if (header.magic != kAreaMagic) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BYTE* items = area + sizeof header;
  uint32_t offset = static_cast<uint32_t>(value - base);
  // A text asked for before is found by its offset and answered at the same address, so repeated
  // calls use no more room and earlier pointers stay good.
  for (uint32_t pos = 0; pos + 8 <= header.used;) {
    uint32_t itemOffset = get32(items + pos), itemBytes = get32(items + pos + 4);
    if (itemOffset == offset) {
      *buffer = items + pos + 8;
      if (length) *length = itemBytes;
      return TRUE;
    }
    pos += 8 + static_cast<uint32_t>(align4(itemBytes));
  }
  std::u16string wide(n, u'\0');
  for (UINT i = 0; i < n; ++i) wide[i] = static_cast<char16_t>(get16(value + 2 * i));
  while (!wide.empty() && wide.back() == u'\0') wide.pop_back();
  std::string text = toUtf8(wide);
  // The closing zero is counted: "Acme" gives 5 bytes, and its item takes 8 + 8 = 16.
  uint32_t bytes = static_cast<uint32_t>(text.size() + (n ? 1 : 0));
  if (header.used + 8 + align4(bytes) > header.capacity) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  BYTE* item = items + header.used;
  std::memcpy(item, &offset, 4);
  std::memcpy(item + 4, &bytes, 4);
  std::memcpy(item + 8, text.c_str(), bytes);
  header.used += 8 + static_cast<uint32_t>(align4(bytes));
  // The block is written to although it is passed as const, so it must lie in writable memory.
  std::memcpy(area, &header, sizeof header);
  *buffer = item + 8;
  if (length) *length = bytes;
  return TRUE;
}
