// The largest block the process allocates while a LargestBlock is alive,
// through the sanitizers' allocation hooks (every test build runs under
// AddressSanitizer or ThreadSanitizer). Tests use it to show that a damaged
// header's claim is not allocated up front.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

extern "C" __attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t), void (*free_hook)(const volatile void*));

namespace largestblock {

inline std::atomic<size_t> gLargest{0};

inline void noteBlock(const volatile void*, size_t bytes) {
  for (size_t seen = gLargest.load(); bytes > seen && !gLargest.compare_exchange_weak(seen, bytes);) {
  }
}
inline void noteFree(const volatile void*) {}

}  // namespace largestblock

struct LargestBlock {
  LargestBlock() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks &&
                                  __sanitizer_install_malloc_and_free_hooks(largestblock::noteBlock,
                                                                            largestblock::noteFree) != 0;
    EXPECT_TRUE(installed) << "the sanitizer's allocation hooks";
    largestblock::gLargest = 0;
  }
  size_t bytes() const { return largestblock::gLargest.load(); }
};
