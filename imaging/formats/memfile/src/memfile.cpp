// Named files in memory.
#include "memfile/memfile.h"

#include <cstring>
#include <cwctype>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "qorb/rtdispatch.h"
#include "win32/module.h"
#include "win32/utf.h"

namespace {

// Keeps each named file as a list of fixed-size blocks and gives callers numbered handles into it.
// Creat and Open look up or add a File and take a slot; Read, Write, Seek and GetBlock turn the
// number back into its HandleRecord and work on the block and offset kept there. Unlink and Close
// share the job of freeing a file. The find functions walk the same file list, carrying their
// progress in the caller's record. Narrow entry points convert names and hand over to the wide
// ones, and two constant tables expose both sets.
constexpr size_t kBlockBytes = 8342;  // one allocation
// Must equal kBlockBytes minus VYX_RAM_BLOCK at most: 150 + 8192 = 8342, so the data area ends
// exactly where the allocation does.
constexpr size_t kDataOffset = 150;   // where the data area begins in it
constexpr size_t kGrowBy = 8;

struct HandleRecord;

struct File {
  std::u16string name;
  // Blocks before the last are full, so this one count fixes the file's size. It is 0 for an empty
  // file and 1 to 8192 once data is written.
  int32_t lastUsed = 0;  // bytes used in the last block
  std::vector<uint8_t*> blocks;
  // Set by Unlink while handles are open; the Close that empties `handles` then frees the file.
  bool deletePending = false;
  std::list<HandleRecord*> handles;

