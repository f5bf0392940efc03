// The software thresholding library "THR.DLL": the records its twelve
// operations take, their entry-point types, its codes and the names the
// driver binds them by. The library (platform/thr) and the driver kit's
// interface to it (sdklib/thresholder.h) both build on this header.
//
// Every operation answers 0 on success and a negative code on failure.
#pragma once

#include <cstddef>
#include <cstdint>

// Header words that every record handed to the library starts with; the
// library refuses a record whose header differs.
inline constexpr int32_t SDK_THR_HEADER_STATUS = 0;
inline constexpr int32_t SDK_THR_HEADER_VERSION = 1;
inline constexpr int32_t SDK_THR_HEADER_FIELDS = 31;

// Open modes: the fastest (fixed-threshold) variant and the adaptive one.
inline constexpr uint32_t SDK_THR_MODE_HIGHEST_SPEED = 0x2000000;
inline constexpr uint32_t SDK_THR_MODE_ADAPTIVE = 0x3000000;
// The variant numbers the driver keeps in the record's current-library
// field: 5 is opened with SDK_THR_MODE_HIGHEST_SPEED, 3 and 4 with
// SDK_THR_MODE_ADAPTIVE.
inline constexpr int32_t SDK_THR_VARIANT_HIGHEST_SPEED = 5;

// Property kinds that ThrPropNum reports, and the mode numbers the driver
// offers for them (kind 1 -> 3, kind 2 -> 5, kind 3 -> 4).
inline constexpr int32_t SDK_THR_KIND_ADAPTIVE = 1;
inline constexpr int32_t SDK_THR_KIND_HIGHEST_SPEED = 2;
inline constexpr int32_t SDK_THR_KIND_ADAPTIVE_FINE = 3;

// Errors of the library.
inline constexpr int32_t SDK_THR_ERR_PARAM = -1;     // null or malformed record
inline constexpr int32_t SDK_THR_ERR_STATE = -2;     // not initialised, not open, or out of order
inline constexpr int32_t SDK_THR_ERR_FORMAT = -3;    // input the library cannot read
inline constexpr int32_t SDK_THR_ERR_MEMORY = -4;

// The library's input format word for JPEG data (the four letters "JPEG");
// 0 means uncompressed samples.
inline constexpr int32_t SDK_THR_FORMAT_RAW = 0;
inline constexpr int32_t SDK_THR_FORMAT_JPEG = 0x4A504547;
// The kind word of the I/O record for the first write of a window.
inline constexpr int32_t SDK_THR_IO_FIRST = 24;

// A property description (ThrPropNum, ThrPropHndl): the header words, then
// the property's kind on return.
struct SDKThrPropertyC {
  int32_t status = SDK_THR_HEADER_STATUS;
  int32_t version = SDK_THR_HEADER_VERSION;
  int32_t fields = SDK_THR_HEADER_FIELDS;
  int32_t kind = 0;
};
static_assert(sizeof(SDKThrPropertyC) == 16);

// The thresholder record the driver opens the library with: the header words
// and the library's handle of the open thresholder (0 while closed).
struct SDKThrRecordC {
  int32_t status = SDK_THR_HEADER_STATUS;
  int32_t version = SDK_THR_HEADER_VERSION;
  int32_t fields = SDK_THR_HEADER_FIELDS;
  int32_t reserved = 0;
  intptr_t handle = 0;
};

// The parameters of ThrSetGeneric: brightness and contrast (0 to 100, 50
// neutral), the method word (2) and spare words that stay 0.
struct SDKThrGenericC {
  int32_t brightness = 50;
  int32_t contrast = 50;
  int32_t method = 2;
  int32_t spare[5] = {};
};

// One window's I/O record (ThrWrite, ThrRead). The caller fills the input
// description at the first write, points data/length at each piece it
// writes, and points output/outputSize at the buffer of each read; the
// library fills what follows "produced".
struct SDKThrIORecordC {
  int32_t kind = 0;             // SDK_THR_IO_FIRST on the first write of a window
  int32_t format = SDK_THR_FORMAT_RAW;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  int32_t srcWidth = 0;         // pixels per line (raw input)
  int32_t srcLength = 0;        // lines (raw input; 0 = as many as arrive)
  int32_t bitsPerSample = 8;    // raw input: 8
  int32_t samplesPerPixel = 1;  // raw input: 1 grey, 3 colour (RGB)
  int32_t photometric = 1;      // raw input: 1 BlackIsZero, 2 RGB
  int32_t planar = 0;           // raw input: 0 (chunky)
  int32_t xResolution = 0;
  int32_t yResolution = 0;
  uint8_t* output = nullptr;
  int32_t outputSize = 0;
  // Filled by the library.
  int32_t produced = 0;         // bytes written into output by the last read
  int32_t dstWidth = 0;         // pixels per line of the bitonal image
  int32_t dstLength = 0;        // lines of the bitonal image
  int32_t dstXResolution = 0;
  int32_t dstYResolution = 0;
};

// Entry points of the library.
typedef int32_t (*SDKThrVerLenProc)(int32_t* length);
typedef int32_t (*SDKThrVerCopyProc)(char* text);
typedef int32_t (*SDKThrEnumProc)(int32_t* count);
typedef int32_t (*SDKThrPropNumProc)(int32_t index, SDKThrPropertyC* property);
typedef int32_t (*SDKThrPropHndlProc)(SDKThrRecordC* record, SDKThrPropertyC* property);
typedef int32_t (*SDKThrOpenProc)(SDKThrRecordC* record, uint32_t mode);
typedef int32_t (*SDKThrCloseProc)(SDKThrRecordC* record);
typedef int32_t (*SDKThrInitProc)();
typedef int32_t (*SDKThrDeInitProc)();
typedef int32_t (*SDKThrSetGenericProc)(SDKThrRecordC* record, const SDKThrGenericC* parameters);
typedef int32_t (*SDKThrWriteProc)(SDKThrRecordC* record, SDKThrIORecordC* io);
typedef int32_t (*SDKThrReadProc)(SDKThrRecordC* record, SDKThrIORecordC* io);

// The names the driver binds, in binding order: the nine of StartDriver,
// then the three of the scan queue.
inline constexpr const char* SDK_THR_LIBRARY = "THR.DLL";
inline constexpr const char* SDK_THR_START_NAMES[9] = {"ThrVerLen",   "ThrVerCopy", "ThrEnum",
                                                       "ThrPropNum",  "ThrPropHndl", "ThrOpen",
                                                       "ThrClose",    "ThrInit",    "ThrDeInit"};
inline constexpr const char* SDK_THR_SCAN_NAMES[3] = {"ThrSetGeneric", "ThrWrite", "ThrRead"};
