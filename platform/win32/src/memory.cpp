/*
 * Provides the Win32 global, local and heap memory calls and the process's out-of-memory handling
 * on top of malloc. Global and local calls share one table of blocks: a fixed block's handle is
 * its data address, while a movable block has a made-up number as handle and is locked to reach
 * its data. Heaps are separate objects, each with its own lock, block sizes and byte budget, and a
 * heap handle is looked up among the live heaps before use. When malloc fails, operator new calls
 * the installed handler and tries again for as long as that handler reports success.
 */
#include "win32/memory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "win32/errors.h"

namespace {

// Larger requests fail at once instead of reaching the C library (and the
// sanitizers, which treat an impossible size as a fatal error).
constexpr SIZE_T kMaxBlock = SIZE_T(1) << 40;

void* allocateBytes(SIZE_T bytes, bool zero) {
  if (bytes > kMaxBlock) return nullptr;
  // A request for zero bytes still gets a real buffer, so null from here always means failure.
  SIZE_T n = bytes ? bytes : 1;
  return zero ? std::calloc(1, n) : std::malloc(n);
}

// Moves a block into a new buffer of the given size; the grown part is
// zeroed on request. Answers null (old buffer intact) when memory runs out.
void* moveBytes(void* old, SIZE_T oldSize, SIZE_T bytes, bool zero) {
  void* fresh = allocateBytes(bytes, false);
  if (!fresh) return nullptr;
  // Growing from 10 to 16 bytes copies 10 and, if asked, clears the last 6. The old buffer is
  // freed only after the copy, so a failed allocation loses nothing.
  if (old) std::memcpy(fresh, old, std::min(oldSize, bytes));
  if (zero && bytes > oldSize) std::memset(static_cast<char*>(fresh) + oldSize, 0, bytes - oldSize);
  std::free(old);
  return fresh;
}

// ---- global and local memory ------------------------------------------------

struct Block {
  void* data = nullptr;  // null for a discarded movable block
  SIZE_T size = 0;
  bool moveable = false;
  bool share = false;
  bool discardable = false;
  // Counts locks of movable blocks only; it stays 0 for fixed ones.
  unsigned locks = 0;
};

// The mutex guards both maps and nextId. A block with data has an entry in each map, and the two
// must change together; a discarded block is in byHandle alone.
struct Blocks {
  std::mutex lock;
  std::unordered_map<uintptr_t, Block> byHandle;
  std::unordered_map<const void*, uintptr_t> byAddress;
  uintptr_t nextId = 0x00100004u;
};

Blocks& blocks() {
  static Blocks* b = new Blocks;  // never destroyed: memory may be freed late
  return *b;
}

// Movable handles are 8n + 4: never the address of a block (those are at
// least 8-aligned), and below 2^31 so they read the same in 32 bits.
uintptr_t newMoveableId(Blocks& b) {
  for (;;) {
    uintptr_t id = b.nextId;
    b.nextId += 8;
    // After the wrap the numbering starts over, so an id may still belong to a live block; the
    // check below skips those.
    if (b.nextId >= 0x7FFFFFF0u) b.nextId = 0x00100004u;
    if (!b.byHandle.count(id)) return id;
  }
}

// The pointer is good only while the caller holds the table's lock and the entry has not been
// erased.
Block* findBlock(Blocks& b, HGLOBAL memory) {
  auto it = b.byHandle.find(reinterpret_cast<uintptr_t>(memory));
  return it == b.byHandle.end() ? nullptr : &it->second;
}

HGLOBAL memAlloc(UINT flags, SIZE_T bytes) {
  Block block;
  block.moveable = (flags & GMEM_MOVEABLE) != 0;
  block.share = (flags & GMEM_SHARE) != 0;
  block.discardable = (flags & GMEM_DISCARDABLE) != 0;
  block.size = bytes;
  // A movable block of zero bytes starts out discarded, without a buffer. A fixed one needs an
  // address to serve as its handle, so it gets a buffer even for zero bytes.
  if (!block.moveable || bytes) {
    block.data = allocateBytes(bytes, (flags & GMEM_ZEROINIT) != 0);
    if (!block.data) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  Blocks& b = blocks();
  std::lock_guard<std::mutex> guard(b.lock);
  uintptr_t handle = block.moveable ? newMoveableId(b) : reinterpret_cast<uintptr_t>(block.data);
  if (block.data) b.byAddress[block.data] = handle;
  b.byHandle.emplace(handle, block);
  return reinterpret_cast<HGLOBAL>(handle);
}

// Success is null and failure is the handle itself, as the Win32 calls have it. Freeing null
// succeeds, and the lock count is not looked at.
HGLOBAL memFree(HGLOBAL memory) {
  if (!memory) return nullptr;
  void* data;
  {
    Blocks& b = blocks();
    std::lock_guard<std::mutex> guard(b.lock);
    Block* block = findBlock(b, memory);
    if (!block) {
      SetLastError(ERROR_INVALID_HANDLE);
      return memory;
    }
    data = block->data;
    // Both entries go before the buffer is freed. Otherwise malloc could give the address to
    // another thread, whose new block would collide with the old entries.
    if (data) b.byAddress.erase(data);
    b.byHandle.erase(reinterpret_cast<uintptr_t>(memory));
  }
  std::free(data);
  return nullptr;
}

LPVOID memLock(HGLOBAL memory) {
  Blocks& b = blocks();
  std::lock_guard<std::mutex> guard(b.lock);
  Block* block = findBlock(b, memory);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!block->moveable) return block->data;
  if (!block->data) {
    SetLastError(ERROR_DISCARDED);
    return nullptr;
  }
  // The count stops at GMEM_LOCKCOUNT, the largest value that fits the field in which memFlags
  // reports it.
  if (block->locks < GMEM_LOCKCOUNT) ++block->locks;
  return block->data;
}

BOOL memUnlock(HGLOBAL memory) {
  Blocks& b = blocks();
  std::lock_guard<std::mutex> guard(b.lock);
  Block* block = findBlock(b, memory);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!block->moveable) return TRUE;  // fixed blocks have no lock count
  if (block->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  // TRUE means still locked. After two locks the first unlock answers TRUE, the second FALSE with
  // NO_ERROR, and a third FALSE with ERROR_NOT_LOCKED, so the last error tells the two FALSE
  // answers apart.
  if (--block->locks) return TRUE;
  SetLastError(NO_ERROR);
  return FALSE;
}

SIZE_T memSize(HGLOBAL memory) {
  Blocks& b = blocks();
  std::lock_guard<std::mutex> guard(b.lock);
  Block* block = findBlock(b, memory);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return block->data ? block->size : 0;
}

// Puts the lock count in the low bits and the attributes above it. The caller passes the
// discardable bit because the global and local calls use different values for it.
UINT memFlags(HGLOBAL memory, UINT discardableFlag) {
  Blocks& b = blocks();
  std::lock_guard<std::mutex> guard(b.lock);
  Block* block = findBlock(b, memory);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return GMEM_INVALID_HANDLE;
  }
  UINT flags = block->locks & GMEM_LOCKCOUNT;
  if (block->share) flags |= GMEM_SHARE;
  if (block->discardable) flags |= discardableFlag;
  if (block->moveable && !block->data) flags |= GMEM_DISCARDED;
  return flags;
}

