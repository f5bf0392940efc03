// `rtlzw`: the LZW coder that the LZW and GIF filters load by name
// ("rtlzw.dll") and bind by their fifteen entry names. The coder works on a
// VyxLzwState that the caller keeps (the filters keep it in their zone
// block): the coder's own fields, and the input and output areas it reads
// and writes.
//
// Modes (Init):
//   VYX_LZW_GIF             GIF LZW: codes least significant bit first, the
//                           minimum code size max(2, bits per sample), Clear
//                           and End codes after the literals, widths up to
//                           12 bits; a table that fills without a Clear goes
//                           on without new entries. Each code's string holds
//                           one pixel per byte; below 8 bits per sample the
//                           pixels are packed into raster lines of `width`
//                           pixels (first pixel in the high bits), each line
//                           ending on a byte boundary.
//   VYX_LZW_TIFF            TIFF LZW: codes most significant bit first, 9 to
//                           12 bits, Clear 256, EndOfInformation 257, the
//                           width growing one code before the table needs it.
//   VYX_LZW_TIFF_PREDICTOR  TIFF LZW with horizontal differencing of 8-bit
//                           samples per line of `width` pixels of `samples`
//                           samples (undone when decoding, applied when
//                           encoding).
//
// Every call of Decode, Encode, Flush and Done writes from the output start:
// after an answer of 0 or 2 the caller has handed on what the output held.
// Results: 0 the input is used up (Flush and Done: all output is out), 2 the
// output is full and more follows, negative an error (below). Decoding is
// safe on any input: what cannot be decoded answers an error, and nothing is
// read or written outside the input and output areas.
//
// Entries (all extern "C", bound by name):
//   VyxLzwDecodeInit(state, mode)            allocates the tables; the
//   VyxLzwEncodeInit(state, mode)            state's coder fields start over
//   VyxLzwDecodeInitNoMalloc(state)          restarts the coder for a new
//   VyxLzwEncodeInitNoMalloc(state)          strip, keeping tables and settings
//   VyxLzwDecodeSetBitsPerSample(state, n)   1 to 16 (GIF: 1 to 8)
//   VyxLzwEncodeSetBitsPerSample(state, n)
//   VyxLzwDecodeSetSamplesPerPixel(state, n) 1 to VYX_LZW_MAX_SAMPLES
//   VyxLzwEncodeSetSamplesPerPixel(state, n)
//   VyxLzwDecodeInitInputData(state, bytes, count)   the input area
//   VyxLzwDecodeInitOutputData(state, buffer, size)  the output area
//   VyxLzwDecode(state), VyxLzwEncode(state) code the input into the output
//   VyxLzwDecodeFlush(state)                 end of a strip: pending output
//   VyxLzwDecodeDone(state)                  end: pending output, then the
//   VyxLzwEncodeDone(state)                  tables are freed (the encoder
//                                            first writes its last code, End
//                                            and the last bits)
// An encoder's areas are set in the state's fields directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/types.h"

inline constexpr int32_t VYX_LZW_GIF = 1;
inline constexpr int32_t VYX_LZW_TIFF = 2;
inline constexpr int32_t VYX_LZW_TIFF_PREDICTOR = 3;

inline constexpr int32_t VYX_LZW_INPUT_USED = 0;
inline constexpr int32_t VYX_LZW_OUTPUT_FULL = 2;

inline constexpr int32_t VYX_LZW_ERR_PARAM = -1;      // bad mode, setting or area
inline constexpr int32_t VYX_LZW_ERR_STATE = -2;      // not initialised
inline constexpr int32_t VYX_LZW_ERR_NOMEMORY = -3;   // Init could not allocate
inline constexpr int32_t VYX_LZW_ERR_CODE = -4;       // a code beyond the table
inline constexpr int32_t VYX_LZW_ERR_FIRSTCODE = -5;  // a first code that is no literal

inline constexpr int32_t VYX_LZW_MAX_SAMPLES = 256;

struct VyxLzwTables;  // the coder's allocated tables

struct VyxLzwState {
  // The coder's own fields.
  VyxLzwTables* tables;  // allocated by Init, freed by Done
  int32_t mode;
  int32_t bits;     // bits per sample
  int32_t samples;  // samples per pixel
  int32_t width;    // pixels per line (prediction, GIF packing)
  int32_t literalBits;  // GIF minimum code size; 8 in TIFF
  int32_t codeBits;     // width of the next code
  int32_t nextCode;     // the next free table entry
  int32_t previous;     // the previous code (decoder) or the current prefix (encoder); -1 none
  uint64_t bitBuffer;   // bits read but not used, or coded but not written
  int32_t bitCount;
  int32_t phase;        // see the coder
  int32_t column;       // bytes (TIFF) or pixels (GIF) into the current line
  int32_t partial;      // GIF packing: bits of the byte being filled
  int32_t partialBits;
  int32_t pending;      // decoder: bytes of the current string still to write
  int32_t coded;        // something was coded since the last start

  // The areas the coder works on (pointer-sized where they hold addresses).
  const uint8_t* inputStart;
  const uint8_t* inputCurrent;
  const uint8_t* inputEnd;
  int32_t inputCount;
  uint8_t* outputStart;
  uint8_t* outputCurrent;
  uint8_t* outputEnd;
  int32_t outputSize;
};

typedef int32_t (*VyxLzwProc)(VyxLzwState* state);
typedef int32_t (*VyxLzwModeProc)(VyxLzwState* state, int32_t value);
typedef int32_t (*VyxLzwInputProc)(VyxLzwState* state, const uint8_t* bytes, int32_t count);
typedef int32_t (*VyxLzwOutputProc)(VyxLzwState* state, uint8_t* buffer, int32_t size);

VYX_EXPORT int32_t VyxLzwDecode(VyxLzwState* state);
VYX_EXPORT int32_t VyxLzwDecodeDone(VyxLzwState* state);
VYX_EXPORT int32_t VyxLzwDecodeInit(VyxLzwState* state, int32_t mode);
VYX_EXPORT int32_t VyxLzwDecodeInitNoMalloc(VyxLzwState* state);
VYX_EXPORT int32_t VyxLzwDecodeFlush(VyxLzwState* state);
VYX_EXPORT int32_t VyxLzwDecodeInitInputData(VyxLzwState* state, const uint8_t* bytes, int32_t count);
VYX_EXPORT int32_t VyxLzwDecodeInitOutputData(VyxLzwState* state, uint8_t* buffer, int32_t size);
VYX_EXPORT int32_t VyxLzwDecodeSetBitsPerSample(VyxLzwState* state, int32_t bits);
VYX_EXPORT int32_t VyxLzwDecodeSetSamplesPerPixel(VyxLzwState* state, int32_t samples);
VYX_EXPORT int32_t VyxLzwEncode(VyxLzwState* state);
VYX_EXPORT int32_t VyxLzwEncodeDone(VyxLzwState* state);
VYX_EXPORT int32_t VyxLzwEncodeInit(VyxLzwState* state, int32_t mode);
VYX_EXPORT int32_t VyxLzwEncodeInitNoMalloc(VyxLzwState* state);
VYX_EXPORT int32_t VyxLzwEncodeSetBitsPerSample(VyxLzwState* state, int32_t bits);
VYX_EXPORT int32_t VyxLzwEncodeSetSamplesPerPixel(VyxLzwState* state, int32_t samples);
