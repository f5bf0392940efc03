// What the two ZIP filters share: the deflate codec bound to the runtime's
// allocator, the per-zone output buffer and codec record, and the mapping of a
// downstream error to the result of the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "deflate.h"
#include "filter.h"
#include "zonefilter.h"

inline constexpr uint32_t kZipPiece = 8192;

// The runtime's allocator pair (records form, zero-filled blocks).
ZipAllocator ZipRuntimeAllocator();

// Allocates the 8192-byte output buffer and a zero-filled codec record of
// `recordSize` bytes; 0, or VYX_ERR_NOMEMORY composed with nothing kept.
int32_t ZipAllocZone(VyxInstanceStruct* inst, size_t recordSize, uint8_t** output, void** record);
// Frees both (the codec's own buffers must be released first).
void ZipFreeZone(uint8_t** output, void** record);

// A negative downstream result as the message's result: -1 becomes
// VYX_ERR_UNSUPPORTED, other plain codes are composed with the error base.
int32_t ZipDownstreamError(const VyxInstanceStruct* inst, int32_t result);

// Allocates a zone's codec record and output buffer and binds them.
template <typename Stream>
int32_t ZipNewStream(VyxInstanceStruct* inst, Stream*& stream, uint8_t*& output) {
  void* record = nullptr;
  if (int32_t r = ZipAllocZone(inst, sizeof(Stream), &output, &record); r < 0) return r;
  stream = static_cast<Stream*>(record);
  stream->allocator = ZipRuntimeAllocator();
  stream->nextOut = output;
  stream->availOut = kZipPiece;
  return 0;
}

// Frees them, the codec's own buffers first.
template <typename Stream>
void ZipFreeStream(Stream*& stream, uint8_t*& output, void (*release)(Stream*)) {
  if (stream) release(stream);
  void* record = stream;
  ZipFreeZone(&output, &record);
  stream = nullptr;
}

// The number of bytes written to the output buffer; the output starts again.
template <typename Stream>
uint32_t ZipTakeOutput(Stream* stream, uint8_t* output) {
  const uint32_t n = kZipPiece - stream->availOut;
  stream->nextOut = output;
  stream->availOut = kZipPiece;
  return n;
}

// A ZIP filter: Compression declared and announced as M::kOutputCompression
// when the driver starts, and an incoming Compression rewritten to it; the
// zone block cleared at each zone start; the zone set up by VYX_DRV_SDATA or
// its first data (a zone with a codec record in `stream` is set up).
template <class M, class Zone>
struct ZipFilter : ZoneFilter<M, Zone> {
  static constexpr uint32_t kSetUpMessage = VYX_DRV_SDATA;

  static void driverStart(VyxInstanceStruct* inst) {
    Declare(inst, kCompressionTag, kTypeLong);
    Announce(inst, kCompressionTag, M::kOutputCompression);
  }
  static void zoneStart(VyxInstanceStruct*, Zone* zone) {
    if (zone) std::memset(zone, 0, sizeof *zone);
  }
  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    if (code == VYX_TAG_SET_LONG && VyxLow16(lParam1) == kCompressionTag)
      return Rewrite(inst, message, lParam1, lParam2, M::kOutputCompression);
    return kPassOn;
  }
  static bool ready(const Zone* zone) { return zone->stream != nullptr; }

 private:
  static constexpr uint16_t kCompressionTag = 259;
};
