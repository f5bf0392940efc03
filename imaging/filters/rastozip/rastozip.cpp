// rastozip: every data byte of a zone, as it arrives, compressed into one
// zlib stream (Compression 50013), handed on in pieces of 8192 bytes. A
// downstream error stops the zone: its later data fail and nothing more of
// the stream is sent, as a stream with a gap could not be decoded.
#include "zipzone.h"

namespace {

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

// Compresses a message, handing on each full output buffer.
int32_t compress(VyxInstanceStruct* inst, ZoneBlock* zone, const uint8_t* bytes, size_t n) {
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

struct Rastozip : ZipFilter<Rastozip, ZoneBlock> {
  static constexpr int32_t kOutputCompression = kZipCompression;
  // The zone end travels on even when the stream could not be completed.
  static constexpr bool kEndPassesOnFailure = true;

  static constexpr auto setUp = setUpZone;

  // An empty message neither starts nor feeds the stream; after a stop
  // nothing more is compressed.
  static int32_t dataMessage(VyxInstanceStruct* inst, ZoneBlock* zone, const uint8_t* bytes, size_t n) {
    if (n == 0) return 0;
    if (zone->stop != 0) return Composed(inst, kCompressionError);
    return ZipFilter::dataMessage(inst, zone, bytes, n);
  }
  static constexpr auto data = compress;

  static int32_t endZone(VyxInstanceStruct* inst, ZoneBlock* zone) {
    int32_t failure = 0;
    if (zone->stop == 0) {
      if (!zone->stream) failure = setUpZone(inst, zone);
      if (failure == 0) failure = finish(inst, zone);
      zone->stop = 1;
    }
    if (failure < 0) return failure > -65536 ? Composed(inst, failure) : failure;
    return 0;
  }
  static constexpr auto release = freeZone;
};

}  // namespace

int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  return Rastozip::Main(inst, code, message, lParam1, lParam2);
}
