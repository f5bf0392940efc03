// The JPEG codec's parameter block, the one record through which `rastojpg`
// (and the JPEG file format's query entry) drive the codec modules `rtpic`
// and `rtpicx20`: Pegasus(block, request) -> response. And the one mapping
// from the compression factors (tags 4993, 4994) and the subsampling value
// (4995) to quantisation tables and sampling factors, which the codec and
// page memory's JPEG reader both use.
//
// Layout: the block is in-process only. Its fields keep their order and, up
// to the input queue, their offsets; the queue pointers and the scan
// script's address are pointer-sized, so that every field behind the input
// queue moves (the static asserts below give our offsets). `size` holds
// sizeof(VyxPicParams), `version` 276.
//
// The codec (platform/qorb/src/rtpic, built as `rtpic`, which also exports
// VyxPicInit, and as `rtpicx20`) compresses on libjpeg-turbo:
//   request 1 (initialise) checks the block and the image, and asks for the
//       input queue's size in `inputSize`; 1, or 2 with a status;
//   request 2 (start) writes the stream's head into the output queue; 7
//       while the queue is full, then 8;
//   request 3 (continue) takes the bytes between the input queue's front and
//       rear (the filter's ring: the codec reads on to `end` when the rear
//       has wrapped, then from `start`, and leaves front at `end` when it read
//       up to there), compresses each whole line and writes the stream into
//       the output queue from its rear: 7 when the queue is full and bytes are
//       still waiting (the filter sends the queue and resets it), 8 when the
//       input is used up. With bit 0 of `inputFlags` set (the input has
//       ended) it finishes the image and answers 16, and 1 once the last
//       bytes are in the queue;
//   request 4 (end) releases what the codec holds; 1.
// Input lines are packed without padding: 8-bit gray (`flags` bit 0), 4- and
// 8-bit palette (expanded through `colours`, high nibble first), 24-bit in
// red, green, blue order; `topDown` 1: the top line first, 0: the bottom line
// first (the codec then holds the lines until the input ends). The image's
// lines are |bitmap.height|; lines beyond it are ignored; a last partial line
// is completed with zero bytes.
// The stream starts with a JFIF APP0 segment (density unit 0, 1:1, which the
// filter patches); with the keep-RGB flag the three components are stored as
// red, green, blue and an Adobe APP14 segment (transform 0) takes the JFIF
// segment's place, as JFIF means YCbCr. Palette and 24-bit images are
// otherwise stored as YCbCr.
// Multi-scan: `scans` entries of five words each: the component (3: all
// components in one scan), the first and last coefficient of the band, the
// point transform, and 1 on the script's last scan. A scan that names a
// component the image lacks is left out, so that a gray image gets the DC
// scan and the AC scan of its one component.
// Status numbers after response 2: VYX_PIC_STATUS_*; 1000 + libjpeg's
// message code when libjpeg fails.
//
// Describing a stream (operation VYX_PIC_DESCRIBE, used by the JPEG file
// format): the caller puts the stream's first bytes between the input
// queue's start (front) and rear, and drives the codec with
//   request 1 (start), then request 3 (continue) until it answers 1 or 2,
//       then request 4 (end). Each call takes the bytes between front and
//       rear (front is left at rear). Answers: 8, more input wanted: the
//       caller puts the next bytes into the queue, or sets bit 0 of
//       `inputFlags` when the stream has no more; 17, the tag data wants a
//       buffer of `tagDataSize` bytes: the caller sets `tagData` to one of
//       at least that size and continues; 2, an error with its number in
//       `status`; 1, done: `bitmap.width`, `bitmap.height` and
//       `bitmap.bitCount` (8 times the components: 8 gray, 24 colour, 32 for
//       four components) describe the image, and `tagDataSize` bytes of tag
//       records stand in `tagData` (none when the stream has no Exif data).
//   The codec describes 8-bit sequential Huffman-coded streams (frames 0xC0
//   and 0xC1). Progressive, arithmetic-coded, lossless, hierarchical and
//   12-bit streams answer status VYX_PIC_STATUS_UNSUPPORTED (-1101), a
//   stream ending before its first scan VYX_PIC_STATUS_SHORT, bytes that are
//   no JPEG stream VYX_PIC_STATUS_IMAGE.
//   Tag records, one after another, little-endian, 22 bytes each:
//     byte 0 the kind 35; bytes 1-4 the bytes that follow byte 4 (17);
//     byte 5 zero; bytes 6-7 the tag number; bytes 8-9 its TIFF type (3
//     SHORT, 4 LONG, 5 RATIONAL); bytes 10-13 the count (1); bytes 14-17 the
//     value (a rational's numerator); bytes 18-21 the denominator (1 for
//     SHORT and LONG).
//   They are taken from the first Exif APP1 segment's first directory:
//   XResolution (282), YResolution (283), ResolutionUnit (296) and
//   Orientation (274). A rational with denominator 0 is left out; nothing
//   outside the segment is read.
//
// PegasusQuery(block, bytes, count) answers 1 when the stream's first
// `count` bytes hold the whole frame header of a stream the codec describes
// (and puts its width, height and bits per pixel into `bitmap`), 0
// otherwise: a stream of another kind, or bytes too few so far.
#pragma once

