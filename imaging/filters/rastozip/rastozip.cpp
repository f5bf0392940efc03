// rastozip: every data byte of a zone, as it arrives, compressed into one
// zlib stream (Compression 50013), handed on in pieces of 8192 bytes. A
// downstream error stops the zone: its later data fail and nothing more of
// the stream is sent, as a stream with a gap could not be decoded.
#include <cstring>

#include "zipzone.h"

namespace {

constexpr uint16_t kCompression = 259;
constexpr int32_t kZipCompression = 50013;
constexpr int32_t kCompressionError = -4702;

struct ZoneBlock {
  uint8_t* output;
  int32_t stop;  // 0 compressing, 1 stream complete, else the downstream error that stopped the zone
  ZipDeflateStream* stream;
};

void freeZone(ZoneBlock* zone) { ZipFreeStream(zone->stream, zone->output, ZipDeflateRelease); }

int32_t setUpZone(VyxInstanceStruct* inst, ZoneBlock* zone) {
  freeZone(zone);
  zone->stop = 0;
  return ZipNewStream(inst, zone->stream, zone->output);
}

// Hands on the bytes written since the last reset of the output.
int32_t sendOutput(VyxInstanceStruct* inst, ZoneBlock* zone) {
  const uint32_t n = ZipTakeOutput(zone->stream, zone->output);
  if (n == 0) return 0;
  return Deliver(inst, n, zone->output);
}

int32_t data(VyxInstanceStruct* inst, ZoneBlock* zone, const uint8_t* bytes, size_t n) {
  ZipDeflateStream* z = zone->stream;
  z->nextIn = bytes;
  z->availIn = static_cast<uint32_t>(n);
  for (;;) {
    const int32_t r = ZipDeflate(z);
    if (r == ZipInputUsed) return 0;
    if (r != ZipOutputFull && r != ZipStreamEnd) return Composed(inst, kCompressionError);
    const int32_t d = sendOutput(inst, zone);
    if (d < 0) {
      zone->stop = d;
      return ZipDownstreamError(inst, d);
    }
    if (r == ZipStreamEnd) {
      zone->stop = 1;
      return 0;
    }
  }
}

// Completes the stream at the zone end: 0 or the failure to report.
int32_t finish(VyxInstanceStruct* inst, ZoneBlock* zone) {
  ZipDeflateStream* z = zone->stream;
  z->nextIn = nullptr;
  z->availIn = 0;
  for (;;) {
    const int32_t r = ZipDeflate(z);
    if (r != ZipOutputFull && r != ZipStreamEnd) return kCompressionError;
    const int32_t d = sendOutput(inst, zone);
    if (d < 0) return d;
    if (r == ZipStreamEnd) return 0;
  }
}

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  if (code == VYX_DRV_EXTRAZONE) return sizeof(ZoneBlock);
  if (!inst) return kPassOn;
  switch (code) {
    case VYX_DRV_SDRIVER:
      Declare(inst, kCompression, kTypeLong);
      Announce(inst, kCompression, kZipCompression);
      return kPassOn;
    case VYX_TAG_SET_LONG:
      if (VyxLow16(lParam1) == kCompression) return Rewrite(inst, message, lParam1, lParam2, kZipCompression);
      return kPassOn;
    default:
      break;
  }
  if (inst->level != VYX_LEVEL_ZONE) return kPassOn;
  auto* zone = PrivateOf<ZoneBlock>(inst);
  switch (code) {
    case VYX_DRV_SZONE:
      std::memset(zone, 0, sizeof *zone);
      return kPassOn;
    case VYX_DRV_SDATA:
      if (int32_t r = setUpZone(inst, zone); r < 0) return r;
      return kPassOn;
    case VYX_DRV_DATA: {
      const size_t n = lParam2 ? VyxLow16(lParam1) : 0;
      if (n == 0) return kPassOn;
      if (zone->stop != 0) return Composed(inst, kCompressionError);
      if (!zone->stream) {
        if (int32_t r = setUpZone(inst, zone); r < 0) return r;
      }
      if (int32_t r = data(inst, zone, reinterpret_cast<const uint8_t*>(lParam2), n); r < 0) return r;
      return kPassOn;
    }
    case VYX_DRV_EZONE: {
      int32_t failure = 0;
      if (zone->stop == 0) {
        if (!zone->stream) failure = setUpZone(inst, zone);
        if (failure == 0) failure = finish(inst, zone);
        zone->stop = 1;
      }
      freeZone(zone);
      const int32_t r = PassOn(inst, message, lParam1, lParam2);
      if (failure < 0) return failure > -65536 ? Composed(inst, failure) : failure;
      return r;
    }
    default:
      return kPassOn;
  }
}