HGLOBAL memHandle(LPCVOID address) {
  Blocks& b = blocks();
  std::lock_guard<std::mutex> guard(b.lock);
  // Only the start address of a block's data is known here; a pointer into its middle is not
  // found.
  auto it = b.byAddress.find(address);
  if (it == b.byAddress.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return reinterpret_cast<HGLOBAL>(it->second);
}

HGLOBAL memReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags) {
  Blocks& b = blocks();
  std::lock_guard<std::mutex> guard(b.lock);
  Block* block = findBlock(b, memory);
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // With GMEM_MODIFY the byte count is ignored and the data stays as it is.
  if (flags & GMEM_MODIFY) {
    // Only the discardable attribute of a movable block can change here.
    if (block->moveable) block->discardable = (flags & GMEM_DISCARDABLE) != 0;
    return memory;
  }
  const bool zero = (flags & GMEM_ZEROINIT) != 0;
  const bool mayMove = (flags & GMEM_MOVEABLE) != 0;
  // A locked block cannot be discarded, since its user still holds the data pointer.
  if (block->moveable && bytes == 0) {
    // Discards the block's memory; the handle stays valid.
    if (block->locks) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (block->data) b.byAddress.erase(block->data);
    std::free(block->data);
    block->data = nullptr;
    block->size = 0;
    return memory;
  }
  if (bytes <= block->size && block->data) {
    // The spare room is not remembered: a block cut from 100 to 10 bytes moves to a new buffer
    // when it grows to 50.
    block->size = bytes;  // shrinks in place
    return memory;
  }
  // Growing needs a new buffer. A fixed block moves only when the caller
  // allows it (and then gets a new handle); a locked movable block only then.
  const bool pinned = block->moveable ? block->locks && !mayMove : !mayMove;
  // A discarded block passes even without GMEM_MOVEABLE, as it has no data that could move.
  if (block->data && pinned) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* old = block->data;
  void* fresh = moveBytes(old, block->data ? block->size : 0, bytes, zero);
  if (!fresh) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The old buffer is freed already and serves only as a key. The lock has been held throughout,
  // so no new block can have been entered at that address.
  if (old) b.byAddress.erase(old);
  block->data = fresh;
  block->size = bytes;
  uintptr_t handle = reinterpret_cast<uintptr_t>(memory);
  if (!block->moveable) {
    // A fixed block's handle is its address, so it must be entered anew. The copy comes first
    // because the erase destroys what block points to.
    Block moved = *block;
    b.byHandle.erase(handle);
    handle = reinterpret_cast<uintptr_t>(fresh);
    b.byHandle.emplace(handle, moved);
  }
  b.byAddress[fresh] = handle;
  return reinterpret_cast<HGLOBAL>(handle);
}