  int64_t size() const {
    // Three blocks with 100 bytes used in the last give 2 * 8192 + 100 = 16484. The product is
    // formed in 64 bits so that it cannot wrap.
    return blocks.empty() ? 0 : static_cast<int64_t>(blocks.size() - 1) * VYX_RAM_BLOCK + lastUsed;
  }
};

// The position is held as block and offset, with offset below 8192 between calls. At the end of a
// file whose last block is full, `block` equals the number of blocks and `offset` is 0.
struct HandleRecord {
  File* file = nullptr;
  int32_t number = 0;
  size_t block = 0;
  int32_t offset = 0;
};

// One lock covers the list of files, the handle array and every file's
// blocks and handles, so that every operation is safe from any thread: a
// file lives while a handle holds it, and only the last close of a file
// whose deletion is pending frees it, once. GetBlock hands out a block's
// address: blocks are only ever appended while the file lives.
std::mutex gLock;
std::vector<HandleRecord*> gHandles;  // slot 0 is never used
std::list<File*> gFiles;              // newest first

uint8_t* dataOf(uint8_t* block) { return block + kDataOffset; }

// The helpers below run with gLock held.
int32_t takeSlot(File* file) {
  auto* record = new (std::nothrow) HandleRecord;
  if (!record) return VYX_ERR_NOMEMORY;
  if (gHandles.empty()) gHandles.push_back(nullptr);
  // The lowest free slot is taken, so numbers are reused: with 1, 2 and 3 open, closing 2 makes
  // the next handle 2.
  size_t slot = 1;
  while (slot < gHandles.size() && gHandles[slot]) ++slot;
  if (slot == gHandles.size()) {
    if (gHandles.size() >= 0x7FFFFFFF) {
      delete record;
      return VYX_ERR_NOHANDLES;
    }
    // The array grows before the record is linked anywhere, so a failure here has only the record
    // to undo.
    try {
      gHandles.push_back(nullptr);
    } catch (const std::bad_alloc&) {
      delete record;
      return VYX_ERR_NOMEMORY;
    }
  }
  record->file = file;
  record->number = static_cast<int32_t>(slot);
  gHandles[slot] = record;
  file->handles.push_back(record);
  return record->number;
}

// Gives null for zero, negative and too large numbers, and for a slot that Close has emptied.
HandleRecord* handleOf(int32_t handle) {
  if (handle < 1 || static_cast<size_t>(handle) >= gHandles.size()) return nullptr;
  return gHandles[static_cast<size_t>(handle)];
}

// The comparison is exact, case included. When several files share a name, the newest is found,
// because Creat adds at the front.
File* findFile(const char16_t* name) {
  for (File* f : gFiles)
    if (f->name == name) return f;
  return nullptr;
}

// The caller must make sure that no handle refers to the file, since handle records keep a bare
// pointer to it.
void deleteFile(File* f) {
  for (uint8_t* block : f->blocks) VyxdFree2(block);
  gFiles.remove(f);
  delete f;
}

// Pattern match over the whole name: '?' one character, '*' any run;
// white space at the end of the pattern is ignored.
bool matches(const char16_t* p, const char16_t* pend, const char16_t* n) {
  while (p < pend) {
    if (*p == u'*') {
      while (p < pend && *p == u'*') ++p;
      if (p == pend) return true;
      // Tries the rest of the pattern at each remaining character: for "a*c" on "abc", "c" fails
      // at 'b' and matches at 'c'. The empty tail need not be tried, as the rest starts with
      // something that takes a character.
      for (const char16_t* s = n; *s; ++s)
        if (matches(p, pend, s)) return true;
      return false;
    }
    if (!*n) return false;
    if (*p != u'?' && *p != *n) return false;
    ++p;
    ++n;
  }
  return *n == 0;
}

bool matchPattern(const std::u16string& pattern, const std::u16string& name) {
  // Only characters below 256 are tested for white space, so a wide space such as U+3000 stays
  // part of the pattern. A pattern of blanks alone becomes empty and matches only an empty name.
  size_t end = pattern.size();
  while (end > 0 && pattern[end - 1] < 256 && std::iswspace(static_cast<wint_t>(pattern[end - 1]))) --end;
  return matches(pattern.data(), pattern.data() + end, name.c_str());
}

// Progress is a count of matches already returned, not a pointer into the list, so deleting a file
// between calls leaves nothing dangling here.
struct SearchState {
  int32_t returned;
  std::u16string pattern;
};

void fillFind(VyxFindDataW* find, const File* f) {
  // Clearing first also supplies the terminator, since at most MAX_PATH - 1 characters are copied
  // below.
  std::memset(&find->data, 0, sizeof find->data);
  find->data.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
  // Only the part after the last slash or backslash is reported: "mem:dir/a.tif" gives "a.tif",
  // while "mem:a.tif" has no separator and is given whole.
  size_t cut = f->name.find_last_of(u"\\/");
  const std::u16string base = cut == std::u16string::npos ? f->name : f->name.substr(cut + 1);
  const size_t n = std::min(base.size(), static_cast<size_t>(MAX_PATH - 1));
  std::memcpy(find->data.cFileName, base.data(), n * sizeof(char16_t));
}

// The match after the first `skip` matches.
File* nthMatch(const std::u16string& pattern, int32_t skip) {
  for (File* f : gFiles)
    if (matchPattern(pattern, f->name) && skip-- == 0) return f;
  return nullptr;
}

int32_t findFirstW(const void* patternArg, intptr_t, void* record) {
  auto* find = static_cast<VyxFindDataW*>(record);
  const auto* pattern = static_cast<const char16_t*>(patternArg);
  if (!find || !pattern) return VYX_ERR_PARAM;
  std::lock_guard<std::mutex> g(gLock);
  // A record used for an earlier search gives up its old state here, so `state` must be null or
  // come from this library on entry.
  delete static_cast<SearchState*>(find->state);
  find->state = nullptr;
  File* f = nthMatch(pattern, 0);
  if (!f) return VYX_ERR_NOTFOUND;
  // Starts at 1 because the first match is delivered by this very call.
  auto* state = new (std::nothrow) SearchState{1, pattern};
  if (!state) return VYX_ERR_NOMEMORY;
  fillFind(find, f);
  find->state = state;
  return 0;
}

int32_t findNextW(void* record) {
  auto* find = static_cast<VyxFindDataW*>(record);
  if (!find || !find->state) return VYX_ERR_NOTFOUND;
  std::lock_guard<std::mutex> g(gLock);
  auto* state = static_cast<SearchState*>(find->state);
  File* f = nthMatch(state->pattern, state->returned);
  // The state is kept when the matches run out, so the caller still has to call FindClose to free
  // it.
  if (!f) return VYX_ERR_NOTFOUND;
  fillFind(find, f);
  ++state->returned;
  return 0;
}

int32_t findCloseW(void* record) {
  auto* find = static_cast<VyxFindDataW*>(record);
  if (!find) return VYX_ERR_PARAM;
  delete static_cast<SearchState*>(find->state);
  // Clearing the pointer makes a second close delete null, which does nothing.
  find->state = nullptr;
  return 0;
}

// The narrow find functions work on a wide record and convert the result.
void toNarrow(const VyxFindDataW& wide, VyxFindDataA* narrow) {
  // The fields are zeroed before the copies, which stop one short of the array, so a cut name
  // stays terminated. If a conversion yields null, that name is left empty.
  std::memset(narrow->shortName, 0, sizeof narrow->shortName);
  std::memset(&narrow->data, 0, sizeof narrow->data);
  narrow->data.dwFileAttributes = wide.data.dwFileAttributes;
  if (char* name = VyxdToNarrow(wide.data.cFileName)) {
    std::strncpy(narrow->data.cFileName, name, MAX_PATH - 1);
    VyxdFreeNarrow(name);
  }
  if (char* alt = VyxdToNarrow(wide.data.cAlternateFileName)) {
    std::strncpy(narrow->data.cAlternateFileName, alt, 13);
    VyxdFreeNarrow(alt);
  }
  narrow->state = wide.state;
}

int32_t findFirstA(const void* pattern, intptr_t reserved, void* record) {
  auto* narrow = static_cast<VyxFindDataA*>(record);
  if (!narrow || !pattern) return VYX_ERR_PARAM;
  char16_t* wide = VyxdToWide(static_cast<const char*>(pattern));
  if (!wide) return VYX_ERR_NOMEMORY;
  VyxFindDataW w{};
  // Passing the old state in lets findFirstW free it.
  w.state = narrow->state;
  const int32_t r = findFirstW(wide, reserved, &w);
  VyxdFreeWide(wide);
  // Copied back on failure too: findFirstW has already deleted the old state, and the caller's
  // record must not keep pointing at it.
  narrow->state = w.state;
  if (r == 0) toNarrow(w, narrow);
  return r;
}

int32_t findNextA(void* record) {
  auto* narrow = static_cast<VyxFindDataA*>(record);
  if (!narrow) return VYX_ERR_PARAM;
  VyxFindDataW w{};
  w.state = narrow->state;
  // The search advances inside the shared state object, so on failure nothing has to be copied
  // back.
  const int32_t r = findNextW(&w);
  if (r == 0) toNarrow(w, narrow);
  return r;
}

int32_t findCloseA(void* record) {
  auto* narrow = static_cast<VyxFindDataA*>(record);
  if (!narrow) return VYX_ERR_PARAM;
  delete static_cast<SearchState*>(narrow->state);
  narrow->state = nullptr;
  return 0;
}

int32_t flush(int32_t, intptr_t) { return 0; }

template <typename F>
int32_t narrowName(const char* name, F&& call) {
  // A null name is passed on so that each wide function gives its own answer: VYX_ERR_PARAM from
  // Creat, -1 from Open, VYX_ERR_NOTFOUND from Unlink.
  if (!name) return call(nullptr);
  char16_t* wide = VyxdToWide(name);
  if (!wide) return VYX_ERR_NOMEMORY;
  const int32_t r = call(wide);
  VyxdFreeWide(wide);
  return r;
}

}  // namespace