#include <cstddef>
#include <cstdint>

// Requests (second argument of Pegasus).
inline constexpr int32_t VYX_PIC_INIT = 1;
inline constexpr int32_t VYX_PIC_START = 2;
inline constexpr int32_t VYX_PIC_CONTINUE = 3;
inline constexpr int32_t VYX_PIC_END = 4;

// Responses.
inline constexpr int32_t VYX_PIC_DONE = 1;
inline constexpr int32_t VYX_PIC_ERROR = 2;          // with a status number in `status`
inline constexpr int32_t VYX_PIC_OUTPUT_FULL = 7;
inline constexpr int32_t VYX_PIC_INPUT_EMPTY = 8;
inline constexpr int32_t VYX_PIC_CALL_AGAIN = 16;
inline constexpr int32_t VYX_PIC_TAG_BUFFER = 17;   // describing: a tag-data buffer of `tagDataSize` wanted

// Operations.
inline constexpr int32_t VYX_PIC_SEQUENTIAL = 10010;  // baseline sequential
inline constexpr int32_t VYX_PIC_MULTISCAN = 15010;   // the scans of `scanScript`
inline constexpr int32_t VYX_PIC_DESCRIBE = 20010;    // describe a stream (above)

inline constexpr int32_t VYX_PIC_STATUS_BLOCK = 1;     // size, version, queues or script not usable
inline constexpr int32_t VYX_PIC_STATUS_IMAGE = 2;     // depth or size not supported
inline constexpr int32_t VYX_PIC_STATUS_MEMORY = 3;
inline constexpr int32_t VYX_PIC_STATUS_ORDER = 4;     // a request out of order
inline constexpr int32_t VYX_PIC_STATUS_SHORT = 5;     // the input ended before the image's last line
inline constexpr int32_t VYX_PIC_STATUS_LIBRARY = 1000;
inline constexpr int32_t VYX_PIC_STATUS_UNSUPPORTED = -1101;  // describing: a kind of stream the codec does not decode

// Tag records of a description.
inline constexpr uint8_t VYX_PIC_RECORD_KIND = 35;
inline constexpr size_t VYX_PIC_RECORD_BYTES = 22;

inline constexpr uint16_t VYX_PIC_VERSION = 276;
inline constexpr uint32_t VYX_PIC_FLAGS = 0x206;        // `flags`; bit 0 also set for gray input
inline constexpr uint32_t VYX_PIC_FLAG_GRAY = 0x1;
inline constexpr uint32_t VYX_PIC_KEEP_RGB = 0x80000000u;  // `rgbFlag`: RGB kept, no colour transform

#pragma pack(push, 4)
// The image description: a Windows bitmap information header.
struct VyxPicBitmapHeader {
  uint32_t size;  // 40
  int32_t width;
  int32_t height;  // not negative: the top line first
  uint16_t planes;
  uint16_t bitCount;  // bits per pixel: 8 gray, 4 or 8 palette, 24 colour
  uint32_t compression;
  uint32_t sizeImage;
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t clrUsed;  // 256 for palette images
  uint32_t clrImportant;
};
#pragma pack(pop)
static_assert(sizeof(VyxPicBitmapHeader) == 40);

// A queue of bytes between the filter and the codec: [start, end), the
// reader's position `front` and the writer's position `rear`.
struct VyxPicQueue {
  uint8_t* start;
  uint8_t* front;
  uint8_t* rear;
  uint8_t* end;
};

