// The runtime's two allocator pairs. Each pair knows its own blocks, so that
// a block given to the other pair's free (or any pointer that is not a live
// block) is refused instead of corrupting the heap.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "runtime.h"

namespace qorb {
namespace {

// The test switch: allocations still to go before one fails (0: none fails).
std::atomic<uint32_t> g_failIn{0};

// True when the switch makes this allocation fail.
bool failNow() {
  uint32_t left = g_failIn.load();
  while (left != 0 && !g_failIn.compare_exchange_weak(left, left - 1)) {
  }
  return left == 1;
}

struct Pair {
  std::mutex lock;
  std::unordered_map<void*, size_t> blocks;

  void* alloc(size_t bytes) {
    if (failNow()) return nullptr;
    void* block = std::calloc(1, bytes ? bytes : 1);
    if (!block) return nullptr;
    std::lock_guard<std::mutex> guard(lock);
    blocks[block] = bytes;
    return block;
  }

  int32_t release(void* block) {
    if (!block) return 0;
    {
      std::lock_guard<std::mutex> guard(lock);
      if (!blocks.erase(block)) return VYX_ERR_PARAM;
    }
    std::free(block);
    return 0;
  }

  void* resize(void* block, size_t bytes) {
    if (!block) return alloc(bytes);
    std::lock_guard<std::mutex> guard(lock);
    auto it = blocks.find(block);
    if (it == blocks.end()) return nullptr;
    const size_t old = it->second;
    if (bytes > old && failNow()) return nullptr;
    void* moved = std::realloc(block, bytes ? bytes : 1);
    if (!moved) return nullptr;
    if (bytes > old) std::memset(static_cast<char*>(moved) + old, 0, bytes - old);
    blocks.erase(it);
    blocks[moved] = bytes;
    return moved;
  }
};

Pair& first() {
  static Pair pair;
  return pair;
}
Pair& second() {
  static Pair pair;
  return pair;
}

}  // namespace
}  // namespace qorb

using namespace qorb;

VYX_EXPORT void* VyxdAlloc(size_t bytes, uint32_t) { return first().alloc(bytes); }
VYX_EXPORT void* VyxdAlloc2(size_t bytes, uint32_t) { return second().alloc(bytes); }
VYX_EXPORT int32_t VyxdFree(void* block) { return first().release(block); }
VYX_EXPORT int32_t VyxdFree2(void* block) { return second().release(block); }
VYX_EXPORT uint32_t VyxdTestFailAlloc(uint32_t nth) { return g_failIn.exchange(nth); }
VYX_EXPORT size_t VyxdTestLiveBlocks() {
  size_t n = 0;
  for (Pair* pair : {&first(), &second()}) {
    std::lock_guard<std::mutex> guard(pair->lock);
    n += pair->blocks.size();
  }
  return n;
}
VYX_EXPORT void* VyxdReAlloc2(void* block, size_t bytes, uint32_t) { return second().resize(block, bytes); }