// Adds a new empty file even if the name is taken; the older one is then hidden from Open and
// Unlink until the newer is deleted.
VYX_EXPORT int32_t VyxRamCreatW(const char16_t* name, int32_t, int32_t, intptr_t, int32_t) {
  if (!name) return VYX_ERR_PARAM;
  std::lock_guard<std::mutex> g(gLock);
  auto* f = new (std::nothrow) File;
  if (!f) return VYX_ERR_NOMEMORY;
  try {
    f->name = name;
    gFiles.push_front(f);
  } catch (const std::bad_alloc&) {
    delete f;
    return VYX_ERR_NOMEMORY;
  }
  const int32_t h = takeSlot(f);
  // Without a handle the file just listed is taken out again, so a failed Creat leaves no name
  // behind.
  if (h < 0) deleteFile(f);
  return h;
}

VYX_EXPORT int32_t VyxRamOpenW(const char16_t* name, int32_t, int32_t, intptr_t, int32_t) {
  if (!name) return -1;
  std::lock_guard<std::mutex> g(gLock);
  File* f = findFile(name);
  if (!f) return -1;
  return takeSlot(f);
}

VYX_EXPORT int32_t VyxRamUnlinkW(const char16_t* name, intptr_t) {
  if (!name) return VYX_ERR_NOTFOUND;
  std::lock_guard<std::mutex> g(gLock);
  File* f = findFile(name);
  if (!f) return VYX_ERR_NOTFOUND;
  if (!f->handles.empty()) {
    // The file stays in the list and its open handles go on working until the last one is closed.
    f->deletePending = true;
    return 0;
  }
  deleteFile(f);
  return 0;
}

VYX_EXPORT int32_t VyxRamCreat(const char* name, int32_t a, int32_t b, intptr_t c, int32_t d) {
  return narrowName(name, [&](const char16_t* w) { return VyxRamCreatW(w, a, b, c, d); });
}

VYX_EXPORT int32_t VyxRamOpen(const char* name, int32_t a, int32_t b, intptr_t c, int32_t d) {
  return narrowName(name, [&](const char16_t* w) { return VyxRamOpenW(w, a, b, c, d); });
}

