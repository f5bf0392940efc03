// The deflate codec: zlib streams (RFC 1950 framing around RFC 1951 deflate
// data), compressed and decompressed by two incremental state machines. The
// caller hands over input and output in pieces; each call returns as soon as
// the input is used up, the output is full or the stream is complete:
//   1  all input used (call again with more input; the compressor finishes
//      the stream when called with none),
//   2  the output space is full (write it out, give fresh space, call again),
//   3  the stream is complete,
//   negative: an error (ZipNoMemory, or a decoder error below).
// Every buffer comes from the allocator pair the user binds in the stream
// record (calloc/free when none is bound).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int32_t ZipInputUsed = 1;
inline constexpr int32_t ZipOutputFull = 2;
inline constexpr int32_t ZipStreamEnd = 3;

inline constexpr int32_t ZipNoMemory = -4500;
inline constexpr int32_t ZipBadCode = -1;        // a symbol that means nothing, a distance too far back
inline constexpr int32_t ZipBadChecksum = -3;    // the Adler-32 trailer differs from the data (checkTrailer)
inline constexpr int32_t ZipBadLengths = -22;    // a code that leads to no symbol, too many lengths
inline constexpr int32_t ZipBadStored = -23;     // stored length and complement differ
inline constexpr int32_t ZipBadBlockType = -26;  // block type 3
inline constexpr int32_t ZipPresetDictionary = -28;
inline constexpr int32_t ZipBadMethod = -29;
inline constexpr int32_t ZipBadHeader = -30;

// Allocator pair: `alloc` answers a zero-filled block or null.
struct ZipAllocator {
  void* (*alloc)(size_t bytes);
  void (*release)(void* block);
};

inline constexpr uint32_t ZipBufferSize = 32769;   // compressor input buffer
inline constexpr uint32_t ZipBlockSize = 32768;    // bytes per compressed block
inline constexpr uint32_t ZipWindowSize = 32768;   // history of the decompressor

struct ZipBlockTables;  // per-block tables of the compressor
struct ZipTree;         // one decoding tree of the decompressor

// Compressor record. Zero it, bind the allocator (optional), set the input
// and output fields, call ZipDeflate; ZipDeflateRelease frees what a stream
// that is abandoned still holds.
struct ZipDeflateStream {
  const uint8_t* nextIn;
  uint32_t availIn;
  uint8_t* nextOut;
  uint32_t availOut;
  ZipAllocator allocator;
  // Own fields.
  int32_t state;
  uint8_t* input;        // ZipBufferSize bytes
  uint32_t fill;         // bytes in the input buffer
  uint32_t adler;
  int32_t finalBlock;
  uint64_t bits;
  int32_t bitCount;
  uint16_t* symbols;     // the symbol words of one block
  uint32_t symbolCount;
  uint32_t emitted;      // items of the current block written so far
  int32_t lastLength;    // last length code written (for its extra bits)
  int32_t lastDistance;  // last distance code written
  int32_t trailer;       // Adler-32 bytes written
  ZipBlockTables* tables;
};

int32_t ZipDeflate(ZipDeflateStream* stream);
void ZipDeflateRelease(ZipDeflateStream* stream);

// Decompressor record (holds the history window). Zero it, bind the
// allocator, set the input and output fields, call ZipInflate. ZipInflateReset
// prepares the same record for a further stream; ZipInflateRelease frees the
// decoding trees still held (the record itself belongs to the caller).
// By default the stream is complete once its final block is decoded and the
// four Adler-32 bytes after it are not read. With `checkTrailer` set, the
// decompressor also reads them and answers 3 only when they equal the
// checksum of the bytes decoded (ZipBadChecksum when they differ, 1 while
// they have not all come).
struct ZipInflateStream {
  const uint8_t* nextIn;
  uint32_t availIn;
  uint8_t* nextOut;
  uint32_t availOut;
  ZipAllocator allocator;
  int32_t checkTrailer;
  // Own fields.
  int32_t state;
  int32_t finalBlock;
  int32_t blockType;
  uint64_t bits;
  int32_t bitCount;
  int32_t error;
  uint32_t stored;       // bytes of a stored block still to copy
  int32_t length;        // the current match length
  int32_t symbol;        // the current length or distance symbol
  int32_t litCount;      // HLIT, HDIST, HCLEN of a dynamic block
  int32_t distCount;
  int32_t codeCount;
  int32_t lengthsRead;   // code lengths read so far
  int32_t repeatSymbol;  // a code-length symbol 16..18 waiting for its extra bits
  uint8_t lengths[320];  // the code lengths of a dynamic block
  ZipTree* trees[3];     // literal/length, distance, code-length
  uint32_t written;      // window write position
  uint32_t pending;      // decoded bytes not yet copied out
  uint32_t history;      // bytes decoded so far, up to the window size
  uint32_t adler;        // Adler-32 of the bytes handed out (checkTrailer)
  uint8_t window[ZipWindowSize + 258];
};

int32_t ZipInflate(ZipInflateStream* stream);
void ZipInflateReset(ZipInflateStream* stream);
void ZipInflateRelease(ZipInflateStream* stream);

// Adler-32 (RFC 1950) of `n` bytes continued from `adler` (start with 1).
uint32_t ZipAdler32(uint32_t adler, const uint8_t* bytes, size_t n);

// Code lengths of a Huffman code for `count` symbols with the frequencies
// given (unused symbols get 0, a single used symbol 1). When the optimal code
// would need a length above `limit`, every used symbol gets one of two
// adjacent lengths of a complete flat code instead.
void ZipCodeLengths(const uint32_t* frequencies, int count, int limit, uint8_t* lengths);