// LMEM_ flags share the GMEM_ values except the discardable bits.
UINT localToGlobal(UINT flags) {
  UINT g = flags & (LMEM_MOVEABLE | LMEM_ZEROINIT | LMEM_MODIFY | LMEM_NOCOMPACT | LMEM_NODISCARD);
  if (flags & LMEM_DISCARDABLE) g |= GMEM_DISCARDABLE;
  return g;
}

// ---- heaps ---------------------------------------------------------------------

struct Heap {
  std::mutex lock;
  std::unordered_map<void*, SIZE_T> blocks;
  SIZE_T maximum = 0;  // 0: grows as needed
  // Sum of the requested sizes in blocks; it must change with every entry added, resized or
  // removed.
  SIZE_T used = 0;
};

// The set of live heaps decides whether a handle is valid; the process heap is in it from the
// start.
struct Heaps {
  std::mutex lock;
  std::unordered_set<Heap*> live;
  Heap* process = nullptr;
};

Heaps& heaps() {
  static Heaps* h = [] {
    Heaps* hs = new Heaps;
    hs->process = new Heap;
    hs->live.insert(hs->process);
    return hs;
  }();
  return *h;
}

Heap* findHeap(HANDLE handle) {
  Heaps& hs = heaps();
  std::lock_guard<std::mutex> guard(hs.lock);
  Heap* heap = static_cast<Heap*>(handle);
  // The handle is only compared with known pointers and not followed, so a stray value gives null.
  return hs.live.count(heap) ? heap : nullptr;
}

bool fitsBudget(const Heap& heap, SIZE_T oldSize, SIZE_T newSize) {
  // A zero oldSize stands for a new block. With a maximum of 1000 and 900 in use, growing a block
  // from 200 to 300 gives exactly 1000 and fits.
  return heap.maximum == 0 || heap.used - oldSize + newSize <= heap.maximum;
}

// ---- out-of-memory handler ----------------------------------------------------

std::atomic<_PNH> g_newHandler{nullptr};

// The standard handler type takes no size, so the installed handler is told 0 on this path.
void stdNewHandler() { win32::outOfMemory(0); }

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) { return memAlloc(flags, bytes); }
HGLOBAL GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags) { return memReAlloc(memory, bytes, flags); }
HGLOBAL GlobalFree(HGLOBAL memory) { return memFree(memory); }
LPVOID GlobalLock(HGLOBAL memory) { return memLock(memory); }
BOOL GlobalUnlock(HGLOBAL memory) { return memUnlock(memory); }
SIZE_T GlobalSize(HGLOBAL memory) { return memSize(memory); }
UINT GlobalFlags(HGLOBAL memory) { return memFlags(memory, GMEM_DISCARDABLE); }
HGLOBAL GlobalHandle(LPCVOID address) { return memHandle(address); }

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) { return memAlloc(localToGlobal(flags), bytes); }
HLOCAL LocalReAlloc(HLOCAL memory, SIZE_T bytes, UINT flags) {
  return memReAlloc(memory, bytes, localToGlobal(flags));
}
HLOCAL LocalFree(HLOCAL memory) { return memFree(memory); }
LPVOID LocalLock(HLOCAL memory) { return memLock(memory); }
BOOL LocalUnlock(HLOCAL memory) { return memUnlock(memory); }
SIZE_T LocalSize(HLOCAL memory) { return memSize(memory); }
UINT LocalFlags(HLOCAL memory) {
  UINT flags = memFlags(memory, LMEM_DISCARDABLE);
  // The local calls have no share attribute, so the bit that memFlags may set is cleared.
  return flags & ~static_cast<UINT>(GMEM_SHARE);
}
HLOCAL LocalHandle(LPCVOID address) { return memHandle(address); }

HANDLE GetProcessHeap() { return heaps().process; }

