// Length and distance codes of deflate data (RFC 1951 section 3.2.5), and the
// use of a stream's allocator, shared by the compressor and the decompressor.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "deflate.h"

namespace zipcodes {

inline constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                               33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Order in which the code-length code lengths are sent.
inline constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

inline constexpr int kLiteralSlots = 287;
inline constexpr int kDistanceSlots = 33;
inline constexpr int kCodeLengthSlots = 19;
inline constexpr int kEndOfBlock = 256;
inline constexpr int kMaxBits = 15;

// A zero-filled block from the stream's allocator, or calloc's without one.
inline void* allocate(const ZipAllocator& a, size_t bytes) { return a.alloc ? a.alloc(bytes) : std::calloc(1, bytes); }
inline void release(const ZipAllocator& a, void* block) {
  if (!block) return;
  if (a.release) a.release(block);
  else std::free(block);
}

}  // namespace zipcodes
