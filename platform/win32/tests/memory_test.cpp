#include <cstring>
#include <new>

#include <gtest/gtest.h>

#include "win32/errors.h"
#include "win32/memory.h"

namespace {

bool allZero(const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

TEST(GlobalMemory, MovableSharedZeroedBlockCountsItsLocks) {
  // The flags a driver instance uses for its handle block.
  HGLOBAL h = GlobalAlloc(0x2042, 540);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 540u);
  EXPECT_EQ(GlobalFlags(h), GMEM_SHARE | 0u);  // not locked yet
  // A movable handle fits in 32 bits and is not the block's address.
  EXPECT_LE(reinterpret_cast<uintptr_t>(h), 0x7FFFFFFFu);

  char* p = static_cast<char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(static_cast<void*>(p), h);
  EXPECT_TRUE(allZero(p, 540));
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
  EXPECT_EQ(GlobalHandle(p), h);

  // A second lock answers the same address and counts.
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_EQ(GlobalFlags(h), GMEM_SHARE | 2u);
  EXPECT_TRUE(GlobalUnlock(h));  // still locked once
  SetLastError(12345);
  EXPECT_FALSE(GlobalUnlock(h));  // now unlocked
  EXPECT_EQ(GetLastError(), NO_ERROR);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);

  EXPECT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalFree(h), h);  // freeing twice fails and answers the handle
}

struct AllocCase {
  UINT flags;
  bool moveable;
  bool zeroed;
};

TEST(GlobalMemory, FlagCombinations) {
  const AllocCase cases[] = {
      {GMEM_FIXED, false, false}, {GPTR, false, true},       {GMEM_MOVEABLE, true, false},
      {GHND, true, true},         {GHND | GMEM_SHARE, true, true},
  };
  for (const AllocCase& c : cases) {
    SCOPED_TRACE(c.flags);
    HGLOBAL h = GlobalAlloc(c.flags, 100);
    ASSERT_NE(h, nullptr);
    void* p = GlobalLock(h);
    ASSERT_NE(p, nullptr);
    if (c.zeroed) {
      EXPECT_TRUE(allZero(p, 100));
    }
    EXPECT_EQ(p == h, !c.moveable);  // a fixed block's handle is its address
    // Fixed blocks never count locks.
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, c.moveable ? 1u : 0u);
    EXPECT_EQ((GlobalFlags(h) & GMEM_SHARE) != 0, (c.flags & GMEM_SHARE) != 0);
    std::memset(p, 0x5A, 100);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
  }
}

TEST(GlobalMemory, ReAllocKeepsContentAndZeroesGrowth) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_NE(h, nullptr);
  std::memset(GlobalLock(h), 0x11, 16);
  GlobalUnlock(h);
  // Growing a movable block keeps its handle.
  EXPECT_EQ(GlobalReAlloc(h, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
  EXPECT_EQ(GlobalSize(h), 4096u);
  unsigned char* p = static_cast<unsigned char*>(GlobalLock(h));
  EXPECT_EQ(p[0], 0x11);
  EXPECT_EQ(p[15], 0x11);
  EXPECT_TRUE(allZero(p + 16, 4096 - 16));
  // A locked block without GMEM_MOVEABLE may not move, so it cannot grow.
  EXPECT_EQ(GlobalReAlloc(h, 1 << 20, 0), nullptr);
  EXPECT_EQ(GlobalSize(h), 4096u);
  EXPECT_EQ(GlobalLock(h), p);
  GlobalUnlock(h);
  GlobalUnlock(h);
  // Shrinking works in place.
  EXPECT_EQ(GlobalReAlloc(h, 8, 0), h);
  EXPECT_EQ(GlobalSize(h), 8u);
  GlobalFree(h);

  // A fixed block moves only when allowed, and then answers its new address.
  HGLOBAL f = GlobalAlloc(GMEM_FIXED, 8);
  std::memcpy(f, "abcdefg", 8);
  EXPECT_EQ(GlobalReAlloc(f, 1 << 16, 0), nullptr);
  HGLOBAL g = GlobalReAlloc(f, 1 << 16, GMEM_MOVEABLE);
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(static_cast<char*>(g), "abcdefg");
  EXPECT_EQ(GlobalSize(g), 1u << 16);
  EXPECT_EQ(GlobalFree(g), nullptr);
}

TEST(GlobalMemory, ZeroSizedMovableBlockIsDiscarded) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalFlags(h) & GMEM_DISCARDED, GMEM_DISCARDED);
  EXPECT_EQ(GlobalSize(h), 0u);
  // Reallocating brings it back.
  EXPECT_EQ(GlobalReAlloc(h, 32, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
  void* p = GlobalLock(h);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(allZero(p, 32));
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST(GlobalMemory, ImpossibleSizeFailsCleanly) {
  SetLastError(0);
  EXPECT_EQ(GlobalAlloc(GHND, ~SIZE_T(0) - 16), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(LocalAlloc(LPTR, ~SIZE_T(0) / 2), nullptr);
  EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, ~SIZE_T(0)), nullptr);
}

TEST(LocalMemory, SharesTheAllocator) {
  HLOCAL fixed = LocalAlloc(LPTR, 10);
  ASSERT_NE(fixed, nullptr);
  EXPECT_TRUE(allZero(fixed, 10));
  EXPECT_EQ(LocalSize(fixed), 10u);
  EXPECT_EQ(LocalFree(fixed), nullptr);

  HLOCAL h = LocalAlloc(LHND | LMEM_DISCARDABLE, 10);
  ASSERT_NE(h, nullptr);
  void* p = LocalLock(h);
  EXPECT_EQ(LocalHandle(p), h);
  EXPECT_EQ(LocalFlags(h), LMEM_DISCARDABLE | 1u);
  EXPECT_FALSE(LocalUnlock(h));
  EXPECT_EQ(LocalFree(h), nullptr);
  EXPECT_EQ(LocalFree(h), h);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(Heap, AllocFreeSizeAndBudget) {
  HANDLE heap = HeapCreate(0, 0, 1000);
  ASSERT_NE(heap, nullptr);
  void* a = HeapAlloc(heap, HEAP_ZERO_MEMORY, 600);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(allZero(a, 600));
  EXPECT_EQ(HeapSize(heap, 0, a), 600u);
  // The heap's maximum holds.
  EXPECT_EQ(HeapAlloc(heap, 0, 500), nullptr);
  void* b = HeapAlloc(heap, 0, 400);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(HeapFree(heap, 0, b));
  // In-place-only growth fails; normal growth keeps the content.
  std::memset(a, 7, 600);
  EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, a, 700), nullptr);
  void* c = HeapReAlloc(heap, HEAP_ZERO_MEMORY, a, 900);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(c)[599], 7);
  EXPECT_TRUE(allZero(static_cast<char*>(c) + 600, 300));
  EXPECT_EQ(HeapSize(heap, 0, c), 900u);
  // A block of another heap is refused.
  void* other = HeapAlloc(GetProcessHeap(), 0, 8);
  EXPECT_FALSE(HeapFree(heap, 0, other));
  EXPECT_EQ(HeapSize(heap, 0, other), static_cast<SIZE_T>(-1));
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, other));
  EXPECT_TRUE(HeapFree(heap, 0, nullptr));
  // Destroying the heap frees what is left in it.
  EXPECT_TRUE(HeapDestroy(heap));
  EXPECT_FALSE(HeapDestroy(heap));
  EXPECT_FALSE(HeapDestroy(GetProcessHeap()));
}