HANDLE HeapCreate(DWORD, SIZE_T initialSize, SIZE_T maximumSize) {
  // The initial size is only checked against the maximum; no memory is set aside for it.
  if (maximumSize && initialSize > maximumSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Heap* heap = new Heap;
  heap->maximum = maximumSize;
  Heaps& hs = heaps();
  std::lock_guard<std::mutex> guard(hs.lock);
  hs.live.insert(heap);
  return heap;
}

BOOL HeapDestroy(HANDLE handle) {
  Heaps& hs = heaps();
  Heap* heap = static_cast<Heap*>(handle);
  {
    std::lock_guard<std::mutex> guard(hs.lock);
    // The process heap cannot be destroyed. Taking a heap out of the set under the lock makes a
    // second destroy of the same handle fail.
    if (!hs.live.count(heap) || heap == hs.process) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    hs.live.erase(heap);
  }
  // Blocks still allocated die with their heap, so callers need not free them one by one.
  for (auto& entry : heap->blocks) std::free(entry.first);
  delete heap;
  return TRUE;
}

LPVOID HeapAlloc(HANDLE handle, DWORD flags, SIZE_T bytes) {
  Heap* heap = findHeap(handle);
  if (!heap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(heap->lock);
  if (!fitsBudget(*heap, 0, bytes)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* data = allocateBytes(bytes, (flags & HEAP_ZERO_MEMORY) != 0);
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  heap->blocks.emplace(data, bytes);
  heap->used += bytes;
  return data;
}

LPVOID HeapReAlloc(HANDLE handle, DWORD flags, LPVOID memory, SIZE_T bytes) {
  Heap* heap = findHeap(handle);
  if (!heap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(heap->lock);
  auto it = heap->blocks.find(memory);
  if (it == heap->blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SIZE_T oldSize = it->second;
  if (!fitsBudget(*heap, oldSize, bytes)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Shrinking changes only the record and the budget, so it works with HEAP_REALLOC_IN_PLACE_ONLY
  // too; growing always needs a new buffer.
  if (bytes <= oldSize) {
    it->second = bytes;
    heap->used -= oldSize - bytes;
    return memory;
  }
  if (flags & HEAP_REALLOC_IN_PLACE_ONLY) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* fresh = moveBytes(memory, oldSize, bytes, (flags & HEAP_ZERO_MEMORY) != 0);
  // On failure the old block and its record are untouched, and the caller may go on using it.
  if (!fresh) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  heap->blocks.erase(it);
  heap->blocks.emplace(fresh, bytes);
  heap->used += bytes - oldSize;
  return fresh;
}

BOOL HeapFree(HANDLE handle, DWORD, LPVOID memory) {
  Heap* heap = findHeap(handle);
  if (!heap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!memory) return TRUE;
  {
    std::lock_guard<std::mutex> guard(heap->lock);
    auto it = heap->blocks.find(memory);
    if (it == heap->blocks.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    heap->used -= it->second;
    heap->blocks.erase(it);
  }
  // The record goes first: malloc may reuse the address at once, and the emplace in HeapAlloc
  // would not replace an old entry.
  std::free(memory);
  return TRUE;
}

SIZE_T HeapSize(HANDLE handle, DWORD, LPCVOID memory) {
  Heap* heap = findHeap(handle);
  if (!heap) {
    SetLastError(ERROR_INVALID_HANDLE);
    // Zero is a valid size for a block, so failure is reported as the largest value.
    return static_cast<SIZE_T>(-1);
  }
  std::lock_guard<std::mutex> guard(heap->lock);
  auto it = heap->blocks.find(const_cast<LPVOID>(memory));
  if (it == heap->blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<SIZE_T>(-1);
  }
  return it->second;
}

_PNH _set_new_handler(_PNH handler) {
  _PNH old = g_newHandler.exchange(handler);
  // The standard library's handler is set as well, so code that asks it for a handler ends up in
  // outOfMemory too. A null handler clears both.
  std::set_new_handler(handler ? &stdNewHandler : nullptr);
  return old;
}

_PNH _query_new_handler() { return g_newHandler.load(); }

namespace win32 {

void outOfMemory(size_t size) {
  _PNH handler = g_newHandler.load();
  if (handler && handler(size)) return;  // the handler released memory: try again
  throw std::bad_alloc();
}

}  // namespace win32

// The process's `new`: like the C++ library's, but it hands the requested
// size to the installed out-of-memory handler. (Sanitizer builds keep the
// sanitizer's own `new`, which reports exhaustion itself.)
W32API void* operator new(std::size_t size) {
  // malloc may answer null for zero bytes, which would look like exhaustion here.
  if (size == 0) size = 1;
  for (;;) {
    if (void* p = std::malloc(size)) return p;
    if (g_newHandler.load()) {
      // Throws when the handler gives up, so the retry happens only after the handler has answered
      // nonzero.
      win32::outOfMemory(size);
      continue;
    }
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    // A handler installed straight through the standard library must free memory, throw or end the
    // process; if it merely returns, the loop goes round again.
    handler();
  }
}