VYX_EXPORT int32_t VyxRamUnlink(const char* name, intptr_t reserved) {
  return narrowName(name, [&](const char16_t* w) { return VyxRamUnlinkW(w, reserved); });
}

VYX_EXPORT int32_t VyxRamClose(int32_t handle) {
  std::lock_guard<std::mutex> g(gLock);
  HandleRecord* h = handleOf(handle);
  if (!h) return VYX_ERR_BADHANDLE;
  // Read before the record is deleted, as the file is still needed for the check at the end.
  File* file = h->file;
  file->handles.remove(h);
  gHandles[static_cast<size_t>(handle)] = nullptr;
  delete h;
  if (file->deletePending && file->handles.empty()) deleteFile(file);
  return 0;
}

// Answers 0 when all bytes are stored, not a count. If memory runs out midway, the blocks already
// filled stay written and the position stays after them.
VYX_EXPORT int32_t VyxRamWrite(int32_t handle, const void* buffer, int32_t count) {
  std::lock_guard<std::mutex> g(gLock);
  HandleRecord* h = handleOf(handle);
  if (!h) return VYX_ERR_BADHANDLE;
  if (count < 0 || (count > 0 && !buffer)) return VYX_ERR_PARAM;
  File* f = h->file;
  const auto* in = static_cast<const uint8_t*>(buffer);
  int32_t left = count;
  while (left > 0) {
    // True for an empty file or a position just past a full last block; the offset is 0 in both
    // cases.
    if (h->block == f->blocks.size()) {
      if (f->blocks.size() == f->blocks.capacity()) {
        try {
          // Room for the pointer is reserved before the block is allocated, so push_back cannot
          // throw and lose the block.
          f->blocks.reserve(f->blocks.size() + kGrowBy);
        } catch (const std::bad_alloc&) {
          return VYX_ERR_NOMEMORY;
        }
      }
      auto* block = static_cast<uint8_t*>(VyxdAlloc2(kBlockBytes, 1));
      if (!block) return VYX_ERR_NOMEMORY;
      f->blocks.push_back(block);
      f->lastUsed = 0;
    }
    // Writing 10000 bytes to an empty file copies 8192, moves to block 1, then copies 1808, which
    // becomes lastUsed.
    const int32_t n = std::min(left, VYX_RAM_BLOCK - h->offset);
    std::memcpy(dataOf(f->blocks[h->block]) + h->offset, in, static_cast<size_t>(n));
    in += n;
    left -= n;
    h->offset += n;
    // Raised only when the write passes the old end, so overwriting earlier bytes does not shorten
    // the file.
    if (h->block + 1 == f->blocks.size() && h->offset > f->lastUsed) f->lastUsed = h->offset;
    if (h->offset == VYX_RAM_BLOCK) {
      ++h->block;
      h->offset = 0;
    }
  }
  return 0;
}

// Answers the bytes copied, which is fewer than asked near the end of the file and 0 at it.
VYX_EXPORT int32_t VyxRamRead(int32_t handle, void* buffer, int32_t count) {
  std::lock_guard<std::mutex> g(gLock);
  HandleRecord* h = handleOf(handle);
  if (!h) return VYX_ERR_BADHANDLE;
  if (count <= 0) return count < 0 ? VYX_ERR_PARAM : 0;
  if (!buffer) return VYX_ERR_PARAM;
  File* f = h->file;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count && h->block < f->blocks.size()) {
    // With 10000 bytes in the file, reading 5000 from position 8000 copies 192 from block 0 and
    // 1808 from block 1, then stops with 2000.
    const int32_t end = h->block + 1 == f->blocks.size() ? f->lastUsed : VYX_RAM_BLOCK;
    const int32_t n = std::min(count - done, end - h->offset);
    if (n > 0) {
      std::memcpy(out + done, dataOf(f->blocks[h->block]) + h->offset, static_cast<size_t>(n));
      done += n;
      h->offset += n;
    }
    if (h->offset >= end) {
      if (end < VYX_RAM_BLOCK) break;  // the end of the file inside the last block
      ++h->block;
      h->offset = 0;
    }
  }
  return done;
}

VYX_EXPORT int32_t VyxRamSeek(int32_t handle, int32_t distance, int32_t method) {
  std::lock_guard<std::mutex> g(gLock);
  HandleRecord* h = handleOf(handle);
  if (!h) return VYX_ERR_BADHANDLE;
  const int64_t size = h->file->size();
  // Worked out in 64 bits, so adding the distance to a large position cannot overflow before the
  // range check.
  int64_t target;
  switch (method) {
    case 0:
      target = distance;
      break;
    case 1:
      target = static_cast<int64_t>(h->block) * VYX_RAM_BLOCK + h->offset + distance;
      break;
    case 2:
      target = size - distance;
      break;
    default:
      return -1;
  }
  // The end itself is allowed but nothing past it, so a file has no gaps. A refused seek leaves
  // the position as it was.
  if (target < 0 || target > size || target > 0x7FFFFFFF) return -1;
  h->block = static_cast<size_t>(target / VYX_RAM_BLOCK);
  h->offset = static_cast<int32_t>(target % VYX_RAM_BLOCK);
  return static_cast<int32_t>(target);
}