int g_handlerCalls = 0;
size_t g_handlerSize = 0;
int g_handlerAnswer = 0;
int countingHandler(size_t size) {
  ++g_handlerCalls;
  g_handlerSize = size;
  return g_handlerAnswer;
}

TEST(NewHandler, CalledOnceThenTheAllocationFails) {
  g_handlerCalls = 0;
  g_handlerAnswer = 0;
  _PNH previous = _set_new_handler(&countingHandler);
  EXPECT_EQ(_query_new_handler(), &countingHandler);
  EXPECT_THROW(win32::outOfMemory(540), std::bad_alloc);
  EXPECT_EQ(g_handlerCalls, 1);
  EXPECT_EQ(g_handlerSize, 540u);

  // The C++ library's own `new` reaches the same handler, which ends the
  // retry loop by failing.
  std::new_handler installed = std::get_new_handler();
  ASSERT_NE(installed, nullptr);
  EXPECT_THROW(installed(), std::bad_alloc);
  EXPECT_EQ(g_handlerCalls, 2);

  // A handler that released memory makes `new` try again.
  g_handlerAnswer = 1;
  EXPECT_NO_THROW(win32::outOfMemory(64));
  EXPECT_EQ(g_handlerCalls, 3);

  EXPECT_EQ(_set_new_handler(previous), &countingHandler);
  // Without a handler the allocation fails at once.
  _set_new_handler(nullptr);
  EXPECT_THROW(win32::outOfMemory(8), std::bad_alloc);
  EXPECT_EQ(g_handlerCalls, 3);
  _set_new_handler(previous);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VYX_SANITIZED_NEW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VYX_SANITIZED_NEW 1
#endif
#endif

TEST(NewHandler, RealAllocationReachesTheHandlerWithItsSize) {
#ifdef VYX_SANITIZED_NEW
  GTEST_SKIP() << "the sanitizer's own new reports exhaustion itself";
#else
  g_handlerCalls = 0;
  g_handlerAnswer = 0;
  _PNH previous = _set_new_handler(&countingHandler);
  // An impossible size: malloc refuses it at once.
  volatile size_t huge = ~size_t(0) / 2;
  static char* volatile sink = nullptr;  // keeps the compiler from eliding the allocation
  EXPECT_THROW(sink = new char[huge], std::bad_alloc);
  EXPECT_EQ(sink, nullptr);
  EXPECT_EQ(g_handlerCalls, 1);
  EXPECT_EQ(g_handlerSize, huge);
  _set_new_handler(previous);
#endif
}

}  // namespace