struct VyxPicParams {
  uint32_t reserved0;
  uint32_t size;  // sizeof(VyxPicParams)
  uint16_t version;  // 276
  uint16_t reserved10;
  int32_t status;     // read after an error response
  int32_t operation;  // VYX_PIC_SEQUENTIAL or VYX_PIC_MULTISCAN
  VyxPicBitmapHeader bitmap;
  uint8_t colours[256][4];  // palette images: blue, green, red, 0
  uint8_t reserved1084[68];
  uint32_t topDown;  // 1 when the bitmap height is not negative
  uint8_t reserved1156[28];
  VyxPicQueue input;  // the filter writes at rear, the codec reads at front
  uint32_t reserved1200;
  uint32_t inputFlags;  // 1: the input has ended
  uint32_t reserved1208;
  VyxPicQueue output;  // the codec writes at rear, the filter sends from front
  void* codec;  // the codec's own state, from request 1 to request 4
  uint8_t* tagData;      // describing: the caller's buffer for the tag records
  uint32_t tagDataSize;  // describing: the bytes wanted (17), then the bytes written (1)
  uint8_t reserved1244[572];
  const int32_t* scanScript;  // multi-scan: `scans` entries of five words
  uint8_t reserved1824[20];
  uint32_t flags;    // VYX_PIC_FLAGS, | VYX_PIC_FLAG_GRAY for gray input
  uint32_t rgbFlag;  // VYX_PIC_KEEP_RGB for "7R"
  uint8_t reserved1852[8];
  int32_t lumFactor;    // tag 4993
  int32_t chromFactor;  // tag 4994
  int32_t subsampling;  // tag 4995
  int32_t reserved1872;  // 2
  uint8_t reserved1876[20];
  int32_t inputSize;  // the input queue's size the codec asks for
  uint32_t reserved1900;
  int32_t scans;  // multi-scan: 4
  uint8_t reserved1908[200];
};
static_assert(offsetof(VyxPicParams, size) == 4);
static_assert(offsetof(VyxPicParams, version) == 8);
static_assert(offsetof(VyxPicParams, status) == 12);
static_assert(offsetof(VyxPicParams, operation) == 16);
static_assert(offsetof(VyxPicParams, bitmap) == 20);
static_assert(offsetof(VyxPicParams, colours) == 60);
static_assert(offsetof(VyxPicParams, topDown) == 1152);
static_assert(offsetof(VyxPicParams, input) == 1184);
// Behind the widened input queue, our offsets:
static_assert(offsetof(VyxPicParams, inputFlags) == 1184 + sizeof(VyxPicQueue) + 4);
static_assert(offsetof(VyxPicParams, output) % alignof(uint8_t*) == 0);
static_assert(offsetof(VyxPicParams, scanScript) % alignof(int32_t*) == 0);
static_assert(sizeof(void*) != 8 || offsetof(VyxPicParams, output) == 1232);
static_assert(sizeof(void*) != 8 || offsetof(VyxPicParams, codec) == 1264);
static_assert(sizeof(void*) != 8 || offsetof(VyxPicParams, tagData) == 1272);
static_assert(sizeof(void*) != 8 || offsetof(VyxPicParams, scanScript) == 1856);
static_assert(sizeof(void*) != 8 || offsetof(VyxPicParams, lumFactor) == 1900);
static_assert(sizeof(void*) != 8 || offsetof(VyxPicParams, inputSize) == 1936);
static_assert(sizeof(void*) != 8 || sizeof(VyxPicParams) == 2152);

typedef int32_t (*VyxPicPegasusProc)(VyxPicParams* params, int32_t request);
typedef int32_t (*VyxPicInitProc)();
typedef int32_t (*VyxPicQueryProc)(VyxPicParams* params, const uint8_t* bytes, int32_t count);

// --- factors and sampling -----------------------------------------------------
//
// A luminance or chrominance factor f (0 to 255; 26 and 32 are the defaults)
// scales the standard tables of ITU-T T.81 Annex K linearly by
// max(1, 2 f) percent: each entry becomes (entry x percent + 50) / 100,
// kept within 1 to 255 (baseline). A larger factor never gives finer
// tables. The tables are in natural (row by row) order.
//
// The subsampling value s (tag 4995) chooses the sampling factors of the
// first (luminance) component, the other components keeping 1 x 1:
// 0 none (1 x 1), 1 horizontal (2 x 1), 2 both ways (2 x 2); any other value
// is taken as 0. Gray and RGB streams are never subsampled.

inline constexpr uint16_t kVyxPicStdLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
inline constexpr uint16_t kVyxPicStdChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The quantisation table of a factor: chrominance false for the luminance
// table, true for the chrominance table.
inline void VyxPicQuantTable(int32_t factor, bool chrominance, uint16_t out[64]) {
  const int64_t percent = factor > 0 ? 2 * static_cast<int64_t>(factor) : 1;
  const uint16_t* base = chrominance ? kVyxPicStdChrominance : kVyxPicStdLuminance;
  for (int i = 0; i < 64; ++i) {
    int64_t v = (base[i] * percent + 50) / 100;
    out[i] = static_cast<uint16_t>(v < 1 ? 1 : v > 255 ? 255 : v);
  }
}

// The sampling factors of the luminance component for a subsampling value.
inline void VyxPicSampling(int32_t subsampling, int* horizontal, int* vertical) {
  *horizontal = subsampling == 1 || subsampling == 2 ? 2 : 1;
  *vertical = subsampling == 2 ? 2 : 1;
}