// The handle's position is neither used nor changed. An empty file has no block 0 and answers
// VYX_ERR_NOBLOCK.
VYX_EXPORT int32_t VyxRamGetBlock(int32_t handle, int32_t index, void** data, int32_t* length, int32_t* flags) {
  std::lock_guard<std::mutex> g(gLock);
  HandleRecord* h = handleOf(handle);
  if (!h) return VYX_ERR_BADHANDLE;
  File* f = h->file;
  if (index < 0 || static_cast<size_t>(index) >= f->blocks.size()) return VYX_ERR_NOBLOCK;
  const bool last = static_cast<size_t>(index) + 1 == f->blocks.size();
  if (data) *data = dataOf(f->blocks[static_cast<size_t>(index)]);
  if (length) *length = last ? f->lastUsed : VYX_RAM_BLOCK;
  // The other bits are kept, so the caller must set *flags beforehand: 6 becomes 7 for the last
  // block, and 7 becomes 6 for an earlier one.
  if (flags) *flags = last ? (*flags | 1) : (*flags & ~1);
  return 0;
}

namespace {
// The table's name arguments are untyped, so these adapters restore the character type and one
// table layout serves both widths.
int32_t creatA(const void* n, int32_t a, int32_t b, intptr_t c, int32_t d) {
  return VyxRamCreat(static_cast<const char*>(n), a, b, c, d);
}
int32_t openA(const void* n, int32_t a, int32_t b, intptr_t c, int32_t d) {
  return VyxRamOpen(static_cast<const char*>(n), a, b, c, d);
}
int32_t unlinkA(const void* n, intptr_t r) { return VyxRamUnlink(static_cast<const char*>(n), r); }
int32_t creatW(const void* n, int32_t a, int32_t b, intptr_t c, int32_t d) {
  return VyxRamCreatW(static_cast<const char16_t*>(n), a, b, c, d);
}
int32_t openW(const void* n, int32_t a, int32_t b, intptr_t c, int32_t d) {
  return VyxRamOpenW(static_cast<const char16_t*>(n), a, b, c, d);
}
int32_t unlinkW(const void* n, intptr_t r) { return VyxRamUnlinkW(static_cast<const char16_t*>(n), r); }

// The tables are constants: threads asking for them at once only read.
const VyxIOFuncs gNarrow{VYX_IO_NARROW, creatA,        unlinkA, openA,      VyxRamClose, VyxRamWrite, VyxRamRead,
                         VyxRamSeek,    VyxRamGetBlock, flush,   findFirstA, findNextA,   findCloseA};
// The functions that take a handle are the same in both tables, so a handle opened through one
// works through the other.
const VyxIOFuncs gWide{VYX_IO_WIDE, creatW,         unlinkW, openW,      VyxRamClose, VyxRamWrite, VyxRamRead,
                       VyxRamSeek,  VyxRamGetBlock, flush,   findFirstW, findNextW,   findCloseW};
}  // namespace

VYX_EXPORT const VyxIOFuncs* VyxRamGetIOFuncs() { return &gNarrow; }
VYX_EXPORT const VyxIOFuncs* RIOGetIOFuncs() { return VyxRamGetIOFuncs(); }

VYX_EXPORT const VyxIOFuncs* VyxRamGetIOFuncsW() { return &gWide; }
VYX_EXPORT const VyxIOFuncs* RIOGetIOFuncsW() { return VyxRamGetIOFuncsW(); }

VYX_ORDINAL_TABLE({2, "VyxRamCreat"}, {3, "VyxRamOpen"}, {4, "VyxRamClose"}, {5, "VyxRamWrite"}, {6, "VyxRamRead"},
                  {7, "VyxRamSeek"}, {8, "VyxRamUnlink"}, {9, "VyxRamGetBlock"}, {10, "VyxRamGetIOFuncs"},
                  {11, "RIOGetIOFuncs"}, {12, "VyxRamCreatW"}, {13, "VyxRamOpenW"}, {14, "VyxRamUnlinkW"},
                  {15, "VyxRamGetIOFuncsW"}, {16, "RIOGetIOFuncsW"});
